// The check of an encoded payload: imported the way the phone's icon state is imported, it
// must give back the draft the encoder meant to write.
#include <algorithm>

#include "TessaloomLayout/encoders/ReturnedOrderDraftEncoder.h"
#include "TessaloomLayout/encoders/ReturnedOrderEncoding.h"
#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::encoders::ReturnedOrderDraftEncoder {

using namespace model;
using detail::ErrorCase;
using detail::fail;

namespace {

using Form = std::vector<uint8_t>;

// The key by which an emitted entry and a re-imported item are matched: an app by its id,
// anything else by its record, compared canonically.
struct Identity {
  Item::Kind kind = Item::Kind::app;
  std::string appID;  // apps
  Form record;        // everything else, as property-list data

  // Apps match on id alone, so a changed app record goes unnoticed here; verifyEncodedIconState
  // compares the app records at its end. Both sides must have the same kind before anything else
  // counts.
  bool operator==(const Identity& other) const {
    if (kind != other.kind) return false;
    if (kind == Item::Kind::app) return appID == other.appID;
    return detail::sameCanonical(record, other.record);
  }
};

// Dereferences entry.item without testing it, so callers must first drop the entries that hold no
// item, as verifyEncodedIconState does.
Identity entryIdentity(const EncodedEntry& entry) {
  if (entry.item->kind == Item::Kind::app) return {Item::Kind::app, entry.item->id, {}};
  return {entry.item->kind, {}, plist::writeBinary(entry.raw)};
}

// An id without an entry ends the check as invalidDraft, so callers can dereference the result at
// once.
template <class T>
const T* lookUp(const std::unordered_map<std::string, const T*>& map, const std::string& id) {
  const auto found = map.find(id);
  if (found == map.end()) fail(ErrorCase::invalidDraft);
  return found->second;
}

// The maps hold pointers into the re-imported layout, which must outlive them and keep its
// collections unchanged while they are in use.
struct Reimported {
  std::unordered_map<std::string, const Folder*> folders;
  std::unordered_map<std::string, const PreservedItem*> widgets;
  std::unordered_map<std::string, const PreservedItem*> unknownItems;
};

Identity observedItemIdentity(const Item& item, const Reimported& maps, const IDSet& inventoryIDs) {
  switch (item.kind) {
    case Item::Kind::app: return {Item::Kind::app, item.id, {}};
    case Item::Kind::folder: return {Item::Kind::folder, {}, lookUp(maps.folders, item.id)->opaqueState.vector()};
    case Item::Kind::widget: return {Item::Kind::widget, {}, lookUp(maps.widgets, item.id)->opaqueState.vector()};
    case Item::Kind::unknown: {
      const PreservedItem* unknown = lookUp(maps.unknownItems, item.id);
      // An inventory app can come back as an unknown item whose record holds nothing but its
      // identifier. Giving it the app's identity lets it match the entry that entryIdentity built
      // from the draft's app.
      if (auto id = inventoryPlaceholderID(unknown->opaqueState, inventoryIDs)) return {Item::Kind::app, *id, {}};
      return {Item::Kind::unknown, {}, unknown->opaqueState.vector()};
    }
  }
  // Reached only by a kind outside the four cases, since each of them returns or throws.
  fail(ErrorCase::invalidDraft);
}

// The same records with the same multiplicities. Identical data hold identical lists, so
// only when the data differ are the canonical forms compared.
bool sameMultiset(std::vector<Form> a, std::vector<Form> b) {
  // Sorting makes the order irrelevant while keeping the counts: {x, x, y} and {x, y, y} have
  // equal sizes but still differ once sorted.
  if (a.size() != b.size()) return false;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  if (a == b) return true;
  for (Form& form : a) form = canonicalizePropertyListData(form);
  for (Form& form : b) form = canonicalizePropertyListData(form);
  // The canonical bytes may sort differently from the bytes they replace, so the earlier order
  // cannot be relied on.
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

// The values point into the page, which must stay alive and unchanged. If an item is placed twice,
// emplace keeps its first placement.
std::unordered_map<Item, const Placement*> placementMap(const Page& page) {
  std::unordered_map<Item, const Placement*> map;
  for (const Placement& p : page.placements) map.emplace(p.item, &p);
  return map;
}

}  // namespace

std::optional<std::string> inventoryPlaceholderID(const Bytes& data, const IDSet& inventoryIDs) {
  const std::optional<plist::Value> value = tryReadCheckedPropertyList(data);
  if (!value) return std::nullopt;
  const plist::Dictionary* dictionary = value->asDictionary();
  // The identifier must be the only key. A record {displayIdentifier: X} with X in the inventory
  // yields X, while the same record with one more key stays an ordinary unknown item.
  if (!dictionary || dictionary->size() != 1) return std::nullopt;
  const plist::Value* id = dictionary->find("displayIdentifier");
  if (!id || !id->asString() || !inventoryIDs.contains(*id->asString())) return std::nullopt;
  return *id->asString();
}

// Imports the payload again and compares the result with the draft in stages: page and dock
// counts, the order of items in the dock and on each page, their cells, then the folder, widget,
// unknown item and app records. It returns nothing; the first mismatch throws, as sparsePlacement
// for a failed import or a placement problem and as invalidDraft otherwise.
void verifyEncodedIconState(const std::vector<uint8_t>& iconState, const DeviceLayoutState& deviceState,
                            const Layout& draft, const SourceState& source, const EncodedEntries& dockEntries,
                            const std::vector<EncodedEntries>& pageEntries, const RecordMap& folderRecords,
                            bool requiresExactGeometry) {
  const AcquisitionProvenance& provenance = source.provenance;
  Layout r;
  try {
    const SpringBoardImportContext context{provenance.captureID, provenance.capturedAt, provenance.deviceModel,
                                           provenance.osVersion, provenance.osBuild};
    r = SpringBoardImporter::importLayout(iconState, deviceState.metrics, context, false);
  } catch (const std::bad_alloc&) {
    // Rethrown ahead of the general handler, so that running out of memory is not reported as a
    // fault of the layout.
    throw;
  } catch (const std::exception&) {
    fail(ErrorCase::sparsePlacement);
  }

  if (r.pages.size() != draft.pages.size()) fail(ErrorCase::invalidDraft);
  std::vector<const EncodedEntry*> dockItems;
  for (const EncodedEntry& entry : dockEntries) {
    // Entries without an item have no counterpart in the draft to compare with, so they are left
    // out of the count and of the matching.
    if (entry.item) dockItems.push_back(&entry);
  }
  if (dockItems.size() != r.dock.size() || pageEntries.size() != draft.pages.size()) fail(ErrorCase::invalidDraft);

  Reimported maps;
  for (const Folder& f : r.folders) maps.folders.emplace(f.id, &f);
  for (const PreservedItem& w : r.widgets) maps.widgets.emplace(w.id, &w);
  for (const PreservedItem& u : r.unknownItems) maps.unknownItems.emplace(u.id, &u);
  // A re-import without acquisition data counts as zero pages, which fails as soon as one page was
  // emitted.
  const size_t observedPages = r.acquisition ? r.acquisition->observedPageOrder.size() : 0;
  if (observedPages != pageEntries.size()) fail(ErrorCase::invalidDraft);

  for (size_t k = 0; k < dockItems.size(); ++k) {
    // Position matters: the dock item at k must be the one emitted at k, not merely present.
    if (!(entryIdentity(*dockItems[k]) == observedItemIdentity(r.dock[k], maps, source.inventoryIDs))) {
      fail(ErrorCase::invalidDraft);
    }
  }

  for (size_t i = 0; i < pageEntries.size(); ++i) {
    std::vector<const EncodedEntry*> entries;
    for (const EncodedEntry& entry : pageEntries[i]) {
      if (entry.item) entries.push_back(&entry);
    }
    if (!r.acquisition) fail(ErrorCase::invalidDraft);
    // Page i is found through the observed page order, and its items are then compared one by one
    // in the order they were read.
    const auto observed = r.acquisition->observedItemsByPage->find(r.acquisition->observedPageOrder[i]);
    if (observed == r.acquisition->observedItemsByPage->end() || observed->second.size() != entries.size()) {
      fail(ErrorCase::invalidDraft);
    }
    const auto reimportedPlacements = placementMap(r.pages[i]);
    const auto draftPlacements = placementMap(draft.pages[i]);
    for (size_t j = 0; j < entries.size(); ++j) {
      const Item& observedItem = observed->second[j];
      if (!(entryIdentity(*entries[j]) == observedItemIdentity(observedItem, maps, source.inventoryIDs))) {
        fail(ErrorCase::invalidDraft);
      }
      const Item& item = *entries[j]->item;
      const auto meant = draftPlacements.find(item);
      // Each map is searched with its own layout's item, because folders, widgets and unknown
      // items are matched by record and their ids need not agree between the two layouts.
      const auto landed = reimportedPlacements.find(observedItem);
      if (meant != draftPlacements.end() && landed != reimportedPlacements.end()) {
        // Without exact geometry it is enough that both sides placed the item, whatever the cells.
        if (requiresExactGeometry && meant->second->cells != landed->second->cells) fail(ErrorCase::sparsePlacement);
        continue;
      }
      // Reached when at least one side has no placement for the item. Widgets, unknown items and
      // inventory apps may lack one; a folder or an ordinary app may not.
      const bool mayFloat = item.kind == Item::Kind::widget || item.kind == Item::Kind::unknown ||
                            (item.kind == Item::Kind::app && source.inventoryIDs.contains(item.id));
      if (!mayFloat) fail(ErrorCase::sparsePlacement);
    }
  }

  // Folders, widgets and unknown items come back with the records written.
  if (folderRecords.empty() && !draft.folders.empty()) fail(ErrorCase::invalidDraft);
  std::vector<Form> emittedFolders;
  for (const Folder& folder : draft.folders) {
    const auto record = folderRecords.find(folder.id);
    if (record == folderRecords.end()) fail(ErrorCase::invalidDraft);
    emittedFolders.push_back(plist::writeBinary(record->second));
  }
  std::vector<Form> returnedFolders;
  for (const Folder& folder : r.folders) returnedFolders.push_back(folder.opaqueState.vector());
  if (!sameMultiset(std::move(emittedFolders), std::move(returnedFolders))) fail(ErrorCase::invalidDraft);

  const auto formsOf = [](const std::vector<PreservedItem>& items) {
    std::vector<Form> forms;
    for (const PreservedItem& item : items) forms.push_back(item.opaqueState.vector());
    return forms;
  };
  // The draft's own widget records are the reference, so a widget must come through the encoding
  // with its record canonically unchanged.
  if (!sameMultiset(formsOf(draft.widgets), formsOf(r.widgets))) fail(ErrorCase::invalidDraft);

  IDSet draftApps;
  for (const App& app : draft.apps) draftApps.insert(app.id);
  std::vector<Form> returnedUnknown;
  for (const PreservedItem& item : r.unknownItems) {
    const auto id = inventoryPlaceholderID(item.opaqueState, source.inventoryIDs);
    // The draft holds this one as an app, so it would be surplus among the unknown items. A
    // placeholder for an app the draft does not list stays in and needs an equal unknown item in
    // the draft.
    if (id && draftApps.contains(*id)) continue;
    returnedUnknown.push_back(item.opaqueState.vector());
  }
  if (!sameMultiset(formsOf(draft.unknownItems), std::move(returnedUnknown))) fail(ErrorCase::invalidDraft);

  IDSet expectedApps;
  for (const std::string& id : draftApps) {
    // Inventory apps are expected back as placeholders, not as apps. With draft apps {a, b, c} and
    // inventory {c}, the re-import must list exactly {a, b}.
    if (!source.inventoryIDs.contains(id)) expectedApps.insert(id);
  }
  IDSet returnedApps;
  for (const App& app : r.apps) returnedApps.insert(app.id);
  if (expectedApps != returnedApps) fail(ErrorCase::invalidDraft);
  std::unordered_map<std::string, const App*> firstDraftApp;
  // If an id occurs twice in the draft, emplace keeps the first app, and its record is the one
  // compared.
  for (const App& app : draft.apps) firstDraftApp.emplace(app.id, &app);
  for (const App& app : r.apps) {
    const auto meant = firstDraftApp.find(app.id);
    if (meant == firstDraftApp.end() || !detail::sameCanonical(meant->second->opaqueState, app.opaqueState)) {
      fail(ErrorCase::invalidDraft);
    }
  }
}

}  // namespace tessaloom::encoders::ReturnedOrderDraftEncoder
