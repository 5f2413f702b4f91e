/*
 * Builds a single candidate layout by trying ever longer runs of leading eligible pages until one
 * holds the whole load. Movable widgets and apps are first taken off the eligible pages. For each
 * run the widgets are put back from its end, the cells left over are counted page by page, and the
 * items are dealt into them in their current order. Widgets have to go first, because the counts
 * are taken from the trial layout they already occupy. The first run that takes both goes to
 * buildCandidateLayout, which produces the result.
 */
#include "TessaloomLayout/optimizer/GreedyWidgetConsolidation.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "TessaloomLayout/optimizer/CandidateEvaluation.h"
#include "TessaloomLayout/optimizer/CandidateLayoutBuilding.h"
#include "TessaloomLayout/optimizer/PreviewValidation.h"
#include "TessaloomLayout/optimizer/WidgetConsolidation.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;

namespace {

// `index` must be a valid page index: nothing is checked here, and a negative value would turn
// into a huge size_t.
const Page& pageAt(const Layout& layout, int64_t index) { return (*layout.pages)[static_cast<size_t>(index)]; }

// Places `widget` on the last page of `prefix` with room, trying its origins from the
// last to the first; false when no page has room.
bool placeFromTheBack(Layout& trial, const Placement& widget, const std::vector<int64_t>& prefix) {
  const std::vector<CellRect> origins =
      widgetOriginCandidates(widget.cells.width, widget.cells.height, trial.grid.columns, trial.grid.rows);
  for (auto page = prefix.rbegin(); page != prefix.rend(); ++page) {
    const auto& placements = *pageAt(trial, *page).placements;
    for (auto origin = origins.rbegin(); origin != origins.rend(); ++origin) {
      // The placements are read from the trial itself, so widgets put down by earlier calls block
      // their cells here too.
      const bool overlaps = std::any_of(placements.begin(), placements.end(),
                                        [&](const Placement& placement) { return placement.cells.overlaps(*origin); });
      if (overlaps) continue;
      trial.pages.edit()[static_cast<size_t>(*page)].placements.edit().push_back(
          Placement{widget.item, *origin, widget.origin});
      return true;
    }
  }
  return false;
}

// First fit over the prefix: each item goes to the current page while it has free cells,
// then to the next page with any.
std::optional<PageAssignment> firstFit(const std::vector<Item>& orderedItems, const std::vector<int64_t>& prefix,
                                       const std::vector<int64_t>& freeCounts) {
  PageAssignment assignment;
  size_t s = 0;
  int64_t used = 0;
  for (const Item& item : orderedItems) {
    if (s < prefix.size() && used < freeCounts[s]) {
      assignment[item] = prefix[s];
      ++used;
      continue;
    }
    // With free counts {2, 0, 3}, items 1 and 2 go to the first page, item 3 skips the full second
    // page and opens the third with used = 1, items 4 and 5 fill it, and a sixth item fails the
    // whole assignment. Pages already passed are not revisited.
    size_t next = s + 1;
    while (next < prefix.size() && freeCounts[next] < 1) ++next;
    if (next >= prefix.size()) return std::nullopt;
    s = next;
    used = 1;
    assignment[item] = prefix[s];
  }
  return assignment;
}

}  // namespace

ItemLocation currentItemLocation(const Item& item, const std::vector<int64_t>& pageIndices, const Layout& layout) {
  for (int64_t p : pageIndices)
    for (const Placement& placement : *pageAt(layout, p).placements)
      if (placement.item == item) return {p, placement.cells.row, placement.cells.column};
  // The largest index sorts items that stand on none of the pages behind the located ones; the
  // equal zeros leave their mutual order to the item sort key.
  return {std::numeric_limits<int64_t>::max(), 0, 0};
}

std::vector<Item> currentLocationOrder(const std::vector<Item>& items, const std::vector<int64_t>& pageIndices,
                                       const Layout& layout) {
  // Each location is looked up once before sorting, so the comparator scans no pages. The pointers
  // refer into `items`, which has to stay unchanged until the copies below are made.
  std::vector<std::pair<ItemLocation, const Item*>> located;
  located.reserve(items.size());
  for (const Item& item : items) located.emplace_back(currentItemLocation(item, pageIndices, layout), &item);
  std::sort(located.begin(), located.end(), [](const auto& a, const auto& b) {
    // Compares page, then row, then column: {0, 1, 3} comes before {0, 2, 0}, which comes before
    // {1, 0, 0}.
    if (a.first != b.first) return a.first < b.first;
    return itemSortKeyLess(*a.second, *b.second);
  });
  std::vector<Item> ordered;
  ordered.reserve(located.size());
  for (const auto& entry : located) ordered.push_back(*entry.second);
  return ordered;
}

std::vector<int64_t> freeCellCountsForItems(const std::vector<int64_t>& pageIndices, const Layout& layout,
                                            int64_t itemCount, int64_t cellLimit) {
  std::vector<int64_t> counts;
  counts.reserve(pageIndices.size());
  const int64_t needed = std::max<int64_t>(1, itemCount);
  // Counts keep the positions of `pageIndices`; firstFit depends on that when it reads
  // freeCounts[s] for prefix[s].
  for (int64_t p : pageIndices)
    counts.push_back(static_cast<int64_t>(
        freeCells(pageAt(layout, p), layout.grid.columns, layout.grid.rows, needed, cellLimit, false).cells.size()));
  return counts;
}

std::vector<Placement> placementsOfPages(const std::vector<int64_t>& pageIndices, const Layout& layout) {
  std::vector<Placement> placements;
  for (int64_t p : pageIndices) {
    const auto& page = *pageAt(layout, p).placements;
    placements.insert(placements.end(), page.begin(), page.end());
  }
  return placements;
}

std::optional<Layout> consolidateWidgetsGreedily(const Layout& layout, const std::vector<Item>& items,
                                                 const ItemWeights& itemWeights, int64_t cellLimit) {
  if (!(layout.grid == Grid{4, 6})) return std::nullopt;

  const std::vector<int64_t> eligible = eligiblePageIndices(layout);
  std::vector<Placement> widgets;
  // The loop runs over copies, so moving a widget out leaves `layout` untouched.
  for (Placement& placement : placementsOfPages(eligible, layout))
    if (isConsolidationWidget(placement, layout)) widgets.push_back(std::move(placement));
  sortConsolidationWidgets(widgets);
  if (widgets.empty()) return std::nullopt;

  // Locations come from `layout`, because the working copy made below no longer holds the apps.
  const std::vector<Item> orderedItems = currentLocationOrder(items, eligible, layout);
  std::vector<Item> listed;
  listed.reserve(widgets.size());
  for (const Placement& widget : widgets) listed.push_back(widget.item);
  const Layout working = removeAppsAndListedItems(layout, eligible, listed);

  for (size_t j = 1; j <= eligible.size(); ++j) {
    const std::vector<int64_t> prefix(eligible.begin(), eligible.begin() + static_cast<std::ptrdiff_t>(j));
    // A fresh copy for each run: a failed attempt may already have placed some widgets, and those
    // must not carry over into the next one.
    Layout trial = working;
    const bool widgetsFit = std::all_of(widgets.begin(), widgets.end(), [&](const Placement& widget) {
      return placeFromTheBack(trial, widget, prefix);
    });
    if (!widgetsFit) continue;

    const std::vector<int64_t> freeCounts =
        freeCellCountsForItems(prefix, trial, static_cast<int64_t>(items.size()), cellLimit);
    const std::optional<PageAssignment> assignment = firstFit(orderedItems, prefix, freeCounts);
    if (!assignment) continue;

    // The shortest run that fits decides the outcome; longer ones are not tried after this.
    return buildCandidateLayout(trial, *assignment, std::nullopt, eligible, items, itemWeights, true, cellLimit,
                                PreferredReachConfiguration{0, 0, 1});
  }
  return std::nullopt;
}

}  // namespace tessaloom::optimizer::OrganizationOptimizer
