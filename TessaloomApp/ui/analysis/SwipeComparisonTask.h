// The analysis panel's swipe comparison, kept up to date in the background: for the model's
// render key it takes the comparison input on the main executor, builds the comparison on
// the pool, and stores the result as the panel's comparisonDisplay back on the main executor
// only while the model's key is still the one it was computed for. A new key cancels the
// running computation first; the estimates stop at their next check.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "TessaloomApp/workspace/LayoutSwipeComparison.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "platform/exec/MainExecutor.h"
#include "platform/exec/ThreadPool.h"

namespace tessaloom::ui::analysis {

class SwipeComparisonTask {
 public:
  // Builds a comparison off the main executor; it stops early once the token is stopped.
  using Compute =
      std::function<workspace::LayoutSwipeComparison(const workspace::LayoutSwipeComparisonInput&, std::stop_token)>;

  // `compute` defaults to LayoutSwipeComparison::make. The model is held weakly.
  SwipeComparisonTask(const std::shared_ptr<workspace::WorkspaceModel>& model, exec::MainExecutor& main,
                      exec::ThreadPool& pool, Compute compute = {});
  SwipeComparisonTask(const SwipeComparisonTask&) = delete;
  SwipeComparisonTask& operator=(const SwipeComparisonTask&) = delete;
  // Cancels the running computation; its result is never stored.
  ~SwipeComparisonTask();

  // The panel is shown: computes for the model's current key, cancelling a running
  // computation.
  void start();
  // The model published something: while shown, starts again when the model's key differs
  // from the one the last computation started for.
  void update();
  // The panel is hidden: cancels the running computation.
  void stop();

  // The last comparison stored and the key it was computed for.
  const workspace::LayoutSwipeComparisonDisplayState& comparisonDisplay() const;
  // What the section draws now: comparisonDisplay's comparison for the model's current key.
  workspace::LayoutSwipeComparison comparison() const;
  // Whether a computation has started and not yet ended.
  bool isRunning() const;

  // Called on the main executor after a result was stored.
  void setOnStored(std::function<void()> onStored);

  // What the running computations share with the task.
  struct State;

 private:
  void launch(const workspace::WorkspaceModel& model);

  std::shared_ptr<State> state_;
  exec::MainExecutor& main_;
  exec::ThreadPool& pool_;
  Compute compute_;
  bool shown_ = false;
  std::optional<workspace::LayoutSwipeComparisonRenderKey> startedKey_;
  std::optional<std::stop_source> running_;
};

}  // namespace tessaloom::ui::analysis
