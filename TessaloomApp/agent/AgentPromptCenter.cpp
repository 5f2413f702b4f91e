/*
 * Runs at most one agent operation at a time and ties the owner's choices in native prompts to it.
 * A caller begins an operation and awaits a prompt; show hands it to the presenter, and
 * receiveChoice records the answer and resumes the caller. Where consent is needed,
 * hasApprovedChoice turns the resolved prompt into an approval and consumeApproval spends it once.
 * completeOperation closes what is still open and publishes the result. Session, revision and
 * fingerprint travel with prompt and approval, so a choice counts only for the state it was shown
 * for.
 */
#include "TessaloomApp/agent/AgentPromptCenter.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace tessaloom::agent {

namespace {

using Choice = AgentNativePromptChoice;
using Status = AgentNativePromptStatus;
using Source = AgentCancellationReport::Source;

// Used when completeOperation has to end a prompt that is still open, whereas kNativeCancelReason
// covers a Cancel that no recorded request preceded.
constexpr const char* kUnknownEndReason =
    "The prompt operation ended before a choice was recorded; the cancellation source is unknown.";
constexpr const char* kNativeCancelReason = "The Cancel choice was selected in the native Tessaloom prompt.";

JSONValue optionalPromptText(const std::optional<std::string>& text) { return text ? JSONValue(*text) : JSONValue(); }

// Close as the sole choice marks a notice. receiveChoice and completeOperation treat Cancel on it
// as Close, so dismissing a notice does not cancel its operation.
bool isInformationPrompt(const AgentNativePromptDescriptor& prompt) {
  return prompt.choices.size() == 1 && prompt.choices.front().value == Choice::close;
}

// Lets receiveChoice drop an answer the prompt did not list, such as Apply on a notice.
bool offers(const AgentNativePromptDescriptor& prompt, Choice choice) {
  return std::any_of(prompt.choices.begin(), prompt.choices.end(),
                     [choice](const AgentNativePromptOption& option) { return option.value == choice; });
}

std::string newIdentifier() { return crypto::Uuid::random().text(); }

}  // namespace

JSONValue cancellationReportJSON(const AgentCancellationReport& report) { return report.json(); }

// Optional fields stay present with a default JSONValue, so the keys do not vary. The fingerprint
// is not among them.
JSONValue descriptorJSON(const AgentNativePromptDescriptor& descriptor) {
  JSONArray choices;
  for (const AgentNativePromptOption& option : descriptor.choices) {
    choices.push_back(JSONObject{{"value", JSONValue(rawValue(option.value))},
                                 {"label", JSONValue(option.label)},
                                 {"role", JSONValue(option.role)}});
  }
  return JSONObject{
      {"promptID", JSONValue(descriptor.promptID)},
      {"operationID", JSONValue(descriptor.operationID)},
      {"sessionID", JSONValue(descriptor.sessionID)},
      {"revision", JSONValue::integer(descriptor.revision)},
      {"kind", JSONValue(rawValue(descriptor.kind))},
      {"title", JSONValue(descriptor.title)},
      {"message", JSONValue(descriptor.message)},
      {"details", optionalPromptText(descriptor.details)},
      {"choices", JSONValue(std::move(choices))},
      {"status", JSONValue(rawValue(descriptor.status))},
      {"selectedChoice", descriptor.selectedChoice ? JSONValue(rawValue(*descriptor.selectedChoice)) : JSONValue()},
      {"proposalToken", optionalPromptText(descriptor.proposalToken)},
      {"confirmationToken", optionalPromptText(descriptor.confirmationToken)},
  };
}

// Suspends the caller of present and shows the prompt while it is suspended. Holds only
// pointers into the awaiting frame, so copies of it are harmless.
class AgentPromptCenter::ChoiceAwaiter {
 public:
  ChoiceAwaiter(AgentPromptCenter* center, std::shared_ptr<Waiter>* waiter, AgentNativePromptDescriptor* descriptor,
                WorkspaceAgentPromptContent* content) noexcept
      : center_(center), waiter_(waiter), descriptor_(descriptor), content_(content) {}
  // Suspends every time, because the prompt is shown from await_suspend.
  bool await_ready() const noexcept { return false; }
  // The constraint gives access to the promise's executor, which resume needs to post the caller
  // back to where it ran.
  template <exec::detail::ExecPromise P>
  void await_suspend(std::coroutine_handle<P> awaiting) {
    (*waiter_)->handle = awaiting;
    (*waiter_)->executor = awaiting.promise().executor;
    // Must follow the two stores above: a presenter may answer inside show, and resume can
    // continue the caller only if the handle is already there.
    center_->show(*waiter_, std::move(*descriptor_), *content_);
  }
  void await_resume() const noexcept {}

 private:
  AgentPromptCenter* center_;
  std::shared_ptr<Waiter>* waiter_;
  AgentNativePromptDescriptor* descriptor_;
  WorkspaceAgentPromptContent* content_;
};

// The centre must be owned by a shared_ptr: show relies on weak_from_this, which would otherwise
// be empty, and every choice from a panel would be dropped.
std::shared_ptr<AgentPromptCenter> AgentPromptCenter::make(std::shared_ptr<AgentPromptPresenter> presenter) {
  return std::shared_ptr<AgentPromptCenter>(new AgentPromptCenter(std::move(presenter)));
}

AgentPromptCenter::AgentPromptCenter(std::shared_ptr<AgentPromptPresenter> presenter) {
  setPresenter(std::move(presenter));
}

AgentPromptCenter::~AgentPromptCenter() {
  // A caller still waiting for a choice would never resume: it gets Cancel instead. The
  // open panel's later choice is dropped by its respond callable.
  if (std::shared_ptr<Waiter> waiter = std::exchange(pendingContinuation_, nullptr)) resume(waiter, Choice::cancel);
}

void AgentPromptCenter::setPresenter(std::shared_ptr<AgentPromptPresenter> presenter) {
  // Null is replaced by the presenter without a panel, so show can call presenter_ without testing
  // it.
  presenter_ = presenter ? std::move(presenter) : makeNoPanelPromptPresenter();
}

void AgentPromptCenter::resume(const std::shared_ptr<Waiter>& waiter, AgentNativePromptChoice choice) {
  // The first choice wins. A second resume of the same coroutine handle would be undefined
  // behaviour, so later calls stop here.
  if (!waiter || waiter->choice) return;
  waiter->choice = choice;
  // Without a suspended caller the choice is only stored.
  if (!waiter->handle) return;
  if (waiter->executor) {
    // Posting lets the code that reported the choice finish before the caller continues. Without
    // an executor the caller runs inside this call, so callers of resume must have settled their
    // own state first.
    waiter->executor->post([handle = waiter->handle] { handle.resume(); });
  } else {
    waiter->handle.resume();
  }
}

// The empty session and revision -1 are placeholders for no operation. A prompt stamped with them
// is not shown, because present finds its operation inactive.
std::pair<std::string, int64_t> AgentPromptCenter::currentOperationStamp() const {
  const std::optional<Operation>& current = operation_.get();
  if (!current) return {std::string(), -1};
  return {current->sessionID, current->revision};
}

void AgentPromptCenter::dismissWith(AgentNativePromptChoice choice) {
  if (!dismissPresentation_) return;
  // The dismiss callable reports through receiveChoice, which releases it: keep it alive
  // for the call.
  const AgentPromptPresenter::Dismiss dismiss = dismissPresentation_;
  dismiss(choice);
}

// ---- Operations ----

std::optional<AgentPromptCenter::Operation> AgentPromptCenter::beginOperation(const std::string& tool,
                                                                              const std::string& sessionID,
                                                                              int64_t revision) {
  // A prompt that is still held blocks a new operation too, even if it has been answered.
  if (operation_.get() || activePrompt_.get()) return std::nullopt;
  Operation created{newIdentifier(), tool, sessionID, revision};
  operation_.set(created);
  // An approval or result of the previous operation must not be taken for one of this operation.
  approval_.reset();
  lastCompletion_.set(std::nullopt);
  return created;
}

void AgentPromptCenter::completeOperation(const std::string& operationID, JSONValue result) {
  const std::optional<Operation>& current = operation_.get();
  // A late or repeated completion, or one for another operation, changes nothing.
  if (!current || current->id != operationID) return;

  const std::optional<AgentNativePromptDescriptor>& prompt = activePrompt_.get();
  if (prompt && prompt->operationID == operationID) {
    // Read before the dismissal, which can replace the descriptor that prompt refers to.
    const bool information = isInformationPrompt(*prompt);
    // Set before dismissing so that receiveChoice records an unknown source and does not credit
    // the Cancel to the owner.
    requestedCancellation_ = AgentCancellationReport{Source::unknown, kUnknownEndReason};
    dismissWith(Choice::cancel);
    // A panel that did not report its choice must not leave its caller suspended.
    if (std::shared_ptr<Waiter> waiter = std::exchange(pendingContinuation_, nullptr)) {
      resume(waiter, information ? Choice::close : Choice::cancel);
    }
    dismissPresentation_ = nullptr;
    activePrompt_.set(std::nullopt);
  }
  // An approval the tool did not use ends with its operation.
  approval_.reset();

  const auto cancellation = cancellations_.find(operationID);
  // Looked up after the dismissal, which may have just added a report. Only an object can take the
  // two extra fields; any other result is published as it is.
  if (cancellation != cancellations_.end() && result.objectValue()) {
    JSONObject extended = *result.objectValue();
    extended["cancelled"] = JSONValue(true);
    extended["cancellation"] = cancellationReportJSON(cancellation->second);
    result = JSONValue(std::move(extended));
  }

  // From here on the identifier is neither active nor cancelled, and its report survives only
  // inside the published result.
  cancelledOperationIDs_.erase(operationID);
  cancellations_.erase(operationID);
  requestedCancellation_.reset();

  // Published before the operation is cleared, so whoever sees no current operation already finds
  // its result.
  lastCompletion_.set(JSONValue(JSONObject{{"operationID", JSONValue(operationID)}, {"result", std::move(result)}}));
  operation_.set(std::nullopt);
}

// Marks the operation as cancelled but leaves it current; it ends only when completeOperation
// runs. Until then beginOperation keeps refusing, and no further prompt or approval is granted.
void AgentPromptCenter::requestCancellation(AgentCancellationReport::Source source, const std::string& reason) {
  const std::optional<Operation>& current = operation_.get();
  if (!current) return;
  const std::string operationID = current->id;
  const AgentCancellationReport report{source, reason};
  cancellations_[operationID] = report;
  // Stored before the dismissal, so the Cancel that the panel reports carries this source and
  // reason instead of the native one.
  requestedCancellation_ = report;
  cancelledOperationIDs_.insert(operationID);
  approval_.reset();

  const std::optional<AgentNativePromptDescriptor>& prompt = activePrompt_.get();
  if (prompt && prompt->operationID == operationID) dismissWith(Choice::cancel);
}

// While a cancelled operation awaits completion, this is false and isOperationCancelled is true.
// After completion both are false.
bool AgentPromptCenter::isOperationActive(const std::string& operationID) const {
  const std::optional<Operation>& current = operation_.get();
  return current && current->id == operationID && !cancelledOperationIDs_.contains(operationID);
}

bool AgentPromptCenter::isOperationCancelled(const std::string& operationID) const {
  return cancelledOperationIDs_.contains(operationID);
}

// Moves a running read_iphone operation to the session and revision the Read produced and
// remembers its token. False means nothing was changed.
bool AgentPromptCenter::noteReadAccepted(const crypto::Uuid& readAcceptanceToken, const std::string& sessionID,
                                         int64_t revision) {
  // A copy, because operation_ is replaced below while its identifier and tool are still needed.
  const std::optional<Operation> current = operation_.get();
  if (!current || current->tool != "read_iphone" || cancelledOperationIDs_.contains(current->id)) return false;

  const std::optional<AgentNativePromptDescriptor>& prompt = activePrompt_.get();
  if (prompt && prompt->operationID == current->id && prompt->kind == AgentNativePromptKind::readReplacement) {
    // A replacement prompt must be approved for the current stamp, and its approval already spent:
    // an approval_ still present means consumeApproval has not run.
    if (approval_ || prompt->status != Status::approved || prompt->sessionID != current->sessionID ||
        prompt->revision != current->revision) {
      return false;
    }
    // Frees the place for another prompt in the same operation, since present refuses while one is
    // held.
    activePrompt_.set(std::nullopt);
  }

  // The identifier stays, so the caller can go on using it. Approvals are checked against the new
  // stamp from now on.
  operation_.set(Operation{current->id, current->tool, sessionID, revision});

  // A token is kept once, in order of first arrival, and the oldest is dropped beyond the limit.
  if (std::find(readReconstructionTokens_.begin(), readReconstructionTokens_.end(), readAcceptanceToken) ==
      readReconstructionTokens_.end()) {
    readReconstructionTokens_.push_back(readAcceptanceToken);
    if (readReconstructionTokens_.size() > kMaxReadReconstructionTokens) readReconstructionTokens_.pop_front();
  }
  return true;
}

// Each token works once: the first call removes it and answers true, and a second call with the
// same token answers false.
bool AgentPromptCenter::removeReadReconstructionToken(const crypto::Uuid& readAcceptanceToken) {
  const auto found = std::find(readReconstructionTokens_.begin(), readReconstructionTokens_.end(), readAcceptanceToken);
  if (found == readReconstructionTokens_.end()) return false;
  readReconstructionTokens_.erase(found);
  return true;
}

void AgentPromptCenter::receiveChoice(const std::string& promptID, AgentNativePromptChoice choice) {
  const std::optional<AgentNativePromptDescriptor>& current = activePrompt_.get();
  // Only the first answer to the prompt on show counts. Answers from an earlier panel fail the
  // promptID test, and repeated ones fail the status test.
  if (!current || current->promptID != promptID || current->status != Status::awaitingNativeChoice) return;
  // Must come before offers, because a notice does not list Cancel and the answer would be
  // dropped, leaving the caller suspended.
  if (choice == Choice::cancel && isInformationPrompt(*current)) choice = Choice::close;
  if (!offers(*current, choice)) return;

  AgentNativePromptDescriptor resolved = *current;
  resolved.status = choice == Choice::cancel  ? Status::cancelled
                    : choice == Choice::close ? Status::closed
                                              : Status::approved;
  resolved.selectedChoice = choice;
  const std::string operationID = resolved.operationID;
  // The resolved prompt stays in place, since hasApprovedChoice and consumeApproval read it later.
  activePrompt_.set(std::move(resolved));

  if (choice == Choice::cancel) {
    // A report waiting here means the Cancel came from requestCancellation or completeOperation;
    // otherwise it came from the panel.
    const AgentCancellationReport report = requestedCancellation_
                                               ? *requestedCancellation_
                                               : AgentCancellationReport{Source::nativeUI, kNativeCancelReason};
    cancellations_[operationID] = report;
    cancelledOperationIDs_.insert(operationID);
  }

  // Used up by this answer, so a later Cancel is not credited to an old request.
  requestedCancellation_.reset();
  dismissPresentation_ = nullptr;
  // Comes last and empties the member first, because the caller may continue inside resume and
  // present its next prompt.
  if (std::shared_ptr<Waiter> waiter = std::exchange(pendingContinuation_, nullptr)) resume(waiter, choice);
}

// Grants an approval only if the prompt was answered with the positive choice of its kind, shows
// the same fingerprint, and belongs to the current operation, stamp and tool. The caller's own
// accepted flag is required as well but is not enough alone.
bool AgentPromptCenter::hasApprovedChoice(const std::string& promptID, const std::string& fingerprint, bool accepted) {
  const std::optional<AgentNativePromptDescriptor>& prompt = activePrompt_.get();
  if (!prompt || prompt->promptID != promptID || !accepted) return false;
  if (prompt->status != Status::approved || !prompt->selectedChoice) return false;
  if (prompt->fingerprint != fingerprint) return false;
  const std::optional<Choice> positive = positiveChoice(prompt->kind);
  if (!positive || *prompt->selectedChoice != *positive) return false;
  const std::optional<Operation>& current = operation_.get();
  if (!current || prompt->operationID != current->id || cancelledOperationIDs_.contains(current->id)) return false;
  if (prompt->sessionID != current->sessionID || prompt->revision != current->revision) return false;
  // A kind without a tool gives an empty optional, which never equals the current tool's name.
  if (approvedTool(prompt->kind) != std::optional<std::string_view>(current->tool)) return false;
  approval_ = workspace::AgentPromptApproval{current->id, promptID, current->sessionID, current->revision, fingerprint};
  return true;
}

// Answers noAgentOperation when no operation runs, which callers can tell apart from a refusal.
// Otherwise the approval must match the operation, session, revision and fingerprint given here.
AgentApprovalDecision AgentPromptCenter::consumeApproval(const std::string& operationID, const std::string& sessionID,
                                                         int64_t revision, const std::string& fingerprint) {
  const std::optional<Operation>& current = operation_.get();
  if (!current) return AgentApprovalDecision::noAgentOperation;
  // A mismatch here returns before the approval is taken, so it remains for the matching call.
  if (current->id != operationID || current->sessionID != sessionID || current->revision != revision ||
      cancelledOperationIDs_.contains(operationID)) {
    return AgentApprovalDecision::refused;
  }
  // Taken before the remaining checks, so it is spent even if one of them refuses; a second call
  // with the same arguments is refused.
  const std::optional<workspace::AgentPromptApproval> taken = std::exchange(approval_, std::nullopt);
  if (!taken) return AgentApprovalDecision::refused;
  const std::optional<AgentNativePromptDescriptor>& prompt = activePrompt_.get();
  if (!prompt || prompt->promptID != taken->promptID || prompt->operationID != operationID ||
      prompt->status != Status::approved) {
    return AgentApprovalDecision::refused;
  }
  const std::optional<Choice> positive = positiveChoice(prompt->kind);
  if (!positive || prompt->selectedChoice != positive) return AgentApprovalDecision::refused;
  if (prompt->fingerprint != taken->fingerprint) return AgentApprovalDecision::refused;
  if (taken->operationID != operationID || taken->sessionID != sessionID || taken->revision != revision ||
      taken->fingerprint != fingerprint) {
    return AgentApprovalDecision::refused;
  }
  return AgentApprovalDecision::approved;
}

std::optional<JSONValue> AgentPromptCenter::operationJSON() const {
  const std::optional<Operation>& current = operation_.get();
  if (!current) return std::nullopt;
  std::string status = "pending";
  // Cancellation outranks the prompt: an operation cancelled after its prompt was approved reads
  // "cancelled", not "approved". Without a prompt it stays "pending".
  if (cancelledOperationIDs_.contains(current->id)) {
    status = "cancelled";
  } else if (const std::optional<AgentNativePromptDescriptor>& prompt = activePrompt_.get()) {
    status = std::string(rawValue(prompt->status));
  }
  const std::optional<JSONValue> cancellation = cancellationJSON(current->id);
  return JSONValue(JSONObject{
      {"operationID", JSONValue(current->id)},
      {"tool", JSONValue(current->tool)},
      {"sessionID", JSONValue(current->sessionID)},
      {"revision", JSONValue::integer(current->revision)},
      {"status", JSONValue(std::move(status))},
      {"cancellation", cancellation ? *cancellation : JSONValue()},
  });
}

std::optional<JSONValue> AgentPromptCenter::cancellationJSON(const std::string& operationID) const {
  const auto found = cancellations_.find(operationID);
  if (found == cancellations_.end()) return std::nullopt;
  return cancellationReportJSON(found->second);
}

// ---- Native prompts ----

void AgentPromptCenter::show(const std::shared_ptr<Waiter>& waiter, AgentNativePromptDescriptor descriptor,
                             const WorkspaceAgentPromptContent& content) {
  // Copied before the descriptor is moved away, as the callbacks and the checks below still need
  // it.
  const std::string promptID = descriptor.promptID;
  // The waiter and the prompt must be in place before present is called, because a presenter may
  // answer at once and receiveChoice would otherwise find no prompt to resolve.
  pendingContinuation_ = waiter;
  activePrompt_.set(std::move(descriptor));

  // A panel can outlive the centre. The weak pointer does not keep the centre alive, and an answer
  // that comes too late does nothing.
  const std::weak_ptr<AgentPromptCenter> weakCenter = weak_from_this();
  AgentPromptPresenter::Respond respond = [weakCenter, promptID](AgentNativePromptChoice choice) {
    if (const std::shared_ptr<AgentPromptCenter> center = weakCenter.lock()) center->receiveChoice(promptID, choice);
  };
  AgentPromptPresenter::Dismiss dismiss;
  try {
    dismiss = presenter_->present(promptID, content, respond);
  } catch (...) {
    // A panel that could not be opened ends the prompt as its Cancel button would.
    receiveChoice(promptID, Choice::cancel);
    return;
  }
  // A presenter that already reported a choice leaves nothing to dismiss.
  const std::optional<AgentNativePromptDescriptor>& shown = activePrompt_.get();
  // The identifier is compared as well, because a caller resumed during the presenter's call may
  // already have put up another prompt.
  if (shown && shown->promptID == promptID && shown->status == Status::awaitingNativeChoice) {
    dismissPresentation_ = std::move(dismiss);
  }
}

exec::Task<AgentNativePromptChoice> AgentPromptCenter::present(AgentNativePromptDescriptor descriptor,
                                                               WorkspaceAgentPromptContent content) {
  // Both refusals answer Cancel without showing a panel or recording a cancellation, so Cancel
  // alone does not prove that the owner declined.
  if (!isOperationActive(descriptor.operationID)) co_return Choice::cancel;
  if (activePrompt_.get()) co_return Choice::cancel;
  // Shared between this frame and pendingContinuation_, so the choice can still be read after the
  // centre has let go of it.
  std::shared_ptr<Waiter> waiter = std::make_shared<Waiter>();
  ChoiceAwaiter awaiting(this, &waiter, &descriptor, &content);
  co_await awaiting;
  // The center may be gone by now: only the frame's own state is read.
  co_return waiter->choice.value_or(Choice::cancel);
}

exec::Task<AgentNativePromptChoice> AgentPromptCenter::requestChoice(std::string operationID,
                                                                     AgentNativePromptKind kind, std::string title,
                                                                     std::string message, double height) {
  AgentNativePromptDescriptor descriptor;
  descriptor.promptID = newIdentifier();
  descriptor.operationID = std::move(operationID);
  // The stamp is that of the current operation, not of the identifier passed in. If the two
  // differ, present finds the identifier inactive and answers Cancel.
  std::tie(descriptor.sessionID, descriptor.revision) = currentOperationStamp();
  descriptor.kind = kind;
  descriptor.title = title;
  descriptor.message = message;
  // The single Close choice makes this a notice, so it ends in Close even when dismissed, unless
  // present refuses it.
  descriptor.choices = {{Choice::close, "Close", "acknowledge"}};
  descriptor.fingerprint = informationPromptFingerprint(kind, title, message);
  WorkspaceAgentPromptContent content{WorkspaceAgentPromptContent::Information{title, message, height}};
  exec::Task<AgentNativePromptChoice> presenting = present(std::move(descriptor), std::move(content));
  co_return co_await std::move(presenting);
}

exec::Task<AgentNativePromptChoice> AgentPromptCenter::requestApplyChoice(workspace::WorkspaceWritePrompt prompt,
                                                                          std::string operationID) {
  ApplyPromptTexts texts = applyPromptTexts(prompt);
  AgentNativePromptDescriptor descriptor;
  descriptor.promptID = newIdentifier();
  descriptor.operationID = std::move(operationID);
  std::tie(descriptor.sessionID, descriptor.revision) = currentOperationStamp();
  descriptor.kind = AgentNativePromptKind::apply;
  descriptor.title = std::move(texts.title);
  descriptor.message = std::move(texts.message);
  descriptor.choices = {{Choice::apply, std::move(texts.actionTitle), "confirm"},
                        {Choice::cancel, "Cancel", "dismiss"}};
  // Taken from prompt before it is moved into the content below. This is the text an approval must
  // match later.
  descriptor.fingerprint = applyPromptMessage(prompt);
  descriptor.proposalToken = newIdentifier();
  WorkspaceAgentPromptContent content{WorkspaceAgentPromptContent::Write{std::move(prompt)}};
  exec::Task<AgentNativePromptChoice> presenting = present(std::move(descriptor), std::move(content));
  co_return co_await std::move(presenting);
}

}  // namespace tessaloom::agent
