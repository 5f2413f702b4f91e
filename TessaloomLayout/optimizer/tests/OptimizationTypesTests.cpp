/*
 * Pins down the validity rules and the equality of the optimizer's plain value types, without
 * running an optimization. The validity tests walk tables in which a row that should fail breaks a
 * single field, so a failure points at one bound. The equality tests build two values that differ
 * in one respect and expect them to compare unequal, because the driver tests compare blockers,
 * limitations and diagnostics by value and would pass wrongly if a field were left out of the
 * comparison. Duplicate removal and the shared empty diagnostics value are checked on the same
 * footing.
 */
#include "TessaloomLayout/optimizer/OptimizationTypes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tessaloom::optimizer {

using namespace editor;
using namespace activity;

namespace {

// Comparisons such as `<` and `>` with NaN are false, so a check written as "reject if below 0 or
// above 1" would accept it. The NaN rows below force the check to be written so that NaN fails.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// --- Preferred reach -----------------------------------------------------------------

struct ReachCase {
  // Printed when the expectation fails. The loop carries on after a failure, so the name is what
  // identifies the row.
  const char* name;
  PreferredReachConfiguration reach;
  bool valid;
};

TEST(PreferredReachConfigurationValidity, FollowsTheBoundsOfEachField) {
  // Both coordinates accept the closed range 0 to 1, while the ratio must be finite and strictly
  // greater than 0 and may exceed 1, as the row with 2 shows. Negative zero passes because it
  // compares equal to 0.
  const ReachCase cases[] = {
      {"top-left corner", {0, 0, 0.5}, true},
      {"bottom-right corner", {1, 1, 2}, true},
      {"workspace ratio", {0.5, 0.75, 9.0 / 19.0}, true},
      {"negative zero coordinates", {-0.0, -0.0, 1}, true},
      {"x just above 1", {1.0000001, 0.5, 1}, false},
      {"y just above 1", {0.5, 1.0000001, 1}, false},
      {"negative x", {-0.1, 0.5, 1}, false},
      {"negative y", {0.5, -0.1, 1}, false},
      {"zero ratio", {0.5, 0.5, 0}, false},
      {"negative ratio", {0.5, 0.5, -1}, false},
      {"infinite ratio", {0.5, 0.5, kInfinity}, false},
      {"NaN x", {kNaN, 0.5, 1}, false},
      {"NaN y", {0.5, kNaN, 1}, false},
      {"NaN ratio", {0.5, 0.5, kNaN}, false},
      {"infinite x", {kInfinity, 0.5, 1}, false},
      {"negative infinite y", {0.5, -kInfinity, 1}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.reach.isValid(), c.valid) << c.name;
}

// --- Search limits -------------------------------------------------------------------

struct LimitsCase {
  const char* name;
  OptimizationSearchLimits limits;
  bool valid;
};

TEST(OptimizationSearchLimitsValidity, FollowsTheBoundsOfEachField) {
  // The values are, in order, the assignment limit, the cell candidate limit, the exhaustive item
  // limit and the optional page maximum. The first two must be at least 1. The third may be 0, and
  // a page maximum is checked only when present: absent is valid, 0 is not.
  const LimitsCase cases[] = {
      {"smallest valid", {1, 1, 0, std::nullopt}, true},
      {"workspace values", {50000, 4096, 8, 15}, true},
      {"page maximum 1", {1, 1, 0, 1}, true},
      {"page maximum 0", {1, 1, 0, 0}, false},
      {"negative page maximum", {1, 1, 0, -3}, false},
      {"no assignments", {0, 1, 0, std::nullopt}, false},
      {"no cell candidates", {1, 0, 0, std::nullopt}, false},
      {"negative exhaustive items", {1, 1, -1, std::nullopt}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.limits.isValid(), c.valid) << c.name;
}

TEST(OptimizationSearchLimitsEquality, AnAbsentPageMaximumEqualsOnlyAnAbsentOne) {
  const OptimizationSearchLimits absent{1, 1, 0, std::nullopt};
  const OptimizationSearchLimits one{1, 1, 0, 1};
  // The extra parentheses keep the commas inside the braces from being read as separate macro
  // arguments.
  EXPECT_EQ(absent, (OptimizationSearchLimits{1, 1, 0, std::nullopt}));
  EXPECT_NE(absent, one);
  // Two present maxima compare by their number, so 1 and 2 differ although both are present.
  EXPECT_NE(one, (OptimizationSearchLimits{1, 1, 0, 2}));
}

// --- Activity values -----------------------------------------------------------------

TEST(AppTransitionWeightEquality, ComparesAllFourFields) {
  const AppTransitionWeight base{"a", "b", 1.5, false};
  EXPECT_EQ(base, (AppTransitionWeight{"a", "b", 1.5, false}));
  EXPECT_NE(base, (AppTransitionWeight{"a", "b", 1.5, true}));
  EXPECT_NE(base, (AppTransitionWeight{"a", "b", 2, false}));
  // Swapping the two names gives a different value: a transition has a direction, and a to b is
  // not b to a.
  EXPECT_NE(base, (AppTransitionWeight{"b", "a", 1.5, false}));
}

// --- Blockers and limitations --------------------------------------------------------

TEST(OptimizationBlockerEquality, ComparesTheCaseThenItsPayload) {
  using B = OptimizationBlocker;
  EXPECT_EQ(B::unresolvedGeometry("p1"), B::unresolvedGeometry("p1"));
  EXPECT_NE(B::unresolvedGeometry("p1"), B::unresolvedGeometry("p2"));
  // The payload is the same "p1" on both sides, so this fails if the comparison looks at the page
  // and forgets the case.
  EXPECT_NE(B::unresolvedGeometry("p1"), B::emptyOrdinaryPage("p1"));
  EXPECT_NE(B::unknownPageVisibility("p1"), B::unresolvedGeometry("p1"));
  EXPECT_EQ(B::noFeasibleLayout(), B::noFeasibleLayout());
  EXPECT_NE(B::noFeasibleLayout(), B::dockReorganizationBlocked());

  LayoutIssue bank;
  bank.code = LayoutIssue::Code::bankNotEmpty;
  LayoutIssue baseline;
  baseline.code = LayoutIssue::Code::invalidBaseline;
  EXPECT_EQ(B::invalidLayout({bank, baseline}), B::invalidLayout({bank, baseline}));
  // The issues compare as an ordered list: the same two in reverse order make a different blocker.
  EXPECT_NE(B::invalidLayout({bank, baseline}), B::invalidLayout({baseline, bank}));
  EXPECT_NE(B::invalidLayout({bank}), B::invalidLayout({}));

  // A payload-free case ignores whatever a hand-built value left in the payload fields.
  B stray = B::invalidSearchLimits();
  stray.pageID = "p1";
  EXPECT_EQ(stray, B::invalidSearchLimits());
}

TEST(OptimizationLimitationEquality, ComparesTheCaseThenEveryPayloadField) {
  using L = OptimizationLimitation;
  EXPECT_EQ(L::cellSearchBounded("p1", 10), L::cellSearchBounded("p1", 10));
  EXPECT_NE(L::cellSearchBounded("p1", 10), L::cellSearchBounded("p1", 11));
  EXPECT_NE(L::cellSearchBounded("p1", 10), L::cellSearchBounded("p2", 10));
  EXPECT_EQ(L::pageOrderSearchStaged(), L::pageOrderSearchStaged());
  EXPECT_NE(L::pageOrderSearchStaged(), L::importedOrderUsedAsWorkingGeometry());
  EXPECT_NE(L::pageOrderSearchStaged(), L::noUsableLaunchData());
  EXPECT_NE(L::currentPageSlotsOnly(true), L::currentPageSlotsOnly(false));
  EXPECT_NE(L::missingLaunchWeight("b"), L::invalidLaunchWeight("b"));
  EXPECT_NE(L::excludedDockTransitions(2), L::excludedHiddenPageTransitions(2));
  EXPECT_NE(L::excludedDockTransitions(2), L::excludedDockTransitions(3));
  // Both sides carry the number 2000, so the case alone has to tell them apart.
  EXPECT_NE(L::widgetConsolidationHeuristic(2000), L::reportedPageMaximum(2000));
  EXPECT_EQ(L::reportedPageMaximum(15), L::reportedPageMaximum(15));
  EXPECT_NE(L::appBundleIdentifierUnavailable("a"), L::appBundleIdentifierUnavailable("b"));
}

TEST(OptimizationLimitationDuplicates, KeepsTheFirstOfEachInOrder) {
  using L = OptimizationLimitation;
  // The fourth and fifth entries repeat the first and second and are dropped. The third stays
  // although it names the same page as the second, because its bound is 4 and not 3; the payload
  // counts as part of the identity.
  const std::vector<L> input{L::noUsableLaunchData(), L::cellSearchBounded("p1", 3), L::cellSearchBounded("p1", 4),
                             L::noUsableLaunchData(), L::cellSearchBounded("p1", 3), L::pageOrderSearchStaged()};
  const std::vector<L> expected{L::noUsableLaunchData(), L::cellSearchBounded("p1", 3), L::cellSearchBounded("p1", 4),
                                L::pageOrderSearchStaged()};
  EXPECT_EQ(withoutDuplicates(input), expected);
}

// --- Diagnostics and estimates -------------------------------------------------------

TEST(OptimizationActivityDiagnosticsEmpty, HasNoCountsNoWeightAndNoLists) {
  const auto& empty = OptimizationActivityDiagnostics::empty();
  EXPECT_EQ(empty, OptimizationActivityDiagnostics{});
  // An absent weight is distinct from a weight of 0; the estimate test below relies on that when
  // it sets 0 and expects a difference.
  EXPECT_FALSE(empty.mappedTransitionWeight.has_value());
  // Comparing addresses shows that repeated calls hand out one shared object, not a fresh value
  // per call.
  EXPECT_EQ(&empty, &OptimizationActivityDiagnostics::empty());
}

TEST(LayoutSwipeEstimateEquality, ComparesCostDiagnosticsBlockersAndBankCount) {
  LayoutSwipeEstimate a;
  a.cost = 2;
  a.bankItemCount = 1;
  LayoutSwipeEstimate b = a;
  EXPECT_EQ(a, b);

  b.cost.reset();
  EXPECT_NE(a, b);
  // Going back to a copy of `a` before the next change keeps a single difference in play;
  // otherwise an earlier change would hide a field missing from the comparison.
  b = a;
  b.diagnostics.mappedTransitionWeight = 0;
  EXPECT_NE(a, b);
  b = a;
  b.diagnostics.ambiguousBundleIdentifiers = {"x"};
  EXPECT_NE(a, b);
  b = a;
  b.blockers = {OptimizationBlocker::activityWeightArithmeticOverflow()};
  EXPECT_NE(a, b);
  b = a;
  b.bankItemCount = 2;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace tessaloom::optimizer
