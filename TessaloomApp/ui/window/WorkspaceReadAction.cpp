/*
 * Decides at the moment of the press whether to do nothing, show the failure details or start a
 * Read. The closures query the model each time, so one action value stays current as the model
 * changes.
 */
#include "TessaloomApp/ui/window/WorkspaceReadAction.h"

#include <utility>

#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"

namespace tessaloom::ui::window {

void WorkspaceReadAction::perform() const {
  if (isLoading && isLoading()) return;
  // Unset rules count as false, so an action with only `read` filled in reads. An empty chosen
  // function makes the press do nothing.
  const std::function<void()>& run = requiresFailureDetails && requiresFailureDetails() ? showFailureDetails : read;
  if (run) run();
}

bool workspaceReadIsLoading(const workspace::WorkspaceModel& model) {
  return model.readSession().isReading() || model.apply().isApplying.get() || model.apply().confirmingWrite.get();
}

bool workspaceReadRequiresFailureDetails(const workspace::WorkspaceModel& model) {
  if (!model.readSession().readFailure()) return false;
  const bool readerConfigured = model.coordinator() != nullptr || model.customerProvisioning() != nullptr;
  return readerConfigured ? model.isDeviceBusy() : true;
}

WorkspaceReadAction WorkspaceReadAction::forModel(const std::shared_ptr<workspace::WorkspaceModel>& model,
                                                  std::function<void()> showFailureDetails) {
  const std::weak_ptr<workspace::WorkspaceModel> weak = model;
  WorkspaceReadAction action;
  action.isLoading = [weak] {
    // A model that is gone answers false here and in the next rule, so perform() reaches `read`,
    // which then does nothing either.
    const auto locked = weak.lock();
    return locked && workspaceReadIsLoading(*locked);
  };
  action.requiresFailureDetails = [weak] {
    const auto locked = weak.lock();
    return locked && workspaceReadRequiresFailureDetails(*locked);
  };
  action.read = [weak] {
    if (const auto locked = weak.lock()) locked->readSession().readIPhone();
  };
  action.showFailureDetails = std::move(showFailureDetails);
  return action;
}

}  // namespace tessaloom::ui::window
