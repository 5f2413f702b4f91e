/*
 * Builds a left column over the five sample pages and checks the row it composes: where each page
 * stands, what it is titled, which page floats and what its preview shows. Tests put the fixture's
 * draft or the column's inputs into a state, then call pageRow for the drawn cells and rowTarget
 * for the frame the row settles into. Both read the same draft, so a change made through the
 * column or a preview shows up in the model, and the other way round. A PageRowComposition
 * describes one moment and has to be asked for again after a change.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TessaloomApp/ui/window/tests/SampleColumnFixture.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomLayout/model/WorkspaceSurfaceGeometry.h"

namespace tessaloom::ui::window {
namespace {

// Returns a pointer into the row's own cells, so it is good only while that row lives and is not
// replaced. A page that has no cell gives null, which includes a held page, because that one is in
// floatingPage instead.
const PageRowCell* cellOf(const PageRowComposition& row, const std::string& pageID) {
  const auto found =
      std::find_if(row.cells.begin(), row.cells.end(), [&](const PageRowCell& cell) { return cell.pageID == pageID; });
  return found == row.cells.end() ? nullptr : &*found;
}

std::vector<std::string> cellIDs(const PageRowComposition& row) {
  std::vector<std::string> ids;
  for (const PageRowCell& cell : row.cells) ids.push_back(cell.pageID);
  return ids;
}

// Picks page `pageID` up at its left edge and carries it to the right end of the row.
void carryToTheEnd(SampleColumnFixture& fixture, const std::string& pageID) {
  // The page has to be one of the column's working pages. For an unknown ID, find returns the end,
  // and position would then be one past the last slot.
  LeftWorkspaceColumn& column = *fixture.column;
  const std::vector<std::string> ids = column.workingPageIDs();
  const auto position = std::find(ids.begin(), ids.end(), pageID) - ids.begin();
  const Rect frame = column.rowGeometry().pageFrame(position, column.pageHeight());
  fixture.model->draft().pickUpPage(pageID, frame.minX(), frame.minX(), column.pageWidth());
  // A failed ASSERT leaves only this helper, not the test that called it, so the caller checks the
  // pickup once more before using it.
  ASSERT_TRUE(fixture.model->draft().pagePickup.get());
  // One point inside the right edge of the column, so the pointer is as far right as it can be
  // while still over the column.
  const double farRight = column.inputs().width - 1;
  fixture.model->draft().movePageReorderInsertion(column.rowGeometry(), std::nullopt, farRight, column.pageWidth());
}

TEST(LeftWorkspaceColumnPageRow, NothingWithoutAWorkingLayout) {
  // With nothing loaded there is no layout to compose from, and the row is an empty optional
  // rather than a row without cells.
  SampleColumnFixture fixture({.loaded = false});
  EXPECT_FALSE(fixture.column->pageRow());
}

TEST(LeftWorkspaceColumnPageRow, CellsStandInTheirSlotsWithTitlesAndHideOutsideTheViewport) {
  SampleColumnFixture fixture({.width = 1000, .visiblePageCount = 3});
  LeftWorkspaceColumn& column = *fixture.column;
  // Turning one page on moves the strip left by one stride, 144 + 22 = 166 points. The second page
  // then stands where the first one was.
  column.scrollPages(1);
  const std::optional<PageRowComposition> row = column.pageRow();
  ASSERT_TRUE(row);

  // Three 144-point pages with 22 points between them, centred in 1000 points.
  EXPECT_EQ(row->size, (Size{1000, 336}));
  // The three pages take 3 × 144 + 2 × 22 = 476 points, which leaves (1000 - 476) / 2 = 262 on
  // each side. The mask reaches half a gap further both ways: 262 - 11 = 251, and 476 + 22 = 498
  // wide.
  EXPECT_EQ(row->mask, (Rect{251, 0, 498, 336}));
  const double originX = 262 - 166;
  // Pages outside the viewport keep their cells, so all five are here although three are visible.
  // It is an ASSERT because the loop uses the index on the layout's pages too.
  ASSERT_EQ(row->cells.size(), 5u);
  for (size_t index = 0; index < row->cells.size(); ++index) {
    const PageRowCell& cell = row->cells[index];
    SCOPED_TRACE(cell.pageID);
    const auto position = static_cast<int64_t>(index);
    EXPECT_EQ(cell.pageID, (*fixture.layout().pages)[index].id);
    EXPECT_EQ(cell.position, position);
    EXPECT_EQ(cell.layoutIndex, position);
    EXPECT_DOUBLE_EQ(cell.x, originX + 166 * position);
    // Positions 1 to 3 start at 262, 428 and 594 and are visible. Position 0 at 96 and position 4
    // at 760 lie outside the mask, so accessibility must skip them.
    EXPECT_EQ(cell.accessibilityHidden, position < 1 || position > 3);
    EXPECT_EQ(cell.title, "Page " + std::to_string(index + 1));
    EXPECT_EQ(cell.accessibilityLabel, "Draft, page " + std::to_string(index + 1));
    EXPECT_FALSE(cell.renaming);
    EXPECT_EQ(cell.preview.page.id, cell.pageID);
  }
  EXPECT_FALSE(row->floatingPage);
  EXPECT_FALSE(row->insertionGap);
  EXPECT_FALSE(row->addPageAnchor);

  const WorkspaceCanvasRowTarget target = column.rowTarget();
  EXPECT_DOUBLE_EQ(target.frame.originX, originX);
  EXPECT_FALSE(target.isCarrying);
  // Slots are measured from the frame's origin, not from the column's edge: 3 × 166 = 498, and 96
  // + 498 = 594 is the x of the fourth cell above.
  EXPECT_EQ(target.frame.slots.at("sample-home-four"), 3 * 166);
}

TEST(LeftWorkspaceColumnPageRow, AHeldPageFloatsOnceWhileTheOthersKeepTheirTitles) {
  SampleColumnFixture fixture({.width = 1000, .visiblePageCount = 5});
  carryToTheEnd(fixture, "sample-home-one");
  const std::optional<editor::PageReorderSession>& held = fixture.model->draft().pagePickup.get();
  ASSERT_TRUE(held);
  std::vector<std::string> strip = held->reorderedIDs();
  const auto heldAt = std::find(strip.begin(), strip.end(), "sample-home-one");
  ASSERT_NE(heldAt, strip.end());
  // The position is taken before the erase, because erasing from the vector invalidates the
  // iterator. What is left in strip is the order expected of the cells, without the held page.
  const auto heldPosition = heldAt - strip.begin();
  strip.erase(heldAt);

  const std::optional<PageRowComposition> row = fixture.column->pageRow();
  ASSERT_TRUE(row);
  EXPECT_EQ(cellIDs(*row), strip);
  // The third page of the layout keeps its own title wherever the row shows it.
  const PageRowCell* third = cellOf(*row, "sample-home-three");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->position, heldPosition <= 2 ? 2 : 1);
  EXPECT_EQ(third->title, "Page 3");
  EXPECT_EQ(third->accessibilityLabel, "Draft, page 3");

  ASSERT_TRUE(row->floatingPage);
  EXPECT_EQ(row->floatingPage->cell.pageID, "sample-home-one");
  EXPECT_EQ(row->floatingPage->cell.title, "Page 1");
  EXPECT_TRUE(row->floatingPage->held);
  EXPECT_FALSE(row->floatingPage->animatesX);
  // The floating page takes its x straight from the draft's carried position and is not animated
  // there, so a new pointer position applies without a glide.
  EXPECT_DOUBLE_EQ(row->floatingPage->cell.x, fixture.model->draft().carriedPageX.get());

  const WorkspaceCanvasRowTarget target = fixture.column->rowTarget();
  EXPECT_TRUE(target.isCarrying);
  // The held page has no cell, but the target still keeps its slot, at 166 points for each
  // position before it. Slot 4, for example, would be at 664.
  EXPECT_EQ(target.frame.slots.at("sample-home-one"), 166 * static_cast<double>(heldPosition));
}

TEST(LeftWorkspaceColumnPageRow, SmallScalesKeepTheRowAtItsSmallestSizeButScaleTheContent) {
  SampleColumnFixture fixture({.width = 1000, .layoutScale = 0.5});
  const std::optional<PageRowComposition> row = fixture.column->pageRow();
  ASSERT_TRUE(row);
  // The row stops shrinking at 0.65 while the content scale goes on down to 0.5. All the row's
  // measures use the larger factor: 336 × 0.65 = 218.4 for the height, 144 × 0.65 = 93.6 for a
  // page's width and 304 × 0.65 = 197.6 for its height. With 0.5 the row would be only 168 high.
  EXPECT_DOUBLE_EQ(row->rowScale, 0.65);
  EXPECT_DOUBLE_EQ(row->scale, 0.5);
  EXPECT_DOUBLE_EQ(row->size.height, 218.4);
  EXPECT_DOUBLE_EQ(row->titleHeight, 10.4);
  EXPECT_DOUBLE_EQ(fixture.column->pageWidth(), 93.6);
  EXPECT_DOUBLE_EQ(fixture.column->pageHeight(), 197.6);
  ASSERT_GE(row->cells.size(), 2u);
  // The stride shrinks with the row as well, to 107.9 points, so pages and gaps keep their
  // proportions.
  EXPECT_DOUBLE_EQ(row->cells[1].x - row->cells[0].x, 166 * 0.65);
}

TEST(LeftWorkspaceColumnPageRow, ANewScaleOrWidthPutsTheRowInPlaceAtOnceWhilePagingGlides) {
  SampleColumnFixture fixture;
  LeftWorkspaceColumn& column = *fixture.column;
  ASSERT_TRUE(column.canScrollPagesForward());
  // Starts a glide and leaves it unfinished, so the first case below interrupts a row that is
  // still moving.
  column.scrollPages(1);
  ASSERT_NE(column.rowMotion(), nullptr);
  EXPECT_TRUE(column.rowMotion()->isMoving());
  // Each case comes mid-glide or after a jump.
  struct Case {
    const char* name;
    double width;
    double layoutScale;
  };
  // The cases run in order on one column and each starts from the state the last one left. The
  // third keeps the scale of 0.8 and changes only the width, from 1000 to 1300.
  const std::vector<Case> cases{{"zoomed in", 1000, 1.15}, {"zoomed out", 1000, 0.8}, {"wider", 1300, 0.8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int notices = 0;
    column.setViewStateChanged([&] { ++notices; });
    LeftWorkspaceColumnInputs inputs = column.inputs();
    inputs.width = c.width;
    inputs.layoutScale = c.layoutScale;
    // The page count depends on width and scale, so it is worked out again for each case. Keeping
    // the old count would give the column inputs that do not belong together.
    inputs.visiblePageCount = model::WorkspaceSurfaceGeometry::pageColumnCount(c.width, c.layoutScale);
    column.setInputs(inputs);
    ASSERT_NE(column.rowMotion(), nullptr);
    EXPECT_FALSE(column.rowMotion()->isMoving());
    // Standing still is not enough: the frame shown must already be the target, or the row would
    // have stopped halfway through its glide.
    EXPECT_EQ(column.presentedRowFrame(), column.rowTarget().frame);
    EXPECT_GE(notices, 1) << "the window draws the row again";
  }
  // The last callback refers to a counter that ended with the loop, so it is removed before
  // anything else can make the column call it.
  column.setViewStateChanged(nullptr);
}

TEST(LeftWorkspaceColumnPageRow, AnOpenFolderReachesOnlyTheOneItStandsOn) {
  SampleColumnFixture fixture;
  fixture.model->draft().openFolderOnPage("sample-tools", "sample-home-one");
  ASSERT_TRUE(fixture.model->draft().openFolder.get());
  const std::optional<PageRowComposition> row = fixture.column->pageRow();
  ASSERT_TRUE(row);
  for (const PageRowCell& cell : row->cells) {
    SCOPED_TRACE(cell.pageID);
    // Compares two truths, so it fails both when page one lacks the folder and when another page
    // shows it.
    EXPECT_EQ(cell.preview.openFolder.has_value(), cell.pageID == "sample-home-one");
  }
}

TEST(LeftWorkspaceColumnPageRow, PagePreviewsMirrorTheModel) {
  for (const bool practice : {false, true}) {
    SCOPED_TRACE(practice ? "practice" : "owner");
    SampleColumnFixture fixture({.practice = practice});
    LeftWorkspaceColumnInputs inputs = fixture.column->inputs();
    inputs.walkthroughHighlight = "sampleDestination";
    fixture.column->setInputs(inputs);
    // The highlight and the inserted page are set in both runs. Only the practice run may pass
    // them on to the preview, so the owner's run shows that they are held back.
    fixture.model->draft().lastInsertedPageID.set("sample-home-one");
    const model::Page& page = (*fixture.layout().pages)[0];

    const canvas::PhonePreview preview = fixture.column->pagePhonePreview(page);
    EXPECT_EQ(preview.layout, fixture.layout());
    EXPECT_EQ(preview.page.id, "sample-home-one");
    EXPECT_FALSE(preview.folderOnly);
    EXPECT_EQ(preview.folderSurfaceColor, (canvas::Color{48, 57, 74, 1}));
    EXPECT_DOUBLE_EQ(preview.unresolvedHeight, 20);
    EXPECT_EQ(preview.walkthroughAddedPageID.has_value(), practice);
    EXPECT_EQ(preview.walkthroughHighlight.has_value(), practice);
    EXPECT_FALSE(preview.openFolder);
    EXPECT_FALSE(preview.folderNameBinding);

    // The folder action opens the folder on this page through the model.
    ASSERT_TRUE(preview.expandFolder);
    // The action is given only the folder's ID. The page comes from the preview it was made for,
    // which is why homePageID is checked below.
    preview.expandFolder("sample-tools");
    ASSERT_TRUE(fixture.model->draft().openFolder.get());
    EXPECT_EQ(fixture.model->draft().openFolder.get()->homePageID(), "sample-home-one");
    preview.dismissFolder();
    EXPECT_FALSE(fixture.model->draft().openFolder.get());
  }
}

TEST(LeftWorkspaceColumnPageRow, SubmittingAFolderTitleCarriesOnlyANewFolder) {
  {
    SCOPED_TRACE("a new folder");
    SampleColumnFixture fixture;
    fixture.model->draft().createFolderAtPoint("sample-home-three", model::Point{40, 40});
    ASSERT_TRUE(fixture.model->draft().folderCreation().get());
    ASSERT_TRUE(fixture.model->draft().folderNaming().get());
    // While it is named the page previews edit its name.
    const canvas::PhonePreview preview = fixture.column->pagePhonePreview((*fixture.layout().pages)[2]);
    ASSERT_TRUE(preview.folderNameBinding);
    // Writing through the binding changes the model's name draft at once, before anything is
    // submitted.
    preview.folderNameBinding->write("Games");
    EXPECT_EQ(fixture.model->draft().folderNameDraft().get(), "Games");

    // Submitting a new folder ends the naming, closes the folder and puts it in hand to be placed.
    // The carried item therefore has the ID of the folder being created.
    preview.submitFolderTitle();
    EXPECT_FALSE(fixture.model->draft().folderNaming().get());
    EXPECT_FALSE(fixture.model->draft().openFolder.get());
    ASSERT_TRUE(fixture.model->draft().carriedItem());
    EXPECT_EQ(fixture.model->draft().carriedItem()->id, fixture.model->draft().folderCreation().get()->folder().id);
  }
  {
    SCOPED_TRACE("an existing folder");
    SampleColumnFixture fixture;
    // openFolderAt also starts the naming, unlike openFolderOnPage, so there is a title to submit
    // without a further call.
    fixture.model->draft().openFolderAt("sample-tools");
    ASSERT_TRUE(fixture.model->draft().folderNaming().get());
    fixture.model->draft().setFolderNameDraft("Utilities");
    fixture.column->submitFolderTitle();
    EXPECT_FALSE(fixture.model->draft().folderNaming().get());
    EXPECT_FALSE(fixture.model->draft().carriedItem());
    EXPECT_TRUE(fixture.model->draft().openFolder.get());
  }
  {
    SCOPED_TRACE("cancelled");
    SampleColumnFixture fixture;
    fixture.model->draft().openFolderAt("sample-tools");
    fixture.model->draft().setFolderNameDraft("Utilities");
    // Cancelling has to clear the name draft and the renaming ID along with the naming flag, so
    // that nothing of "Utilities" stays behind.
    fixture.column->cancelFolderTitle();
    EXPECT_FALSE(fixture.model->draft().folderNaming().get());
    EXPECT_EQ(fixture.model->draft().folderNameDraft().get(), "");
    EXPECT_FALSE(fixture.model->draft().renamingFolderID);
  }
}

TEST(LeftWorkspaceColumnPageRow, RenamingATitleGoesThroughTheModel) {
  struct Case {
    const char* name;
    std::string draft;
    bool stillRenaming;
    std::string title;
    std::optional<std::string> message;
  };
  // The last case is one character over the limit of 64. The rename then stays open with a message
  // and the cell keeps its old title. Committing the default title closes the rename but stores no
  // custom name.
  const std::vector<Case> cases = {
      {"a new name", "Inbox", false, "Inbox", std::nullopt},
      {"the default title unchanged", "Page 2", false, "Page 2", std::nullopt},
      {"65 characters", std::string(65, 'x'), true, "Page 2", "Page names can be at most 64 characters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleColumnFixture fixture;
    LeftWorkspaceColumn& column = *fixture.column;
    column.beginRenamingPage("sample-home-two");
    EXPECT_EQ(fixture.model->draft().pageRenameDraft().get(), "Page 2");
    std::optional<PageRowComposition> row = column.pageRow();
    ASSERT_TRUE(row);
    const PageRowCell* cell = cellOf(*row, "sample-home-two");
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->renaming);
    EXPECT_EQ(cell->renamePlaceholder, "Page 2");
    EXPECT_FALSE(cellOf(*row, "sample-home-one")->renaming);

    fixture.model->draft().setPageRenameDraft(c.draft);
    fixture.model->draft().commitPageRename();
    row = column.pageRow();
    // The new row replaces the cells the old pointer led to, so the cell is looked up again.
    cell = cellOf(*row, "sample-home-two");
    EXPECT_EQ(cell->renaming, c.stillRenaming);
    EXPECT_EQ(cell->title, c.title);
    EXPECT_EQ(fixture.model->draft().editMessage.get(), c.message);
    if (c.draft == "Page 2") {
      EXPECT_FALSE((*fixture.layout().pages)[1].customName);
    }
  }
}

TEST(LeftWorkspaceColumnPageRow, TheAddPageAnchorCoversTheSpaceAfterTheFirstVisiblePageInItsLesson) {
  using Cue = walkthrough::WorkspaceWalkthroughCue;
  struct Case {
    Cue cue;
    bool anchored;
  };
  for (const Case& c : std::vector<Case>{{Cue::addPage, true}, {Cue::read, false}}) {
    SCOPED_TRACE(walkthrough::rawValue(c.cue));
    SampleColumnFixture fixture({.practice = true});
    const auto coordinator =
        walkthrough::WorkspaceWalkthroughCoordinator::make(fixture.model, fixture.harness.executor);
    ASSERT_TRUE(
        coordinator->installPreset(walkthrough::walkthroughSequenceIndex(c.cue), testing::sampleLessonPreset()));
    LeftWorkspaceColumnInputs inputs = fixture.column->inputs();
    // The inputs get a bare pointer, so the coordinator must stay alive for as long as the column
    // composes rows with it.
    inputs.walkthrough = coordinator.get();
    fixture.column->setInputs(inputs);
    const std::optional<PageRowComposition> row = fixture.column->pageRow();
    ASSERT_TRUE(row);
    ASSERT_EQ(row->addPageAnchor.has_value(), c.anchored);
    if (c.anchored) {
      EXPECT_DOUBLE_EQ(row->addPageAnchor->y, 0);
      // The anchor is as wide as the gap between pages, 166 - 144 = 22, and as high as a page at
      // full scale, 304, without the rest of the row's 336.
      EXPECT_DOUBLE_EQ(row->addPageAnchor->width, 22);
      EXPECT_DOUBLE_EQ(row->addPageAnchor->height, 304);
    }
  }
}

}  // namespace
}  // namespace tessaloom::ui::window
