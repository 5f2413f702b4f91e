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

// What greedyAssignment works out from its items, layout and model before it places
// anything: the same for every call with those three, whatever the pages and
// capacities, so a search that asks for many capacities works it out once.
struct GreedyAssignmentPlan {
  struct PartnerTransition {
    double weight;
    size_t partner;  // item class
  };
  std::vector<model::Item> items;
  std::vector<size_t> classOf;                           // item -> its class, the first index of an equal item
  std::vector<std::vector<PartnerTransition>> partners;  // by class, in transition order
  std::vector<size_t> order;                             // items, the most connected first
  std::vector<std::optional<int64_t>> currentPages;      // pageIndexOfItem of each item
  size_t transitionCount = 0;                            // kept transitions walked
};
GreedyAssignmentPlan planGreedyAssignment(const std::vector<model::Item>& items, const model::Layout& layout,
                                          const ActivityModel& model);
// greedyAssignment from a plan, with the same ticks at the same steps (those of the walk
// over the kept transitions first).
std::optional<PageAssignment> greedyAssignment(const GreedyAssignmentPlan& plan, const std::vector<int64_t>& pages,
                                               const PageCapacities& capacities,
                                               const std::function<bool()>& tick = std::function<bool()>());

// Each item's pageIndexOfItem; items no page holds have no entry. Items must be distinct.
PageAssignment currentItemPages(const std::vector<model::Item>& items, const model::Layout& layout);

}  // namespace tessaloom::optimizer::OrganizationOptimizer
