/*
 * Exercises the rules behind dragging and scrolling at the edges of a page strip: which edge a
 * dragged page touches, when a hover there advances, how fast a pointer near an edge scrolls,
 * which points of a page picture can pick the page up, and how a window of visible pages moves.
 * Direction is a sign shared by the first two: -1 for leading, 1 for trailing, 0 for neither. Time
 * is passed in as a number, so no test waits for a clock. The cadence timeline and the viewport
 * scrolling test carry state from step to step, so their order matters, while rows of the other
 * tables stand alone.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/PageStripEdges.h"
#include "test-support/LayoutBuilder.h"

namespace tessaloom::editor {

using namespace model;

namespace {

namespace ts = tessaloom::testing;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// --- Edge direction ----------------------------------------------------------------

TEST(PageReorderEdgeDirectionTest, DirectionTable) {
  struct Case {
    std::string name;
    double x;
    double width;
    Rect visible;
    int expected;
  };
  const Rect visible{0, 0, 600, 300};
  // Touching an edge is enough: 456 + 144 = 600 counts as trailing and x = 0 as leading. A page
  // that reaches both edges is decided by its centre against the visible centre at 300: -200 + 400
  // = 200 gives -1, -50 + 400 = 350 gives 1, and an exact 300 gives 0. Sizes that are zero or not
  // finite give 0.
  const std::vector<Case> cases = {
      {"inside", 100, 144, visible, 0},
      {"reaches the trailing edge", 456, 144, visible, 1},
      {"runs past the trailing edge", 500, 144, visible, 1},
      {"begins at the leading edge", 0, 144, visible, -1},
      {"begins before the leading edge", -50, 144, visible, -1},
      {"spans all, centre on the left", -200, 800, visible, -1},
      {"spans all, centre on the right", -50, 800, visible, 1},
      {"spans all, centred", -100, 800, visible, 0},
      {"non-finite x", kNaN, 144, visible, 0},
      {"zero width", 500, 0, visible, 0},
      {"infinite width", 500, kInf, visible, 0},
      {"visible rectangle without width", 500, 144, {0, 0, 0, 300}, 0},
      {"visible rectangle not finite", 500, 144, {kNaN, 0, 600, 300}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PageReorderEdgeDirection::direction(c.x, c.width, c.visible), c.expected) << c.name;
  }
}

// --- Cadence -----------------------------------------------------------------------

TEST(PageReorderEdgeCadenceTest, Timeline) {
  struct Step {
    std::string name;
    std::optional<int> update;  // update with this direction, else ask shouldAdvance
    double now;
    bool advances;
    int direction;
    std::optional<double> nextAdvance;
  };
  // Reaching an edge schedules the first advance 0.3 later, and each advance schedules the next
  // 0.65 after the time of the call. The repeat asked for at 11 thus leads to 11.65, not to 10.95
  // + 0.65 = 11.6. Updating with the same sign keeps the schedule, since a restart on each pointer
  // movement would hold the advance off for ever; a change of edge starts the 0.3 delay again.
  const std::vector<Step> steps = {
      {"nothing before an edge is reached", std::nullopt, 9, false, 0, std::nullopt},
      {"reaching the trailing edge", 1, 10, false, 1, 10.3},
      {"too early", std::nullopt, 10.2, false, 1, 10.3},
      {"first advance after the delay", std::nullopt, 10.3, true, 1, 10.95},
      {"a continuing hover keeps its schedule", 1, 10.5, false, 1, 10.95},
      {"too early for the repeat", std::nullopt, 10.9, false, 1, 10.95},
      {"repeat", std::nullopt, 11, true, 1, 11.65},
      {"a non-finite time changes nothing", -1, kNaN, false, 1, 11.65},
      {"a non-finite time never advances", std::nullopt, kInf, false, 1, 11.65},
      {"the other edge restarts the delay", -1, 11.1, false, -1, 11.4},
      {"only the sign counts", -5, 11.2, false, -1, 11.4},
      {"leaving the edges clears the schedule", 0, 12, false, 0, std::nullopt},
      {"no advance without an edge", std::nullopt, 20, false, 0, std::nullopt},
      {"a large positive direction is the trailing edge", 7, 21, false, 1, 21.3},
  };
  // One cadence runs through all the steps, so a row inserted or moved changes what the later rows
  // see.
  PageReorderEdgeCadence cadence;
  EXPECT_EQ(cadence, PageReorderEdgeCadence{});
  for (const auto& step : steps) {
    bool advanced = false;
    if (step.update) {
      cadence.update(*step.update, step.now);
    } else {
      advanced = cadence.shouldAdvance(step.now);
    }
    EXPECT_EQ(advanced, step.advances) << step.name;
    EXPECT_EQ(cadence.direction(), step.direction) << step.name;
    // Stops here on a mismatch, because the comparison below dereferences both values.
    ASSERT_EQ(cadence.nextAdvance().has_value(), step.nextAdvance.has_value()) << step.name;
    if (step.nextAdvance) {
      // The expected times are sums such as 10.3 + 0.65, which binary floating point can't hold
      // exactly, so a few units in the last place are allowed.
      EXPECT_DOUBLE_EQ(*cadence.nextAdvance(), *step.nextAdvance) << step.name;
    }
  }
}

// --- Edge scroll speed -------------------------------------------------------------

TEST(PageEdgeScrollTest, VelocityTable) {
  struct Case {
    double position;
    double length;
    double zone;
    double expected;
  };
  // Speed falls linearly from 3 at the very edge to 0.35 at the inner end of the zone, then drops
  // to 0. Halfway in, at 50 of 100, it is 3 - 2.65 * 0.5 = 1.675. It is negative near the start
  // and positive near the end. Positions outside 0 to length, and lengths or zones that are zero
  // or not finite, give 0.
  const std::vector<Case> cases = {
      {0, 1000, 100, -3},
      {50, 1000, 100, -1.675},
      {100, 1000, 100, -0.35},
      {100.5, 1000, 100, 0},
      {300, 1000, 100, 0},
      {500, 1000, 100, 0},
      {950, 1000, 100, 1.675},
      {1000, 1000, 100, 3},
      {900, 1000, 100, 0.35},
      {250, 1000, 800, -1.675},  // a zone wider than half the length counts as half
      {499, 1000, 800, -(3 - 2.65 * 499 / 500)},
      {-1, 1000, 100, 0},
      {1001, 1000, 100, 0},
      {50, 0, 100, 0},
      {50, 1000, 0, 0},
      {kNaN, 1000, 100, 0},
      {50, kInf, 100, 0},
      {50, 1000, kInf, 0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(PageEdgeScroll::velocity(c.position, c.length, c.zone), c.expected, 1e-12)
        << c.position << " of " << c.length << ", zone " << c.zone;
  }
}

// --- Page pickup -------------------------------------------------------------------

// A 4 x 6 grid with Dock capacity 4 measures an icon side of 24: columns 34.978... and
// rows 37.787... apart, the grid starting at (3.542..., 12). Cell (0, 0) spans
// x 3.54 ..< 35.52 and y 12 ..< 46.79; its icon x 7.53 ..< 31.53, y 12 ..< 36; its
// caption y 38.4 ..< 45.12. The Dock is (9, 263, 126, 32).
class PagePickupHitTestingTest : public ::testing::Test {
 protected:
  // The home page has one item of each kind: the app at column 0, row 0, a widget over columns 2
  // to 3 and rows 0 to 1, the unknown item at column 1, row 3, and the folder at column 1, row 4.
  // The strip page has no placements, just one unresolved item.
  Layout layout = ts::LayoutBuilder()
                      .apps({"app", "other"})
                      .folder("folder", "Folder", {{"other"}})
                      .widget("widget")
                      .unknown("unknown")
                      .page("home", {ts::at(Item::app("app"), 0, 0), ts::at(Item::widget("widget"), 2, 0, 2, 2),
                                     ts::at(Item::unknown("unknown"), 1, 3), ts::at(Item::folder("folder"), 1, 4)})
                      .page("strip", {}, {Item::app("other")})
                      .build();

  // True means that the point is page background; a point on an item belongs to that item and must
  // not start a page drag.
  bool canPickUp(size_t pageIndex, Point point) const {
    return PagePickupHitTesting::canPickUpPage(layout, layout.pages->at(pageIndex), point);
  }
};

TEST_F(PagePickupHitTestingTest, HomePageTable) {
  struct Case {
    std::string name;
    Point point;
    bool expected;
  };
  // Apps block their icon and their caption, the caption over more than the icon's width: x 5 is
  // free at y 20 but blocked at y 40. Widgets and unknown items block their whole area, including
  // the space between a widget's cells. The picture is 144 by 304 with its right and bottom edges
  // excluded, so (0, 0) is inside while x 144 and y 304 are outside.
  const std::vector<Case> cases = {
      {"app icon", {19, 20}, false},
      {"app caption", {5, 40}, false},
      {"cell background beside the icon", {5, 20}, true},
      {"between icon and caption", {19, 37}, true},
      {"gap between two cells", {37, 20}, true},
      {"widget, middle", {106, 50}, false},
      {"widget, corner between its cells", {75, 82}, false},
      {"unknown item, anywhere in its cell", {40, 127}, false},
      {"folder icon", {55, 170}, false},
      {"folder cell beside its icon", {40, 170}, true},
      {"empty cell", {19, 140}, true},
      {"below the grid", {72, 250}, true},
      {"Dock", {72, 280}, false},
      {"Dock edge", {9, 263}, false},
      {"left of the picture", {-1, 10}, false},
      {"right edge of the picture", {144, 10}, false},
      {"bottom edge of the picture", {10, 304}, false},
      {"top-left corner", {0, 0}, true},
      {"non-finite point", {kNaN, 10}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(canPickUp(0, c.point), c.expected) << c.name;
}

TEST_F(PagePickupHitTestingTest, StripOfUnresolvedItemsBlocksTheBandAboveTheDock) {
  // The same point is free on the home page, which has no unresolved items. Here the blocked band
  // has begun by y 238 but not at 237, and it starts at the Dock's left edge, x 9, so x 5 is still
  // background.
  EXPECT_FALSE(canPickUp(1, {72, 250}));
  EXPECT_FALSE(canPickUp(1, {9, 238}));
  EXPECT_TRUE(canPickUp(1, {72, 237}));
  EXPECT_TRUE(canPickUp(1, {5, 250}));  // beside the strip
  EXPECT_TRUE(canPickUp(1, {19, 20}));  // a page without placements is background
  EXPECT_FALSE(canPickUp(1, {72, 280}));
}

// --- Viewport ----------------------------------------------------------------------

TEST(PageViewportTest, CreationClampsTable) {
  struct Case {
    std::string name;
    PageViewport viewport;
    int64_t total;
    int64_t visible;
    int64_t start;
  };
  // The visible count is settled before the start, whose limit is total minus visible: 7 - 3 = 4
  // turns a start of 9 into 4. With two pages in total, three visible become 2 and the start can
  // only be 0.
  const std::vector<Case> cases = {
      {"kept", {7, 3, 3}, 7, 3, 3},
      {"start limited to the last window", {7, 3, 9}, 7, 3, 4},
      {"negative start", {7, 3, -2}, 7, 3, 0},
      {"at least one visible", {7, 0, 2}, 7, 1, 2},
      {"at most all visible", {2, 3, 1}, 2, 2, 0},
      {"no pages", {0, 3, 2}, 0, 0, 0},
      {"negative total", {-4, 3, 2}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.viewport.totalCount(), c.total) << c.name;
    EXPECT_EQ(c.viewport.visibleCount(), c.visible) << c.name;
    EXPECT_EQ(c.viewport.startIndex(), c.start) << c.name;
  }
}

TEST(PageViewportTest, ScrollingAndUpdating) {
  PageViewport viewport(7, 3, 3);
  EXPECT_TRUE(viewport.canScrollBackward());
  EXPECT_TRUE(viewport.canScrollForward());
  // 3 + 5 would be 8, but the last full window of three among seven pages starts at 4.
  viewport.scroll(5);
  EXPECT_EQ(viewport.startIndex(), 4);
  EXPECT_FALSE(viewport.canScrollForward());
  EXPECT_EQ(viewport.visibleRange(), (IndexRange{4, 7}));
  viewport.scroll(-1);
  EXPECT_EQ(viewport.startIndex(), 3);
  viewport.scroll(-9);
  EXPECT_EQ(viewport.startIndex(), 0);
  EXPECT_FALSE(viewport.canScrollBackward());
  // Offsets at both ends of int64_t must still land on the limits 0 and 4 instead of wrapping
  // round.
  viewport.scroll(std::numeric_limits<int64_t>::min());
  EXPECT_EQ(viewport.startIndex(), 0);
  viewport.scroll(std::numeric_limits<int64_t>::max());
  EXPECT_EQ(viewport.startIndex(), 4);

  viewport.update(9, 4);  // the start is kept where the new counts allow
  EXPECT_EQ(viewport, PageViewport(9, 4, 4));
  // Both pages are visible now, so the earlier start of 4 falls to 0 and there is nothing to
  // scroll to on either side.
  viewport.update(2, 3);
  EXPECT_EQ(viewport, PageViewport(2, 2, 0));
  EXPECT_FALSE(viewport.canScrollBackward());
  EXPECT_FALSE(viewport.canScrollForward());
  viewport.update(0, 3);
  // Without pages the range is empty but present, so callers needn't handle a missing value.
  EXPECT_EQ(viewport.visibleRange(), (IndexRange{0, 0}));
}

}  // namespace
}  // namespace tessaloom::editor
