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
#include <optional>
#include <stdexcept>
#include <string>

#include "DeviceBridge/transport/bounded_decode.h"
#include "DeviceBridge/transport/customization_read.h"
#include "device_read_phone.h"
#include "platform/plist/PlistValue.h"
#include "test-support/TempDir.h"
#include "test-support/device-emulator/emulator_process.h"
#include "test-support/device-emulator/usbmuxd_address.h"

namespace {

using namespace tessaloom;
using namespace tessaloom::bench;
using testing::device_emulator::EmulatorProcess;
using testing::device_emulator::UsbmuxdAddressOverride;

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
  if (skippedWithoutLibraries(state)) return;
  ScenarioBuilder phone = phoneToRead();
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
