#include "TessaloomApp/ui/window/WorkspaceCanvasRowMotion.h"

#include <chrono>
#include <cmath>

namespace tessaloom::ui::window {

double easeInOut(double t) {
  if (!(t > 0)) return 0;
  if (t >= 1) return 1;
  // The cubic Bézier (0.42, 0, 0.58, 1): solve x(u) = t for u, answer y(u).
  auto coordinate = [](double u, double p1, double p2) {
    const double v = 1 - u;
    return 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u;
  };
  double lower = 0;
  double upper = 1;
  double u = t;
  for (int i = 0; i < 40; ++i) {
    u = (lower + upper) / 2;
    if (coordinate(u, 0.42, 0.58) < t) {
      lower = u;
    } else {
      upper = u;
    }
  }
  return coordinate(u, 0, 1);
}

void WorkspaceCanvasRowPresentation::begin(exec::Clock::time_point now) {
  completionTime_ =
      now + std::chrono::duration_cast<exec::Clock::duration>(std::chrono::duration<double>(kRowMotionSeconds));
}

double WorkspaceCanvasRowPresentation::remainingSeconds(exec::Clock::time_point now) const {
  return std::chrono::duration<double>(completionTime_ - now).count();
}

}  // namespace tessaloom::ui::window
