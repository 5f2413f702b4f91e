/*
 * Checks how a candidate layout is vetted, scored and kept as the best so far, and how a search
 * over page orders drives that evaluation. Small layouts, mostly with costs that can be worked out
 * by hand, go into an EvaluationContext, whose run and settings are passed to the evaluation or
 * the search. Results are read back from the run: the incumbent, the evaluated count and the
 * bounded flag. Calls on one context share that run, so their order matters. Table-driven tests
 * build a new context per case, so no incumbent carries over.
 */
#include "TessaloomLayout/optimizer/CandidateEvaluation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/optimizer/CandidateLayoutBuilding.h"
#include "TessaloomLayout/optimizer/ExhaustiveSearches.h"
#include "TessaloomLayout/optimizer/SaturatingArithmetic.h"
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

// The first-page weight expected when an app's launch weight is infinite, NaN or negative.
constexpr double M = kGreatestFiniteDouble;

// Keeps the layout's page order, which the order tests rely on. The layout must have its optional
// page list set, because it is dereferenced unchecked.
std::vector<std::string> pageIDs(const Layout& layout) {
  std::vector<std::string> ids;
  for (const Page& page : *layout.pages) ids.push_back(page.id);
  return ids;
}

// A layout must place every app it defines to pass the candidate checks.
tt::LayoutBuilder withApps(const std::vector<std::string>& ids = {"a", "b", "c", "d"}) {
  // The callers add the pages. Apps left unplaced would get the candidate rejected, so a test
  // using fewer than four apps passes its own ids.
  tt::LayoutBuilder b({4, 6}, 4);
  b.apps(ids);
  return b;
}

// a, b on p1; c on p2; d on p3. a launches c.
Layout threePages(PageVisibility thirdPage = PageVisibility::visible) {
  return withApps()
      .page("p1", appsInReadingOrder({"a", "b"}))
      .page("p2", appsInReadingOrder({"c"}))
      .page("p3", appsInReadingOrder({"d"}), {}, thirdPage)
      .build();
}

// With a and c one page apart the swipe cost is 1 x 10 = 10, two pages apart 20, and on the same
// page 0. The launch weights a = 1, b = 2, c = 3 decide page order and first-page weight; d has
// none and adds nothing.
OptimizationActivity aAndC(double weight = 10) {
  OptimizationActivity activity;
  activity.transitions = {tt::transition("a", "c", weight)};
  activity.launchWeights = {{tt::bundleOf("a"), 1}, {tt::bundleOf("b"), 2}, {tt::bundleOf("c"), 3}};
  return activity;
}

// --- Eligible pages ----------------------------------------------------------------------

TEST(CandidateEvaluationPages, OnlyHiddenPagesAreIneligible) {
  const Layout layout = withApps()
                            .page("p1", {}, {}, PageVisibility::hidden)
                            .page("p2", {}, {}, PageVisibility::unknown)
                            .page("p3", {})
                            .page("p4", {}, {}, PageVisibility::hidden)
                            .build();
  // The results are positions in the full page list, not a renumbering of the eligible pages: p2
  // and p3 keep 1 and 2 although p1 is skipped. An unknown visibility counts as eligible.
  EXPECT_EQ(eligiblePageIndices(layout), (std::vector<int64_t>{1, 2}));
  EXPECT_FALSE(pageIsNotHidden(layout, 0));
  EXPECT_TRUE(pageIsNotHidden(layout, 1));
  EXPECT_TRUE(eligiblePageIndices(withApps().build()).empty());
}

// --- Keeping the best candidate ------------------------------------------------------------

TEST(CandidateEvaluation, TheFirstAcceptedCandidateBecomesTheIncumbentEvenWithoutSwipeCost) {
  tt::EvaluationContext context(threePages());  // no activity: no swipe cost
  evaluateCandidate(context.baseline, context.run, context.settings);
  ASSERT_TRUE(context.run.incumbent);
  // Without activity the optional cost stays empty, which differs from a measured cost of 0. The
  // numeric form reads 0 in both cases, so only the optional tells them apart.
  EXPECT_FALSE(context.run.incumbent->swipeCost);
  EXPECT_EQ(context.run.incumbent->numericSwipeCost, 0);
  EXPECT_EQ(context.run.incumbent->layout, context.baseline);
  EXPECT_EQ(context.run.evaluatedCount, 0);  // the callers count
}

TEST(CandidateEvaluation, OnlyAStrictlyBetterCandidateReplacesTheIncumbent) {
  tt::EvaluationContext context(threePages(), aAndC());
  // Moving c next to a takes the swipe cost from 10 to 0. d moves up to p2, which leaves p3 empty.
  const Layout cBesideA = withApps()
                              .page("p1", appsInReadingOrder({"a", "b", "c"}))
                              .page("p2", appsInReadingOrder({"d"}))
                              .page("p3", {})
                              .build();

  // The costlier baseline has to go first, so that the later layout has an incumbent to beat.
  EXPECT_TRUE(evaluateCandidateReportingChange(context.baseline, context.run, context.settings));
  ASSERT_TRUE(context.run.incumbent);
  EXPECT_EQ(context.run.incumbent->swipeCost, 10);
  // The same candidate again scores equal in every field: the incumbent stays.
  EXPECT_FALSE(evaluateCandidateReportingChange(context.baseline, context.run, context.settings));

  // Emptying p3 drops it; c beside a costs nothing.
  EXPECT_TRUE(evaluateCandidateReportingChange(cBesideA, context.run, context.settings));
  EXPECT_EQ(context.run.incumbent->swipeCost, 0);
  EXPECT_EQ(pageIDs(context.run.incumbent->layout), (std::vector<std::string>{"p1", "p2"}));

  // A worse candidate changes nothing, though the variant still answers true.
  EXPECT_TRUE(evaluateCandidateAnsweringTrue(context.baseline, context.run, context.settings));
  EXPECT_EQ(context.run.incumbent->swipeCost, 0);
}

// The score leaves out how a placement came about: a layout differing only there scores
// equal and must not displace the incumbent.
TEST(CandidateEvaluation, AnEqualScoreKeepsTheIncumbentsLayout) {
  // Only the origin of a's placement varies. Cells, spans and pages are the same in both layouts,
  // so nothing else could separate their scores.
  const auto withOrigin = [](PlacementOrigin origin) {
    return withApps()
        .page("p1", {at(Item::app("a"), 0, 0, 1, 1, origin), at(Item::app("b"), 1, 0)})
        .page("p2", appsInReadingOrder({"c", "d"}))
        .build();
  };
  const Layout supplied = withOrigin(PlacementOrigin::supplied);
  tt::EvaluationContext context(supplied, aAndC());
  EXPECT_TRUE(evaluateCandidateReportingChange(supplied, context.run, context.settings));
  // False means the incumbent was not replaced, so on a tie the layout evaluated first wins.
  EXPECT_FALSE(
      evaluateCandidateReportingChange(withOrigin(PlacementOrigin::manualDraft), context.run, context.settings));
  ASSERT_TRUE(context.run.incumbent);
  EXPECT_EQ(context.run.incumbent->layout, supplied);
}

// An empty maximum means no limit. The name is printed when a case fails.
struct PageMaximumCase {
  const char* name;
  std::optional<int64_t> maximum;
  bool accepted;
};

TEST(CandidateEvaluation, APageMaximumCountsHiddenPagesAndAcceptsTheMaximumItself) {
  const PageMaximumCase cases[] = {
      {"no maximum", std::nullopt, true},
      {"equal to the page count", 3, true},
      {"one below, though only two pages are visible", 2, false},
  };
  // The layout has three pages, of which p3 is hidden. A maximum of 3 passes because the limit is
  // inclusive; 2 fails because the hidden page counts too.
  for (const auto& c : cases) {
    tt::EvaluationContext context(threePages(PageVisibility::hidden), aAndC(), true);
    context.settings.maximumPageCount = c.maximum;
    evaluateCandidate(context.baseline, context.run, context.settings);
    EXPECT_EQ(context.run.incumbent.has_value(), c.accepted) << c.name;
  }
}

TEST(CandidateEvaluation, RejectsACandidateThatBreaksARuleOfTheRun) {
  const Layout overlapping = withApps()
                                 .page("p1", {at(Item::app("a"), 0, 0), at(Item::app("b"), 0, 0)})
                                 .page("p2", appsInReadingOrder({"c"}))
                                 .page("p3", appsInReadingOrder({"d"}))
                                 .build();
  struct Case {
    const char* name;
    Layout candidate;
    // No value means the Dock is not compared at all, while an empty list demands an empty Dock.
    std::optional<std::vector<Item>> plannedDock;
    bool accepted;
  };
  // The first candidate puts a and b on the same cell. The other two share a layout with an empty
  // Dock, so only the planned Dock differs: one holding e is a mismatch, an empty one matches.
  const Case cases[] = {
      {"overlapping placements", overlapping, std::nullopt, false},
      {"a Dock other than the planned one", threePages(), std::vector<Item>{Item::app("e")}, false},
      {"the planned Dock", threePages(), std::vector<Item>{}, true},
  };
  for (const auto& c : cases) {
    tt::EvaluationContext context(threePages(), aAndC());
    context.settings.plannedDock = c.plannedDock;
    evaluateCandidate(c.candidate, context.run, context.settings);
    EXPECT_EQ(context.run.incumbent.has_value(), c.accepted) << c.name;
  }
}

TEST(CandidateEvaluation, OrdersTheTidiedPagesByLaunchWeightWhenAsked) {
  tt::EvaluationContext context(threePages(), aAndC());
  const Layout heavyLast = withApps()
                               .page("p1", appsInReadingOrder({"a"}))
                               .page("p2", appsInReadingOrder({"d"}))
                               .page("p3", appsInReadingOrder({"b", "c"}))
                               .build();
  // Under this setting the kept layout is expected in order of page launch weight, heaviest first:
  // p3 has b + c = 2 + 3 = 5, p1 has a = 1, and p2 has 0 because d carries no weight.
  context.settings.keepPageOrder = true;
  evaluateCandidate(heavyLast, context.run, context.settings);
  ASSERT_TRUE(context.run.incumbent);
  EXPECT_EQ(pageIDs(context.run.incumbent->layout), (std::vector<std::string>{"p3", "p1", "p2"}));
}

// --- Score fields ----------------------------------------------------------------------------

struct ScoreCase {
  const char* name;
  Layout layout;
  ItemWeights weights;
  // Passed to the context's constructor. When true, the occupied page count is expected to be 0
  // and the packed counts empty, whatever the layout holds.
  bool keepPages;
  // Requests the packed page counts; without it the expected list is empty.
  bool packedFlag;
  int64_t occupied;
  double firstPageWeight;
  std::vector<int64_t> packed;
};

TEST(CandidateEvaluation, FillsTheOccupancyAndFirstPageFields) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // With these weights a page holding a and b sums to 2 + 3 = 5. c's 4 sits on the second eligible
  // page in the cases that use it, so it must not show up in the first-page weight.
  const ItemWeights ab{{Item::app("a"), {2}}, {Item::app("b"), {3}}, {Item::app("c"), {4}}};
  const Layout allHidden = withApps({"a", "b"})
                               .page("p1", appsInReadingOrder({"a"}), {}, PageVisibility::hidden)
                               .page("p2", appsInReadingOrder({"b"}), {}, PageVisibility::hidden)
                               .build();
  // The hidden page h comes first but is passed over, so a's weight of 2 is not counted. The first
  // eligible page is p1, whose widget has no launch weight, giving 0. p1 and p2 are both occupied,
  // hence 2.
  const Layout widgetsFirst = withApps({"a", "b", "c"})
                                  .widget("w", "small")
                                  .page("h", appsInReadingOrder({"a"}), {}, PageVisibility::hidden)
                                  .page("p1", {at(Item::widget("w"), 0, 0, 2, 2)})
                                  .page("p2", appsInReadingOrder({"b", "c"}))
                                  .build();
  const Layout twoPages = withApps({"a", "b", "c"})
                              .page("p1", appsInReadingOrder({"a", "b"}))
                              .page("p2", appsInReadingOrder({"c"}), {}, PageVisibility::unknown)
                              .build();
  // In the summed case p1 holds two apps and p2 one, so the packed counts are {2, 1}. The last
  // three cases replace the weights with a single unusable one, and the sum is then the greatest
  // finite double, not infinity, NaN or -1.
  const ScoreCase cases[] = {
      {"all pages hidden", allHidden, ab, false, true, 0, 0, {}},
      {"widgets only on the first eligible page", widgetsFirst, ab, false, false, 2, 0, {}},
      {"first eligible page summed", twoPages, ab, false, true, 2, 5, {2, 1}},
      {"keepPages ignores occupancy and packing", twoPages, ab, true, true, 0, 5, {}},
      {"infinite weight", twoPages, {{Item::app("a"), {infinity}}}, false, false, 2, M, {}},
      {"NaN weight", twoPages, {{Item::app("b"), {nan}}}, false, false, 2, M, {}},
      {"negative weight", twoPages, {{Item::app("a"), {-1}}}, false, false, 2, M, {}},
  };
  for (const auto& c : cases) {
    tt::EvaluationContext context(c.layout, {}, c.keepPages);
    // The evaluation receives only the layout, run and settings, so it reaches these weights
    // through the context. They must be assigned before the call.
    context.weights = c.weights;
    context.settings.computesPackedPageCounts = c.packedFlag;
    context.settings.importedWorkingPages = true;
    evaluateCandidate(c.layout, context.run, context.settings);
    ASSERT_TRUE(context.run.incumbent) << c.name;
    const CandidateScore& score = *context.run.incumbent;
    EXPECT_EQ(score.occupiedEligiblePageCount, c.occupied) << c.name;
    EXPECT_EQ(score.firstPageLaunchWeight, c.firstPageWeight) << c.name;
    EXPECT_EQ(score.packedPageCounts, c.packed) << c.name;
    // The signature's second argument is the opposite of keepPages, so the expected value has to
    // be built with the same negation or the two would not be comparable.
    EXPECT_EQ(score.stableSignature, stableSignature(c.layout, !c.keepPages)) << c.name;
  }
}

// Runs on one thread share how reach is measured; a layout of another grid must not be
// measured with the previous one's geometry.
TEST(CandidateEvaluation, MeasuresReachInTheCandidatesOwnGrid) {
  // Going back to the first grid at the end also catches geometry left over from the second. The
  // cells (1, 0) and (3, 4) fit both grids, so the same placements are accepted each time and only
  // the grid changes.
  for (const Grid grid : {Grid{4, 6}, Grid{6, 5}, Grid{4, 6}}) {
    tt::LayoutBuilder b(grid, 4);
    const Layout layout = b.apps({"a", "b"}).page("p1", {at(Item::app("a"), 1, 0), at(Item::app("b"), 3, 4)}).build();
    tt::EvaluationContext context(layout);
    context.weights = {{Item::app("a"), {2}}, {Item::app("b"), {1}}};
    evaluateCandidate(layout, context.run, context.settings);
    ASSERT_TRUE(context.run.incumbent);
    // The expected cost is computed directly from the layout, so a measurement made with another
    // grid's geometry would show up as a difference.
    EXPECT_EQ(context.run.incumbent->reachCost,
              reachCost(layout, context.weights, false, context.settings.preferredReach))
        << grid.columns << "x" << grid.rows;
  }
}

// --- Cancellation --------------------------------------------------------------------------

TEST(CandidateEvaluation, ACancellationIsSeenRightAfterTheSwipeCost) {
  // Declared before the context because the callback captures it by reference and must not outlive
  // it.
  int asked = 0;
  tt::EvaluationContext context(threePages(), aAndC(), false, [&] {
    ++asked;
    return true;
  });
  evaluateCandidate(context.baseline, context.run, context.settings);
  // One poll is enough to stop the evaluation. It falls before the candidate could be stored, so
  // even a first, otherwise acceptable candidate leaves no incumbent.
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(context.probe.isCancelled());
  EXPECT_FALSE(context.run.incumbent);

  // Once cancelled, nothing is evaluated and the caller is not asked again.
  evaluateCandidate(context.baseline, context.run, context.settings);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(context.run.incumbent);
}

// --- Page-group order search -------------------------------------------------------------------

std::vector<std::vector<Page>> singlePageGroups(const Layout& layout) {
  // Builds one group per eligible page, in the order of eligiblePageIndices. The tests pass those
  // same indices as slots, so groups and slots match in number; hidden pages get neither.
  std::vector<std::vector<Page>> groups;
  for (const int64_t index : eligiblePageIndices(layout)) groups.push_back(singlePageGroup(index, layout));
  return groups;
}

// Only the first limit varies. The others stay fixed, so a change in the number of orders tried
// comes from the budget.
OptimizationSearchLimits limitsWithBudget(int64_t budget) { return {budget, 4096, 8, std::nullopt}; }

// The evaluated field is the number of orders tried by this search alone; bounded tells whether
// the budget left orders untried.
struct BudgetCase {
  int64_t budget;
  int64_t evaluated;
  bool bounded;
};

TEST(PageGroupOrderSearch, EvaluatesEveryOrderWithinTheBudget) {
  // Three pages give 3! = 6 orders. A budget of exactly 6 completes the search and does not count
  // as bounded, while 5 leaves one order out and sets the flag.
  const BudgetCase cases[] = {{6, 6, false}, {5, 5, true}, {1, 1, true}, {50, 6, false}};
  for (const auto& c : cases) {
    tt::EvaluationContext context(threePages(), aAndC(), true);
    // Starting from 10 shows that the search adds to the run's total and does not overwrite it,
    // while the stage counter holds this search's share.
    context.run.evaluatedCount = 10;
    const Layout& base = context.baseline;
    int64_t stageCounter = 0;
    searchPageGroupOrders(base, eligiblePageIndices(base), singlePageGroups(base), limitsWithBudget(c.budget),
                          stageCounter, context.run, context.settings);
    EXPECT_EQ(stageCounter, c.evaluated) << c.budget;
    EXPECT_EQ(context.run.evaluatedCount, 10 + c.evaluated) << c.budget;
    EXPECT_EQ(context.run.searchBounded, c.bounded) << c.budget;
    EXPECT_TRUE(context.run.incumbent) << c.budget;
  }
}

// The flag is output that builds up over a run, not a stop signal: all 6 orders are still tried,
// and a search that completes does not clear it.
TEST(PageGroupOrderSearch, AFlagSetByAnEarlierSearchDoesNotCutItShort) {
  tt::EvaluationContext context(threePages(), aAndC(), true);
  context.run.searchBounded = true;  // as a bounded assignment search leaves it
  const Layout& base = context.baseline;
  int64_t stageCounter = 0;
  searchPageGroupOrders(base, eligiblePageIndices(base), singlePageGroups(base), limitsWithBudget(50), stageCounter,
                        context.run, context.settings);
  EXPECT_EQ(stageCounter, 6);
  EXPECT_TRUE(context.run.searchBounded);
}

TEST(PageGroupOrderSearch, MovesWholePagesAndKeepsTheBestOrder) {
  // Orders putting p1 and p2 side by side cost 10, the others 20; among the cheap ones
  // the signature decides.
  tt::EvaluationContext context(withApps()
                                    .page("p1", appsInReadingOrder({"a", "b"}))
                                    .page("p3", appsInReadingOrder({"d"}))
                                    .page("p2", appsInReadingOrder({"c"}))
                                    .build(),
                                aAndC(), true);
  // The base order p1, p3, p2 puts a and c two pages apart and costs 20, so the search has to move
  // a page to reach 10.
  const Layout& base = context.baseline;
  int64_t stageCounter = 0;
  searchPageGroupOrders(base, eligiblePageIndices(base), singlePageGroups(base), limitsWithBudget(50), stageCounter,
                        context.run, context.settings);
  ASSERT_TRUE(context.run.incumbent);
  EXPECT_EQ(context.run.incumbent->swipeCost, 10);
  // p1 and p2 each have launch weight 3 (a + b = 1 + 2, and c = 3), so the first-page weight
  // cannot separate p1, p2, p3 from p2, p1, p3.
  EXPECT_EQ(pageIDs(context.run.incumbent->layout), (std::vector<std::string>{"p1", "p2", "p3"}));
  // The placements on p1 are the same as in the base: reordering moves a page with its contents
  // and does not lay it out again.
  EXPECT_EQ((*context.run.incumbent->layout.pages)[0].placements, (*base.pages)[0].placements);
}

TEST(PageGroupOrderSearch, LeavesHiddenSlotsAlone) {
  const Layout base = withApps({"a", "b", "c"})
                          .page("p1", appsInReadingOrder({"a"}))
                          .page("h", appsInReadingOrder({"b"}), {}, PageVisibility::hidden)
                          .page("p2", appsInReadingOrder({"c"}))
                          .build();
  tt::EvaluationContext context(base, aAndC(), true);
  int64_t stageCounter = 0;
  searchPageGroupOrders(base, eligiblePageIndices(base), singlePageGroups(base), limitsWithBudget(50), stageCounter,
                        context.run, context.settings);
  // Only slots 0 and 2 are eligible, so there are 2! = 2 orders. h stays in slot 1 in both.
  EXPECT_EQ(stageCounter, 2);
  ASSERT_TRUE(context.run.incumbent);
  // Both orders cost 10; c outweighs a on the first page.
  EXPECT_EQ(pageIDs(context.run.incumbent->layout), (std::vector<std::string>{"p2", "h", "p1"}));
}

TEST(PageGroupOrderSearch, UnwindsOnCancellation) {
  tt::EvaluationContext context(threePages(), aAndC(), true, [] { return true; });
  const Layout& base = context.baseline;
  int64_t stageCounter = 0;
  searchPageGroupOrders(base, eligiblePageIndices(base), singlePageGroups(base), limitsWithBudget(50), stageCounter,
                        context.run, context.settings);
  // The first order's swipe cost is followed by a poll, which sees the cancellation.
  EXPECT_EQ(stageCounter, 1);
  // An order is counted before its evaluation finishes, so the cancelled one appears in both
  // counters although it yields no incumbent.
  EXPECT_EQ(context.run.evaluatedCount, 1);
  // Stopping on cancellation is kept apart from running out of budget, so the flag stays false.
  EXPECT_FALSE(context.run.searchBounded);
  EXPECT_FALSE(context.run.incumbent);
}

// The swipe-cost bound only spares work: with it, the search keeps the same incumbent
// and asks the caller as often, also when the caller cancels part way.
TEST(PageGroupOrderSearch, TheSwipeCostBoundChangesNothingTheRunShows) {
  std::vector<std::string> ids;
  for (int i = 0; i < 10; ++i) ids.push_back("a" + std::to_string(i));
  tt::LayoutBuilder builder = withApps(ids);
  // Page p holds apps 2p and 2p + 1, so p0 has a0 and a1, and p4 has a8 and a9.
  for (int p = 0; p < 5; ++p) builder.page("p" + std::to_string(p), appsInReadingOrder({ids[2 * p], ids[2 * p + 1]}));
  const Layout base = builder.build();
  OptimizationActivity activity;
  // Spreads transitions over the pages: k = 0 gives a0 to a3 with weight 0.10, k = 1 gives a1 to
  // a0 with 0.11. No app leads to itself, because 7k + 3 and k always differ in parity. The
  // fractional weights make the summed costs subject to rounding, which the bound must cope with.
  for (int k = 0; k < 400; ++k)
    activity.transitions.push_back(tt::transition(ids[k % 10], ids[(k * 7 + 3) % 10], 0.1 + 0.01 * (k % 9)));

  struct Outcome {
    int64_t evaluated;
    int asked;
    std::optional<std::string> signature;
    std::optional<double> swipeCost;
    // Compares the swipe costs exactly, without a tolerance, so the bounded search must arrive at
    // the very same double.
    bool operator==(const Outcome&) const = default;
  };
  const auto search = [&](bool bounded, int cancelAtAsk) {
    int asked = 0;
    // The count rises before the comparison, so 0 never matches and the search runs to its end.
    // Any other value answers true at that one ask only; asks made after it would still raise the
    // count and show up in the outcome.
    tt::EvaluationContext context(base, activity, false, [&] { return ++asked == cancelAtAsk; });
    const CandidateSwipeCosts costs(context.model);
    // The settings hold only a pointer, so costs must stay alive until the search returns. Leaving
    // the pointer unset gives the unbounded search used for comparison.
    if (bounded) context.settings.swipeCosts = &costs;
    int64_t stageCounter = 0;
    searchPageGroupOrders(base, eligiblePageIndices(base), singlePageGroups(base), limitsWithBudget(500), stageCounter,
                          context.run, context.settings);
    Outcome outcome{stageCounter, asked, std::nullopt, std::nullopt};
    if (context.run.incumbent) {
      // Taken out of the incumbent here because the context ends with this call.
      outcome.signature = context.run.incumbent->stableSignature;
      outcome.swipeCost = context.run.incumbent->swipeCost;
    }
    return outcome;
  };
  // 0 runs to completion, 1 cancels at the first poll, and 7 and 60 ask for cancellation further
  // in.
  for (const int cancelAtAsk : {0, 1, 7, 60}) {
    const Outcome unbounded = search(false, cancelAtAsk);
    EXPECT_EQ(search(true, cancelAtAsk), unbounded) << cancelAtAsk;
    // Five pages give 5! = 120 orders, well within the budget of 500. Since the bounded outcome
    // must equal this one, orders it cuts short by the bound still count as evaluated.
    if (cancelAtAsk == 0) EXPECT_EQ(unbounded.evaluated, 120);
  }
}

}  // namespace
}  // namespace tessaloom::optimizer::OrganizationOptimizer
