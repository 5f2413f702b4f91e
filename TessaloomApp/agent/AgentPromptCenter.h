// The single authority over the native operations AI clients start that need the owner's
// consent (read_iphone, select_device, clear_session, request_apply): at most one pending
// operation and one native prompt, the choice recorded in that prompt, the one-shot
// approval a positive choice turns into, each operation's cancellation and who caused it,
// and the result of the last completed operation. Lives on the main executor; nothing
// here locks or throws on refusal.
#pragma once

#include <coroutine>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "TessaloomApp/agent/AgentNativePrompts.h"
#include "TessaloomApp/workspace/WorkspaceNeighbours.h"
#include "agent-protocol/JSONValue.h"
#include "platform/crypto/Uuid.h"
#include "platform/exec/MainExecutor.h"
#include "platform/exec/Published.h"
#include "platform/exec/Task.h"

namespace tessaloom::agent {

using workspace::AgentApprovalDecision;
using workspace::AgentNativePromptDescriptor;
using workspace::AgentNativePromptOption;
using workspace::WorkspaceAgentPromptContent;

// The JSON form of a report: {"source", "reason"}.
JSONValue cancellationReportJSON(const AgentCancellationReport& report);
// The JSON form of a descriptor sent to AI clients: every field but the fingerprint, an
// absent one as null.
JSONValue descriptorJSON(const AgentNativePromptDescriptor& descriptor);

class AgentPromptCenter final : public workspace::AgentPromptCenter,
                                public std::enable_shared_from_this<AgentPromptCenter> {
 public:
  // Tokens of Reads accepted during a read_iphone operation that are kept at most.
  static constexpr size_t kMaxReadReconstructionTokens = 16;

  // Without a presenter every prompt ends at once (see makeNoPanelPromptPresenter).
  static std::shared_ptr<AgentPromptCenter> make(std::shared_ptr<AgentPromptPresenter> presenter = nullptr);
  ~AgentPromptCenter() override;
  AgentPromptCenter(const AgentPromptCenter&) = delete;
  AgentPromptCenter& operator=(const AgentPromptCenter&) = delete;

  // Replaces the presenter for the prompts shown from now on; none: the no-panel one.
  void setPresenter(std::shared_ptr<AgentPromptPresenter> presenter);

  // ---- Observed state ----

  const exec::Published<std::optional<Operation>>& operation() const override { return operation_; }
  // The prompt now shown, or the last resolved prompt of the current operation.
  const exec::Published<std::optional<AgentNativePromptDescriptor>>& activePrompt() const { return activePrompt_; }
  // {"operationID", "result"} of the last completed operation, kept until the next begins.
  const exec::Published<std::optional<JSONValue>>& lastCompletion() const { return lastCompletion_; }
  // Tokens of Reads accepted during read_iphone operations, oldest first.
  const std::deque<crypto::Uuid>& readReconstructionTokens() const { return readReconstructionTokens_; }
  std::optional<workspace::AgentPromptApproval> approval() const override { return approval_; }

  // ---- Operations ----

  // Publishes a new operation with a fresh identifier; none while an operation or any
  // prompt (also a resolved one) is held.
  std::optional<Operation> beginOperation(const std::string& tool, const std::string& sessionID, int64_t revision);
  // Ends the current operation with `result`: closes its prompt (recorded as cancelled from
  // an unknown source, or closed for an information prompt), adds "cancelled" and
  // "cancellation" to an object result when the operation was cancelled, and publishes
  // lastCompletion. Another identifier: nothing happens.
  void completeOperation(const std::string& operationID, JSONValue result);
  // Cancels the current operation (if any) with this report and closes its prompt.
  void requestCancellation(AgentCancellationReport::Source source, const std::string& reason);
  bool isOperationActive(const std::string& operationID) const override;
  bool isOperationCancelled(const std::string& operationID) const override;
  bool noteReadAccepted(const crypto::Uuid& readAcceptanceToken, const std::string& sessionID,
                        int64_t revision) override;
  bool removeReadReconstructionToken(const crypto::Uuid& readAcceptanceToken) override;
  // Records a choice for the awaiting prompt with this identifier and resumes its caller;
  // a prompt that no longer awaits, or a choice it does not offer, is ignored.
  void receiveChoice(const std::string& promptID, AgentNativePromptChoice choice);
  // Stores the approval of the resolved prompt when it was approved with its positive
  // choice, shows `fingerprint`, and belongs to the live operation of its tool at the
  // prompt's session and revision.
  bool hasApprovedChoice(const std::string& promptID, const std::string& fingerprint, bool accepted);
  AgentApprovalDecision consumeApproval(const std::string& operationID, const std::string& sessionID, int64_t revision,
                                        const std::string& fingerprint) override;

  // {"operationID", "tool", "sessionID", "revision", "status", "cancellation"} of the
  // pending operation; none without one.
  std::optional<JSONValue> operationJSON() const;
  // The report recorded for that operation, if any.
  std::optional<JSONValue> cancellationJSON(const std::string& operationID) const;

  // ---- Native prompts ----

  // Publishes the prompt, opens its panel and answers the recorded choice; cancel at once,
  // showing nothing, when the operation is no longer active or another prompt is held.
  exec::Task<AgentNativePromptChoice> present(AgentNativePromptDescriptor descriptor,
                                              WorkspaceAgentPromptContent content) override;
  // An information prompt with a single Close button; answers close (cancel when it could
  // not be shown).
  exec::Task<AgentNativePromptChoice> requestChoice(std::string operationID, AgentNativePromptKind kind,
                                                    std::string title, std::string message, double height);
  // Confirmations (a positive button and Cancel) are built by the interface's
  // requestConfirmation and shown through present.
  // The Apply prompt for `prompt`; answers apply or cancel.
  exec::Task<AgentNativePromptChoice> requestApplyChoice(workspace::WorkspaceWritePrompt prompt,
                                                         std::string operationID);

  // ---- The MCP prompt tools ----
  // Each answers a reply object or an agent error object. Revisions are -1 when the client
  // gave none that fits; strings are empty when missing.

  // get_pending_prompt: the operation, prompt, cancellation, last completion, whether a
  // positive choice awaits, and what the client should do next.
  JSONValue pendingPromptJSON() const;
  // dismiss_native_prompt: presses the prompt's Cancel or Close button.
  JSONValue dismissPrompt(const std::string& promptID, const std::string& sessionID, int64_t expectedRevision,
                          const std::string& action, const std::string& currentSessionID, int64_t currentRevision);
  // confirm_apply: presses the Apply button of the exact Apply prompt holding the token.
  JSONValue confirmApply(const std::string& operationID, const std::string& promptID, const std::string& sessionID,
                         int64_t expectedRevision, const std::string& proposalToken,
                         const std::string& currentSessionID, int64_t currentRevision);
  // confirm_prompt: presses the positive button of the exact Read replacement, Clear or
  // device selection prompt holding the token.
  JSONValue confirmPrompt(const std::string& operationID, const std::string& promptID, const std::string& sessionID,
                          int64_t expectedRevision, const std::string& confirmationToken,
                          const std::string& currentSessionID, int64_t currentRevision);

 private:
  // The caller of present suspended until a choice is recorded; shared with its awaiter so
  // either may outlive the other.
  struct Waiter {
    std::coroutine_handle<> handle;
    exec::MainExecutor* executor = nullptr;
    std::optional<AgentNativePromptChoice> choice;
  };
  class ChoiceAwaiter;

  explicit AgentPromptCenter(std::shared_ptr<AgentPromptPresenter> presenter);
  // Resumes the suspended caller (on its executor, never inside this call) with `choice`.
  static void resume(const std::shared_ptr<Waiter>& waiter, AgentNativePromptChoice choice);
  // The session and revision of the current operation; empty and -1 without one.
  std::pair<std::string, int64_t> currentOperationStamp() const;
  // Publishes the prompt, remembers its waiting caller and opens its panel.
  void show(const std::shared_ptr<Waiter>& waiter, AgentNativePromptDescriptor descriptor,
            const WorkspaceAgentPromptContent& content);
  // Closes the shown panel with `choice`, as if its button had been pressed.
  void dismissWith(AgentNativePromptChoice choice);

  exec::Published<std::optional<AgentNativePromptDescriptor>> activePrompt_;
  exec::Published<std::optional<Operation>> operation_;
  exec::Published<std::optional<JSONValue>> lastCompletion_;
  std::optional<workspace::AgentPromptApproval> approval_;
  std::set<std::string> cancelledOperationIDs_;
  std::map<std::string, AgentCancellationReport> cancellations_;
  std::optional<AgentCancellationReport> requestedCancellation_;
  std::deque<crypto::Uuid> readReconstructionTokens_;
  std::shared_ptr<Waiter> pendingContinuation_;
  AgentPromptPresenter::Dismiss dismissPresentation_;
  std::shared_ptr<AgentPromptPresenter> presenter_;
};

}  // namespace tessaloom::agent
