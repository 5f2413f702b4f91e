/*
 * Builds the values behind the Undo, recovery and navigation menu commands. Every builder asks
 * `publishes` first and returns nothing when it says no. Flags such as `canUndo` and `isWriting`
 * are read once during the build, so they go stale until the value is built again, while the model
 * closures look the model up afresh each time they run.
 */
#include "TessaloomApp/ui/window/WorkspaceWindowMenuValues.h"

#include <stop_token>
#include <utility>

#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "platform/exec/Task.h"

namespace tessaloom::ui::window {
namespace {

bool publishes(const workspace::WorkspaceModel& model, bool isSuspended) {
  return !model.isPracticeSession() && !isSuspended;
}

// The chooser holds the model for as long as it runs.
exec::Task<void> chooseSavedRead(std::shared_ptr<workspace::WorkspaceModel> model) {
  // The by-value parameter lives in the coroutine frame and so keeps the model alive across the
  // suspension; a reference could dangle once the spawning closure has returned.
  co_await model->readSession().chooseSavedRead();
}

}  // namespace

std::optional<WorkspaceUndoActions> workspaceUndoActions(workspace::WorkspaceModel& model, bool isSuspended) {
  if (!publishes(model, isSuspended)) return std::nullopt;
  return WorkspaceUndoActions{model.draft().canUndo(), [weakModel = model.weak_from_this()] {
                                if (const auto strong = weakModel.lock()) strong->draft().undoEdit();
                              }};
}

std::optional<WorkspaceRecoveryActions> workspaceRecoveryActions(workspace::WorkspaceModel& model,
                                                                 exec::MainExecutor& executor, bool isSuspended,
                                                                 std::function<void()> cancelWriteTask) {
  if (!publishes(model, isSuspended)) return std::nullopt;
  std::weak_ptr<workspace::WorkspaceModel> weakModel = model.weak_from_this();
  WorkspaceRecoveryActions actions;
  actions.canRestore = model.readSession().canRestoreSavedRead();
  // `executor` is captured by reference, so it must outlive this closure.
  actions.restore = [weakModel, &executor] {
    const auto strong = weakModel.lock();
    if (!strong) return;
    // A default stop token can never request a stop, so this run cannot be cancelled through it,
    // and the empty handler drops its result.
    exec::spawn(executor, chooseSavedRead(strong), std::stop_token(), [](const exec::Result<void>&) {});
  };
  actions.isWriting = model.apply().isApplying.get();
  // Asks again for a write task when run, because `isWriting` may be out of date by then. An empty
  // `cancel` is tolerated.
  actions.cancelWrite = [weakModel, cancel = std::move(cancelWriteTask)] {
    const auto strong = weakModel.lock();
    if (strong && strong->apply().hasWriteTask() && cancel) cancel();
  };
  return actions;
}

std::optional<WorkspaceNavigationActions> workspaceNavigationActions(const workspace::WorkspaceModel& model,
                                                                     WorkspaceNavigationState& navigation,
                                                                     bool isSuspended,
                                                                     std::function<void()> replayWalkthrough) {
  if (!publishes(model, isSuspended)) return std::nullopt;
  const auto open = [&navigation](WorkspaceDestination destination) {
    return [&navigation, destination] { navigation.destination.set(destination); };
  };
  // Filled by position, and all six members have the same type: a swapped pair would still compile
  // and open the wrong page.
  return WorkspaceNavigationActions{open(WorkspaceDestination::settings),      open(WorkspaceDestination::support),
                                    open(WorkspaceDestination::privacy),       open(WorkspaceDestination::guide),
                                    open(WorkspaceDestination::aiIntegration), std::move(replayWalkthrough)};
}

}  // namespace tessaloom::ui::window
