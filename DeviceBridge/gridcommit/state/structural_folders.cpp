/*
 * Judges one baseline folder record against one requested record. validate_structural_folder works
 * in stages, first the keys outside name and children, then the name, then the child maps, and
 * throws ApplyBridgeError at the first difference the granted operations do not cover.
 * retained_folder_membership_candidate asks a looser question, whether the two could be one folder
 * after its members changed, and answers with a bool. Both use the same shell and name
 * comparisons, and no state is kept between calls.
 */
#include "DeviceBridge/gridcommit/state/structural_folders.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "DeviceBridge/common/python_strip.h"
#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridcommit/state/record_fields.h"

namespace tessaloom::gridcommit::detail {

namespace {

const plist::Dictionary& folderRecord(const plist::Value& folder) {
  const plist::Dictionary* record = folder.asDictionary();
  if (record == nullptr) throw std::invalid_argument("A folder record must be a dictionary.");
  return *record;
}

bool isShellKey(std::string_view key) { return key != "displayName" && key != "iconLists"; }

// The two records without their name and children are typed-equal.
bool sameShell(const plist::Dictionary& before, const plist::Dictionary& after) {
  // Looking up each baseline shell key in the requested record finds removed and altered keys but
  // not added ones; the two counts catch those. With baseline keys {listType, x} and requested
  // keys {listType, x, y}, both lookups can succeed, and 2 against 3 gives false.
  size_t beforeKeys = 0;
  for (const auto& [key, value] : before) {
    if (!isShellKey(key)) continue;
    ++beforeKeys;
    const plist::Value* other = after.find(key);
    if (other == nullptr || !common::typed_equal(value, *other)) return false;
  }
  size_t afterKeys = 0;
  for (const auto& entry : after) afterKeys += isShellKey(entry.first) ? 1 : 0;
  return beforeKeys == afterKeys;
}

// The two "displayName" entries are both absent, or both present and typed-equal.
bool sameName(const plist::Dictionary& before, const plist::Dictionary& after) {
  const plist::Value* beforeName = before.find("displayName");
  const plist::Value* afterName = after.find("displayName");
  // With at least one name absent the pointers are equal only when both are null, so adding or
  // dropping a name counts as a difference.
  if (beforeName == nullptr || afterName == nullptr) return beforeName == afterName;
  return common::typed_equal(*beforeName, *afterName);
}

// Both folders normalise to the same one page once their trailing empty positions go.
bool equalOnceNormalized(const plist::Value& beforePages, const plist::Value& afterPages) {
  // A layout that cannot be normalised counts as unequal instead of being refused here, so the
  // caller goes on to its packed check.
  try {
    const plist::Value before = compact_trailing_false_folder_pages(beforePages);
    const plist::Value after = compact_trailing_false_folder_pages(afterPages);
    return common::typed_equal(before, after);
  } catch (const ApplyBridgeError&) {
    return false;
  }
}

// Equal sizes plus every baseline identity found on the requested side means equal sets. Going
// from {a, b} to {a, c} is caught by the lookup, not by the size.
bool membershipChanged(const FolderChildMap& before, const FolderChildMap& after) {
  if (before.size() != after.size()) return true;
  for (const auto& child : before) {
    if (!after.contains(child.identity)) return true;
  }
  return false;
}

// The children present on both sides come in a different relative order.
bool orderChanged(const FolderChildMap& before, const FolderChildMap& after) {
  // Steps over children the other side lacks, so additions and removals do not count as
  // reordering. For before [a, b, c] and after [b, d, c] the walk compares b with b and c with c
  // and returns false; for after [c, b] it pairs b with c and returns true.
  auto nextShared = [](const FolderChildMap& map, const FolderChildMap& other, size_t from) {
    while (from < map.size() && !other.contains(map.entries()[from].identity)) ++from;
    return from;
  };
  size_t left = nextShared(before, after, 0);
  size_t right = nextShared(after, before, 0);
  while (left < before.size() && right < after.size()) {
    if (before.entries()[left].identity != after.entries()[right].identity) return true;
    left = nextShared(before, after, left + 1);
    right = nextShared(after, before, right + 1);
  }
  return false;
}

}  // namespace

FolderChildMaps validate_structural_folder(const plist::Value& before, const plist::Value& after,
                                           const NameSet& operations, StructuralFolderOptions options) {
  const plist::Dictionary& beforeRecord = folderRecord(before);
  const plist::Dictionary& afterRecord = folderRecord(after);
  if (!is_folder_record(beforeRecord) || !is_folder_record(afterRecord)) {
    throw ApplyBridgeError(FOLDER_CONTAINER_TYPE_CHANGED_MESSAGE);
  }
  if (!sameShell(beforeRecord, afterRecord)) throw ApplyBridgeError(RETAINED_FOLDER_SHELL_CHANGED_MESSAGE);
  if (!sameName(beforeRecord, afterRecord)) {
    const plist::Value* name = afterRecord.find("displayName");
    const std::string* text = name ? name->asString() : nullptr;
    // The grant alone is not enough: a requested name that is missing, not a string or blank after
    // stripping is refused even with "folderName" granted.
    if (!operations.contains("folderName") || text == nullptr || common::python_strip(*text).empty()) {
      throw ApplyBridgeError(FOLDER_NAME_CHANGE_MESSAGE);
    }
  }
  FolderChildMaps maps{folder_child_apps(before, "baseline"), folder_child_apps(after, "requested")};
  const plist::Value& beforePages = *beforeRecord.find("iconLists");
  const plist::Value& afterPages = *afterRecord.find("iconLists");
  // Identical pages return before the shape checks below, so a retained folder whose layout those
  // checks would refuse is accepted as long as it is unchanged.
  if (common::typed_equal(beforePages, afterPages)) return maps;
  if (options.allow_trailing_false_normalization) {
    if (equalOnceNormalized(beforePages, afterPages)) return maps;
    // Called for their refusals; the results are dropped and the maps from folder_child_apps stay
    // in use.
    packed_folder_children(before);
    packed_folder_children(after);
  } else {
    maps.before = compact_folder_child_apps(before, "baseline");
    maps.after = compact_folder_child_apps(after, "requested");
  }
  // These last two checks look at identities and order, so a changed child record passes here;
  // checkApps in the projection compares the app records of the two states.
  if (membershipChanged(maps.before, maps.after) && !operations.contains("folderMembership")) {
    throw ApplyBridgeError(FOLDER_MEMBERSHIP_CHANGE_MESSAGE);
  }
  if (orderChanged(maps.before, maps.after) && !operations.contains("folderChildOrder")) {
    throw ApplyBridgeError(FOLDER_CHILD_REORDER_MESSAGE);
  }
  return maps;
}

bool retained_folder_membership_candidate(const plist::Value& before, const plist::Value& after, bool same_container) {
  // Answered before either record is read, so folders in different containers give false whatever
  // they hold.
  if (!same_container) return false;
  const plist::Dictionary& beforeRecord = folderRecord(before);
  const plist::Dictionary& afterRecord = folderRecord(after);
  if (!sameShell(beforeRecord, afterRecord) || !sameName(beforeRecord, afterRecord)) return false;
  FolderChildMaps maps;
  try {
    maps.before = folder_child_apps(before, "baseline");
    maps.after = folder_child_apps(after, "requested");
  } catch (const ApplyBridgeError&) {
    return false;
  }
  bool shared = false;
  for (const auto& child : maps.before) {
    const FolderChild* other = maps.after.find(child.identity);
    // Added and removed children are skipped, but one shared child at another position rules the
    // pair out, and so does having no shared child. Two empty folders therefore give false.
    if (other == nullptr) continue;
    if (other->position != child.value.position) return false;
    shared = true;
  }
  return shared;
}

}  // namespace tessaloom::gridcommit::detail
