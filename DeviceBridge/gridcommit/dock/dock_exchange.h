// The Dock-exchange profile: one Dock app and one direct Home app trade places.
#pragma once

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* DOCK_EXCHANGE_SCHEMA_MESSAGE = "The Dock-exchange profile has an unsupported schema.";
inline constexpr const char* DOCK_EXCHANGE_TOPOLOGY_MESSAGE = "The Dock-exchange profile changed Home page topology.";
inline constexpr const char* REVIEWED_DOCK_EXCHANGE_SHAPE_MESSAGE =
    "The reviewed Dock-exchange profile requires a full four-app Dock and 4x6 Home grid.";
inline constexpr const char* BASELINE_DOCK_APPS_MESSAGE = "The baseline Dock must contain four unique direct apps.";
inline constexpr const char* REQUESTED_DOCK_APPS_MESSAGE = "The requested Dock must contain four unique direct apps.";
inline constexpr const char* DOCK_EXCHANGE_DOCK_SLOT_MESSAGE = "The Dock-exchange changed more than one Dock slot.";
inline constexpr const char* DOCK_EXCHANGE_PAGE_SHAPE_MESSAGE = "The Dock-exchange changed a Home page array shape.";
inline constexpr const char* DOCK_EXCHANGE_HOME_SLOT_MESSAGE = "The Dock-exchange changed more than one Home app slot.";
inline constexpr const char* DOCK_EXCHANGE_RECORDS_MESSAGE =
    "The Dock-exchange did not preserve both complete app records.";
inline constexpr const char* DOCK_EXCHANGE_MEMBERSHIP_MESSAGE =
    "The Dock-exchange changed additional app membership or order.";
inline constexpr const char* DOCK_EXCHANGE_SOURCE_PIN_MESSAGE = "The Dock-exchange Home source pin is ambiguous.";
inline constexpr const char* DOCK_EXCHANGE_INCOMING_PIN_MESSAGE =
    "The incoming Dock app must take the displaced Home app's normalized source pin.";

// Returns when exactly one Dock app and one direct Home app exchange places and nothing
// else changes, as `qualification` (the request's "dockExchangeApply" value, any kind)
// grants, with `modern` pinning every direct Home app where it must stand.
// ApplyBridgeError with the first failing check's sentence otherwise. Changes no argument.
void validate_dock_exchange_candidate(const plist::Value& baseline, const plist::Value& expected,
                                      const plist::Value& modern, const plist::Value& qualification,
                                      const plist::Dictionary& metrics);

}  // namespace tessaloom::gridcommit::detail
