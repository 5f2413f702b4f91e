// How a host (the desktop shell, a headless host, tests) puts the agent integration
// together with the workspace model: the same two calls everywhere.
#pragma once

#include <memory>
#include <string>

#include "TessaloomApp/agent/AgentIntegrationModel.h"
#include "TessaloomApp/agent/AgentNeighbours.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"

namespace tessaloom::agent {

// What the integration model is made from.
struct AgentIntegrationSetup {
  // The per-user socket directory; the application passes AgentEndpoint::directory().
  std::string endpointDirectory;
  // The preferences the access switch lives in.
  std::shared_ptr<UserDefaultsStore> store;
  // The secret store of the access token; the application's is the system secret store
  // under AgentIntegrationModel::keychainService().
  std::shared_ptr<AIAccessTokenStore> tokenStore;
  // The application folder the update replies read, and how its update settings are read.
  ApplicationBundle bundle;
  AppUpdateConfigurationSource updateConfigurationFromBundle;
};

// The workspace's agent tools: the tool dispatcher over the application's tool table.
std::unique_ptr<workspace::WorkspaceAgentTools> makeAgentTools(workspace::WorkspaceModel& model);

// The owner's preferences the agent tools read and write, kept in `store`.
std::shared_ptr<workspace::WorkspacePreferenceValues> agentPreferenceValues(std::shared_ptr<UserDefaultsStore> store);

// Makes the integration model on `dependencies.executor` and installs it as the
// workspace's agent integration (its prompt centre, token deletion and defaults removal).
// Where the dependencies have none yet, also installs the tool dispatcher (makeAgentTools)
// and the preference store over `setup.store`. Call before WorkspaceModel::make.
std::shared_ptr<AgentIntegrationModel> installAgentIntegration(workspace::WorkspaceModelDependencies& dependencies,
                                                               AgentIntegrationSetup setup);

// Attaches the integration to the finished workspace model and the update controller (none
// in a host without one): starts the server when the stored switch is valid and installs
// the workspace's manual-update closure.
void attachAgentIntegration(AgentIntegrationModel& integration, const std::shared_ptr<workspace::WorkspaceModel>& model,
                            const std::shared_ptr<AppUpdateController>& updates);

}  // namespace tessaloom::agent
