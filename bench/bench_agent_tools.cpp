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
//
// BM_GetWorkspaceThroughHelper and BM_MoveItemThroughHelper: the large phone's Read loaded
// as the draft of the workspace model as the application composes it (its draft saves
// included), served by the agent integration on the per-user endpoint while a thread of its
// own runs the main executor, and each call made by an MCP client through a tessaloom-mcp
// child on pipes: client -> tessaloom-mcp -> socket -> agent integration -> dispatcher ->
// back. Wall time per call, with the helper's and this process's CPU time
// (the main executor, the socket thread and the client) per call as counters. The
// BM_LargeWorkspaceReply cases take that get_workspace reply apart in process: the
// application's socket line written, the helper's parse of it, and the helper's MCP reply.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "TessaloomApp/agent/AgentEditRunner.h"
#include "TessaloomApp/agent/AgentIntegrationComposition.h"
#include "TessaloomApp/agent/AgentIntegrationModel.h"
#include "TessaloomApp/agent/UserDefaultsStore.h"
#include "TessaloomApp/agent/WorkspaceAgentToolDispatcher.h"
#include "TessaloomApp/agent/tests/InMemoryAIAccessTokenStore.h"
#include "TessaloomApp/workspace/WatchedRecoveryStore.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/apply/ApplyRecoveryCoordinator.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "TessaloomLayout/stores/FileRecoverySnapshotStore.h"
#include "agent-protocol/AgentEndpoint.h"
#include "agent-protocol/MCPConnection.h"
#include "platform/exec/Task.h"
#include "platform/exec/ThreadPool.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/AgentProjectionFixtures.h"
#include "test-support/AgentToolFixtures.h"
#include "test-support/DraftStoreFixtures.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/RecoveryStoreFixtures.h"
#include "test-support/ScriptedWriteTransport.h"
#include "test-support/TempDir.h"
#include "test-support/WorkspacePersistenceFixtures.h"
#include "test-support/headless-app/RealTimeMainExecutor.h"

#ifndef TESSALOOM_MCP_PATH
#error "TESSALOOM_MCP_PATH must name the tessaloom-mcp program"
#endif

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
    harness.model->readSession().capture.set(std::move(capture));
    harness.model->draft().setEditor(editor::LayoutEditor(testing::largeAgentLayout()));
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
  testing::AgentToolHarness harness{{&agent::addQueryTools, &agent::addEditTools}};
};

void getStatusOverTheRecoveryStore(benchmark::State& state, bool watched) {
  RecoveredWorkspace workspace(watched);
  if (!workspace.harness.model->applyCoordinator()->initialReadSnapshot(
          model::capturedDeviceLayoutState(workspace.harness.model->readSession().capture.get()->layout).identity,
          workspace.harness.model->readSession().capture.get()->layout.acquisition->captureID)) {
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

// get_status and get_workspace as an AI client first asks them after each edit: between
// two measured calls a move_item (untimed) takes the first Dock app to the Dock's end and
// back, so the Apply check behind applyHelp is always one of a new draft.
void afterEachEdit(benchmark::State& state, const char* tool) {
  RecoveredWorkspace workspace(true);
  const model::Layout& draft = workspace.harness.model->draft().editor().get()->current();
  const std::string dockApp = draft.dock->front().id;
  const int64_t lastIndex = static_cast<int64_t>(draft.dock->size()) - 1;
  const auto moveInDock = [&](int64_t index) {
    return workspace.harness.call(
        "move_item", workspace.harness.withSession(
                         agent::JSONObject{{"item", agent::JSONObject{{"kind", "app"}, {"id", dockApp}}},
                                           {"destination", agent::JSONObject{{"kind", "dock"}, {"index", index}}}}));
  };
  bool toEnd = true;
  bool allChanged = true;
  for (auto _ : state) {
    state.PauseTiming();
    allChanged = allChanged && moveInDock(toEnd ? lastIndex : 0).member("changed") == agent::JSONValue(true);
    toEnd = !toEnd;
    state.ResumeTiming();
    benchmark::DoNotOptimize(workspace.call(tool, agent::JSONObject{}));
  }
  if (!allChanged) state.SkipWithError("a move between the calls changed nothing");
}

void BM_GetStatusRightAfterAnEdit(benchmark::State& state) { afterEachEdit(state, "get_status"); }
BENCHMARK(BM_GetStatusRightAfterAnEdit)->Unit(benchmark::kMillisecond);

void BM_GetWorkspaceRightAfterAnEdit(benchmark::State& state) { afterEachEdit(state, "get_workspace"); }
BENCHMARK(BM_GetWorkspaceRightAfterAnEdit)->Unit(benchmark::kMillisecond);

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

// ---- The large phone's get_workspace reply, piece by piece ---------------------------------------
//
// Where a get_workspace reply of the large phone spends its time outside the dispatcher, each
// piece in process: the application's socket line written, the helper's parse of it, and the
// helper's MCP reply (tool result normalised, text item and structured content written).

// The dispatcher's get_workspace reply for the large phone (724 apps), made once.
const agent::JSONValue& largePhoneWorkspaceReply() {
  static const agent::JSONValue reply = [] {
    testing::AgentToolHarness harness{{&agent::addQueryTools}};
    harness.make();
    testing::loadRead(*harness.model, largePhoneRead());
    harness.workspace.executor.runUntilIdle();
    return callToEnd(harness, "get_workspace", agent::JSONObject{});
  }();
  return reply;
}

void BM_LargeWorkspaceReplySocketWrite(benchmark::State& state) {
  const agent::JSONValue& reply = largePhoneWorkspaceReply();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string line = reply.encode(agent::JSONWriteOptions::agentSocket());
    bytes = line.size();
    benchmark::DoNotOptimize(line);
  }
  state.counters["line_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LargeWorkspaceReplySocketWrite)->Unit(benchmark::kMillisecond);

void BM_LargeWorkspaceReplyHelperParse(benchmark::State& state) {
  const std::string line = largePhoneWorkspaceReply().encode(agent::JSONWriteOptions::agentSocket());
  for (auto _ : state) benchmark::DoNotOptimize(agent::JSONValue::parse(line));
}
BENCHMARK(BM_LargeWorkspaceReplyHelperParse)->Unit(benchmark::kMillisecond);

void BM_LargeWorkspaceReplyHelperAnswer(benchmark::State& state) {
  const agent::JSONValue reply =
      agent::JSONValue::parse(largePhoneWorkspaceReply().encode(agent::JSONWriteOptions::agentSocket()));
  agent::MCPConnection connection(
      "bench", "bench", [&reply](const std::string&, const agent::JSONValue&, const std::string&) { return reply; });
  connection.handleLine(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
                        R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
  connection.handleLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  const std::string line = R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_workspace",)"
                           R"("arguments":{}}})";
  size_t bytes = 0;
  for (auto _ : state) {
    std::optional<std::string> answer = connection.handleLine(line);
    bytes = answer ? answer->size() : 0;
    benchmark::DoNotOptimize(answer);
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LargeWorkspaceReplyHelperAnswer)->Unit(benchmark::kMillisecond);

// ---- Through tessaloom-mcp ---------------------------------------------------------------------

bool writeAllTo(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Lines from a descriptor.
class HelperOutput {
 public:
  explicit HelperOutput(int descriptor) : descriptor_(descriptor) {}

  // The next line without its line feed; none at end of input or on a read failure.
  std::optional<std::string> readLine() {
    size_t scanned = 0;
    for (;;) {
      if (const void* newline = std::memchr(buffer_.data() + scanned, '\n', buffer_.size() - scanned)) {
        const size_t length = static_cast<size_t>(static_cast<const char*>(newline) - buffer_.data());
        std::string line = buffer_.substr(0, length);
        buffer_.erase(0, length + 1);
        return line;
      }
      scanned = buffer_.size();
      char chunk[65536];
      const ssize_t count = ::read(descriptor_, chunk, sizeof chunk);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(count));
    }
  }

 private:
  int descriptor_;
  std::string buffer_;
};

// CPU seconds (user and system) of a process, from /proc; 0 when unreadable.
double processCPUSeconds(pid_t process) {
  std::ifstream file("/proc/" + std::to_string(process) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return 0;
  unsigned long utime = 0;
  unsigned long stime = 0;
  if (std::sscanf(stat.c_str() + nameEnd + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) !=
      2)
    return 0;
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// CPU seconds of every thread of this process.
double ownCPUSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The workspace model as the application composes it (WorkspaceModel::makeDefault over a
// private data root, with the agent integration on and listening on the per-user endpoint,
// as the headless application runs it), the large phone's Read loaded as its draft, the main
// executor run by a thread of its own; and one tessaloom-mcp child, initialized, on pipes.
class HelperServedWorkspace {
 public:
  HelperServedWorkspace() {
    for (const char* name : {"Tessaloom", "tmp", "Tessaloom.app"}) {
      std::filesystem::create_directories(folder / name);
      ::chmod((folder / name).c_str(), 0700);
    }
    workspace::WorkspaceDefaultLocations locations;
    locations.dataRoot = folder / "Tessaloom";
    locations.temporaryBase = folder / "tmp";
    locations.applicationFolder = folder / "Tessaloom.app";
    model_ = workspace::WorkspaceModel::makeDefault(
        executor_, pool_, std::move(locations), {}, [this](workspace::WorkspaceModelDependencies& dependencies) {
          integration_ =
              agent::installAgentIntegration(dependencies, {agent::AgentEndpoint::directory(),
                                                            defaults_,
                                                            tokens_,
                                                            agent::ApplicationBundle::at(folder / "Tessaloom.app"),
                                                            {}});
        });
    testing::loadRead(*model_, largePhoneRead());
    agent::attachAgentIntegration(*integration_, model_, nullptr);
  }

  ~HelperServedWorkspace() {
    if (toHelper_ >= 0) ::close(toHelper_);
    if (child_ > 0) {
      int status = 0;
      while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    if (fromHelper_ >= 0) ::close(fromHelper_);
    if (mainThread_.joinable()) {
      executor_.post([this] {
        integration_->setServerRunning(false);
        executor_.stop();
      });
      mainThread_.join();
    } else {
      integration_->setServerRunning(false);
    }
    // The model goes once the tasks that hold it have ended, before the pool and the executor.
    const std::weak_ptr<workspace::WorkspaceModel> released = model_;
    model_.reset();
    integration_.reset();
    executor_.runUntil([&] { return released.expired(); }, std::chrono::seconds(60));
  }

  // Empty when serving and the helper started; else what failed.
  std::string start() {
    // A helper that has gone must fail a write, not end the benchmark.
    ::signal(SIGPIPE, SIG_IGN);
    integration_->setEnabled(true);
    if (!integration_->enabled().get()) return "the agent integration did not start: " + integration_->status().get();
    mainThread_ = std::thread([this] { executor_.run(); });

    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0) return "pipe failed";
    if (::pipe2(output, O_CLOEXEC) != 0) {
      ::close(input[0]);
      ::close(input[1]);
      return "pipe failed";
    }
    child_ = ::fork();
    if (child_ == 0) {
      if (::dup2(input[0], 0) < 0 || ::dup2(output[1], 1) < 0) ::_exit(127);
      char path[] = TESSALOOM_MCP_PATH;
      char* argv[] = {path, nullptr};
      ::execv(path, argv);
      ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    toHelper_ = input[1];
    fromHelper_ = output[0];
    if (child_ < 0) return "fork failed";
    output_.emplace(fromHelper_);
    const std::optional<std::string> initialized =
        call(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
             R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
    if (!initialized || initialized->find(R"("protocolVersion")") == std::string::npos)
      return "tessaloom-mcp did not initialize: " + initialized.value_or("(no reply)");
    if (!writeAllTo(toHelper_, "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"))
      return "tessaloom-mcp is gone";
    return {};
  }

  // One MCP line (without its line feed) and the helper's reply line.
  std::optional<std::string> call(std::string_view line) {
    std::string framed(line);
    framed.push_back('\n');
    if (!writeAllTo(toHelper_, framed)) return std::nullopt;
    return output_->readLine();
  }

  // A tools/call line.
  static std::string toolCall(std::string_view tool, const agent::JSONValue& arguments) {
    return R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":")" + std::string(tool) +
           R"(","arguments":)" + arguments.encode(agent::JSONWriteOptions::mcp()) + "}}";
  }

  pid_t helper() const { return child_; }

 private:
  testing::TempDir folder;
  headless::RealTimeMainExecutor executor_;
  exec::ThreadPool pool_{2};
  std::shared_ptr<agent::InMemoryUserDefaultsStore> defaults_ = std::make_shared<agent::InMemoryUserDefaultsStore>();
  std::shared_ptr<agent::InMemoryAIAccessTokenStore> tokens_ = std::make_shared<agent::InMemoryAIAccessTokenStore>();
  std::shared_ptr<agent::AgentIntegrationModel> integration_;
  std::shared_ptr<workspace::WorkspaceModel> model_;
  std::thread mainThread_;
  pid_t child_ = -1;
  int toHelper_ = -1;
  int fromHelper_ = -1;
  std::optional<HelperOutput> output_;
};

// The structured content of a tool reply line; null when the line is not a successful one.
agent::JSONValue structuredContent(const std::optional<std::string>& reply) {
  if (!reply) return {};
  const agent::JSONValue result = agent::JSONValue::parse(*reply).member("result");
  if (result.member("isError") != agent::JSONValue(false)) return {};
  return result.member("structuredContent");
}

// Wall time per call is what the benchmark reports; the counters split the CPU time.
void reportCPU(benchmark::State& state, pid_t helper, double helperBefore, double ownBefore, size_t replyBytes) {
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["helper_cpu_ms"] = (processCPUSeconds(helper) - helperBefore) * 1e3 / iterations;
  state.counters["app_cpu_ms"] = (ownCPUSeconds() - ownBefore) * 1e3 / iterations;
  state.counters["reply_bytes"] = static_cast<double>(replyBytes);
}

void BM_GetWorkspaceThroughHelper(benchmark::State& state) {
  HelperServedWorkspace workspace;
  if (const std::string failure = workspace.start(); !failure.empty()) return state.SkipWithError(failure.c_str());
  const std::string line = HelperServedWorkspace::toolCall("get_workspace", agent::JSONObject{});
  const std::optional<std::string> first = workspace.call(line);
  if (structuredContent(first).member("freeCells").arrayValue() == nullptr)
    return state.SkipWithError(
        ("get_workspace did not answer the working view: " + first.value_or("(none)").substr(0, 300)).c_str());
  const double helperBefore = processCPUSeconds(workspace.helper());
  const double ownBefore = ownCPUSeconds();
  for (auto _ : state) {
    std::optional<std::string> reply = workspace.call(line);
    if (!reply) return state.SkipWithError("tessaloom-mcp ended");
    benchmark::DoNotOptimize(reply);
  }
  reportCPU(state, workspace.helper(), helperBefore, ownBefore, first->size());
}
BENCHMARK(BM_GetWorkspaceThroughHelper)->Unit(benchmark::kMillisecond)->UseRealTime();

// A compacted move_item: an app of the first page and the first Dock app trade places, so
// every call is a change. The next call's revision is read from each reply, outside the time.
void BM_MoveItemThroughHelper(benchmark::State& state) {
  HelperServedWorkspace workspace;
  if (const std::string failure = workspace.start(); !failure.empty()) return state.SkipWithError(failure.c_str());
  const agent::JSONValue view =
      structuredContent(workspace.call(HelperServedWorkspace::toolCall("get_workspace", agent::JSONObject{})));
  if (view.isNull()) return state.SkipWithError("get_workspace failed");
  const model::Layout read = largePhoneRead();
  std::string pageApp;
  for (const model::Page& page : *read.pages) {
    for (const model::Placement& placement : *page.placements) {
      if (placement.item.kind == model::Item::Kind::app) {
        pageApp = placement.item.id;
        break;
      }
    }
    if (!pageApp.empty()) break;
  }
  const std::string dockApp = read.dock->front().id;
  agent::JSONValue sessionID = view.member("sessionID");
  agent::JSONValue revision = view.member("revision");
  const auto moveLine = [&](const std::string& app) {
    return HelperServedWorkspace::toolCall(
        "move_item", agent::JSONObject{{"sessionID", sessionID},
                                       {"expectedRevision", revision},
                                       {"item", agent::JSONObject{{"kind", "app"}, {"id", app}}},
                                       {"destination", agent::JSONObject{{"kind", "dock"}, {"index", 0}}}});
  };
  const std::optional<std::string> first = workspace.call(moveLine(pageApp));
  agent::JSONValue moved = structuredContent(first);
  if (moved.member("changed") != agent::JSONValue(true) || moved.member("detailsAvailable") != agent::JSONValue(true))
    return state.SkipWithError(
        ("the first move was not a compacted change: " + first.value_or("(none)").substr(0, 300)).c_str());
  revision = moved.member("revision");

  bool backToPage = true;
  std::string line = moveLine(dockApp);
  const double helperBefore = processCPUSeconds(workspace.helper());
  const double ownBefore = ownCPUSeconds();
  for (auto _ : state) {
    std::optional<std::string> reply = workspace.call(line);
    state.PauseTiming();
    moved = structuredContent(reply);
    if (moved.member("changed") != agent::JSONValue(true))
      return state.SkipWithError("a measured move changed nothing");
    revision = moved.member("revision");
    backToPage = !backToPage;
    line = moveLine(backToPage ? dockApp : pageApp);
    state.ResumeTiming();
  }
  reportCPU(state, workspace.helper(), helperBefore, ownBefore, first->size());
}
BENCHMARK(BM_MoveItemThroughHelper)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
