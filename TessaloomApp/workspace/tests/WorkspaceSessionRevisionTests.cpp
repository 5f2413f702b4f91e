/*
 * Checks what a change to the workspace model sets off. The first tests follow the session
 * revision, a counter that tells agents their cursors are out of date, along with the messages and
 * the analytics provenance that draft changes update. The resume tests put a snapshot into a draft
 * store before building the model, since construction itself reads it, and then compare the draft,
 * the message and the need for a fresh read. The pruning tests replace the reader with a recording
 * one to see which captures the model protects. Work that the model queues runs on the harness's
 * executor, so a test has to drive that executor before it looks at stored results.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomApp/workspace/DraftSnapshotPersistenceCoordinator.h"
#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/apply/ApplyRecoveryCoordinator.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "test-support/DraftStoreFixtures.h"
#include "test-support/RecoveryStoreFixtures.h"
#include "test-support/ScriptedRecoveryStore.h"
#include "test-support/ScriptedWriteTransport.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePersistenceFixtures.h"

namespace tessaloom::workspace {
namespace {

namespace tt = tessaloom::testing;
using Mutation = DraftAnalyticsMutation;
using editor::OrganizationMode;

// Builds the model with agent tools that count how often they are made and how often their cursors
// are cleared. The harness is declared before the model, so it is destroyed after it.
class SessionRevisionTest : public ::testing::Test {
 protected:
  SessionRevisionTest() {
    auto dependencies = harness.dependencies();
    dependencies.makeAgentTools = harness.countingAgentTools();
    model = harness.make(std::move(dependencies));
  }

  tt::WorkspaceHarness harness;
  std::shared_ptr<WorkspaceModel> model;
};

TEST_F(SessionRevisionTest, OnlyAChangedRevisionDropsTheAgentCursors) {
  EXPECT_EQ(*harness.agentToolsMade, 0);
  // The revision starts at 0, so this is no change and must not even create the tools.
  model->setSessionRevision(0);
  EXPECT_EQ(*harness.agentToolsMade, 0);

  model->setSessionRevision(5);
  EXPECT_EQ(*harness.agentToolsMade, 1);  // made by the first change
  EXPECT_EQ(*harness.cursorClears, 1);
  model->setSessionRevision(5);
  EXPECT_EQ(*harness.cursorClears, 1);
  model->advanceSessionRevision();
  EXPECT_EQ(model->sessionRevision(), 6u);
  EXPECT_EQ(*harness.cursorClears, 2);
  // Asking twice gives the same tools, and the count below stays at 1: they are made once and then
  // reused.
  EXPECT_EQ(model->agentBridge().agentTools(), model->agentBridge().agentTools());
  EXPECT_EQ(*harness.agentToolsMade, 1);

  // The artwork generation is a second reason to drop cursors. Setting the same value does
  // nothing; a new one raises the clears from 2 to 3 while the revision stays at 6.
  const crypto::Uuid generation = model->readSession().artworkGeneration();
  model->readSession().setArtworkGeneration(generation);
  EXPECT_EQ(*harness.cursorClears, 2);
  model->readSession().setArtworkGeneration(crypto::Uuid::random());
  EXPECT_EQ(*harness.cursorClears, 3);
  EXPECT_EQ(model->sessionRevision(), 6u);
}

TEST_F(SessionRevisionTest, RuledSettersAdvanceTheRevisionByTheirRules) {
  tt::loadRead(*model, tt::sampleRead());
  struct Step {
    const char* name;
    std::function<void(WorkspaceModel&)> write;
    // The exact difference expected in the revision, so a setter that advances twice fails as well
    // as one that doesn't advance.
    uint64_t advance;
  };
  // The lambdas below hold this by reference, so it must live until the steps have run.
  const editor::FolderCreationSession creation(tt::sampleRead(), "new-folder");
  // The steps share one model, so each starts from the state the one before left, and a new step
  // in the middle can change later results. Typing a page name counts only between empty and not
  // empty: "" to "H" is 1, "H" to "Home" 0, "Home" to "" 1. For a folder, "Folder" and the move on
  // to "Tools" count, but "Tools" to "Tool" does not. Setting a folder creation counts even when
  // it is equal to the current one. The "same" preference steps rely on the model's starting
  // values.
  const std::vector<Step> steps = {
      {"page rename opens", [](WorkspaceModel& m) { m.draft().setPageRenameID("p1"); }, 1},
      {"same page again", [](WorkspaceModel& m) { m.draft().setPageRenameID("p1"); }, 0},
      {"first typed letter", [](WorkspaceModel& m) { m.draft().setPageRenameDraft("H"); }, 1},
      {"further typing", [](WorkspaceModel& m) { m.draft().setPageRenameDraft("Home"); }, 0},
      {"back to the page's name", [](WorkspaceModel& m) { m.draft().setPageRenameDraft(""); }, 1},
      {"page rename closes", [](WorkspaceModel& m) { m.draft().setPageRenameID(std::nullopt); }, 1},
      {"folder naming opens", [](WorkspaceModel& m) { m.draft().setFolderNaming(true); }, 1},
      {"folder naming again", [](WorkspaceModel& m) { m.draft().setFolderNaming(true); }, 0},
      {"typing the default name", [](WorkspaceModel& m) { m.draft().setFolderNameDraft("Folder"); }, 1},
      {"a different name", [](WorkspaceModel& m) { m.draft().setFolderNameDraft("Tools"); }, 1},
      {"another different name", [](WorkspaceModel& m) { m.draft().setFolderNameDraft("Tool"); }, 0},
      {"folder naming closes", [](WorkspaceModel& m) { m.draft().setFolderNaming(false); }, 1},
      {"folder creation", [&](WorkspaceModel& m) { m.draft().setFolderCreation(creation); }, 1},
      {"the same creation again", [&](WorkspaceModel& m) { m.draft().setFolderCreation(creation); }, 1},
      {"creation ends", [](WorkspaceModel& m) { m.draft().setFolderCreation(std::nullopt); }, 1},
      {"same mode", [](WorkspaceModel& m) { m.analysis().setOrganizationMode(OrganizationMode::totalEfficiency); }, 0},
      {"other mode",
       [](WorkspaceModel& m) { m.analysis().setOrganizationMode(OrganizationMode::preserveMyOrganization); }, 1},
      {"same placement",
       [](WorkspaceModel& m) { m.analysis().setPlacementPreference(optimizer::PlacementPreference::thumbReach); }, 0},
      {"other placement",
       [](WorkspaceModel& m) { m.analysis().setPlacementPreference(optimizer::PlacementPreference::topLeftPacked); },
       1},
      {"same dock toggle", [](WorkspaceModel& m) { m.analysis().setKeepDockAppsUnchanged(true); }, 0},
      {"dock toggle", [](WorkspaceModel& m) { m.analysis().setKeepDockAppsUnchanged(false); }, 1},
      {"page order toggle", [](WorkspaceModel& m) { m.analysis().setPageOrderMinimizesSwipes(false); }, 1},
      {"same reach x", [](WorkspaceModel& m) { m.analysis().setPreferredReachX(0.75); }, 0},
      {"reach x", [](WorkspaceModel& m) { m.analysis().setPreferredReachX(0.5); }, 1},
      {"reach y", [](WorkspaceModel& m) { m.analysis().setPreferredReachY(0.25); }, 1},
      {"an editor write", [](WorkspaceModel& m) { m.draft().setEditor(m.draft().editor().get()); }, 1},
      {"agent preferences", [](WorkspaceModel& m) { m.agentBridge().notePreferencesUpdated(); }, 1},
  };
  for (const Step& step : steps) {
    const uint64_t before = model->sessionRevision();
    step.write(*model);
    EXPECT_EQ(model->sessionRevision() - before, step.advance) << step.name;
  }
  // Shows that the setters stored their values and did not merely advance the counter: the two
  // toggles ended at false, and the reach at 0.5 and 0.25.
  EXPECT_EQ(model->analysis().currentAnalysisPreferences(),
            (AnalysisPreferences{OrganizationMode::preserveMyOrganization,
                                 optimizer::PlacementPreference::topLeftPacked, false, false, 0.5, 0.25}));
  // The bridge hands the revision out as a JSON number, hence the cast to double, which is exact
  // up to 2^53.
  EXPECT_EQ(model->agentBridge().sessionRevisionValue(),
            agent::JSONValue(static_cast<double>(model->sessionRevision())));
}

TEST_F(SessionRevisionTest, APreferenceChangeStopsARunningPreviewWithASentence) {
  // The flag is set by hand and no preview runs; the preference setter only looks at the flag to
  // decide whether there is something to stop.
  model->analysis().analyzing.set(true);
  model->analysis().setOrganizationMode(OrganizationMode::preserveMyOrganization);
  EXPECT_FALSE(model->analysis().analyzing.get());
  EXPECT_EQ(model->analysis().analysisMessage.get(), "The draft changed. Run the preview again.");

  // With analyzing already false, a further preference change must leave the message empty, so the
  // sentence shows up only if a preview was interrupted.
  model->analysis().analysisMessage.set(std::nullopt);
  model->analysis().setOrganizationMode(OrganizationMode::totalEfficiency);
  EXPECT_EQ(model->analysis().analysisMessage.get(), std::nullopt);
}

TEST_F(SessionRevisionTest, DraftChangesClearWriteMessagesOnlyOutsideAnApply) {
  tt::loadRead(*model, tt::sampleRead());
  model->apply().writeResultSummary.set("Summary");
  model->setWriteMessage("Written.");
  EXPECT_EQ(model->apply().writeResultSummary.get(), std::nullopt);  // every write of the message clears it

  // The summary is set again after the message, because setWriteMessage has just cleared it; the
  // other way round the checks below would start without one.
  model->apply().writeResultSummary.set("Summary");
  model->apply().applyFeedback.set("Feedback");
  // While an apply runs, its own texts have to survive a draft change. The edit below would
  // otherwise wipe the message, the summary and the feedback.
  model->apply().isApplying.set(true);
  tt::editDraft(*model);
  EXPECT_EQ(model->writeMessage().get(), "Written.");
  EXPECT_EQ(model->apply().writeResultSummary.get(), "Summary");
  EXPECT_EQ(model->apply().applyFeedback.get(), "Feedback");

  model->apply().isApplying.set(false);
  // An undo is a draft change like an edit, and with isApplying false it clears all three texts.
  model->draft().undoEdit();
  EXPECT_EQ(model->writeMessage().get(), std::nullopt);
  EXPECT_EQ(model->apply().writeResultSummary.get(), std::nullopt);
  EXPECT_EQ(model->apply().applyFeedback.get(), std::nullopt);
}

// ---- Draft analytics -------------------------------------------------------------------------

DraftAnalyticsProvenance provenance(AnalyticsOptimizationMode mode, bool manual = false) { return {mode, manual}; }

// The draft with app "a" moved to the `n`-th cell from row 2 on: a distinct layout for each n.
editor::LayoutEditor movedA(const editor::LayoutEditor& base, int n) {
  editor::LayoutEditor edited = base;
  // Four cells to a row: n = 1 gives column 1 in row 2, n = 4 column 0 in row 3, n = 5 column 1 in
  // row 3. The move is made on a copy, so the base keeps its layout and history.
  edited.moveItem(model::Item::app("a"), model::MoveDestination::page("p1", n % 4, 2 + n / 4));
  return edited;
}

TEST_F(SessionRevisionTest, ProvenanceFollowsOptimisationsEditsUndoAndReset) {
  using Mode = AnalyticsOptimizationMode;
  const Mutation efficiency{Mutation::Kind::optimization, OrganizationMode::totalEfficiency};
  const Mutation preserve{Mutation::Kind::optimization, OrganizationMode::preserveMyOrganization};
  struct Step {
    const char* name;
    std::function<void(WorkspaceModel&)> change;
    DraftAnalyticsProvenance expected;
  };
  // Shared by the optimisation and edit steps and raised before each move, so that app "a" lands
  // in a new cell every time and no step leaves the draft unchanged.
  int column = 0;
  auto optimise = [&](Mutation mutation) {
    // The mutation is captured by value, since the parameter is gone once optimise returns; column
    // lives in the test body and can be held by reference.
    return [&, mutation](WorkspaceModel& m) {
      m.draft().setEditorAs(mutation, movedA(*m.draft().editor().get(), ++column));
    };
  };
  auto edit = [&](WorkspaceModel& m) { m.draft().setEditor(movedA(*m.draft().editor().get(), ++column)); };
  // The steps build on one another. An optimisation sets the mode, a manual edit keeps the mode
  // and adds the manual flag, and an undo brings back the provenance that belonged to the restored
  // layout. The reset clears it, and undoing the reset returns efficiency with the manual flag,
  // not just the layout.
  const std::vector<Step> steps = {
      {"first optimisation", optimise(efficiency), provenance(Mode::efficiency)},
      {"second optimisation", optimise(preserve), provenance(Mode::preserve)},
      {"undo of the second", [](WorkspaceModel& m) { m.draft().undoEdit(); }, provenance(Mode::efficiency)},
      {"undo of the first", [](WorkspaceModel& m) { m.draft().undoEdit(); }, provenance(Mode::none)},
      {"optimisation again", optimise(efficiency), provenance(Mode::efficiency)},
      {"manual edit", edit, provenance(Mode::efficiency, true)},
      {"second manual edit", edit, provenance(Mode::efficiency, true)},
      {"reset", [](WorkspaceModel& m) { m.draft().resetDraft(); }, provenance(Mode::none)},
      {"undo of the reset", [](WorkspaceModel& m) { m.draft().undoEdit(); }, provenance(Mode::efficiency, true)},
  };
  tt::loadRead(*model, tt::sampleRead());
  for (const Step& step : steps) {
    step.change(*model);
    EXPECT_EQ(model->draft().draftAnalyticsProvenance(), step.expected) << step.name;
  }
  // Two manual edits record one signal, and the optimisations, undos and the reset add none.
  EXPECT_EQ(harness.analytics->recorded,
            std::vector<ProductAnalyticsSignal>{ProductAnalyticsSignal::manualDraftEdited()});
}

TEST_F(SessionRevisionTest, UndoWithoutHistoryAndUnchangedDraftsRecordNothing) {
  tt::loadRead(*model, tt::sampleRead());
  model->draft().undoEdit();  // nothing to take back: the same layout again
  EXPECT_EQ(model->draft().draftAnalyticsProvenance(), provenance(AnalyticsOptimizationMode::none));

  // A change of the provenance alone records nothing but still counts as a change.
  editor::LayoutEditor reacquired = *model->draft().editor().get();
  // Builds an editor whose Read differs only in being captured one second later; the apps stay
  // where they were. The revision must move, but no manual edit may be recorded.
  model::Layout layout = reacquired.original();
  layout.acquisition->capturedAt = *layout.acquisition->capturedAt + 1;
  reacquired = editor::LayoutEditor(layout);
  const uint64_t before = model->sessionRevision();
  model->draft().setEditor(reacquired);
  EXPECT_EQ(model->sessionRevision(), before + 1);
  EXPECT_TRUE(harness.analytics->recorded.empty());

  // A new editor starts over: its first manual edit records the signal again.
  tt::editDraft(*model);
  // Removing the editor ends its analytics history. The edit before and the edit after it are each
  // the first of their editor, which makes two signals.
  model->draft().setEditor(std::nullopt);
  tt::loadRead(*model, tt::sampleRead());
  tt::editDraft(*model);
  EXPECT_EQ(harness.analytics->recorded.size(), 2u);
}

TEST(SessionRevisionPractice, APracticeModelRecordsNoAnalytics) {
  tt::WorkspaceHarness harness;
  auto dependencies = harness.dependencies();
  dependencies.isPracticeSession = true;
  auto model = harness.make(std::move(dependencies));
  tt::loadRead(*model, tt::sampleRead());
  tt::editDraft(*model);
  EXPECT_TRUE(harness.analytics->recorded.empty());
  // The edit leaves even the provenance at its default, so a practice model does not track it,
  // rather than merely holding the signal back.
  EXPECT_EQ(model->draft().draftAnalyticsProvenance(), DraftAnalyticsProvenance{});
}

// ---- Draft saving and resume ---------------------------------------------------------------

class DraftResumeTest : public ::testing::Test {
 protected:
  // The model as construction leaves it, before the executor ran anything (the save of a
  // resumed draft then reports success, which clears the resume message).
  std::shared_ptr<WorkspaceModel> make() {
    auto dependencies = harness.dependencies();
    dependencies.draftStore = store;
    // The coordinator is moved into the model, so only the first make() after a test sets it uses
    // it. A later call finds null and keeps the one from the harness's dependencies.
    if (applyCoordinator) dependencies.applyCoordinator = std::move(applyCoordinator);
    return WorkspaceModel::make(std::move(dependencies));
  }
  // Lets the resumed artwork and the draft queue finish before the test ends.
  void settleResumed(WorkspaceModel& model) {
    bool installed = false;
    auto watching = model.readSession().artwork.subscribe([&](const auto&) { installed = true; });
    // Subscribing may call the handler at once with the current artwork. Resetting the flag makes
    // the wait below count only an installation that comes afterwards. The subscription in
    // watching has to stay alive until then.
    installed = false;
    EXPECT_TRUE(harness.runUntil([&] { return installed; }));
    tt::finish(harness, model.flushDraftPersistence(std::chrono::seconds(5)));
  }

  tt::WorkspaceHarness harness;
  // Shared with the model, so a test can fill the store before construction and inspect it after a
  // flush.
  std::shared_ptr<tt::GatedDraftStore> store = std::make_shared<tt::GatedDraftStore>();
  std::unique_ptr<apply::ApplyRecoveryCoordinator> applyCoordinator;
};

TEST_F(DraftResumeTest, EveryDraftChangeSchedulesASaveOfTheNewDraft) {
  auto model = make();
  tt::loadRead(*model, tt::sampleRead());
  tt::editDraft(*model);
  // The save is queued, not done inside the edit, so the store may be compared only after the
  // flush.
  tt::finish(harness, model->flushDraftPersistence(std::chrono::seconds(5)));
  ASSERT_TRUE(store->stored().has_value());
  EXPECT_EQ(store->stored()->draft, model->draft().editor().get()->current());

  // A Read without capture provenance is never saved, and shows nothing.
  store->put(std::nullopt);
  model::Layout unread = tt::sampleRead();
  // Without the acquisition there is nothing to tie a draft to its capture. The store was emptied
  // just before, so a value found in it later could only come from this Read.
  unread.acquisition.reset();
  tt::loadRead(*model, unread);
  tt::finish(harness, model->flushDraftPersistence(std::chrono::seconds(5)));
  EXPECT_FALSE(store->stored().has_value());
  EXPECT_EQ(model->draft().draftPersistenceMessage.get(), std::nullopt);
}

TEST_F(DraftResumeTest, AFailedSaveIsReported) {
  auto model = make();
  // Set before the Read is loaded, because loading already schedules the save that is meant to
  // fail.
  store->failSaves(true);
  tt::loadRead(*model, tt::sampleRead());
  // Waits for the message itself, as the failure is reported only once the queued save has run.
  ASSERT_TRUE(harness.runUntil([&] { return model->draft().draftPersistenceMessage.get().has_value(); }));
  EXPECT_EQ(model->draft().draftPersistenceMessage.get(),
            "Your draft is still in memory, but could not be saved for relaunch.");
}

TEST_F(DraftResumeTest, ResumesTheSavedDraftAndInstallsItsArtwork) {
  const model::Layout read = tt::sampleRead();
  const stores::LocalDraftSnapshot saved = tt::makeDraftSnapshot(read);
  // Has to come before make(): the model looks for a saved draft while it is being built.
  store->put(saved);
  auto model = make();

  // No executor work has run yet, so the capture and both layouts must be in place when
  // construction returns; only the artwork comes later.
  ASSERT_TRUE(model->readSession().capture.get().has_value());
  EXPECT_EQ(model->readSession().capture.get()->layout, read);
  ASSERT_TRUE(model->draft().editor().get().has_value());
  EXPECT_EQ(model->draft().editor().get()->current(), saved.draft);
  // The editor keeps the Read as its original and the saved draft as its current layout, so a
  // resumed draft can still be compared with the phone or reset.
  EXPECT_EQ(model->draft().editor().get()->original(), read);
  EXPECT_TRUE(model->draft().draftFromEarlierRun);
  EXPECT_EQ(model->draft().draftPersistenceMessage.get(),
            "Resumed the saved local draft. No iPhone action was started.");
  EXPECT_FALSE(model->apply().requiresFreshReadAfterWrite.get());
  // Resuming the capture and draft together counts as one change, from 0 to 1.
  EXPECT_EQ(model->sessionRevision(), 1u);
  settleResumed(*model);
  EXPECT_EQ(store->stored()->draft, saved.draft);  // saved again as it is
}

// The blocks share one store, so their order matters: the first needs it empty, and the later ones
// overwrite what is there. Each builds its own model, because resuming happens only at
// construction.
TEST_F(DraftResumeTest, ResumeReportsWhatKeptTheDraftFromResuming) {
  {  // nothing saved: nothing changes
    auto model = make();
    EXPECT_FALSE(model->readSession().capture.get().has_value());
    EXPECT_EQ(model->draft().draftPersistenceMessage.get(), std::nullopt);
    EXPECT_FALSE(model->draft().draftFromEarlierRun);
  }
  {  // another phone's identity: kept on disk
    stores::LocalDraftSnapshot saved = tt::makeDraftSnapshot(tt::sampleRead());
    // One differing field, the OS build, is enough to make the identity another one.
    saved.identity.osBuild = "21F90";
    store->put(saved);
    auto model = make();
    EXPECT_FALSE(model->readSession().capture.get().has_value());
    EXPECT_EQ(model->draft().draftPersistenceMessage.get(),
              "The saved draft was not resumed because its iPhone identity did not match.");
    EXPECT_TRUE(store->stored().has_value());
  }
  {  // a draft its Read's editor refuses
    stores::LocalDraftSnapshot saved = tt::makeDraftSnapshot(tt::sampleRead());
    // A draft without apps no longer matches the Read it was made from. The refusal must leave no
    // capture behind, so the model does not end up half resumed.
    saved.draft.apps.edit().clear();
    store->put(saved);
    auto model = make();
    EXPECT_FALSE(model->readSession().capture.get().has_value());
    EXPECT_EQ(model->draft().draftPersistenceMessage.get(),
              "The saved local draft could not be resumed safely; the iPhone was not touched.");
  }
}

TEST_F(DraftResumeTest, AResumedDraftWhosePhoneChangedNeedsAFreshRead) {
  const model::Layout read = tt::sampleRead();
  store->put(tt::makeDraftSnapshot(read));
  auto recoveryStore = std::make_unique<tt::ScriptedRecoveryStore>();
  // Taken before the pointer is moved into the coordinator, which then owns the store; the
  // reference stays valid as long as the coordinator lives.
  tt::ScriptedRecoveryStore& recovery = *recoveryStore;
  applyCoordinator = std::make_unique<apply::ApplyRecoveryCoordinator>(std::make_unique<tt::ScriptedWriteTransport>(),
                                                                       std::move(recoveryStore));
  const model::DeviceLayoutState state = model::capturedDeviceLayoutState(read);
  const stores::LayoutRecoverySnapshot initial = applyCoordinator->recordInitialRead(state, read);
  // A snapshot of the same state, taken 10 seconds after the initial read and before an apply. Its
  // being later is what calls for a fresh read, not a different layout.
  stores::LayoutRecoverySnapshot later =
      tt::recoverySnapshot(state, stores::LayoutRecoverySnapshotPurpose::beforeApply, initial.createdAt + 10);
  recovery.inner().save(later);

  auto model = make();
  EXPECT_TRUE(model->draft().editor().get().has_value());
  EXPECT_TRUE(model->apply().requiresFreshReadAfterWrite.get());
  EXPECT_EQ(model->draft().draftPersistenceMessage.get(),
            "Resumed your saved draft. Your iPhone changed after this draft's Read, so read your iPhone again before "
            "Apply.");
  // The layout to go back to is still the one from the initial read, not the later snapshot.
  EXPECT_EQ(model->apply().previousLayoutSnapshot.get(), initial);
  EXPECT_FALSE(model->apply().initialReadTargetMissing.get());
  settleResumed(*model);
}

TEST_F(DraftResumeTest, AResumedDraftWhoseChangeCheckFailsNeedsAFreshRead) {
  store->put(tt::makeDraftSnapshot(tt::sampleRead()));
  auto recoveryStore = std::make_unique<tt::ScriptedRecoveryStore>();
  // Only the lookup of the initial read fails, so the draft itself can still be resumed. The model
  // then can't tell whether the phone changed and has to ask for a fresh read as if it had.
  recoveryStore->failOn(tt::ScriptedRecoveryStore::Operation::initialReadSnapshot,
                        stores::RecoverySnapshotStoreError::Case::ioFailure);
  applyCoordinator = std::make_unique<apply::ApplyRecoveryCoordinator>(std::make_unique<tt::ScriptedWriteTransport>(),
                                                                       std::move(recoveryStore));

  auto model = make();
  EXPECT_TRUE(model->apply().requiresFreshReadAfterWrite.get());
  EXPECT_EQ(model->draft().draftPersistenceMessage.get(),
            "Resumed your saved draft. Tessaloom couldn't check whether your iPhone changed since this draft's Read, "
            "so read your iPhone again before Apply.");
  // A failed lookup is kept apart from a successful one that finds nothing: the store counts as
  // unavailable, and the target is not called missing.
  EXPECT_TRUE(model->apply().recoveryStoreUnavailable.get());
  EXPECT_FALSE(model->apply().initialReadTargetMissing.get());
  settleResumed(*model);
}

TEST_F(DraftResumeTest, RecoveryStateFollowsTheInitialReadOfTheLoadedCapture) {
  const model::Layout read = tt::sampleRead();
  applyCoordinator = std::make_unique<apply::ApplyRecoveryCoordinator>(std::make_unique<tt::ScriptedWriteTransport>(),
                                                                       std::make_unique<tt::ScriptedRecoveryStore>());
  // make() moves the pointer into the model but leaves the object where it is, so the reference
  // can be used to record the initial read later.
  apply::ApplyRecoveryCoordinator& coordinator = *applyCoordinator;
  auto model = make();

  tt::loadRead(*model, read);
  model->refreshRecoveryState();
  // The store answers but has no initial read for this capture, which is the one case of the three
  // here that counts as missing.
  EXPECT_TRUE(model->apply().initialReadTargetMissing.get());
  EXPECT_FALSE(model->apply().recoveryStoreUnavailable.get());

  const stores::LayoutRecoverySnapshot initial =
      coordinator.recordInitialRead(model::capturedDeviceLayoutState(read), read);
  model->refreshRecoveryState();
  EXPECT_EQ(model->apply().previousLayoutSnapshot.get(), initial);
  EXPECT_FALSE(model->apply().initialReadTargetMissing.get());

  // Without a capture there is no target to look for, so the old snapshot goes and nothing is
  // reported missing.
  model->readSession().capture.set(std::nullopt);
  model->refreshRecoveryState();
  EXPECT_EQ(model->apply().previousLayoutSnapshot.get(), std::nullopt);
  EXPECT_FALSE(model->apply().initialReadTargetMissing.get());
}

// ---- Capture pruning after a Read ---------------------------------------------------------

// A reader that keeps captures: records each pruning with the captures it was told to keep.
class RetainingReader final : public reading::LiveCustomizationReading,
                              public reading::LiveCustomizationCaptureRetaining {
 public:
  // Pruning needs no device read, so a call here means that a test took a wrong path, and it fails
  // loudly.
  exec::Task<model::ImportedCustomization> read() override { throw std::logic_error("not read here"); }
  std::vector<std::string> retainCaptures(const std::string& kept,
                                          std::function<std::vector<std::string>()> furtherKept) override {
    // Called before the lock is taken, so that the model's callback never runs while the mutex is
    // held. It has to be called at all because it names the further captures to protect.
    std::vector<std::string> protectedIDs = furtherKept();
    std::lock_guard<std::mutex> guard(mutex_);
    prunings_.push_back({kept, std::move(protectedIDs)});
    return {};
  }
  // Returns a copy made under the lock, so a test can go on reading it while another pruning is
  // being added.
  std::vector<std::pair<std::string, std::vector<std::string>>> prunings() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return prunings_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::vector<std::string>>> prunings_;
};

class CapturePruningTest : public ::testing::Test {
 protected:
  std::shared_ptr<WorkspaceModel> make() {
    auto dependencies = harness.dependencies();
    dependencies.coordinator =
        std::make_shared<reading::LiveCustomizationCoordinator>(harness.executor, harness.pool, reader);
    dependencies.draftStore = draftStore;
    dependencies.operationRecoveryStore = recoveryStore;
    return harness.make(std::move(dependencies));
  }

  tt::WorkspaceHarness harness;
  std::shared_ptr<RetainingReader> reader = std::make_shared<RetainingReader>();
  std::shared_ptr<tt::GatedDraftStore> draftStore = std::make_shared<tt::GatedDraftStore>();
  std::shared_ptr<tt::ScriptedRecoveryStore> recoveryStore = std::make_shared<tt::ScriptedRecoveryStore>();
};

TEST_F(CapturePruningTest, ProtectsTheSavedDraftsCapture) {
  auto model = make();
  tt::loadRead(*model, tt::numberedRead("01"));  // saved as the draft
  // Keeps capture 02 while the saved draft still belongs to 01. Both must reach the reader, 02 as
  // the kept one and 01 through the callback, or the draft would lose its capture.
  model->pruneOlderCaptures(std::string("0123456789abcdef0123456789abcd02"));
  ASSERT_TRUE(harness.runUntil([&] { return !reader->prunings().empty(); }));
  const auto prunings = reader->prunings();
  EXPECT_EQ(prunings.front().first, "0123456789abcdef0123456789abcd02");
  EXPECT_EQ(prunings.front().second, std::vector<std::string>{"0123456789abcdef0123456789abcd01"});
  // Runs what is still queued before the model and the harness are destroyed.
  harness.executor.runUntilIdle();
}

TEST_F(CapturePruningTest, NothingIsPrunedWhileAWriteIsUnresolved) {
  const stores::LayoutRecoverySnapshot snapshot = tt::recoverySnapshot();
  recoveryStore->inner().save(snapshot);
  // The receipt is what marks the write as unresolved. Both records are in place before the model
  // is built, so it never sees the store without them.
  recoveryStore->inner().recordWriteReceipt(snapshot);
  auto model = make();
  model->pruneOlderCaptures(std::string("0123456789abcdef0123456789abcd02"));
  EXPECT_FALSE(harness.executor.hasPendingWork());  // no pruning task was started
  // Naming no capture to keep must not get round the block either. The executor has to be idle
  // after make(), otherwise these checks would see other work.
  model->pruneOlderCaptures(std::nullopt);
  EXPECT_FALSE(harness.executor.hasPendingWork());
  EXPECT_TRUE(reader->prunings().empty());
}

}  // namespace
}  // namespace tessaloom::workspace
