// get_status, get_device_readiness, discover_devices and dismiss_write_result: what the
// workspace and the reader are doing, and the closing of a finished write result.
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/agent/AgentDeviceProjections.h"
#include "TessaloomApp/agent/AgentIntegrationModel.h"
#include "TessaloomApp/agent/AgentOperationStatus.h"
#include "TessaloomApp/agent/AgentQueryTools.h"
#include "TessaloomApp/agent/AgentToolHelpers.h"
#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "agent-protocol/AgentErrorCodes.h"
#include "agent-protocol/AgentIPCError.h"

namespace tessaloom::agent {
namespace {

using workspace::WorkspaceModel;

// An absent value becomes a default JSONValue, so the key stays in the reply and clients can count
// on a fixed set of fields.
template <class T>
JSONValue optionalText(const std::optional<T>& text) {
  return text ? JSONValue(*text) : JSONValue();
}

// Gathers the whole reply without awaiting anything, so the fields describe one moment of the
// workspace. Other tools depend on it: their stale-operation errors send the client here for a
// current operationID.
exec::Task<JSONValue> getStatus(WorkspaceAgentToolDispatcher& tools, const JSONValue&) {
  WorkspaceModel& model = tools.model();
  // The coordinator may be null, so it is tested before being asked whether it is reading.
  const bool coordinatorReading = model.coordinator() && model.coordinator()->isReading().get();
  const std::optional<workspace::AgentCancellationReport>& cancellation = model.apply().agentWriteCancellationRequest;
  // "reading" is true while a provisioning read, a coordinator read or artwork preparation is
  // under way. "recentCancellationRequests" lists what the dispatcher has recorded, while
  // "cancellationRequest" is the single request held for the write. A missing applyHelp is sent as
  // an empty string, unlike the messages that go through optionalText. "writeOutcome" is the same
  // stored value that dismissible checks, so its operationID is the one dismiss_write_result
  // accepts.
  co_return JSONObject{
      {"status", model.readSession().deviceStatusTitle()},
      {"idle", model.canStartDeviceOperation()},
      {"operations", activeOperations(model, tools.cancellationRequests())},
      {"recentCancellationRequests", JSONArray(tools.cancellationRequests().entries())},
      {"editing", JSONObject{{"openFolderID", optionalText(openFolderID(model))},
                             {"folderCreationPending", model.draft().folderCreation().get().has_value()},
                             {"folderNaming", model.draft().folderNaming().get()},
                             {"pageNaming", model.draft().pageRenameID().get().has_value()},
                             {"itemPickedUp", model.draft().itemPickup.get().has_value()},
                             {"pagePickedUp", model.draft().pagePickup.get().has_value()}}},
      {"reading",
       model.readSession().provisioningRead.get() || coordinatorReading || model.readSession().preparingArtwork.get()},
      {"analyzing", model.analysis().analyzing.get()},
      {"activitySyncing", model.analysis().isPhoneSyncActive()},
      {"activityNeedsAccess", model.analysis().activityReadNeedsAccess.get()},
      {"activityMessage", optionalText(model.analysis().activityImportMessage.get())},
      {"deviceDisplayName", model.readSession().deviceDisplayName()},
      {"boundDevice", boundDeviceJSON(model)},
      {"activitySelectionRequired", model.analysis().phoneSyncPhase.get() == workspace::PhoneSyncPhase::choosingSource},
      {"updateReserved", model.updateSessionActive.get()},
      {"writing", model.apply().isApplying.get()},
      {"writeConfirmationOpen", model.apply().confirmingWrite.get()},
      {"cancellationRequest", cancellation ? cancellation->json() : JSONValue()},
      {"writeMessage", optionalText(model.writeMessage().get())},
      {"writeOutcome", model.agentBridge().agentWriteOutcome.value_or(JSONValue())},
      {"analysisMessage", optionalText(model.analysis().analysisStatusMessage())},
      {"requiresFreshRead", requiresFreshRead(model)},
      {"canUndo", model.draft().canUndo()},
      {"applyHelp", model.apply().applyAvailabilityMessage().value_or("")},
      {"writeResult", optionalText(workspace::writePresentationTitle(model.apply().writePresentation.get()))},
  };
}

// Works out which reader the build has, whether a device has been chosen and which tool to call
// next. It only reports; the client has to make the suggested call itself.
exec::Task<JSONValue> getDeviceReadiness(WorkspaceAgentToolDispatcher& tools, const JSONValue&) {
  WorkspaceModel& model = tools.model();
  const bool customer = model.customerProvisioning() != nullptr;
  // Customer provisioning takes precedence: a coordinator counts as the dedicated reader only when
  // no provisioning exists. With neither, readerMode is "unavailable".
  const bool dedicated = !customer && model.coordinator() != nullptr;
  // The saved selection's read blocks only on one small private file; its refusal leaves
  // through the device rows of the error mapping.
  const std::optional<model::DeviceLayoutIdentity> selection =
      customer ? model.customerProvisioning()->loadSelection() : std::nullopt;

  // The order of the tests matters. A coordinator needs no device selection, so it is handled
  // first; a customer reader then splits on whether a selection is saved. The last branch is left
  // only when there is neither a coordinator nor provisioning.
  std::string nextAction;
  if (model.coordinator()) {
    nextAction =
        "Dedicated development reader: call read_iphone with the current sessionID and revision. discover_devices is "
        "unavailable in this mode.";
  } else if (customer && selection) {
    nextAction = "Call read_iphone with the current sessionID and revision for the selected iPhone.";
  } else if (customer) {
    nextAction = "Call discover_devices, then select_device for the intended iPhone before read_iphone.";
  } else {
    nextAction = "No supported iPhone reader is configured in this app build.";
  }
  // runtimeReady and readAvailable can differ: a dedicated reader without the customer runtime
  // gives false and true. For a customer build with no coordinator and no saved selection,
  // selectionRequired is true, selectedDevice is empty and nextAction starts with
  // discover_devices.
  co_return JSONObject{
      {"readerMode", customer    ? "customer"
                     : dedicated ? "dedicatedDevelopment"
                                 : "unavailable"},
      {"deviceDiscoveryAvailable", customer},
      {"runtimeReadyScope",
       "runtimeReady describes the bundled customer runtime only. A configured dedicated development reader does not "
       "use that runtime or support customer USB discovery."},
      {"runtimeReady", model.customerRuntime() != nullptr},
      {"readAvailable", readAvailable(model)},
      {"selectionRequired", customer && !selection},
      {"selectedDevice", selection ? deviceIdentityJSON(*selection) : JSONValue()},
      {"boundDevice", boundDeviceJSON(model)},
      {"busy", !model.canStartDeviceOperation()},
      {"failure", optionalText(model.readSession().readFailureDescription())},
      {"writeLimitations", model.apply().applyAvailabilityMessage().value_or("")},
      {"untestedIOSWarning", optionalText(tools.untestedIOSWarning())},
      {"nextAction", nextAction},
  };
}

// Lists the connected devices through the read session, which needs customer provisioning. Without
// it the call is refused before any discovery starts, with a message that depends on whether a
// dedicated reader is present.
exec::Task<JSONValue> discoverDevices(WorkspaceAgentToolDispatcher& tools, const JSONValue&) {
  WorkspaceModel& model = tools.model();
  if (!model.customerProvisioning()) {
    co_return makeAgentError(
        AgentErrorCode::kDiscoveryUnsupported,
        model.coordinator() ? "USB discovery is unavailable for the configured dedicated development reader. It is "
                              "already bound to its dedicated test iPhone."
                            : "USB discovery is unavailable because no customer reader is configured.",
        false,
        "Call get_device_readiness. In dedicated development mode, use read_iphone with the current sessionID and "
        "revision; do not guess another device.");
  }
  auto discovering = model.readSession().discoverDevices();
  // The coroutine may be suspended here while discovery runs. The reply below uses only this
  // result and does not read the model again, so it does not depend on what changed in the
  // meantime.
  const std::vector<reading::CustomerUSBDevice> devices = co_await std::move(discovering);
  // "selectionChanges" is a constant telling the client that a listing chooses nothing; picking an
  // iPhone remains the job of select_device.
  co_return JSONObject{{"devices", discoveredDevicesJSON(devices)}, {"selectionChanges", false}};
}

// Only a terminal outcome of the named write may be dismissed, and only while no write or
// write confirmation is open.
bool dismissible(const WorkspaceModel& model, const std::string* operationID) {
  // Covers a call without a string operationID as well as a workspace with no stored write
  // outcome; the lines below rely on both being present.
  if (operationID == nullptr || !model.agentBridge().agentWriteOutcome) return false;
  const std::string* outcomeID = model.agentBridge().agentWriteOutcome->member("operationID").stringValue();
  // The IDs must be equal, so a client still holding the ID of an earlier write cannot close the
  // result of a later one.
  if (outcomeID == nullptr || *outcomeID != *operationID) return false;
  const std::string* outcome = model.agentBridge().agentWriteOutcome->member("outcome").stringValue();
  const std::string kind = outcome ? *outcome : std::string();
  // Only these three kinds count as final. A missing outcome becomes an empty string and is
  // refused, as is any kind not listed, so a new terminal kind has to be added here before it can
  // be dismissed.
  if (kind != "verified" && kind != "recoveryRequired" && kind != "noWrite") return false;
  // A matching final outcome may still be stored while another write is being confirmed or carried
  // out, so both flags have to be clear as well.
  return !model.apply().isApplying.get() && !model.apply().confirmingWrite.get();
}

// Leaves every condition to dismissible and gives one stale-operation error for all refusals, so
// the client takes the same next step whichever condition failed.
exec::Task<JSONValue> dismissWriteResult(WorkspaceAgentToolDispatcher& tools, const JSONValue& arguments) {
  WorkspaceModel& model = tools.model();
  const std::string* operationID = arguments.member("operationID").stringValue();
  // Passing this check also proves that operationID is not null, which the dereference in the
  // reply relies on.
  if (!dismissible(model, operationID)) {
    co_return makeAgentError(AgentErrorCode::kStaleOperation, "This terminal write-result panel is no longer current.",
                             true, "Call get_status and use the operationID from its terminal writeOutcome.");
  }
  model.apply().dismissWriteResult();
  // The outcome is looked at after the dismissal, so "writeOutcomeRetained" tells whether it is
  // still stored as a JSON object once the panel is closed. The operationID comes from the call's
  // arguments and not from that outcome, so it does not depend on the outcome being kept.
  co_return JSONObject{{"dismissed", true},
                       {"operationID", *operationID},
                       {"writeOutcomeRetained",
                        model.agentBridge().agentWriteOutcome && model.agentBridge().agentWriteOutcome->objectValue()}};
}

}  // namespace

// Connects the public tool names to the handlers above, which nothing outside this file can reach
// directly. Renaming a tool here also means changing the advice texts that mention it, such as
// "Call get_status".
void addStatusTools(AgentToolTable& table) {
  table.add("get_status", &getStatus);
  table.add("get_device_readiness", &getDeviceReadiness);
  table.add("discover_devices", &discoverDevices);
  table.add("dismiss_write_result", &dismissWriteResult);
}

// A coordinator is enough by itself, while the customer path needs both provisioning and its
// runtime. Provisioning without a runtime therefore gives false, even though readerMode still says
// "customer".
bool readAvailable(const WorkspaceModel& model) {
  return model.coordinator() != nullptr || (model.customerProvisioning() && model.customerRuntime());
}

// Any one of the three causes is enough. get_status and get_recovery_state both take their
// "requiresFreshRead" from here, so the two tools cannot disagree about the same state.
bool requiresFreshRead(const WorkspaceModel& model) {
  return model.apply().requiresFreshReadAfterWrite.get() || model.needsApplySetup() || writeOutcomeUnresolved(model);
}

// Gives null when the bridge has no integration or one of another type. Callers must test for
// that, as the update settings lookup does before falling back to an unconfigured result.
AgentIntegrationModel* applicationIntegration(const WorkspaceModel& model) {
  return dynamic_cast<AgentIntegrationModel*>(model.agentBridge().agentIntegration());
}

}  // namespace tessaloom::agent
