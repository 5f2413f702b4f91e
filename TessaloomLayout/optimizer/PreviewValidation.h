// The checks made before an optimisation runs: whether a layout can be optimised at all,
// whether the activity's weights are small enough for every cost to stay finite, and
// which cells of a page automatic placement may use.
#pragma once

#include <cstdint>
#include <vector>

#include "TessaloomLayout/editor/LayoutIssue.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/optimizer/ActivityModel.h"
#include "TessaloomLayout/optimizer/CostModel.h"
#include "TessaloomLayout/optimizer/OptimizationTypes.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

// Why `layout` cannot be optimised, in this order: structural issues at the complete
// proposal stage (an App Bank with items included; alone, nothing else reported), pages
// with unresolved items, pages of unknown visibility under requireKnownVisibility, and
// under preserveMyOrganization empty pages that are not hidden. Repeats are dropped.
std::vector<OptimizationBlocker> previewBlockers(const model::Layout& layout, editor::OrganizationMode organizationMode,
                                                 OptimizationVisibilityPolicy visibilityPolicy);

// previewBlockers as the workspace asks for it.
OptimizationPreviewValidation previewValidation(const model::Layout& layout, editor::OrganizationMode organizationMode,
                                                OptimizationVisibilityPolicy visibilityPolicy);

// True when the model's weights cannot overflow the swipe cost or the reach cost of any
// arrangement of the layout's pages: launch weights and transition weights usable, the
// launch-weight sum times the largest reach distance and every transition weight times
// (pages − 1) within the finite range. Ticks `probe` once per launch weight and once per
// transition; false on cancellation, which the caller tells by the probe.
bool activityArithmeticFits(const model::Layout& layout, const ActivityModel& model, OptimizerCancellationProbe& probe,
                            double screenAspectRatio);

// The free cells of a page and whether the whole grid was examined.
struct FreeCells {
  std::vector<model::CellRect> cells;  // 1 × 1 each, in reading order
  bool complete = false;

  bool operator==(const FreeCells&) const = default;
};

// The cells of `page` not covered by a widget or unknown-item placement (apps and
// folders do not occupy cells here, since automatic placement moves them), walking rows
// then columns from (0, 0). At most `maximumCells` cells are examined, covered ones
// included; unless `collectAll`, the walk also stops once `neededCount` free cells were
// found. Complete when every cell of the grid was examined.
FreeCells freeCells(const model::Page& page, int64_t columns, int64_t rows, int64_t neededCount, int64_t maximumCells,
                    bool collectAll);

}  // namespace tessaloom::optimizer::OrganizationOptimizer
