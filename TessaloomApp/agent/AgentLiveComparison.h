// The live swipe comparison of the Read layout and the working draft as AI clients read it
// in get_analysis: the two modelled costs, the reduction as a percentage and the sentence
// that explains the comparison's state (the comparison's own derived figures).
#pragma once

#include "TessaloomApp/workspace/LayoutSwipeComparison.h"
#include "agent-protocol/JSONValue.h"

namespace tessaloom::agent {

// {"available", "readModeledSwipeCost", "workingModeledSwipeCost", "percentageReduction",
// "usesComparableSubset", "excludedTransitionCount", "limitations"}.
JSONValue liveComparisonJSON(const workspace::LayoutSwipeComparison& comparison);

}  // namespace tessaloom::agent
