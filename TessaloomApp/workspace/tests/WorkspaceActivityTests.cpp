/*
 * Drives the workspace model's phone sync from discovery through the choice of a phone to loaded,
 * failed or cancelled, and checks the phase, message, snapshot and analytics at each stop. Most
 * tests script what the reader answers, call the model, look at the state it sets at once, and
 * then drain the executor and the pool to see the result. A session revision counter shows that a
 * change was registered. Snapshots can also be imported without a sync, and a practice session
 * replaces the reader with sample activity. The last test reads a real store written to a
 * temporary folder.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "platform/exec/Published.h"
#include "platform/exec/ThreadPool.h"
#include "platform/time/Iso8601.h"
#include "test-support/ActivityFixtures.h"
#include "test-support/TempDir.h"
#include "test-support/WorkspaceActivityFixtures.h"
#include "test-support/WorkspaceFixtures.h"

namespace tessaloom::workspace {
namespace {

namespace tt = tessaloom::testing;
using activity::PhoneActivityReadError;
using activity::PhoneActivitySnapshot;
using Completeness = PhoneActivitySnapshot::Completeness;
using ReadCase = PhoneActivityReadError::Case;
using Reader = tt::ScriptedActivityReader;
using Signal = ProductAnalyticsSignal;

// Shown as soon as a sync starts, before the reader has answered.
constexpr const char* kDiscovering = "Looking for phone sources…";
constexpr const char* kLoading = "Loading the selected phone's data…";
constexpr const char* kChoose = "Choose which phone to load. Names come from Apple’s own device list.";
constexpr const char* kLoaded = "Phone data loaded. Analysis readiness updated.";
constexpr const char* kCancelled = "Phone sync cancelled. Click Sync Phone Data to try again.";
// Expected both when the reader reports no source and when a discovery succeeds but lists no
// phones.
constexpr const char* kNoActivity =
    "No phone activity is available on this computer. On your iPhone and computer, check Screen Time → Share Across "
    "Devices and that both use the same Apple Account. Allow Apple time to sync activity, then click Sync Phone Data "
    "again. Tessaloom cannot force Apple's sync. Missing activity is unknown, not zero.";
// Expected both when the reader refuses the id and when the chosen phone is absent from the
// snapshot it returns.
constexpr const char* kSourceGone =
    "The selected phone source is no longer available. Click Sync Phone Data again and select an available source.";
// About the one chosen phone, unlike kNoActivity, which is about the whole computer.
constexpr const char* kNoUsableActivity =
    "No usable activity is available for the selected phone source on this computer. On your iPhone and computer, "
    "check Screen Time → Share Across Devices and that both use the same Apple Account. Allow Apple time to sync "
    "activity, then click Sync Phone Data again. Tessaloom cannot force Apple's sync. Missing activity is unknown, not "
    "zero.";
constexpr const char* kIncomplete =
    "The selected phone's local activity is incomplete. Allow Apple time to finish syncing, then click Sync Phone "
    "Data again. If it persists, contact Tessaloom support. Missing activity is unknown, not zero.";
// For a phone that has some records, but too few to analyse; a single event is the case tested.
constexpr const char* kNotEnoughActivity =
    "The phone data does not contain enough usable ordered activity for analysis. Use apps on the phone, allow Apple "
    "time to sync, then click Sync Phone Data again. Missing activity is unknown, not zero.";
constexpr const char* kMalformed =
    "The local phone activity is malformed or unsupported. Check for a Tessaloom update or contact support. No "
    "usable activity was loaded.";
constexpr const char* kOlderIOS =
    "Tessaloom couldn't sync activity from this iPhone on iOS 26.4. Update your iPhone to iOS 27.0.1 or later, then "
    "try again.";

// Sources as discovery lists them: no records yet.
PhoneActivitySnapshot discoveredPhones() {
  // Completeness is missing on both phones, yet they can be chosen: a discovery lists phones and
  // does not judge their activity.
  return tt::activitySnapshot({tt::activitySource("phone-a", {}, Completeness::missing),
                               tt::activitySource("phone-b", {}, Completeness::missing)});
}

// Both phones, the second with an hour of activity of 20 apps.
PhoneActivitySnapshot phoneBRead() {
  return tt::activitySnapshot(
      {tt::activitySource("phone-a", {}, Completeness::missing), tt::generatedActivitySource("phone-b", 60)});
}

// The repeated id makes validation fail after the reader has returned normally.
PhoneActivitySnapshot malformed() {
  return tt::activitySnapshot({tt::activitySource("phone-a"), tt::activitySource("phone-a")});
}

// Builds the expected failure signal. The operation is the same throughout these tests, so only
// the stage and the code vary.
Signal syncFailed(AnalyticsFailureStage stage, AnalyticsFailureCode code) {
  return Signal::workflowFailed(AnalyticsOperation::phoneDataSync, stage, code);
}

// Shared by all tests here. Those that need a second starting state call make again, which
// replaces the model but keeps the reader, with its scripts and calls, and the analytics records.
class WorkspaceActivityTest : public ::testing::Test {
 protected:
  // The tests compare analytics records, so consent and configuration are in place before the
  // first model is made.
  void SetUp() override {
    h.analytics->consent = true;
    h.analytics->configured = true;
    make();
  }

  // Replaces the current model with a new one in its initial state. Code that holds a reference
  // into the old model, such as a subscription, must not expect to see the new one.
  void make(bool practice = false) {
    WorkspaceModelDependencies dependencies = h.dependencies();
    // One pool thread: pool work ends in the order it was queued (see drain).
    dependencies.pool = &pool;
    dependencies.phoneActivityReader = reader;
    dependencies.isPracticeSession = practice;
    model = h.make(std::move(dependencies));
  }

  // Runs the main executor until every read queued so far has ended and posted its result.
  void drain() {
    // Lets reads that were just started hand their work to the pool, so that the marker below is
    // queued behind them.
    h.executor.runUntilIdle();
    auto done = std::make_shared<bool>(false);
    // The marker passes through the pool and then the executor, the same way as a read's result.
    // With one worker it runs after the reads queued before it, so their results are posted ahead
    // of it.
    pool.submit([this, done] { h.executor.post([done] { *done = true; }); });
    // ASSERT needs a function returning void, and a failure leaves drain only; the calling test
    // continues.
    ASSERT_TRUE(h.runUntil([&] { return *done; }));
    // Runs whatever the last results queued in their turn.
    h.executor.runUntilIdle();
  }

  // Sync Phone Data up to the choice of a source.
  void discover() {
    // Besides the phase, this leaves one recorded call in the reader. Tests that count calls
    // afterwards have to include it.
    reader->script(std::nullopt, Reader::returning(discoveredPhones()));
    model->analysis().syncPhoneData();
    drain();
    ASSERT_EQ(model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::choosingSource);
  }

  // A Read whose iPhone reported `osVersion`.
  void loadCapture(const std::string& osVersion) {
    model::ImportedCustomization capture;
    // The acquisition is optional and empty by default, so it must be created before the version
    // can be stored in it.
    capture.layout.acquisition.emplace();
    capture.layout.acquisition->osVersion = osVersion;
    model->readSession().capture.set(capture);
  }

  tt::WorkspaceHarness h;
  // The model is given this pool's address, so the pool must outlive it. Members are destroyed in
  // reverse order, and the model is declared last.
  exec::ThreadPool pool{1};
  std::shared_ptr<Reader> reader = std::make_shared<Reader>();
  std::shared_ptr<WorkspaceModel> model;
};

// The full successful path, checked before and after each drain.
TEST_F(WorkspaceActivityTest, SyncDiscoversThePhonesThenLoadsTheChosenOne) {
  reader->script(std::nullopt, Reader::returning(discoveredPhones()));
  reader->script("phone-b", Reader::returning(phoneBRead()));
  const uint64_t revision = model->sessionRevision();

  model->analysis().syncPhoneData();
  // The executor has not run since the call, so these values were set by syncPhoneData itself. The
  // interface can therefore show progress, and refuse a second sync, at once.
  EXPECT_EQ(model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::discovering);
  EXPECT_EQ(model->analysis().activityImportMessage.get(), kDiscovering);
  EXPECT_TRUE(model->analysis().activityImporting.get());
  EXPECT_TRUE(model->analysis().activityIsSyncedSource.get());
  EXPECT_FALSE(model->analysis().canSyncPhoneData());
  EXPECT_EQ(model->sessionRevision(), revision + 1);
  drain();
  EXPECT_EQ(model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::choosingSource);
  EXPECT_EQ(model->analysis().activityImportMessage.get(), kChoose);
  // A discovery publishes the phones to choose from, but no snapshot; that comes with the loaded
  // phone.
  EXPECT_EQ(model->analysis().phoneSyncSources.get(), discoveredPhones().sources);
  EXPECT_FALSE(model->analysis().phoneActivitySnapshot.get());
  EXPECT_FALSE(model->analysis().activityImporting.get());

  // The id must be one of those just listed, and the phase must still be choosingSource; otherwise
  // the call does nothing.
  model->analysis().choosePhoneSyncSource("phone-b");
  EXPECT_EQ(model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::loading);
  EXPECT_EQ(model->analysis().activityImportMessage.get(), kLoading);
  drain();
  EXPECT_EQ(model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::loaded);
  EXPECT_EQ(model->analysis().activityImportMessage.get(), kLoaded);
  EXPECT_EQ(model->analysis().phoneActivitySnapshot.get(), phoneBRead());
  ASSERT_NE(model->analysis().selectedActivitySource(), nullptr);
  EXPECT_EQ(model->analysis().selectedActivitySource()->id, "phone-b");
  EXPECT_TRUE(model->analysis().analysisActivity.get());
  // A successful load leaves topLeftPacked, while a source that cannot be analysed leaves
  // thumbReach.
  EXPECT_EQ(model->analysis().placementPreference().get(), optimizer::PlacementPreference::topLeftPacked);
  EXPECT_EQ(model->buttonGuidance.get().nextAction, WorkspaceButtonGuidance::Action::apply);
  EXPECT_FALSE(model->buttonGuidance.get().initialReadPromptToken);
  // The two reads together give one event: the discovery is not counted as loaded data. The
  // separate list of failure signals stays empty.
  EXPECT_EQ(h.analytics->events, std::vector{ProductAnalyticsEvent::phoneDataLoaded});
  EXPECT_TRUE(h.analytics->recorded.empty());
  EXPECT_TRUE(model->analysis().canSyncPhoneData());
}

// Runs each failure through the model and checks the sentence, the permission flag and the
// analytics code together. An older iOS changes the sentence but not the code: an unsupported
// source stays "unsupported" and a malformed snapshot stays "failed".
TEST_F(WorkspaceActivityTest, EveryFailedReadEndsFailedWithItsSentence) {
  // The iOS version is empty where no Read is loaded; such rows expect the sentence that depends
  // on the error alone.
  struct Row {
    const char* name;
    Reader::Answer answer;
    std::optional<std::string> readOSVersion;
    std::string message;
    bool needsAccess;
    AnalyticsFailureCode code;
  };
  const auto failing = [](ReadCase errorCase) { return Reader::throwing(PhoneActivityReadError(errorCase)); };
  const std::vector<Row> rows = {
      {"permissionRequired", failing(ReadCase::permissionRequired), std::nullopt,
       "Tessaloom cannot read the phone activity in ~/Library/Biome. Give your user account read access to that "
       "folder and everything in it, then click Sync Phone Data again.",
       true, AnalyticsFailureCode::permissionRequired},
      {"sourceUnavailable", failing(ReadCase::sourceUnavailable), std::nullopt, kNoActivity, false,
       AnalyticsFailureCode::unavailable},
      {"invalidSource", failing(ReadCase::invalidSource), std::nullopt, kSourceGone, false,
       AnalyticsFailureCode::invalidData},
      {"sourceChanged", failing(ReadCase::sourceChanged), std::nullopt,
       "Apple's local activity changed during the read. Click Sync Phone Data again to try the new data.", false,
       AnalyticsFailureCode::staleState},
      {"unsupportedSource", failing(ReadCase::unsupportedSource), std::nullopt,
       "This computer's local activity format cannot be read by this version of Tessaloom. Check for a Tessaloom "
       "update or contact support. Retrying will not fix an unsupported format.",
       false, AnalyticsFailureCode::unsupported},
      {"unsupportedSource on an older iOS", failing(ReadCase::unsupportedSource), "26.4", kOlderIOS, false,
       AnalyticsFailureCode::unsupported},
      {"resourceLimit", failing(ReadCase::resourceLimit), std::nullopt,
       "The local activity exceeds Tessaloom's safe read limit. Contact Tessaloom support for a supported reader "
       "update. No activity was loaded.",
       false, AnalyticsFailureCode::unsupported},
      {"readFailed", failing(ReadCase::readFailed), std::nullopt,
       "The local phone activity could not be read. Quit and reopen Tessaloom, then click Sync Phone Data again. If "
       "it still fails, contact Tessaloom support.",
       false, AnalyticsFailureCode::failed},
      {"malformed snapshot", Reader::returning(malformed()), std::nullopt, kMalformed, false,
       AnalyticsFailureCode::failed},
      {"malformed snapshot on an older iOS", Reader::returning(malformed()), "26.4", kOlderIOS, false,
       AnalyticsFailureCode::failed},
      {"malformed snapshot on the supported iOS", Reader::returning(malformed()), "27.0.1", kMalformed, false,
       AnalyticsFailureCode::failed},
      {"any other error", Reader::throwing(std::runtime_error("disk")), std::nullopt,
       "Phone data could not be loaded. Quit and reopen Tessaloom, then click Sync Phone Data again. If this "
       "continues, contact Tessaloom support; this local data may not be supported.",
       false, AnalyticsFailureCode::failed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new model per row keeps one failure's state out of the next. The analytics records outlive
    // the model, so they are cleared separately.
    make();
    h.analytics->clearRecords();
    // Has to come after make, because it writes the version into the current model's read session.
    if (row.readOSVersion) loadCapture(*row.readOSVersion);
    // The permission flag of an earlier failure is cleared by the next start.
    model->analysis().activityReadNeedsAccess.set(true);
    reader->script(std::nullopt, row.answer);
    model->analysis().syncPhoneData();
    // Checked before draining, so it is the start of the sync that clears the flag, not its
    // outcome.
    EXPECT_FALSE(model->analysis().activityReadNeedsAccess.get());
    drain();
    EXPECT_EQ(model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::failed);
    EXPECT_EQ(model->analysis().activityImportMessage.get(), row.message);
    // The permission row alone sets the flag again; the other rows show that it stays cleared.
    EXPECT_EQ(model->analysis().activityReadNeedsAccess.get(), row.needsAccess);
    EXPECT_FALSE(model->analysis().activityImporting.get());
    EXPECT_FALSE(model->analysis().phoneActivitySnapshot.get());
    // All these failures belong to the acquisition stage, including the malformed snapshots,
    // because they occur before a snapshot is accepted.
    EXPECT_EQ(h.analytics->recorded, std::vector<Signal>{syncFailed(AnalyticsFailureStage::acquisition, row.code)});
    EXPECT_EQ(h.analytics->events.size(), 1u);
  }
}

// An empty list is a valid answer from the reader, so the model itself must turn it into a
// failure. It ends like sourceUnavailable, with the same message and the same analytics code.
TEST_F(WorkspaceActivityTest, DiscoveryWithoutPhonesFailsInsteadOfOfferingAnEmptyChoice) {
  reader->script(std::nullopt, Reader::returning(tt::activitySnapshot()));
  model->analysis().syncPhoneData();
  drain();
  EXPECT_EQ(model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::failed);
  EXPECT_EQ(model->analysis().activityImportMessage.get(), kNoActivity);
  EXPECT_TRUE(model->analysis().phoneSyncSources.get().empty());
  EXPECT_EQ(h.analytics->recorded,
            std::vector<Signal>{syncFailed(AnalyticsFailureStage::acquisition, AnalyticsFailureCode::unavailable)});
}

// The reads succeed here, but the chosen phone gives nothing to analyse. If it is absent from the
// result, the snapshot is dropped and the failure belongs to validation; in the other rows the
// snapshot is kept and the failure belongs to analysis.
TEST_F(WorkspaceActivityTest, ASourceThatCannotBeUsedIsReportedAndNotAnalysed) {
  struct Row {
    const char* name;
    PhoneActivitySnapshot read;
    bool snapshotKept;
    std::string message;
    Signal signal;
  };
  const Signal unusable = syncFailed(AnalyticsFailureStage::analysis, AnalyticsFailureCode::insufficientActivity);
  const std::vector<Row> rows = {
      {"the source is not in the result", tt::activitySnapshot({tt::generatedActivitySource("phone-a", 60)}), false,
       kSourceGone, syncFailed(AnalyticsFailureStage::validation, AnalyticsFailureCode::invalidData)},
      {"missing", tt::activitySnapshot({tt::activitySource("phone-b", {}, Completeness::missing)}), true,
       kNoUsableActivity, unusable},
      {"available without records", tt::activitySnapshot({tt::activitySource("phone-b")}), true, kNoUsableActivity,
       unusable},
      {"incomplete", tt::activitySnapshot({tt::activitySource("phone-b", {}, Completeness::incomplete)}), true,
       kIncomplete, unusable},
      {"a single event", tt::activitySnapshot({tt::generatedActivitySource("phone-b", 1)}), true, kNotEnoughActivity,
       unusable},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    make();
    // Choosing works only after a discovery, so each row repeats it. The records are cleared
    // afterwards, so that only the load is measured.
    discover();
    h.analytics->clearRecords();
    reader->script("phone-b", Reader::returning(row.read));
    model->analysis().choosePhoneSyncSource("phone-b");
    drain();
    EXPECT_EQ(model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::failed);
    EXPECT_EQ(model->analysis().activityImportMessage.get(), row.message);
    // A kept snapshot is not a success: the phase is still failed and there is no analysis.
    EXPECT_EQ(model->analysis().phoneActivitySnapshot.get().has_value(), row.snapshotKept);
    EXPECT_FALSE(model->analysis().analysisActivity.get());
    EXPECT_EQ(model->analysis().placementPreference().get(), optimizer::PlacementPreference::thumbReach);
    EXPECT_EQ(h.analytics->recorded, std::vector<Signal>{row.signal});
    EXPECT_EQ(h.analytics->events.size(), 1u);
  }
}

// Starts a second load while the first is inside the reader, then lets both finish.
TEST_F(WorkspaceActivityTest, OnlyTheLatestLoadIsInstalled) {
  reader->script(std::nullopt, Reader::returning(discoveredPhones()));
  reader->script("phone-b", Reader::returning(phoneBRead()));
  // Collects each published phase, so a state that was shown only briefly would be noticed as
  // well. The first entry, idle, is the value at the time of subscribing.
  std::vector<PhoneSyncPhase> phases;
  const auto subscription =
      model->analysis().phoneSyncPhase.subscribe([&](PhoneSyncPhase phase) { phases.push_back(phase); });

  reader->hold();
  model->analysis().loadPhoneActivity(std::nullopt);
  h.executor.runUntilIdle();
  // The discovery must already be inside the reader; otherwise the second load could replace it
  // before it began, and no late result would be tested.
  ASSERT_TRUE(reader->waitForCalls(1));
  // Called directly because choosePhoneSyncSource would refuse: the phase is discovering, not
  // choosingSource.
  model->analysis().loadPhoneActivity("phone-b");
  reader->release();
  drain();

  EXPECT_EQ(model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::loaded);
  EXPECT_EQ(model->analysis().activityImportMessage.get(), kLoaded);
  // The discovery that was superseded never offered its sources.
  EXPECT_EQ(phases, (std::vector<PhoneSyncPhase>{PhoneSyncPhase::idle, PhoneSyncPhase::discovering,
                                                 PhoneSyncPhase::loading, PhoneSyncPhase::loaded}));
}

// Cancels while the reader is held, checks the state at once, then lets the late result arrive and
// checks that nothing has changed.
TEST_F(WorkspaceActivityTest, CancellingALoadDropsItAndItsLateResult) {
  discover();
  reader->script("phone-b", Reader::returning(phoneBRead()));
  reader->hold();
  model->analysis().choosePhoneSyncSource("phone-b");
  h.executor.runUntilIdle();
  // Two calls, because discover already made the first; waiting for one would return before the
  // load had reached the reader.
  ASSERT_TRUE(reader->waitForCalls(2));
  const uint64_t revision = model->sessionRevision();
  h.analytics->clearRecords();

  model->analysis().cancelPhoneSync();
  EXPECT_EQ(model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::idle);
  EXPECT_EQ(model->analysis().activityImportMessage.get(), kCancelled);
  EXPECT_FALSE(model->analysis().activityImporting.get());
  EXPECT_TRUE(model->analysis().phoneSyncSources.get().empty());
  EXPECT_FALSE(model->analysis().selectedActivitySourceID.get());
  // Cancelling counts as one change of the session, although it resets several values.
  EXPECT_EQ(model->sessionRevision(), revision + 1);
  // Released only now, so the reader's good answer comes after the cancellation and has to be
  // dropped.
  reader->release();
  drain();
  EXPECT_EQ(model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::idle);
  EXPECT_EQ(model->analysis().activityImportMessage.get(), kCancelled);
  EXPECT_FALSE(model->analysis().phoneActivitySnapshot.get());
  // A cancellation by the user is reported neither as a load nor as a failure.
  EXPECT_TRUE(h.analytics->events.empty());
}

// Calls made in the wrong state are ignored without an error. One model goes through idle,
// choosingSource and loaded, so the order of the blocks matters.
TEST_F(WorkspaceActivityTest, EntriesThatDoNotFitTheStateChangeNothing) {
  // Cancelling with nothing running.
  model->analysis().cancelPhoneSync();
  // Still no message: the cancelled text appears only if there was a sync to cancel.
  EXPECT_FALSE(model->analysis().activityImportMessage.get());

  // Choosing outside the choice, and a source that was not listed.
  model->analysis().choosePhoneSyncSource("phone-a");
  EXPECT_EQ(model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::idle);
  discover();
  model->analysis().choosePhoneSyncSource("phone-c");
  // Ids are compared with their case, so "PHONE-A" is not the listed "phone-a".
  model->analysis().choosePhoneSyncSource("PHONE-A");
  EXPECT_EQ(model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::choosingSource);
  // The one call is the discovery's; neither refused choice added another.
  EXPECT_EQ(reader->calls().size(), 1u);

  // A sync or load while an Apply runs or is being confirmed.
  model->apply().isApplying.set(true);
  EXPECT_FALSE(model->analysis().canSyncPhoneData());
  // Calls the load directly, so the refusal has to be in the load itself and not just in
  // canSyncPhoneData.
  model->analysis().loadPhoneActivity("phone-a");
  model->apply().isApplying.set(false);
  // The two flags are set one after the other, never together, so each must block a load by
  // itself.
  model->apply().confirmingWrite.set(true);
  model->analysis().loadPhoneActivity("phone-a");
  model->apply().confirmingWrite.set(false);
  EXPECT_EQ(model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::choosingSource);

  // Cancelling once loaded.
  reader->script("phone-b", Reader::returning(phoneBRead()));
  model->analysis().choosePhoneSyncSource("phone-b");
  drain();
  ASSERT_EQ(model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::loaded);
  // After loading, a cancel must leave the data alone; dropping it is the task of
  // clearPhoneActivity.
  model->analysis().cancelPhoneSync();
  EXPECT_EQ(model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::loaded);
  EXPECT_TRUE(model->analysis().phoneActivitySnapshot.get());
}

TEST_F(WorkspaceActivityTest, ClearingDropsTheActivityAndTheAnalysis) {
  discover();
  reader->script("phone-b", Reader::returning(phoneBRead()));
  model->analysis().choosePhoneSyncSource("phone-b");
  drain();
  // Set by hand so that the check at the end can show it being removed.
  model->analysis().analysisMessage.set("A preview message.");
  const uint64_t revision = model->sessionRevision();

  model->analysis().clearPhoneActivity();
  // One step of the revision covers the whole clearing, however many values it resets.
  EXPECT_EQ(model->sessionRevision(), revision + 1);
  EXPECT_EQ(model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::idle);
  EXPECT_TRUE(model->analysis().phoneSyncSources.get().empty());
  EXPECT_FALSE(model->analysis().phoneActivitySnapshot.get());
  EXPECT_FALSE(model->analysis().selectedActivitySourceID.get());
  EXPECT_FALSE(model->analysis().analysisActivity.get());
  EXPECT_FALSE(model->analysis().activityImportMessage.get());
  EXPECT_FALSE(model->analysis().activityIsSyncedSource.get());
  EXPECT_FALSE(model->analysis().analysisMessage.get());
}

// The same call has two meanings. During the choice it acts as a cancel and leaves the cancelled
// message; after loading it acts as a clear and leaves no message.
TEST_F(WorkspaceActivityTest, ChoosingNoSourceCancelsAnActiveSyncOrClearsAFinishedOne) {
  discover();
  model->analysis().selectActivitySource(std::nullopt);
  EXPECT_EQ(model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::idle);
  EXPECT_EQ(model->analysis().activityImportMessage.get(), kCancelled);

  discover();
  reader->script("phone-b", Reader::returning(phoneBRead()));
  // During the choice, selecting a listed id starts the load, just as choosePhoneSyncSource does.
  model->analysis().selectActivitySource("phone-b");
  EXPECT_EQ(model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::loading);
  drain();
  ASSERT_EQ(model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::loaded);
  model->analysis().selectActivitySource(std::nullopt);
  EXPECT_EQ(model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::idle);
  EXPECT_FALSE(model->analysis().activityImportMessage.get());
  EXPECT_FALSE(model->analysis().phoneActivitySnapshot.get());
}

// Imports need neither the reader nor a drain: the snapshot is already complete, so a selection
// takes effect within the call.
TEST_F(WorkspaceActivityTest, ImportedSnapshotsAreChosenFromAndAnalysedAtOnce) {
  const PhoneActivitySnapshot imported =
      tt::activitySnapshot({tt::generatedActivitySource("export-a", 60), tt::activitySource("export-b")});
  // The import validates before it changes anything, so a refused snapshot leaves no message
  // behind.
  EXPECT_THROW(model->analysis().importActivitySnapshot(malformed()), PhoneActivitySnapshot::ValidationError);
  EXPECT_FALSE(model->analysis().activityImportMessage.get());

  uint64_t revision = model->sessionRevision();
  model->analysis().importActivitySnapshot(imported);
  EXPECT_EQ(model->sessionRevision(), revision + 1);
  EXPECT_EQ(model->analysis().phoneActivitySnapshot.get(), imported);
  EXPECT_FALSE(model->analysis().activityIsSyncedSource.get());
  EXPECT_EQ(model->analysis().activityImportMessage.get(), "Snapshot imported. Choose which phone to use.");

  // The rows share one model and run in order: from no analysis, to an analysis, and back to none.
  // The last row therefore shows that taking back the choice also drops the analysis.
  struct Row {
    std::optional<std::string> sourceID;
    std::optional<std::string> message;
    bool analysed;
  };
  const std::vector<Row> rows = {
      {"export-b",
       "Selected source has missing, incomplete or insufficient activity. It cannot provide a usage preview.", false},
      {"export-a", "Using only the selected phone activity source.", true},
      {std::nullopt, "Choose a phone activity source.", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sourceID.value_or("none"));
    revision = model->sessionRevision();
    model->analysis().selectActivitySource(row.sourceID);
    // Only an increase is required, unlike the exact single step of an import.
    EXPECT_GT(model->sessionRevision(), revision);
    EXPECT_EQ(model->analysis().selectedActivitySourceID.get(), row.sourceID);
    EXPECT_EQ(model->analysis().activityImportMessage.get(), row.message);
    EXPECT_EQ(model->analysis().analysisActivity.get().has_value(), row.analysed);
    // An imported source without usable activity keeps topLeftPacked, whereas a failed sync ends
    // with thumbReach.
    EXPECT_EQ(model->analysis().placementPreference().get(), optimizer::PlacementPreference::topLeftPacked);
  }

  // A second import replaces the first and its choice.
  model->analysis().selectActivitySource("export-a");
  revision = model->sessionRevision();
  const PhoneActivitySnapshot second = tt::activitySnapshot({tt::generatedActivitySource("export-c", 60)});
  model->analysis().importActivitySnapshot(second);
  EXPECT_EQ(model->sessionRevision(), revision + 1);
  EXPECT_EQ(model->analysis().phoneActivitySnapshot.get(), second);
  EXPECT_FALSE(model->analysis().selectedActivitySourceID.get());
  EXPECT_FALSE(model->analysis().analysisActivity.get());
}

TEST_F(WorkspaceActivityTest, ThePracticeSessionLoadsTheSampleActivityWithoutAnalytics) {
  // Replaces the model made by SetUp with a practice one. Consent for analytics remains on, so the
  // empty event list below is due to the practice session.
  make(true);
  EXPECT_FALSE(model->analysis().canSyncPhoneData());
  model->readSession().capture.set(walkthroughSampleCustomization());
  // The sample capture alone is not enough. Sync opens once the practice device control is set to
  // sync as well.
  EXPECT_FALSE(model->analysis().canSyncPhoneData());
  model->practice().practiceDeviceControl.set(WorkspacePracticeDeviceControl::sync);
  ASSERT_TRUE(model->analysis().canSyncPhoneData());

  model->analysis().syncPhoneData();
  // The practice sync skips discovery and choice: the sample source is selected and loading at
  // once.
  EXPECT_EQ(model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::loading);
  EXPECT_EQ(model->analysis().selectedActivitySourceID.get(), "tessaloom-sample-activity");
  drain();
  EXPECT_EQ(model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::loaded);
  EXPECT_EQ(model->analysis().activityImportMessage.get(), "Synthetic sample activity is ready for the walkthrough.");
  EXPECT_TRUE(model->analysis().analysisActivity.get());
  // Asserted before the value is dereferenced on the next line.
  ASSERT_TRUE(model->practice().successfulPracticeAction.get());
  EXPECT_EQ(model->practice().successfulPracticeAction.get()->action,
            WorkspacePracticeAction{WorkspacePracticeAction::Simple::loadedSampleActivity});
  EXPECT_FALSE(model->buttonGuidance.get().nextAction);
  EXPECT_TRUE(h.analytics->events.empty());
  // The scripted reader is not the practice session's.
  EXPECT_TRUE(reader->calls().empty());

  // Installing without the practice step publishes none.
  model->practice().successfulPracticeAction.set(std::nullopt);
  model->analysis().installPhoneActivity(*model->analysis().phoneActivitySnapshot.get(), "tessaloom-sample-activity",
                                         std::nullopt, false);
  EXPECT_FALSE(model->practice().successfulPracticeAction.get());

  // In a loaded practice session, importing an empty snapshot throws, while choosing the sample
  // again or selecting no source is ignored and leaves the phase loaded.
  EXPECT_THROW(model->analysis().importActivitySnapshot(tt::activitySnapshot()),
               PhoneActivitySnapshot::ValidationError);
  model->analysis().choosePhoneSyncSource("tessaloom-sample-activity");
  model->analysis().selectActivitySource(std::nullopt);
  EXPECT_EQ(model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::loaded);
}

// ---- Against an activity store in a home folder -------------------------------------------

double secondsSince2001Now() {
  // The system clock counts from 1970, so the offset to 2001 is subtracted to get the time scale
  // this test writes into the store.
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(sinceEpoch).count() - iso8601::kSecondsFrom1970To2001;
}

// Replaces the scripted reader with the one that reads files, to check that the model and a store
// on disk work together.
TEST_F(WorkspaceActivityTest, SyncReadsTheActivityStore) {
  tt::TempDir home;
  // The second phone has no name. It must still be listed, which is why two sources are expected
  // below.
  tt::writeActivityStore(home.path(), {{"PEER-A", "Anna's phone"}, {"PEER-B", std::nullopt}});
  std::vector<std::string> apps;
  // i % 8 cycles through app0 to app7, so the 40 entries name eight apps five times each.
  for (int i = 0; i < 40; ++i) apps.push_back("com.example.app" + std::to_string(i % 8));
  // The time is taken relative to now, an hour back, so that the activity is recent whenever the
  // test runs.
  tt::writeFocusSegment(home.path(), "PEER-A", apps, secondsSince2001Now() - 3600);
  // The dependencies are built here because make would put the scripted reader in.
  WorkspaceModelDependencies dependencies = h.dependencies();
  dependencies.pool = &pool;
  dependencies.phoneActivityReader = std::make_shared<activity::BiomePhoneActivityReader>(home.path().string());
  model = h.make(std::move(dependencies));

  model->analysis().syncPhoneData();
  drain();
  ASSERT_EQ(model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::choosingSource);
  ASSERT_EQ(model->analysis().phoneSyncSources.get().size(), 2u);
  EXPECT_EQ(model->analysis().phoneSyncSources.get()[0].displayName, "Anna's phone");

  // Takes the id from the listing, since the reader forms its own ids and the test should not
  // depend on how.
  model->analysis().choosePhoneSyncSource(model->analysis().phoneSyncSources.get()[0].id);
  drain();
  EXPECT_EQ(model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::loaded);
  EXPECT_EQ(model->analysis().activityImportMessage.get(), kLoaded);
  EXPECT_TRUE(model->analysis().analysisActivity.get());

  // A home folder without a store.
  tt::TempDir empty;
  // A new model with a new reader, so nothing of the first load remains when the empty folder is
  // read.
  dependencies = h.dependencies();
  dependencies.pool = &pool;
  dependencies.phoneActivityReader = std::make_shared<activity::BiomePhoneActivityReader>(empty.path().string());
  model = h.make(std::move(dependencies));
  model->analysis().syncPhoneData();
  drain();
  EXPECT_EQ(model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::failed);
  // A folder without a store counts as no activity being available, not as a failed read, so the
  // user is told how to get activity synced.
  EXPECT_EQ(model->analysis().activityImportMessage.get(), kNoActivity);
}

}  // namespace
}  // namespace tessaloom::workspace
