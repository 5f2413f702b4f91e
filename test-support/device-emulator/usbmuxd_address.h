// Points libusbmuxd in this process at another usbmuxd socket for as long as the object
// lives (the USBMUXD_SOCKET_ADDRESS variable, "UNIX:<path>"), then puts back what was there.
#pragma once

#include <optional>
#include <string>

namespace tessaloom::testing::device_emulator {

class UsbmuxdAddressOverride {
 public:
  explicit UsbmuxdAddressOverride(const std::string& address);
  ~UsbmuxdAddressOverride();
  UsbmuxdAddressOverride(const UsbmuxdAddressOverride&) = delete;
  UsbmuxdAddressOverride& operator=(const UsbmuxdAddressOverride&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace tessaloom::testing::device_emulator
