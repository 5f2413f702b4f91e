// The native pins of a Home state: one pin map per Home page, from the identity of every
// direct app and widget of a known size on that page to the top-left cell of its
// footprint. Each page must pin exactly its apps and widgets, inside its grid, without
// overlaps, and widgets only on the reported 6-row, 4-column grid. Also the one test of a
// reported grid that the native geometry checks share.
#pragma once

#include <cstdint>
#include <optional>

#include "DeviceBridge/gridcommit/state/identity_map.h"
#include "DeviceBridge/gridcommit/targets/native_geometry_records.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* NATIVE_PIN_PAGES_INCOMPLETE_MESSAGE = "The native geometry pin pages are incomplete.";
inline constexpr const char* NATIVE_PIN_MAP_INVALID_MESSAGE = "A native geometry page pin map is invalid.";
inline constexpr const char* NATIVE_PINS_NOT_EXACT_MESSAGE =
    "Native geometry must pin every baseline app and known widget exactly once.";
inline constexpr const char* NATIVE_PIN_TYPE_MESSAGE = "A native geometry pin has an invalid type.";
inline constexpr const char* NATIVE_PIN_OUTSIDE_MESSAGE = "A native geometry pin is outside its page.";
inline constexpr const char* NATIVE_WIDGET_GRID_MESSAGE = "Known widget geometry requires the reported 4-by-6 grid.";
inline constexpr const char* NATIVE_FOOTPRINT_OUTSIDE_MESSAGE = "A native geometry footprint extends outside its page.";
inline constexpr const char* NATIVE_FOOTPRINTS_OVERLAP_MESSAGE = "Native app and widget footprints overlap.";

// A reported Home page grid.
struct NativeGrid {
  int64_t rows = 0;
  int64_t columns = 0;
  bool holds_widgets() const;  // the 6-row, 4-column grid
};

// The grid of `rows` and `columns` (null: absent) when both are exactly integers from 1 to
// 20 and the grid has at most 256 cells; none otherwise (a boolean is never a number).
std::optional<NativeGrid> native_grid(const plist::Value* rows, const plist::Value* columns) noexcept;

// Where an identity is pinned: its Home page, counted from 0, and its cell.
struct PinLocation {
  int64_t page = 0;
  int64_t cell = 0;
  bool operator==(const PinLocation&) const = default;
};

// Pin locations by identity, in the order the pins were read (page by page, then each pin
// map's order). An app pinned on two pages keeps its first position and the later page's
// location.
using PinLocations = IdentityMap<PinLocation>;

// The pin locations of `fixed_locations` (null: absent) for the native geometry records of
// the same state on `grid` (as `native_grid` accepts it). ApplyBridgeError, pages in order
// and pins in each map's order, first failure first: NATIVE_PIN_PAGES_INCOMPLETE_MESSAGE
// unless a list of one entry per Home page; NATIVE_PIN_MAP_INVALID_MESSAGE for an entry
// that is not a dictionary; NATIVE_PINS_NOT_EXACT_MESSAGE unless its keys are exactly the
// page's apps and widgets; NATIVE_PIN_TYPE_MESSAGE for a cell that is not an integer (a
// boolean is not); NATIVE_PIN_OUTSIDE_MESSAGE for a cell outside the grid;
// NATIVE_WIDGET_GRID_MESSAGE for a widget pin on another grid than 6 by 4;
// NATIVE_FOOTPRINT_OUTSIDE_MESSAGE for a footprint crossing the right or bottom edge;
// NATIVE_FOOTPRINTS_OVERLAP_MESSAGE for one sharing a cell with an earlier pin of the page.
PinLocations validate_native_fixed_locations(const plist::Value* fixed_locations, const NativeGeometryRecords& records,
                                             NativeGrid grid);

}  // namespace tessaloom::gridcommit::detail
