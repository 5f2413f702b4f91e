// The page checks the narrow Dock and folder profiles share: the Home pages keep their
// identities, order and page UUIDs, and every direct Home app is pinned in the modern
// payload exactly where its page packs it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "DeviceBridge/gridcommit/authored/source_control_pins.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

// The phone the narrow profiles were reviewed on: a Home grid of 6 rows by 4 columns and a
// Dock of four.
inline constexpr int64_t REVIEWED_GRID_ROWS = 6;
inline constexpr int64_t REVIEWED_GRID_COLUMNS = 4;
inline constexpr int64_t REVIEWED_GRID_CELLS = REVIEWED_GRID_ROWS * REVIEWED_GRID_COLUMNS;
inline constexpr int64_t REVIEWED_DOCK_CAPACITY = 4;
inline constexpr size_t REVIEWED_DOCK_APPS = 4;

inline constexpr const char* PROFILE_PAGE_ORDER_MESSAGE = "The profile changed page identity or order.";
inline constexpr const char* PROFILE_PAGE_UUIDS_MESSAGE = "The profile page UUID bindings are invalid.";
inline constexpr const char* MODERN_PAGE_UUIDS_CHANGED_MESSAGE = "The modern payload changed page UUID bindings.";
inline constexpr const char* UNNEEDED_PAGE_TARGET_MESSAGE = "The profile contains an unneeded page target.";
inline constexpr const char* HOME_APP_PIN_DIFFERS_MESSAGE =
    "A direct Home app pin differs from its normalized source control.";
inline constexpr const char* UNKNOWN_PAGE_TARGET_MESSAGE = "The modern payload names an unknown page target.";
inline constexpr const char* DIRECT_HOME_APPS_DIFFER_MESSAGE =
    "The direct Home apps differ from normalized source controls.";

// The profile's page IDs (its "baselinePageIDs", the very list it holds) and page UUID
// bindings (its "pageUUIDBindings").
struct PageBindings {
  const plist::Array* page_ids = nullptr;
  const plist::Dictionary* bindings = nullptr;
};

// Reads "baselinePageIDs", "draftPageIDs" and "pageUUIDBindings" of `profile` (whose key
// set the caller has checked): both page ID lists valid for their state and equal, and the
// bindings a dictionary of strings keyed by exactly the page IDs; with `distinct_uuids`,
// every page has its own non-empty UUID. ApplyBridgeError otherwise.
PageBindings unchanged_page_bindings(const plist::Dictionary& profile, const plist::Value& baseline,
                                     const plist::Value& expected, bool distinct_uuids = false);

// Runs the modern payload check (host-only widgets allowed), then requires the payload's
// "listUniqueIdentifiers" to be the bound UUIDs of `page_ids` in page order; returns that
// list.
const plist::Array& require_bound_host_modern_pages(const plist::Value& modern, const plist::Value& expected,
                                                    const plist::Dictionary& bindings, const plist::Array& page_ids);

// The payload's "listMetadata", once `require_bound_host_modern_pages` has accepted
// `modern` (the payload check requires a dictionary there). ApplyBridgeError
// MODERN_ARCHIVE_SHAPE_MESSAGE for a payload that has none.
const plist::Dictionary& bound_page_metadata(const plist::Value& modern);

// True when `pins` name exactly the direct apps of the Home pages of `expected` (a valid
// state; its Dock and folder children are not looked at). The refusals of
// `structural_app_identifier` pass unchanged.
bool pins_match_direct_home_apps(const SourcePins& pins, const plist::Value& expected);

// True when the "listMetadata" of `modern` (a payload whose shape has been checked) is
// typed-equal to the metadata that pins exactly `pins`: for each Home page of `expected`
// that holds a direct app, under that page's entry of `page_uuids`, "fixedLocations" (each
// pin of the page by app identifier) with "fixedLocationsGridRows" `rows` and
// "fixedLocationsGridColumns" `columns`, and nothing for the other pages. False when such
// a page has no UUID text in `page_uuids`. `page_ids` holds one page ID per Home page.
bool modern_metadata_pins_exactly(const plist::Value& modern, const plist::Value& expected,
                                  const plist::Array& page_ids, const plist::Array& page_uuids, const SourcePins& pins,
                                  int64_t rows, int64_t columns);

// Every Home page with direct apps carries in `metadata` (the payload's "listMetadata")
// exactly its apps at their `pins` on the `rows` by `columns` grid, a page without direct
// apps carries nothing, and the metadata names no page outside `page_uuids`.
void require_exact_page_app_pins(const plist::Dictionary& metadata, const plist::Value& expected,
                                 const plist::Array& page_ids, const plist::Array& page_uuids, const SourcePins& pins,
                                 int64_t rows, int64_t columns);

}  // namespace tessaloom::gridcommit::detail
