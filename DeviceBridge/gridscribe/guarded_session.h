// The guarded SpringBoard session, inside which the one Home Screen write of an Apply is
// made, and the check that the connected phone is still the expected one.
//
// The session opens the phone's services in a fixed order (USB device, lockdown client,
// the already trusted lockdown session, SpringBoard services), proves the phone's identity,
// runs the caller's block with the open handles, proves the identity again when the block
// has finished, and releases every handle it obtained, in a fixed order, whatever
// happened. Native output stays muted from before the first native call until after the
// last release. Nothing is retried, waited for or timed out.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "DeviceBridge/common/library_paths.h"
#include "DeviceBridge/gridscribe/module_constants.h"
#include "DeviceBridge/transport/native_bridge.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridscribe {

// The lockdown client label of the session.
inline constexpr const char* WRITE_CLIENT_LABEL = "TessaloomLayoutWrite";

inline constexpr const char* SESSION_FAILED_MESSAGE = "The guarded SpringBoard session failed.";
inline constexpr const char* SESSION_CLEANUP_FAILED_MESSAGE = "The guarded SpringBoard session cleanup failed.";
inline constexpr const char* IDENTITY_UNVERIFIED_MESSAGE = "Connected device identity could not be verified.";

// The caller's work inside the session: the native binding object and the cells of the
// USB device, the lockdown client and the SpringBoard services client. They may be used
// only until the block returns.
using SessionBlock =
    std::function<void(transport::NativeBridge& native, transport::detail::VoidCell& device,
                       transport::detail::VoidCell& lockdown, transport::detail::VoidCell& springboard)>;

namespace detail {

// The session failed where the phone or its connection failed: BridgeError
// SESSION_FAILED_MESSAGE, with the stage and native code of the transport failure under it,
// so a caller that reports them (the apply worker's preflight account) tells a locked,
// untrusted or unplugged phone as it does at its own steps. The sentence stays the session's.
class SessionFailure : public BridgeError {
 public:
  SessionFailure(std::string stage, common::NativeCode nativeCode)
      : BridgeError(SESSION_FAILED_MESSAGE, nativeCode), stage_(std::move(stage)) {}
  const std::string& stage() const noexcept { return stage_; }

 private:
  std::string stage_;
};

// Opens the session on the phone `udid` with the device libraries at `library_paths`,
// runs `block` inside it and closes it. `profile` is a dictionary whose `device` member
// is the expected identity (`identifier`, `model`, `osVersion`, `osBuild`).
//
// Before any native call: a refused identifier arrives as its own BridgeError, a refused
// path map or a failure to mute native output as raised. From the creation of the native
// binding object on, and in `block`: a BridgeError arrives unchanged, a transport failure
// becomes SessionFailure (SESSION_FAILED_MESSAGE, keeping the failure's stage and native
// code), every other error becomes BridgeError SESSION_FAILED_MESSAGE, and an interruption
// passes unchanged. When
// the block and the closing identity check succeeded, a release that failed or reported
// failure ends the session with BridgeError SESSION_CLEANUP_FAILED_MESSAGE; after a
// failure, the failure alone is reported.
//
// `native_factory` makes the native binding object from the accepted paths; the real
// device libraries by default.
void with_guarded_sb_session(const std::string& udid, const common::LibraryPaths& library_paths,
                             const plist::Dictionary& profile, const SessionBlock& block,
                             const transport::NativeFactory& native_factory = transport::detail::make_native);

// Refuses with BridgeError IDENTITY_UNVERIFIED_MESSAGE when the phone's identifier or
// metadata cannot be read, and with IDENTITY_CHANGED_MESSAGE when the identity the phone
// reports (identifier, "ProductType", "ProductVersion", "BuildVersion") differs, by plain
// value equality, from the profile's device, or the identifier from `udid`. A profile
// without its device identity is a lookup failure (std::out_of_range).
void verify_native_identity(transport::NativeBridge& native, const transport::detail::VoidCell& lockdown,
                            const std::string& udid, const plist::Dictionary& profile);

}  // namespace detail

}  // namespace tessaloom::gridscribe
