// The direct Dock-transfer profile: one app crosses between the Dock and an explicit cell
// of one Home page, and nothing else changes.
#pragma once

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* DOCK_TRANSFER_SCHEMA_MESSAGE =
    "The direct Dock-transfer profile has an unsupported schema.";

// Returns when the only change from `baseline` to `expected` is one direct app moving
// between the Dock and the Home cell that `profile` (the request's "dockTransferApply"
// value, any kind) names, in its direction, checked against the source pins, the
// installed-app `inventory` (the decoded list) and the pins of `modern`.
// ApplyBridgeError with the first failing check's sentence otherwise. Changes no argument.
void validate_dock_transfer_candidate(const plist::Value& baseline, const plist::Value& expected,
                                      const plist::Value& modern, const plist::Value& profile,
                                      const plist::Dictionary& metrics, const plist::Value& inventory);

}  // namespace tessaloom::gridcommit::detail
