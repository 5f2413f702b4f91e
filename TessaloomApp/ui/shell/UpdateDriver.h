// What the update controller drives: the part that checks for a new version and shows the
// owner what it found, and the decisions it leaves to the controller. Everything here runs
// on the main executor; the driver calls its delegate there.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/exec/Published.h"

namespace tessaloom::ui::shell {

// Who asked for an update check.
enum class UpdateCheckKind {
  // The driver's own background schedule.
  scheduled,
  // The owner, through "Check for Updates…" or an AI client's request.
  userInitiated,
  // Anything else a driver may start (none of ours does).
  other,
};

// A newer version the driver found.
struct AvailableUpdate {
  // The version the owner knows, such as "1.4".
  std::string version;
  // The build number compared with the running build's.
  std::string build;
  // Where the owner gets it.
  std::string page;
  bool operator==(const AvailableUpdate&) const = default;
};

// The decisions a driver asks of the controller. A refusal is a sentence for the owner.
class UpdateDriverDelegate {
 public:
  virtual ~UpdateDriverDelegate() = default;
  // Asked before every check; a refusal stops it.
  virtual std::optional<std::string> mayPerformUpdateCheck(UpdateCheckKind kind) = 0;
  // Asked once a newer version is found, before the owner is offered it.
  virtual std::optional<std::string> shouldProceedWithUpdate(const AvailableUpdate& update) = 0;
  // Whether to ask the owner before the first automatic check.
  virtual bool shouldPromptForPermissionToCheck() = 0;
  // Asked after an installation, before the application relaunches; true holds the
  // relaunch back until the application quits.
  virtual bool shouldPostponeRelaunch() = 0;
  // An installation is about to start.
  virtual void willInstallUpdate() = 0;
  // An installation will run when the application quits; true lets it wait for that.
  virtual bool willInstallUpdateOnQuit() = 0;
  // A check and everything it led to has ended; `error` holds why, when it failed or was
  // refused.
  virtual void didFinishUpdateCycle(UpdateCheckKind kind, const std::optional<std::string>& error) = 0;
};

class UpdateDriver {
 public:
  virtual ~UpdateDriver() = default;
  // Whether a check may start now: false while one runs.
  virtual const exec::Published<bool>& canCheckForUpdates() const = 0;
  // Starts the driver's schedule (when it has one); throws when it cannot run.
  virtual void start() = 0;
  // A check the owner asked for; its outcome is shown to the owner.
  virtual void checkForUpdates() = 0;
};

// Makes the driver for a delegate, without starting it; throws when it cannot be made.
using UpdateDriverFactory = std::function<std::unique_ptr<UpdateDriver>(UpdateDriverDelegate& delegate)>;

}  // namespace tessaloom::ui::shell
