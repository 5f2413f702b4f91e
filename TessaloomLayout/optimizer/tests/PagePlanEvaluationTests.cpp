/*
 * Checks how page plans are scored and ranked, where a plan holds one page index per item, in item
 * order. The local evaluate helper works out the page order and the fixed placement counts and
 * passes them to evaluatePagePlan. Expected results are built by position as swipe cost, occupied
 * pages, first-page weight and loads of the retained pages, so the field order of
 * PagePlanEvaluation matters here. The bounded tests score plans through a PagePlanCostIndex,
 * which gets its baseline before any plan is evaluated, and demand the same ranking and the same
 * exact values as the full evaluation.
 */
#include "TessaloomLayout/optimizer/PagePlanEvaluation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "test-support/LayoutBuilder.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;

namespace {

namespace tt = tessaloom::testing;
using tt::at;

// Identifiers start at a100, so they keep one length for up to 900 items and sort as text in the
// order they are made.
std::vector<Item> appItems(int count) {
  std::vector<Item> items;
  for (int i = 0; i < count; ++i) items.push_back(Item::app("a" + std::to_string(100 + i)));
  return items;
}

// Evaluates `assignment` over the layout's pages that are not hidden, unless `order` is given.
std::optional<PagePlanEvaluation> evaluate(const Layout& layout, const PagePlanAssignment& assignment,
                                           const std::vector<double>& weights,
                                           const std::vector<ItemTransition>& transitions,
                                           const std::set<std::string>& pageIDs = {}, bool reordersByWeight = false,
                                           std::optional<std::vector<int64_t>> order = std::nullopt) {
  // Holds indexes into layout.pages in swipe order. Once a hidden page is left out, a page's
  // position here no longer equals its index.
  std::vector<int64_t> pages;
  if (order) {
    pages = *order;
  } else {
    for (size_t p = 0; p < layout.pages.size(); ++p)
      if (!(*layout.pages)[p].isHidden()) pages.push_back(static_cast<int64_t>(p));
  }
  OptimizerCancellationProbe probe;
  return evaluatePagePlan(assignment, layout, pages, fixedPlacementCounts(layout), pageIDs, reordersByWeight, weights,
                          transitions, probe);
}

// --- Capacities ------------------------------------------------------------------------------

struct CapacityCase {
  const char* name;
  int itemCount;
  // Counts the cells visited, taken or free, so a low limit can end the scan before any free cell
  // is reached.
  int64_t cellScanLimit;
  int64_t expected;
};

TEST(PagePlanCapacity, FreeCellsBelowATopWidgetCappedByItemsAndScanLimit) {
  // 4 x 6 grid, a 4 x 2 widget across the top: 16 free cells from row 2 on.
  const Layout layout = tt::LayoutBuilder({4, 6})
                            .widget("w")
                            .page("p", {at(Item::widget("w"), 0, 0, 4, 2), at(Item::app("a100"), 0, 3)})
                            .build();
  // The widget takes 8 of the 24 cells, which leaves 16. The app at (0, 3) takes none away, since
  // apps can be moved by a plan. A limit of 5 visits the four cells of row 0 and then (0, 1), all
  // under the widget, so it finds 0. With no items the search still asks for one cell and answers
  // 1.
  const CapacityCase cases[] = {
      {"ten items take ten cells", 10, 4096, 10},
      {"thirty items find only sixteen", 30, 4096, 16},
      {"the scan limit ends inside the widget", 10, 5, 0},
      {"no items still look for one cell", 0, 4096, 1},
  };
  for (const CapacityCase& c : cases) {
    // Each entry pairs a page index with its capacity; asking for page 0 alone must give exactly
    // one.
    const auto entries = freeCellCapacityEntries({0}, layout, appItems(c.itemCount), c.cellScanLimit);
    ASSERT_EQ(entries.size(), 1u) << c.name;
    EXPECT_EQ(entries[0].first, 0) << c.name;
    EXPECT_EQ(entries[0].second, c.expected) << c.name;
  }
}

// --- Current assignment ------------------------------------------------------------------------

TEST(PagePlanAssignment, EachItemTakesTheFirstPageHoldingIt) {
  // App a stands on p1 and p2 and takes index 1. App b stands on hidden p0 and on p2 and takes
  // index 0, so hidden pages count too. Folder f is matched as a placed item of its own.
  const Layout layout = tt::LayoutBuilder()
                            .apps({"a", "b", "c"})
                            .folder("f", "F", {{"c"}})
                            .page("p0", {at(Item::app("b"), 0, 0)}, {}, PageVisibility::hidden)
                            .page("p1", {at(Item::app("a"), 0, 0), at(Item::folder("f"), 1, 0)})
                            .page("p2", {at(Item::app("a"), 0, 0), at(Item::app("b"), 1, 0)})
                            .build();
  EXPECT_EQ(currentPageAssignment({Item::app("a"), Item::app("b"), Item::folder("f")}, layout),
            (PagePlanAssignment{1, 0, 1}));
  // An app inside a folder is not placed on a page itself.
  EXPECT_EQ(currentPageAssignment({Item::app("a"), Item::app("c")}, layout), std::nullopt);
}

// --- Retained pages and the swipe cost --------------------------------------------------------

struct MiddlePageCase {
  const char* name;
  std::function<void(Page&)> shape;
  // Listing the page lets it be dropped despite captured state or unknown visibility; a hidden
  // page stays even when listed.
  std::set<std::string> pageIDs;
  double cost;
  std::vector<int64_t> orderedLoads;
};

TEST(PagePlanEvaluation, AnEmptiedMiddlePageIsDroppedOnlyWhenNothingKeepsIt) {
  const double kWeight = 2;
  // The cost is the weight times the distance in retained pages. With "mid" dropped, a and c are
  // neighbours and pay 2 * 1 with loads {2, 1}. With it kept, they are two swipes apart and pay 2
  // * 2, and the empty page shows up as the 0 in {2, 0, 1}.
  const MiddlePageCase cases[] = {
      {"plain visible page", [](Page&) {}, {}, kWeight * 1, {2, 1}},
      {"named page", [](Page& p) { p.customName = "Work"; }, {}, kWeight * 2, {2, 0, 1}},
      {"unresolved items", [](Page& p) { p.unresolvedItems = {Item::app("ghost")}; }, {}, kWeight * 2, {2, 0, 1}},
      {"hidden page", [](Page& p) { p.setHidden(true); }, {"mid"}, kWeight * 2, {2, 0, 1}},
      {"captured state", [](Page& p) { p.opaqueState = Bytes::fromString("x"); }, {}, kWeight * 2, {2, 0, 1}},
      {"captured state, listed", [](Page& p) { p.opaqueState = Bytes::fromString("x"); }, {"mid"}, kWeight * 1, {2, 1}},
      {"unknown visibility", [](Page& p) { p.visibility = PageVisibility::unknown; }, {}, kWeight * 2, {2, 0, 1}},
      {"unknown visibility, listed",
       [](Page& p) { p.visibility = PageVisibility::unknown; },
       {"mid"},
       kWeight * 1,
       {2, 1}},
  };
  for (const MiddlePageCase& c : cases) {
    // Built anew for each case, so the change made by one shape can't reach the next.
    Layout layout = tt::LayoutBuilder()
                        .apps({"a", "b", "c"})
                        .page("first", {at(Item::app("a"), 0, 0)})
                        .page("mid", {at(Item::app("b"), 0, 0)})
                        .page("last", {at(Item::app("c"), 0, 0)})
                        .build();
    c.shape(layout.pages.edit()[1]);
    // The plan moves b to the first page, leaving "mid" empty; a -> c crosses it.
    const auto evaluation =
        evaluate(layout, {0, 0, 2}, {0, 0, 0}, {{0, 2, kWeight}}, c.pageIDs, false, std::vector<int64_t>{0, 1, 2});
    ASSERT_TRUE(evaluation) << c.name;
    EXPECT_EQ(evaluation->swipeCost, c.cost) << c.name;
    // A retained page without any item is still not an occupied one, so the count is 2 whether
    // "mid" is dropped or kept.
    EXPECT_EQ(evaluation->occupiedPages, 2) << c.name;
    EXPECT_EQ(evaluation->orderedLoads, c.orderedLoads) << c.name;
  }
}

TEST(PagePlanEvaluation, WhenEveryPageWouldBeDroppedTheFirstStillCounts) {
  const Layout layout = tt::LayoutBuilder()
                            .apps({"a"})
                            .page("p0", {})
                            .page("p1", {})
                            .page("h", {at(Item::app("a"), 0, 0)}, {}, PageVisibility::hidden)
                            .build();
  // App a is assigned to the hidden page 2, which is outside the order {0, 1}. Its weight of 5 and
  // its load therefore appear nowhere in the result.
  const auto evaluation = evaluate(layout, {2}, {5}, {{0, 0, 1}});
  ASSERT_TRUE(evaluation);
  // The single load of 0 is the first page, kept although it is empty; the occupied count stays 0.
  EXPECT_EQ(*evaluation, (PagePlanEvaluation{0, 0, 0, {0}}));
}

TEST(PagePlanEvaluation, AWidgetOnlyPageIsOccupiedWithoutLoad) {
  const Layout layout = tt::LayoutBuilder()
                            .apps({"a"})
                            .widget("w")
                            .page("p0", {at(Item::app("a"), 0, 0)})
                            .page("p1", {at(Item::widget("w"), 0, 0, 2, 2)})
                            .build();
  const auto evaluation = evaluate(layout, {0}, {4}, {});
  ASSERT_TRUE(evaluation);
  // The widget reaches the evaluation through the fixed placement counts. It keeps p1 retained and
  // occupied, while the load counts only assigned items and stays 0.
  EXPECT_EQ(*evaluation, (PagePlanEvaluation{0, 2, 4, {1, 0}}));
}

TEST(PagePlanEvaluation, ReorderingByWeightMovesPagesHeaviestFirstAndKeepsTiesInOrder) {
  const Layout layout = tt::LayoutBuilder()
                            .apps({"a", "b", "c", "d"})
                            .page("p0", {at(Item::app("a"), 0, 0)})
                            .page("p1", {at(Item::app("b"), 0, 0)})
                            .page("p2", {at(Item::app("c"), 0, 0), at(Item::app("d"), 1, 0)})
                            .build();
  // p1 weighs 3; p0 and p2 weigh 1 each and keep their order.
  const PagePlanAssignment assignment{0, 1, 2, 2};
  // c and d add up to exactly 1 on p2, as 0.5 has no rounding error, so p0 and p2 tie exactly.
  const std::vector<double> weights{1, 3, 0.5, 0.5};
  const std::vector<ItemTransition> aToC{{0, 2, 1}};

  const auto inPageOrder = evaluate(layout, assignment, weights, aToC);
  ASSERT_TRUE(inPageOrder);
  // a on p0 and c on p2 are two pages apart, which costs 2; the first page weighs 1.
  EXPECT_EQ(*inPageOrder, (PagePlanEvaluation{2, 3, 1, {1, 1, 2}}));

  const auto byWeight = evaluate(layout, assignment, weights, aToC, {}, true);
  ASSERT_TRUE(byWeight);
  // The order becomes p1, p0, p2, so a and c are one swipe apart and the first page weighs 3. The
  // loads also prove the tie rule: with p2 ahead of p0 they would read {1, 2, 1}.
  EXPECT_EQ(*byWeight, (PagePlanEvaluation{1, 3, 3, {1, 1, 2}}));
}

TEST(PagePlanEvaluation, CancellationAnswersNothing) {
  const Layout layout = tt::LayoutBuilder().apps({"a"}).page("p0", {at(Item::app("a"), 0, 0)}).build();
  OptimizerCancellationProbe probe([] { return true; });
  // Polling makes the probe ask its callback now and remember the answer. One item on one page is
  // too little work to rely on the probe asking by itself.
  probe.poll();
  EXPECT_EQ(pageLoads({0}, layout, probe), std::nullopt);
  EXPECT_EQ(evaluatePagePlan({0}, layout, {0}, {0}, {}, false, std::vector<double>{1}, {}, probe), std::nullopt);
}

// --- Bounded costs -----------------------------------------------------------------------------

// Plans compared through cost bounds rank exactly as their full evaluations do, even where
// the costs are equal in real numbers but not once rounded in transition order.
TEST(BoundedPagePlanEvaluation, RanksPlansExactlyAsTheFullEvaluation) {
  // Pages 0 to 4 plain and droppable, page 5 hidden; 14 items, of which 12 and 13 are
  // linked to nothing (13 only to itself and by a zero weight).
  tt::LayoutBuilder builder({4, 6});
  std::vector<std::string> ids;
  for (int i = 0; i < 14; ++i) ids.push_back("a" + std::to_string(100 + i));
  builder.apps(ids);
  // The pages hold no placements at all: a plan alone decides where items are, and the fixed
  // counts add nothing that would keep an emptied page.
  for (int p = 0; p < 6; ++p)
    builder.page("p" + std::to_string(p), {}, {}, p == 5 ? PageVisibility::hidden : PageVisibility::visible);
  const Layout layout = builder.build();
  const std::vector<int64_t> order{0, 1, 2, 3, 4};
  const std::vector<int64_t> fixed = fixedPlacementCounts(layout);

  // Weights of tenths: 0.1 + 0.2 in transition order is not 0.3.
  std::vector<ItemTransition> transitions{{0, 1, 0.1}, {0, 1, 0.2}, {2, 3, 0.3}, {13, 13, 5}, {12, 5, 0}};
  // A fixed seed with unsigned wrap-around arithmetic gives the same plans on every run and
  // platform.
  uint32_t state = 12345;
  // Drops the low 8 bits before taking the remainder, as the low bits of such a generator repeat
  // after short periods.
  const auto next = [&] { return state = state * 1103515245u + 12345u, (state >> 8) % 1000; };
  for (int k = 0; k < 300; ++k) {
    // Endpoints stay within 0 to 11, which keeps items 12 and 13 unlinked. Both ends may be the
    // same item.
    const auto from = static_cast<int64_t>(next() % 12), to = static_cast<int64_t>(next() % 12);
    // Weights run from 1/3 to about 0.93 and are mostly inexact in binary, so a sum depends on the
    // order of its terms.
    transitions.push_back({from, to, 0.1 * static_cast<double>(next() % 7) + 1.0 / 3});
  }
  std::vector<double> weights;
  for (int i = 0; i < 14; ++i) weights.push_back(0.25 * i);

  const PagePlanAssignment baseline{0, 1, 2, 2, 0, 1, 3, 3, 4, 0, 1, 2, 3, 4};
  std::vector<PagePlanAssignment> plans{baseline};
  plans.push_back({0, 0, 2, 3, 0, 1, 3, 3, 4, 0, 1, 2, 3, 4});  // 0-1 together, 2-3 apart...
  // Repeats the baseline, so at least one pair of different plans must tie in every field.
  plans.push_back({0, 1, 2, 2, 0, 1, 3, 3, 4, 0, 1, 2, 3, 4});
  // No page is emptied, so in page order the cost stays the same while the loads go from {3, 3, 3,
  // 3, 2} to {4, 4, 3, 2, 1}.
  plans.push_back({0, 1, 2, 2, 0, 1, 3, 3, 4, 0, 1, 2, 0, 1});  // only the unlinked items move
  plans.push_back({0, 1, 2, 2, 0, 1, 3, 3, 4, 0, 1, 2, 3, 5});  // one onto the hidden page
  // Dropping pages 2 and 3 brings page 4 from position 4 to position 2, so links of items that did
  // not move change in cost as well.
  plans.push_back({0, 1, 1, 1, 0, 1, 0, 0, 4, 0, 1, 1, 0, 4});  // pages 2 and 3 emptied
  for (int k = 0; k < 150; ++k) {
    PagePlanAssignment plan = baseline;
    const int moves = 1 + static_cast<int>(next() % 4);
    // Moves may hit the same item twice or put it back where it was, which adds further ties.
    // Targets stop at page 4, so no random plan uses the hidden page.
    for (int m = 0; m < moves; ++m) plan[next() % plan.size()] = static_cast<int64_t>(next() % 5);
    plans.push_back(plan);
  }

  for (const bool byWeight : {false, true}) {
    OptimizerCancellationProbe probe;
    PagePlanCostIndex index(transitions, 14, layout.pages.size());
    index.setBaseline(baseline, layout.pages.size());
    ASSERT_TRUE(index.usable());
    std::vector<int64_t> baselinePosition;
    // The baseline has no earlier result to lean on, so it passes null for both and has its page
    // positions written to baselinePosition. The plans below need both, which is why this call
    // comes first, and again for each value of byWeight, since that changes the positions.
    const auto base = evaluateBoundedPagePlan(baseline, layout, order, fixed, {}, byWeight, weights, transitions, index,
                                              nullptr, nullptr, &baselinePosition, probe);
    ASSERT_TRUE(base);
    std::vector<BoundedPagePlanEvaluation> bounded;
    std::vector<PagePlanEvaluation> full;
    for (const PagePlanAssignment& plan : plans) {
      bounded.push_back(*evaluateBoundedPagePlan(plan, layout, order, fixed, {}, byWeight, weights, transitions, index,
                                                 &*base, &baselinePosition, nullptr, probe));
      full.push_back(*evaluatePagePlan(plan, layout, order, fixed, {}, byWeight, weights, transitions, probe));
      // The bounds must enclose the cost as rounded in transition order, not merely the sum in
      // real numbers.
      EXPECT_LE(bounded.back().swipeCost.low, full.back().swipeCost);
      EXPECT_GE(bounded.back().swipeCost.high, full.back().swipeCost);
    }
    // Covers both directions of each pair and each plan against itself, where neither side may be
    // better.
    for (size_t a = 0; a < plans.size(); ++a)
      for (size_t b = 0; b < plans.size(); ++b)
        ASSERT_EQ(BoundedPagePlanEvaluation::isBetter(bounded[a], bounded[b], transitions),
                  PagePlanEvaluation::isBetter(full[a], full[b]))
            << a << " against " << b << (byWeight ? " by weight" : "");
    // Compares for equality, so the exact cost must match the full evaluation to the last bit.
    for (size_t a = 0; a < plans.size(); ++a) EXPECT_EQ(bounded[a].exact(transitions), full[a]) << a;
  }
}

TEST(BoundedPagePlanEvaluation, TellsCostsApartThatOnlyRoundingSeparates) {
  const Layout layout =
      tt::LayoutBuilder().apps({"a", "b", "c", "d", "e", "f"}).page("p0", {}).page("p1", {}).page("p2", {}).build();
  // 0.1 + 0.2 in transition order is 0.30000000000000004; 0.3 alone is 0.3. Both plans
  // load the pages alike, so the cost alone tells them apart.
  const std::vector<ItemTransition> transitions{{0, 1, 0.1}, {0, 1, 0.2}, {2, 3, 0.3}};
  // The first plan parts a from b and pays 0.1 + 0.2; the second parts c from d and pays 0.3. Both
  // give loads of 3, 2 and 1.
  const PagePlanAssignment apart{0, 1, 0, 0, 1, 2}, together{0, 0, 0, 1, 1, 2};
  const std::vector<double> weights(6, 0);
  OptimizerCancellationProbe probe;
  PagePlanCostIndex index(transitions, 6, 3);
  // With the first plan as baseline, the second is costed as a change from it: the links of a with
  // b become free and the link of c with d starts to count.
  index.setBaseline(apart, 3);
  const auto evaluate = [&](const PagePlanAssignment& plan) {
    return *evaluateBoundedPagePlan(plan, layout, {0, 1, 2}, {0, 0, 0}, {}, false, weights, transitions, index, nullptr,
                                    nullptr, nullptr, probe);
  };
  const BoundedPagePlanEvaluation a = evaluate(apart), t = evaluate(together);
  EXPECT_EQ(a.exact(transitions), (PagePlanEvaluation{0.1 + 0.2, 3, 0, {3, 2, 1}}));
  EXPECT_EQ(t.exact(transitions), (PagePlanEvaluation{0.3, 3, 0, {3, 2, 1}}));
  EXPECT_TRUE(BoundedPagePlanEvaluation::isBetter(t, a, transitions));
  EXPECT_FALSE(BoundedPagePlanEvaluation::isBetter(a, t, transitions));
}

// --- Order -------------------------------------------------------------------------------------

TEST(PagePlanEvaluation, OrderDecidesAtTheFirstFieldThatDiffers) {
  // Each of the first three better plans is worse than this one in some later field, so a
  // comparison that weighed the fields together or in another order could fail.
  const PagePlanEvaluation base{2, 2, 1, {2, 1}};
  const struct {
    const char* name;
    PagePlanEvaluation better;
  } cases[] = {
      {"lower cost beats more pages", {1, 3, 0, {1, 1, 1}}},
      {"fewer pages beat a lighter first page", {2, 1, 0, {3}}},
      {"heavier first page beats emptier early pages", {2, 2, 2, {1, 2}}},
      {"fuller earlier pages", {2, 2, 1, {3, 0}}},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(PagePlanEvaluation::isBetter(c.better, base)) << c.name;
    EXPECT_FALSE(PagePlanEvaluation::isBetter(base, c.better)) << c.name;
  }
  // Trailing empty pages make no difference to the loads.
  const PagePlanEvaluation padded{2, 2, 1, {2, 1, 0}};
  // Checked in both directions, because a tie means that neither side is better, not that the two
  // plans are equal as values.
  EXPECT_FALSE(PagePlanEvaluation::isBetter(base, padded));
  EXPECT_FALSE(PagePlanEvaluation::isBetter(padded, base));
  EXPECT_FALSE(PagePlanEvaluation::isBetter(base, base));
}

}  // namespace
}  // namespace tessaloom::optimizer::OrganizationOptimizer
