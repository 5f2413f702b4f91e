/*
 * Tests the host widget that decides which of three things the owner sees: the welcome offer, a
 * practice window or the live workspace window. Most tests build a HostHarness, act on it by
 * clicks, keys or direct calls on the state, let the queued work settle, and then check the host,
 * the state and the stored settings together. The live window has to be put aside while the offer
 * or a practice session shows, and back in front once neither does. A launch replaces state and
 * host but keeps the settings, agent and live model, so a choice that holds across launches must
 * have been stored. The last test needs no host and checks the simulated apply dialog from a
 * hand-made summary.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QTest>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "TessaloomApp/agent/AgentIntegrationComposition.h"
#include "TessaloomApp/ui/app/qt/WorkspaceWalkthroughHost.h"
#include "TessaloomApp/ui/app/qt/WorkspaceWalkthroughHostState.h"
#include "TessaloomApp/ui/app/qt/tests/PracticeTestSupport.h"
#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCue.h"
#include "TessaloomApp/ui/window/WorkspacePreferencesStore.h"
#include "TessaloomApp/ui/window/WorkspaceWindowSettings.h"
#include "TessaloomApp/ui/window/qt/WorkspaceWalkthroughSimulatedApplyDialog.h"
#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomLayout/editor/LayoutEditor.h"
#include "test-support/DraftStoreFixtures.h"
#include "test-support/QtExecutorSettling.h"
#include "test-support/TaskRunning.h"
#include "test-support/WorkspacePersistenceFixtures.h"
#include "test-support/WorkspacePracticeFixtures.h"

namespace tessaloom::ui::walkthrough {
namespace {

namespace fs = std::filesystem;
using State = WorkspaceWalkthroughHostState;

// Has no token to read and refuses to keep one, so the agent integration in these tests depends on
// no credentials of the machine it runs on.
class TestTokenStore final : public agent::AIAccessTokenStore {
 public:
  std::optional<std::string> readToken() const override { return std::nullopt; }
  // False reports the token as not stored, which agrees with readToken() having nothing to return
  // afterwards.
  bool storeToken(const std::string&) override { return false; }
  void deleteToken() override {}
};

// The application's window as the host builds it: an owner's model with the real agent
// integration (its socket never opened) on the sample phone's layout, the standard
// settings in memory, and practice sessions in a private runtime folder. Each launch makes
// a new state and host over the same settings, as a new run of the application would.
class HostHarness {
 public:
  // An empty factory means the usual one, which launch() puts in because it needs `this`. The body
  // can call launch() since the members, including those declared further down, are already
  // constructed by then.
  explicit HostHarness(State::SessionFactory makeSession = {}) : makeSession_(std::move(makeSession)) {
    workspace::WorkspaceModelDependencies dependencies = harness.dependencies();
    dependencies.agentIntegration = nullptr;
    // Has to come before the dependencies are moved into the model below: whatever the integration
    // sets in them reaches the model that way, and after the move they must not be used again.
    agent = agent::installAgentIntegration(dependencies, {(harness.folder / "agent").string(),
                                                          std::make_shared<agent::InMemoryUserDefaultsStore>(),
                                                          std::make_shared<TestTokenStore>(),
                                                          {},
                                                          {}});
    liveModel = testing::makeSamplePhoneModel(harness, std::move(dependencies), false);
    testing::loadRead(*liveModel, testing::sampleRead());
    // Served as a client's calls are; its socket lies in the harness's folder.
    agent::attachAgentIntegration(*agent, liveModel, nullptr);
    agent->setEnabled(true);
    launch();
  }

  // Takes the host down while executor, models and settings still exist, then runs the work its
  // teardown queued. Left to the member destructors, that work would get no turn.
  ~HostHarness() {
    host.reset();
    settle();
  }

  // Quits the running launch, if any, and starts the next one.
  void launch() {
    // The host goes before the state it was built on, and settling lets work left by the old pair
    // finish before a new state is made for the same agent. Pointers a test took from the old
    // host, such as its welcome view, are invalid from here on.
    host.reset();
    state.reset();
    settle();
    // True on the first launch at most, and not when the test passed its own factory. The lambda
    // keeps `this`, so a state held longer than the harness must not start a session.
    if (!makeSession_) {
      makeSession_ = [this] { return WorkspacePracticeSession::make(practiceServices(harness)); };
    }
    state = State::make(standard, agent, makeSession_);
    host = showWalkthroughHost(harness, liveModel, state, standard, QSize(1389, 820));
    settle();
  }

  // Reactions to a click or a state change may be queued on the executor, so checks made before
  // settling could still see the old windows.
  void settle() { tessaloom::testing::settleTurns(harness.executor); }

  // The event goes to the button itself, at its centre. The click may close the view that owns the
  // button, so the reference must not be used afterwards unless that view is known to remain.
  void click(QAbstractButton& button) {
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    settle();
  }

  // The live window is fully in front and usable.
  void expectLiveWindowInFront() const {
    // Being visible is not enough: the checks also cover what putting the window aside changes,
    // namely enabling, mouse transparency and suspension. Offer and practice window must be gone,
    // not merely hidden, hence the null checks.
    window::WorkspaceWindow& live = host->liveWindow();
    EXPECT_TRUE(live.isVisible());
    EXPECT_TRUE(live.isEnabled());
    EXPECT_FALSE(live.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(live.isSuspended());
    EXPECT_EQ(host->welcomeView(), nullptr);
    EXPECT_EQ(host->practiceWindow(), nullptr);
  }
  // The live window stays but is hidden, disabled, takes no clicks and publishes no menus.
  void expectLiveWindowPutAside() const {
    // Still being a child of the host shows that the window was kept rather than rebuilt.
    window::WorkspaceWindow& live = host->liveWindow();
    EXPECT_EQ(live.parentWidget(), host.get());
    EXPECT_FALSE(live.isVisible());
    EXPECT_FALSE(live.isEnabled());
    EXPECT_TRUE(live.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(live.isSuspended());
    EXPECT_FALSE(live.undoActions());
  }

  // A guarded tool's answer: its error code, or "" when it got past the walkthrough gate.
  std::string guardedToolAnswer() {
    // The call carries an argument the tool does not accept. With the gate closed the answer is
    // WALKTHROUGH_OPEN; with it open the argument check answers invalid_arguments, so both cases
    // can be told apart without a phone read.
    const agent::JSONValue reply =
        testing::runToEnd(harness.executor,
                          agent->handleRequest("read_iphone", agent::JSONObject{{"unexpected", agent::JSONValue(1)}}))
            .value();
    // The pointer refers into `reply`, so the text is copied out before `reply` goes out of scope.
    const std::string* code = reply.member("error").member("code").stringValue();
    return code ? *code : std::string();
  }

  // The top bar button of `window` titled `title`; null when it has none.
  chrome::WorkspaceToolbarButton* toolbarButton(window::WorkspaceWindow& window, const std::string& title) const {
    // Compares the shown text, so a renamed button is not found. The pointer is good only as long
    // as the window whose top bar holds the button.
    for (chrome::WorkspaceToolbarButton* button : window.topBar().buttons()) {
      if (button->text().toStdString() == title) return button;
    }
    return nullptr;
  }

  // Next on the practice lessons until the instruction at `target`, running the executor
  // (its clock moved on for the model's polls) after each until the lesson has moved.
  bool walkTo(WorkspaceWalkthroughCoordinator& lessons, const workspace::WorkspaceModel& model, int target) {
    // The index is read before goNext() because the move may finish later, after work on the
    // executor. From index 2 to target 4, for example, this takes two rounds if each moves one
    // instruction.
    while (lessons.instructionIndex().get() < target) {
      const int before = lessons.instructionIndex().get();
      lessons.goNext(model);
      bool moved = false;
      // Bounds the wait for one instruction: 6000 tries that each move the clock on by 10 ms make
      // 60 seconds of executor time. A lesson that is stuck then gives false instead of hanging
      // the test.
      for (int step = 0; step < 6000 && !moved; ++step) {
        moved = harness.executor.runUntil([&] { return lessons.instructionIndex().get() > before; },
                                          std::chrono::milliseconds(10));
        if (!moved) harness.executor.advance(std::chrono::milliseconds(10));
      }
      if (!moved) return false;
    }
    settle();
    // Also false when the lessons were already past the target, since the loop does not run then
    // and nothing here goes back.
    return lessons.instructionIndex().get() == target;
  }

  // The folder macro must be a plain string literal, as it is joined to the "/" at compile time. A
  // failed save is recorded as a test failure but lets the test go on.
  void screenshot(const char* name) const {
    QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
    EXPECT_TRUE(host->grab().save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/") + QString::fromUtf8(name)));
  }

  // The order of these members matters, because they are destroyed from the last to the first:
  // host before state, both before the models, and the models before the harness whose executor
  // they use. The runtime folder comes first so that it outlasts everything else.
  PrivateRuntimeFolder runtime;
  testing::WorkspaceHarness harness;
  window::InMemoryWorkspacePreferencesStore standard;
  std::shared_ptr<agent::AgentIntegrationModel> agent;
  std::shared_ptr<workspace::WorkspaceModel> liveModel;
  std::shared_ptr<State> state;
  std::unique_ptr<WorkspaceWalkthroughHost> host;

 private:
  State::SessionFactory makeSession_;
};

// Skipping with the box unticked is remembered by the state alone: it holds through hiding and
// showing the host, and is lost when launch() makes a new state.
TEST(WorkspaceWalkthroughHost, OffersTheWalkthroughOnceALaunchUntilSkipped) {
  HostHarness h;
  ASSERT_NE(h.host->welcomeView(), nullptr);
  EXPECT_TRUE(h.host->welcomeView()->isVisible());
  EXPECT_TRUE(h.state->offerWasPresentedThisLaunch().get());
  h.expectLiveWindowPutAside();
  h.screenshot("walkthrough-offer.png");
  // The dialog as a high-density display draws it.
  QWidget& dialog = h.host->welcomeView()->dialog();
  // Twice the size in pixels with a ratio of 2 keeps the layout and doubles the detail: a dialog
  // of 560 by 340 points fills 1120 by 680 pixels.
  QPixmap dense(dialog.size() * 2);
  dense.setDevicePixelRatio(2);
  dialog.render(&dense);
  EXPECT_TRUE(dense.save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/walkthrough-offer-dialog@2x.png")));

  // Escape is "Go straight to app".
  QTest::keyClick(&h.host->welcomeView()->dialog(), Qt::Key_Escape);
  h.settle();
  h.expectLiveWindowInFront();
  EXPECT_TRUE(h.state->resolvedOfferThisLaunch().get());

  // Shown again in the same launch: no offer.
  h.host->hide();
  h.host->show();
  h.settle();
  h.expectLiveWindowInFront();
  // Nothing was stored, so the next launch offers it again.
  EXPECT_FALSE(h.standard.boolValue(State::doNotShowAgainKey, false));
  h.launch();
  EXPECT_NE(h.host->welcomeView(), nullptr);
}

// Follows the box through its whole life: ticked, stored, obeyed by the next launch, overruled by
// a replay request and unticked again. Ticking must not close the offer, since the owner has yet
// to choose a button.
TEST(WorkspaceWalkthroughHost, DoNotShowAgainKeepsTheOfferUpNowAndAwayLaterUnlessTheOwnerAsks) {
  HostHarness h;
  ASSERT_NE(h.host->welcomeView(), nullptr);
  chrome::WorkspaceDialogCheckBox& box = h.host->welcomeView()->doNotShowAgainBox();
  EXPECT_EQ(box.text().toStdString(), "Do not show again");
  h.click(box);
  // With false as the fallback, true can come only from a stored value.
  EXPECT_TRUE(h.standard.boolValue(State::doNotShowAgainKey, false));
  EXPECT_TRUE(h.state->doNotShowAgain().get());
  ASSERT_NE(h.host->welcomeView(), nullptr);
  EXPECT_TRUE(h.host->welcomeView()->doNotShowAgainBox().isChecked());
  h.click(h.host->welcomeView()->goStraightButton());
  h.expectLiveWindowInFront();

  h.launch();
  h.expectLiveWindowInFront();
  EXPECT_TRUE(h.host->welcomeView() == nullptr);
  // The workspace's replay request brings it back, box ticked.
  const std::optional<window::WorkspaceNavigationActions> navigation = h.host->liveWindow().navigationActions();
  // Checks both the optional and the function inside it, since calling an empty std::function
  // would throw.
  ASSERT_TRUE(navigation && navigation->replayWalkthrough);
  navigation->replayWalkthrough();
  h.settle();
  ASSERT_NE(h.host->welcomeView(), nullptr);
  EXPECT_TRUE(h.host->welcomeView()->doNotShowAgainBox().isChecked());
  h.expectLiveWindowPutAside();
  // Unticking it stores false at once.
  h.click(h.host->welcomeView()->doNotShowAgainBox());
  // The fallback is true here, so a missing key would fail the check: false must really have been
  // written.
  EXPECT_FALSE(h.standard.boolValue(State::doNotShowAgainKey, true));
}

TEST(WorkspaceWalkthroughHost, APracticeSessionRunsInAFreshWindowOverTheLiveOneAndLeavesTheOwnersWorkAlone) {
  HostHarness h;
  // The owner's draft, with an edit to undo.
  testing::editDraft(*h.liveModel);
  // A copy taken before the practice, to compare with the live draft once the practice has ended.
  const std::optional<model::Layout> draft = h.liveModel->draft().workingLayout();
  ASSERT_TRUE(h.liveModel->draft().canUndo());

  ASSERT_NE(h.host->welcomeView(), nullptr);
  // Return is "Walkthrough".
  QTest::keyClick(&h.host->welcomeView()->dialog(), Qt::Key_Return);
  h.settle();
  // Holding the session here keeps it alive after the state lets go of it, so that its end and its
  // suite name can still be checked.
  const std::shared_ptr<WorkspacePracticeSession> first = h.state->practiceSession().get();
  ASSERT_TRUE(first);
  window::WorkspaceWindow* practice = h.host->practiceWindow();
  ASSERT_NE(practice, nullptr);
  EXPECT_TRUE(practice->isVisible());
  EXPECT_FALSE(practice->isSuspended());
  EXPECT_EQ(h.host->welcomeView(), nullptr);
  h.expectLiveWindowPutAside();
  EXPECT_FALSE(h.state->shouldPresentOffer());

  // The practice window's settings live in the session's suite, not the owner's settings.
  EXPECT_FALSE(first->preferencesStore().boolValue(window::WorkspaceWindowSettings::showOptimizationPanelKey, true));
  first->preferencesStore().setBool(window::WorkspaceWindowSettings::hideReadExplanationKey, true);
  // Each fallback is the opposite of the value in the session's store. If that store wrote through
  // to the owner's settings, the first check would find false and the second true, and both would
  // fail.
  EXPECT_TRUE(h.standard.boolValue(window::WorkspaceWindowSettings::showOptimizationPanelKey, true));
  EXPECT_FALSE(h.standard.boolValue(window::WorkspaceWindowSettings::hideReadExplanationKey, false));

  h.screenshot("walkthrough-practice.png");

  // Exit Walkthrough before the end records nothing and brings the owner's window back as it was.
  chrome::WorkspaceToolbarButton* exit = h.toolbarButton(*practice, "Exit Walkthrough");
  ASSERT_NE(exit, nullptr);
  h.click(*exit);
  // The practice window was torn down by the click, so `practice` and `exit` must not be used from
  // here on.
  EXPECT_TRUE(first->hasEnded());
  EXPECT_FALSE(fs::exists(defaults::DefaultsSuite::fileOf(first->suiteName())));
  h.expectLiveWindowInFront();
  EXPECT_FALSE(h.state->hasCompletedWalkthrough().get());
  // Completion is kept twice, in the state for this launch and in the settings for later ones, and
  // leaving early must set neither.
  EXPECT_FALSE(h.standard.boolValue(State::completedKey, false));
  EXPECT_EQ(h.liveModel->draft().workingLayout(), draft);
  EXPECT_TRUE(h.liveModel->draft().canUndo());
  ASSERT_TRUE(h.host->liveWindow().undoActions());
  EXPECT_TRUE(h.host->liveWindow().undoActions()->canUndo);
  EXPECT_TRUE(h.host->liveWindow().panel().isVisible());

  // Replaying shows the offer first; the next session gets a window of its own.
  h.host->liveWindow().navigationActions()->replayWalkthrough();
  h.settle();
  ASSERT_NE(h.host->welcomeView(), nullptr);
  h.click(h.host->welcomeView()->startButton());
  const std::shared_ptr<WorkspacePracticeSession> second = h.state->practiceSession().get();
  ASSERT_TRUE(second);
  // A different id shows that the ended session was not taken up again.
  EXPECT_NE(second->id(), first->id());
  ASSERT_NE(h.host->practiceWindow(), nullptr);

  // A host taken off the screen ends its session.
  h.host->hide();
  h.settle();
  // `second` still points to the ended session, while the state must have dropped its own
  // reference.
  EXPECT_TRUE(second->hasEnded());
  EXPECT_FALSE(h.state->practiceSession().get());
}

// Reaching the last step and leaving the practice are separate events: the first ends the lessons'
// sequence, the second ends the session and records the completion.
TEST(WorkspaceWalkthroughHost, FinishingShowsTheLastLessonAndExitingThenEndsThePracticeAndIsRemembered) {
  HostHarness h;
  h.click(h.host->welcomeView()->startButton());
  const std::shared_ptr<WorkspacePracticeSession> session = h.state->practiceSession().get();
  ASSERT_TRUE(session);
  WorkspaceWalkthroughCoordinator& lessons = *session->coordinator();
  // Looked up by cue, so the test still holds when instructions are added before this one.
  const int simulated = walkthroughSequenceIndex(WorkspaceWalkthroughCue::simulatedApply);
  ASSERT_TRUE(h.walkTo(lessons, *session->model(), simulated));
  ASSERT_NE(h.host->practiceWindow(), nullptr);
  window::WorkspaceWindow& practice = *h.host->practiceWindow();
  chrome::WorkspaceToolbarButton* simulate = h.toolbarButton(practice, "Simulate Apply");
  ASSERT_NE(simulate, nullptr);
  h.click(*simulate);
  window::WorkspaceWalkthroughSimulatedApplyDialog* preview = practice.sheets().simulatedApplyDialog();
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(lessons.isShowingSimulatedApply().get());

  h.click(preview->finishButton());
  EXPECT_EQ(lessons.step(), WorkspaceWalkthroughCoordinator::Step::complete);
  // The last lesson shows in the practice window until the owner exits.
  EXPECT_FALSE(session->hasEnded());
  ASSERT_EQ(h.host->practiceWindow(), &practice);
  EXPECT_EQ(practice.sheets().simulatedApplyDialog(), nullptr);
  // Not yet recorded: that happens when the session ends after its last step, not on arriving
  // there.
  EXPECT_FALSE(h.state->hasCompletedWalkthrough().get());
  chrome::WorkspaceToolbarButton* exit = h.toolbarButton(practice, "Exit Walkthrough");
  ASSERT_NE(exit, nullptr);
  h.click(*exit);
  EXPECT_TRUE(session->hasEnded());
  // `lessons` belongs to the session and stays valid because `session` still holds it.
  EXPECT_TRUE(lessons.hasEnded());
  EXPECT_FALSE(h.state->practiceSession().get());
  h.expectLiveWindowInFront();
  EXPECT_TRUE(h.state->hasCompletedWalkthrough().get());
  EXPECT_TRUE(h.standard.boolValue(State::completedKey, false));

  // From now on no launch offers it, but the owner can still ask for it.
  h.launch();
  // The state is new, so it can know of the completion only from the stored key.
  h.expectLiveWindowInFront();
  h.host->liveWindow().navigationActions()->replayWalkthrough();
  h.settle();
  EXPECT_NE(h.host->welcomeView(), nullptr);
}

// Covers the move of the old key in both stores, the owner's at launch and the session's before
// its practice window reads it.
TEST(WorkspaceWalkthroughHost, AnEarlierPageOrderSettingMovesBeforeAWindowIsBuiltOnItsStore) {
  constexpr const char* kLegacy = "com.tessaloom.putMostUsedScreenFirst";
  constexpr const char* kPageOrder = "com.tessaloom.pageOrderMinimizesSwipes";
  // The factory needs the harness it is passed to, which does not exist yet. It captures this
  // pointer by reference and reads it when a session starts, which must therefore not happen
  // during construction.
  HostHarness* self = nullptr;
  HostHarness h([&self] {
    // A practice suite that somehow holds the earlier key.
    return WorkspacePracticeSession::make(practiceServices(self->harness), [](const fs::path& suite) {
      // Opens the store in the usual way and plants the old key before the session receives it. A
      // store that could not be opened is passed on as null.
      std::unique_ptr<defaults::DefaultsSuite> store = WorkspacePracticeSession::defaultDefaultsFactory()(suite);
      if (store) store->setBool(kLegacy, true);
      return store;
    });
  });
  // Must be set before the Walkthrough button is clicked, as that click runs the factory.
  self = &h;
  h.standard.setBool(kLegacy, true);
  // The constructor's launch found no old key, so a second launch is needed for the host to meet
  // it.
  h.launch();
  EXPECT_FALSE(h.standard.contains(kLegacy));
  // The old value true becomes false under the new key, so it is converted and not just renamed.
  // Without a fallback the result is optional, and an absent key would not equal false.
  EXPECT_EQ(h.standard.boolValue(kPageOrder), false);

  ASSERT_NE(h.host->welcomeView(), nullptr);
  h.click(h.host->welcomeView()->startButton());
  const std::shared_ptr<WorkspacePracticeSession> session = h.state->practiceSession().get();
  ASSERT_NE(session, nullptr);
  ASSERT_NE(h.host->practiceWindow(), nullptr);
  // The same conversion on the session's own store: the old key is gone and the new one holds
  // false.
  EXPECT_FALSE(session->preferencesStore().contains(kLegacy));
  EXPECT_EQ(session->preferencesStore().boolValue(kPageOrder), false);
  // The practice window read the moved setting when it was shown.
  EXPECT_FALSE(session->model()->analysis().pageOrderMinimizesSwipes().get());
  h.state->endPracticeSession();
  h.settle();
}

// When no session can be made, the offer still counts as answered. Otherwise the live window would
// stay put aside with no practice window to take its place.
TEST(WorkspaceWalkthroughHost, WithoutAPracticeSessionTheOwnerIsBackInTheLiveWorkspace) {
  // This factory is not empty, it merely returns null, so launch() keeps it instead of putting in
  // the usual one.
  HostHarness h([] { return nullptr; });
  ASSERT_NE(h.host->welcomeView(), nullptr);
  h.click(h.host->welcomeView()->startButton());
  EXPECT_TRUE(h.state->resolvedOfferThisLaunch().get());
  h.expectLiveWindowInFront();
}

// The prompt blocks starting and replaying but not skipping, so the owner can still reach the live
// window while a client waits for an answer.
TEST(WorkspaceWalkthroughHost, APendingAIClientPromptHoldsTheWalkthroughBackUntilItIsAnswered) {
  HostHarness h;
  agent::AgentPromptCenter& prompts = h.agent->nativePromptCenter();
  const std::optional<workspace::AgentPromptOperation> operation = prompts.beginOperation("clear_session", "s", 1);
  ASSERT_TRUE(operation);
  h.settle();

  ASSERT_NE(h.host->welcomeView(), nullptr);
  chrome::WorkspaceDialogButton& start = h.host->welcomeView()->startButton();
  EXPECT_EQ(start.text().toStdString(), "Walkthrough");
  EXPECT_FALSE(start.isEnabled());
  EXPECT_EQ(start.toolTip().toStdString(), "Finish or dismiss the pending AI client prompt first.");
  // Return and a call anyway do nothing.
  QTest::keyClick(&h.host->welcomeView()->dialog(), Qt::Key_Return);
  // Calls the state directly, past the disabled button, to show that the state itself refuses and
  // does not rely on the view.
  h.state->startWalkthrough();
  h.settle();
  EXPECT_FALSE(h.state->practiceSession().get());
  EXPECT_FALSE(h.state->resolvedOfferThisLaunch().get());

  // Nor does a replay request while skipped.
  h.click(h.host->welcomeView()->goStraightButton());
  // Refused and not queued: the flag stays false, so the request has to be made again after the
  // prompt is answered, as happens below.
  h.state->requestWalkthroughOffer();
  h.settle();
  EXPECT_EQ(h.host->welcomeView(), nullptr);
  EXPECT_FALSE(h.state->requestedOfferThisLaunch().get());

  // Answered: the offer can start with no other input.
  prompts.completeOperation(operation->id, agent::JSONValue(agent::JSONObject{}));
  h.state->requestWalkthroughOffer();
  h.settle();
  ASSERT_NE(h.host->welcomeView(), nullptr);
  EXPECT_TRUE(h.host->welcomeView()->startButton().isEnabled());
  EXPECT_TRUE(h.host->welcomeView()->startButton().toolTip().isEmpty());

  // A prompt that comes while the offer shows disables the button, and its answer enables it.
  const std::optional<workspace::AgentPromptOperation> later = prompts.beginOperation("read_iphone", "s", 1);
  ASSERT_TRUE(later);
  h.settle();
  // The button follows prompts while the offer stays up, without a new request or a reopened view.
  EXPECT_FALSE(h.host->welcomeView()->startButton().isEnabled());
  prompts.completeOperation(later->id, agent::JSONValue(agent::JSONObject{}));
  h.settle();
  EXPECT_TRUE(h.host->welcomeView()->startButton().isEnabled());
}

// Follows the gate through the offer, the practice session, the return to the live window and the
// loss of the state.
TEST(WorkspaceWalkthroughHost, GuardedAgentToolsAreRefusedWhileTheWalkthroughIsOpen) {
  HostHarness h;
  ASSERT_TRUE(h.state->shouldPresentOffer());
  // The gate is closed from the offer onwards, before any practice session exists.
  EXPECT_EQ(h.guardedToolAnswer(), "WALKTHROUGH_OPEN");
  h.click(h.host->welcomeView()->startButton());
  ASSERT_TRUE(h.state->practiceSession().get());
  EXPECT_EQ(h.guardedToolAnswer(), "WALKTHROUGH_OPEN");
  h.state->endPracticeSession();
  h.settle();
  // This code comes from the argument check behind the gate, so it shows that the gate is open
  // again.
  EXPECT_EQ(h.guardedToolAnswer(), "invalid_arguments");
  // A state that is gone keeps nothing closed.
  h.host->liveWindow().navigationActions()->replayWalkthrough();
  EXPECT_EQ(h.guardedToolAnswer(), "WALKTHROUGH_OPEN");
  // The agent outlives both host and state. A gate that stayed closed after them would have
  // nothing left to open it.
  h.host.reset();
  h.state.reset();
  EXPECT_EQ(h.guardedToolAnswer(), "invalid_arguments");
}

TEST(WorkspaceWalkthroughHost, TheOfferShowsItsTextsAndButtons) {
  HostHarness h;
  WorkspaceWalkthroughWelcomeView* welcome = h.host->welcomeView();
  ASSERT_NE(welcome, nullptr);
  EXPECT_EQ(welcome->objectName().toStdString(), "walkthrough.welcome");
  // The view covers the whole host, not just the area of the dialog.
  EXPECT_EQ(welcome->geometry(), h.host->rect());
  chrome::WorkspaceDialogShell& dialog = welcome->dialog();
  EXPECT_EQ(dialog.title().toStdString(), "Welcome to Tessaloom");
  EXPECT_EQ(dialog.symbol(), std::optional<std::string>("hand.draw"));
  EXPECT_EQ(dialog.size(), QSize(560, 340));
  // QRectF is used because QRect's centre is rounded to whole pixels. The margin of 1 allows for
  // rounding in the placement: in a host 1389 wide, a dialog 560 wide would start at 414.5, so a
  // whole-pixel position is half a pixel off.
  const QPointF offCentre = QRectF(dialog.geometry()).center() - QRectF(welcome->rect()).center();
  EXPECT_LE(std::abs(offCentre.x()) + std::abs(offCentre.y()), 1.0);
  std::vector<std::string> texts;
  for (const chrome::WorkspaceDialogParagraph* paragraph : dialog.findChildren<chrome::WorkspaceDialogParagraph*>()) {
    texts.push_back(paragraph->text().toStdString());
  }
  // Compares the whole list, so an extra paragraph or a changed order fails too.
  EXPECT_EQ(texts, (std::vector<std::string>{"Want a quick, hands-on walkthrough?",
                                             "Practice with sample apps in the real editor. This walkthrough "
                                             "won\xE2\x80\x99t read from or change your iPhone."}));
  const chrome::WorkspaceDialogCheckBox& box = welcome->doNotShowAgainBox();
  EXPECT_EQ(box.objectName().toStdString(), "walkthrough.choice.doNotShowAgain");
  EXPECT_EQ(box.accessibleDescription().toStdString(), "You can still start the walkthrough later from Help.");
  const chrome::WorkspaceDialogButton& skip = welcome->goStraightButton();
  const chrome::WorkspaceDialogButton& start = welcome->startButton();
  EXPECT_EQ(skip.text().toStdString(), "Go straight to app");
  EXPECT_EQ(skip.objectName().toStdString(), "walkthrough.choice.goStraight");
  EXPECT_FALSE(skip.style().primary);
  // The cancel and default buttons are what tie Escape to skipping and Return to starting, as the
  // key presses in the other tests rely on.
  EXPECT_EQ(dialog.cancelButton(), &skip);
  EXPECT_EQ(start.objectName().toStdString(), "walkthrough.choice.start");
  EXPECT_TRUE(start.style().primary);
  EXPECT_EQ(dialog.defaultButton(), &start);
  EXPECT_LT(skip.geometry().x(), start.geometry().x());
}

// The two cases differ in the App Bank count alone, to cover both wordings: 1 gives "1 item
// remains" and 2 gives "2 items remain". The page counts 5 and 6 appear unchanged in the same
// line.
TEST(WorkspaceWalkthroughSimulatedApplyDialog, SummarisesThePracticeDraftWithTheAppBankRemainder) {
  const struct Case {
    int64_t bankRemaining;
    const char* pages;
    const char* screenshot;
  } cases[] = {
      {1, "Pages: 5 read \xE2\x86\x92 6 in this draft. App Bank: 1 item remains.", "walkthrough-apply-preview-1.png"},
      {2, "Pages: 5 read \xE2\x86\x92 6 in this draft. App Bank: 2 items remain.", "walkthrough-apply-preview-2.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bankRemaining);
    workspace::WorkspaceApplyChangeSummary summary;
    summary.readPageCount = 5;
    summary.proposedPageCount = 6;
    summary.movedApps = 7;
    summary.movedWidgets = 1;
    summary.createdFolders = 2;
    summary.bankRemaining = c.bankRemaining;
    window::WorkspaceWalkthroughSimulatedApplyDialog dialog(summary, {}, {});
    dialog.show();
    // Waits until the dialog is on screen, so that its size and the grabbed picture are those of
    // the shown dialog.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.title().toStdString(), "Apply preview");
    EXPECT_EQ(dialog.size(), QSize(520, 360));
    EXPECT_EQ(dialog.shown().changes, "7 apps moved \xC2\xB7 1 widgets moved \xC2\xB7 2 folders created");
    EXPECT_EQ(dialog.shown().pages, c.pages);
    QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
    EXPECT_TRUE(dialog.grab().save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/") + QString::fromUtf8(c.screenshot)));
  }
}

}  // namespace
}  // namespace tessaloom::ui::walkthrough
