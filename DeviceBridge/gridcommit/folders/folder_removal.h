// The ordinary folder-removal profile: one selected minimal two-app folder is removed and
// its two children stand pinned on its page.
#pragma once

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/folders/folder_removal_grid.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* FOLDER_REMOVAL_SCHEMA_MESSAGE =
    "The ordinary folder-removal profile has an unsupported schema.";
// Then FOLDER_REMOVAL_TOPOLOGY_MESSAGE (folder_removal_grid.h).
inline constexpr const char* FOLDER_REMOVAL_TARGETS_MESSAGE = "The folder-removal source or child targets are invalid.";
// Then FOLDER_REMOVAL_GRID_MESSAGE (folder_removal_grid.h).
inline constexpr const char* FOLDER_REMOVAL_SOURCE_PATH_MESSAGE =
    "The source folder path is outside its baseline page.";
inline constexpr const char* FOLDER_REMOVAL_SOURCE_FOLDER_MESSAGE =
    "The source folder is not the uniquely selected minimal two-app folder.";
inline constexpr const char* FOLDER_REMOVAL_CHILD_ORDER_MESSAGE =
    "The folder child order differs from its bound profile.";
inline constexpr const char* FOLDER_REMOVAL_CHILD_RECORD_MESSAGE =
    "A folder child is not a complete typed installed-app record.";
inline constexpr const char* FOLDER_REMOVAL_CHILD_INVENTORY_MESSAGE =
    "A folder child does not match installed-app inventory.";
inline constexpr const char* FOLDER_REMOVAL_SOURCE_AMBIGUOUS_MESSAGE =
    "The source folder record is ambiguous in the baseline.";
inline constexpr const char* FOLDER_REMOVAL_SURVIVING_FOLDER_MESSAGE =
    "A surviving folder record or raw entry index changed.";
inline constexpr const char* FOLDER_REMOVAL_UNSUPPORTED_ENTRY_MESSAGE =
    "The affected page contains a widget, changed folder, or unsupported opaque record.";
// A duplicate direct app on the affected page is refused with "The " + label + " page" +
// DUPLICATE_DIRECT_APP_SUFFIX, the label "baseline" or "expected".
inline constexpr const char* FOLDER_REMOVAL_PADDING_MESSAGE = "The affected page's false-padding count changed.";
inline constexpr const char* FOLDER_REMOVAL_MEMBERSHIP_MESSAGE =
    "The folder removal changed more than its two direct app children.";
inline constexpr const char* FOLDER_REMOVAL_ORDER_MESSAGE =
    "The folder removal reordered or moved a surviving direct app.";
inline constexpr const char* FOLDER_REMOVAL_SURVIVING_APP_MESSAGE =
    "A surviving direct app record changed during folder removal.";
inline constexpr const char* FOLDER_REMOVAL_CHILD_CHANGED_MESSAGE =
    "A folder child record changed while becoming a direct app.";
inline constexpr const char* FOLDER_REMOVAL_UNRELATED_PAGE_MESSAGE =
    "The folder removal changed an unrelated Home page array.";
inline constexpr const char* FOLDER_REMOVAL_PIN_COVERAGE_MESSAGE =
    "The Home app pin map differs from direct app membership.";
inline constexpr const char* FOLDER_REMOVAL_FIXED_LOCATIONS_MESSAGE =
    "The modern fixed locations differ from surviving and explicit child app pins.";

// Returns when the only change from `baseline` to `expected` is the removal of the folder
// that `profile` (the request's "folderRemovalApply" value, any kind) selects, its
// children placed at their pins, checked against the installed-app `inventory` (the
// decoded list) and the pins of `modern`. ApplyBridgeError with the first failing check's
// sentence otherwise. Changes no argument.
void validate_folder_removal_apply_candidate(const plist::Value& baseline, const plist::Value& expected,
                                             const plist::Value& modern, const plist::Value& profile,
                                             const plist::Dictionary& metrics, const plist::Value& inventory);

}  // namespace tessaloom::gridcommit::detail
