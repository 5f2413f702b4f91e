// The read of installed-app evidence some Applies need before their preview: after the
// owner's yes, a separate read-only read of the installed apps runs while the draft stays
// untouched; the evidence is merged into the accepted Read, its recovery baseline and the
// editor's provenance, and the Apply is asked for again.
#include <exception>
#include <string>
#include <utility>

#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomLayout/reading/InstalledAppInventoryAugmentation.h"

namespace tessaloom::workspace {

namespace {

constexpr const char* kNeedsEvidenceReader =
    "This Apply needs a reader that can verify installed apps without changing the iPhone.";
constexpr const char* kReadingEvidence = "Reading installed-app evidence\u2026 Your draft is preserved.";
constexpr const char* kDraftChangedWhileReading =
    "The draft changed while installed-app evidence was being read. No iPhone write was made.";
constexpr const char* kEvidenceAdded =
    "Installed apps checked. Review the change, then choose Apply again. Your draft was kept.";

std::string evidenceNotAdded(const std::exception_ptr& error) {
  std::string description;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    description = e.what();
  } catch (...) {
    description = "The operation couldn\u2019t be completed.";
  }
  return "Installed-app evidence was not added. Your draft was kept. (" + description + ")";
}

exec::Task<bool> declined() { co_return false; }

}  // namespace

bool WorkspaceModel::canAugmentInventory() const {
  if (inventoryAugmentationInProgress.get() || !coordinator_ || !coordinator_->supportsInstalledAppInventory()) {
    return false;
  }
  const std::optional<model::ImportedCustomization>& read = capture.get();
  const std::optional<editor::LayoutEditor>& currentEditor = editor_.get();
  return read && currentEditor && read->layout.acquisition &&
         reading::InstalledAppInventoryAugmentation::isRequired(read->layout, currentEditor->current());
}

void WorkspaceModel::augmentInventoryBeforeApply(bool agentRequested) {
  if (!canAugmentInventory()) return showWriteMessage(kNeedsEvidenceReader);
  WorkspaceInventoryPrompt prompt{deviceDisplayName(), capture.get()->layout.acquisition->captureID};
  exec::Task<bool> asking =
      dialogs_.confirmInventoryAugmentation ? dialogs_.confirmInventoryAugmentation(prompt) : declined();
  exec::spawn(executor_,
              askInventoryAugmentation(weak_from_this(), std::move(asking), std::move(prompt), agentRequested), {},
              [](exec::Result<void>) {});
}

exec::Task<void> WorkspaceModel::askInventoryAugmentation(std::weak_ptr<WorkspaceModel> weakModel,
                                                          exec::Task<bool> asking, WorkspaceInventoryPrompt prompt,
                                                          bool agentRequested) {
  bool confirmed = false;
  try {
    confirmed = co_await std::move(asking);
  } catch (...) {
    // A question that could not be shown counts as declined.
  }
  const std::shared_ptr<WorkspaceModel> model = weakModel.lock();
  if (!model || !confirmed) co_return;
  // The question was open for a while: the model is checked again, and an answer about
  // another Read starts nothing.
  if (!model->canAugmentInventory()) co_return model->showWriteMessage(kNeedsEvidenceReader);
  if (model->capture.get()->layout.acquisition->captureID != prompt.captureID) co_return;
  model->startInventoryAugmentation(agentRequested);
}

void WorkspaceModel::startInventoryAugmentation(bool agentRequested) {
  const uint64_t revision = sessionRevision();
  inventoryAugmentationInProgress.set(true);
  showWriteMessage(kReadingEvidence);
  const TaskHandle handle;
  inventoryAugmentationTask_ = handle;
  exec::spawn(executor_,
              runInventoryAugmentation(weak_from_this(), coordinator_, revision, capture.get()->layout,
                                       editor_.get()->current(), agentRequested, handle),
              handle.stopToken(), [handle](exec::Result<void>) { handle.markEnded(); });
}

exec::Task<void> WorkspaceModel::runInventoryAugmentation(
    std::weak_ptr<WorkspaceModel> weakModel, std::shared_ptr<reading::LiveCustomizationCoordinator> coordinator,
    uint64_t revision, model::Layout source, model::Layout draft, bool agentRequested, TaskHandle handle) {
  if (weakModel.expired()) co_return;
  std::optional<model::ImportedCustomization> evidence;
  std::exception_ptr error;
  try {
    auto reading = coordinator->readInstalledAppInventory();
    evidence = co_await std::move(reading);
  } catch (...) {
    error = std::current_exception();
  }
  const std::shared_ptr<WorkspaceModel> model = weakModel.lock();
  if (!model) co_return;
  const bool merged = model->mergeInventoryEvidence(evidence, error, revision, source, draft);
  model->inventoryAugmentationInProgress.set(false);
  if (model->inventoryAugmentationTask_ == handle) model->inventoryAugmentationTask_.reset();
  if (merged) model->requestApply(agentRequested);
}

bool WorkspaceModel::mergeInventoryEvidence(const std::optional<model::ImportedCustomization>& evidence,
                                            const std::exception_ptr& error, uint64_t revision,
                                            const model::Layout& source, const model::Layout& draft) {
  if (!evidence) {
    showWriteMessage(evidenceNotAdded(error));
    return false;
  }
  // Nothing may have moved while the phone was read, not even an edit undone again.
  const std::optional<model::ImportedCustomization>& read = capture.get();
  const std::optional<editor::LayoutEditor>& currentEditor = editor_.get();
  if (sessionRevision() != revision || !read || read->layout != source || !currentEditor ||
      currentEditor->current() != draft) {
    showWriteMessage(kDraftChangedWhileReading);
    return false;
  }

  model::ImportedCustomization augmented;
  editor::LayoutEditor updated = *currentEditor;
  try {
    const model::ImportedCustomization base{source, read->icons, read->inventory};
    augmented = reading::InstalledAppInventoryReports::make(base, *evidence);
    // The initial Read's recovery snapshot of this capture gets the inventory too.
    if (applyCoordinator_) applyCoordinator_->deviceLayoutStateOfCapture(augmented.layout);
    updated.adoptAcquisition(augmented.layout);
  } catch (...) {
    showWriteMessage(evidenceNotAdded(std::current_exception()));
    return false;
  }

  capture.set(std::move(augmented));
  setEditor(std::move(updated));
  applyAssessmentRevision.reset();
  applyAssessment.reset();
  refreshRecoveryState();
  showWriteMessage(kEvidenceAdded);
  return true;
}

WorkspaceModel::WorkspaceConfirmationDialog WorkspaceModel::installedAppReadPrompt(const std::string& deviceName,
                                                                                   std::function<void(bool)> respond) {
  return {.title = "Read installed apps for Apply?",
          .message = "Tessaloom needs a separate, read-only installed-app check for this draft on " + deviceName +
                     ". It will verify the current Home Screen against this accepted Read, preserve your draft, and "
                     "make no iPhone change.",
          .actionTitle = "Read Installed Apps",
          .cancelTitle = "Cancel",
          .height = 330,
          .respond = std::move(respond)};
}

}  // namespace tessaloom::workspace
