// list_recent_reads, get_recovery_state, get_update_status, check_for_updates and
// cancel_operation: the tools around the Apply path.
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/agent/AgentDeviceProjections.h"
#include "TessaloomApp/agent/AgentIntegrationModel.h"
#include "TessaloomApp/agent/AgentQueryTools.h"
#include "TessaloomApp/agent/AgentSetupLocation.h"
#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "agent-protocol/AgentErrorCodes.h"
#include "agent-protocol/AgentIPCError.h"

namespace tessaloom::agent {
namespace {

using model::ApplyRecoveryError;
using workspace::AgentActionError;
using workspace::AgentActionErrorCase;
using workspace::AgentCancellationReport;
using workspace::WorkspaceModel;

// One constant feeds the recorded request, the report handed to a write and the report in the
// reply, so the client sees the same wording wherever the cancellation shows up.
constexpr const char* kCancelOperationReason = "The MCP client requested cancellation with cancel_operation.";

// The capture and its device identifier are looked up once and passed to each row, so all rows are
// judged against the same loaded Read. With no recent reads the reply still carries an empty
// "reads" array.
exec::Task<JSONValue> listRecentReads(WorkspaceAgentToolDispatcher& tools, const JSONValue&) {
  const WorkspaceModel& model = tools.model();
  const std::optional<model::ImportedCustomization>& capture = model.readSession().capture.get();
  const std::optional<std::string> identifier = captureDeviceIdentifier(capture);
  JSONArray reads;
  for (const stores::RecentRead& read : model.readSession().recentReads())
    reads.push_back(recentReadJSON(read, capture, identifier));
  co_return JSONObject{{"reads", std::move(reads)}, {"canRestore", model.readSession().canRestoreSavedRead()}};
}

// Combines stored state with one live test. "activeSessionWriteCheck" ends as "noTarget" (nothing
// to test), "ready" (the snapshot call returned), "unresolved" or "unavailable" (it threw). The
// message starts as the stored one and is replaced only when the test throws, so a "ready" answer
// can still carry an earlier unresolved message.
exec::Task<JSONValue> getRecoveryState(WorkspaceAgentToolDispatcher& tools, const JSONValue&) {
  const WorkspaceModel& model = tools.model();
  std::optional<std::string> unresolvedMessage = model.apply().unresolvedWriteMessage.get();
  std::string writeCheck = "noTarget";
  const std::optional<model::ImportedCustomization>& capture = model.readSession().capture.get();
  // Both a loaded capture and an apply coordinator are needed for the test. If either is absent,
  // "noTarget" and the stored message go out unchanged.
  if (capture && model.applyCoordinator()) {
    // The check's failure is part of the answer, never a refusal of the call.
    try {
      // The result is dropped on purpose: only whether the call throws matters here. The line
      // below is reached only on success.
      WorkspaceModel::initialReadRecoverySnapshot(capture->layout, *model.applyCoordinator());
      writeCheck = "ready";
    } catch (const ApplyRecoveryError& error) {
      // Only currentSessionUnresolved becomes "unresolved". Every other recovery error gives
      // "unavailable", the same word the catch-all uses, so a client can tell the unresolved
      // session from a check that could not be made.
      writeCheck =
          error.errorCase() == ApplyRecoveryError::Case::currentSessionUnresolved ? "unresolved" : "unavailable";
      // std::current_exception() refers to the caught error only while its handler runs, so the
      // message has to be built here and not after the try block.
      unresolvedMessage = workspace::workspaceApplyFailureMessage(std::current_exception());
    } catch (...) {
      // Catches what is not an ApplyRecoveryError, including types not derived from
      // std::exception, so that the other fields of the reply still reach the client.
      writeCheck = "unavailable";
      unresolvedMessage = workspace::workspaceApplyFailureMessage(std::current_exception());
    }
  }
  // restoreLoadsDraftOnly, phoneWriteRequiresSeparateApply and phoneApplyRequiresPreflight are
  // constants that tell the client the rules; they are not read from the model. The remaining
  // fields, apart from the limitations text, reflect the state at the time of the call.
  co_return JSONObject{
      {"initialReadRetained", model.apply().previousLayoutSnapshot.get().has_value()},
      {"savedReads", JSONValue(model.readSession().recentReads().size())},
      {"canRestoreRecentRead", model.readSession().canRestoreSavedRead()},
      {"restoreLoadsDraftOnly", true},
      {"phoneWriteRequiresSeparateApply", true},
      {"phoneApplyRequiresPreflight", true},
      {"storeUnavailable", model.apply().recoveryStoreUnavailable.get()},
      {"initialReadTargetMissing", model.apply().initialReadTargetMissing.get()},
      {"activeSessionWriteCheck", writeCheck},
      {"requiresFreshRead", requiresFreshRead(model)},
      {"unresolvedWriteMessage", unresolvedMessage ? JSONValue(*unresolvedMessage) : JSONValue()},
      {"limitations",
       "Restore loads a saved Read into the draft; Apply writes it. Empty spaces between icons were not saved in a "
       "Read."},
  };
}

// The update settings of the application folder, read with the integration's reader; not
// configured where the model has no integration.
AppUpdateConfiguration updateConfiguration(const WorkspaceModel& model) {
  // The lookup is a dynamic_cast, so an integration of another type also comes back null and is
  // treated like none at all.
  const AgentIntegrationModel* integration = applicationIntegration(model);
  return integration ? integration->freshUpdateConfiguration() : configurationWithoutSource();
}

// Answers in two stages: a configuration with an unavailableReason ends the call with "configured"
// false, and only a usable configuration goes on to ask the model for a refusal.
exec::Task<JSONValue> getUpdateStatus(WorkspaceAgentToolDispatcher& tools, const JSONValue&) {
  const WorkspaceModel& model = tools.model();
  const AppUpdateConfiguration configuration = updateConfiguration(model);
  // Read before the branch because both replies report it, even when updates are not configured.
  const bool reserved = model.updateSessionActive.get();
  if (configuration.unavailableReason) {
    co_return JSONObject{{"configured", false},
                         {"reserved", reserved},
                         {"available", false},
                         {"reason", *configuration.unavailableReason}};
  }
  // An update counts as available only with neither a reservation nor a refusal; a refusal's text
  // is passed on as the reason.
  const std::optional<std::string> refusal = model.appUpdateRefusal();
  co_return JSONObject{{"configured", true},
                       {"reserved", reserved},
                       {"available", !reserved && !refusal},
                       {"reason", refusal.value_or("Native manual update is available.")}};
}

// Hands the work to the bridge's agentManualUpdate callable and returns its answer unchanged.
exec::Task<JSONValue> checkForUpdates(WorkspaceAgentToolDispatcher& tools, const JSONValue&) {
  const WorkspaceModel& model = tools.model();
  // The callable may be unset. Testing it first turns that case into an "unsupported" error for
  // the client instead of a call on nothing.
  if (!model.agentBridge().agentManualUpdate) throw AgentActionError(AgentActionErrorCase::unsupported);
  co_return model.agentBridge().agentManualUpdate();
}

// Compares the given ID with the current write, phone sync, analysis and read, in that order, and
// cancels the first one that is both active and matching. Both tests matter: the ID of a finished
// operation must not match, nor may a running one be cancelled through another's ID. If a read
// with ID "A" is running and "B" is sent, no branch matches and the stale-operation error goes
// back.
exec::Task<JSONValue> cancelOperation(WorkspaceAgentToolDispatcher& tools, const JSONValue& arguments) {
  WorkspaceModel& model = tools.model();
  const std::string* argument = arguments.member("operationID").stringValue();
  // Without a string under "operationID" there is nothing to compare, so the call fails as invalid
  // and does not count as stale.
  if (argument == nullptr) throw AgentActionError(AgentActionErrorCase::invalid);
  const std::string operationID = *argument;
  const auto record = [&] {
    tools.cancellationRequests().record(AgentCancellationReport::Source::mcpClient, kCancelOperationReason,
                                        operationID);
  };

  if (model.apply().isApplying.get() && operationID == model.agentBridge().agentWriteOperationID.text()) {
    record();
    // The write's cancel call is the only one of the four that takes a report, carrying who asked
    // and why.
    model.apply().requestWriteCancellation(
        AgentCancellationReport{AgentCancellationReport::Source::mcpClient, kCancelOperationReason});
  } else if (model.analysis().isPhoneSyncActive() &&
             operationID == model.analysis().activityImportGeneration().text()) {
    // A phone sync has no separate operation ID here: the text of its import generation serves as
    // one. The analysis branch does the same with its own generation.
    model.analysis().cancelPhoneSync();
  } else if (model.analysis().analyzing.get() && operationID == model.analysis().analysisGeneration().text()) {
    model.analysis().cancelAnalysis();
  } else if (model.isReadRunning() && operationID == model.readSession().readOperationID().text()) {
    model.readSession().cancelRead();
  } else {
    // Also reached when the operation ended between the client's last get_status and this call, so
    // it is an ordinary outcome that the client answers by fetching current IDs.
    co_return makeAgentError(AgentErrorCode::kStaleOperation, "This operation is no longer active.", true,
                             "Call get_status and use an active operationID.");
  }
  record();
  // Confirms the request, not the result: no branch waits for its operation to stop, which is why
  // the message sends the client back to the status tools.
  co_return JSONObject{
      {"cancellationRequested", true},
      {"operationID", operationID},
      {"cancellation",
       AgentCancellationReport{AgentCancellationReport::Source::mcpClient, kCancelOperationReason}.json()},
      {"message",
       "Check get_status and get_recovery_state for the final outcome. Cancellation cannot undo a dispatched device "
       "write."},
  };
}

}  // namespace

// The handlers are local to this file and reachable only through this table, so a new tool needs
// its entry here. The strings are the names clients call, and other replies mention some of them
// in their advice.
void addSessionTools(AgentToolTable& table) {
  table.add("list_recent_reads", &listRecentReads);
  table.add("get_recovery_state", &getRecoveryState);
  table.add("get_update_status", &getUpdateStatus);
  table.add("check_for_updates", &checkForUpdates);
  table.add("cancel_operation", &cancelOperation);
}

}  // namespace tessaloom::agent
