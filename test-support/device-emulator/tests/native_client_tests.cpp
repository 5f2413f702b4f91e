// The emulator driven by the real device libraries, as the transport module uses them.
#include <libimobiledevice/installation_proxy.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <libimobiledevice/property_list_service.h>
#include <libimobiledevice/sbservices.h>
#include <plist/plist.h>
#include <usbmuxd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/plist/PlistCodec.h"
#include "test-support/TempDir.h"
#include "test-support/device-emulator/emulator_process.h"
#include "test-support/device-emulator/scenario_builder.h"

namespace tessaloom::testing::device_emulator {
namespace {

TEST(Probe, Handshake) {
  TempDir dir;
  ScenarioBuilder builder;
  auto emulator = EmulatorProcess::start(builder.build(), dir.path());
  ::setenv("USBMUXD_SOCKET_ADDRESS", emulator.socketAddress().c_str(), 1);
  idevice_t device = nullptr;
  ASSERT_EQ(idevice_new_with_options(&device, builder.udid().c_str(), IDEVICE_LOOKUP_USBMUX), IDEVICE_E_SUCCESS);
  lockdownd_client_t client = nullptr;
  EXPECT_EQ(lockdownd_client_new_with_handshake(device, &client, "probe"), LOCKDOWN_E_SUCCESS);
  lockdownd_service_descriptor_t service = nullptr;
  EXPECT_EQ(lockdownd_start_service(client, SBSERVICES_SERVICE_NAME, &service), LOCKDOWN_E_SUCCESS);
  sbservices_client_t sb = nullptr;
  EXPECT_EQ(sbservices_client_new(device, service, &sb), SBSERVICES_E_SUCCESS);
  plist_t state = nullptr;
  EXPECT_EQ(sbservices_get_icon_state(sb, &state, "2"), SBSERVICES_E_SUCCESS);
  if (state) plist_free(state);
  sbservices_client_free(sb);
  lockdownd_service_descriptor_free(service);
  lockdownd_client_free(client);
  idevice_free(device);
  emulator.stop();
  std::printf("LOG:\n%s\n", readFile(emulator.logPath()).c_str());
}

}  // namespace
}  // namespace tessaloom::testing::device_emulator
