// Points, sizes and rectangles of the phone picture, in canvas points (y grows
// downwards). Every hit test uses these rules: a rectangle holds a point on its left or
// top edge but not on its right or bottom edge.
#pragma once

#include <cmath>

namespace tessaloom::model {

struct Point {
  double x = 0;
  double y = 0;

  bool isFinite() const { return std::isfinite(x) && std::isfinite(y); }
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double minX() const { return x; }
  double minY() const { return y; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }
  bool isEmpty() const { return !(width > 0) || !(height > 0); }

  // Half-open: minX <= x < maxX and minY <= y < maxY. An empty rectangle holds nothing.
  bool contains(Point p) const { return !isEmpty() && p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
  bool operator==(const Rect&) const = default;
};

}  // namespace tessaloom::model
