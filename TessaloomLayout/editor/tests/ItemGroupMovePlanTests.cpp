/*
 * Checks what a move of several picked-up items would do to a layout before it is carried out. A
 * session is made from the items, the source they are taken from and the layout; planning a move
 * to a page, the App Bank, the Dock or a folder then gives either a plan or nothing when the move
 * is refused. A plan holds the original layout, the resulting one, the place each item ends up in
 * and whether a folder is changed. Small fixture layouts serve the destination kinds, and
 * table-driven cases compare plans with cells or lists worked out by hand.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/ItemGroupMoveSession.h"
#include "test-support/LayoutBuilder.h"

namespace {

namespace ts = tessaloom::testing;
using namespace tessaloom::editor;
using namespace tessaloom::model;
using ts::at;
using Dest = ItemGroupDestination;
using Origin = PlacementOrigin;
using Slots = std::vector<std::optional<std::string>>;

Item app(const std::string& id) { return Item::app(id); }

// An ASSERT cannot be used in a function that returns a value, so a group that cannot be picked up
// is recorded as a failure and the exception then ends the test.
ItemGroupMoveSession pickUp(const std::vector<Item>& items, const ItemGroupSource& source, const Layout& layout) {
  auto session = ItemGroupMoveSession::make(items, source, layout);
  if (!session) {
    ADD_FAILURE() << "the group cannot be picked up";
    throw std::runtime_error("no session");
  }
  return *session;
}

// The reference is to a page inside `layout`, so that layout must outlive it. A missing page
// throws, because no test here expects a page to vanish.
const Page& pageNamed(const Layout& layout, const std::string& id) {
  for (const Page& page : layout.pages.get())
    if (page.id == id) return page;
  throw std::runtime_error("no page " + id);
}

// A missing folder gives null instead of an exception: folders can be removed by a move, and tests
// check for exactly that. The pointer is valid as long as the layout is.
const Folder* folderNamed(const Layout& layout, const std::string& id) {
  for (const Folder& folder : layout.folders.get())
    if (folder.id == id) return &folder;
  return nullptr;
}

// Collects the cells in the order of the plan's placements, so a comparison also checks the order
// in which the group was laid out.
std::vector<CellRect> pageCells(const ItemGroupMovePlan& plan) {
  std::vector<CellRect> cells;
  for (const auto& placement : plan.placements) {
    EXPECT_EQ(placement.kind, ItemGroupPlacement::Kind::page);
    cells.push_back(placement.cells);
  }
  return cells;
}

// --- Page destinations --------------------------------------------------------------

// p1: a, b, c on row 0 and x at (0, 1); p2: y at (0, 0); pu has an unresolved item.
Layout pageLayout() {
  // The first free cell after the group's own row is not (0, 1) but (1, 1), because x stands in
  // the way. This is what makes skipping visible in the cases below.
  return ts::LayoutBuilder()
      .apps({"a", "b", "c", "x", "y", "z"})
      .unknown("U")
      .page("p1", {at(app("a"), 0, 0), at(app("b"), 1, 0), at(app("c"), 2, 0), at(app("x"), 0, 1)})
      .page("p2", {at(app("y"), 0, 0)})
      .page("pu", {at(app("z"), 0, 0)}, {Item::unknown("U")})
      .build();
}

TEST(ItemGroupMovePlanTest, PageFillFromTheDestinationCell) {
  const Layout layout = pageLayout();
  const auto session = pickUp({app("a"), app("b"), app("c")}, ItemGroupSource::page("p1"), layout);
  constexpr int64_t kHuge = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* name;
    Dest destination;
    // nullopt means that the move must be refused. A cell written as {3, 0} covers one column and
    // one row.
    std::optional<std::vector<CellRect>> cells;
  };
  // The destination works like a position in reading order on four columns: (5, 0) is 5, so (1,
  // 1); (-1, 1) is 3, so (3, 0); (-1, 0) is -1 and (0, 6) is 24, both off the grid. The group's
  // own cells count as free. The first item must get the destination cell itself, while later ones
  // skip taken cells: from (3, 0), b passes x at (0, 1) and lands on (1, 1).
  const std::vector<Case> cases = {
      {"next free cells in reading order", Dest::page("p1", 3, 0), {{{3, 0}, {1, 1}, {2, 1}}}},
      {"own cells again", Dest::page("p1", 0, 0), {{{0, 0}, {1, 0}, {2, 0}}}},
      {"column past the edge wraps", Dest::page("p1", 5, 0), {{{1, 1}, {2, 1}, {3, 1}}}},
      {"negative column wraps back", Dest::page("p1", -1, 1), {{{3, 0}, {1, 1}, {2, 1}}}},
      {"row below the grid", Dest::page("p1", 0, 6), std::nullopt},
      {"before the first cell", Dest::page("p1", -1, 0), std::nullopt},
      {"overflowing row", Dest::page("p1", 0, kHuge), std::nullopt},
      {"first cell taken", Dest::page("p1", 0, 1), std::nullopt},
      {"no room after the last cell", Dest::page("p1", 3, 5), std::nullopt},
      {"other page, cell taken", Dest::page("p2", 0, 0), std::nullopt},
      {"other page", Dest::page("p2", 1, 0), {{{1, 0}, {2, 0}, {3, 0}}}},
      {"page with unresolved items", Dest::page("pu", 1, 0), std::nullopt},
      {"unknown page", Dest::page("nope", 0, 0), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = session.planMove(c.destination);
    ASSERT_EQ(plan.has_value(), c.cells.has_value());
    if (!plan) continue;
    EXPECT_EQ(pageCells(*plan), *c.cells);
    // The plan keeps the layout from before the move beside the new one, so planning does not
    // alter it.
    EXPECT_EQ(plan->original, layout);
    EXPECT_FALSE(plan->editsFolder);
  }
}

TEST(ItemGroupMovePlanTest, PagePlanLayoutAppendsTheGroupAndSharesUntouchedParts) {
  const Layout layout = pageLayout();
  const auto session = pickUp({app("a"), app("b"), app("c")}, ItemGroupSource::page("p1"), layout);
  const auto plan = session.planMove(Dest::page("p2", 1, 0));
  ASSERT_TRUE(plan);
  // The remaining app x keeps its cell (0, 1); items left on a page do not move up into the gap.
  EXPECT_EQ(pageNamed(plan->layout, "p1").placements.get(), (std::vector<Placement>{at(app("x"), 0, 1)}));
  EXPECT_EQ(pageNamed(plan->layout, "p2").placements.get(),
            (std::vector<Placement>{at(app("y"), 0, 0), at(app("a"), 1, 0), at(app("b"), 2, 0), at(app("c"), 3, 0)}));
  EXPECT_EQ(plan->placements[0], ItemGroupPlacement::onPage(app("a"), {1, 0, 1, 1}));
  // Lists the move does not touch stay shared with the original.
  EXPECT_TRUE(plan->layout.apps.sharesStorageWith(layout.apps));
  EXPECT_TRUE(plan->layout.folders.sharesStorageWith(layout.folders));
  EXPECT_TRUE(plan->layout.bank.sharesStorageWith(layout.bank));
  // Sharing goes down to the single page: the list of pages has changed, yet an untouched page
  // still shares its placements.
  EXPECT_TRUE(pageNamed(plan->layout, "pu").placements.sharesStorageWith(pageNamed(layout, "pu").placements));
}

// pw: 2 x 2 widget W at (0, 0) and app e at (2, 0). pv: app e2 at (0, 0) and 2 x 2 widget
// V at (0, 2).
Layout widgetLayout() {
  return ts::LayoutBuilder()
      .apps({"e", "e2"})
      .widget("W")
      .widget("V")
      .page("pw", {at(Item::widget("W"), 0, 0, 2, 2), at(app("e"), 2, 0)})
      .page("pv", {at(app("e2"), 0, 0), at(Item::widget("V"), 0, 2, 2, 2)})
      .build();
}

TEST(ItemGroupMovePlanTest, PageFootprintsComeFromTheSourcePlacements) {
  const Layout layout = widgetLayout();
  // The items are given in the opposite order to how they stand on their page. The plans below
  // still place W before e, and e2 before V, so a group taken from a page follows that page's
  // order.
  const auto widgetFirst = pickUp({app("e"), Item::widget("W")}, ItemGroupSource::page("pw"), layout);
  const auto widgetLater = pickUp({Item::widget("V"), app("e2")}, ItemGroupSource::page("pv"), layout);
  struct Case {
    const char* name;
    // A reference, so both sessions have to be declared before the table and outlive it.
    const ItemGroupMoveSession& session;
    Dest destination;
    std::optional<std::vector<CellRect>> cells;
  };
  // A 2 x 2 widget at (3, 0) would need column 4, and the first item may not move on to another
  // cell. From (2, 2), W covers rows 2 and 3, so e passes (3, 2) and takes (0, 3). From (3, 0), V
  // wraps to (0, 1) and may overlap its own former cells at (0, 2). After (3, 4), V would start on
  // row 5 and need a row 6.
  const std::vector<Case> cases = {
      {"2 x 2 first at the last column", widgetFirst, Dest::page("pw", 3, 0), std::nullopt},
      {"2 x 2 first, app after it", widgetFirst, Dest::page("pw", 2, 2), {{{2, 2, 2, 2}, {0, 3}}}},
      {"2 x 2 later beside the app", widgetLater, Dest::page("pv", 1, 0), {{{1, 0}, {2, 0, 2, 2}}}},
      {"2 x 2 later wraps to the next row", widgetLater, Dest::page("pv", 3, 0), {{{3, 0}, {0, 1, 2, 2}}}},
      {"2 x 2 later finds no room", widgetLater, Dest::page("pv", 3, 4), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = c.session.planMove(c.destination);
    ASSERT_EQ(plan.has_value(), c.cells.has_value());
    if (plan) {
      EXPECT_EQ(pageCells(*plan), *c.cells);
    }
  }
}

TEST(ItemGroupMovePlanTest, PageOrigins) {
  // Without provenance: the source origin, or supplied for an item without one.
  const Layout plain = ts::LayoutBuilder()
                           .apps({"a", "k"})
                           .widget("W")
                           .page("p1", {at(app("a"), 0, 0, 1, 1, Origin::orderBasedDraft),
                                        at(Item::widget("W"), 0, 2, 2, 2, Origin::orderBasedDraft)})
                           .bank({app("k")})
                           .build();
  // The workspace source allows one group to be drawn from several places, here a page and the App
  // Bank. App k has no page placement and so brings no origin with it.
  const auto plainSession = pickUp({app("a"), Item::widget("W"), app("k")}, ItemGroupSource::workspace(), plain);
  auto plan = plainSession.planMove(Dest::page("p1", 1, 0));
  ASSERT_TRUE(plan);
  // W takes (2, 0) to (3, 1), so k goes on to (0, 1). The search continues after the previous item
  // and does not go back to (0, 0), which a has left.
  EXPECT_EQ(pageNamed(plan->layout, "p1").placements.get(),
            (std::vector<Placement>{at(app("a"), 1, 0, 1, 1, Origin::orderBasedDraft),
                                    at(Item::widget("W"), 2, 0, 2, 2, Origin::orderBasedDraft),
                                    at(app("k"), 0, 1, 1, 1, Origin::supplied)}));

  // With provenance: an item's own origin only on its former cells; else manualDraft. A
  // widget keeps its origin.
  Layout captured = plain;
  // Copying just the acquisition gives the layout provenance and leaves its items and cells as
  // they were, so any difference in origins comes from that.
  captured.acquisition = ts::LayoutBuilder().captured().build().acquisition;
  const auto capturedSession = pickUp({app("a"), Item::widget("W"), app("k")}, ItemGroupSource::workspace(), captured);
  plan = capturedSession.planMove(Dest::page("p1", 0, 0));
  ASSERT_TRUE(plan);
  // App a lands on the cell it came from and keeps its origin. W has moved by a column and keeps
  // its origin all the same. App k had no former cell and becomes a manual draft.
  EXPECT_EQ(pageNamed(plan->layout, "p1").placements.get(),
            (std::vector<Placement>{at(app("a"), 0, 0, 1, 1, Origin::orderBasedDraft),
                                    at(Item::widget("W"), 1, 0, 2, 2, Origin::orderBasedDraft),
                                    at(app("k"), 3, 0, 1, 1, Origin::manualDraft)}));
  plan = capturedSession.planMove(Dest::page("p1", 1, 0));
  ASSERT_TRUE(plan);
  // One cell to the right is enough for a to lose its origin.
  EXPECT_EQ(pageNamed(plan->layout, "p1").placements->front(), at(app("a"), 1, 0, 1, 1, Origin::manualDraft));
}

TEST(ItemGroupMovePlanTest, BankedWidgetsKeepTheirSizeBetweenPageAndBank) {
  // The widget in the App Bank has a remembered placement, which is where its size comes from when
  // it returns to a page.
  const Layout layout = ts::LayoutBuilder()
                            .apps({"a"})
                            .widget("B")
                            .widget("W")
                            .page("p1", {at(Item::widget("W"), 0, 0, 4, 2), at(app("a"), 0, 2)})
                            .bank({Item::widget("B")})
                            .bankedWidget("B", at(Item::widget("B"), 2, 4, 2, 2, Origin::orderBasedDraft))
                            .build();

  // Banked widget onto a page: its banked size and origin; the entry goes.
  const auto fromBank = pickUp({Item::widget("B")}, ItemGroupSource::bank(), layout);
  // Only the size and the origin are taken from the remembered placement. Its cell (2, 4) gives
  // way to the requested (2, 2).
  auto plan = fromBank.planMove(Dest::page("p1", 2, 2));
  ASSERT_TRUE(plan);
  EXPECT_EQ(pageNamed(plan->layout, "p1").placements->back(),
            at(Item::widget("B"), 2, 2, 2, 2, Origin::orderBasedDraft));
  // A widget on a page must not keep an entry for the App Bank, so the entry goes together with
  // the item.
  EXPECT_TRUE(plan->layout.bankedWidgetPlacements->empty());
  EXPECT_TRUE(plan->layout.bank->empty());

  // Page widget and app onto the App Bank: appended; the widget's page placement is
  // kept as its banked placement.
  const auto fromPage = pickUp({Item::widget("W"), app("a")}, ItemGroupSource::page("p1"), layout);
  plan = fromPage.planMove(Dest::bank());
  ASSERT_TRUE(plan);
  // B was there first, so W and a take indices 1 and 2.
  EXPECT_EQ(plan->layout.bank.get(), (std::vector<Item>{Item::widget("B"), Item::widget("W"), app("a")}));
  EXPECT_EQ(plan->placements, (std::vector<ItemGroupPlacement>{ItemGroupPlacement::inBank(Item::widget("W"), 1),
                                                               ItemGroupPlacement::inBank(app("a"), 2)}));
  EXPECT_EQ(plan->layout.bankedWidgetPlacements->at("W"), at(Item::widget("W"), 0, 0, 4, 2));
  // The page itself stays, without placements.
  EXPECT_TRUE(pageNamed(plan->layout, "p1").placements->empty());
  EXPECT_FALSE(plan->editsFolder);
}

TEST(ItemGroupMovePlanTest, BankSourcedGroupOntoTheBankChangesNothing) {
  const Layout layout = ts::LayoutBuilder()
                            .apps({"k", "m"})
                            .widget("B")
                            .page("p1", {})
                            .bank({app("k"), Item::widget("B"), app("m")})
                            .bankedWidget("B", at(Item::widget("B"), 0, 0, 2, 2))
                            .build();
  // Given as m then B, but they stand in the App Bank as B then m. The placements report their
  // present indices, 1 and 2.
  const auto session = pickUp({app("m"), Item::widget("B")}, ItemGroupSource::bank(), layout);
  const auto plan = session.planMove(Dest::bank());
  ASSERT_TRUE(plan);
  // The group is not taken out and appended again: the order and B's remembered placement both
  // stay, so the layouts compare equal.
  EXPECT_EQ(plan->layout, layout);
  EXPECT_FALSE(plan->editsFolder);
  EXPECT_EQ(plan->placements, (std::vector<ItemGroupPlacement>{ItemGroupPlacement::inBank(Item::widget("B"), 1),
                                                               ItemGroupPlacement::inBank(app("m"), 2)}));
}

// --- Dock destinations --------------------------------------------------------------

TEST(ItemGroupMovePlanTest, DockInsertionCountsGroupItemsBeforeTheIndex) {
  // The layouts differ only in Dock capacity, so the same move can be tried with and without
  // enough room.
  auto build = [](int64_t capacity) {
    return ts::LayoutBuilder({4, 6}, capacity)
        .apps({"a", "b", "c", "x"})
        .widget("W")
        .page("p1", {at(Item::widget("W"), 0, 0, 2, 2)})
        .dock({app("a"), app("b"), app("c")})
        .bank({app("x")})
        .build();
  };
  // Capacity 4 is filled exactly by the move: three apps, minus b, plus the two items of the
  // group.
  const Layout layout = build(4);
  const auto session = pickUp({app("b"), app("x")}, ItemGroupSource::workspace(), layout);
  struct Case {
    const char* name;
    int64_t index;
    std::optional<std::vector<Item>> dock;
    // Used only where a Dock is expected; the refused cases leave it at 0.
    int64_t firstIndex = 0;
  };
  // The index refers to the Dock as it was at pick-up, [a, b, c]. Group items before it are
  // subtracted once they are taken out: index 3 has b before it and becomes 2, while index 1 has
  // just a before it and stays 1. Index 3 is the end of that Dock, so 4 is out of range.
  const std::vector<Case> cases = {
      {"after c", 3, {{app("a"), app("c"), app("b"), app("x")}}, 2},
      {"at the front", 0, {{app("b"), app("x"), app("a"), app("c")}}, 0},
      {"on b's own gap", 1, {{app("a"), app("b"), app("x"), app("c")}}, 1},
      {"past the Dock at pick-up", 4, std::nullopt},
      {"negative", -1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = session.planMove(Dest::dock(c.index));
    ASSERT_EQ(plan.has_value(), c.dock.has_value());
    if (!plan) continue;
    EXPECT_EQ(plan->layout.dock.get(), *c.dock);
    EXPECT_EQ(plan->placements,
              (std::vector<ItemGroupPlacement>{ItemGroupPlacement::inDock(app("b"), c.firstIndex),
                                               ItemGroupPlacement::inDock(app("x"), c.firstIndex + 1)}));
    EXPECT_TRUE(plan->layout.bank->empty());
  }

  // Capacity 3: a, c and the two items do not fit.
  const Layout full = build(3);
  EXPECT_FALSE(pickUp({app("b"), app("x")}, ItemGroupSource::workspace(), full).planMove(Dest::dock(3)));
  // A widget never goes to the Dock.
  EXPECT_FALSE(pickUp({Item::widget("W")}, ItemGroupSource::page("p1"), layout).planMove(Dest::dock(0)));
}

// --- Folder destinations ------------------------------------------------------------

// Folder F [[f1, f2]] on p1; folder G [[g1, g2, g3]] in the App Bank; folder N [[n1, z]]
// stands nowhere, z is also on p1. App a and widget W on p1, app d in the Dock, app k in
// the App Bank.
Layout folderLayout(std::optional<tessaloom::plist::Value> metrics = std::nullopt, Slots fPage = {"f1", "f2"}) {
  // The apps of F's page are added from the argument, so a test can replace that page without
  // listing its apps again.
  std::vector<std::string> apps = {"a", "d", "k", "g1", "g2", "g3", "n1", "z"};
  for (const auto& slot : fPage)
    if (slot) apps.push_back(*slot);
  ts::LayoutBuilder builder;
  builder.apps(apps)
      .folder("F", "Games", {fPage})
      .folder("G", "Work", {{"g1", "g2", "g3"}})
      .folder("N", "Nowhere", {{"n1", "z"}})
      .widget("W")
      .page("p1",
            {at(Item::folder("F"), 0, 0), at(app("a"), 1, 0), at(app("z"), 2, 0), at(Item::widget("W"), 0, 2, 2, 2)})
      .dock({app("d")})
      .bank({app("k"), Item::folder("G")});
  // Metrics are passed on only when given; the page limit tests put their limit into the layout
  // this way.
  if (metrics) builder.captured(metrics);
  return builder.build();
}

TEST(ItemGroupMovePlanTest, FolderDestinationRules) {
  const Layout layout = folderLayout();
  const auto bankApp = pickUp({app("k")}, ItemGroupSource::bank(), layout);
  struct Case {
    const char* name;
    std::vector<Item> items;
    Dest destination;
    bool plans;
  };
  // The last two arguments are the folder page and the slot. Slot 5 is accepted although F's page
  // holds two apps, since slots run from 0 to 8; slot 9 is not. App z is refused because it also
  // sits in N, which has no place of its own, and N itself cannot receive anything for the same
  // reason.
  const std::vector<Case> cases = {
      {"app from the App Bank", {app("k")}, Dest::folder("F"), true},
      {"app from the Dock", {app("d")}, Dest::folder("F"), true},
      {"app from a page", {app("a")}, Dest::folder("F", 0, 5), true},
      {"folder standing in the App Bank", {app("a")}, Dest::folder("G"), true},
      {"widget in the group", {app("a"), Item::widget("W")}, Dest::folder("F"), false},
      {"folder in the group", {app("a"), Item::folder("G")}, Dest::folder("F"), false},
      {"app also in a folder standing nowhere", {app("z")}, Dest::folder("F"), false},
      {"folder standing nowhere", {app("a")}, Dest::folder("N"), false},
      {"unknown folder", {app("a")}, Dest::folder("nope"), false},
      {"negative folder page", {app("a")}, Dest::folder("F", -1), false},
      {"slot outside the page", {app("a")}, Dest::folder("F", 0, 9), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One source serves every row, as the workspace covers apps on a page, in the Dock and in the
    // App Bank.
    const auto plan = pickUp(c.items, ItemGroupSource::workspace(), layout).planMove(c.destination);
    EXPECT_EQ(plan.has_value(), c.plans);
    if (plan) {
      EXPECT_TRUE(plan->editsFolder);
    }
  }

  // Fill mode, on the last page by default: k takes the first free slot.
  const auto plan = bankApp.planMove(Dest::folder("F"));
  ASSERT_TRUE(plan);
  // f1 and f2 fill slots 0 and 1, so k gets page 0, slot 2.
  EXPECT_EQ(plan->placements, (std::vector<ItemGroupPlacement>{ItemGroupPlacement::inFolder(app("k"), 0, 2)}));
  EXPECT_EQ(folderNamed(plan->layout, "F")->pages.at(0).at(2), "k");
  EXPECT_EQ(plan->layout.bank.get(), (std::vector<Item>{Item::folder("G")}));
}

TEST(ItemGroupMovePlanTest, FolderDestinationObeysThePhonesPageLimit) {
  // Nine apps fill the page, so another app needs a second page. Limit 1 forbids it and the move
  // is refused rather than made partly.
  const Slots full = {"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9"};
  const Layout limitOne = folderLayout(ts::metricsWithFolderPageLimit(tessaloom::plist::Value::integer(1)), full);
  EXPECT_FALSE(pickUp({app("k")}, ItemGroupSource::bank(), limitOne).planMove(Dest::folder("F")));

  const Layout limitTwo = folderLayout(ts::metricsWithFolderPageLimit(tessaloom::plist::Value::integer(2)), full);
  const auto plan = pickUp({app("k")}, ItemGroupSource::bank(), limitTwo).planMove(Dest::folder("F"));
  ASSERT_TRUE(plan);
  // The new page has index 1, and k takes its first slot.
  EXPECT_EQ(plan->placements, (std::vector<ItemGroupPlacement>{ItemGroupPlacement::inFolder(app("k"), 1, 0)}));
}

TEST(ItemGroupMovePlanTest, AppsFromAnotherFolderAreInsertedAndTheSourceIsTidied) {
  const Layout layout = folderLayout();
  const auto session = pickUp({app("g1"), app("g3")}, ItemGroupSource::workspace(), layout);
  const auto plan = session.planMove(Dest::folder("F", 0, 1));
  ASSERT_TRUE(plan);
  // Naming a slot inserts instead of filling: g1 and g3 take slots 1 and 2, and f2 is pushed from
  // slot 1 to slot 3.
  EXPECT_EQ(folderNamed(plan->layout, "F")->pages, (std::vector<Slots>{{"f1", "g1", "g3", "f2"}}));
  // g2 moves from slot 1 to slot 0, closing the gaps that the two apps left on either side.
  EXPECT_EQ(folderNamed(plan->layout, "G")->pages, (std::vector<Slots>{{"g2"}}));
  EXPECT_EQ(plan->placements, (std::vector<ItemGroupPlacement>{ItemGroupPlacement::inFolder(app("g1"), 0, 1),
                                                               ItemGroupPlacement::inFolder(app("g3"), 0, 2)}));
  EXPECT_TRUE(plan->editsFolder);
}

TEST(ItemGroupMovePlanTest, FolderPlacementsFollowPagesDroppedByTheTidyUp) {
  // a leaves F's first page empty; dropped on F's second page, it ends up on page 0 once
  // the empty page goes.
  const Layout layout = ts::LayoutBuilder()
                            .apps({"a", "b", "c"})
                            .folder("F", "Games", {{"a"}, {"b", "c"}})
                            .page("p1", {at(Item::folder("F"), 0, 0)})
                            .build();
  const auto plan = pickUp({app("a")}, ItemGroupSource::workspace(), layout).planMove(Dest::folder("F", 1, 0));
  ASSERT_TRUE(plan);
  EXPECT_EQ(folderNamed(plan->layout, "F")->pages, (std::vector<Slots>{{"a", "b", "c"}}));
  // The request named page 1, but the placement reports page 0, because that is where a is found
  // in the plan's layout.
  EXPECT_EQ(plan->placements, (std::vector<ItemGroupPlacement>{ItemGroupPlacement::inFolder(app("a"), 0, 0)}));
}

// A source folder removed by the tidy-up shifts the App Bank and the Dock, and a folder
// carried with all of its apps goes: the placements are those of the plan's layout.
TEST(ItemGroupMovePlanTest, PlacementsAreThoseOfTheTidiedLayout) {
  const Item folder = Item::folder("F");
  // The builder is turned into a Layout directly by the initialisation, without a call to build().
  const Layout banked = ts::LayoutBuilder()
                            .apps({"a", "b", "c"})
                            .folder("F", "F", {{"a"}})
                            .page("p1", {at(app("c"), 0, 0)})
                            .bank({folder, app("b")});
  auto plan = pickUp({app("a"), app("c")}, ItemGroupSource::workspace(), banked).planMove(Dest::bank());
  ASSERT_TRUE(plan);
  // Taking a empties F, which then disappears from the front of the App Bank. App b moves from
  // index 1 to 0, so a and c end up at 1 and 2 instead of 2 and 3.
  EXPECT_EQ(plan->layout.bank.get(), (std::vector<Item>{app("b"), app("a"), app("c")}));
  EXPECT_EQ(plan->placements, (std::vector<ItemGroupPlacement>{ItemGroupPlacement::inBank(app("a"), 1),
                                                               ItemGroupPlacement::inBank(app("c"), 2)}));

  const Layout docked =
      ts::LayoutBuilder().apps({"a", "x"}).folder("F", "F", {{"a"}}).page("p1", {}).dock({folder, app("x")});
  // Index 2 is the end of the Dock [F, x]. The insertion gives [F, x, a], and once the emptied F
  // goes, a stands at index 1.
  plan = pickUp({app("a")}, ItemGroupSource::workspace(), docked).planMove(Dest::dock(2));
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->layout.dock.get(), (std::vector<Item>{app("x"), app("a")}));
  EXPECT_EQ(plan->placements, (std::vector<ItemGroupPlacement>{ItemGroupPlacement::inDock(app("a"), 1)}));

  // F and its only app travel together. F is laid out at (0, 0) and a at (1, 0), but taking a out
  // leaves F empty.
  const Layout carried =
      ts::LayoutBuilder().apps({"a"}).folder("F", "F", {{"a"}}).page("p1", {at(folder, 0, 0)}).page("p2", {});
  plan = pickUp({folder, app("a")}, ItemGroupSource::workspace(), carried).planMove(Dest::page("p2", 0, 0));
  ASSERT_TRUE(plan);
  EXPECT_EQ(folderNamed(plan->layout, "F"), nullptr);
  // App a stays at (1, 0) after F is gone: cells are not assigned again after the tidy-up. F is
  // also missing from the placements below, since it is no longer in the layout.
  EXPECT_EQ(pageNamed(plan->layout, "p2").placements.get(),
            (std::vector<Placement>{at(app("a"), 1, 0, 1, 1, Origin::supplied)}));
  EXPECT_EQ(plan->placements, (std::vector<ItemGroupPlacement>{ItemGroupPlacement::onPage(app("a"), {1, 0, 1, 1})}));
}

TEST(ItemGroupMovePlanTest, SourceFoldersAreCompactedOrRemoved) {
  auto layoutWith = [](Slots page) {
    return ts::LayoutBuilder()
        .apps({"a", "b", "y", "q"})
        .folder("F", "Games", {std::move(page)})
        .page("p1", {at(Item::folder("F"), 0, 0), at(app("q"), 1, 0)})
        .page("p2", {})
        .build();
  };

  // One app stays behind, so the folder is kept.
  const Layout kept = layoutWith({"y", "a", "b"});
  auto plan = pickUp({app("a"), app("b")}, ItemGroupSource::workspace(), kept).planMove(Dest::page("p2", 0, 0));
  ASSERT_TRUE(plan);
  // The page shrinks to a single slot; the slots that a and b leave do not remain as empty ones.
  EXPECT_EQ(folderNamed(plan->layout, "F")->pages, (std::vector<Slots>{{"y"}}));
  EXPECT_EQ(pageCells(*plan), (std::vector<CellRect>{{0, 0}, {1, 0}}));
  // The flag is set although the destination is a page, because the move changes the folder the
  // apps came from.
  EXPECT_TRUE(plan->editsFolder);

  // Without y, both apps of the folder leave and nothing is left to keep it for.
  const Layout emptied = layoutWith({"a", "b"});
  plan = pickUp({app("a"), app("b")}, ItemGroupSource::workspace(), emptied).planMove(Dest::page("p2", 0, 0));
  ASSERT_TRUE(plan);
  EXPECT_EQ(folderNamed(plan->layout, "F"), nullptr);
  // The folder's icon goes from p1 along with the folder, while q keeps its cell (1, 0).
  EXPECT_EQ(pageNamed(plan->layout, "p1").placements.get(), (std::vector<Placement>{at(app("q"), 1, 0)}));
  EXPECT_TRUE(plan->editsFolder);
}

}  // namespace
