// The authored-target encoding: a draft whose folders are all bound to UUIDs, encoded with
// the core richer steps under fixed choices (the App Bank's apps dropped from the write,
// every widget of the baseline's Home pages pinned, folders allowed beside pinned widgets)
// and then bound folder by folder. The installed apps the Home Screen does not show are
// listed under the payload's "ignored".
#include <algorithm>
#include <unordered_set>

#include "TessaloomLayout/encoders/RawItemRecordProjection.h"
#include "TessaloomLayout/encoders/ReturnedOrderDraftEncoder.h"
#include "TessaloomLayout/encoders/ReturnedOrderEncoding.h"
#include "TessaloomLayout/encoders/RicherFolderIdentityBinding.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/model/QualifiedWidgetAnchors.h"
#include "TessaloomLayout/reading/CaptureInventoryReview.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::encoders::RicherLayoutDraftEncoder {

using namespace model;
using editor::RicherLayoutDraftEncoderError;
using reading::ReturnedOrderDraftOperation;
using reading::ReturnedOrderDraftOperationSet;
using ErrorCase = editor::RicherLayoutDraftEncoderErrorCase;

namespace {

[[noreturn]] void refuse(ErrorCase errorCase) { throw RicherLayoutDraftEncoderError(errorCase); }

std::vector<std::string> pageIDsOf(const Layout& layout) {
  std::vector<std::string> ids;
  for (const Page& page : layout.pages) ids.push_back(page.id);
  return ids;
}

}  // namespace

RicherLayoutDraftProposal encodeAuthoredTarget(const DeviceLayoutState& sourceState, const Layout& read,
                                               const Layout& draft, const Layout& baseline,
                                               const DeviceLayoutState& baselineState,
                                               const UUIDBindings& trialPageUUIDBindings, const IDSet& fixedAppIDs,
                                               const UUIDBindings& folderUniqueIdentifierBindings) {
  if (!reading::InstalledAppInventory::reviewCaptureForDevice(read, sourceState.identity)) {
    refuse(ErrorCase::unsupportedAuthoredTargetSource);
  }
  QualifiedWidgetAnchors::validateAnchors(read, draft);
  const std::vector<std::string> homeAbsentApps = reading::InstalledAppInventory::appRecordsForLayout(read, draft);
  validateTrialPageUUIDBindings(read, draft, pageIDsOf(baseline), trialPageUUIDBindings);

  // The App Bank's apps leave the write here; they are listed under "ignored" below.
  ReturnedOrderDraftEncoder::EncodeOptions encoding;
  encoding.removesBankApps = true;
  const ReturnedOrderDraftProposal returned =
      ReturnedOrderDraftEncoder::encode(sourceState, read, draft, baseline, encoding);

  // Every app that changes its Home position is pinned. The App Bank's apps need no pin:
  // they are not written to the Home Screen at all.
  const IDSet changedApps = changedPositionAppIDs(baseline, draft);
  for (const std::string& id : changedApps) {
    if (!fixedAppIDs.contains(id)) refuse(ErrorCase::unfixedAppPlacement);
  }
  std::vector<RicherLayoutFixedLocation> appLocations = fixedLocations(fixedAppIDs, draft);

  // The widgets that move, and every widget of the baseline's Home pages, are pinned.
  const HomeCells baselineWidgetCells = homeWidgetCellsByID(baseline);
  const HomeCells readWidgetCells = homeWidgetCellsByID(read);
  const HomeCells draftWidgetCells = homeWidgetCellsByID(draft);
  const IDSet changedWidgets = changedHomeCellIDs(baselineWidgetCells, draftWidgetCells);
  IDSet widgetsToPin = changedWidgets;
  widgetsToPin.merge(changedHomeCellIDs(readWidgetCells, draftWidgetCells));
  for (const auto& [widgetID, cells] : baselineWidgetCells) widgetsToPin.insert(widgetID);
  std::vector<RicherLayoutFixedWidgetLocation> widgetLocations =
      fixedWidgetLocations(widgetsToPin, read, draft, fixedAppIDs, true);
  RicherWidgetPlacementScope scope = RicherWidgetPlacementScope::none;
  if (!widgetLocations.empty()) {
    const bool larger = std::any_of(widgetLocations.begin(), widgetLocations.end(),
                                    [](const auto& w) { return w.cells.width != 2 || w.cells.height != 2; });
    scope =
        larger ? RicherWidgetPlacementScope::hostOnlyLargerWidgets : RicherWidgetPlacementScope::hostOnlySmallWidgets;
  }

  const RicherLayoutDraftProposal proposal =
      assembleProposal(returned, read, draft, baseline, trialPageUUIDBindings, fixedAppIDs,
                       Pins{changedApps, std::move(appLocations), std::move(widgetLocations), changedWidgets, scope},
                       false, std::nullopt);

  RicherLayoutDraftProposal bound =
      bindFolderIdentities(proposal, sourceState, read, baseline, baselineState, draft, folderUniqueIdentifierBindings,
                           true, RicherAuthoredTargetProposalProfile::ordinaryApply);
  if (homeAbsentApps.empty() && !bound.operations.contains(ReturnedOrderDraftOperation::appLibraryMembership)) {
    return bound;
  }

  plist::Value root = ReturnedOrderDraftEncoder::detail::readBounded(bound.modernWirePayload);
  plist::Dictionary* dictionary = root.asDictionary();
  if (!dictionary) refuse(ErrorCase::invalidArchive);
  if (!homeAbsentApps.empty()) {
    plist::Array ignored;
    for (const std::string& id : homeAbsentApps) ignored.emplace_back(id);
    dictionary->set("ignored", plist::Value(std::move(ignored)));
  }
  RicherLayoutDraftProposal result = bound.replacingPayloads(plist::writeBinary(root), bound.expectedReturnedOrder);
  result.authoredTargetProposalProfile = RicherAuthoredTargetProposalProfile::ordinaryApply;
  result.librarySourceIconState = read.opaqueState.vector();
  result.nativeGeometryWitness.reset();
  return result;
}

}  // namespace tessaloom::encoders::RicherLayoutDraftEncoder
