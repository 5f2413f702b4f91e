/*
 * Pins the sizes of the workspace surface and the path of a marquee drag across it. The surface
 * part goes from page and bank column counts through bank heights to measure, which combines
 * window height, zoom and bank height into one vertical layout. The marquee part turns two points
 * into a rectangle and holds the moving corner back from the surface border and from obstacles.
 * Expected values are written out as numbers, so changing a layout constant means recalculating
 * the tables.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "TessaloomLayout/model/WorkspaceSurfaceGeometry.h"

namespace tessaloom::model {
namespace {

using Surface = WorkspaceSurfaceGeometry;
namespace Marquee = WorkspaceMarqueeGeometry;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int64_t kMaxInt = std::numeric_limits<int64_t>::max();

// --- Page row and App Bank -----------------------------------------------------------

TEST(WorkspaceSurfaceGeometryTest, PageRowWidthAndCentring) {
  // At scale 1 the first page takes 144 and a further one adds 166, so three need 144 + 2 * 166 =
  // 476. The scale applies to the whole sum: two pages at 0.5 take 310 / 2 = 155. The inset halves
  // what is left, (600 - 476) / 2 = 62, and stays at 0 when the row is too wide.
  EXPECT_EQ(Surface::pagesWidth(0, 1), 0);
  EXPECT_EQ(Surface::pagesWidth(-2, 1), 0);
  EXPECT_EQ(Surface::pagesWidth(1, 1), 144);
  EXPECT_EQ(Surface::pagesWidth(3, 1), 476);
  EXPECT_DOUBLE_EQ(Surface::pagesWidth(2, 0.5), 155);
  EXPECT_EQ(Surface::leadingInset(600, 3, 1), 62);
  EXPECT_EQ(Surface::leadingInset(400, 3, 1), 0);
}

TEST(WorkspaceSurfaceGeometryTest, PageColumnCountTable) {
  struct Case {
    std::string name;
    double width;
    double scale;
    int64_t expected;
  };
  // The count inverts pagesWidth, so a width produced by it must give back the same number of
  // pages despite rounding, while 475.9 is genuinely too small for three. At least one column is
  // reported, and huge widths saturate because converting an out-of-range double to an integer is
  // undefined in C++.
  const std::vector<Case> cases = {
      {"three fit with room to spare", 500, 1, 3},
      {"exactly three", 476, 1, 3},
      {"just under three", 475.9, 1, 2},
      {"rounding error does not lose a column", Surface::pagesWidth(2, 1.1), 1.1, 2},
      {"narrower than one page", 100, 1, 1},
      {"zero width", 0, 1, 1},
      {"non-finite width", kNaN, 1, 1},
      {"huge width", 1e300, 1, kMaxInt},
  };
  for (const auto& c : cases) EXPECT_EQ(Surface::pageColumnCount(c.width, c.scale), c.expected) << c.name;
}

TEST(WorkspaceSurfaceGeometryTest, BankColumnCountTable) {
  struct Case {
    double width;
    int64_t expected;
  };
  const std::vector<Case> cases = {
      {500, 10}, {132, 2}, {90, 1}, {60, 1}, {0, 1}, {-10, 1}, {kInf, 1}, {1e300, kMaxInt},
  };
  for (const auto& c : cases) EXPECT_EQ(Surface::bankColumnCount(c.width), c.expected) << c.width;
}

TEST(WorkspaceSurfaceGeometryTest, BankHeightsGrowByWholeRowsFromThree) {
  struct RowsCase {
    int64_t rows;
    double expected;
  };
  // Up to three rows share the minimum of 186, and a further row adds 42.
  const std::vector<RowsCase> rows = {
      {std::numeric_limits<int64_t>::min(), 186}, {0, 186}, {1, 186}, {3, 186}, {4, 228}, {5, 270},
  };
  for (const auto& c : rows) EXPECT_EQ(Surface::bankHeightForRows(c.rows), c.expected) << c.rows;

  struct ItemsCase {
    int64_t items;
    int64_t columns;
    double expected;
  };
  // Items are rounded up to whole rows: 31 in 10 columns need 4 rows, hence 228. Zero columns
  // count as one, so 40 items become 40 rows.
  const std::vector<ItemsCase> items = {
      {0, 10, 186}, {-5, 10, 186}, {30, 10, 186}, {31, 10, 228}, {4, 1, 228}, {40, 0, 102 + 42 * 39},
  };
  for (const auto& c : items) {
    EXPECT_EQ(Surface::bankHeightForItems(c.items, c.columns), c.expected) << c.items << " in " << c.columns;
  }
}

TEST(WorkspaceSurfaceGeometryTest, MeasureTable) {
  struct Case {
    std::string name;
    double windowHeight;
    double scale;
    double bankHeight;
    Surface expected;
  };
  // Spare window height goes to the bank in whole rows of 42, and the remainder moves the bank
  // down. For a 900 window the natural content is 802, leaving 98: two rows raise the bank from
  // 186 to 270, and the other 14 shift its top from 580 to 594. In these rows contentHeight is
  // columnHeight + 148, and bankTop + bankHeight is columnHeight + 112, which helps when adding a
  // row.
  const std::vector<Case> cases = {
      {"window taller than the column: the bank takes two whole rows", 900, 1, 0, {752, 900, 594, 270}},
      {"natural height wins", 700, 1, 186, {654, 802, 580, 186}},
      {"spare of exactly two rows", 886, 1, 186, {738, 886, 580, 270}},
      {"a tall bank lengthens the column", 900, 1, 300, {768, 916, 580, 300}},
      {"non-finite window: at least the minimum column", kInf, 0.65, 0, {600, 748, 484, 228}},
      {"non-finite bank counts as the minimum", 700, 1, kNaN, {654, 802, 580, 186}},
  };
  for (const auto& c : cases) {
    const Surface s = Surface::measure(c.windowHeight, c.scale, c.bankHeight);
    EXPECT_DOUBLE_EQ(s.columnHeight, c.expected.columnHeight) << c.name;
    EXPECT_DOUBLE_EQ(s.contentHeight, c.expected.contentHeight) << c.name;
    EXPECT_DOUBLE_EQ(s.bankTop, c.expected.bankTop) << c.name;
    EXPECT_DOUBLE_EQ(s.bankHeight, c.expected.bankHeight) << c.name;
  }
}

// --- Marquee -----------------------------------------------------------------------

TEST(WorkspaceMarqueeGeometryTest, RectFromAnyTwoCorners) {
  EXPECT_EQ(Marquee::rect({10, 20}, {4, 30}), (Rect{4, 20, 6, 10}));
  EXPECT_EQ(Marquee::rect({4, 30}, {10, 20}), (Rect{4, 20, 6, 10}));
}

TEST(WorkspaceMarqueeGeometryTest, ConstrainedEndPointTable) {
  struct Case {
    std::string name;
    Point start;
    Point proposed;
    Rect surface;
    std::vector<Rect> obstacles;
    double inset;
    Point expected;
  };
  const Rect surface{0, 0, 1000, 800};
  const Rect block{300, 150, 100, 100};
  // The end point is first held inside the inset surface, then pulled back along one axis per
  // obstacle, to the stop nearer the pointer. Dragging to (500, 200) against the block allows x =
  // 290 or y = 140; y moves 60 instead of 210, so it wins. A stop behind the start is not usable,
  // which is why the two-obstacle row changes x for one and y for the other, ending at (300, 300).
  // If no stop remains, or the input is unusable, the result is the start point, an empty marquee.
  const std::vector<Case> cases = {
      {"free drag", {100, 100}, {500, 400}, surface, {}, 10, {500, 400}},
      {"pointer outside the surface is held inside the inset", {100, 100}, {2000, -50}, surface, {}, 10, {990, 10}},
      {"start outside the inner area collapses", {5, 5}, {500, 400}, surface, {}, 10, {5, 5}},
      {"start on the far edge collapses", {1000, 100}, {500, 400}, surface, {}, 0, {1000, 100}},
      {"non-finite pointer", {100, 100}, {kNaN, 400}, surface, {}, 10, {100, 100}},
      {"non-finite surface", {100, 100}, {500, 400}, {0, 0, kInf, 800}, {}, 10, {100, 100}},
      {"negative surface size", {100, 100}, {50, 50}, {200, 200, -300, -300}, {}, 0, {100, 100}},
      {"bad inset counts as 0", {100, 100}, {2000, 900}, surface, {}, -5, {1000, 800}},
      {"stops before the obstacle's top edge (nearer the pointer)",
       {100, 100},
       {500, 200},
       surface,
       {block},
       10,
       {500, 140}},
      {"stops before the obstacle's left edge (nearer the pointer)",
       {100, 100},
       {320, 400},
       surface,
       {block},
       10,
       {290, 400}},
      {"a tie goes to the horizontal stop", {100, 100}, {250, 250}, surface, {{200, 200, 100, 100}}, 0, {200, 250}},
      {"dragging up and left stops after the far edges",
       {500, 500},
       {100, 100},
       surface,
       {{200, 200, 100, 100}},
       10,
       {310, 100}},
      {"start inside an obstacle: no stop possible, collapses",
       {150, 150},
       {300, 300},
       surface,
       {{100, 100, 100, 100}},
       0,
       {150, 150}},
      {"one obstacle after another",
       {100, 100},
       {500, 500},
       surface,
       {{300, 50, 50, 100}, {50, 300, 100, 50}},
       0,
       {300, 300}},
      {"empty and non-finite obstacles are ignored",
       {100, 100},
       {500, 400},
       surface,
       {{200, 0, 0, 800}, {kNaN, 0, 100, 800}, {200, 0, 100, kInf}},
       10,
       {500, 400}},
      {"touching an obstacle is allowed", {100, 100}, {300, 400}, surface, {block}, 0, {300, 400}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Marquee::constrainedEndPoint(c.start, c.proposed, c.surface, c.obstacles, c.inset), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tessaloom::model
