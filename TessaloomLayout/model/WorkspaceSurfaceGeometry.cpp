/*
 * Computes the sizes of the page row, the App Bank and the column, and limits how far a marquee
 * can be dragged. The functions keep no state and build on each other: bankColumnCount supplies
 * the columns for bankHeightForItems, whose height measure can take as the bank's need. The
 * marquee part clamps the pointer to the inset surface, then repeatedly pulls the corner back
 * until the band overlaps no obstacle or has to collapse to its start.
 */
#include "TessaloomLayout/model/WorkspaceSurfaceGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace tessaloom::model {
namespace {

bool isPositiveLength(double value) { return std::isfinite(value) && value > 0; }

// floor(value), at least 1; the largest integer for a non-finite value or one that
// does not fit.
int64_t countAtLeastOne(double value) {
  // 2^63 is exact as a double while the largest int64_t is not, so this is the bound to test;
  // casting a value at or above it would be undefined.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (!std::isfinite(value) || value >= kTwoTo63) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(std::max(std::floor(value), 1.0));
}

}  // namespace

double WorkspaceSurfaceGeometry::pagesWidth(int64_t count, double scale) {
  if (count <= 0) return 0;
  const double n = static_cast<double>(count);
  // There is one gap fewer than pages: three pages at zoom 1 take 432 + 44 = 476 points.
  return pageWidth * scale * n + pageSpacing * scale * (n - 1);
}

double WorkspaceSurfaceGeometry::leadingInset(double width, int64_t count, double scale) {
  return std::max((width - pagesWidth(count, scale)) / 2, 0.0);
}

int64_t WorkspaceSurfaceGeometry::pageColumnCount(double width, double scale) {
  if (!isPositiveLength(width)) return 1;
  // The last page needs no gap after it, so one spacing is added to the width first: 476 + 22 =
  // 498, and 498 / 166 = 3. The 1e-9 keeps an exact fit from losing a page to rounding.
  return countAtLeastOne((width + pageSpacing * scale) / ((pageWidth + pageSpacing) * scale) + 1e-9);
}

int64_t WorkspaceSurfaceGeometry::bankColumnCount(double width) {
  if (!isPositiveLength(width)) return 1;
  return countAtLeastOne((width - bankHorizontalPadding) / bankCellPitch);
}

double WorkspaceSurfaceGeometry::bankHeightForRows(int64_t rows) {
  // The fixed height already includes the first row, so only further rows add a pitch: 3 rows give
  // 102 + 84 = 186, which is minimumBankHeight, and 5 give 270.
  const double extraRows = std::max(static_cast<double>(rows) - 1, static_cast<double>(minimumBankRows - 1));
  return bankFixedHeight + bankCellPitch * extraRows;
}

double WorkspaceSurfaceGeometry::bankHeightForItems(int64_t itemCount, int64_t columns) {
  // Rows after the first, rounded up by integer division: with 10 columns, 30 items give 2 and 31
  // give 3. A column count below 1 is taken as 1.
  const int64_t extraRows = itemCount > 0 ? (itemCount - 1) / std::max<int64_t>(columns, 1) : 0;
  return bankFixedHeight + bankCellPitch * static_cast<double>(std::max<int64_t>(extraRows, minimumBankRows - 1));
}

// Window height 1000 at zoom 1 with a 186-point bank: the natural height is 654 and the column
// 852, leaving 198 spare. Four whole rows fit, so the bank becomes 354 high with its top at 610,
// and the other 30 points stay above it. In a window of 700 the column keeps 654 and the content,
// 802 high, exceeds the window.
WorkspaceSurfaceGeometry WorkspaceSurfaceGeometry::measure(double windowHeight, double scale, double bankHeight) {
  const double bank = std::isfinite(bankHeight) ? std::max(bankHeight, minimumBankHeight) : minimumBankHeight;
  const double natural = bank + pageStackHeight * scale + columnFixedHeight;
  const double outside = contentTopInset + contentBottomInset;
  const double column = std::isfinite(windowHeight) ? std::max({natural, windowHeight - outside, minimumColumnHeight})
                                                    : std::max(natural, minimumColumnHeight);
  const double spare = std::max(column - natural, 0.0);
  WorkspaceSurfaceGeometry geometry;
  geometry.columnHeight = column;
  geometry.bankHeight = bank + bankCellPitch * std::floor(spare / bankCellPitch + 1e-9);
  geometry.contentHeight = column + outside;
  geometry.bankTop = column + contentTopInset - geometry.bankHeight;
  return geometry;
}

namespace WorkspaceMarqueeGeometry {

Rect rect(Point p, Point q) {
  return {std::min(p.x, q.x), std::min(p.y, q.y), std::abs(q.x - p.x), std::abs(q.y - p.y)};
}

bool overlapsWithPositiveArea(const Rect& a, const Rect& b) {
  // The size tests are needed because a band of zero width inside an obstacle would pass the edge
  // comparisons.
  return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.minX() < b.maxX() && a.maxX() > b.minX() &&
         a.minY() < b.maxY() && a.maxY() > b.minY();
}

namespace {

bool isFiniteRect(const Rect& r) {
  // The far edges are tested too, since a finite position and size can add up to infinity.
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) &&
         std::isfinite(r.maxX()) && std::isfinite(r.maxY());
}

// The result points into the given vector, which must stay unchanged while it is used.
const Rect* firstOverlapped(const Rect& band, const std::vector<Rect>& obstacles) {
  for (const Rect& obstacle : obstacles) {
    if (overlapsWithPositiveArea(band, obstacle)) return &obstacle;
  }
  return nullptr;
}

double squaredDistance(Point a, Point b) {
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  return dx * dx + dy * dy;
}

}  // namespace

Point constrainedEndPoint(Point start, Point proposed, const Rect& surface, const std::vector<Rect>& obstacles,
                          double inset) {
  if (!start.isFinite() || !proposed.isFinite() || !isFiniteRect(surface) || surface.width < 0 || surface.height < 0) {
    return start;
  }
  const double v = std::isfinite(inset) && inset >= 0 ? inset : 0;
  // Limiting the inset to half the surface keeps the inner size from going negative: 20 points
  // with an inset of 16 leave a width of 0 in the middle.
  const double dx = std::min(surface.width / 2, v);
  const double dy = std::min(surface.height / 2, v);
  const Rect inner{surface.x + dx, surface.y + dy, surface.width - 2 * dx, surface.height - 2 * dy};
  if (!inner.contains(start)) return start;

  const Point target{std::clamp(proposed.x, inner.minX(), inner.maxX()),
                     std::clamp(proposed.y, inner.minY(), inner.maxY())};

  std::vector<Rect> usable;
  for (const Rect& obstacle : obstacles) {
    if (isFiniteRect(obstacle) && obstacle.width > 0 && obstacle.height > 0) usable.push_back(obstacle);
  }

  // Each pass moves the corner back before one obstacle, on the axis that keeps it
  // nearer the pointer; a band that cannot be freed collapses to its start.
  Point current = target;
  // Bounds the loop, because moving clear of one obstacle can leave the band over another; three
  // obstacles allow seven passes.
  const size_t passes = 2 * usable.size() + 1;
  for (size_t pass = 0; pass < passes; ++pass) {
    const Rect* obstacle = firstOverlapped(rect(start, current), usable);
    if (obstacle == nullptr) return current;

    std::optional<Point> horizontal;
    // A sideways retreat exists only if the start is beside the obstacle and the corner has passed
    // its near edge. With the obstacle's left edge at 100 and an inset of 8, the corner returns to
    // x 92.
    if (start.x <= obstacle->minX() && obstacle->minX() < current.x) {
      horizontal = Point{std::max(inner.minX(), obstacle->minX() - v), current.y};
    } else if (start.x >= obstacle->maxX() && obstacle->maxX() > current.x) {
      horizontal = Point{std::min(obstacle->maxX() + v, inner.maxX()), current.y};
    }
    std::optional<Point> vertical;
    if (start.y <= obstacle->minY() && obstacle->minY() < current.y) {
      vertical = Point{current.x, std::max(inner.minY(), obstacle->minY() - v)};
    } else if (start.y >= obstacle->maxY() && obstacle->maxY() > current.y) {
      vertical = Point{current.x, std::min(obstacle->maxY() + v, inner.maxY())};
    }

    // Neither axis offers a retreat when the start lies inside the obstacle itself.
    if (!horizontal && !vertical) return start;
    Point next;
    if (horizontal && vertical) {
      // From (20, 50) towards (300, 150), an obstacle spanning x 100 to 200 and y 80 to 120 with
      // inset 8 offers (92, 150) or (300, 72). The second is nearer the target, so it wins; a tie
      // goes to the horizontal move.
      next = squaredDistance(*vertical, target) < squaredDistance(*horizontal, target) ? *vertical : *horizontal;
    } else {
      next = horizontal ? *horizontal : *vertical;
    }
    if (next == current) return start;
    current = next;
  }
  // The last pass may have moved the corner, so that position still has to be tested.
  return firstOverlapped(rect(start, current), usable) == nullptr ? current : start;
}

}  // namespace WorkspaceMarqueeGeometry

}  // namespace tessaloom::model
