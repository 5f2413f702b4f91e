// One whole Apply through the installed device libraries against the device emulator: the
// request check, two full device reads, the guarded SpringBoard session with its two
// immediate reads and identity checks, and the one write. The request is the app-only
// fixture request (a Dock of 4, two Home pages with a folder and padding, apps moved
// across pages); the phone keeps its state on a write, so every run starts from the same
// baseline. The emulator runs as its own process, started once, so the figure includes
// both ends of every socket round trip.
//
// Reported: the wall time of one Apply, as the median (and mean, spread) of the
// repetitions. Run pinned to one core:
//   taskset -c 2 bench_apply_run
#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <string>

#include "DeviceBridge/common/library_paths.h"
#include "DeviceBridge/gridcommit/entry/apply_action.h"
#include "platform/plist/PlistValue.h"
#include "test-support/ApplyRequestFixtures.h"
#include "test-support/TempDir.h"
#include "test-support/device-emulator/emulator_process.h"
#include "test-support/device-emulator/scenario_builder.h"
#include "test-support/device-emulator/usbmuxd_address.h"

namespace {

using namespace tessaloom;
using testing::device_emulator::EmulatorProcess;
using testing::device_emulator::ScenarioBuilder;
using testing::device_emulator::UsbmuxdAddressOverride;

const std::string LIBRARY_DIR = "/usr/lib/x86_64-linux-gnu/";
const common::LibraryPaths LIBRARIES = {{"imobiledevice", LIBRARY_DIR + "libimobiledevice-1.0.so.6"},
                                        {"usbmuxd", LIBRARY_DIR + "libusbmuxd-2.0.so.6"},
                                        {"plist", LIBRARY_DIR + "libplist-2.0.so.3"}};

bool dispatched(const plist::Dictionary& response) {
  const plist::Value* status = response.find("status");
  return status && status->asString() && *status->asString() == "setter-dispatched";
}

void BM_WholeApply(benchmark::State& state) {
  for (const auto& [name, path] : LIBRARIES) {
    if (!std::filesystem::exists(path)) {
      state.SkipWithError(("not installed: " + path).c_str());
      return;
    }
  }
  const testing::ApplyRequestDevice device = testing::emulatorDevice();
  testing::ApplyRequestParts parts;
  parts.device = device;
  const plist::Value request(testing::makeApplyRequest(parts));

  ScenarioBuilder phone;
  phone.iconState(testing::applyBaselineState())
      .metrics(testing::applyMetrics())
      .inventory(*testing::applyInventory().asArray())
      .keepStateOnWrite();
  testing::TempDir dir;
  EmulatorProcess emulator = EmulatorProcess::start(phone.build(), dir.path());
  std::optional<UsbmuxdAddressOverride> address(std::in_place, emulator.socketAddress());

  auto apply = [&] {
    return gridcommit::apply_action(request, device.identifier, device.model, device.osVersion, LIBRARIES);
  };
  if (!dispatched(apply())) {
    state.SkipWithError("the Apply was not dispatched");
  } else {
    for (auto _ : state) {
      plist::Dictionary response = apply();
      if (!dispatched(response)) {
        state.SkipWithError("the Apply was not dispatched");
        break;
      }
      benchmark::DoNotOptimize(response);
    }
  }

  address.reset();
  emulator.stop();
}
BENCHMARK(BM_WholeApply)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
