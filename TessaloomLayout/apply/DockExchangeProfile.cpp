/*
 * Decides whether a draft swaps one Dock app with one Home app and touches nothing else. The
 * proposal's own claims are tested first; then the baseline and expected states are read into one
 * frame, where list 0 is the Dock and the Home pages follow. From the single Dock slot and the
 * single Home position that differ, the code proves that two records traded places, and it ends by
 * checking that pins, fixed locations and page metadata describe the same swap. A failed check
 * answers false at once, and nothing is kept between calls.
 */
#include "TessaloomLayout/apply/DockExchangeProfile.h"

#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TessaloomLayout/apply/ApplyIconStateReading.h"
#include "TessaloomLayout/apply/ReviewedDockGrid.h"

namespace tessaloom::apply {

namespace {

using encoders::RicherLayoutDraftProposal;
using encoders::RicherWidgetPlacementScope;
using reading::ReturnedOrderDraftOperation;
using reading::ReturnedOrderDraftOperationSet;
using IDSet = std::set<std::string>;

IDSet keysOf(const NormalizedPinMap& pins) {
  IDSet keys;
  for (const auto& [id, pin] : pins) keys.insert(id);
  return keys;
}

IDSet minus(const IDSet& a, const IDSet& b) {
  IDSet result;
  for (const std::string& id : a) {
    if (!b.contains(id)) result.insert(id);
  }
  return result;
}

// Tests only what the proposal says about itself, before any property list is read. The operation
// set must match exactly, so a draft that also carries another kind of change is refused here.
// Which page the one changed page is gets checked later, against the difference actually found.
bool hasExchangeShape(const RicherLayoutDraftProposal& proposal) {
  const ReturnedOrderDraftOperationSet expected{ReturnedOrderDraftOperation::appPlacement,
                                                ReturnedOrderDraftOperation::dockMembership};
  return proposal.operations == expected && !proposal.nativeGeometryWitness && proposal.fixedWidgetLocations.empty() &&
         proposal.changedPositionWidgetIDs.empty() && proposal.removedPageIDs.empty() &&
         proposal.widgetPlacementScope == RicherWidgetPlacementScope::none && proposal.changedPageIDs.size() == 1;
}

// Every Home position whose entry differs; none when a page changed its length.
std::optional<std::vector<PageArrayDifference>> pageDifferences(const plist::Array& baseline,
                                                                const plist::Array& expected) {
  if (baseline.size() != expected.size()) return std::nullopt;
  std::vector<PageArrayDifference> differences;
  // Starts at 1 because list 0 is the Dock, which the caller compares slot by slot. The stored
  // page index is therefore k - 1: a difference in list 2 is reported for page 1.
  for (size_t k = 1; k < baseline.size(); ++k) {
    const plist::Array& before = *baseline[k].asArray();
    const plist::Array& after = *expected[k].asArray();
    if (before.size() != after.size()) return std::nullopt;
    for (size_t i = 0; i < before.size(); ++i) {
      if (!canonicalPropertyListsEqual(before[i], after[i])) differences.push_back({k - 1, i, before[i], after[i]});
    }
  }
  return differences;
}

bool qualifies(const model::DeviceLayoutState& original, const RicherLayoutDraftProposal& proposal) {
  if (!hasExchangeShape(proposal)) return false;
  const std::optional<ApplyFrame> frame = readApplyFrame(original.iconState, proposal);
  if (!frame) return false;
  const size_t pageCount = proposal.baselinePageIDs.size();
  const plist::Array& baselineDock = *frame->baseline[0].asArray();
  const plist::Array& expectedDock = *frame->expected[0].asArray();

  if (!reviewedDockGrid(original.metrics)) return false;
  // This counts the raw entries, while the later test of the record orders counts the apps read
  // from them; both must be four, so that slot s means the same in either form.
  if (baselineDock.size() != 4 || expectedDock.size() != 4) return false;

  const std::optional<model::Layout> layout = importApplyBaseline(original, proposal);
  if (!layout) return false;
  const std::optional<NormalizedPinMap> pins = homeAppPins(*layout);
  if (!pins) return false;

  const std::optional<DockAppRecords> dockBase = dockAppRecords(frame->baseline[0]);
  const std::optional<DockAppRecords> dockExp = dockAppRecords(frame->expected[0]);
  if (!dockBase || !dockExp || dockBase->order.size() != 4 || dockExp->order.size() != 4) return false;

  // Exactly one Dock slot and exactly one Home position differ. Together with the equal
  // lengths this is also what keeps every other entry of every list unchanged.
  std::optional<size_t> slot;
  for (size_t s = 0; s < 4; ++s) {
    if (canonicalPropertyListsEqual(baselineDock[s], expectedDock[s])) continue;
    // A second differing slot means more than one app changed in the Dock, so the draft is no
    // single exchange.
    if (slot) return false;
    slot = s;
  }
  if (!slot) return false;
  const std::optional<std::vector<PageArrayDifference>> differences = pageDifferences(frame->baseline, frame->expected);
  if (!differences || differences->size() != 1) return false;
  const PageArrayDifference& d = differences->front();
  // The page the proposal names as changed must be the page where the difference was found.
  if (proposal.changedPageIDs != std::vector<std::string>{proposal.baselinePageIDs.at(d.pageIndex)}) return false;

  // The two apps trade places.
  const std::optional<std::string> homeBefore = directAppIdentifier(d.before);
  const std::optional<std::string> homeAfter = directAppIdentifier(d.after);
  const std::optional<std::string> dockBefore = directAppIdentifier(baselineDock[*slot]);
  const std::optional<std::string> dockAfter = directAppIdentifier(expectedDock[*slot]);
  if (!homeBefore || !homeAfter || !dockBefore || !dockAfter) return false;
  // Example: the Dock A B C D becomes A Y C D and the page X Y Z becomes X B Z. Then slot is 1,
  // homeBefore and dockAfter are Y, and homeAfter and dockBefore are B.
  if (*homeAfter != *dockBefore || *dockAfter != *homeBefore) return false;
  if (dockBase->order[*slot] != *dockBefore || dockExp->order[*slot] != *homeBefore) return false;

  // Each keeps its whole record.
  if (!canonicalPropertyListsEqual(expectedDock[*slot], d.before) ||
      !canonicalPropertyListsEqual(d.after, baselineDock[*slot])) {
    return false;
  }

  // Nothing else joins or leaves the Home pages or the Dock.
  const std::span<const plist::Value> baselinePages(frame->baseline.data() + 1, pageCount);
  const std::span<const plist::Value> expectedPages(frame->expected.data() + 1, pageCount);
  const std::vector<std::string> homeBaseList = appIdentifiers(baselinePages);
  const std::vector<std::string> homeExpList = appIdentifiers(expectedPages);
  const IDSet homeBase(homeBaseList.begin(), homeBaseList.end());
  const IDSet homeExp(homeExpList.begin(), homeExpList.end());
  const IDSet dockBaseIDs(dockBase->order.begin(), dockBase->order.end());
  const IDSet dockExpIDs(dockExp->order.begin(), dockExp->order.end());
  // The positions alone do not prove this: if the app leaving the page also stood on another Home
  // page, it would still be in homeExp, the first difference would be empty and the draft would be
  // refused.
  if (minus(homeBase, homeExp) != IDSet{*homeBefore} || minus(homeExp, homeBase) != IDSet{*dockBefore} ||
      minus(dockBaseIDs, dockExpIDs) != IDSet{*dockBefore} || minus(dockExpIDs, dockBaseIDs) != IDSet{*homeBefore}) {
    return false;
  }

  // The app from the Dock takes the pin of the app that left the Home page.
  if (homeBase != keysOf(*pins) || !pins->contains(*homeBefore) || pins->contains(*dockBefore)) return false;
  NormalizedPinMap newPins = *pins;
  newPins.erase(*homeBefore);
  // With Y pinned at cell 5, the new map has B at cell 5 on the same page and no entry for Y.
  newPins.emplace(*dockBefore, pins->at(*homeBefore));

  // Only the app arriving from the Dock counts as having a changed Home position; the one that
  // left has no Home position any more.
  if (proposal.changedPositionAppIDs != IDSet{*dockBefore}) return false;
  if (proposal.fixedAppIDs != keysOf(newPins) || !fixedLocationsMatchPins(proposal, newPins)) return false;
  return validatePageMetadata(frame->payload.listMetadata, frame->expected, frame->payload.listUniqueIdentifiers,
                              pageCount, newPins, kApplyGridRows, kApplyGridColumns);
}

}  // namespace

bool dockExchangeQualifies(const model::DeviceLayoutState& original, const RicherLayoutDraftProposal& proposal) {
  try {
    return qualifies(original, proposal);
  } catch (const std::exception&) {
    // A check that cannot finish does not qualify the draft.
    return false;
  }
}

}  // namespace tessaloom::apply
