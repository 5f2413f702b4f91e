// Closing the canvas's transient edits before the draft is replaced as a whole, and the
// Undo and Reset of the draft.
#include <utility>

#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"

namespace tessaloom::workspace {

namespace {

// Publishes none only when the field holds a value, so an empty field announces nothing.
template <typename T>
void clearIfSet(exec::Published<std::optional<T>>& field) {
  if (field.get()) field.set(std::nullopt);
}

}  // namespace

void WorkspaceModel::cancelPageRename() {
  setPageRenameID(std::nullopt);
  setPageRenameDraft("");
}

void WorkspaceModel::cancelFolderNaming() {
  setFolderNaming(false);
  setFolderNameDraft("");
  renamingFolderID.reset();
}

void WorkspaceModel::cancelPagePickup() { pagePickup.set(std::nullopt); }

void WorkspaceModel::setBlockedWidgetTarget(std::optional<WidgetTargetFeedback> feedback) {
  if (feedback == blockedWidgetTarget.get()) return;
  const std::optional<WidgetTargetFeedback> previous = blockedWidgetTarget.get();
  blockedWidgetTarget.set(feedback);
  if (feedback) {
    if (editMessage.get() != feedback->message) editMessage.set(feedback->message);
  } else if (previous && editMessage.get() == previous->message) {
    editMessage.set(std::nullopt);
  }
}

void WorkspaceModel::clearCarryAndSelection() {
  setBlockedWidgetTarget(std::nullopt);
  cachedItemMoveTarget.reset();
  cachedGroupMoveTarget.reset();
  clearIfSet(itemCarryID);
  clearIfSet(itemPickup);
  clearIfSet(groupPickup);
  clearIfSet(carriedAppFrameSize);
  if (folderCreation_.get()) setFolderCreation(std::nullopt);
  draftBeforeGroupRelease.reset();
  clearIfSet(itemTarget);
  clearIfSet(groupTarget);
  clearIfSet(marqueeSelection);
  clearIfSet(folderIntakeSlot);
}

void WorkspaceModel::clearCarryState() {
  if (draftBeforeGroupRelease) setFolderCreation(std::exchange(draftBeforeGroupRelease, std::nullopt));
  draftBeforeGroupRelease.reset();
  clearIfSet(itemPickup);
  clearIfSet(itemCarryID);
  clearIfSet(carriedAppFrameSize);
  clearIfSet(itemTarget);
  clearIfSet(folderIntakeSlot);
  cachedItemMoveTarget.reset();
  clearIfSet(groupPickup);
  clearIfSet(groupTarget);
  cachedGroupMoveTarget.reset();
}

void WorkspaceModel::cancelEditing() {
  cancelFolderNaming();
  if (!groupPickup.get()) {
    clearCarryState();
  } else {
    clearCarryAndSelection();
  }
  openFolder.set(std::nullopt);
  if (folderCreation_.get()) clearCarryAndSelection();
}

void WorkspaceModel::closeTransientEdits() {
  setPageRenameID(std::nullopt);
  setPageRenameDraft("");
  setFolderNaming(false);
  setFolderNameDraft("");
  renamingFolderID.reset();
  cancelEditing();
  clearCarryAndSelection();
  pagePickup.set(std::nullopt);
  lastInsertedPageID.set(std::nullopt);
}

void WorkspaceModel::undoEdit() {
  if (apply().isApplying.get() || apply().confirmingWrite.get()) return;
  closeTransientEdits();
  if (!editor_.get()) return;
  editor::LayoutEditor copy = *editor_.get();
  copy.undo();
  setEditorAs({DraftAnalyticsMutation::Kind::undo}, std::move(copy));
  editingGeneration.set(crypto::Uuid::random());
  editMessage.set(std::nullopt);
}

void WorkspaceModel::resetDraft() {
  if (apply().isApplying.get() || apply().confirmingWrite.get()) return;
  closeTransientEdits();
  if (!editor_.get()) return;
  editor::LayoutEditor copy = *editor_.get();
  if (copy.current() == copy.original()) draftAnalyticsProvenance_ = {};
  copy.resetToOriginal();
  setEditorAs({DraftAnalyticsMutation::Kind::reset}, std::move(copy));
  editingGeneration.set(crypto::Uuid::random());
  editMessage.set(std::nullopt);
}

bool WorkspaceModel::canUndo() const {
  if (apply().isApplying.get() || apply().confirmingWrite.get() || !editor_.get()) return false;
  return editor_.get()->canUndo();
}

bool WorkspaceModel::hasUnsavedWork() const {
  return draftDiffersFromRead() || canUndo() || folderCreation_.get().has_value() || hasPendingRename();
}

}  // namespace tessaloom::workspace
