// Tool harnesses for the query tools' tests: one whose workspace model has one of the
// readers the device tools tell apart (none, customer provisioning over a scripted USB
// provider with or without a saved selection or its packaged runtime, or a dedicated
// development reader), and one whose model has the application's own agent integration,
// which holds the owner's settings and the application folder.
#pragma once

#include <memory>
#include <optional>

#include "TessaloomApp/agent/AIAccessSwitch.h"
#include "TessaloomApp/agent/AgentIntegrationComposition.h"
#include "TessaloomApp/agent/AgentQueryTools.h"
#include "TessaloomApp/agent/AgentSetupLocation.h"
#include "TessaloomApp/agent/UserDefaultsStore.h"
#include "TessaloomApp/agent/tests/InMemoryAIAccessTokenStore.h"
#include "TessaloomLayout/reading/LiveCustomizationCoordinator.h"
#include "test-support/AgentToolFixtures.h"
#include "test-support/ReaderConfigurationFixtures.h"
#include "test-support/WorkspaceReadFixtures.h"

namespace tessaloom::testing {

inline constexpr const char* kPhone = "00008030-001A2B3C4D5E6F70";

enum class Reader { none, customer, customerSelected, customerWithoutRuntime, dedicated };

// The dependencies of a model that reads through customer provisioning (`read`, set up here
// over `tools`), keeping the agent tools and the preferences store of `toolParts`: kPhone is
// the saved selection for Reader::customerSelected, and Reader::customerWithoutRuntime has
// no customer runtime.
inline workspace::WorkspaceModelDependencies customerReaderDependencies(
    Reader reader, AgentToolHarness& tools, std::optional<WorkspaceReadSetup>& read,
    workspace::WorkspaceModelDependencies toolParts) {
  read.emplace(tools.workspace);
  workspace::WorkspaceModelDependencies dependencies = read->dependencies();
  dependencies.makeAgentTools = toolParts.makeAgentTools;
  dependencies.preferencesStore = toolParts.preferencesStore;
  if (reader == Reader::customerWithoutRuntime) dependencies.customerRuntime = nullptr;
  if (reader == Reader::customerSelected) read->remember(phoneIdentity(kPhone));
  return dependencies;
}

// A tool harness whose model has the reader `reader`.
class ReaderHarness {
 public:
  explicit ReaderHarness(Reader reader) {
    if (reader == Reader::none) {
      tools.make();
      return;
    }
    workspace::WorkspaceModelDependencies dependencies = tools.dependencies();
    if (reader == Reader::dedicated) {
      dependencies.coordinator = std::make_shared<reading::LiveCustomizationCoordinator>(
          tools.workspace.executor, tools.workspace.pool,
          std::make_shared<ScriptedLiveReader>(tools.workspace.executor));
      dependencies.dedicatedReaderConfiguration =
          reading::LiveCustomizationReaderConfiguration::validating(developmentReaderFields(kPhone));
    } else {
      dependencies = customerReaderDependencies(reader, tools, read, std::move(dependencies));
    }
    tools.make(std::move(dependencies));
  }

  AgentToolHarness tools{{&agent::addQueryTools}};
  std::optional<WorkspaceReadSetup> read;
};

// A tool harness whose model has the application's agent integration (its socket is never
// opened), over `bundle` and `updateConfiguration`.
class IntegratedHarness {
 public:
  explicit IntegratedHarness(agent::ApplicationBundle bundle = {},
                             agent::AppUpdateConfigurationSource updateConfiguration = {}) {
    workspace::WorkspaceModelDependencies dependencies = tools.dependencies();
    integration =
        agent::installAgentIntegration(dependencies, {(tools.workspace.folder / "agent").string(), defaults, tokens,
                                                      std::move(bundle), std::move(updateConfiguration)});
    tools.make(std::move(dependencies));
  }

  // Turns the owner's permission for AI clients to answer prompts on or off, as the
  // owner does in the window.
  void allowApprovals(bool on) { integration->setLocalAIClientApprovals(on); }

  AgentToolHarness tools{{&agent::addQueryTools}};
  std::shared_ptr<agent::InMemoryUserDefaultsStore> defaults = std::make_shared<agent::InMemoryUserDefaultsStore>();
  std::shared_ptr<agent::InMemoryAIAccessTokenStore> tokens = std::make_shared<agent::InMemoryAIAccessTokenStore>();
  std::shared_ptr<agent::AgentIntegrationModel> integration;
};

}  // namespace tessaloom::testing
