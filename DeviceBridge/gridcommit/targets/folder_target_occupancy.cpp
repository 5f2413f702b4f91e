/*
 * Checks that the folder bindings fit the captured folders and the target state, then that apps,
 * widgets and folders fit the target's Home pages without overlap. The anchors of the witness are
 * decoded into `source_records`, which later steps search by local identity, UUID or record hash.
 * A binding must name a folder of a Home page, and is then judged as a retained or a new folder.
 * Placement comes last, because it relies on page indexes that the binding checks have confirmed.
 * Nothing is returned: a broken rule raises ApplyBridgeError, while input of the wrong shape can
 * raise std::invalid_argument instead.
 */
#include "DeviceBridge/gridcommit/targets/folder_target_occupancy.h"

#include <cmath>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "DeviceBridge/common/plain_equal.h"
#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/common/typed_hash.h"
#include "DeviceBridge/gridcommit/state/record_fields.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridcommit/targets/app_identity_walk.h"
#include "DeviceBridge/gridcommit/targets/checked_fields.h"
#include "DeviceBridge/gridcommit/targets/folder_uuids.h"
#include "DeviceBridge/gridcommit/targets/modern_page_pins.h"
#include "DeviceBridge/gridcommit/targets/widget_records.h"

namespace tessaloom::gridcommit::detail {

namespace {

constexpr std::string_view FOLDER_CREATION_GRANT = "folderCreationOrRemoval";
constexpr std::string_view FOLDER_PLACEMENT_GRANT = "existingFolderPlacement";

// Together with std::equal_to<> this lets a set of strings be searched by string_view without
// building a string.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
};

// A captured folder: one anchor and its decoded record.
struct Captured {
  // `page_id` and `cell` point into the witness, which must outlive this value, while `record` is
  // a decoded value held here.
  std::string local_id;
  const plist::Value* page_id = nullptr;
  const plist::Value* cell = nullptr;
  plist::Value record;
};

// The occupied cells of the target's Home pages, filled as items are placed.
class TargetCells {
 public:
  // The grid must have been bounded before: its product sizes one flag vector per page, and
  // `occupy` divides by `columns`. Cells are numbered row by row from 0.
  TargetCells(size_t pages, int64_t rows, int64_t columns)
      : rows_(rows), columns_(columns), occupied_(pages, std::vector<bool>(static_cast<size_t>(rows * columns))) {}

  // Places an item of `width` x `height` cells whose top-left cell is `cell`, a number as
  // the pin map holds it. A boolean counts as 0 or 1; a real is measured against the page
  // but can never be placed.
  void occupy(size_t page, const plist::Value& cell, int64_t width, int64_t height) {
    const int64_t cell_count = rows_ * columns_;
    if (const plist::Real* real = cell.asReal()) {
      const double number = real->value;
      // Written as negations so that NaN, for which both comparisons are false, also counts as
      // outside.
      if (!(number >= 0) || !(number < static_cast<double>(cell_count))) outside();
      // In a 6 x 4 grid, 5.5 gives column 1.5 and row 1. A width of 2 ends at 3.5 and reaches the
      // std::invalid_argument below; a width of 3 ends at 4.5 and is outside. A whole real such as
      // 5.0 is refused as well.
      const double column = std::fmod(number, static_cast<double>(columns_));
      const double row = std::floor((number - column) / static_cast<double>(columns_));
      if (column + static_cast<double>(width) > static_cast<double>(columns_) ||
          row + static_cast<double>(height) > static_cast<double>(rows_)) {
        outside();
      }
      throw std::invalid_argument("a pin cell that is not a whole number");
    }
    int64_t index = 0;
    if (const plist::Integer* integer = cell.asInteger()) {
      const std::optional<int64_t> signed_index = integer->asInt64();
      if (!signed_index) outside();  // above every grid
      index = *signed_index;
    } else if (const bool* flag = cell.asBoolean()) {
      index = *flag ? 1 : 0;
    } else {
      throw std::invalid_argument("a pin cell that is not a number");
    }
    // Floor division and remainder, as the interpreter computes them before any bound.
    int64_t row = index / columns_;
    int64_t column = index % columns_;
    if (column < 0) {
      column += columns_;
      --row;
    }
    // The column test stops an item from wrapping onto the next row: in 4 columns, cell 11 is row
    // 2, column 3, and a width of 2 would need a column 4.
    if (index < 0 || index >= cell_count || column + width > columns_ || row + height > rows_) outside();
    std::vector<bool>& occupied = occupied_.at(page);
    for (int64_t r = row; r < row + height; ++r) {
      for (int64_t c = column; c < column + width; ++c) {
        if (occupied[static_cast<size_t>(r * columns_ + c)]) throw ApplyBridgeError(TARGET_FOOTPRINTS_OVERLAP_MESSAGE);
      }
    }
    // Marking waits until the whole footprint is known to be free, so a refused item leaves the
    // grid as it was.
    for (int64_t r = row; r < row + height; ++r) {
      for (int64_t c = column; c < column + width; ++c) occupied[static_cast<size_t>(r * columns_ + c)] = true;
    }
  }

 private:
  [[noreturn]] static void outside() { throw ApplyBridgeError(TARGET_FOOTPRINT_OUTSIDE_MESSAGE); }

  int64_t rows_;
  int64_t columns_;
  std::vector<std::vector<bool>> occupied_;
};

}  // namespace

void validate_structural_folder_target_occupancy(const plist::Value& native_geometry, const plist::Value& baseline,
                                                 const plist::Value& expected,
                                                 const std::vector<std::string>& draft_ids, int64_t rows,
                                                 int64_t columns, const FolderAnchorBindings& source_folder_bindings,
                                                 const plist::Array& folder_locations, const TargetPins& target_pins,
                                                 const NativeGeometryRecords& after, const NameSet& operations) {
  if (rows < 1 || columns < 1 || rows * columns > MAX_PIN_GRID_CELLS) {
    throw std::invalid_argument("a target grid outside its bounds");
  }
  const plist::Dictionary* witness = native_geometry.asDictionary();
  if (witness == nullptr) throw std::invalid_argument("the witness is not a dictionary");

  // The captured folders, one per anchor; a later anchor of the same local identity
  // replaces an earlier one in `source_by_local`.
  static const plist::Array no_anchors;
  const plist::Value* anchors_value = witness->find("folderAnchors");
  const plist::Array* anchors = anchors_value ? anchors_value->asArray() : &no_anchors;
  if (anchors == nullptr) throw std::invalid_argument("the folder anchors are not a list");
  std::vector<Captured> source_records;
  IdentityMap<size_t> source_by_local;
  for (const plist::Value& anchor : *anchors) {
    const std::string& local_id = checked_text(checked_field(anchor, "localFolderID"));
    Captured captured{local_id, &checked_field(anchor, "pageID"), &checked_field(anchor, "cellIndex"),
                      decode(checked_field(anchor, "rawRecord"), NATIVE_ANCHOR_RECORD_LABEL)};
    if (!captured.record.isDictionary()) throw std::invalid_argument("a captured folder record is not a dictionary");
    // The index is read before the push_back below, so it is the place the record is about to
    // take.
    source_by_local.set(local_id, source_records.size());
    source_records.push_back(std::move(captured));
  }
  bool same_locals = source_by_local.size() == source_folder_bindings.size();
  for (const auto& binding : source_folder_bindings)
    same_locals = same_locals && source_by_local.contains(binding.identity);
  if (!same_locals) throw ApplyBridgeError(ANCHOR_LOCAL_IDS_MESSAGE);

  // Captured UUIDs: unique, and none an app or widget could be taken for.
  NameSet identities = known_app_ids(baseline);
  for (const WidgetListing::Entry& widget : custom_widget_records(baseline).listing.entries) {
    identities.insert(widget.identity);
  }
  const FolderUuidCollisions collisions({std::cref(identities)});
  std::unordered_map<std::string, std::string> source_uuid_local_ids;
  for (const Captured& captured : source_records) {
    const plist::Value* raw = captured.record.asDictionary()->find("uniqueIdentifier");
    if (raw == nullptr) continue;
    std::string normalized = canonical_folder_uuid(*raw);
    // Two anchors with the same UUID are refused even when they share a local identity, since a
    // replaced anchor is still in `source_records`.
    if (source_uuid_local_ids.contains(normalized)) throw ApplyBridgeError(CAPTURED_UUIDS_DUPLICATED_MESSAGE);
    if (collisions.collides(*raw->asString(), normalized))
      throw ApplyBridgeError(CAPTURED_FOLDER_UUID_COLLIDES_MESSAGE);
    source_uuid_local_ids.emplace(std::move(normalized), captured.local_id);
  }

  // No local identity of a binding is a captured UUID as written, or its pin form.
  std::unordered_set<std::string, TextHash, std::equal_to<>> source_wire_ids;
  for (const auto& entry : source_by_local) {
    const plist::Value* uuid = source_records[entry.value].record.asDictionary()->find("uniqueIdentifier");
    if (uuid != nullptr && uuid->isString()) source_wire_ids.insert(*uuid->asString());
  }
  for (const plist::Value& binding : folder_locations) {
    const plist::Value& local = checked_field(binding, "localFolderID");
    require_hashable(local);
    const std::string* local_text = local.asString();
    if (local_text != nullptr && (source_wire_ids.contains(*local_text) ||
                                  source_wire_ids.contains(std::string(FOLDER_PIN_PREFIX) + *local_text))) {
      throw ApplyBridgeError(LOCAL_ID_IS_CAPTURED_UUID_MESSAGE);
    }
  }

  // Every target folder bound, and every binding a target folder.
  using RecordKey = std::pair<int64_t, int64_t>;
  std::set<RecordKey> explicit_record_keys;
  bool unmatched_key = false;
  for (const plist::Value& binding : folder_locations) {
    const std::optional<int64_t> page = whole_number(checked_field(binding, "pageIndex"));
    const std::optional<int64_t> record = whole_number(checked_field(binding, "recordIndex"));
    // A pair that is not two whole numbers cannot equal a record key; noting it in a flag lets the
    // remaining bindings be read before the stale message is raised.
    if (page && record) {
      explicit_record_keys.emplace(*page, *record);
    } else {
      unmatched_key = true;
    }
  }
  const plist::Array* containers = expected.asArray();
  if (containers == nullptr || containers->empty()) throw std::invalid_argument("the target is not a Home state");
  std::map<RecordKey, const plist::Value*> target_records_by_key;
  // Home page `page` sits in container `page + 1`, behind the Dock. Dock folders get no key here,
  // so a binding with pageIndex -1 ends as stale.
  for (size_t page = 0; page < draft_ids.size() && page + 1 < containers->size(); ++page) {
    const plist::Array* items = (*containers)[page + 1].asArray();
    if (items == nullptr) throw std::invalid_argument("a target Home page is not a list");
    for (size_t index = 0; index < items->size(); ++index) {
      if (is_folder_record((*items)[index])) {
        target_records_by_key.emplace(RecordKey{static_cast<int64_t>(page), static_cast<int64_t>(index)},
                                      &(*items)[index]);
      }
    }
  }
  bool stale = unmatched_key;
  for (const RecordKey& key : explicit_record_keys) stale = stale || !target_records_by_key.contains(key);
  if (stale) throw ApplyBridgeError(TARGET_FOLDER_BINDING_STALE_MESSAGE);
  // Past the stale check the bound keys are a subset of the target's folder keys, so equal counts
  // mean equal sets; 2 bound keys against 3 folders leave one unbound. The stale check is also
  // what lets `at` find its key in the loop below.
  if (explicit_record_keys.size() != target_records_by_key.size()) {
    throw ApplyBridgeError(FOLDER_PIN_BINDING_REQUIRED_MESSAGE);
  }

  // Retained folders keep their captured UUIDs; new ones alias nothing captured.
  std::unordered_multimap<size_t, size_t> captured_by_hash;
  for (size_t index = 0; index < source_records.size(); ++index) {
    captured_by_hash.emplace(common::typed_hash(source_records[index].record), index);
  }
  for (const plist::Value& binding : folder_locations) {
    const plist::Value& local = checked_field(binding, "localFolderID");
    // A local identity known from an anchor means a retained folder; one that is unknown, or is
    // not text, takes the new-folder path.
    const size_t* source = local.isString() ? source_by_local.find(*local.asString()) : nullptr;
    const plist::Value& target_record = *target_records_by_key.at(RecordKey{
        *whole_number(checked_field(binding, "pageIndex")), *whole_number(checked_field(binding, "recordIndex"))});
    const plist::Dictionary& target = *target_record.asDictionary();

    const plist::Value& normalized = checked_field(binding, "normalizedUUID");
    require_hashable(normalized);
    const std::string* normalized_text = normalized.asString();
    const auto owner = normalized_text ? source_uuid_local_ids.find(*normalized_text) : source_uuid_local_ids.end();
    // A captured UUID stays with its own local identity: if folder A held it at capture, a binding
    // for folder B that carries it is refused, whether B is new or retained.
    if (owner != source_uuid_local_ids.end() && !common::plain_equal(plist::Value(owner->second), local)) {
      throw ApplyBridgeError(TARGET_UUID_OF_OTHER_FOLDER_MESSAGE);
    }

    if (source == nullptr) {
      bool aliases = owner != source_uuid_local_ids.end();
      // The hash narrows the search and `typed_equal` decides, since unequal records may share a
      // hash. An equal record under a fresh local identity is refused, so a captured folder cannot
      // be passed off as new by renaming it.
      const auto [first, last] = captured_by_hash.equal_range(common::typed_hash(target_record));
      for (auto candidate = first; !aliases && candidate != last; ++candidate) {
        aliases = common::typed_equal(source_records[candidate->second].record, target_record);
      }
      if (aliases) throw ApplyBridgeError(NEW_FOLDER_ALIASES_MESSAGE);
      // A new folder needs the creation grant, and its target record must not hold a UUID yet; the
      // UUID stands in the binding.
      if (!operations.contains(FOLDER_CREATION_GRANT) || target.contains("uniqueIdentifier")) {
        throw ApplyBridgeError(NEW_FOLDER_SHAPE_MESSAGE);
      }
      continue;
    }

    const Captured& captured = source_records[*source];
    if (const plist::Value* source_uuid = captured.record.asDictionary()->find("uniqueIdentifier")) {
      const plist::Value* target_uuid = target.find("uniqueIdentifier");
      // The UUID must agree in the captured record, the binding and the target record. The written
      // forms are compared as well as the normalised ones, so a change of letter case alone is
      // refused.
      if (!common::plain_equal(plist::Value(canonical_folder_uuid(*source_uuid)), normalized) ||
          !common::plain_equal(*source_uuid, checked_field(binding, "uniqueIdentifier")) || target_uuid == nullptr ||
          !common::plain_equal(*target_uuid, *source_uuid)) {
        throw ApplyBridgeError(RETAINED_UUID_DIFFERS_MESSAGE);
      }
    } else if (target.contains("uniqueIdentifier")) {
      throw ApplyBridgeError(RETAINED_UUID_ADDED_MESSAGE);
    }
    // Pages are compared by identity, not by index, so a page that changes place does not by
    // itself move its folders. Going from cell 5 to cell 6 does count as a move and needs the
    // placement grant.
    const bool moved = !common::plain_equal(*captured.page_id, checked_field(binding, "pageID")) ||
                       !common::plain_equal(*captured.cell, checked_field(binding, "cellIndex"));
    if (moved && !operations.contains(FOLDER_PLACEMENT_GRANT)) throw ApplyBridgeError(RETAINED_MOVE_GRANT_MESSAGE);
  }

  // Apps, then widgets, page by page, then the bound folders.
  if (after.page_apps.size() < draft_ids.size()) throw std::invalid_argument("a target page has no app records");
  TargetCells cells(draft_ids.size(), rows, columns);
  // Callers dereference `cell` straight away, so an absent pin and a pin without a cell are both
  // refused here.
  const auto pin_of = [&](const std::string& identity) -> const TargetPin& {
    const TargetPin* pin = target_pins.find(identity);
    if (pin == nullptr || pin->cell == nullptr) throw std::invalid_argument("a target item has no pin");
    return *pin;
  };
  for (size_t page = 0; page < draft_ids.size(); ++page) {
    for (const auto& app : after.page_apps[page]) {
      const TargetPin& pin = pin_of(app.identity);
      if (pin.page_id != draft_ids[page]) throw ApplyBridgeError(TARGET_APP_WRONG_PAGE_MESSAGE);
      cells.occupy(page, *pin.cell, 1, 1);
    }
    for (const auto& widget : after.widgets) {
      // Widgets come as one list for the whole target, so it is scanned again for each page and
      // the widgets of other pages are passed over.
      if (widget.value.page != static_cast<int64_t>(page)) continue;
      const TargetPin& pin = pin_of(widget.identity);
      if (pin.page_id != draft_ids[page]) throw ApplyBridgeError(TARGET_WIDGET_WRONG_PAGE_MESSAGE);
      cells.occupy(page, *pin.cell, widget.value.footprint.width, widget.value.footprint.height);
    }
  }
  for (const plist::Value& binding : folder_locations) {
    const plist::Value& page_index = checked_field(binding, "pageIndex");
    if (page_index.isReal()) throw std::invalid_argument("a page index that is not a whole number");
    // The page index can be read untested and cast to size_t, because the stale check has matched
    // each binding to a folder on a page from 0 to draft_ids.size() - 1. Folders share the flags
    // set by apps and widgets, so a folder on a cell that one of them covers is refused as an
    // overlap.
    cells.occupy(static_cast<size_t>(*whole_number(page_index)), checked_field(binding, "cellIndex"), 1, 1);
  }
}

}  // namespace tessaloom::gridcommit::detail
