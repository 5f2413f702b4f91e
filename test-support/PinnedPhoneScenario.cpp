/*
 * Fills an emulator scenario builder from gridscribe's pinned definition and returns it by value,
 * so a test can extend its own builder.
 */
#include "test-support/PinnedPhoneScenario.h"

#include "DeviceBridge/gridscribe/tools/pinned_phone.h"

namespace tessaloom::testing {

device_emulator::ScenarioBuilder pinnedPhoneScenario() {
  const gridscribe::tools::PinnedDevice device = gridscribe::tools::pinned_device();
  device_emulator::ScenarioBuilder phone;
  // No value is written out here, so a change to the pinned definition reaches the emulated phone
  // by itself.
  phone.udid(device.identifier)
      .identityValue("ProductType", plist::Value(device.model))
      .identityValue("ProductVersion", plist::Value(device.osVersion))
      .identityValue("BuildVersion", plist::Value(device.osBuild))
      .iconState(gridscribe::tools::pinned_baseline_state())
      .metrics(gridscribe::tools::pinned_metrics())
      .inventory(gridscribe::tools::pinned_inventory());
  return phone;
}

}  // namespace tessaloom::testing
