// The Apply part of the workspace model: the Apply and recovery state the views and the
// agent tools watch (the running write, its presentation and messages, the recovery
// snapshot, the checks a fresh Read must clear), the Apply's entry, review and confirmation,
// the write and its settling, and the installed-app evidence read before an Apply. Owned by
// the WorkspaceModel it refers back to; its private state is in WorkspaceApplyPrivate.h.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TessaloomApp/analytics/ProductAnalytics.h"
#include "TessaloomApp/workspace/WorkspaceApplyPresentation.h"
#include "TessaloomApp/workspace/WorkspaceModelTypes.h"
#include "TessaloomLayout/apply/LayoutWriteCheck.h"
#include "TessaloomLayout/model/CaptureImport.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/stores/RecoverySnapshotRecords.h"
#include "platform/crypto/Uuid.h"
#include "platform/exec/Published.h"
#include "platform/exec/Task.h"

namespace tessaloom::workspace {

class WorkspaceModel;

class WorkspaceApply {
 public:
  explicit WorkspaceApply(WorkspaceModel& model);
  WorkspaceApply(const WorkspaceApply&) = delete;
  WorkspaceApply& operator=(const WorkspaceApply&) = delete;
  ~WorkspaceApply();

  // ---- Apply and recovery ----------------------------------------------------------------
  exec::Published<bool> isApplying{false};
  exec::Published<std::optional<std::string>> writeResultSummary;
  exec::Published<std::optional<std::string>> unresolvedWriteMessage;
  exec::Published<std::optional<std::string>> applyFeedback;
  exec::Published<std::optional<stores::LayoutRecoverySnapshot>> previousLayoutSnapshot;
  exec::Published<bool> recoveryStoreUnavailable{false};
  exec::Published<bool> initialReadTargetMissing{false};
  exec::Published<bool> requiresFreshReadAfterWrite{false};
  exec::Published<bool> confirmingWrite{false};
  std::optional<std::string> applyRecoveryExplanation;
  std::optional<model::DeviceLayoutIdentity> applyBinding;
  std::optional<model::DeviceLayoutState> verifiedPhoneState;
  bool enablesCaptureBoundRicherApply = false;

  // ==== Apply entry and availability ====

  // The cached Apply assessment: the preview of the draft against the current Read, or the
  // error that prevented it, made at session revision applyAssessmentRevision.
  std::optional<exec::Result<WorkspaceApplyPreview>> applyAssessment;
  std::optional<uint64_t> applyAssessmentRevision;
  // The cancellation an AI client or the owner asked for during a write.
  std::optional<AgentCancellationReport> agentWriteCancellationRequest;

  // What stands in the way of an Apply now, or what to review before it (first match
  // wins). With an Apply coordinator never none.
  std::optional<std::string> applyAvailabilityMessage();
  // An editor whose draft equals its Read, with an empty App Bank and no verified phone
  // state pending. False without an editor.
  bool hasNothingToApply() const;
  // The preview of the draft against the current Read, built at most once per session
  // revision unless `refresh` asks for a new one; a failure is cached too and rethrown.
  // Throws ApplyRecoveryError wrongDevice first when the Read no longer belongs to the
  // phone the Apply is bound to.
  WorkspaceApplyPreview currentApplyAssessment(bool refresh);
  // The preview an Apply is bound to now: the assessment of this revision (made when there
  // is none yet), after the check that the Read still belongs to the bound phone. Throws as
  // currentApplyAssessment does.
  WorkspaceApplyPreview currentApplyBinding() { return currentApplyAssessment(false); }
  // The Apply button's and the AI client's Apply: every refusal in order (each shown with
  // showWriteMessage), the settle of an unconfirmed write, the installed-app evidence
  // step, the assessment, the confirmation, the check that nothing changed meanwhile, and
  // the write. `fromAgent` is passed unchanged to the retries and the evidence step.
  void requestApply(bool fromAgent);
  // The confirmation prompt of `preview`, after the recovery state was refreshed.
  WorkspaceWritePrompt reviewApplyPreconditions(const WorkspaceApplyPreview& preview);
  // Records the cancellation, adds it to the AI client's write record and stops the write
  // task; the write decides how far it can stop.
  void requestWriteCancellation(AgentCancellationReport report);
  // The owner's Cancel of a running Apply: stops the write task when one exists; the write
  // decides how far it can stop.
  void cancelWriteTask();
  // Closes the Apply status panel; nothing while an Apply runs.
  void dismissWriteResult();
  // The analytics code of an error that stopped an Apply.
  static AnalyticsFailureCode analyticsFailureCode(const std::exception_ptr& error);

  // ==== end ====

  // ==== Apply review and confirmation ====

  // Fixed options for the richer encoding; none in the application, where the options
  // come from richerApplyBindings when the model reads through provisioning.
  std::optional<WorkspaceRicherApplyOptions> richerApplyOptions;
  // The page and folder identities of richer Applies of the current Read.
  WorkspaceRicherApplyBindings richerApplyBindings;

  // The preview every review, prompt and write of an Apply uses: the Read's phone state,
  // the Read, the draft and its encoded proposal. Throws ApplyRecoveryError
  // unsupportedTransport without a coordinator, Read or editor, staleState for options of
  // another Read, and the errors of the checks and the encoders. Publishes nothing.
  WorkspaceApplyPreview makeApplyPreview();
  // Publishes one sentence about the Apply in writeMessage and applyFeedback.
  void showWriteMessage(std::string text);
  // The owner's answer to the prompt, or the stored approval of a pending AI-client
  // operation (used up here); with such an operation but no approval, says why and
  // answers no.
  exec::Task<bool> askWriteConfirmation(WorkspaceWritePrompt prompt);
  // The window's Apply button: requestApply on the next turn of the main executor.
  void requestApplyFromWindow();
  // Reports an Apply that stopped before anything was sent to the phone.
  void trackApplyPreDispatchFailure(AnalyticsFailureCode code);
  // An Apply was refused in a way only a new Read ends: the next Apply waits for one, and
  // the last write's record for the AI client says so too.
  void requireFreshReadAfterRefusal();
  // The identity text of an Apply prompt that an AI client's approval is given for and
  // checked against: its seventeen parts joined with U+001F.
  static std::string applyPromptMessage(const WorkspaceWritePrompt& prompt);
  // The change summary as lines, for that identity text.
  static std::string applyChangeSummaryText(const WorkspaceApplyChangeSummary& summary);

  // ==== end ====

  // ==== Apply write, settling and installed-app evidence ====

  // -- The write --
  // The Apply status panel: the phase while a write runs, its result once it has ended.
  exec::Published<std::optional<WorkspaceWritePresentation>> writePresentation;
  // The analytics identity of the running write and the consent captured at its start.
  struct WriteAnalyticsContext {
    crypto::Uuid id;
    std::optional<OperationConsent> consent;
  };
  std::optional<WriteAnalyticsContext> writeAnalyticsContext;
  // The "apply started" signal was already sent for the running write.
  bool writeAnalyticsDispatchTracked = false;
  // Runs a confirmed write as one task on the main executor and publishes its end. Does
  // nothing during an app update, while quitting or while a write runs. `provenance` is
  // the draft's analytics provenance before the confirmation; `folderNameOnly` says the
  // write changes nothing but folder names.
  void startWriteTask(DraftAnalyticsProvenance provenance, bool folderNameOnly,
                      std::function<exec::Task<apply::ApplyRecoveryOutcome>()> write);
  // The write of a confirmed preview through the Apply coordinator; throws
  // ApplyRecoveryError unsupportedTransport without one, and the coordinator's errors.
  exec::Task<apply::ApplyRecoveryOutcome> performApplyWrite(WorkspaceApplyPreview preview);
  // Has the Apply coordinator settle the write it could not confirm, then runs
  // `completion`; nothing while a settle runs or without a coordinator. A failing settle
  // publishes its sentence and does not run `completion`.
  void scheduleApplySettle(std::function<void()> completion);
  // Publishes whether the earlier unconfirmed write reached the phone, rewriting the panel
  // and the AI client's record of that write.
  void applyLateConfirmation(bool reached);
  // Whether a write or a settle task is running.
  bool hasWriteTask() const;
  bool hasSettleTask() const;
  // A write task is held and has not reported its end yet.
  bool hasUnendedWriteTask() const;

  // -- Installed-app evidence --
  // The content of a native yes/no question; `respond` takes the owner's answer.
  struct WorkspaceConfirmationDialog {
    std::string title;
    std::string message;
    std::string actionTitle;
    std::string cancelTitle;
    double height = 0;
    std::function<void(bool)> respond;
  };
  // Asks the owner for a read-only read of the installed apps, reads them while the draft
  // stays untouched, merges them into the accepted Read and asks for the Apply again.
  // `agentRequested` is the Apply request's flag, passed on to that second request.
  void augmentInventoryBeforeApply(bool agentRequested);
  // The question asked before installed apps are read.
  static WorkspaceConfirmationDialog installedAppReadPrompt(const std::string& deviceName,
                                                            std::function<void(bool)> respond);
  bool hasInventoryAugmentationTask() const;

  // ==== end ====

 private:
  friend class WorkspaceModel;
  // The task handles and the coroutine bodies of the write, the settle and the evidence read.
  struct Private;

  void finishWrite(const apply::ApplyRecoveryOutcome& outcome, const DraftAnalyticsProvenance& provenance,
                   bool folderNameOnly, const WriteAnalyticsContext& analytics);
  void failWrite(const std::exception_ptr& error, const WriteAnalyticsContext& analytics);
  // Records a signal of the write under the consent it captured.
  void recordWriteSignal(const WriteAnalyticsContext& analytics, const ProductAnalyticsSignal& signal);
  // Sets the result of the shown presentation; nothing without one.
  void setWritePresentationResult(WorkspaceWritePresentation::Result result);
  // Whether installed-app evidence can be read for the current draft now.
  bool canAugmentInventory() const;
  void startInventoryAugmentation(bool agentRequested);
  // Merges the evidence read (or reports `error`) when the Read and the draft are still
  // `source` and `draft` at `revision`; true when the Read and the editor were replaced.
  bool mergeInventoryEvidence(const std::optional<model::ImportedCustomization>& evidence,
                              const std::exception_ptr& error, uint64_t revision, const model::Layout& source,
                              const model::Layout& draft);

  WorkspaceModel& model_;
  std::unique_ptr<Private> d_;
};

}  // namespace tessaloom::workspace
