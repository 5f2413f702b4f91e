// request_apply through the real workspace model, prompt centre and tool dispatcher: the
// Apply prompt a pending operation opens, what each way of ending it answers, and the tool
// that starts the write once the owner's approval of exactly the reviewed draft is used up.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "TessaloomApp/agent/AIAccessSwitch.h"
#include "TessaloomApp/agent/AgentPromptCenter.h"
#include "TessaloomApp/agent/WorkspaceAgentToolDispatcher.h"
#include "TessaloomApp/agent/tests/AgentTestHarnesses.h"
#include "TessaloomApp/agent/tests/ScriptedPromptPresenter.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomLayout/model/PlatformSupport.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/TaskRunning.h"
#include "test-support/WorkspaceApplyFixtures.h"
#include "test-support/WorkspacePersistenceFixtures.h"

namespace tessaloom::agent {
namespace {

namespace tt = tessaloom::testing;
using Choice = AgentNativePromptChoice;
using Source = AgentCancellationReport::Source;

// The default for each case, so that the untested-iOS refusal comes up only where a case names
// another version.
const std::string kTestedIOS(model::PlatformSupport::kReferenceIOSVersion);
const std::string kHint = "Call get_workspace and use its current identifiers and revision.";
const std::string kCancelOperationReason = "The MCP client requested cancellation with cancel_operation.";
const std::string kDraftChanged =
    "The reviewed draft changed while the Apply sheet was open. No iPhone write was made.";
const std::string kNoLongerCurrent = "The native Apply choice is no longer current. No iPhone write was made.";
const std::string kStartedNextAction =
    "Poll get_status until writing is false, then inspect writeOutcome and get_recovery_state. Starting this "
    "operation does not establish that the device setter was dispatched or the result verified.";

std::string text(const JSONValue& value) { return value.encode(JSONWriteOptions::mcp()); }

// A model with the application's agent integration (panels through a scripted presenter),
// an Apply coordinator over a scripted transport, the phone's Read loaded on `osVersion`, and
// request_apply in its tool table.
class ApplyOperation {
 public:
  // The order matters: request_apply goes into the table and the presenter into the prompt centre
  // before the model is made. The model is then built by the Apply setup with the agent parts put
  // into its dependencies, and the harness is pointed at it, so tool calls and session arguments
  // refer to this model.
  explicit ApplyOperation(const std::string& osVersion = kTestedIOS) {
    addApplyTools(harness.tools.table);
    center().setPresenter(presenter);
    // Only the tool factory and the preferences store are taken from these; the rest of the
    // dependencies is the Apply setup's own.
    const workspace::WorkspaceModelDependencies withTools = harness.tools.dependencies();
    setup.emplace(harness.tools.workspace,
                  tt::WorkspaceApplySetup::Options{osVersion, [&](workspace::WorkspaceModelDependencies& dependencies) {
                                                     dependencies.makeAgentTools = withTools.makeAgentTools;
                                                     dependencies.preferencesStore = withTools.preferencesStore;
                                                     dependencies.agentIntegration = harness.integration;
                                                   }});
    harness.tools.model = setup->model;
  }
  // Lets the write or settle a case started run out, so nothing is left queued.
  ~ApplyOperation() { harness.tools.workspace.executor.advance(std::chrono::hours(1)); }

  workspace::WorkspaceModel& model() const { return *setup->model; }
  AgentPromptCenter& center() const { return harness.integration->nativePromptCenter(); }
  int64_t revision() const { return static_cast<int64_t>(model().sessionRevision()); }

  // The owner moves app.a1 one cell on in the window.
  void editDraft() const {
    // The editor is copied, changed and put back through setEditor, so the model learns of the
    // edit as a new draft and not as a change behind its back.
    editor::LayoutEditor edited = *model().draft().editor().get();
    edited.moveItem(model::Item::app("app.a1"),
                    model::MoveDestination::page(setup->phone.read.pages->front().id, 1, 0));
    model().draft().setEditor(std::move(edited));
  }

  // The session arguments of now plus `extra`.
  JSONValue arguments(JSONObject extra = {}) const { return harness.tools.withSession(JSONValue(std::move(extra))); }

  // Begins a request_apply operation and starts its Apply branch; a prompt the branch opens
  // is showing when this returns.
  void begin(JSONObject extra = {}) {
    // The operation is tied to the session and revision of this moment, so edits meant to come
    // before the request have to be made before begin().
    operation = center().beginOperation("request_apply", model().sessionID(), revision());
    // Throws, because an ASSERT would leave only this helper and the case would go on without an
    // operation.
    if (!operation) throw std::logic_error("no operation could begin");
    // result stays empty while the branch waits on its prompt and is filled when the branch ends;
    // the tests use that to tell an open request from an answered one.
    tt::startTask(harness.tools.workspace.executor,
                  harness.tools.tools().runApplyOperation(*operation, arguments(std::move(extra))), result);
  }
  // The branch's answer, once it has ended.
  JSONValue finish() {
    if (!harness.tools.workspace.runUntil([&] { return result.has_value(); }))
      throw std::runtime_error("the Apply branch did not end");
    return result->value();
  }

  // The owner presses Apply on the open prompt.
  void pressApply() const { presenter->pressLatest(Choice::apply); }
  // The open Apply prompt's proposal token and prompt identifier, as get_pending_prompt gives them.
  JSONObject confirmation() const {
    // Valid only while a prompt with a proposal token is open, as both are dereferenced without a
    // check.
    const AgentNativePromptDescriptor& prompt = *center().activePrompt().get();
    return JSONObject{{"operationID", JSONValue(operation->id)},
                      {"promptID", JSONValue(prompt.promptID)},
                      {"proposalToken", JSONValue(*prompt.proposalToken)}};
  }

  // Whether anything was written to the phone.
  bool phoneWritten() const {
    const std::vector<std::string>& calls = setup->transport->calls;
    return std::find(calls.begin(), calls.end(), "write") != calls.end();
  }
  // Whether a write began: its status panel was shown or the phone was written.
  bool writeStarted() const { return model().apply().writePresentation.get().has_value() || phoneWritten(); }

  // `members` stamped with the session of now.
  JSONValue stamped(JSONObject members) const {
    // Session and revision are read when this is called. Expected replies are therefore built
    // after the real one has arrived, so a case that changes the draft on the way is compared with
    // the revision it ended on.
    members.insert_or_assign("sessionID", JSONValue(model().sessionID()));
    members.insert_or_assign("revision", JSONValue(static_cast<double>(model().sessionRevision())));
    return JSONValue(std::move(members));
  }
  JSONValue stampedError(const std::string& code, const std::string& message, bool retryable,
                         const std::string& action) const {
    // The revision appears twice in an error reply: beside the error, as in the other replies, and
    // inside it as currentRevision.
    return stamped(
        {{"error", JSONObject{{"code", JSONValue(code)},
                              {"message", JSONValue(message)},
                              {"retryable", JSONValue(retryable)},
                              {"suggestedAction", JSONValue(action)},
                              {"currentRevision", JSONValue(static_cast<double>(model().sessionRevision()))}}}});
  }
  // The reply for an Apply that ended before any write. review is put into the advice, so "current
  // status" gives "Review current status and recovery state before deciding...". The cases that
  // end at the prompt use that wording, and those that end later name get_status instead.
  JSONValue notStarted(const std::string& source, const std::string& reason, const std::string& review) const {
    return stamped({{"started", JSONValue(false)},
                    {"status", JSONValue("notStarted")},
                    {"deviceWriteStarted", JSONValue(false)},
                    {"mutationOutcome", JSONValue("none")},
                    {"cancellation", JSONObject{{"source", JSONValue(source)}, {"reason", JSONValue(reason)}}},
                    {"nextAction", JSONValue("No device write started. Review " + review +
                                             " and recovery state before deciding whether a newly authorized Apply "
                                             "is needed.")}});
  }
  // deviceWriteStarted is null and not true: the operation has begun, but whether the phone was
  // reached is not known yet, and nextAction tells the client to poll for it.
  JSONValue writeOperationStarted() const {
    return stamped({{"started", JSONValue(true)},
                    {"status", JSONValue("writeOperationStarted")},
                    {"deviceWriteStarted", JSONValue()},
                    {"cancellation", JSONValue()},
                    {"nextAction", JSONValue(kStartedNextAction)}});
  }

  // Declared first and so destroyed last, because the setup below is built on this harness's
  // workspace. The setup is optional since it can be made only in the constructor's body, after
  // the tools and the presenter are in place.
  tt::IntegratedHarness harness;
  std::shared_ptr<testing::ScriptedPromptPresenter> presenter = std::make_shared<testing::ScriptedPromptPresenter>();
  std::optional<tt::WorkspaceApplySetup> setup;
  std::optional<workspace::AgentPromptOperation> operation;
  std::optional<exec::Result<JSONValue>> result;
};

TEST(ApplyOperationTest, EachEndOfTheApplyPromptAnswersWhatHappened) {
  // A case runs in the order before, begin(), whileOpen, finish(), expected. An empty whileOpen
  // also says something: the request must then be answered without any prompt having been shown.
  struct Case {
    const char* name;
    std::string osVersion = kTestedIOS;
    bool edited = true;     // the owner changed the draft before the client asked
    JSONObject extra = {};  // arguments beside the session
    // What else holds when the client asks.
    std::function<void(ApplyOperation&)> before = {};
    // What happens while the Apply prompt is open; none: no prompt may open.
    std::function<void(ApplyOperation&)> whileOpen = {};
    std::function<JSONValue(const ApplyOperation&)> expected = {};
    bool writes = false;
  };
  const std::vector<Case> cases = {
      {.name = "the owner chooses Apply",
       .whileOpen = [](ApplyOperation& run) { run.pressApply(); },
       .expected = [](const ApplyOperation& run) { return run.writeOperationStarted(); },
       .writes = true},
      {.name = "the client confirms the exact proposal",
       .whileOpen =
           [](ApplyOperation& run) {
             // The identifiers are read from the open prompt, and the session and revision, which
             // are passed twice, are both those of now. With nothing out of date, the client's
             // confirmation counts as much as the owner's press.
             const JSONObject ids = run.confirmation();
             const JSONValue confirmed = run.center().confirmApply(
                 *ids.at("operationID").stringValue(), *ids.at("promptID").stringValue(), run.model().sessionID(),
                 run.revision(), *ids.at("proposalToken").stringValue(), run.model().sessionID(), run.revision());
             EXPECT_EQ(confirmed.member("approved"), JSONValue(true)) << text(confirmed);
           },
       .expected = [](const ApplyOperation& run) { return run.writeOperationStarted(); },
       .writes = true},
      {.name = "an untested iOS the client acknowledged",
       .osVersion = "28.0",
       .extra = {{"acknowledgeUntestedIOS", JSONValue(true)}},
       .whileOpen =
           [](ApplyOperation& run) {
             // With the acknowledgement the prompt still opens, but its first choice is worded for
             // an untested version. The acknowledgement alone approves nothing.
             EXPECT_EQ(run.center().activePrompt().get()->choices.front().label, "Apply Anyway");
             run.pressApply();
           },
       .expected = [](const ApplyOperation& run) { return run.writeOperationStarted(); },
       .writes = true},
      {.name = "the owner cancels",
       .whileOpen = [](ApplyOperation& run) { run.presenter->pressLatest(Choice::cancel); },
       .expected =
           [](const ApplyOperation& run) {
             return run.notStarted("nativeUI", "The Cancel choice was selected in the native Tessaloom prompt.",
                                   "current status");
           }},
      {.name = "the client cancels the operation",
       .whileOpen =
           [](ApplyOperation& run) { run.center().requestCancellation(Source::mcpClient, kCancelOperationReason); },
       .expected =
           [](const ApplyOperation& run) {
             // The source and the reason given with the cancellation come back to the client
             // unchanged.
             return run.notStarted("mcpClient", kCancelOperationReason, "current status");
           }},
      {.name = "the operation ends with no cancellation left on record",
       .whileOpen = [](ApplyOperation& run) { run.center().completeOperation(run.operation->id, JSONObject{}); },
       .expected =
           [](const ApplyOperation& run) {
             // Completing the operation ends the prompt without a cancellation report, so the
             // reply has to say that the source is unknown and may not blame the owner or the
             // client.
             return run.notStarted(
                 "unknown",
                 "The Apply prompt ended before a write operation started; its cancellation source is unknown.",
                 "current status");
           }},
      {.name = "a new Read replaced the reviewed one",
       .whileOpen =
           [](ApplyOperation& run) {
             // The Read changes first and the owner presses afterwards, so the press approves a
             // draft that is no longer the one reviewed. It must not carry over to the new draft.
             tt::loadRead(run.model(), tt::numberedRead("02"));
             run.pressApply();
           },
       .expected =
           [](const ApplyOperation& run) { return run.stampedError("STALE_PROMPT", kDraftChanged, true, kHint); }},
      {.name = "the owner edited the draft while the prompt was open",
       .whileOpen =
           [](ApplyOperation& run) {
             // The same rule with the Read unchanged: one moved app is enough to make the approval
             // worthless.
             run.editDraft();
             run.pressApply();
           },
       .expected =
           [](const ApplyOperation& run) { return run.stampedError("STALE_PROMPT", kDraftChanged, true, kHint); }},
      {.name = "the operation was cancelled after the owner chose Apply",
       .whileOpen =
           [](ApplyOperation& run) {
             // Nothing runs the executor between the two calls, so the cancellation arrives before
             // the waiting branch can act on the approval. Cancelling before a choice gives a
             // notStarted reply with its source; cancelling after it makes the choice stale.
             run.pressApply();
             run.center().requestCancellation(Source::mcpClient, kCancelOperationReason);
           },
       .expected =
           [](const ApplyOperation& run) { return run.stampedError("STALE_PROMPT", kNoLongerCurrent, true, kHint); }},
      {.name = "the recovery note changed between the prompt and the write",
       .whileOpen =
           [](ApplyOperation& run) {
             // Installed-app evidence joins the kept initial Read: the prompt would now say
             // something else about restoring.
             run.setup->store->inner().augmentInitialRead(
                 run.setup->phone.before, run.setup->phone.read.acquisition->captureID,
                 model::Bytes(plist::writeBinary(plist::Value(plist::Array{}))));
             // The draft is the reviewed one, so the press itself is not answered as stale. The
             // Apply ends later, at the step that starts the write, which is why the reply speaks
             // of the Apply operation and not of the prompt.
             run.pressApply();
           },
       .expected =
           [](const ApplyOperation& run) {
             return run.notStarted(
                 "unknown",
                 "The Apply operation ended before a write operation started; its cancellation source is unknown.",
                 "get_status");
           }},
      {.name = "nothing to apply",
       .edited = false,
       .expected =
           [](const ApplyOperation& run) {
             // The draft was left as it was read, so the request is refused before the owner is
             // asked anything.
             return run.stampedError("APPLY_REFUSED", "Nothing to apply yet. Make a change to your layout first.", true,
                                     kHint);
           }},
      {.name = "a fresh Read is required first",
       .before = [](ApplyOperation& run) { run.model().apply().requiresFreshReadAfterWrite.set(true); },
       .expected =
           [](const ApplyOperation& run) {
             return run.stampedError(
                 "APPLY_REFUSED", "Read your iPhone again before another Apply. Your draft and Undo history were kept.",
                 true, kHint);
           }},
      {.name = "the Read no longer fits what an Apply is bound to",
       .before =
           [](ApplyOperation& run) {
             // The Apply is bound to a capture that is not the one of the loaded Read. That
             // mismatch is already known when the client asks, so no prompt opens for it.
             workspace::WorkspaceRicherApplyOptions options;
             options.captureID = "another capture";
             run.model().apply().richerApplyOptions = options;
           },
       .expected =
           [](const ApplyOperation& run) {
             return run.stampedError("APPLY_REFUSED",
                                     "Your iPhone\u2019s layout changed since this draft was read. Read your iPhone "
                                     "again before you Apply. No iPhone write was made.",
                                     true, kHint);
           }},
      {.name = "an untested iOS without the acknowledgement",
       .osVersion = "28.0",
       .expected =
           [](const ApplyOperation& run) {
             // Not retryable, unlike the other refusals here: the same arguments would get the
             // same answer. A new call needs the acknowledgement, and the advice leaves that
             // decision to the user.
             return run.stampedError(
                 "UNTESTED_IOS", "Tessaloom hasn't been tested on iOS 28.0 yet. No iPhone write was made.", false,
                 "Ask the user whether to apply on this untested iOS version. Only if they accept, call request_apply "
                 "again with acknowledgeUntestedIOS=true.");
           }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own model, prompt centre and transport, so no approval, write or revision
    // carries over to the next.
    ApplyOperation run(c.osVersion);
    // Has to come before begin(), which records the revision; an edit made after it would make the
    // request stale.
    if (c.edited) run.editDraft();
    if (c.before) c.before(run);
    run.begin(c.extra);
    if (c.whileOpen) {
      // An ASSERT, because the callbacks below use the open prompt without checking that there is
      // one.
      ASSERT_EQ(run.presenter->panels.size(), 1u);
      EXPECT_TRUE(std::holds_alternative<workspace::WorkspaceAgentPromptContent::Write>(
          run.presenter->panels.front()->content.value));
      // The client has no answer yet while the owner is still deciding.
      ASSERT_FALSE(run.result);
      c.whileOpen(run);
    }
    const JSONValue reply = run.finish();
    EXPECT_EQ(reply, c.expected(run)) << text(reply);
    if (!c.whileOpen) {
      EXPECT_TRUE(run.presenter->panels.empty());
    }
    // Checked apart from the reply, so a write that began behind a refusal would be noticed.
    EXPECT_EQ(run.writeStarted(), c.writes);
    // The reply is sent when the write starts and not when it ends, so isApplying is still true
    // here in the writing cases. The destructor later moves the clock on and lets the write run
    // out.
    EXPECT_EQ(run.model().apply().isApplying.get(), c.writes);
    // An approval is never left behind for a later write.
    EXPECT_FALSE(run.center().approval());
  }
}

TEST(ApplyOperationTest, WhileApprovalsAreOffOnlyTheOwnersChoiceApproves) {
  ApplyOperation run;
  agent::attachAgentIntegration(*run.harness.integration, run.setup->model, nullptr);
  run.harness.integration->setEnabled(true);
  // AI access stays on, so the client may still ask for an Apply; only its right to confirm one is
  // taken away.
  run.harness.integration->setLocalAIClientApprovals(false);
  run.editDraft();
  run.begin();

  // Every identifier is the right one for the open prompt, so the refusal can come only from the
  // approvals setting.
  JSONObject confirm = run.confirmation();
  confirm.insert_or_assign("sessionID", JSONValue(run.model().sessionID()));
  confirm.insert_or_assign("expectedRevision", JSONValue(static_cast<double>(run.model().sessionRevision())));
  // Kept apart from run.result, which belongs to the Apply request that is still waiting.
  std::optional<exec::Result<JSONValue>> refused;
  tt::startTask(run.harness.tools.workspace.executor,
                run.harness.integration->handleRequest("confirm_apply", JSONValue(confirm)), refused);
  // Nothing is waited for: the refusal is there as soon as the task has been started.
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->value().member("error").member("code"), JSONValue("OWNER_CONFIRMATION_REQUIRED"));
  // A refused confirmation uses up neither the request nor the prompt, so the owner can still
  // answer it below.
  EXPECT_FALSE(run.result);
  EXPECT_EQ(run.center().activePrompt().get()->status, AgentNativePromptStatus::awaitingNativeChoice);

  run.pressApply();
  EXPECT_EQ(run.finish(), run.writeOperationStarted());
  // Turned off again while the model and the harness it was attached to still exist.
  run.harness.integration->setEnabled(false);
}

TEST(ApplyOperationTest, TheToolAnswersHowTheWorkspacesApplyEnded) {
  // These cases call the tool through the dispatcher and skip the prompt branch that begin()
  // starts. They show what the tool itself answers when there is no approval to use up or the
  // workspace cannot apply.
  struct Case {
    const char* name;
    std::string osVersion = kTestedIOS;
    std::function<void(ApplyOperation&)> arrange;
    std::function<JSONValue(const ApplyOperation&)> expected;
  };
  const std::vector<Case> cases = {
      {.name = "nothing to apply",
       .arrange = [](ApplyOperation&) {},
       .expected =
           [](const ApplyOperation& run) {
             return run.stampedError("APPLY_REFUSED", "Nothing to apply yet. Make a change to your layout first.", true,
                                     kHint);
           }},
      {.name = "an operation waits with no approval",
       .arrange =
           [](ApplyOperation& run) {
             run.editDraft();
             // The operation has begun but nobody has approved it. The tool must not take a
             // waiting operation for an approval, so it refuses and points the client to the open
             // prompt.
             run.operation = run.center().beginOperation("request_apply", run.model().sessionID(), run.revision());
           },
       .expected =
           [](const ApplyOperation& run) {
             return run.stampedError("APPLY_REFUSED",
                                     "An AI client action is waiting in Tessaloom. Answer or cancel its prompt, then "
                                     "try again. No iPhone write was made.",
                                     true, kHint);
           }},
      {.name = "an earlier write is settled first",
       .arrange =
           [](ApplyOperation& run) {
             run.editDraft();
             // An earlier write whose result was not confirmed has to be settled before a new one.
             // The call ends in that settling, with no write and no cancellation on record, hence
             // the unknown source.
             run.setup->holdUnconfirmedWrite();
           },
       .expected =
           [](const ApplyOperation& run) {
             return run.notStarted(
                 "unknown",
                 "The Apply operation ended before a write operation started; its cancellation source is unknown.",
                 "get_status");
           }},
      {.name = "an untested iOS without the acknowledgement",
       .osVersion = "28.0",
       .arrange = [](ApplyOperation& run) { run.editDraft(); },
       .expected =
           [](const ApplyOperation& run) {
             // The tool makes the same check as the prompt branch, so calling it directly is no
             // way round the acknowledgement.
             return run.stampedError(
                 "UNTESTED_IOS", "Tessaloom hasn't been tested on iOS 28.0 yet. No iPhone write was made.", false,
                 "Ask the user whether to apply on this untested iOS version. Only if they accept, call request_apply "
                 "again with acknowledgeUntestedIOS=true.");
           }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApplyOperation run(c.osVersion);
    c.arrange(run);
    // The arguments are made after arrange has run, so they carry the revision that the edit
    // produced and the call is not refused as out of date.
    const JSONValue reply = run.harness.tools.call("request_apply", run.arguments());
    EXPECT_EQ(reply, c.expected(run)) << text(reply);
    EXPECT_FALSE(run.model().apply().isApplying.get());
    EXPECT_FALSE(run.phoneWritten());
    // Counts the workspace's own write dialogs. A call from a client must be answered in the reply
    // and may not open one of them in the window.
    EXPECT_EQ(run.harness.tools.workspace.dialogs.writePrompts, 0);
  }
}

}  // namespace
}  // namespace tessaloom::agent
