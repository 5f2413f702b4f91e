/*
 * Compares each offered scale with the one the receiver itself reports, so a setter must update
 * canvasDisplayScale() or repeated offers keep reaching it.
 */
#include "TessaloomApp/ui/canvas/CanvasDisplayScaleReceiver.h"

#include <cmath>

#include "TessaloomApp/ui/canvas/PixelSnapping.h"

namespace tessaloom::ui::canvas {

bool offerCanvasDisplayScale(CanvasDisplayScaleReceiver& receiver, double scale) {
  if (!std::isfinite(scale) || !(scale > 0)) return false;
  if (!displayScaleMoved(receiver.canvasDisplayScale(), scale)) return false;
  receiver.setCanvasDisplayScale(scale);
  return true;
}

}  // namespace tessaloom::ui::canvas
