#include "DeviceBridge/gridcommit/authored/source_control_pins.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "DeviceBridge/gridcommit/state/structural_identities.h"

namespace tessaloom::gridcommit::detail {

namespace {

// A footprint: columns wide, rows high.
struct Footprint {
  int64_t width = 1;
  int64_t height = 1;
};

// The widget sizes a page record can name.
std::optional<Footprint> widget_footprint(std::string_view grid_size) {
  if (grid_size == "small") return Footprint{2, 2};
  if (grid_size == "medium") return Footprint{4, 2};
  if (grid_size == "large") return Footprint{4, 4};
  return std::nullopt;
}

// The text of `key` in `record`; null when absent. ApplyBridgeError
// SOURCE_RECORD_MALFORMED_MESSAGE when present and not text.
const std::string* type_text(const plist::Dictionary& record, std::string_view key) {
  const plist::Value* value = record.find(key);
  if (value == nullptr) return nullptr;
  const std::string* text = value->asString();
  if (text == nullptr) throw ApplyBridgeError(SOURCE_RECORD_MALFORMED_MESSAGE);
  return text;
}

bool text_is(const std::string* text, std::string_view expected) { return text != nullptr && *text == expected; }

// A record with neither type key that still reads as an app: an identifier and one of
// the fields an app record carries.
bool has_bare_app_shape(const plist::Dictionary& record) {
  if (!record.contains("displayIdentifier")) return false;
  for (std::string_view key : {"displayName", "bundleIdentifier", "bundleVersion", "iconModDate"}) {
    if (record.contains(key)) return true;
  }
  return false;
}

// What a page record takes when packed: a footprint, and an app identifier for a direct
// app. None for a record that takes no cell.
struct PackedRecord {
  Footprint footprint;
  std::optional<std::string> identifier;
};

std::optional<PackedRecord> classify(const plist::Value& item) {
  const plist::Dictionary* record = item.asDictionary();
  if (record == nullptr) throw ApplyBridgeError(SOURCE_PIN_LEAF_MESSAGE);
  const std::string* list_type = type_text(*record, "listType");
  const std::string* icon_type = type_text(*record, "iconType");

  if (text_is(list_type, "folder")) {
    if (text_is(icon_type, "app") || text_is(icon_type, "custom"))
      throw ApplyBridgeError(SOURCE_RECORD_AMBIGUOUS_MESSAGE);
    return PackedRecord{};
  }
  if (text_is(icon_type, "custom")) {
    if (list_type != nullptr) throw ApplyBridgeError(SOURCE_RECORD_AMBIGUOUS_MESSAGE);
    const plist::Value* grid_size = record->find("gridSize");
    if (grid_size == nullptr) return std::nullopt;
    const std::string* name = grid_size->asString();
    if (name == nullptr) throw ApplyBridgeError(SOURCE_WIDGET_FOOTPRINT_MESSAGE);
    const std::optional<Footprint> footprint = widget_footprint(*name);
    if (!footprint) return std::nullopt;
    return PackedRecord{*footprint, std::nullopt};
  }
  const bool app =
      text_is(icon_type, "app") || (icon_type == nullptr && list_type == nullptr && has_bare_app_shape(*record));
  if (!app) return std::nullopt;
  if (list_type != nullptr) throw ApplyBridgeError(SOURCE_APP_PIN_INVALID_MESSAGE);
  std::optional<std::string> identifier = structural_app_identifier(item);
  if (!identifier) throw ApplyBridgeError(SOURCE_APP_PIN_INVALID_MESSAGE);
  return PackedRecord{Footprint{}, std::move(identifier)};
}

}  // namespace

PackedCell first_free_packed_cell(int64_t cursor, std::set<int64_t>& occupied, int64_t width, int64_t height,
                                  int64_t rows, int64_t columns) {
  // A grid too large to number its cells in 64 bits has no cell to offer.
  int64_t cell_count = 0;
  if (__builtin_mul_overflow(rows, columns, &cell_count)) return {std::nullopt, cursor};
  const PackedCell nothing_fits{std::nullopt, std::max(cursor, cell_count)};
  // Without rows and columns there is no cell; a footprint larger than the grid fits at
  // no position, so the scan is not needed to say so.
  if (rows <= 0 || columns <= 0 || width > columns || height > rows) return nothing_fits;

  // Cells are numbered from 0: a cursor below that starts at the first cell.
  cursor = std::max<int64_t>(cursor, 0);
  while (cursor < cell_count) {
    const int64_t ordinal = cursor;
    cursor = ordinal + 1;
    const int64_t row = ordinal / columns;
    const int64_t column = ordinal % columns;
    // width <= columns and height <= rows, so neither subtraction leaves the range.
    if (width > columns - column || height > rows - row) continue;
    bool clear = true;
    for (int64_t r = row; clear && r < row + height; ++r) {
      const int64_t first = r * columns + column;
      const auto taken = occupied.lower_bound(first);
      clear = taken == occupied.end() || *taken >= first + width;
    }
    if (!clear) continue;
    for (int64_t r = row; r < row + height; ++r) {
      for (int64_t c = column; c < column + width; ++c) occupied.insert(r * columns + c);
    }
    return {ordinal, cursor};
  }
  return nothing_fits;
}

SourcePins normalized_source_control_pins(const plist::Value& expected, const plist::Array& page_ids, int64_t rows,
                                          int64_t columns) {
  const plist::Array* lists = expected.asArray();
  if (lists == nullptr || lists->empty()) throw std::invalid_argument("the icon state is not a list of lists");
  if (page_ids.size() + 1 < lists->size()) throw std::invalid_argument("a Home page has no page ID");

  SourcePins pins;
  for (size_t page_index = 0; page_index + 1 < lists->size(); ++page_index) {
    const plist::Array* page = (*lists)[page_index + 1].asArray();
    if (page == nullptr) throw std::invalid_argument("a Home page is not a list");
    const std::string* page_id = page_ids[page_index].asString();
    if (page_id == nullptr) throw std::invalid_argument("a page ID is not text");

    int64_t cursor = 0;
    std::set<int64_t> occupied;
    for (const plist::Value& item : *page) {
      const bool* flag = item.asBoolean();
      if (flag != nullptr && !*flag) continue;
      const std::optional<PackedRecord> record = classify(item);
      if (!record) continue;
      const PackedCell placed =
          first_free_packed_cell(cursor, occupied, record->footprint.width, record->footprint.height, rows, columns);
      if (!placed.cell) throw ApplyBridgeError(SOURCE_PAGE_GRID_MESSAGE);
      cursor = placed.cursor;
      if (!record->identifier) continue;
      if (pins.contains(*record->identifier)) throw ApplyBridgeError(SOURCE_APP_PIN_AMBIGUOUS_MESSAGE);
      pins.emplace(*record->identifier, SourcePin{*page_id, *placed.cell});
    }
  }
  return pins;
}

}  // namespace tessaloom::gridcommit::detail
