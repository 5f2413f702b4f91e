/*
 * Checks consolidateWidgetsGreedily, which rearranges a layout so that widgets sit at the bottom
 * of their pages and the listed items fill the free cells from the top, or answers nothing when
 * the layout is unsupported or the items do not fit. The first tests cover supporting operations:
 * ordering items by where they stand now, counting free cells per page, and collecting placements.
 * The later ones compare exact cells in the result. Items are handed over in key order but placed
 * in their current order, so fixtures keep the two apart where it matters.
 */
#include "TessaloomLayout/optimizer/GreedyWidgetConsolidation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/optimizer/CandidateLayoutBuilding.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/OptimizerFixtures.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;

namespace {

namespace tt = tessaloom::testing;
using tt::at;

// Numbering from 10 keeps the suffix at two digits for counts up to 90; from 100 on, text order
// and number order would part.
std::vector<std::string> names(const std::string& stem, int count) {
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) ids.push_back(stem + std::to_string(10 + i));  // sorts in number order
  return ids;
}

// Puts the items in key order, whatever order the caller wrote, so the argument reveals nothing
// about where they stand on the pages.
std::vector<Item> sortedApps(const std::vector<std::string>& ids) {
  std::vector<Item> items;
  for (const auto& id : ids) items.push_back(Item::app(id));
  std::sort(items.begin(), items.end(), itemSortKeyLess);
  return items;
}

// The apps placed in a row-major run over the cells of the page from (0, 0).
std::vector<Placement> appRun(const std::vector<std::string>& ids, int64_t firstCell = 0) {
  std::vector<Placement> placements;
  for (size_t k = 0; k < ids.size(); ++k) {
    // Four columns are assumed: cell 5 becomes column 1 of row 1.
    const int64_t cell = firstCell + static_cast<int64_t>(k);
    placements.push_back(at(Item::app(ids[k]), cell % 4, cell / 4));
  }
  return placements;
}

// Matches the whole item, so an app and a folder with the same identifier are told apart. The
// pointer leads into the layout passed in and is good only while that layout lives unchanged; null
// means the item is not on that page.
const Placement* find(const Layout& layout, int64_t page, const Item& item) {
  for (const Placement& placement : *(*layout.pages)[static_cast<size_t>(page)].placements)
    if (placement.item == item) return &placement;
  return nullptr;
}

// Holds the last two arguments fixed so that the tests vary only the layout and the items.
std::optional<Layout> greedy(const Layout& layout, const std::vector<Item>& items) {
  return consolidateWidgetsGreedily(layout, items, {}, 24);
}

// --- Supporting operations -------------------------------------------------------------

TEST(CurrentLocationOrder, PageRowColumnThenKeyWithAbsentItemsLast) {
  const Layout layout = tt::LayoutBuilder()
                            .apps({"a", "b", "c", "d", "h"})
                            .folder("f", "F", {{"d"}})
                            .page("hidden", {at(Item::app("h"), 0, 0)}, {}, PageVisibility::hidden)
                            .page("p1", {at(Item::app("c"), 3, 0), at(Item::app("a"), 0, 1)})
                            .page("p2", {at(Item::folder("f"), 0, 0), at(Item::app("c"), 0, 0)})
                            .page("p3", {at(Item::app("b"), 0, 0)})
                            .build();
  // Page 0 is hidden and left out, so h counts as absent although it has a placement.
  const std::vector<int64_t> eligible{1, 2, 3};
  EXPECT_EQ(currentItemLocation(Item::app("c"), eligible, layout), (ItemLocation{1, 0, 3}));  // first of two
  // An absent item gets the largest possible page number, which sorts it behind every item that
  // has a place.
  EXPECT_EQ(currentItemLocation(Item::app("h"), eligible, layout),
            (ItemLocation{std::numeric_limits<int64_t>::max(), 0, 0}));

  const std::vector<Item> items{Item::app("z"),    Item::app("h"), Item::app("b"),
                                Item::folder("f"), Item::app("a"), Item::app("c")};
  // Row counts before column: c at row 0, column 3 precedes a at row 1, column 0. Both h and z are
  // absent and tie on location, so the key decides between them.
  EXPECT_EQ(currentLocationOrder(items, eligible, layout),
            (std::vector<Item>{Item::app("c"), Item::app("a"), Item::folder("f"), Item::app("b"), Item::app("h"),
                               Item::app("z")}));
}

TEST(FreeCellCountsForItems, StopsAtTheItemsNeededOrTheCellLimit) {
  // Of the 24 cells on p0 the widget covers 8 and the unknown item 1, which leaves 15. The cell
  // under app a counts as free, because apps are what will be placed again.
  const Layout layout =
      tt::LayoutBuilder()
          .apps({"a"})
          .widget("w", "medium")
          .unknown("u")
          .page("p0", {at(Item::widget("w"), 0, 0, 4, 2), at(Item::app("a"), 0, 2), at(Item::unknown("u"), 1, 2)})
          .page("p1", {})
          .build();
  struct Case {
    // The first stops the count once enough cells are found. The second limits how many cells are
    // looked at, not how many are found: with 10, p0 yields only 1, since eight of those cells lie
    // under the widget and one under the unknown item.
    int64_t itemCount, cellLimit;
    std::vector<int64_t> counts;  // pages 0, 1
  };
  const std::vector<Case> cases{
      {0, 24, {1, 1}},                                            // at least one cell is looked for
      {3, 24, {3, 3}},  {100, 24, {15, 24}}, {100, 10, {1, 10}},  // (0, 2) free, (1, 2) the unknown item's
      {100, 0, {0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(freeCellCountsForItems({0, 1}, layout, c.itemCount, c.cellLimit), c.counts)
        << c.itemCount << " items, limit " << c.cellLimit;

  Layout noGrid = layout;
  // With no rows there are no cells, yet each requested page still gets its entry, a 0.
  noGrid.grid = Grid{4, 0};
  EXPECT_EQ(freeCellCountsForItems({1, 0}, noGrid, 5, 24), (std::vector<int64_t>{0, 0}));
}

TEST(PlacementsOfPages, PagesInListOrderPlacementsInStoredOrder) {
  const Layout layout = tt::LayoutBuilder()
                            .apps({"a", "b", "c"})
                            .page("p0", {at(Item::app("b"), 1, 0), at(Item::app("a"), 0, 0)})
                            .page("p1", {at(Item::app("c"), 0, 0)})
                            .build();
  // Page 1 is asked for first and comes first. Within p0, b stays ahead of a as stored, although a
  // stands further left.
  EXPECT_EQ(placementsOfPages({1, 0}, layout),
            (std::vector<Placement>{at(Item::app("c"), 0, 0), at(Item::app("b"), 1, 0), at(Item::app("a"), 0, 0)}));
}

// --- consolidateWidgetsGreedily ----------------------------------------------------------

TEST(ConsolidateWidgetsGreedily, NothingForUnsupportedLayouts) {
  // A grid of five columns is refused even though the widget and the app would fit on it.
  const Layout wideGrid = tt::LayoutBuilder(Grid{5, 6})
                              .apps({"a"})
                              .widget("w", "small")
                              .page("p0", {at(Item::widget("w"), 0, 0, 2, 2), at(Item::app("a"), 0, 2)})
                              .build();
  EXPECT_FALSE(greedy(wideGrid, sortedApps({"a"})));

  // This small widget covers 4 by 2 cells, while small widgets elsewhere in these tests cover 2 by
  // 2; a size that does not match its cells makes the layout unsupported.
  const Layout mismatched = tt::LayoutBuilder()
                                .apps({"a"})
                                .widget("w", "small")
                                .page("p0", {at(Item::widget("w"), 0, 0, 4, 2), at(Item::app("a"), 0, 2)})
                                .build();
  EXPECT_FALSE(greedy(mismatched, sortedApps({"a"})));
}

// A large widget takes 16 of the 24 cells, leaving eight. Eight apps just fit, and a ninth has
// nowhere to go because there is no second page.
TEST(ConsolidateWidgetsGreedily, LargeWidgetTakesTheBottomAndItemsTheTopRows) {
  for (int count : {8, 9}) {
    const std::vector<std::string> ids = names("app", count);
    const Layout layout = tt::LayoutBuilder()
                              .apps(ids)
                              .widget("w", "large")
                              .page("p0",
                                    [&] {
                                      auto placements = appRun(ids, 0);
                                      placements.push_back(at(Item::widget("w"), 0, 0, 4, 4));
                                      return placements;
                                    }())
                              .build();
    const std::optional<Layout> result = greedy(layout, sortedApps(ids));
    if (count == 9) {
      EXPECT_FALSE(result) << "nine items do not fit beside a large widget on the only page";
      continue;
    }
    ASSERT_TRUE(result);
    const Placement* widget = find(*result, 0, Item::widget("w"));
    ASSERT_TRUE(widget);
    // Column 0, row 2, four by four: the widget moves from the top down to rows 2 to 5, which
    // frees rows 0 and 1.
    EXPECT_EQ(widget->cells, (CellRect{0, 2, 4, 4}));
    for (int k = 0; k < count; ++k) {
      const Placement* app = find(*result, 0, Item::app(ids[static_cast<size_t>(k)]));
      ASSERT_TRUE(app) << ids[static_cast<size_t>(k)];
      // The free rows are filled from the left: the fifth app, k = 4, starts row 1.
      EXPECT_EQ(app->cells, (CellRect{k % 4, k / 4, 1, 1}));
    }
  }
}

// Widgets are taken by key and not by stored order, so w1 gets the right corner at column 2 and w2
// the place beside it at column 0.
TEST(ConsolidateWidgetsGreedily, SmallWidgetsFillTheLastRowFromTheRight) {
  const Layout layout = tt::LayoutBuilder()
                            .apps({"a"})
                            .widget("w2", "small")
                            .widget("w1", "small")
                            .page("p0", {at(Item::widget("w2"), 0, 0, 2, 2), at(Item::widget("w1"), 2, 0, 2, 2),
                                         at(Item::app("a"), 0, 2, 1, 1, PlacementOrigin::manualDraft)})
                            .build();
  const std::optional<Layout> result = greedy(layout, sortedApps({"a"}));
  ASSERT_TRUE(result);
  EXPECT_EQ(find(*result, 0, Item::widget("w1"))->cells, (CellRect{2, 4, 2, 2}));
  EXPECT_EQ(find(*result, 0, Item::widget("w2"))->cells, (CellRect{0, 4, 2, 2}));
  // The app leaves its old cell for the first free one, even though its placement is marked as a
  // manual draft.
  EXPECT_EQ(find(*result, 0, Item::app("a"))->cells, (CellRect{0, 0, 1, 1}));
}

TEST(ConsolidateWidgetsGreedily, MorePagesWhenTheItemsNeedThem) {
  // Nine apps and a large widget: one page offers eight free cells, so two are used, the
  // widget on the last of them and every app on the first.
  const std::vector<std::string> ids = names("app", 9);
  const Layout layout = tt::LayoutBuilder()
                            .apps(ids)
                            .widget("w", "large")
                            .page("p0", {at(Item::widget("w"), 0, 0, 4, 4)})
                            .page("p1", appRun(ids))
                            .page("p2", {})
                            .build();
  const std::optional<Layout> result = greedy(layout, sortedApps(ids));
  ASSERT_TRUE(result);
  // Pages that are no longer needed stay in the layout, so indices keep their meaning.
  ASSERT_EQ(result->pages.size(), 3u);
  // Compares the whole list, so the stored order of the apps is checked along with their cells.
  EXPECT_EQ(*(*result->pages)[0].placements, appRun(ids));
  // The widget moves from p0 to p1 and down to row 2, trading pages with the apps.
  EXPECT_EQ(*(*result->pages)[1].placements, (std::vector<Placement>{at(Item::widget("w"), 0, 2, 4, 4)}));
  // Two pages are enough, so the third receives nothing.
  EXPECT_TRUE((*result->pages)[2].placements.empty());
}

TEST(ConsolidateWidgetsGreedily, CurrentOrderDecidesWhichItemsFillEarlierPages) {
  // Page 0 keeps four free cells below an unknown item and cannot take the large widget,
  // which therefore stays on page 1. The first four apps in current order (not in key
  // order) fill page 0; the other two go to page 1.
  const std::vector<std::string> ids = names("app", 6);
  // Reverses the names so that current order and key order disagree: app15 stands first on p1 and
  // app10 last.
  const std::vector<std::string> reversed(ids.rbegin(), ids.rend());
  const Layout layout = tt::LayoutBuilder()
                            .apps(ids)
                            .widget("w", "large")
                            .unknown("blocker")
                            .page("p0", {at(Item::unknown("blocker"), 0, 0, 4, 5)})
                            .page("p1",
                                  [&] {
                                    auto placements = appRun(reversed);
                                    placements.push_back(at(Item::widget("w"), 0, 2, 4, 4));
                                    return placements;
                                  }())
                            .build();
  const std::optional<Layout> result = greedy(layout, sortedApps(ids));
  ASSERT_TRUE(result);
  // The widget already fills rows 2 to 5 of p1 and keeps those cells.
  EXPECT_EQ(find(*result, 1, Item::widget("w"))->cells, (CellRect{0, 2, 4, 4}));
  // The blocker covers 20 of 24 cells, so app15 to app12 take the four left on page 0, while app11
  // and app10 go to page 1. Filling by key would have put app10 to app13 there instead.
  for (size_t k = 0; k < reversed.size(); ++k)
    EXPECT_TRUE(find(*result, k < 4 ? 0 : 1, Item::app(reversed[k]))) << reversed[k];
}

// Neither the hidden page nor the one fully covered by an unknown item can serve as a target, so
// the work happens on p2 alone. The app h is not among the items passed in, as it stands on the
// hidden page.
TEST(ConsolidateWidgetsGreedily, HiddenPagesAndFullPagesArePassedOver) {
  const Layout layout =
      tt::LayoutBuilder()
          .apps({"a", "b", "h"})
          .widget("w", "small")
          .widget("onHidden", "small")
          .unknown("blocker")
          .page("hidden", {at(Item::app("h"), 0, 0), at(Item::widget("onHidden"), 0, 2, 2, 2)}, {},
                PageVisibility::hidden)
          .page("full", {at(Item::unknown("blocker"), 0, 0, 4, 6)})
          .page("p2", {at(Item::app("a"), 0, 0), at(Item::app("b"), 1, 0), at(Item::widget("w"), 0, 2, 2, 2)})
          .build();
  const std::optional<Layout> result = greedy(layout, sortedApps({"a", "b"}));
  ASSERT_TRUE(result);
  // Comparing whole pages shows that the hidden widget keeps its cells too, with no move to the
  // bottom.
  EXPECT_EQ((*result->pages)[0], (*layout.pages)[0]);
  EXPECT_EQ((*result->pages)[1], (*layout.pages)[1]);
  // Of the visible pages only p2 has room, so the widget stays there and shifts to the bottom
  // right corner.
  EXPECT_EQ(find(*result, 2, Item::widget("w"))->cells, (CellRect{2, 4, 2, 2}));
  EXPECT_EQ(find(*result, 2, Item::app("a"))->cells, (CellRect{0, 0, 1, 1}));
  EXPECT_EQ(find(*result, 2, Item::app("b"))->cells, (CellRect{1, 0, 1, 1}));
}

}  // namespace
}  // namespace tessaloom::optimizer::OrganizationOptimizer
