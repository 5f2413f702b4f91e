// The Apply: the only path of the worker that writes to the phone.
//
// The request and its baseline are checked first; two complete fresh reads must then each
// equal the baseline and each other; inside gridscribe's guarded SpringBoard session two
// immediate reads must equal the baseline, the phone's identity is verified once more,
// and the single write runs. From the first fresh read on nothing escapes: every failure
// becomes the response's status, decided by whether the setter had been invoked.
#pragma once

#include <functional>
#include <string>

#include "DeviceBridge/common/library_paths.h"
#include "DeviceBridge/gridcommit/entry/device_observation.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridscribe/guarded_session.h"
#include "DeviceBridge/transport/native_bridge.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit {

// Opens the guarded SpringBoard session on the phone `udid` with the device libraries
// `libraries` for the session profile `profile` ({"device": the expected device}), runs
// `block` inside it with the session's four items (the native binding object, the
// device, the lockdown client and the SpringBoard services client) and closes it
// whether or not the block failed. The block's shape is the session's contract: it
// always receives exactly those four items.
using SessionFactory = std::function<void(const std::string& udid, const common::LibraryPaths& libraries,
                                          const plist::Dictionary& profile, const gridscribe::SessionBlock& block)>;

// Verifies through the session that the phone is still the profile's device.
using IdentityVerifier =
    std::function<void(transport::NativeBridge& native, const transport::detail::VoidCell& lockdown,
                       const std::string& udid, const plist::Dictionary& profile)>;

// Reads the current Home state through the session's SpringBoard services client and
// returns it decoded.
using ImmediateReader =
    std::function<plist::Value(transport::NativeBridge& native, const transport::detail::VoidCell& springboard)>;

// The Apply's replaceable parts; each left empty takes its default.
struct ApplyActionOptions {
  DeviceReadFunction read_fn;        // default: the transport module's full device read
  SessionFactory session_factory;    // default: gridscribe's guarded session on the real libraries
  IdentityVerifier verify_identity;  // default: gridscribe's native identity check
  ImmediateReader immediate_read;    // default: `immediate_home_state`
  Invocation* invocation = nullptr;  // the run's invocation record; default: a new one
  bool authored_target_apply_profile = false;
};

// Runs the Apply of `request` on the phone `udid` and returns the response dictionary:
// "schemaVersion" 1, "action" "apply", "status", "writeInvoked", "sendReturnCode" (only
// when the setter returned an integer) and "preflightFailure" (only when the status is
// "preflight-failed"), in that order.
//
// Status "setter-dispatched": every step ran to its end and the setter returned 0;
// "setter-result-uncertain": the setter was invoked and returned something else, or a
// failure followed its invocation; "preflight-failed": a failure before the setter was
// invoked, classified by `detail::safe_preflight_failure`. A phone found changed by the
// fresh reads or the immediate guards is an ApplyConsistencyError, and is classified as
// one even when it arose inside the session, whose own error replaces it on the way out.
//
// Throws (ApplyBridgeError, or the failure as it arose) only while checking the
// command-line identity and the request's baseline, before any device access.
plist::Dictionary apply_action(const plist::Value& request, const std::string& udid, const std::string& model,
                               const std::string& os_version, const common::LibraryPaths& libraries,
                               const ApplyActionOptions& options = {});

// The default immediate reader: the session's current Home state, decoded under the label
// "immediate Home state".
plist::Value immediate_home_state(transport::NativeBridge& native, const transport::detail::VoidCell& springboard);

namespace detail {

inline constexpr const char* FRESH_READ_FAILED_MESSAGE = "A complete fresh preflight read failed.";
inline constexpr const char* FRESH_READS_DIFFERED_MESSAGE = "The complete fresh preflight reads differed.";
inline constexpr const char* IMMEDIATE_GUARD_FAILED_MESSAGE = "An immediate Home Screen guard failed.";
inline constexpr const char* IMMEDIATE_GUARD_DIFFERED_MESSAGE =
    "An immediate Home Screen guard differed from baseline.";

}  // namespace detail

}  // namespace tessaloom::gridcommit
