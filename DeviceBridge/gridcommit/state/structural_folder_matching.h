// Which baseline folder became which requested folder, and the check of a folder that
// exists only in the request. The matching refuses every folder difference the granted
// operations do not allow, and refuses as ambiguous any folder it cannot attribute with
// certainty.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/state/folder_children.h"
#include "DeviceBridge/gridcommit/state/structural_snapshot.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* NEW_FOLDER_SHAPE_MESSAGE = "A new folder does not use the validated minimal folder shape.";
inline constexpr const char* DUPLICATED_FOLDER_BINDING_MESSAGE = "A native folder placement binding is duplicated.";
inline constexpr const char* FOLDER_MOVE_GRANT_MESSAGE =
    "A retained folder move requires its explicit placement trial grant.";
inline constexpr const char* AMBIGUOUS_RETAINED_FOLDER_MESSAGE =
    "The retained folder identity remains ambiguous after folder removal.";
inline constexpr const char* FOLDER_ADDED_WITHOUT_GRANT_MESSAGE = "A new folder was added without its trial grant.";
inline constexpr const char* NEW_FOLDER_FOREIGN_APP_MESSAGE =
    "A new folder contains an app that was not a direct Home-page app.";
inline constexpr const char* FOLDER_REMOVED_WITHOUT_GRANT_MESSAGE = "A folder was removed without its trial grant.";
inline constexpr const char* AMBIGUOUS_FOLDER_CHANGE_MESSAGE =
    "The folder change cannot be matched safely because its identity is ambiguous.";
inline constexpr const char* FOLDER_MOVE_BINDING_MESSAGE =
    "A retained folder move requires an explicit native placement binding.";

// A native folder placement binding: this baseline folder is that requested folder;
// `moved` says the binding records a placement change.
struct FolderBinding {
  size_t baseline_index = 0;
  size_t requested_index = 0;
  bool moved = false;
};

// A map between folder indices that keeps its pairs in the order they were added.
class FolderIndexMap {
 public:
  // Adds the pair; `from` must not be present yet.
  void insert(size_t from, size_t to);
  // The index `from` maps to; none when it is not a key.
  std::optional<size_t> find(size_t from) const;
  bool contains(size_t from) const { return positions_.contains(from); }
  size_t size() const { return pairs_.size(); }
  bool empty() const { return pairs_.empty(); }
  // The pairs in the order they were added.
  const std::vector<std::pair<size_t, size_t>>& pairs() const { return pairs_; }

 private:
  std::vector<std::pair<size_t, size_t>> pairs_;
  std::unordered_map<size_t, size_t> positions_;  // key -> position in pairs_
};

// The matching's answer. A baseline folder that is not a key of `old_to_new` is a granted
// removal; a requested folder that is not a key of `new_to_old` a granted, validated
// creation. The moved sets hold the folders of bindings that record a move.
struct FolderMatching {
  FolderIndexMap old_to_new;
  FolderIndexMap new_to_old;
  std::set<size_t> baseline_moved;
  std::set<size_t> requested_moved;
};

struct FolderMatchingOptions {
  // Serialised records (`structural_plist_bytes`) of captured folders the request may
  // bring back; null for none.
  const SerializedRecordSet* restored_captured_folder_records = nullptr;
  // Passed on to `validate_structural_folder`; also lets a new folder have several pages.
  bool allow_trailing_false_normalization = false;
  // Lets a requested folder whose membership changed while other folders were removed be
  // matched to the one baseline folder it can be the retained form of.
  bool allow_retained_folder_membership_during_removal = false;
};

// The child map of a folder that exists only in the request. The record must be the
// minimal new folder: a dictionary of exactly "listType" ("folder"), "displayName" (a
// string not blank once white space is stripped) and "iconLists" (a non-empty array of
// arrays), else ApplyBridgeError NEW_FOLDER_SHAPE_MESSAGE. With `allow_multipage` the
// pages must be packed (`packed_folder_children`) and the map is `folder_child_apps`;
// otherwise it is `compact_folder_child_apps`. Their refusals pass through (label "new").
FolderChildMap validate_new_structural_folder(const plist::Value& record, bool allow_multipage = false);

// Pairs the baseline folders `before` with the requested folders `after`, in four phases:
// the explicit bindings in their order; identical folders in the same container; with the
// option and both "folderCreationOrRemoval" and "folderMembership" granted, the one
// retained candidate of a requested folder whose membership changed; and last the folders
// grouped by serialised shell, visited in ascending byte order, where a group on one side
// only is a creation or removal (granted by "folderCreationOrRemoval", new folders checked
// with `validate_new_structural_folder` unless restored, their apps among
// `old_direct_page_apps`) and a group of one folder per side is one retained folder in
// one container. Every matched pair passes `validate_structural_folder` (identical ones
// excepted). ApplyBridgeError with the sentences above, and the refusals of the folder
// checks unchanged. The folder lists are only read.
FolderMatching match_structural_folders(const FolderList& before, const FolderList& after, const NameSet& operations,
                                        const NameSet& old_direct_page_apps,
                                        std::span<const FolderBinding> explicit_matches = {},
                                        const FolderMatchingOptions& options = {});

}  // namespace tessaloom::gridcommit::detail
