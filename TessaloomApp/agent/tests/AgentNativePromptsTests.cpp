/*
 * Checks the wording of agent prompts and the identity strings built from it, first by calling the
 * text functions directly and then by sending requests through a prompt center whose panels a
 * scripted presenter captures. The identity tests split a string at its separators and compare it
 * part by part with what the dialog shows. The fixture tests begin an operation, start a request
 * on a manual executor, inspect the active descriptor beside the captured panel, and then press a
 * choice and run the executor before reading the answer. Their expected fingerprints come from the
 * same functions that the direct tests pin to literal text.
 */
#include "TessaloomApp/agent/AgentNativePrompts.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/agent/AgentPromptCenter.h"
#include "TessaloomApp/agent/tests/ScriptedPromptPresenter.h"
#include "TessaloomApp/workspace/WorkspaceModelTypes.h"
#include "platform/exec/ManualExecutor.h"
#include "test-support/TaskRunning.h"

namespace tessaloom::agent {
namespace {

using testing::ScriptedPromptPresenter;
using workspace::WorkspaceAgentPromptContent;
using Choice = AgentNativePromptChoice;
using Kind = AgentNativePromptKind;

// The curly quotes and the ellipsis are spelled as UTF-8 bytes, so the comparison does not depend
// on how the compiler reads the source file. This paragraph is expected both as a part of the
// identity and as the end of the dialog message, and it drops out of both when a warning is
// present.
constexpr const char* kRevert =
    "To revert, choose \xE2\x80\x98Restore\xE2\x80\xA6\xE2\x80\x99 from the menu, pick a Read from before this change, "
    "then Apply. This doesn\xE2\x80\x99t bring back the empty spaces that were between icons on your iPhone.";

// Splits an identity at the unit separator and keeps empty parts, so that an index means the same
// field whether or not that field has text. For example, "a\x1F\x1Fb" gives "a", "" and "b", and a
// trailing separator gives a last empty part.
std::vector<std::string> components(const std::string& identity) {
  // Starting with one empty part keeps back() valid before the first separator; an empty identity
  // therefore yields one part, not zero.
  std::vector<std::string> parts(1);
  for (const char c : identity) {
    if (c == '\x1F') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// Varies just the three folder counts and the two bank counts. The page counts, the moves and the
// 40 remaining apps stay fixed, which lets ChangeSummaryLines share one expected opening across
// its cases.
workspace::WorkspaceApplyChangeSummary summary(int64_t created, int64_t removed, int64_t renamed, int64_t in,
                                               int64_t out) {
  workspace::WorkspaceApplyChangeSummary result;
  result.readPageCount = 3;
  result.proposedPageCount = 2;
  result.movedApps = 12;
  result.movedFolders = 1;
  result.movedWidgets = 0;
  result.createdFolders = created;
  result.removedFolders = removed;
  result.renamedFolders = renamed;
  result.bankAdded = in;
  result.bankRemoved = out;
  result.bankRemaining = 40;
  return result;
}

// Holds a center wired to the scripted presenter. The presenter is shared between the two, so a
// test can still read the panels and press choices after handing it over.
class AgentNativePromptsTest : public ::testing::Test {
 protected:
  exec::ManualExecutor executor;
  std::shared_ptr<ScriptedPromptPresenter> presenter = std::make_shared<ScriptedPromptPresenter>();
  std::shared_ptr<AgentPromptCenter> center = AgentPromptCenter::make(presenter);
  // A deque, because start() hands out references to its elements and a later emplace_back on a
  // deque leaves those valid. A vector could reallocate and leave the reference to an earlier
  // answer dangling.
  std::deque<std::optional<exec::Result<Choice>>> answers;

  // Releases the center and then runs what is still queued while the answer slots exist. Some
  // tests end with a request unanswered, such as AWarnedApplyPromptAsksToApplyAnyway.
  void TearDown() override {
    center.reset();
    executor.runUntilIdle();
  }

  // The session "SESSION-1" and revision 4 are what EachFamilyBuildsItsDescriptorAndContent
  // expects to find again on the prompt. value() is taken unchecked, so the center has to accept
  // the operation.
  std::string beginOperation(const std::string& tool) {
    return center->beginOperation(tool, "SESSION-1", 4).value().id;
  }
  // Starts the request and returns the slot its answer will land in, which stays empty until the
  // task finishes. Callers look at the panel or the active prompt straight afterwards, so a
  // request has to get that far without a further run of the executor.
  std::optional<exec::Result<Choice>>& start(exec::Task<Choice> task) {
    std::optional<exec::Result<Choice>>& result = answers.emplace_back();
    ::tessaloom::testing::startTask(executor, std::move(task), result);
    return result;
  }
  // Needs an active prompt, since the pointer is dereferenced unchecked. A prompt that has just
  // been answered still counts: the default presenter test reads its final status through here.
  const workspace::AgentNativePromptDescriptor& prompt() const { return *center->activePrompt().get(); }
};

// Pins which lines are optional. The folder line appears when at least one folder count is nonzero
// and names just the nonzero ones, while the bank line is present in each case and says "No
// membership change" when nothing moved in or out.
TEST(AgentNativePromptTexts, ChangeSummaryLines) {
  struct Case {
    const char* name;
    workspace::WorkspaceApplyChangeSummary summary;
    std::string expected;
  };
  // Matches the fixed numbers in summary(): 3 pages becoming 2, then 12 apps, 1 folder and 0
  // widgets. A zero count keeps its line here, unlike in the folder line. The text ends in a
  // newline, so the folder or bank line follows directly.
  const std::string head =
      "Home Screen pages: 3 \xE2\x86\x92 2\nApps changing place: 12\nFolders changing place: 1\nWidgets changing "
      "place: 0\n";
  const std::vector<Case> cases = {
      {"no folder or bank change", summary(0, 0, 0, 0, 0), head + "App Bank: No membership change \xC2\xB7 40 remain"},
      {"created and renamed", summary(2, 0, 1, 0, 0),
       head + "Folder changes: 2 created \xC2\xB7 1 renamed\nApp Bank: No membership change \xC2\xB7 40 remain"},
      {"every folder change", summary(1, 2, 3, 0, 0),
       head + "Folder changes: 1 created \xC2\xB7 2 removed \xC2\xB7 3 renamed\nApp Bank: No membership change "
              "\xC2\xB7 40 remain"},
      {"one moved in", summary(0, 0, 0, 1, 0), head + "App Bank: 1 moved in \xC2\xB7 40 remain"},
      {"in and out", summary(0, 0, 0, 2, 5), head + "App Bank: 2 moved in \xC2\xB7 5 moved out \xC2\xB7 40 remain"},
  };
  for (const Case& c : cases) {
    // The cases share one expectation, so the trace is what tells which of them failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(applyChangeSummaryText(c.summary), c.expected);
  }
}

// Compares the identity as a complete list, so adding, dropping or reordering a part fails here.
// The positions matter because the later checks tie parts 3, 4, 14 and 15 to the text the dialog
// shows.
TEST(AgentNativePromptTexts, ApplyIdentityHasSeventeenPartsMatchingThePrompt) {
  workspace::WorkspaceWritePrompt prompt;
  prompt.deviceName = "Ada\xE2\x80\x99s Phone";
  prompt.changedPageCount = 2;
  // The seven true/false parts sit at indexes 6 to 12. The two flags set here account for the
  // first and the last of them, and the five between belong to settings left alone.
  prompt.appliesAuthoredPositions = true;
  prompt.preservesLibraryApps = true;
  prompt.changeSummary = summary(0, 0, 0, 0, 0);
  prompt.applyRecoveryReadiness = workspace::WorkspaceApplyRecoveryReadiness::initialReadSavedUnverified;
  // An unusual width that appears nowhere in the expected list, so the comparison would fail if
  // the width entered the identity.
  prompt.dialogWidth = 999;

  const std::vector<std::string> plain = components(applyPromptMessage(prompt));
  // The profile explanation and the change summary are computed by the code under test, so for
  // those two parts this list pins the position and not the wording. ChangeSummaryLines covers the
  // wording of the summary.
  const std::vector<std::string> expected = {
      "apply",
      "Ada\xE2\x80\x99s Phone",
      "2",
      "Apply to Ada\xE2\x80\x99s Phone?",
      "Apply Layout",
      prompt.profileExplanation(),
      "true",
      "false",
      "false",
      "false",
      "false",
      "false",
      "true",
      applyChangeSummaryText(*prompt.changeSummary),
      "This will replace your iPhone's app layout.",
      kRevert,
      "initialReadSavedUnverified",
  };
  EXPECT_EQ(plain, expected);
  // The dialog and the identity have to agree on what the user is asked. The message is parts 14
  // and 15 joined by a blank line.
  const ApplyPromptTexts texts = applyPromptTexts(prompt);
  EXPECT_EQ(texts.title, plain[3]);
  EXPECT_EQ(texts.actionTitle, plain[4]);
  EXPECT_EQ(texts.message, plain[14] + "\n\n" + plain[15]);

  // The dialog size is not part of it.
  workspace::WorkspaceWritePrompt resized = prompt;
  resized.dialogHeight = 1;
  EXPECT_EQ(applyPromptMessage(resized), applyPromptMessage(prompt));

  // A warning turns the label and folds the question into the first paragraph.
  prompt.untestedIOSWarning = "This iOS version has not been tested.";
  // A missing summary leaves part 13 empty instead of removing it, so the count stays at 17 and
  // the later indexes still hold.
  prompt.changeSummary.reset();
  prompt.applyRecoveryReadiness = workspace::WorkspaceApplyRecoveryReadiness::unavailable;
  const std::vector<std::string> warned = components(applyPromptMessage(prompt));
  // Stops the test on a wrong count, because the checks below index up to part 16.
  ASSERT_EQ(warned.size(), 17u);
  EXPECT_EQ(warned[4], "Apply Anyway");
  EXPECT_EQ(warned[13], "");
  EXPECT_EQ(warned[14],
            "This iOS version has not been tested. Apply anyway?\n\nThis will replace your iPhone's app layout.");
  // The warning by itself is enough to drop the recovery paragraph:
  // AWarnedApplyPromptAsksToApplyAnyway leaves the readiness at its default and finds this part
  // empty too.
  EXPECT_EQ(warned[15], "");
  EXPECT_EQ(warned[16], "unavailable");
  const ApplyPromptTexts warnedTexts = applyPromptTexts(prompt);
  EXPECT_EQ(warnedTexts.actionTitle, "Apply Anyway");
  // With no recovery paragraph the message is part 14 alone, without a dangling blank line.
  EXPECT_EQ(warnedTexts.message, warned[14]);
}

// Pins the order kind, title, message, action label, dismiss label, details. Absent details still
// leave the final separator. The literals are broken after \x1F wherever the next letter is C or
// D, because a hex escape takes in each hex digit that follows and "\x1FC" would be read as one
// character.
TEST(AgentNativePromptTexts, ConfirmationAndInformationIdentities) {
  EXPECT_EQ(confirmationPromptFingerprint(Kind::readReplacement, "T", "M", "Replace Draft", std::nullopt),
            "readReplacement\x1FT\x1FM\x1FReplace Draft\x1F"
            "Cancel\x1F");
  EXPECT_EQ(confirmationPromptFingerprint(Kind::readReplacement, "T", "M", "Replace Draft", std::string("D")),
            "readReplacement\x1FT\x1FM\x1FReplace Draft\x1F"
            "Cancel\x1F"
            "D");
  EXPECT_EQ(informationPromptFingerprint(Kind::readFailure, "T", "M"),
            "readFailure\x1FT\x1FM\x1F"
            "Close\x1F"
            "Close\x1F");
  // The workspace's own copy of a discard prompt computes the same string.
  const workspace::WorkspaceSnapshotPromptCopy copy = workspace::workspaceSnapshotPromptCopy(
      workspace::SnapshotDiscardAction::clear(), true, "clear_session", std::nullopt);
  EXPECT_EQ(confirmationPromptFingerprint(copy.kind, copy.title, copy.message, copy.actionTitle, std::nullopt),
            copy.promptFingerprint());
}

// A round trip alone would pass even if both directions agreed on a wrong spelling, so the end of
// the test also compares two names with literal text.
TEST(AgentNativePromptTexts, CaseNamesRoundTrip) {
  for (const Kind kind : {Kind::readReplacement, Kind::readReconstruction, Kind::readFailure, Kind::clearSnapshot,
                          Kind::selectDevice, Kind::apply}) {
    EXPECT_EQ(agentNativePromptKind(rawValue(kind)), kind);
  }
  for (const Choice choice : {Choice::replaceDraft, Choice::clearSnapshot, Choice::selectDevice, Choice::apply,
                              Choice::cancel, Choice::close}) {
    EXPECT_EQ(agentNativePromptChoice(rawValue(choice)), choice);
  }
  using Status = AgentNativePromptStatus;
  for (const Status status : {Status::awaitingNativeChoice, Status::approved, Status::cancelled, Status::closed}) {
    EXPECT_EQ(agentNativePromptStatus(rawValue(status)), status);
  }
  using Source = AgentCancellationReport::Source;
  for (const Source source : {Source::nativeUI, Source::mcpClient, Source::aiIntegrationSetting, Source::unknown}) {
    EXPECT_EQ(agentCancellationSource(rawValue(source)), source);
  }
  // The lookup is case sensitive, and text it does not know, including empty text, gives no value
  // instead of a default case.
  EXPECT_EQ(agentNativePromptKind("Apply"), std::nullopt);
  EXPECT_EQ(agentNativePromptChoice(""), std::nullopt);
  EXPECT_EQ(rawValue(Status::awaitingNativeChoice), "awaitingNativeChoice");
  EXPECT_EQ(rawValue(Source::aiIntegrationSetting), "aiIntegrationSetting");
}

// Takes an apply, a confirmation and an information request through the same center in turn. An
// apply prompt carries a proposal token, a confirmation carries a confirmation token and an
// information prompt carries neither. The first two operations are completed before the next one
// begins.
TEST_F(AgentNativePromptsTest, EachFamilyBuildsItsDescriptorAndContent) {
  const std::string operationID = beginOperation("request_apply");
  workspace::WorkspaceWritePrompt write;
  write.deviceName = "Phone";
  write.changedPageCount = 1;
  auto& applied = start(center->requestApplyChoice(write, operationID));
  ASSERT_EQ(presenter->panels.size(), 1u);
  const WorkspaceAgentPromptContent written{WorkspaceAgentPromptContent::Write{write}};
  EXPECT_EQ(presenter->panels[0]->content, written);
  EXPECT_EQ(prompt().promptID, presenter->panels[0]->promptID);
  // The request passes just the operation ID, so the session and the revision have to come from
  // what beginOperation() registered.
  EXPECT_EQ(prompt().operationID, operationID);
  EXPECT_EQ(prompt().sessionID, "SESSION-1");
  EXPECT_EQ(prompt().revision, 4);
  EXPECT_EQ(prompt().kind, Kind::apply);
  EXPECT_EQ(prompt().title, "Apply to Phone?");
  EXPECT_EQ(prompt().message, "This will replace your iPhone's app layout.\n\n" + std::string(kRevert));
  EXPECT_EQ(prompt().details, std::nullopt);
  EXPECT_EQ(prompt().choices, (std::vector<workspace::AgentNativePromptOption>{
                                  {Choice::apply, "Apply Layout", "confirm"}, {Choice::cancel, "Cancel", "dismiss"}}));
  EXPECT_EQ(prompt().fingerprint, applyPromptMessage(write));
  ASSERT_TRUE(prompt().proposalToken);
  // Parsing the token and writing it back must give the same text, which proves that it is a UUID
  // in the form the UUID type itself writes.
  EXPECT_EQ(crypto::Uuid::parse(*prompt().proposalToken)->text(), *prompt().proposalToken);
  EXPECT_NE(*prompt().proposalToken, prompt().promptID);
  EXPECT_EQ(prompt().confirmationToken, std::nullopt);
  presenter->pressLatest(Choice::apply);
  // The answer is read after the executor has run, so the task has had its chance to resume with
  // the pressed choice.
  executor.runUntilIdle();
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->value(), Choice::apply);
  center->completeOperation(operationID, JSONValue());

  const std::string selecting = beginOperation("select_device");
  auto& selected = start(center->requestConfirmation(selecting, Kind::selectDevice, "Select a different iPhone?", "M",
                                                     std::string("D"), "Select iPhone", Choice::selectDevice, 330));
  const WorkspaceAgentPromptContent confirmation{WorkspaceAgentPromptContent::Confirmation{
      "Select a different iPhone?", "M", "Select iPhone", "Cancel", Choice::selectDevice, 330}};
  // The details "D" reach the descriptor and the fingerprint, but the panel content has no place
  // for them.
  EXPECT_EQ(presenter->panels.back()->content, confirmation);
  EXPECT_EQ(prompt().details, "D");
  EXPECT_EQ(prompt().choices,
            (std::vector<workspace::AgentNativePromptOption>{{Choice::selectDevice, "Select iPhone", "confirm"},
                                                             {Choice::cancel, "Cancel", "dismiss"}}));
  EXPECT_EQ(prompt().fingerprint, confirmationPromptFingerprint(Kind::selectDevice, "Select a different iPhone?", "M",
                                                                "Select iPhone", std::string("D")));
  EXPECT_TRUE(prompt().confirmationToken);
  EXPECT_EQ(prompt().proposalToken, std::nullopt);
  presenter->pressLatest(Choice::cancel);
  executor.runUntilIdle();
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->value(), Choice::cancel);
  center->completeOperation(selecting, JSONValue());

  const std::string reading = beginOperation("read_iphone");
  auto& informed =
      start(center->requestChoice(reading, Kind::readFailure, "Couldn't read your iPhone layout", "M", 400));
  const WorkspaceAgentPromptContent information{
      WorkspaceAgentPromptContent::Information{"Couldn't read your iPhone layout", "M", 400}};
  EXPECT_EQ(presenter->panels.back()->content, information);
  // An information prompt offers no decision, just one way to acknowledge it.
  EXPECT_EQ(prompt().choices,
            (std::vector<workspace::AgentNativePromptOption>{{Choice::close, "Close", "acknowledge"}}));
  EXPECT_EQ(prompt().fingerprint,
            informationPromptFingerprint(Kind::readFailure, "Couldn't read your iPhone layout", "M"));
  EXPECT_EQ(prompt().confirmationToken, std::nullopt);
  EXPECT_EQ(prompt().proposalToken, std::nullopt);
  presenter->pressLatest(Choice::close);
  executor.runUntilIdle();
  ASSERT_TRUE(informed);
  EXPECT_EQ(informed->value(), Choice::close);
}

TEST_F(AgentNativePromptsTest, AWarnedApplyPromptAsksToApplyAnyway) {
  const std::string operationID = beginOperation("request_apply");
  workspace::WorkspaceWritePrompt write;
  write.deviceName = "Phone";
  write.untestedIOSWarning = "iOS 99 is untested.";
  // The returned slot is ignored because this test is about the prompt alone; the request is still
  // open when TearDown runs.
  start(center->requestApplyChoice(write, operationID));
  EXPECT_EQ(prompt().message, "iOS 99 is untested. Apply anyway?\n\nThis will replace your iPhone's app layout.");
  EXPECT_EQ(prompt().choices.front().label, "Apply Anyway");
  EXPECT_EQ(components(prompt().fingerprint)[15], "");
}

// "nothing" was not begun as an operation, so the request answers itself with cancel, without a
// panel and without an active prompt. It must not resolve to the clearing choice it was asked to
// offer.
TEST_F(AgentNativePromptsTest, PromptsOutsideAnOperationCarryNoStampAndAreNotShown) {
  auto& result = start(center->requestConfirmation("nothing", Kind::clearSnapshot, "T", "M", std::nullopt, "Clear",
                                                   Choice::clearSnapshot, 330));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->value(), Choice::cancel);
  EXPECT_TRUE(presenter->panels.empty());
  EXPECT_FALSE(center->activePrompt().get());
}

// Without a presenter a request must not wait for a press. A confirmation ends as cancelled and an
// information prompt as closed, both before the executor is run again, and the ended prompt stays
// readable with its final status.
TEST_F(AgentNativePromptsTest, TheDefaultPresenterEndsEveryPromptAtOnce) {
  center = AgentPromptCenter::make();
  const std::string operationID = beginOperation("clear_session");
  auto& cancelled = start(center->requestConfirmation(operationID, Kind::clearSnapshot, "T", "M", std::nullopt, "Clear",
                                                      Choice::clearSnapshot, 330));
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->value(), Choice::cancel);
  EXPECT_EQ(prompt().status, AgentNativePromptStatus::cancelled);
  center->completeOperation(operationID, JSONValue());

  const std::string reading = beginOperation("read_iphone");
  auto& closed = start(center->requestChoice(reading, Kind::readReconstruction, "Your layout is ready", "M", 350));
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->value(), Choice::close);
  EXPECT_EQ(prompt().status, AgentNativePromptStatus::closed);
}

}  // namespace
}  // namespace tessaloom::agent
