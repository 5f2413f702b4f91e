/*
 * Checks the pin maps of the modern dictionary's pages and hands the same dictionary back
 * unchanged. The validator first indexes the expected state's custom widgets by identity, then
 * walks the metadata page by page: it reads the grid, turns each location into a cell, decides
 * whether the identity is an app or a widget, and claims the footprint's cells. Occupied cells are
 * tracked per page, while pinned identities are tracked across all pages. A broken rule ends the
 * walk with an exception.
 */
#include "DeviceBridge/gridcommit/targets/modern_page_pins.h"

#include <cstddef>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "DeviceBridge/common/exact_kinds.h"

namespace tessaloom::gridcommit::detail {

namespace {

constexpr std::string_view FIXED_LOCATIONS_KEY = "fixedLocations";
constexpr std::string_view GRID_ROWS_KEY = "fixedLocationsGridRows";
constexpr std::string_view GRID_COLUMNS_KEY = "fixedLocationsGridColumns";

constexpr Footprint APP_FOOTPRINT{1, 1};
constexpr Footprint SMALL_WIDGET_FOOTPRINT{2, 2};

struct KnownWidget {
  int64_t page = 0;
  bool supported = false;
};

bool within_side(const std::optional<int64_t>& side) { return side && *side >= 1 && *side <= MAX_PIN_GRID_SIDE; }

// The position of `page_id` among the page identifiers; the caller has checked that it is
// one of them.
size_t page_index_of(const std::string& page_id, const plist::Array& page_ids) {
  for (size_t index = 0; index < page_ids.size(); ++index) {
    const std::string* listed = page_ids[index].asString();
    if (listed != nullptr && *listed == page_id) return index;
  }
  throw std::invalid_argument("page metadata names a page that is not listed");
}

}  // namespace

PinGrid read_pin_grid(const plist::Value& entry, bool require_pins) {
  const plist::Dictionary* fields = entry.asDictionary();
  // Three entries that include the three known keys leave no room for a fourth, so the lookups
  // below always find their key.
  if (fields == nullptr || fields->size() != 3 || !fields->contains(FIXED_LOCATIONS_KEY) ||
      !fields->contains(GRID_ROWS_KEY) || !fields->contains(GRID_COLUMNS_KEY)) {
    throw ApplyBridgeError(FIXED_METADATA_SHAPE_MESSAGE);
  }
  const plist::Dictionary* locations = fields->find(FIXED_LOCATIONS_KEY)->asDictionary();
  const std::optional<int64_t> rows = common::exact_integer(*fields->find(GRID_ROWS_KEY));
  const std::optional<int64_t> columns = common::exact_integer(*fields->find(GRID_COLUMNS_KEY));
  // Both sides are bounded before they are multiplied.
  if (locations == nullptr || (require_pins && locations->empty()) || !within_side(rows) || !within_side(columns) ||
      *rows * *columns > MAX_PIN_GRID_CELLS) {
    throw ApplyBridgeError(FIXED_GRID_METADATA_MESSAGE);
  }
  // The grid borrows its pin map from `entry`, which must outlive it.
  return PinGrid{locations, *rows, *columns};
}

std::optional<int64_t> pin_cell(const plist::Value& value, const PinGrid& grid) noexcept {
  const std::optional<int64_t> cell = common::exact_integer(value);
  // A grid of 6 rows and 4 columns accepts cells 0 to 23 and refuses 24.
  if (!cell || *cell < 0 || *cell >= grid.rows * grid.columns) return std::nullopt;
  return cell;
}

void PageCells::cover(int64_t cell, Footprint footprint) {
  // Cells count along each row first: with 4 columns, cell 6 is row 1, column 2, and a 2 by 2
  // footprint there covers cells 6, 7, 10 and 11.
  const int64_t row = cell / columns_;
  const int64_t column = cell % columns_;
  // Without the column test, a footprint at cell 7 of a 4-column grid would spill into the start
  // of the next row.
  if (column + footprint.width > columns_ || row + footprint.height > rows_) {
    throw ApplyBridgeError(FOOTPRINT_OUTSIDE_PAGE_MESSAGE);
  }
  // All cells are tested before the first is marked, so a refused footprint leaves the page's
  // occupancy as it was.
  for (int64_t r = row; r < row + footprint.height; ++r) {
    for (int64_t c = column; c < column + footprint.width; ++c) {
      if (occupied_[static_cast<size_t>(r * columns_ + c)]) throw ApplyBridgeError(FOOTPRINTS_OVERLAP_MESSAGE);
    }
  }
  for (int64_t r = row; r < row + footprint.height; ++r) {
    for (int64_t c = column; c < column + footprint.width; ++c) occupied_[static_cast<size_t>(r * columns_ + c)] = true;
  }
}

const plist::Value& validate_host_widget_modern_pins(const plist::Value& modern, const plist::Value& expected,
                                                     const plist::Array& page_ids, const plist::Dictionary& metadata,
                                                     const std::vector<NameSet>& page_apps) {
  const CustomWidgetRecords widgets = custom_widget_records(expected);
  // Each widget once by identity (the listing refuses repeats), with whether it is a
  // supported small one.
  std::map<std::string_view, KnownWidget, std::less<>> known;
  for (const WidgetListing::Entry& entry : widgets.listing.entries) {
    known.emplace(entry.identity, KnownWidget{entry.page, is_supported_small_widget(*entry.record)});
  }

  // Declared outside the page loop so that an identity pinned on one page is refused on the next.
  NameSet pinned;
  for (const auto& [page_id, entry] : metadata) {
    const PinGrid grid = read_pin_grid(entry, /*require_pins=*/false);
    const size_t page = page_index_of(page_id, page_ids);
    const NameSet& apps = page_apps.at(page);
    PageCells cells(grid);
    for (const auto& [identity, location] : *grid.locations) {
      const std::optional<int64_t> cell = pin_cell(location, grid);
      if (!cell || pinned.contains(identity)) throw ApplyBridgeError(FIXED_LOCATIONS_INVALID_MESSAGE);

      Footprint footprint = APP_FOOTPRINT;
      // An app of another page is not in this set, so it falls through to the widget lookup and is
      // refused there as unknown, unless a widget has the same identity.
      if (!apps.contains(identity)) {
        const auto widget = known.find(identity);
        if (widget == known.end()) throw ApplyBridgeError(UNKNOWN_PIN_MESSAGE);
        if (!widget->second.supported) throw ApplyBridgeError(UNSUPPORTED_WIDGET_PIN_MESSAGE);
        if (widget->second.page != static_cast<int64_t>(page)) throw ApplyBridgeError(WIDGET_PIN_WRONG_PAGE_MESSAGE);
        if (grid.rows != SMALL_WIDGET_GRID_ROWS || grid.columns != SMALL_WIDGET_GRID_COLUMNS) {
          throw ApplyBridgeError(SMALL_WIDGET_GRID_MESSAGE);
        }
        footprint = SMALL_WIDGET_FOOTPRINT;
      }
      cells.cover(*cell, footprint);
      pinned.insert(identity);
    }
  }
  return modern;
}

}  // namespace tessaloom::gridcommit::detail
