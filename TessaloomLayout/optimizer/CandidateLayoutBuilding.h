// Turning a search's decision (which item goes to which page, and for page-order
// searches which page goes to which slot) into a complete candidate layout, tidying
// its empty pages, ordering its pages by launch weight, and the text key that tells
// candidates apart. All pure functions over values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/optimizer/ActivityModel.h"
#include "TessaloomLayout/optimizer/OptimizationTypes.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

// "app:", "folder:", "widget:" or "unknown:" followed by the item's identifier.
std::string itemSortKey(const model::Item& item);
// itemSortKey(a) < itemSortKey(b) in byte order, without building the keys.
bool itemSortKeyLess(const model::Item& a, const model::Item& b);

// Page index (hidden pages counted) for each item to place.
using PageAssignment = std::unordered_map<model::Item, int64_t, model::ItemHash>;
// Source page index -> destination page index.
using PageMoves = std::map<int64_t, int64_t>;

// Copies `base`, moves whole pages as `pageMoves` says (read from `base`), clears the
// apps and folders of every target page and places `items` (expected in ascending
// item sort key) on the free cells of their assigned pages, one cell each: packed from
// the top-left (lightest item first) when `packed`, else heaviest item nearest the
// preferred thumb point. At most `maximumCellCandidatesPerPage` cells of a page are
// visited, covered ones included. Nothing when the assignment does not match the items,
// names a page that is not a target, or a page has too few free cells.
//
// Page indices (targets, moves, assignment values) must be valid and `items` free of
// repeats; callers guarantee it.
std::optional<model::Layout> buildCandidateLayout(const model::Layout& base, const PageAssignment& assignment,
                                                  const std::optional<PageMoves>& pageMoves,
                                                  const std::vector<int64_t>& targetPageIndices,
                                                  const std::vector<model::Item>& items,
                                                  const ItemWeights& itemMetadata, bool packed,
                                                  int64_t maximumCellCandidatesPerPage,
                                                  const PreferredReachConfiguration& preferredReach);

// Unless `preservesOrganization`: drops empty, unnamed pages that are not hidden (a page
// of unknown visibility or with opaque state only when listed in `removablePageIDs`)
// while at least one page that is not hidden remains, then gives each empty named page
// one app or folder from a page that holds at least two placements.
model::Layout normalizeEmptyPages(const model::Layout& candidate, bool preservesOrganization,
                                  const ItemWeights& itemMetadata, const std::set<std::string>& removablePageIDs);

// The pages that are not hidden, reordered among their own slots by the summed launch
// weight of their apps and folders, heaviest first, ties by former index. Hidden pages
// keep their slots.
model::Layout orderPagesByLaunchWeight(const model::Layout& candidate, const ItemWeights& itemMetadata);

// Deterministic text key of a layout: per page (hidden ones included)
// "<page id>:" + the app and folder tokens "<key>@<row>,<column>" by item sort key,
// then, with `includeWidgets`, the widget tokens "<key>@<row>,<column>,<width>,<height>";
// tokens joined by ",", pages by "|". Unknown items never appear.
std::string stableSignature(const model::Layout& layout, bool includeWidgets);

}  // namespace tessaloom::optimizer::OrganizationOptimizer
