// The canvas's display scale (device pixels per canvas point) and snapping to its pixel
// grid. The scale is the screen's device pixel ratio times the canvas magnification; the
// host passes a new scale on only when it really moved, so bitmaps cut at the old scale
// are not made again for rounding noise.
#pragma once

#include "TessaloomLayout/model/CanvasGeometry.h"

namespace tessaloom::ui::canvas {

// A scale change smaller than this is noise and keeps the old scale.
inline constexpr double kDisplayScaleTolerance = 0.0001;

double canvasDisplayScale(double devicePixelRatio, double magnification);

// True when `next` differs from `current` by more than the tolerance.
bool displayScaleMoved(double current, double next);

// The scale glyphs and icon bitmaps are cut at: the canvas's own scale when a canvas has set
// one (greater than 0), else the screen's.
double glyphScale(double canvasScale, double nativeScale);

// The point on the device pixel grid nearest to `point` at `scale` (halves round away from
// zero). A non-positive or non-finite scale leaves the point as it is.
model::Point snapToPixelGrid(model::Point point, double scale);

// A rectangle whose corners are snapped to the grid.
model::Rect snapToPixelGrid(const model::Rect& rect, double scale);

}  // namespace tessaloom::ui::canvas
