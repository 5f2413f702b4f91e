// The agent tools' device queries end to end: a workspace model whose customer reader is
// the packaged runtime of an optimised build's application folder asks the real
// provisioning worker, through the device emulator, which phones are connected. Each run
// answers get_device_readiness and discover_devices through the tool dispatcher and writes
// one transcript line per fact, which the test compares.
//
// The application's side runs inside the emulator's namespace on a manual executor; the
// worker posts back in real time.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceBridge/e2e/ApplySessionRun.h"
#include "DeviceBridge/e2e/WorkerRunSupport.h"
#include "TessaloomApp/agent/WorkspaceAgentToolDispatcher.h"
#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomLayout/reading/BundledUSBDeviceProvider.h"
#include "TessaloomLayout/reading/CustomerReaderProvisioning.h"
#include "TessaloomLayout/reading/CustomerReaderRuntime.h"
#include "platform/exec/ManualExecutor.h"
#include "platform/exec/Task.h"
#include "platform/exec/ThreadPool.h"

namespace tessaloom::e2e {
namespace {

using namespace std::chrono_literals;
using agent::JSONValue;
using workspace::WorkspaceModel;

// Applied separately to each tool call and to the release of the model. A call that runs over it
// throws, while an overrun in the destructor is swallowed.
constexpr auto kStepLimit = 120s;

// Turns the exception that ended a run into text for runApplySession. It catches only types
// derived from std::exception, and the pointer must not be null, because rethrowing a null
// exception_ptr is undefined.
std::string describeError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Gives a JSON string bare, without its quotes, and any other value in its JSON encoding. The
// expected lines depend on this: a string reads customer, while a boolean reads true and a missing
// selection reads null.
std::string text(const JSONValue& value) {
  const std::string* string = value.stringValue();
  return string ? *string : value.encode(agent::JSONWriteOptions::mcp());
}

// The application's side: a model over the worker application's packaged runtime, with its
// device selection stored under `dataFolder`, and the tool dispatcher as its agent tools.
class DeviceToolSession {
 public:
  // Opens the transcript for appending, so lines already in the file stay. The private table gets
  // just the frame and query groups, which cover the two tools the runs call; find answers nullptr
  // for a tool of any other group.
  DeviceToolSession(const fs::path& dataFolder, const fs::path& transcript) : transcript_(transcript, std::ios::app) {
    agent::addFrameTools(table_);
    agent::addQueryTools(table_);
    const fs::path resources = fs::path(TESSALOOM_WORKER_APPLICATION) / "Contents" / "Resources";
    auto runtime =
        std::make_shared<const reading::CustomerReaderRuntime>(reading::CustomerReaderRuntime::load(resources));

    workspace::WorkspaceModelDependencies dependencies;
    // The executor and the pool go in as plain pointers to members of this session, so the session
    // must outlive the model that uses them.
    dependencies.executor = &executor_;
    dependencies.pool = &pool_;
    dependencies.customerRuntime = runtime;
    dependencies.customerProvisioning = std::make_shared<reading::CustomerReaderProvisioning>(
        std::make_shared<reading::BundledUSBDeviceProvider>(*runtime), dataFolder, pool_);
    dependencies.productAnalytics = std::make_shared<workspace::UnconfiguredProductAnalytics>();
    // The factory captures the table's address instead of the session, and the dispatcher keeps a
    // reference to that table. The table must therefore stay in place for as long as the model can
    // hold a dispatcher.
    const agent::AgentToolTable* table = &table_;
    dependencies.makeAgentTools = [table](WorkspaceModel& owner) {
      return std::make_unique<agent::WorkspaceAgentToolDispatcher>(owner, *table);
    };
    model_ = WorkspaceModel::make(std::move(dependencies));
  }

  // Releases the model through its executor before the members are destroyed. An exception leaving
  // a destructor would end the process, so a failed or late release is dropped here.
  ~DeviceToolSession() {
    try {
      releaseOnExecutor(executor_, model_, kStepLimit);
    } catch (...) {
    }
  }

  // std::endl flushes every line, so the facts noted before a failure are already in the file.
  void note(const std::string& line) { transcript_ << line << std::endl; }

  // One call through the dispatcher, to its end.
  JSONValue call(const std::string& tool, JSONValue arguments) {
    // The model hands out its agent tools through an interface. The pointer cast yields null when
    // there are none or when they are of another class, and the call then stops with an error.
    auto* tools = dynamic_cast<agent::WorkspaceAgentToolDispatcher*>(model_->agentBridge().agentTools());
    if (!tools) throw std::runtime_error("the model has no tool dispatcher");
    std::optional<exec::Result<JSONValue>> reply;
    exec::spawn(executor_, tools->execute(tool, std::move(arguments)), {},
                [&reply](exec::Result<JSONValue> end) { reply.emplace(std::move(end)); });
    // Nothing spawned on a manual executor advances by itself. This loop runs its work on the
    // calling thread until the callback has filled the reply or the limit passes.
    if (!executor_.runUntil([&] { return reply.has_value(); }, kStepLimit))
      throw std::runtime_error(tool + " did not answer in time");
    return std::move(*reply).value();
  }

  // Reads the identifiers from the model at each call, so they match its current session and
  // revision. The revision travels as a double, which is exact for integers up to 2^53.
  JSONValue session() const {
    return agent::JSONObject{{"sessionID", model_->sessionID()},
                             {"expectedRevision", JSONValue(static_cast<double>(model_->sessionRevision()))}};
  }

  // Writes two lines whose wording and field order must agree with kReadinessBeforeSelection;
  // change both together.
  void readiness() {
    const JSONValue reply = call("get_device_readiness", agent::JSONObject{});
    note("readiness: " + text(reply.member("readerMode")) + ", selection required " +
         text(reply.member("selectionRequired")) + ", selected " + text(reply.member("selectedDevice")) +
         ", read available " + text(reply.member("readAvailable")) + ", busy " + text(reply.member("busy")));
    note("next: " + text(reply.member("nextAction")));
  }

  void discover() {
    const JSONValue reply = call("discover_devices", session());
    // A refusal becomes a transcript line instead of an exception, so a failed comparison shows
    // its code and message. The return matters because the lines below read the device list.
    if (const JSONValue& error = reply.member("error"); !error.isNull()) {
      note("discovery refused: " + text(error.member("code")) + ", " + text(error.member("message")));
      return;
    }
    const agent::JSONArray& devices = *reply.member("devices").arrayValue();
    // An empty list gets its own line, which tells a discovery that found nothing from one that
    // never ran.
    if (devices.empty()) note("discovered: none");
    for (const JSONValue& device : devices)
      note("discovered: " + text(device.member("identifier")) + " as " + text(device.member("displayName")));
    note("selection changes: " + text(reply.member("selectionChanges")));
  }

 private:
  std::ofstream transcript_;
  exec::ManualExecutor executor_;
  exec::ThreadPool pool_{2};
  agent::AgentToolTable table_;
  // Declared last and so destroyed first: the executor, the pool and the table are still there
  // while the model goes.
  std::shared_ptr<WorkspaceModel> model_;
};

// Expected both before and after discovery, since listing phones must not select one.
const std::vector<std::string> kReadinessBeforeSelection = {
    "readiness: customer, selection required true, selected null, read available true, busy false",
    "next: Call discover_devices, then select_device for the intended iPhone before read_iphone.",
};

// Asks for readiness on both sides of the discovery, so the second answer shows whether discovery
// changed the selection. The outcome is filled through the reference because the tests also need
// its exit status and the namespace check.
std::vector<std::string> runSession(const TempDir& dir, const ScenarioBuilder& phone, ApplySessionOutcome& outcome) {
  outcome = runApplySession(
      dir, phone,
      [&](const fs::path& transcript) {
        // Lives inside the callback, so the model is released before the callback returns. Its
        // data folder lies in the test's own temporary directory, which keeps one run's stored
        // selection away from another's.
        DeviceToolSession session(dir.path() / "data", transcript);
        session.readiness();
        session.discover();
        session.readiness();
      },
      describeError);
  return outcome.transcript;
}

TEST(AgentDeviceRun, WithNoPhoneConnectedDiscoveryFindsNone) {
  REQUIRE_WORKER_APPLICATION("provisioning");
  TempDir dir;
  ScenarioBuilder phone;
  phone.deviceMissing();
  ApplySessionOutcome outcome;
  runSession(dir, phone, outcome);
  // Must come before the comparisons, which mean something only when the run had its namespace.
  SKIP_WITHOUT_NAMESPACE(outcome);
  std::vector<std::string> expected = kReadinessBeforeSelection;
  expected.insert(expected.end(), {"discovered: none", "selection changes: false"});
  expected.insert(expected.end(), kReadinessBeforeSelection.begin(), kReadinessBeforeSelection.end());
  EXPECT_EQ(outcome.transcript, expected);
  EXPECT_EQ(outcome.run.exitStatus, 0);
}

TEST(AgentDeviceRun, OnePhoneIsListedWithoutBeingSelected) {
  REQUIRE_WORKER_APPLICATION("provisioning");
  TempDir dir;
  ScenarioBuilder phone;
  ApplySessionOutcome outcome;
  runSession(dir, phone, outcome);
  SKIP_WITHOUT_NAMESPACE(outcome);
  std::vector<std::string> expected = kReadinessBeforeSelection;
  const std::string identifier = phone.udid();
  // The display name ends in the identifier's last four characters: one ending in 1A2B is listed
  // as "Connected device", a bullet and 1A2B. The identifier must have at least four characters,
  // or substr throws.
  expected.insert(expected.end(), {"discovered: " + identifier + " as Connected device \u2022 " +
                                       identifier.substr(identifier.size() - 4),
                                   "selection changes: false"});
  expected.insert(expected.end(), kReadinessBeforeSelection.begin(), kReadinessBeforeSelection.end());
  EXPECT_EQ(outcome.transcript, expected);
  EXPECT_EQ(outcome.run.exitStatus, 0);
}

}  // namespace
}  // namespace tessaloom::e2e
