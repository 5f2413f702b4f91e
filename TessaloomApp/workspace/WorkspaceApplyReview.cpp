// Getting one Apply ready and asking whether to write it: the preview of the draft against
// the Read, the Apply's status sentence, the owner's or the AI client's confirmation with
// the identity text an approval is checked against, the window's deferred Apply, and the
// report of an Apply that stopped before anything was sent.
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceApplyPrivate.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"

namespace tessaloom::workspace {

namespace {

using model::ApplyRecoveryError;

// Shown when an AI client's operation is open but holds no stored approval; the Apply then ends
// unanswered instead of opening the owner's dialog beside that prompt.
constexpr const char* kAIClientWaitingBeforeWrite =
    "An AI client action is waiting in Tessaloom. Answer or cancel its prompt, then try again. No iPhone write was "
    "made.";

// Puts the separator only between parts, and an empty part keeps its place: "a", "", "b" with "-"
// gives "a--b". No parts give an empty text.
std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string text;
  for (size_t index = 0; index < parts.size(); ++index) {
    if (index > 0) text += separator;
    text += parts[index];
  }
  return text;
}

const char* flag(bool value) { return value ? "true" : "false"; }

}  // namespace

// Builds the preview from the accepted Read and the editor's current draft, or throws; nothing is
// sent here. Needs the apply coordinator, a Read and an open draft. The only state of this class
// it changes is the identity cache, through makeOptions.
WorkspaceApplyPreview WorkspaceApply::makeApplyPreview() {
  const std::optional<model::ImportedCustomization>& read = model_.readSession().capture.get();
  const std::optional<editor::LayoutEditor>& current = model_.draft().editor().get();
  if (!model_.applyCoordinator_ || !read || !current) throw ApplyRecoveryError::unsupportedTransport();
  const model::Layout& source = read->layout;
  const model::Layout& draft = current->current();

  apply::ApplyRecoveryCoordinator::rejectBlankHomePages(draft);
  // The baseline is derived from the same layout that becomes the preview's source, so the two
  // describe one Read.
  model::DeviceLayoutState original = model::capturedDeviceLayoutState(source);
  // Only its presence is required: the initial Read must still be kept for recovery. The
  // answer is remembered while the watched store is unchanged, so an edit does not read the
  // initial Read back from disk.
  if (const std::exception_ptr failure = model_.initialReadCheckFailure()) std::rethrow_exception(failure);

  // Options already set on this object win over both the flag and the cache; the flag is looked at
  // only when there are none.
  std::optional<WorkspaceRicherApplyOptions> options = richerApplyOptions;
  if (!options) {
    if (!enablesCaptureBoundRicherApply) {
      // The proposal gets a statement of its own because it reads `original`, which the return
      // below moves from. Inside that braced list the move would come first.
      encoders::ReturnedOrderDraftProposal proposal =
          model_.applyCoordinator_->returnedOrderApplyProposal(original, source, draft);
      return {std::move(original), source, draft, WorkspaceApplyProposal::returnedOrder(std::move(proposal))};
    }
    // Goes through the cache, so reviewing the same draft again yields the same page and folder
    // identities.
    options = richerApplyBindings.makeOptions(source, draft);
  }
  // Matters most for options set beforehand, which can belong to an earlier capture; their
  // identities must not be combined with this Read's layout.
  if (!source.acquisition || options->captureID != source.acquisition->captureID)
    throw ApplyRecoveryError::staleState();
  // Filled by position. The page and folder bindings are both string-to-string maps in the
  // options, so the compiler would not notice them being swapped.
  const apply::RicherWritePlanInputs inputs{original,
                                            source,
                                            draft,
                                            options->trialPageUUIDBindings,
                                            options->fixedAppIDs,
                                            options->folderUniqueIdentifierBindings};
  encoders::RicherLayoutDraftProposal proposal = model_.applyCoordinator_->richerApplyProposal(inputs);
  // The options travel with the proposal as the record of what it was built from. They are moved
  // only now, after the proposal has been made from them.
  return {std::move(original), source, draft, WorkspaceApplyProposal::richer(std::move(proposal), std::move(*options))};
}

void WorkspaceApply::showWriteMessage(std::string text) {
  // The model's message is set first, since the next line moves the text away.
  model_.setWriteMessage(text);
  applyFeedback.set(std::move(text));
}

exec::Task<bool> WorkspaceApply::askWriteConfirmation(WorkspaceWritePrompt prompt) {
  // Keeps the model, and the members used here, alive while the coroutine is suspended on the
  // owner's answer.
  const std::shared_ptr<WorkspaceModel> self = model_.shared_from_this();
  std::optional<AgentPromptOperation> operation;
  if (model_.agentBridge().agentIntegration())
    operation = model_.agentBridge().agentIntegration()->promptCenter().operation().get();
  if (!operation) {
    // With no dialog installed nobody can agree, so the answer is no.
    if (!model_.dialogs_.confirmWrite) co_return false;
    exec::Task<bool> asking = model_.dialogs_.confirmWrite(prompt);
    co_return co_await std::move(asking);
  }

  // An AI client's operation waits: only the owner's stored approval of this very prompt,
  // at this session and revision, answers yes, and it is used up.
  AgentPromptCenter& prompts = model_.agentBridge().agentIntegration()->promptCenter();
  if (!prompts.approval()) {
    showWriteMessage(kAIClientWaitingBeforeWrite);
    co_return false;
  }
  // The approval check takes a signed revision. One above the signed maximum would turn negative
  // in the cast below, so it is refused before the approval is consumed.
  if (model_.sessionRevision_ > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) co_return false;
  // The text is rebuilt from the prompt as it is now, so a draft, device name or readiness that
  // changed since the approval gives a different text.
  const AgentApprovalDecision answer = prompts.consumeApproval(
      operation->id, model_.sessionID(), static_cast<int64_t>(model_.sessionRevision_), applyPromptMessage(prompt));
  co_return answer == AgentApprovalDecision::approved;
}

void WorkspaceApply::requestApplyFromWindow() {
  // The Apply runs later, from the executor's queue. The weak pointer keeps the queued call from
  // prolonging the model's life; if the model is gone by then, nothing happens.
  model_.executor_.post([weakModel = model_.weak_from_this()] {
    if (const std::shared_ptr<WorkspaceModel> model = weakModel.lock()) model->apply().requestApply(false);
  });
}

void WorkspaceApply::trackApplyPreDispatchFailure(AnalyticsFailureCode code) {
  // Records nothing unless analytics exist, consent is given and they are configured. Each
  // recorded failure gets a fresh random identifier.
  if (!model_.productAnalytics_ || !model_.productAnalytics_->hasConsent() || !model_.productAnalytics_->isConfigured())
    return;
  model_.productAnalytics_->record(ProductAnalyticsSignal::workflowFailed(
      AnalyticsOperation::apply, AnalyticsFailureStage::preDispatch, code, crypto::Uuid::random()));
}

// Joins what the owner is told, the proposal's flags and the readiness into one text. An approval
// is checked against it, so changing a wording, a field or the order here changes the identity of
// every prompt, and the text stored with an approval must be built the same way.
std::string WorkspaceApply::applyPromptMessage(const WorkspaceWritePrompt& prompt) {
  const bool warned = prompt.untestedIOSWarning.has_value();
  std::string firstParagraph = "This will replace your iPhone's app layout.";
  std::string secondParagraph =
      "To revert, choose \u2018Restore\u2026\u2019 from the menu, pick a Read from before this change, then Apply. "
      "This doesn\u2019t bring back the empty spaces that were between icons on your iPhone.";
  // With a warning, the warning and its question lead the first paragraph and the advice on
  // reverting is dropped. The second paragraph stays in the list as an empty field, so the
  // readiness keeps its position.
  if (warned) {
    firstParagraph = *prompt.untestedIOSWarning + " Apply anyway?\n\n" + firstParagraph;
    secondParagraph.clear();
  }
  return joined(
      {
          "apply",
          prompt.deviceName,
          std::to_string(prompt.changedPageCount),
          "Apply to " + prompt.deviceName + "?",
          warned ? "Apply Anyway" : "Apply Layout",
          prompt.profileExplanation(),
          flag(prompt.appliesAuthoredPositions),
          flag(prompt.isDockOrderOnly),
          flag(prompt.isDockExchangeOnly),
          flag(prompt.isFolderNameOnly),
          flag(prompt.isFolderRemovalOnly),
          flag(prompt.isFolderIntakeOnly),
          flag(prompt.preservesLibraryApps),
          prompt.changeSummary ? applyChangeSummaryText(*prompt.changeSummary) : std::string(),
          firstParagraph,
          secondParagraph,
          rawValue(prompt.applyRecoveryReadiness),
      },
      "\x1F");
}

// The page, app, folder, widget and App Bank lines always appear, even with zero counts; the
// folder changes line appears only when a folder was created, removed or renamed. The result is
// also a field of the prompt's identity text.
std::string WorkspaceApply::applyChangeSummaryText(const WorkspaceApplyChangeSummary& summary) {
  const std::string dot = " \u00B7 ";
  std::vector<std::string> lines = {
      "Home Screen pages: " + std::to_string(summary.readPageCount) + " \u2192 " +
          std::to_string(summary.proposedPageCount),
      "Apps changing place: " + std::to_string(summary.movedApps),
      "Folders changing place: " + std::to_string(summary.movedFolders),
      "Widgets changing place: " + std::to_string(summary.movedWidgets),
  };
  std::vector<std::string> folderParts;
  if (summary.createdFolders != 0) folderParts.push_back(std::to_string(summary.createdFolders) + " created");
  if (summary.removedFolders != 0) folderParts.push_back(std::to_string(summary.removedFolders) + " removed");
  if (summary.renamedFolders != 0) folderParts.push_back(std::to_string(summary.renamedFolders) + " renamed");
  if (!folderParts.empty()) lines.push_back("Folder changes: " + joined(folderParts, dot));
  std::vector<std::string> bankParts;
  if (summary.bankAdded != 0) bankParts.push_back(std::to_string(summary.bankAdded) + " moved in");
  if (summary.bankRemoved != 0) bankParts.push_back(std::to_string(summary.bankRemoved) + " moved out");
  const std::string remaining = std::to_string(summary.bankRemaining) + " remain";
  // The remaining count always closes the line: 2 added, 0 removed and 5 remaining give "App Bank:
  // 2 moved in · 5 remain", and without additions or removals "App Bank: No membership change · 5
  // remain".
  lines.push_back("App Bank: " + (bankParts.empty() ? "No membership change" + dot + remaining
                                                    : joined(bankParts, dot) + dot + remaining));
  return joined(lines, "\n");
}

}  // namespace tessaloom::workspace
