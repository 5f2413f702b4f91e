#include "TessaloomApp/agent/AgentLiveComparison.h"

#include <cmath>

namespace tessaloom::agent {
namespace {

using workspace::LayoutSwipeComparison;
using State = LayoutSwipeComparison::State;

bool blocked(const optimizer::LayoutSwipeEstimate& estimate) { return !estimate.blockers.empty(); }

JSONValue costJSON(const std::optional<optimizer::LayoutSwipeEstimate>& estimate) {
  if (!estimate || !estimate->cost) return nullptr;
  return *estimate->cost;
}

// " <n> transition(s) without a shared known route excluded.", empty below 1.
std::string excludedTransitionsText(int64_t count) {
  if (count < 1) return {};
  return " " + std::to_string(count) + (count == 1 ? " transition" : " transitions") +
         " without a shared known route excluded.";
}

std::string tail(const LayoutSwipeComparison& comparison) {
  std::string text = excludedTransitionsText(comparison.excludedTransitionCount);
  if (comparison.readLayout->bankItemCount > 0 || comparison.currentLayout->bankItemCount > 0)
    text += " App Bank items have no page and are not scored.";
  return text;
}

}  // namespace

std::optional<double> swipeReduction(const LayoutSwipeComparison& comparison) {
  if (comparison.state != State::ready || !comparison.readLayout || !comparison.currentLayout) return std::nullopt;
  const optimizer::LayoutSwipeEstimate& read = *comparison.readLayout;
  const optimizer::LayoutSwipeEstimate& current = *comparison.currentLayout;
  if (blocked(read) || blocked(current)) return std::nullopt;
  if (!comparison.usesComparableSubset) {
    for (const optimizer::LayoutSwipeEstimate* estimate : {&read, &current}) {
      if (estimate->bankItemCount > 0 || estimate->diagnostics.excludedTransitionCount > 0) return std::nullopt;
    }
  }
  if (!read.cost || !current.cost) return std::nullopt;
  const double reduction = *read.cost - *current.cost;
  if (!std::isfinite(reduction)) return std::nullopt;
  return reduction;
}

std::optional<double> swipePercentChange(const LayoutSwipeComparison& comparison) {
  const std::optional<double> reduction = swipeReduction(comparison);
  if (!reduction || !(*comparison.readLayout->cost > 0)) return std::nullopt;
  const double percent = *reduction / *comparison.readLayout->cost * 100;
  if (!std::isfinite(percent)) return std::nullopt;
  return percent;
}

std::string swipeComparisonReasonText(const LayoutSwipeComparison& comparison) {
  switch (comparison.state) {
    case State::missingLayout: return "Read your Home Screen to compare.";
    case State::missingActivity: return "Sync phone data to estimate page swipes.";
    case State::loading: return "Updating estimates\u2026";
    case State::ready: break;
  }
  if (!comparison.readLayout) return "Both layouts need usable phone activity.";
  if (!comparison.currentLayout) {
    if (comparison.currentBankItemCount >= 1) return "Place App Bank items on a page to estimate the current layout.";
    return "Activity coverage differs; a comparable estimate is unavailable.";
  }
  if (blocked(*comparison.readLayout) || blocked(*comparison.currentLayout))
    return "Resolve layout or activity issues before comparing.";
  if (!comparison.readLayout->cost || !comparison.currentLayout->cost)
    return "No common transitions have a known Home Screen route in both layouts." + tail(comparison);
  if (!swipeReduction(comparison)) return "Activity coverage differs; a comparable estimate is unavailable.";
  return std::to_string(comparison.readLayout->diagnostics.mappedTransitionCount) +
         " transitions with known routes compared equally." + tail(comparison);
}

JSONValue liveComparisonJSON(const LayoutSwipeComparison& comparison) {
  const std::optional<double> percent = swipePercentChange(comparison);
  return JSONObject{
      {"available", comparison.state == State::ready},
      {"readModeledSwipeCost", costJSON(comparison.readLayout)},
      {"workingModeledSwipeCost", costJSON(comparison.currentLayout)},
      {"percentageReduction", percent ? JSONValue(*percent) : JSONValue()},
      {"usesComparableSubset", comparison.usesComparableSubset},
      {"excludedTransitionCount", comparison.excludedTransitionCount},
      {"limitations", swipeComparisonReasonText(comparison)},
  };
}

}  // namespace tessaloom::agent
