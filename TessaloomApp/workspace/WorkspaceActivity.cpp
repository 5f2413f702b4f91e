// Phone activity: syncing it from this computer's activity store (discover the phones,
// let the owner choose one, load its activity), importing a snapshot from an AI client,
// choosing the source the analysis uses, and clearing it all again.
//
// Every load takes a new activityImportGeneration and its outcome is installed only while
// that generation is still current: a newer load, a cancellation or a clearing drops it.
#include <exception>
#include <string>
#include <utility>

#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "TessaloomApp/workspace/WorkspaceAnalysisPrivate.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "platform/exec/Cancellation.h"

namespace tessaloom::workspace {

using activity::PhoneActivityReadError;
using activity::PhoneActivitySnapshot;

namespace {

// These texts all end up in activityImportMessage. Sentences for failed reads come from
// phoneActivityReadErrorMessage instead.
constexpr const char* kDiscoveringMessage = "Looking for phone sources…";
constexpr const char* kLoadingMessage = "Loading the selected phone's data…";
constexpr const char* kChooseSourceMessage = "Choose which phone to load. Names come from Apple’s own device list.";
constexpr const char* kCancelledMessage = "Phone sync cancelled. Click Sync Phone Data to try again.";
constexpr const char* kLoadedMessage = "Phone data loaded. Analysis readiness updated.";
constexpr const char* kSampleLoadedMessage = "Synthetic sample activity is ready for the walkthrough.";
constexpr const char* kIncompleteMessage =
    "The selected phone's local activity is incomplete. Allow Apple time to finish syncing, then click Sync Phone "
    "Data again. If it persists, contact Tessaloom support. Missing activity is unknown, not zero.";
// Covers a source that is neither available nor incomplete, and also one marked available that has
// no records.
constexpr const char* kNoUsableActivityMessage =
    "No usable activity is available for the selected phone source on this computer. On your iPhone and computer, "
    "check Screen Time → Share Across Devices and that both use the same Apple Account. Allow Apple time to sync "
    "activity, then click Sync Phone Data again. Tessaloom cannot force Apple's sync. Missing activity is unknown, not "
    "zero.";
constexpr const char* kSampleAnalysisFailedMessage =
    "The sample activity could not be analyzed. Restart the walkthrough to reload its sample data.";
constexpr const char* kAnalysisFailedMessage =
    "The phone data does not contain enough usable ordered activity for analysis. Use apps on the phone, allow Apple "
    "time to sync, then click Sync Phone Data again. Missing activity is unknown, not zero.";
constexpr const char* kImportedSourceMessage = "Using only the selected phone activity source.";
constexpr const char* kImportedSourceRefusedMessage =
    "Selected source has missing, incomplete or insufficient activity. It cannot provide a usage preview.";
constexpr const char* kChooseImportedSourceMessage = "Choose a phone activity source.";
constexpr const char* kImportedMessage = "Snapshot imported. Choose which phone to use.";

// Wraps the case in an exception only to reuse the shared wording. It serves failures found
// without a throw: a discovery that lists no phones, and a loaded snapshot that lacks the
// requested source.
std::string activityReadErrorSentence(PhoneActivityReadError::Case errorCase) {
  return phoneActivityReadErrorMessage(std::make_exception_ptr(PhoneActivityReadError(errorCase)), std::nullopt);
}

// The read failure behind `error`, when it is one.
std::optional<PhoneActivityReadError::Case> readErrorCase(const std::exception_ptr& error) {
  // An exception_ptr shows its type only when rethrown. The pointer must not be null, as
  // rethrowing a null one is undefined; any other exception type ends as nullopt.
  try {
    std::rethrow_exception(error);
  } catch (const PhoneActivityReadError& readError) {
    return readError.errorCase();
  } catch (...) {
  }
  return std::nullopt;
}

// Errors that are not a PhoneActivityReadError, and readFailed itself, both give the general code
// failed. For example sourceChanged becomes staleState, while a std::runtime_error becomes failed.
AnalyticsFailureCode failureCode(const std::exception_ptr& error) {
  using Case = PhoneActivityReadError::Case;
  const std::optional<Case> errorCase = readErrorCase(error);
  if (!errorCase) return AnalyticsFailureCode::failed;
  switch (*errorCase) {
    case Case::permissionRequired: return AnalyticsFailureCode::permissionRequired;
    case Case::sourceUnavailable: return AnalyticsFailureCode::unavailable;
    case Case::invalidSource: return AnalyticsFailureCode::invalidData;
    case Case::sourceChanged: return AnalyticsFailureCode::staleState;
    case Case::unsupportedSource:
    case Case::resourceLimit: return AnalyticsFailureCode::unsupported;
    case Case::readFailed: break;
  }
  return AnalyticsFailureCode::failed;
}

// The stage tells how far the sync got: acquisition for the read itself, validation for a snapshot
// without the requested source, analysis for activity that cannot be used.
ProductAnalyticsSignal syncFailed(AnalyticsFailureStage stage, AnalyticsFailureCode code) {
  return ProductAnalyticsSignal::workflowFailed(AnalyticsOperation::phoneDataSync, stage, code);
}

// The task of one load: holds the service until the read has ended.
exec::Task<PhoneActivitySnapshot> readPhoneActivity(std::shared_ptr<PhoneActivityReadService> service,
                                                    std::optional<std::string> sourceID) {
  // Both parameters are taken by value, so the coroutine's frame owns them and the read does not
  // depend on the caller's copies.
  exec::Task<PhoneActivitySnapshot> read = service->read(std::move(sourceID));
  co_return co_await std::move(read);
}

}  // namespace

WorkspaceAnalysis::WorkspaceAnalysis(WorkspaceModel& model) : model_(model), d_(std::make_unique<Private>()) {}

WorkspaceAnalysis::~WorkspaceAnalysis() = default;

std::shared_ptr<PhoneActivityReadService> WorkspaceAnalysis::Private::makePhoneActivityReadService(
    const WorkspaceModel& model) {
  std::shared_ptr<const activity::PhoneActivityReading> reader;
  // Practice is tested first, so a practice session gets the sample reader even when the
  // dependencies also supply one. The Biome reader is the fallback when none is supplied.
  if (model.dependencies_.isPracticeSession) {
    reader = std::make_shared<WorkspaceWalkthroughSampleActivityReader>(model.dependencies_.wallClock);
  } else if (model.dependencies_.phoneActivityReader) {
    reader = model.dependencies_.phoneActivityReader;
  } else {
    reader = std::make_shared<activity::BiomePhoneActivityReader>();
  }
  return std::make_shared<PhoneActivityReadService>(std::move(reader), model.pool_);
}

// The reference follows the member, which is overwritten by the next load, cancellation or
// clearing. Copy the value to compare it later, as loadPhoneActivity does.
const crypto::Uuid& WorkspaceAnalysis::activityImportGeneration() const { return d_->activityImportGeneration_; }

// Waiting for the owner to choose a phone counts as active although no task is running then. That
// keeps a second sync from starting and lets cancelPhoneSync leave the choice.
bool WorkspaceAnalysis::isPhoneSyncActive() const {
  const PhoneSyncPhase phase = phoneSyncPhase.get();
  return phase == PhoneSyncPhase::discovering || phase == PhoneSyncPhase::choosingSource ||
         phase == PhoneSyncPhase::loading;
}

// A sync is refused while an Apply is running or being confirmed, and while another load or an
// analysis is under way. Practice also needs a finished Read and the walkthrough to be at its sync
// control.
bool WorkspaceAnalysis::canSyncPhoneData() const {
  if (model_.apply().isApplying.get() || model_.apply().confirmingWrite.get() || activityImporting.get() ||
      isPhoneSyncActive() || analyzing.get()) {
    return false;
  }
  if (!model_.isPracticeSession_) return true;
  return model_.readSession().capture.get().has_value() &&
         model_.practice().practiceDeviceControl.get() == WorkspacePracticeDeviceControl::sync;
}

void WorkspaceAnalysis::syncPhoneData() {
  if (!canSyncPhoneData()) return;
  if (model_.isPracticeSession_) {
    loadPhoneActivity(std::string(kWalkthroughSampleActivitySourceID));
    return;
  }
  // loadPhoneActivity leaves this list alone because a choice is made from it, so a fresh
  // discovery has to empty it here. Practice skips discovery, as its single source is known
  // beforehand.
  phoneSyncSources.set({});
  selectedActivitySourceID.set(std::nullopt);
  loadPhoneActivity(std::nullopt);
}

// Accepts only an id from the last discovery. An unknown id is ignored and the choice stays open.
void WorkspaceAnalysis::choosePhoneSyncSource(const std::string& sourceID) {
  if (model_.isPracticeSession_ || phoneSyncPhase.get() != PhoneSyncPhase::choosingSource) return;
  for (const PhoneActivitySnapshot::Source& source : phoneSyncSources.get()) {
    if (source.id == sourceID) {
      loadPhoneActivity(sourceID);
      return;
    }
  }
}

void WorkspaceAnalysis::cancelPhoneSync() {
  if (!isPhoneSyncActive()) return;
  if (d_->phoneSyncTask_) d_->phoneSyncTask_->cancel();
  d_->phoneSyncTask_.reset();
  // Cancelling the task is only a request, and its result may already be on the way. The new
  // generation makes finishPhoneActivityLoad drop such a result.
  d_->activityImportGeneration_ = crypto::Uuid::random();
  activityImporting.set(false);
  phoneSyncPhase.set(PhoneSyncPhase::idle);
  phoneSyncSources.set({});
  selectedActivitySourceID.set(std::nullopt);
  phoneActivitySnapshot.set(std::nullopt);
  // activityIsSyncedSource is not reset here, unlike in clearPhoneActivity, so the workspace still
  // counts as using synced activity after a cancelled sync.
  resetAnalysisForActivityChange();
  activityImportMessage.set(kCancelledMessage);
}

// Works in any phase and also drops the synced mark, the access hint and both messages.
// importActivitySnapshot relies on this to start from an empty state.
void WorkspaceAnalysis::clearPhoneActivity() {
  if (d_->phoneSyncTask_) d_->phoneSyncTask_->cancel();
  d_->phoneSyncTask_.reset();
  phoneSyncPhase.set(PhoneSyncPhase::idle);
  phoneSyncSources.set({});
  d_->activityImportGeneration_ = crypto::Uuid::random();
  activityImporting.set(false);
  model_.advanceSessionRevision();
  phoneActivitySnapshot.set(std::nullopt);
  selectedActivitySourceID.set(std::nullopt);
  analysisActivity.set(std::nullopt);
  analysisResult.set(std::nullopt);
  d_->analysisResultLayout_.reset();
  activityImportMessage.set(std::nullopt);
  activityIsSyncedSource.set(false);
  activityReadNeedsAccess.set(false);
  analysisMessage.set(std::nullopt);
}

// Null without a snapshot or a selection, or when the snapshot lacks the selected id. During a
// load the id is already set but the snapshot is empty, so the result is null then too. The
// pointer leads into the held snapshot: do not keep it across a change of phoneActivitySnapshot.
const PhoneActivitySnapshot::Source* WorkspaceAnalysis::selectedActivitySource() const {
  const auto& snapshot = phoneActivitySnapshot.get();
  const auto& sourceID = selectedActivitySourceID.get();
  if (!snapshot || !sourceID) return nullptr;
  for (const PhoneActivitySnapshot::Source& source : snapshot->sources) {
    if (source.id == *sourceID) return &source;
  }
  return nullptr;
}

void WorkspaceAnalysis::selectActivitySource(std::optional<std::string> sourceID) {
  if (model_.isPracticeSession_) return;
  // Synced and imported activity differ here. A synced phone has to be read again when chosen, and
  // choosing none withdraws the activity altogether; an imported snapshot already holds its
  // sources and is only analysed anew.
  if (activityIsSyncedSource.get()) {
    if (!sourceID) {
      if (isPhoneSyncActive()) {
        cancelPhoneSync();
      } else {
        clearPhoneActivity();
      }
      return;
    }
    // Choosing the phone already loaded reads it again. An id outside the list changes nothing.
    for (const PhoneActivitySnapshot::Source& source : phoneSyncSources.get()) {
      if (source.id == *sourceID) {
        loadPhoneActivity(std::move(sourceID));
        return;
      }
    }
    return;
  }

  // From here on the activity is imported, or there is none. Results derived from the previous
  // source are cleared before the new one is analysed, so a refused source cannot leave the old
  // preview standing.
  d_->activityImportGeneration_ = crypto::Uuid::random();
  activityImporting.set(false);
  model_.advanceSessionRevision();
  selectedActivitySourceID.set(sourceID);
  analysisActivity.set(std::nullopt);
  analysisResult.set(std::nullopt);
  d_->analysisResultLayout_.reset();
  analysisMessage.set(std::nullopt);
  model_.analysis().setPlacementPreference(optimizer::PlacementPreference::topLeftPacked);

  const auto& snapshot = phoneActivitySnapshot.get();
  if (sourceID && snapshot) {
    std::optional<activity::UsageActivityAnalysis> analysis;
    try {
      // The snapshot's own importedAt is passed rather than the current time, so choosing the same
      // source again later hands over the same inputs.
      analysis = snapshot->provisionalAnalysis(*sourceID, snapshot->importedAt);
    } catch (...) {
      // A source that cannot be analysed is refused below; the selection stays.
    }
    if (analysis) {
      analysisActivity.set(std::move(analysis));
      activityImportMessage.set(kImportedSourceMessage);
    } else {
      activityImportMessage.set(kImportedSourceRefusedMessage);
    }
    return;
  }
  // Reached when no source was chosen or no snapshot is held. With a snapshot the owner is asked
  // to choose; without one the message is removed.
  activityImportMessage.set(snapshot ? std::optional<std::string>(kChooseImportedSourceMessage) : std::nullopt);
}

void WorkspaceAnalysis::importActivitySnapshot(PhoneActivitySnapshot snapshot) {
  if (model_.isPracticeSession_) {
    throw PhoneActivitySnapshot::ValidationError(PhoneActivitySnapshot::ValidationError::Case::invalidSnapshot);
  }
  // Validation comes before the clearing, so a snapshot that fails it throws while the present
  // activity is still in place.
  snapshot.validate();
  // This also resets activityIsSyncedSource, which sends later choices down the imported branch of
  // selectActivitySource. No source is selected until then.
  clearPhoneActivity();
  phoneActivitySnapshot.set(std::move(snapshot));
  activityImportMessage.set(kImportedMessage);
}

void WorkspaceAnalysis::openFullDiskAccessSettings() {
  // The access the activity store needs is granted in the system's settings elsewhere; this
  // platform has no settings page for it to open, neither by link nor by application.
}

// Clears what was derived from the activity, but leaves the snapshot, the selection, the phase and
// the import message to the caller. The result and the layout it belongs to must go together.
void WorkspaceAnalysis::resetAnalysisForActivityChange() {
  model_.advanceSessionRevision();
  analysisActivity.set(std::nullopt);
  analysisResult.set(std::nullopt);
  d_->analysisResultLayout_.reset();
  analysisMessage.set(std::nullopt);
}

// Starts a discovery when sourceID is empty and a load of that source otherwise. While an Apply is
// running or being confirmed it returns before touching anything, so a load already under way goes
// on.
void WorkspaceAnalysis::loadPhoneActivity(std::optional<std::string> sourceID) {
  if (model_.apply().isApplying.get() || model_.apply().confirmingWrite.get()) return;
  if (d_->phoneSyncTask_) d_->phoneSyncTask_->cancel();
  d_->phoneSyncTask_.reset();
  d_->activityImportGeneration_ = crypto::Uuid::random();
  // A copy for the completion to carry, since the member changes with the next load.
  const crypto::Uuid generation = d_->activityImportGeneration_;

  activityImporting.set(true);
  activityIsSyncedSource.set(true);
  activityReadNeedsAccess.set(false);
  // The selection is set before the data arrives; installPhoneActivity does not set it again.
  selectedActivitySourceID.set(sourceID);
  phoneActivitySnapshot.set(std::nullopt);
  resetAnalysisForActivityChange();
  phoneSyncPhase.set(sourceID ? PhoneSyncPhase::loading : PhoneSyncPhase::discovering);
  activityImportMessage.set(sourceID ? kLoadingMessage : kDiscoveringMessage);

  // Captured at the start and carried to the end, so the outcome is recorded with the consent this
  // load began with.
  const std::optional<OperationConsent> consent =
      captureOperationConsent(*model_.productAnalytics_, model_.isPracticeSession_);

  const TaskHandle handle;
  // Stored before the spawn, so that a completion finds the handle in place and can reset it.
  // Storing it afterwards could put back the handle of a read that has already ended.
  d_->phoneSyncTask_ = handle;
  // The completion holds the model weakly, so a slow read does not keep a closed workspace alive.
  // The handle is marked ended first, even when the model is gone.
  exec::spawn(model_.executor_, readPhoneActivity(d_->phoneActivityReadService_, sourceID), handle.stopToken(),
              [weak = model_.weak_from_this(), generation, sourceID, consent,
               handle](exec::Result<PhoneActivitySnapshot> result) {
                handle.markEnded();
                if (const auto model = weak.lock()) {
                  Private::finishPhoneActivityLoad(*model, generation, sourceID, consent, std::move(result));
                }
              });
}

void WorkspaceAnalysis::Private::finishPhoneActivityLoad(WorkspaceModel& model, const crypto::Uuid& generation,
                                                         const std::optional<std::string>& sourceID,
                                                         const std::optional<OperationConsent>& consent,
                                                         exec::Result<PhoneActivitySnapshot> result) {
  WorkspaceAnalysis& analysis = model.analysis();
  // Must come before any change of state. If load B replaces load A, A's late completion carries
  // A's generation and stops here; otherwise it would reset B's task and its importing flag.
  if (analysis.d_->activityImportGeneration_ != generation) return;
  analysis.d_->phoneSyncTask_.reset();
  analysis.activityImporting.set(false);

  if (!result.ok()) {
    const std::exception_ptr& error = result.error();
    // A cancelled read is not recorded as a failure, though it still sets the failed phase below.
    // After cancelPhoneSync this is not reached, because the generation has already changed.
    if (!model.isPracticeSession_ && !exec::isCancellation(error)) {
      recordUnderConsent(*model.productAnalytics_, consent,
                         syncFailed(AnalyticsFailureStage::acquisition, failureCode(error)));
    }
    analysis.phoneSyncPhase.set(PhoneSyncPhase::failed);
    // An empty optional never equals a case, so an error of another type sets this to false.
    analysis.activityReadNeedsAccess.set(readErrorCase(error) == PhoneActivityReadError::Case::permissionRequired);
    analysis.activityImportMessage.set(phoneActivityReadErrorMessage(error, currentReadOSVersion(model)));
    return;
  }

  PhoneActivitySnapshot snapshot = std::move(result).value();
  if (sourceID) {
    analysis.installPhoneActivity(std::move(snapshot), *sourceID, consent, true);
    return;
  }
  // A discovery keeps only the list of sources; phoneActivitySnapshot stays empty until one is
  // loaded. Even a single phone waits for the owner's choice.
  analysis.phoneSyncSources.set(std::move(snapshot.sources));
  if (!analysis.phoneSyncSources.get().empty()) {
    analysis.phoneSyncPhase.set(PhoneSyncPhase::choosingSource);
    analysis.activityImportMessage.set(kChooseSourceMessage);
    return;
  }
  // The read succeeded but found no phones, which is reported like an unavailable source.
  analysis.phoneSyncPhase.set(PhoneSyncPhase::failed);
  recordUnderConsent(*model.productAnalytics_, consent,
                     syncFailed(AnalyticsFailureStage::acquisition, AnalyticsFailureCode::unavailable));
  analysis.activityImportMessage.set(activityReadErrorSentence(PhoneActivityReadError::Case::sourceUnavailable));
}

// Takes the snapshot through three checks: the source is present, it has complete and non-empty
// activity, and it can be analysed. Each failure sets the failed phase and a message and returns,
// with analysisActivity left empty as loadPhoneActivity set it.
void WorkspaceAnalysis::installPhoneActivity(PhoneActivitySnapshot snapshot, const std::string& sourceID,
                                             const std::optional<OperationConsent>& consent,
                                             bool recordPracticeAction) {
  const PhoneActivitySnapshot::Source* source = nullptr;
  for (const PhoneActivitySnapshot::Source& candidate : snapshot.sources) {
    if (candidate.id == sourceID) {
      source = &candidate;
      break;
    }
  }
  if (!source) {
    phoneSyncPhase.set(PhoneSyncPhase::failed);
    if (!model_.isPracticeSession_) {
      recordUnderConsent(*model_.productAnalytics_, consent,
                         syncFailed(AnalyticsFailureStage::validation, AnalyticsFailureCode::invalidData));
    }
    activityImportMessage.set(activityReadErrorSentence(PhoneActivityReadError::Case::invalidSource));
    return;
  }

  // Copied, not moved, because `source` points into this snapshot and is read below. A failure
  // after this point keeps the snapshot, so selectedActivitySource still finds the phone.
  phoneActivitySnapshot.set(snapshot);
  phoneSyncSources.set(snapshot.sources);

  // Incomplete activity is refused however many records it has: 300 records marked incomplete give
  // the incomplete message, while an available source with 0 records gives the no-usable-activity
  // one.
  if (source->completeness != PhoneActivitySnapshot::Completeness::available || source->records.empty()) {
    phoneSyncPhase.set(PhoneSyncPhase::failed);
    if (!model_.isPracticeSession_) {
      recordUnderConsent(*model_.productAnalytics_, consent,
                         syncFailed(AnalyticsFailureStage::analysis, AnalyticsFailureCode::insufficientActivity));
    }
    activityImportMessage.set(source->completeness == PhoneActivitySnapshot::Completeness::incomplete
                                  ? kIncompleteMessage
                                  : kNoUsableActivityMessage);
    return;
  }

  std::optional<activity::UsageActivityAnalysis> analysis;
  try {
    // An exception and an empty result are handled alike by the check that follows.
    analysis = snapshot.provisionalAnalysis(sourceID, snapshot.importedAt);
  } catch (...) {
    // Reported below as activity that cannot be analysed.
  }
  if (!analysis) {
    phoneSyncPhase.set(PhoneSyncPhase::failed);
    if (model_.isPracticeSession_) {
      activityImportMessage.set(kSampleAnalysisFailedMessage);
    } else {
      recordUnderConsent(*model_.productAnalytics_, consent,
                         syncFailed(AnalyticsFailureStage::analysis, AnalyticsFailureCode::insufficientActivity));
      activityImportMessage.set(kAnalysisFailedMessage);
    }
    return;
  }

  analysisActivity.set(std::move(analysis));
  model_.analysis().setPlacementPreference(optimizer::PlacementPreference::topLeftPacked);
  phoneSyncPhase.set(PhoneSyncPhase::loaded);
  // The guidance is copied, changed and set back as a whole, so its other fields keep their
  // values. A real session is pointed to Apply next; practice gets no next action.
  WorkspaceButtonGuidance guidance = model_.buttonGuidance.get();
  guidance.initialReadPromptToken.reset();
  guidance.nextAction =
      model_.isPracticeSession_ ? std::nullopt : std::optional(WorkspaceButtonGuidance::Action::apply);
  model_.buttonGuidance.set(guidance);

  if (model_.isPracticeSession_) {
    if (recordPracticeAction) {
      // The fresh random id sets this event apart from an earlier one with the same action.
      model_.practice().successfulPracticeAction.set(WorkspacePracticeActionEvent{
          crypto::Uuid::random(), WorkspacePracticeAction{WorkspacePracticeAction::Simple::loadedSampleActivity}});
    }
    activityImportMessage.set(kSampleLoadedMessage);
    return;
  }
  // Recorded only once the activity has been analysed and installed; practice has returned above.
  recordUnderConsent(*model_.productAnalytics_, consent, ProductAnalyticsEvent::phoneDataLoaded);
  activityImportMessage.set(kLoadedMessage);
}

// Empty before the first Read and when the captured layout has no acquisition details. The error
// wording then gets no version.
std::optional<std::string> WorkspaceAnalysis::Private::currentReadOSVersion(const WorkspaceModel& model) {
  const auto& current = model.readSession().capture.get();
  if (!current || !current->layout.acquisition) return std::nullopt;
  return current->layout.acquisition->osVersion;
}

}  // namespace tessaloom::workspace
