// The application's side of local AI-client access: owns the agent socket server and
// decides when it runs, authorises each connection, routes every tool call (the prompt
// tools to the prompt centre, the four phone and session tools to a pending native
// operation, everything else to the workspace tool dispatcher), answers manual update
// requests, and publishes a status line and the last client's label for the setup page.
//
// Everything here runs on the main executor. The server's threads reach the model only
// through its authorize and handler closures, which hold it weakly and post to the main
// executor; the socket threads wait for the main executor, never the other way round.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TessaloomApp/agent/AIAccessTokenStore.h"
#include "TessaloomApp/agent/AgentNeighbours.h"
#include "TessaloomApp/agent/AgentPromptCenter.h"
#include "TessaloomApp/agent/AgentSetupLocation.h"
#include "TessaloomApp/agent/UserDefaultsStore.h"
#include "TessaloomApp/workspace/WorkspaceNeighbours.h"
#include "agent-protocol/AgentIPCError.h"
#include "agent-protocol/JSONValue.h"
#include "platform/exec/MainExecutor.h"
#include "platform/exec/Published.h"
#include "platform/exec/Task.h"

namespace tessaloom::workspace {
class WorkspaceModel;
}

namespace tessaloom::agent {

class AgentIPCServer;

inline constexpr std::string_view kAgentStatusOff = "Off";
inline constexpr std::string_view kAgentStatusReady = "Ready for local client connections";
inline constexpr std::string_view kAgentStatusReadyThisLaunch =
    "Ready for local client connections until Tessaloom quits: no secret store could keep this setting.";
inline constexpr std::string_view kAgentStatusClosed = "Off: all local connections closed";
inline constexpr std::string_view kAgentStatusWorkspaceNotReady = "Unavailable: workspace is not ready";

// The status line of a server start that failed with `error`.
std::string agentStatusForStartFailure(AgentIPCError error);

class AgentIntegrationModel final : public workspace::AgentIntegration,
                                    public std::enable_shared_from_this<AgentIntegrationModel> {
 public:
  // How long a new connection may take to send its first request.
  static constexpr std::chrono::seconds kFirstRequestTimeout{10};

  // The model with its own prompt centre; off, status "Off", attached to nothing.
  // `endpointDirectory` is the per-user socket directory (AgentEndpoint::directory() in the
  // application), `store` the preferences the access switch lives in, `tokenStore` the
  // secret store that proves the switch was written here.
  static std::shared_ptr<AgentIntegrationModel> make(exec::MainExecutor& executor, std::string endpointDirectory,
                                                     std::shared_ptr<UserDefaultsStore> store,
                                                     std::shared_ptr<AIAccessTokenStore> tokenStore);
  ~AgentIntegrationModel() override;
  AgentIntegrationModel(const AgentIntegrationModel&) = delete;
  AgentIntegrationModel& operator=(const AgentIntegrationModel&) = delete;

  // ---- Published state for the setup page -----------------------------------------------
  // True while the socket server runs.
  const exec::Published<bool>& enabled() const { return enabled_; }
  // One line about the server's state.
  const exec::Published<std::string>& status() const { return status_; }
  // The sanitised self-reported label of the last authorised client; cleared when access
  // is turned off. It authenticates nothing.
  const exec::Published<std::optional<std::string>>& lastClientLabel() const { return lastClientLabel_; }

  // ---- The owner's switch ------------------------------------------------------------------
  // The secret-store service name the access token is kept under.
  static std::string keychainService();
  // Whether the stored switch is on and was written by this application.
  bool isEnabledStored() const;
  // The owner's new choice: replaces or deletes the token and its digest, stores the choice
  // and starts or stops the server. When turning on but the token cannot be stored, the
  // server runs for this launch only and the status says so.
  void setEnabled(bool on);

  // ---- The owner's approvals setting ---------------------------------------------------------
  // Whether AI clients may confirm their own prompts now: the setting is stored on and the
  // owner chose it in the application's window in this launch (turned it on in Settings, or
  // kept it when asked). A stored "on" found at launch counts for nothing until then, since
  // any program running as the owner can write the owner's settings. Read on every request.
  bool localAIClientApprovalsAllowed() const;
  // The setting is stored on but the owner has not confirmed it in this launch; the window
  // asks the owner (a prompt of its own that no MCP call reaches).
  bool localAIClientApprovalsAwaitConfirmation() const;
  // The owner's choice in the Settings page: stores it; on counts at once when stored.
  void setLocalAIClientApprovals(bool on);
  // The owner's answer to the window's question about a stored "on": kept, it counts for
  // this launch; otherwise the setting is stored off.
  void confirmStoredLocalAIClientApprovals(bool keep);

  // ---- Lifecycle ------------------------------------------------------------------------------
  // Keeps weak references to the workspace model and the update controller, starts the
  // server when the stored switch is valid, and installs the workspace's manual-update
  // closure. Calling it again renews the references and the closure only.
  void attach(const std::shared_ptr<workspace::WorkspaceModel>& model,
              const std::shared_ptr<AppUpdateController>& updates);
  // Starts or stops the socket server; nothing when it already is in that state.
  void setServerRunning(bool run);

  // ---- Requests ------------------------------------------------------------------------------
  // Whether a new connection with this self-reported label may be served: while access is on
  // and the workspace model lives. Remembers the sanitised label.
  bool authorize(const std::string& clientLabel);
  // Answers one tool call; always a value (a result or an agent error object).
  exec::Task<JSONValue> handleRequest(std::string tool, JSONValue arguments);
  // The answer to an MCP client's manual update request (the check_for_updates tool).
  JSONValue manualUpdateReply(const std::weak_ptr<AppUpdateController>& updates,
                              const std::weak_ptr<workspace::WorkspaceModel>& model);

  // A client's self-reported label made fit to show: control, format and line or
  // paragraph separator characters dropped, blanks trimmed, at most 64 characters and 128
  // scalars kept; "Unnamed client" when nothing is left.
  static std::string sanitizeClientLabel(std::string_view label);

  // ---- Collaborators and hooks ----------------------------------------------------------------
  // The prompt centre of the pending native operation; the shell gives it its presenter.
  AgentPromptCenter& nativePromptCenter() { return *promptCenter_; }
  UserDefaultsStore& store() const { return *store_; }
  AIAccessTokenStore& tokenStore() const { return *tokenStore_; }
  const std::string& endpointDirectory() const { return endpointDirectory_; }
  // The running server, for tests; null while off.
  const std::shared_ptr<AgentIPCServer>& server() const { return server_; }

  // Answers true while the owner's walkthrough is open; guarded tools are refused then. The
  // walkthrough host replaces it; the default answers false.
  std::function<bool()> walkthroughIsOpen;
  static bool defaultWalkthroughIsOpen() { return false; }
  // The application folder whose settings the update replies read.
  ApplicationBundle bundle;
  // Reads the update configuration from `bundle`; when unset every configuration counts as
  // valid.
  AppUpdateConfigurationSource updateConfigurationFromBundle;

  // ---- workspace::AgentIntegration ------------------------------------------------------------
  workspace::AgentPromptCenter& promptCenter() override;
  // The application folder's update settings as the reader finds them now; not configured
  // when no reader is installed.
  AppUpdateConfiguration freshUpdateConfiguration() const;
  void deleteAccessToken() override;
  void removeDefaultsValue(const std::string& key) override;

 private:
  AgentIntegrationModel(exec::MainExecutor& executor, std::string endpointDirectory,
                        std::shared_ptr<UserDefaultsStore> store, std::shared_ptr<AIAccessTokenStore> tokenStore);

  void startServer();
  void stopServer();
  exec::Task<JSONValue> dispatch(std::shared_ptr<workspace::WorkspaceModel> model, std::string tool,
                                 JSONValue arguments);
  JSONValue mergePendingPrompt(JSONValue dispatcherReply);
  JSONValue updateStatusReply(workspace::WorkspaceModel& model);
  // Runs the pending native operation through the dispatcher and hands its outcome to the
  // prompt centre; does nothing when the model or the workspace is gone by then.
  static exec::Task<void> runNativeOperationTask(std::weak_ptr<AgentIntegrationModel> weakSelf,
                                                 std::weak_ptr<workspace::WorkspaceModel> weakModel, std::string tool,
                                                 JSONValue arguments, std::string operationID);

  exec::MainExecutor& executor_;
  exec::Published<bool> enabled_{false};
  exec::Published<std::string> status_{std::string(kAgentStatusOff)};
  exec::Published<std::optional<std::string>> lastClientLabel_;
  std::shared_ptr<AgentPromptCenter> promptCenter_;
  std::string endpointDirectory_;
  std::shared_ptr<UserDefaultsStore> store_;
  std::shared_ptr<AIAccessTokenStore> tokenStore_;
  std::weak_ptr<workspace::WorkspaceModel> model_;
  std::weak_ptr<AppUpdateController> updates_;
  std::shared_ptr<AgentIPCServer> server_;
  // The token of this launch could not be stored: access ends when the application quits.
  bool accessLastsThisLaunchOnly_ = false;
  // The owner chose "AI clients may confirm their own prompts" in the window this launch.
  bool approvalsConfirmedThisLaunch_ = false;
};

}  // namespace tessaloom::agent
