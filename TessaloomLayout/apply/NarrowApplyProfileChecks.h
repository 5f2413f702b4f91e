// The checks the Apply approval runs itself, besides the Dock profiles and the folder
// projections: the pin maps of a proposal's fixed locations, the widget checks and the
// proposal-against-baseline check every route passes, the app-only proof, the folder-name
// proof and the authored target's App Library membership check.
//
// The Boolean checks answer false on any parse error. The two verifications throw
// reading::DedicatedLayoutBridgeError (collateralChange) or pass a parse error on; the
// approval reads every throw as a refusal. Nothing here keeps state.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "TessaloomLayout/apply/ApplyIconStateReading.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftProposal.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::apply {

// appID to (pageID, cellIndex); every location on the 6 × 4 grid with cellIndex = row × 4
// + column, no app twice; else none.
std::optional<NormalizedPinMap> normalizedHomePins(std::span<const encoders::RicherLayoutFixedLocation> locations);
// displayIdentifier to (pageID, cellIndex); every location 2 × 2 with row 0 to 5, column
// 0 to 3 and cellIndex = row × 4 + column, no display identifier twice; else none.
std::optional<NormalizedPinMap> normalizedWidgetPins(
    std::span<const encoders::RicherLayoutFixedWidgetLocation> locations);

// True when some fixed widget location does not name exactly one small custom 2 × 2
// widget record of the original icon state.
bool hasUnverifiableFixedWidgets(std::span<const uint8_t> originalIconState,
                                 const encoders::RicherLayoutDraftProposal& proposal);

// The consistency check every route passes: payloads present, pins and the expected Home
// apps agree, widget rules for the route, everything canonicalises.
bool proposalMatchesBaseline(const model::DeviceLayoutState& original,
                             const encoders::RicherLayoutDraftProposal& proposal, bool structural, bool authored);

// Every id is one of the proposal's baselinePageIDs.
bool pagesAreInBaseline(std::span<const std::string> pageIDs, const encoders::RicherLayoutDraftProposal& proposal);

// The display identifier of a custom widget record (small, medium or large) that is one of
// `displayIdentifiers`; none otherwise.
std::optional<std::string> pinnedWidgetDisplayIdentifier(const plist::Value& record,
                                                         const std::set<std::string>& displayIdentifiers);

// The app-only proof: the Dock unchanged, apps and the given pinned widgets may move,
// every page keeps its other entries in order and its count of empty slots. Throws when a
// record cannot be serialised.
bool appOnlyExpectationConsistent(std::span<const uint8_t> originalIconState,
                                  std::span<const uint8_t> expectedReturnedOrder,
                                  const std::set<std::string>& widgetDisplayIdentifiers);

// The folder-name proof. Throws collateralChange, or a parse error.
void verifyFolderNameApply(const model::DeviceLayoutState& original,
                           const encoders::RicherLayoutDraftProposal& proposal);

// The authored target's App Library check: apps leave the Home pages only into "ignored",
// and apps that leave or join carry the library source state's records. Throws
// collateralChange, or a parse error.
void verifyAuthoredTargetLibraryMembership(const model::DeviceLayoutState& original,
                                           const encoders::RicherLayoutDraftProposal& proposal);

}  // namespace tessaloom::apply
