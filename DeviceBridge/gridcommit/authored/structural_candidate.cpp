/*
 * Decides whether a modern payload may carry the expected Home state. The candidate check first
 * has the two states compared, then has the payload validated, and in a structural trial it passes
 * its own pin check to that validation as a callback. The pin check builds tables for the whole
 * state (widget footprints, app identities, folder pins), then walks the Home pages, matching pin
 * keys to records and marking covered cells, and last compares the pins gathered from all pages
 * with the expected set. Broken layout rules raise ApplyBridgeError, while input of the wrong
 * basic shape raises a standard exception.
 */
#include "DeviceBridge/gridcommit/authored/structural_candidate.h"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/gridcommit/entry/modern_payload.h"
#include "DeviceBridge/gridcommit/state/app_identities.h"
#include "DeviceBridge/gridcommit/state/structural_projection.h"
#include "DeviceBridge/gridcommit/targets/app_identity_walk.h"
#include "DeviceBridge/gridcommit/targets/structural_pin_coverage.h"
#include "DeviceBridge/gridcommit/targets/widget_records.h"

namespace tessaloom::gridcommit::detail {

namespace {

constexpr std::string_view FIXED_LOCATIONS_KEY = "fixedLocations";
constexpr std::string_view GRID_ROWS_KEY = "fixedLocationsGridRows";
constexpr std::string_view GRID_COLUMNS_KEY = "fixedLocationsGridColumns";

constexpr int64_t WIDGET_GRID_ROWS = 6;
constexpr int64_t WIDGET_GRID_COLUMNS = 4;
constexpr int64_t DOCK_PAGE_INDEX = -1;
constexpr Footprint ONE_CELL{1, 1};

// Throws std::out_of_range, not ApplyBridgeError, because an absent key here breaks the caller's
// contract. The returned reference points into `dictionary`.
const plist::Value& lookup(const plist::Dictionary& dictionary, std::string_view key) {
  const plist::Value* value = dictionary.find(key);
  if (value == nullptr) throw std::out_of_range("missing key " + std::string(key));
  return *value;
}

int64_t location_integer(const plist::Dictionary& location, std::string_view key) {
  const std::optional<int64_t> value = common::exact_integer(lookup(location, key));
  if (!value) throw std::invalid_argument("a folder location field is not an integer");
  return *value;
}

// Where a bound folder must stand: its Home page (from 0) and cell.
struct FolderPin {
  int64_t page = 0;
  int64_t cell = 0;
};

// One Home page's detail, read as far as this check needs it.
struct PageDetail {
  // These pointers lead into the metadata, so a PageDetail must not outlive it. Rows and columns
  // stay raw until `grid_matches` reads them, so a value of the wrong kind is reported as a grid
  // mismatch, after the page's keys were compared.
  const plist::Dictionary* fixed = nullptr;
  const plist::Value* rows = nullptr;
  const plist::Value* columns = nullptr;
};

// An absent entry gives nullopt, which the caller treats as a page without pins; an entry that
// exists but has the wrong shape is refused.
std::optional<PageDetail> page_detail(const plist::Value& page_id, const plist::Dictionary& metadata) {
  const std::string* key = page_id.asString();
  if (key == nullptr) throw std::invalid_argument("a modern page identifier is not a string");
  const plist::Value* entry = metadata.find(*key);
  if (entry == nullptr) return std::nullopt;
  const plist::Dictionary* fields = entry->asDictionary();
  const plist::Value* fixed = fields != nullptr ? fields->find(FIXED_LOCATIONS_KEY) : nullptr;
  const plist::Value* rows = fields != nullptr ? fields->find(GRID_ROWS_KEY) : nullptr;
  const plist::Value* columns = fields != nullptr ? fields->find(GRID_COLUMNS_KEY) : nullptr;
  // An entry that is not a dictionary leaves all three pointers null, so this one test covers it
  // too.
  if (fixed == nullptr || !fixed->isDictionary() || rows == nullptr || columns == nullptr) {
    throw ApplyBridgeError(FIXED_METADATA_SHAPE_MESSAGE);
  }
  return PageDetail{fixed->asDictionary(), rows, columns};
}

// A row or column value that is not an exact integer counts as a mismatch and does not throw.
bool grid_matches(const PageDetail& detail, int64_t rows, int64_t columns) {
  const std::optional<int64_t> detail_rows = common::exact_integer(*detail.rows);
  const std::optional<int64_t> detail_columns = common::exact_integer(*detail.columns);
  return detail_rows && detail_columns && *detail_rows == rows && *detail_columns == columns;
}

// The cells one page's accepted pins cover, as (row, column) pairs so that no cell number
// is formed on a grid too large for one.
class CoveredCells {
 public:
  CoveredCells(int64_t rows, int64_t columns) : rows_(rows), columns_(columns) {}

  // Covers `footprint` from `cell`, a cell of the grid.
  void cover(int64_t cell, Footprint footprint) {
    // Cells count row by row from 0. With 4 columns, cell 7 is row 1, column 3, and a footprint 2
    // wide is refused there because 2 > 4 - 3.
    const int64_t row = cell / columns_;
    const int64_t column = cell % columns_;
    // row < rows_ and column < columns_, so neither difference overflows.
    if (footprint.width > columns_ - column || footprint.height > rows_ - row) {
      throw ApplyBridgeError(STRUCTURAL_FOOTPRINT_OUTSIDE_MESSAGE);
    }
    // The cells are gathered first and stored only after the loops, so a refused overlap leaves
    // `occupied_` as it was.
    std::vector<std::pair<int64_t, int64_t>> covered;
    for (int64_t r = row; r < row + footprint.height; ++r) {
      for (int64_t c = column; c < column + footprint.width; ++c) {
        if (occupied_.contains({r, c})) throw ApplyBridgeError(STRUCTURAL_FOOTPRINTS_OVERLAP_MESSAGE);
        covered.emplace_back(r, c);
      }
    }
    occupied_.insert(covered.begin(), covered.end());
  }

 private:
  int64_t rows_;
  int64_t columns_;
  std::set<std::pair<int64_t, int64_t>> occupied_;
};

// True when `cell` is a cell of the rows-by-columns grid, without forming rows × columns.
bool within_grid(const std::optional<int64_t>& cell, int64_t rows, int64_t columns) {
  // Needs `columns` above zero. On 6 rows by 4 columns, cell 23 passes (23 / 4 = 5) and cell 24
  // fails (24 / 4 = 6); an empty or negative cell fails before the division.
  return cell && *cell >= 0 && *cell / columns < rows;
}

}  // namespace

// `modern` is only handed back; the pins themselves are read from `page_ids` and `metadata`.
const plist::Value& validate_structural_modern_pins(const plist::Value& modern, const plist::Value& expected,
                                                    const plist::Array& page_ids, const plist::Dictionary& metadata,
                                                    const std::vector<NameSet>& page_apps,
                                                    const plist::Array& folder_locations, int64_t rows,
                                                    int64_t columns) {
  // Must come first: the cell arithmetic below divides by `columns`.
  if (rows <= 0 || columns <= 0) throw std::invalid_argument("the reported grid is not positive");

  const CustomWidgetRecords widgets = custom_widget_records(expected);
  std::map<std::string, Footprint, std::less<>> widget_footprints;
  for (const WidgetListing::Entry& entry : widgets.listing.entries) {
    const std::optional<Footprint> footprint = known_widget_footprint(*entry.record);
    if (!footprint) throw ApplyBridgeError(STRUCTURAL_WIDGET_SIZE_MESSAGE);
    widget_footprints.emplace(entry.identity, *footprint);
  }
  const NameSet apps = known_app_ids(expected);
  // Pins are told apart by key alone, and the footprint choice below tests apps first, so a widget
  // sharing an app's identity would be measured as a single cell.
  for (const auto& [identity, footprint] : widget_footprints) {
    if (apps.contains(identity)) throw ApplyBridgeError(STRUCTURAL_WIDGET_APP_COLLISION_MESSAGE);
  }

  std::map<std::string, FolderPin, std::less<>> folder_pins;
  std::map<int64_t, NameSet> folders_by_page;
  for (const plist::Value& value : folder_locations) {
    const plist::Dictionary* location = value.asDictionary();
    if (location == nullptr) throw std::invalid_argument("a folder location is not a dictionary");
    const int64_t page = location_integer(*location, "pageIndex");
    // Dock folders are skipped before their pin key and cell are read, so those fields are not
    // required of them here.
    if (page == DOCK_PAGE_INDEX) continue;
    const std::string* key = lookup(*location, "pinKey").asString();
    if (key == nullptr) throw std::invalid_argument("a folder pin key is not a string");
    const int64_t cell = location_integer(*location, "cellIndex");
    // Keys must be unique across all pages, not just within one, because `folder_pins` holds one
    // place per key.
    if (!folder_pins.emplace(*key, FolderPin{page, cell}).second) {
      throw ApplyBridgeError(STRUCTURAL_FOLDER_PINS_AMBIGUOUS_MESSAGE);
    }
    folders_by_page[page].insert(*key);
  }

  const plist::Array* state = expected.asArray();
  if (state == nullptr || state->empty()) throw std::invalid_argument("the expected state is not a list of lists");
  // Kept across all pages, so that it catches a key pinned on two pages and serves the final
  // coverage comparison.
  NameSet pinned;
  // Element 0 of the state is the Dock, so page 0 is element 1. A state of 4 elements has pages 0
  // to 2, and one holding only the Dock skips the loop.
  for (size_t page = 0; page + 1 < state->size(); ++page) {
    const int64_t page_index = static_cast<int64_t>(page);
    const std::optional<PageDetail> detail = page_detail(page_ids.at(page), metadata);
    const plist::Dictionary no_pins;
    const plist::Dictionary& fixed = detail ? *detail->fixed : no_pins;

    const plist::Array* records = (*state)[page + 1].asArray();
    if (records == nullptr) throw std::invalid_argument("a Home page is not a list");
    NameSet page_apps_expected;
    for (const plist::Value& record : *records) {
      if (std::optional<std::string> identity = direct_app_identifier(record)) {
        page_apps_expected.insert(std::move(*identity));
      }
    }
    NameSet page_widgets;
    for (const WidgetListing::Entry& entry : widgets.listing.entries) {
      if (entry.page == page_index) page_widgets.insert(entry.identity);
    }
    const auto bound = folders_by_page.find(page_index);
    const NameSet no_folders;
    const NameSet& page_folders = bound != folders_by_page.end() ? bound->second : no_folders;

    NameSet required = page_apps_expected;
    required.insert(page_widgets.begin(), page_widgets.end());
    required.insert(page_folders.begin(), page_folders.end());
    NameSet keys;
    for (const auto& [key, cell] : fixed) keys.insert(key);
    // Comparing whole sets refuses both missing and surplus keys. If app a and folder f are
    // required, {a} fails and so does {a, f, z}.
    if (keys != required) throw ApplyBridgeError(STRUCTURAL_PAGE_PINS_MESSAGE);

    // A page without detail has no grid to compare; the key comparison above has already shown
    // that it requires no pins.
    if (detail && !grid_matches(*detail, rows, columns)) throw ApplyBridgeError(STRUCTURAL_PIN_GRID_MESSAGE);

    CoveredCells occupied(rows, columns);
    for (const auto& [key, value] : fixed) {
      const std::optional<int64_t> cell = common::exact_integer(value);
      // `cover` relies on this range test. The `pinned` test catches a key already used on an
      // earlier page.
      if (!within_grid(cell, rows, columns) || pinned.contains(key)) {
        throw ApplyBridgeError(STRUCTURAL_PINS_INVALID_MESSAGE);
      }
      Footprint footprint = ONE_CELL;
      if (page_apps_expected.contains(key)) {
        footprint = ONE_CELL;
      } else if (page_widgets.contains(key)) {
        footprint = widget_footprints.find(key)->second;
        // Only widgets tie the page to this grid; a page with just apps and folders passes on
        // another positive grid if it matches the reported one.
        if (rows != WIDGET_GRID_ROWS || columns != WIDGET_GRID_COLUMNS) {
          throw ApplyBridgeError(STRUCTURAL_WIDGET_GRID_MESSAGE);
        }
      } else if (page_folders.contains(key)) {
        // Both folder tables are filled from the same location record, so the page already agrees
        // and the cell comparison decides.
        const FolderPin& pin = folder_pins.find(key)->second;
        if (pin.page != page_index || pin.cell != *cell) throw ApplyBridgeError(STRUCTURAL_FOLDER_PIN_LOCATION_MESSAGE);
      } else {
        throw ApplyBridgeError(STRUCTURAL_EXTRA_PIN_MESSAGE);
      }
      occupied.cover(*cell, footprint);
      pinned.insert(key);
    }
  }

  // This also ties the apps listed in the modern pages to the pins. A folder location beyond the
  // last Home page joins no page's required set, so unless its key was pinned otherwise it is
  // found missing here.
  NameSet expected_pins;
  for (const auto& [identity, footprint] : widget_footprints) expected_pins.insert(identity);
  for (const auto& [key, pin] : folder_pins) expected_pins.insert(key);
  for (const NameSet& listed : page_apps) expected_pins.insert(listed.begin(), listed.end());
  if (pinned != expected_pins) throw ApplyBridgeError(STRUCTURAL_PIN_COVERAGE_INCOMPLETE_MESSAGE);
  return modern;
}

const plist::Value& validate_structural_candidate(const plist::Value& baseline, const plist::Value& expected,
                                                  const plist::Value& modern, const plist::Value& baseline_page_ids,
                                                  const plist::Value& draft_page_ids, const plist::Value& operations,
                                                  const StructuralCandidateOptions& options) {
  // Runs before the payload is looked at, so a change that `operations` do not grant is reported
  // ahead of any payload fault.
  validate_structural_projection(baseline, expected, baseline_page_ids, draft_page_ids, operations,
                                 {.explicit_folder_matches = options.explicit_folder_matches,
                                  .restored_captured_folder_records = options.restored_captured_folder_records,
                                  .allow_trailing_false_normalization = options.allow_trailing_false_normalization,
                                  .library_preservation = options.library_preservation});
  if (options.structural_trial) {
    ModernPayloadOptions payload;
    payload.structural_trial = true;
    // Null becomes an empty list, which leaves the pin check with no bound folders to require or
    // accept.
    payload.folder_locations = options.folder_locations != nullptr ? *options.folder_locations : plist::Array{};
    payload.grid_rows = options.grid_rows;
    payload.grid_columns = options.grid_columns;
    payload.library_preservation = options.library_preservation;
    // The payload check supplies the page identifiers, metadata and page apps when it calls this.
    payload.structural_pins = validate_structural_modern_pins;
    validate_modern_payload(modern, expected, payload);
  } else {
    // Outside a trial, the folder locations and reported grid in `options` are not read, and pin
    // coverage is checked only after the payload has passed.
    ModernPayloadOptions payload;
    payload.allow_host_only_widgets = true;
    validate_modern_payload(modern, expected, payload);
    validate_structural_modern_pin_coverage(expected, modern);
  }
  return modern;
}

}  // namespace tessaloom::gridcommit::detail
