// The phones connected over USB, and one phone's identity: what the provisioning worker
// asks of the device libraries to offer a phone for reading.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DeviceBridge/common/library_paths.h"
#include "DeviceBridge/transport/native_bridge.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::transport {

// The device libraries a worker opens, by name, in the order their options and paths are
// given, each with the version this module is built against.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> LIBRARY_VERSIONS = {{
    {"imobiledevice", "1.3.0"},
    {"usbmuxd", "2.0.2"},
    {"plist", "2.2.0"},
}};

// The lockdown client label of an inspection.
inline constexpr const char* INSPECT_CLIENT_LABEL = "TessaloomDeviceInspect";

// The identifiers of the phones usbmuxd reports as connected over USB, in usbmuxd's
// order, each once; entries that are not well-formed device identifiers (see
// `common::matches_udid`) and network entries are left out. A failure of the listing is
// a TransportError at "USB device selection" with the native result code.
std::vector<std::string> list_usb_devices(const common::LibraryPaths& libraries);
std::vector<std::string> list_usb_devices(const common::LibraryPaths& libraries, const NativeFactory& native_factory);

// The identity of the phone `udid` through lockdown: exactly {"identifier", "model",
// "osVersion", "osBuild"}, each a string (lockdown's device identifier, "ProductType",
// "ProductVersion", "BuildVersion"). The phone is selected over USB and lockdown
// connected with its handshake, never paired; the identifier lockdown reports must equal
// `udid` ignoring the case of its letters, and each value be a non-empty string, else
// the read fails at "device identity". Failures of the device conversation keep their
// stage and native result code; every handle obtained is released before returning or
// failing.
plist::Dictionary inspect_usb_device(const std::string& udid, const common::LibraryPaths& libraries);
plist::Dictionary inspect_usb_device(const std::string& udid, const common::LibraryPaths& libraries,
                                     const NativeFactory& native_factory);

}  // namespace tessaloom::transport
