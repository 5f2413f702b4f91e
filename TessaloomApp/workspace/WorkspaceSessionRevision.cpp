// The session revision, the rules that fire on writing the ruled fields, the bookkeeping
// every draft change goes through, and the resume of the draft saved by an earlier run.
#include <chrono>
#include <functional>
#include <map>
#include <utility>

#include "TessaloomApp/workspace/DraftSnapshotPersistenceCoordinator.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceArtwork.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"

namespace tessaloom::workspace {

namespace {

bool equalIgnoringAcquisition(const model::Layout& a, const model::Layout& b) {
  if (a == b) return true;
  model::Layout first = a;
  model::Layout second = b;
  first.acquisition.reset();
  second.acquisition.reset();
  return first == second;
}

AnalyticsOptimizationMode analyticsMode(editor::OrganizationMode mode) {
  return mode == editor::OrganizationMode::totalEfficiency ? AnalyticsOptimizationMode::efficiency
                                                           : AnalyticsOptimizationMode::preserve;
}

}  // namespace

// ---- Session revision ------------------------------------------------------------------------

void WorkspaceModel::setSessionRevision(uint64_t revision) {
  const bool changed = revision != sessionRevision_;
  sessionRevision_ = revision;
  if (!changed) return;
  if (WorkspaceAgentTools* tools = agentTools()) tools->clearIconPageCursors();
  cachedLayoutSwipeComparison_.reset();
}

void WorkspaceModel::advanceSessionRevision() {
  sessionRevision_ += 1;
  if (WorkspaceAgentTools* tools = agentTools()) tools->clearIconPageCursors();
  cachedLayoutSwipeComparison_.reset();
}

void WorkspaceModel::setArtworkGeneration(crypto::Uuid generation) {
  const bool changed = generation != artworkGeneration_;
  artworkGeneration_ = generation;
  if (!changed) return;
  if (WorkspaceAgentTools* tools = agentTools()) tools->clearIconPageCursors();
}

void WorkspaceModel::notePreferencesUpdated() { advanceSessionRevision(); }

AnalysisPreferences WorkspaceModel::currentAnalysisPreferences() const {
  return {organizationMode_.get(),         placementPreference_.get(), keepDockAppsUnchanged_.get(),
          pageOrderMinimizesSwipes_.get(), preferredReachX_.get(),     preferredReachY_.get()};
}

agent::JSONValue WorkspaceModel::sessionRevisionValue() const {
  return agent::JSONValue(static_cast<double>(sessionRevision_));
}

// ---- Ruled fields ----------------------------------------------------------------------------

void WorkspaceModel::setEditor(std::optional<editor::LayoutEditor> editor) {
  std::optional<editor::LayoutEditor> previous = editor_.get();
  editor_.set(std::move(editor));
  noteDraftEdited(previous);
}

void WorkspaceModel::setEditorAs(DraftAnalyticsMutation mutation, std::optional<editor::LayoutEditor> editor) {
  draftAnalyticsMutation_ = mutation;
  setEditor(std::move(editor));
  draftAnalyticsMutation_ = {DraftAnalyticsMutation::Kind::manual};
}

void WorkspaceModel::setPageRenameID(std::optional<std::string> pageID) {
  const bool changed = pageID != pageRenameID_.get();
  pageRenameID_.set(std::move(pageID));
  if (changed) advanceSessionRevision();
}

void WorkspaceModel::setPageRenameDraft(std::string draft) {
  const bool wasPending = hasPendingRename();
  pageRenameDraft_.set(std::move(draft));
  if (hasPendingRename() != wasPending) advanceSessionRevision();
}

void WorkspaceModel::setFolderNaming(bool naming) {
  const bool changed = naming != folderNaming_.get();
  folderNaming_.set(naming);
  if (changed) advanceSessionRevision();
}

void WorkspaceModel::setFolderNameDraft(std::string draft) {
  const bool wasPending = hasPendingRename();
  folderNameDraft_.set(std::move(draft));
  if (hasPendingRename() != wasPending) advanceSessionRevision();
}

void WorkspaceModel::setFolderCreation(std::optional<editor::FolderCreationSession> session) {
  folderCreation_.set(std::move(session));
  advanceSessionRevision();
}

void WorkspaceModel::setWriteMessage(std::optional<std::string> message) {
  writeMessage_.set(std::move(message));
  apply().writeResultSummary.set(std::nullopt);
}

template <typename T>
void WorkspaceModel::setAnalysisPreference(exec::Published<T>& preference, T value) {
  const T previous = preference.get();
  preference.set(std::move(value));
  if (preference.get() == previous) return;
  advanceSessionRevision();
  const bool wasAnalyzing = analysis().analyzing.get();
  analysis().cancelAnalysis();
  if (wasAnalyzing) analysis().analysisMessage.set("The draft changed. Run the preview again.");
}

void WorkspaceModel::setOrganizationMode(editor::OrganizationMode mode) {
  setAnalysisPreference(organizationMode_, mode);
}

void WorkspaceModel::setKeepDockAppsUnchanged(bool keep) { setAnalysisPreference(keepDockAppsUnchanged_, keep); }

void WorkspaceModel::setPageOrderMinimizesSwipes(bool minimizes) {
  setAnalysisPreference(pageOrderMinimizesSwipes_, minimizes);
}

void WorkspaceModel::setPlacementPreference(optimizer::PlacementPreference preference) {
  setAnalysisPreference(placementPreference_, preference);
}

void WorkspaceModel::setPreferredReachX(double x) { setAnalysisPreference(preferredReachX_, x); }

void WorkspaceModel::setPreferredReachY(double y) { setAnalysisPreference(preferredReachY_, y); }

bool WorkspaceModel::hasPendingRename(const std::optional<std::string>& pageDraft,
                                      const std::optional<std::string>& folderDraft) const {
  const std::optional<editor::LayoutEditor>& draftEditor = editor_.get();
  if (const std::optional<std::string>& pageID = pageRenameID_.get()) {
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

void WorkspaceModel::noteDraftEdited(const std::optional<editor::LayoutEditor>& previousEditor) {
  editorDidChange(previousEditor);
  setSessionRevision(sessionRevision_ + 1);
  if (!apply().isApplying.get()) {
    if (writeMessage_.get()) setWriteMessage(std::nullopt);
    if (apply().applyFeedback.get()) apply().applyFeedback.set(std::nullopt);
  }
  captureDidChange();
}

void WorkspaceModel::editorDidChange(const std::optional<editor::LayoutEditor>& previousEditor) {
  if (isPracticeSession_) return;
  const std::optional<editor::LayoutEditor>& currentEditor = editor_.get();
  if (!previousEditor || !currentEditor) {
    draftAnalyticsProvenance_ = {};
    draftAnalyticsHistory_.clear();
    manualDraftEditTracked_ = false;
    return;
  }
  if (equalIgnoringAcquisition(previousEditor->current(), currentEditor->current())) return;

  switch (draftAnalyticsMutation_.kind) {
    case DraftAnalyticsMutation::Kind::undo:
      if (draftAnalyticsHistory_.empty()) {
        draftAnalyticsProvenance_ = {};
      } else {
        draftAnalyticsProvenance_ = draftAnalyticsHistory_.back();
        draftAnalyticsHistory_.pop_back();
      }
      break;
    case DraftAnalyticsMutation::Kind::reset:
      draftAnalyticsHistory_.push_back(draftAnalyticsProvenance_);
      draftAnalyticsProvenance_ = {};
      break;
    case DraftAnalyticsMutation::Kind::optimization:
      draftAnalyticsHistory_.push_back(draftAnalyticsProvenance_);
      draftAnalyticsProvenance_ = {analyticsMode(draftAnalyticsMutation_.mode), false};
      break;
    case DraftAnalyticsMutation::Kind::manual:
      draftAnalyticsHistory_.push_back(draftAnalyticsProvenance_);
      if (draftAnalyticsProvenance_.mode != AnalyticsOptimizationMode::none) {
        draftAnalyticsProvenance_.manualEditsAfterOptimization = true;
      }
      if (!manualDraftEditTracked_) {
        manualDraftEditTracked_ = true;
        productAnalytics_->record(ProductAnalyticsSignal::manualDraftEdited());
      }
      break;
  }
}

void WorkspaceModel::captureDidChange() {
  if (isPracticeSession_ || !draftPersistence_) return;
  const std::optional<model::ImportedCustomization>& read = capture.get();
  const std::optional<editor::LayoutEditor>& draftEditor = editor_.get();
  if (!read || !draftEditor) return;
  std::optional<stores::LocalDraftSnapshot> snapshot =
      DraftSnapshotPersistenceCoordinator::makeSnapshot(*read, draftEditor->current(), dependencies_.wallClock());
  if (!snapshot) return;
  draftPersistenceMessage.set(std::nullopt);
  draftPersistence_->schedule(std::move(*snapshot));
}

void WorkspaceModel::resetDraftState(bool preservingActivity) {
  analysis().cancelAnalysis();
  if (!preservingActivity) {
    analysis().clearPhoneActivity();
    analysis().analysisActivity.set(std::nullopt);
  }
  analysis().analysisResult.set(std::nullopt);
  analysis().forgetAnalysisResultLayout();
  analysis().analysisMessage.set(std::nullopt);

  closeTransientEdits();

  setEditor(std::nullopt);
  editingGeneration.set(crypto::Uuid::random());
  editMessage.set(std::nullopt);
}

// ---- The saved draft ---------------------------------------------------------------------------

void WorkspaceModel::resumeSavedDraft() {
  if (isPracticeSession_ || !draftPersistence_) return;
  std::optional<DraftSnapshotPersistenceCoordinator::RestoredDraft> restored;
  try {
    restored = draftPersistence_->restore();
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

  capture.set(draft->capture);
  setEditor(draft->editor);

  std::map<std::string, model::WidgetAppLabel> labels;
  for (auto& [widgetID, label] : model::WidgetLabelResolver::labels(draft->snapshot.draft)) {
    labels.emplace(widgetID, std::move(label));
  }
  widgetLabels.set(std::move(labels));

  const crypto::Uuid generation = crypto::Uuid::random();
  setArtworkGeneration(generation);
  exec::spawn(executor_, resumedArtwork(weak_from_this(), generation, draft->snapshot.source, draft->snapshot.icons),
              {}, [](exec::Result<void>) {});

  draftFromEarlierRun = true;
  draftPersistenceMessage.set("Resumed the saved local draft. No iPhone action was started.");

  if (applyCoordinator_) {
    try {
      if (applyCoordinator_->hasSnapshotSinceInitialRead(draft->snapshot.source)) {
        apply().requiresFreshReadAfterWrite.set(true);
        draftPersistenceMessage.set(
            "Resumed your saved draft. Your iPhone changed after this draft's Read, so read your iPhone again before "
            "Apply.");
      }
    } catch (...) {
      apply().requiresFreshReadAfterWrite.set(true);
      draftPersistenceMessage.set(
          "Resumed your saved draft. Tessaloom couldn't check whether your iPhone changed since this draft's Read, "
          "so read your iPhone again before Apply.");
    }
  }
  refreshRecoveryState();
}

exec::Task<void> WorkspaceModel::resumedArtwork(std::weak_ptr<WorkspaceModel> weakModel, crypto::Uuid generation,
                                                model::Layout layout, model::AppIconResults icons) {
  auto owner = weakModel.lock();
  if (!owner) co_return;
  std::shared_ptr<const IconImageDecoding> decoder = owner->iconImageDecoderPointer();
  exec::ThreadPool& pool = owner->pool_;
  // Nothing holds the model while the artwork is decoded.
  owner.reset();
  auto decode = [&layout, &icons, decoder](std::stop_token) { return decodeArtwork(layout, icons, *decoder); };
  ArtworkImages images = co_await exec::onPool(pool, decode);
  const auto model = weakModel.lock();
  if (!model || model->artworkGeneration_ != generation) co_return;
  model->artwork.set(std::move(images));
}

void WorkspaceModel::refreshRecoveryState() {
  const std::optional<model::ImportedCustomization>& read = capture.get();
  std::optional<model::DeviceLayoutState> state;
  if (applyCoordinator_ && read) state = model::tryCapturedDeviceLayoutState(read->layout);
  if (!state) {
    apply().previousLayoutSnapshot.set(std::nullopt);
    apply().recoveryStoreUnavailable.set(false);
    apply().initialReadTargetMissing.set(false);
    return;
  }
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
    missing = error.errorCase() == model::ApplyRecoveryErrorCase::initialReadMissing;
  } catch (...) {
    missing = false;
  }
  apply().previousLayoutSnapshot.set(std::nullopt);
  apply().initialReadTargetMissing.set(missing);
  apply().recoveryStoreUnavailable.set(!missing);
}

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
