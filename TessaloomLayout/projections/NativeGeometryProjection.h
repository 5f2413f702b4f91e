// The two gates of a richer proposal's native geometry: the witness validation that
// every proposal carrying a witness of its Read passes before the dedicated transport
// writes it, and the projection of an authored target that proves the payload to be
// exactly the modern form of the expected returned order on the phone's 4 by 6 grid and
// hands the structural projection its folder record facts. Both are pure: they read
// their arguments, keep nothing and either return or throw. Refusals are
// editor::RicherLayoutDraftEncoderError (invalidNativeGeometry, or
// folderWirePlacementUnavailable where folders cannot be placed); property-list reader
// and canonical-form errors pass through unchanged.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "TessaloomLayout/encoders/RawItemRecordProjection.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftProposal.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/projections/RicherNativeGeometryValidation.h"
#include "TessaloomLayout/projections/RicherNativeGeometryWitness.h"
#include "TessaloomLayout/reading/ReturnedOrderDraftOperations.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::projections {

// What the projection of an authored target hands to the structural projection, in the
// order it takes them.
struct NativeGeometryProjection {
  // Canonical bytes of each authored source folder record that has a fixed folder
  // location, to the canonical bytes of the record that location carries.
  std::map<std::vector<uint8_t>, std::vector<uint8_t>> folderRecordTargets;
  // Canonical bytes of each fixed folder location of a captured (not authored) folder
  // that carries its captured record unchanged.
  std::set<std::vector<uint8_t>> preservedFolderRecords;

  bool operator==(const NativeGeometryProjection&) const = default;
};

}  // namespace tessaloom::projections

namespace tessaloom::projections::RicherNativeGeometryValidation {

// Proves that the proposal's witness describes `original`, that the expected returned
// order, the modern payload and the fixed folder and widget locations agree with each
// other and with the reported grid, and that no app or widget moved that the proposal
// does not declare as moved. `permitsWidgetMoves` false also requires no
// changed-position widgets; `permitsFolderPlacements` false refuses any folder on a
// top-level list of either icon state with folderWirePlacementUnavailable.
void validateWitness(const model::DeviceLayoutState& original, const encoders::RicherLayoutDraftProposal& proposal,
                     bool permitsWidgetMoves, bool permitsFolderPlacements);

// Checks an authored-target proposal without a witness against `original` on the 4 by 6
// grid and answers its folder record facts. `allowedOperations` are the kinds besides
// the app-order kinds the proposal may carry; the three switches turn on the check of
// added pages, of folder metrics and of widget alignment.
NativeGeometryProjection projectNativeState(const model::DeviceLayoutState& original,
                                            const encoders::RicherLayoutDraftProposal& proposal,
                                            const reading::ReturnedOrderDraftOperationSet& allowedOperations,
                                            bool checkAddedPages, bool checkFolderMetrics, bool checkWidgetAlignment);

// --- Steps of the projection ---

// The app identifiers of the container's own leaves in order, then those of every
// folder's pages, folder by folder.
std::vector<std::string> appIdentifiersIncludingFolders(const RawList& container);
// The app identifiers of a folder record's pages, page by page; empty for anything
// whose "iconLists" is not a list of lists.
std::vector<std::string> folderChildAppIdentifiers(const plist::Value& item);
// The app identifiers of the page's own leaves in order; folders are not entered.
std::vector<std::string> directAppIdentifiers(const RawList& page);
// The fixed widget location of the widget exists and has the anchor's page, cell and
// size. The locations are keyed by the widget's display identifier, as the anchors are.
bool anchorMatchesFixedWidgetLocation(
    const std::string& widgetIdentifier, const ExpectedWidgetAnchor& anchor,
    const std::map<std::string, encoders::RicherLayoutFixedWidgetLocation>& fixedByDisplayIdentifier);
// Every container through encoders::projectRawItemList with no kept records; the first
// error is passed on.
std::vector<plist::Array> projectContainers(const std::vector<RawList>& containers, const encoders::AppIDSet& appIDs);
// The baseline folder records, in order, whose canonical bytes are `canonicalRecord`.
std::vector<plist::Value> baselineFoldersWithRecord(const std::vector<plist::Value>& baselineFolders,
                                                    const std::vector<uint8_t>& canonicalRecord);

// The pin map of each page UUID, in order, from the payload's "listMetadata" (a
// dictionary): a UUID without an entry gets an empty map; an entry must hold exactly
// "fixedLocations" (identifier to whole number), "fixedLocationsGridRows" equal to
// `rows` and "fixedLocationsGridColumns" equal to `columns`.
std::vector<PinMap> draftPinMaps(const plist::Dictionary& listMetadata, const std::vector<std::string>& pageUUIDs,
                                 int64_t columns, int64_t rows);

// Reads a property list the proposal or the phone supplied, within the bounds of the
// canonical form (size, value count, depth). Throws plist::PlistError.
plist::Value readBoundedPropertyList(std::span<const uint8_t> data);

}  // namespace tessaloom::projections::RicherNativeGeometryValidation
