#include "DeviceBridge/gridcommit/dock/dock_transfer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/common/plain_equal.h"
#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridcommit/authored/page_bindings.h"
#include "DeviceBridge/gridcommit/authored/source_control_pins.h"
#include "DeviceBridge/gridcommit/state/identity_map.h"
#include "DeviceBridge/gridcommit/state/inventory_checks.h"
#include "DeviceBridge/gridcommit/state/record_fields.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridcommit/state/structural_identities.h"

namespace tessaloom::gridcommit::detail {

namespace {

// The Dock before and after a transfer; cell indexes of pins and of the Home target lie
// below REVIEWED_GRID_CELLS, whatever the metrics say.
constexpr size_t FULL_DOCK = REVIEWED_DOCK_APPS;
constexpr size_t SHORT_DOCK = FULL_DOCK - 1;
constexpr size_t MAX_SOURCE_PINS = 4096;

constexpr std::string_view DOCK_TO_HOME = "dockToHome";
constexpr std::string_view HOME_TO_DOCK = "homeToDock";

// The value as an exact integer within [0, bound); none otherwise.
std::optional<int64_t> index_below(const plist::Value* value, int64_t bound) {
  const std::optional<int64_t> index = value != nullptr ? common::exact_integer(*value) : std::nullopt;
  if (!index || *index < 0 || *index >= bound) return std::nullopt;
  return index;
}

// A widget record of a Home page: "iconType" "custom" and no "listType" key.
const plist::Dictionary* widget_record(const plist::Value& entry) {
  const plist::Dictionary* record = entry.asDictionary();
  if (record == nullptr || !is_text(record->find("iconType"), "custom") || record->contains("listType")) {
    return nullptr;
  }
  return record;
}

// The display identifier of a widget record when it is exactly a non-empty string.
const std::string* widget_identity(const plist::Dictionary& record) {
  const plist::Value* identity = record.find("displayIdentifier");
  const std::string* text = identity != nullptr ? identity->asString() : nullptr;
  return text != nullptr && !text->empty() ? text : nullptr;
}

const plist::Array& list_at(const plist::Value& state, size_t index) { return *(*state.asArray())[index].asArray(); }

// One Dock entry: its app identifier and record.
struct DockRecord {
  std::string id;
  const plist::Value* record = nullptr;
};
using DockRecords = std::vector<DockRecord>;

// One direct Home app: the Home page it stands on (counted from 0) and its record.
struct HomeRecord {
  size_t page = 0;
  const plist::Value* record = nullptr;
};
using HomeRecords = IdentityMap<HomeRecord>;

// Grid cells as (page ID, cell index) pairs.
using PinnedCells = std::set<std::pair<std::string, int64_t>>;

// A pin of the modern payload: the page ID of its page and its "fixedLocations" value.
struct PayloadPin {
  std::string page_id;
  const plist::Value* cell = nullptr;
};
using PayloadPins = std::map<std::string, PayloadPin, std::less<>>;

// The Dock's entries, each a direct app whose identifier does not repeat.
DockRecords dock_records(const plist::Array& values, std::string_view side) {
  DockRecords records;
  std::set<std::string, std::less<>> seen;
  for (const plist::Value& entry : values) {
    std::optional<std::string> id = structural_app_identifier(entry);
    if (!id || !seen.insert(*id).second) throw ApplyBridgeError("The " + std::string(side) + DOCK_RECORDS_SUFFIX);
    records.push_back(DockRecord{std::move(*id), &entry});
  }
  return records;
}

// Every direct app of the Home pages, by identifier; other records are passed over.
HomeRecords home_records(const plist::Value& state, std::string_view label) {
  HomeRecords found;
  const plist::Array& lists = *state.asArray();
  for (size_t index = 1; index < lists.size(); ++index) {
    for (const plist::Value& record : *lists[index].asArray()) {
      std::optional<std::string> id = structural_app_identifier(record);
      if (!id) continue;
      if (!found.add(std::move(*id), HomeRecord{index - 1, &record})) {
        throw ApplyBridgeError("The " + std::string(label) + HOME_RECORDS_SUFFIX);
      }
    }
  }
  return found;
}

// True when the retained Dock apps, paired position by position, differ in identifier or
// record.
bool retained_dock_differs(const DockRecords& old_dock, const DockRecords& new_dock) {
  for (size_t index = 0; index < old_dock.size() && index < new_dock.size(); ++index) {
    if (old_dock[index].id != new_dock[index].id ||
        !common::typed_equal(*old_dock[index].record, *new_dock[index].record)) {
      return true;
    }
  }
  return false;
}

DockRecords without(const DockRecords& records, size_t position) {
  DockRecords rest = records;
  rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(position));
  return rest;
}

// One run of the check: the arguments and the values the steps derive, each set before
// the first step that reads it.
class DockTransfer {
 public:
  DockTransfer(const plist::Value& baseline, const plist::Value& expected, const plist::Value& modern,
               const plist::Dictionary& metrics, const plist::Value& inventory)
      : baseline_(baseline), expected_(expected), modern_(modern), metrics_(metrics), inventory_(inventory) {}

  void validate(const plist::Value& profile) {
    check_schema(profile);
    if (!same_page_count(baseline_, expected_)) throw ApplyBridgeError(DOCK_TRANSFER_TOPOLOGY_MESSAGE);
    const PageBindings bound = unchanged_page_bindings(*profile_, baseline_, expected_);
    page_ids_ = bound.page_ids;
    bindings_ = bound.bindings;
    check_grid();
    check_docks();
    check_home_target();
    before_home_ = home_records(baseline_, "baseline");
    after_home_ = home_records(expected_, "requested");
    check_moved_app_on_home();
    check_source_pins();
    check_widgets();
    check_page_left_behind();
    check_targets();
    require_direct_app_order(expected_, target_home_pins_, "requested");
    compare_pages();
    check_inventory();
    check_modern_pins();
  }

 private:
  // The profile's key set, direction, verified flags and operations.
  void check_schema(const plist::Value& profile) {
    profile_ = profile.asDictionary();
    if (profile_ == nullptr || !has_exact_keys(*profile_, DOCK_TRANSFER_APPLY_KEYS)) {
      throw ApplyBridgeError(DOCK_TRANSFER_SCHEMA_MESSAGE);
    }
    const plist::Value& direction = profile_value("direction");
    if (!is_text(&direction, DOCK_TO_HOME) && !is_text(&direction, HOME_TO_DOCK)) {
      throw ApplyBridgeError(DOCK_TRANSFER_SCHEMA_MESSAGE);
    }
    to_home_ = is_text(&direction, DOCK_TO_HOME);
    const bool* source_verified = profile_value("sourceHomePinsVerified").asBoolean();
    const bool* widget_verified = profile_value("stationaryWidgetPinsVerified").asBoolean();
    if (source_verified == nullptr || widget_verified == nullptr) throw ApplyBridgeError(DOCK_TRANSFER_SCHEMA_MESSAGE);
    source_verified_ = *source_verified;
    widget_verified_ = *widget_verified;
    const std::vector<std::string_view> operations =
        to_home_ ? std::vector<std::string_view>{"appPlacement", "dockMembership"}
                 : std::vector<std::string_view>{"dockMembership"};
    if (!is_text_list(&profile_value("operations"), operations)) {
      throw ApplyBridgeError(DOCK_TRANSFER_SCHEMA_MESSAGE);
    }
  }

  void check_grid() {
    if (exact_integer_field(metrics_, "homeScreenIconRows") != REVIEWED_GRID_ROWS ||
        exact_integer_field(metrics_, "homeScreenIconColumns") != REVIEWED_GRID_COLUMNS ||
        exact_integer_field(metrics_, "homeScreenIconDockMaxCount") != REVIEWED_DOCK_CAPACITY) {
      throw ApplyBridgeError(DOCK_TRANSFER_GRID_MESSAGE);
    }
    rows_ = REVIEWED_GRID_ROWS;
    columns_ = REVIEWED_GRID_COLUMNS;
  }

  // The capacity shape, the Dock records, the moved app and the retained Dock.
  void check_docks() {
    const plist::Array& old_values = list_at(baseline_, 0);
    const plist::Array& new_values = list_at(expected_, 0);
    const bool shape = to_home_ ? old_values.size() == FULL_DOCK && new_values.size() == SHORT_DOCK
                                : old_values.size() == SHORT_DOCK && new_values.size() == FULL_DOCK;
    if (!shape) throw ApplyBridgeError(DOCK_TRANSFER_CAPACITY_MESSAGE);
    const DockRecords old_dock = dock_records(old_values, "baseline");
    const DockRecords new_dock = dock_records(new_values, "requested");

    const std::optional<int64_t> dock_index = index_below(&profile_value("dockIndex"), static_cast<int64_t>(FULL_DOCK));
    if (!dock_index) throw ApplyBridgeError(DOCK_TRANSFER_INDEX_MESSAGE);
    const size_t position = static_cast<size_t>(*dock_index);
    if (to_home_) {
      moved_id_ = old_dock[position].id;
      moved_record_ = old_dock[position].record;
      if (new_dock.size() != SHORT_DOCK || retained_dock_differs(without(old_dock, position), new_dock)) {
        throw ApplyBridgeError(DOCK_REMOVAL_RETAINED_MESSAGE);
      }
    } else {
      moved_id_ = new_dock[position].id;
      moved_record_ = new_dock[position].record;
      if (old_dock.size() != SHORT_DOCK || retained_dock_differs(old_dock, without(new_dock, position))) {
        throw ApplyBridgeError(DOCK_INSERTION_RETAINED_MESSAGE);
      }
    }
  }

  void check_home_target() {
    const std::string* page_id = profile_value("homePageID").asString();
    const std::optional<int64_t> cell = index_below(&profile_value("homeCellIndex"), REVIEWED_GRID_CELLS);
    const std::optional<size_t> page = page_id != nullptr ? page_index(*page_id) : std::nullopt;
    if (!page || !cell) throw ApplyBridgeError(DOCK_TRANSFER_HOME_TARGET_MESSAGE);
    home_page_id_ = *page_id;
    home_cell_ = *cell;
    affected_index_ = *page;
  }

  void check_moved_app_on_home() {
    if (to_home_) {
      const HomeRecord* placed = after_home_.find(moved_id_);
      if (before_home_.contains(moved_id_) || placed == nullptr) throw ApplyBridgeError(DOCK_APP_NOT_ON_HOME_MESSAGE);
      if (!common::typed_equal(*moved_record_, *placed->record)) {
        throw ApplyBridgeError(DOCK_APP_RECORD_CHANGED_MESSAGE);
      }
    } else {
      const HomeRecord* left = before_home_.find(moved_id_);
      if (left == nullptr || after_home_.contains(moved_id_)) throw ApplyBridgeError(HOME_APP_NOT_IN_DOCK_MESSAGE);
      if (!common::typed_equal(*moved_record_, *left->record)) throw ApplyBridgeError(HOME_APP_RECORD_CHANGED_MESSAGE);
    }
  }

  // The authored Home app pins: every baseline direct Home app on its own page, at its
  // packed cell unless the profile marks them verified, in rising order on each page.
  void check_source_pins() {
    source_pins_ = source_pin_map(profile_value("sourceHomePins"), "Home app");
    bool same_apps = source_pins_.size() == before_home_.size();
    for (const auto& [id, pin] : source_pins_) same_apps = same_apps && before_home_.contains(id);
    if (!same_apps || source_page_membership_differs()) throw ApplyBridgeError(SOURCE_MEMBERSHIP_MESSAGE);
    if (!source_verified_ && normalized_source_control_pins(baseline_, *page_ids_, rows_, columns_) != source_pins_) {
      throw ApplyBridgeError(FRESH_SOURCE_PINS_MESSAGE);
    }
    require_direct_app_order(baseline_, source_pins_, "current");
  }

  // The stationary widget pin, the captured widgets and the affected page's contents.
  void check_widgets() {
    widget_source_pins_ = source_pin_map(profile_value("stationaryWidgetPins"), "stationary widget");
    if (widget_source_pins_.size() > 1) throw ApplyBridgeError(ONE_WIDGET_SOURCE_PIN_MESSAGE);

    // Every widget of the baseline Home pages, by display identifier: its page ID and record.
    std::map<std::string, std::pair<std::string, const plist::Dictionary*>, std::less<>> raw_widget_records;
    const plist::Array& lists = *baseline_.asArray();
    for (size_t index = 1; index < lists.size(); ++index) {
      for (const plist::Value& entry : *lists[index].asArray()) {
        const plist::Dictionary* record = widget_record(entry);
        if (record == nullptr) continue;
        const std::string* identity = widget_identity(*record);
        if (identity == nullptr || raw_widget_records.contains(*identity)) {
          throw ApplyBridgeError(CAPTURED_WIDGET_AMBIGUOUS_MESSAGE);
        }
        raw_widget_records.emplace(*identity, std::make_pair(page_id_at(index - 1), record));
      }
    }
    for (const auto& [id, pin] : widget_source_pins_) {
      const auto captured = raw_widget_records.find(id);
      if (captured == raw_widget_records.end() || captured->second.first != pin.page_id ||
          !is_text(captured->second.second->find("gridSize"), "small")) {
        throw ApplyBridgeError(WIDGET_PIN_UNMATCHED_MESSAGE);
      }
    }

    for (const plist::Value& entry : affected_page()) {
      if (common::is_false_itself(entry)) throw ApplyBridgeError(AFFECTED_PAGE_PADDING_MESSAGE);
      if (structural_app_identifier(entry)) continue;
      const plist::Dictionary* widget = widget_record(entry);
      const std::string* identity = widget != nullptr ? widget_identity(*widget) : nullptr;
      if (identity == nullptr || !is_text(widget->find("gridSize"), "small")) {
        throw ApplyBridgeError(AFFECTED_PAGE_RECORD_TYPE_MESSAGE);
      }
      if (!widget_records_.empty()) throw ApplyBridgeError(AFFECTED_PAGE_TWO_WIDGETS_MESSAGE);
      widget_records_.insert(*identity);
    }
    std::set<std::string, std::less<>> affected_widget_ids;
    for (const auto& [id, pin] : widget_source_pins_) {
      if (pin.page_id == home_page_id_) {
        affected_widget_pins_.emplace(id, pin);
        affected_widget_ids.insert(id);
      }
    }
    if (affected_widget_ids != widget_records_) throw ApplyBridgeError(AFFECTED_WIDGET_PIN_MESSAGE);

    if (!widget_verified_) check_fresh_widget_pins();
  }

  // Unverified widget pins lie on the affected page, where its packing puts the widget.
  void check_fresh_widget_pins() {
    if (widget_pin_page_differs()) throw ApplyBridgeError(FRESH_WIDGET_PAGE_MESSAGE);
    int64_t cursor = 0;
    std::set<int64_t> occupied_cells;
    SourcePins normalized_widget_pins;
    for (const plist::Value& entry : affected_page()) {
      const bool app = structural_app_identifier(entry).has_value();
      const int64_t side = app ? 1 : 2;
      const PackedCell placed = first_free_packed_cell(cursor, occupied_cells, side, side, rows_, columns_);
      cursor = placed.cursor;
      if (!placed.cell) throw ApplyBridgeError(AFFECTED_PAGE_GRID_MESSAGE);
      if (!app) {
        normalized_widget_pins[*widget_identity(*entry.asDictionary())] = SourcePin{home_page_id_, *placed.cell};
      }
    }
    if (normalized_widget_pins != affected_widget_pins_) throw ApplyBridgeError(FRESH_WIDGET_PINS_MESSAGE);
  }

  void check_page_left_behind() {
    if (to_home_) return;
    bool retained_apps = false;
    for (const auto& [id, record] : before_home_) {
      retained_apps = retained_apps || (record.page == affected_index_ && id != moved_id_);
    }
    if (!retained_apps && widget_records_.empty()) throw ApplyBridgeError(EMPTY_PAGE_LEFT_MESSAGE);
  }

  // The cells held by retained apps and stationary widgets, the moved app's target and the
  // Home pins after the move.
  void check_targets() {
    PinnedCells occupied;
    for (const auto& [id, pin] : source_pins_) {
      if (!to_home_ && id == moved_id_) continue;
      const PinnedCells cells = footprint_cells(pin.page_id, pin.cell, 1, 1);
      occupied.insert(cells.begin(), cells.end());
    }
    for (const auto& [id, pin] : widget_source_pins_) {
      const PinnedCells cells = footprint_cells(pin.page_id, pin.cell, 2, 2);
      for (const auto& cell : cells) {
        if (occupied.contains(cell)) throw ApplyBridgeError(WIDGET_OVERLAPS_APP_MESSAGE);
      }
      occupied.insert(cells.begin(), cells.end());
    }

    target_home_pins_ = source_pins_;
    if (to_home_) {
      if (occupied.contains(std::make_pair(home_page_id_, home_cell_))) {
        throw ApplyBridgeError(TARGET_NOT_EMPTY_MESSAGE);
      }
      if (after_home_.find(moved_id_)->page != affected_index_) throw ApplyBridgeError(TARGET_WRONG_PAGE_MESSAGE);
      target_home_pins_[moved_id_] = SourcePin{home_page_id_, home_cell_};
    } else {
      const auto source = source_pins_.find(moved_id_);
      if (source == source_pins_.end() || source->second != SourcePin{home_page_id_, home_cell_}) {
        throw ApplyBridgeError(RETURN_PIN_MESSAGE);
      }
      target_home_pins_.erase(moved_id_);
    }
  }

  // Every page but the affected one unchanged; the affected one changed by the moved app
  // alone.
  void compare_pages() {
    const plist::Array& before = *baseline_.asArray();
    const plist::Array& after = *expected_.asArray();
    for (size_t index = 1; index < before.size(); ++index) {
      if (index - 1 != affected_index_) {
        if (!common::typed_equal(before[index], after[index])) throw ApplyBridgeError(UNRELATED_PAGE_CHANGED_MESSAGE);
      } else if (to_home_) {
        if (!compare_page_without_moved(*before[index].asArray(), *after[index].asArray(), "second")) {
          throw ApplyBridgeError(DOCK_REMOVAL_PAGE_MESSAGE);
        }
      } else if (!compare_page_without_moved(*before[index].asArray(), *after[index].asArray(), "first")) {
        throw ApplyBridgeError(HOME_RETURN_PAGE_MESSAGE);
      }
    }
  }

  // The moved app is installed, at the version its record names.
  void check_inventory() {
    const InventoryMap installed = inventory_by_identifier(inventory_);
    const plist::Dictionary* record = moved_record_->asDictionary();
    const plist::Value* bundle_value = record != nullptr ? record->find("bundleIdentifier") : nullptr;
    const plist::Value bundle = bundle_value != nullptr ? *bundle_value : plist::Value(moved_id_);
    const std::string* bundle_id = bundle.asString();
    const plist::Value* match = nullptr;
    if (bundle_id != nullptr && !bundle_id->empty()) match = installed.find(*bundle_id);
    if (match == nullptr) throw ApplyBridgeError(MOVED_APP_INVENTORY_MESSAGE);
    const plist::Value* version = record != nullptr ? record->find("bundleVersion") : nullptr;
    if (version != nullptr) {
      const plist::Value* installed_version = match->asDictionary()->find("CFBundleVersion");
      if (installed_version == nullptr || !common::plain_equal(*installed_version, *version)) {
        throw ApplyBridgeError(MOVED_APP_INVENTORY_MESSAGE);
      }
    }
  }

  // The payload pins every direct Home app and stationary widget of each page at its cell
  // after the move, and names no page without either.
  void check_modern_pins() {
    const plist::Array& page_uuids = require_bound_host_modern_pages(modern_, expected_, *bindings_, *page_ids_);
    const plist::Dictionary& metadata = bound_page_metadata(modern_);
    const plist::Value rows = plist::Value::integer(rows_);
    const plist::Value columns = plist::Value::integer(columns_);
    PayloadPins target_app_pins;
    PayloadPins target_widget_pins;
    for (size_t index = 0; index < page_ids_->size(); ++index) {
      const std::string& page_id = page_id_at(index);
      const std::string* uuid = page_uuids[index].asString();
      const plist::Value* detail = uuid != nullptr ? metadata.find(*uuid) : nullptr;
      const NameSet app_ids = structural_app_identifiers(list_at(expected_, index + 1));
      NameSet pinned = app_ids;
      for (const auto& [id, pin] : widget_source_pins_) {
        if (pin.page_id == page_id) pinned.insert(id);
      }
      if (pinned.empty()) {
        if (detail != nullptr) throw ApplyBridgeError(UNNEEDED_HOME_PIN_TARGET_MESSAGE);
        continue;
      }
      const plist::Dictionary* fields = detail != nullptr ? detail->asDictionary() : nullptr;
      const plist::Value* locations = fields != nullptr ? fields->find("fixedLocations") : nullptr;
      const plist::Value* grid_rows = fields != nullptr ? fields->find("fixedLocationsGridRows") : nullptr;
      const plist::Value* grid_columns = fields != nullptr ? fields->find("fixedLocationsGridColumns") : nullptr;
      const plist::Dictionary* fixed = locations != nullptr ? locations->asDictionary() : nullptr;
      if (fields == nullptr || fields->size() != 3 || grid_rows == nullptr || grid_columns == nullptr ||
          fixed == nullptr || !common::plain_equal(*grid_rows, rows) || !common::plain_equal(*grid_columns, columns)) {
        throw ApplyBridgeError(HOME_PIN_METADATA_MESSAGE);
      }
      bool same_members = fixed->size() == pinned.size();
      for (const auto& [id, cell] : *fixed) same_members = same_members && pinned.contains(id);
      if (!same_members) throw ApplyBridgeError(HOME_PIN_MEMBERSHIP_MESSAGE);
      for (const auto& [id, cell] : *fixed) {
        PayloadPins& pins = app_ids.contains(id) ? target_app_pins : target_widget_pins;
        pins[id] = PayloadPin{page_id, &cell};
      }
    }
    if (!same_pins(target_app_pins, target_home_pins_) || !same_pins(target_widget_pins, widget_source_pins_)) {
      throw ApplyBridgeError(HOME_CELL_PIN_CHANGED_MESSAGE);
    }
  }

  // The local functions of the check.

  // A pin map of the profile: identifier to (page ID, cell index) on the reviewed grid,
  // no two pins on one cell of one page.
  SourcePins source_pin_map(const plist::Value& value, std::string_view label) const {
    const std::string invalid = "The " + std::string(label) + SOURCE_PIN_MAP_SUFFIX;
    const plist::Dictionary* entries = value.asDictionary();
    if (entries == nullptr || entries->size() > MAX_SOURCE_PINS) throw ApplyBridgeError(invalid);
    SourcePins result;
    PinnedCells occupied;
    for (const auto& [id, pin] : *entries) {
      const plist::Dictionary* fields = pin.asDictionary();
      if (id.empty() || fields == nullptr || fields->size() != 2 || !fields->contains("pageID") ||
          !fields->contains("cellIndex")) {
        throw ApplyBridgeError(invalid);
      }
      const std::string* page_id = fields->find("pageID")->asString();
      if (page_id == nullptr || !page_index(*page_id)) throw ApplyBridgeError(invalid);
      const std::optional<int64_t> cell = index_below(fields->find("cellIndex"), REVIEWED_GRID_CELLS);
      if (!cell) throw ApplyBridgeError(invalid);
      if (result.contains(id) || !occupied.insert(std::make_pair(*page_id, *cell)).second) {
        throw ApplyBridgeError("The " + std::string(label) + SOURCE_PINS_OVERLAP_SUFFIX);
      }
      result.emplace(id, SourcePin{*page_id, *cell});
    }
    return result;
  }

  // Each Home page of `state` lists its direct apps in strictly rising order of their
  // pinned cells. A direct app without a pin has no authored place in that order and is
  // refused the same way.
  static void require_direct_app_order(const plist::Value& state, const SourcePins& pins, std::string_view label) {
    const plist::Array& lists = *state.asArray();
    for (size_t index = 1; index < lists.size(); ++index) {
      std::optional<int64_t> previous;
      for (const plist::Value& record : *lists[index].asArray()) {
        const std::optional<std::string> id = structural_app_identifier(record);
        if (!id) continue;
        const auto pin = pins.find(*id);
        if (pin == pins.end() || (previous && pin->second.cell <= *previous)) {
          throw ApplyBridgeError("The " + std::string(label) + DIRECT_APP_ORDER_SUFFIX);
        }
        previous = pin->second.cell;
      }
    }
  }

  // The cells a `width` by `height` footprint pinned at `cell` of `page_id` covers.
  PinnedCells footprint_cells(const std::string& page_id, int64_t cell, int64_t width, int64_t height) const {
    const int64_t row = cell / columns_;
    const int64_t column = cell % columns_;
    if (column + width > columns_ || row + height > rows_) throw ApplyBridgeError(PIN_FOOTPRINT_OUTSIDE_MESSAGE);
    PinnedCells cells;
    for (int64_t r = row; r < row + height; ++r) {
      for (int64_t c = column; c < column + width; ++c) cells.emplace(page_id, r * columns_ + c);
    }
    return cells;
  }

  // True when the side named by `source_side` ("first" or "second") holds the moved app
  // exactly once and, without it, equals the other side record for record.
  bool compare_page_without_moved(const plist::Array& first, const plist::Array& second,
                                  std::string_view source_side) const {
    const plist::Array& page = source_side == "first" ? first : second;
    const plist::Array& other = source_side == "first" ? second : first;
    std::vector<const plist::Value*> filtered;
    for (const plist::Value& record : page) {
      if (structural_app_identifier(record) != moved_id_) filtered.push_back(&record);
    }
    if (page.size() != filtered.size() + 1 || filtered.size() != other.size()) return false;
    for (size_t index = 0; index < filtered.size(); ++index) {
      if (!common::typed_equal(*filtered[index], other[index])) return false;
    }
    return true;
  }

  // True when some baseline direct Home app is pinned to a page other than its own.
  bool source_page_membership_differs() const {
    for (const auto& [id, record] : before_home_) {
      if (source_pins_.find(id)->second.page_id != page_id_at(record.page)) return true;
    }
    return false;
  }

  // True when some stationary widget pin lies off the affected page.
  bool widget_pin_page_differs() const {
    for (const auto& [id, pin] : widget_source_pins_) {
      if (pin.page_id != home_page_id_) return true;
    }
    return false;
  }

  // Helpers over the profile, the page IDs and the pins.

  // A value of the profile, whose key set the schema check has already found complete.
  const plist::Value& profile_value(std::string_view key) const { return *profile_->find(key); }

  std::optional<size_t> page_index(std::string_view page_id) const {
    for (size_t index = 0; index < page_ids_->size(); ++index) {
      if (is_text(&(*page_ids_)[index], page_id)) return index;
    }
    return std::nullopt;
  }

  const std::string& page_id_at(size_t index) const { return *(*page_ids_)[index].asString(); }

  const plist::Array& affected_page() const { return list_at(baseline_, affected_index_ + 1); }

  // True when the payload's pins are exactly `pins`: the same identifiers, each on the
  // same page at an equal cell.
  static bool same_pins(const PayloadPins& stated, const SourcePins& pins) {
    if (stated.size() != pins.size()) return false;
    for (const auto& [id, pin] : pins) {
      const auto found = stated.find(id);
      if (found == stated.end() || found->second.page_id != pin.page_id ||
          !common::plain_equal(*found->second.cell, plist::Value::integer(pin.cell))) {
        return false;
      }
    }
    return true;
  }

  const plist::Value& baseline_;
  const plist::Value& expected_;
  const plist::Value& modern_;
  const plist::Dictionary& metrics_;
  const plist::Value& inventory_;

  const plist::Dictionary* profile_ = nullptr;
  bool to_home_ = false;
  bool source_verified_ = false;
  bool widget_verified_ = false;
  const plist::Array* page_ids_ = nullptr;
  const plist::Dictionary* bindings_ = nullptr;
  int64_t rows_ = 0;
  int64_t columns_ = 0;
  std::string moved_id_;
  const plist::Value* moved_record_ = nullptr;
  std::string home_page_id_;
  int64_t home_cell_ = 0;
  size_t affected_index_ = 0;
  HomeRecords before_home_;
  HomeRecords after_home_;
  SourcePins source_pins_;
  SourcePins widget_source_pins_;
  // The affected page's stationary small widget, by display identifier (none or one).
  std::set<std::string, std::less<>> widget_records_;
  SourcePins affected_widget_pins_;
  SourcePins target_home_pins_;
};

}  // namespace

void validate_dock_transfer_candidate(const plist::Value& baseline, const plist::Value& expected,
                                      const plist::Value& modern, const plist::Value& profile,
                                      const plist::Dictionary& metrics, const plist::Value& inventory) {
  DockTransfer(baseline, expected, modern, metrics, inventory).validate(profile);
}

}  // namespace tessaloom::gridcommit::detail
