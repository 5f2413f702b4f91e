/*
 * Checks how swipe costs are estimated from a list of app transitions, for one layout and for two
 * side by side. Small layouts with few apps keep most expected costs to a page distance times a
 * weight that can be worked out by hand. The blockers, absent costs, overflow and cancellation of
 * estimateSwipes come first, and the functions that return a pair are later compared with it.
 * comparableSwipeEstimates also follows the page from which a Dock app was opened, while
 * sharedTransitionSwipeEstimates drops transitions that touch the Dock. The tests share no mutable
 * state.
 */
#include "TessaloomLayout/optimizer/SwipeEstimates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/LayoutValidator.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/OptimizerEstimateFixtures.h"
#include "test-support/OptimizerFixtures.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;
using namespace editor;
using namespace activity;

namespace {

namespace tt = tessaloom::testing;
using tt::appsInReadingOrder;
using tt::at;
using tt::bundleOf;

// The two policies differ here in how they treat a page of unknown visibility: this one reports it
// as a blocker, while kImported counts it as a page and so lets it add to distances.
constexpr auto kRequireKnown = OptimizationVisibilityPolicy::requireKnownVisibility;
constexpr auto kImported = OptimizationVisibilityPolicy::importedWorkingPages;
// Used as an invalid transition weight. NaN is unequal even to itself, so the tests check the
// counters it raises and not the value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A transition between the apps' fixture bundles.
AppTransitionWeight hop(const std::string& from, const std::string& to, double weight = 1,
                        bool sequenceBreakBefore = false) {
  return tt::transition(from, to, weight, sequenceBreakBefore);
}

// No launch weights are set here; the tests that need them assign launchWeights afterwards.
OptimizationActivity activityOf(std::vector<AppTransitionWeight> transitions) { return {{}, std::move(transitions)}; }

// One app per visible page and d in the Dock:
//   p1: a   p2: b   p3: x   p4: c
Layout fourPages() {
  // Counted from 0, the apps a, b, x and c stand on pages 0, 1, 2 and 3, so a to b is one page, a
  // to x two and a to c three. The expected costs depend on x coming before c.
  return tt::LayoutBuilder({4, 6}, 4)
      .apps({"a", "b", "c", "d", "x"})
      .page("p1", appsInReadingOrder({"a"}))
      .page("p2", appsInReadingOrder({"b"}))
      .page("p3", appsInReadingOrder({"x"}))
      .page("p4", appsInReadingOrder({"c"}))
      .dock({Item::app("d")})
      .build();
}

// --- estimateSwipes --------------------------------------------------------------------

TEST(EstimateSwipes, BlockersComeInOrderAndKeepTheBankCount) {
  // "a" placed outside the grid, p2 with an unresolved item, p3 of unknown visibility.
  const Layout layout = tt::LayoutBuilder({4, 6}, 4)
                            .apps({"a", "c", "d"})
                            .unknown("u")
                            .page("p1", {at(Item::app("a"), 9, 9)})
                            .page("p2", {}, {Item::unknown("u")})
                            .page("p3", appsInReadingOrder({"c"}), {}, PageVisibility::unknown)
                            .bank({Item::app("d")})
                            .build();
  // The expected blocker carries the validator's own issue list, so the test does not fix which
  // issues the misplaced app raises, only that there is at least one.
  const auto issues = LayoutValidator::validateStructure(layout, ValidationStage::editing);
  ASSERT_FALSE(issues.empty());

  const LayoutSwipeEstimate strict = estimateSwipes(layout, activityOf({hop("a", "c", 1)}), kRequireKnown);
  const std::vector<OptimizationBlocker> expected = {OptimizationBlocker::invalidLayout(issues),
                                                     OptimizationBlocker::unresolvedGeometry("p2"),
                                                     OptimizationBlocker::unknownPageVisibility("p3")};
  // The vectors are compared in order: the structural problem, then the unresolved item, then the
  // unknown page. With these blockers the cost is absent and the diagnostics stay empty although a
  // -> c was passed in, but the app in the bank is still counted.
  EXPECT_EQ(strict.blockers, expected);
  EXPECT_EQ(strict.cost, std::nullopt);
  EXPECT_EQ(strict.diagnostics, OptimizationActivityDiagnostics::empty());
  EXPECT_EQ(strict.bankItemCount, 1);

  // Only the blocker for the unknown page goes away under this policy; the other two problems
  // block under both.
  const LayoutSwipeEstimate imported = estimateSwipes(layout, activityOf({hop("a", "c", 1)}), kImported);
  EXPECT_EQ(imported.blockers, (std::vector<OptimizationBlocker>{expected[0], expected[1]}));
}

TEST(EstimateSwipes, UnknownPagesAreCountedWhenImportedAsWorkingPages) {
  // The unknown page holds no items, so it can affect the cost only through the place it takes
  // between a and b.
  const Layout layout = tt::LayoutBuilder({4, 6}, 4)
                            .apps({"a", "b", "h"})
                            .page("p1", appsInReadingOrder({"a"}))
                            .page("hidden", appsInReadingOrder({"h"}), {}, PageVisibility::hidden)
                            .page("unknown", {}, {}, PageVisibility::unknown)
                            .page("p4", appsInReadingOrder({"b"}))
                            .build();
  const auto activity = activityOf({hop("a", "b", 3)});
  // The hidden page is not counted, the unknown one is: a and b lie two pages apart.
  const LayoutSwipeEstimate imported = estimateSwipes(layout, activity, kImported);
  // The counted pages p1, unknown and p4 are 0, 1 and 2, so the cost is 3 * 2 = 6. Counting the
  // hidden page as well would give 9, and leaving out the unknown one 3.
  EXPECT_EQ(imported.cost, 6);
  EXPECT_TRUE(imported.blockers.empty());
  EXPECT_EQ(imported.diagnostics.mappedTransitionCount, 1);

  const LayoutSwipeEstimate strict = estimateSwipes(layout, activity, kRequireKnown);
  EXPECT_EQ(strict.blockers, std::vector<OptimizationBlocker>{OptimizationBlocker::unknownPageVisibility("unknown")});
}

// An absent cost means that nothing was measured, which is not the same as a cost of 0, and the
// empty blocker list tells it apart from a refused estimate. A plain estimate leaves out Dock
// transitions, so a -> d and d -> b give no cost here, whereas comparableSwipeEstimates can
// measure such a pair.
TEST(EstimateSwipes, CostIsAbsentWithoutBlockersWhenNothingIsMeasured) {
  const Layout layout = fourPages();
  struct Case {
    const char* name;
    OptimizationActivity activity;
  };
  const Case cases[] = {
      {"no activity", {}},
      {"only Dock transitions", activityOf({hop("a", "d"), hop("d", "b")})},
      {"only unknown bundles", activityOf({{"com.other.one", "com.other.two", 1, false}})},
  };
  for (const auto& c : cases) {
    const LayoutSwipeEstimate estimate = estimateSwipes(layout, c.activity, kRequireKnown);
    EXPECT_EQ(estimate.cost, std::nullopt) << c.name;
    EXPECT_TRUE(estimate.blockers.empty()) << c.name;
  }
}

TEST(EstimateSwipes, DiagnosticsAreTheModels) {
  const Layout layout = fourPages();
  // One transition of each kind goes in: a -> c is measured, a -> d touches the Dock and a -> b
  // has an invalid weight. The last two make up the excluded count of 2, and each also raises the
  // counter for its own reason.
  OptimizationActivity activity = activityOf({hop("a", "c", 2), hop("a", "d"), hop("a", "b", kNaN)});
  activity.launchWeights = {{bundleOf("a"), 1}, {"com.bad", -1}};
  const LayoutSwipeEstimate estimate = estimateSwipes(layout, activity, kRequireKnown);
  // a and c are three pages apart, so the cost is 2 * 3 = 6.
  EXPECT_EQ(estimate.cost, 6);
  EXPECT_EQ(estimate.diagnostics.mappedTransitionCount, 1);
  EXPECT_EQ(estimate.diagnostics.mappedTransitionWeight, 2);
  EXPECT_EQ(estimate.diagnostics.excludedTransitionCount, 2);
  EXPECT_EQ(estimate.diagnostics.dockTransitionCount, 1);
  EXPECT_EQ(estimate.diagnostics.invalidTransitionWeightCount, 1);
  EXPECT_EQ(estimate.diagnostics.invalidLaunchWeightCount, 1);
  // a has a launch weight and is not listed, and neither is d, which stands in the Dock. The
  // others come in the order b, c, x, not in their page order b, x, c.
  EXPECT_EQ(estimate.diagnostics.missingLaunchBundleIdentifiers,
            (std::vector<std::string>{bundleOf("b"), bundleOf("c"), bundleOf("x")}));
}

// The greatest finite double is about 1.8e308, so a result of 2e308 does not fit. The estimate
// must then give no cost and a single blocker, not an infinite number.
TEST(EstimateSwipes, SaturatedSumsBlockWithArithmeticOverflow) {
  const Layout layout = fourPages();
  struct Case {
    const char* name;
    OptimizationActivity activity;
  };
  const Case cases[] = {
      // Both transitions stay on one page, so the cost (0) would fit; the mapped weight
      // does not.
      {"mapped weight sum saturated", activityOf({hop("a", "a", 1e308), hop("a", "a", 1e308)})},
      {"cost saturated", activityOf({hop("a", "x", 1e308)})},
  };
  for (const auto& c : cases) {
    const LayoutSwipeEstimate estimate = estimateSwipes(layout, c.activity, kRequireKnown);
    EXPECT_EQ(estimate.cost, std::nullopt) << c.name;
    EXPECT_EQ(estimate.blockers,
              std::vector<OptimizationBlocker>{OptimizationBlocker::activityWeightArithmeticOverflow()})
        << c.name;
    // An estimate blocked by overflow keeps its transition count, unlike one blocked by the
    // layout, whose diagnostics are empty. In the second case the weight itself fits, and it is
    // 1e308 times two pages that does not.
    EXPECT_NE(estimate.diagnostics.mappedTransitionCount, 0) << c.name;
  }
}

// Compares estimateSwipes with the two-step route through buildEstimateActivityModel and
// estimateModeledSwipeCost, over an activity too long to work out by hand. Both routes must agree
// on the cost and on the whole set of diagnostics.
TEST(EstimateSwipes, CostAndDiagnosticsAreTheModelsOverTheCountedPages) {
  // A folder, a hidden page and the Dock, and far more distinct bundle spellings than
  // the layout knows; every spelling arrives in its own string.
  const Layout layout = tt::LayoutBuilder({4, 6}, 4)
                            .apps({"a", "b", "c", "d", "e", "g", "h"})
                            .folder("f", "F", {{"e", "g"}})
                            .page("p1", {at(Item::app("a"), 0, 0), at(Item::folder("f"), 1, 0)})
                            .page("p2", appsInReadingOrder({"h"}), {}, PageVisibility::hidden)
                            .page("p3", appsInReadingOrder({"b"}))
                            .page("p4", appsInReadingOrder({"c"}))
                            .dock({Item::app("d")})
                            .build();
  const std::vector<std::string> known = {"a", "b", "c", "d", "e", "g", "h"};
  OptimizationActivity activity;
  // The fixed start value makes the activity the same on every run. Unsigned 32-bit arithmetic
  // wraps on overflow by the rules of the language, so the sequence does not vary between
  // platforms either.
  uint32_t state = 12345;
  const auto next = [&state] { return state = state * 1664525u + 1013904223u; };
  std::string from = bundleOf("a");
  for (int k = 0; k < 3000; ++k) {
    const uint32_t r = next();
    // When r is a multiple of 3, r % 1500 is one too, since 3 divides 1500, so the unknown names
    // take at most 500 different spellings. Other values of r pick one of the seven known apps.
    std::string to = r % 3 == 0 ? "com.unknown." + std::to_string(r % 1500) : bundleOf(known[(r >> 8) % known.size()]);
    // Weights run from 0.25 to 0.25 + 96 / 8 = 12.25 in steps of 1/8. These values and their sums
    // here are exact in a double, so the order of addition cannot make the two costs differ.
    activity.transitions.push_back({from, to, 0.25 + static_cast<double>(r % 97) / 8, (r >> 16) % 7 == 0});
    // The next transition starts where this one ends. The move has to come after the push, which
    // copies the string into the list.
    from = std::move(to);
  }

  // These are indices into the layout's pages, without the hidden p2 at index 1. Distances go by
  // position in this list: a is at 0 and b at 1, one page apart although their indices differ by
  // 2.
  const std::vector<int64_t> counted = {0, 2, 3};
  const ActivityModel model = buildEstimateActivityModel(layout, activity, counted, false);
  const LayoutSwipeEstimate estimate = estimateSwipes(layout, activity, kRequireKnown);
  ASSERT_TRUE(estimate.cost.has_value());
  EXPECT_EQ(estimate.cost, estimateModeledSwipeCost(layout, model, counted).cost);
  EXPECT_EQ(estimate.diagnostics, model.diagnostics);
  // Without unmapped and hidden-page transitions in the input, the equality above would say
  // nothing about how those are counted.
  EXPECT_GT(estimate.diagnostics.unmappedTransitionCount, 0);
  EXPECT_GT(estimate.diagnostics.hiddenPageTransitionCount, 0);

  // The greatest weights saturate only past the greatest finite double.
  EXPECT_EQ(estimateSwipes(layout, activityOf({hop("a", "b", 1e308)}), kRequireKnown).cost, 1e308);
  // b is one page from a, so 1e308 still fits; c is two pages away and 2e308 does not.
  EXPECT_EQ(estimateSwipes(layout, activityOf({hop("a", "c", 1e308)}), kRequireKnown).blockers,
            std::vector<OptimizationBlocker>{OptimizationBlocker::activityWeightArithmeticOverflow()});
}

TEST(EstimateSwipes, CancellationLeavesTheCostAbsentWithoutBlockers) {
  std::stop_source source;
  // The stop is requested before the call, so the outcome does not depend on timing. With neither
  // a cost nor a blocker, the result looks like one where nothing was measured; a caller has to
  // check its stop token to tell the two apart.
  source.request_stop();
  const LayoutSwipeEstimate estimate =
      estimateSwipes(fourPages(), activityOf({hop("a", "b", 1)}), kRequireKnown, source.get_token());
  EXPECT_EQ(estimate.cost, std::nullopt);
  EXPECT_TRUE(estimate.blockers.empty());

  // A stopped estimate does not go on through the rest of the activity.
  const std::vector<AppTransitionWeight> many(1000, hop("a", "b"));
  const LayoutSwipeEstimate stopped = estimateSwipes(fourPages(), activityOf(many), kRequireKnown, source.get_token());
  // Only an upper limit is fixed. How often the estimate looks at the token may change, as long as
  // it notices the stop before the last of the 1000 transitions.
  EXPECT_LT(stopped.diagnostics.mappedTransitionCount, 1000);
}

// --- reachLocations --------------------------------------------------------------------

TEST(ReachLocations, PagesBecomeOrdinalsAmongTheCountedPages) {
  const Layout layout = tt::LayoutBuilder({4, 6}, 4)
                            .apps({"a", "b", "c", "d", "e"})
                            .page("p1", appsInReadingOrder({"a"}))
                            .page("p2", appsInReadingOrder({"b"}), {}, PageVisibility::hidden)
                            .page("p3", appsInReadingOrder({"c"}), {}, PageVisibility::unknown)
                            .dock({Item::app("d")})
                            .build();
  // The locations come from the layout and the counted pages, so an empty activity is enough.
  const ActivityModel model = buildEstimateActivityModel(layout, {}, tt::nonHiddenPageIndices(layout), false);
  // p3 has index 2 but becomes page 1, because the hidden p2 takes no ordinal. e is defined but
  // placed nowhere, and it still has an entry in the map, as unavailable.
  const std::map<std::string, ReachLocation> expected = {
      {bundleOf("a"), ReachLocation::page(0)},       {bundleOf("b"), ReachLocation::hidden()},
      {bundleOf("c"), ReachLocation::page(1)},       {bundleOf("d"), ReachLocation::dock()},
      {bundleOf("e"), ReachLocation::unavailable()},
  };
  EXPECT_EQ(reachLocations(layout, model), expected);
}

// --- comparableSwipeEstimates ----------------------------------------------------------

struct WalkCase {
  const char* name;
  std::vector<AppTransitionWeight> transitions;
  // Absent when no transition was compared, and 0 when some were but none of them changed the
  // page.
  std::optional<double> cost;
  // Counts the transitions that took part, including those that cost nothing, such as a move from
  // a page to the Dock.
  int64_t compared;
  // Counts the transitions left out because they start in the Dock while no current page is known.
  int64_t dock;
};

// With both layouts the same, the walk's rules show in the one cost.
TEST(ComparableSwipeEstimates, DockLaunchesKeepThePageTheyWereOpenedFrom) {
  const Layout layout = fourPages();
  // In the first case x is on page 2, counted from 0. Opening d costs nothing and leaves page 2
  // current, so d -> a costs 2. A break before d -> a forgets that page, and the transition is
  // left out. When the break comes before d -> d, that transition is still compared at no cost, so
  // 2 of 3 count and only d -> a is left out.
  const WalkCase cases[] = {
      {"a Dock app from page 3, then an app on page 1", {hop("x", "d"), hop("d", "a")}, 2, 2, 0},
      {"the same with a sequence break between them", {hop("x", "d"), hop("d", "a", 1, true)}, 0, 1, 1},
      {"from the Dock with no page known yet", {hop("d", "a")}, std::nullopt, 0, 1},
      {"page to page moves the current page", {hop("a", "c"), hop("c", "d"), hop("d", "b")}, 3 + 0 + 2, 3, 0},
      {"Dock to Dock keeps the page", {hop("x", "d"), hop("d", "d"), hop("d", "a")}, 2, 3, 0},
      {"Dock to Dock after a break forgets it", {hop("x", "d"), hop("d", "d", 1, true), hop("d", "a")}, 0, 2, 1},
      {"an invalid weight forgets it", {hop("x", "d"), hop("a", "b", kNaN), hop("d", "a")}, 0, 1, 1},
      {"weights scale the distances", {hop("x", "d", 5), hop("d", "a", 3)}, 6, 2, 0},
  };
  for (const auto& c : cases) {
    const OptimizationActivity activity = activityOf(c.transitions);
    const SwipeEstimatePair pair = comparableSwipeEstimates(layout, layout, activity, kImported);
    EXPECT_EQ(pair.first.cost, c.cost) << c.name;
    EXPECT_EQ(pair.second.cost, c.cost) << c.name;
    EXPECT_EQ(pair.first.diagnostics.mappedTransitionCount, c.compared) << c.name;
    EXPECT_EQ(pair.first.diagnostics.dockTransitionCount, c.dock) << c.name;
    // A transition is either compared or excluded, so the two counts must add up to the size of
    // the input.
    const auto input = static_cast<int64_t>(c.transitions.size());
    EXPECT_EQ(pair.excludedTransitionCount, input - c.compared) << c.name;
    EXPECT_EQ(pair.first.diagnostics.excludedTransitionCount, input - c.compared) << c.name;
    EXPECT_EQ(pair.first.diagnostics, pair.second.diagnostics) << c.name;
  }
}

TEST(ComparableSwipeEstimates, CancellationLeavesBothCostsAbsentWithoutBlockers) {
  const Layout read = fourPages();
  const Layout current = tt::LayoutBuilder({4, 6}, 4)
                             .apps({"a", "b", "c", "d", "x"})
                             .page("p1", appsInReadingOrder({"a", "b"}))
                             .page("p2", appsInReadingOrder({"c", "x"}))
                             .dock({Item::app("d")})
                             .build();
  std::vector<AppTransitionWeight> transitions;
  // a and c are three pages apart in read and one in current, and c -> d costs nothing, so the 500
  // rounds cost 1500 and 500.
  for (int i = 0; i < 500; ++i) {
    transitions.push_back(hop("a", "c"));
    transitions.push_back(hop("c", "d"));
  }
  const OptimizationActivity activity = activityOf(transitions);
  std::stop_source source;
  const SwipeEstimatePair running = comparableSwipeEstimates(read, current, activity, kImported, source.get_token());
  EXPECT_TRUE(running.first.cost && running.second.cost);
  // A token that has not been stopped must change nothing compared with a call that passes none.
  EXPECT_EQ(running, comparableSwipeEstimates(read, current, activity, kImported));

  source.request_stop();
  const SwipeEstimatePair stopped = comparableSwipeEstimates(read, current, activity, kImported, source.get_token());
  // Both halves are checked, because a cost on one side only could be mistaken for a finished
  // comparison.
  for (const LayoutSwipeEstimate* e : {&stopped.first, &stopped.second}) {
    EXPECT_EQ(e->cost, std::nullopt);
    EXPECT_TRUE(e->blockers.empty());
  }
}

TEST(ComparableSwipeEstimates, AHiddenPageInOneLayoutExcludesTheMoveAndForgetsThePage) {
  const Layout read = fourPages();
  // The current layout hides p2, where b stands.
  const Layout current = tt::LayoutBuilder({4, 6}, 4)
                             .apps({"a", "b", "c", "d", "x"})
                             .page("p1", appsInReadingOrder({"a"}))
                             .page("p2", appsInReadingOrder({"b"}), {}, PageVisibility::hidden)
                             .page("p3", appsInReadingOrder({"x"}))
                             .page("p4", appsInReadingOrder({"c"}))
                             .dock({Item::app("d")})
                             .build();
  // The order matters: x -> d makes the page of x current, and a -> b forgets it before d -> c
  // needs it. Without a -> b in between, d -> c would be one page in both layouts and add 2 * 1 to
  // both costs.
  const OptimizationActivity activity = activityOf({hop("x", "d"), hop("a", "b"), hop("d", "c", 2)});
  const SwipeEstimatePair pair = comparableSwipeEstimates(read, current, activity, kImported);

  // Only x -> d is compared; a -> b is hidden in the current layout and d -> c then has
  // no known starting page in either layout.
  for (const LayoutSwipeEstimate* e : {&pair.first, &pair.second}) {
    EXPECT_EQ(e->cost, 0);
    EXPECT_TRUE(e->blockers.empty());
    EXPECT_EQ(e->diagnostics.mappedTransitionCount, 1);
    EXPECT_EQ(e->diagnostics.mappedTransitionWeight, 1);
    // Both estimates report the hidden page although b is on a visible page in read: these
    // counters describe the comparison and not a single layout.
    EXPECT_EQ(e->diagnostics.hiddenPageTransitionCount, 1);
    EXPECT_EQ(e->diagnostics.dockTransitionCount, 1);
    EXPECT_EQ(e->diagnostics.unmappedTransitionCount, 0);
    EXPECT_EQ(e->diagnostics.excludedTransitionCount, 2);
  }
  EXPECT_EQ(pair.excludedTransitionCount, 2);
}

TEST(ComparableSwipeEstimates, EachLayoutMeasuresItsOwnDistances) {
  const Layout read = fourPages();
  const Layout current = tt::LayoutBuilder({4, 6}, 4)
                             .apps({"a", "b", "c", "d", "x"})
                             .page("p1", appsInReadingOrder({"a", "c", "x"}))
                             .page("p2", appsInReadingOrder({"b"}))
                             .dock({Item::app("d")})
                             .build();
  const OptimizationActivity activity = activityOf({hop("a", "c", 2), hop("c", "d"), hop("d", "b")});
  const SwipeEstimatePair pair = comparableSwipeEstimates(read, current, activity, kImported);
  // In read, a -> c is three pages at weight 2, c -> d costs nothing and keeps page 3, and d -> b
  // goes from 3 to 1, so 6 + 0 + 2 = 8. In current, a and c share a page and b is on the next, so
  // only d -> b costs anything.
  EXPECT_EQ(pair.first.cost, 2 * 3 + 0 + 2);
  EXPECT_EQ(pair.second.cost, 0 + 0 + 1);
  // The weights add up to 2 + 1 + 1, with c -> d included although it adds no cost.
  EXPECT_EQ(pair.first.diagnostics.mappedTransitionWeight, 4);
  EXPECT_EQ(pair.excludedTransitionCount, 0);
}

TEST(ComparableSwipeEstimates, UnroutableEndsAreCountedByKind) {
  // In the current layout b is in the App Bank; a bundle shared by two apps (s1, s2) has
  // no location in either layout.
  const auto layoutWith = [](std::vector<Item> bank, std::vector<Placement> p2) {
    Layout layout = tt::LayoutBuilder({4, 6}, 4)
                        .apps({"a", "b", "d", "s1", "s2"})
                        .page("p1", appsInReadingOrder({"a", "s1", "s2"}))
                        .page("p2", std::move(p2))
                        .dock({Item::app("d")})
                        .bank(std::move(bank))
                        .build();
    // With one bundle for both apps, a transition to it does not say which app is meant, so it
    // gets no location even though both stand on p1.
    tt::setBundle(layout, "s1", "com.shared");
    tt::setBundle(layout, "s2", "com.shared");
    return layout;
  };
  const Layout read = layoutWith({}, appsInReadingOrder({"b"}));
  const Layout current = layoutWith({Item::app("b")}, {});
  const OptimizationActivity activity =
      activityOf({hop("a", "b"), hop("d", "b"), {bundleOf("a"), "com.shared", 1, false}});
  const SwipeEstimatePair pair = comparableSwipeEstimates(read, current, activity, kImported);
  EXPECT_EQ(pair.first.cost, std::nullopt);
  EXPECT_EQ(pair.first.diagnostics.unmappedTransitionCount, 3);
  // d -> b starts in the Dock and ends at an app without a location, so it raises both counters.
  // They add up to 4 while only 3 transitions are excluded, so the excluded count cannot be had by
  // summing them.
  EXPECT_EQ(pair.first.diagnostics.dockTransitionCount, 1);
  EXPECT_EQ(pair.first.diagnostics.ambiguousBundleIdentifiers, std::vector<std::string>{"com.shared"});
  // The bank count remains each layout's own, unlike the transition counters.
  EXPECT_EQ(pair.second.bankItemCount, 1);
  EXPECT_EQ(pair.first.bankItemCount, 0);
  EXPECT_EQ(pair.excludedTransitionCount, 3);
}

TEST(ComparableSwipeEstimates, LaunchDiagnosticsAreEachLayoutsOwnAndAmbiguityIsShared) {
  const auto layoutSharing = [](const std::string& bundle) {
    Layout layout = tt::LayoutBuilder({4, 6}, 4)
                        .apps({"a", "b", "s1", "s2", "n"})
                        .page("p1", appsInReadingOrder({"a", "b", "s1", "s2", "n"}))
                        .build();
    tt::setBundle(layout, "s1", bundle);
    tt::setBundle(layout, "s2", bundle);
    return layout;
  };
  Layout read = layoutSharing("com.shared.z");
  tt::setBundle(read, "n", std::nullopt);
  const Layout current = layoutSharing("com.shared.y");
  OptimizationActivity activity = activityOf({hop("a", "b")});
  activity.launchWeights = {{bundleOf("a"), 1}};
  const SwipeEstimatePair pair = comparableSwipeEstimates(read, current, activity, kImported);
  // The bundle ending in z is shared only in read and the one ending in y only in current, yet
  // both estimates list both, in sorted order.
  const std::vector<std::string> ambiguous = {"com.shared.y", "com.shared.z"};
  EXPECT_EQ(pair.first.diagnostics.ambiguousBundleIdentifiers, ambiguous);
  EXPECT_EQ(pair.second.diagnostics.ambiguousBundleIdentifiers, ambiguous);
  EXPECT_EQ(pair.first.diagnostics.appBundleIdentifiersUnavailable, std::vector<std::string>{"n"});
  EXPECT_TRUE(pair.second.diagnostics.appBundleIdentifiersUnavailable.empty());
  // In read, n has no bundle, so it is reported as unavailable and not as lacking a launch weight.
  // In current it has one and is listed next to b. The shared bundles appear in neither list.
  EXPECT_EQ(pair.first.diagnostics.missingLaunchBundleIdentifiers, std::vector<std::string>{bundleOf("b")});
  EXPECT_EQ(pair.second.diagnostics.missingLaunchBundleIdentifiers,
            (std::vector<std::string>{bundleOf("b"), bundleOf("n")}));
  EXPECT_EQ(pair.first.cost, 0);
}

TEST(ComparableSwipeEstimates, OverflowBlocksBothEstimates) {
  const Layout layout = fourPages();
  // Each estimate alone fits (both moves are page to Dock); the comparison's weight total
  // does not.
  const OptimizationActivity activity = activityOf({hop("a", "d", 1e308), hop("b", "d", 1e308)});
  // A plain estimate leaves out moves from a page to the Dock and has no weight to add up. The
  // comparison counts both, and 1e308 + 1e308 is past the greatest double even though the cost
  // would be 0.
  const SwipeEstimatePair pair = comparableSwipeEstimates(layout, layout, activity, kImported);
  for (const LayoutSwipeEstimate* e : {&pair.first, &pair.second}) {
    EXPECT_EQ(e->cost, std::nullopt);
    EXPECT_EQ(e->diagnostics.mappedTransitionWeight, std::nullopt);
    EXPECT_EQ(e->blockers, std::vector<OptimizationBlocker>{OptimizationBlocker::activityWeightArithmeticOverflow()});
    EXPECT_EQ(e->diagnostics.mappedTransitionCount, 2);
  }
}

TEST(ComparableSwipeEstimates, ABlockedLayoutGivesThePlainEstimates) {
  const Layout read = fourPages();
  const Layout current = tt::LayoutBuilder({4, 6}, 4)
                             .apps({"a", "b", "c", "d", "x"})
                             .page("p1", appsInReadingOrder({"a", "c", "x"}), {Item::app("b")})
                             .dock({Item::app("d")})
                             .build();
  const OptimizationActivity activity = activityOf({hop("a", "c"), hop("c", "d")});
  // The unresolved b on p1 blocks the current layout, so no comparison is possible and each side
  // falls back to its own estimate.
  const SwipeEstimatePair pair = comparableSwipeEstimates(read, current, activity, kImported);
  EXPECT_EQ(pair.first, estimateSwipes(read, activity, kImported));
  EXPECT_EQ(pair.second, estimateSwipes(current, activity, kImported));
  // Nothing was compared, so the whole input counts as excluded, even though the plain estimate of
  // read measures a -> c.
  EXPECT_EQ(pair.excludedTransitionCount, 2);
}

// --- sharedTransitionSwipeEstimates ----------------------------------------------------

TEST(SharedTransitionSwipeEstimates, EstimateBothOverTheTransitionsUsableInBoth) {
  const Layout first = fourPages();
  // c moved to a hidden page: a -> c is usable only in the first layout.
  const Layout second = tt::LayoutBuilder({4, 6}, 4)
                            .apps({"a", "b", "c", "d", "x"})
                            .page("p1", appsInReadingOrder({"a"}))
                            .page("p2", appsInReadingOrder({"b", "x"}))
                            .page("p3", appsInReadingOrder({"c"}), {}, PageVisibility::hidden)
                            .dock({Item::app("d")})
                            .build();
  const OptimizationActivity activity =
      activityOf({hop("a", "x", 2), hop("a", "c", 5), hop("a", "x", 2), hop("a", "d")});
  const SwipeEstimatePair pair = sharedTransitionSwipeEstimates(first, second, activity, kRequireKnown);
  // x is two pages from a in the first layout and one in the second, which gives 8 and 4. The
  // repeated transition is not merged: each entry adds its own weight.
  EXPECT_EQ(pair.first.cost, 2 * 2 + 2 * 2);
  EXPECT_EQ(pair.second.cost, 2 * 1 + 2 * 1);
  EXPECT_EQ(pair.first.diagnostics.mappedTransitionCount, 2);
  EXPECT_EQ(pair.excludedTransitionCount, 2);

  // Filtering the activity by hand must give equal estimates, diagnostics included. The dropped
  // transitions a -> c and a -> d therefore leave no trace in either estimate and show only in the
  // excluded count of the pair.
  const OptimizationActivity kept = activityOf({hop("a", "x", 2), hop("a", "x", 2)});
  EXPECT_EQ(pair.first, estimateSwipes(first, kept, kRequireKnown));
  EXPECT_EQ(pair.second, estimateSwipes(second, kept, kRequireKnown));
}

TEST(SharedTransitionSwipeEstimates, ABlockedLayoutGivesThePlainEstimates) {
  const Layout first = fourPages();
  const Layout second = tt::LayoutBuilder({4, 6}, 4)
                            .apps({"a", "b", "c", "d", "x"})
                            .page("p1", appsInReadingOrder({"a", "b", "c", "x"}), {}, PageVisibility::unknown)
                            .dock({Item::app("d")})
                            .build();
  const OptimizationActivity activity = activityOf({hop("a", "b"), hop("a", "x"), hop("b", "c")});
  const SwipeEstimatePair pair = sharedTransitionSwipeEstimates(first, second, activity, kRequireKnown);
  EXPECT_EQ(pair.first, estimateSwipes(first, activity, kRequireKnown));
  // The strict policy blocks the second layout for its unknown page. The first is still estimated
  // over the full activity, and all three transitions count as excluded from the pair.
  EXPECT_EQ(pair.second.blockers, std::vector<OptimizationBlocker>{OptimizationBlocker::unknownPageVisibility("p1")});
  EXPECT_EQ(pair.excludedTransitionCount, 3);
}

}  // namespace
}  // namespace tessaloom::optimizer::OrganizationOptimizer
