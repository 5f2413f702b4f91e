/*
 * Checks when each workspace sheet is up, what closing it clears, and which texts and buttons it
 * shows. The rules read their answer from the model, the window's flags and an optional
 * walkthrough coordinator, so the tests set those values and ask again. One fixture supplies an
 * owner model next to a practice model that the coordinator drives. Two further rules decide
 * whether a failed read opens its dialog and whether the reconstruction notice appears, both
 * depending on what an AI client is doing.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCoordinator.h"
#include "TessaloomApp/ui/window/WorkspaceSheetRules.h"
#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/reading/LiveCustomizationCoordinator.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePracticeFixtures.h"

namespace tessaloom::ui::window {
namespace {

namespace tt = tessaloom::testing;
using reading::LiveCustomizationReadError;
using workspace::WorkspaceWritePresentation;

// Member order matters: the initializers of the practice model and the coordinator use the
// harness, and the coordinator also needs the practice model. The owner model is filled in by the
// constructor body, after those initializers have run.
struct SheetFixture {
  explicit SheetFixture(bool withReader = false) {
    auto dependencies = harness.dependencies();
    if (withReader) {
      // Replaces the read coordinator with one that serves the walkthrough's sample world, so a
      // read can start and finish without a phone.
      dependencies.coordinator = std::make_shared<reading::LiveCustomizationCoordinator>(
          harness.executor, harness.pool, std::make_shared<workspace::WorkspaceWalkthroughSampleReader>());
    }
    model = harness.make(std::move(dependencies));
  }
  workspace::AgentPromptCenter& prompts() { return harness.agent->prompts; }

  // The walkthrough's two sheets up: the simulated Apply's summary and a failed navigation's
  // message.
  void showWalkthroughSheets() {
    // ASSERT macros return from this helper, not from the calling test. After a failure here the
    // test would go on with fewer sheets up.
    ASSERT_TRUE(coordinator->installPreset(
        walkthrough::walkthroughSequenceIndex(walkthrough::WorkspaceWalkthroughCue::simulatedApply),
        tt::sampleLessonPreset()));
    ASSERT_TRUE(coordinator->prepareSimulatedApply(*practice));
    workspace::WorkspacePracticePreset refused = tt::sampleLessonPreset();
    // The 2 × 2 grid makes the preset unacceptable. Its refusal leaves the navigation error that
    // presents the message sheet, while the summary prepared before it stays up.
    refused.layout->grid = model::Grid{2, 2};
    ASSERT_FALSE(coordinator->installPreset(0, refused));
  }

  tt::WorkspaceHarness harness;
  std::shared_ptr<workspace::WorkspaceModel> model;
  std::shared_ptr<workspace::WorkspaceModel> practice = tt::makeSamplePhoneModel(harness);
  std::shared_ptr<walkthrough::WorkspaceWalkthroughCoordinator> coordinator =
      walkthrough::WorkspaceWalkthroughCoordinator::make(practice, harness.executor);
};

TEST(WorkspaceSheetRules, EachSheetFollowsItsValueAndSuspensionHoldsTheWindowsFour) {
  SheetFixture f;
  // Asks for one sheet at a time. The last argument chooses whether the rule gets the coordinator
  // or null, as in a window without a walkthrough.
  const auto presented = [&](WorkspaceSheet sheet, WorkspaceSheetFlags flags, bool coordinator) {
    return workspaceSheetPresented(sheet, *f.model, flags, coordinator ? f.coordinator.get() : nullptr);
  };
  // A fresh fixture presents nothing, even with a coordinator: its existence alone must not bring
  // up a walkthrough sheet.
  for (WorkspaceSheet sheet : kWorkspaceSheets) {
    SCOPED_TRACE(static_cast<int>(sheet));
    EXPECT_FALSE(presented(sheet, {}, true));
  }

  // Feedback text and a write presentation are values of the model, and each brings up its sheet
  // by being set. The remaining window sheets come from the flags.
  f.model->apply().applyFeedback.set("Sent.");
  f.model->apply().writePresentation.set(WorkspaceWritePresentation{});
  f.showWalkthroughSheets();
  // The first two flags present sheets of their own and the third suspends. Both sets differ in
  // that last flag alone, so a changed answer is due to suspension.
  const WorkspaceSheetFlags shown{true, true, false};
  const WorkspaceSheetFlags suspended{true, true, true};
  for (WorkspaceSheet sheet : kWorkspaceSheets) {
    SCOPED_TRACE(static_cast<int>(sheet));
    const bool walkthroughSheet =
        sheet == WorkspaceSheet::simulatedApply || sheet == WorkspaceSheet::walkthroughMessage;
    EXPECT_TRUE(presented(sheet, shown, true));
    // Suspension holds back the window's own sheets but leaves the two walkthrough sheets up.
    // Without a coordinator, in the next check, the result is the reverse.
    EXPECT_EQ(presented(sheet, suspended, true), walkthroughSheet);
    EXPECT_EQ(presented(sheet, shown, false), !walkthroughSheet);
  }
}

TEST(WorkspaceSheetRules, ClosingClearsWhatPresentsTheSheetButNeverARunningApply) {
  SheetFixture f;
  f.model->apply().applyFeedback.set("Sent.");
  f.model->apply().writePresentation.set(WorkspaceWritePresentation{});
  f.showWalkthroughSheets();
  WorkspaceSheetFlags flags{true, true, false};

  // While an Apply runs, closing the status sheet must leave its presentation in place. The same
  // call clears it once the running flag is off.
  f.model->apply().isApplying.set(true);
  closeWorkspaceSheet(WorkspaceSheet::writeStatus, *f.model, flags, f.coordinator.get());
  EXPECT_TRUE(f.model->apply().writePresentation.get().has_value());
  f.model->apply().isApplying.set(false);
  closeWorkspaceSheet(WorkspaceSheet::writeStatus, *f.model, flags, f.coordinator.get());
  EXPECT_FALSE(f.model->apply().writePresentation.get().has_value());

  const int instruction = f.coordinator->instructionIndex().get();
  // The loop also closes the status sheet a second time, so closing a sheet whose value is already
  // gone must do no harm. Flags are passed by reference and come back cleared.
  for (WorkspaceSheet sheet : kWorkspaceSheets) closeWorkspaceSheet(sheet, *f.model, flags, f.coordinator.get());
  EXPECT_FALSE(f.model->apply().applyFeedback.get().has_value());
  EXPECT_EQ(flags, (WorkspaceSheetFlags{false, false, false}));
  EXPECT_FALSE(f.coordinator->isShowingSimulatedApply().get());
  EXPECT_FALSE(f.coordinator->navigationError().get().has_value());
  // Closing the summary is "Back to walkthrough": the instruction stays.
  EXPECT_EQ(f.coordinator->instructionIndex().get(), instruction);
}

// A failure opens the dialog unless a read_iphone operation is published and not cancelled. No
// failure means no dialog, whatever else is going on.
TEST(WorkspaceSheetRules, AFailedReadOpensItsDialogUnlessAnAIClientsReadIsStillRunning) {
  const LiveCustomizationReadError failure = LiveCustomizationReadError::workerCrashed(9);
  struct Case {
    const char* name;
    std::optional<std::string> tool;
    bool cancelled;
    bool withFailure;
    bool opens;
  };
  for (const Case& c : std::vector<Case>{
           {"no failure", std::nullopt, false, false, false},
           {"no AI operation", std::nullopt, false, true, true},
           {"AI read running", "read_iphone", false, true, false},
           {"AI read cancelled", "read_iphone", true, true, true},
           {"other AI tool", "apply_layout", false, true, true},
       }) {
    SCOPED_TRACE(c.name);
    tt::FakeAgentPromptCenter prompts;
    if (c.tool) prompts.published.set(workspace::AgentPromptOperation{"op-7", *c.tool, "session", 1});
    // Cancellation is matched by operation id, so this must be the same "op-7" that was published
    // above.
    if (c.cancelled) prompts.cancelledOperations.push_back("op-7");
    const std::optional<LiveCustomizationReadError> value = c.withFailure ? std::optional(failure) : std::nullopt;
    EXPECT_EQ(workspaceOpensReadFailure(value, &prompts), c.opens);
  }
  // Without a prompt centre no AI read can be running, so the failure opens its dialog.
  EXPECT_TRUE(workspaceOpensReadFailure(failure, nullptr));
}

// Asking has a side effect: it takes the token of an AI client's read out of the centre's list.
// The walkthrough answers first and leaves the token there. The owner's wish to hide the notice
// must come after the token is taken, or the "AI client read, hidden" row would leave one behind.
TEST(WorkspaceSheetRules, TheNoticeSkipsTheWalkthroughAIClientReadsAndAnOwnerWhoHidIt) {
  const crypto::Uuid token = crypto::Uuid::random();
  struct Case {
    const char* name;
    bool registered;
    bool hide;
    bool coordinator;
    bool shows;
    bool tokenLeft;
  };
  for (const Case& c : std::vector<Case>{
           {"owner read", false, false, false, true, false},
           {"owner hid it", false, true, false, false, false},
           {"AI client read", true, false, false, false, false},
           {"AI client read, hidden", true, true, false, false, false},
           {"walkthrough", true, false, true, false, true},
       }) {
    SCOPED_TRACE(c.name);
    // Each row gets its own centre, because the call may remove the token and would otherwise
    // affect the next row.
    tt::FakeAgentPromptCenter prompts;
    if (c.registered) prompts.readReconstructionTokens.push_back(token);
    EXPECT_EQ(workspaceShowsReadReconstruction(token, &prompts, c.hide, c.coordinator), c.shows);
    EXPECT_EQ(prompts.readReconstructionTokens.size(), c.tokenLeft ? 1u : 0u);
  }
  EXPECT_TRUE(workspaceShowsReadReconstruction(token, nullptr, false, false));
}

// The title stays when the text is gone. A null coordinator and one without an error both give an
// empty message, so a sheet that is still closing has something to draw.
TEST(WorkspaceSheetRules, MessageSheetsShowTheirTextOrNothingOnceItVanished) {
  SheetFixture f;
  EXPECT_EQ(workspaceApplyFeedbackContent(*f.model), (WorkspaceMessageSheetContent{"Apply to iPhone", ""}));
  f.model->apply().applyFeedback.set("Your layout was sent.");
  EXPECT_EQ(workspaceApplyFeedbackContent(*f.model).message, "Your layout was sent.");
  EXPECT_EQ(workspaceWalkthroughMessageContent(nullptr), (WorkspaceMessageSheetContent{"Sample walkthrough", ""}));
  EXPECT_EQ(workspaceWalkthroughMessageContent(f.coordinator.get()).message, "");
  f.showWalkthroughSheets();
  EXPECT_EQ(
      workspaceWalkthroughMessageContent(f.coordinator.get()),
      (WorkspaceMessageSheetContent{"Sample walkthrough", "The sample instruction could not be prepared. Try again."}));
}

TEST(WorkspaceSheetRules, TheReadFailureDialogFollowsTheFailureAndTheReaders) {
  {
    SCOPED_TRACE("no reader");
    SheetFixture f;
    WorkspaceReadFailureContent content = WorkspaceReadFailureContent::make(*f.model);
    EXPECT_FALSE(content.chooseShown);
    EXPECT_FALSE(content.retryEnabled);
    // With the setup failure cleared and no read failure set there is nothing to report, so the
    // message is empty and diagnostics are absent. Content is a snapshot and must be made again
    // after each change.
    f.model->setupFailed.set(false);
    content = WorkspaceReadFailureContent::make(*f.model);
    EXPECT_EQ(content.message, "");
    EXPECT_FALSE(content.diagnostics.has_value());
  }
  {
    SCOPED_TRACE("a reader and a failure");
    SheetFixture f(true);
    f.model->readSession().provisioningFailure.set(LiveCustomizationReadError::workerCrashed(9));
    f.model->readSession().readFailureCanChooseIPhone.set(true);
    WorkspaceReadFailureContent content = WorkspaceReadFailureContent::make(*f.model);
    EXPECT_EQ(content.message, f.model->readSession().readFailureMessage());
    EXPECT_FALSE(content.message.empty());
    // The 9 given to workerCrashed above comes back as the exit code in the diagnostics text.
    EXPECT_EQ(content.diagnostics, "category=worker_crashed; exit_code=9");
    EXPECT_TRUE(content.chooseShown);
    EXPECT_TRUE(content.chooseEnabled);
    EXPECT_TRUE(content.retryEnabled);

    // A running Apply keeps the choose button visible but disables it, together with retry.
    f.model->apply().isApplying.set(true);
    content = WorkspaceReadFailureContent::make(*f.model);
    EXPECT_TRUE(content.chooseShown);
    EXPECT_FALSE(content.chooseEnabled);
    EXPECT_FALSE(content.retryEnabled);
  }
}

TEST(WorkspaceSheetRules, RetryReadsThePhoneAgain) {
  SheetFixture f(true);
  // The read has to be under way when this call returns. The wait below then runs the harness
  // until the sample reader has finished.
  retryReadAfterReadFailure(*f.model);
  EXPECT_TRUE(f.model->readSession().isReading());
  EXPECT_TRUE(f.harness.runUntil([&] { return !f.model->readSession().isReading(); }));
}

TEST(WorkspaceSheetRules, TheSimulatedApplySummaryCountsAndAgreesWithTheBankRemainder) {
  workspace::WorkspaceApplyChangeSummary summary;
  summary.movedApps = 4;
  summary.movedWidgets = 1;
  summary.createdFolders = 2;
  summary.readPageCount = 3;
  summary.proposedPageCount = 2;
  // The remainder decides the wording: 1 takes "item remains", while 0 and 2 take "items remain".
  // The move and page counts stay the same for the three rows.
  for (const auto& [remaining, ending] : std::vector<std::pair<int64_t, std::string>>{
           {0, "0 items remain."}, {1, "1 item remains."}, {2, "2 items remain."}}) {
    summary.bankRemaining = remaining;
    const WorkspaceSimulatedApplyContent content = WorkspaceSimulatedApplyContent::make(summary);
    EXPECT_EQ(content.changes, "4 apps moved \u00b7 1 widgets moved \u00b7 2 folders created");
    EXPECT_EQ(content.pages, "Pages: 3 read \u2192 2 in this draft. App Bank: " + ending);
  }
}

}  // namespace
}  // namespace tessaloom::ui::window
