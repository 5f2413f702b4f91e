/*
 * Checks the life of one carried item: pick it up from a layout, ask where it came from and what a
 * drop would push aside, preview the drop, then commit it to an editor. A session belongs to the
 * layout it was made from, so a commit works only while the editor still holds that layout. Most
 * tests start from one shared layout, and those that need a special arrangement build their own.
 * Refusals show up as an empty optional, except for a stale commit, which throws.
 */
#include <gtest/gtest.h>

#include "TessaloomLayout/editor/ItemMoveSession.h"
#include "TessaloomLayout/editor/LayoutEditor.h"
#include "test-support/EditorFixtures.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/ThrownError.h"

using namespace tessaloom::editor;
using namespace tessaloom::model;
namespace fx = tessaloom::testing;
using fx::at;
using Dest = MoveDestination;
using Origin = ItemMoveSession::FolderOrigin;

namespace {

// Inside the table loops the name c means the current case and hides this file's app c; the tables
// themselves are written before that and still mean the app.
const Item a = Item::app("a");
const Item b = Item::app("b");
const Item c = Item::app("c");
const Item d = Item::app("d");
const Item e = Item::app("e");
const Item x = Item::app("x");
const Item y = Item::app("y");
const Item f = Item::folder("f");
const Item w = Item::widget("w");
const Item v = Item::widget("v");
const Item u = Item::unknown("u");

// p1: a, b, folder f [x, y] and a 2 x 2 widget w; p2 holds c and waits on the unknown
// item u; Dock d, e; App Bank a widget v with a remembered placement.
fx::LayoutBuilder sessionBuilder() {
  // Widget w covers columns 0 and 1 of rows 1 and 2, so (1, 2) is its last cell. Page p3 is empty
  // and serves as a free target.
  fx::LayoutBuilder builder;
  builder.apps({"a", "b", "c", "d", "e", "x", "y"})
      .folder("f", "Tools", {{"x", "y"}})
      .widget("w", "small")
      .widget("v", "medium")
      .unknown("u")
      .page("p1", {at(a, 0, 0), at(b, 1, 0), at(f, 2, 0), at(w, 0, 1, 2, 2)})
      .page("p2", {at(c, 0, 0)}, {u})
      .page("p3", {})
      .dock({d, e})
      .bank({v})
      .bankedWidget("v", at(v, 0, 2, 4, 2));
  return builder;
}

Layout sessionLayout() { return sessionBuilder().captured(); }

// For tests that need a session to exist: a refused pickup throws with the item's id, so an empty
// optional is never dereferenced.
ItemMoveSession pickUp(const Item& item, const Layout& layout) {
  auto session = ItemMoveSession::make(item, layout);
  if (!session) throw std::logic_error("cannot pick up " + item.id);
  return *session;
}

}  // namespace

TEST(ItemMoveSession, PickUp) {
  struct Case {
    const char* label;
    Item item;
    bool picked;
  };
  const Case cases[] = {
      {"page app", a, true},
      {"page folder", f, true},
      {"page widget", w, true},
      {"Dock app", d, true},
      {"app in a placed folder", x, true},
      {"banked widget with a remembered placement", v, true},
      {"unknown item", u, false},
      {"app on a page with unresolved items", c, false},
      {"item nowhere", Item::app("ghost"), false},
  };
  // Being on a page is not enough: c has a normal placement on p2, but the unresolved item there
  // blocks the pickup.
  Layout layout = sessionLayout();
  for (const auto& c : cases) EXPECT_EQ(ItemMoveSession::make(c.item, layout).has_value(), c.picked) << c.label;

  Layout forgotten = sessionLayout();
  // Widget v is still in the App Bank; only its remembered placement is gone, so the session has
  // no size or cells to take from it.
  forgotten.bankedWidgetPlacements = std::map<std::string, Placement>{};
  EXPECT_FALSE(ItemMoveSession::make(v, forgotten)) << "banked widget without a remembered placement";
}

TEST(ItemMoveSession, FolderOriginNeedsAPlacedFolder) {
  // Folder f holds y on its second page, after an empty slot.
  auto base = [] {
    // Every call returns a new builder, so one case's pages and Dock do not leak into the next.
    fx::LayoutBuilder builder;
    builder.apps({"a", "d", "x", "y"}).folder("f", "Tools", {{"x"}, {std::nullopt, "y"}}).unknown("u");
    return builder;
  };
  struct Case {
    const char* label;
    Layout layout;
    std::optional<Origin> origin;
  };
  // Both indexes count from zero and the empty slot keeps its place, so y is at page 1, slot 1.
  // The last case differs from ItemGroupMoveSession, which does accept a folder on a page with
  // unresolved items.
  const Case cases[] = {
      {"on a page", base().page("p1", {at(a, 0, 0), at(f, 1, 0)}, {}).dock({d}).bank({u}), Origin{"f", 1, 1}},
      {"in the Dock", base().page("p1", {at(a, 0, 0)}).dock({d, f}).bank({u}), Origin{"f", 1, 1}},
      {"in the App Bank", base().page("p1", {at(a, 0, 0)}).dock({d}).bank({u, f}), Origin{"f", 1, 1}},
      {"only on a page with unresolved items", base().page("p1", {at(a, 0, 0), at(f, 1, 0)}, {u}).dock({d}),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ItemMoveSession::folderOrigin(y, c.layout), c.origin);
    // Without a folder origin the app stands nowhere else and cannot be picked up.
    auto session = ItemMoveSession::make(y, c.layout);
    EXPECT_EQ(session.has_value(), c.origin.has_value());
    if (session) {
      EXPECT_EQ(session->folderOrigin(), c.origin);
    }
  }
  EXPECT_EQ(ItemMoveSession::folderOrigin(f, cases[0].layout), std::nullopt) << "only apps have one";
}

TEST(ItemMoveSession, SourceCellsAndFootprint) {
  // A footprint keeps the source's size and takes the given column and row: w, 2 x 2 at (0, 1),
  // becomes 2 x 2 at (2, 3). The banked widget v uses its remembered 4 x 2 placement, and a Dock
  // app counts as one cell at (0, 0).
  Layout layout = sessionLayout();
  EXPECT_EQ(pickUp(w, layout).sourceCells(), (CellRect{0, 1, 2, 2}));
  EXPECT_EQ(pickUp(w, layout).footprint(2, 3), (CellRect{2, 3, 2, 2}));
  EXPECT_EQ(pickUp(v, layout).sourceCells(), (CellRect{0, 2, 4, 2}));
  EXPECT_EQ(pickUp(b, layout).sourceCells(), (CellRect{1, 0, 1, 1}));
  // A Dock app has no source page.
  EXPECT_EQ(pickUp(d, layout).sourceCells(), (CellRect{0, 0, 1, 1}));
  EXPECT_EQ(pickUp(d, layout).footprint(2, 3), (CellRect{2, 3, 1, 1}));
}

TEST(ItemMoveSession, Occupant) {
  Layout layout = sessionLayout();
  struct Case {
    const char* label;
    Item item;
    Dest destination;
    std::optional<Item> occupant;
  };
  // An occupant is a single item that the drop would push aside, so targets that are empty,
  // missing or only insert have none. The carried item never counts as its own occupant, and
  // neither does the folder that x comes from. Widget w dropped at (2, 0) would cover folder f,
  // but a widget displaces nothing, so the answer is empty there too.
  const Case cases[] = {
      {"page app onto a 1 x 1 app", a, Dest::page("p1", 1, 0), b},
      {"page app onto a folder", a, Dest::page("p1", 2, 0), f},
      {"page app onto a widget's cell", a, Dest::page("p1", 1, 2), std::nullopt},
      {"page app onto an empty cell", a, Dest::page("p3", 0, 0), std::nullopt},
      {"page app onto its own cell", a, Dest::page("p1", 0, 0), std::nullopt},
      {"page app off the grid", a, Dest::page("p1", 4, 0), std::nullopt},
      {"page with unresolved items", a, Dest::page("p2", 0, 0), std::nullopt},
      {"missing page", a, Dest::page("nope", 0, 0), std::nullopt},
      {"Dock icon", a, Dest::dock(1), e},
      {"the carried Dock icon itself", e, Dest::dock(1), std::nullopt},
      {"Dock slot past the end", a, Dest::dock(2), std::nullopt},
      {"Dock gap", a, Dest::dockInsertion(0), std::nullopt},
      {"App Bank", a, Dest::bank(), std::nullopt},
      {"a widget pushes nothing aside", w, Dest::page("p1", 2, 0), std::nullopt},
      {"folder app onto a page app", x, Dest::page("p1", 0, 0), a},
      {"folder app onto a Dock icon", x, Dest::dock(0), d},
      {"folder app onto an empty cell", x, Dest::page("p3", 0, 0), std::nullopt},
      {"folder app onto the App Bank", x, Dest::bank(), std::nullopt},
      {"folder app onto its folder's icon", x, Dest::page("p1", 2, 0), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pickUp(c.item, layout).occupant(c.destination), c.occupant) << c.label;
}

TEST(ItemMoveSession, OccupantIsNoneOverTwoItems) {
  // Two items share the target cell (a layout that is not valid, as a picture may be).
  Layout layout = fx::LayoutBuilder().apps({"a", "b", "c"}).page("p1", {at(a, 0, 0), at(b, 1, 1), at(c, 1, 1)});
  // With b and c both at (1, 1) there is no single item to name, so the result is the same as for
  // the empty cell (1, 0).
  EXPECT_EQ(pickUp(a, layout).occupant(Dest::page("p1", 1, 1)), std::nullopt);
  EXPECT_EQ(pickUp(a, layout).occupant(Dest::page("p1", 1, 0)), std::nullopt);
}

// The occupant of an app carried out of a folder is the item the drop pushes into the
// folder slot, never an item that only shifts because the emptied folder goes away.
TEST(ItemMoveSession, OccupantOfAFolderAppIsWhatEntersTheFolder) {
  const Item folder = Item::folder("F");
  struct Case {
    const char* label;
    Layout layout;
    Dest destination;
    std::optional<Item> occupant;
  };
  // Folder F holds only a, so carrying a out empties F and the items after it move up. In the Dock
  // [F, b], a drop on index 1 pushes b into the folder slot, which makes b the occupant; in the
  // App Bank with the same order, b merely changes position.
  const Case cases[] = {
      {"one-app folder in the App Bank, dropped on the App Bank",
       fx::LayoutBuilder().apps({"a", "b", "c"}).folder("F", "F", {{"a"}}).page("p1", {at(c, 0, 0)}).bank({folder, b}),
       Dest::bank(), std::nullopt},
      {"one-app folder in the Dock, dropped on the other Dock icon",
       fx::LayoutBuilder().apps({"a", "b", "c"}).folder("F", "F", {{"a"}}).page("p1", {at(c, 0, 0)}).dock({folder, b}),
       Dest::dock(1), b},
      {"one-app folder on a page, dropped on an app of that page",
       fx::LayoutBuilder().apps({"a", "b"}).folder("F", "F", {{"a"}}).page("p1", {at(folder, 0, 0), at(b, 1, 0)}),
       Dest::page("p1", 1, 0), b},
      {"one-app folder on a page, dropped on an empty cell",
       fx::LayoutBuilder().apps({"a", "b"}).folder("F", "F", {{"a"}}).page("p1", {at(folder, 0, 0), at(b, 1, 0)}),
       Dest::page("p1", 2, 0), std::nullopt},
  };
  for (const auto& c : cases) {
    const ItemMoveSession session = pickUp(a, c.layout);
    // Makes sure that an empty occupant in this table belongs to an accepted drop and not to a
    // refused one.
    ASSERT_TRUE(session.previewLayout(c.destination)) << c.label;
    EXPECT_EQ(session.occupant(c.destination), c.occupant) << c.label;
  }
  // The App Bank case as drawn: b only shifts left when F goes.
  const Layout& banked = cases[0].layout;
  // The bank goes from [F, b] to [b, a]: F disappears, b moves from index 1 to 0, and a is added
  // at the end.
  EXPECT_EQ(fx::itemIDs(*pickUp(a, banked).previewLayout(Dest::bank())->bank), (std::vector<std::string>{"b", "a"}));
}

TEST(ItemMoveSession, PreviewIsTheMoveOnAScratchEditor) {
  Layout layout = sessionLayout();
  ItemMoveSession session = pickUp(a, layout);
  // The preview is compared with a real move on a separate editor, so the whole resulting layout
  // has to match, including where the displaced b ends up.
  LayoutEditor editor(layout);
  editor.moveItem(a, Dest::page("p1", 1, 0));
  EXPECT_EQ(session.previewLayout(Dest::page("p1", 1, 0)), editor.current());
  // A drop the editor refuses, by rule or by validation.
  EXPECT_EQ(session.previewLayout(Dest::dock(5)), std::nullopt);
  EXPECT_EQ(session.previewLayout(Dest::page("p1", 1, 2)), std::nullopt);

  Layout invalid = layout;
  // The pickup itself still succeeds with a both on p1 and in the Dock, since pickUp would throw
  // otherwise. The refusal therefore comes from the preview, even though the target cell on p3 is
  // free.
  invalid.dock.edit().push_back(a);  // a now stands twice
  EXPECT_EQ(pickUp(a, invalid).previewLayout(Dest::page("p3", 0, 0)), std::nullopt);
}

TEST(ItemMoveSession, CommitRefusesAStalePickup) {
  Layout layout = sessionLayout();
  ItemMoveSession session = pickUp(a, layout);
  LayoutEditor editor(layout);
  // The rename touches neither a nor the target cell, but any difference from the layout the
  // session was made from makes the pickup stale.
  editor.renamePage("p3", "Spare");
  // Copied after the rename, so the later comparison shows that the refused commit changed nothing
  // in the editor.
  LayoutEditor before = editor;
  EXPECT_EQ(fx::thrownError<EditError>([&] { session.commit(Dest::page("p3", 0, 0), editor); }),
            EditError(EditError::Case::staleItemPickup));
  EXPECT_EQ(editor, before);

  // A new pickup from the editor's current layout is the way past the stale state, and the same
  // drop then goes through.
  ItemMoveSession fresh = pickUp(a, editor.current());
  fresh.commit(Dest::page("p3", 0, 0), editor);
  EXPECT_EQ(fx::placementOf(editor.current(), a)->pageID, "p3");
  // Two entries, for the rename and the accepted move; the refused commit adds none.
  EXPECT_EQ(editor.history().size(), 2u);
}
