/*
 * Allows one update session at a time and ties it to the state of the open workspace. A check
 * claims the session, the driver is made on first use, and the driver's callbacks ask here before
 * going on. The end of a cycle releases the session unless an installation is pending. The
 * workspace model is held weakly, so each step locks it anew and copes with its absence.
 */
#include "TessaloomApp/ui/shell/AppUpdateController.h"

#include <utility>

namespace tessaloom::ui::shell {

AppUpdateController::AppUpdateController(AppUpdateConfiguration configuration, MessagePresenter presentMessage,
                                         UpdateDriverFactory makeDriver)
    : configuration_(std::move(configuration)),
      presentMessage_(std::move(presentMessage)),
      makeDriver_(std::move(makeDriver)) {}

AppUpdateController::~AppUpdateController() {
  // The subscription's callback writes to this controller, so it ends before the driver goes.
  availabilityObservation_.reset();
  driver_.reset();
}

// Does nothing once a driver exists, so each check may call it.
void AppUpdateController::startUpdater() {
  if (driver_) return;
  if (!makeDriver_) throw std::runtime_error("No update driver is available.");
  driver_ = makeDriver_(*this);
  if (!driver_) throw std::runtime_error("No update driver was made.");
  availabilityObservation_ =
      driver_->canCheckForUpdates().subscribe([this](bool canCheck) { driverCanCheck_.set(canCheck); });
  try {
    driver_->start();
  } catch (...) {
    // A failed start leaves no driver, so the next check makes a new one. Availability returns to
    // true because a false left behind would block that check.
    availabilityObservation_.reset();
    driver_.reset();
    driverCanCheck_.set(true);
    throw;
  }
}

void AppUpdateController::checkForUpdates() {
  if (configuration_.unavailableReason) {
    if (presentMessage_) presentMessage_(*configuration_.unavailableReason);
    return;
  }
  if (sessionActive_.get() || !driverCanCheck_.get()) return;
  std::string failure;
  try {
    // The session comes first: the driver's permission request for a user's check is refused
    // without one. On success it stays active until the cycle finishes.
    beginSession();
    startUpdater();
    driver_->checkForUpdates();
    return;
  } catch (const UpdateSafetyError& error) {
    failure = error.message;
  } catch (...) {
    failure = kUpdateCheckCouldNotStartMessage;
  }
  if (!installationPending_) {
    sessionActive_.set(false);
    if (const auto model = model_.lock()) model->updateSessionActive.set(false);
  }
  if (presentMessage_) presentMessage_(failure);
}

// Throws at the first obstacle; `sessionActive_` is set only after the model has accepted the
// session.
void AppUpdateController::beginSession() {
  const auto model = model_.lock();
  if (!model) throw UpdateSafetyError(kOpenWorkspaceBeforeUpdateMessage);
  if (std::optional<std::string> refusal = model->appUpdateRefusal()) throw UpdateSafetyError(*refusal);
  if (!model->beginUpdateSession()) throw UpdateSafetyError(kUpdateAlreadyInProgressMessage);
  sessionActive_.set(true);
}

void AppUpdateController::endSession(bool scheduled, bool clearPending) {
  if (scheduled) {
    // A scheduled check that never got the session must not end one the user started.
    if (!scheduledCheckActive_) return;
    scheduledCheckActive_ = false;
  }
  if (clearPending) installationPending_ = false;
  if (installationPending_) return;
  sessionActive_.set(false);
  if (const auto model = model_.lock()) model->updateSessionActive.set(false);
}

std::optional<std::string> AppUpdateController::workspaceRefusal() const {
  const auto model = model_.lock();
  if (!model) return kOpenWorkspaceBeforeUpdateMessage;
  return model->appUpdateRefusal();
}

// A scheduled check claims the session here, while a user's check must already hold it.
std::optional<std::string> AppUpdateController::mayPerformUpdateCheck(UpdateCheckKind kind) {
  switch (kind) {
    case UpdateCheckKind::scheduled:
      if (!configuration_.automaticChecks || sessionActive_.get()) return kUseCheckForUpdatesMessage;
      try {
        beginSession();
      } catch (const UpdateSafetyError& error) {
        return error.message;
      }
      scheduledCheckActive_ = true;
      return std::nullopt;
    case UpdateCheckKind::userInitiated:
      if (!sessionActive_.get()) return kUseCheckForUpdatesMessage;
      return workspaceRefusal();
    case UpdateCheckKind::other: break;
  }
  return kUseCheckForUpdatesMessage;
}

std::optional<std::string> AppUpdateController::shouldProceedWithUpdate(const AvailableUpdate&) {
  return workspaceRefusal();
}

bool AppUpdateController::shouldPostponeRelaunch() {
  // Set before the workspace is asked, so the session is held whether or not the relaunch waits.
  installationPending_ = true;
  if (!workspaceRefusal()) return false;
  if (presentMessage_) presentMessage_(kInstallWaitsForQuitMessage);
  return true;
}

bool AppUpdateController::willInstallUpdateOnQuit() {
  installationPending_ = true;
  return true;
}

void AppUpdateController::didFinishUpdateCycle(UpdateCheckKind kind, const std::optional<std::string>& error) {
  // An error also clears a pending installation, which otherwise keeps the session active.
  endSession(kind == UpdateCheckKind::scheduled, error.has_value());
}

CheckForUpdatesMenuItem CheckForUpdatesMenuItem::of(const agent::AppUpdateController& updates) {
  const agent::AppUpdateConfiguration configuration = updates.configuration();
  // An unavailable configuration does not disable the item, as choosing it presents the reason.
  return CheckForUpdatesMenuItem{!updates.sessionActive() && updates.driverCanCheck(),
                                 configuration.unavailableReason.value_or(availableHelp)};
}

}  // namespace tessaloom::ui::shell
