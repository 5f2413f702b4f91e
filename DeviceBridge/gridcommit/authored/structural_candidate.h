// The last checks an authored target passes before it may be written: the structural
// comparison of the baseline and expected Home states, then the modern setter payload and
// its pins. In a structural trial the pins must place every direct app, known widget and
// bound folder of the expected state exactly once, inside its page, clear of the page's
// other pins, and each bound folder at the cell its location names.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/state/structural_folder_matching.h"
#include "DeviceBridge/gridcommit/state/structural_snapshot.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* STRUCTURAL_WIDGET_SIZE_MESSAGE = "A structural trial contains an unsupported widget size.";
inline constexpr const char* STRUCTURAL_WIDGET_APP_COLLISION_MESSAGE =
    "A structural widget identity collides with a Home app identity.";
inline constexpr const char* STRUCTURAL_FOLDER_PINS_AMBIGUOUS_MESSAGE = "Structural folder pins are ambiguous.";
inline constexpr const char* STRUCTURAL_PAGE_PINS_MESSAGE =
    "Every structural target app, known widget, and bound folder must have one pin.";
inline constexpr const char* STRUCTURAL_PIN_GRID_MESSAGE =
    "Structural target pins differ from the reported grid metrics.";
inline constexpr const char* STRUCTURAL_PINS_INVALID_MESSAGE = "Structural target pins are invalid or ambiguous.";
inline constexpr const char* STRUCTURAL_WIDGET_GRID_MESSAGE = "Known widget pins require the reported 4-by-6 grid.";
inline constexpr const char* STRUCTURAL_FOLDER_PIN_LOCATION_MESSAGE =
    "A folder pin differs from its explicit target location.";
inline constexpr const char* STRUCTURAL_EXTRA_PIN_MESSAGE = "A structural target contains an extra or unknown pin.";
inline constexpr const char* STRUCTURAL_FOOTPRINT_OUTSIDE_MESSAGE =
    "A structural target footprint extends outside its page.";
inline constexpr const char* STRUCTURAL_FOOTPRINTS_OVERLAP_MESSAGE =
    "Structural app, widget, and folder footprints overlap.";
inline constexpr const char* STRUCTURAL_PIN_COVERAGE_INCOMPLETE_MESSAGE =
    "Structural target pin coverage is incomplete.";

// The pin check of a structural trial, as the modern payload check calls it once it has
// accepted the payload's shape, page identifiers and metadata keys: `page_ids` and
// `metadata` are the payload's "listUniqueIdentifiers" (one per Home page of `expected`)
// and "listMetadata", `page_apps` the direct apps of each modern page, `folder_locations`
// the folder location records (Dock folders, page index -1, take no part), and `rows` by
// `columns` (both positive) the reported grid. Returns `modern` when every Home page pins
// exactly its direct apps, its custom widgets and the folders bound to it, each key once
// in the whole payload, on the reported grid (widgets only on 6 rows by 4 columns), inside
// the page and clear of the page's other pins, every bound folder at its own cell, and the
// pins of all pages are exactly the widgets, the bound folders and the modern pages' apps.
// ApplyBridgeError with the first failing rule's sentence otherwise; refusals of
// `custom_widget_records`, `known_app_ids` and `direct_app_identifier` pass unchanged. A
// page detail that is not a dictionary of "fixedLocations" (a dictionary),
// "fixedLocationsGridRows" and "fixedLocationsGridColumns" is refused with
// FIXED_METADATA_SHAPE_MESSAGE when its page is reached. Changes no argument.
const plist::Value& validate_structural_modern_pins(const plist::Value& modern, const plist::Value& expected,
                                                    const plist::Array& page_ids, const plist::Dictionary& metadata,
                                                    const std::vector<NameSet>& page_apps,
                                                    const plist::Array& folder_locations, int64_t rows,
                                                    int64_t columns);

struct StructuralCandidateOptions {
  // Check the payload as a structural trial (folder records bound to `folder_locations`,
  // pins by `validate_structural_modern_pins` on the `grid_rows` by `grid_columns` grid);
  // otherwise with host-only widgets allowed, then its small-widget pin coverage.
  bool structural_trial = false;
  // The folder location records; null counts as none. Must outlive the call.
  const plist::Array* folder_locations = nullptr;
  // The reported grid, as read: the payload check refuses anything but positive integers.
  std::optional<plist::Value> grid_rows;
  std::optional<plist::Value> grid_columns;
  // Handed unchanged to the structural projection (and its folder matching).
  std::span<const FolderBinding> explicit_folder_matches = {};
  const SerializedRecordSet* restored_captured_folder_records = nullptr;
  bool allow_trailing_false_normalization = false;
  // Handed to the structural projection and to the payload check ("ignored" allowed).
  bool library_preservation = false;
};

// `modern` itself when `expected` differs from `baseline` only as `operations` grant
// (`validate_structural_projection`, with `baseline_page_ids` and `draft_page_ids`) and the
// modern payload passes `validate_modern_payload` for `expected`: in a structural trial
// with the structural pin check above, otherwise with host-only widgets allowed and then
// `validate_structural_modern_pin_coverage`. The refusals of those checks pass unchanged,
// the first one ends the call. Changes no argument.
const plist::Value& validate_structural_candidate(const plist::Value& baseline, const plist::Value& expected,
                                                  const plist::Value& modern, const plist::Value& baseline_page_ids,
                                                  const plist::Value& draft_page_ids, const plist::Value& operations,
                                                  const StructuralCandidateOptions& options = {});

}  // namespace tessaloom::gridcommit::detail
