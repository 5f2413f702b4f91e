/*
 * Checks the greedy assignment, which takes items by descending connection weight, then by key,
 * and gives each the cheapest page with capacity left. Equal costs go to the page already loaded
 * by this assignment, then to the item's current page, then to the lower index. If an item finds
 * no page, the whole answer is empty. An ActivityModel built from the layout and a list of
 * transitions supplies weights and costs. The ranking can be worked out once as a plan and then
 * placed under different capacities, and either way a callback is polled that can stop the work.
 */
#include "TessaloomLayout/optimizer/GreedyAssignment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "test-support/LayoutBuilder.h"
#include "test-support/OptimizerEstimateFixtures.h"
#include "test-support/OptimizerFixtures.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;
using namespace activity;

namespace {

namespace tt = tessaloom::testing;
using tt::appsInReadingOrder;
using tt::at;

// Only transitions are filled in, so differences in cost between pages come from the launches a
// case lists. The model is tied to the layout it was built from and cannot be shared between cases
// with different layouts.
ActivityModel modelOf(const Layout& layout, std::vector<AppTransitionWeight> transitions) {
  OptimizationActivity activity;
  activity.transitions = std::move(transitions);
  OptimizerCancellationProbe probe;
  return buildActivityModel(layout, activity, tt::nonHiddenPageIndices(layout), false, probe);
}

std::vector<Item> apps(const std::vector<std::string>& ids) {
  std::vector<Item> items;
  for (const std::string& id : ids) items.push_back(Item::app(id));
  return items;
}

struct GreedyCase {
  const char* name;
  Layout layout;
  std::vector<AppTransitionWeight> transitions;
  std::vector<Item> items;
  // The pages on offer, in the order given; one case passes 1, 0 to show that this order does not
  // decide a tie.
  std::vector<int64_t> pages;
  // A page takes items only if it is both on offer and has an entry here.
  PageCapacities capacities;
  // Two kinds of empty must stay apart: no value means some item found no page, while an empty
  // assignment means there was nothing to place.
  std::optional<PageAssignment> expected;
};

TEST(GreedyAssignment, PlacesTheMostConnectedItemsFirstOnTheCheapestPage) {
  tt::LayoutBuilder b({4, 6}, 4);
  // Holds the shared definitions only. Each layout below starts from a copy of this builder, so
  // the pages of one do not turn up in the next.
  b.apps({"a", "b", "c", "d", "m", "x", "y", "z"}).folder("F", "F", {{"x"}});

  const Layout aOnSecondPage = tt::LayoutBuilder(b).page("p0", {}).page("p1", appsInReadingOrder({"a"})).build();
  const Layout aInDock = tt::LayoutBuilder(b).page("p0", {}).page("p1", {}).dock({Item::app("a")}).build();
  // a's page already holds b's choice: b follows the load, not its current page.
  const Layout aOnP1bOnP0 =
      tt::LayoutBuilder(b).page("p0", appsInReadingOrder({"m"})).page("p1", appsInReadingOrder({"a"})).build();
  // z and m launch one another; a has no transitions and must wait for them.
  const Layout zApartFromM =
      tt::LayoutBuilder(b).page("p0", appsInReadingOrder({"z"})).page("p1", appsInReadingOrder({"a", "m"})).build();
  // The folder speaks for its app x, which y launches.
  const Layout folderApart = tt::LayoutBuilder(b)
                                 .page("p0", appsInReadingOrder({"a"}))
                                 .page("p1", {at(Item::folder("F"), 0, 0)})
                                 .page("p2", appsInReadingOrder({"y"}))
                                 .build();
  // a fills p0 first and b, by key next, stays on p2; c is drawn to a's neighbour p1.
  const Layout cNearA = tt::LayoutBuilder(b)
                            .page("p0", appsInReadingOrder({"a"}))
                            .page("p1", {})
                            .page("p2", appsInReadingOrder({"b", "c", "d"}))
                            .build();

  // Where z and m are connected, they go first and both land on p1, which fills its two places; a,
  // with weight 0, must take p0 although it stands on p1 and sorts first by key. For the folder, y
  // is placed on p2, F follows because its app x is launched from y, and a keeps p0. In the last
  // case p0 is full once a is placed, so c takes p1, one page from a, over its own page p2, which
  // is two away and already holds b.
  const GreedyCase cases[] = {
      {"no items", aOnSecondPage, {}, {}, {0, 1}, {{0, 1}}, PageAssignment{}},
      {"no capacity for any given page", aOnSecondPage, {}, apps({"a"}), {0, 1}, {{5, 3}}, std::nullopt},
      {"capacities used up", aOnSecondPage, {}, apps({"a", "m"}), {0, 1}, {{0, 1}}, std::nullopt},
      {"equal cost, no load: the current page, though second",
       aOnSecondPage,
       {},
       apps({"a"}),
       {0, 1},
       {{0, 1}, {1, 1}},
       PageAssignment{{Item::app("a"), 1}}},
      {"equal cost, no load, no current page: the lower index",
       aInDock,
       {},
       apps({"a"}),
       {1, 0},
       {{0, 1}, {1, 1}},
       PageAssignment{{Item::app("a"), 0}}},
      {"a page without an entry takes nothing",
       aOnSecondPage,
       {},
       apps({"a"}),
       {0, 1},
       {{0, 1}},
       PageAssignment{{Item::app("a"), 0}}},
      {"equal cost: the loaded page beats the current page and the lower index",
       aOnP1bOnP0,
       {},
       apps({"a", "m"}),
       {0, 1},
       {{0, 2}, {1, 2}},
       PageAssignment{{Item::app("a"), 1}, {Item::app("m"), 1}}},
      {"connected items before weight 0, whatever the key",
       zApartFromM,
       {tt::transition("z", "m", 4)},
       apps({"a", "m", "z"}),
       {0, 1},
       {{0, 1}, {1, 2}},
       PageAssignment{{Item::app("m"), 1}, {Item::app("z"), 1}, {Item::app("a"), 0}}},
      {"a folder weighs and costs through its apps",
       folderApart,
       {tt::transition("y", "x", 2)},
       {Item::app("a"), Item::folder("F"), Item::app("y")},
       {0, 1, 2},
       {{0, 1}, {1, 1}, {2, 2}},
       PageAssignment{{Item::app("y"), 2}, {Item::folder("F"), 2}, {Item::app("a"), 0}}},
      {"a lower cost beats the loaded, current page",
       cNearA,
       {tt::transition("c", "a"), tt::transition("b", "d")},
       apps({"a", "b", "c"}),
       {0, 1, 2},
       {{0, 1}, {1, 2}, {2, 2}},
       PageAssignment{{Item::app("a"), 0}, {Item::app("b"), 2}, {Item::app("c"), 1}}},
  };
  for (const auto& c : cases) {
    const ActivityModel model = modelOf(c.layout, c.transitions);
    // Comparing the optionals checks both the pages and whether there is an answer at all.
    EXPECT_EQ(greedyAssignment(c.items, c.pages, c.capacities, c.layout, model), c.expected) << c.name;
  }
}

// The run's probe is asked throughout: a cancellation stops the assignment at the very
// tick that reports it, early or late, and the assignment answers nothing.
TEST(GreedyAssignment, StopsAtTheTickThatReportsCancellation) {
  std::vector<std::string> ids;
  for (int i = 0; i < 10; ++i) ids.push_back("a" + std::to_string(i));
  const Layout layout = tt::LayoutBuilder({4, 6}, 4)
                            .apps(ids)
                            .page("p0", appsInReadingOrder(std::vector<std::string>(ids.begin(), ids.begin() + 5)))
                            .page("p1", appsInReadingOrder(std::vector<std::string>(ids.begin() + 5, ids.end())))
                            .build();
  std::vector<AppTransitionWeight> transitions;
  // The target index (k * 3 + 1) % 10 never equals k % 10, since that would need 2k + 1 to be a
  // multiple of 10 and it is odd. No app therefore launches itself here.
  for (int k = 0; k < 300; ++k)
    transitions.push_back({tt::bundleOf(ids[k % 10]), tt::bundleOf(ids[(k * 3 + 1) % 10]), 1.0 + k % 4, false});
  const ActivityModel model = modelOf(layout, transitions);
  const std::vector<Item> items = apps(ids);
  // Either page could take all ten items, so an empty answer further down can come only from the
  // cancellation.
  const PageCapacities capacities{{0, 10}, {1, 10}};

  const auto unticked = greedyAssignment(items, {0, 1}, capacities, layout, model);
  ASSERT_TRUE(unticked);
  int64_t ticks = 0;
  // A callback that never cancels must leave the answer as it is without one; this run also
  // measures how many ticks there are.
  EXPECT_EQ(greedyAssignment(items, {0, 1}, capacities, layout, model,
                             [&] {
                               ++ticks;
                               return false;
                             }),
            unticked);
  EXPECT_GT(ticks, 300) << "once per transition, and again while placing";

  // Covers the first tick, one in the middle of the 300 transitions, and the last two while items
  // are being placed.
  for (const int64_t cancelAt : {int64_t{1}, int64_t{150}, ticks - 1, ticks}) {
    int64_t calls = 0;
    // The callback keeps answering true from cancelAt on, so one more poll after the cancellation
    // would push the count past it.
    EXPECT_EQ(greedyAssignment(items, {0, 1}, capacities, layout, model, [&] { return ++calls >= cancelAt; }),
              std::nullopt)
        << cancelAt;
    EXPECT_EQ(calls, cancelAt) << "no tick after the cancellation";
  }
}

// A plan worked out once serves every capacity map: each answer, and each tick, is the
// one-shot call's.
TEST(GreedyAssignment, OnePlanServesEveryCapacityWithTheSameTicks) {
  std::vector<std::string> ids;
  for (int i = 0; i < 9; ++i) ids.push_back("a" + std::to_string(i));
  const Layout layout = tt::LayoutBuilder({4, 6}, 4)
                            .apps(ids)
                            .page("p0", appsInReadingOrder(std::vector<std::string>(ids.begin(), ids.begin() + 4)))
                            .page("p1", appsInReadingOrder(std::vector<std::string>(ids.begin() + 4, ids.begin() + 7)))
                            .page("p2", appsInReadingOrder(std::vector<std::string>(ids.begin() + 7, ids.end())))
                            .build();
  std::vector<AppTransitionWeight> transitions;
  // The formula gives both ends as a4 whenever k % 9 is 4 (for k = 4, 22 % 9 = 4), so this list
  // also contains launches of an app by itself.
  for (int k = 0; k < 90; ++k)
    transitions.push_back({tt::bundleOf(ids[k % 9]), tt::bundleOf(ids[(k * 5 + 2) % 9]), 0.5 + k % 3, false});
  const ActivityModel model = modelOf(layout, transitions);
  const std::vector<Item> items = apps(ids);
  const std::vector<int64_t> pages{0, 1, 2};
  // The plan takes neither pages nor capacities, which is what lets the loop below reuse it.
  const GreedyAssignmentPlan plan = planGreedyAssignment(items, layout, model);

  // The nine items meet 27 places, exactly 9, 9 spread over two pages with no entry for the third,
  // and finally 6. The last map is too small, so there the two forms are compared on an empty
  // answer.
  const std::vector<PageCapacities> capacityCases{
      {{0, 9}, {1, 9}, {2, 9}}, {{0, 3}, {1, 3}, {2, 3}}, {{0, 1}, {1, 8}}, {{0, 2}, {1, 2}, {2, 2}}};
  for (size_t c = 0; c < capacityCases.size(); ++c) {
    const PageCapacities& capacities = capacityCases[c];
    int64_t oneShotTicks = 0, planTicks = 0;
    const auto oneShot = greedyAssignment(items, pages, capacities, layout, model, [&] {
      ++oneShotTicks;
      return false;
    });
    EXPECT_EQ(greedyAssignment(plan, pages, capacities,
                               [&] {
                                 ++planTicks;
                                 return false;
                               }),
              oneShot)
        << c;
    // Equal tick counts mean that a cancellation strikes at the same point whichever form is
    // called.
    EXPECT_EQ(planTicks, oneShotTicks) << c;
    // 90 and 91 lie on either side of the end of the ninety transitions, where weighing gives way
    // to placing.
    for (const int64_t cancelAt : {int64_t{1}, int64_t{90}, int64_t{91}, oneShotTicks}) {
      int64_t calls = 0;
      EXPECT_EQ(greedyAssignment(plan, pages, capacities, [&] { return ++calls >= cancelAt; }), std::nullopt)
          << c << " " << cancelAt;
      // An empty answer alone would prove little for the capacity map that is too small, as it is
      // empty without any cancellation; the count shows that the work stopped on time.
      EXPECT_EQ(calls, cancelAt) << c << " " << cancelAt;
    }
  }
}

// An entry requires a placement on a page. The Dock app c, the unplaced d and x inside the folder
// get none, while the hidden page counts and a widget is listed like any other item.
TEST(CurrentItemPages, GivesThePageOfEveryPlacedItemOnly) {
  tt::LayoutBuilder b({4, 6}, 4);
  const Layout layout =
      b.apps({"a", "b", "c", "d", "x"})
          .folder("F", "F", {{"x"}})
          .widget("w", "small")
          .page("p0", appsInReadingOrder({"a"}))
          .page("h", {at(Item::app("b"), 0, 0), at(Item::widget("w"), 1, 0, 2, 2)}, {}, PageVisibility::hidden)
          .page("p2", {at(Item::folder("F"), 0, 0)})
          .dock({Item::app("c")})
          .build();
  const std::vector<Item> items = {Item::app("a"), Item::app("b"),    Item::app("c"),   Item::app("d"),
                                   Item::app("x"), Item::folder("F"), Item::widget("w")};
  EXPECT_EQ(currentItemPages(items, layout),
            (PageAssignment{{Item::app("a"), 0}, {Item::app("b"), 1}, {Item::folder("F"), 2}, {Item::widget("w"), 1}}));
}

}  // namespace
}  // namespace tessaloom::optimizer::OrganizationOptimizer
