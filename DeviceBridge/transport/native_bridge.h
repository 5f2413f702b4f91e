// The native binding object: the one door from the workers to the device libraries.
//
// A session or a read opens the phone's services through this interface, one native call
// per operation, and releases every handle it obtained through it. Two backends stand
// behind it: libimobiledevice, libusbmuxd and libplist opened at run time from the
// validated library paths (the real path to a phone), and the simulated phone of the
// tests, which can also produce what the real libraries never do (an empty handle after
// success, a release that returns 1, a result that is not an integer).
//
// Handles travel in pointer cells (`VoidCell`), filled by the opening calls and passed by
// reference; a cell counts as held while its value is not null. Result codes cross the
// interface as a `NativeResult`, kept exactly as the native side gave them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/plist/PlistValue.h"

namespace tessaloom::transport {

// What a native call returned: nothing, an integer, or a value of another kind that only
// a stand-in produces (a boolean, a real, text). Readers decide which of these count.
using NativeResult = std::variant<std::monostate, int64_t, bool, double, std::string>;

// Whether a release result reports success: none or the integer 0 itself.
bool release_succeeded(const NativeResult& result) noexcept;

// The device lookup option that asks usbmuxd alone (no network devices).
inline constexpr int64_t IDEVICE_LOOKUP_USBMUX = 2;

namespace detail {

// A pointer cell, created empty and filled by the native call it is passed to.
struct VoidCell {
  void* value = nullptr;
  bool held() const noexcept { return value != nullptr; }
};

// An integer cell, filled by the native call it is passed to.
struct IntCell {
  int64_t value = 0;
};

// The cells by their short names.
using VOID = VoidCell;
using INT = IntCell;

// Argument and result types of a bound native function.
enum class NativeType { CHAR, U32, OUT, INT, VOID };
inline constexpr NativeType CHAR = NativeType::CHAR;
inline constexpr NativeType U32 = NativeType::U32;
inline constexpr NativeType OUT = NativeType::OUT;

// One argument of a bound function, by type: CHAR the bytes of a C string (no NUL inside),
// U32 an unsigned 32-bit integer, OUT a cell that the call fills, VOID an untyped pointer
// (a cell's value), INT an integer.
using NativeArgument = std::variant<std::string, uint32_t, VoidCell*, void*, int64_t>;

// A native function bound by name; calling it with arguments of other types than those
// it was bound with fails.
using BoundFunction = std::function<NativeResult(const std::vector<NativeArgument>&)>;

// A loaded library, as `bind` takes it.
struct NativeLibrary {
  std::string name;  // "plist" or "imobiledevice"
  void* handle = nullptr;
};

// The library paths `validate_paths` accepted.
struct NativePaths {
  std::string imobiledevice;
  std::string usbmuxd;
  std::string plist;
};

}  // namespace detail

// The native binding object. Operations that fail throw (TransportError for a failure of
// the device conversation with its stage and native code); operations that return a
// result code leave judging it to `checked`.
class NativeBridge {
 public:
  virtual ~NativeBridge() = default;

  // --- Listing ---
  // The device identifiers usbmuxd reports for the phones connected over USB, in its
  // order, as it gives them (network entries left out); `udids` is filled only on
  // success. The library's list is freed before returning.
  virtual NativeResult device_list(std::vector<std::string>& udids) = 0;

  // --- Opening a session ---
  // The host identifier of the existing pairing with the phone `udid`, from usbmuxd's
  // pair record; no pairing is ever made. Fails at "existing pairing lookup".
  virtual std::string existing_host_id(const std::string& udid) = 0;
  // Selects the phone `udid` with `option` and fills `device`.
  virtual NativeResult new_device(detail::VoidCell& device, const std::string& udid, int64_t option) = 0;
  // Connects to lockdown on `device` under the client label `label` and shakes hands
  // (type, software version, a session with the pairing record's host identifier), never
  // pairing; fills `lockdown`. A locked or untrusting phone's refusal is its result; a
  // phone usbmuxd holds no pairing record for fails at "existing pairing lookup", as
  // `existing_host_id` does.
  virtual NativeResult new_lockdown(void* device, detail::VoidCell& lockdown, const std::string& label) = 0;
  // Returns only when the phone behind `lockdown` is an iPhone; fails otherwise.
  virtual void require_iphone(void* lockdown) = 0;
  // Starts the lockdown session with the existing pairing's host identifier; fills
  // `session` with its identifier and `ssl` with whether it runs over SSL.
  virtual NativeResult start_session(void* lockdown, const std::string& host_id, detail::VoidCell& session,
                                     detail::IntCell& ssl) = 0;
  // The phone's device identifier as lockdown reports it.
  virtual std::string unique_device_id(void* lockdown) = 0;
  // Lockdown's device values: a dictionary with "ProductType", "ProductVersion",
  // "BuildVersion" on a sound phone; any value, or none, from a broken one.
  virtual std::optional<plist::Value> metadata(void* lockdown) = 0;
  // Starts the lockdown service `service`; fills `descriptor`.
  virtual NativeResult start_service(void* lockdown, const std::string& service, detail::VoidCell& descriptor) = 0;
  // Connects a SpringBoard services client over `descriptor`; fills `springboard`.
  virtual NativeResult new_sb(void* device, void* descriptor, detail::VoidCell& springboard) = 0;

  // --- Reading ---
  // The current Home state, list form, format version "2", as a serialised property
  // list. Fails at "icon-state read".
  virtual plist::Data icon_state(void* springboard) = 0;
  // SpringBoard's Home Screen metrics dictionary, through a client of its own on
  // SpringBoard services. Fails at "metrics client creation", "metrics request encoding",
  // "metrics request send" or "metrics response receive".
  virtual plist::Value home_screen_metrics(void* device, void* lockdown) = 0;
  // The PNG of one app's icon; none when the phone has no icon for it. Fails at
  // "icon PNG read".
  virtual std::optional<plist::Data> icon_png(void* springboard, const std::string& bundle_identifier) = 0;
  // One complete Browse of the installation proxy for apps of every type, through a
  // service and client of its own that are released before it returns. Fails at
  // "installation proxy service start", "installation proxy client creation",
  // "inventory request encoding" or "inventory Browse".
  virtual plist::Value browse_installed_apps(void* device, void* lockdown) = 0;

  // --- Writing ---
  // The loaded libplist and libimobiledevice, for `bind`.
  virtual const detail::NativeLibrary& plist_library() = 0;
  virtual const detail::NativeLibrary& device_library() = 0;
  // Binds the function `name` of `library` with the given argument and result types.
  virtual detail::BoundFunction bind(const detail::NativeLibrary& library, const std::string& name,
                                     const std::vector<detail::NativeType>& argument_types,
                                     detail::NativeType result_type) = 0;
  // Frees the property list held by `parsed`.
  virtual void plist_free(detail::VoidCell& parsed) = 0;

  // --- Releasing; each returns none or 0 on success ---
  virtual NativeResult free_sb(detail::VoidCell& springboard) = 0;
  virtual NativeResult free_service(detail::VoidCell& descriptor) = 0;
  virtual NativeResult free_lockdown(detail::VoidCell& lockdown) = 0;
  virtual NativeResult free_device(detail::VoidCell& device) = 0;
  // Frees memory the libraries allocated (the session identifier).
  virtual NativeResult free(detail::VoidCell& cell) = 0;
  // Flushes the process's buffered standard output and error.
  virtual void flush() = 0;
};

// Makes the native binding object from validated paths.
using NativeFactory = std::function<std::unique_ptr<NativeBridge>(const detail::NativePaths&)>;

namespace detail {

// The real backend: opens the three libraries at `paths` (libplist, then libusbmuxd,
// then libimobiledevice) and binds what it needs. Fails with TransportError.
std::unique_ptr<NativeBridge> make_native(const NativePaths& paths);

}  // namespace detail

}  // namespace tessaloom::transport
