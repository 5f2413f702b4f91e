// The frame every tool call passes through, driven through the real workspace model with
// scripted handlers standing in for the tools: the gates and their order, the error
// mapping, the stamp, the folding of change replies and the paged tools' own check.
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TessaloomApp/agent/AIAccessTokenStore.h"
#include "TessaloomApp/agent/AgentIntegrationComposition.h"
#include "TessaloomApp/agent/UserDefaultsStore.h"
#include "TessaloomApp/agent/WorkspaceAgentToolDispatcher.h"
#include "TessaloomApp/agent/projections/AgentDataProjectionError.h"
#include "TessaloomApp/agent/projections/AgentLayoutIssues.h"
#include "TessaloomApp/agent/tests/InMemoryAIAccessTokenStore.h"
#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/model/QualifiedWidgetAnchors.h"
#include "TessaloomLayout/reading/CustomerProvisioningError.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "agent-protocol/AgentIPCError.h"
#include "agent-protocol/AgentToolCatalog.h"
#include "agent-protocol/AgentWorkflowGuide.h"
#include "test-support/AgentToolFixtures.h"
#include "test-support/TaskRunning.h"

namespace tessaloom {
namespace {

using agent::JSONArray;
using agent::JSONObject;
using agent::JSONValue;
using agent::WorkspaceAgentToolDispatcher;
using editor::EditError;
using reading::CustomerProvisioningError;
using testing::AgentToolHarness;

// Suggested actions that many replies share. They are compared word for word, so a changed wording
// in the dispatcher has to be changed here as well.
const std::string kWorkspaceHint = "Call get_workspace and use its current identifiers and revision.";
const std::string kLatestIDs = "Use IDs from the latest get_workspace working view.";
const std::string kDeviceHint =
    "Call get_device_readiness and discover_devices, then explicitly select_device before read_iphone.";

// What the scripted handlers answer, and how often they ran.
struct HandlerScript {
  // An empty object by default, which the dispatcher can stamp without wrapping it. When `error`
  // is set the reply is not used.
  JSONValue reply = JSONValue(JSONObject{});
  std::exception_ptr error;
  int calls = 0;
};
// The handler is a plain function and cannot carry state of its own, so the script is one static
// object shared by each harness in this file. It outlives a single test and has to be reset before
// the next.
HandlerScript& script() {
  static HandlerScript current;
  return current;
}

// Counts the call before it throws or answers, so a failing handler is still seen to have run.
// Because this is a coroutine, the exception is stored in the task and reaches the dispatcher when
// the task is awaited. The reply is copied, which lets several calls use the same script.
exec::Task<JSONValue> scriptedHandler(WorkspaceAgentToolDispatcher&, const JSONValue&) {
  ++script().calls;
  if (script().error) std::rethrow_exception(script().error);
  co_return script().reply;
}

// One handler stands in for each of these tools. They are chosen because the gates treat them
// differently, not for what they do: reading, needing a session, or being admitted in some busy
// states.
void addScriptedTools(agent::AgentToolTable& table) {
  for (const char* tool : {"get_workspace", "get_pending_prompt", "undo_edit", "cancel_operation", "clear_session",
                           "cancel_editing", "select_activity_source"}) {
    table.add(tool, &scriptedHandler);
  }
}

// Wraps a braced member list as a JSON object, so that expected replies can be nested in the tests
// much as they look on the wire.
JSONValue object(std::initializer_list<std::pair<const std::string, JSONValue>> members) {
  return JSONValue(JSONObject(members));
}

// Holds one harness whose dispatcher knows only the scripted tools, so what a test sees comes from
// the frame around the handler. The harness is built with the fixture, its model only in SetUp.
class AgentToolDispatcherFrameTest : public ::testing::Test {
 protected:
  // The script is cleared first because the previous test may have left an error in it, which
  // would make the first call here throw.
  void SetUp() override {
    script() = {};
    harness.make();
    // A revision other than 0, so that a revision number in a reply is told from a default.
    harness.model->setSessionRevision(7);
  }

  workspace::WorkspaceModel& model() { return *harness.model; }
  // Read from the model at the time of the call, so that expectations written after a change use
  // the new number. JSON numbers are doubles, hence the cast.
  JSONValue revision() { return JSONValue(static_cast<double>(model().sessionRevision())); }

  // `reply` is exactly the stamped error {code, message, retryable, suggestedAction,
  // currentRevision} with the model's session and revision, and nothing else.
  void expectError(const JSONValue& reply, const std::string& code, const std::string& message, bool retryable,
                   const std::string& action) {
    // The revision appears twice: inside the error for a client that looks only there, and beside
    // it as part of the stamp each reply carries. The whole object is compared, so an extra member
    // fails too.
    const JSONValue expected = object({
        {"error", object({{"code", JSONValue(code)},
                          {"message", JSONValue(message)},
                          {"retryable", JSONValue(retryable)},
                          {"suggestedAction", JSONValue(action)},
                          {"currentRevision", revision()}})},
        {"sessionID", JSONValue(model().sessionID())},
        {"revision", revision()},
    });
    // The encoded reply is printed on failure, which shows the actual text when the two objects
    // differ.
    EXPECT_EQ(reply, expected) << reply.encode(agent::JSONWriteOptions::mcp());
  }

  AgentToolHarness harness{{&addScriptedTools}};
};

// ---- Gates --------------------------------------------------------------------------------

TEST_F(AgentToolDispatcherFrameTest, CatalogSessionAndRevisionGatesRunInOrder) {
  const std::string session = model().sessionID();
  struct Case {
    const char* name;
    const char* tool;
    JSONValue arguments;
    std::string code;  // empty: the handler runs
  };
  // The row with both values stale fixes the order: session other and revision 6 against 7 gives
  // STALE_SESSION, so the session is looked at first. Missing arguments are a matter of the schema
  // and not of staleness. Tool names are compared with their case, which makes Get_Workspace
  // unknown. get_pending_prompt shows that not each tool that only reads can do without a session.
  const std::vector<Case> cases = {
      {"read-only without session", "get_workspace", object({}), ""},
      {"read-only with its own arguments", "get_workspace", object({{"view", JSONValue("working")}}), ""},
      {"mutating, current", "undo_edit",
       object({{"sessionID", JSONValue(session)}, {"expectedRevision", JSONValue(7.0)}}), ""},
      {"mutating, arguments missing", "undo_edit", object({}), "invalid_arguments"},
      {"mutating, other session", "undo_edit",
       object({{"sessionID", JSONValue("other")}, {"expectedRevision", JSONValue(7)}}), "STALE_SESSION"},
      {"mutating, both stale", "undo_edit",
       object({{"sessionID", JSONValue("other")}, {"expectedRevision", JSONValue(6)}}), "STALE_SESSION"},
      {"mutating, old revision", "undo_edit",
       object({{"sessionID", JSONValue(session)}, {"expectedRevision", JSONValue(6)}}), "STALE_REVISION"},
      {"pending prompt needs the session", "get_pending_prompt", object({}), "STALE_SESSION"},
      {"unknown tool", "Get_Workspace", object({}), "unknown_tool"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The count belongs to the shared script, so it starts again at zero for each row.
    script().calls = 0;
    const JSONValue reply = harness.call(c.tool, c.arguments);
    // Looking up a member that is absent gives null, so this says that the reply holds no error.
    if (c.code.empty()) {
      EXPECT_EQ(script().calls, 1);
      EXPECT_EQ(reply.member("error"), JSONValue());
    } else {
      // A refusal must happen before the handler runs; a correct error code after the work was
      // done would be no protection.
      EXPECT_EQ(script().calls, 0);
      EXPECT_EQ(reply.member("error").member("code"), JSONValue(c.code));
      // Refusals report the current revision as well, so a client with an old one learns the
      // number without a further call.
      EXPECT_EQ(reply.member("error").member("currentRevision"), revision());
      EXPECT_EQ(reply.member("revision"), revision());
    }
  }
}

TEST_F(AgentToolDispatcherFrameTest, GateRefusalsCarryTheirExactTexts) {
  // The revision passed is the current one, so the session alone is the cause of this refusal.
  expectError(harness.call("undo_edit", object({{"sessionID", JSONValue("other")}, {"expectedRevision", revision()}})),
              "STALE_SESSION", "The captured session has changed.", true, kWorkspaceHint);
  // Revision 8 is ahead of the model's 7. It is refused just as the older 6 is in the gate table,
  // so the check is for equality and not for a lower number.
  expectError(harness.call("undo_edit",
                           object({{"sessionID", JSONValue(model().sessionID())}, {"expectedRevision", JSONValue(8)}})),
              "STALE_REVISION", "The draft or preferences changed since this request was prepared.", true,
              kWorkspaceHint);
  // The arguments are current in this call, which leaves the running Apply as the only ground for
  // refusal.
  model().apply().isApplying.set(true);
  expectError(harness.call("undo_edit", harness.withSession()), "BUSY",
              "Finish the current read, edit, analysis, iPhone change or app update before changing this session.",
              true, "Call get_status; wait for idle and fetch the current revision.");
  // The Apply is still marked as running and no session is given, yet the reply is unknown_tool:
  // the name is looked up before the other gates, and retrying is pointless.
  expectError(harness.call("nope", object({})), "unknown_tool", "No Tessaloom tool is named 'nope'.", false,
              "Adjust the arguments to match the advertised tool schema.");
}

// Being busy does not shut out each tool alike. Tools that end or abandon work have to stay usable
// during that work, while an ordinary edit such as undo_edit needs an idle model.
TEST_F(AgentToolDispatcherFrameTest, BusyGateAdmitsEachToolOnlyInItsOwnStates) {
  enum class State {
    idle,
    applying,
    confirmingWrite,
    updateSession,
    analyzing,
    preparingArtwork,
    choosingSource,
    choosingSourceWhileAnalyzing
  };
  // Sets the flags directly on the model, so the state stays in force for as long as the model
  // lives and no work has to be kept running.
  const auto enter = [](workspace::WorkspaceModel& model, State state) {
    switch (state) {
      case State::idle: break;
      case State::applying: model.apply().isApplying.set(true); break;
      case State::confirmingWrite: model.apply().confirmingWrite.set(true); break;
      case State::updateSession: model.updateSessionActive.set(true); break;
      case State::analyzing: model.analysis().analyzing.set(true); break;
      case State::preparingArtwork: model.readSession().preparingArtwork.set(true); break;
      case State::choosingSource: model.analysis().phoneSyncPhase.set(workspace::PhoneSyncPhase::choosingSource); break;
      // Two conditions at once: the phase alone would admit select_activity_source, and the
      // running analysis has to take that away again.
      case State::choosingSourceWhileAnalyzing:
        model.analysis().phoneSyncPhase.set(workspace::PhoneSyncPhase::choosingSource);
        model.analysis().analyzing.set(true);
        break;
    }
  };
  // Whether cancel_operation, clear_session, cancel_editing, select_activity_source and
  // undo_edit run in each state.
  struct Case {
    State state;
    std::vector<bool> runs;
  };
  // The columns follow the order of `calls`. cancel_operation runs in each of these states.
  // clear_session is stopped by a write, its confirmation or an update, but not by an analysis or
  // by artwork being prepared. cancel_editing differs from it only during artwork. Choosing a
  // source admits select_activity_source, the answer to that choice, and still refuses undo_edit.
  const std::vector<Case> cases = {
      {State::idle, {true, true, true, true, true}},
      {State::applying, {true, false, false, false, false}},
      {State::confirmingWrite, {true, false, false, false, false}},
      {State::updateSession, {true, false, false, false, false}},
      {State::analyzing, {true, true, true, false, false}},
      {State::preparingArtwork, {true, true, false, false, false}},
      {State::choosingSource, {true, true, true, true, false}},
      {State::choosingSourceWhileAnalyzing, {true, true, true, false, false}},
  };
  // Each tool gets the arguments it requires; without them the schema check would refuse the call
  // before the busy gate is reached.
  const std::vector<std::pair<const char*, JSONValue>> calls = {
      {"cancel_operation", object({{"operationID", JSONValue("op")}})},
      {"clear_session", object({})},
      {"cancel_editing", object({})},
      {"select_activity_source", object({{"sourceID", JSONValue("source")}})},
      {"undo_edit", object({})},
  };
  for (const Case& c : cases) {
    // Nothing here leaves a state again, so each one gets its own model. The five calls can share
    // it because the scripted handler changes nothing in the workspace.
    AgentToolHarness local({&addScriptedTools});
    local.make();
    enter(*local.model, c.state);
    for (size_t index = 0; index < calls.size(); ++index) {
      SCOPED_TRACE(std::to_string(static_cast<int>(c.state)) + " " + calls[index].first);
      script().calls = 0;
      const JSONValue reply = local.call(calls[index].first, local.withSession(calls[index].second));
      // The count and the code are checked together, so a tool that answers BUSY after running, or
      // is silently skipped, fails.
      EXPECT_EQ(script().calls, c.runs[index] ? 1 : 0);
      EXPECT_EQ(reply.member("error").member("code"), c.runs[index] ? JSONValue() : JSONValue("BUSY"));
    }
  }
}

// ---- Results and their stamp ----------------------------------------------------------------

TEST_F(AgentToolDispatcherFrameTest, EveryResultIsAStampedObject) {
  const JSONValue session(model().sessionID());
  struct Case {
    const char* name;
    JSONValue result;
    JSONValue reply;
  };
  // A null result is kept as a member with the value null. A handler's own sessionID and revision
  // give way to the model's: "old" and 1 are replaced, x stays. The currentRevision goes only into
  // an error that is itself an object; an error given as text has no place for it.
  const std::vector<Case> cases = {
      {"string", JSONValue("text"),
       object({{"result", JSONValue("text")}, {"sessionID", session}, {"revision", revision()}})},
      {"array", JSONValue(JSONArray{JSONValue(1)}),
       object({{"result", JSONValue(JSONArray{JSONValue(1)})}, {"sessionID", session}, {"revision", revision()}})},
      {"null", JSONValue(), object({{"result", JSONValue()}, {"sessionID", session}, {"revision", revision()}})},
      {"own stamp replaced", object({{"sessionID", JSONValue("old")}, {"revision", JSONValue(1)}, {"x", JSONValue(2)}}),
       object({{"x", JSONValue(2)}, {"sessionID", session}, {"revision", revision()}})},
      {"error that is not an object", object({{"error", JSONValue("text")}}),
       object({{"error", JSONValue("text")}, {"sessionID", session}, {"revision", revision()}})},
      {"error object gets the revision", object({{"error", object({{"code", JSONValue("X")}})}}),
       object({{"error", object({{"code", JSONValue("X")}, {"currentRevision", revision()}})},
               {"sessionID", session},
               {"revision", revision()}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script().reply = c.result;
    // A tool that needs neither session nor revision is used, so the call has no arguments that
    // could influence the reply.
    EXPECT_EQ(harness.call("get_workspace"), c.reply);
  }
}

// Edit tools return the new workspace and a diff, which can be long. The dispatcher replaces both
// by counts unless the caller sets includeDetails to true.
TEST_F(AgentToolDispatcherFrameTest, ChangeRepliesFoldUnlessDetailsAreAsked) {
  const JSONValue session(model().sessionID());
  // The three lists are of different kinds on purpose: two entries count as 2, one entry as 1, and
  // a text where an array belongs counts as 0 instead of making the reply fail.
  const JSONValue diff = object({{"changedPageIDs", JSONValue(JSONArray{JSONValue("p1"), JSONValue("p2")})},
                                 {"changedItems", JSONValue(JSONArray{JSONValue(1)})},
                                 {"changedFolderIDs", JSONValue("not an array")}});
  const JSONValue full = object({{"changed", JSONValue(true)}, {"workspace", object({})}, {"diff", diff}});
  // workspace and diff are gone and other members such as changed remain. detailsAvailable and
  // nextAction tell the client that something was left out and where to fetch it.
  const JSONValue compact = object({
      {"changed", JSONValue(true)},
      {"changeSummary", object({{"changedPageCount", JSONValue(2)},
                                {"changedItemCount", JSONValue(1)},
                                {"changedFolderCount", JSONValue(0)}})},
      {"detailsAvailable", JSONValue(true)},
      {"nextAction",
       JSONValue("Call get_workspace for the current working layout or get_layout_diff for the full change details.")},
      {"sessionID", session},
      {"revision", revision()},
  });
  // Adds the stamp to a copy of the object. The value must be an object, since its members are
  // dereferenced without a check.
  const auto stamped = [&](JSONValue value) {
    JSONObject members = *value.objectValue();
    members.insert_or_assign("sessionID", session);
    members.insert_or_assign("revision", revision());
    return JSONValue(std::move(members));
  };
  struct Case {
    const char* name;
    const char* tool;
    JSONValue arguments;
    JSONValue result;
    JSONValue reply;
  };
  // Leaving out includeDetails and passing false give the same reply. A diff of 5 still folds,
  // with three zeros, and the handler's own nextAction wins over the standard one. A reply with an
  // error keeps its diff, and one without diff or workspace gets only the stamp. For get_workspace
  // the layout is the answer itself, so it is not folded.
  const std::vector<Case> cases = {
      {"folded", "undo_edit", harness.withSession(), full, compact},
      {"includeDetails false", "undo_edit", harness.withSession(object({{"includeDetails", JSONValue(false)}})), full,
       compact},
      {"includeDetails true", "undo_edit", harness.withSession(object({{"includeDetails", JSONValue(true)}})), full,
       stamped(full)},
      {"own nextAction kept", "undo_edit", harness.withSession(),
       object({{"diff", JSONValue(5)}, {"nextAction", JSONValue("mine")}}),
       object({{"changeSummary", object({{"changedPageCount", JSONValue(0)},
                                         {"changedItemCount", JSONValue(0)},
                                         {"changedFolderCount", JSONValue(0)}})},
               {"detailsAvailable", JSONValue(true)},
               {"nextAction", JSONValue("mine")},
               {"sessionID", session},
               {"revision", revision()}})},
      {"error replies untouched", "undo_edit", harness.withSession(),
       object({{"error", JSONValue("x")}, {"diff", diff}}),
       stamped(object({{"error", JSONValue("x")}, {"diff", diff}}))},
      {"nothing to fold", "undo_edit", harness.withSession(), object({{"changed", JSONValue(false)}}),
       stamped(object({{"changed", JSONValue(false)}}))},
      {"read-only tools never fold", "get_workspace", object({}), full, stamped(full)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script().reply = c.result;
    EXPECT_EQ(harness.call(c.tool, c.arguments), c.reply);
  }
}

// ---- Thrown errors ------------------------------------------------------------------------

TEST_F(AgentToolDispatcherFrameTest, ThrownErrorsMapToTheirReplies) {
  const auto readError = reading::LiveCustomizationReadError::readerSetupFailed(std::nullopt);
  struct Case {
    std::exception_ptr error;
    std::string code;
    bool retryable;
    std::string message;
    std::string action;
  };
  // Wraps the error without throwing it, so the row can be stored and rethrown later by the
  // handler.
  const auto provisioning = [](CustomerProvisioningError::Case errorCase) {
    return std::make_exception_ptr(CustomerProvisioningError(errorCase));
  };
  // The expected message is the error's own sentence. Rewording it does not break this test, while
  // the code and the advice stay fixed here.
  const auto sentence = [](CustomerProvisioningError::Case errorCase) {
    return std::string(CustomerProvisioningError(errorCase).what());
  };
  using Provisioning = CustomerProvisioningError::Case;
  // Where an error has one text for the owner and one for the agent, the agent's is sent. Some
  // edit errors get a code of their own, while an error such as pageNotFound falls under
  // EDIT_REFUSED. An exception of an unknown type gets a general sentence: its own text, here
  // "disk full", does not reach the client.
  const std::vector<Case> cases = {
      {provisioning(Provisioning::noDevice), "DEVICE_UNAVAILABLE", true, sentence(Provisioning::noDevice), kDeviceHint},
      {provisioning(Provisioning::selectedDeviceUnavailable), "DEVICE_UNAVAILABLE", true,
       sentence(Provisioning::selectedDeviceUnavailable), kDeviceHint},
      {provisioning(Provisioning::selectionRequired), "DEVICE_SELECTION_REQUIRED", true,
       sentence(Provisioning::selectionRequired), kDeviceHint},
      {provisioning(Provisioning::identityChanged), "DEVICE_IDENTITY_CHANGED", true,
       sentence(Provisioning::identityChanged), kDeviceHint},
      {provisioning(Provisioning::unsafeStorage), "DEVICE_STORAGE_UNAVAILABLE", true,
       sentence(Provisioning::unsafeStorage), kDeviceHint},
      {provisioning(Provisioning::invalidResponse), "DEVICE_RESPONSE_INVALID", true,
       sentence(Provisioning::invalidResponse), kDeviceHint},
      {std::make_exception_ptr(readError), "DEVICE_READ_REFUSED", true, readError.what(),
       "Review get_device_readiness and resolve the shared Read prerequisite in Tessaloom."},
      {std::make_exception_ptr(model::WidgetAnchorRefusal("owner text", "agent text")), "WIDGET_POSITION_REFUSED",
       false, "agent text",
       "Choose a page position where the widget starts in an allowed row and column, or move it to App Bank."},
      {std::make_exception_ptr(agent::AgentDataProjectionError::invalidLayout("pages must be an array")),
       "INVALID_ARGUMENT", false, "The proposed layout is invalid: pages must be an array", kWorkspaceHint},
      {std::make_exception_ptr(workspace::AgentActionError(workspace::AgentActionError::Case::invalid)),
       "INVALID_ARGUMENT", false, "Supply the required typed identifiers and destination fields.", kWorkspaceHint},
      {std::make_exception_ptr(workspace::AgentActionError(workspace::AgentActionError::Case::notLoaded)), "NOT_LOADED",
       false, "No iPhone layout is loaded in this session.",
       "Call get_device_readiness. Use read_iphone for the configured dedicated reader, or discover_devices and "
       "select_device first in customer-reader mode."},
      {std::make_exception_ptr(workspace::AgentActionError(workspace::AgentActionError::Case::unsupported)),
       "UNSUPPORTED", false, "This action is unavailable in the current app or device state.", kWorkspaceHint},
      {std::make_exception_ptr(EditError::nameTooLong(64)), "INVALID_ARGUMENT", false,
       "Page and folder names can be at most 64 characters.", kWorkspaceHint},
      {std::make_exception_ptr(EditError::nameHasDisallowedCharacters()), "INVALID_ARGUMENT", false,
       "Page and folder names can't contain control characters or text-direction controls.",
       "Use a name without control characters (such as NUL or line breaks) or text-direction controls (U+202A to "
       "U+202E, U+2066 to U+2069)."},
      {std::make_exception_ptr(EditError::folderPageLimitExceeded(15)), "FOLDER_PAGE_LIMIT_EXCEEDED", false,
       "iPhone folders can have at most 15 pages.", kWorkspaceHint},
      {std::make_exception_ptr(EditError::pageNotFound("page-9")), "EDIT_REFUSED", false,
       "Page page-9 was not found in the working layout.", kLatestIDs},
      {std::make_exception_ptr(std::runtime_error("disk full")), "ACTION_REFUSED", true,
       "The shared service refused this request. No additional action was dispatched.", kWorkspaceHint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code + " " + c.message);
    // Each row replaces the error of the row before it, and the call's arguments are current, so
    // the handler is reached and throws.
    script().error = c.error;
    expectError(harness.call("undo_edit", harness.withSession()), c.code, c.message, c.retryable, c.action);
  }
}

// A refused layout has more to tell than one sentence: the list of issues stands beside the error
// object, not inside it.
TEST_F(AgentToolDispatcherFrameTest, ValidationFailuresCarryTheirIssues) {
  // One issue with a page is enough, since the test is about where the list is placed.
  editor::LayoutIssue issue;
  issue.code = editor::LayoutIssue::Code::newHiddenPage;
  issue.page = "page-2";
  const editor::LayoutIssues issues{issue};
  script().error = std::make_exception_ptr(editor::LayoutValidationError(issues));
  const JSONValue reply = harness.call("undo_edit", harness.withSession());
  // The issues are converted by the same function the reply is expected to use, so their own
  // format is not checked here. Comparing the whole object shows that nothing else was added.
  EXPECT_EQ(reply, object({
                       {"error", object({{"code", JSONValue("VALIDATION_FAILED")},
                                         {"message", JSONValue("This edit violates the shared layout rules.")},
                                         {"retryable", JSONValue(false)},
                                         {"suggestedAction", JSONValue("Inspect get_status and get_workspace before "
                                                                       "retrying.")},
                                         {"currentRevision", revision()}})},
                       {"issues", agent::layoutIssuesJSON(issues)},
                       {"sessionID", JSONValue(model().sessionID())},
                       {"revision", revision()},
                   }));
}

// Checks the table of refusal texts directly. The function is static and needs no model, so the
// fixture is not used. These texts can differ from the thrown-error replies above: nameTooLong(64)
// names the limit there but not here.
TEST(AgentToolEditRefusal, EveryEditErrorHasItsTexts) {
  const std::string nameHint = "Use a nonempty name within the length limit.";
  const std::string orderHint = "Pass every current page ID exactly once, or an index from 0 to the page count.";
  const std::string destination = "The destination is not valid for this item.";
  const std::string identifier = "The page or folder identifier is not valid or already exists.";
  struct Case {
    EditError error;
    std::string message;
    std::string action;
  };
  using C = EditError::Case;
  // Errors that a client would correct in the same way share a text, for example the four about
  // duplicate or invalid identifiers. A new kind of edit error needs a row here; the table is not
  // checked for completeness.
  const std::vector<Case> cases = {
      {EditError::pageNotFound("P"), "Page P was not found in the working layout.", kLatestIDs},
      {EditError::folderNotFound("F"), "Folder F was not found in the working layout.", kLatestIDs},
      {EditError::duplicatePageIdentifier("P"), identifier, kLatestIDs},
      {EditError::duplicateFolderIdentifier("F"), identifier, kLatestIDs},
      {EditError(C::invalidPageIdentifier), identifier, kLatestIDs},
      {EditError(C::invalidFolderIdentifier), identifier, kLatestIDs},
      {EditError::nameTooLong(64), "The name is empty or too long.", nameHint},
      {EditError(C::invalidFolderName), "The name is empty or too long.", nameHint},
      {EditError::folderPageLimitExceeded(15), "iPhone folders have a page limit.", "Use an existing folder page."},
      {EditError(C::itemNotMovable),
       "This item can't be moved with this edit: unknown items are fixed, and only apps can go into folders.",
       "Check the item's kind in get_workspace; leave unknown items where they are."},
      {EditError(C::itemNotInWorkspace), "No such item in the working layout.", kLatestIDs},
      {EditError(C::invalidPageOrder), "The page order or insertion index is not valid.", orderHint},
      {EditError(C::noPagesToInsertBetween), "The page order or insertion index is not valid.", orderHint},
      {EditError(C::invalidPageInsertionIndex), "The page order or insertion index is not valid.", orderHint},
      {EditError(C::invalidFolderDestination),
       "That folder slot is occupied, past the page, or not available for this item.",
       "Use folderDestinations[].pages[].nextInsertionSlot from get_workspace; folder pages are filled from the first "
       "slot."},
      {EditError(C::invalidDockDestination),
       "That Dock destination is not valid: dock needs an occupied Dock index (it swaps), and dockInsertion needs "
       "index 0 through the current Dock count plus spare Dock capacity.",
       "Read dockCapacity and dock from get_workspace; to add to a full Dock, swap with dock or move an app out "
       "first."},
      {EditError(C::staleItemPickup), destination, kLatestIDs},
      {EditError(C::invalidGroupDestination), destination, kLatestIDs},
      {EditError::nameHasDisallowedCharacters(),
       "Page and folder names can't contain control characters or text-direction controls.",
       "Use a name of visible characters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(editor::caseName(c.error.errorCase()));
    // Message and action are compared as one value, so a right message with the advice of another
    // case fails.
    EXPECT_EQ(WorkspaceAgentToolDispatcher::editRefusal(c.error),
              (WorkspaceAgentToolDispatcher::EditRefusalText{c.message, c.action}));
  }
}

// Covers two calls that pass the name check but have nothing to carry them out: a tool in the
// catalogue without a handler in the table, and a native operation that was not started by a
// prompt.
TEST_F(AgentToolDispatcherFrameTest, MissingHandlersAreUnsupportedAndOperationsNeedTheApplicationsPromptCentre) {
  const std::string message = "This action is unavailable in the current app or device state.";
  // The catalogue knows get_status, but the scripted table does not hold it. The reply is
  // therefore UNSUPPORTED, unlike the unknown_tool that a name outside the catalogue receives.
  expectError(harness.call("get_status"), "UNSUPPORTED", message, false, kWorkspaceHint);
  // Calls the operation directly, past the gates, and runs the executor until the task has ended.
  // No prompt has made "op" active, so the operation must be refused instead of reading the phone.
  const exec::Result<JSONValue> native = testing::runToEnd(
      harness.workspace.executor, harness.tools().performNativeOperation("read_iphone", object({}), "op"));
  expectError(native.value(), "STALE_OPERATION", "This native MCP operation is no longer active.", true,
              "Call get_pending_prompt and use the active operation.");
}

// Compares the real table with a written list, so that adding or removing a handler is a
// deliberate change in two places.
TEST(AgentToolTable, TheApplicationsTableHandlesEveryWorkspaceTool) {
  // Every tool the dispatcher answers; the rest are the agent integration's own.
  const std::vector<std::string> handled = {"get_workflow_guide",
                                            "get_status",
                                            "dismiss_write_result",
                                            "get_capabilities",
                                            "get_workspace",
                                            "get_apps",
                                            "get_inventory",
                                            "get_activity_sources",
                                            "query_activity_events",
                                            "get_activity_aggregates",
                                            "get_analysis",
                                            "get_icons",
                                            "get_preferences",
                                            "update_preferences",
                                            "get_device_readiness",
                                            "discover_devices",
                                            "cancel_editing",
                                            "sync_activity",
                                            "select_activity_source",
                                            "import_activity",
                                            "clear_activity",
                                            "evaluate_layout",
                                            "optimize_layout",
                                            "move_item",
                                            "reorder_pages",
                                            "create_page",
                                            "rename_page",
                                            "delete_page",
                                            "create_folder",
                                            "rename_folder",
                                            "delete_folder",
                                            "replace_working_layout",
                                            "undo_edit",
                                            "reset_draft",
                                            "validate_layout",
                                            "get_layout_diff",
                                            "prepare_apply",
                                            "list_recent_reads",
                                            "load_recent_read",
                                            "get_recovery_state",
                                            "get_diagnostics",
                                            "get_update_status",
                                            "check_for_updates",
                                            "cancel_operation",
                                            "read_iphone",
                                            "select_device",
                                            "clear_session",
                                            "request_apply"};
  const agent::AgentToolTable& table = agent::standardAgentToolTable();
  for (const std::string& name : handled) {
    // A name in the table without a catalogue entry would be stopped as unknown before its handler
    // was reached, so each name must be found in both.
    EXPECT_NE(table.find(name), nullptr) << name;
    EXPECT_NE(agent::AgentToolCatalog::findTool(name), nullptr) << name;
  }
  // The loop above shows that no listed handler is missing; the equal size then shows that the
  // table holds none beyond the list. This works because no name is listed twice.
  EXPECT_EQ(table.size(), handled.size());
}

// The guide is answered for a new model with no layout loaded and without session arguments, as a
// client would ask for it at the very start.
TEST_F(AgentToolDispatcherFrameTest, WorkflowGuideReadsNothingOfTheWorkspace) {
  // A separate harness is needed because the fixture's table has no handler for this tool.
  AgentToolHarness standard;
  standard.make();
  // Session and revision come from this harness's own model, not from the fixture's, whose
  // revision was set to 7.
  EXPECT_EQ(standard.call("get_workflow_guide"),
            object({{"guide", JSONValue(agent::AgentToolCatalog::workflowGuide())},
                    {"sessionID", JSONValue(standard.model->sessionID())},
                    {"revision", JSONValue(static_cast<double>(standard.model->sessionRevision()))}}));
}

// ---- Shared checks ----------------------------------------------------------------------------

TEST_F(AgentToolDispatcherFrameTest, PagedToolsCheckTheirSessionAndRevision) {
  const WorkspaceAgentToolDispatcher& tools = harness.tools();
  // The last text is only a part of a sentence. The check puts "Call get_status" before it and the
  // closing words after it, which is why it ends in "with its".
  const auto check = [&](const JSONValue& arguments) {
    return tools.checkSessionAndRevision(arguments, "capture text", "revision text",
                                         "restart app pagination at offset 0 with its");
  };
  EXPECT_EQ(check(harness.withSession()), std::nullopt);
  // A missing session counts as a changed one. The code is STALE_CAPTURE, not the STALE_SESSION of
  // the gates, and the advice asks for a new sessionID as well as a new revision.
  expectError(*check(object({{"expectedRevision", revision()}})), "STALE_CAPTURE", "capture text", true,
              "Call get_status, then restart app pagination at offset 0 with its current sessionID and revision.");
  // The revision has the right digits but is a text. It is not converted, so "7" is as stale as a
  // wrong number.
  const JSONValue revisionAsText =
      object({{"sessionID", JSONValue(model().sessionID())}, {"expectedRevision", JSONValue("7")}});
  expectError(*check(revisionAsText), "STALE_REVISION", "revision text", true,
              "Call get_status and restart app pagination at offset 0 with its current revision.");
  // The session is right and the revision absent, which gives the same refusal as a revision of
  // the wrong type.
  expectError(*check(object({{"sessionID", JSONValue(model().sessionID())}})), "STALE_REVISION", "revision text", true,
              "Call get_status and restart app pagination at offset 0 with its current revision.");
}

// Applying on an iOS version that has not been tested needs an explicit yes. This follows the
// warning from an empty model to a loaded layout and then tries valid and invalid answers.
TEST_F(AgentToolDispatcherFrameTest, UntestedIOSNeedsTheBooleanAcknowledgement) {
  const WorkspaceAgentToolDispatcher& tools = harness.tools();
  EXPECT_EQ(tools.untestedIOSWarning(), std::nullopt);  // nothing loaded
  // The capture reports iOS 28.0, and the warning names that version. If loading failed, the later
  // checks would have no version to look at, so the test stops here.
  ASSERT_TRUE(harness.loadRead(testing::agentReadCapture({}, "28.0")));
  EXPECT_EQ(tools.untestedIOSWarning(), "Tessaloom hasn't been tested on iOS 28.0 yet.");
  EXPECT_EQ(tools.acknowledgeUntestedIOS(object({{"acknowledgeUntestedIOS", JSONValue(true)}})), std::nullopt);
  // The text "true", the value false and null are each refused: only the boolean true counts, so a
  // loosely typed argument cannot be taken for the user's consent.
  for (const JSONValue& acknowledgement : {JSONValue("true"), JSONValue(false), JSONValue()}) {
    const std::optional<JSONValue> refusal =
        tools.acknowledgeUntestedIOS(object({{"acknowledgeUntestedIOS", acknowledgement}}));
    // The refusal is dereferenced next, so the test has to stop if there is none.
    ASSERT_TRUE(refusal.has_value());
    // The message is the warning followed by the assurance that nothing was written. It is not
    // retryable as it stands; the same call succeeds only after the user has agreed and the
    // argument is set.
    expectError(*refusal, "UNTESTED_IOS", "Tessaloom hasn't been tested on iOS 28.0 yet. No iPhone write was made.",
                false,
                "Ask the user whether to apply on this untested iOS version. Only if they accept, call request_apply "
                "again with acknowledgeUntestedIOS=true.");
  }
}

// The counterpart to the test above: the default capture has a tested version, so neither a
// warning nor the argument is needed, and an empty object passes.
TEST_F(AgentToolDispatcherFrameTest, TestedIOSNeedsNoAcknowledgement) {
  ASSERT_TRUE(harness.loadRead());
  EXPECT_EQ(harness.tools().untestedIOSWarning(), std::nullopt);
  EXPECT_EQ(harness.tools().acknowledgeUntestedIOS(object({})), std::nullopt);
}

// A cursor continues a list of icons as it stood when the cursor was given out. When the layout or
// the artwork changes, continuing could mix two states, so the dispatcher drops its cursors at
// once.
TEST_F(AgentToolDispatcherFrameTest, IconCursorsDieWithTheRevisionAndTheArtwork) {
  WorkspaceAgentToolDispatcher& tools = harness.tools();
  // Fills the map and the list that records its order together, as the two have to name the same
  // cursors; the checks below therefore look at both.
  const auto addCursor = [&] {
    tools.iconPageCursors["cursor"] = {};
    tools.iconPageCursorOrder = {"cursor"};
  };
  addCursor();
  // Setting the next revision is enough to empty them; no tool call is needed in between.
  model().setSessionRevision(model().sessionRevision() + 1);
  EXPECT_TRUE(tools.iconPageCursors.empty());
  EXPECT_TRUE(tools.iconPageCursorOrder.empty());
  // The first change removed the cursor, so it is put back to let the artwork change be seen by
  // itself.
  addCursor();
  // The revision stays the same here. A new random generation stands for replaced artwork, which
  // no check of the revision would notice.
  model().readSession().setArtworkGeneration(crypto::Uuid::random());
  EXPECT_TRUE(tools.iconPageCursors.empty());
  EXPECT_TRUE(tools.iconPageCursorOrder.empty());
}

// Shows that the application's composition really connects its parts: the dispatcher it installs
// is the one the model uses, and the preferences come from the store that was passed in.
TEST(AgentToolComposition, InstallsTheDispatcherAndThePreferenceStore) {
  testing::WorkspaceHarness harness;
  workspace::WorkspaceModelDependencies dependencies = harness.dependencies();
  const auto defaults = std::make_shared<agent::InMemoryUserDefaultsStore>();
  // Stored before the integration exists, so that the value read at the end can only have come
  // through this store.
  defaults->setBool("com.tessaloom.showOptimizationPanel", false);
  // Changes `dependencies` in place, so it has to run before they are moved into the model below.
  // The fields left empty are the application bundle and the source of the update configuration.
  const auto integration = agent::installAgentIntegration(
      dependencies,
      {(harness.folder / "agent").string(), defaults, std::make_shared<agent::InMemoryAIAccessTokenStore>(), {}, {}});
  const auto model = harness.make(std::move(dependencies));
  // The model holds the tools by a general type. The cast gives null if nothing, or something
  // other than this dispatcher, was installed.
  EXPECT_NE(dynamic_cast<WorkspaceAgentToolDispatcher*>(model->agentBridge().agentTools()), nullptr);
  // The next line goes through this pointer, so a missing store ends the test here.
  ASSERT_NE(model->preferencesStore(), nullptr);
  EXPECT_EQ(model->preferencesStore()->boolValue("com.tessaloom.showOptimizationPanel"), false);
}

}  // namespace
}  // namespace tessaloom
