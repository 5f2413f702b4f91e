// Page plans: which page each movable item goes to, evaluated without building a layout.
// An evaluation gives the swipe cost implied by the pages that survive, how many pages
// stay occupied, the launch weight landing on the first page and the surviving pages'
// item counts, compared like candidate scores without the reach cost.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/optimizer/ActivityModel.h"
#include "TessaloomLayout/optimizer/CostModel.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

// A transition between two movable items, by item index.
struct ItemTransition {
  int64_t from = 0;
  int64_t to = 0;
  double weight = 0;
  bool operator==(const ItemTransition&) const = default;
};

struct PagePlanEvaluation {
  double swipeCost = 0;
  int64_t occupiedPages = 0;
  double firstPageLaunchWeight = 0;
  std::vector<int64_t> orderedLoads;

  // Lower cost, then fewer occupied pages, then heavier first page, then fuller earlier
  // pages.
  static bool isBetter(const PagePlanEvaluation& a, const PagePlanEvaluation& b);
  bool operator==(const PagePlanEvaluation&) const = default;
};

// Per listed page, in list order: (page index, free cells movable items may use), cells
// covered by widgets and unknown items excluded, at most max(1, items) and at most
// `cellScanLimit` cells visited.
std::vector<std::pair<int64_t, int64_t>> freeCellCapacityEntries(const std::vector<int64_t>& pages,
                                                                 const model::Layout& layout,
                                                                 const std::vector<model::Item>& items,
                                                                 int64_t cellScanLimit);

// A page plan: the page index of each movable item, by item index.
using PagePlanAssignment = std::vector<int64_t>;

// Each item's first page (in page order, hidden pages counted) whose placements hold it.
// Nothing when some item stands on no page.
std::optional<PagePlanAssignment> currentPageAssignment(const std::vector<model::Item>& items,
                                                        const model::Layout& layout);

// The placements whose item is a widget or an unknown item, in order.
std::vector<model::Placement> fixedPlacements(const std::vector<model::Placement>& placements);
// Per page of the layout: how many of its placements are fixed.
std::vector<int64_t> fixedPlacementCounts(const model::Layout& layout);

// Per page of the layout: how many items the assignment puts there. Ticks the probe once
// per item; nothing when cancelled. Every page index must be valid.
std::optional<std::vector<int64_t>> pageLoads(const PagePlanAssignment& assignment, const model::Layout& layout,
                                              OptimizerCancellationProbe& probe);

// Whether `page` may be dropped when it ends up empty: no items, no unresolved items, no
// custom name, not hidden, and either visible without captured state or listed in
// `pageIDs`.
bool pageIsDroppable(const model::Page& page, bool hasItems, const std::set<std::string>& pageIDs);

// The pages of `order` that survive: all but the droppable ones without items or fixed
// placements, in walk order. Ticks the probe once per page; pages met after a
// cancellation are left out.
std::vector<int64_t> retainedPages(const std::vector<int64_t>& order, const model::Layout& layout,
                                   const std::vector<int64_t>& loads, const std::vector<int64_t>& fixedCounts,
                                   const std::set<std::string>& pageIDs, OptimizerCancellationProbe& probe);

// Evaluates a plan over the eligible pages `order` (page order). With `reordersByWeight`
// the retained pages are counted heaviest first. Transitions whose ends stand on no
// counted page cost nothing. Nothing when cancelled.
std::optional<PagePlanEvaluation> evaluatePagePlan(
    const PagePlanAssignment& assignment, const model::Layout& layout, const std::vector<int64_t>& order,
    const std::vector<int64_t>& fixedCounts, const std::set<std::string>& pageIDs, bool reordersByWeight,
    const std::vector<model::Item>& items, const ItemWeights& itemWeights,
    const std::vector<ItemTransition>& transitions, OptimizerCancellationProbe& probe);
// The same with each item's launch weight looked up once by the caller, by item index.
std::optional<PagePlanEvaluation> evaluatePagePlan(const PagePlanAssignment& assignment, const model::Layout& layout,
                                                   const std::vector<int64_t>& order,
                                                   const std::vector<int64_t>& fixedCounts,
                                                   const std::set<std::string>& pageIDs, bool reordersByWeight,
                                                   const std::vector<double>& itemLaunchWeights,
                                                   const std::vector<ItemTransition>& transitions,
                                                   OptimizerCancellationProbe& probe);

}  // namespace tessaloom::optimizer::OrganizationOptimizer
