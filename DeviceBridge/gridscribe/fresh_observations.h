// Holding the phone's word against the pinned profile: the device identity the profile
// names, the check of a device identifier a caller passes in, and the checks of one fresh
// full-state read (its envelope, its identity metadata, and its Home state, metrics and
// installed-app inventory against the payloads the profile records).
//
// The profile is the loaded pinned profile, or any dictionary with the members these
// checks read:
// - `device`: a dictionary with `identifier`, `model`, `osVersion` and `osBuild`;
// - `_decoded` (only for `validated_observation`): a dictionary with the decoded
//   `baselineIconState`, `proposedIconState`, `hydratedIconState`, `metrics` and
//   `installedApps`.
// A profile that lacks one of these members, or holds a member of another kind where a
// dictionary is needed, is a lookup failure (std::out_of_range), never a BridgeError.
#pragma once

#include <string>
#include <string_view>

#include "DeviceBridge/gridscribe/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridscribe {

inline constexpr const char* UDID_MISMATCH_MESSAGE =
    "The explicit device identifier does not match the pinned profile.";
inline constexpr const char* IDENTITY_CHANGED_MESSAGE = "Connected device identity or metadata changed.";

// One fresh device observation after every check: the decoded Home state, metrics and
// inventory, the identity metadata, and the name of the profile payload the state equals.
struct ValidatedObservation {
  plist::Value state;
  plist::Dictionary metrics;
  plist::Array inventory;
  // `UniqueDeviceID`, `ProductType`, `ProductVersion`, `BuildVersion`, in that order.
  plist::Dictionary metadata;
  // "baselineIconState", "proposedIconState" or "hydratedIconState".
  std::string matchedState;
};

namespace detail {

// The profile's device identity as a new dictionary: `identifier`, `model`, `osVersion`,
// `osBuild`, in that order, copied as they stand.
plist::Dictionary expected_device(const plist::Dictionary& profile);

// Refuses with UDID_MISMATCH_MESSAGE an identifier that is not text, that is not a
// device identifier as a whole, or that differs (case counts) from the profile's.
void validate_udid(const plist::Value& udid, const plist::Dictionary& profile);
void validate_udid(std::string_view udid, const plist::Dictionary& profile);

// The observation's identity metadata after the envelope, identity, icon-sample and
// inventory-evidence checks, in that order.
plist::Dictionary actual_metadata(const plist::Value& result, const plist::Dictionary& profile);
plist::Dictionary actual_metadata(const plist::Dictionary& result, const plist::Dictionary& profile);

// The full check of one observation. With `baseline_only` only the recorded baseline
// state is accepted; otherwise the baseline, the proposal or the hydrated state, the
// first that equals naming the match.
ValidatedObservation validated_observation(const plist::Value& result, const plist::Dictionary& profile,
                                           bool baseline_only = false);
ValidatedObservation validated_observation(const plist::Dictionary& result, const plist::Dictionary& profile,
                                           bool baseline_only = false);

}  // namespace detail

}  // namespace tessaloom::gridscribe
