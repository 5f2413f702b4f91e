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

// Every unknown item of the read layout must read as a dictionary with a canonical form,
// although no record is kept unchanged on this path.
void checkUnknownItemRecords(const Layout& read) {
  for (const PreservedItem& item : read.unknownItems) {
    const plist::Value value = ReturnedOrderDraftEncoder::detail::readBounded(item.opaqueState);
    if (!value.asDictionary()) refuse(ErrorCase::invalidArchive);
    encodeCanonicalPropertyList(value);
  }
}

plist::Dictionary pageMetadata(const std::vector<RicherLayoutFixedLocation>* apps,
                               const std::vector<RicherLayoutFixedWidgetLocation>* widgets, const Grid& grid) {
  plist::Dictionary pins;
  if (apps) {
    for (const RicherLayoutFixedLocation& app : *apps) {
      if (pins.contains(app.appID)) refuse(ErrorCase::fixedAppUnavailable);
      pins.set(app.appID, plist::Value::integer(app.cellIndex));
    }
  }
  if (widgets) {
    for (const RicherLayoutFixedWidgetLocation& widget : *widgets) {
      if (pins.contains(widget.displayIdentifier)) refuse(ErrorCase::unsupportedWidgetPlacement);
      pins.set(widget.displayIdentifier, plist::Value::integer(widget.cellIndex));
    }
  }
  return plist::Dictionary{{"fixedLocations", plist::Value(std::move(pins))},
                           {"fixedLocationsGridRows", plist::Value::integer(grid.rows)},
                           {"fixedLocationsGridColumns", plist::Value::integer(grid.columns)}};
}

template <class Map>
const typename Map::mapped_type* lookup(const Map& map, const std::string& key) {
  const auto found = map.find(key);
  return found == map.end() ? nullptr : &found->second;
}

// The modern payload of the returned lists: each list projected, pages with pins (or that
// a pinned widget leaves) described in "listMetadata", every page named by its trial UUID.
std::vector<uint8_t> modernPayload(const std::vector<uint8_t>& expectedReturnedOrder, const Layout& read,
                                   const Layout& draft, const UUIDBindings& trialPageUUIDBindings,
                                   const std::vector<RicherLayoutFixedLocation>& appLocations,
                                   const std::vector<RicherLayoutFixedWidgetLocation>& widgetLocations,
                                   const HomeCells& readWidgetCells) {
  const std::vector<plist::Array> lists = iconListsFromPropertyList(expectedReturnedOrder);
  checkUnknownItemRecords(read);
  if (lists.size() != draft.pages.size() + 1) refuse(ErrorCase::invalidArchive);
  AppIDSet appIDs;
  for (const App& app : draft.apps) appIDs.insert(app.id);
  plist::Value buttonBar(projectRawItemList(plist::Value(lists[0]), appIDs, {}));
  plist::Array iconLists;
  for (size_t i = 1; i < lists.size(); ++i)
    iconLists.emplace_back(projectRawItemList(plist::Value(lists[i]), appIDs, {}));

  const auto appsByPage = fixedLocationsByPage(appLocations);
  const auto widgetsByPage = fixedWidgetLocationsByPage(widgetLocations);
  std::unordered_set<std::string> widgetReadPages;
  for (const RicherLayoutFixedWidgetLocation& widget : widgetLocations) {
    if (const auto* cells = lookup(readWidgetCells, widget.widgetID)) widgetReadPages.insert(cells->first);
  }
  plist::Dictionary listMetadata;
  plist::Array listUniqueIdentifiers;
  for (const Page& page : draft.pages) {
    const std::string* uuid = lookup(trialPageUUIDBindings, page.id);
    const auto* apps = lookup(appsByPage, page.id);
    const auto* widgets = lookup(widgetsByPage, page.id);
    if (apps || widgets || widgetReadPages.contains(page.id)) {
      if (!uuid) refuse(ErrorCase::pageUUIDBindingMismatch);
      listMetadata.set(*uuid, plist::Value(pageMetadata(apps, widgets, draft.grid)));
    }
  }
  for (const Page& page : draft.pages) listUniqueIdentifiers.emplace_back(trialPageUUIDBindings.at(page.id));

  const plist::Value payload(
      plist::Dictionary{{"iconLists", plist::Value(std::move(iconLists))},
                        {"buttonBar", std::move(buttonBar)},
                        {"listUniqueIdentifiers", plist::Value(std::move(listUniqueIdentifiers))},
                        {"listMetadata", plist::Value(std::move(listMetadata))}});
  std::vector<uint8_t> data;
  try {
    data = plist::writeBinary(payload);
  } catch (const plist::PlistError&) {
    refuse(ErrorCase::invalidArchive);
  }
  if (!tryCanonicalizePropertyListData(data)) refuse(ErrorCase::invalidArchive);
  return data;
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

  std::vector<uint8_t> payload = modernPayload(returned.iconState, read, draft, trialPageUUIDBindings, appLocations,
                                               widgetLocations, readWidgetCells);
  if (!read.acquisition)
    throw reading::ReturnedOrderDraftEncoderError(reading::ReturnedOrderDraftEncoderErrorCase::staleSource);
  ReturnedOrderDraftOperationSet operations = returned.profile.operations;
  if (!changedApps.empty()) operations.insert(ReturnedOrderDraftOperation::appPlacement);

  RicherLayoutDraftProposal proposal;
  proposal.modernWirePayload = std::move(payload);
  proposal.expectedReturnedOrder = returned.iconState;
  proposal.sourceCaptureID = read.acquisition->captureID;
  proposal.trialPageUUIDBindings = trialPageUUIDBindings;
  proposal.baselinePageIDs = pageIDsOf(baseline);
  proposal.draftPageIDs = pageIDsOf(draft);
  proposal.fixedAppIDs = fixedAppIDs;
  proposal.changedPositionAppIDs = changedApps;
  proposal.fixedLocations = std::move(appLocations);
  proposal.fixedWidgetLocations = std::move(widgetLocations);
  proposal.changedPositionWidgetIDs = changedWidgets;
  proposal.widgetPlacementScope = scope;
  proposal.operations = std::move(operations);
  proposal.changedPageIDs = returned.changedPageIDs;
  proposal.removedPageIDs = returned.removedPageIDs;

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
