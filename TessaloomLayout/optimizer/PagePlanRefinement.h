// Moving whole groups of apps used one after another between pages: a pass of sweeps
// over page plans that builds and offers only plans beating the sweep's start.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/optimizer/ActivityModel.h"
#include "TessaloomLayout/optimizer/CostModel.h"
#include "TessaloomLayout/optimizer/OptimizerRun.h"
#include "TessaloomLayout/optimizer/PagePlanEvaluation.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

// Offered a built candidate; true when the caller accepted it.
using PlanAcceptance = std::function<bool(const model::Layout& candidate)>;
// Whether page `pageIndex` of `layout` takes part.
using PagePredicate = std::function<bool(const model::Layout& layout, int64_t pageIndex)>;

// Runs sweeps from `layout` until one accepts nothing, `budget` trial plans were
// evaluated or the probe cancels. Returns the number of trial plans evaluated.
int64_t refinePagePlan(const model::Layout& layout, const std::vector<model::Item>& movableItems,
                       const ItemWeights& itemWeights, const ActivityModel& model, int64_t budget,
                       int64_t cellScanLimit, const std::set<std::string>& pageIDs, bool reordersByWeight,
                       const PlanAcceptance& accept, OptimizerCancellationProbe& probe,
                       const PagePredicate& pageIsEligible);

// ---- Supporting operations

// Item indices, ascending.
using ItemGroup = std::vector<int64_t>;

// The movable items linked by the activity: the transitions between them by item index
// (model order), and the groups of items connected by transitions of positive weight
// between different items (each ascending, listed by their smallest index; an item
// without links is a group of one).
struct PagePlanLinks {
  std::vector<ItemTransition> transitions;
  std::vector<ItemGroup> groups;
};

// Nothing when the probe cancels.
std::optional<PagePlanLinks> pagePlanLinks(const model::Layout& layout, const std::vector<model::Item>& movableItems,
                                           const ActivityModel& model, OptimizerCancellationProbe& probe);

// For each group, its items assigned to `page` (possibly none).
std::vector<ItemGroup> groupPiecesOnPage(const std::vector<ItemGroup>& groups, const PagePlanAssignment& assignment,
                                         int64_t page);
std::vector<ItemGroup> nonEmptyGroups(const std::vector<ItemGroup>& groups);
bool groupIsIntact(const ItemGroup& group, const PagePlanAssignment& assignment);
// The groups whose items all stand on one page.
std::vector<ItemGroup> intactGroups(const std::vector<ItemGroup>& groups, const PagePlanAssignment& assignment);
ItemGroup itemsOffPage(const ItemGroup& group, const PagePlanAssignment& assignment, int64_t page);
std::vector<int64_t> pagesExcluding(const std::vector<int64_t>& pages, int64_t page);
// The pages whose capacity is at least their load plus the group's size (a page without
// a capacity entry has capacity 0).
std::vector<int64_t> pagesWithRoom(const std::vector<int64_t>& pages, const std::vector<int64_t>& loads,
                                   const ItemGroup& group, const PageCapacities& capacities);
// The first page of `pages` below `bound` with room for the group.
std::optional<int64_t> firstPageWithRoom(const std::vector<int64_t>& pages, int64_t bound,
                                         const std::vector<int64_t>& loads, const ItemGroup& group,
                                         const PageCapacities& capacities);
std::vector<ItemGroup> singletonGroups(const ItemGroup& group);

// What one sweep offers its plans against, and what it has accepted so far.
struct PagePlanSweep {
  const model::Layout& workingLayout;
  const std::vector<model::Item>& movableItems;
  const ItemWeights& itemWeights;
  const std::vector<int64_t>& eligiblePages;
  int64_t cellScanLimit = 0;
  const std::set<std::string>& pageIDs;
  const PlanAcceptance& accept;
  PagePlanEvaluation baseline;
  std::optional<PagePlanEvaluation> best;  // the last accepted plan's evaluation
  std::optional<model::Layout> accepted;   // the last accepted layout, tidied
};

// Builds the plan packed on the eligible pages and hands it to `accept`; when accepted,
// records the tidied layout in the sweep and answers true.
bool offerPagePlan(const PagePlanAssignment& assignment, PagePlanSweep& sweep);

// Offers a plan that beats the sweep's baseline and is not beaten by its best plan: builds
// it packed on the eligible pages, hands it to `accept` and, when accepted, records the
// tidied layout and the plan's evaluation in the sweep.
void considerPagePlan(const PagePlanAssignment& assignment, const PagePlanEvaluation& evaluation, PagePlanSweep& sweep);

}  // namespace tessaloom::optimizer::OrganizationOptimizer
