/*
 * Turns the workspace model, the navigation state and the values lent by the window into plain
 * input structs for the full-window pages, along with the titles, application version and support
 * summary that go with them. Diagnostics, the data folder and window values are read once, when a
 * struct is built, while the deletion closures lock the weakly held model again at each call.
 * Going back always means setting the navigation state's destination. setWindowValues must run
 * before settings() and privacy(), because both copy the window values as they are at that moment.
 */
#include "TessaloomApp/ui/window/WorkspaceDestinations.h"

#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceNeighbours.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/stores/LocalDataDeletion.h"

namespace tessaloom::ui::window {

namespace {

using stores::SupportDiagnostics;

// Keeps the model alive while the deletion runs; a model already gone deletes nothing.
exec::Task<std::pair<bool, std::string>> deleteLocalDataOf(std::weak_ptr<workspace::WorkspaceModel> weakModel,
                                                           bool warningAccepted) {
  // Both parameters are taken by value, so the coroutine frame holds its own copies and the weak
  // pointer stays valid even if the closure that started the task is gone by then.
  const std::shared_ptr<workspace::WorkspaceModel> model = weakModel.lock();
  if (!model) co_return std::pair<bool, std::string>{false, std::string()};
  co_return co_await model->deleteLocalData(warningAccepted);
}

}  // namespace

std::string_view workspaceDestinationTitle(WorkspaceDestination destination) {
  switch (destination) {
    case WorkspaceDestination::workspace: return {};
    case WorkspaceDestination::settings: return "Settings";
    case WorkspaceDestination::support: return "Help & Support";
    case WorkspaceDestination::privacy: return "Privacy";
    case WorkspaceDestination::guide: return "How to use Tessaloom";
    case WorkspaceDestination::aiIntegration: return "AI Integration";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new destination lacks a title.
  return {};
}

ApplicationVersion applicationVersion() {
  ApplicationVersion version;
  // The build passes the same values it writes into Info.plist; a build that does not is
  // reported as unavailable.
#ifdef TESSALOOM_APP_VERSION
  version.version = std::string(TESSALOOM_APP_VERSION);
#endif
#ifdef TESSALOOM_APP_BUILD
  // Each macro is tested on its own, so one value can be present while the other stays none.
  version.build = std::string(TESSALOOM_APP_BUILD);
#endif
  return version;
}

stores::SupportDiagnostics workspaceSupportDiagnostics(const workspace::WorkspaceModel& model,
                                                       const ApplicationVersion& version,
                                                       stores::OperatingSystemVersion system) {
  SupportDiagnostics::Operation operation = SupportDiagnostics::Operation::idle;
  // The Apply is tested first: a device that is also busy during an Apply is still summarised as
  // changing the layout.
  if (model.apply().isApplying.get()) {
    operation = SupportDiagnostics::Operation::changingLayout;
  } else if (model.isDeviceBusy()) {
    operation = SupportDiagnostics::Operation::busy;
  }
  const std::optional<reading::LiveCustomizationReadError> failure = model.readSession().readFailure();
  SupportDiagnostics::ReadStatus readStatus = SupportDiagnostics::ReadStatus::notLoaded;
  // A failure wins over a capture, so a failed Read is reported as failed even while a capture
  // from an earlier Read is still held.
  if (failure) {
    readStatus = SupportDiagnostics::ReadStatus::failed;
  } else if (model.readSession().capture.get()) {
    readStatus = SupportDiagnostics::ReadStatus::loaded;
  }
  return SupportDiagnostics::makeSummary(version.version, version.build, system, operation, readStatus, failure);
}

WorkspaceDestinations::WorkspaceDestinations(std::weak_ptr<workspace::WorkspaceModel> model,
                                             WorkspaceNavigationState& navigation,
                                             std::shared_ptr<workspace::ProductAnalytics> analytics,
                                             std::function<void()> onReplayWalkthrough, ApplicationVersion version)
    : model_(std::move(model)),
      navigation_(navigation),
      analytics_(std::move(analytics)),
      onReplayWalkthrough_(std::move(onReplayWalkthrough)),
      version_(std::move(version)) {}

std::function<void()> WorkspaceDestinations::returnToWorkspace() const {
  // Captures the navigation state itself and not this object, so the closure may outlive the
  // WorkspaceDestinations that made it, but not the navigation state.
  return [&navigation = navigation_] { navigation.destination.set(WorkspaceDestination::workspace); };
}

WorkspaceSettingsPageInputs WorkspaceDestinations::settings() const {
  WorkspaceSettingsPageInputs inputs;
  inputs.onReturn = returnToWorkspace();
  // The closure shares ownership of the analytics service, so the switch keeps working for as long
  // as the page holds it; without a service it does nothing.
  inputs.onAnalyticsPreferenceChange = [analytics = analytics_](bool share) {
    // The service stores the switch itself; storing false also revokes the consent.
    if (analytics) analytics->setConsent(share);
  };
  inputs.analyticsConfigured = analytics_ && analytics_->isConfigured();
  inputs.preferences = window_.preferences;
  inputs.onPreferencesChanged = window_.preferencesChanged;
  if (const std::shared_ptr<workspace::WorkspaceModel> model = model_.lock()) {
    // The page gets a bare pointer. The lock taken here ends with this block and does not extend
    // the model's life for the page.
    inputs.agentIntegration = model->agentBridge().agentIntegration();
  }
  return inputs;
}

WorkspaceSupportPageInputs WorkspaceDestinations::support() const {
  WorkspaceSupportPageInputs inputs;
  const stores::OperatingSystemVersion system = stores::currentOperatingSystemVersion();
  if (const std::shared_ptr<workspace::WorkspaceModel> model = model_.lock()) {
    inputs.diagnostics = workspaceSupportDiagnostics(*model, version_, system);
  } else {
    // Without a model the page still shows the application and system versions; the rest takes the
    // values that an idle model with nothing read would give.
    inputs.diagnostics =
        SupportDiagnostics::makeSummary(version_.version, version_.build, system, SupportDiagnostics::Operation::idle,
                                        SupportDiagnostics::ReadStatus::notLoaded, std::nullopt);
  }
  inputs.onReturn = returnToWorkspace();
  return inputs;
}

WorkspacePrivacyPageInputs WorkspaceDestinations::privacy() const {
  WorkspacePrivacyPageInputs inputs;
  inputs.onReturn = returnToWorkspace();
  // Asked afresh at each call, so the answer follows the model's state while the page is open. A
  // model that is gone answers none, which reads as no block, but deleteData then still reports
  // false.
  inputs.deleteBlockReason = [weakModel = model_]() -> std::optional<std::string> {
    const auto model = weakModel.lock();
    return model ? model->localDataDeletionRefusal() : std::nullopt;
  };
  inputs.unconfirmedWarning = [weakModel = model_]() -> std::optional<std::string> {
    const auto model = weakModel.lock();
    return model ? model->localDataDeletionWarning() : std::nullopt;
  };
  inputs.deleteData = [weakModel = model_](bool warningAccepted) {
    return deleteLocalDataOf(weakModel, warningAccepted);
  };
  inputs.executor = window_.executor;
  const std::shared_ptr<workspace::WorkspaceModel> model = model_.lock();
  // A model without a root of its own and a model that is gone both fall back to the default
  // folder. Unlike the closures above, this value does not change once the page is built.
  inputs.dataFolder =
      model && model->localDataRoot() ? model->localDataRoot() : stores::TessaloomLocalData::rootDirectory();
  return inputs;
}

WorkspaceGuidePageInputs WorkspaceDestinations::guide() const {
  WorkspaceGuidePageInputs inputs;
  inputs.onReturn = returnToWorkspace();
  // An empty replay must leave the input empty too: wrapped in the lambda it would look callable
  // to the page and throw std::bad_function_call when run.
  if (onReplayWalkthrough_) {
    inputs.onReplayWalkthrough = [&navigation = navigation_, replay = onReplayWalkthrough_] {
      // The walkthrough starts over the workspace, not over the Guide.
      navigation.destination.set(WorkspaceDestination::workspace);
      replay();
    };
  }
  return inputs;
}

WorkspaceAgentIntegrationPageInputs WorkspaceDestinations::aiIntegration() const {
  // Aggregate initialisation fills the first member, so onReturn has to stay first in the struct;
  // agentIntegration keeps its null default unless the model supplies one.
  WorkspaceAgentIntegrationPageInputs inputs{returnToWorkspace()};
  if (const std::shared_ptr<workspace::WorkspaceModel> model = model_.lock()) {
    inputs.agentIntegration = model->agentBridge().agentIntegration();
  }
  return inputs;
}

}  // namespace tessaloom::ui::window
