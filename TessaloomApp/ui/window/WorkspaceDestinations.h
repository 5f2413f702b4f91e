// What each full-window page of the workspace window is built with while its destination is
// current: the way back to the workspace, the Settings page's store and analytics switch,
// the Support page's diagnostic summary, the Privacy page's data folder and deletion
// questions and the Guide's replay of the walkthrough. Every page is built afresh each time
// it is shown, so it starts from its own initial state.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "TessaloomApp/ui/window/WorkspacePreferencesStore.h"
#include "TessaloomApp/ui/window/WorkspaceWindowMenuValues.h"
#include "TessaloomLayout/stores/SupportDiagnostics.h"
#include "platform/exec/Task.h"

namespace tessaloom::exec {
class MainExecutor;
}
namespace tessaloom::analytics {
class ProductAnalytics;
}  // namespace tessaloom::analytics
namespace tessaloom::workspace {
using analytics::ProductAnalytics;
class AgentIntegration;
class WorkspaceModel;
}  // namespace tessaloom::workspace

namespace tessaloom::ui::window {

// The title of a destination's page; empty for the workspace.
std::string_view workspaceDestinationTitle(WorkspaceDestination destination);

// The application's short version and build number: the values the build writes into the
// application folder's Info.plist.
struct ApplicationVersion {
  std::optional<std::string> version;
  std::optional<std::string> build;
};
ApplicationVersion applicationVersion();

// The support summary of the model as it stands: changing the layout while an Apply runs,
// else busy while the phone is read or written; the Read failed while a failure is shown,
// else loaded when a capture is.
stores::SupportDiagnostics workspaceSupportDiagnostics(const workspace::WorkspaceModel& model,
                                                       const ApplicationVersion& version,
                                                       stores::OperatingSystemVersion system);

// What the window itself lends its pages; everything must outlive the pages.
struct WorkspacePageWindowValues {
  // Where the Privacy page's deletion runs.
  exec::MainExecutor* executor = nullptr;
  // The window's preferences store, which the Settings page's switches read and write.
  WorkspacePreferencesStore* preferences = nullptr;
  // A page changed the store: the window brings its model and its layout in step.
  std::function<void()> preferencesChanged;
};

struct WorkspaceSettingsPageInputs {
  std::function<void()> onReturn;
  // The owner turned the analytics switch, which the page stored first; off also revokes
  // the consent at once.
  std::function<void(bool)> onAnalyticsPreferenceChange;
  bool analyticsConfigured = false;
  // The window's preferences store; none gives the page a store of its own.
  WorkspacePreferencesStore* preferences = nullptr;
  std::function<void()> onPreferencesChanged;
  // The model's AI-client integration, when it has one: the switch for AI clients'
  // confirmations lives with it.
  workspace::AgentIntegration* agentIntegration = nullptr;
};

struct WorkspaceSupportPageInputs {
  stores::SupportDiagnostics diagnostics;
  std::function<void()> onReturn;
};

struct WorkspacePrivacyPageInputs {
  std::function<void()> onReturn;
  // Why local data cannot be deleted now; none when it can.
  std::function<std::optional<std::string>()> deleteBlockReason;
  // The warning about an unconfirmed earlier change to an iPhone; none without one.
  std::function<std::optional<std::string>()> unconfirmedWarning;
  // Deletes the local data (the argument: the warning was accepted); whether it was
  // deleted, with the sentence to show.
  std::function<exec::Task<std::pair<bool, std::string>>(bool)> deleteData;
  // Where the deletion runs; without one the page deletes nothing.
  exec::MainExecutor* executor = nullptr;
  // The folder the application keeps its data in: the model's, else where the application
  // would keep it; none when there is no such folder.
  std::optional<std::filesystem::path> dataFolder;
};

struct WorkspaceGuidePageInputs {
  std::function<void()> onReturn;
  // Returns to the workspace, then starts the walkthrough; empty when the window has no
  // walkthrough to start.
  std::function<void()> onReplayWalkthrough;
};

struct WorkspaceAgentIntegrationPageInputs {
  std::function<void()> onReturn;
  // The model's AI-client integration, whose switch and status the page shows; none when
  // the model has none.
  workspace::AgentIntegration* agentIntegration = nullptr;
};

// Builds the pages' inputs for one window. The closures hold the model weakly and do
// nothing once it is gone; `navigation` must outlive them.
class WorkspaceDestinations {
 public:
  // `analytics` is the analytics service the model was made with; null counts as not
  // configured. `onReplayWalkthrough` is the window's own, empty when it has none.
  WorkspaceDestinations(std::weak_ptr<workspace::WorkspaceModel> model, WorkspaceNavigationState& navigation,
                        std::shared_ptr<workspace::ProductAnalytics> analytics,
                        std::function<void()> onReplayWalkthrough, ApplicationVersion version = applicationVersion());

  // What the window lends the pages it builds from now on.
  void setWindowValues(WorkspacePageWindowValues values) { window_ = std::move(values); }

  WorkspaceNavigationState& navigation() const { return navigation_; }
  WorkspaceDestination current() const { return navigation_.destination.get(); }
  // Every page's way back: the workspace becomes the destination again.
  std::function<void()> returnToWorkspace() const;

  WorkspaceSettingsPageInputs settings() const;
  // The diagnostics are taken now, with the running system's version.
  WorkspaceSupportPageInputs support() const;
  WorkspacePrivacyPageInputs privacy() const;
  WorkspaceGuidePageInputs guide() const;
  WorkspaceAgentIntegrationPageInputs aiIntegration() const;

 private:
  std::weak_ptr<workspace::WorkspaceModel> model_;
  WorkspaceNavigationState& navigation_;
  std::shared_ptr<workspace::ProductAnalytics> analytics_;
  std::function<void()> onReplayWalkthrough_;
  ApplicationVersion version_;
  WorkspacePageWindowValues window_;
};

}  // namespace tessaloom::ui::window
