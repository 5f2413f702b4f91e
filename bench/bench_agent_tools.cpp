// The agent tool dispatcher on a full phone (testing::largeAgentLayout: 15 pages, 400 apps,
// 40 folders, 20 widgets) loaded as the workspace's Read and draft, each call run to its end
// on the main executor: get_status, the working get_workspace, and one get_icons page of 50
// icons of 80 KiB each, just under the reply's 4 MiB budget; and a compacted move_item (an
// app of the first page and the first Dock app trade places, so every call is a change).
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomApp/agent/AgentEditRunner.h"
#include "TessaloomApp/agent/WorkspaceAgentToolDispatcher.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "platform/exec/Task.h"
#include "test-support/AgentProjectionFixtures.h"
#include "test-support/AgentToolFixtures.h"
#include "test-support/WorkspacePersistenceFixtures.h"

namespace {

using namespace tessaloom;

constexpr size_t kIconBytes = 80 * 1024;

// The harness's model with the large layout as its Read (every app with an icon of
// kIconBytes) and an editor opened on it.
class LoadedWorkspace {
 public:
  LoadedWorkspace() {
    harness.make();
    model::ImportedCustomization capture;
    capture.layout = testing::largeAgentLayout();
    const model::Bytes png(std::vector<uint8_t>(kIconBytes, 0x89));
    for (const model::App& app : *capture.layout.apps)
      capture.icons.insert_or_assign(app.id, model::AppIconResult::available(model::AppIcon{png, 180, 180}));
    harness.model->capture.set(std::move(capture));
    harness.model->setEditor(editor::LayoutEditor(testing::largeAgentLayout()));
    harness.workspace.executor.runUntilIdle();
  }

  // One call to its end; its reply.
  agent::JSONValue call(std::string tool, agent::JSONValue arguments) {
    std::optional<exec::Result<agent::JSONValue>> reply;
    exec::spawn(harness.workspace.executor, harness.tools().execute(std::move(tool), std::move(arguments)), {},
                [&reply](exec::Result<agent::JSONValue> end) { reply.emplace(std::move(end)); });
    harness.workspace.executor.runUntilIdle();
    return std::move(*reply).value();
  }

  testing::AgentToolHarness harness{{&agent::addQueryTools, &agent::addIconTools}};
};

void BM_GetStatus(benchmark::State& state) {
  LoadedWorkspace workspace;
  for (auto _ : state) benchmark::DoNotOptimize(workspace.call("get_status", agent::JSONObject{}));
}
BENCHMARK(BM_GetStatus)->Unit(benchmark::kMicrosecond);

void BM_GetWorkspace(benchmark::State& state) {
  LoadedWorkspace workspace;
  if (workspace.call("get_workspace", agent::JSONObject{}).member("freeCells").arrayValue() == nullptr) {
    state.SkipWithError("get_workspace did not answer the working view");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(workspace.call("get_workspace", agent::JSONObject{}));
}
BENCHMARK(BM_GetWorkspace)->Unit(benchmark::kMillisecond);

void BM_GetIconsPageNearTheBudget(benchmark::State& state) {
  LoadedWorkspace workspace;
  const agent::JSONValue arguments = workspace.harness.withSession(agent::JSONObject{{"limit", 50}});
  const agent::JSONValue first = workspace.call("get_icons", arguments);
  if (first.member("returnedAppCount") != agent::JSONValue(50) ||
      first.member("payloadBudget").member("usedBytes") != agent::JSONValue(50 * kIconBytes)) {
    state.SkipWithError("the page is not the one measured");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(workspace.call("get_icons", arguments));
}
BENCHMARK(BM_GetIconsPageNearTheBudget)->Unit(benchmark::kMillisecond);

void BM_CompactedMoveItem(benchmark::State& state) {
  testing::AgentToolHarness tools({agent::addEditTools});
  workspace::WorkspaceModel& model = tools.make();
  const model::Layout& layout = testing::largeAgentLayout();
  testing::loadRead(model, layout);

  std::string pageApp;
  for (const model::Page& page : *layout.pages) {
    for (const model::Placement& placement : *page.placements) {
      if (placement.item.kind == model::Item::Kind::app) {
        pageApp = placement.item.id;
        break;
      }
    }
    if (!pageApp.empty()) break;
  }
  const std::string dockApp = layout.dock->front().id;
  const auto moveToDock = [&](const std::string& app) {
    return tools.call("move_item", tools.withSession(agent::JSONObject{
                                       {"item", agent::JSONObject{{"kind", "app"}, {"id", app}}},
                                       {"destination", agent::JSONObject{{"kind", "dock"}, {"index", 0}}}}));
  };

  const agent::JSONValue first = moveToDock(pageApp);
  if (!first.member("error").isNull() || first.member("changed") != agent::JSONValue(true) ||
      first.member("detailsAvailable") != agent::JSONValue(true)) {
    state.SkipWithError("the first move was not a compacted change");
    return;
  }
  bool backToPage = true;
  bool allChanged = true;
  for (auto _ : state) {
    const agent::JSONValue reply = moveToDock(backToPage ? dockApp : pageApp);
    allChanged = allChanged && reply.member("changed") == agent::JSONValue(true);
    backToPage = !backToPage;
  }
  if (!allChanged) state.SkipWithError("a measured move changed nothing");
}
BENCHMARK(BM_CompactedMoveItem)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
