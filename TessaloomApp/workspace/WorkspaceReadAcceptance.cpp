// The Read completion: a capture the live read published becomes the new session, once its
// artwork is ready, the owner (or the AI client's prompt) agreed to lose unsaved work and the
// Read is kept as the initial-Read recovery snapshot. Stamps, not locks, guard every wait:
// the artwork generation, the session revision and identity, and the acceptance token.
#include <exception>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::workspace {

namespace {

constexpr std::string_view kReadRetentionFailed =
    "The initial Read could not be retained safely. Read your iPhone again. No iPhone write was made.";
constexpr std::string_view kKeptSavedDraft = "Kept your saved draft on this Read.";
constexpr std::string_view kUndoReturnsToRead = "Undo returns to the layout on your iPhone.";
constexpr std::string_view kDraftFromDifferentIPhone =
    "Your saved draft is from a different iPhone, so it can’t be kept on this Read.";
constexpr std::string_view kDraftGridChanged =
    "This iPhone’s Home Screen grid changed since your saved draft, so the draft can’t be kept.";
constexpr std::string_view kDraftUnmatched = "Your saved draft couldn’t be matched to this Read, so it can’t be kept.";
constexpr std::string_view kReplacementDetails =
    "The new Read replaces Tessaloom data only after the returned layout and artwork are prepared.";
constexpr double kReplacementPromptHeight = 360;

bool fitsSigned64(uint64_t value) { return value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()); }

// Names compared the way the owner reads them: a typographic apostrophe as a straight one,
// surrounding white space ignored, case ignored.
std::string comparableDeviceName(std::string_view name) {
  std::string straightened;
  constexpr std::string_view kTypographicApostrophe = "\u2019";
  for (size_t at = 0; at < name.size();) {
    if (name.substr(at, kTypographicApostrophe.size()) == kTypographicApostrophe) {
      straightened += '\'';
      at += kTypographicApostrophe.size();
    } else {
      straightened += name[at++];
    }
  }
  return text::caseFold(text::trimWhitespaceAndNewlines(straightened));
}

}  // namespace

std::optional<WorkspaceModel::ResumedDraftDecision> WorkspaceModel::resumedDraftDecision(
    const model::ImportedCustomization& read) const {
  if (!draftFromEarlierRun) return std::nullopt;
  const std::optional<editor::LayoutEditor>& current = editor_.get();
  if (!current || !hasUnsavedWork()) return std::nullopt;
  try {
    stores::RecentReadRestore::Result carried = stores::RecentReadRestore::restore(current->current(), read.layout);
    return ResumedDraftDecision{ResumedDraftDecision::Keep{std::move(carried.layout), std::move(carried.report)}};
  } catch (const stores::RecentReadRestoreError& error) {
    switch (error.errorCase()) {
      case stores::RecentReadRestoreErrorCase::differentIPhone:
        return ResumedDraftDecision{ResumedDraftDecision::Refuse{std::string(kDraftFromDifferentIPhone)}};
      case stores::RecentReadRestoreErrorCase::differentGrid:
        return ResumedDraftDecision{ResumedDraftDecision::Refuse{std::string(kDraftGridChanged)}};
      default: return ResumedDraftDecision{ResumedDraftDecision::Refuse{std::string(kDraftUnmatched)}};
    }
  } catch (...) {
    return ResumedDraftDecision{ResumedDraftDecision::Refuse{std::string(kDraftUnmatched)}};
  }
}

bool WorkspaceModel::agentReadOperationWaits() const {
  if (!agentIntegration_) return false;
  const std::optional<AgentPromptOperation>& operation = agentIntegration_->promptCenter().operation().get();
  return operation && operation->tool == kReadIPhoneOperation;
}

exec::Task<void> WorkspaceModel::acceptRead(std::weak_ptr<WorkspaceModel> weakModel,
                                            model::ImportedCustomization capture, editor::LayoutEditor editor,
                                            crypto::Uuid generation, std::optional<crypto::Uuid> analyticsOperation,
                                            std::optional<OperationConsent> analyticsConsent) {
  exec::ThreadPool* pool = nullptr;
  std::shared_ptr<const IconImageDecoding> decoder;
  if (const std::shared_ptr<WorkspaceModel> model = weakModel.lock()) {
    pool = &model->pool_;
    decoder = model->iconImageDecoderPointer();
  } else {
    co_return;
  }

  // The pool reads only the capture, which nothing changes meanwhile.
  const model::ImportedCustomization& read = capture;
  auto prepare = [&read, decoder](std::stop_token) {
    try {
      return prepareArtwork(read, *decoder);
    } catch (...) {
      // Without artwork the apps are drawn plain; a failed preparation must not hold the
      // Read back for ever.
      return PreparedArtwork{};
    }
  };
  PreparedArtwork artwork = co_await exec::onPool(*pool, prepare);

  const std::shared_ptr<WorkspaceModel> self = weakModel.lock();
  // A newer capture or a clear changed the generation: that work owns preparingArtwork now.
  if (!self || self->artworkGeneration_ != generation) co_return;

  try {
    const std::optional<ResumedDraftDecision> decision = self->resumedDraftDecision(capture);
    const bool keepsDraft = decision && decision->kept() != nullptr;
    std::optional<std::string> refusal;
    if (decision && decision->refused()) refusal = decision->refused()->sentence;

    bool permitted = keepsDraft;
    if (self->agentReadOperationWaits()) {
      auto confirming = self->confirmAgentReadReplacement(generation, keepsDraft, refusal);
      permitted = co_await std::move(confirming);
    } else if (!keepsDraft) {
      const SnapshotDiscardAction action =
          refusal ? SnapshotDiscardAction::refreshDroppingResumedDraft(*refusal) : SnapshotDiscardAction::refresh();
      auto asking = self->confirmDiscardingSnapshot(action, std::nullopt);
      permitted = co_await std::move(asking);
    }

    if (self->apply().isApplying.get() || !permitted || self->artworkGeneration_ != generation) {
      if (self->artworkGeneration_ == generation) self->preparingArtwork.set(false);
      co_return;
    }

    if (apply::ApplyRecoveryCoordinator* coordinator = self->applyCoordinator()) {
      try {
        const model::DeviceLayoutState state = model::capturedDeviceLayoutState(capture.layout);
        coordinator->resetForNewRead(state, capture.layout);
      } catch (...) {
        self->failReadRetention(analyticsOperation, analyticsConsent);
        co_return;
      }
    } else if (self->dedicatedReaderConfiguration_ && self->applySetupFailureMessage_) {
      self->readAnalyticsOperationID_.reset();
      self->editMessage.set(*self->applySetupFailureMessage_);
      self->preparingArtwork.set(false);
      co_return;
    }

    self->installAcceptedRead(std::move(capture), std::move(editor), std::move(artwork), decision, analyticsOperation,
                              analyticsConsent);
  } catch (...) {
    // Whatever stopped the acceptance, the Read side must not stay busy.
    if (self->artworkGeneration_ == generation) self->preparingArtwork.set(false);
    throw;
  }
}

void WorkspaceModel::failReadRetention(const std::optional<crypto::Uuid>& analyticsOperation,
                                       const std::optional<OperationConsent>& analyticsConsent) {
  if (analyticsOperation && productAnalytics_) {
    recordUnderConsent(
        *productAnalytics_, analyticsConsent,
        ProductAnalyticsSignal::workflowFailed(AnalyticsOperation::read, AnalyticsFailureStage::retention,
                                               AnalyticsFailureCode::storageFailed, *analyticsOperation));
  }
  readAnalyticsOperationID_.reset();
  editMessage.set(std::string(kReadRetentionFailed));
  preparingArtwork.set(false);
}

bool WorkspaceModel::activitySurvivesRead(const model::ImportedCustomization& read) const {
  if (const std::optional<model::ImportedCustomization>& loaded = capture.get())
    return isSameCapturedDevice(loaded->layout, read.layout);
  const activity::PhoneActivitySnapshot::Source* source = analysis().selectedActivitySource();
  const std::optional<std::string> phoneName = captureDeviceName(read.layout.acquisition);
  if (source == nullptr || !source->displayName || !phoneName) return true;
  return comparableDeviceName(*source->displayName) == comparableDeviceName(*phoneName);
}

void WorkspaceModel::installAcceptedRead(model::ImportedCustomization read, editor::LayoutEditor newEditor,
                                         PreparedArtwork prepared, const std::optional<ResumedDraftDecision>& decision,
                                         const std::optional<crypto::Uuid>& analyticsOperation,
                                         const std::optional<OperationConsent>& analyticsConsent) {
  // A new Read gives every page and folder a new written identity.
  apply().richerApplyBindings = {};
  resetDraftState(activitySurvivesRead(read));
  artwork.set(std::move(prepared.images));
  widgetLabels.set(std::move(prepared.widgetLabels));

  if (const ResumedDraftDecision::Keep* kept = decision ? decision->kept() : nullptr) {
    try {
      newEditor.restoreDraft(kept->draft);
      std::string message(kKeptSavedDraft);
      if (const std::optional<std::string> summary = restoreReportSummary(kept->report)) message += ' ' + *summary;
      message += ' ';
      message += kUndoReturnsToRead;
      editMessage.set(std::move(message));
    } catch (const std::exception&) {
      // The Read is accepted without the draft.
    }
  }

  draftFromEarlierRun = false;
  std::optional<std::string> captureID;
  if (read.layout.acquisition) captureID = read.layout.acquisition->captureID;
  capture.set(std::move(read));
  setEditor(std::move(newEditor));
  captureDidChange();
  saveRecentRead(capture.get()->layout);
  pruneOlderCaptures(captureID);

  if (isPracticeSession_) {
    practice().practiceModeComparisonActive.set(false);
    practice().practiceModeResults.set({});
  }

  readAcceptanceToken.set(crypto::Uuid::random());
  if (agentReadOperationWaits() && fitsSigned64(sessionRevision_)) {
    agentIntegration_->promptCenter().noteReadAccepted(readAcceptanceToken.get(), sessionID(),
                                                       static_cast<int64_t>(sessionRevision_));
  }

  WorkspaceButtonGuidance guidance = buttonGuidance.get();
  guidance.nextAction = isPracticeSession_ || guidanceOptimizationPanelVisible ? WorkspaceButtonGuidance::Action::sync
                                                                               : WorkspaceButtonGuidance::Action::apply;
  guidance.initialReadPromptToken.reset();
  buttonGuidance.set(guidance);

  apply().requiresFreshReadAfterWrite.set(false);
  apply().unresolvedWriteMessage.set(std::nullopt);
  apply().verifiedPhoneState.reset();
  setWriteMessage(std::nullopt);
  apply().writeResultSummary.set(std::nullopt);
  agentWriteOutcome.reset();
  refreshRecoveryState();
  preparingArtwork.set(false);

  if (analyticsOperation && productAnalytics_)
    recordUnderConsent(*productAnalytics_, analyticsConsent, ProductAnalyticsSignal::readAccepted(*analyticsOperation));
  readAnalyticsOperationID_.reset();
}

exec::Task<bool> WorkspaceModel::confirmAgentReadReplacement(crypto::Uuid generation, bool keepsResumedDraft,
                                                             std::optional<std::string> refusal) {
  if (confirmingDiscard_ || !agentIntegration_) co_return false;
  AgentPromptCenter& prompts = agentIntegration_->promptCenter();
  const std::optional<AgentPromptOperation> operation = prompts.operation().get();
  if (!operation || operation->tool != kReadIPhoneOperation || !prompts.isOperationActive(operation->id) ||
      !fitsSigned64(sessionRevision_) || operation->sessionID != sessionID() ||
      operation->revision != static_cast<int64_t>(sessionRevision_)) {
    co_return false;
  }
  // An AI client's Read always asks before it replaces the session; without unsaved work
  // to lose (or with a resumed draft that the Read keeps) it asks with the plain Read copy.
  const bool unsavedWork = hasUnsavedWork();
  const bool discardsDraft = unsavedWork && !keepsResumedDraft;
  const SnapshotDiscardAction action = discardsDraft && refusal
                                           ? SnapshotDiscardAction::refreshDroppingResumedDraft(*refusal)
                                           : SnapshotDiscardAction::refresh();
  const WorkspaceSnapshotPromptCopy copy =
      workspaceSnapshotPromptCopy(action, discardsDraft, kReadIPhoneOperation, std::nullopt);
  const uint64_t revision = sessionRevision_;
  const std::string session = sessionID();
  const crypto::Uuid acceptanceToken = readAcceptanceToken.get();
  confirmingDiscard_ = true;

  std::optional<AgentNativePromptChoice> choice;
  try {
    auto presenting = prompts.requestConfirmation(operation->id, copy.kind, copy.title, copy.message,
                                                  std::string(kReplacementDetails), copy.actionTitle, copy.choice,
                                                  kReplacementPromptHeight);
    choice = co_await std::move(presenting);
  } catch (...) {
    // A prompt that could not be shown is no permission.
  }

  // The owner answered what the prompt said: unsaved work that appeared or went meanwhile
  // makes the answer void.
  const bool answer = choice == copy.choice && prompts.isOperationActive(operation->id) && sessionID() == session &&
                      sessionRevision_ == revision && artworkGeneration_ == generation &&
                      readAcceptanceToken.get() == acceptanceToken && hasUnsavedWork() == unsavedWork;
  confirmingDiscard_ = false;
  co_return answer;
}

}  // namespace tessaloom::workspace
