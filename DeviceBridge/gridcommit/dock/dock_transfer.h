// The direct Dock-transfer profile: one app crosses between the Dock and an explicit cell
// of one Home page, and nothing else changes.
#pragma once

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* DOCK_TRANSFER_SCHEMA_MESSAGE =
    "The direct Dock-transfer profile has an unsupported schema.";
inline constexpr const char* DOCK_TRANSFER_TOPOLOGY_MESSAGE =
    "The direct Dock-transfer profile changed Home page topology.";
inline constexpr const char* DOCK_TRANSFER_GRID_MESSAGE = "The direct Dock transfer requires the reviewed 4-by-6 grid.";
inline constexpr const char* DOCK_TRANSFER_CAPACITY_MESSAGE =
    "The direct Dock transfer is outside the reviewed 4-to-3 capacity shape.";
inline constexpr const char* DOCK_TRANSFER_INDEX_MESSAGE = "The direct Dock-transfer index is invalid.";
inline constexpr const char* DOCK_REMOVAL_RETAINED_MESSAGE = "The Dock removal changed another Dock app or its order.";
inline constexpr const char* DOCK_INSERTION_RETAINED_MESSAGE =
    "The Dock insertion changed another Dock app or its order.";
inline constexpr const char* DOCK_TRANSFER_HOME_TARGET_MESSAGE = "The direct Dock-transfer Home target is invalid.";
inline constexpr const char* DOCK_APP_NOT_ON_HOME_MESSAGE = "The Dock app did not become one direct Home app.";
inline constexpr const char* DOCK_APP_RECORD_CHANGED_MESSAGE =
    "The Dock app's complete returned record changed on Home.";
inline constexpr const char* HOME_APP_NOT_IN_DOCK_MESSAGE = "The Home app did not leave Home for the Dock.";
inline constexpr const char* HOME_APP_RECORD_CHANGED_MESSAGE =
    "The Home app's complete returned record changed in the Dock.";
inline constexpr const char* SOURCE_MEMBERSHIP_MESSAGE =
    "The direct Home app pins differ from the captured source membership.";
inline constexpr const char* FRESH_SOURCE_PINS_MESSAGE =
    "Fresh-source Home pins differ from the acquired normalized controls.";
inline constexpr const char* ONE_WIDGET_SOURCE_PIN_MESSAGE = "Only one verified small-widget pin is supported.";
inline constexpr const char* CAPTURED_WIDGET_AMBIGUOUS_MESSAGE = "A captured stationary widget record is ambiguous.";
inline constexpr const char* WIDGET_PIN_UNMATCHED_MESSAGE =
    "A stationary-widget pin does not match a captured small widget.";
inline constexpr const char* AFFECTED_PAGE_PADDING_MESSAGE =
    "The affected Home page contains unsupported false padding.";
inline constexpr const char* AFFECTED_PAGE_TWO_WIDGETS_MESSAGE =
    "Only one stationary small widget is allowed on the affected page.";
inline constexpr const char* AFFECTED_PAGE_RECORD_TYPE_MESSAGE =
    "The affected Home page contains an unsupported record type.";
inline constexpr const char* AFFECTED_WIDGET_PIN_MESSAGE =
    "The affected page's stationary widget pin differs from the source.";
inline constexpr const char* FRESH_WIDGET_PAGE_MESSAGE =
    "Fresh stationary-widget pins are limited to the affected page.";
inline constexpr const char* AFFECTED_PAGE_GRID_MESSAGE = "The affected page's normalized controls exceed the grid.";
inline constexpr const char* FRESH_WIDGET_PINS_MESSAGE =
    "Fresh stationary-widget pins differ from the acquired normalized controls.";
inline constexpr const char* EMPTY_PAGE_LEFT_MESSAGE = "The Home return would leave an unqualified empty page.";
inline constexpr const char* PIN_FOOTPRINT_OUTSIDE_MESSAGE = "A source Home pin footprint is outside the grid.";
inline constexpr const char* WIDGET_OVERLAPS_APP_MESSAGE = "A stationary widget overlaps a captured Home app pin.";
inline constexpr const char* TARGET_NOT_EMPTY_MESSAGE = "The Dock app target is not an explicit empty Home cell.";
inline constexpr const char* TARGET_WRONG_PAGE_MESSAGE = "The Dock app was placed on the wrong Home page.";
inline constexpr const char* RETURN_PIN_MESSAGE =
    "The Home app return pin differs from its retained authored source cell.";
inline constexpr const char* UNRELATED_PAGE_CHANGED_MESSAGE =
    "The direct Dock transfer changed an unrelated Home array.";
inline constexpr const char* DOCK_REMOVAL_PAGE_MESSAGE = "The Dock removal changed more than one Home app record.";
inline constexpr const char* HOME_RETURN_PAGE_MESSAGE = "The Home return changed more than one Home app record.";
inline constexpr const char* MOVED_APP_INVENTORY_MESSAGE =
    "The moved direct app does not match installed-app inventory.";
inline constexpr const char* UNNEEDED_HOME_PIN_TARGET_MESSAGE =
    "The direct Dock transfer contains an unneeded Home pin target.";
inline constexpr const char* HOME_PIN_METADATA_MESSAGE = "The direct Dock-transfer Home pin metadata is invalid.";
inline constexpr const char* HOME_PIN_MEMBERSHIP_MESSAGE = "The direct Dock-transfer Home pin membership is invalid.";
inline constexpr const char* HOME_CELL_PIN_CHANGED_MESSAGE = "A retained or transferred Home cell pin changed.";

// Composed as "The " + side ("baseline" or "requested") + DOCK_RECORDS_SUFFIX.
inline constexpr const char* DOCK_RECORDS_SUFFIX = " Dock must contain unique direct apps only.";
// Composed as "The " + label ("baseline" or "requested") + HOME_RECORDS_SUFFIX.
inline constexpr const char* HOME_RECORDS_SUFFIX = " Home state has an ambiguous direct app.";
// Composed as "The " + label ("Home app" or "stationary widget") + each suffix.
inline constexpr const char* SOURCE_PIN_MAP_SUFFIX = " source pin map is invalid.";
inline constexpr const char* SOURCE_PINS_OVERLAP_SUFFIX = " source pins overlap or repeat.";
// Composed as "The " + label ("current" or "requested") + DIRECT_APP_ORDER_SUFFIX.
inline constexpr const char* DIRECT_APP_ORDER_SUFFIX = " direct-app order conflicts with its authored Home pins.";

// Returns when the only change from `baseline` to `expected` is one direct app moving
// between the Dock and the Home cell that `profile` (the request's "dockTransferApply"
// value, any kind) names, in its direction, checked against the source pins, the
// installed-app `inventory` (the decoded list) and the pins of `modern`.
// ApplyBridgeError with the first failing check's sentence otherwise. Changes no argument.
void validate_dock_transfer_candidate(const plist::Value& baseline, const plist::Value& expected,
                                      const plist::Value& modern, const plist::Value& profile,
                                      const plist::Dictionary& metrics, const plist::Value& inventory);

}  // namespace tessaloom::gridcommit::detail
