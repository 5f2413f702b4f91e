// The exhaustive searches of small problems: every order of the target pages over their
// own slots, and every assignment of the movable items to pages within their capacities.
// Also the page-group operations of the page-order stage and where an item stands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/optimizer/CandidateLayoutBuilding.h"
#include "TessaloomLayout/optimizer/OptimizerRun.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

// The first page (pages and placements in order) holding a placement of an item of the
// same kind and identifier; nothing for items in folders, in the Dock or unplaced.
std::optional<int64_t> pageIndexOfItem(const model::Item& item, const model::Layout& layout);

// For each item in order, its page in `base` mapped through `pageMoves`; items on no
// page, or on a page the moves do not mention, give no pair.
std::vector<std::pair<model::Item, int64_t>> itemPagesAfterPageMoves(const std::vector<model::Item>& items,
                                                                     const model::Layout& base,
                                                                     const PageMoves& pageMoves);

// ---- Page groups

std::vector<model::Page> singlePageGroup(int64_t pageIndex, const model::Layout& layout);
// A copy of `base` with the pages of `groups`, concatenated in `order`, written into
// `slots`, the k-th page into the k-th slot, as far as the shorter list goes.
model::Layout applyPageGroupOrder(const std::vector<int64_t>& order, const model::Layout& base,
                                  const std::vector<std::vector<model::Page>>& groups,
                                  const std::vector<int64_t>& slots);
// stableSignature of `layout` with its pages replaced by `pages`, without widgets.
std::string pagesSignature(const std::vector<model::Page>& pages, const model::Layout& layout);
// App and folder placements on the group's first page; the group must not be empty.
int64_t firstPageMovableCount(const std::vector<model::Page>& group);

// ---- Searches. Both add to `run.evaluatedCount` for every candidate built, set
// `run.searchBounded` when their visit count reached `maximumEvaluatedAssignments` with
// arrangements left, and evaluate with `settings` (item weights and preferred reach
// included).

// Every one-to-one order of `targetPageIndices` over their own slots, items staying on
// their pages and re-laid out; the current order is skipped.
void searchPageOrders(const model::Layout& base, const std::vector<int64_t>& targetPageIndices,
                      const std::vector<model::Item>& items, bool packed, const OptimizationSearchLimits& limits,
                      OptimizerRunState& run, const EvaluationSettings& settings);

// Every assignment of `items` to `targetPageIndices` within `capacities`; the one equal
// to `currentAssignment` is skipped.
void searchItemAssignments(const model::Layout& base, const std::vector<int64_t>& targetPageIndices,
                           const std::vector<model::Item>& items, const PageAssignment& currentAssignment,
                           const PageCapacities& capacities, bool packed, const OptimizationSearchLimits& limits,
                           OptimizerRunState& run, const EvaluationSettings& settings);

}  // namespace tessaloom::optimizer::OrganizationOptimizer
