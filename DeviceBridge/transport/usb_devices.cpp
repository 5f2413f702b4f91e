/*
 * Lists the phones on USB and reads one phone's identity, both through a NativeBridge from a
 * factory that the caller may supply. A listing makes one device_list call, holds no handle and
 * filters the answer in memory. An inspection goes in a fixed order: device handle, lockdown
 * connection on that device, identifier check, then metadata. Its handles live in InspectHandles
 * rather than in the conversation, so they can be released after a throw as well as after a
 * result.
 */
#include "DeviceBridge/transport/usb_devices.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>

#include "DeviceBridge/common/device_identifier.h"
#include "DeviceBridge/transport/checked.h"
#include "DeviceBridge/transport/held_handles.h"
#include "DeviceBridge/transport/library_path_validation.h"
#include "DeviceBridge/transport/native_output.h"
#include "DeviceBridge/transport/transport_error.h"

namespace tessaloom::transport {

namespace {

using detail::DEVICE_STAGE;
using detail::VoidCell;

constexpr const char* USB_LOCKDOWN_STAGE = "lockdown connection";
constexpr const char* USB_IDENTITY_STAGE = "device identity";

// Folds only A to Z, independent of locale. The sizes are compared first because std::equal reads
// as many characters from `b` as `a` has. "5F60" equals "5f60", while "5F600" differs by length.
bool equal_ignoring_case(const std::string& a, const std::string& b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// A non-empty text member of lockdown's values, else none.
std::optional<std::string> text_member(const std::optional<plist::Value>& values, std::string_view key) {
  // Each step hands on null when its part is missing or of another type, so one test at the end
  // covers them all. The text belongs to `values`, hence the copy in the return.
  const plist::Dictionary* fields = values ? values->asDictionary() : nullptr;
  const plist::Value* value = fields ? fields->find(key) : nullptr;
  const std::string* text = value ? value->asString() : nullptr;
  if (text == nullptr || text->empty()) return std::nullopt;
  return *text;
}

// The device and lockdown handles of one inspection, released lockdown first.
struct InspectHandles {
  VoidCell device;
  VoidCell lockdown;

  // False when a release failed (the other still runs).
  bool release(NativeBridge& native) noexcept {
    return detail::release_handles(native,
                                   {{&lockdown, &NativeBridge::free_lockdown}, {&device, &NativeBridge::free_device}});
  }
};

plist::Dictionary inspect_with(NativeBridge& native, InspectHandles& handles, const std::string& udid) {
  detail::checked(native.new_device(handles.device, udid, IDEVICE_LOOKUP_USBMUX), DEVICE_STAGE);
  // A success code does not prove that there is a handle. This error has no native code to pass
  // on, and stopping here keeps an empty handle out of new_lockdown.
  if (!handles.device.held()) throw TransportError("USB device selection returned no handle.", DEVICE_STAGE);
  detail::checked(native.new_lockdown(handles.device.value, handles.lockdown, INSPECT_CLIENT_LABEL),
                  USB_LOCKDOWN_STAGE);
  if (!handles.lockdown.held()) throw TransportError("Lockdown connection returned no handle.", USB_LOCKDOWN_STAGE);

  std::string identifier = native.unique_device_id(handles.lockdown.value);
  // Checked before the metadata is read, so another phone's model and software are never reported
  // under this request.
  if (!equal_ignoring_case(identifier, udid)) {
    throw TransportError("The connected device is not the requested one.", USB_IDENTITY_STAGE);
  }
  std::optional<plist::Value> values = native.metadata(handles.lockdown.value);
  std::optional<std::string> model = text_member(values, "ProductType");
  std::optional<std::string> osVersion = text_member(values, "ProductVersion");
  std::optional<std::string> osBuild = text_member(values, "BuildVersion");
  if (!model || !osVersion || !osBuild) {
    throw TransportError("The connected device did not report its model and software.", USB_IDENTITY_STAGE);
  }
  return plist::Dictionary{{"identifier", plist::Value(std::move(identifier))},
                           {"model", plist::Value(std::move(*model))},
                           {"osVersion", plist::Value(std::move(*osVersion))},
                           {"osBuild", plist::Value(std::move(*osBuild))}};
}

}  // namespace

std::vector<std::string> list_usb_devices(const common::LibraryPaths& libraries) {
  return list_usb_devices(libraries, detail::make_native);
}

std::vector<std::string> list_usb_devices(const common::LibraryPaths& libraries, const NativeFactory& native_factory) {
  detail::NativePaths paths = detail::validate_paths(libraries);
  std::vector<std::string> reported;
  // The bridge lives only inside this block, while `reported` is declared outside so that the
  // answer outlives it.
  detail::mute_native_output([&] {
    std::unique_ptr<NativeBridge> native = detail::bound_native(paths, native_factory);
    detail::checked(native->device_list(reported), DEVICE_STAGE);
  });
  std::vector<std::string> udids;
  std::set<std::string> seen;
  for (std::string& udid : reported) {
    // The format test comes first, so malformed entries never enter `seen`. insert takes a copy,
    // which leaves `udid` intact for the move. From a, b, a, b the result is a, b.
    if (common::matches_udid(udid) && seen.insert(udid).second) udids.push_back(std::move(udid));
  }
  return udids;
}

plist::Dictionary inspect_usb_device(const std::string& udid, const common::LibraryPaths& libraries) {
  return inspect_usb_device(udid, libraries, detail::make_native);
}

plist::Dictionary inspect_usb_device(const std::string& udid, const common::LibraryPaths& libraries,
                                     const NativeFactory& native_factory) {
  // Runs before the path check, so an unusable identifier is reported as such even when the paths
  // are bad too.
  detail::require_usable_udid(udid);
  detail::NativePaths paths = detail::validate_paths(libraries);
  return detail::converse_then_release<InspectHandles>(
      paths, native_factory,
      [&](NativeBridge& native, InspectHandles& handles) { return inspect_with(native, handles, udid); });
}

}  // namespace tessaloom::transport
