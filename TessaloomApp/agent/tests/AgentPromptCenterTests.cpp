/*
 * Drives an AgentPromptCenter with no real panels on screen: a scripted presenter records what
 * would be shown, and a manual executor runs the waiting callers when a test says so. The usual
 * path is to begin an operation, ask for a prompt in its name, press a choice on the recorded
 * panel, drain the executor, then read both the caller's answer and the centre's published state.
 * A positive choice may then be stored as an approval and consumed before the operation is
 * completed. The fixture shares one executor, one presenter and one centre between these steps, so
 * each table case starts by renewing the centre.
 */
#include "TessaloomApp/agent/AgentPromptCenter.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/agent/tests/ScriptedPromptPresenter.h"
#include "platform/exec/ManualExecutor.h"
#include "test-support/TaskRunning.h"

namespace tessaloom::agent {
namespace {

using testing::ScriptedPromptPresenter;
using Choice = AgentNativePromptChoice;
using Kind = AgentNativePromptKind;
using Status = AgentNativePromptStatus;
using Source = AgentCancellationReport::Source;

// The session that begin() gives its operations; the tables use "SESSION-2" wherever a value must
// not match it.
constexpr const char* kSession = "SESSION-1";

// The answers are declared last and therefore destroyed first, while suspended callers still hold
// references into them. That is why TearDown has to finish those callers before the members go
// away.
class AgentPromptCenterTest : public ::testing::Test {
 protected:
  // Declared first so that it is destroyed last, after the centre and the answers that its tasks
  // refer to.
  exec::ManualExecutor executor;
  // Shared with the centre, and reused when a table calls renew(presenter). Its panels then pile
  // up from case to case, so the tables look at the latest panel rather than count them.
  std::shared_ptr<ScriptedPromptPresenter> presenter = std::make_shared<ScriptedPromptPresenter>();
  std::shared_ptr<AgentPromptCenter> center = AgentPromptCenter::make(presenter);
  // Where the prompts' callers leave their answers; kept in place while they wait.
  std::deque<std::optional<exec::Result<Choice>>> answers;

  // Releases the centre and lets every caller it still held finish.
  void TearDown() override {
    // Dropping the centre makes it answer the callers it still holds; the run afterwards lets them
    // write those answers while the deque still exists.
    center.reset();
    executor.runUntilIdle();
  }
  // A new centre (with `with`, else the scripted presenter) after the old one's callers ended.
  void renew(std::shared_ptr<AgentPromptPresenter> with) {
    // The old centre goes before the new one is made, and its callers are drained, so nothing left
    // from one case can run in the middle of the next. The answers themselves are kept, because
    // tests hold references to them.
    center.reset();
    executor.runUntilIdle();
    center = AgentPromptCenter::make(std::move(with));
  }

  // A refused operation is reported as a failure here, yet the helper still returns a default
  // Operation. The test then continues with an empty id instead of dereferencing an empty
  // optional.
  AgentPromptCenter::Operation begin(const std::string& tool) {
    std::optional<AgentPromptCenter::Operation> operation = center->beginOperation(tool, kSession, 7);
    EXPECT_TRUE(operation);
    return operation.value_or(AgentPromptCenter::Operation{});
  }

  // Starts a Clear confirmation (or an information prompt) for the operation and runs it
  // until it waits for a choice.
  std::optional<exec::Result<Choice>>& ask(const std::string& operationID, bool information = false) {
    // Appending to a deque leaves references to its existing elements valid. A vector could move
    // them as it grows, and a caller still waiting from an earlier ask() would write its answer
    // into freed memory.
    std::optional<exec::Result<Choice>>& result = answers.emplace_back();
    // The two kinds end differently: an information prompt has no positive choice and finishes as
    // Close, while the confirmation names the positive choice its button stands for and otherwise
    // finishes as Cancel.
    if (information) {
      ::tessaloom::testing::startTask(
          executor, center->requestChoice(operationID, Kind::readReconstruction, "Your layout is ready", "Body", 350),
          result);
    } else {
      ::tessaloom::testing::startTask(
          executor,
          center->requestConfirmation(operationID, Kind::clearSnapshot, "Clear?", "Body", std::nullopt,
                                      "Clear Snapshot", Choice::clearSnapshot, 330),
          result);
    }
    // The reference is empty while the prompt waits. It is already filled on return when the
    // centre turned the request down, which is how tests tell a refusal from a shown prompt.
    return result;
  }

  // Needs a held prompt, resolved or not. Once the operation has completed, activePrompt is empty
  // and there is nothing to dereference.
  const workspace::AgentNativePromptDescriptor& prompt() const { return *center->activePrompt().get(); }
  // Needs a current operation, because operationJSON is empty without one. This is the operation's
  // status, which can differ from that of its prompt.
  std::string status() const { return *center->operationJSON()->member("status").stringValue(); }
};

// Follows one approval through its whole life: the operation is pending, then awaits a choice, is
// approved, has the approval stored and consumed, and is finally completed.
TEST_F(AgentPromptCenterTest, AnApprovedConfirmationIsConsumedOnceAndTheOperationCompletes) {
  const auto operation = begin("clear_session");
  EXPECT_EQ(status(), "pending");
  // A UUID in text form has 36 characters. Parsing the id and printing it again must give the same
  // text, so the id has to be spelled exactly as Uuid::text() would spell it, letter case
  // included.
  EXPECT_EQ(operation.id.size(), 36u);
  EXPECT_EQ(operation.id, crypto::Uuid::parse(operation.id)->text());

  auto& result = ask(operation.id);
  // Still empty here, which shows that the caller is suspended on the panel and was not refused.
  ASSERT_FALSE(result);
  ASSERT_EQ(presenter->panels.size(), 1u);
  EXPECT_EQ(prompt().status, Status::awaitingNativeChoice);
  EXPECT_EQ(prompt().sessionID, kSession);
  EXPECT_EQ(prompt().revision, 7);
  EXPECT_EQ(status(), "awaitingNativeChoice");
  // A second operation cannot begin while the prompt is held.
  EXPECT_FALSE(center->beginOperation("read_iphone", kSession, 7));

  presenter->pressLatest(Choice::clearSnapshot);
  executor.runUntilIdle();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->value(), Choice::clearSnapshot);
  EXPECT_EQ(prompt().status, Status::approved);
  EXPECT_EQ(prompt().selectedChoice, Choice::clearSnapshot);
  EXPECT_EQ(status(), "approved");

  // Copied out because completing the operation clears the active prompt, while the last
  // consumeApproval below still needs the value.
  const std::string fingerprint = prompt().fingerprint;
  // This call does more than query: when the choice qualifies, it stores the approval that
  // consumeApproval later takes. Without it the next line would find nothing to consume.
  ASSERT_TRUE(center->hasApprovedChoice(prompt().promptID, fingerprint, true));
  EXPECT_EQ(center->consumeApproval(operation.id, kSession, 7, fingerprint), AgentApprovalDecision::approved);
  // The same arguments are refused the second time because the first call took the approval out,
  // so one press of the button authorizes one action.
  EXPECT_EQ(center->consumeApproval(operation.id, kSession, 7, fingerprint), AgentApprovalDecision::refused);

  // Completion clears the operation and its prompt together, and publishes the result wrapped with
  // the operation's id so that a reader can tell whose result it is.
  center->completeOperation(operation.id, JSONObject{{"done", JSONValue(true)}});
  EXPECT_FALSE(center->operation().get());
  EXPECT_FALSE(center->activePrompt().get());
  EXPECT_FALSE(center->operationJSON());
  EXPECT_EQ(*center->lastCompletion().get(),
            JSONValue(JSONObject{{"operationID", JSONValue(operation.id)},
                                 {"result", JSONValue(JSONObject{{"done", JSONValue(true)}})}}));
  // With no operation in progress the decision is noAgentOperation, not refused. A caller can thus
  // tell "no agent is involved" from "an agent is involved but may not act".
  EXPECT_EQ(center->consumeApproval(operation.id, kSession, 7, fingerprint), AgentApprovalDecision::noAgentOperation);
  // The last result stays until the next operation begins.
  begin("clear_session");
  EXPECT_FALSE(center->lastCompletion().get());
}

// Ending an operation under a waiting prompt must close the panel, answer the caller and settle
// the stored result. Whether the result is changed depends on the kind of prompt and on the type
// of the result.
TEST_F(AgentPromptCenterTest, CompletingDuringAPromptClosesItOnce) {
  struct Case {
    const char* name;
    bool information;
    JSONValue result;
    Choice answer;
    // The last status that subscribers saw before the prompt was cleared.
    Status recorded;
    // The result as stored in lastCompletion, which may hold more than what was passed in.
    JSONValue completed;
  };
  // Nobody asked for this cancellation, neither the owner nor a client, so the report names the
  // source as unknown instead of blaming one of them.
  const JSONValue report = JSONObject{
      {"source", JSONValue("unknown")},
      {"reason", JSONValue("The prompt operation ended before a choice was recorded; the cancellation source is "
                           "unknown.")}};
  // For a cancelled confirmation, an object such as {"ok": false} comes back as {"ok": false,
  // "cancelled": true, "cancellation": report}. The text "stopped" has no members to add to and is
  // stored unchanged. Closing an information prompt is no cancellation, so {"ok": true} also stays
  // as it was.
  const std::vector<Case> cases = {
      {"confirmation", false, JSONObject{{"ok", JSONValue(false)}}, Choice::cancel, Status::cancelled,
       JSONObject{{"ok", JSONValue(false)}, {"cancelled", JSONValue(true)}, {"cancellation", report}}},
      {"confirmation, text result", false, JSONValue("stopped"), Choice::cancel, Status::cancelled,
       JSONValue("stopped")},
      {"information", true, JSONObject{{"ok", JSONValue(true)}}, Choice::close, Status::closed,
       JSONObject{{"ok", JSONValue(true)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renew(presenter);
    const auto operation = begin("clear_session");
    auto& result = ask(operation.id, c.information);
    std::vector<Status> seen;
    // The final status is published just before the prompt is cleared, so once completion is over
    // it can no longer be read from activePrompt. The subscription catches it on the way, and the
    // null check skips the cleared value that follows.
    const auto watching = center->activePrompt().subscribe([&](const auto& shown) {
      if (shown) seen.push_back(shown->status);
    });

    center->completeOperation(operation.id, c.result);
    executor.runUntilIdle();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value(), c.answer);
    // The panel is closed with Cancel once; an information prompt records it as Close.
    EXPECT_EQ(presenter->panels.back()->reported, std::vector<Choice>{Choice::cancel});
    EXPECT_EQ(seen.back(), c.recorded);
    EXPECT_FALSE(center->activePrompt().get());
    EXPECT_EQ(center->lastCompletion().get()->member("result"), c.completed);
  }
}

// Cancelling takes away an operation's right to act but does not remove it: it stays current, with
// its status and report readable, until completeOperation is called.
TEST_F(AgentPromptCenterTest, CancellationMarksTheOperationAndEndsItsPrompt) {
  // Without an operation nothing changes.
  center->requestCancellation(Source::mcpClient, "stop");
  EXPECT_FALSE(center->operation().get());

  // With an operation but no prompt: cancelled, and its approval is gone.
  auto operation = begin("clear_session");
  center->requestCancellation(Source::aiIntegrationSetting, "Allow local AI client connections was turned off.");
  EXPECT_FALSE(center->isOperationActive(operation.id));
  EXPECT_TRUE(center->isOperationCancelled(operation.id));
  EXPECT_EQ(status(), "cancelled");
  EXPECT_EQ(center->operationJSON()->member("cancellation"),
            JSONValue(JSONObject{{"source", JSONValue("aiIntegrationSetting")},
                                 {"reason", JSONValue("Allow local AI client connections was turned off.")}}));
  // A prompt for a cancelled operation is not shown.
  auto& refused = ask(operation.id);
  // The answer is there without a further run of the executor, since the request is turned down
  // before any panel is opened.
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->value(), Choice::cancel);
  EXPECT_TRUE(presenter->panels.empty());
  EXPECT_FALSE(center->activePrompt().get());
  // The cancelled operation is still the current one, so it is completed before the next one
  // begins.
  center->completeOperation(operation.id, JSONValue());

  // With an awaiting prompt: its caller receives Cancel with the requested report.
  operation = begin("clear_session");
  auto& result = ask(operation.id);
  center->requestCancellation(Source::mcpClient, "The MCP client requested cancellation with cancel_operation.");
  executor.runUntilIdle();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->value(), Choice::cancel);
  // Unlike completion, cancellation leaves the resolved prompt in place, so its final status can
  // still be read here.
  EXPECT_EQ(prompt().status, Status::cancelled);
  EXPECT_EQ(*center->cancellationJSON(operation.id)->member("source").stringValue(), "mcpClient");
}

// The two statuses answer different questions. The prompt keeps what the owner pressed, while the
// operation tells whether it may still act; a cancellation that arrives after the press changes
// the second and drops the stored approval.
TEST_F(AgentPromptCenterTest, OperationStatusStaysCancelledWhileItsPromptShowsApproved) {
  const auto operation = begin("clear_session");
  ask(operation.id);
  presenter->pressLatest(Choice::clearSnapshot);
  executor.runUntilIdle();
  ASSERT_TRUE(center->hasApprovedChoice(prompt().promptID, prompt().fingerprint, true));
  center->requestCancellation(Source::mcpClient, "stop");
  EXPECT_EQ(prompt().status, Status::approved);
  EXPECT_EQ(status(), "cancelled");
  EXPECT_FALSE(center->approval());
  EXPECT_EQ(center->consumeApproval(operation.id, kSession, 7, prompt().fingerprint), AgentApprovalDecision::refused);
}

// A choice counts when it names the current prompt and is one that this prompt offers. A Clear
// confirmation offers Clear Snapshot and Cancel, so Apply and Close leave it waiting.
TEST_F(AgentPromptCenterTest, ChoicesThePromptDoesNotOfferAreIgnored) {
  const auto operation = begin("clear_session");
  auto& result = ask(operation.id);
  ScriptedPromptPresenter::Panel& panel = *presenter->panels.back();
  panel.respond(Choice::apply);
  panel.respond(Choice::close);
  // Goes past the panel to use a foreign prompt ID. Cancel is a choice this prompt does offer, so
  // the ID alone must be what makes the centre drop it.
  center->receiveChoice("another prompt", Choice::cancel);
  executor.runUntilIdle();
  EXPECT_FALSE(result);
  EXPECT_EQ(prompt().status, Status::awaitingNativeChoice);

  // The owner's Cancel records the native report; a later choice is dropped.
  panel.respond(Choice::cancel);
  panel.respond(Choice::clearSnapshot);
  executor.runUntilIdle();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->value(), Choice::cancel);
  EXPECT_EQ(prompt().status, Status::cancelled);
  // The source tells the owner's own Cancel (nativeUI) from a client's request (mcpClient), so a
  // client can find out who stopped its operation.
  EXPECT_EQ(
      *center->cancellationJSON(operation.id),
      JSONValue(JSONObject{{"source", JSONValue("nativeUI")},
                           {"reason", JSONValue("The Cancel choice was selected in the native Tessaloom prompt.")}}));
}

// An information prompt asks for no permission, so there is nothing to refuse. Cancel is turned
// into Close, the operation stays active and no cancellation report is made.
TEST_F(AgentPromptCenterTest, CancelOnAnInformationPromptIsRecordedAsClose) {
  const auto operation = begin("read_iphone");
  auto& result = ask(operation.id, true);
  presenter->panels.back()->respond(Choice::cancel);
  executor.runUntilIdle();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->value(), Choice::close);
  EXPECT_EQ(prompt().status, Status::closed);
  EXPECT_EQ(prompt().selectedChoice, Choice::close);
  EXPECT_TRUE(center->isOperationActive(operation.id));
  EXPECT_FALSE(center->cancellationJSON(operation.id));
}

// A request made while another prompt is held ends at once with Cancel and opens no panel. The
// prompt already held is not disturbed, and its caller still receives its own answer.
TEST_F(AgentPromptCenterTest, ASecondPromptIsRefusedWhileOneIsHeld) {
  const auto operation = begin("clear_session");
  auto& first = ask(operation.id);
  auto& second = ask(operation.id);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->value(), Choice::cancel);
  presenter->pressLatest(Choice::clearSnapshot);
  executor.runUntilIdle();
  // Also while the first one is resolved.
  auto& third = ask(operation.id, true);
  // The refusal is Cancel even though this request is for an information prompt. Close is the
  // outcome of an information prompt that the centre took up, as in the cases without a presenter
  // further down.
  ASSERT_TRUE(third);
  EXPECT_EQ(third->value(), Choice::cancel);
  EXPECT_EQ(presenter->panels.size(), 1u);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->value(), Choice::clearSnapshot);
}

// The first row is the one in which everything fits. The later rows show what stops an approval:
// the client's accepted flag, the fingerprint, a choice that is not positive, a tool that does not
// go with the prompt's kind, or a cancelled operation.
TEST_F(AgentPromptCenterTest, ApprovalsAreStoredOnlyForTheLivePositiveChoiceOfThePromptsTool) {
  struct Case {
    const char* name;
    const char* tool;
    bool information;
    Choice press;
    std::function<void(AgentPromptCenter&)> after;  // before the approval is asked for
    bool accepted;
    // Appended to the real fingerprint: "x" makes it differ without the test having to know its
    // value, and an empty suffix leaves it exact.
    const char* fingerprintSuffix;
    bool stored;
  };
  const auto nothing = [](AgentPromptCenter&) {};
  const std::vector<Case> cases = {
      {"approved", "clear_session", false, Choice::clearSnapshot, nothing, true, "", true},
      {"not accepted", "clear_session", false, Choice::clearSnapshot, nothing, false, "", false},
      {"another fingerprint", "clear_session", false, Choice::clearSnapshot, nothing, true, "x", false},
      {"cancelled prompt", "clear_session", false, Choice::cancel, nothing, true, "", false},
      {"information prompt", "read_iphone", true, Choice::close, nothing, true, "", false},
      {"another tool", "select_device", false, Choice::clearSnapshot, nothing, true, "", false},
      {"cancelled operation", "clear_session", false, Choice::clearSnapshot,
       [](AgentPromptCenter& c) { c.requestCancellation(Source::mcpClient, "stop"); }, true, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renew(presenter);
    const auto operation = begin(c.tool);
    ask(operation.id, c.information);
    presenter->pressLatest(c.press);
    executor.runUntilIdle();
    // Runs after the caller has its answer, so the cancellation in the last row meets a prompt
    // that is already approved.
    c.after(*center);
    EXPECT_EQ(center->hasApprovedChoice(prompt().promptID, prompt().fingerprint + c.fingerprintSuffix, c.accepted),
              c.stored);
    // Checked next to the return value so that a call that says no cannot leave an approval
    // behind.
    EXPECT_EQ(center->approval().has_value(), c.stored);
  }
}

TEST_F(AgentPromptCenterTest, AnApprovalIsTakenOutByEveryConsumption) {
  struct Case {
    const char* name;
    // A std::string, not a pointer, so that the comparison with kSession below compares text.
    std::string session;
    int64_t revision;
    std::string fingerprintSuffix;
  };
  const std::vector<Case> cases = {
      {"another session", "SESSION-2", 7, ""},
      {"another revision", kSession, 8, ""},
      {"another fingerprint", kSession, 7, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renew(presenter);
    const auto operation = begin("clear_session");
    ask(operation.id);
    presenter->pressLatest(Choice::clearSnapshot);
    executor.runUntilIdle();
    const std::string fingerprint = prompt().fingerprint;
    ASSERT_TRUE(center->hasApprovedChoice(prompt().promptID, fingerprint, true));
    EXPECT_EQ(center->consumeApproval(operation.id, c.session, c.revision, fingerprint + c.fingerprintSuffix),
              AgentApprovalDecision::refused);
    // Refusals by the operation's own values keep the approval; the others use it up.
    const bool kept = c.session != kSession || c.revision != 7;
    EXPECT_EQ(center->approval().has_value(), kept);
  }
}

// An accepted Read moves its operation to the session and revision of the new layout. While a
// replacement prompt is held, that move has to wait until the approval has been consumed; storing
// the approval is not enough.
TEST_F(AgentPromptCenterTest, AReadMovesItsOperationOnlyOnceItsReplacementWasConsumed) {
  const auto operation = begin("read_iphone");
  // Built by hand because ask() offers a Clear confirmation or an information prompt, and this one
  // needs the replacement kind, its own button and details.
  auto result = center->requestConfirmation(operation.id, Kind::readReplacement, "Replace your working draft?", "Body",
                                            std::string("Details"), "Replace Draft", Choice::replaceDraft, 330);
  // A local variable is enough here since the prompt is answered a few lines below. A caller still
  // waiting at the end of the test would write into it during TearDown, when it no longer exists.
  std::optional<exec::Result<Choice>> answer;
  ::tessaloom::testing::startTask(executor, std::move(result), answer);
  presenter->pressLatest(Choice::replaceDraft);
  executor.runUntilIdle();
  const std::string fingerprint = prompt().fingerprint;
  ASSERT_TRUE(center->hasApprovedChoice(prompt().promptID, fingerprint, true));

  const crypto::Uuid token = crypto::Uuid::random();
  EXPECT_FALSE(center->noteReadAccepted(token, "SESSION-2", 9));
  // The refused call must leave no trace: the operation keeps its session, and the token is not
  // recorded.
  EXPECT_EQ(center->operation().get()->sessionID, kSession);
  EXPECT_TRUE(center->readReconstructionTokens().empty());

  ASSERT_EQ(center->consumeApproval(operation.id, kSession, 7, fingerprint), AgentApprovalDecision::approved);
  EXPECT_TRUE(center->noteReadAccepted(token, "SESSION-2", 9));
  // Id and tool stay the same while the position moves from SESSION-1, revision 7, to SESSION-2,
  // revision 9. The prompt, now used up, is cleared in the same step.
  EXPECT_EQ(center->operation().get(), (AgentPromptCenter::Operation{operation.id, "read_iphone", "SESSION-2", 9}));
  EXPECT_FALSE(center->activePrompt().get());
  EXPECT_TRUE(center->removeReadReconstructionToken(token));
  // Removal reports whether the token was there, so a second attempt with the same token gets
  // false.
  EXPECT_FALSE(center->removeReadReconstructionToken(token));

  // Another tool, or a cancelled Read, takes no Read.
  center->requestCancellation(Source::mcpClient, "stop");
  EXPECT_FALSE(center->noteReadAccepted(crypto::Uuid::random(), "SESSION-3", 10));
  center->completeOperation(operation.id, JSONValue());
  begin("clear_session");
  EXPECT_FALSE(center->noteReadAccepted(crypto::Uuid::random(), "SESSION-3", 10));
}

// With no prompt held, Reads are accepted without an approval. The list keeps the 16 newest
// tokens: after indices 0 to 16 have been added, tokens[0] is gone, tokens[1] is at the front and
// tokens[16] at the back.
TEST_F(AgentPromptCenterTest, TheSeventeenthReadTokenDropsTheOldest) {
  begin("read_iphone");
  std::vector<crypto::Uuid> tokens;
  for (int index = 0; index < 17; ++index) {
    tokens.push_back(crypto::Uuid::random());
    // Each accepted Read moves the operation one revision further, from 7 up to 23, and the
    // operation goes on accepting more.
    ASSERT_TRUE(center->noteReadAccepted(tokens.back(), kSession, 7 + index));
  }
  ASSERT_EQ(center->readReconstructionTokens().size(), 16u);
  EXPECT_EQ(center->readReconstructionTokens().front(), tokens[1]);
  EXPECT_EQ(center->readReconstructionTokens().back(), tokens[16]);
  EXPECT_FALSE(center->removeReadReconstructionToken(tokens[0]));
}

// A caller waits for the panel, so the centre must supply an answer itself when the panel cannot.
// It falls back on the choice that grants nothing: Cancel for a confirmation, Close for an
// information prompt.
TEST_F(AgentPromptCenterTest, PanelsThatCannotAnswerNeverStrandTheirCaller) {
  struct Case {
    const char* name;
    std::function<void(ScriptedPromptPresenter&)> arrange;
    // Takes the shared pointer by reference so that a case can reset the fixture's own centre, not
    // just a copy of the pointer.
    std::function<void(std::shared_ptr<AgentPromptCenter>&, const std::string&)> end;
    bool information;
    Choice expected;
  };
  const auto nothing = [](std::shared_ptr<AgentPromptCenter>&, const std::string&) {};
  const std::vector<Case> cases = {
      {"no presenter", [](ScriptedPromptPresenter&) {}, nothing, false, Choice::cancel},
      {"no presenter, information", [](ScriptedPromptPresenter&) {}, nothing, true, Choice::close},
      {"cannot open", [](ScriptedPromptPresenter& p) { p.failToOpen = true; }, nothing, false, Choice::cancel},
      {"dismiss does nothing", [](ScriptedPromptPresenter& p) { p.dismissDoesNothing = true; },
       [](std::shared_ptr<AgentPromptCenter>& c, const std::string& id) { c->completeOperation(id, JSONValue()); },
       true, Choice::close},
      {"centre released", [](ScriptedPromptPresenter&) {},
       [](std::shared_ptr<AgentPromptCenter>& c, const std::string&) { c.reset(); }, false, Choice::cancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh presenter for each case, because the flags set by arrange stay on the object and
    // would spoil the cases that follow.
    auto scripted = std::make_shared<ScriptedPromptPresenter>();
    c.arrange(*scripted);
    // With a start position of 0, rfind can match only at the beginning, so this is a prefix test
    // that covers both "no presenter" rows. The row's name decides what is run, and renaming it
    // would change the case.
    const bool withPresenter = std::string(c.name).rfind("no presenter", 0) != 0;
    renew(withPresenter ? scripted : nullptr);
    const auto operation = begin("clear_session");
    auto& result = ask(operation.id, c.information);
    c.end(center, operation.id);
    executor.runUntilIdle();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value(), c.expected);
    // Empty after the "centre released" case. In the others a resolved prompt may still be held,
    // but it must no longer be waiting for a choice.
    if (center) {
      EXPECT_FALSE(center->activePrompt().get() &&
                   center->activePrompt().get()->status == Status::awaitingNativeChoice);
    }
    // A panel left open by a released centre answers into nothing.
    if (!center && !scripted->panels.empty()) scripted->pressLatest(Choice::clearSnapshot);
  }
}

// A descriptor filled in by hand shows the defaults too: an empty session, revision -1 and the
// awaiting status. Optional fields without a value appear as null, not as missing members.
TEST_F(AgentPromptCenterTest, DescriptorJSONCarriesEveryFieldButTheFingerprint) {
  workspace::AgentNativePromptDescriptor descriptor;
  descriptor.promptID = "P";
  descriptor.operationID = "O";
  descriptor.kind = Kind::readFailure;
  descriptor.title = "Couldn't read your iPhone layout";
  descriptor.message = "M";
  descriptor.choices = {{Choice::close, "Close", "acknowledge"}};
  // The comparison below covers the whole object, so it fails if this text turns up under any key.
  descriptor.fingerprint = "secret";
  const JSONValue expected = JSONObject{
      {"promptID", JSONValue("P")},
      {"operationID", JSONValue("O")},
      {"sessionID", JSONValue("")},
      {"revision", JSONValue(-1)},
      {"kind", JSONValue("readFailure")},
      {"title", JSONValue("Couldn't read your iPhone layout")},
      {"message", JSONValue("M")},
      {"details", JSONValue()},
      {"choices",
       JSONArray{JSONObject{
           {"value", JSONValue("close")}, {"label", JSONValue("Close")}, {"role", JSONValue("acknowledge")}}}},
      {"status", JSONValue("awaitingNativeChoice")},
      {"selectedChoice", JSONValue()},
      {"proposalToken", JSONValue()},
      {"confirmationToken", JSONValue()},
  };
  EXPECT_EQ(descriptorJSON(descriptor), expected);

  // Fills the fields that were null above, to show that they are written as plain values under the
  // same names.
  descriptor.details = "D";
  descriptor.status = Status::closed;
  descriptor.selectedChoice = Choice::close;
  descriptor.proposalToken = "T1";
  descriptor.confirmationToken = "T2";
  const JSONValue filled = descriptorJSON(descriptor);
  EXPECT_EQ(filled.member("details"), JSONValue("D"));
  EXPECT_EQ(filled.member("status"), JSONValue("closed"));
  EXPECT_EQ(filled.member("selectedChoice"), JSONValue("close"));
  EXPECT_EQ(filled.member("proposalToken"), JSONValue("T1"));
  EXPECT_EQ(filled.member("confirmationToken"), JSONValue("T2"));
}

}  // namespace
}  // namespace tessaloom::agent
