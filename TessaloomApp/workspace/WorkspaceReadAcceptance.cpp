// The Read completion: a capture the live read published becomes the new session, once its
// artwork is ready, the owner (or the AI client's prompt) agreed to lose unsaved work and the
// Read is kept as the initial-Read recovery snapshot. Stamps, not locks, guard every wait:
// the artwork generation, the session revision and identity, and the acceptance token.
#include <exception>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomApp/workspace/WorkspaceReadSessionPrivate.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::workspace {

namespace {

// Takes a finished capture through to an installed session. acceptRead prepares the artwork away
// from the model, works out what becomes of a resumed draft, gets permission where it is needed,
// hands the layout to the recovery coordinator and only then calls installAcceptedRead, which
// swaps the state in without suspending. Every check that can turn the Read down therefore comes
// before the first change to the old session. An exit clears preparingArtwork only while its own
// generation is current; an overtaken one leaves the flag to the newer work.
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

// Must pass before a session revision is cast to int64_t for the prompt centre. 2^63 - 1 passes;
// 2^63 fails, where the cast would give a negative revision.
bool fitsSigned64(uint64_t value) { return value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()); }

// Names compared the way the owner reads them: a typographic apostrophe as a straight one,
// surrounding white space ignored, case ignored.
std::string comparableDeviceName(std::string_view name) {
  std::string straightened;
  constexpr std::string_view kTypographicApostrophe = "\u2019";
  for (size_t at = 0; at < name.size();) {
    // substr clips at the end of the name, so a short tail compares unequal instead of reading
    // past it. "Mum’s iPhone " has its multi-byte apostrophe replaced by one plain byte and ends
    // up as "mum's iphone".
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

// No value means there is no resumed draft to judge, which differs from a refusal: the caller then
// asks the ordinary discard question, without a leading sentence.
std::optional<WorkspaceReadSession::ResumedDraftDecision> WorkspaceReadSession::resumedDraftDecision(
    const model::ImportedCustomization& read) const {
  if (!model_.draft().draftFromEarlierRun) return std::nullopt;
  const std::optional<editor::LayoutEditor>& current = model_.draft().editor().get();
  if (!current || !model_.draft().hasUnsavedWork()) return std::nullopt;
  try {
    // The draft is carried onto the new Read's layout as a separate result, and the current editor
    // stays untouched. The caller can still abandon the Read after this, and installation uses
    // this same result instead of carrying the draft a second time.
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
    // Unexpected errors count as a refusal too, so the owner is still asked and the Read is not
    // aborted.
    return ResumedDraftDecision{ResumedDraftDecision::Refuse{std::string(kDraftUnmatched)}};
  }
}

// Looks the operation up afresh on each call. It is asked once before permission is sought and
// again during installation, because the operation can end while a prompt is open.
bool WorkspaceReadSession::Private::agentReadOperationWaits() const {
  if (!model_.agentBridge().agentIntegration()) return false;
  const std::optional<AgentPromptOperation>& operation =
      model_.agentBridge().agentIntegration()->promptCenter().operation().get();
  return operation && operation->tool == kReadIPhoneOperation;
}

// The parameters are taken by value because the coroutine goes on using them after its caller has
// moved on.
exec::Task<void> WorkspaceReadSession::acceptRead(std::weak_ptr<WorkspaceModel> weakModel,
                                                  model::ImportedCustomization capture, editor::LayoutEditor editor,
                                                  crypto::Uuid generation,
                                                  std::optional<crypto::Uuid> analyticsOperation,
                                                  std::optional<OperationConsent> analyticsConsent) {
  exec::ThreadPool* pool = nullptr;
  std::shared_ptr<const IconImageDecoding> decoder;
  // This strong pointer ends with the block, so preparing artwork does not keep a closed model
  // alive. The decoder is shared and stays valid for the pool job.
  if (const std::shared_ptr<WorkspaceModel> model = weakModel.lock()) {
    pool = &model->pool_;
    decoder = model->readSession().iconImageDecoderPointer();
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

  // Held from here to the end, so the model outlives the questions put to the owner below.
  const std::shared_ptr<WorkspaceModel> self = weakModel.lock();
  // A newer capture or a clear changed the generation: that work owns preparingArtwork now.
  if (!self || self->readSession().d_->artworkGeneration_ != generation) co_return;

  try {
    // Decided after the artwork wait, so edits made during preparation are taken into account.
    const std::optional<ResumedDraftDecision> decision = self->readSession().resumedDraftDecision(capture);
    const bool keepsDraft = decision && decision->kept() != nullptr;
    std::optional<std::string> refusal;
    if (decision && decision->refused()) refusal = decision->refused()->sentence;

    // A draft that can be kept loses nothing, so it counts as permission by itself. A waiting AI
    // client operation overrides that: its prompt is shown even when the draft is kept.
    bool permitted = keepsDraft;
    if (self->readSession().d_->agentReadOperationWaits()) {
      auto confirming = self->readSession().confirmAgentReadReplacement(generation, keepsDraft, refusal);
      permitted = co_await std::move(confirming);
    } else if (!keepsDraft) {
      const SnapshotDiscardAction action =
          refusal ? SnapshotDiscardAction::refreshDroppingResumedDraft(*refusal) : SnapshotDiscardAction::refresh();
      auto asking = self->confirmDiscardingSnapshot(action, std::nullopt);
      permitted = co_await std::move(asking);
    }

    // An Apply or a newer capture may have started while the question was open, so a yes alone is
    // not enough. If this Read has generation A and a newer one has stamped B, the flag stays set
    // for B.
    if (self->apply().isApplying.get() || !permitted || self->readSession().d_->artworkGeneration_ != generation) {
      if (self->readSession().d_->artworkGeneration_ == generation) self->readSession().preparingArtwork.set(false);
      co_return;
    }

    // The snapshot must be in place before anything is replaced. If converting or storing the
    // layout throws, the old session is still whole and the Read is dropped.
    if (apply::ApplyRecoveryCoordinator* coordinator = self->applyCoordinator()) {
      try {
        const model::DeviceLayoutState state = model::capturedDeviceLayoutState(capture.layout);
        coordinator->resetForNewRead(state, capture.layout);
      } catch (...) {
        self->readSession().d_->failReadRetention(analyticsOperation, analyticsConsent);
        co_return;
      }
    } else if (self->dedicatedReaderConfiguration_ && self->applySetupFailureMessage_) {
      // Without a coordinator, a Read is turned down here only when a dedicated reader is
      // configured and setup left a failure message, which is then shown. Otherwise it goes on to
      // installation with no snapshot.
      self->readSession().d_->readAnalyticsOperationID_.reset();
      self->draft().editMessage.set(*self->applySetupFailureMessage_);
      self->readSession().preparingArtwork.set(false);
      co_return;
    }

    // The capture, editor and artwork are moved away here and must not be used afterwards. The
    // decision owns its own copy of the carried draft.
    self->readSession().d_->installAcceptedRead(std::move(capture), std::move(editor), std::move(artwork), decision,
                                                analyticsOperation, analyticsConsent);
  } catch (...) {
    // Whatever stopped the acceptance, the Read side must not stay busy.
    if (self->readSession().d_->artworkGeneration_ == generation) self->readSession().preparingArtwork.set(false);
    throw;
  }
}

// Clears the busy flag without checking the generation. That holds because acceptRead checks it
// just before and does not suspend in between; a new caller would have to do the same.
void WorkspaceReadSession::Private::failReadRetention(const std::optional<crypto::Uuid>& analyticsOperation,
                                                      const std::optional<OperationConsent>& analyticsConsent) {
  if (analyticsOperation && model_.productAnalytics_) {
    recordUnderConsent(
        *model_.productAnalytics_, analyticsConsent,
        ProductAnalyticsSignal::workflowFailed(AnalyticsOperation::read, AnalyticsFailureStage::retention,
                                               AnalyticsFailureCode::storageFailed, *analyticsOperation));
  }
  readAnalyticsOperationID_.reset();
  model_.draft().editMessage.set(std::string(kReadRetentionFailed));
  model_.readSession().preparingArtwork.set(false);
}

// Must run while the old capture is still loaded. With one, device identity decides; without one,
// the activity source's name is compared with the phone's.
bool WorkspaceReadSession::Private::activitySurvivesRead(const model::ImportedCustomization& read) const {
  if (const std::optional<model::ImportedCustomization>& loaded = model_.readSession().capture.get())
    return isSameCapturedDevice(loaded->layout, read.layout);
  const activity::PhoneActivitySnapshot::Source* source = model_.analysis().selectedActivitySource();
  const std::optional<std::string> phoneName = captureDeviceName(read.layout.acquisition);
  // With no source or a name missing on either side, nothing shows a different phone, so the
  // activity is kept.
  if (source == nullptr || !source->displayName || !phoneName) return true;
  return comparableDeviceName(*source->displayName) == comparableDeviceName(*phoneName);
}

void WorkspaceReadSession::Private::installAcceptedRead(model::ImportedCustomization read,
                                                        editor::LayoutEditor newEditor, PreparedArtwork prepared,
                                                        const std::optional<ResumedDraftDecision>& decision,
                                                        const std::optional<crypto::Uuid>& analyticsOperation,
                                                        const std::optional<OperationConsent>& analyticsConsent) {
  // A new Read gives every page and folder a new written identity.
  model_.apply().richerApplyBindings = {};
  // The argument is worked out before the capture is replaced further down. After that point the
  // Read would be compared with itself and activity from another phone would survive.
  model_.draft().resetDraftState(activitySurvivesRead(read));
  model_.readSession().artwork.set(std::move(prepared.images));
  model_.readSession().widgetLabels.set(std::move(prepared.widgetLabels));

  if (const ResumedDraftDecision::Keep* kept = decision ? decision->kept() : nullptr) {
    try {
      // Applied to the incoming editor, which starts from the Read's layout, so Undo leads back to
      // it. The message is set only if this succeeds.
      newEditor.restoreDraft(kept->draft);
      std::string message(kKeptSavedDraft);
      // Without a summary the text is "Kept your saved draft on this Read. Undo returns to the
      // layout on your iPhone."; a summary goes between the two sentences.
      if (const std::optional<std::string> summary = restoreReportSummary(kept->report)) message += ' ' + *summary;
      message += ' ';
      message += kUndoReturnsToRead;
      model_.draft().editMessage.set(std::move(message));
    } catch (const std::exception&) {
      // The Read is accepted without the draft.
    }
  }

  // Cleared whether or not the draft was kept, so the next Read does not treat this session's work
  // as a resumed draft.
  model_.draft().draftFromEarlierRun = false;
  std::optional<std::string> captureID;
  // Copied out before the Read is moved on the next line; pruning needs it later. It stays empty
  // when the layout has no acquisition record.
  if (read.layout.acquisition) captureID = read.layout.acquisition->captureID;
  model_.readSession().capture.set(std::move(read));
  model_.draft().setEditor(std::move(newEditor));
  model_.draft().captureDidChange();
  // Uses the published capture because the local one has been moved from.
  model_.readSession().saveRecentRead(model_.readSession().capture.get()->layout);
  model_.pruneOlderCaptures(captureID);

  if (model_.isPracticeSession_) {
    model_.practice().practiceModeComparisonActive.set(false);
    model_.practice().practiceModeResults.set({});
  }

  // Renewed before the prompt centre is told, so the client receives the token of this Read. The
  // change also voids an agent confirmation that was opened under the old token.
  model_.readSession().readAcceptanceToken.set(crypto::Uuid::random());
  // A revision too large for the signed field is not reported at all, rather than reported
  // wrongly.
  if (agentReadOperationWaits() && fitsSigned64(model_.sessionRevision_)) {
    model_.agentBridge().agentIntegration()->promptCenter().noteReadAccepted(
        model_.readSession().readAcceptanceToken.get(), model_.sessionID(),
        static_cast<int64_t>(model_.sessionRevision_));
  }

  // Edited as a copy and set once, so observers do not see a half-changed value and the other
  // fields are kept.
  WorkspaceButtonGuidance guidance = model_.buttonGuidance.get();
  guidance.nextAction = model_.isPracticeSession_ || model_.guidanceOptimizationPanelVisible
                            ? WorkspaceButtonGuidance::Action::sync
                            : WorkspaceButtonGuidance::Action::apply;
  guidance.initialReadPromptToken.reset();
  model_.buttonGuidance.set(guidance);

  // Warnings, results and verified state from earlier writes describe the phone before this Read,
  // so they are dropped together.
  model_.apply().requiresFreshReadAfterWrite.set(false);
  model_.apply().unresolvedWriteMessage.set(std::nullopt);
  model_.apply().verifiedPhoneState.reset();
  model_.setWriteMessage(std::nullopt);
  model_.apply().writeResultSummary.set(std::nullopt);
  model_.agentBridge().agentWriteOutcome.reset();
  model_.refreshRecoveryState();
  // Comes after the session state is in place, so code waiting for the flag to clear finds the new
  // capture, editor and artwork together.
  model_.readSession().preparingArtwork.set(false);

  if (analyticsOperation && model_.productAnalytics_)
    recordUnderConsent(*model_.productAnalytics_, analyticsConsent,
                       ProductAnalyticsSignal::readAccepted(*analyticsOperation));
  readAnalyticsOperationID_.reset();
}

exec::Task<bool> WorkspaceReadSession::confirmAgentReadReplacement(crypto::Uuid generation, bool keepsResumedDraft,
                                                                   std::optional<std::string> refusal) {
  // One discard question at a time: if another is open, the answer is no rather than a second
  // prompt.
  if (model_.confirmingDiscard_ || !model_.agentBridge().agentIntegration()) co_return false;
  AgentPromptCenter& prompts = model_.agentBridge().agentIntegration()->promptCenter();
  const std::optional<AgentPromptOperation> operation = prompts.operation().get();
  // The operation must still be active and belong to this exact session and revision. One started
  // at revision 7 is refused once the session is at 8. The range check stands before the cast it
  // protects.
  if (!operation || operation->tool != kReadIPhoneOperation || !prompts.isOperationActive(operation->id) ||
      !fitsSigned64(model_.sessionRevision_) || operation->sessionID != model_.sessionID() ||
      operation->revision != static_cast<int64_t>(model_.sessionRevision_)) {
    co_return false;
  }
  // An AI client's Read always asks before it replaces the session; without unsaved work
  // to lose (or with a resumed draft that the Read keeps) it asks with the plain Read copy.
  const bool unsavedWork = model_.draft().hasUnsavedWork();
  // Unsaved work with a kept draft gives false, so the plain Read copy is shown; unsaved work that
  // cannot be kept gives true, and the refusal sentence leads if there is one.
  const bool discardsDraft = unsavedWork && !keepsResumedDraft;
  const SnapshotDiscardAction action = discardsDraft && refusal
                                           ? SnapshotDiscardAction::refreshDroppingResumedDraft(*refusal)
                                           : SnapshotDiscardAction::refresh();
  const WorkspaceSnapshotPromptCopy copy =
      workspaceSnapshotPromptCopy(action, discardsDraft, kReadIPhoneOperation, std::nullopt);
  // Revision, session and token are copied before the wait, to be compared with their values once
  // the owner has answered.
  const uint64_t revision = model_.sessionRevision_;
  const std::string session = model_.sessionID();
  const crypto::Uuid acceptanceToken = readAcceptanceToken.get();
  // Set only after the early exits, which would otherwise leave it on and block later questions.
  model_.confirmingDiscard_ = true;

  std::optional<AgentNativePromptChoice> choice;
  try {
    auto presenting = prompts.requestConfirmation(operation->id, copy.kind, copy.title, copy.message,
                                                  std::string(kReplacementDetails), copy.actionTitle, copy.choice,
                                                  kReplacementPromptHeight);
    // If this throws, the choice stays empty and the code still reaches the line that lowers
    // confirmingDiscard_.
    choice = co_await std::move(presenting);
  } catch (...) {
    // A prompt that could not be shown is no permission.
  }

  // The owner answered what the prompt said: unsaved work that appeared or went meanwhile
  // makes the answer void.
  const bool answer = choice == copy.choice && prompts.isOperationActive(operation->id) &&
                      model_.sessionID() == session && model_.sessionRevision_ == revision &&
                      d_->artworkGeneration_ == generation && readAcceptanceToken.get() == acceptanceToken &&
                      model_.draft().hasUnsavedWork() == unsavedWork;
  // Lowered for a yes, a no and a failed prompt alike. The caller checks the generation and a
  // running Apply once more before it acts on the answer.
  model_.confirmingDiscard_ = false;
  co_return answer;
}

}  // namespace tessaloom::workspace
