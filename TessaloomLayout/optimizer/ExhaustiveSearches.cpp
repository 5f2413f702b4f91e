/*
 * Tries page orders and item assignments by depth-first search, and offers the page lookups and
 * group operations that go with them. Each search fixes one choice per depth, recurses, then
 * undoes the choice before trying the next. A full arrangement reaches complete(), which counts
 * it, drops the ones not worth building and passes the rest to buildAndEvaluate(). Results gather
 * in the caller's OptimizerRunState, while the shared probe and the visit limit can end the walk
 * at any depth.
 */
#include "TessaloomLayout/optimizer/ExhaustiveSearches.h"

#include <algorithm>
#include <cassert>
#include <unordered_map>

#include "TessaloomLayout/optimizer/CandidateEvaluation.h"
#include "TessaloomLayout/optimizer/CostModel.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;

namespace {

bool isSearchedItem(const Item& item) { return item.kind == Item::Kind::app || item.kind == Item::Kind::folder; }

// What both searches share: the fixed inputs and the per-run visit count.
struct SearchRun {
  // The references are not owned: the caller's objects must outlive the search.
  const Layout& base;
  const std::vector<int64_t>& targetPageIndices;
  const std::vector<Item>& items;
  bool packed;
  const OptimizationSearchLimits& limits;
  OptimizerRunState& run;
  const EvaluationSettings& settings;
  int64_t visitCount = 0;

  // The check every call starts with: false when the call must return at once.
  bool mayGoOn() {
    if (settings.probe->tick()) return false;
    // The limit is tested when a further call starts, not when the last visit is counted. Three
    // pages have 6 orders: a limit of 6 finishes unbounded, while a limit of 5 sets searchBounded
    // on the way to the sixth.
    if (visitCount >= limits.maximumEvaluatedAssignments) {
      run.searchBounded = true;
      return false;
    }
    return true;
  }
  // visit() returns nothing, so each level asks this after a recursive call to unwind instead of
  // trying its remaining choices.
  bool mustStop() const { return run.searchBounded || settings.probe->isCancelled(); }

  void buildAndEvaluate(const PageAssignment& assignment, const std::optional<PageMoves>& pageMoves) {
    const std::optional<Layout> candidate =
        buildCandidateLayout(base, assignment, pageMoves, targetPageIndices, items, *settings.itemWeights, packed,
                             limits.maximumCellCandidatesPerPage, settings.preferredReach);
    // An arrangement that cannot be laid out has used up a visit but does not count as evaluated.
    if (!candidate) return;
    ++run.evaluatedCount;
    evaluateCandidate(*candidate, run, settings);
  }
};

// Gives the page at each depth a slot no earlier page holds, so pageMoves stays one-to-one. For
// pages 1 and 2 it completes 1→1, 2→2, which is skipped as the current order, and then 1→2, 2→1.
struct PageOrderSearch : SearchRun {
  PageMoves pageMoves;
  // Each item's page in the base, looked up once: the moves never change it.
  std::vector<std::optional<int64_t>> basePages;

  bool slotTaken(int64_t slot) const {
    return std::any_of(pageMoves.begin(), pageMoves.end(), [&](const auto& move) { return move.second == slot; });
  }

  void visit(size_t depth) {
    if (!mayGoOn()) return;
    if (depth == targetPageIndices.size()) {
      complete();
      return;
    }
    const int64_t page = targetPageIndices[depth];
    for (const int64_t slot : targetPageIndices) {
      if (slotTaken(slot)) continue;
      pageMoves[page] = slot;
      visit(depth + 1);
      // The move must go before the next slot is tried, or slotTaken() would still see this one as
      // held.
      pageMoves.erase(page);
      if (mustStop()) return;
    }
  }

  void complete() {
    // Counted before the filters below, so arrangements that are then skipped also use up the
    // limit.
    ++visitCount;
    // itemPagesAfterPageMoves, from the pages looked up once.
    PageAssignment assignment;
    for (size_t k = 0; k < items.size(); ++k) {
      if (!basePages[k]) continue;
      const auto moved = pageMoves.find(*basePages[k]);
      if (moved != pageMoves.end()) assignment.emplace(items[k], moved->second);
    }
    // An item that stands on no target page leaves the assignment short, and no order is built
    // without a place for every item.
    if (assignment.size() < items.size()) return;
    const bool currentOrder =
        std::all_of(pageMoves.begin(), pageMoves.end(), [](const auto& move) { return move.first == move.second; });
    if (currentOrder) return;
    buildAndEvaluate(assignment, pageMoves);
  }
};

// Gives the item at each depth a page with room left. `used` holds the number of items on each
// page along the current path, so it must rise and fall together with `assignment`. Two items and
// two pages with room for one each give two complete assignments.
struct AssignmentSearch : SearchRun {
  const PageAssignment& currentAssignment;
  const PageCapacities& capacities;
  PageAssignment assignment;
  std::unordered_map<int64_t, int64_t> used;

  void visit(size_t depth) {
    if (!mayGoOn()) return;
    if (depth == items.size()) {
      complete();
      return;
    }
    const Item& item = items[depth];
    for (const int64_t page : targetPageIndices) {
      const auto capacity = capacities.find(page);
      // A page without a capacity entry has no room and is never chosen.
      const int64_t room = capacity == capacities.end() ? 0 : capacity->second;
      int64_t& count = used[page];
      if (count >= room) continue;
      assignment.insert_or_assign(item, page);
      ++count;
      visit(depth + 1);
      // Both undo steps come before the stop check, so the state matches the depth again on every
      // way out.
      --used[page];
      assignment.erase(item);
      if (mustStop()) return;
    }
  }

  void complete() {
    ++visitCount;
    if (assignment == currentAssignment) return;
    buildAndEvaluate(assignment, std::nullopt);
  }
};

}  // namespace

std::optional<int64_t> pageIndexOfItem(const Item& item, const Layout& layout) {
  const std::vector<Page>& pages = *layout.pages;
  for (size_t i = 0; i < pages.size(); ++i)
    for (const Placement& placement : *pages[i].placements)
      if (placement.item == item) return static_cast<int64_t>(i);
  return std::nullopt;
}

std::vector<std::pair<Item, int64_t>> itemPagesAfterPageMoves(const std::vector<Item>& items, const Layout& base,
                                                              const PageMoves& pageMoves) {
  std::vector<std::pair<Item, int64_t>> pairs;
  for (const Item& item : items) {
    const std::optional<int64_t> page = pageIndexOfItem(item, base);
    if (!page) continue;
    // An item on page 2 with the move 2→0 gives the pair (item, 0).
    const auto moved = pageMoves.find(*page);
    if (moved != pageMoves.end()) pairs.emplace_back(item, moved->second);
  }
  return pairs;
}

std::vector<Page> singlePageGroup(int64_t pageIndex, const Layout& layout) {
  assert(pageIndex >= 0 && static_cast<size_t>(pageIndex) < layout.pages.size());
  return {(*layout.pages)[static_cast<size_t>(pageIndex)]};
}

Layout applyPageGroupOrder(const std::vector<int64_t>& order, const Layout& base,
                           const std::vector<std::vector<Page>>& groups, const std::vector<int64_t>& slots) {
  Layout result = base;
  std::vector<Page>& pages = result.pages.edit();
  size_t k = 0;
  for (const int64_t group : order) {
    for (const Page& page : groups[static_cast<size_t>(group)]) {
      // With order {1, 0}, groups {[A], [B, C]} and slots {0, 2, 5}, B goes to page 0, C to page 2
      // and A to page 5. Surplus pages are dropped, and surplus slots keep the page they have in
      // `base`.
      if (k == slots.size()) return result;
      assert(slots[k] >= 0 && static_cast<size_t>(slots[k]) < pages.size());
      pages[static_cast<size_t>(slots[k])] = page;
      ++k;
    }
  }
  return result;
}

std::string pagesSignature(const std::vector<Page>& pages, const Layout& layout) {
  Layout copy = layout;
  // The pages are replaced in a copy, so the caller's layout stays as it was.
  copy.pages = pages;
  return stableSignature(copy, false);
}

int64_t firstPageMovableCount(const std::vector<Page>& group) {
  assert(!group.empty());
  const auto& placements = *group.front().placements;
  return std::count_if(placements.begin(), placements.end(),
                       [](const Placement& placement) { return isSearchedItem(placement.item); });
}

void searchPageOrders(const Layout& base, const std::vector<int64_t>& targetPageIndices, const std::vector<Item>& items,
                      bool packed, const OptimizationSearchLimits& limits, OptimizerRunState& run,
                      const EvaluationSettings& settings) {
  PageOrderSearch search{{base, targetPageIndices, items, packed, limits, run, settings}, {}, {}};
  search.basePages.reserve(items.size());
  // Must be filled before visit(), because complete() reads basePages at the same index as items.
  for (const Item& item : items) search.basePages.push_back(pageIndexOfItem(item, base));
  search.visit(0);
}

void searchItemAssignments(const Layout& base, const std::vector<int64_t>& targetPageIndices,
                           const std::vector<Item>& items, const PageAssignment& currentAssignment,
                           const PageCapacities& capacities, bool packed, const OptimizationSearchLimits& limits,
                           OptimizerRunState& run, const EvaluationSettings& settings) {
  // The path state starts empty: no item assigned and no page used.
  AssignmentSearch search{
      {base, targetPageIndices, items, packed, limits, run, settings}, currentAssignment, capacities, {}, {}};
  search.visit(0);
}

}  // namespace tessaloom::optimizer::OrganizationOptimizer
