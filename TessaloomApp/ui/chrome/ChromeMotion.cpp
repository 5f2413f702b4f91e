#include "TessaloomApp/ui/chrome/ChromeMotion.h"

namespace tessaloom::ui::chrome {
namespace {

// The Bézier's coordinates at the curve parameter s: x(s) with control x values 0.42 and
// 0.58, and y(s) with control y values 0 and 1.
double curveX(double s) { return ((0.52 * s - 0.78) * s + 1.26) * s; }
double curveY(double s) { return (3 - 2 * s) * s * s; }

}  // namespace

double easeInOut(double f) {
  if (!(f > 0)) return 0;
  if (f >= 1) return 1;
  // x(s) rises monotonically, so the quarter of [0, 1] that holds the answer brackets it.
  double lower = 0;
  double upper = 0;
  if (f <= 0.5) {
    lower = curveX(0.25) >= f ? 0 : 0.25;
  } else {
    lower = curveX(0.75) >= f ? 0.5 : 0.75;
  }
  upper = lower + 0.25;
  for (int halving = 0; halving < 14; ++halving) {
    const double middle = (lower + upper) / 2;
    if (curveX(middle) < f) {
      lower = middle;
    } else {
      upper = middle;
    }
  }
  return curveY((lower + upper) / 2);
}

}  // namespace tessaloom::ui::chrome
