/*
 * Checks the replies an AI client gets when it acts on a native prompt: confirming an Apply,
 * confirming another positive choice, dismissing the prompt, or asking what is pending. A test
 * shows a real prompt over the scripted presenter, builds the request that names it exactly,
 * usually spoils one part of it, and compares the JSON reply. The centre replies directly, whereas
 * the caller that asked for the prompt gets its answer when the executor runs. Both sides are
 * checked, because a refused request must leave the prompt waiting as it was.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/agent/AgentPromptCenter.h"
#include "TessaloomApp/agent/tests/ScriptedPromptPresenter.h"
#include "agent-protocol/AgentIPCError.h"
#include "platform/exec/ManualExecutor.h"
#include "test-support/TaskRunning.h"

namespace tessaloom::agent {
namespace {

using testing::ScriptedPromptPresenter;
using Choice = AgentNativePromptChoice;
using Kind = AgentNativePromptKind;
using Status = AgentNativePromptStatus;

constexpr const char* kToolsSession = "SESSION-1";
// The revision that show() gives its operations; the cases reach a mismatch by adding or
// subtracting one.
constexpr int64_t kRevision = 7;

// The expected replies are compared as whole JSON values, so a change to a code, a sentence, the
// flag or the advice in the centre makes a table below fail.
const JSONValue kStaleApply =
    makeAgentError("STALE_PROMPT", "The exact pending Apply confirmation is no longer awaiting a choice.", true,
                   "Call get_pending_prompt and inspect the current operation and recovery state before acting.");
const JSONValue kStaleApplySession =
    makeAgentError("STALE_SESSION", "The Apply confirmation belongs to a different Tessaloom session.", true,
                   "Call get_status and get_pending_prompt, then review the current Apply proposal.");
const JSONValue kStaleApplyRevision =
    makeAgentError("STALE_REVISION", "The draft changed after this Apply confirmation was prepared.", true,
                   "Call get_status and get_pending_prompt, then prepare and review the current proposal again.");
// Expected for an empty token as well as a wrong one, so leaving the token out gets a client no
// further.
const JSONValue kStaleProposal =
    makeAgentError("STALE_PROPOSAL", "The proposal token does not match the current Apply confirmation.", true,
                   "Call get_pending_prompt and review the exact current Apply proposal before confirming.");
// The request was right in every part, but pressing the button had no effect on the prompt. Its
// flag is false, unlike that of the stale replies above.
const JSONValue kApplyUnresolved =
    makeAgentError("PROMPT_RESOLUTION_FAILED", "Tessaloom could not resolve the pending Apply confirmation.", false,
                   "Inspect get_pending_prompt and get_status before taking further action.");
// Also the reply for prompts that confirm_prompt does not handle at all: an Apply prompt, or one
// that only informs.
const JSONValue kStaleConfirm =
    makeAgentError("STALE_PROMPT", "This positive Tessaloom prompt choice is no longer current or supported.", true,
                   "Call get_pending_prompt and inspect the current operation before acting.");
const JSONValue kStaleConfirmSession =
    makeAgentError("STALE_SESSION", "This Tessaloom prompt belongs to a different session.", true,
                   "Call get_status and get_pending_prompt, then review the current action.");
const JSONValue kStaleConfirmRevision =
    makeAgentError("STALE_REVISION", "The workspace changed after this prompt was prepared.", true,
                   "Call get_status and get_pending_prompt, then review the current action again.");
// Easy to confuse with kStaleConfirm: this one is about a token that does not match, the other
// about the prompt itself.
const JSONValue kStaleConfirmation =
    makeAgentError("STALE_CONFIRMATION", "The confirmation token does not match the current Tessaloom prompt.", true,
                   "Call get_pending_prompt and review its current text and choices.");
const JSONValue kConfirmUnresolved =
    makeAgentError("PROMPT_RESOLUTION_FAILED", "Tessaloom could not resolve the pending prompt choice.", false,
                   "Inspect get_pending_prompt and get_status before taking further action.");
// One reply covers a wrong prompt, session or revision, because dismissing does not tell these
// apart as the confirming calls do.
const JSONValue kStaleDismiss = makeAgentError("STALE_PROMPT", "This native prompt is no longer current.", true,
                                               "Call get_pending_prompt and use its promptID, sessionID and revision.");
// The prompt was named correctly, but the action is not the exact word for the choice it offers.
const JSONValue kInvalidAction = makeAgentError(
    "INVALID_PROMPT_ACTION", "Only the native prompt\u2019s Cancel or Close choice can be requested here.", false,
    "Use action cancel or close for the matching prompt.");

// What a client sends: the prompt's own identifiers and token unless a case changes them.
struct Request {
  std::string operationID;
  std::string promptID;
  std::string sessionID = kToolsSession;
  // The position the client believes it is acting on, together with sessionID.
  int64_t expectedRevision = kRevision;
  // The proposal token for an Apply prompt, otherwise the confirmation token.
  std::string token;
  std::string currentSessionID = kToolsSession;
  // With currentSessionID, the position the workspace is at when the request arrives. It is
  // separate from the client's claim so that a case can move the workspace on while the request
  // stays as it was.
  int64_t currentRevision = kRevision;
};

enum class Shown { apply, clear, information };

class AgentPromptToolsTest : public ::testing::Test {
 protected:
  exec::ManualExecutor executor;
  std::shared_ptr<ScriptedPromptPresenter> presenter = std::make_shared<ScriptedPromptPresenter>();
  std::shared_ptr<AgentPromptCenter> center = AgentPromptCenter::make(presenter);
  // A single slot, so a centre can serve one caller at a time here; renew() empties it for the
  // next.
  std::optional<exec::Result<Choice>> answer;

  void TearDown() override {
    // Ends the waiting caller while its answer slot and the executor still exist.
    center.reset();
    executor.runUntilIdle();
  }
  // A new presenter and centre after the old centre's caller ended.
  void renew() {
    center.reset();
    executor.runUntilIdle();
    // Cleared after the run, not before it: the old centre's caller writes its last answer during
    // that run, and the next case would take it for its own.
    answer.reset();
    // A new presenter also drops the dismissDoesNothing flag that an earlier case may have set.
    presenter = std::make_shared<ScriptedPromptPresenter>();
    center = AgentPromptCenter::make(presenter);
  }

  // Begins an operation of the prompt's tool, shows the prompt and answers the request
  // that names it exactly.
  Request show(Shown shown) {
    // The tool has to go with the prompt's kind, because the centre ties an approval to the tool
    // of its operation.
    const char* tool = shown == Shown::apply   ? "request_apply"
                       : shown == Shown::clear ? "clear_session"
                                               : "read_iphone";
    // Used without a check, so the centre must be free to begin an operation; the tables renew it
    // before each call.
    const auto operation = center->beginOperation(tool, kToolsSession, kRevision);
    if (shown == Shown::apply) {
      workspace::WorkspaceWritePrompt write;
      write.deviceName = "Phone";
      ::tessaloom::testing::startTask(executor, center->requestApplyChoice(write, operation->id), answer);
    } else if (shown == Shown::clear) {
      ::tessaloom::testing::startTask(
          executor,
          center->requestConfirmation(operation->id, Kind::clearSnapshot, "Clear?", "Body", std::nullopt,
                                      "Clear Snapshot", Choice::clearSnapshot, 330),
          answer);
    } else {
      ::tessaloom::testing::startTask(
          executor, center->requestChoice(operation->id, Kind::readReconstruction, "Your layout is ready", "Body", 350),
          answer);
    }
    // The request has already run up to its wait, so the prompt and its tokens are there to be
    // read.
    const auto& prompt = *center->activePrompt().get();
    Request request;
    request.operationID = operation->id;
    request.promptID = prompt.promptID;
    // Takes the proposal token if there is one, then the confirmation token. A prompt with neither
    // gives an empty string.
    request.token = prompt.proposalToken ? *prompt.proposalToken : prompt.confirmationToken.value_or("");
    return request;
  }

  JSONValue confirmApply(const Request& r) {
    return center->confirmApply(r.operationID, r.promptID, r.sessionID, r.expectedRevision, r.token, r.currentSessionID,
                                r.currentRevision);
  }
  JSONValue confirmPrompt(const Request& r) {
    return center->confirmPrompt(r.operationID, r.promptID, r.sessionID, r.expectedRevision, r.token,
                                 r.currentSessionID, r.currentRevision);
  }
};

// One refusal: show a prompt, apply the change, and expect this reply with the prompt left as it
// was.
struct RefusalCase {
  const char* name;
  Shown shown;
  // Receives the centre and the presenter as well as the request, so a case can spoil the state
  // around the request and not just its fields.
  std::function<void(Request&, AgentPromptCenter&, ScriptedPromptPresenter&)> change;
  JSONValue expected;
};

const auto kAsShown = [](Request&, AgentPromptCenter&, ScriptedPromptPresenter&) {};

// Identity and state of the prompt, session, revision and token each have their own refusal, so a
// client learns which part is out of date. A Clear prompt is refused here even with its own
// identifiers and token.
TEST_F(AgentPromptToolsTest, ConfirmApplyPressesOnlyTheExactApplyPrompt) {
  const std::vector<RefusalCase> cases = {
      {"another operation", Shown::apply, [](Request& r, auto&, auto&) { r.operationID += "x"; }, kStaleApply},
      {"another prompt", Shown::apply, [](Request& r, auto&, auto&) { r.promptID += "x"; }, kStaleApply},
      {"a confirmation prompt", Shown::clear, kAsShown, kStaleApply},
      {"a cancelled operation", Shown::apply,
       [](Request&, AgentPromptCenter& c, auto&) {
         // Resolves the prompt before the request arrives, so the correct identifiers now name a
         // prompt that no longer waits.
         c.requestCancellation(AgentCancellationReport::Source::mcpClient, "stop");
       },
       kStaleApply},
      {"another session", Shown::apply, [](Request& r, auto&, auto&) { r.sessionID = "SESSION-2"; },
       kStaleApplySession},
      {"the session moved on", Shown::apply, [](Request& r, auto&, auto&) { r.currentSessionID = "SESSION-2"; },
       kStaleApplySession},
      {"the draft was edited", Shown::apply, [](Request& r, auto&, auto&) { r.currentRevision = kRevision + 1; },
       kStaleApplyRevision},
      {"an older revision", Shown::apply,
       [](Request& r, auto&, auto&) {
         // Both values go from 7 to 6, so they agree with each other but not with the prompt. The
         // case fails if the centre compares only these two; the row before it covers the
         // opposite, with 7 expected and 8 current.
         r.expectedRevision = kRevision - 1;
         r.currentRevision = kRevision - 1;
       },
       kStaleApplyRevision},
      {"another token", Shown::apply, [](Request& r, auto&, auto&) { r.token += "x"; }, kStaleProposal},
      {"an empty token", Shown::apply, [](Request& r, auto&, auto&) { r.token.clear(); }, kStaleProposal},
      {"the panel does not answer", Shown::apply, kAsShown, kApplyUnresolved},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    renew();
    // The expected reply selects the silent panel, which saves a column in the table. It is set
    // before the prompt is shown so that the panel ignores the press.
    if (c.expected == kApplyUnresolved) presenter->dismissDoesNothing = true;
    Request request = show(c.shown);
    c.change(request, *center, *presenter);
    // A copy taken after the change, because cancelling the operation alters the prompt too. Taken
    // earlier, it would blame the refusal for that difference.
    const workspace::AgentNativePromptDescriptor before = *center->activePrompt().get();
    EXPECT_EQ(confirmApply(request), c.expected);
    // A refusal changes nothing.
    EXPECT_EQ(*center->activePrompt().get(), before);
  }
}

// The confirmation goes through the panel just as the owner's press would: the panel reports Apply
// once, the caller receives it and the prompt becomes approved. The reply claims no more than that
// the prompt was answered.
TEST_F(AgentPromptToolsTest, ConfirmApplyResolvesThePromptOnce) {
  const Request request = show(Shown::apply);
  const JSONValue expected = JSONObject{
      {"approved", JSONValue(true)},
      {"confirmationResolved", JSONValue(true)},
      {"operationID", JSONValue(request.operationID)},
      {"promptID", JSONValue(request.promptID)},
      {"message", JSONValue("The Apply confirmation was accepted. This does not establish that an iPhone write started "
                            "or succeeded; inspect the operation and recovery state.")},
  };
  EXPECT_EQ(confirmApply(request), expected);
  EXPECT_EQ(presenter->panels.back()->reported, std::vector<Choice>{Choice::apply});
  executor.runUntilIdle();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->value(), Choice::apply);
  // The resolved prompt is still held, so the repeated request below is refused because of its
  // state and not because the prompt is gone.
  EXPECT_EQ(center->activePrompt().get()->status, Status::approved);
  // The token is spent.
  EXPECT_EQ(confirmApply(request), kStaleApply);
  // Neither of the other tools resolves it afterwards.
  EXPECT_EQ(confirmPrompt(request), kStaleConfirm);
}

// The counterpart for the other positive choices. Apply is kept out of it: even the right proposal
// token gets the stale reply, so an Apply has to go through confirm_apply.
TEST_F(AgentPromptToolsTest, ConfirmPromptPressesOnlyTheExactPositiveButton) {
  const std::vector<RefusalCase> cases = {
      {"the Apply prompt, with its proposal token", Shown::apply, kAsShown, kStaleConfirm},
      {"an information prompt", Shown::information, kAsShown, kStaleConfirm},
      {"another operation", Shown::clear, [](Request& r, auto&, auto&) { r.operationID += "x"; }, kStaleConfirm},
      {"another prompt", Shown::clear, [](Request& r, auto&, auto&) { r.promptID += "x"; }, kStaleConfirm},
      {"a cancelled operation", Shown::clear,
       [](Request&, AgentPromptCenter& c, auto&) {
         c.requestCancellation(AgentCancellationReport::Source::mcpClient, "stop");
       },
       kStaleConfirm},
      {"another session", Shown::clear, [](Request& r, auto&, auto&) { r.sessionID = "SESSION-2"; },
       kStaleConfirmSession},
      {"an older revision", Shown::clear, [](Request& r, auto&, auto&) { r.currentRevision = kRevision + 1; },
       kStaleConfirmRevision},
      {"another token", Shown::clear, [](Request& r, auto&, auto&) { r.token += "x"; }, kStaleConfirmation},
      {"the panel does not answer", Shown::clear, kAsShown, kConfirmUnresolved},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    renew();
    // Here too the silent panel is chosen by the expected reply, and the prompt must remain
    // waiting after the failed press.
    if (c.expected == kConfirmUnresolved) presenter->dismissDoesNothing = true;
    Request request = show(c.shown);
    c.change(request, *center, *presenter);
    const workspace::AgentNativePromptDescriptor before = *center->activePrompt().get();
    EXPECT_EQ(confirmPrompt(request), c.expected);
    EXPECT_EQ(*center->activePrompt().get(), before);
  }

  // The accepted request comes last, on a fresh centre, since it uses the prompt up.
  renew();
  const Request request = show(Shown::clear);
  const JSONValue expected = JSONObject{
      {"approved", JSONValue(true)},
      {"confirmationResolved", JSONValue(true)},
      {"operationID", JSONValue(request.operationID)},
      {"promptID", JSONValue(request.promptID)},
      {"choice", JSONValue("clearSnapshot")},
      {"message", JSONValue("The exact Tessaloom prompt choice was accepted. Inspect the operation status for its "
                            "outcome.")},
  };
  EXPECT_EQ(confirmPrompt(request), expected);
  executor.runUntilIdle();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->value(), Choice::clearSnapshot);
  // The first confirmation resolved the prompt, so the same token cannot answer it again.
  EXPECT_EQ(confirmPrompt(request), kStaleConfirm);
}

// The action has to be the exact word for the prompt's negative choice: "cancel" for a Clear or
// Apply, "close" for an information prompt. A capital letter or the other word is refused, so
// dismissal cannot press a positive button.
TEST_F(AgentPromptToolsTest, DismissPressesOnlyCancelOrClose) {
  struct Case {
    const char* name;
    Shown shown;
    std::string action;
    std::function<void(Request&)> change;
    // Empty when the request should succeed. If it is set, the loop stops early and the answered
    // column is not looked at.
    std::optional<JSONValue> refusal;
    Choice answered;
  };
  const auto asShown = [](Request&) {};
  // Names the client as the source, which sets a dismissal apart from the owner pressing Cancel in
  // the panel.
  const JSONValue report =
      JSONObject{{"source", JSONValue("mcpClient")},
                 {"reason", JSONValue("The MCP client requested dismissal with dismiss_native_prompt.")}};
  const std::vector<Case> cases = {
      {"cancel", Shown::clear, "cancel", asShown, std::nullopt, Choice::cancel},
      {"close", Shown::information, "close", asShown, std::nullopt, Choice::close},
      {"cancel an Apply", Shown::apply, "cancel", asShown, std::nullopt, Choice::cancel},
      {"capital Cancel", Shown::clear, "Cancel", asShown, kInvalidAction, Choice::cancel},
      {"close a confirmation", Shown::clear, "close", asShown, kInvalidAction, Choice::cancel},
      {"cancel an information prompt", Shown::information, "cancel", asShown, kInvalidAction, Choice::cancel},
      {"another prompt", Shown::clear, "cancel", [](Request& r) { r.promptID += "x"; }, kStaleDismiss, Choice::cancel},
      {"another session", Shown::clear, "cancel", [](Request& r) { r.sessionID = "SESSION-2"; }, kStaleDismiss,
       Choice::cancel},
      {"the session moved on", Shown::clear, "cancel", [](Request& r) { r.currentSessionID = "SESSION-2"; },
       kStaleDismiss, Choice::cancel},
      {"a stale revision", Shown::clear, "cancel", [](Request& r) { r.expectedRevision = kRevision - 1; },
       kStaleDismiss, Choice::cancel},
      {"the draft was edited", Shown::clear, "cancel", [](Request& r) { r.currentRevision = kRevision + 1; },
       kStaleDismiss, Choice::cancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renew();
    Request request = show(c.shown);
    c.change(request);
    const JSONValue reply = center->dismissPrompt(request.promptID, request.sessionID, request.expectedRevision,
                                                  c.action, request.currentSessionID, request.currentRevision);
    executor.runUntilIdle();
    if (c.refusal) {
      EXPECT_EQ(reply, *c.refusal);
      // The executor has already run, so an empty slot shows that the caller is still waiting. The
      // next check shows that the refusal left no cancellation on the operation.
      EXPECT_FALSE(answer);
      EXPECT_FALSE(center->cancellationJSON(request.operationID));
      continue;
    }
    JSONObject expected{
        {"dismissed", JSONValue(true)}, {"promptID", JSONValue(request.promptID)}, {"action", JSONValue(c.action)}};
    // A dismissal by Cancel also cancels the operation, so its reply gains two more members. Close
    // ends the prompt without that, and its reply keeps the three above.
    if (c.answered == Choice::cancel) {
      expected["cancellationRequested"] = JSONValue(true);
      expected["cancellation"] = report;
    }
    EXPECT_EQ(reply, JSONValue(expected));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value(), c.answered);
    if (c.answered == Choice::cancel) {
      // The report in the reply must be the same one that the operation now carries, so a later
      // status request tells the same story.
      EXPECT_EQ(*center->operationJSON()->member("cancellation").objectValue(), *report.objectValue());
    }
    // Used once: the prompt no longer awaits.
    EXPECT_EQ(center->dismissPrompt(request.promptID, request.sessionID, request.expectedRevision, c.action,
                                    request.currentSessionID, request.currentRevision),
              kStaleDismiss);
  }
}

// A polling client relies on this report alone, so it must show the state and say what to do next.
// Advice depends on the kind of prompt: a waiting Apply, a waiting confirmation and an information
// prompt each get their own text.
TEST_F(AgentPromptToolsTest, PendingPromptReportsTheStateAndTheNextStep) {
  struct Case {
    const char* name;
    std::optional<Shown> shown;
    // True where a positive choice is waiting for the owner. An information prompt also waits, but
    // there is nothing in it to approve.
    bool approvalPending;
    const char* nextAction;
  };
  const std::vector<Case> cases = {
      {"nothing pending", std::nullopt, false, "No native operation is pending."},
      {"an information prompt", Shown::information, false,
       "Poll get_pending_prompt for the current operation or dismiss its Cancel/Close choice when available."},
      {"an Apply prompt", Shown::apply, true,
       "Review the exact Apply summary and recovery note. Continue only when the user's instruction already "
       "authorizes this layout write; do not ask twice. confirm_apply resolves that exact prompt, or the owner can "
       "choose Apply in Tessaloom. Poll the operation and inspect writeOutcome and recovery state."},
      {"a confirmation", Shown::clear, true,
       "Review the exact Read replacement, device selection or Clear text with the owner. After the owner directs "
       "that action, confirm_prompt can resolve it with the current confirmationToken; otherwise dismiss it with "
       "Cancel. Poll get_pending_prompt for completion."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renew();
    if (c.shown) show(*c.shown);
    const JSONValue pending = center->pendingPromptJSON();
    ASSERT_TRUE(pending.objectValue());
    // Counts the members that the checks below read one by one, so a member added to the report
    // fails here until it gets a check of its own.
    EXPECT_EQ(pending.objectValue()->size(), 6u);
    EXPECT_EQ(pending.member("nativeApprovalPending"), JSONValue(c.approvalPending));
    EXPECT_EQ(pending.member("nextAction"), JSONValue(c.nextAction));
    // Where nothing is pending, the missing operation is reported as null and the member is still
    // present.
    EXPECT_EQ(pending.member("operation"), center->operationJSON().value_or(JSONValue()));
    EXPECT_EQ(pending.member("prompt"),
              center->activePrompt().get() ? descriptorJSON(*center->activePrompt().get()) : JSONValue());
    EXPECT_TRUE(pending.member("cancellation").isNull());
    EXPECT_TRUE(pending.member("lastCompletion").isNull());
  }

  // After completion the last result stays visible; a resolved prompt no longer asks.
  renew();
  const Request request = show(Shown::clear);
  // Cancelling resolves the waiting prompt, so approval is no longer pending although the
  // operation is still current and now carries its report.
  center->requestCancellation(AgentCancellationReport::Source::mcpClient, "stop");
  JSONValue pending = center->pendingPromptJSON();
  EXPECT_EQ(pending.member("nativeApprovalPending"), JSONValue(false));
  EXPECT_EQ(pending.member("cancellation"), *center->cancellationJSON(request.operationID));
  // Afterwards the operation reads as null and the result has moved to lastCompletion, so a client
  // that polls late can still learn how it ended.
  center->completeOperation(request.operationID, JSONValue("done"));
  pending = center->pendingPromptJSON();
  EXPECT_TRUE(pending.member("operation").isNull());
  EXPECT_EQ(pending.member("lastCompletion").member("result"), JSONValue("done"));
  EXPECT_EQ(pending.member("nextAction"), JSONValue("No native operation is pending."));
}

}  // namespace
}  // namespace tessaloom::agent
