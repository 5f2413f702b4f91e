// Page plans: which page each movable item goes to, evaluated without building a layout.
// An evaluation gives the swipe cost implied by the pages that survive, how many pages
// stay occupied, the launch weight landing on the first page and the surviving pages'
// item counts, compared like candidate scores without the reach cost.
#pragma once

#include <cstdint>
#include <memory>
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

// ---- Comparing many plans of one layout quickly
//
// A plan's swipe cost is a floating-point sum taken in transition order; summing each item
// pair's weights first would round differently. So the plans of one sweep are compared
// through an interval that provably holds that sum: the weights scaled to integers give an
// exact integer cost per plan, updated from the sweep's baseline for the items a plan
// moves, and the sum in transition order lies within a known distance of it. Only when two
// intervals overlap is the sum taken in transition order, once per plan.

// The sum in transition order of weight ⊗ distance, as evaluatePagePlan takes it, with
// `position` giving each page's counted position (negative: not counted).
double pagePlanSwipeCost(const PagePlanAssignment& assignment, const std::vector<int64_t>& position,
                         const std::vector<ItemTransition>& transitions);

// A plan's swipe cost: within [low, high], and exactly `exact->value` once asked.
struct BoundedPlanCost {
  struct Exact {
    PagePlanAssignment assignment;
    std::vector<int64_t> position;
    std::optional<double> value;
  };
  double low = 0;
  double high = 0;
  std::shared_ptr<Exact> exact;  // plans sharing one have the same cost

  // The cost in transition order, walked on first use.
  double value(const std::vector<ItemTransition>& transitions) const;
};

// -1, 0 or 1 as a's exact cost is below, equal to or above b's.
int compareCosts(const BoundedPlanCost& a, const BoundedPlanCost& b, const std::vector<ItemTransition>& transitions);

// A page plan evaluation whose swipe cost is bounded; ordered exactly like
// PagePlanEvaluation.
struct BoundedPagePlanEvaluation {
  BoundedPlanCost swipeCost;
  int64_t occupiedPages = 0;
  double firstPageLaunchWeight = 0;
  std::vector<int64_t> orderedLoads;

  static bool isBetter(const BoundedPagePlanEvaluation& a, const BoundedPagePlanEvaluation& b,
                       const std::vector<ItemTransition>& transitions);
  PagePlanEvaluation exact(const std::vector<ItemTransition>& transitions) const;
};

// The integer image of a set of transitions for plans of layouts with at most `pageCount`
// pages, and the baseline plan the bounds of other plans are taken from.
class PagePlanCostIndex {
 public:
  PagePlanCostIndex(const std::vector<ItemTransition>& transitions, size_t itemCount, size_t pageCount);

  // Whether plans get bounds; otherwise every cost is walked in transition order.
  bool usable() const { return usable_; }
  // Takes the plan the next bounds are worked out from. The layout must have at most
  // `pageCount` pages.
  void setBaseline(const PagePlanAssignment& baseline, size_t layoutPageCount);
  // The cost of `assignment` with counted positions `position`. `baselineCost` and
  // `baselinePosition` (the baseline's evaluation, when known) let a plan that moves
  // only unlinked items share the baseline's exact cost.
  BoundedPlanCost bound(const PagePlanAssignment& assignment, const std::vector<int64_t>& position,
                        const BoundedPlanCost* baselineCost, const std::vector<int64_t>* baselinePosition) const;

 private:
  struct Partner {
    int64_t item;
    int64_t weight;  // scaled
  };
  struct PagePair {
    int64_t first;
    int64_t second;
    int64_t weight;  // scaled
  };

  bool usable_ = false;
  bool allZero_ = false;  // every weight is zero: every plan costs exactly 0
  size_t pageCount_ = 0;
  int scale_ = 0;                               // weights are multiplied by 2^scale_
  double transitionCount_ = 0;                  // for the rounding bounds
  std::vector<std::vector<Partner>> partners_;  // by item: linked items, scaled pair weight
  std::vector<bool> linked_;                    // by item: some transition of positive weight to another item
  PagePlanAssignment baseline_;
  std::vector<PagePair> baselinePages_;  // scaled weight between pages under the baseline
  mutable std::vector<char> moved_;
};

// evaluatePagePlan with a bounded cost: the same ticks and the same answer, the cost
// bounded through `index` (walked in transition order when the index is not usable).
std::optional<BoundedPagePlanEvaluation> evaluateBoundedPagePlan(
    const PagePlanAssignment& assignment, const model::Layout& layout, const std::vector<int64_t>& order,
    const std::vector<int64_t>& fixedCounts, const std::set<std::string>& pageIDs, bool reordersByWeight,
    const std::vector<double>& itemLaunchWeights, const std::vector<ItemTransition>& transitions,
    const PagePlanCostIndex& index, const BoundedPagePlanEvaluation* baseline,
    const std::vector<int64_t>* baselinePosition, std::vector<int64_t>* positionOut, OptimizerCancellationProbe& probe);

}  // namespace tessaloom::optimizer::OrganizationOptimizer
