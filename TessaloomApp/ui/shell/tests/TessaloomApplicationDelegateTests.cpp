/*
 * Checks how the application delegate goes through launch, the showing of the window and quitting.
 * wireWorkspace hands it the model, the update controller and the agent integration, and
 * handleTerminationRequest then answers now, later or cancel from the state of the first two.
 * After later, the callback given to the delegate's constructor delivers the reply once the wait
 * is over. The quit tests run on a virtual clock that moves only when a test advances it, so
 * limits of 2 s and 90 s cost no real time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/agent/AgentIntegrationComposition.h"
#include "TessaloomApp/agent/tests/InMemoryAIAccessTokenStore.h"
#include "TessaloomApp/ui/shell/TessaloomApplicationDelegate.h"
#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "test-support/DraftStoreFixtures.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePersistenceFixtures.h"

namespace tessaloom::ui::shell {
namespace {

namespace tt = tessaloom::testing;
using namespace std::chrono_literals;
using Reply = TessaloomApplicationDelegate::TerminationReply;
using model::PlatformSupport::SystemVersion;

// ---- Minimum system ----

TEST(TessaloomApplicationDelegate, TheMinimumSystemCheckRefusesOnlyACustomerBuildOnAnOlderSystem) {
  struct Case {
    const char* name;
    plist::Dictionary info;
    std::optional<SystemVersion> running;
    bool continues;
  };
  const plist::Dictionary customer15{{"TessaloomCustomerReadOnly", plist::Value(true)},
                                     {"LSMinimumSystemVersion", plist::Value(std::string("15"))}};
  // A refusal needs all of these: the switch is a true Bool, the minimum is a String, and the
  // running version is known and lower. Whatever is missing or of another type lets the launch go
  // on. The cases before the unknown version run on 10.0.0, far below 15, so each would be refused
  // if its gap were overlooked. Parts left out of the minimum count as 0: 15 is met by 15.0.0,
  // while 15.1 is not met by 15.0.9 because 0 is below 1 in the second part.
  const std::vector<Case> cases = {
      {"no information dictionary", {}, SystemVersion{10, 0, 0}, true},
      {"development build",
       {{"TessaloomCustomerReadOnly", plist::Value(false)},
        {"LSMinimumSystemVersion", plist::Value(std::string("15"))}},
       SystemVersion{10, 0, 0},
       true},
      {"switch not a Bool",
       {{"TessaloomCustomerReadOnly", plist::Value(std::string("true"))},
        {"LSMinimumSystemVersion", plist::Value(std::string("15"))}},
       SystemVersion{10, 0, 0},
       true},
      {"no minimum", {{"TessaloomCustomerReadOnly", plist::Value(true)}}, SystemVersion{10, 0, 0}, true},
      {"minimum not a String",
       {{"TessaloomCustomerReadOnly", plist::Value(true)}, {"LSMinimumSystemVersion", plist::Value::integer(15)}},
       SystemVersion{10, 0, 0},
       true},
      {"the system reports no version", customer15, std::nullopt, true},
      {"15 is met by 15.0.1", customer15, SystemVersion{15, 0, 1}, true},
      {"15 is met by 15.0.0", customer15, SystemVersion{15, 0, 0}, true},
      {"15 is not met by 14.7.2", customer15, SystemVersion{14, 7, 2}, false},
      {"15.1 is not met by 15.0.9",
       {{"TessaloomCustomerReadOnly", plist::Value(true)},
        {"LSMinimumSystemVersion", plist::Value(std::string("15.1"))}},
       SystemVersion{15, 0, 9},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MinimumSystemAlert> alerts;
    int terminations = 0;
    EXPECT_EQ(verifyMinimumSystemVersion(
                  c.info, c.running, [&](const MinimumSystemAlert& alert) { alerts.push_back(alert); },
                  [&] { ++terminations; }),
              c.continues);
    // A refusal shows one alert and asks once for termination; a pass does neither.
    EXPECT_EQ(alerts.size(), c.continues ? 0u : 1u);
    EXPECT_EQ(terminations, c.continues ? 0 : 1);
  }
}

TEST(TessaloomApplicationDelegate, TheMinimumSystemAlertNamesTheMinimumAsWritten) {
  EXPECT_EQ(minimumSystemAlert("15.1"), (MinimumSystemAlert{"Update your system to version 15.1",
                                                            model::PlatformSupport::macOSRequirementMessage("15.1")}));
}

// ---- Launch ----

TEST(TessaloomApplicationDelegate, LaunchStepsRunInOrderAndStopAtAFailedCheckOrAMove) {
  struct Case {
    const char* name;
    bool checkPasses;
    bool moveContinues;
    std::vector<std::string> ran;
    bool finished;
  };
  // The first two steps are gates: false from either ends the launch at once, so the three later
  // steps run only when both return true.
  const std::vector<Case> cases = {
      {"every step", true, true, {"check", "move", "stale suites", "legacy files", "icon"}, true},
      {"an older system", false, true, {"check"}, false},
      {"moved to the Applications folder", true, false, {"check", "move"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec::ManualExecutor executor;
    TessaloomApplicationDelegate delegate(executor, {});
    std::vector<std::string> ran;
    TessaloomLaunchSteps steps;
    steps.verifyMinimumSystemVersion = [&] {
      ran.push_back("check");
      return c.checkPasses;
    };
    steps.offerMoveToApplications = [&] {
      ran.push_back("move");
      return c.moveContinues;
    };
    steps.removeStalePracticeSuites = [&] { ran.push_back("stale suites"); };
    steps.removeLegacyPracticePreferences = [&] { ran.push_back("legacy files"); };
    steps.setApplicationIcon = [&] { ran.push_back("icon"); };
    EXPECT_EQ(delegate.finishLaunching(steps), c.finished);
    EXPECT_EQ(ran, c.ran);
  }
  EXPECT_TRUE(offerMoveToApplications());
}

// ---- The update controller over a scripted driver ----

// A driver that only counts how often it was made and started; its start fails while
// `failStarts` is set.
struct DriverLog {
  // Held through a shared pointer by the test, the factory and each driver, so the counts stay
  // readable after the controller has dropped a driver.
  int made = 0;
  int started = 0;
  bool failStarts = false;
};

class CountingDriver final : public UpdateDriver {
 public:
  explicit CountingDriver(std::shared_ptr<DriverLog> log) : log_(std::move(log)) {}
  const exec::Published<bool>& canCheckForUpdates() const override { return canCheck_; }
  void start() override {
    // Counted before the throw, so a failed start is counted as well.
    ++log_->started;
    if (log_->failStarts) throw std::runtime_error("no schedule");
  }
  void checkForUpdates() override {}

 private:
  std::shared_ptr<DriverLog> log_;
  exec::Published<bool> canCheck_{true};
};

std::shared_ptr<AppUpdateController> scriptedUpdates(AppUpdateConfiguration configuration,
                                                     const std::shared_ptr<DriverLog>& log) {
  // The controller calls this factory only when it wants a driver, so made stays 0 for a
  // configuration that never needs one.
  return std::make_shared<AppUpdateController>(std::move(configuration), nullptr, [log](UpdateDriverDelegate&) {
    ++log->made;
    return std::make_unique<CountingDriver>(log);
  });
}

TEST(TessaloomApplicationDelegate, ShowingTheWindowJoinsModelUpdatesAndIntegrationEveryTime) {
  struct Case {
    const char* name;
    agent::AppUpdateConfiguration configuration;
    bool failStarts;
    int drivers;  // after two showings
    bool hasUpdater;
  };
  // The first field of a configuration, when set, says why updates are unavailable and outweighs
  // the true after it. When it is empty, the second field decides whether a showing starts a
  // driver. A driver that started is kept, so two showings make 1; one that failed to start is
  // dropped, and the second showing tries again, which makes 2 and leaves no updater.
  const std::vector<Case> cases = {
      {"automatic checks", {std::nullopt, true}, false, 1, true},
      {"a failed start is left for the manual check", {std::nullopt, true}, true, 2, false},
      {"manual checks only", {std::nullopt, false}, false, 0, false},
      {"updates not configured",
       {"In-app updates are not configured for this development build.", true},
       false,
       0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tt::WorkspaceHarness harness;
    workspace::WorkspaceModelDependencies dependencies = harness.dependencies();
    const std::shared_ptr<agent::AgentIntegrationModel> integration =
        agent::installAgentIntegration(dependencies, {(harness.folder / "agent").string(),
                                                      std::make_shared<agent::InMemoryUserDefaultsStore>(),
                                                      std::make_shared<agent::InMemoryAIAccessTokenStore>(),
                                                      {},
                                                      {}});
    // Has to come after installAgentIntegration, because the dependencies are moved into the model
    // here and must not be used afterwards.
    const std::shared_ptr<workspace::WorkspaceModel> model = harness.make(std::move(dependencies));
    auto log = std::make_shared<DriverLog>();
    log->failStarts = c.failStarts;
    const std::shared_ptr<AppUpdateController> updates = scriptedUpdates(c.configuration, log);

    TessaloomApplicationDelegate delegate(harness.executor, {});
    // Empty before the first showing, which proves that wireWorkspace is what attaches the
    // integration.
    EXPECT_FALSE(model->agentBridge().agentManualUpdate);
    for (int showing = 1; showing <= 2; ++showing) {
      delegate.wireWorkspace({model, updates, integration});
      EXPECT_EQ(delegate.model(), model);
      EXPECT_EQ(delegate.updates(), updates);
      EXPECT_EQ(updates->model(), model);
      EXPECT_TRUE(model->agentBridge().agentManualUpdate) << "the integration is attached";
    }
    EXPECT_EQ(log->made, c.drivers) << "one updater however often the window shows";
    EXPECT_EQ(updates->hasUpdater(), c.hasUpdater);
    // Holds in every case, including those where no driver was ever made.
    EXPECT_TRUE(updates->driverCanCheck());
  }
}

TEST(TessaloomApplicationDelegate, TheAppOpenedEventGoesOutOncePerProcessWithConsentAndConfiguration) {
  struct Case {
    const char* name;
    bool consent;
    bool configured;
    size_t events;
  };
  for (const Case& c : {Case{"consented and configured", true, true, 1}, Case{"no consent", false, true, 0},
                        Case{"not configured", true, false, 0}}) {
    SCOPED_TRACE(c.name);
    tt::WorkspaceHarness harness;
    harness.analytics->consent = c.consent;
    harness.analytics->configured = c.configured;
    const std::shared_ptr<workspace::WorkspaceModel> model = harness.make();
    // Forgets anything recorded while the model was made, so the comparison below sees only what
    // the showings send.
    harness.analytics->clearRecords();
    TessaloomApplicationDelegate delegate(harness.executor, {});
    // Three showings through one delegate: an event sent per showing would give three entries
    // where at most one is expected.
    for (int showing = 0; showing < 3; ++showing) delegate.wireWorkspace({model, nullptr, nullptr});
    EXPECT_EQ(harness.analytics->events,
              std::vector<workspace::ProductAnalyticsEvent>(c.events, workspace::ProductAnalyticsEvent::appOpened));
  }
}

// ---- Quit ----

// A delegate over an owner's model on the manual executor, counting its YES replies.
class QuitTest : public ::testing::Test {
 protected:
  void wire(std::shared_ptr<workspace::WorkspaceModel> shown) {
    model = std::move(shown);
    delegate.wireWorkspace({model, updates, nullptr});
  }
  // Advances the virtual clock in 1 ms steps until the reply came or `limit` passed.
  exec::Clock::duration timeUntilReply(exec::Clock::duration limit) {
    // Time is measured to the 1 ms step, so callers allow a few milliseconds above the expected
    // wait. If no reply comes, the result reaches the limit and replies stays 0; if one was
    // already counted, the result is 0.
    const exec::Clock::time_point start = harness.executor.now();
    while (replies == 0 && harness.executor.now() - start < limit) harness.executor.advance(1ms);
    return harness.executor.now() - start;
  }

  // The order of these members matters: the delegate takes the executor from harness and its
  // callback writes to replies, so both must be built before it and outlive it.
  tt::WorkspaceHarness harness;
  // Automatic checks are off, so wiring this controller makes no driver.
  std::shared_ptr<AppUpdateController> updates = scriptedUpdates({std::nullopt, false}, std::make_shared<DriverLog>());
  int replies = 0;
  TessaloomApplicationDelegate delegate{harness.executor, [this] { ++replies; }};
  std::shared_ptr<workspace::WorkspaceModel> model;
};

TEST_F(QuitTest, WithoutAWindowOrWhileIdleTheApplicationEndsAtOnce) {
  EXPECT_EQ(delegate.handleTerminationRequest(), Reply::now) << "no window ever shown";
  wire(harness.make());
  tt::loadRead(*model, tt::sampleRead());
  EXPECT_EQ(delegate.handleTerminationRequest(), Reply::now);
  harness.executor.runUntilIdle();
  // An answer of now is final, so no callback may follow it.
  EXPECT_EQ(replies, 0);
  EXPECT_FALSE(model->quitRequested);
}

TEST_F(QuitTest, APendingDraftSaveIsFlushedForAtMostTwoSeconds) {
  auto store = std::make_shared<tt::GatedDraftStore>();
  workspace::WorkspaceModelDependencies dependencies = harness.dependencies();
  dependencies.draftStore = store;
  wire(harness.make(std::move(dependencies)));
  // The gate closes before the read is loaded, so the draft save that the load causes cannot
  // finish and is still pending when the quit is requested.
  store->closeGate();
  tt::loadRead(*model, tt::sampleRead());
  ASSERT_TRUE(model->hasPendingDraftPersistence());

  EXPECT_EQ(delegate.handleTerminationRequest(), Reply::later);
  // The 5 s limit lies well above the expected 2 s, so a delegate that waited too long fails the
  // checks below instead of hanging the test.
  const exec::Clock::duration waited = timeUntilReply(5s);
  EXPECT_EQ(replies, 1);
  EXPECT_GE(waited, 2s);
  EXPECT_LE(waited, 2s + 5ms);
  EXPECT_FALSE(delegate.isWaitingToQuit());
  // Giving up the wait did not drop the save: once the gate opens, it still completes.
  store->openGate();
  EXPECT_TRUE(harness.runUntil([&] { return !model->hasPendingDraftPersistence(); }));
}

TEST_F(QuitTest, AQuitDuringAnApplyWaitsForItsEndOrNinetySeconds) {
  struct Case {
    const char* name;
    std::optional<exec::Clock::duration> applyEndsAfter;
    exec::Clock::duration earliest;
    exec::Clock::duration latest;
  };
  for (const Case& c : {Case{"the Apply ends after 3 s", 3s, 3s, 3s + 20ms},
                        Case{"the Apply never ends", std::nullopt, 90s, 90s + 20ms}}) {
    SCOPED_TRACE(c.name);
    // Both cases share one fixture. A reply left over from the first would make timeUntilReply
    // return at once in the second.
    replies = 0;
    wire(harness.make());
    model->apply().isApplying.set(true);
    if (c.applyEndsAfter) {
      // The task keeps its own pointer to this case's model, since the fixture's model is replaced
      // in the next case.
      harness.executor.postAfter(*c.applyEndsAfter, [shown = model] { shown->apply().isApplying.set(false); });
    }
    EXPECT_EQ(delegate.handleTerminationRequest(), Reply::later);
    EXPECT_TRUE(delegate.isWaitingToQuit());
    harness.executor.runUntilIdle();
    EXPECT_TRUE(model->quitRequested) << "no new write starts";

    // A second request meanwhile waits for the same end.
    harness.executor.advance(1s);
    EXPECT_EQ(delegate.handleTerminationRequest(), Reply::later);
    // Adds the second that passed before the repeated request. With an Apply ending after 3 s,
    // about 2 s remain, giving 3 s in all; without an end, 89 s remain of the 90. A repeated
    // request that restarted the limit would end at 91 s and fail.
    const exec::Clock::duration waited = 1s + timeUntilReply(100s);
    EXPECT_GE(waited, c.earliest);
    EXPECT_LE(waited, c.latest);
    // Long enough for a separate reply to the second request to show up, as its own 90 s would end
    // only 1 s after the first.
    harness.executor.advance(10s);
    EXPECT_EQ(replies, 1) << "one reply ends both requests";
    EXPECT_FALSE(delegate.isWaitingToQuit());
    model->apply().isApplying.set(false);
  }
}

TEST_F(QuitTest, AnUpdateWaitingToInstallRefusesTheQuitWhileTheModelRefusesUpdates) {
  wire(harness.make());
  EXPECT_FALSE(updates->installationPending());
  updates->willInstallUpdate();
  model->apply().isApplying.set(true);
  // The same running Apply gives later in the test above; the installation announced by
  // willInstallUpdate turns the answer into cancel.
  EXPECT_EQ(delegate.handleTerminationRequest(), Reply::cancel) << "an Apply runs";
  // A cancelled quit must leave the model usable, so the flag that blocks new writes stays unset.
  EXPECT_FALSE(model->quitRequested);

  model->apply().isApplying.set(false);
  EXPECT_EQ(delegate.handleTerminationRequest(), Reply::now) << "the refusal cleared";

  updates->setModel({});
  // With an installation pending and no model left to ask, the controller refuses, although the
  // delegate still has its own model.
  EXPECT_EQ(delegate.handleTerminationRequest(), Reply::cancel) << "the controller lost its model";
  harness.executor.runUntilIdle();
  EXPECT_EQ(replies, 0);
}

}  // namespace
}  // namespace tessaloom::ui::shell
