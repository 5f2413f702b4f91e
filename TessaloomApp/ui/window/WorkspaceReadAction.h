// What the Read button does, as one value the top bar and the empty workspace's start card
// share: nothing while the phone is busy, the read failure details while a failed Read
// cannot be retried, else a new Read.
#pragma once

#include <functional>
#include <memory>

namespace tessaloom::workspace {
class WorkspaceModel;
}

namespace tessaloom::ui::window {

struct WorkspaceReadAction {
  // A Read or Apply is in progress: the button does nothing.
  std::function<bool()> isLoading;
  // The last Read failed in a way that a new Read cannot fix now.
  std::function<bool()> requiresFailureDetails;
  std::function<void()> read;
  std::function<void()> showFailureDetails;

  void perform() const;

  // The window's Read action over `model`, held weakly: loading while the model reads,
  // applies or confirms a write; after a failed Read, the details are shown instead of
  // reading when no reader is configured, or while the phone is busy.
  static WorkspaceReadAction forModel(const std::shared_ptr<workspace::WorkspaceModel>& model,
                                      std::function<void()> showFailureDetails);
};

// The two rules of forModel, read from the model now.
bool workspaceReadIsLoading(const workspace::WorkspaceModel& model);
bool workspaceReadRequiresFailureDetails(const workspace::WorkspaceModel& model);

}  // namespace tessaloom::ui::window
