// Whether an operation may start now, the update session, the quit wait and the draft
// flush at quit, and the agent's replacement of the draft.
#include <chrono>
#include <utility>

#include "TessaloomApp/workspace/DraftSnapshotPersistenceCoordinator.h"
#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"

namespace tessaloom::workspace {

// Uses the capture ID of the current read when it carries one, and otherwise the agent's instance
// ID, so the result can change when a new read is loaded.
std::string WorkspaceModel::sessionID() const {
  const std::optional<model::ImportedCustomization>& read = readSession().capture.get();
  if (read && read->layout.acquisition) return read->layout.acquisition->captureID;
  return agentBridge().agentInstanceID;
}

// A write waiting for the owner's confirmation counts as busy too, although nothing is being
// applied yet.
bool WorkspaceModel::isDeviceBusy() const {
  return readSession().isReading() || apply().isApplying.get() || apply().confirmingWrite.get();
}

// Stricter than a device that is not busy: an open folder, a name field, a held item or a pending
// discard question also prevents idleness.
bool WorkspaceModel::isIdle() const {
  return !updateSessionActive.get() && !quitRequested && !isDeviceBusy() && !analysis().analyzing.get() &&
         !apply().confirmingWrite.get() && !confirmingDiscard_ && !draft().pageRenameID().get() &&
         !draft().folderNaming().get() && !draft().folderCreation().get() && !draft().openFolder.get() &&
         !draft().itemPickup.get() && !draft().groupPickup.get() && !draft().pagePickup.get();
}

// Adds to isIdle the work that runs beside the canvas. Write and settle tasks are asked about
// separately from isApplying, and a phone sync blocks only while discovering, choosing a source or
// loading.
bool WorkspaceModel::canStartDeviceOperation() const {
  const PhoneSyncPhase phase = analysis().phoneSyncPhase.get();
  return isIdle() && !apply().isApplying.get() && !apply().hasWriteTask() && !apply().hasSettleTask() &&
         !analysis().activityImporting.get() && phase != PhoneSyncPhase::discovering &&
         phase != PhoneSyncPhase::choosingSource && phase != PhoneSyncPhase::loading;
}

bool WorkspaceModel::isReadRunning() const {
  if (isPracticeSession_) return false;
  // A customer read task counts as running by itself, whatever the coordinator reports.
  if (readSession().hasCustomerReadTask()) return true;
  return coordinator_ && coordinator_->isReading().get();
}

bool WorkspaceModel::needsApplySetup() const {
  // A recorded setup failure ends the need, so setup is not asked for again while that message
  // stands.
  return readSession().capture.get().has_value() && !applyCoordinator_ && !applySetupFailureMessage_;
}

// Null means an update may start. The order picks the sentence: Apply is tested before
// isDeviceBusy, which is also true during an Apply and would wrongly tell the owner to wait for a
// Read.
std::optional<std::string> WorkspaceModel::appUpdateRefusal() const {
  const char* unresolved = "An iPhone change has an unresolved outcome. Resolve it before updating Tessaloom.";
  if (apply().isApplying.get() || apply().confirmingWrite.get() || apply().hasWriteTask()) {
    return "Finish the current Apply before updating Tessaloom.";
  }
  if (isDeviceBusy()) return "Wait for the current iPhone Read to finish before updating Tessaloom.";
  if (analysis().analyzing.get()) return "Wait for the current preview to finish before updating Tessaloom.";
  if (quitRequested) return "Tessaloom is closing. Open it again before checking for updates.";
  if (apply().unresolvedWriteMessage.get()) return unresolved;
  if (showsUnverifiedWrite()) return unresolved;
  try {
    if (!pendingWriteReceipts().empty()) return unresolved;
  } catch (...) {
    // Receipts that cannot be read refuse the update, since an unresolved change cannot be ruled
    // out.
    return "The previous iPhone change outcome could not be checked. Updates are unavailable until it can be checked.";
  }
  return std::nullopt;
}

bool WorkspaceModel::showsUnverifiedWrite() const {
  const std::optional<WorkspaceWritePresentation>& presentation = apply().writePresentation.get();
  return presentation && presentation->result &&
         presentation->result->kind == WorkspaceWritePresentation::Result::Kind::unverified;
}

// Once the session is active isIdle is false, which also keeps canStartDeviceOperation from
// allowing new device work.
bool WorkspaceModel::beginUpdateSession() {
  if (updateSessionActive.get() || appUpdateRefusal()) return false;
  updateSessionActive.set(true);
  return true;
}

// Not a coroutine itself, so quitRequested is set and the deadline fixed at the call, before the
// returned task is awaited.
exec::Task<void> WorkspaceModel::prepareToQuit(exec::Clock::duration timeout) {
  quitRequested = true;
  const exec::Clock& clock = executor_.clock();
  return waitForApplyEnd(weak_from_this(), clock, clock.now() + timeout);
}

// Polls every 20 milliseconds until the Apply ends, the deadline passes, the model is gone or the
// wait is cancelled. It does not say which of these happened, so a caller that needs to know must
// look at isApplying.
exec::Task<void> WorkspaceModel::waitForApplyEnd(std::weak_ptr<WorkspaceModel> weakModel, const exec::Clock& clock,
                                                 exec::Clock::time_point deadline) {
  for (;;) {
    {
      // The strong reference lives only in this inner block. It is released before the sleep, so
      // waiting does not keep the model alive. The test also comes before the first sleep, so with
      // no Apply running the task ends at once.
      const auto model = weakModel.lock();
      if (!model || !model->apply().isApplying.get() || clock.now() >= deadline) co_return;
    }
    try {
      co_await exec::sleepFor(std::chrono::milliseconds(20));
    } catch (const exec::Cancelled&) {
      co_return;
    }
  }
}

exec::Task<void> WorkspaceModel::flushDraftPersistence(exec::Clock::duration timeout) {
  if (!draftPersistence_) co_return;
  // The model is held while the flush runs; the flush ends by `timeout` at the latest.
  const std::shared_ptr<WorkspaceModel> self = shared_from_this();
  co_await self->draftPersistence_->flush(timeout);
}

bool WorkspaceModel::hasPendingDraftPersistence() const {
  return draftPersistence_ && draftPersistence_->hasPendingWork();
}

void WorkspaceDraft::replaceEditor(editor::LayoutEditor editor) {
  setEditor(std::move(editor));
  // Each replacement gets a fresh random generation, so it can be told from the previous one even
  // when both layouts are equal.
  editingGeneration.set(crypto::Uuid::random());
  editMessage.set(std::nullopt);
}

}  // namespace tessaloom::workspace
