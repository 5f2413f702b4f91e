// One good assignment of the movable items to pages, placing the most connected item
// first on the page that adds the least modelled swipe cost; and the assignment that
// reproduces a layout's current arrangement.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/optimizer/ActivityModel.h"
#include "TessaloomLayout/optimizer/CandidateLayoutBuilding.h"
#include "TessaloomLayout/optimizer/OptimizerRun.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

// Nothing when some item finds no page with room. `tick`, when given, is called once per
// kept transition, per item placed and per partner term weighed (the run's probe tick);
// when it answers true the assignment stops at once and answers nothing.
std::optional<PageAssignment> greedyAssignment(const std::vector<model::Item>& items, const std::vector<int64_t>& pages,
                                               const PageCapacities& capacities, const model::Layout& layout,
                                               const ActivityModel& model,
                                               const std::function<bool()>& tick = std::function<bool()>());

// Each item's pageIndexOfItem; items no page holds have no entry. Items must be distinct.
PageAssignment currentItemPages(const std::vector<model::Item>& items, const model::Layout& layout);

}  // namespace tessaloom::optimizer::OrganizationOptimizer
