/*
 * Checks a layout and its activity data for the optimizer and finds free cells on a page. One
 * check lists what blocks a preview and stops early on structural issues. Another tests whether
 * the weight sums stay finite even in the worst arrangement. The cell scan walks the grid row by
 * row up to a limit and reports whether it covered all of it. No state is kept between calls.
 */
#include "TessaloomLayout/optimizer/PreviewValidation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "TessaloomLayout/editor/LayoutValidator.h"
#include "TessaloomLayout/optimizer/SaturatingArithmetic.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;
using namespace editor;
using namespace activity;

namespace {

// Whether the cell (column, row) lies inside `rect`; differences taken unsigned so that
// no rectangle, however far off the grid, overflows.
bool rectCovers(const CellRect& rect, int64_t column, int64_t row) {
  if (rect.width < 1 || rect.height < 1 || column < rect.column || row < rect.row) return false;
  // The test above ensures the true differences are not negative. For a rectangle starting at the
  // lowest int64 value, column 0 gives 2^63, which exceeds any width, where signed subtraction
  // would overflow.
  return static_cast<uint64_t>(column) - static_cast<uint64_t>(rect.column) < static_cast<uint64_t>(rect.width) &&
         static_cast<uint64_t>(row) - static_cast<uint64_t>(rect.row) < static_cast<uint64_t>(rect.height);
}

}  // namespace

std::vector<OptimizationBlocker> previewBlockers(const Layout& layout, OrganizationMode organizationMode,
                                                 OptimizationVisibilityPolicy visibilityPolicy) {
  LayoutIssues issues = LayoutValidator::validateStructure(layout, ValidationStage::completeProposal);
  // Structural issues are returned alone; the checks below run only on a layout that passed.
  if (!issues.empty()) return {OptimizationBlocker::invalidLayout(std::move(issues))};

  std::vector<OptimizationBlocker> blockers;
  const auto& pages = *layout.pages;
  for (const Page& page : pages)
    if (!page.unresolvedItems.empty()) blockers.push_back(OptimizationBlocker::unresolvedGeometry(page.id));
  if (visibilityPolicy == OptimizationVisibilityPolicy::requireKnownVisibility) {
    for (const Page& page : pages)
      if (page.visibility == PageVisibility::unknown)
        blockers.push_back(OptimizationBlocker::unknownPageVisibility(page.id));
  }
  // A page with unresolved items was reported above and does not also count as empty.
  if (organizationMode == OrganizationMode::preserveMyOrganization) {
    for (const Page& page : pages)
      if (!page.isHidden() && page.placements.empty() && page.unresolvedItems.empty())
        blockers.push_back(OptimizationBlocker::emptyOrdinaryPage(page.id));
  }

  // Keeps the first occurrence of each blocker, so the order of the checks is preserved.
  std::vector<OptimizationBlocker> distinct;
  for (auto& blocker : blockers)
    if (std::find(distinct.begin(), distinct.end(), blocker) == distinct.end()) distinct.push_back(std::move(blocker));
  return distinct;
}

OptimizationPreviewValidation previewValidation(const Layout& layout, OrganizationMode organizationMode,
                                                OptimizationVisibilityPolicy visibilityPolicy) {
  return {previewBlockers(layout, organizationMode, visibilityPolicy)};
}

bool activityArithmeticFits(const Layout& layout, const ActivityModel& model, OptimizerCancellationProbe& probe,
                            double screenAspectRatio) {
  constexpr double M = kGreatestFiniteDouble;
  // False also results from a cancelled probe, so it does not prove an overflow.
  if (model.arithmeticCapped) return false;

  SaturatingSum launchSum;
  for (const auto& entry : model.appLaunchWeights) {
    if (probe.tick()) return false;
    if (!isValidWeight(entry.second)) return false;
    launchSum.add(entry.second);
    if (launchSum.overflowed()) return false;
  }

  // The farthest two pages of any arrangement lie pageCount − 1 swipes apart.
  const size_t pageCount = layout.pages.size();
  // The guard keeps the unsigned `pageCount - 1` from wrapping when there are no pages.
  const double farthest = pageCount < 2 ? 0.0 : static_cast<double>(pageCount - 1);
  SaturatingSum transitionSum;
  for (const AppTransitionWeight& t : model.validTransitions) {
    if (probe.tick()) return false;
    if (!isValidWeight(t.weight)) return false;
    double term = 0;
    if (t.weight != 0 && farthest != 0) {
      // Tested by division before multiplying, so the product stays finite. With 5 pages
      // `farthest` is 4, and a weight above M / 4 fails.
      if (t.weight > M / farthest) return false;
      term = t.weight * farthest;
    }
    transitionSum.add(term);
    if (transitionSum.overflowed()) return false;
  }

  // The largest reach distance: the screen's diagonal in units of its height.
  const double diagonal = std::sqrt(screenAspectRatio * screenAspectRatio + 1);
  if (!std::isfinite(diagonal)) return false;
  // Bounds the reach cost as if all launches happened at the largest distance.
  return !saturatingProductReporting(launchSum.value(), diagonal).overflow;
}

FreeCells freeCells(const Page& page, int64_t columns, int64_t rows, int64_t neededCount, int64_t maximumCells,
                    bool collectAll) {
  FreeCells result;
  if (columns <= 0 || rows <= 0) {
    result.complete = true;
    return result;
  }
  int64_t total = 0;
  const bool totalOverflows = __builtin_mul_overflow(columns, rows, &total);
  // The clamped total only limits the scan; `complete` stays false in this case.
  if (totalOverflows) total = std::numeric_limits<int64_t>::max();
  // A negative `maximumCells` becomes 0, so nothing is examined.
  const int64_t toExamine = std::max<int64_t>(0, std::min(total, maximumCells));

  // Only these kinds block a cell; one under an app is still reported as free.
  std::vector<CellRect> fixed;
  for (const Placement& placement : *page.placements)
    if (placement.item.kind == Item::Kind::widget || placement.item.kind == Item::Kind::unknown)
      fixed.push_back(placement.cells);

  int64_t examined = 0;
  for (int64_t row = 0; row < rows && examined < toExamine; ++row) {
    for (int64_t column = 0; column < columns && examined < toExamine; ++column) {
      if (!collectAll && static_cast<int64_t>(result.cells.size()) >= neededCount) break;
      ++examined;
      const bool covered =
          std::any_of(fixed.begin(), fixed.end(), [&](const CellRect& rect) { return rectCovers(rect, column, row); });
      if (!covered) result.cells.push_back(CellRect{column, row, 1, 1});
    }
    // The inner break leaves only the column loop, so the test is repeated here.
    if (!collectAll && static_cast<int64_t>(result.cells.size()) >= neededCount) break;
  }
  // Means that the whole grid was examined, not that enough cells were found. A 4 by 6 grid with a
  // limit of 10 stops after 10 of 24 cells and is incomplete.
  result.complete = !totalOverflows && examined == total;
  return result;
}

}  // namespace tessaloom::optimizer::OrganizationOptimizer
