/*
 * Checks proposeDock, which ranks loose apps by the weight of their bundle and answers with a new
 * Dock plus the items it pushes out, or with nothing when it has no change to offer. The tests
 * build small layouts, pass weights keyed by bundle, and compare the order of the new Dock, the
 * displaced items and the empty answers. The last argument of the call decides whether apps on
 * pages of unknown visibility may compete. The closing test pins the listing of loose apps, whose
 * order follows pages first and the Dock after them.
 */
#include "TessaloomLayout/optimizer/DockProposal.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/LayoutValidator.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/OptimizerFixtures.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;
using namespace editor;

namespace {

namespace tt = tessaloom::testing;
using tt::at;

constexpr auto kEfficiency = OrganizationMode::totalEfficiency;

// Tests name apps, but proposeDock looks weights up by bundle, so the keys are translated here. An
// app missing from the argument gets no entry at all, which is not the same input as an explicit
// 0.
std::map<std::string, double> weights(const std::map<std::string, double>& byApp) {
  std::map<std::string, double> byBundle;
  for (const auto& [app, w] : byApp) byBundle[tt::bundleOf(app)] = w;
  return byBundle;
}

std::vector<Item> apps(const std::vector<std::string>& ids) {
  std::vector<Item> items;
  for (const auto& id : ids) items.push_back(Item::app(id));
  return items;
}

// Apps placed one per cell on a single visible page, the Dock as given.
Layout pageAndDock(const std::vector<std::string>& onPage, const std::vector<Item>& dock, int64_t dockCapacity = 4) {
  // Apps standing in the Dock need a definition as well as those on the page. A folder in the Dock
  // gets none here, so a test that wants one builds its layout itself.
  std::vector<std::string> defined = onPage;
  for (const Item& item : dock)
    if (item.kind == Item::Kind::app) defined.push_back(item.id);
  std::vector<Placement> placements;
  // Row-major over four columns: index 5 lands in column 1 of row 1.
  for (size_t i = 0; i < onPage.size(); ++i)
    placements.push_back(at(Item::app(onPage[i]), static_cast<int64_t>(i % 4), static_cast<int64_t>(i / 4)));
  return tt::LayoutBuilder({4, 6}, dockCapacity).apps(defined).page("p", placements).dock(dock).build();
}

// An invalid layout makes proposeDock answer nothing, so a broken fixture could let an expectation
// of "no proposal" pass for the wrong reason. ASSERT_TRUE leaves only this helper; the calling
// test runs on after the failure is recorded.
void expectValid(const Layout& layout) {
  ASSERT_TRUE(LayoutValidator::validateStructure(layout, ValidationStage::editing).empty()) << "fixture must be valid";
}

// The Dock has room for six, yet four apps are taken: weights 7, 6, 5 and 4 win in that order,
// while 3, 2 and 1 stay on the page.
TEST(ProposeDock, TakesAtMostFourOfTheHeaviestLooseApps) {
  const Layout layout = pageAndDock({"a", "b", "c", "d", "e", "f", "g"}, {}, 6);
  expectValid(layout);
  const auto proposal = proposeDock(
      layout, kEfficiency, weights({{"a", 1}, {"b", 7}, {"c", 3}, {"d", 6}, {"e", 2}, {"f", 5}, {"g", 4}}), false);
  ASSERT_TRUE(proposal.has_value());
  EXPECT_EQ(proposal->newDock, apps({"b", "d", "f", "g"}));
  // The set of chosen identifiers carries no ranking; only newDock tells the order.
  EXPECT_EQ(proposal->chosenAppIDs, (std::set<std::string>{"b", "d", "f", "g"}));
  EXPECT_TRUE(proposal->displacedItems.empty());

  // With a capacity below four the capacity is the limit, so the app of weight 1 is left out.
  const Layout small = pageAndDock({"a", "b", "c"}, {}, 2);
  const auto two = proposeDock(small, kEfficiency, weights({{"a", 1}, {"b", 3}, {"c", 2}}), false);
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->newDock, apps({"b", "c"}));
}

// Ties are broken first by already standing in the Dock, then by identifier. In the first case m
// comes before a although a sorts first, and a then beats z for the second slot.
TEST(ProposeDock, EqualWeightsPreferTheDockThenTheIdentifier) {
  struct Case {
    const char* name;
    std::vector<std::string> onPage;
    std::vector<std::string> inDock;
    std::vector<Item> expected;
  } cases[] = {
      {"the Dock app first", {"a", "z"}, {"m"}, apps({"m", "a"})},
      {"neither in the Dock", {"b", "a", "c"}, {}, apps({"a", "b"})},
      {"both in the Dock", {"c"}, {"y", "x"}, apps({"x", "y"})},
  };
  for (const auto& c : cases) {
    // Two slots for three apps force a choice. In the last case the Dock holds y, x, so the
    // identifier order x, y counts as a change and yields a proposal.
    const Layout layout = pageAndDock(c.onPage, apps(c.inDock), 2);
    expectValid(layout);
    std::map<std::string, double> byApp;
    for (const auto& id : c.onPage) byApp[id] = 1;
    for (const auto& id : c.inDock) byApp[id] = 1;
    // Set after both loops so that it replaces the 1 given to c where c is on the page; c then
    // ranks last and cannot disturb the tie between the other two.
    byApp["c"] = 0.5;
    const auto proposal = proposeDock(layout, kEfficiency, weights(byApp), false);
    ASSERT_TRUE(proposal.has_value()) << c.name;
    EXPECT_EQ(proposal->newDock, c.expected) << c.name;
  }
}

// Apps that must be left out carry the large weights, so one that slipped in would rank ahead of
// plain. The Dock has four slots and an app of weight 0 may still fill one, hence a result of one
// app shows that the others were excluded and not merely ranked low.
TEST(ProposeDock, OnlyLooseAppsWithTheirOwnBundleAreProposed) {
  Layout layout =
      tt::LayoutBuilder({4, 6}, 4)
          .apps({"plain", "inFolder", "onHidden", "onUnknown", "twinA", "twinB", "noBundle", "bankApp"})
          .folder("f", "F", {{"inFolder"}})
          .page("p", {at(Item::app("plain"), 0, 0), at(Item::folder("f"), 1, 0), at(Item::app("twinA"), 2, 0),
                      at(Item::app("twinB"), 3, 0), at(Item::app("noBundle"), 0, 1)})
          .page("h", {at(Item::app("onHidden"), 0, 0)}, {}, PageVisibility::hidden)
          .page("u", {at(Item::app("onUnknown"), 0, 0)}, {}, PageVisibility::unknown)
          .bank({Item::app("bankApp")})
          .build();
  // Both twins now share one bundle, and a weight keyed by bundle cannot tell which of them it
  // belongs to. Even 1e300 must not bring either into the Dock.
  tt::setBundle(layout, "twinB", tt::bundleOf("twinA"));
  // Without a bundle there is nothing to look a weight up by.
  tt::setBundle(layout, "noBundle", std::nullopt);
  expectValid(layout);
  std::map<std::string, double> byBundle = weights(
      {{"plain", 1}, {"inFolder", 100}, {"onHidden", 100}, {"onUnknown", 50}, {"twinA", 1e300}, {"bankApp", 100}});
  byBundle[""] = 100;

  const auto known = proposeDock(layout, kEfficiency, byBundle, false);
  ASSERT_TRUE(known.has_value());
  EXPECT_EQ(known->newDock, apps({"plain"}));

  // Allowing unknown pages adds onUnknown, ahead of plain because 50 exceeds 1. The app on the
  // hidden page stays out under either setting.
  const auto withUnknown = proposeDock(layout, kEfficiency, byBundle, true);
  ASSERT_TRUE(withUnknown.has_value());
  EXPECT_EQ(withUnknown->newDock, apps({"onUnknown", "plain"}));
}

TEST(ProposeDock, NothingWithoutAPositiveWeight) {
  const Layout layout = pageAndDock({"a", "b"}, {});
  expectValid(layout);
  // NaN compares false with everything, so it would upset a ranking if it took part as it is;
  // infinity would outrank every real weight.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // An empty map, zeros of both signs, non-finite values and negative values all amount to no
  // usable weight.
  const std::map<std::string, double> cases[] = {
      {},
      weights({{"a", 0}, {"b", -0.0}}),
      weights({{"a", nan}, {"b", inf}}),
      weights({{"a", -1}, {"b", -inf}}),
  };
  for (const auto& byBundle : cases) EXPECT_FALSE(proposeDock(layout, kEfficiency, byBundle, false).has_value());

  // One usable weight is enough; the invalid one counts as 0 and still fills a slot.
  const auto proposal = proposeDock(layout, kEfficiency, weights({{"a", inf}, {"b", 2}}), false);
  ASSERT_TRUE(proposal.has_value());
  EXPECT_EQ(proposal->newDock, apps({"b", "a"}));
}

// Each call has a usable weight for a, so the empty answer comes from the mode, from a Dock
// without slots, or from the layout failing validation.
TEST(ProposeDock, NothingWhenTheRunMayNotChangeTheDock) {
  const Layout layout = pageAndDock({"a"}, {});
  const auto byBundle = weights({{"a", 1}});
  EXPECT_FALSE(proposeDock(layout, OrganizationMode::preserveMyOrganization, byBundle, false).has_value());
  EXPECT_FALSE(proposeDock(pageAndDock({"a"}, {}, 0), kEfficiency, byBundle, false).has_value());

  // The change goes into a copy, leaving the valid layout as it was.
  Layout invalid = layout;
  invalid.pages.edit()[0].placements.edit().push_back(at(Item::app("a"), 1, 0));  // placed twice
  EXPECT_FALSE(proposeDock(invalid, kEfficiency, byBundle, false).has_value());
}

// A proposal is made only where the ranked Dock differs from the present one, and order is part of
// that comparison.
TEST(ProposeDock, ComparesTheProposalWithTheCurrentDock) {
  const auto byBundle = weights({{"a", 3}, {"b", 2}, {"c", 1}});
  EXPECT_FALSE(proposeDock(pageAndDock({"c"}, apps({"a", "b"}), 2), kEfficiency, byBundle, false).has_value())
      << "already the Dock, in ranking order";

  // The same two apps in another order are a change, but nothing leaves the Dock.
  const auto reordered = proposeDock(pageAndDock({"c"}, apps({"b", "a"}), 2), kEfficiency, byBundle, false);
  ASSERT_TRUE(reordered.has_value());
  EXPECT_EQ(reordered->newDock, apps({"a", "b"}));
  EXPECT_TRUE(reordered->displacedItems.empty());

  // The folder's app x weighs 100 and still gains nothing, since it is not loose. The new Dock
  // holds apps alone, so the folder is displaced even though three apps leave one of the four
  // slots free.
  Layout withFolder = tt::LayoutBuilder({4, 6}, 4)
                          .apps({"a", "b", "c", "x"})
                          .folder("f", "F", {{"x"}})
                          .page("p", {at(Item::app("c"), 0, 0)})
                          .dock({Item::app("b"), Item::folder("f"), Item::app("a")})
                          .build();
  expectValid(withFolder);
  const auto displaced =
      proposeDock(withFolder, kEfficiency, weights({{"a", 3}, {"b", 2}, {"c", 1}, {"x", 100}}), false);
  ASSERT_TRUE(displaced.has_value());
  EXPECT_EQ(displaced->newDock, apps({"a", "b", "c"}));
  EXPECT_EQ(displaced->displacedItems, (std::vector<Item>{Item::folder("f")}));

  // Weights 9 and 5 put c before b in the two slots; a, with 1, is the one app to leave.
  const auto replaced = proposeDock(pageAndDock({"c", "d"}, apps({"a", "b"}), 2), kEfficiency,
                                    weights({{"a", 1}, {"b", 5}, {"c", 9}, {"d", 0}}), false);
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(replaced->newDock, apps({"c", "b"}));
  EXPECT_EQ(replaced->displacedItems, apps({"a"}));
}

TEST(LooseAppIDs, ListsPageAppsThenDockApps) {
  // The stored order of placements differs from their position: p2 is listed first but stands to
  // the right of p1. The Dock likewise lists d2 before d1.
  const Layout layout =
      tt::LayoutBuilder({4, 6}, 4)
          .apps({"p1", "p2", "h", "u", "d1", "d2", "inFolder"})
          .folder("f", "F", {{"inFolder"}})
          .page("a", {at(Item::app("p2"), 1, 0), at(Item::folder("f"), 2, 0), at(Item::app("p1"), 0, 0)})
          .page("hidden", {at(Item::app("h"), 0, 0)}, {}, PageVisibility::hidden)
          .page("unknown", {at(Item::app("u"), 0, 0)}, {}, PageVisibility::unknown)
          .dock({Item::app("d2"), Item::folder("g"), Item::app("d1")})
          .build();
  // Stored order is kept, without sorting by cell or identifier, and the folder's content does not
  // appear.
  EXPECT_EQ(looseAppIDs(layout, false), (std::vector<std::string>{"p2", "p1", "d2", "d1"}));
  // The app from the unknown page joins in page order, so it comes before the Dock apps.
  EXPECT_EQ(looseAppIDs(layout, true), (std::vector<std::string>{"p2", "p1", "u", "d2", "d1"}));
  EXPECT_EQ(appItemIDs({Item::widget("w"), Item::app("x"), Item::folder("f"), Item::unknown("u"), Item::app("y")}),
            (std::vector<std::string>{"x", "y"}));
}

}  // namespace
}  // namespace tessaloom::optimizer::OrganizationOptimizer
