// The outline of a rectangle with continuous ("smooth") corners: each corner eases out of
// the straight edge instead of meeting it with a circular arc, as icon squares are drawn.
// Every shape with continuous corners takes its outline from this one function; painters
// convert the segments to their own path type.
#pragma once

#include <vector>

#include "TessaloomLayout/model/CanvasGeometry.h"

namespace tessaloom::ui::canvas {

// One cubic Bézier segment from the previous segment's end (or the path's start).
struct CubicSegment {
  model::Point control1;
  model::Point control2;
  model::Point end;
  bool operator==(const CubicSegment&) const = default;
};

// A closed outline: starts at `start`, runs clockwise (y down) through `segments`, and its
// last segment ends at `start`. Straight edges are cubics with their controls on the line.
struct CubicPath {
  model::Point start;
  std::vector<CubicSegment> segments;
};

// How far along each edge a continuous corner of `radius` reaches, measured from the corner.
double continuousCornerExtent(double radius);

// The continuous-corner outline of `frame`. The radius is reduced so that the two corners
// on the shorter side still meet (at most), and an empty frame or a non-positive radius
// gives the plain rectangle.
CubicPath continuousRoundedRect(const model::Rect& frame, double radius);

// The corner radius of an icon square of side `side`.
inline double iconCornerRadius(double side) { return side * 5 / 24; }

}  // namespace tessaloom::ui::canvas
