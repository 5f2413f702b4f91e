/*
 * Follows single items from the press to the drop: which item a point meets, the frame it is
 * lifted from, where it would land and what the draft holds afterwards. The steps run in order:
 * pickupItem records the viewport and the grip, moveItem stores the target for a pointer, and
 * dropItem applies a destination and clears the viewport. itemHitTest and itemDestination answer
 * from the layout being worked on and store nothing. Points are built in a phone's own coordinates
 * and converted with onRow, often at a scale other than 1, so that conversions are tested too.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/window/tests/SampleColumnFixture.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/model/PhoneContentGeometry.h"
#include "test-support/LayoutBuilder.h"

namespace tessaloom::ui::window {
namespace {

using model::CellRect;
using model::Item;
using model::MoveDestination;

// A phone point of the page at row index `page` in row coordinates.
// The Dock slot of `index` under the page at row index `page`, in row coordinates.
Rect dockSlotOnRow(const SampleColumnFixture& f, int64_t page, int64_t index) {
  const model::PhoneContentGeometry geometry = geometryOf(f);
  const Rect dock = geometry.dockFrame();
  // The slot count comes from the layout's Dock, and `index` must be below it, as the optional
  // frame is dereferenced unchecked.
  const Rect slot = *geometry.dockSlotFrame(index, static_cast<int64_t>(f.layout().dock->size()));
  const double s = f.column->inputs().layoutScale;
  // The slot frame is relative to the Dock, so the Dock's origin is added before the conversion.
  // onRow scales a position only; the size is scaled separately below, so at scale 1.5 a slot 20
  // wide would become 30.
  const Point origin = onRow(f, page, {dock.x + slot.x, dock.y + slot.y});
  return {origin.x, origin.y, s * slot.width, s * slot.height};
}

Point centreOf(const Rect& rect) { return {rect.midX(), rect.midY()}; }

const Item kCarryNotes = Item::app("sample-notes");
const Item kCarryMessages = Item::app("sample-messages");
const Item kCarryMusic = Item::app("sample-music");
const Item kCarryCalendarWidget{Item::Kind::widget, "sample-calendar-widget"};

// Placements are found per page, but the Dock is one list shown under each page, so the third
// page's Dock gives the same apps as the first's.
TEST(LeftWorkspaceColumnItemCarry, HitTestFindsPlacementsAndDocksOnEveryVisiblePage) {
  SampleColumnFixture f({.layoutScale = 1.5});
  ASSERT_EQ(f.column->effectiveViewport().visibleCount(), 3);
  const model::PhoneContentGeometry geometry = geometryOf(f);
  // The widget covers columns 2 and 3 of rows 0 and 1. A point 2 inside its lower right corner
  // lies in cell (3, 1), so it is found only if the whole span counts and not just the top-left
  // cell.
  const Rect widget = geometry.cellFrame(2, 0, 2, 2);
  struct Case {
    const char* name;
    Point point;
    std::optional<Item> expected;
  };
  const std::vector<Case> cases{
      {"first page's first cell", cellCentre(f, 0, 0, 0), kCarryNotes},
      {"second page, inside a widget's span", onRow(f, 1, {widget.maxX() - 2, widget.maxY() - 2}),
       Item{Item::Kind::widget, "sample-weather-widget"}},
      {"third page's Dock", centreOf(dockSlotOnRow(f, 2, 1)), Item::app("sample-browser")},
      {"an empty cell", cellCentre(f, 0, 3, 5), std::nullopt},
      {"left of the first page", {1, 20}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f.column->itemHitTest(c.point), c.expected) << c.name;
  }
}

// Three sources are checked in turn: a Read without a draft, a draft that differs from the sample,
// and a draft with a folder being made, whose gathered apps no longer count as hits.
TEST(LeftWorkspaceColumnItemCarry, HitTestReadsTheLayoutBeingWorkedOn) {
  SampleColumnFixture f;
  const model::Placement* messages = testing::placementOn(f.layout(), "sample-home-one", kCarryMessages);
  ASSERT_NE(messages, nullptr);
  const Rect messagesCell = geometryOf(f).cellFrame(messages->cells);
  const Point onMessages = onRow(f, 0, {messagesCell.midX(), messagesCell.midY()});
  const Point onNotes = cellCentre(f, 0, 0, 0);
  const Point onMusic = [&] {
    const model::Placement* music = testing::placementOn(f.layout(), "sample-home-one", kCarryMusic);
    // ASSERT cannot be used here because the lambda returns a Point. A missing placement falls
    // back to an empty rectangle, and the hit check on Music below then reports the problem.
    const Rect cell = geometryOf(f).cellFrame(music ? music->cells : CellRect{});
    return onRow(f, 0, {cell.midX(), cell.midY()});
  }();
  ASSERT_EQ(f.column->itemHitTest(onMessages), kCarryMessages);
  ASSERT_EQ(f.column->itemHitTest(onMusic), kCarryMusic);

  {
    SCOPED_TRACE("the Read alone, before any draft");
    SampleColumnFixture capture({.loaded = false});
    // The fixture starts unloaded and only the capture is filled in, so the hit can come from
    // nowhere but the Read.
    capture.model->readSession().capture.set(workspace::walkthroughSampleCustomization());
    EXPECT_EQ(capture.column->itemHitTest(onNotes), kCarryNotes);
  }
  {
    SCOPED_TRACE("the draft, not the Read: Notes went to the App Bank");
    SampleColumnFixture draft;
    model::Layout layout = draft.layout();
    // Removed from each page before being added to the App Bank, so Notes exists once and its
    // former cell is truly empty.
    for (model::Page& page : layout.pages.edit()) {
      std::erase_if(page.placements.edit(),
                    [](const model::Placement& placement) { return placement.item == kCarryNotes; });
    }
    layout.bank.edit().push_back(kCarryNotes);
    draft.model->draft().setEditor(editor::LayoutEditor(layout));
    EXPECT_EQ(draft.column->itemHitTest(onNotes), std::nullopt);
    // Messages was not moved; finding it shows that the draft is still searched and that only the
    // cell of Notes lost its item.
    EXPECT_EQ(draft.column->itemHitTest(onMessages), kCarryMessages);
  }
  {
    SCOPED_TRACE("a new folder being made of the held apps");
    f.model->draft().pickUpItem(kCarryNotes, false, {10, 10}, {0, 0, 60, 60});
    // Notes is held and Messages is the app it is dropped on, so both end up gathered in the new
    // folder.
    ASSERT_TRUE(f.model->draft().createFolderFromHeldItems(kCarryMessages, "sample-home-one", {60, 10}));
    ASSERT_TRUE(f.model->draft().folderCreation().get());
    // The gathered apps have left their cells; the draft still holds them there.
    EXPECT_EQ(f.column->itemHitTest(onNotes), std::nullopt);
    EXPECT_EQ(f.column->itemHitTest(onMessages), std::nullopt);
    // Music was not gathered and stays hittable, so it is only the gathered apps that drop out and
    // not the whole page.
    EXPECT_EQ(f.column->itemHitTest(onMusic), kCarryMusic);
    EXPECT_TRUE(testing::placementOn(f.layout(), "sample-home-one", kCarryMessages));
  }
}

// A carried page takes over the pointer. The two checks before the pickup show that the same point
// does give an item and a destination otherwise, even with nothing carried.
TEST(LeftWorkspaceColumnItemCarry, NothingIsHitOrTargetedWhileAPageIsCarried) {
  SampleColumnFixture f;
  const Point notes = cellCentre(f, 0, 0, 0);
  ASSERT_TRUE(f.column->itemHitTest(notes));
  ASSERT_TRUE(f.column->itemDestination(notes));
  const Rect page = f.column->rowGeometry().pageFrame(1, 1);
  f.model->draft().pickUpPage("sample-home-two", page.midX(), page.x, page.width);
  ASSERT_TRUE(f.model->draft().pagePickup.get());
  EXPECT_EQ(f.column->itemHitTest(notes), std::nullopt);
  EXPECT_EQ(f.column->itemDestination(notes), std::nullopt);
}

TEST(LeftWorkspaceColumnItemCarry, APageWithUnresolvedItemsOffersOnlyItsDockUnlessAWidgetIsCarried) {
  SampleColumnFixture f;
  f.loadUnresolvedSecondPage();
  // The second page's grid neither gives items nor cells; its Dock still does.
  EXPECT_EQ(f.column->itemHitTest(cellCentre(f, 1, 0, 0, true)), std::nullopt);
  EXPECT_EQ(f.column->itemDestination(cellCentre(f, 1, 3, 5, true)), std::nullopt);
  // Slot 2 of the Dock under the second page, the page whose grid is closed to hits.
  const Point dockSlot = centreOf(dockSlotOnRow(f, 1, 2));
  EXPECT_EQ(f.column->itemHitTest(dockSlot), Item::app("sample-settings"));
  const auto dock = f.column->itemDestination(dockSlot);
  ASSERT_TRUE(dock);
  EXPECT_EQ(dock->first, MoveDestination::dock(2));
  // The occupant is reported next to the destination, so a caller can tell a free slot from one
  // where a swap would happen.
  EXPECT_EQ(dock->second, Item::app("sample-settings"));

  // A carried widget, held by its top-left cell, finds the cell under it on that page.
  const Point grab = cellCentre(f, 0, 2, 2);
  // The press is the centre of the widget's top-left cell, (2, 2), so the cell under the pointer
  // is later also the widget's top-left cell.
  f.column->pickupItem(kCarryCalendarWidget, grab, false);
  ASSERT_TRUE(f.model->draft().itemPickup.get());
  const auto cell = f.column->itemDestination(cellCentre(f, 1, 0, 4, true));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->first, MoveDestination::page("sample-home-two", 0, 4));
  EXPECT_EQ(cell->second, std::nullopt);
}

// The place where a widget is held must not shift its target: the grip is recorded as a fraction
// of the widget's frame and taken off again when the pointer is turned into a cell.
TEST(LeftWorkspaceColumnItemCarry, AWidgetHeldAtItsLowerRightTargetsTheCellUnderItsTopLeftCell) {
  SampleColumnFixture f({.layoutScale = 1.25});
  const model::PhoneContentGeometry geometry = geometryOf(f);
  const Rect span = geometry.cellFrame(2, 2, 2, 2);
  // Measured over a 2 by 2 span, 0.9 and 0.85 fall in its lower right cell. With the widget aimed
  // at (0, 4) the pointer is over cell (1, 5), and without the grip correction that cell would be
  // the target.
  const Point grip{0.9, 0.85};
  f.column->pickupItem(kCarryCalendarWidget, onRow(f, 0, {span.x + span.width * grip.x, span.y + span.height * grip.y}),
                       false);
  ASSERT_TRUE(f.model->draft().itemPickup.get());
  // Compared with a tolerance because the fraction is worked out from coordinates that were
  // multiplied by the scale.
  EXPECT_NEAR(f.model->draft().itemGripFraction.x, grip.x, 1e-9);
  EXPECT_NEAR(f.model->draft().itemGripFraction.y, grip.y, 1e-9);

  // The pointer where the grip lands when the widget's top-left cell is (0, 4).
  const Rect target = geometry.cellFrame(0, 4, 2, 2);
  // The target span has the same size as the original one, so the original's width and height can
  // serve for the offset.
  const Point pointer = onRow(f, 0, {target.x + span.width * grip.x, target.y + span.height * grip.y});
  const auto destination = f.column->itemDestination(pointer);
  ASSERT_TRUE(destination);
  EXPECT_EQ(destination->first, MoveDestination::page("sample-home-one", 0, 4));

  // moveItem stores the target that itemDropDestination and itemDropValid read. Both are asserted
  // before the drop, since the optional is dereferenced there.
  f.column->moveItem(pointer, false);
  ASSERT_EQ(f.column->itemDropDestination(), MoveDestination::page("sample-home-one", 0, 4));
  ASSERT_TRUE(f.column->itemDropValid());
  f.column->dropItem(*f.column->itemDropDestination());
  const model::Placement* moved = testing::placementOn(f.layout(), "sample-home-one", kCarryCalendarWidget);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->cells, (CellRect{0, 4, 2, 2}));
}

// The widget would cover columns 1 and 2 of rows 4 and 5, a position it may not start at, whereas
// the test above accepts (0, 4). The refusal leaves no drop destination but keeps the refused
// place and a message for the outline.
TEST(LeftWorkspaceColumnItemCarry, AWidgetOffItsAnchorsIsRefusedAndOutlined) {
  SampleColumnFixture f;
  f.column->pickupItem(kCarryCalendarWidget, cellCentre(f, 0, 2, 2), false);
  ASSERT_TRUE(f.model->draft().itemPickup.get());
  // Held by the middle of its top-left cell: the pointer's cell is the widget's top-left cell.
  f.column->moveItem(cellCentre(f, 0, 1, 4), false);
  EXPECT_FALSE(f.column->itemDropValid());
  EXPECT_EQ(f.column->itemDropDestination(), std::nullopt);
  const auto& blocked = f.model->draft().blockedWidgetTarget.get();
  ASSERT_TRUE(blocked);
  // The blocked target names the cell actually pointed at; it is not moved to the nearest
  // permitted one.
  EXPECT_EQ(blocked->destination, MoveDestination::page("sample-home-one", 1, 4));
  EXPECT_FALSE(blocked->message.empty());
}

// A free cell takes the app; an occupied one trades places with it. In the second case Messages
// goes from (1, 0) to (1, 1) and Music from (1, 1) to (1, 0).
TEST(LeftWorkspaceColumnItemCarry, AppsMoveToFreeCellsAndSwapWithOccupants) {
  struct Case {
    const char* name;
    Item carried;
    CellRect from;
    CellRect to;
    std::optional<Item> occupant;
  };
  const std::vector<Case> cases{
      {"notes to a free cell", kCarryNotes, {0, 0, 1, 1}, {2, 1, 1, 1}, std::nullopt},
      {"messages onto music", kCarryMessages, {1, 0, 1, 1}, {1, 1, 1, 1}, kCarryMusic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleColumnFixture f({.layoutScale = 0.8});
    const Point press = cellCentre(f, 0, c.from.column, c.from.row);
    // Confirms that the sample really has the app in the `from` cell, so a changed sample fails
    // here and not at the drop.
    ASSERT_EQ(f.column->itemHitTest(press), c.carried);
    f.column->pickupItem(c.carried, press, false);
    ASSERT_TRUE(f.model->draft().itemPickup.get());
    // The viewport is recorded at pickup and must be gone after the drop; the two checks on it
    // frame the whole carry.
    EXPECT_EQ(f.column->pickupViewport(), f.column->effectiveViewport());

    const Point pointer = cellCentre(f, 0, c.to.column, c.to.row);
    const auto destination = f.column->itemDestination(pointer);
    ASSERT_TRUE(destination);
    EXPECT_EQ(destination->first, MoveDestination::page("sample-home-one", c.to.column, c.to.row));
    EXPECT_EQ(destination->second, c.occupant);

    f.column->moveItem(pointer, false);
    ASSERT_TRUE(f.column->itemDropValid());
    f.column->dropItem(*f.column->itemDropDestination());
    EXPECT_EQ(f.column->pickupViewport(), std::nullopt);
    EXPECT_FALSE(f.model->draft().itemPickup.get());
    const model::Placement* moved = testing::placementOn(f.layout(), "sample-home-one", c.carried);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->cells, c.to);
    if (c.occupant) {
      const model::Placement* swapped = testing::placementOn(f.layout(), "sample-home-one", *c.occupant);
      ASSERT_NE(swapped, nullptr);
      // The occupant must take the exact cell the carried app left, not merely some free cell.
      EXPECT_EQ(swapped->cells, c.from);
    }
  }
}

// One Dock app appears under each visible page, so its frame depends on where it was pressed. The
// frame must be that of the pressed page's slot, or the lifted icon would start from another page.
TEST(LeftWorkspaceColumnItemCarry, ADockAppIsPickedUpWithTheSlotOfThePressedPage) {
  SampleColumnFixture f({.layoutScale = 1.1, .visiblePageCount = 2});
  ASSERT_EQ(f.column->effectiveViewport().visibleCount(), 2);
  const Item browser = Item::app("sample-browser");
  for (int64_t page : {0, 1}) {
    SCOPED_TRACE(page);
    const Rect slot = dockSlotOnRow(f, page, 1);
    // Pressed 1 inside the lower right corner, so a frame built around the press instead of the
    // slot would be clearly off in x and y.
    const std::optional<Rect> frame = f.column->pickupFrame(browser, {slot.maxX() - 1, slot.maxY() - 1}, false);
    ASSERT_TRUE(frame);
    EXPECT_NEAR(frame->x, slot.x, 1e-9);
    EXPECT_NEAR(frame->y, slot.y, 1e-9);
    EXPECT_NEAR(frame->width, slot.width, 1e-9);
    EXPECT_NEAR(frame->height, slot.height, 1e-9);
  }
  // Another Dock slot, or no Dock at all, gives no frame.
  EXPECT_EQ(f.column->pickupFrame(browser, centreOf(dockSlotOnRow(f, 0, 0)), false), std::nullopt);
  // The first column of the second page is no Dock slot, and the browser has no cell of its own to
  // fall back on.
  EXPECT_EQ(f.column->pickupFrame(browser, cellCentre(f, 1, 0, 0), false), std::nullopt);

  // A page placement's frame is found wherever the press is.
  const std::optional<Rect> notes = f.column->pickupFrame(kCarryNotes, {0, 0}, false);
  ASSERT_TRUE(notes);
  const Rect cell = geometryOf(f).cellFrame(0, 0, 1, 1);
  const Point origin = onRow(f, 0, {cell.x, cell.y});
  EXPECT_NEAR(notes->x, origin.x, 1e-9);
  // The width is scaled by the fixture's 1.1, because pickup frames are in row coordinates like
  // the press.
  EXPECT_NEAR(notes->width, cell.width * 1.1, 1e-9);
}

// The viewport is stored even if no carry begins, so clearing it cannot depend on an item being
// held: a drop with nothing carried has to clear it as well.
TEST(LeftWorkspaceColumnItemCarry, AFailedPickupStillRecordsTheViewportUntilTheNextDrop) {
  SampleColumnFixture f;
  int changes = 0;
  f.column->setViewStateChanged([&] { ++changes; });
  // The browser pressed where no Dock slot is: no frame, no carry.
  f.column->pickupItem(Item::app("sample-browser"), cellCentre(f, 0, 3, 5), false);
  EXPECT_FALSE(f.model->draft().itemPickup.get());
  EXPECT_EQ(f.column->pickupViewport(), f.column->effectiveViewport());
  // At least one report is required and no exact count, because the number of notifications per
  // press is not part of the rule.
  EXPECT_GE(changes, 1);
  f.column->dropItem(MoveDestination::bank());
  EXPECT_EQ(f.column->pickupViewport(), std::nullopt);
}

TEST(LeftWorkspaceColumnItemCarry, APointerOverTheBankTargetsTheBankWhateverLiesUnderIt) {
  SampleColumnFixture f;
  f.column->pickupItem(kCarryNotes, cellCentre(f, 0, 0, 0), false);
  ASSERT_TRUE(f.model->draft().itemPickup.get());
  // The point would be the music app on the page row; over the bank it is not.
  f.column->moveItem(cellCentre(f, 0, 1, 1), true);
  // The flag passed to moveItem decides before the point is looked at, so the numbers of a page
  // cell lead to the bank.
  EXPECT_EQ(f.column->itemDropDestination(), MoveDestination::bank());
  EXPECT_TRUE(f.model->draft().carriedItemInBank.get());
  f.column->moveItem(cellCentre(f, 0, 2, 1), false);
  EXPECT_EQ(f.column->itemDropDestination(), MoveDestination::page("sample-home-one", 2, 1));
  // Coming back to the row must clear the bank flag as well as change the target, since the two
  // are stored separately in the draft.
  EXPECT_FALSE(f.model->draft().carriedItemInBank.get());
}

// With a folder open on a page, a carried app is aimed at a slot of the folder and not at a cell.
// The draft then holds an intake slot, while the ordinary drop destination stays empty.
TEST(LeftWorkspaceColumnItemCarry, AnOpenFolderTakesTheIntakeSlotFromItsCellsAndLeavesNoTarget) {
  SampleColumnFixture f({.layoutScale = 1.3});
  f.column->pickupItem(kCarryNotes, cellCentre(f, 0, 0, 0), false);
  ASSERT_TRUE(f.model->draft().itemPickup.get());
  f.model->draft().openFolderOnPage("sample-tools", "sample-home-one");
  ASSERT_TRUE(f.model->draft().openFolder.get());

  const editor::FolderPreviewGeometry folder(geometryOf(f));
  const Rect slot4 = *folder.slotCellFrame(4);
  const Rect slot5 = *folder.slotCellFrame(5);
  const Point onSlot = onRow(f, 0, {slot4.midX(), slot4.midY()});
  // The middle of the gap between slots 4 and 5, at slot 4's height: inside the panel but in
  // neither slot's cell.
  const Point between = onRow(f, 0, {(slot4.maxX() + slot5.minX()) / 2, slot4.midY()});

  const auto geometry = f.column->openFolderGeometry(false, onSlot);
  ASSERT_TRUE(geometry);
  // onSlot was scaled by 1.3 on the way to the row; the returned point must be back in the phone's
  // own coordinates, where the slot frames are defined.
  EXPECT_NEAR(geometry->first.x, slot4.midX(), 1e-9);
  EXPECT_NEAR(geometry->first.y, slot4.midY(), 1e-9);
  // The panel's frame is unscaled too: inset by 9 and 126 wide, it leaves another 9 on the right
  // of a page 144 wide.
  EXPECT_EQ(geometry->second.panelFrame(), (Rect{9, 86, 126, 150}));
  // The folder stands on a page, so a pointer over the bank finds no folder.
  EXPECT_EQ(f.column->openFolderGeometry(true, onSlot), std::nullopt);

  f.column->moveItem(onSlot, false);
  EXPECT_TRUE(f.model->draft().folderIntakeSlot.get());
  EXPECT_EQ(f.column->itemDropDestination(), std::nullopt);
  f.column->moveItem(between, false);
  // The slot found one move earlier must be dropped as soon as the pointer leaves its cell; a
  // stale one would still take the app.
  EXPECT_EQ(f.model->draft().folderIntakeSlot.get(), std::nullopt);
  f.column->moveItem(onSlot, true);
  // The same point with the bank flag set finds no slot, because this folder stands on a page and
  // not in the App Bank.
  EXPECT_EQ(f.model->draft().folderIntakeSlot.get(), std::nullopt);
  EXPECT_EQ(f.column->itemDropDestination(), std::nullopt);
}

// Each query must give an empty answer when neither a Read nor a draft supplies a layout, whatever
// the point.
TEST(LeftWorkspaceColumnItemCarry, NothingIsFoundWithoutALayout) {
  SampleColumnFixture f({.loaded = false});
  EXPECT_EQ(f.column->itemHitTest({300, 30}), std::nullopt);
  EXPECT_EQ(f.column->itemDestination({300, 30}), std::nullopt);
  EXPECT_EQ(f.column->pickupFrame(kCarryNotes, {300, 30}, false), std::nullopt);
  EXPECT_EQ(f.column->openFolderGeometry(false, {300, 30}), std::nullopt);
}

}  // namespace
}  // namespace tessaloom::ui::window
