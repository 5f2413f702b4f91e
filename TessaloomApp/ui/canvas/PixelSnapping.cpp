/*
 * Snaps by scaling a value up to device pixels, rounding it there and scaling it back down; the
 * public overloads turn away unusable scales before any division.
 */
#include "TessaloomApp/ui/canvas/PixelSnapping.h"

#include <cmath>

namespace tessaloom::ui::canvas {

namespace {

bool usableScale(double scale) { return std::isfinite(scale) && scale > 0; }

double snap(double value, double scale) { return std::round(value * scale) / scale; }

}  // namespace

double canvasDisplayScale(double devicePixelRatio, double magnification) { return devicePixelRatio * magnification; }

bool displayScaleMoved(double current, double next) { return std::abs(next - current) > kDisplayScaleTolerance; }

double glyphScale(double canvasScale, double nativeScale) { return canvasScale > 0 ? canvasScale : nativeScale; }

model::Point snapToPixelGrid(model::Point point, double scale) {
  if (!usableScale(scale)) return point;
  return {snap(point.x, scale), snap(point.y, scale)};
}

model::Rect snapToPixelGrid(const model::Rect& rect, double scale) {
  if (!usableScale(scale)) return rect;
  // The edges are snapped and the size follows from them, so rectangles that share an edge still
  // share it afterwards. At scale 2, x from 0.2 to 1.3 becomes 0 to 1.5: width 1.5, not 1.1.
  const double minX = snap(rect.minX(), scale);
  const double minY = snap(rect.minY(), scale);
  return {minX, minY, snap(rect.maxX(), scale) - minX, snap(rect.maxY(), scale) - minY};
}

}  // namespace tessaloom::ui::canvas
