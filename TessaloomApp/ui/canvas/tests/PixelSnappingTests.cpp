/*
 * Checks the snapping and display-scale helpers of the canvas against tables of worked values.
 * Each test loops over its own local `Case` rows and prints the failing row's inputs, so a new
 * case is one more line in a table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "TessaloomApp/ui/canvas/PixelSnapping.h"

namespace tessaloom::ui::canvas {
namespace {

using model::Point;
using model::Rect;

TEST(PixelSnapping, PointsMoveToTheNearestDevicePixel) {
  struct Case {
    Point point;
    double scale;
    Point expected;
  };
  // Each coordinate is scaled, rounded and scaled back: at scale 2, 10.3 becomes 20.6, then 21,
  // then 10.5. The half in 0.125 × 4 = 0.5 rounds up to 1, giving 0.25. A zero, negative or
  // infinite scale leaves the point as it was.
  for (const Case& c : std::vector<Case>{
           {{10.3, 4.74}, 2, {10.5, 4.5}},
           {{10.3, 4.74}, 1, {10, 5}},
           {{10.3, 4.74}, 4, {10.25, 4.75}},
           {{-0.3, 0.125}, 4, {-0.25, 0.25}},
           {{10.3, 4.74}, 0, {10.3, 4.74}},
           {{10.3, 4.74}, -2, {10.3, 4.74}},
           {{10.3, 4.74}, std::numeric_limits<double>::infinity(), {10.3, 4.74}},
       }) {
    SCOPED_TRACE(::testing::Message() << c.point.x << "," << c.point.y << " @" << c.scale);
    EXPECT_EQ(snapToPixelGrid(c.point, c.scale), c.expected);
  }
  // A rectangle keeps its far edges on the grid too, not just its origin and size.
  EXPECT_EQ(snapToPixelGrid(Rect{10.3, 4.74, 20.4, 7.5}, 2), (Rect{10.5, 4.5, 20, 7.5}));
}

TEST(PixelSnapping, DisplayScaleIsPixelRatioTimesMagnificationAndIgnoresNoise) {
  EXPECT_DOUBLE_EQ(canvasDisplayScale(2, 3), 6);
  struct Case {
    double current, next;
    bool moved;
  };
  // The rows put the noise limit between 0.00005 and 0.0002, in either direction. A current scale
  // of 0 counts as moved once a real one arrives.
  for (const Case& c : std::vector<Case>{
           {2, 2.00005, false},
           {2, 1.99995, false},
           {2, 2.0002, true},
           {2, 1.5, true},
           {0, 2, true},
       }) {
    EXPECT_EQ(displayScaleMoved(c.current, c.next), c.moved) << c.current << " -> " << c.next;
  }
  // Outside any canvas the screen's own scale is used.
  EXPECT_EQ(glyphScale(0, 2), 2);
  EXPECT_EQ(glyphScale(6, 2), 6);
}

}  // namespace
}  // namespace tessaloom::ui::canvas
