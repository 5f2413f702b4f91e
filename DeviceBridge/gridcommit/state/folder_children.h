// The child apps of a folder record: every child with its position, the same for a folder
// of one compact page only, the packed shape of authored folders, and a folder's one page
// without its trailing empty positions.
#pragma once

#include <cstdint>
#include <string_view>

#include "DeviceBridge/gridcommit/state/identity_map.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* INVALID_CHILD_TREE_MESSAGE = "A retained folder has an invalid child tree.";
inline constexpr const char* NESTED_CONTAINER_MESSAGE = "A folder child contains a nested container.";
inline constexpr const char* UNSUPPORTED_CHILDREN_MESSAGE = "A folder tree contains unsupported children.";
// Composed as "The " + side + DUPLICATE_CHILD_APP_SUFFIX.
inline constexpr const char* DUPLICATE_CHILD_APP_SUFFIX = " folder has a duplicate child app.";
inline constexpr const char* NOT_COMPACT_FOLDER_MESSAGE = "Folder child edits require one compact page of direct apps.";
inline constexpr const char* FOLDER_NOT_NORMALIZABLE_MESSAGE = "A folder observation cannot be normalized safely.";
inline constexpr const char* AUTHORED_FOLDER_NOT_ORDINARY_MESSAGE = "An authored folder is not an ordinary folder.";
inline constexpr const char* AUTHORED_FOLDER_NO_PAGES_MESSAGE = "An authored folder has no child pages.";
inline constexpr const char* AUTHORED_FOLDER_PAGE_SIZE_MESSAGE = "An authored folder child page is empty or too large.";
inline constexpr const char* AUTHORED_FOLDER_CHILDREN_MESSAGE =
    "An authored folder contains unsupported or duplicated children.";

// Where a child stands: its folder page and its slot on that page, both from 0. Slots
// count every entry of the page, empty positions included.
struct ChildPosition {
  int64_t page = 0;
  int64_t slot = 0;
  bool operator==(const ChildPosition&) const = default;
};

struct FolderChild {
  const plist::Value* record = nullptr;  // the entry itself, inside the folder given
  ChildPosition position;
};

// A folder's child apps by identity, page by page and slot by slot. The records point into
// the folder given, which must outlive the map.
using FolderChildMap = IdentityMap<FolderChild>;

// Every child app of `folder` (a folder record); `side` names it in messages ("baseline",
// "requested", "new", "restored captured", "draft", "state"). ApplyBridgeError, first
// failure first: INVALID_CHILD_TREE_MESSAGE unless "iconLists" is an array of arrays;
// NESTED_CONTAINER_MESSAGE for a child that is an array or a dictionary with "listType";
// the refusals of `structural_app_identifier`; UNSUPPORTED_CHILDREN_MESSAGE for a child
// that is neither false nor a direct app; "The {side} folder has a duplicate child app."
// for an identity met twice. No pages, or only empty ones, give an empty map.
// std::invalid_argument when `folder` is not a dictionary.
FolderChildMap folder_child_apps(const plist::Value& folder, std::string_view side);

// The same, for a folder of exactly one non-empty page without empty positions only:
// ApplyBridgeError NOT_COMPACT_FOLDER_MESSAGE after the refusals of `folder_child_apps`.
FolderChildMap compact_folder_child_apps(const plist::Value& folder, std::string_view side);

// A new array holding a copy of the one page of `pages` (a folder's "iconLists") without
// its trailing false entries; nothing else is examined. ApplyBridgeError
// FOLDER_NOT_NORMALIZABLE_MESSAGE unless `pages` is an array of exactly one array of at
// most 9 entries. `pages` is never changed.
plist::Value compact_trailing_false_folder_pages(const plist::Value& pages);

// Accepts a folder record whose child pages are packed: "listType" "folder", a non-empty
// "iconLists" array, every page an array of 1 to 9 entries, every entry a direct app
// (`direct_app_identifier`) met once in the whole folder. ApplyBridgeError otherwise, in
// this order: AUTHORED_FOLDER_NOT_ORDINARY_MESSAGE, AUTHORED_FOLDER_NO_PAGES_MESSAGE, then
// page by page AUTHORED_FOLDER_PAGE_SIZE_MESSAGE and AUTHORED_FOLDER_CHILDREN_MESSAGE; the
// refusal of `direct_app_identifier` passes unchanged.
void packed_folder_children(const plist::Value& record);

}  // namespace tessaloom::gridcommit::detail
