/*
 * Computes how a magnified canvas view moves, zooms and survives size changes. A CanvasViewport
 * holds an origin in content coordinates, a magnification and the two sizes; each operation takes
 * one and returns an altered copy. New origins come from the Scroll helpers, so that the limits on
 * scrolling are applied in one place. Distances in the view are divided by the magnification to
 * become content distances. The walkthrough part is separate and only intersects rectangles.
 */
#include "TessaloomApp/ui/canvas/MagnifiableCanvasGeometry.h"

#include <algorithm>
#include <cmath>

namespace tessaloom::ui::canvas {

namespace Scroll = model::WorkspaceCanvasScrollGeometry;
using model::Point;
using model::Rect;
using model::Size;
using model::WorkspaceCanvasGeometry;
using model::WorkspaceCanvasNormalizedCenter;

namespace {

bool isPositive(double value) { return std::isfinite(value) && value > 0; }

// Lets a bad input event count as no movement instead of spoiling the origin or magnification for
// later calls.
double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// The rectangle with non-negative width and height covering the same area.
Rect standardized(const Rect& rect) {
  return {std::min(rect.minX(), rect.maxX()), std::min(rect.minY(), rect.maxY()), std::abs(rect.width),
          std::abs(rect.height)};
}

std::optional<Rect> intersection(const Rect& a, const Rect& b) {
  const double minX = std::max(a.minX(), b.minX());
  const double minY = std::max(a.minY(), b.minY());
  const Rect result{minX, minY, std::min(a.maxX(), b.maxX()) - minX, std::min(a.maxY(), b.maxY()) - minY};
  if (result.isEmpty() || !std::isfinite(result.width) || !std::isfinite(result.height)) return std::nullopt;
  return result;
}

bool usableSize(Size size) { return isPositive(size.width) && isPositive(size.height); }

}  // namespace

// Falls back to 1 rather than 0, so content always has a positive size to divide by. A width that
// is not a number with a height of 300 gives 1 x 300.
Size sanitizedCanvasSize(Size size) {
  return {isPositive(size.width) ? size.width : 1, isPositive(size.height) ? size.height : 1};
}

// The amount is a relative change: 0.25 at magnification 2 asks for 2.5 before the limit. An
// amount that is not finite leaves the factor at 1.
double pinchedMagnification(double magnification, double amount) {
  return WorkspaceCanvasGeometry::limitedScale(magnification * (1 + finiteOr(amount, 0)));
}

// Notches are an exponent, so equal turns forward and back cancel out unless a limit was reached
// in between.
double wheelMagnification(double magnification, double notches) {
  return WorkspaceCanvasGeometry::limitedScale(magnification * std::pow(kWheelNotchFactor, finiteOr(notches, 0)));
}

Rect CanvasViewport::visibleRect() const {
  const auto unscaled = WorkspaceCanvasGeometry::unscaledSize(viewportSize.width, viewportSize.height, magnification);
  return {origin.x, origin.y, unscaled.width, unscaled.height};
}

// With origin 100 and magnification 2, a point 50 into the view lies at content 125.
Point CanvasViewport::contentPoint(Point viewportPoint) const {
  const double m = WorkspaceCanvasGeometry::limitedScale(magnification);
  return {origin.x + finiteOr(viewportPoint.x, 0) / m, origin.y + finiteOr(viewportPoint.y, 0) / m};
}

CanvasViewport magnifiedAbout(const CanvasViewport& viewport, double magnification, Point viewportPoint) {
  CanvasViewport result = viewport;
  result.magnification = WorkspaceCanvasGeometry::limitedScale(magnification);
  // The content point is read from the old viewport, before the new magnification applies; reading
  // it from result would lose the spot to hold. With origin 0 and magnification 1, view point 100
  // is content 100, and holding it there at magnification 2 needs origin 100 - 100 / 2 = 50.
  result.origin = Scroll::originKeeping(viewport.contentPoint(viewportPoint), viewportPoint, viewport.contentSize,
                                        viewport.viewportSize, result.magnification);
  return result;
}

CanvasViewport scrolledBy(const CanvasViewport& viewport, Point viewportDelta) {
  CanvasViewport result = viewport;
  const double m = WorkspaceCanvasGeometry::limitedScale(viewport.magnification);
  // Subtracted because content follows the delta: moving it 30 to the right at magnification 2
  // takes the origin 15 to the left.
  const Point origin{viewport.origin.x - finiteOr(viewportDelta.x, 0) / m,
                     viewport.origin.y - finiteOr(viewportDelta.y, 0) / m};
  result.origin = Scroll::clampedOrigin(origin, viewport.contentSize, viewport.viewportSize, m);
  return result;
}

CanvasViewport resetViewport(const CanvasViewport& viewport) {
  CanvasViewport result = viewport;
  result.magnification = 1;
  result.origin = Scroll::clampedOrigin({0, 0}, viewport.contentSize, viewport.viewportSize, 1);
  return result;
}

Point reanchoredOrigin(const WorkspaceCanvasNormalizedCenter& center, Size contentSize, Point previousOrigin,
                       Size viewportSize, double magnification) {
  // While magnified, the middle of the view is what stays put; otherwise the previous origin is
  // kept and only clamped. A magnification that is not finite takes the second path.
  if (std::isfinite(magnification) && magnification > kMagnifiedThreshold) {
    return Scroll::originCentering(center, contentSize, viewportSize, magnification);
  }
  return Scroll::clampedOrigin(previousOrigin, contentSize, viewportSize, magnification);
}

CanvasViewport withContentSize(const CanvasViewport& viewport, Size contentSize) {
  const Size size = sanitizedCanvasSize(contentSize);
  // Compared after sanitizing, so repeated reports of the same size leave the origin untouched.
  if (size == viewport.contentSize) return viewport;
  // Must come from the old viewport with its old content size, since the centre is carried over to
  // the new size as a proportion.
  const auto center = WorkspaceCanvasNormalizedCenter::fromVisibleRect(viewport.visibleRect(), viewport.contentSize);
  CanvasViewport result = viewport;
  result.contentSize = size;
  result.origin = reanchoredOrigin(center, size, viewport.origin, viewport.viewportSize, viewport.magnification);
  return result;
}

CanvasViewport resized(const CanvasViewport& viewport, Size viewportSize) {
  CanvasViewport result = viewport;
  result.viewportSize = sanitizedViewportSize(viewportSize.width, viewportSize.height);
  // An unusable size, such as 0 while the view is collapsed, is stored but leaves the origin
  // alone.
  if (result.viewportSize == viewport.viewportSize || !usableSize(result.viewportSize)) return result;
  const auto center = WorkspaceCanvasNormalizedCenter::fromVisibleRect(viewport.visibleRect(), viewport.contentSize);
  // Both sides are known to be positive and finite here, so the raw viewportSize equals the
  // sanitized one.
  result.origin = reanchoredOrigin(center, viewport.contentSize, viewport.origin, viewportSize, viewport.magnification);
  return result;
}

WalkthroughViewport walkthroughViewport(std::optional<Size> overlaySize, std::optional<Rect> target, const Rect& clip) {
  if (!overlaySize) return {std::nullopt, {0, 0}};
  WalkthroughViewport result{std::nullopt, *overlaySize};
  if (!target) return result;
  // The clip is cut to the overlay first, so the target can never reach outside either. With an
  // overlay 400 wide, a clip from 50 to 500 and a target from 20 to 120, the visible part runs
  // from 50 to 120.
  const std::optional<Rect> visibleClip =
      intersection(standardized(clip), {0, 0, overlaySize->width, overlaySize->height});
  if (!visibleClip) return result;
  result.visibleTarget = intersection(standardized(*target), *visibleClip);
  return result;
}

// Uses 0, unlike sanitizedCanvasSize, so that usableSize can still recognise a side that had no
// valid length.
Size sanitizedViewportSize(double width, double height) {
  return {isPositive(width) ? width : 0, isPositive(height) ? height : 0};
}

}  // namespace tessaloom::ui::canvas
