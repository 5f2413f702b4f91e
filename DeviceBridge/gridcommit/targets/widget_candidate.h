// The offline widget candidate: a baseline Home state, the state a proposal asks for and
// the modern setter dictionary that would produce it. The proposal may move supported
// small widgets; it must pin every widget it moves, and every page that a move touches or
// that pins a small widget must be an ordinary page on the 4-by-6 grid whose pins name
// exactly its apps and supported small widgets.
#pragma once

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/targets/host_widget_moves.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit {

namespace detail {

inline constexpr const char* NO_MOVED_OR_PINNED_WIDGET_MESSAGE =
    "The offline candidate contains no moved or pinned small widget.";
inline constexpr const char* MOVED_WIDGET_PIN_MESSAGE = "Every moved small widget requires an explicit target pin.";
inline constexpr const char* UNRELATED_EMPTY_PINS_MESSAGE = "An unrelated modern page contains an empty pin set.";
inline constexpr const char* UNSUPPORTED_HOST_PAGE_RECORD_MESSAGE =
    "A widget origin, target, or pinned page contains an unsupported record.";
inline constexpr const char* AFFECTED_PAGE_GRID_MESSAGE = "Every affected widget page requires a 4-by-6 pin grid.";
inline constexpr const char* AFFECTED_PAGE_PINS_MESSAGE =
    "Every app and supported widget on an affected page must be pinned exactly once.";

// Ties the pins of `modern` ("listUniqueIdentifiers", "listMetadata" with each page's
// "fixedLocations" and grid) to `projection`, the widget move projection of `baseline`
// and `expected`. The relevant pages are the affected pages and every page that pins a
// supported small widget; they are examined in ascending page index. ApplyBridgeError,
// the first failing rule deciding: the refusal of `custom_widget_records` on `expected`;
// WIDGET_PIN_WRONG_PAGE_MESSAGE when a page pins a supported small widget that `expected`
// puts on another page; NO_MOVED_OR_PINNED_WIDGET_MESSAGE; MOVED_WIDGET_PIN_MESSAGE;
// UNRELATED_EMPTY_PINS_MESSAGE for an empty pin map of a page that is not relevant; then,
// page by page, UNSUPPORTED_HOST_PAGE_RECORD_MESSAGE unless the page is ordinary
// (`host_page_is_ordinary`) in the baseline and in `expected`,
// AFFECTED_PAGE_GRID_MESSAGE unless its grid is exactly the integers 6 rows by 4 columns,
// AFFECTED_PAGE_PINS_MESSAGE unless its pins are exactly its direct apps and supported
// small widgets.
//
// `modern` is expected to have passed the modern payload check. One that breaks what that
// check guarantees is refused with the sentence the check gives for the same fault:
// PAGE_IDENTITY_METADATA_MESSAGE unless "listUniqueIdentifiers" is a list naming each Home
// page of `expected` and "listMetadata" a dictionary; METADATA_UNKNOWN_PAGE_MESSAGE for a
// metadata key that names no listed page; FIXED_METADATA_SHAPE_MESSAGE for a page detail
// that is not a dictionary holding a "fixedLocations" dictionary.
void validate_host_widget_pin_coverage(const WidgetMoveProjection& projection, const plist::Value& modern,
                                       const plist::Value& expected, const plist::Value& baseline);

}  // namespace detail

// `modern` itself, unchanged, when the candidate passes: the widget move projection of
// `baseline` and `expected`, the modern payload check of `modern` against `expected` with
// host-only widgets allowed, and the host widget pin coverage, in that order. The first
// refusal (ApplyBridgeError) ends the check and passes unchanged. Changes no argument.
const plist::Value& validate_widget_candidate(const plist::Value& baseline, const plist::Value& expected,
                                              const plist::Value& modern);

}  // namespace tessaloom::gridcommit
