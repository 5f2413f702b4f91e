// The application without a window, for end-to-end runs of AI clients: the workspace model
// the application makes, over a data root and an application folder, with the agent
// integration on and listening at the per-user agent socket, where tessaloom-mcp finds it.
//
//   tessaloom_headless_app --data-root <folder> --application <Tessaloom.app>
//
// Prints "ready" once the socket listens. Each native prompt is printed as one JSON line
// (the prompt's descriptor), and each prompt that closes as one line
// {"closedPromptID", "choice", "by"}. The owner answers the open prompt with one line on
// standard input: "confirm", "cancel" or "close". "quit", or the end of standard input,
// ends the program. The owner has not allowed AI clients to answer prompts.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "TessaloomApp/agent/AgentIntegrationComposition.h"
#include "TessaloomApp/agent/AgentIntegrationModel.h"
#include "TessaloomApp/agent/UserDefaultsStore.h"
#include "TessaloomApp/agent/tests/InMemoryAIAccessTokenStore.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "agent-protocol/AgentEndpoint.h"
#include "platform/exec/ThreadPool.h"
#include "test-support/headless-app/JSONLinePromptPresenter.h"
#include "test-support/headless-app/RealTimeMainExecutor.h"

namespace {

using namespace tessaloom;
namespace fs = std::filesystem;

constexpr auto kReleaseLimit = std::chrono::seconds(60);

int usage() {
  std::fprintf(stderr, "usage: tessaloom_headless_app --data-root <folder> --application <Tessaloom.app>\n");
  return 2;
}

void writeLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<fs::path> dataRoot;
  std::optional<fs::path> application;
  for (int index = 1; index < argc; ++index) {
    const std::string argument = argv[index];
    if (index + 1 >= argc) return usage();
    if (argument == "--data-root") {
      dataRoot = argv[++index];
    } else if (argument == "--application") {
      application = argv[++index];
    } else {
      return usage();
    }
  }
  if (!dataRoot || !application) return usage();
  // A reader that went away must end a write as a failure, not the program.
  ::signal(SIGPIPE, SIG_IGN);

  headless::RealTimeMainExecutor executor;
  exec::ThreadPool pool(2);
  auto defaults = std::make_shared<agent::InMemoryUserDefaultsStore>();
  auto tokens = std::make_shared<agent::InMemoryAIAccessTokenStore>();
  std::shared_ptr<agent::AgentIntegrationModel> integration;

  workspace::WorkspaceDefaultLocations locations;
  locations.dataRoot = *dataRoot;
  locations.applicationFolder = *application;
  std::shared_ptr<workspace::WorkspaceModel> model = workspace::WorkspaceModel::makeDefault(
      executor, pool, std::move(locations), {}, [&](workspace::WorkspaceModelDependencies& dependencies) {
        integration = agent::installAgentIntegration(
            dependencies,
            {agent::AgentEndpoint::directory(), defaults, tokens, agent::ApplicationBundle::at(*application), {}});
      });

  agent::AgentPromptCenter& center = integration->nativePromptCenter();
  auto presenter = std::make_shared<headless::JSONLinePromptPresenter>(
      writeLine, [weakCenter = std::weak_ptr<agent::AgentPromptCenter>(center.weak_from_this())] {
        const std::shared_ptr<agent::AgentPromptCenter> shown = weakCenter.lock();
        return shown ? shown->activePrompt().get() : std::nullopt;
      });
  center.setPresenter(presenter);
  agent::attachAgentIntegration(*integration, model, nullptr);
  integration->setEnabled(true);
  if (!integration->enabled().get()) {
    std::fprintf(stderr, "headless app: %s\n", integration->status().get().c_str());
    return 1;
  }
  writeLine("ready");

  // The owner's lines, handed to the main executor one by one; the last one ends the run.
  std::thread owner([&executor, presenter] {
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
      executor.post([presenter, line] {
        if (const std::optional<std::string> refusal = presenter->answer(line))
          std::fprintf(stderr, "headless app: %s\n", refusal->c_str());
      });
    }
    executor.post([&executor] { executor.stop(); });
  });
  executor.run();
  owner.join();

  // The socket closes and a pending operation is cancelled; then the model goes once the
  // tasks that hold it have ended, before the pool and the executor.
  integration->setServerRunning(false);
  const std::weak_ptr<workspace::WorkspaceModel> released = model;
  model.reset();
  integration.reset();
  if (!executor.runUntil([&] { return released.expired(); }, kReleaseLimit)) {
    std::fprintf(stderr, "headless app: the workspace model was never released\n");
    return 1;
  }
  return 0;
}
