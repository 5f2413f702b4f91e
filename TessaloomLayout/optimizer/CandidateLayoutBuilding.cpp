#include "TessaloomLayout/optimizer/CandidateLayoutBuilding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>

#include "TessaloomLayout/optimizer/CostModel.h"
#include "TessaloomLayout/optimizer/SaturatingArithmetic.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;

namespace {

bool isMovableItem(const Item& item) { return item.kind == Item::Kind::app || item.kind == Item::Kind::folder; }

// The rank of each kind's key prefix in byte order: "app:" < "folder:" < "unknown:" < "widget:".
int prefixRank(Item::Kind kind) {
  switch (kind) {
    case Item::Kind::app: return 0;
    case Item::Kind::folder: return 1;
    case Item::Kind::unknown: return 2;
    case Item::Kind::widget: return 3;
  }
  return 4;
}

const char* prefix(Item::Kind kind) {
  switch (kind) {
    case Item::Kind::app: return "app:";
    case Item::Kind::folder: return "folder:";
    case Item::Kind::widget: return "widget:";
    case Item::Kind::unknown: return "unknown:";
  }
  return "";
}

// A launch weight as an ordering key: a weight that is not finite or is negative orders
// as the greatest finite double, as it would in any saturating sum, and never as NaN.
double weightKey(const ItemWeights& weights, const Item& item) {
  const double w = itemWeight(weights, item);
  return isValidWeight(w) ? w : kGreatestFiniteDouble;
}

// Whether the cell (column, row) lies inside `cells`; exact for any stored values.
bool covers(const CellRect& cells, int64_t column, int64_t row) {
  const __int128 c = cells.column, r = cells.row;
  return column >= c && column < c + cells.width && row >= r && row < r + cells.height;
}

bool containsID(const std::set<std::string>& ids, const std::string& id) {
  if (ids.contains(id)) return true;
  return std::any_of(ids.begin(), ids.end(), [&](const std::string& candidate) { return sameText(candidate, id); });
}

// The free 1 x 1 cells of a page in reading order, within the scan limit; the scan
// stops early once `need` cells are found when `stopAtNeed`.
std::vector<CellRect> candidateFreeCells(const Page& page, const Grid& grid, int64_t maximumCellCandidates, size_t need,
                                         bool stopAtNeed) {
  std::vector<CellRect> cells;
  if (grid.columns <= 0 || grid.rows <= 0) return cells;
  int64_t limit = 0;
  if (__builtin_mul_overflow(grid.columns, grid.rows, &limit)) limit = std::numeric_limits<int64_t>::max();
  limit = std::min(limit, maximumCellCandidates);
  if (limit <= 0) return cells;

  std::vector<CellRect> fixed;
  for (const Placement& placement : *page.placements)
    if (!isMovableItem(placement.item)) fixed.push_back(placement.cells);

  int64_t visited = 0;
  for (int64_t row = 0; row < grid.rows; ++row) {
    for (int64_t column = 0; column < grid.columns; ++column) {
      ++visited;
      const bool covered =
          std::any_of(fixed.begin(), fixed.end(), [&](const CellRect& f) { return covers(f, column, row); });
      if (!covered) {
        cells.push_back(CellRect{column, row, 1, 1});
        if (stopAtNeed && cells.size() >= need) return cells;
      }
      if (visited >= limit) return cells;
    }
  }
  return cells;
}

// Where an item first stands in the base layout.
struct FirstPlacement {
  size_t pageIndex = 0;
  CellRect cells;
  PlacementOrigin origin = PlacementOrigin::supplied;
};

class OriginRule {
 public:
  OriginRule(const Layout& base, const std::optional<PageMoves>& pageMoves) : base_(base), pageMoves_(pageMoves) {}

  PlacementOrigin originFor(const Item& item, const CellRect& cell, int64_t rebuiltIndex) {
    if (!base_.acquisition) return PlacementOrigin::supplied;
    if (!indexed_) index();
    const auto found = firstPlacements_.find(item);
    if (found == firstPlacements_.end()) return PlacementOrigin::manualDraft;
    const FirstPlacement& first = found->second;
    const HoldingPage& holding = holdingPage(first.pageIndex);
    if (holding.firstIndexWithID != rebuiltIndex) return PlacementOrigin::manualDraft;
    if (!(first.cells == cell)) return PlacementOrigin::manualDraft;
    if (holding.movedOntoFirstIndex) return PlacementOrigin::manualDraft;
    return first.origin;
  }

 private:
  void index() {
    indexed_ = true;
    const auto& pages = *base_.pages;
    holdingPages_.resize(pages.size());
    for (size_t p = 0; p < pages.size(); ++p)
      for (const Placement& placement : *pages[p].placements)
        firstPlacements_.try_emplace(placement.item, FirstPlacement{p, placement.cells, placement.origin});
  }

  int64_t firstPageIndexWithID(const std::string& id) const {
    const auto& pages = *base_.pages;
    for (size_t p = 0; p < pages.size(); ++p)
      if (sameText(pages[p].id, id)) return static_cast<int64_t>(p);
    return -1;
  }

  // What the origin of an item first placed on a base page depends on, besides its cell:
  // the first index of a page with that page's id, and whether a different page with the
  // same id is moved onto that index. Worked out once per base page.
  struct HoldingPage {
    bool known = false;
    int64_t firstIndexWithID = -1;
    bool movedOntoFirstIndex = false;
  };

  const HoldingPage& holdingPage(size_t pageIndex) {
    HoldingPage& holding = holdingPages_[pageIndex];
    if (holding.known) return holding;
    holding.known = true;
    const std::string& holdingID = (*base_.pages)[pageIndex].id;
    holding.firstIndexWithID = firstPageIndexWithID(holdingID);
    if (pageMoves_) {
      for (const auto& [source, destination] : *pageMoves_) {
        if (source == destination || destination != holding.firstIndexWithID) continue;
        if (source >= 0 && static_cast<size_t>(source) < base_.pages.size() &&
            sameText((*base_.pages)[static_cast<size_t>(source)].id, holdingID)) {
          holding.movedOntoFirstIndex = true;
          break;
        }
      }
    }
    return holding;
  }

  const Layout& base_;
  const std::optional<PageMoves>& pageMoves_;
  bool indexed_ = false;
  std::unordered_map<Item, FirstPlacement, ItemHash> firstPlacements_;
  std::vector<HoldingPage> holdingPages_;
};

void appendNumber(std::string& out, int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

bool cellsLess(const CellRect& a, const CellRect& b) {
  if (a.row != b.row) return a.row < b.row;
  if (a.column != b.column) return a.column < b.column;
  if (a.width != b.width) return a.width < b.width;
  return a.height < b.height;
}

}  // namespace

std::string itemSortKey(const Item& item) { return prefix(item.kind) + item.id; }

bool itemSortKeyLess(const Item& a, const Item& b) {
  const int ra = prefixRank(a.kind), rb = prefixRank(b.kind);
  if (ra != rb) return ra < rb;
  return a.id < b.id;  // the same prefix: the identifiers decide, byte by byte
}

std::optional<Layout> buildCandidateLayout(const Layout& base, const PageAssignment& assignment,
                                           const std::optional<PageMoves>& pageMoves,
                                           const std::vector<int64_t>& targetPageIndices,
                                           const std::vector<Item>& items, const ItemWeights& itemMetadata, bool packed,
                                           int64_t maximumCellCandidatesPerPage,
                                           const PreferredReachConfiguration& preferredReach) {
  if (assignment.size() != items.size()) return std::nullopt;

  // The page each index holds once the moves are made.
  const auto& basePages = *base.pages;
  auto pageAt = [&](int64_t index) -> const Page& {
    if (pageMoves) {
      // A later entry for the same destination wins, as when the moves are applied in order.
      const Page* moved = nullptr;
      for (const auto& entry : *pageMoves)
        if (entry.second == index) moved = &basePages[static_cast<size_t>(entry.first)];
      if (moved) return *moved;
    }
    return basePages[static_cast<size_t>(index)];
  };

  // Group the items by target page, keeping the order of `items`.
  std::vector<std::vector<const Item*>> groups(targetPageIndices.size());
  for (const Item& item : items) {
    const auto found = assignment.find(item);
    if (found == assignment.end()) return std::nullopt;
    const auto target = std::find(targetPageIndices.begin(), targetPageIndices.end(), found->second);
    if (target == targetPageIndices.end()) return std::nullopt;
    groups[static_cast<size_t>(target - targetPageIndices.begin())].push_back(&item);
  }

  // Pair each group's items with cells before touching the copy, so that a failure costs
  // no copying.
  std::vector<std::vector<CellRect>> placedCells(targetPageIndices.size());
  std::optional<ReachCellOrder> reachOrder;
  std::vector<CellRect> reachInput;  // the free cells last put in reach order
  std::vector<CellRect> reachOrdered;
  for (size_t t = 0; t < targetPageIndices.size(); ++t) {
    const auto& group = groups[t];
    std::vector<CellRect> cells =
        candidateFreeCells(pageAt(targetPageIndices[t]), base.grid, maximumCellCandidatesPerPage,
                           std::max<size_t>(group.size(), 1), packed);
    if (cells.size() < group.size()) return std::nullopt;
    if (group.empty()) continue;

    std::vector<size_t> itemOrder(group.size());
    std::iota(itemOrder.begin(), itemOrder.end(), 0);
    std::vector<double> weights(group.size());
    for (size_t i = 0; i < group.size(); ++i) weights[i] = weightKey(itemMetadata, *group[i]);
    std::sort(itemOrder.begin(), itemOrder.end(), [&](size_t a, size_t b) {
      if (weights[a] != weights[b]) return packed ? weights[a] < weights[b] : weights[a] > weights[b];
      return itemSortKeyLess(*group[a], *group[b]);
    });

    if (!packed && cells == reachInput) {
      // Pages with the same free cells (mostly all of them) share one order.
      cells = reachOrdered;
    } else if (!packed) {
      // Nearest the preferred point first, ties by row, then column. Distances are
      // measured once per cell; one that is not a number orders last.
      if (!reachOrder) reachOrder.emplace(base, preferredReach);
      reachInput = cells;
      std::vector<std::pair<double, CellRect>> byDistance;
      byDistance.reserve(cells.size());
      for (const CellRect& cell : cells) {
        const double d = reachOrder->distance(cell);
        byDistance.emplace_back(std::isnan(d) ? std::numeric_limits<double>::infinity() : d, cell);
      }
      std::sort(byDistance.begin(), byDistance.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        if (a.second.row != b.second.row) return a.second.row < b.second.row;
        return a.second.column < b.second.column;
      });
      for (size_t i = 0; i < cells.size(); ++i) cells[i] = byDistance[i].second;
      reachOrdered = cells;
    }

    std::vector<CellRect> paired(group.size());  // by position in the group
    for (size_t k = 0; k < itemOrder.size(); ++k) paired[itemOrder[k]] = cells[k];

    // The k-th item of the group receives the cell paired with the k-th item in key order;
    // for a group already in key order that is its own cell.
    std::vector<size_t> keyOrder(group.size());
    std::iota(keyOrder.begin(), keyOrder.end(), 0);
    std::sort(keyOrder.begin(), keyOrder.end(),
              [&](size_t a, size_t b) { return itemSortKeyLess(*group[a], *group[b]); });
    auto& out = placedCells[t];
    out.reserve(group.size());
    for (size_t k = 0; k < group.size(); ++k) out.push_back(paired[keyOrder[k]]);
  }

  Layout candidate = base;
  if (pageMoves) {
    auto& pages = candidate.pages.edit();
    for (const auto& [source, destination] : *pageMoves)
      pages[static_cast<size_t>(destination)] = basePages[static_cast<size_t>(source)];
  }
  OriginRule origins(base, pageMoves);
  auto& pages = candidate.pages.edit();
  for (size_t t = 0; t < targetPageIndices.size(); ++t) {
    const int64_t index = targetPageIndices[t];
    Page& page = pages[static_cast<size_t>(index)];
    std::vector<Placement> placements;
    placements.reserve(page.placements.size() + groups[t].size());
    for (const Placement& placement : *page.placements)
      if (!isMovableItem(placement.item)) placements.push_back(placement);
    for (size_t k = 0; k < groups[t].size(); ++k) {
      const Item& item = *groups[t][k];
      const CellRect& cell = placedCells[t][k];
      placements.push_back(Placement{item, cell, origins.originFor(item, cell, index)});
    }
    page.placements = std::move(placements);
  }
  return candidate;
}

Layout normalizeEmptyPages(const Layout& candidate, bool preservesOrganization, const ItemWeights& itemMetadata,
                           const std::set<std::string>& removablePageIDs) {
  if (preservesOrganization) return candidate;
  Layout result = candidate;

  // Pass 1: drop empty, unnamed pages from the last to the first while at least one page
  // that is not hidden would remain.
  const auto& before = *candidate.pages;
  int64_t shown = std::count_if(before.begin(), before.end(), [](const Page& p) { return !p.isHidden(); });
  std::vector<bool> dropped(before.size(), false);
  bool anyDropped = false;
  for (size_t i = before.size(); i-- > 0;) {
    const Page& page = before[i];
    if (!page.placements.empty() || !page.unresolvedItems.empty() || page.customName) continue;
    if (page.isHidden()) continue;
    const bool removable = (page.visibility == PageVisibility::visible && page.opaqueState.empty()) ||
                           containsID(removablePageIDs, page.id);
    if (!removable || shown < 2) continue;
    dropped[i] = true;
    anyDropped = true;
    --shown;
  }
  if (anyDropped) {
    std::vector<Page> kept;
    kept.reserve(before.size());
    for (size_t i = 0; i < before.size(); ++i)
      if (!dropped[i]) kept.push_back(before[i]);
    result.pages = std::move(kept);
  }

  // Pass 2: each empty named page receives one app or folder from a page that holds at
  // least two placements; an app before a folder, then the lightest, then by key.
  const size_t pageCount = result.pages.size();
  for (size_t r = 0; r < pageCount; ++r) {
    {
      const Page& receiver = (*result.pages)[r];
      if (receiver.isHidden() || !receiver.placements.empty() || !receiver.unresolvedItems.empty() ||
          !receiver.customName)
        continue;
    }
    std::optional<std::pair<size_t, size_t>> donor;  // page, placement
    for (size_t p = 0; p < pageCount; ++p) {
      const Page& page = (*result.pages)[p];
      if (p == r || page.isHidden() || page.placements.size() < 2) continue;
      for (size_t k = 0; k < page.placements.size(); ++k) {
        const Placement& placement = (*page.placements)[k];
        if (!isMovableItem(placement.item) || placement.cells.width != 1 || placement.cells.height != 1) continue;
        if (!donor) {
          donor.emplace(p, k);
          continue;
        }
        const Placement& best = (*(*result.pages)[donor->first].placements)[donor->second];
        const bool isApp = placement.item.kind == Item::Kind::app;
        const bool bestIsApp = best.item.kind == Item::Kind::app;
        bool better = false;
        if (isApp != bestIsApp) {
          better = isApp;
        } else {
          const double w = weightKey(itemMetadata, placement.item), bw = weightKey(itemMetadata, best.item);
          if (w != bw)
            better = w < bw;
          else
            better = itemSortKeyLess(placement.item, best.item);
        }
        if (better) donor.emplace(p, k);
      }
    }
    if (!donor) continue;
    auto& pages = result.pages.edit();
    auto& donorPlacements = pages[donor->first].placements.edit();
    Placement moved = donorPlacements[donor->second];
    donorPlacements.erase(donorPlacements.begin() + static_cast<std::ptrdiff_t>(donor->second));
    moved.cells = CellRect{0, 0, 1, 1};
    if (result.acquisition) moved.origin = PlacementOrigin::manualDraft;
    pages[r].placements.edit().push_back(std::move(moved));
  }
  return result;
}

Layout orderPagesByLaunchWeight(const Layout& candidate, const ItemWeights& itemMetadata) {
  const auto& pages = *candidate.pages;
  std::vector<size_t> slots;
  for (size_t i = 0; i < pages.size(); ++i)
    if (!pages[i].isHidden()) slots.push_back(i);
  if (slots.size() < 2) return candidate;

  std::vector<double> weights(pages.size(), 0);
  for (size_t i : slots) {
    SaturatingSum sum;
    for (const Placement& placement : *pages[i].placements)
      if (isMovableItem(placement.item)) sum.add(itemWeight(itemMetadata, placement.item));
    weights[i] = sum.value();
  }
  std::vector<size_t> order = slots;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (weights[a] != weights[b]) return weights[a] > weights[b];
    return a < b;
  });
  if (order == slots) return candidate;

  Layout result = candidate;
  auto& reordered = result.pages.edit();
  for (size_t k = 0; k < slots.size(); ++k) reordered[slots[k]] = pages[order[k]];
  return result;
}

std::string stableSignature(const Layout& layout, bool includeWidgets) {
  std::string out;
  std::vector<const Placement*> movable;
  std::vector<const Placement*> widgets;
  auto byKey = [](const Placement* a, const Placement* b) {
    if (itemSortKeyLess(a->item, b->item)) return true;
    if (itemSortKeyLess(b->item, a->item)) return false;
    return cellsLess(a->cells, b->cells);
  };
  bool firstPage = true;
  for (const Page& page : *layout.pages) {
    if (!firstPage) out += '|';
    firstPage = false;
    out += page.id;
    out += ':';
    movable.clear();
    widgets.clear();
    for (const Placement& placement : *page.placements) {
      if (isMovableItem(placement.item))
        movable.push_back(&placement);
      else if (includeWidgets && placement.item.kind == Item::Kind::widget)
        widgets.push_back(&placement);
    }
    std::sort(movable.begin(), movable.end(), byKey);
    std::sort(widgets.begin(), widgets.end(), byKey);
    bool firstToken = true;
    auto token = [&](const Placement& placement, bool withSize) {
      if (!firstToken) out += ',';
      firstToken = false;
      out += prefix(placement.item.kind);
      out += placement.item.id;
      out += '@';
      appendNumber(out, placement.cells.row);
      out += ',';
      appendNumber(out, placement.cells.column);
      if (withSize) {
        out += ',';
        appendNumber(out, placement.cells.width);
        out += ',';
        appendNumber(out, placement.cells.height);
      }
    };
    for (const Placement* placement : movable) token(*placement, false);
    for (const Placement* placement : widgets) token(*placement, true);
  }
  return out;
}

}  // namespace tessaloom::optimizer::OrganizationOptimizer
