/*
 * Compares two layouts one aspect at a time and gathers the kinds of difference in an ordered set.
 * Ids are brought to composed form first, so two spellings of the same text do not count as a
 * change. classify runs the comparisons in turn, and each one adds its kind without looking at
 * what the others found, so one edit can yield several kinds. isPageOrderOnlyChange starts from
 * classify's answer and then compares whole pages and the remaining content, because classify
 * passes over some differences, such as an app moved to a free cell. The table at the top ties the
 * kinds to their raw names in both directions.
 */
#include "TessaloomLayout/reading/ReturnedOrderDraftOperations.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/text/UnicodeText.h"

namespace tessaloom::reading {

using namespace model;
using Op = ReturnedOrderDraftOperation;

// The lookup by raw name scans this table, so a kind left out could not be parsed back. A list
// shorter than kReturnedOrderDraftOperationCount still compiles and fills the tail with
// appPlacement, the enumerator of value 0.
const std::array<ReturnedOrderDraftOperation, kReturnedOrderDraftOperationCount> allReturnedOrderDraftOperations = {
    Op::appPlacement,         Op::withinPageAppOrder,      Op::crossPageAppMove, Op::dockOrder,
    Op::dockMembership,       Op::existingFolderPlacement, Op::folderName,       Op::folderChildOrder,
    Op::folderMembership,     Op::folderCreationOrRemoval, Op::pageTopology,     Op::widgetPlacement,
    Op::appLibraryMembership, Op::inventoryAppAddition,
};

const char* rawValue(ReturnedOrderDraftOperation operation) {
  // There is no default branch, which lets the compiler warn when a new kind has no name here.
  switch (operation) {
    case Op::appPlacement: return "appPlacement";
    case Op::withinPageAppOrder: return "withinPageAppOrder";
    case Op::crossPageAppMove: return "crossPageAppMove";
    case Op::dockOrder: return "dockOrder";
    case Op::dockMembership: return "dockMembership";
    case Op::existingFolderPlacement: return "existingFolderPlacement";
    case Op::folderName: return "folderName";
    case Op::folderChildOrder: return "folderChildOrder";
    case Op::folderMembership: return "folderMembership";
    case Op::folderCreationOrRemoval: return "folderCreationOrRemoval";
    case Op::pageTopology: return "pageTopology";
    case Op::widgetPlacement: return "widgetPlacement";
    case Op::appLibraryMembership: return "appLibraryMembership";
    case Op::inventoryAppAddition: return "inventoryAppAddition";
  }
  // Reached only by a value that is none of the enumerators, such as one made by a cast.
  return "";
}

std::optional<ReturnedOrderDraftOperation> returnedOrderDraftOperationFromRaw(std::string_view raw) {
  // Goes through rawValue, so the names are spelled in one place only; "dockorder" or an empty
  // string matches nothing.
  for (Op operation : allReturnedOrderDraftOperations) {
    if (raw == rawValue(operation)) return operation;
  }
  return std::nullopt;
}

bool isSuperset(const ReturnedOrderDraftOperationSet& set, const ReturnedOrderDraftOperationSet& other) {
  // The sets hold no duplicates, so a smaller one cannot contain a larger one.
  if (set.size() < other.size()) return false;
  // std::includes needs both ranges sorted the same way, which std::set provides. An empty `other`
  // is contained in every set.
  return std::includes(set.begin(), set.end(), other.begin(), other.end());
}

namespace ReturnedOrderDraftOperations {

namespace {

// Identifiers compare under canonical equivalence, as everywhere in the model; the
// comparisons below work on their composed forms.
using IdSet = std::unordered_set<std::string>;
using ItemSet = std::unordered_set<Item, ItemHash>;

// Keeps stored order and duplicates: classify relies on the order, and isPageOrderOnlyChange finds
// duplicates by comparing the list's length with its set's.
std::vector<std::string> pageIDs(const Layout& layout) {
  std::vector<std::string> ids;
  ids.reserve(layout.pages.size());
  for (const Page& page : layout.pages) ids.push_back(text::nfc(page.id));
  return ids;
}

// Whether the elements that `a` and `b` have in common stand in a different order.
template <class T, class Set>
bool commonOrderDiffers(const std::vector<T>& a, const std::vector<T>& b) {
  // Each list is cut down to the elements the other also has, so additions and removals alone do
  // not count as reordering. For a = [A, B, C] and b = [C, A, D] the filtered lists are [A, C] and
  // [C, A], which differ. Duplicates stay in, so [A, A] against [A] differs too.
  const Set inA(a.begin(), a.end());
  const Set inB(b.begin(), b.end());
  std::vector<T> filteredA;
  std::vector<T> filteredB;
  for (const T& element : a) {
    if (inB.contains(element)) filteredA.push_back(element);
  }
  for (const T& element : b) {
    if (inA.contains(element)) filteredB.push_back(element);
  }
  return filteredA != filteredB;
}

// The page's app ids in reading order: by row, then column, then the item's kind and id.
std::vector<std::string> appReadingOrder(const Page& page) {
  struct Keyed {
    int64_t row;
    int64_t column;
    std::string key;
    const Item* item;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(page.placements.size());
  for (const Placement& placement : page.placements) {
    keyed.push_back({placement.cells.row, placement.cells.column,
                     std::string(rawValue(placement.item.kind)) + ":" + text::nfc(placement.item.id), &placement.item});
  }
  // The key settles ties between placements that start at the same cell, so the result does not
  // depend on stored order. Apps at (1,0), (0,2) and (0,1) come out as (0,1), (0,2), (1,0).
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return std::tie(a.row, a.column, a.key) < std::tie(b.row, b.column, b.key);
  });
  std::vector<std::string> apps;
  for (const Keyed& entry : keyed) {
    if (entry.item->kind == Item::Kind::app) apps.push_back(text::nfc(entry.item->id));
  }
  return apps;
}

bool holds(const Page& page, const Item& item) {
  return std::any_of(page.placements.begin(), page.placements.end(),
                     [&](const Placement& placement) { return placement.item == item; });
}

// The pointer refers into `layout`. It is null for an item that stands on no page, for example one
// in the Dock or inside a folder.
const Page* firstPageHolding(const Layout& layout, const Item& item) {
  for (const Page& page : layout.pages) {
    if (holds(page, item)) return &page;
  }
  return nullptr;
}

// Folders by composed id, the first of each id.
std::map<std::string, const Folder*> foldersByID(const Layout& layout) {
  // An ordered map, because classify compares the folder ids of two layouts by walking both maps
  // in step. The pointers stay valid only while the layout's folder list is unchanged.
  std::map<std::string, const Folder*> folders;
  for (const Folder& folder : layout.folders) folders.emplace(text::nfc(folder.id), &folder);
  return folders;
}

using Slots = std::vector<std::vector<std::optional<std::string>>>;

// Rewrites only filled slots, so gaps and page divisions survive for the comparison in
// classifyFolderPages.
Slots composedSlots(const Slots& pages) {
  Slots result = pages;
  for (auto& page : result) {
    for (auto& slot : page) {
      if (slot) slot = text::nfc(*slot);
    }
  }
  return result;
}

// Drops gaps and page boundaries: [[A, none], [B]] and [[A, B]] both give [A, B].
std::vector<std::string> children(const Slots& pages) {
  std::vector<std::string> ids;
  for (const auto& page : pages) {
    for (const auto& slot : page) {
      if (slot) ids.push_back(*slot);
    }
  }
  return ids;
}

// False for a folder without pages or with only empty slots, so creating or removing such a folder
// does not count as a membership change.
bool holdsChild(const Folder& folder) {
  return std::any_of(folder.pages.begin(), folder.pages.end(), [](const auto& page) {
    return std::any_of(page.begin(), page.end(), [](const auto& slot) { return slot.has_value(); });
  });
}

// Each child's first (folder page, slot) position, empty slots counted.
std::unordered_map<std::string, std::pair<size_t, size_t>> childPositions(const Slots& pages) {
  std::unordered_map<std::string, std::pair<size_t, size_t>> positions;
  for (size_t p = 0; p < pages.size(); ++p) {
    for (size_t s = 0; s < pages[p].size(); ++s) {
      // emplace keeps the earliest position of a repeated child. [[A, none, B], [C]] gives A
      // (0,0), B (0,2) and C (1,0).
      if (pages[p][s]) positions.emplace(*pages[p][s], std::make_pair(p, s));
    }
  }
  return positions;
}

void classifyFolderPages(const Folder& baseline, const Folder& draft, ReturnedOrderDraftOperationSet& result) {
  const Slots before = composedSlots(baseline.pages);
  const Slots after = composedSlots(draft.pages);
  // Gaps and page divisions take part in this comparison, so a folder whose children merely shift
  // slots goes on to be classified.
  if (before == after) return;
  std::vector<std::string> childrenBefore = children(before);
  std::vector<std::string> childrenAfter = children(after);
  std::vector<std::string> sortedBefore = childrenBefore;
  std::vector<std::string> sortedAfter = childrenAfter;
  std::sort(sortedBefore.begin(), sortedBefore.end());
  std::sort(sortedAfter.begin(), sortedAfter.end());
  // Sorted lists, unlike sets, also notice a changed number of copies. With the same children on
  // both sides, what differs must be order, gaps or paging: [A, B] to [A, none, B] ends here as
  // folderChildOrder.
  if (sortedBefore == sortedAfter) {
    result.insert(Op::folderChildOrder);
    return;
  }
  result.insert(Op::folderMembership);
  bool orderChanged = commonOrderDiffers<std::string, IdSet>(childrenBefore, childrenAfter);
  // Children that stayed can keep their relative order and still move. [A, B, C] to [B, C] keeps B
  // before C but shifts B from slot 1 to 0, so both kinds are reported; [A, B, C] to [A, B] is
  // membership alone.
  if (!orderChanged) {
    const auto positionsBefore = childPositions(before);
    const auto positionsAfter = childPositions(after);
    for (const auto& [child, position] : positionsBefore) {
      const auto found = positionsAfter.find(child);
      if (found != positionsAfter.end() && found->second != position) {
        orderChanged = true;
        break;
      }
    }
  }
  if (orderChanged) result.insert(Op::folderChildOrder);
}

ItemSet inventoryApps(const Layout& layout) {
  ItemSet apps;
  // Without an acquisition record the set is empty, and then no bank item is excluded and no
  // inventory addition can be found.
  if (layout.acquisition) {
    for (const std::string& id : layout.acquisition->inventoryAppIDs) apps.insert(Item::app(id));
  }
  return apps;
}

ItemSet bankWithout(const Layout& layout, const ItemSet& excluded) {
  ItemSet items;
  // Collected into a set, so the order of the bank does not count as a change.
  for (const Item& item : layout.bank) {
    if (!excluded.contains(item)) items.insert(item);
  }
  return items;
}

bool hasUnknownPlacement(const Page& page) {
  return std::any_of(page.placements.begin(), page.placements.end(),
                     [](const Placement& placement) { return placement.item.kind == Item::Kind::unknown; });
}

const Page* pageWithID(const Layout& layout, std::string_view id) {
  for (const Page& page : layout.pages) {
    if (sameText(page.id, id)) return &page;
  }
  return nullptr;
}

// Leaves out the pages and the acquisition record, which isPageOrderOnlyChange compares itself.
bool sameContent(const Layout& a, const Layout& b) {
  return a.grid == b.grid && a.dockCapacity == b.dockCapacity && a.apps == b.apps && a.folders == b.folders &&
         a.widgets == b.widgets && a.unknownItems == b.unknownItems && a.dock == b.dock && a.bank == b.bank &&
         a.bankedWidgetPlacements == b.bankedWidgetPlacements && a.opaqueState == b.opaqueState;
}

}  // namespace

bool TopLevelLocation::operator==(const TopLevelLocation& other) const {
  if (kind != other.kind) return false;
  // Only the fields that belong to the kind are compared: a Dock slot ignores the page id and
  // cells, a page location ignores the index.
  if (kind == Kind::dock) return index == other.index;
  return sameText(pageID, other.pageID) && cells == other.cells;
}

std::optional<TopLevelLocation> topLevelLocation(std::string_view itemID, Item::Kind kind, const Layout& layout) {
  const Item item{kind, std::string(itemID)};
  for (size_t index = 0; index < layout.dock.size(); ++index) {
    if (layout.dock[index] == item) return TopLevelLocation::dock(static_cast<int64_t>(index));
  }
  for (const Page& page : layout.pages) {
    for (const Placement& placement : page.placements) {
      if (placement.item == item) return TopLevelLocation::page(page.id, placement.cells);
    }
  }
  return std::nullopt;
}

ReturnedOrderDraftOperationSet classify(const Layout& baseline, const Layout& draft) {
  ReturnedOrderDraftOperationSet result;

  // The lists are compared in order, so adding, removing and reordering pages all give this one
  // kind.
  if (pageIDs(baseline) != pageIDs(draft)) result.insert(Op::pageTopology);

  const std::vector<Item> dockBefore = baseline.dock;
  const std::vector<Item> dockAfter = draft.dock;
  // Membership ignores order, and the order check below ignores membership. [A, B] to [B, A] is
  // order only; [A, B] to [B, C] is membership only, since B alone is common.
  if (ItemSet(dockBefore.begin(), dockBefore.end()) != ItemSet(dockAfter.begin(), dockAfter.end())) {
    result.insert(Op::dockMembership);
  }
  if (commonOrderDiffers<Item, ItemSet>(dockBefore, dockAfter)) result.insert(Op::dockOrder);

  // Pages without a partner in the draft are skipped, and only apps found on both versions of a
  // page count. With A at (0,0) and B at (0,1), swapping them is reported, while moving B to (3,0)
  // still reads A, B and is not.
  for (const Page& page : baseline.pages) {
    const Page* partner = pageWithID(draft, page.id);
    if (partner && commonOrderDiffers<std::string, IdSet>(appReadingOrder(page), appReadingOrder(*partner))) {
      result.insert(Op::withinPageAppOrder);
      break;
    }
  }

  for (const App& app : baseline.apps) {
    const Item item = Item::app(app.id);
    const Page* before = firstPageHolding(baseline, item);
    // An app must stand on a page on both sides. One dragged from a page to the Dock is reported
    // as dockMembership instead.
    if (!before) continue;
    const Page* after = firstPageHolding(draft, item);
    if (!after) continue;
    if (!sameText(before->id, after->id)) {
      result.insert(Op::crossPageAppMove);
      break;
    }
  }

  const auto foldersBefore = foldersByID(baseline);
  const auto foldersAfter = foldersByID(draft);
  // The sizes must be compared first: this form of std::equal takes no end for the second range
  // and would run past a shorter map.
  const bool sameFolderIDs = foldersBefore.size() == foldersAfter.size() &&
                             std::equal(foldersBefore.begin(), foldersBefore.end(), foldersAfter.begin(),
                                        [](const auto& a, const auto& b) { return a.first == b.first; });
  if (!sameFolderIDs) result.insert(Op::folderCreationOrRemoval);

  for (const auto& [id, before] : foldersBefore) {
    const auto found = foldersAfter.find(id);
    if (found == foldersAfter.end()) {
      // A removed folder's children leave it as well, so the removal also counts as a membership
      // change. There is no partner for the remaining comparisons, hence the continue.
      if (holdsChild(*before)) result.insert(Op::folderMembership);
      continue;
    }
    const Folder& after = *found->second;
    if (!sameOptionalText(before->displayName, after.displayName)) result.insert(Op::folderName);
    classifyFolderPages(*before, after, result);
    // Optionals are compared, so a folder that gains or loses its top-level location counts as
    // much as one that moves.
    if (topLevelLocation(before->id, Item::Kind::folder, baseline) !=
        topLevelLocation(after.id, Item::Kind::folder, draft)) {
      result.insert(Op::existingFolderPlacement);
    }
  }
  for (const auto& [id, after] : foldersAfter) {
    if (!foldersBefore.contains(id) && holdsChild(*after)) result.insert(Op::folderMembership);
  }

  IdSet widgetIDs;
  std::vector<std::string> widgetOrder;
  // Widgets come from both layouts, so one listed only in the draft is checked too. The composed
  // id removes duplicates, while the id as first spelled is kept for the lookup.
  for (const Layout* layout : {&baseline, &draft}) {
    for (const PreservedItem& widget : *layout->widgets) {
      if (widgetIDs.insert(text::nfc(widget.id)).second) widgetOrder.push_back(widget.id);
    }
  }
  for (const std::string& id : widgetOrder) {
    if (topLevelLocation(id, Item::Kind::widget, baseline) != topLevelLocation(id, Item::Kind::widget, draft)) {
      result.insert(Op::widgetPlacement);
      break;
    }
  }

  const ItemSet inventory = inventoryApps(baseline);
  // The baseline's inventory apps are taken out of both banks. Placing one on a page therefore
  // gives inventoryAppAddition below and not appLibraryMembership as well.
  if (bankWithout(baseline, inventory) != bankWithout(draft, inventory)) result.insert(Op::appLibraryMembership);

  for (const App& app : baseline.apps) {
    if (!inventory.contains(Item::app(app.id))) continue;
    // topLevelLocation does not look inside folders, so an inventory app put straight into a
    // folder shows up as folderMembership and not here.
    if (!topLevelLocation(app.id, Item::Kind::app, baseline) && topLevelLocation(app.id, Item::Kind::app, draft)) {
      result.insert(Op::inventoryAppAddition);
      break;
    }
  }

  return result;
}

bool isPageOrderOnlyChange(const Layout& read, const Layout& baseline, const Layout& draft) {
  if (read.pages.size() < 2) return false;

  const std::vector<std::string> readIDs = pageIDs(read);
  const std::vector<std::string> baselineIDs = pageIDs(baseline);
  const std::vector<std::string> draftIDs = pageIDs(draft);
  const IdSet readSet(readIDs.begin(), readIDs.end());
  const IdSet baselineSet(baselineIDs.begin(), baselineIDs.end());
  const IdSet draftSet(draftIDs.begin(), draftIDs.end());
  // A set smaller than its list means a repeated page id. pageWithID returns the first match, so
  // with duplicates the page comparison below could overlook the second page.
  if (readSet.size() != readIDs.size() || baselineSet.size() != baselineIDs.size() ||
      draftSet.size() != draftIDs.size()) {
    return false;
  }
  if (readSet != baselineSet || readSet != draftSet) return false;
  // Only the baseline and the draft have to differ in order; the read may match either of them or
  // neither.
  if (baselineIDs == draftIDs) return false;

  // The set must hold pageTopology and nothing else, so a reorder combined with a renamed folder
  // is refused.
  if (classify(baseline, draft) != ReturnedOrderDraftOperationSet{Op::pageTopology}) return false;
  // Covers what classify does not compare, such as the grid, the Dock capacity and the opaque
  // state.
  if (!sameContent(read, baseline) || !sameContent(read, draft)) return false;
  if (read.acquisition != baseline.acquisition || read.acquisition != draft.acquisition) return false;

  for (const Page& page : read.pages) {
    const Page* inBaseline = pageWithID(baseline, page.id);
    const Page* inDraft = pageWithID(draft, page.id);
    // Whole pages are compared, which also catches an app moved to another cell without a change
    // in reading order.
    if (!inBaseline || !inDraft || !(page == *inBaseline) || !(page == *inDraft)) return false;
    if (!page.unresolvedItems.empty() || hasUnknownPlacement(page)) return false;
  }
  return true;
}

}  // namespace ReturnedOrderDraftOperations

}  // namespace tessaloom::reading
