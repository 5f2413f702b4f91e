// The controller between the update driver and the workspace. It keeps update checks away
// from work an interrupted application would leave half done: every check holds an update
// session on the workspace model for its whole cycle, and what is unsafe is refused with a
// sentence for the owner. It also tells the quit protocol when an installation waits.
//
// States: idle → session held (the model's updateSessionActive too; scheduledCheckActive
// tells whether a scheduled check opened it) → idle when the cycle ends, or → installation
// pending, which keeps the session until the process ends (an error ending the cycle
// clears it). Main executor only.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "TessaloomApp/agent/AgentNeighbours.h"
#include "TessaloomApp/ui/shell/AppUpdateConfiguration.h"
#include "TessaloomApp/ui/shell/UpdateDriver.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "platform/exec/Published.h"

namespace tessaloom::ui::shell {

inline constexpr const char* kOpenWorkspaceBeforeUpdateMessage =
    "Open the Tessaloom workspace before checking for updates.";
inline constexpr const char* kUpdateAlreadyInProgressMessage = "An app update is already in progress.";
inline constexpr const char* kUpdateCheckCouldNotStartMessage =
    "Tessaloom could not start the update check. Please try again later.";
inline constexpr const char* kUseCheckForUpdatesMessage = "Use Check for Updates to start an update manually.";
inline constexpr const char* kInstallWaitsForQuitMessage =
    "The update cannot be installed while an iPhone change is unresolved. Quit and reopen Tessaloom after resolving "
    "the change.";

// Why an update session may not start, for the owner.
class UpdateSafetyError : public std::runtime_error {
 public:
  explicit UpdateSafetyError(const std::string& message) : std::runtime_error(message), message(message) {}
  std::string message;
};

class AppUpdateController final : public agent::AppUpdateController, public UpdateDriverDelegate {
 public:
  using MessagePresenter = std::function<void(const std::string& message)>;

  // `makeDriver` creates the driver at the first need (startUpdater); `presentMessage`
  // shows one sentence to the owner.
  AppUpdateController(AppUpdateConfiguration configuration, MessagePresenter presentMessage,
                      UpdateDriverFactory makeDriver);
  ~AppUpdateController() override;
  AppUpdateController(const AppUpdateController&) = delete;
  AppUpdateController& operator=(const AppUpdateController&) = delete;

  // The workspace the sessions are held on; kept weakly.
  void setModel(std::weak_ptr<workspace::WorkspaceModel> model) { model_ = std::move(model); }
  std::shared_ptr<workspace::WorkspaceModel> model() const { return model_.lock(); }

  bool sessionActive() const override { return sessionActive_.get(); }
  bool driverCanCheck() const override { return driverCanCheck_.get(); }
  agent::AppUpdateConfiguration configuration() const override { return configuration_; }
  const exec::Published<bool>& publishedSessionActive() const { return sessionActive_; }
  const exec::Published<bool>& publishedDriverCanCheck() const { return driverCanCheck_; }
  // The driver is about to install, or will install at quit.
  bool installationPending() const { return installationPending_; }
  // The held session was opened by a scheduled check.
  bool scheduledCheckActive() const { return scheduledCheckActive_; }
  bool hasUpdater() const { return driver_ != nullptr; }

  // Creates and starts the driver, once; a failed start leaves no driver behind (so the
  // next call tries again) and rethrows.
  void startUpdater();

  // The owner's check: shows the unavailable reason when updates are not configured, does
  // nothing while a session runs or the driver cannot check, and otherwise opens a session
  // and asks the driver to check. Every refusal and failure is shown to the owner.
  void checkForUpdates() override;

  // ---- The driver's questions --------------------------------------------------------
  std::optional<std::string> mayPerformUpdateCheck(UpdateCheckKind kind) override;
  std::optional<std::string> shouldProceedWithUpdate(const AvailableUpdate& update) override;
  bool shouldPromptForPermissionToCheck() override { return false; }
  bool shouldPostponeRelaunch() override;
  void willInstallUpdate() override { installationPending_ = true; }
  bool willInstallUpdateOnQuit() override;
  void didFinishUpdateCycle(UpdateCheckKind kind, const std::optional<std::string>& error) override;

 private:
  // Opens the model's update session; throws UpdateSafetyError with the reason it cannot.
  void beginSession();
  // The end of an update cycle: `scheduled` when a scheduled check ran it, `clearPending`
  // when it ended with an error.
  void endSession(bool scheduled, bool clearPending);
  // The model's refusal, or the sentence for a missing model.
  std::optional<std::string> workspaceRefusal() const;

  std::weak_ptr<workspace::WorkspaceModel> model_;
  AppUpdateConfiguration configuration_;
  MessagePresenter presentMessage_;
  UpdateDriverFactory makeDriver_;
  std::unique_ptr<UpdateDriver> driver_;
  exec::Published<bool>::Subscription availabilityObservation_;
  exec::Published<bool> driverCanCheck_{true};
  exec::Published<bool> sessionActive_{false};
  bool installationPending_ = false;
  bool scheduledCheckActive_ = false;
};

// The "Check for Updates…" menu item as the menus show it: it runs the controller's
// checkForUpdates, is disabled while a session runs or the driver cannot check, and its
// help is the unavailable reason when updates are not configured.
struct CheckForUpdatesMenuItem {
  static constexpr const char* title = "Check for Updates\xE2\x80\xA6";
  static constexpr const char* availableHelp = "Check for a Tessaloom update and choose whether to install it.";

  bool enabled = true;
  std::string help;
  bool operator==(const CheckForUpdatesMenuItem&) const = default;

  static CheckForUpdatesMenuItem of(const agent::AppUpdateController& updates);
};

}  // namespace tessaloom::ui::shell
