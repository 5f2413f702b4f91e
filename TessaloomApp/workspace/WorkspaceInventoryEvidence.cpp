// The read of installed-app evidence some Applies need before their preview: after the
// owner's yes, a separate read-only read of the installed apps runs while the draft stays
// untouched; the evidence is merged into the accepted Read, its recovery baseline and the
// editor's provenance, and the Apply is asked for again.
#include <exception>
#include <string>
#include <utility>

#include "TessaloomApp/workspace/WorkspaceApplyPrivate.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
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

// Rethrowing is how the stored exception's text is reached: a std::exception gives its own what(),
// anything else the general sentence. The error must hold an exception, because rethrowing a null
// pointer is undefined.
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

// Stands in for the dialog when none is installed, so a missing question takes the same path as a
// "no" and no read starts.
exec::Task<bool> declined() { co_return false; }

}  // namespace

// A true answer also guarantees a Read with an acquisition and an open editor. The callers below
// dereference those without checks of their own, so dropping a condition here would break them.
// While one read of the evidence runs, the answer is false, which keeps a second from starting.
bool WorkspaceApply::canAugmentInventory() const {
  if (model_.inventoryAugmentationInProgress.get() || !model_.coordinator_ ||
      !model_.coordinator_->supportsInstalledAppInventory()) {
    return false;
  }
  const std::optional<model::ImportedCustomization>& read = model_.readSession().capture.get();
  const std::optional<editor::LayoutEditor>& currentEditor = model_.draft().editor().get();
  return read && currentEditor && read->layout.acquisition &&
         reading::InstalledAppInventoryAugmentation::isRequired(read->layout, currentEditor->current());
}

void WorkspaceApply::augmentInventoryBeforeApply(bool agentRequested) {
  if (!canAugmentInventory()) return showWriteMessage(kNeedsEvidenceReader);
  // The capture ID is fixed at the moment of asking, so the answer can later be matched to the
  // Read it was about.
  WorkspaceInventoryPrompt prompt{model_.readSession().deviceDisplayName(),
                                  model_.readSession().capture.get()->layout.acquisition->captureID};
  exec::Task<bool> asking =
      model_.dialogs_.confirmInventoryAugmentation ? model_.dialogs_.confirmInventoryAugmentation(prompt) : declined();
  // The coroutine gets a weak pointer, so an open question does not keep the model alive.
  exec::spawn(
      model_.executor_,
      Private::askInventoryAugmentation(model_.weak_from_this(), std::move(asking), std::move(prompt), agentRequested),
      {}, [](exec::Result<void>) {});
}

exec::Task<void> WorkspaceApply::Private::askInventoryAugmentation(std::weak_ptr<WorkspaceModel> weakModel,
                                                                   exec::Task<bool> asking,
                                                                   WorkspaceInventoryPrompt prompt,
                                                                   bool agentRequested) {
  bool confirmed = false;
  try {
    confirmed = co_await std::move(asking);
  } catch (...) {
    // A question that could not be shown counts as declined.
  }
  // The model is locked only after the answer has arrived. If it is gone by then, even a "yes"
  // does nothing.
  const std::shared_ptr<WorkspaceModel> model = weakModel.lock();
  if (!model || !confirmed) co_return;
  // The question was open for a while: the model is checked again, and an answer about
  // another Read starts nothing.
  if (!model->apply().canAugmentInventory()) co_return model->apply().showWriteMessage(kNeedsEvidenceReader);
  // If the question was about capture A and capture B was accepted while it stood open, the IDs
  // differ and the "yes" is dropped without a message.
  if (model->readSession().capture.get()->layout.acquisition->captureID != prompt.captureID) co_return;
  model->apply().startInventoryAugmentation(agentRequested);
}

// Expects canAugmentInventory to have just passed. The revision and the copies of both layouts
// taken here are the baseline that mergeInventoryEvidence compares against once the read is over.
void WorkspaceApply::startInventoryAugmentation(bool agentRequested) {
  const uint64_t revision = model_.sessionRevision();
  model_.inventoryAugmentationInProgress.set(true);
  showWriteMessage(kReadingEvidence);
  const TaskHandle handle;
  // Stored before the spawn, so the run finds its own handle here however soon it finishes.
  d_->inventoryAugmentationTask_ = handle;
  exec::spawn(model_.executor_,
              Private::runInventoryAugmentation(model_.weak_from_this(), model_.coordinator_, revision,
                                                model_.readSession().capture.get()->layout,
                                                model_.draft().editor().get()->current(), agentRequested, handle),
              handle.stopToken(), [handle](exec::Result<void>) { handle.markEnded(); });
}

// The parameters are taken by value because the coroutine outlives its caller. Its own share of
// the coordinator keeps that object alive through the read, even if the model goes away meanwhile.
exec::Task<void> WorkspaceApply::Private::runInventoryAugmentation(
    std::weak_ptr<WorkspaceModel> weakModel, std::shared_ptr<reading::LiveCustomizationCoordinator> coordinator,
    uint64_t revision, model::Layout source, model::Layout draft, bool agentRequested, TaskHandle handle) {
  if (weakModel.expired()) co_return;
  std::optional<model::ImportedCustomization> evidence;
  std::exception_ptr error;
  try {
    auto reading = coordinator->readInstalledAppInventory();
    evidence = co_await std::move(reading);
  } catch (...) {
    // A failure is kept rather than reported here, since the model needed to show it is not locked
    // until below.
    error = std::current_exception();
  }
  const std::shared_ptr<WorkspaceModel> model = weakModel.lock();
  if (!model) co_return;
  // The merge runs while the progress flag is still set. The flag has to fall before requestApply,
  // or canAugmentInventory would still refuse.
  const bool merged = model->apply().mergeInventoryEvidence(evidence, error, revision, source, draft);
  model->inventoryAugmentationInProgress.set(false);
  // Only this run's own handle is cleared; one stored by a later run stays.
  if (model->apply().d_->inventoryAugmentationTask_ == handle) model->apply().d_->inventoryAugmentationTask_.reset();
  if (merged) model->apply().requestApply(agentRequested);
}

// Works in three stages: refuse if the read failed or anything moved, build the merged Read and
// editor as local copies, then publish both. It returns true only after publishing, and only then
// does the caller ask for the Apply again.
bool WorkspaceApply::mergeInventoryEvidence(const std::optional<model::ImportedCustomization>& evidence,
                                            const std::exception_ptr& error, uint64_t revision,
                                            const model::Layout& source, const model::Layout& draft) {
  if (!evidence) {
    showWriteMessage(evidenceNotAdded(error));
    return false;
  }
  // Nothing may have moved while the phone was read, not even an edit undone again.
  const std::optional<model::ImportedCustomization>& read = model_.readSession().capture.get();
  const std::optional<editor::LayoutEditor>& currentEditor = model_.draft().editor().get();
  // The revision catches what the layouts cannot: with 7 at the start and 9 now, the evidence is
  // refused even if both layouts compare equal. The null tests must stay ahead of the
  // dereferences.
  if (model_.sessionRevision() != revision || !read || read->layout != source || !currentEditor ||
      currentEditor->current() != draft) {
    showWriteMessage(kDraftChangedWhileReading);
    return false;
  }

  model::ImportedCustomization augmented;
  // Adopting the evidence on a copy means a throw below leaves the published editor as it was.
  editor::LayoutEditor updated = *currentEditor;
  try {
    const model::ImportedCustomization base{source, read->icons, read->inventory};
    augmented = reading::InstalledAppInventoryReports::make(base, *evidence);
    // The initial Read's recovery snapshot of this capture gets the inventory too.
    if (model_.applyCoordinator_) model_.applyCoordinator_->deviceLayoutStateOfCapture(augmented.layout);
    // Needs augmented.layout intact, so it must come before augmented is moved into the session.
    updated.adoptAcquisition(augmented.layout);
  } catch (...) {
    showWriteMessage(evidenceNotAdded(std::current_exception()));
    return false;
  }

  model_.readSession().capture.set(std::move(augmented));
  model_.draft().setEditor(std::move(updated));
  // The stored assessment predates the evidence. It is dropped together with its revision so that
  // it cannot answer for the merged draft.
  applyAssessmentRevision.reset();
  applyAssessment.reset();
  model_.refreshRecoveryState();
  showWriteMessage(kEvidenceAdded);
  return true;
}

// Only builds the dialog's content; the answer travels through respond, which is moved into the
// result.
WorkspaceApply::WorkspaceConfirmationDialog WorkspaceApply::installedAppReadPrompt(const std::string& deviceName,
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
