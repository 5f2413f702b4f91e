// How the agent tools describe long work in the workspace: the running operations with
// their identifiers and requested cancellations, the memory of recent cancellation
// requests, the short text of the write status panel, the reply of an Apply that ended
// before any write started, and whether the session's earlier write is unresolved.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceApplyPresentation.h"
#include "TessaloomApp/workspace/WorkspaceNeighbours.h"
#include "agent-protocol/JSONValue.h"

namespace tessaloom::workspace {
class WorkspaceModel;
}

namespace tessaloom::agent {

using workspace::AgentCancellationReport;

// The newest cancellation requests, oldest first, at most one per operation and at most
// `limit` in all. Each entry is {"operationID", "cancellation": {"source", "reason"}}.
class AgentCancellationRequests {
 public:
  static constexpr size_t limit = 8;

  // Drops an earlier entry of the same operation, appends this one, and drops the oldest
  // entry beyond the limit.
  void record(AgentCancellationReport::Source source, std::string reason, std::string operationID);
  // The first entry of that operation, read back: its source ("unknown" when not text;
  // none when text that names no source) and reason (a fixed sentence when not text).
  std::optional<AgentCancellationReport> recorded(std::string_view operationID) const;

  const std::vector<JSONValue>& entries() const { return entries_; }
  // Direct access for callers that keep entries of their own making.
  std::vector<JSONValue>& mutableEntries() { return entries_; }

 private:
  std::vector<JSONValue> entries_;
};

// The running operations, each {"operationID", "kind", "cancellationRequest"} in the order
// layoutWrite, analysis, activitySync, read.
JSONArray activeOperations(const workspace::WorkspaceModel& model, const AgentCancellationRequests& requests);

// The cancellation the prompt centre recorded for `operation`; none without an operation
// or a record, or when the integration is not the application's own.
std::optional<AgentCancellationReport> promptCenterCancellation(
    const workspace::WorkspaceModel& model, const std::optional<workspace::AgentPromptOperation>& operation);

// {"started": false, "status": "notStarted", "deviceWriteStarted": false,
// "mutationOutcome": "none", "cancellation", "nextAction"} naming `reviewTool`.
JSONValue writeNotStartedReply(const AgentCancellationReport& cancellation, std::string_view reviewTool);

// An earlier write of the loaded Read's session is still unresolved.
bool writeOutcomeUnresolved(const workspace::WorkspaceModel& model);

}  // namespace tessaloom::agent
