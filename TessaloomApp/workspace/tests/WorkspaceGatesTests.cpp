/*
 * Drives a WorkspaceModel into one state at a time and checks how it answers: whether it is idle,
 * may start a device operation, refuses an app update, or has finished waiting to quit. Tests set
 * the model's state directly rather than running a real Read or Apply, then query the model. Table
 * tests build a new harness and model for each row, because rows never undo what they set. The
 * quit tests run on the harness executor's virtual clock, which moves only when the test drives
 * it. The last tests cover the session ID, flushing the draft store and replacing the draft
 * editor.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "test-support/DraftStoreFixtures.h"
#include "test-support/RecoveryStoreFixtures.h"
#include "test-support/ScriptedRecoveryStore.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePersistenceFixtures.h"

namespace tessaloom::workspace {
namespace {

namespace tt = tessaloom::testing;
using namespace std::chrono_literals;

class GatesTest : public ::testing::Test {
 protected:
  // Must stay declared before model: members initialize in declaration order, and model's
  // initializer calls harness.make(). Destruction runs in reverse, so the harness also outlives
  // the fixture's own reference to the model.
  tt::WorkspaceHarness harness;
  std::shared_ptr<WorkspaceModel> model = harness.make();
  const model::Layout read = tt::sampleRead();
};

// Each row sets a single state on a freshly loaded model, so a failure points at that state alone.
// Both queries must turn false for it.
TEST_F(GatesTest, EachOpenOperationOrEditKeepsTheModelFromBeingIdle) {
  tt::loadRead(*model, read);
  struct Case {
    const char* name;
    std::function<void(WorkspaceModel&)> set;
  };
  const std::vector<Case> cases = {
      {"update session", [](WorkspaceModel& m) { m.updateSessionActive.set(true); }},
      {"quit requested", [](WorkspaceModel& m) { m.quitRequested = true; }},
      {"a Read", [](WorkspaceModel& m) { m.readSession().provisioningRead.set(true); }},
      {"an Apply", [](WorkspaceModel& m) { m.apply().isApplying.set(true); }},
      {"a preview", [](WorkspaceModel& m) { m.analysis().analyzing.set(true); }},
      {"a write prompt", [](WorkspaceModel& m) { m.apply().confirmingWrite.set(true); }},
      {"a page rename", [](WorkspaceModel& m) { m.draft().setPageRenameID("p1"); }},
      {"folder naming", [](WorkspaceModel& m) { m.draft().setFolderNaming(true); }},
      {"a folder creation",
       [&](WorkspaceModel& m) { m.draft().setFolderCreation(editor::FolderCreationSession(read, "n")); }},
      {"an open folder",
       [&](WorkspaceModel& m) {
         // The folder and the carries are built from the same layout that loadRead gives the case
         // model, so the IDs they name exist there. Capturing read by reference is fine because
         // the rows run before the test returns.
         m.draft().openFolder.set(
             editor::FolderViewingSession::open(read.folders.front(), editor::FolderViewingAnchor::homePage("p1")));
       }},
      {"an item carry",
       [&](WorkspaceModel& m) {
         m.draft().itemPickup.set(editor::ItemMoveSession::make(model::Item::app("a"), read));
       }},
      {"a group carry",
       [&](WorkspaceModel& m) {
         m.draft().groupPickup.set(
             editor::ItemGroupMoveSession::make({model::Item::app("a")}, editor::ItemGroupSource::page("p1"), read));
       }},
      {"a page carry",
       [](WorkspaceModel& m) { m.draft().pagePickup.set(editor::PageReorderSession::make({"p1"}, "p1")); }},
  };
  // The baseline: a loaded model with nothing open is idle. Without it, a model that always
  // answered false would pass the whole loop.
  EXPECT_TRUE(model->isIdle());
  EXPECT_TRUE(model->canStartDeviceOperation());
  for (const Case& c : cases) {
    // With a shared model, the first row's state would still be set for the later ones, and they
    // would pass without testing anything.
    tt::WorkspaceHarness caseHarness;
    auto caseModel = caseHarness.make();
    tt::loadRead(*caseModel, read);
    c.set(*caseModel);
    EXPECT_FALSE(caseModel->isIdle()) << c.name;
    EXPECT_FALSE(caseModel->canStartDeviceOperation()) << c.name;
  }
}

TEST_F(GatesTest, DeviceOperationsWaitForActivityWork) {
  // The phases overwrite each other on one model, so an allowed phase after a refused one also
  // shows that the refusal lifts: loading refuses, then loaded allows again.
  const std::vector<std::pair<PhoneSyncPhase, bool>> phases = {
      {PhoneSyncPhase::idle, true},     {PhoneSyncPhase::discovering, false}, {PhoneSyncPhase::choosingSource, false},
      {PhoneSyncPhase::loading, false}, {PhoneSyncPhase::loaded, true},       {PhoneSyncPhase::failed, true},
  };
  for (const auto& [phase, allowed] : phases) {
    model->analysis().phoneSyncPhase.set(phase);
    EXPECT_EQ(model->canStartDeviceOperation(), allowed) << static_cast<int>(phase);
  }
  // The loop ended on failed, which allows operations, so the refusal below can come only from the
  // import flag.
  model->analysis().activityImporting.set(true);
  EXPECT_FALSE(model->canStartDeviceOperation());
}

const char* const kUnresolved = "An iPhone change has an unresolved outcome. Resolve it before updating Tessaloom.";

// Rows named "X over Y" set both states and expect X's message, which pins the order link by link:
// Apply, Read, preview, quit, unresolved write. For example, a Read together with a preview must
// give the Read text. The write prompt shares the Apply text.
TEST_F(GatesTest, UpdateRefusalGivesTheFirstReason) {
  using Phase = apply::LayoutWritePhase;
  using Result = WorkspaceWritePresentation::Result;
  struct Case {
    const char* name;
    std::function<void(WorkspaceModel&)> set;
    // Empty means nothing stands in the way, and the update session must then start.
    std::optional<std::string> refusal;
  };
  const std::vector<Case> cases = {
      {"nothing in the way", [](WorkspaceModel&) {}, std::nullopt},
      {"an Apply over a Read",
       [](WorkspaceModel& m) {
         m.apply().isApplying.set(true);
         m.readSession().provisioningRead.set(true);
       },
       "Finish the current Apply before updating Tessaloom."},
      {"a write prompt", [](WorkspaceModel& m) { m.apply().confirmingWrite.set(true); },
       "Finish the current Apply before updating Tessaloom."},
      {"a Read over a preview",
       [](WorkspaceModel& m) {
         m.readSession().provisioningRead.set(true);
         m.analysis().analyzing.set(true);
       },
       "Wait for the current iPhone Read to finish before updating Tessaloom."},
      {"a preview over a quit",
       [](WorkspaceModel& m) {
         m.analysis().analyzing.set(true);
         m.quitRequested = true;
       },
       "Wait for the current preview to finish before updating Tessaloom."},
      {"a quit over an unresolved write",
       [](WorkspaceModel& m) {
         m.quitRequested = true;
         m.apply().unresolvedWriteMessage.set("Unresolved.");
       },
       "Tessaloom is closing. Open it again before checking for updates."},
      {"an unresolved write", [](WorkspaceModel& m) { m.apply().unresolvedWriteMessage.set("Unresolved."); },
       kUnresolved},
      // The Apply status panel: only a write whose result could not be confirmed holds the
      // update back.
      {"a quit over an unconfirmed write on the panel",
       [](WorkspaceModel& m) {
         m.quitRequested = true;
         m.apply().writePresentation.set(WorkspaceWritePresentation{Phase::verifying, Result::unverified()});
       },
       "Tessaloom is closing. Open it again before checking for updates."},
      {"an unconfirmed write on the panel",
       [](WorkspaceModel& m) {
         // unresolvedWriteMessage is left unset here, so the unverified result on the panel must
         // be enough by itself to refuse.
         m.apply().writePresentation.set(WorkspaceWritePresentation{Phase::verifying, Result::unverified()});
       },
       kUnresolved},
      {"a verified write on the panel",
       [](WorkspaceModel& m) {
         // Same phase as the unconfirmed row with a different result, which shows that the result
         // decides and not the phase.
         m.apply().writePresentation.set(WorkspaceWritePresentation{Phase::verifying, Result::verified()});
       },
       std::nullopt},
      {"a refused write on the panel",
       [](WorkspaceModel& m) {
         m.apply().writePresentation.set(WorkspaceWritePresentation{Phase::checkingPhone, Result::noWrite("Refused.")});
       },
       std::nullopt},
      {"a panel without a result",
       [](WorkspaceModel& m) {
         // The panel shows the applying phase but isApplying is unset, so the panel alone does not
         // count as a running Apply.
         m.apply().writePresentation.set(WorkspaceWritePresentation{Phase::applying, std::nullopt});
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    tt::WorkspaceHarness caseHarness;
    auto caseModel = caseHarness.make();
    c.set(*caseModel);
    // The refusal is read first because a successful beginUpdateSession() changes the model by
    // turning updateSessionActive on.
    EXPECT_EQ(caseModel->appUpdateRefusal(), c.refusal) << c.name;
    EXPECT_EQ(caseModel->beginUpdateSession(), !c.refusal) << c.name;
  }
}

TEST(GatesStore, UpdateRefusalAsksTheRecoveryStoreForPendingWrites) {
  {  // a pending receipt
    tt::WorkspaceHarness harness;
    auto store = std::make_shared<tt::ScriptedRecoveryStore>();
    auto dependencies = harness.dependencies();
    // The store has to be in place before make() takes the dependencies. The test keeps its own
    // pointer to the same object so it can change the store afterwards.
    dependencies.operationRecoveryStore = store;
    auto model = harness.make(std::move(dependencies));
    model->apply().unresolvedWriteMessage.set(std::nullopt);  // only the store tells
    const stores::LayoutRecoverySnapshot snapshot = tt::recoverySnapshot();
    // The receipt is recorded after the model was built, so an answer based only on what the store
    // held at construction would miss it.
    store->inner().save(snapshot);
    store->inner().recordWriteReceipt(snapshot);
    EXPECT_EQ(model->appUpdateRefusal(), kUnresolved);
  }
  {  // a store that cannot tell
    tt::WorkspaceHarness harness;
    auto store = std::make_shared<tt::ScriptedRecoveryStore>();
    auto dependencies = harness.dependencies();
    dependencies.operationRecoveryStore = store;
    auto model = harness.make(std::move(dependencies));
    model->apply().unresolvedWriteMessage.set(std::nullopt);
    // A failed lookup must not pass for "no pending writes": it refuses the update too, with its
    // own text.
    store->failOn(tt::ScriptedRecoveryStore::Operation::unresolvedWriteReceipts,
                  stores::RecoverySnapshotStoreError::Case::ioFailure);
    EXPECT_EQ(model->appUpdateRefusal(),
              "The previous iPhone change outcome could not be checked. Updates are unavailable until it can be "
              "checked.");
  }
}

TEST_F(GatesTest, AnUpdateSessionStartsOnce) {
  EXPECT_TRUE(model->beginUpdateSession());
  EXPECT_TRUE(model->updateSessionActive.get());
  // The first call left the session active, so a second one is turned down instead of starting
  // another.
  EXPECT_FALSE(model->beginUpdateSession());
  EXPECT_FALSE(model->isIdle());
}

// ---- The quit wait ---------------------------------------------------------------------------

// Starts the quit wait and reports the virtual time it ended at.
struct QuitWait {
  // Stays empty until the wait completes. The completion callback writes through this, so the
  // object must stay alive and must not be copied or moved while the wait is running.
  std::optional<exec::Clock::time_point> endedAt;
  QuitWait(tt::WorkspaceHarness& harness, WorkspaceModel& model, exec::Clock::duration timeout) {
    exec::spawn(harness.executor, model.prepareToQuit(timeout), {},
                [this, &harness](exec::Result<void>) { endedAt = harness.executor.now(); });
  }
};

TEST_F(GatesTest, QuitWaitEndsWithinAPollOfTheApplysEnd) {
  model->apply().isApplying.set(true);
  const exec::Clock::time_point start = harness.executor.now();
  // The Apply ends at 45 ms of virtual time. The 90 s timeout lies far beyond the loop's 1 s cap,
  // so the deadline cannot be what ends this wait.
  harness.executor.postAfter(45ms, [&] { model->apply().isApplying.set(false); });
  QuitWait wait(harness, *model, 90s);
  // Checked before the clock moves: the quit request has to hold from the start of the wait, not
  // from its end.
  EXPECT_TRUE(model->quitRequested);
  while (!wait.endedAt && harness.executor.now() - start < 1s) harness.executor.advance(1ms);
  // ASSERT rather than EXPECT, since the lines below dereference the optional, which is still
  // empty if the loop stopped at its 1 s cap.
  ASSERT_TRUE(wait.endedAt.has_value());
  EXPECT_GE(*wait.endedAt - start, 45ms);
  EXPECT_LE(*wait.endedAt - start, 60ms);  // at most three polls
}

TEST_F(GatesTest, QuitWaitEndsAtItsDeadlineWhenTheApplyNeverEnds) {
  model->apply().isApplying.set(true);
  const exec::Clock::time_point start = harness.executor.now();
  QuitWait wait(harness, *model, 100ms);
  while (!wait.endedAt && harness.executor.now() - start < 1s) harness.executor.advance(1ms);
  ASSERT_TRUE(wait.endedAt.has_value());
  EXPECT_GE(*wait.endedAt - start, 100ms);
  // Leaves less than 20 ms after the 100 ms deadline for the wait to notice it.
  EXPECT_LT(*wait.endedAt - start, 120ms);
  // Reaching the deadline only ends the wait; the Apply is still marked as running.
  EXPECT_TRUE(model->apply().isApplying.get());
}

TEST_F(GatesTest, QuitWithoutAnApplyEndsAtOnceAndRefusesUpdates) {
  const exec::Clock::time_point start = harness.executor.now();
  QuitWait wait(harness, *model, 90s);
  harness.executor.runUntilIdle();
  ASSERT_TRUE(wait.endedAt.has_value());
  // With no Apply running the wait must finish without using any virtual time, not even one poll.
  EXPECT_EQ(*wait.endedAt, start);
  // The quit request outlives the wait, so updates stay refused afterwards.
  EXPECT_FALSE(model->beginUpdateSession());
  EXPECT_EQ(model->appUpdateRefusal(), "Tessaloom is closing. Open it again before checking for updates.");
}

// ---- Session identity, Apply setup, draft flush, agent edits --------------------------------

TEST_F(GatesTest, SessionIDIsTheCaptureIDElseTheModelsOwn) {
  EXPECT_EQ(model->sessionID(), model->agentBridge().agentInstanceID);
  EXPECT_FALSE(model->needsApplySetup());
  tt::loadRead(*model, read);
  EXPECT_EQ(model->sessionID(), read.acquisition->captureID);
  EXPECT_TRUE(model->needsApplySetup());

  // A capture is present but has no acquisition, hence no capture ID, so the session ID must fall
  // back to the agent instance ID. The copy is needed because read is const.
  model::Layout unread = read;
  unread.acquisition.reset();
  model->readSession().capture.set(model::ImportedCustomization{unread, {}, std::nullopt});
  EXPECT_EQ(model->sessionID(), model->agentBridge().agentInstanceID);
  EXPECT_FALSE(model->isReadRunning());
}

TEST_F(GatesTest, WithoutDraftPersistenceNothingIsPendingOrFlushed) {
  EXPECT_FALSE(model->hasPendingDraftPersistence());
  // Flushing must still complete when there is nothing to save.
  tt::finish(harness, model->flushDraftPersistence(5s));
}

TEST_F(GatesTest, FlushWaitsForThePendingSave) {
  auto store = std::make_shared<tt::GatedDraftStore>();
  auto dependencies = harness.dependencies();
  dependencies.draftStore = store;
  auto persisted = harness.make(std::move(dependencies));
  tt::loadRead(*persisted, read);
  tt::finish(harness, persisted->flushDraftPersistence(5s));
  // No edit was made, so the loaded Read alone must lead to a saved draft, and the flush may
  // finish only once it is stored.
  EXPECT_TRUE(store->stored().has_value());
  EXPECT_FALSE(persisted->hasPendingDraftPersistence());
}

TEST_F(GatesTest, AnAgentEditReplacesTheDraftAsOneChange) {
  tt::loadRead(*model, read);
  model->draft().editMessage.set("Earlier.");
  // Edits a copy, so the model's draft stays as it was until replaceEditor() hands the result
  // over.
  editor::LayoutEditor edited = *model->draft().editor().get();
  edited.moveItem(model::Item::app("a"), model::MoveDestination::page("p1", 3, 5));
  const crypto::Uuid generation = model->draft().editingGeneration.get();
  const uint64_t revision = model->sessionRevision();
  model->draft().replaceEditor(edited);
  EXPECT_EQ(model->draft().editor().get(), edited);
  // Exactly one step: swapping the editor, renewing the generation and clearing the message must
  // not each count as a revision.
  EXPECT_EQ(model->sessionRevision(), revision + 1);
  EXPECT_NE(model->draft().editingGeneration.get(), generation);
  EXPECT_EQ(model->draft().editMessage.get(), std::nullopt);
}

}  // namespace
}  // namespace tessaloom::workspace
