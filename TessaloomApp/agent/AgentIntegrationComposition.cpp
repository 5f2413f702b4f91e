#include "TessaloomApp/agent/AgentIntegrationComposition.h"

#include <stdexcept>

namespace tessaloom::agent {

std::shared_ptr<AgentIntegrationModel> installAgentIntegration(workspace::WorkspaceModelDependencies& dependencies,
                                                               AgentIntegrationSetup setup) {
  if (dependencies.executor == nullptr || !setup.store || !setup.tokenStore) {
    throw std::invalid_argument("The agent integration needs an executor, a defaults store and a token store.");
  }
  std::shared_ptr<AgentIntegrationModel> integration = AgentIntegrationModel::make(
      *dependencies.executor, std::move(setup.endpointDirectory), std::move(setup.store), std::move(setup.tokenStore));
  integration->bundle = std::move(setup.bundle);
  integration->updateConfigurationFromBundle = std::move(setup.updateConfigurationFromBundle);
  dependencies.agentIntegration = integration;
  return integration;
}

void attachAgentIntegration(AgentIntegrationModel& integration, const std::shared_ptr<workspace::WorkspaceModel>& model,
                            const std::shared_ptr<AppUpdateController>& updates) {
  integration.attach(model, updates);
}

}  // namespace tessaloom::agent
