/*
 * Checks what WorkspaceDestinations hands to the pages of a window. Each page gets a bundle of
 * values and callbacks; the tests take such a bundle, call into it and look at the model, the
 * navigation state or the analytics service behind it. Much of that state is changed after the
 * destinations are built, so the pages have to reflect it as it is when they ask. Support
 * diagnostics are also checked straight from a model, and one test drops the model while a page
 * still holds its callbacks.
 */
#include "TessaloomApp/ui/window/WorkspaceDestinations.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePersistenceFixtures.h"

namespace tessaloom::ui::window {
namespace {

namespace tt = tessaloom::testing;
using stores::SupportDiagnostics;
using workspace::WorkspaceModel;

// A model with no reader (its Read setup counts as failed), its navigation state and the
// destinations of its window.
struct DestinationsFixture {
  explicit DestinationsFixture(std::function<void()> replay = {})
      : destinations(model, navigation, harness.analytics, std::move(replay)) {}

  // The order matters: members are built top to bottom, the model comes from the harness, and the
  // destinations take the three before them.
  tt::WorkspaceHarness harness;
  std::shared_ptr<WorkspaceModel> model = harness.make();
  WorkspaceNavigationState navigation;
  WorkspaceDestinations destinations;
};

// The page inputs have different types, so each case picks out onReturn itself. It returns a copy
// and the inputs are gone before the call, so the callback cannot depend on them staying alive.
TEST(WorkspaceDestinations, EveryPageReturnsToTheWorkspace) {
  struct Case {
    WorkspaceDestination destination;
    std::function<std::function<void()>(const WorkspaceDestinations&)> onReturn;
  };
  const std::vector<Case> cases{
      {WorkspaceDestination::settings, [](const WorkspaceDestinations& d) { return d.settings().onReturn; }},
      {WorkspaceDestination::support, [](const WorkspaceDestinations& d) { return d.support().onReturn; }},
      {WorkspaceDestination::privacy, [](const WorkspaceDestinations& d) { return d.privacy().onReturn; }},
      {WorkspaceDestination::guide, [](const WorkspaceDestinations& d) { return d.guide().onReturn; }},
      {WorkspaceDestination::aiIntegration, [](const WorkspaceDestinations& d) { return d.aiIntegration().onReturn; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.destination));
    DestinationsFixture f;
    f.navigation.destination.set(c.destination);
    EXPECT_EQ(f.destinations.current(), c.destination);
    const std::function<void()> onReturn = c.onReturn(f.destinations);
    ASSERT_TRUE(onReturn);
    onReturn();
    EXPECT_EQ(f.navigation.destination.get(), WorkspaceDestination::workspace);
  }
}

// The replay callback has to exist before the fixture that owns the navigation state, so it reads
// through a pointer filled in right after construction. It records the destination at the moment
// it runs: starting on the guide, a single entry of workspace proves that the page changed first
// and that the replay ran once.
TEST(WorkspaceDestinations, TheGuidesReplayLandsOnTheWorkspaceBeforeTheWalkthroughStarts) {
  std::vector<WorkspaceDestination> seenAtReplay;
  WorkspaceNavigationState* navigation = nullptr;
  DestinationsFixture f([&] { seenAtReplay.push_back(navigation->destination.get()); });
  navigation = &f.navigation;
  f.navigation.destination.set(WorkspaceDestination::guide);

  const WorkspaceGuidePageInputs guide = f.destinations.guide();
  ASSERT_TRUE(guide.onReplayWalkthrough);
  guide.onReplayWalkthrough();
  EXPECT_EQ(seenAtReplay, std::vector<WorkspaceDestination>{WorkspaceDestination::workspace});

  // A window that cannot start the walkthrough offers no replay.
  DestinationsFixture without;
  EXPECT_FALSE(without.destinations.guide().onReplayWalkthrough);
}

// Switching on comes first, so the count going from 0 to 1 and the withdrawn consent can only come
// from switching off.
TEST(WorkspaceDestinations, TurningAnalyticsOffRevokesAtOnceAndTurningItOnOnlyStoresTheSwitch) {
  DestinationsFixture f;
  tt::FakeProductAnalytics& analytics = *f.harness.analytics;
  const WorkspaceSettingsPageInputs settings = f.destinations.settings();

  settings.onAnalyticsPreferenceChange(true);
  EXPECT_TRUE(analytics.consent);
  EXPECT_EQ(analytics.revocations, 0);

  settings.onAnalyticsPreferenceChange(false);
  EXPECT_FALSE(analytics.consent);
  EXPECT_EQ(analytics.revocations, 1);
}

// The flag is set after the destinations are built, so settings() has to reflect the service as it
// is at the call.
TEST(WorkspaceDestinations, TheSettingsPageIsToldWhetherAnalyticsIsConfigured) {
  for (const bool configured : {false, true}) {
    SCOPED_TRACE(configured);
    DestinationsFixture f;
    f.harness.analytics->configured = configured;
    EXPECT_EQ(f.destinations.settings().analyticsConfigured, configured);
  }
  // Without an analytics service nothing is configured and the switch changes nothing.
  tt::WorkspaceHarness harness;
  const std::shared_ptr<WorkspaceModel> model = harness.make();
  WorkspaceNavigationState navigation;
  const WorkspaceDestinations destinations(model, navigation, nullptr, {});
  const WorkspaceSettingsPageInputs settings = destinations.settings();
  EXPECT_FALSE(settings.analyticsConfigured);
  // The callback has to be set even without a service, since calling an empty std::function
  // throws.
  settings.onAnalyticsPreferenceChange(false);
}

// The model has no reader and starts out failed, so the cases that expect another status clear
// that first. The last case keeps the failure and adds a capture: the failure wins over the loaded
// Read. A write being confirmed counts as busy, a running one as changing the layout.
TEST(WorkspaceDestinations, DiagnosticsNameTheOperationAndTheReadStatusOfTheModelNow) {
  using Operation = SupportDiagnostics::Operation;
  using ReadStatus = SupportDiagnostics::ReadStatus;
  struct Case {
    const char* name;
    std::function<void(WorkspaceModel&)> arrange;
    Operation operation;
    ReadStatus readStatus;
  };
  const auto noFailure = [](WorkspaceModel& m) { m.setupFailed.set(false); };
  const std::vector<Case> cases{
      {"idle, nothing read", noFailure, Operation::idle, ReadStatus::notLoaded},
      {"idle, a Read loaded",
       [&](WorkspaceModel& m) {
         noFailure(m);
         m.readSession().capture.set(workspace::walkthroughSampleCustomization());
       },
       Operation::idle, ReadStatus::loaded},
      {"a write being confirmed",
       [&](WorkspaceModel& m) {
         noFailure(m);
         m.apply().confirmingWrite.set(true);
       },
       Operation::busy, ReadStatus::notLoaded},
      {"an Apply running, with a Read failure beside a loaded Read",
       [](WorkspaceModel& m) {
         m.apply().isApplying.set(true);
         m.readSession().capture.set(workspace::walkthroughSampleCustomization());
       },
       Operation::changingLayout, ReadStatus::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tt::WorkspaceHarness harness;
    const std::shared_ptr<WorkspaceModel> model = harness.make();
    c.arrange(*model);
    const SupportDiagnostics diagnostics = workspaceSupportDiagnostics(*model, {"2.3", "45"}, {6, 1, 7});
    // The failure itself goes along whenever there is one.
    EXPECT_EQ(diagnostics, SupportDiagnostics::makeSummary("2.3", "45", {6, 1, 7}, c.operation, c.readStatus,
                                                           model->readSession().readFailure()));
    // The expected value above comes from makeSummary as well, so this literal text pins the
    // wording itself, with {6, 1, 7} written as 6.1.7.
    EXPECT_NE(diagnostics.summary.find("\nApp version: 2.3\nApp build: 45\nLinux: 6.1.7\n"), std::string::npos)
        << diagnostics.summary;
  }
}

TEST(WorkspaceDestinations, TheSupportPageCarriesTheBuildsVersionAndTheRunningSystem) {
  const ApplicationVersion version = applicationVersion();
  EXPECT_NE(SupportDiagnostics::versionText(version.version), "Unavailable");
  EXPECT_NE(SupportDiagnostics::versionText(version.build), "Unavailable");

  DestinationsFixture f;
  // Set after the fixture is built: support() has to describe the model as it is at the call, here
  // during an Apply.
  f.model->apply().isApplying.set(true);
  EXPECT_EQ(f.destinations.support().diagnostics,
            workspaceSupportDiagnostics(*f.model, version, stores::currentOperatingSystemVersion()));
}

// One set of callbacks is kept through the whole test, so they have to ask the model anew each
// time. While an Apply runs, deleteData yields false with the same text as the block reason.
TEST(WorkspaceDestinations, ThePrivacyPageAsksTheModelAndDeletesThroughIt) {
  DestinationsFixture f;
  const WorkspacePrivacyPageInputs privacy = f.destinations.privacy();
  EXPECT_EQ(privacy.deleteBlockReason(), std::nullopt);
  EXPECT_EQ(privacy.unconfirmedWarning(), f.model->localDataDeletionWarning());

  f.model->apply().isApplying.set(true);
  const std::optional<std::string> refusal = f.model->localDataDeletionRefusal();
  ASSERT_TRUE(refusal);
  EXPECT_EQ(privacy.deleteBlockReason(), refusal);
  EXPECT_EQ(tt::finish(f.harness, privacy.deleteData(true)), std::make_pair(false, *refusal));

  // Once the model is gone the page is told nothing and deletes nothing.
  f.model.reset();
  // No block reason here means that there is no model to ask, not that deletion would go ahead: it
  // ends with false and an empty message. The callbacks must not own the model, or the reset would
  // not end it.
  EXPECT_EQ(privacy.deleteBlockReason(), std::nullopt);
  EXPECT_EQ(privacy.unconfirmedWarning(), std::nullopt);
  EXPECT_EQ(tt::finish(f.harness, privacy.deleteData(true)), std::make_pair(false, std::string()));
}

}  // namespace
}  // namespace tessaloom::ui::window
