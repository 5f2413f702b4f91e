// Page carry, settling hand-off and insertion of the pages column, on the sample model.
//
// The sample has five pages; with a 1000-pt column at scale 1 three of them show: page k of
// the window sits at x = 262 + 166 k (144 wide, 304 high) and gap k is centred at 251 + 166 k.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/window/tests/SampleColumnFixture.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomLayout/editor/PageStripEdges.h"

namespace tessaloom::ui::window {
namespace {

const Rect kRowVisible{0, 0, 1000, 336};
// A phone point on the empty band between the last row of apps and the Dock.
constexpr double kEmptyBackgroundY = 258;
constexpr double kCarryFirstPageX = 262;
constexpr double kPitch = 166;

double pageSlotX(int64_t slot) { return kCarryFirstPageX + kPitch * static_cast<double>(slot); }
double gapX(int64_t gap) { return kCarryFirstPageX - 11 + kPitch * static_cast<double>(gap); }

exec::Clock::duration seconds(double value) {
  return std::chrono::duration_cast<exec::Clock::duration>(std::chrono::duration<double>(value));
}

std::vector<std::string> pageOrder(const model::Layout& layout) {
  std::vector<std::string> ids;
  for (const model::Page& page : *layout.pages) ids.push_back(page.id);
  return ids;
}

const std::vector<std::string> kSampleOrder{"sample-home-one", "sample-home-two", "sample-home-three",
                                            "sample-home-four", "sample-home-five"};

// A drop starts a full row motion, so its floating page goes 0.4 s and two frames later.
constexpr double kDropHandoff = 0.4 + 2.0 / 60;

class PageCarry : public ::testing::Test {
 protected:
  void advance(double value) { fixture.harness.executor.advance(seconds(value)); }
  // Checks the floating page is still there 1 µs before `delay` from now and gone 1 µs after.
  void expectHandoffAfter(double delay, const std::string& pageID) {
    fixture.harness.executor.advance(seconds(delay) - std::chrono::microseconds(1));
    ASSERT_TRUE(column().settlingPage());
    EXPECT_EQ(column().settlingPage()->pageID, pageID);
    EXPECT_TRUE(column().pageHandoffPending());
    fixture.harness.executor.advance(std::chrono::microseconds(2));
    EXPECT_EQ(column().settlingPage(), std::nullopt);
    EXPECT_EQ(column().settlingPageX(), std::nullopt);
    EXPECT_FALSE(column().pageHandoffPending());
  }
  LeftWorkspaceColumn& column() { return *fixture.column; }
  workspace::WorkspaceModel& model() { return *fixture.model; }

  SampleColumnFixture fixture;
};

TEST_F(PageCarry, TheEmptyBandAbovetheDockCanPickUpEveryPage) {
  // The fixture's pickup point must be a page background, or the carry tests prove nothing.
  for (const model::Page& page : *fixture.layout().pages) {
    EXPECT_TRUE(editor::PagePickupHitTesting::canPickUpPage(fixture.layout(), page, Point{72, kEmptyBackgroundY}))
        << page.id;
  }
}

TEST_F(PageCarry, HitTestAnswersThePageItsBackgroundOrTheGapWhileHolding) {
  struct Case {
    const char* name;
    bool holding;
    Point point;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases{
      {"page background", false, {pageSlotX(1) + 72, kEmptyBackgroundY}, "sample-home-two"},
      {"an app icon", false, {pageSlotX(1) + 20, 20}, std::nullopt},
      {"the Dock", false, {pageSlotX(1) + 72, 280}, std::nullopt},
      {"spacing between pages", false, {gapX(1), 100}, std::nullopt},
      {"beyond the last visible page", false, {900, 100}, std::nullopt},
      {"held page background", true, {pageSlotX(1) + 72, kEmptyBackgroundY}, "sample-home-two"},
      {"held: spacing between pages", true, {gapX(1), 100}, "__gap__"},
      {"held: beyond the last visible page", true, {900, 100}, "__gap__"},
      {"held: below the pages", true, {pageSlotX(0) + 72, 320}, "__gap__"},
      {"held: another page's background", true, {pageSlotX(2) + 72, kEmptyBackgroundY}, "sample-home-three"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleColumnFixture local;
    if (c.holding) {
      local.column->pickUpPage("sample-home-two", Point{pageSlotX(1) + 72, kEmptyBackgroundY});
      ASSERT_TRUE(local.model->draft().pagePickup.get());
    }
    EXPECT_EQ(local.column->pageHitTest(c.point), c.expected);
  }
}

TEST_F(PageCarry, PagesScrolledOutOfViewAreNotHit) {
  column().scrollPages(1);
  // Page one keeps its frame left of the visible pages, under the row's mask.
  ASSERT_EQ(column().rowGeometry().pageFrame(0, 304).minX(), pageSlotX(-1));
  EXPECT_EQ(column().pageHitTest(Point{pageSlotX(-1) + 72, kEmptyBackgroundY}), std::nullopt);
  EXPECT_EQ(column().pageHitTest(Point{pageSlotX(0) + 72, kEmptyBackgroundY}), "sample-home-two");
  EXPECT_EQ(column().pageHitTest(Point{pageSlotX(3) + 72, kEmptyBackgroundY}), std::nullopt);
}

TEST_F(PageCarry, TheHeldPageIsHitFirstWhereItCoversAnother) {
  column().pickUpPage("sample-home-two", Point{pageSlotX(1) + 72, kEmptyBackgroundY});
  // Carried half a page to the right, the held page covers the left half of page three.
  column().movePage(Point{pageSlotX(1) + 72 + 80, kEmptyBackgroundY}, kRowVisible);
  ASSERT_DOUBLE_EQ(model().draft().carriedPageX.get(), pageSlotX(1) + 80);
  EXPECT_EQ(column().pageHitTest(Point{pageSlotX(2) + 10, kEmptyBackgroundY}), "sample-home-two");
}

TEST_F(PageCarry, DroppingPageTwoFirstReordersAndTheFloatingPageSettlesThenGoes) {
  column().pickUpPage("sample-home-two", Point{pageSlotX(1) + 72, kEmptyBackgroundY});
  ASSERT_TRUE(model().draft().pagePickup.get());
  EXPECT_EQ(column().pickupViewport(), editor::PageViewport(5, 3, 0));
  EXPECT_DOUBLE_EQ(model().draft().carriedPageX.get(), pageSlotX(1));

  column().movePage(Point{pageSlotX(1) + 40, kEmptyBackgroundY}, kRowVisible);
  // Released 6 pt right of the first slot.
  column().movePage(Point{pageSlotX(0) + 72 + 6, kEmptyBackgroundY}, kRowVisible);
  EXPECT_EQ(model().draft().pagePickup.get()->insertionIndex(), 0);
  EXPECT_EQ(column().pickupVisibleRect(), kRowVisible);

  column().finishPageCarry(true);
  EXPECT_EQ(model().draft().pagePickup.get(), std::nullopt);
  EXPECT_EQ(pageOrder(fixture.layout()),
            (std::vector<std::string>{"sample-home-two", "sample-home-one", "sample-home-three", "sample-home-four",
                                      "sample-home-five"}));
  EXPECT_EQ(column().pickupViewport(), std::nullopt);
  EXPECT_EQ(column().pickupVisibleRect(), std::nullopt);
  ASSERT_TRUE(column().settlingPage());
  EXPECT_EQ(column().settlingPage()->pageID, "sample-home-two");
  EXPECT_EQ(column().settlingPageX(), pageSlotX(0) + 6);
  // No new carry starts while the page settles.
  EXPECT_EQ(column().pageHitTest(Point{pageSlotX(2) + 72, kEmptyBackgroundY}), std::nullopt);
  column().pickUpPage("sample-home-three", Point{pageSlotX(2) + 72, kEmptyBackgroundY});
  EXPECT_EQ(model().draft().pagePickup.get(), std::nullopt);

  // About a frame later the floating page glides to its new slot.
  advance(0.016);
  EXPECT_EQ(column().settlingPageX(), pageSlotX(0));
  expectHandoffAfter(kDropHandoff - 0.016, "sample-home-two");
}

TEST_F(PageCarry, HandoffWaitsForTheRowMotionLeft) {
  struct Case {
    double remaining;
    double delay;
  };
  const std::vector<Case> cases{
      {-1, 0.4 + 1.0 / 60}, {0, 0.4 + 1.0 / 60}, {0.3, 0.4 + 1.0 / 60}, {0.5, 0.5 + 2.0 / 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remaining);
    SampleColumnFixture local;
    local.column->pickUpPage("sample-home-one", Point{pageSlotX(0) + 72, kEmptyBackgroundY});
    local.column->finishPageCarry(true);
    local.harness.executor.advance(seconds(0.02));
    ASSERT_TRUE(local.column->settlingPage());

    // The row's motion ends `remaining` seconds from now.
    local.column->rowPresentation().completionTime = uptimeSeconds(local.harness.executor.clock()) + c.remaining;
    local.column->schedulePageHandoffCompletion();
    local.harness.executor.advance(seconds(c.delay) - std::chrono::microseconds(1));
    EXPECT_TRUE(local.column->settlingPage());
    local.harness.executor.advance(std::chrono::microseconds(2));
    EXPECT_EQ(local.column->settlingPage(), std::nullopt);
  }
}

TEST_F(PageCarry, AViewportChangeWhileSettlingRetimesTheHandoff) {
  column().pickUpPage("sample-home-one", Point{pageSlotX(0) + 72, kEmptyBackgroundY});
  column().finishPageCarry(true);
  advance(0.3);
  ASSERT_TRUE(column().settlingPage());
  column().scrollPages(1);  // a new row motion of 0.4 s
  expectHandoffAfter(kDropHandoff, "sample-home-one");
}

TEST_F(PageCarry, ASecondDropReplacesTheFirstAndTheFirstDropsTasksDoNothing) {
  // Page one is dropped in the third slot once the row has made room: its own glide would
  // end at x = pageSlotX(2), and the drop moves the row no further.
  column().pickUpPage("sample-home-one", Point{pageSlotX(0) + 72, kEmptyBackgroundY});
  column().movePage(Point{pageSlotX(2) + 72, kEmptyBackgroundY}, kRowVisible);
  advance(0.5);
  column().finishPageCarry(true);
  const SettlingPage first = *column().settlingPage();
  advance(0.01);

  // The column starts no carry while a page settles; one begun on the model still drops.
  // Page two, now first, is held at x = 300 and let go.
  model().draft().pickUpPage("sample-home-two", 300 + 72, 300, 144);
  ASSERT_TRUE(model().draft().pagePickup.get());
  column().finishPageCarry(false);
  ASSERT_TRUE(column().settlingPage());
  const SettlingPage second = *column().settlingPage();
  EXPECT_EQ(second.pageID, "sample-home-two");
  EXPECT_NE(second.generation, first.generation);
  EXPECT_EQ(column().settlingPageX(), 300);

  // The first drop's glide to its slot finds another generation.
  advance(0.008);
  EXPECT_EQ(column().settlingPageX(), 300);
  EXPECT_EQ(column().settlingPage(), second);
  // The second drop's glide.
  advance(0.008);
  EXPECT_EQ(column().settlingPageX(), pageSlotX(0));
  // The first drop's hand-off time (0.4 s and a frame with the row at rest) passes without
  // removing the second page, which goes 0.01 s later.
  advance(0.4 + 1.0 / 60 - 0.026 + 0.005);
  EXPECT_EQ(column().settlingPage(), second);
  expectHandoffAfter(0.005, "sample-home-two");
}

// The settling glide and the hand-off are posted waits that hold the column weakly: once the
// column is gone they find nothing to change and report nothing.
TEST_F(PageCarry, TheWaitsOfADropOutlivingTheirColumnDoNothing) {
  bool reported = false;
  column().pickUpPage("sample-home-two", Point{pageSlotX(1) + 72, kEmptyBackgroundY});
  column().finishPageCarry(true);
  ASSERT_TRUE(column().pageHandoffPending());
  column().setViewStateChanged([&reported] { reported = true; });
  fixture.column.reset();
  advance(1);
  EXPECT_FALSE(reported);
}

TEST_F(PageCarry, CancelAfterPagingReturnsToThePickupViewport) {
  column().pickUpPage("sample-home-one", Point{pageSlotX(0) + 72, kEmptyBackgroundY});
  EXPECT_FALSE(column().canAdvanceViewport(-1));
  EXPECT_TRUE(column().canAdvanceViewport(1));
  EXPECT_TRUE(column().advanceViewport(1));
  EXPECT_TRUE(column().advanceViewport(1));
  EXPECT_EQ(column().effectiveViewport().startIndex(), 2);
  EXPECT_FALSE(column().canAdvanceViewport(1));
  EXPECT_FALSE(column().advanceViewport(1));
  column().movePage(Point{pageSlotX(1) + 72, kEmptyBackgroundY}, kRowVisible);
  EXPECT_EQ(column().viewport().startIndex(), 2);

  column().cancelCarry();
  EXPECT_EQ(model().draft().pagePickup.get(), std::nullopt);
  EXPECT_EQ(pageOrder(fixture.layout()), kSampleOrder);
  EXPECT_EQ(column().viewport(), editor::PageViewport(5, 3, 0));
  EXPECT_EQ(column().pickupViewport(), std::nullopt);
  ASSERT_TRUE(column().settlingPage());
  EXPECT_EQ(column().settlingPage()->pageID, "sample-home-one");
  advance(0.016);
  EXPECT_EQ(column().settlingPageX(), pageSlotX(0));
}

TEST_F(PageCarry, EdgeDirectionFollowsTheCarriedPagesLeftEdge) {
  // Gripped 72 pt from the page's left edge.
  column().pickUpPage("sample-home-two", Point{pageSlotX(1) + 72, kEmptyBackgroundY});
  struct Case {
    double pointerX;
    Rect visible;
    int expected;
  };
  const std::vector<Case> cases{
      {500, kRowVisible, 0},
      {1000 - 72, kRowVisible, 1},  // the page's right edge reaches the row's
      {72, kRowVisible, -1},        // its left edge at the row's
      {500, Rect{0, 0, 0, 336}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointerX);
    EXPECT_EQ(column().pageEdgeDirection(Point{c.pointerX, 100}, c.visible), c.expected);
  }
}

TEST_F(PageCarry, InsertionGapUnderThePointer) {
  struct Case {
    const char* name;
    Point point;
    std::optional<int64_t> expected;
  };
  const std::vector<Case> cases{
      {"before the first page", {gapX(0), 100}, 0},         {"between the first two", {gapX(1), 100}, 1},
      {"edge of the spacing band", {gapX(1) + 11, 100}, 1}, {"on a page", {pageSlotX(1) + 72, 100}, std::nullopt},
      {"after the last visible page", {gapX(3), 100}, 3},   {"one gap further", {gapX(4), 100}, std::nullopt},
      {"above the row", {gapX(1), -1}, std::nullopt},       {"below the pages", {gapX(1), 305}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(column().insertionGapIndex(c.point), c.expected);
  }
}

TEST_F(PageCarry, NoInsertionGapWhileSomethingElseOwnsTheCanvas) {
  struct Case {
    const char* name;
    std::function<void(SampleColumnFixture&)> setUp;
  };
  const std::vector<Case> cases{
      {"renaming a page", [](SampleColumnFixture& f) { f.model->draft().setPageRenameID("sample-home-one"); }},
      {"naming a folder", [](SampleColumnFixture& f) { f.model->draft().setFolderNaming(true); }},
      {"a folder open", [](SampleColumnFixture& f) { f.model->draft().openFolderAt("sample-tools"); }},
      {"an Apply", [](SampleColumnFixture& f) { f.model->apply().isApplying.set(true); }},
      {"a page held",
       [](SampleColumnFixture& f) {
         f.column->pickUpPage("sample-home-one", Point{pageSlotX(0) + 72, kEmptyBackgroundY});
       }},
      {"no editor", [](SampleColumnFixture& f) { f.model->draft().setEditor(std::nullopt); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleColumnFixture local;
    ASSERT_EQ(local.column->insertionGapIndex(Point{gapX(1), 100}), 1);
    c.setUp(local);
    local.column->modelChanged();
    const Point onMarker{gapX(1), 152};
    EXPECT_EQ(local.column->insertionGapIndex(onMarker), std::nullopt);
    EXPECT_EQ(local.column->insertionHitTest(onMarker, kRowVisible), std::nullopt);
    local.column->hoverInsertion(onMarker, kRowVisible);
    EXPECT_EQ(local.column->hoveredInsertionIndex(), std::nullopt);
  }
}

TEST_F(PageCarry, HoverKeepsTheGapAndTheVisibleRect) {
  int changes = 0;
  column().setViewStateChanged([&] { ++changes; });
  const Rect scrolled{0, 40, 1000, 200};
  column().hoverInsertion(Point{gapX(2), 100}, scrolled);
  EXPECT_EQ(column().hoveredInsertionIndex(), 2);
  EXPECT_EQ(column().insertionVisibleRect(), scrolled);
  EXPECT_EQ(changes, 1);
  column().hoverInsertion(Point{gapX(2), 120}, scrolled);
  EXPECT_EQ(changes, 1);
  // The marker drawn without a rectangle uses the one last hovered.
  EXPECT_EQ(column().insertionMarkerFrame(2), column().insertionMarkerFrame(2, scrolled));
  column().hoverInsertion(std::nullopt, scrolled);
  EXPECT_EQ(column().hoveredInsertionIndex(), std::nullopt);
  EXPECT_EQ(changes, 2);
}

TEST_F(PageCarry, MarkerStaysTwelvePointsInsideTheVisibleRow) {
  struct Case {
    const char* name;
    std::optional<Rect> visible;
    double centreY;
  };
  const std::vector<Case> cases{
      {"whole row visible", kRowVisible, 152},
      {"top of the row scrolled away", Rect{0, 200, 1000, 400}, 212},
      {"bottom of the row scrolled away", Rect{0, -300, 1000, 400}, 88},
      {"empty rectangle: the page band", Rect{}, 152},
      {"none: the last hovered rectangle (empty so far)", std::nullopt, 152},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(column().insertionMarkerFrame(1, c.visible), (Rect{gapX(1) - 10, c.centreY - 10, 20, 20}));
  }
}

TEST_F(PageCarry, InsertionClickMustHitTheMarker) {
  const Rect scrolled{0, 200, 1000, 400};  // marker centred at y 212
  EXPECT_EQ(column().insertionHitTest(Point{gapX(1), 212}, scrolled), 1);
  EXPECT_EQ(column().insertionHitTest(Point{gapX(1) + 9, 203}, scrolled), 1);
  EXPECT_EQ(column().insertionHitTest(Point{gapX(1), 152}, scrolled), std::nullopt);
  EXPECT_EQ(column().insertionHitTest(Point{gapX(1) + 11, 212}, scrolled), std::nullopt);
}

TEST_F(PageCarry, InsertingScrollsTheNewPageIntoView) {
  struct Case {
    int64_t start;
    int64_t index;
    int64_t expectedStart;
    double expectedX;  // the new page's frame in the scrolled row
  };
  const std::vector<Case> cases{
      {0, 5, 3, pageSlotX(2)},  // appended after the last page
      {0, 3, 1, pageSlotX(2)},  // one past the window
      {0, 1, 0, pageSlotX(1)},  // already visible
      {2, 0, 0, pageSlotX(0)},  // before the window
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    SampleColumnFixture local;
    local.column->scrollPages(c.start);
    local.column->insertPage(c.index);
    ASSERT_EQ(local.layout().pages->size(), 6u);
    ASSERT_TRUE(local.model->draft().lastInsertedPageID.get());
    EXPECT_EQ(local.layout().pages.get()[static_cast<size_t>(c.index)].id,
              *local.model->draft().lastInsertedPageID.get());
    EXPECT_EQ(local.column->viewport(), editor::PageViewport(6, 3, c.expectedStart));
    EXPECT_EQ(local.column->insertedPageFrame(), (Rect{c.expectedX, 0, 144, 304}));
  }
}

TEST_F(PageCarry, ARefusedInsertionLeavesTheViewport) {
  column().scrollPages(1);
  model().draft().setPageRenameID("sample-home-one");
  column().insertPage(0);
  EXPECT_EQ(fixture.layout().pages->size(), 5u);
  EXPECT_EQ(column().viewport(), editor::PageViewport(5, 3, 1));
  EXPECT_EQ(column().insertedPageFrame(), std::nullopt);
}

TEST_F(PageCarry, WithoutPagesTheWholeBandIsGapZeroAndInsertingAddsTheFirstPage) {
  for (const std::string& id : kSampleOrder) model().draft().deletePage(id);
  column().modelChanged();
  ASSERT_TRUE(fixture.layout().pages->empty());
  ASSERT_TRUE(model().draft().editor().get());

  struct Case {
    Point point;
    std::optional<int64_t> expected;
  };
  const std::vector<Case> cases{
      {{0, 0}, 0},
      {{500, 152}, 0},
      {{999, 303}, 0},
      {{1000, 100}, std::nullopt},
      {{500, 304}, std::nullopt},
      {{-1, 100}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.point.x << ", " << c.point.y);
    EXPECT_EQ(column().insertionGapIndex(c.point), c.expected);
  }
  // The marker sits in the middle of the row.
  EXPECT_EQ(column().insertionMarkerFrame(0, kRowVisible), (Rect{490, 142, 20, 20}));
  EXPECT_EQ(column().insertionHitTest(Point{500, 152}, kRowVisible), 0);
  EXPECT_EQ(column().insertionHitTest(Point{300, 152}, kRowVisible), std::nullopt);

  column().insertPage(0);
  ASSERT_EQ(fixture.layout().pages->size(), 1u);
  EXPECT_EQ(fixture.layout().pages.get()[0].id, *model().draft().lastInsertedPageID.get());
  EXPECT_EQ(column().viewport(), editor::PageViewport(1, 1, 0));
  EXPECT_EQ(column().insertedPageFrame(), (Rect{428, 0, 144, 304}));
}

}  // namespace
}  // namespace tessaloom::ui::window
