/*
 * Builds the activity model from the baseline, then the item weights from both, and points the
 * settings at these members.
 */
#include "test-support/CandidateEvaluationFixtures.h"

#include <utility>

#include "test-support/OptimizerFixtures.h"

namespace tessaloom::testing {

using namespace model;
using namespace activity;
using namespace optimizer::OrganizationOptimizer;

EvaluationContext::EvaluationContext(Layout baselineLayout, const OptimizationActivity& activity, bool keepPages,
                                     std::function<bool()> isCancelled)
    : baseline(std::move(baselineLayout)), probe(std::move(isCancelled)) {
  // The model is built with a probe of its own, so building it does not consult the caller's
  // `isCancelled`.
  OptimizerCancellationProbe quiet;
  model = buildActivityModel(baseline, activity, nonHiddenPageIndices(baseline), false, quiet);
  weights = itemMetadata(baseline, {}, model);
  settings.probe = &probe;
  settings.keepPages = keepPages;
  settings.itemWeights = &weights;
  settings.baseline = &baseline;
  settings.model = &model;
  settings.preferredReach = {0.5, 0.8, 9.0 / 19.0};
}

}  // namespace tessaloom::testing
