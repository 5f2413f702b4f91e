// The Dock-order profile: the requested state changes nothing but the order of the Dock's
// direct apps, and the modern payload pins every direct Home app where its page packs it.
#pragma once

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* DOCK_ORDER_SCHEMA_MESSAGE = "The Dock-order qualification has an unsupported schema.";
inline constexpr const char* DOCK_ORDER_TOPOLOGY_MESSAGE = "The Dock-order qualification changed Home page topology.";
inline constexpr const char* DOCK_ORDER_GRID_METRICS_MESSAGE = "The Dock-order Home grid metrics are invalid.";
inline constexpr const char* REVIEWED_DOCK_SHAPE_MESSAGE =
    "The reviewed Dock profile requires a full four-app Dock and 4x6 Home grid.";
// Then DIRECT_HOME_APPS_DIFFER_MESSAGE (page_bindings.h).
inline constexpr const char* BASELINE_DUPLICATE_DOCK_APP_MESSAGE = "The baseline has a duplicate Dock app.";
inline constexpr const char* REQUESTED_DUPLICATE_DOCK_APP_MESSAGE = "The requested state has a duplicate Dock app.";
inline constexpr const char* DOCK_ORDER_APP_ONLY_DOCK_MESSAGE = "The Dock-order trial requires a direct-app-only Dock.";
inline constexpr const char* DOCK_ORDER_CAPACITY_MESSAGE = "The Dock-order trial exceeds reported Dock capacity.";
inline constexpr const char* DOCK_ORDER_MORE_THAN_ORDER_MESSAGE =
    "The Dock-order trial changed more than direct app order.";
inline constexpr const char* REVIEWED_DOCK_APPS_MESSAGE =
    "The reviewed Dock profile requires four direct apps and no padding.";
inline constexpr const char* DOCK_ORDER_HOME_PAGE_MESSAGE = "The Dock-order trial changed a full Home page array.";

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
