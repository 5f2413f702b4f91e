// read_iphone, select_device and clear_session: the tools a native operation runs once the
// owner has approved it. Each holds the workspace model while it waits on a device
// operation, since the dispatcher it runs in belongs to the model.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "TessaloomApp/agent/WorkspaceAgentToolDispatcher.h"
#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/reading/CustomerProvisioningError.h"
#include "TessaloomLayout/reading/LiveCustomizationCoordinator.h"
#include "agent-protocol/AgentErrorCodes.h"
#include "agent-protocol/AgentIPCError.h"

namespace tessaloom::agent {
namespace {

using reading::CustomerProvisioningError;
using workspace::AgentActionError;
using workspace::WorkspaceModel;

bool liveReaderReading(const WorkspaceModel& model) {
  return model.coordinator() != nullptr && model.coordinator()->isReading().get();
}

// Says only whether the Read started; the native operation waits for its end.
JSONValue readStartReply(const WorkspaceModel& model) {
  return JSONObject{{"started", model.readSession().provisioningRead.get() || liveReaderReading(model)},
                    {"status", model.readSession().deviceStatusTitle()}};
}

exec::Task<JSONValue> readIPhone(WorkspaceAgentToolDispatcher& tools, const JSONValue& arguments) {
  WorkspaceModel& model = tools.model();
  const std::shared_ptr<WorkspaceModel> held = model.shared_from_this();
  if (model.customerProvisioning() == nullptr) {
    if (model.coordinator() == nullptr) throw AgentActionError(AgentActionError::Case::unsupported);
    model.readSession().readIPhone();
    co_return readStartReply(model);
  }
  if (model.customerRuntime() == nullptr) throw AgentActionError(AgentActionError::Case::unsupported);

  auto loading = model.readSession().loadSelectedDevice();
  const std::optional<model::DeviceLayoutIdentity> selection = co_await std::move(loading);
  if (!selection) throw CustomerProvisioningError(CustomerProvisioningError::Case::selectionRequired);

  // The saved selection was read off the main executor: the workspace may have moved on.
  const JSONValue& sessionID = arguments.member("sessionID");
  if (sessionID.stringValue() == nullptr || sessionID != JSONValue(model.sessionID()) ||
      arguments.member("expectedRevision") != model.agentBridge().sessionRevisionValue() ||
      !model.canStartDeviceOperation()) {
    co_return makeAgentError(AgentErrorCode::kStaleRevision, "The session changed before Read.", true,
                             std::string(AgentToolReplyText::workspaceHint));
  }
  // An AI client's Read never opens the device chooser: only the saved selection is read.
  model.readSession().startProvisionedRead(false, false);
  co_return readStartReply(model);
}

exec::Task<JSONValue> selectDevice(WorkspaceAgentToolDispatcher& tools, const JSONValue& arguments) {
  WorkspaceModel& model = tools.model();
  const std::shared_ptr<WorkspaceModel> held = model.shared_from_this();
  const std::string* identifier = arguments.member("identifier").stringValue();
  if (identifier == nullptr) throw AgentActionError(AgentActionError::Case::invalid);
  auto selecting = model.readSession().selectDevice(*identifier);
  const bool selected = co_await std::move(selecting);
  // Selecting never starts a Read; the client calls read_iphone next.
  co_return JSONObject{{"selected", selected}, {"readStarted", false}};
}

exec::Task<JSONValue> clearSession(WorkspaceAgentToolDispatcher& tools, const JSONValue&) {
  WorkspaceModel& model = tools.model();
  const std::shared_ptr<WorkspaceModel> held = model.shared_from_this();
  auto clearing = model.requestClearSnapshot();
  co_await std::move(clearing);
  co_return JSONObject{{"cleared", !model.readSession().capture.get().has_value()}};
}

}  // namespace

void addNativeOperationTools(AgentToolTable& table) {
  table.add("read_iphone", &readIPhone);
  table.add("select_device", &selectDevice);
  table.add("clear_session", &clearSession);
}

}  // namespace tessaloom::agent
