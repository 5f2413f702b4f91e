/*
 * Reaches through the model for its tool maker and session revision, keeping only the made
 * dispatcher here.
 */
#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"

#include "TessaloomApp/workspace/WorkspaceModel.h"

namespace tessaloom::workspace {

WorkspaceAgentBridge::WorkspaceAgentBridge(WorkspaceModel& model) : model_(model) {}

// Defined here because the header only forward-declares WorkspaceAgentTools, and unique_ptr needs
// the complete type to delete it.
WorkspaceAgentBridge::~WorkspaceAgentBridge() = default;

WorkspaceAgentTools* WorkspaceAgentBridge::agentTools() {
  // A null result is not remembered, so the next call tries again.
  if (!agentTools_ && model_.dependencies_.makeAgentTools) agentTools_ = model_.dependencies_.makeAgentTools(model_);
  return agentTools_.get();
}

agent::JSONValue WorkspaceAgentBridge::sessionRevisionValue() const {
  // A double holds whole numbers exactly only up to 2^53.
  return agent::JSONValue(static_cast<double>(model_.sessionRevision()));
}

void WorkspaceAgentBridge::notePreferencesUpdated() { model_.advanceSessionRevision(); }

}  // namespace tessaloom::workspace
