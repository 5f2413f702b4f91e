#include "TessaloomLayout/optimizer/PagePlanEvaluation.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "TessaloomLayout/optimizer/CandidateScore.h"
#include "TessaloomLayout/optimizer/PreviewValidation.h"
#include "TessaloomLayout/optimizer/SaturatingArithmetic.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;

namespace {

bool isFixed(const Item& item) { return item.kind == Item::Kind::widget || item.kind == Item::Kind::unknown; }

bool containsID(const std::set<std::string>& ids, const std::string& id) {
  if (ids.contains(id)) return true;
  return std::any_of(ids.begin(), ids.end(), [&](const std::string& candidate) { return sameText(candidate, id); });
}

}  // namespace

bool PagePlanEvaluation::isBetter(const PagePlanEvaluation& a, const PagePlanEvaluation& b) {
  if (a.swipeCost != b.swipeCost) return a.swipeCost < b.swipeCost;
  if (a.occupiedPages != b.occupiedPages) return a.occupiedPages < b.occupiedPages;
  if (a.firstPageLaunchWeight != b.firstPageLaunchWeight) return a.firstPageLaunchWeight > b.firstPageLaunchWeight;
  return packedPageCountsGreater(a.orderedLoads, b.orderedLoads);
}

std::vector<std::pair<int64_t, int64_t>> freeCellCapacityEntries(const std::vector<int64_t>& pages,
                                                                 const Layout& layout, const std::vector<Item>& items,
                                                                 int64_t cellScanLimit) {
  const int64_t need = std::max<int64_t>(1, static_cast<int64_t>(items.size()));
  std::vector<std::pair<int64_t, int64_t>> entries;
  entries.reserve(pages.size());
  for (const int64_t pageIndex : pages) {
    const Page& page = (*layout.pages)[static_cast<size_t>(pageIndex)];
    const FreeCells free = freeCells(page, layout.grid.columns, layout.grid.rows, need, cellScanLimit, false);
    entries.emplace_back(pageIndex, static_cast<int64_t>(free.cells.size()));
  }
  return entries;
}

std::optional<PagePlanAssignment> currentPageAssignment(const std::vector<Item>& items, const Layout& layout) {
  std::unordered_map<Item, int64_t, ItemHash> firstPage;
  const auto& pages = *layout.pages;
  for (size_t p = 0; p < pages.size(); ++p)
    for (const Placement& placement : *pages[p].placements)
      firstPage.try_emplace(placement.item, static_cast<int64_t>(p));

  PagePlanAssignment assignment;
  assignment.reserve(items.size());
  for (const Item& item : items) {
    const auto found = firstPage.find(item);
    if (found == firstPage.end()) return std::nullopt;
    assignment.push_back(found->second);
  }
  return assignment;
}

std::vector<Placement> fixedPlacements(const std::vector<Placement>& placements) {
  std::vector<Placement> fixed;
  for (const Placement& placement : placements)
    if (isFixed(placement.item)) fixed.push_back(placement);
  return fixed;
}

std::vector<int64_t> fixedPlacementCounts(const Layout& layout) {
  std::vector<int64_t> counts;
  counts.reserve(layout.pages.size());
  for (const Page& page : *layout.pages)
    counts.push_back(std::count_if(page.placements.begin(), page.placements.end(),
                                   [](const Placement& placement) { return isFixed(placement.item); }));
  return counts;
}

std::optional<std::vector<int64_t>> pageLoads(const PagePlanAssignment& assignment, const Layout& layout,
                                              OptimizerCancellationProbe& probe) {
  std::vector<int64_t> loads(layout.pages.size(), 0);
  for (const int64_t page : assignment) {
    if (probe.tick()) return std::nullopt;
    ++loads[static_cast<size_t>(page)];
  }
  return loads;
}

bool pageIsDroppable(const Page& page, bool hasItems, const std::set<std::string>& pageIDs) {
  if (hasItems || !page.unresolvedItems.empty() || page.customName || page.isHidden()) return false;
  if (page.visibility == PageVisibility::visible && page.opaqueState.empty()) return true;
  return containsID(pageIDs, page.id);
}

std::vector<int64_t> retainedPages(const std::vector<int64_t>& order, const Layout& layout,
                                   const std::vector<int64_t>& loads, const std::vector<int64_t>& fixedCounts,
                                   const std::set<std::string>& pageIDs, OptimizerCancellationProbe& probe) {
  std::vector<int64_t> retained;
  retained.reserve(order.size());
  for (const int64_t page : order) {
    if (probe.tick()) break;
    const auto p = static_cast<size_t>(page);
    const bool empty = loads[p] + fixedCounts[p] == 0;
    if (empty && pageIsDroppable((*layout.pages)[p], false, pageIDs)) continue;
    retained.push_back(page);
  }
  return retained;
}

std::optional<PagePlanEvaluation> evaluatePagePlan(const PagePlanAssignment& assignment, const Layout& layout,
                                                   const std::vector<int64_t>& order,
                                                   const std::vector<int64_t>& fixedCounts,
                                                   const std::set<std::string>& pageIDs, bool reordersByWeight,
                                                   const std::vector<Item>& items, const ItemWeights& itemWeights,
                                                   const std::vector<ItemTransition>& transitions,
                                                   OptimizerCancellationProbe& probe) {
  std::vector<double> weights;
  weights.reserve(items.size());
  for (const Item& item : items) weights.push_back(itemWeight(itemWeights, item));
  return evaluatePagePlan(assignment, layout, order, fixedCounts, pageIDs, reordersByWeight, weights, transitions,
                          probe);
}

std::optional<PagePlanEvaluation> evaluatePagePlan(const PagePlanAssignment& assignment, const Layout& layout,
                                                   const std::vector<int64_t>& order,
                                                   const std::vector<int64_t>& fixedCounts,
                                                   const std::set<std::string>& pageIDs, bool reordersByWeight,
                                                   const std::vector<double>& itemLaunchWeights,
                                                   const std::vector<ItemTransition>& transitions,
                                                   OptimizerCancellationProbe& probe) {
  const auto loads = pageLoads(assignment, layout, probe);
  if (!loads) return std::nullopt;

  const size_t pageCount = layout.pages.size();
  std::vector<bool> isRetained(pageCount, false);
  const std::vector<int64_t> retained = retainedPages(order, layout, *loads, fixedCounts, pageIDs, probe);
  for (const int64_t page : retained) isRetained[static_cast<size_t>(page)] = true;
  if (retained.empty() && !order.empty()) isRetained[static_cast<size_t>(order.front())] = true;

  std::vector<int64_t> walk = order;
  if (reordersByWeight) {
    std::vector<double> pageWeight(pageCount, 0);
    for (size_t i = 0; i < assignment.size(); ++i) {
      double& w = pageWeight[static_cast<size_t>(assignment[i])];
      w = saturatingSum(w, itemLaunchWeights[i]);
    }
    // Heaviest first; equal weights keep their place in `order`.
    std::vector<size_t> positions(order.size());
    for (size_t i = 0; i < positions.size(); ++i) positions[i] = i;
    std::sort(positions.begin(), positions.end(), [&](size_t a, size_t b) {
      const double wa = pageWeight[static_cast<size_t>(order[a])], wb = pageWeight[static_cast<size_t>(order[b])];
      if (wa != wb) return wa > wb;
      return a < b;
    });
    for (size_t i = 0; i < positions.size(); ++i) walk[i] = order[positions[i]];
  }

  PagePlanEvaluation evaluation;
  std::vector<int64_t> position(pageCount, -1);
  int64_t firstPage = -1;
  int64_t next = 0;
  for (const int64_t page : walk) {
    if (probe.tick()) return std::nullopt;
    const auto p = static_cast<size_t>(page);
    if (!isRetained[p]) continue;
    if (firstPage < 0) firstPage = page;
    position[p] = next++;
    if ((*loads)[p] + fixedCounts[p] > 0) ++evaluation.occupiedPages;
    evaluation.orderedLoads.push_back((*loads)[p]);
  }

  // A transition with an end on a page that is not counted (hidden, or outside `order`)
  // has no distance to measure.
  SaturatingSum cost;
  for (const ItemTransition& transition : transitions) {
    if (probe.tick()) return std::nullopt;
    const int64_t from = position[static_cast<size_t>(assignment[static_cast<size_t>(transition.from)])];
    const int64_t to = position[static_cast<size_t>(assignment[static_cast<size_t>(transition.to)])];
    if (from < 0 || to < 0) continue;
    cost.add(saturatingProduct(transition.weight, static_cast<double>(std::llabs(from - to))));
  }
  evaluation.swipeCost = cost.value();

  SaturatingSum firstPageWeight;
  if (firstPage >= 0) {
    for (size_t i = 0; i < assignment.size(); ++i) {
      if (assignment[i] != firstPage) continue;
      if (probe.tick()) return std::nullopt;
      firstPageWeight.add(itemLaunchWeights[i]);
    }
  }
  evaluation.firstPageLaunchWeight = firstPageWeight.value();
  return evaluation;
}

}  // namespace tessaloom::optimizer::OrganizationOptimizer
