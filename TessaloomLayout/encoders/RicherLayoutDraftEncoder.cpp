// The richer encoder: trial page identities, the witness of a structural trial, the
// returned-order encoding of the draft in the chosen mode, the pins of changed apps and
// widgets, the modern projection of the returned lists, page metadata and the payload.
#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"

#include <algorithm>
#include <unordered_set>

#include "TessaloomLayout/activity/CapturedAppCatalog.h"
#include "TessaloomLayout/encoders/RawItemRecordProjection.h"
#include "TessaloomLayout/encoders/ReturnedOrderDraftEncoder.h"
#include "TessaloomLayout/encoders/ReturnedOrderEncoding.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/projections/ModernStructuralApplyProjection.h"
#include "TessaloomLayout/projections/RicherNativeGeometryValidation.h"
#include "platform/crypto/Uuid.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::encoders::RicherLayoutDraftEncoder {

using namespace model;
using editor::RicherLayoutDraftEncoderError;
using projections::RicherNativeGeometryWitness;
using reading::ReturnedOrderDraftEncoderError;
using reading::ReturnedOrderDraftOperation;
using reading::ReturnedOrderDraftOperationSet;
using ErrorCase = editor::RicherLayoutDraftEncoderErrorCase;
using ReturnedOrderErrorCase = reading::ReturnedOrderDraftEncoderErrorCase;
namespace Structural = projections::ModernStructuralApplyProjection;

namespace {

constexpr size_t kMaxPages = 64;
constexpr size_t kMaxPageIDBytes = 255;

[[noreturn]] void refuse(ErrorCase errorCase) { throw RicherLayoutDraftEncoderError(errorCase); }
[[noreturn]] void refuse(ReturnedOrderErrorCase errorCase) { throw ReturnedOrderDraftEncoderError(errorCase); }

// Keeps page order and duplicates, so callers can test for uniqueness and compare or store the
// order.
std::vector<std::string> pageIDsOf(const Layout& layout) {
  std::vector<std::string> ids;
  ids.reserve(layout.pages.size());
  for (const Page& page : layout.pages) ids.push_back(page.id);
  return ids;
}

bool unique(const std::vector<std::string>& ids) {
  return std::unordered_set<std::string>(ids.begin(), ids.end()).size() == ids.size();
}

// Page id and rectangle must both agree: the same rectangle on another page counts as a change.
bool sameCells(const std::pair<std::string, CellRect>& a, const std::pair<std::string, CellRect>& b) {
  return a.first == b.first && a.second == b.second;
}

// The narrow mode in force: the first option set, in this order.
enum class Mode { ordinary, folderIntake, pageTopology, folderName, dockOrder, dockExchange, dockTransfer };

Mode modeOf(const Options& o) {
  if (o.folderIntakeMode) return Mode::folderIntake;
  if (o.pageTopologyMode) return Mode::pageTopology;
  if (o.folderNameMode) return Mode::folderName;
  if (o.dockOrderMode) return Mode::dockOrder;
  if (o.dockExchangeMode) return Mode::dockExchange;
  if (o.dockTransferMode) return Mode::dockTransfer;
  return Mode::ordinary;
}

// The mode's precondition, the returned-order encoding in that mode, and the kinds of
// change the mode admits.
ReturnedOrderDraftProposal encodeReturnedOrder(Mode mode, const Options& options, const DeviceLayoutState& sourceState,
                                               const Layout& read, const Layout& draft, const Layout& baseline,
                                               const IDSet& movableWidgetIDs, bool hasWitness) {
  using enum ReturnedOrderDraftOperation;
  ReturnedOrderDraftEncoder::EncodeOptions encoding;
  // When `required` is set, the kinds of change found must equal it exactly. In folderName mode, a
  // draft that renames a folder and also moves an app gives a second kind and is refused. The
  // ordinary and page topology modes leave it empty, so their kinds are not compared here.
  std::optional<ReturnedOrderDraftOperationSet> required;
  ReturnedOrderErrorCase refusal = ReturnedOrderErrorCase::bankNotEmpty;
  switch (mode) {
    case Mode::ordinary: encoding.comparesSourcePlacementSizesOnly = hasWitness; break;
    case Mode::folderIntake:
      // Folder intake reports a refusal as invalidDraft, where the other narrow modes keep
      // bankNotEmpty.
      refusal = ReturnedOrderErrorCase::invalidDraft;
      encoding.allowsPreservedPageEdits = true;
      encoding.appliesFolderMembershipBankRule = options.appliesFolderMembershipRule;
      required = ReturnedOrderDraftOperationSet{folderMembership};
      break;
    case Mode::pageTopology: encoding.appliesPageTopologyBankRule = true; break;
    case Mode::folderName:
      encoding.appliesFolderNameBankRule = true;
      required = ReturnedOrderDraftOperationSet{folderName};
      break;
    case Mode::dockOrder:
      encoding.appliesDockOrderBankRule = true;
      required = ReturnedOrderDraftOperationSet{dockOrder};
      break;
    case Mode::dockExchange:
      encoding.appliesDockExchangeBankRule = true;
      required = ReturnedOrderDraftOperationSet{dockMembership};
      break;
    case Mode::dockTransfer:
      encoding.appliesDockTransferBankRule = true;
      required = ReturnedOrderDraftOperationSet{dockMembership};
      break;
  }
  // Checked before the encoder runs, so an unsuitable witness or widget set is refused whatever
  // the draft holds.
  if (mode != Mode::ordinary) {
    // The Dock transfer may also place captured widgets anew; no other narrow mode may.
    if (hasWitness || (mode != Mode::dockTransfer && !movableWidgetIDs.empty())) refuse(refusal);
  }
  ReturnedOrderDraftProposal proposal = ReturnedOrderDraftEncoder::encode(sourceState, read, draft, baseline, encoding);
  if (required && proposal.profile.operations != *required) refuse(refusal);
  return proposal;
}

// Whether a structural trial may move widgets with the kinds of change it makes.
bool witnessAdmitsWidgetMoves(const RicherNativeGeometryWitness& witness, const ReturnedOrderDraftOperationSet& ops,
                              const Layout& draft, const UUIDBindings& folderBindings) {
  using enum ReturnedOrderDraftOperation;
  // There are two ways to be admitted. A witness without folder anchors needs kinds that stay
  // within app and widget placement. Failing that, the draft must have folders, all of them bound
  // to a UUID, and then the structural and app order kinds are admitted too.
  const ReturnedOrderDraftOperationSet appAndWidgetKinds{appPlacement, withinPageAppOrder, crossPageAppMove,
                                                         widgetPlacement};
  if (witness.folderAnchors.empty() && reading::isSuperset(appAndWidgetKinds, ops)) return true;
  if (draft.folders.empty()) return false;
  std::set<std::string> folderIDs;
  for (const Folder& folder : draft.folders) folderIDs.insert(folder.id);
  std::set<std::string> boundIDs;
  for (const auto& [folderID, uuid] : folderBindings) boundIDs.insert(folderID);
  // The sets must be equal, so a binding for a folder that the draft does not have refuses the
  // move just as a missing binding does.
  if (boundIDs != folderIDs) return false;
  ReturnedOrderDraftOperationSet admitted = appAndWidgetKinds;
  admitted.insert(Structural::structuralOperations().begin(), Structural::structuralOperations().end());
  admitted.insert(Structural::appOrderOperations().begin(), Structural::appOrderOperations().end());
  return reading::isSuperset(admitted, ops);
}

// The canonical forms of the read layout's unknown items, which the projection passes
// unchanged.
KeptRecordSet keptRecordsOf(const Layout& read) {
  KeptRecordSet kept;
  for (const PreservedItem& item : read.unknownItems) {
    const plist::Value value = ReturnedOrderDraftEncoder::detail::readBounded(item.opaqueState);
    if (!value.asDictionary()) refuse(ErrorCase::invalidArchive);
    const std::vector<uint8_t> form = encodeCanonicalPropertyList(value);
    // The canonical bytes are the key, so the projection can recognise a record by its content and
    // not by the bytes it was archived with. Equal records collapse into one entry.
    kept.emplace(form.begin(), form.end());
  }
  return kept;
}

// A null list means no pins of that kind. With both null the result still has an empty
// "fixedLocations" and the grid size, which is what a page gets when a pinned widget leaves it and
// nothing else is pinned there.
plist::Dictionary metadataOf(const std::vector<RicherLayoutFixedLocation>* apps,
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
      // Apps and widgets share one set of keys. This refuses a widget whose identifier equals a
      // pinned app's id or another widget's identifier, where setting it again would lose the
      // earlier cell.
      if (pins.contains(widget.displayIdentifier)) refuse(ErrorCase::unsupportedWidgetPlacement);
      pins.set(widget.displayIdentifier, plist::Value::integer(widget.cellIndex));
    }
  }
  return plist::Dictionary{{"fixedLocations", plist::Value(std::move(pins))},
                           {"fixedLocationsGridRows", plist::Value::integer(grid.rows)},
                           {"fixedLocationsGridColumns", plist::Value::integer(grid.columns)}};
}

// Returns a pointer into the map, or null for an absent key, so one call both tests and reads. The
// map must outlive the pointer, which is why callers keep their maps in named locals.
template <class Map>
const typename Map::mapped_type* lookup(const Map& map, const std::string& key) {
  const auto found = map.find(key);
  return found == map.end() ? nullptr : &found->second;
}

}  // namespace

// The order of the steps matters. Page bindings are checked before anything is encoded, the
// returned order supplies the kinds of change that the widget steps test, and the pins must be
// complete before assembleProposal turns them into page metadata.
RicherLayoutDraftProposal encode(const DeviceLayoutState& sourceState, const Layout& read, const Layout& draft,
                                 const Layout& baseline, const IDSet& movableWidgetIDs,
                                 const std::optional<RicherNativeGeometryWitness>& nativeGeometryWitness,
                                 const DeviceLayoutState& baselineState, const UUIDBindings& trialPageUUIDBindings,
                                 const IDSet& fixedAppIDs, const Options& options,
                                 const UUIDBindings& folderUniqueIdentifierBindings, const IDSet& repackableFolderIDs) {
  // 1. Trial page identities.
  validateTrialPageUUIDBindings(read, draft, {}, trialPageUUIDBindings);

  // 2. The witness of a structural trial.
  const bool hasWitness = nativeGeometryWitness.has_value();
  if (hasWitness) {
    // The witness is validated against the Read's capture id, so a Read without an acquisition
    // cannot back a structural trial.
    if (!read.acquisition) refuse(ErrorCase::invalidNativeGeometry);
    projections::RicherNativeGeometryValidation::canonicalLeaf(*nativeGeometryWitness, baselineState,
                                                               read.acquisition->captureID, pageIDsOf(baseline),
                                                               baseline.grid.columns, baseline.grid.rows);
    validateBaselineAnchors(*nativeGeometryWitness, baseline, read, repackableFolderIDs);
  }

  // 3. The returned-order encoding.
  const Mode mode = modeOf(options);
  const ReturnedOrderDraftProposal returned =
      encodeReturnedOrder(mode, options, sourceState, read, draft, baseline, movableWidgetIDs, hasWitness);
  const ReturnedOrderDraftOperationSet& returnedOperations = returned.profile.operations;

  // 4. Every app that changes position, and every app left in the Bank, is pinned.
  // In a narrow mode the Bank rule has proved that the Bank holds exactly the Read's
  // installed apps, untouched: they stay off the Home Screen and have no cell to pin.
  const IDSet changedApps = changedPositionAppIDs(baseline, draft);
  for (const std::string& id : changedApps) {
    if (!fixedAppIDs.contains(id)) refuse(ErrorCase::unfixedAppPlacement);
  }
  // Left empty in ordinary mode, so there an app in the Bank must be among `fixedAppIDs`, and step
  // 5 then demands exactly one Home cell for it. In a narrow mode the installed apps are exempt
  // from both.
  IDSet installedBankApps;
  if (mode != Mode::ordinary && read.acquisition) {
    installedBankApps.insert(read.acquisition->inventoryAppIDs.begin(), read.acquisition->inventoryAppIDs.end());
  }
  for (const Item& item : draft.bank) {
    if (item.kind == Item::Kind::app && !fixedAppIDs.contains(item.id) && !installedBankApps.contains(item.id)) {
      refuse(ErrorCase::unfixedAppPlacement);
    }
  }

  // 5. The app pins.
  std::vector<RicherLayoutFixedLocation> appLocations = fixedLocations(fixedAppIDs, draft);

  // 6. The widgets that move, and the widgets to pin.
  const HomeCells baselineWidgetCells = homeWidgetCellsByID(baseline);
  const HomeCells readWidgetCells = homeWidgetCellsByID(read);
  const HomeCells draftWidgetCells = homeWidgetCellsByID(draft);
  // Measured against the baseline. The set stays unmodified from here on, because the witness
  // check, the placement scope and the proposal all need the widgets that really move, not the
  // larger set to pin.
  const IDSet changedWidgets = changedHomeCellIDs(baselineWidgetCells, draftWidgetCells);
  if (hasWitness && !changedWidgets.empty() &&
      !witnessAdmitsWidgetMoves(*nativeGeometryWitness, returnedOperations, draft, folderUniqueIdentifierBindings)) {
    refuse(ErrorCase::unsupportedWidgetPlacement);
  }
  // Starts from a copy and adds widgets whose cells differ between Read and draft. A widget that
  // the draft puts back at its baseline cell is unchanged by the first comparison, yet still has
  // to move from where the Read shows it.
  IDSet widgetsToPin = changedWidgets;
  widgetsToPin.merge(changedHomeCellIDs(readWidgetCells, draftWidgetCells));
  widgetsToPin.insert(movableWidgetIDs.begin(), movableWidgetIDs.end());
  // A structural trial pins the baseline's widgets even when they stay put. One that is missing
  // from the Read or the draft makes fixedWidgetLocations refuse.
  if (hasWitness) {
    for (const auto& [widgetID, cells] : baselineWidgetCells) widgetsToPin.insert(widgetID);
  }

  // 7. The widget pins, and 8. how far the write may move widgets.
  std::vector<RicherLayoutFixedWidgetLocation> widgetLocations =
      fixedWidgetLocations(widgetsToPin, read, draft, fixedAppIDs, hasWitness);
  const RicherWidgetPlacementScope scope =
      widgetPlacementScope(widgetLocations, readWidgetCells, changedWidgets, changedApps, returnedOperations);

  // Folder intake is the one mode that lets the Read's unknown records through the projection.
  // `changedApps` and `changedWidgets` are copied into the pins, while the location lists are
  // moved because nothing here reads them afterwards.
  return assembleProposal(returned, read, draft, baseline, trialPageUUIDBindings, fixedAppIDs,
                          Pins{changedApps, std::move(appLocations), std::move(widgetLocations), changedWidgets, scope},
                          mode == Mode::folderIntake, nativeGeometryWitness);
}

// Turns the returned order and the finished pins into the payload and the proposal. It relies on
// the caller for pins that match `draft`, but checks the page bindings it uses itself, so it
// refuses a page that has metadata and no UUID.
RicherLayoutDraftProposal assembleProposal(const ReturnedOrderDraftProposal& returned, const Layout& read,
                                           const Layout& draft, const Layout& baseline,
                                           const UUIDBindings& trialPageUUIDBindings, const IDSet& fixedAppIDs,
                                           Pins pins, bool keepsUnknownRecords,
                                           const std::optional<RicherNativeGeometryWitness>& nativeGeometryWitness) {
  // 9 to 11. The returned lists projected into the modern form.
  const std::vector<plist::Array> lists = iconListsFromPropertyList(returned.iconState);
  KeptRecordSet kept = keptRecordsOf(read);
  // The set is built first and then emptied, so an unknown item that cannot be read as a
  // dictionary is refused in every mode, even where its record would not be used.
  if (!keepsUnknownRecords) kept.clear();
  // The first list is the Dock and the rest are the draft's pages in order: three pages need four
  // lists. The check also makes the access to `lists[0]` valid.
  if (lists.size() != draft.pages.size() + 1) refuse(ErrorCase::invalidArchive);
  AppIDSet appIDs;
  for (const App& app : draft.apps) appIDs.insert(app.id);
  plist::Value buttonBar(projectRawItemList(plist::Value(lists[0]), appIDs, kept));
  plist::Array iconLists;
  iconLists.reserve(draft.pages.size());
  for (size_t i = 1; i < lists.size(); ++i)
    iconLists.emplace_back(projectRawItemList(plist::Value(lists[i]), appIDs, kept));

  // 12. Page metadata for every page with pins, or that a pinned widget leaves.
  const HomeCells readWidgetCells = homeWidgetCellsByID(read);
  const auto appsByPage = fixedLocationsByPage(pins.appLocations);
  const auto widgetsByPage = fixedWidgetLocationsByPage(pins.widgetLocations);
  std::unordered_set<std::string> widgetReadPages;
  // Collects the pages on which pinned widgets sat in the Read. Such a page gets metadata even if
  // it has no pin left, so that the page a widget leaves is described as well as the one it
  // enters.
  for (const RicherLayoutFixedWidgetLocation& widget : pins.widgetLocations) {
    if (const auto* cells = lookup(readWidgetCells, widget.widgetID)) widgetReadPages.insert(cells->first);
  }
  plist::Dictionary listMetadata;
  std::unordered_set<std::string> describedPages;
  for (const Page& page : draft.pages) {
    const auto* apps = lookup(appsByPage, page.id);
    const auto* widgets = lookup(widgetsByPage, page.id);
    if (!apps && !widgets && !widgetReadPages.contains(page.id)) continue;
    const std::string* uuid = lookup(trialPageUUIDBindings, page.id);
    if (!uuid) refuse(ErrorCase::pageUUIDBindingMismatch);
    // Metadata is keyed by the page's trial UUID and not by its page id, matching the entries of
    // "listUniqueIdentifiers".
    listMetadata.set(*uuid, plist::Value(metadataOf(apps, widgets, draft.grid)));
    describedPages.insert(page.id);
  }

  // 13. The trial identity of each page, up to the first page without one. A page past
  // that point could not be named in the list, so it may carry no metadata.
  plist::Array listUniqueIdentifiers;
  listUniqueIdentifiers.reserve(draft.pages.size());
  // Once set, this stays set. With pages A, B and C and no UUID for B, the list holds A alone. C
  // is left out even if it is bound, since adding it would put C's identity in B's position, and C
  // is refused if it has metadata.
  bool unboundPageMet = false;
  for (const Page& page : draft.pages) {
    const std::string* uuid = lookup(trialPageUUIDBindings, page.id);
    if (!uuid) unboundPageMet = true;
    if (!unboundPageMet) {
      // `uuid` cannot be null here: a missing one has just set the flag.
      listUniqueIdentifiers.emplace_back(*uuid);
    } else if (describedPages.contains(page.id)) {
      refuse(ErrorCase::pageUUIDBindingMismatch);
    }
  }

  // 14. The payload.
  const plist::Value payloadValue(
      plist::Dictionary{{"iconLists", plist::Value(std::move(iconLists))},
                        {"buttonBar", std::move(buttonBar)},
                        {"listUniqueIdentifiers", plist::Value(std::move(listUniqueIdentifiers))},
                        {"listMetadata", plist::Value(std::move(listMetadata))}});
  std::vector<uint8_t> payload;
  // A failure to serialise is reported as invalidArchive, so callers do not have to handle the
  // plist library's own error.
  try {
    payload = plist::writeBinary(payloadValue);
  } catch (const plist::PlistError&) {
    refuse(ErrorCase::invalidArchive);
  }
  // The finished bytes are read back through the canonical form, so a payload that can be written
  // but not canonicalised is refused before a proposal exists.
  if (!tryCanonicalizePropertyListData(payload)) refuse(ErrorCase::invalidArchive);

  // 15. The source identity and the kinds of change.
  if (!read.acquisition) refuse(ReturnedOrderErrorCase::staleSource);
  ReturnedOrderDraftOperationSet operations = returned.profile.operations;
  // The pins can show a position change that the returned order did not report as appPlacement, so
  // the kind is added here. The test has to come before the set is moved into the proposal.
  if (!pins.changedPositionAppIDs.empty()) operations.insert(ReturnedOrderDraftOperation::appPlacement);

  // 16. The proposal.
  RicherLayoutDraftProposal proposal;
  proposal.modernWirePayload = std::move(payload);
  proposal.expectedReturnedOrder = returned.iconState;
  proposal.sourceCaptureID = read.acquisition->captureID;
  proposal.trialPageUUIDBindings = trialPageUUIDBindings;
  proposal.baselinePageIDs = pageIDsOf(baseline);
  proposal.draftPageIDs = pageIDsOf(draft);
  proposal.fixedAppIDs = fixedAppIDs;
  proposal.changedPositionAppIDs = std::move(pins.changedPositionAppIDs);
  proposal.fixedLocations = std::move(pins.appLocations);
  proposal.fixedWidgetLocations = std::move(pins.widgetLocations);
  proposal.changedPositionWidgetIDs = std::move(pins.changedPositionWidgetIDs);
  proposal.widgetPlacementScope = pins.scope;
  proposal.nativeGeometryWitness = nativeGeometryWitness;
  proposal.operations = std::move(operations);
  proposal.changedPageIDs = returned.changedPageIDs;
  proposal.removedPageIDs = returned.removedPageIDs;
  // Constant for each mode and with or without a witness: the proposal claims no geometry
  // readback, exact geometry or exact recovery, and asks for validation on the device.
  proposal.geometryReadbackAvailable = false;
  proposal.wholeGeometryExact = false;
  proposal.exactRecoveryAvailable = false;
  proposal.needsDeviceValidation = true;
  return proposal;
}

// Checks the page lists first, then that the bindings cover exactly the pages involved, then the
// UUIDs. The error therefore names the earliest of these three stages that fails.
void validateTrialPageUUIDBindings(const Layout& read, const Layout& draft,
                                   const std::vector<std::string>& extraPageIDs, const UUIDBindings& bindings) {
  const std::vector<std::string> readIDs = pageIDsOf(read);
  const std::vector<std::string> draftIDs = pageIDsOf(draft);
  // A reported maximum replaces the Read's page count as the limit. With three pages read and a
  // reported maximum of 15, the draft may have 15 pages; without a report it may have three. The
  // limit of `kMaxPages` holds in both cases.
  const std::optional<int64_t> reportedMaximum = activity::ReportedOptimizationLimits::reportedPageMaximum(read);
  const bool withinMaximum =
      reportedMaximum ? static_cast<int64_t>(draftIDs.size()) <= *reportedMaximum : draftIDs.size() <= readIDs.size();
  const auto wellSized = [](const std::vector<std::string>& ids) {
    return std::all_of(ids.begin(), ids.end(),
                       [](const std::string& id) { return !id.empty() && id.size() <= kMaxPageIDBytes; });
  };
  if (!unique(readIDs) || !unique(draftIDs) || !unique(extraPageIDs) || draftIDs.empty() ||
      draftIDs.size() > kMaxPages || !withinMaximum || !wellSized(readIDs) || !wellSized(draftIDs) ||
      !wellSized(extraPageIDs)) {
    refuse(ErrorCase::pageTopologyChanged);
  }

  // The union of Read, draft and extra pages. With A and B in the Read and B and C in the draft,
  // the bindings must name exactly A, B and C, so a removed page needs a UUID too.
  std::set<std::string> pages(readIDs.begin(), readIDs.end());
  pages.insert(draftIDs.begin(), draftIDs.end());
  pages.insert(extraPageIDs.begin(), extraPageIDs.end());
  // The sizes are compared first because std::equal is given no end for `pages`. The pairwise
  // comparison relies on the bindings and the set both iterating in ascending key order.
  if (bindings.size() != pages.size() ||
      !std::equal(bindings.begin(), bindings.end(), pages.begin(),
                  [](const auto& binding, const std::string& page) { return binding.first == page; })) {
    refuse(ErrorCase::pageUUIDBindingMismatch);
  }

  // Uniqueness is tested on parsed values, not on the text, so two spellings that parse to one
  // UUID are duplicates.
  std::unordered_set<crypto::Uuid> seen;
  for (const auto& [pageID, text] : bindings) {
    const std::optional<crypto::Uuid> uuid = crypto::Uuid::parse(text);
    if (!uuid) refuse(ErrorCase::invalidPageUUID);
    if (!seen.insert(*uuid).second) refuse(ErrorCase::duplicatePageUUID);
  }
}

// Gives one location per id, in the order of `fixedAppIDs`. Only direct placements on Home pages
// are searched, so an app found just in the Dock, a folder or the Bank has no cell and is refused.
std::vector<RicherLayoutFixedLocation> fixedLocations(const IDSet& fixedAppIDs, const Layout& layout) {
  std::unordered_set<std::string> apps;
  for (const App& app : layout.apps) apps.insert(app.id);
  for (const std::string& id : fixedAppIDs) {
    if (!apps.contains(id)) refuse(ErrorCase::fixedAppUnavailable);
  }
  std::vector<RicherLayoutFixedLocation> locations;
  locations.reserve(fixedAppIDs.size());
  for (const std::string& id : fixedAppIDs) {
    std::optional<RicherLayoutFixedLocation> location;
    size_t count = 0;
    for (const Page& page : layout.pages) {
      for (const Placement& p : page.placements) {
        if (p.item.kind != Item::Kind::app || p.item.id != id) continue;
        ++count;
        // The cell index counts row by row from zero: row 2, column 1 in a grid of 4 columns gives
        // 2 * 4 + 1 = 9.
        location = RicherLayoutFixedLocation{id, page.id, p.cells.row, p.cells.column,
                                             p.cells.row * layout.grid.columns + p.cells.column};
        if (p.cells.width != 1 || p.cells.height != 1 || !p.cells.fitsInGrid(layout.grid)) {
          refuse(ErrorCase::fixedAppUnavailable);
        }
      }
    }
    // Zero means that the app has no Home cell, and more than one that its cell is ambiguous.
    // Passing this test also guarantees that `location` is set.
    if (count != 1) refuse(ErrorCase::fixedAppUnavailable);
    locations.push_back(std::move(*location));
  }
  return locations;
}

// Walks the baseline's apps, so an app known just to the draft is not reported. An app without a
// Home cell in the draft is skipped, while one that gains a Home cell it lacked in the baseline
// counts as changed.
IDSet changedPositionAppIDs(const Layout& baseline, const Layout& draft) {
  const auto baselineCells = homeAppCellsByID(baseline);
  const auto draftCells = homeAppCellsByID(draft);
  IDSet changed;
  for (const App& app : baseline.apps) {
    const auto* target = lookup(draftCells, app.id);
    if (!target) continue;
    const auto* source = lookup(baselineCells, app.id);
    if (!source || !sameCells(*source, *target)) changed.insert(app.id);
  }
  return changed;
}

HomeCells homeWidgetCellsByID(const Layout& layout) {
  HomeCells cells;
  for (const Page& page : layout.pages) {
    for (const Placement& p : page.placements) {
      // If a widget id occurs more than once, the last placement in page order wins.
      if (p.item.kind == Item::Kind::widget) cells.insert_or_assign(p.item.id, std::make_pair(page.id, p.cells));
    }
  }
  return cells;
}

// Symmetric in its arguments: an id is reported when its cells differ or when just one side has
// it.
IDSet changedHomeCellIDs(const HomeCells& a, const HomeCells& b) {
  IDSet changed;
  for (const auto& [id, cells] : a) {
    const auto* other = lookup(b, id);
    if (!other || !sameCells(cells, *other)) changed.insert(id);
  }
  for (const auto& [id, cells] : b) {
    if (!a.contains(id)) changed.insert(id);
  }
  return changed;
}

// Any widget that is not 2 by 2 decides the scope before the count matters, so one large widget
// among small ones gives hostOnlyLargerWidgets.
RicherWidgetPlacementScope widgetPlacementScope(const std::vector<RicherLayoutFixedWidgetLocation>& widgets,
                                                const HomeCells& readWidgetCells, const IDSet& changedWidgets,
                                                const IDSet& changedApps, const ReturnedOrderDraftOperationSet& ops) {
  if (widgets.empty()) return RicherWidgetPlacementScope::none;
  if (std::any_of(widgets.begin(), widgets.end(),
                  [](const RicherLayoutFixedWidgetLocation& w) { return w.cells.width != 2 || w.cells.height != 2; })) {
    return RicherWidgetPlacementScope::hostOnlyLargerWidgets;
  }
  // The observed scope needs a single pinned widget that stays on its Read page, and either no
  // widget change against the baseline or a draft whose sole kind of change is widgetPlacement
  // with no app moved. Two small widgets fall through to hostOnlySmallWidgets.
  if (widgets.size() == 1) {
    const auto readCell = readWidgetCells.find(widgets.front().widgetID);
    const bool samePage = readCell != readWidgetCells.end() && readCell->second.first == widgets.front().pageID;
    const bool onlyWidgetMoved =
        ops == ReturnedOrderDraftOperationSet{ReturnedOrderDraftOperation::widgetPlacement} && changedApps.empty();
    if (samePage && (changedWidgets.empty() || onlyWidgetMoved))
      return RicherWidgetPlacementScope::observedSmallSamePage;
  }
  return RicherWidgetPlacementScope::hostOnlySmallWidgets;
}

std::vector<RicherLayoutFixedWidgetLocation> fixedWidgetLocations(const IDSet& widgetIDs, const Layout& read,
                                                                  const Layout& draft, const IDSet& fixedAppIDs,
                                                                  bool allowsFolders) {
  // Comes before the grid test, so a layout with another grid is still accepted as long as no
  // widget needs a pin.
  if (widgetIDs.empty()) return {};
  const Grid phoneGrid{4, 6};
  if (read.grid != phoneGrid || draft.grid != phoneGrid) refuse(ErrorCase::unsupportedWidgetPlacement);
  const HomeCells readCells = homeWidgetCellsByID(read);
  const HomeCells draftCells = homeWidgetCellsByID(draft);
  std::unordered_set<std::string> involvedPages;
  for (const std::string& id : widgetIDs) {
    const auto* readCell = lookup(readCells, id);
    const auto* draftCell = lookup(draftCells, id);
    if (!readCell || !draftCell) refuse(ErrorCase::unsupportedWidgetPlacement);
    // Both the page a widget leaves and the page it enters count as involved, since the move
    // affects what is placed on either.
    involvedPages.insert(readCell->first);
    involvedPages.insert(draftCell->first);
  }

  // Every widget that shares an involved page is pinned too, and nothing on those pages
  // may be left for the phone to place.
  IDSet pinned = widgetIDs;
  // `involvedPages` is not extended while `pinned` grows. That suffices for encode, which passes
  // in each widget whose cells differ between Read and draft: a widget first added here has the
  // same page and rectangle in both.
  const auto checkPages = [&](const Layout& layout, bool isDraft) {
    for (const Page& page : layout.pages) {
      if (!involvedPages.contains(page.id)) continue;
      if (!page.unresolvedItems.empty()) refuse(ErrorCase::unsupportedWidgetPlacement);
      for (const Placement& p : page.placements) {
        switch (p.item.kind) {
          case Item::Kind::widget: pinned.insert(p.item.id); break;
          case Item::Kind::folder:
            // encode allows folders on these pages just when it has a witness.
            if (!allowsFolders) refuse(ErrorCase::unsupportedWidgetPlacement);
            break;
          case Item::Kind::unknown: refuse(ErrorCase::unsupportedWidgetPlacement);
          case Item::Kind::app:
            // Apps are tested in the draft alone, because an app that the Read shows on the page
            // may have left it since. In the draft, an unfixed app on an involved page is refused.
            if (isDraft && !fixedAppIDs.contains(p.item.id)) refuse(ErrorCase::unfixedAppPlacement);
            break;
        }
      }
    }
  };
  checkPages(read, false);
  checkPages(draft, true);

  std::vector<RicherLayoutFixedWidgetLocation> locations;
  locations.reserve(pinned.size());
  for (const std::string& id : pinned) locations.push_back(fixedWidgetLocation(id, read, readCells, draftCells, draft));
  return locations;
}

std::vector<plist::Array> iconListsFromPropertyList(std::span<const uint8_t> data) {
  plist::Value root;
  try {
    // A parse error becomes invalidArchive, as does a root or an element that is not an array. The
    // lists are moved out of `root`, which is local and not used again.
    root = ReturnedOrderDraftEncoder::detail::readBounded(data);
  } catch (const plist::PlistError&) {
    refuse(ErrorCase::invalidArchive);
  }
  plist::Array* elements = root.asArray();
  if (!elements) refuse(ErrorCase::invalidArchive);
  std::vector<plist::Array> lists;
  lists.reserve(elements->size());
  for (plist::Value& element : *elements) {
    plist::Array* list = element.asArray();
    if (!list) refuse(ErrorCase::invalidArchive);
    lists.push_back(std::move(*list));
  }
  return lists;
}

// Locations keep their given order within a page. A page without any gets no key, and
// assembleProposal relies on that: its lookup then yields null, meaning no pins of this kind.
std::map<std::string, std::vector<RicherLayoutFixedLocation>> fixedLocationsByPage(
    const std::vector<RicherLayoutFixedLocation>& locations) {
  std::map<std::string, std::vector<RicherLayoutFixedLocation>> byPage;
  for (const RicherLayoutFixedLocation& location : locations) byPage[location.pageID].push_back(location);
  return byPage;
}

// Grouped by the `pageID` of the pin. The page that a widget leaves has no entry on its account
// and is tracked separately in assembleProposal.
std::map<std::string, std::vector<RicherLayoutFixedWidgetLocation>> fixedWidgetLocationsByPage(
    const std::vector<RicherLayoutFixedWidgetLocation>& locations) {
  std::map<std::string, std::vector<RicherLayoutFixedWidgetLocation>> byPage;
  for (const RicherLayoutFixedWidgetLocation& location : locations) byPage[location.pageID].push_back(location);
  return byPage;
}

}  // namespace tessaloom::encoders::RicherLayoutDraftEncoder
