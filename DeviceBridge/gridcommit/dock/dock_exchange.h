// The Dock-exchange profile: one Dock app and one direct Home app trade places.
#pragma once

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* DOCK_EXCHANGE_SCHEMA_MESSAGE = "The Dock-exchange profile has an unsupported schema.";

// Returns when exactly one Dock app and one direct Home app exchange places and nothing
// else changes, as `qualification` (the request's "dockExchangeApply" value, any kind)
// grants, with `modern` pinning every direct Home app where it must stand.
// ApplyBridgeError with the first failing check's sentence otherwise. Changes no argument.
void validate_dock_exchange_candidate(const plist::Value& baseline, const plist::Value& expected,
                                      const plist::Value& modern, const plist::Value& qualification,
                                      const plist::Dictionary& metrics);

}  // namespace tessaloom::gridcommit::detail
