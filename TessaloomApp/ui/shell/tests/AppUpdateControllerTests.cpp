#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TessaloomApp/ui/shell/AppUpdateController.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "test-support/WorkspaceFixtures.h"

namespace tessaloom::ui::shell {
namespace {

namespace tt = tessaloom::testing;

const std::string kApplyRefusal = "Finish the current Apply before updating Tessaloom.";

// A driver whose state the test sets; it only records what the controller asks of it.
class ScriptedDriver final : public UpdateDriver {
 public:
  exec::Published<bool> canCheck{true};
  bool failStart = false;
  int starts = 0;
  int checks = 0;

  const exec::Published<bool>& canCheckForUpdates() const override { return canCheck; }
  void start() override {
    ++starts;
    if (failStart) throw std::runtime_error("cannot start");
  }
  void checkForUpdates() override { ++checks; }
};

class ControllerTest : public ::testing::Test {
 public:
  tt::WorkspaceHarness harness;
  std::shared_ptr<workspace::WorkspaceModel> model = harness.make();
  std::vector<std::string> messages;
  // Every driver made, the newest last; only the controller's current one still lives.
  std::vector<ScriptedDriver*> drivers;
  bool nextDriverFailsStart = false;

  std::unique_ptr<AppUpdateController> makeController(AppUpdateConfiguration configuration = {std::nullopt, true}) {
    auto controller = std::make_unique<AppUpdateController>(
        configuration, [this](const std::string& message) { messages.push_back(message); },
        [this](UpdateDriverDelegate&) {
          auto driver = std::make_unique<ScriptedDriver>();
          driver->failStart = nextDriverFailsStart;
          drivers.push_back(driver.get());
          return driver;
        });
    controller->setModel(model);
    return controller;
  }

  void expectSession(const AppUpdateController& controller, bool held) {
    EXPECT_EQ(controller.sessionActive(), held);
    EXPECT_EQ(model->updateSessionActive.get(), held);
  }
};

// gcc 12 warns that an optional inside this table of cases may be destroyed uninitialized: it
// loses track of which elements of a braced list are built on the path where building a later
// one throws. Each element is either fully built or never destroyed, so the warning is false.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TEST_F(ControllerTest, AManualCheckOpensASessionOrTellsTheOwnerWhyNot) {
  struct Case {
    const char* name;
    AppUpdateConfiguration configuration;
    std::function<void(ControllerTest&, AppUpdateController&)> arrange;
    std::optional<std::string> message;
    bool checked;
    bool updater;
  };
  const AppUpdateConfiguration configured{std::nullopt, false};
  const std::vector<Case> cases = {
      {"configured and idle", configured, [](ControllerTest&, AppUpdateController&) {}, std::nullopt, true, true},
      {"a development build",
       {"In-app updates are not configured for this development build.", true},
       [](ControllerTest&, AppUpdateController&) {},
       "In-app updates are not configured for this development build.",
       false,
       false},
      {"no workspace window yet", configured,
       [](ControllerTest&, AppUpdateController& controller) { controller.setModel({}); },
       "Open the Tessaloom workspace before checking for updates.", false, false},
      {"during an Apply", configured,
       [](ControllerTest& t, AppUpdateController&) { t.model->apply().isApplying.set(true); }, kApplyRefusal, false,
       false},
      {"the model already holds an update session", configured,
       [](ControllerTest& t, AppUpdateController&) { t.model->updateSessionActive.set(true); },
       "An app update is already in progress.", false, false},
      {"the updater cannot start", configured,
       [](ControllerTest& t, AppUpdateController&) { t.nextDriverFailsStart = true; },
       "Tessaloom could not start the update check. Please try again later.", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model = harness.make();
    messages.clear();
    drivers.clear();
    nextDriverFailsStart = false;
    const auto controller = makeController(c.configuration);
    c.arrange(*this, *controller);
    controller->checkForUpdates();
    EXPECT_EQ(messages, c.message ? std::vector<std::string>{*c.message} : std::vector<std::string>{});
    // A refused or failed check holds no session, on the controller or the model.
    expectSession(*controller, c.checked);
    EXPECT_EQ(controller->hasUpdater(), c.updater);
    // (A driver that failed to start is gone.)
    EXPECT_EQ(controller->hasUpdater() && drivers.back()->checks == 1, c.checked);
    EXPECT_TRUE(controller->driverCanCheck());
  }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST_F(ControllerTest, AManualCheckWaitsForTheSessionAndTheDriver) {
  const auto controller = makeController();
  controller->startUpdater();
  ScriptedDriver& driver = *drivers.back();
  driver.canCheck.set(false);
  EXPECT_FALSE(controller->driverCanCheck());
  controller->checkForUpdates();
  EXPECT_EQ(driver.checks, 0);
  expectSession(*controller, false);

  driver.canCheck.set(true);
  controller->checkForUpdates();
  controller->checkForUpdates();
  EXPECT_EQ(driver.checks, 1);
  EXPECT_TRUE(messages.empty());

  controller->didFinishUpdateCycle(UpdateCheckKind::userInitiated, std::nullopt);
  expectSession(*controller, false);
  controller->checkForUpdates();
  EXPECT_EQ(driver.checks, 2);
}

TEST_F(ControllerTest, TheUpdaterIsMadeOnceAndAgainOnlyAfterAFailedStart) {
  const auto controller = makeController();
  nextDriverFailsStart = true;
  EXPECT_THROW(controller->startUpdater(), std::runtime_error);
  EXPECT_FALSE(controller->hasUpdater());
  EXPECT_TRUE(controller->driverCanCheck());

  nextDriverFailsStart = false;
  controller->startUpdater();
  controller->startUpdater();
  controller->checkForUpdates();
  ASSERT_EQ(drivers.size(), 2u);
  EXPECT_EQ(drivers.back()->starts, 1);
  EXPECT_EQ(drivers.back()->checks, 1);
}

TEST_F(ControllerTest, TheDriverMayCheckOnlyWithinTheRules) {
  struct Case {
    const char* name;
    AppUpdateConfiguration configuration;
    UpdateCheckKind kind;
    std::function<void(ControllerTest&, AppUpdateController&)> arrange;
    std::optional<std::string> refusal;
    bool sessionAfter;
    bool scheduledAfter;
  };
  const AppUpdateConfiguration automatic{std::nullopt, true};
  const AppUpdateConfiguration manualOnly{std::nullopt, false};
  const auto nothing = [](ControllerTest&, AppUpdateController&) {};
  const auto manualSession = [](ControllerTest&, AppUpdateController& controller) { controller.checkForUpdates(); };
  const std::string useMenu = "Use Check for Updates to start an update manually.";
  const std::vector<Case> cases = {
      {"scheduled, idle", automatic, UpdateCheckKind::scheduled, nothing, std::nullopt, true, true},
      {"scheduled without automatic checks", manualOnly, UpdateCheckKind::scheduled, nothing, useMenu, false, false},
      {"scheduled during a manual session", automatic, UpdateCheckKind::scheduled, manualSession, useMenu, true, false},
      {"scheduled during an Apply", automatic, UpdateCheckKind::scheduled,
       [](ControllerTest& t, AppUpdateController&) { t.model->apply().isApplying.set(true); }, kApplyRefusal, false,
       false},
      {"scheduled with the workspace gone", automatic, UpdateCheckKind::scheduled,
       [](ControllerTest&, AppUpdateController& controller) { controller.setModel({}); },
       "Open the Tessaloom workspace before checking for updates.", false, false},
      {"the owner's, within its session", automatic, UpdateCheckKind::userInitiated, manualSession, std::nullopt, true,
       false},
      {"the owner's, without a session", automatic, UpdateCheckKind::userInitiated, nothing, useMenu, false, false},
      {"the owner's, once an Apply started", automatic, UpdateCheckKind::userInitiated,
       [](ControllerTest& t, AppUpdateController& controller) {
         controller.checkForUpdates();
         t.model->apply().isApplying.set(true);
       },
       kApplyRefusal, true, false},
      {"the owner's, with the workspace gone", automatic, UpdateCheckKind::userInitiated,
       [](ControllerTest&, AppUpdateController& controller) {
         controller.checkForUpdates();
         controller.setModel({});
       },
       "Open the Tessaloom workspace before checking for updates.", true, false},
      {"any other kind", automatic, UpdateCheckKind::other, nothing, useMenu, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model = harness.make();
    const auto controller = makeController(c.configuration);
    c.arrange(*this, *controller);
    EXPECT_EQ(controller->mayPerformUpdateCheck(c.kind), c.refusal);
    EXPECT_EQ(controller->sessionActive(), c.sessionAfter);
    EXPECT_EQ(model->updateSessionActive.get(), c.sessionAfter);
    EXPECT_EQ(controller->scheduledCheckActive(), c.scheduledAfter);
    EXPECT_TRUE(messages.empty());
  }
}

TEST_F(ControllerTest, ARefusedScheduledCheckLeavesTheManualSessionAlone) {
  const auto controller = makeController();
  controller->checkForUpdates();
  const std::optional<std::string> refusal = controller->mayPerformUpdateCheck(UpdateCheckKind::scheduled);
  ASSERT_TRUE(refusal);
  controller->didFinishUpdateCycle(UpdateCheckKind::scheduled, refusal);
  expectSession(*controller, true);

  controller->didFinishUpdateCycle(UpdateCheckKind::userInitiated, std::nullopt);
  expectSession(*controller, false);

  // A scheduled session ends with its own cycle.
  EXPECT_EQ(controller->mayPerformUpdateCheck(UpdateCheckKind::scheduled), std::nullopt);
  expectSession(*controller, true);
  controller->didFinishUpdateCycle(UpdateCheckKind::scheduled, std::nullopt);
  expectSession(*controller, false);
  EXPECT_FALSE(controller->scheduledCheckActive());
}

TEST_F(ControllerTest, AFoundUpdateProceedsOnlyWhileTheWorkspaceAllows) {
  const auto controller = makeController();
  const AvailableUpdate update{"1.3", "45", "https://example.com/download"};
  EXPECT_EQ(controller->shouldProceedWithUpdate(update), std::nullopt);
  model->apply().isApplying.set(true);
  EXPECT_EQ(controller->shouldProceedWithUpdate(update), kApplyRefusal);
  controller->setModel({});
  EXPECT_EQ(controller->shouldProceedWithUpdate(update), "Open the Tessaloom workspace before checking for updates.");
  EXPECT_FALSE(controller->shouldPromptForPermissionToCheck());
}

TEST_F(ControllerTest, APendingInstallHoldsTheSessionUntilQuit) {
  const std::string waits =
      "The update cannot be installed while an iPhone change is unresolved. Quit and reopen Tessaloom after "
      "resolving the change.";
  struct Case {
    const char* name;
    std::function<void(ControllerTest&, AppUpdateController&)> install;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"installs at quit",
       [](ControllerTest&, AppUpdateController& controller) { EXPECT_TRUE(controller.willInstallUpdateOnQuit()); },
       {}},
      {"installs now", [](ControllerTest&, AppUpdateController& controller) { controller.willInstallUpdate(); }, {}},
      {"relaunches now",
       [](ControllerTest&, AppUpdateController& controller) { EXPECT_FALSE(controller.shouldPostponeRelaunch()); },
       {}},
      {"relaunch postponed while an Apply runs",
       [](ControllerTest& t, AppUpdateController& controller) {
         t.model->apply().isApplying.set(true);
         EXPECT_TRUE(controller.shouldPostponeRelaunch());
       },
       {waits}},
      {"relaunch postponed with the workspace gone",
       [](ControllerTest&, AppUpdateController& controller) {
         const auto kept = controller.model();
         controller.setModel({});
         EXPECT_TRUE(controller.shouldPostponeRelaunch());
         controller.setModel(kept);
       },
       {waits}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model = harness.make();
    messages.clear();
    const auto controller = makeController();
    controller->checkForUpdates();
    c.install(*this, *controller);
    EXPECT_EQ(messages, c.messages);
    EXPECT_TRUE(controller->installationPending());
    controller->didFinishUpdateCycle(UpdateCheckKind::userInitiated, std::nullopt);
    expectSession(*controller, true);

    // The quit protocol finds the pending install and, while the model refuses, stays.
    model->apply().isApplying.set(true);
    EXPECT_TRUE(controller->installationPending());
    EXPECT_EQ(controller->model()->appUpdateRefusal(), kApplyRefusal);
    model->apply().isApplying.set(false);

    // No second check meanwhile.
    const int checks = drivers.back()->checks;
    controller->checkForUpdates();
    EXPECT_EQ(drivers.back()->checks, checks);

    // A cycle ending with an error gives up the install and the session.
    controller->didFinishUpdateCycle(UpdateCheckKind::userInitiated, std::string("The download failed."));
    EXPECT_FALSE(controller->installationPending());
    expectSession(*controller, false);
  }
}

TEST(CheckForUpdatesMenuItem, FollowsTheController) {
  class FixedController final : public agent::AppUpdateController {
   public:
    bool active = false;
    bool canCheck = true;
    agent::AppUpdateConfiguration stored;
    bool sessionActive() const override { return active; }
    bool driverCanCheck() const override { return canCheck; }
    agent::AppUpdateConfiguration configuration() const override { return stored; }
    void checkForUpdates() override {}
  };
  const std::string available = "Check for a Tessaloom update and choose whether to install it.";
  const std::string development = "In-app updates are not configured for this development build.";
  struct Case {
    const char* name;
    bool active;
    bool canCheck;
    std::optional<std::string> unavailable;
    CheckForUpdatesMenuItem item;
  };
  const std::vector<Case> cases = {
      {"idle", false, true, std::nullopt, {true, available}},
      {"a session runs", true, true, std::nullopt, {false, available}},
      {"the driver is checking", false, false, std::nullopt, {false, available}},
      // Choosing it shows why updates are unavailable.
      {"not configured", false, true, development, {true, development}},
  };
  for (const Case& c : cases) {
    FixedController controller;
    controller.active = c.active;
    controller.canCheck = c.canCheck;
    controller.stored.unavailableReason = c.unavailable;
    EXPECT_EQ(CheckForUpdatesMenuItem::of(controller), c.item) << c.name;
  }
  EXPECT_STREQ(CheckForUpdatesMenuItem::title, "Check for Updates\xE2\x80\xA6");
}

}  // namespace
}  // namespace tessaloom::ui::shell
