// The ordinary folder-intake profile: one app moves between the end of a Home page and the
// end of a minimal one-page folder on that page.
#pragma once

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

// In the order the checks run.
inline constexpr const char* FOLDER_INTAKE_SCHEMA_MESSAGE =
    "The ordinary folder-intake profile has an unsupported schema.";
inline constexpr const char* FOLDER_INTAKE_TOPOLOGY_MESSAGE = "The folder intake changed Dock or page topology.";
inline constexpr const char* FOLDER_INTAKE_SOURCE_PATH_MESSAGE = "The folder-intake source path is invalid.";
inline constexpr const char* FOLDER_INTAKE_GRID_MESSAGE =
    "The folder intake requires the reported 4-by-6 grid and Dock.";
inline constexpr const char* FOLDER_INTAKE_RAW_PATH_MESSAGE =
    "The folder-intake raw path is outside the selected page.";
inline constexpr const char* FOLDER_INTAKE_SHELL_MESSAGE =
    "The bound folder is not an unchanged minimal one-page shell.";
inline constexpr const char* FOLDER_INTAKE_CHILD_PAGE_MESSAGE = "The folder child page is empty or contains a hole.";
inline constexpr const char* FOLDER_INTAKE_CHILD_RECORD_MESSAGE =
    "The folder contains an incomplete or duplicate child record.";
inline constexpr const char* FOLDER_INTAKE_TAIL_APPEND_MESSAGE =
    "The Home-to-folder move is not a terminal compact tail append.";
inline constexpr const char* FOLDER_INTAKE_TAIL_REMOVAL_MESSAGE =
    "The folder-to-Home move is not a terminal compact tail removal.";
inline constexpr const char* FOLDER_INTAKE_SHELL_CHANGED_MESSAGE =
    "The folder shell or an existing child record changed.";
inline constexpr const char* FOLDER_INTAKE_UNRELATED_ARRAY_MESSAGE = "The folder intake changed an unrelated array.";
inline constexpr const char* FOLDER_INTAKE_DISPLACED_MESSAGE = "The folder intake displaced another page record.";
inline constexpr const char* FOLDER_INTAKE_SOURCE_AMBIGUOUS_MESSAGE = "The folder-intake source record is ambiguous.";
inline constexpr const char* FOLDER_INTAKE_REQUESTED_AMBIGUOUS_MESSAGE = "The requested folder record is ambiguous.";
inline constexpr const char* FOLDER_INTAKE_NESTED_FOLDER_MESSAGE = "The folder intake found a malformed nested folder.";
inline constexpr const char* FOLDER_INTAKE_MOVED_APP_COUNT_MESSAGE = "The transferred app is missing or ambiguous.";
inline constexpr const char* FOLDER_INTAKE_CHILD_INVENTORY_MESSAGE =
    "An existing folder child differs from installed inventory.";
inline constexpr const char* FOLDER_INTAKE_MOVED_INVENTORY_MESSAGE =
    "The transferred app differs from installed inventory.";
inline constexpr const char* FOLDER_INTAKE_STATIONARY_PIN_MESSAGE = "A stationary app's normalized source pin changed.";
inline constexpr const char* FOLDER_INTAKE_INTO_MEMBERSHIP_MESSAGE =
    "The Home-to-folder move changed direct app membership.";
inline constexpr const char* FOLDER_INTAKE_OUT_MEMBERSHIP_MESSAGE =
    "The folder-to-Home move changed direct app membership.";
inline constexpr const char* FOLDER_INTAKE_MODERN_SCHEMA_MESSAGE =
    "The folder-intake modern payload has an unsupported schema.";
inline constexpr const char* FOLDER_INTAKE_LEAF_FORM_MESSAGE =
    "A folder-intake page leaf has no modern dictionary form.";
inline constexpr const char* FOLDER_INTAKE_MALFORMED_TREE_MESSAGE = "A retained folder has a malformed child tree.";
inline constexpr const char* FOLDER_INTAKE_APP_LEAF_MESSAGE = "An app leaf has an unsupported modern representation.";
inline constexpr const char* FOLDER_INTAKE_MODERN_ARRAYS_MESSAGE =
    "The folder-intake modern arrays differ from exact content projection.";
// Then MODERN_PAGE_UUIDS_CHANGED_MESSAGE (page_bindings.h).
inline constexpr const char* FOLDER_INTAKE_PAGE_UUIDS_MESSAGE = "The folder-intake modern page UUIDs are invalid.";
inline constexpr const char* FOLDER_INTAKE_APP_PINS_MESSAGE =
    "The modern app pins differ from direct Home app membership.";

// Returns when the only change from `baseline` to `expected` is one app moving into or
// out of one folder as `profile` (the request's "folderIntakeApply" value, any kind)
// describes, checked against the installed-app `inventory` (the decoded list) and the
// pins of `modern`. ApplyBridgeError with the first failing check's sentence otherwise.
// Changes no argument.
void validate_folder_intake_apply_candidate(const plist::Value& baseline, const plist::Value& expected,
                                            const plist::Value& modern, const plist::Value& profile,
                                            const plist::Dictionary& metrics, const plist::Value& inventory);

}  // namespace tessaloom::gridcommit::detail
