// When the App Bank holds exactly the installed apps of the Read's inventory, untouched, a
// draft that makes one narrow kind of change may still be encoded: each rule says when.
// A rule returns when it holds and throws bankNotEmpty when it does not.
#include <algorithm>
#include <set>

#include "TessaloomLayout/encoders/RawItemRecordProjection.h"
#include "TessaloomLayout/encoders/ReturnedOrderDraftEncoder.h"
#include "TessaloomLayout/encoders/ReturnedOrderEncoding.h"
#include "TessaloomLayout/projections/FolderRemovalGeneralProjection.h"

namespace tessaloom::encoders::ReturnedOrderDraftEncoder {

using namespace model;
using detail::ErrorCase;
using detail::fail;
using reading::ReturnedOrderDraftOperation;
using reading::ReturnedOrderDraftOperationSet;
namespace Operations = reading::ReturnedOrderDraftOperations;

namespace {

// Every failed condition of a rule ends here, so the caller sees the same error whichever
// condition failed.
void require(bool condition) {
  if (!condition) fail(ErrorCase::bankNotEmpty);
}

std::vector<Item> inventoryItems(const SourceState& source) {
  std::vector<Item> items;
  for (const std::string& id : source.provenance.inventoryAppIDs) items.push_back(Item::app(id));
  return items;
}

// Looks in the Dock, the Home pages and the folder slots, but not in the Bank, where the rules
// expect these apps to be. Both branches answer the same question about the Home pages: one
// through the map of homeAppCellsByID, the other directly over the placements.
bool sharesInventoryApp(const Layout& layout, const SourceState& source, bool homeCellsOnly) {
  const auto isInventory = [&](const std::string& id) { return source.inventoryIDs.contains(id); };
  for (const Item& item : layout.dock) {
    if (item.kind == Item::Kind::app && isInventory(item.id)) return true;
  }
  if (homeCellsOnly) {
    for (const auto& [id, where] : homeAppCellsByID(layout)) {
      if (isInventory(id)) return true;
    }
  } else {
    for (const Page& page : layout.pages) {
      for (const Placement& p : page.placements) {
        if (p.item.kind == Item::Kind::app && isInventory(p.item.id)) return true;
      }
    }
  }
  for (const Folder& folder : layout.folders) {
    for (const auto& folderPage : folder.pages) {
      for (const auto& slot : folderPage) {
        if (slot && isInventory(*slot)) return true;
      }
    }
  }
  return false;
}

// The conditions every rule shares; `checkDraftInventory` moves the inventory check from
// the read layout to the draft.
template <class Extra>
void commonConditions(const Layout& read, const Layout& baseline, const Layout& draft, const SourceState& source,
                      bool checkDraftInventory, Extra extra) {
  const auto& inventory = source.provenance.inventoryAppIDs.get();
  // An empty inventory gives no exemption, and the list and the lookup built for it must agree in
  // size.
  require(!inventory.empty() && source.inventoryIDs.size() == inventory.size());
  require(source.provenance.installedAppInventory.has_value());
  // This compares lists, so the Bank must hold the inventory apps in inventory order with nothing
  // added, missing or moved.
  require(read.bank.get() == inventoryItems(source));
  require(baseline.bank.get() == read.bank.get() && draft.bank.get() == read.bank.get());
  require(read.bankedWidgetPlacements.empty() && baseline.bankedWidgetPlacements.empty() &&
          draft.bankedWidgetPlacements.empty());
  extra();
  // Reading the draft here matters to a rule that lets apps move between pages; the other rules
  // ask about the layout the phone returned.
  require(checkDraftInventory ? !sharesInventoryApp(draft, source, true) : !sharesInventoryApp(read, source, false));
}

bool sameAcquisition(const Layout& a, const Layout& b) { return a.acquisition == b.acquisition; }

ReturnedOrderDraftOperationSet kinds(const Layout& baseline, const Layout& draft) {
  return Operations::classify(baseline, draft);
}

// Set equality also refuses a draft with no change at all, and one that mixes the wanted kind with
// another.
bool onlyKind(const Layout& baseline, const Layout& draft, ReturnedOrderDraftOperation kind) {
  return kinds(baseline, draft) == ReturnedOrderDraftOperationSet{kind};
}

// Order and repeats do not count: A, B equals B, A. Callers that care about order must compare the
// lists as well.
bool sameItemSet(const std::vector<Item>& a, const std::vector<Item>& b) {
  return std::unordered_set<Item>(a.begin(), a.end()) == std::unordered_set<Item>(b.begin(), b.end());
}

std::vector<std::string> pageIDs(const Layout& layout) {
  std::vector<std::string> ids;
  for (const Page& page : layout.pages) ids.push_back(page.id);
  return ids;
}

// Leaves out the placements, which isDockExchange compares cell by cell on its own.
bool sameButPlacements(const Page& a, const Page& b) {
  return a.id == b.id && a.customName == b.customName && a.visibility == b.visibility &&
         a.unresolvedItems == b.unresolvedItems && a.opaqueState == b.opaqueState;
}

// Returns null both when nothing sits at exactly these cells and when two placements do, so a
// result is unambiguous. The pointer leads into the page and is valid only while its placements
// stay unchanged.
const Placement* onlyPlacementAt(const Page& page, const CellRect& cells) {
  const Placement* found = nullptr;
  for (const Placement& p : page.placements) {
    if (p.cells != cells) continue;
    if (found) return nullptr;
    found = &p;
  }
  return found;
}

bool definesApp(const Layout& layout, const std::string& id) {
  return std::any_of(layout.apps.begin(), layout.apps.end(), [&](const App& app) { return app.id == id; });
}

}  // namespace

// Collects whole pages that hold a folder, a widget or another item that is not an app, or that
// have unresolved items. Pages with nothing but apps are left out, which is what lets a topology
// change add, drop or refill them.
std::vector<Page> preservedPages(const Layout& layout) {
  std::vector<Page> pages;
  for (const Page& page : layout.pages) {
    const bool holdsOther = std::any_of(page.placements.begin(), page.placements.end(),
                                        [](const Placement& p) { return p.item.kind != Item::Kind::app; });
    if (holdsOther || !page.unresolvedItems.empty()) pages.push_back(page);
  }
  // Sorting by id makes two results comparable when the pages were merely reordered.
  std::stable_sort(pages.begin(), pages.end(), [](const Page& a, const Page& b) { return a.id < b.id; });
  return pages;
}

// Gives the Dock in order, or nothing when it holds an item that is not an app or the same app
// twice. An empty Dock gives an empty list, which is a valid result.
std::optional<std::vector<std::string>> dockAppIDs(const Layout& layout) {
  std::vector<std::string> ids;
  IDSet seen;
  for (const Item& item : layout.dock) {
    if (item.kind != Item::Kind::app || !seen.insert(item.id).second) return std::nullopt;
    ids.push_back(item.id);
  }
  return ids;
}

// The four-slot loop in isDockExchange relies on this size check before it indexes the Dock.
std::optional<std::vector<std::string>> fullDockAppIDs(const Layout& layout) {
  if (layout.dock.size() != 4) return std::nullopt;
  return dockAppIDs(layout);
}

// Maps each app to its page id and a copy of its placement. An app placed twice makes the whole
// result empty, since one map entry could not show both places.
std::optional<std::unordered_map<std::string, std::pair<std::string, Placement>>> appPlacementsByID(
    const Layout& layout) {
  std::unordered_map<std::string, std::pair<std::string, Placement>> placements;
  for (const Page& page : layout.pages) {
    for (const Placement& p : page.placements) {
      if (p.item.kind != Item::Kind::app) continue;
      if (!placements.emplace(p.item.id, std::make_pair(page.id, p)).second) return std::nullopt;
    }
  }
  return placements;
}

// Tests overlap alone; whether the cells lie inside the grid is for the caller to check.
bool cellIsFree(const CellRect& cells, const Page& page) {
  return std::none_of(page.placements.begin(), page.placements.end(),
                      [&](const Placement& p) { return p.cells.overlaps(cells); });
}

// The kind is compared along with the id, so a folder or widget that has the same id string stays
// on the page.
void removeAppPlacements(Page& page, const std::string& appID) {
  std::erase_if(page.placements.edit(),
                [&](const Placement& p) { return p.item.kind == Item::Kind::app && p.item.id == appID; });
}

void pageTopologyBankRule(const Layout& read, const Layout& baseline, const Layout& draft, const SourceState& source) {
  commonConditions(read, baseline, draft, source, true, [&] {
    // The Dock and all definitions must be the same in the three layouts, which leaves the pages
    // as the place where a difference may lie.
    require(read.dock == baseline.dock && read.dock == draft.dock);
    for (const Layout* other : {&baseline, &draft}) {
      require(other->apps == read.apps && other->folders == read.folders && other->widgets == read.widgets &&
              other->unknownItems == read.unknownItems);
    }
    require(sameAcquisition(read, baseline) && sameAcquisition(read, draft));
    const ReturnedOrderDraftOperationSet found = kinds(baseline, draft);
    const ReturnedOrderDraftOperationSet allowed{ReturnedOrderDraftOperation::pageTopology,
                                                 ReturnedOrderDraftOperation::withinPageAppOrder,
                                                 ReturnedOrderDraftOperation::crossPageAppMove};
    // A page change must be present and may come with app moves. For example, pageTopology with
    // crossPageAppMove passes, but crossPageAppMove alone fails, and so does pageTopology with
    // folderName.
    require(found.contains(ReturnedOrderDraftOperation::pageTopology) && reading::isSuperset(allowed, found));
    const std::vector<Page> preserved = preservedPages(read);
    // Whole pages are compared, so an app moved onto or off a page with a folder or widget also
    // breaks the rule.
    require(preservedPages(baseline) == preserved && preservedPages(draft) == preserved);
  });
}

void pageOrderBankRule(const Layout& read, const Layout& baseline, const Layout& draft, const SourceState& source) {
  commonConditions(read, baseline, draft, source, false,
                   [&] { require(Operations::isPageOrderOnlyChange(read, baseline, draft)); });
}

// Adds no condition of its own at this point. That the change is a folder name and nothing else is
// enforced by the gate in encode, after classification.
void folderNameBankRule(const Layout& read, const Layout& baseline, const Layout& draft, const SourceState& source) {
  commonConditions(read, baseline, draft, source, false, [] {});
}

void folderMembershipBankRule(const Layout& read, const Layout& baseline, const Layout& draft,
                              const SourceState& source) {
  commonConditions(read, baseline, draft, source, false,
                   [&] { require(onlyKind(baseline, draft, ReturnedOrderDraftOperation::folderMembership)); });
}

void folderRemovalBankRule(const Layout& read, const Layout& baseline, const Layout& draft, const SourceState& source) {
  commonConditions(read, baseline, draft, source, false, [&] {
    const ReturnedOrderDraftOperationSet found = kinds(baseline, draft);
    // The kinds found must lie between two bounds: all the required ones are present, and none
    // falls outside the permitted ones.
    require(reading::isSuperset(found, projections::FolderRemovalGeneralProjection::requiredOperations()) &&
            reading::isSuperset(projections::FolderRemovalGeneralProjection::permittedOperations(), found));
  });
}

void dockOrderBankRule(const Layout& read, const Layout& baseline, const Layout& draft, const SourceState& source) {
  commonConditions(read, baseline, draft, source, false, [&] {
    // The read Dock must be four different apps, as the set comparison that follows would not
    // notice a repeated one.
    require(fullDockAppIDs(read).has_value());
    require(sameItemSet(baseline.dock, read.dock) && sameItemSet(draft.dock, read.dock));
    require(!(baseline.dock.get() == draft.dock.get()));
    // Putting the draft's Dock into the read layout must give exactly the draft, and likewise for
    // the baseline. With read Dock A, B, C, D, a draft of B, A, C, D passes, but the same draft
    // with one page edited does not.
    Layout withDraftDock = read;
    withDraftDock.dock = draft.dock;
    Layout withBaselineDock = read;
    withBaselineDock.dock = baseline.dock;
    require(withDraftDock == draft && withBaselineDock == baseline);
  });
}

void dockExchangeBankRule(const Layout& read, const Layout& baseline, const Layout& draft, const SourceState& source) {
  // Mind the argument order: the rules take the read layout first, the two predicates take it
  // last. All three have the same type, so the compiler will not catch a swap.
  commonConditions(read, baseline, draft, source, false, [&] { require(isDockExchange(baseline, draft, read)); });
}

void dockTransferBankRule(const Layout& read, const Layout& baseline, const Layout& draft, const SourceState& source) {
  commonConditions(read, baseline, draft, source, false, [&] { require(isDockTransfer(baseline, draft, read)); });
}

// Holds when one Dock app and one Home app trade places and nothing else differs. With Dock A, B,
// C, D and X on a page, a draft Dock of A, X, C, D with B in X's old cells passes: the slot is 1
// and the exchanged pair is X, B.
bool isDockExchange(const Layout& baseline, const Layout& draft, const Layout& read) {
  if (baseline.grid != draft.grid || baseline.dockCapacity != draft.dockCapacity ||
      baseline.pages.size() != draft.pages.size()) {
    return false;
  }
  const auto baselineDock = fullDockAppIDs(baseline);
  const auto draftDock = fullDockAppIDs(draft);
  if (!baselineDock || !draftDock) return false;
  // Equal id lists also mean equal page counts, so one index can serve all three layouts in the
  // loop below.
  if (pageIDs(read) != pageIDs(baseline) || pageIDs(baseline) != pageIDs(draft)) return false;
  std::optional<size_t> slot;
  for (size_t d = 0; d < 4; ++d) {
    if (baseline.dock[d] == draft.dock[d]) continue;
    // A second differing slot means the Dock was reordered or took in more than one app, which is
    // no exchange.
    if (slot) return false;
    slot = d;
  }
  if (!slot) return false;

  // This copy of the baseline receives the two expected edits, the Dock and one page's placements.
  // Comparing it with the draft at the end exposes a difference in any field the loop does not
  // look at.
  Layout working = baseline;
  working.dock = draft.dock;
  std::optional<std::pair<Item, Item>> exchanged;  // baseline item, draft item
  for (size_t i = 0; i < baseline.pages.size(); ++i) {
    const Page& b = baseline.pages[i];
    const Page& d = draft.pages[i];
    const Page& r = read.pages[i];
    if (!sameButPlacements(b, d) || !sameButPlacements(b, r) || b.placements.size() != d.placements.size() ||
        b.placements.size() != r.placements.size()) {
      return false;
    }
    for (const Placement& bp : b.placements) {
      // Placements are paired by their cells rather than by list position, and each pairing must
      // be unique.
      const Placement* dp = onlyPlacementAt(d, bp.cells);
      const Placement* rp = onlyPlacementAt(r, bp.cells);
      if (!dp || !rp) return false;
      if (bp.item == dp->item) {
        if (bp.origin != dp->origin || bp.origin != rp->origin) return false;
        continue;
      }
      // The pair can be set once, so a second changed cell anywhere on Home ends the check.
      if (exchanged) return false;
      if (bp.item.kind != Item::Kind::app || dp->item.kind != Item::Kind::app) return false;
      // The read layout may hold either of the two items here, because the baseline may already
      // differ from it, and the draft may then be putting the app back.
      if (!(rp->item == bp.item) && !(rp->item == dp->item)) return false;
      // The app that arrives is marked as placed by hand or has the origin the read layout shows
      // at these cells.
      if (dp->origin != PlacementOrigin::manualDraft && dp->origin != rp->origin) return false;
      exchanged = std::make_pair(bp.item, dp->item);
      working.pages.edit()[i].placements = d.placements;
    }
  }
  if (!exchanged) return false;
  // Ties the two halves together: the app now on Home came from the changed slot, and the app it
  // replaced went into that slot.
  if (!(exchanged->second == baseline.dock[*slot]) || !(exchanged->first == draft.dock[*slot])) return false;
  return working == draft;
}

// Holds when exactly one app moves from the Dock to a free Home cell, or from Home into the Dock,
// and everything else stays the same.
bool isDockTransfer(const Layout& baseline, const Layout& draft, const Layout& read) {
  if (baseline.grid != draft.grid || baseline.dockCapacity != draft.dockCapacity) return false;
  if (pageIDs(baseline) != pageIDs(draft) || pageIDs(baseline) != pageIDs(read)) return false;
  for (const Layout* layout : {&baseline, &draft}) {
    for (const Item& item : layout->dock) {
      if (item.kind != Item::Kind::app) return false;
    }
  }
  const auto baselineDock = dockAppIDs(baseline);
  const auto draftDock = dockAppIDs(draft);
  const auto baselineHome = appPlacementsByID(baseline);
  const auto draftHome = appPlacementsByID(draft);
  if (!baselineDock || !draftDock || !baselineHome || !draftHome) return false;

  // Ordered sets are needed because set_difference works on sorted ranges.
  const std::set<std::string> dockBefore(baselineDock->begin(), baselineDock->end());
  const std::set<std::string> dockAfter(draftDock->begin(), draftDock->end());
  std::set<std::string> homeBefore;
  std::set<std::string> homeAfter;
  for (const auto& entry : *baselineHome) homeBefore.insert(entry.first);
  for (const auto& entry : *draftHome) homeAfter.insert(entry.first);
  const auto minus = [](const std::set<std::string>& a, const std::set<std::string>& b) {
    std::vector<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
  };
  const auto leftDock = minus(dockBefore, dockAfter);
  const auto enteredDock = minus(dockAfter, dockBefore);
  const auto leftHome = minus(homeBefore, homeAfter);
  const auto enteredHome = minus(homeAfter, homeBefore);
  const auto without = [](std::vector<std::string> ids, const std::string& id) {
    std::erase(ids, id);
    return ids;
  };

  std::string moved;
  bool toHome = false;
  // Dock to Home. With Dock A, B, C becoming A, C and B appearing on a page, leftDock and
  // enteredHome both hold just B, and the other two differences are empty.
  if (leftDock.size() == 1 && enteredDock.empty()) {
    moved = leftDock.front();
    toHome = true;
    if (!leftHome.empty() || enteredHome != std::vector<std::string>{moved}) return false;
    // The remaining Dock apps must keep their order: A, C is accepted after B leaves, C, A is not.
    if (*draftDock != without(*baselineDock, moved)) return false;
    // The lookup cannot throw, since enteredHome has just shown that the app is in the draft's
    // map.
    const std::string& pageID = draftHome->at(moved).first;
    const Placement& placement = draftHome->at(moved).second;
    if (placement.cells.width != 1 || placement.cells.height != 1 || !placement.cells.fitsInGrid(baseline.grid)) {
      return false;
    }
    const auto page =
        std::find_if(baseline.pages.begin(), baseline.pages.end(), [&](const Page& p) { return p.id == pageID; });
    // The cell must be free on the baseline's version of the page, so the app fills a gap and
    // pushes nothing aside.
    if (page == baseline.pages.end() || !cellIsFree(placement.cells, *page)) return false;
  } else if (enteredDock.size() == 1 && leftDock.empty()) {
    moved = enteredDock.front();
    if (!enteredHome.empty() || leftHome != std::vector<std::string>{moved}) return false;
    // Taking the new app out of the draft's Dock must give back the baseline's Dock, so it may
    // enter at any slot.
    if (without(*draftDock, moved) != *baselineDock) return false;
    if (draftHome->contains(moved)) return false;
    const Placement& placement = baselineHome->at(moved).second;
    if (placement.cells.width != 1 || placement.cells.height != 1 || !placement.cells.fitsInGrid(baseline.grid)) {
      return false;
    }
  } else {
    return false;
  }
  // A move changes where an app is and not whether it is known, so all three layouts must define
  // it.
  if (!definesApp(read, moved) || !definesApp(baseline, moved) || !definesApp(draft, moved)) return false;

  // With the moved app taken out of the Dock on one side and off the pages on the other, the two
  // copies must be equal. This catches every further difference that the set comparisons above
  // cannot see.
  Layout baselineCopy = baseline;
  Layout draftCopy = draft;
  Layout& dockSide = toHome ? baselineCopy : draftCopy;
  Layout& homeSide = toHome ? draftCopy : baselineCopy;
  std::erase_if(dockSide.dock.edit(),
                [&](const Item& item) { return item.kind == Item::Kind::app && item.id == moved; });
  for (Page& page : homeSide.pages.edit()) removeAppPlacements(page, moved);
  return baselineCopy == draftCopy;
}

}  // namespace tessaloom::encoders::ReturnedOrderDraftEncoder
