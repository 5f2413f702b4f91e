/*
 * Checks that an edit of the Home layout accounts for its folders: each baseline folder is bound
 * to one local ID, and each target folder location is then judged as a retained, restored or new
 * folder. The baseline and expected states are first flattened into folder lists, whose indexes
 * are the currency of the later steps and of the returned matches. Source bindings are checked
 * before target locations, because the target step relies on the local IDs, UUID owners and record
 * index they fill. Removals and folder children that turn into direct page apps come last, once it
 * is known which local IDs survive. A broken rule or an operation that was not granted ends the
 * check with an ApplyBridgeError.
 */
#include "DeviceBridge/gridcommit/authored/source_folder_bindings.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridcommit/state/app_identities.h"
#include "DeviceBridge/gridcommit/state/bounded_identity.h"
#include "DeviceBridge/gridcommit/state/folder_children.h"
#include "DeviceBridge/gridcommit/state/record_fields.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridcommit/state/structural_identities.h"
#include "DeviceBridge/gridcommit/targets/app_identity_walk.h"
#include "DeviceBridge/gridcommit/targets/folder_uuids.h"
#include "DeviceBridge/gridcommit/targets/widget_records.h"

namespace tessaloom::gridcommit::detail {

namespace {

// Dock folders are listed under this key in place of a page ID, with their index in the Dock as
// position.
constexpr std::string_view DOCK_PAGE_KEY = "dock";

// The exact key set of a binding record.
const NameSet BINDING_KEYS = {"localFolderID", "rawRecord"};

// A value of a location record, which the folder location check has built complete.
const plist::Value& location_field(const plist::Value& location, std::string_view key) {
  // A missing or mistyped field here breaks the caller's precondition, so it raises a standard
  // exception and not the ApplyBridgeError used for refused input.
  const plist::Dictionary* record = location.asDictionary();
  if (record == nullptr) throw std::invalid_argument("a folder location is not a dictionary");
  const plist::Value* value = record->find(key);
  if (value == nullptr) throw std::out_of_range("a folder location lacks " + std::string(key));
  return *value;
}

const std::string& location_string(const plist::Value& location, std::string_view key) {
  const std::string* text = location_field(location, key).asString();
  if (text == nullptr) throw std::invalid_argument("a folder location's " + std::string(key) + " is not text");
  return *text;
}

// A string value of `record` under `key`; null when absent or of another kind.
const std::string* string_field(const plist::Value& record, std::string_view key) {
  // The record must already be known to be a dictionary, since the pointer is not checked; the
  // callers pass folder records from a Home list.
  const plist::Value* value = record.asDictionary()->find(key);
  return value ? value->asString() : nullptr;
}

// Finds the records of a list that are typed-equal to a given one without comparing every
// pair: records are grouped by their serialised form and compared only within their
// group. A record with no serialised form is compared with every record, one by one, so
// the answer is always that of the plain pairwise comparison.
class TypedEqualIndex {
 public:
  // Only the address is kept, so the record must outlive the index and stay where it is. The
  // groups store indexes into records_, while `position` is the caller's own number and is what
  // find returns.
  void add(const plist::Value& record, size_t position) {
    records_.emplace_back(&record, position);
    try {
      groups_[structural_plist_bytes(record)].push_back(records_.size() - 1);
    } catch (const ApplyBridgeError&) {
      // The record is already in records_ at this point, so a failed serialisation only changes
      // how it is looked up later.
      unserialised_.push_back(records_.size() - 1);
    }
  }

  // The positions of the records typed-equal to `record`, in the order they were added.
  std::vector<size_t> find(const plist::Value& record) const {
    std::vector<size_t> candidates;
    std::optional<SerializedRecord> bytes;
    try {
      bytes = structural_plist_bytes(record);
    } catch (const ApplyBridgeError&) {
    }
    if (!bytes) {
      for (size_t at = 0; at < records_.size(); ++at) candidates.push_back(at);
    } else {
      if (const auto group = groups_.find(*bytes); group != groups_.end()) candidates = group->second;
      // Records that could not be serialised belong to no group, so leaving them out could miss an
      // equal one. Sorting restores the order of adding: group {0, 3} with unserialised {1}
      // becomes 0, 1, 3.
      candidates.insert(candidates.end(), unserialised_.begin(), unserialised_.end());
      std::sort(candidates.begin(), candidates.end());
    }
    std::vector<size_t> positions;
    for (size_t at : candidates) {
      // The serialised form only narrows the candidates; typed equality makes the decision.
      if (common::typed_equal(*records_[at].first, record)) positions.push_back(records_[at].second);
    }
    return positions;
  }

 private:
  std::vector<std::pair<const plist::Value*, size_t>> records_;
  std::unordered_map<SerializedRecord, std::vector<size_t>, SerializedRecordHash> groups_;
  std::vector<size_t> unserialised_;
};

// A bound source folder.
struct SourceEntry {
  std::string local_id;
  plist::Value record;  // decoded from the binding's raw record
  // Index into the baseline's folder list, not the place of the binding in the input.
  size_t source_index = 0;
};

// The direct app identifiers of the items of `lists` (Dock or pages).
void add_direct_ids(const plist::Array& list, NameSet& ids) {
  // Items without a direct app identity are skipped, and an app met twice leaves one entry.
  for (const plist::Value& item : list) {
    if (std::optional<std::string> identity = direct_app_identifier(item)) ids.insert(std::move(*identity));
  }
}

}  // namespace

// Lists the folders of a state with the Dock's first, then those of the pages sorted by page ID,
// which need not be page order: with page IDs "b", "a" the folders of "a" come first. The state
// must be a non-empty list of lists and the page IDs text, as neither is checked. The entries
// point into `state`, which must outlive them.
std::vector<HomeFolderEntry> ordered_home_folders(const plist::Value& state, const plist::Array& page_ids,
                                                  const plist::Array& other_page_ids) {
  const plist::Array& lists = *state.asArray();
  std::vector<HomeFolderEntry> folders;
  const plist::Array& dock = *lists.front().asArray();
  // The position counts every item of the list, so in a Dock of an app followed by a folder the
  // folder stands at 1.
  for (size_t at = 0; at < dock.size(); ++at) {
    if (is_folder_record(dock[at])) {
      folders.push_back(HomeFolderEntry{std::string(DOCK_PAGE_KEY), static_cast<int64_t>(at), &dock[at]});
    }
  }
  // Page ID -> its page list. std::string orders by bytes, which for UTF-8 is code-point order.
  std::map<std::string, const plist::Array*> pages;
  // List 0 is the Dock, so page ID 0 belongs to list 1. The loop stops at the shorter of the two
  // lists, and a repeated page ID would keep its first page only.
  for (size_t at = 0; at < page_ids.size() && at + 1 < lists.size(); ++at) {
    pages.emplace(*page_ids[at].asString(), lists[at + 1].asArray());
  }
  // IDs only the other side names contribute nothing, so the union's order is that of
  // this side's IDs.
  (void)other_page_ids;
  for (const auto& [page_id, page] : pages) {
    for (size_t at = 0; at < page->size(); ++at) {
      if (is_folder_record((*page)[at])) {
        folders.push_back(HomeFolderEntry{page_id, static_cast<int64_t>(at), &(*page)[at]});
      }
    }
  }
  return folders;
}

// Both states must already be valid lists of lists, and `folder_locations` must come complete from
// the location check, because their shapes are taken for granted here. The result pairs source and
// target folder indexes for retained folders and holds the serialised records of restored ones.
AuthoredFolderBindings validate_authored_target_source_folder_bindings(
    const plist::Value& value, const plist::Value& baseline, const plist::Value& expected,
    const plist::Value& baseline_page_ids, const plist::Value& draft_page_ids, const plist::Array& folder_locations,
    const NameSet& operations, const plist::Value& captured_source_bindings) {
  const plist::Array* bindings = value.asArray();
  // The size limit is applied before any raw record is decoded, which bounds the work that
  // follows.
  if (bindings == nullptr || bindings->size() > MAX_AUTHORED_FOLDER_BINDINGS) {
    throw ApplyBridgeError(AUTHORED_BINDINGS_MALFORMED_MESSAGE);
  }
  const plist::Array& baseline_lists = *baseline.asArray();
  const plist::Array& expected_lists = *expected.asArray();
  // The Dock is not a page, so a state of four lists is checked against a page count of three.
  const plist::Array& baseline_ids =
      *structural_page_ids(baseline_page_ids, static_cast<int64_t>(baseline_lists.size()) - 1, "baseline").asArray();
  const plist::Array& draft_ids =
      *structural_page_ids(draft_page_ids, static_cast<int64_t>(expected_lists.size()) - 1, "draft").asArray();

  const std::vector<HomeFolderEntry> source_records = ordered_home_folders(baseline, baseline_ids, draft_ids);
  const std::vector<HomeFolderEntry> target_records = ordered_home_folders(expected, draft_ids, baseline_ids);
  if (target_records.size() != folder_locations.size()) {
    throw ApplyBridgeError(AUTHORED_TARGET_FOLDER_PIN_COUNT_MESSAGE);
  }

  // App and widget identities of the baseline form one name space with the local folder IDs: a
  // local ID found among them could not be told from an app or widget.
  NameSet identity_ids = known_app_ids(baseline);
  for (const WidgetListing::Entry& widget : custom_widget_records(baseline).listing.entries) {
    identity_ids.insert(widget.identity);
  }
  std::optional<FolderUuidCollisions> uuid_collisions;  // built for the first captured UUID

  // Source bindings.
  std::optional<TypedEqualIndex> source_index_by_record;  // built on first use
  NameSet local_ids;
  std::vector<SourceEntry> source_entries;  // in binding order
  std::unordered_map<std::string, size_t> source_by_local;
  // One flag per baseline folder, so that two bindings cannot claim the same one.
  std::vector<bool> bound(source_records.size(), false);
  size_t bound_count = 0;
  // Two views of the captured UUIDs are kept: the canonical form finds owners whatever the
  // spelling, while the text as written is what local IDs are compared with.
  std::unordered_map<std::string, std::string> source_uuid_owner;
  NameSet source_uuid_values;
  for (const plist::Value& element : *bindings) {
    const plist::Dictionary* binding = element.asDictionary();
    // The exact key set is what allows both lookups below to be dereferenced without a null check.
    if (binding == nullptr || !has_exact_keys(*binding, BINDING_KEYS))
      throw ApplyBridgeError(AUTHORED_BINDING_SCHEMA_MESSAGE);
    const std::string* local_id = binding->find("localFolderID")->asString();
    if (!is_bounded_identity(local_id)) throw ApplyBridgeError(AUTHORED_SOURCE_IDENTITY_MESSAGE);
    if (local_ids.contains(*local_id) || identity_ids.contains(*local_id)) {
      throw ApplyBridgeError(AUTHORED_LOCAL_IDS_AMBIGUOUS_MESSAGE);
    }
    local_ids.insert(*local_id);

    plist::Value record = decode(*binding->find("rawRecord"), "authored source folder record");
    if (!is_folder_record(record)) throw ApplyBridgeError(AUTHORED_SOURCE_RECORD_INVALID_MESSAGE);
    if (!source_index_by_record) {
      source_index_by_record.emplace();
      for (size_t at = 0; at < source_records.size(); ++at) source_index_by_record->add(*source_records[at].record, at);
    }
    const std::vector<size_t> matches = source_index_by_record->find(record);
    // No match means the baseline no longer holds this record. Two matches mean two identical
    // folders, between which the binding cannot choose. A match already bound means a second local
    // ID for the same folder.
    if (matches.size() != 1 || bound[matches.front()]) throw ApplyBridgeError(AUTHORED_SOURCE_RECORD_STALE_MESSAGE);
    const size_t source_index = matches.front();
    bound[source_index] = true;
    ++bound_count;

    if (const plist::Value* raw_uuid = record.asDictionary()->find("uniqueIdentifier")) {
      // This has to come before the text is dereferenced below, since it is the step that
      // establishes the value as text.
      const std::string normalized_uuid = canonical_folder_uuid(*raw_uuid);
      if (source_uuid_owner.contains(normalized_uuid)) throw ApplyBridgeError(CAPTURED_SOURCE_UUIDS_DUPLICATED_MESSAGE);
      const std::string& written = *raw_uuid->asString();
      if (!uuid_collisions) uuid_collisions.emplace({std::cref(identity_ids)});
      if (uuid_collisions->collides(written, normalized_uuid)) {
        throw ApplyBridgeError(CAPTURED_SOURCE_UUID_COLLIDES_MESSAGE);
      }
      source_uuid_owner.emplace(normalized_uuid, *local_id);
      source_uuid_values.insert(written);
    }
    // This runs after the binding's own UUID was added and also for folders without one, so it
    // catches a local ID equal to its own or an earlier folder's UUID. UUIDs of later bindings are
    // caught by the loop after this one.
    if (source_uuid_values.contains(*local_id)) throw ApplyBridgeError(AUTHORED_SOURCE_ID_UUID_COLLISION_MESSAGE);
    // The size is read before the push, so it is the index the entry is about to get.
    source_by_local.emplace(*local_id, source_entries.size());
    source_entries.push_back(SourceEntry{*local_id, std::move(record), source_index});
  }

  // No folder can be bound twice, so equal counts prove that every baseline folder has a binding.
  if (bound_count != source_records.size()) throw ApplyBridgeError(SOURCE_FOLDER_BINDING_REQUIRED_MESSAGE);
  for (const std::string& uuid : source_uuid_values) {
    // A local ID may not equal a UUID, nor a UUID behind the folder pin prefix; by now all
    // bindings are known, so their order does not matter.
    if (local_ids.contains(uuid) || local_ids.contains(std::string(FOLDER_PIN_PREFIX) + uuid)) {
      throw ApplyBridgeError(AUTHORED_LOCAL_ID_UUID_COLLISION_MESSAGE);
    }
  }

  // Restoration bindings.
  const plist::Array* captured_bindings = captured_source_bindings.asArray();
  // Captured records are consulted only for target folders without a bound source, where they let
  // a folder return with its UUID.
  if (captured_bindings == nullptr || captured_bindings->size() > MAX_AUTHORED_FOLDER_BINDINGS) {
    throw ApplyBridgeError(RESTORATION_BINDINGS_MALFORMED_MESSAGE);
  }
  std::unordered_map<std::string, plist::Value> captured_by_local;
  SerializedRecordSet captured_records;
  for (const plist::Value& element : *captured_bindings) {
    const plist::Dictionary* binding = element.asDictionary();
    if (binding == nullptr || !has_exact_keys(*binding, BINDING_KEYS))
      throw ApplyBridgeError(RESTORATION_BINDING_SCHEMA_MESSAGE);
    const std::string* local_id = binding->find("localFolderID")->asString();
    if (!is_bounded_identity(local_id) || captured_by_local.contains(*local_id) || identity_ids.contains(*local_id)) {
      throw ApplyBridgeError(RESTORATION_IDENTITY_MESSAGE);
    }
    plist::Value record = decode(*binding->find("rawRecord"), "captured folder restoration record");
    if (!is_folder_record(record)) throw ApplyBridgeError(RESTORATION_RECORD_INVALID_MESSAGE);
    // Unlike in the index, a record that cannot be serialised is refused here, because the
    // exception is not caught. One record under two local IDs is refused as well.
    if (!captured_records.insert(structural_plist_bytes(record)).second) {
      throw ApplyBridgeError(RESTORATION_RECORDS_AMBIGUOUS_MESSAGE);
    }
    captured_by_local.emplace(*local_id, std::move(record));
  }

  // Target folder locations. At most one target folder stands at one place of one list;
  // only a page named "dock" can share a place with the Dock.
  std::map<std::pair<std::string_view, int64_t>, std::vector<size_t>> target_by_place;
  // The map keys view the page_key strings inside target_records, so that vector must not change
  // while the map is in use.
  for (size_t at = 0; at < target_records.size(); ++at) {
    target_by_place[{target_records[at].page_key, target_records[at].position}].push_back(at);
  }
  AuthoredFolderBindings result;
  std::unordered_map<std::string, size_t> target_index_by_local;
  for (const plist::Value& location : folder_locations) {
    const std::string& local_id = location_string(location, "localFolderID");
    if (target_index_by_local.contains(local_id)) {
      throw ApplyBridgeError(AUTHORED_TARGET_IDENTITIES_DUPLICATED_MESSAGE);
    }
    const std::string& page_id = location_string(location, "pageID");
    const std::optional<int64_t> record_index = common::exact_integer(location_field(location, "recordIndex"));
    if (!record_index) throw std::invalid_argument("a folder location's recordIndex is not an integer");
    const plist::Value& location_record = location_field(location, "record");
    std::vector<size_t> target_matches;
    if (const auto place = target_by_place.find({page_id, *record_index}); place != target_by_place.end()) {
      for (size_t at : place->second) {
        if (common::typed_equal(*target_records[at].record, location_record)) target_matches.push_back(at);
      }
    }
    // The place alone is not enough: the record there must also equal the one the location
    // carries. Identical folders at the same index of the Dock and of a page named "dock" give two
    // matches and are refused too.
    if (target_matches.size() != 1) throw ApplyBridgeError(AUTHORED_TARGET_PIN_STALE_MESSAGE);
    const size_t target_index = target_matches.front();
    const plist::Value& record = *target_records[target_index].record;

    const auto source_at = source_by_local.find(local_id);
    const SourceEntry* source = source_at == source_by_local.end() ? nullptr : &source_entries[source_at->second];
    const std::string& normalized_uuid = location_string(location, "normalizedUUID");
    // A UUID stays with its local ID. If source folder A owns U, a location for A may carry U,
    // while one for B is refused, whether B is new or retained.
    if (const auto owner = source_uuid_owner.find(normalized_uuid);
        owner != source_uuid_owner.end() && owner->second != local_id) {
      throw ApplyBridgeError(AUTHORED_TARGET_UUID_COLLIDES_MESSAGE);
    }

    if (source == nullptr) {
      // The index is still unbuilt only when there were no bindings, and then the completeness
      // check has shown that there are no source folders, so an empty index results.
      if (!source_index_by_record) {
        source_index_by_record.emplace();
        for (size_t at = 0; at < source_records.size(); ++at) {
          source_index_by_record->add(*source_records[at].record, at);
        }
      }
      // Every source folder is bound by now, so the UUID owners are exactly the source
      // folders' canonical UUIDs.
      const bool aliased = !source_index_by_record->find(record).empty() || source_uuid_owner.contains(normalized_uuid);
      const auto captured = captured_by_local.find(local_id);
      const bool restored = captured != captured_by_local.end() && common::typed_equal(captured->second, record);
      // A known local ID must come back with exactly its captured record; a changed one is refused
      // rather than treated as new.
      if (captured != captured_by_local.end() && !restored) throw ApplyBridgeError(RECREATED_FOLDER_DIFFERS_MESSAGE);
      // A folder without a source may carry a UUID only when it is restored. It also may not copy
      // a baseline folder under a new local ID, and it needs the creation grant even when
      // restored.
      if (aliased || (record.asDictionary()->contains("uniqueIdentifier") && !restored) ||
          !operations.contains("folderCreationOrRemoval")) {
        throw ApplyBridgeError(NEW_TARGET_FOLDER_MESSAGE);
      }
      if (restored) result.restored_captured_folder_records.insert(structural_plist_bytes(record));
    } else {
      const plist::Dictionary& source_record = *source->record.asDictionary();
      if (const plist::Value* source_uuid = source_record.find("uniqueIdentifier")) {
        // A bound source folder's UUID passed the canonical test: it is text.
        const std::string& captured_uuid = *source_uuid->asString();
        // The UUID is compared as written in both the record and the location, so the same UUID in
        // another letter case counts as changed.
        const std::string* record_uuid = string_field(record, "uniqueIdentifier");
        const std::string* location_uuid = location_field(location, "uniqueIdentifier").asString();
        if (record_uuid == nullptr || *record_uuid != captured_uuid || location_uuid == nullptr ||
            *location_uuid != captured_uuid) {
          throw ApplyBridgeError(RETAINED_FOLDER_UUID_CHANGED_MESSAGE);
        }
      } else if (record.asDictionary()->contains("uniqueIdentifier")) {
        throw ApplyBridgeError(UUID_OMITTING_SOURCE_FOLDER_MESSAGE);
      }
      // Needed for each retained folder, even one that stays where it was.
      if (!operations.contains("existingFolderPlacement")) {
        throw ApplyBridgeError(EXISTING_FOLDER_PLACEMENT_GRANT_MESSAGE);
      }
    }
    target_index_by_local.emplace(local_id, target_index);
  }

  // Removals and explicit matches.
  for (const SourceEntry& entry : source_entries) {
    // A bound folder that no location names has been removed, which needs its own grant and yields
    // no match. Matches follow binding order.
    const auto target = target_index_by_local.find(entry.local_id);
    if (target == target_index_by_local.end()) {
      if (!operations.contains("folderCreationOrRemoval")) throw ApplyBridgeError(SOURCE_FOLDER_REMOVAL_GRANT_MESSAGE);
      continue;
    }
    result.explicit_matches.push_back(FolderBinding{entry.source_index, target->second, true});
  }

  // Folder children that become direct apps on the pages.
  NameSet before_direct;
  NameSet after_direct;
  NameSet dock_ids;
  // Counting starts at 1 to leave out the Dock, whose baseline apps are gathered separately.
  for (size_t at = 1; at < baseline_lists.size(); ++at) add_direct_ids(*baseline_lists[at].asArray(), before_direct);
  for (size_t at = 1; at < expected_lists.size(); ++at) add_direct_ids(*expected_lists[at].asArray(), after_direct);
  add_direct_ids(*baseline_lists.front().asArray(), dock_ids);
  NameSet newly_direct;
  for (const std::string& identity : after_direct) {
    // An app moved from the Dock to a page was direct already and is not new. A folder child moved
    // into the Dock is not looked at, since only the expected pages feed after_direct.
    if (!before_direct.contains(identity) && !dock_ids.contains(identity)) newly_direct.insert(identity);
  }
  // With the App Library grant a new page app need not come from a folder, so the origin check is
  // skipped altogether.
  if (newly_direct.empty() || operations.contains("appLibraryMembership")) return result;
  if (!operations.contains("folderMembership") || !operations.contains("appPlacement")) {
    throw ApplyBridgeError(FOLDER_CHILD_DIRECT_GRANTS_MESSAGE);
  }
  // Child identity -> its child record, over the bound source folders in binding order.
  std::unordered_map<std::string, const plist::Value*> source_child_records;
  // Removed folders are included, so their children may become direct apps. An identity found
  // twice among the source folders is refused even if that app did not move, as its origin would
  // be unclear.
  for (const SourceEntry& entry : source_entries) {
    // The child records point into the entry's record, which outlives the map.
    for (const auto& child : folder_child_apps(entry.record, "baseline")) {
      if (!source_child_records.emplace(child.identity, child.value.record).second) {
        throw ApplyBridgeError(SOURCE_FOLDER_CHILD_AMBIGUOUS_MESSAGE);
      }
    }
  }
  // Identity -> the expected pages' direct items of that identity, in page order.
  std::unordered_map<std::string, std::vector<const plist::Value*>> direct_records;
  for (size_t at = 1; at < expected_lists.size(); ++at) {
    for (const plist::Value& item : *expected_lists[at].asArray()) {
      if (std::optional<std::string> identity = direct_app_identifier(item);
          identity && newly_direct.contains(*identity)) {
        // Every occurrence is kept, so that an app placed on the pages twice can be refused below.
        direct_records[*identity].push_back(&item);
      }
    }
  }
  for (const std::string& identity : newly_direct) {
    const auto child = source_child_records.find(identity);
    const auto items = direct_records.find(identity);
    // A new direct app must have been a child of a source folder, stand on the pages exactly once
    // and keep its record unchanged. If a folder held X and the pages now show X with one field
    // altered, it is refused.
    if (child == source_child_records.end() || items == direct_records.end() || items->second.size() != 1 ||
        !common::typed_equal(*items->second.front(), *child->second)) {
      throw ApplyBridgeError(NEW_DIRECT_APP_NOT_CHILD_MESSAGE);
    }
  }
  return result;
}

}  // namespace tessaloom::gridcommit::detail
