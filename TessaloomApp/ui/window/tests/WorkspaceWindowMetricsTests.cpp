/*
 * Checks how the window's size, zoom and App Bank are turned into the measurements of the
 * workspace. Width is divided among margins, panel and column, while height limits the scale and
 * decides whether the column scrolls. The last group of tests runs zoom commands in a loop: each
 * command takes the metrics of the latest pass, stores a new factor, and the next pass measures
 * with it. Expected values are written as the fractions they come from, which keeps their origin
 * readable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/window/WorkspaceWindowMetrics.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomLayout/editor/FolderViewing.h"
#include "test-support/DraftStoreFixtures.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePersistenceFixtures.h"

namespace tessaloom::ui::window {
namespace {

namespace tt = tessaloom::testing;

// A layout whose App Bank holds `count` apps.
model::Layout bankOf(int count) {
  model::Layout layout;
  layout.grid = {4, 6};
  std::vector<model::Item> bank;
  // Each app gets its own id, from "app0" upwards, so the bank holds that many different items.
  for (int i = 0; i < count; ++i) bank.push_back(model::Item::app("app" + std::to_string(i)));
  layout.bank = std::move(bank);
  return layout;
}

TEST(WorkspaceWindowMetrics, DividesTheWidthAndHandsTheColumnItsSizes) {
  struct Case {
    double width;
    bool panel;
    double margin, panelWidth, column;
    int64_t visiblePages;
  };
  // With the panel there are three margins: 3 · 24 + 260 + 568 = 900. The row for 1000 lies on the
  // straight line between 900 and 1389: the margin is 24 + 12 · 100 / 489 ≈ 26.454. Without the
  // panel two margins remain, and 1000 − 2 · 26.454 leaves about 947.092.
  for (const Case& c : std::vector<Case>{
           {900, true, 24, 260, 568, 3},
           {1000, true, 26.454, 269.611, 651.027, 4},
           {1389, true, 36, 307, 974, 6},
           {1600, true, 36, 307, 1185, 7},
           {1000, false, 26.454, 0, 947.092, 5},
       }) {
    SCOPED_TRACE(::testing::Message() << c.width << (c.panel ? " with panel" : " without"));
    const WorkspaceWindowMetrics m = WorkspaceWindowMetrics::measure(c.width, 800, c.panel, 1, std::nullopt, false);
    EXPECT_EQ(m.panelShown, c.panel);
    EXPECT_NEAR(m.sideMargin, c.margin, 0.001);
    EXPECT_NEAR(m.panelGap, c.panel ? c.margin : 0, 0.001);
    EXPECT_NEAR(m.panelWidth, c.panelWidth, 0.001);
    EXPECT_NEAR(m.columnWidth, c.column, 0.001);
    // From 1389 on, margins and panel stop growing. They take 3 · 36 + 307 = 415 together, and the
    // column gets all further width.
    if (c.width >= 1389 && c.panel) {
      EXPECT_DOUBLE_EQ(m.columnWidth, c.width - 415);
    }

    const WorkspacePagesColumnMetrics column = m.pagesColumn();
    EXPECT_DOUBLE_EQ(column.width, m.columnWidth);
    EXPECT_EQ(column.visiblePageCount, c.visiblePages);
    EXPECT_DOUBLE_EQ(column.layoutScale, m.scale);
    EXPECT_DOUBLE_EQ(column.columnHeight, m.columnAreaHeight);
    EXPECT_DOUBLE_EQ(column.bankHeight, m.surface.bankHeight);
  }
}

TEST(WorkspaceWindowMetrics, ScalesWithTheZoomWithinTheHeightCap) {
  struct Case {
    const char* name;
    double width, height, zoom;
    double heightCap, fitting, scale;
  };
  // The caps equal (height − 238) / 304, at most 2.5: 900 gives 662 / 304 ≈ 2.178, while 1200
  // would give about 3.16 and stops at 2.5. Scale is the fitting scale times the zoom, held
  // between 0.65 and the cap. A column of 1585 fits at 1585 / 852 ≈ 1.86. A height that is not
  // finite falls back to a cap of 1, so a zoom of 1.2 has no effect.
  for (const Case& c : std::vector<Case>{
           {"fitting at zoom 1", 900, 900, 1, 662.0 / 304, 1, 1},
           {"zoomed in", 900, 900, 1.5, 662.0 / 304, 1, 1.5},
           {"clipped by the height cap", 900, 900, 2.5, 662.0 / 304, 1, 662.0 / 304},
           {"never below 0.65", 900, 900, 0.65 / 1.15, 662.0 / 304, 1, 0.65},
           {"a low window fits below 1", 900, 512, 1, 274.0 / 304, 274.0 / 304, 274.0 / 304},
           {"a wide and tall window fits above 1", 2000, 1200, 1, 2.5, 1585.0 / 852, 1585.0 / 852},
           {"a non-finite height", 900, NAN, 1.2, 1, 1, 1},
       }) {
    SCOPED_TRACE(c.name);
    const WorkspaceWindowMetrics m =
        WorkspaceWindowMetrics::measure(c.width, c.height, true, c.zoom, std::nullopt, false);
    EXPECT_NEAR(m.heightCap, c.heightCap, 1e-9);
    EXPECT_NEAR(m.fittingScale, c.fitting, 1e-9);
    EXPECT_NEAR(m.scale, c.scale, 1e-9);
    EXPECT_NEAR(m.layoutScale, c.scale, 1e-9);
  }
}

TEST(WorkspaceWindowMetrics, TheBankReservesRoomForItsRowsAndAnOpenBankFolder) {
  // A window 900 wide gives a column 568 wide: twelve bank columns.
  struct Case {
    const char* name;
    std::optional<model::Layout> layout;
    bool bankFolderOpen;
    int64_t occupiedRows, bankRows;
    double editorNeed, bankNeed;
  };
  // Thirteen apps in twelve columns fill two rows, and 37 fill four. At least three rows are
  // reserved: three need 186 and a fourth adds 42, giving 228. An open folder needs 312 plus 42
  // for each occupied row, so two rows give 396, and the bank takes the larger need. Without a
  // layout the folder flag changes nothing.
  for (const Case& c : std::vector<Case>{
           {"no Read", std::nullopt, false, 0, 3, 0, 186},
           {"no Read, folder flag ignored", std::nullopt, true, 0, 3, 0, 186},
           {"an empty bank", bankOf(0), false, 0, 3, 0, 186},
           {"two rows", bankOf(13), false, 2, 3, 0, 186},
           {"four rows", bankOf(37), false, 4, 4, 0, 228},
           {"a folder open from an empty bank", bankOf(0), true, 0, 3, 312, 312},
           {"a folder open from a bank of two rows", bankOf(13), true, 2, 3, 396, 396},
       }) {
    SCOPED_TRACE(c.name);
    const WorkspaceWindowMetrics m = WorkspaceWindowMetrics::measure(900, 800, true, 1, c.layout, c.bankFolderOpen);
    EXPECT_EQ(m.occupiedRows, c.occupiedRows);
    EXPECT_EQ(m.bankRows, c.bankRows);
    EXPECT_DOUBLE_EQ(m.editorNeed, c.editorNeed);
    EXPECT_DOUBLE_EQ(m.bankNeed, c.bankNeed);
    // The surface must be built from the same scale and bank need that the metrics report.
    EXPECT_EQ(m.surface, model::WorkspaceSurfaceGeometry::measure(800, m.layoutScale, c.bankNeed));
  }
}

TEST(WorkspaceWindowMetrics, TheColumnAreaFillsATallWindowAndATallColumnScrolls) {
  struct Case {
    const char* name;
    double height;
    double columnArea, content;
  };
  // Content is the column area plus 106, the sum of 82 and 24. In the tall window this gives
  // exactly 1200, so nothing scrolls. In the low one it is about 620.8 + 106 = 726.8, more than
  // the window's 512, so the column scrolls.
  for (const Case& c : std::vector<Case>{
           // Column 1052 by the surface, but the window leaves 1200 − 82 − 24.
           {"taller than the column needs", 1200, 1094, 1200},
           // Scale 274/304: the surface needs 186 + 336·s + 132.
           {"lower than the column needs", 512, 186 + 336 * 274.0 / 304 + 132, 186 + 336 * 274.0 / 304 + 132 + 106},
       }) {
    SCOPED_TRACE(c.name);
    const WorkspaceWindowMetrics m = WorkspaceWindowMetrics::measure(900, c.height, true, 1, std::nullopt, false);
    EXPECT_NEAR(m.columnAreaHeight, c.columnArea, 1e-9);
    EXPECT_NEAR(m.contentHeight, c.content, 1e-9);
  }
}

TEST(WorkspaceWindowMetrics, ReadsTheWorkingLayoutAndTheOpenFolderOfTheModel) {
  tt::WorkspaceHarness harness;
  const auto model = harness.make();
  // Before a Read the model has no working layout, so measuring it must equal measuring without
  // one.
  EXPECT_EQ(WorkspaceWindowMetrics::measure(900, 800, true, 1, *model),
            WorkspaceWindowMetrics::measure(900, 800, true, 1, std::nullopt, false));

  tt::loadRead(*model, tt::sampleRead());
  const std::optional<model::Layout> working = model->draft().workingLayout();
  ASSERT_TRUE(working);
  EXPECT_EQ(WorkspaceWindowMetrics::measure(900, 800, true, 1, *model),
            WorkspaceWindowMetrics::measure(900, 800, true, 1, working, false));

  const model::Folder folder{"f", std::nullopt, {{}}, {}};
  // A folder opened from a home page takes no room in the bank, so the editor need stays 0. The
  // same folder opened from the App Bank, below, counts as an open bank folder.
  model->draft().openFolder.set(
      editor::FolderViewingSession::open(folder, editor::FolderViewingAnchor::homePage("p1")));
  EXPECT_EQ(WorkspaceWindowMetrics::measure(900, 800, true, 1, *model).editorNeed, 0);
  model->draft().openFolder.set(editor::FolderViewingSession::open(folder, editor::FolderViewingAnchor::appBank()));
  EXPECT_EQ(WorkspaceWindowMetrics::measure(900, 800, true, 1, *model),
            WorkspaceWindowMetrics::measure(900, 800, true, 1, working, true));
}

// The zoom as the window runs it: each command acts on the metrics of the last layout
// pass, and the next pass uses the stored factor.
class WorkspaceWindowZoomTest : public ::testing::Test {
 protected:
  // Measures afresh at each call with the current size and stored zoom, so a test sees the effect
  // of a command by calling it again.
  WorkspaceWindowMetrics pass() const {
    return WorkspaceWindowMetrics::measure(width, height, true, zoom.layoutZoom.scale(), std::nullopt, false);
  }
  double width = 900;
  double height = 900;  // height cap 662/304, fitting scale 1
  WorkspaceWindowZoom zoom;
};

TEST_F(WorkspaceWindowZoomTest, ZoomingInStopsAtTheHeightCapAndOutAt065) {
  const double cap = pass().heightCap;
  // Each step multiplies by 1.15. From 1, five steps give about 2.011 and the sixth would pass the
  // cap of about 2.178, so twelve are more than enough. The token still counts the steps that no
  // longer change the scale.
  for (int step = 1; step <= 12; ++step) {
    zoom.actions(pass()).increase();
    EXPECT_LE(pass().scale, cap + 1e-12);
    EXPECT_EQ(zoom.magnificationResetToken, step);
  }
  EXPECT_NEAR(pass().scale, cap, 1e-12);
  // The stored factor stops at the cap too. If it kept growing, the first steps out would have no
  // visible effect.
  EXPECT_NEAR(zoom.layoutZoom.scale(), cap, 1e-12);

  // From the cap, eight steps out give about 0.712 and the ninth reaches the floor of 0.65. The
  // remaining steps must stay there.
  for (int step = 0; step < 12; ++step) {
    zoom.actions(pass()).decrease();
    EXPECT_GE(pass().scale, 0.65);
  }
  EXPECT_DOUBLE_EQ(pass().scale, 0.65);
  EXPECT_EQ(zoom.magnificationResetToken, 24);

  zoom.actions(pass()).reset();
  EXPECT_DOUBLE_EQ(zoom.layoutZoom.scale(), 1);
  EXPECT_DOUBLE_EQ(pass().scale, pass().fittingScale);
  EXPECT_EQ(zoom.magnificationResetToken, 25);
}

TEST_F(WorkspaceWindowZoomTest, EachCommandThenTellsTheWindowWhichLaysOutAtTheNewZoom) {
  std::vector<double> laidOut;
  // Records the scale a new pass would use at the moment of the call. If the window were told
  // before the factor was stored, the first entry would be 1 and not 1.15.
  const auto relayout = [&] { laidOut.push_back(pass().scale); };
  zoom.actions(pass(), relayout).increase();
  zoom.actions(pass(), relayout).increase();
  zoom.actions(pass(), relayout).decrease();
  zoom.actions(pass(), relayout).reset();
  const std::vector<double> expected{1.15, 1.15 * 1.15, 1.15, 1};
  ASSERT_EQ(laidOut.size(), expected.size());
  for (size_t index = 0; index < expected.size(); ++index) EXPECT_NEAR(laidOut[index], expected[index], 1e-12);
  EXPECT_EQ(zoom.magnificationResetToken, 4);
}

TEST_F(WorkspaceWindowZoomTest, ResetReturnsToAFittingScaleAboveOne) {
  width = 2000;
  height = 1200;
  // The fitting scale here is about 1.86, and one step in gives about 2.139, still under the cap
  // of 2.5. Reset must come back to 1.86, not to a scale of 1.
  zoom.actions(pass()).increase();
  EXPECT_NEAR(pass().scale, 1585.0 / 852 * 1.15, 1e-9);
  zoom.actions(pass()).reset();
  EXPECT_NEAR(pass().scale, 1585.0 / 852, 1e-9);
}

TEST_F(WorkspaceWindowZoomTest, CommandsStartFromTheDisplayedFactorWhenTheHeightCapClippedIt) {
  const double cap = 662.0 / 304;
  // Stores a factor above the cap directly, as no command would leave it there. The fitting scale
  // is 1, so the displayed factor equals the cap of about 2.178.
  zoom.layoutZoom = model::WorkspaceLayoutZoom(2.5);
  EXPECT_NEAR(pass().scale, cap, 1e-12);

  zoom.actions(pass()).increase();
  EXPECT_NEAR(zoom.layoutZoom.scale(), cap, 1e-12);

  // One step out shows a smaller scale at once, not the clipped 2.5 ÷ 1.15.
  zoom.layoutZoom = model::WorkspaceLayoutZoom(2.5);
  // Dividing 2.5 by 1.15 gives about 2.174, hardly different from the 2.178 on screen. Starting
  // from the displayed factor gives about 1.894, a step the user can see.
  zoom.actions(pass()).decrease();
  EXPECT_NEAR(zoom.layoutZoom.scale(), cap / 1.15, 1e-12);
  EXPECT_NEAR(pass().scale, cap / 1.15, 1e-12);
}

}  // namespace
}  // namespace tessaloom::ui::window
