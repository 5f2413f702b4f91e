/*
 * Checks what a point on the sample page row means to a context menu or a title click. Each test
 * builds a SampleColumnFixture, asks the column or its pointer configuration about points in row
 * coordinates, and some then read the rename or folder state from the draft in the fixture's
 * model. A hit carries a page ID and a flag telling a title from the page's background. The answer
 * depends on the draft: a rename in progress makes the whole title slot count, and an open folder
 * leaves nothing to hit.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/window/tests/SampleColumnFixture.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"

namespace tessaloom::ui::window {
namespace {

using Hit = canvas::PageReorderPointerConfiguration::PageContextHit;

// Three of the five sample pages show in a row 1000 wide at scale 1: the first starts at
// (1000 − (3 × 144 + 2 × 22)) / 2 = 262, its title slot is (262, 320, 144, 16).
constexpr double kFirstPageX = 262;

TEST(LeftWorkspaceColumnContextHits, TitlesBackgroundsAndItemsOfTheVisiblePages) {
  struct Case {
    const char* name;
    Point point;
    bool renamingFirstPage;
    std::optional<std::string> pageID;
    bool isLabel;
  };
  // The first title slot spans x 262 to 406, so x 334 is its centre, while x 265 lies only 3
  // inside the left edge, clear of the short centred text. The gap to the next page runs from 406
  // to 428, and x 417 is its middle.
  const std::vector<Case> cases{
      {"on the title text", {kFirstPageX + 72, 328}, false, "sample-home-one", true},
      {"beside the title text, in its slot", {kFirstPageX + 3, 328}, false, std::nullopt, false},
      {"beside the text of the title being renamed", {kFirstPageX + 3, 328}, true, "sample-home-one", true},
      {"on the page's empty background", {kFirstPageX + 72, 200}, false, "sample-home-one", false},
      {"on an app", {kFirstPageX + 18, 20}, false, std::nullopt, false},
      {"between two pages", {kFirstPageX + 144 + 11, 200}, false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture for each case keeps the rename begun in one case from changing the hits of
    // the next.
    SampleColumnFixture fixture;
    if (c.renamingFirstPage) fixture.model->draft().beginPageRename("sample-home-one");
    const std::optional<Hit> hit = fixture.column->pageContextHitTest(c.point);
    // Once both sides agree on having a value, the dereference of c.pageID below is valid whenever
    // there is a hit.
    ASSERT_EQ(hit.has_value(), c.pageID.has_value());
    if (hit) {
      EXPECT_EQ(hit->pageID, *c.pageID);
      EXPECT_EQ(hit->isLabel, c.isLabel);
    }
  }
}

TEST(LeftWorkspaceColumnContextHits, ATitleClickRenamesAndTheFieldKeepsItsClicksUntilCancelled) {
  SampleColumnFixture fixture;
  const canvas::PageReorderPointerConfiguration config = fixture.column->pointerConfiguration();
  const Point firstTitle{kFirstPageX + 72, 328};
  // Pages repeat every 144 + 22 = 166, so the second title's centre is at 262 + 166 + 72 = 500.
  const Point secondTitle{kFirstPageX + 166 + 72, 328};
  EXPECT_FALSE(config.renameFieldContains(firstTitle));

  // The router renames the page whose title a click meets.
  const std::optional<Hit> hit = config.pageContextHitTest(firstTitle);
  ASSERT_TRUE(hit && hit->isLabel);
  config.renamePage(hit->pageID);
  EXPECT_EQ(fixture.model->draft().pageRenameID().get(), "sample-home-one");
  EXPECT_EQ(fixture.model->draft().pageRenameDraft().get(), "Page 1");
  EXPECT_TRUE(config.renameFieldContains(firstTitle));
  // Only the title in edit becomes a field; clicks on another page's title must still reach the
  // router.
  EXPECT_FALSE(config.renameFieldContains(secondTitle));

  config.cancelRename();
  EXPECT_EQ(fixture.model->draft().pageRenameID().get(), std::nullopt);
  EXPECT_EQ(fixture.model->draft().pageRenameDraft().get(), "");
  EXPECT_FALSE(config.renameFieldContains(firstTitle));
}

TEST(LeftWorkspaceColumnContextHits, NothingWhileAFolderIsOpenOrWithoutALayout) {
  SampleColumnFixture empty(SampleColumnOptions{.loaded = false});
  EXPECT_EQ(empty.column->pageContextHitTest({kFirstPageX + 72, 200}), std::nullopt);

  SampleColumnFixture fixture;
  fixture.model->draft().openFolderOnPage("sample-tools", "sample-home-one");
  // Without this check a folder that failed to open would leave the title hittable, and the last
  // expectation would fail for a misleading reason.
  ASSERT_TRUE(fixture.model->draft().openFolder.get());
  EXPECT_EQ(fixture.column->pageContextHitTest({kFirstPageX + 72, 328}), std::nullopt);
}

}  // namespace
}  // namespace tessaloom::ui::window
