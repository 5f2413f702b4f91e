// The agent bridge of the workspace model: what the AI-client tools hold on to across calls
// (this model's instance identity, the identity and outcome of the write they started, the
// manual update hook), the agent tool dispatcher made for this model, the AI-client
// integration the application gave, and the session revision as the tools report it. Owned
// by the WorkspaceModel it refers back to.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "agent-protocol/JSONValue.h"
#include "platform/crypto/Uuid.h"

namespace tessaloom::workspace {

class AgentIntegration;
class WorkspaceAgentTools;
class WorkspaceModel;

class WorkspaceAgentBridge {
 public:
  explicit WorkspaceAgentBridge(WorkspaceModel& model);
  WorkspaceAgentBridge(const WorkspaceAgentBridge&) = delete;
  WorkspaceAgentBridge& operator=(const WorkspaceAgentBridge&) = delete;
  ~WorkspaceAgentBridge();

  // This model's identity for AI clients; the session identifier while no capture is loaded.
  std::string agentInstanceID;
  // The identity of the write an AI client follows, renewed by every write.
  crypto::Uuid agentWriteOperationID;
  // The application's manual update check, as the agent tools run it; none without one.
  std::function<agent::JSONValue()> agentManualUpdate;
  // What the last write means for an AI client; none before any write.
  std::optional<agent::JSONValue> agentWriteOutcome;

  // The agent tool dispatcher of this model, made on first use by the dependencies' maker;
  // null without one.
  WorkspaceAgentTools* agentTools();
  // The AI-client integration, when the application has one.
  AgentIntegration* agentIntegration() const { return agentIntegration_.get(); }
  // The session revision as a JSON number, for agent replies.
  agent::JSONValue sessionRevisionValue() const;
  // The agent tools stored new preferences: advances the revision.
  void notePreferencesUpdated();

 private:
  friend class WorkspaceModel;

  WorkspaceModel& model_;
  std::shared_ptr<AgentIntegration> agentIntegration_;
  std::unique_ptr<WorkspaceAgentTools> agentTools_;
};

}  // namespace tessaloom::workspace
