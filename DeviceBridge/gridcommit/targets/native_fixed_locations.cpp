/*
 * Tests a reported grid and turns the per-page native pin maps into one map from identity to page
 * and cell. Each page goes through two passes: the first compares the pin keys with the page's
 * apps and widgets, the second checks each cell, claims its footprint and records the location.
 * Occupancy starts afresh on each page. The grid must be bounded before validation, because it
 * sizes the occupancy table and divides the cell numbers.
 */
#include "DeviceBridge/gridcommit/targets/native_fixed_locations.h"

#include <stdexcept>
#include <vector>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/targets/modern_page_pins.h"

namespace tessaloom::gridcommit::detail {

bool NativeGrid::holds_widgets() const {
  // A grid of 4 rows and 6 columns does not qualify, although it also has 24 cells.
  return rows == SMALL_WIDGET_GRID_ROWS && columns == SMALL_WIDGET_GRID_COLUMNS;
}

std::optional<NativeGrid> native_grid(const plist::Value* rows, const plist::Value* columns) noexcept {
  if (rows == nullptr || columns == nullptr) return std::nullopt;
  const std::optional<int64_t> row_count = common::exact_integer(*rows);
  const std::optional<int64_t> column_count = common::exact_integer(*columns);
  if (!row_count || !column_count) return std::nullopt;
  // The side limits run first and keep the product at 400 or less; 16 by 16 gives 256 and passes,
  // 20 by 13 gives 260 and does not.
  if (*row_count < 1 || *row_count > MAX_PIN_GRID_SIDE || *column_count < 1 || *column_count > MAX_PIN_GRID_SIDE ||
      *row_count * *column_count > MAX_PIN_GRID_CELLS) {
    return std::nullopt;
  }
  return NativeGrid{*row_count, *column_count};
}

PinLocations validate_native_fixed_locations(const plist::Value* fixed_locations, const NativeGeometryRecords& records,
                                             NativeGrid grid) {
  if (grid.rows < 1 || grid.columns < 1 || grid.rows * grid.columns > MAX_PIN_GRID_CELLS) {
    throw std::invalid_argument("a native grid outside its bounds");
  }
  const plist::Array* pages = fixed_locations ? fixed_locations->asArray() : nullptr;
  if (pages == nullptr || pages->size() != records.page_apps.size()) {
    throw ApplyBridgeError(NATIVE_PIN_PAGES_INCOMPLETE_MESSAGE);
  }
  // The widgets of each page.
  std::vector<std::vector<const NativeWidget*>> page_widgets(pages->size());
  for (const auto& widget : records.widgets)
    page_widgets.at(static_cast<size_t>(widget.value.page)).push_back(&widget.value);

  PinLocations locations;
  const int64_t cell_count = grid.rows * grid.columns;
  for (size_t page = 0; page < pages->size(); ++page) {
    const plist::Dictionary* pins = (*pages)[page].asDictionary();
    if (pins == nullptr) throw ApplyBridgeError(NATIVE_PIN_MAP_INVALID_MESSAGE);
    const IdentityMap<const plist::Value*>& apps = records.page_apps[page];

    // Keys are distinct and apps and widgets never share an identity, so the sets are equal
    // when the counts are and every key is one of them.
    const size_t expected_count = apps.size() + page_widgets[page].size();
    // A page with two apps and one widget needs three pins; an app that belongs only to another
    // page fails the key test even when the count fits.
    bool exact = pins->size() == expected_count;
    for (const auto& [identity, cell] : *pins) {
      if (!exact) break;
      const NativeWidget* widget = records.widgets.find(identity);
      exact = apps.contains(identity) || (widget != nullptr && widget->page == static_cast<int64_t>(page));
    }
    if (!exact) throw ApplyBridgeError(NATIVE_PINS_NOT_EXACT_MESSAGE);

    std::vector<bool> occupied(static_cast<size_t>(cell_count), false);
    for (const auto& [identity, cell_value] : *pins) {
      const plist::Integer* integer = cell_value.asInteger();
      if (integer == nullptr) throw ApplyBridgeError(NATIVE_PIN_TYPE_MESSAGE);
      // An integer too large for 64 bits is still an integer, so it is refused as outside the page
      // and not as a wrong type.
      const std::optional<int64_t> cell = integer->asInt64();
      if (!cell || *cell < 0 || *cell >= cell_count) throw ApplyBridgeError(NATIVE_PIN_OUTSIDE_MESSAGE);
      Footprint footprint{1, 1};
      // Past the key test, an identity that is not an app of this page is a widget of it, so only
      // apps keep the one-cell footprint.
      if (const NativeWidget* widget = apps.contains(identity) ? nullptr : records.widgets.find(identity)) {
        footprint = widget->footprint;
        if (!grid.holds_widgets()) throw ApplyBridgeError(NATIVE_WIDGET_GRID_MESSAGE);
      }
      // With 6 rows and 4 columns, cell 9 is row 2, column 1, and a 2 by 2 footprint there covers
      // cells 9, 10, 13 and 14.
      const int64_t row = *cell / grid.columns;
      const int64_t column = *cell % grid.columns;
      if (column + footprint.width > grid.columns || row + footprint.height > grid.rows) {
        throw ApplyBridgeError(NATIVE_FOOTPRINT_OUTSIDE_MESSAGE);
      }
      // The cells of one footprint are distinct, so each can be marked as it is met.
      for (int64_t r = row; r < row + footprint.height; ++r) {
        for (int64_t c = column; c < column + footprint.width; ++c) {
          const auto covered = static_cast<size_t>(r * grid.columns + c);
          if (occupied[covered]) throw ApplyBridgeError(NATIVE_FOOTPRINTS_OVERLAP_MESSAGE);
          occupied[covered] = true;
        }
      }
      locations.set(identity, PinLocation{static_cast<int64_t>(page), *cell});
    }
  }
  return locations;
}

}  // namespace tessaloom::gridcommit::detail
