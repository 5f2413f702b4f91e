// One whole run of the read worker, in process (customization::main with its real read),
// through the installed device libraries against the device emulator: the options, the
// identifier from a pipe, the reader root and toolchain record checks, the lockdown
// session, the Home state read twice, the metrics, 150 app icons, the inventory of 500
// records browsed twice and compared, the identity before and after, and the capture
// written as a binary property list with its fsyncs and rename. The phone has 10 Home
// pages holding 150 apps (a folder on every page), each with a 60 x 60 icon. The
// emulator runs as its own process, started once, so the figure includes both ends of
// every socket round trip; the interpreter's start is not included.
//
// Aim: one run under 2 s. Run pinned to one core:
//   taskset -c 2 bench_customization_read
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceBridge/customization/read_run.h"
#include "platform/plist/PlistCodec.h"
#include "platform/plist/PlistValue.h"
#include "test-support/PngFixtures.h"
#include "test-support/TempDir.h"
#include "test-support/device-emulator/emulator_process.h"
#include "test-support/device-emulator/scenario_builder.h"
#include "test-support/device-emulator/usbmuxd_address.h"

namespace {

namespace fs = std::filesystem;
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
const std::vector<std::string> LIBRARY_FILES = {LIBRARY_DIR + "libimobiledevice-1.0.so.6",
                                                LIBRARY_DIR + "libusbmuxd-2.0.so.6", LIBRARY_DIR + "libplist-2.0.so.3"};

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

// Throws unless the one capture under `root` carries the whole phone.
void checkCapture(const fs::path& root) {
  fs::path folder = fs::directory_iterator(root / "LocalEvidence")->path();
  std::string bytes = testing::readFile(folder / "customization.plist");
  plist::Value capture = plist::read(plist::bytesOf(bytes));
  const plist::Dictionary& envelope = *capture.asDictionary();
  if (envelope.find("icons")->asDictionary()->size() != static_cast<size_t>(kApps))
    throw std::runtime_error("the capture does not hold every icon");
  plist::Value apps = plist::read(*envelope.find("installedApps")->asData());
  if (apps.asArray()->size() != static_cast<size_t>(kInventoryRecords))
    throw std::runtime_error("the inventory is incomplete");
}

// One run of the worker; throws unless it stored its capture.
void runWorker(const std::vector<std::string>& args, const std::string& udid) {
  int ends[2];
  if (::pipe(ends) != 0) throw std::runtime_error("pipe");
  bool written = ::write(ends[1], udid.data(), udid.size()) == static_cast<ssize_t>(udid.size());
  ::close(ends[1]);
  std::ostringstream out;
  std::ostringstream err;
  customization::ReadEnvironment environment;
  environment.prog = "customization";
  environment.standard_output = &out;
  environment.standard_error = &err;
  environment.actions = customization::default_read_actions();
  environment.actions.identifier_fd = ends[0];
  int status = customization::main(args, environment);
  ::close(ends[0]);
  if (!written || status != 0) throw std::runtime_error("the read failed: " + err.str());
}

void BM_CustomizationReadRun(benchmark::State& state) {
  for (const std::string& path : LIBRARY_FILES) {
    if (!fs::exists(path)) {
      state.SkipWithError(("not installed: " + path).c_str());
      return;
    }
  }
  ScenarioBuilder phone;
  phone.iconState(homeState()).inventory(inventory());
  const std::vector<uint8_t> png = testing::makePng({.width = 60, .height = 60});
  for (int n = 0; n < kApps; ++n) phone.icon(bundleId(n), plist::Data(png.begin(), png.end()));

  testing::TempDir dir;
  const fs::path root = dir.path() / "reader";
  fs::create_directory(root);
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace);
  testing::writeFile(
      dir.path() / "toolchain.json",
      R"({"schemaVersion": 1, "mode": "readPreviewOnly", "runtimeReceiptSHA256": ")" + std::string(64, '0') + "\"}");
  const std::vector<std::string> args = {"--authorize-read-only",
                                         "--include-installed-apps",
                                         "--reader-root",
                                         root.string(),
                                         "--device-identifier-stdin",
                                         "--imobiledevice-library",
                                         LIBRARY_FILES[0],
                                         "--usbmuxd-library",
                                         LIBRARY_FILES[1],
                                         "--plist-library",
                                         LIBRARY_FILES[2],
                                         "--toolchain-record",
                                         (dir.path() / "toolchain.json").string(),
                                         "--expected-model",
                                         "iPhone18,1",
                                         "--expected-os-version",
                                         "27.0.1",
                                         "--expected-os-build",
                                         "25A101"};

  EmulatorProcess emulator = EmulatorProcess::start(phone.build(), dir.path());
  std::optional<UsbmuxdAddressOverride> address(std::in_place, emulator.socketAddress());
  runWorker(args, phone.udid());
  checkCapture(root);
  for (auto _ : state) runWorker(args, phone.udid());
  state.counters["home_pages"] = kHomePages;
  state.counters["icons"] = kApps;
  state.counters["inventory_records"] = kInventoryRecords;

  address.reset();
  emulator.stop();
}
BENCHMARK(BM_CustomizationReadRun)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
