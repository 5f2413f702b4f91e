/*
 * Runs the owner's switch for local AI clients and answers the requests that arrive while it is
 * on. Server threads only post work to the main executor, where a connection is authorized and
 * each call passes a chain of checks before the prompt centre, the update replies or the
 * workspace's dispatcher answers it. Long native operations get a pending reply at once, and their
 * outcome reaches the prompt centre later. The workspace must be attached before the server can
 * start, and enabled_ is the shared state that both the switch and the request checks rely on.
 */
#include "TessaloomApp/agent/AgentIntegrationModel.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "TessaloomApp/agent/AIAccessSwitch.h"
#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "agent-protocol/AgentClientName.h"
#include "agent-protocol/AgentErrorCodes.h"
#include "agent-protocol/AgentIPCServer.h"
#include "agent-protocol/AgentToolCatalog.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::agent {

namespace {

using workspace::WorkspaceModel;

// The native operations plus the two confirmations. Status, prompt polling, dismissal and
// cancellation are absent, so a client can still look and back out during the walkthrough.
constexpr std::array<std::string_view, 6> kWalkthroughGuardedTools = {
    "read_iphone", "select_device", "clear_session", "request_apply", "confirm_apply", "confirm_prompt"};
// Tools that handleRequest runs as a separate task and answers with a pending reply instead of
// their outcome.
constexpr std::array<std::string_view, 4> kNativeOperationTools = {"read_iphone", "select_device", "clear_session",
                                                                   "request_apply"};

constexpr const char* kInspectAction = "Inspect get_status and get_workspace before retrying.";
constexpr const char* kUpdateCheckMessage = "Check for a Tessaloom update and choose whether to install it.";
constexpr const char* kCancelReason = "The MCP client requested cancellation with cancel_operation.";
constexpr const char* kSwitchedOffReason = "Allow local AI client connections was turned off.";
constexpr size_t kMaxLabelCharacters = 64;
// Needed besides the character limit because one character can hold many scalars, such as a letter
// with a long run of combining marks.
constexpr size_t kMaxLabelScalars = 128;

bool contains(const auto& list, std::string_view tool) {
  return std::find(list.begin(), list.end(), tool) != list.end();
}

JSONValue closingError() {
  return makeAgentError(AgentErrorCode::kAccessDenied, "Tessaloom is closing.", false, kInspectAction);
}
JSONValue revokedError() {
  return makeAgentError(AgentErrorCode::kAccessDenied, "This connection has been revoked.", false, kInspectAction);
}

// Retryable, unlike the other refusals here. The added members tell the client that nothing was
// changed and no device write began, so repeating the call cannot double an effect.
JSONValue walkthroughOpenError() {
  JSONValue reply =
      makeAgentError(AgentErrorCode::kWalkthroughOpen, "The Tessaloom walkthrough is open; try again after it closes.",
                     true, "Wait until the owner exits the walkthrough, then retry this call.");
  JSONObject object = *reply.objectValue();
  object.insert_or_assign("mutationOutcome", "none");
  object.insert_or_assign("deviceWriteStarted", false);
  return JSONValue(std::move(object));
}

JSONValue ownerConfirmationRequiredError() {
  return makeAgentError(
      AgentErrorCode::kOwnerConfirmationRequired,
      "The owner has not allowed AI clients to confirm Tessaloom prompts. Nothing was confirmed.", false,
      "Ask the owner to choose in the Tessaloom prompt, then poll get_pending_prompt for the outcome.");
}

// The reply when the workspace has no tool dispatcher to serve a tool.
JSONValue noDispatcherError() {
  return makeAgentError(AgentErrorCode::kUnsupported, "This action is unavailable in the current app or device state.",
                        false, kInspectAction);
}

// A number with an integral value inside the signed 64-bit range; none otherwise.
std::optional<int64_t> integralValue(const JSONValue& value) {
  const std::optional<double> number = value.numberValue();
  if (!number || !std::isfinite(*number) || std::trunc(*number) != *number) return std::nullopt;
  // The bounds differ on purpose. -2^63 is exactly a double and a valid int64_t, while 2^63 is one
  // past the largest int64_t, and casting it would be undefined. So 7.0 gives 7, 7.5 gives none
  // and 9223372036854775808.0 gives none.
  if (*number < -9223372036854775808.0 || *number >= 9223372036854775808.0) return std::nullopt;
  return static_cast<int64_t>(*number);
}

// A member without a string value becomes empty text, which leaves the prompt centre to judge it
// like any other wrong value.
std::string stringArgument(const JSONValue& arguments, std::string_view key) {
  const std::string* text = arguments.member(key).stringValue();
  return text != nullptr ? *text : std::string();
}

// Gives -1 when the member holds no integral number; handleRequest uses the same -1 when the
// workspace revision has no integral form.
int64_t revisionArgument(const JSONValue& arguments) {
  return integralValue(arguments.member("expectedRevision")).value_or(-1);
}

// The session revision as clients see it: converted to a JSON number and back.
std::optional<int64_t> currentRevision(const WorkspaceModel& model) {
  // Doubles hold integers exactly only up to 2^53, so 9007199254740993 reads as 9007199254740992.
  // A client's expectedRevision goes through the same rounding, and comparing against the raw
  // number could refuse a revision the client echoed faithfully.
  return integralValue(JSONValue(model.sessionRevision()));
}

// Decodes the UTF-8 scalar at `position`; none (and a one-byte step) for an invalid one.
std::optional<char32_t> nextScalar(std::string_view text, size_t& position) {
  // Precondition: position lies below text.size(). With nothing left to decode, the failure branch
  // would still step past the end, so both loops in sanitizeClientLabel test the position first. A
  // step is at least one byte, which is what makes those loops finish.
  utf8proc_int32_t scalar = -1;
  const utf8proc_ssize_t length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + position),
                                                   static_cast<utf8proc_ssize_t>(text.size() - position), &scalar);
  if (length <= 0 || scalar < 0) {
    ++position;
    return std::nullopt;
  }
  position += static_cast<size_t>(length);
  return static_cast<char32_t>(scalar);
}

}  // namespace

// The default also covers invalidEndpoint, which startServer passes for exceptions that are not
// AgentIPCException.
std::string agentStatusForStartFailure(AgentIPCError error) {
  switch (error) {
    case AgentIPCError::unavailable: return "Unavailable: no local MCP endpoint could be started";
    case AgentIPCError::localAccessDenied: return "Unavailable: the system denied access to the local MCP socket";
    case AgentIPCError::connectionFailed: return "Unavailable: a local MCP socket operation failed";
    default: return "Unavailable: the local MCP endpoint could not be validated";
  }
}

// The object has to be owned by a shared_ptr: attach and startServer take weak_from_this, which
// would be empty otherwise, and their closures would then act as if the model were gone.
std::shared_ptr<AgentIntegrationModel> AgentIntegrationModel::make(exec::MainExecutor& executor,
                                                                   std::string endpointDirectory,
                                                                   std::shared_ptr<UserDefaultsStore> store,
                                                                   std::shared_ptr<AIAccessTokenStore> tokenStore) {
  return std::shared_ptr<AgentIntegrationModel>(
      new AgentIntegrationModel(executor, std::move(endpointDirectory), std::move(store), std::move(tokenStore)));
}

AgentIntegrationModel::AgentIntegrationModel(exec::MainExecutor& executor, std::string endpointDirectory,
                                             std::shared_ptr<UserDefaultsStore> store,
                                             std::shared_ptr<AIAccessTokenStore> tokenStore)
    : walkthroughIsOpen(&AgentIntegrationModel::defaultWalkthroughIsOpen),
      executor_(executor),
      promptCenter_(AgentPromptCenter::make()),
      endpointDirectory_(std::move(endpointDirectory)),
      store_(std::move(store)),
      tokenStore_(std::move(tokenStore)) {}

AgentIntegrationModel::~AgentIntegrationModel() {
  // The server's threads hold it, not this model; retire its run so they end.
  if (server_) server_->stop();
}

// ---- The owner's switch ---------------------------------------------------------------------

std::string AgentIntegrationModel::keychainService() {
  return aiAccessKeychainService(ApplicationBundle::running().path);
}

bool AgentIntegrationModel::isEnabledStored() const { return storedAccessSwitchIsValid(*store_, *tokenStore_); }

// Two conditions must hold: the setting is stored as on, and it was turned on or confirmed through
// this object. The store is asked on each call, so removing the setting withdraws the permission
// without another step.
bool AgentIntegrationModel::localAIClientApprovalsAllowed() const {
  return approvalsConfirmedThisLaunch_ && localAIClientApprovalsStored(*store_);
}

// The other half of localAIClientApprovalsAllowed: with the setting stored as on, exactly one of
// the two is true, and with it off both are false.
bool AgentIntegrationModel::localAIClientApprovalsAwaitConfirmation() const {
  return !approvalsConfirmedThisLaunch_ && localAIClientApprovalsStored(*store_);
}

void AgentIntegrationModel::setLocalAIClientApprovals(bool on) {
  storeLocalAIClientApprovals(*store_, on);
  // A store that could not save keeps its earlier value: "on" counts only once stored.
  approvalsConfirmedThisLaunch_ = on && localAIClientApprovalsStored(*store_);
}

// Keeping asks the store again instead of assuming a yes, so a setting that was switched off
// meanwhile stays off. Not keeping also writes the refusal to the store, which ends the wait for a
// confirmation.
void AgentIntegrationModel::confirmStoredLocalAIClientApprovals(bool keep) {
  if (keep) {
    approvalsConfirmedThisLaunch_ = localAIClientApprovalsStored(*store_);
  } else {
    setLocalAIClientApprovals(false);
  }
}

// The order matters: the choice is stored first, the digest's presence then shows whether it was
// saved, and startServer reads the resulting flag for its status text.
void AgentIntegrationModel::setEnabled(bool on) {
  storeAccessSwitchChoice(*store_, *tokenStore_, on);
  // An "on" that left no digest in the store was not kept, so access is marked as lasting for this
  // launch only.
  accessLastsThisLaunchOnly_ =
      on && !store_->stringValue(std::string(kAllowLocalAIClientConnectionsDigestKey)).has_value();
  setServerRunning(on);
  // setServerRunning returns early when the server already runs, so the status is refreshed here.
  // After a failed start enabled_ is false, and the failure text stays in place.
  if (on && enabled_.get()) {
    status_.set(std::string(accessLastsThisLaunchOnly_ ? kAgentStatusReadyThisLaunch : kAgentStatusReady));
  }
}

// ---- Lifecycle --------------------------------------------------------------------------------

void AgentIntegrationModel::attach(const std::shared_ptr<WorkspaceModel>& model,
                                   const std::shared_ptr<AppUpdateController>& updates) {
  // Both are kept as weak pointers and must be set before the server is started, because
  // startServer refuses to run while model_ is expired.
  model_ = model;
  updates_ = updates;
  if (isEnabledStored()) setServerRunning(true);
  if (!model) return;
  // The closure is stored with the workspace model itself, so it captures weak pointers; a strong
  // one to the model would form a cycle and keep it alive. The updater is the one passed in this
  // call.
  model->agentBridge().agentManualUpdate = [weakSelf = weak_from_this(), weakUpdates = updates_, weakModel = model_]() {
    const std::shared_ptr<AgentIntegrationModel> self = weakSelf.lock();
    if (!self)
      return makeAgentError(AgentErrorCode::kUnsupported, "The native updater is unavailable.", false, kInspectAction);
    return self->manualUpdateReply(weakUpdates, weakModel);
  };
}

void AgentIntegrationModel::setServerRunning(bool run) {
  // Makes repeated calls harmless. A failed start sets enabled_ back to false, so asking for the
  // server again makes a new attempt.
  if (enabled_.get() == run) return;
  if (run) {
    startServer();
  } else {
    stopServer();
  }
}

// Cancellation comes first, so that a running operation is recorded as ended by the setting.
// enabled_ is cleared before the server stops, so requests already posted to the main executor but
// not yet run are refused when their turn comes.
void AgentIntegrationModel::stopServer() {
  promptCenter_->requestCancellation(AgentCancellationReport::Source::aiIntegrationSetting, kSwitchedOffReason);
  enabled_.set(false);
  if (server_) {
    server_->stop();
    server_.reset();
  }
  lastClientLabel_.set(std::nullopt);
  status_.set(std::string(kAgentStatusClosed));
}

void AgentIntegrationModel::startServer() {
  // Leaves enabled_ false, so a later call with a workspace attached can still start the server.
  if (model_.expired()) {
    status_.set(std::string(kAgentStatusWorkspaceNotReady));
    return;
  }
  // Set ahead of the start because authorize and handleRequest refuse while it is false; both
  // failure paths below take it back.
  enabled_.set(true);
  exec::MainExecutor* executor = &executor_;
  std::weak_ptr<AgentIntegrationModel> weakSelf = weak_from_this();

  // Both closures run on the server's threads: they only check that the model still exists,
  // then post to the main executor, whose answer the waiting thread receives.
  AgentIPCServer::Authorize authorize = [weakSelf, executor](std::string label, std::function<void(bool)> reply) {
    if (weakSelf.expired()) {
      reply(false);
      return;
    }
    executor->post([weakSelf, label = std::move(label), reply = std::move(reply)] {
      // Locked again here because the model may have been destroyed between the post and this run.
      // A vanished model answers false, so the waiting thread still gets a reply.
      const std::shared_ptr<AgentIntegrationModel> self = weakSelf.lock();
      reply(self != nullptr && self->authorize(label));
    });
  };
  AgentIPCServer::Handler handler = [weakSelf, executor](std::string tool, JSONValue arguments,
                                                         std::function<void(JSONValue)> reply) {
    if (weakSelf.expired()) {
      reply(closingError());
      return;
    }
    // The lambda is mutable so that tool, arguments and reply can be moved on into the request
    // task; captures are const otherwise.
    executor->post([weakSelf, executor, tool = std::move(tool), arguments = std::move(arguments),
                    reply = std::move(reply)]() mutable {
      const std::shared_ptr<AgentIntegrationModel> self = weakSelf.lock();
      if (!self) {
        reply(closingError());
        return;
      }
      // The task keeps the model alive until its reply is handed back. A request that fails
      // against the contract of its collaborators ends its connection without a reply.
      exec::spawn(*executor, self->handleRequest(std::move(tool), std::move(arguments)), {},
                  [self, reply = std::move(reply)](exec::Result<JSONValue> result) {
                    if (result.ok()) reply(std::move(result).value());
                  });
    });
  };

  // Held in a local until start succeeds, so server_ holds a started server or nothing, and the
  // failure paths have only this one to stop.
  std::shared_ptr<AgentIPCServer> server =
      AgentIPCServer::create(endpointDirectory_, std::move(authorize), std::move(handler), kFirstRequestTimeout);
  try {
    server->start();
  } catch (const AgentIPCException& error) {
    server->stop();
    enabled_.set(false);
    status_.set(agentStatusForStartFailure(error.errorCase()));
    return;
  } catch (const std::exception&) {
    // Any other exception is reported as an invalid endpoint, which gives the text for an endpoint
    // that could not be validated.
    server->stop();
    enabled_.set(false);
    status_.set(agentStatusForStartFailure(AgentIPCError::invalidEndpoint));
    return;
  }
  server_ = std::move(server);
  status_.set(std::string(accessLastsThisLaunchOnly_ ? kAgentStatusReadyThisLaunch : kAgentStatusReady));
}

// ---- Requests ---------------------------------------------------------------------------------

bool AgentIntegrationModel::authorize(const std::string& clientLabel) {
  if (!enabled_.get() || model_.expired()) return false;
  lastClientLabel_.set(sanitizeClientLabel(clientLabel));
  return true;
}

// The model is taken by value: the coroutine frame then owns a reference, which keeps the
// workspace and its dispatcher alive while the tool is suspended. The cast gives null both when
// there are no tools and when they are of another type.
exec::Task<JSONValue> AgentIntegrationModel::dispatch(std::shared_ptr<WorkspaceModel> model, std::string tool,
                                                      JSONValue arguments) {
  auto* dispatcher = dynamic_cast<AgentToolDispatcher*>(model->agentBridge().agentTools());
  if (dispatcher == nullptr) co_return noDispatcherError();
  co_return co_await dispatcher->execute(std::move(tool), std::move(arguments));
}

// The order of the checks decides which error a client sees: access, workspace, walkthrough,
// arguments. Then come the tools that must work during a pending operation, then the busy check,
// and only after it the tools that start or change something.
exec::Task<JSONValue> AgentIntegrationModel::handleRequest(std::string tool, JSONValue arguments) {
  if (!enabled_.get()) co_return revokedError();
  // Held for the whole request: the dispatcher it awaits belongs to the workspace model.
  const std::shared_ptr<WorkspaceModel> model = model_.lock();
  if (!model) co_return revokedError();
  // Tested before the arguments, so a malformed guarded call during the walkthrough is told to
  // wait. An empty walkthroughIsOpen counts as closed.
  if (contains(kWalkthroughGuardedTools, tool) && walkthroughIsOpen && walkthroughIsOpen()) {
    co_return walkthroughOpenError();
  }
  if (std::optional<JSONValue> refusal = AgentToolCatalog::validateArguments(tool, arguments))
    co_return std::move(*refusal);

  // Taken once, before any co_await, so the checks below compare the client's values with a single
  // state of the workspace.
  const std::string sessionID = model->sessionID();
  const std::optional<int64_t> revision = currentRevision(*model);
  const int64_t revisionOrNone = revision.value_or(-1);

  if (tool == "get_pending_prompt") co_return promptCenter_->pendingPromptJSON();
  // Answered ahead of the busy check, so a client can poll while an operation waits. The prompt
  // state is merged after the await and is therefore current when the reply is made.
  if (tool == "get_status") {
    JSONValue reply = co_await dispatch(model, tool, std::move(arguments));
    co_return mergePendingPrompt(std::move(reply));
  }
  // Dismissal does not need the owner's approval setting, unlike the two confirmations below.
  if (tool == "dismiss_native_prompt") {
    co_return promptCenter_->dismissPrompt(stringArgument(arguments, "promptID"),
                                           stringArgument(arguments, "sessionID"), revisionArgument(arguments),
                                           stringArgument(arguments, "action"), sessionID, revisionOrNone);
  }
  if (tool == "confirm_apply" || tool == "confirm_prompt") {
    // The owner's setting is read afresh for every confirmation.
    if (!localAIClientApprovalsAllowed()) co_return ownerConfirmationRequiredError();
    // The apply confirmation carries a proposalToken and the other a confirmationToken; the prompt
    // centre gets the client's session and revision next to the current ones to compare.
    if (tool == "confirm_apply") {
      co_return promptCenter_->confirmApply(stringArgument(arguments, "operationID"),
                                            stringArgument(arguments, "promptID"),
                                            stringArgument(arguments, "sessionID"), revisionArgument(arguments),
                                            stringArgument(arguments, "proposalToken"), sessionID, revisionOrNone);
    }
    co_return promptCenter_->confirmPrompt(stringArgument(arguments, "operationID"),
                                           stringArgument(arguments, "promptID"),
                                           stringArgument(arguments, "sessionID"), revisionArgument(arguments),
                                           stringArgument(arguments, "confirmationToken"), sessionID, revisionOrNone);
  }
  if (tool == "get_update_status") co_return updateStatusReply(*model);

  // A copy of the operation, so its id stays usable after the cancellation below changes the
  // prompt centre's state.
  const std::optional<workspace::AgentPromptOperation> active = promptCenter_->operation().get();
  // Only the operation the prompt centre holds is cancelled here. A call naming another
  // operationID, or made with none active, falls through to the dispatcher at the end.
  if (tool == "cancel_operation" && active) {
    const std::string* operationID = arguments.member("operationID").stringValue();
    if (operationID != nullptr && *operationID == active->id) {
      const std::string* argumentSession = arguments.member("sessionID").stringValue();
      const std::optional<int64_t> expected = integralValue(arguments.member("expectedRevision"));
      // Must match exactly: a client sending expectedRevision 7 while the workspace is at 8 gets
      // the stale error and nothing is cancelled. A missing number is refused too, even if the
      // workspace revision is also none.
      if (argumentSession == nullptr || *argumentSession != sessionID || !expected || expected != revision) {
        co_return makeAgentError(AgentErrorCode::kStaleRevision,
                                 "The pending prompt belongs to an older workspace revision.", true,
                                 "Call get_pending_prompt and use its current sessionID and revision.");
      }
      promptCenter_->requestCancellation(AgentCancellationReport::Source::mcpClient, kCancelReason);
      // Read after the request so that the reply reports the cancellation as the prompt centre
      // recorded it; the fallback covers the case where it has no record.
      std::optional<JSONValue> cancellation = promptCenter_->cancellationJSON(active->id);
      co_return JSONObject{
          {"cancellationRequested", true},
          {"operationID", active->id},
          {"cancellation",
           cancellation
               ? *cancellation
               : JSONValue(JSONObject{{"source", "unknown"},
                                      {"reason", "Cancellation was requested, but its source was not recorded."}})},
          {"message",
           "Cancellation was requested. An in-flight Read may finish acquiring data before this operation ends. "
           "Cancellation does not undo an accepted Read or a dispatched device write."}};
    }
  }
  // While an operation is active only read-only tools pass, so that a second change cannot run
  // beside it. A tool without a catalogue entry is treated as a writing one. cancel_operation is
  // exempt because it may name work the dispatcher runs.
  if (active && tool != "cancel_operation") {
    const ToolDefinitionMap& tools = AgentToolCatalog::toolsByName();
    const auto definition = tools.find(tool);
    if (definition == tools.end() || !definition->second.readOnly) {
      co_return makeAgentError(
          AgentErrorCode::kBusy, "A native MCP operation is still waiting for a choice or completing.", true,
          "Call get_pending_prompt; dismiss it with Cancel or Close, or wait for the current operation to finish.");
    }
  }
  if (contains(kNativeOperationTools, tool)) {
    // Claims the prompt centre's operation before the task is spawned; if the claim fails, no work
    // has begun and the client is asked to wait.
    const std::optional<workspace::AgentPromptOperation> operation =
        promptCenter_->beginOperation(tool, sessionID, revisionOrNone);
    if (!operation) {
      co_return makeAgentError(AgentErrorCode::kBusy, "Another native MCP prompt is already active.", true,
                               "Call get_pending_prompt and wait for the current operation to finish.");
    }
    // Not awaited, since the operation may wait for the owner far longer than one request should.
    // model is converted to a weak pointer, and tool is copied because the reply below still needs
    // it. The task's result is ignored: the outcome travels through completeOperation.
    exec::spawn(executor_, runNativeOperationTask(weak_from_this(), model, tool, arguments, operation->id), {},
                [](exec::Result<void>) {});
    // The two groups end in different calls: request_apply in confirm_apply, the others in
    // confirm_prompt.
    const char* nextAction =
        tool == "request_apply"
            ? "request_apply only creates a pending confirmation; it does not write. Call get_pending_prompt and "
              "review the exact Apply proposal and recovery note. Continue only if the user explicitly authorized "
              "writing this layout; an existing organize-and-apply instruction is enough, so do not ask twice. Then "
              "resolve with confirm_apply or the owner's native Apply choice in Tessaloom. Poll for outcome and "
              "inspect recovery state."
            : "Call get_pending_prompt. After the owner directs this exact Read, replacement, selection or Clear "
              "action, call confirm_prompt with the current operationID, promptID, sessionID, expectedRevision and "
              "confirmationToken; otherwise use Cancel. Poll for completion.";
    co_return JSONObject{{"status", "pending"},
                         {"operationID", operation->id},
                         {"tool", tool},
                         {"sessionID", operation->sessionID},
                         {"revision", JSONValue::integer(operation->revision)},
                         {"nativeApprovalMayBeRequired", true},
                         {"nextAction", nextAction}};
  }
  // What is left are tools that need no prompt; their reply goes back unchanged.
  co_return co_await dispatch(model, std::move(tool), std::move(arguments));
}

// Adds the prompt centre's state to a get_status reply. A reply that is not an object is replaced
// by an empty one, so the pending members are present either way.
JSONValue AgentIntegrationModel::mergePendingPrompt(JSONValue dispatcherReply) {
  JSONObject merged = dispatcherReply.objectValue() != nullptr ? *dispatcherReply.objectValue() : JSONObject();
  // Must stay a named local: approvalPending is a reference that may point into it.
  const JSONValue pending = promptCenter_->pendingPromptJSON();
  const JSONValue& approvalPending = pending.member("nativeApprovalPending");
  merged.insert_or_assign("nativeApprovalPending", approvalPending);
  merged.insert_or_assign("pendingNativeOperation", pending.member("operation"));
  // The dispatcher's own nextAction survives unless an approval is pending, when answering the
  // prompt comes first.
  if (approvalPending.boolValue() == std::optional<bool>(true)) {
    merged.insert_or_assign("nextAction", pending.member("nextAction"));
  }
  return JSONValue(std::move(merged));
}

// Performs one claimed operation and hands its outcome to the prompt centre under the same
// operationID. The parameters are taken by value because the coroutine frame must own them after
// handleRequest has replied.
exec::Task<void> AgentIntegrationModel::runNativeOperationTask(std::weak_ptr<AgentIntegrationModel> weakSelf,
                                                               std::weak_ptr<WorkspaceModel> weakModel,
                                                               std::string tool, JSONValue arguments,
                                                               std::string operationID) {
  // Neither is kept alive while the operation waits for the owner or for a Read; the
  // dispatcher holds the model only while it runs a tool.
  AgentToolDispatcher* dispatcher = nullptr;
  {
    const std::shared_ptr<AgentIntegrationModel> self = weakSelf.lock();
    const std::shared_ptr<WorkspaceModel> model = weakModel.lock();
    if (!self || !model) co_return;
    dispatcher = dynamic_cast<AgentToolDispatcher*>(model->agentBridge().agentTools());
  }
  // Awaited into the variable on a statement of its own: gcc 12 destroys the awaited value too
  // early when the co_await is an operand of ?: (scripts/check-coroutine-awaits).
  JSONValue outcome;
  if (dispatcher != nullptr) {
    // operationID is passed without a move because completeOperation needs it after the await.
    outcome = co_await dispatcher->performNativeOperation(std::move(tool), std::move(arguments), operationID);
  } else {
    outcome = noDispatcherError();
  }
  // Locked afresh after the wait, during which either object may have gone. In that case the
  // outcome is dropped, as no workspace is left to report on.
  const std::shared_ptr<AgentIntegrationModel> self = weakSelf.lock();
  if (!self || weakModel.expired()) co_return;
  self->promptCenter_->completeOperation(operationID, std::move(outcome));
}

// ---- Updates ----------------------------------------------------------------------------------

AppUpdateConfiguration AgentIntegrationModel::freshUpdateConfiguration() const {
  if (!updateConfigurationFromBundle) return configurationWithoutSource();
  return updateConfigurationFromBundle(bundle.info, bundle.isApplicationBundle());
}

JSONValue AgentIntegrationModel::updateStatusReply(WorkspaceModel& model) {
  const AppUpdateConfiguration configuration = freshUpdateConfiguration();
  const std::optional<std::string> refusal = model.appUpdateRefusal();
  const std::shared_ptr<AppUpdateController> updates = updates_.lock();
  const bool configured = !configuration.unavailableReason.has_value();
  // Every condition has to hold. A host without an update controller can therefore report
  // configured as true and available as false.
  const bool available =
      configured && updates && !updates->sessionActive() && updates->driverCanCheck() && !refusal.has_value();
  std::string reason;
  // The first obstacle found wins: the bundle's settings, then the workspace's refusal, then the
  // controller's own reason. With a controller and no obstacle the text invites a check.
  if (configuration.unavailableReason) {
    reason = *configuration.unavailableReason;
  } else if (refusal) {
    reason = *refusal;
  } else if (updates) {
    reason = updates->configuration().unavailableReason.value_or(kUpdateCheckMessage);
  } else {
    reason = "Updater status is unavailable.";
  }
  return JSONObject{
      {"sessionID", model.sessionID()}, {"revision", JSONValue(model.sessionRevision())}, {"configured", configured},
      {"available", available},         {"reserved", model.updateSessionActive.get()},    {"reason", reason}};
}

// Lasting obstacles (no updater, or settings that rule updates out) answer as unsupported, while a
// workspace refusal answers as busy. If the workspace has gone, its refusal is skipped and the
// check goes ahead.
JSONValue AgentIntegrationModel::manualUpdateReply(const std::weak_ptr<AppUpdateController>& weakUpdates,
                                                   const std::weak_ptr<WorkspaceModel>& weakModel) {
  const std::shared_ptr<AppUpdateController> updates = weakUpdates.lock();
  if (!updates)
    return makeAgentError(AgentErrorCode::kUnsupported, "The native updater is unavailable.", false, kInspectAction);
  const AppUpdateConfiguration configuration = freshUpdateConfiguration();
  if (configuration.unavailableReason) {
    return makeAgentError(AgentErrorCode::kUnsupported, *configuration.unavailableReason, false, kInspectAction);
  }
  if (const std::shared_ptr<WorkspaceModel> model = weakModel.lock()) {
    if (std::optional<std::string> refusal = model->appUpdateRefusal()) {
      return makeAgentError(AgentErrorCode::kBusy, *refusal, false, kInspectAction);
    }
  }
  updates->checkForUpdates();
  // Read after the call, so it tells whether an update session is active now and not merely that a
  // check was asked for.
  return JSONObject{{"started", updates->sessionActive()},
                    {"requiresNativeInstallChoice", true},
                    {"message", updates->configuration().unavailableReason.value_or(kUpdateCheckMessage)}};
}

// ---- Labels -----------------------------------------------------------------------------------

std::string AgentIntegrationModel::sanitizeClientLabel(std::string_view label) {
  std::string kept;
  kept.reserve(label.size());
  for (size_t position = 0; position < label.size();) {
    const size_t start = position;
    const std::optional<char32_t> scalar = nextScalar(label, position);
    // Invalid bytes are dropped one at a time and decoding resumes at the next byte, so "A", the
    // byte 0xFF and "B" give "AB".
    if (!scalar) continue;
    // Control and format characters and the line and paragraph separators go, since they could
    // break the line or reorder the text around the label. "A", U+202E and "B" give "AB".
    if (text::isCategory(*scalar, UTF8PROC_CATEGORY_CC) || text::isCategory(*scalar, UTF8PROC_CATEGORY_CF) ||
        text::isCategory(*scalar, UTF8PROC_CATEGORY_ZL) || text::isCategory(*scalar, UTF8PROC_CATEGORY_ZP)) {
      continue;
    }
    // Copies the original bytes of the scalar, so kept is valid UTF-8 and the later cut can step
    // through whole scalars.
    kept.append(label.substr(start, position - start));
  }
  // Trimming has to follow the removal: in U+200B, space, "Bot" the space becomes leading only
  // once the format character is gone.
  std::string_view trimmed = characterPrefix(text::trimWhitespaceAndNewlines(kept), kMaxLabelCharacters);
  size_t end = 0;
  // Moves end forward by whole scalars, so the cut cannot fall inside a UTF-8 sequence, though it
  // can split a character. With 64 characters of 3 scalars each, 192 in all, it stops at 128: 42
  // whole characters and 2 scalars of the next.
  for (size_t scalars = 0; end < trimmed.size() && scalars < kMaxLabelScalars; ++scalars) nextScalar(trimmed, end);
  std::string result(trimmed.substr(0, end));
  // Reached when nothing printable was sent, for example a label of spaces or control characters
  // only.
  return result.empty() ? std::string("Unnamed client") : result;
}

// ---- workspace::AgentIntegration ----------------------------------------------------------------

workspace::AgentPromptCenter& AgentIntegrationModel::promptCenter() { return *promptCenter_; }

// Removes the stored token only; enabled_ and a running server are not changed here.
void AgentIntegrationModel::deleteAccessToken() {
  try {
    tokenStore_->deleteToken();
  } catch (...) {
    // Deleting the token is best effort; local data deletion goes on without it.
  }
}

// The approval checks and isEnabledStored ask the store on each call, so a key removed here counts
// from their next call on.
void AgentIntegrationModel::removeDefaultsValue(const std::string& key) {
  try {
    store_->remove(key);
  } catch (...) {
    // Best effort, like the token.
  }
}

}  // namespace tessaloom::agent
