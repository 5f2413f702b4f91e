/*
 * Flattens a swipe comparison into a JSON object with a fixed set of keys, where a figure that
 * cannot be given stays present as null instead of being left out or sent as zero.
 */
#include "TessaloomApp/agent/AgentLiveComparison.h"

#include <optional>

namespace tessaloom::agent {
namespace {

using workspace::LayoutSwipeComparison;

// Gives null both without an estimate and for an estimate that carries no cost; the estimate is
// tested first because the second test reads through it.
JSONValue costJSON(const std::optional<optimizer::LayoutSwipeEstimate>& estimate) {
  if (!estimate || !estimate->cost) return nullptr;
  return *estimate->cost;
}

}  // namespace

JSONValue liveComparisonJSON(const LayoutSwipeComparison& comparison) {
  const std::optional<double> percent = comparison.percentChange();
  return JSONObject{
      {"available", comparison.state == LayoutSwipeComparison::State::ready},
      {"readModeledSwipeCost", costJSON(comparison.readLayout)},
      {"workingModeledSwipeCost", costJSON(comparison.currentLayout)},
      {"percentageReduction", percent ? JSONValue(*percent) : JSONValue()},
      {"usesComparableSubset", comparison.usesComparableSubset},
      {"excludedTransitionCount", comparison.excludedTransitionCount},
      {"limitations", comparison.reasonText()},
  };
}

}  // namespace tessaloom::agent
