/*
 * Pairs the folders of a baseline Home state with those of a requested one and refuses changes the
 * granted operations do not cover. Matching runs from the surest evidence to the weakest: explicit
 * bindings, identical records, retained membership if enabled, then equal shells. Each pass skips
 * folders already taken, so the order of the passes decides the outcome. Flags for both sides and
 * two index maps are updated together, and what remains at the end is an added folder, a removed
 * one or an error.
 */
#include "DeviceBridge/gridcommit/state/structural_folder_matching.h"

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "DeviceBridge/common/python_strip.h"
#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridcommit/state/structural_folders.h"

namespace tessaloom::gridcommit::detail {

void FolderIndexMap::insert(size_t from, size_t to) {
  // The position is taken before the pair is appended, so it is the index the pair will get. A
  // first insert(4, 7) stores position 0 for key 4, and find(4) then reads pair 0 and returns 7. A
  // repeated `from` throws before the pair list changes.
  if (!positions_.emplace(from, pairs_.size()).second) throw std::invalid_argument("folder index mapped twice");
  pairs_.emplace_back(from, to);
}

std::optional<size_t> FolderIndexMap::find(size_t from) const {
  const auto found = positions_.find(from);
  if (found == positions_.end()) return std::nullopt;
  return pairs_[found->second].second;
}

namespace {

// One message for each shape fault found here, so the caller can't tell which test failed.
[[noreturn]] void refuse() { throw ApplyBridgeError(NEW_FOLDER_SHAPE_MESSAGE); }

}  // namespace

FolderChildMap validate_new_structural_folder(const plist::Value& record, bool allow_multipage) {
  const plist::Dictionary* folder = record.asDictionary();
  if (folder == nullptr) refuse();
  // Three entries with all three names present leaves no room for another key, and makes the
  // find() results below non-null.
  if (folder->size() != 3 || !folder->contains("listType") || !folder->contains("displayName") ||
      !folder->contains("iconLists")) {
    refuse();
  }
  const std::string* listType = folder->find("listType")->asString();
  if (listType == nullptr || *listType != "folder") refuse();
  const std::string* name = folder->find("displayName")->asString();
  // A name that is empty once stripped is refused, so a folder called by spaces alone does not
  // pass.
  if (name == nullptr || common::python_strip(*name).empty()) refuse();
  const plist::Array* pages = folder->find("iconLists")->asArray();
  if (pages == nullptr || pages->empty()) refuse();
  for (const plist::Value& page : *pages) {
    if (!page.isArray()) refuse();
  }
  if (allow_multipage) {
    // The result is not used: the children returned come from the next call.
    packed_folder_children(record);
    return folder_child_apps(record, "new");
  }
  return compact_folder_child_apps(record, "new");
}

namespace {

const plist::Dictionary& folder_dictionary(const FolderEntry& entry) {
  const plist::Dictionary* dict = entry.record != nullptr ? entry.record->asDictionary() : nullptr;
  // A different exception type from the ApplyBridgeError that refused requests get, as this
  // concerns an entry passed in without a usable record.
  if (dict == nullptr) throw std::invalid_argument("a folder entry without a folder record");
  return *dict;
}

// The folders of one container that share one serialised form (a record or a shell).
struct GroupKey {
  ContainerId container;
  // Borrowed from a folder entry, which must outlive the map holding the key. Equality compares
  // the bytes and not the addresses, which is how a baseline entry finds a group made from
  // requested entries.
  const SerializedRecord* bytes = nullptr;

  bool operator==(const GroupKey& other) const { return container == other.container && *bytes == *other.bytes; }
};

struct GroupKeyHash {
  size_t operator()(const GroupKey& key) const noexcept {
    // Hashes the contents the pointer leads to, in step with operator==; hashing the address would
    // break lookups between the two lists.
    return ContainerIdHash{}(key.container) * 31 + SerializedRecordHash{}(*key.bytes);
  }
};

// The matching state of one call.
class Matcher {
 public:
  // Keeps references to its arguments and sizes one flag per folder on each side, so the lists
  // must not change while it works.
  Matcher(const FolderList& before, const FolderList& after, const NameSet& operations,
          const NameSet& oldDirectPageApps, const FolderMatchingOptions& options)
      : before_(before),
        after_(after),
        operations_(operations),
        oldDirectPageApps_(oldDirectPageApps),
        options_(options),
        beforeMatched_(before.size(), false),
        afterMatched_(after.size(), false) {}

  FolderMatching run(std::span<const FolderBinding> explicitMatches) {
    // Explicit bindings go first, so no automatic pass can take a folder that the caller has
    // bound.
    bindExplicitly(explicitMatches);
    matchIdentical();
    // Needs the option and both grants; otherwise folders with changed membership go straight to
    // the stricter shell pass.
    if (options_.allow_retained_folder_membership_during_removal && granted("folderCreationOrRemoval") &&
        granted("folderMembership")) {
      matchRetainedMembership();
    }
    matchShellGroups();
    // Moves the result out, so a Matcher serves for one run.
    return std::move(result_);
  }

 private:
  bool granted(std::string_view operation) const { return operations_.contains(operation); }

  // Callers make sure both indices are still free. Flags and both maps change together here; a
  // second use of an index would make the map insert throw.
  void match(size_t oldIndex, size_t newIndex) {
    beforeMatched_[oldIndex] = true;
    afterMatched_[newIndex] = true;
    result_.old_to_new.insert(oldIndex, newIndex);
    result_.new_to_old.insert(newIndex, oldIndex);
  }

  // Called before match() for pairs whose records may differ. It returns nothing, so a refusal can
  // reach the caller only as an exception.
  void validateRetained(size_t oldIndex, size_t newIndex) const {
    validate_structural_folder(*before_[oldIndex].record, *after_[newIndex].record, operations_,
                               StructuralFolderOptions{options_.allow_trailing_false_normalization});
  }

  void bindExplicitly(std::span<const FolderBinding> bindings) {
    for (const FolderBinding& binding : bindings) {
      // The range tests stand before the flag lookups, which would otherwise read past the
      // vectors. With 3 baseline folders, baseline index 3 is refused, and so is index 1 when an
      // earlier binding used it.
      if (binding.baseline_index >= before_.size() || beforeMatched_[binding.baseline_index] ||
          binding.requested_index >= after_.size() || afterMatched_[binding.requested_index]) {
        throw ApplyBridgeError(DUPLICATED_FOLDER_BINDING_MESSAGE);
      }
      if (binding.moved && !granted("existingFolderPlacement")) throw ApplyBridgeError(FOLDER_MOVE_GRANT_MESSAGE);
      validateRetained(binding.baseline_index, binding.requested_index);
      match(binding.baseline_index, binding.requested_index);
      if (binding.moved) {
        result_.baseline_moved.insert(binding.baseline_index);
        result_.requested_moved.insert(binding.requested_index);
      }
    }
  }

  // Each baseline folder, in order, takes the first requested folder of the same
  // container with the same serialised record.
  void matchIdentical() {
    // `next` counts the indices already handed out, so duplicates pair off in order. If baseline 0
    // and 2 equal requested 1 and 4, the pairs are 0 with 1 and 2 with 4; a third equal baseline
    // folder finds the queue used up and waits for the later passes.
    struct Queue {
      std::vector<size_t> indices;  // ascending
      size_t next = 0;
    };
    std::unordered_map<GroupKey, Queue, GroupKeyHash> identical;
    for (size_t newIndex = 0; newIndex < after_.size(); ++newIndex) {
      if (afterMatched_[newIndex]) continue;
      const FolderEntry& entry = after_[newIndex];
      identical[GroupKey{entry.container, &entry.serialized_record}].indices.push_back(newIndex);
    }
    for (size_t oldIndex = 0; oldIndex < before_.size(); ++oldIndex) {
      if (beforeMatched_[oldIndex]) continue;
      const FolderEntry& entry = before_[oldIndex];
      const auto found = identical.find(GroupKey{entry.container, &entry.serialized_record});
      if (found == identical.end() || found->second.next == found->second.indices.size()) continue;
      // No validateRetained here: container and serialised record are the same on both sides.
      match(oldIndex, found->second.indices[found->second.next++]);
    }
  }

  // A requested folder whose membership changed while other folders were removed: its
  // one retained candidate among the baseline folders. A candidate stands in the same
  // container with a typed-equal shell, so only folders of the same serialised shell in
  // that container are asked.
  void matchRetainedMembership() {
    std::unordered_map<GroupKey, std::set<size_t>, GroupKeyHash> byShell;
    for (size_t oldIndex = 0; oldIndex < before_.size(); ++oldIndex) {
      if (beforeMatched_[oldIndex]) continue;
      const FolderEntry& entry = before_[oldIndex];
      byShell[GroupKey{entry.container, &entry.serialized_shell}].insert(oldIndex);
    }
    std::vector<size_t> requested;
    for (size_t newIndex = 0; newIndex < after_.size(); ++newIndex) {
      if (!afterMatched_[newIndex]) requested.push_back(newIndex);
    }
    for (const size_t newIndex : requested) {
      const FolderEntry& entry = after_[newIndex];
      const auto group = byShell.find(GroupKey{entry.container, &entry.serialized_shell});
      if (group == byShell.end()) continue;
      std::optional<size_t> candidate;
      for (const size_t oldIndex : group->second) {
        if (!retained_folder_membership_candidate(*before_[oldIndex].record, *entry.record, true)) continue;
        // The search goes on after a first hit just to detect a second one: two possible origins
        // are an error, not a choice by position.
        if (candidate) throw ApplyBridgeError(AMBIGUOUS_RETAINED_FOLDER_MESSAGE);
        candidate = oldIndex;
      }
      // Not an error yet: the folder stays unmatched and the shell pass decides about it.
      if (!candidate) continue;
      validateRetained(*candidate, newIndex);
      match(*candidate, newIndex);
      // Removes the taken folder from the group, so a later requested folder can't be given the
      // same origin.
      group->second.erase(*candidate);
    }
  }

  // The folders left, grouped by serialised shell and visited in ascending byte order.
  void matchShellGroups() {
    struct Group {
      std::vector<size_t> before;
      std::vector<size_t> after;
    };
    // The container is left out of the key on purpose of the later test: a folder that changed
    // container meets its old self in one group and gets the move error. The ordered map also
    // fixes which error is raised first when several groups are at fault. Its keys are views into
    // the entries' bytes.
    std::map<std::string_view, Group> groups;
    const auto bytesOf = [](const SerializedRecord& bytes) {
      return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    for (size_t oldIndex = 0; oldIndex < before_.size(); ++oldIndex) {
      if (!beforeMatched_[oldIndex]) groups[bytesOf(before_[oldIndex].serialized_shell)].before.push_back(oldIndex);
    }
    for (size_t newIndex = 0; newIndex < after_.size(); ++newIndex) {
      if (!afterMatched_[newIndex]) groups[bytesOf(after_[newIndex].serialized_shell)].after.push_back(newIndex);
    }
    for (const auto& [shell, group] : groups) {
      // A group exists only once an index is pushed into it, so an empty baseline side means that
      // all its folders are new.
      if (group.before.empty()) {
        if (!granted("folderCreationOrRemoval")) throw ApplyBridgeError(FOLDER_ADDED_WITHOUT_GRANT_MESSAGE);
        for (const size_t newIndex : group.after) checkNewFolder(after_[newIndex]);
        continue;
      }
      // The opposite case: these folders were removed. With the grant they simply stay out of the
      // result's maps.
      if (group.after.empty()) {
        if (!granted("folderCreationOrRemoval")) throw ApplyBridgeError(FOLDER_REMOVED_WITHOUT_GRANT_MESSAGE);
        continue;
      }
      // Two baseline folders and one requested folder with the same shell could pair in two ways,
      // so nothing is guessed. Past this line each side has exactly one folder.
      if (group.before.size() > 1 || group.after.size() > 1) throw ApplyBridgeError(AMBIGUOUS_FOLDER_CHANGE_MESSAGE);
      const size_t oldIndex = group.before.front();
      const size_t newIndex = group.after.front();
      if (!(before_[oldIndex].container == after_[newIndex].container)) {
        throw ApplyBridgeError(FOLDER_MOVE_BINDING_MESSAGE);
      }
      // With this grant, the old folder could have been removed and another with the same shell
      // created, and a folder with just the basic keys has nothing more to tell the cases apart.
      // Changed contents are therefore refused as ambiguous; without the grant the pair goes on to
      // validation.
      if (granted("folderCreationOrRemoval") && hasOnlyFolderKeys(folder_dictionary(before_[oldIndex])) &&
          !common::typed_equal(*before_[oldIndex].record, *after_[newIndex].record)) {
        throw ApplyBridgeError(AMBIGUOUS_FOLDER_CHANGE_MESSAGE);
      }
      validateRetained(oldIndex, newIndex);
      match(oldIndex, newIndex);
    }
  }

  // True when the folder has no key besides "listType", "displayName" and "iconLists",
  // and has "listType".
  static bool hasOnlyFolderKeys(const plist::Dictionary& folder) {
    // Counts keys other than the two named below; the count must be one and that one "listType". A
    // further key makes it two and the result false. A missing "displayName" or "iconLists" does
    // not change the result.
    size_t others = 0;
    for (const auto& entry : folder) {
      if (entry.first != "displayName" && entry.first != "iconLists") ++others;
    }
    return others == 1 && folder.contains("listType");
  }

  // A folder only in the request: restored from the captured state, or a valid new folder;
  // either way its apps were direct apps of the baseline Home pages.
  void checkNewFolder(const FolderEntry& entry) const {
    // A null set means no folder counts as restored. Membership goes by the whole serialised
    // record, so a captured folder altered in any byte is checked as a new one.
    const bool restored = options_.restored_captured_folder_records != nullptr &&
                          options_.restored_captured_folder_records->contains(entry.serialized_record);
    // A restored folder skips the new-folder shape rules, but its children still go through the
    // app test below.
    const FolderChildMap children =
        restored ? folder_child_apps(*entry.record, "restored captured")
                 : validate_new_structural_folder(*entry.record, options_.allow_trailing_false_normalization);
    for (const auto& child : children) {
      // One app from outside the baseline pages refuses the whole folder, for instance an app that
      // had been inside another folder and not directly on a page.
      if (!oldDirectPageApps_.contains(child.identity)) throw ApplyBridgeError(NEW_FOLDER_FOREIGN_APP_MESSAGE);
    }
  }

  const FolderList& before_;
  const FolderList& after_;
  const NameSet& operations_;
  const NameSet& oldDirectPageApps_;
  const FolderMatchingOptions& options_;
  // Indexed like `before_` and `after_`; a set flag means the folder has its partner and later
  // passes leave it alone.
  std::vector<bool> beforeMatched_;
  std::vector<bool> afterMatched_;
  FolderMatching result_;
};

}  // namespace

FolderMatching match_structural_folders(const FolderList& before, const FolderList& after, const NameSet& operations,
                                        const NameSet& old_direct_page_apps,
                                        std::span<const FolderBinding> explicit_matches,
                                        const FolderMatchingOptions& options) {
  // The Matcher is a temporary, so no matching state carries over from one call to the next.
  return Matcher(before, after, operations, old_direct_page_apps, options).run(explicit_matches);
}

}  // namespace tessaloom::gridcommit::detail
