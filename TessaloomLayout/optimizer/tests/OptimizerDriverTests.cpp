/*
 * Runs the whole optimizer on small hand-built layouts and checks the result it reports: blockers,
 * limitations, costs, evaluated count and proposed layout. Most tests go through `run`, which
 * fills in default options so that a test states just the setting it is about, with layouts and
 * activity coming from the helpers above the tests. The order of the optimizer's stages is part of
 * what is pinned: cancellation is asked about first, then limits and reach are validated, then the
 * layout and weights can block, and the search follows. Two further tests call
 * `appendGeneratedPages` and `capturedPageEntriesForOptimiser` directly.
 */
#include "TessaloomLayout/optimizer/OptimizerDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/OptimizerBenchFixtures.h"
#include "test-support/OptimizerEstimateFixtures.h"
#include "test-support/OptimizerFixtures.h"
#include "test-support/SpringBoardFixtures.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;
using namespace editor;
using namespace activity;

namespace {

namespace tt = tessaloom::testing;
namespace sb = tessaloom::testing::springboard;
using tt::at;
using Kind = OptimizationLimitation::Kind;

constexpr auto kEfficiency = OrganizationMode::totalEfficiency;
constexpr auto kPreserve = OrganizationMode::preserveMyOrganization;
constexpr PreferredReachConfiguration kReach{0.5, 0.8, 9.0 / 19.0};
// The third value, 8, is the largest number of items assigned exhaustively, which the search bound
// tests cross by going from 8 to 9 apps. The page maximum is absent, so no page is added unless a
// test sets one.
const OptimizationSearchLimits kLimits{50000, 4096, 8, std::nullopt};

// The inputs of one optimisation besides the layout and the activity.
struct Options {
  OrganizationMode mode = kEfficiency;
  // The dock stays fixed by default; the infeasibility test turns this off to reach the blocker
  // for a dock change.
  bool keepDockAppsUnchanged = true;
  bool keepPageOrder = false;
  PlacementPreference placement = PlacementPreference::thumbReach;
  OptimizationVisibilityPolicy visibility = OptimizationVisibilityPolicy::importedWorkingPages;
  PreferredReachConfiguration reach = kReach;
  OptimizationSearchLimits limits = kLimits;
};

// Passes the options on in the order `optimize` takes them. The default callback never cancels, so
// tests that are not about cancellation see a full run.
OptimizationResult run(
    const Layout& layout, const OptimizationActivity& activity, const Options& options = {},
    const std::function<bool()>& isCancelled = [] { return false; }) {
  return optimize(layout, options.mode, activity, options.keepDockAppsUnchanged, options.keepPageOrder,
                  options.placement, options.visibility, options.reach, options.limits, isCancelled);
}

// Numbers from 0: prefix "a" and count 3 give a0, a1 and a2.
std::vector<std::string> appIDs(const std::string& prefix, int count) {
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) ids.push_back(prefix + std::to_string(i));
  return ids;
}

// A launch weight for every app and a chain of transitions through them in order.
OptimizationActivity chainActivity(const std::vector<std::string>& apps) {
  OptimizationActivity activity;
  for (size_t i = 0; i < apps.size(); ++i) {
    // Weights fall along the list, so four apps get 4, 3, 2 and 1 and no two are equal. The first
    // app has no predecessor, which leaves one transition fewer than there are apps; the tests on
    // mapped transition counts depend on that.
    activity.launchWeights[tt::bundleOf(apps[i])] = static_cast<double>(apps.size() - i);
    if (i > 0) activity.transitions.push_back(tt::transition(apps[i - 1], apps[i], 1));
  }
  return activity;
}

// Apps placed in reading order, `first` of them on page "p0" and the rest on "p1".
Layout appsOnTwoPages(const std::vector<std::string>& apps, size_t first) {
  // `first` must not exceed the number of apps, since the iterators would otherwise run past the
  // end. When it equals that number, "p1" is still added, but empty.
  const std::vector<std::string> head(apps.begin(), apps.begin() + static_cast<std::ptrdiff_t>(first));
  const std::vector<std::string> tail(apps.begin() + static_cast<std::ptrdiff_t>(first), apps.end());
  return tt::LayoutBuilder()
      .apps(apps)
      .page("p0", tt::appsInReadingOrder(head))
      .page("p1", tt::appsInReadingOrder(tail));
}

// Two pages whose unknown items leave two free cells each, holding two of four linked
// apps: the apps only come together on a page added for them.
const std::vector<std::string> kWalledApps = {"a0", "a1", "a2", "a3"};
Layout walledPages() {
  tt::LayoutBuilder builder;
  builder.apps(kWalledApps);
  for (int p = 0; p < 2; ++p) {
    const std::string n = std::to_string(p);
    builder.unknown("u" + n).unknown("v" + n);
    // On the grid of 4 columns and 6 rows, the 4 by 5 item fills rows 0 to 4 and the 2 by 1 item
    // fills columns 0 and 1 of row 5. Columns 2 and 3 of that row remain, and two apps occupy
    // them: a0 and a1 on the first page, a2 and a3 on the second. Neither page can therefore take
    // in the other's apps.
    builder.page("p" + n, {at(Item::unknown("u" + n), 0, 0, 4, 5), at(Item::unknown("v" + n), 0, 5, 2, 1),
                           at(Item::app(kWalledApps[static_cast<size_t>(2 * p)]), 2, 5),
                           at(Item::app(kWalledApps[static_cast<size_t>(2 * p + 1)]), 3, 5)});
  }
  return builder;
}

// Matches the case and its payload, so an expected limitation with another number counts as
// missing.
bool has(const OptimizationResult& result, const OptimizationLimitation& limitation) {
  return std::find(result.limitations.begin(), result.limitations.end(), limitation) != result.limitations.end();
}

// Ignores the payload. This suits checks that a kind is absent, where a comparison with one
// particular number could pass by accident.
bool hasKind(const OptimizationResult& result, Kind kind) {
  return std::any_of(result.limitations.begin(), result.limitations.end(),
                     [&](const OptimizationLimitation& l) { return l.kind == kind; });
}

std::vector<std::string> pageIDs(const Layout& layout) {
  std::vector<std::string> ids;
  for (const Page& page : *layout.pages) ids.push_back(page.id);
  return ids;
}

// ---- Cancellation

TEST(OptimizeCancellation, CancelledAtTheFirstAskReportsNothingElse) {
  const std::vector<std::string> apps = appIDs("a", 6);
  const Layout valid = appsOnTwoPages(apps, 3);
  // The app is listed as unresolved on its page instead of being placed, which would normally
  // block the run.
  const Layout unresolved = tt::LayoutBuilder().apps({"a"}).page("p", {}, {Item::app("a")});
  Options invalidLimits;
  invalidLimits.limits = {0, 1, 0, std::nullopt};
  Options invalidReach;
  invalidReach.reach = {1.5, 0.5, 0.47};
  Options preserve;
  preserve.mode = kPreserve;
  // Apart from the two valid inputs, these cases would end in a blocker if the run went on.
  // Reporting none shows that the first cancellation check comes before the validation of limits,
  // reach and layout.
  const struct Case {
    const char* name;
    Layout layout;
    Options options;
  } cases[] = {
      {"valid input", valid, {}},
      {"valid input under preserve", valid, preserve},
      {"invalid limits", valid, invalidLimits},
      {"invalid reach", valid, invalidReach},
      {"a preview blocker", unresolved, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int asks = 0;
    const OptimizationResult result = run(c.layout, chainActivity(apps), c.options, [&] {
      ++asks;
      return true;
    });
    // One ask is enough: after a true answer the optimizer returns without calling the callback
    // again.
    EXPECT_EQ(asks, 1);
    EXPECT_TRUE(result.wasCancelled);
    EXPECT_EQ(result.evaluatedAssignmentCount, 0);
    EXPECT_TRUE(result.blockers.empty());
    EXPECT_TRUE(result.limitations.empty());
    EXPECT_FALSE(result.proposedLayout.has_value());
    EXPECT_FALSE(result.beforeModeledSwipeCost.has_value());
    // Even the activity diagnostics are empty, unlike in a later cancellation, where the activity
    // has already been mapped.
    EXPECT_EQ(result.activityDiagnostics, OptimizationActivityDiagnostics::empty());
  }
}

TEST(OptimizeCancellation, LaterCancellationDropsCostsAndIncumbent) {
  // Few transitions: no tick reaches 128 before the cost of the input, so the second ask
  // is the poll after that cost and the third the one after the input's evaluation.
  const std::vector<std::string> apps = appIDs("a", 6);
  const Layout layout = appsOnTwoPages(apps, 3);
  // Cancelling at the second ask comes before the input layout has been evaluated, so the count is
  // 0; at the third ask that one evaluation is done and counted.
  const struct Case {
    int cancellingAsk;
    int64_t evaluated;
  } cases[] = {{2, 0}, {3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cancellingAsk);
    int asks = 0;
    // Using `>=` keeps the answer true on later asks, as a real cancellation would, so a run that
    // missed the first true answer would still stop.
    const OptimizationResult result = run(layout, chainActivity(apps), {}, [&] { return ++asks >= c.cancellingAsk; });
    EXPECT_TRUE(result.wasCancelled);
    EXPECT_EQ(result.evaluatedAssignmentCount, c.evaluated);
    EXPECT_FALSE(result.proposedLayout.has_value());
    // The cost of the input had been computed by the second ask, yet it is withheld: a cancelled
    // result carries no costs, even where one is known.
    EXPECT_FALSE(result.beforeModeledSwipeCost.has_value());
    EXPECT_FALSE(result.afterModeledSwipeCost.has_value());
    EXPECT_TRUE(result.blockers.empty());
    // Six chained apps have five transitions. The diagnostics describe the activity and not the
    // search, so they survive the cancellation.
    EXPECT_EQ(result.activityDiagnostics.mappedTransitionCount, 5) << "the model's diagnostics";
    EXPECT_EQ(result.limitations, withoutDuplicates(result.limitations));
  }
}

// ---- Blocked results

TEST(OptimizeBlockers, LimitsAreCheckedBeforeTheReach) {
  const std::vector<std::string> apps = appIDs("a", 4);
  const Layout layout = appsOnTwoPages(apps, 2);
  // With both settings invalid, the result holds the limits blocker alone. The check stops at the
  // first problem and does not collect the second.
  Options invalidBoth;
  invalidBoth.limits = {0, 1, 0, std::nullopt};
  invalidBoth.reach = {1.5, 0.5, 0.47};
  Options invalidReach;
  invalidReach.reach = {1.5, 0.5, 0.47};
  Options zeroPageMaximum;
  // The other limits are at their smallest valid values, so the page maximum of 0 is what makes
  // this invalid.
  zeroPageMaximum.limits = {1, 1, 0, 0};
  const struct Case {
    const char* name;
    Options options;
    OptimizationBlocker expected;
  } cases[] = {
      {"both invalid", invalidBoth, OptimizationBlocker::invalidSearchLimits()},
      {"page maximum 0", zeroPageMaximum, OptimizationBlocker::invalidSearchLimits()},
      {"reach invalid", invalidReach, OptimizationBlocker::invalidPreferredReach()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OptimizationResult result = run(layout, chainActivity(apps), c.options);
    EXPECT_EQ(result.blockers, std::vector<OptimizationBlocker>{c.expected});
    EXPECT_TRUE(result.limitations.empty());
    // Invalid settings end the run with empty diagnostics and no limitations, whereas the blockers
    // tested below leave some of that information in the result.
    EXPECT_EQ(result.activityDiagnostics, OptimizationActivityDiagnostics::empty());
    EXPECT_EQ(result.evaluatedAssignmentCount, 0);
    EXPECT_FALSE(result.proposedLayout.has_value());
    EXPECT_FALSE(result.wasCancelled);
  }
}

TEST(OptimizeBlockers, PreviewBlockerComesWithTheAssumedVisibility) {
  // Page "u" has unknown visibility and page "r" an unresolved item. Under the default visibility
  // policy the first is assumed and reported as a limitation, while the second blocks the run.
  const Layout layout = tt::LayoutBuilder()
                            .apps({"a", "b"})
                            .unknown("x")
                            .page("u", {at(Item::app("a"), 0, 0)}, {}, PageVisibility::unknown)
                            .page("r", {at(Item::app("b"), 0, 0)}, {Item::unknown("x")});
  const OptimizationResult result = run(layout, chainActivity({"a", "b"}));
  EXPECT_EQ(result.blockers, std::vector<OptimizationBlocker>{OptimizationBlocker::unresolvedGeometry("r")});
  // The full list is compared, so the visibility assumption must be kept when the run is blocked
  // and nothing else may be added to it.
  EXPECT_EQ(result.limitations,
            std::vector<OptimizationLimitation>{OptimizationLimitation::importedVisibilityAssumedForLocalPreview("u")});
  EXPECT_EQ(result.activityDiagnostics, OptimizationActivityDiagnostics::empty());
  EXPECT_FALSE(result.proposedLayout.has_value());
}

TEST(OptimizeBlockers, OverflowingWeightsBlockWithTheModelsDiagnostics) {
  const std::vector<std::string> apps = appIDs("a", 4);
  OptimizationActivity activity = chainActivity(apps);
  // Each weight is finite, but their sum of 2e308 is beyond the largest double, about 1.8e308, and
  // becomes infinite. The overflow thus arises from adding weights and not from a bad input value.
  activity.launchWeights[tt::bundleOf("a0")] = 1e308;
  activity.launchWeights[tt::bundleOf("a1")] = 1e308;
  const OptimizationResult result = run(appsOnTwoPages(apps, 2), activity);
  EXPECT_EQ(result.blockers, std::vector<OptimizationBlocker>{OptimizationBlocker::activityWeightArithmeticOverflow()});
  // Three transitions among four apps: the activity was mapped before the overflow blocked the
  // run, so its diagnostics are reported, but no assignment was evaluated.
  EXPECT_EQ(result.activityDiagnostics.mappedTransitionCount, 3);
  EXPECT_EQ(result.evaluatedAssignmentCount, 0);
  EXPECT_TRUE(has(result, OptimizationLimitation::currentPageSlotsOnly(true)));
  EXPECT_FALSE(result.proposedLayout.has_value());
}

// ---- Page budget and generated pages

TEST(AppendGeneratedPages, NumbersSkipIdentifiersInUse) {
  // Numbering starts at 1 and skips names in use instead of continuing after the highest. With 1
  // and 3 taken, three new pages get 2, 4 and 5. A count of 0 leaves the layout as it is.
  const struct Case {
    std::vector<std::string> existing;
    int64_t count;
    std::vector<std::string> added;
  } cases[] = {
      {{}, 2, {"optimizer-generated-page-1", "optimizer-generated-page-2"}},
      {{"optimizer-generated-page-1", "optimizer-generated-page-3"},
       3,
       {"optimizer-generated-page-2", "optimizer-generated-page-4", "optimizer-generated-page-5"}},
      {{"p"}, 0, {}},
  };
  for (const Case& c : cases) {
    tt::LayoutBuilder builder;
    // The existing pages are hidden and carry state, so the checks below would notice a new page
    // that copied its properties from a neighbour.
    for (const std::string& id : c.existing) builder.page(id, {}, {}, PageVisibility::hidden, "state");
    Layout layout = builder;
    appendGeneratedPages(layout, c.count);
    ASSERT_EQ(layout.pages.size(), c.existing.size() + c.added.size());
    for (size_t i = 0; i < c.added.size(); ++i) {
      // New pages follow the existing ones, in the order of their numbers.
      const Page& page = (*layout.pages)[c.existing.size() + i];
      EXPECT_EQ(page.id, c.added[i]);
      EXPECT_EQ(page.visibility, PageVisibility::visible);
      EXPECT_FALSE(page.customName.has_value());
      EXPECT_TRUE(page.placements.empty());
      EXPECT_TRUE(page.unresolvedItems.empty());
      EXPECT_TRUE(page.opaqueState.empty());
    }
  }
}

TEST(OptimizePageBudget, PagesAreAddedOnlyUnderEfficiencyWithinTheReportedMaximum) {
  Layout withHiddenGenerated = walledPages();
  // This page takes the first generated name and also counts towards the page maximum. The layout
  // then has three pages, so a maximum of 4 leaves room for one more, which has to be number 2.
  withHiddenGenerated.pages.edit().emplace_back("optimizer-generated-page-1", PageVisibility::hidden,
                                                std::vector<Placement>{}, Bytes::fromString("state"));
  const struct Case {
    const char* name;
    Layout layout;
    OrganizationMode mode;
    std::optional<int64_t> maximum;
    // A run without a maximum reports that it used the current pages; a run with one reports that
    // number, whether or not a page was added. In the preserve case there is room for a third
    // page, but the mode rules it out.
    OptimizationLimitation pageLimitation;
    std::optional<std::string> gatheringPage;  // the added page all apps move to
  } cases[] = {
      {"no maximum", walledPages(), kEfficiency, std::nullopt, OptimizationLimitation::currentPageSlotsOnly(true),
       std::nullopt},
      {"no room", walledPages(), kEfficiency, 2, OptimizationLimitation::reportedPageMaximum(2), std::nullopt},
      {"room for one", walledPages(), kEfficiency, 3, OptimizationLimitation::reportedPageMaximum(3),
       "optimizer-generated-page-1"},
      {"name in use", withHiddenGenerated, kEfficiency, 4, OptimizationLimitation::reportedPageMaximum(4),
       "optimizer-generated-page-2"},
      {"preserve", walledPages(), kPreserve, 3, OptimizationLimitation::reportedPageMaximum(3), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    options.mode = c.mode;
    options.limits.maximumPageCount = c.maximum;
    const OptimizationResult result = run(c.layout, chainActivity(kWalledApps), options);
    ASSERT_TRUE(result.proposedLayout.has_value());
    EXPECT_TRUE(has(result, c.pageLimitation));
    // Pages may be reordered; compare which pages the proposal holds.
    const std::vector<std::string> proposed = pageIDs(*result.proposedLayout);
    std::vector<std::string> expected = pageIDs(c.layout);
    if (c.gatheringPage) expected.push_back(*c.gatheringPage);
    EXPECT_EQ(std::set<std::string>(proposed.begin(), proposed.end()),
              std::set<std::string>(expected.begin(), expected.end()));
    // A set hides repeats, so the size is compared as well to catch a page that appears twice in
    // the proposal.
    EXPECT_EQ(proposed.size(), expected.size());
    if (c.gatheringPage) {
      const auto gathered = std::find_if(result.proposedLayout->pages.begin(), result.proposedLayout->pages.end(),
                                         [&](const Page& page) { return page.id == *c.gatheringPage; });
      // Stops the test here if the page is missing, because the lines below dereference the
      // iterator.
      ASSERT_NE(gathered, result.proposedLayout->pages.end());
      EXPECT_EQ(gathered->visibility, PageVisibility::visible);
      EXPECT_EQ(gathered->placements.size(), kWalledApps.size());
      // With the four linked apps on one page, no transition crosses pages and the modeled cost
      // falls to 0.
      EXPECT_EQ(result.afterModeledSwipeCost, 0.0);
    }
  }
}

// ---- Search bounds and completeness

TEST(OptimizeSearchBounds, ItemAssignmentIsExhaustiveUpToTheLimit) {
  // 2^8 assignments over two pages of room 8: every one but the current is built, plus
  // the input, the current arrangement and the greedy assignment.
  const std::vector<std::string> eight = appIDs("a", 8);
  // Eight apps match the exhaustive item limit in `kLimits`, which is therefore inclusive.
  const OptimizationResult exhaustive = run(appsOnTwoPages(eight, 4), chainActivity(eight));
  ASSERT_TRUE(exhaustive.proposedLayout.has_value());
  EXPECT_FALSE(hasKind(exhaustive, Kind::assignmentSearchBounded));
  EXPECT_TRUE(exhaustive.searchWasComplete);
  EXPECT_EQ(exhaustive.evaluatedAssignmentCount, 3 + 255);
  // The eight apps fit on a single page, and the exhaustive search finds that arrangement, so no
  // swipe is left.
  EXPECT_EQ(exhaustive.afterModeledSwipeCost, 0.0);

  // One app more than the limit is enough to switch to the bounded search.
  const std::vector<std::string> nine = appIDs("a", 9);
  const OptimizationResult bounded = run(appsOnTwoPages(nine, 5), chainActivity(nine));
  ASSERT_TRUE(bounded.proposedLayout.has_value());
  // The limitation carries the configured assignment limit of 50000 and not the number of
  // assignments evaluated in this run.
  EXPECT_TRUE(has(bounded, OptimizationLimitation::assignmentSearchBounded(50000)));
  EXPECT_FALSE(bounded.searchWasComplete);
}

TEST(OptimizeSearchBounds, PageOrderIsStagedOnlyUnderEfficiency) {
  // The apps need both pages, so the efficiency run orders the incumbent's two pages.
  for (const OrganizationMode mode : {kEfficiency, kPreserve}) {
    Options options;
    options.mode = mode;
    const OptimizationResult result = run(walledPages(), chainActivity(kWalledApps), options);
    ASSERT_TRUE(result.proposedLayout.has_value());
    const bool staged = mode == kEfficiency;
    EXPECT_EQ(has(result, OptimizationLimitation::pageOrderSearchStaged()), staged);
    // Staging the page order counts as an incomplete search. The preserve run has few enough apps
    // to assign exhaustively and no page order stage, so it is reported as complete.
    EXPECT_EQ(result.searchWasComplete, !staged);
  }
}

TEST(OptimizeSearchBounds, WidgetNodeBudgetDropsWhenItemsOutnumberTheCells) {
  const struct Case {
    const char* name;
    // A 2 by 2 widget covers 4 of the 24 cells and leaves 20 for apps. With 6 more apps there are
    // 26 apps and one widget, more items than a page has cells, and the budget drops from 50000 to
    // 2000.
    size_t onSecondPage;  // apps beyond the 20 beside the widget
    int64_t budget;
  } cases[] = {{"items fit one page", 0, 50000}, {"more items than cells", 6, 2000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> apps = appIDs("a", static_cast<int>(20 + c.onSecondPage));
    std::vector<Placement> first{at(Item::widget("w"), 0, 0, 2, 2)};
    size_t next = 0;
    // Walks the cells row by row and skips columns 0 and 1 of rows 0 and 1, which the widget
    // covers. The 20 cells left use up apps 0 to 19, which is why the second page starts at index
    // 20.
    for (int cell = 0; cell < 24; ++cell)
      if (!(cell % 4 < 2 && cell / 4 < 2)) first.push_back(at(Item::app(apps[next++]), cell % 4, cell / 4));
    tt::LayoutBuilder builder;
    builder.apps(apps).widget("w", "small").page("p0", first);
    // Without extra apps the page is left out altogether, so the first case has one page and not
    // an empty second one.
    if (c.onSecondPage > 0)
      builder.page("p1", tt::appsInReadingOrder(std::vector<std::string>(apps.begin() + 20, apps.end())));
    const OptimizationResult result = run(builder, chainActivity(apps));
    ASSERT_TRUE(result.proposedLayout.has_value());
    EXPECT_TRUE(has(result, OptimizationLimitation::widgetConsolidationHeuristic(c.budget)));
    // The widget heuristic makes the search incomplete under either budget, even when everything
    // fits on one page.
    EXPECT_FALSE(result.searchWasComplete);
  }
}

// ---- No acceptable candidate

TEST(OptimizeInfeasible, TheDockPlanDecidesTheBlocker) {
  // A page maximum of 1 under a hidden page: every candidate has one page too many.
  const Layout layout = tt::LayoutBuilder()
                            .apps({"a", "b", "c", "d", "e", "x"})
                            .page("p", tt::appsInReadingOrder({"a", "b", "c", "d"}))
                            .page("h", {at(Item::app("e"), 0, 0)}, {}, PageVisibility::hidden)
                            .dock({Item::app("x")});
  OptimizationActivity activity = chainActivity({"a", "b", "c", "d"});
  // Replaces the chain's weight of 4 for "a", while the docked "x" has no launch weight. That
  // gives the optimizer a reason to change the dock as soon as it is allowed to.
  activity.launchWeights[tt::bundleOf("a")] = 50;
  const struct Case {
    bool keepDock;
    // The layout and the activity are the same in both cases. With the dock free to change, the
    // blocker names the dock reorganization; with it fixed, the general blocker is reported.
    OptimizationBlocker expected;
  } cases[] = {{false, OptimizationBlocker::dockReorganizationBlocked()},
               {true, OptimizationBlocker::noFeasibleLayout()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keepDock);
    Options options;
    options.keepDockAppsUnchanged = c.keepDock;
    options.limits.maximumPageCount = 1;
    const OptimizationResult result = run(layout, activity, options);
    EXPECT_EQ(result.blockers, std::vector<OptimizationBlocker>{c.expected});
    EXPECT_FALSE(result.proposedLayout.has_value());
    // The cost of the input is still reported, since it does not depend on finding a proposal;
    // there is no cost afterwards because there is no layout to measure.
    EXPECT_TRUE(result.beforeModeledSwipeCost.has_value());
    EXPECT_FALSE(result.afterModeledSwipeCost.has_value());
    EXPECT_TRUE(has(result, OptimizationLimitation::reportedPageMaximum(1)));
    EXPECT_FALSE(has(result, OptimizationLimitation::pageOrderSearchStaged()));
    // Completeness describes whether a bound cut the search short, not whether it succeeded, so a
    // run that rejects its candidates can still be complete.
    EXPECT_TRUE(result.searchWasComplete) << "no search was bounded";
    EXPECT_GT(result.evaluatedAssignmentCount, 0);
    EXPECT_FALSE(result.wasCancelled);
  }
}

// ---- Determinism

TEST(OptimizeDeterminism, RepeatedRunsAgreeExactly) {
  for (const tt::OptimizerScenario& scenario : tt::optimizerSignatureScenarios()) {
    SCOPED_TRACE(scenario.name);
    const OptimizationResult first = tt::runOptimizerScenario(scenario);
    const OptimizationResult second = tt::runOptimizerScenario(scenario);
    // The proposals are dereferenced below, so a missing one has to end the test here.
    ASSERT_TRUE(first.proposedLayout.has_value());
    ASSERT_TRUE(second.proposedLayout.has_value());
    // The layouts are compared in full; the result lines below add what the fixture prints about
    // the rest of the result.
    EXPECT_TRUE(*first.proposedLayout == *second.proposedLayout);
    EXPECT_EQ(tt::optimizerResultLine(scenario.name, first), tt::optimizerResultLine(scenario.name, second));
  }
}

// ---- Captured page entries

SpringBoardImportContext importContext() { return {"capture", 700000000.5, "Phone1,1", "17.0", "21A329"}; }

Layout importedLayout() {
  // Two pages, the first with two apps and the second with one. The data is encoded as binary
  // property lists and read by the real importer, so the captured state the tests alter has the
  // form the importer writes.
  const plist::Value iconState =
      sb::iconState({}, {plist::Array{plist::Value(sb::app("com.example.a")), plist::Value(sb::app("com.example.b"))},
                         plist::Array{plist::Value(sb::app("com.example.c"))}});
  return SpringBoardImporter::importLayout(sb::binary(iconState), sb::binary(plist::Value(sb::metrics())),
                                           importContext(), false);
}

TEST(CapturedPageEntriesForOptimiser, KeepsPagesStillEqualToTheirCapturedEntry) {
  const Layout imported = importedLayout();
  ASSERT_EQ(imported.pages.size(), 2u);
  // The importer chooses the page identifiers, so they are read back from the layout instead of
  // being written into the test.
  const std::string first = (*imported.pages)[0].id, second = (*imported.pages)[1].id;

  // Changes a copy, so the cases stay independent of one another and `imported` keeps its captured
  // form.
  const auto edited = [&](const std::function<void(Layout&)>& change) {
    Layout layout = imported;
    change(layout);
    return layout;
  };
  // The return type must be spelled out: without `-> Page&` the lambda would return a copy, and
  // changes made through it would be lost.
  const auto page = [](Layout& layout, size_t index) -> Page& { return layout.pages.edit()[index]; };
  const struct Case {
    const char* name;
    Layout layout;
    // The identifiers of the pages that still match their capture. A change to one page, its name,
    // visibility, unresolved items, state or observed items, drops that page and keeps the other.
    // A change to what the pages share, such as the acquisition's source or format, the layout's
    // state or the observed page order, gives an empty set, because no page can then be matched to
    // its entry.
    std::set<std::string> expected;
  } cases[] = {
      {"as captured", imported, {first, second}},
      {"named page", edited([&](Layout& l) { page(l, 0).customName = "Work"; }), {second}},
      {"hidden page", edited([&](Layout& l) { page(l, 1).setHidden(true); }), {first}},
      {"unresolved items", edited([&](Layout& l) { page(l, 0).unresolvedItems = {Item::app("x")}; }), {second}},
      {"changed page state",
       edited([&](Layout& l) { page(l, 1).opaqueState = Bytes(plist::writeBinary(plist::Value(plist::Array{}))); }),
       {first}},
      {"observed item count differs",
       edited([&](Layout& l) { l.acquisition->observedItemsByPage.edit()[first].pop_back(); }),
       {second}},
      {"no observed items for the page",
       edited([&](Layout& l) { l.acquisition->observedItemsByPage.edit().erase(second); }),
       {first}},
      {"other source", edited([&](Layout& l) { l.acquisition->source = "manual"; }), {}},
      {"other format", edited([&](Layout& l) { l.acquisition->formatVersion = "1"; }), {}},
      {"no acquisition", edited([&](Layout& l) { l.acquisition.reset(); }), {}},
      {"state not an array",
       edited([&](Layout& l) { l.opaqueState = Bytes(plist::writeBinary(plist::Value(plist::Dictionary{}))); }),
       {}},
      {"state not a property list", edited([&](Layout& l) { l.opaqueState = Bytes::fromString("not a plist"); }), {}},
      {"one observed page too many",
       edited([&](Layout& l) { l.acquisition->observedPageOrder.edit().push_back("extra"); }),
       {}},
      {"an observed page twice", edited([&](Layout& l) { l.acquisition->observedPageOrder.edit()[1] = first; }), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(capturedPageEntriesForOptimiser(c.layout), c.expected);
  }
}

}  // namespace
}  // namespace tessaloom::optimizer::OrganizationOptimizer
