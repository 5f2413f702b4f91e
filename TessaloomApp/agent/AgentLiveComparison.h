// The live swipe comparison of the Read layout and the working draft as AI clients read it
// in get_analysis: the two modelled costs, the reduction as a percentage and the sentence
// that explains the comparison's state.
#pragma once

#include <optional>
#include <string>

#include "TessaloomApp/workspace/LayoutSwipeComparison.h"
#include "agent-protocol/JSONValue.h"

namespace tessaloom::agent {

// Read cost minus draft cost (positive: fewer swipes), only when both estimates are ready,
// unblocked and comparable and both costs are present; none when not finite.
std::optional<double> swipeReduction(const workspace::LayoutSwipeComparison& comparison);
// The reduction as a percentage of the Read's cost, which must be above 0; none when not finite.
std::optional<double> swipePercentChange(const workspace::LayoutSwipeComparison& comparison);
// The sentence that explains the comparison's state or its figures.
std::string swipeComparisonReasonText(const workspace::LayoutSwipeComparison& comparison);

// {"available", "readModeledSwipeCost", "workingModeledSwipeCost", "percentageReduction",
// "usesComparableSubset", "excludedTransitionCount", "limitations"}.
JSONValue liveComparisonJSON(const workspace::LayoutSwipeComparison& comparison);

}  // namespace tessaloom::agent
