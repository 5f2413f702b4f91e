// The live swipe comparison as get_analysis reports it: which state or figures each
// sentence explains, and when a percentage is given.
#include "TessaloomApp/agent/AgentLiveComparison.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessaloom::agent {
namespace {

using workspace::LayoutSwipeComparison;
using State = LayoutSwipeComparison::State;

// Builds one side of a comparison. An empty cost stands for an estimate that exists but could not
// be given a figure, which is a different case from having no estimate at all. For a blocker only
// its presence counts here, so a default one will do.
optimizer::LayoutSwipeEstimate estimate(std::optional<double> cost, int64_t bankItems = 0, bool blocked = false) {
  optimizer::LayoutSwipeEstimate result;
  result.cost = cost;
  result.bankItemCount = bankItems;
  // The same count on both sides, and the 12 that the expected sentences quote.
  result.diagnostics.mappedTransitionCount = 12;
  if (blocked) result.blockers.push_back(optimizer::OptimizationBlocker{});
  return result;
}

// Starts from the ready state and fills in both sides. An empty side means that layout has no
// estimate. currentBankItemCount is not set here, so a case that needs it must set it itself.
LayoutSwipeComparison ready(std::optional<optimizer::LayoutSwipeEstimate> read,
                            std::optional<optimizer::LayoutSwipeEstimate> current, bool comparable = true,
                            int64_t excluded = 0) {
  LayoutSwipeComparison comparison = LayoutSwipeComparison::clear(State::ready);
  comparison.readLayout = std::move(read);
  comparison.currentLayout = std::move(current);
  comparison.usesComparableSubset = comparable;
  comparison.excludedTransitionCount = excluded;
  return comparison;
}

TEST(LiveComparisonTest, EachStateAndFigureHasItsSentence) {
  LayoutSwipeComparison bankOnly = ready(estimate(10), std::nullopt);
  // Without a current estimate there is no bankItemCount to read from it, so the comparison's own
  // count decides. With 2 the sentence asks to place the items; the otherwise equal case below,
  // without that count, blames activity coverage.
  bankOnly.currentBankItemCount = 2;
  const struct {
    const char* what;
    LayoutSwipeComparison comparison;
    std::string text;
    // The saving relative to the Read cost: from 10 to 7 gives (10 - 7) / 10 = 30 percent, and
    // from 10 to 12 gives -20. A Read cost of 0 has no percentage, as it would mean dividing by
    // zero.
    std::optional<double> percent;
  } cases[] = {
      {"no Read", LayoutSwipeComparison::clear(State::missingLayout), "Read your Home Screen to compare.",
       std::nullopt},
      {"no activity", LayoutSwipeComparison::clear(State::missingActivity), "Sync phone data to estimate page swipes.",
       std::nullopt},
      {"loading", LayoutSwipeComparison::clear(State::loading), "Updating estimates\u2026", std::nullopt},
      {"no Read estimate", ready(std::nullopt, estimate(7)), "Both layouts need usable phone activity.", std::nullopt},
      {"App Bank items only", bankOnly, "Place App Bank items on a page to estimate the current layout.", std::nullopt},
      {"no comparable draft estimate", ready(estimate(10), std::nullopt),
       "Activity coverage differs; a comparable estimate is unavailable.", std::nullopt},
      {"a blocker", ready(estimate(10), estimate(7, 0, true)), "Resolve layout or activity issues before comparing.",
       std::nullopt},
      {"no cost", ready(estimate(10), estimate(std::nullopt), true, 1),
       "No common transitions have a known Home Screen route in both layouts. 1 transition without a shared known "
       "route excluded.",
       std::nullopt},
      {"not comparable with Bank items", ready(estimate(10), estimate(7, 1), false),
       "Activity coverage differs; a comparable estimate is unavailable.", std::nullopt},
      {"fewer swipes", ready(estimate(10), estimate(7)), "12 transitions with known routes compared equally.", 30.0},
      {"more swipes, with exclusions and Bank items", ready(estimate(10, 1), estimate(12), true, 3),
       "12 transitions with known routes compared equally. 3 transitions without a shared known route excluded. App "
       "Bank items have no page and are not scored.",
       -20.0},
      {"a Read cost of 0", ready(estimate(0), estimate(0)), "12 transitions with known routes compared equally.",
       std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.comparison.reasonText(), c.text) << c.what;
    EXPECT_EQ(c.comparison.percentChange(), c.percent) << c.what;
    const JSONValue live = liveComparisonJSON(c.comparison);
    // The sentence goes out under limitations in each case, even when the comparison succeeded and
    // it merely states what was compared.
    EXPECT_EQ(live.member("limitations"), JSONValue(c.text)) << c.what;
    // member() also gives a null value for a key that is absent, so this line cannot prove the key
    // is there. The whole-object comparison in the next test does.
    EXPECT_EQ(live.member("percentageReduction"), c.percent ? JSONValue(*c.percent) : JSONValue()) << c.what;
    // Availability follows the state alone, so a ready comparison without any percentage still
    // counts as available.
    EXPECT_EQ(live.member("available"), JSONValue(c.comparison.state == State::ready)) << c.what;
  }
}

TEST(LiveComparisonTest, TheCostsAndCountsAreReportedAsTheyAre) {
  // Both a missing cost and differing coverage apply here, and the sentence about the missing cost
  // wins. The Read cost is still reported next to the null working cost, so a known figure is not
  // dropped because the other is unknown.
  const JSONValue live = liveComparisonJSON(ready(estimate(10), estimate(std::nullopt), false, 4));
  EXPECT_EQ(live, JSONValue(JSONObject{{"available", true},
                                       {"readModeledSwipeCost", 10},
                                       {"workingModeledSwipeCost", nullptr},
                                       {"percentageReduction", nullptr},
                                       {"usesComparableSubset", false},
                                       {"excludedTransitionCount", 4},
                                       {"limitations",
                                        "No common transitions have a known Home Screen route in both layouts. 4 "
                                        "transitions without a shared known route excluded."}}));
}

}  // namespace
}  // namespace tessaloom::agent
