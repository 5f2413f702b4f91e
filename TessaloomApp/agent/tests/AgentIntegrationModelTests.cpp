// The integration model over a real socket: a real server in a private temporary folder,
// real clients on their own threads, the manual executor as the main thread, a scripted
// dispatcher and update controller.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "TessaloomApp/agent/AIAccessSwitch.h"
#include "TessaloomApp/agent/AgentIntegrationComposition.h"
#include "TessaloomApp/agent/AgentIntegrationModel.h"
#include "TessaloomApp/agent/AgentSetupLocation.h"
#include "TessaloomApp/agent/tests/FakeAgentToolDispatcher.h"
#include "TessaloomApp/agent/tests/FakeAppUpdateController.h"
#include "TessaloomApp/agent/tests/InMemoryAIAccessTokenStore.h"
#include "TessaloomApp/agent/tests/ScriptedPromptPresenter.h"
#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "agent-protocol/AgentIPCClient.h"
#include "agent-protocol/AgentIPCServer.h"
#include "test-support/TaskRunning.h"
#include "test-support/WorkspaceFixtures.h"

namespace tessaloom::testing {
namespace {

using agent::AgentIntegrationModel;
using agent::JSONObject;
using agent::JSONValue;

// The advice expected with the ACCESS_DENIED replies and with the refused manual updates, kept in
// one place because several tests compare it word for word.
constexpr const char* kInspect = "Inspect get_status and get_workspace before retrying.";

// Gives a string value without its quotes and any other value as its JSON encoding, so one
// comparison serves both: a stored boolean true comes out as the text "true". It is also streamed
// after failed checks to show a whole reply.
std::string text(const JSONValue& value) {
  const std::string* string = value.stringValue();
  return string != nullptr ? *string : value.encode(agent::JSONWriteOptions::mcp());
}

// Each test gets its own workspace, integration and server. Model code runs on the test thread
// through the harness executor, while call() puts the blocking client on a second thread. The two
// meet at the socket, so a request is answered only while the test thread is running the executor.
class AgentIntegrationModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The endpoint lies inside the harness's own folder. Tests that need a second model add a
    // suffix to this path so that the two do not share one endpoint.
    endpoint = (harness.folder / "agent").string();
    // The order of the next steps matters. The dependencies are filled in first, the integration
    // is installed into them, and only then are they moved into the workspace model. Attaching
    // comes last because it needs the finished model.
    workspace::WorkspaceModelDependencies dependencies = harness.dependencies();
    // The dispatcher works from the shared script, so a test can still change replies or read the
    // recorded calls after the model has been built.
    dependencies.makeAgentTools = FakeAgentToolDispatcher::maker(script);
    dependencies.localDataRoot = harness.dataRoot();
    integration = agent::installAgentIntegration(dependencies,
                                                 {endpoint, defaults, tokens, {}, [](const plist::Dictionary&, bool) {
                                                    return agent::AppUpdateConfiguration{};  // valid settings
                                                  }});
    model = harness.make(std::move(dependencies));
    agent::attachAgentIntegration(*integration, model, updates);
    // Tests start with the server running and approvals allowed. A test about a refusal, a failed
    // start or the first storing of the token has to turn the matching setting off itself.
    integration->setEnabled(true);
    integration->setLocalAIClientApprovals(true);
  }

  // Lets a native operation still waiting on the dispatcher finish, so nothing is left queued.
  void TearDown() override { harness.executor.advance(std::chrono::hours(2)); }

  // One request on a fresh connection, served while the test thread runs the executor.
  JSONValue call(const std::string& tool, JSONValue arguments, const std::string& label = "Test client") {
    // The promise carries the answer from the client thread to the test thread, which cannot
    // simply block on the future: the executor it has to run is what produces the reply.
    std::promise<JSONValue> answered;
    std::future<JSONValue> reply = answered.get_future();
    // The thread borrows the promise and the arguments by reference, so it has to be joined before
    // this function returns and those locals end.
    std::thread client([&] {
      agent::AgentIPCClient connection(endpoint);
      try {
        answered.set_value(connection.request(tool, arguments, label));
      } catch (const agent::AgentIPCException& error) {
        // A transport failure becomes an ordinary reply with a transportError member, so a test
        // can check it like any other answer. With no listener, for example, the member reads
        // "unavailable".
        answered.set_value(JSONObject{{"transportError", std::string(agent::agentIPCErrorName(error.errorCase()))}});
      }
      // Wakes the executor so it sees the reply has arrived.
      harness.executor.post([] {});
    });
    // A wait of zero milliseconds only asks whether the reply is there, so the executor keeps
    // running between checks. EXPECT is used because the ASSERT macros return without a value and
    // cannot stand in a function that returns one.
    EXPECT_TRUE(harness.executor.runUntil(
        [&] { return reply.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
        std::chrono::seconds(20)));
    client.join();
    return reply.get();
  }

  // The session arguments of the workspace now, plus `extra`.
  JSONValue session(JSONObject extra = {}) {
    // Both values replace what the caller put in `extra`, so this helper cannot build a stale
    // request. The cancellation test writes its outdated arguments out by hand for that reason.
    extra.insert_or_assign("sessionID", model->sessionID());
    // The revision is read when the arguments are built, not when they are sent. Arguments kept
    // for later calls hold good only while the workspace stays at that revision.
    extra.insert_or_assign("expectedRevision", JSONValue(model->sessionRevision()));
    return JSONValue(std::move(extra));
  }

  // Builds arguments that pass validation but match no real prompt, so the answer comes from
  // whatever is checked after validation. The token's key differs by tool: confirm_apply takes
  // proposalToken and confirm_prompt takes confirmationToken.
  JSONValue confirmArguments(const char* tokenKey) {
    return session({{"operationID", "11111111-1111-1111-1111-111111111111"},
                    {"promptID", "22222222-2222-2222-2222-222222222222"},
                    {tokenKey, "token"}});
  }

  // Declared first and therefore destroyed last, so the executor and the folder outlive the
  // integration and the model that use them.
  WorkspaceHarness harness;
  std::string endpoint;
  // The defaults and the token store are shared pointers so that a test can hand the same ones to
  // a second model, which then sees what an earlier launch had stored.
  std::shared_ptr<agent::InMemoryUserDefaultsStore> defaults = std::make_shared<agent::InMemoryUserDefaultsStore>();
  std::shared_ptr<agent::InMemoryAIAccessTokenStore> tokens = std::make_shared<agent::InMemoryAIAccessTokenStore>();
  std::shared_ptr<DispatcherScript> script = std::make_shared<DispatcherScript>();
  // This pointer keeps the controller alive, as attaching does not. Resetting it is how a test
  // makes the updater disappear.
  std::shared_ptr<FakeAppUpdateController> updates = std::make_shared<FakeAppUpdateController>();
  // Owned here apart from the workspace model, so a test can drop either one and check how the
  // other side answers.
  std::shared_ptr<AgentIntegrationModel> integration;
  std::shared_ptr<workspace::WorkspaceModel> model;
};

// Checks the full error object: code, message, whether a retry makes sense, and the advice. The
// whole reply is printed when the code differs, since a successful reply has no error to show.
void expectError(const JSONValue& reply, const std::string& code, const std::string& message, bool retryable,
                 const std::string& suggestedAction) {
  const JSONValue& error = reply.member("error");
  EXPECT_EQ(text(error.member("code")), code) << text(reply);
  EXPECT_EQ(text(error.member("message")), message);
  EXPECT_EQ(error.member("retryable").boolValue(), std::optional<bool>(retryable));
  EXPECT_EQ(text(error.member("suggestedAction")), suggestedAction);
}

// The label sent has blanks before it and a newline after it, so the last check also shows that
// the stored label is the cleaned one, "Codex", and not the raw text.
TEST_F(AgentIntegrationModelTest, StartsOnTheOwnersSwitchAndServesTheDispatcher) {
  EXPECT_TRUE(integration->enabled().get());
  EXPECT_EQ(integration->status().get(), "Ready for local client connections");
  const JSONValue reply = call("get_workspace", JSONObject{}, "  Codex\n");
  EXPECT_EQ(text(reply.member("servedBy")), "dispatcher") << text(reply);
  EXPECT_EQ(script->executed, std::vector<std::string>{"get_workspace"});
  EXPECT_EQ(integration->lastClientLabel().get(), std::optional<std::string>("Codex"));
}

// Refusals that end a request before anything is routed, and the owner's approvals setting.
struct RefusalCase {
  const char* name;
  bool walkthroughOpen;
  bool approvalsAllowed;
  const char* tool;
  // Chooses between arguments that fit the tool and an object with one unexpected member, which
  // validation turns down.
  bool validArguments;
  const char* code;  // none: served past the gates
  // Null means that only the code is compared for that row. The walkthrough and approvals refusals
  // still get their full text checked in the test body.
  const char* message;
};

class AgentIntegrationRefusalTest : public AgentIntegrationModelTest,
                                    public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(AgentIntegrationRefusalTest, AnswersInOrder) {
  const RefusalCase& c = GetParam();
  // The answer is captured by value, so the closure does not depend on the parameter object.
  integration->walkthroughIsOpen = [open = c.walkthroughOpen] { return open; };
  integration->setLocalAIClientApprovals(c.approvalsAllowed);
  const std::string tool = c.tool;
  // The two confirm tools need their identifiers and token to pass validation; the other tools in
  // the table get just the session and revision. The unknown tool gets those too, so it is refused
  // for its name and not for its arguments.
  JSONValue arguments = c.validArguments ? (tool == "confirm_apply"    ? confirmArguments("proposalToken")
                                            : tool == "confirm_prompt" ? confirmArguments("confirmationToken")
                                                                       : session())
                                         : JSONValue(JSONObject{{"unexpected", 1}});
  const JSONValue reply = call(tool, arguments);
  // Stops here on a null code, because the std::string built from it below must not be given a
  // null pointer.
  ASSERT_NE(c.code, nullptr);
  EXPECT_EQ(text(reply.member("error").member("code")), c.code) << text(reply);
  if (c.message != nullptr) {
    EXPECT_EQ(text(reply.member("error").member("message")), c.message);
  }
  if (std::string(c.code) == "WALKTHROUGH_OPEN") {
    expectError(reply, "WALKTHROUGH_OPEN", "The Tessaloom walkthrough is open; try again after it closes.", true,
                "Wait until the owner exits the walkthrough, then retry this call.");
    // These two members sit beside the error object, not inside it. They tell the client that
    // nothing was changed and no device write began.
    EXPECT_EQ(text(reply.member("mutationOutcome")), "none");
    EXPECT_EQ(reply.member("deviceWriteStarted").boolValue(), std::optional<bool>(false));
  }
  if (std::string(c.code) == "OWNER_CONFIRMATION_REQUIRED") {
    expectError(reply, "OWNER_CONFIRMATION_REQUIRED",
                "The owner has not allowed AI clients to confirm Tessaloom prompts. Nothing was confirmed.", false,
                "Ask the owner to choose in the Tessaloom prompt, then poll get_pending_prompt for the outcome.");
  }
  // Holds for each row, also for those that reach the prompt centre and get STALE_PROMPT: no
  // native operation was handed to the dispatcher and none is held.
  EXPECT_TRUE(script->nativeCalls.empty());
  EXPECT_FALSE(integration->nativePromptCenter().operation().get().has_value());
}

// The rows fix the order of the gates by breaking several at once. WalkthroughConfirmApply has the
// walkthrough open, approvals off and bad arguments, and the walkthrough answers.
// ValidationBeforeApprovals has approvals off and bad arguments, and validation answers. Only with
// all of these passed does the prompt centre answer, with STALE_PROMPT as it holds no such prompt.
INSTANTIATE_TEST_SUITE_P(
    Gates, AgentIntegrationRefusalTest,
    ::testing::Values(
        RefusalCase{"WalkthroughBeforeValidationRead", true, true, "read_iphone", false, "WALKTHROUGH_OPEN", nullptr},
        RefusalCase{"WalkthroughSelect", true, true, "select_device", false, "WALKTHROUGH_OPEN", nullptr},
        RefusalCase{"WalkthroughClear", true, true, "clear_session", true, "WALKTHROUGH_OPEN", nullptr},
        RefusalCase{"WalkthroughApply", true, true, "request_apply", true, "WALKTHROUGH_OPEN", nullptr},
        RefusalCase{"WalkthroughConfirmApply", true, false, "confirm_apply", false, "WALKTHROUGH_OPEN", nullptr},
        RefusalCase{"WalkthroughConfirmPrompt", true, true, "confirm_prompt", true, "WALKTHROUGH_OPEN", nullptr},
        RefusalCase{"ValidationWhenClosed", false, true, "read_iphone", false, "invalid_arguments", nullptr},
        RefusalCase{"ValidationOfPendingPrompt", false, true, "get_pending_prompt", false, "invalid_arguments",
                    nullptr},
        RefusalCase{"UnknownTool", false, true, "no_such_tool", true, "unknown_tool", nullptr},
        RefusalCase{"ValidationBeforeApprovals", false, false, "confirm_prompt", false, "invalid_arguments", nullptr},
        RefusalCase{"ApprovalsOffConfirmApply", false, false, "confirm_apply", true, "OWNER_CONFIRMATION_REQUIRED",
                    nullptr},
        RefusalCase{"ApprovalsOffConfirmPrompt", false, false, "confirm_prompt", true, "OWNER_CONFIRMATION_REQUIRED",
                    nullptr},
        RefusalCase{"ApprovalsOnConfirmApplyReachesCentre", false, true, "confirm_apply", true, "STALE_PROMPT",
                    "The exact pending Apply confirmation is no longer awaiting a choice."},
        RefusalCase{"ApprovalsOnConfirmPromptReachesCentre", false, true, "confirm_prompt", true, "STALE_PROMPT",
                    nullptr}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// The counterpart of the walkthrough rows above: reading the workspace goes through to the
// dispatcher while the walkthrough is open.
TEST_F(AgentIntegrationModelTest, WalkthroughLeavesOtherToolsServed) {
  integration->walkthroughIsOpen = [] { return true; };
  EXPECT_EQ(text(call("get_workspace", JSONObject{}).member("servedBy")), "dispatcher");
}

TEST_F(AgentIntegrationModelTest, ApprovalsOffLeavesTheAwaitingPromptUntouched) {
  integration->setLocalAIClientApprovals(false);
  // Approvals are already off here and the clear still starts: the setting governs confirming a
  // prompt, not asking for an operation.
  const JSONValue pending = call("clear_session", session());
  ASSERT_EQ(text(pending.member("status")), "pending");
  const std::optional<workspace::AgentPromptOperation> before = integration->nativePromptCenter().operation().get();
  // The operationID is the real one, so the refusal cannot be put down to an unknown operation.
  // The prompt and token are placeholders, since the approvals check comes before they are
  // compared.
  const JSONValue reply = call("confirm_prompt", session({{"operationID", text(pending.member("operationID"))},
                                                          {"promptID", "22222222-2222-2222-2222-222222222222"},
                                                          {"confirmationToken", "token"}}));
  EXPECT_EQ(text(reply.member("error").member("code")), "OWNER_CONFIRMATION_REQUIRED");
  // Compares the whole operation, so a refused confirmation that altered any compared part of it
  // would show up here.
  EXPECT_EQ(integration->nativePromptCenter().operation().get(), before);
}

TEST_F(AgentIntegrationModelTest, AStoredApprovalsSettingCountsOnlyOnceTheOwnerKeepsItInThatLaunch) {
  const std::string key(agent::kAllowLocalAIClientApprovalsKey);
  struct Case {
    const char* name;
    bool keep;
  };
  for (const Case c : {Case{"kept", true}, Case{"turned off", false}}) {
    SCOPED_TRACE(c.name);
    // Any program of the owner's can have stored "on" before this launch.
    defaults->setBool(key, true);
    // A new model over the same stores plays the part of the next launch. It is never switched on,
    // so only its settings are under test.
    const std::shared_ptr<agent::AgentIntegrationModel> launch =
        agent::AgentIntegrationModel::make(harness.executor, endpoint + "-next", defaults, tokens);
    // A stored "on" is reported as awaiting confirmation and does not yet count as allowed.
    EXPECT_TRUE(launch->localAIClientApprovalsAwaitConfirmation());
    EXPECT_FALSE(launch->localAIClientApprovalsAllowed());

    // Either answer ends the waiting. Keeping leaves the stored value true, while declining writes
    // false, so the next launch finds nothing to ask about.
    launch->confirmStoredLocalAIClientApprovals(c.keep);
    EXPECT_EQ(launch->localAIClientApprovalsAllowed(), c.keep);
    EXPECT_FALSE(launch->localAIClientApprovalsAwaitConfirmation());
    EXPECT_EQ(defaults->boolValue(key), c.keep);
  }
  // Turned on by the owner in the window, it counts at once; off, at once too.
  const std::shared_ptr<agent::AgentIntegrationModel> launch =
      agent::AgentIntegrationModel::make(harness.executor, endpoint + "-other", defaults, tokens);
  // The stored value is false by now, left by the "turned off" round. Setting it directly needs no
  // confirmation step.
  launch->setLocalAIClientApprovals(true);
  EXPECT_TRUE(launch->localAIClientApprovalsAllowed());
  launch->setLocalAIClientApprovals(false);
  EXPECT_FALSE(launch->localAIClientApprovalsAllowed());
  EXPECT_FALSE(launch->localAIClientApprovalsAwaitConfirmation());
}

// A clear_session operation whose Clear confirmation awaits the owner, shown as the
// dispatcher would show it.
TEST_F(AgentIntegrationModelTest, ConfirmPromptFollowsTheOwnersApprovalsSetting) {
  auto presenter = std::make_shared<agent::testing::ScriptedPromptPresenter>();
  agent::AgentPromptCenter& center = integration->nativePromptCenter();
  // The presenter has to be in place before the confirmation is requested, as it is what the
  // prompt is shown through.
  center.setPresenter(presenter);
  // The prompt is raised under the identifier of an operation the model really holds, so that the
  // later confirm_prompt call can name both.
  const std::string operationID = text(call("clear_session", session()).member("operationID"));
  std::optional<workspace::AgentNativePromptChoice> choice;
  // The request runs as a task that stays suspended until someone chooses. The callback then fills
  // `choice`, so an empty `choice` means that the prompt is still open.
  exec::spawn(harness.executor,
              center.requestConfirmation(operationID, workspace::AgentNativePromptKind::clearSnapshot, "Clear?",
                                         "Clears the session.", std::nullopt, "Clear",
                                         workspace::AgentNativePromptChoice::clearSnapshot, 330),
              {}, [&](exec::Result<workspace::AgentNativePromptChoice> result) { choice = result.value(); });
  // Lets the task run as far as its wait, so the prompt exists before the status is asked for.
  harness.executor.runUntilIdle();

  // get_status now carries the prompt centre's guidance.
  script->replies["get_status"] = JSONObject{{"nextAction", "dispatcher's"}};
  const JSONValue status = call("get_status", JSONObject{});
  EXPECT_EQ(status.member("nativeApprovalPending").boolValue(), std::optional<bool>(true));
  // The dispatcher's own nextAction is overwritten because a prompt is waiting. An operation that
  // has not raised a prompt leaves it alone, as GetStatusCarriesThePendingPrompt checks.
  EXPECT_EQ(text(status.member("nextAction")),
            "Review the exact Read replacement, device selection or Clear text with the owner. After the owner "
            "directs that action, confirm_prompt can resolve it with the current confirmationToken; otherwise dismiss "
            "it with Cancel. Poll get_pending_prompt for completion.");

  // The identifiers and the token are taken from the live prompt. The same arguments are sent
  // twice below, which shows that a refused attempt neither uses up the token nor replaces the
  // prompt.
  const JSONValue prompt = call("get_pending_prompt", JSONObject{}).member("prompt");
  const JSONValue confirm = session({{"operationID", operationID},
                                     {"promptID", text(prompt.member("promptID"))},
                                     {"confirmationToken", text(prompt.member("confirmationToken"))}});
  integration->setLocalAIClientApprovals(false);
  EXPECT_EQ(text(call("confirm_prompt", confirm).member("error").member("code")), "OWNER_CONFIRMATION_REQUIRED");
  EXPECT_EQ(text(call("get_pending_prompt", JSONObject{}).member("prompt").member("status")), "awaitingNativeChoice");
  EXPECT_FALSE(choice.has_value());

  // The setting is read again on the next request.
  integration->setLocalAIClientApprovals(true);
  const JSONValue approved = call("confirm_prompt", confirm);
  EXPECT_EQ(approved.member("approved").boolValue(), std::optional<bool>(true)) << text(approved);
  // The approval reply can arrive before the waiting task has resumed, so the executor is run
  // until idle before `choice` is read.
  harness.executor.runUntilIdle();
  EXPECT_EQ(choice, std::optional(workspace::AgentNativePromptChoice::clearSnapshot));
}

TEST_F(AgentIntegrationModelTest, NativeOperationIsPendingAtOnceAndHoldsOtherTools) {
  // The reply comes back without waiting for the read. It names the session and revision the
  // operation belongs to, here revision 0 of a new workspace.
  const JSONValue first = call("read_iphone", session());
  EXPECT_EQ(text(first.member("status")), "pending");
  EXPECT_EQ(text(first.member("tool")), "read_iphone");
  EXPECT_EQ(text(first.member("sessionID")), model->sessionID());
  EXPECT_EQ(first.member("revision").intValue(), std::optional<int64_t>(0));
  EXPECT_EQ(first.member("nativeApprovalMayBeRequired").boolValue(), std::optional<bool>(true));
  EXPECT_EQ(text(first.member("nextAction")),
            "Call get_pending_prompt. After the owner directs this exact Read, replacement, selection or Clear "
            "action, call confirm_prompt with the current operationID, promptID, sessionID, expectedRevision and "
            "confirmationToken; otherwise use Cancel. Poll for completion.");
  // The operation's task starts on the executor after the reply went out.
  harness.executor.runUntilIdle();
  // ASSERT, because the next line indexes the first element. The dispatcher must get the same
  // identifier the client was told, or the client could not follow or cancel the operation.
  ASSERT_EQ(script->nativeCalls.size(), 1u);
  EXPECT_EQ(script->nativeCalls[0].operationID, text(first.member("operationID")));

  // BUSY is marked retryable: the same request may succeed once the operation ends. Asking for the
  // same tool again does not join the running operation.
  expectError(call("read_iphone", session()), "BUSY",
              "A native MCP operation is still waiting for a choice or completing.", true,
              "Call get_pending_prompt; dismiss it with Cancel or Close, or wait for the current operation to finish.");
  expectError(call("move_item", session({{"item", JSONObject{{"kind", "app"}, {"id", "a"}}},
                                         {"destination", JSONObject{{"kind", "bank"}}}})),
              "BUSY", "A native MCP operation is still waiting for a choice or completing.", true,
              "Call get_pending_prompt; dismiss it with Cancel or Close, or wait for the current operation to finish.");
  // A read-only tool is served while the operation waits.
  EXPECT_EQ(text(call("get_workspace", JSONObject{}).member("servedBy")), "dispatcher");

  // The operation's outcome reaches the prompt centre when the dispatcher finishes.
  harness.executor.advance(std::chrono::hours(1));
  // An hour on the manual clock lets the scripted operation finish. The centre then holds no
  // operation, and the result moves to lastCompletion, where a polling client finds it.
  EXPECT_FALSE(integration->nativePromptCenter().operation().get().has_value());
  const JSONValue pending = call("get_pending_prompt", JSONObject{});
  EXPECT_EQ(text(pending.member("lastCompletion").member("result").member("done")), "true");
}

TEST_F(AgentIntegrationModelTest, RequestApplyPendingReplyHasItsOwnNextAction) {
  // Held as a native operation like the others but with different advice, since a client must not
  // take the pending reply for a finished device write.
  const JSONValue reply = call("request_apply", session());
  EXPECT_EQ(text(reply.member("nextAction")),
            "request_apply only creates a pending confirmation; it does not write. Call get_pending_prompt and "
            "review the exact Apply proposal and recovery note. Continue only if the user explicitly authorized "
            "writing this layout; an existing organize-and-apply instruction is enough, so do not ask twice. Then "
            "resolve with confirm_apply or the owner's native Apply choice in Tessaloom. Poll for outcome and "
            "inspect recovery state.");
}

TEST_F(AgentIntegrationModelTest, CancelOperationChecksSessionAndRevision) {
  // Starts the operation that the following calls try to cancel. The two refused attempts must
  // leave it in place for the valid one at the end.
  const std::string operationID =
      text(call("select_device", session({{"identifier", "device-1"}})).member("operationID"));
  const std::string staleAction = "Call get_pending_prompt and use its current sessionID and revision.";
  const std::string staleMessage = "The pending prompt belongs to an older workspace revision.";
  JSONValue oldRevision = session({{"operationID", operationID}});
  // Written out by hand because session() would put the current revision back. The value is one
  // too high, so a workspace at revision 0 is sent 1. Any mismatch is refused as stale, not just a
  // lower number.
  oldRevision = JSONObject{{"operationID", operationID},
                           {"sessionID", model->sessionID()},
                           {"expectedRevision", JSONValue(model->sessionRevision() + 1)}};
  expectError(call("cancel_operation", oldRevision), "STALE_REVISION", staleMessage, true, staleAction);
  // Here the revision is right and the session is wrong. Both mismatches give the same refusal,
  // with the advice to fetch the current values.
  expectError(call("cancel_operation", JSONObject{{"operationID", operationID},
                                                  {"sessionID", "another"},
                                                  {"expectedRevision", JSONValue(model->sessionRevision())}}),
              "STALE_REVISION", staleMessage, true, staleAction);

  // Another identifier goes to the dispatcher.
  EXPECT_EQ(text(call("cancel_operation", session({{"operationID", "33333333-3333-3333-3333-333333333333"}}))
                     .member("servedBy")),
            "dispatcher");

  // Identifier, session and revision all match now. The reply only says that cancellation was
  // requested; the operation itself may end later.
  const JSONValue reply = call("cancel_operation", session({{"operationID", operationID}}));
  EXPECT_EQ(reply.member("cancellationRequested").boolValue(), std::optional<bool>(true));
  EXPECT_EQ(text(reply.member("operationID")), operationID);
  // The source records who asked. A client's request is told apart from the owner turning access
  // off, which gives "aiIntegrationSetting".
  EXPECT_EQ(text(reply.member("cancellation").member("source")), "mcpClient");
  EXPECT_EQ(text(reply.member("cancellation").member("reason")),
            "The MCP client requested cancellation with cancel_operation.");
  EXPECT_EQ(text(reply.member("message")),
            "Cancellation was requested. An in-flight Read may finish acquiring data before this operation ends. "
            "Cancellation does not undo an accepted Read or a dispatched device write.");
}

TEST_F(AgentIntegrationModelTest, GetStatusCarriesThePendingPrompt) {
  // The revision member belongs to the dispatcher alone and is checked below, to show that the
  // merge adds to the reply without dropping what was there.
  script->replies["get_status"] = JSONObject{{"nextAction", "dispatcher's"}, {"revision", 0}};
  JSONValue idle = call("get_status", JSONObject{});
  EXPECT_EQ(idle.member("nativeApprovalPending").boolValue(), std::optional<bool>(false));
  EXPECT_TRUE(idle.member("pendingNativeOperation").isNull());
  EXPECT_EQ(text(idle.member("nextAction")), "dispatcher's");
  EXPECT_EQ(idle.member("revision").intValue(), std::optional<int64_t>(0));

  const std::string operationID = text(call("clear_session", session()).member("operationID"));
  const JSONValue busy = call("get_status", JSONObject{});
  EXPECT_EQ(text(busy.member("pendingNativeOperation").member("operationID")), operationID);
  // An operation is held but has raised no prompt, so there is nothing to review and the
  // dispatcher's advice stays.
  EXPECT_EQ(text(busy.member("nextAction")), "dispatcher's");

  // A dispatcher reply that is not an object is replaced by the merge.
  script->replies["get_status"] = JSONValue("odd");
  const JSONValue odd = call("get_status", JSONObject{});
  EXPECT_TRUE(odd.objectValue() != nullptr);
  // The flag follows the prompt and not the operation: the clear is still held, yet no
  // confirmation awaits a choice.
  EXPECT_EQ(odd.member("nativeApprovalPending").boolValue(), std::optional<bool>(false));
}

TEST_F(AgentIntegrationModelTest, TurningAccessOffRevokesAndCancels) {
  // Leaves an operation held, so that turning access off has something to cancel.
  call("clear_session", session());
  integration->setEnabled(false);
  EXPECT_FALSE(integration->enabled().get());
  EXPECT_EQ(integration->status().get(), "Off: all local connections closed");
  EXPECT_FALSE(integration->lastClientLabel().get().has_value());
  const JSONValue pending = integration->nativePromptCenter().pendingPromptJSON();
  // The operation is marked as cancelled rather than dropped at once, so its source and reason can
  // still be read from the centre.
  EXPECT_EQ(text(pending.member("cancellation").member("source")), "aiIntegrationSetting");
  EXPECT_EQ(text(pending.member("cancellation").member("reason")), "Allow local AI client connections was turned off.");

  // A request that reaches the model after the change, whatever its tool.
  for (const char* tool : {"get_status", "get_workspace"}) {
    // Calls the model directly, because its connections are closed and a socket request could not
    // get this far. This covers a request already on its way when the switch changed.
    expectError(runToEnd(harness.executor, integration->handleRequest(tool, JSONObject{})).value(), "ACCESS_DENIED",
                "This connection has been revoked.", false, kInspect);
  }
  // Authorization is refused too, and the refused label must not be recorded as the last client.
  EXPECT_FALSE(integration->authorize("Late client"));
  EXPECT_FALSE(integration->lastClientLabel().get().has_value());
  // New connections find no listener.
  EXPECT_EQ(text(call("get_status", JSONObject{}).member("transportError")), "unavailable");
}

TEST_F(AgentIntegrationModelTest, GoneWorkspaceRevokesAndGoneModelIsClosing) {
  // Takes a share in the server so that it survives the integration, which is dropped further
  // down.
  std::shared_ptr<agent::AgentIPCServer> server = integration->server();
  ASSERT_NE(server, nullptr);
  // The integration does not keep the workspace alive, so dropping the fixture's pointer is enough
  // to make it disappear. Access is still switched on, and requests are refused all the same.
  model.reset();
  expectError(runToEnd(harness.executor, integration->handleRequest("get_status", JSONObject{})).value(),
              "ACCESS_DENIED", "This connection has been revoked.", false, kInspect);
  EXPECT_FALSE(integration->authorize("Client"));
  // With the integration gone, the server's closures refuse for it.
  integration.reset();
  // Gives the client a listener again, so the refusal comes as an ACCESS_DENIED reply over the
  // socket. Without a listener the client would see only the transport error "unavailable".
  server->start();
  EXPECT_EQ(text(call("get_status", JSONObject{}).member("error").member("code")), "ACCESS_DENIED");
  // Stopped by hand, as the integration that managed this server no longer exists.
  server->stop();
}

TEST(AgentStartFailureStatusTest, EachTransportErrorHasItsLine) {
  using agent::AgentIPCError;
  // The first three errors have a line of their own. The other four share the "could not be
  // validated" line, so an error moved between the groups has to be changed here as well.
  const std::pair<AgentIPCError, const char*> cases[] = {
      {AgentIPCError::unavailable, "Unavailable: no local MCP endpoint could be started"},
      {AgentIPCError::localAccessDenied, "Unavailable: the system denied access to the local MCP socket"},
      {AgentIPCError::connectionFailed, "Unavailable: a local MCP socket operation failed"},
      {AgentIPCError::invalidEndpoint, "Unavailable: the local MCP endpoint could not be validated"},
      {AgentIPCError::disconnected, "Unavailable: the local MCP endpoint could not be validated"},
      {AgentIPCError::invalidMessage, "Unavailable: the local MCP endpoint could not be validated"},
      {AgentIPCError::requestTooLarge, "Unavailable: the local MCP endpoint could not be validated"},
  };
  for (const auto& [error, status] : cases) {
    EXPECT_EQ(agent::agentStatusForStartFailure(error), status) << agent::agentIPCErrorName(error);
  }
}

TEST_F(AgentIntegrationModelTest, FailedStartLeavesAccessOffWithItsStatus) {
  integration->setEnabled(false);
  // A socket directory others may enter is refused.
  std::filesystem::create_directories(harness.folder / "open");
  // Mode 0755 lets the group and others list and enter the folder. It is set before the model is
  // made, so the start finds the folder already open to them.
  std::filesystem::permissions(harness.folder / "open", std::filesystem::perms(0755));
  auto other = AgentIntegrationModel::make(harness.executor, (harness.folder / "open").string(), defaults, tokens);
  other->attach(model, updates);
  other->setEnabled(true);
  // The switch reads off even though it was just turned on: it shows whether access is really
  // given, not what was asked for.
  EXPECT_FALSE(other->enabled().get());
  EXPECT_EQ(other->status().get(), "Unavailable: the local MCP endpoint could not be validated");
  EXPECT_EQ(other->server(), nullptr);
  // Turning off with no server running keeps the failure's line.
  other->setEnabled(false);
  // A running server that is turned off reports "Off: all local connections closed". Here there
  // was none to close, and the reason for the failure stays visible.
  EXPECT_EQ(other->status().get(), "Unavailable: the local MCP endpoint could not be validated");
}

TEST_F(AgentIntegrationModelTest, StartWithoutWorkspaceIsNotReady) {
  // This model is made but never attached, so it has no workspace to serve.
  auto detached = AgentIntegrationModel::make(harness.executor, endpoint + "2", defaults, tokens);
  // Asks for the server directly instead of through the owner's switch, so the check for a
  // workspace has to hold on this path too.
  detached->setServerRunning(true);
  EXPECT_FALSE(detached->enabled().get());
  EXPECT_EQ(detached->status().get(), "Unavailable: workspace is not ready");
}

TEST_F(AgentIntegrationModelTest, UnstorableTokenGivesAccessForThisLaunchOnly) {
  // Access is turned off first so that turning it on again has to store a token, which the next
  // line makes fail.
  integration->setEnabled(false);
  tokens->failStoring = true;
  integration->setEnabled(true);
  EXPECT_TRUE(integration->enabled().get());
  EXPECT_EQ(integration->status().get(),
            "Ready for local client connections until Tessaloom quits: no secret store could keep this setting.");
  // The running state and the stored one differ here: clients are served now, but the next launch
  // would find access off.
  EXPECT_FALSE(integration->isEnabledStored());
  tokens->failStoring = false;
  // Access is already on, yet setting it again makes another try at storing the token. On success
  // the status goes back to the ordinary line.
  integration->setEnabled(true);
  EXPECT_EQ(integration->status().get(), "Ready for local client connections");
}

// The labels are strings and not character pointers because some are built at run time, such as
// the one of 200 letters.
struct LabelCase {
  const char* name;
  std::string label;
  std::string expected;
};

class ClientLabelTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(ClientLabelTest, IsSanitised) {
  EXPECT_EQ(AgentIntegrationModel::sanitizeClientLabel(GetParam().label), GetParam().expected);
}

// Characters that are dropped leave no gap: "Co", a newline and "dex" become "Codex". A label with
// nothing left gets the name "Unnamed client", the same as an empty one. The names in the first
// column become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Labels, ClientLabelTest,
                         ::testing::Values(LabelCase{"BlanksAndNewlineTrimmed", "  Claude Code \n", "Claude Code"},
                                           LabelCase{"ControlsOnly", "\x01\x02\t\x7f", "Unnamed client"},
                                           LabelCase{"Empty", "", "Unnamed client"},
                                           LabelCase{"LongKeepsSixtyFour", std::string(200, 'a'), std::string(64, 'a')},
                                           LabelCase{"LineSeparatorDropped", "Co\u2028dex", "Codex"},
                                           LabelCase{"ParagraphSeparatorDropped", "Co\u2029dex", "Codex"},
                                           LabelCase{"ZeroWidthFormatDropped", "Co\u200Bdex", "Codex"},
                                           LabelCase{"EmbeddedControlDropped", "Co\ndex", "Codex"},
                                           // Sixty-four characters of two scalars each: cut to 128 scalars.
                                           LabelCase{"ScalarLimit",
                                                     [] {
                                                       // Each round adds a plain "e" and a combining
                                                       // accent, two scalars shown as one character.
                                                       // Seventy rounds make 140 scalars.
                                                       std::string text;
                                                       for (int i = 0; i < 70; ++i) text += "e\u0301";
                                                       return text;
                                                     }(),
                                                     [] {
                                                       // Sixty-four pairs are 128 scalars and 192 bytes in
                                                       // UTF-8. The cut is therefore not made by bytes, and
                                                       // the last letter keeps its accent.
                                                       std::string text;
                                                       for (int i = 0; i < 64; ++i) text += "e\u0301";
                                                       return text;
                                                     }()}),
                         [](const ::testing::TestParamInfo<LabelCase>& info) { return std::string(info.param.name); });

// ---- Updates -------------------------------------------------------------------------------------

TEST_F(AgentIntegrationModelTest, UpdateStatusReply) {
  const std::string defaultReason = "Check for a Tessaloom update and choose whether to install it.";
  // The first fields set the scene and the last three give the expected reply. `bundleReason` is
  // the fault in the bundle's settings, where none means that the updater is configured;
  // `storedReason` is what the controller itself reports.
  struct Case {
    const char* name;
    std::optional<std::string> bundleReason;
    bool quitting;
    bool controllerAlive;
    bool sessionActive;
    std::optional<std::string> storedReason;
    bool configured;
    bool available;
    std::string reason;
  };
  const std::string quitting = "Tessaloom is closing. Open it again before checking for updates.";
  // The rows fix which reason wins. A settings fault comes before quitting, quitting before the
  // controller's stored reason, and the default text is used when there is nothing else. The
  // reason and `available` are separate: a stored reason leaves the update available, while a
  // running session makes it unavailable under the default text.
  const Case cases[] = {
      {"Available", std::nullopt, false, true, false, std::nullopt, true, true, defaultReason},
      {"StoredReason", std::nullopt, false, true, false, "Stored.", true, true, "Stored."},
      {"SessionRunning", std::nullopt, false, true, true, std::nullopt, true, false, defaultReason},
      {"BundleReasonFirst", "No feed.", true, true, false, std::nullopt, false, false, "No feed."},
      {"RefusalNext", std::nullopt, true, true, false, "Stored.", true, false, quitting},
      {"ControllerGone", std::nullopt, false, false, false, std::nullopt, true, false,
       "Updater status is unavailable."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reader is replaced for each row, and the next request must already use the new one. The
    // reason is copied into the closure so that it does not refer to the row.
    integration->updateConfigurationFromBundle = [reason = c.bundleReason](const plist::Dictionary&, bool) {
      return agent::AppUpdateConfiguration{reason, false};
    };
    // Set in each row, also to false, so that a quitting row does not affect the ones after it.
    model->quitRequested = c.quitting;
    auto controller = std::make_shared<FakeAppUpdateController>();
    controller->active = c.sessionActive;
    controller->stored.unavailableReason = c.storedReason;
    // Attaching again swaps the controller for this row's. The local pointer keeps it alive until
    // the reply has been checked.
    integration->attach(model, c.controllerAlive ? controller : nullptr);
    const JSONValue reply = call("get_update_status", JSONObject{});
    EXPECT_EQ(text(reply.member("sessionID")), model->sessionID());
    EXPECT_EQ(reply.member("revision").intValue(), std::optional<int64_t>(0));
    EXPECT_EQ(reply.member("configured").boolValue(), std::optional<bool>(c.configured));
    EXPECT_EQ(reply.member("available").boolValue(), std::optional<bool>(c.available));
    // Stays false in all the rows, including the one with a running session.
    EXPECT_EQ(reply.member("reserved").boolValue(), std::optional<bool>(false));
    EXPECT_EQ(text(reply.member("reason")), c.reason);
  }

  // Without a settings reader nothing vouches for the settings.
  integration->updateConfigurationFromBundle = nullptr;
  // The last row left no controller attached, yet the settings are what is reported: their absence
  // comes before the missing updater.
  const JSONValue unchecked = call("get_update_status", JSONObject{});
  EXPECT_EQ(unchecked.member("configured").boolValue(), std::optional<bool>(false));
  EXPECT_EQ(text(unchecked.member("reason")), "No update settings were found for this copy of Tessaloom.");
}

TEST_F(AgentIntegrationModelTest, ManualUpdateReply) {
  // Checked before the call because an empty std::function throws when it is called. The bridge
  // gets this function from the integration's setup in the fixture.
  ASSERT_TRUE(static_cast<bool>(model->agentBridge().agentManualUpdate));
  // Called straight on the bridge, without a socket or a client. A true `started` means only that
  // the check began; installing still needs the owner's choice.
  JSONValue started = model->agentBridge().agentManualUpdate();
  EXPECT_EQ(started.member("started").boolValue(), std::optional<bool>(true));
  EXPECT_EQ(started.member("requiresNativeInstallChoice").boolValue(), std::optional<bool>(true));
  EXPECT_EQ(text(started.member("message")), "Check for a Tessaloom update and choose whether to install it.");
  EXPECT_EQ(updates->checks, 1);

  model->quitRequested = true;
  // Not retryable, unlike the BUSY of a waiting native operation, since a closing program will not
  // become free again.
  expectError(model->agentBridge().agentManualUpdate(), "BUSY",
              "Tessaloom is closing. Open it again before checking for updates.", false, kInspect);
  integration->updateConfigurationFromBundle = [](const plist::Dictionary&, bool) {
    return agent::AppUpdateConfiguration{"The update feed is missing.", false};
  };
  // The model is still quitting, so this also shows that a settings fault is reported before the
  // closing message.
  expectError(model->agentBridge().agentManualUpdate(), "UNSUPPORTED", "The update feed is missing.", false, kInspect);
  // The count is still 1: neither refusal reached the controller.
  EXPECT_EQ(updates->checks, 1);

  updates.reset();
  // Quitting and the settings fault both still hold, so a missing controller comes before either
  // here. The get_update_status reply uses another order, with the settings fault first.
  expectError(model->agentBridge().agentManualUpdate(), "UNSUPPORTED", "The native updater is unavailable.", false,
              kInspect);
}

// ---- Setup location ------------------------------------------------------------------------------

TEST(AgentSetupLocationTest, WarnsOnlyCustomerBuildsOutsideApplications) {
  const std::string warning =
      "Move Tessaloom to your Applications folder, then reopen it before setting up an AI client. Tessaloom is "
      "running from a temporary location, so the setup below would stop working.";
  struct Case {
    const char* path;
    bool customer;
    bool warns;
  };
  // The Applications folder counts both at the root and under the given home folder. The third row
  // lies below /Applications and still warns, because its path contains AppTranslocation. The last
  // two rows would warn in a customer build, and the flag alone silences them.
  const Case cases[] = {
      {"/Applications/Tessaloom.app", true, false},
      {"/home/ada/Applications/Tessaloom.app", true, false},
      {"/Applications/x/AppTranslocation/y/Tessaloom.app", true, true},
      {"/home/ada/Downloads/Tessaloom.app", true, true},
      {"/home/ada/Downloads/Tessaloom.app", false, false},
      {"/private/AppTranslocation/Tessaloom.app", false, false},
  };
  for (const Case& c : cases) {
    // The home folder is passed in, so the result does not depend on the account that runs the
    // test.
    const std::optional<std::string> result = agent::agentSetupLocationWarning(c.path, "/home/ada", c.customer);
    EXPECT_EQ(result, c.warns ? std::optional<std::string>(warning) : std::nullopt) << c.path;
  }
  // Our builds set no customer flag, so the running program never warns.
  EXPECT_EQ(agent::agentSetupLocationWarning(), std::nullopt);
}

}  // namespace
}  // namespace tessaloom::testing
