// request_apply: the Apply prompt of a native operation and the tool that starts the write
// after the owner's approval.
//
// The operation shows the owner the exact proposal first and runs the tool only when the
// owner chose Apply for exactly the draft that was reviewed. The tool then asks the
// workspace for the Apply, whose confirmation uses up that approval instead of asking again,
// and answers once the confirmation has ended: refused, not started, or writing.
#include <coroutine>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "TessaloomApp/agent/AgentPromptCenter.h"
#include "TessaloomApp/agent/WorkspaceAgentToolDispatcher.h"
#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "agent-protocol/AgentErrorCodes.h"
#include "agent-protocol/AgentIPCError.h"
#include "platform/exec/Published.h"

namespace tessaloom::agent {

namespace {

using Source = AgentCancellationReport::Source;

constexpr std::string_view kTool = "request_apply";
constexpr const char* kDraftChangedWhileOpen =
    "The reviewed draft changed while the Apply sheet was open. No iPhone write was made.";
constexpr const char* kChoiceNoLongerCurrent =
    "The native Apply choice is no longer current. No iPhone write was made.";
constexpr const char* kPromptEndedUnknown =
    "The Apply prompt ended before a write operation started; its cancellation source is unknown.";
constexpr const char* kApplyEndedUnknown =
    "The Apply operation ended before a write operation started; its cancellation source is unknown.";
constexpr const char* kWriteStartedNextAction =
    "Poll get_status until writing is false, then inspect writeOutcome and get_recovery_state. Starting this "
    "operation does not establish that the device setter was dispatched or the result verified.";

// Resumes the awaiting task on its executor once `flag` is assigned false; at once when it
// already is. The state lives behind a pointer, so copies of the awaiter share it.
class UntilCleared {
 public:
  explicit UntilCleared(const exec::Published<bool>& flag) : flag_(&flag), state_(std::make_shared<State>()) {}
  bool await_ready() const noexcept { return !flag_->get(); }
  template <exec::detail::ExecPromise P>
  void await_suspend(std::coroutine_handle<P> awaiting) {
    state_->handle = awaiting;
    state_->executor = awaiting.promise().executor;
    const std::weak_ptr<State> weakState = state_;
    state_->subscription = flag_->subscribe([weakState](bool value) {
      const std::shared_ptr<State> state = weakState.lock();
      if (value || !state || state->resumed) return;
      state->resumed = true;
      // Subscribers hear of the value before it is stored: resume on a later turn.
      state->executor->post([handle = state->handle] { handle.resume(); });
    });
  }
  void await_resume() const noexcept { state_->subscription.reset(); }

 private:
  struct State {
    std::coroutine_handle<> handle;
    exec::MainExecutor* executor = nullptr;
    bool resumed = false;
    exec::Published<bool>::Subscription subscription;
  };
  const exec::Published<bool>* flag_;
  std::shared_ptr<State> state_;
};

// The application's own prompt centre of the model's integration; none without one.
std::shared_ptr<AgentPromptCenter> applicationPromptCenter(const workspace::WorkspaceModel& model) {
  if (model.agentBridge().agentIntegration() == nullptr) return nullptr;
  auto* center = dynamic_cast<AgentPromptCenter*>(&model.agentBridge().agentIntegration()->promptCenter());
  return center != nullptr ? center->shared_from_this() : nullptr;
}

std::optional<workspace::AgentPromptOperation> currentOperation(const workspace::WorkspaceModel& model) {
  if (model.agentBridge().agentIntegration() == nullptr) return std::nullopt;
  return model.agentBridge().agentIntegration()->promptCenter().operation().get();
}

// The tool itself, after the frame's gates: asks the workspace for the Apply and answers
// how its confirmation ended.
exec::Task<JSONValue> requestApplyTool(WorkspaceAgentToolDispatcher& tools, const JSONValue& arguments) {
  if (std::optional<JSONValue> refusal = tools.acknowledgeUntestedIOS(arguments)) co_return std::move(*refusal);
  workspace::WorkspaceModel& model = tools.model();
  const bool otherConfirmationOpen = model.apply().confirmingWrite.get();
  model.apply().requestApply(true);
  // This request's confirmation runs on a later turn of the executor; the write starts at
  // its end. (Another one already open refuses this request at once.)
  if (!otherConfirmationOpen) {
    UntilCleared confirmationEnded(model.apply().confirmingWrite);
    co_await confirmationEnded;
  }

  if (const std::optional<std::string>& feedback = model.apply().applyFeedback.get()) {
    co_return makeAgentError(AgentErrorCode::kApplyRefused, *feedback, true,
                             std::string(AgentToolReplyText::workspaceHint));
  }
  if (!model.apply().isApplying.get()) {
    const AgentCancellationReport cancellation =
        promptCenterCancellation(model, currentOperation(model))
            .value_or(AgentCancellationReport{Source::unknown, kApplyEndedUnknown});
    co_return writeNotStartedReply(cancellation, "get_status");
  }
  co_return JSONObject{{"started", JSONValue(true)},
                       {"status", JSONValue("writeOperationStarted")},
                       {"deviceWriteStarted", JSONValue()},
                       {"cancellation", JSONValue()},
                       {"nextAction", JSONValue(kWriteStartedNextAction)}};
}

}  // namespace

exec::Task<JSONValue> WorkspaceAgentToolDispatcher::runApplyOperation(workspace::AgentPromptOperation operation,
                                                                      JSONValue arguments) {
  if (std::optional<JSONValue> refusal = acknowledgeUntestedIOS(arguments)) co_return std::move(*refusal);

  // Where no Apply can start, no prompt opens: the tool answers with its own refusal.
  std::optional<workspace::WorkspaceApplyPreview> binding;
  if (model_.canStartDeviceOperation() && !model_.apply().requiresFreshReadAfterWrite.get() &&
      model_.readSession().capture.get() && !model_.apply().hasNothingToApply()) {
    try {
      binding = model_.apply().currentApplyBinding();
    } catch (...) {
      binding.reset();
    }
  }
  const std::shared_ptr<AgentPromptCenter> center = applicationPromptCenter(model_);
  if (!binding || !center) {
    exec::Task<JSONValue> running = execute(std::string(kTool), std::move(arguments));
    co_return co_await std::move(running);
  }

  workspace::WorkspaceWritePrompt prompt = model_.apply().reviewApplyPreconditions(*binding);
  const std::string reviewedText = applyPromptMessage(prompt);
  exec::Task<AgentNativePromptChoice> asking = center->requestApplyChoice(std::move(prompt), operation.id);
  const AgentNativePromptChoice choice = co_await std::move(asking);

  if (choice != AgentNativePromptChoice::apply) {
    const AgentCancellationReport cancellation =
        promptCenterCancellation(model_, operation)
            .value_or(AgentCancellationReport{Source::unknown, kPromptEndedUnknown});
    co_return stampSession(writeNotStartedReply(cancellation, "current status"));
  }

  // The owner approved what the prompt showed: only that draft of that Read may be written.
  const std::optional<editor::LayoutEditor>& current = model_.draft().editor().get();
  const std::optional<model::ImportedCustomization>& read = model_.readSession().capture.get();
  const bool sameRevision =
      operation.revision >= 0 && model_.sessionRevision() == static_cast<uint64_t>(operation.revision);
  if (model_.sessionID() != operation.sessionID || !sameRevision || !current || current->current() != binding->draft ||
      !read || read->layout != binding->source) {
    co_return makeStampedError(AgentErrorCode::kStalePrompt, kDraftChangedWhileOpen, true,
                               std::string(AgentToolReplyText::workspaceHint));
  }
  const std::optional<AgentNativePromptDescriptor>& active = center->activePrompt().get();
  const std::string promptID = active ? active->promptID : std::string();
  if (!center->hasApprovedChoice(promptID, reviewedText, true)) {
    co_return makeStampedError(AgentErrorCode::kStalePrompt, kChoiceNoLongerCurrent, true,
                               std::string(AgentToolReplyText::workspaceHint));
  }
  exec::Task<JSONValue> running = execute(std::string(kTool), std::move(arguments));
  co_return co_await std::move(running);
}

void addApplyTools(AgentToolTable& table) { table.add(std::string(kTool), &requestApplyTool); }

}  // namespace tessaloom::agent
