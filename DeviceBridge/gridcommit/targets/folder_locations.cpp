/*
 * Binds the authored folder locations to the folders of an accepted expected state, and refuses
 * the request at the first rule that fails. The state is walked first, Dock before Home pages, to
 * collect the folder records, a hash index over them and their UUIDs. The locations are then taken
 * in order, with sets kept across the loop to catch repeated identities, UUIDs, cells and records.
 * Checks that need the whole list run after the loop. The order of the checks matters, since it
 * decides which message a request with several faults gets.
 */
#include "DeviceBridge/gridcommit/targets/folder_locations.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/common/typed_hash.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/state/bounded_identity.h"
#include "DeviceBridge/gridcommit/state/record_fields.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridcommit/state/structural_identities.h"
#include "DeviceBridge/gridcommit/targets/app_identity_walk.h"
#include "DeviceBridge/gridcommit/targets/folder_uuids.h"
#include "DeviceBridge/gridcommit/targets/widget_records.h"

namespace tessaloom::gridcommit::detail {
namespace {

inline constexpr std::string_view DOCK_PAGE_ID = "dock";
const NameSet LOCATION_KEYS = {"localFolderID", "uniqueIdentifier", "pageID",           "row",
                               "column",        "cellIndex",        "expectedRawRecord"};

// (page index, record index): -1 is the Dock.
using RecordKey = std::pair<int64_t, int64_t>;

// `record` points into the expected state given by the caller, so a CapturedFolder is valid no
// longer than that state.
struct CapturedFolder {
  RecordKey key;
  const plist::Value* record = nullptr;
};

struct CapturedUuid {
  RecordKey key;
  std::string written;
};

// The captured UUIDs by normalised form, in the order the folders were met.
struct CapturedUuids {
  // `positions` maps a normalised UUID to its index in `entries`, so the two must grow together.
  // The pointer that `find` returns goes stale when `entries` grows, so lookups have to wait until
  // the state has been walked.
  std::vector<std::pair<std::string, CapturedUuid>> entries;
  std::unordered_map<std::string, size_t> positions;

  const CapturedUuid* find(const std::string& normalized) const {
    const auto found = positions.find(normalized);
    return found == positions.end() ? nullptr : &entries[found->second].second;
  }
};

// The captured folders of each page grouped by a hash that agrees with `typed_equal`, so
// that a location record is compared only with the folders it may equal.
class FolderIndex {
 public:
  void add(size_t position, const CapturedFolder& folder) {
    // Positions are stored instead of pointers, so `folders` may reallocate while it is filled;
    // `matches` must be given that same vector.
    groups_[group_of(folder.key.first, *folder.record)].push_back(position);
  }

  // The positions, in `folders`, of the folders of `page` typed-equal to `record`.
  std::vector<size_t> matches(const std::vector<CapturedFolder>& folders, int64_t page,
                              const plist::Value& record) const {
    std::vector<size_t> out;
    const auto group = groups_.find(group_of(page, record));
    if (group == groups_.end()) return out;
    for (const size_t position : group->second) {
      const CapturedFolder& folder = folders[position];
      if (folder.key.first == page && typed_equal(*folder.record, record)) out.push_back(position);
    }
    return out;
  }

 private:
  static size_t group_of(int64_t page, const plist::Value& record) {
    // Mixing in the page separates equal records on different pages. Adding 1 turns the Dock's -1
    // into 0, which leaves its hash unchanged, and page 0 into 1.
    return common::typed_hash(record) ^ (static_cast<size_t>(page + 1) * 0x9E3779B97F4A7C15ULL);
  }
  std::unordered_map<size_t, std::vector<size_t>> groups_;
};

const plist::Value& field(const plist::Dictionary& location, std::string_view key) {
  const plist::Value* value = location.find(key);
  if (value == nullptr) throw std::out_of_range("a folder location field is missing");
  return *value;
}

std::optional<int64_t> grid_metric(const plist::Value& value) {
  const std::optional<int64_t> metric = common::exact_integer(value);
  if (!metric || *metric < 1 || *metric > 20) return std::nullopt;
  return metric;
}

}  // namespace

plist::Array validate_structural_folder_locations(const plist::Value* value, const plist::Value& expected,
                                                  const plist::Value& draft_page_ids, const plist::Value& rows,
                                                  const plist::Value& columns) {
  // An absent value is an empty list, which gets through only if the expected state has no
  // folders, because of the count check after the loop.
  static const plist::Array no_locations;
  const plist::Array* locations = value == nullptr ? &no_locations : value->asArray();
  if (locations == nullptr || locations->size() > MAX_FOLDER_LOCATIONS) {
    throw ApplyBridgeError(FOLDER_LOCATIONS_MALFORMED_MESSAGE);
  }
  // The dereferences here and in the walk below rest on `expected` having been accepted before.
  // Container 0 is the Dock, so a state of 4 containers has 3 Home pages.
  const plist::Array& containers = *expected.asArray();
  const int64_t page_count = static_cast<int64_t>(containers.size()) - 1;
  const plist::Array& draft_pages = *structural_page_ids(draft_page_ids, page_count, "draft").asArray();
  std::unordered_map<std::string, int64_t> draft_page_index;
  for (size_t page = 0; page < draft_pages.size(); ++page) {
    draft_page_index.emplace(*draft_pages[page].asString(), static_cast<int64_t>(page));
  }

  const std::optional<int64_t> row_count = grid_metric(rows);
  const std::optional<int64_t> column_count = row_count ? grid_metric(columns) : std::nullopt;
  // Either side may go up to 20, yet the product is capped as well: 16 x 16 = 256 is accepted, 20
  // x 13 = 260 is not.
  if (!row_count || !column_count || *row_count * *column_count > 256) {
    throw ApplyBridgeError(FOLDER_GRID_METRICS_MESSAGE);
  }
  const int64_t grid_rows = *row_count;
  const int64_t grid_columns = *column_count;

  // The captured folders of the expected state, Dock first, and their UUIDs.
  std::vector<CapturedFolder> folders;
  FolderIndex folder_index;
  CapturedUuids captured_uuids;
  for (size_t container = 0; container < containers.size(); ++container) {
    const plist::Array& items = *containers[container].asArray();
    const auto page = static_cast<int64_t>(container) - 1;
    for (size_t item = 0; item < items.size(); ++item) {
      if (!is_folder_record(items[item])) continue;
      const CapturedFolder folder{{page, static_cast<int64_t>(item)}, &items[item]};
      folder_index.add(folders.size(), folder);
      folders.push_back(folder);
      const plist::Value* uuid = items[item].asDictionary()->find("uniqueIdentifier");
      // A folder without a UUID stays in `folders` and still needs a location; it just adds
      // nothing to the UUID tables.
      if (uuid == nullptr) continue;
      std::string normalized = canonical_folder_uuid(*uuid);
      // Duplicates are judged on the normalised form, so two spellings of one UUID that differ in
      // letter case clash.
      if (captured_uuids.positions.contains(normalized)) {
        throw ApplyBridgeError(CAPTURED_FOLDER_UUIDS_DUPLICATED_MESSAGE);
      }
      // `normalized` is copied here before the next line moves it away, and the size read here is
      // the index of the entry about to be added, so these two lines cannot be swapped.
      captured_uuids.positions.emplace(normalized, captured_uuids.entries.size());
      captured_uuids.entries.emplace_back(std::move(normalized), CapturedUuid{folder.key, *uuid->asString()});
    }
  }

  const NameSet app_ids = known_app_ids(expected);
  NameSet widget_ids;
  for (const WidgetListing::Entry& entry : custom_widget_records(expected).listing.entries) {
    widget_ids.insert(entry.identity);
  }
  const FolderUuidCollisions collisions({app_ids, widget_ids});
  for (const auto& [normalized, captured] : captured_uuids.entries) {
    if (collisions.collides(captured.written, normalized)) {
      throw ApplyBridgeError(CAPTURED_FOLDER_UUID_COLLIDES_MESSAGE);
    }
  }

  std::map<int64_t, std::set<int64_t>> occupied_target_cells;
  NameSet seen_local_ids;
  std::vector<std::string> local_ids;
  std::set<std::string, std::less<>> seen_uuids;
  std::set<RecordKey> seen_records;
  NameSet folder_wire_ids;
  plist::Array result;
  result.reserve(locations->size());

  for (const plist::Value& element : *locations) {
    const plist::Dictionary* location = element.asDictionary();
    // Equal size plus the presence of each listed key means exactly those seven keys: an extra key
    // fails on the size, a misspelt one on the lookup.
    if (location == nullptr || location->size() != LOCATION_KEYS.size() ||
        !std::all_of(LOCATION_KEYS.begin(), LOCATION_KEYS.end(),
                     [&](const std::string& key) { return location->contains(key); })) {
      throw ApplyBridgeError(FOLDER_LOCATION_SCHEMA_MESSAGE);
    }
    const plist::Value& local_value = field(*location, "localFolderID");
    const plist::Value& uuid_value = field(*location, "uniqueIdentifier");
    const plist::Value& page_value = field(*location, "pageID");
    const plist::Value& row_value = field(*location, "row");
    const plist::Value& column_value = field(*location, "column");
    const plist::Value& cell_value = field(*location, "cellIndex");
    const plist::Value& raw_record = field(*location, "expectedRawRecord");

    const std::string* local_id = local_value.asString();
    if (!is_bounded_identity(local_id)) throw ApplyBridgeError(FOLDER_LOCAL_ID_INVALID_MESSAGE);
    if (seen_local_ids.contains(*local_id) || app_ids.contains(*local_id) || widget_ids.contains(*local_id)) {
      throw ApplyBridgeError(FOLDER_LOCAL_ID_AMBIGUOUS_MESSAGE);
    }
    seen_local_ids.insert(*local_id);
    local_ids.push_back(*local_id);

    std::string normalized = canonical_folder_uuid(uuid_value);
    const std::string& written = *uuid_value.asString();
    if (seen_uuids.contains(normalized)) throw ApplyBridgeError(TARGET_FOLDER_UUIDS_DUPLICATED_MESSAGE);
    const std::string pin_key = std::string(FOLDER_PIN_PREFIX) + written;
    if (collisions.collides(written, normalized) || *local_id == written || *local_id == pin_key ||
        written == std::string(FOLDER_PIN_PREFIX) + *local_id) {
      throw ApplyBridgeError(FOLDER_IDENTITY_COLLIDES_MESSAGE);
    }
    seen_uuids.insert(normalized);

    const std::string* page_id = page_value.asString();
    int64_t page_index = -1;
    if (page_id == nullptr) throw ApplyBridgeError(FOLDER_UNKNOWN_PAGE_MESSAGE);
    if (*page_id != DOCK_PAGE_ID) {
      const auto found = draft_page_index.find(*page_id);
      if (found == draft_page_index.end()) throw ApplyBridgeError(FOLDER_UNKNOWN_PAGE_MESSAGE);
      page_index = found->second;
    }

    const std::optional<int64_t> row = common::exact_integer(row_value);
    const std::optional<int64_t> column = common::exact_integer(column_value);
    const std::optional<int64_t> cell = common::exact_integer(cell_value);
    // Row, column and cell index must agree, not just lie within the grid. With 4 columns, row 2
    // and column 3 need cell 2 * 4 + 3 = 11; cell 10 is refused although a 6 x 4 grid contains it.
    if (!row || !column || !cell || *row < 0 || *row >= grid_rows || *column < 0 || *column >= grid_columns ||
        *cell != *row * grid_columns + *column || *cell < 0 || *cell >= grid_rows * grid_columns) {
      throw ApplyBridgeError(FOLDER_CELL_INVALID_MESSAGE);
    }
    if (!occupied_target_cells[page_index].insert(*cell).second) {
      throw ApplyBridgeError(TARGET_FOLDERS_OVERLAP_MESSAGE);
    }

    const plist::Value decoded = decode(raw_record, FOLDER_RECORD_LABEL);
    if (!is_folder_record(decoded)) throw ApplyBridgeError(FOLDER_RECORD_INVALID_MESSAGE);
    // The lookup is limited to the named page, so equal folders on different pages stay distinct.
    // No match means that the expected state lacks the record there, and two equal folders on one
    // page cannot be told apart; both cases are refused.
    const std::vector<size_t> matches = folder_index.matches(folders, page_index, decoded);
    if (matches.size() != 1) throw ApplyBridgeError(FOLDER_RECORD_AMBIGUOUS_MESSAGE);
    const CapturedFolder& bound = folders[matches.front()];
    const int64_t record_index = bound.key.second;

    // In the Dock the cell is the folder's place in the item list: a folder at index 2 must give
    // row 0, column 2 and cell 2. A Home folder's cell is not tied to its record index.
    if (page_index == -1 && (*row != 0 || *column != *cell || *cell != record_index)) {
      throw ApplyBridgeError(DOCK_FOLDER_SLOT_MESSAGE);
    }
    // For the Dock a second binding already fails on the overlap or the slot rule, so this catches
    // a Home folder claimed from two different cells.
    if (!seen_records.insert(bound.key).second) throw ApplyBridgeError(FOLDER_RECORD_BOUND_TWICE_MESSAGE);

    // A folder that carries a UUID must keep it letter for letter; one that has none may take a
    // new UUID, but not one that another captured folder owns.
    const CapturedUuid* owner = captured_uuids.find(normalized);
    if (const plist::Value* carried = bound.record->asDictionary()->find("uniqueIdentifier")) {
      // Step 5 accepted it, so it is a string.
      if (*carried->asString() != written) throw ApplyBridgeError(TARGET_FOLDER_UUID_DIFFERS_MESSAGE);
      if (owner == nullptr || owner->key != bound.key) throw ApplyBridgeError(TARGET_FOLDER_UUID_COLLIDES_MESSAGE);
    } else if (owner != nullptr) {
      throw ApplyBridgeError(TARGET_FOLDER_UUID_COLLIDES_MESSAGE);
    }

    folder_wire_ids.insert(pin_key);
    plist::Dictionary binding;
    binding.reserve(12);
    binding.set("localFolderID", local_value);
    binding.set("uniqueIdentifier", uuid_value);
    binding.set("normalizedUUID", plist::Value(std::move(normalized)));
    binding.set("pinKey", plist::Value(pin_key));
    binding.set("pageID", page_value);
    binding.set("pageIndex", plist::Value::integer(page_index));
    binding.set("row", row_value);
    binding.set("column", column_value);
    binding.set("cellIndex", cell_value);
    binding.set("recordIndex", plist::Value::integer(record_index));
    binding.set("record", *bound.record);
    binding.set("expectedRawRecord", raw_record);
    result.emplace_back(std::move(binding));
  }

  // Every captured folder is bound once: the records bound are distinct captured folders.
  if (seen_records.size() != folders.size()) throw ApplyBridgeError(FOLDER_PIN_BINDING_REQUIRED_MESSAGE);

  NameSet captured_written;
  for (const auto& [normalized, captured] : captured_uuids.entries) {
    // The loop above compared a local identity with the UUID of its own record; here it is held
    // against the UUIDs of all captured folders, as written and in pin form.
    captured_written.insert(captured.written);
    captured_written.insert(std::string(FOLDER_PIN_PREFIX) + captured.written);
  }
  for (const std::string& local_id : local_ids) {
    if (app_ids.contains(local_id) || widget_ids.contains(local_id) || captured_written.contains(local_id)) {
      throw ApplyBridgeError(LOCAL_ID_COLLIDES_IDENTITY_MESSAGE);
    }
  }
  // The set of pin keys is complete only after the loop, so the first record's local identity is
  // also held against the pin key of the last one.
  for (const std::string& local_id : local_ids) {
    if (folder_wire_ids.contains(local_id)) throw ApplyBridgeError(LOCAL_ID_COLLIDES_PIN_MESSAGE);
  }
  return result;
}

}  // namespace tessaloom::gridcommit::detail
