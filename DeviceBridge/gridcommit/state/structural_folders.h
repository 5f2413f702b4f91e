// One baseline folder against the requested folder it became: what may change under which
// grant, and whether a requested folder can be the retained form of a baseline folder whose
// membership changed.
#pragma once

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/state/folder_children.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* FOLDER_CONTAINER_TYPE_CHANGED_MESSAGE = "A folder changed its container type.";
inline constexpr const char* RETAINED_FOLDER_SHELL_CHANGED_MESSAGE = "A retained folder shell changed.";
inline constexpr const char* FOLDER_NAME_CHANGE_MESSAGE = "A folder name change is not authorized or valid.";
inline constexpr const char* FOLDER_MEMBERSHIP_CHANGE_MESSAGE = "A folder membership change is not authorized.";
inline constexpr const char* FOLDER_CHILD_REORDER_MESSAGE = "A folder child reorder is not authorized.";

// The child maps of a baseline folder and of its requested form.
struct FolderChildMaps {
  FolderChildMap before;
  FolderChildMap after;
};

struct StructuralFolderOptions {
  // Folders that differ only in trailing empty positions of their one page are equal, and
  // folders of several packed pages are admitted.
  bool allow_trailing_false_normalization = false;
};

// Accepts the requested folder record `after` as the retained form of the baseline folder
// record `before` under the granted `operations` ("folderName", "folderMembership",
// "folderChildOrder") and returns both child maps (pointing into the records given).
// ApplyBridgeError, first failure first: FOLDER_CONTAINER_TYPE_CHANGED_MESSAGE,
// RETAINED_FOLDER_SHELL_CHANGED_MESSAGE (any key besides "displayName" and "iconLists"),
// FOLDER_NAME_CHANGE_MESSAGE, the refusals of `folder_child_apps` ("baseline", then
// "requested"), the shape refusals (`compact_folder_child_apps`, or `packed_folder_children`
// with normalisation allowed), FOLDER_MEMBERSHIP_CHANGE_MESSAGE, FOLDER_CHILD_REORDER_MESSAGE.
// std::invalid_argument when either record is not a dictionary.
FolderChildMaps validate_structural_folder(const plist::Value& before, const plist::Value& after,
                                           const NameSet& operations, StructuralFolderOptions options = {});

// True when the requested folder record `after` could be the retained form of the baseline
// folder record `before` after a membership change: both stand in the same container
// (`same_container`, the two folder entries' container identities compared), with equal
// shells and names, both child trees readable, and at least one shared child, every shared
// child at the same position. Refuses nothing: an unreadable child tree gives false.
// std::invalid_argument when either record is not a dictionary.
bool retained_folder_membership_candidate(const plist::Value& before, const plist::Value& after, bool same_container);

}  // namespace tessaloom::gridcommit::detail
