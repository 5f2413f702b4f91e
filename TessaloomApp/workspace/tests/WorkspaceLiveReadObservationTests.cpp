/*
 * Checks how a workspace model follows a live phone Read: errors and captures come from a scripted
 * reader, pass through a coordinator, and show up as session state and analytics signals. The
 * fixture ties model, coordinator and reader to one harness executor, so a test starts a Read,
 * drains the executor, ends the reader by hand and drains again before asserting. Attaching a
 * coordinator is the second way in, since it hands over whatever that coordinator already holds.
 * Two table-driven tests at the end build their own harness and cover what counts as reading and
 * when another phone may be chosen.
 */
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/reading/LiveCustomizationCoordinator.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "platform/exec/Cancellation.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspaceReadFixtures.h"

namespace tessaloom::workspace {
namespace {

using reading::LiveCustomizationCoordinator;
using reading::LiveCustomizationReadError;
using reading::LiveCustomizationReadStage;
using Signal = ProductAnalyticsSignal;

// Builds a new error on each call. Tests compare it with the session's readFailure(), so that
// match rests on the error's contents, not on object identity. Analytics is expected to classify
// it as an acquisition failure with permissionRequired.
LiveCustomizationReadError lockedPhone() {
  return LiveCustomizationReadError::deviceLocked(LiveCustomizationReadStage::lockdownConnection, -17);
}

model::ImportedCustomization captureOf(model::Layout layout) {
  model::ImportedCustomization capture;
  capture.layout = std::move(layout);
  return capture;
}

// The app is both defined and placed on the page. That definition is what unopenableCapture()
// leaves out.
model::ImportedCustomization openableCapture() {
  return captureOf(testing::LayoutBuilder()
                       .apps({"app-a"})
                       .page("page-1", {testing::at(model::Item::app("app-a"), 0, 0)})
                       .captured());
}

// An app placed on a page but defined nowhere: the editor refuses the layout.
model::ImportedCustomization unopenableCapture() {
  return captureOf(testing::LayoutBuilder().page("page-1", {testing::at(model::Item::app("ghost"), 0, 0)}).captured());
}

// A harness model observing a coordinator over a scripted reader, with consenting,
// configured analytics.
class LiveReadObservationTest : public ::testing::Test {
 protected:
  // The default member initializers have run by now, so the coordinator already exists. It
  // replaces the harness's own dependency so that the model's Reads end when a test ends `reader`.
  LiveReadObservationTest() {
    harness.analytics->consent = true;
    harness.analytics->configured = true;
    WorkspaceModelDependencies dependencies = harness.dependencies();
    dependencies.coordinator = coordinator;
    model = harness.make(std::move(dependencies));
  }
  // The model goes first, so ending the readers cannot drive it any more. The last drain lets work
  // queued by those endings finish while the executor, owned by the harness, still exists.
  ~LiveReadObservationTest() override {
    model.reset();
    reader->endAll();
    for (const auto& other : otherReaders) other->endAll();
    harness.executor.runUntilIdle();
  }

  // Leaves the new reader at the back of otherReaders, which is how a test reaches it to end the
  // Read. A second call would move back() on to the newer reader.
  std::shared_ptr<LiveCustomizationCoordinator> newCoordinator() {
    otherReaders.push_back(std::make_shared<testing::ScriptedLiveReader>(harness.executor));
    return std::make_shared<LiveCustomizationCoordinator>(harness.executor, harness.pool, otherReaders.back());
  }

  // A live Read of the model that ends with `error`.
  void readFailingWith(const LiveCustomizationReadError& error) {
    model->readSession().readIPhone();
    // The Read has to reach the reader before it can be failed, hence a drain before fail(). The
    // second drain carries the error back to the model.
    harness.executor.runUntilIdle();
    // A failed ASSERT returns from this helper only; the calling test body carries on.
    ASSERT_TRUE(reader->fail(std::make_exception_ptr(error)));
    harness.executor.runUntilIdle();
  }

  // Filters by kind because a Read also records a signal before it fails, so `recorded` holds more
  // than failures.
  std::vector<Signal> failures() const {
    std::vector<Signal> result;
    for (const Signal& signal : harness.analytics->recorded) {
      if (signal.kind == Signal::Kind::workflowFailed) result.push_back(signal);
    }
    return result;
  }

  // Declared first because the reader and coordinator initializers below use its executor and
  // pool; it is therefore also destroyed last.
  testing::WorkspaceHarness harness;
  std::shared_ptr<testing::ScriptedLiveReader> reader = std::make_shared<testing::ScriptedLiveReader>(harness.executor);
  std::vector<std::shared_ptr<testing::ScriptedLiveReader>> otherReaders;
  std::shared_ptr<LiveCustomizationCoordinator> coordinator =
      std::make_shared<LiveCustomizationCoordinator>(harness.executor, harness.pool, reader);
  std::shared_ptr<WorkspaceModel> model;
};

TEST_F(LiveReadObservationTest, AReadErrorIsReportedOncePerRead) {
  readFailingWith(lockedPhone());
  ASSERT_EQ(harness.analytics->recorded.size(), 2u);
  // The first signal is recorded when the Read begins. Its operation ID must reappear in the
  // failure, which ties the two signals to the same Read.
  const std::optional<crypto::Uuid> operation = harness.analytics->recorded[0].operationID;
  EXPECT_EQ(failures(),
            (std::vector<Signal>{Signal::workflowFailed(AnalyticsOperation::read, AnalyticsFailureStage::acquisition,
                                                        AnalyticsFailureCode::permissionRequired, operation)}));

  // The same error delivered again (a second attachment) finds the Read already reported.
  model->readSession().attachLiveCoordinator(coordinator);
  EXPECT_EQ(failures().size(), 1u);
  EXPECT_EQ(model->readSession().readFailure(), lockedPhone());
}

TEST_F(LiveReadObservationTest, AReadErrorWithoutConsentRecordsNothing) {
  // Withdrawn before the Read begins, so neither the opening signal nor the failure may be
  // recorded.
  harness.analytics->consent = false;
  readFailingWith(lockedPhone());
  EXPECT_TRUE(harness.analytics->recorded.empty());

  // The operation was still closed: consent given again reports nothing of that Read.
  harness.analytics->consent = true;
  model->readSession().attachLiveCoordinator(coordinator);
  EXPECT_TRUE(harness.analytics->recorded.empty());
}

TEST_F(LiveReadObservationTest, AnErrorAlreadyPublishedIsReportedOnAttachment) {
  // This coordinator fails while the model knows nothing of it, so its error can only arrive
  // through the later attachment.
  auto other = newCoordinator();
  other->read();
  harness.executor.runUntilIdle();
  otherReaders.back()->fail(std::make_exception_ptr(lockedPhone()));
  harness.executor.runUntilIdle();

  // The model's own Read is open when the failed coordinator is attached.
  model->readSession().readIPhone();
  harness.executor.runUntilIdle();
  // Taken before attaching: the failure must carry the ID of the model's own open Read, although
  // the error comes from another coordinator.
  const std::optional<crypto::Uuid> operation = harness.analytics->recorded[0].operationID;
  model->readSession().attachLiveCoordinator(other);
  EXPECT_EQ(failures(),
            (std::vector<Signal>{Signal::workflowFailed(AnalyticsOperation::read, AnalyticsFailureStage::acquisition,
                                                        AnalyticsFailureCode::permissionRequired, operation)}));
}

TEST_F(LiveReadObservationTest, ACaptureThatCannotBeOpenedKeepsTheSession) {
  model->readSession().readIPhone();
  harness.executor.runUntilIdle();
  // Sampled after the Read has begun and before the capture arrives, so the later equality shows
  // that the refused capture did not move the generation.
  const crypto::Uuid artworkBefore = model->readSession().artworkGeneration();
  ASSERT_TRUE(reader->finish(unopenableCapture()));
  harness.executor.runUntilIdle();

  EXPECT_EQ(model->draft().editMessage.get(), "The returned layout could not be opened. Your current draft was kept.");
  EXPECT_FALSE(model->readSession().preparingArtwork.get());
  EXPECT_EQ(model->readSession().artworkGeneration(), artworkBefore);
  EXPECT_EQ(model->readSession().capture.get(), std::nullopt);
  const std::optional<crypto::Uuid> operation = harness.analytics->recorded[0].operationID;
  // The phone delivered its data, so the failure belongs to validation with invalidData, unlike
  // the acquisition failure of a locked phone.
  EXPECT_EQ(failures(),
            (std::vector<Signal>{Signal::workflowFailed(AnalyticsOperation::read, AnalyticsFailureStage::validation,
                                                        AnalyticsFailureCode::invalidData, operation)}));
}

TEST_F(LiveReadObservationTest, ACaptureStartsItsCompletionAtOnce) {
  // A coordinator whose capture is already set hands it over as it is attached.
  auto other = newCoordinator();
  other->read();
  harness.executor.runUntilIdle();
  otherReaders.back()->finish(openableCapture());
  harness.executor.runUntilIdle();
  ASSERT_TRUE(other->capture().get());

  const crypto::Uuid artworkBefore = model->readSession().artworkGeneration();
  model->readSession().attachLiveCoordinator(other);
  // The executor has not run since the attachment, so these checks show that preparation begins
  // inside attachLiveCoordinator itself. Artwork preparation alone makes isReading() true, even
  // though the coordinator's Read is over.
  EXPECT_TRUE(model->readSession().preparingArtwork.get());
  EXPECT_NE(model->readSession().artworkGeneration(), artworkBefore);
  EXPECT_TRUE(model->readSession().isReading());
  // Lets the completion run until the flag clears, so it is not left half done at teardown.
  harness.runUntil([&] { return !model->readSession().preparingArtwork.get(); });
}

TEST_F(LiveReadObservationTest, OnlyTheAttachedCoordinatorReachesTheModel) {
  std::vector<uint64_t> announced;
  auto watching =
      model->readSession().liveReadChanges.subscribe([&](const uint64_t& value) { announced.push_back(value); });
  // Drops anything delivered by subscribing, so the counts below start from zero.
  announced.clear();

  auto replacement = newCoordinator();
  model->readSession().attachLiveCoordinator(replacement);
  EXPECT_EQ(model->coordinator(), replacement.get());
  EXPECT_EQ(announced.size(), 1u);  // the replacement itself

  // The earlier coordinator's changes no longer reach the model.
  coordinator->read();
  harness.executor.runUntilIdle();
  reader->fail(std::make_exception_ptr(lockedPhone()));
  harness.executor.runUntilIdle();
  EXPECT_EQ(announced.size(), 1u);
  EXPECT_EQ(model->readSession().readFailure(), std::nullopt);

  // The attached one's do, before they take effect.
  std::vector<bool> readingAtAnnouncement;
  // Samples the coordinator's state at the moment of each announcement. A first sample of false
  // means that observers hear of the change before isReading turns true.
  auto order = model->readSession().liveReadChanges.subscribe(
      [&](const uint64_t&) { readingAtAnnouncement.push_back(replacement->isReading().get()); });
  readingAtAnnouncement.clear();
  replacement->read();
  // No drain comes before this check, so the announcement must happen within read() itself.
  EXPECT_GT(announced.size(), 1u);
  ASSERT_FALSE(readingAtAnnouncement.empty());
  EXPECT_FALSE(readingAtAnnouncement.front());

  model->readSession().attachLiveCoordinator(nullptr);
  EXPECT_EQ(model->coordinator(), nullptr);
  // Counted after detaching, because the detachment may announce a change of its own. Cancelling
  // the Read still open on the replacement must then add nothing.
  const size_t afterDetach = announced.size();
  replacement->cancelRead();
  harness.executor.runUntilIdle();
  EXPECT_EQ(announced.size(), afterDetach);
}

// Each case sets at most one flag on a fresh model, so a true result can be traced to that flag
// alone.
TEST(WorkspaceIsReading, EveryReadSideTaskCounts) {
  struct Case {
    std::string name;
    std::function<void(WorkspaceModel&)> arrange;
    bool reading = false;
  };
  const std::vector<Case> cases = {
      {"idle", [](WorkspaceModel&) {}, false},
      {"provisioned Read", [](WorkspaceModel& m) { m.readSession().provisioningRead.set(true); }, true},
      {"artwork", [](WorkspaceModel& m) { m.readSession().preparingArtwork.set(true); }, true},
      {"installed-app evidence", [](WorkspaceModel& m) { m.inventoryAugmentationInProgress.set(true); }, true},
      {"an Apply is not a Read", [](WorkspaceModel& m) { m.apply().isApplying.set(true); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WorkspaceHarness harness;
    auto model = harness.make();
    c.arrange(*model);
    EXPECT_EQ(model->readSession().isReading(), c.reading);
  }
}

// ---- Choosing another phone after a failed Read -----------------------------------------

TEST(WorkspaceDeviceChoiceAvailability, OffersAChoiceOnlyWithAConnectedPhoneAndNothingBusy) {
  // The flags describe the setup and `offered` the expected result. For example, {true, false,
  // true, false} connects a phone and leaves the session idle but makes discovery throw, so no
  // choice may be offered.
  struct Case {
    std::string name;
    bool connected = false;
    bool busy = false;
    bool discoveryFails = false;
    bool offered = false;
  };
  const std::vector<Case> cases = {
      {"one phone, nothing busy", true, false, false, true},
      {"no phone", false, false, false, false},
      {"a Read running", true, true, false, false},
      {"discovery fails", true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WorkspaceHarness harness;
    testing::WorkspaceReadSetup setup(harness);
    if (c.connected) setup.provider->connect(testing::phoneIdentity("00008030-001A2B3C4D5E6F70"));
    if (c.discoveryFails) setup.provider->failDiscovery(std::make_exception_ptr(lockedPhone()));
    auto model = setup.make();
    // Starts as true, so a false result shows that the refresh withdrew the offer rather than
    // never having made it.
    model->readSession().readFailureCanChooseIPhone.set(true);
    if (c.busy) model->readSession().provisioningRead.set(true);
    // Stays empty until the spawned task completes, which tells a task still running apart from
    // one that ended with an error.
    std::optional<exec::Result<void>> ended;
    exec::spawn(harness.executor, model->readSession().refreshDeviceChoiceAvailability(), {},
                [&](exec::Result<void> end) { ended.emplace(std::move(end)); });
    ASSERT_TRUE(harness.runUntil([&] { return ended.has_value(); }));
    // Holds for the failing discovery too: the refresh absorbs that error and ends normally, with
    // the offer withdrawn.
    EXPECT_TRUE(ended->ok());
    EXPECT_EQ(model->readSession().readFailureCanChooseIPhone.get(), c.offered);
    // A running Read is noticed before the phones are listed, so the provider is never asked.
    if (c.busy) {
      EXPECT_EQ(setup.provider->discoverCalls(), 0);
    }
  }

  // A Read that starts while the phones are listed withdraws the offer.
  testing::WorkspaceHarness harness;
  testing::WorkspaceReadSetup setup(harness);
  setup.provider->connect(testing::phoneIdentity("00008030-001A2B3C4D5E6F70"));
  auto model = setup.make();
  // Must be set before the refresh is spawned, so that discovery stops midway and leaves a gap in
  // which a Read can begin.
  setup.provider->hold(testing::ScriptedUSBDeviceProvider::Hold::discover);
  std::optional<exec::Result<void>> ended;
  exec::spawn(harness.executor, model->readSession().refreshDeviceChoiceAvailability(), {},
              [&](exec::Result<void> end) { ended.emplace(std::move(end)); });
  harness.executor.runUntilIdle();
  ASSERT_TRUE(harness.runUntil([&] { return setup.provider->isHolding(); }));
  // Makes isReading() true after the refresh has passed its first check, so the state has to be
  // looked at again once discovery returns.
  model->readSession().preparingArtwork.set(true);
  setup.provider->release();
  ASSERT_TRUE(harness.runUntil([&] { return ended.has_value(); }));
  EXPECT_FALSE(model->readSession().readFailureCanChooseIPhone.get());
}

}  // namespace
}  // namespace tessaloom::workspace
