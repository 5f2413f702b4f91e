// A structural native-geometry witness: the phone's own geometry of the baseline Home
// Screen as it was captured (the baseline icon state, its page identifiers, the pin of
// every baseline app and widget, the apps the draft moves, and one anchor per baseline
// folder). The check holds it against the request and the reported grid, then holds the
// draft, the modern setter dictionary and the declared operations against it, so that
// every native change is declared and no app turns up from nowhere.
#pragma once

#include <string_view>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* WITNESS_SCHEMA_MESSAGE =
    "The structural native geometry witness has an unsupported schema.";
inline constexpr const char* WITNESS_CAPTURE_ID_MESSAGE = "The structural native geometry capture identity is invalid.";
inline constexpr const char* WITNESS_BASELINE_INVALID_MESSAGE = "The structural native geometry baseline is invalid.";
inline constexpr const char* WITNESS_BASELINE_STALE_MESSAGE = "The structural native geometry baseline is stale.";
inline constexpr const char* WITNESS_PAGE_BINDING_STALE_MESSAGE =
    "The structural native geometry page binding is stale.";
inline constexpr const char* WITNESS_GRID_METRICS_MESSAGE = "The native geometry grid metrics are invalid.";
inline constexpr const char* WITNESS_CHANGED_LIST_MESSAGE = "The structural changed-app list is invalid.";
inline constexpr const char* WITNESS_CHANGED_APP_ABSENT_MESSAGE =
    "A changed-app identity is absent from the draft Home pages.";
inline constexpr const char* WITNESS_APP_FROM_NOWHERE_MESSAGE =
    "A draft direct app has no baseline page or Dock placement.";
inline constexpr const char* WITNESS_ARRIVAL_UNMARKED_MESSAGE =
    "Every app arriving from the Dock or another container must be marked changed.";
inline constexpr const char* WITNESS_WIDGET_MEMBERSHIP_MESSAGE =
    "The structural draft changed known widget membership.";
inline constexpr const char* WITNESS_TARGET_GRID_MESSAGE =
    "Structural target pins differ from the reported grid metrics.";
inline constexpr const char* WITNESS_TARGET_PINS_MESSAGE =
    "Every structural target app, known widget, and bound folder must have one pin.";
inline constexpr const char* WITNESS_PIN_DELTAS_MESSAGE =
    "The structural changed-app list differs from native pin deltas.";
inline constexpr const char* WITNESS_WIDGET_GRANT_MESSAGE =
    "Widget movement requires its explicit structural placement trial grant.";
inline constexpr const char* WITNESS_APP_OPERATIONS_MESSAGE =
    "Structural app operation tags do not match the native app changes.";

// The labels under which the witness's and the request's baselines are decoded.
inline constexpr std::string_view WITNESS_BASELINE_LABEL = "native geometry baseline";
inline constexpr std::string_view REQUEST_BASELINE_LABEL = "request baseline Home state";

// `modern` itself when the witness `native_geometry` was taken from the request's baseline
// (`baseline_raw`, decoded as `baseline`, with Home pages `baseline_page_ids`), its anchors
// and pins hold on the grid of `metrics` ("homeScreenIconRows", "homeScreenIconColumns"),
// and the draft `expected` (pages `draft_page_ids`), the pins of `modern` ("listMetadata"
// under "listUniqueIdentifiers") and `operations` account for every native change:
// changed apps listed exactly, arrivals from the Dock or from anchored folders marked,
// widget membership kept and widget moves granted, every draft page pinning exactly its
// apps, widgets and bound folders (`folder_locations`, as
// `validate_structural_folder_locations` makes them), the target placed
// (`validate_structural_folder_target_occupancy`) and the app operation tags exactly those
// the changes need. ApplyBridgeError with the first broken rule's sentence (the constants
// above) or that of a called check. `metrics`, the page metadata of `modern`, the bindings
// and the anchors' two keys are read as earlier checks left them: where they break that
// form the call ends in std::invalid_argument. Changes no argument.
const plist::Value& validate_structural_native_geometry(const plist::Value& native_geometry,
                                                        const plist::Value& baseline_raw, const plist::Value& baseline,
                                                        const plist::Value& expected,
                                                        const plist::Value& baseline_page_ids,
                                                        const plist::Value& draft_page_ids, const plist::Value& modern,
                                                        const plist::Value& metrics, const NameSet& operations,
                                                        const plist::Array& folder_locations = plist::Array{});

}  // namespace tessaloom::gridcommit::detail
