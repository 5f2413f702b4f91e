/*
 * Converts colour components and opacity between a 0 to 1 scale and 8-bit steps, clamping before
 * rounding so that out-of-range values land on 0 or 255.
 */
#include "TessaloomApp/ui/canvas/Color.h"

#include <algorithm>
#include <cmath>

namespace tessaloom::ui::canvas {

namespace {

uint8_t unitComponent(double unit) { return static_cast<uint8_t>(std::lround(std::clamp(unit, 0.0, 1.0) * 255)); }

}  // namespace

Color Color::unit(double red, double green, double blue, double opacity) {
  return {unitComponent(red), unitComponent(green), unitComponent(blue), opacity};
}

int Color::alpha8() const { return static_cast<int>(std::lround(std::clamp(opacity, 0.0, 1.0) * 255)); }

// An opacity of 0.5 becomes step 128, and so about 0.502.
Color Color::withByteOpacity() const { return withOpacity(alpha8() / 255.0); }

}  // namespace tessaloom::ui::canvas
