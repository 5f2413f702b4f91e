/*
 * Checks how an optimization result is turned into the JSON an agent reads. The whole-result reply
 * is put together from smaller projections for costs, score, blockers, limitations and activity
 * diagnostics, and most of these are also tested alone here. A number that is absent or not finite
 * never reaches the reply: costs and scores become an unavailable object with a reason, and a
 * diagnostic weight becomes null. Blockers and limitations are objects with a "code" and, where
 * the case carries data, named members beside it.
 */
#include "TessaloomApp/agent/projections/AgentAnalysisProjection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "TessaloomApp/agent/projections/AgentLayoutIssues.h"
#include "TessaloomApp/agent/projections/AgentLayoutView.h"
#include "test-support/LayoutBuilder.h"

namespace tessaloom::agent {
namespace {

using optimizer::OptimizationBlocker;
using optimizer::OptimizationLimitation;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// NaN is not equal even to itself, so the tests look for the null or unavailable form that
// replaces it and never for the value.
const double kNaN = std::nan("");

JSONValue json(std::string_view text) { return JSONValue::parse(text); }

// A null result pointer is a normal input and is answered with a reason, not an exception.
TEST(AgentAnalysis, NoResultIsTheUnavailableObject) {
  EXPECT_EQ(analysisJSON(nullptr), json(R"({"available":false,"reason":"optimizationResultNotAvailable"})"));
}

TEST(AgentAnalysis, CostObjects) {
  // Zero is a real cost and stays available. Absent, infinite and NaN costs all share the reason
  // notModeled, so a reader cannot tell them apart.
  const std::pair<std::optional<double>, std::string_view> cases[] = {
      {10.5, R"({"available":true,"value":10.5})"},
      {0.0, R"({"available":true,"value":0})"},
      {std::nullopt, R"({"available":false,"reason":"notModeled"})"},
      {kInfinity, R"({"available":false,"reason":"notModeled"})"},
      {kNaN, R"({"available":false,"reason":"notModeled"})"},
  };
  for (const auto& [cost, expected] : cases) EXPECT_EQ(modeledSwipeCostJSON(cost), json(expected)) << expected;
}

// The score is the saving as a percentage of the old cost: (before - after) / before * 100.
TEST(AgentAnalysis, ScoreTable) {
  struct Case {
    std::optional<double> before;
    std::optional<double> after;
    std::string_view expected;
  };
  const std::string_view unavailable = R"({"available":false,"reason":"modeledSwipeComparisonUnavailable"})";
  // From 10 to 7 saves 3 of 10, which gives 30; from 10 to 12 gives -20, so a worse layout has a
  // negative score. The old cost must be finite and above zero because it is the divisor. The new
  // cost must be present and finite. Overflow of the result itself has its own reason, since both
  // inputs were usable.
  const Case cases[] = {
      {10, 7, R"({"available":true,"percentChange":30})"},
      {10, 12, R"({"available":true,"percentChange":-20})"},
      {10, 10, R"({"available":true,"percentChange":0})"},
      {0, 7, unavailable},
      {-1, 7, unavailable},
      {10, std::nullopt, unavailable},
      {std::nullopt, 7, unavailable},
      {kInfinity, 7, unavailable},
      {10, kNaN, unavailable},
      {10, -kInfinity, unavailable},
      // The smallest positive cost: the difference divided by it overflows to infinity.
      {std::numeric_limits<double>::denorm_min(), 1e300, R"({"available":false,"reason":"scoreOverflow"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(optimizationScoreJSON(c.before, c.after), json(c.expected));
  }
}

TEST(AgentAnalysis, ResultMembers) {
  optimizer::OptimizationResult result;
  // Only the old cost is set at first. This leaves the new cost, the score and the layout in their
  // unavailable or null forms.
  result.beforeModeledSwipeCost = 10;
  result.searchWasComplete = true;
  result.evaluatedAssignmentCount = 42;
  result.blockers = {OptimizationBlocker::noFeasibleLayout()};
  // One limitation without data and one with a maximum, to show that the list keeps its order and
  // the extra member.
  result.limitations = {OptimizationLimitation::pageOrderSearchStaged(),
                        OptimizationLimitation::assignmentSearchBounded(9)};
  // Set to show that cancelling adds nothing to the reply: the eleven members counted below have
  // no entry for it.
  result.wasCancelled = true;

  JSONValue reply = analysisJSON(&result);
  EXPECT_EQ(reply.objectValue()->size(), 11u);
  EXPECT_EQ(reply.member("available"), JSONValue(true));
  EXPECT_EQ(reply.member("current"), json(R"({"modeledSwipeCost":{"available":true,"value":10}})"));
  EXPECT_EQ(reply.member("proposed"), json(R"({"modeledSwipeCost":{"available":false,"reason":"notModeled"}})"));
  // A score needs both costs, so it is unavailable although the current cost is known.
  EXPECT_EQ(reply.member("optimizationScore"),
            json(R"({"available":false,"reason":"modeledSwipeComparisonUnavailable"})"));
  EXPECT_EQ(reply.member("thumbReachMetric"), json(R"({"available":false,"reason":"notCarriedByOptimizationResult"})"));
  // Without a proposal the layout member is null, whereas a missing cost is an object with a
  // reason. Readers must handle both forms.
  EXPECT_EQ(reply.member("proposedLayout"), JSONValue());
  EXPECT_EQ(reply.member("searchWasComplete"), JSONValue(true));
  EXPECT_EQ(reply.member("evaluatedAssignmentCount"), JSONValue(42));
  EXPECT_EQ(reply.member("blockers"), json(R"([{"code":"noFeasibleLayout"}])"));
  EXPECT_EQ(reply.member("limitations"), json(R"([{"code":"pageOrderSearchStaged"},
                                                  {"code":"assignmentSearchBounded","maximum":9}])"));
  // Diagnostics that were never filled in are still written out in full, the same as the empty
  // ones.
  EXPECT_EQ(reply.member("activityDiagnostics"),
            activityDiagnosticsJSON(optimizer::OptimizationActivityDiagnostics::empty()));

  // Fills in the missing half. The costs are now 10 and 7, so the score must become 30, and the
  // reply has to be built again to show it.
  result.proposedLayout = testing::LayoutBuilder().apps({"a"}).page("p", {testing::at(model::Item::app("a"), 0, 0)});
  result.afterModeledSwipeCost = 7;
  reply = analysisJSON(&result);
  // The proposed layout uses the same projection as any other layout, so the two forms cannot
  // drift apart unnoticed.
  EXPECT_EQ(reply.member("proposedLayout"), layoutJSON(*result.proposedLayout));
  EXPECT_EQ(reply.member("optimizationScore"), json(R"({"available":true,"percentChange":30})"));
}

TEST(AgentAnalysis, BlockerObjects) {
  // One issue names a page and the other carries only a code, so the blocker is tried with both
  // shapes.
  const editor::LayoutIssues issues = {editor::LayoutIssue::newHiddenPage("p9"),
                                       editor::LayoutIssue::of(editor::LayoutIssue::Code::dockOverflow)};
  // The expected value is built with layoutIssuesJSON, so this checks only that the issues are
  // nested under the right key. The exact form of an issue is not pinned here.
  EXPECT_EQ(optimizationBlockerJSON(OptimizationBlocker::invalidLayout(issues)),
            JSONValue(JSONObject{{"code", "invalidLayout"}, {"issues", layoutIssuesJSON(issues)}}));
  // The page ids differ from row to row, so a mixed up case shows in the id as well as in the
  // code.
  const std::pair<OptimizationBlocker, std::string_view> cases[] = {
      {OptimizationBlocker::unknownPageVisibility("p1"), R"({"code":"unknownPageVisibility","pageID":"p1"})"},
      {OptimizationBlocker::unresolvedGeometry("p2"), R"({"code":"unresolvedGeometry","pageID":"p2"})"},
      {OptimizationBlocker::emptyOrdinaryPage("p3"), R"({"code":"emptyOrdinaryPage","pageID":"p3"})"},
      {OptimizationBlocker::invalidPreferredReach(), R"({"code":"invalidPreferredReach"})"},
      {OptimizationBlocker::invalidSearchLimits(), R"({"code":"invalidSearchLimits"})"},
      {OptimizationBlocker::activityWeightArithmeticOverflow(), R"({"code":"activityWeightArithmeticOverflow"})"},
      {OptimizationBlocker::noFeasibleLayout(), R"({"code":"noFeasibleLayout"})"},
      {OptimizationBlocker::dockReorganizationBlocked(), R"({"code":"dockReorganizationBlocked"})"},
  };
  for (const auto& [blocker, expected] : cases) EXPECT_EQ(optimizationBlockerJSON(blocker), json(expected)) << expected;
}

TEST(AgentAnalysis, LimitationObjects) {
  using L = OptimizationLimitation;
  // The name of the number depends on the case: maximum for the bounded searches, maximumNodes for
  // the widget heuristic and count for the exclusions. reportedPageMaximum also writes its 15
  // under count, in spite of its name. An app is named by bundleIdentifier or, when it has none,
  // by appID. Code that reads these replies depends on the exact keys.
  const std::pair<L, std::string_view> cases[] = {
      {L::assignmentSearchBounded(5), R"({"code":"assignmentSearchBounded","maximum":5})"},
      {L::cellSearchBounded("p", 6), R"({"code":"cellSearchBounded","pageID":"p","maximum":6})"},
      {L::currentPageSlotsOnly(true), R"({"code":"currentPageSlotsOnly","platformMaximumNotProvided":true})"},
      {L::importedVisibilityAssumedForLocalPreview("p"),
       R"({"code":"importedVisibilityAssumedForLocalPreview","pageID":"p"})"},
      {L::missingLaunchWeight("com.a"), R"({"code":"missingLaunchWeight","bundleIdentifier":"com.a"})"},
      {L::appBundleIdentifierUnavailable("a1"), R"({"code":"appBundleIdentifierUnavailable","appID":"a1"})"},
      {L::invalidLaunchWeight("com.b"), R"({"code":"invalidLaunchWeight","bundleIdentifier":"com.b"})"},
      {L::excludedInvalidTransitionWeights(1), R"({"code":"excludedInvalidTransitionWeights","count":1})"},
      {L::excludedUnmappedTransitions(2), R"({"code":"excludedUnmappedTransitions","count":2})"},
      {L::excludedDockTransitions(3), R"({"code":"excludedDockTransitions","count":3})"},
      {L::excludedHiddenPageTransitions(4), R"({"code":"excludedHiddenPageTransitions","count":4})"},
      {L::ambiguousBundleMapping("com.c"), R"({"code":"ambiguousBundleMapping","bundleIdentifier":"com.c"})"},
      {L::widgetConsolidationHeuristic(7), R"({"code":"widgetConsolidationHeuristic","maximumNodes":7})"},
      {L::reportedPageMaximum(15), R"({"code":"reportedPageMaximum","count":15})"},
      {L::pageOrderSearchStaged(), R"({"code":"pageOrderSearchStaged"})"},
      {L::importedOrderUsedAsWorkingGeometry(), R"({"code":"importedOrderUsedAsWorkingGeometry"})"},
      {L::noUsableTransitionData(), R"({"code":"noUsableTransitionData"})"},
      {L::noUsableLaunchData(), R"({"code":"noUsableLaunchData"})"},
      {L::activityArithmeticCapped(), R"({"code":"activityArithmeticCapped"})"},
  };
  // Printing the expected text names the failing row, since the loop has no trace of its own.
  for (const auto& [limitation, expected] : cases)
    EXPECT_EQ(optimizationLimitationJSON(limitation), json(expected)) << expected;
}

TEST(AgentAnalysis, DiagnosticsWriteAnAbsentOrNonFiniteWeightAsNull) {
  // Each number gets a different value, so two members that were swapped would show up in the
  // comparison.
  optimizer::OptimizationActivityDiagnostics diagnostics;
  diagnostics.mappedTransitionCount = 1;
  diagnostics.mappedTransitionWeight = 2.5;
  diagnostics.excludedTransitionCount = 3;
  diagnostics.unmappedTransitionCount = 4;
  diagnostics.dockTransitionCount = 5;
  diagnostics.hiddenPageTransitionCount = 6;
  diagnostics.invalidTransitionWeightCount = 7;
  diagnostics.invalidLaunchWeightCount = 8;
  // One list has one entry, one has two and the ambiguous list is left alone; an empty list is
  // written as [] and is not dropped.
  diagnostics.missingLaunchBundleIdentifiers = {"com.m"};
  diagnostics.appBundleIdentifiersUnavailable = {"a1", "a2"};
  EXPECT_EQ(activityDiagnosticsJSON(diagnostics), json(R"({
      "mappedTransitionCount":1,"mappedTransitionWeight":2.5,"excludedTransitionCount":3,
      "unmappedTransitionCount":4,"dockTransitionCount":5,"hiddenPageTransitionCount":6,
      "invalidTransitionWeightCount":7,"invalidLaunchWeightCount":8,
      "missingLaunchBundleIdentifiers":["com.m"],"appBundleIdentifiersUnavailable":["a1","a2"],
      "ambiguousBundleIdentifiers":[]})"));
  // Absent, infinite and NaN weights must all give null. The other fields keep their earlier
  // values, so only the weight changes between rounds.
  for (const std::optional<double> weight :
       {std::optional<double>(), std::optional<double>(kInfinity), std::optional<double>(kNaN)}) {
    diagnostics.mappedTransitionWeight = weight;
    EXPECT_EQ(activityDiagnosticsJSON(diagnostics).member("mappedTransitionWeight"), JSONValue());
  }
}

}  // namespace
}  // namespace tessaloom::agent
