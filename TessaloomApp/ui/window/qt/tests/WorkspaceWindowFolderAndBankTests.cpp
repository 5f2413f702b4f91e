// The owner's window carrying items into folders and the App Bank, selecting with a marquee
// and making folders, driven with the mouse as an owner would: a click picks up, the item
// follows the pointer, a click places; a marquee is a press-drag-release on the workspace.
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/qt/InlineNameField.h"
#include "TessaloomApp/ui/window/AppBankFolderEditorGeometry.h"
#include "TessaloomApp/ui/window/qt/tests/WorkspaceWindowHarness.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomLayout/editor/FolderViewing.h"
#include "TessaloomLayout/model/PhoneContentGeometry.h"
#include "test-support/LayoutBuilder.h"

namespace tessaloom::ui::window {
namespace {

using Bank = AppBankFolderEditorGeometry;
using model::Item;
using model::Layout;

const Item kTools = Item::folder("sample-tools");
const Item kContacts = Item::app("sample-contacts");
const Item kSampleNotes = Item::app("sample-notes");
// Rows count from zero, so row two is the third row. The items run from left to right, which lets
// the marquee test use front() and back() as the two ends of the row.
const std::vector<Item> kRowTwoOfPageThree = {Item::app("sample-stocks"), Item::app("sample-tips"),
                                              Item::app("sample-measure"), Item::app("sample-find-my")};

// The pointer leads into the layout passed in, so use it before that layout is edited again. It is
// null when no folder has the id.
const model::Folder* folderIn(const Layout& layout, const std::string& id) {
  for (const model::Folder& folder : layout.folders) {
    if (folder.id == id) return &folder;
  }
  return nullptr;
}

using Apps = std::vector<std::vector<std::string>>;

// The apps of each page of a folder, empty slots left out.
Apps appsIn(const model::Folder& folder) {
  // A page without apps still adds an empty list, so the number of pages can be compared too. The
  // gaps are lost: slots holding maps, nothing, weather come out as {maps, weather}.
  Apps pages;
  for (const auto& slots : folder.pages) {
    std::vector<std::string>& apps = pages.emplace_back();
    for (const std::optional<std::string>& slot : slots) {
      if (slot) apps.push_back(*slot);
    }
  }
  return pages;
}

bool bankHolds(const Layout& layout, const Item& item) {
  const std::vector<Item>& bank = layout.bank.get();
  return std::find(bank.begin(), bank.end(), item) != bank.end();
}

// Takes `item` off its page (keeping a widget's span for the bank) or out of the Dock.
void takeOff(Layout& layout, const Item& item) {
  // All pages are searched, and at most one placement is removed from each. Apps inside folders
  // and items already in the bank are left alone.
  for (model::Page& page : layout.pages.edit()) {
    auto& placements = page.placements.edit();
    const auto found = std::find_if(placements.begin(), placements.end(),
                                    [&](const model::Placement& placement) { return placement.item == item; });
    if (found == placements.end()) continue;
    // Saved before the erase, which invalidates the iterator.
    if (item.kind == Item::Kind::widget) layout.bankedWidgetPlacements.edit()[item.id] = *found;
    placements.erase(found);
  }
  auto& dock = layout.dock.edit();
  // Does nothing when the item is not in the Dock.
  dock.erase(std::remove(dock.begin(), dock.end(), item), dock.end());
}

// Items join the end of the bank in the order given, and the tests rely on that for bank
// positions: Tools, parked alone in an empty bank, is at index 0. Nothing guards against
// duplicates, so parking an item twice would list it twice.
void parkInBank(Layout& layout, const std::vector<Item>& items) {
  for (const Item& item : items) {
    takeOff(layout, item);
    layout.bank.edit().push_back(item);
  }
}

// The centre of a rectangle.
model::Point centre(const model::Rect& rect) { return {rect.midX(), rect.midY()}; }

// Built afresh from the current layout on each call. The frames it gives are relative to the page
// or editor that shows the folder, so callers still have to convert them with onPage() or add the
// editor's origin.
editor::FolderPreviewGeometry folderGeometry(const WindowHarness& h) {
  return editor::FolderPreviewGeometry(model::PhoneContentGeometry(h.layout(), false));
}

// The name field shown for a folder being named.
canvas::InlineNameField* shownNameField(const WindowHarness& h) {
  // Hidden fields are skipped, and the result is null when no name is being edited.
  for (canvas::InlineNameField* field : h.window->findChildren<canvas::InlineNameField*>()) {
    if (field->isVisible()) return field;
  }
  return nullptr;
}

TEST(WorkspaceWindowFolders, AnAppHeldAtTheOpenFolderEdgeTurnsToANewPageAndIsPlacedThere) {
  WindowHarness h;
  // Arguments are page, column and row, all counted from zero: Tools is on page one, in the third
  // column of the top row.
  const Point tools = h.cellCentre(0, 2, 0);
  h.move({tools.x, tools.y + 200});
  h.doubleClickAt(h.atRow(tools));
  ASSERT_TRUE(h.model->draft().openFolder.get());
  EXPECT_EQ(h.model->draft().openFolder.get()->folderID(), "sample-tools");
  EXPECT_EQ(h.model->draft().openFolder.get()->homePageID(), "sample-home-one");
  EXPECT_FALSE(h.model->draft().itemPickup.get()) << "the first click's pickup of the folder is dropped";

  // Contacts, picked up from the second page while the folder stays open.
  const Point contacts = h.cellCentre(1, 3, 3);
  h.click(contacts);
  ASSERT_TRUE(h.model->draft().itemPickup.get());
  ASSERT_EQ(h.model->draft().itemPickup.get()->item(), kContacts);
  ASSERT_TRUE(h.model->draft().openFolder.get());

  // Held still in the panel's right edge zone, the folder turns to a new, empty page.
  const model::Rect panel = folderGeometry(h).panelFrame();
  // Six inside the panel's right border, halfway down.
  const Point edge = h.onPage(0, {panel.maxX() - 6, panel.midY()});
  h.glide(contacts, edge);
  // Asserted before the wait, so that a pointer outside the edge zone is reported here and not as
  // a wrong delay. A direction of 1 leads to the next page.
  ASSERT_EQ(h.column().folderEdgeDirection(edge), 1);
  EXPECT_EQ(h.model->draft().openFolder.get()->pageIndex(), 0);
  h.hold(std::chrono::milliseconds(400));
  EXPECT_EQ(h.model->draft().openFolder.get()->pageIndex(), 0) << "the edge waits 0.55 s";
  // 400 + 250 = 650 ms in all, past the 550 ms the edge waits, whereas the first 400 ms fell short
  // of it.
  h.hold(std::chrono::milliseconds(250));
  ASSERT_EQ(h.model->draft().openFolder.get()->pageIndex(), 1);
  ASSERT_TRUE(h.model->draft().openFolderPages());
  EXPECT_EQ(h.model->draft().openFolderPages()->pages.size(), 2u);

  // A click on the new page's first slot places the app there.
  const std::optional<model::Rect> slot = folderGeometry(h).slotCellFrame(0);
  ASSERT_TRUE(slot);
  const Point first = h.onPage(0, centre(*slot));
  h.glide(edge, first, 3);
  h.click(first);
  EXPECT_FALSE(h.model->draft().itemPickup.get());
  const model::Folder* folder = folderIn(h.layout(), "sample-tools");
  ASSERT_NE(folder, nullptr);
  // The first page keeps its two apps, and Contacts stands alone on the second.
  EXPECT_EQ(appsIn(*folder), (Apps{{"sample-maps", "sample-weather"}, {"sample-contacts"}}));
  // The app was moved, not copied: its old place on the second page is empty.
  EXPECT_EQ(testing::placementOn(h.layout(), "sample-home-two", kContacts), nullptr);
}

TEST(WorkspaceWindowFolders, AHeldAppClickedOntoAFolderGoesInOnceTheDoubleClickIntervalHasPassed) {
  struct Case {
    const char* name;
    bool inBank;  // Tools waits in the App Bank instead of on page one
  };
  for (const Case& c : {Case{"a folder on a page", false}, Case{"a folder in the App Bank", true}}) {
    // Names the case in any failure message, since both cases run through the same checks.
    SCOPED_TRACE(c.name);
    // Each case gets its own window and layout, so the first drop cannot affect the second case.
    WindowHarness h;
    if (c.inBank) h.editLayout([](Layout& layout) { parkInBank(layout, {kTools}); });
    const Point contacts = h.cellCentre(1, 3, 3);
    h.move({contacts.x, contacts.y + 100});
    h.click(contacts);
    ASSERT_TRUE(h.model->draft().itemPickup.get());
    QPoint folder = h.atRow(h.cellCentre(0, 2, 0));
    if (c.inBank) {
      // Tools is the only item parked, so its tile is the first one. The frame is in the bank's
      // coordinates, which atBank() turns into a window position.
      const std::optional<model::Rect> tile = Bank::contentFrame(0, h.layout(), h.column().inputs().width);
      ASSERT_TRUE(tile);
      folder = h.atBank(centre(*tile));
    }
    h.glideTo(h.atRow(contacts), folder);
    h.clickAt(folder);
    // Nothing moves until a second click can no longer follow.
    ASSERT_TRUE(h.model->draft().itemPickup.get());
    // The drop waits for this interval because a second click would have opened the folder
    // instead, as the next test shows.
    h.waitDoubleClickInterval();

    EXPECT_FALSE(h.model->draft().itemPickup.get());
    EXPECT_FALSE(h.model->draft().openFolder.get());
    EXPECT_EQ(appsIn(*folderIn(h.layout(), "sample-tools")),
              (Apps{{"sample-maps", "sample-weather", "sample-contacts"}}));
    EXPECT_EQ(testing::placementOn(h.layout(), "sample-home-two", kContacts), nullptr);
    // The app must end up inside the folder, not beside it in the bank.
    EXPECT_FALSE(bankHolds(h.layout(), kContacts));
    if (c.inBank) {
      // The folder itself stays where it was, in the bank or in its cell on page one.
      EXPECT_TRUE(bankHolds(h.layout(), kTools));
    } else {
      const model::Placement* stays = testing::placementOn(h.layout(), "sample-home-one", kTools);
      ASSERT_NE(stays, nullptr);
      EXPECT_EQ(stays->cells.column, 2);
      EXPECT_EQ(stays->cells.row, 0);
    }
  }
}

TEST(WorkspaceWindowFolders, ADoubleClickOnAFolderWithAnAppHeldOpensItAndKeepsTheApp) {
  WindowHarness h;
  const Point contacts = h.cellCentre(1, 3, 3);
  const Point tools = h.cellCentre(0, 2, 0);
  h.move({contacts.x, contacts.y + 100});
  h.click(contacts);
  ASSERT_TRUE(h.model->draft().itemPickup.get());
  h.glide(contacts, tools);

  // The first click prepares a drop into the folder; the second opens the folder instead,
  // and no drop follows once the interval has passed.
  h.doubleClickAt(h.atRow(tools));
  // Waits as long as a single click would need to drop the app, so a drop left pending by the
  // first click would show up in the checks below.
  h.waitDoubleClickInterval();
  ASSERT_TRUE(h.model->draft().openFolder.get());
  EXPECT_EQ(h.model->draft().openFolder.get()->folderID(), "sample-tools");
  EXPECT_EQ(h.model->draft().openFolder.get()->homePageID(), "sample-home-one");
  ASSERT_TRUE(h.model->draft().itemPickup.get());
  EXPECT_EQ(h.model->draft().itemPickup.get()->item(), kContacts);
  EXPECT_EQ(appsIn(*folderIn(h.layout(), "sample-tools")), (Apps{{"sample-maps", "sample-weather"}}));
  // A held app keeps its placement in the layout until it is put down, so Contacts is still listed
  // on the second page.
  EXPECT_NE(testing::placementOn(h.layout(), "sample-home-two", kContacts), nullptr);
  const model::Placement* stays = testing::placementOn(h.layout(), "sample-home-one", kTools);
  ASSERT_NE(stays, nullptr);
  EXPECT_EQ(stays->cells.column, 2);
  EXPECT_EQ(stays->cells.row, 0);
}

TEST(WorkspaceWindowFolders, AHeldAppDoubleClickedOntoAnotherAppMakesAFolderOfBoth) {
  WindowHarness h;
  // The two apps are neighbours in the third row of page one, in columns 0 and 1.
  const Point reminders = h.cellCentre(0, 0, 2);
  const Point podcasts = h.cellCentre(0, 1, 2);
  h.move({reminders.x, reminders.y + 200});
  h.click(reminders);
  ASSERT_TRUE(h.model->draft().itemPickup.get());
  h.glide(reminders, podcasts);
  h.doubleClickAt(h.atRow(podcasts));
  h.waitDoubleClickInterval();

  // The new folder opens on the page with its title in edit, holding both apps.
  EXPECT_FALSE(h.model->draft().itemPickup.get());
  // The folder is still being created at this point, so its contents are read through
  // openFolderPages() and not from the layout.
  ASSERT_TRUE(h.model->draft().folderCreation().get());
  EXPECT_TRUE(h.model->draft().folderNaming().get());
  ASSERT_TRUE(h.model->draft().openFolder.get());
  EXPECT_EQ(h.model->draft().openFolder.get()->homePageID(), "sample-home-one");
  const std::optional<model::Folder> made = h.model->draft().openFolderPages();
  ASSERT_TRUE(made);
  ASSERT_FALSE(made->pages.empty());
  std::vector<std::string> apps = appsIn(*made)[0];
  // Sorted because the test does not settle which of the two apps comes first.
  std::sort(apps.begin(), apps.end());
  EXPECT_EQ(apps, (std::vector<std::string>{"sample-podcasts", "sample-reminders"}));
  EXPECT_NE(shownNameField(h), nullptr);
}

TEST(WorkspaceWindowFolders, CreateFolderFromThePageMenuMakesNamesAndPlacesAFolder) {
  WindowHarness h;
  // Page three's empty fifth row.
  const Point empty = h.cellCentre(2, 0, 4);
  // Set up before the right click, so that the menu is recorded and the named entry chosen as soon
  // as it opens.
  h.recordMenus("Create Folder");
  h.move({empty.x, empty.y + 40});
  h.clickAt(h.atRow(empty), Qt::RightButton);
  ASSERT_EQ(h.menus.size(), 1u);
  EXPECT_EQ(h.menus[0].titles(), (std::vector<std::string>{"Create Folder", "Delete Page"}));
  ASSERT_TRUE(h.model->draft().folderCreation().get());
  ASSERT_TRUE(h.model->draft().openFolder.get());
  EXPECT_EQ(h.model->draft().openFolder.get()->homePageID(), "sample-home-three");
  ASSERT_TRUE(h.model->draft().folderNaming().get());

  // Typed into the title field and confirmed with Return.
  canvas::InlineNameField* field = shownNameField(h);
  ASSERT_NE(field, nullptr);
  // Selects the name already in the field so that typing replaces it instead of adding to it.
  field->selectAll();
  QTest::keyClicks(field, QStringLiteral("Games"));
  QTest::keyClick(field, Qt::Key_Return);
  h.settle();
  // The accepted name closes the new folder into an icon that follows the pointer; a click
  // on the page places it.
  EXPECT_FALSE(h.model->draft().folderNaming().get());
  EXPECT_FALSE(h.model->draft().openFolder.get());
  ASSERT_TRUE(h.model->draft().folderCreation().get());
  // One column to the right of the cell where the menu was opened, so the final position shows
  // that the folder goes where the click lands and not where the menu was.
  const Point target = h.cellCentre(2, 1, 4);
  h.glide(empty, target);
  h.click(target);
  EXPECT_FALSE(h.model->draft().folderCreation().get());

  const model::Page& three = (*h.layout().pages)[2];
  // The new folder's id is not known beforehand, so it is found by kind. This relies on page three
  // holding no other folder; the name check below would expose a different one.
  const auto placed = std::find_if(three.placements->begin(), three.placements->end(),
                                   [](const model::Placement& p) { return p.item.kind == Item::Kind::folder; });
  ASSERT_NE(placed, three.placements->end());
  EXPECT_EQ(placed->cells.column, 1);
  EXPECT_EQ(placed->cells.row, 4);
  const model::Folder* games = folderIn(h.layout(), placed->item.id);
  ASSERT_NE(games, nullptr);
  EXPECT_EQ(games->displayName, "Games");
  EXPECT_EQ(appsIn(*games), Apps(1)) << "one empty page";
}

TEST(WorkspaceWindowFolders, ThePageMenuDisablesDeletePageWhileAnItemIsHeld) {
  struct Case {
    const char* name;
    bool carrying;
  };
  for (const Case& c : {Case{"nothing held", false}, Case{"an app held", true}}) {
    SCOPED_TRACE(c.name);
    WindowHarness h;
    // The second page's empty last row.
    const Point empty = h.cellCentre(1, 3, 5);
    const Point notes = h.cellCentre(0, 0, 0);
    h.move({notes.x, notes.y + 100});
    if (c.carrying) {
      h.click(notes);
      ASSERT_TRUE(h.model->draft().itemPickup.get());
      h.glide(notes, empty);
    }
    // Chosen while disabled, it must do nothing.
    h.recordMenus(c.carrying ? std::optional<std::string>("Delete Page") : std::nullopt);
    h.clickAt(h.atRow(empty), Qt::RightButton);
    ASSERT_EQ(h.menus.size(), 1u);
    const ShownMenu::Entry* remove = h.menus[0].entry("Delete Page");
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->enabled, !c.carrying);
    if (c.carrying) {
      EXPECT_EQ(remove->toolTip, "Finish or cancel the held items before deleting a page.");
      // All five pages are still there, so choosing the disabled entry deleted nothing, and the
      // right click neither placed nor dropped the held app.
      EXPECT_EQ(h.layout().pages->size(), 5u);
      EXPECT_TRUE(h.model->draft().itemPickup.get());
    } else {
      EXPECT_NE(remove->toolTip, "Finish or cancel the held items before deleting a page.");
    }
  }
}

TEST(WorkspaceWindowFolders, AFolderMenuOffersDeleteExceptForAFolderInTheDock) {
  struct Case {
    const char* name;
    // Changes the starting layout to put Tools where the case wants it. It does nothing for the
    // case on a page, where Tools already is.
    std::function<void(Layout&)> place;
    std::vector<std::string> titles;
  };
  const std::vector<Case> cases = {
      {"on a page", [](Layout&) {}, {"Rename", "Delete"}},
      {"in the Dock",
       [](Layout& layout) {
         parkInBank(layout, {Item::app("sample-calculator")});
         takeOff(layout, kTools);
         // Added at the end, so Tools is the last of four in the Dock: slot 3, counting from zero.
         layout.dock.edit().push_back(kTools);
       },
       {"Rename"}},
      {"in the App Bank", [](Layout& layout) { parkInBank(layout, {kTools}); }, {"Rename", "Delete"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowHarness h;
    h.editLayout(c.place);
    const Layout& layout = h.layout();
    QPoint at;
    // The place to click is worked out from the edited layout, so the cases need no coordinates of
    // their own.
    if (bankHolds(layout, kTools)) {
      const std::vector<Item>& bank = layout.bank.get();
      const auto index = std::find(bank.begin(), bank.end(), kTools) - bank.begin();
      at = h.atBank(centre(*Bank::contentFrame(index, layout, h.column().inputs().width)));
    } else if (std::find(layout.dock->begin(), layout.dock->end(), kTools) != layout.dock->end()) {
      const model::PhoneContentGeometry phone(layout, false);
      const model::Rect dock = phone.dockFrame();
      const model::Rect slot = *phone.dockSlotFrame(3, 4);
      // The slot's frame is relative to the Dock, so the Dock's origin is added before converting
      // from page to window.
      at = h.atRow(h.onPage(0, {dock.x + slot.midX(), dock.y + slot.midY()}));
    } else {
      at = h.atRow(h.cellCentre(0, 2, 0));
    }
    h.recordMenus();
    h.moveTo(at + QPoint(0, 30));
    h.clickAt(at, Qt::RightButton);
    ASSERT_EQ(h.menus.size(), 1u);
    EXPECT_EQ(h.menus[0].titles(), c.titles);
  }
}

TEST(WorkspaceWindowFolders, ABankFolderOpensInItsEditorTurnsPagesAndClosesOnItsSurround) {
  WindowHarness h({1389, 1000});
  // Tools, in the App Bank, holds two pages of apps taken off the fourth page.
  h.editLayout([](Layout& layout) {
    const std::vector<std::string> apps = {"sample-youtube",   "sample-spotify",  "sample-netflix",
                                           "sample-instagram", "sample-whatsapp", "sample-signal",
                                           "sample-discord",   "sample-slack",    "sample-voice-memos"};
    // The nine apps leave their page before they are listed in the folder, so that no app is in
    // two places at once.
    for (const std::string& app : apps) takeOff(layout, Item::app(app));
    // Relies on Tools being the first folder in the fixture's layout.
    model::Folder& tools = layout.folders.edit()[0];
    // Maps and Weather plus the nine apps make eleven: nine on the first page and two on the
    // second, enough to give the editor a second page to turn to.
    tools.pages = {{"sample-maps", "sample-weather", "sample-youtube", "sample-spotify", "sample-netflix",
                    "sample-instagram", "sample-whatsapp", "sample-signal", "sample-discord"},
                   {"sample-slack", "sample-voice-memos"}};
    parkInBank(layout, {kTools});
  });
  ASSERT_TRUE(bankHolds(h.layout(), kTools));
  const double width = h.column().inputs().width;
  const QPoint tile = h.atBank(centre(*Bank::contentFrame(0, h.layout(), width)));
  h.moveTo(tile + QPoint(0, 60));
  h.doubleClickAt(tile);
  ASSERT_TRUE(h.model->draft().openFolder.get());
  EXPECT_EQ(h.model->draft().openFolder.get()->folderID(), "sample-tools");
  // A folder opened from the bank has no home page, unlike one opened on a page, which reports
  // that page's id.
  EXPECT_FALSE(h.model->draft().openFolder.get()->homePageID());
  EXPECT_FALSE(h.model->draft().itemPickup.get());
  // The editor exists only while a bank folder is open; the end of the test expects null again.
  ASSERT_NE(h.window->bankArea().folderEditor(), nullptr);
  EXPECT_TRUE(h.window->bankArea().folderEditor()->isVisible());

  // The second page dot turns the editor to the second page.
  const std::optional<model::Rect> editor =
      Bank::editorFrame(h.layout(), h.column().inputs().width, h.column().inputs().bankHeight);
  ASSERT_TRUE(editor);
  // Dot 1 of 2 is the second one, counting from zero. Its frame is relative to the folder's panel,
  // so the editor's origin is added for the click.
  const std::optional<model::Rect> dot = folderGeometry(h).pageDotFrame(1, 2);
  ASSERT_TRUE(dot);
  h.clickAt(h.atBank({editor->x + dot->midX(), editor->y + dot->midY()}));
  ASSERT_TRUE(h.model->draft().openFolder.get());
  EXPECT_EQ(h.model->draft().openFolder.get()->pageIndex(), 1);
  h.screenshot("window-bank-folder-second-page.png");

  // A click on the bank beside the editor closes the folder and changes nothing.
  h.clickAt(h.atBank({editor->maxX() + 120, editor->midY()}));
  EXPECT_FALSE(h.model->draft().openFolder.get());
  EXPECT_EQ(h.window->bankArea().folderEditor(), nullptr);
  EXPECT_EQ(folderIn(h.layout(), "sample-tools")->pages.size(), 2u);
  EXPECT_TRUE(bankHolds(h.layout(), kTools));
}

TEST(WorkspaceWindowMarquee, AMarqueeAcrossTwoPagesSelectsOnBothAndPicksTheGroupUp) {
  WindowHarness h;
  // From the first page's empty fifth row to the second page's third row.
  const Point start = h.cellCentre(0, 1, 4);
  const Point end = h.cellCentre(1, 1, 2);
  h.move({start.x, start.y + 30});
  h.move(start);
  h.pressAt(h.atRow(start));
  h.glideTo(h.atRow(start), h.atRow(end), 8);
  // A copy, because releasing the button clears the live selection, and the group picked up is
  // compared with this one afterwards.
  const std::optional<workspace::ItemGroupMarqueePresentation> selection = h.model->draft().marqueeSelection.get();
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->source.kind, editor::ItemGroupSource::Kind::workspace);
  const auto selected = [&](const Item& item) {
    return std::find(selection->items.begin(), selection->items.end(), item) != selection->items.end();
  };
  EXPECT_TRUE(selected(Item::widget("sample-calendar-widget")));
  EXPECT_TRUE(selected(Item::app("sample-books")));
  EXPECT_TRUE(selected(Item::app("sample-home")));
  EXPECT_FALSE(selected(kSampleNotes));
  h.screenshot("window-marquee-two-pages.png");

  h.releaseAt(h.atRow(end));
  EXPECT_FALSE(h.model->draft().marqueeSelection.get());
  ASSERT_TRUE(h.model->draft().groupPickup.get());
  // The group must hold the items last shown as selected, in the same order.
  EXPECT_EQ(h.model->draft().groupPickup.get()->items(), selection->items);
}

TEST(WorkspaceWindowMarquee, AGroupGoesFromAPageToTheAppBankAndBack) {
  WindowHarness h;
  // The bank already holds two apps and a widget from the second page.
  h.editLayout([](Layout& layout) {
    // These three give the bank a known start, so the group of four has to join other items and be
    // picked out from among them later.
    parkInBank(layout, {Item::app("sample-mail"), Item::app("sample-files"), Item::widget("sample-weather-widget")});
  });
  ASSERT_EQ(h.layout().bank->size(), 3u);
  // The third page must be in view, since the mouse can only reach pages that are on screen.
  ASSERT_GE(h.column().effectiveViewport().visibleCount(), 3);

  // A marquee over the third page's third row.
  const model::PhoneContentGeometry phone(h.layout(), false);
  const model::Rect first = phone.cellFrame(0, 2, 1, 1);
  const model::Rect last = phone.cellFrame(3, 2, 1, 1);
  // Both ends lie 2 inside the outer corners of the row, so the drag touches its four cells and no
  // other row.
  const Point from = h.onPage(2, {first.minX() + 2, first.minY() + 2});
  const Point to = h.onPage(2, {last.maxX() - 2, last.maxY() - 2});
  h.move({from.x, from.y - 30});
  h.move(from);
  h.pressAt(h.atRow(from));
  h.glideTo(h.atRow(from), h.atRow(to));
  h.releaseAt(h.atRow(to));
  ASSERT_TRUE(h.model->draft().groupPickup.get());
  EXPECT_EQ(h.model->draft().groupPickup.get()->items(), kRowTwoOfPageThree);

  // Carried over the bank, the group follows the pointer there; a click drops it in.
  const double width = h.column().inputs().width;
  // Near the bank's right edge and just below the top of its grid.
  const QPoint bank = h.atBank({width - 80, Bank::gridOriginY + 20});
  h.glideTo(h.atRow(to), bank, 8);
  EXPECT_TRUE(h.model->draft().carriedItemInBank.get());
  EXPECT_TRUE(h.window->bankArea().carriedGroupLayer().isVisible());
  h.screenshot("window-bank-carried-group.png");
  h.clickAt(bank);
  EXPECT_FALSE(h.model->draft().groupPickup.get());
  for (const Item& item : kRowTwoOfPageThree) {
    EXPECT_TRUE(bankHolds(h.layout(), item)) << item.id;
    // Checked in both places, since an item copied into the bank but left on its page would pass
    // the first check alone.
    EXPECT_EQ(testing::placementOn(h.layout(), "sample-home-three", item), nullptr) << item.id;
  }

  // A marquee over the four in the bank picks them up again; a click on the page puts them
  // back.
  const std::vector<Item>& banked = h.layout().bank.get();
  // Bank positions are looked up, not assumed, because three other items were there first. An item
  // missing from the bank would give the index one past the end.
  const auto indexOf = [&](const Item& item) { return std::find(banked.begin(), banked.end(), item) - banked.begin(); };
  const model::Rect firstInBank = *Bank::contentFrame(indexOf(kRowTwoOfPageThree.front()), h.layout(), width);
  const model::Rect lastInBank = *Bank::contentFrame(indexOf(kRowTwoOfPageThree.back()), h.layout(), width);
  const QPoint bankFrom = h.atBank({firstInBank.minX() + 1, firstInBank.minY() + 1});
  const QPoint bankTo = h.atBank({lastInBank.maxX() - 1, lastInBank.maxY() - 1});
  h.moveTo(bankFrom);
  h.pressAt(bankFrom);
  h.glideTo(bankFrom, bankTo);
  h.releaseAt(bankTo);
  ASSERT_TRUE(h.model->draft().groupPickup.get());
  std::vector<Item> picked = h.model->draft().groupPickup.get()->items();
  // Four picked, and each of the four different items found among them, means that none of the
  // three earlier bank items was caught. The order is left open.
  EXPECT_EQ(picked.size(), 4u);
  for (const Item& item : kRowTwoOfPageThree) {
    EXPECT_NE(std::find(picked.begin(), picked.end(), item), picked.end()) << item.id;
  }

  // The first cell of the row the group came from, which is empty now that the four are in the
  // bank.
  const Point home = h.cellCentre(2, 0, 2);
  h.glideTo(bankTo, h.atRow(home), 8);
  h.click(home);
  EXPECT_FALSE(h.model->draft().groupPickup.get());
  // 3 + 4 - 4 = 3: the group has left the bank and the items parked at the start remain.
  EXPECT_EQ(h.layout().bank->size(), 3u);
  for (const Item& item : kRowTwoOfPageThree) {
    EXPECT_NE(testing::placementOn(h.layout(), "sample-home-three", item), nullptr) << item.id;
  }
}

}  // namespace
}  // namespace tessaloom::ui::window
