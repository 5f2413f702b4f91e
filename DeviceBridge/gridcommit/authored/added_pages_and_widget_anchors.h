// Two checks of an authored target's pages: a Home page the target adds must hold
// something, and every widget of a known size on a target Home page must be pinned in the
// modern payload on the aligned cells of the reviewed 4-by-6 grid.
#pragma once

#include <cstdint>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* EMPTY_ADDED_PAGE_MESSAGE =
    "Ordinary authored targets cannot add an empty Home Screen page.";
inline constexpr const char* WIDGET_GRID_BINDINGS_MESSAGE =
    "Ordinary widget targets require the reviewed grid and page bindings.";
inline constexpr const char* WIDGET_NO_ANCHOR_MESSAGE = "An ordinary widget target has no explicit native anchor.";
inline constexpr const char* WIDGET_INVALID_ANCHOR_MESSAGE = "An ordinary widget target has an invalid native anchor.";
inline constexpr const char* WIDGET_ANCHOR_ALIGNMENT_MESSAGE =
    "The ordinary widget anchor is outside the qualified alignment.";

// Every draft page ID that is not among `baseline_page_ids` names a Home page the target
// adds (draft position i is element i + 1 of `expected`); that page must hold a direct
// app, a folder ("listType" "folder") or a widget of known size, else ApplyBridgeError
// EMPTY_ADDED_PAGE_MESSAGE. An added page ID with no page in `expected` counts as an
// empty page. The caller has checked `draft_page_ids` (strings, one per page);
// `baseline_page_ids` that is not a list, or holds a list or a dictionary, is refused with
// "The baseline page identities are invalid.". `baseline` (the baseline state) is not read.
void validate_ordinary_authored_added_pages(const plist::Value& baseline, const plist::Value& expected,
                                            const plist::Value& baseline_page_ids, const plist::Value& draft_page_ids);

// Every widget of known size on a Home page of `expected` must have a cell in its page's
// "fixedLocations" (looked up by page under the modern payload's "listUniqueIdentifiers")
// on an even row, and in column 0 or, for a small widget, column 0 or 2. `rows` and
// `columns` are the reported grid, which must be 6 by 4. ApplyBridgeError
// WIDGET_GRID_BINDINGS_MESSAGE for malformed page identifiers or metadata or another
// grid, WIDGET_NO_ANCHOR_MESSAGE, WIDGET_INVALID_ANCHOR_MESSAGE, or
// WIDGET_ANCHOR_ALIGNMENT_MESSAGE. `modern` must be a dictionary and `draft_page_ids` a
// list (std::invalid_argument otherwise).
void validate_ordinary_authored_widget_anchors(const plist::Value& expected, const plist::Value& modern,
                                               const plist::Value& draft_page_ids, int64_t rows, int64_t columns);

}  // namespace tessaloom::gridcommit::detail
