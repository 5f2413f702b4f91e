#include "TessaloomLayout/optimizer/PagePlanRefinement.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "test-support/LayoutBuilder.h"
#include "test-support/OptimizerFixtures.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;
using namespace activity;

namespace {

namespace tt = tessaloom::testing;
using tt::at;

// A model mapping every defined app's bundle to the app, with `transitions` kept as given.
ActivityModel modelWith(const Layout& layout, std::vector<AppTransitionWeight> transitions) {
  ActivityModel model;
  for (const App& app : *layout.apps) model.bundleToAppID.emplace(*app.bundleIdentifier, app.id);
  model.validTransitions = std::move(transitions);
  return model;
}

bool notHidden(const Layout& layout, int64_t page) { return !(*layout.pages)[static_cast<size_t>(page)].isHidden(); }

// The apps and folders of each page, by identifier.
std::vector<std::set<std::string>> pageSets(const Layout& layout) {
  std::vector<std::set<std::string>> sets;
  for (const Page& page : *layout.pages) {
    sets.emplace_back();
    for (const Placement& placement : *page.placements) sets.back().insert(placement.item.id);
  }
  return sets;
}

struct PassRun {
  int64_t evaluated = 0;
  std::vector<Layout> offered;
};

PassRun refine(const Layout& layout, const std::vector<Item>& items, const ActivityModel& model, int64_t budget,
               bool accepts, bool cancelled = false) {
  PassRun run;
  OptimizerCancellationProbe probe([cancelled] { return cancelled; });
  probe.poll();
  run.evaluated = refinePagePlan(
      layout, items, {}, model, budget, 4096, {}, false,
      [&](const Layout& candidate) {
        run.offered.push_back(candidate);
        return accepts;
      },
      probe, notHidden);
  return run;
}

// --- Links -------------------------------------------------------------------------------------

TEST(PagePlanLinks, PositiveLinksBetweenDifferentItemsFormGroups) {
  const Layout layout = tt::LayoutBuilder()
                            .apps({"a", "b", "c", "d", "e"})
                            .folder("f", "F", {{"e", std::nullopt}})
                            .page("p", {at(Item::app("a"), 0, 0), at(Item::app("b"), 1, 0), at(Item::app("c"), 2, 0),
                                        at(Item::app("d"), 3, 0), at(Item::folder("f"), 0, 1)})
                            .build();
  const std::vector<Item> items{Item::app("a"), Item::app("b"), Item::app("c"), Item::app("d"), Item::folder("f")};
  const ActivityModel model =
      modelWith(layout, {
                            tt::transition("a", "b", 2), tt::transition("c", "c", 3),  // to itself: no link
                            tt::transition("c", "d", 0),                               // no weight: no link
                            tt::transition("d", "e", 1),                               // e lives in folder f
                            tt::transition("a", "zz", 4),                              // zz is not an item
                        });
  OptimizerCancellationProbe probe;
  const auto links = pagePlanLinks(layout, items, model, probe);
  ASSERT_TRUE(links);
  EXPECT_EQ(links->transitions, (std::vector<ItemTransition>{{0, 1, 2}, {2, 2, 3}, {2, 3, 0}, {3, 4, 1}}));
  EXPECT_EQ(links->groups, (std::vector<ItemGroup>{{0, 1}, {2}, {3, 4}}));
}

// --- Passes ------------------------------------------------------------------------------------

// a and b on the first page, c on the second; a -> c is the only link.
struct SplitPair {
  Layout layout = tt::LayoutBuilder()
                      .apps({"a", "b", "c"})
                      .page("p0", {at(Item::app("a"), 0, 0), at(Item::app("b"), 1, 0)})
                      .page("p1", {at(Item::app("c"), 0, 0)})
                      .build();
  std::vector<Item> items{Item::app("a"), Item::app("b"), Item::app("c")};
  ActivityModel model = modelWith(layout, {tt::transition("a", "c", 5)});
};

TEST(PagePlanRefinement, ARejectedSweepEndsThePassAfterEveryMove) {
  const SplitPair fixture;
  const PassRun run = refine(fixture.layout, fixture.items, fixture.model, 1000, false);
  // Move 3: one trial for p1, two for p0; move 4: two; move 5: three; move 6: two.
  EXPECT_EQ(run.evaluated, 10);
  // Every plan beating the start is offered, since nothing was accepted to beat.
  EXPECT_EQ(run.offered.size(), 7u);
}

TEST(PagePlanRefinement, AClosureAnsweringTrueTakesEveryPlanNotWorseThanTheLastAccepted) {
  const SplitPair fixture;
  const PassRun run = refine(fixture.layout, fixture.items, fixture.model, 1000, true);
  // The second sweep starts from a single page and has nothing to try.
  EXPECT_EQ(run.evaluated, 10);
  ASSERT_EQ(run.offered.size(), 4u);
  // The plans offered all tie; the last is the single move of c.
  EXPECT_EQ(pageSets(run.offered.back()), (std::vector<std::set<std::string>>{{"a", "b", "c"}, {}}));
}

TEST(PagePlanRefinement, WithABudgetOfOneTheFirstTrialIsTheOnlyOne) {
  // a and b are linked and alone on p1; x is alone on p0. Consolidation moves them onto
  // p0 unless p1 carries captured state; then the first group swap is the one trial.
  const struct {
    const char* name;
    std::string secondPageState;
    std::vector<std::set<std::string>> offered;
  } cases[] = {
      {"generated page", "", {{"x", "a", "b"}, {}}},
      {"captured page", "captured", {{"a", "b"}, {"x"}}},
  };
  for (const auto& c : cases) {
    const Layout layout = tt::LayoutBuilder()
                              .apps({"a", "b", "x"})
                              .page("p0", {at(Item::app("x"), 0, 0)})
                              .page("p1", {at(Item::app("a"), 0, 0), at(Item::app("b"), 1, 0)}, {},
                                    PageVisibility::visible, c.secondPageState)
                              .build();
    const std::vector<Item> items{Item::app("a"), Item::app("b"), Item::app("x")};
    const PassRun run = refine(layout, items, modelWith(layout, {tt::transition("a", "b", 1)}), 1, true);
    EXPECT_EQ(run.evaluated, 1) << c.name;
    ASSERT_EQ(run.offered.size(), 1u) << c.name;
    EXPECT_EQ(pageSets(run.offered[0]), c.offered) << c.name;
  }
}

TEST(PagePlanRefinement, NoBudgetOrACancelledRunEvaluatesNothing) {
  const SplitPair fixture;
  for (const auto& [budget, cancelled] : {std::pair<int64_t, bool>{0, false}, {1000, true}}) {
    const PassRun run = refine(fixture.layout, fixture.items, fixture.model, budget, true, cancelled);
    EXPECT_EQ(run.evaluated, 0) << budget;
    EXPECT_TRUE(run.offered.empty()) << budget;
  }
}

}  // namespace
}  // namespace tessaloom::optimizer::OrganizationOptimizer
