/*
 * Checks easeInOut in two ways: against known points of its curve, and by properties that must
 * hold along the whole run from 0 to 1.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "TessaloomApp/ui/chrome/ChromeMotion.h"

namespace tessaloom::ui::chrome {
namespace {

// A tolerance of 0 demands the exact value, so the ends and everything held at them, NaN included,
// must not be off by even a rounding error.
TEST(ChromeMotion, EaseInOutFollowsTheCubicBezierCurve) {
  struct Case {
    double f;
    double progress;
    double tolerance;
  };
  // Reference values of the Bézier (0.42, 0) (0.58, 1), solved to full precision.
  const std::vector<Case> cases{
      {0, 0, 0},
      {1, 1, 0},
      {0.1, 0.0197225, 1e-4},
      {0.25, 0.1291619, 1e-4},
      {0.3, 0.1873959, 1e-4},
      {0.5, 0.5, 1e-4},
      {0.75, 0.8708381, 1e-4},
      {0.9, 0.9802775, 1e-4},
      // Fractions outside 0 … 1 are held at its ends.
      {-0.5, 0, 0},
      {1.5, 1, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(easeInOut(c.f), c.progress, c.tolerance) << c.f;
  }
}

// Symmetry means, for example, that 0.75 gives 0.8708381, which is 1 minus the 0.1291619 of 0.25.
// Equal neighbours pass the rising check; only a fall fails.
TEST(ChromeMotion, EaseInOutIsSymmetricAndRising) {
  double previous = 0;
  for (int step = 1; step <= 100; ++step) {
    const double f = step / 100.0;
    SCOPED_TRACE(f);
    EXPECT_NEAR(easeInOut(1 - f), 1 - easeInOut(f), 1e-4);
    EXPECT_GE(easeInOut(f), previous);
    previous = easeInOut(f);
  }
}

}  // namespace
}  // namespace tessaloom::ui::chrome
