/*
 * Checks the composition the left column builds for the App Bank panel: header texts, cells,
 * selection marks, carried pictures, folder editor and practice anchors. The usual path is to park
 * items in the bank through the fixture, put the draft into one state, and then ask the column for
 * appBankPanel. The result is a snapshot, so a test that changes the draft afterwards has to ask
 * again. Expected rectangles mostly come from AppBankFolderEditorGeometry, called with the layout
 * that parkInBank returned and a width of 1000, which is also the panel's width.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "TessaloomApp/ui/window/AppBankFolderEditorGeometry.h"
#include "TessaloomApp/ui/window/tests/SampleColumnFixture.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomLayout/editor/FolderViewing.h"
#include "TessaloomLayout/editor/ItemGroupMoveSession.h"
#include "TessaloomLayout/editor/ItemMoveSession.h"

namespace tessaloom::ui::window {
namespace {

using Bank = AppBankFolderEditorGeometry;
using canvas::Element;
using canvas::Group;
using model::Item;

// The ids have to match the fixture's sample layout, because tests also use them to find a folder
// in layout.folders and to carry items off its pages.
const Item kStocks = Item::app("sample-stocks");
const Item kTips = Item::app("sample-tips");
const Item kMeasure = Item::app("sample-measure");
const Item kFindMy = Item::app("sample-find-my");
const Item kTools = Item::folder("sample-tools");
const Item kCalendarWidget = Item::widget("sample-calendar-widget");
const Item kNotes = Item::app("sample-notes");

// An element of another kind makes std::get throw, which fails the test. The reference points into
// the element, so the panel that owns it must outlive the result.
const Group& groupOf(const Element& element) { return std::get<Group>(element.content); }

// The frame of the border drawn inside a bordered rectangle: its last part's frame grown by
// half its line width.
Rect borderFrame(const Element& element) {
  // Expects the border to be the last child and to have a stroke, since the stroke is dereferenced
  // without a check.
  const auto& shape = std::get<canvas::Shape>(groupOf(element).children.back().content);
  const double half = shape.stroke->width / 2;
  // Undoes an inset of half a line on every side. With a line width of 2, a shape at {21, 46, 128,
  // 58} gives {20, 45, 130, 60}.
  return {shape.frame.x - half, shape.frame.y - half, shape.frame.width + 2 * half, shape.frame.height + 2 * half};
}

// Adding and subtracting half line widths can leave rounding errors, so the sides are compared
// with a tolerance, one by one, and a failure shows which side is off.
void expectNearRect(const Rect& actual, const Rect& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9);
  EXPECT_NEAR(actual.y, expected.y, 1e-9);
  EXPECT_NEAR(actual.width, expected.width, 1e-9);
  EXPECT_NEAR(actual.height, expected.height, 1e-9);
}

// Gives null when the item has no cell, which is how the folder editor test detects a hidden
// folder. The pointer leads into panel.cells and is valid only as long as the panel is.
const AppBankCell* cellOf(const AppBankPanelComposition& panel, const Item& item) {
  const auto found =
      std::find_if(panel.cells.begin(), panel.cells.end(), [&](const AppBankCell& cell) { return cell.item == item; });
  return found == panel.cells.end() ? nullptr : &*found;
}

// Keeps the panel's order, so comparing the result also checks the order in which the anchors are
// reported.
std::vector<std::string> anchorNames(const AppBankPanelComposition& panel) {
  std::vector<std::string> names;
  for (const canvas::AnchorRect& anchor : panel.anchors) names.push_back(anchor.anchor);
  return names;
}

// Zero takes the plural and only one takes the singular. The empty text depends on whether a
// layout was loaded, and it is absent, not blank, as soon as the bank holds an item.
TEST(LeftWorkspaceColumnAppBank, TheHeaderCountsTheBankAndSaysWhyItIsEmpty) {
  struct Case {
    const char* name;
    bool loaded;
    std::vector<Item> bank;
    std::string count;
    std::optional<std::string> empty;
  };
  const std::vector<Case> cases{
      {"before any Read", false, {}, "0 items", "Drag apps here while reorganizing."},
      {"a Read with an empty bank", true, {}, "0 items", "No items placed here."},
      {"one item", true, {kStocks}, "1 item", std::nullopt},
      {"three items", true, {kStocks, kTips, kCalendarWidget}, "3 items", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleColumnFixture f({.loaded = c.loaded});
    // With an empty list the fixture's bank is left untouched, so the first two cases differ only
    // in the loaded flag.
    if (!c.bank.empty()) f.parkInBank(c.bank);
    const AppBankPanelComposition panel = f.column->appBankPanel();
    EXPECT_EQ(panel.title, "App Bank");
    EXPECT_EQ(panel.countText, c.count);
    EXPECT_EQ(panel.emptyText, c.empty);
    EXPECT_EQ(panel.cells.size(), c.bank.size());
    // The size is the same for no items and for three: a few items do not change the panel's
    // height.
    EXPECT_EQ(panel.size, (Size{1000, 186}));
  }
}

// Uses one app, one widget and one folder, so that a single-cell item follows a wide one and the
// column arithmetic is tested past the widget.
TEST(LeftWorkspaceColumnAppBank, EachItemIsDrawnInsideItsGridFrame) {
  SampleColumnFixture f;
  const model::Layout layout = f.parkInBank({kStocks, kCalendarWidget, kTools});
  const AppBankPanelComposition panel = f.column->appBankPanel();
  ASSERT_EQ(panel.cells.size(), 3U);
  for (size_t index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    const AppBankCell& cell = panel.cells[index];
    EXPECT_EQ(cell.index, static_cast<int64_t>(index));
    EXPECT_EQ(cell.item, (*layout.bank)[index]);
    EXPECT_EQ(cell.frame, Bank::itemFrame(static_cast<int64_t>(index), layout, 1000));
    EXPECT_EQ(cell.opacity, 1);
    EXPECT_FALSE(cell.anchor);
    // The element's bounds must equal the frame reported beside it, so that drawing and the cell's
    // own geometry cannot drift apart.
    EXPECT_EQ(groupOf(cell.element).bounds, cell.frame);
    // The item's picture, scaled to fit, stays inside the frame.
    const Element& content = groupOf(cell.element).children.front();
    const Rect drawn = groupOf(content).bounds;
    // The tolerance absorbs rounding from the scaling; without it a picture that exactly fills its
    // frame could fail.
    EXPECT_GE(drawn.x, cell.frame.x - 1e-9);
    EXPECT_GE(drawn.y, cell.frame.y - 1e-9);
    EXPECT_LE(drawn.maxX(), cell.frame.maxX() + 1e-9);
    EXPECT_LE(drawn.maxY(), cell.frame.maxY() + 1e-9);
  }
  // The widget keeps its 2 × 2 span on the bank grid and fills it.
  EXPECT_EQ(panel.cells[1].frame, (Rect{24 + 42, 51, 76, 80}));
  // Grid steps are 42 both ways and a single cell is 34 by 38, so two cells span 42 + 34 = 76
  // across and 42 + 38 = 80 down.
  const Rect widget = groupOf(groupOf(panel.cells[1].element).children.front()).bounds;
  // A picture scaled to fit with its proportions kept need only touch one pair of sides, so either
  // the width or the height has to match.
  EXPECT_TRUE(std::abs(widget.width - 76) < 1e-9 || std::abs(widget.height - 80) < 1e-9);
  // The app takes column 0 and the widget columns 1 and 2, so the folder starts at column 3: 24 +
  // 3 * 42 = 150.
  EXPECT_EQ(panel.cells[2].frame, (Rect{24 + 3 * 42, 51, 34, 38}));
}

TEST(LeftWorkspaceColumnAppBank, AFolderBeingMadeKeepsTheBankListedButHidesTheAppsItCollected) {
  SampleColumnFixture f;
  f.parkInBank({kStocks, kTips});
  // The folder must be in the making before an app is picked up, because the slot filled below
  // belongs to that new folder.
  f.model->draft().createFolderAtPoint("sample-home-two", {40, 260});
  ASSERT_TRUE(f.model->draft().folderCreation().get());
  // Picks up stocks by its own frame at bank index 0. The check after it matters: with nothing
  // carried, the placing step would have no item to put into the folder.
  f.model->draft().pickUpItem(kStocks, true, {41, 70}, Bank::itemFrame(0, f.layout(), 1000));
  ASSERT_TRUE(f.model->draft().itemPickup.get());
  f.model->draft().placeCarriedItemInFolderSlot(0, 0);
  // Placing an app must not end the folder's creation; the panel is examined while it is still
  // under way.
  ASSERT_TRUE(f.model->draft().folderCreation().get());
  ASSERT_EQ(f.model->draft().folderCreation().get()->collected(), std::vector<std::string>{"sample-stocks"});

  const AppBankPanelComposition panel = f.column->appBankPanel();
  // The count is the bank of the layout being made; the cells keep the bank's positions.
  EXPECT_EQ(panel.countText, "1 item");
  ASSERT_EQ(panel.cells.size(), 1U);
  EXPECT_EQ(panel.cells[0].item, kTips);
  // The index is the position in the bank, not in panel.cells. Tips is now the first cell shown,
  // yet it stays at 1 because stocks still counts as position 0.
  EXPECT_EQ(panel.cells[0].index, 1);
}

// A carried item normally stays in its cell at 0.18. A folder that would displace something fades
// out completely, while an app in the same situation stays at 0.18. The ghost appears only when
// the target cell is occupied.
TEST(LeftWorkspaceColumnAppBank, CarriedItemsDimTheirOwnCellsAndShowWhatASwapDisplaces) {
  struct Case {
    const char* name;
    Item carried;
    std::optional<model::MoveDestination> target;
    double opacity;
    bool ghost;
  };
  const std::vector<Case> cases{
      {"an app over nothing", kStocks, std::nullopt, 0.18, false},
      {"an app over the bank", kStocks, model::MoveDestination::bank(), 0.18, false},
      {"an app over an occupied cell", kStocks, model::MoveDestination::page("sample-home-one", 0, 0), 0.18, true},
      {"a folder over an empty cell", kTools, model::MoveDestination::page("sample-home-one", 3, 5), 0.18, false},
      {"a folder over an occupied cell", kTools, model::MoveDestination::page("sample-home-one", 0, 0), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleColumnFixture f;
    // Tips comes first so that the carried item stands at bank index 1, the index used for the
    // ghost's frame further down.
    const model::Layout layout = f.parkInBank({kTips, c.carried});
    f.model->draft().itemPickup.set(editor::ItemMoveSession::make(c.carried, layout));
    ASSERT_TRUE(f.model->draft().itemPickup.get());
    // A case with no target sets nullopt here, which stands for an item held over nothing.
    f.model->draft().itemTarget.set(c.target);
    const AppBankPanelComposition panel = f.column->appBankPanel();
    ASSERT_NE(cellOf(panel, c.carried), nullptr);
    EXPECT_EQ(cellOf(panel, c.carried)->opacity, c.opacity);
    // The opacity is checked both on the cell and on the group that is drawn, since either could
    // be changed alone.
    EXPECT_EQ(groupOf(cellOf(panel, c.carried)->element).opacity, c.opacity);
    EXPECT_EQ(cellOf(panel, kTips)->opacity, 1);
    ASSERT_EQ(panel.displacedItemGhost.has_value(), c.ghost);
    if (!c.ghost) continue;
    // The displaced notes app appears where the carried item stands, unscaled and faint.
    const Group& ghost = groupOf(*panel.displacedItemGhost);
    EXPECT_EQ(ghost.opacity, 0.45);
    EXPECT_TRUE(panel.displacedItemGhost->accessibilityHidden);
    const Rect frame = Bank::itemFrame(1, layout, 1000);
    const Rect drawn = groupOf(ghost.children.front()).bounds;
    EXPECT_EQ(drawn.x, frame.x);
    EXPECT_EQ(drawn.y, frame.y);
    // The ghost takes its origin from the bank frame but its width from a phone cell, which shows
    // that it was not shrunk to the 34-point bank cell.
    const Rect phoneCell = model::PhoneContentGeometry(layout, false).cellFrame(0, 0, 1, 1);
    EXPECT_NEAR(drawn.width, phoneCell.width, 1e-9);
  }
}

// Dimming needs both a fitting source and a cell in the bank. The workspace group carries tips and
// notes, but notes has no bank cell, so only tips dims.
TEST(LeftWorkspaceColumnAppBank, OnlyGroupsFromTheBankOrTheWholeWorkspaceDimTheirBankMembers) {
  struct Case {
    const char* name;
    editor::ItemGroupSource source;
    std::vector<Item> items;
    // Values are in bank order, matching the order in which the two apps are parked, and are read
    // by index below.
    std::vector<double> opacities;  // stocks, tips
  };
  const std::vector<Case> cases{
      {"from the bank", editor::ItemGroupSource::bank(), {kStocks}, {0.18, 1}},
      {"from the whole workspace", editor::ItemGroupSource::workspace(), {kTips, kNotes}, {1, 0.18}},
      {"from a page", editor::ItemGroupSource::page("sample-home-one"), {kNotes}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleColumnFixture f;
    const model::Layout layout = f.parkInBank({kStocks, kTips});
    f.model->draft().groupPickup.set(editor::ItemGroupMoveSession::make(c.items, c.source, layout));
    ASSERT_TRUE(f.model->draft().groupPickup.get());
    const AppBankPanelComposition panel = f.column->appBankPanel();
    // Guards the two indexed reads that follow; a missing cell stops the case here instead of
    // reading past the end.
    ASSERT_EQ(panel.cells.size(), 2U);
    EXPECT_EQ(panel.cells[0].opacity, c.opacities[0]);
    EXPECT_EQ(panel.cells[1].opacity, c.opacities[1]);
  }
}

TEST(LeftWorkspaceColumnAppBank, TheCarriedItemAndGroupAreDrawnInTheBankOnlyWhileOverIt) {
  for (const bool inBank : {false, true}) {
    SCOPED_TRACE(inBank);
    SampleColumnFixture f;
    const model::Layout layout = f.parkInBank({kStocks, kTips});
    f.model->draft().itemPickup.set(editor::ItemMoveSession::make(kStocks, layout));
    // One flag serves both the item and the group: it is set once here and still holds when the
    // second panel is composed.
    f.model->draft().carriedItemInBank.set(inBank);
    f.model->draft().itemGripFraction = {0.5, 0.25};
    AppBankPanelComposition panel = f.column->appBankPanel();
    ASSERT_EQ(panel.carriedItem.has_value(), inBank);
    EXPECT_FALSE(panel.carriedGroup);
    if (inBank) {
      EXPECT_EQ(panel.carriedItem->size, (Size{34, 38}));
      // The grab offset is the grip fraction times the drawn size: 0.5 * 34 = 17 and 0.25 * 38 =
      // 9.5.
      EXPECT_EQ(panel.carriedItem->grabOffset, (Point{17, 9.5}));
      EXPECT_TRUE(panel.carriedItem->content.accessibilityHidden);
      EXPECT_TRUE(panel.carriedItem->content.hitTransparent);
    }

    // The single item is cleared before the group is set, so the next panel has only a group to
    // show and carriedItem must be empty.
    f.model->draft().itemPickup.set(std::nullopt);
    f.model->draft().groupPickup.set(
        editor::ItemGroupMoveSession::make({kStocks, kTips}, editor::ItemGroupSource::bank(), layout));
    panel = f.column->appBankPanel();
    EXPECT_FALSE(panel.carriedItem);
    ASSERT_EQ(panel.carriedGroup.has_value(), inBank);
    if (inBank) {
      EXPECT_TRUE(panel.carriedGroup->content.accessibilityHidden);
    }
  }
}

// Bounds a widget's outline by its whole bank frame but an app's by its smaller icon. The outlines
// follow the order of the selection, not of the bank.
TEST(LeftWorkspaceColumnAppBank, ABankMarqueeOutlinesAWidgetWholeAndAnAppByItsIcon) {
  SampleColumnFixture f;
  const model::Layout layout = f.parkInBank({kStocks, kCalendarWidget, kTips});
  const Rect rect{20, 45, 130, 60};
  f.model->draft().marqueeSelection.set(
      workspace::ItemGroupMarqueePresentation{editor::ItemGroupSource::bank(), rect, {kCalendarWidget, kStocks}, {}});
  AppBankPanelComposition panel = f.column->appBankPanel();
  // One element for the marquee itself, then one for each of the two selected items. Tips is in
  // the bank but not selected, so it adds none.
  ASSERT_EQ(panel.marquee.size(), 3U);
  EXPECT_EQ(groupOf(panel.marquee[0]).bounds, rect);
  const auto& fill = std::get<canvas::Shape>(groupOf(panel.marquee[0]).children.front().content);
  EXPECT_EQ(fill.fill, canvas::Fill{(canvas::Color{169, 180, 224, 0.09})});
  expectNearRect(borderFrame(panel.marquee[0]), rect);
  // The selection names the widget first, so element 1 belongs to bank index 1 and element 2 to
  // stocks at index 0.
  expectNearRect(borderFrame(panel.marquee[1]), Bank::itemFrame(1, layout, 1000));
  expectNearRect(borderFrame(panel.marquee[2]), *Bank::contentFrame(0, layout, 1000));
  // Keeps the check above meaningful: if the icon were as wide as the 34-point cell, outlining the
  // cell by mistake could pass too.
  EXPECT_LT(Bank::contentFrame(0, layout, 1000)->width, 34);
  // The marks lie over the cells, so they must let the pointer through and stay out of the
  // accessibility tree.
  for (const Element& element : panel.marquee) {
    EXPECT_TRUE(element.hitTransparent);
    EXPECT_TRUE(element.accessibilityHidden);
  }

  // A marquee drawn on a page shows nothing in the bank.
  f.model->draft().marqueeSelection.set(
      workspace::ItemGroupMarqueePresentation{editor::ItemGroupSource::page("sample-home-one"), rect, {kNotes}, {}});
  // Composes a new panel, because the earlier one still holds the bank marquee.
  EXPECT_TRUE(f.column->appBankPanel().marquee.empty());
}

TEST(LeftWorkspaceColumnAppBank, AGroupCarriedToTheBankMarksWhereEachItemLands) {
  SampleColumnFixture f;
  f.parkInBank({kStocks});
  const std::vector<Item> group{kNotes, Item::app("sample-messages")};
  f.model->draft().groupPickup.set(
      editor::ItemGroupMoveSession::make(group, editor::ItemGroupSource::page("sample-home-one"), f.layout()));
  ASSERT_TRUE(f.model->draft().groupPickup.get());
  f.model->draft().groupTarget.set(editor::ItemGroupDestination::bank());
  // The plan combines the carried group with the target, so both must be set before it is asked
  // for.
  const std::optional<editor::ItemGroupMovePlan> plan = f.model->draft().groupMovePlan();
  ASSERT_TRUE(plan);

  const AppBankPanelComposition panel = f.column->appBankPanel();
  std::vector<Rect> expected;
  for (const editor::ItemGroupPlacement& placement : plan->placements) {
    if (placement.kind == editor::ItemGroupPlacement::Kind::bank) {
      // Frames are computed on the plan's layout, the one after the move, because the group does
      // not stand in the bank of the current layout.
      expected.push_back(Bank::itemFrame(placement.index, plan->layout, 1000));
    }
  }
  // Both carried apps must land in the bank. Without this check, an empty plan and an empty list
  // of marks would agree and prove nothing.
  ASSERT_EQ(expected.size(), 2U);
  ASSERT_EQ(panel.groupLandingPlaces.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(groupOf(panel.groupLandingPlaces[i]).bounds, expected[i]);
    const auto& fill = std::get<canvas::Shape>(groupOf(panel.groupLandingPlaces[i]).children.front().content);
    EXPECT_EQ(fill.fill, canvas::Fill{(canvas::Color{82, 96, 121, 0.30})});
    EXPECT_EQ(fill.cornerRadius, 5);
  }
  EXPECT_FALSE(panel.folderTargetMarker);

  // Dropped onto a page, the group marks nothing in the bank.
  f.model->draft().groupTarget.set(editor::ItemGroupDestination::page("sample-home-two", 3, 5));
  EXPECT_TRUE(f.column->appBankPanel().groupLandingPlaces.empty());
}

// A target that names a page or a slot inside the folder is narrower than the folder itself, so
// the icon stays unmarked. A whole folder outside the bank has no icon here to mark.
TEST(LeftWorkspaceColumnAppBank, OnlyABankFolderTargetedWholeIsMarked) {
  struct Case {
    const char* name;
    bool folderInBank;
    editor::ItemGroupDestination target;
    bool marked;
  };
  const std::vector<Case> cases{
      {"the bank folder", true, editor::ItemGroupDestination::folder("sample-tools"), true},
      {"a page of the bank folder", true, editor::ItemGroupDestination::folder("sample-tools", 0), false},
      {"a slot of the bank folder", true, editor::ItemGroupDestination::folder("sample-tools", 0, 2), false},
      {"a folder on a page", false, editor::ItemGroupDestination::folder("sample-tools"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleColumnFixture f;
    // Stocks is parked first so that the folder, when present, stands at bank index 1, where its
    // icon is looked up below.
    const model::Layout layout = f.parkInBank(c.folderInBank ? std::vector{kStocks, kTools} : std::vector{kStocks});
    f.model->draft().groupPickup.set(
        editor::ItemGroupMoveSession::make({kNotes}, editor::ItemGroupSource::page("sample-home-one"), layout));
    f.model->draft().groupTarget.set(c.target);
    const AppBankPanelComposition panel = f.column->appBankPanel();
    ASSERT_EQ(panel.folderTargetMarker.has_value(), c.marked);
    if (!c.marked) continue;
    // contentFrame returns an optional. Dereferencing it relies on the folder being at index 1,
    // which holds in the only case that gets this far.
    const Rect icon = *Bank::contentFrame(1, layout, 1000);
    const auto& marker = std::get<canvas::Shape>(panel.folderTargetMarker->content);
    EXPECT_EQ(marker.frame, icon);
    EXPECT_EQ(marker.fill, canvas::Fill{(canvas::Color{92, 102, 128, 0.38})});
    EXPECT_TRUE(panel.folderTargetMarker->hitTransparent);
  }
}

// Two conditions are tested apart: the folder must be in the bank and opened from there, and the
// panel must be tall enough. Lack of height drops the editor but still hides the folder's cell.
TEST(LeftWorkspaceColumnAppBank, TheFolderEditorOpensOnlyForAFolderInTheBankWithRoomBelowTheRows) {
  struct Case {
    const char* name;
    bool folderInBank;
    bool bankAnchor;
    double bankHeight;
    bool editor;
    bool cellHidden;
  };
  const std::vector<Case> cases{
      {"a bank folder with room", true, true, 400, true, true},
      {"a bank folder without room", true, true, 186, false, true},
      {"a folder opened on its page", false, false, 400, false, false},
      {"a folder no longer in the bank", false, true, 400, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleColumnFixture f;
    const model::Layout layout = f.parkInBank(c.folderInBank ? std::vector{kStocks, kTools} : std::vector{kStocks});
    f.setBankHeight(c.bankHeight);
    // Searches the layout's folder records, not the bank, so the folder is found in the cases
    // where it is not parked. The result is dereferenced at once, so the sample layout must
    // contain it.
    const model::Folder& folder =
        *std::find_if(layout.folders.begin(), layout.folders.end(),
                      [](const model::Folder& candidate) { return candidate.id == "sample-tools"; });
    f.model->draft().openFolder.set(editor::FolderViewingSession::open(
        folder, c.bankAnchor ? editor::FolderViewingAnchor::appBank()
                             : editor::FolderViewingAnchor::homePage("sample-home-one")));
    ASSERT_TRUE(f.model->draft().openFolder.get());

    const AppBankPanelComposition panel = f.column->appBankPanel();
    // Checked only for a parked folder. A folder outside the bank has no cell at all, and cellOf
    // would return null just as it does for a hidden one.
    if (c.folderInBank) {
      EXPECT_EQ(cellOf(panel, kTools) == nullptr, c.cellHidden);
    }
    ASSERT_EQ(panel.folderEditor.has_value(), c.editor);
    if (!c.editor) continue;
    // The editor starts at 51 + 42 + 12 = 105 and is 236 high, so it ends at 341. That fits in a
    // bank 400 high but not in one of 186.
    EXPECT_EQ(panel.folderEditor->frame, (Rect{24, 51 + 42 + 12, 144, 236}));
    const canvas::PhonePreview& preview = panel.folderEditor->preview;
    EXPECT_EQ(preview.page.id, "app-bank-folder-editor");
    EXPECT_TRUE(preview.folderOnly);
    EXPECT_EQ(preview.openFolder, f.model->draft().openFolder.get());
    EXPECT_FALSE(preview.itemPickup);
    EXPECT_FALSE(preview.walkthroughHighlight);
    EXPECT_EQ(preview.unresolvedHeight, 20);
    EXPECT_EQ(preview.folderSurfaceColor, (canvas::Color{48, 57, 74, 1}));
    ASSERT_TRUE(preview.intakeFolder);
    EXPECT_EQ(preview.intakeFolder->id, "sample-tools");
    // Dismissing the editor ends the folder's editing.
    ASSERT_TRUE(preview.dismissFolder);
    // Runs last because it changes the draft: openFolder is compared with the preview above and is
    // empty after this call.
    preview.dismissFolder();
    EXPECT_FALSE(f.model->draft().openFolder.get());
  }
}

// The outline exists whenever practice is on and the highlight only switches its opacity. Outside
// practice, even a matching highlight yields no outline and no anchors.
TEST(LeftWorkspaceColumnAppBank, PracticeOutlinesTheSampleGroupAndReportsItsAnchors) {
  struct Case {
    const char* name;
    bool practice;
    std::optional<std::string> highlight;
  };
  const std::vector<Case> cases{
      {"outside practice", false, "sampleBankGroupArea"},
      {"practice, not highlighted", true, std::nullopt},
      {"practice, highlighted", true, "sampleBankGroupArea"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleColumnFixture f({.practice = c.practice});
    // The folder takes index 0, so the four apps of the sample group stand at 1 to 4. The frames
    // read below depend on this order.
    const model::Layout layout = f.parkInBank({kTools, kStocks, kTips, kMeasure, kFindMy});
    // The current inputs are copied, changed in one field and set again, so everything else the
    // fixture supplied stays in force.
    LeftWorkspaceColumnInputs inputs = f.column->inputs();
    inputs.walkthroughHighlight = c.highlight;
    f.column->setInputs(inputs);

    const AppBankPanelComposition panel = f.column->appBankPanel();
    if (!c.practice) {
      EXPECT_FALSE(panel.sampleGroupOutline);
      EXPECT_TRUE(panel.anchors.empty());
      for (const AppBankCell& cell : panel.cells) {
        EXPECT_FALSE(cell.anchor);
      }
      continue;
    }
    EXPECT_EQ(anchorNames(panel),
              (std::vector<std::string>{"sampleBank", "sampleBankGroupEnd", "sampleBankGroupArea"}));
    // The anchors are read by position, which is valid because their names and order were compared
    // just before.
    EXPECT_EQ(panel.anchors[0].rect, (Rect{0, 0, 1000, 186}));
    EXPECT_EQ(panel.anchors[1].rect, Bank::itemFrame(4, layout, 1000));
    EXPECT_EQ(cellOf(panel, kFindMy)->anchor, std::optional<std::string>("sampleBankGroupEnd"));
    EXPECT_FALSE(cellOf(panel, kMeasure)->anchor);
    // The four apps' frames, widened by two of the first frame's widths, grown by 4 points.
    const Rect first = Bank::itemFrame(1, layout, 1000);
    const Rect last = Bank::itemFrame(4, layout, 1000);
    // With x steps of 42 the first app starts at 66 and the last ends at 226. The area is then
    // {62, 47, 236, 46}, its width being 226 - 66 + 2 * 34 + 8.
    const Rect area{first.x - 4, first.y - 4, last.maxX() - first.x + 2 * first.width + 8, first.height + 8};
    EXPECT_EQ(panel.anchors[2].rect, area);
    ASSERT_TRUE(panel.sampleGroupOutline);
    EXPECT_EQ(groupOf(*panel.sampleGroupOutline).bounds, area);
    // Without the highlight the outline keeps its place and bounds but is drawn at opacity 0.
    EXPECT_EQ(groupOf(*panel.sampleGroupOutline).opacity, c.highlight ? 1 : 0);
    const auto& ring = std::get<canvas::Shape>(groupOf(*panel.sampleGroupOutline).children.back().content);
    EXPECT_EQ(ring.stroke->dash, (std::vector<double>{4, 3}));
    EXPECT_EQ(ring.stroke->width, 2);
  }
}

}  // namespace
}  // namespace tessaloom::ui::window
