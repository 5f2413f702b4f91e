// The motion of the page row: when the pages change place (a page carried along the row, a
// drop, paging) they glide to their new slots with an ease-in-out curve of 0.4 s. The
// presentation tells when the current motion ends, so work that must wait for the row to
// come to rest (the settling hand-off) can be timed after it.
#pragma once

#include <map>
#include <string>

#include "platform/exec/Clock.h"

namespace tessaloom::ui::window {

inline constexpr double kRowMotionSeconds = 0.4;

// Progress 0 … 1 of an ease-in-out motion at linear time fraction `t` (held within 0 … 1).
double easeInOut(double t);

// Where the row wants its pages: each page's slot x relative to the row origin, and the origin.
struct WorkspaceCanvasRowFrame {
  double originX = 0;
  std::map<std::string, double> slots;
  bool operator==(const WorkspaceCanvasRowFrame&) const = default;
};

struct WorkspaceCanvasRowTarget {
  WorkspaceCanvasRowFrame frame;
  bool isCarrying = false;
  bool operator==(const WorkspaceCanvasRowTarget&) const = default;
};

class WorkspaceCanvasRowPresentation {
 public:
  // A motion starting at `now` ends 0.4 s later.
  void begin(exec::Clock::time_point now);
  exec::Clock::time_point completionTime() const { return completionTime_; }
  // Seconds of motion left at `now`; negative once the motion ended.
  double remainingSeconds(exec::Clock::time_point now) const;

 private:
  exec::Clock::time_point completionTime_{};
};

}  // namespace tessaloom::ui::window
