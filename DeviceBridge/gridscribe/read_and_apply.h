// The two things gridscribe does once its run has loaded the pinned profile and checked
// the request: read the phone once and return what it shows, or write the profile's one
// approved proposal, exactly once, when everything still matches.
//
// The apply writes only when the request asks for exactly the approved proposal, two
// complete fresh reads each show the recorded baseline, two immediate reads inside the
// guarded SpringBoard session still show it and the connected phone is still the
// profile's. The bytes written are always the profile's own proposal, encoded afresh; the
// request's bytes are only compared with it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "DeviceBridge/common/library_paths.h"
#include "DeviceBridge/gridscribe/guarded_session.h"
#include "DeviceBridge/gridscribe/module_constants.h"
#include "DeviceBridge/gridscribe/setter_call.h"
#include "DeviceBridge/transport/native_bridge.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridscribe {

inline constexpr const char* READ_FAILED_MESSAGE = "The bounded device read failed.";
inline constexpr const char* APPLY_REQUEST_INVALID_MESSAGE = "The apply request is invalid.";
inline constexpr const char* REQUESTED_STATE_INVALID_MESSAGE =
    "The requested Home Screen state failed typed profile validation.";
inline constexpr const char* FRESH_READ_FAILED_MESSAGE = "A complete fresh preflight read failed.";
inline constexpr const char* IMMEDIATE_READS_FAILED_MESSAGE = "Repeated immediate Home Screen reads failed.";
inline constexpr const char* IMMEDIATE_STATE_CHANGED_MESSAGE =
    "The immediate Home Screen state no longer matches baseline.";
inline constexpr const char* PROPOSAL_PREPARE_FAILED_MESSAGE =
    "The pinned proposal could not be prepared for the setter.";
inline constexpr const char* PROPOSAL_NO_PLIST_MESSAGE = "The pinned proposal parser returned no plist.";
inline constexpr const char* SETTER_CLEANUP_UNCERTAIN_MESSAGE =
    "The one-shot setter completed with cleanup uncertainty.";
inline constexpr const char* PROPOSAL_CLEANUP_FAILED_MESSAGE = "The proposal plist cleanup failed.";

// The stage the proposal's parse result is checked under.
inline constexpr const char* PROPOSAL_PARSE_STAGE = "proposal plist parsing";

// One full device read: (device identifier, library paths, icon limit, whether to read
// the installed-app inventory) to whatever the read returned.
using DeviceReadFunction = std::function<plist::Value(const std::string& udid, const common::LibraryPaths& libraries,
                                                      int64_t icon_limit, bool include_installed_apps)>;

// Opens the guarded SpringBoard session for (`udid`, `libraries`, `profile`), runs
// `block` inside it with the session's four handles and closes it.
using SessionFactory = std::function<void(const std::string& udid, const common::LibraryPaths& libraries,
                                          const plist::Dictionary& profile, const SessionBlock& block)>;

// The transport module's full device read, as the default reader.
plist::Value transport_device_read(const std::string& udid, const common::LibraryPaths& libraries, int64_t icon_limit,
                                   bool include_installed_apps);

// Reads the phone `udid` once (no icons, with the inventory) through `read_fn`, the
// transport module's read when empty, checks the observation against `profile` (any of
// its three recorded states) and returns the read response: "schemaVersion" 1, "action"
// "read", "metadata" (the four identity values), the three encoded payloads as read
// ("iconState", "metrics", "installedApps") and "observedAtUTC", in that order. Opens no
// session and writes nothing. An identifier that is not the profile's is refused before
// the read; every ordinary failure of the read itself becomes BridgeError
// READ_FAILED_MESSAGE; the observation checks keep their own sentences.
plist::Dictionary read_action(const plist::Dictionary& profile, const std::string& udid,
                              const common::LibraryPaths& libraries, const DeviceReadFunction& read_fn = {});

// The apply's replaceable parts; each left empty takes its default.
struct ApplyActionOptions {
  DeviceReadFunction read_fn;      // default: the transport module's full device read
  SessionFactory session_factory;  // default: the guarded session on the real device libraries
};

// Writes the profile's proposal to the phone `udid` once, for the apply `request`
// ("action" "apply" and the encoded "iconState"), recording in `invocation` that the
// setter was called (just before the call) and the integer it returned. Returns the
// apply response: "schemaVersion" 1, "action" "apply", "writeInvoked" and, when the
// setter returned an integer, "sendReturnCode", in that order. A non-zero code is
// returned like zero; the caller judges it. Every refusal is a BridgeError with the
// sentence of the step that failed; `write_invoked` is true exactly when the setter may
// have been called.
plist::Dictionary apply_action(const plist::Dictionary& profile, const plist::Dictionary& request,
                               const std::string& udid, const common::LibraryPaths& libraries, Invocation& invocation,
                               const ApplyActionOptions& options = {});

namespace detail {

// Two complete fresh reads through `read_fn`, one after the other, each of which must
// show the profile's recorded baseline (state, metrics, inventory, identity). A read that
// fails in any ordinary way is BridgeError FRESH_READ_FAILED_MESSAGE; the first refusal
// ends everything before the second read.
void fresh_baseline(const plist::Dictionary& profile, const std::string& udid, const common::LibraryPaths& libraries,
                    const DeviceReadFunction& read_fn);

// The one write, inside the open session: binds the parser and the setter, encodes the
// profile's decoded `proposal` as a binary property list with sorted keys, parses it into a
// native plist (its result checked under PROPOSAL_PARSE_STAGE; a TransportError passes
// for the session to convert), calls the setter with `springboard` once and frees the
// native plist whenever one was made. A failure to free replaces any earlier failure.
void write_proposal_once(transport::NativeBridge& native, const transport::detail::VoidCell& springboard,
                         const plist::Value& proposal, Invocation& invocation);

}  // namespace detail

}  // namespace tessaloom::gridscribe
