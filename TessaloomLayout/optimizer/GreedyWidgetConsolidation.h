// One consolidated layout without searching: the fewest leading eligible pages that take
// every movable widget and item, widgets placed from the back, items in their current
// order.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <vector>

#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/optimizer/ActivityModel.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

// Nothing for a grid other than 4 × 6, without a movable widget, or when no prefix of the
// eligible pages takes every widget and item. Neither evaluates nor polls cancellation.
std::optional<model::Layout> consolidateWidgetsGreedily(const model::Layout& layout,
                                                        const std::vector<model::Item>& items,
                                                        const ItemWeights& itemWeights, int64_t cellLimit);

// ---- Supporting operations

// Where an item stands: page index, then the row and column of its cells.
struct ItemLocation {
  int64_t pageIndex = 0;
  int64_t row = 0;
  int64_t column = 0;
  auto operator<=>(const ItemLocation&) const = default;
};

// The first placement of `item` on `pageIndices` (pages in list order, placements in
// stored order); (the largest Int, 0, 0) when none holds it.
ItemLocation currentItemLocation(const model::Item& item, const std::vector<int64_t>& pageIndices,
                                 const model::Layout& layout);

// `items` ordered by current location, equal locations by item sort key.
std::vector<model::Item> currentLocationOrder(const std::vector<model::Item>& items,
                                              const std::vector<int64_t>& pageIndices, const model::Layout& layout);

// Per listed page, in list order: the cells not covered by a widget or unknown-item
// placement, scanning in reading order and stopping after min(cellLimit, columns × rows)
// cells or once max(1, itemCount) free cells were found.
std::vector<int64_t> freeCellCountsForItems(const std::vector<int64_t>& pageIndices, const model::Layout& layout,
                                            int64_t itemCount, int64_t cellLimit);

// The placements of `pageIndices`, page by page in list order, each in stored order.
std::vector<model::Placement> placementsOfPages(const std::vector<int64_t>& pageIndices, const model::Layout& layout);

}  // namespace tessaloom::optimizer::OrganizationOptimizer
