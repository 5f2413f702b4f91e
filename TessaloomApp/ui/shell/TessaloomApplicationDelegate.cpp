/*
 * Takes the application from launch to quit: finishLaunching runs the caller's steps,
 * wireWorkspace stores the model and the update controller, and handleTerminationRequest reads
 * both to choose its reply. Before wireWorkspace has stored them, a quit request finds nothing to
 * wait for and is answered at once. A quit answered later goes on in waitForQuit, a coroutine that
 * shares only the model and the QuitState with the delegate.
 */
#include "TessaloomApp/ui/shell/TessaloomApplicationDelegate.h"

#include <compare>
#include <utility>

#include "TessaloomApp/agent/AgentIntegrationComposition.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "platform/exec/Task.h"

namespace tessaloom::ui::shell {

namespace {

// The wait of a quit answered later; it holds the model until it ends.
exec::Task<void> waitForQuit(std::shared_ptr<workspace::WorkspaceModel> model, exec::Clock::duration applyTimeout) {
  // The flush starts only once the wait for a running Apply is over. With the default limits the
  // two add up to about 92 s (90 + 2); a quit held up by a pending draft alone skips straight to
  // the flush.
  if (model->apply().isApplying.get()) co_await model->prepareToQuit(applyTimeout);
  co_await model->flushDraftPersistence(TessaloomApplicationDelegate::kDraftFlushTimeout);
}

}  // namespace

MinimumSystemAlert minimumSystemAlert(const std::string& minimum) {
  return {"Update your system to version " + minimum, model::PlatformSupport::macOSRequirementMessage(minimum)};
}

bool verifyMinimumSystemVersion(const plist::Dictionary& info,
                                const std::optional<model::PlatformSupport::SystemVersion>& running,
                                const std::function<void(const MinimumSystemAlert&)>& showAlert,
                                const std::function<void()>& terminate) {
  const plist::Value* customer = info.find("TessaloomCustomerReadOnly");
  // asBoolean gives a null pointer when the value is not a Bool, so a key of another type counts
  // like a missing one: no check, and the launch goes on.
  if (customer == nullptr || customer->asBoolean() == nullptr || !*customer->asBoolean()) return true;
  const plist::Value* minimumValue = info.find("LSMinimumSystemVersion");
  if (minimumValue == nullptr || minimumValue->asString() == nullptr) return true;
  if (!running) return true;
  // All three components are written out for compareVersions: 14, 6 and 1 become "14.6.1", which
  // is less than a minimum of "15", so the launch is refused.
  const std::string current = std::to_string(running->majorVersion) + "." + std::to_string(running->minorVersion) +
                              "." + std::to_string(running->patchVersion);
  const std::string& minimum = *minimumValue->asString();
  if (model::PlatformSupport::compareVersions(current, minimum) != std::strong_ordering::less) return true;
  if (showAlert) showAlert(minimumSystemAlert(minimum));
  if (terminate) terminate();
  return false;
}

std::optional<model::PlatformSupport::SystemVersion> runningSystemVersion() { return std::nullopt; }

bool offerMoveToApplications() { return true; }

TessaloomApplicationDelegate::TessaloomApplicationDelegate(exec::MainExecutor& executor, std::function<void()> replyYes)
    : executor_(executor) {
  quit_->replyYes = std::move(replyYes);
}

bool TessaloomApplicationDelegate::finishLaunching(const TessaloomLaunchSteps& steps) {
  // Calling an empty std::function throws, hence the test before each step. A false answer returns
  // before the clean-up steps have touched anything.
  if (steps.verifyMinimumSystemVersion && !steps.verifyMinimumSystemVersion()) return false;
  if (steps.offerMoveToApplications && !steps.offerMoveToApplications()) return false;
  if (steps.removeStalePracticeSuites) steps.removeStalePracticeSuites();
  if (steps.removeLegacyPracticePreferences) steps.removeLegacyPracticePreferences();
  if (steps.setApplicationIcon) steps.setApplicationIcon();
  return true;
}

void TessaloomApplicationDelegate::wireWorkspace(const TessaloomWorkspaceParts& parts) {
  model_ = parts.model;
  updates_ = parts.updates;
  if (updates_) {
    updates_->setModel(model_);
    const agent::AppUpdateConfiguration configuration = updates_->configuration();
    if (!configuration.unavailableReason && configuration.automaticChecks) {
      try {
        // An exception must not leave this function, or the integration and the analytics below
        // would be skipped.
        updates_->startUpdater();
      } catch (...) {
        // The controller is left without an updater; a manual check tries again.
      }
    }
  }
  if (parts.integration && model_) agent::attachAgentIntegration(*parts.integration, model_, updates_);
  if (model_ && model_->productAnalytics()) model_->productAnalytics()->recordAppOpenedOnce();
}

TessaloomApplicationDelegate::TerminationReply TessaloomApplicationDelegate::handleTerminationRequest() {
  if (updates_ && updates_->installationPending()) {
    // Without a model there is nobody to ask whether the update may go ahead, so that case is
    // treated as a refusal and the quit is cancelled.
    const std::shared_ptr<workspace::WorkspaceModel> updateModel = updates_->model();
    if (!updateModel || updateModel->appUpdateRefusal()) return TerminationReply::cancel;
  }
  if (!model_) return TerminationReply::now;
  if (!model_->apply().isApplying.get() && !model_->hasPendingDraftPersistence()) return TerminationReply::now;
  if (!quit_->waiting) {
    // Set before the task is spawned, so a further request skips this block. The completion clears
    // it before calling replyYes, so a request made from inside that call is judged afresh. The
    // completion holds quit_ and not `this`, and ignores the Result, so a wait that failed still
    // answers.
    quit_->waiting = true;
    exec::spawn(executor_, waitForQuit(model_, quitWaitTimeout), {}, [quit = quit_](exec::Result<void>) {
      quit->waiting = false;
      if (quit->replyYes) quit->replyYes();
    });
  }
  return TerminationReply::later;
}

}  // namespace tessaloom::ui::shell
