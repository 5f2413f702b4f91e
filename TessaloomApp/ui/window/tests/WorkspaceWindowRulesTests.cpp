#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/window/WorkspaceWalkthroughCoordinator.h"
#include "TessaloomApp/ui/window/WorkspaceWindowMenuValues.h"
#include "TessaloomApp/ui/window/WorkspaceWindowRules.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomLayout/editor/PageReorder.h"
#include "test-support/DraftStoreFixtures.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePersistenceFixtures.h"

namespace tessaloom::ui::window {
namespace {

namespace tt = tessaloom::testing;

// A coordinator that answers what the test sets.
class FakeCoordinator final : public WorkspaceWalkthroughCoordinator {
 public:
  int instruction = 0;
  int lesson = 0;
  int stage = 1;
  std::optional<std::string> anchor;
  bool navigable = true;

  int instructionIndex() const override { return instruction; }
  int lessonIndex() const override { return lesson; }
  int step() const override { return stage; }
  WorkspaceWalkthroughCue displayedCue(const workspace::WorkspaceModel&) const override { return {"cue", anchor}; }
  bool canNavigate(const workspace::WorkspaceModel&) const override { return navigable; }
  void goBack(workspace::WorkspaceModel&) override {}
  void goNext(workspace::WorkspaceModel&) override {}
  bool isPreparingSkippedComparison() const override { return false; }
  void prepareSimulatedApply() override {}
};

std::shared_ptr<workspace::WorkspaceModel> makeModel(tt::WorkspaceHarness& harness, bool practice) {
  auto dependencies = harness.dependencies();
  dependencies.isPracticeSession = practice;
  return harness.make(std::move(dependencies));
}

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
    SCOPED_TRACE(::testing::Message() << c.practice << c.stored << c.coordinator);
    EXPECT_EQ(workspacePanelShown(c.practice, c.stored, c.coordinator), c.shown);
  }
}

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
    model->isApplying.set(c.applying);
    FakeCoordinator coordinator;
    EXPECT_EQ(workspaceShowsStartCard(*model, c.coordinator ? &coordinator : nullptr), c.shown);
  }
}

TEST(WorkspaceWindowRules, ThePagesColumnIsDisabledByAnApplyAndByTheWalkthroughsEarlyAndLastSteps) {
  struct Case {
    const char* name;
    bool practice, applying, coordinator;
    int stage, lesson;
    bool disabled;
  };
  for (const Case& c : std::vector<Case>{
           {"owner's window", false, false, false, 1, 0, false},
           {"owner's window while applying", false, true, false, 1, 0, true},
           {"owner's window ignores the walkthrough", false, false, true, 2, 0, false},
           {"practice without a coordinator", true, false, false, 1, 5, true},
           {"practice at the fourth step", true, false, true, 1, 3, false},
           {"practice before the fourth step", true, false, true, 1, 2, true},
           {"practice at the closing stage", true, false, true, 2, 9, true},
           {"practice while applying", true, true, true, 1, 5, true},
       }) {
    SCOPED_TRACE(c.name);
    tt::WorkspaceHarness harness;
    const auto model = makeModel(harness, c.practice);
    model->isApplying.set(c.applying);
    FakeCoordinator coordinator;
    coordinator.stage = c.stage;
    coordinator.lesson = c.lesson;
    EXPECT_EQ(workspacePagesColumnDisabled(*model, c.coordinator ? &coordinator : nullptr), c.disabled);
  }
}

TEST(WorkspaceWindowRules, TheColumnIsHighlightedOnlyForItsOwnAnchors) {
  tt::WorkspaceHarness harness;
  const auto model = makeModel(harness, true);
  FakeCoordinator coordinator;
  for (const char* anchor :
       {"sampleDestination", "sampleWidgetDestination", "sampleFolderSlot", "sampleFolderEdge", "sampleGroupArea",
        "sampleBankGroupArea", "sampleAddedPageDestination", "sampleBlankSpot"}) {
    coordinator.anchor = anchor;
    EXPECT_EQ(workspaceWalkthroughHighlight(*model, &coordinator), std::optional<std::string>(anchor));
  }
  for (const std::optional<std::string>& anchor :
       std::vector<std::optional<std::string>>{"sampleBank", "readButton", "sampledestination", std::nullopt}) {
    coordinator.anchor = anchor;
    EXPECT_EQ(workspaceWalkthroughHighlight(*model, &coordinator), std::nullopt) << anchor.value_or("no anchor");
  }
  EXPECT_EQ(workspaceWalkthroughHighlight(*model, nullptr), std::nullopt);
}

TEST(WorkspaceWindowRules, PopupsActivityAndCarrying) {
  tt::WorkspaceHarness harness;
  const auto model = makeModel(harness, false);
  EXPECT_FALSE(workspacePopupPresented(*model, false, false));
  EXPECT_TRUE(workspacePopupPresented(*model, true, false));
  EXPECT_TRUE(workspacePopupPresented(*model, false, true));
  model->applyFeedback.set("Applied.");
  EXPECT_TRUE(workspacePopupPresented(*model, false, false));
  model->applyFeedback.set(std::nullopt);
  model->writePresentation.set(workspace::WorkspaceWritePresentation{});
  EXPECT_TRUE(workspacePopupPresented(*model, false, false));

  EXPECT_TRUE(workspaceActive(WorkspaceDestination::workspace, false));
  EXPECT_FALSE(workspaceActive(WorkspaceDestination::workspace, true));
  EXPECT_FALSE(workspaceActive(WorkspaceDestination::settings, false));

  EXPECT_FALSE(workspaceIsCarrying(*model));
  EXPECT_FALSE(workspaceColumnRaised(*model));
  model->pagePickup.set(editor::PageReorderSession::make({"p1", "p2"}, "p1"));
  EXPECT_TRUE(workspaceIsCarrying(*model));
  EXPECT_TRUE(workspaceColumnRaised(*model));
}

TEST(WorkspaceWindowRules, TheCalloutStepsOnlyInPracticeWhileTheWalkthroughAllows) {
  struct Case {
    const char* name;
    bool practice, navigable;
    int instruction, stage;
    WorkspaceCalloutNavigation expected;
  };
  for (const Case& c : std::vector<Case>{
           {"first instruction", true, true, 0, 0, {false, true}},
           {"later instruction", true, true, 4, 1, {true, true}},
           {"closing stage", true, true, 36, 2, {true, false}},
           {"navigation not allowed now", true, false, 4, 1, {false, false}},
           {"owner's window", false, true, 4, 1, {false, false}},
       }) {
    SCOPED_TRACE(c.name);
    tt::WorkspaceHarness harness;
    const auto model = makeModel(harness, c.practice);
    FakeCoordinator coordinator;
    coordinator.navigable = c.navigable;
    coordinator.instruction = c.instruction;
    coordinator.stage = c.stage;
    EXPECT_EQ(workspaceCalloutNavigation(*model, coordinator), c.expected);
  }
}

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
  const std::optional<model::Layout> read = model->workingLayout();
  EXPECT_FALSE(workspaceUndoActions(*model, false)->canUndo);
  tt::editDraft(*model);
  const std::optional<WorkspaceUndoActions> actions = workspaceUndoActions(*model, false);
  ASSERT_TRUE(actions);
  EXPECT_TRUE(actions->canUndo);
  actions->undo();
  EXPECT_FALSE(model->canUndo());
  EXPECT_EQ(model->workingLayout(), read);
}

TEST(WorkspaceWindowMenuValues, RecoveryCancelsOnlyARunningWrite) {
  tt::WorkspaceHarness harness;
  const auto model = makeModel(harness, false);
  int cancels = 0;
  model->isApplying.set(true);
  const std::optional<WorkspaceRecoveryActions> actions =
      workspaceRecoveryActions(*model, harness.executor, false, [&cancels] { ++cancels; });
  ASSERT_TRUE(actions);
  EXPECT_TRUE(actions->isWriting);
  EXPECT_FALSE(actions->canRestore);  // no recent-read store
  actions->cancelWrite();
  EXPECT_EQ(cancels, 0);
  // The chooser refuses without a store and leaves nothing behind.
  actions->restore();
  harness.executor.runUntilIdle();
  EXPECT_FALSE(harness.executor.hasPendingWork());
}

TEST(WorkspaceWindowMenuValues, NavigationOpensEachPageAndPassesReplayThrough) {
  tt::WorkspaceHarness harness;
  const auto model = makeModel(harness, false);
  WorkspaceNavigationState navigation;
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
  EXPECT_FALSE(workspaceNavigationActions(*model, navigation, false, {})->replayWalkthrough);
}

}  // namespace
}  // namespace tessaloom::ui::window
