/*
 * Generates a full Home state of fixed shape and stretches its app names towards a requested
 * encoded size. The tree is first encoded without padding; the bytes left over are shared out
 * equally among the apps, and the padding is then cut back until the result fits. App numbers run
 * on from the Dock through the pages, so the same arguments give the same state.
 */
#include "test-support/HomeStateFixtures.h"

#include <string>

#include "platform/plist/PlistCodec.h"

namespace tessaloom::testing {

namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;

constexpr int kPages = 64;
constexpr int kFoldersPerPage = 3;
constexpr int kFolderPages = 13;
constexpr int kAppsPerFolderPage = 9;
constexpr int kAppsPerPage = 16;
constexpr int kDockApps = 4;
// 4 + 64 x (3 x 13 x 9 + 16) = 23,492 apps. This is the divisor for the padding, so it has to
// match what homeState() creates.
constexpr int kApps = kDockApps + kPages * (kFoldersPerPage * kFolderPages * kAppsPerFolderPage + kAppsPerPage);

Value app(int n, const std::string& padding, bool fractionalDates) {
  // Spreads the apps over 97 vendor prefixes; the full number at the end of the identifier keeps
  // it unique.
  const std::string vendor = "com.example.vendor" + std::to_string(n % 97);
  const std::string id = vendor + ".productivity-suite.app" + std::to_string(n);
  return Value(Dictionary{
      {"displayIdentifier", Value(id)},
      {"bundleIdentifier", Value(id)},
      {"displayName", Value("Example Application " + std::to_string(n) + padding)},
      {"bundleVersion", Value("17." + std::to_string(n % 13) + "." + std::to_string(n % 5))},
      {"iconModDate", Value::date(760000000.0 + n + (fractionalDates ? 0.1234567 : 0.0))},
  });
}

Value widget(int n) {
  static const char* const sizes[] = {"small", "medium", "large", "extraLarge"};
  return Value(Dictionary{
      {"iconType", Value("custom")},
      {"gridSize", Value(sizes[n % 4])},
      {"uniqueIdentifier", Value("8C0A1E52-7D3B-4F6A-9E21-" + std::to_string(100000000000 + n))},
      {"elements", Value(Array{Value(Dictionary{
                       {"containerBundleIdentifier", Value("com.example.weather")},
                       {"kind", Value("com.example.weather.forecast")},
                       {"uniqueIdentifier", Value("element-" + std::to_string(n))},
                   })})},
  });
}

// Each page has 21 entries: the widget, three folders, sixteen apps and the false entry.
Value homeState(size_t padding, bool fractionalDates) {
  const std::string pad(padding, '.');
  int next = 0;
  Array root;
  Array dock;
  for (int i = 0; i < kDockApps; ++i) dock.push_back(app(next++, pad, fractionalDates));
  root.push_back(Value(std::move(dock)));
  for (int p = 0; p < kPages; ++p) {
    Array page;
    page.push_back(widget(p));
    for (int f = 0; f < kFoldersPerPage; ++f) {
      Array iconLists;
      for (int fp = 0; fp < kFolderPages; ++fp) {
        Array folderPage;
        for (int k = 0; k < kAppsPerFolderPage; ++k) folderPage.push_back(app(next++, pad, fractionalDates));
        iconLists.push_back(Value(std::move(folderPage)));
      }
      page.push_back(Value(Dictionary{
          {"listType", Value("folder")},
          {"displayName", Value("Folder " + std::to_string(p) + "." + std::to_string(f))},
          {"iconLists", Value(std::move(iconLists))},
      }));
    }
    for (int a = 0; a < kAppsPerPage; ++a) page.push_back(app(next++, pad, fractionalDates));
    page.push_back(Value(false));
    root.push_back(Value(std::move(page)));
  }
  return Value(std::move(root));
}

}  // namespace

plist::Value makeFullHomeState(size_t targetBinaryBytes, bool fractionalDates) {
  const size_t base = plist::writeBinary(homeState(0, fractionalDates)).size();
  // Whole bytes per app, rounded down. Longer strings can also need wider length fields, so the
  // estimate may still overshoot and the loop lowers it one byte at a time. A target below the
  // unpadded size gives padding 0, and the result is then larger than the target.
  size_t padding = targetBinaryBytes > base ? (targetBinaryBytes - base) / kApps : 0;
  while (padding > 0 && plist::writeBinary(homeState(padding, fractionalDates)).size() > targetBinaryBytes) --padding;
  return homeState(padding, fractionalDates);
}

}  // namespace tessaloom::testing
