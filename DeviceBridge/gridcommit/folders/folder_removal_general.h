// The general folder-removal profile: several bound folders are removed, their children
// placed by explicit pins, and every other folder stays as it was.
#pragma once

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/folders/folder_removal_grid.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

// The profile, the states and the metrics.
inline constexpr const char* FOLDER_REMOVAL_GENERAL_SCHEMA_MESSAGE =
    "The general folder-removal profile has an unsupported schema.";
// Then FOLDER_REMOVAL_TOPOLOGY_MESSAGE and FOLDER_REMOVAL_GRID_MESSAGE (folder_removal_grid.h).
inline constexpr const char* GENERAL_REMOVAL_FOLDER_CAPACITY_MESSAGE = "The reported folder capacity is invalid.";

// The removed-folder bindings.
inline constexpr const char* GENERAL_REMOVAL_NO_FOLDERS_MESSAGE =
    "The general folder-removal profile names no folders.";
inline constexpr const char* GENERAL_REMOVAL_BINDING_SCHEMA_MESSAGE =
    "A removed-folder binding has an unsupported schema.";
inline constexpr const char* GENERAL_REMOVAL_BINDING_INVALID_MESSAGE = "A removed-folder binding is invalid.";
inline constexpr const char* GENERAL_REMOVAL_BINDINGS_AMBIGUOUS_MESSAGE = "Removed-folder bindings are ambiguous.";
inline constexpr const char* GENERAL_REMOVAL_FOLDER_COUNT_MESSAGE =
    "The number of removed folders does not match the profile.";
inline constexpr const char* GENERAL_REMOVAL_PATH_OUTSIDE_MESSAGE =
    "A removed-folder path is outside its baseline page.";
inline constexpr const char* GENERAL_REMOVAL_SOURCE_MISMATCH_MESSAGE =
    "A removed-folder source record does not match its binding.";
inline constexpr const char* GENERAL_REMOVAL_SOURCE_AMBIGUOUS_MESSAGE = "A removed-folder source record is ambiguous.";
inline constexpr const char* GENERAL_REMOVAL_CHILD_ORDER_MESSAGE =
    "A removed-folder child order differs from its binding.";
inline constexpr const char* GENERAL_REMOVAL_CHILD_PAGE_CAPACITY_MESSAGE =
    "A removed-folder child page exceeds reported capacity.";
inline constexpr const char* GENERAL_REMOVAL_CHILD_RECORD_MESSAGE =
    "A removed-folder child is not a complete app record.";
inline constexpr const char* GENERAL_REMOVAL_CHILD_INVENTORY_MESSAGE =
    "A removed-folder child differs from installed inventory.";

// The retained folders.
inline constexpr const char* GENERAL_REMOVAL_RETAINED_RECORD_AMBIGUOUS_MESSAGE =
    "A retained folder record is ambiguous.";
inline constexpr const char* GENERAL_REMOVAL_RETAINED_IDENTITY_AMBIGUOUS_MESSAGE =
    "A retained folder identity remains ambiguous after removal.";
inline constexpr const char* GENERAL_REMOVAL_UNBOUND_FOLDER_MESSAGE =
    "The expected state removed an unbound folder or retained a bound folder.";
inline constexpr const char* GENERAL_REMOVAL_FOLDER_INTRODUCED_MESSAGE =
    "The expected state introduced or moved a folder.";

// Where the children land.
inline constexpr const char* GENERAL_REMOVAL_DOCK_DUPLICATES_MESSAGE =
    "The folder-removal Dock has duplicate app identities.";
inline constexpr const char* GENERAL_REMOVAL_CHILD_PLACEMENT_MESSAGE =
    "A removed-folder child was lost or placed in an unsupported container.";

// The app pins.
inline constexpr const char* GENERAL_REMOVAL_PINS_INVALID_MESSAGE = "The general folder-removal app pins are invalid.";
inline constexpr const char* GENERAL_REMOVAL_PIN_SCHEMA_MESSAGE =
    "A general folder-removal app pin has an unsupported schema.";
inline constexpr const char* GENERAL_REMOVAL_PIN_INVALID_MESSAGE =
    "A general folder-removal app pin is invalid or ambiguous.";
inline constexpr const char* GENERAL_REMOVAL_PINS_OVERLAP_MESSAGE = "General folder-removal app pins overlap.";
inline constexpr const char* GENERAL_REMOVAL_PIN_SET_INCOMPLETE_MESSAGE =
    "The general folder-removal app pin set is incomplete.";

// The modern payload's pins.
inline constexpr const char* GENERAL_REMOVAL_METADATA_MALFORMED_MESSAGE =
    "The modern folder-removal metadata is malformed.";
inline constexpr const char* GENERAL_REMOVAL_METADATA_NO_FIXED_MAP_MESSAGE =
    "The modern folder-removal metadata has no fixed map.";
inline constexpr const char* GENERAL_REMOVAL_MODERN_PINS_DIFFER_MESSAGE =
    "The modern app pins differ from the general profile.";
inline constexpr const char* GENERAL_REMOVAL_METADATA_INCOMPLETE_MESSAGE =
    "The modern metadata does not pin every direct app.";

// Returns when `expected` differs from `baseline` only by removing the folders that
// `profile` (the request's "folderRemovalApplyV2" value, any kind) binds, their children
// at their fixed app locations, checked against the installed-app `inventory` (the
// decoded list) and the pins of `modern`. ApplyBridgeError with the first failing check's
// sentence otherwise, the refusals of the checks it calls passing unchanged. Changes no
// argument.
//
// The folders are matched by their serialised records (`structural_plist_bytes`), never
// pair by pair, so a folder record without a serialised form is refused with that
// function's sentence as soon as a match needs it.
void validate_folder_removal_general_apply_candidate(const plist::Value& baseline, const plist::Value& expected,
                                                     const plist::Value& modern, const plist::Value& profile,
                                                     const plist::Dictionary& metrics, const plist::Value& inventory);

}  // namespace tessaloom::gridcommit::detail
