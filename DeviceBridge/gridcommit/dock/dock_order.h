// The Dock-order profile: the requested state changes nothing but the order of the Dock's
// direct apps, and the modern payload pins every direct Home app where its page packs it.
#pragma once

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* DOCK_ORDER_SCHEMA_MESSAGE = "The Dock-order qualification has an unsupported schema.";

// Returns when `expected` differs from `baseline` only in the order of the Dock's direct
// apps, as `qualification` (the request's "dockOrderApply" value, any kind) grants, with
// `modern` pinning every direct Home app at its packed cell; with
// `require_full_reviewed_dock`, only for a full Dock of four direct apps on the 4 x 6 Home
// grid. ApplyBridgeError with the first failing check's sentence otherwise. Changes no
// argument.
void validate_dock_order_qualification_candidate(const plist::Value& baseline, const plist::Value& expected,
                                                 const plist::Value& modern, const plist::Value& qualification,
                                                 const plist::Dictionary& metrics,
                                                 bool require_full_reviewed_dock = false);

}  // namespace tessaloom::gridcommit::detail
