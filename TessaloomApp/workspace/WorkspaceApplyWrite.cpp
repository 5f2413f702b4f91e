// The Apply write task, its progress and its three ends (verified, recovery required,
// failed), and the settling of an earlier write whose result could not be confirmed.
#include <exception>
#include <string>
#include <utility>

#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApplyPresentation.h"
#include "TessaloomApp/workspace/WorkspaceApplyPrivate.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/PlatformSupport.h"
#include "TessaloomLayout/reading/DedicatedApplyPreflightFailure.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "platform/exec/Cancellation.h"

namespace tessaloom::workspace {

namespace {

// The two closing sentences of a settled write. applyLateConfirmation picks one by whether the
// change reached the phone and uses it for the workspace message; the missed text also becomes the
// noWrite result.
constexpr const char* kLateConfirmationReached =
    "Tessaloom checked your iPhone: your last change reached it and is now confirmed.";
constexpr const char* kLateConfirmationMissed =
    "Tessaloom checked your iPhone: your last change didn\u2019t reach it, and it still has the layout from before "
    "that change. Nothing more was written.";

}  // namespace

// ---- The write -----------------------------------------------------------------------------

void WorkspaceApply::startWriteTask(DraftAnalyticsProvenance provenance, bool folderNameOnly,
                                    std::function<exec::Task<apply::ApplyRecoveryOutcome>()> write) {
  // Refuses without a message when a write may not start. It stands before any state is touched,
  // so a refused call leaves the running write's operation ID, record and presentation intact.
  if (model_.updateSessionActive.get() || model_.quitRequested || isApplying.get() || d_->writeTask_) return;
  // Set before the started record is built from it. The finished or refused record reads the same
  // ID again, which lets a polling client match the end to the start.
  model_.agentBridge().agentWriteOperationID = crypto::Uuid::random();
  // Cleared so that a cancellation asked of an earlier write is not reported in this one's record.
  agentWriteCancellationRequest.reset();
  model_.analysis().cancelAnalysis();
  isApplying.set(true);
  model_.setWriteMessage(std::nullopt);
  model_.agentBridge().agentWriteOutcome = writeStartedOutcome(model_.agentBridge().agentWriteOperationID);
  // Has to exist before the task runs: progress reports and setWritePresentationResult only change
  // an existing presentation and do nothing without one.
  writePresentation.set(WorkspaceWritePresentation{apply::LayoutWritePhase::checkingPhone, std::nullopt});

  // Captured once at the start and carried in the context, so all signals of this write are
  // recorded under the same consent. It stays empty when there is no analytics object.
  const std::optional<OperationConsent> consent =
      model_.productAnalytics_ ? captureOperationConsent(*model_.productAnalytics_, model_.isPracticeSession_)
                               : std::nullopt;
  writeAnalyticsContext = WriteAnalyticsContext{crypto::Uuid::random(), consent};
  writeAnalyticsDispatchTracked = false;

  const TaskHandle handle;
  // Stored before the spawn, so runWrite finds its own handle here even if the task ends at once.
  // Storing it afterwards could leave a finished write blocking the next one.
  d_->writeTask_ = handle;
  // The coroutine receives a shared pointer to the model, which keeps the model alive until the
  // write ends, and its own copy of the analytics context.
  exec::spawn(model_.executor_,
              Private::runWrite(model_.shared_from_this(), provenance, folderNameOnly, std::move(write),
                                *writeAnalyticsContext, handle),
              handle.stopToken(), [handle](exec::Result<void>) { handle.markEnded(); });
}

// Leads every write to exactly one of finishWrite and failWrite. The exception is stored and
// handled after the try block, so an error thrown by finishWrite is not mistaken for a failed
// write.
exec::Task<void> WorkspaceApply::Private::runWrite(std::shared_ptr<WorkspaceModel> model,
                                                   DraftAnalyticsProvenance provenance, bool folderNameOnly,
                                                   std::function<exec::Task<apply::ApplyRecoveryOutcome>()> write,
                                                   WriteAnalyticsContext analytics, TaskHandle handle) {
  std::optional<apply::ApplyRecoveryOutcome> outcome;
  std::exception_ptr error;
  try {
    // The call stands inside the try because write() may throw before it returns a task. The
    // callable is a parameter held in this coroutine's frame, so what it captured lives as long as
    // the await.
    exec::Task<apply::ApplyRecoveryOutcome> writing = write();
    outcome = co_await std::move(writing);
  } catch (...) {
    error = std::current_exception();
  }
  if (outcome) {
    model->apply().finishWrite(*outcome, provenance, folderNameOnly, analytics);
  } else {
    model->apply().failWrite(error, analytics);
  }
  // isApplying is still true while the result is published and the recovery state refreshed, so no
  // second write can start in between.
  model->refreshRecoveryState();
  model->apply().isApplying.set(false);
  // Releases the slot only if it still holds this task's handle; another task's handle must not be
  // cleared by this one.
  if (model->apply().d_->writeTask_ == handle) model->apply().d_->writeTask_.reset();
  model->apply().writeAnalyticsContext.reset();
}

// The consent passed on is the one stored with the write, which may be empty, and not a fresh look
// at the current setting.
void WorkspaceApply::recordWriteSignal(const WriteAnalyticsContext& analytics, const ProductAnalyticsSignal& signal) {
  if (model_.productAnalytics_) recordUnderConsent(*model_.productAnalytics_, analytics.consent, signal);
}

void WorkspaceApply::finishWrite(const apply::ApplyRecoveryOutcome& outcome, const DraftAnalyticsProvenance& provenance,
                                 bool folderNameOnly, const WriteAnalyticsContext& analytics) {
  // Both values are taken from the coordinator right after the write. Without a coordinator they
  // are empty, and the record then reports that evidence is unavailable.
  verifiedPhoneState = model_.applyCoordinator_ ? model_.applyCoordinator_->lastVerifiedState() : std::nullopt;
  const std::optional<apply::LayoutWriteCheck> check =
      model_.applyCoordinator_ ? model_.applyCoordinator_->lastWriteCheck() : std::nullopt;
  if (outcome.kind == apply::ApplyRecoveryOutcome::Kind::recoveryRequired) {
    recordWriteSignal(analytics, ProductAnalyticsSignal::workflowFailed(
                                     AnalyticsOperation::apply, AnalyticsFailureStage::verification,
                                     AnalyticsFailureCode::resultUnverified, analytics.id));
    // A write the coordinator still holds as unconfirmed is settled by the next Apply;
    // without it only a new Read tells what the phone has.
    requiresFreshReadAfterWrite.set(!model_.applyCoordinator_ || !model_.applyCoordinator_->hasUnverifiedApply());
    // Only the worker's own word says the setter ran; a worker that stopped without it may
    // have stopped before sending.
    const bool sendKnown = check && check->writeInvoked == std::optional<bool>(true);
    // A missing check, an unset writeInvoked and a false one all select the uncertain wording.
    const char* message = sendKnown ? kUnconfirmedWriteMessage : kUncertainSendMessage;
    setWritePresentationResult(WorkspaceWritePresentation::Result::unverified(message));
    model_.setWriteMessage(message);
  } else {
    model_.buttonGuidance.set(WorkspaceButtonGuidance{});
    recordWriteSignal(analytics, ProductAnalyticsSignal::applyVerified(analytics.id, provenance));
    setWritePresentationResult(WorkspaceWritePresentation::Result::verified());
    requiresFreshReadAfterWrite.set(false);
    model_.setSessionRevision(model_.sessionRevision() + 1);
    // The assessment was made before this write changed the phone, so it is dropped together with
    // the revision it belonged to.
    applyAssessmentRevision.reset();
    applyAssessment.reset();
    const VerifiedWriteTexts texts = verifiedWriteTexts(folderNameOnly);
    model_.setWriteMessage(texts.message);
    writeResultSummary.set(texts.summary);
  }
  // Built last, because it reads requiresFreshReadAfterWrite as the branch above has just set it.
  model_.agentBridge().agentWriteOutcome =
      writeFinishedOutcome(outcome, model_.agentBridge().agentWriteOperationID, check,
                           requiresFreshReadAfterWrite.get(), agentWriteCancellationRequest);
}

void WorkspaceApply::failWrite(const std::exception_ptr& error, const WriteAnalyticsContext& analytics) {
  // A cancellation is a choice and not a fault, so it sends no failure signal. The message and the
  // record below are still written for it.
  if (!exec::isCancellation(error)) {
    recordWriteSignal(
        analytics, ProductAnalyticsSignal::workflowFailed(AnalyticsOperation::apply, AnalyticsFailureStage::preDispatch,
                                                          analyticsFailureCode(error), analytics.id));
  }
  // Only ever raises the flag. A failure of another kind leaves an earlier demand for a new Read
  // in force, and the record below reports whichever value results.
  if (error && workspaceApplyNeedsFreshRead(error)) requiresFreshReadAfterWrite.set(true);
  const std::string message = workspaceApplyFailureMessage(error);
  model_.setWriteMessage(message);
  setWritePresentationResult(WorkspaceWritePresentation::Result::noWrite(message));
  model_.agentBridge().agentWriteOutcome =
      writeRefusedOutcome(model_.agentBridge().agentWriteOperationID, message, requiresFreshReadAfterWrite.get(),
                          agentWriteCancellationRequest, error);
}

// Works on a copy and sets it back whole, so the phase reached so far is kept beside the new
// result.
void WorkspaceApply::setWritePresentationResult(WorkspaceWritePresentation::Result result) {
  std::optional<WorkspaceWritePresentation> presentation = writePresentation.get();
  if (!presentation) return;
  presentation->result = std::move(result);
  writePresentation.set(std::move(presentation));
}

void WorkspaceModel::applyProgressDidChange(apply::LayoutWritePhase phase) {
  // Without a running Apply a report is stale.
  if (!apply().isApplying.get()) return;
  std::optional<WorkspaceWritePresentation> presentation = apply().writePresentation.get();
  if (!presentation) return;
  presentation->phase = phase;
  apply().writePresentation.set(std::move(presentation));
  // The dispatch is counted once per write, the first time the phone is written to.
  if (phase != apply::LayoutWritePhase::applying || apply().writeAnalyticsDispatchTracked ||
      !apply().writeAnalyticsContext)
    return;
  // Set before the signal is recorded, so it stays a single signal: the phases checkingPhone,
  // applying, applying give one applyStarted. startWriteTask clears the flag for the next write.
  apply().writeAnalyticsDispatchTracked = true;
  apply().recordWriteSignal(*apply().writeAnalyticsContext,
                            ProductAnalyticsSignal::applyStarted(apply().writeAnalyticsContext->id));
}

// Takes the preview by value, so the coroutine owns the data while it waits. An exception thrown
// here reaches runWrite when it awaits the task and ends in failWrite.
exec::Task<apply::ApplyRecoveryOutcome> WorkspaceApply::performApplyWrite(WorkspaceApplyPreview preview) {
  apply::ApplyRecoveryCoordinator* const coordinator = model_.applyCoordinator_.get();
  if (!coordinator) throw model::ApplyRecoveryError::unsupportedTransport();
  // The prompt the owner confirmed carried the untested-iOS warning exactly when there is one.
  const apply::OrderRecoveryConsent consent =
      model::PlatformSupport::untestedIOSMessage(preview.original.identity.osVersion)
          ? apply::OrderRecoveryConsent::acceptedLimitationsOnUntestedIOS
          : apply::OrderRecoveryConsent::acceptedLimitations;
  // The pointer and the options reference point into preview.proposal. Moving original, source and
  // draft out of the preview leaves that member alone, so they stay valid. The iOS version had to
  // be read above, before original is moved away.
  if (const WorkspaceApplyProposal::Richer* richer = preview.proposal.richerProposal()) {
    const WorkspaceRicherApplyOptions& options = richer->options;
    apply::RicherWritePlanInputs inputs{std::move(preview.original), std::move(preview.source),
                                        std::move(preview.draft),    options.trialPageUUIDBindings,
                                        options.fixedAppIDs,         options.folderUniqueIdentifierBindings};
    auto writing = coordinator->applyRicherDraft(std::move(inputs), consent);
    co_return co_await std::move(writing);
  }
  auto writing = coordinator->applyReturnedOrderDraft(std::move(preview.original), std::move(preview.source),
                                                      std::move(preview.draft), consent);
  co_return co_await std::move(writing);
}

// ---- Settling an unconfirmed write -----------------------------------------------------------

void WorkspaceApply::scheduleApplySettle(std::function<void()> completion) {
  // One settle runs at a time. An ignored call also drops its completion, so a caller cannot rely
  // on the completion being run.
  if (d_->settleTask_ || !model_.applyCoordinator_) return;
  const TaskHandle handle;
  d_->settleTask_ = handle;
  exec::spawn(model_.executor_, Private::runSettle(model_.shared_from_this(), std::move(completion), handle),
              handle.stopToken(), [handle](exec::Result<void>) { handle.markEnded(); });
}

exec::Task<void> WorkspaceApply::Private::runSettle(std::shared_ptr<WorkspaceModel> model,
                                                    std::function<void()> completion, TaskHandle handle) {
  apply::ApplyRecoveryCoordinator* const coordinator = model->applyCoordinator_.get();
  // Empty until the coordinator answers. If it is still empty without an error, no late
  // confirmation is announced, but the state below is refreshed all the same.
  std::optional<bool> reached;
  std::exception_ptr error;
  try {
    auto settling = coordinator->settleUnverifiedApply();
    reached = co_await std::move(settling);
  } catch (...) {
    error = std::current_exception();
  }
  const bool ours = model->apply().d_->settleTask_ == handle;
  if (error) {
    // Asks the coordinator again, because a settle can fail and yet leave nothing open. While the
    // write is open, the message must not say that the phone was unchanged; once it is not, a new
    // Read is required. The completion is not run on this path.
    const bool stillOpen = coordinator->hasUnverifiedApply();
    if (!stillOpen) model->apply().requiresFreshReadAfterWrite.set(true);
    model->apply().showWriteMessage(stillOpen ? workspaceApplyFailureMessageBesideOpenWrite(error)
                                              : workspaceApplyFailureMessage(error));
    if (ours) model->apply().d_->settleTask_.reset();
    co_return;
  }
  if (reached) model->apply().applyLateConfirmation(*reached);
  // Refreshed before the completion runs, so the completion sees the settled state and no
  // assessment from before it.
  model->apply().verifiedPhoneState = coordinator->lastVerifiedState();
  model->setSessionRevision(model->sessionRevision() + 1);
  model->apply().applyAssessmentRevision.reset();
  model->apply().applyAssessment.reset();
  model->refreshRecoveryState();
  // Runs while this settle still counts as running, so a settle it asks for is ignored.
  if (completion) completion();
  if (ours) model->apply().d_->settleTask_.reset();
}

void WorkspaceApply::applyLateConfirmation(bool reached) {
  const std::string text = reached ? kLateConfirmationReached : kLateConfirmationMissed;
  // Only a presentation still marked unverified is changed, so a result that has been replaced
  // since is not overwritten. The workspace message is set in either case.
  if (const auto& presentation = writePresentation.get();
      presentation && presentation->result == WorkspaceWritePresentation::Result::unverified()) {
    setWritePresentationResult(reached ? WorkspaceWritePresentation::Result::verified()
                                       : WorkspaceWritePresentation::Result::noWrite(text));
  }
  model_.setWriteMessage(text);

  // The AI client's record of the unconfirmed write now tells how it ended.
  const agent::JSONObject* const record =
      model_.agentBridge().agentWriteOutcome ? model_.agentBridge().agentWriteOutcome->objectValue() : nullptr;
  if (!record || record->empty()) return;
  const std::string* const outcome = record->count("outcome") ? record->at("outcome").stringValue() : nullptr;
  // A record that is in progress, verified or refused is left as it stands; only an uncertain one
  // has something to settle.
  if (!outcome || *outcome != "recoveryRequired") return;
  // A copy is needed because record points into the value that is replaced below. Keys not named
  // here, such as operationID, survive: with reached false, "recoveryRequired" becomes
  // "notApplied" under the same ID.
  agent::JSONObject settled = *record;
  settled["outcome"] = agent::JSONValue(reached ? "verified" : "notApplied");
  settled["settledByLaterReads"] = agent::JSONValue(true);
  settled["requiresFreshRead"] = agent::JSONValue(false);
  model_.agentBridge().agentWriteOutcome = agent::JSONValue(std::move(settled));
}

}  // namespace tessaloom::workspace
