/*
 * Computes the swipe comparison on the pool and keeps the latest result for the panel. start and
 * update lead to launch, which cancels the previous run, notes the key and spawns
 * computeComparison; that coroutine checks that its result is still wanted, stores it in the
 * shared State and calls onStored. State has no lock, so the task's methods belong on the main
 * executor, where results are stored.
 */
#include "TessaloomApp/ui/analysis/SwipeComparisonTask.h"

#include <utility>

#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "platform/exec/Task.h"

namespace tessaloom::ui::analysis {

using workspace::LayoutSwipeComparison;
using workspace::LayoutSwipeComparisonInput;
using workspace::LayoutSwipeComparisonRenderKey;

// What the running computations share with the task: they hold it weakly, so a task that is
// gone takes no results.
struct SwipeComparisonTask::State {
  std::weak_ptr<workspace::WorkspaceModel> model;
  workspace::LayoutSwipeComparisonDisplayState display;
  std::function<void()> onStored;
  // Counts the computations started; the latest one alone marks the end of running.
  uint64_t generation = 0;
  bool running = false;
};

namespace {

// The key, input and compute function are taken by value because the coroutine outlives the call
// that starts it. The pool is only referenced and must outlive the run.
exec::Task<void> computeComparison(std::weak_ptr<SwipeComparisonTask::State> state, exec::ThreadPool& pool,
                                   LayoutSwipeComparisonRenderKey key,
                                   std::shared_ptr<const LayoutSwipeComparisonInput> input,
                                   SwipeComparisonTask::Compute compute) {
  // The pool reads only this copy of the input.
  auto work = [input, compute](std::stop_token stop) { return compute(*input, std::move(stop)); };
  LayoutSwipeComparison result = co_await exec::onPool(pool, work);

  const std::stop_token stop = co_await exec::currentStopToken();
  // While the pool worked, the run may have been cancelled, the task destroyed or the model
  // changed, so each is checked before anything is stored.
  if (stop.stop_requested()) co_return;
  // Locked only after the wait, so a run in progress does not keep the state alive once the task
  // is gone.
  const std::shared_ptr<SwipeComparisonTask::State> shared = state.lock();
  if (!shared) co_return;
  const std::shared_ptr<workspace::WorkspaceModel> model = shared->model.lock();
  // Computed for a model state that has passed: dropped.
  if (!model || model->analysis().swipeComparisonRenderKey() != key) co_return;
  // Key and result are stored together, and before the callback, so a callback that reads the
  // display finds the new pair.
  shared->display = {std::move(key), std::move(result)};
  if (shared->onStored) shared->onStored();
}

}  // namespace

SwipeComparisonTask::SwipeComparisonTask(const std::shared_ptr<workspace::WorkspaceModel>& model,
                                         exec::MainExecutor& main, exec::ThreadPool& pool, Compute compute)
    : state_(std::make_shared<State>()), main_(main), pool_(pool), compute_(std::move(compute)) {
  state_->model = model;
  if (!compute_) {
    compute_ = [](const LayoutSwipeComparisonInput& input, std::stop_token stop) {
      return LayoutSwipeComparison::make(input, std::move(stop));
    };
  }
}

// Only asks the run to stop and does not wait for it.
SwipeComparisonTask::~SwipeComparisonTask() {
  if (running_) running_->request_stop();
}

void SwipeComparisonTask::start() {
  shown_ = true;
  if (const auto model = state_->model.lock()) launch(*model);
}

// Compares with the key last started, not the key last stored, so repeated changes that leave the
// key alone do not restart a run in progress.
void SwipeComparisonTask::update() {
  if (!shown_) return;
  const auto model = state_->model.lock();
  if (model && model->analysis().swipeComparisonRenderKey() != startedKey_) launch(*model);
}

void SwipeComparisonTask::stop() {
  shown_ = false;
  // Forgets the key along with the run. The stored display is left in place.
  startedKey_.reset();
  if (running_) running_->request_stop();
  running_.reset();
  state_->running = false;
}

void SwipeComparisonTask::launch(const workspace::WorkspaceModel& model) {
  if (running_) running_->request_stop();
  // A stopped stop_source cannot be reset, so each run gets a new one.
  running_.emplace();
  LayoutSwipeComparisonRenderKey key = model.analysis().swipeComparisonRenderKey();
  startedKey_ = key;
  // The input is taken here, before the pool starts, so the computation never reads the model;
  // sharing it as const lets the coroutine and its work hold the same copy.
  auto input = std::make_shared<const LayoutSwipeComparisonInput>(model.analysis().layoutSwipeComparisonInput());
  const uint64_t generation = ++state_->generation;
  state_->running = true;
  exec::spawn(main_, computeComparison(state_, pool_, std::move(key), std::move(input), compute_),
              running_->get_token(), [weak = std::weak_ptr<State>(state_), generation](exec::Result<void>) {
                const auto state = weak.lock();
                // A cancelled run may end after its successor began. If run 1 ends while run 2 is
                // current, 1 differs from 2 and running stays true until run 2 ends.
                if (state && state->generation == generation) state->running = false;
              });
}

const workspace::LayoutSwipeComparisonDisplayState& SwipeComparisonTask::comparisonDisplay() const {
  return state_->display;
}

LayoutSwipeComparison SwipeComparisonTask::comparison() const {
  const auto model = state_->model.lock();
  // With the model gone there is no current key to match, so the section gets the loading
  // comparison.
  if (!model) return LayoutSwipeComparison::loading();
  return state_->display.comparisonFor(model->analysis().swipeComparisonRenderKey());
}

bool SwipeComparisonTask::isRunning() const { return state_->running; }

void SwipeComparisonTask::setOnStored(std::function<void()> onStored) { state_->onStored = std::move(onStored); }

}  // namespace tessaloom::ui::analysis
