/*
 * Checks the free functions that decide what the workspace window shows, disables, highlights and
 * offers in its menus, for an owner's workspace and for a practice session. Most tests run a table
 * of cases: a case builds its own harness and model, sets published flags such as isApplying
 * directly instead of starting real work, and compares the function's answer with the row. The
 * walkthrough reaches most of these functions as a pointer, with null meaning that none is
 * running. The model and the coordinator share the harness's executor, so the harness is declared
 * first and outlives both.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCoordinator.h"
#include "TessaloomApp/ui/walkthrough/tests/WalkthroughPracticeFixture.h"
#include "TessaloomApp/ui/window/WorkspaceWindowMenuValues.h"
#include "TessaloomApp/ui/window/WorkspaceWindowRules.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomLayout/editor/PageReorder.h"
#include "test-support/DraftStoreFixtures.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePersistenceFixtures.h"
#include "test-support/WorkspacePracticeFixtures.h"

namespace tessaloom::ui::window {
namespace {

namespace tt = tessaloom::testing;

using Coordinator = walkthrough::WorkspaceWalkthroughCoordinator;
using Cue = walkthrough::WorkspaceWalkthroughCue;

// A walkthrough over `model` at the instruction `index`.
std::shared_ptr<Coordinator> coordinatorAt(tt::WorkspaceHarness& harness,
                                           const std::shared_ptr<workspace::WorkspaceModel>& model, int index) {
  // The preset puts the walkthrough at the wanted index directly, so a case need not satisfy the
  // instructions before it. The coordinator runs on the same executor as the model.
  std::shared_ptr<Coordinator> coordinator = Coordinator::make(model, harness.executor);
  coordinator->installPreset(index, tt::sampleLessonPreset());
  return coordinator;
}

// Practice is chosen through the dependencies, which are moved into the model as it is made, so
// the flag has to be set before that call.
std::shared_ptr<workspace::WorkspaceModel> makeModel(tt::WorkspaceHarness& harness, bool practice) {
  auto dependencies = harness.dependencies();
  dependencies.isPracticeSession = practice;
  return harness.make(std::move(dependencies));
}

// Practice shows the panel whatever the other two inputs say. Outside practice it takes both the
// stored setting and the absence of a coordinator, so {false, true, true} gives false: a
// walkthrough hides a panel that the setting would keep shown.
TEST(WorkspaceWindowRules, ThePanelShowsInPracticeOrWhenKeptShownWithoutAWalkthrough) {
  struct Case {
    bool practice, stored, coordinator, shown;
  };
  for (const Case& c : std::vector<Case>{
           {true, false, true, true},
           {true, false, false, true},
           {true, true, true, true},
           {false, true, false, true},
           {false, true, true, false},
           {false, false, false, false},
       }) {
    // Message writes a bool as a word, so the row {false, true, false} is traced as
    // "falsetruefalse", in the order practice, stored, coordinator.
    SCOPED_TRACE(::testing::Message() << c.practice << c.stored << c.coordinator);
    EXPECT_EQ(workspacePanelShown(c.practice, c.stored, c.coordinator), c.shown);
  }
}

// The first row is the one state that shows the card. The other rows turn on exactly one condition
// each, so a failing row names the condition that the rule ignored.
TEST(WorkspaceWindowRules, TheStartCardCoversOnlyAnIdleEmptyOwnersWorkspace) {
  struct Case {
    const char* name;
    bool practice, read, applying, coordinator, shown;
  };
  for (const Case& c : std::vector<Case>{
           {"empty and idle", false, false, false, false, true},
           {"a Read is loaded", false, true, false, false, false},
           {"an Apply runs", false, false, true, false, false},
           {"a walkthrough runs", false, false, false, true, false},
           {"a practice session", true, false, false, false, false},
       }) {
    SCOPED_TRACE(c.name);
    tt::WorkspaceHarness harness;
    const auto model = makeModel(harness, c.practice);
    if (c.read) tt::loadRead(*model, tt::sampleRead());
    model->apply().isApplying.set(c.applying);
    // The coordinator is made in every row and only the pointer handed over differs, so the answer
    // must follow the argument and not the mere existence of a walkthrough on the model.
    const std::shared_ptr<Coordinator> coordinator = Coordinator::make(model, harness.executor);
    EXPECT_EQ(workspaceShowsStartCard(*model, c.coordinator ? coordinator.get() : nullptr), c.shown);
  }
}

// In an owner's window only a running apply disables the column; index 36 has no effect there. In
// practice the rows at 2 and 3 pin the first usable step, index 3, and the row at 36 shows the
// column disabled again at the end. Practice with a null coordinator counts as disabled.
TEST(WorkspaceWindowRules, ThePagesColumnIsDisabledByAnApplyAndByTheWalkthroughsEarlyAndLastSteps) {
  struct Case {
    const char* name;
    bool practice, applying, coordinator;
    int instruction;
    bool disabled;
  };
  for (const Case& c : std::vector<Case>{
           {"owner's window", false, false, false, 3, false},
           {"owner's window while applying", false, true, false, 3, true},
           {"owner's window ignores the walkthrough", false, false, true, 36, false},
           {"practice without a coordinator", true, false, false, 9, true},
           {"practice at the fourth lesson", true, false, true, 3, false},
           {"practice in the third lesson", true, false, true, 2, true},
           {"practice at the closing instruction", true, false, true, 36, true},
           {"practice while applying", true, true, true, 9, true},
       }) {
    SCOPED_TRACE(c.name);
    tt::WorkspaceHarness harness;
    const auto model = makeModel(harness, c.practice);
    // Rows that pass null still install their instruction, but the rule cannot see it: "practice
    // without a coordinator" has index 9 and is disabled because of the null pointer alone.
    const std::shared_ptr<Coordinator> coordinator = coordinatorAt(harness, model, c.instruction);
    model->apply().isApplying.set(c.applying);
    EXPECT_EQ(workspacePagesColumnDisabled(*model, c.coordinator ? coordinator.get() : nullptr), c.disabled);
  }
}

// The map lists only the cues that have an anchor in the column, and several share one:
// sampleDestination serves placeApp, placeMenuFolder and placeNewFolder. A cue missing from the
// map is expected to highlight nothing.
TEST(WorkspaceWindowRules, TheColumnIsHighlightedOnlyForItsOwnAnchors) {
  // The anchors the column draws, at the instructions that point at them.
  const std::map<Cue, std::string> highlighted = {
      {Cue::placeApp, "sampleDestination"},
      {Cue::placeWidget, "sampleWidgetDestination"},
      {Cue::holdAtFolderEdge, "sampleFolderEdge"},
      {Cue::placeFolderApp, "sampleFolderSlot"},
      {Cue::createFolderFromMenu, "sampleBlankSpot"},
      {Cue::addAppToNewFolder, "sampleFolderSlot"},
      {Cue::placeMenuFolder, "sampleDestination"},
      {Cue::placeNewFolder, "sampleDestination"},
      {Cue::selectPageGroup, "sampleGroupArea"},
      {Cue::selectBankGroup, "sampleBankGroupArea"},
      {Cue::placeBankGroupOnNewPage, "sampleAddedPageDestination"},
  };
  // Next puts into the hand what each instruction needs, so each shows its own anchor.
  walkthrough::testing::PracticeWalk w;
  // One walk is carried through all indexes up to and including placeBankGroupOnNewPage, so each
  // pass starts from the state the previous one left. That is why the two checks on position are
  // ASSERTs: once the walk is off course, the later comparisons would mean nothing.
  for (int index = 0; index <= walkthrough::walkthroughSequenceIndex(Cue::placeBankGroupOnNewPage); ++index) {
    const Cue cue = walkthrough::walkthroughSequence()[index];
    SCOPED_TRACE(walkthrough::rawValue(cue));
    ASSERT_TRUE(w.nextUntil(index));
    ASSERT_EQ(w.coordinator->displayedCue(), cue);
    const auto found = highlighted.find(cue);
    EXPECT_EQ(workspaceWalkthroughHighlight(w.coordinator.get()),
              found == highlighted.end() ? std::nullopt : std::optional<std::string>(found->second));
  }
  // A drop instruction with nothing in hand points at what to pick up.
  w.model->draft().clearCarryAndSelection();
  // The walk has not been stepped back. At this same position the loop just saw
  // placeBankGroupOnNewPage with sampleAddedPageDestination; emptying the hand alone changes the
  // displayed cue, and the highlight follows the displayed cue.
  EXPECT_EQ(w.coordinator->displayedCue(), Cue::selectBankGroup);
  EXPECT_EQ(workspaceWalkthroughHighlight(w.coordinator.get()), std::optional<std::string>("sampleBankGroupArea"));
  EXPECT_EQ(workspaceWalkthroughHighlight(nullptr), std::nullopt);
}

// Three groups of rules share one model here, so the order of the steps matters: each popup source
// is tried while the others are off, and the carrying checks come last because they change the
// draft.
TEST(WorkspaceWindowRules, PopupsActivityAndCarrying) {
  tt::WorkspaceHarness harness;
  const auto model = makeModel(harness, false);
  EXPECT_FALSE(workspacePopupPresented(*model, false, false));
  EXPECT_TRUE(workspacePopupPresented(*model, true, false));
  EXPECT_TRUE(workspacePopupPresented(*model, false, true));
  model->apply().applyFeedback.set("Applied.");
  EXPECT_TRUE(workspacePopupPresented(*model, false, false));
  // Cleared first, so that the next expectation can only be met by the write presentation.
  model->apply().applyFeedback.set(std::nullopt);
  // A default-constructed value is enough, since the rule looks at whether a presentation is there
  // and not at what it holds.
  model->apply().writePresentation.set(workspace::WorkspaceWritePresentation{});
  EXPECT_TRUE(workspacePopupPresented(*model, false, false));

  EXPECT_TRUE(workspaceActive(WorkspaceDestination::workspace, false));
  EXPECT_FALSE(workspaceActive(WorkspaceDestination::workspace, true));
  EXPECT_FALSE(workspaceActive(WorkspaceDestination::settings, false));

  EXPECT_FALSE(workspaceIsCarrying(*model));
  EXPECT_FALSE(workspaceColumnRaised(*model));
  // A page pickup with nothing else in hand must satisfy both rules, the general carrying one and
  // the raised column.
  model->draft().pagePickup.set(editor::PageReorderSession::make({"p1", "p2"}, "p1"));
  EXPECT_TRUE(workspaceIsCarrying(*model));
  EXPECT_TRUE(workspaceColumnRaised(*model));
}

// The first expected flag is off at the first instruction and the second at the closing one, so
// index 0 gives {false, true}, 36 gives {true, false} and 4, in between, gives both. The last two
// rows stay at index 4, which leaves the running analysis or the owner's window as the sole reason
// for {false, false}.
TEST(WorkspaceWindowRules, TheCalloutStepsOnlyInPracticeWhileTheWalkthroughAllows) {
  struct Case {
    const char* name;
    bool practice, busy;
    int instruction;
    WorkspaceCalloutNavigation expected;
  };
  for (const Case& c : std::vector<Case>{
           {"first instruction", true, false, 0, {false, true}},
           {"later instruction", true, false, 4, {true, true}},
           {"closing instruction", true, false, 36, {true, false}},
           {"navigation not allowed now", true, true, 4, {false, false}},
           {"owner's window", false, false, 4, {false, false}},
       }) {
    SCOPED_TRACE(c.name);
    tt::WorkspaceHarness harness;
    const auto model = makeModel(harness, c.practice);
    const std::shared_ptr<Coordinator> coordinator = coordinatorAt(harness, model, c.instruction);
    // A running analysis is what makes the walkthrough refuse navigation in this table.
    model->analysis().analyzing.set(c.busy);
    EXPECT_EQ(workspaceCalloutNavigation(*model, *coordinator), c.expected);
  }
}

// The three builders share one gate: their values exist only outside practice and while not
// suspended. The empty callbacks passed here must not affect whether a value is present.
TEST(WorkspaceWindowMenuValues, AbsentInPracticeAndWhileSuspended) {
  struct Case {
    bool practice, suspended, present;
  };
  for (const Case& c : std::vector<Case>{{false, false, true}, {false, true, false}, {true, false, false}}) {
    SCOPED_TRACE(::testing::Message() << "practice " << c.practice << ", suspended " << c.suspended);
    tt::WorkspaceHarness harness;
    const auto model = makeModel(harness, c.practice);
    WorkspaceNavigationState navigation;
    EXPECT_EQ(workspaceUndoActions(*model, c.suspended).has_value(), c.present);
    EXPECT_EQ(workspaceRecoveryActions(*model, harness.executor, c.suspended, {}).has_value(), c.present);
    EXPECT_EQ(workspaceNavigationActions(*model, navigation, c.suspended, {}).has_value(), c.present);
  }
}

TEST(WorkspaceWindowMenuValues, UndoFollowsTheModel) {
  tt::WorkspaceHarness harness;
  const auto model = makeModel(harness, false);
  tt::loadRead(*model, tt::sampleRead());
  // Held as a copy, so the edit below cannot change what the undone draft is compared with.
  const std::optional<model::Layout> read = model->draft().workingLayout();
  EXPECT_FALSE(workspaceUndoActions(*model, false)->canUndo);
  tt::editDraft(*model);
  // Asked for again after the edit, because canUndo is a plain value in the returned actions and
  // the earlier result described the unedited draft.
  const std::optional<WorkspaceUndoActions> actions = workspaceUndoActions(*model, false);
  ASSERT_TRUE(actions);
  EXPECT_TRUE(actions->canUndo);
  // The action works on the live model, so the checks below read the draft and not the actions
  // value.
  actions->undo();
  EXPECT_FALSE(model->draft().canUndo());
  EXPECT_EQ(model->draft().workingLayout(), read);
}

TEST(WorkspaceWindowMenuValues, RecoveryCancelsOnlyARunningWrite) {
  tt::WorkspaceHarness harness;
  const auto model = makeModel(harness, false);
  int cancels = 0;
  // The flag alone makes isWriting true; no apply is started in this test.
  model->apply().isApplying.set(true);
  const std::optional<WorkspaceRecoveryActions> actions =
      workspaceRecoveryActions(*model, harness.executor, false, [&cancels] { ++cancels; });
  ASSERT_TRUE(actions);
  EXPECT_TRUE(actions->isWriting);
  EXPECT_FALSE(actions->canRestore);  // no recent-read store
  actions->cancelWrite();
  EXPECT_EQ(cancels, 0);
  // The chooser refuses without a store and leaves nothing behind.
  actions->restore();
  // Runs whatever restore may have posted before looking for leftovers, so work that is merely
  // late is not mistaken for work left behind.
  harness.executor.runUntilIdle();
  EXPECT_FALSE(harness.executor.hasPendingWork());
}

// The actions keep working on the navigation state they were built with, so one set serves every
// row and each opening replaces the destination the previous row left.
TEST(WorkspaceWindowMenuValues, NavigationOpensEachPageAndPassesReplayThrough) {
  tt::WorkspaceHarness harness;
  const auto model = makeModel(harness, false);
  WorkspaceNavigationState navigation;
  // The starting destination is none of those in the table, so the first row also has to make a
  // real change.
  EXPECT_EQ(navigation.destination.get(), WorkspaceDestination::workspace);
  int replays = 0;
  const std::optional<WorkspaceNavigationActions> actions =
      workspaceNavigationActions(*model, navigation, false, [&replays] { ++replays; });
  ASSERT_TRUE(actions);
  struct Case {
    std::function<void()> open;
    WorkspaceDestination destination;
  };
  for (const Case& c : std::vector<Case>{
           {actions->openSettings, WorkspaceDestination::settings},
           {actions->openSupport, WorkspaceDestination::support},
           {actions->openPrivacy, WorkspaceDestination::privacy},
           {actions->openGuide, WorkspaceDestination::guide},
           {actions->openAIIntegration, WorkspaceDestination::aiIntegration},
       }) {
    c.open();
    EXPECT_EQ(navigation.destination.get(), c.destination);
  }
  actions->replayWalkthrough();
  EXPECT_EQ(replays, 1);
  // An empty callback stays empty instead of being wrapped in a callable one, so the holder of the
  // actions can test it before calling.
  EXPECT_FALSE(workspaceNavigationActions(*model, navigation, false, {})->replayWalkthrough);
}

}  // namespace
}  // namespace tessaloom::ui::window
