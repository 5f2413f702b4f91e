/*
 * Checks the top bar's state, which is computed from a model, an optional walkthrough coordinator
 * and the window's closures. Each state is a snapshot, so tests arrange the model first, make the
 * state, and make another after a change. Owner windows get Undo, Reset, Apply and a menu, while
 * practice windows get a sample indicator and buttons that follow the current cue. Button actions
 * are called directly, and their effects are read back from the model, the coordinator or a
 * recording window. Some effects wait for the executor and need it to run before they can be seen.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCoordinator.h"
#include "TessaloomApp/ui/window/WorkspaceTopBarState.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePersistenceFixtures.h"
#include "test-support/WorkspacePracticeFixtures.h"
#include "test-support/WorkspaceReadFixtures.h"

namespace tessaloom::ui::window {
namespace {

using workspace::WorkspaceButtonGuidance;
using workspace::WorkspaceModel;

// The window's closures, recording what the bar asked of them.
struct RecordingWindow {
  // Each counter goes up by one per call, so a test can tell a single call from a repeated one.
  int failureDetails = 0;
  int exits = 0;
  int replays = 0;
  // Keeps the order of navigation requests as well as their targets.
  std::vector<WorkspaceDestination> destinations;

  // The closures hold a pointer to this object, so it must outlive any state or menu built from
  // them. The exit and replay closures stay empty unless asked for, and an empty replay closure is
  // how the menu learns that there is no walkthrough to open.
  WorkspaceTopBarWindow closures(bool practice, bool canReplay) {
    WorkspaceTopBarWindow window;
    window.showReadFailure = [this] { ++failureDetails; };
    window.navigate = [this](WorkspaceDestination destination) { destinations.push_back(destination); };
    if (practice) window.onExitWalkthrough = [this] { ++exits; };
    if (canReplay) window.onReplayWalkthrough = [this] { ++replays; };
    return window;
  }
};

// Keeps the order of the buttons, so comparing the result checks both which buttons exist and
// where they stand.
std::vector<std::string> titles(const WorkspaceTopBarState& state) {
  std::vector<std::string> result;
  for (const WorkspaceToolbarButtonState& button : state.buttons) result.push_back(button.title);
  return result;
}

// The practice flag and the provisioning must be in the dependencies before the model is made,
// since they are moved into it. Provisioning is off by default, which leaves the bar without a
// "Choose iPhone…" item.
std::shared_ptr<WorkspaceModel> makeTopBarModel(testing::WorkspaceHarness& harness, bool practice,
                                                bool withProvisioning = false) {
  workspace::WorkspaceModelDependencies dependencies = harness.dependencies();
  dependencies.isPracticeSession = practice;
  if (withProvisioning) {
    dependencies.customerProvisioning = std::make_shared<reading::CustomerReaderProvisioning>(
        std::make_shared<testing::ScriptedUSBDeviceProvider>(), harness.dataRoot().parent_path(), harness.pool);
  }
  return harness.make(std::move(dependencies));
}

using Coordinator = walkthrough::WorkspaceWalkthroughCoordinator;
using Cue = walkthrough::WorkspaceWalkthroughCue;

// A walkthrough over `model` showing `cue` on the sample layout.
std::shared_ptr<Coordinator> coordinatorShowing(testing::WorkspaceHarness& harness,
                                                const std::shared_ptr<WorkspaceModel>& model, Cue cue) {
  // The caller must keep the returned pointer, because the bar receives the coordinator as a raw
  // pointer. The cue is turned into its position in the walkthrough sequence, which is what the
  // preset is installed at.
  std::shared_ptr<Coordinator> coordinator = Coordinator::make(model, harness.executor);
  coordinator->installPreset(walkthrough::walkthroughSequenceIndex(cue), testing::sampleLessonPreset());
  return coordinator;
}

// Covers an owner's bar with nothing loaded and no reader. The Read button is still enabled in
// that state, and its accessibility value tells the user why a read cannot run.
TEST(WorkspaceTopBarState, OwnerTextsAndControls) {
  testing::WorkspaceHarness harness;
  RecordingWindow window;
  const auto model = makeTopBarModel(harness, false);
  const WorkspaceTopBarState state =
      WorkspaceTopBarState::make(model, harness.executor, nullptr, window.closures(false, false));

  EXPECT_EQ(state.title, "Tessaloom");
  EXPECT_FALSE(state.sampleIndicator);
  const WorkspaceReadButtonState& read = state.readButton;
  EXPECT_EQ(read.title, "Read iPhone Layout");
  EXPECT_EQ(read.width, 176);
  EXPECT_TRUE(read.enabled);
  EXPECT_FALSE(read.showsSpinner);
  // Without a reader the model's device status says so.
  EXPECT_EQ(read.accessibilityValue, "Read unavailable");
  EXPECT_EQ(read.accessibilityHint,
            "Accepting a successful Read starts a new draft and a new starting layout. Use Menu for read details and "
            "snapshot actions.");
  EXPECT_EQ(read.tooltip,
            "Accepting a new Read starts a new draft and a new starting layout. Empty spaces from your original Home "
            "Screen can\u2019t be recovered.");
  EXPECT_EQ(read.identifier, "walkthrough.readButton");
  EXPECT_EQ(read.anchor, "readButton");
  // The Read button has continuous corners, while the three buttons on the right use circular ones
  // with a radius of 21.
  EXPECT_EQ(read.material.cornerStyle, canvas::CornerStyle::continuous);
  EXPECT_FALSE(read.chooseIPhone) << "only with reader provisioning";

  struct Expected {
    const char* title;
    double width;
    const char* hint;
  };
  // Listed in the order of the bar. The loop below pairs entries by index, so a swapped pair fails
  // on its titles.
  const std::vector<Expected> expected = {
      {"Undo", 86, "Undo the last layout edit."},
      {"Reset to Start", 130, "Restore the starting draft."},
      {"Apply to iPhone", 130, "Review this iPhone change and its recovery limitations before Apply."},
  };
  // This has to stop the test on a mismatch, since the loop and the checks after it index the
  // buttons directly.
  ASSERT_EQ(state.buttons.size(), expected.size());
  for (size_t index = 0; index < expected.size(); ++index) {
    SCOPED_TRACE(expected[index].title);
    const WorkspaceToolbarButtonState& button = state.buttons[index];
    EXPECT_EQ(button.title, expected[index].title);
    EXPECT_EQ(button.width, expected[index].width);
    EXPECT_EQ(button.accessibilityHint, expected[index].hint);
    EXPECT_EQ(button.material.cornerRadius, 21);
    EXPECT_EQ(button.material.cornerStyle, canvas::CornerStyle::circular);
  }
  // Apply is enabled here although no layout has been read. Pressing it is how the user finds out
  // what is missing, as the test of the Apply request shows.
  EXPECT_TRUE(state.buttons[2].enabled) << "Apply is always enabled";
  // Apply has a label colour of its own, slightly different from the one Undo uses.
  EXPECT_EQ(state.buttons[2].labelColor, (canvas::Color{244, 243, 247}));
  EXPECT_EQ(state.buttons[0].labelColor, (canvas::Color{240, 241, 245}));
  // An owner's bar has a menu, and a practice bar must not have one.
  ASSERT_TRUE(state.menu);
}

TEST(WorkspaceTopBarState, ReadButtonWhileReading) {
  testing::WorkspaceHarness harness;
  RecordingWindow window;
  const auto model = makeTopBarModel(harness, false);
  // This flag alone makes the session count as reading, with no device or worker involved. It must
  // be set before the state is made.
  model->readSession().provisioningRead.set(true);
  const WorkspaceTopBarState state =
      WorkspaceTopBarState::make(model, harness.executor, nullptr, window.closures(false, false));
  EXPECT_TRUE(state.readButton.showsSpinner);
  EXPECT_FALSE(state.readButton.enabled);
  // Compared with the model's own status first and then with the literal text, so the bar cannot
  // drift from the model and the wording is fixed too.
  EXPECT_EQ(state.readButton.accessibilityValue, model->readSession().deviceStatusTitle());
  EXPECT_EQ(state.readButton.accessibilityValue, "Reading iPhone\u2026");
}

// The item has three outcomes: absent, present but disabled, or enabled. The practice row has
// provisioning as well, so its missing item comes from the practice session and not from a lack of
// provisioning.
TEST(WorkspaceTopBarState, ChooseIPhoneOnlyWithProvisioningAndNotWhileBusy) {
  struct Case {
    const char* name;
    bool practice;
    bool busy;
    std::optional<bool> enabled;  // none: no item
  };
  const std::vector<Case> cases = {
      {"owner, idle", false, false, true},
      {"owner, applying", false, true, false},
      // A practice model never reads through provisioning: there is no phone to choose.
      {"practice", true, false, std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    testing::WorkspaceHarness harness;
    RecordingWindow window;
    const auto model = makeTopBarModel(harness, test.practice, true);
    if (test.busy) model->apply().isApplying.set(true);
    const WorkspaceTopBarState state =
        WorkspaceTopBarState::make(model, harness.executor, nullptr, window.closures(test.practice, false));
    // Presence is settled before the item is opened. A row without an item ends at the next line,
    // which keeps the dereferences below valid.
    ASSERT_EQ(state.readButton.chooseIPhone.has_value(), test.enabled.has_value());
    if (!test.enabled) continue;
    EXPECT_EQ(state.readButton.chooseIPhone->title, "Choose iPhone\u2026");
    EXPECT_EQ(state.readButton.chooseIPhone->enabled, *test.enabled);
    // The action is set even while the item is disabled, so the enabled flag alone must hold back
    // a press.
    EXPECT_TRUE(state.readButton.chooseIPhone->action);
  }
}

// Undo and Reset need a loaded Read, a draft that differs from it and no running Apply. The last
// row has the same edit as the one before it, so its disabled buttons are due to the Apply alone.
TEST(WorkspaceTopBarState, UndoAndResetFollowTheDraft) {
  struct Case {
    const char* name;
    std::function<void(WorkspaceModel&)> arrange;
    bool undo;
    bool reset;
  };
  const std::vector<Case> cases = {
      {"no Read", [](WorkspaceModel&) {}, false, false},
      {"draft equals the Read", [](WorkspaceModel& m) { testing::loadRead(m, testing::numberedRead("01")); }, false,
       false},
      {"edited",
       [](WorkspaceModel& m) {
         testing::loadRead(m, testing::numberedRead("01"));
         testing::editDraft(m);
       },
       true, true},
      {"edited while applying",
       [](WorkspaceModel& m) {
         testing::loadRead(m, testing::numberedRead("01"));
         testing::editDraft(m);
         m.apply().isApplying.set(true);
       },
       false, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    testing::WorkspaceHarness harness;
    RecordingWindow window;
    const auto model = makeTopBarModel(harness, false);
    test.arrange(*model);
    const WorkspaceTopBarState state =
        WorkspaceTopBarState::make(model, harness.executor, nullptr, window.closures(false, false));
    // Fixes the order first, so that index 0 is Undo and index 1 is Reset in the checks below.
    ASSERT_EQ(titles(state), (std::vector<std::string>{"Undo", "Reset to Start", "Apply to iPhone"}));
    EXPECT_EQ(state.buttons[0].enabled, test.undo);
    EXPECT_EQ(state.buttons[1].enabled, test.reset);
  }
}

// Both actions take effect within the call, so the draft is checked without running the executor.
// One edit was made, so one Undo is enough to return to the Read.
TEST(WorkspaceTopBarState, UndoAndResetRunTheModelsOperations) {
  testing::WorkspaceHarness harness;
  RecordingWindow window;
  const auto model = makeTopBarModel(harness, false);
  testing::loadRead(*model, testing::numberedRead("01"));
  testing::editDraft(*model);
  WorkspaceTopBarState state =
      WorkspaceTopBarState::make(model, harness.executor, nullptr, window.closures(false, false));
  state.buttons[0].action();
  EXPECT_FALSE(model->draft().draftDiffersFromRead());
  testing::editDraft(*model);
  // A new state is made because the old one describes the model before the second edit. Reset is
  // then pressed with the draft changed again.
  state = WorkspaceTopBarState::make(model, harness.executor, nullptr, window.closures(false, false));
  state.buttons[1].action();
  EXPECT_FALSE(model->draft().draftDiffersFromRead());
}

TEST(WorkspaceTopBarState, ApplyIsRequestedOnTheNextTurnAndNotAfterTheModelIsGone) {
  testing::WorkspaceHarness harness;
  RecordingWindow window;
  // Not const, unlike the models of the other tests, because the test lets go of it further down.
  auto model = makeTopBarModel(harness, false);
  testing::loadRead(*model, testing::numberedRead("01"));
  testing::editDraft(*model);
  const WorkspaceTopBarState state =
      WorkspaceTopBarState::make(model, harness.executor, nullptr, window.closures(false, false));
  // The click queues the request on the executor. The message must still be empty here and appears
  // after the queue has run.
  state.buttons[2].action();
  EXPECT_FALSE(model->writeMessage().get()) << "nothing happens inside the click";
  harness.executor.runUntilIdle();
  EXPECT_TRUE(model->writeMessage().get()) << "without an Apply coordinator the request says why it cannot run";

  // Queues a second request and then drops the test's model before the queue runs. There is no
  // expectation after it: the request must simply run, or be skipped, without touching a model
  // that is gone.
  state.buttons[2].action();
  model.reset();
  harness.executor.runUntilIdle();
}

// Guidance marks at most one of the checked buttons. Read and Apply each light up for their own
// action, while sync has no button in this bar and so highlights none of them.
TEST(WorkspaceTopBarState, GuidanceHighlightsTheSuggestedButton) {
  struct Case {
    std::optional<WorkspaceButtonGuidance::Action> next;
    bool read;
    bool apply;
  };
  const std::vector<Case> cases = {
      {std::nullopt, false, false},
      {WorkspaceButtonGuidance::Action::read, true, false},
      {WorkspaceButtonGuidance::Action::sync, false, false},
      {WorkspaceButtonGuidance::Action::apply, false, true},
  };
  for (const Case& test : cases) {
    testing::WorkspaceHarness harness;
    RecordingWindow window;
    const auto model = makeTopBarModel(harness, false);
    WorkspaceButtonGuidance guidance;
    guidance.nextAction = test.next;
    // Guidance is read when the state is made, so it has to be set on the model beforehand.
    model->buttonGuidance.set(guidance);
    const WorkspaceTopBarState state =
        WorkspaceTopBarState::make(model, harness.executor, nullptr, window.closures(false, false));
    EXPECT_EQ(state.readButton.material.highlighted, test.read);
    EXPECT_EQ(state.buttons[2].material.highlighted, test.apply);
    EXPECT_FALSE(state.buttons[0].material.highlighted);
  }
}

// In practice the Read button is enabled when the lesson's device control is read. Sync and no
// control both leave it disabled, and the texts are the same in each case.
TEST(WorkspaceTopBarState, PracticeReadButtonWaitsForThePracticeReadControl) {
  struct Case {
    const char* name;
    std::optional<workspace::WorkspacePracticeDeviceControl> control;
    bool enabled;
  };
  const std::vector<Case> cases = {
      {"read", workspace::WorkspacePracticeDeviceControl::read, true},
      {"sync", workspace::WorkspacePracticeDeviceControl::sync, false},
      {"none", std::nullopt, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    testing::WorkspaceHarness harness;
    RecordingWindow window;
    const auto model = makeTopBarModel(harness, true);
    model->practice().practiceDeviceControl.set(test.control);
    const WorkspaceTopBarState state =
        WorkspaceTopBarState::make(model, harness.executor, nullptr, window.closures(true, false));
    EXPECT_EQ(state.readButton.enabled, test.enabled);
    EXPECT_EQ(state.readButton.accessibilityValue, "Sample layout not loaded");
    EXPECT_EQ(state.readButton.accessibilityHint,
              "Loads a synthetic sample layout. Nothing is read from or changed on an iPhone.");
    // Practice uses one text for both hint and tooltip, whereas an owner gets two different ones.
    EXPECT_EQ(state.readButton.tooltip, state.readButton.accessibilityHint);
  }
}

// Exit is present for each cue, and Simulate Apply comes before it during the simulated Apply
// lesson alone. Neither depends on a loaded layout or on a running Apply in these rows.
TEST(WorkspaceTopBarState, PracticeRightGroupFollowsTheCue) {
  struct Case {
    const char* name;
    std::optional<Cue> cue;  // none: no coordinator
    std::vector<std::string> buttons;
  };
  const std::vector<Case> cases = {
      {"no coordinator", std::nullopt, {"Exit Walkthrough"}},
      {"read lesson", Cue::read, {"Exit Walkthrough"}},
      {"simulated Apply lesson", Cue::simulatedApply, {"Simulate Apply", "Exit Walkthrough"}},
      {"closing", Cue::complete, {"Exit Walkthrough"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    testing::WorkspaceHarness harness;
    RecordingWindow window;
    const auto model = makeTopBarModel(harness, true);
    // A coordinator is built even for the row without a cue, using the read lesson, but the bar
    // then gets null. This gives the last check something to read in each row.
    const std::shared_ptr<Coordinator> coordinator = coordinatorShowing(harness, model, test.cue.value_or(Cue::read));
    const WorkspaceTopBarState state = WorkspaceTopBarState::make(
        model, harness.executor, test.cue ? coordinator.get() : nullptr, window.closures(true, false));
    EXPECT_EQ(state.sampleIndicator, "SAMPLE \u00b7 NO PHONE");
    EXPECT_EQ(state.sampleIndicatorIdentifier, "walkthrough.sampleIndicator");
    EXPECT_FALSE(state.menu);
    EXPECT_EQ(titles(state), test.buttons);
    for (const WorkspaceToolbarButtonState& button : state.buttons) {
      EXPECT_TRUE(button.enabled) << "practice buttons are never disabled";
      // Presses each button once. Exit must therefore be counted exactly once, whichever other
      // button stands beside it.
      button.action();
    }
    EXPECT_EQ(window.exits, 1);
    // Two buttons mean that Simulate Apply was among them and has been pressed, so the summary
    // must be showing. With one button it must not be.
    EXPECT_EQ(coordinator->isShowingSimulatedApply().get(), test.buttons.size() == 2);
  }
}

TEST(WorkspaceTopBarState, PracticeButtonTexts) {
  testing::WorkspaceHarness harness;
  RecordingWindow window;
  const auto model = makeTopBarModel(harness, true);
  const std::shared_ptr<Coordinator> coordinator = coordinatorShowing(harness, model, Cue::simulatedApply);
  const WorkspaceTopBarState state =
      WorkspaceTopBarState::make(model, harness.executor, coordinator.get(), window.closures(true, false));
  // Must hold before the references below are taken, as they index the list without a check.
  ASSERT_EQ(state.buttons.size(), 2u);
  const WorkspaceToolbarButtonState& simulate = state.buttons[0];
  EXPECT_EQ(simulate.width, 148);
  EXPECT_EQ(simulate.accessibilityHint, "Review a sample-only summary. No phone write is available in practice.");
  EXPECT_EQ(simulate.identifier, "walkthrough.simulateApply");
  EXPECT_EQ(simulate.anchor, "sampleSimulatedApply");
  // Exit comes last in the group. Its tooltip is longer than its hint, so the two are checked
  // separately.
  const WorkspaceToolbarButtonState& exit = state.buttons[1];
  EXPECT_EQ(exit.width, 156);
  EXPECT_EQ(exit.accessibilityHint, "Return to your workspace.");
  EXPECT_EQ(exit.tooltip, "Exit the walkthrough and return to your workspace.");
  EXPECT_EQ(exit.identifier, "walkthrough.exit");
  EXPECT_EQ(exit.anchor, "sampleExit");
}

// Clearing is possible when a Read is loaded or one is in progress, and never while an Apply runs.
// The reading row has nothing loaded, yet allows it; the last row has a Read loaded, yet refuses
// it.
TEST(WorkspaceTopBarState, MenuClearSnapshotRule) {
  struct Case {
    const char* name;
    std::function<void(WorkspaceModel&)> arrange;
    bool canClear;
  };
  const std::vector<Case> cases = {
      {"nothing loaded", [](WorkspaceModel&) {}, false},
      {"nothing loaded, reading", [](WorkspaceModel& m) { m.readSession().provisioningRead.set(true); }, true},
      {"Read loaded", [](WorkspaceModel& m) { testing::loadRead(m, testing::numberedRead("01")); }, true},
      {"Read loaded, applying",
       [](WorkspaceModel& m) {
         testing::loadRead(m, testing::numberedRead("01"));
         m.apply().isApplying.set(true);
       },
       false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    testing::WorkspaceHarness harness;
    RecordingWindow window;
    const auto model = makeTopBarModel(harness, false);
    test.arrange(*model);
    const chrome::WorkspaceMenuActions actions =
        workspaceMenuActions(model, harness.executor, window.closures(false, false));
    EXPECT_EQ(actions.readActions.canClearSnapshot, test.canClear);
    // An owner's menu has recovery actions, and the pointer-like value must be set before it is
    // read. Their writing flag has to match the model's Apply flag.
    ASSERT_TRUE(actions.recoveryActions);
    EXPECT_EQ(actions.recoveryActions->isWriting, model->apply().isApplying.get());
  }
}

TEST(WorkspaceTopBarState, MenuActionsReachTheWindowAndTheModel) {
  testing::WorkspaceHarness harness;
  RecordingWindow window;
  const auto model = makeTopBarModel(harness, false);
  // A failed setup is enough for the menu to offer failure details; no read has to be attempted.
  model->setupFailed.set(true);
  chrome::WorkspaceMenuActions actions = workspaceMenuActions(model, harness.executor, window.closures(false, false));
  EXPECT_TRUE(actions.readActions.hasReadFailure);
  EXPECT_FALSE(actions.openWalkthrough) << "a window without a replay closure";
  actions.readActions.showReadFailureDetails();
  EXPECT_EQ(window.failureDetails, 1);
  // The five entries are called in a fixed order, and the recorded list must match it. Two entries
  // wired to each other's destination would therefore be noticed.
  actions.openSettings();
  actions.openSupport();
  actions.openPrivacy();
  actions.openGuide();
  actions.openAIIntegration();
  EXPECT_EQ(window.destinations,
            (std::vector<WorkspaceDestination>{WorkspaceDestination::settings, WorkspaceDestination::support,
                                               WorkspaceDestination::privacy, WorkspaceDestination::guide,
                                               WorkspaceDestination::aiIntegration}));

  // Built again with a replay closure, since the menu decides on the walkthrough entry when it is
  // made. Both menus report to the same recording window.
  actions = workspaceMenuActions(model, harness.executor, window.closures(false, true));
  ASSERT_TRUE(actions.openWalkthrough);
  actions.openWalkthrough();
  EXPECT_EQ(window.replays, 1);
}

// The draft equals the Read, so nothing would be lost and the clear must go through without
// asking. An empty list of discard prompts shows that no question was put.
TEST(WorkspaceTopBarState, MenuClearsALoadedSnapshotWithoutUnsavedWork) {
  testing::WorkspaceHarness harness;
  RecordingWindow window;
  const auto model = makeTopBarModel(harness, false);
  testing::loadRead(*model, testing::numberedRead("01"));
  const chrome::WorkspaceMenuActions actions =
      workspaceMenuActions(model, harness.executor, window.closures(false, false));
  actions.readActions.clearSnapshot();
  EXPECT_TRUE(model->readSession().capture.get()) << "the clear runs as the model's task";
  // Clearing finishes later than the call, so the harness is run until the capture is gone.
  // Checking the prompts before that would prove little, as one could still appear.
  EXPECT_TRUE(harness.runUntil([&] { return !model->readSession().capture.get(); }));
  EXPECT_TRUE(harness.dialogs.discardPrompts.empty());
}

}  // namespace
}  // namespace tessaloom::ui::window
