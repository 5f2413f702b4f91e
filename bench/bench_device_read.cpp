// One full device read through the installed device libraries against the device
// emulator: lockdown session, the Home state read twice, the metrics, the inventory
// browsed twice and compared, the identity read before and after. The phone has 10 Home
// pages holding 150 apps (a folder on every page) and 500 installed-app records; no
// icons are sampled. The emulator runs as its own process, started once, so the figure
// includes both ends of every socket round trip.
//
// Aim: one read under 300 ms. Run pinned to one core:
//   taskset -c 2 bench_device_read
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "DeviceBridge/common/library_paths.h"
#include "DeviceBridge/transport/bounded_decode.h"
#include "DeviceBridge/transport/customization_read.h"
#include "platform/plist/PlistValue.h"
#include "test-support/TempDir.h"
#include "test-support/device-emulator/emulator_process.h"
#include "test-support/device-emulator/scenario_builder.h"
#include "test-support/device-emulator/usbmuxd_address.h"

namespace {

using namespace tessaloom;
using testing::device_emulator::EmulatorProcess;
using testing::device_emulator::ScenarioBuilder;
using testing::device_emulator::UsbmuxdAddressOverride;

constexpr int kHomePages = 10;
constexpr int kApps = 150;
constexpr int kDockApps = 4;
constexpr int kAppsPerFolder = 4;
constexpr int kInventoryRecords = 500;

const std::string LIBRARY_DIR = "/usr/lib/x86_64-linux-gnu/";
const common::LibraryPaths LIBRARIES = {{"imobiledevice", LIBRARY_DIR + "libimobiledevice-1.0.so.6"},
                                        {"usbmuxd", LIBRARY_DIR + "libusbmuxd-2.0.so.6"},
                                        {"plist", LIBRARY_DIR + "libplist-2.0.so.3"}};

std::string bundleId(int n) { return "com.example.app" + std::to_string(n); }
std::string appName(int n) { return "App " + std::to_string(n); }

// The Dock, then 10 pages; each page opens with a folder of four apps (two folder pages
// of two) and fills up with apps until all 150 are placed.
plist::Value homeState() {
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
      folderPages.push_back(plist::Value(std::move(folderPage)));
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
plist::Array inventory() {
  plist::Array records;
  for (int n = 0; n < kInventoryRecords; ++n)
    records.push_back(plist::Dictionary{{"CFBundleIdentifier", bundleId(n)},
                                        {"CFBundleDisplayName", appName(n)},
                                        {"CFBundleShortVersionString", "1.0"},
                                        {"ApplicationType", "User"}});
  return records;
}

// Throws unless the envelope carries the whole phone.
void checkEnvelope(const plist::Dictionary& envelope) {
  if (envelope.size() != 7) throw std::runtime_error("the envelope does not hold seven keys");
  plist::Value apps = transport::detail::decode_bounded_plist(*envelope.find("installedApps")->asData());
  if (apps.asArray()->size() != static_cast<size_t>(kInventoryRecords))
    throw std::runtime_error("the inventory is incomplete");
  plist::Value state = transport::detail::decode_bounded_plist(*envelope.find("iconState")->asData());
  if (state.asArray()->size() != static_cast<size_t>(kHomePages + 1))
    throw std::runtime_error("the Home state is incomplete");
}

void BM_FullDeviceRead(benchmark::State& state) {
  for (const auto& [name, path] : LIBRARIES) {
    if (!std::filesystem::exists(path)) {
      state.SkipWithError(("not installed: " + path).c_str());
      return;
    }
  }
  ScenarioBuilder phone;
  phone.iconState(homeState()).inventory(inventory());
  testing::TempDir dir;
  EmulatorProcess emulator = EmulatorProcess::start(phone.build(), dir.path());
  std::optional<UsbmuxdAddressOverride> address(std::in_place, emulator.socketAddress());

  checkEnvelope(transport::read_customization(phone.udid(), LIBRARIES, 0, true));
  for (auto _ : state) {
    plist::Dictionary envelope = transport::read_customization(phone.udid(), LIBRARIES, 0, true);
    benchmark::DoNotOptimize(envelope);
  }
  state.counters["home_pages"] = kHomePages;
  state.counters["apps"] = kApps;
  state.counters["inventory_records"] = kInventoryRecords;

  address.reset();
  emulator.stop();
}
BENCHMARK(BM_FullDeviceRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
