// What the agent integration asks of the parts of the application it does not own: the
// workspace tool dispatcher that serves most tools, and the software-update driver with its
// configuration. Each is an interface the application installs; tests install scripted ones.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "agent-protocol/JSONValue.h"
#include "platform/exec/Task.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::agent {

// The workspace's tool dispatcher as the integration model sees it. The model finds it as
// the workspace model's agent tools (WorkspaceModel::agentTools), so the dispatcher the
// application installs implements this interface beside workspace::WorkspaceAgentTools.
class AgentToolDispatcher {
 public:
  virtual ~AgentToolDispatcher() = default;
  // Runs one catalog tool on the main executor and answers its reply: a result object or an
  // agent error object; never throws. Validates the arguments itself before the tool runs.
  virtual exec::Task<JSONValue> execute(std::string tool, JSONValue arguments) = 0;
  // Runs the pending native operation `operationID` of read_iphone, select_device,
  // clear_session or request_apply through the prompt centre and answers its outcome;
  // STALE_OPERATION when that operation is no longer the active one. Never throws.
  virtual exec::Task<JSONValue> performNativeOperation(std::string tool, JSONValue arguments,
                                                       std::string operationID) = 0;
};

// The update settings of the application folder.
struct AppUpdateConfiguration {
  // Why updates cannot work with this folder's settings; none when they are valid.
  std::optional<std::string> unavailableReason;
  bool automaticChecks = false;
  bool operator==(const AppUpdateConfiguration&) const = default;
};

// Reads the update configuration from the application folder's information dictionary and
// whether the folder is an application bundle (its name ends in ".app").
using AppUpdateConfigurationSource =
    std::function<AppUpdateConfiguration(const plist::Dictionary& info, bool isApplicationBundle)>;

// What a missing reader stands for: without one nothing checked the settings, so updates
// count as not configured.
inline AppUpdateConfiguration configurationWithoutSource() {
  return AppUpdateConfiguration{"No update settings were found for this copy of Tessaloom.", false};
}

// The application's software-update driver, on the main executor.
class AppUpdateController {
 public:
  virtual ~AppUpdateController() = default;
  // An update check session of the controller is running.
  virtual bool sessionActive() const = 0;
  // The update framework can start a check now.
  virtual bool driverCanCheck() const = 0;
  // The configuration the controller was started with.
  virtual AppUpdateConfiguration configuration() const = 0;
  // Starts a check when the configuration allows and no session runs, asking the workspace
  // for an update session first; shows every refusal or failure to the owner itself.
  // Installing an update always stays the owner's own choice.
  virtual void checkForUpdates() = 0;
};

}  // namespace tessaloom::agent
