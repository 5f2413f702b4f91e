// The workspace's executor of AI-client tool calls: one object per workspace model, made on
// first use through the model's agent tools, holding the model by reference (the model owns
// it). Every call goes through the same frame: the catalog check of the arguments, the
// session, revision and busy gates of the tools that change the workspace, the tool's own
// handler, the folding of large change replies, and the session stamp that every reply
// carries. Tool failures never escape: every thrown error becomes an agent error object.
//
// The tools themselves live in groups, each in its own file, registering its handlers into
// an AgentToolTable in one function. The frame holds the table the dispatcher was made with.
// The groups' files:
//   AgentToolTable.cpp           the table, get_workflow_guide, standardAgentToolTable
//   AgentQueryTools.h            the query groups: AgentStatusTools.cpp,
//                                AgentWorkspaceQueryTools.cpp, AgentActivityQueryTools.cpp,
//                                AgentSessionTools.cpp
//   AgentIconPages               get_icons
//   AgentEditRunner.h            the editing groups: AgentItemEditTools.cpp,
//                                AgentWholeLayoutTools.cpp, AgentOptimizeTools.cpp,
//                                AgentActivityTools.cpp
//   AgentNativeTools.cpp         read_iphone, select_device, clear_session
//                                (run by AgentNativeOperations.cpp after the owner's answer)
//   AgentApplyOperation.cpp      request_apply and its native operation
// The prompt tools (get_pending_prompt, dismiss_native_prompt, confirm_apply,
// confirm_prompt) are the prompt centre's (AgentPromptTools.cpp), routed there by the
// agent integration.
//
// Runs on the main executor only; it uses no locks.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "TessaloomApp/agent/AgentNeighbours.h"
#include "TessaloomApp/agent/AgentOperationStatus.h"
#include "TessaloomApp/workspace/WorkspaceModelTypes.h"
#include "TessaloomApp/workspace/WorkspaceNeighbours.h"
#include "TessaloomLayout/editor/EditError.h"
#include "agent-protocol/AgentToolCatalog.h"
#include "agent-protocol/JSONValue.h"
#include "platform/crypto/Uuid.h"
#include "platform/exec/Task.h"

namespace tessaloom::workspace {
class WorkspaceModel;
}

namespace tessaloom::agent {

class WorkspaceAgentToolDispatcher;

// One tool's handler: answers the tool's result (any JSON value; the frame folds, wraps and
// stamps it) or throws; the frame maps what it throws. Handlers are plain functions or
// captureless lambdas, so that no coroutine outlives a capture. `arguments` stays alive
// until the handler's task ends. The handler runs after the frame's gates have passed.
using AgentToolHandler = exec::Task<JSONValue> (*)(WorkspaceAgentToolDispatcher& tools, const JSONValue& arguments);

// The handlers by exact tool name.
class AgentToolTable {
 public:
  // Registers `handler` for `name`, replacing an earlier one.
  void add(std::string name, AgentToolHandler handler);
  // The handler of exactly `name`; nullptr when none is registered.
  AgentToolHandler find(std::string_view name) const;
  size_t size() const { return handlers_.size(); }

 private:
  std::unordered_map<std::string, AgentToolHandler, ToolNameHash, std::equal_to<>> handlers_;
};

// The tool groups. Each registers its handlers into the table.
// get_workflow_guide.
void addFrameTools(AgentToolTable& table);
// Status, device readiness, workspace and layout queries, activity queries, recent reads,
// recovery, update and cancellation tools.
void addQueryTools(AgentToolTable& table);
// get_icons.
void addIconTools(AgentToolTable& table);
// The editing tools, whole-layout tools, optimise and prepare-Apply, activity changes and
// preferences.
void addEditTools(AgentToolTable& table);
// read_iphone, select_device and clear_session: reached only from an owner-approved native
// operation.
void addNativeOperationTools(AgentToolTable& table);
// request_apply: reached only from an owner-approved native operation.
void addApplyTools(AgentToolTable& table);

// The application's table: every group above, built once.
const AgentToolTable& standardAgentToolTable();

// The fixed texts of the frame's own replies.
namespace AgentToolReplyText {
inline constexpr std::string_view workspaceHint = "Call get_workspace and use its current identifiers and revision.";
inline constexpr std::string_view schemaHint = "Adjust the arguments to match the advertised tool schema.";
inline constexpr std::string_view compactNextAction =
    "Call get_workspace for the current working layout or get_layout_diff for the full change details.";
}  // namespace AgentToolReplyText

class WorkspaceAgentToolDispatcher final : public workspace::WorkspaceAgentTools, public AgentToolDispatcher {
 public:
  // One continuation cursor of a paged get_icons listing.
  struct IconPageCursorState {
    std::string sessionID;            // the model's sessionID when the cursor was made
    uint64_t revision = 0;            // the model's sessionRevision then
    crypto::Uuid artworkGeneration;   // the model's artwork generation then
    std::vector<std::string> appIDs;  // the whole listing being paged, in order
    int64_t offset = 0;               // where the next page starts in appIDs
    int64_t limit = 0;                // the listing's page size
    int64_t missingCount = 0;         // apps without an icon so far
    int64_t tooLargeCount = 0;        // icons left out for size so far
    bool operator==(const IconPageCursorState&) const = default;
  };

  // `model` must outlive the dispatcher (the model owns it). `table` is the application's
  // unless given; it must outlive the dispatcher too.
  explicit WorkspaceAgentToolDispatcher(workspace::WorkspaceModel& model,
                                        const AgentToolTable& table = standardAgentToolTable());

  workspace::WorkspaceModel& model() const { return model_; }

  // ---- Entries ----------------------------------------------------------------------------

  // Runs one tool call through the frame; always answers a stamped JSON object.
  exec::Task<JSONValue> execute(std::string tool, JSONValue arguments) override;
  // Runs the pending native operation `operationID` of read_iphone, select_device,
  // clear_session or request_apply: checks it against the live workspace, asks the owner
  // where the tool needs it, runs the tool through execute and answers the final result.
  exec::Task<JSONValue> performNativeOperation(std::string tool, JSONValue arguments, std::string operationID) override;
  // Empties the icon-page cursor store; the model calls it on every new revision and
  // every new artwork generation.
  void clearIconPageCursors() override;

  // ---- Replies ------------------------------------------------------------------------------

  // Wraps a value that is not an object as {"result": value}, sets "sessionID" and
  // "revision" to the model's, and sets "error"."currentRevision" when "error" is an object.
  JSONValue stampSession(JSONValue value) const;
  // makeAgentError followed by stampSession.
  JSONValue makeStampedError(std::string code, std::string message, bool retryable, std::string suggestedAction) const;
  // The stamped reply of an error a handler threw.
  JSONValue errorReply(const std::exception_ptr& error) const;

  // The texts of an EDIT_REFUSED reply for `error`.
  struct EditRefusalText {
    std::string message;
    std::string suggestedAction;
    bool operator==(const EditRefusalText&) const = default;
  };
  static EditRefusalText editRefusal(const editor::EditError& error);

  // Folds the workspace and diff of a change reply into "changeSummary" when the tool is
  // not read-only, `arguments`.includeDetails is not true, and the result is an object
  // without "error" holding "workspace" or "diff". Anything else is answered unchanged.
  static JSONValue compactChangeReply(std::string_view tool, const JSONValue& arguments, JSONValue result);
  // Whether a change reply of `tool` called with `arguments` is folded: the tool is not
  // read-only and includeDetails is not true. A handler may then leave out a "workspace" it
  // would build only to have it dropped, as long as the reply keeps a "workspace" or "diff".
  static bool foldsChangeReplies(std::string_view tool, const JSONValue& arguments);

  // The paged tools' own check of "sessionID" and "expectedRevision": STALE_CAPTURE with
  // `captureMessage`, then STALE_REVISION with `revisionMessage`, both with suggested
  // actions built around `hint`; none when both match.
  std::optional<JSONValue> checkSessionAndRevision(const JSONValue& arguments, std::string_view captureMessage,
                                                   std::string_view revisionMessage, std::string_view hint) const;

  // The untested-iOS sentence for the loaded capture's phone; none without a capture, an
  // identity, or for a tested version.
  std::optional<std::string> untestedIOSWarning() const;
  // None when `arguments`.acknowledgeUntestedIOS is true or the phone's iOS is tested;
  // otherwise the stamped UNTESTED_IOS error.
  std::optional<JSONValue> acknowledgeUntestedIOS(const JSONValue& arguments) const;

  // ---- State the tools share -------------------------------------------------------------

  // The recent cancellation requests (at most 8); they outlive revisions and sessions.
  AgentCancellationRequests& cancellationRequests() { return cancellationRequests_; }
  const AgentCancellationRequests& cancellationRequests() const { return cancellationRequests_; }

  // The live get_icons cursors by cursor string, and the same strings oldest first. Both are
  // emptied together by clearIconPageCursors; get_icons keeps them at most
  // iconPageCursorLimit.
  std::map<std::string, IconPageCursorState> iconPageCursors;
  std::vector<std::string> iconPageCursorOrder;
  static constexpr size_t iconPageCursorLimit = 8;

  // ---- Native operations -------------------------------------------------------------------

  // The owner's confirmation of a snapshot action (clear_session, select_device) for
  // `operation`: shows `copy` through the prompt centre and, after an approval that is still
  // current, runs the tool through execute. `refusal` holds the members answered when the
  // owner did not confirm; `conflictMessage` and `staleMessage` are the STALE_PROMPT texts.
  exec::Task<JSONValue> confirmSnapshotAction(workspace::AgentPromptOperation operation,
                                              workspace::WorkspaceSnapshotPromptCopy copy, JSONValue arguments,
                                              JSONObject refusal, std::string conflictMessage,
                                              std::string staleMessage);
  // The request_apply branch of a native operation, after the common checks: the Apply
  // prompt and, only after the owner's current approval, the tool through execute.
  exec::Task<JSONValue> runApplyOperation(workspace::AgentPromptOperation operation, JSONValue arguments);

 private:
  // Steps 3 to 6 of a call: the session, revision and busy gates; none when the tool may run.
  std::optional<JSONValue> gateRefusal(std::string_view tool, const JSONValue& arguments) const;
  bool busyGateAdmits(std::string_view tool) const;

  workspace::WorkspaceModel& model_;
  const AgentToolTable& table_;
  AgentCancellationRequests cancellationRequests_;
};

}  // namespace tessaloom::agent
