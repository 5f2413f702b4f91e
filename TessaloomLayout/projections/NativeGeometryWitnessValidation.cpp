/*
 * Decides whether a draft proposal may stand on the native geometry that an approved device state
 * reports. validateWitness drives the work as a chain in which later steps rely on earlier ones:
 * the grid comes first, then the witness itself, the icon lists, the wire payload and its pin
 * maps, and last the comparisons between baseline and draft. Lists, page ids and pin maps are
 * parallel sequences, so their sizes are matched before they are indexed together. Success is
 * silent, and a failed check throws.
 */
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/projections/NativeGeometryProjection.h"
#include "TessaloomLayout/projections/RicherNativeGeometryValidation.h"

namespace tessaloom::projections::RicherNativeGeometryValidation {

namespace {

using editor::RicherLayoutDraftEncoderError;
using editor::RicherLayoutDraftEncoderErrorCase;
using reading::ReturnedOrderDraftOperation;

[[noreturn]] void refuse() {
  throw RicherLayoutDraftEncoderError(RicherLayoutDraftEncoderErrorCase::invalidNativeGeometry);
}

// Later statements may dereference what was tested, because a false condition never returns. The
// argument is evaluated before the call, so a null test and the use of that pointer must be joined
// by && to short-circuit.
void require(bool condition) {
  if (!condition) refuse();
}

constexpr int64_t kMaxGridSide = 20;
// Tighter than the side limit alone: 16 by 16 gives 256 and passes, while 20 by 13 has permitted
// sides but 260 cells and is refused.
constexpr int64_t kMaxGridCells = 256;

struct Grid {
  int64_t columns = 0;
  int64_t rows = 0;
};

// The Home grid the approved state reports: each side 1 to 20, at most 256 cells.
Grid reportedGrid(const model::DeviceLayoutState& original) {
  // Keep this value in scope, since the dictionary pointer and the looked-up entries point into
  // it.
  const plist::Value metrics = readBoundedPropertyList(original.metrics);
  const plist::Dictionary* dictionary = metrics.asDictionary();
  require(dictionary != nullptr);
  const std::optional<int64_t> rows = integerValue(dictionary->find("homeScreenIconRows"));
  const std::optional<int64_t> columns = integerValue(dictionary->find("homeScreenIconColumns"));
  require(rows && columns);
  // Both sides are bounded before they are multiplied, so the product below is at most 400 and
  // cannot overflow.
  require(*rows >= 1 && *rows <= kMaxGridSide && *columns >= 1 && *columns <= kMaxGridSide);
  require(*rows * *columns <= kMaxGridCells);
  return {*columns, *rows};
}

// Any folder record on a top-level list of either icon state, unless folders may be placed.
void scanForFolders(const std::vector<RawList>& approved, const std::vector<RawList>& expected,
                    bool permitsFolderPlacements) {
  if (permitsFolderPlacements) return;
  // The Dock is scanned along with the pages, and a folder in the approved state alone is enough
  // to refuse, even if the draft no longer has it.
  for (const std::vector<RawList>* lists : {&approved, &expected}) {
    for (const RawList& list : *lists) {
      if (std::any_of(list.begin(), list.end(), [](const plist::Value& entry) { return isFolderLeaf(entry); })) {
        // Uses its own error case, so callers can tell an unsupported folder placement from bad
        // geometry.
        throw RicherLayoutDraftEncoderError(RicherLayoutDraftEncoderErrorCase::folderWirePlacementUnavailable);
      }
    }
  }
}

// The page UUIDs of the payload: exactly the trial UUIDs of the draft pages, in order.
std::vector<std::string> payloadPageUUIDs(const plist::Dictionary& payload,
                                          const encoders::RicherLayoutDraftProposal& proposal) {
  const plist::Value* value = payload.find("listUniqueIdentifiers");
  require(value != nullptr && value->asArray() != nullptr);
  std::vector<std::string> uuids;
  for (const plist::Value& entry : *value->asArray()) {
    const std::string* uuid = entry.asString();
    require(uuid != nullptr);
    uuids.push_back(*uuid);
  }
  // Vector equality checks count, order and text together. An unbound draft page is left out of
  // the right-hand side, so this alone does not prove one UUID per draft page; validateWitness
  // compares the pin maps with the pages later.
  require(uuids == boundPageIDs(proposal.draftPageIDs, proposal));
  return uuids;
}

// "listMetadata": a dictionary whose every key is one of the page UUIDs.
const plist::Dictionary& payloadListMetadata(const plist::Dictionary& payload, const std::vector<std::string>& uuids) {
  // The returned reference points into the payload, which must outlive it.
  const plist::Value* value = payload.find("listMetadata");
  require(value != nullptr && value->asDictionary() != nullptr);
  const plist::Dictionary& metadata = *value->asDictionary();
  // Checked in one direction only: a page without metadata passes here, but metadata for an
  // unknown page does not.
  for (const auto& [key, entry] : metadata) require(std::find(uuids.begin(), uuids.end(), key) != uuids.end());
  return metadata;
}

// A folder that the draft creates, moves or removes must be declared by the operations.
void checkFolderOperations(const RicherNativeGeometryWitness& witness,
                           const encoders::RicherLayoutDraftProposal& proposal) {
  std::map<std::string, const RicherNativeFolderAnchor*> anchors;
  // The map stores pointers into the witness, and emplace keeps the first anchor if an id repeats.
  for (const RicherNativeFolderAnchor& anchor : witness.folderAnchors) anchors.emplace(anchor.localFolderID, &anchor);
  const auto declares = [&](ReturnedOrderDraftOperation operation) { return proposal.operations.contains(operation); };
  std::set<std::string> locatedFolderIDs;
  for (const encoders::RicherLayoutFixedFolderLocation& location : proposal.fixedFolderLocations) {
    locatedFolderIDs.insert(location.localFolderID);
    const auto anchor = anchors.find(location.localFolderID);
    // A located folder without a baseline anchor counts as new. One with an anchor counts as moved
    // if either page or cell differs, so going from cell 5 to cell 6 on the same page already
    // needs existingFolderPlacement.
    if (anchor == anchors.end()) {
      require(declares(ReturnedOrderDraftOperation::folderCreationOrRemoval));
    } else if (anchor->second->pageID != location.pageID || anchor->second->cellIndex != location.cellIndex) {
      require(declares(ReturnedOrderDraftOperation::existingFolderPlacement));
    }
  }
  // The reverse pass finds removed folders, which the loop above cannot see because they have no
  // location in the draft.
  for (const auto& [folderID, anchor] : anchors) {
    if (!locatedFolderIDs.contains(folderID)) require(declares(ReturnedOrderDraftOperation::folderCreationOrRemoval));
  }
}

// Every app and widget of the draft pages sits where the witness pinned it in the
// baseline, unless the proposal declares it as moved; every declared app is on a page.
void checkPinsAgainstBaseline(const RicherNativeGeometryWitness& witness,
                              const encoders::RicherLayoutDraftProposal& proposal,
                              const std::vector<RawList>& draftPages, const std::vector<PinMap>& pinMaps, Grid grid,
                              bool permitsWidgetMoves) {
  std::map<std::string, std::pair<std::string, int64_t>> baselinePositions;
  // Pins and page ids are paired by index, and the loop stops at the shorter of the two.
  for (size_t i = 0; i < witness.fixedLocations.size() && i < proposal.baselinePageIDs.size(); ++i) {
    for (const auto& [identifier, cell] : witness.fixedLocations[i]) {
      baselinePositions.emplace(identifier, std::pair{proposal.baselinePageIDs[i], cell});
    }
  }
  // An identifier unknown to the baseline fails as well, so an app new to the pages passes only
  // when it is listed in changedPositionAppIDs.
  const auto keptPosition = [&](const std::string& identifier, const std::string& pageID, int64_t cell) {
    const auto baseline = baselinePositions.find(identifier);
    require(baseline != baselinePositions.end() && baseline->second == std::pair{pageID, cell});
  };
  // Icon states name widgets by display identifier but the changed set holds widget ids; the fixed
  // widget locations link the two.
  const auto declaredMovedWidget = [&](const std::string& displayIdentifier) {
    return std::any_of(proposal.fixedWidgetLocations.begin(), proposal.fixedWidgetLocations.end(),
                       [&](const encoders::RicherLayoutFixedWidgetLocation& location) {
                         return location.displayIdentifier == displayIdentifier &&
                                proposal.changedPositionWidgetIDs.contains(location.widgetID);
                       });
  };

  std::set<std::string> seenApps;
  for (size_t i = 0; i < draftPages.size(); ++i) {
    const std::string& pageID = proposal.draftPageIDs.at(i);
    for (const plist::Value& entry : draftPages[i]) {
      // A false entry is a placeholder, and folders are covered by checkFolderOperations. A true
      // Boolean is not skipped and makes leafFootprint throw.
      if (const bool* flag = entry.asBoolean(); (flag && !*flag) || isFolderLeaf(entry)) continue;
      const LeafFootprint footprint = leafFootprint(entry, grid.columns, grid.rows);
      const auto pin = pinMaps.at(i).find(footprint.identifier);
      require(pin != pinMaps.at(i).end());
      if (!footprint.isWidget) {
        seenApps.insert(footprint.identifier);
        if (!proposal.changedPositionAppIDs.contains(footprint.identifier)) {
          keptPosition(footprint.identifier, pageID, pin->second);
        }
      } else if (!(permitsWidgetMoves && declaredMovedWidget(footprint.identifier))) {
        keptPosition(footprint.identifier, pageID, pin->second);
      }
    }
  }
  // Apps in the Dock or inside folders are not in seenApps, so declaring one of them as moved is
  // refused.
  for (const std::string& appID : proposal.changedPositionAppIDs) require(seenApps.contains(appID));
}

}  // namespace

void validateWitness(const model::DeviceLayoutState& original, const encoders::RicherLayoutDraftProposal& proposal,
                     bool permitsWidgetMoves, bool permitsFolderPlacements) {
  require(proposal.nativeGeometryWitness.has_value());
  const RicherNativeGeometryWitness& witness = *proposal.nativeGeometryWitness;
  // Without permission for widget moves, even declaring one is refused, before any property list
  // is read.
  require(permitsWidgetMoves || proposal.changedPositionWidgetIDs.empty());

  const Grid grid = reportedGrid(original);
  canonicalLeaf(witness, original, proposal.sourceCaptureID, proposal.baselinePageIDs, grid.columns, grid.rows);

  const std::vector<RawList> approvedLists = decodeTopLevelLists(original.iconState);
  const std::vector<RawList> expectedLists = decodeTopLevelLists(proposal.expectedReturnedOrder);
  // Runs before the payload is read, so a forbidden folder is reported with its own error rather
  // than as a payload fault.
  scanForFolders(approvedLists, expectedLists, permitsFolderPlacements);
  // List 0 is the Dock, so three draft pages need exactly four lists.
  require(expectedLists.size() == proposal.draftPageIDs.size() + 1);

  // Must stay alive to the end of the checks that use payload and listMetadata, as both refer into
  // it.
  const plist::Value payloadValue = readBoundedPropertyList(proposal.modernWirePayload);
  const plist::Dictionary* payload = payloadValue.asDictionary();
  require(payload != nullptr);
  const std::vector<std::string> pageUUIDs = payloadPageUUIDs(*payload, proposal);
  const plist::Dictionary& listMetadata = payloadListMetadata(*payload, pageUUIDs);
  const std::vector<PinMap> pinMaps = draftPinMaps(listMetadata, pageUUIDs, grid.columns, grid.rows);

  // Dropping the Dock makes page i line up with draftPageIDs[i] and pinMaps[i].
  const std::vector<RawList> draftPages(expectedLists.begin() + 1, expectedLists.end());
  // The returned pages hold one-cell proxies in place of folders and serve the overlap check only;
  // the later steps need the original draftPages.
  const std::vector<RawList> checkPages = validateFolderPlacements(proposal, draftPages, *payload, pinMaps,
                                                                   grid.columns, grid.rows, permitsFolderPlacements);
  validateFixedLocations(pinMaps, checkPages, grid.columns, grid.rows);
  // The pin maps match the draft pages one to one from here on.
  require(pinMaps.size() == draftPages.size());

  // Needed only here, because without the permission scanForFolders has already refused any folder
  // on these lists.
  if (permitsFolderPlacements) checkFolderOperations(witness, proposal);

  const std::vector<RawList> approvedPages(approvedLists.begin() + 1, approvedLists.end());
  validateWidgetAnchors(approvedPages, draftPages, proposal.baselinePageIDs, witness.fixedLocations, proposal,
                        grid.columns, grid.rows, permitsWidgetMoves);

  checkPinsAgainstBaseline(witness, proposal, draftPages, pinMaps, grid, permitsWidgetMoves);
}

}  // namespace tessaloom::projections::RicherNativeGeometryValidation
