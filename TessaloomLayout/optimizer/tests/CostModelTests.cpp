/*
 * Checks the numeric and ordering rules that the layout cost code depends on, from the lowest
 * layer up. Saturating products and sums come first, since the later reach and swipe costs are
 * expected to clamp to the same greatest double. The cancellation probe is driven through counting
 * callbacks, which show when it asks and when it stops asking. The reach tests then build small
 * layouts and compare costs with distances worked out from cell frames, and the last tests feed
 * hand-made transitions to the per-item activity terms.
 */
#include "TessaloomLayout/optimizer/CostModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "TessaloomLayout/optimizer/SaturatingArithmetic.h"
#include "test-support/LayoutBuilder.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;
using namespace activity;

namespace {

namespace tt = tessaloom::testing;
using tt::at;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// The value every saturated result is expected to take, so a cost stays finite and comparable even
// after bad input.
constexpr double M = kGreatestFiniteDouble;
// Width over height of the canvas used below: 144 / 304 reduces to 9 / 19.
constexpr double kWorkspaceAspect = 9.0 / 19.0;

// --- Saturating arithmetic -----------------------------------------------------------

struct ArithmeticCase {
  const char* name;
  double a;
  double b;
  // Holds the clamped value and the overflow flag. The flag is what separates a result that is
  // exactly M from one that was cut down to M.
  SaturatedValue expected;
};

TEST(SaturatingArithmetic, ProductStaysWithinZeroAndTheGreatestDouble) {
  // Bad operands win over zero: 0 times infinity and -1 times 0 both saturate, while -0.0 counts
  // as an ordinary zero. M / 2 * 2 is exact in binary, so it reaches M without the flag, whereas
  // 1e308 * 2 passes it.
  const ArithmeticCase cases[] = {
      {"ordinary", 2, 3, {6, false}},
      {"zero weight", 0, 5, {0, false}},
      {"zero distance", 5, 0, {0, false}},
      {"negative zero weight", -0.0, 5, {0, false}},
      {"zero times infinity", 0, kInfinity, {M, true}},
      {"infinite weight", kInfinity, 1, {M, true}},
      {"NaN weight", kNaN, 1, {M, true}},
      {"NaN distance", 1, kNaN, {M, true}},
      {"negative weight", -1, 2, {M, true}},
      {"negative weight, zero distance", -1, 0, {M, true}},
      {"negative distance", 1, -2, {M, true}},
      {"past the greatest double", 1e308, 2, {M, true}},
      {"exactly the greatest double", M / 2, 2, {M, false}},
      {"greatest double times one", M, 1, {M, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(saturatingProductReporting(c.a, c.b), c.expected) << c.name;
}

TEST(SaturatingArithmetic, SumStaysWithinZeroAndTheGreatestDouble) {
  // Here a is the sum so far and b the term to add. A negative term saturates even when the plain
  // sum would be valid, as in 1 + -1. M + 1e-300 rounds back to M in double arithmetic, so testing
  // the sum for infinity would miss that overflow; the flag must still be set.
  const ArithmeticCase cases[] = {
      {"ordinary", 1, 2, {3, false}},
      {"negative zero term", 1, -0.0, {1, false}},
      {"negative term", 1, -1, {M, true}},
      {"infinite term", 1, kInfinity, {M, true}},
      {"NaN term", 0, kNaN, {M, true}},
      {"infinite sum", kInfinity, 0, {M, true}},
      {"NaN sum", kNaN, 0, {M, true}},
      {"reaching the greatest double", M / 2, M / 2, {M, false}},
      {"passing the greatest double", 1e308, 1e308, {M, true}},
      {"zero term at the greatest double", M, 0, {M, false}},
      {"tiny term at the greatest double", M, 1e-300, {M, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(saturatingSumReporting(c.a, c.b), c.expected) << c.name;
}

TEST(SaturatingArithmetic, ARunningSumRemembersItsOverflow) {
  SaturatingSum sum;
  sum.add(1e308);
  EXPECT_FALSE(sum.overflowed());
  sum.add(1e308);
  EXPECT_EQ(sum.value(), M);
  EXPECT_TRUE(sum.overflowed());
  // On its own, M + 0 reports no overflow, as the table above shows. The flag can therefore
  // survive this step only if the running sum keeps it.
  sum.add(0);
  EXPECT_EQ(sum.value(), M);
  EXPECT_TRUE(sum.overflowed());
}

// --- Cancellation probe --------------------------------------------------------------

TEST(OptimizerCancellationProbe, AsksOnTheHundredTwentyEighthTickOnly) {
  int asked = 0;
  // Answers true to the first question, so the tick on which the answer changes is the tick that
  // asked.
  OptimizerCancellationProbe probe([&] {
    ++asked;
    return true;
  });
  // ASSERT ends the test at the first early cancellation, as the counts checked afterwards would
  // mean nothing.
  for (int i = 1; i <= 127; ++i) ASSERT_FALSE(probe.tick()) << "tick " << i;
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(probe.operationsSinceCheck(), 127);
  EXPECT_TRUE(probe.tick());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(probe.operationsSinceCheck(), 0);
  EXPECT_TRUE(probe.isCancelled());
  // 300 ticks would pass two more multiples of 128. The unchanged question count and the zero tick
  // count show that a cancelled probe neither asks nor counts.
  for (int i = 0; i < 300; ++i) EXPECT_TRUE(probe.tick());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(probe.operationsSinceCheck(), 0);
}

TEST(OptimizerCancellationProbe, KeepsAskingEvery128TicksWhileNotCancelled) {
  int asked = 0;
  // True on the third question only, so the two earlier false answers must each restart the count.
  OptimizerCancellationProbe probe([&] { return ++asked == 3; });
  int ticks = 0;
  while (!probe.tick()) ++ticks;
  // The tick that returns true ends the loop uncounted: the third question falls on tick 384,
  // leaving 383.
  EXPECT_EQ(ticks, 3 * 128 - 1);
  EXPECT_EQ(asked, 3);
}

TEST(OptimizerCancellationProbe, PollAsksAtOnceAndRestartsTheCount) {
  bool cancel = false;
  int asked = 0;
  OptimizerCancellationProbe probe([&] {
    ++asked;
    return cancel;
  });
  // 100 ticks stay below 128, so the single question counted next can only come from poll().
  for (int i = 0; i < 100; ++i) probe.tick();
  EXPECT_FALSE(probe.poll());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(probe.operationsSinceCheck(), 0);

  cancel = true;
  EXPECT_TRUE(probe.poll());
  EXPECT_EQ(asked, 2);

  // Once cancelled it never asks again, even if the caller changes its answer.
  cancel = false;
  // Its result is not needed; the tick is here to show that it leaves the count at 0 after
  // cancellation.
  probe.tick();
  EXPECT_TRUE(probe.poll());
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(probe.operationsSinceCheck(), 0);
}

TEST(OptimizerCancellationProbe, ARunStartedOnACancelledTaskStopsAtTheFirstTick) {
  OptimizerCancellationProbe probe([] { return true; });
  EXPECT_TRUE(probe.poll());  // the run's first question
  // Without the preceding poll() this tick would be the first of 128 and would return false; the
  // remembered cancellation makes it true.
  EXPECT_TRUE(probe.tick());
}

// tick(n) stands for n single ticks: the same answer, the same questions at the same
// steps, the same count left over; it stops at the first step that sees a cancellation.
TEST(OptimizerCancellationProbe, ManyTicksAtOnceDoWhatSingleTicksDo) {
  // The pairs sit around the 128 boundary: 5 + 123 reaches it and asks, 5 + 122 stops one short.
  // 100 + 1000 without cancellation asks 8 times and leaves 76. With cancellation on question 4 it
  // stops at tick 512 overall, the 412th of the batch. A count of -4 must act like no ticks, and
  // 128 * 5 asks five times, so a sixth question is not reached.
  const struct {
    int64_t before;  // single ticks first
    int64_t count;
    int cancelOnQuestion;  // 0: never
  } cases[] = {{0, 0, 1},      {0, 127, 1}, {0, 128, 1}, {5, 123, 1}, {5, 122, 1},    {100, 1000, 0},
               {100, 1000, 4}, {0, 256, 2}, {127, 1, 1}, {3, -4, 1},  {0, 128 * 5, 6}};
  for (const auto& c : cases) {
    // Each probe has its own counter, because a shared one would let the questions of one probe
    // decide the answer of the other.
    int askedOne = 0, askedMany = 0;
    OptimizerCancellationProbe one([&] { return ++askedOne == c.cancelOnQuestion; });
    OptimizerCancellationProbe many([&] { return ++askedMany == c.cancelOnQuestion; });
    // The prefix is at most 127 ticks, so neither probe has asked anything when the batch starts.
    for (int64_t i = 0; i < c.before; ++i) {
      one.tick();
      many.tick();
    }
    bool answer = false;
    // Stops at the first true, giving the reference answer; for a zero or negative count the loop
    // does not run and the answer stays false.
    for (int64_t i = 0; i < c.count && !answer; ++i) answer = one.tick();
    EXPECT_EQ(many.tick(c.count), answer) << c.before << " + " << c.count;
    EXPECT_EQ(askedMany, askedOne) << c.before << " + " << c.count;
    EXPECT_EQ(many.operationsSinceCheck(), one.operationsSinceCheck()) << c.before << " + " << c.count;
    EXPECT_EQ(many.isCancelled(), one.isCancelled()) << c.before << " + " << c.count;
  }
}

TEST(OptimizerCancellationProbe, WithoutAFunctionNeverCancels) {
  OptimizerCancellationProbe probe;
  // 1000 ticks cross seven multiples of 128, so the path that would ask is reached with no
  // function to call.
  for (int i = 0; i < 1000; ++i) ASSERT_FALSE(probe.tick());
  EXPECT_FALSE(probe.poll());
}

// --- Reach distance and cost ---------------------------------------------------------

Layout grid4x6() { return tt::LayoutBuilder().build(); }

TEST(ReachDistance, MeasuresTheFrameCentreInCanvasHeights) {
  const Layout layout = grid4x6();
  const PreferredReachConfiguration reach{0.25, 0.75, kWorkspaceAspect};
  const CellRect cell{1, 2, 1, 1};
  const Rect frame = PhoneContentGeometry(layout, false).cellFrame(cell);
  // Guards against an empty frame, which would make the comparison pass or fail for reasons
  // unrelated to the distance.
  ASSERT_GT(frame.width, 0);
  // The horizontal offset is a fraction of the canvas width; multiplying by width over height
  // turns it into canvas heights, the unit dy already has.
  const double dx = (frame.midX() / 144 - 0.25) * kWorkspaceAspect;
  const double dy = frame.midY() / 304 - 0.75;
  // Compares exactly, so rearranging the floating-point steps of reachDistance can fail here even
  // when the mathematics is unchanged.
  EXPECT_EQ(reachDistance(layout, cell, reach), std::sqrt(dx * dx + dy * dy));
}

TEST(ReachDistance, ASpanOutsideTheGridIsMeasuredFromTheCanvasOrigin) {
  const Layout layout = grid4x6();
  const PreferredReachConfiguration reach{0.5, 0.5, kWorkspaceAspect};
  // With the origin as the measured point, dx is (0 - 0.5) times the aspect and dy is -0.5, whose
  // square is the 0.25 below.
  const double dx = -0.5 * kWorkspaceAspect;
  const double fromOrigin = std::sqrt(dx * dx + 0.25);
  // Covers a column past the grid, a negative column, a span that starts inside but runs over the
  // right edge, and a zero width.
  for (const CellRect cells : {CellRect{4, 0, 1, 1}, CellRect{-1, 0, 1, 1}, CellRect{3, 5, 2, 1}, CellRect{0, 0, 0, 1}})
    EXPECT_EQ(reachDistance(layout, cells, reach), fromOrigin);
}

TEST(ReachCost, WeighsAppsAndFoldersOnPagesThatAreNotHidden) {
  const Layout layout = tt::LayoutBuilder()
                            .apps({"a", "b", "h", "light"})
                            .folder("f", "F", {{"b"}})
                            .widget("w", "small")
                            .unknown("u")
                            .page("p0", {at(Item::app("a"), 0, 0), at(Item::widget("w"), 2, 0, 2, 2),
                                         at(Item::unknown("u"), 0, 3), at(Item::app("light"), 1, 0)})
                            .page("hidden", {at(Item::app("h"), 0, 0)}, {}, PageVisibility::hidden)
                            .page("p2", {at(Item::folder("f"), 3, 5)}, {}, PageVisibility::unknown)
                            .build();
  const PreferredReachConfiguration reach{0.5, 0.9, kWorkspaceAspect};
  // The large weights on the hidden app, the widget and the unknown item would dominate the total
  // if any of them were counted. The app "light" is placed but has no weight, so it must add
  // nothing.
  const ItemWeights weights{{Item::app("a"), {2}},
                            {Item::folder("f"), {3}},
                            {Item::app("h"), {100}},
                            {Item::widget("w"), {50}},
                            {Item::unknown("u"), {50}}};
  const double expected =
      2 * reachDistance(layout, {0, 0, 1, 1}, reach) + 3 * reachDistance(layout, {3, 5, 1, 1}, reach);
  // Allows a few units of rounding, since the order in which the terms are added is not part of
  // the rule. The folder counts although its page visibility is unknown, as only hidden pages are
  // left out.
  EXPECT_DOUBLE_EQ(reachCost(layout, weights, false, reach), expected);
  EXPECT_EQ(reachCost(layout, weights, true, reach), 0);
  EXPECT_EQ(reachCost(layout, {}, false, reach), 0);
}

TEST(ReachCost, UnusableWeightsAndOverflowGiveTheGreatestDouble) {
  const Layout layout =
      tt::LayoutBuilder().apps({"a", "b"}).page("p0", {at(Item::app("a"), 0, 0), at(Item::app("b"), 3, 5)}).build();
  const PreferredReachConfiguration reach{0.5, 0.5, kWorkspaceAspect};
  for (const double bad : {kInfinity, kNaN, -1.0})
    EXPECT_EQ(reachCost(layout, {{Item::app("a"), {bad}}}, false, reach), M) << bad;
  // Two terms that fit alone but not together.
  const Layout far =
      tt::LayoutBuilder().apps({"a", "b"}).page("p0", {at(Item::app("a"), 0, 0), at(Item::app("b"), 1, 0)}).build();
  const PreferredReachConfiguration corner{1, 1, 1};
  // The distance must be strictly above 1: at exactly 1, two terms of M / 2 would add up to M
  // without overflow. It cannot exceed sqrt(2) here, so each term alone stays near 0.71 M at most.
  ASSERT_GT(reachDistance(far, {1, 0, 1, 1}, corner), 1);
  EXPECT_EQ(reachCost(far, {{Item::app("a"), {M / 2}}, {Item::app("b"), {M / 2}}}, false, corner), M);
  // A zero reach ignores even unusable weights.
  EXPECT_EQ(reachCost(layout, {{Item::app("a"), {kNaN}}}, true, reach), 0);
}

TEST(ReachCost, AnAppOutsideTheGridIsScoredFromTheCanvasOrigin) {
  const Layout layout = tt::LayoutBuilder().apps({"a"}).page("p0", {at(Item::app("a"), 7, 9)}).build();
  // With aspect 1 and the target in the far corner, the origin lies sqrt(2) away, which the weight
  // of 2 doubles.
  const PreferredReachConfiguration reach{1, 1, 1};
  EXPECT_EQ(reachCost(layout, {{Item::app("a"), {2}}}, false, reach), 2 * std::sqrt(2.0));
}

// --- Reach cell order ----------------------------------------------------------------

TEST(ReachCellOrder, EqualDistancesAreOrderedByRowThenColumn) {
  const Layout layout = grid4x6();
  const PreferredReachConfiguration reach{0.5, 0.5, kWorkspaceAspect};
  // Cells outside the grid all measure from the canvas origin.
  const CellRect upper{5, 0, 1, 1};
  const CellRect lower{4, 1, 1, 1};
  const CellRect left{4, 0, 1, 1};
  // The upper cell has the larger column, 5 against 4, so this holds only if the row is compared
  // first.
  EXPECT_TRUE(reachCellOrder(upper, lower, layout, reach));
  EXPECT_FALSE(reachCellOrder(lower, upper, layout, reach));
  EXPECT_TRUE(reachCellOrder(left, upper, layout, reach));
  EXPECT_FALSE(reachCellOrder(upper, left, layout, reach));
  // std::sort needs a strict ordering, so a cell must not come before itself.
  EXPECT_FALSE(reachCellOrder(left, left, layout, reach));
}

TEST(ReachCellOrder, NearerCellsComeFirst) {
  const Layout layout = grid4x6();
  std::vector<CellRect> cells;
  for (int64_t row = 0; row < 6; ++row)
    for (int64_t column = 0; column < 4; ++column) cells.push_back({column, row, 1, 1});

  struct Case {
    PreferredReachConfiguration reach;
    CellRect first;
    CellRect last;
  };
  const Case cases[] = {
      {{0, 0, kWorkspaceAspect}, {0, 0, 1, 1}, {3, 5, 1, 1}},
      {{1, 1, kWorkspaceAspect}, {3, 5, 1, 1}, {0, 0, 1, 1}},
      {{0, 1, kWorkspaceAspect}, {0, 5, 1, 1}, {3, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    // A fresh copy gives each case the same row-by-row starting order, independent of the previous
    // sort.
    auto sorted = cells;
    std::sort(sorted.begin(), sorted.end(), ReachCellOrder(layout, c.reach));
    EXPECT_EQ(sorted.front(), c.first);
    EXPECT_EQ(sorted.back(), c.last);
    // Less-or-equal, because different cells may lie at the same distance.
    for (size_t i = 1; i < sorted.size(); ++i)
      EXPECT_LE(reachDistance(layout, sorted[i - 1], c.reach), reachDistance(layout, sorted[i], c.reach));
  }
}

// --- Per-item activity terms ---------------------------------------------------------

ActivityModel modelWith(std::vector<AppTransitionWeight> transitions) {
  ActivityModel model;
  model.validTransitions = std::move(transitions);
  return model;
}

TEST(ItemTransitionWeight, AddsEveryTransitionTouchingTheItemOnce) {
  // For folder x the terms are 3 + 2 + 1 = 6: the transition between its own bundles counts once,
  // not once per end. For "other" they are 2 + 1 + 10 = 13.
  const auto model = modelWith(
      {{"x1", "x2", 3, false}, {"x1", "other", 2, false}, {"other", "x2", 1, false}, {"other", "more", 10, false}});
  const ItemBundles bundles{{Item::folder("x"), {"x1", "x2"}}, {Item::app("other"), {"other"}}};
  EXPECT_EQ(itemTransitionWeight(Item::folder("x"), model, bundles), 6);
  EXPECT_EQ(itemTransitionWeight(Item::app("other"), model, bundles), 13);
  EXPECT_EQ(itemTransitionWeight(Item::app("missing"), model, bundles), 0);

  // 1e300 is large enough to change M, so the exact sum passes the greatest double and must clamp.
  const auto heavy = modelWith({{"x1", "o", M, false}, {"o", "x2", 1e300, false}});
  EXPECT_EQ(itemTransitionWeight(Item::folder("x"), heavy, bundles), M);
}

TEST(ItemSwipeCost, WeighsThePageDistanceToPlacedPartners) {
  const BundleToItem bundleToItem{{"a", Item::app("a")},
                                  {"b", Item::app("b")},
                                  {"c", Item::app("c")},
                                  {"f1", Item::folder("f")},
                                  {"f2", Item::folder("f")}};
  // "c" has an item but no page here, which separates a partner not yet placed from one with no
  // item at all, like "z".
  const ItemPages placed{{Item::app("b"), 1}, {Item::folder("f"), 4}};
  struct Case {
    const char* name;
    AppTransitionWeight transition;
    double expected;
  };
  const Case cases[] = {
      {"partner placed, from the item", {"a", "b", 2, false}, 4},
      {"partner placed, to the item", {"b", "a", 0.5, false}, 1},
      {"partner in a folder", {"f2", "a", 1, false}, 1},
      {"partner not yet placed", {"a", "c", 5, false}, 0},
      {"partner unmapped", {"a", "z", 5, false}, 0},
      {"self transition", {"a", "a", 5, false}, 0},
      {"transition not touching the item", {"b", "f1", 5, false}, 0},
      {"negative weight", {"a", "b", -1, false}, M},
      {"NaN weight", {"b", "a", kNaN, false}, M},
      {"past the greatest double", {"a", "b", M, false}, M},
  };
  // The item is tried on page 3, two pages from "b" and one from the folder. So 2 * 2 = 4 and 0.5
  // * 2 = 1, in either direction of the transition.
  for (const auto& c : cases)
    EXPECT_EQ(itemSwipeCost(3, modelWith({c.transition}), bundleToItem, Item::app("a"), placed), c.expected) << c.name;

  // Both ends among the folder's bundles: the folder's own transition adds nothing.
  EXPECT_EQ(itemSwipeCost(0, modelWith({{"f1", "f2", 5, false}}), bundleToItem, Item::folder("f"), placed), 0);
  // A negative weight makes the term the greatest double even at distance 0.
  EXPECT_EQ(itemSwipeCost(1, modelWith({{"a", "b", -1, false}}), bundleToItem, Item::app("a"), placed), M);
  // Terms add up.
  EXPECT_EQ(
      itemSwipeCost(3, modelWith({{"a", "b", 2, false}, {"f1", "a", 3, false}}), bundleToItem, Item::app("a"), placed),
      4 + 3);
}

}  // namespace
}  // namespace tessaloom::optimizer::OrganizationOptimizer
