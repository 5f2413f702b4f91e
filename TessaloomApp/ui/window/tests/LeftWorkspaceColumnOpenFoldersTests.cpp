/*
 * Checks what the pages column answers when a pointer meets folders, an open folder's panel, its
 * surround, title, page dots and app slots, and the App Bank. Each test builds its own fixture,
 * shapes the layout, and only then opens a folder or starts a carry through the draft or the
 * column. Helpers turn a page cell, Dock slot, folder slot or page point into a point in the
 * column's coordinates, which goes to a hit test and is compared with a table of expected answers.
 * The column and the draft share one model, so a change on the draft, such as renaming or holding
 * a page, must show in the column's next answer.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/window/tests/ColumnFolderScene.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"

namespace tessaloom::ui::window {
namespace {

using model::Item;
using Configuration = canvas::PageReorderPointerConfiguration;

// Joins both IDs in one string, so a single comparison checks the folder and the page it was found
// on, and a mismatch prints in readable form.
std::string describe(const std::optional<Configuration::FolderHit>& hit) {
  return hit ? hit->folderID + " on " + hit->pageID : "none";
}

// Replaces the Tools folder's pages (and name), taking the apps named there off the pages.
void reshapeTools(SampleColumnFixture& f, const std::vector<std::vector<std::string>>& pages,
                  std::optional<std::string> name = "Tools") {
  // Works on a copy: the draft sees nothing of the new pages until setEditor installs an editor
  // built from the finished layout. Tests call this before opening the folder, so that the folder
  // opens with its new pages.
  model::Layout layout = f.layout();
  for (model::Folder& folder : layout.folders.edit()) {
    if (folder.id != "sample-tools") continue;
    folder.displayName = std::move(name);
    folder.pages.clear();
    for (const std::vector<std::string>& page : pages) {
      folder.pages.emplace_back(page.begin(), page.end());
      for (const std::string& app : page) removeFromPages(layout, app);
    }
  }
  f.model->draft().setEditor(editor::LayoutEditor(layout));
}

// A failed assertion here ends only this helper, not the test that called it; that test goes on
// with no folder open.
void openTools(SampleColumnFixture& f) {
  f.model->draft().openFolderOnPage("sample-tools", "sample-home-one");
  ASSERT_TRUE(f.model->draft().openFolder.get());
}

// These two apps fill the folder's first page wherever a test reshapes it, so the tests differ in
// the number of pages or the name and not in this page.
const std::vector<std::string> kToolsApps{"sample-maps", "sample-weather"};
const Item kMaps = Item::app("sample-maps");

TEST(LeftWorkspaceColumnOpenFolders, FolderIconsAreFoundOnPagesAndInDocks) {
  // The scale differs from 1 so that a hit test that forgets to convert between row points and
  // page points misses its target.
  SampleColumnFixture f({.layoutScale = 1.2});
  loadFoldersScene(f);
  struct Case {
    const char* name;
    Point point;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"a folder on the first page", cellCentre(f, 0, 2, 0), "sample-tools on sample-home-one"},
      {"a folder on the second page", cellCentre(f, 1, 0, 0), "sample-box on sample-home-two"},
      {"a folder in the third page's Dock", dockSlotCentre(f, 2, 3), "sample-dockbox on sample-home-three"},
      {"an app", cellCentre(f, 0, 0, 0), "none"},
      {"a Dock app", dockSlotCentre(f, 2, 0), "none"},
      {"an empty cell", cellCentre(f, 1, 3, 4), "none"},
      {"left of the first page", {1, 20}, "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(f.column->folderHitTest(c.point)), c.expected) << c.name;
  }
}

// Opening Tools on the first page also hides the folder icon on the second. Once something is held
// that could be dropped into another folder, that same icon must answer again, with Tools still
// open when the carry starts.
TEST(LeftWorkspaceColumnOpenFolders, AnOpenFolderHidesFolderIconsUntilSomethingLeavesAFolderOrAGroupIsHeld) {
  struct Carry {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*start)(SampleColumnFixture&);
  };
  const std::vector<Carry> carries{
      {"a group", [](SampleColumnFixture& f) { carryGroup(f, {Item::app("sample-stocks")}); }},
      {"an app out of the folder",
       [](SampleColumnFixture& f) { f.column->pickupFolderApp(0, 0, folderSlotCentre(f, 0, 0)); }},
  };
  for (const Carry& carry : carries) {
    SCOPED_TRACE(carry.name);
    SampleColumnFixture f;
    loadFoldersScene(f);
    openTools(f);
    const Point box = cellCentre(f, 1, 0, 0);
    // The same point is asked before and after the carry starts, so only the carry can explain the
    // changed answer.
    EXPECT_EQ(f.column->folderHitTest(box), std::nullopt);
    carry.start(f);
    ASSERT_TRUE(f.model->draft().isCarrying());
    EXPECT_EQ(describe(f.column->folderHitTest(box)), "sample-box on sample-home-two");
  }
}

TEST(LeftWorkspaceColumnOpenFolders, TheHeldPageIsSearchedFirstWhereItFloats) {
  SampleColumnFixture f;
  loadFoldersScene(f);
  // Only the x and the width of this frame are used below, so the height passed here does not
  // matter.
  const Rect second = f.column->rowGeometry().pageFrame(1, 1);
  const Point box = cellCentre(f, 1, 0, 0);
  // The page is gripped at its middle, with its own x and width as the starting frame, so it
  // begins exactly where it stood.
  f.model->draft().pickUpPage("sample-home-two", second.midX(), second.x, second.width);
  ASSERT_TRUE(f.model->draft().pagePickup.get());
  // The held page floats over the first page: its folder is found above the first page's app.
  f.model->draft().carriedPageX.set(f.column->rowGeometry().pageFrame(0, 1).x);
  EXPECT_EQ(describe(f.column->folderHitTest(cellCentre(f, 0, 0, 0))), "sample-box on sample-home-two");
  // The first page's Tools folder lies at this point, but the held page covers it and has no
  // folder there. The search must stop at the held page and not fall through to the page beneath.
  EXPECT_EQ(describe(f.column->folderHitTest(cellCentre(f, 0, 2, 0))), "none");
  // Where it stood before, nothing is left.
  EXPECT_EQ(describe(f.column->folderHitTest(box)), "none");
}

// The three answers overlap, so each is checked for every point. A panel slot is also inside the
// surround, and an app on the folder's own page is both surround and foreground, while the same
// kind of app on another page is foreground only.
TEST(LeftWorkspaceColumnOpenFolders, PanelSurroundAndForegroundOfAFolderOnAPage) {
  SampleColumnFixture f({.layoutScale = 1.3});
  loadFoldersScene(f);
  openTools(f);
  struct Case {
    const char* name;
    Point point;
    bool panel;
    bool blur;
    bool foreground;
  };
  // Points given to onRow are on the unscaled page, which is 304 high: y 5 is above the grid but
  // still on the page, and y 310 is 6 points below it. Dock apps count as foreground like apps in
  // the grid; empty cells do not.
  const std::vector<Case> cases{
      {"a slot of the panel", folderSlotCentre(f, 0, 4), true, true, false},
      {"an app of the folder's page", cellCentre(f, 0, 0, 1), false, true, true},
      {"the folder's page above its grid", onRow(f, 0, {70, 5}), false, true, false},
      {"below the folder's page", onRow(f, 0, {70, 310}), false, false, false},
      {"an app of another page", cellCentre(f, 1, 1, 1), false, false, true},
      {"an empty cell of another page", cellCentre(f, 1, 3, 4), false, false, false},
      {"another page's Dock", dockSlotCentre(f, 2, 0), false, false, true},
      {"where the panel would be on another page", folderSlotCentre(f, 1, 7), false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f.column->folderPanelContains(c.point), c.panel) << c.name;
    EXPECT_EQ(f.column->folderBlurContains(c.point), c.blur) << c.name;
    EXPECT_EQ(f.column->folderOutsideForeground(c.point), c.foreground) << c.name;
  }
  // The page surround belongs to a folder on a page only.
  EXPECT_FALSE(f.column->bankFolderBlurContains(std::nullopt, Point{900, 300}));
}

// The first two points, above the grid and in a cell, would not both be foreground on an ordinary
// page. The third repeats the first on the page after it, to show that the rule stays with the
// page that has the unresolved items.
TEST(LeftWorkspaceColumnOpenFolders, APageWithUnresolvedItemsIsForegroundAllOver) {
  SampleColumnFixture f;
  f.loadUnresolvedSecondPage();
  EXPECT_TRUE(f.column->folderOutsideForeground(onRow(f, 1, {70, 5})));
  EXPECT_TRUE(f.column->folderOutsideForeground(cellCentre(f, 1, 3, 5)));
  EXPECT_FALSE(f.column->folderOutsideForeground(onRow(f, 2, {70, 5})));
}

TEST(LeftWorkspaceColumnOpenFolders, AppBankHitsAndTheSurroundOfAnAppBankFolder) {
  SampleColumnFixture f;
  loadFoldersScene(f);
  const Point camera = bankItemCentre(f, 0);
  const Point drawer = bankItemCentre(f, 1);
  const Point emptyBank{900, 300};
  EXPECT_EQ(f.column->bankItemHitTest(camera), Item::app("sample-camera"));
  EXPECT_EQ(f.column->bankItemHitTest(drawer), Item::folder("sample-drawer"));
  EXPECT_EQ(f.column->bankItemHitTest(emptyBank), std::nullopt);
  // This point shares its x with the first tile but lies above it, so the hit test must check the
  // height as well as the column.
  EXPECT_EQ(f.column->bankItemHitTest({camera.x, 30}), std::nullopt);

  f.model->draft().openBankFolder("sample-drawer");
  ASSERT_TRUE(f.model->draft().openFolder.get());
  struct Case {
    const char* name;
    // Pages and App Bank are asked with separate points, and a case sets at most one of them. With
    // neither set the answer must be false.
    std::optional<Point> rowPoint;
    std::optional<Point> bankPoint;
    bool expected;
  };
  // In the App Bank every tile but the open folder's own is left out of the surround, as is
  // anything below the bank. On the pages only the app is left out; a folder, a widget and an
  // empty cell all belong to it.
  const std::vector<Case> cases{
      {"another App Bank item", std::nullopt, camera, false},
      {"the open folder's own tile", std::nullopt, drawer, true},
      {"empty App Bank space", std::nullopt, emptyBank, true},
      {"below the App Bank", std::nullopt, Point{900, 410}, false},
      {"an app on a page", cellCentre(f, 0, 0, 0), std::nullopt, false},
      {"a folder on a page", cellCentre(f, 0, 2, 0), std::nullopt, true},
      {"a widget on a page", cellCentre(f, 0, 2, 2), std::nullopt, true},
      {"an empty cell of a page", cellCentre(f, 1, 3, 4), std::nullopt, true},
      {"no point at all", std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f.column->bankFolderBlurContains(c.rowPoint, c.bankPoint), c.expected) << c.name;
  }
  // A page surround belongs to a folder on a page only.
  EXPECT_FALSE(f.column->folderBlurContains(cellCentre(f, 0, 0, 1)));
}

TEST(LeftWorkspaceColumnOpenFolders, AppBankAppsGatheredIntoANewFolderAreStillHitAtTheirOldCells) {
  SampleColumnFixture f;
  loadFoldersScene(f);
  // Measured before the pickup, so it stays the centre of the app's old tile whatever the bank
  // does afterwards.
  const Point camera = bankItemCentre(f, 0);
  f.column->pickupItem(Item::app("sample-camera"), camera, true);
  ASSERT_TRUE(f.model->draft().itemPickup.get());
  ASSERT_TRUE(f.model->draft().createFolderFromHeldItems(Item::app("sample-notes"), "sample-home-one", {10, 10}));
  ASSERT_TRUE(f.model->draft().folderCreation().get());
  // While the new folder is still being created the bank must not close the gap. If it did, the
  // drawer folder would move up and answer at the first tile.
  EXPECT_EQ(f.column->bankItemHitTest(camera), Item::app("sample-camera"));
  EXPECT_EQ(f.column->bankItemHitTest(bankItemCentre(f, 1)), Item::folder("sample-drawer"));
}

TEST(LeftWorkspaceColumnOpenFolders, PageDotsTakeTheNearestDotAndComeBeforeTheEdges) {
  // Dot row of the dot band (17, 222, 110, 8): for n dots the first starts at
  // 72 - (3n + 4(n - 1)) / 2, one every 7 points.
  struct Case {
    const char* name;
    Point folderPoint;
    std::optional<int64_t> dot;
    // The dot is a page index from 0; the edge is -1 for left and 1 for right. At most one of the
    // two is expected for a point, since a dot wins where it overlaps an edge zone.
    std::optional<int> edge;
  };
  struct Shape {
    const char* name;
    std::vector<std::vector<std::string>> pages;
    std::vector<Case> cases;
  };
  // Twelve dots take 3 * 12 + 4 * 11 = 80 points, from x 32 to 112, which brings the row close to
  // the edge zones. The first dot is centred at 33.5, so x 25 is 8.5 points away and hits it,
  // while x 20 is 13.5 points away and is left to the edge.
  std::vector<std::vector<std::string>> twelvePages{kToolsApps};
  for (const char* app :
       {"sample-youtube", "sample-spotify", "sample-netflix", "sample-instagram", "sample-whatsapp", "sample-signal",
        "sample-discord", "sample-slack", "sample-voice-memos", "sample-zoom", "sample-gmail"}) {
    twelvePages.push_back({app});
  }
  // The panel runs from x 9 up to but not including 135, and each edge zone is 16 points deep: 9
  // to 25 on the left, 119 to just under 135 on the right. The zones answer even for a folder with
  // one page, which has no dots. With two pages the dots are centred at 68.5 and 75.5; x 72 is 3.5
  // from both and the tie goes to the first.
  const std::vector<Shape> shapes{
      {"one page",
       {kToolsApps},
       {
           {"where a dot would be", {68.5, 226}, std::nullopt, std::nullopt},
           {"exactly 16 points inside the left edge", {25, 150}, std::nullopt, -1},
           {"the panel's left edge", {9, 150}, std::nullopt, -1},
           {"left of the panel", {8.5, 150}, std::nullopt, std::nullopt},
           {"17 points inside the left edge", {26, 150}, std::nullopt, std::nullopt},
           {"exactly 16 points inside the right edge", {119, 150}, std::nullopt, 1},
           {"17 points inside the right edge", {118, 150}, std::nullopt, std::nullopt},
           {"the panel's right edge", {135, 150}, std::nullopt, std::nullopt},
       }},
      {"two pages",
       {kToolsApps, {"sample-stocks"}},
       {
           {"the first dot", {68.5, 226}, 0, std::nullopt},
           {"the second dot", {75.5, 226}, 1, std::nullopt},
           {"halfway between the dots", {72, 226}, 0, std::nullopt},
           {"nearer the second dot", {72.5, 226}, 1, std::nullopt},
           {"outside both hit frames", {90, 226}, std::nullopt, std::nullopt},
           {"above the hit frames", {68.5, 214}, std::nullopt, std::nullopt},
       }},
      {"twelve pages",
       twelvePages,
       {
           {"a dot in the left edge zone", {25, 226}, 0, std::nullopt},
           {"the edge zone beside the dots", {20, 226}, std::nullopt, -1},
           {"the last dot", {110.5, 226}, 11, std::nullopt},
       }},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    // At scale 1 the boundaries are exact: no rounding through the row scale.
    SampleColumnFixture f;
    reshapeTools(f, shape.pages);
    openTools(f);
    for (const Case& c : shape.cases) {
      const Point point = onRow(f, 0, c.folderPoint);
      EXPECT_EQ(f.column->folderPageDotHitTest(point), c.dot) << c.name;
      EXPECT_EQ(f.column->folderEdgeDirection(point), c.edge) << c.name;
    }
  }
}

TEST(LeftWorkspaceColumnOpenFolders, TheTitleIsHitOnlyOnItsDrawnLetters) {
  struct Measured {
    std::string text;
    double size = 0;
    canvas::FontWeight weight = canvas::FontWeight::regular;
  };
  // Title frame (9, 61, 126, 19), centred at x 72; 6 points a letter. The letters stand
  // 9 points above a baseline 3.5 below the frame's middle: from y 65 to 74.
  struct Case {
    const char* name;
    std::optional<std::string> title;
    std::string measured;
    std::vector<std::pair<Point, bool>> points;
  };
  // With 6 points a letter, "Tools" is 30 wide and spans x 57 to 87, "Box" spans 63 to 81 and
  // "Folder" 54 to 90. Surrounding white space is not measured, and a blank or absent name is
  // measured as "Folder". The top of the letters, y 65, is a hit, and the bottom, y 74, is not.
  const std::vector<Case> cases{
      {"a short name",
       "Tools",
       "Tools",
       {{{72, 70}, true},
        {{58, 70}, true},
        {{56, 70}, false},
        {{72, 65}, true},
        {{72, 64.5}, false},
        {{72, 73.5}, true},
        {{72, 74}, false},
        {{72, 81}, false}}},
      {"a padded name", "  Box \n", "Box", {{{63.5, 70}, true}, {{62, 70}, false}}},
      {"a blank name", "   ", "Folder", {{{55, 70}, true}, {{53, 70}, false}}},
      {"no name", std::nullopt, "Folder", {{{55, 70}, true}, {{53, 70}, false}}},
      {"a name wider than the frame",
       std::string(40, 'W'),
       std::string(40, 'W'),
       {{{9, 70}, true}, {{134.5, 70}, true}, {{8.5, 70}, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the fixture so that it outlives the column, whose typesetter writes to it by
    // reference.
    std::optional<Measured> measured;
    SampleColumnFixture f;
    // Starts from the column's current inputs so that only the typesetter is replaced.
    LeftWorkspaceColumnInputs inputs = f.column->inputs();
    inputs.titleTypesetter = [&measured](double size, canvas::FontWeight weight) {
      // The tested heights depend on these fixed metrics, so changing them moves the bounds
      // expected in the table above.
      const auto line = [](double width) { return analysis::TitleLine{width, 10, 3, {0, 0, width, 9}}; };
      analysis::TitleTypesetter typesetter;
      typesetter.line = [&measured, size, weight, line](const std::string& text) {
        measured = Measured{text, size, weight};
        return line(6.0 * static_cast<double>(text.size()));
      };
      // Takes up the full width it is offered and records nothing, so the measured text stays the
      // complete name. Forty letters would need 240 points; cut to the frame's 126 they reach from
      // x 9 to 135.
      typesetter.truncatedLine = [line](const std::string&, double width) { return line(width); };
      return typesetter;
    };
    f.column->setInputs(inputs);
    reshapeTools(f, {kToolsApps}, c.title);
    openTools(f);
    for (const auto& [folderPoint, expected] : c.points) {
      EXPECT_EQ(f.column->folderTitleContains(onRow(f, 0, folderPoint)), expected)
          << folderPoint.x << ", " << folderPoint.y;
    }
    // Proves that the hit test really went through the typesetter; otherwise the points alone
    // could pass on some other measure.
    ASSERT_TRUE(measured);
    EXPECT_EQ(measured->text, c.measured);
    EXPECT_EQ(measured->size, 13);
    EXPECT_EQ(measured->weight, canvas::FontWeight::medium);

    // While the name is edited the whole title frame is the field.
    f.model->draft().beginRenamingOpenFolder();
    ASSERT_TRUE(f.model->draft().folderNaming().get());
    // At y 62 the point is above the letters of every name in the table, so only the whole frame
    // can explain the hit. The frame ends at y 80, which makes 81 a miss.
    EXPECT_TRUE(f.column->folderTitleContains(onRow(f, 0, {10, 62})));
    EXPECT_FALSE(f.column->folderTitleContains(onRow(f, 0, {10, 81})));
  }
}

TEST(LeftWorkspaceColumnOpenFolders, AnAppIsTakenOutOfItsSlotWithTheSlotsFrame) {
  const double scale = 1.3;
  SampleColumnFixture f({.layoutScale = scale});
  openTools(f);
  const Rect slot0 = *editor::FolderPreviewGeometry(geometryOf(f)).slotCellFrame(0);
  // The press is 5 points right of and 7 below the slot's corner, unequal on purpose to the checks
  // below: swapped axes would give the wrong grip.
  const Point press = onRow(f, 0, {slot0.x + 5, slot0.y + 7});
  const Rect slot4 = *editor::FolderPreviewGeometry(geometryOf(f)).slotCellFrame(4);
  const Rect slot5 = *editor::FolderPreviewGeometry(geometryOf(f)).slotCellFrame(5);
  const auto slot = [&](Point point) {
    const auto found = f.column->folderAppSlot(point);
    return found ? std::to_string(found->page) + ":" + std::to_string(found->slot) : std::string("none");
  };
  EXPECT_EQ(slot(press), "0:0");
  EXPECT_EQ(slot(folderSlotCentre(f, 0, 8)), "0:8");
  // Slots do not touch: the middle of the gap between two neighbours belongs to neither.
  EXPECT_EQ(slot(onRow(f, 0, {(slot4.maxX() + slot5.minX()) / 2, slot4.midY()})), "none");
  EXPECT_EQ(slot(onRow(f, 0, {72, 90})), "none");

  struct Refused {
    const char* name;
    int64_t page;
    int64_t slot;
  };
  // Pickup checks the page, the slot range and the slot's content itself, so a caller may pass any
  // indexes. Slots on a page count from 0 to 8, which makes 9 the first one out of range.
  for (const Refused& refused : std::vector<Refused>{
           {"an empty slot", 0, 5}, {"a page the folder does not have", 1, 0}, {"a slot past the page", 0, 9}}) {
    f.column->pickupFolderApp(refused.page, refused.slot, press);
    EXPECT_FALSE(f.model->draft().itemPickup.get()) << refused.name;
  }
  f.model->draft().beginRenamingOpenFolder();
  ASSERT_TRUE(f.model->draft().folderNaming().get());
  f.column->pickupFolderApp(0, 0, press);
  EXPECT_FALSE(f.model->draft().itemPickup.get()) << "while the name is edited";
  // Ending the rename and repeating the same pickup shows that the rename alone had blocked it.
  f.model->draft().setFolderNaming(false);

  f.column->pickupFolderApp(0, 0, press);
  ASSERT_TRUE(f.model->draft().itemPickup.get());
  EXPECT_EQ(f.model->draft().itemPickup.get()->item(), kMaps);
  const std::optional<model::Size>& size = f.model->draft().carriedAppFrameSize.get();
  ASSERT_TRUE(size);
  // The carried size is in row points, so the slot's size is multiplied by the scale. The grip
  // below is a fraction of the slot, in which the scale cancels out: 5 points of the unscaled
  // width give the same value at any scale.
  EXPECT_NEAR(size->width, scale * slot0.width, 1e-9);
  EXPECT_NEAR(size->height, scale * slot0.height, 1e-9);
  EXPECT_NEAR(f.model->draft().itemGripFraction.x, 5 / slot0.width, 1e-9);
  EXPECT_NEAR(f.model->draft().itemGripFraction.y, 7 / slot0.height, 1e-9);
}

TEST(LeftWorkspaceColumnOpenFolders, PagingFollowsOnlyTheCarryTheRecordWasBuiltFor) {
  SampleColumnFixture f;
  openTools(f);
  const crypto::Uuid other = crypto::Uuid::random();
  // An absent ID must be refused in its own right. With nothing carried, simply comparing it with
  // the current carry could find two empty values equal.
  EXPECT_FALSE(f.column->folderPagingIsActive(std::nullopt)) << "nothing carried";
  f.column->pickupFolderApp(0, 0, folderSlotCentre(f, 0, 0));
  ASSERT_TRUE(f.model->draft().itemPickup.get());
  const std::optional<crypto::Uuid> carry = f.model->draft().itemCarryID.get();
  ASSERT_TRUE(carry);
  EXPECT_TRUE(f.column->folderPagingIsActive(carry));
  EXPECT_FALSE(f.column->folderPagingIsActive(other)) << "another carry";
  EXPECT_FALSE(f.column->folderPagingIsActive(std::nullopt)) << "built without a carry";
  f.model->draft().setFolderNaming(true);
  EXPECT_FALSE(f.column->folderPagingIsActive(carry)) << "while the name is edited";
  // Renaming is ended first, so that the closed folder is the only reason left for the last answer
  // to be false.
  f.model->draft().setFolderNaming(false);
  f.model->draft().closeFolderDuringCarry();
  ASSERT_FALSE(f.model->draft().openFolder.get());
  EXPECT_FALSE(f.column->folderPagingIsActive(carry)) << "no folder open";
}

TEST(LeftWorkspaceColumnOpenFolders, NothingAnswersWithoutAnOpenFolderOrALayout) {
  for (const bool loaded : {true, false}) {
    SCOPED_TRACE(loaded ? "no folder open" : "no layout");
    SampleColumnFixture f({.loaded = loaded});
    // This is 72 points into the first page, which starts at x 262, and at a height the panel
    // covers. With a folder open the point would be inside the panel, so the refusals do not come
    // from a badly placed point.
    const Point point{334, 155};
    EXPECT_FALSE(f.column->folderPanelContains(point));
    EXPECT_FALSE(f.column->folderBlurContains(point));
    EXPECT_FALSE(f.column->bankFolderBlurContains(point, point));
    EXPECT_FALSE(f.column->folderTitleContains(point));
    EXPECT_EQ(f.column->folderPageDotHitTest(point), std::nullopt);
    EXPECT_EQ(f.column->folderEdgeDirection(point), std::nullopt);
    EXPECT_FALSE(f.column->folderAppSlot(point));
    // A pickup without an open folder or a layout must leave the draft untouched.
    f.column->pickupFolderApp(0, 0, point);
    EXPECT_FALSE(f.model->draft().itemPickup.get());
  }
}

}  // namespace
}  // namespace tessaloom::ui::window
