// The application's central model: one object that holds the whole workspace session (the
// loaded Read and its draft, phone activity and the preview, every transient edit, the
// Apply and recovery state, the Read machinery) and publishes it to the views, the
// walkthrough and the agent tools. It lives on the main executor and is owned by a
// shared_ptr; every closure it hands out holds it weakly and does nothing once it is gone.
//
// Published fields notify their subscribers before every assignment. Fields whose writes
// carry a rule (the session revision, the draft-change chain, the preview preferences) are
// private and written through their setters, so the rule fires whoever writes them. Every
// advance of the session revision empties the agent tools' icon cursors and the cached
// swipe comparison. Late results are kept only while the stamp they were started under
// (the read operation, artwork, activity import or analysis generation, the revision) is
// unchanged.
//
// It is made by `make` (the designated initialiser, over WorkspaceModelDependencies) or by
// `makeDefault` (the stores under the data root, the private temporary base, the packaged
// runtime and device selection found from the running program's application folder). A
// practice session is a second model over the walkthrough's sample world.
//
// Where each part lives (one topic per source):
//   WorkspaceModel.cpp, WorkspaceModelDefault.cpp   construction, makeDefault
//   WorkspaceSessionRevision.cpp,
//   DraftSnapshotPersistenceCoordinator             the revision, the ruled setters, the
//                                                   draft and its saves on a thread of their own
//   WorkspaceEditClosing.cpp, WorkspaceGates.cpp    closing edits, Undo, Reset; busy gates,
//                                                   the update session, the quit wait
//   WorkspaceSnapshots.cpp, WorkspaceRecentReads.cpp,
//   WorkspaceLocalData.cpp                          saved Reads, recent Reads, local data
//   WorkspaceReadStart.cpp, WorkspaceLiveReadObservation.cpp,
//   WorkspaceReadAcceptance.cpp, WorkspaceArtwork  the Read, its capture, its acceptance,
//                                                   the icons
//   WorkspaceApplyEntry.cpp, WorkspaceApplyReview.cpp,
//   WorkspaceApplyWrite.cpp, WorkspaceInventoryEvidence.cpp,
//   WorkspaceApplyPresentation                      the Apply: entry, review, write, texts
//   WorkspacePageEdits.cpp, WorkspacePageReorder.cpp, WorkspaceFolderEdits.cpp,
//   WorkspaceFolderGestures.cpp, WorkspaceItemCarry.cpp, WorkspacePickup.cpp,
//   WorkspaceGroupCarry.cpp                         canvas edits (each publishes one edited
//                                                   copy of the editor)
//   WorkspacePracticePreset, WorkspacePracticePresets.cpp,
//   WorkspaceStatusLines.cpp                        practice presets, status lines
// Parts with a header of their own (reached through the accessor of the same name):
//   WorkspacePractice (WorkspacePracticePresets.cpp) the walkthrough's practice state, the
//                                                   lesson presets
//   WorkspaceAnalysis (WorkspaceActivity.cpp,       phone activity: Sync Phone Data, activity
//   WorkspacePreview.cpp, PhoneActivityReadService, imports; the optimiser run, the swipe
//   LayoutSwipeComparison)                          comparison (WorkspacePreview.cpp also
//                                                   holds the model's workingLayout)
//   WorkspaceApply (WorkspaceApplyEntry.cpp,        the Apply and recovery state, entry,
//   WorkspaceApplyReview.cpp, WorkspaceApplyWrite.cpp, review, write, settling and
//   WorkspaceInventoryEvidence.cpp)                 installed-app evidence
// The types the model is built with are in WorkspaceModelDependencies.h.
// What it asks of the layers above it is in WorkspaceNeighbours.h.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomApp/workspace/CarriedPointerMotion.h"
#include "TessaloomApp/workspace/LayoutSwipeComparison.h"
#include "TessaloomApp/workspace/PhoneActivityReadService.h"
#include "TessaloomApp/workspace/WorkspaceApplyPresentation.h"
#include "TessaloomApp/workspace/WorkspaceArtwork.h"
#include "TessaloomApp/workspace/WorkspaceModelDependencies.h"
#include "TessaloomApp/workspace/WorkspaceModelTypes.h"
#include "TessaloomApp/workspace/WorkspaceNeighbours.h"
#include "TessaloomApp/workspace/WorkspacePracticePreset.h"
#include "TessaloomApp/workspace/WorkspaceRestoreReadDialog.h"
#include "TessaloomApp/workspace/WorkspaceTaskHandle.h"
#include "TessaloomLayout/activity/BiomePhoneActivityReader.h"
#include "TessaloomLayout/activity/PhoneActivitySnapshot.h"
#include "TessaloomLayout/activity/UsageActivityAnalysis.h"
#include "TessaloomLayout/apply/ApplyRecoveryCoordinator.h"
#include "TessaloomLayout/editor/FolderCreationSession.h"
#include "TessaloomLayout/editor/FolderViewing.h"
#include "TessaloomLayout/editor/ItemGroupMoveSession.h"
#include "TessaloomLayout/editor/ItemMoveSession.h"
#include "TessaloomLayout/editor/LayoutEditor.h"
#include "TessaloomLayout/editor/PageReorder.h"
#include "TessaloomLayout/model/CanvasGeometry.h"
#include "TessaloomLayout/model/CaptureImport.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/model/WidgetLabels.h"
#include "TessaloomLayout/optimizer/OptimizationTypes.h"
#include "TessaloomLayout/reading/CustomerReaderProvisioning.h"
#include "TessaloomLayout/reading/CustomerReaderRuntime.h"
#include "TessaloomLayout/reading/LiveCustomizationCoordinator.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "TessaloomLayout/reading/LiveCustomizationReaderConfiguration.h"
#include "TessaloomLayout/stores/DraftSnapshotStore.h"
#include "TessaloomLayout/stores/FileRecentReadStore.h"
#include "TessaloomLayout/stores/RecentReadRestore.h"
#include "TessaloomLayout/stores/RecoverySnapshotRecords.h"
#include "agent-protocol/JSONValue.h"
#include "platform/crypto/Uuid.h"
#include "platform/exec/MainExecutor.h"
#include "platform/exec/Published.h"
#include "platform/exec/Task.h"
#include "platform/exec/ThreadPool.h"

namespace tessaloom::workspace {

class DraftSnapshotPersistenceCoordinator;
class WorkspaceAnalysis;
class WorkspaceApply;
class WorkspacePractice;
class WorkspaceModel;
struct WorkspaceWritePrompt;

class WorkspaceModel final : public std::enable_shared_from_this<WorkspaceModel> {
  // The parts of the model, each with its own header; declared first so that they outlive
  // everything else the model holds.
  std::unique_ptr<WorkspacePractice> practice_;
  std::unique_ptr<WorkspaceAnalysis> analysis_;
  std::unique_ptr<WorkspaceApply> apply_;

 public:
  // ---- Parts --------------------------------------------------------------------------------
  // The walkthrough's practice state and the lesson presets.
  WorkspacePractice& practice() { return *practice_; }
  const WorkspacePractice& practice() const { return *practice_; }
  // Phone activity and the optimisation preview made from it.
  WorkspaceAnalysis& analysis() { return *analysis_; }
  const WorkspaceAnalysis& analysis() const { return *analysis_; }
  // The Apply and recovery: entry, review, write, settling, installed-app evidence.
  WorkspaceApply& apply() { return *apply_; }
  const WorkspaceApply& apply() const { return *apply_; }

  // The designated initialiser.
  static std::shared_ptr<WorkspaceModel> make(WorkspaceModelDependencies dependencies);
  WorkspaceModel(const WorkspaceModel&) = delete;
  WorkspaceModel& operator=(const WorkspaceModel&) = delete;
  ~WorkspaceModel();

  // ---- Agent access and application shell ----------------------------------------------
  std::string agentInstanceID;
  crypto::Uuid agentWriteOperationID;
  std::function<agent::JSONValue()> agentManualUpdate;
  exec::Published<WorkspaceButtonGuidance> buttonGuidance;
  bool guidanceOptimizationPanelVisible = true;
  std::optional<agent::JSONValue> agentWriteOutcome;
  bool quitRequested = false;
  exec::Published<bool> updateSessionActive{false};

  // ---- Session, Read and draft ---------------------------------------------------------
  exec::Published<std::optional<model::ImportedCustomization>> capture;
  exec::Published<crypto::Uuid> readAcceptanceToken;
  exec::Published<std::map<std::string, std::shared_ptr<const IconImage>>> artwork;
  exec::Published<std::map<std::string, model::WidgetAppLabel>> widgetLabels;
  exec::Published<bool> inventoryAugmentationInProgress{false};
  exec::Published<std::optional<std::string>> draftPersistenceMessage;
  bool draftFromEarlierRun = false;
  exec::Published<bool> preparingArtwork{false};
  exec::Published<bool> setupFailed{false};

  // ---- Editing state ---------------------------------------------------------------------------
  exec::Published<std::optional<editor::PageReorderSession>> pagePickup;
  exec::Published<double> carriedPageX{0};
  exec::Published<crypto::Uuid> editingGeneration;
  exec::Published<std::optional<std::string>> editMessage;
  exec::Published<std::optional<std::string>> lastInsertedPageID;
  exec::Published<std::optional<editor::FolderViewingSession>> openFolder;
  exec::Published<std::optional<editor::ItemMoveSession>> itemPickup;
  exec::Published<std::optional<editor::ItemGroupMoveSession>> groupPickup;
  exec::Published<std::optional<crypto::Uuid>> itemCarryID;
  exec::Published<std::optional<model::MoveDestination>> itemTarget;
  exec::Published<std::optional<editor::ItemGroupDestination>> groupTarget;
  exec::Published<std::optional<ItemGroupMarqueePresentation>> marqueeSelection;
  CarriedPointerMotion carriedPointerMotion;
  exec::Published<bool> carriedItemInBank{false};
  exec::Published<std::optional<model::Size>> carriedAppFrameSize;
  exec::Published<std::optional<WidgetTargetFeedback>> blockedWidgetTarget;
  exec::Published<std::optional<int>> folderIntakeSlot;
  std::optional<std::string> renamingFolderID;
  model::Point newFolderAnchor;
  model::Point itemGripFraction;
  double pickupGripFraction = 0;
  std::optional<editor::FolderCreationSession> draftBeforeGroupRelease;

  // ---- The Read machinery --------------------------------------------------------------------
  exec::Published<bool> provisioningRead{false};
  exec::Published<bool> readCancelled{false};
  exec::Published<std::optional<reading::LiveCustomizationReadError>> provisioningFailure;
  exec::Published<bool> readFailureCanChooseIPhone{false};
  std::optional<std::string> readTargetOSVersion;

  // ---- Fields whose writes carry a rule --------------------------------------------------
  const exec::Published<std::optional<editor::LayoutEditor>>& editor() const { return editor_; }
  // Publishes the new editor and runs the draft-change step once with the previous one.
  void setEditor(std::optional<editor::LayoutEditor> editor);
  const exec::Published<std::optional<std::string>>& pageRenameID() const { return pageRenameID_; }
  void setPageRenameID(std::optional<std::string> pageID);
  const exec::Published<std::string>& pageRenameDraft() const { return pageRenameDraft_; }
  void setPageRenameDraft(std::string draft);
  const exec::Published<std::optional<editor::FolderCreationSession>>& folderCreation() const {
    return folderCreation_;
  }
  void setFolderCreation(std::optional<editor::FolderCreationSession> session);
  const exec::Published<bool>& folderNaming() const { return folderNaming_; }
  void setFolderNaming(bool naming);
  const exec::Published<std::string>& folderNameDraft() const { return folderNameDraft_; }
  void setFolderNameDraft(std::string draft);
  const exec::Published<editor::OrganizationMode>& organizationMode() const { return organizationMode_; }
  void setOrganizationMode(editor::OrganizationMode mode);
  const exec::Published<bool>& keepDockAppsUnchanged() const { return keepDockAppsUnchanged_; }
  void setKeepDockAppsUnchanged(bool keep);
  const exec::Published<bool>& pageOrderMinimizesSwipes() const { return pageOrderMinimizesSwipes_; }
  void setPageOrderMinimizesSwipes(bool minimizes);
  const exec::Published<optimizer::PlacementPreference>& placementPreference() const { return placementPreference_; }
  void setPlacementPreference(optimizer::PlacementPreference preference);
  const exec::Published<double>& preferredReachX() const { return preferredReachX_; }
  void setPreferredReachX(double x);
  const exec::Published<double>& preferredReachY() const { return preferredReachY_; }
  void setPreferredReachY(double y);
  // Every write also clears writeResultSummary.
  const exec::Published<std::optional<std::string>>& writeMessage() const { return writeMessage_; }
  void setWriteMessage(std::optional<std::string> message);

  // ---- Session revision -----------------------------------------------------------------------
  uint64_t sessionRevision() const { return sessionRevision_; }
  void setSessionRevision(uint64_t revision);
  void advanceSessionRevision();
  const crypto::Uuid& artworkGeneration() const { return artworkGeneration_; }
  void setArtworkGeneration(crypto::Uuid generation);

  // ---- Collaborators -----------------------------------------------------------------------------
  bool isPracticeSession() const { return isPracticeSession_; }
  WorkspaceAgentTools* agentTools();
  reading::LiveCustomizationCoordinator* coordinator() const { return coordinator_.get(); }
  apply::ApplyRecoveryCoordinator* applyCoordinator() const { return applyCoordinator_.get(); }
  reading::CustomerReaderProvisioning* customerProvisioning() const { return customerProvisioning_.get(); }
  const reading::CustomerReaderRuntime* customerRuntime() const { return customerRuntime_.get(); }
  stores::RecoverySnapshotStore* operationRecoveryStore() const { return operationRecoveryStore_.get(); }
  stores::FileRecentReadStore* recentReadStore() const { return recentReadStore_.get(); }
  DraftSnapshotPersistenceCoordinator* draftPersistence() const { return draftPersistence_.get(); }
  const std::optional<std::filesystem::path>& localDataRoot() const { return localDataRoot_; }
  // The AI-client integration, when the application has one.
  AgentIntegration* agentIntegration() const { return agentIntegration_.get(); }
  // The usage analytics the model reports to (the Settings page's switch goes to it too).
  const std::shared_ptr<ProductAnalytics>& productAnalytics() const { return productAnalytics_; }
  // The owner's stored preferences; null without a store.
  WorkspacePreferenceValues* preferencesStore() const { return dependencies_.preferencesStore.get(); }
  // The dedicated reader's configuration the model was made with; none in customer mode.
  const std::optional<reading::LiveCustomizationReaderConfiguration>& dedicatedReaderConfiguration() const {
    return dedicatedReaderConfiguration_;
  }

  // ==== Construction, draft bookkeeping, edit closing and gates ====

  // -- Construction --
  // The application's model: stores under the data root, the stale Apply work sweep, and
  // the packaged reader when it verifies. Never fails; what cannot be set up is left absent
  // and `setupFailed` says whether a phone can be read. `locations` replaces what the
  // factory would find itself (tests pass their own). `dialogs` are the owner's dialogs as
  // the window installs them; a missing one answers no. `compose` adds the host's own parts
  // (such as the agent integration) to the dependencies just before the model is made.
  static std::shared_ptr<WorkspaceModel> makeDefault(
      exec::MainExecutor& executor, exec::ThreadPool& pool, WorkspaceDefaultLocations locations = {},
      WorkspaceDialogs dialogs = {}, const std::function<void(WorkspaceModelDependencies&)>& compose = {});
  // Best effort: `directory` and its parent become private folders (created 0700 when
  // missing; an existing one must be no link and the user's own, and is set to 0700).
  static void ensurePrivateRecoveryDirectory(const std::filesystem::path& directory);
  // The current date in seconds since 2001-01-01 UTC: the wall clock unless one is given.
  static double currentDate();
  // The copy a window shows for the discard question when it has no request of its own:
  // clearing for clear_session, else read_iphone, with a working draft assumed.
  static WorkspaceSnapshotPromptCopy defaultDiscardPromptCopy(const SnapshotDiscardAction& action);
  // Forwards the Apply coordinator's write phases to the model; replaces an earlier callback.
  void observeApplyCoordinator();
  // A write phase reported by the Apply coordinator; ignored unless an Apply runs.
  void applyProgressDidChange(apply::LayoutWritePhase phase);

  // -- Session revision and the rules of the ruled fields --
  // The agent tools stored new preferences: advances the revision.
  void notePreferencesUpdated();
  AnalysisPreferences currentAnalysisPreferences() const;
  // The revision as a JSON number, for agent replies.
  agent::JSONValue sessionRevisionValue() const;
  bool hasReadProvisioning() const { return customerProvisioning_ != nullptr; }
  // Whether a page or folder name field is open and its text (the given draft in place of
  // the stored one) differs from the current name.
  bool hasPendingRename(const std::optional<std::string>& pageDraft = std::nullopt,
                        const std::optional<std::string>& folderDraft = std::nullopt) const;

  // -- Draft bookkeeping --
  // The step every replacement of the editor goes through (setEditor runs it): analytics
  // provenance, revision + 1, stale write messages, draft save.
  void noteDraftEdited(const std::optional<editor::LayoutEditor>& previousEditor);
  // Replaces the editor as a change of a special kind for the draft analytics (an installed
  // preview, Undo, Reset, a restored Read); the kind rests at manual again afterwards.
  void setEditorAs(DraftAnalyticsMutation mutation, std::optional<editor::LayoutEditor> editor);
  // Schedules the background save of the current draft, when there is one to save.
  void captureDidChange();
  // Clears everything bound to the current draft and closes the editor.
  void resetDraftState(bool preservingActivity);
  // Once, at the end of construction: resumes the draft saved by an earlier run.
  void resumeSavedDraft();
  // Recomputes previousLayoutSnapshot, recoveryStoreUnavailable and initialReadTargetMissing.
  void refreshRecoveryState();
  // After a Read is accepted: lets the reader prune older captures, keeping the saved
  // draft's; nothing while an earlier write is unresolved.
  void pruneOlderCaptures(const std::optional<std::string>& captureID);
  const DraftAnalyticsProvenance& draftAnalyticsProvenance() const { return draftAnalyticsProvenance_; }

  // -- Edit closing, Undo and Reset --
  void cancelPageRename();
  void cancelFolderNaming();
  void cancelPagePickup();
  // Ends every carry, target and selection; publishes only what changes.
  void clearCarryAndSelection();
  // Closes folder naming, the carry, the open folder and a folder creation.
  void cancelEditing();
  // Drops the item and group carry, putting back a folder creation set aside for a group
  // release; leaves the marquee and the widget feedback.
  void clearCarryState();
  // Shows or withdraws the widget refusal feedback, keeping editMessage in step.
  void setBlockedWidgetTarget(std::optional<WidgetTargetFeedback> feedback);
  void undoEdit();
  void resetDraft();
  bool canUndo() const;
  // The draft differs from its Read, Undo is possible, a folder is being created, or a
  // rename is pending.
  bool hasUnsavedWork() const;
  std::optional<CachedItemMoveTarget> cachedItemMoveTarget;
  std::optional<CachedGroupMoveTarget> cachedGroupMoveTarget;

  // -- Gates --
  // The loaded capture's identifier, else agentInstanceID.
  std::string sessionID() const;
  // The phone is being read or written (a Read in progress, an Apply, or its confirmation).
  bool isDeviceBusy() const;
  // A prompt asks whether unsaved work may be discarded.
  bool confirmingDiscard() const { return confirmingDiscard_; }
  // No Read-side task, edit, prompt, update or quit is in progress.
  bool isIdle() const;
  // Whether a Read, a device discovery or a device selection may start.
  bool canStartDeviceOperation() const;
  bool isReadRunning() const;
  // A capture is loaded but no Apply coordinator was prepared and none failed to be.
  bool needsApplySetup() const;
  // Why an app update must wait; none when it may start.
  std::optional<std::string> appUpdateRefusal() const;
  bool beginUpdateSession();
  // Marks the quit and waits, polling every 20 ms on the executor's clock, until no Apply
  // runs or `timeout` has passed.
  exec::Task<void> prepareToQuit(exec::Clock::duration timeout);
  // Waits until pending draft saves are written or `timeout` has passed.
  exec::Task<void> flushDraftPersistence(exec::Clock::duration timeout);
  bool hasPendingDraftPersistence() const;
  // Installs an agent edit as the draft.
  void replaceEditor(editor::LayoutEditor editor);

  // ==== end ====

  // ==== Draft persistence, saved Reads, clearing and local data ====

  // -- Saved Reads --
  // The saved Reads, newest first; empty without a recent-read store.
  std::vector<stores::RecentRead> recentReads() const;
  // Outside practice, with a recent-read store, idle, not applying, a Read and an editor.
  bool canRestoreSavedRead() const;
  // Lays the saved Read `id` over the current Read as the new draft (undoable), closing
  // every open edit; false, with the reason in editMessage, when it cannot.
  bool restoreSavedRead(const std::string& id);
  // The initial-Read recovery snapshot retained for the Read `layout`, checked again. Throws
  // the derivation's errors, ApplyRecoveryError initialReadMissing when none is retained,
  // and the coordinator's check errors.
  static stores::LayoutRecoverySnapshot initialReadRecoverySnapshot(const model::Layout& layout,
                                                                    apply::ApplyRecoveryCoordinator& coordinator);
  // How initialReadRecoverySnapshot ends for the loaded Read: none when it checks out (or
  // there is no Read or Apply coordinator), else what it threw. Over a WatchedRecoveryStore
  // an ApplyRecoveryError other than recoveryNotDurable is kept until the store changes, and
  // so is success, so the status queries read no disk while nothing changes; over any other
  // store, and after any other failure, it is read afresh. The Apply itself always reads
  // afresh.
  std::exception_ptr initialReadCheckFailure() const;
  // Whether a write of the loaded Read's session is still unresolved: initialReadCheckFailure
  // is currentSessionUnresolved (the initial Read is retained and an unsuperseded write
  // receipt stands against it).
  bool currentSessionWriteUnresolved() const;

  // -- Discarding and clearing the snapshot --
  // Whether the loaded snapshot may be discarded now: asks the owner (or consumes an AI
  // client's approval) when there is unsaved work; false when the session or the artwork
  // changed while asking.
  exec::Task<bool> confirmDiscardingSnapshot(SnapshotDiscardAction action,
                                             std::optional<std::string> deviceIdentifier = std::nullopt);
  // The window's and the agent tools' Clear: unless busy, asks and then clears.
  exec::Task<void> requestClearSnapshot();
  // Drops the loaded snapshot and removes the saved draft; never talks to the phone.
  void clearSnapshot();

  // -- Recent Reads --
  // Saves an accepted Read as a recent Read in the background, one save after another,
  // then forgets the initial-Read snapshots of Reads no longer kept.
  void saveRecentRead(const model::Layout& layout);
  // Ends when the newest recent-Read save has ended; at once when none is running.
  exec::Task<void> awaitRecentReadSave();
  // The window's "Restore…": false when no restore is possible now (nothing shown);
  // otherwise shows the chooser, restores the chosen Read, and answers true.
  exec::Task<bool> chooseSavedRead();
  // One chooser row for `read`, given the phone and the capture loaded now.
  static WorkspaceRestoreReadDialog::Row restoreReadDialogRow(const stores::RecentRead& read,
                                                              const std::optional<std::string>& phoneIdentifier,
                                                              const std::optional<std::string>& captureID);

  // -- Local data --
  // Why local data cannot be deleted now; none when it can.
  std::optional<std::string> localDataDeletionRefusal() const;
  // The warning to show first while an earlier change to an iPhone is unconfirmed.
  std::optional<std::string> localDataDeletionWarning() const;
  // Deletes everything kept in the data folder and the AI access token; true only when the
  // folder's contents were deleted, with the sentence to show in every case.
  exec::Task<std::pair<bool, std::string>> deleteLocalData(bool warningAccepted);

  // ==== end ====

  // ==== Read start, device choice and the live read ====

  // The window's Read iPhone: does nothing while the model is busy; in practice only asks
  // the live coordinator to read; with reader provisioning starts the provisioned Read;
  // otherwise starts a live read, or records that no reader is set up.
  void readIPhone();
  // Starts the provisioned Read task unless the model is busy or has no provisioning or
  // runtime. `alwaysChooseDevice` offers the chooser even when a phone is remembered;
  // without `allowDeviceChoice` a Read that would have to ask fails with selectionRequired.
  void startProvisionedRead(bool alwaysChooseDevice, bool allowDeviceChoice);
  // Outside practice, while a provisioned Read task exists or the live coordinator reads:
  // marks the Read cancelled and stops both.
  void cancelRead();
  // The stamp of the Read started last, renewed by every start; AI clients know the Read
  // by it.
  const crypto::Uuid& readOperationID() const { return readOperationID_; }
  // A provisioned Read task is running.
  bool hasCustomerReadTask() const { return customerReadTask_.has_value(); }

  // The connected phones, for an AI client. Throws AgentActionError unsupported when no
  // device operation may start or there is no provisioning; selectionRequired when the
  // session changed meanwhile; the service's own errors unchanged.
  exec::Task<std::vector<reading::CustomerUSBDevice>> discoverDevices();
  // The phone selection the provisioning saved, read on the pool; none without one or
  // without provisioning. Throws the provisioning's unsafeStorage.
  exec::Task<std::optional<model::DeviceLayoutIdentity>> loadSelectedDevice();
  // Selects a phone for an AI client after the owner agreed to clear the snapshot; true
  // when the selection changed. The same gate as discoverDevices.
  exec::Task<bool> selectDevice(std::string identifier);
  // The model's part of selectDevice: asks before clearing, then selects; none when the
  // owner declined. The identifier must be well formed and among the phones connected
  // now before the question quotes it; otherwise invalidResponse. Throws selectionRequired
  // when the session changed during the selection (the service keeps the new selection).
  exec::Task<std::optional<model::DeviceLayoutIdentity>> switchSelectedDevice(
      std::string identifier, std::shared_ptr<reading::CustomerReaderProvisioning> provisioning);
  // Asks the owner to choose among the connected phones; the chosen identifier, or none
  // when the chooser was closed without a choice (or no chooser is installed).
  exec::Task<std::optional<std::string>> chooseReadDevice(std::vector<std::string> identifiers);
  // The chooser's labels: "Connected device • " and the last four characters, or the whole
  // identifier for every identifier whose short label is shared.
  static std::vector<std::string> readDeviceLabels(const std::vector<std::string>& identifiers);

  // The failure to show: the setup failure, else the provisioned Read's, else the live
  // coordinator's last error.
  std::optional<reading::LiveCustomizationReadError> readFailure() const;
  // The failure's sentence; for a worker-side failure on a phone whose iOS version is not
  // supported, the unsupported-version sentence instead.
  std::optional<std::string> readFailureDescription() const;
  // The whole failure text; empty without a failure.
  std::string readFailureMessage() const;
  // The title of the device status in the window.
  std::string deviceStatusTitle() const;
  // The name recorded in the loaded capture, else "iPhone".
  std::string deviceDisplayName() const;
  // The analytics failure code of a read error.
  static AnalyticsFailureCode readErrorFailureCodeIndex(const reading::LiveCustomizationReadError& error);

  // Makes the Apply coordinator ready for the phone a Read has identified: keeps the one
  // made for the same identity, else builds one over the runtime's apply worker with its
  // recovery store in <storage root>/Recovery, or records why it could not. Never throws.
  void prepareApplyCoordinator(const reading::LiveCustomizationReaderConfiguration& configuration,
                               const std::optional<model::DeviceLayoutIdentity>& identity,
                               const reading::CustomerReaderRuntime& runtime, const std::filesystem::path& storageRoot);
  // Why the Apply coordinator could not be prepared; none when it was.
  const std::optional<std::string>& applySetupFailureMessage() const { return applySetupFailureMessage_; }

  // Makes the reader of a provisioned Read; the application's default is the live reader
  // with its 200-second limit. Tests install a scripted one.
  std::function<std::shared_ptr<reading::LiveCustomizationReading>(
      const reading::LiveCustomizationReaderConfiguration&)>
      makeLiveReader;

  // Makes `coordinator` the observed live-read coordinator (none drops the observation):
  // earlier subscriptions end, and its errors and captures reach the model from now on.
  void attachLiveCoordinator(std::shared_ptr<reading::LiveCustomizationCoordinator> coordinator);
  // Announces, before it takes effect, every change of the observed coordinator (capture,
  // reading flag, status, last error) and every replacement of it, so that views of the
  // model's read-side state refresh. The value only counts the announcements.
  exec::Published<uint64_t> liveReadChanges{0};
  // Anything on the Read side busy: a provisioned Read or device operation, a live read,
  // artwork being prepared or installed apps being read.
  bool isReading() const;
  // Works out whether the window may offer to choose another connected phone after a failed
  // Read; never fails.
  exec::Task<void> refreshDeviceChoiceAvailability();

  // ==== end ====

  // ==== Read acceptance and artwork ====

  // The decoder that turns a capture's icons into images: the one the model was given,
  // else the headless one (WorkspaceArtwork.h). Used off the main executor.
  const IconImageDecoding& iconImageDecoder() const;
  std::shared_ptr<const IconImageDecoding> iconImageDecoderPointer() const;

  // Whether a draft resumed at launch from an earlier run can be carried onto a new Read:
  // kept, with the carried draft and what carrying it changed, or refused, with the
  // sentence the discard question leads with.
  struct ResumedDraftDecision {
    struct Keep {
      model::Layout draft;
      stores::RecentReadRestoreReport report;
    };
    struct Refuse {
      std::string sentence;
    };
    std::variant<Keep, Refuse> value;

    const Keep* kept() const { return std::get_if<Keep>(&value); }
    const Refuse* refused() const { return std::get_if<Refuse>(&value); }
  };
  // None unless the draft came from an earlier run and holds unsaved work.
  std::optional<ResumedDraftDecision> resumedDraftDecision(const model::ImportedCustomization& capture) const;

  // The Read completion the capture handler starts for each capture, after it stamped
  // `generation` as the artwork generation and set `preparingArtwork`: prepares the
  // artwork on the pool, asks before unsaved work is replaced, keeps the Read as the
  // initial-Read recovery snapshot and installs the new session. A newer capture, a clear,
  // a refusal or a running Apply leave the previous session exactly as it was. Holds the
  // model weakly while the artwork is prepared; ends without effect once it is gone.
  static exec::Task<void> acceptRead(std::weak_ptr<WorkspaceModel> model, model::ImportedCustomization capture,
                                     editor::LayoutEditor editor, crypto::Uuid generation,
                                     std::optional<crypto::Uuid> analyticsOperation,
                                     std::optional<OperationConsent> analyticsConsent);

  // While an AI client's read_iphone operation waits: whether its Read may replace the
  // session. Always asks the owner through the prompt centre, with the replacement copy
  // when unsaved work would be lost and the plain Read copy otherwise.
  exec::Task<bool> confirmAgentReadReplacement(crypto::Uuid generation, bool keepsResumedDraft,
                                               std::optional<std::string> refusal);

  // ==== end ====

  // ==== Preview (what belongs to the draft) ====
  // Whether the draft differs from its Read; false while an Apply runs or is confirmed.
  bool draftDiffersFromRead() const;
  // The layout the canvas shows.
  std::optional<model::Layout> workingLayout() const;
  // ==== end ====

  // ==== Pages and status lines ====

  // -- Pages --
  // The page operations below refuse silently while another interaction owns the canvas
  // (a name field, a folder being created or open, a page drag, a Read or an Apply) or
  // there is no draft; an editor refusal is one sentence in editMessage.

  // Inserts a blank Home page at gap `index` of the page list (0: before the first page;
  // the page count: after the last). A carried item or group survives: it is picked up
  // again on the new layout. The new page's identifier, or none.
  std::optional<std::string> insertPage(int64_t index);
  // Deletes the Home page `id`; its items go to the App Bank. Refused while carrying.
  void deletePage(const std::string& id);
  // Opens the name field of page `id` with its custom name, else "Page <position>".
  void beginPageRename(const std::string& id);
  // Applies the name field's text to its page and closes the field; a name that is too
  // long keeps the field open.
  void commitPageRename();

  // The page reorder drag along the page strip; x coordinates are the strip's.
  // Starts dragging page `id`, pressed at `pointerX` on its frame from `pageMinX`, `pageWidth` wide.
  void pickUpPage(const std::string& id, double pointerX, double pageMinX, double pageWidth);
  // Follows the pointer: moves the carried page and its insertion point. Ends the drag
  // silently when the pages changed under it.
  void movePageReorderInsertion(const editor::PageReorderGeometry& geometry,
                                const std::optional<model::Rect>& visibleRect, double pointerX, double pageWidth);
  // The strip paged by itself in `direction` (< 0 toward the first page, > 0 toward the
  // last, 0 none) under a still pointer: recomputes the insertion point.
  void updatePageReorderInsertion(int direction, const editor::PageReorderGeometry& geometry,
                                  const std::optional<model::Rect>& visibleRect);
  // Ends the drag and applies the new page order.
  void commitPageReorder();

  // -- Status lines --
  // The read status line beside the Read control.
  std::string readStatusText() const;
  // The feedback line under the canvas: the write message, else the edit message unless a
  // widget refusal is shown (the canvas draws that one itself); none otherwise.
  std::optional<std::string> canvasFeedbackMessage() const;

  // ==== end ====

  // ==== Folders ====

  // Where dropping the held apps on a target app would start a new folder: the layout the
  // gesture works on, the held apps in the order held, and the Home page of the target.
  struct FolderCreationTarget {
    model::Layout layout;
    std::vector<model::Item> items;
    std::string pageID;
  };
  // A new folder made from the held apps, not stored anywhere yet, or the sentence that
  // refuses it; both none when nothing is held.
  struct FolderCreationStart {
    std::optional<editor::FolderCreationSession> session;
    std::optional<std::string> message;
  };

  // -- Queries (no side effects) --
  // The folder being created, or none.
  std::optional<model::Folder> folderCreationFolder() const;
  // A folder is being created and a folder is open.
  bool isFolderCreationOpen() const;
  // The open folder as the viewer shows it (an empty intake page may be appended); none
  // when no folder is open or the working layout does not hold it.
  std::optional<model::Folder> openFolderPages() const;
  // The phone's folder page maximum clamped to 0...15; 15 when it reported none (a
  // reported 0 counts as none) or there is no working layout.
  int64_t folderPageLimit() const;
  // The identifier for a new folder: in practice, the sample folder identifier of the
  // draft; otherwise a new UUID.
  std::string newFolderIdentifier() const;
  // Nothing busy, an editor, no name field open, no folder open, nothing carried.
  bool canBeginFolderAction() const;
  // Whether dropping the held apps on `target` would start a new folder.
  std::optional<FolderCreationTarget> folderCreationTarget(const model::Item& target) const;
  // Builds, without storing it, a folder creation session holding the held apps (app i on
  // folder page i / 9, slot i % 9), or the sentence that refuses it.
  FolderCreationStart beginFolderCreation() const;

  // -- Creating, opening, naming and deleting folders --
  // Starts a new folder from the held apps on the Home page `pageID` and opens it with its
  // name field; false, with the sentence in editMessage where there is one, when refused.
  bool createFolderWithCarriedItems(const std::string& pageID, model::Point anchor);
  // Opens an existing folder where it stands (its Home page, the App Bank, else the
  // fallback page, else the first page) with its name field open.
  void openFolderAt(const std::string& folderID, const std::optional<std::string>& fallbackPageID = std::nullopt);
  // Opens the name field of the open folder.
  void beginRenamingOpenFolder();
  // Gives the name field's trimmed text to the folder being created or to the existing
  // folder, then closes the field; a blank or refused name keeps the field open.
  void commitFolderName();
  // Shows page `pageIndex` of the open folder when the viewer displays it.
  void showOpenFolderPage(int64_t pageIndex);
  // The cancel gesture inside a folder: ends the naming, else drops the carry, else
  // closes the folder.
  void cancelFolderInteraction();
  // Closes the open folder through cancelEditing.
  void closeOpenFolder();
  // Deletes the folder from the draft.
  void deleteFolder(const std::string& folderID);
  // After a drop changed the layout to `layout`: keeps the open folder where it still
  // stands (moving it back onto its last page when its page went), else closes it.
  void reconcileOpenFolder(const model::Layout& layout);

  // -- Canvas folder gestures --
  // Opens the folder standing on the Home page `pageID` (or in the Dock), also while
  // something is carried: what may enter the folder stays held.
  void openFolderOnPage(const std::string& folderID, const std::string& pageID);
  // One page forward (direction > 0) or back (< 0) in the open folder.
  void turnOpenFolderPage(int direction);
  // Puts the held item into the open folder at that folder page and slot.
  void placeCarriedItemInFolderSlot(int64_t page, int64_t slot);
  // Puts the held app into the closed folder `folderID` after the apps of its last page, or
  // on a new page when that one is full: a click onto a folder's icon. The carry stays, with
  // a message, when the app cannot go in.
  void dropCarriedItemIntoFolder(const std::string& folderID);
  // Starts a new empty folder on the Home page `pageID` and opens it with its name field.
  void createFolderAtPoint(const std::string& pageID, model::Point point);
  // Closes the open new folder and starts carrying it from `point` (none: from where it
  // was started).
  void carryNewFolder(std::optional<model::Point> point = std::nullopt);
  // The folder gesture: the held apps and the app `target` on the Home page `pageID`
  // become a new folder, opened with its name field. True when the folder was made.
  bool createFolderFromHeldItems(const model::Item& target, const std::string& pageID, model::Point point);

  // ==== end ====

  // ==== Item carry and pickup ====

  // -- Carrying one item --
  // A pointer movement while one item (or the new folder) is carried: `destination` is what
  // lies under the pointer (none over nothing), `inBank` whether the pointer is over the App
  // Bank panel, `point` the pointer in canvas coordinates. Publishes the accepted target,
  // the widget refusal feedback, the bank flag and the pointer, each only when it changes.
  // A carry whose layout is no longer the working layout ends silently.
  void updateCarryTarget(const std::optional<model::MoveDestination>& destination, bool inBank, model::Point point);
  // The release of a single-item carry at `destination` (none: at itemTarget).
  void dropItem(const std::optional<model::MoveDestination>& destination = std::nullopt);
  // Whether the folder being created could be placed at `destination` now, while nothing
  // is carried and no folder is open. Publishes nothing.
  bool canPlaceNewFolder(const model::MoveDestination& destination) const;

  // -- Pickups and the marquee --
  // Starts carrying `item`, pressed at `pointer` inside its on-screen `frame` (canvas
  // coordinates); `inBank` when it was pressed in the App Bank. Busy and conflicting states
  // are ignored silently.
  void pickUpItem(const model::Item& item, bool inBank, model::Point pointer, const model::Rect& frame);
  void beginMarqueeSelection(const editor::ItemGroupSource& source, model::Point point);
  // Replaces the marquee's rectangle and contents while it is drawn from `source`.
  void updateMarqueeSelection(const editor::ItemGroupSource& source, const model::Rect& rect,
                              std::vector<model::Item> items, std::vector<model::Rect> selectedFrames);
  // Ends the marquee drawn from `source` and picks its items up as a group.
  void endMarqueeSelection(const editor::ItemGroupSource& source, bool inBank, model::Point point);
  // What the pointer holds as a single item: the picked-up item, else the folder being
  // created while no folder is open; none for a group.
  std::optional<model::Item> carriedItem() const;

  // ==== end ====

  // ==== Group carry ====

  // -- Questions asked while something is carried --
  // A single item is held and it was picked up from a folder.
  bool isCarryingFromFolder() const;
  // Whether what is held may go into a folder now: a group of apps, or an item from a
  // folder or one the folder rules accept (Dock apps included), picked up on the working
  // layout.
  bool isCarryFolderIntakeAllowed() const;
  // A group is held while a folder is open, and the group belongs to that folder's editing.
  bool isGroupCarryInFolderContext() const;
  // An item or a group is held.
  bool isCarrying() const;
  // The canvas busy gate: a Read, artwork being prepared, installed apps being read, an
  // Apply running or being confirmed. Gestures are refused silently while it holds.
  bool isCanvasBusy() const;
  // Whether `layout` equals the working layout (none counts as different), without copying
  // the draft; shared parts compare first.
  bool isWorkingLayout(const model::Layout& layout) const;

  // -- Group plan and target --
  // Where the held group would land at groupTarget; planned once per carry and destination
  // (a refused destination is planned again on every call).
  std::optional<editor::ItemGroupMovePlan> groupMovePlan();
  // One pointer report of a group carry: plans the move to `destination`, publishes it as
  // groupTarget when it fits, the widget refusal feedback when a widget of the group would
  // sit off its anchors, the pointer and whether it is over the App Bank, each only when it
  // changes. A group picked up on another layout than the working one is dropped silently.
  void updateGroupCarryTarget(std::optional<editor::ItemGroupDestination> destination, bool inBank, model::Point point);

  // -- Folder intake while carrying --
  // Recomputes folderIntakeSlot for the slot of the open folder under the pointer (none:
  // no slot).
  void updateFolderIntakeSlot(std::optional<int> hoveredSlot);
  // The slot of the open folder's shown page that would receive the held app when it
  // hovers `slot`; `displayed` is the folder as the viewer shows it.
  std::optional<int> intakeSlotForHoveredSlot(int slot, const editor::FolderViewingSession& viewer,
                                              const model::Folder& displayed) const;

  // -- Group drops --
  // Drops the held group into the open folder from that folder page and slot on.
  void dropGroupInOpenFolder(int64_t pageIndex, int64_t slot);
  // Drops the held group at `destination`, or at groupTarget when none is given. A refused
  // drop keeps the group held, with a sentence or the widget feedback.
  void dropGroup(std::optional<editor::ItemGroupDestination> destination = std::nullopt);

  // -- Folders while carrying --
  // Opens the App Bank folder `folderID`, also while something is carried: what may enter
  // the folder stays held.
  void openBankFolder(const std::string& folderID);
  // Closes the open folder when a carry leaves it; the carry stays.
  void closeFolderDuringCarry();
  // Whether the open folder can show another page in `direction` (> 0 forward, < 0 back);
  // while carrying, one empty page past a last page that holds an app.
  bool canTurnOpenFolderPage(int direction) const;

  // ==== end ====

 private:
  friend class WorkspaceAnalysis;
  friend class WorkspaceApply;
  friend class WorkspacePractice;

  explicit WorkspaceModel(WorkspaceModelDependencies dependencies);
  void initialize();

  WorkspaceModelDependencies dependencies_;
  exec::MainExecutor& executor_;
  exec::ThreadPool& pool_;
  bool isPracticeSession_ = false;
  std::unique_ptr<WorkspaceAgentTools> agentTools_;

  // Ruled fields.
  exec::Published<std::optional<editor::LayoutEditor>> editor_;
  exec::Published<std::optional<std::string>> pageRenameID_;
  exec::Published<std::string> pageRenameDraft_;
  exec::Published<std::optional<editor::FolderCreationSession>> folderCreation_;
  exec::Published<bool> folderNaming_{false};
  exec::Published<std::string> folderNameDraft_;
  exec::Published<editor::OrganizationMode> organizationMode_{editor::OrganizationMode::totalEfficiency};
  exec::Published<bool> keepDockAppsUnchanged_{true};
  exec::Published<bool> pageOrderMinimizesSwipes_{true};
  exec::Published<optimizer::PlacementPreference> placementPreference_{optimizer::PlacementPreference::thumbReach};
  exec::Published<double> preferredReachX_{0.75};
  exec::Published<double> preferredReachY_{0.8};
  exec::Published<std::optional<std::string>> writeMessage_;

  // Session bookkeeping.
  uint64_t sessionRevision_ = 0;
  crypto::Uuid artworkGeneration_;
  DraftAnalyticsMutation draftAnalyticsMutation_;
  DraftAnalyticsProvenance draftAnalyticsProvenance_;
  std::vector<DraftAnalyticsProvenance> draftAnalyticsHistory_;
  bool manualDraftEditTracked_ = false;
  std::optional<CachedLayoutSwipeComparison> cachedLayoutSwipeComparison_;
  bool confirmingDiscard_ = false;

  // Stamps and task handles of long work.
  crypto::Uuid readOperationID_;
  std::optional<TaskHandle> customerReadTask_;
  std::optional<TaskHandle> recentReadSave_;

  // Analytics of running operations.
  std::optional<OperationConsent> readAnalyticsConsent_;
  std::optional<crypto::Uuid> readAnalyticsOperationID_;

  // Collaborators.
  std::shared_ptr<reading::LiveCustomizationCoordinator> coordinator_;
  // Subscriptions to the live-read coordinator, each kept type-erased.
  std::vector<std::shared_ptr<void>> subscriptions_;
  std::unique_ptr<apply::ApplyRecoveryCoordinator> applyCoordinator_;
  // initialReadCheckFailure's last kept answer and what it was derived from.
  struct InitialReadCheckMemo {
    const apply::ApplyRecoveryCoordinator* coordinator = nullptr;
    uint64_t storeGeneration = 0;
    std::string captureID;
    std::exception_ptr failure;
  };
  mutable std::optional<InitialReadCheckMemo> initialReadCheckMemo_;
  std::optional<std::string> applySetupFailureMessage_;
  std::shared_ptr<stores::RecoverySnapshotStore> operationRecoveryStore_;
  std::optional<reading::LiveCustomizationReaderConfiguration> dedicatedReaderConfiguration_;
  std::shared_ptr<reading::CustomerReaderProvisioning> customerProvisioning_;
  std::shared_ptr<const reading::CustomerReaderRuntime> customerRuntime_;
  std::shared_ptr<ProductAnalytics> productAnalytics_;
  std::unique_ptr<DraftSnapshotPersistenceCoordinator> draftPersistence_;
  std::shared_ptr<stores::FileRecentReadStore> recentReadStore_;
  std::optional<std::filesystem::path> localDataRoot_;
  std::shared_ptr<AgentIntegration> agentIntegration_;
  WorkspaceDialogs dialogs_;

  // ==== Construction, draft bookkeeping, edit closing and gates (state) ====

  // Polls isApplying every 20 ms on `clock` until it is false, the deadline has passed, the
  // model is gone or the task is stopped.
  static exec::Task<void> waitForApplyEnd(std::weak_ptr<WorkspaceModel> weakModel, const exec::Clock& clock,
                                          exec::Clock::time_point deadline);
  // Ends name editing, every carry and selection, the open folder, a folder creation and a
  // carried page: what must close before the draft is replaced as a whole.
  void closeTransientEdits();
  // The editor-change bookkeeping of the draft analytics fields.
  void editorDidChange(const std::optional<editor::LayoutEditor>& previousEditor);
  // Stores a preview preference, then applies the preference rule when it changed.
  template <typename T>
  void setAnalysisPreference(exec::Published<T>& preference, T value);
  // The reaction to the draft persistence's report of a save or removal.
  void draftPersistenceDidReport(bool succeeded);
  // Step 9 of construction: an earlier write whose outcome is unknown.
  void checkUnresolvedWrites();
  // The write receipts not yet resolved: from the recovery store, else from the Apply
  // coordinator, else none. Throws the store's errors.
  std::vector<stores::LayoutWriteOperationReceipt> pendingWriteReceipts() const;
  // The Apply status panel shows a write whose result could not be confirmed.
  bool showsUnverifiedWrite() const;
  // Decodes the artwork of a resumed draft on the pool and installs it while `generation`
  // is still the artwork generation.
  static exec::Task<void> resumedArtwork(std::weak_ptr<WorkspaceModel> weakModel, crypto::Uuid generation,
                                         model::Layout layout, model::AppIconResults icons);
  // Waits for pending draft saves, then has the reader prune captures older than
  // `captureID`, keeping the saved draft's.
  static exec::Task<void> pruneCaptures(std::weak_ptr<WorkspaceModel> weakModel,
                                        std::shared_ptr<reading::LiveCustomizationCoordinator> coordinator,
                                        std::shared_ptr<stores::DraftSnapshotStore> draftStore, std::string captureID);

  // ==== end ====

  // ==== Draft persistence, saved Reads, clearing and local data (state) ====

  // The end of one recent-Read save, which the next save and local data deletion await.
  struct RecentReadSaveEnd;
  std::shared_ptr<RecentReadSaveEnd> recentReadSaveEnd_;
  static exec::Task<void> runRecentReadSave(std::weak_ptr<WorkspaceModel> weakModel,
                                            std::shared_ptr<RecentReadSaveEnd> previous,
                                            std::shared_ptr<stores::FileRecentReadStore> store, model::Layout layout);
  bool unresolvedWritesCoveredByCurrentRead(const std::vector<stores::LayoutWriteOperationReceipt>& receipts) const;

  // ==== end ====

  // ==== Read start, device choice and the live read (state) ====

  // The provisioned Read task's body and its device search (none: the chooser was closed).
  static exec::Task<void> runProvisionedRead(std::weak_ptr<WorkspaceModel> weakModel,
                                             std::shared_ptr<reading::CustomerReaderProvisioning> provisioning,
                                             std::shared_ptr<const reading::CustomerReaderRuntime> runtime,
                                             bool alwaysChooseDevice, bool allowDeviceChoice, TaskHandle handle);
  exec::Task<std::optional<model::DeviceLayoutIdentity>> findReadDevice(
      std::shared_ptr<reading::CustomerReaderProvisioning> provisioning, bool alwaysChooseDevice,
      bool allowDeviceChoice);
  // Whether a Read, provisioned or live, may start now.
  bool readEntryBlocked() const;
  void liveReadErrorDidChange(const std::optional<reading::LiveCustomizationReadError>& error);
  void liveCaptureDidChange(const std::optional<model::ImportedCustomization>& capture);
  void announceLiveReadChange() { liveReadChanges.set(liveReadChanges.get() + 1); }

  // ==== end ====

  // ==== Read acceptance and artwork (state) ====

  // An AI client's read_iphone operation waits for the owner.
  bool agentReadOperationWaits() const;
  // Whether the phone activity survives accepting `read`.
  bool activitySurvivesRead(const model::ImportedCustomization& read) const;
  // The initial Read could not be kept: reports it and leaves the session as it was.
  void failReadRetention(const std::optional<crypto::Uuid>& analyticsOperation,
                         const std::optional<OperationConsent>& analyticsConsent);
  // Steps from the cleared draft state to the new session, once the Read is accepted.
  void installAcceptedRead(model::ImportedCustomization read, editor::LayoutEditor newEditor, PreparedArtwork prepared,
                           const std::optional<ResumedDraftDecision>& decision,
                           const std::optional<crypto::Uuid>& analyticsOperation,
                           const std::optional<OperationConsent>& analyticsConsent);

  // ==== end ====

  // ==== end ====

  // ==== Pages and status lines (state) ====

  // Whether insertPage, deletePage and beginPageRename must refuse now; a carried item or
  // group refuses only when `carryRefuses`.
  bool pageGateRefuses(bool carryRefuses) const;

  // ==== end ====

  // ==== Folders (state) ====

  // "iPhone folders can have at most {limit} pages."
  static std::string folderPageLimitSentence(int64_t limit);
  // Collects `app` into the new folder of `session` at held position `position` (folder
  // page position / 9, slot position % 9); the refusal sentence when it cannot, and then
  // the session is unchanged.
  static std::optional<std::string> collectIntoNewFolder(editor::FolderCreationSession& session, const model::Item& app,
                                                         int64_t position);
  // Installs a new folder made from held apps, open on `viewer` with its name field: the
  // carry ends, its targets and feedback go.
  void openNewFolder(editor::FolderCreationSession session, editor::FolderViewingSession viewer, model::Point anchor);
  // The first folder or Home page of `layout` with that identifier; null when none.
  static const model::Folder* layoutFolder(const model::Layout& layout, const std::string& folderID);
  static const model::Page* layoutPage(const model::Layout& layout, const std::string& pageID);
  // Whether a placement of the page holds `item`.
  static bool pagePlaces(const model::Page& page, const model::Item& item);

  // ==== end ====

  // ==== Item carry and pickup (state) ====

  // The widget rules for `session`'s widget at `destination`; none when they do not object
  // (and for anything but a widget).
  std::optional<WidgetTargetFeedback> widgetPlacementFeedback(const editor::ItemMoveSession& session,
                                                              const model::MoveDestination& destination) const;
  // The general refusal of a widget destination the editor rejects.
  WidgetTargetFeedback gridRuleFeedback(const editor::ItemMoveSession& session,
                                        const model::MoveDestination& destination) const;
  // Whether a widget's destination is refused, by its rules or by the editor: the feedback.
  std::optional<WidgetTargetFeedback> widgetRefusal(const editor::ItemMoveSession& session,
                                                    const model::MoveDestination& destination) const;
  // The carried widget's name in sentences.
  std::string carriedWidgetName(const editor::ItemMoveSession& session) const;
  // The name the label resolver found for a carried widget that the session's labels do not
  // name, kept for the carry it was found in: resolving reads every app of the layout.
  struct ResolvedWidgetName {
    crypto::Uuid carryID;
    std::string widgetID;
    std::string name;
  };
  mutable std::optional<ResolvedWidgetName> resolvedWidgetName_;
  // Whether the folder being created can be placed at `destination` on a copy of the editor.
  bool newFolderFits(const model::MoveDestination& destination) const;

  // ==== end ====

  // ==== Group carry (state) ====

  // The cached plan of the current carry for `destination`; null on a miss. An entry without
  // a plan never answers.
  const editor::ItemGroupMovePlan* cachedGroupPlan(const editor::ItemGroupDestination& destination) const;
  // The plan of the held group to `destination`: the cached one, else a new plan (with the
  // folder being created and the Read's layout), which is then cached for the carry. Points
  // into the cache, or into `scratch` when the carry has no identity; null when refused.
  const editor::ItemGroupMovePlan* planGroupMove(const editor::ItemGroupDestination& destination,
                                                 std::optional<editor::ItemGroupMovePlan>& scratch);
  // The widget refusal feedback for a group refused at a page destination; none otherwise.
  std::optional<WidgetTargetFeedback> groupWidgetFeedback(
      const editor::ItemGroupMoveSession& session,
      const std::optional<editor::ItemGroupDestination>& destination) const;
  // The Read's layout, that group plans are checked against; none without a Read.
  std::optional<model::Layout> readLayout() const;

  // ==== end ====
};

}  // namespace tessaloom::workspace
