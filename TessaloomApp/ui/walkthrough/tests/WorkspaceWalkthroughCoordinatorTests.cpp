/*
 * Tests the coordinator that leads a learner through 37 instructions, indexes 0 to 36, in a
 * practice workspace. A gesture changes the model's draft, the coordinator learns of it on a later
 * executor turn, stores a preset as the starting state of the next instruction and moves its
 * index. Tests therefore settle or drain before they read the outcome of a gesture. Back and Next
 * install such presets, and handler methods are called directly where a test needs an event that
 * no gesture gives. The last test covers the object that passes changes on to a window.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCoordinator.h"
#include "TessaloomApp/ui/walkthrough/tests/WalkthroughPracticeFixture.h"
#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/editor/LayoutEditor.h"

namespace tessaloom::ui::walkthrough::coordinator_tests {
namespace {

namespace tt = tessaloom::testing;
using C = WorkspaceWalkthroughCue;
using Coordinator = WorkspaceWalkthroughCoordinator;
using model::Item;
using testing::PracticeWalk;
using Mode = editor::OrganizationMode;

Item app(const char* id) { return Item::app(id); }

// Gives the action a fresh random id. An id that was already counted is ignored, so an event built
// here can be turned down only for another reason, such as an action that does not fit the current
// instruction.
workspace::WorkspacePracticeActionEvent event(workspace::WorkspacePracticeAction action) {
  return {crypto::Uuid::random(), std::move(action)};
}

// Plays the learner's steps in order, each starting from what the previous ones left. The loop
// index is the expected instruction index, the position in labels and, plus one, the key of the
// preset the step must leave behind: after step 0, presets must contain key 1.
TEST(WorkspaceWalkthroughCoordinator, ALearnerWalksEveryInstructionWithThePracticeWorkspacesOwnGestures) {
  PracticeWalk w;
  // The progress label of each instruction before the closing one.
  const std::vector<std::string> labels = {
      "1 of 11", "2 of 11", "3 of 11", "4 of 11",  "4 of 11",  "4 of 11",  "4 of 11",  "5 of 11",  "5 of 11",
      "6 of 11", "6 of 11", "6 of 11", "6 of 11",  "6 of 11",  "7 of 11",  "7 of 11",  "7 of 11",  "7 of 11",
      "7 of 11", "7 of 11", "7 of 11", "7 of 11",  "7 of 11",  "8 of 11",  "8 of 11",  "9 of 11",  "9 of 11",
      "9 of 11", "9 of 11", "9 of 11", "10 of 11", "10 of 11", "10 of 11", "10 of 11", "10 of 11", "11 of 11"};
  const std::vector<testing::LearnerStep>& steps = testing::learnerSteps();
  // There is one step fewer than there are instructions, because the closing one asks for no
  // gesture. labels has 36 entries too, so a longer list of steps would read past its end.
  ASSERT_EQ(steps.size(), 36u);
  for (size_t index = 0; index < steps.size(); ++index) {
    const testing::LearnerStep& step = steps[index];
    SCOPED_TRACE(rawValue(step.cue));
    ASSERT_EQ(w.index(), static_cast<int>(index));
    ASSERT_EQ(w.coordinator->currentCue(), step.cue);
    EXPECT_EQ(w.coordinator->displayedCue(), step.cue);
    // The label counts lessons, not instructions, so neighbours can share one: indexes 3 to 6 all
    // show "4 of 11". The flag is true at index 0 alone.
    EXPECT_EQ(w.coordinator->progress(), (WorkspaceWalkthroughProgress{labels[index], index == 0}));
    step.act(w);
    // The index moves on a later turn, so the test has to wait for it. A failed wait ends the
    // test, since the steps after it would start from the wrong instruction, and the navigation
    // error is printed as a hint to the cause.
    ASSERT_TRUE(w.settle([&] { return w.index() == static_cast<int>(index) + 1; }))
        << w.coordinator->navigationError().get().value_or("no message");
    EXPECT_EQ(w.coordinator->navigationError().get(), std::nullopt);
    // The instruction just completed is remembered with the learner's own result.
    ASSERT_TRUE(w.coordinator->presets().contains(static_cast<int>(index) + 1));
  }
  EXPECT_EQ(w.coordinator->currentCue(), C::complete);
  EXPECT_EQ(w.coordinator->step(), Coordinator::Step::complete);
  EXPECT_EQ(w.coordinator->progress(), (WorkspaceWalkthroughProgress{"11 of 11", false}));
  EXPECT_FALSE(w.coordinator->isShowingSimulatedApply().get());
  EXPECT_TRUE(w.coordinator->simulatedApplySummary().get());

  // The learner's own steps were kept: the renamed page, first in the order, holds the group.
  const workspace::WorkspacePracticePreset& modes =
      w.coordinator->presets().at(walkthroughSequenceIndex(C::choosePreserveMode));
  // A preset is the state its instruction starts from, so this one carries the outcome of the
  // editing before it. The four placements are the group taken out of the bank, which is why the
  // bank is empty.
  ASSERT_TRUE(modes.layout);
  const model::Page& first = modes.layout->pages->front();
  EXPECT_EQ(first.customName, std::optional<std::string>("Games"));
  EXPECT_EQ(first.placements->size(), 4u);
  EXPECT_TRUE(modes.layout->bank->empty());
  // Both modes' results were carried to the end, none of them prepared for a skipped lesson.
  const workspace::WorkspacePracticePreset& last = w.coordinator->presets().at(36);
  ASSERT_EQ(last.results.size(), 2u);
  for (const auto& [mode, result] : last.results) EXPECT_FALSE(result.wasPreparedForSkippedLesson);

  // Next does nothing at the end.
  w.coordinator->goNext(*w.model);
  w.drain();
  EXPECT_EQ(w.index(), 36);
}

// Works without a PracticeWalk, because the model must have been used before the coordinator
// exists. make() has to replace leftover guidance, and only a token other than the one already
// present may complete the Read.
TEST(WorkspaceWalkthroughCoordinator, StartsAtTheReadAndCountsNothingThatCameBefore) {
  tt::WorkspaceHarness harness;
  auto model = tt::makeSamplePhoneModel(harness);
  model->buttonGuidance.set({workspace::WorkspaceButtonGuidance::Action::apply, true, crypto::Uuid::random()});
  model->readSession().readIPhone();
  ASSERT_TRUE(harness.runUntil([&] { return model->readSession().capture.get().has_value(); }));
  const crypto::Uuid earlierRead = model->readSession().readAcceptanceToken.get();

  auto coordinator = Coordinator::make(model, harness.executor);
  EXPECT_EQ(coordinator->instructionIndex().get(), 0);
  EXPECT_EQ(coordinator->step(), Coordinator::Step::loadSample);
  // The model already holds a capture, yet instruction 0 is remembered as blank. That is what lets
  // Back return to an empty workspace later.
  EXPECT_EQ(coordinator->presets().at(0), blankPracticePreset());
  EXPECT_EQ(model->buttonGuidance.get(),
            (workspace::WorkspaceButtonGuidance{workspace::WorkspaceButtonGuidance::Action::read, true, std::nullopt}));

  // The Read accepted before the walkthrough started never completes its first instruction.
  coordinator->handleReadAccepted(earlierRead);
  EXPECT_EQ(coordinator->instructionIndex().get(), 0);
  // A new one does.
  coordinator->handleReadAccepted(crypto::Uuid::random());
  EXPECT_EQ(coordinator->instructionIndex().get(), 1);
}

// installPreset jumps straight to an index, so a row needs none of the instructions before it.
// Indexes 35 and 36 share the label "11 of 11" and differ only in their step, so the label alone
// cannot tell whether the walkthrough is over.
TEST(WorkspaceWalkthroughCoordinator, ProgressStepAndTheDeviceControlFollowTheInstruction) {
  PracticeWalk w;
  struct Case {
    int index;
    const char* label;
    bool first;
    Coordinator::Step step;
    std::optional<workspace::WorkspacePracticeDeviceControl> control;
  };
  for (const Case& c : std::vector<Case>{
           {0, "1 of 11", true, Coordinator::Step::loadSample, workspace::WorkspacePracticeDeviceControl::read},
           {1, "2 of 11", false, Coordinator::Step::editing, workspace::WorkspacePracticeDeviceControl::sync},
           {3, "4 of 11", false, Coordinator::Step::editing, std::nullopt},
           {6, "4 of 11", false, Coordinator::Step::editing, std::nullopt},
           {7, "5 of 11", false, Coordinator::Step::editing, std::nullopt},
           {35, "11 of 11", false, Coordinator::Step::editing, std::nullopt},
           {36, "11 of 11", false, Coordinator::Step::complete, std::nullopt},
       }) {
    SCOPED_TRACE(c.index);
    ASSERT_TRUE(w.coordinator->installPreset(c.index, tt::sampleLessonPreset()));
    EXPECT_EQ(w.coordinator->progress(), (WorkspaceWalkthroughProgress{c.label, c.first}));
    EXPECT_EQ(w.coordinator->lessonIndex(), lesson(walkthroughSequence()[c.index]) - 1);
    EXPECT_EQ(w.coordinator->step(), c.step);
    EXPECT_EQ(w.model->practice().practiceDeviceControl.get(), c.control);
  }
}

// Next completes an instruction for the learner, and Back installs the preset stored under the
// previous index. The test follows both at the start, with an item in hand, and when an
// instruction is done again with another outcome.
TEST(WorkspaceWalkthroughCoordinator, BackAndNextInstallTheRememberedStartingStates) {
  PracticeWalk w;
  // Back at the first instruction does nothing.
  w.coordinator->goBack(*w.model);
  EXPECT_EQ(w.index(), 0);

  // Next at the Read loads the sample.
  ASSERT_TRUE(w.next());
  EXPECT_EQ(w.coordinator->currentCue(), C::syncSampleActivity);
  ASSERT_TRUE(w.model->draft().editor().get());
  EXPECT_EQ(w.model->draft().editor().get()->current(), workspace::makeWalkthroughSampleLayout());
  EXPECT_EQ(w.model->practice().practiceDeviceControl.get(), workspace::WorkspacePracticeDeviceControl::sync);

  // Back returns to the blank workspace.
  w.coordinator->goBack(*w.model);
  w.drain();
  EXPECT_EQ(w.index(), 0);
  EXPECT_FALSE(w.model->draft().editor().get());
  EXPECT_FALSE(w.model->readSession().capture.get());

  // Further on, Back puts the item back into the hand.
  ASSERT_TRUE(w.nextUntil(5));  // pickUpSwapApp
  w.coordinator->goBack(*w.model);
  w.drain();
  EXPECT_EQ(w.coordinator->currentCue(), C::placeApp);
  ASSERT_TRUE(w.model->draft().itemPickup.get());
  // This instruction starts with the app in hand, so its preset has to restore the pickup as well
  // as the layout. Otherwise the learner would have nothing to place.
  EXPECT_EQ(w.model->draft().itemPickup.get()->item(), app("sample-notes"));
  // Going back keeps the later presets...
  EXPECT_TRUE(w.coordinator->presets().contains(5));

  // ...until the instruction is completed again, this time by the learner on another page.
  w.model->draft().dropItem(model::MoveDestination::page("sample-home-two", 3, 5));
  ASSERT_TRUE(w.settle([&] { return w.index() == 5; }));
  // Index 5 already had a preset from the earlier Next. It must now hold the learner's own drop,
  // or a later Back would bring back a placement the learner did not make.
  const workspace::WorkspacePracticePreset& replaced = w.coordinator->presets().at(5);
  EXPECT_EQ(itemLocation(app("sample-notes"), *replaced.layout), model::MoveDestination::page("sample-home-two", 3, 5));
  EXPECT_EQ(w.coordinator->presets().rbegin()->first, 5);
}

TEST(WorkspaceWalkthroughCoordinator, TheLearnersNewFolderIsRememberedWhereTheyPlacedIt) {
  // The drop reports the placed folder before it ends the folder's creation; the layout the
  // next instruction starts from is the one the drop left.
  PracticeWalk w;
  ASSERT_TRUE(w.nextUntil(walkthroughSequenceIndex(C::placeMenuFolder)));
  const model::MoveDestination placed = model::MoveDestination::page("sample-home-four", 3, 5);
  w.model->draft().dropItem(placed);
  ASSERT_TRUE(w.settle([&] { return w.coordinator->currentCue() == C::pickUpNewFolderApp; }));
  const Item folder = Item::folder("sample-new-folder-1");
  ASSERT_EQ(itemLocation(folder, *w.model->draft().workingLayout()), placed);
  // The model's layout was checked first, so a mismatch here points to the stored preset and not
  // to the drop.
  EXPECT_EQ(itemLocation(folder, *w.coordinator->presets().at(w.index()).layout), placed);
}

// Holds the walkthrough at renameAddedPage and sends three events that must not count: one with a
// used id, one whose action belongs to another instruction, and one published before the
// instruction was installed again. If any got through, the cue would change.
TEST(WorkspaceWalkthroughCoordinator, AnEventCountsOnceAndOnlyForTheCurrentInstruction) {
  PracticeWalk w;
  ASSERT_TRUE(w.nextUntil(walkthroughSequenceIndex(C::addPage)));
  w.model->draft().insertPage(1);
  const std::optional<workspace::WorkspacePracticeActionEvent> added =
      w.model->practice().successfulPracticeAction.get();
  ASSERT_TRUE(added);
  ASSERT_TRUE(w.settle([&] { return w.coordinator->currentCue() == C::renameAddedPage; }));
  // The added page's id is stored in the preset, so that returning to the rename still tells which
  // page is meant.
  EXPECT_EQ(w.coordinator->presets().at(w.index()).addedPageID, w.model->draft().lastInsertedPageID.get());

  // The same event again, even dressed as the next instruction's, does not count.
  workspace::WorkspacePracticeActionEvent again{added->id,
                                                {workspace::WorkspacePracticeAction::Simple::renamedAddedPage}};
  w.coordinator->handlePracticeAction(again, std::nullopt, std::nullopt);
  EXPECT_EQ(w.coordinator->currentCue(), C::renameAddedPage);
  // A gesture of another instruction does not count either.
  w.coordinator->handlePracticeAction(event({workspace::WorkspacePracticeAction::Simple::closedFolder}), std::nullopt,
                                      std::nullopt);
  EXPECT_EQ(w.coordinator->currentCue(), C::renameAddedPage);
  // Nor one still pending when the instruction was installed again.
  w.model->draft().beginPageRename(*w.model->draft().lastInsertedPageID.get());
  w.model->draft().setPageRenameDraft("Games");
  w.model->draft().commitPageRename();
  // The commit must have published a new event by now, or the drain below would prove nothing.
  ASSERT_NE(w.model->practice().successfulPracticeAction.get(), added);
  // Installs the same index before any turn has run. The pending rename fits the instruction and
  // has a new id, so only this second install can rule it out.
  ASSERT_TRUE(w.coordinator->installPreset(w.index(), w.coordinator->presets().at(w.index())));
  w.drain();
  EXPECT_EQ(w.coordinator->currentCue(), C::renameAddedPage);
}

// Tells two failures apart by their messages: a preset the model refuses to install, and a next
// state that cannot be built from the learner's layout. In both the index stays, so the learner
// can try again.
TEST(WorkspaceWalkthroughCoordinator, FailuresKeepTheInstructionAndSayWhatToDo) {
  PracticeWalk w;
  ASSERT_TRUE(w.nextUntil(3));

  // The model refuses a preset.
  workspace::WorkspacePracticePreset refused = tt::sampleLessonPreset();
  refused.layout->grid = model::Grid{2, 2};
  EXPECT_FALSE(w.coordinator->installPreset(4, refused));
  EXPECT_EQ(w.index(), 3);
  EXPECT_EQ(w.coordinator->navigationError().get(), std::string(kWalkthroughInstallFailure));
  EXPECT_FALSE(w.coordinator->isInstallingPreset());
  w.coordinator->clearNavigationError();

  // The next instruction cannot be built from what the learner did.
  ASSERT_TRUE(w.nextUntil(walkthroughSequenceIndex(C::renameAddedPage)));
  const int index = w.index();
  model::Layout tooLong = *w.model->draft().workingLayout();
  // The 70-character page name is what makes this layout unusable. The action itself fits the
  // current instruction, so the event gets as far as building the next preset and fails there.
  tooLong.pages.edit()[1].customName = std::string(70, 'x');
  w.coordinator->handlePracticeAction(event({workspace::WorkspacePracticeAction::Simple::renamedAddedPage}), tooLong,
                                      std::nullopt);
  EXPECT_EQ(w.index(), index);
  EXPECT_EQ(w.coordinator->navigationError().get(), std::string(kWalkthroughBuildFailure));

  // A successful step clears the message.
  ASSERT_TRUE(w.next());
  EXPECT_EQ(w.coordinator->navigationError().get(), std::nullopt);
}

// The instruction after an optimise step needs a mode result, which the model produces over later
// turns. goNext therefore only starts the work and raises a flag that blocks navigation, and the
// index moves once the result has arrived.
TEST(WorkspaceWalkthroughCoordinator, NextAtAnOptimiseInstructionPreparesItsResultFirst) {
  PracticeWalk w;
  const int optimize = walkthroughSequenceIndex(C::optimizePreserveMode);
  ASSERT_TRUE(w.nextUntil(optimize));

  // A preparation that fails keeps the instruction.
  w.coordinator->goNext(*w.model);
  EXPECT_TRUE(w.coordinator->isPreparingSkippedComparison().get());
  EXPECT_FALSE(w.coordinator->canNavigate());
  w.model->practice().practiceModeComparisonActive.set(false);  // the model can no longer prepare it
  // Waits for the flag to fall and not for the index to move, since a failure leaves the index
  // where it is.
  ASSERT_TRUE(w.settle([&] { return !w.coordinator->isPreparingSkippedComparison().get(); }));
  EXPECT_EQ(w.index(), optimize);
  EXPECT_EQ(w.coordinator->navigationError().get(), std::string(kWalkthroughComparisonFailure));

  // Next again prepares it and moves on with the prepared result.
  ASSERT_TRUE(w.next());
  EXPECT_EQ(w.coordinator->currentCue(), C::chooseTotalEfficiency);
  EXPECT_EQ(w.coordinator->navigationError().get(), std::nullopt);
  const workspace::WorkspacePracticePreset& preset = w.coordinator->presets().at(w.index());
  ASSERT_TRUE(preset.results.contains(Mode::preserveMyOrganization));
  // Marks a result that Next produced. In the full learner walk the same flag is false for both
  // modes.
  EXPECT_TRUE(preset.results.at(Mode::preserveMyOrganization).wasPreparedForSkippedLesson);
  EXPECT_EQ(preset.mode, Mode::preserveMyOrganization);
  EXPECT_EQ(preset.layout, w.model->draft().workingLayout());
  EXPECT_EQ(w.model->practice().practiceModeResults.get(), preset.results);
  EXPECT_TRUE(w.model->practice().practiceModeComparisonActive.get());
}

// end() lowers the coordinator's flag at once, while the model may still be at work. The test lets
// the model finish and checks that neither the index nor the message reacts.
TEST(WorkspaceWalkthroughCoordinator, EndingDuringAPreparationDropsItsResult) {
  PracticeWalk w;
  const int optimize = walkthroughSequenceIndex(C::optimizeTotalEfficiency);
  ASSERT_TRUE(w.nextUntil(optimize));
  w.coordinator->goNext(*w.model);
  ASSERT_TRUE(w.coordinator->isPreparingSkippedComparison().get());
  // The model's preview is on its way when the walkthrough ends.
  w.drain();
  // Makes sure the model has really begun. Ending any earlier would leave no late result to drop.
  ASSERT_TRUE(w.model->practice().preparingPracticeModeResultsForWalkthroughSkip.get());
  w.coordinator->end();
  EXPECT_FALSE(w.coordinator->isPreparingSkippedComparison().get());
  ASSERT_TRUE(w.settle([&] {
    return !w.model->analysis().analyzing.get() &&
           !w.model->practice().preparingPracticeModeResultsForWalkthroughSkip.get();
  }));
  w.drain();
  EXPECT_EQ(w.index(), optimize);
  EXPECT_EQ(w.coordinator->navigationError().get(), std::nullopt);

  // Nothing acts any more.
  EXPECT_FALSE(w.coordinator->canNavigate());
  w.coordinator->goBack(*w.model);
  w.coordinator->advance(std::nullopt, std::nullopt, true);
  // The mode has to match the fresh result below, so that the result would suit this instruction.
  // Only the ending then explains why it is ignored.
  ASSERT_EQ(w.model->analysis().organizationMode().get(), Mode::totalEfficiency);
  workspace::WorkspacePracticeModeResult fresh;
  fresh.mode = Mode::totalEfficiency;
  w.coordinator->handlePracticeModeResults({{Mode::totalEfficiency, fresh}});
  w.drain();
  EXPECT_EQ(w.index(), optimize);
}

// Raises one busy state at a time, on a walk of its own, so that nothing carries over to the next
// case. Index 2 has an instruction on either side, so both directions have somewhere to go.
TEST(WorkspaceWalkthroughCoordinator, BackAndNextWaitWhileTheModelIsBusy) {
  struct Case {
    const char* name;
    std::function<void(workspace::WorkspaceModel&)> busy;
  };
  for (const Case& c : std::vector<Case>{
           {"analysing", [](workspace::WorkspaceModel& m) { m.analysis().analyzing.set(true); }},
           {"syncing",
            [](workspace::WorkspaceModel& m) { m.analysis().phoneSyncPhase.set(workspace::PhoneSyncPhase::loading); }},
           {"discovering",
            [](workspace::WorkspaceModel& m) {
              m.analysis().phoneSyncPhase.set(workspace::PhoneSyncPhase::discovering);
            }},
           {"importing activity", [](workspace::WorkspaceModel& m) { m.analysis().activityImporting.set(true); }},
           {"applying", [](workspace::WorkspaceModel& m) { m.apply().isApplying.set(true); }},
       }) {
    SCOPED_TRACE(c.name);
    PracticeWalk w;
    ASSERT_TRUE(w.nextUntil(2));
    c.busy(*w.model);
    EXPECT_FALSE(w.coordinator->canNavigate());
    w.coordinator->goNext(*w.model);
    w.coordinator->goBack(*w.model);
    w.drain();
    EXPECT_EQ(w.index(), 2);
  }
  // Only a practice window steps the walkthrough.
  PracticeWalk w;
  tt::WorkspaceHarness ownerHarness;
  auto owner = tt::makeSamplePhoneModel(ownerHarness, false);
  // goNext is given the model of the window that asks. With the walk's own model, Next at index 0
  // would load the sample, so the unchanged index comes from passing a different model.
  w.coordinator->goNext(*owner);
  w.drain();
  EXPECT_EQ(w.index(), 0);
}

// Follows the summary through its life: prepare creates and shows it, dismiss hides it, finish
// hides it but keeps its contents and moves to the closing instruction, and Back clears it.
// prepare returns false away from its instruction and while the summary is already showing.
TEST(WorkspaceWalkthroughCoordinator, TheSimulatedApplySummary) {
  PracticeWalk w;
  const int simulated = walkthroughSequenceIndex(C::simulatedApply);
  // Not before its instruction.
  ASSERT_TRUE(w.nextUntil(3));
  EXPECT_FALSE(w.coordinator->prepareSimulatedApply(*w.model));
  ASSERT_TRUE(w.nextUntil(simulated));

  ASSERT_TRUE(w.coordinator->prepareSimulatedApply(*w.model));
  ASSERT_TRUE(w.coordinator->simulatedApplySummary().get());
  // The expected value compares the layout captured by the Read with the present draft, so the
  // summary covers what has changed since the Read.
  EXPECT_EQ(*w.coordinator->simulatedApplySummary().get(),
            workspace::WorkspaceApplyChangeSummary(w.model->readSession().capture.get()->layout,
                                                   *w.model->draft().workingLayout()));
  EXPECT_TRUE(w.coordinator->isShowingSimulatedApply().get());
  EXPECT_FALSE(w.coordinator->prepareSimulatedApply(*w.model));
  // While it shows, Back and Next wait.
  w.coordinator->goBack(*w.model);
  w.coordinator->goNext(*w.model);
  EXPECT_EQ(w.index(), simulated);

  // "Back to walkthrough" only hides it; Simulate Apply works again.
  w.coordinator->dismissSimulatedApply();
  EXPECT_EQ(w.index(), simulated);
  EXPECT_TRUE(w.coordinator->prepareSimulatedApply(*w.model));

  // "Finish walkthrough" moves to the closing instruction, keeping the summary.
  w.coordinator->finishSimulatedApply();
  EXPECT_EQ(w.coordinator->currentCue(), C::complete);
  EXPECT_FALSE(w.coordinator->isShowingSimulatedApply().get());
  EXPECT_TRUE(w.coordinator->simulatedApplySummary().get());
  w.coordinator->finishSimulatedApply();
  EXPECT_EQ(w.coordinator->currentCue(), C::complete);

  // Back installs the instruction again and clears the summary.
  w.coordinator->goBack(*w.model);
  EXPECT_EQ(w.index(), simulated);
  EXPECT_FALSE(w.coordinator->simulatedApplySummary().get());
}

// currentCue is the instruction still to be completed, and displayedCue is what the callout tells
// the learner. They part when the instruction needs something in hand that the learner no longer
// holds, and meet again once the right item or group is picked up.
TEST(WorkspaceWalkthroughCoordinator, TheCalloutFallsBackToThePickUpInstruction) {
  PracticeWalk w;
  ASSERT_TRUE(w.nextUntil(walkthroughSequenceIndex(C::placeApp)));
  EXPECT_EQ(w.coordinator->displayedCue(), C::placeApp);

  // Notes dropped into the App Bank: not placed, and nothing in hand.
  w.model->draft().dropItem(model::MoveDestination::bank());
  w.drain();
  EXPECT_EQ(w.coordinator->currentCue(), C::placeApp);
  EXPECT_FALSE(w.model->draft().itemPickup.get());
  EXPECT_EQ(w.coordinator->displayedCue(), C::pickUpApp);
  EXPECT_EQ(instruction(w.coordinator->displayedCue()), "Click this app to pick it up.");
  EXPECT_EQ(targetAnchor(w.coordinator->displayedCue()), WorkspaceWalkthroughAnchor::sampleApp);
  // Another app in hand is not enough.
  w.pickUp(app("sample-photos"));
  EXPECT_EQ(w.coordinator->displayedCue(), C::pickUpApp);
  w.model->draft().clearCarryAndSelection();
  // Notes in hand again.
  w.pickUp(app("sample-notes"), true);
  w.drain();
  EXPECT_EQ(w.coordinator->displayedCue(), C::placeApp);
  // Placing them shows the instruction until the walkthrough has moved on.
  w.model->draft().dropItem(model::MoveDestination::page("sample-home-one", 3, 5));
  // No turn has run since the drop, so the index has not moved yet. The callout must not jump back
  // to the pick-up text in this short gap.
  EXPECT_EQ(w.coordinator->displayedCue(), C::placeApp);
  w.drain();
  EXPECT_EQ(w.coordinator->currentCue(), C::pickUpSwapApp);

  // The double-click folder: once made, its instruction stays although nothing is held.
  ASSERT_TRUE(w.nextUntil(walkthroughSequenceIndex(C::doubleClickToCreateFolder)));
  w.model->draft().createFolderFromHeldItems(app("sample-podcasts"), "sample-home-one", {40, 40});
  EXPECT_FALSE(w.model->draft().itemPickup.get());
  EXPECT_EQ(w.coordinator->displayedCue(), C::doubleClickToCreateFolder);

  // The group lesson: three of the four apps are not the group the lesson holds.
  ASSERT_TRUE(w.nextUntil(walkthroughSequenceIndex(C::placeGroupInBank)));
  EXPECT_EQ(w.coordinator->displayedCue(), C::placeGroupInBank);
  w.model->draft().clearCarryAndSelection();
  w.drain();
  EXPECT_EQ(w.coordinator->displayedCue(), C::selectPageGroup);
  // Both calls must return the same container for this range to be valid. Adding 3 takes the first
  // three items and leaves one out.
  const std::vector<Item> three(walkthroughSampleBankItems().begin(), walkthroughSampleBankItems().begin() + 3);
  w.selectGroup(editor::ItemGroupSource::page("sample-home-three"), three, false);
  ASSERT_TRUE(w.model->draft().groupPickup.get());
  // A group is in hand now, but holding just any group is not enough: its items must be the
  // lesson's full set.
  EXPECT_EQ(w.coordinator->displayedCue(), C::selectPageGroup);
  EXPECT_EQ(instruction(w.coordinator->displayedCue()), instruction(C::selectPageGroup));
}

}  // namespace
}  // namespace tessaloom::ui::walkthrough::coordinator_tests

namespace tessaloom::ui::walkthrough::coordinator_tests {
namespace {

// changes() is a counter that a window can watch. It rises on a later turn, once the coordinator
// has finished changing, so that a window reacting to it does not read half-updated state.
TEST(WorkspaceWalkthroughObservation, TellsTheWindowOnALaterTurnAndOnlyWithACoordinator) {
  PracticeWalk w;
  const uint64_t before = w.observation.changes().get();
  w.coordinator->clearNavigationError();
  EXPECT_EQ(w.observation.changes().get(), before) << "not while the coordinator is still changing";
  w.drain();
  EXPECT_GT(w.observation.changes().get(), before);

  // The owner's window observes nothing.
  WorkspaceWalkthroughObservation owner(w.model, nullptr, w.harness.executor);
  EXPECT_FALSE(owner.coordinator());
  w.pickUp(Item::app("sample-notes"));
  w.coordinator->clearNavigationError();
  w.drain();
  // This observation shares the model used by the walk, so the pick-up happens on a model it was
  // given. The count must stay at zero because it has no coordinator.
  EXPECT_EQ(owner.changes().get(), 0u);

  // A change announced before the coordinator went away is dropped with it.
  const std::weak_ptr<Coordinator> gone = w.coordinator;
  w.model->readSession().readIPhone();
  // Released after the change and before any turn has run, so the notification is still pending.
  // The expired weak pointer shows that neither the observation nor a waiting task keeps the
  // coordinator alive.
  w.coordinator.reset();
  EXPECT_FALSE(gone.lock());
  ASSERT_TRUE(w.settle([&] { return w.model->readSession().capture.get().has_value(); }));
  w.drain();
  EXPECT_FALSE(w.observation.coordinator());
}

}  // namespace
}  // namespace tessaloom::ui::walkthrough::coordinator_tests
