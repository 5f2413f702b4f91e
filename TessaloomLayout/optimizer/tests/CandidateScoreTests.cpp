/*
 * Checks how candidate scores are ordered and which reasons keep a candidate layout from being
 * accepted. The first half fills scores directly through score and compares them in pairs, so that
 * each field's turn in the order can be tested apart from real layouts. The second half hands a
 * candidate and a baseline to candidateBlockers, where an empty result means that the candidate
 * passes. baseline and baselineBuilder give several of these tests a common starting layout. Where
 * whole lists of blockers are compared, their order counts too.
 */
#include "TessaloomLayout/optimizer/CandidateScore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/LayoutValidator.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/OptimizerEstimateFixtures.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;
using namespace editor;

namespace {

namespace tt = tessaloom::testing;
using tt::appsInReadingOrder;
using tt::at;

// --- Order of scores -------------------------------------------------------------------

CandidateScore score(std::optional<double> swipe, int64_t occupied, double reach, double firstPage,
                     std::vector<int64_t> packed, std::string signature) {
  CandidateScore s;
  s.swipeCost = swipe;
  // A missing cost is stored as 0, the lowest number in these tests. Such a score would win if the
  // numbers were compared first, so the order has to ask whether swipeCost is present before it
  // looks at the value.
  s.numericSwipeCost = swipe.value_or(0);
  s.occupiedEligiblePageCount = occupied;
  s.reachCost = reach;
  s.firstPageLaunchWeight = firstPage;
  s.packedPageCounts = std::move(packed);
  s.stableSignature = std::move(signature);
  return s;
}

struct OrderCase {
  const char* name;
  // better must win against worse and lose when the two change places. In the cases decided before
  // the signature, worse is given the more attractive values in later fields, so a rule applied
  // out of turn makes the case fail.
  CandidateScore better;
  CandidateScore worse;
};

TEST(CandidateScoreOrder, EachStepDecidesOnlyWhenItsValuesDiffer) {
  // In the packed rows {3, 1} beats {3, 0, 4}, since the second page decides, 1 against 0, and the
  // 4 after it no longer counts. {3, 2, 0} and {3, 2} are equal, so the signatures a and b decide.
  // The row on byte values needs unsigned comparison: Z is 5A and the other text has C3 in that
  // place, which as a signed char would be negative and sort first.
  const OrderCase cases[] = {
      {"a swipe cost beats none, even a lower numeric one", score(5, 2, 1, 0, {}, "z"),
       score(std::nullopt, 1, 0, 9, {}, "a")},
      {"lower swipe cost", score(1, 3, 9, 0, {}, "z"), score(2, 1, 0, 9, {}, "a")},
      {"equal swipe: fewer occupied pages beat a lower reach cost", score(2, 1, 9, 0, {}, "z"),
       score(2, 2, 0, 9, {}, "a")},
      {"lower reach cost", score(2, 1, 1, 0, {}, "z"), score(2, 1, 2, 9, {}, "a")},
      {"higher first-page weight", score(2, 1, 1, 5, {1}, "z"), score(2, 1, 1, 4, {9}, "a")},
      {"fuller earlier pages", score(2, 1, 1, 5, {3, 2}, "z"), score(2, 1, 1, 5, {3, 1}, "a")},
      {"fuller earlier pages, shorter list", score(2, 1, 1, 5, {3, 1}, "z"), score(2, 1, 1, 5, {3, 0, 4}, "a")},
      {"trailing zeros fall through to the signature", score(2, 1, 1, 5, {3, 2, 0}, "a"),
       score(2, 1, 1, 5, {3, 2}, "b")},
      {"signature sorting first", score(0, 0, 0, 0, {}, "p1:app:a@0,0"), score(0, 0, 0, 0, {}, "p1:app:b@0,0")},
      {"a proper prefix sorts first", score(0, 0, 0, 0, {}, "p1:"), score(0, 0, 0, 0, {}, "p1:app:a@0,0")},
      {"signatures by byte value", score(0, 0, 0, 0, {}, "p1:Z"), score(0, 0, 0, 0, {}, "p1:\xC3\xA9")},
      {"both without swipe cost: the other fields decide", score(std::nullopt, 1, 0, 0, {}, "z"),
       score(std::nullopt, 2, 0, 0, {}, "a")},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(CandidateScore::isBetter(c.better, c.worse)) << c.name;
    EXPECT_FALSE(CandidateScore::isBetter(c.worse, c.better)) << c.name;
  }
}

TEST(CandidateScoreOrder, AScoreIsNeverBetterThanAnEqualOne) {
  const CandidateScore a = score(3, 2, 1, 4, {2, 1}, "p1:app:a@0,0");
  EXPECT_FALSE(CandidateScore::isBetter(a, a));
  // A missing page count reads as 0, so both lists are the same and neither score may win. If each
  // could beat the other, the survivor of a search would depend on which was visited last.
  const CandidateScore sameButTrailingZero = score(3, 2, 1, 4, {2, 1, 0}, "p1:app:a@0,0");
  EXPECT_FALSE(CandidateScore::isBetter(a, sameButTrailingZero));
  EXPECT_FALSE(CandidateScore::isBetter(sameButTrailingZero, a));
}

// The incumbent that survives is the minimum of the order whatever the visiting order.
TEST(CandidateScoreOrder, TheSurvivorDoesNotDependOnTheVisitingOrder) {
  // Score a drops out for lack of a swipe cost and f for its two occupied pages. Of the rest, d
  // and e have fuller pages than b and c, and they tie with each other because a trailing 0 does
  // not count, so the signature d decides.
  std::vector<CandidateScore> scores = {
      score(std::nullopt, 0, 0, 0, {}, "a"), score(4, 1, 0, 0, {}, "b"),        score(4, 1, 0, 0, {}, "c"),
      score(4, 1, 0, 0, {2, 1}, "d"),        score(4, 1, 0, 0, {2, 1, 0}, "e"), score(4, 2, 0, 0, {}, "f"),
  };
  // next_permutation returns false once it wraps round to ascending order, so the list must start
  // ascending for the loop to visit all 6! = 720 orders.
  std::vector<size_t> order = {0, 1, 2, 3, 4, 5};
  do {
    const CandidateScore* incumbent = nullptr;
    for (const size_t i : order)
      if (!incumbent || CandidateScore::isBetter(scores[i], *incumbent)) incumbent = &scores[i];
    EXPECT_EQ(incumbent->stableSignature, "d");
  } while (std::next_permutation(order.begin(), order.end()));
}

struct PackedCase {
  std::vector<int64_t> a;
  std::vector<int64_t> b;
  // False stands for less or equal. A tie therefore shows as two rows with the sides exchanged,
  // both false, as with {3, 2} and {3, 2, 0}.
  bool greater;
};

TEST(CandidateScoreOrder, PackedCountsCompareAtTheFirstDifference) {
  const PackedCase cases[] = {
      {{3, 2}, {3, 1}, true},    {{3, 1}, {3, 2}, false}, {{3, 2}, {3, 2, 0}, false}, {{3, 2, 0}, {3, 2}, false},
      {{3, 2, 1}, {3, 2}, true}, {{}, {0, 0}, false},     {{1}, {0, 9}, true},        {{}, {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(packedPageCountsGreater(c.a, c.b), c.greater)
        << ::testing::PrintToString(c.a) << " vs " << ::testing::PrintToString(c.b);
  }
}

// p1 counts 2, one for a and one for the folder as a whole; its widget and unknown item add
// nothing. The hidden p2 leaves no entry, while the empty p3 leaves a 0, which keeps p4 in third
// place. p4 counts because unknown visibility is not hidden.
TEST(CandidateScoreOrder, PackedCountsCountAppsAndFoldersOfPagesNotHidden) {
  const Layout layout = tt::LayoutBuilder()
                            .apps({"a", "b", "c", "h"})
                            .folder("f", "F", {{"c"}})
                            .widget("w", "small")
                            .unknown("u")
                            .page("p1", {at(Item::app("a"), 0, 0), at(Item::folder("f"), 1, 0),
                                         at(Item::widget("w"), 0, 1, 2, 2), at(Item::unknown("u"), 3, 3)})
                            .page("p2", {at(Item::app("h"), 0, 0)}, {}, PageVisibility::hidden)
                            .page("p3", {})
                            .page("p4", {at(Item::app("b"), 0, 0)}, {}, PageVisibility::unknown)
                            .build();
  EXPECT_EQ(packedPageCounts(layout), (std::vector<int64_t>{2, 0, 1}));
}

// --- Candidate checks ------------------------------------------------------------------

using Blockers = std::vector<OptimizationBlocker>;

// Apps a..e: a, b on p1, c on p2, d in the Dock; e on a hidden page.
tt::LayoutBuilder baselineBuilder() {
  // The grid has 4 columns and 6 rows, and the Dock has a capacity of 4. Candidates and baselines
  // made from this builder share the same five apps.
  tt::LayoutBuilder b({4, 6}, 4);
  b.apps({"a", "b", "c", "d", "e"});
  return b;
}

// Compared with itself this layout gives no blockers, so a blocker in a variant comes from what
// the variant changes. e is on a hidden page, which makes it the app for testing a move from such
// a page into the Dock.
Layout baseline() {
  return baselineBuilder()
      .page("p1", appsInReadingOrder({"a", "b"}))
      .page("p2", appsInReadingOrder({"c"}))
      .page("p3", appsInReadingOrder({"e"}), {}, PageVisibility::hidden)
      .dock({Item::app("d")})
      .build();
}

struct CheckCase {
  const char* name;
  Layout candidate;
  Layout baseline;
  bool preserveMode;
  bool assumesPageVisibility;
  bool noDockPlan;
  Blockers expected;
};

// A candidate can collect several blockers: moving c from the unknown page p2 into the Dock gives
// three, the blocked Dock first, then the emptied page, then the unknown visibility. Structural
// issues and an invalid baseline are each reported alone, and the structure of the candidate takes
// precedence over the baseline.
TEST(CandidateBlockers, ReportTheFirstFailingRuleInOrder) {
  const Layout base = baseline();
  const Layout unknownBase = baselineBuilder()
                                 .page("p1", appsInReadingOrder({"a", "b"}))
                                 .page("p2", appsInReadingOrder({"c"}), {}, PageVisibility::unknown)
                                 .page("p3", appsInReadingOrder({"e"}), {}, PageVisibility::hidden)
                                 .dock({Item::app("d")})
                                 .build();
  const Layout bMovedToDock = baselineBuilder()
                                  .page("p1", appsInReadingOrder({"a"}))
                                  .page("p2", appsInReadingOrder({"c"}))
                                  .page("p3", appsInReadingOrder({"e"}), {}, PageVisibility::hidden)
                                  .dock({Item::app("b"), Item::app("d")})
                                  .build();
  // c was the only item on p2, so moving it also empties that page. The emptied page is reported
  // whether or not visibility is assumed; assuming it removes the other two blockers.
  const Layout cMovedToDockFromUnknown = baselineBuilder()
                                             .page("p1", appsInReadingOrder({"a", "b"}))
                                             .page("p2", {}, {}, PageVisibility::unknown)
                                             .page("p3", appsInReadingOrder({"e"}), {}, PageVisibility::hidden)
                                             .dock({Item::app("c"), Item::app("d")})
                                             .build();
  // This empties p3 as well, but an emptied hidden page is not reported, so the only blocker
  // expected is the one for the Dock.
  const Layout eMovedFromHiddenToDock = baselineBuilder()
                                            .page("p1", appsInReadingOrder({"a", "b"}))
                                            .page("p2", appsInReadingOrder({"c"}))
                                            .page("p3", {}, {}, PageVisibility::hidden)
                                            .dock({Item::app("e"), Item::app("d")})
                                            .build();

  const Layout bMovedToP2 = baselineBuilder()
                                .page("p1", appsInReadingOrder({"a"}))
                                .page("p2", appsInReadingOrder({"c", "b"}))
                                .page("p3", appsInReadingOrder({"e"}), {}, PageVisibility::hidden)
                                .dock({Item::app("d")})
                                .build();
  const Layout overlapping = baselineBuilder()
                                 .page("p1", {at(Item::app("a"), 0, 0), at(Item::app("b"), 0, 0)})
                                 .page("p2", appsInReadingOrder({"c"}))
                                 .page("p3", appsInReadingOrder({"e"}), {}, PageVisibility::hidden)
                                 .dock({Item::app("d")})
                                 .build();
  // b is left in the bank, so as a baseline this layout counts as invalid. Paired with the
  // overlapping candidate it shows that the candidate's own issues are reported instead of the
  // baseline's.
  const Layout baseWithBank = baselineBuilder()
                                  .page("p1", appsInReadingOrder({"a"}))
                                  .page("p2", appsInReadingOrder({"c"}))
                                  .page("p3", appsInReadingOrder({"e"}), {}, PageVisibility::hidden)
                                  .dock({Item::app("d")})
                                  .bank({Item::app("b")})
                                  .build();
  // Only widgets and unknown items can be unresolved.
  const Layout unresolvedP1 = baselineBuilder()
                                  .unknown("u")
                                  .page("p1", appsInReadingOrder({"a", "b"}), {Item::unknown("u")})
                                  .page("p2", appsInReadingOrder({"c"}))
                                  .page("p3", appsInReadingOrder({"e"}), {}, PageVisibility::hidden)
                                  .dock({Item::app("d")})
                                  .build();
  // c moves to p1 and leaves p2 behind empty. All apps are still placed, so the emptied visible
  // page is the only thing to report.
  const Layout emptiedP2 = baselineBuilder()
                               .page("p1", appsInReadingOrder({"a", "b", "c"}))
                               .page("p2", {})
                               .page("p3", appsInReadingOrder({"e"}), {}, PageVisibility::hidden)
                               .dock({Item::app("d")})
                               .build();

  const auto dockChanged = OptimizationBlocker::invalidLayout({LayoutIssue::of(LayoutIssue::Code::dockChanged)});
  const auto invalidBaseline =
      OptimizationBlocker::invalidLayout({LayoutIssue::of(LayoutIssue::Code::invalidBaseline)});
  const auto blocked = OptimizationBlocker::dockReorganizationBlocked();

  const CheckCase cases[] = {
      {"an unchanged baseline passes", base, base, false, false, false, {}},
      {"an app moved to another page passes", bMovedToP2, base, false, false, false, {}},
      {"structural issues of the candidate come first",
       overlapping,
       baseWithBank,
       false,
       false,
       false,
       {OptimizationBlocker::invalidLayout(
           LayoutValidator::validateStructure(overlapping, ValidationStage::completeProposal))}},
      {"a valid baseline's candidate with overlapping apps, judged by its changes",
       overlapping,
       base,
       false,
       false,
       false,
       {OptimizationBlocker::invalidLayout(
           LayoutValidator::validateStructure(overlapping, ValidationStage::completeProposal))}},
      {"a broken baseline blocks every candidate", base, baseWithBank, false, false, false, {invalidBaseline}},
      {"unresolved items alone",
       unresolvedP1,
       base,
       false,
       false,
       false,
       {OptimizationBlocker::unresolvedGeometry("p1")}},
      {"an emptied page", emptiedP2, base, false, false, false, {OptimizationBlocker::emptyOrdinaryPage("p2")}},
      {"unknown visibility blocks when it is not assumed",
       unknownBase,
       unknownBase,
       false,
       false,
       false,
       {OptimizationBlocker::unknownPageVisibility("p2")}},
      // The baseline's unknown page also makes the validator report the acquisition as
      // insufficient; that never blocks a candidate.
      {"unknown visibility passes when it is assumed", unknownBase, unknownBase, false, true, false, {}},
      {"a loose app moved into the Dock under a Dock plan", bMovedToDock, base, false, false, false, {}},
      {"a changed Dock without a Dock plan", bMovedToDock, base, false, false, true, {dockChanged}},
      {"an app from a hidden page may not join the Dock", eMovedFromHiddenToDock, base, false, false, false, {blocked}},
      {"an app from an unknown page joins the Dock only when the page is assumed visible",
       cMovedToDockFromUnknown,
       unknownBase,
       false,
       false,
       false,
       {blocked, OptimizationBlocker::emptyOrdinaryPage("p2"), OptimizationBlocker::unknownPageVisibility("p2")}},
      {"an app from an unknown page, visibility assumed",
       cMovedToDockFromUnknown,
       unknownBase,
       false,
       true,
       false,
       {OptimizationBlocker::emptyOrdinaryPage("p2")}},
  };
  for (const auto& c : cases) {
    // The last argument lists the pages that the run may remove. It is empty here, as the
    // candidates in the table keep all three pages.
    EXPECT_EQ(candidateBlockers(c.candidate, c.baseline, c.preserveMode, c.assumesPageVisibility, c.noDockPlan, {}),
              c.expected)
        << c.name;
  }
}

// The structural check of a candidate is judged from its change against a valid layout
// checked before; the issues it reports must not depend on which one that was.
TEST(CandidateBlockers, StructuralIssuesDoNotDependOnWhatPassedBefore) {
  const Layout base = baseline();
  const Layout swapped = baselineBuilder()
                             .page("p2", appsInReadingOrder({"c"}))
                             .page("p1", appsInReadingOrder({"a", "b"}))
                             .page("p3", appsInReadingOrder({"e"}), {}, PageVisibility::hidden)
                             .dock({Item::app("d")})
                             .build();
  const Layout otherRun = tt::LayoutBuilder({4, 6}, 4).apps({"z"}).page("q", appsInReadingOrder({"z"})).build();
  // Breaks two rules at once: c and b share a cell on p2, and a is placed twice on p1.
  const Layout overlapping = baselineBuilder()
                                 .page("p2", {at(Item::app("c"), 0, 0), at(Item::app("b"), 0, 0)})
                                 .page("p1", appsInReadingOrder({"a", "a"}))
                                 .page("p3", appsInReadingOrder({"e"}), {}, PageVisibility::hidden)
                                 .dock({Item::app("d")})
                                 .build();
  const Blockers expected{OptimizationBlocker::invalidLayout(
      LayoutValidator::validateStructure(overlapping, ValidationStage::completeProposal))};
  // Without issues in the reference, the comparisons in the loop would show nothing.
  ASSERT_FALSE(expected.front().issues.empty());
  const std::pair<const char*, std::pair<Layout, Layout>> before[] = {{"the baseline", {base, base}},
                                                                      {"another page order", {swapped, base}},
                                                                      {"another run's layout", {otherRun, otherRun}}};
  for (const auto& [name, passed] : before) {
    // This call has to come first and has to pass: it provides the earlier valid layout that must
    // not influence the checks after it.
    ASSERT_EQ(candidateBlockers(passed.first, passed.second, false, false, false, {}), Blockers{}) << name;
    EXPECT_EQ(candidateBlockers(overlapping, base, false, false, false, {}), expected) << name;
    // Run after the failing check, this also shows that a rejected candidate does not affect the
    // next one.
    EXPECT_EQ(candidateBlockers(swapped, base, false, false, false, {}), Blockers{}) << name;
  }
}

TEST(CandidateBlockers, DockRuleLimitsWhatTheDockMayHold) {
  // Capacity 6, so only the rule's own limit of four apps applies.
  tt::LayoutBuilder b({4, 6}, 6);
  b.apps({"a", "b", "c", "d", "e", "f"}).folder("g", "G", {{"f"}});
  // Copies b, so the layouts below share the declared apps and folder without adding to one
  // another's pages.
  const Layout base = tt::LayoutBuilder(b)
                          .page("p1", {at(Item::app("a"), 0, 0), at(Item::app("b"), 1, 0), at(Item::app("c"), 2, 0),
                                       at(Item::app("d"), 3, 0), at(Item::folder("g"), 0, 1)})
                          .dock({Item::app("e")})
                          .build();
  // Five apps are within the capacity of 6 but over the limit of four, so the rule itself has to
  // reject them.
  const Layout fiveApps = tt::LayoutBuilder(b)
                              .page("p1", {at(Item::folder("g"), 0, 0)})
                              .dock({Item::app("a"), Item::app("b"), Item::app("c"), Item::app("d"), Item::app("e")})
                              .build();
  const Layout fourApps = tt::LayoutBuilder(b)
                              .page("p1", {at(Item::app("a"), 0, 0), at(Item::folder("g"), 1, 0)})
                              .dock({Item::app("b"), Item::app("c"), Item::app("d"), Item::app("e")})
                              .build();
  // Two items are well under both limits; the folder g in the Dock is what blocks this one.
  const Layout withFolder = tt::LayoutBuilder(b)
                                .page("p1", {at(Item::app("a"), 0, 0), at(Item::app("b"), 1, 0),
                                             at(Item::app("c"), 2, 0), at(Item::app("d"), 3, 0)})
                                .dock({Item::app("e"), Item::folder("g")})
                                .build();
  const Blockers blocked = {OptimizationBlocker::dockReorganizationBlocked()};
  EXPECT_EQ(candidateBlockers(fiveApps, base, false, true, false, {}), blocked);
  EXPECT_EQ(candidateBlockers(fourApps, base, false, true, false, {}), Blockers{});
  EXPECT_EQ(candidateBlockers(withFolder, base, false, true, false, {}), blocked);
  // Under preserveMyOrganization the Dock rule does not apply; the validator speaks.
  const Blockers preserved = candidateBlockers(withFolder, base, true, true, false, {});
  // Looks for the blocker anywhere in the list, so other blockers may stand beside it.
  EXPECT_NE(std::find(preserved.begin(), preserved.end(),
                      OptimizationBlocker::invalidLayout({LayoutIssue::of(LayoutIssue::Code::dockChanged)})),
            preserved.end());
}

// Moving a into the Dock leaves p1, the only page, empty. That is accepted while there is a Dock
// plan; with noDockPlan the same pair reports the page first. In the table above an emptied p2 is
// reported even under a Dock plan, but there it is not the only page.
TEST(CandidateBlockers, TheOnlyPageMayBeEmptiedIntoTheDock) {
  tt::LayoutBuilder b({4, 6}, 4);
  b.apps({"a", "d"});
  const Layout base = tt::LayoutBuilder(b).page("p1", appsInReadingOrder({"a"})).dock({Item::app("d")}).build();
  const Layout emptied = tt::LayoutBuilder(b).page("p1", {}).dock({Item::app("a"), Item::app("d")}).build();
  EXPECT_EQ(candidateBlockers(emptied, base, false, false, false, {}), Blockers{});
  // Without a Dock plan the Dock is not being reorganised, so the empty page counts.
  const Blockers withoutPlan = candidateBlockers(emptied, base, false, false, true, {});
  // front() is undefined on an empty vector, so the test stops here if there is nothing to look
  // at. Only the first blocker is checked, which leaves room for others after it.
  ASSERT_FALSE(withoutPlan.empty());
  EXPECT_EQ(withoutPlan.front(), OptimizationBlocker::emptyOrdinaryPage("p1"));
}

TEST(CandidateBlockers, TheRunsPageSetLetsEmptyPagesGo) {
  // A page of unknown visibility emptied and dropped by the candidate is accepted only
  // when the run lists it as removable.
  tt::LayoutBuilder b({4, 6}, 4);
  b.apps({"a", "b"});
  const Layout base = tt::LayoutBuilder(b)
                          .page("p1", appsInReadingOrder({"a"}))
                          .page("p2", appsInReadingOrder({"b"}), {}, PageVisibility::unknown)
                          .build();
  const Layout dropped = tt::LayoutBuilder(b).page("p1", appsInReadingOrder({"a", "b"})).build();
  // Visibility is assumed in both calls, and that alone is not enough: the set of removable pages
  // makes the difference. b has moved to p1, so no app is lost when p2 goes.
  EXPECT_EQ(candidateBlockers(dropped, base, false, true, true, {"p2"}), Blockers{});
  EXPECT_EQ(candidateBlockers(dropped, base, false, true, true, {}),
            Blockers{OptimizationBlocker::invalidLayout({LayoutIssue::preservedPageRemoved("p2")})});
}

}  // namespace
}  // namespace tessaloom::optimizer::OrganizationOptimizer
