// The motion of the page row. Two kinds of position change over time: the row's origin, when
// the owner moves to another page, and each page's slot within the row, when pages are
// inserted, removed or reordered or a carried page opens a gap. Every change of the row's
// target glides from wherever the row is drawn now to the new target on one ease-in-out
// curve, over 0.4 s; while a page is carried, a change that opens slots and moves the origin
// too goes in two phases (the slots make room in 0.25 s, then the row slides in 0.4 s).
// Because each transition starts from the frame on screen, retargeting mid-flight never jumps.
//
// The motion ticks a frame timer on the main executor while it moves, handing each frame to
// its handler, and stops when the last transition has ended. Times are seconds of the
// executor's monotonic clock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/exec/MainExecutor.h"

namespace tessaloom::ui::window {

// The length of a one-phase transition, and of the two phases of a two-phase one.
inline constexpr double kRowMotionSeconds = 0.4;
inline constexpr double kRowSlotPhaseSeconds = 0.25;
inline constexpr double kRowTwoPhaseSeconds = kRowSlotPhaseSeconds + kRowMotionSeconds;
// The interval of the frame timer while the row moves.
inline constexpr double kRowFrameSeconds = 1.0 / 60;

// The row's timing curve, ease-in-out: progress 0 … 1 at the time fraction `f` (held within
// 0 … 1); 0 and 1 answer themselves exactly.
double rowMotionEase(double f);

// The time of `clock` in seconds.
double uptimeSeconds(const exec::Clock& clock);

// A frame of the row: the horizontal offset of the whole row and each page's slot in it.
struct WorkspaceCanvasRowFrame {
  double originX = 0;
  std::map<std::string, double> slots;
  bool operator==(const WorkspaceCanvasRowFrame&) const = default;
};

struct WorkspaceCanvasRowTarget {
  WorkspaceCanvasRowFrame frame;
  bool isCarrying = false;  // a page is picked up
  bool operator==(const WorkspaceCanvasRowTarget&) const = default;
};

// One glide from the frame presented when it began to the target frame.
struct CanvasRowTransition {
  WorkspaceCanvasRowFrame from;
  WorkspaceCanvasRowFrame to;
  double startedAt = 0;
  int64_t revision = 0;        // counts the transitions, from 0
  bool preparesSlots = false;  // two phases: the slots move before the origin

  // 0.65 s for two phases, else 0.4 s.
  double duration() const { return preparesSlots ? kRowTwoPhaseSeconds : kRowMotionSeconds; }
  // The frame presented at time `t`. A page with no slot in `from` stands at its target
  // slot from the start; a page not in `to` has no slot at all.
  WorkspaceCanvasRowFrame frame(double t) const;
  bool operator==(const CanvasRowTransition&) const = default;
};

// What the row's motion tells the pages column: when the latest transition ends.
struct WorkspaceCanvasRowPresentation {
  double completionTime = 0;
};

class WorkspaceCanvasRowMotion {
 public:
  // Idle at `target`, without a transition. `executor` must outlive the motion's timers or
  // drop them unrun.
  WorkspaceCanvasRowMotion(exec::MainExecutor& executor, std::shared_ptr<WorkspaceCanvasRowPresentation> presentation,
                           const WorkspaceCanvasRowTarget& target);
  WorkspaceCanvasRowMotion(const WorkspaceCanvasRowMotion&) = delete;
  WorkspaceCanvasRowMotion& operator=(const WorkspaceCanvasRowMotion&) = delete;
  // Its pending timers do nothing once it is gone.
  ~WorkspaceCanvasRowMotion();

  // A target whose frame is the current transition's `to` starts nothing (a change of
  // `isCarrying` alone included). Any other starts the next transition from the frame
  // presented now and sets the presentation's completion time to its end.
  void setTarget(const WorkspaceCanvasRowTarget& target);
  const WorkspaceCanvasRowTarget& target() const;
  const CanvasRowTransition& transition() const;
  // From a new transition until the latest one has run its length.
  bool isMoving() const;
  // The frame drawn now: the transition's frame at the executor's time while moving, its
  // `to` when idle.
  WorkspaceCanvasRowFrame presentedFrame() const;

  // Called on every tick of the frame timer while moving, and once when the row comes to
  // rest; it may read presentedFrame().
  void setFrameHandler(std::function<void()> handler);

 private:
  struct State;
  static void tick(const std::weak_ptr<State>& weak);
  static void settle(const std::weak_ptr<State>& weak, int64_t revision);

  std::shared_ptr<State> state_;
};

// Where the slot of `pageID` is drawn: its entry in `frame`; `fallbackX` without a frame or
// without an entry for the page.
double workspaceCanvasSlotX(const WorkspaceCanvasRowFrame* frame, const std::string& pageID, double fallbackX);

}  // namespace tessaloom::ui::window
