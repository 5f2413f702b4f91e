// The one step every candidate of an optimisation passes through: tidy it, reject it when
// it breaks a rule of the run, score it and keep it when it beats the run's incumbent.
// Also the exhaustive search over the order of whole pages, built on that step.
#pragma once

#include <cstdint>
#include <vector>

#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/optimizer/OptimizerRun.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

// True unless the page is hidden; `pageIndex` must be a valid index.
bool pageIsNotHidden(const model::Layout& layout, int64_t pageIndex);
// The indices of the pages that are not hidden, ascending.
std::vector<int64_t> eligiblePageIndices(const model::Layout& layout);

// Evaluates `candidate` and replaces `run.incumbent` when the candidate is strictly better.
// A cancelled probe or a rejected candidate leaves the incumbent as it was; a score equal
// to the incumbent's keeps the incumbent. The settings' probe, item weights, baseline and
// model must be set. Ticks the probe twice and polls it right after the swipe cost.
void evaluateCandidate(const model::Layout& candidate, OptimizerRunState& run, const EvaluationSettings& settings);
// The same, answering whether the incumbent's layout changed (none before and one after
// is a change).
bool evaluateCandidateReportingChange(const model::Layout& candidate, OptimizerRunState& run,
                                      const EvaluationSettings& settings);
// The same, always answering true.
bool evaluateCandidateAnsweringTrue(const model::Layout& candidate, OptimizerRunState& run,
                                    const EvaluationSettings& settings);

// Every order of `groups` over `slots` (lexicographic, identity first), each written into
// `base` with applyPageGroupOrder and evaluated. Counts every complete order in
// `stageCounter` and `run.evaluatedCount`; stops at `maximumEvaluatedAssignments` orders,
// setting `run.searchBounded` when orders remain. A flag set earlier by another search
// does not stop this one. `settings.keepPageOrder` must be false.
void searchPageGroupOrders(const model::Layout& base, const std::vector<int64_t>& slots,
                           const std::vector<std::vector<model::Page>>& groups, const OptimizationSearchLimits& limits,
                           int64_t& stageCounter, OptimizerRunState& run, const EvaluationSettings& settings);

}  // namespace tessaloom::optimizer::OrganizationOptimizer
