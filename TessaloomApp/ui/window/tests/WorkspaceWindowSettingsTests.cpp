/*
 * Checks the object that ties the window's stored preferences to the model and runs the delayed
 * suggestion to read. Setters write to the store, while appear and storeChanged carry stored
 * values into the model. The suggestion waits on the harness's executor, whose time the tests move
 * by hand, so no test really sleeps. The settings object works on a model and a store that it does
 * not own, so both are made before it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/window/WorkspaceWindowSettings.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "test-support/WorkspaceFixtures.h"

namespace tessaloom::ui::window {
namespace {

namespace tt = tessaloom::testing;
using namespace std::chrono_literals;
using Action = workspace::WorkspaceButtonGuidance::Action;

// Googletest builds a new fixture for each test, so the store begins empty and no setting carries
// over from one test to the next. The models belong to the test bodies and are released before the
// harness they came from.
class WorkspaceWindowSettingsTest : public ::testing::Test {
 protected:
  // May be called repeatedly within a test; the tests with a table make one model a row from the
  // same harness.
  std::shared_ptr<workspace::WorkspaceModel> makeModel(bool practice) {
    auto dependencies = harness.dependencies();
    dependencies.isPracticeSession = practice;
    return harness.make(std::move(dependencies));
  }

  tt::WorkspaceHarness harness;
  InMemoryWorkspacePreferencesStore store;
};

// The first four checks read an untouched store and so pin the defaults: three settings start true
// and hideReadExplanation starts false. Each setter then writes the opposite of its default.
TEST_F(WorkspaceWindowSettingsTest, StoresTheFourSettingsUnderTheirKeys) {
  const auto model = makeModel(false);
  WorkspaceWindowSettings settings(*model, store, false);
  EXPECT_TRUE(settings.showOptimizationPanel());
  EXPECT_TRUE(settings.keepDockAppsUnchanged());
  EXPECT_TRUE(settings.pageOrderMinimizesSwipes());
  EXPECT_FALSE(settings.hideReadExplanation());

  settings.setShowOptimizationPanel(false);
  settings.setKeepDockAppsUnchanged(false);
  settings.setPageOrderMinimizesSwipes(false);
  settings.setHideReadExplanation(true);
  // The second argument is the fallback for a missing key and is the opposite of the expected
  // value, so a setting written under another key, or not at all, fails here.
  EXPECT_FALSE(store.boolValue("com.tessaloom.showOptimizationPanel", true));
  EXPECT_FALSE(store.boolValue("com.tessaloom.keepDockAppsUnchanged", true));
  EXPECT_FALSE(store.boolValue("com.tessaloom.pageOrderMinimizesSwipes", true));
  EXPECT_TRUE(store.boolValue("com.tessaloom.hideReadExplanation", false));
  EXPECT_FALSE(settings.showOptimizationPanel());
  EXPECT_TRUE(settings.hideReadExplanation());
}

// Practice makes the panel visible even with the stored setting off. Otherwise the setting must be
// on and no walkthrough present, as {false, true, true, false} shows.
TEST_F(WorkspaceWindowSettingsTest, AppearTellsTheModelWhetherThePanelShows) {
  struct Case {
    bool practice, stored, coordinator, visible;
  };
  for (const Case& c : std::vector<Case>{
           {false, true, false, true},
           {false, false, false, false},
           {false, true, true, false},
           {true, false, true, true},
       }) {
    SCOPED_TRACE(::testing::Message() << c.practice << c.stored << c.coordinator);
    const auto model = makeModel(c.practice);
    // A store for each row, so the row's stored value is the only one present.
    InMemoryWorkspacePreferencesStore own;
    own.setBool("com.tessaloom.showOptimizationPanel", c.stored);
    WorkspaceWindowSettings settings(*model, own, c.coordinator);
    // Starts as the opposite of the expected value, so the check passes only if appear really
    // writes the flag.
    model->guidanceOptimizationPanelVisible = !c.visible;
    settings.appear();
    EXPECT_EQ(model->guidanceOptimizationPanelVisible, c.visible);
    EXPECT_EQ(settings.panelShown(), c.visible);
  }
}

// The session revision serves as a change counter: it stays put for equal values, rises by one for
// each optimisation setting that changes, and ignores the panel's visibility.
TEST_F(WorkspaceWindowSettingsTest, TheModelFollowsTheStoredOptimisationSettings) {
  const auto model = makeModel(false);
  WorkspaceWindowSettings settings(*model, store, false);
  const uint64_t revision = model->sessionRevision();

  // Equal values change nothing.
  settings.appear();
  EXPECT_EQ(model->sessionRevision(), revision);

  // The Settings page writes the store; the window hands the new value on.
  store.setBool("com.tessaloom.keepDockAppsUnchanged", false);
  // Only the value that differs may count: both optimisation settings are compared, one has
  // changed, and the revision rises by one and not by two.
  settings.storeChanged();
  EXPECT_FALSE(model->analysis().keepDockAppsUnchanged().get());
  EXPECT_TRUE(model->analysis().pageOrderMinimizesSwipes().get());
  EXPECT_EQ(model->sessionRevision(), revision + 1);

  // A change while a preview runs stops it and says so.
  model->analysis().analyzing.set(true);
  // Unlike the direct store write above, the setter reaches the model without a call to
  // storeChanged.
  settings.setPageOrderMinimizesSwipes(false);
  EXPECT_FALSE(model->analysis().pageOrderMinimizesSwipes().get());
  EXPECT_EQ(model->sessionRevision(), revision + 2);
  EXPECT_FALSE(model->analysis().analyzing.get());
  EXPECT_EQ(model->analysis().analysisMessage.get(),
            std::optional<std::string>("The draft changed. Run the preview again."));

  // Visibility reaches the model too but is no input to the preview, so the revision stays at two
  // above the start.
  settings.setShowOptimizationPanel(false);
  EXPECT_FALSE(model->guidanceOptimizationPanelVisible);
  EXPECT_EQ(model->sessionRevision(), revision + 2);
}

TEST_F(WorkspaceWindowSettingsTest, SuggestsReadThreeSecondsAfterAppearing) {
  const auto model = makeModel(false);
  // The wait depends on this token; without one there would be nothing to time.
  ASSERT_TRUE(model->buttonGuidance.get().initialReadPromptToken);
  WorkspaceWindowSettings settings(*model, store, false);
  settings.startInitialReadPrompt(harness.executor);
  // Stopping at 2999 ms and then adding 1 ms pins the delay to exactly three seconds, not merely
  // to something near it.
  harness.executor.advance(2999ms);
  EXPECT_EQ(model->buttonGuidance.get().nextAction, std::nullopt);
  harness.executor.advance(1ms);
  EXPECT_EQ(model->buttonGuidance.get().nextAction, std::optional<Action>(Action::read));
  // Making the suggestion uses up the token.
  EXPECT_EQ(model->buttonGuidance.get().initialReadPromptToken, std::nullopt);
}

// Each row changes something between the start of the wait and its end, and the suggestion must
// then not appear. The callback gets the unique_ptr itself by reference, so that a row can destroy
// the settings object while the wait is still queued.
TEST_F(WorkspaceWindowSettingsTest, TheWaitingSuggestionGivesWay) {
  struct Case {
    const char* name;
    std::function<void(workspace::WorkspaceModel&, std::unique_ptr<WorkspaceWindowSettings>&)> meanwhile;
  };
  for (const Case& c : std::vector<Case>{
           {"cancelled", [](auto&, auto&settings) { settings->cancelInitialReadPrompt(); }},
           {"the window went away", [](auto&, auto&settings) { settings.reset(); }},
           {"another prompt token",
            [](workspace::WorkspaceModel&model, auto&) {
              // The wait belongs to the token it started with, so a different token at the end
              // means that this wait is no longer the current one.
              auto guidance = model.buttonGuidance.get();
              guidance.initialReadPromptToken = crypto::Uuid::random();
              model.buttonGuidance.set(guidance);
            }},
           {"an action is suggested already",
            [](workspace::WorkspaceModel&model, auto&) {
              auto guidance = model.buttonGuidance.get();
              // The token stays as it was, which leaves the action already suggested as the only
              // reason to hold back.
              guidance.nextAction = Action::sync;
              model.buttonGuidance.set(guidance);
            }},
       }) {
    SCOPED_TRACE(c.name);
    const auto model = makeModel(false);
    auto settings = std::make_unique<WorkspaceWindowSettings>(*model, store, false);
    settings->startInitialReadPrompt(harness.executor);
    c.meanwhile(*model, settings);
    // Taken after the row's own change, so the comparison sees only what the expired wait does.
    const workspace::WorkspaceButtonGuidance before = model->buttonGuidance.get();
    // Well past the three seconds, which also lets this row's wait run out before the next row
    // uses the same executor.
    harness.executor.advance(5s);
    EXPECT_EQ(model->buttonGuidance.get(), before);
  }
}

// The token is set by hand, so the result does not depend on whether a practice model starts with
// one. Time is never advanced: the suggestion must be there when the call returns, with no timer
// left behind.
TEST_F(WorkspaceWindowSettingsTest, APracticeWindowSuggestsReadAtOnce) {
  const auto model = makeModel(true);
  auto guidance = model->buttonGuidance.get();
  guidance.initialReadPromptToken = crypto::Uuid::random();
  model->buttonGuidance.set(guidance);
  WorkspaceWindowSettings settings(*model, store, true);
  settings.startInitialReadPrompt(harness.executor);
  EXPECT_EQ(model->buttonGuidance.get().nextAction, std::optional<Action>(Action::read));
  EXPECT_EQ(model->buttonGuidance.get().initialReadPromptToken, std::nullopt);
  EXPECT_FALSE(harness.executor.hasPendingWork());
}

// Five seconds would be enough for a wait of three, so the missing suggestion shows that the
// absent token prevented it.
TEST_F(WorkspaceWindowSettingsTest, WithoutAPromptTokenNothingWaits) {
  const auto model = makeModel(false);
  auto guidance = model->buttonGuidance.get();
  guidance.initialReadPromptToken.reset();
  model->buttonGuidance.set(guidance);
  WorkspaceWindowSettings settings(*model, store, false);
  settings.startInitialReadPrompt(harness.executor);
  harness.executor.advance(5s);
  EXPECT_EQ(model->buttonGuidance.get().nextAction, std::nullopt);
}

}  // namespace
}  // namespace tessaloom::ui::window
