#include "test-support/IconStateFixtures.h"

#include <string>

#include "platform/plist/PlistCodec.h"

namespace tessaloom::testing {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;

Value appRecord(int n) {
  std::string id = "com.example.app" + std::to_string(n);
  return Value(Dictionary{
      {"displayIdentifier", Value(id)},
      {"bundleIdentifier", Value(id)},
      {"displayName", Value("App " + std::to_string(n))},
      {"bundleVersion", Value("1.0." + std::to_string(n % 7))},
      {"iconModDate", Value::date(700000000.0 + n * 0.25)},
  });
}

}  // namespace

plist::Value makeIconState(const IconStateShape& shape) {
  Array root;
  int next = 0;
  Array dock;
  for (int i = 0; i < shape.dockApps; ++i) dock.push_back(appRecord(10000 + i));
  root.push_back(Value(std::move(dock)));

  std::vector<Array> pages(static_cast<size_t>(shape.pages));
  int appsInFolders = shape.folders * 4;
  for (int f = 0; f < shape.folders; ++f) {
    Array folderPage;
    for (int k = 0; k < 4 && next < shape.apps; ++k) folderPage.push_back(appRecord(next++));
    Array iconLists;
    iconLists.push_back(Value(std::move(folderPage)));
    pages[static_cast<size_t>(f % shape.pages)].push_back(Value(Dictionary{
        {"listType", Value("folder")},
        {"displayName", Value("Folder " + std::to_string(f))},
        {"iconLists", Value(std::move(iconLists))},
    }));
  }
  (void)appsInFolders;
  for (int w = 0; w < shape.widgets; ++w) {
    static const char* const sizes[] = {"small", "medium", "large"};
    pages[static_cast<size_t>(w % shape.pages)].insert(
        pages[static_cast<size_t>(w % shape.pages)].begin(),
        Value(Dictionary{
            {"iconType", Value("custom")},
            {"gridSize", Value(sizes[w % 3])},
            {"uniqueIdentifier", Value("W-" + std::to_string(w))},
            {"elements", Value(Array{Value(Dictionary{{"containerBundleIdentifier", Value("com.example.widgets")}})})},
        }));
  }
  for (int i = 0; next < shape.apps; ++i) pages[static_cast<size_t>(i % shape.pages)].push_back(appRecord(next++));
  for (auto& p : pages) root.push_back(Value(std::move(p)));
  return Value(std::move(root));
}

namespace {

plist::Value sizedTree(size_t values, size_t each) {
  const size_t perArray = 1000;
  size_t arrays = (values - 1 + perArray) / (perArray + 1);
  size_t leaves = values - 1 - arrays;
  std::string filler(each, 'x');
  Dictionary root;
  size_t made = 0;
  for (size_t a = 0; a < arrays; ++a) {
    Array arr;
    size_t n = (a + 1 == arrays) ? leaves - made : std::min(perArray, leaves - made);
    for (size_t i = 0; i < n; ++i) arr.push_back(Value(filler));
    made += n;
    root.set("a" + std::to_string(a), Value(std::move(arr)));
  }
  return Value(std::move(root));
}

}  // namespace

plist::Value makeSizedTree(size_t values, size_t targetBinaryBytes) {
  // Root dictionary of arrays of equal strings. Measure once with one-byte strings,
  // then spread what is left of the target over the leaves.
  size_t arrays = (values - 1 + 1000) / 1001;
  size_t leaves = values - 1 - arrays;
  size_t base = plist::writeBinary(sizedTree(values, 1)).size();
  size_t each = 1;
  if (targetBinaryBytes > base && leaves > 0) each = 1 + (targetBinaryBytes - base) / leaves;
  // Strings of 15 bytes or more carry an extra length object; step back until it fits.
  while (each > 1 && plist::writeBinary(sizedTree(values, each)).size() > targetBinaryBytes) --each;
  return sizedTree(values, each);
}

}  // namespace tessaloom::testing
