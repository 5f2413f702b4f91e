#include "TessaloomLayout/optimizer/CandidateEvaluation.h"

#include <cassert>
#include <optional>
#include <utility>

#include "TessaloomLayout/model/PhoneContentGeometry.h"
#include "TessaloomLayout/optimizer/CandidateLayoutBuilding.h"
#include "TessaloomLayout/optimizer/CostModel.h"
#include "TessaloomLayout/optimizer/ExhaustiveSearches.h"
#include "TessaloomLayout/optimizer/SaturatingArithmetic.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;

namespace {

bool isMovable(const Item& item) { return item.kind == Item::Kind::app || item.kind == Item::Kind::folder; }

// The geometry a layout's reach is measured in depends only on its grid, its Dock
// capacity and its captured metrics, which every candidate of a run shares with the
// run's baseline. Measuring it parses the metrics, so the last one is kept per thread.
const PhoneContentGeometry& reachGeometry(const Layout& layout) {
  struct Entry {
    Grid grid;
    int64_t dockCapacity = 0;
    Bytes metrics;
    PhoneContentGeometry geometry;
  };
  thread_local std::optional<Entry> last;
  const Bytes metrics = layout.acquisition ? layout.acquisition->reportedMetrics : Bytes();
  if (!last || last->grid != layout.grid || last->dockCapacity != layout.dockCapacity || !(last->metrics == metrics))
    last.emplace(Entry{layout.grid, layout.dockCapacity, metrics, PhoneContentGeometry(layout, false)});
  return last->geometry;
}

// Saturating sum of the launch weights of the apps and folders of the first page that is
// not hidden; 0 without such a page.
double firstPageLaunchWeight(const Layout& layout, const ItemWeights& weights) {
  for (const Page& page : *layout.pages) {
    if (page.isHidden()) continue;
    SaturatingSum sum;
    for (const Placement& placement : *page.placements)
      if (isMovable(placement.item)) sum.add(itemWeight(weights, placement.item));
    return sum.value();
  }
  return 0;
}

int64_t occupiedEligiblePageCount(const Layout& layout) {
  int64_t count = 0;
  for (const Page& page : *layout.pages)
    if (!page.isHidden() && !page.placements.empty()) ++count;
  return count;
}

// The whole evaluation step. Answers whether the incumbent was replaced; the displaced
// incumbent, if any, is moved into `displaced`.
bool evaluate(const Layout& candidate, OptimizerRunState& run, const EvaluationSettings& settings,
              std::optional<CandidateScore>* displaced) {
  assert(settings.probe && settings.itemWeights && settings.baseline && settings.model);
  OptimizerCancellationProbe& probe = *settings.probe;
  const ItemWeights& weights = *settings.itemWeights;

  if (probe.tick()) return false;

  Layout prepared = normalizeEmptyPages(candidate, settings.keepPages, weights, settings.removablePageIDs);
  if (settings.keepPageOrder) prepared = orderPagesByLaunchWeight(prepared, weights);

  if (probe.tick()) return false;

  // The cheap rejections first.
  if (settings.maximumPageCount && static_cast<int64_t>(prepared.pages.size()) > *settings.maximumPageCount)
    return false;
  if (settings.plannedDock && !(*prepared.dock == *settings.plannedDock)) return false;
  if (!candidateBlockers(prepared, *settings.baseline, settings.keepPages, settings.importedWorkingPages,
                         !settings.plannedDock.has_value(), settings.removablePageIDs)
           .empty())
    return false;

  const std::vector<int64_t> eligible = eligiblePageIndices(prepared);
  std::optional<double> swipeCost;
  if (settings.swipeCosts) {
    const CandidateSwipeCosts::Locations located = settings.swipeCosts->locate(prepared, eligible);
    // A swipe cost certainly above the incumbent's loses whatever the rest of the score
    // says, so the rest is not worked out. The probe sees the same ticks and poll.
    if (run.incumbent && run.incumbent->swipeCost &&
        settings.swipeCosts->certainlyAbove(located, *run.incumbent->swipeCost)) {
      settings.swipeCosts->tickAsCost(probe);
      probe.poll();
      return false;
    }
    swipeCost = settings.swipeCosts->cost(located, probe).cost;
  } else {
    swipeCost = modeledSwipeCost(prepared, *settings.model, eligible, probe).cost;
  }
  if (probe.poll()) return false;

  CandidateScore score;
  score.swipeCost = swipeCost;
  score.numericSwipeCost = swipeCost.value_or(0);
  score.reachCost = reachCost(reachGeometry(prepared), prepared, weights, settings.zeroReach, settings.preferredReach);
  score.occupiedEligiblePageCount = settings.keepPages ? 0 : occupiedEligiblePageCount(prepared);
  score.firstPageLaunchWeight = firstPageLaunchWeight(prepared, weights);
  if (settings.computesPackedPageCounts && !settings.keepPages) score.packedPageCounts = packedPageCounts(prepared);
  score.stableSignature = stableSignature(prepared, !settings.keepPages);
  score.layout = std::move(prepared);

  if (run.incumbent && !CandidateScore::isBetter(score, *run.incumbent)) return false;
  if (displaced) *displaced = std::move(run.incumbent);
  run.incumbent = std::move(score);
  return true;
}

struct PageGroupSearch {
  const Layout& base;
  const std::vector<int64_t>& slots;
  const std::vector<std::vector<Page>>& groups;
  const OptimizationSearchLimits& limits;
  int64_t& stageCounter;
  OptimizerRunState& run;
  const EvaluationSettings& settings;
  std::vector<int64_t> order;
  std::vector<bool> used;
  // This search's own bound. The run's flag may already be set by an earlier search,
  // which must not cut this one short.
  bool boundReached = false;

  void visit() {
    OptimizerCancellationProbe& probe = *settings.probe;
    if (probe.tick()) return;
    if (stageCounter >= limits.maximumEvaluatedAssignments) {
      boundReached = true;
      run.searchBounded = true;
      return;
    }
    if (order.size() == groups.size()) {
      ++stageCounter;
      ++run.evaluatedCount;
      evaluateCandidate(applyPageGroupOrder(order, base, groups, slots), run, settings);
      return;
    }
    for (size_t i = 0; i < groups.size(); ++i) {
      if (used[i]) continue;
      used[i] = true;
      order.push_back(static_cast<int64_t>(i));
      visit();
      order.pop_back();
      used[i] = false;
      if (boundReached || i + 1 == groups.size() || probe.isCancelled()) break;
    }
  }
};

}  // namespace

bool pageIsNotHidden(const Layout& layout, int64_t pageIndex) {
  assert(pageIndex >= 0 && static_cast<size_t>(pageIndex) < layout.pages.size());
  return !(*layout.pages)[static_cast<size_t>(pageIndex)].isHidden();
}

std::vector<int64_t> eligiblePageIndices(const Layout& layout) {
  std::vector<int64_t> indices;
  const std::vector<Page>& pages = *layout.pages;
  for (size_t i = 0; i < pages.size(); ++i)
    if (!pages[i].isHidden()) indices.push_back(static_cast<int64_t>(i));
  return indices;
}

void evaluateCandidate(const Layout& candidate, OptimizerRunState& run, const EvaluationSettings& settings) {
  evaluate(candidate, run, settings, nullptr);
}

bool evaluateCandidateReportingChange(const Layout& candidate, OptimizerRunState& run,
                                      const EvaluationSettings& settings) {
  std::optional<CandidateScore> displaced;
  if (!evaluate(candidate, run, settings, &displaced)) return false;
  return !displaced || !(displaced->layout == run.incumbent->layout);
}

bool evaluateCandidateAnsweringTrue(const Layout& candidate, OptimizerRunState& run,
                                    const EvaluationSettings& settings) {
  evaluate(candidate, run, settings, nullptr);
  return true;
}

void searchPageGroupOrders(const Layout& base, const std::vector<int64_t>& slots,
                           const std::vector<std::vector<Page>>& groups, const OptimizationSearchLimits& limits,
                           int64_t& stageCounter, OptimizerRunState& run, const EvaluationSettings& settings) {
  PageGroupSearch search{
      base, slots, groups, limits, stageCounter, run, settings, {}, std::vector<bool>(groups.size())};
  search.order.reserve(groups.size());
  search.visit();
}

}  // namespace tessaloom::optimizer::OrganizationOptimizer
