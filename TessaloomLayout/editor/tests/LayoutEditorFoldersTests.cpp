/*
 * Exercises the single-item folder edits of LayoutEditor: two ways to put an app into a folder,
 * plus renaming, deleting and looking up folders. Each test builds an editor from a Workspace,
 * picks an item up as an ItemMoveSession on the current layout, and hands that session to the
 * edit. A session has to be used before another edit is accepted, or it is refused as stale.
 * Accepted edits are checked through the resulting layout and the undo history, refused ones
 * through the EditError and an unchanged editor.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/LayoutEditor.h"
#include "test-support/FolderFixtures.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/ThrownError.h"

namespace {

namespace ts = tessaloom::testing;
using namespace tessaloom::editor;
using namespace tessaloom::model;
using tessaloom::plist::Value;
using ts::at;
using ts::FolderPages;
using ts::gap;
using Code = EditError::Case;

// Page p1: app A, folders F and G. Page p2: app B and a 2 x 2 widget W. Page p3, which
// has an unresolved item U: folder S. Dock: app D and folder H. App Bank: app K.
struct Workspace {
  // Tests override f and g to shape the two folders on p1. The rest of the layout is fixed, so
  // expected placements, Dock and App Bank contents can be written out by hand.
  FolderPages f = {{"f1", "f2"}};
  FolderPages g = {{"g1"}};
  std::optional<Value> metrics = std::nullopt;  // a captured layout with these metrics when set

  Layout build() const {
    // These are the apps that build() places by fixed name. Apps named in f and g are added below,
    // so a test can invent names such as f3 without declaring them elsewhere.
    std::vector<std::string> apps = {"A", "B", "D", "K", "h1", "s1"};
    for (const auto* pages : {&f, &g}) {
      for (const auto& page : *pages) {
        for (const auto& slot : page) {
          // An empty slot has no app ID to declare.
          if (slot) apps.push_back(*slot);
        }
      }
    }
    ts::LayoutBuilder builder;
    builder.apps(apps)
        .folder("F", "Games", f)
        .folder("G", "Work", g)
        .folder("H", "Tools", {{"h1"}})
        .folder("S", "Stranded", {{"s1"}})
        .widget("W", "small")
        .unknown("U")
        .page("p1", {at(Item::app("A"), 0, 0), at(Item::folder("F"), 1, 0), at(Item::folder("G"), 2, 0)})
        .page("p2", {at(Item::app("B"), 0, 0), at(Item::widget("W"), 0, 1, 2, 2)})
        .page("p3", {at(Item::folder("S"), 0, 0)}, {Item::unknown("U")})
        .dock({Item::app("D"), Item::folder("H")})
        .bank({Item::app("K")});
    // Without metrics the layout is not marked as captured at all, which is a different case from
    // a captured layout whose metrics are an empty dictionary.
    if (metrics) builder.captured(metrics);
    return builder.build();
  }
};

ItemMoveSession pickUp(const Item& item, const Layout& layout) {
  auto session = ItemMoveSession::make(item, layout);
  // ADD_FAILURE records the failure but does not leave the function, so the value() call below is
  // what stops a test that has no session.
  if (!session) ADD_FAILURE() << "cannot pick up " << item.id;
  return session.value();
}

// A session made on the layout before an unrelated accepted edit.
ItemMoveSession staleSession(LayoutEditor& editor, const Item& item) {
  // The pickup must come before the rename. The rename touches neither the item nor its place, and
  // still makes the session stale.
  ItemMoveSession session = pickUp(item, editor.current());
  editor.renameFolder("G", "Renamed");
  return session;
}

// One row of a refusal table. Rows that leave out id and maximum still check them: the error must
// then carry an empty ID and a maximum of 0.
struct Refusal {
  const char* name;
  Workspace workspace;
  std::function<void(LayoutEditor&)> operation;
  Code code;
  std::string id = {};
  int64_t maximum = 0;
};

// Each refusal throws the expected EditError and leaves the editor as it was.
void expectRefusals(const std::vector<Refusal>& refusals) {
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    // A fresh editor per row keeps the rows independent, even where the operation makes an
    // accepted edit first.
    LayoutEditor editor(r.workspace.build());
    const LayoutEditor before = editor;
    const auto error = ts::thrownError<EditError>([&] { r.operation(editor); });
    // The error is dereferenced below, so this has to be an ASSERT. It returns from the helper,
    // and the rows after a wrongly accepted edit are not run.
    ASSERT_TRUE(error.has_value()) << "accepted";
    // A stale pickup is prepared by an accepted edit; RefusedEditsLeaveTheEditorUnchanged
    // covers that case.
    if (r.code != Code::staleItemPickup) {
      EXPECT_EQ(editor, before);
    }
    // Comparing the names rather than the enum values makes a mismatch readable in the test
    // output.
    EXPECT_STREQ(caseName(error->errorCase()), caseName(r.code));
    EXPECT_EQ(error->id, r.id);
    EXPECT_EQ(error->maximum, r.maximum);
  }
}

// --- Moving an app into a folder ---

TEST(FolderEditsTests, PageAppMovesIntoAFolderSlotAndLeavesItsPage) {
  LayoutEditor editor(Workspace{}.build());
  const Layout start = editor.current();
  // Page and slot count from 0. F's page 0 holds f1 and f2, so slot 2 is the first free one.
  editor.moveItemIntoFolder(pickUp(Item::app("A"), start), "F", 0, 2);

  // The app lands in exactly the slot asked for, and the page is padded to nine slots: two apps,
  // A, then six gaps.
  EXPECT_EQ(ts::folderPages(editor.current(), "F"), (FolderPages{{"f1", "f2", "A", gap, gap, gap, gap, gap, gap}}));
  // F and G keep their columns 1 and 2; the cell that A left stays empty.
  EXPECT_EQ(editor.current().pages[0].placements.get(),
            (std::vector<Placement>{at(Item::folder("F"), 1, 0), at(Item::folder("G"), 2, 0)}));
  EXPECT_EQ(editor.history().size(), 1u);
  // Lists the move did not change stay shared with the layout before it.
  const Layout& previous = editor.history().back();
  EXPECT_TRUE(editor.current().apps.sharesStorageWith(previous.apps));
  EXPECT_TRUE(editor.current().dock.sharesStorageWith(previous.dock));
  EXPECT_TRUE(editor.current().bank.sharesStorageWith(previous.bank));
  EXPECT_TRUE(editor.current().widgets.sharesStorageWith(previous.widgets));
  // Page p1 did change, so sharing is checked one level down, on the placements of a page the move
  // did not touch.
  EXPECT_TRUE(editor.current().pages[1].placements.sharesStorageWith(previous.pages[1].placements));

  // Taking the app off its page and putting it into the folder is one history entry, so one undo
  // reverts both.
  EXPECT_TRUE(editor.undo());
  EXPECT_EQ(editor.current(), start);
}

// The target may be a folder in the Dock: H takes apps here, although deleteFolder and folderIndex
// refuse it.
TEST(FolderEditsTests, DockAndAppBankAppsMayEnterFolders) {
  const struct {
    const char* name;
    Item app;
    std::string folder;
    int64_t slot;
  } cases[] = {
      {"Dock app into a page folder", Item::app("D"), "F", 3},
      {"App Bank app into a Dock folder", Item::app("K"), "H", 1},
      {"Dock app into a Dock folder", Item::app("D"), "H", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutEditor editor(Workspace{}.build());
    editor.moveItemIntoFolder(pickUp(c.app, editor.current()), c.folder, 0, c.slot);
    const auto pages = ts::folderPages(editor.current(), c.folder);
    ASSERT_EQ(pages.size(), 1u);
    // The app must be in the slot it was dropped on. D goes to slot 3 of F while f1 and f2 fill
    // slots 0 and 1, so it does not slide down to slot 2.
    EXPECT_EQ(pages[0][static_cast<size_t>(c.slot)], c.app.id);
    const auto& dock = editor.current().dock.get();
    const auto& bank = editor.current().bank.get();
    // Both lists are checked for each row, whichever of them the app came from.
    EXPECT_EQ(std::count(dock.begin(), dock.end(), c.app), 0);
    EXPECT_EQ(std::count(bank.begin(), bank.end(), c.app), 0);
  }
}

TEST(FolderEditsTests, NewFolderPageFollowsAnyPageHoldingAnApp) {
  // Without a device limit the editor still passes the limit 15, so a partly filled
  // last page accepts a following page.
  LayoutEditor editor(Workspace{.metrics = Value(tessaloom::plist::Dictionary{})}.build());
  // F has one page, index 0, so index 1 asks for a new page right after it.
  editor.moveItemIntoFolder(pickUp(Item::app("A"), editor.current()), "F", 1, 4);
  // The new page gets its full nine slots with A at slot 4, while the existing page keeps its two
  // slots without padding.
  EXPECT_EQ(ts::folderPages(editor.current(), "F"),
            (FolderPages{{"f1", "f2"}, {gap, gap, gap, gap, "A", gap, gap, gap, gap}}));
}

TEST(FolderEditsTests, MoveIntoFolderRefusals) {
  const Workspace plain;
  // F already has two pages, so page 2 is the next one and would be allowed by position. That
  // leaves the limit as the reason for refusal.
  const Workspace limitTwo{.f = {{"f1"}, {"f2"}}, .metrics = ts::metricsWithFolderPageLimit(Value::integer(2))};
  const auto move = [](Item item, std::string folder, int64_t page, int64_t slot) {
    // Capturing by value keeps the arguments alive after move returns. The pickup happens when the
    // row runs, on that row's own editor, so the session is current.
    return [=](LayoutEditor& editor) { editor.moveItemIntoFolder(pickUp(item, editor.current()), folder, page, slot); };
  };
  // In the plain workspace F has one page: index 1 would be the next page, and index 2 is one too
  // far. Slot 1 is taken by f2. The stale pickup aims at slot 3, which is free, so the destination
  // cannot be what is refused.
  expectRefusals({
      {"app already in a folder", plain, move(Item::app("f1"), "G", 0, 3), Code::itemNotMovable},
      {"widget", plain, move(Item::widget("W"), "F", 0, 3), Code::itemNotMovable},
      {"folder", plain, move(Item::folder("G"), "F", 0, 3), Code::itemNotMovable},
      {"unknown folder", plain, move(Item::app("A"), "nowhere", 0, 3), Code::folderNotFound, "nowhere"},
      {"folder on a page with unresolved items", plain, move(Item::app("A"), "S", 0, 3), Code::itemNotMovable},
      {"taken slot", plain, move(Item::app("A"), "F", 0, 1), Code::invalidFolderDestination},
      {"page past the next one", plain, move(Item::app("A"), "F", 2, 0), Code::invalidFolderDestination},
      {"device limit of 2 pages", limitTwo, move(Item::app("A"), "F", 2, 0), Code::folderPageLimitExceeded, "", 2},
      {"stale pickup", plain,
       [](LayoutEditor& editor) { editor.moveItemIntoFolder(staleSession(editor, Item::app("A")), "F", 0, 3); },
       Code::staleItemPickup},
  });
}

TEST(FolderEditsTests, RefusedEditsLeaveTheEditorUnchanged) {
  LayoutEditor editor(Workspace{}.build());
  // The rename inside staleSession is an accepted edit, so the copy to compare with has to be
  // taken after it.
  const ItemMoveSession stale = staleSession(editor, Item::app("A"));
  const LayoutEditor before = editor;

  // These run in turn on the same editor. That works because each one must leave it as it was, and
  // the inner pickups always read the current layout.
  const std::function<void()> refused[] = {
      [&] { editor.moveItemIntoFolder(stale, "F", 0, 3); },
      [&] { editor.placeItemInFolderSlot(stale, "F", 0, 3); },
      [&] { editor.moveItemIntoFolder(pickUp(Item::app("A"), editor.current()), "F", 0, 0); },
      [&] { editor.placeItemInFolderSlot(pickUp(Item::app("f1"), editor.current()), "G", 0, 9); },
      [&] { editor.renameFolder("F", "   "); },
      [&] { editor.deleteFolder("H"); },
  };
  for (size_t i = 0; i < std::size(refused); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(ts::thrownError<EditError>(refused[i]).has_value());
    EXPECT_EQ(editor, before);
  }
}

// --- Moving an app between folder slots ---

TEST(FolderEditsTests, SlotMovesWithinAPageReorder) {
  // The app is taken out first and then inserted, with the slot capped at the end of the page.
  // Moving f1 to slot 2 leaves {f2, f3} and inserts after f3; slot 8 ends up in the same place.
  const struct {
    const char* name;
    std::string app;
    int64_t slot;
    FolderPages expected;
  } cases[] = {
      {"first to slot 2", "f1", 2, {{"f2", "f3", "f1"}}},
      {"first to slot 8 goes last", "f1", 8, {{"f2", "f3", "f1"}}},
      {"last to slot 0", "f3", 0, {{"f3", "f1", "f2"}}},
      {"middle to slot 0", "f2", 0, {{"f2", "f1", "f3"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutEditor editor(Workspace{.f = {{"f1", "f2", "f3"}}}.build());
    editor.placeItemInFolderSlot(pickUp(Item::app(c.app), editor.current()), "F", 0, c.slot);
    // Unlike moveItemIntoFolder, a slot move leaves the page packed and does not pad it to nine
    // slots.
    EXPECT_EQ(ts::folderPages(editor.current(), "F"), c.expected);
    EXPECT_EQ(editor.history().size(), 1u);
  }
}

TEST(FolderEditsTests, DroppingOnItsOwnSlotChangesNothing) {
  LayoutEditor editor(Workspace{.f = {{"f1", "f2", "f3"}}}.build());
  const Layout start = editor.current();
  // f2 already sits at page 0, slot 1. The edit is accepted without an error but must not add a
  // history entry, or an undo would appear to do nothing.
  editor.placeItemInFolderSlot(pickUp(Item::app("f2"), start), "F", 0, 1);
  EXPECT_EQ(editor.current(), start);
  EXPECT_FALSE(editor.canUndo());
}

TEST(FolderEditsTests, SlotMovesAcrossPagesAndFolders) {
  // The page index refers to the pages as they were before the move. With {{"f1"}, {"f3"}},
  // dropping f1 on page 1 puts it behind f3, and only then does the emptied page 0 go, leaving
  // {{"f3", "f1"}}.
  const struct {
    const char* name;
    Workspace workspace;
    std::string app;
    std::string folder;
    int64_t page;
    int64_t slot;
    FolderPages expectedF;  // empty: F was deleted
    FolderPages expectedG;
  } cases[] = {
      {"to the next page of the same folder",
       {.f = {{"f1", "f2"}, {"f3"}}},
       "f1",
       "F",
       1,
       0,
       {{"f2"}, {"f1", "f3"}},
       {{"g1"}}},
      {"emptied origin page disappears", {.f = {{"f1"}, {"f3"}}}, "f1", "F", 1, 5, {{"f3", "f1"}}, {{"g1"}}},
      {"onto a new page of the same folder", {.f = {{"f1", "f2"}}}, "f1", "F", 1, 4, {{"f2"}, {"f1"}}, {{"g1"}}},
      {"into another folder, pushing apps toward the end",
       {.f = {{"f1", "f2"}}, .g = {{"g1", "g2"}}},
       "f1",
       "G",
       0,
       1,
       {{"f2"}},
       {{"g1", "f1", "g2"}}},
      {"past the last app of a padded page", {.g = {{"g1", gap, gap}}}, "f2", "G", 0, 6, {{"f1"}}, {{"g1", "f2"}}},
      {"onto a new page of another folder", {.g = {{"g1", gap}}}, "f2", "G", 1, 3, {{"f1"}}, {{"g1", gap}, {"f2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutEditor editor(c.workspace.build());
    // The destination page is packed, so a high slot means the end: {"g1", gap, gap} with f2
    // dropped on slot 6 becomes {"g1", "f2"}. A page that takes no part keeps its gaps, as {"g1",
    // gap} does when f2 opens a new page after it.
    editor.placeItemInFolderSlot(pickUp(Item::app(c.app), editor.current()), c.folder, c.page, c.slot);
    EXPECT_EQ(ts::folderPages(editor.current(), "F"), c.expectedF);
    EXPECT_EQ(ts::folderPages(editor.current(), "G"), c.expectedG);
  }
}

TEST(FolderEditsTests, FolderEmptiedByAMoveIsDeletedAndOneUndoRestoresIt) {
  LayoutEditor editor(Workspace{.f = {{"f1"}}}.build());
  const Layout start = editor.current();
  // f1 is F's last app, so the move must also remove F's definition and its placement on p1. In G
  // it takes slot 0 and pushes g1 to slot 1.
  editor.placeItemInFolderSlot(pickUp(Item::app("f1"), start), "G", 0, 0);

  EXPECT_FALSE(ts::hasFolder(editor.current(), "F"));
  EXPECT_EQ(editor.current().pages[0].placements.get(),
            (std::vector<Placement>{at(Item::app("A"), 0, 0), at(Item::folder("G"), 2, 0)}));
  EXPECT_EQ(ts::folderPages(editor.current(), "G"), (FolderPages{{"f1", "g1"}}));
  // The move and the removal of the folder share one history entry.
  EXPECT_EQ(editor.history().size(), 1u);

  EXPECT_TRUE(editor.undo());
  EXPECT_EQ(editor.current(), start);
}

TEST(FolderEditsTests, SlotMoveRefusals) {
  const Workspace plain;
  const auto place = [](std::string app, std::string folder, int64_t page, int64_t slot) {
    return [=](LayoutEditor& editor) {
      editor.placeItemInFolderSlot(pickUp(Item::app(app), editor.current()), folder, page, slot);
    };
  };
  // Nine apps fill a page, so an insertion would have to push one off the end. The move is refused
  // instead of spilling onto another page.
  FolderPages nineApps = {{"g1", "g2", "g3", "g4", "g5", "g6", "g7", "g8", "g9"}};
  // Valid slots are 0 to 8. A gap between two apps is refused on the origin as well as the target
  // page, whereas trailing gaps are accepted in the test above. An unknown target folder counts as
  // an invalid destination here, not as folderNotFound. A new page also needs an app on the page
  // before it: G as {{"g1"}, {gap, gap}} refuses page 2.
  expectRefusals({
      {"app not in a folder", plain, place("A", "F", 0, 0), Code::invalidFolderDestination},
      {"unknown target folder", plain, place("f1", "nowhere", 0, 0), Code::invalidFolderDestination},
      {"slot 9", plain, place("f1", "G", 0, 9), Code::invalidFolderDestination},
      {"negative slot", plain, place("f1", "G", 0, -1), Code::invalidFolderDestination},
      {"negative page", plain, place("f1", "G", -1, 0), Code::invalidFolderDestination},
      {"page past the next one", plain, place("f1", "G", 2, 0), Code::invalidFolderDestination},
      {"target page holding nine apps", {.g = nineApps}, place("f1", "G", 0, 0), Code::invalidFolderDestination},
      {"origin page with a gap between apps",
       {.f = {{"f1", gap, "f2"}}},
       place("f1", "G", 0, 0),
       Code::invalidFolderDestination},
      {"target page with a gap between apps",
       {.g = {{"g1", gap, "g2"}}},
       place("f1", "G", 0, 0),
       Code::invalidFolderDestination},
      {"new page after a last page without apps",
       {.g = {{"g1"}, {gap, gap}}},
       place("f1", "G", 2, 0),
       Code::invalidFolderDestination},
      {"device limit of 2 pages",
       {.g = {{"g1"}, {"g2"}}, .metrics = ts::metricsWithFolderPageLimit(Value::integer(2))},
       place("f1", "G", 2, 0),
       Code::folderPageLimitExceeded,
       "",
       2},
      {"stale pickup", plain,
       [](LayoutEditor& editor) { editor.placeItemInFolderSlot(staleSession(editor, Item::app("f1")), "G", 0, 0); },
       Code::staleItemPickup},
  });
}

// --- Renaming, deleting, and which folders may be edited ---

TEST(FolderEditsTests, RenameFolder) {
  // The outer spaces and the newline are trimmed before the name is stored. Exactly 64 characters
  // are still accepted; the refusals below show 65 failing with a maximum of 64.
  const struct {
    const char* name;
    std::string folder;
    std::string newName;
    std::string expected;
  } cases[] = {
      {"page folder, name trimmed", "F", "  Fun \n", "Fun"},
      {"Dock folder", "H", "Utilities", "Utilities"},
      {"64-scalar name", "G", std::string(64, 'n'), std::string(64, 'n')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutEditor editor(Workspace{}.build());
    editor.renameFolder(c.folder, c.newName);
    for (const auto& folder : editor.current().folders) {
      if (folder.id == c.folder) {
        EXPECT_EQ(folder.displayName, c.expected);
      }
    }
    EXPECT_EQ(editor.history().size(), 1u);
  }

  const Workspace plain;
  // The last name contains a null character, so its length is passed explicitly; without it the
  // string would end after A. The 9 counts bytes in UTF-8: five up to C, three for U+202E and one
  // for D.
  expectRefusals({
      {"unknown folder", plain, [](LayoutEditor& e) { e.renameFolder("nowhere", "X"); }, Code::folderNotFound,
       "nowhere"},
      {"folder on a page with unresolved items", plain, [](LayoutEditor& e) { e.renameFolder("S", "X"); },
       Code::itemNotMovable},
      {"blank name", plain, [](LayoutEditor& e) { e.renameFolder("F", " \t "); }, Code::invalidFolderName},
      {"65 scalars", plain, [](LayoutEditor& e) { e.renameFolder("F", std::string(65, 'n')); }, Code::nameTooLong, "",
       64},
      {"control and override characters", plain,
       [](LayoutEditor& e) { e.renameFolder("F", std::string("A\0B\nC\u202eD", 9)); },
       Code::nameHasDisallowedCharacters},
  });
}

TEST(FolderEditsTests, DeleteFolderSendsItsAppsToTheAppBank) {
  LayoutEditor editor(Workspace{.f = {{"f1", gap, "f2"}, {"f3"}}}.build());
  editor.deleteFolder("F");
  EXPECT_FALSE(ts::hasFolder(editor.current(), "F"));
  EXPECT_EQ(editor.current().pages[0].placements.get(),
            (std::vector<Placement>{at(Item::app("A"), 0, 0), at(Item::folder("G"), 2, 0)}));
  // Apps are appended behind K in page and slot order, and the gap between f1 and f2 leaves
  // nothing behind.
  EXPECT_EQ(editor.current().bank.get(),
            (std::vector<Item>{Item::app("K"), Item::app("f1"), Item::app("f2"), Item::app("f3")}));
  EXPECT_TRUE(editor.undo());
  EXPECT_TRUE(ts::hasFolder(editor.current(), "F"));

  // A folder standing in the App Bank leaves it, and its apps take its place at the end.
  Layout banked = Workspace{}.build();
  // G is the last placement on p1. It has to come off the page before it joins the App Bank, so
  // that the folder stands in one place only.
  banked.pages.edit()[0].placements.edit().pop_back();
  banked.bank.edit().push_back(Item::folder("G"));
  LayoutEditor bankEditor(banked);
  bankEditor.deleteFolder("G");
  EXPECT_EQ(bankEditor.current().bank.get(), (std::vector<Item>{Item::app("K"), Item::app("g1")}));

  const Workspace plain;
  // H can be renamed but not deleted, since it stands in the Dock. S shares its page with an
  // unresolved item, which blocks both edits.
  expectRefusals({
      {"Dock folder", plain, [](LayoutEditor& e) { e.deleteFolder("H"); }, Code::itemNotMovable},
      {"folder on a page with unresolved items", plain, [](LayoutEditor& e) { e.deleteFolder("S"); },
       Code::itemNotMovable},
      {"unknown folder", plain, [](LayoutEditor& e) { e.deleteFolder("nowhere"); }, Code::folderNotFound, "nowhere"},
  });
}

TEST(FolderEditsTests, FolderIndexNamesEditableFolders) {
  Layout layout = Workspace{}.build();
  // Moves G from p1 to the App Bank, to show that a folder there still counts as editable.
  layout.pages.edit()[0].placements.edit().pop_back();
  layout.bank.edit().push_back(Item::folder("G"));
  LayoutEditor editor(layout);
  // The indices follow the order in which build() adds the folders, F and then G; moving G to the
  // App Bank does not change its index.
  EXPECT_EQ(editor.folderIndex("F"), 0u);
  EXPECT_EQ(editor.folderIndex("G"), 1u);

  const struct {
    const char* id;
    Code code;
  } refusals[] = {
      {"H", Code::itemNotMovable},
      {"S", Code::itemNotMovable},
      {"nowhere", Code::folderNotFound},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.id);
    // The returned index is of no interest here, only the error thrown in its place.
    const auto error = ts::thrownError<EditError>([&] { editor.folderIndex(r.id); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->errorCase(), r.code);
  }
}

}  // namespace
