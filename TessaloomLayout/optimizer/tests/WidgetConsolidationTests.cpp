/*
 * Exercises a search that moves widgets to new places and deals the apps out again, aiming at
 * fewer occupied pages. Helper functions pick the movable widgets, order them and the pages, list
 * the origins to try and clear the pages. The search then places the widgets one after another,
 * assigns the apps to the cells left over and hands each finished layout to a callback. The
 * consolidate helper records those layouts, so that the tests can count and inspect them. The last
 * tests evaluate single candidates and follow the fallback that is recorded beside the incumbent.
 */
#include "TessaloomLayout/optimizer/WidgetConsolidation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "TessaloomLayout/optimizer/CostModel.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/OptimizerFixtures.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;
using namespace activity;

namespace {

namespace tt = tessaloom::testing;
using tt::at;

using Location = std::tuple<int64_t, int64_t, int64_t>;  // page, row, column

const Item kLarge = Item::widget("large");
// smallA sorts before smallB, which decides which of the two equal-sized widgets takes the earlier
// slot.
const Item kSmallA = Item::widget("smallA");
const Item kSmallB = Item::widget("smallB");

std::vector<Item> sortedApps(const std::vector<std::string>& ids) {
  std::vector<Item> items;
  for (const auto& id : ids) items.push_back(Item::app(id));
  // The items reach consolidateWidgets in item sort key order, whatever order a test names them
  // in.
  std::sort(items.begin(), items.end(), itemSortKeyLess);
  return items;
}

// The page number is an index into layout.pages, so hidden pages count too. Both optional lists
// are dereferenced unchecked, so the layout must have its pages and placements set. Locations
// compare by page, then row, then column, which is reading order; note that at() takes the column
// before the row.
std::optional<Location> locate(const Layout& layout, const Item& item) {
  for (size_t p = 0; p < layout.pages.size(); ++p)
    for (const Placement& placement : *(*layout.pages)[p].placements)
      if (placement.item == item) return Location{static_cast<int64_t>(p), placement.cells.row, placement.cells.column};
  return std::nullopt;
}

// consolidateWidgets with an empty activity model, recording every evaluated candidate.
struct Consolidation {
  // Tells whether the search ran at all and how many nodes it visited.
  WidgetConsolidationRun run;
  // Holds copies in the order in which the search finished them, so front() is the first
  // arrangement it reached.
  std::vector<Layout> evaluated;
};

// An omitted zeroSwipeCount is an empty std::function, which would throw when called, so it is
// replaced below by one that gives no bound. A tick that returns true cancels the search; the
// default lets it run on.
Consolidation consolidate(
    const Layout& layout, const std::vector<Item>& items, int64_t budget = 1'000'000,
    std::function<std::optional<int64_t>()> zeroSwipeCount = {}, std::function<bool()> tick = [] { return false; }) {
  const ActivityModel model = buildEstimateActivityModel(layout, {}, tt::nonHiddenPageIndices(layout), false);
  Consolidation result;
  result.run = consolidateWidgets(
      layout, items, {}, model, budget, 24, true, tick, PreferredReachConfiguration{0, 0, 1},
      zeroSwipeCount ? zeroSwipeCount : [] { return std::optional<int64_t>(); },
      [&](const Layout& candidate) { result.evaluated.push_back(candidate); });
  return result;
}

// --- Supporting operations -------------------------------------------------------------

TEST(WidgetOriginCandidates, EvenRowsAndColumnsByFootprint) {
  struct Case {
    int64_t width, height, columns, rows;
    std::vector<std::pair<int64_t, int64_t>> origins;  // (column, row), in order
  };
  // Origins lie on even rows and columns as long as the footprint still fits. A 2 x 2 widget on a
  // grid of 4 columns and 6 rows gets columns 0 and 2 in rows 0, 2 and 4. With 5 rows, row 4 would
  // need a sixth, so four origins remain. A footprint larger than the grid, or with a side of 0,
  // has none.
  const std::vector<Case> cases{
      {2, 2, 4, 6, {{0, 0}, {2, 0}, {0, 2}, {2, 2}, {0, 4}, {2, 4}}},
      {4, 2, 4, 6, {{0, 0}, {0, 2}, {0, 4}}},
      {4, 4, 4, 6, {{0, 0}, {0, 2}}},
      {2, 2, 4, 5, {{0, 0}, {2, 0}, {0, 2}, {2, 2}}},
      {1, 1, 3, 3, {{0, 0}, {0, 2}}},  // not 2 x 2: column 0 only
      {5, 2, 4, 6, {}},
      {4, 7, 4, 6, {}},
      {0, 2, 4, 6, {}},
      {2, 0, 4, 6, {}},
  };
  for (const Case& c : cases) {
    std::vector<CellRect> expected;
    for (const auto& [column, row] : c.origins) expected.push_back(CellRect{column, row, c.width, c.height});
    // The order is part of the result, because the search tries the origins as they are listed.
    EXPECT_EQ(widgetOriginCandidates(c.width, c.height, c.columns, c.rows), expected)
        << c.width << "x" << c.height << " on " << c.columns << "x" << c.rows;
  }
}

TEST(FreeSingleCellCount, OnlyWidgetsAndUnknownItemsBlockWithinTheCellLimit) {
  const Layout layout =
      tt::LayoutBuilder()
          .apps({"a"})
          .widget("w", "medium")
          .unknown("u")
          .page("p0", {at(Item::widget("w"), 0, 0, 4, 2), at(Item::app("a"), 0, 2), at(Item::unknown("u"), 3, 5)})
          .build();
  // Of the 4 x 6 = 24 cells the widget covers 8 and the unknown item 1, which leaves 15. The cell
  // under the app counts as free.
  EXPECT_EQ(freeSingleCellCount(layout, 0, 24), 15);
  EXPECT_EQ(freeSingleCellCount(layout, 0, 1000), 15);
  // Cells are counted row by row, so the ninth and tenth are the first two of row 2. Both are
  // free, although the app stands on one of them.
  EXPECT_EQ(freeSingleCellCount(layout, 0, 10), 2);  // eight of the first ten cells are the widget's
  EXPECT_EQ(freeSingleCellCount(layout, 0, 0), 0);

  Layout empty = layout;
  // The placements stay on the page while the grid loses its columns; the count must then be 0 and
  // not negative.
  empty.grid = Grid{0, 6};
  EXPECT_EQ(freeSingleCellCount(empty, 0, 24), 0);
}

TEST(ConsolidationWidgets, OnlyWidgetsWhoseCellsMatchTheirReportedSizeMove) {
  const Layout layout =
      tt::LayoutBuilder()
          .widget("small", "small")
          .widget("medium", "medium")
          .widget("large", "large")
          .widget("mismatched", "small")
          .widget("oddSize", "extraLarge")
          .widget("noSize")
          .widget("onHidden", "small")
          .unknown("u")
          .page("p0", {at(Item::widget("large"), 0, 0, 4, 4), at(Item::widget("mismatched"), 0, 4, 4, 2)})
          .page("hidden", {at(Item::widget("onHidden"), 0, 0, 2, 2)}, {}, PageVisibility::hidden)
          .page("p2", {at(Item::widget("oddSize"), 0, 0, 2, 2), at(Item::widget("noSize"), 2, 0, 2, 2),
                       at(Item::widget("undefined"), 0, 2, 2, 2), at(Item::unknown("u"), 2, 2, 2, 2),
                       at(Item::widget("small"), 0, 4, 2, 2), at(Item::widget("medium"), 0, 0, 4, 2)})
          .build();

  // Each widget left out fails on one point: mismatched reports small but covers 4 x 2, oddSize
  // reports extraLarge, noSize reports nothing, undefined has no definition, and onHidden is on a
  // page outside the list. The result keeps the order of pages and placements, so small still
  // comes before medium.
  std::vector<Placement> widgets = consolidationWidgets(layout, tt::nonHiddenPageIndices(layout));
  std::vector<Item> items;
  for (const Placement& widget : widgets) items.push_back(widget.item);
  EXPECT_EQ(items, (std::vector<Item>{Item::widget("large"), Item::widget("small"), Item::widget("medium")}));

  // Sorting goes by area, here 16, 8 and 4 cells, which moves medium ahead of small.
  sortConsolidationWidgets(widgets);
  items.clear();
  for (const Placement& widget : widgets) items.push_back(widget.item);
  EXPECT_EQ(items, (std::vector<Item>{Item::widget("large"), Item::widget("medium"), Item::widget("small")}));
}

TEST(SortConsolidationWidgets, LargerAreaFirstThenItemSortKey) {
  std::vector<Placement> widgets{at(Item::widget("s2"), 0, 0, 2, 2), at(Item::widget("m"), 0, 0, 4, 2),
                                 at(Item::widget("s1"), 0, 0, 2, 2), at(Item::widget("L"), 0, 0, 4, 4),
                                 at(Item::widget("S"), 0, 0, 2, 2)};
  sortConsolidationWidgets(widgets);
  std::vector<std::string> ids;
  for (const Placement& widget : widgets) ids.push_back(widget.item.id);
  // L covers 16 cells and m covers 8. The other three cover 4 each, so the sort key decides and
  // puts S before s1 and s2, whatever order they came in.
  EXPECT_EQ(ids, (std::vector<std::string>{"L", "m", "S", "s1", "s2"}));
}

TEST(ConsolidationPageOrder, MostAppsAndFoldersFirstTiesByIndex) {
  const Layout layout =
      tt::LayoutBuilder()
          .apps({"a", "b", "c", "d"})
          .folder("f", "F", {{"d"}})
          .widget("w", "small")
          .page("p0", {at(Item::app("a"), 0, 0), at(Item::widget("w"), 0, 2, 2, 2)})
          .page("p1", {at(Item::app("b"), 0, 0), at(Item::folder("f"), 1, 0)})
          .page("hidden", {at(Item::app("c"), 0, 0), at(Item::app("x"), 1, 0), at(Item::app("y"), 2, 0)}, {},
                PageVisibility::hidden)
          .page("p3", {at(Item::app("d"), 0, 0)})
          .page("p4", {})
          .build();
  // p1 counts 2 for its app and its folder, p0 and p3 count 1 each, and p4 counts 0. If the widget
  // on p0 counted, that page would tie with p1 and come first by index. The hidden page has three
  // apps but is not in the list passed in.
  EXPECT_EQ(consolidationPageOrder(layout, tt::nonHiddenPageIndices(layout)), (std::vector<int64_t>{1, 0, 3, 4}));
}

TEST(RemoveAppsAndListedItems, ClearsListedPagesKeepingFixedPlacementsInOrder) {
  const Layout layout =
      tt::LayoutBuilder()
          .apps({"a", "b", "h"})
          .folder("f", "F", {{"b"}})
          .widget("moving", "small")
          .widget("fixed", "small")
          .unknown("u")
          .page("p0", {at(Item::unknown("u"), 3, 5), at(Item::app("a"), 0, 0), at(Item::widget("moving"), 0, 2, 2, 2),
                       at(Item::folder("f"), 1, 0), at(Item::widget("fixed"), 2, 2, 4, 2)})
          .page("hidden", {at(Item::app("h"), 0, 0), at(Item::widget("moving"), 0, 2, 2, 2)}, {},
                PageVisibility::hidden)
          .build();
  const Layout working = removeAppsAndListedItems(layout, {0}, {Item::widget("moving")});
  // Apps and folders are removed without being listed, while a widget goes only when it is listed.
  // What remains keeps its order, with u still ahead of fixed.
  EXPECT_EQ(*(*working.pages)[0].placements,
            (std::vector<Placement>{at(Item::unknown("u"), 3, 5), at(Item::widget("fixed"), 2, 2, 4, 2)}));
  // The second page is not in the list, so it must stay the same in full, even though it holds a
  // copy of the listed widget.
  EXPECT_EQ((*working.pages)[1], (*layout.pages)[1]);
}

TEST(ZeroSwipeIncumbentPageCount, OnlyAnIncumbentWithZeroSwipeCostBounds) {
  OptimizerRunState run;
  EXPECT_EQ(zeroSwipeIncumbentPageCount(run), std::nullopt);

  CandidateScore score;
  score.occupiedEligiblePageCount = 2;
  score.numericSwipeCost = 0.5;
  run.incumbent = score;
  // At a cost of 0.5, a layout on more pages could still have the lower swipe cost, so the page
  // count gives no ground for pruning. At 0 there is nothing left to gain in swipes, and the count
  // of 2 becomes a bound.
  EXPECT_EQ(zeroSwipeIncumbentPageCount(run), std::nullopt);

  run.incumbent->numericSwipeCost = 0;
  EXPECT_EQ(zeroSwipeIncumbentPageCount(run), 2);
}

// --- consolidateWidgets ------------------------------------------------------------------

TEST(ConsolidateWidgets, UnsupportedLayoutsDoNotRun) {
  struct Case {
    const char* name;
    Grid grid;
    std::optional<std::string> reportedSize;
    int64_t width, height;
  };
  // The search needs a 4 x 6 grid and a widget whose cells match its reported size, and each case
  // breaks one of these conditions. The result {false, 0} differs from that of a search cancelled
  // at once, which is {true, 0}.
  const std::vector<Case> cases{
      {"5 x 6 grid", {5, 6}, "small", 2, 2},
      {"4 x 5 grid", {4, 5}, "small", 2, 2},
      {"small reported, placed 4 x 2", {4, 6}, "small", 4, 2},
      {"no reported size", {4, 6}, std::nullopt, 2, 2},
  };
  for (const Case& c : cases) {
    const Layout layout = tt::LayoutBuilder(c.grid)
                              .apps({"a"})
                              .widget("w", c.reportedSize)
                              .page("p0", {at(Item::widget("w"), 0, 0, c.width, c.height), at(Item::app("a"), 0, 4)})
                              .build();
    const Consolidation result = consolidate(layout, sortedApps({"a"}));
    EXPECT_EQ(result.run, (WidgetConsolidationRun{false, 0})) << c.name;
    EXPECT_TRUE(result.evaluated.empty()) << c.name;
  }

  const Layout noWidget = tt::LayoutBuilder().apps({"a"}).page("p0", {at(Item::app("a"), 0, 0)}).build();
  EXPECT_EQ(consolidate(noWidget, sortedApps({"a"})).run, (WidgetConsolidationRun{false, 0}));
}

TEST(ConsolidateWidgets, BudgetAndCancellationStopTheSearch) {
  // One small widget on one page: a root and six leaves when unbounded.
  const Layout layout = tt::LayoutBuilder()
                            .apps({"a"})
                            .widget("w", "small")
                            .page("p0", {at(Item::widget("w"), 0, 0, 2, 2), at(Item::app("a"), 2, 0)})
                            .build();
  struct Case {
    const char* name;
    int64_t budget;
    bool cancelled;
    int64_t nodes;
    size_t evaluated;
  };
  // The root counts as a node but places nothing, so a budget of 3 pays for the root and two of
  // the six origins, and two layouts are evaluated. A search cancelled before the root still
  // reports that it ran.
  const std::vector<Case> cases{
      {"unbounded", 100, false, 7, 6},
      {"budget 1: the root only", 1, false, 1, 0},
      {"budget 3: two leaves", 3, false, 3, 2},
      {"cancelled before the root", 100, true, 0, 0},
  };
  for (const Case& c : cases) {
    const bool cancelled = c.cancelled;
    const Consolidation result =
        consolidate(layout, sortedApps({"a"}), c.budget, {}, [cancelled] { return cancelled; });
    EXPECT_EQ(result.run, (WidgetConsolidationRun{true, c.nodes})) << c.name;
    EXPECT_EQ(result.evaluated.size(), c.evaluated) << c.name;
  }
}

TEST(ConsolidateWidgets, LargestFirstAndEqualSizesVisitedOnce) {
  const Layout layout = tt::LayoutBuilder()
                            .apps({"a", "b"})
                            .widget("smallB", "small")
                            .widget("large", "large")
                            .widget("smallA", "small")
                            .page("p0", {at(kSmallB, 0, 0, 2, 2), at(kLarge, 0, 2, 4, 4), at(kSmallA, 2, 0, 2, 2)})
                            .page("p1", {at(Item::app("a"), 0, 0), at(Item::app("b"), 1, 0)})
                            .build();
  const Consolidation result = consolidate(layout, sortedApps({"a", "b"}));
  ASSERT_TRUE(result.run.ran);

  // Page 1 holds the apps, so it is searched first; the large widget is placed before
  // the small ones, taking its first origin there.
  ASSERT_FALSE(result.evaluated.empty());
  // The large widget fills rows 0 to 3 of page 1 and the small ones fill rows 4 and 5. No cell is
  // left there, so the apps have to move to page 0.
  EXPECT_EQ(locate(result.evaluated.front(), kLarge), (Location{1, 0, 0}));
  EXPECT_EQ(locate(result.evaluated.front(), kSmallA), (Location{1, 4, 0}));
  EXPECT_EQ(locate(result.evaluated.front(), kSmallB), (Location{1, 4, 2}));

  // The large widget has four places; the two small ones share the eight 2 x 2 slots left,
  // as C(8, 2) = 28 unordered pairs. Each arrangement is evaluated exactly once.
  std::set<std::string> signatures;
  for (const Layout& candidate : result.evaluated) {
    signatures.insert(stableSignature(candidate, true));
    const auto a = locate(candidate, kSmallA), b = locate(candidate, kSmallB);
    ASSERT_TRUE(a && b);
    // Swapping two widgets of equal size would give the same arrangement, so smallA has to take
    // the earlier slot. This order goes by page index: when the two are on different pages, smallA
    // is on page 0 although page 1 is searched first.
    EXPECT_LT(*a, *b);
    EXPECT_TRUE(locate(candidate, Item::app("a")) && locate(candidate, Item::app("b")));
  }
  // Two pages have 12 even-aligned 2 x 2 slots, and the large widget covers four of them whether
  // it starts at row 0 or row 2, which leaves 8. That makes 4 * 28 = 112 layouts, and as many
  // signatures show that none is repeated.
  EXPECT_EQ(result.evaluated.size(), 4u * 28u);
  EXPECT_EQ(signatures.size(), result.evaluated.size());
}

TEST(ConsolidateWidgets, UnknownItemsStayAndBlockWidgetsAndApps) {
  // Moving a widget keeps the origin recorded in its placement, so the value given to w must show
  // up in each candidate.
  const PlacementOrigin kept = PlacementOrigin::orderBasedDraft;
  const Layout layout = tt::LayoutBuilder()
                            .apps({"a", "b"})
                            .widget("w", "small")
                            .unknown("u")
                            .page("p0", {at(Item::unknown("u"), 0, 0), at(Item::app("a"), 1, 1),
                                         at(Item::widget("w"), 2, 0, 2, 2, kept), at(Item::app("b"), 3, 3)})
                            .build();
  const Consolidation result = consolidate(layout, sortedApps({"a", "b"}));
  // The count is asserted first, because the loop below would pass on an empty list without
  // checking anything.
  ASSERT_EQ(result.evaluated.size(), 5u);  // six origins, the one at (0, 0) blocked
  for (const Layout& candidate : result.evaluated) {
    const auto& placements = *(*candidate.pages)[0].placements;
    const auto unknown = std::find_if(placements.begin(), placements.end(),
                                      [](const Placement& p) { return p.item == Item::unknown("u"); });
    ASSERT_NE(unknown, placements.end());
    EXPECT_EQ(unknown->cells, (CellRect{0, 0, 1, 1}));
    for (const Placement& placement : placements) {
      if (placement.item.kind == Item::Kind::widget) {
        EXPECT_EQ(placement.origin, kept);
      }
      // Apps are checked only against the items that block cells, here the widget and the unknown
      // item, and not against each other.
      if (placement.item.kind != Item::Kind::app) continue;
      for (const Placement& other : placements) {
        if (other.item.kind != Item::Kind::app) {
          EXPECT_FALSE(placement.cells.overlaps(other.cells));
        }
      }
    }
  }
}

TEST(ConsolidateWidgets, ZeroSwipeIncumbentPrunesArrangementsOccupyingMorePages) {
  // Pages 1 and 2 hold fixed unknown items, so the widget on page 0 makes three occupied
  // pages.
  const Layout layout = tt::LayoutBuilder()
                            .apps({"a"})
                            .widget("w", "small")
                            .unknown("u1")
                            .unknown("u2")
                            .page("p0", {at(Item::widget("w"), 0, 0, 2, 2), at(Item::app("a"), 2, 0)})
                            .page("p1", {at(Item::unknown("u1"), 3, 5)})
                            .page("p2", {at(Item::unknown("u2"), 3, 5)})
                            .build();
  // Collects the pages on which the widget was tried. The result of locate is dereferenced
  // unchecked, so each candidate must contain w.
  auto widgetPages = [](const std::vector<Layout>& evaluated) {
    std::set<int64_t> pages;
    for (const Layout& candidate : evaluated) pages.insert(std::get<0>(*locate(candidate, Item::widget("w"))));
    return pages;
  };

  const Consolidation unbounded = consolidate(layout, sortedApps({"a"}));
  EXPECT_EQ(widgetPages(unbounded.evaluated), (std::set<int64_t>{0, 1, 2}));

  const Consolidation pruned =
      consolidate(layout, sortedApps({"a"}), 1'000'000, [] { return std::optional<int64_t>(2); });
  // With the widget on page 0 three pages are occupied, which is over the bound of 2, so those
  // arrangements are cut. On page 1 or 2 the count is exactly 2 and they are kept: only a count
  // above the bound is pruned.
  EXPECT_EQ(widgetPages(pruned.evaluated), (std::set<int64_t>{1, 2}));

  const Consolidation rootPruned =
      consolidate(layout, sortedApps({"a"}), 1'000'000, [] { return std::optional<int64_t>(1); });
  // The two unknown items alone occupy two pages, more than the bound of 1, so the search ends at
  // the root before any widget is placed.
  EXPECT_EQ(rootPruned.run, (WidgetConsolidationRun{true, 1}));
  EXPECT_TRUE(rootPruned.evaluated.empty());
}

// --- searchWidgetPlacements: the assignment cache ----------------------------------------

TEST(SearchWidgetPlacements, AssignsOncePerDistinctFreeCellVector) {
  struct Case {
    const char* name;
    int pageCount;
    bool feasible;
    int assignments;
    size_t evaluated;
    size_t infeasible;
  };
  // The assignment is looked up by the number of free cells on each page and not by where the
  // widget stands. On one page, each of the six origins leaves 24 - 4 = 20 cells. On two pages the
  // vectors are (20, 24) and (24, 20), with six origins behind each. A vector that has no solution
  // is remembered as well, so the other five origins do not ask again.
  const std::vector<Case> cases{
      {"one page: six arrangements, one vector", 1, true, 1, 6, 0},
      {"two pages: twelve arrangements, two vectors", 2, true, 2, 12, 0},
      {"infeasible vector asked once", 1, false, 1, 0, 1},
  };
  for (const Case& c : cases) {
    tt::LayoutBuilder builder;
    builder.apps({"a"}).widget("w", "small").page("p0", {at(Item::widget("w"), 0, 0, 2, 2), at(Item::app("a"), 2, 0)});
    if (c.pageCount == 2) builder.page("p1", {});
    const Layout layout = builder.build();
    const std::vector<Item> items = sortedApps({"a"});
    const ItemWeights weights;

    // The search is set up by hand so that the assignment step can be replaced by one that counts
    // its calls. The entries have to be sorted first, since the search places them in the order
    // given.
    WidgetSearch search;
    search.eligiblePages = tt::nonHiddenPageIndices(layout);
    search.entries = consolidationWidgets(layout, search.eligiblePages);
    sortConsolidationWidgets(search.entries);
    search.pageOrder = consolidationPageOrder(layout, search.eligiblePages);
    // The search holds pointers to the items and weights, so both must outlive the call to
    // searchWidgetPlacements.
    search.items = &items;
    search.itemWeights = &weights;
    search.nodeBudget = 1000;
    search.cellLimit = 24;
    search.packed = true;
    search.tick = [] { return false; };
    size_t evaluated = 0;
    search.evaluate = [&](const Layout&) { ++evaluated; };
    int assignments = 0;
    const bool feasible = c.feasible;
    // Puts a on the first page listed in the capacities; one app fits there, as the page has at
    // least 20 free cells. Returning no value means that the apps cannot be placed.
    search.assign = [&](const PageCapacities& capacities) -> std::optional<PageAssignment> {
      ++assignments;
      if (!feasible) return std::nullopt;
      return PageAssignment{{Item::app("a"), capacities.begin()->first}};
    };

    WidgetSearchState state;
    // The widget and the app are taken off the page before the search starts. If w stayed, its old
    // cells would still count as occupied.
    const Layout working = removeAppsAndListedItems(layout, search.eligiblePages, {Item::widget("w")});
    searchWidgetPlacements(0, working, search, state);
    EXPECT_EQ(assignments, c.assignments) << c.name;
    EXPECT_EQ(evaluated, c.evaluated) << c.name;
    EXPECT_EQ(state.infeasible.size(), c.infeasible) << c.name;
    // At most 13 nodes are needed against a budget of 1000, so the search must not report that it
    // was cut short.
    EXPECT_FALSE(state.searchBounded) << c.name;
  }
}

// --- evaluateConsolidationCandidate: the fallback record ---------------------------------

class ConsolidationFallbackTest : public ::testing::Test {
 protected:
  // a and b launch one after the other; c is idle.
  ConsolidationFallbackTest() {
    baseline = tt::LayoutBuilder()
                   .apps({"a", "b", "c"})
                   .page("p0", {at(Item::app("a"), 0, 0), at(Item::app("b"), 1, 0)})
                   .page("p1", {at(Item::app("c"), 0, 0)})
                   .build();
    OptimizationActivity activity;
    activity.transitions = {tt::transition("a", "b"), tt::transition("b", "a")};
    model = buildEstimateActivityModel(baseline, activity, {0, 1}, false);
    // The item weights are derived from the model, which therefore has to be built first.
    weights = itemMetadata(baseline, {}, model);
    // The settings point to members of this fixture and hold no copies of them. A test that
    // assigns to model or weights changes what the evaluation reads without setting the pointers
    // again.
    settings.probe = &probe;
    settings.itemWeights = &weights;
    settings.baseline = &baseline;
    settings.model = &model;
  }

  // Pages of apps, each page listed by its apps.
  Layout pagesOf(const std::vector<std::vector<std::string>>& pages) const {
    tt::LayoutBuilder builder;
    builder.apps({"a", "b", "c"});
    for (size_t p = 0; p < pages.size(); ++p) {
      std::vector<Placement> placements;
      // The apps of a page stand side by side in row 0, so a list may have at most four on the
      // four-column grid.
      for (size_t k = 0; k < pages[p].size(); ++k) placements.push_back(at(Item::app(pages[p][k]), int64_t(k), 0));
      builder.page("p" + std::to_string(p), placements);
    }
    return builder.build();
  }

  Layout baseline;
  ActivityModel model;
  ItemWeights weights;
  OptimizerCancellationProbe probe;
  EvaluationSettings settings;
  // GoogleTest creates a new fixture for each test, so this state and the fallback start empty and
  // build up over the calls within one test.
  OptimizerRunState run;
  std::optional<ConsolidationFallback> fallback;
};

TEST_F(ConsolidationFallbackTest, KeepsFewestPagesThenLowestSwipeCostWhateverTheEvaluationDecided) {
  // With a maximum of one page, the two-page layouts cannot become the incumbent, which separates
  // what the evaluation accepts from what the fallback records.
  settings.maximumPageCount = 1;
  const Layout split = pagesOf({{"a", "c"}, {"b"}});     // two pages, a and b apart
  const Layout together = pagesOf({{"a", "b"}, {"c"}});  // two pages, a and b together
  const Layout onePage = pagesOf({{"a", "b", "c"}});

  // Rejected for exceeding the page maximum, still recorded.
  evaluateConsolidationCandidate(split, run, settings, fallback);
  EXPECT_FALSE(run.incumbent);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->layout, split);
  EXPECT_EQ(fallback->occupiedPageCount, 2);
  // a and b launch after one another and stand on neighbouring pages, so the layout has a swipe
  // cost above 0.
  EXPECT_GT(fallback->swipeCost, 0);

  // As many pages at a lower swipe cost replaces it; a higher one does not.
  evaluateConsolidationCandidate(together, run, settings, fallback);
  EXPECT_EQ(fallback->layout, together);
  EXPECT_EQ(fallback->swipeCost, 0);
  evaluateConsolidationCandidate(split, run, settings, fallback);
  EXPECT_EQ(fallback->layout, together);

  // Fewer pages replace it whatever the swipe cost.
  evaluateConsolidationCandidate(onePage, run, settings, fallback);
  // This layout costs 0, as the previous one did, so it wins by its page count alone.
  EXPECT_EQ(fallback->layout, onePage);
  EXPECT_EQ(fallback->occupiedPageCount, 1);
}

TEST_F(ConsolidationFallbackTest, RecordsTheTidiedCandidateWithInfiniteCostWhenUnmeasured) {
  // The evaluation sees the new model through the pointer in settings, while weights keeps the
  // values derived from the first one.
  model = buildEstimateActivityModel(baseline, {}, {0, 1}, false);  // no transitions
  const Layout withEmptyPage = pagesOf({{"a", "b", "c"}, {}});
  evaluateConsolidationCandidate(withEmptyPage, run, settings, fallback);
  ASSERT_TRUE(fallback);
  // The empty second page is dropped before the layout is recorded, so the fallback equals a
  // layout built with one page and not the one passed in.
  EXPECT_EQ(fallback->layout, pagesOf({{"a", "b", "c"}}));
  EXPECT_EQ(fallback->occupiedPageCount, 1);
  // Without transitions there is no swipe cost to record. Infinity compares greater than any
  // finite cost, so an unmeasured layout does not look better than a measured one.
  EXPECT_TRUE(std::isinf(fallback->swipeCost));
}

}  // namespace
}  // namespace tessaloom::optimizer::OrganizationOptimizer
