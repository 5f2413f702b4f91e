// Widget consolidation on a 4 × 6 Home Screen: arrangements of the movable widgets over
// the eligible pages, apps and folders re-flowed into the cells left free, every complete
// arrangement evaluated as a candidate; and the fallback record of the arrangement that
// leaves the fewest occupied pages.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/optimizer/ActivityModel.h"
#include "TessaloomLayout/optimizer/CandidateLayoutBuilding.h"
#include "TessaloomLayout/optimizer/OptimizerRun.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

// The consolidated candidate with the fewest occupied eligible pages, then the lowest
// swipe cost (infinity when absent), seen by evaluateConsolidationCandidate.
struct ConsolidationFallback {
  model::Layout layout;
  int64_t occupiedPageCount = 0;
  double swipeCost = 0;
};

// evaluateCandidate, then the fallback update, whatever the evaluation decided: the
// candidate tidied again (normalizeEmptyPages, no page ordering) replaces the record when
// it occupies fewer eligible pages, or as many at a strictly lower swipe cost.
void evaluateConsolidationCandidate(const model::Layout& candidate, OptimizerRunState& run,
                                    const EvaluationSettings& settings, std::optional<ConsolidationFallback>& fallback);

// The incumbent's occupied eligible page count when its numeric swipe cost is exactly 0;
// nothing otherwise. The search prunes arrangements that already occupy more pages.
std::optional<int64_t> zeroSwipeIncumbentPageCount(const OptimizerRunState& run);

struct WidgetConsolidationRun {
  bool ran = false;   // false for a grid other than 4 × 6 or without a movable widget
  int64_t nodes = 0;  // search nodes counted
  bool operator==(const WidgetConsolidationRun&) const = default;
};

// Searches widget arrangements of `layout` within `nodeBudget` nodes. `tick` is the run's
// probe tick; `zeroSwipeIncumbentPageCount` answers the incumbent's occupied page count
// when its swipe cost is 0; `evaluate` receives each complete candidate.
WidgetConsolidationRun consolidateWidgets(const model::Layout& layout, const std::vector<model::Item>& items,
                                          const ItemWeights& itemWeights, const ActivityModel& model,
                                          int64_t nodeBudget, int64_t cellLimit, bool packed,
                                          const std::function<bool()>& tick,
                                          const PreferredReachConfiguration& preferredReach,
                                          const std::function<std::optional<int64_t>()>& zeroSwipeIncumbentPageCount,
                                          const std::function<void(const model::Layout&)>& evaluate);

// ---- Supporting operations, shared with the greedy consolidation

// The origins a w × h widget may take on a columns × rows grid: even rows, and even
// columns for a 2 × 2 widget or column 0 for any other size; row by row, columns
// ascending. None when the widget is empty or larger than the grid.
std::vector<model::CellRect> widgetOriginCandidates(int64_t width, int64_t height, int64_t columns, int64_t rows);

// The cells of the page, among the first min(cellLimit, columns × rows) in reading order,
// that no widget or unknown-item placement covers (apps and folders never block).
int64_t freeSingleCellCount(const model::Layout& layout, int64_t pageIndex, int64_t cellLimit);

// Whether `placement` is a widget that may move: its identifier names an entry of the
// layout's widgets whose reported size ("small" 2 × 2, "medium" 4 × 2, "large" 4 × 4)
// matches its cells. Any other widget, and every unknown item, stays where it is.
bool isConsolidationWidget(const model::Placement& placement, const model::Layout& layout);

// The movable widget placements of `pageIndices`, page by page in list order, placements
// in stored order.
std::vector<model::Placement> consolidationWidgets(const model::Layout& layout,
                                                   const std::vector<int64_t>& pageIndices);

// Larger area first; equal areas by item sort key ascending.
void sortConsolidationWidgets(std::vector<model::Placement>& widgets);

// The pages sorted by the number of app and folder placements they hold, most first,
// equal counts by lower index.
std::vector<int64_t> consolidationPageOrder(const model::Layout& layout, const std::vector<int64_t>& pageIndices);

// A copy of `layout` in which each page of `pageIndices` loses its app and folder
// placements and every placement of one of `listedItems`; other placements keep their
// order and other pages are untouched.
model::Layout removeAppsAndListedItems(const model::Layout& layout, const std::vector<int64_t>& pageIndices,
                                       const std::vector<model::Item>& listedItems);

// ---- The search itself

// The item assignment of the leaves for one free-cell vector (page -> free cells);
// nothing when the items do not fit. consolidateWidgets uses greedyAssignment.
using ConsolidationAssigner = std::function<std::optional<PageAssignment>(const PageCapacities& freeCells)>;

// What every node of one search reads.
struct WidgetSearch {
  std::vector<model::Placement> entries;  // the movable widgets as in the input, sorted
  std::vector<int64_t> eligiblePages;     // ascending
  std::vector<int64_t> pageOrder;         // the same pages in search order
  const std::vector<model::Item>* items = nullptr;
  const ItemWeights* itemWeights = nullptr;
  int64_t nodeBudget = 0;
  int64_t cellLimit = 0;
  bool packed = false;
  PreferredReachConfiguration preferredReach;
  std::function<bool()> tick;  // true when cancelled
  std::function<std::optional<int64_t>()> zeroSwipeIncumbentPageCount;
  std::function<void(const model::Layout&)> evaluate;
  ConsolidationAssigner assign;
};

// What the nodes of one search share and update.
struct WidgetSearchState {
  int64_t nodes = 0;
  bool searchBounded = false;  // the budget stopped the search
  std::set<std::vector<int64_t>> infeasible;
  std::map<std::vector<int64_t>, PageAssignment> assignments;
};

// One node: places entry `depth` on every allowed free rectangle of every page in search
// order and recurses; at depth == entries.size() re-flows the items into the free cells
// of `working` and hands the built candidate to `evaluate`.
void searchWidgetPlacements(int64_t depth, const model::Layout& working, const WidgetSearch& search,
                            WidgetSearchState& state);

}  // namespace tessaloom::optimizer::OrganizationOptimizer
