// The session revision, the rules that fire on writing the ruled fields, the bookkeeping
// every draft change goes through, and the resume of the draft saved by an earlier run.
#include <chrono>
#include <functional>
#include <map>
#include <utility>

#include "TessaloomApp/workspace/DraftSnapshotPersistenceCoordinator.h"
#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceArtwork.h"
#include "TessaloomApp/workspace/WorkspaceDraftPrivate.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSessionPrivate.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"

namespace tessaloom::workspace {

namespace {

// Compares two layouts without regard to the acquisition they carry. Full equality is tried first,
// so the two copies are made only when the layouts differ somewhere. The acquisition is cleared on
// the copies, never on the arguments.
bool equalIgnoringAcquisition(const model::Layout& a, const model::Layout& b) {
  if (a == b) return true;
  model::Layout first = a;
  model::Layout second = b;
  first.acquisition.reset();
  second.acquisition.reset();
  return first == second;
}

// Modes other than totalEfficiency are all reported as preserve, so a mode added later counts as
// preserve until it gets a branch here.
AnalyticsOptimizationMode analyticsMode(editor::OrganizationMode mode) {
  return mode == editor::OrganizationMode::totalEfficiency ? AnalyticsOptimizationMode::efficiency
                                                           : AnalyticsOptimizationMode::preserve;
}

}  // namespace

// ---- Session revision ------------------------------------------------------------------------

void WorkspaceModel::setSessionRevision(uint64_t revision) {
  // Compared before the overwrite: writing the same revision again must not throw away the icon
  // page cursors and the cached swipe comparison, which hold for one revision only.
  const bool changed = revision != sessionRevision_;
  sessionRevision_ = revision;
  if (!changed) return;
  if (WorkspaceAgentTools* tools = agentBridge().agentTools()) tools->clearIconPageCursors();
  cachedLayoutSwipeComparison_.reset();
}

// Unlike setSessionRevision this needs no comparison, because the number moves on with each call.
// Callers decide beforehand whether their change counts.
void WorkspaceModel::advanceSessionRevision() {
  sessionRevision_ += 1;
  if (WorkspaceAgentTools* tools = agentBridge().agentTools()) tools->clearIconPageCursors();
  cachedLayoutSwipeComparison_.reset();
}

const crypto::Uuid& WorkspaceReadSession::artworkGeneration() const { return d_->artworkGeneration_; }

// Marks which artwork belongs to the loaded Read. resumedArtwork and confirmDiscardingSnapshot
// compare it after waiting, so a new value makes late artwork or a late answer ineffective.
void WorkspaceReadSession::setArtworkGeneration(crypto::Uuid generation) {
  const bool changed = generation != d_->artworkGeneration_;
  d_->artworkGeneration_ = generation;
  if (!changed) return;
  if (WorkspaceAgentTools* tools = model_.agentBridge().agentTools()) tools->clearIconPageCursors();
}

// The values are matched by position. Neighbours of the same type, such as the two reach
// coordinates, would swap without a compile error if this order and that of AnalysisPreferences
// drifted apart.
AnalysisPreferences WorkspaceAnalysis::currentAnalysisPreferences() const {
  return {organizationMode_.get(),         placementPreference_.get(), keepDockAppsUnchanged_.get(),
          pageOrderMinimizesSwipes_.get(), preferredReachX_.get(),     preferredReachY_.get()};
}

// ---- Ruled fields ----------------------------------------------------------------------------

void WorkspaceDraft::setEditor(std::optional<editor::LayoutEditor> editor) {
  // A copy, since the next statement replaces the published editor and noteDraftEdited has to
  // compare the old draft with the new one.
  std::optional<editor::LayoutEditor> previous = editor_.get();
  editor_.set(std::move(editor));
  noteDraftEdited(previous);
}

// The mutation is a tag that editorDidChange reads while setEditor runs. It goes back to manual
// afterwards, so a plain setEditor call is counted as an edit by hand.
void WorkspaceDraft::setEditorAs(DraftAnalyticsMutation mutation, std::optional<editor::LayoutEditor> editor) {
  draftAnalyticsMutation_ = mutation;
  setEditor(std::move(editor));
  draftAnalyticsMutation_ = {DraftAnalyticsMutation::Kind::manual};
}

void WorkspaceDraft::setPageRenameID(std::optional<std::string> pageID) {
  // Taken before the set, both because the stored value is about to be replaced and because pageID
  // is moved from.
  const bool changed = pageID != pageRenameID_.get();
  pageRenameID_.set(std::move(pageID));
  if (changed) model_.advanceSessionRevision();
}

// Typing advances the revision only when it crosses between pending and not pending. With the page
// named "Work" and no folder being named, "Work" to "Works" advances it, "Works" to "Worksh" does
// not, and a return to "Work" advances it again.
void WorkspaceDraft::setPageRenameDraft(std::string draft) {
  const bool wasPending = hasPendingRename();
  pageRenameDraft_.set(std::move(draft));
  if (hasPendingRename() != wasPending) model_.advanceSessionRevision();
}

void WorkspaceDraft::setFolderNaming(bool naming) {
  const bool changed = naming != folderNaming_.get();
  folderNaming_.set(naming);
  if (changed) model_.advanceSessionRevision();
}

// Follows the same crossing rule as the page name. While a page rename is already pending,
// hasPendingRename stays true whatever is typed here, so the revision stays put.
void WorkspaceDraft::setFolderNameDraft(std::string draft) {
  const bool wasPending = hasPendingRename();
  folderNameDraft_.set(std::move(draft));
  if (hasPendingRename() != wasPending) model_.advanceSessionRevision();
}

// Advances the revision on every call, without comparing sessions, so even setting an empty
// session over an empty one counts.
void WorkspaceDraft::setFolderCreation(std::optional<editor::FolderCreationSession> session) {
  folderCreation_.set(std::move(session));
  model_.advanceSessionRevision();
}

// Every call also clears the write result summary, even when the message is being removed. A
// summary that should stay visible therefore has to be set after the message.
void WorkspaceModel::setWriteMessage(std::optional<std::string> message) {
  writeMessage_.set(std::move(message));
  apply().writeResultSummary.set(std::nullopt);
}

template <typename T>
void WorkspaceAnalysis::setAnalysisPreference(exec::Published<T>& preference, T value) {
  const T previous = preference.get();
  preference.set(std::move(value));
  // The stored value is compared, because value has been moved from. Choosing the same preference
  // again leaves a running analysis and the revision alone.
  if (preference.get() == previous) return;
  model_.advanceSessionRevision();
  // Sampled before the cancel, so the message depends on whether a run was going when the
  // preference changed, whatever cancelling does to the flag.
  const bool wasAnalyzing = analyzing.get();
  cancelAnalysis();
  if (wasAnalyzing) analysisMessage.set("The draft changed. Run the preview again.");
}

void WorkspaceAnalysis::setOrganizationMode(editor::OrganizationMode mode) {
  setAnalysisPreference(organizationMode_, mode);
}

void WorkspaceAnalysis::setKeepDockAppsUnchanged(bool keep) { setAnalysisPreference(keepDockAppsUnchanged_, keep); }

void WorkspaceAnalysis::setPageOrderMinimizesSwipes(bool minimizes) {
  setAnalysisPreference(pageOrderMinimizesSwipes_, minimizes);
}

void WorkspaceAnalysis::setPlacementPreference(optimizer::PlacementPreference preference) {
  setAnalysisPreference(placementPreference_, preference);
}

void WorkspaceAnalysis::setPreferredReachX(double x) { setAnalysisPreference(preferredReachX_, x); }

void WorkspaceAnalysis::setPreferredReachY(double y) { setAnalysisPreference(preferredReachY_, y); }

// Tells whether an open rename holds text that differs from the present name. A draft passed in
// stands in for the stored one, so text can be tested without being stored. The page is checked
// first, and an unchanged page name still lets the folder decide.
bool WorkspaceDraft::hasPendingRename(const std::optional<std::string>& pageDraft,
                                      const std::optional<std::string>& folderDraft) const {
  const std::optional<editor::LayoutEditor>& draftEditor = editor_.get();
  if (const std::optional<std::string>& pageID = pageRenameID_.get()) {
    // Stays empty when there is no editor, the page is not found or it has no custom name. In
    // these cases any text at all is a pending rename.
    std::string currentName;
    if (draftEditor) {
      for (const model::Page& page : draftEditor->current().pages.get()) {
        if (page.id == *pageID) {
          currentName = page.customName.value_or("");
          break;
        }
      }
    }
    if (pageDraft.value_or(pageRenameDraft_.get()) != currentName) return true;
  }
  if (folderNaming_.get()) {
    // The default name is the comparison for a folder that is just being created, and also for an
    // existing folder without a display name.
    std::string currentName = editor::FolderCreationSession::kDefaultFolderName;
    if (draftEditor && renamingFolderID) {
      for (const model::Folder& folder : draftEditor->current().folders) {
        if (folder.id == *renamingFolderID) {
          if (folder.displayName) currentName = *folder.displayName;
          break;
        }
      }
    }
    return folderDraft.value_or(folderNameDraft_.get()) != currentName;
  }
  return false;
}

// ---- Draft bookkeeping ---------------------------------------------------------------------------

void WorkspaceDraft::noteDraftEdited(const std::optional<editor::LayoutEditor>& previousEditor) {
  // Runs while editor_ already holds the new draft, so previousEditor is the only source of the
  // old one.
  editorDidChange(previousEditor);
  // Every write of the editor advances the revision, even one that leaves the layout equal.
  model_.setSessionRevision(model_.sessionRevision_ + 1);
  // While an Apply is running its message and feedback stay up. Otherwise they describe a draft
  // that has just been replaced, and are cleared.
  if (!model_.apply().isApplying.get()) {
    if (model_.writeMessage_.get()) model_.setWriteMessage(std::nullopt);
    if (model_.apply().applyFeedback.get()) model_.apply().applyFeedback.set(std::nullopt);
  }
  captureDidChange();
}

void WorkspaceDraft::editorDidChange(const std::optional<editor::LayoutEditor>& previousEditor) {
  if (model_.isPracticeSession_) return;
  const std::optional<editor::LayoutEditor>& currentEditor = editor_.get();
  // A draft that appears or goes away starts a new history: there is no earlier draft to compare
  // with, and old entries would be handed to undos of another draft.
  if (!previousEditor || !currentEditor) {
    draftAnalyticsProvenance_ = {};
    d_->draftAnalyticsHistory_.clear();
    d_->manualDraftEditTracked_ = false;
    return;
  }
  // A change of the acquisition alone is no edit. Pushing an entry for it would put the history
  // out of step with the edits that undo takes back.
  if (equalIgnoringAcquisition(previousEditor->current(), currentEditor->current())) return;

  // Each change except undo pushes the provenance that held before it, and undo pops it. After an
  // efficiency optimization and one manual edit, the first undo gives back {efficiency, false} and
  // the second the provenance from before the optimization.
  switch (draftAnalyticsMutation_.kind) {
    case DraftAnalyticsMutation::Kind::undo:
      if (d_->draftAnalyticsHistory_.empty()) {
        draftAnalyticsProvenance_ = {};
      } else {
        draftAnalyticsProvenance_ = d_->draftAnalyticsHistory_.back();
        d_->draftAnalyticsHistory_.pop_back();
      }
      break;
    case DraftAnalyticsMutation::Kind::reset:
      // Pushed before it is cleared, so undoing the reset brings the earlier provenance back.
      d_->draftAnalyticsHistory_.push_back(draftAnalyticsProvenance_);
      draftAnalyticsProvenance_ = {};
      break;
    case DraftAnalyticsMutation::Kind::optimization:
      d_->draftAnalyticsHistory_.push_back(draftAnalyticsProvenance_);
      draftAnalyticsProvenance_ = {analyticsMode(draftAnalyticsMutation_.mode), false};
      break;
    case DraftAnalyticsMutation::Kind::manual:
      d_->draftAnalyticsHistory_.push_back(draftAnalyticsProvenance_);
      // Manual edits are marked only on top of an optimization; without one the provenance stays
      // as it is.
      if (draftAnalyticsProvenance_.mode != AnalyticsOptimizationMode::none) {
        draftAnalyticsProvenance_.manualEditsAfterOptimization = true;
      }
      // The signal is recorded once per loaded draft. The flag falls only when the editor is
      // loaded or cleared, not on undo or reset.
      if (!d_->manualDraftEditTracked_) {
        d_->manualDraftEditTracked_ = true;
        model_.productAnalytics_->record(ProductAnalyticsSignal::manualDraftEdited());
      }
      break;
  }
}

// Schedules a save of the draft together with its Read. It needs both, so clearing the editor
// schedules nothing and leaves the saved draft as it was.
void WorkspaceDraft::captureDidChange() {
  if (model_.isPracticeSession_ || !model_.draftPersistence_) return;
  const std::optional<model::ImportedCustomization>& read = model_.readSession().capture.get();
  const std::optional<editor::LayoutEditor>& draftEditor = editor_.get();
  if (!read || !draftEditor) return;
  std::optional<stores::LocalDraftSnapshot> snapshot = DraftSnapshotPersistenceCoordinator::makeSnapshot(
      *read, draftEditor->current(), model_.dependencies_.wallClock());
  if (!snapshot) return;
  // Clears any earlier persistence message, which is why resumeSavedDraft sets its own text only
  // after setEditor.
  draftPersistenceMessage.set(std::nullopt);
  model_.draftPersistence_->schedule(std::move(*snapshot));
}

// Drops the draft and everything derived from it. The capture and the saved draft are left alone;
// clearSnapshot deals with those.
void WorkspaceDraft::resetDraftState(bool preservingActivity) {
  model_.analysis().cancelAnalysis();
  if (!preservingActivity) {
    model_.analysis().clearPhoneActivity();
    model_.analysis().analysisActivity.set(std::nullopt);
  }
  model_.analysis().analysisResult.set(std::nullopt);
  model_.analysis().forgetAnalysisResultLayout();
  model_.analysis().analysisMessage.set(std::nullopt);

  // Open edits are closed while the editor they refer to is still set.
  closeTransientEdits();

  setEditor(std::nullopt);
  editingGeneration.set(crypto::Uuid::random());
  editMessage.set(std::nullopt);
}

// ---- The saved draft ---------------------------------------------------------------------------

void WorkspaceDraft::resumeSavedDraft() {
  if (model_.isPracticeSession_ || !model_.draftPersistence_) return;
  std::optional<DraftSnapshotPersistenceCoordinator::RestoredDraft> restored;
  try {
    // There are three ways not to resume: a throw, an empty result when there is nothing to
    // restore, and a result other than Restored, which is reported as an identity mismatch. None
    // of them has changed the model's Read or draft yet.
    restored = model_.draftPersistence_->restore();
  } catch (...) {
    draftPersistenceMessage.set("The saved local draft could not be resumed safely; the iPhone was not touched.");
    return;
  }
  if (!restored) return;
  auto* draft = std::get_if<DraftSnapshotPersistenceCoordinator::Restored>(&*restored);
  if (!draft) {
    draftPersistenceMessage.set("The saved draft was not resumed because its iPhone identity did not match.");
    return;
  }

  // The capture goes in before the editor, because setEditor runs captureDidChange, which pairs
  // the new draft with whatever Read is loaded at that moment.
  model_.readSession().capture.set(draft->capture);
  setEditor(draft->editor);

  std::map<std::string, model::WidgetAppLabel> labels;
  for (auto& [widgetID, label] : model::WidgetLabelResolver::labels(draft->snapshot.draft)) {
    labels.emplace(widgetID, std::move(label));
  }
  model_.readSession().widgetLabels.set(std::move(labels));

  // Set on the session before the task starts, so the task can later tell whether its artwork
  // still belongs to the loaded Read.
  const crypto::Uuid generation = crypto::Uuid::random();
  model_.readSession().setArtworkGeneration(generation);
  exec::spawn(
      model_.executor_,
      Private::resumedArtwork(model_.weak_from_this(), generation, draft->snapshot.source, draft->snapshot.icons), {},
      [](exec::Result<void>) {});

  draftFromEarlierRun = true;
  draftPersistenceMessage.set("Resumed the saved local draft. No iPhone action was started.");

  if (model_.applyCoordinator_) {
    try {
      // The draft itself stays resumed either way; a snapshot taken since its initial Read only
      // demands a new Read before Apply.
      if (model_.applyCoordinator_->hasSnapshotSinceInitialRead(draft->snapshot.source)) {
        model_.apply().requiresFreshReadAfterWrite.set(true);
        draftPersistenceMessage.set(
            "Resumed your saved draft. Your iPhone changed after this draft's Read, so read your iPhone again before "
            "Apply.");
      }
    } catch (...) {
      // A check that fails is treated like a changed iPhone, so Apply still calls for a fresh
      // Read.
      model_.apply().requiresFreshReadAfterWrite.set(true);
      draftPersistenceMessage.set(
          "Resumed your saved draft. Tessaloom couldn't check whether your iPhone changed since this draft's Read, "
          "so read your iPhone again before Apply.");
    }
  }
  // Comes last, since it works from the capture set above.
  model_.refreshRecoveryState();
}

// The layout and icons are taken by value so that they live in the coroutine's frame, where the
// decoding on the pool can refer to them while this task is suspended.
exec::Task<void> WorkspaceDraft::Private::resumedArtwork(std::weak_ptr<WorkspaceModel> weakModel,
                                                         crypto::Uuid generation, model::Layout layout,
                                                         model::AppIconResults icons) {
  auto owner = weakModel.lock();
  if (!owner) co_return;
  std::shared_ptr<const IconImageDecoding> decoder = owner->readSession().iconImageDecoderPointer();
  exec::ThreadPool& pool = owner->pool_;
  // Nothing holds the model while the artwork is decoded.
  owner.reset();
  auto decode = [&layout, &icons, decoder](std::stop_token) { return decodeArtwork(layout, icons, *decoder); };
  ArtworkImages images = co_await exec::onPool(pool, decode);
  const auto model = weakModel.lock();
  // The artwork is dropped if the model is gone or another Read has set a new generation in the
  // meantime; it would otherwise replace that Read's images.
  if (!model || model->readSession().artworkGeneration() != generation) co_return;
  model->readSession().artwork.set(std::move(images));
}

// Publishes one of four states: nothing to recover for, snapshot found, snapshot missing, or store
// unavailable. The snapshot and both flags are written together in each, so no value is left over
// from an earlier Read.
void WorkspaceModel::refreshRecoveryState() {
  const std::optional<model::ImportedCustomization>& read = readSession().capture.get();
  std::optional<model::DeviceLayoutState> state;
  if (applyCoordinator_ && read) state = model::tryCapturedDeviceLayoutState(read->layout);
  if (!state) {
    apply().previousLayoutSnapshot.set(std::nullopt);
    apply().recoveryStoreUnavailable.set(false);
    apply().initialReadTargetMissing.set(false);
    return;
  }
  // Missing is the default because two cases reach the end without a throw: a layout with no
  // acquisition, and a lookup that finds no snapshot.
  bool missing = true;
  try {
    if (read->layout.acquisition) {
      std::optional<stores::LayoutRecoverySnapshot> snapshot =
          applyCoordinator_->initialReadSnapshot(state->identity, read->layout.acquisition->captureID);
      if (snapshot) {
        apply().previousLayoutSnapshot.set(std::move(snapshot));
        apply().recoveryStoreUnavailable.set(false);
        apply().initialReadTargetMissing.set(false);
        return;
      }
    }
  } catch (const model::ApplyRecoveryError& error) {
    // Only this error case means that the snapshot is absent. Any other failure leaves the
    // question open and is shown as an unavailable store.
    missing = error.errorCase() == model::ApplyRecoveryErrorCase::initialReadMissing;
  } catch (...) {
    missing = false;
  }
  apply().previousLayoutSnapshot.set(std::nullopt);
  apply().initialReadTargetMissing.set(missing);
  apply().recoveryStoreUnavailable.set(!missing);
}

// Pruning is skipped while write receipts are pending, and also when they cannot be listed.
void WorkspaceModel::pruneOlderCaptures(const std::optional<std::string>& captureID) {
  if (isPracticeSession_ || !captureID || !coordinator_) return;
  try {
    if (!pendingWriteReceipts().empty()) return;
  } catch (...) {
    return;
  }
  exec::spawn(executor_, pruneCaptures(weak_from_this(), coordinator_, dependencies_.draftStore, *captureID), {},
              [](exec::Result<void>) {});
}

exec::Task<void> WorkspaceModel::pruneCaptures(std::weak_ptr<WorkspaceModel> weakModel,
                                               std::shared_ptr<reading::LiveCustomizationCoordinator> coordinator,
                                               std::shared_ptr<stores::DraftSnapshotStore> draftStore,
                                               std::string captureID) {
  // The strong reference lasts only for this statement, so the model may go away while the
  // captures are being pruned.
  if (auto model = weakModel.lock(); model && model->draftPersistence_) {
    // The flush lets the saved draft name the current capture before it is protected.
    co_await model->draftPersistence_->flush(std::chrono::seconds(5));
  }
  // Called on a pool thread; a load error reaches the pruning, which then removes nothing.
  std::function<std::vector<std::string>()> protectedCaptures = [draftStore]() -> std::vector<std::string> {
    if (!draftStore) return {};
    const std::optional<stores::LocalDraftSnapshot> saved = draftStore->load();
    if (!saved) return {};
    return {saved->captureID};
  };
  exec::Task<std::vector<std::string>> prune =
      coordinator->retainCaptures(std::move(captureID), std::move(protectedCaptures));
  co_await std::move(prune);
}

}  // namespace tessaloom::workspace
