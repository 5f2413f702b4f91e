/*
 * Maps points to the place where a carried group of items would land, and follows one group
 * through a refused and an accepted drop. Most tests load a folder scene, pick a group up, and
 * compare groupDestination's answers, written as short strings, with a table. A point is read
 * either as a row point or as an App Bank point depending on a flag, so equal numbers can mean
 * different targets. An open folder covers its page or the App Bank unless the group was taken out
 * of that folder. Dropping uses the target stored in the draft, so that target has to be updated
 * first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/window/AppBankFolderEditorGeometry.h"
#include "TessaloomApp/ui/window/tests/ColumnFolderScene.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"

namespace tessaloom::ui::window {
namespace {

using editor::ItemGroupDestination;
using model::Item;

// Flattens a destination to text so that a table can state it in one string and a failure prints
// it readably. Column 3, row 4 of the second page becomes "page(sample-home-two,3,4)"; a folder
// target without a page or slot shows "-" in their place.
std::string describe(const std::optional<ItemGroupDestination>& destination) {
  if (!destination) return "none";
  const auto optional = [](const std::optional<int64_t>& value) {
    return value ? std::to_string(*value) : std::string("-");
  };
  switch (destination->kind) {
    case ItemGroupDestination::Kind::page:
      return "page(" + destination->id + "," + std::to_string(destination->column) + "," +
             std::to_string(destination->row) + ")";
    case ItemGroupDestination::Kind::dock: return "dock(" + std::to_string(destination->index) + ")";
    case ItemGroupDestination::Kind::folder:
      return "folder(" + destination->id + "," + optional(destination->folderPage) + "," +
             optional(destination->folderSlot) + ")";
    case ItemGroupDestination::Kind::bank: return "bank";
  }
  // Reached only if kind holds a value outside the four enumerators; it also gives the function a
  // return on each path.
  return "?";
}

// inBank decides how `point` is read: as App Bank coordinates when true, as page row coordinates
// when false.
struct Case {
  const char* name;
  Point point;
  bool inBank;
  std::string expected;
};

// Uses EXPECT with the case name in the message, so one wrong target does not hide the others in
// the table.
void expectTargets(const SampleColumnFixture& f, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(describe(f.column->groupDestination(c.point, c.inBank)), c.expected) << c.name;
  }
}

// Neither app comes from a folder that these tests open, so carrying them does not count as being
// in the folder's context.
const std::vector<Item> kPageThreeApps{Item::app("sample-facetime"), Item::app("sample-shortcuts")};

// Scale 1.2 makes a missing conversion between phone and row coordinates show up as a wrong
// target. An occupied cell is still a page target, since the question here is where the group
// points, not whether it fits.
TEST(LeftWorkspaceColumnGroupCarry, TargetsWithNoFolderOpen) {
  SampleColumnFixture f({.layoutScale = 1.2});
  loadFoldersScene(f);
  carryGroup(f, kPageThreeApps);
  // Both slot frames assume a Dock of four items and are relative to the Dock. The point halfway
  // between slot 0's right edge and slot 1's left edge is expected to resolve to index 1.
  const Rect dockSlot0 = *geometryOf(f).dockSlotFrame(0, 4);
  const Rect dockSlot1 = *geometryOf(f).dockSlotFrame(1, 4);
  const double width = f.column->inputs().width;
  expectTargets(
      f, {
             {"an empty cell", cellCentre(f, 1, 3, 4), false, "page(sample-home-two,3,4)"},
             {"an occupied cell", cellCentre(f, 0, 0, 1), false, "page(sample-home-one,0,1)"},
             {"a folder icon", cellCentre(f, 0, 2, 0), false, "folder(sample-tools,-,-)"},
             {"a folder icon on another page", cellCentre(f, 1, 0, 0), false, "folder(sample-box,-,-)"},
             {"an exact Dock slot", dockSlotCentre(f, 2, 2), false, "dock(2)"},
             {"a folder in the Dock", dockSlotCentre(f, 2, 3), false, "folder(sample-dockbox,-,-)"},
             {"between two Dock icons", inDock(f, 2, (dockSlot0.maxX() + dockSlot1.minX()) / 2), false, "dock(1)"},
             {"left of the first page", {1, 20}, false, "none"},
             {"below the pages", onRow(f, 1, {70, 320}), false, "none"},
             {"an App Bank app", bankItemCentre(f, 0), true, "bank"},
             {"an App Bank folder", bankItemCentre(f, 1), true, "folder(sample-drawer,-,-)"},
             {"empty App Bank space", {width - 30, 380}, true, "bank"},
             {"the App Bank's header band", {200, 50}, true, "none"},
             {"below the App Bank", {200, 400}, true, "none"},
         });
}

// The sample scene with the Tools folder open on the first page.
void openToolsOnFirstPage(SampleColumnFixture& f) {
  loadFoldersScene(f);
  f.model->draft().openFolderOnPage("sample-tools", "sample-home-one");
  ASSERT_TRUE(f.model->draft().openFolder.get());
}

// A point inside the panel that misses both slot cells: halfway across the gap between slots 0 and
// 1, at slot 0's middle height.
Point betweenFolderSlots01(const SampleColumnFixture& f, int64_t page) {
  const editor::FolderPreviewGeometry panel(geometryOf(f));
  const Rect slot0 = *panel.slotCellFrame(0);
  const Rect slot1 = *panel.slotCellFrame(1);
  return onRow(f, page, {(slot0.maxX() + slot1.minX()) / 2, slot0.midY()});
}

// The open folder takes its whole page, Dock included, out of the targets. Only exact slots of the
// panel lead into the folder; other pages and the App Bank stay available.
TEST(LeftWorkspaceColumnGroupCarry, AFolderOpenOnAPageCoversThatPage) {
  SampleColumnFixture f;
  openToolsOnFirstPage(f);
  carryGroup(f, kPageThreeApps);
  ASSERT_FALSE(f.model->draft().isGroupCarryInFolderContext());
  // Where the panel's slot 4 is on the row; over the App Bank the same numbers are bank space.
  const Point panelSlot = folderSlotCentre(f, 0, 4);
  // The last two rows need the inBank flag: the panel belongs to the page row, so its numbers read
  // as App Bank coordinates must give the bank and not a folder slot.
  expectTargets(f, {
                       {"a cell of the covered page", cellCentre(f, 0, 0, 1), false, "none"},
                       {"a folder icon on the covered page", cellCentre(f, 0, 2, 0), false, "none"},
                       {"the covered page's Dock", dockSlotCentre(f, 0, 1), false, "none"},
                       {"a folder icon on another page", cellCentre(f, 1, 0, 0), false, "folder(sample-box,-,-)"},
                       {"a cell of another page", cellCentre(f, 1, 3, 4), false, "page(sample-home-two,3,4)"},
                       {"a slot of the panel", panelSlot, false, "folder(sample-tools,0,4)"},
                       {"inside the panel between slots", betweenFolderSlots01(f, 0), false, "none"},
                       {"an App Bank folder", bankItemCentre(f, 1), true, "folder(sample-drawer,-,-)"},
                       {"App Bank space at the panel's row numbers", panelSlot, true, "bank"},
                   });
}

// Maps and Weather come out of the open folder, which puts the carry in the folder's context and
// opens the page and Dock around the panel again. The panel still hides what lies beneath it, so a
// gap between its slots remains no target.
TEST(LeftWorkspaceColumnGroupCarry, AGroupTakenOutOfTheOpenFolderMayLandOnItsPage) {
  SampleColumnFixture f;
  openToolsOnFirstPage(f);
  carryGroup(f, {Item::app("sample-maps"), Item::app("sample-weather")});
  ASSERT_TRUE(f.model->draft().isGroupCarryInFolderContext());
  expectTargets(f, {
                       {"a cell of the folder's page", cellCentre(f, 0, 0, 1), false, "page(sample-home-one,0,1)"},
                       {"the folder's page's Dock", dockSlotCentre(f, 0, 1), false, "dock(1)"},
                       {"a slot of the panel", folderSlotCentre(f, 0, 4), false, "folder(sample-tools,0,4)"},
                       {"inside the panel between slots", betweenFolderSlots01(f, 0), false, "none"},
                   });
}

// While a folder is open in the App Bank, no bank app, tile or free space there takes the group;
// only the editor's slots do. Pages remain targets because the folder covers none of them.
TEST(LeftWorkspaceColumnGroupCarry, AFolderOpenInTheAppBankCoversTheWholeAppBank) {
  SampleColumnFixture f;
  loadFoldersScene(f);
  f.model->draft().openBankFolder("sample-drawer");
  ASSERT_TRUE(f.model->draft().openFolder.get());
  carryGroup(f, kPageThreeApps);
  ASSERT_FALSE(f.model->draft().isGroupCarryInFolderContext());
  const std::optional<Rect> editorFrame =
      AppBankFolderEditorGeometry::editorFrame(f.layout(), f.column->inputs().width, f.column->inputs().bankHeight);
  ASSERT_TRUE(editorFrame);
  const Rect slot2 = *editor::FolderPreviewGeometry(geometryOf(f)).slotCellFrame(2);
  // Slot frames start at the editor's own corner, so the frame's origin is added to reach App Bank
  // coordinates. onRow is not used, as this is no point on the page row.
  const Point editorSlot{editorFrame->x + slot2.midX(), editorFrame->y + slot2.midY()};
  expectTargets(f, {
                       {"an App Bank app", bankItemCentre(f, 0), true, "none"},
                       {"the open folder's tile", bankItemCentre(f, 1), true, "none"},
                       {"empty App Bank space", {f.column->inputs().width - 30, 380}, true, "none"},
                       {"a slot of the folder editor", editorSlot, true, "folder(sample-drawer,0,2)"},
                       {"a cell of a page", cellCentre(f, 0, 3, 4), false, "page(sample-home-one,3,4)"},
                       {"a row point at the editor's slot", editorSlot, false, "none"},
                   });
}

TEST(LeftWorkspaceColumnGroupCarry, NoTargetsWithoutALayout) {
  SampleColumnFixture f({.loaded = false});
  EXPECT_EQ(f.column->groupDestination({300, 30}, false), std::nullopt);
  EXPECT_EQ(f.column->groupDestination({300, 100}, true), std::nullopt);
  // With nothing carried and no target stored, the drop must be refused instead of failing.
  EXPECT_FALSE(f.column->groupDropValid());
}

TEST(LeftWorkspaceColumnGroupCarry, ARefusedDropKeepsTheGroupAndThePickupViewport) {
  SampleColumnFixture f;
  // A press that picks nothing up still records the viewport.
  f.column->pickupItem(Item::app("sample-browser"), cellCentre(f, 0, 3, 5), false);
  ASSERT_TRUE(f.column->pickupViewport());
  carryGroup(f, kPageThreeApps);
  int changes = 0;
  // Set after the press above, so the count covers only the two drops.
  f.column->setViewStateChanged([&] { ++changes; });
  EXPECT_FALSE(f.column->groupDropValid());

  // A missing destination is a refusal: the group stays in hand, a message explains it, and no
  // view change is reported. Keeping the recorded viewport lets the carry go on as before.
  f.column->dropGroup(std::nullopt);
  EXPECT_TRUE(f.model->draft().groupPickup.get());
  EXPECT_EQ(f.model->draft().editMessage.get(), std::optional<std::string>("This group does not fit here."));
  EXPECT_TRUE(f.column->pickupViewport());
  EXPECT_EQ(changes, 0);

  const Point target = cellCentre(f, 1, 0, 4);
  const std::optional<ItemGroupDestination> destination = f.column->groupDestination(target, false);
  ASSERT_EQ(describe(destination), "page(sample-home-two,0,4)");
  // groupDestination only answers; it stores nothing. The drop's validity is judged by the target
  // in the draft, so it must be written there first.
  f.model->draft().updateGroupCarryTarget(destination, false, target);
  EXPECT_TRUE(f.column->groupDropValid());
  f.column->dropGroup(f.model->draft().groupTarget.get());
  EXPECT_FALSE(f.model->draft().groupPickup.get());
  EXPECT_EQ(f.column->pickupViewport(), std::nullopt);
  // The accepted drop reports once although it clears both the group and the viewport.
  EXPECT_EQ(changes, 1);
  const model::Page& pageTwo = (*f.layout().pages)[1];
  // Checks that the first app of the group reached the second page, without fixing the cell the
  // model chose for it.
  EXPECT_TRUE(std::any_of(pageTwo.placements->begin(), pageTwo.placements->end(),
                          [](const model::Placement& p) { return p.item == Item::app("sample-facetime"); }));
}

}  // namespace
}  // namespace tessaloom::ui::window
