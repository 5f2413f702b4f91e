// Which captured widget a single Dock transfer may move: a draft that only takes one app
// from the Dock to a free cell of a Home page, or from a Home page into the Dock, may let
// the one small widget of that page move with it. Every other draft is refused with the
// one value bankNotEmpty, which callers read as "this fallback does not apply".
#include <algorithm>
#include <iterator>

#include "TessaloomLayout/encoders/ReturnedOrderDraftEncoder.h"
#include "TessaloomLayout/encoders/RicherFolderIdentityBinding.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"

namespace tessaloom::encoders::RicherLayoutDraftEncoder {

using namespace model;
using reading::ReturnedOrderDraftOperation;
using reading::ReturnedOrderDraftOperationSet;
namespace Operations = reading::ReturnedOrderDraftOperations;

namespace {

// Every refusal leaves through the same error value, so the order of the checks below does not
// change what a caller sees. It only decides which values are already proven when a later line
// uses them.
void require(bool condition) {
  if (!condition)
    throw reading::ReturnedOrderDraftEncoderError(reading::ReturnedOrderDraftEncoderErrorCase::bankNotEmpty);
}

std::vector<std::string> pageIDs(const Layout& layout) {
  std::vector<std::string> ids;
  for (const Page& page : layout.pages) ids.push_back(page.id);
  return ids;
}

// The standard set difference needs both inputs sorted, which std::set guarantees.
std::set<std::string> minus(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::set<std::string> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
  return out;
}

template <class Map>
std::set<std::string> keysOf(const Map& map) {
  std::set<std::string> keys;
  for (const auto& entry : map) keys.insert(entry.first);
  return keys;
}

// Takes the list by value, so the caller's stays whole. The rest keeps its order, which lets a
// comparison of the result also catch reordered apps.
std::vector<std::string> without(std::vector<std::string> ids, const std::string& id) {
  std::erase(ids, id);
  return ids;
}

const Page* firstPage(const Layout& layout, const std::string& pageID) {
  const auto page =
      std::find_if(layout.pages.begin(), layout.pages.end(), [&](const Page& p) { return p.id == pageID; });
  return page == layout.pages.end() ? nullptr : &*page;
}

const PreservedItem* firstWidget(const Layout& layout, const std::string& id) {
  const auto widget =
      std::find_if(layout.widgets.begin(), layout.widgets.end(), [&](const PreservedItem& w) { return w.id == id; });
  return widget == layout.widgets.end() ? nullptr : &*widget;
}

bool isApp(const Item& item, const std::string& id) { return item.kind == Item::Kind::app && item.id == id; }

}  // namespace

// Narrows the draft down in steps: the kind of edit, the one app that moved, the state of its
// page, the widget there, and last an equality of the whole layouts. The result holds one widget
// id, or is empty when the page has no widget; an empty result is an acceptance, not a refusal.
IDSet movableCapturedWidgetIDs(const Layout& read, const Layout& baseline, const Layout& draft) {
  require(Operations::classify(baseline, draft) ==
          ReturnedOrderDraftOperationSet{ReturnedOrderDraftOperation::dockMembership});
  // Compares lists, not sets, so the same pages in another order are refused too.
  require(pageIDs(read) == pageIDs(baseline) && pageIDs(baseline) == pageIDs(draft));
  require(read.dockCapacity == baseline.dockCapacity && baseline.dockCapacity == draft.dockCapacity);
  const auto baselineWidgetCells = homeWidgetCellsByID(baseline);
  const auto draftWidgetCells = homeWidgetCellsByID(draft);
  require(changedHomeCellIDs(baselineWidgetCells, draftWidgetCells).empty());
  require(read.widgets.get() == baseline.widgets.get() && baseline.widgets.get() == draft.widgets.get());

  const auto baselineDock = ReturnedOrderDraftEncoder::dockAppIDs(baseline);
  const auto draftDock = ReturnedOrderDraftEncoder::dockAppIDs(draft);
  const auto baselineHome = ReturnedOrderDraftEncoder::appPlacementsByID(baseline);
  const auto draftHome = ReturnedOrderDraftEncoder::appPlacementsByID(draft);
  // Must come before the sets below, which dereference all four results.
  require(baselineDock && draftDock && baselineHome && draftHome);

  // Sets show only who joined or left. Dock order is checked on the lists inside the two lambdas.
  const std::set<std::string> dockBefore(baselineDock->begin(), baselineDock->end());
  const std::set<std::string> dockAfter(draftDock->begin(), draftDock->end());
  const std::set<std::string> leftDock = minus(dockBefore, dockAfter);
  const std::set<std::string> joinedDock = minus(dockAfter, dockBefore);
  const std::set<std::string> leftHome = minus(keysOf(*baselineHome), keysOf(*draftHome));
  const std::set<std::string> joinedHome = minus(keysOf(*draftHome), keysOf(*baselineHome));

  // The moved app X and the page P it enters or leaves.
  const auto dockToHome = [&]() -> std::optional<std::pair<std::string, std::string>> {
    // With Dock [a, b, c] becoming [a, c] and b new on a Home page, leftDock and joinedHome are
    // both {b} and the other two sets are empty.
    if (leftDock.size() != 1 || !joinedDock.empty() || !leftHome.empty() || joinedHome != leftDock) {
      return std::nullopt;
    }
    const std::string& moved = *leftDock.begin();
    // Taking the app out of the old Dock must give the new one in order: [a, b, c] may become [a,
    // c] but not [c, a].
    if (*draftDock != without(*baselineDock, moved) || baselineHome->contains(moved)) return std::nullopt;
    // The lookup cannot miss, because joinedHome equals leftDock and so holds the moved app.
    const auto& [pageID, placement] = draftHome->at(moved);
    if (placement.cells.width != 1 || placement.cells.height != 1 || !placement.cells.fitsInGrid(draft.grid)) {
      return std::nullopt;
    }
    // The cell is tested on the baseline page, before the move, so the app cannot land where
    // something else stood.
    const Page* page = firstPage(baseline, pageID);
    if (!page || !page->unresolvedItems.empty() || !ReturnedOrderDraftEncoder::cellIsFree(placement.cells, *page)) {
      return std::nullopt;
    }
    return std::make_pair(moved, pageID);
  };
  const auto homeToDock = [&]() -> std::optional<std::pair<std::string, std::string>> {
    if (joinedDock.size() != 1 || !leftDock.empty() || leftHome != joinedDock || !joinedHome.empty()) {
      return std::nullopt;
    }
    const std::string& moved = *joinedDock.begin();
    // The test runs the other way here: the new Dock without the app must be the old one, so the
    // app may enter at any index, as in [a, b] becoming [a, x, b].
    if (without(*draftDock, moved) != *baselineDock || draftHome->contains(moved)) return std::nullopt;
    const auto& [pageID, placement] = baselineHome->at(moved);
    if (placement.cells.width != 1 || placement.cells.height != 1 || !placement.cells.fitsInGrid(baseline.grid)) {
      return std::nullopt;
    }
    return std::make_pair(moved, pageID);
  };
  // The two directions exclude each other, since one needs leftDock to hold one app and the other
  // needs it empty. The flag later picks the side from which each trace of the app is removed.
  bool toHome = true;
  std::optional<std::pair<std::string, std::string>> move = dockToHome();
  if (!move) {
    toHome = false;
    move = homeToDock();
  }
  require(move.has_value());
  const std::string moved = move->first;
  const std::string pageID = move->second;

  std::vector<const Placement*> widgets;
  for (const Page& page : baseline.pages) {
    if (page.id != pageID) continue;
    for (const Placement& placement : page.placements) {
      if (placement.item.kind == Item::Kind::widget) widgets.push_back(&placement);
    }
  }
  // No widget passes as well and leads to an empty result; two or more are refused, as the move
  // could not be tied to one of them.
  require(widgets.size() <= 1);
  const Page* page = firstPage(baseline, pageID);
  require(page && page->unresolvedItems.empty());
  require(std::all_of(page->placements.begin(), page->placements.end(), [](const Placement& p) {
    return p.item.kind == Item::Kind::app || p.item.kind == Item::Kind::widget;
  }));

  IDSet movable;
  if (!widgets.empty()) {
    const Placement& widget = *widgets.front();
    const std::string& widgetID = widget.item.id;
    require(widget.cells.width == 2 && widget.cells.height == 2 && widget.cells.fitsInGrid(baseline.grid));
    const auto drafted = draftWidgetCells.find(widgetID);
    // The draft must hold the widget on the same page and at the same column and row as the
    // baseline, so its position is still the captured one when it is declared movable.
    require(drafted != draftWidgetCells.end() && drafted->second.first == pageID &&
            drafted->second.second == CellRect{widget.cells.column, widget.cells.row, 2, 2});
    const PreservedItem* captured = firstWidget(read, widgetID);
    require(captured && captured->reportedSize && *captured->reportedSize == "small");
    const PreservedItem* kept = firstWidget(draft, widgetID);
    require(kept && kept->reportedSize && *kept == *captured);
    movable.insert(widgetID);
  }

  // Only this direction can empty the page; in the other one the page gains the app.
  if (!toHome) {
    // The page the app leaves keeps another app or its widget.
    require(!widgets.empty() || std::any_of(page->placements.begin(), page->placements.end(), [&](const Placement& p) {
      return p.item.kind == Item::Kind::app && p.item.id != moved;
    }));
  }

  // Undoes the move on copies and demands that nothing else differs. For a move to Home, the app
  // is taken from the baseline's Dock and from the draft's pages; for a move into the Dock, the
  // roles swap. Any other edit left in either layout makes the copies unequal.
  Layout baselineCopy = baseline;
  Layout draftCopy = draft;
  Layout& dockSide = toHome ? baselineCopy : draftCopy;
  Layout& homeSide = toHome ? draftCopy : baselineCopy;
  std::erase_if(dockSide.dock.edit(), [&](const Item& item) { return isApp(item, moved); });
  for (Page& homePage : homeSide.pages.edit()) ReturnedOrderDraftEncoder::removeAppPlacements(homePage, moved);
  require(baselineCopy == draftCopy);
  return movable;
}

}  // namespace tessaloom::encoders::RicherLayoutDraftEncoder
