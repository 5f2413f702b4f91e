// The swipe comparison's derived figures, its sentences and change lines, how a comparison is
// built from two layouts, and which stored result the panel keeps showing for a new key.
#include "TessaloomApp/workspace/LayoutSwipeComparison.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "test-support/LayoutBuilder.h"

namespace tessaloom::workspace {
namespace {

using model::Item;
using testing::at;
using State = LayoutSwipeComparison::State;
using Tone = SwipeChangeTone;

// Neither this nor the value below can be shown as a percentage; the tests pass them in to see the
// dash in place of a number.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A short form of the optimizer's estimate, so that a row names only what matters to it. The rows
// fill it by position: Estimate{10, 0, true} has cost 10, no Bank items and a blocker. Reordering
// the fields would silently change what the rows mean.
struct Estimate {
  // Empty means an estimate that exists but has no cost. That differs from a missing estimate,
  // which is given to ready as nullopt, and the two lead to different sentences.
  std::optional<double> cost;
  int64_t bankItems = 0;
  bool blocked = false;
  // Kept apart from the count the comparison itself holds: the row "not comparable, excluded
  // transitions" sets 2 here and leaves the comparison's own count at 0.
  int64_t excluded = 0;  // the estimate's own diagnostics count
};

optimizer::LayoutSwipeEstimate estimate(const Estimate& e) {
  optimizer::LayoutSwipeEstimate result;
  result.cost = e.cost;
  result.bankItemCount = e.bankItems;
  // The fixed 12 is the number that the "transitions with known routes" sentences below start
  // with.
  result.diagnostics.mappedTransitionCount = 12;
  result.diagnostics.excludedTransitionCount = e.excluded;
  // One entry is enough for the estimate to count as blocked.
  if (e.blocked) result.blockers.push_back(optimizer::OptimizationBlocker::activityWeightArithmeticOverflow());
  return result;
}

// Fills in a comparison by hand, without running the optimizer, so that a test can combine
// estimates, flags and counts freely. The last two arguments set the comparison's own counts, not
// those inside the estimates. The Bank count is needed where there is no draft estimate to carry
// one.
LayoutSwipeComparison ready(std::optional<Estimate> read, std::optional<Estimate> current, bool comparable = true,
                            int64_t excluded = 0, int64_t currentBankItems = 0) {
  LayoutSwipeComparison comparison = LayoutSwipeComparison::clear(State::ready);
  if (read) comparison.readLayout = estimate(*read);
  if (current) comparison.currentLayout = estimate(*current);
  comparison.usesComparableSubset = comparable;
  comparison.excludedTransitionCount = excluded;
  comparison.currentBankItemCount = currentBankItems;
  return comparison;
}

// Both estimates exist, are comparable and have no blockers or Bank items, so the costs alone
// decide the result. An empty argument removes the cost but not the estimate.
LayoutSwipeComparison costs(std::optional<double> read, std::optional<double> current) {
  return ready(Estimate{read}, Estimate{current});
}

// ---- Sentences ----------------------------------------------------------------------------------

TEST(LayoutSwipeComparisonReason, TheFirstMatchingSituationGivesTheSentence) {
  // Several rows satisfy more than one condition, and the expected text shows which is looked at
  // first. A blocked draft wins over two absent costs, and an absent draft estimate asks for Bank
  // items to be placed only if the comparison counts some.
  const struct {
    const char* what;
    // The row "a reduction too large to hold" subtracts -1.7e308 from 1.7e308. The result,
    // 3.4e308, is past the largest double and becomes infinite, so the comparison is reported as
    // unavailable although both costs are finite.
    LayoutSwipeComparison comparison;
    // The sentences are built from parts: the excluded count and the Bank note are appended where
    // they apply. The last row has its Bank item only in the Read and still gets the note, so an
    // item in either layout is enough.
    std::string text;
  } cases[] = {
      {"no Read", LayoutSwipeComparison::clear(State::missingLayout), "Read your Home Screen to compare."},
      {"no activity", LayoutSwipeComparison::clear(State::missingActivity), "Sync phone data to estimate page swipes."},
      {"loading", LayoutSwipeComparison::loading(), "Updating estimates\u2026"},
      {"no Read estimate", ready(std::nullopt, Estimate{7}), "Both layouts need usable phone activity."},
      {"Bank items and no draft estimate", ready(Estimate{10}, std::nullopt, false, 0, 1),
       "Place App Bank items on a page to estimate the current layout."},
      {"no draft estimate", ready(Estimate{10}, std::nullopt, false),
       "Activity coverage differs; a comparable estimate is unavailable."},
      {"a blocked Read estimate", ready(Estimate{10, 0, true}, Estimate{7}),
       "Resolve layout or activity issues before comparing."},
      {"a blocked draft estimate ahead of absent costs", ready(Estimate{std::nullopt}, Estimate{std::nullopt, 0, true}),
       "Resolve layout or activity issues before comparing."},
      {"no cost, one excluded transition", ready(Estimate{10}, Estimate{std::nullopt}, true, 1),
       "No common transitions have a known Home Screen route in both layouts. 1 transition without a shared known "
       "route excluded."},
      {"no cost, Bank items in the draft", ready(Estimate{std::nullopt}, Estimate{std::nullopt, 2}),
       "No common transitions have a known Home Screen route in both layouts. App Bank items have no page and are "
       "not scored."},
      {"not comparable, Bank items", ready(Estimate{10}, Estimate{7, 1}, false),
       "Activity coverage differs; a comparable estimate is unavailable."},
      {"not comparable, excluded transitions", ready(Estimate{10, 0, false, 2}, Estimate{7}, false),
       "Activity coverage differs; a comparable estimate is unavailable."},
      {"not comparable but nothing left out", ready(Estimate{10}, Estimate{7}, false),
       "12 transitions with known routes compared equally."},
      {"a reduction too large to hold", costs(1.7e308, -1.7e308),
       "Activity coverage differs; a comparable estimate is unavailable."},
      {"compared", costs(10, 7), "12 transitions with known routes compared equally."},
      {"compared, 3 excluded, Bank items in the Read", ready(Estimate{10, 1}, Estimate{12}, true, 3),
       "12 transitions with known routes compared equally. 3 transitions without a shared known route excluded. App "
       "Bank items have no page and are not scored."},
  };
  // The row's description is printed on failure, since the loop would otherwise not say which row
  // went wrong.
  for (const auto& c : cases) EXPECT_EQ(c.comparison.reasonText(), c.text) << c.what;
}

TEST(LayoutSwipeComparisonReason, ExcludedTransitionsAreNamedOnlyFromOne) {
  // Counts of zero and below give an empty text, so a caller can append the result without a
  // check. The leading space belongs to the text because it follows another sentence, and only a
  // count of 1 takes the singular.
  const struct {
    int64_t count;
    std::string text;
  } cases[] = {
      {-1, ""},
      {0, ""},
      {1, " 1 transition without a shared known route excluded."},
      {2, " 2 transitions without a shared known route excluded."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ready(Estimate{1}, Estimate{1}, true, c.count).excludedTransitionsText(), c.text);
}

// ---- Figures and the change line ----------------------------------------------------------------

TEST(LayoutSwipeComparisonChange, CostsGiveTheFiguresAndTheLine) {
  // The expected figures repeat the arithmetic, such as (100 - 99.4) / 100 * 100, because they are
  // compared exactly. A literal 0.6 could differ in the last bit, and so could the same formula
  // with its steps in another order.
  const struct {
    const char* what;
    LayoutSwipeComparison comparison;
    // Read cost minus draft cost, so fewer swipes give a positive number: 60 against 120 gives
    // -60. It is still present for a Read cost of 0, and absent when a cost is missing or the
    // result is not finite.
    std::optional<double> reduction;
    // The reduction as a share of the Read cost: -60 / 60 * 100 is -100. A Read cost of 0 leaves
    // it empty, even when both costs are 0. So does a result too large for a double, as with
    // 1e-300 against 1e300.
    std::optional<double> percent;
    // The percentage with its sign turned, so that more swipes are positive: 60 against 120 gives
    // 100. Two rows differ in more than sign. Both costs 0 gives 0 although the percentage is
    // empty, and a draft cost of -5 gives nothing although the percentage is 150.
    std::optional<double> signedPercent;
    // Percentages are rounded with halves away from zero, so 0.5 reads as 1%. A smaller change
    // depends on the rounded costs: 200 against 199.4 rounds to 200 and 199 and reads "Under 1%
    // fewer", while 100 against 99.6 rounds to 100 twice and reads "No change". Both keep the
    // neutral tone.
    SwipeChangeSummary summary;
  } cases[] = {
      {"unchanged",
       costs(100, 100),
       0,
       0,
       0,
       {"No change in estimated swipes", Tone::neutral, "No change in estimated swipes from initial read"}},
      {"-0.6 % rounds to 1 % fewer",
       costs(100, 99.4),
       100 - 99.4,
       (100 - 99.4) / 100 * 100,
       -((100 - 99.4) / 100 * 100),
       {"1% fewer estimated swipes", Tone::fewer, "1% fewer estimated swipes from initial read"}},
      {"-0.3 % with counts 200 and 199",
       costs(200, 199.4),
       200 - 199.4,
       (200 - 199.4) / 200 * 100,
       -((200 - 199.4) / 200 * 100),
       {"Under 1% fewer estimated swipes", Tone::neutral, "Under 1% fewer estimated swipes from initial read"}},
      {"+0.3 % with counts 200 and 201",
       costs(200, 200.6),
       200 - 200.6,
       (200 - 200.6) / 200 * 100,
       -((200 - 200.6) / 200 * 100),
       {"Under 1% more estimated swipes", Tone::neutral, "Under 1% more estimated swipes from initial read"}},
      {"-0.4 % with both counts 100",
       costs(100, 99.6),
       100 - 99.6,
       (100 - 99.6) / 100 * 100,
       -((100 - 99.6) / 100 * 100),
       {"No change in estimated swipes", Tone::neutral, "No change in estimated swipes from initial read"}},
      {"+1.92 % rounds to 2 % more",
       costs(10.4, 10.6),
       10.4 - 10.6,
       (10.4 - 10.6) / 10.4 * 100,
       -((10.4 - 10.6) / 10.4 * 100),
       {"2% more estimated swipes", Tone::more, "2% more estimated swipes from initial read"}},
      {"twice the swipes",
       costs(60, 120),
       -60,
       -100,
       100,
       {"100% more estimated swipes", Tone::more, "100% more estimated swipes from initial read"}},
      {"a half rounds away from zero",
       costs(200, 199),
       1,
       0.5,
       -0.5,
       {"1% fewer estimated swipes", Tone::fewer, "1% fewer estimated swipes from initial read"}},
      {"both costs 0",
       costs(0, 0),
       0,
       std::nullopt,
       0,
       {"No change in estimated swipes", Tone::neutral, "No change in estimated swipes from initial read"}},
      {"Read cost 0, draft 3",
       costs(0, 3),
       -3,
       std::nullopt,
       std::nullopt,
       {"\u2014", Tone::unavailable, "Percentage change in estimated page swipes unavailable"}},
      {"no draft estimate",
       ready(Estimate{120}, std::nullopt, false),
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {"\u2014", Tone::unavailable, "Percentage change in estimated page swipes unavailable"}},
      {"an infinite draft cost",
       costs(10, kInfinity),
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {"\u2014", Tone::unavailable, "Percentage change in estimated page swipes unavailable"}},
      {"a negative draft cost",
       costs(10, -5),
       15,
       150,
       std::nullopt,
       {"\u2014", Tone::unavailable, "Percentage change in estimated page swipes unavailable"}},
      {"a percentage past the largest double",
       costs(1e-300, 1e300),
       -1e300,
       std::nullopt,
       std::nullopt,
       {"\u2014", Tone::unavailable, "Percentage change in estimated page swipes unavailable"}},
      {"loading",
       LayoutSwipeComparison::loading(),
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {"\u2014", Tone::unavailable, "Updating estimated page swipe change"}},
      {"no Read",
       LayoutSwipeComparison::clear(State::missingLayout),
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {"\u2014", Tone::unavailable, "Percentage change in estimated page swipes unavailable"}},
      {"ready but not comparable",
       ready(Estimate{10}, Estimate{7, 1}, false),
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {"\u2014", Tone::unavailable, "Percentage change in estimated page swipes unavailable"}},
      {"ready but blocked",
       ready(Estimate{10}, Estimate{7, 0, true}),
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {"\u2014", Tone::unavailable, "Percentage change in estimated page swipes unavailable"}},
  };
  for (const auto& c : cases) {
    // The four results are checked separately because one can exist without the next: 0 against 3
    // has a reduction but no percentage, and so only a dash.
    EXPECT_EQ(c.comparison.swipeReduction(), c.reduction) << c.what;
    EXPECT_EQ(c.comparison.percentChange(), c.percent) << c.what;
    EXPECT_EQ(c.comparison.signedPercentChange(), c.signedPercent) << c.what;
    EXPECT_EQ(c.comparison.changeSummary(), c.summary) << c.what;
  }
}

TEST(SwipeChangeSummaryMake, UnavailableAndNonFiniteChangesShowTheDash) {
  // Calls make directly, which allows inputs that disagree with each other, such as a usable
  // change that is also marked unavailable.
  const struct {
    const char* what;
    // Positive means more swipes, negative fewer. The sign ends up in the wording and not in the
    // number: -1234.5 rounds away from zero to 1235 and reads "1235% fewer".
    std::optional<double> change;
    // Takes precedence over the figure: a change of 5 marked unavailable shows the dash and not
    // "5% more".
    bool unavailable;
    // Without a usable figure this changes only the longer sentence, from "unavailable" to
    // "Updating"; the dash and the tone stay the same.
    bool loading;
    SwipeChangeSummary summary;
  } cases[] = {
      {"no change figure",
       std::nullopt,
       false,
       false,
       {"\u2014", Tone::unavailable, "Percentage change in estimated page swipes unavailable"}},
      {"marked unavailable",
       5,
       true,
       false,
       {"\u2014", Tone::unavailable, "Percentage change in estimated page swipes unavailable"}},
      {"not a number while loading",
       kNaN,
       false,
       true,
       {"\u2014", Tone::unavailable, "Updating estimated page swipe change"}},
      {"infinite",
       -kInfinity,
       false,
       false,
       {"\u2014", Tone::unavailable, "Percentage change in estimated page swipes unavailable"}},
      {"a large finite change",
       -1234.5,
       false,
       false,
       {"1235% fewer estimated swipes", Tone::fewer, "1235% fewer estimated swipes from initial read"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SwipeChangeSummary::make(c.change, c.unavailable, c.loading, true), c.summary) << c.what;
}

// ---- Building a comparison ----------------------------------------------------------------------

std::string bundleID(const std::string& app) { return "com.example." + app; }

// Turns each pair into one transition and counts a launch for both of its apps. The moves a to e,
// e to a and a to b therefore give three transitions and the launch weights a 3, e 2, b 1.
activity::UsageActivityAnalysis swipeAnalysisOf(const std::vector<std::pair<std::string, std::string>>& moves) {
  activity::UsageActivityAnalysis analysis;
  for (const auto& [from, to] : moves) {
    analysis.activity.launchWeights[bundleID(from)] += 1;
    analysis.activity.launchWeights[bundleID(to)] += 1;
    // A repeated pair is appended again and not merged with the earlier one.
    analysis.activity.transitions.push_back({bundleID(from), bundleID(to), 1, false});
  }
  return analysis;
}

// a, b, c on the first page; d, e on the second.
model::Layout twoPageLayout() {
  return testing::LayoutBuilder()
      .apps({"a", "b", "c", "d", "e"})
      .page("p1", {at(Item::app("a"), 0, 0), at(Item::app("b"), 1, 0), at(Item::app("c"), 2, 0)})
      .page("p2", {at(Item::app("d"), 0, 0), at(Item::app("e"), 1, 0)})
      .captured();
}

// The default stop token belongs to no stop source, so a build without one cannot be stopped; only
// the stop test passes its own.
LayoutSwipeComparison compare(const model::Layout& read, const model::Layout& current,
                              const activity::UsageActivityAnalysis& analysis, std::stop_token stop = {}) {
  return LayoutSwipeComparison::make({LayoutSwipeComparisonInput::Ready{read, current, analysis}}, std::move(stop));
}

TEST(LayoutSwipeComparisonMake, AnUnchangedDraftComparesEqual) {
  const model::Layout read = twoPageLayout();
  const auto comparison = compare(read, read, swipeAnalysisOf({{"a", "e"}, {"e", "a"}, {"a", "b"}}));
  EXPECT_EQ(comparison.state, State::ready);
  EXPECT_TRUE(comparison.usesComparableSubset);
  // Stops the test before the next line reads a cost that is not there.
  ASSERT_TRUE(comparison.readLayout && comparison.readLayout->cost);
  // The moves a to e and e to a each cross from one page to the other, and a to b stays on the
  // first page: 1 + 1 + 0 = 2.
  EXPECT_EQ(*comparison.readLayout->cost, 2);
  // Compares the whole estimates, so their counts and diagnostics must agree as well as their
  // costs.
  EXPECT_EQ(comparison.currentLayout, comparison.readLayout);
  EXPECT_EQ(comparison.swipeReduction(), 0);
  EXPECT_EQ(comparison.percentChange(), 0);
  EXPECT_EQ(comparison.changeSummary().text, "No change in estimated swipes");
  // The move from a to b costs no swipe but has a known route, so it is counted among the 3.
  EXPECT_EQ(comparison.reasonText(), "3 transitions with known routes compared equally.");
}

TEST(LayoutSwipeComparisonMake, AnAppLeftInTheBankLeavesNoComparableDraftEstimate) {
  const model::Layout read = twoPageLayout();
  // The same layout as the Read, except that c has left the first page for the Bank.
  const model::Layout current = testing::LayoutBuilder()
                                    .apps({"a", "b", "c", "d", "e"})
                                    .page("p1", {at(Item::app("a"), 0, 0), at(Item::app("b"), 1, 0)})
                                    .page("p2", {at(Item::app("d"), 0, 0), at(Item::app("e"), 1, 0)})
                                    .bank({Item::app("c")})
                                    .captured();
  // The move a to e can still be routed in both layouts, but c to e has no starting page in the
  // draft. That is enough to leave the draft without an estimate.
  const auto comparison = compare(read, current, swipeAnalysisOf({{"a", "e"}, {"c", "e"}}));
  EXPECT_FALSE(comparison.usesComparableSubset);
  EXPECT_EQ(comparison.currentLayout, std::nullopt);
  // Held by the comparison itself, because there is no draft estimate to hold it. This count turns
  // the sentence below from differing coverage into the advice to place the Bank items.
  EXPECT_EQ(comparison.currentBankItemCount, 1);
  EXPECT_EQ(comparison.excludedTransitionCount, 0);
  EXPECT_EQ(comparison.reasonText(), "Place App Bank items on a page to estimate the current layout.");
  EXPECT_EQ(comparison.changeSummary().text, "\u2014");
}

TEST(LayoutSwipeComparisonMake, AStoppedBuildGivesThePlaceholder) {
  const model::Layout read = twoPageLayout();
  std::stop_source stop;
  // Requested before the build starts, so the outcome does not depend on timing. The result must
  // equal the loading placeholder as a whole, with no partial figures in it.
  stop.request_stop();
  EXPECT_EQ(compare(read, read, swipeAnalysisOf({{"a", "e"}}), stop.get_token()), LayoutSwipeComparison::loading());
}

// ---- What the panel shows for a key -------------------------------------------------------------

TEST(LayoutSwipeComparisonDisplayStateTest, OnlyANewRevisionKeepsTheStoredComparison) {
  const crypto::Uuid read = crypto::Uuid::random();
  const crypto::Uuid activity = crypto::Uuid::random();
  // Revision 4 with both flags off; the rows below are variations of this key.
  const LayoutSwipeComparisonRenderKey stored{"session", read, activity, 4, false, false};
  const LayoutSwipeComparison shown = costs(10, 7);
  const LayoutSwipeComparisonDisplayState display{stored, shown};
  // Changes a copy of the stored key, so a row differs from it only in the fields its lambda
  // touches and stored itself stays as it was.
  const auto with = [&stored](auto change) {
    LayoutSwipeComparisonRenderKey key = stored;
    change(key);
    return key;
  };

  // The stored comparison is kept where the two keys agree in everything except the revision. A
  // new revision alone therefore leaves the old figures on screen, while another session, Read,
  // activity import or flag goes back to the placeholder.
  const struct {
    const char* what;
    // Needs both a key and a comparison to have something to show: the first two rows lack one or
    // both and give the placeholder even for the stored key.
    LayoutSwipeComparisonDisplayState display;
    LayoutSwipeComparisonRenderKey key;
    LayoutSwipeComparison expected;
  } cases[] = {
      {"nothing stored", {}, stored, LayoutSwipeComparison::loading()},
      {"a key without a comparison", {stored, std::nullopt}, stored, LayoutSwipeComparison::loading()},
      {"the same key", display, stored, shown},
      {"a later revision", display, with([](auto& k) { k.revision = 9; }), shown},
      {"another session", display, with([](auto& k) { k.sessionID = "other"; }), LayoutSwipeComparison::loading()},
      {"another Read", display, with([](auto& k) { k.readID = crypto::Uuid::random(); }),
       LayoutSwipeComparison::loading()},
      {"the Read gone", display, with([](auto& k) { k.readID.reset(); }), LayoutSwipeComparison::loading()},
      {"another activity import", display, with([](auto& k) { k.activityID = crypto::Uuid::random(); }),
       LayoutSwipeComparison::loading()},
      {"the phone busy", display, with([](auto& k) { k.loading = true; }), LayoutSwipeComparison::loading()},
      {"importing at a later revision", display, with([](auto& k) {
         // A later revision alone would keep the comparison, so it is the import flag that brings
         // the placeholder here.
         k.importing = true;
         k.revision = 5;
       }),
       LayoutSwipeComparison::loading()},
      {"stored while busy, now idle at a later revision",
       {with([](auto& k) { k.loading = true; }), shown},
       with([](auto& k) { k.revision = 5; }),
       LayoutSwipeComparison::loading()},
      {"stored while busy, the same busy key",
       {with([](auto& k) { k.loading = true; }), shown},
       with([](auto& k) { k.loading = true; }),
       shown},
      {"no Read either time, a later revision",
       {with([](auto& k) { k.readID.reset(); }), shown},
       with([](auto& k) {
         // A Read absent from both keys counts as the same Read, so the later revision keeps the
         // comparison.
         k.readID.reset();
         k.revision = 5;
       }),
       shown},
  };
  for (const auto& c : cases) EXPECT_EQ(c.display.comparisonFor(c.key), c.expected) << c.what;
}

}  // namespace
}  // namespace tessaloom::workspace
