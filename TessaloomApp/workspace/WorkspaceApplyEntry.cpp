// The door to an Apply: what stands in the way of one now, the cached assessment of the
// draft against the current Read, the Apply request from the window or an AI client with
// its refusals, confirmation and hand-off to the write task, an AI client's cancellation
// request, and closing a finished write result.
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApplyPrivate.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "TessaloomLayout/reading/DedicatedApplyPreflightFailure.h"
#include "TessaloomLayout/reading/InstalledAppInventoryAugmentation.h"

namespace tessaloom::workspace {

namespace {

using model::ApplyRecoveryError;
using Operation = reading::ReturnedOrderDraftOperation;

constexpr const char* kApplyInProgressNote = "An iPhone change is in progress.";
// Used both for the availability message and for a refused request, so the two places give the
// same reason.
constexpr const char* kFreshReadRequired =
    "Read your iPhone again before another Apply. Your draft and Undo history were kept.";
constexpr const char* kNothingToApply = "Nothing to apply yet. Make a change to your layout first.";
constexpr const char* kReadToApply = "Read your iPhone to apply this layout. Your draft is kept.";
constexpr const char* kDraftChangedDuringConfirmation =
    "The draft changed during confirmation. Review it before Apply. No iPhone write was made.";

// A change the review names on its own: a richer proposal whose change kinds are exactly
// these, with the note the availability message gives for it, in the order checked.
struct SpecialChange {
  reading::ReturnedOrderDraftOperationSet operations;
  const char* note;
};

// Built on the first call and kept, so the returned reference stays valid. The five sets differ
// and matching is on the whole set, so at most one entry fits a proposal; app placement together
// with folder membership, for instance, fits none.
const std::vector<SpecialChange>& specialChanges() {
  static const std::vector<SpecialChange> changes = {
      {{Operation::dockOrder},
       "Review the Dock-only change and its recovery limitations before Apply. Home Screen contents and App Bank "
       "entries are kept."},
      {{Operation::appPlacement, Operation::dockMembership},
       "Review the one-app Home/Dock exchange and its recovery limitations before Apply. The incoming Dock app takes "
       "the displaced Home app's normalized source cell, and App Bank entries are kept."},
      {{Operation::folderName},
       "Review this folder rename before Apply. The folder\u2019s apps and the apps on your Home Screen and Dock stay "
       "the same. Restore isn\u2019t available for this change."},
      {{Operation::appPlacement, Operation::folderCreationOrRemoval, Operation::folderMembership},
       "Review removing this folder and placing its two apps on the same page. Your other Home Screen and Dock items "
       "and App Bank entries are kept. Restore and recreating the folder aren\u2019t available for this change."},
      {{Operation::folderMembership},
       "Review adding this app to the folder. Your other Home Screen and Dock items are kept, and Undo can move it "
       "back."},
  };
  return changes;
}

// The write of a reviewed preview, for the write task; the model must still exist.
exec::Task<apply::ApplyRecoveryOutcome> writeReviewedPreview(std::weak_ptr<WorkspaceModel> weakModel,
                                                             WorkspaceApplyPreview preview) {
  // The strong reference lives in the coroutine, so the model cannot disappear while the write is
  // awaited. If it is already gone, the error ends the task before performApplyWrite is reached.
  const std::shared_ptr<WorkspaceModel> model = weakModel.lock();
  if (!model) throw ApplyRecoveryError::unsupportedTransport();
  exec::Task<apply::ApplyRecoveryOutcome> write = model->apply().performApplyWrite(std::move(preview));
  co_return co_await std::move(write);
}

}  // namespace

// Keeps a reference to the model, not ownership, so the model must outlive this object.
WorkspaceApply::WorkspaceApply(WorkspaceModel& model) : model_(model), d_(std::make_unique<Private>()) {}

// Defined here, where Private is a complete type, because destroying the owned Private object
// needs its full definition.
WorkspaceApply::~WorkspaceApply() = default;

bool WorkspaceApply::hasWriteTask() const { return d_->writeTask_.has_value(); }
bool WorkspaceApply::hasSettleTask() const { return d_->settleTask_.has_value(); }
// Unlike hasWriteTask, this is false for a task that has ended but is still held.
bool WorkspaceApply::hasUnendedWriteTask() const { return d_->writeTask_ && !d_->writeTask_->hasEnded(); }
bool WorkspaceApply::hasInventoryAugmentationTask() const { return d_->inventoryAugmentationTask_.has_value(); }

// An unchanged draft still counts as something to apply when its bank holds an item or when
// verifiedPhoneState is set. Without an editor the answer is false, so the callers go on to their
// later checks and give a more fitting reason.
bool WorkspaceApply::hasNothingToApply() const {
  const std::optional<editor::LayoutEditor>& current = model_.draft().editor().get();
  return current && current->current() == current->original() && current->current().bank->empty() &&
         !verifiedPhoneState;
}

// Returns the first obstacle found, or else a hint about what to review. Every path returns a
// text, so a value alone does not mean that Apply is blocked. It may reuse the cached assessment,
// whereas requestApply builds a new one.
std::optional<std::string> WorkspaceApply::applyAvailabilityMessage() {
  if (isApplying.get()) return kApplyInProgressNote;
  if (requiresFreshReadAfterWrite.get()) return kFreshReadRequired;
  if (hasNothingToApply()) return kNothingToApply;
  const std::optional<model::Layout> working = model_.draft().workingLayout();
  if (working) {
    // Needs only the draft, so it can run before there is a coordinator. Whatever the check throws
    // is reported with the blank-page wording.
    try {
      apply::ApplyRecoveryCoordinator::rejectBlankHomePages(*working);
    } catch (...) {
      return workspaceApplyFailureMessage(std::make_exception_ptr(ApplyRecoveryError::blankHomePageTarget()));
    }
  }
  const bool bankHoldsItems = working && !working->bank->empty();
  // Without a coordinator no proposal can be assessed, so bank items are reported right away. With
  // one, the same report waits until the proposal has shown whether bank apps may stay where they
  // are.
  if (!model_.applyCoordinator_) {
    if (bankHoldsItems) return "Place every Bank item on a Home Screen before Apply.";
    return model_.applySetupFailureMessage_.value_or(kReadToApply);
  }
  if (!model_.isIdle()) return "Finish the current edit before Apply.";
  if (model_.applyCoordinator_->hasUnverifiedApply()) {
    return "Apply first checks whether your last change reached your iPhone, then continues.";
  }
  std::optional<WorkspaceApplyPreview> preview;
  try {
    // Passing false lets repeated questions about the same session revision share one assessment
    // instead of encoding the draft each time.
    preview = currentApplyAssessment(false);
  } catch (...) {
    return workspaceApplyFailureMessage(std::current_exception());
  }
  for (const SpecialChange& change : specialChanges()) {
    if (preview->proposal.hasExactlyOperations(change.operations)) return change.note;
  }
  // Comes before the bank test because such a proposal allows apps to stay in the bank. In the
  // reverse order the user would be told to place them all first.
  if (preview->proposal.hasIgnoredEntries()) {
    return "Review this change: Bank apps stay off Home Screens and installed. Existing Library apps are preserved; "
           "Undo can return captured Home apps.";
  }
  if (bankHoldsItems) return "Place every Bank item on a Home Screen before this Apply.";
  return "Review this iPhone change and its recovery limitations before Apply.";
}

// Gives the preview for the current draft or throws the reason there is none. The device check
// runs ahead of the cache, so a stored preview is not handed out once the Read belongs to a
// different device.
WorkspaceApplyPreview WorkspaceApply::currentApplyAssessment(bool refresh) {
  // Without a binding any device is accepted. With one, a missing Read and a layout that yields no
  // device state are both treated as the wrong device.
  if (applyBinding) {
    const std::optional<model::ImportedCustomization>& read = model_.readSession().capture.get();
    if (!read) throw ApplyRecoveryError::wrongDevice();
    const std::optional<model::DeviceLayoutState> state = model::tryCapturedDeviceLayoutState(read->layout);
    if (!state) throw ApplyRecoveryError::wrongDevice();
    const model::DeviceLayoutIdentity& bound = *applyBinding;
    const model::DeviceLayoutIdentity& identity = state->identity;
    // All four fields must match, so the same iPhone after a system update, with a new osVersion
    // or osBuild, is refused as well.
    if (identity.identifier != bound.identifier || identity.model != bound.model ||
        identity.osVersion != bound.osVersion || identity.osBuild != bound.osBuild) {
      throw ApplyRecoveryError::wrongDevice();
    }
  }
  if (!refresh && applyAssessmentRevision == model_.sessionRevision_ && applyAssessment) {
    // The initial Read may have been dropped since the assessment was made (asked of the
    // store again only once it changed, when it is watched).
    if (const std::exception_ptr failure = model_.initialReadCheckFailure()) std::rethrow_exception(failure);
    return applyAssessment->value();
  }
  // A failure is stored like a success, so a draft that cannot be encoded is not tried again until
  // the revision changes or a refresh is asked for.
  std::optional<exec::Result<WorkspaceApplyPreview>> assessment;
  try {
    assessment.emplace(exec::Result<WorkspaceApplyPreview>::success(makeApplyPreview()));
  } catch (...) {
    assessment.emplace(exec::Result<WorkspaceApplyPreview>::failure(std::current_exception()));
  }
  // The cache takes its copy before the last line moves the result out; the other way round it
  // would keep an emptied preview.
  applyAssessment = assessment;
  applyAssessmentRevision = model_.sessionRevision_;
  return std::move(*assessment).value();
}

void WorkspaceApply::requireFreshReadAfterRefusal() {
  requiresFreshReadAfterWrite.set(true);
  // The last write's record tells the AI client the same about the next Apply.
  std::optional<agent::JSONValue>& record = model_.agentBridge().agentWriteOutcome;
  const agent::JSONObject* fields = record ? record->objectValue() : nullptr;
  // Only a flag the record already has is updated. A missing record, one that is not an object, or
  // one without this field is left alone.
  if (fields == nullptr || fields->find("requiresFreshRead") == fields->end()) return;
  // The fields pointer refers into the record that is about to be replaced, so the change is made
  // on a copy and assigned back.
  agent::JSONObject updated = *fields;
  updated["requiresFreshRead"] = agent::JSONValue(true);
  record = agent::JSONValue(std::move(updated));
}

// Runs the refusals in order and stops at the first that applies, showing its message. A request
// that passes them all ends by spawning the confirmation and returns before the user has answered,
// so returning does not mean that anything was written.
void WorkspaceApply::requestApply(bool fromAgent) {
  if (model_.isPracticeSession_) return showWriteMessage("Apply is unavailable in sample practice.");
  applyFeedback.set(std::nullopt);
  if (model_.updateSessionActive.get()) return showWriteMessage("Finish or cancel the app update before Apply.");
  // confirmingWrite covers the time the prompt is open, so a second request in that time cannot
  // open another prompt.
  if (isApplying.get() || confirmingWrite.get()) {
    return showWriteMessage("An Apply is already in progress. Wait for it to finish before trying Apply again.");
  }
  if (requiresFreshReadAfterWrite.get()) return showWriteMessage(kFreshReadRequired);
  if (!model_.isIdle()) {
    // The more specific reasons come first; an open edit or folder is the explanation left when
    // neither an analysis nor the device is busy.
    if (model_.analysis().analyzing.get())
      return showWriteMessage("Wait for the current preview to finish before Apply.");
    if (model_.isDeviceBusy()) return showWriteMessage("Wait for the iPhone read to finish before Apply.");
    return showWriteMessage("Finish or cancel the current edit and close the folder before Apply.");
  }
  // The inventory check further down dereferences the capture, so this test must stay ahead of it.
  if (!model_.readSession().capture.get()) {
    return showWriteMessage(
        "Read your iPhone before Apply. Connect it, unlock it and trust this computer if requested.");
  }
  if (hasNothingToApply()) {
    // The refusals above are shown but not counted; this one and a failed assessment are also
    // recorded for analytics.
    trackApplyPreDispatchFailure(AnalyticsFailureCode::noChanges);
    return showWriteMessage(kNothingToApply);
  }
  if (!model_.applyCoordinator_) return showWriteMessage(model_.applySetupFailureMessage_.value_or(kReadToApply));

  // An earlier write that could not be confirmed is settled first; the request then runs
  // again by itself.
  if (model_.applyCoordinator_->hasUnverifiedApply()) {
    // The callback holds the model weakly, so a pending settle does not keep it alive. It repeats
    // the whole request, so every refusal is tested again against the state the settle leaves
    // behind.
    scheduleApplySettle([weakModel = model_.weak_from_this(), fromAgent] {
      if (const std::shared_ptr<WorkspaceModel> model = weakModel.lock()) model->apply().requestApply(fromAgent);
    });
    return;
  }
  const std::optional<editor::LayoutEditor>& current = model_.draft().editor().get();
  // A draft that needs the installed-app inventory is handed over together with fromAgent, and
  // this request ends without building a preview.
  if (current && reading::InstalledAppInventoryAugmentation::isRequired(model_.readSession().capture.get()->layout,
                                                                        current->current())) {
    augmentInventoryBeforeApply(fromAgent);
    return;
  }

  std::optional<WorkspaceApplyPreview> preview;
  try {
    // Passing true skips the cache, so what the user confirms was assessed for this very request.
    preview = currentApplyAssessment(true);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    trackApplyPreDispatchFailure(analyticsFailureCode(error));
    // Some errors mean that the Read itself is out of date; the flag then makes later requests
    // stop at the fresh-read refusal.
    if (workspaceApplyNeedsFreshRead(error)) requireFreshReadAfterRefusal();
    return showWriteMessage(workspaceApplyFailureMessage(error));
  }

  // Taken before the prompt opens, to be compared once it closes. If the revision is 7 here and an
  // edit makes it 8 meanwhile, the confirmed preview is refused.
  const uint64_t revision = model_.sessionRevision_;
  const DraftAnalyticsProvenance provenance = model_.draft().draftAnalyticsProvenance();
  // Set before the spawn, so there is no gap in which a second request could pass the test near
  // the top.
  confirmingWrite.set(true);
  WorkspaceWritePrompt prompt = reviewApplyPreconditions(*preview);
  // The coroutine gets a strong reference to the model and its own preview and prompt, because the
  // locals here are gone by the time the user answers.
  exec::spawn(
      model_.executor_,
      Private::confirmApply(model_.shared_from_this(), std::move(*preview), std::move(prompt), revision, provenance),
      {}, [](exec::Result<void>) {});
}

// Waits for the answer, checks that the preview still describes the present state, and only then
// starts the write task.
exec::Task<void> WorkspaceApply::Private::confirmApply(std::shared_ptr<WorkspaceModel> model,
                                                       WorkspaceApplyPreview preview, WorkspaceWritePrompt prompt,
                                                       uint64_t revision, DraftAnalyticsProvenance provenance) {
  bool confirmed = false;
  try {
    exec::Task<bool> asking = model->apply().askWriteConfirmation(prompt);
    confirmed = co_await std::move(asking);
  } catch (...) {
    // A prompt that fails counts as a refusal, so a write needs an explicit yes.
    confirmed = false;
  }
  // Cleared before the outcome is looked at; otherwise one of the early returns below would leave
  // it set and block later requests.
  model->apply().confirmingWrite.set(false);
  if (!confirmed) {
    // A plain refusal is not counted. It is recorded only when the prompt carried the untested-iOS
    // warning.
    if (prompt.untestedIOSWarning)
      model->apply().trackApplyPreDispatchFailure(AnalyticsFailureCode::iOSUntestedDeclined);
    co_return;
  }

  // Whatever changed while the prompt was open (an AI client's edit, a new Read) makes
  // the confirmed preview stale.
  const std::optional<editor::LayoutEditor>& current = model->draft().editor().get();
  const std::optional<model::ImportedCustomization>& read = model->readSession().capture.get();
  // The revision is compared first, then the draft and the Read by content. The tests for a
  // missing editor or Read come before each dereference, since either may have gone while the
  // prompt was open.
  if (model->sessionRevision_ != revision || !current || current->current() != preview.draft || !read ||
      read->layout != preview.source) {
    model->apply().showWriteMessage(kDraftChangedDuringConfirmation);
    co_return;
  }
  // Read before the preview moves into the lambda. The evaluation order of call arguments is
  // unspecified, so asking inside the call could query an emptied preview.
  const bool folderNameOnly = preview.proposal.isFolderNameOnly();
  model->apply().startWriteTask(provenance, folderNameOnly,
                                [weakModel = std::weak_ptr<WorkspaceModel>(model), preview = std::move(preview)] {
                                  // The captured preview is const in this lambda, so each call
                                  // passes on a copy and the captured one stays intact.
                                  return writeReviewedPreview(weakModel, preview);
                                });
}

WorkspaceWritePrompt WorkspaceApply::reviewApplyPreconditions(const WorkspaceApplyPreview& preview) {
  // Must run first, since the recovery fields read below feed the readiness shown in the prompt.
  model_.refreshRecoveryState();
  const WorkspaceApplyRecoveryReadiness readiness = applyRecoveryReadiness(
      previousLayoutSnapshot.get(), recoveryStoreUnavailable.get(), initialReadTargetMissing.get(), preview.proposal);
  return WorkspaceWritePrompt::make(preview, model_.readSession().deviceDisplayName(), applyRecoveryExplanation,
                                    readiness);
}

// Records who asked and why before cancelling. The report is kept even when no write task exists,
// and a second request replaces the first one's entry in the outcome record.
void WorkspaceApply::requestWriteCancellation(AgentCancellationReport report) {
  agentWriteCancellationRequest = report;
  if (model_.agentBridge().agentWriteOutcome) {
    if (const agent::JSONObject* outcome = model_.agentBridge().agentWriteOutcome->objectValue()) {
      agent::JSONObject updated = *outcome;
      updated.insert_or_assign("cancellationRequest", report.json());
      model_.agentBridge().agentWriteOutcome = agent::JSONValue(std::move(updated));
    }
  }
  if (d_->writeTask_) d_->writeTask_->cancel();
}

// Cancels without leaving a report, unlike requestWriteCancellation.
void WorkspaceApply::cancelWriteTask() {
  if (d_->writeTask_) d_->writeTask_->cancel();
}

void WorkspaceApply::dismissWriteResult() {
  // While a write runs, the presentation shows its progress, so it can be dismissed only
  // afterwards.
  if (isApplying.get()) return;
  writePresentation.set(std::nullopt);
}

// Looks for the cause in a fixed order: the worker's diagnostic, then an unreachable device, then
// the type of the exception. The null test has to come first because rethrowing a null exception
// pointer is undefined.
AnalyticsFailureCode WorkspaceApply::analyticsFailureCode(const std::exception_ptr& error) {
  if (!error) return AnalyticsFailureCode::failed;
  // The worker's own account decides, for an Apply's preflight as for a read that stopped.
  if (const std::optional<reading::DedicatedApplyPreflightDiagnostic> diagnostic =
          reading::workerFailureDiagnostic(error)) {
    using Category = reading::DedicatedApplyPreflightCategory;
    // Once a diagnostic exists it settles the answer; categories other than these four give the
    // general failure without trying the later checks.
    switch (diagnostic->category) {
      case Category::deviceUnavailable:
      case Category::deviceLocked:
      case Category::trustRequired:
      case Category::timeout: return AnalyticsFailureCode::phoneNotConnected;
      default: return AnalyticsFailureCode::failed;
    }
  }
  if (reading::isDeviceUnreachableBridgeError(error)) return AnalyticsFailureCode::phoneNotConnected;
  try {
    // Rethrowing is how the type behind an exception pointer can be examined; both handlers
    // return, so nothing leaves this function.
    std::rethrow_exception(error);
  } catch (const ApplyRecoveryError& failure) {
    using Case = model::ApplyRecoveryErrorCase;
    switch (failure.errorCase()) {
      case Case::iOSVersionNotSupported: return AnalyticsFailureCode::iOSNotSupported;
      case Case::untestedIOSNotAcknowledged: return AnalyticsFailureCode::iOSUntestedDeclined;
      case Case::unsupportedTransport:
      case Case::unsupportedDraftOperation: return AnalyticsFailureCode::unsupported;
      case Case::wrongDevice:
      case Case::staleState:
      case Case::currentSessionUnresolved: return AnalyticsFailureCode::staleState;
      case Case::recoveryNotDurable: return AnalyticsFailureCode::storageFailed;
      case Case::noChanges: return AnalyticsFailureCode::noChanges;
      case Case::blankHomePageTarget: return AnalyticsFailureCode::blankPage;
      case Case::unanchoredCapturedWidgets: return AnalyticsFailureCode::widgetsUnanchored;
      default: return AnalyticsFailureCode::failed;
    }
  } catch (...) {
    return AnalyticsFailureCode::failed;
  }
}

}  // namespace tessaloom::workspace
