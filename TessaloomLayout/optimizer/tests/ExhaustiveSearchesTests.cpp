/*
 * Checks two searches over arrangements of a layout, one that reorders whole pages and one that
 * assigns items to pages, along with the page helpers beside them. A search receives the base
 * layout, a budget and the run inside an EvaluationContext, and leaves its outcome in that run:
 * how many candidates were evaluated, whether the budget cut it short, and the best candidate so
 * far. The current arrangement uses up budget without being built, so expected counts sit below
 * the size of the space. Since the run accumulates, each search here starts with a fresh context.
 */
#include "TessaloomLayout/optimizer/ExhaustiveSearches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/optimizer/CandidateEvaluation.h"
#include "TessaloomLayout/optimizer/GreedyAssignment.h"
#include "test-support/CandidateEvaluationFixtures.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/OptimizerEstimateFixtures.h"
#include "test-support/OptimizerFixtures.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;
using namespace activity;

namespace {

namespace tt = tessaloom::testing;
using tt::appsInReadingOrder;
using tt::at;

// Repeated pages are kept, which the page group test needs when one page ends up in two slots.
std::vector<std::string> pageIDs(const Layout& layout) {
  std::vector<std::string> ids;
  for (const Page& page : *layout.pages) ids.push_back(page.id);
  return ids;
}

// a, b on p0; a hidden page h with c and a widget; folder F (holding x) on p2; d in the
// Dock.
Layout mixedLayout() {
  // The page indices used in the expectations are 0 for p0, 1 for the hidden h and 2 for p2.
  tt::LayoutBuilder b({4, 6}, 4);
  return b.apps({"a", "b", "c", "d", "x"})
      .folder("F", "F", {{"x"}})
      .widget("w", "small")
      .page("p0", appsInReadingOrder({"a", "b"}))
      .page("h", {at(Item::app("c"), 0, 0), at(Item::widget("w"), 1, 0, 2, 2)}, {}, PageVisibility::hidden)
      .page("p2", {at(Item::folder("F"), 0, 0)})
      .dock({Item::app("d")})
      .build();
}

// --- Where an item stands ---------------------------------------------------------------------

TEST(PageIndexOfItem, FindsPlacementsOfTheSameKindOnly) {
  const Layout layout = mixedLayout();
  // The last case reuses the identifier a, which is an app on p0: kind and identifier must both
  // match for a placement to count.
  const std::pair<Item, std::optional<int64_t>> cases[] = {
      {Item::app("b"), 0},
      {Item::app("c"), 1},  // hidden pages count
      {Item::widget("w"), 1},
      {Item::folder("F"), 2},
      {Item::app("x"), std::nullopt},  // inside a folder
      {Item::app("d"), std::nullopt},  // in the Dock
      {Item::folder("a"), std::nullopt},
  };
  for (const auto& [item, page] : cases) EXPECT_EQ(pageIndexOfItem(item, layout), page) << itemSortKey(item);
}

// Pages 0 and 2 swap, so F goes from 2 to 0 and a from 0 to 2. The Dock app d has no page, and c
// stands on page 1, which has no entry among the moves; neither is reported. The result follows
// the order of the items passed in.
TEST(PageIndexOfItem, ItemPagesFollowThePageMovesAndSkipUnmovedPages) {
  const Layout layout = mixedLayout();
  const std::vector<Item> items = {Item::folder("F"), Item::app("d"), Item::app("a"), Item::app("c")};
  EXPECT_EQ(itemPagesAfterPageMoves(items, layout, {{0, 2}, {2, 0}}),
            (std::vector<std::pair<Item, int64_t>>{{Item::folder("F"), 0}, {Item::app("a"), 2}}));
}

// --- Page groups -------------------------------------------------------------------------------

struct GroupOrderCase {
  const char* name;
  // Indices into the groups, not page indices.
  std::vector<int64_t> order;
  // Positions in the layout that receive the pages of the ordered groups, one after another.
  std::vector<int64_t> slots;
  std::vector<std::string> pages;
};

// With order 1, 0 the groups join to p1, p2, p0. Given only slots 0 and 1, the first two are
// written, slot 2 keeps the p2 of the base, and p0 drops out. With slots 2, 0, 1 and the groups in
// their own order, p0 goes to position 2, p1 to 0 and p2 to 1.
TEST(PageGroups, ApplyingAnOrderWritesTheConcatenatedGroupsIntoTheSlots) {
  tt::LayoutBuilder b({4, 6}, 4);
  const Layout base = b.apps({"a", "b", "c"})
                          .page("p0", appsInReadingOrder({"a"}))
                          .page("p1", appsInReadingOrder({"b"}))
                          .page("p2", appsInReadingOrder({"c"}))
                          .build();
  // The second group holds two pages, which move as a block.
  const std::vector<std::vector<Page>> groups = {singlePageGroup(0, base), {(*base.pages)[1], (*base.pages)[2]}};
  const GroupOrderCase cases[] = {
      {"all slots", {1, 0}, {0, 1, 2}, {"p1", "p2", "p0"}},
      {"fewer slots than pages", {1, 0}, {0, 1}, {"p1", "p2", "p2"}},
      {"identity", {0, 1}, {0, 1, 2}, {"p0", "p1", "p2"}},
      {"scattered slots", {0, 1}, {2, 0, 1}, {"p1", "p2", "p0"}},
  };
  for (const auto& c : cases) {
    const Layout result = applyPageGroupOrder(c.order, base, groups, c.slots);
    EXPECT_EQ(pageIDs(result), c.pages) << c.name;
  }
  // The base must come through unchanged, since each case starts from it again.
  EXPECT_EQ(pageIDs(base), (std::vector<std::string>{"p0", "p1", "p2"}));
}

// The group lists h before p0, against their order in the layout, and the signature follows the
// group. The widget on h leaves no trace in it.
TEST(PageGroups, SignatureAndMovableCountDescribeTheGroup) {
  const Layout layout = mixedLayout();
  const std::vector<Page> group = {(*layout.pages)[1], (*layout.pages)[0]};
  EXPECT_EQ(pagesSignature(group, layout), "h:app:c@0,0|p0:app:a@0,0,app:b@0,1");
  // Only the first page of the group is counted: c on h gives 1, and the two apps on p0 behind it
  // add nothing.
  EXPECT_EQ(firstPageMovableCount(group), 1);  // the widget does not count
  EXPECT_EQ(firstPageMovableCount(singlePageGroup(0, layout)), 2);
}

// --- Page-order search -------------------------------------------------------------------------

OptimizationSearchLimits limitsWithBudget(int64_t budget) { return {budget, 4096, 8, std::nullopt}; }

// Collects apps and folders from all pages, hidden ones included, and sorts them by key. Widgets,
// unknown items and the Dock are left out, so a page search gets only items that have a page.
std::vector<Item> movableItems(const Layout& layout) {
  std::vector<Item> items;
  for (const Page& page : *layout.pages)
    for (const Placement& placement : *page.placements)
      if (placement.item.kind == Item::Kind::app || placement.item.kind == Item::Kind::folder)
        items.push_back(placement.item);
  std::sort(items.begin(), items.end(), itemSortKeyLess);
  return items;
}

Layout pagesOfApps(const std::vector<std::vector<std::string>>& pages) {
  tt::LayoutBuilder b({4, 6}, 4);
  for (const auto& page : pages) b.apps(page);
  // Pages are named by their index, so a changed order can be read from the identifiers.
  for (size_t i = 0; i < pages.size(); ++i) b.page("p" + std::to_string(i), appsInReadingOrder(pages[i]));
  return b.build();
}

OptimizationActivity transitions(std::vector<AppTransitionWeight> list) {
  OptimizationActivity activity;
  activity.transitions = std::move(list);
  return activity;
}

struct SearchCase {
  const char* name;
  Layout base;
  int64_t budget;
  // Candidates besides the current order, which is why it can be 0 while the budget is 1.
  int64_t evaluated;
  // True when the budget ended the search before the space was used up; a budget that just covers
  // the space leaves it false.
  bool bounded;
};

// Three pages have 3! = 6 orders, of which five are evaluated. A budget of 4 pays for the current
// order and three others and then reports the cut. Two pages have two orders, so a budget of 2 is
// just enough.
TEST(PageOrderSearch, VisitsEveryOrderButTheCurrentOneWithinTheBudget) {
  const Layout two = pagesOfApps({{"a"}, {"b"}});
  const Layout three = pagesOfApps({{"a"}, {"b"}, {"c"}});
  const SearchCase cases[] = {
      {"two pages: the swap only", two, 50, 1, false},
      {"two pages, budget exactly the space", two, 2, 1, false},
      {"three pages", three, 50, 5, false},
      {"budget 1: the current order is counted, nothing built", three, 1, 0, true},
      {"budget 4", three, 4, 3, true},
  };
  for (const auto& c : cases) {
    tt::EvaluationContext context(c.base, transitions({tt::transition("a", "c")}), true);
    searchPageOrders(c.base, eligiblePageIndices(c.base), movableItems(c.base), false, limitsWithBudget(c.budget),
                     context.run, context.settings);
    EXPECT_EQ(context.run.evaluatedCount, c.evaluated) << c.name;
    EXPECT_EQ(context.run.searchBounded, c.bounded) << c.name;
    // One evaluated candidate is enough to set an incumbent; when only the current order was
    // counted, there is none.
    EXPECT_EQ(context.run.incumbent.has_value(), c.evaluated > 0) << c.name;
  }
}

// The launch from a to c weighs 3 and costs 3 once their pages are neighbours. Four of the six
// orders achieve that, so the result also depends on the tie-break.
TEST(PageOrderSearch, KeepsItemsOnTheirPagesAndFindsTheCheapestOrder) {
  const Layout base = pagesOfApps({{"a", "b"}, {"d"}, {"c"}});
  tt::EvaluationContext context(base, transitions({tt::transition("a", "c", 3)}), true);
  searchPageOrders(base, eligiblePageIndices(base), movableItems(base), false, limitsWithBudget(50), context.run,
                   context.settings);
  ASSERT_TRUE(context.run.incumbent);
  EXPECT_EQ(context.run.incumbent->swipeCost, 3);
  const Layout& best = context.run.incumbent->layout;
  ASSERT_EQ(best.pages.size(), 3u);
  // Whole pages moved; of the orders costing 3 the signature picks p0 first.
  EXPECT_EQ(pageIDs(best), (std::vector<std::string>{"p0", "p2", "p1"}));
  // Both apps of p0 must still share a page: a page order never splits what a page holds.
  for (const auto& [item, page] : std::vector<std::pair<Item, int64_t>>{{Item::app("a"), 0}, {Item::app("b"), 0}})
    EXPECT_EQ(pageIndexOfItem(item, best), page) << itemSortKey(item);
  EXPECT_EQ(pageIndexOfItem(Item::app("c"), best), 1);
}

// An item without a page stays without one however the pages are ordered, so no order becomes a
// candidate. The search is not marked as bounded, because the budget was not what stopped it.
TEST(PageOrderSearch, AnItemOnNoPageCompletesNoArrangement) {
  const Layout base = pagesOfApps({{"a"}, {"b"}});
  tt::EvaluationContext context(base, {}, true);
  std::vector<Item> items = movableItems(base);
  items.push_back(Item::app("e"));  // placed nowhere
  searchPageOrders(base, eligiblePageIndices(base), items, false, limitsWithBudget(50), context.run, context.settings);
  EXPECT_EQ(context.run.evaluatedCount, 0);
  EXPECT_FALSE(context.run.searchBounded);
}

// --- Assignment search -------------------------------------------------------------------------

struct AssignmentCase {
  const char* name;
  // Most items each page may take, keyed by page index; a page with no entry takes none.
  PageCapacities capacities;
  // The arrangement the search treats as the present one: it is charged to the budget but not
  // evaluated.
  PageAssignment current;
  int64_t budget;
  int64_t evaluated;
  bool bounded;
};

// Two apps on two pages allow four assignments. With capacity 2 on both pages and both apps now on
// p0, three others remain; putting both on p1 needs two cells where one is free, so only two are
// evaluated. With capacity 1 each, only the split and its mirror image remain, and one of them is
// current.
TEST(ItemAssignmentSearch, VisitsTheAssignmentsTheCapacitiesAllow) {
  // p1 has one free cell in its 2 x 1 grid.
  tt::LayoutBuilder b({2, 1}, 4);
  const Layout base = b.apps({"a", "b"})
                          .widget("w", "small")
                          .page("p0", {at(Item::app("a"), 0, 0), at(Item::app("b"), 1, 0)})
                          .page("p1", {at(Item::widget("w"), 0, 0)})
                          .build();
  // Passed as the current arrangement although the base has both apps on p0, so the search must go
  // by this argument when it decides what to skip.
  const PageAssignment split{{Item::app("a"), 0}, {Item::app("b"), 1}};
  const PageAssignment together{{Item::app("a"), 0}, {Item::app("b"), 0}};
  const AssignmentCase cases[] = {
      {"one each: the two one-to-one arrangements, one of them current", {{0, 1}, {1, 1}}, split, 50, 1, false},
      {"capacities 2 and 0: both on the first page only", {{0, 2}, {1, 0}}, split, 50, 1, false},
      {"the current arrangement is counted, never built", {{0, 2}, {1, 0}}, together, 50, 0, false},
      {"a page without an entry takes nothing", {{0, 2}}, split, 50, 1, false},
      {"too few free cells on p1: counted, not built", {{0, 2}, {1, 2}}, together, 50, 2, false},
      {"budget 1 stops after the current arrangement", {{0, 1}, {1, 1}}, split, 1, 0, true},
  };
  for (const auto& c : cases) {
    tt::EvaluationContext context(base);
    searchItemAssignments(base, {0, 1}, {Item::app("a"), Item::app("b")}, c.current, c.capacities, false,
                          limitsWithBudget(c.budget), context.run, context.settings);
    EXPECT_EQ(context.run.evaluatedCount, c.evaluated) << c.name;
    EXPECT_EQ(context.run.searchBounded, c.bounded) << c.name;
  }
}

TEST(ItemAssignmentSearch, StopsAtTheFirstPollAfterACancellation) {
  const Layout base = pagesOfApps({{"a", "b"}, {"c"}});
  // The probe reports cancellation from its very first question.
  tt::EvaluationContext context(base, transitions({tt::transition("a", "c")}), false, [] { return true; });
  const std::vector<Item> items = movableItems(base);
  // Three items on two pages give eight assignments, well under the budget of 50, so only the
  // cancellation can end this search early.
  searchItemAssignments(base, {0, 1}, items, currentItemPages(items, base), {{0, 3}, {1, 3}}, false,
                        limitsWithBudget(50), context.run, context.settings);
  // One candidate is counted before the search stops, yet no incumbent is left behind.
  EXPECT_EQ(context.run.evaluatedCount, 1);
  EXPECT_TRUE(context.probe.isCancelled());
  EXPECT_FALSE(context.run.incumbent);
  // The flag speaks of the budget alone; a cancelled search is recognised through the probe.
  EXPECT_FALSE(context.run.searchBounded);
}

}  // namespace
}  // namespace tessaloom::optimizer::OrganizationOptimizer
