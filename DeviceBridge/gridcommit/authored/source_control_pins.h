// Where a Home page puts its records once packed: each record takes the first free cell at
// or after the place the previous one went, false padding takes none. The narrow Dock and
// folder profiles require every direct Home app to be pinned exactly where this packing
// puts it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* SOURCE_PIN_LEAF_MESSAGE = "A page leaf cannot be normalized to a source pin.";
inline constexpr const char* SOURCE_RECORD_MALFORMED_MESSAGE = "A normalized source page record is malformed.";
inline constexpr const char* SOURCE_RECORD_AMBIGUOUS_MESSAGE = "A normalized source page record is ambiguous.";
inline constexpr const char* SOURCE_WIDGET_FOOTPRINT_MESSAGE = "A normalized source widget footprint is malformed.";
inline constexpr const char* SOURCE_APP_PIN_INVALID_MESSAGE = "A normalized source app pin is invalid.";
inline constexpr const char* SOURCE_PAGE_GRID_MESSAGE = "The normalized source page exceeds its grid.";
inline constexpr const char* SOURCE_APP_PIN_AMBIGUOUS_MESSAGE = "A normalized source app pin is ambiguous.";

// A pin: the page ID of a Home page and the cell index of an item's top-left cell.
struct SourcePin {
  std::string page_id;
  int64_t cell = 0;
  bool operator==(const SourcePin&) const = default;
};

// App identifier to its pin, over all Home pages of one icon state.
using SourcePins = std::map<std::string, SourcePin, std::less<>>;

// What a search for a free cell found: the top-left cell (none when nothing fits) and
// the cursor to resume from.
struct PackedCell {
  std::optional<int64_t> cell;
  int64_t cursor = 0;
  bool operator==(const PackedCell&) const = default;
};

// The first cell at or after `cursor` where a `width` by `height` footprint fits inside a
// `rows` by `columns` grid (never wrapping a row) clear of `occupied`; its cells are added
// to `occupied` and the cursor resumes one past the placed cell. None, `occupied`
// untouched and the cursor at rows x columns (or unchanged when it started there or
// beyond) when nothing fits. Cells are numbered from 0, so a negative cursor searches from
// cell 0; a grid whose cell count does not fit in 64 bits has no cell (the cursor stays
// unchanged). Refuses nothing.
PackedCell first_free_packed_cell(int64_t cursor, std::set<int64_t>& occupied, int64_t width, int64_t height,
                                  int64_t rows, int64_t columns);

// Packs every Home page of the icon state `expected` (its Dock is ignored) on a `rows` by
// `columns` grid and returns the pin of every direct app, its page ID taken from
// `page_ids` (one per Home page). Folders and known widgets take cells without a pin;
// other records are skipped. ApplyBridgeError with one of the messages above for a record
// that cannot be packed, a page that overflows or an app met twice; refusals of
// `structural_app_identifier` pass unchanged.
SourcePins normalized_source_control_pins(const plist::Value& expected, const plist::Array& page_ids, int64_t rows,
                                          int64_t columns);

}  // namespace tessaloom::gridcommit::detail
