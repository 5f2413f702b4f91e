// The native operations an AI client starts (read_iphone, select_device, clear_session),
// run through the real tool dispatcher, workspace model and prompt centre, with a scripted
// presenter in place of the owner's panels and scripted readers in place of the phone.
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "TessaloomApp/agent/AIAccessSwitch.h"
#include "TessaloomApp/agent/AgentIntegrationComposition.h"
#include "TessaloomApp/agent/AgentPromptCenter.h"
#include "TessaloomApp/agent/UserDefaultsStore.h"
#include "TessaloomApp/agent/WorkspaceAgentToolDispatcher.h"
#include "TessaloomApp/agent/tests/AgentTestHarnesses.h"
#include "TessaloomApp/agent/tests/InMemoryAIAccessTokenStore.h"
#include "TessaloomApp/agent/tests/ScriptedPromptPresenter.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/reading/CustomerProvisioningError.h"
#include "TessaloomLayout/reading/LiveCustomizationCoordinator.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "test-support/AgentToolFixtures.h"
#include "test-support/TaskRunning.h"
#include "test-support/WorkspaceReadFixtures.h"

namespace tessaloom::testing {
namespace {

using agent::JSONObject;
using agent::JSONValue;
using workspace::AgentPromptOperation;
using workspace::WorkspaceAgentPromptContent;
using workspace::WorkspaceModel;
using Choice = workspace::AgentNativePromptChoice;
using ProvisioningCase = reading::CustomerProvisioningError::Case;

// Expected errors compare whole JSON values, so this suggestedAction text must match the product's
// wording to the letter. It goes with the stale, invalid-argument and unsupported refusals below.
const std::string kWorkspaceHint = "Call get_workspace and use its current identifiers and revision.";
// Goes with the refusals that a client resolves by choosing a phone again: no saved selection, a
// phone missing from discovery, or a phone whose identity changed.
const std::string kDeviceHint =
    "Call get_device_readiness and discover_devices, then explicitly select_device before read_iphone.";
const std::string kUnsupported = "This action is unavailable in the current app or device state.";
// Well formed but not connected by the harness, so select_device gets past its argument check with
// this identifier and fails at discovery instead.
const std::string kOtherPhone = "00008030-0000000000001111";
// The reason recorded in a completion's "cancellation" member when the owner, not the AI client,
// ends the operation from a panel.
const std::string kNativeCancel = "The Cancel choice was selected in the native Tessaloom prompt.";

// A workspace model with the application's agent integration and the native tools, over
// `reader`: customer provisioning with kPhone connected, or a dedicated live reader. The
// owner's panels are a scripted presenter.
class NativeOperationHarness {
 public:
  // Builds in a fixed order: the reader goes into the dependencies, the integration is installed
  // on them, and the model is made last because making it moves the dependencies away.
  explicit NativeOperationHarness(Reader reader) {
    workspace::WorkspaceModelDependencies dependencies = tools.dependencies();
    if (reader == Reader::dedicated) {
      // The scripted reader shares the harness's manual executor, so a dedicated Read makes
      // progress while a test runs that executor.
      liveReader = std::make_shared<ScriptedLiveReader>(executor());
      coordinator =
          std::make_shared<reading::LiveCustomizationCoordinator>(executor(), tools.workspace.pool, liveReader);
      dependencies.coordinator = coordinator;
    } else if (reader != Reader::none) {
      // Also fills `read`, whose provider and provisioning the select_device tests use later.
      // kPhone is then connected, which makes it the one identifier these tests expect discovery
      // to find.
      dependencies = customerReaderDependencies(reader, tools, read, std::move(dependencies));
      read->provider->connect(phoneIdentity(kPhone));
    }
    integration = agent::installAgentIntegration(
        dependencies, {(tools.workspace.folder / "agent").string(), defaults, tokens, {}, {}});
    // The presenter has to be in place before an operation starts, since the tests learn of an
    // open panel from its `panels` list.
    integration->nativePromptCenter().setPresenter(presenter);
    // A customer reader brings its own setup for making the model. With no reader or the dedicated
    // one `read` is empty, and the plain workspace setup makes the model.
    tools.model = read ? read->make(std::move(dependencies)) : tools.workspace.make(std::move(dependencies));
  }
  // Ends Reads that are still held open and then runs the executor, so that suspended tasks finish
  // while the members they refer to still exist. Members are destroyed after this body.
  ~NativeOperationHarness() {
    if (liveReader) liveReader->endAll();
    executor().runUntilIdle();
  }

  exec::ManualExecutor& executor() { return tools.workspace.executor; }
  WorkspaceModel& model() { return *tools.model; }
  agent::AgentPromptCenter& prompts() { return integration->nativePromptCenter(); }

  // Begins an operation of `tool` at the workspace's session and revision now, as the
  // integration does when the call arrives.
  AgentPromptOperation begin(const std::string& tool) {
    // The session and revision are taken here, so whatever changes the workspace after this call
    // makes the operation stale. The dereference relies on the prompt centre having accepted the
    // operation.
    return *prompts().beginOperation(tool, model().sessionID(), static_cast<int64_t>(model().sessionRevision()));
  }
  // Starts the runner for `operation` and runs until it ends or a panel opens; a Read's
  // runner only until it waits for the Read.
  void start(const AgentPromptOperation& operation, JSONValue arguments) {
    // The runner's end, value or failure, lands in `result` through a callback that holds `this`,
    // so the harness has to outlive the task.
    exec::spawn(executor(), tools.tools().performNativeOperation(operation.tool, std::move(arguments), operation.id),
                {}, [this](exec::Result<JSONValue> end) { result.emplace(std::move(end)); });
    // A Read stays open until the test finishes, fails or cancels it, so settle() would use up its
    // steps here and fail. Running until idle leaves the clock where it is and stops at that wait.
    if (operation.tool == "read_iphone") {
      executor().runUntilIdle();
    } else {
      settle();
    }
  }
  // Runs until the runner has ended or a further panel has opened, moving the virtual clock
  // past the Read wait and waiting in real time for pool work.
  void settle() {
    // Panels are counted on entry, so one that is already open does not end the wait. Call this
    // before the executor runs the work that should open the next panel. With one panel open, it
    // waits for a second or for the result.
    const size_t panels = presenter->panels.size();
    // A failed ASSERT in a helper is recorded but returns from the helper alone, so tests still
    // check `result` or the panels themselves before relying on them.
    ASSERT_TRUE(runUntil([&] { return result.has_value() || presenter->panels.size() > panels; }));
  }
  // Gives up after 2000 steps, which move the virtual clock by at most 2000 x 25 ms = 50 s. The
  // return value tells whether the condition was met, so callers have to check it.
  bool runUntil(const std::function<bool()>& done) {
    for (int step = 0; step < 2000; ++step) {
      if (executor().runUntil(done, std::chrono::milliseconds(5))) return true;
      executor().advance(std::chrono::milliseconds(25));
    }
    // The last advance may itself have met the condition, so it is tested once more before giving
    // up.
    return done();
  }
  // The owner presses `choice` in the newest panel.
  void press(Choice choice) {
    // The choice is delivered first and the panels are counted afterwards in settle(), so what
    // follows must be a new panel or the end of the operation.
    presenter->pressLatest(choice);
    settle();
  }
  // Throws when called too early instead of reading an empty optional, so the mistake shows up as
  // a clear test failure.
  JSONValue finished() {
    if (!result) throw std::logic_error("the operation has not ended");
    return result->value();
  }

  // The workspace's stamp around `members`.
  JSONValue stamped(JSONObject members) {
    // Session and revision are read at the moment of the call. Build an expected value after the
    // operation has ended, because clearing or accepting a snapshot may change them. JSON numbers
    // are doubles here, hence the cast of the revision.
    members.insert_or_assign("sessionID", JSONValue(model().sessionID()));
    members.insert_or_assign("revision", JSONValue(static_cast<double>(model().sessionRevision())));
    return JSONValue(std::move(members));
  }
  // The revision appears twice, inside the error as currentRevision and in the outer stamp, and
  // both are read from the model now. At revision 7, both members are 7.
  JSONValue stampedError(const std::string& code, const std::string& message, bool retryable,
                         const std::string& action) {
    return stamped(
        {{"error", JSONObject{{"code", code},
                              {"message", message},
                              {"retryable", retryable},
                              {"suggestedAction", action},
                              {"currentRevision", JSONValue(static_cast<double>(model().sessionRevision()))}}}});
  }
  // Begins the call to connect AI clients the way the application does.
  void serve() {
    // The model is attached before access is switched on, so a request that arrives after enabling
    // finds a workspace to act on.
    agent::attachAgentIntegration(*integration, tools.model, nullptr);
    integration->setEnabled(true);
    ASSERT_TRUE(integration->enabled().get());
  }

  // Declared first and therefore destroyed last: the executor, pool and workspace inside it
  // outlive the members below that use them. It carries the query tools as well as the native
  // operations.
  AgentToolHarness tools{{&agent::addQueryTools, &agent::addNativeOperationTools}};
  // Set for the customer readers and empty otherwise. Tests that dereference it must construct the
  // harness with a customer reader.
  std::optional<WorkspaceReadSetup> read;
  // Null unless the reader is dedicated, which is why the destructor tests it first.
  std::shared_ptr<ScriptedLiveReader> liveReader;
  std::shared_ptr<reading::LiveCustomizationCoordinator> coordinator;
  std::shared_ptr<agent::InMemoryUserDefaultsStore> defaults = std::make_shared<agent::InMemoryUserDefaultsStore>();
  std::shared_ptr<agent::InMemoryAIAccessTokenStore> tokens = std::make_shared<agent::InMemoryAIAccessTokenStore>();
  std::shared_ptr<agent::testing::ScriptedPromptPresenter> presenter =
      std::make_shared<agent::testing::ScriptedPromptPresenter>();
  std::shared_ptr<agent::AgentIntegrationModel> integration;
  // Empty while the runner is still working. Nothing clears it again, so a harness serves one
  // started operation and the tests build a fresh one per case.
  std::optional<exec::Result<JSONValue>> result;
};

// A manual edit with one Undo step: the first app of the last page moves to the empty
// cell (3, 3).
void moveAnApp(WorkspaceModel& model) {
  // Works on a copy of the editor and hands it back through setEditor. A snapshot must be loaded
  // first, because the editor, its last page and that page's first placement are used unchecked.
  editor::LayoutEditor edited = *model.draft().editor().get();
  const model::Page& page = edited.current().pages->back();
  edited.moveItem(page.placements->front().item, model::MoveDestination::page(page.id, 3, 3));
  model.draft().setEditor(std::move(edited));
}

// The arguments of a call at the workspace's session now, plus `extra`.
JSONValue withSession(NativeOperationHarness& harness, JSONObject extra = {}) {
  // Stamps the call with the session as it is now. Tests that want a stale call build the
  // arguments first and change the workspace afterwards.
  return harness.tools.withSession(JSONValue(std::move(extra)));
}

// ---- The checks every operation passes first ---------------------------------------------------

TEST(NativeOperationGate, RefusesAnOperationThatIsNoLongerTheOnePendingOrWhoseSessionMoved) {
  const std::string staleOperation = "This native MCP operation is no longer active.";
  const std::string staleRevision = "The session or draft changed before the native prompt opened.";
  struct Case {
    const char* name;
    // Changes the call (the operation as begun, its tool and the arguments) or the workspace.
    std::function<void(NativeOperationHarness&, AgentPromptOperation&, JSONObject&)> change;
    // The value "invalid_arguments" also selects the shorter comparison at the end of the loop,
    // which is why that case leaves its message and action empty.
    const char* code;
    std::string message;
    std::string action;
    // Stands last with a default so that a case may leave it out. The older-revision case names
    // read_iphone, which shows that the gate is not special to clear_session.
    const char* tool = "clear_session";
  };
  // The first three cases break the match with the pending operation and give STALE_OPERATION. The
  // others keep that match and break the session or revision instead. In the tool case the runner
  // is asked for read_iphone while clear_session is pending under the same identifier.
  const std::vector<Case> cases = {
      {"another operation identifier",
       [](NativeOperationHarness&, AgentPromptOperation& operation, JSONObject&) { operation.id = "other"; },
       "STALE_OPERATION", staleOperation, "Call get_pending_prompt and use the active operation."},
      {"another tool",
       [](NativeOperationHarness&, AgentPromptOperation& operation, JSONObject&) { operation.tool = "read_iphone"; },
       "STALE_OPERATION", staleOperation, "Call get_pending_prompt and use the active operation."},
      {"the operation already completed",
       [](NativeOperationHarness& harness, AgentPromptOperation& operation, JSONObject&) {
         // Completing the operation leaves its identifier right but nothing pending, so a late
         // runner must be turned away too.
         harness.prompts().completeOperation(operation.id, JSONObject{});
       },
       "STALE_OPERATION", staleOperation, "Call get_pending_prompt and use the active operation."},
      {"another sessionID in the call",
       [](NativeOperationHarness&, AgentPromptOperation&, JSONObject& arguments) { arguments["sessionID"] = "other"; },
       "STALE_REVISION", staleRevision, kWorkspaceHint},
      {"an older expectedRevision in the call",
       [](NativeOperationHarness& harness, AgentPromptOperation&, JSONObject& arguments) {
         // The cast comes before the subtraction: the revision is unsigned, and taking 1 from 0
         // would wrap. At revision 7 the call claims 6.
         arguments["expectedRevision"] = JSONValue(static_cast<double>(harness.model().sessionRevision()) - 1);
       },
       "STALE_REVISION", staleRevision, kWorkspaceHint, "read_iphone"},
      {"a fractional expectedRevision",
       [](NativeOperationHarness& harness, AgentPromptOperation&, JSONObject& arguments) {
         // At revision 7 the call claims 7.5, which is no revision at all. It is refused as a
         // malformed argument, not as a stale one.
         arguments["expectedRevision"] = JSONValue(static_cast<double>(harness.model().sessionRevision()) + 0.5);
       },
       "invalid_arguments", "", ""},
      {"the workspace moved on since the call",
       [](NativeOperationHarness& harness, AgentPromptOperation&, JSONObject&) {
         // Runs after both the operation and the arguments were taken, so those two still agree
         // with each other and only the workspace has moved on.
         harness.model().advanceSessionRevision();
       },
       "STALE_REVISION", staleRevision, kWorkspaceHint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NativeOperationHarness harness(Reader::customer);
    // Gives the workspace a snapshot, without which the later check that a refusal clears nothing
    // would prove nothing.
    ASSERT_TRUE(harness.tools.loadRead());
    AgentPromptOperation operation = harness.begin(c.tool);
    // The arguments start out correct and the case then spoils one thing, so the refusal can be
    // put down to that change.
    JSONObject arguments = *withSession(harness).objectValue();
    c.change(harness, operation, arguments);
    harness.start(operation, JSONValue(std::move(arguments)));

    // A refusal at this gate must not reach the owner: no panel opens and the snapshot stays.
    EXPECT_TRUE(harness.presenter->panels.empty());
    EXPECT_TRUE(harness.model().readSession().capture.get());
    const JSONValue reply = harness.finished();
    // Code and revision are compared, but not the wording, which belongs to the catalog's argument
    // check and not to the native operations.
    if (std::string(c.code) == "invalid_arguments") {
      // The catalog's own refusal, stamped.
      EXPECT_EQ(reply.member("error").member("code"), JSONValue("invalid_arguments"));
      EXPECT_EQ(reply.member("revision"), JSONValue(static_cast<double>(harness.model().sessionRevision())));
      continue;
    }
    EXPECT_EQ(reply, harness.stampedError(c.code, c.message, true, c.action));
  }
}

// ---- clear_session and select_device ------------------------------------------------------------

TEST(NativeSnapshotOperation, AsksTheOwnerAndRunsTheToolOnlyAfterACurrentApproval) {
  const std::string clearTitle = "Clear this Tessaloom snapshot?";
  const std::string clearMessage =
      "This clears the current Tessaloom snapshot and working layout in Tessaloom. It does not change your iPhone.";
  // Used when the workspace holds a manual edit, so that the owner is told that the draft and its
  // Undo history go as well.
  const std::string clearDraftMessage =
      "This clears the current Tessaloom snapshot, working draft and Undo history. It does not change your iPhone.";
  const std::string selectTitle = "Select a different iPhone?";
  // The identifier is part of the text the owner approves, so the consent covers this exact phone
  // and not merely a change of phone.
  const std::string selectMessage =
      std::string(
          "Selecting a different device clears this Tessaloom snapshot. It does not change an iPhone Home Screen.\n\n"
          "Exact device identifier from the current discovery result: ") +
      kPhone;
  const std::string selectDraftMessage =
      std::string(
          "Selecting a different device clears this Tessaloom snapshot, including your working draft and Undo history. "
          "It does not change an iPhone Home Screen.\n\nExact device identifier from the current discovery result: ") +
      kPhone;
  struct Case {
    const char* name;
    const char* tool;
    bool unsavedWork;
    // Runs while the panel is open, then answers for the owner.
    std::function<Choice(NativeOperationHarness&)> answer;
    // The result, given the harness after the operation.
    std::function<JSONValue(NativeOperationHarness&)> expected;
    // True when the snapshot must be gone afterwards. For select_device it also means that the new
    // selection must have been saved.
    bool cleared;
  };
  // Leaves the workspace alone and just names the choice. The press itself comes later, in the
  // test loop.
  const auto confirm = [](Choice choice) { return [choice](NativeOperationHarness&) { return choice; }; };
  // Moves the revision on while the panel is open, so that the owner's approval refers to a
  // workspace that no longer exists in that form.
  const auto afterRevisionChange = [](Choice choice) {
    return [choice](NativeOperationHarness& harness) {
      harness.model().advanceSessionRevision();
      return choice;
    };
  };
  // The panel reports the owner's choice, then an AI client cancels the operation before
  // the runner resumes.
  const auto thenCancelled = [](Choice choice) {
    // Presses the button itself, because the approval has to be recorded before the cancellation
    // arrives. The executor does not run between the two, so the runner meets both when it
    // resumes. The loop's own press then follows, and the result must still be the refusal.
    return [choice](NativeOperationHarness& harness) {
      harness.presenter->pressLatest(choice);
      harness.prompts().requestCancellation(workspace::AgentCancellationReport::Source::mcpClient, "Stop.");
      return choice;
    };
  };
  const std::vector<Case> cases = {
      {"clear approved", "clear_session", false, confirm(Choice::clearSnapshot),
       [](NativeOperationHarness& h) {
         return h.stamped({{"cleared", true}});
       },
       true},
      {"clear of a draft approved", "clear_session", true, confirm(Choice::clearSnapshot),
       [](NativeOperationHarness& h) {
         return h.stamped({{"cleared", true}});
       },
       true},
      {"clear cancelled", "clear_session", false, confirm(Choice::cancel),
       [](NativeOperationHarness& h) {
         // The nativeChoice member marks this as the owner's decision. A clear that could not be
         // offered at all returns cleared: false without it.
         return h.stamped({{"cleared", false}, {"nativeChoice", "cancel"}});
       },
       false},
      {"clear approved after the workspace changed", "clear_session", false, afterRevisionChange(Choice::clearSnapshot),
       [](NativeOperationHarness& h) {
         // Both stale outcomes share the code STALE_PROMPT and differ in the message: this one
         // says that the workspace changed, the next that the choice itself lost its standing.
         return h.stampedError("STALE_PROMPT",
                               "The workspace changed while Clear Snapshot was open. Nothing was cleared.", true,
                               kWorkspaceHint);
       },
       false},
      {"clear approved, then cancelled by the client", "clear_session", false, thenCancelled(Choice::clearSnapshot),
       [](NativeOperationHarness& h) {
         return h.stampedError("STALE_PROMPT", "The native Clear Snapshot choice is no longer current.", true,
                               kWorkspaceHint);
       },
       false},
      {"selection approved", "select_device", false, confirm(Choice::selectDevice),
       [](NativeOperationHarness& h) {
         // Choosing a phone does not read it. readStarted is false even on approval, and the
         // client has to call read_iphone separately.
         return h.stamped({{"selected", true}, {"readStarted", false}});
       },
       true},
      {"selection of a draft approved", "select_device", true, confirm(Choice::selectDevice),
       [](NativeOperationHarness& h) {
         return h.stamped({{"selected", true}, {"readStarted", false}});
       },
       true},
      {"selection cancelled", "select_device", false, confirm(Choice::cancel),
       [](NativeOperationHarness& h) {
         return h.stamped({{"selected", false}, {"readStarted", false}, {"nativeChoice", "cancel"}});
       },
       false},
      {"selection approved after the workspace changed", "select_device", false,
       afterRevisionChange(Choice::selectDevice),
       [](NativeOperationHarness& h) {
         return h.stampedError("STALE_PROMPT",
                               "The workspace changed while device selection was open. The binding was not changed.",
                               true, kWorkspaceHint);
       },
       false},
      {"selection approved, then cancelled by the client", "select_device", false, thenCancelled(Choice::selectDevice),
       [](NativeOperationHarness& h) {
         return h.stampedError("STALE_PROMPT", "The native device-selection choice is no longer current.", true,
                               kWorkspaceHint);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NativeOperationHarness harness(Reader::customer);
    ASSERT_TRUE(harness.tools.loadRead());
    // The edit comes before the operation begins, so the operation and its arguments carry the
    // session state that includes the draft.
    if (c.unsavedWork) moveAnApp(harness.model());
    // A copy taken before the operation, to show that a cancelled or stale answer leaves the very
    // same capture and not just some capture.
    const std::optional<model::ImportedCustomization> before = harness.model().readSession().capture.get();
    const bool selecting = std::string(c.tool) == "select_device";
    JSONObject extra;
    // Only select_device takes an identifier, so the clear_session calls are sent without one.
    if (selecting) extra["identifier"] = kPhone;
    harness.start(harness.begin(c.tool), withSession(harness, std::move(extra)));

    // An ASSERT, because the lines below index the first panel and dereference the active prompt.
    ASSERT_EQ(harness.presenter->panels.size(), 1u);
    const WorkspaceAgentPromptContent shown{WorkspaceAgentPromptContent::Confirmation{
        selecting ? "Select a different iPhone?" : "Clear this Tessaloom snapshot?",
        selecting ? (c.unsavedWork ? selectDraftMessage : selectMessage)
                  : (c.unsavedWork ? clearDraftMessage : clearMessage),
        selecting ? "Select iPhone" : "Clear Snapshot", "Cancel",
        selecting ? Choice::selectDevice : Choice::clearSnapshot, 330}};
    EXPECT_EQ(harness.presenter->panels[0]->content, shown);
    const workspace::AgentNativePromptDescriptor prompt = *harness.prompts().activePrompt().get();
    // Recomputed from the published descriptor and the confirm button's title, which ties the
    // prompt a client can look up to the panel the owner sees.
    EXPECT_EQ(prompt.fingerprint,
              workspace::confirmationPromptFingerprint(prompt.kind, prompt.title, prompt.message,
                                                       selecting ? "Select iPhone" : "Clear Snapshot", std::nullopt));
    EXPECT_FALSE(prompt.details);
    EXPECT_TRUE(prompt.confirmationToken);

    // Whatever the case does to the workspace happens here, while the panel is still open. The
    // choice is pressed after that.
    const Choice choice = c.answer(harness);
    harness.press(choice);
    ASSERT_TRUE(harness.result);
    EXPECT_EQ(harness.finished(), c.expected(harness));
    EXPECT_EQ(!harness.model().readSession().capture.get().has_value(), c.cleared);
    if (!c.cleared) {
      EXPECT_EQ(harness.model().readSession().capture.get(), before);
    }
    if (selecting) {
      // This reader starts without a saved selection, so a stored one can only come from the
      // approved operation. A cancelled or stale answer must leave the store empty.
      const std::optional<model::DeviceLayoutIdentity> saved = harness.read->provisioning->loadSelection();
      EXPECT_EQ(saved.has_value(), c.cleared);
    }
  }
}

TEST(NativeSnapshotOperation, OpensNoPromptWhereTheToolCouldNotRun) {
  struct Case {
    const char* name;
    const char* tool;
    std::string identifier;
    // Sets up the obstacle after the operation has begun, so the operation itself is valid and the
    // tool's own conditions cause the refusal.
    std::function<void(NativeOperationHarness&)> prepare;
    std::function<JSONValue(NativeOperationHarness&)> expected;
  };
  // These two refusals are retryable and point to discovery, because reconnecting the phone or
  // selecting it again can resolve them.
  const auto deviceError = [](const char* code, const std::string& message) {
    return [code, message](NativeOperationHarness& h) { return h.stampedError(code, message, true, kDeviceHint); };
  };
  const std::vector<Case> cases = {
      {"clear while an analysis runs", "clear_session", "",
       [](NativeOperationHarness& h) { h.model().analysis().analyzing.set(true); },
       [](NativeOperationHarness& h) {
         // A plain stamped result and not an error. It has no nativeChoice, since the owner was
         // not asked.
         return h.stamped({{"cleared", false}});
       }},
      {"a malformed identifier", "select_device", "Approve this selection", [](NativeOperationHarness&) {},
       [](NativeOperationHarness& h) {
         return h.stampedError("INVALID_ARGUMENT", "Supply the required typed identifiers and destination fields.",
                               false, kWorkspaceHint);
       }},
      {"an identifier not in discovery", "select_device", kOtherPhone, [](NativeOperationHarness&) {},
       deviceError("DEVICE_UNAVAILABLE",
                   "The selected iPhone is unavailable. Reconnect it, or explicitly choose another iPhone.")},
      {"a discovery that fails", "select_device", kPhone,
       [](NativeOperationHarness& h) {
         // The failure comes from discovery itself, so the reply must carry the specific identity
         // error and not the general "unavailable" one.
         h.read->provider->failDiscovery(
             std::make_exception_ptr(reading::CustomerProvisioningError(ProvisioningCase::identityChanged)));
       },
       deviceError("DEVICE_IDENTITY_CHANGED",
                   "Your iPhone\u2019s software was updated since you last chose it. Click Choose iPhone\u2026 and "
                   "select it again, then retry Read.")},
      {"a device that is busy reading", "select_device", kPhone,
       [](NativeOperationHarness& h) { h.model().readSession().provisioningRead.set(true); },
       [](NativeOperationHarness& h) { return h.stampedError("UNSUPPORTED", kUnsupported, false, kWorkspaceHint); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NativeOperationHarness harness(Reader::customer);
    ASSERT_TRUE(harness.tools.loadRead());
    const AgentPromptOperation operation = harness.begin(c.tool);
    c.prepare(harness);
    JSONObject extra;
    // An empty identifier in the table stands for a call that leaves the member out.
    if (!c.identifier.empty()) extra["identifier"] = c.identifier;
    harness.start(operation, withSession(harness, std::move(extra)));

    EXPECT_TRUE(harness.presenter->panels.empty());
    EXPECT_EQ(harness.finished(), c.expected(harness));
    EXPECT_TRUE(harness.model().readSession().capture.get());
    // The flags were raised by hand and no task will lower them, so they are put back before the
    // harness is torn down.
    harness.model().analysis().analyzing.set(false);
    harness.model().readSession().provisioningRead.set(false);
  }
}

// ---- read_iphone --------------------------------------------------------------------------------

TEST(NativeReadTool, StartsTheReadOfTheReaderConfigured) {
  struct Case {
    const char* name;
    Reader reader;
    std::function<JSONValue(NativeOperationHarness&)> expected;
  };
  const auto started = [](NativeOperationHarness& h) {
    // The status is read from the model when the reply is compared, while the Read is still
    // running, so the expected title follows the model's current wording.
    return h.stamped({{"started", true}, {"status", h.model().readSession().deviceStatusTitle()}});
  };
  const auto unsupported = [](NativeOperationHarness& h) {
    return h.stampedError("UNSUPPORTED", kUnsupported, false, kWorkspaceHint);
  };
  const std::vector<Case> cases = {
      {"no reader", Reader::none, unsupported},
      {"customer reader without its runtime", Reader::customerWithoutRuntime, unsupported},
      {"customer reader without a saved selection", Reader::customer,
       [](NativeOperationHarness& h) {
         return h.stampedError("DEVICE_SELECTION_REQUIRED", "Choose the iPhone you want to read.", true, kDeviceHint);
       }},
      {"customer reader with a saved selection", Reader::customerSelected, started},
      {"dedicated reader", Reader::dedicated, started},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NativeOperationHarness harness(c.reader);
    // Calls the tool directly, with no pending operation, so the reply arrives as soon as the Read
    // has started and no owner's panel is involved.
    const JSONValue reply = harness.tools.call("read_iphone", withSession(harness));
    EXPECT_EQ(reply, c.expected(harness));
    // A refusal has no "started" member and so counts as not reading. The model must agree with
    // what the reply claimed.
    const bool reading = reply.member("started") == JSONValue(true);
    EXPECT_EQ(harness.model().isReadRunning(), reading);
    // Runs for the refused cases too, where nothing is reading and the wait ends at once. For the
    // others it makes sure no Read is left when the harness goes.
    harness.model().readSession().cancelRead();
    ASSERT_TRUE(harness.runUntil([&] { return !harness.model().isReadRunning(); }));
  }
}

TEST(NativeReadTool, RefusesWhenTheWorkspaceMovedWhileTheSelectionWasRead) {
  const std::vector<std::pair<const char*, std::function<void(WorkspaceModel&)>>> changes = {
      {"an analysis starts", [](WorkspaceModel& model) { model.analysis().analyzing.set(true); }},
      {"the draft changes", [](WorkspaceModel& model) { model.advanceSessionRevision(); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    NativeOperationHarness harness(Reader::customerSelected);
    // Both pool threads wait, so that the saved selection is read only after the change.
    std::promise<void> release;
    // A shared future, because two tasks wait for the one release and each holds its own copy.
    const std::shared_future<void> released = release.get_future().share();
    for (int thread = 0; thread < 2; ++thread) harness.tools.workspace.pool.submit([released] { released.wait(); });
    std::optional<exec::Result<JSONValue>> reply;
    // The arguments are stamped here, before the change, so they are right when the call starts
    // and out of date when the selection has been loaded.
    startTask(harness.executor(), harness.tools.tools().execute("read_iphone", withSession(harness)), reply);
    // Shows that the call is still held up in the pool. Had it already replied, the change would
    // come too late to test anything.
    ASSERT_FALSE(reply);
    change(harness.model());
    // The change has to come first. Released earlier, the pool could deliver the selection and let
    // the Read start against the unchanged workspace.
    release.set_value();
    ASSERT_TRUE(harness.runUntil([&] { return reply.has_value(); }));
    // The stamp is taken after the change, so the refusal must report the new revision, which the
    // client needs for its next call.
    EXPECT_EQ(reply->value(),
              harness.stampedError("STALE_REVISION", "The session changed before Read.", true, kWorkspaceHint));
    EXPECT_FALSE(harness.model().isReadRunning());
    harness.model().analysis().analyzing.set(false);
  }
}

// A Read through the dedicated reader as an AI client's operation: the reader's outcome,
// then the owner's answers to the panels that open, in order.
struct ReadCase {
  const char* name;
  bool unsavedWork = false;
  bool hideExplanation = false;
  // Ends the running Read.
  std::function<void(NativeOperationHarness&)> end;
  // Matches `panels` one to one: the first answer goes to the first panel shown. Both are empty
  // when the operation ends without asking.
  std::vector<Choice> answers;
  // The titles of the panels shown, in order.
  std::vector<std::string> panels;
  bool accepted = false;
  bool cancelled = false;
  // Tells apart a Read that was cancelled while running from one that ended without its result
  // being taken, which `accepted` alone would not show.
  std::string status;
  // The result's "message"; none: null.
  std::function<JSONValue(NativeOperationHarness&)> message;
};

TEST(NativeReadOperation, WaitsForTheReadAndReportsHowItEnded) {
  const auto finish = [](NativeOperationHarness& h) {
    ReadCaptureOptions options;
    options.captureID = "00000000000000000000000000000002";
    h.liveReader->finish(agentReadCapture(options));
  };
  const auto fail = [](NativeOperationHarness& h) {
    h.liveReader->fail(std::make_exception_ptr(reading::LiveCustomizationReadError::deviceLocked(
        reading::LiveCustomizationReadStage::lockdownConnection, -17)));
  };
  // Cancels the Read itself and not a panel, so the operation ends without asking the owner
  // anything.
  const auto cancel = [](NativeOperationHarness& h) { h.model().readSession().cancelRead(); };
  const auto none = [](NativeOperationHarness&) { return JSONValue(); };
  // The confirmation opens after the Read has delivered, and its title depends on the draft: this
  // one with nothing unsaved, the next when a manual edit would be lost. The approving choice is
  // replaceDraft in both.
  const std::string readThis = "Read this iPhone?";
  const std::string replace = "Replace your working draft?";
  const std::string ready = "Your layout is ready";
  const std::string accepted = "Read accepted";
  const std::string kept = "Read ended without replacing the current snapshot";
  // Traced for "accepted over a draft": the finished Read opens "Replace your working draft?",
  // replaceDraft accepts it and opens "Your layout is ready", and close ends the operation. With
  // the explanation hidden, replaceDraft already ends it.
  const std::vector<ReadCase> cases = {
      {"accepted",
       false,
       false,
       finish,
       {Choice::replaceDraft, Choice::close},
       {readThis, ready},
       true,
       false,
       accepted,
       none},
      {"accepted over a draft",
       true,
       false,
       finish,
       {Choice::replaceDraft, Choice::close},
       {replace, ready},
       true,
       false,
       accepted,
       none},
      {"accepted with the explanation hidden",
       false,
       true,
       finish,
       {Choice::replaceDraft},
       {readThis},
       true,
       false,
       accepted,
       none},
      {"cancelled by the owner",
       false,
       false,
       cancel,
       {},
       {},
       false,
       true,
       "Read cancelled; the current snapshot and draft were kept",
       none},
      {"failed",
       false,
       false,
       fail,
       {Choice::close},
       {"Couldn't read your iPhone layout"},
       false,
       false,
       kept,
       [](NativeOperationHarness& h) { return JSONValue(h.model().readSession().readFailureMessage()); }},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    NativeOperationHarness harness(Reader::dedicated);
    ASSERT_TRUE(harness.tools.loadRead());
    if (c.unsavedWork) moveAnApp(harness.model());
    // Hides the explanation after an accepted Read. The confirmation before it still has to
    // appear, as the single title in that case shows.
    harness.tools.preferences->bools["com.tessaloom.hideReadExplanation"] = c.hideExplanation;
    harness.start(harness.begin("read_iphone"), withSession(harness));
    // The runner must be waiting here, neither ended nor refused, or the outcome that the case
    // supplies next would have no Read to end.
    ASSERT_FALSE(harness.result);
    ASSERT_TRUE(harness.model().isReadRunning());

    c.end(harness);
    // Runs to the first panel, or straight to the result in the cancelled case, where the loop
    // below has nothing to answer.
    harness.settle();
    for (const Choice answer : c.answers) {
      // Before each answer the operation must still be open, so an unanswered panel, including the
      // closing explanation, holds back the completion.
      ASSERT_FALSE(harness.result);
      harness.press(answer);
    }
    ASSERT_TRUE(harness.result);
    // Titles are collected from both kinds of panel in the order they opened, so the comparison
    // covers their number and sequence as well as their wording.
    std::vector<std::string> titles;
    for (const auto& panel : harness.presenter->panels) {
      if (const auto* confirmation = std::get_if<WorkspaceAgentPromptContent::Confirmation>(&panel->content.value)) {
        titles.push_back(confirmation->title);
      } else if (const auto* information =
                     std::get_if<WorkspaceAgentPromptContent::Information>(&panel->content.value)) {
        titles.push_back(information->title);
      }
    }
    EXPECT_EQ(titles, c.panels);
    // Evaluated after the end, so the stamp is that of the workspace the Read left behind: the new
    // snapshot if accepted, the old one otherwise.
    EXPECT_EQ(harness.finished(), harness.stamped({{"started", true},
                                                   {"complete", true},
                                                   {"accepted", c.accepted},
                                                   {"cancelled", c.cancelled},
                                                   {"status", c.status},
                                                   {"message", c.message(harness)}}));
  }
}

TEST(NativeReadOperation, TheExplanationsShowTheirTexts) {
  NativeOperationHarness harness(Reader::dedicated);
  // No snapshot is loaded here, and the Read still asks for confirmation before its result is
  // taken.
  harness.start(harness.begin("read_iphone"), withSession(harness));
  ReadCaptureOptions options;
  harness.liveReader->finish(agentReadCapture(options));
  harness.settle();
  harness.press(Choice::replaceDraft);
  // Panel 0 is the confirmation just approved and panel 1 the explanation that follows it.
  ASSERT_EQ(harness.presenter->panels.size(), 2u);
  const WorkspaceAgentPromptContent explanation{WorkspaceAgentPromptContent::Information{
      "Your layout is ready",
      "Tessaloom reads the order of items on each Home Screen, but the iPhone does not return their exact positions. "
      "This draft fills each page from the top left, so gaps that were already on the phone are not preserved.\n\n"
      "Any spacing you add between apps in Tessaloom will be preserved when you apply the layout to your iPhone.\n\n"
      "Reading did not change your iPhone.",
      350}};
  EXPECT_EQ(harness.presenter->panels[1]->content, explanation);
  // Checked before the panel is closed, because the active prompt is there to be dereferenced only
  // while it is open.
  EXPECT_EQ(harness.prompts().activePrompt().get()->kind, workspace::AgentNativePromptKind::readReconstruction);
  harness.press(Choice::close);
  ASSERT_TRUE(harness.result);

  // A second harness, because the first one's `result` is already filled and would end every later
  // wait at once.
  NativeOperationHarness failing(Reader::dedicated);
  failing.start(failing.begin("read_iphone"), withSession(failing));
  failing.liveReader->fail(std::make_exception_ptr(
      reading::LiveCustomizationReadError::deviceLocked(reading::LiveCustomizationReadStage::lockdownConnection, -17)));
  failing.settle();
  ASSERT_EQ(failing.presenter->panels.size(), 1u);
  // The body is taken from the model and not spelled out, so the panel must show the same failure
  // text that the workspace reports.
  const WorkspaceAgentPromptContent failure{WorkspaceAgentPromptContent::Information{
      "Couldn't read your iPhone layout", failing.model().readSession().readFailureMessage(), 400}};
  EXPECT_EQ(failing.presenter->panels[0]->content, failure);
  EXPECT_EQ(failing.prompts().activePrompt().get()->kind, workspace::AgentNativePromptKind::readFailure);
  failing.press(Choice::close);
  ASSERT_TRUE(failing.result);
}

// ---- Through the integration --------------------------------------------------------------------

TEST(NativeReadOperation, AnAIReadWithNothingUnsavedAsksAndCancelKeepsTheSession) {
  NativeOperationHarness harness(Reader::dedicated);
  ASSERT_TRUE(harness.tools.loadRead());
  // From here on calls go through the integration as an AI client's would, so the operation is
  // begun and run by the integration and not by start().
  harness.serve();
  // Session, revision and capture are noted before the call, to show afterwards that reading and
  // then declining leaves no trace in the workspace.
  const std::string session = harness.model().sessionID();
  const uint64_t revision = harness.model().sessionRevision();
  const std::optional<model::ImportedCustomization> before = harness.model().readSession().capture.get();

  // The call returns "pending" while the Read goes on. Its real outcome is found later in the
  // prompt centre's last completion.
  const JSONValue pending =
      runToEnd(harness.executor(), harness.integration->handleRequest("read_iphone", withSession(harness))).value();
  ASSERT_EQ(pending.member("status"), JSONValue("pending"));
  ReadCaptureOptions options;
  options.captureID = "00000000000000000000000000000002";
  harness.liveReader->finish(agentReadCapture(options));
  // Waits on the panels directly, since `result` stays empty when the integration runs the
  // operation.
  ASSERT_TRUE(harness.runUntil([&] { return !harness.presenter->panels.empty(); }));
  const WorkspaceAgentPromptContent asked{WorkspaceAgentPromptContent::Confirmation{
      "Read this iPhone?",
      "Tessaloom will read the returned Home Screen records and reconstruct their app order. The returned data "
      "cannot establish original gaps or exact physical positions. This does not change your iPhone.",
      "Read iPhone", "Cancel", Choice::replaceDraft, 360}};
  EXPECT_EQ(harness.presenter->panels[0]->content, asked);

  // Uses the presenter and not press(), whose settle() would look for a second panel or for
  // `result`, and neither comes here.
  harness.presenter->pressLatest(Choice::cancel);
  ASSERT_TRUE(harness.runUntil([&] { return harness.prompts().lastCompletion().get().has_value(); }));
  // The phone's data had already arrived when the owner declined, so equal values here mean that
  // it was held back until the approval.
  EXPECT_EQ(harness.model().sessionID(), session);
  EXPECT_EQ(harness.model().sessionRevision(), revision);
  EXPECT_EQ(harness.model().readSession().capture.get(), before);
  // Declining in the panel sets cancelled like a Read stopped midway, but the status text is the
  // "ended without replacing" one, and a cancellation member names the native prompt as its
  // source.
  const JSONValue expected =
      harness.stamped({{"started", true},
                       {"complete", true},
                       {"accepted", false},
                       {"cancelled", true},
                       {"status", "Read ended without replacing the current snapshot"},
                       {"message", JSONValue()},
                       {"cancellation", JSONObject{{"source", "nativeUI"}, {"reason", kNativeCancel}}}});
  // The completion wraps the tool's reply, so the reply itself is compared through the "result"
  // member.
  EXPECT_EQ(harness.prompts().lastCompletion().get()->member("result"), expected);
  // A declined Read opens no explanation afterwards.
  EXPECT_EQ(harness.presenter->panels.size(), 1u);
}

TEST(NativeReadOperation, EndsWithoutACompletionOnceTheWorkspaceIsGone) {
  NativeOperationHarness harness(Reader::dedicated);
  harness.serve();
  const JSONValue pending =
      runToEnd(harness.executor(), harness.integration->handleRequest("read_iphone", withSession(harness))).value();
  ASSERT_EQ(pending.member("status"), JSONValue("pending"));
  ASSERT_TRUE(harness.model().isReadRunning());

  // A weak reference watches the model without keeping it alive, so the check below can tell
  // whether anything else does.
  const std::weak_ptr<WorkspaceModel> weak = harness.tools.model;
  // Drops the harness's own reference in the middle of the Read. From here on model(), and with it
  // stamped(), must not be called, as they dereference this pointer.
  harness.tools.model.reset();
  // Proves that neither the integration nor the suspended runner keeps the workspace alive while
  // waiting for the Read.
  ASSERT_TRUE(weak.expired());
  // Moves the clock on so that a runner waiting on a timer wakes and finds the workspace gone.
  harness.executor().advance(std::chrono::milliseconds(100));
  // With no workspace there is no session or revision to stamp a result with, so no completion is
  // recorded and the operation remains the pending one.
  EXPECT_FALSE(harness.prompts().lastCompletion().get());
  EXPECT_TRUE(harness.prompts().operation().get());
}

}  // namespace
}  // namespace tessaloom::testing
