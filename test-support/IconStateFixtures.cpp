/*
 * Generates icon states and value trees for tests that need a given shape or a given encoded size.
 * One path places widgets, folders and apps on pages by tracking free grid cells. The sized paths
 * encode an unpadded tree, divide the bytes still wanted among its apps or strings, and step back
 * while the encoding is too large. Contents depend only on the arguments, so repeated calls give
 * equal trees.
 */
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

// The shape needs at least one page as soon as it has widgets, folders or page apps, since each of
// them is placed by page index.
plist::Value makeIconState(const IconStateShape& shape) {
  Array root;
  int next = 0;
  Array dock;
  // Dock numbers start at 10000 and page apps at 0, so identifiers stay distinct up to 10,000 page
  // apps.
  for (int i = 0; i < shape.dockApps; ++i) dock.push_back(appRecord(10000 + i));
  root.push_back(Value(std::move(dock)));

  // Fill pages within a 4 x 6 grid: widgets first (small 4 cells, medium 8, large 16),
  // then folders and apps round-robin over the pages that still have room.
  std::vector<Array> pages(static_cast<size_t>(shape.pages));
  std::vector<int> freeCells(static_cast<size_t>(shape.pages), 24);
  size_t cursor = 0;
  // The cursor carries over between calls, so folders and then apps continue the same round and
  // full pages are passed over. When no page has room the last one is returned, which lets an
  // oversized shape overfill that page instead of dropping apps.
  auto nextPage = [&]() -> size_t {
    for (size_t tries = 0; tries < pages.size(); ++tries) {
      size_t p = cursor++ % pages.size();
      if (freeCells[p] > 0) return p;
    }
    return pages.size() - 1;
  };
  for (int w = 0; w < shape.widgets; ++w) {
    static const char* const sizes[] = {"small", "medium", "large"};
    static const int cells[] = {4, 8, 16};
    // Widgets start at the last page and work backwards: with three pages, widgets 0 to 3 go to
    // pages 2, 1, 0 and 2.
    size_t p = pages.size() - 1 - static_cast<size_t>(w) % pages.size();
    // The count may go negative: on a single page the first three widgets take 4 + 8 + 16 = 28 of
    // 24 cells. nextPage() therefore asks for more than zero cells.
    freeCells[p] -= cells[w % 3];
    pages[p].push_back(Value(Dictionary{
        {"iconType", Value("custom")},
        {"gridSize", Value(sizes[w % 3])},
        {"uniqueIdentifier", Value("W-" + std::to_string(w))},
        {"elements", Value(Array{Value(Dictionary{{"containerBundleIdentifier", Value("com.example.widgets")}})})},
    }));
  }
  for (int f = 0; f < shape.folders; ++f) {
    Array folderPage;
    // Folders draw from the same supply as the pages, four apps at most. Once it runs out, the
    // remaining folders are still added with an empty page.
    for (int k = 0; k < 4 && next < shape.apps; ++k) folderPage.push_back(appRecord(next++));
    Array iconLists;
    iconLists.push_back(Value(std::move(folderPage)));
    size_t p = nextPage();
    --freeCells[p];
    pages[p].push_back(Value(Dictionary{
        {"listType", Value("folder")},
        {"displayName", Value("Folder " + std::to_string(f))},
        {"iconLists", Value(std::move(iconLists))},
    }));
  }
  while (next < shape.apps) {
    size_t p = nextPage();
    --freeCells[p];
    pages[p].push_back(appRecord(next++));
  }
  for (auto& p : pages) root.push_back(Value(std::move(p)));
  return Value(std::move(root));
}

namespace {

Value paddedApp(int n, const std::string& padding) {
  std::string id = "com.example.app" + std::to_string(n);
  return Value(Dictionary{
      {"displayIdentifier", Value(id)},
      {"bundleIdentifier", Value(id)},
      {"displayName", Value("App " + std::to_string(n))},
      {"padding", Value(padding)},
  });
}

Value largeIconState(int apps, size_t padding) {
  const std::string pad(padding, 'p');
  Array root;
  Array dock;
  for (int i = 0; i < 4; ++i) dock.push_back(paddedApp(1'000'000 + i, pad));
  root.push_back(Value(std::move(dock)));
  // A page holds up to 24 x 15 x 9 = 3,240 apps, so the number of pages follows from `apps`.
  const int perFolderPage = 9, pagesPerFolder = 15, foldersPerPage = 24;
  int next = 0;
  while (next < apps) {
    Array page;
    for (int f = 0; f < foldersPerPage && next < apps; ++f) {
      Array iconLists;
      for (int fp = 0; fp < pagesPerFolder && next < apps; ++fp) {
        Array folderPage;
        for (int k = 0; k < perFolderPage && next < apps; ++k) folderPage.push_back(paddedApp(next++, pad));
        iconLists.push_back(Value(std::move(folderPage)));
      }
      page.push_back(Value(Dictionary{
          {"listType", Value("folder")},
          {"displayName", Value("Folder " + std::to_string(next))},
          {"iconLists", Value(std::move(iconLists))},
      }));
    }
    root.push_back(Value(std::move(page)));
  }
  return Value(std::move(root));
}

plist::Value sizedTree(size_t values, size_t each) {
  const size_t perArray = 1000;
  // The total counts the root, the arrays and the strings, but not the dictionary keys. Each full
  // array accounts for 1,001 values, so the division rounds (values - 1) / 1001 up: 1,002 values
  // give one array of 1,000 strings. `values` must be at least 1, for the root.
  size_t arrays = (values - 1 + perArray) / (perArray + 1);
  size_t leaves = values - 1 - arrays;
  std::string filler(each, 'x');
  Dictionary root;
  size_t made = 0;
  for (size_t a = 0; a < arrays; ++a) {
    Array arr;
    // The last array takes what is left, possibly nothing: 1,003 values give two arrays and 1,000
    // strings, so the second is empty.
    size_t n = (a + 1 == arrays) ? leaves - made : std::min(perArray, leaves - made);
    for (size_t i = 0; i < n; ++i) arr.emplace_back(filler);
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
  // The measured tree already has one byte in each string, so the share is added to 1. A tree
  // without strings skips the division by zero.
  if (targetBinaryBytes > base && leaves > 0) each = 1 + (targetBinaryBytes - base) / leaves;
  // Strings of 15 bytes or more carry an extra length object; step back until it fits.
  while (each > 1 && plist::writeBinary(sizedTree(values, each)).size() > targetBinaryBytes) --each;
  return sizedTree(values, each);
}

plist::Value makeLargeIconState(int apps, size_t targetBinaryBytes) {
  size_t base = plist::writeBinary(largeIconState(apps, 0)).size();
  // The four Dock apps carry padding too, hence apps + 4. A target below the unpadded size leaves
  // the padding at 0, so the result can exceed it.
  size_t padding = targetBinaryBytes > base ? (targetBinaryBytes - base) / size_t(apps + 4) : 0;
  while (padding > 0 && plist::writeBinary(largeIconState(apps, padding)).size() > targetBinaryBytes) --padding;
  return largeIconState(apps, padding);
}

// Returns encoded bytes, not a value tree. The folder grid is fixed at 3 x 3, the nine apps per
// folder page that largeIconState() uses.
std::vector<uint8_t> makeMetrics(int64_t columns, int64_t rows, int64_t dock) {
  return plist::writeBinary(Value(Dictionary{
      {"homeScreenIconColumns", Value::integer(columns)},
      {"homeScreenIconRows", Value::integer(rows)},
      {"homeScreenIconDockMaxCount", Value::integer(dock)},
      {"homeScreenIconFolderColumns", Value::integer(3)},
      {"homeScreenIconFolderRows", Value::integer(3)},
  }));
}

}  // namespace tessaloom::testing
