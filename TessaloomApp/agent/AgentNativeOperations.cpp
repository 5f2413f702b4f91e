// The runner of the owner-approved native operations: the common checks of a pending
// operation, the snapshot confirmations of clear_session and select_device, and the wait
// for a Read that read_iphone started.
//
// The dispatcher belongs to the workspace model, and an operation may outlive the model (a
// prompt can stay open for ever). So the runner holds the model only while it runs a tool;
// across a prompt and across the Read wait it holds it weakly, and when the model has gone
// it ends with a null result without touching the dispatcher again. The integration then
// records no completion.
#include <algorithm>
#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TessaloomApp/agent/AgentPromptCenter.h"
#include "TessaloomApp/agent/WorkspaceAgentToolDispatcher.h"
#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/reading/CustomerProvisioningError.h"
#include "TessaloomLayout/reading/LiveCustomizationCoordinator.h"
#include "TessaloomLayout/reading/LiveCustomizationReaderConfiguration.h"
#include "agent-protocol/AgentErrorCodes.h"

namespace tessaloom::agent {

namespace {

using reading::CustomerProvisioningError;
using workspace::AgentActionError;
using workspace::AgentPromptOperation;
using workspace::WorkspaceModel;
using workspace::WorkspaceSnapshotPromptCopy;

constexpr std::string_view kHideReadExplanationKey = "com.tessaloom.hideReadExplanation";
constexpr auto kReadPollInterval = std::chrono::milliseconds(25);
constexpr double kSnapshotPromptHeight = 330;
constexpr double kReadExplanationHeight = 350;
constexpr double kReadFailureHeight = 400;
constexpr std::string_view kReadExplanationTitle = "Your layout is ready";
constexpr std::string_view kReadExplanation =
    "Tessaloom reads the order of items on each Home Screen, but the iPhone does not return their exact positions. "
    "This draft fills each page from the top left, so gaps that were already on the phone are not preserved.\n\n"
    "Any spacing you add between apps in Tessaloom will be preserved when you apply the layout to your iPhone.\n\n"
    "Reading did not change your iPhone.";
constexpr std::string_view kReadFailureTitle = "Couldn't read your iPhone layout";

// Resumes the awaiting task on its executor once `delay` of the executor's clock has
// passed. Unlike exec::sleepFor it does not listen to the task's stop token: the Read wait
// ignores cancellation, and a stopped task must still wait between its checks instead of
// spinning through them.
class PollDelay {
 public:
  explicit PollDelay(exec::Clock::duration delay) : delay_(delay) {}
  bool await_ready() const noexcept { return false; }
  template <exec::detail::ExecPromise P>
  void await_suspend(std::coroutine_handle<P> awaiting) {
    awaiting.promise().executor->postAfter(delay_, [awaiting] { awaiting.resume(); });
  }
  void await_resume() const noexcept {}

 private:
  exec::Clock::duration delay_;
};

// The application's prompt centre; none when the model has no integration of its own.
std::shared_ptr<AgentPromptCenter> nativePromptCenter(const WorkspaceModel& model) {
  workspace::AgentIntegration* integration = model.agentBridge().agentIntegration();
  if (integration == nullptr) return nullptr;
  auto* center = dynamic_cast<AgentPromptCenter*>(&integration->promptCenter());
  return center != nullptr ? center->weak_from_this().lock() : nullptr;
}

// The session and revision the operation began with are still the call's and the
// workspace's.
bool sessionBindingHolds(const WorkspaceModel& model, const JSONValue& arguments,
                         const AgentPromptOperation& operation) {
  const std::string* sessionID = arguments.member("sessionID").stringValue();
  if (sessionID == nullptr || *sessionID != operation.sessionID) return false;
  const std::optional<int64_t> expected = arguments.member("expectedRevision").intValue();
  if (!expected || *expected != operation.revision) return false;
  return model.sessionID() == operation.sessionID && operation.revision >= 0 &&
         model.sessionRevision() == static_cast<uint64_t>(operation.revision);
}

// clear_session opens no prompt while the workspace could not clear anyway.
bool clearingBlocked(const WorkspaceModel& model) {
  const workspace::PhoneSyncPhase phase = model.analysis().phoneSyncPhase.get();
  return model.apply().isApplying.get() || model.apply().confirmingWrite.get() || model.confirmingDiscard() ||
         model.updateSessionActive.get() || model.isDeviceBusy() || model.readSession().preparingArtwork.get() ||
         model.analysis().analyzing.get() || phase == workspace::PhoneSyncPhase::discovering ||
         phase == workspace::PhoneSyncPhase::choosingSource || phase == workspace::PhoneSyncPhase::loading;
}

// A started Read is still being read, prepared or checked, or a write holds the phone.
bool readSideBusy(const WorkspaceModel& model) {
  return model.readSession().provisioningRead.get() ||
         (model.coordinator() != nullptr && model.coordinator()->isReading().get()) ||
         model.readSession().preparingArtwork.get() || model.inventoryAugmentationInProgress.get() ||
         model.apply().isApplying.get() || model.apply().confirmingWrite.get();
}

// The identifier a select_device prompt may quote: well formed and among the phones a
// fresh discovery finds. Throws what the frame's error mapping answers otherwise.
exec::Task<void> checkDiscoveredDevice(WorkspaceModel& model, std::string identifier) {
  if (!reading::isValidDeviceIdentifier(identifier)) throw AgentActionError(AgentActionError::Case::invalid);
  auto discovering = model.readSession().discoverDevices();
  const std::vector<reading::CustomerUSBDevice> devices = co_await std::move(discovering);
  const bool found =
      std::any_of(devices.begin(), devices.end(),
                  [&identifier](const reading::CustomerUSBDevice& device) { return device.identifier == identifier; });
  if (!found) throw CustomerProvisioningError(CustomerProvisioningError::Case::selectedDeviceUnavailable);
}

// clear_session and select_device: the owner's confirmation, then the tool.
exec::Task<JSONValue> runSnapshotOperation(WorkspaceAgentToolDispatcher& tools, AgentPromptOperation operation,
                                           JSONValue arguments) {
  WorkspaceModel& model = tools.model();
  const bool clearing = operation.tool == workspace::kClearSessionOperation;
  std::optional<std::string> identifier;
  {
    const std::shared_ptr<WorkspaceModel> held = model.shared_from_this();
    if (clearing && clearingBlocked(model)) co_return co_await tools.execute(operation.tool, std::move(arguments));
    if (!clearing) {
      const std::string* given = arguments.member("identifier").stringValue();
      if (given == nullptr) co_return co_await tools.execute(operation.tool, std::move(arguments));
      std::exception_ptr failure;
      try {
        co_await checkDiscoveredDevice(model, *given);
      } catch (...) {
        failure = std::current_exception();
      }
      if (failure) co_return tools.errorReply(failure);
      identifier = *given;
    }
  }

  const WorkspaceSnapshotPromptCopy copy = workspace::workspaceSnapshotPromptCopy(
      workspace::SnapshotDiscardAction::clear(), model.draft().hasUnsavedWork(), operation.tool, identifier);
  JSONObject refusal;
  std::string conflictMessage;
  std::string staleMessage;
  if (clearing) {
    refusal.emplace("cleared", false);
    conflictMessage = "The workspace changed while Clear Snapshot was open. Nothing was cleared.";
    staleMessage = "The native Clear Snapshot choice is no longer current.";
  } else {
    refusal.emplace("selected", false);
    refusal.emplace("readStarted", false);
    conflictMessage = "The workspace changed while device selection was open. The binding was not changed.";
    staleMessage = "The native device-selection choice is no longer current.";
  }
  auto confirming = tools.confirmSnapshotAction(std::move(operation), copy, std::move(arguments), std::move(refusal),
                                                std::move(conflictMessage), std::move(staleMessage));
  co_return co_await std::move(confirming);
}

// read_iphone: starts the Read, waits for it to end, explains the outcome to the owner and
// reports it. Null when the model went away meanwhile.
exec::Task<JSONValue> runReadOperation(WorkspaceAgentToolDispatcher& tools, std::string operationID,
                                       JSONValue arguments) {
  std::weak_ptr<WorkspaceModel> weakModel;
  crypto::Uuid acceptanceToken;
  {
    WorkspaceModel& model = tools.model();
    const std::shared_ptr<WorkspaceModel> held = model.shared_from_this();
    weakModel = held;
    acceptanceToken = model.readSession().readAcceptanceToken.get();
    std::string tool(workspace::kReadIPhoneOperation);
    auto reading = tools.execute(std::move(tool), std::move(arguments));
    JSONValue started = co_await std::move(reading);
    if (started.member("started").boolValue() != std::optional<bool>(true)) co_return started;
  }

  for (;;) {
    {
      const std::shared_ptr<WorkspaceModel> model = weakModel.lock();
      if (!model) co_return JSONValue();
      if (!readSideBusy(*model)) break;
    }
    co_await PollDelay(kReadPollInterval);
  }

  std::optional<exec::Task<AgentNativePromptChoice>> explaining;
  std::shared_ptr<AgentPromptCenter> prompts;
  bool accepted = false;
  {
    const std::shared_ptr<WorkspaceModel> model = weakModel.lock();
    if (!model) co_return JSONValue();
    accepted = model->readSession().readAcceptanceToken.get() != acceptanceToken;
    prompts = nativePromptCenter(*model);
    const bool active = prompts != nullptr && prompts->isOperationActive(operationID);
    const workspace::WorkspacePreferenceValues* preferences = model->preferencesStore();
    const bool hideExplanation =
        preferences != nullptr && preferences->boolValue(std::string(kHideReadExplanationKey)) == true;
    if (accepted && active && !hideExplanation) {
      explaining.emplace(prompts->requestChoice(operationID, workspace::AgentNativePromptKind::readReconstruction,
                                                std::string(kReadExplanationTitle), std::string(kReadExplanation),
                                                kReadExplanationHeight));
    } else if (!accepted && active && model->readSession().readFailure()) {
      explaining.emplace(prompts->requestChoice(operationID, workspace::AgentNativePromptKind::readFailure,
                                                std::string(kReadFailureTitle),
                                                model->readSession().readFailureMessage(), kReadFailureHeight));
    }
  }
  // The owner's answer to the explanation does not change the result.
  if (explaining) co_await std::move(*explaining);

  const std::shared_ptr<WorkspaceModel> model = weakModel.lock();
  if (!model) co_return JSONValue();
  const bool cancelled = !accepted && model->readSession().readCancelled.get();
  JSONValue message;
  if (const std::optional<std::string>& edit = model->draft().editMessage.get()) {
    message = JSONValue(*edit);
  } else if (model->readSession().readFailure()) {
    message = JSONValue(model->readSession().readFailureMessage());
  }
  co_return tools.stampSession(JSONObject{
      {"started", true},
      {"complete", true},
      {"accepted", accepted},
      {"cancelled", cancelled},
      {"status", accepted    ? "Read accepted"
                 : cancelled ? "Read cancelled; the current snapshot and draft were kept"
                             : "Read ended without replacing the current snapshot"},
      {"message", std::move(message)},
  });
}

}  // namespace

exec::Task<JSONValue> WorkspaceAgentToolDispatcher::performNativeOperation(std::string tool, JSONValue arguments,
                                                                           std::string operationID) {
  const std::shared_ptr<AgentPromptCenter> prompts = nativePromptCenter(model_);
  const std::optional<AgentPromptOperation> operation = prompts != nullptr ? prompts->operation().get() : std::nullopt;
  if (!operation || operation->id != operationID || operation->tool != tool) {
    co_return makeStampedError(AgentErrorCode::kStaleOperation, "This native MCP operation is no longer active.", true,
                               "Call get_pending_prompt and use the active operation.");
  }
  if (std::optional<JSONValue> refusal = AgentToolCatalog::validateArguments(tool, arguments)) {
    co_return stampSession(std::move(*refusal));
  }
  if (!sessionBindingHolds(model_, arguments, *operation)) {
    co_return makeStampedError(AgentErrorCode::kStaleRevision,
                               "The session or draft changed before the native prompt opened.", true,
                               std::string(AgentToolReplyText::workspaceHint));
  }

  // After these awaits the dispatcher may be gone with its model: only the result is used.
  if (tool == workspace::kClearSessionOperation || tool == workspace::kSelectDeviceOperation) {
    co_return co_await runSnapshotOperation(*this, *operation, std::move(arguments));
  }
  if (tool == workspace::kReadIPhoneOperation) {
    co_return co_await runReadOperation(*this, std::move(operationID), std::move(arguments));
  }
  // The Apply prompt's branch holds the model throughout.
  const std::shared_ptr<WorkspaceModel> held = model_.shared_from_this();
  if (tool == "request_apply") co_return co_await runApplyOperation(*operation, std::move(arguments));
  co_return co_await execute(std::move(tool), std::move(arguments));
}

exec::Task<JSONValue> WorkspaceAgentToolDispatcher::confirmSnapshotAction(workspace::AgentPromptOperation operation,
                                                                          workspace::WorkspaceSnapshotPromptCopy copy,
                                                                          JSONValue arguments, JSONObject refusal,
                                                                          std::string conflictMessage,
                                                                          std::string staleMessage) {
  const std::shared_ptr<AgentPromptCenter> prompts = nativePromptCenter(model_);
  AgentNativePromptChoice choice = AgentNativePromptChoice::cancel;
  if (prompts != nullptr) {
    const std::weak_ptr<WorkspaceModel> weakModel = model_.weak_from_this();
    auto asking = prompts->requestConfirmation(operation.id, copy.kind, copy.title, copy.message, std::nullopt,
                                               copy.actionTitle, copy.choice, kSnapshotPromptHeight);
    choice = co_await std::move(asking);
    if (weakModel.expired()) co_return JSONValue();
  }
  const std::shared_ptr<WorkspaceModel> held = model_.shared_from_this();

  if (choice != copy.choice) {
    refusal.insert_or_assign("nativeChoice", JSONValue(rawValue(choice)));
    co_return stampSession(JSONValue(std::move(refusal)));
  }
  const std::string refresh(AgentToolReplyText::workspaceHint);
  if (model_.sessionID() != operation.sessionID || operation.revision < 0 ||
      model_.sessionRevision() != static_cast<uint64_t>(operation.revision)) {
    co_return makeStampedError(AgentErrorCode::kStalePrompt, std::move(conflictMessage), true, refresh);
  }
  const std::optional<AgentNativePromptDescriptor>& active = prompts->activePrompt().get();
  if (!prompts->hasApprovedChoice(active ? active->promptID : std::string(), copy.promptFingerprint(), true)) {
    co_return makeStampedError(AgentErrorCode::kStalePrompt, std::move(staleMessage), true, refresh);
  }
  // The workspace consumes the stored approval instead of asking the owner again.
  co_return co_await execute(std::move(operation.tool), std::move(arguments));
}

}  // namespace tessaloom::agent
