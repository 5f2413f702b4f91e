// The pin maps of the modern setter dictionary's pages ("listMetadata": page identifier to
// a "fixedLocations" map from identity to cell, with the page's grid rows and columns), read
// for a profile that may move small widgets between its host pages: each pin must be a
// direct app of its page or a supported small widget that stands on that page, inside the
// page's grid and clear of every other pin of the page. The grid reading and footprint
// placement here are shared with the modern payload's own default pin check.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "DeviceBridge/gridcommit/entry/modern_payload.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/targets/widget_records.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* WIDGET_PIN_WRONG_PAGE_MESSAGE = "A widget pin is on the wrong page.";
inline constexpr const char* SMALL_WIDGET_GRID_MESSAGE = "A small widget pin requires a 4-by-6 grid.";
inline constexpr const char* UNSUPPORTED_WIDGET_PIN_MESSAGE = "A fixed location names an unsupported widget type.";
inline constexpr const char* UNKNOWN_PIN_MESSAGE = "A fixed location does not name an app or supported widget.";

// Bounds of a page's pin grid; widgets are pinned only on the 4-by-6 grid.
inline constexpr int64_t MAX_PIN_GRID_SIDE = 20;
inline constexpr int64_t MAX_PIN_GRID_CELLS = 256;
inline constexpr int64_t SMALL_WIDGET_GRID_ROWS = 6;
inline constexpr int64_t SMALL_WIDGET_GRID_COLUMNS = 4;

// One page's pin map and grid.
struct PinGrid {
  const plist::Dictionary* locations = nullptr;
  int64_t rows = 0;
  int64_t columns = 0;
};

// The pin grid of one "listMetadata" entry. FIXED_METADATA_SHAPE_MESSAGE unless `entry` is
// a dictionary of exactly "fixedLocations", "fixedLocationsGridRows" and
// "fixedLocationsGridColumns"; FIXED_GRID_METADATA_MESSAGE unless the pin map is a
// dictionary (not empty, with `require_pins`), rows and columns are integers from 1 to 20
// and the grid has at most 256 cells.
PinGrid read_pin_grid(const plist::Value& entry, bool require_pins);

// The cell of a pin: an integer from 0 to the grid's last cell; none otherwise.
std::optional<int64_t> pin_cell(const plist::Value& value, const PinGrid& grid) noexcept;

// The cells of one page that pinned footprints cover.
class PageCells {
 public:
  explicit PageCells(const PinGrid& grid) : rows_(grid.rows), columns_(grid.columns) {}

  // Covers `footprint` with its top-left corner at `cell` (a cell of the grid, as
  // `pin_cell` gives it). FOOTPRINT_OUTSIDE_PAGE_MESSAGE when it crosses the right or
  // bottom edge, FOOTPRINTS_OVERLAP_MESSAGE when it shares a cell with an earlier one.
  void cover(int64_t cell, Footprint footprint);

 private:
  int64_t rows_;
  int64_t columns_;
  std::array<bool, MAX_PIN_GRID_CELLS> occupied_{};
};

// `modern` itself when every page of `metadata` pins only direct apps of that page
// (`page_apps`, one set per entry of `page_ids`) and supported small widgets of `expected`
// that stand on that page, each pinned once in the whole dictionary, inside its page's
// grid and clear of the page's other pins. ApplyBridgeError with the first failing rule's
// sentence otherwise, the refusals of `custom_widget_records` on `expected` first. The
// caller has checked that the page identifiers are distinct and that `metadata` names
// only them.
const plist::Value& validate_host_widget_modern_pins(const plist::Value& modern, const plist::Value& expected,
                                                     const plist::Array& page_ids, const plist::Dictionary& metadata,
                                                     const std::vector<NameSet>& page_apps);

}  // namespace tessaloom::gridcommit::detail
