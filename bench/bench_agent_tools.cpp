// The agent tool dispatcher on a full phone (testing::largeAgentLayout: 15 pages, 400 apps,
// 40 folders, 20 widgets) loaded as the workspace's Read and draft, each call run to its end
// on the main executor: get_status, the working get_workspace, and one get_icons page of 50
// icons of 80 KiB each, just under the reply's 4 MiB budget; and a compacted move_item (an
// app of the first page and the first Dock app trade places, so every call is a change).
//
// BM_GetStatusOverTheRecoveryStore: get_status as the application answers it on a large
// phone (15 pages, 724 apps, 40 folders; an icon state and an installed-app inventory of
// that size), whose Read is kept as the Apply's initial Read in a recovery store on disk
// under the application's watched store: its requiresFreshRead asks whether a write of the
// session is unresolved. BM_GetStatusOverAnUnwatchedRecoveryStore is the same over the
// bare file store, which reads and checks the initial Read on every call.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomApp/agent/AgentEditRunner.h"
#include "TessaloomApp/agent/WorkspaceAgentToolDispatcher.h"
#include "TessaloomApp/workspace/WatchedRecoveryStore.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomLayout/apply/ApplyRecoveryCoordinator.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "TessaloomLayout/stores/FileRecoverySnapshotStore.h"
#include "platform/exec/Task.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/AgentProjectionFixtures.h"
#include "test-support/AgentToolFixtures.h"
#include "test-support/DraftStoreFixtures.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/RecoveryStoreFixtures.h"
#include "test-support/ScriptedWriteTransport.h"
#include "test-support/WorkspacePersistenceFixtures.h"

namespace {

using namespace tessaloom;

constexpr size_t kIconBytes = 80 * 1024;

// One call of a harness's tool to its end; its reply.
agent::JSONValue callToEnd(testing::AgentToolHarness& harness, std::string tool, agent::JSONValue arguments) {
  std::optional<exec::Result<agent::JSONValue>> reply;
  exec::spawn(harness.workspace.executor, harness.tools().execute(std::move(tool), std::move(arguments)), {},
              [&reply](exec::Result<agent::JSONValue> end) { reply.emplace(std::move(end)); });
  harness.workspace.executor.runUntilIdle();
  return std::move(*reply).value();
}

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

  agent::JSONValue call(std::string tool, agent::JSONValue arguments) {
    return callToEnd(harness, std::move(tool), std::move(arguments));
  }

  testing::AgentToolHarness harness{{&agent::addQueryTools, &agent::addIconTools}};
};

void BM_GetStatus(benchmark::State& state) {
  LoadedWorkspace workspace;
  for (auto _ : state) benchmark::DoNotOptimize(workspace.call("get_status", agent::JSONObject{}));
}
BENCHMARK(BM_GetStatus)->Unit(benchmark::kMicrosecond);

// The large phone's Read: every app on a page, in a folder, in the Dock or in the App Bank,
// with an icon state listing them and an inventory of every app.
model::Layout largePhoneRead() {
  model::Layout layout = testing::asRead(testing::makeLargeLayout(15, 724, 40));
  plist::Array pages;
  plist::Array dock;
  for (const model::Item& item : *layout.dock) dock.push_back(plist::Value(item.id));
  pages.push_back(plist::Value(std::move(dock)));
  for (const model::Page& page : *layout.pages) {
    plist::Array icons;
    for (const model::Placement& placement : *page.placements) {
      icons.push_back(
          plist::Value(plist::Dictionary{{"bundleIdentifier", plist::Value("com.example." + placement.item.id)},
                                         {"displayName", plist::Value(placement.item.id)},
                                         {"iconModDate", plist::Value::integer(740000000)}}));
    }
    pages.push_back(plist::Value(std::move(icons)));
  }
  layout.opaqueState = model::Bytes(plist::writeBinary(plist::Value(std::move(pages))));
  plist::Array inventory;
  for (const model::App& app : *layout.apps) {
    inventory.push_back(plist::Value(plist::Dictionary{{"CFBundleIdentifier", plist::Value("com.example." + app.id)},
                                                       {"CFBundleDisplayName", plist::Value(app.id)},
                                                       {"ApplicationType", plist::Value("User")}}));
  }
  layout.acquisition->installedAppInventory = model::Bytes(plist::writeBinary(plist::Value(std::move(inventory))));
  return layout;
}

// The harness's model with an Apply coordinator over a recovery store in a private folder,
// the large phone's Read kept there as the initial Read and loaded.
class RecoveredWorkspace {
 public:
  explicit RecoveredWorkspace(bool watched) {
    std::unique_ptr<stores::RecoverySnapshotStore> store =
        std::make_unique<stores::FileRecoverySnapshotStore>(root.path());
    if (watched) store = std::make_unique<workspace::WatchedRecoveryStore>(std::move(store));
    workspace::WorkspaceModelDependencies dependencies = harness.dependencies();
    dependencies.applyCoordinator = std::make_unique<apply::ApplyRecoveryCoordinator>(
        std::make_unique<testing::ScriptedWriteTransport>(), std::move(store));
    harness.make(std::move(dependencies));
    const model::Layout read = largePhoneRead();
    harness.model->applyCoordinator()->recordInitialRead(model::capturedDeviceLayoutState(read), read);
    testing::loadRead(*harness.model, read);
    harness.workspace.executor.runUntilIdle();
  }

  agent::JSONValue call(std::string tool, agent::JSONValue arguments) {
    return callToEnd(harness, std::move(tool), std::move(arguments));
  }

  testing::RecoveryStoreRoot root;
  testing::AgentToolHarness harness{{&agent::addQueryTools}};
};

void getStatusOverTheRecoveryStore(benchmark::State& state, bool watched) {
  RecoveredWorkspace workspace(watched);
  if (!workspace.harness.model->applyCoordinator()->initialReadSnapshot(
          model::capturedDeviceLayoutState(workspace.harness.model->capture.get()->layout).identity,
          workspace.harness.model->capture.get()->layout.acquisition->captureID)) {
    state.SkipWithError("the initial Read is not kept");
    return;
  }
  if (workspace.call("get_status", agent::JSONObject{}).member("requiresFreshRead") != agent::JSONValue(false)) {
    state.SkipWithError("get_status did not answer requiresFreshRead");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(workspace.call("get_status", agent::JSONObject{}));
}

void BM_GetStatusOverTheRecoveryStore(benchmark::State& state) { getStatusOverTheRecoveryStore(state, true); }
BENCHMARK(BM_GetStatusOverTheRecoveryStore)->Unit(benchmark::kMicrosecond);

void BM_GetStatusOverAnUnwatchedRecoveryStore(benchmark::State& state) { getStatusOverTheRecoveryStore(state, false); }
BENCHMARK(BM_GetStatusOverAnUnwatchedRecoveryStore)->Unit(benchmark::kMillisecond);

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
