// The last optimisation result as AI clients read it: the modelled swipe costs before and
// after with a percentage score, the proposed layout, how far the search went, what blocked
// or limited it, and how the activity mapped onto the layout. A cost or weight that is
// absent or not finite is never written as a number.
#pragma once

#include <optional>

#include "TessaloomLayout/optimizer/OptimizationTypes.h"
#include "agent-protocol/JSONValue.h"

namespace tessaloom::agent {

// The whole reply, or {"available": false, "reason": "optimizationResultNotAvailable"}
// when `result` is null. `wasCancelled` is not written.
JSONValue analysisJSON(const optimizer::OptimizationResult* result);

// {"available": true, "value": cost} for a present finite cost, else {"available": false,
// "reason": "notModeled"}.
JSONValue modeledSwipeCostJSON(std::optional<double> cost);

// The score: unavailable with "modeledSwipeComparisonUnavailable" unless both costs are
// present and finite and the before cost is above 0; unavailable with "scoreOverflow" when
// (before - after) / before * 100 is not finite; else {"available": true, "percentChange"}.
JSONValue optimizationScoreJSON(std::optional<double> beforeCost, std::optional<double> afterCost);

// {"code": case name} plus the case's payload: "issues" for invalidLayout, "pageID" for the
// page blockers.
JSONValue optimizationBlockerJSON(const optimizer::OptimizationBlocker& blocker);

// {"code": case name} plus the case's payload under its own key; reportedPageMaximum writes
// its maximum under "count" and widgetConsolidationHeuristic under "maximumNodes".
JSONValue optimizationLimitationJSON(const optimizer::OptimizationLimitation& limitation);

// The eleven diagnostics members; "mappedTransitionWeight" is null when absent or not finite.
JSONValue activityDiagnosticsJSON(const optimizer::OptimizationActivityDiagnostics& diagnostics);

}  // namespace tessaloom::agent
