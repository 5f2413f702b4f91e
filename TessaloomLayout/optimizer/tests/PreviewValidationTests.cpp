/*
 * Covers the checks made before a layout is offered for optimisation: which blockers it has,
 * whether costs computed from activity weights stay finite, and which cells of a page are free.
 * Most tests run a table of named cases, and the name is printed when a case fails. Blockers and
 * cells are compared as vectors, so their order is part of what is tested. The arithmetic check
 * also answers false when its probe is cancelled, so its tests look at the probe to tell the two
 * reasons apart.
 */
#include "TessaloomLayout/optimizer/PreviewValidation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/editor/LayoutValidator.h"
#include "TessaloomLayout/optimizer/SaturatingArithmetic.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/OptimizerEstimateFixtures.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;
using namespace editor;

namespace {

namespace tt = tessaloom::testing;
using tt::appsInReadingOrder;
using tt::at;

using Blockers = std::vector<OptimizationBlocker>;

constexpr auto kRequireKnown = OptimizationVisibilityPolicy::requireKnownVisibility;
constexpr auto kImported = OptimizationVisibilityPolicy::importedWorkingPages;
constexpr auto kTotal = OrganizationMode::totalEfficiency;
constexpr auto kPreserve = OrganizationMode::preserveMyOrganization;
// Cases divide this value to land just above or just below overflow.
constexpr double M = kGreatestFiniteDouble;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// --- previewBlockers -------------------------------------------------------------------

// p1 visible with a; p2 visible and empty; p3 hidden and empty; p4 of unknown visibility
// with b; p5 with the unresolved u and nothing placed.
tt::LayoutBuilder pagesOfEveryKind() {
  // One page for each rule, so that every expected blocker can be traced to a single page.
  tt::LayoutBuilder b({4, 6}, 4);
  b.apps({"a", "b"})
      .unknown("u")
      .page("p1", appsInReadingOrder({"a"}))
      .page("p2", {})
      .page("p3", {}, {}, PageVisibility::hidden)
      .page("p4", appsInReadingOrder({"b"}), {}, PageVisibility::unknown)
      .page("p5", {}, {Item::unknown("u")});
  return b;
}

struct PreviewCase {
  const char* name;
  OrganizationMode mode;
  OptimizationVisibilityPolicy policy;
  Blockers expected;
};

TEST(PreviewBlockers, PageRulesDependOnModeAndPolicy) {
  const Layout layout = pagesOfEveryKind().build();
  // The expected lists go by kind of blocker, not by page: p5 comes first, then p4, then p2.
  const auto unresolved = OptimizationBlocker::unresolvedGeometry("p5");
  const auto unknown = OptimizationBlocker::unknownPageVisibility("p4");
  const auto empty = OptimizationBlocker::emptyOrdinaryPage("p2");
  const PreviewCase cases[] = {
      // The empty hidden page and the page holding only unresolved items are never empty
      // ordinary pages.
      {"preserve, known visibility required", kPreserve, kRequireKnown, {unresolved, unknown, empty}},
      {"preserve, imported working pages", kPreserve, kImported, {unresolved, empty}},
      {"total efficiency, known visibility required", kTotal, kRequireKnown, {unresolved, unknown}},
      {"total efficiency, imported working pages", kTotal, kImported, {unresolved}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(previewBlockers(layout, c.mode, c.policy), c.expected) << c.name;
    // Both entry points must give the same blockers for the same mode and policy.
    EXPECT_EQ(previewValidation(layout, c.mode, c.policy).blockers, c.expected) << c.name;
  }
}

TEST(PreviewBlockers, AStructuralIssueIsReportedAlone) {
  // The pages alone would give three blockers under this mode and policy, so a single one shows
  // that a structural issue hides the page rules.
  const Layout layout = pagesOfEveryKind().apps({"banked"}).bank({Item::app("banked")}).build();
  const auto issues = LayoutValidator::validateStructure(layout, ValidationStage::completeProposal);
  // Pins the issue list first; otherwise an empty or different list would pass into the expected
  // blocker below and still compare equal.
  ASSERT_EQ(issues, LayoutIssues{LayoutIssue::of(LayoutIssue::Code::bankNotEmpty)});
  EXPECT_EQ(previewBlockers(layout, kPreserve, kRequireKnown), Blockers{OptimizationBlocker::invalidLayout(issues)});
}

TEST(PreviewBlockers, AnOptimisableLayoutHasNone) {
  // The empty p2 is hidden, so it passes even the pair of mode and policy that gave the most
  // blockers above.
  const Layout layout = tt::LayoutBuilder({4, 6}, 4)
                            .apps({"a", "b"})
                            .page("p1", appsInReadingOrder({"a"}))
                            .page("p2", {}, {}, PageVisibility::hidden)
                            .dock({Item::app("b")})
                            .build();
  EXPECT_EQ(previewValidation(layout, kPreserve, kRequireKnown), OptimizationPreviewValidation{});
}

// --- activityArithmeticFits ------------------------------------------------------------

struct FitsCase {
  const char* name;
  int pageCount;
  std::map<std::string, double> launchWeights;
  std::vector<double> transitionWeights;
  double aspectRatio;
  bool capped;
  bool fits;
};

// The first page holds app a and the others are empty. A count of 0 gives a layout that defines
// the app but has no page.
Layout layoutWithPages(int count) {
  tt::LayoutBuilder b({4, 6}, 4);
  b.apps({"a"});
  for (int i = 0; i < count; ++i)
    b.page("p" + std::to_string(i), i == 0 ? appsInReadingOrder({"a"}) : std::vector<Placement>{});
  return b.build();
}

TEST(ActivityArithmeticFits, RejectsWeightsThatCouldOverflowAnyCost) {
  const double aspect = 9.0 / 19.0;
  // A transition can cross at most pages - 1 swipes. With three pages 1e308 * 2 passes the
  // greatest double of about 1.8e308, with two pages 1e308 * 1 fits, and with one page the factor
  // is 0. For launches an aspect ratio of 1 gives a diagonal of about 1.414: M / 1.2 times that is
  // 1.18 M and overflows, while M / 1.5 gives 0.94 M and fits.
  const FitsCase cases[] = {
      {"ordinary weights", 3, {{"a", 5}, {"b", 0}}, {1, 2}, aspect, false, true},
      {"a capped model", 3, {{"a", 1}}, {1}, aspect, true, false},
      {"a negative launch weight", 3, {{"a", -1}}, {}, aspect, false, false},
      {"a NaN launch weight", 3, {{"a", kNaN}}, {}, aspect, false, false},
      {"a launch-weight sum past the greatest double", 1, {{"a", 1e308}, {"b", 1e308}}, {}, aspect, false, false},
      {"a NaN transition weight", 3, {}, {kNaN}, aspect, false, false},
      {"a negative transition weight", 3, {}, {-1}, aspect, false, false},
      {"a transition weight times (pages - 1) past the greatest double", 3, {}, {1e308}, aspect, false, false},
      {"the same weight with two pages", 2, {}, {1e308}, aspect, false, true},
      {"a transition total past the greatest double", 2, {}, {1e308, 1e308}, aspect, false, false},
      {"a single page makes every transition term zero", 1, {}, {1e308, 1e308, M}, aspect, false, true},
      {"no pages at all", 0, {}, {M}, aspect, false, true},
      {"the launch sum times the diagonal past the greatest double", 3, {{"a", M / 1.2}}, {}, 1, false, false},
      {"the launch sum times the diagonal within it", 3, {{"a", M / 1.5}}, {}, 1, false, true},
      {"an infinite aspect ratio", 3, {{"a", 1}}, {}, kInfinity, false, false},
      {"a NaN aspect ratio", 3, {{"a", 1}}, {}, kNaN, false, false},
  };
  for (const auto& c : cases) {
    ActivityModel model;
    model.appLaunchWeights = c.launchWeights;
    // Neither endpoint is an app of the layout, yet the weight still counts; the check looks at
    // the model's numbers, not at what is placed.
    for (const double w : c.transitionWeights) model.validTransitions.push_back({"x", "y", w, false});
    model.arithmeticCapped = c.capped;
    OptimizerCancellationProbe probe;
    EXPECT_EQ(activityArithmeticFits(layoutWithPages(c.pageCount), model, probe, c.aspectRatio), c.fits) << c.name;
    // Shows that a false answer came from the arithmetic and not from cancellation.
    EXPECT_FALSE(probe.isCancelled()) << c.name;
  }
}

TEST(ActivityArithmeticFits, TicksOncePerWeightAndFailsOnCancellation) {
  ActivityModel model;
  // The identifiers must differ, since equal keys would collapse in the map and lower the tick
  // count.
  for (int i = 0; i < 100; ++i) model.appLaunchWeights["app" + std::to_string(i)] = 1;
  for (int i = 0; i < 27; ++i) model.validTransitions.push_back({"x", "y", 1, false});
  int asked = 0;
  OptimizerCancellationProbe probe([&asked] {
    ++asked;
    return true;
  });
  // 127 ticks: the caller is not asked yet.
  EXPECT_TRUE(activityArithmeticFits(layoutWithPages(2), model, probe, 0.5));
  EXPECT_EQ(asked, 0);
  // 100 launch weights and 27 transitions make exactly one tick each.
  EXPECT_EQ(probe.operationsSinceCheck(), 127);

  // One more transition makes the 128th tick, which asks and is told to stop.
  model.validTransitions.push_back({"x", "y", 1, false});
  // A new probe is needed because the first still holds 127 ticks and would ask on the very next
  // one.
  OptimizerCancellationProbe fresh([&asked] {
    ++asked;
    return true;
  });
  EXPECT_FALSE(activityArithmeticFits(layoutWithPages(2), model, fresh, 0.5));
  // The counter is shared with the first probe, which never asked, so this single call belongs to
  // the 128th tick.
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(fresh.isCancelled());
}

// --- freeCells -------------------------------------------------------------------------

struct FreeCellsCase {
  const char* name;
  int64_t columns;
  int64_t rows;
  int64_t needed;
  // Limits the cells visited, not the free cells found.
  int64_t maximum;
  // When true, the walk goes on past the needed count until the grid or the limit ends.
  bool collectAll;
  std::vector<CellRect> cells;
  // True when the walk reached the end of the grid, even if it also met the needed count there.
  bool complete;
};

std::vector<CellRect> cellsAt(const std::vector<std::pair<int64_t, int64_t>>& columnRows) {
  std::vector<CellRect> cells;
  for (const auto& [column, row] : columnRows) cells.push_back(CellRect{column, row, 1, 1});
  return cells;
}

TEST(FreeCells, WalkTheGridWithinTheLimit) {
  // A 2 x 2 widget at (0, 0), an unknown item at (3, 2); apps and folders do not occupy
  // cells here.
  const Page page("p1", PageVisibility::visible,
                  {at(Item::widget("w"), 0, 0, 2, 2), at(Item::app("a"), 2, 0), at(Item::folder("f"), 3, 1),
                   at(Item::unknown("u"), 3, 2)},
                  {});
  constexpr int64_t kHuge = std::numeric_limits<int64_t>::max();
  // Lists cells row by row, the order in which the walk must return them. 24 cells less 4 for the
  // widget and 1 for the unknown item leave 19.
  std::vector<std::pair<int64_t, int64_t>> everyFree;
  for (int64_t row = 0; row < 6; ++row)
    for (int64_t column = 0; column < 4; ++column)
      if (!(row < 2 && column < 2) && !(row == 2 && column == 3)) everyFree.emplace_back(column, row);

  // A limit of 10 visits rows 0 and 1 and two cells of row 2, which gives 2 + 2 + 2 free cells.
  // Asking for 19 meets the last free cell at (3, 5), the end of the grid, so the walk is
  // complete. In the last case columns times rows does not fit in int64_t, yet five visited cells
  // still give columns 2 to 4.
  const FreeCellsCase cases[] = {
      {"the limit cuts the walk", 4, 6, 1, 10, true, cellsAt({{2, 0}, {3, 0}, {2, 1}, {3, 1}, {0, 2}, {1, 2}}), false},
      {"a limit beyond the grid", 4, 6, 1, 100, true, cellsAt(everyFree), true},
      {"a limit of exactly the grid", 4, 6, 1, 24, true, cellsAt(everyFree), true},
      {"without collect all, stop at the needed count", 4, 6, 3, 100, false, cellsAt({{2, 0}, {3, 0}, {2, 1}}), false},
      {"the needed count found on the last cell", 4, 6, 19, 100, false, cellsAt(everyFree), true},
      {"no columns", 0, 6, 1, 100, true, {}, true},
      {"negative rows", 4, -1, 1, 100, true, {}, true},
      {"a grid whose cell count overflows", kHuge, 2, 1, 5, true, cellsAt({{2, 0}, {3, 0}, {4, 0}}), false},
  };
  for (const auto& c : cases) {
    const FreeCells result = freeCells(page, c.columns, c.rows, c.needed, c.maximum, c.collectAll);
    EXPECT_EQ(result.cells, c.cells) << c.name;
    EXPECT_EQ(result.complete, c.complete) << c.name;
  }
}

TEST(FreeCells, RectanglesFarOffTheGridCoverNothing) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // The widget ends at kMin + kMax = -1, just short of the grid. For the unknown item, column plus
  // width would leave the int64_t range, so its far edge can't be found by plain addition.
  const Page page("p1", PageVisibility::visible,
                  {at(Item::widget("w"), kMin, kMin, kMax, kMax), at(Item::unknown("u"), kMax, 0, kMax, 1)}, {});
  const FreeCells result = freeCells(page, 2, 1, 1, 10, true);
  EXPECT_EQ(result.cells, cellsAt({{0, 0}, {1, 0}}));
  // The grid has two cells and the limit is 10, so the walk must end at the grid and report itself
  // complete.
  EXPECT_TRUE(result.complete);
}

}  // namespace
}  // namespace tessaloom::optimizer::OrganizationOptimizer
