/*
 * Follows the making of a new folder from the first gathered app to the finished, undoable edit. A
 * `FolderCreationSession` starts from a layout, gathers and releases apps in its own folder, and
 * derives a resulting layout while its original stays as it was. Committing hands the session to a
 * `LayoutEditor`, which refuses it if the editor's layout has changed since. Group moves made
 * meanwhile go to the editor and bring the session's original up to date. Most refusal tests
 * compare copies taken before the call to show that nothing changed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/EditError.h"
#include "TessaloomLayout/editor/FolderCreationSession.h"
#include "TessaloomLayout/editor/ItemGroupMoveSession.h"
#include "TessaloomLayout/editor/LayoutEditor.h"
#include "platform/crypto/Uuid.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/ThrownError.h"

using namespace tessaloom::editor;
using namespace tessaloom::model;
namespace tt = tessaloom::testing;

namespace {

using Slots = std::vector<std::optional<std::string>>;
// Used for an empty folder slot, for an absent page limit, and for a group gathered without a
// requested slot.
constexpr auto kNone = std::nullopt;

Item app(const std::string& id) { return Item::app(id); }

// Page p1: a b c F1 on the first row, a 2 x 2 widget below; page p2: d; page pU holds an
// unresolved item. Dock [dockApp] of capacity 2, App Bank [e]. Folder F1 holds x.
tt::LayoutBuilder baseBuilder(int64_t dockCapacity = 2) {
  // The grid is 4 columns by 6 rows, so (3, 5) is the last cell, and column 4 or row 6 lies
  // outside.
  tt::LayoutBuilder builder({4, 6}, dockCapacity);
  builder.apps({"a", "b", "c", "d", "e", "x", "dockApp"})
      .folder("F1", "Old", {{"x"}})
      .widget("w")
      .unknown("u")
      .page("p1", {tt::at(app("a"), 0, 0), tt::at(app("b"), 1, 0), tt::at(app("c"), 2, 0),
                   tt::at(Item::folder("F1"), 3, 0), tt::at(Item::widget("w"), 0, 1, 2, 2)})
      .page("p2", {tt::at(app("d"), 0, 0)})
      .page("pU", {}, {Item::unknown("u")})
      .dock({app("dockApp")})
      .bank({app("e")});
  // Returns the builder, not a layout, so that a test can still add captured metrics before
  // building.
  return builder;
}

Layout baseLayout() { return baseBuilder().build(); }

// Takes the layout by value, so the caller's copy is not changed. The new folder goes last in the
// list, where a session puts it too.
Layout withFolderAppended(Layout layout, const Folder& folder) {
  layout.folders.edit().push_back(folder);
  return layout;
}

// An empty folder has one page with no slots in it, not an empty list of pages; comparisons with a
// fresh session depend on that.
Folder emptyFolder(const std::string& id, const std::string& name = "Folder") {
  return Folder{id, name, {Slots{}}, {}};
}

// A folder page of 9 slots with the given apps from slot 0 on.
Slots page9(std::vector<std::optional<std::string>> apps) {
  // The added slots are empty. Use this for a page that `collect` has written, which is padded to
  // nine slots; a page packed by `release` lists just its apps, and the two compare as different.
  apps.resize(9);
  return apps;
}

// Page p, placements in order.
const std::vector<Placement>& placementsOf(const Layout& layout, size_t page) {
  // The reference points into the layout's own list, so it must not be kept once that list is
  // edited or gone.
  return layout.pages.get()[page].placements.get();
}

// --- Starting a session ---

TEST(FolderCreationSessionTest, NewSessionHoldsAnEmptyFolderAppendedToTheOriginal) {
  // A fresh session defines the folder in the resulting layout but places it on no page, in the
  // Dock or in the App Bank. It gets a place only when the session is committed.
  const Layout layout = baseLayout();
  const FolderCreationSession session(layout, "N");

  EXPECT_EQ(session.folder(), emptyFolder("N"));
  EXPECT_TRUE(session.folder().opaqueState.empty());
  EXPECT_TRUE(session.collected().empty());
  EXPECT_TRUE(session.released().empty());
  EXPECT_EQ(session.original(), layout);
  EXPECT_EQ(session.layout(), withFolderAppended(layout, emptyFolder("N")));
}

// The device's reported limit is used when it is positive, but never above 15. Without a report,
// or with a report of zero, the limit is 15.
TEST(FolderCreationSessionTest, MaximumPagesComesFromTheReportedLimit) {
  struct Case {
    const char* name;
    std::optional<int64_t> reported;  // none: no provenance
    int64_t expected;
  };
  const Case cases[] = {
      {"no provenance", kNone, 15},
      {"reported zero counts as none", 0, 15},
      {"reported two", 2, 2},
      {"reported forty is clamped", 40, 15},
  };
  for (const Case& c : cases) {
    tt::LayoutBuilder builder = baseBuilder();
    // Metrics are added only for rows with a reported value, because adding them is what gives the
    // layout a provenance.
    if (c.reported) builder.captured(tt::metricsWithFolderPageLimit(tessaloom::plist::Value::integer(*c.reported)));
    const FolderCreationSession session(builder.build(), "N");
    EXPECT_EQ(session.maximumPages(), std::optional<int64_t>(c.expected)) << c.name;
  }
}

// --- Gathering single apps ---

TEST(FolderCreationSessionTest, CollectPutsTheAppInTheFolderAndTheResultingLayoutTakesItAway) {
  // The app from the page and the one from the App Bank go to the slots asked for, so slot 1
  // between them stays empty.
  const Layout layout = baseLayout();
  FolderCreationSession session(layout, "N");
  session.collect(app("a"), 0, 0);
  session.collect(app("e"), 0, 2);

  // The list keeps the order of gathering, whatever slots the apps stand in.
  EXPECT_EQ(session.collected(), (std::vector<std::string>{"a", "e"}));
  EXPECT_EQ(session.folder().pages, (std::vector<Slots>{page9({"a", kNone, "e"})}));
  EXPECT_EQ(session.original(), layout) << "the gathered apps stay in the original";

  // The expected layout is put together by hand from the original: a leaves p1, e leaves the App
  // Bank, and the folder definition holding both is appended.
  Layout expected = layout;
  auto& p1 = expected.pages.edit()[0].placements.edit();
  // a is the first placement of p1 in the fixture; the other icons keep their cells.
  p1.erase(p1.begin());
  expected.bank = std::vector<Item>{};
  expected.folders.edit().push_back(Folder{"N", "Folder", {page9({"a", kNone, "e"})}, {}});
  EXPECT_EQ(session.layout(), expected);
}

// `canCollect` and `collect` must agree: whatever the first denies, the second refuses as not
// movable. The row "app standing nowhere" covers an identifier that has no place in the layout at
// all.
TEST(FolderCreationSessionTest, AppsThatMayNotBeGatheredAreRefused) {
  struct Case {
    const char* name;
    Item item;
  };
  const Case cases[] = {
      {"already gathered", app("a")},         {"Dock app", app("dockApp")},  {"app in another folder", app("x")},
      {"folder", Item::folder("F1")},         {"widget", Item::widget("w")}, {"unknown item", Item::unknown("u")},
      {"app standing nowhere", app("ghost")},
  };
  for (const Case& c : cases) {
    FolderCreationSession session(baseLayout(), "N");
    // With a in slot 0, the later attempt at slot 1 aims at a free slot, so a refusal must come
    // from the item and not from the destination.
    session.collect(app("a"), 0, 0);
    const FolderCreationSession before = session;

    EXPECT_FALSE(session.canCollect(c.item)) << c.name;
    const auto error = tt::thrownError<EditError>([&] { session.collect(c.item, 0, 1); });
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->errorCase(), EditError::Case::itemNotMovable) << c.name;
    EXPECT_EQ(session, before) << c.name;
  }
  // The counterpart to the refusals: an App Bank app may be gathered.
  EXPECT_TRUE(FolderCreationSession(baseLayout(), "N").canCollect(app("e")));
}

// The second page may be opened although the first holds a single app, because the limit of two
// allows it. The third page fails, and the error carries the limit so that it can be shown.
TEST(FolderCreationSessionTest, GatheringBeyondTheReportedPageLimitFails) {
  const Layout layout =
      baseBuilder().captured(tt::metricsWithFolderPageLimit(tessaloom::plist::Value::integer(2))).build();
  FolderCreationSession session(layout, "N");
  session.collect(app("a"), 0, 0);
  session.collect(app("b"), 1, 0);
  ASSERT_EQ(session.folder().pages.size(), 2u);
  const FolderCreationSession before = session;

  const auto error = tt::thrownError<EditError>([&] { session.collect(app("c"), 2, 0); });
  EXPECT_EQ(error, EditError::folderPageLimitExceeded(2));
  EXPECT_EQ(session, before);
}

TEST(FolderCreationSessionTest, IntakeRefusalsPassThroughAndLeaveTheSessionUnchanged) {
  FolderCreationSession session(baseLayout(), "N");
  session.collect(app("a"), 0, 4);
  const FolderCreationSession before = session;

  // With a in slot 4 of the only page: a taken slot, a slot past the last, a negative slot, a page
  // beyond the next new one, and a negative page. Page 1 is not listed because collecting there
  // would open a new page.
  for (const auto& destination : {std::pair<int64_t, int64_t>{0, 4}, {0, 9}, {0, -1}, {3, 0}, {-1, 0}}) {
    const int64_t page = destination.first;
    const int64_t slot = destination.second;
    const auto error = tt::thrownError<EditError>([&] { session.collect(app("b"), page, slot); });
    ASSERT_TRUE(error) << page << "," << slot;
    EXPECT_EQ(error->errorCase(), EditError::Case::invalidFolderDestination) << page << "," << slot;
    EXPECT_EQ(session, before);
  }
}

// --- Releasing ---

TEST(FolderCreationSessionTest, ReleasingAnAppThatWasNeverGatheredChangesNothing) {
  FolderCreationSession session(baseLayout(), "N");
  session.collect(app("a"), 0, 0);
  const FolderCreationSession before = session;

  // The folder item has the same identifier as the gathered app a, yet a stays: an item is matched
  // by its kind as well as its id. Since the whole session is compared, these items must not be
  // recorded as released either.
  session.release({app("b"), app("dockApp"), Item::widget("w"), Item::folder("a")});
  EXPECT_EQ(session, before);
}

TEST(FolderCreationSessionTest, ReleasingEveryAppLeavesOneEmptyPageAndTheAppsBackInPlace) {
  const Layout layout = baseLayout();
  FolderCreationSession session(layout, "N");
  session.collect(app("a"), 0, 0);
  session.collect(app("e"), 1, 0);

  // The apps are released in another order than they were gathered, which must make no difference.
  session.release({app("e"), app("a")});
  EXPECT_TRUE(session.collected().empty());
  // Released apps are remembered even though they are back in place, because a later group
  // gathering treats them differently.
  EXPECT_EQ(session.released(), (std::set<std::string>{"a", "e"}));
  // The last page is kept when everything has gone, so the folder matches that of a new session.
  EXPECT_EQ(session.folder(), emptyFolder("N"));
  // The original still has a in its cell and e in the App Bank, so taking them off the gathered
  // list is enough to bring them back there.
  EXPECT_EQ(session.layout(), withFolderAppended(layout, emptyFolder("N")));
}

// Starts with gaps on two pages, a at slot 3 of page 0 and c at slot 4 of page 1, to show that
// packing happens page by page and not across the folder.
TEST(FolderCreationSessionTest, ReleasingCompactsOnlyThePagesThatHeldReleasedApps) {
  FolderCreationSession session(baseLayout(), "N");
  session.collect(app("a"), 0, 3);
  session.collect(app("b"), 1, 0);
  session.collect(app("c"), 1, 4);
  session.collect(app("d"), 2, 0);

  // The widget was never gathered and is skipped; it does not make the release of b and d fail.
  session.release({app("b"), app("d"), Item::widget("w")});
  EXPECT_EQ(session.collected(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(session.released(), (std::set<std::string>{"b", "d"}));
  // Page 0 held no released app and keeps its gaps; page 1 keeps only c, packed; page 2
  // is left empty and goes.
  EXPECT_EQ(session.folder().pages, (std::vector<Slots>{page9({kNone, kNone, kNone, "a"}), Slots{"c"}}));
}

// --- Gathering a held group ---

TEST(FolderCreationSessionTest, AGroupWithAReleasedAppIsInsertedAmongTheFoldersApps) {
  // One released app in a group is enough to change how the whole group is gathered: it is
  // inserted at the slot and pushes later apps along, instead of looking for free slots.
  FolderCreationSession session(baseLayout(), "N");
  session.collect(app("a"), 0, 0);
  session.collect(app("b"), 0, 1);
  session.collect(app("c"), 0, 2);
  session.release({app("b")});
  // Releasing b packed the page, so c now stands in slot 1, the very slot the group asks for next.
  ASSERT_EQ(session.folder().pages, (std::vector<Slots>{Slots{"a", "c"}}));

  // Slot 1 is taken by c, and that is no obstacle here: b and d take slots 1 and 2, and c moves to
  // 3.
  const auto placements = session.collectGroup({app("b"), app("d")}, 0, 1);
  EXPECT_EQ(placements, (std::vector<ItemGroupPlacement>{ItemGroupPlacement::inFolder(app("b"), 0, 1),
                                                         ItemGroupPlacement::inFolder(app("d"), 0, 2)}));
  EXPECT_EQ(session.folder().pages, (std::vector<Slots>{Slots{"a", "b", "d", "c"}}));
  // The group is added at the end in its own order, so this list no longer matches the slot order
  // a, b, d, c.
  EXPECT_EQ(session.collected(), (std::vector<std::string>{"a", "c", "b", "d"}));
  // b is gathered again and therefore no longer counts as released.
  EXPECT_TRUE(session.released().empty());
}

TEST(FolderCreationSessionTest, AGroupOfNeverReleasedAppsFillsFreeSlots) {
  FolderCreationSession session(baseLayout(), "N");
  session.collect(app("a"), 0, 0);
  session.collect(app("c"), 0, 2);
  session.collect(app("b"), 0, 1);
  session.release({app("b")});
  ASSERT_EQ(session.folder().pages, (std::vector<Slots>{Slots{"a", "c"}}));
  // Collecting d at slot 4 pads the packed page to nine slots again, which leaves slots 2 and 3
  // free before it.
  session.collect(app("d"), 0, 4);

  // e was never released: it fills the first free slot, 2; d stays at 4.
  const auto placements = session.collectGroup({app("e")}, 0, kNone);
  EXPECT_EQ(placements, (std::vector<ItemGroupPlacement>{ItemGroupPlacement::inFolder(app("e"), 0, 2)}));
  EXPECT_EQ(session.folder().pages, (std::vector<Slots>{page9({"a", "c", "e", kNone, "d"})}));
  // b is still marked as released, yet e was not inserted. What counts is whether the group itself
  // holds a released app, not whether the session has any.
  EXPECT_EQ(session.released(), (std::set<std::string>{"b"}));
  EXPECT_EQ(session.collected(), (std::vector<std::string>{"a", "c", "d", "e"}));
}

// A single unsuitable item refuses the whole group. In the mixed rows b comes first and could be
// gathered alone, so the unchanged session shows that no part of the group is taken in.
TEST(FolderCreationSessionTest, GroupsThatMayNotBeGatheredAreRefused) {
  struct Case {
    const char* name;
    std::vector<Item> items;
    // The folder has one page at that point, so page 3 is past the next page that could be opened.
    int64_t page;
    EditError::Case code;
  };
  const Case cases[] = {
      {"empty group", {}, 0, EditError::Case::itemNotMovable},
      {"repeated app", {app("b"), app("b")}, 0, EditError::Case::itemNotMovable},
      {"widget in the group", {app("b"), Item::widget("w")}, 0, EditError::Case::itemNotMovable},
      {"already gathered", {app("b"), app("a")}, 0, EditError::Case::itemNotMovable},
      {"Dock app", {app("dockApp")}, 0, EditError::Case::itemNotMovable},
      {"app in another folder", {app("x")}, 0, EditError::Case::itemNotMovable},
      {"page beyond the end", {app("b")}, 3, EditError::Case::invalidFolderDestination},
  };
  for (const Case& c : cases) {
    FolderCreationSession session(baseLayout(), "N");
    session.collect(app("a"), 0, 0);
    const FolderCreationSession before = session;
    const auto error = tt::thrownError<EditError>([&] { session.collectGroup(c.items, c.page, kNone); });
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->errorCase(), c.code) << c.name;
    EXPECT_EQ(session, before) << c.name;
  }
}

// The search for room runs onward from the requested slot and does not turn back. Slot 8 is taken,
// so b would need a second page, which the limit of one forbids, although slots 0 to 7 are free.
TEST(FolderCreationSessionTest, AGroupBeyondTheReportedPageLimitFails) {
  const Layout layout =
      baseBuilder().captured(tt::metricsWithFolderPageLimit(tessaloom::plist::Value::integer(1))).build();
  FolderCreationSession session(layout, "N");
  session.collect(app("a"), 0, 8);
  const FolderCreationSession before = session;

  const auto error = tt::thrownError<EditError>([&] { session.collectGroup({app("b")}, 0, 8); });
  EXPECT_EQ(error, EditError::folderPageLimitExceeded(1));
  EXPECT_EQ(session, before);
}

// --- Naming ---

TEST(FolderCreationSessionTest, RenameTrimsAndRefusesBlankOrOverlongNames) {
  FolderCreationSession session(baseLayout(), "N");
  // Spaces and the line break around the name are removed before it is stored.
  session.rename("  Work\n");
  EXPECT_EQ(session.folder().displayName, std::optional<std::string>("Work"));

  // A name of nothing but white space is empty after trimming, and is refused instead of clearing
  // the old name.
  const auto blank = tt::thrownError<EditError>([&] { session.rename(" \n\t "); });
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->errorCase(), EditError::Case::invalidFolderName);
  const auto tooLong = tt::thrownError<EditError>([&] { session.rename(std::string(65, 'n')); });
  EXPECT_EQ(tooLong, EditError::nameTooLong(64));
  // The length 9 is needed because the text contains a zero byte; without it the string would end
  // after "A" and be an acceptable name. The count is A, the zero byte, B, the line break and C,
  // then three UTF-8 bytes for U+202E, then D.
  const auto hostile = tt::thrownError<EditError>([&] { session.rename(std::string("A\0B\nC\u202eD", 9)); });
  EXPECT_EQ(hostile, EditError::nameHasDisallowedCharacters());
  // None of the three refusals has touched the name set before them.
  EXPECT_EQ(session.folder().displayName, std::optional<std::string>("Work"));

  // Exactly 64 characters is still allowed; 65 was refused above.
  session.rename(std::string(64, 'n'));
  EXPECT_EQ(session.folder().displayName, std::optional<std::string>(std::string(64, 'n')));
}

// --- Creating the folder in the editor ---

TEST(FolderCreationEditorTest, CreateFolderRefusesUnacceptableDestinations) {
  struct Case {
    const char* name;
    Layout layout;
    MoveDestination destination;
  };
  // Capacity 1 with one icon already in place, so neither gap can take another item.
  const Layout fullDock = baseBuilder(1).build();
  // Dock gaps run from 0 to the number of icons, here 0 and 1, so -1 and 2 lie outside. A drop
  // onto an icon is refused even with room in the Dock. The widget starts at (0, 1) and is two
  // cells each way, so it covers (1, 2).
  const Case cases[] = {
      {"gap at the end of a full Dock", fullDock, MoveDestination::dockInsertion(1)},
      {"gap before the first icon of a full Dock", fullDock, MoveDestination::dockInsertion(0)},
      {"Dock insertion before the start", baseLayout(), MoveDestination::dockInsertion(-1)},
      {"Dock insertion past the end", baseLayout(), MoveDestination::dockInsertion(2)},
      {"onto a Dock icon", baseLayout(), MoveDestination::dock(0)},
      {"onto a Dock icon with room in the Dock", baseBuilder(4).build(), MoveDestination::dock(0)},
      {"cell covered by a widget", baseLayout(), MoveDestination::page("p1", 1, 2)},
      {"cell of another app", baseLayout(), MoveDestination::page("p1", 1, 0)},
      {"column outside the grid", baseLayout(), MoveDestination::page("p1", 4, 0)},
      {"row outside the grid", baseLayout(), MoveDestination::page("p1", 0, 6)},
      {"negative column", baseLayout(), MoveDestination::page("p1", -1, 5)},
      {"page with unresolved items", baseLayout(), MoveDestination::page("pU", 0, 0)},
      {"unknown page", baseLayout(), MoveDestination::page("nowhere", 0, 0)},
  };
  for (const Case& c : cases) {
    // Editor and session start from the same layout, which rules out a stale session as the cause
    // of the refusal.
    LayoutEditor editor(c.layout);
    FolderCreationSession session(c.layout, "N");
    // e comes from the App Bank, so gathering it frees none of the cells or Dock places tried
    // here.
    session.collect(app("e"), 0, 0);
    const LayoutEditor before = editor;

    const auto error = tt::thrownError<EditError>([&] { editor.createFolder(session, c.destination); });
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->errorCase(), EditError::Case::invalidFolderDestination) << c.name;
    EXPECT_EQ(editor, before) << c.name;
  }
}

// Gathering the apps, defining the folder and placing it must arrive in the editor together. Each
// row names a destination and the complete layout expected after it, so a change elsewhere in the
// layout would fail as well.
TEST(FolderCreationEditorTest, CreateFolderPlacesTheFolderAtTheDestinationAsOneChange) {
  const Layout layout = baseLayout();
  const Item folder = Item::folder("N");
  // The gathered page is padded to nine slots, and the folder keeps the default name because it is
  // never renamed.
  const Folder created{"N", "Folder", {page9({"e"})}, {}};
  // The expected layout: e gathered out of the App Bank, N defined, then `place` puts N.
  const auto expect = [&](const std::function<void(Layout&)>& place) {
    // Works on a copy, so that each row starts from the same untouched layout.
    Layout expected = layout;
    expected.bank = std::vector<Item>{};
    expected.folders.edit().push_back(created);
    place(expected);
    return expected;
  };
  struct Case {
    const char* name;
    MoveDestination destination;
    Layout expected;
  };
  const Case cases[] = {
      {"free page cell", MoveDestination::page("p2", 1, 0),
       expect([&](Layout& l) { l.pages.edit()[1].placements.edit().push_back(tt::at(folder, 1, 0)); })},
      {"last cell of the grid", MoveDestination::page("p1", 3, 5),
       expect([&](Layout& l) { l.pages.edit()[0].placements.edit().push_back(tt::at(folder, 3, 5)); })},
      {"Dock gap at the start", MoveDestination::dockInsertion(0), expect([&](Layout& l) {
         // The Dock had one icon and a capacity of 2, so the new folder just fits.
         l.dock = std::vector<Item>{folder, app("dockApp")};
       })},
      {"Dock gap at the end", MoveDestination::dockInsertion(1), expect([&](Layout& l) {
         l.dock = std::vector<Item>{app("dockApp"), folder};
       })},
      {"App Bank", MoveDestination::bank(), expect([&](Layout& l) { l.bank = std::vector<Item>{folder}; })},
  };
  for (const Case& c : cases) {
    LayoutEditor editor(layout);
    FolderCreationSession session(layout, "N");
    session.collect(app("e"), 0, 0);
    editor.createFolder(session, c.destination);
    EXPECT_EQ(editor.current(), c.expected) << c.name;
    // One history entry, so a single undo takes back the gathering, the definition and the
    // placement.
    EXPECT_EQ(editor.history().size(), 1u) << c.name;
  }
}

// The destination is tested against the layout without the gathered apps. a holds (0, 0) of p1 in
// the original, and that cell is free for the folder once a has been gathered.
TEST(FolderCreationEditorTest, TheFolderMayTakeTheCellOfAGatheredApp) {
  const Layout layout = baseLayout();
  LayoutEditor editor(layout);
  FolderCreationSession session(layout, "N");
  session.collect(app("a"), 0, 0);
  session.commit(editor, MoveDestination::page("p1", 0, 0));

  const auto& placements = placementsOf(editor.current(), 0);
  // The folder is added behind the other placements; it does not take over a's position in the
  // list.
  EXPECT_EQ(placements.back(), tt::at(Item::folder("N"), 0, 0));
  EXPECT_EQ(std::count_if(placements.begin(), placements.end(), [](const Placement& p) { return p.item == app("a"); }),
            0);
}

// On a layout with captured metrics the new placement is marked as made by hand in the draft. The
// tests on plain layouts expect `tt::at` without an origin instead.
TEST(FolderCreationEditorTest, ANewFolderOnACapturedLayoutIsAManualDraftPlacement) {
  const Layout layout = baseBuilder().captured().build();
  LayoutEditor editor(layout);
  FolderCreationSession session(layout, "N");
  session.collect(app("e"), 0, 0);
  session.commit(editor, MoveDestination::page("p2", 2, 3));

  EXPECT_EQ(placementsOf(editor.current(), 1).back(),
            tt::at(Item::folder("N"), 2, 3, 1, 1, PlacementOrigin::manualDraft));
}

// Two conditions come before any destination counts: the editor must still hold the layout the
// session began with, and the folder id must be neither blank nor in use. The App Bank is the
// destination throughout, since it has no cell that could be taken.
TEST(FolderCreationEditorTest, CreateFolderChecksStalenessAndTheFolderIdentifier) {
  const Layout layout = baseLayout();
  {
    LayoutEditor editor(layout);
    FolderCreationSession session(layout, "N");
    session.collect(app("e"), 0, 0);
    // Adding a page after the session began makes the editor's layout differ from the session's
    // original. The gathered app is not affected, but any difference makes the session stale.
    editor.insertPage(3, "p3");
    // Copied after the page was added, so the comparison covers just the two refused calls.
    const LayoutEditor before = editor;
    const auto viaSession = tt::thrownError<EditError>([&] { session.commit(editor, MoveDestination::bank()); });
    ASSERT_TRUE(viaSession);
    EXPECT_EQ(viaSession->errorCase(), EditError::Case::staleItemPickup);
    // Calling the editor directly must not get round the staleness check.
    const auto viaEditor = tt::thrownError<EditError>([&] { editor.createFolder(session, MoveDestination::bank()); });
    ASSERT_TRUE(viaEditor);
    EXPECT_EQ(viaEditor->errorCase(), EditError::Case::staleItemPickup);
    EXPECT_EQ(editor, before);
  }
  for (const char* blank : {"", "  ", "\n\t"}) {
    LayoutEditor editor(layout);
    // The lambda both builds the session and commits it, so the check holds whichever of the two
    // steps raises the error.
    const auto error = tt::thrownError<EditError>(
        [&] { FolderCreationSession(layout, blank).commit(editor, MoveDestination::bank()); });
    ASSERT_TRUE(error) << "'" << blank << "'";
    EXPECT_EQ(error->errorCase(), EditError::Case::invalidFolderIdentifier);
    // No undo step may be left behind by a refused creation.
    EXPECT_FALSE(editor.canUndo());
  }
  {
    LayoutEditor editor(layout);
    // F1 is a folder of the fixture. No app has been gathered, and the refusal names the id that
    // is already in use.
    const auto existing = tt::thrownError<EditError>(
        [&] { FolderCreationSession(layout, "F1").commit(editor, MoveDestination::bank()); });
    EXPECT_EQ(existing, EditError::duplicateFolderIdentifier("F1"));
    EXPECT_FALSE(editor.canUndo());
  }
}

TEST(FolderCreationEditorTest, TwoCreationsWithTheSameIdentifierRefuseTheSecond) {
  LayoutEditor editor(baseLayout());
  // A given id is used as it stands and returned.
  EXPECT_EQ(editor.createNamedFolder("First", MoveDestination::bank(), "N"), "N");
  const LayoutEditor before = editor;

  const auto named =
      tt::thrownError<EditError>([&] { editor.createNamedFolder("Second", MoveDestination::page("p2", 1, 0), "N"); });
  EXPECT_EQ(named, EditError::duplicateFolderIdentifier("N"));
  // Built on the editor's current layout, so it is not stale. That layout already defines N, and
  // the commit must fail on the id.
  const FolderCreationSession session(editor.current(), "N");
  const auto fromSession =
      tt::thrownError<EditError>([&] { session.commit(editor, MoveDestination::page("p2", 1, 0)); });
  EXPECT_EQ(fromSession, EditError::duplicateFolderIdentifier("N"));
  EXPECT_EQ(editor, before);
}

TEST(FolderCreationEditorTest, CreateNamedFolderMakesAnEmptyNamedFolder) {
  const Layout layout = baseLayout();
  LayoutEditor editor(layout);
  // Called without an id, so one is generated. The name is trimmed just as in a rename.
  const std::string id = editor.createNamedFolder("  Games ", MoveDestination::page("p2", 3, 5));

  const auto uuid = tessaloom::crypto::Uuid::parse(id);
  ASSERT_TRUE(uuid) << id;
  // Parsing alone could accept other spellings; writing the parsed value back and comparing shows
  // that the id is already in canonical form.
  EXPECT_EQ(uuid->text(), id) << "upper-case canonical text";
  // The complete expected layout: nothing but the new definition and one placement is added, and
  // no app moves.
  Layout expected = withFolderAppended(layout, emptyFolder(id, "Games"));
  expected.pages.edit()[1].placements.edit().push_back(tt::at(Item::folder(id), 3, 5));
  EXPECT_EQ(editor.current(), expected);
  EXPECT_EQ(editor.history().size(), 1u);

  // The same name is used a second time and accepted, so folders are told apart by id and not by
  // name.
  EXPECT_NE(editor.createNamedFolder("Games", MoveDestination::bank()), id) << "a fresh id each time";
}

// The name rules match those of a session's rename: blank is refused, and so are 65 characters.
// The second call passes no id, which shows that the name is checked for generated ids too.
TEST(FolderCreationEditorTest, CreateNamedFolderRefusesBlankAndOverlongNames) {
  LayoutEditor editor(baseLayout());
  const LayoutEditor before = editor;

  const auto blank =
      tt::thrownError<EditError>([&] { editor.createNamedFolder(" \n ", MoveDestination::bank(), "N"); });
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->errorCase(), EditError::Case::invalidFolderName);
  const auto tooLong =
      tt::thrownError<EditError>([&] { editor.createNamedFolder(std::string(65, 'n'), MoveDestination::bank()); });
  EXPECT_EQ(tooLong, EditError::nameTooLong(64));
  EXPECT_EQ(editor, before);
}

// --- Group moves during a creation ---

// A session that has gathered a and b and let b go again, and an editor on its original.
struct CreationInProgress {
  // Members are initialised in the order they are declared, and both the editor and the session
  // are built from `layout`, so it has to stay first.
  Layout layout = baseLayout();
  LayoutEditor editor{layout};
  FolderCreationSession session{layout, "N"};

  // Leaves a as the one gathered app and b as released. In the session's layout b is back at (1,
  // 0) of p1, while (0, 0) is free. In the editor's layout a still stands there, and folder N is
  // not defined.
  CreationInProgress() {
    session.collect(app("a"), 0, 0);
    session.collect(app("b"), 0, 1);
    session.release({app("b")});
  }

  // A group picked up on the creation's resulting layout.
  ItemGroupMoveSession pickUp(const std::vector<Item>& items, const ItemGroupSource& source) const {
    // The group must come from the session's layout, not the editor's, because the session accepts
    // no group picked up on any other layout.
    auto group = ItemGroupMoveSession::make(items, source, session.layout());
    EXPECT_TRUE(group);
    return *group;
  }
};

TEST(FolderCreationGroupMoveTest, AGroupMoveAndTheFinishedFolderAreSeparateUndoSteps) {
  CreationInProgress creation;
  const auto group = creation.pickUp({app("b"), app("d")}, ItemGroupSource::workspace());
  // The move goes to the editor at once and does not wait for the folder to be finished.
  creation.session.moveGroup(group, ItemGroupDestination::bank(), creation.editor, std::nullopt);

  // Starts from the layout before the creation: the editor receives the move alone, so a must
  // still be on p1 and folder N must not appear.
  Layout moved = creation.layout;
  auto& p1 = moved.pages.edit()[0].placements.edit();
  // Index 1, because a is still the first placement in the editor's layout.
  p1.erase(p1.begin() + 1);                         // b
  moved.pages.edit()[1].placements.edit().clear();  // d
  moved.bank = std::vector<Item>{app("e"), app("b"), app("d")};
  EXPECT_EQ(creation.editor.current(), moved);
  EXPECT_EQ(creation.editor.history().size(), 1u);
  // The session takes the moved layout as its new original. Otherwise the commit further down
  // would be refused as stale.
  EXPECT_EQ(creation.session.original(), moved);
  EXPECT_TRUE(creation.session.released().empty()) << "b came back through the group move";
  EXPECT_EQ(creation.session.collected(), (std::vector<std::string>{"a"}));

  // d now comes out of the App Bank, where the group move has put it.
  creation.session.collect(app("d"), 0, 1);
  // Cell (0, 0) of p2 was d's own and has been free since the group move.
  creation.session.commit(creation.editor, MoveDestination::page("p2", 0, 0));
  EXPECT_EQ(creation.editor.history().size(), 2u);
  const Layout& finished = creation.editor.current();
  // a comes from before the move and d from after it, so the move has not disturbed what was
  // already gathered.
  EXPECT_EQ(finished.folders.get().back(), (Folder{"N", "Folder", {page9({"a", "d"})}, {}}));
  EXPECT_EQ(placementsOf(finished, 1), (std::vector<Placement>{tt::at(Item::folder("N"), 0, 0)}));
  EXPECT_EQ(finished.bank.get(), (std::vector<Item>{app("e"), app("b")}));

  // The first undo takes back the folder and leaves the group move in place; the second takes back
  // the move, and then nothing is left to undo.
  ASSERT_TRUE(creation.editor.undo());
  EXPECT_EQ(creation.editor.current(), moved);
  ASSERT_TRUE(creation.editor.undo());
  EXPECT_EQ(creation.editor.current(), creation.layout);
  EXPECT_FALSE(creation.editor.undo());
}

// A move must work both in the session's layout and in the editor's. Cell (0, 0) of p1 is free in
// the first but still held by a in the second. The new folder is no destination here either, since
// gathering is the work of `collectGroup`.
TEST(FolderCreationGroupMoveTest, MoveGroupRefusesWhenTheMoveCannotBeApplied) {
  struct Case {
    const char* name;
    std::vector<Item> items;
    ItemGroupSource source;
    ItemGroupDestination destination;
    // Adds a page to the editor after the pickup. The destination of that row would otherwise be
    // accepted, so the change is what refuses it.
    bool editorMovedOn;
  };
  const Case cases[] = {
      {"editor moved on", {app("d")}, ItemGroupSource::page("p2"), ItemGroupDestination::page("p1", 3, 5), true},
      {"onto the old cell of a gathered app",
       {app("d")},
       ItemGroupSource::page("p2"),
       ItemGroupDestination::page("p1", 0, 0),
       false},
      {"into the folder being created",
       {app("d")},
       ItemGroupSource::page("p2"),
       ItemGroupDestination::folder("N", 0, 1),
       false},
      {"does not fit", {app("d")}, ItemGroupSource::page("p2"), ItemGroupDestination::page("p1", 0, 6), false},
      {"widget off the supported anchors",
       {Item::widget("w")},
       ItemGroupSource::page("p1"),
       ItemGroupDestination::page("p2", 1, 1),
       false},
  };
  for (const Case& c : cases) {
    CreationInProgress creation;
    const auto group = creation.pickUp(c.items, c.source);
    if (c.editorMovedOn) creation.editor.insertPage(3, "p3");
    // Both copies are taken after the extra page, so that they hold the state right before the
    // refused move.
    const LayoutEditor editorBefore = creation.editor;
    const FolderCreationSession sessionBefore = creation.session;

    const auto error = tt::thrownError<EditError>(
        [&] { creation.session.moveGroup(group, c.destination, creation.editor, std::nullopt); });
    ASSERT_TRUE(error) << c.name;
    // All these refusals give the same code, a changed editor included, where a commit would
    // report a stale pickup instead.
    EXPECT_EQ(error->errorCase(), EditError::Case::invalidGroupDestination) << c.name;
    EXPECT_EQ(creation.editor, editorBefore) << c.name;
    EXPECT_EQ(creation.session, sessionBefore) << c.name;
  }
}

TEST(FolderCreationGroupMoveTest, MoveGroupRefusesAGroupPickedUpOnAnotherLayout) {
  CreationInProgress creation;
  // Picked up on the editor's layout, which still has a and lacks the new folder.
  const auto group = ItemGroupMoveSession::make({app("d")}, ItemGroupSource::page("p2"), creation.layout);
  ASSERT_TRUE(group);
  // The App Bank could take d, so the layout the group was picked up on is what stands in the way.
  const auto error = tt::thrownError<EditError>(
      [&] { creation.session.moveGroup(*group, ItemGroupDestination::bank(), creation.editor, std::nullopt); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->errorCase(), EditError::Case::invalidGroupDestination);
  EXPECT_FALSE(creation.editor.canUndo());
}

// --- Planning a group move during a creation ---

TEST(FolderCreationPlanningTest, AGroupPickedUpOnAnotherLayoutHasNoPlanAnywhere) {
  CreationInProgress creation;
  const auto group = ItemGroupMoveSession::make({app("d")}, ItemGroupSource::page("p2"), creation.layout);
  ASSERT_TRUE(group);
  const ItemGroupDestination destinations[] = {
      ItemGroupDestination::page("p1", 3, 5),  ItemGroupDestination::page("p2", 0, 0),
      ItemGroupDestination::dock(1),           ItemGroupDestination::bank(),
      ItemGroupDestination::folder("N", 0, 1), ItemGroupDestination::folder("F1", 0, 1),
  };
  for (const auto& destination : destinations) {
    // N is left out because it does not exist in the layout this group was picked up on. For the
    // others, a plan without the session proves that the destination itself is good.
    if (!(destination == ItemGroupDestination::folder("N", 0, 1))) {
      ASSERT_TRUE(group->planMove(destination)) << "reachable without the creation";
    }
    EXPECT_FALSE(group->planMove(destination, creation.session));
    EXPECT_FALSE(group->plan(destination, creation.session, std::nullopt));
  }
}

TEST(FolderCreationPlanningTest, DroppingOnTheNewFolderWithPageAndSlotGathersTheGroup) {
  CreationInProgress creation;
  // The group is given as d, b, against their order in the layout; the plan must keep the order of
  // the group.
  const auto group = creation.pickUp({app("d"), app("b")}, ItemGroupSource::workspace());

  const auto plan = group.planMove(ItemGroupDestination::folder("N", 0, 1), creation.session);
  ASSERT_TRUE(plan);
  // The expected result is worked out on a copy, with the same gathering that a real drop would
  // do. If planning had changed the session itself, this gathering would be refused because d and
  // b would already be in the folder.
  FolderCreationSession gathered = creation.session;
  const auto placements = gathered.collectGroup({app("d"), app("b")}, 0, 1);
  // The plan is based on the layout at pickup, in which a is already gathered, and not on the
  // editor's.
  EXPECT_EQ(plan->original, group.original());
  EXPECT_EQ(plan->layout, gathered.layout());
  EXPECT_EQ(plan->placements, placements);
  EXPECT_TRUE(plan->editsFolder);
  // b had been let go, so the group slides in after a.
  EXPECT_EQ(plan->layout.folders.get().back().pages, (std::vector<Slots>{Slots{"a", "d", "b"}}));
  // `plan` must give the same result as `planMove` for a drop on the new folder.
  EXPECT_EQ(group.plan(ItemGroupDestination::folder("N", 0, 1), creation.session, std::nullopt), plan);
}

// `collectGroup` accepts a missing slot, but a planned drop needs both page and slot. A drop that
// gathering would refuse gives no plan and throws nothing.
TEST(FolderCreationPlanningTest, DropsOnTheNewFolderThatCannotGatherHaveNoPlan) {
  CreationInProgress creation;
  const auto apps = creation.pickUp({app("d")}, ItemGroupSource::page("p2"));
  const auto widget = creation.pickUp({Item::widget("w")}, ItemGroupSource::page("p1"));
  EXPECT_FALSE(apps.planMove(ItemGroupDestination::folder("N"), creation.session)) << "no page or slot";
  EXPECT_FALSE(apps.planMove(ItemGroupDestination::folder("N", 0), creation.session)) << "no slot";
  EXPECT_FALSE(apps.planMove(ItemGroupDestination::folder("N", 4, 0), creation.session)) << "page beyond the end";
  EXPECT_FALSE(widget.planMove(ItemGroupDestination::folder("N", 0, 1), creation.session)) << "a widget";
}

TEST(FolderCreationPlanningTest, AWidgetOffTheSupportedAnchorsHasNoPlan) {
  CreationInProgress creation;
  const auto group = creation.pickUp({Item::widget("w")}, ItemGroupSource::page("p1"));
  const auto offAnchor = ItemGroupDestination::page("p2", 1, 1);
  // `planMove` asks only whether the widget fits: two by two cells from (1, 1) stay clear of d at
  // (0, 0). `plan` also applies the anchor rule and turns the same cell down.
  EXPECT_TRUE(group.planMove(offAnchor, creation.session)) << "it fits";
  EXPECT_FALSE(group.plan(offAnchor, creation.session, std::nullopt));

  const auto onAnchor = ItemGroupDestination::page("p2", 2, 2);
  const auto plan = group.plan(onAnchor, creation.session, std::nullopt);
  ASSERT_TRUE(plan);
  // When the anchor is supported, the extra rule changes nothing in the plan.
  EXPECT_EQ(plan, group.planMove(onAnchor, creation.session));
}

// The move is applied to the editor, where the gathering has not happened, so it must come out the
// same with and without it. Where it would, the plan equals the one made without the session.
TEST(FolderCreationPlanningTest, OtherDropsArePlannedOnlyWhenTheyCommuteWithTheCreation) {
  CreationInProgress creation;
  const auto group = creation.pickUp({app("d")}, ItemGroupSource::page("p2"));
  for (const auto& destination : {ItemGroupDestination::page("p1", 3, 5), ItemGroupDestination::bank(),
                                  ItemGroupDestination::dock(1), ItemGroupDestination::folder("F1", 0, 1)}) {
    // Planned on the pickup layout alone, and used as the measure for both calls that take the
    // session into account.
    const auto plain = group.planMove(destination);
    ASSERT_TRUE(plain);
    EXPECT_EQ(group.planMove(destination, creation.session), plain);
    EXPECT_EQ(group.plan(destination, creation.session, std::nullopt), plain);
  }
  // Cell (0, 0) of p1 is free only because a is being gathered; before the creation it
  // is taken, so the move would not be the same.
  EXPECT_TRUE(group.planMove(ItemGroupDestination::page("p1", 0, 0)));
  EXPECT_FALSE(group.planMove(ItemGroupDestination::page("p1", 0, 0), creation.session));

  // With c gathered too, b dropped on its own cell (1, 0) lands there either way, but d
  // follows into c's cell (2, 0) only after the creation; before it, d would go to (2, 1).
  creation.session.collect(app("c"), 0, 2);
  // Gathering c has changed the session's layout, so a new group is picked up; the earlier one
  // would count as coming from another layout.
  const auto pair = creation.pickUp({app("b"), app("d")}, ItemGroupSource::workspace());
  // Before the creation, c holds (2, 0), F1 holds (3, 0) and the widget covers (0, 1) and (1, 1),
  // which makes (2, 1) the next free cell for d.
  const auto plain = pair.planMove(ItemGroupDestination::page("p1", 1, 0));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->placements[1], ItemGroupPlacement::onPage(app("d"), CellRect{2, 0, 1, 1}));
  EXPECT_FALSE(pair.planMove(ItemGroupDestination::page("p1", 1, 0), creation.session));
}

}  // namespace
