// Implemented by whatever the magnifiable canvas hosts that cuts bitmaps (glyphs, icons,
// offscreen layers) at the canvas's display scale: the screen's device pixel ratio times the
// magnification. The canvas offers each new scale to every receiver among its content and the
// content's descendants, and hands it over only when it moved by more than the tolerance of
// PixelSnapping.h, so scrolling never makes bitmaps again.
#pragma once

namespace tessaloom::ui::canvas {

class CanvasDisplayScaleReceiver {
 public:
  virtual ~CanvasDisplayScaleReceiver() = default;
  // The scale the receiver cuts its bitmaps at now; 0 before any canvas set one.
  virtual double canvasDisplayScale() const = 0;
  virtual void setCanvasDisplayScale(double scale) = 0;
};

// Hands `scale` to `receiver` when it is a positive finite number that moved by more than the
// tolerance; true when it did.
bool offerCanvasDisplayScale(CanvasDisplayScaleReceiver& receiver, double scale);

}  // namespace tessaloom::ui::canvas
