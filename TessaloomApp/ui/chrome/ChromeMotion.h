// The timing curve the workspace's view motion shares: ease-in-out, the cubic Bézier with
// control points (0.42, 0) and (0.58, 1).
#pragma once

namespace tessaloom::ui::chrome {

// Progress 0 … 1 at the time fraction `f`, which is held within 0 … 1. Exactly 0 and 1 answer
// themselves; in between the curve's x is solved by bisection to within 1/65536.
double easeInOut(double f);

}  // namespace tessaloom::ui::chrome
