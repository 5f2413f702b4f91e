// The source of a returned-order encoding: proof that the read layout is exactly what
// importing the phone's current icon state gives, and the raw lists it re-emits.
#include <algorithm>
#include <map>
#include <stack>

#include "TessaloomLayout/encoders/MembersByID.h"
#include "TessaloomLayout/encoders/ReturnedOrderDraftEncoder.h"
#include "TessaloomLayout/encoders/ReturnedOrderEncoding.h"
#include "TessaloomLayout/model/InstalledAppInventory.h"
#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "TessaloomLayout/reading/InstalledAppInventoryAugmentation.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::encoders::ReturnedOrderDraftEncoder {

using namespace model;
using detail::ErrorCase;
using detail::fail;
using detail::sameCanonical;

namespace {

bool sameOptional(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a == b; }

// Compares placements by item, regardless of their order in the lists. An item placed twice on
// either side makes the result false, since its placement would be ambiguous.
bool samePlacements(const std::vector<Placement>& a, const std::vector<Placement>& b, bool sizesOnly) {
  std::unordered_map<Item, const Placement*> mapA;
  std::unordered_map<Item, const Placement*> mapB;
  for (const Placement& p : a) {
    if (!mapA.emplace(p.item, &p).second) return false;
  }
  for (const Placement& p : b) {
    if (!mapB.emplace(p.item, &p).second) return false;
  }
  // With unique items and equal counts, finding each item of the first map in the second is
  // enough; no search in the other direction is needed.
  if (mapA.size() != mapB.size()) return false;
  for (const auto& [item, placement] : mapA) {
    const auto other = mapB.find(item);
    if (other == mapB.end()) return false;
    const Placement& q = *other->second;
    if (sizesOnly) {
      // Position and origin are ignored in this mode: a 2 by 2 item in row 0 equals the same item
      // in row 4, but not one of 4 by 2.
      if (placement->cells.width != q.cells.width || placement->cells.height != q.cells.height) return false;
    } else if (placement->cells != q.cells || placement->origin != q.origin) {
      return false;
    }
  }
  return true;
}

bool sameAcquisition(const std::optional<AcquisitionProvenance>& a, const std::optional<AcquisitionProvenance>& b) {
  // Two absent provenances are equal, and one absent is a difference. The stored inventory, its
  // app ids and the capture metadata take no part in the comparison below; buildSourceState
  // handles the inventory itself.
  if (!a || !b) return !a && !b;
  return a->captureID == b->captureID && a->source == b->source && a->formatVersion == b->formatVersion &&
         a->capturedAt == b->capturedAt && sameOptional(a->deviceModel, b->deviceModel) &&
         sameOptional(a->osVersion, b->osVersion) && sameOptional(a->osBuild, b->osBuild) &&
         a->observedPageOrder == b->observedPageOrder && a->observedItemsByPage == b->observedItemsByPage &&
         a->observedDock == b->observedDock && a->reportedFolderGrid == b->reportedFolderGrid &&
         sameCanonical(a->reportedMetrics, b->reportedMetrics);
}

// Whether `value` names an inventory app anywhere inside it.
bool namesInventoryApp(const plist::Value& root, const IDSet& inventoryIDs) {
  // An explicit stack replaces recursion, so deeply nested lists do not use up the call stack. It
  // holds pointers into root, which is not changed meanwhile.
  std::stack<const plist::Value*> pending;
  pending.push(&root);
  while (!pending.empty()) {
    const plist::Value* value = pending.top();
    pending.pop();
    if (const plist::Array* array = value->asArray()) {
      for (const plist::Value& element : *array) pending.push(&element);
    } else if (const plist::Dictionary* dictionary = value->asDictionary()) {
      if (const plist::Value* id = dictionary->find("displayIdentifier")) {
        if (const std::string* text = id->asString(); text && inventoryIDs.contains(*text)) return true;
      }
      // The values are searched even when the dictionary's own identifier did not match, so an app
      // nested inside a folder's record is found too.
      for (const auto& entry : *dictionary) pending.push(&entry.second);
    }
  }
  return false;
}

// Works in order: the identity and provenance checks, the raw lists, a fresh import compared with
// the read minus its inventory apps, then the inventory apps added back and compared with the full
// read. The state is returned only after all of them pass; each explicit refusal is staleSource.
SourceState buildSourceState(const DeviceLayoutState& deviceState, const Layout& read, bool sizesOnly) {
  const DeviceLayoutIdentity& identity = deviceState.identity;
  if (identity.identifier.empty() || identity.model.empty() || identity.osVersion.empty() || identity.osBuild.empty()) {
    fail(ErrorCase::staleSource);
  }
  if (!read.acquisition) fail(ErrorCase::staleSource);
  const AcquisitionProvenance& provenance = *read.acquisition;
  if (provenance.source != kSpringBoardSource || provenance.formatVersion != kSpringBoardFormatVersion) {
    fail(ErrorCase::staleSource);
  }
  if (text::isBlank(provenance.captureID)) fail(ErrorCase::staleSource);
  // A value the provenance does not carry is accepted; only one that is present must agree with
  // the device.
  if ((provenance.deviceModel && *provenance.deviceModel != identity.model) ||
      (provenance.osVersion && *provenance.osVersion != identity.osVersion) ||
      (provenance.osBuild && *provenance.osBuild != identity.osBuild)) {
    fail(ErrorCase::staleSource);
  }
  // Stored inventory data or listed inventory apps tie the read to one device, so the identifier
  // match is then asked for in its stricter form.
  const bool requiresIdentifier = provenance.installedAppInventory || !provenance.inventoryAppIDs.empty();
  if (!provenance.matchesDeviceIdentifier(identity.identifier, requiresIdentifier)) fail(ErrorCase::staleSource);
  if (!sameCanonical(read.opaqueState, deviceState.iconState) ||
      !sameCanonical(provenance.reportedMetrics, deviceState.metrics)) {
    fail(ErrorCase::staleSource);
  }

  // The raw lists, under the canonical bounds.
  plist::Value root = detail::readBounded(deviceState.iconState);
  plist::Array* lists = root.asArray();
  // The first list is the dock and each further one a page, so a read with 3 pages needs exactly 4
  // lists. The indexing below relies on this count.
  if (!lists || lists->size() != read.pages.size() + 1) fail(ErrorCase::staleSource);
  for (const plist::Value& list : *lists) {
    // All lists are checked before the first is moved out, because the moves below dereference
    // asArray() without a test.
    if (!list.isArray()) fail(ErrorCase::staleSource);
  }
  SourceState state;
  state.provenance = provenance;
  state.rawDock = std::move(*(*lists)[0].asArray());
  for (size_t i = 0; i < read.pages.size(); ++i) {
    // Page i of the read takes list i + 1, since list 0 is the dock. The lists are moved, so root
    // must not be read for its contents afterwards.
    state.rawPagesByID[read.pages[i].id] = std::move(*(*lists)[i + 1].asArray());
  }

  // The re-import.
  const SpringBoardImportContext context{provenance.captureID, provenance.capturedAt, provenance.deviceModel,
                                         provenance.osVersion, provenance.osBuild};
  context.validate();
  Layout reimported = SpringBoardImporter::importLayout(deviceState.iconState, deviceState.metrics, context, false);

  for (const std::string& id : provenance.inventoryAppIDs) {
    // A repeated id is refused: the set would silently drop it and no longer correspond to the
    // provenance's list.
    if (!state.inventoryIDs.insert(id).second) fail(ErrorCase::staleSource);
  }

  // What the importer gives a fresh layout of the same Read.
  Layout expected = read;
  {
    auto& apps = expected.apps.edit();
    // Inventory apps come from the stored inventory and not from the icon state, so a fresh import
    // cannot contain them.
    std::erase_if(apps, [&](const App& app) { return state.inventoryIDs.contains(app.id); });
  }
  expected.bank = std::vector<Item>{};
  expected.bankedWidgetPlacements = std::map<std::string, Placement>{};
  expected.acquisition->installedAppInventory.reset();
  expected.acquisition->inventoryAppIDs = std::vector<std::string>{};
  expected.acquisition->captureMetadata = Bytes{};

  if (!isSourceEquivalent(expected, reimported, sizesOnly)) {
    // Taken from the first import before it is overwritten. Only a grid of 4 by 6 turns the
    // importer's last argument to true for the second attempt, and a mismatch after that is final.
    const bool anchored = reimported.grid == Grid{4, 6};
    reimported = SpringBoardImporter::importLayout(deviceState.iconState, deviceState.metrics, context, anchored);
    if (!isSourceEquivalent(expected, reimported, sizesOnly)) fail(ErrorCase::staleSource);
  }

  // The inventory's apps, rebuilt from the stored inventory.
  Layout rebuilt = reimported;
  if (!provenance.installedAppInventory) {
    // App ids without the inventory they came from cannot be rebuilt, so they are refused.
    if (!provenance.inventoryAppIDs.empty()) fail(ErrorCase::staleSource);
  } else {
    const InstalledAppInventoryReport report =
        InstalledAppInventory::makeReport(*provenance.installedAppInventory, reimported);
    if (!provenance.inventoryAppIDs.empty()) {
      std::vector<std::string> candidateIDs;
      for (const App& app : report.candidateApps) candidateIDs.push_back(app.id);
      // Compared as lists, so the candidates must come out in the same order as the stored ids,
      // not just as the same set.
      if (candidateIDs != provenance.inventoryAppIDs.get()) fail(ErrorCase::staleSource);
      // If the report fits the fresh import as it stands, the inventory's apps are added to it.
      // Otherwise the import is accepted only when the report counts as already applied to it.
      if (reimported == report.matchingLayout) {
        rebuilt = reading::InstalledAppInventoryReports::augmentedLayout(report, reimported);
      } else if (!reading::InstalledAppInventoryReports::isAppliedTo(report, reimported)) {
        fail(ErrorCase::staleSource);
      }
    } else {
      // An inventory without listed apps added nothing to the layout, so the import must equal the
      // report's layout exactly, and only the raw inventory is carried over.
      if (!(reimported == report.matchingLayout)) fail(ErrorCase::staleSource);
      rebuilt.acquisition->installedAppInventory = report.rawInventory;
    }
  }
  Layout readWithoutMetadata = read;
  readWithoutMetadata.acquisition->captureMetadata = Bytes{};
  if (rebuilt.acquisition) rebuilt.acquisition->captureMetadata = Bytes{};
  // The earlier comparison left the inventory apps out; this one includes them, so their names and
  // records in the read are checked as well.
  if (!isSourceEquivalent(readWithoutMetadata, rebuilt, sizesOnly)) fail(ErrorCase::staleSource);

  // An inventory app is by definition one the icon state does not show. If a raw list names one,
  // at whatever depth, the inventory and the icon state contradict each other.
  if (!state.inventoryIDs.empty()) {
    if (namesInventoryApp(plist::Value(state.rawDock), state.inventoryIDs)) fail(ErrorCase::staleSource);
    for (const auto& [id, list] : state.rawPagesByID) {
      if (namesInventoryApp(plist::Value(list), state.inventoryIDs)) fail(ErrorCase::staleSource);
    }
  }
  return state;
}

}  // namespace

// Turns failures of the importer, the property-list reader and the like into staleSource. Encoder
// errors keep their own case, and bad_alloc needs its handler before the general one, which would
// otherwise catch it.
SourceState makeSourceState(const DeviceLayoutState& deviceState, const Layout& read,
                            bool comparesSourcePlacementSizesOnly) {
  try {
    return buildSourceState(deviceState, read, comparesSourcePlacementSizesOnly);
  } catch (const reading::ReturnedOrderDraftEncoderError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    fail(ErrorCase::staleSource);
  }
}

// Decides whether two layouts describe the same source. Dock, bank and pages are compared by
// position; apps, folders, widgets and unknown items go through sameMembersByID; property-list
// data are compared canonically, so a different byte encoding of the same content is no
// difference. The flag relaxes only the placements on pages.
bool isSourceEquivalent(const Layout& a, const Layout& b, bool comparesSourcePlacementSizesOnly) {
  if (a.grid != b.grid || a.dockCapacity != b.dockCapacity || !(a.dock == b.dock) || !(a.bank == b.bank) ||
      !(a.bankedWidgetPlacements == b.bankedWidgetPlacements)) {
    return false;
  }
  if (!sameCanonical(a.opaqueState, b.opaqueState)) return false;
  if (!sameAcquisition(a.acquisition, b.acquisition)) return false;
  const bool appsSame = sameMembersByID(a.apps.get(), b.apps.get(), [](const App& x, const App& y) {
    return x.bundleIdentifier == y.bundleIdentifier && x.displayName == y.displayName &&
           sameCanonical(x.opaqueState, y.opaqueState);
  });
  if (!appsSame) return false;
  const bool foldersSame = sameMembersByID(a.folders.get(), b.folders.get(), [](const Folder& x, const Folder& y) {
    return x.displayName == y.displayName && x.pages == y.pages && sameCanonical(x.opaqueState, y.opaqueState);
  });
  if (!foldersSame) return false;
  const auto samePreserved = [](const PreservedItem& x, const PreservedItem& y) {
    return x.reportedSize == y.reportedSize && sameCanonical(x.opaqueState, y.opaqueState);
  };
  if (!sameMembersByID(a.widgets.get(), b.widgets.get(), samePreserved) ||
      !sameMembersByID(a.unknownItems.get(), b.unknownItems.get(), samePreserved)) {
    return false;
  }
  if (a.pages.size() != b.pages.size()) return false;
  for (size_t i = 0; i < a.pages.size(); ++i) {
    const Page& p = a.pages[i];
    const Page& q = b.pages[i];
    if (p.id != q.id || p.visibility != q.visibility || p.customName != q.customName ||
        p.unresolvedItems != q.unresolvedItems || !sameCanonical(p.opaqueState, q.opaqueState) ||
        !samePlacements(p.placements, q.placements, comparesSourcePlacementSizesOnly)) {
      return false;
    }
  }
  return true;
}

Layout removingApps(const Layout& layout, const IDSet& appIDs) {
  Layout result = layout;
  // The bank is emptied entirely, not just of the given apps.
  result.bank = std::vector<Item>{};
  // The kind is tested too, so a folder or widget that happens to share an id with a removed app
  // stays.
  const auto isRemovedApp = [&](const Item& item) { return item.kind == Item::Kind::app && appIDs.contains(item.id); };
  std::erase_if(result.apps.edit(), [&](const App& app) { return appIDs.contains(app.id); });
  std::erase_if(result.dock.edit(), isRemovedApp);
  for (Folder& folder : result.folders.edit()) {
    for (auto& page : folder.pages) {
      for (auto& slot : page) {
        // The slot is emptied rather than erased, so the other apps keep their places: removing b
        // from a, b, c leaves a, an empty slot, c. In the dock the erase closes the gap instead.
        if (slot && appIDs.contains(*slot)) slot.reset();
      }
    }
  }
  for (Page& page : result.pages.edit()) {
    // Asks first, so that edit() is called only on placements that really lose an app. The
    // remaining placements keep their cells; nothing moves up.
    if (std::any_of(page.placements.begin(), page.placements.end(),
                    [&](const Placement& p) { return isRemovedApp(p.item); })) {
      std::erase_if(page.placements.edit(), [&](const Placement& p) { return isRemovedApp(p.item); });
    }
  }
  return result;
}

EncodedEntry dockEntry(const Item& item, const RecordMap& appRecords, const RecordMap& folderRecords,
                       const SourceState& source) {
  switch (item.kind) {
    case Item::Kind::app: {
      const auto record = appRecords.find(item.id);
      // The record is looked up before the inventory test, so an inventory app without a record
      // fails as invalidDraft and one with a record as inventoryRequiresValidation.
      if (record == appRecords.end()) fail(ErrorCase::invalidDraft);
      if (source.inventoryIDs.contains(item.id)) fail(ErrorCase::inventoryRequiresValidation);
      return {record->second, item};
    }
    case Item::Kind::folder: {
      const auto record = folderRecords.find(item.id);
      if (record == folderRecords.end()) fail(ErrorCase::invalidDraft);
      return {record->second, item};
    }
    case Item::Kind::widget:
    // The dock takes only apps and folders; the other kinds fall through to the refusal below.
    case Item::Kind::unknown: break;
  }
  fail(ErrorCase::invalidDraft);
}

EncodedEntry pageEntry(const Item& item, const RecordMap& appRecords, const RecordMap& folderRecords,
                       const RecordMap& widgetRecords, const RecordMap& unknownRecords) {
  // Apps use the default map and the other kinds switch to their own. Unlike dockEntry, this
  // accepts inventory apps, so a caller that treats them differently has to ask isInventoryApp.
  const RecordMap* records = &appRecords;
  switch (item.kind) {
    case Item::Kind::app: break;
    case Item::Kind::folder: records = &folderRecords; break;
    case Item::Kind::widget: records = &widgetRecords; break;
    case Item::Kind::unknown: records = &unknownRecords; break;
  }
  const auto record = records->find(item.id);
  if (record == records->end()) fail(ErrorCase::invalidDraft);
  return {record->second, item};
}

bool isInventoryApp(const Item& item, const SourceState& source) {
  return item.kind == Item::Kind::app && source.inventoryIDs.contains(item.id);
}

}  // namespace tessaloom::encoders::ReturnedOrderDraftEncoder
