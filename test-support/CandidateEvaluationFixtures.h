// One optimisation run's evaluation context for tests of the searches: the run state
// and the settings every candidate is evaluated under, with the values the settings
// point to owned alongside them.
#pragma once

#include <functional>

#include "TessaloomLayout/activity/OptimizationActivity.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/optimizer/ActivityModel.h"
#include "TessaloomLayout/optimizer/CostModel.h"
#include "TessaloomLayout/optimizer/OptimizerRun.h"

namespace tessaloom::testing {

// The model is built over `baseline`'s pages that are not hidden (Dock left out) and the
// item weights from it; the thumb point is the lower middle of a 9:19 screen. `settings`
// points into this object, which therefore stays where it was made.
struct EvaluationContext {
  explicit EvaluationContext(model::Layout baseline, const activity::OptimizationActivity& activity = {},
                             bool keepPages = false, std::function<bool()> isCancelled = {});
  EvaluationContext(const EvaluationContext&) = delete;
  EvaluationContext& operator=(const EvaluationContext&) = delete;

  model::Layout baseline;
  optimizer::OrganizationOptimizer::OptimizerCancellationProbe probe;
  optimizer::OrganizationOptimizer::ActivityModel model;
  optimizer::OrganizationOptimizer::ItemWeights weights;
  optimizer::OrganizationOptimizer::OptimizerRunState run;
  optimizer::OrganizationOptimizer::EvaluationSettings settings;
};

}  // namespace tessaloom::testing
