/*
 * These tests check how recorded app launches and app-to-app transitions become an activity model,
 * and what swipe cost that model gives a layout. A layout comes from the builder,
 * buildActivityModel sorts the activity against it, and the cost functions then read the finished
 * model together with a candidate, which may differ from the layout the model was built on. The
 * cost is worked out in two ways, by modeledSwipeCost and by CandidateSwipeCosts, and the tests
 * hold both to the same results and the same probe ticks. The last tests cover the launch weights
 * summed per item.
 */
#include "TessaloomLayout/optimizer/ActivityModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "TessaloomLayout/optimizer/CostModel.h"
#include "TessaloomLayout/optimizer/SaturatingArithmetic.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/OptimizerFixtures.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;
using namespace activity;

namespace {

namespace tt = tessaloom::testing;
using tt::at;
using tt::bundleOf;
using tt::transition;

// NaN compares unequal even to itself, so the tests feed it in as an input and check counters,
// limitations and flags instead of comparing a result with it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// The greatest finite double, so one more addition of the same size, M + M, no longer fits. The
// capping tests rely on this to sit exactly on the edge.
constexpr double M = kGreatestFiniteDouble;

using L = OptimizationLimitation;

// The eligible pages come from the layout itself: its pages that are not hidden, so a page of
// unknown visibility is eligible too. The Dock stays out unless a test asks for it.
ActivityModel estimateModel(const Layout& layout, const OptimizationActivity& activity, bool includesDock = false) {
  return buildEstimateActivityModel(layout, activity, tt::nonHiddenPageIndices(layout), includesDock);
}

// The counted pages are taken from the layout passed here, not from the one the model was built
// on. A candidate that hides a page therefore loses that page from the count as well.
ModeledSwipeCost cost(const Layout& layout, const ActivityModel& model) {
  return estimateModeledSwipeCost(layout, model, tt::nonHiddenPageIndices(layout));
}

// --- Transition outcomes -------------------------------------------------------------

// Two apps in each kind of location: "pa"/"pb" on visible pages, "da"/"db" in the Dock,
// "ha"/"hb" on a hidden page, "ua"/"ub" defined but placed nowhere.
Layout locationsLayout() {
  // The hidden page stands between the two visible ones, so "pa" is on page index 0 and "pb" on
  // page index 2. Tests that name eligible pages directly use {0, 2}; inserting or reordering
  // pages here would break them.
  return tt::LayoutBuilder()
      .apps({"pa", "pb", "da", "db", "ha", "hb", "ua", "ub"})
      .page("p0", {at(Item::app("pa"), 0, 0)})
      .page("hidden", {at(Item::app("ha"), 0, 0), at(Item::app("hb"), 1, 0)}, {}, PageVisibility::hidden)
      .page("p2", {at(Item::app("pb"), 0, 0)})
      .dock({Item::app("da"), Item::app("db")})
      .build();
}

// keptMapped and keptDock both leave the transition in validTransitions, but keptDock still counts
// as a Dock transition and as excluded. The other three drop it.
enum class Outcome { keptMapped, keptDock, dock, hidden, unmapped };

// The two letters are the first letters of app identifiers in locationsLayout. The test appends
// "a" to the first and "b" to the second, so 'd','d' means "da" to "db", two different apps in the
// same kind of location.
struct TransitionCase {
  char from;  // p, d, h, u
  char to;
  bool includesDock;
  Outcome outcome;
};

TEST(ActivityModelTransitions, EachPairOfLocationsFollowsItsTable) {
  using O = Outcome;
  // The rows show which end decides. Without the Dock, a Dock end wins, then a hidden one, then an
  // unmapped one, so 'h','d' is dock. With the Dock, a hidden end wins first, so 'h','d' becomes
  // hidden; then a Dock end decides, kept when the other end is on a page or in the Dock and
  // dropped when it is placed nowhere, so 'd','u' is dock without being kept.
  const TransitionCase cases[] = {
      // Dock not included.
      {'p', 'p', false, O::keptMapped},
      {'p', 'd', false, O::dock},
      {'p', 'h', false, O::hidden},
      {'p', 'u', false, O::unmapped},
      {'d', 'p', false, O::dock},
      {'d', 'd', false, O::dock},
      {'d', 'h', false, O::dock},
      {'d', 'u', false, O::dock},
      {'h', 'p', false, O::hidden},
      {'h', 'd', false, O::dock},
      {'h', 'h', false, O::hidden},
      {'h', 'u', false, O::hidden},
      {'u', 'p', false, O::unmapped},
      {'u', 'd', false, O::dock},
      {'u', 'h', false, O::hidden},
      {'u', 'u', false, O::unmapped},
      // Dock included.
      {'p', 'p', true, O::keptMapped},
      {'p', 'd', true, O::keptDock},
      {'p', 'h', true, O::hidden},
      {'p', 'u', true, O::unmapped},
      {'d', 'p', true, O::keptDock},
      {'d', 'd', true, O::keptDock},
      {'d', 'h', true, O::hidden},
      {'d', 'u', true, O::dock},
      {'h', 'p', true, O::hidden},
      {'h', 'd', true, O::hidden},
      {'h', 'h', true, O::hidden},
      {'h', 'u', true, O::hidden},
      {'u', 'p', true, O::unmapped},
      {'u', 'd', true, O::dock},
      {'u', 'h', true, O::hidden},
      {'u', 'u', true, O::unmapped},
  };
  const Layout layout = locationsLayout();
  // The model is built anew for each row from a single transition, so a counter can only be 0 or 1
  // and a transition counted under two reasons would show up at once.
  for (const auto& c : cases) {
    const std::string from = std::string(1, c.from) + "a";
    const std::string to = std::string(1, c.to) + "b";
    const auto model = estimateModel(layout, {{}, {transition(from, to, 3)}}, c.includesDock);
    const auto& d = model.diagnostics;
    const std::string label = from + " -> " + to + (c.includesDock ? " with Dock" : " without Dock");

    const bool kept = c.outcome == O::keptMapped || c.outcome == O::keptDock;
    EXPECT_EQ(model.validTransitions.size(), kept ? 1u : 0u) << label;
    EXPECT_EQ(model.hasUsableTransitionData, kept) << label;
    EXPECT_EQ(d.mappedTransitionCount, c.outcome == O::keptMapped ? 1 : 0) << label;
    // With nothing mapped the weight is absent, not 0. A Dock transition that is kept adds nothing
    // to it either.
    EXPECT_EQ(d.mappedTransitionWeight, c.outcome == O::keptMapped ? std::optional<double>(3) : std::nullopt) << label;
    // Excluded means "not mapped", not "dropped": a kept Dock transition is in validTransitions
    // and still counts here.
    EXPECT_EQ(d.excludedTransitionCount, c.outcome == O::keptMapped ? 0 : 1) << label;
    EXPECT_EQ(d.dockTransitionCount, c.outcome == O::keptDock || c.outcome == O::dock ? 1 : 0) << label;
    EXPECT_EQ(d.hiddenPageTransitionCount, c.outcome == O::hidden ? 1 : 0) << label;
    EXPECT_EQ(d.unmappedTransitionCount, c.outcome == O::unmapped ? 1 : 0) << label;
    EXPECT_EQ(d.invalidTransitionWeightCount, 0) << label;
  }
}

TEST(ActivityModelTransitions, KeptDockTransitionsAreListedAsExcluded) {
  // All four visible and Dock apps get a weight so that no missing-launch-weight limitation joins
  // the list; the final check can then expect the Dock entry alone.
  const std::map<std::string, double> weights{
      {bundleOf("pa"), 1}, {bundleOf("pb"), 1}, {bundleOf("da"), 1}, {bundleOf("db"), 1}};
  const auto model =
      estimateModel(locationsLayout(), {weights, {transition("pa", "db"), transition("pa", "pb")}}, true);
  EXPECT_EQ(model.validTransitions.size(), 2u);
  EXPECT_EQ(model.diagnostics.mappedTransitionCount, 1);
  EXPECT_EQ(model.diagnostics.dockTransitionCount, 1);
  // Two transitions are valid, yet one is excluded: "pa" to "db" counts on both sides, so
  // validTransitions.size() and excludedTransitionCount do not add up to the number of inputs.
  EXPECT_EQ(model.diagnostics.excludedTransitionCount, 1);
  EXPECT_EQ(model.limitations, std::vector<L>{L::excludedDockTransitions(1)});
}

TEST(ActivityModelTransitions, AnInvalidWeightIsCountedOnlyAsInvalid) {
  Layout layout = locationsLayout();
  // The bundle of "pa" now names two apps, so a transition with a valid weight that uses it cannot
  // be mapped. That gives the last transition below a reason of its own to be excluded.
  tt::setBundle(layout, "pb", bundleOf("pa"));  // "pa" is now ambiguous
  const auto model = estimateModel(layout, {{},
                                            {transition("pa", "pa", kNaN), transition("ua", "ub", -1),
                                             transition("pa", "da", kInfinity), transition("pa", "pa", 1)}});
  const auto& d = model.diagnostics;
  // NaN, -1 and infinity are the three invalid weights. The weight is judged before the locations:
  // "ua" to "ub" would otherwise be unmapped and "pa" to "da" a Dock transition, and neither of
  // those counters includes them.
  EXPECT_EQ(d.invalidTransitionWeightCount, 3);
  EXPECT_EQ(d.unmappedTransitionCount, 1);
  EXPECT_EQ(d.dockTransitionCount, 0);
  // The three invalid transitions plus the ambiguous one with weight 1.
  EXPECT_EQ(d.excludedTransitionCount, 4);
}

TEST(ActivityModelTransitions, AnUnknownBundleIsUnmapped) {
  // No app of the layout carries the first bundle, which has the same outcome as an app that is
  // defined but placed nowhere.
  const auto model = estimateModel(locationsLayout(), {{}, {{"com.example.missing", bundleOf("pa"), 1, false}}});
  EXPECT_EQ(model.diagnostics.unmappedTransitionCount, 1);
  EXPECT_TRUE(model.validTransitions.empty());
}

TEST(ActivityModelTransitions, KeepsTransitionsUnchangedAndInOrder) {
  // The middle transition goes to the Dock, which is not included here, so dropping it must leave
  // the first and third in their order, with weight and flag untouched.
  const std::vector<AppTransitionWeight> transitions{transition("pb", "pa", 2, true), transition("pa", "da"),
                                                     transition("pa", "pb", 0.5)};
  const auto model = estimateModel(locationsLayout(), {{}, transitions});
  EXPECT_EQ(model.validTransitions, (std::vector<AppTransitionWeight>{transitions[0], transitions[2]}));
  // 2 + 0.5; the weight of the dropped Dock transition is not part of the sum.
  EXPECT_EQ(model.diagnostics.mappedTransitionWeight, 2.5);
}

// --- Bundles and locations -----------------------------------------------------------

TEST(ActivityModelBundles, ASharedBundleIsAmbiguousAndListedOnce) {
  Layout layout = tt::LayoutBuilder()
                      .apps({"a", "b", "c", "d"})
                      .page("p0", {at(Item::app("a"), 0, 0), at(Item::app("b"), 1, 0), at(Item::app("c"), 2, 0),
                                   at(Item::app("d"), 3, 0)})
                      .build();
  // Three apps share the bundle, not just two: the third must neither list the bundle a second
  // time nor make it usable again.
  tt::setBundle(layout, "a", "com.shared");
  tt::setBundle(layout, "b", "com.shared");
  tt::setBundle(layout, "d", "com.shared");
  const auto model =
      estimateModel(layout, {{{"com.shared", 5}, {bundleOf("c"), 1}},
                             {{"com.shared", bundleOf("c"), 1, false}, {bundleOf("c"), "com.shared", 1, false}}});

  EXPECT_EQ(model.ambiguousBundleIDs, std::set<std::string>{"com.shared"});
  EXPECT_FALSE(model.bundleToAppID.contains("com.shared"));
  EXPECT_FALSE(model.bundleLocations.contains("com.shared"));
  // The shared bundle's weight of 5 is given to none of its apps. They do not even get an entry of
  // 0, unlike an eligible app whose weight is merely missing.
  EXPECT_EQ(model.appLaunchWeights, (std::map<std::string, double>{{"c", 1}}));
  // One transition starts at the shared bundle and the other ends there, so ambiguity at either
  // end is enough to lose the mapping.
  EXPECT_EQ(model.diagnostics.unmappedTransitionCount, 2);
  EXPECT_EQ(model.diagnostics.ambiguousBundleIdentifiers, std::vector<std::string>{"com.shared"});
  EXPECT_EQ(model.limitations,
            (std::vector<L>{L::ambiguousBundleMapping("com.shared"), L::excludedUnmappedTransitions(2)}));
}

TEST(ActivityModelBundles, FoldersTakeTheirLocationToTheirApps) {
  // The page with unknown visibility comes first, so its folder's app must report page 0 like an
  // app on a visible page. "e" is in no folder and on no page, which makes it the unavailable
  // case.
  const Layout layout = tt::LayoutBuilder()
                            .apps({"a", "b", "c", "d", "e"})
                            .folder("dockFolder", "D", {{"a", std::nullopt}, {"b"}})
                            .folder("hiddenFolder", "H", {{"c"}})
                            .folder("pageFolder", "P", {{"d"}})
                            .page("unknown", {at(Item::folder("pageFolder"), 0, 0)}, {}, PageVisibility::unknown)
                            .page("hidden", {at(Item::folder("hiddenFolder"), 0, 0)}, {}, PageVisibility::hidden)
                            .dock({Item::folder("dockFolder")})
                            .build();
  const auto model = estimateModel(layout, {});
  const std::map<std::string, BundleLocation> expected{
      {bundleOf("a"), BundleLocation::dock()},        {bundleOf("b"), BundleLocation::dock()},
      {bundleOf("c"), BundleLocation::hidden()},      {bundleOf("d"), BundleLocation::page(0)},
      {bundleOf("e"), BundleLocation::unavailable()},
  };
  EXPECT_EQ(model.bundleLocations, expected);
  // The apps come folder page by folder page, and the empty slot after "a" is skipped instead of
  // giving an entry.
  EXPECT_EQ(folderAppIDs("dockFolder", layout), (std::vector<std::string>{"a", "b"}));
  // A folder identifier that the layout does not define gives an empty list, not an error.
  EXPECT_TRUE(folderAppIDs("nowhere", layout).empty());
}

TEST(ActivityModelBundles, TheDockWinsOverAPage) {
  // The same app stands on a page and in the Dock, so the two placements compete for its one
  // location.
  const Layout layout =
      tt::LayoutBuilder().apps({"a"}).page("p0", {at(Item::app("a"), 0, 0)}).dock({Item::app("a")}).build();
  EXPECT_EQ(appLocations(layout), (std::map<std::string, BundleLocation>{{"a", BundleLocation::dock()}}));
}

TEST(ActivityModelBundles, AppsWithoutABundleAreGroupedNowhere) {
  // None of these apps is placed anywhere: the grouping goes by the defined apps, not by what is
  // on a page or in the Dock.
  Layout layout = tt::LayoutBuilder().apps({"a", "b", "c"}).build();
  tt::setBundle(layout, "a", std::nullopt);
  tt::setBundle(layout, "b", "");
  tt::setBundle(layout, "c", "com.shared");
  EXPECT_EQ(appIDsByBundleIdentifier(layout), (std::map<std::string, std::vector<std::string>>{{"com.shared", {"c"}}}));
}

// --- Launch weights ------------------------------------------------------------------

TEST(ActivityModelLaunchWeights, ResolvesEachEligibleAppByItsBundle) {
  // Each app is named after the case it stands for. The two on the hidden page repeat a weighted
  // app and one without a bundle, to show that neither gets a weight or a diagnostic there.
  Layout layout =
      tt::LayoutBuilder()
          .apps({"zero", "weighted", "missing", "invalid", "noBundle", "emptyBundle", "hiddenApp", "hiddenNoBundle"})
          .page("p0",
                {at(Item::app("zero"), 0, 0), at(Item::app("weighted"), 1, 0), at(Item::app("missing"), 2, 0),
                 at(Item::app("invalid"), 3, 0), at(Item::app("noBundle"), 0, 1), at(Item::app("emptyBundle"), 1, 1)})
          .page("hidden", {at(Item::app("hiddenApp"), 0, 0), at(Item::app("hiddenNoBundle"), 1, 0)}, {},
                PageVisibility::hidden)
          .build();
  tt::setBundle(layout, "noBundle", std::nullopt);
  tt::setBundle(layout, "emptyBundle", "");
  tt::setBundle(layout, "hiddenNoBundle", std::nullopt);
  // Two of these weights belong to bundles that no app has. They are checked all the same, so a
  // bad value is reported even when it could not affect any app.
  const std::map<std::string, double> weights{
      {bundleOf("zero"), 0},
      {bundleOf("weighted"), 7},
      {bundleOf("invalid"), -1},
      {bundleOf("hiddenApp"), 4},
      {"", 9},
      {"com.nobody.infinite", kInfinity},
      {"com.nobody.nan", kNaN},
  };
  const auto model = estimateModel(layout, {weights, {}});

  // A missing and an invalid weight both become an entry of 0, so the entry alone does not tell
  // them from a real 0; the diagnostics do. Apps that cannot be looked up by bundle and apps on
  // the hidden page have no entry at all.
  EXPECT_EQ(model.appLaunchWeights,
            (std::map<std::string, double>{{"zero", 0}, {"weighted", 7}, {"missing", 0}, {"invalid", 0}}));
  EXPECT_TRUE(model.hasUsableLaunchData);
  const auto& d = model.diagnostics;
  // The -1 of an eligible app plus the infinity and the NaN of bundles without an app.
  EXPECT_EQ(d.invalidLaunchWeightCount, 3);
  EXPECT_EQ(d.missingLaunchBundleIdentifiers, std::vector<std::string>{bundleOf("missing")});
  // "hiddenNoBundle" lacks a bundle too but is not listed, because its page is not eligible.
  EXPECT_EQ(d.appBundleIdentifiersUnavailable, std::vector<std::string>{"noBundle"});
  EXPECT_EQ(model.limitations,
            (std::vector<L>{L::missingLaunchWeight(bundleOf("missing")), L::appBundleIdentifierUnavailable("noBundle"),
                            L::invalidLaunchWeight(bundleOf("invalid")), L::invalidLaunchWeight("com.nobody.infinite"),
                            L::invalidLaunchWeight("com.nobody.nan")}));
}

TEST(ActivityModelLaunchWeights, AZeroWeightIsUsableAnInvalidOneIsNot) {
  const Layout layout = tt::LayoutBuilder().apps({"a"}).page("p0", {at(Item::app("a"), 0, 0)}).build();
  // Negative zero passes, so validity must be a comparison with 0 and not a test of the sign bit.
  // One usable value is enough, even if it says the app was not launched.
  EXPECT_TRUE(estimateModel(layout, {{{bundleOf("a"), -0.0}}, {}}).hasUsableLaunchData);
  EXPECT_FALSE(estimateModel(layout, {{{bundleOf("a"), kNaN}}, {}}).hasUsableLaunchData);
  EXPECT_FALSE(estimateModel(layout, {{}, {}}).hasUsableLaunchData);
}

TEST(ActivityModelLaunchWeights, DockAppsAreEligibleOnlyWithTheDock) {
  const Layout layout = tt::LayoutBuilder().apps({"a"}).dock({Item::app("a")}).build();
  EXPECT_TRUE(estimateModel(layout, {{}, {}}, false).appLaunchWeights.empty());
  // No launch data is given, so the entry of 0 shows that the app has become eligible, not that a
  // weight was found for it.
  EXPECT_EQ(estimateModel(layout, {{}, {}}, true).appLaunchWeights, (std::map<std::string, double>{{"a", 0}}));
}

TEST(ActivityModelLimitations, FollowTheirFixedOrder) {
  // The layout is bent until every limitation kind in the expected list occurs exactly once: "ua"
  // stands on page 0 without a bundle, and "ub" and "hb" share one.
  Layout layout = locationsLayout();
  tt::setBundle(layout, "ua", std::nullopt);
  layout.pages.edit()[0].placements.edit().push_back(at(Item::app("ua"), 1, 0));
  tt::setBundle(layout, "ub", "com.shared");
  tt::setBundle(layout, "hb", "com.shared");
  // The transitions come in the order hidden, Dock, invalid, unmapped, while the limitations are
  // expected as invalid, unmapped, Dock, hidden. The list thus follows the kind and not the input.
  // The last transition is mapped and adds no limitation.
  const auto model = estimateModel(layout, {{{bundleOf("pa"), kNaN}},
                                            {transition("pa", "ha"),
                                             transition("pa", "da"),
                                             transition("pa", "pa", -1),
                                             {"com.shared", bundleOf("pa"), 1, false},
                                             transition("pa", "pb")}});
  EXPECT_EQ(model.limitations,
            (std::vector<L>{L::missingLaunchWeight(bundleOf("pb")), L::appBundleIdentifierUnavailable("ua"),
                            L::invalidLaunchWeight(bundleOf("pa")), L::ambiguousBundleMapping("com.shared"),
                            L::excludedInvalidTransitionWeights(1), L::excludedUnmappedTransitions(1),
                            L::excludedDockTransitions(1), L::excludedHiddenPageTransitions(1)}));
}

// --- Mapped weight and capping -------------------------------------------------------

TEST(ActivityModelMappedWeight, AbsentWithoutMappedTransitions) {
  // The one transition has a valid weight of 4 but leads to the Dock, so there is nothing to sum.
  // An absent weight here must not be read as capped, which also leaves it absent.
  const auto model = estimateModel(locationsLayout(), {{}, {transition("pa", "da", 4)}});
  EXPECT_FALSE(model.diagnostics.mappedTransitionWeight.has_value());
  EXPECT_FALSE(model.arithmeticCapped);
}

TEST(ActivityModelMappedWeight, SaturatesOnceTheSumPassesTheGreatestDouble) {
  const Layout layout = locationsLayout();
  const auto one = estimateModel(layout, {{}, {transition("pa", "pb", 1e308)}});
  // A single 1e308 still fits, since the greatest double is about 1.8e308. It is the second one
  // below, reaching 2e308, that passes it.
  EXPECT_FALSE(one.arithmeticCapped);
  EXPECT_EQ(one.diagnostics.mappedTransitionWeight, 1e308);

  const auto two = estimateModel(
      layout, {{}, {transition("pa", "pb", 1e308), transition("pb", "pa", 1e308), transition("pa", "pb", 0)}});
  EXPECT_TRUE(two.arithmeticCapped);
  // Counting goes on after the sum has saturated: the third transition, with weight 0, is still
  // mapped. The weight stays absent, as a capped sum is not replaced by a number.
  EXPECT_EQ(two.diagnostics.mappedTransitionCount, 3);
  EXPECT_FALSE(two.diagnostics.mappedTransitionWeight.has_value());
}

// --- Cancellation of the build -------------------------------------------------------

TEST(ActivityModelCancellation, StopsAtTheTickThatSeesIt) {
  const Layout layout = locationsLayout();
  OptimizationActivity activity;
  // The probe puts its question once in 128 ticks, so the list must be longer than that for a
  // cancellation to be noticed at all.
  for (int i = 0; i < 200; ++i) activity.transitions.push_back(transition("pa", "pb"));
  int asked = 0;
  OptimizerCancellationProbe probe([&] {
    ++asked;
    return true;
  });
  const auto model = buildActivityModel(layout, activity, tt::nonHiddenPageIndices(layout), false, probe);
  EXPECT_TRUE(model.wasCancelled);
  // Once it has been told to stop, the probe does not ask again, although 73 transitions have not
  // been kept.
  EXPECT_EQ(asked, 1);
  // The question falls on the 128th transition, before that one is kept. The 127 earlier ones stay
  // mapped and the other 73 count as excluded, so the two counters still add up to 200.
  EXPECT_EQ(model.diagnostics.mappedTransitionCount, 127);
  EXPECT_EQ(model.diagnostics.excludedTransitionCount, 73);
  EXPECT_EQ(model.validTransitions.size(), 127u);

  // Same input with a probe that is asked but answers no, which shows that the asking by itself
  // changes nothing in the model.
  OptimizerCancellationProbe never([] { return false; });
  const auto whole = buildActivityModel(layout, activity, tt::nonHiddenPageIndices(layout), false, never);
  EXPECT_FALSE(whole.wasCancelled);
  EXPECT_EQ(whole.diagnostics.mappedTransitionCount, 200);
}

TEST(ActivityModelCancellation, UsesTheCallersItemFunctions) {
  const Layout layout = locationsLayout();
  OptimizerCancellationProbe probe;
  // Only "pb" counts as eligible: "pa" gets no weight although it stands on an eligible page.
  const auto model = buildActivityModel(
      layout, {{{bundleOf("pa"), 1}, {bundleOf("pb"), 2}}, {}}, {0, 2}, false, probe,
      [](int64_t, const Layout&) { return std::vector<Item>{Item::app("pb")}; },
      [](const Item& item, const Layout&) { return std::vector<std::string>{item.id}; });
  // The item function returns "pb" for both eligible pages. The app still has its plain weight of
  // 2 and not 4, so being listed twice does not add up.
  EXPECT_EQ(model.appLaunchWeights, (std::map<std::string, double>{{"pb", 2}}));
}

// --- Modelled swipe cost -------------------------------------------------------------

// "a", "b", "c" on pages 0, 1 and 2; "x", "y" in a folder on page 1; "d" in the Dock.
Layout threePages() {
  // The distances the expected sums are built from: "a" to "b", "x" or "y" is 1 page, "a" to "c"
  // is 2, "b" to "c" is 1. An app in the folder counts as being on the folder's page.
  return tt::LayoutBuilder()
      .apps({"a", "b", "c", "x", "y", "d"})
      .folder("f", "F", {{"x", "y"}})
      .page("p0", {at(Item::app("a"), 0, 0)})
      .page("p1", {at(Item::app("b"), 0, 0), at(Item::folder("f"), 1, 0)})
      .page("p2", {at(Item::app("c"), 0, 0)})
      .dock({Item::app("d")})
      .build();
}

TEST(ModeledSwipeCost, SumsWeightTimesPageDistance) {
  const Layout layout = threePages();
  const auto model =
      estimateModel(layout, {{}, {transition("a", "c", 2), transition("c", "b", 0.5), transition("a", "x", 3)}});
  // "a" to "c" gives 2 × 2, "c" to "b" gives 0.5 × 1 and "a" to "x" gives 3 × 1, so 7.5 in all.
  // The direction of a transition does not matter, as "c" to "b" goes backwards.
  EXPECT_EQ(cost(layout, model), (ModeledSwipeCost{2 * 2 + 0.5 + 3, false}));
}

TEST(ModeledSwipeCost, FollowsTheCandidatesPlacements) {
  const Layout layout = threePages();
  // The model is built once, on the unchanged layout, and then used for both candidates below.
  // Locations stored in it at build time must not decide the cost.
  const auto model = estimateModel(layout, {{}, {transition("a", "c", 2), transition("a", "y", 1)}});

  Layout candidate = layout;
  auto& pages = candidate.pages.edit();
  pages[2].placements.edit().clear();
  pages[0].placements.edit().push_back(at(Item::app("c"), 1, 0));
  // "c" now shares a page with "a", so its term is 2 × 0. What remains is "a" to "y", 1 × 1.
  EXPECT_EQ(cost(candidate, model), (ModeledSwipeCost{1, false}));

  // The candidate's folders decide where a folder's apps are, also when changed.
  Layout regrouped = layout;
  // "y" leaves the folder and stands on page 2 by itself, so its distance from "a" grows from 1 to
  // 2 and the sum becomes 2 × 2 + 1 × 2.
  regrouped.folders.edit()[0].pages = {{"x"}};
  regrouped.pages.edit()[2].placements.edit().push_back(at(Item::app("y"), 1, 0));
  EXPECT_EQ(cost(regrouped, model), (ModeledSwipeCost{2 * 2 + 2, false}));
}

TEST(ModeledSwipeCost, CountsOnlyTheGivenPagesByTheirOrdinal) {
  const Layout layout = threePages();
  // The weight of 5 is there to be noticed: if "b" were counted in either call below, the cost
  // would no longer be 2.
  const auto model = estimateModel(layout, {{}, {transition("a", "c", 2), transition("a", "b", 5)}});
  // Page 1 not counted: "b" counts as hidden, and "c" is one counted page from "a".
  EXPECT_EQ(estimateModeledSwipeCost(layout, model, {0, 2}), (ModeledSwipeCost{2, false}));
  // Counted in the given order: page 2 first, then page 0.
  EXPECT_EQ(estimateModeledSwipeCost(layout, model, {2, 0}), (ModeledSwipeCost{2, false}));
}

TEST(ModeledSwipeCost, AnUnknownVisibilityPageCountsAsAPage) {
  Layout layout = threePages();
  layout.pages.edit()[1].visibility = PageVisibility::unknown;
  const auto model = estimateModel(layout, {{}, {transition("a", "b", 1)}});
  EXPECT_EQ(model.diagnostics.mappedTransitionCount, 1);
  EXPECT_EQ(cost(layout, model), (ModeledSwipeCost{1, false}));
}

TEST(ModeledSwipeCost, ASelfTransitionCostsZero) {
  const Layout layout = threePages();
  // The distance is 0, so the weight of 9 vanishes. The cost is nonetheless present, because the
  // transition was measured; a cost of 0 and no cost are different results.
  const auto model = estimateModel(layout, {{}, {transition("a", "a", 9)}});
  EXPECT_EQ(model.diagnostics.mappedTransitionCount, 1);
  EXPECT_EQ(cost(layout, model), (ModeledSwipeCost{0, false}));
}

TEST(ModeledSwipeCost, NothingMeasuredGivesNoCost) {
  const Layout layout = threePages();
  EXPECT_EQ(cost(layout, estimateModel(layout, {})), ModeledSwipeCost{});

  // Kept Dock transitions only.
  const auto dockModel = estimateModel(layout, {{}, {transition("a", "d"), transition("d", "d")}}, true);
  // This guards the next check. Had the Dock transitions been dropped from the model, the missing
  // cost would prove nothing about how the cost function treats them.
  ASSERT_EQ(dockModel.validTransitions.size(), 2u);
  EXPECT_EQ(cost(layout, dockModel), ModeledSwipeCost{});

  // A candidate that hides the page of both ends.
  const auto model = estimateModel(layout, {{}, {transition("a", "a")}});
  Layout hidden = layout;
  // The model still holds the self transition, but page 0 is no longer counted for this candidate.
  // With neither end on a counted page the result is no cost, not the 0 of a measured self
  // transition.
  hidden.pages.edit()[0].visibility = PageVisibility::hidden;
  EXPECT_EQ(cost(hidden, model), ModeledSwipeCost{});
}

TEST(ModeledSwipeCost, CapsWhenATermOrTheSumPassesTheGreatestDouble) {
  const Layout layout = threePages();
  const auto wide = estimateModel(layout, {{}, {transition("a", "c", 1e308)}});
  // The weight alone fits, so the model is not capped. The overflow appears only when the weight
  // is multiplied by the distance: 1e308 × 2.
  EXPECT_FALSE(wide.arithmeticCapped);
  EXPECT_EQ(cost(layout, wide), (ModeledSwipeCost{std::nullopt, true}));

  // Each term is M × 1 and fits by itself; it is the addition that passes the greatest double.
  // This reaches the cap by the other way than the case above.
  const auto sum = estimateModel(layout, {{}, {transition("a", "b", M), transition("b", "c", M)}});
  EXPECT_EQ(cost(layout, sum), (ModeledSwipeCost{std::nullopt, true}));

  // "b" to "b" costs M × 0, so the sum is exactly M and still allowed. The two weights without
  // distances do add up to more than M, so the cost has to be capped by its own sum and not by the
  // model's.
  const auto fits = estimateModel(layout, {{}, {transition("a", "b", M), transition("b", "b", M)}});
  EXPECT_EQ(cost(layout, fits), (ModeledSwipeCost{M, false}));
}

TEST(ModeledSwipeCost, AHandBuiltModelIsIndexedOnTheSpot) {
  const Layout layout = threePages();
  ActivityModel model;
  // The bundles here do not resemble the app identifiers, so the cost can only find the apps
  // through bundleToAppID.
  model.bundleToAppID = {{"one", "a"}, {"two", "c"}, {"three", "x"}};
  // "unknown" has no app, so its weight of 5 is passed over while the other two transitions are
  // still summed: 2 × 2 + 1 × 1.
  model.validTransitions = {{"one", "two", 2, false}, {"three", "one", 1, false}, {"one", "unknown", 5, false}};
  EXPECT_EQ(cost(layout, model), (ModeledSwipeCost{2 * 2 + 1, false}));

  // A model changed after it was built is indexed again as well.
  auto built = estimateModel(layout, {{}, {transition("a", "b", 1)}});
  // The added transition contributes 1 × 2. An index kept from the build would not know it and
  // would give 1 instead of 3, so a changed transition list must be noticed.
  built.validTransitions.push_back(transition("a", "c", 1));
  EXPECT_EQ(cost(layout, built), (ModeledSwipeCost{3, false}));
}

TEST(ModeledSwipeCost, CancellationGivesNoCost) {
  const Layout layout = threePages();
  OptimizationActivity activity;
  // 130 is just above the 128 ticks between two questions, so the probe is asked exactly once,
  // near the end of the sum.
  for (int i = 0; i < 130; ++i) activity.transitions.push_back(transition("a", "b"));
  const auto model = estimateModel(layout, activity);

  OptimizerCancellationProbe probe([] { return true; });
  // By the time of the question 127 transitions could already be summed, yet no partial cost is
  // returned: a caller could not tell it from a real, lower one.
  EXPECT_EQ(modeledSwipeCost(layout, model, tt::nonHiddenPageIndices(layout), probe), ModeledSwipeCost{});
  EXPECT_TRUE(probe.isCancelled());

  OptimizerCancellationProbe quiet([] { return false; });
  EXPECT_EQ(modeledSwipeCost(layout, model, tt::nonHiddenPageIndices(layout), quiet), (ModeledSwipeCost{130, false}));
  // One tick per transition: 130 less the 128 at which the probe asked leaves 2. Ticking more or
  // less often would shift later questions in the same run.
  EXPECT_EQ(quiet.operationsSinceCheck(), 2);

  std::stop_source stop;
  // The stop is requested before the call, so the token must be looked at during the sum, not just
  // watched for a change.
  stop.request_stop();
  EXPECT_EQ(estimateModeledSwipeCost(layout, model, tt::nonHiddenPageIndices(layout), stop.get_token()),
            ModeledSwipeCost{});
}

// --- Swipe costs of one run's candidates ---------------------------------------------

// What the probe went through: its state and how often it asked.
struct ProbeTrace {
  ModeledSwipeCost cost;
  int64_t operationsSinceCheck;
  int asked;
  bool operator==(const ProbeTrace&) const = default;
};

// Both evaluations from a probe that has already ticked `ticksBefore` times and cancels at
// its `cancelAtAsk`-th question (never when 0).
template <class Evaluate>
ProbeTrace traced(int64_t ticksBefore, int cancelAtAsk, Evaluate&& evaluate) {
  int asked = 0;
  // The counter is raised before the comparison, so the first question is number 1 and a
  // cancelAtAsk of 0 matches none.
  OptimizerCancellationProbe probe([&] { return ++asked == cancelAtAsk; });
  // These ticks come before the evaluation. With 100 of them no question has been asked yet, but
  // the first one now falls on the 28th tick of the evaluation instead of the 128th.
  probe.tick(ticksBefore);
  // The evaluation must finish before the probe is read in the next statement, since it moves both
  // the tick count and asked. The probe is passed by reference for the same reason.
  ModeledSwipeCost cost = evaluate(probe);
  return {cost, probe.operationsSinceCheck(), asked};
}

TEST(CandidateSwipeCosts, GiveModeledSwipeCostWithTheSameTicks) {
  const Layout layout = threePages();
  OptimizationActivity many;
  // With 300 transitions a fresh probe asks at ticks 128 and 256, so cancelling at the first and
  // at the second question both take effect. The remainders by 2, 3 and 5 mix the ends and the
  // weights.
  for (int i = 0; i < 300; ++i) many.transitions.push_back(transition(i % 2 ? "a" : "c", i % 3 ? "b" : "y", 1 + i % 5));

  Layout moved = layout;  // "c" joins "a"; the pages change places
  moved.pages.edit()[2].placements.edit().clear();
  moved.pages.edit()[0].placements.edit().push_back(at(Item::app("c"), 1, 0));
  // The swap comes after the move, so "a" and "c" end up together on page 1 and the folder with
  // "b" on page 0.
  std::swap(moved.pages.edit()[0], moved.pages.edit()[1]);
  Layout regrouped = layout;  // folders of its own: located without the index's folders
  regrouped.folders.edit()[0].pages = {{"x"}};
  regrouped.pages.edit()[2].placements.edit().push_back(at(Item::app("y"), 1, 0));
  Layout hidden = layout;
  hidden.pages.edit()[0].visibility = PageVisibility::hidden;

  struct Case {
    const char* name;
    OptimizationActivity activity;
    Layout candidate;
    std::vector<int64_t> counted;
  };
  // Besides ordinary sums, the cases cover results without a number: a Dock transition that the
  // model drops, no transitions at all, and a term of 2 × 1e308 that caps.
  const std::vector<Case> cases{
      {"the model's layout",
       {{}, {transition("a", "c", 2), transition("c", "b", 0.5), transition("a", "x", 3)}},
       layout,
       {0, 1, 2}},
      {"many transitions", many, layout, {0, 1, 2}},
      {"moved apps and pages", many, moved, {0, 1, 2}},
      {"its own folders", many, regrouped, {0, 1, 2}},
      {"counted pages in their order", many, layout, {2, 0}},
      {"a hidden page", many, hidden, {1, 2}},
      {"nothing measured", {{}, {transition("a", "d")}}, layout, {0, 1, 2}},
      {"no transitions", {}, layout, {0, 1, 2}},
      {"capped", {{}, {transition("a", "c", 1e308), transition("a", "b", 1)}}, layout, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    OptimizerCancellationProbe probe;
    // The model is always built on the original layout, whatever the candidate, because that is
    // how one model serves the candidates of a run.
    const ActivityModel model = buildActivityModel(layout, c.activity, {0, 1, 2}, false, probe);
    const CandidateSwipeCosts costs(model);
    for (const int64_t ticksBefore : {int64_t{0}, int64_t{100}})
      for (const int cancelAtAsk : {0, 1, 2}) {
        // modeledSwipeCost is the reference. The trace holds the cost, the ticks left over and the
        // number of questions, so a faster sum that ticks differently fails even when its cost is
        // right.
        const ProbeTrace expected = traced(ticksBefore, cancelAtAsk, [&](OptimizerCancellationProbe& p) {
          return modeledSwipeCost(c.candidate, model, c.counted, p);
        });
        // locate is given no probe, so all the ticks of the reference have to come from cost.
        EXPECT_EQ(
            traced(ticksBefore, cancelAtAsk,
                   [&](OptimizerCancellationProbe& p) { return costs.cost(costs.locate(c.candidate, c.counted), p); }),
            expected)
            << c.name << " " << ticksBefore << " " << cancelAtAsk;
        // tickAsCost stands in for a sum that is skipped: it must leave the probe as the full sum
        // would and return true when cancelled. The cost is copied from the reference when it is
        // not cancelled, so what is really compared is the ticks and the questions.
        const ProbeTrace skipped = traced(ticksBefore, cancelAtAsk, [&](OptimizerCancellationProbe& p) {
          return costs.tickAsCost(p) ? ModeledSwipeCost{} : expected.cost;
        });
        EXPECT_EQ(skipped, expected) << c.name << " " << ticksBefore << " " << cancelAtAsk;
      }
  }
}

TEST(CandidateSwipeCosts, AHandBuiltModelIsSummedInFull) {
  const Layout layout = threePages();
  ActivityModel model;
  model.bundleToAppID = {{"one", "a"}, {"two", "c"}};
  model.validTransitions = {{"one", "two", 2, false}};
  const CandidateSwipeCosts costs(model);
  OptimizerCancellationProbe probe;
  const std::vector<int64_t> counted{0, 1, 2};
  const auto located = costs.locate(layout, counted);
  EXPECT_EQ(costs.cost(located, probe), (ModeledSwipeCost{4, false}));
  // The cost is 4 and thus above 1, yet the answer is no. For a model put together by hand the
  // bound gives no verdict, so false means "not known to be above" and the caller still has to
  // sum.
  EXPECT_FALSE(costs.certainlyAbove(located, 1));
}

// The bound never says "above" for a cost at or below the bound, and does say it once
// the cost is clearly above.
TEST(CandidateSwipeCosts, TheBoundNeverPassesACostItDoesNotExceed) {
  const Layout layout = threePages();
  OptimizationActivity activity;
  // Weights that do not add up exactly in binary, in an order that rounds.
  for (int i = 0; i < 500; ++i) {
    // The ends work out as "a" to "b", "b" to "y", "c" to "c", "x" to "a" and "y" to "x", over and
    // over. Two of the five cross one page and the other three cost 0, so the sum mixes real terms
    // with empty ones.
    const char* ends[] = {"a", "b", "c", "x", "y"};
    activity.transitions.push_back(transition(ends[i % 5], ends[(i * 3 + 1) % 5], 0.1 + 1e-3 * (i % 7)));
  }
  OptimizerCancellationProbe probe;
  const ActivityModel model = buildActivityModel(layout, activity, {0, 1, 2}, false, probe);
  const CandidateSwipeCosts costs(model);

  Layout shuffled = layout;
  // Swapping pages 0 and 2 keeps these distances but changes the page of "a" and "c", so the same
  // object has to follow new locations to the same cost.
  std::swap(shuffled.pages.edit()[0], shuffled.pages.edit()[2]);
  for (const Layout& candidate : {layout, shuffled}) {
    const std::vector<int64_t> counted{0, 1, 2};
    const auto located = costs.locate(candidate, counted);
    // The probe has no callback to cancel it and the weights are small, so the cost is present and
    // can be read directly.
    const double exact = *costs.cost(located, probe).cost;
    EXPECT_FALSE(costs.certainlyAbove(located, exact));
    // The cost does exceed this value, by one step of a double. The bound may stay silent this
    // close, because its own sum may be rounded differently from the exact one.
    EXPECT_FALSE(costs.certainlyAbove(located, std::nextafter(exact, 0.0)));
    EXPECT_FALSE(costs.certainlyAbove(located, exact * (1 - 1e-14)));
    // From a relative gap of one millionth the bound has to answer yes. Between this and the 1e-14
    // above lies the slack it may use; a wider slack would still be correct but would save fewer
    // sums.
    EXPECT_TRUE(costs.certainlyAbove(located, exact * (1 - 1e-6)));
    EXPECT_TRUE(costs.certainlyAbove(located, 0));
    EXPECT_FALSE(costs.certainlyAbove(located, kInfinity));
    EXPECT_FALSE(costs.certainlyAbove(located, kNaN));
    // A negative value gets no yes either, although any cost would be above it. Infinity and NaN
    // likewise count as limits about which nothing is claimed.
    EXPECT_FALSE(costs.certainlyAbove(located, -1));
  }
}

// Candidate after candidate, each moving one app, the bound follows the moves from the
// last one and stays as tight as when worked out afresh.
TEST(CandidateSwipeCosts, TheBoundFollowsAppsMovedOneAtATime) {
  std::vector<std::string> ids;
  for (int i = 0; i < 16; ++i) ids.push_back("m" + std::to_string(i));
  tt::LayoutBuilder builder({4, 6}, 4);
  builder.apps(ids);
  for (int p = 0; p < 4; ++p) {
    std::vector<Placement> placements;
    // Row 0 of each page is filled with four apps: page p holds ids 4p to 4p + 3, so "m5" starts
    // on page 1 in column 1.
    for (int k = 0; k < 4; ++k) placements.push_back(at(Item::app(ids[4 * p + k]), k, 0));
    builder.page("p" + std::to_string(p), placements);
  }
  Layout layout = builder.build();
  OptimizationActivity activity;
  // An app i is joined to app (7i + 5) mod 16. The difference 6i + 5 is odd, so no transition
  // leads to its own app, and each app is the start of one pair and the end of another. Moving any
  // app can therefore change the cost.
  for (int i = 0; i < 200; ++i)
    activity.transitions.push_back(transition(ids[i % 16], ids[(i * 7 + 5) % 16], 0.3 + 0.01 * (i % 11)));
  OptimizerCancellationProbe probe;
  const ActivityModel model = buildActivityModel(layout, activity, {0, 1, 2, 3}, false, probe);
  // One object serves all the steps. Creating it inside the loop would test just the bound worked
  // out afresh and never the one carried on from the previous candidate.
  const CandidateSwipeCosts costs(model);
  const std::vector<int64_t> counted{0, 1, 2, 3};

  for (int step = 0; step < 40; ++step) {
    // Move the first app of one page to the end of another (free cells in row 1 and on).
    auto& pages = layout.pages.edit();
    // The targets for pages 0, 1, 2 and 3 are 1, 0, 3 and 2, so apps travel back and forth within
    // the pairs 0 and 1, and 2 and 3.
    const size_t from = static_cast<size_t>(step % 4), to = static_cast<size_t>((step * 3 + 1) % 4);
    if (from == to || pages[from].placements.empty()) continue;
    // The placement is copied first, because the erase that follows would leave a reference to the
    // first element pointing at another one.
    Placement moved = pages[from].placements->front();
    pages[from].placements.edit().erase(pages[from].placements.edit().begin());
    const auto column = static_cast<int64_t>(pages[to].placements.size() % 4);
    const auto row = static_cast<int64_t>(1 + pages[to].placements.size() / 4);
    moved.cells = CellRect{column, row, 1, 1};
    pages[to].placements.edit().push_back(moved);

    const auto located = costs.locate(layout, counted);
    const std::optional<double> exact = costs.cost(located, probe).cost;
    // ASSERT ends the test here when the cost is absent; with EXPECT the next line would read an
    // empty optional.
    ASSERT_TRUE(exact) << step;
    EXPECT_FALSE(costs.certainlyAbove(located, *exact)) << step;
    // Checked after each move, so an error that builds up from step to step, or an app whose move
    // was missed, shows as a bound that is too loose or too high.
    EXPECT_TRUE(costs.certainlyAbove(located, *exact * (1 - 1e-6))) << step;
    // The same locations again: nothing moved.
    EXPECT_FALSE(costs.certainlyAbove(located, *exact)) << step;
  }
}

// Where the cost may be absent the bound says nothing.
TEST(CandidateSwipeCosts, TheBoundStaysSilentWhereTheCostMayBeAbsent) {
  const Layout layout = threePages();
  Layout hidden = layout;
  hidden.pages.edit()[0].visibility = PageVisibility::hidden;
  struct Case {
    const char* name;
    OptimizationActivity activity;
    Layout candidate;
  };
  // In the first two cases "a" is on the hidden page, so nothing is measured. In the third the
  // cost is about M / 4 × 2 = M / 2, which still fits, and in the fourth it is about 1: the bound
  // stays silent there because of the size of the weights, not because the cost is really absent.
  const std::vector<Case> cases{
      {"nothing measured", {{}, {transition("a", "c", 2)}}, hidden},
      {"a self transition only", {{}, {transition("a", "a", 2)}}, hidden},
      {"weights that may saturate", {{}, {transition("a", "c", M / 4), transition("a", "b", 1)}}, layout},
      {"a subnormal weight", {{}, {transition("a", "c", 1e-310), transition("a", "b", 1)}}, layout},
  };
  for (const Case& c : cases) {
    OptimizerCancellationProbe probe;
    const ActivityModel model = buildActivityModel(layout, c.activity, {0, 1, 2}, false, probe);
    const CandidateSwipeCosts costs(model);
    const std::vector<int64_t> counted = tt::nonHiddenPageIndices(c.candidate);
    // 0 is the lowest limit that can get a yes, so a cost the bound was willing to judge would
    // most easily be reported as above here.
    EXPECT_FALSE(costs.certainlyAbove(costs.locate(c.candidate, counted), 0)) << c.name;
  }
  // A self transition on a counted page is measured: a cost of 0 is present.
  OptimizerCancellationProbe probe;
  const ActivityModel self =
      buildActivityModel(layout, {{}, {transition("a", "a", 2), transition("a", "c", 1)}}, {0, 1, 2}, false, probe);
  const CandidateSwipeCosts costs(self);
  const std::vector<int64_t> counted{1, 2};
  EXPECT_FALSE(costs.certainlyAbove(costs.locate(hidden, counted), 0)) << "cost 0 is not above 0";
}

// --- Item metadata -------------------------------------------------------------------

TEST(ItemMetadata, SumsTheLaunchWeightsOfAnItemsApps) {
  // "z" is defined but neither placed nor weighted, "banked" is placed nowhere, and "b" stands on
  // a hidden page. The widget is there to be left out.
  const Layout layout =
      tt::LayoutBuilder()
          .apps({"a", "b", "x", "y", "z", "banked"})
          .folder("f", "F", {{"x", std::nullopt}, {"y"}})
          .widget("w", "small")
          .page("p0", {at(Item::app("a"), 0, 0), at(Item::folder("f"), 1, 0), at(Item::widget("w"), 0, 1, 2, 2)})
          .page("hidden", {at(Item::app("b"), 0, 0)}, {}, PageVisibility::hidden)
          .build();
  ActivityModel model;
  model.appLaunchWeights = {{"a", 2}, {"b", 3}, {"x", 1.5}, {"y", 4}, {"banked", 6}};
  // The second argument adds items that are not on any page: a weighted app, a folder the layout
  // does not define and an unknown item.
  const auto weights = itemMetadata(layout, {Item::app("banked"), Item::folder("nowhere"), Item::unknown("u")}, model);
  // The folder gets 1.5 + 4 = 5.5. Hidden pages count here, unlike in the launch weights, and an
  // undefined folder gets 0. The widget and the unknown item have no entry.
  const ItemWeights expected{
      {Item::app("a"), {2}},      {Item::folder("f"), {5.5}},     {Item::app("b"), {3}},
      {Item::app("banked"), {6}}, {Item::folder("nowhere"), {0}},
  };
  EXPECT_EQ(weights, expected);
  // "z" has no entry in the map, and looking it up gives 0 instead of failing, so callers need not
  // check first.
  EXPECT_EQ(itemWeight(weights, Item::app("z")), 0);
}

TEST(ItemMetadata, SaturatesAFolderSum) {
  const Layout layout = tt::LayoutBuilder()
                            .apps({"x", "y", "z"})
                            .folder("big", "B", {{"x", "y"}})
                            .folder("bad", "N", {{"z"}})
                            .page("p0", {at(Item::folder("big"), 0, 0), at(Item::folder("bad"), 1, 0)})
                            .build();
  ActivityModel model;
  // The weights are set by hand, since a model built from activity turns an invalid weight such as
  // -1 into 0 and the second folder could not be tested.
  model.appLaunchWeights = {{"x", M}, {"y", M}, {"z", -1}};
  const auto weights = itemMetadata(layout, {}, model);
  // M + M is held at M, so the weight stays finite and can still be compared and sorted.
  EXPECT_EQ(itemWeight(weights, Item::folder("big")), M);
  // The folder's one app weighs -1. The negative sum is treated like one that is too large and
  // also ends at M, not at 0 or -1.
  EXPECT_EQ(itemWeight(weights, Item::folder("bad")), M);
}

}  // namespace
}  // namespace tessaloom::optimizer::OrganizationOptimizer
