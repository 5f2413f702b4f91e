/*
 * Decides whether a draft does nothing but reorder a full Dock. The proposal's claims are checked
 * first, then the phone's grid and Dock size, then that pins, page metadata and Home lists are
 * unchanged, and last the two Docks are compared as records and as orders. Failed conditions and
 * standard exceptions both end in false, and no state outlives a call.
 */
#include "TessaloomLayout/apply/DockOrderProfile.h"

#include <exception>
#include <optional>
#include <set>
#include <string>

#include "TessaloomLayout/apply/ApplyIconStateReading.h"
#include "TessaloomLayout/apply/ReviewedDockGrid.h"

namespace tessaloom::apply {

namespace {

using encoders::RicherLayoutDraftProposal;
using encoders::RicherWidgetPlacementScope;
using reading::ReturnedOrderDraftOperation;
using reading::ReturnedOrderDraftOperationSet;

std::set<std::string> orderKeysOf(const NormalizedPinMap& pins) {
  std::set<std::string> keys;
  for (const auto& [id, pin] : pins) keys.insert(id);
  return keys;
}

bool hasDockOrderShape(const RicherLayoutDraftProposal& proposal) {
  // A Dock reorder moves nothing on a Home page, so the lists of changed apps, widgets and pages
  // must all be empty, and no widget may be pinned.
  return proposal.operations == ReturnedOrderDraftOperationSet{ReturnedOrderDraftOperation::dockOrder} &&
         !proposal.nativeGeometryWitness && proposal.changedPositionAppIDs.empty() &&
         proposal.fixedWidgetLocations.empty() && proposal.changedPositionWidgetIDs.empty() &&
         proposal.changedPageIDs.empty() && proposal.removedPageIDs.empty() &&
         proposal.widgetPlacementScope == RicherWidgetPlacementScope::none;
}

bool orderQualifies(const model::DeviceLayoutState& original, const RicherLayoutDraftProposal& proposal) {
  if (!hasDockOrderShape(proposal)) return false;
  const std::optional<ApplyFrame> frame = readApplyFrame(original.iconState, proposal);
  if (!frame) return false;
  const size_t pageCount = proposal.baselinePageIDs.size();

  // The reviewed phone shape: a 6 × 4 grid and a full Dock of four entries.
  if (!reviewedDockGrid(original.metrics)) return false;
  if (frame->baseline[0].asArray()->size() != 4) return false;

  // Every Home app stays pinned at its read cell.
  const std::optional<model::Layout> layout = importApplyBaseline(original, proposal);
  if (!layout) return false;
  const std::optional<NormalizedPinMap> pins = homeAppPins(*layout);
  // The proposal must pin exactly the apps the baseline has pins for, neither more nor fewer;
  // their cells are compared in the next check.
  if (!pins || orderKeysOf(*pins) != proposal.fixedAppIDs) return false;
  if (!fixedLocationsMatchPins(proposal, *pins)) return false;
  if (!validatePageMetadata(frame->payload.listMetadata, frame->expected, frame->payload.listUniqueIdentifiers,
                            pageCount, *pins, kApplyGridRows, kApplyGridColumns)) {
    return false;
  }

  // The Home pages come back exactly as read.
  for (size_t k = 1; k <= pageCount; ++k) {
    // Each page is compared as a whole list, so a changed entry of whatever kind refuses the
    // draft.
    if (!canonicalPropertyListsEqual(frame->baseline[k], frame->expected[k])) return false;
  }

  // The same four app records, in another order, and no padding.
  const std::optional<DockRecordsAndPadding> before = dockRecordsAndPadding(frame->baseline[0]);
  const std::optional<DockRecordsAndPadding> after = dockRecordsAndPadding(frame->expected[0]);
  if (!before || !after) return false;
  if (before->records != after->records || before->paddingCount != after->paddingCount) return false;
  // A draft that leaves the order alone is refused: A B C D to B A C D passes, A B C D to A B C D
  // does not.
  if (before->order == after->order) return false;
  // The padding counts were found equal above, so testing the baseline's count for zero covers
  // both Docks.
  return before->order.size() == 4 && after->order.size() == 4 && before->paddingCount == 0;
}

}  // namespace

bool dockOrderQualifies(const model::DeviceLayoutState& original, const RicherLayoutDraftProposal& proposal) {
  try {
    return orderQualifies(original, proposal);
  } catch (const std::exception&) {
    // A check that cannot finish does not qualify the draft.
    return false;
  }
}

}  // namespace tessaloom::apply
