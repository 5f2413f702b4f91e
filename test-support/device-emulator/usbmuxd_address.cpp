/*
 * Sets a process-wide environment variable for an object's lifetime, so overlapping overrides must
 * end in reverse order.
 */
#include "test-support/device-emulator/usbmuxd_address.h"

#include <cstdlib>

namespace tessaloom::testing::device_emulator {

namespace {
constexpr const char* kVariable = "USBMUXD_SOCKET_ADDRESS";
}

UsbmuxdAddressOverride::UsbmuxdAddressOverride(const std::string& address) {
  // Copied into a string because the setenv below may invalidate getenv's pointer.
  if (const char* old = std::getenv(kVariable)) previous_ = old;
  setenv(kVariable, address.c_str(), 1);
}

UsbmuxdAddressOverride::~UsbmuxdAddressOverride() {
  if (previous_) {
    setenv(kVariable, previous_->c_str(), 1);
  } else {
    unsetenv(kVariable);
  }
}

}  // namespace tessaloom::testing::device_emulator
