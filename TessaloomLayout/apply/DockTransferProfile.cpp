/*
 * Recognises a draft that moves one app between a Home page and the Dock, in either direction, and
 * describes the move for the apply request. The operation set picks the direction, one of two
 * direction checks finds the app, its Dock index and its Home cell, and the shared checks then
 * derive the pins after the move and compare them with the proposal, the page's widget, the
 * payload's Dock and the page metadata. Pins verified by earlier reads, when given, replace those
 * imported from the baseline. A failed check gives no profile, and nothing is stored between
 * calls.
 */
#include "TessaloomLayout/apply/DockTransferProfile.h"

#include <algorithm>
#include <exception>
#include <set>
#include <span>
#include <vector>

#include "TessaloomLayout/apply/NarrowApplyProfileChecks.h"
#include "TessaloomLayout/apply/ReviewedDockGrid.h"
#include "TessaloomLayout/reading/PlistStrictTyping.h"

namespace tessaloom::apply {

namespace {

using encoders::RicherLayoutDraftProposal;
using encoders::RicherLayoutFixedWidgetLocation;
using encoders::RicherWidgetPlacementScope;
using reading::ReturnedOrderDraftOperation;
using reading::ReturnedOrderDraftOperationSet;
using IDSet = std::set<std::string>;

// Cells are numbered row by row from 0, so on the 6 × 4 grid valid indexes run from 0 to 23.
constexpr int64_t kGridCells = kApplyGridRows * kApplyGridColumns;

IDSet transferKeysOf(const NormalizedPinMap& pins) {
  IDSet keys;
  for (const auto& [id, pin] : pins) keys.insert(id);
  return keys;
}

// Collects the apps of all pages into one set. An app that occurs twice counts once, which matters
// where the callers compare set sizes.
IDSet idsOf(const std::vector<AppEntries>& pages) {
  IDSet ids;
  for (const AppEntries& page : pages) {
    for (const AppEntry& entry : page) ids.insert(entry.first);
  }
  return ids;
}

IDSet transferMinus(const IDSet& a, const IDSet& b) {
  IDSet result;
  for (const std::string& id : a) {
    if (!b.contains(id)) result.insert(id);
  }
  return result;
}

std::optional<size_t> positionOf(const AppEntries& entries, const std::string& id) {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].first == id) return i;
  }
  return std::nullopt;
}

// Every Home list but page `v` canonically equal, as a whole, between the two states.
bool otherPagesUnchanged(const ApplyFrame& frame, size_t pageCount, size_t v) {
  // Here k and v are zero-based Home pages; the lists in the frame sit one further on because list
  // 0 is the Dock.
  for (size_t k = 0; k < pageCount; ++k) {
    if (k != v && !canonicalPropertyListsEqual(frame.baseline[k + 1], frame.expected[k + 1])) return false;
  }
  return true;
}

// Where the moving app is and what the move does to the Dock and the Home pages.
struct Move {
  std::string app;
  size_t dockIndex = 0;
  size_t page = 0;  // index of the affected Home page
  std::string homePageID;
  int64_t homeCellIndex = 0;
};

// Checks a move from a Home page into a Dock of three. The app is found as the one entry new to
// the Dock, and its old cell comes from the source pins, since the proposal no longer places it on
// a page.
std::optional<Move> homeToDockMove(const ApplyFrame& frame, const RicherLayoutDraftProposal& proposal,
                                   const AppEntries& baselineDock, const AppEntries& expectedDock,
                                   const std::vector<AppEntries>& baselinePages, const IDSet& homeBase,
                                   const IDSet& homeExp, const NormalizedPinMap& sourcePins) {
  const size_t pageCount = proposal.baselinePageIDs.size();
  if (baselineDock.size() != 3 || expectedDock.size() != 4) return std::nullopt;
  const AppEntries joined = entriesNotIn(expectedDock, baselineDock);
  if (joined.size() != 1) return std::nullopt;
  Move move;
  move.app = joined.front().first;
  move.dockIndex = *positionOf(expectedDock, move.app);
  // Taking the app out again must give back the old Dock in its old order. From A B C, the Dock A
  // X B C passes with index 1, while B X A C is refused because A and B also changed places.
  if (!canonicalPairListsEqual(removingAt(expectedDock, move.dockIndex), baselineDock)) return std::nullopt;

  // The set difference shows that only this app left; the size test adds that no other app joined,
  // since a newcomer would make the sizes equal again.
  if (transferMinus(homeBase, homeExp) != IDSet{move.app} || homeExp.size() + 1 != homeBase.size()) return std::nullopt;
  const std::optional<size_t> v = pageIndexOfApp(baselinePages, move.app);
  if (!v) return std::nullopt;
  move.page = *v;
  const auto pin = sourcePins.find(move.app);
  // The pin must name the page where the app was actually found. Verified pins may come from an
  // earlier read, so they are checked against this baseline and not taken as they are.
  if (pin == sourcePins.end() || pin->second.pageID != proposal.baselinePageIDs.at(*v) || pin->second.cellIndex < 0 ||
      pin->second.cellIndex >= kGridCells) {
    return std::nullopt;
  }
  move.homePageID = pin->second.pageID;
  move.homeCellIndex = pin->second.cellIndex;
  // The page loses the app and nothing else, and the app reaches the Dock unchanged.
  if (!listMatchesWithoutApp(frame.baseline[*v + 1], move.app, frame.expected[*v + 1])) return std::nullopt;
  // The Dock must receive the same record the page gave up, not merely the same identifier.
  const AppEntry* leaving = firstByKey(baselinePages[*v], move.app);
  if (!leaving || !canonicalPropertyListsEqual(leaving->second, expectedDock[move.dockIndex].second)) {
    return std::nullopt;
  }
  if (!otherPagesUnchanged(frame, pageCount, *v)) return std::nullopt;
  return move;
}

// The mirror of homeToDockMove, from a Dock of four down to three. The app has no source pin
// before the move, so its cell is taken from the proposal's fixed locations, and dockIndex is its
// slot in the baseline Dock instead of the expected one.
std::optional<Move> dockToHomeMove(const ApplyFrame& frame, const RicherLayoutDraftProposal& proposal,
                                   const AppEntries& baselineDock, const AppEntries& expectedDock,
                                   const std::vector<AppEntries>& baselinePages,
                                   const std::vector<AppEntries>& expectedPages, const IDSet& homeBase,
                                   const IDSet& homeExp) {
  const size_t pageCount = proposal.baselinePageIDs.size();
  if (baselineDock.size() != 4 || expectedDock.size() != 3) return std::nullopt;
  const AppEntries left = entriesNotIn(baselineDock, expectedDock);
  if (left.size() != 1) return std::nullopt;
  Move move;
  move.app = left.front().first;
  move.dockIndex = *positionOf(baselineDock, move.app);
  if (!canonicalPairListsEqual(removingAt(baselineDock, move.dockIndex), expectedDock)) return std::nullopt;

  // The app must not already be on a Home page, and it must be the only one to join. The size test
  // also rules out that another app left at the same time.
  if (homeBase.contains(move.app) || transferMinus(homeExp, homeBase) != IDSet{move.app} ||
      homeExp.size() != homeBase.size() + 1) {
    return std::nullopt;
  }
  const std::optional<size_t> v = pageIndexOfApp(expectedPages, move.app);
  if (!v) return std::nullopt;
  move.page = *v;
  const auto location = std::find_if(proposal.fixedLocations.begin(), proposal.fixedLocations.end(),
                                     [&](const auto& l) { return l.appID == move.app; });
  // Row, column and cell index are given separately and must agree: row 2, column 3 is cell 3 + 2
  // * 4 = 11. The ranges are tested too, because row 1, column 7 would also add up to 11.
  if (location == proposal.fixedLocations.end() || location->pageID != proposal.baselinePageIDs.at(*v) ||
      location->row < 0 || location->row >= kApplyGridRows || location->column < 0 ||
      location->column >= kApplyGridColumns ||
      location->column + location->row * kApplyGridColumns != location->cellIndex) {
    return std::nullopt;
  }
  move.homePageID = location->pageID;
  move.homeCellIndex = location->cellIndex;
  // The page gains the app and nothing else; its apps stay as read; the app arrives unchanged.
  if (!listMatchesWithoutApp(frame.expected[*v + 1], move.app, frame.baseline[*v + 1])) return std::nullopt;
  for (const AppEntry& entry : baselinePages[*v]) {
    if (!pageHoldsRecord(expectedPages, *v, entry.first, entry.second)) return std::nullopt;
  }
  const AppEntry* arriving = firstByKey(expectedPages[*v], move.app);
  if (!arriving || !canonicalPropertyListsEqual(arriving->second, baselineDock[move.dockIndex].second)) {
    return std::nullopt;
  }
  if (!otherPagesUnchanged(frame, pageCount, *v)) return std::nullopt;
  return move;
}

// The page's widgets stay where they were read and pinned, under the pins chosen.
bool widgetsStay(const std::vector<plist::Value>& widgets, const std::vector<RicherLayoutFixedWidgetLocation>& onPage,
                 const std::string& homePageID, const NormalizedPinMap& stationary) {
  // The widgets and the fixed locations are paired by index below, so they must agree in number
  // and in order.
  if (widgets.size() != onPage.size()) return false;
  for (size_t i = 0; i < widgets.size(); ++i) {
    const RicherLayoutFixedWidgetLocation& location = onPage[i];
    const plist::Dictionary* record = widgets[i].asDictionary();
    const plist::Value* display = record ? record->find("displayIdentifier") : nullptr;
    if (!display || !display->asString() || *display->asString() != location.displayIdentifier) return false;
    // A small widget covers 2 × 2 cells, and its cell index names the top left one: column 2, row
    // 1 gives 2 + 4 * 1 = 6. It must fit the grid, so column 3 is refused.
    if (location.pageID != homePageID || location.cells.width != 2 || location.cells.height != 2 ||
        !location.cells.fitsInGrid({kApplyGridColumns, kApplyGridRows}) ||
        location.cells.column + kApplyGridColumns * location.cells.row != location.cellIndex) {
      return false;
    }
    const auto pin = stationary.find(location.displayIdentifier);
    if (pin == stationary.end() || pin->second != NormalizedPageAppPin{homePageID, location.cellIndex}) return false;
  }
  // The loop showed that each widget has its pin; this shows the reverse, that no pin on this page
  // belongs to a widget the page does not hold.
  IDSet onThisPage;
  for (const auto& [id, pin] : stationary) {
    if (pin.pageID == homePageID) onThisPage.insert(id);
  }
  const std::vector<std::string> displays = displayIdentifiers(widgets);
  return onThisPage == IDSet(displays.begin(), displays.end());
}

// Every page's metadata names exactly its pinned apps and widgets at their cells, on the
// 6 × 4 grid, and no other page.
bool pageMetadataMatches(const ModernWirePayload& payload, const std::vector<std::string>& pageIDs,
                         const NormalizedPinMap& appPins, const NormalizedPinMap& widgetPins) {
  // Page i of pageIDs is described under the list identifier at the same index i, so the two lists
  // must be in the same order.
  for (size_t i = 0; i < pageIDs.size(); ++i) {
    std::map<std::string, int64_t> items;
    for (const NormalizedPinMap* pins : {&appPins, &widgetPins}) {
      for (const auto& [id, pin] : *pins) {
        if (pin.pageID == pageIDs[i]) items[id] = pin.cellIndex;
      }
    }
    const plist::Value* entry = payload.listMetadata.find(payload.listUniqueIdentifiers.at(i));
    // A page with no pinned app or widget must have no metadata entry at all; an empty entry is
    // refused as well.
    if (items.empty()) {
      if (entry) return false;
      continue;
    }
    const plist::Dictionary* metadata = entry ? entry->asDictionary() : nullptr;
    // Exactly the three keys read below are accepted, so an additional key refuses the draft.
    if (!metadata || metadata->size() != 3) return false;
    const plist::Value* rows = metadata->find("fixedLocationsGridRows");
    const plist::Value* columns = metadata->find("fixedLocationsGridColumns");
    const plist::Value* fixed = metadata->find("fixedLocations");
    if (!rows || !columns || !fixed || !reading::isPlistInteger(*rows, kApplyGridRows) ||
        !reading::isPlistInteger(*columns, kApplyGridColumns)) {
      return false;
    }
    const plist::Dictionary* locations = fixed->asDictionary();
    // Equal sizes together with a hit for each expected item prove that the metadata pins nothing
    // else.
    if (!locations || locations->size() != items.size()) return false;
    for (const auto& [id, cell] : items) {
      const plist::Value* value = locations->find(id);
      if (!value || !reading::isPlistInteger(*value, cell)) return false;
    }
  }
  // The loop looked up known lists only, so an entry under an unknown identifier has to be caught
  // separately.
  const IDSet identifiers(payload.listUniqueIdentifiers.begin(), payload.listUniqueIdentifiers.end());
  return std::all_of(payload.listMetadata.begin(), payload.listMetadata.end(),
                     [&](const auto& entry) { return identifiers.contains(entry.first); });
}

// Runs the whole check in order: direction, claims, the two states, the move, the pins after it,
// the widget and the payload. The later steps rely on the page, cell and Dock index that the
// direction check put into the move.
std::optional<DockTransferProfile> profileOf(const model::DeviceLayoutState& original,
                                             const RicherLayoutDraftProposal& proposal,
                                             const std::optional<NormalizedPinMap>& verifiedHomePins,
                                             const std::optional<NormalizedPinMap>& verifiedWidgetPins) {
  using enum ReturnedOrderDraftOperation;
  std::string direction;
  // A move into the Dock changes membership alone, because no app gets a new Home cell. A move out
  // of the Dock also places an app, hence the second operation.
  if (proposal.operations == ReturnedOrderDraftOperationSet{dockMembership}) {
    direction = kDockTransferHomeToDock;
  } else if (proposal.operations == ReturnedOrderDraftOperationSet{appPlacement, dockMembership}) {
    direction = kDockTransferDockToHome;
  } else {
    return std::nullopt;
  }
  const bool homeToDock = direction == kDockTransferHomeToDock;
  if (proposal.nativeGeometryWitness || !proposal.changedPositionWidgetIDs.empty() ||
      !proposal.removedPageIDs.empty() || proposal.changedPageIDs.size() != 1) {
    return std::nullopt;
  }

  const std::optional<ApplyFrame> frame = readApplyFrame(original.iconState, proposal);
  if (!frame || !frame->payload.buttonBar.asArray()) return std::nullopt;
  const size_t pageCount = proposal.baselinePageIDs.size();

  const std::optional<AppEntries> baselineDock = dockAppEntries(frame->baseline[0]);
  const std::optional<AppEntries> expectedDock = dockAppEntries(frame->expected[0]);
  if (!baselineDock || !expectedDock) return std::nullopt;

  const std::optional<std::vector<AppEntries>> baselinePages =
      pageAppEntries(std::span<const plist::Value>(frame->baseline.data() + 1, pageCount));
  const std::optional<std::vector<AppEntries>> expectedPages =
      pageAppEntries(std::span<const plist::Value>(frame->expected.data() + 1, pageCount));
  if (!baselinePages || !expectedPages) return std::nullopt;
  const IDSet homeBase = idsOf(*baselinePages);
  const IDSet homeExp = idsOf(*expectedPages);

  // The Home pins before the move: the verified ones when given, else the read's.
  const std::optional<model::Layout> layout = importApplyBaseline(original, proposal);
  if (!layout) return std::nullopt;
  const std::optional<NormalizedPinMap> layoutPins = homeAppPins(*layout);
  if (!layoutPins) return std::nullopt;
  // Verified pins take precedence over the imported ones, but the baseline must import cleanly in
  // either case. The key test that follows refuses verified pins that cover other apps than those
  // on the pages now.
  const NormalizedPinMap& sourcePins = verifiedHomePins ? *verifiedHomePins : *layoutPins;
  if (transferKeysOf(sourcePins) != homeBase) return std::nullopt;

  const std::optional<Move> move = homeToDock ? homeToDockMove(*frame, proposal, *baselineDock, *expectedDock,
                                                               *baselinePages, homeBase, homeExp, sourcePins)
                                              : dockToHomeMove(*frame, proposal, *baselineDock, *expectedDock,
                                                               *baselinePages, *expectedPages, homeBase, homeExp);
  if (!move) return std::nullopt;

  if (proposal.changedPageIDs != std::vector<std::string>{move->homePageID}) return std::nullopt;
  // An app that goes to the Dock has no Home position afterwards, so that direction must list no
  // changed app.
  if (proposal.changedPositionAppIDs != (homeToDock ? IDSet{} : IDSet{move->app})) return std::nullopt;
  if (!reviewedDockGrid(original.metrics)) return std::nullopt;
  // The affected page holds nothing but direct apps and at most one small widget, and a
  // page an app leaves keeps something.
  const std::optional<std::vector<plist::Value>> widgets = pageSmallWidgets(frame->baseline[move->page + 1]);
  if (!widgets) return std::nullopt;
  // Without the moving app the page would be empty, so the draft is refused unless another app or
  // the widget remains.
  if (homeToDock && entriesOtherThan((*baselinePages)[move->page], move->app).empty() && widgets->empty()) {
    return std::nullopt;
  }

  // The app pins after the move.
  NormalizedPinMap newPins = sourcePins;
  const NormalizedPageAppPin movedPin{move->homePageID, move->homeCellIndex};
  if (homeToDock) {
    const auto pin = newPins.find(move->app);
    // The map must still hold the app at the cell the move reports before that pin is dropped.
    if (pin == newPins.end() || pin->second != movedPin) return std::nullopt;
    newPins.erase(pin);
  } else {
    // Turns the index back into a one-cell rectangle: cell 11 becomes column 3, row 2.
    const model::CellRect cell{move->homeCellIndex % kApplyGridColumns, move->homeCellIndex / kApplyGridColumns, 1, 1};
    // The target cell must be free before the move, held neither by a pinned app nor by any part
    // of a pinned widget. With a widget at cell 6, cells 6, 7, 10 and 11 are all taken.
    if (newPins.contains(move->app) || pinsOccupyCell(sourcePins, move->homePageID, move->homeCellIndex) ||
        fixedWidgetLocationsCover(proposal.fixedWidgetLocations, move->homePageID, cell)) {
      return std::nullopt;
    }
    newPins.emplace(move->app, movedPin);
  }
  const std::vector<std::string> pinnedList =
      appIdentifiers(std::span<const plist::Value>(frame->expected.data() + 1, pageCount));
  const IDSet pinned(pinnedList.begin(), pinnedList.end());
  // Three sources must name the same apps: the expected pages, the pins computed here and the
  // proposal's fixed apps. The locations are then compared cell by cell.
  if (pinned != transferKeysOf(newPins) || proposal.fixedAppIDs != pinned ||
      !fixedLocationsMatchPins(proposal, newPins)) {
    return std::nullopt;
  }

  // The affected page's widget stays where it was read.
  const std::vector<RicherLayoutFixedWidgetLocation> onPage = fixedWidgetLocationsOnPage(proposal, move->homePageID);
  if (onPage.size() != widgets->size()) return std::nullopt;
  const RicherWidgetPlacementScope scope = proposal.fixedWidgetLocations.empty()
                                               ? RicherWidgetPlacementScope::none
                                               : RicherWidgetPlacementScope::observedSmallSamePage;
  // The scope has to follow from the fixed widgets: none when the proposal pins no widget, the
  // small same-page scope as soon as it pins one.
  if (proposal.widgetPlacementScope != scope) return std::nullopt;
  const std::optional<NormalizedPinMap> proposalWidgetPins = normalizedWidgetPins(proposal.fixedWidgetLocations);
  // A map holds one pin for each identifier, so a size below that of the list would mean that two
  // locations shared a widget.
  if (!proposalWidgetPins || proposalWidgetPins->size() != proposal.fixedWidgetLocations.size()) return std::nullopt;
  // An empty verified map counts as not verified, so the widget pins then come from the imported
  // layout and the profile's last flag is false.
  const bool widgetPinsVerified = verifiedWidgetPins && !verifiedWidgetPins->empty();
  std::optional<NormalizedPinMap> stationary =
      widgetPinsVerified ? verifiedWidgetPins : layoutWidgetPins(*layout, move->homePageID);
  // The proposal must pin exactly the stationary widgets, and there may be one at most.
  if (!stationary || *stationary != *proposalWidgetPins || stationary->size() > 1) return std::nullopt;
  if (!widgetsStay(*widgets, onPage, move->homePageID, *stationary)) return std::nullopt;

  // The payload's Dock and page metadata.
  const plist::Array& buttonBar = *frame->payload.buttonBar.asArray();
  if (buttonBar.size() != expectedDock->size()) return std::nullopt;
  for (size_t i = 0; i < buttonBar.size(); ++i) {
    const std::string* id = buttonBar[i].asString();
    // The payload names the Dock apps by identifier, in the order the expected Dock shows them.
    if (!id || *id != (*expectedDock)[i].first) return std::nullopt;
  }
  if (!pageMetadataMatches(frame->payload, proposal.baselinePageIDs, newPins, *stationary)) return std::nullopt;

  // The pins handed over are those before the move, not newPins. The Dock index is the slot in the
  // four-app Dock, so it refers to the expected Dock for a move in and to the baseline Dock for a
  // move out. The two flags record whether the app pins and the widget pins came from verified
  // reads.
  return DockTransferProfile{
      direction,  move->homePageID,       move->homeCellIndex,          static_cast<int64_t>(move->dockIndex),
      sourcePins, std::move(*stationary), verifiedHomePins.has_value(), widgetPinsVerified};
}

}  // namespace

// Turns a standard exception from any check, such as an index that at() rejects, into no profile,
// so the caller has a single form of refusal to handle.
std::optional<DockTransferProfile> dockTransferProfile(const model::DeviceLayoutState& original,
                                                       const RicherLayoutDraftProposal& proposal,
                                                       const std::optional<NormalizedPinMap>& verifiedHomePins,
                                                       const std::optional<NormalizedPinMap>& verifiedWidgetPins) {
  try {
    return profileOf(original, proposal, verifiedHomePins, verifiedWidgetPins);
  } catch (const std::exception&) {
    // A check that cannot finish gives no profile.
    return std::nullopt;
  }
}

}  // namespace tessaloom::apply
