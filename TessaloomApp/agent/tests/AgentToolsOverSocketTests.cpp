// An AI client's editing session end to end: requests over the real socket, through the
// real agent integration, to the real tool dispatcher and workspace model with an Apply
// coordinator, and the stale revision a client gets when it reuses an old one.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>

#include "TessaloomApp/agent/AgentIntegrationComposition.h"
#include "TessaloomApp/agent/AgentIntegrationModel.h"
#include "TessaloomApp/agent/UserDefaultsStore.h"
#include "TessaloomApp/agent/tests/AgentEditToolsFixture.h"
#include "TessaloomApp/agent/tests/FakeAppUpdateController.h"
#include "TessaloomApp/agent/tests/InMemoryAIAccessTokenStore.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomLayout/model/PlatformSupport.h"
#include "agent-protocol/AgentIPCClient.h"
#include "agent-protocol/AgentIPCError.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/WorkspaceApplyFixtures.h"

namespace tessaloom::testing {
namespace {

using agent::JSONArray;
using agent::JSONObject;
using agent::JSONValue;

// Joins two fixtures: the tool harness supplies the workspace folder, the executor and the tool
// dispatcher, and the Apply setup supplies the model that the tools then act on. Each test talks
// to that model through call, so a reply has crossed the socket, while setup->model gives direct
// access for comparing state.
class AgentToolsOverSocketTest : public ::testing::Test {
 protected:
  // The order matters. The adjust callback fills integration while setup is being built, so the
  // attach below has both an integration and a model to work with, and requests are enabled only
  // after both are joined.
  void SetUp() override {
    endpoint = (tools.workspace.folder / "agent").string();
    const workspace::WorkspaceModelDependencies withTools = tools.dependencies();
    setup.emplace(
        tools.workspace,
        WorkspaceApplySetup::Options{
            .osVersion = std::string(model::PlatformSupport::kReferenceIOSVersion), .adjust = [&](auto& dependencies) {
              // Only the tool factory and the preferences store come from the harness; the other
              // dependencies stay as the Apply setup made them.
              dependencies.makeAgentTools = withTools.makeAgentTools;
              dependencies.preferencesStore = withTools.preferencesStore;
              integration = agent::installAgentIntegration(dependencies, {endpoint, defaults, tokens, {}, {}});
            }});
    // The harness made no model of its own here, so it is pointed at the one built by setup.
    tools.model = setup->model;
    agent::attachAgentIntegration(*integration, setup->model, updates);
    integration->setEnabled(true);
  }

  // One request on a fresh connection, served while the test thread runs the executor.
  JSONValue call(const std::string& tool, JSONValue arguments) {
    std::promise<JSONValue> answered;
    std::future<JSONValue> reply = answered.get_future();
    // The request blocks until it is answered, and the answer needs the executor that the test
    // thread runs below. Sending from the test thread would leave nobody to serve it.
    std::thread client([&] {
      agent::AgentIPCClient connection(endpoint);
      try {
        answered.set_value(connection.request(tool, arguments, "Test client"));
      } catch (const agent::AgentIPCException& error) {
        // A transport failure is turned into a reply as well. An exception leaving the thread
        // function would end the whole test process, and the promise would stay unset.
        answered.set_value(JSONObject{{"transportError", std::string(agent::agentIPCErrorName(error.errorCase()))}});
      }
      // The empty task gives the executor something to run after the answer is set, so that the
      // wait below gets to look at its condition again.
      tools.workspace.executor.post([] {});
    });
    // The zero wait only asks whether the answer is there. This is an EXPECT so that a timeout
    // still reaches the join; destroying a thread that is still joinable terminates the process.
    EXPECT_TRUE(tools.workspace.executor.runUntil(
        [&] { return reply.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
        std::chrono::seconds(20)));
    client.join();
    return reply.get();
  }

  // Declared first and so destroyed last: setup is built on this workspace and must be gone before
  // it.
  AgentToolHarness tools{{agent::addQueryTools, agent::addEditTools}};
  std::string endpoint;
  std::shared_ptr<agent::InMemoryUserDefaultsStore> defaults = std::make_shared<agent::InMemoryUserDefaultsStore>();
  std::shared_ptr<agent::InMemoryAIAccessTokenStore> tokens = std::make_shared<agent::InMemoryAIAccessTokenStore>();
  std::shared_ptr<FakeAppUpdateController> updates = std::make_shared<FakeAppUpdateController>();
  std::shared_ptr<agent::AgentIntegrationModel> integration;
  std::optional<WorkspaceApplySetup> setup;
};

// The session identity and revision returned by one reply feed the next request, as a real client
// would do it.
TEST_F(AgentToolsOverSocketTest, ReadMoveValidatePrepareThenAStaleRevision) {
  const JSONValue workspace = call("get_workspace", JSONObject{});
  ASSERT_EQ(workspace.member("error"), JSONValue()) << text(workspace);
  const JSONValue sessionID = workspace.member("sessionID");
  const JSONValue firstRevision = workspace.member("revision");
  ASSERT_NE(sessionID.stringValue(), nullptr);
  ASSERT_EQ(firstRevision, JSONValue(setup->model->sessionRevision()));

  // The first two apps trade cells.
  const std::string pageID = setup->model->draft().editor().get()->current().pages->front().id;
  const model::CellRect target = placementIn(setup->phone.read, model::Item::app("app.a2")).cells;
  // Kept as a constant because the very same request is sent again at the end, still carrying the
  // first revision.
  const JSONObject move{
      {"item", JSONObject{{"kind", "app"}, {"id", "app.a1"}}},
      {"destination", JSONObject{{"kind", "page"}, {"pageID", pageID}, {"column", target.column}, {"row", target.row}}},
      {"sessionID", sessionID},
      {"expectedRevision", firstRevision}};
  const JSONValue moved = call("move_item", move);
  ASSERT_EQ(moved.member("error"), JSONValue()) << text(moved);
  EXPECT_EQ(moved.member("changed"), JSONValue(true));
  EXPECT_EQ(moved.member("detailsAvailable"), JSONValue(true));
  const JSONValue revision = moved.member("revision");
  EXPECT_EQ(revision, JSONValue(*firstRevision.numberValue() + 1));

  const JSONValue validation = call("validate_layout", JSONObject{});
  ASSERT_EQ(validation.member("error"), JSONValue()) << text(validation);
  EXPECT_EQ(validation.member("applyBlockers"), JSONValue(JSONArray{}));

  // Uses the revision returned by the move. The first revision would be one behind by now.
  const JSONValue prepared =
      call("prepare_apply", JSONObject{{"sessionID", sessionID}, {"expectedRevision", revision}});
  ASSERT_EQ(prepared.member("error"), JSONValue()) << text(prepared);
  EXPECT_EQ(prepared.member("admitted"), JSONValue(true));
  EXPECT_EQ(prepared.member("changedPageIDs"), JSONValue(JSONArray{pageID}));

  // Its expectedRevision is the one from before the move, so the request is refused, and the error
  // names the revision to continue from.
  const JSONValue stale = call("move_item", move);
  EXPECT_EQ(stale.member("error").member("code"), JSONValue("STALE_REVISION")) << text(stale);
  EXPECT_EQ(stale.member("error").member("currentRevision"), revision);
  // Equal to the revision after the move, so neither validating, preparing nor the refused move
  // raised it.
  EXPECT_EQ(setup->model->sessionRevision(), *revision.numberValue());
}

}  // namespace
}  // namespace tessaloom::testing
