/*
 * Puts the agent integration together in two steps around the making of the workspace model. The
 * install step checks the setup, fills the tool and preference hooks the host left empty, builds
 * the integration model and records it in the dependencies. The attach step hands it the finished
 * workspace. Tools and preferences are reached through small adapters.
 */
#include "TessaloomApp/agent/AgentIntegrationComposition.h"

#include <stdexcept>
#include <utility>

#include "TessaloomApp/agent/WorkspaceAgentToolDispatcher.h"

namespace tessaloom::agent {

namespace {

// Forwards to the shared defaults store without caching, so a value changed elsewhere in that
// store is seen on the next read.
class UserDefaultsPreferenceValues final : public workspace::WorkspacePreferenceValues {
 public:
  explicit UserDefaultsPreferenceValues(std::shared_ptr<UserDefaultsStore> store) : store_(std::move(store)) {}
  std::optional<bool> boolValue(const std::string& key) const override { return store_->boolValue(key); }
  void setBool(const std::string& key, bool value) override { store_->setBool(key, value); }

 private:
  std::shared_ptr<UserDefaultsStore> store_;
};

}  // namespace

std::unique_ptr<workspace::WorkspaceAgentTools> makeAgentTools(workspace::WorkspaceModel& model) {
  return std::make_unique<WorkspaceAgentToolDispatcher>(model);
}

std::shared_ptr<workspace::WorkspacePreferenceValues> agentPreferenceValues(std::shared_ptr<UserDefaultsStore> store) {
  return std::make_shared<UserDefaultsPreferenceValues>(std::move(store));
}

std::shared_ptr<AgentIntegrationModel> installAgentIntegration(workspace::WorkspaceModelDependencies& dependencies,
                                                               AgentIntegrationSetup setup) {
  // Checked before anything is written, so a refused setup leaves the dependencies as they were.
  if (dependencies.executor == nullptr || !setup.store || !setup.tokenStore) {
    throw std::invalid_argument("The agent integration needs an executor, a defaults store and a token store.");
  }
  if (!dependencies.makeAgentTools) dependencies.makeAgentTools = makeAgentTools;
  // Must run before the store is moved into make below; setup.store is empty after that.
  if (!dependencies.preferencesStore) dependencies.preferencesStore = agentPreferenceValues(setup.store);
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
