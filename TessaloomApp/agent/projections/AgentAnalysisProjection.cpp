/*
 * Turns an optimisation result into the JSON object that reports it. analysisJSON answers a null
 * result first, then converts the blockers and limitations one by one and sets the other builders'
 * results beside them in one object. The before and after costs are used twice, each on its own
 * and both together for the score, so a reply can carry a usable cost and still have no score. The
 * builders only read their arguments and keep nothing between calls, so they can be called in any
 * order.
 */
#include "TessaloomApp/agent/projections/AgentAnalysisProjection.h"

#include <cmath>

#include "TessaloomApp/agent/projections/AgentLayoutIssues.h"
#include "TessaloomApp/agent/projections/AgentLayoutView.h"

namespace tessaloom::agent {
namespace {

// The shared refusal shape: a client can test "available" before it looks for any other member.
JSONValue analysisUnavailable(const char* reason) { return JSONObject{{"available", false}, {"reason", reason}}; }

JSONArray textArray(const std::vector<std::string>& texts) { return JSONArray(texts.begin(), texts.end()); }

}  // namespace

JSONValue analysisJSON(const optimizer::OptimizationResult* result) {
  if (result == nullptr) return analysisUnavailable("optimizationResultNotAvailable");

  JSONArray blockers;
  blockers.reserve(result->blockers.size());
  for (const optimizer::OptimizationBlocker& blocker : result->blockers)
    blockers.push_back(optimizationBlockerJSON(blocker));
  JSONArray limitations;
  limitations.reserve(result->limitations.size());
  for (const optimizer::OptimizationLimitation& limitation : result->limitations)
    limitations.push_back(optimizationLimitationJSON(limitation));

  // An absent proposed layout is written as null instead of dropping the member, so the reply has
  // the same keys either way. thumbReachMetric is unavailable in every reply built here.
  return JSONObject{
      {"available", true},
      {"current", JSONObject{{"modeledSwipeCost", modeledSwipeCostJSON(result->beforeModeledSwipeCost)}}},
      {"proposed", JSONObject{{"modeledSwipeCost", modeledSwipeCostJSON(result->afterModeledSwipeCost)}}},
      {"optimizationScore", optimizationScoreJSON(result->beforeModeledSwipeCost, result->afterModeledSwipeCost)},
      {"thumbReachMetric", analysisUnavailable("notCarriedByOptimizationResult")},
      {"proposedLayout", result->proposedLayout ? layoutJSON(*result->proposedLayout) : JSONValue()},
      {"searchWasComplete", result->searchWasComplete},
      {"evaluatedAssignmentCount", result->evaluatedAssignmentCount},
      {"blockers", std::move(blockers)},
      {"limitations", std::move(limitations)},
      {"activityDiagnostics", activityDiagnosticsJSON(result->activityDiagnostics)},
  };
}

JSONValue modeledSwipeCostJSON(std::optional<double> cost) {
  // JSON has no number for NaN or infinity, so such a cost gets the same answer as an absent one.
  // A finite negative cost passes through unchanged.
  if (!cost || !std::isfinite(*cost)) return analysisUnavailable("notModeled");
  return JSONObject{{"available", true}, {"value", *cost}};
}

JSONValue optimizationScoreJSON(std::optional<double> beforeCost, std::optional<double> afterCost) {
  // The before cost is the divisor: zero must not reach the division, and a negative one would
  // turn the sign of the score. The after cost may be zero, which scores 100.
  if (!beforeCost || !afterCost || !std::isfinite(*beforeCost) || !std::isfinite(*afterCost) || !(*beforeCost > 0))
    return analysisUnavailable("modeledSwipeComparisonUnavailable");
  // A positive score means the proposal costs less: 200 before and 150 after give (200 - 150) /
  // 200 * 100 = 25, while 100 before and 120 after give -20.
  const double percentChange = (*beforeCost - *afterCost) / *beforeCost * 100;
  // Two finite costs can still overflow here: 1e-300 before and 1e300 after divide to minus
  // infinity.
  if (!std::isfinite(percentChange)) return analysisUnavailable("scoreOverflow");
  return JSONObject{{"available", true}, {"percentChange", percentChange}};
}

JSONValue optimizationBlockerJSON(const optimizer::OptimizationBlocker& blocker) {
  using Kind = optimizer::OptimizationBlocker::Kind;
  JSONObject object{{"code", optimizer::rawValue(blocker.kind)}};
  switch (blocker.kind) {
    case Kind::invalidLayout: object.insert_or_assign("issues", layoutIssuesJSON(blocker.issues)); break;
    case Kind::unknownPageVisibility:
    case Kind::unresolvedGeometry:
    case Kind::emptyOrdinaryPage: object.insert_or_assign("pageID", blocker.pageID); break;
    // A kind without a case above leaves the object with "code" alone, so a new kind that carries
    // a payload needs its own case.
    default: break;
  }
  return object;
}

JSONValue optimizationLimitationJSON(const optimizer::OptimizationLimitation& limitation) {
  using Kind = optimizer::OptimizationLimitation::Kind;
  JSONObject object{{"code", optimizer::rawValue(limitation.kind)}};
  // There is no default branch, so a compiler that warns about unhandled enumerators can point out
  // a kind added later. The kinds that end in a bare break are reported by their code alone.
  switch (limitation.kind) {
    case Kind::assignmentSearchBounded: object.insert_or_assign("maximum", limitation.maximum); break;
    case Kind::cellSearchBounded:
      object.insert_or_assign("pageID", limitation.pageID);
      object.insert_or_assign("maximum", limitation.maximum);
      break;
    case Kind::currentPageSlotsOnly:
      object.insert_or_assign("platformMaximumNotProvided", limitation.platformMaximumNotProvided);
      break;
    case Kind::importedVisibilityAssumedForLocalPreview: object.insert_or_assign("pageID", limitation.pageID); break;
    case Kind::missingLaunchWeight:
    case Kind::invalidLaunchWeight:
    case Kind::ambiguousBundleMapping: object.insert_or_assign("bundleIdentifier", limitation.bundleIdentifier); break;
    case Kind::appBundleIdentifierUnavailable: object.insert_or_assign("appID", limitation.appID); break;
    case Kind::excludedInvalidTransitionWeights:
    case Kind::excludedUnmappedTransitions:
    case Kind::excludedDockTransitions:
    case Kind::excludedHiddenPageTransitions: object.insert_or_assign("count", limitation.count); break;
    case Kind::widgetConsolidationHeuristic: object.insert_or_assign("maximumNodes", limitation.maximum); break;
    case Kind::reportedPageMaximum: object.insert_or_assign("count", limitation.maximum); break;
    case Kind::pageOrderSearchStaged:
    case Kind::importedOrderUsedAsWorkingGeometry:
    case Kind::noUsableTransitionData:
    case Kind::noUsableLaunchData:
    case Kind::activityArithmeticCapped: break;
  }
  return object;
}

JSONValue activityDiagnosticsJSON(const optimizer::OptimizationActivityDiagnostics& diagnostics) {
  // Bound by reference and tested for presence before isfinite dereferences it; the && below must
  // keep that order.
  const std::optional<double>& weight = diagnostics.mappedTransitionWeight;
  return JSONObject{
      {"mappedTransitionCount", diagnostics.mappedTransitionCount},
      {"mappedTransitionWeight", weight && std::isfinite(*weight) ? JSONValue(*weight) : JSONValue()},
      {"excludedTransitionCount", diagnostics.excludedTransitionCount},
      {"unmappedTransitionCount", diagnostics.unmappedTransitionCount},
      {"dockTransitionCount", diagnostics.dockTransitionCount},
      {"hiddenPageTransitionCount", diagnostics.hiddenPageTransitionCount},
      {"invalidTransitionWeightCount", diagnostics.invalidTransitionWeightCount},
      {"invalidLaunchWeightCount", diagnostics.invalidLaunchWeightCount},
      {"missingLaunchBundleIdentifiers", textArray(diagnostics.missingLaunchBundleIdentifiers)},
      {"appBundleIdentifiersUnavailable", textArray(diagnostics.appBundleIdentifiersUnavailable)},
      {"ambiguousBundleIdentifiers", textArray(diagnostics.ambiguousBundleIdentifiers)},
  };
}

}  // namespace tessaloom::agent
