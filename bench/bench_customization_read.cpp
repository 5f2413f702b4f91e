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
#include "device_read_phone.h"
#include "platform/plist/PlistCodec.h"
#include "platform/plist/PlistValue.h"
#include "test-support/TempDir.h"
#include "test-support/device-emulator/emulator_process.h"
#include "test-support/device-emulator/usbmuxd_address.h"

namespace {

namespace fs = std::filesystem;
using namespace tessaloom;
using namespace tessaloom::bench;
using testing::device_emulator::EmulatorProcess;
using testing::device_emulator::UsbmuxdAddressOverride;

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
  if (skippedWithoutLibraries(state)) return;
  ScenarioBuilder phone = phoneToReadWithIcons();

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
                                         LIBRARIES[0].second,
                                         "--usbmuxd-library",
                                         LIBRARIES[1].second,
                                         "--plist-library",
                                         LIBRARIES[2].second,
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
