/*
 * Scores page plans, which say only which page each movable item goes to, so a search can compare
 * them without building a layout. Both evaluators take the same walk: count the items per page,
 * drop the empty pages that may go, optionally sort by launch weight, then number the survivors.
 * Those positions give the distances that transition weights are multiplied by. One evaluator sums
 * that cost at once. The other asks a cost index for an interval and postpones the sum until a
 * comparison needs it. The index must have been given a baseline plan first, because its intervals
 * are worked out as changes from that plan.
 */
#include "TessaloomLayout/optimizer/PagePlanEvaluation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "TessaloomLayout/optimizer/CandidateScore.h"
#include "TessaloomLayout/optimizer/PreviewValidation.h"
#include "TessaloomLayout/optimizer/SaturatingArithmetic.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;

namespace {

// Fixed items take no part in an assignment, but they still keep their page occupied through the
// fixed counts.
bool isFixed(const Item& item) { return item.kind == Item::Kind::widget || item.kind == Item::Kind::unknown; }

// The set lookup settles identical strings cheaply. The scan afterwards also accepts an ID that
// sameText treats as equal although the set orders it differently, so a miss costs one pass over
// the whole set.
bool planContainsID(const std::set<std::string>& ids, const std::string& id) {
  if (ids.contains(id)) return true;
  return std::any_of(ids.begin(), ids.end(), [&](const std::string& candidate) { return sameText(candidate, id); });
}

}  // namespace

// Costs are compared with no tolerance, so a difference in the last bit decides before occupied
// pages are looked at. This is why a bounded cost must be able to reproduce the very same
// floating-point sum.
bool PagePlanEvaluation::isBetter(const PagePlanEvaluation& a, const PagePlanEvaluation& b) {
  if (a.swipeCost != b.swipeCost) return a.swipeCost < b.swipeCost;
  if (a.occupiedPages != b.occupiedPages) return a.occupiedPages < b.occupiedPages;
  if (a.firstPageLaunchWeight != b.firstPageLaunchWeight) return a.firstPageLaunchWeight > b.firstPageLaunchWeight;
  return packedPageCountsGreater(a.orderedLoads, b.orderedLoads);
}

std::vector<std::pair<int64_t, int64_t>> freeCellCapacityEntries(const std::vector<int64_t>& pages,
                                                                 const Layout& layout, const std::vector<Item>& items,
                                                                 int64_t cellScanLimit) {
  // The count of items caps the search for cells: with 5 items, a page with 20 free cells is
  // reported as 5, since more could never be used. The floor of 1 keeps the cap positive when
  // there are no items.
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
    // One item without a page voids the whole result, because an assignment needs a valid page
    // index for each item.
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
    // The index is not range-checked here. Later steps index by page in the same way, so an
    // assignment has to be valid before it is evaluated.
    ++loads[static_cast<size_t>(page)];
  }
  return loads;
}

bool pageIsDroppable(const Page& page, bool hasItems, const std::set<std::string>& pageIDs) {
  // Each of these vetoes a drop whatever pageIDs says: content, unresolved items, a name given to
  // the page, or being hidden.
  if (hasItems || !page.unresolvedItems.empty() || page.customName || page.isHidden()) return false;
  if (page.visibility == PageVisibility::visible && page.opaqueState.empty()) return true;
  // A page that carries opaque state, or is not plainly visible, goes only if its ID was listed by
  // the caller.
  return planContainsID(pageIDs, page.id);
}

std::vector<int64_t> retainedPages(const std::vector<int64_t>& order, const Layout& layout,
                                   const std::vector<int64_t>& loads, const std::vector<int64_t>& fixedCounts,
                                   const std::set<std::string>& pageIDs, OptimizerCancellationProbe& probe) {
  std::vector<int64_t> retained;
  retained.reserve(order.size());
  for (const int64_t page : order) {
    // A cancellation shortens the list instead of voiding it, so the result alone does not reveal
    // one. walkPlanPages ticks again during its own walk.
    if (probe.tick()) break;
    const auto p = static_cast<size_t>(page);
    // Fixed placements count here, so a page that holds only a widget survives although no movable
    // item is assigned to it.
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
  // This rebuilds the weight table on each call. A caller that evaluates many plans over the same
  // items saves that work by building it once and using the overload below.
  std::vector<double> weights;
  weights.reserve(items.size());
  for (const Item& item : items) weights.push_back(itemWeight(itemWeights, item));
  return evaluatePagePlan(assignment, layout, order, fixedCounts, pageIDs, reordersByWeight, weights, transitions,
                          probe);
}

namespace {

// What a plan's pages come to: each page's counted position, the first counted page, the
// occupied count and the counted pages' loads.
struct PlanPages {
  std::vector<int64_t> position;  // by page index; −1 when not counted
  int64_t firstPage = -1;
  int64_t occupiedPages = 0;
  std::vector<int64_t> orderedLoads;
};

std::optional<PlanPages> walkPlanPages(const PagePlanAssignment& assignment, const Layout& layout,
                                       const std::vector<int64_t>& order, const std::vector<int64_t>& fixedCounts,
                                       const std::set<std::string>& pageIDs, bool reordersByWeight,
                                       const std::vector<double>& itemLaunchWeights,
                                       OptimizerCancellationProbe& probe) {
  // The loads come first because they decide which pages survive, and only the survivors receive
  // positions.
  const auto loads = pageLoads(assignment, layout, probe);
  if (!loads) return std::nullopt;

  const size_t pageCount = layout.pages.size();
  std::vector<bool> isRetained(pageCount, false);
  const std::vector<int64_t> retained = retainedPages(order, layout, *loads, fixedCounts, pageIDs, probe);
  for (const int64_t page : retained) isRetained[static_cast<size_t>(page)] = true;
  // When each page of the order could be dropped, the first one is kept. The plan then still has a
  // first page, with position 0, a load of 0 and no occupied page.
  if (retained.empty() && !order.empty()) isRetained[static_cast<size_t>(order.front())] = true;

  // Retention was decided on the original order, so sorting changes only the positions of pages,
  // not which of them survive.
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
      // Comparing places makes the order total, so std::sort gives one definite result although it
      // is not stable. With order {0, 1, 2} and page weights 3, 5, 5 the walk becomes {1, 2, 0}.
      return a < b;
    });
    for (size_t i = 0; i < positions.size(); ++i) walk[i] = order[positions[i]];
  }

  PlanPages pages;
  pages.position.assign(pageCount, -1);
  int64_t next = 0;
  for (const int64_t page : walk) {
    if (probe.tick()) return std::nullopt;
    const auto p = static_cast<size_t>(page);
    // Dropped pages take no number, so the gap closes: if page 1 of {0, 1, 2} goes, page 2 moves
    // to position 1 and a swipe from page 0 to it costs one step, not two.
    if (!isRetained[p]) continue;
    if (pages.firstPage < 0) pages.firstPage = page;
    pages.position[p] = next++;
    // Occupancy includes fixed placements while orderedLoads records movable items only, so a page
    // with just a widget counts as occupied and still adds a load of 0.
    if ((*loads)[p] + fixedCounts[p] > 0) ++pages.occupiedPages;
    pages.orderedLoads.push_back((*loads)[p]);
  }
  return pages;
}

// The saturating sum of the launch weights of the items on the first page, ticking once
// per such item; nothing when cancelled.
std::optional<double> firstPageWeight(const PagePlanAssignment& assignment, int64_t firstPage,
                                      const std::vector<double>& itemLaunchWeights, OptimizerCancellationProbe& probe) {
  SaturatingSum weight;
  // firstPage is −1 when no page was counted, as with an empty order. The weight is then the empty
  // sum and no tick is made.
  if (firstPage >= 0) {
    for (size_t i = 0; i < assignment.size(); ++i) {
      if (assignment[i] != firstPage) continue;
      if (probe.tick()) return std::nullopt;
      weight.add(itemLaunchWeights[i]);
    }
  }
  return weight.value();
}

int64_t distanceBetween(const std::vector<int64_t>& position, int64_t pageA, int64_t pageB) {
  const int64_t a = position[static_cast<size_t>(pageA)];
  const int64_t b = position[static_cast<size_t>(pageB)];
  // An uncounted page gives distance 0, which has the same effect on the cost as pagePlanSwipeCost
  // skipping the transition. The integer cost and the real sum must agree on this for the interval
  // to hold.
  if (a < 0 || b < 0) return 0;
  return a > b ? a - b : b - a;
}

}  // namespace

double pagePlanSwipeCost(const PagePlanAssignment& assignment, const std::vector<int64_t>& position,
                         const std::vector<ItemTransition>& transitions) {
  // A transition with an end on a page that is not counted (hidden, or outside the
  // walked pages) has no distance to measure.
  SaturatingSum cost;
  for (const ItemTransition& transition : transitions) {
    const int64_t from = position[static_cast<size_t>(assignment[static_cast<size_t>(transition.from)])];
    const int64_t to = position[static_cast<size_t>(assignment[static_cast<size_t>(transition.to)])];
    if (from < 0 || to < 0) continue;
    // Terms are added strictly in the order of the list, since another order could round
    // differently. A weight of 2.5 between positions 0 and 3 adds 7.5.
    cost.add(saturatingProduct(transition.weight, static_cast<double>(std::llabs(from - to))));
  }
  return cost.value();
}

std::optional<PagePlanEvaluation> evaluatePagePlan(const PagePlanAssignment& assignment, const Layout& layout,
                                                   const std::vector<int64_t>& order,
                                                   const std::vector<int64_t>& fixedCounts,
                                                   const std::set<std::string>& pageIDs, bool reordersByWeight,
                                                   const std::vector<double>& itemLaunchWeights,
                                                   const std::vector<ItemTransition>& transitions,
                                                   OptimizerCancellationProbe& probe) {
  auto pages =
      walkPlanPages(assignment, layout, order, fixedCounts, pageIDs, reordersByWeight, itemLaunchWeights, probe);
  if (!pages) return std::nullopt;
  // One tick per transition, as the sum walks them.
  if (probe.tick(static_cast<int64_t>(transitions.size()))) return std::nullopt;
  PagePlanEvaluation evaluation;
  // The cost needs the final positions, after drops and any reordering, so it can only follow the
  // walk.
  evaluation.swipeCost = pagePlanSwipeCost(assignment, pages->position, transitions);
  const auto weight = firstPageWeight(assignment, pages->firstPage, itemLaunchWeights, probe);
  if (!weight) return std::nullopt;
  evaluation.occupiedPages = pages->occupiedPages;
  evaluation.firstPageLaunchWeight = *weight;
  evaluation.orderedLoads = std::move(pages->orderedLoads);
  return evaluation;
}

// ---- Bounded costs

double BoundedPlanCost::value(const std::vector<ItemTransition>& transitions) const {
  // The result is stored in the shared Exact, so each copy of this cost sees it and the walk
  // happens once. The first call fixes the value: later calls must mean the same transitions.
  // `exact` must be set, and the write behind a const method is not synchronised.
  if (!exact->value) exact->value = pagePlanSwipeCost(exact->assignment, exact->position, transitions);
  return *exact->value;
}

int compareCosts(const BoundedPlanCost& a, const BoundedPlanCost& b, const std::vector<ItemTransition>& transitions) {
  // Plans that share one Exact are equal by construction, so neither sum has to be walked.
  if (a.exact == b.exact) return 0;
  // Only intervals that are strictly apart decide. [9.9, 10.1] against [10.2, 10.4] gives −1 at
  // once, while [9.9, 10.1] against [10.0, 10.2] overlaps and falls through to the exact sums.
  if (a.high < b.low) return -1;
  if (a.low > b.high) return 1;
  const double x = a.value(transitions), y = b.value(transitions);
  if (x != y) return x < y ? -1 : 1;
  return 0;
}

bool BoundedPagePlanEvaluation::isBetter(const BoundedPagePlanEvaluation& a, const BoundedPagePlanEvaluation& b,
                                         const std::vector<ItemTransition>& transitions) {
  // The cost may trigger two full walks, but it has to be settled first because the later criteria
  // count only when the costs are exactly equal.
  if (const int cost = compareCosts(a.swipeCost, b.swipeCost, transitions); cost != 0) return cost < 0;
  if (a.occupiedPages != b.occupiedPages) return a.occupiedPages < b.occupiedPages;
  if (a.firstPageLaunchWeight != b.firstPageLaunchWeight) return a.firstPageLaunchWeight > b.firstPageLaunchWeight;
  return packedPageCountsGreater(a.orderedLoads, b.orderedLoads);
}

PagePlanEvaluation BoundedPagePlanEvaluation::exact(const std::vector<ItemTransition>& transitions) const {
  return {swipeCost.value(transitions), occupiedPages, firstPageLaunchWeight, orderedLoads};
}

// The scaled weights. With W the sum of the weights and D the largest distance, each
// weight w becomes q = round(w × 2^s), s chosen so that W × D × 2^s < 2^58: every scaled
// cost, and every partial sum of the updates below, stays far inside int64. For a plan
// with distances d_t, the real cost R = Σ w_t d_t differs from the scaled cost C × 2^−s by
// at most Σ |w_t − q_t 2^−s| d_t ≤ T × D × 2^−s (T transitions); the sum in transition
// order differs from R by at most γ_T × R (each term passes one product and at most T − 1
// additions, u = 2^−53, γ_T = T u / (1 − T u)) plus T × 2^−1074 for products that fall
// below the normal range. No sum reaches the greatest finite double, since W × D does
// not come near it, so the saturating rules never act.
PagePlanCostIndex::PagePlanCostIndex(const std::vector<ItemTransition>& transitions, size_t itemCount, size_t pageCount)
    : pageCount_(pageCount), transitionCount_(static_cast<double>(transitions.size())) {
  partners_.resize(itemCount);
  linked_.assign(itemCount, false);
  moved_.assign(itemCount, 0);
  double total = 0;
  for (const ItemTransition& t : transitions) {
    // Returning here leaves usable_ false, so a NaN, infinite or negative weight sends each plan
    // to the direct sum. The error bounds hold only for finite weights that are not negative.
    if (!std::isfinite(t.weight) || t.weight < 0) return;
    total += t.weight;
    // The test is on the real weight, not the scaled one. A weight too small to survive scaling
    // still affects the exact sum, so its items must count as linked or bound() would wrongly
    // share the baseline's cost.
    if (t.weight > 0 && t.from != t.to) {
      linked_[static_cast<size_t>(t.from)] = true;
      linked_[static_cast<size_t>(t.to)] = true;
    }
  }
  // The largest distance is taken as at least 1, so a layout with one page still yields a positive
  // span when the weights do.
  const double maxDistance = static_cast<double>(std::max<size_t>(pageCount, 2) - 1);
  const double span = total * maxDistance;
  // The margin of 64 keeps rounded sums well below the greatest double. The limit on transitions
  // keeps the relative error bound small: at 2^40 of them, gamma in bound() is about 2^−11.
  if (!std::isfinite(span) || span > kGreatestFiniteDouble / 64 || transitions.size() > (size_t{1} << 40)) return;
  usable_ = true;
  if (total == 0) {
    allZero_ = true;
    return;
  }
  int exponent = 0;
  std::frexp(span, &exponent);  // span < 2^exponent
  // With weights totalling 6 and 5 pages, the span is 6 × 4 = 24 = 0.75 × 2^5, so the exponent is
  // 5 and the scale 52. The largest scaled cost is then about 24 × 2^52, below 2^57.
  scale_ = 57 - exponent;

  // Pair weights, each pair of different items once.
  struct Entry {
    int64_t low, high, weight;
  };
  std::vector<Entry> entries;
  entries.reserve(transitions.size());
  for (const ItemTransition& t : transitions) {
    // Both ends of such a transition are on the same page in any plan, so its distance is always
    // 0.
    if (t.from == t.to) continue;
    const auto q = static_cast<int64_t>(std::llround(std::ldexp(t.weight, scale_)));
    // Leaving out a weight that rounds to zero is covered by the rounding allowance that bound()
    // adds on both sides.
    if (q == 0) continue;
    // Distance has no direction, so the ends are put in order and both directions merge. Scaled
    // weights of 5 for 3→1 and 7 for 1→3 become one pair (1, 3) of weight 12.
    entries.push_back({std::min(t.from, t.to), std::max(t.from, t.to), q});
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.low != b.low ? a.low < b.low : a.high < b.high; });
  for (size_t k = 0; k < entries.size();) {
    int64_t weight = 0;
    size_t m = k;
    for (; m < entries.size() && entries[m].low == entries[k].low && entries[m].high == entries[k].high; ++m)
      weight += entries[m].weight;
    // The pair is stored at both ends so that a moved item finds its partners directly. Code that
    // walks all the lists must therefore skip one of the two copies.
    partners_[static_cast<size_t>(entries[k].low)].push_back({entries[k].high, weight});
    partners_[static_cast<size_t>(entries[k].high)].push_back({entries[k].low, weight});
    k = m;
  }
}

void PagePlanCostIndex::setBaseline(const PagePlanAssignment& baseline, size_t layoutPageCount) {
  baseline_ = baseline;
  baselinePages_.clear();
  if (!usable_ || allZero_) return;
  if (layoutPageCount > pageCount_ || baseline.size() != partners_.size()) {
    // A baseline that does not fit switches the index off for good, and later plans are summed
    // directly.
    usable_ = false;
    return;
  }
  // A square table of page pairs in which only the part with the smaller page first is filled.
  // With 4 pages, the pair of pages 3 and 1 lands at 1 × 4 + 3 = 7.
  std::vector<int64_t> weights(layoutPageCount * layoutPageCount, 0);
  for (size_t i = 0; i < partners_.size(); ++i) {
    for (const Partner& partner : partners_[i]) {
      // Each pair is listed at both ends, so it is counted only from its lower item.
      if (partner.item < static_cast<int64_t>(i)) continue;
      const int64_t a = baseline[i], b = baseline[static_cast<size_t>(partner.item)];
      // Items on the same page are at distance 0 whatever position that page gets, so they never
      // add to the baseline cost.
      if (a == b) continue;
      weights[static_cast<size_t>(std::min(a, b)) * layoutPageCount + static_cast<size_t>(std::max(a, b))] +=
          partner.weight;
    }
  }
  for (size_t a = 0; a < layoutPageCount; ++a)
    for (size_t b = a + 1; b < layoutPageCount; ++b)
      if (const int64_t w = weights[a * layoutPageCount + b]; w != 0)
        baselinePages_.push_back({static_cast<int64_t>(a), static_cast<int64_t>(b), w});
}

BoundedPlanCost PagePlanCostIndex::bound(const PagePlanAssignment& assignment, const std::vector<int64_t>& position,
                                         const BoundedPlanCost* baselineCost,
                                         const std::vector<int64_t>* baselinePosition) const {
  BoundedPlanCost cost;
  if (allZero_) {
    cost.exact = std::make_shared<BoundedPlanCost::Exact>();
    cost.exact->value = 0.0;
    return cost;
  }

  bool movesOnlyUnlinked = true;
  for (size_t i = 0; i < assignment.size(); ++i) {
    // moved_ is scratch space reused between calls to avoid allocating, so one index must not
    // serve two threads at once. The assignment must have as many items as the baseline.
    moved_[i] = assignment[i] != baseline_[i];
    if (moved_[i] && linked_[i]) movesOnlyUnlinked = false;
  }
  // Every term of the sum is as in the baseline's (the moved items' terms are all zero):
  // the very same sum.
  if (baselineCost && baselinePosition && movesOnlyUnlinked && *baselinePosition == position) return *baselineCost;

  // First the baseline is costed under this plan's positions, then the pairs of moved items are
  // corrected. With pages 0, 1, 2 in place and a pair of weight 10 on pages 0 and 2, the start is
  // 20. Moving the first item to page 1 adds 10 × (1 − 2), which leaves 10.
  int64_t scaled = 0;
  for (const PagePair& pair : baselinePages_)
    scaled += pair.weight * distanceBetween(position, pair.first, pair.second);
  for (size_t i = 0; i < assignment.size(); ++i) {
    if (!moved_[i]) continue;
    for (const Partner& partner : partners_[i]) {
      const auto j = static_cast<size_t>(partner.item);
      if (moved_[j] && j < i) continue;  // the pair was updated from its other end
      // Both distances use the new positions, because the baseline part above was computed with
      // them. Using the baseline's own positions here would leave part of the old cost behind.
      scaled += partner.weight * (distanceBetween(position, assignment[i], assignment[j]) -
                                  distanceBetween(position, baseline_[i], baseline_[j]));
    }
  }

  constexpr double u = 0x1p-53;
  // This undoes the scaling. Turning a large int64 into a double can round, which the factors of
  // 4u below allow for.
  const double center = std::ldexp(static_cast<double>(scaled), -scale_);
  const double maxDistance = static_cast<double>(std::max<size_t>(pageCount_, 2) - 1);
  const double rounding = std::ldexp(transitionCount_ * maxDistance, -scale_) * (1 + 8 * u);
  // The true cost cannot be negative, so the lower end is cut off at 0 before the error of the
  // summation is applied.
  const double realLow = std::max(0.0, center * (1 - 4 * u) - rounding);
  const double realHigh = center * (1 + 4 * u) + rounding;
  const double gamma = 4 * (transitionCount_ + 4) * u;
  const double tiny = std::ldexp(transitionCount_ + 8, -1074);  // also the few roundings here below 2^−1022
  cost.low = realLow * (1 - gamma) - tiny;
  cost.high = realHigh * (1 + gamma) + tiny;
  // The plan and its positions are copied so that the exact sum can still be taken after the
  // caller has reused its own vectors. The value stays unset until two intervals overlap.
  cost.exact = std::make_shared<BoundedPlanCost::Exact>(BoundedPlanCost::Exact{assignment, position, std::nullopt});
  return cost;
}

std::optional<BoundedPagePlanEvaluation> evaluateBoundedPagePlan(
    const PagePlanAssignment& assignment, const Layout& layout, const std::vector<int64_t>& order,
    const std::vector<int64_t>& fixedCounts, const std::set<std::string>& pageIDs, bool reordersByWeight,
    const std::vector<double>& itemLaunchWeights, const std::vector<ItemTransition>& transitions,
    const PagePlanCostIndex& index, const BoundedPagePlanEvaluation* baseline,
    const std::vector<int64_t>* baselinePosition, std::vector<int64_t>* positionOut,
    OptimizerCancellationProbe& probe) {
  auto pages =
      walkPlanPages(assignment, layout, order, fixedCounts, pageIDs, reordersByWeight, itemLaunchWeights, probe);
  if (!pages) return std::nullopt;
  // One tick per transition, as evaluatePagePlan's sum walks them.
  if (probe.tick(static_cast<int64_t>(transitions.size()))) return std::nullopt;
  BoundedPagePlanEvaluation evaluation;
  if (index.usable()) {
    evaluation.swipeCost =
        index.bound(assignment, pages->position, baseline ? &baseline->swipeCost : nullptr, baselinePosition);
  } else {
    const double value = pagePlanSwipeCost(assignment, pages->position, transitions);
    // Without an index the cost is already exact, so the interval shrinks to a point. The
    // assignment and positions can stay empty because a stored value is never computed again.
    evaluation.swipeCost.low = evaluation.swipeCost.high = value;
    evaluation.swipeCost.exact =
        std::make_shared<BoundedPlanCost::Exact>(BoundedPlanCost::Exact{{}, {}, std::optional<double>(value)});
  }
  const auto weight = firstPageWeight(assignment, pages->firstPage, itemLaunchWeights, probe);
  if (!weight) return std::nullopt;
  evaluation.occupiedPages = pages->occupiedPages;
  evaluation.firstPageLaunchWeight = *weight;
  evaluation.orderedLoads = std::move(pages->orderedLoads);
  // The positions are handed over last, so a cancelled evaluation leaves the caller's vector
  // untouched. Moving them is fine here because bound() has stored its own copy. For a baseline
  // plan, this is the vector to pass as baselinePosition later.
  if (positionOut) *positionOut = std::move(pages->position);
  return evaluation;
}

}  // namespace tessaloom::optimizer::OrganizationOptimizer
