#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "TessaloomApp/ui/canvas/ContinuousCorners.h"

namespace tessaloom::ui::canvas {
namespace {

using model::Point;
using model::Rect;

Point cubicAt(Point from, const CubicSegment& s, double t) {
  const double u = 1 - t;
  return {u * u * u * from.x + 3 * u * u * t * s.control1.x + 3 * u * t * t * s.control2.x + t * t * t * s.end.x,
          u * u * u * from.y + 3 * u * u * t * s.control1.y + 3 * u * t * t * s.control2.y + t * t * t * s.end.y};
}

TEST(ContinuousCorners, OutlineIsClosedInsideTheFrameWithEachCornerSymmetric) {
  struct Case {
    Rect frame;
    double radius;
    double extent;  // how far each corner reaches along its edges
    size_t segments;
  };
  for (const Case& c : std::vector<Case>{
           {{0, 0, 60, 60}, 12.5, 12.5 * 1.52866, 16},  // an icon square of side 60
           {{10, 20, 20, 10}, 10, 5, 14},               // radius too big: the short sides have no straight part
           {{0, 0, 30, 20}, 0, 0, 4},                   // no radius: the plain rectangle
           {{0, 0, 30, 20}, -3, 0, 4},
       }) {
    SCOPED_TRACE(::testing::Message() << c.frame.width << "x" << c.frame.height << " r=" << c.radius);
    const CubicPath path = continuousRoundedRect(c.frame, c.radius);
    ASSERT_EQ(path.segments.size(), c.segments);
    EXPECT_NEAR(path.start.x, c.frame.x + c.extent, 1e-9);
    EXPECT_EQ(path.start.y, c.frame.y);
    EXPECT_EQ(path.segments.back().end, path.start);
    for (const CubicSegment& s : path.segments) {
      for (Point p : {s.control1, s.control2, s.end}) {
        EXPECT_TRUE(p.x >= c.frame.minX() - 1e-9 && p.x <= c.frame.maxX() + 1e-9 && p.y >= c.frame.minY() - 1e-9 &&
                    p.y <= c.frame.maxY() + 1e-9)
            << p.x << "," << p.y;
      }
    }
    if (c.segments != 16) continue;
    // Corners run top right, bottom right, bottom left, top left; each corner's middle
    // cubic passes its diagonal halfway, the same distance in from both edges.
    const Point corners[4] = {{c.frame.maxX(), c.frame.minY()},
                              {c.frame.maxX(), c.frame.maxY()},
                              {c.frame.minX(), c.frame.maxY()},
                              {c.frame.minX(), c.frame.minY()}};
    for (int corner = 0; corner < 4; ++corner) {
      const size_t middle = static_cast<size_t>(corner) * 4 + 2;
      const Point mid = cubicAt(path.segments[middle - 1].end, path.segments[middle], 0.5);
      EXPECT_NEAR(std::abs(mid.x - corners[corner].x), std::abs(mid.y - corners[corner].y), 1e-9) << corner;
      EXPECT_GT(std::abs(mid.x - corners[corner].x), 0);
    }
  }
}

TEST(ContinuousCorners, IconSquaresUseFiveTwentyFourthsOfTheirSide) {
  EXPECT_DOUBLE_EQ(iconCornerRadius(48), 10);
  EXPECT_DOUBLE_EQ(continuousCornerExtent(10), 15.2866);
}

}  // namespace
}  // namespace tessaloom::ui::canvas
