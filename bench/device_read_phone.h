// The phone the device read benchmarks read through the device emulator: 10 Home pages
// holding 150 apps (a folder of four on every page, the Dock of four first) and 500
// installed-app records, with or without an icon for every app, and the installed device
// libraries they read it through.
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceBridge/common/library_paths.h"
#include "platform/plist/PlistValue.h"
#include "test-support/PngFixtures.h"
#include "test-support/device-emulator/scenario_builder.h"

namespace tessaloom::bench {

using testing::device_emulator::ScenarioBuilder;

inline constexpr int kHomePages = 10;
inline constexpr int kApps = 150;
inline constexpr int kDockApps = 4;
inline constexpr int kAppsPerFolder = 4;
inline constexpr int kInventoryRecords = 500;

inline const std::string LIBRARY_DIR = "/usr/lib/x86_64-linux-gnu/";
inline const common::LibraryPaths LIBRARIES = {{"imobiledevice", LIBRARY_DIR + "libimobiledevice-1.0.so.6"},
                                               {"usbmuxd", LIBRARY_DIR + "libusbmuxd-2.0.so.6"},
                                               {"plist", LIBRARY_DIR + "libplist-2.0.so.3"}};

// Marks `state` skipped and returns true when a device library is not installed.
inline bool skippedWithoutLibraries(benchmark::State& state) {
  for (const auto& [name, path] : LIBRARIES) {
    if (!std::filesystem::exists(path)) {
      state.SkipWithError(("not installed: " + path).c_str());
      return true;
    }
  }
  return false;
}

inline std::string bundleId(int n) { return "com.example.app" + std::to_string(n); }
inline std::string appName(int n) { return "App " + std::to_string(n); }

// The Dock, then 10 pages; each page opens with a folder of four apps (two folder pages
// of two) and fills up with apps until all 150 are placed.
inline plist::Value homeState() {
  int next = 0;
  auto app = [&next]() {
    int n = next++;
    return plist::Value(ScenarioBuilder::appRecord(bundleId(n), appName(n)));
  };
  plist::Array root;
  plist::Array dock;
  for (int i = 0; i < kDockApps; ++i) dock.push_back(app());
  root.push_back(plist::Value(std::move(dock)));
  const int direct = kApps - kDockApps - kHomePages * kAppsPerFolder;
  for (int p = 0; p < kHomePages; ++p) {
    plist::Array page;
    plist::Array folderPages;
    for (int fp = 0; fp < 2; ++fp) {
      plist::Array folderPage;
      for (int k = 0; k < kAppsPerFolder / 2; ++k) folderPage.push_back(app());
      folderPages.emplace_back(std::move(folderPage));
    }
    page.push_back(plist::Value(plist::Dictionary{{"listType", "folder"},
                                                  {"displayName", "Folder " + std::to_string(p)},
                                                  {"iconLists", plist::Value(std::move(folderPages))}}));
    const int onThisPage = direct / kHomePages + (p < direct % kHomePages ? 1 : 0);
    for (int a = 0; a < onThisPage; ++a) page.push_back(app());
    root.push_back(plist::Value(std::move(page)));
  }
  if (next != kApps) throw std::logic_error("the Home state does not hold every app");
  return plist::Value(std::move(root));
}

// A record for each app on the Home Screen and for 350 more apps kept off it.
inline plist::Array inventory() {
  plist::Array records;
  for (int n = 0; n < kInventoryRecords; ++n)
    records.push_back(plist::Dictionary{{"CFBundleIdentifier", bundleId(n)},
                                        {"CFBundleDisplayName", appName(n)},
                                        {"CFBundleShortVersionString", "1.0"},
                                        {"ApplicationType", "User"}});
  return records;
}

// The phone with that Home state and inventory, no icons yet.
inline ScenarioBuilder phoneToRead() {
  ScenarioBuilder phone;
  phone.iconState(homeState()).inventory(inventory());
  return phone;
}

// The same phone with a 60 x 60 icon for every app.
inline ScenarioBuilder phoneToReadWithIcons() {
  ScenarioBuilder phone = phoneToRead();
  const std::vector<uint8_t> png = testing::makePng({.width = 60, .height = 60});
  for (int n = 0; n < kApps; ++n) phone.icon(bundleId(n), plist::Data(png.begin(), png.end()));
  return phone;
}

}  // namespace tessaloom::bench
