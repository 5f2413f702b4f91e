// What the workspace window publishes for the application's menu commands while it is the
// focused window: Undo, restoring a saved Read and cancelling a write, and the full-window
// pages. Each value is absent in a practice session and while the window is suspended.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "TessaloomApp/ui/chrome/WorkspaceMenuContent.h"
#include "TessaloomApp/ui/window/WorkspaceDestination.h"
#include "platform/exec/MainExecutor.h"
#include "platform/exec/Published.h"

namespace tessaloom::workspace {
class WorkspaceModel;
}

namespace tessaloom::ui::window {

// The window's current destination; setting it switches the page.
struct WorkspaceNavigationState {
  exec::Published<WorkspaceDestination> destination{WorkspaceDestination::workspace};
};

struct WorkspaceUndoActions {
  bool canUndo = false;
  std::function<void()> undo;
};

// The same value in the menu bar and the in-window menu.
using WorkspaceRecoveryActions = chrome::WorkspaceRecoveryActions;

struct WorkspaceNavigationActions {
  std::function<void()> openSettings;
  std::function<void()> openSupport;
  std::function<void()> openPrivacy;
  std::function<void()> openGuide;
  std::function<void()> openAIIntegration;
  // Empty when the window cannot start the walkthrough.
  std::function<void()> replayWalkthrough;
};

// The closures hold the model weakly and do nothing once it is gone.
std::optional<WorkspaceUndoActions> workspaceUndoActions(workspace::WorkspaceModel& model, bool isSuspended);

// `restore` runs the model's saved-Read chooser on `executor`. The model keeps its write
// task to itself, so `cancelWriteTask` is the caller's way of cancelling it; it is called
// only while the model has a write task.
std::optional<WorkspaceRecoveryActions> workspaceRecoveryActions(workspace::WorkspaceModel& model,
                                                                 exec::MainExecutor& executor, bool isSuspended,
                                                                 std::function<void()> cancelWriteTask);

// The closures set `navigation`'s destination; it must outlive them.
std::optional<WorkspaceNavigationActions> workspaceNavigationActions(const workspace::WorkspaceModel& model,
                                                                     WorkspaceNavigationState& navigation,
                                                                     bool isSuspended,
                                                                     std::function<void()> replayWalkthrough);

}  // namespace tessaloom::ui::window
