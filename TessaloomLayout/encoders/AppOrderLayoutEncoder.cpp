// The app-order encoding and its draft checks: a draft passes only when each page keeps
// its apps on the same cells as the phone and changes nothing but which app stands on
// which of them; the phone's own records are then permuted among the app positions of
// its raw lists.
#include "TessaloomLayout/encoders/AppOrderLayoutEncoder.h"

#include <algorithm>
#include <functional>
#include <new>
#include <set>
#include <tuple>

#include "TessaloomLayout/editor/LayoutValidator.h"
#include "TessaloomLayout/encoders/AppOrderEncoding.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::encoders::AppOrderLayoutEncoder {

using namespace model;
using detail::ErrorCase;
using detail::fail;
using detail::sameCanonical;
using editor::LayoutIssue;

namespace {

// Page order is kept, so comparing two of these vectors catches an inserted, removed or moved page
// in one test.
std::vector<std::string> pageIDs(const Layout& layout) {
  std::vector<std::string> ids;
  ids.reserve(layout.pages.size());
  for (const Page& page : layout.pages) ids.push_back(page.id);
  return ids;
}

// Keeps the order of `cells`. Compared as vectors, the ids tell whether the reading order changed;
// passed through asSet, they tell only whether the same apps are present.
std::vector<std::string> appIDs(const std::vector<AppCell>& cells) {
  std::vector<std::string> ids;
  ids.reserve(cells.size());
  for (const AppCell& cell : cells) ids.push_back(cell.appID);
  return ids;
}

template <class Slots>
std::vector<std::string> slotAppIDs(const Slots& slots) {
  std::vector<std::string> ids;
  ids.reserve(slots.size());
  for (const AppSlot& slot : slots) ids.push_back(slot.appID);
  return ids;
}

// Drops order and repeats, so equal sets prove equal membership but not equal counts; encode
// compares the sizes separately.
std::set<std::string> asSet(const std::vector<std::string>& ids) { return {ids.begin(), ids.end()}; }

std::set<std::string> folderIDs(const Layout& layout) {
  std::set<std::string> ids;
  for (const Folder& folder : layout.folders) ids.insert(folder.id);
  return ids;
}

bool placesKind(const Page& page, Item::Kind kind) {
  return std::any_of(page.placements.begin(), page.placements.end(),
                     [&](const Placement& p) { return p.item.kind == kind; });
}

// The placements of folders, widgets and unknown items; none when one is placed twice.
std::optional<std::unordered_map<Item, Placement>> nonAppPlacements(const Page& page) {
  // Apps are left out because they may move. The result is keyed by item, so the order in which a
  // page stores its placements does not count as a change.
  std::vector<Placement> others;
  for (const Placement& p : page.placements) {
    if (p.item.kind != Item::Kind::app) others.push_back(p);
  }
  return placementsByItem(others);
}

// A bank issue wins over other structural issues, so a draft that has both is refused with
// bankNotEmpty.
void checkStructure(const Layout& draft) {
  const editor::LayoutIssues issues =
      editor::LayoutValidator::validateStructure(draft, editor::ValidationStage::completeProposal);
  const bool bankIssue = std::any_of(issues.begin(), issues.end(),
                                     [](const LayoutIssue& i) { return i.code == LayoutIssue::Code::bankNotEmpty; });
  if (bankIssue || !draft.bank.empty()) fail(ErrorCase::bankNotEmpty);
  if (!issues.empty()) fail(ErrorCase::invalidDraft);
}

// Page state and unresolved items are compared first, then everything that is not an app, then the
// apps. The order matters because the first failure names the error.
void checkPage(const Page& readPage, const Page& draftPage, bool checksOrigins) {
  if (readPage.visibility != draftPage.visibility || !sameCanonical(readPage.opaqueState, draftPage.opaqueState)) {
    fail(ErrorCase::pageOrderChanged);
  }
  if (readPage.unresolvedItems != draftPage.unresolvedItems) fail(ErrorCase::unknownChanged);

  const auto readOthers = nonAppPlacements(readPage);
  const auto draftOthers = nonAppPlacements(draftPage);
  // The error follows the kinds present on either page, not the item that differs: a moved folder
  // on a page that also holds a widget is reported as widgetChanged.
  if (!readOthers || !draftOthers || *readOthers != *draftOthers) {
    if (placesKind(readPage, Item::Kind::widget) || placesKind(draftPage, Item::Kind::widget)) {
      fail(ErrorCase::widgetChanged);
    }
    if (placesKind(readPage, Item::Kind::folder) || placesKind(draftPage, Item::Kind::folder)) {
      fail(ErrorCase::folderChanged);
    }
    fail(ErrorCase::unknownChanged);
  }

  const std::vector<AppCell> readCells = appCells(readPage);
  const std::vector<AppCell> draftCells = appCells(draftPage);
  // Membership is tested before cells, so an app dragged to another page is reported as a
  // cross-container move and not as a changed cell. Two apps that trade columns 0 and 1 pass both
  // tests; moving one of them to a free column 3 fails the second.
  if (asSet(appIDs(readCells)) != asSet(appIDs(draftCells))) fail(ErrorCase::crossContainerMove);
  if (cellKeys(readCells) != cellKeys(draftCells)) fail(ErrorCase::sparsePlacement);
  checkPlacementOrigins(draftCells, readPage, checksOrigins);
}

// The pointer leads into `members` and is valid only as long as that list. The cast on the last
// return gives both returns the same type, which `auto` deduction requires.
template <class List>
const auto* findByID(const List& members, const std::string& id) {
  for (const auto& member : members) {
    if (member.id == id) return &member;
  }
  return static_cast<const typename List::value_type*>(nullptr);
}

}  // namespace

// Hashes the same four fields that CellKey equality compares, so equal keys hash equally. Each
// step mixes in the seed so far, which makes the result depend on field order.
size_t CellKeyHash::operator()(const CellKey& key) const noexcept {
  size_t seed = 0;
  for (const int64_t value : {key.column, key.row, key.width, key.height}) {
    seed ^= std::hash<int64_t>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  }
  return seed;
}

EncodedAppOrderProposal encode(const DeviceLayoutState& deviceState, const Layout& read, const Layout& draft) {
  // Tested before the source is verified, so a read layout with inventory apps gets this error
  // even when it is also stale.
  if (read.acquisition && !read.acquisition->inventoryAppIDs.empty()) {
    fail(ErrorCase::inventoryAppsRequireValidation);
  }
  const AcquisitionProvenance provenance = verifySource(deviceState, read);
  if (!draft.bank.empty()) fail(ErrorCase::bankNotEmpty);
  validateDraft(draft, read);

  // Our own copy of the phone's raw lists; an unreadable state is not the draft's fault.
  plist::Value root = readCheckedPropertyList(deviceState.iconState);
  plist::Array* lists = root.asArray();
  // Page i lives in raw list i + 1, so three pages need exactly four lists. List 0 belongs to no
  // page here and is written back as it was read.
  if (!lists || lists->size() != read.pages.size() + 1) fail(ErrorCase::staleSource);

  std::vector<std::string> changedPageIDs;
  for (size_t i = 0; i < read.pages.size(); ++i) {
    const Page& readPage = read.pages[i];
    const std::vector<AppCell> readCells = appCells(readPage);
    const std::vector<AppCell> draftCells = appCells(draft.pages[i]);
    // With equal cell sets and both lists in reading order, position j means the same cell on both
    // sides, which the reassignment below relies on.
    if (cellKeys(readCells) != cellKeys(draftCells)) fail(ErrorCase::sparsePlacement);
    const std::vector<std::string> draftIDs = appIDs(draftCells);
    // A page whose apps read in the same order is skipped: its raw list stays untouched and its id
    // is not reported.
    if (appIDs(readCells) == draftIDs) continue;

    plist::Value& rawList = (*lists)[i + 1];
    const std::vector<AppSlot> slots = rawAppSlots(readPage, rawList, provenance, read);
    const std::vector<std::string> slotIDs = slotAppIDs(slots);
    plist::Array* entries = rawList.asArray();
    // These tests guard the loop below: equal sizes keep draftIDs[j] in range, and equal sets mean
    // recordsByID.at finds a record for every draft id.
    if (slotIDs != appIDs(readCells) || slots.size() != draftCells.size() || asSet(slotIDs) != asSet(draftIDs) ||
        !entries) {
      fail(ErrorCase::staleSource);
    }

    // The j-th app position in raw order takes the record of the j-th app of the draft
    // in reading order; everything else keeps its record and position.
    std::unordered_map<std::string, const plist::Value*> recordsByID;
    // The pointers lead into `slots`, which holds its own record values, so overwriting an entry
    // does not lose a record that a later slot still needs. `slots` must not change while they are
    // in use.
    for (const AppSlot& slot : slots) recordsByID.emplace(slot.appID, &slot.rawRecord);
    // With raw entries A, placeholder, B the slots have raw indexes 0 and 2. For the draft order
    // B, A, entry 0 receives B's record, entry 2 receives A's, and the placeholder at 1 stays.
    for (size_t j = 0; j < slots.size(); ++j) {
      (*entries)[slots[j].rawIndex] = *recordsByID.at(draftIDs[j]);
    }
    changedPageIDs.push_back(readPage.id);
  }
  if (changedPageIDs.empty()) fail(ErrorCase::noAppOrderChanges);

  std::vector<uint8_t> bytes;
  try {
    bytes = plist::writeBinary(root);
    // Called only for its exceptions: bytes that have no canonical form are refused here. The
    // result is dropped, and the bytes returned are those of writeBinary.
    canonicalizePropertyListData(bytes);
  } catch (const std::bad_alloc&) {
    // Running out of memory says nothing about the draft, so it passes through unchanged. This
    // handler must come first, since bad_alloc is also a std::exception.
    throw;
  } catch (const std::exception&) {
    fail(ErrorCase::invalidDraft);
  }
  verifyEncodedIconState(bytes, deviceState, read, draft, provenance);
  return {std::move(bytes), EncodedAppOrderProfile::withinPageAppSlots, std::move(changedPageIDs)};
}

void validateDraft(const Layout& draft, const Layout& read) {
  checkStructure(draft);
  if (draft.grid != read.grid || draft.dockCapacity != read.dockCapacity) fail(ErrorCase::staleSource);
  // Comparing presence first ensures that when the draft has a record, the read layout has one to
  // dereference too.
  if (draft.acquisition.has_value() != read.acquisition.has_value() ||
      (draft.acquisition && !(*draft.acquisition == *read.acquisition))) {
    fail(ErrorCase::staleSource);
  }
  if (!sameCanonical(read.opaqueState, draft.opaqueState)) fail(ErrorCase::staleSource);
  if (pageIDs(draft) != pageIDs(read)) fail(ErrorCase::pageOrderChanged);
  if (!(draft.dock == read.dock)) fail(ErrorCase::dockChanged);
  if (!sameApps(read.apps, draft.apps)) fail(ErrorCase::appDefinitionsChanged);

  const std::set<std::string> readFolderIDs = folderIDs(read);
  const std::set<std::string> draftFolderIDs = folderIDs(draft);
  if (readFolderIDs != draftFolderIDs) {
    // An added folder takes precedence over a missing one: with F1 and F2 read, a draft holding F1
    // and F3 gives newFolder, while a draft holding only F1 gives folderChanged.
    const bool added = std::any_of(draftFolderIDs.begin(), draftFolderIDs.end(),
                                   [&](const std::string& id) { return !readFolderIDs.contains(id); });
    fail(added ? ErrorCase::newFolder : ErrorCase::folderChanged);
  }
  if (!sameFolders(read.folders, draft.folders)) fail(ErrorCase::folderChanged);
  if (!samePreservedItems(read.widgets, draft.widgets) ||
      !(read.bankedWidgetPlacements == draft.bankedWidgetPlacements)) {
    fail(ErrorCase::widgetChanged);
  }
  if (!samePreservedItems(read.unknownItems, draft.unknownItems)) fail(ErrorCase::unknownChanged);
  if (read.pages.size() != draft.pages.size()) fail(ErrorCase::pageOrderChanged);

  const bool checksOrigins = read.acquisition.has_value();
  // Pages are paired by index, which is sound because their ids were already found equal in the
  // same order.
  for (size_t i = 0; i < read.pages.size(); ++i) checkPage(read.pages[i], draft.pages[i], checksOrigins);
}

std::vector<AppCell> appCells(const Page& page) {
  std::vector<AppCell> cells;
  for (const Placement& p : page.placements) {
    if (p.item.kind == Item::Kind::app) cells.push_back({p.item.id, p});
  }
  // An app at row 0, column 2 comes before one at row 1, column 0. The id breaks ties, so the
  // order does not depend on how the page stores its placements.
  std::stable_sort(cells.begin(), cells.end(), [](const AppCell& a, const AppCell& b) {
    return std::tie(a.placement.cells.row, a.placement.cells.column, a.appID) <
           std::tie(b.placement.cells.row, b.placement.cells.column, b.appID);
  });
  return cells;
}

// Only position and size enter the key, so swapping two apps of equal size leaves the set
// unchanged. Equal rectangles collapse into one key.
CellKeySet cellKeys(const std::vector<AppCell>& cells) {
  CellKeySet keys;
  for (const AppCell& cell : cells) {
    const CellRect& r = cell.placement.cells;
    keys.insert({r.column, r.row, r.width, r.height});
  }
  return keys;
}

void checkPlacementOrigins(const std::vector<AppCell>& draftCells, const Page& readPage, bool enabled) {
  if (!enabled) return;
  std::unordered_map<std::string, Placement> readPlacements;
  for (const AppCell& cell : appCells(readPage)) readPlacements.emplace(cell.appID, cell.placement);
  for (const AppCell& cell : draftCells) {
    // Only placements marked manualDraft may differ from the read page. One that still carries its
    // original origin but stands on another cell is refused.
    if (cell.placement.origin == PlacementOrigin::manualDraft) continue;
    const auto found = readPlacements.find(cell.appID);
    if (found == readPlacements.end() || found->second.cells != cell.placement.cells ||
        found->second.origin != cell.placement.origin) {
      fail(ErrorCase::invalidDraft);
    }
  }
}

std::vector<AppSlot> rawAppSlots(const Page& readPage, const plist::Value& rawList,
                                 const AcquisitionProvenance& provenance, const Layout& read) {
  const plist::Array* entries = rawList.asArray();
  const auto observedList = provenance.observedItemsByPage->find(readPage.id);
  if (!entries || observedList == provenance.observedItemsByPage->end()) fail(ErrorCase::staleSource);
  const std::vector<Item>& observed = observedList->second;

  std::vector<AppSlot> slots;
  // `index` counts all raw entries and `n` only those that are not placeholders. For false, A,
  // false, B the apps get raw indexes 1 and 3 but match observed items 0 and 1.
  size_t n = 0;
  for (size_t index = 0; index < entries->size(); ++index) {
    const plist::Value& value = (*entries)[index];
    // Only a boolean false is a placeholder; a boolean true goes on to the record comparison.
    if (const bool* flag = value.asBoolean(); flag && !*flag) continue;
    if (n >= observed.size()) fail(ErrorCase::staleSource);
    const Item& item = observed[n];

    // The entry must be the very record the read layout captured for this item.
    bool same = false;
    // Comparing canonical forms ignores differences that are only in the encoding. A record that
    // cannot be put in that form counts as a mismatch, so the caller gets staleSource.
    try {
      // The span is taken from a temporary Bytes that lives until the end of this full expression.
      same =
          encodeCanonicalPropertyList(value) == canonicalizePropertyListData(definitionOpaqueState(item, read).span());
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      same = false;
    }
    if (!same) fail(ErrorCase::staleSource);

    if (item.kind == Item::Kind::app) {
      const plist::Dictionary* record = value.asDictionary();
      const plist::Value* identifier = record ? record->find("displayIdentifier") : nullptr;
      const std::string* id = identifier ? identifier->asString() : nullptr;
      // The record's own identifier must also name the observed item, because the permutation
      // later looks records up by that id.
      if (!id || *id != item.id) fail(ErrorCase::staleSource);
      slots.push_back({index, item.id, value});
    }
    ++n;
  }
  // Too many entries are caught inside the loop; this catches observed items left without an
  // entry.
  if (n != observed.size()) fail(ErrorCase::staleSource);
  // The phone lists a page's apps in the page's reading order.
  if (slotAppIDs(slots) != appIDs(appCells(readPage))) fail(ErrorCase::staleSource);
  return slots;
}

Bytes definitionOpaqueState(const Item& item, const Layout& layout) {
  const auto opaque = [](const auto* member) { return member ? member->opaqueState : Bytes{}; };
  switch (item.kind) {
    case Item::Kind::app: return opaque(findByID(layout.apps.get(), item.id));
    case Item::Kind::folder: return opaque(findByID(layout.folders.get(), item.id));
    case Item::Kind::widget: return opaque(findByID(layout.widgets.get(), item.id));
    case Item::Kind::unknown: return opaque(findByID(layout.unknownItems.get(), item.id));
  }
  // Reached only when `kind` holds none of the four values above.
  return Bytes{};
}

}  // namespace tessaloom::encoders::AppOrderLayoutEncoder
