// Deleting everything the application keeps on this computer: why it cannot run now, the
// warning while an earlier change to an iPhone is unconfirmed, and the deletion itself.
// The phone is never contacted.
#include <chrono>
#include <exception>
#include <utility>

#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "TessaloomLayout/stores/LocalDataDeletion.h"
#include "TessaloomLayout/stores/SupportDiagnostics.h"

namespace tessaloom::workspace {

namespace {

constexpr const char* kRefusalPractice = "Data can\u2019t be deleted during the practice session.";
constexpr const char* kRefusalApply = "An Apply is running. Wait for it to finish, then try again.";
constexpr const char* kRefusalReading = "Tessaloom is reading your iPhone. Wait for it to finish, then try again.";
constexpr const char* kRefusalActivity =
    "Tessaloom is syncing or checking phone activity. Wait for it to finish, then try again.";
constexpr const char* kRefusalPrompt = "Finish the app update or the open prompt, then try again.";
constexpr const char* kUnconfirmedWriteWarning =
    "Tessaloom couldn\u2019t confirm an earlier change to an iPhone. Deleting also deletes that iPhone\u2019s "
    "backups, so Tessaloom can\u2019t return it to its earlier layout.\n\nIf you still have that iPhone, cancel, "
    "connect it and Read it first.";
constexpr const char* kNoDataFolder = "Tessaloom couldn\u2019t find its data folder, so nothing was deleted.";
constexpr const char* kDeletionFailed = "Some Tessaloom data couldn\u2019t be deleted. Try again, or email ";
constexpr const char* kDeleted = "Tessaloom data deleted. Your iPhone was not changed.";
// The stored digest of the AI access token, in the agent integration's defaults.
constexpr const char* kTokenDigestKey = "com.tessaloom.allowLocalAIClientConnections.tokenDigest";

// Upper limit on the wait for pending draft saves. When it runs out the deletion carries on, so a
// slow draft save delays it but cannot block it.
constexpr auto kDraftFlushTimeout = std::chrono::seconds(5);

}  // namespace

// Returns the sentence for the first condition that holds, so the order of the checks decides what
// the owner reads. deleteLocalData asks twice, before and after its waits, so this must stay a
// plain query with no side effects.
std::optional<std::string> WorkspaceModel::localDataDeletionRefusal() const {
  if (isPracticeSession_) return kRefusalPractice;
  // Must come before the isDeviceBusy check, which also counts an Apply and its confirmation as
  // busy. In the other order a running Apply would be reported as a Read.
  if (apply().isApplying.get() || apply().confirmingWrite.get() || apply().hasUnendedWriteTask()) return kRefusalApply;
  if (isDeviceBusy()) return kRefusalReading;
  const PhoneSyncPhase phase = analysis().phoneSyncPhase.get();
  if (phase == PhoneSyncPhase::discovering || phase == PhoneSyncPhase::choosingSource ||
      phase == PhoneSyncPhase::loading || analysis().activityImporting.get() || analysis().analyzing.get()) {
    return kRefusalActivity;
  }
  if (updateSessionActive.get() || quitRequested || confirmingDiscard_) return kRefusalPrompt;
  return std::nullopt;
}

// Gathers the unresolved write receipts, then decides whether the loaded Read already accounts for
// them. With no receipts the status panel has the last word, and it is not consulted when receipts
// exist and are covered.
std::optional<std::string> WorkspaceModel::localDataDeletionWarning() const {
  std::vector<stores::LayoutWriteOperationReceipt> receipts;
  try {
    if (operationRecoveryStore_) {
      receipts = operationRecoveryStore_->unresolvedWriteReceipts();
    } else if (applyCoordinator_) {
      receipts = applyCoordinator_->pendingWriteReceipts();
    }
  } catch (...) {
    // A lookup that throws counts as an unconfirmed write: the backups may still be needed, so the
    // owner is warned instead of the failure being passed on.
    return kUnconfirmedWriteWarning;
  }
  if (!receipts.empty()) {
    if (unresolvedWritesCoveredByCurrentRead(receipts)) return std::nullopt;
    return kUnconfirmedWriteWarning;
  }
  // No receipt, but the status panel still shows a write that could not be confirmed.
  if (showsUnverifiedWrite()) return kUnconfirmedWriteWarning;
  return std::nullopt;
}

// Tells whether the loaded Read makes the warning needless. It must have its own initial-Read
// snapshot, no unsuperseded write against that snapshot, and the same phone behind all the
// receipts. Anything missing or thrown gives false, which keeps the warning.
bool WorkspaceModel::unresolvedWritesCoveredByCurrentRead(
    const std::vector<stores::LayoutWriteOperationReceipt>& receipts) const {
  try {
    // Receipts that came from the Apply coordinator alone cannot be checked, so they stay
    // uncovered.
    if (!operationRecoveryStore_) return false;
    const std::optional<model::ImportedCustomization>& loaded = readSession().capture.get();
    if (!loaded || !loaded->layout.acquisition) return false;
    const model::DeviceLayoutState state = model::capturedDeviceLayoutState(loaded->layout);
    const std::optional<stores::LayoutRecoverySnapshot> initialRead =
        operationRecoveryStore_->initialReadSnapshot(state.identity, loaded->layout.acquisition->captureID);
    if (!initialRead) return false;
    if (!operationRecoveryStore_->unsupersededWriteReceipts(*initialRead).empty()) return false;
    // A receipt of another iPhone cannot be loaded under this phone's identity.
    for (const stores::LayoutWriteOperationReceipt& receipt : receipts) {
      (void)operationRecoveryStore_->load(state.identity, receipt.snapshotID);
    }
    // Reached only when no load above threw; the loaded snapshots themselves are discarded. With
    // two receipts, one of them from another iPhone, that one's load throws, the catch returns
    // false and the warning is shown.
    return true;
  } catch (...) {
    return false;
  }
}

// The first value tells whether the folder was deleted, the second is the sentence to show. A
// warning also comes back as false, and the caller repeats the call with warningAccepted set once
// the owner agrees. That flag skips the warnings but not the refusals.
exec::Task<std::pair<bool, std::string>> WorkspaceModel::deleteLocalData(bool warningAccepted) {
  if (std::optional<std::string> refusal = localDataDeletionRefusal()) co_return std::pair(false, std::move(*refusal));
  if (!warningAccepted) {
    if (std::optional<std::string> warning = localDataDeletionWarning()) {
      co_return std::pair(false, std::move(*warning));
    }
  }
  if (!localDataRoot_) co_return std::pair(false, std::string(kNoDataFolder));

  // Keeps the model alive across the suspensions below, since the coroutine goes on using its
  // members after each wait.
  const std::shared_ptr<WorkspaceModel> self = shared_from_this();
  exec::Task<void> flushing = flushDraftPersistence(kDraftFlushTimeout);
  co_await std::move(flushing);
  // A Read save still under way could write into the folder after it was emptied, so it is awaited
  // first. Unlike the draft flush, this wait is given no time limit here.
  if (readSession().hasRecentReadSave()) {
    exec::Task<void> saving = readSession().awaitRecentReadSave();
    co_await std::move(saving);
  }

  // Other work may have started while this waited.
  if (std::optional<std::string> refusal = localDataDeletionRefusal()) co_return std::pair(false, std::move(*refusal));
  if (!warningAccepted) {
    if (std::optional<std::string> warning = localDataDeletionWarning()) {
      co_return std::pair(false, std::move(*warning));
    }
  }

  // From here to the end nothing suspends, so no other main-executor work can slip in between the
  // second check and the deletion. The snapshot, the activity and the consent are dropped before
  // the folder is touched and are not brought back if deleting it fails.
  clearSnapshot();
  analysis().clearPhoneActivity();
  if (productAnalytics_) productAnalytics_->revokeConsent();

  try {
    (void)stores::TessaloomLocalData::deleteAll(*localDataRoot_);
  } catch (const std::exception&) {
    // Leaves before the access token and the write messages are touched, so those stay as they
    // were and the owner can try again.
    co_return std::pair(false, std::string(kDeletionFailed) + stores::TessaloomSupport::supportAddress + ".");
  }

  if (agentBridge().agentIntegration()) {
    agentBridge().agentIntegration()->deleteAccessToken();
    agentBridge().agentIntegration()->removeDefaultsValue(kTokenDigestKey);
  }
  // The earlier write's message and panel go only after the folder was deleted; on failure they
  // remain visible.
  apply().unresolvedWriteMessage.set(std::nullopt);
  apply().writePresentation.set(std::nullopt);
  co_return std::pair(true, std::string(kDeleted));
}

}  // namespace tessaloom::workspace
