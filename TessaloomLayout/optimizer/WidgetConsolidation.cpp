/*
 * Tries out new positions for a layout's standard-size widgets and fits the apps and folders
 * around them. The search strips the eligible pages of both, puts the widgets back one per depth,
 * and at full depth assigns the items to the free cells and hands each finished layout to a
 * callback. A node budget, a tick that can stop the work and a page bound taken from an incumbent
 * without swipes cut the tree. Separately, a fallback record keeps the candidate with the fewest
 * occupied pages and, among equals, the lowest cost.
 */
#include "TessaloomLayout/optimizer/WidgetConsolidation.h"

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

#include "TessaloomLayout/optimizer/CandidateEvaluation.h"
#include "TessaloomLayout/optimizer/CostModel.h"
#include "TessaloomLayout/optimizer/GreedyAssignment.h"
#include "TessaloomLayout/optimizer/PreviewValidation.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;

namespace {

bool isConsolidatedAppOrFolder(const Item& item) {
  return item.kind == Item::Kind::app || item.kind == Item::Kind::folder;
}

// The footprint a widget's reported size stands for; none for any other text.
std::optional<std::pair<int64_t, int64_t>> reportedFootprint(const std::optional<std::string>& reportedSize) {
  // The pairs are width and height in cells, so medium is 4 wide and 2 high. The text must match
  // exactly.
  if (!reportedSize) return std::nullopt;
  if (*reportedSize == "small") return std::pair<int64_t, int64_t>{2, 2};
  if (*reportedSize == "medium") return std::pair<int64_t, int64_t>{4, 2};
  if (*reportedSize == "large") return std::pair<int64_t, int64_t>{4, 4};
  return std::nullopt;
}

const Page& consolidationPageAt(const Layout& layout, int64_t index) {
  return (*layout.pages)[static_cast<size_t>(index)];
}

// Placements of every kind count, so a page that holds just a widget is occupied.
int64_t occupiedPageCount(const Layout& layout, const std::vector<int64_t>& pageIndices) {
  return std::count_if(pageIndices.begin(), pageIndices.end(),
                       [&](int64_t p) { return !consolidationPageAt(layout, p).placements.empty(); });
}

bool overlapsAny(const Page& page, const CellRect& rect) {
  return std::any_of(page.placements.begin(), page.placements.end(),
                     [&](const Placement& placement) { return placement.cells.overlaps(rect); });
}

// Where `item` first stands: the first page in index order holding it, its first
// placement there.
std::optional<std::tuple<int64_t, int64_t, int64_t>> firstLocation(const Layout& layout, const Item& item) {
  const auto& pages = *layout.pages;
  for (size_t p = 0; p < pages.size(); ++p)
    for (const Placement& placement : *pages[p].placements)
      if (placement.item == item)
        return std::tuple<int64_t, int64_t, int64_t>{static_cast<int64_t>(p), placement.cells.row,
                                                     placement.cells.column};
  return std::nullopt;
}

void searchLeaf(const Layout& working, const WidgetSearch& search, WidgetSearchState& state) {
  // The free cells per page serve as the cache key, because search.assign is given nothing else
  // about the widget positions. On a 24-cell page holding only a 2 × 2 widget, 20 cells stay free
  // whether it starts at column 0 or 2, so both leaves share one assignment.
  std::vector<int64_t> freeCounts;
  freeCounts.reserve(search.eligiblePages.size());
  for (int64_t p : search.eligiblePages) freeCounts.push_back(freeSingleCellCount(working, p, search.cellLimit));
  if (state.infeasible.contains(freeCounts)) return;

  auto cached = state.assignments.find(freeCounts);
  if (cached == state.assignments.end()) {
    // The capacities are filled before freeCounts is moved into either cache. A vector without an
    // assignment is remembered too, which spares later leaves the attempt.
    PageCapacities capacities;
    for (size_t k = 0; k < search.eligiblePages.size(); ++k) capacities[search.eligiblePages[k]] = freeCounts[k];
    std::optional<PageAssignment> assignment = search.assign(capacities);
    if (!assignment) {
      state.infeasible.insert(std::move(freeCounts));
      return;
    }
    cached = state.assignments.emplace(std::move(freeCounts), std::move(*assignment)).first;
  }

  // Built for each leaf even when the assignment is cached, since layouts with equal counts can
  // have different cells free.
  const std::optional<Layout> candidate =
      buildCandidateLayout(working, cached->second, std::nullopt, search.eligiblePages, *search.items,
                           *search.itemWeights, search.packed, search.cellLimit, search.preferredReach);
  if (candidate) search.evaluate(*candidate);
}

}  // namespace

// ---- Fallback record

void evaluateConsolidationCandidate(const Layout& candidate, OptimizerRunState& run, const EvaluationSettings& settings,
                                    std::optional<ConsolidationFallback>& fallback) {
  evaluateCandidate(candidate, run, settings);

  Layout tidied = normalizeEmptyPages(candidate, settings.keepPages, *settings.itemWeights, settings.removablePageIDs);
  // Taken from the tidied layout and not the candidate, as the indices are used on its pages and
  // normalising may change which pages there are.
  const std::vector<int64_t> eligible = eligiblePageIndices(tidied);
  const int64_t occupied = occupiedPageCount(tidied, eligible);
  std::optional<double> cost;
  if (settings.swipeCosts) {
    // The record keeps a candidate that occupies fewer pages, or as many at a strictly
    // lower cost: when neither can hold, the cost is not summed (the probe still sees its
    // ticks).
    const CandidateSwipeCosts& costs = *settings.swipeCosts;
    if (fallback && occupied > fallback->occupiedPageCount) {
      costs.tickAsCost(*settings.probe);
      return;
    }
    const CandidateSwipeCosts::Locations located = costs.locate(tidied, eligible);
    if (fallback && occupied == fallback->occupiedPageCount && costs.certainlyAbove(located, fallback->swipeCost)) {
      costs.tickAsCost(*settings.probe);
      return;
    }
    cost = costs.cost(located, *settings.probe).cost;
  } else {
    cost = modeledSwipeCost(tidied, *settings.model, eligible, *settings.probe).cost;
  }
  // A candidate without a cost counts as infinitely dear: it can still win by occupying fewer
  // pages, but never on a tie in pages.
  const double swipeCost = cost.value_or(std::numeric_limits<double>::infinity());

  // Pages come before cost. Against a record of 3 pages at cost 5, a candidate of 2 pages at cost
  // 9 wins, while 3 pages at cost 5 leaves the earlier record in place.
  if (!fallback || occupied < fallback->occupiedPageCount ||
      (occupied == fallback->occupiedPageCount && swipeCost < fallback->swipeCost))
    fallback = ConsolidationFallback{std::move(tidied), occupied, swipeCost};
}

// Gives a bound only at a cost of exactly 0, where no candidate can be cheaper and the page count
// is what remains to improve.
std::optional<int64_t> zeroSwipeIncumbentPageCount(const OptimizerRunState& run) {
  if (run.incumbent && run.incumbent->numericSwipeCost == 0) return run.incumbent->occupiedEligiblePageCount;
  return std::nullopt;
}

// ---- Supporting operations

std::vector<CellRect> widgetOriginCandidates(int64_t width, int64_t height, int64_t columns, int64_t rows) {
  // Origins lie on even rows, and small widgets also on even columns; wider ones start at column
  // 0. On a 4 × 6 grid this gives 6 origins for 2 × 2, 3 for 4 × 2 and 2 for 4 × 4. A size that is
  // not positive or does not fit gives none.
  std::vector<CellRect> origins;
  if (width < 1 || height < 1 || columns < width || rows < height) return origins;
  const bool small = width == 2 && height == 2;
  for (int64_t row = 0; row <= rows - height; row += 2) {
    if (small) {
      for (int64_t column = 0; column <= columns - width; column += 2)
        origins.push_back(CellRect{column, row, width, height});
    } else {
      origins.push_back(CellRect{0, row, width, height});
    }
  }
  return origins;
}

int64_t freeSingleCellCount(const Layout& layout, int64_t pageIndex, int64_t cellLimit) {
  // With collectAll set, the needed count of 0 does not end the walk. The limit still does: if it
  // is below the number of grid cells, only the free cells among those examined are counted.
  return static_cast<int64_t>(
      freeCells(consolidationPageAt(layout, pageIndex), layout.grid.columns, layout.grid.rows, 0, cellLimit, true)
          .cells.size());
}

bool isConsolidationWidget(const Placement& placement, const Layout& layout) {
  if (placement.item.kind != Item::Kind::widget) return false;
  // A validated layout defines each widget once; should one be defined twice, the first
  // definition counts.
  const auto& widgets = *layout.widgets;
  const auto entry = std::find_if(widgets.begin(), widgets.end(),
                                  [&](const PreservedItem& widget) { return sameText(widget.id, placement.item.id); });
  if (entry == widgets.end()) return false;
  // The placed cells must agree with the reported size. A widget reported as medium but placed on
  // 2 × 2 cells is left out, so the search keeps it where it is and works around it.
  const auto footprint = reportedFootprint(entry->reportedSize);
  return footprint && placement.cells.width == footprint->first && placement.cells.height == footprint->second;
}

std::vector<Placement> consolidationWidgets(const Layout& layout, const std::vector<int64_t>& pageIndices) {
  std::vector<Placement> widgets;
  for (int64_t p : pageIndices)
    for (const Placement& placement : *consolidationPageAt(layout, p).placements)
      if (isConsolidationWidget(placement, layout)) widgets.push_back(placement);
  return widgets;
}

// Large widgets come first, with areas 16, 8 and 4 for the three footprints. As these areas
// differ, widgets of equal size end up next to each other, which the search needs when it compares
// a widget with its predecessor only. The wide integer keeps the product of two 64-bit sides from
// overflowing.
void sortConsolidationWidgets(std::vector<Placement>& widgets) {
  auto area = [](const Placement& placement) {
    return static_cast<__int128>(placement.cells.width) * placement.cells.height;
  };
  std::stable_sort(widgets.begin(), widgets.end(), [&](const Placement& a, const Placement& b) {
    const __int128 areaA = area(a), areaB = area(b);
    if (areaA != areaB) return areaA > areaB;
    return itemSortKeyLess(a.item, b.item);
  });
}

// Pages with the most apps and folders come first, and equal counts go by index: counts of 5, 12
// and 12 on pages 0, 1 and 2 give the order 1, 2, 0.
std::vector<int64_t> consolidationPageOrder(const Layout& layout, const std::vector<int64_t>& pageIndices) {
  std::vector<std::pair<int64_t, int64_t>> counted;  // (app and folder placements, page)
  counted.reserve(pageIndices.size());
  for (int64_t p : pageIndices) {
    const auto& placements = *consolidationPageAt(layout, p).placements;
    counted.emplace_back(
        std::count_if(placements.begin(), placements.end(),
                      [](const Placement& placement) { return isConsolidatedAppOrFolder(placement.item); }),
        p);
  }
  std::sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second < b.second;
  });
  std::vector<int64_t> order;
  order.reserve(counted.size());
  for (const auto& entry : counted) order.push_back(entry.second);
  return order;
}

Layout removeAppsAndListedItems(const Layout& layout, const std::vector<int64_t>& pageIndices,
                                const std::vector<Item>& listedItems) {
  Layout result = layout;
  auto& pages = result.pages.edit();
  for (int64_t p : pageIndices) {
    Page& page = pages[static_cast<size_t>(p)];
    std::vector<Placement> kept;
    kept.reserve(page.placements.size());
    for (const Placement& placement : *page.placements) {
      // What stays is neither app, folder nor listed item, such as a widget of another size; it
      // remains an obstacle for the search.
      if (isConsolidatedAppOrFolder(placement.item)) continue;
      if (std::find(listedItems.begin(), listedItems.end(), placement.item) != listedItems.end()) continue;
      kept.push_back(placement);
    }
    if (kept.size() != page.placements.size()) page.placements = std::move(kept);
  }
  return result;
}

// ---- Search

void searchWidgetPlacements(int64_t depth, const Layout& working, const WidgetSearch& search,
                            WidgetSearchState& state) {
  // A stop by tick sets no flag in the state. The callers up the recursion unwind because they ask
  // tick again, so it has to go on answering true once it has done so.
  if (search.tick && search.tick()) return;
  // Reaching the budget marks the search as bounded, and every level above returns on that mark.
  // Nodes pruned below have already been counted.
  if (state.nodes >= search.nodeBudget) {
    state.searchBounded = true;
    return;
  }
  ++state.nodes;

  // Deeper levels only add widgets, so the occupied pages never become fewer on the way down. A
  // branch already above the incumbent's count cannot catch up; one with an equal count goes on.
  if (search.zeroSwipeIncumbentPageCount) {
    const std::optional<int64_t> bound = search.zeroSwipeIncumbentPageCount();
    if (bound && *bound < occupiedPageCount(working, search.eligiblePages)) return;
  }

  if (depth == static_cast<int64_t>(search.entries.size())) {
    searchLeaf(working, search, state);
    return;
  }

  const Placement& entry = search.entries[static_cast<size_t>(depth)];
  const int64_t width = entry.cells.width, height = entry.cells.height;
  const std::vector<CellRect> origins = widgetOriginCandidates(width, height, working.grid.columns, working.grid.rows);

  // Equal-size widgets are interchangeable: this one never goes before its predecessor.
  std::optional<std::tuple<int64_t, int64_t, int64_t>> notBefore;
  // Swapping two widgets of equal size covers the same cells, so one order is enough. If the
  // predecessor stands on page 0, row 0, column 2, this widget skips column 0 of that row. The
  // comparison uses the page index and not the place in pageOrder.
  if (depth > 0) {
    const Placement& previous = search.entries[static_cast<size_t>(depth - 1)];
    if (previous.cells.width == width && previous.cells.height == height)
      notBefore = firstLocation(working, previous.item);
  }

  for (int64_t p : search.pageOrder) {
    if (search.tick && search.tick()) return;
    for (const CellRect& rect : origins) {
      if (search.tick && search.tick()) return;
      if (notBefore && std::tuple<int64_t, int64_t, int64_t>{p, rect.row, rect.column} < *notBefore) continue;
      // Checks against the widgets placed at earlier depths as well as the placements that were
      // never removed.
      if (overlapsAny(consolidationPageAt(working, p), rect)) continue;

      // Each branch works on its own copy, so nothing has to be undone before the next origin is
      // tried.
      Layout child = working;
      child.pages.edit()[static_cast<size_t>(p)].placements.edit().push_back(Placement{entry.item, rect, entry.origin});
      searchWidgetPlacements(depth + 1, child, search, state);
      if (state.searchBounded) return;
    }
  }
}

WidgetConsolidationRun consolidateWidgets(const Layout& layout, const std::vector<Item>& items,
                                          const ItemWeights& itemWeights, const ActivityModel& model,
                                          int64_t nodeBudget, int64_t cellLimit, bool packed,
                                          const std::function<bool()>& tick,
                                          const PreferredReachConfiguration& preferredReach,
                                          const std::function<std::optional<int64_t>()>& zeroSwipeIncumbentPageCount,
                                          const std::function<void(const Layout&)>& evaluate) {
  // Other grids, like a layout without movable widgets below, return the default result and never
  // call evaluate.
  if (!(layout.grid == Grid{4, 6})) return {};

  WidgetSearch search;
  search.eligiblePages = eligiblePageIndices(layout);
  search.entries = consolidationWidgets(layout, search.eligiblePages);
  sortConsolidationWidgets(search.entries);
  if (search.entries.empty()) return {};

  std::vector<Item> listed;
  listed.reserve(search.entries.size());
  for (const Placement& entry : search.entries) listed.push_back(entry.item);
  const Layout working = removeAppsAndListedItems(layout, search.eligiblePages, listed);

  // Counted on the original layout: in working the apps and folders are already gone, and all
  // pages would tie.
  search.pageOrder = consolidationPageOrder(layout, search.eligiblePages);
  // These two point at the caller's arguments, so the search object must not outlive this call.
  search.items = &items;
  search.itemWeights = &itemWeights;
  search.nodeBudget = nodeBudget;
  search.cellLimit = cellLimit;
  search.packed = packed;
  search.preferredReach = preferredReach;
  search.tick = tick;
  search.zeroSwipeIncumbentPageCount = zeroSwipeIncumbentPageCount;
  search.evaluate = evaluate;
  const std::vector<int64_t>& eligible = search.eligiblePages;
  // The assignment's plan depends on the items, the layout and the model only: worked
  // out at the first leaf, once for every free-cell vector the search meets.
  std::optional<GreedyAssignmentPlan> plan;
  // Captures the plan, the eligible pages and the arguments by reference, which holds because the
  // search ends before this function returns.
  search.assign = [&](const PageCapacities& capacities) {
    if (!plan) plan = planGreedyAssignment(items, layout, model);
    return greedyAssignment(*plan, eligible, capacities, tick);
  };

  WidgetSearchState state;
  searchWidgetPlacements(0, working, search, state);
  // The node count includes nodes that were pruned and is at most the budget, unless the budget is
  // negative.
  return {true, state.nodes};
}

}  // namespace tessaloom::optimizer::OrganizationOptimizer
