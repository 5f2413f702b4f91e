/*
 * Exercises a workspace model as it restores a saved Read, asks before unsaved work is discarded,
 * clears the session, finds the retained initial Read and tells whether a write is still
 * unresolved. The fixture saves Reads into the same store the model is given, then loads and edits
 * a layout, so there is a draft that could be lost. Work is run on the harness's executor, either
 * to its end with tt::finish or spawned and moved on by advancing the clock, which keeps a
 * question open for as long as a test needs. The closing tests put a logging recovery store under
 * the Apply coordinator and count its reads to see when an answer is remembered.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/workspace/WatchedRecoveryStore.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "test-support/DraftStoreFixtures.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/ScriptedRecoveryStore.h"
#include "test-support/ScriptedWriteTransport.h"
#include "test-support/ThrownError.h"
#include "test-support/WorkspaceApplyFixtures.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePersistenceFixtures.h"

namespace tessaloom::workspace {
namespace {

namespace tt = tessaloom::testing;
using namespace std::chrono_literals;

// Compared word for word with the draft's edit message, so rewording the sentence in the model
// means changing it here too.
constexpr const char* kWaitingForAIClient =
    "An AI client action is waiting in Tessaloom. Answer or cancel its prompt, then try again. Nothing was changed.";

// A model with a saved-draft store held in memory and a recent-read store in the harness's
// data folder.
class WorkspaceSnapshotsTest : public ::testing::Test {
 protected:
  // Must stay ahead of `reads`, whose initialiser asks it for the data folder; members are
  // initialised in the order they are declared.
  tt::WorkspaceHarness harness;
  std::shared_ptr<tt::GatedDraftStore> drafts = std::make_shared<tt::GatedDraftStore>();
  std::shared_ptr<stores::FileRecentReadStore> reads =
      std::make_shared<stores::FileRecentReadStore>(harness.dataRoot() / "Reads");
  // Not const, because a test can replace it after saving, which makes the model load a different
  // layout from the one in the store.
  model::Layout read = tt::numberedRead("01");

  // The stores are shared with the model, so a test can save a Read before the model exists and
  // inspect the saved draft after the model has changed it.
  WorkspaceModelDependencies dependencies() {
    WorkspaceModelDependencies result = harness.dependencies();
    result.draftStore = drafts;
    result.recentReadStore = reads;
    result.localDataRoot = harness.dataRoot();
    return result;
  }

  // A model with `read` loaded and edited once.
  std::shared_ptr<WorkspaceModel> editedModel() {
    // Loading comes first and the edit second, which leaves a draft that differs from `read` and
    // one step for undo to take back.
    auto model = harness.make(dependencies());
    tt::loadRead(*model, read);
    tt::editDraft(*model);
    return model;
  }

  // Takes the first entry of the list that save returns. Each test saves at most one Read through
  // this helper, so that entry is the one just saved.
  std::string savedReadID(const model::Layout& layout) {
    const std::vector<stores::RecentRead> kept = reads->save(layout, harness.now);
    return kept.front().id;
  }
};

// ---- Restoring a saved Read ---------------------------------------------------------------

TEST_F(WorkspaceSnapshotsTest, RestoringTheCurrentReadGivesItsLayoutBackAndUndoReturnsToTheDraft) {
  const std::string id = savedReadID(read);
  auto model = editedModel();
  // A copy, since the restore below replaces what current() returns.
  const model::Layout draft = model->draft().editor().get()->current();
  // Given a value beforehand so that finding it empty after the restore shows it was cleared, not
  // that it was never set.
  model->draft().lastInsertedPageID.set("p1");
  const uint64_t revision = model->sessionRevision();

  ASSERT_TRUE(model->readSession().restoreSavedRead(id));
  EXPECT_EQ(model->draft().editor().get()->current(), read);
  EXPECT_EQ(model->draft().editMessage.get(), std::nullopt);
  EXPECT_EQ(model->draft().lastInsertedPageID.get(), std::nullopt);
  EXPECT_GT(model->sessionRevision(), revision);

  // Undo runs on a copy of the editor, leaving the model's own untouched. One undo has to lead
  // from the restored layout straight back to the edited draft, which shows that a restore enters
  // the history as a single step.
  editor::LayoutEditor undone = *model->draft().editor().get();
  ASSERT_TRUE(undone.undo());
  EXPECT_EQ(undone.current(), draft);
}

TEST_F(WorkspaceSnapshotsTest, RestoringAnOlderReadReportsWhatItCouldNotCarryOver) {
  // Saved before `read` is replaced: the store then holds the layout without app "e", while the
  // model loads the one that has it.
  const std::string id = savedReadID(read);
  // The phone now has one more app than the saved Read knew.
  read = tt::asRead(tt::LayoutBuilder({4, 6}, 4)
                        .apps({"a", "b", "c", "d", "e"})
                        .folder("f", "Folder", {{"c", "d"}})
                        .page("p1", {tt::at(model::Item::app("a"), 0, 0), tt::at(model::Item::folder("f"), 1, 0),
                                     tt::at(model::Item::app("e"), 2, 0)})
                        .dock({model::Item::app("b")}),
                    {}, "0123456789abcdef0123456789abcd02");
  auto model = editedModel();

  ASSERT_TRUE(model->readSession().restoreSavedRead(id));
  // App "e" is the one the saved Read did not know, hence "1 app". The restore still succeeds; the
  // message only tells the owner what needs placing.
  EXPECT_EQ(model->draft().editMessage.get(),
            "1 app added since that Read is in App Bank; place it or Apply leaves it in the App Library.");
  EXPECT_TRUE(model->draft().editor().get()->canUndo());
}

// One situation in which a restore must be refused, with the exact sentence the owner sees.
struct RestoreRefusal {
  const char* name;
  enum class Setup { anotherPhone, unknownID, editorOnAnotherLayout, applying, noRead, noStore } setup;
  std::string message;
};

class RestoreRefusalTest : public WorkspaceSnapshotsTest, public ::testing::WithParamInterface<RestoreRefusal> {};

// Each row changes one condition of an otherwise valid restore, then checks that the call returns
// false, explains itself and leaves the editor equal to what it was.
TEST_P(RestoreRefusalTest, LeavesTheDraftAndItsHistoryAsTheyWere) {
  using Setup = RestoreRefusal::Setup;
  const RestoreRefusal& c = GetParam();
  tt::CapturedDeviceFacts otherPhone;
  otherPhone.uniqueDeviceID = "00008110-00AAAAAAAAAAAAAA";
  // For anotherPhone the saved Read carries a different device ID while the model loads `read`.
  // The id is therefore a real one in the store, and only the device can be the reason for
  // refusing.
  std::string id = savedReadID(c.setup == Setup::anotherPhone ? tt::numberedRead("09", otherPhone) : read);
  // Replaces the id just saved, so the store does hold a Read, but not under the id that is asked
  // for.
  if (c.setup == Setup::unknownID) id = "read-" + std::string(64, '0');

  WorkspaceModelDependencies deps = dependencies();
  // Only the model loses the store; the Read was already saved through the fixture's own pointer.
  if (c.setup == Setup::noStore) deps.recentReadStore = nullptr;
  auto model = harness.make(std::move(deps));
  if (c.setup != Setup::noRead) {
    tt::loadRead(*model, read);
    tt::editDraft(*model);
  }
  // The loaded Read stays "01" while the editor moves to "05", so the two no longer describe the
  // same layout.
  if (c.setup == Setup::editorOnAnotherLayout) model->draft().setEditor(editor::LayoutEditor(tt::numberedRead("05")));
  if (c.setup == Setup::applying) model->apply().isApplying.set(true);
  // The whole optional editor is copied and compared, not just its current layout. That also lets
  // the row without a Read use the same check, whether or not an editor exists there.
  const std::optional<editor::LayoutEditor> before = model->draft().editor().get();

  EXPECT_FALSE(model->readSession().restoreSavedRead(id));
  EXPECT_EQ(model->draft().editMessage.get(), c.message);
  EXPECT_EQ(model->draft().editor().get(), before);
  // Without a store the list of recent Reads comes back empty instead of failing.
  if (c.setup == Setup::noStore) {
    EXPECT_TRUE(model->readSession().recentReads().empty());
  }
}

// Three rows share the "Read your iPhone first" sentence: an editor on another layout, no Read and
// no store. The last argument turns each row's name into a test name suffix, so names must be
// unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreRefusalTest,
    ::testing::Values(
        RestoreRefusal{"AnotherPhone", RestoreRefusal::Setup::anotherPhone,
                       "That Read is from a different iPhone. Read this iPhone's own saved layouts instead. Your "
                       "draft was not changed."},
        RestoreRefusal{"UnknownID", RestoreRefusal::Setup::unknownID,
                       "That saved Read couldn\u2019t be opened. Your draft was not changed."},
        RestoreRefusal{"EditorOnAnotherLayout", RestoreRefusal::Setup::editorOnAnotherLayout,
                       "Read your iPhone first, then choose a saved Read to restore."},
        RestoreRefusal{"Applying", RestoreRefusal::Setup::applying,
                       "Finish the current iPhone action or edit before restoring a Read."},
        RestoreRefusal{"NoRead", RestoreRefusal::Setup::noRead,
                       "Read your iPhone first, then choose a saved Read to restore."},
        RestoreRefusal{"NoStore", RestoreRefusal::Setup::noStore,
                       "Read your iPhone first, then choose a saved Read to restore."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The discard question ------------------------------------------------------------------

TEST_F(WorkspaceSnapshotsTest, WithoutUnsavedWorkNothingIsAsked) {
  // Loaded but not edited, so there is nothing to lose: the answer is yes and no dialog opens.
  auto model = harness.make(dependencies());
  tt::loadRead(*model, read);
  EXPECT_TRUE(tt::finish(harness, model->confirmDiscardingSnapshot(SnapshotDiscardAction::refresh())));
  EXPECT_TRUE(harness.dialogs.discardPrompts.empty());
}

TEST_F(WorkspaceSnapshotsTest, UnsavedWorkIsDiscardedOnlyWhenTheOwnerAgrees) {
  for (const bool answer : {true, false}) {
    auto model = editedModel();
    // Both rounds share one harness, so the prompt recorded for the first answer has to go before
    // the second is checked.
    harness.dialogs.discardPrompts.clear();
    harness.dialogs.discardAnswers = {answer};
    // The owner's answer comes back unchanged, and exactly one prompt of the matching kind was
    // shown.
    EXPECT_EQ(tt::finish(harness, model->confirmDiscardingSnapshot(SnapshotDiscardAction::clear(), "device")), answer);
    EXPECT_EQ(harness.dialogs.discardPrompts, std::vector<SnapshotDiscardAction>{SnapshotDiscardAction::clear()});
  }
}

TEST_F(WorkspaceSnapshotsTest, AnOpenQuestionRefusesASecondAndAnEditWhileOpenTurnsYesIntoNo) {
  WorkspaceModelDependencies deps = dependencies();
  int asked = 0;
  // Counts each dialog and says yes only after a minute on the executor's clock, so the question
  // stays open until the test advances the time.
  deps.dialogs.confirmDiscard = [&asked](SnapshotDiscardAction) {
    ++asked;
    return tt::answerAfter(1min, true);
  };
  auto model = harness.make(std::move(deps));
  tt::loadRead(*model, read);
  tt::editDraft(*model);

  // Filled only by the completion callback; as long as it is empty, the first question is still
  // open.
  std::optional<exec::Result<bool>> first;
  exec::spawn(harness.executor, model->confirmDiscardingSnapshot(SnapshotDiscardAction::refresh()), {},
              [&](exec::Result<bool> end) { first.emplace(std::move(end)); });
  // Runs the spawned question as far as the delayed answer without letting the minute pass.
  harness.executor.runUntilIdle();
  ASSERT_FALSE(first);
  // The second question ends with no at once, and the count of one shows that no second dialog was
  // opened.
  EXPECT_FALSE(tt::finish(harness, model->confirmDiscardingSnapshot(SnapshotDiscardAction::refresh())));
  EXPECT_EQ(asked, 1);

  // The draft changes between question and answer. The dialog still says yes a minute later, but
  // that yes was given for an older draft, so the result has to be no.
  tt::editDraft(*model);
  harness.executor.advance(1min);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->value());
}

TEST_F(WorkspaceSnapshotsTest, AnAIClientOperationIsAnsweredOnlyByItsStoredApproval) {
  auto model = editedModel();
  const AgentPromptOperation operation{"op-1", "clear_session", model->sessionID(), 0};
  // Once an operation is published, the decision depends on the stored approval; the owner's
  // dialog stays unused throughout this test.
  harness.agent->prompts.published.set(operation);

  // Without an approval: refused with the waiting sentence, nothing asked.
  EXPECT_FALSE(tt::finish(harness, model->confirmDiscardingSnapshot(SnapshotDiscardAction::clear())));
  EXPECT_EQ(model->draft().editMessage.get(), kWaitingForAIClient);
  EXPECT_TRUE(harness.dialogs.discardPrompts.empty());

  // Built from the same action and operation name as the pending prompt, because an approval
  // counts only when its fingerprint matches the prompt the model would make.
  const std::string fingerprint =
      workspaceSnapshotPromptCopy(SnapshotDiscardAction::clear(), true, "clear_session", std::nullopt)
          .promptFingerprint();
  // Read after the edit, so it is the revision the model holds when the approvals below are
  // checked.
  const auto revision = static_cast<int64_t>(model->sessionRevision());
  // An approval for another revision is refused; the one for this prompt is consumed.
  harness.agent->prompts.storedApproval =
      AgentPromptApproval{"op-1", "prompt", model->sessionID(), revision + 1, fingerprint};
  // The approval differs from the right one in its revision alone, so the revision must be what
  // refuses it.
  EXPECT_FALSE(tt::finish(harness, model->confirmDiscardingSnapshot(SnapshotDiscardAction::clear())));
  harness.agent->prompts.storedApproval =
      AgentPromptApproval{"op-1", "prompt", model->sessionID(), revision, fingerprint};
  EXPECT_TRUE(tt::finish(harness, model->confirmDiscardingSnapshot(SnapshotDiscardAction::clear())));
  // An approval answers one prompt and is then gone, so it cannot agree to a second discard.
  EXPECT_EQ(harness.agent->prompts.storedApproval, std::nullopt);
  EXPECT_TRUE(harness.dialogs.discardPrompts.empty());
}

// ---- Clearing ----------------------------------------------------------------------------------

TEST_F(WorkspaceSnapshotsTest, DecliningToClearKeepsTheDraftAndUndo) {
  auto model = editedModel();
  // Copied before the question, so the comparison below covers the editor as a whole after the
  // owner says no.
  const std::optional<editor::LayoutEditor> before = model->draft().editor().get();
  harness.dialogs.discardAnswers = {false};
  tt::finish(harness, model->requestClearSnapshot());

  EXPECT_EQ(model->draft().editor().get(), before);
  EXPECT_TRUE(model->draft().editor().get()->canUndo());
  EXPECT_TRUE(model->readSession().capture.get().has_value());
  EXPECT_EQ(harness.dialogs.discardPrompts, std::vector<SnapshotDiscardAction>{SnapshotDiscardAction::clear()});
}

TEST_F(WorkspaceSnapshotsTest, ClearingDropsTheSessionAndTheSavedDraftButKeepsRecentReads) {
  const std::string id = savedReadID(read);
  auto model = editedModel();
  // Fills the cached options first; otherwise the check after clearing would pass without proving
  // that they were dropped.
  model->apply().richerApplyBindings.makeOptions(read, model->draft().editor().get()->current());
  ASSERT_TRUE(model->apply().richerApplyBindings.cached);
  harness.dialogs.discardAnswers = {true};
  tt::finish(harness, model->requestClearSnapshot());
  // Draft saving may still have work pending when the clear returns, so it is flushed before the
  // draft store is inspected.
  tt::finish(harness, model->flushDraftPersistence(1h));

  EXPECT_FALSE(model->apply().richerApplyBindings.cached);
  EXPECT_FALSE(model->readSession().capture.get().has_value());
  EXPECT_FALSE(model->draft().editor().get().has_value());
  EXPECT_EQ(drafts->stored(), std::nullopt);
  // The removal has to be the last call. A save arriving after it would bring the cleared draft
  // back.
  EXPECT_EQ(drafts->calls().back(), "removeAll");
  // Clearing ends the session and its draft, but the saved Read stays listed under the same id and
  // can still be restored.
  ASSERT_FALSE(model->readSession().recentReads().empty());
  EXPECT_EQ(model->readSession().recentReads().front().id, id);
  EXPECT_TRUE(model->setupFailed.get());
}

TEST_F(WorkspaceSnapshotsTest, ClearingWhileADiscardQuestionIsOpenAsksNothing) {
  WorkspaceModelDependencies deps = dependencies();
  int asked = 0;
  // Holds the first question open for a minute and then says no, so nothing but the second request
  // could clear the session.
  deps.dialogs.confirmDiscard = [&asked](SnapshotDiscardAction) {
    ++asked;
    return tt::answerAfter(1min, false);
  };
  auto model = harness.make(std::move(deps));
  tt::loadRead(*model, read);
  tt::editDraft(*model);
  exec::spawn(harness.executor, model->confirmDiscardingSnapshot(SnapshotDiscardAction::refresh()), {},
              [](exec::Result<bool>) {});
  harness.executor.runUntilIdle();

  // Finishes while the first question is still waiting: it opens no dialog of its own and leaves
  // the loaded Read in place.
  tt::finish(harness, model->requestClearSnapshot());
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(model->readSession().capture.get().has_value());
  // Lets the open question receive its answer before the locals it uses go out of scope.
  harness.executor.advance(1min);
}

// ---- The initial-Read snapshot -------------------------------------------------------------

TEST(InitialReadRecoverySnapshot, IsTheRetainedInitialReadOfTheLayout) {
  // The lookup is a static function that needs only a layout and a coordinator, so no model is
  // built.
  apply::ApplyRecoveryCoordinator coordinator(std::make_unique<tt::ScriptedWriteTransport>(),
                                              std::make_unique<tt::ScriptedRecoveryStore>());
  const model::Layout retained = tt::numberedRead("01");
  // Recording returns the snapshot that was kept, and the lookup must find an equal one for the
  // same layout.
  const stores::LayoutRecoverySnapshot kept =
      coordinator.recordInitialRead(model::capturedDeviceLayoutState(retained), retained);
  EXPECT_EQ(WorkspaceModel::initialReadRecoverySnapshot(retained, coordinator), kept);

  // Without its acquisition the layout cannot be tied to a device, so the lookup reports the wrong
  // device even though this very layout was recorded.
  model::Layout unread = retained;
  unread.acquisition.reset();
  using Case = model::ApplyRecoveryError::Case;
  EXPECT_EQ(tt::thrownErrorCase<model::ApplyRecoveryError>(
                [&] { WorkspaceModel::initialReadRecoverySnapshot(unread, coordinator); }),
            Case::wrongDevice);
  // This Read does have an acquisition but was never recorded, which gives a different error from
  // the case above.
  EXPECT_EQ(tt::thrownErrorCase<model::ApplyRecoveryError>(
                [&] { WorkspaceModel::initialReadRecoverySnapshot(tt::numberedRead("02"), coordinator); }),
            Case::initialReadMissing);
}

}  // namespace
}  // namespace tessaloom::workspace

namespace tessaloom::workspace {
namespace {

namespace tt = tessaloom::testing;

// The model over an Apply coordinator whose store logs its calls, watched or not, with the
// phone's Read loaded and kept as the initial Read.
struct SessionWriteModel {
  explicit SessionWriteModel(bool watched) {
    auto scripted = std::make_unique<tt::ScriptedRecoveryStore>();
    // Taken before ownership moves on through the optional watcher and the coordinator into the
    // model. It owns nothing and is usable only while the model keeps that store alive.
    log = scripted.get();
    std::unique_ptr<stores::RecoverySnapshotStore> store = std::move(scripted);
    if (watched) store = std::make_unique<WatchedRecoveryStore>(std::move(store));
    WorkspaceModelDependencies dependencies = harness.dependencies();
    dependencies.applyCoordinator = std::make_unique<apply::ApplyRecoveryCoordinator>(
        std::make_unique<tt::ScriptedWriteTransport>(), std::move(store));
    model = harness.make(std::move(dependencies));
    model->applyCoordinator()->recordInitialRead(phone.before, phone.read);
    tt::loadRead(*model, phone.read);
    // Settles whatever work loading started, so that it is not counted among the store reads
    // measured later.
    harness.executor.runUntilIdle();
  }
  // Counts every logged lookup so far, including any from the set-up, so callers compare the
  // number before and after a question.
  size_t storeReads() const { return log->callsTo("initialReadSnapshot").size(); }

  // Declared before `model`, so the model pointer here is released before the harness is
  // destroyed.
  tt::WorkspaceHarness harness;
  tt::ApplyPhone phone;
  tt::ScriptedRecoveryStore* log = nullptr;
  std::shared_ptr<WorkspaceModel> model;
};

// The answer is remembered between questions, and a change made through the watched store makes
// the next question read again.
TEST(WorkspaceSessionWriteUnresolved, OverAWatchedStoreTheDiskIsReadAgainOnlyAfterAChange) {
  SessionWriteModel session(true);
  // Fetched from the coordinator, so changes made here pass through the watcher. Changing the
  // inner store through `log` would go round it.
  stores::RecoverySnapshotStore& store = session.model->applyCoordinator()->store();
  const stores::LayoutRecoverySnapshot beforeApply = tt::recoverySnapshot(session.phone.before);
  struct Step {
    const char* name;
    std::function<void()> change;  // none: asked again without a change
    bool unresolved;
    bool readsTheStore;
  };
  // The steps build on one another and must keep their order: a write is opened, stays open, is
  // settled, and is then settled again with a failure.
  const std::vector<Step> steps = {
      {"first question", {}, false, true},
      {"asked again", {}, false, false},
      {"a write begun",
       [&] {
         // A saved snapshot with a recorded receipt is what counts as an unresolved write, until
         // the receipt is resolved.
         store.save(beforeApply);
         store.recordWriteReceipt(beforeApply);
       },
       true, true},
      {"asked again while it is open", {}, true, false},
      {"the write settled", [&] { store.resolveWriteReceipt(beforeApply); }, false, true},
      {"a change that failed still counts",
       [&] {
         // The failure is scripted in the inner store, and the error still reaches the caller
         // through the watcher. The disk may have changed before the error, so the remembered
         // answer is dropped all the same. The answer stays false because the step before had
         // settled the write.
         session.log->failOn(tt::ScriptedRecoveryStore::Operation::resolveWriteReceipt,
                             stores::RecoverySnapshotStoreError::Case::ioFailure);
         EXPECT_ANY_THROW(store.resolveWriteReceipt(beforeApply));
       },
       false, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // An empty function tests as false, so rows with {} go straight to the question.
    if (step.change) step.change();
    const size_t before = session.storeReads();
    EXPECT_EQ(session.model->currentSessionWriteUnresolved(), step.unresolved);
    // Compares two booleans, so a row fails both when an expected read is absent and when an
    // unexpected one happens.
    EXPECT_EQ(session.storeReads() > before, step.readsTheStore);
  }
}

TEST(WorkspaceSessionWriteUnresolved, OverAnyOtherStoreEveryQuestionReadsTheDisk) {
  SessionWriteModel session(false);
  // Asked twice because a remembered answer would show only at the second question.
  for (int question = 0; question < 2; ++question) {
    const size_t before = session.storeReads();
    EXPECT_FALSE(session.model->currentSessionWriteUnresolved());
    EXPECT_GT(session.storeReads(), before);
  }
}

}  // namespace
}  // namespace tessaloom::workspace
