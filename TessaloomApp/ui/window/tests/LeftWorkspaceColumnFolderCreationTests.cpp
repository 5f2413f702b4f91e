/*
 * Exercises the making, placing, renaming and deletability of folders through the column, with the
 * outcome read from the shared workspace draft. A test first puts the draft in a state, such as a
 * carried item, an open folder or a rearranged layout, then calls the column with a point in row
 * coordinates. A new folder starts as a draft folder that is open with its name in edit; it has to
 * be carried before a point can give it a landing cell. Refusals show up as a reason text, a false
 * answer or a draft left without a folder.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/window/tests/SampleColumnFixture.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomLayout/model/PhoneContentGeometry.h"

namespace tessaloom::ui::window {
namespace {

using model::Item;
using model::MoveDestination;

constexpr const char* kPageOne = "sample-home-one";
constexpr const char* kPageTwo = "sample-home-two";
constexpr const char* kPageThree = "sample-home-three";
constexpr const char* kFinishEdit = "Finish the current edit before creating a folder.";

const Item kCreationNotes = Item::app("sample-notes");
const Item kMessages = Item::app("sample-messages");
const Item kMusic = Item::app("sample-music");
const Item kCreationTools = Item::folder("sample-tools");
const Item kCreationCalendarWidget{Item::Kind::widget, "sample-calendar-widget"};

// Takes the Dock's centre in the phone's own coordinates and lets onRow place it under the page at
// row index `page`. The Dock repeats under each visible page, so the page index matters even
// though the layout holds one Dock.
Point dockCentre(const SampleColumnFixture& f, int64_t page) {
  const Rect dock = model::PhoneContentGeometry(f.layout(), false).dockFrame();
  return onRow(f, page, {dock.midX(), dock.midY()});
}

// Loads `layout` as the draft.
void load(SampleColumnFixture& f, const model::Layout& layout) {
  // Replaces the whole editor, so it must run before the calls under test; what f.layout() gave
  // earlier is not what the column works on afterwards.
  f.model->draft().setEditor(editor::LayoutEditor(layout));
}

// The sample with the Tools folder moved off the first page into the Dock (in place of the
// calculator) or into the App Bank.
model::Layout toolsInDock(const model::Layout& sample) {
  model::Layout layout = sample;
  // The folder has to leave its page before it is added elsewhere, or the layout would hold the
  // same item twice.
  std::erase_if(layout.pages.edit()[0].placements.edit(),
                [](const model::Placement& placement) { return placement.item == kCreationTools; });
  // Slot 3 is overwritten, not inserted, so the Dock keeps its length. The app that stood there
  // goes to the App Bank on the next line, which keeps it in the layout.
  layout.dock.edit()[3] = kCreationTools;
  layout.bank.edit().push_back(Item::app("sample-calculator"));
  return layout;
}

model::Layout toolsInBank(const model::Layout& sample) {
  model::Layout layout = sample;
  std::erase_if(layout.pages.edit()[0].placements.edit(),
                [](const model::Placement& placement) { return placement.item == kCreationTools; });
  // No slot is displaced here, so the folder alone changes place and the Dock stays as in the
  // sample.
  layout.bank.edit().push_back(kCreationTools);
  return layout;
}

// The reason is empty when a folder could be made. The cases pair up causes to fix their order: an
// edit in progress is reported ahead of what is wrong with the carried item.
TEST(LeftWorkspaceColumnFolderCreation, TheFirstFailingCheckGivesTheReasonCarriedItemsMakeNoFolder) {
  struct Case {
    const char* name;
    std::function<void(SampleColumnFixture&)> arrange;
    std::optional<std::string> reason;
  };
  // Returns a setup step to be run later on the case's own fixture. The items are captured by
  // value because the argument is gone by the time the step runs.
  const auto carryGroup = [](std::vector<Item> items) {
    return [items](SampleColumnFixture& f) {
      // The session is stored in the draft directly, without a press or a pointer, so these cases
      // depend on the session alone and not on hit testing.
      f.model->draft().groupPickup.set(
          editor::ItemGroupMoveSession::make(items, editor::ItemGroupSource::page(kPageOne), f.layout()));
      // make can yield no session, and an empty pickup would look like nothing carried. A failure
      // here leaves only this lambda, so the case's own expectation still runs after it.
      ASSERT_TRUE(f.model->draft().groupPickup.get());
    };
  };
  const auto carry = [](Item item) {
    return [item](SampleColumnFixture& f) {
      f.model->draft().itemPickup.set(editor::ItemMoveSession::make(item, f.layout()));
      ASSERT_TRUE(f.model->draft().itemPickup.get());
    };
  };
  const std::vector<Case> cases{
      {"nothing carried, nothing in edit", [](SampleColumnFixture&) {}, std::nullopt},
      {"an app carried", carry(kCreationNotes), std::nullopt},
      {"apps carried as a group", carryGroup({kCreationNotes, kMessages, kMusic}), std::nullopt},
      {"a widget among carried apps", carryGroup({kCreationNotes, kCreationCalendarWidget, kMusic}),
       "Folders can contain apps only."},
      {"a Dock app carried", carry(Item::app("sample-phone")),
       "Only Home Screen or App Bank apps can go in a new folder."},
      {"the draft changed since the pickup",
       [](SampleColumnFixture& f) {
         // The session is made against a copy whose second page has another name, while the draft
         // keeps the original. The carried app itself is unchanged; a difference elsewhere in the
         // layout is enough to make the pickup stale.
         model::Layout before = f.layout();
         before.pages.edit()[1].customName = "Earlier";
         f.model->draft().itemPickup.set(editor::ItemMoveSession::make(kCreationNotes, before));
         ASSERT_TRUE(f.model->draft().itemPickup.get());
       },
       "The held items changed. Cancel and select them again."},
      {"a folder open, nothing carried",
       [](SampleColumnFixture& f) { f.model->draft().openFolderOnPage("sample-tools", kPageOne); }, kFinishEdit},
      {"a page rename before a carried widget",
       [&carry](SampleColumnFixture& f) {
         // A carried widget gives a reason of its own, as the group case above shows for a widget
         // among apps. With a rename open as well, the expected text is the one about the edit,
         // which proves that check comes first.
         f.model->draft().beginPageRename(kPageTwo);
         carry(kCreationCalendarWidget)(f);
       },
       kFinishEdit},
      {"a draft folder waiting",
       [](SampleColumnFixture& f) {
         // This is the one case that already has a draft folder before the question is asked, so
         // the comparison in the loop below must expect it to survive.
         f.model->draft().createFolderAtPoint(kPageOne, {10, 10});
       },
       kFinishEdit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleColumnFixture f;
    c.arrange(f);
    // Compared with the state before the call and not with false, since asking must neither leave
    // a draft folder behind nor remove the one that was waiting.
    const bool draftBefore = f.model->draft().folderCreation().get().has_value();
    EXPECT_EQ(f.column->folderCreationDisabledReasonForCarriedItems(), c.reason);
    // Asking keeps no draft of its own.
    EXPECT_EQ(f.model->draft().folderCreation().get().has_value(), draftBefore);
  }
}

// Both sides must be apps, they must differ, and the target must stand on a page. Each refused
// case breaks one of these conditions, or has nothing carried at all.
TEST(LeftWorkspaceColumnFolderCreation, DroppingOnAnAppMakesAFolderOnlyOfAppsOnAPage) {
  struct Case {
    const char* name;
    std::optional<Item> carried;
    Item target;
    bool creates;
  };
  const std::vector<Case> cases{
      {"an app onto an app", kCreationNotes, kMessages, true},
      {"an app onto itself", kCreationNotes, kCreationNotes, false},
      {"an app onto a widget", kCreationNotes, kCreationCalendarWidget, false},
      {"an app onto a Dock app", kCreationNotes, Item::app("sample-phone"), false},
      {"a widget onto an app", kCreationCalendarWidget, kMessages, false},
      {"nothing carried", std::nullopt, kMessages, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleColumnFixture f;
    // With no carried item the pickup stays unset, which is the state the last case needs.
    if (c.carried) f.model->draft().itemPickup.set(editor::ItemMoveSession::make(*c.carried, f.layout()));
    EXPECT_EQ(f.column->canCreateFolderWithApp(c.target), c.creates);
  }
}

TEST(LeftWorkspaceColumnFolderCreation, CreateFolderOnEmptySpaceOpensADraftWithItsTitleInEdit) {
  SampleColumnFixture f;
  // Column 1, row 4 of the first page is free in the sample, so the point meets the page's
  // background and createFolder accepts it.
  const Point empty = cellCentre(f, 0, 1, 4);
  f.column->createFolder(kPageOne, empty);

  const auto& creation = f.model->draft().folderCreation().get();
  ASSERT_TRUE(creation);
  // Nothing was carried, so the draft folder starts with no collected apps.
  EXPECT_TRUE(creation->collected().empty());
  const auto& open = f.model->draft().openFolder.get();
  ASSERT_TRUE(open);
  // The open panel and the draft folder must share one ID; otherwise the panel would show some
  // other folder than the one being made.
  EXPECT_EQ(open->folderID(), creation->folder().id);
  EXPECT_EQ(open->homePageID(), kPageOne);
  EXPECT_TRUE(f.model->draft().folderNaming().get());
  EXPECT_EQ(f.model->draft().folderNameDraft().get(), "Folder");
  // The anchor is the very point passed in, in row coordinates, not the centre or origin of some
  // cell recomputed from it.
  EXPECT_EQ(f.model->draft().newFolderAnchor, empty);
}

TEST(LeftWorkspaceColumnFolderCreation, CreateFolderWithCarriedAppsGathersThemOnThatPage) {
  SampleColumnFixture f;
  // Both apps come from the first page, which is also the page the folder is then made on.
  f.model->draft().groupPickup.set(editor::ItemGroupMoveSession::make(
      {kCreationNotes, kMusic}, editor::ItemGroupSource::page(kPageOne), f.layout()));
  ASSERT_TRUE(f.model->draft().groupPickup.get());
  f.column->createFolder(kPageOne, cellCentre(f, 0, 1, 4));

  const std::optional<model::Folder> folder = f.model->draft().folderCreationFolder();
  ASSERT_TRUE(folder);
  ASSERT_FALSE(folder->pages.empty());
  // The apps fill the folder's first page in the order they were carried: Notes in slot 0, Music
  // in slot 1.
  EXPECT_EQ(folder->pages[0][0], "sample-notes");
  EXPECT_EQ(folder->pages[0][1], "sample-music");
  ASSERT_TRUE(f.model->draft().openFolder.get());
  EXPECT_EQ(f.model->draft().openFolder.get()->homePageID(), kPageOne);
  // The draft folder has taken the apps over, so the group pickup must be gone; otherwise the same
  // apps would be both carried and gathered.
  EXPECT_FALSE(f.model->draft().groupPickup.get());
  EXPECT_TRUE(f.model->draft().folderNaming().get());
}

// The menu remembers a page ID and a point, and the layout or the scroll may change before the
// command runs. createFolder therefore tests the point again and must leave the draft untouched
// unless it is empty background of that same page.
TEST(LeftWorkspaceColumnFolderCreation, CreateFolderDoesNothingWhereThePointNoLongerMeetsTheMenusPage) {
  struct Case {
    const char* name;
    std::function<Point(const SampleColumnFixture&)> point;
  };
  const std::vector<Case> cases{
      {"on an app", [](const SampleColumnFixture& f) { return cellCentre(f, 0, 0, 0); }},
      {"on a Dock app", [](const SampleColumnFixture& f) { return dockCentre(f, 0); }},
      {"on another page", [](const SampleColumnFixture& f) { return cellCentre(f, 1, 1, 4); }},
      {"on the page's title",
       [](const SampleColumnFixture& f) {
         // The centre of the first page's title slot at x 334: it belongs to the named page, yet a
         // title is not a place for a folder.
         return Point{262 + 72, 328};
       }},
      {"between two pages",
       [](const SampleColumnFixture& f) {
         return Point{262 + 144 + 11, 200};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleColumnFixture f;
    // The page ID stays the first page's in each case; only the point varies, so a refusal can
    // come from the point alone.
    f.column->createFolder(kPageOne, c.point(f));
    EXPECT_FALSE(f.model->draft().folderCreation().get());
    EXPECT_FALSE(f.model->draft().openFolder.get());
  }
}

// Covers a draft folder from open panel to carried item. The model may refuse the cell under the
// pointer, in which case the nearest accepted one on that page is used; outside the pages' grids
// there is no destination.
TEST(LeftWorkspaceColumnFolderCreation, TheCarriedDraftFolderLandsOnTheNearestCellTheModelAccepts) {
  struct Case {
    const char* name;
    std::function<Point(const SampleColumnFixture&)> point;
    std::optional<MoveDestination> expected;
  };
  const std::vector<Case> cases{
      {"on an empty cell", [](const SampleColumnFixture& f) { return cellCentre(f, 0, 2, 1); },
       MoveDestination::page(kPageOne, 2, 1)},
      {"on an empty cell of the next page", [](const SampleColumnFixture& f) { return cellCentre(f, 1, 3, 5); },
       MoveDestination::page(kPageTwo, 3, 5)},
      // Stocks is taken and so is Tips beside it: the free cell above, nearer than the one
      // below, is the place.
      {"on an app, nearer the free cell above",
       [](const SampleColumnFixture& f) {
         // From the exact centre of row 2, rows 1 and 3 would be equally far. Moving 2 up settles
         // the tie, so the expected row is 1.
         const Point centre = cellCentre(f, 2, 0, 2);
         return Point{centre.x, centre.y - 2};
       },
       MoveDestination::page(kPageThree, 0, 1)},
      {"on the Dock", [](const SampleColumnFixture& f) { return dockCentre(f, 0); }, std::nullopt},
      {"below the page",
       [](const SampleColumnFixture& f) {
         return onRow(f, 0, {72, 310});
       },
       std::nullopt},
      {"between two pages",
       [](const SampleColumnFixture&) {
         return Point{262 + 144 + 11, 200};
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleColumnFixture f;
    // The new folder opens at once, so the first query below sees an open draft folder and the
    // later ones a carried one.
    f.model->draft().createFolderAtPoint(kPageOne, {20, 20});
    // Open, the draft folder has no landing place.
    EXPECT_EQ(f.column->draftFolderDestination(c.point(f)), std::nullopt);
    // Closes the panel and turns the draft folder into the carried item. From here on the same
    // points that gave nothing can give a cell.
    f.model->draft().carryNewFolder();
    ASSERT_FALSE(f.model->draft().openFolder.get());
    EXPECT_EQ(f.column->draftFolderDestination(c.point(f)), c.expected);
    // The carried item's destination is the draft folder's, with no occupant.
    const auto destination = f.column->itemDestination(c.point(f));
    // The result pairs a destination with an occupant. Checking presence first lets the refused
    // cases pass without reading either half.
    EXPECT_EQ(destination.has_value(), c.expected.has_value());
    if (destination) {
      EXPECT_EQ(destination->first, *c.expected);
      EXPECT_EQ(destination->second, std::nullopt);
    }
  }
}

TEST(LeftWorkspaceColumnFolderCreation, ADockFolderCannotBeDeletedWhereverElseAFolderStands) {
  struct Case {
    const char* name;
    std::function<model::Layout(const model::Layout&)> arrange;
    bool canDelete;
  };
  const std::vector<Case> cases{
      {"on a page", [](const model::Layout& sample) { return sample; }, true},
      {"in the Dock", toolsInDock, false},
      {"in the App Bank", toolsInBank, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleColumnFixture f;
    load(f, c.arrange(f.layout()));
    // Only the place where the folder stands differs between the cases, so a false answer can come
    // from the Dock alone.
    EXPECT_EQ(f.column->folderCanDelete("sample-tools"), c.canDelete);
    // The configuration's slot answers the same.
    EXPECT_EQ(f.column->pointerConfiguration().folderCanDelete("sample-tools"), c.canDelete);
  }
  SampleColumnFixture empty({.loaded = false});
  // With no layout the folder is not found in a Dock, and the answer falls to true.
  EXPECT_TRUE(empty.column->folderCanDelete("sample-tools"));
}

TEST(LeftWorkspaceColumnFolderCreation, AFolderContextHitNamesOnlyFolders) {
  SampleColumnFixture f;
  // Column 2, row 0 holds the Tools folder. The two points checked after it, an app's cell and a
  // free cell, must give no hit instead of one with an empty folder ID.
  const auto onTools = f.column->folderContextHitTest(cellCentre(f, 0, 2, 0), false);
  ASSERT_TRUE(onTools);
  EXPECT_EQ(onTools->folderID, "sample-tools");
  EXPECT_EQ(f.column->folderContextHitTest(cellCentre(f, 0, 0, 0), false), std::nullopt);
  EXPECT_EQ(f.column->folderContextHitTest(cellCentre(f, 0, 1, 4), false), std::nullopt);

  SampleColumnFixture empty({.loaded = false});
  // The point is computed from the loaded fixture because the empty one has no layout to derive
  // cells from.
  EXPECT_EQ(empty.column->folderContextHitTest(cellCentre(f, 0, 2, 0), false), std::nullopt);
}

TEST(LeftWorkspaceColumnFolderCreation, RenamingAFolderWithoutAPageOpensItOverTheFirstPageInView) {
  struct Case {
    const char* name;
    int64_t scroll;
    std::optional<std::string> pageID;
    std::string anchor;
  };
  // The second and third cases use the same scroll, so they differ only in the page ID given: a
  // named page wins over the first page in view.
  const std::vector<Case> cases{
      {"the first page in view", 0, std::nullopt, kPageOne},
      {"the first page in view after scrolling", 1, std::nullopt, kPageTwo},
      {"the page the menu named", 1, kPageThree, kPageThree},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleColumnFixture f;
    // A Dock folder stands on no page, so it opens over the page it is given.
    load(f, toolsInDock(f.layout()));
    f.column->scrollPages(c.scroll);
    // Scrolling finishes through the executor. Without draining it, startIndex could still be the
    // old one when the folder is opened.
    f.harness.executor.runUntilIdle();
    ASSERT_EQ(f.column->effectiveViewport().startIndex(), c.scroll);
    f.column->renameFolder("sample-tools", c.pageID);
    ASSERT_TRUE(f.model->draft().openFolder.get());
    EXPECT_EQ(f.model->draft().openFolder.get()->homePageID(), c.anchor);
    EXPECT_TRUE(f.model->draft().folderNaming().get());
    // The name field starts from the folder's present name, unlike a new folder, which starts from
    // "Folder".
    EXPECT_EQ(f.model->draft().folderNameDraft().get(), "Tools");
  }

  // An App Bank folder opens in the App Bank.
  SampleColumnFixture f;
  load(f, toolsInBank(f.layout()));
  // No page is named, as in the Dock cases, yet no page is picked: the missing home page ID is
  // what marks a folder opened in the App Bank.
  f.column->renameFolder("sample-tools", std::nullopt);
  ASSERT_TRUE(f.model->draft().openFolder.get());
  EXPECT_EQ(f.model->draft().openFolder.get()->homePageID(), std::nullopt);
}

}  // namespace
}  // namespace tessaloom::ui::window
