// The MCP tools with which an AI client follows and answers the prompt centre's native
// prompts: get_pending_prompt, dismiss_native_prompt, confirm_apply and confirm_prompt.
// They press only the buttons the prompt offers, and only for the exact prompt, session,
// revision and one-use token the client names.
#include <algorithm>

#include "TessaloomApp/agent/AgentPromptCenter.h"
#include "agent-protocol/AgentErrorCodes.h"
#include "agent-protocol/AgentIPCError.h"

namespace tessaloom::agent {

namespace {

using Choice = AgentNativePromptChoice;
using Status = AgentNativePromptStatus;

// pendingPromptJSON sends this text only while an Apply prompt awaits its choice. Any other prompt
// kind with an awaiting positive choice gets kConfirmNextAction, because the two are answered by
// different tools with different tokens.
constexpr const char* kApplyNextAction =
    "Review the exact Apply summary and recovery note. Continue only when the user's instruction already authorizes "
    "this layout write; do not ask twice. confirm_apply resolves that exact prompt, or the owner can choose Apply in "
    "Tessaloom. Poll the operation and inspect writeOutcome and recovery state.";
constexpr const char* kConfirmNextAction =
    "Review the exact Read replacement, device selection or Clear text with the owner. After the owner directs that "
    "action, confirm_prompt can resolve it with the current confirmationToken; otherwise dismiss it with Cancel. Poll "
    "get_pending_prompt for completion.";
// Used when an operation is running but no positive choice awaits: before a prompt is shown, after
// it was resolved, or while it offers no option with the confirm role.
constexpr const char* kPollNextAction =
    "Poll get_pending_prompt for the current operation or dismiss its Cancel/Close choice when available.";
constexpr const char* kIdleNextAction = "No native operation is pending.";

// Stored as the reason in the cancellation report when the client picks cancel, so it reaches
// clients as data and not only as an internal note.
constexpr const char* kDismissReason = "The MCP client requested dismissal with dismiss_native_prompt.";

JSONValue orNull(const std::optional<JSONValue>& value) { return value ? *value : JSONValue(); }

// An empty role accepts the option whatever its role. Dismissal and confirmApply pass "" and look
// at the value alone, while confirmPrompt also demands the "confirm" role.
bool hasOption(const AgentNativePromptDescriptor& prompt, Choice value, std::string_view role) {
  return std::any_of(prompt.choices.begin(), prompt.choices.end(), [&](const AgentNativePromptOption& option) {
    return option.value == value && (role.empty() || option.role == role);
  });
}

// Goes by the option's role, not its value, so it covers every prompt kind. A prompt that is
// already resolved gives false even though it still lists its choices.
bool awaitsPositiveChoice(const AgentNativePromptDescriptor& prompt) {
  return prompt.status == Status::awaitingNativeChoice &&
         std::any_of(prompt.choices.begin(), prompt.choices.end(),
                     [](const AgentNativePromptOption& option) { return option.role == "confirm"; });
}

// dismissPrompt gives this one answer for any mismatch of prompt, status, session or revision. The
// confirm tools build their own errors instead, with separate codes for session, revision and
// token.
JSONValue stalePromptError() {
  return makeAgentError(AgentErrorCode::kStalePrompt, "This native prompt is no longer current.", true,
                        "Call get_pending_prompt and use its promptID, sessionID and revision.");
}

}  // namespace

// Changes nothing, so a client may poll it freely. All six keys are present in each reply, with
// null for what is absent, so a client can tell "nothing held" without testing for missing keys.
JSONValue AgentPromptCenter::pendingPromptJSON() const {
  const std::optional<Operation>& current = operation_.get();
  const std::optional<AgentNativePromptDescriptor>& prompt = activePrompt_.get();
  const bool approvalPending = prompt && awaitsPositiveChoice(*prompt);
  const char* nextAction = kIdleNextAction;
  // The awaiting choice is tested before the operation because both normally hold at once, and the
  // prompt's advice is the more specific. For example, an operation whose prompt was already
  // approved falls through to the polling text.
  if (approvalPending) {
    nextAction = prompt->kind == AgentNativePromptKind::apply ? kApplyNextAction : kConfirmNextAction;
  } else if (current) {
    nextAction = kPollNextAction;
  }
  return JSONObject{
      {"operation", orNull(operationJSON())},
      {"prompt", prompt ? descriptorJSON(*prompt) : JSONValue()},
      {"cancellation", current ? orNull(cancellationJSON(current->id)) : JSONValue()},
      {"lastCompletion", orNull(lastCompletion_.get())},
      {"nativeApprovalPending", JSONValue(approvalPending)},
      {"nextAction", JSONValue(nextAction)},
  };
}

// Validates the exact prompt first, then the action, and only then records and presses. A refusal
// therefore leaves the prompt and the cancellation records untouched.
JSONValue AgentPromptCenter::dismissPrompt(const std::string& promptID, const std::string& sessionID,
                                           int64_t expectedRevision, const std::string& action,
                                           const std::string& currentSessionID, int64_t currentRevision) {
  const std::optional<AgentNativePromptDescriptor>& prompt = activePrompt_.get();
  // The null test must stay first, since the later terms dereference the prompt. The client, the
  // prompt and the workspace must all agree: with a prompt and request at revision 7 and the
  // workspace at 8, the request is stale. A missing revision arrives as -1 and fails against any
  // prompt stamped 0 or higher.
  if (!prompt || prompt->promptID != promptID || prompt->status != Status::awaitingNativeChoice ||
      prompt->sessionID != sessionID || prompt->revision != expectedRevision || prompt->sessionID != currentSessionID ||
      currentRevision != expectedRevision) {
    return stalePromptError();
  }
  // Exact, case-sensitive match. Every other action, "apply" included, yields no choice, so a
  // positive button cannot be pressed through this tool.
  const std::optional<Choice> choice = action == "cancel"  ? std::optional(Choice::cancel)
                                       : action == "close" ? std::optional(Choice::close)
                                                           : std::nullopt;
  // The button must really be on this prompt: "cancel" is refused for an information prompt that
  // has only Close.
  if (!choice || !hasOption(*prompt, *choice, "")) {
    return makeAgentError(AgentErrorCode::kInvalidPromptAction,
                          "Only the native prompt\u2019s Cancel or Close choice can be requested here.", false,
                          "Use action cancel or close for the matching prompt.");
  }

  // Copied before the dismissal, which changes the published prompt, because the cancellation
  // lookup afterwards still needs the identifier.
  const std::string operationID = prompt->operationID;
  // Only cancel records a report; close merely acknowledges the prompt. The report is stored
  // before dismissWith so that whatever runs during the dismissal already finds the client named
  // as the source.
  if (*choice == Choice::cancel) {
    const AgentCancellationReport report{AgentCancellationReport::Source::mcpClient, kDismissReason};
    cancellations_[operationID] = report;
    requestedCancellation_ = report;
  }
  dismissWith(*choice);

  JSONObject reply{{"dismissed", JSONValue(true)}, {"promptID", JSONValue(promptID)}, {"action", JSONValue(action)}};
  // Looks up the operation's report rather than the action, so a close also carries these keys if
  // the operation had been cancelled earlier.
  if (const std::optional<JSONValue> cancellation = cancellationJSON(operationID)) {
    reply["cancellationRequested"] = JSONValue(true);
    reply["cancellation"] = *cancellation;
  }
  return JSONValue(std::move(reply));
}

// Checks run from identity to session, revision and token, and the first failure decides the error
// code. Nothing is pressed until all four pass.
JSONValue AgentPromptCenter::confirmApply(const std::string& operationID, const std::string& promptID,
                                          const std::string& sessionID, int64_t expectedRevision,
                                          const std::string& proposalToken, const std::string& currentSessionID,
                                          int64_t currentRevision) {
  const std::optional<Operation>& current = operation_.get();
  const std::optional<AgentNativePromptDescriptor>& prompt = activePrompt_.get();
  // Passing this guarantees that both the operation and the prompt exist, which the checks below
  // rely on when they dereference them. An operation already marked cancelled is refused even if
  // its prompt still awaits.
  if (!current || current->id != operationID || !prompt || prompt->promptID != promptID ||
      prompt->operationID != operationID || prompt->status != Status::awaitingNativeChoice ||
      !hasOption(*prompt, Choice::apply, "") || prompt->kind != AgentNativePromptKind::apply ||
      current->tool != "request_apply" || cancelledOperationIDs_.contains(operationID)) {
    return makeAgentError(
        AgentErrorCode::kStalePrompt, "The exact pending Apply confirmation is no longer awaiting a choice.", true,
        "Call get_pending_prompt and inspect the current operation and recovery state before acting.");
  }
  if (sessionID != currentSessionID || sessionID != current->sessionID || sessionID != prompt->sessionID) {
    return makeAgentError(AgentErrorCode::kStaleSession,
                          "The Apply confirmation belongs to a different Tessaloom session.", true,
                          "Call get_status and get_pending_prompt, then review the current Apply proposal.");
  }
  // All three revisions must equal the expected one. If the prompt and operation were made at 4
  // and the draft is now at 5, a client sending 4 fails on the current revision, and one sending 5
  // fails on the operation's.
  if (currentRevision != expectedRevision || current->revision != expectedRevision ||
      prompt->revision != expectedRevision) {
    return makeAgentError(
        AgentErrorCode::kStaleRevision, "The draft changed after this Apply confirmation was prepared.", true,
        "Call get_status and get_pending_prompt, then prepare and review the current proposal again.");
  }
  // The empty test matters because a missing argument arrives as an empty string, which would
  // otherwise equal an empty token.
  if (!prompt->proposalToken || prompt->proposalToken->empty() || *prompt->proposalToken != proposalToken) {
    return makeAgentError(AgentErrorCode::kStaleProposal,
                          "The proposal token does not match the current Apply confirmation.", true,
                          "Call get_pending_prompt and review the exact current Apply proposal before confirming.");
  }

  dismissWith(Choice::apply);

  // dismissWith reports nothing back, so the published prompt is read again. Success is claimed
  // only if the same prompt now stands approved with apply recorded.
  const std::optional<AgentNativePromptDescriptor>& resolved = activePrompt_.get();
  if (!resolved || resolved->promptID != promptID || resolved->status != Status::approved ||
      resolved->selectedChoice != Choice::apply) {
    return makeAgentError(AgentErrorCode::kPromptResolutionFailed,
                          "Tessaloom could not resolve the pending Apply confirmation.", false,
                          "Inspect get_pending_prompt and get_status before taking further action.");
  }
  return JSONObject{
      {"approved", JSONValue(true)},
      {"confirmationResolved", JSONValue(true)},
      {"operationID", JSONValue(operationID)},
      {"promptID", JSONValue(promptID)},
      {"message", JSONValue("The Apply confirmation was accepted. This does not establish that an iPhone write started "
                            "or succeeded; inspect the operation and recovery state.")},
  };
}

// Follows the same order of checks as confirmApply, but derives the button to press from the
// prompt's kind and matches confirmationToken instead of the proposal token.
JSONValue AgentPromptCenter::confirmPrompt(const std::string& operationID, const std::string& promptID,
                                           const std::string& sessionID, int64_t expectedRevision,
                                           const std::string& confirmationToken, const std::string& currentSessionID,
                                           int64_t currentRevision) {
  const std::optional<Operation>& current = operation_.get();
  const std::optional<AgentNativePromptDescriptor>& prompt = activePrompt_.get();
  // Apply is left out on purpose of this list, so an Apply prompt is refused here and has to go
  // through confirmApply with its proposal token.
  const bool confirmableKind = prompt && (prompt->kind == AgentNativePromptKind::readReplacement ||
                                          prompt->kind == AgentNativePromptKind::clearSnapshot ||
                                          prompt->kind == AgentNativePromptKind::selectDevice);
  const std::optional<Choice> positive = prompt ? positiveChoice(prompt->kind) : std::nullopt;
  // Cancel stands in for no positive choice; the check below refuses that before `choice` is used.
  const Choice choice = positive.value_or(Choice::cancel);
  // The tool approved for the prompt's kind must be the running operation's tool. A kind without
  // such a tool compares unequal, because the right-hand side always holds a value.
  if (!current || current->id != operationID || !prompt || prompt->promptID != promptID ||
      prompt->operationID != operationID || prompt->status != Status::awaitingNativeChoice ||
      cancelledOperationIDs_.contains(operationID) || !confirmableKind || !positive ||
      !hasOption(*prompt, choice, "confirm") ||
      approvedTool(prompt->kind) != std::optional<std::string_view>(current->tool)) {
    return makeAgentError(AgentErrorCode::kStalePrompt,
                          "This positive Tessaloom prompt choice is no longer current or supported.", true,
                          "Call get_pending_prompt and inspect the current operation before acting.");
  }
  if (sessionID != currentSessionID || sessionID != current->sessionID || sessionID != prompt->sessionID) {
    return makeAgentError(AgentErrorCode::kStaleSession, "This Tessaloom prompt belongs to a different session.", true,
                          "Call get_status and get_pending_prompt, then review the current action.");
  }
  if (expectedRevision != currentRevision || expectedRevision != current->revision ||
      expectedRevision != prompt->revision) {
    return makeAgentError(AgentErrorCode::kStaleRevision, "The workspace changed after this prompt was prepared.", true,
                          "Call get_status and get_pending_prompt, then review the current action again.");
  }
  // As with the proposal token, an absent or empty stored token never matches, even when the
  // client sends an empty one.
  if (!prompt->confirmationToken || prompt->confirmationToken->empty() ||
      *prompt->confirmationToken != confirmationToken) {
    return makeAgentError(AgentErrorCode::kStaleConfirmation,
                          "The confirmation token does not match the current Tessaloom prompt.", true,
                          "Call get_pending_prompt and review its current text and choices.");
  }

  dismissWith(choice);

  // Compares with the choice derived from the kind, so a prompt that ended with any other choice
  // is reported as a failure rather than as approved.
  const std::optional<AgentNativePromptDescriptor>& resolved = activePrompt_.get();
  if (!resolved || resolved->promptID != promptID || resolved->status != Status::approved ||
      resolved->selectedChoice != choice) {
    return makeAgentError(AgentErrorCode::kPromptResolutionFailed,
                          "Tessaloom could not resolve the pending prompt choice.", false,
                          "Inspect get_pending_prompt and get_status before taking further action.");
  }
  // Approval covers the prompt alone; the operation's own result appears later through
  // get_pending_prompt. The choice is returned because, unlike in confirmApply, it varies with the
  // kind.
  return JSONObject{
      {"approved", JSONValue(true)},
      {"confirmationResolved", JSONValue(true)},
      {"operationID", JSONValue(operationID)},
      {"promptID", JSONValue(promptID)},
      {"choice", JSONValue(rawValue(choice))},
      {"message", JSONValue("The exact Tessaloom prompt choice was accepted. Inspect the operation status for its "
                            "outcome.")},
  };
}

}  // namespace tessaloom::agent
