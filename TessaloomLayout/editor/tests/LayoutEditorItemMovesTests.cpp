/*
 * Runs LayoutEditor::moveItem through drops that change nothing, refusals, exchanges, trips to and
 * from the App Bank, and apps leaving folders. The tests build an editor from a small fixture
 * layout, make a move or two, and compare the current layout, the history or the thrown error with
 * literal expectations. Cells are given as column, then row, so what occupies a cell in the
 * fixture decides whether a drop lands, exchanges or is refused. Moving an item in the fixture
 * therefore changes the meaning of the cases that aim at its cell.
 */
#include <gtest/gtest.h>

#include "TessaloomLayout/editor/LayoutEditor.h"
#include "test-support/EditorFixtures.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/ThrownError.h"

using namespace tessaloom::editor;
using namespace tessaloom::model;
namespace fx = tessaloom::testing;
using fx::at;
using Code = EditError::Case;
using Dest = MoveDestination;

namespace {

// These ids must match the strings that moveBuilder defines, because the placements refer to the
// definitions by id.
const Item a = Item::app("a");
const Item b = Item::app("b");
const Item c = Item::app("c");
const Item d = Item::app("d");
const Item e = Item::app("e");
const Item h = Item::app("h");
const Item i = Item::app("i");
const Item x = Item::app("x");
const Item y = Item::app("y");
const Item z = Item::app("z");
const Item f = Item::folder("f");
const Item g = Item::folder("g");
const Item w = Item::widget("w");
const Item u = Item::unknown("u");

// p1: a, b, folder f [x, y] and a 2 x 2 widget; p2: c and folder g [z]; p3 empty.
// Dock d, e, h (capacity 4); App Bank i and an unknown item.
fx::LayoutBuilder moveBuilder(PlacementOrigin widgetOrigin = PlacementOrigin::supplied) {
  // Returning the builder and not a finished layout lets a test replace the Dock and App Bank, or
  // choose whether the layout carries provenance. The origin is a parameter for the widget alone,
  // since widgets keep theirs when they move.
  fx::LayoutBuilder builder;
  builder.apps({"a", "b", "c", "d", "e", "h", "i", "x", "y", "z"})
      .folder("f", "Tools", {{"x", "y"}})
      .folder("g", "Games", {{"z"}})
      .widget("w", "small")
      .unknown("u")
      .page("p1", {at(a, 0, 0), at(b, 1, 0), at(f, 2, 0), at(w, 0, 1, 2, 2, widgetOrigin)})
      .page("p2", {at(c, 0, 0), at(g, 1, 0)})
      .page("p3", {})
      .dock({d, e, h})
      .bank({i, u});
  return builder;
}

// captured() gives the layout its provenance, and with it a moved app or folder is expected to
// carry the manualDraft origin.
Layout moveLayout() { return moveBuilder().captured(); }

// Gives nullopt when the item stands on no page, which is also the answer for an item in the Dock,
// the App Bank or a folder. The page id is written only on success, so the caller's string is left
// as it was otherwise.
std::optional<Placement> placed(const Layout& layout, const Item& item, std::string* pageID = nullptr) {
  auto found = fx::placementOf(layout, item);
  if (!found) return std::nullopt;
  if (pageID) *pageID = found->pageID;
  return found->placement;
}

// Returns null when the folder is gone, which the deletion test relies on. The pointer leads into
// the given layout, so use it before the editor changes again.
const Folder* folderNamed(const Layout& layout, const std::string& id) {
  for (const auto& folder : layout.folders)
    if (folder.id == id) return &folder;
  return nullptr;
}

// The origin expected on apps and folders that an edit has put in a new place in a captured
// layout.
constexpr auto manual = PlacementOrigin::manualDraft;

}  // namespace

TEST(ItemMoves, DropsThatChangeNothingAddNoHistory) {
  struct Case {
    Item item;
    Dest destination;
  };
  // The Dock is d, e, h, so e is at index 1. Gap 1 lies before it and gap 2 after it, and once e
  // is lifted out both put it back at index 1.
  const Case cases[] = {
      {a, Dest::page("p1", 0, 0)},  // its own cell
      {w, Dest::page("p1", 0, 1)},  // a widget on its own cells
      {d, Dest::dock(0)},           // its own Dock slot
      {i, Dest::bank()},            // already banked
      {e, Dest::dockInsertion(1)},  // the gap before itself
      {e, Dest::dockInsertion(2)},  // the gap after itself
  };
  // The loop variable c hides the item c declared above, so inside the body c means the case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item.id);
    Layout layout = moveLayout();
    LayoutEditor editor(layout);
    editor.moveItem(c.item, c.destination);
    EXPECT_EQ(editor.current(), layout);
    // Equality alone would not show an entry pushed for an identical layout, so the history is
    // checked as well.
    EXPECT_FALSE(editor.canUndo());
  }
}

TEST(ItemMoves, DockInsertionCountsTheGapBeforeTheItemLeaves) {
  struct Case {
    Item item;
    // Gaps run from 0 to the Dock's size and are counted while the item still stands in the Dock.
    int64_t gap;
    std::vector<std::string> dock;
  };
  // A fourth app fills the Dock, which shows that reordering within a full Dock is not refused for
  // lack of room.
  const Item j = Item::app("j");
  // For d into gap 3 of d, e, h, j, the gap lies between h and j. Lifting d out shifts that gap to
  // index 2, which gives e, h, d, j. An item to the right of the gap needs no shift: h into gap 1
  // lands at index 1.
  const Case cases[] = {
      {d, 3, {"e", "h", "d", "j"}}, {d, 4, {"e", "h", "j", "d"}}, {j, 0, {"j", "d", "e", "h"}},
      {e, 3, {"d", "h", "e", "j"}}, {h, 1, {"d", "h", "e", "j"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item.id + " into " + std::to_string(c.gap));
    Layout layout = fx::LayoutBuilder().apps({"d", "e", "h", "j"}).dock({d, e, h, j}).captured();
    LayoutEditor editor(layout);
    editor.moveItem(c.item, Dest::dockInsertion(c.gap));
    EXPECT_EQ(fx::itemIDs(editor.current().dock), c.dock);
    EXPECT_EQ(editor.history().size(), 1u);
  }
}

TEST(ItemMoves, PageAppIntoTheDock) {
  LayoutEditor editor(moveLayout());
  // Gap 1 lies between d and e. The Dock holds three of its four apps, so a goes in and nothing is
  // pushed out.
  editor.moveItem(a, Dest::dockInsertion(1));
  EXPECT_EQ(fx::itemIDs(editor.current().dock), (std::vector<std::string>{"d", "a", "e", "h"}));
  EXPECT_FALSE(placed(editor.current(), a));
}

TEST(ItemMoves, FullDockRefusesInsertionButExchanges) {
  fx::LayoutBuilder builder = moveBuilder();
  // App i joins the Dock here, so the App Bank is set again without it; otherwise i would occur
  // twice.
  builder.dock({d, e, h, i}).bank({u});
  Layout full = builder.captured();

  LayoutEditor editor(full);
  // An insertion would need a fifth slot. The exchanges below keep the count at four, which is why
  // they succeed on the same Dock.
  EXPECT_EQ(fx::thrownError<EditError>([&] { editor.moveItem(a, Dest::dockInsertion(1)); }),
            EditError(Code::invalidDockDestination));
  EXPECT_EQ(editor.current(), full);

  const Item dockItems[] = {d, e, h, i};
  for (int64_t index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    // Each slot needs a fresh editor, because after one exchange a is no longer on the page.
    LayoutEditor exchange(full);
    exchange.moveItem(a, Dest::dock(index));
    const Layout& now = exchange.current();
    EXPECT_EQ(now.dock[index], a);
    EXPECT_EQ(now.dock.size(), 4u);
    // The displaced Dock app takes the cell a left, column 0 and row 0, and counts as placed by
    // hand.
    EXPECT_EQ(placed(now, dockItems[index]), at(dockItems[index], 0, 0, 1, 1, manual));
    EXPECT_FALSE(placed(now, a));
  }
}

TEST(ItemMoves, RefusedDestinations) {
  struct Case {
    const char* label;
    Item item;
    Dest destination;
    EditError error;
  };
  // With three apps in the Dock the usable slots are 0 to 2 and the usable gaps 0 to 3. Slot 3 and
  // gap 4 are thus the first ones out of range, although the capacity is four.
  const Case cases[] = {
      {"widget onto the Dock", w, Dest::dock(0), EditError(Code::invalidDockDestination)},
      {"widget into a Dock gap", w, Dest::dockInsertion(0), EditError(Code::invalidDockDestination)},
      {"gap before the start", a, Dest::dockInsertion(-1), EditError(Code::invalidDockDestination)},
      {"gap after the end", a, Dest::dockInsertion(4), EditError(Code::invalidDockDestination)},
      {"Dock slot past the end", a, Dest::dock(3), EditError(Code::invalidDockDestination)},
      {"negative Dock slot", a, Dest::dock(-1), EditError(Code::invalidDockDestination)},
      {"unknown item to a page", u, Dest::page("p3", 0, 0), EditError(Code::itemNotMovable)},
      {"unknown item to the Dock", u, Dest::dock(0), EditError(Code::itemNotMovable)},
      {"unknown item to a Dock gap", u, Dest::dockInsertion(0), EditError(Code::itemNotMovable)},
      {"unknown item to the App Bank", u, Dest::bank(), EditError(Code::itemNotMovable)},
      {"missing page", a, Dest::page("nope", 0, 0), EditError::pageNotFound("nope")},
      {"app nowhere in the layout", Item::app("ghost"), Dest::bank(), EditError(Code::itemNotInWorkspace)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Layout layout = moveLayout();
    LayoutEditor editor(layout);
    EXPECT_EQ(fx::thrownError<EditError>([&] { editor.moveItem(c.item, c.destination); }), c.error);
    // A refusal must leave neither a half-moved item nor a history entry behind.
    EXPECT_EQ(editor.current(), layout);
    EXPECT_FALSE(editor.canUndo());
  }
}

TEST(ItemMoves, DroppingOntoAWidgetIsRefusedByValidation) {
  LayoutEditor editor(moveLayout());
  // This edit gives the editor a history before the refused move, so the comparison at the end
  // starts from more than a fresh editor.
  editor.renamePage("p3", "Spare");
  LayoutEditor before = editor;
  // The widget covers columns 0 to 1 and rows 1 to 2, so the target is its lower right cell.
  // Unlike an icon, a widget is not exchanged, and the refusal arrives as validation issues
  // instead of an EditError.
  auto issues = fx::validationIssuesOf([&] { editor.moveItem(c, Dest::page("p1", 1, 2)); });
  // Stops the test here if nothing was refused, since the next line dereferences the result.
  ASSERT_TRUE(issues);
  EXPECT_NE(std::find(issues->begin(), issues->end(), "overlap"), issues->end());
  EXPECT_EQ(editor, before);
}

TEST(ItemMoves, IconsExchangePlacesWithTheItemTheyAreDroppedOn) {
  struct Case {
    const char* label;
    Item item;
    Dest destination;
    Item other;
  };
  // In the last case g starts on p2 at (1, 0) and a on p1 at (0, 0). Afterwards g is on p1 at (0,
  // 0) and a on p2 at (1, 0).
  const Case cases[] = {
      {"app onto an app", a, Dest::page("p1", 1, 0), b},
      {"app onto a folder", a, Dest::page("p1", 2, 0), f},
      {"folder onto an app on another page", g, Dest::page("p1", 0, 0), a},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Layout layout = moveLayout();
    LayoutEditor editor(layout);
    std::string itemPage, otherPage;
    // Copied before the move, because the place the item leaves is where the other one must
    // arrive. The dereference needs an item that stands on a page, as those in the table do.
    Placement itemBefore = *placed(layout, c.item, &itemPage);
    editor.moveItem(c.item, c.destination);
    const Layout& now = editor.current();
    std::string nowItemPage, nowOtherPage;
    EXPECT_EQ(placed(now, c.item, &nowItemPage), at(c.item, c.destination.column, c.destination.row, 1, 1, manual));
    EXPECT_EQ(nowItemPage, c.destination.pageID);
    EXPECT_EQ(placed(now, c.other, &nowOtherPage),
              at(c.other, itemBefore.cells.column, itemBefore.cells.row, 1, 1, manual));
    EXPECT_EQ(nowOtherPage, itemPage);
    // Both halves of the exchange share one history entry, so a single undo takes them back
    // together.
    EXPECT_EQ(editor.history().size(), 1u);
  }
}

TEST(ItemMoves, ExchangesWithTheDockAndTheAppBank) {
  {
    SCOPED_TRACE("Dock icons swap");
    LayoutEditor editor(moveLayout());
    // Slots 0 and 2 trade contents and e stays in the middle. An insertion at the end would have
    // given e, h, d instead.
    editor.moveItem(d, Dest::dock(2));
    EXPECT_EQ(fx::itemIDs(editor.current().dock), (std::vector<std::string>{"h", "e", "d"}));
  }
  {
    SCOPED_TRACE("Dock icon onto a page app");
    LayoutEditor editor(moveLayout());
    editor.moveItem(e, Dest::page("p1", 1, 0));
    EXPECT_EQ(fx::itemIDs(editor.current().dock), (std::vector<std::string>{"d", "b", "h"}));
    EXPECT_EQ(placed(editor.current(), e), at(e, 1, 0, 1, 1, manual));
  }
  {
    SCOPED_TRACE("App Bank app onto a page app");
    LayoutEditor editor(moveLayout());
    // App c takes the front position that i had in the App Bank. A plain move to the App Bank
    // appends at the end instead, as the next test shows.
    editor.moveItem(i, Dest::page("p2", 0, 0));
    EXPECT_EQ(fx::itemIDs(editor.current().bank), (std::vector<std::string>{"c", "u"}));
    EXPECT_EQ(placed(editor.current(), i), at(i, 0, 0, 1, 1, manual));
  }
  {
    SCOPED_TRACE("App Bank app onto a Dock icon");
    LayoutEditor editor(moveLayout());
    editor.moveItem(i, Dest::dock(1));
    EXPECT_EQ(fx::itemIDs(editor.current().dock), (std::vector<std::string>{"d", "i", "h"}));
    EXPECT_EQ(fx::itemIDs(editor.current().bank), (std::vector<std::string>{"e", "u"}));
  }
}

TEST(ItemMoves, AppToTheAppBankAndBack) {
  for (bool captured : {true, false}) {
    SCOPED_TRACE(captured ? "captured" : "without provenance");
    Layout layout = captured ? moveBuilder().captured().build() : moveBuilder().build();
    LayoutEditor editor(layout);
    editor.moveItem(a, Dest::bank());
    EXPECT_FALSE(placed(editor.current(), a));
    EXPECT_EQ(fx::itemIDs(editor.current().bank), (std::vector<std::string>{"i", "u", "a"}));

    editor.moveItem(a, Dest::page("p3", 3, 5));
    // The manualDraft mark records a departure from a captured layout. Without provenance there is
    // nothing to depart from, and the placement is expected as supplied.
    auto origin = captured ? PlacementOrigin::manualDraft : PlacementOrigin::supplied;
    std::string pageID;
    EXPECT_EQ(placed(editor.current(), a, &pageID), at(a, 3, 5, 1, 1, origin));
    EXPECT_EQ(pageID, "p3");
    EXPECT_EQ(fx::itemIDs(editor.current().bank), (std::vector<std::string>{"i", "u"}));
    EXPECT_EQ(editor.history().size(), 2u);
  }
}

TEST(ItemMoves, WidgetRemembersItsSizeAndOriginInTheAppBank) {
  // An origin other than the default makes it visible if a move were to reset it or mark it as
  // made by hand.
  LayoutEditor editor(moveBuilder(PlacementOrigin::orderBasedDraft).captured());
  editor.moveItem(w, Dest::bank());
  EXPECT_FALSE(placed(editor.current(), w));
  EXPECT_EQ(editor.current().bank->back(), w);
  EXPECT_EQ(editor.current().bankedWidgetPlacements.get(),
            (std::map<std::string, Placement>{{"w", at(w, 0, 1, 2, 2, PlacementOrigin::orderBasedDraft)}}));

  // The destination supplies only column 2 and row 4; the 2 x 2 size and the origin come from the
  // placement remembered in the App Bank.
  editor.moveItem(w, Dest::page("p3", 2, 4));
  EXPECT_EQ(placed(editor.current(), w), at(w, 2, 4, 2, 2, PlacementOrigin::orderBasedDraft));
  // The remembered placement must go once the widget is back on a page.
  EXPECT_TRUE(editor.current().bankedWidgetPlacements->empty());
  EXPECT_EQ(fx::itemIDs(editor.current().bank), (std::vector<std::string>{"i", "u"}));
}

TEST(ItemMoves, BankedWidgetWithoutARememberedSizeCannotMove) {
  // The widget is banked without an entry in bankedWidgetPlacements, so no size is known for it.
  // The page is empty, which rules out lack of room as the reason for the refusal.
  Layout layout = fx::LayoutBuilder().widget("w").page("p1", {}).bank({w}).captured();
  LayoutEditor editor(layout);
  EXPECT_EQ(fx::thrownError<EditError>([&] { editor.moveItem(w, Dest::page("p1", 0, 0)); }),
            EditError(Code::itemNotMovable));
}

TEST(ItemMoves, AMoveSharesTheUntouchedListsWithTheHistory) {
  LayoutEditor editor(moveLayout());
  editor.moveItem(a, Dest::page("p1", 3, 5));
  // The newest history entry is the layout as it stood just before the move.
  const Layout& before = editor.history().back();
  const Layout& now = editor.current();
  // Storage is compared and not content, because a move that copied equal lists would pass an
  // equality check.
  EXPECT_TRUE(now.apps.sharesStorageWith(before.apps));
  EXPECT_TRUE(now.folders.sharesStorageWith(before.folders));
  EXPECT_TRUE(now.widgets.sharesStorageWith(before.widgets));
  EXPECT_TRUE(now.unknownItems.sharesStorageWith(before.unknownItems));
  EXPECT_TRUE(now.dock.sharesStorageWith(before.dock));
  EXPECT_TRUE(now.bank.sharesStorageWith(before.bank));
  EXPECT_TRUE(now.bankedWidgetPlacements.sharesStorageWith(before.bankedWidgetPlacements));
  EXPECT_TRUE(now.pages.get()[1].placements.sharesStorageWith(before.pages.get()[1].placements));
  EXPECT_TRUE(now.pages.get()[2].placements.sharesStorageWith(before.pages.get()[2].placements));
  // Only p1 changes, with a going from (0, 0) to (3, 5). It needs a list of its own, or the
  // history entry would change with it.
  EXPECT_FALSE(now.pages.get()[0].placements.sharesStorageWith(before.pages.get()[0].placements));
}

// --- Apps leaving folders ---

TEST(ItemMovesFromFolders, LastAppOfAOnePageFolderToTheAppBankDeletesTheFolder) {
  Layout layout = moveLayout();
  LayoutEditor editor(layout);
  // App z is all that g holds, so its leaving empties the folder. The folder's definition and its
  // icon on p2 must both go.
  editor.moveItem(z, Dest::bank());
  const Layout& now = editor.current();
  EXPECT_FALSE(folderNamed(now, "g"));
  EXPECT_FALSE(placed(now, g));
  EXPECT_EQ(fx::itemIDs(now.bank), (std::vector<std::string>{"i", "u", "z"}));
  EXPECT_EQ(editor.history().size(), 1u);

  // One undo has to bring back the app's slot, the folder and its icon, since they went in a
  // single step.
  EXPECT_TRUE(editor.undo());
  EXPECT_EQ(editor.current(), layout);
}

TEST(ItemMovesFromFolders, AppLandsAndTheFolderPageClosesTheGap) {
  LayoutEditor editor(moveLayout());
  editor.moveItem(x, Dest::page("p3", 1, 1));
  EXPECT_EQ(placed(editor.current(), x), at(x, 1, 1, 1, 1, manual));
  // App y moves up to the first slot, and no empty slot is left where x was.
  EXPECT_EQ(folderNamed(editor.current(), "f")->pages, (std::vector<std::vector<std::optional<std::string>>>{{"y"}}));
  EXPECT_EQ(editor.history().size(), 1u);
}

TEST(ItemMovesFromFolders, ExchangeAcrossTheFolderBoundary) {
  struct Case {
    const char* label;
    Dest destination;
    Item other;
  };
  const Case cases[] = {
      {"onto a page app", Dest::page("p1", 0, 0), a},
      {"onto a page app on another page", Dest::page("p2", 0, 0), c},
      {"onto a Dock icon", Dest::dock(1), e},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Layout layout = moveLayout();
    LayoutEditor editor(layout);
    editor.moveItem(x, c.destination);
    const Layout& now = editor.current();
    // App x held the first slot of f, so the other app must appear in that same slot, ahead of y.
    EXPECT_EQ(folderNamed(now, "f")->pages, (std::vector<std::vector<std::optional<std::string>>>{{c.other.id, "y"}}));
    EXPECT_FALSE(placed(now, c.other));
    // The displaced app goes into the folder and must not land in the App Bank.
    EXPECT_EQ(fx::itemIDs(now.bank), (std::vector<std::string>{"i", "u"}));
    if (c.destination.kind == Dest::Kind::dock) {
      EXPECT_EQ(fx::itemIDs(now.dock), (std::vector<std::string>{"d", "x", "h"}));
    } else {
      EXPECT_EQ(placed(now, x), at(x, c.destination.column, c.destination.row, 1, 1, manual));
    }
    EXPECT_EQ(editor.history().size(), 1u);
  }
}

TEST(ItemMovesFromFolders, RefusedDrops) {
  struct Case {
    const char* label;
    Item item;
    Dest destination;
    EditError error;
  };
  // The icon of f stands on p1 at (2, 0) and that of g on p2 at (1, 0). An app from a page may
  // trade places with a folder, but here the trade would put a folder inside a folder. Gap 5 is
  // past the last gap, 3.
  const Case cases[] = {
      {"onto its own folder's icon", x, Dest::page("p1", 2, 0), EditError(Code::invalidFolderDestination)},
      {"onto another folder's icon", x, Dest::page("p2", 1, 0), EditError(Code::invalidFolderDestination)},
      {"missing page", x, Dest::page("nope", 0, 0), EditError::pageNotFound("nope")},
      {"past the Dock's end", x, Dest::dockInsertion(5), EditError(Code::invalidDockDestination)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Layout layout = moveLayout();
    LayoutEditor editor(layout);
    EXPECT_EQ(fx::thrownError<EditError>([&] { editor.moveItem(c.item, c.destination); }), c.error);
    EXPECT_EQ(editor.current(), layout);
    EXPECT_FALSE(editor.canUndo());
  }
}
