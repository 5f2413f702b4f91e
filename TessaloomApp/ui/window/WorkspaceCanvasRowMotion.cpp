/*
 * Moves the page row's origin and its pages' slots towards a target frame, working each position
 * out from the clock instead of adding up steps. A new target starts from the frame presented at
 * that moment, so a change midway continues without a jump. Delayed calls do the rest: a repeating
 * tick tells the frame handler to look again, and one settling per transition ends the movement.
 * The handler is given no frame and has to ask for the presented one. Pending calls hold the
 * shared state weakly, so they do nothing once the motion is gone.
 */
#include "TessaloomApp/ui/window/WorkspaceCanvasRowMotion.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "TessaloomApp/ui/chrome/ChromeMotion.h"

namespace tessaloom::ui::window {
namespace {

exec::Clock::duration motionSeconds(double value) {
  return std::chrono::duration_cast<exec::Clock::duration>(std::chrono::duration<double>(value));
}

// From `from` to `to` by `progress`; exactly `to` at the end.
double interpolate(double from, double to, double progress) {
  // The end is returned outright because the sum can miss it by a rounding error. Partway, 100 to
  // 40 at 0.25 gives 85.
  return progress >= 1 ? to : from + progress * (to - from);
}

// The slots open by more than half a point somewhere: some page of `target` stands in
// `presented` more than 0.5 points away from its new slot. A page not presented does not move.
bool slotsMove(const WorkspaceCanvasRowFrame& presented, const WorkspaceCanvasRowFrame& target) {
  return std::any_of(target.slots.begin(), target.slots.end(), [&](const auto& entry) {
    const auto found = presented.slots.find(entry.first);
    return found != presented.slots.end() && std::abs(found->second - entry.second) > 0.5;
  });
}

}  // namespace

double rowMotionEase(double f) { return chrome::easeInOut(f); }

double uptimeSeconds(const exec::Clock& clock) {
  return std::chrono::duration<double>(clock.now().time_since_epoch()).count();
}

// Depends only on `t` and the transition, so late or skipped ticks cannot distort the path. Times
// before the start or past the end are clamped to the end positions.
WorkspaceCanvasRowFrame CanvasRowTransition::frame(double t) const {
  const double elapsed = t - startedAt;
  double slotProgress = 0;
  double originProgress = 0;
  if (preparesSlots) {
    const double overall = std::clamp(elapsed / kRowTwoPhaseSeconds, 0.0, 1.0);
    // The slots open first and the origin waits for them. If the slot phase took 0.1 s of 0.3 s
    // and the motion 0.2 s, the slots would be done at 0.1 s and the origin half through its time,
    // before easing, at 0.2 s.
    const double slotShare = kRowSlotPhaseSeconds / kRowTwoPhaseSeconds;
    slotProgress = rowMotionEase(std::min(overall / slotShare, 1.0));
    originProgress = rowMotionEase(std::max((overall - slotShare) / (kRowMotionSeconds / kRowTwoPhaseSeconds), 0.0));
  } else {
    slotProgress = rowMotionEase(std::clamp(elapsed / kRowMotionSeconds, 0.0, 1.0));
    originProgress = slotProgress;
  }
  WorkspaceCanvasRowFrame presented;
  presented.originX = interpolate(from.originX, to.originX, originProgress);
  // Only the target's pages are presented: one without an earlier slot stands at its new place at
  // once, and one missing from the target is dropped.
  for (const auto& [pageID, target] : to.slots) {
    const auto found = from.slots.find(pageID);
    const double start = found == from.slots.end() ? target : found->second;
    presented.slots.emplace(pageID, interpolate(start, target, slotProgress));
  }
  return presented;
}

// Held by shared pointer so that posted calls can watch it weakly. The executor is a plain
// reference and must outlive it.
struct WorkspaceCanvasRowMotion::State {
  State(exec::MainExecutor& executor, std::shared_ptr<WorkspaceCanvasRowPresentation> presentation)
      : executor(executor), presentation(std::move(presentation)) {}

  double now() const { return uptimeSeconds(executor.clock()); }
  void notify() const {
    if (handler) handler();
  }

  exec::MainExecutor& executor;
  std::shared_ptr<WorkspaceCanvasRowPresentation> presentation;
  WorkspaceCanvasRowTarget target;
  CanvasRowTransition transition;
  bool isMoving = false;
  // True while a tick is posted, which can last slightly beyond isMoving; it keeps a second chain
  // of ticks from starting.
  bool ticking = false;
  std::function<void()> handler;
};

WorkspaceCanvasRowMotion::WorkspaceCanvasRowMotion(exec::MainExecutor& executor,
                                                   std::shared_ptr<WorkspaceCanvasRowPresentation> presentation,
                                                   const WorkspaceCanvasRowTarget& target)
    : state_(std::make_shared<State>(executor, std::move(presentation))) {
  state_->target = target;
  state_->transition.from = target.frame;
  state_->transition.to = target.frame;
}

WorkspaceCanvasRowMotion::~WorkspaceCanvasRowMotion() = default;

void WorkspaceCanvasRowMotion::setTarget(const WorkspaceCanvasRowTarget& target) {
  State& state = *state_;
  // Stored before the early return, since the carrying flag can change while the frame stays the
  // same.
  state.target = target;
  // Compared with the destination, not the presented frame, so repeating a target midway does not
  // restart its timing.
  if (target.frame == state.transition.to) return;

  const double now = state.now();
  // Must be taken before the transition is replaced, as it is read from the old one.
  WorkspaceCanvasRowFrame presented = presentedFrame();
  // Two phases are used only when a carried page's slots really move and the origin changes as
  // well; otherwise everything moves together.
  const bool preparesSlots =
      target.isCarrying && slotsMove(presented, target.frame) && target.frame.originX != state.transition.to.originX;
  state.transition =
      CanvasRowTransition{std::move(presented), target.frame, now, state.transition.revision + 1, preparesSlots};
  const double duration = state.transition.duration();
  if (state.presentation) state.presentation->completionTime = now + duration;
  state.isMoving = true;

  const std::weak_ptr<State> weak = state_;
  // The revision ties this settling to its own transition; one left from an earlier target finds a
  // different number and does nothing.
  state.executor.postAfter(motionSeconds(duration),
                           [weak, revision = state.transition.revision] { settle(weak, revision); });
  if (!state.ticking) {
    state.ticking = true;
    state.executor.postAfter(motionSeconds(kRowFrameSeconds), [weak] { tick(weak); });
  }
}

void WorkspaceCanvasRowMotion::tick(const std::weak_ptr<State>& weak) {
  const std::shared_ptr<State> state = weak.lock();
  if (!state) return;
  // The chain ends here, and clearing the flag lets the next setTarget start a new one.
  if (!state->isMoving) {
    state->ticking = false;
    return;
  }
  state->notify();
  state->executor.postAfter(motionSeconds(kRowFrameSeconds), [weak] { tick(weak); });
}

void WorkspaceCanvasRowMotion::settle(const std::weak_ptr<State>& weak, int64_t revision) {
  const std::shared_ptr<State> state = weak.lock();
  // A newer transition keeps the row moving; its own settling ends it.
  if (!state || !state->isMoving || state->transition.revision != revision) return;
  // Cleared before notifying, so the handler's last look gets the exact destination rather than a
  // computed frame.
  state->isMoving = false;
  state->notify();
}

const WorkspaceCanvasRowTarget& WorkspaceCanvasRowMotion::target() const { return state_->target; }

const CanvasRowTransition& WorkspaceCanvasRowMotion::transition() const { return state_->transition; }

bool WorkspaceCanvasRowMotion::isMoving() const { return state_->isMoving; }

WorkspaceCanvasRowFrame WorkspaceCanvasRowMotion::presentedFrame() const {
  if (!state_->isMoving) return state_->transition.to;
  return state_->transition.frame(state_->now());
}

void WorkspaceCanvasRowMotion::setFrameHandler(std::function<void()> handler) { state_->handler = std::move(handler); }

double workspaceCanvasSlotX(const WorkspaceCanvasRowFrame* frame, const std::string& pageID, double fallbackX) {
  // Without a frame, or for a page the frame does not hold, the caller's own position stands.
  if (frame == nullptr) return fallbackX;
  const auto found = frame->slots.find(pageID);
  return found == frame->slots.end() ? fallbackX : found->second;
}

}  // namespace tessaloom::ui::window
