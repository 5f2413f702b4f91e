// The application's central model: the owner of the whole workspace session. It lives on
// the main executor and is owned by a shared_ptr; every closure it or its parts hand out
// holds it weakly and does nothing once it is gone. What the views, the walkthrough and the
// agent tools watch lives in its parts, each with a header of its own and reached through
// the accessor of the same name; this header only declares them, so a file includes the
// header of each part it uses:
//   practice()     WorkspacePractice     the walkthrough's practice state, the lesson presets
//   analysis()     WorkspaceAnalysis     phone activity, the optimisation preview and its
//                                        preferences, the swipe comparison
//   apply()        WorkspaceApply        the Apply and recovery: entry, review, write,
//                                        settling, installed-app evidence
//   agentBridge()  WorkspaceAgentBridge  what the AI-client tools hold across calls
//   readSession()  WorkspaceReadSession  the capture and its artwork, the phone, the Read's
//                                        start, observation and acceptance, saved Reads
//   draft()        WorkspaceDraft        the editor, Undo and Reset, pages, folders, carries
// A part's private half is in <Part>Private.h, included only by its own sources and the
// model's construction. Parts reach one another and the model's own state through the
// model they refer back to.
//
// The model itself keeps what every part shares: the collaborators it was built with, the
// session revision, the busy gates, the write message, clearing the snapshot, the
// initial-Read and unresolved-write checks, the Apply coordinator's preparation and local
// data. Published fields notify their subscribers before every assignment; fields whose
// writes carry a rule are private and written through their setters. Every advance of the
// session revision empties the agent tools' icon cursors and the cached swipe comparison.
// Late results are kept only while the stamp they were started under (the read operation,
// artwork, activity import or analysis generation, the revision) is unchanged.
//
// It is made by `make` (the designated initialiser, over WorkspaceModelDependencies) or by
// `makeDefault` (the stores under the data root, the private temporary base, the packaged
// runtime and device selection found from the running program's application folder). A
// practice session is a second model over the walkthrough's sample world.
//
// Sources (one topic each): WorkspaceModel.cpp and WorkspaceModelDefault.cpp construction;
// WorkspaceSessionRevision.cpp the revision and the ruled setters (of the model and of the
// draft and analysis parts); WorkspaceGates.cpp the gates, the update session, the quit
// wait; WorkspaceSnapshots.cpp and WorkspaceLocalData.cpp clearing, the initial-Read checks,
// local data; WorkspaceStatusLines.cpp the status lines. Each part's header names its own.
// What the model asks of the layers above it is in WorkspaceNeighbours.h.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomApp/workspace/LayoutSwipeComparison.h"
#include "TessaloomApp/workspace/WorkspaceModelDependencies.h"
#include "TessaloomApp/workspace/WorkspaceModelTypes.h"
#include "TessaloomApp/workspace/WorkspaceNeighbours.h"
#include "TessaloomLayout/apply/ApplyRecoveryCoordinator.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/reading/CustomerReaderProvisioning.h"
#include "TessaloomLayout/reading/CustomerReaderRuntime.h"
#include "TessaloomLayout/reading/LiveCustomizationCoordinator.h"
#include "TessaloomLayout/reading/LiveCustomizationReaderConfiguration.h"
#include "TessaloomLayout/stores/FileRecentReadStore.h"
#include "TessaloomLayout/stores/RecoverySnapshotRecords.h"
#include "platform/crypto/Uuid.h"
#include "platform/exec/MainExecutor.h"
#include "platform/exec/Published.h"
#include "platform/exec/Task.h"
#include "platform/exec/ThreadPool.h"

namespace tessaloom::stores {
class DraftSnapshotStore;
}  // namespace tessaloom::stores

namespace tessaloom::workspace {

class DraftSnapshotPersistenceCoordinator;
class WorkspaceAgentBridge;
class WorkspaceAnalysis;
class WorkspaceApply;
class WorkspaceDraft;
class WorkspacePractice;
class WorkspaceReadSession;
class WorkspaceModel;
struct WorkspaceWritePrompt;

class WorkspaceModel final : public std::enable_shared_from_this<WorkspaceModel> {
  // The parts of the model, each with its own header; declared first so that they outlive
  // everything else the model holds.
  std::unique_ptr<WorkspacePractice> practice_;
  std::unique_ptr<WorkspaceAnalysis> analysis_;
  std::unique_ptr<WorkspaceApply> apply_;
  std::unique_ptr<WorkspaceAgentBridge> agentBridge_;
  std::unique_ptr<WorkspaceReadSession> readSession_;
  std::unique_ptr<WorkspaceDraft> draft_;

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
  // What the AI-client tools use: their identities, the write outcome, the integration.
  WorkspaceAgentBridge& agentBridge() { return *agentBridge_; }
  const WorkspaceAgentBridge& agentBridge() const { return *agentBridge_; }
  // The Read: the capture and its artwork, the phone, the Read's start, observation and
  // acceptance, the saved Reads.
  WorkspaceReadSession& readSession() { return *readSession_; }
  const WorkspaceReadSession& readSession() const { return *readSession_; }
  // The draft and its edits: the editor, Undo and Reset, pages, folders, carries, pickups.
  WorkspaceDraft& draft() { return *draft_; }
  const WorkspaceDraft& draft() const { return *draft_; }

  // The designated initialiser.
  static std::shared_ptr<WorkspaceModel> make(WorkspaceModelDependencies dependencies);
  WorkspaceModel(const WorkspaceModel&) = delete;
  WorkspaceModel& operator=(const WorkspaceModel&) = delete;
  ~WorkspaceModel();

  // ---- Agent access and application shell ----------------------------------------------
  exec::Published<WorkspaceButtonGuidance> buttonGuidance;
  bool guidanceOptimizationPanelVisible = true;
  bool quitRequested = false;
  exec::Published<bool> updateSessionActive{false};

  // ---- Session, Read and draft ---------------------------------------------------------
  exec::Published<bool> inventoryAugmentationInProgress{false};
  exec::Published<bool> setupFailed{false};

  // ---- Fields whose writes carry a rule --------------------------------------------------
  // Every write also clears writeResultSummary.
  const exec::Published<std::optional<std::string>>& writeMessage() const { return writeMessage_; }
  void setWriteMessage(std::optional<std::string> message);

  // ---- Session revision -----------------------------------------------------------------------
  uint64_t sessionRevision() const { return sessionRevision_; }
  void setSessionRevision(uint64_t revision);
  void advanceSessionRevision();

  // ---- Collaborators -----------------------------------------------------------------------------
  bool isPracticeSession() const { return isPracticeSession_; }
  reading::LiveCustomizationCoordinator* coordinator() const { return coordinator_.get(); }
  apply::ApplyRecoveryCoordinator* applyCoordinator() const { return applyCoordinator_.get(); }
  reading::CustomerReaderProvisioning* customerProvisioning() const { return customerProvisioning_.get(); }
  const reading::CustomerReaderRuntime* customerRuntime() const { return customerRuntime_.get(); }
  stores::RecoverySnapshotStore* operationRecoveryStore() const { return operationRecoveryStore_.get(); }
  stores::FileRecentReadStore* recentReadStore() const { return recentReadStore_.get(); }
  DraftSnapshotPersistenceCoordinator* draftPersistence() const { return draftPersistence_.get(); }
  const std::optional<std::filesystem::path>& localDataRoot() const { return localDataRoot_; }
  // The usage analytics the model reports to (the Settings page's switch goes to it too).
  const std::shared_ptr<ProductAnalytics>& productAnalytics() const { return productAnalytics_; }
  // The owner's stored preferences; null without a store.
  WorkspacePreferenceValues* preferencesStore() const { return dependencies_.preferencesStore.get(); }
  // The dedicated reader's configuration the model was made with; none in customer mode.
  const std::optional<reading::LiveCustomizationReaderConfiguration>& dedicatedReaderConfiguration() const {
    return dedicatedReaderConfiguration_;
  }

  // ==== Construction, the session revision and gates ====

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
  bool hasReadProvisioning() const { return customerProvisioning_ != nullptr; }

  // Recomputes previousLayoutSnapshot, recoveryStoreUnavailable and initialReadTargetMissing.
  void refreshRecoveryState();
  // After a Read is accepted: lets the reader prune older captures, keeping the saved
  // draft's; nothing while an earlier write is unresolved.
  void pruneOlderCaptures(const std::optional<std::string>& captureID);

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

  // ==== end ====

  // ==== The initial-Read checks, clearing the snapshot and local data ====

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

  // -- Local data --
  // Why local data cannot be deleted now; none when it can.
  std::optional<std::string> localDataDeletionRefusal() const;
  // The warning to show first while an earlier change to an iPhone is unconfirmed.
  std::optional<std::string> localDataDeletionWarning() const;
  // Deletes everything kept in the data folder and the AI access token; true only when the
  // folder's contents were deleted, with the sentence to show in every case.
  exec::Task<std::pair<bool, std::string>> deleteLocalData(bool warningAccepted);

  // ==== end ====

  // ==== The Apply coordinator of the Read's phone ====

  // Makes the Apply coordinator ready for the phone a Read has identified: keeps the one
  // made for the same identity, else builds one over the runtime's apply worker with its
  // recovery store in <storage root>/Recovery, or records why it could not. Never throws.
  void prepareApplyCoordinator(const reading::LiveCustomizationReaderConfiguration& configuration,
                               const std::optional<model::DeviceLayoutIdentity>& identity,
                               const reading::CustomerReaderRuntime& runtime, const std::filesystem::path& storageRoot);
  // Why the Apply coordinator could not be prepared; none when it was.
  const std::optional<std::string>& applySetupFailureMessage() const { return applySetupFailureMessage_; }

  // ==== end ====

  // ==== Status lines ====

  // The feedback line under the canvas: the write message, else the edit message unless a
  // widget refusal is shown (the canvas draws that one itself); none otherwise.
  std::optional<std::string> canvasFeedbackMessage() const;

  // ==== end ====

 private:
  friend class WorkspaceAgentBridge;
  friend class WorkspaceAnalysis;
  friend class WorkspaceApply;
  friend class WorkspaceDraft;
  friend class WorkspacePractice;
  friend class WorkspaceReadSession;

  explicit WorkspaceModel(WorkspaceModelDependencies dependencies);
  void initialize();

  WorkspaceModelDependencies dependencies_;
  exec::MainExecutor& executor_;
  exec::ThreadPool& pool_;
  bool isPracticeSession_ = false;

  // Ruled fields.
  exec::Published<std::optional<std::string>> writeMessage_;

  // Session bookkeeping.
  uint64_t sessionRevision_ = 0;
  std::optional<CachedLayoutSwipeComparison> cachedLayoutSwipeComparison_;
  bool confirmingDiscard_ = false;

  // Collaborators.
  std::shared_ptr<reading::LiveCustomizationCoordinator> coordinator_;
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
  // What of the application folder broke the rule for installed files, when the packaged
  // runtime was refused for it: the read-failure diagnostics name it.
  std::optional<std::string> setupProblem_;
  std::shared_ptr<ProductAnalytics> productAnalytics_;
  std::unique_ptr<DraftSnapshotPersistenceCoordinator> draftPersistence_;
  std::shared_ptr<stores::FileRecentReadStore> recentReadStore_;
  std::optional<std::filesystem::path> localDataRoot_;
  WorkspaceDialogs dialogs_;

  // ==== Construction, the session revision and gates (state) ====

  // Polls isApplying every 20 ms on `clock` until it is false, the deadline has passed, the
  // model is gone or the task is stopped.
  static exec::Task<void> waitForApplyEnd(std::weak_ptr<WorkspaceModel> weakModel, const exec::Clock& clock,
                                          exec::Clock::time_point deadline);
  // Step 9 of construction: an earlier write whose outcome is unknown.
  void checkUnresolvedWrites();
  // The write receipts not yet resolved: from the recovery store, else from the Apply
  // coordinator, else none. Throws the store's errors.
  std::vector<stores::LayoutWriteOperationReceipt> pendingWriteReceipts() const;
  // The Apply status panel shows a write whose result could not be confirmed.
  bool showsUnverifiedWrite() const;
  // Waits for pending draft saves, then has the reader prune captures older than
  // `captureID`, keeping the saved draft's.
  static exec::Task<void> pruneCaptures(std::weak_ptr<WorkspaceModel> weakModel,
                                        std::shared_ptr<reading::LiveCustomizationCoordinator> coordinator,
                                        std::shared_ptr<stores::DraftSnapshotStore> draftStore, std::string captureID);

  // ==== end ====

  // ==== The initial-Read checks, clearing the snapshot and local data (state) ====

  bool unresolvedWritesCoveredByCurrentRead(const std::vector<stores::LayoutWriteOperationReceipt>& receipts) const;

  // ==== end ====
};

}  // namespace tessaloom::workspace
