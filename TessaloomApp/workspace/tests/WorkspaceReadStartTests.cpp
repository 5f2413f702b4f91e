/*
 * Exercises how a workspace model finds a phone, starts or refuses a Read, cancels it, reports it
 * and puts its state into words. A test scripts the connected phones, dialog answers and readers,
 * starts an operation, then pumps a test executor until a condition holds or nothing is left to
 * run. A provisioned Read goes from the remembered selection through discovery, chooser and
 * inspection to a live reader and its coordinator; provisioningRead stays true during that task,
 * while the live read may outlast it. Tests that need to act in the middle hold the provider,
 * change the model and then release it. Later parts set model state directly to check titles,
 * messages, failure codes and the reuse of the Apply coordinator.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/PlatformSupport.h"
#include "TessaloomLayout/reading/CustomerProvisioningError.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "platform/exec/Cancellation.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/TaskRunning.h"
#include "test-support/ThrownError.h"
#include "test-support/WorkspaceApplyFixtures.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePersistenceFixtures.h"
#include "test-support/WorkspaceReadFixtures.h"

namespace tessaloom::workspace {
namespace {

using reading::CustomerProvisioningError;
using reading::LiveCustomizationReadError;
using reading::LiveCustomizationReadStage;
using testing::phoneIdentity;
using ProvisioningCase = CustomerProvisioningError::Case;
using LiveReadCase = LiveCustomizationReadError::Case;
using Signal = ProductAnalyticsSignal;

// Chooser labels show the last four characters of an identifier, so the endings matter: this one
// appears as 6F70, kPhoneB as 1111 and kPhoneC as 2222.
const std::string kPhoneA = "00008030-001A2B3C4D5E6F70";
const std::string kPhoneB = "00008030-0000000000001111";
const std::string kPhoneC = "00008030-0000000000002222";
// Ends in the same four characters as kPhoneB.
const std::string kPhoneD = "00008110-AAAAAAAAAAAA1111";

// Wraps a provisioning case in the error type that provisioningFailure holds, so a test can
// compare the two directly.
LiveCustomizationReadError provisioningFailure(ProvisioningCase errorCase) {
  return LiveCustomizationReadError::customerProvisioning(CustomerProvisioningError(errorCase));
}

// A model set up for provisioned Reads, with consenting, configured analytics.
class ProvisionedReadTest : public ::testing::Test {
 protected:
  // Runs after the members below are built, so the model already exists when the two flags are
  // set; a Read started by a test begins with both on.
  ProvisionedReadTest() {
    harness.analytics->consent = true;
    harness.analytics->configured = true;
  }
  // Lets go of the model while the setup and harness it was built from are still alive.
  ~ProvisionedReadTest() override { model.reset(); }

  // Starts a Read with the flags given and runs until its task has ended.
  void read(bool alwaysChooseDevice, bool allowDeviceChoice) {
    model->readSession().startProvisionedRead(alwaysChooseDevice, allowDeviceChoice);
    // The flag must rise during the start call itself, before the executor runs. If the start were
    // refused, the wait below would succeed at once and hide it. A failed ASSERT leaves this
    // helper and not the calling test, which carries on.
    ASSERT_TRUE(model->readSession().provisioningRead.get());
    ASSERT_TRUE(harness.runUntil([&] { return !model->readSession().provisioningRead.get(); }));
    // The flag falls when the provisioning task ends, yet work may still be queued; draining it
    // gives the tests a settled model.
    harness.executor.runUntilIdle();
  }

  // Asks the provisioning service and not the model, so it shows what was stored. It returns
  // nullopt when nothing is stored, which makes a comparison with an identifier fail as well.
  std::optional<std::string> rememberedIdentifier() const {
    const std::optional<model::DeviceLayoutIdentity> identity = setup.provisioning->loadSelection();
    return identity ? std::optional<std::string>(identity->identifier) : std::nullopt;
  }

  // The order of these three matters: the setup takes the harness and the model comes from the
  // setup. They are built downwards and destroyed upwards.
  testing::WorkspaceHarness harness;
  testing::WorkspaceReadSetup setup{harness};
  std::shared_ptr<WorkspaceModel> model = setup.make();
};

// Walks the choice of a phone through a table. Remembered and connected phones, the two flags and
// scripted chooser answers go in; labels, the phone read, the failure and the inspections come
// out. A row builds its own harness, setup and model instead of using the fixture's, so stored
// selections and call counts do not leak from one row into the next.
TEST_F(ProvisionedReadTest, FindsThePhoneToRead) {
  struct Case {
    std::string name;
    // Also the selection expected afterwards when no read starts, since an unsuccessful attempt
    // must leave it alone.
    std::optional<model::DeviceLayoutIdentity> remembered;
    std::vector<model::DeviceLayoutIdentity> connected;
    // When true the chooser is shown even if the remembered phone is the single one connected, as
    // the row with label 6F70 checks.
    bool alwaysChooseDevice = false;
    // False stands for an AI client, which gets an error where the owner would be offered a
    // choice: selectionRequired with nothing remembered, selectedDeviceUnavailable when the
    // remembered phone is not connected.
    bool allowDeviceChoice = true;
    // Answers queued for the chooser: an index into the labels, or nullopt for closing it without
    // a choice.
    std::vector<std::optional<size_t>> choices;
    // What the chooser showed; none when it was not shown.
    std::optional<std::vector<std::string>> chooserLabels;
    // The phone read; none when no read started.
    std::optional<model::DeviceLayoutIdentity> read;
    // Empty after a successful start and also when the chooser is closed, because declining to
    // choose is not an error.
    std::optional<LiveCustomizationReadError> failure;
    // The phones inspected, in order: a remembered phone found as it was is inspected once.
    std::vector<std::string> inspected;
  };
  const auto a = phoneIdentity(kPhoneA);
  // Same identifier as a but another iOS version and build, so the two identities differ as a
  // whole. The row using it expects two inspections of kPhoneA, and the updated identity is what
  // gets read and stored.
  const auto aUpdated = phoneIdentity(kPhoneA, "17.6", "21G80");
  const auto b = phoneIdentity(kPhoneB);
  const auto c = phoneIdentity(kPhoneC);
  // Labels follow the order of the connected phones, so index 1 in the two-phone row picks
  // kPhoneC, shown as 2222.
  const std::vector<std::string> labelsBC = {"Connected device \u2022 1111", "Connected device \u2022 2222"};
  // Where two phones are listed, index 2 is one past the end; it ends like a closed chooser, with
  // no reader, no failure and no inspection. The rows that expect a failure expect no inspection
  // either, so those refusals come before a phone is inspected.
  const std::vector<Case> cases = {
      {"remembered and connected unchanged", a, {b, a}, false, true, {}, std::nullopt, a, std::nullopt, {kPhoneA}},
      {"remembered not connected, one other phone", a, {b}, false, true, {}, std::nullopt, b, std::nullopt, {kPhoneB}},
      {"remembered phone updated since",
       a,
       {b, aUpdated},
       false,
       true,
       {},
       std::nullopt,
       aUpdated,
       std::nullopt,
       {kPhoneA, kPhoneA}},
      {"nothing remembered, one phone", std::nullopt, {b}, false, true, {}, std::nullopt, b, std::nullopt, {kPhoneB}},
      {"nothing remembered, two phones", std::nullopt, {b, c}, false, true, {1}, labelsBC, c, std::nullopt, {kPhoneC}},
      {"nothing remembered, no phone",
       std::nullopt,
       {},
       false,
       true,
       {},
       std::nullopt,
       std::nullopt,
       provisioningFailure(ProvisioningCase::noDevice),
       {}},
      {"choosing another phone with one connected",
       a,
       {a},
       true,
       true,
       {0},
       std::vector<std::string>{"Connected device \u2022 6F70"},
       a,
       std::nullopt,
       {kPhoneA}},
      {"chooser closed without a choice",
       std::nullopt,
       {b, c},
       false,
       true,
       {std::nullopt},
       labelsBC,
       std::nullopt,
       std::nullopt,
       {}},
      {"chosen index outside the list",
       std::nullopt,
       {b, c},
       false,
       true,
       {2},
       labelsBC,
       std::nullopt,
       std::nullopt,
       {}},
      {"AI client, nothing remembered",
       std::nullopt,
       {b},
       false,
       false,
       {},
       std::nullopt,
       std::nullopt,
       provisioningFailure(ProvisioningCase::selectionRequired),
       {}},
      {"AI client, remembered phone not connected",
       a,
       {b},
       false,
       false,
       {},
       std::nullopt,
       std::nullopt,
       provisioningFailure(ProvisioningCase::selectedDeviceUnavailable),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WorkspaceHarness caseHarness;
    testing::WorkspaceReadSetup caseSetup(caseHarness);
    // The stored selection, the connected phones and the chooser answers are all in place before
    // the model is made, so it finds the row's data whenever it looks.
    if (c.remembered) caseSetup.remember(*c.remembered);
    for (const auto& phone : c.connected) caseSetup.provider->connect(phone);
    for (const auto& choice : c.choices) caseHarness.dialogs.deviceChoices.push_back(choice);
    auto caseModel = caseSetup.make();
    // Counted after the model is made, so a discovery during construction would not be charged to
    // the Read.
    const int discoveriesBefore = caseSetup.provider->discoverCalls();
    const crypto::Uuid operationBefore = caseModel->readSession().readOperationID();

    caseModel->readSession().startProvisionedRead(c.alwaysChooseDevice, c.allowDeviceChoice);
    // The new operation ID must be there as soon as the start returns, before the executor has run
    // anything.
    EXPECT_NE(caseModel->readSession().readOperationID(), operationBefore);
    ASSERT_TRUE(caseHarness.runUntil([&] { return !caseModel->readSession().provisioningRead.get(); }));
    caseHarness.executor.runUntilIdle();

    // Exactly one chooser with these labels, or none at all; a second showing would fail the size
    // check.
    if (c.chooserLabels) {
      ASSERT_EQ(caseHarness.dialogs.deviceChooserLabels.size(), 1u);
      EXPECT_EQ(caseHarness.dialogs.deviceChooserLabels.front(), *c.chooserLabels);
    } else {
      EXPECT_TRUE(caseHarness.dialogs.deviceChooserLabels.empty());
    }
    // Compared as optionals, so a row without a failure also demands that none was published.
    EXPECT_EQ(caseModel->readSession().provisioningFailure.get(), c.failure);
    if (c.read) {
      // One reader built and one read started: inspecting a phone twice must not lead to a second
      // reader.
      ASSERT_EQ(caseSetup.readers.size(), 1u);
      EXPECT_EQ(caseSetup.reader().readsStarted(), 1);
      EXPECT_EQ(caseSetup.configurations.front().deviceIdentifier(), c.read->identifier);
      // The phone read becomes the stored selection as a whole identity. For the updated phone
      // that means 17.6 and 21G80 replace the older version and build.
      EXPECT_EQ(caseSetup.provisioning->loadSelection(), c.read);
      EXPECT_EQ(caseModel->readSession().readTargetOSVersion, c.read->osVersion);
      ASSERT_NE(caseModel->coordinator(), nullptr);
      // The provisioning task has ended but the live read it started is still running, because the
      // scripted reader has not been told to finish.
      EXPECT_TRUE(caseModel->coordinator()->isReading().get());
      EXPECT_FALSE(caseModel->setupFailed.get());
      // The Read also binds Apply to the same identity, so a later write is meant for the phone
      // that was read.
      EXPECT_EQ(caseModel->apply().applyBinding, c.read);
    } else {
      EXPECT_TRUE(caseSetup.readers.empty());
      EXPECT_EQ(caseModel->coordinator(), nullptr);
      // With no read the selection stays what it was: still phone A in the AI client row where A
      // is not connected, and still nothing where nothing was stored.
      EXPECT_EQ(caseSetup.provisioning->loadSelection(), c.remembered);
    }
    EXPECT_EQ(caseSetup.provider->inspected(), c.inspected);
    // An AI client with no remembered phone is turned away before discovery, so the count must not
    // move although a phone is connected.
    if (!c.allowDeviceChoice && !c.remembered) {
      EXPECT_EQ(caseSetup.provider->discoverCalls(), discoveriesBefore);
    }
    caseModel.reset();
  }
}

TEST_F(ProvisionedReadTest, ABoundPhoneGetsItsApplyCoordinatorOverTheSharedRecoveryFolder) {
  setup.provider->connect(phoneIdentity(kPhoneA));
  // Nothing is remembered and a single phone is connected, so this Read takes it without the
  // chooser.
  read(false, true);
  ASSERT_NE(model->applyCoordinator(), nullptr);
  EXPECT_EQ(model->apply().applyBinding, phoneIdentity(kPhoneA));
  // The coordinator's store lies where the model's recovery store does.
  EXPECT_TRUE(std::filesystem::is_directory(harness.dataRoot() / "Recovery"));
}

TEST_F(ProvisionedReadTest, ReportsTheReadAndItsFailureUnderTheCapturedConsent) {
  read(false, true);  // no phone connected
  // One signal for the start and one for the failure, even though no reader was ever built.
  ASSERT_EQ(harness.analytics->recorded.size(), 2u);
  // Refers into the recorded vector, so it must not be used once that vector is cleared further
  // down.
  const Signal& started = harness.analytics->recorded[0];
  EXPECT_EQ(started.kind, Signal::Kind::readStarted);
  // The failure signal must carry this same ID, which is how the two signals are tied to one Read.
  ASSERT_TRUE(started.operationID);
  EXPECT_EQ(harness.analytics->recorded[1],
            Signal::workflowFailed(AnalyticsOperation::read, AnalyticsFailureStage::acquisition,
                                   AnalyticsFailureCode::unavailable, started.operationID));

  // Consent withdrawn during the Read: its failure is not reported.
  harness.analytics->recorded.clear();
  // Stopping inside discovery puts the consent change between the start signal and the failure.
  setup.provider->hold(testing::ScriptedUSBDeviceProvider::Hold::discover);
  model->readSession().startProvisionedRead(false, true);
  ASSERT_TRUE(harness.runUntil([&] { return setup.provider->isHolding(); }));
  // Only the generation moves; consent itself stays true. A check of that flag alone would still
  // report the failure, so the Read has to compare with the generation it captured at its start.
  ++harness.analytics->generation;
  setup.provider->release();
  ASSERT_TRUE(harness.runUntil([&] { return !model->readSession().provisioningRead.get(); }));
  ASSERT_EQ(harness.analytics->recorded.size(), 1u);
  EXPECT_EQ(harness.analytics->recorded[0].kind, Signal::Kind::readStarted);
  // Withholding the signal affects analytics alone: the owner still sees that no phone was found.
  EXPECT_EQ(model->readSession().provisioningFailure.get(), provisioningFailure(ProvisioningCase::noDevice));
}

TEST_F(ProvisionedReadTest, ACancelledReadPublishesNothing) {
  setup.provider->connect(phoneIdentity(kPhoneB));
  // Phone B is connected and would be read once discovery returns, so the missing reader below is
  // the result of the cancel and not of a missing phone.
  setup.provider->hold(testing::ScriptedUSBDeviceProvider::Hold::discover);
  model->readSession().startProvisionedRead(false, true);
  ASSERT_TRUE(harness.runUntil([&] { return setup.provider->isHolding(); }));
  model->readSession().cancelRead();
  // The cancel shows at once, while discovery is still held and the task has yet to end.
  EXPECT_TRUE(model->readSession().readCancelled.get());
  setup.provider->release();
  ASSERT_TRUE(harness.runUntil([&] { return !model->readSession().provisioningRead.get(); }));

  // A cancel is not a failure, so nothing may be published for the window to show as an error.
  EXPECT_EQ(model->readSession().provisioningFailure.get(), std::nullopt);
  EXPECT_TRUE(setup.readers.empty());
  EXPECT_TRUE(model->readSession().readCancelled.get());
  ASSERT_EQ(harness.analytics->recorded.size(), 1u);  // only its start
  // A cancelled Read leaves nothing to cancel.
  model->readSession().cancelRead();
  // The second call finds no running Read and must leave the flag from the first cancel as it was.
  EXPECT_TRUE(model->readSession().readCancelled.get());
}

TEST_F(ProvisionedReadTest, ReadEntriesRefuseWhileTheModelIsBusy) {
  struct Case {
    std::string name;
    // Switches on a single busy state, so a row shows that this state alone is enough to refuse.
    std::function<void(WorkspaceModel&)> arrange;
  };
  const std::vector<Case> cases = {
      {"provisioned Read running", [](WorkspaceModel& m) { m.readSession().provisioningRead.set(true); }},
      {"artwork being prepared", [](WorkspaceModel& m) { m.readSession().preparingArtwork.set(true); }},
      {"installed apps being read", [](WorkspaceModel& m) { m.inventoryAugmentationInProgress.set(true); }},
      {"Apply running", [](WorkspaceModel& m) { m.apply().isApplying.set(true); }},
      {"write being confirmed", [](WorkspaceModel& m) { m.apply().confirmingWrite.set(true); }},
      {"update session", [](WorkspaceModel& m) { m.updateSessionActive.set(true); }},
      {"quitting", [](WorkspaceModel& m) { m.quitRequested = true; }},
  };
  // With a phone connected, a Read that slipped past the check would reach discovery. A count of
  // zero therefore comes from the refusal and not from an empty phone list.
  setup.provider->connect(phoneIdentity(kPhoneA));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The models differ from row to row but share one setup, so the discovery count adds up over
    // the rows and must still be zero after the last.
    auto busy = setup.make();
    c.arrange(*busy);
    // Both ways in are tried, the general entry and the direct provisioned start, since each has
    // to respect the busy state.
    busy->readSession().readIPhone();
    busy->readSession().startProvisionedRead(true, true);
    harness.executor.runUntilIdle();
    EXPECT_EQ(setup.provider->discoverCalls(), 0);
    // A refused Read must not look like a cancelled one.
    EXPECT_FALSE(busy->readSession().readCancelled.get());
  }
}

TEST(WorkspaceReadEntry, ReadIPhoneWithoutProvisioning) {
  testing::WorkspaceHarness harness;
  harness.analytics->consent = true;
  harness.analytics->configured = true;

  // No reader at all: the setup failure is what the window shows.
  auto unset = harness.make();
  // This model has neither provisioning nor a coordinator, so the request has nothing to start and
  // the failure is drawn from setupFailed.
  unset->readSession().readIPhone();
  EXPECT_TRUE(unset->setupFailed.get());
  EXPECT_EQ(unset->readSession().deviceStatusTitle(), "Read unavailable");
  EXPECT_EQ(unset->readSession().readFailure(),
            LiveCustomizationReadError::withoutPayload(LiveReadCase::invalidConfiguration));
  const std::string sentence =
      LiveCustomizationReadError::withoutPayload(LiveReadCase::invalidConfiguration).userMessage();
  // The message is built from three parts: the error's own sentence, what became of the layout,
  // and the assurance about the phone. Nothing was loaded here, so the middle part speaks of no
  // new layout.
  EXPECT_EQ(unset->readSession().readFailureMessage(),
            sentence + " No new layout was loaded. No iPhone layout was changed.");

  // A live coordinator: a live read starts and is reported.
  auto reader = std::make_shared<testing::ScriptedLiveReader>(harness.executor);
  WorkspaceModelDependencies dependencies = harness.dependencies();
  dependencies.coordinator =
      std::make_shared<reading::LiveCustomizationCoordinator>(harness.executor, harness.pool, reader);
  auto live = harness.make(std::move(dependencies));
  EXPECT_FALSE(live->setupFailed.get());
  // Plays the leftover of an earlier cancelled Read; a new start has to clear it, which is checked
  // once the executor has run.
  live->readSession().readCancelled.set(true);
  const crypto::Uuid operationBefore = live->readSession().readOperationID();
  live->readSession().readIPhone();
  EXPECT_NE(live->readSession().readOperationID(), operationBefore);
  harness.executor.runUntilIdle();
  EXPECT_FALSE(live->readSession().readCancelled.get());
  EXPECT_EQ(reader->readsStarted(), 1);
  // Both models share this harness, so a count of one also shows that the attempt without a reader
  // reported nothing.
  ASSERT_EQ(harness.analytics->recorded.size(), 1u);
  EXPECT_EQ(harness.analytics->recorded[0].kind, Signal::Kind::readStarted);
  EXPECT_EQ(live->readSession().deviceStatusTitle(), "Reading iPhone\u2026");

  // While it reads, a second Read does nothing; a cancel stops it.
  live->readSession().readIPhone();
  harness.executor.runUntilIdle();
  // Still one: the second request neither restarts the running read nor queues another behind it.
  EXPECT_EQ(reader->readsStarted(), 1);
  live->readSession().cancelRead();
  EXPECT_TRUE(live->readSession().readCancelled.get());
  harness.executor.runUntilIdle();
  // Checked after the executor has run, so that the cancelled read has had the chance to wind down
  // in the coordinator.
  EXPECT_FALSE(live->coordinator()->isReading().get());
}

// A practice session takes its Reads from the coordinator it was given, and just when the lesson's
// device control is read. Such a Read is not reported and does not turn a refusal into a setup
// failure.
TEST(WorkspaceReadEntry, APracticeReadOnlyAsksTheLiveCoordinator) {
  struct Case {
    std::string name;
    std::optional<WorkspacePracticeDeviceControl> control;
    bool provisioningRead = false;
    bool reads = false;
  };
  const std::vector<Case> cases = {
      {"the lesson allows a Read", WorkspacePracticeDeviceControl::read, false, true},
      {"the lesson allows a sync", WorkspacePracticeDeviceControl::sync, false, false},
      {"no device control", std::nullopt, false, false},
      {"a provisioned Read running", WorkspacePracticeDeviceControl::read, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WorkspaceHarness harness;
    // Analytics is fully on, so the empty record below is due to the practice session and not to
    // missing consent.
    harness.analytics->consent = true;
    harness.analytics->configured = true;
    auto reader = std::make_shared<testing::ScriptedLiveReader>(harness.executor);
    WorkspaceModelDependencies dependencies = harness.dependencies();
    dependencies.isPracticeSession = true;
    dependencies.coordinator =
        std::make_shared<reading::LiveCustomizationCoordinator>(harness.executor, harness.pool, reader);
    auto model = harness.make(std::move(dependencies));
    model->practice().practiceDeviceControl.set(c.control);
    model->readSession().provisioningRead.set(c.provisioningRead);
    model->readSession().readIPhone();
    harness.executor.runUntilIdle();
    EXPECT_EQ(reader->readsStarted(), c.reads ? 1 : 0);
    EXPECT_TRUE(harness.analytics->recorded.empty());
    // Holds for the refused rows too: a Read the lesson does not allow is simply ignored.
    EXPECT_FALSE(model->setupFailed.get());
    // A practice Read cannot be cancelled from here.
    model->readSession().cancelRead();
    EXPECT_FALSE(model->readSession().readCancelled.get());
    // Ends the running read before the row's harness goes away. The result goes unchecked, as
    // three of the four rows started no read.
    reader->fail(std::make_exception_ptr(exec::Cancelled()));
    harness.executor.runUntilIdle();
  }
}

TEST(WorkspaceReadEntry, CancelWithNothingRunningChangesNothing) {
  testing::WorkspaceHarness harness;
  auto model = harness.make();
  auto reader = std::make_shared<testing::ScriptedLiveReader>(harness.executor);
  // Attaches a coordinator that is idle, so the cancel has something to address but no read to
  // stop; its status text must stay as it was.
  model->readSession().attachLiveCoordinator(
      std::make_shared<reading::LiveCustomizationCoordinator>(harness.executor, harness.pool, reader));
  model->readSession().cancelRead();
  EXPECT_FALSE(model->readSession().readCancelled.get());
  EXPECT_EQ(model->coordinator()->status().get(), "Ready to read");
}

// ---- Device operations of AI clients ----------------------------------------------------

class DeviceOperationTest : public ProvisionedReadTest {
 protected:
  // Runs a task on the fixture's executor to its end and hands back the result with any error
  // still inside, so the caller checks ok() or lets value() throw. It does not suit a test that
  // must act while the task runs, or a task belonging to another harness.
  template <typename T>
  exec::Result<T> run(exec::Task<T> task) {
    std::optional<exec::Result<T>> result;
    exec::spawn(harness.executor, std::move(task), {}, [&](exec::Result<T> end) { result.emplace(std::move(end)); });
    // An EXPECT because ASSERT cannot be used in a function that returns a value. The next line
    // turns a task that did not end into a failure, so the empty optional is not dereferenced.
    EXPECT_TRUE(harness.runUntil([&] { return result.has_value(); }));
    if (!result) return exec::Result<T>::failure(std::make_exception_ptr(std::runtime_error("did not end")));
    return std::move(*result);
  }

  // Ends the live read a provisioned Read started; device operations wait for it.
  void endReadWithLockedPhone() {
    // Ends the read with an error and not a capture, so the coordinator stays in place without a
    // snapshot; tests that need a snapshot put one in afterwards.
    ASSERT_TRUE(setup.reader().fail(std::make_exception_ptr(
        LiveCustomizationReadError::deviceLocked(LiveCustomizationReadStage::lockdownConnection, -17))));
    harness.executor.runUntilIdle();
    // Confirms the precondition of the operations that follow: with the live read still running
    // they would be refused instead of tested.
    ASSERT_TRUE(model->canStartDeviceOperation());
  }
};

TEST_F(DeviceOperationTest, DiscoveryListsThePhonesUnlessTheSessionMovedOn) {
  setup.provider->connect(phoneIdentity(kPhoneA));
  setup.provider->connect(phoneIdentity(kPhoneB));
  auto listed = run(model->readSession().discoverDevices());
  ASSERT_TRUE(listed.ok());
  // The list keeps the order in which the phones were connected.
  EXPECT_EQ(listed.value(), (std::vector<reading::CustomerUSBDevice>{{kPhoneA}, {kPhoneB}}));
  EXPECT_FALSE(model->readSession().provisioningRead.get());

  // The session revision advances while the phones are listed.
  setup.provider->hold(testing::ScriptedUSBDeviceProvider::Hold::discover);
  // Spawned by hand and not through run(), which would pump to the end and leave no moment to
  // change the session.
  std::optional<exec::Result<std::vector<reading::CustomerUSBDevice>>> moved;
  exec::spawn(harness.executor, model->readSession().discoverDevices(), {},
              [&](auto end) { moved.emplace(std::move(end)); });
  harness.executor.runUntilIdle();
  // Discovery raises the same flag as a provisioned Read, so the two exclude each other while the
  // phones are listed.
  EXPECT_TRUE(model->readSession().provisioningRead.get());
  ASSERT_TRUE(harness.runUntil([&] { return setup.provider->isHolding(); }));
  // The list now belongs to an older session, so the caller gets selectionRequired instead of the
  // phones, although the discovery itself succeeds.
  model->advanceSessionRevision();
  setup.provider->release();
  ASSERT_TRUE(harness.runUntil([&] { return moved.has_value(); }));
  EXPECT_EQ(testing::thrownErrorCase<CustomerProvisioningError>([&] { moved->value(); }),
            ProvisioningCase::selectionRequired);
  EXPECT_FALSE(model->readSession().provisioningRead.get());

  // A failing service: its error, with the flag reset.
  setup.provider->failDiscovery(std::make_exception_ptr(
      LiveCustomizationReadError::deviceLocked(LiveCustomizationReadStage::lockdownConnection, -17)));
  auto failed = run(model->readSession().discoverDevices());
  // The service's error reaches the caller with its own type and case, unlike the session change
  // above, which becomes a provisioning error.
  EXPECT_EQ(testing::thrownErrorCase<LiveCustomizationReadError>([&] { failed.value(); }), LiveReadCase::deviceLocked);
  EXPECT_FALSE(model->readSession().provisioningRead.get());
}

TEST_F(DeviceOperationTest, DeviceOperationsRefuseWithoutProvisioningOrWhileBusy) {
  // A second harness with no provisioning. Its task needs this harness's own executor, so run(),
  // which pumps the fixture's, cannot be used here.
  testing::WorkspaceHarness plain;
  auto unprovisioned = plain.make();
  std::optional<exec::Result<std::vector<reading::CustomerUSBDevice>>> listed;
  exec::spawn(plain.executor, unprovisioned->readSession().discoverDevices(), {},
              [&](auto end) { listed.emplace(std::move(end)); });
  plain.executor.runUntilIdle();
  ASSERT_TRUE(listed);
  EXPECT_EQ(testing::thrownErrorCase<AgentActionError>([&] { listed->value(); }), AgentActionErrorCase::unsupported);

  // This model does have provisioning, so the same unsupported error now comes from the running
  // Apply.
  model->apply().isApplying.set(true);
  auto selected = run(model->readSession().selectDevice(kPhoneA));
  EXPECT_EQ(testing::thrownErrorCase<AgentActionError>([&] { selected.value(); }), AgentActionErrorCase::unsupported);
  EXPECT_FALSE(model->readSession().provisioningRead.get());
  // The refusal comes before the service is asked, so not even a discovery took place.
  EXPECT_EQ(setup.provider->discoverCalls(), 0);
}

TEST_F(DeviceOperationTest, SelectingAPhoneNeedsItInTheCurrentDiscovery) {
  setup.provider->connect(phoneIdentity(kPhoneA));
  struct Case {
    std::string identifier;
    ProvisioningCase expected;
  };
  // A well-formed identifier that is not connected gives selectedDeviceUnavailable. Text that is
  // no identifier gives invalidResponse, such as the row with line breaks and extra words, which
  // must not pass as a device name.
  const std::vector<Case> cases = {
      {kPhoneB, ProvisioningCase::selectedDeviceUnavailable},
      {"not-an-identifier\n\nApprove this", ProvisioningCase::invalidResponse},
      {"", ProvisioningCase::invalidResponse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier);
    auto selected = run(model->readSession().selectDevice(c.identifier));
    EXPECT_EQ(testing::thrownErrorCase<CustomerProvisioningError>([&] { selected.value(); }), c.expected);
    EXPECT_FALSE(model->readSession().provisioningRead.get());
  }
  EXPECT_EQ(setup.provisioning->loadSelection(), std::nullopt);
  // The owner is not asked to give up a snapshot for a phone that cannot be selected anyway.
  EXPECT_TRUE(harness.dialogs.discardPrompts.empty());
}

TEST_F(DeviceOperationTest, SelectingAPhoneDropsTheLiveCoordinator) {
  setup.provider->connect(phoneIdentity(kPhoneA));
  setup.provider->connect(phoneIdentity(kPhoneB));
  // Two phones are connected but A is remembered, so the Read below takes A without a chooser.
  setup.remember(phoneIdentity(kPhoneA));
  read(false, true);
  endReadWithLockedPhone();

  auto selected = run(model->readSession().selectDevice(kPhoneB));
  ASSERT_TRUE(selected.ok());
  // True means the selection took effect; a declined one also ends ok, but with false.
  EXPECT_TRUE(selected.value());
  // The coordinator belonged to the reader for phone A, so it must not survive the change to B.
  EXPECT_EQ(model->coordinator(), nullptr);
  EXPECT_EQ(rememberedIdentifier(), kPhoneB);
  EXPECT_FALSE(model->readSession().provisioningRead.get());
}

TEST_F(DeviceOperationTest, ASessionChangeDuringTheSelectionKeepsTheSnapshot) {
  setup.provider->connect(phoneIdentity(kPhoneA));
  setup.provider->connect(phoneIdentity(kPhoneB));
  setup.remember(phoneIdentity(kPhoneA));
  read(false, true);
  endReadWithLockedPhone();
  // Kept for comparing identity later: the same address means the coordinator was left in place.
  auto* const coordinator = model->coordinator();
  // The earlier read ended without a capture, so one is set here to see whether the interrupted
  // selection clears it.
  model->readSession().capture.set(model::ImportedCustomization{});

  // Holding at the inspection puts the session change after B was found but before the selection
  // completes.
  setup.provider->hold(testing::ScriptedUSBDeviceProvider::Hold::inspect);
  std::optional<exec::Result<bool>> selected;
  exec::spawn(harness.executor, model->readSession().selectDevice(kPhoneB), {},
              [&](auto end) { selected.emplace(std::move(end)); });
  ASSERT_TRUE(harness.runUntil([&] { return setup.provider->isHolding(); }));
  model->advanceSessionRevision();
  setup.provider->release();
  ASSERT_TRUE(harness.runUntil([&] { return selected.has_value(); }));

  EXPECT_EQ(testing::thrownErrorCase<CustomerProvisioningError>([&] { selected->value(); }),
            ProvisioningCase::selectionRequired);
  EXPECT_EQ(rememberedIdentifier(), kPhoneB);  // the service keeps the new selection
  // The model keeps what it had: clearing the snapshot and coordinator is for the session that
  // asked, and that session has moved on.
  EXPECT_TRUE(model->readSession().capture.get());
  EXPECT_EQ(model->coordinator(), coordinator);
  EXPECT_FALSE(model->readSession().provisioningRead.get());
}

TEST_F(DeviceOperationTest, ADeclinedSelectionChangesNothing) {
  setup.provider->connect(phoneIdentity(kPhoneA));
  setup.provider->connect(phoneIdentity(kPhoneB));
  setup.remember(phoneIdentity(kPhoneA));
  read(false, true);
  endReadWithLockedPhone();
  auto* const coordinator = model->coordinator();

  // A draft with Undo history: the owner is asked, and declines.
  testing::loadRead(*model, testing::numberedRead("01"));
  testing::editDraft(*model);
  // A copy of the layout, so the comparison at the end covers its contents and not just the
  // presence of an editor.
  const model::Layout draft = model->draft().editor().get()->current();

  // The test sets no answer for the discard prompt, and the scripted dialog then declines.
  auto selected = run(model->readSession().selectDevice(kPhoneB));
  ASSERT_TRUE(selected.ok());
  // Declining is an ordinary outcome and not an error: the task ends ok with false.
  EXPECT_FALSE(selected.value());
  EXPECT_EQ(harness.dialogs.discardPrompts, std::vector<SnapshotDiscardAction>{SnapshotDiscardAction::clear()});
  // The prompt has to come before the selection is stored. If B were stored first, declining would
  // leave the service and the model on different phones.
  EXPECT_EQ(rememberedIdentifier(), kPhoneA);
  EXPECT_EQ(model->coordinator(), coordinator);
  ASSERT_TRUE(model->draft().editor().get());
  EXPECT_EQ(model->draft().editor().get()->current(), draft);
  EXPECT_TRUE(model->readSession().capture.get());
  EXPECT_FALSE(model->readSession().provisioningRead.get());
}

// ---- Texts -------------------------------------------------------------------------------

TEST(WorkspaceReadTexts, ReadFailureSentences) {
  // Fails while the icon state is read, which an unsupported iOS can explain, so the platform
  // message replaces the error's own sentence when the version is known to be unsupported. The
  // locked phone below keeps its own sentence whatever the version.
  const LiveCustomizationReadError workerSide =
      LiveCustomizationReadError::malformedResponse(LiveCustomizationReadStage::iconStateRead, std::nullopt);
  const LiveCustomizationReadError phoneSide =
      LiveCustomizationReadError::deviceLocked(LiveCustomizationReadStage::lockdownConnection, -17);
  // The dereference relies on 17.5 being unsupported for a Read. If that changed there would be no
  // message to dereference, and the rows that use 17.5 would need another version.
  const std::string unsupported17 =
      *model::PlatformSupport::unsupportedOSMessage(model::PlatformSupport::Operation::read, "17.5");
  struct Case {
    std::string name;
    LiveCustomizationReadError failure;
    std::optional<std::string> osVersion;
    // Selects the middle sentence of the message: the draft and Undo history were kept, or no new
    // layout was loaded.
    bool captureLoaded = false;
    std::string description;
  };
  const std::vector<Case> cases = {
      {"worker-side failure on an unsupported iOS", workerSide, "17.5", false, unsupported17},
      {"worker-side failure, iOS unknown", workerSide, std::nullopt, false, workerSide.userMessage()},
      {"worker-side failure on the supported iOS", workerSide,
       std::string(model::PlatformSupport::kReferenceIOSVersion), false, workerSide.userMessage()},
      {"phone-side failure on an unsupported iOS", phoneSide, "17.5", true, phoneSide.userMessage()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WorkspaceHarness harness;
    auto model = harness.make();
    // A model from the plain harness has no reader, and a set setupFailed would speak for that
    // instead of the failure under test.
    model->setupFailed.set(false);
    model->readSession().provisioningFailure.set(c.failure);
    model->readSession().readTargetOSVersion = c.osVersion;
    if (c.captureLoaded) model->readSession().capture.set(model::ImportedCustomization{});
    EXPECT_EQ(model->readSession().readFailureDescription(), c.description);
    // The full text is the description, then the sentence about the layout, then the one about the
    // phone. The locked phone row has a capture loaded, so it expects the sentence about the kept
    // draft.
    EXPECT_EQ(model->readSession().readFailureMessage(),
              c.description +
                  (c.captureLoaded ? " Your current draft and Undo history were kept." : " No new layout was loaded.") +
                  " No iPhone layout was changed.");
    EXPECT_EQ(model->readSession().deviceStatusTitle(), "Read failed");
  }
  testing::WorkspaceHarness harness;
  auto quiet = harness.make();
  quiet->setupFailed.set(false);
  // Without a failure the first two are nullopt, while the message is an empty string and not an
  // absent one.
  EXPECT_EQ(quiet->readSession().readFailure(), std::nullopt);
  EXPECT_EQ(quiet->readSession().readFailureDescription(), std::nullopt);
  EXPECT_EQ(quiet->readSession().readFailureMessage(), "");
}

TEST(WorkspaceReadTexts, DeviceStatusTitle) {
  struct Case {
    std::string name;
    std::function<void(WorkspaceModel&)> arrange;
    std::string title;
  };
  // Several states can hold at once, so the order of precedence is checked too: rows that set two
  // flags expect the title of the stronger one.
  const std::vector<Case> cases = {
      {"nothing loaded", [](WorkspaceModel&) {}, "Read iPhone"},
      {"a snapshot loaded", [](WorkspaceModel& m) { m.readSession().capture.set(model::ImportedCustomization{}); },
       "iPhone snapshot"},
      {"setup failed", [](WorkspaceModel& m) { m.setupFailed.set(true); }, "Read unavailable"},
      {"reading", [](WorkspaceModel& m) { m.readSession().provisioningRead.set(true); }, "Reading iPhone\u2026"},
      {"artwork being prepared", [](WorkspaceModel& m) { m.readSession().preparingArtwork.set(true); },
       "Reading iPhone\u2026"},
      {"installed apps", [](WorkspaceModel& m) { m.inventoryAugmentationInProgress.set(true); },
       "Checking installed apps\u2026"},
      {"write being confirmed",
       [](WorkspaceModel& m) {
         // With a provisioned Read also marked as running, the title must still be the one for
         // confirming the write.
         m.apply().confirmingWrite.set(true);
         m.readSession().provisioningRead.set(true);
       },
       "Review iPhone change\u2026"},
      {"Apply running",
       [](WorkspaceModel& m) {
         // A running Apply outranks the confirmation. No presentation is set here, so the general
         // title for changing the phone is expected.
         m.apply().isApplying.set(true);
         m.apply().confirmingWrite.set(true);
       },
       "Changing iPhone\u2026"},
  };
  // A running Apply is told by its presentation: the result once there is one, else the phase.
  using Phase = apply::LayoutWritePhase;
  using Result = WorkspaceWritePresentation::Result;
  struct ApplyCase {
    std::string name;
    WorkspaceWritePresentation presentation;
    bool applying;
    std::string title;
  };
  // The result takes over from the phase: verifying reads as verifying until a result arrives,
  // then as success or as unconfirmed. A refusal found while checking the phone likewise replaces
  // the checking title.
  const std::vector<ApplyCase> applyCases = {
      {"checking the phone", {Phase::checkingPhone, std::nullopt}, true, "Checking your iPhone\u2026"},
      {"saving the previous layout",
       {Phase::savingPreviousLayout, std::nullopt},
       true,
       "Saving the previous layout\u2026"},
      {"applying", {Phase::applying, std::nullopt}, true, "Applying your layout\u2026"},
      {"verifying", {Phase::verifying, std::nullopt}, true, "Verifying the iPhone layout\u2026"},
      {"verified", {Phase::verifying, Result::verified()}, true, "Applied successfully"},
      {"unconfirmed",
       {Phase::verifying, Result::unverified()},
       true,
       "Couldn\u2019t confirm the result on your iPhone"},
      {"refused before writing", {Phase::checkingPhone, Result::noWrite("Refused.")}, true, "No iPhone write was made"},
      // Once the Apply has ended the panel may stay, but the title is the phone's again.
      {"an ended Apply", {Phase::verifying, Result::verified()}, false, "iPhone snapshot"},
  };
  for (const ApplyCase& c : applyCases) {
    SCOPED_TRACE(c.name);
    testing::WorkspaceHarness harness;
    auto model = harness.make();
    model->setupFailed.set(false);
    // A snapshot is loaded in all of these rows, so the title has something to fall back to when
    // the Apply has ended.
    model->readSession().capture.set(model::ImportedCustomization{});
    model->apply().isApplying.set(c.applying);
    model->apply().writePresentation.set(c.presentation);
    EXPECT_EQ(model->readSession().deviceStatusTitle(), c.title);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WorkspaceHarness harness;
    auto model = harness.make();
    model->setupFailed.set(false);
    // Comes after setupFailed was cleared, so the row for a failed setup can set it again.
    c.arrange(*model);
    EXPECT_EQ(model->readSession().deviceStatusTitle(), c.title);
  }

  // A live read whose capture was cleared while it still runs is finishing.
  testing::WorkspaceHarness harness;
  auto model = harness.make();
  auto reader = std::make_shared<testing::ScriptedLiveReader>(harness.executor);
  auto coordinator = std::make_shared<reading::LiveCustomizationCoordinator>(harness.executor, harness.pool, reader);
  model->readSession().attachLiveCoordinator(coordinator);
  // Started on the coordinator directly, not through the session, so the title has to follow the
  // coordinator's own reading state.
  coordinator->read();
  harness.executor.runUntilIdle();
  EXPECT_EQ(model->readSession().deviceStatusTitle(), "Reading iPhone\u2026");
  // Clearing the capture does not end the read, so the title changes at once, without the executor
  // running in between.
  coordinator->clearCapture();
  EXPECT_EQ(model->readSession().deviceStatusTitle(), "Finishing read\u2026");
  // Ends the read and lets it wind down before the harness and its executor go out of scope.
  reader->fail(std::make_exception_ptr(exec::Cancelled()));
  harness.executor.runUntilIdle();
}

TEST(WorkspaceReadTexts, DeviceStatusTitleFollowsAnApplyToItsEnd) {
  using Phase = apply::LayoutWritePhase;
  struct Case {
    std::string name;
    // How the scripted write finishes: an outcome to return, or an exception to throw.
    testing::ScriptedWriteEnd end;
    std::string endTitle;  // the title just before the Apply ends
  };
  // The stale state error is thrown instead of an outcome and is shown as no write made, whereas
  // recoveryRequired is an outcome and shows as unconfirmed.
  const std::vector<Case> cases = {
      {"verified", apply::ApplyRecoveryOutcome::returnedStateVerified(crypto::Uuid::random()), "Applied successfully"},
      {"unconfirmed", apply::ApplyRecoveryOutcome::recoveryRequired(crypto::Uuid::random()),
       "Couldn\u2019t confirm the result on your iPhone"},
      {"refused before writing", std::make_exception_ptr(model::ApplyRecoveryError::staleState()),
       "No iPhone write was made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WorkspaceHarness harness;
    testing::WorkspaceApplySetup setup{harness};
    WorkspaceModel& model = *setup.model;
    model.setupFailed.set(false);  // the setup has no reader; the title after the Apply is the snapshot's
    std::vector<std::string> titles;
    // Heard before isApplying turns false, while the Apply still counts as running.
    const auto ending = model.apply().isApplying.subscribe([&](bool applying) {
      // The argument is the coming value while get() still gives the present one. False together
      // with true picks out the single moment when the Apply turns from running to ended, and the
      // title is taken there.
      if (!applying && model.apply().isApplying.get()) titles.push_back(model.readSession().deviceStatusTitle());
    });

    model.apply().startWriteTask({}, false, testing::scriptedWrite(c.end));
    harness.executor.runUntilIdle();
    // The first of the five titles, taken before a progress report arrives: a started write begins
    // by checking the phone.
    titles.push_back(model.readSession().deviceStatusTitle());
    for (Phase phase : {Phase::savingPreviousLayout, Phase::applying, Phase::verifying}) {
      // The phases are reported by hand, and the title is read straight after each report with no
      // executor run in between.
      model.applyProgressDidChange(phase);
      titles.push_back(model.readSession().deviceStatusTitle());
    }
    // Moving the test clock on lets the scripted write finish; the subscriber above then adds the
    // fifth title.
    harness.executor.advance(std::chrono::seconds(1));

    const std::vector<std::string> expected = {"Checking your iPhone\u2026", "Saving the previous layout\u2026",
                                               "Applying your layout\u2026", "Verifying the iPhone layout\u2026",
                                               c.endTitle};
    EXPECT_EQ(titles, expected);
    EXPECT_FALSE(model.apply().isApplying.get());
    // Once isApplying is false the result no longer decides the title, which goes back to the
    // loaded snapshot.
    EXPECT_EQ(model.readSession().deviceStatusTitle(), "iPhone snapshot");
  }
}

TEST(WorkspaceReadTexts, DeviceDisplayNameIsTheCapturesOwn) {
  testing::WorkspaceHarness harness;
  auto model = harness.make();
  // With no capture loaded the name falls back to a plain word.
  EXPECT_EQ(model->readSession().deviceDisplayName(), "iPhone");
  model::ImportedCustomization named;
  named.layout = testing::LayoutBuilder().captured();
  model->readSession().capture.set(named);
  EXPECT_EQ(model->readSession().deviceDisplayName(), "Test Phone");
  // Replaces the named capture with one that has no name. The fallback must return, so the earlier
  // name is not carried over.
  model->readSession().capture.set(model::ImportedCustomization{});
  EXPECT_EQ(model->readSession().deviceDisplayName(), "iPhone");
}

TEST(WorkspaceReadTexts, PromptFingerprintJoinsThePromptWithTheUnitSeparator) {
  const WorkspaceSnapshotPromptCopy copy{AgentNativePromptKind::selectDevice, "Select a different iPhone?",
                                         "Selecting a different device clears this Tessaloom snapshot.",
                                         "Select iPhone", AgentNativePromptChoice::selectDevice};
  // The kind's name, title, message, confirm label and Cancel are joined, with a separator after
  // each part including the last. The literal is split before Cancel because C is a hex digit:
  // written together, the escape would run on as \x1FC.
  EXPECT_EQ(copy.promptFingerprint(),
            "selectDevice\x1FSelect a different iPhone?\x1FSelecting a different device clears this Tessaloom "
            "snapshot.\x1FSelect iPhone\x1F"
            "Cancel\x1F");
  WorkspaceSnapshotPromptCopy other = copy;
  other.kind = AgentNativePromptKind::readReconstruction;
  // Nineteen characters are the eighteen of readReconstruction and its separator, so a changed
  // kind alone alters the fingerprint.
  EXPECT_EQ(other.promptFingerprint().substr(0, 19), "readReconstruction\x1F");
}

TEST(WorkspaceReadTexts, DeviceChooserLabels) {
  // kPhoneB and kPhoneD both end in 1111, so these two are shown with their full identifiers to
  // tell them apart. kPhoneC's ending is unique in the list and stays short. The labels keep the
  // input order, since a choice comes back as an index.
  EXPECT_EQ(WorkspaceReadSession::readDeviceLabels({kPhoneB, kPhoneD, kPhoneC}),
            (std::vector<std::string>{"Connected device \u2022 " + kPhoneB, "Connected device \u2022 " + kPhoneD,
                                      "Connected device \u2022 2222"}));
  EXPECT_EQ(WorkspaceReadSession::readDeviceLabels({kPhoneA}),
            std::vector<std::string>{"Connected device \u2022 6F70"});
  EXPECT_TRUE(WorkspaceReadSession::readDeviceLabels({}).empty());
}

TEST(WorkspaceReadTexts, ReadErrorFailureCodes) {
  using Code = AnalyticsFailureCode;
  using Stage = LiveCustomizationReadStage;
  // For a provisioning error the wrapped case decides the code, so that type alone spreads over
  // several codes. Locked, untrusted and unpaired phones share permissionRequired, as the owner
  // has to act on them; transport failures, crashes and unknown failures end in the general
  // failed.
  const std::vector<std::pair<LiveCustomizationReadError, Code>> cases = {
      {provisioningFailure(ProvisioningCase::noDevice), Code::unavailable},
      {provisioningFailure(ProvisioningCase::selectedDeviceUnavailable), Code::unavailable},
      {provisioningFailure(ProvisioningCase::selectionRequired), Code::permissionRequired},
      {provisioningFailure(ProvisioningCase::identityChanged), Code::staleState},
      {provisioningFailure(ProvisioningCase::unsafeStorage), Code::storageFailed},
      {provisioningFailure(ProvisioningCase::invalidResponse), Code::invalidData},
      {LiveCustomizationReadError::qualifiedWidgetPackingUnavailable(2), Code::unsupported},
      {LiveCustomizationReadError::missingPrerequisite(reading::LiveCustomizationReadPrerequisite::helper),
       Code::unsupported},
      {LiveCustomizationReadError::readerSetupFailed(std::nullopt), Code::unsupported},
      {LiveCustomizationReadError::withoutPayload(LiveReadCase::invalidConfiguration), Code::unsupported},
      {LiveCustomizationReadError::withoutPayload(LiveReadCase::processLaunchFailed), Code::unsupported},
      {LiveCustomizationReadError::readTimedOut(std::nullopt, std::nullopt), Code::timedOut},
      {LiveCustomizationReadError::deviceLocked(Stage::lockdownConnection, -17), Code::permissionRequired},
      {LiveCustomizationReadError::trustApprovalRequired(Stage::trustedSession, -5), Code::permissionRequired},
      {LiveCustomizationReadError::pairingRecordNeedsAttention(Stage::existingPairingLookup, -3),
       Code::permissionRequired},
      {LiveCustomizationReadError::deviceUnavailable(Stage::deviceSelection, -8), Code::unavailable},
      {LiveCustomizationReadError::withoutPayload(LiveReadCase::missingCapture), Code::unavailable},
      {LiveCustomizationReadError::readChangedDuringCapture(Stage::layoutConsistency), Code::staleState},
      {LiveCustomizationReadError::deviceIdentityNeedsReview(Stage::deviceIdentity), Code::staleState},
      {LiveCustomizationReadError::withoutPayload(LiveReadCase::unexpectedDevice), Code::staleState},
      {LiveCustomizationReadError::malformedResponse(std::nullopt, std::nullopt), Code::invalidData},
      {LiveCustomizationReadError::withoutPayload(LiveReadCase::invalidCapture), Code::invalidData},
      {LiveCustomizationReadError::captureStorageFailed(std::nullopt, std::nullopt), Code::storageFailed},
      {LiveCustomizationReadError::withoutPayload(LiveReadCase::evidenceFolderNotPrivate), Code::storageFailed},
      {LiveCustomizationReadError::transportFailed(std::nullopt, std::nullopt), Code::failed},
      {LiveCustomizationReadError::unknownFailure(std::nullopt, std::nullopt), Code::failed},
      {LiveCustomizationReadError::workerCrashed(9), Code::failed},
      {LiveCustomizationReadError::withoutPayload(LiveReadCase::readFailed), Code::failed},
  };
  for (const auto& [error, code] : cases) {
    SCOPED_TRACE(reading::caseName(error.errorCase()));
    EXPECT_EQ(WorkspaceReadSession::readErrorFailureCodeIndex(error), code);
  }
}

// ---- The Apply coordinator of a Read ------------------------------------------------------

TEST(WorkspaceApplyCoordinatorPreparation, KeepsTheCoordinatorOfTheSamePhone) {
  testing::WorkspaceHarness harness;
  testing::WorkspaceReadSetup setup(harness);
  auto model = setup.make();
  const std::filesystem::path storage = setup.provisioning->storageDirectory();
  const auto phone = phoneIdentity(kPhoneA);
  const auto configuration = setup.runtime->liveReaderConfiguration(phone, storage);

  model->prepareApplyCoordinator(configuration, phone, *setup.runtime, storage);
  // Kept to compare addresses: a second preparation for the same phone must return this very
  // object.
  apply::ApplyRecoveryCoordinator* const first = model->applyCoordinator();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(model->apply().applyBinding, phone);
  // Same configuration, phone and storage as before, so the existing coordinator has to stay and
  // not be rebuilt.
  model->prepareApplyCoordinator(configuration, phone, *setup.runtime, storage);
  EXPECT_EQ(model->applyCoordinator(), first);

  // Another build of the same phone: a new coordinator.
  const auto updated = phoneIdentity(kPhoneA, "17.5.1", "21F91");
  // The identifier is unchanged but the version and build differ, which is enough to make it
  // another identity and to rebuild.
  model->prepareApplyCoordinator(setup.runtime->liveReaderConfiguration(updated, storage), updated, *setup.runtime,
                                 storage);
  // Comparing with the first pointer would prove little, as a new object may be placed at a freed
  // address. The binding below shows that the change took effect.
  EXPECT_NE(model->applyCoordinator(), nullptr);
  EXPECT_EQ(model->apply().applyBinding, updated);
}

TEST(WorkspaceApplyCoordinatorPreparation, AFailedConstructionIsRecordedAndRetried) {
  testing::WorkspaceHarness harness;
  testing::WorkspaceReadSetup setup(harness);
  auto model = setup.make();
  const std::filesystem::path storage = setup.provisioning->storageDirectory();
  const auto phone = phoneIdentity(kPhoneA);
  const auto configuration = setup.runtime->liveReaderConfiguration(phone, storage);

  // A pinned module changed after the runtime was loaded: the transport refuses.
  const std::filesystem::path module = setup.runtimeFolder.workers() / "transport.so";
  // Kept so that the exact bytes can be put back for the retry.
  const std::string original = testing::readFile(module);
  // One added byte is enough for the module to differ from what the runtime pinned.
  testing::writeFile(module, original + "x");
  model->prepareApplyCoordinator(configuration, phone, *setup.runtime, storage);
  EXPECT_EQ(model->applyCoordinator(), nullptr);
  EXPECT_EQ(model->applySetupFailureMessage(),
            "Tessaloom couldn\u2019t get ready to apply to your iPhone. Quit and reopen Tessaloom, then try again.");
  // The binding is set even though no coordinator could be built. An equal binding alone must
  // therefore not count as prepared, or the retry below would be skipped.
  EXPECT_EQ(model->apply().applyBinding, phone);

  testing::writeFile(module, original);
  model->prepareApplyCoordinator(configuration, phone, *setup.runtime, storage);
  EXPECT_NE(model->applyCoordinator(), nullptr);
  // A successful retry also clears the recorded message, so the old failure is not shown beside a
  // working coordinator.
  EXPECT_EQ(model->applySetupFailureMessage(), std::nullopt);
}

}  // namespace
}  // namespace tessaloom::workspace
