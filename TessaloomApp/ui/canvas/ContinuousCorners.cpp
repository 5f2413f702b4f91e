#include "TessaloomApp/ui/canvas/ContinuousCorners.h"

#include <algorithm>

namespace tessaloom::ui::canvas {

namespace {

using model::Point;

// The corner is three cubics. Offsets are in units of the radius, measured from the corner
// point along the edge being left (`along`) and towards the edge being entered (`across`).
// The curve starts `kExtent` radii before the corner and ends `kExtent` radii after it.
constexpr double kExtent = 1.52866;

struct CornerPoint {
  double along;
  double across;
};

struct CornerCubic {
  CornerPoint control1;
  CornerPoint control2;
  CornerPoint end;
};

constexpr CornerCubic kCorner[3] = {
    {{1.08849, 0}, {0.86840, 0.02973}, {0.63149, 0.07491}},
    {{0.37282, 0.16906}, {0.16906, 0.37282}, {0.07491, 0.63149}},
    {{0.02973, 0.86840}, {0, 1.08849}, {0, kExtent}},
};

void lineTo(CubicPath& path, Point from, Point to) {
  if (from == to) return;
  path.segments.push_back({{from.x + (to.x - from.x) / 3, from.y + (to.y - from.y) / 3},
                           {from.x + (to.x - from.x) * 2 / 3, from.y + (to.y - from.y) * 2 / 3},
                           to});
}

// Adds the corner at `corner`, arriving along the unit direction `in` and leaving along
// `out`.
void cornerTo(CubicPath& path, Point corner, Point in, Point out, double radius) {
  auto place = [&](CornerPoint p) {
    // `along` is the distance back from the corner against `in`; `across` the distance
    // from the corner along `out`.
    return Point{corner.x - in.x * p.along * radius + out.x * p.across * radius,
                 corner.y - in.y * p.along * radius + out.y * p.across * radius};
  };
  for (const CornerCubic& cubic : kCorner) {
    path.segments.push_back({place(cubic.control1), place(cubic.control2), place(cubic.end)});
  }
}

}  // namespace

double continuousCornerExtent(double radius) { return radius * kExtent; }

CubicPath continuousRoundedRect(const model::Rect& frame, double radius) {
  CubicPath path;
  const double limit = std::min(frame.width, frame.height) / 2 / kExtent;
  const double r = frame.isEmpty() ? 0 : std::clamp(radius, 0.0, limit);
  const double e = r * kExtent;
  const Point topLeft{frame.minX(), frame.minY()};
  const Point topRight{frame.maxX(), frame.minY()};
  const Point bottomRight{frame.maxX(), frame.maxY()};
  const Point bottomLeft{frame.minX(), frame.maxY()};
  const Point right{1, 0}, down{0, 1}, left{-1, 0}, up{0, -1};

  path.start = {topLeft.x + e, topLeft.y};
  Point at = path.start;
  auto edgeThenCorner = [&](Point corner, Point in, Point out) {
    const Point edgeEnd{corner.x - in.x * e, corner.y - in.y * e};
    lineTo(path, at, edgeEnd);
    if (r > 0) cornerTo(path, corner, in, out, r);
    at = {corner.x + out.x * e, corner.y + out.y * e};
  };
  edgeThenCorner(topRight, right, down);
  edgeThenCorner(bottomRight, down, left);
  edgeThenCorner(bottomLeft, left, up);
  edgeThenCorner(topLeft, up, right);
  // The last corner ends exactly where the path started.
  if (!path.segments.empty()) path.segments.back().end = path.start;
  return path;
}

}  // namespace tessaloom::ui::canvas
