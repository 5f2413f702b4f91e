/*
 * Turns window sizes, magnifications and scroll requests into numbers the canvas can use directly.
 * Non-finite input is replaced before it reaches a clamp or a result. The scroll functions share
 * one path: limit the scale, divide the viewport by it so that it is in the same unmagnified
 * points as the content, compute an origin, and finish in the three-argument clampedOrigin. To
 * keep a place across a change, take fromVisibleRect beforehand and pass its result to
 * originCentering with the new sizes.
 */
#include "TessaloomLayout/model/WorkspaceCanvasGeometry.h"

#include <algorithm>
#include <cmath>

namespace tessaloom::model {
namespace {

// Heights at zoom 1 that decide how large the page pictures may be.
constexpr double kPagePictureHeight = 304;
// Matches WorkspaceSurfaceGeometry::pageStackHeight, a 304-point picture with a 16-point inset
// above and below; the two values have to change together.
constexpr double kPageStackHeight = 336;
// The window height that a page picture may not use.
constexpr double kHeightBesidePagePicture = 238;
// The window height beside the page stack when the column is at its natural height
// with the smallest App Bank: 148 of content margins, a 186-point App Bank and 132 of
// fixed parts inside the column.
constexpr double kHeightBesidePageStack = 148 + 186 + 132;
// Window width at which the page pictures are shown at zoom 1.
constexpr double kWidthAtZoomOne = 852;

bool isPositive(double value) { return std::isfinite(value) && value > 0; }
double positiveOrZero(double value) { return isPositive(value) ? value : 0; }
double finiteOrZero(double value) { return std::isfinite(value) ? value : 0; }

// The finite test comes first because std::clamp must not be given NaN.
double unitClamped(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.5; }

}  // namespace

// --- Layout zoom -------------------------------------------------------------------

double WorkspaceLayoutZoom::clamped(double scale) {
  // Infinity also gives 1 here, not the nearer end of the range.
  if (!std::isfinite(scale)) return 1;
  return std::clamp(scale, minimumScale, maximumScale);
}

// From 1 a step leads to 1.15. A limit below the current scale wins over the step: at scale 2 with
// limit 1.5 the result is 1.5.
void WorkspaceLayoutZoom::zoomIn(double limit) { scale_ = std::min(clamped(limit), clamped(scale_ * stepFactor)); }

// The last step may be shorter than the others: 0.7 / 1.15 is about 0.61, which becomes 0.65.
void WorkspaceLayoutZoom::zoomOut() { scale_ = clamped(scale_ / stepFactor); }

double WorkspaceLayoutZoom::heightFittingScale(double windowHeight) {
  if (!std::isfinite(windowHeight)) return 1;
  const double available = windowHeight - kHeightBesidePagePicture;
  if (available < 0) return minimumScale;
  return std::clamp(available / kPagePictureHeight, minimumScale, maximumScale);
}

// Height 500 gives 262 / 304, about 0.86. At 600 the picture alone would allow 1.19, but the whole
// stack does not fit at zoom 1, so the result stays 1. From 802 the stack fits: a window 1278 wide
// and 1000 high gives the smallest of 2.5, 1.59 and 1.5.
double WorkspaceLayoutZoom::fittingScale(double width, double height) {
  if (!std::isfinite(height)) return 1;
  // A window narrower than 852 counts as 1, so width never shrinks the pictures below zoom 1.
  const double widthFactor = std::isfinite(width) ? std::max(width / kWidthAtZoomOne, 1.0) : 1;
  const double stackFactor = (height - kHeightBesidePageStack) / kPageStackHeight;
  const double available = height - kHeightBesidePagePicture;
  const double pageFactor = available / kPagePictureHeight;
  if (available < 0 || pageFactor < minimumScale) return minimumScale;
  if (stackFactor >= 1) return std::min({std::min(pageFactor, maximumScale), stackFactor, widthFactor});
  return std::min(pageFactor, 1.0);
}

// --- Normalized centre -------------------------------------------------------------

WorkspaceCanvasNormalizedCenter::WorkspaceCanvasNormalizedCenter(double x, double y)
    : x_(unitClamped(x)), y_(unitClamped(y)) {}

WorkspaceCanvasNormalizedCenter WorkspaceCanvasNormalizedCenter::fromVisibleRect(const Rect& visibleRect,
                                                                                 Size contentSize) {
  const bool edgesFinite = std::isfinite(visibleRect.minX()) && std::isfinite(visibleRect.maxX()) &&
                           std::isfinite(visibleRect.minY()) && std::isfinite(visibleRect.maxY());
  // Checked before the division, so an empty content cannot produce an infinite or NaN fraction.
  if (!isPositive(contentSize.width) || !isPositive(contentSize.height) || !edgesFinite) return {};
  return {visibleRect.midX() / contentSize.width, visibleRect.midY() / contentSize.height};
}

// --- Canvas magnification ----------------------------------------------------------

double WorkspaceCanvasGeometry::limitedScale(double scale) {
  // Infinity falls to 1, not to 4. The result is at least 1, so callers can divide by it.
  if (!std::isfinite(scale) || scale <= minimumScale) return minimumScale;
  return std::min(scale, maximumScale);
}

WorkspaceCanvasGeometry::UnscaledSize WorkspaceCanvasGeometry::unscaledSize(double width, double height, double scale) {
  const double s = limitedScale(scale);
  return {positiveOrZero(width) / s, positiveOrZero(height) / s, s};
}

// --- Scroll origins ----------------------------------------------------------------

namespace WorkspaceCanvasScrollGeometry {
namespace {

// Expects a scale that has already passed limitedScale.
Size viewportAtScale(Size viewportSize, double s) {
  return {positiveOrZero(viewportSize.width) / s, positiveOrZero(viewportSize.height) / s};
}

// A finite product, else 0.
double finiteProduct(double a, double b) { return finiteOrZero(a * b); }

}  // namespace

Point clampedOrigin(Point origin, Size contentSize, Size viewportSize) {
  // The outer max keeps the upper bound from dropping below the lower one: content 300 wide in a
  // viewport of 400 gives the range 0 to 0, which pins the origin at 0.
  const double maxX = std::max(positiveOrZero(contentSize.width) - positiveOrZero(viewportSize.width), 0.0);
  const double maxY = std::max(positiveOrZero(contentSize.height) - positiveOrZero(viewportSize.height), 0.0);
  return {std::clamp(finiteOrZero(origin.x), 0.0, maxX), std::clamp(finiteOrZero(origin.y), 0.0, maxY)};
}

Point clampedOrigin(Point origin, Size contentSize, Size viewportSize, double scale) {
  return clampedOrigin(origin, contentSize,
                       viewportAtScale(viewportSize, WorkspaceCanvasGeometry::limitedScale(scale)));
}

// Only the viewport point is divided by the scale. Document x 500 under viewport x 100 at scale 2
// gives 500 - 50 = 450; with content 1000 and viewport 400 wide, 0 to 800 is allowed, so 450
// stands.
Point originKeeping(Point documentPoint, Point viewportPoint, Size contentSize, Size viewportSize, double scale) {
  const double s = WorkspaceCanvasGeometry::limitedScale(scale);
  const Point origin{finiteOrZero(documentPoint.x) - finiteOrZero(viewportPoint.x) / s,
                     finiteOrZero(documentPoint.y) - finiteOrZero(viewportPoint.y) / s};
  return clampedOrigin(origin, contentSize, viewportAtScale(viewportSize, s));
}

// With content 1000 and viewport 400 wide at scale 2, centre 0.5 gives 500 - 100 = 400. Centre
// 0.05 gives -50, which is limited to 0, so the view then sits off the requested centre.
Point originCentering(const WorkspaceCanvasNormalizedCenter& center, Size contentSize, Size viewportSize,
                      double scale) {
  const double s = WorkspaceCanvasGeometry::limitedScale(scale);
  const Size viewport = viewportAtScale(viewportSize, s);
  const Point origin{finiteProduct(positiveOrZero(contentSize.width), center.x()) - viewport.width / 2,
                     finiteProduct(positiveOrZero(contentSize.height), center.y()) - viewport.height / 2};
  return clampedOrigin(origin, contentSize, viewport);
}

}  // namespace WorkspaceCanvasScrollGeometry

}  // namespace tessaloom::model
