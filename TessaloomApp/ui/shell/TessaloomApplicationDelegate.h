// The application's lifecycle, without a widget: the launch steps, the joining of the
// long-lived objects when the window is first shown, and the quit protocol that never cuts
// an Apply short and never loses a pending draft save.
//
// Launch: finishLaunching runs the minimum-system check of a customer build, the offer to
// move into an Applications folder, the clean-up of what earlier practice sessions left
// behind and the application icon, in that order; a failed check or a move stops it there.
//
// Window shown (wireWorkspace, each time): the delegate keeps the model and the update
// controller, the controller gets the model, the updater starts when automatic checks are
// configured (a failure to start is left for the next manual check), the agent integration
// is attached, and the model's analytics records the app-opened event (once per process,
// only with the owner's consent and an analytics configuration).
//
// Quit (handleTerminationRequest): refused while an update waits to be installed and the
// model refuses updates; at once when no window appeared, or when no Apply runs and no
// draft save is pending; otherwise later: one wait on the main executor lets a running Apply
// end (polled every 20 ms, at most quitWaitTimeout), flushes draft saves (at most 2 s) and
// then answers yes exactly once, whatever happened meanwhile. A request during the wait is
// answered later too and starts no second wait.
//
// Everything here runs on the main executor.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TessaloomApp/agent/AgentIntegrationModel.h"
#include "TessaloomApp/agent/AgentNeighbours.h"
#include "TessaloomApp/ui/shell/AppUpdateController.h"
#include "TessaloomLayout/model/PlatformSupport.h"
#include "platform/exec/Clock.h"
#include "platform/exec/MainExecutor.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::workspace {
class WorkspaceModel;
}

namespace tessaloom::ui::shell {

// ---- Minimum system --------------------------------------------------------------------------

// The alert of a customer build on a system older than the build accepts.
struct MinimumSystemAlert {
  std::string messageText;
  std::string informativeText;
  bool operator==(const MinimumSystemAlert&) const = default;
};

// The alert for the minimum version `minimum`, exactly as the information dictionary
// writes it.
MinimumSystemAlert minimumSystemAlert(const std::string& minimum);

// Whether launching continues. Only a customer build ("TessaloomCustomerReadOnly" a true
// Bool in `info`) with a String "LSMinimumSystemVersion" is checked, and only when the
// running system reports its version (`running`); when that version is lower (numeric
// components, "15" met by 15.0.1), `showAlert` shows the alert, `terminate` asks the
// application to end, and the answer is false.
bool verifyMinimumSystemVersion(const plist::Dictionary& info,
                                const std::optional<model::PlatformSupport::SystemVersion>& running,
                                const std::function<void(const MinimumSystemAlert&)>& showAlert,
                                const std::function<void()>& terminate);

// The running system's version as the check reads it. This system reports none, so the
// check never refuses a launch here.
std::optional<model::PlatformSupport::SystemVersion> runningSystemVersion();

// The offer to move the application into an Applications folder. The application runs from
// whatever folder it was unpacked to and installing stays with the owner, so nothing is
// offered or moved: launching continues.
bool offerMoveToApplications();

// The launch steps in the order finishLaunching runs them; a missing one is skipped (a
// missing check passes).
struct TessaloomLaunchSteps {
  // False: the application is already terminating.
  std::function<bool()> verifyMinimumSystemVersion;
  // False: this instance is being replaced.
  std::function<bool()> offerMoveToApplications;
  // The leftover practice-session suites, then the practice settings files beside the
  // standard settings.
  std::function<void()> removeStalePracticeSuites;
  std::function<void()> removeLegacyPracticePreferences;
  // Sets the application icon when its resource exists and decodes.
  std::function<void()> setApplicationIcon;
};

// ---- The delegate ---------------------------------------------------------------------------

// What the window's first showing joins together.
struct TessaloomWorkspaceParts {
  std::shared_ptr<workspace::WorkspaceModel> model;
  // None in a run without updates.
  std::shared_ptr<AppUpdateController> updates;
  // None in a run without the AI-client integration.
  std::shared_ptr<agent::AgentIntegrationModel> integration;
};

class TessaloomApplicationDelegate {
 public:
  enum class TerminationReply { cancel, now, later };

  static constexpr std::chrono::seconds kDefaultQuitWaitTimeout{90};
  static constexpr std::chrono::seconds kDraftFlushTimeout{2};

  // The quit wait runs on `executor`, which must outlive the wait. `replyYes` is the
  // application's answer to a quit it was told to wait for: it terminates the application.
  TessaloomApplicationDelegate(exec::MainExecutor& executor, std::function<void()> replyYes);
  TessaloomApplicationDelegate(const TessaloomApplicationDelegate&) = delete;
  TessaloomApplicationDelegate& operator=(const TessaloomApplicationDelegate&) = delete;

  // Runs the launch steps; false when the check or the move stopped them.
  bool finishLaunching(const TessaloomLaunchSteps& steps);

  // The window was shown; runs every time, harmlessly after the first.
  void wireWorkspace(const TessaloomWorkspaceParts& parts);

  // A request to quit. After one or more `later` answers, the wait calls `replyYes` exactly
  // once when it ends; never for the other answers.
  TerminationReply handleTerminationRequest();

  const std::shared_ptr<workspace::WorkspaceModel>& model() const { return model_; }
  const std::shared_ptr<AppUpdateController>& updates() const { return updates_; }
  // A quit wait runs.
  bool isWaitingToQuit() const { return quit_->waiting; }

  // How long a quit waits for a running Apply.
  exec::Clock::duration quitWaitTimeout = kDefaultQuitWaitTimeout;

 private:
  // Shared with the running wait, so that it ends cleanly without the delegate.
  struct QuitState {
    bool waiting = false;
    std::function<void()> replyYes;
  };

  exec::MainExecutor& executor_;
  std::shared_ptr<workspace::WorkspaceModel> model_;
  std::shared_ptr<AppUpdateController> updates_;
  std::shared_ptr<QuitState> quit_ = std::make_shared<QuitState>();
};

}  // namespace tessaloom::ui::shell
