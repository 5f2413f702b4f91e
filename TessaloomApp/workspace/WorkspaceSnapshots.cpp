// The loaded snapshot as a whole: laying a saved Read over the current Read, the question
// asked before the snapshot is discarded, clearing it, and the retained initial-Read
// recovery snapshot that Apply and the agent tools rely on.
#include <cstdint>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "TessaloomApp/workspace/DraftSnapshotPersistenceCoordinator.h"
#include "TessaloomApp/workspace/WatchedRecoveryStore.h"
#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSessionPrivate.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"

namespace tessaloom::workspace {

namespace {

constexpr const char* kRestoreWhileBusy = "Finish the current iPhone action or edit before restoring a Read.";
constexpr const char* kRestoreWithoutRead = "Read your iPhone first, then choose a saved Read to restore.";
// Begins with a space because it is appended to the description of a restore error.
constexpr const char* kDraftNotChanged = " Your draft was not changed.";
constexpr const char* kSavedReadUnopenable = "That saved Read couldn\u2019t be opened. Your draft was not changed.";
constexpr const char* kAIClientWaitingBeforeRestore =
    "An AI client action is waiting in Tessaloom. Answer or cancel its prompt, then try again. Nothing was changed.";

std::optional<std::string> captureIDOf(const model::Layout& layout) {
  if (!layout.acquisition) return std::nullopt;
  return layout.acquisition->captureID;
}

}  // namespace

// ---- Saved Reads -------------------------------------------------------------------------------

std::vector<stores::RecentRead> WorkspaceReadSession::recentReads() const {
  if (!model_.recentReadStore_) return {};
  return model_.recentReadStore_->recentReads();
}

// chooseSavedRead asks this before opening the chooser and restoreSavedRead asks again afterwards.
// A true result also guarantees that the capture and the editor hold values, which both rely on.
bool WorkspaceReadSession::canRestoreSavedRead() const {
  return !model_.isPracticeSession_ && model_.recentReadStore_ && model_.isIdle() && !model_.apply().isApplying.get() &&
         capture.get().has_value() && model_.draft().editor().get().has_value();
}

bool WorkspaceReadSession::restoreSavedRead(const std::string& id) {
  // The draft must have been started from the layout loaded now, or the saved Read would be laid
  // over one layout and put into an editor built on another. The optionals are dereferenced only
  // after canRestoreSavedRead has shown them to be filled.
  if (!canRestoreSavedRead() || model_.draft().editor().get()->original() != capture.get()->layout) {
    model_.draft().editMessage.set(!model_.isIdle() || model_.apply().isApplying.get() ? kRestoreWhileBusy
                                                                                       : kRestoreWithoutRead);
    return false;
  }

  // All work that can fail is done on this copy. The published editor is replaced only after it
  // succeeds, which is what lets the error messages say that the draft was not changed.
  editor::LayoutEditor updated = *model_.draft().editor().get();
  std::optional<std::string> summary;
  try {
    const model::Layout saved = model_.recentReadStore_->loadDraft(id);
    const model::Layout& current = capture.get()->layout;
    model::Layout candidate;
    // When the saved Read is the one loaded now, its current layout is taken directly. There is
    // then no report, and the empty summary clears the edit message at the end.
    if (captureIDOf(saved) == captureIDOf(current)) {
      candidate = current;
    } else {
      stores::RecentReadRestore::Result restored = stores::RecentReadRestore::restore(saved, current);
      candidate = std::move(restored.layout);
      summary = restoreReportSummary(restored.report);
    }
    updated.restoreDraft(candidate);
  } catch (const stores::RecentReadRestoreError& error) {
    // Handled ahead of the general case so that the owner sees the specific reason.
    model_.draft().editMessage.set(std::string(error.description()) + kDraftNotChanged);
    return false;
  } catch (const std::exception&) {
    model_.draft().editMessage.set(kSavedReadUnopenable);
    return false;
  }

  // Close every open edit the way Undo does.
  model_.draft().cancelPageRename();
  model_.draft().cancelFolderNaming();
  model_.draft().cancelEditing();
  model_.draft().clearCarryAndSelection();
  model_.draft().pagePickup.set(std::nullopt);
  model_.draft().lastInsertedPageID.set(std::nullopt);

  // Counted as a reset, so the provenance from before the restore is kept for undo. This single
  // write also advances the revision and schedules the save of the draft.
  model_.draft().setEditorAs(DraftAnalyticsMutation{DraftAnalyticsMutation::Kind::reset}, std::move(updated));

  model_.draft().editingGeneration.set(crypto::Uuid::random());
  model_.draft().editMessage.set(std::move(summary));
  return true;
}

// Returns the verified snapshot or throws; it never reports absence by an empty value.
// runRecentReadSave uses it as a gate: unless it succeeds, no initial Reads are pruned.
stores::LayoutRecoverySnapshot WorkspaceModel::initialReadRecoverySnapshot(
    const model::Layout& layout, apply::ApplyRecoveryCoordinator& coordinator) {
  const model::DeviceLayoutState state = model::capturedDeviceLayoutState(layout);
  // A layout without an acquisition has no capture ID to look up, so it ends in the same error as
  // a lookup that finds nothing.
  if (!layout.acquisition) throw model::ApplyRecoveryError::initialReadMissing();
  std::optional<stores::LayoutRecoverySnapshot> snapshot =
      coordinator.initialReadSnapshot(state.identity, layout.acquisition->captureID);
  if (!snapshot) throw model::ApplyRecoveryError::initialReadMissing();
  coordinator.verifyInitialRead(*snapshot);
  return std::move(*snapshot);
}

// Runs the initial-Read check and hands back its failure instead of throwing it. A null result
// means either that the check passed or that there was no Read or coordinator to check.
std::exception_ptr WorkspaceModel::initialReadCheckFailure() const {
  const std::optional<model::ImportedCustomization>& read = readSession().capture.get();
  if (!read || !applyCoordinator_) return nullptr;
  // Null when the store is of another type. Without a generation there is no telling whether the
  // store has changed, so the check then runs each time.
  const auto* watched = dynamic_cast<const WatchedRecoveryStore*>(&applyCoordinator_->store());
  const std::string captureID = read->layout.acquisition ? read->layout.acquisition->captureID : std::string();
  const uint64_t generation = watched ? watched->generation() : 0;
  // A remembered result counts only for the same coordinator, store generation and capture. A
  // result kept at generation 4 is not used at generation 5, even for the same Read.
  if (watched && initialReadCheckMemo_ && initialReadCheckMemo_->coordinator == applyCoordinator_.get() &&
      initialReadCheckMemo_->storeGeneration == generation && initialReadCheckMemo_->captureID == captureID) {
    return initialReadCheckMemo_->failure;
  }

  std::exception_ptr failure;
  bool keep = watched != nullptr;
  try {
    (void)initialReadRecoverySnapshot(read->layout, *applyCoordinator_);
  } catch (const model::ApplyRecoveryError& error) {
    failure = std::current_exception();
    // A store that could not be read may read next time.
    if (error.errorCase() == model::ApplyRecoveryError::Case::recoveryNotDurable) keep = false;
  } catch (const std::bad_alloc&) {
    // Running out of memory says nothing about the initial Read, so it is passed on and neither
    // returned nor remembered.
    throw;
  } catch (...) {
    failure = std::current_exception();
    keep = false;
  }
  // The reads above change nothing, so the generation read before them still holds.
  if (keep) initialReadCheckMemo_ = InitialReadCheckMemo{applyCoordinator_.get(), generation, captureID, failure};
  return failure;
}

// The failure is rethrown locally because an exception_ptr cannot be inspected in any other way.
// Other failures, and no failure, give false.
bool WorkspaceModel::currentSessionWriteUnresolved() const {
  const std::exception_ptr failure = initialReadCheckFailure();
  if (!failure) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const model::ApplyRecoveryError& error) {
    return error.errorCase() == model::ApplyRecoveryError::Case::currentSessionUnresolved;
  } catch (...) {
    return false;
  }
}

// ---- Discarding and clearing ---------------------------------------------------------------

exec::Task<bool> WorkspaceModel::confirmDiscardingSnapshot(SnapshotDiscardAction action,
                                                           std::optional<std::string> deviceIdentifier) {
  // Only one question may be open. A second request is refused, not queued.
  if (confirmingDiscard_) co_return false;
  const std::shared_ptr<WorkspaceModel> self = shared_from_this();
  // Revision and artwork generation are noted before asking. If either differs once the answer is
  // in, the answer was about another state and counts as no.
  const uint64_t revision = sessionRevision_;
  const crypto::Uuid artwork = readSession().artworkGeneration();
  const bool unsavedWork = draft().hasUnsavedWork();

  // An AI client's operation waits for the owner: only its stored approval may answer.
  std::optional<AgentPromptOperation> operation;
  // Looked at before the unsaved work, so a waiting operation needs its approval even when nothing
  // would be lost.
  if (agentBridge().agentIntegration()) operation = agentBridge().agentIntegration()->promptCenter().operation().get();
  if (operation) {
    AgentPromptCenter& prompts = agentBridge().agentIntegration()->promptCenter();
    if (!prompts.approval()) {
      draft().editMessage.set(kAIClientWaitingBeforeRestore);
      co_return false;
    }
    // The approval takes a signed revision. A larger value would turn negative in the cast and
    // could not match, so it is refused here.
    if (revision > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) co_return false;
    const WorkspaceSnapshotPromptCopy copy =
        workspaceSnapshotPromptCopy(action, unsavedWork, operation->tool, deviceIdentifier);
    // The prompt text is built again from the present state, and its fingerprint goes along to tie
    // the approval to that wording.
    const AgentApprovalDecision answer =
        prompts.consumeApproval(operation->id, sessionID(), static_cast<int64_t>(revision), copy.promptFingerprint());
    co_return answer == AgentApprovalDecision::approved&& sessionRevision_ ==
        revision&& readSession().artworkGeneration() == artwork;
  }

  if (!unsavedWork) co_return true;
  // With unsaved work and no dialog to ask with, the answer is no.
  if (!dialogs_.confirmDiscard) co_return false;
  // Stays set while the task is suspended. The catch below swallows every failure, so the flag is
  // cleared on both paths.
  confirmingDiscard_ = true;
  bool confirmed = false;
  try {
    exec::Task<bool> asking = dialogs_.confirmDiscard(std::move(action));
    confirmed = co_await std::move(asking);
  } catch (...) {
    confirmed = false;
  }
  confirmingDiscard_ = false;
  co_return confirmed&& sessionRevision_ == revision&& readSession().artworkGeneration() == artwork;
}

exec::Task<void> WorkspaceModel::requestClearSnapshot() {
  if (readSession().provisioningRead.get() || apply().isApplying.get() || apply().confirmingWrite.get() ||
      confirmingDiscard_)
    co_return;
  // Holds the model across the wait, as clearSnapshot still needs it afterwards.
  const std::shared_ptr<WorkspaceModel> self = shared_from_this();
  exec::Task<bool> asking = confirmDiscardingSnapshot(SnapshotDiscardAction::clear());
  const bool confirmed = co_await std::move(asking);
  if (confirmed) clearSnapshot();
}

void WorkspaceModel::clearSnapshot() {
  if (draftPersistence_) draftPersistence_->removeSavedDraft();
  draft().draftFromEarlierRun = false;
  draft().resetDraftState(false);
  // A new generation makes artwork still being decoded for the old Read fail its check, so it
  // cannot reappear after the clearing below.
  readSession().setArtworkGeneration(crypto::Uuid::random());
  apply().richerApplyBindings = {};
  readSession().d_->readAnalyticsOperationID_.reset();

  readSession().preparingArtwork.set(false);
  readSession().capture.set(std::nullopt);
  apply().previousLayoutSnapshot.set(std::nullopt);
  apply().recoveryStoreUnavailable.set(false);
  apply().initialReadTargetMissing.set(false);
  apply().verifiedPhoneState.reset();
  apply().requiresFreshReadAfterWrite.set(false);
  setWriteMessage(std::nullopt);
  apply().writeResultSummary.set(std::nullopt);
  agentBridge().agentWriteOutcome.reset();
  readSession().artwork.set({});
  readSession().widgetLabels.set({});

  // Setup counts as failed only when there is neither a coordinator nor customer provisioning.
  setupFailed.set(!coordinator_ && !customerProvisioning_);
  readSession().provisioningFailure.set(std::nullopt);
  // The live coordinator and its subscriptions stay; it only forgets its capture.
  if (coordinator_) coordinator_->clearCapture();
}

}  // namespace tessaloom::workspace
