/*
 * Tests how a WorkspaceModel deletes its local data: when it refuses, when it asks for a warning
 * to be accepted, and what is gone or kept afterwards. The fixture puts a model on a harness data
 * folder with a gated draft store and a file store of recent Reads. Tests arrange model state, run
 * deleteLocalData on the harness executor and compare its result, a success flag with the sentence
 * to show. SelectedDevice.json is the witness for the folder: it is still there after a refusal or
 * a failure and gone after a success.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomApp/workspace/DraftSnapshotPersistenceCoordinator.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "TessaloomLayout/stores/FileRecoverySnapshotStore.h"
#include "TessaloomLayout/stores/SupportDiagnostics.h"
#include "test-support/DraftStoreFixtures.h"
#include "test-support/RecoveryStoreFixtures.h"
#include "test-support/ScriptedRecoveryStore.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePersistenceFixtures.h"

namespace tessaloom::workspace {
namespace {

namespace tt = tessaloom::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Outcome = std::pair<bool, std::string>;

// These sentences are compared word for word with what the model returns, so a change of wording
// in the model needs the same change here.
constexpr const char* kPractice = "Data can\u2019t be deleted during the practice session.";
constexpr const char* kApplyRunning = "An Apply is running. Wait for it to finish, then try again.";
constexpr const char* kReading = "Tessaloom is reading your iPhone. Wait for it to finish, then try again.";
constexpr const char* kActivity =
    "Tessaloom is syncing or checking phone activity. Wait for it to finish, then try again.";
constexpr const char* kOpenPrompt = "Finish the app update or the open prompt, then try again.";
// Expected in two places: as the answer of localDataDeletionWarning, and as the sentence of a
// deletion that was started without accepting it.
constexpr const char* kWarning =
    "Tessaloom couldn\u2019t confirm an earlier change to an iPhone. Deleting also deletes that iPhone\u2019s backups, "
    "so Tessaloom can\u2019t return it to its earlier layout.\n\nIf you still have that iPhone, cancel, connect it and "
    "Read it first.";
constexpr const char* kDeleted = "Tessaloom data deleted. Your iPhone was not changed.";

// A model whose data folder holds what the application keeps, plus a file of the owner's.
class WorkspaceLocalDataTest : public ::testing::Test {
 protected:
  // Declared first because members are initialised in declaration order, and the Read store and
  // the constructor take their paths from it.
  tt::WorkspaceHarness harness;
  // The gate can hold a save open inside the store, which lets a test keep a deletion waiting for
  // as long as it needs.
  std::shared_ptr<tt::GatedDraftStore> drafts = std::make_shared<tt::GatedDraftStore>();
  std::shared_ptr<stores::FileRecentReadStore> reads =
      std::make_shared<stores::FileRecentReadStore>(harness.dataRoot() / "Reads");
  model::Layout read = tt::numberedRead("01");

  // The two files must meet opposite ends: a successful deletion removes SelectedDevice.json and
  // leaves notes.txt.
  WorkspaceLocalDataTest() {
    std::ofstream(harness.dataRoot() / "SelectedDevice.json") << "{}";
    std::ofstream(harness.dataRoot() / "notes.txt") << "mine";
  }

  // The stores are shared with the model, so a test can close the gate or list the Reads on the
  // very objects the model uses. Tests that need another setup change the returned value before
  // making the model.
  WorkspaceModelDependencies dependencies() {
    WorkspaceModelDependencies result = harness.dependencies();
    result.draftStore = drafts;
    result.recentReadStore = reads;
    result.localDataRoot = harness.dataRoot();
    return result;
  }

  bool selectionKept() const { return fs::exists(harness.dataRoot() / "SelectedDevice.json"); }
};

// ---- Refusals ------------------------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  // Runs on the finished model, so it sets live state that the refusal has to be worked out from
  // at the time of asking.
  std::function<void(WorkspaceModel&)> arrange;
  // Without a value the deletion is not refused; the test then only asks the question and deletes
  // nothing.
  std::optional<std::string> refusal;
};

class LocalDataRefusalTest : public WorkspaceLocalDataTest, public ::testing::WithParamInterface<RefusalCase> {};

// The deletion is started with the warning accepted, which shows that acceptance does not override
// a refusal. The query and the deletion must give the same sentence.
TEST_P(LocalDataRefusalTest, TheFirstMatchingConditionGivesTheSentenceAndNothingIsDeleted) {
  const RefusalCase& c = GetParam();
  auto model = harness.make(dependencies());
  c.arrange(*model);
  EXPECT_EQ(model->localDataDeletionRefusal(), c.refusal);
  if (c.refusal) {
    EXPECT_EQ(tt::finish(harness, model->deleteLocalData(true)), Outcome(false, *c.refusal));
    EXPECT_TRUE(selectionKept());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalDataRefusalTest,
    ::testing::Values(
        RefusalCase{"Idle", [](WorkspaceModel&) {}, std::nullopt},
        RefusalCase{"ConfirmingWriteWinsOverLaterConditions",
                    [](WorkspaceModel& m) {
                      // Three conditions hold at once. Alone they would give kApplyRunning,
                      // kActivity and kOpenPrompt, in that order; the running Apply has to win.
                      m.apply().confirmingWrite.set(true);
                      m.analysis().analyzing.set(true);
                      m.updateSessionActive.set(true);
                    },
                    kApplyRunning},
        RefusalCase{"Applying", [](WorkspaceModel& m) { m.apply().isApplying.set(true); }, kApplyRunning},
        RefusalCase{"Reading", [](WorkspaceModel& m) { m.readSession().provisioningRead.set(true); }, kReading},
        RefusalCase{"PreviewRunning", [](WorkspaceModel& m) { m.analysis().analyzing.set(true); }, kActivity},
        RefusalCase{"SyncLoading", [](WorkspaceModel& m) { m.analysis().phoneSyncPhase.set(PhoneSyncPhase::loading); },
                    kActivity},
        RefusalCase{"ActivityImporting", [](WorkspaceModel& m) { m.analysis().activityImporting.set(true); },
                    kActivity},
        RefusalCase{"UpdateSession", [](WorkspaceModel& m) { m.updateSessionActive.set(true); }, kOpenPrompt},
        RefusalCase{"Quitting", [](WorkspaceModel& m) { m.quitRequested = true; }, kOpenPrompt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkspaceLocalDataTest, APracticeSessionRefusesEvenWithTheWarningAccepted) {
  WorkspaceModelDependencies deps = harness.dependencies();
  deps.isPracticeSession = true;
  // The data folder is given so that the refusal can only come from the practice session and not
  // from a missing folder, which has a sentence of its own.
  deps.localDataRoot = harness.dataRoot();
  auto model = harness.make(std::move(deps));
  EXPECT_EQ(tt::finish(harness, model->deleteLocalData(true)), Outcome(false, kPractice));
  EXPECT_EQ(tt::finish(harness, model->deleteLocalData(false)), Outcome(false, kPractice));
  EXPECT_TRUE(selectionKept());
}

// ---- The unconfirmed-change warning ------------------------------------------------------------

struct WarningCase {
  const char* name;
  bool receipt;  // a write to a phone was never confirmed
  // Looked at only when there is a receipt. The receipt then belongs to a different device ID, so
  // a later Read of this phone does not settle it.
  bool receiptOfOtherPhone;
  bool readRetainedAfter;  // the loaded Read of this phone was kept as its initial Read afterwards
  // Listing the unresolved receipts fails. The model must warn then, because it cannot tell
  // whether a write is still open.
  bool storeFails;
  bool warns;
  // What the Apply status panel shows; none: no panel.
  std::optional<WorkspaceWritePresentation::Result> panel = std::nullopt;
};

class LocalDataWarningTest : public WorkspaceLocalDataTest, public ::testing::WithParamInterface<WarningCase> {};

// Receipts and Reads are put in the store before the model exists. Where a warning is expected,
// the deletion runs twice: without acceptance it must change nothing, and with acceptance it must
// go through.
TEST_P(LocalDataWarningTest, WarnsUntilTheSamePhoneWasReadAgain) {
  const WarningCase& c = GetParam();
  tt::RecoveryStoreRoot root;
  auto store = std::make_shared<tt::ScriptedRecoveryStore>(root.path());
  if (c.receipt) {
    tt::CapturedDeviceFacts other;
    // Only the device ID differs from the default facts, so it alone makes this another phone.
    other.uniqueDeviceID = "00008110-00BBBBBBBBBBBBBB";
    const stores::LayoutRecoverySnapshot before = tt::recoverySnapshot(
        tt::recoveryState(tt::identityOf(c.receiptOfOtherPhone ? other : tt::CapturedDeviceFacts{})));
    // The snapshot is kept first and then the receipt for it. Such a receipt stays unresolved
    // until a Read of the same phone is kept after it.
    store->inner().save(before);
    store->inner().recordWriteReceipt(before);
  }
  if (c.readRetainedAfter) {
    store->inner().saveInitialRead(model::capturedDeviceLayoutState(read), read.acquisition->captureID, std::nullopt);
  }
  // The setup above writes through inner(), past the script, so the failure is met only by calls
  // on the scripted store itself.
  if (c.storeFails)
    store->failOn(tt::ScriptedRecoveryStore::Operation::unresolvedWriteReceipts,
                  stores::RecoverySnapshotStoreError::Case::ioFailure);

  WorkspaceModelDependencies deps = dependencies();
  deps.operationRecoveryStore = store;
  auto model = harness.make(std::move(deps));
  tt::loadRead(*model, read);
  // The phase is the same in each case with a panel, so the result alone decides whether the panel
  // causes a warning.
  if (c.panel)
    model->apply().writePresentation.set(WorkspaceWritePresentation{apply::LayoutWritePhase::verifying, c.panel});

  EXPECT_EQ(model->localDataDeletionWarning(), c.warns ? std::optional<std::string>(kWarning) : std::nullopt);
  // The first deletion must leave the panel as it was, present or absent. The accepted one clears
  // it, even when it showed an unconfirmed result.
  if (c.warns) {
    EXPECT_EQ(tt::finish(harness, model->deleteLocalData(false)), Outcome(false, kWarning));
    EXPECT_TRUE(selectionKept());
    EXPECT_EQ(model->apply().writePresentation.get().has_value(), c.panel.has_value());
    EXPECT_EQ(tt::finish(harness, model->deleteLocalData(true)), Outcome(true, kDeleted));
    EXPECT_EQ(model->apply().writePresentation.get(), std::nullopt);
  }
}

// The flags follow the field order: receipt, other phone, Read kept afterwards, store fails,
// warns. In ReceiptOfAnotherPhone the kept Read is of this phone and the receipt of the other one,
// so true, true, true, false still warns. Without receipts the panel decides: an unverified result
// warns, while a verified one or a refusal before any write does not.
INSTANTIATE_TEST_SUITE_P(Cases, LocalDataWarningTest,
                         ::testing::Values(WarningCase{"NoReceipt", false, false, false, false, false},
                                           WarningCase{"ReceiptNotReadAgain", true, false, false, false, true},
                                           WarningCase{"ReceiptReadAgain", true, false, true, false, false},
                                           WarningCase{"ReceiptOfAnotherPhone", true, true, true, false, true},
                                           WarningCase{"StoreUnreadable", false, false, false, true, true},
                                           WarningCase{"NoReceiptUnconfirmedOnThePanel", false, false, false, false,
                                                       true, WorkspaceWritePresentation::Result::unverified()},
                                           WarningCase{"NoReceiptVerifiedOnThePanel", false, false, false, false, false,
                                                       WorkspaceWritePresentation::Result::verified()},
                                           WarningCase{"NoReceiptRefusedOnThePanel", false, false, false, false, false,
                                                       WorkspaceWritePresentation::Result::noWrite("Refused.")},
                                           // With receipts the panel is not asked.
                                           WarningCase{"ReceiptReadAgainUnconfirmedOnThePanel", true, false, true,
                                                       false, false, WorkspaceWritePresentation::Result::unverified()}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Deleting ------------------------------------------------------------------------------------

TEST_F(WorkspaceLocalDataTest, DeletesTheDataTheTokenAndTheSessionButNotTheOwnersFiles) {
  harness.analytics->consent = true;
  // Kept to show that the deletion replaces it; the new value itself does not matter.
  const int64_t generation = harness.analytics->generation;
  reads->save(read, harness.now);
  auto model = harness.make(dependencies());
  tt::loadRead(*model, read);
  model->apply().unresolvedWriteMessage.set("earlier");
  model->apply().writePresentation.set(
      WorkspaceWritePresentation{apply::LayoutWritePhase::verifying, WorkspaceWritePresentation::Result::verified()});

  EXPECT_EQ(tt::finish(harness, model->deleteLocalData(false)), Outcome(true, kDeleted));
  EXPECT_FALSE(selectionKept());
  EXPECT_TRUE(reads->recentReads().empty());
  // This file lies in the same folder as the deleted data, so the deletion has to pick its own
  // entries and may not remove the folder as a whole.
  EXPECT_TRUE(fs::exists(harness.dataRoot() / "notes.txt"));
  EXPECT_FALSE(model->readSession().capture.get().has_value());
  EXPECT_EQ(model->apply().unresolvedWriteMessage.get(), std::nullopt);
  EXPECT_EQ(model->apply().writePresentation.get(), std::nullopt);  // no Apply status is left showing
  EXPECT_NE(harness.analytics->generation, generation);
  // The counts are exact: one token deletion, and the digest as the only default removed. Any
  // further key would fail the comparison.
  EXPECT_EQ(harness.agent->tokenDeletions, 1);
  EXPECT_EQ(harness.agent->removedDefaults,
            std::vector<std::string>{"com.tessaloom.allowLocalAIClientConnections.tokenDigest"});
}

TEST_F(WorkspaceLocalDataTest, WithoutADataFolderNothingIsDeleted) {
  WorkspaceModelDependencies deps = dependencies();
  // The stores are still given, so this shows that the deletion depends on the data folder and not
  // on the stores. It stops before the session reset, which is why the loaded Read survives.
  deps.localDataRoot.reset();
  auto model = harness.make(std::move(deps));
  tt::loadRead(*model, read);
  EXPECT_EQ(tt::finish(harness, model->deleteLocalData(false)),
            Outcome(false, "Tessaloom couldn\u2019t find its data folder, so nothing was deleted."));
  EXPECT_TRUE(model->readSession().capture.get().has_value());
}

TEST_F(WorkspaceLocalDataTest, AFailedDeletionKeepsTheTokenButTheSessionIsReset) {
  // The link leads to the real data folder. A deletion whose root is a link fails and leaves what
  // lies behind it untouched, which gives this test its failure.
  const fs::path linked = harness.folder / "linked";
  fs::create_directory_symlink(harness.dataRoot(), linked);
  WorkspaceModelDependencies deps = dependencies();
  deps.localDataRoot = linked;
  auto model = harness.make(std::move(deps));
  tt::loadRead(*model, read);
  const WorkspaceWritePresentation panel{apply::LayoutWritePhase::verifying,
                                         WorkspaceWritePresentation::Result::verified()};
  model->apply().writePresentation.set(panel);

  EXPECT_EQ(tt::finish(harness, model->deleteLocalData(false)),
            Outcome(false, std::string("Some Tessaloom data couldn\u2019t be deleted. Try again, or email ") +
                               stores::TessaloomSupport::supportAddress + "."));
  // A failure is not a full rollback: the loaded Read is dropped, while the files, the status
  // panel and the token with its digest stay.
  EXPECT_TRUE(selectionKept());
  EXPECT_FALSE(model->readSession().capture.get().has_value());
  EXPECT_EQ(model->apply().writePresentation.get(), panel);
  EXPECT_EQ(harness.agent->tokenDeletions, 0);
  EXPECT_TRUE(harness.agent->removedDefaults.empty());
}

TEST_F(WorkspaceLocalDataTest, APendingRecentReadSaveEndsBeforeTheDeletion) {
  auto model = harness.make(dependencies());
  // The deletion starts with no wait in between. If it did not let this save end first, the save
  // could write the Read back into the emptied folder.
  model->readSession().saveRecentRead(read);
  EXPECT_EQ(tt::finish(harness, model->deleteLocalData(false)), Outcome(true, kDeleted));
  EXPECT_TRUE(reads->recentReads().empty());
}

TEST_F(WorkspaceLocalDataTest, AnApplyStartedWhileTheDeletionWaitsStopsIt) {
  auto model = harness.make(dependencies());
  // Closed before the save is scheduled; otherwise the save could end before the deletion has
  // anything to wait for.
  drafts->closeGate();
  model->draftPersistence()->schedule(tt::makeDraftSnapshot(read, 1));
  ASSERT_TRUE(drafts->waitForCalls(1));

  std::optional<exec::Result<Outcome>> outcome;
  // Spawned instead of run to its end, because the test has to change the model while the deletion
  // is suspended.
  exec::spawn(harness.executor, model->deleteLocalData(false), {},
              [&](exec::Result<Outcome> end) { outcome.emplace(std::move(end)); });
  harness.executor.runUntilIdle();
  ASSERT_FALSE(outcome);
  // No Apply was running when the deletion began, so the refusal below must come from a check made
  // again after the wait.
  model->apply().isApplying.set(true);
  drafts->openGate();
  ASSERT_TRUE(harness.runUntil([&] { return outcome.has_value(); }));
  EXPECT_EQ(outcome->value(), Outcome(false, kApplyRunning));
  EXPECT_TRUE(selectionKept());
}

TEST_F(WorkspaceLocalDataTest, ADraftSaveThatNeverEndsDelaysTheDeletionByFiveSecondsOnly) {
  auto model = harness.make(dependencies());
  drafts->closeGate();
  model->draftPersistence()->schedule(tt::makeDraftSnapshot(read, 1));
  ASSERT_TRUE(drafts->waitForCalls(1));

  std::optional<exec::Result<Outcome>> outcome;
  exec::spawn(harness.executor, model->deleteLocalData(false), {},
              [&](exec::Result<Outcome> end) { outcome.emplace(std::move(end)); });
  // Time moves only by these calls: after 4999 ms the deletion still waits, and 1 ms more makes
  // 5000 ms, when it goes on although the gate is still closed.
  harness.executor.advance(4999ms);
  EXPECT_FALSE(outcome);
  harness.executor.advance(1ms);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->value(), Outcome(true, kDeleted));
  EXPECT_FALSE(selectionKept());
  // The save ends once the store answers; the model's queue is then free to stop.
  drafts->openGate();
}

}  // namespace
}  // namespace tessaloom::workspace
