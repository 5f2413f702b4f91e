// The workspace window's left column: a row of page pictures (144 x 304 points at the
// layout zoom) above the App Bank, whose height grows by whole rows of parked apps; and
// the rubber band of a marquee selection on that surface.
//
// In content coordinates the column begins 112 points below the top and ends 36 points
// above the bottom; the App Bank sits at the column's bottom.
#pragma once

#include <cstdint>
#include <vector>

#include "TessaloomLayout/model/CanvasGeometry.h"

namespace tessaloom::model {

struct WorkspaceSurfaceGeometry {
  // Metrics at layout zoom 1, in points.
  static constexpr double pageWidth = 144;
  static constexpr double pageHeight = 304;
  static constexpr double pageInset = 16;  // above and below a page picture
  static constexpr double pageSpacing = 22;
  static constexpr double pageStackHeight = 336;
  static constexpr double minimumColumnHeight = 600;
  static constexpr double contentTopInset = 112;
  static constexpr double contentBottomInset = 36;
  static constexpr double columnFixedHeight = 114 + 18;  // the column's parts beside the pages and the App Bank
  static constexpr double bankCellPitch = 42;
  static constexpr double bankHorizontalPadding = 48;  // the App Bank's width not used for cells
  static constexpr double bankFixedHeight = 51 + 38 + 13;
  static constexpr int64_t minimumBankRows = 3;
  static constexpr double minimumBankHeight = 186;

  // Height of the column between its top inset and its bottom edge.
  double columnHeight = 0;
  // Height of the whole scrollable content: columnHeight + 148.
  double contentHeight = 0;
  // y of the App Bank's top edge, in content coordinates.
  double bankTop = 0;
  double bankHeight = 0;

  // Width of a row of `count` page pictures at zoom `scale`; 0 for no pages.
  static double pagesWidth(int64_t count, double scale);
  // The x offset that centres such a row in `width`, never negative.
  static double leadingInset(double width, int64_t count, double scale);
  // How many page pictures fit side by side in `width`, at least 1.
  static int64_t pageColumnCount(double width, double scale);
  // How many App Bank cells fit in `width`, at least 1.
  static int64_t bankColumnCount(double width);
  // Height of an App Bank of `rows` rows (never fewer than three counted).
  static double bankHeightForRows(int64_t rows);
  // Height of an App Bank holding `itemCount` items in `columns` columns.
  static double bankHeightForItems(int64_t itemCount, int64_t columns);

  // The column for a window of `windowHeight` at zoom `scale` with an App Bank that
  // needs `bankHeight`: the column fills the window, and the App Bank takes any spare
  // height in whole rows.
  static WorkspaceSurfaceGeometry measure(double windowHeight, double scale, double bankHeight);

  bool operator==(const WorkspaceSurfaceGeometry&) const = default;
};

namespace WorkspaceMarqueeGeometry {

// The rectangle spanned by two corners.
Rect rect(Point p, Point q);

// True when both rectangles have positive width and height and share an area of
// positive size; rectangles that only touch do not overlap.
bool overlapsWithPositiveArea(const Rect& a, const Rect& b);

// Where the free corner of a marquee begun at `start` may be while the pointer is at
// `proposed`: inside `surface` less `inset` on each side, and such that the band does
// not overlap any of `obstacles` (kept `inset` points before the obstacle that stops
// it). Answers `start` itself when no band is possible: bad input, a start outside the
// inset surface, or an obstacle the band cannot be kept off.
Point constrainedEndPoint(Point start, Point proposed, const Rect& surface, const std::vector<Rect>& obstacles,
                          double inset);

}  // namespace WorkspaceMarqueeGeometry

}  // namespace tessaloom::model
