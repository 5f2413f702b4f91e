// The modern payload of an Apply request is written to the phone as it arrived, so before
// the write it must say nothing beyond the checked expected returned order: its app lists
// equal the expected state's modern form, its page identifiers are unique canonical UUIDs,
// and its per-page pins place apps (and at most one reviewed small widget) only in the
// ways the calling profile allows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* MODERN_ARCHIVE_SHAPE_MESSAGE = "The modern payload has an unsupported archive shape.";
inline constexpr const char* FOLDER_PIN_RECORD_MESSAGE = "A structural folder pin does not bind one target record.";
inline constexpr const char* FOLDER_PIN_FOLDER_MESSAGE = "A structural folder pin does not bind a modern folder.";
inline constexpr const char* FOLDER_UUID_DIFFERS_MESSAGE =
    "A modern folder UUID differs from its explicit target binding.";
inline constexpr const char* MODERN_APP_LISTS_DIFFER_MESSAGE =
    "The modern app lists differ from the checked returned-order projection.";
inline constexpr const char* PAGE_IDENTITY_METADATA_MESSAGE = "The modern page identity metadata is invalid.";
inline constexpr const char* PAGE_IDENTIFIER_INVALID_MESSAGE = "A modern page identifier is invalid.";
inline constexpr const char* PAGE_IDENTIFIERS_NOT_UNIQUE_MESSAGE = "Modern page identifiers must be unique.";
inline constexpr const char* METADATA_UNKNOWN_PAGE_MESSAGE = "Modern page metadata names an unknown page.";
inline constexpr const char* STRUCTURAL_GRID_METRICS_MESSAGE = "Structural target grid metrics are invalid.";
inline constexpr const char* DIRECT_APP_MAP_AMBIGUOUS_MESSAGE = "The direct app position map is ambiguous.";
inline constexpr const char* FIXED_METADATA_SHAPE_MESSAGE = "Modern fixed-location metadata has an unsupported shape.";
inline constexpr const char* FIXED_GRID_METADATA_MESSAGE = "Modern fixed-location grid metadata is invalid.";
inline constexpr const char* FIXED_LOCATIONS_INVALID_MESSAGE = "Modern fixed locations are invalid or ambiguous.";
inline constexpr const char* WIDGET_PIN_SCOPE_MESSAGE =
    "The widget pin is outside the reviewed same-page small-widget scope.";
inline constexpr const char* FOOTPRINT_OUTSIDE_PAGE_MESSAGE = "A fixed footprint extends outside its page.";
inline constexpr const char* FOOTPRINTS_OVERLAP_MESSAGE = "Fixed app and widget footprints overlap.";
inline constexpr const char* NO_PLACEMENT_PINS_MESSAGE = "The modern payload contains no explicit app placement pins.";
inline constexpr const char* ONE_WIDGET_PIN_MESSAGE = "Only one widget pin per captured editing session is reviewed.";

// The pin check of a structural trial: (payload, expected state, page identifiers,
// page metadata, direct apps of each page, folder location records, grid rows, grid
// columns). It refuses with ApplyBridgeError; its result is the payload.
using StructuralPinCheck =
    std::function<void(const plist::Value& modern, const plist::Value& expected, const plist::Array& page_ids,
                       const plist::Dictionary& metadata, const std::vector<NameSet>& page_apps,
                       const plist::Array& folder_locations, int64_t grid_rows, int64_t grid_columns)>;

struct ModernPayloadOptions {
  // Pins go to the host-widget pin check.
  bool allow_host_only_widgets = false;
  // Folder records are bound to `folder_locations` first and pins go to `structural_pins`.
  bool structural_trial = false;
  std::optional<plist::Array> folder_locations;  // none counts as empty
  std::optional<plist::Value> grid_rows;
  std::optional<plist::Value> grid_columns;
  // The payload may also hold "ignored".
  bool library_preservation = false;
  // Required in a structural trial.
  StructuralPinCheck structural_pins;
};

// `modern` itself when it passes every check for the expected state `expected` (already
// accepted by `valid_state`); ApplyBridgeError with the first failing check's sentence
// otherwise. Refusals of the checks it calls pass unchanged. Changes neither argument.
const plist::Value& validate_modern_payload(const plist::Value& modern, const plist::Value& expected,
                                            const ModernPayloadOptions& options = {});

}  // namespace tessaloom::gridcommit::detail
