// Closing the canvas's transient edits before the draft is replaced as a whole, and the
// Undo and Reset of the draft.
#include <utility>

#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraftPrivate.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"

namespace tessaloom::workspace {

WorkspaceDraft::WorkspaceDraft(WorkspaceModel& model) : model_(model), d_(std::make_unique<Private>()) {}

// Defined here because destroying d_ needs the complete Private, which WorkspaceDraft.h only
// declares.
WorkspaceDraft::~WorkspaceDraft() = default;

namespace {

// Publishes none only when the field holds a value, so an empty field announces nothing.
template <typename T>
void clearIfSet(exec::Published<std::optional<T>>& field) {
  if (field.get()) field.set(std::nullopt);
}

}  // namespace

void WorkspaceDraft::cancelPageRename() {
  setPageRenameID(std::nullopt);
  setPageRenameDraft("");
}

void WorkspaceDraft::cancelFolderNaming() {
  setFolderNaming(false);
  setFolderNameDraft("");
  renamingFolderID.reset();
}

void WorkspaceDraft::cancelPagePickup() { pagePickup.set(std::nullopt); }

void WorkspaceDraft::setBlockedWidgetTarget(std::optional<WidgetTargetFeedback> feedback) {
  // Repeated identical feedback stops here, so it does not write its sentence over a newer
  // editMessage.
  if (feedback == blockedWidgetTarget.get()) return;
  // Copied before the field is overwritten: the withdrawal below clears editMessage only while it
  // still holds this feedback's own sentence. If another edit has since put its message there,
  // that one stays.
  const std::optional<WidgetTargetFeedback> previous = blockedWidgetTarget.get();
  blockedWidgetTarget.set(feedback);
  if (feedback) {
    if (editMessage.get() != feedback->message) editMessage.set(feedback->message);
  } else if (previous && editMessage.get() == previous->message) {
    editMessage.set(std::nullopt);
  }
}

void WorkspaceDraft::clearCarryAndSelection() {
  setBlockedWidgetTarget(std::nullopt);
  cachedItemMoveTarget.reset();
  cachedGroupMoveTarget.reset();
  clearIfSet(itemCarryID);
  clearIfSet(itemPickup);
  clearIfSet(groupPickup);
  clearIfSet(carriedAppFrameSize);
  // Guarded because setFolderCreation advances the session revision on every write, even from none
  // to none.
  if (folderCreation_.get()) setFolderCreation(std::nullopt);
  // Dropped, not put back as clearCarryState does: here a folder creation set aside for a group
  // release ends with the carry.
  draftBeforeGroupRelease.reset();
  clearIfSet(itemTarget);
  clearIfSet(groupTarget);
  clearIfSet(marqueeSelection);
  clearIfSet(folderIntakeSlot);
}

void WorkspaceDraft::clearCarryState() {
  // The exchange empties the set-aside slot before setFolderCreation runs, so the session is held
  // in one place only.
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

void WorkspaceDraft::cancelEditing() {
  cancelFolderNaming();
  // Without a held group, clearCarryState may put a set-aside folder creation back, and the check
  // at the end then discards it. With a group, everything goes at once and nothing is put back.
  if (!groupPickup.get()) {
    clearCarryState();
  } else {
    clearCarryAndSelection();
  }
  openFolder.set(std::nullopt);
  if (folderCreation_.get()) clearCarryAndSelection();
}

void WorkspaceDraft::closeTransientEdits() {
  setPageRenameID(std::nullopt);
  setPageRenameDraft("");
  setFolderNaming(false);
  setFolderNameDraft("");
  renamingFolderID.reset();
  cancelEditing();
  // Not redundant after cancelEditing: with no group held and no folder being created, that call
  // leaves the marquee and the widget feedback standing.
  clearCarryAndSelection();
  pagePickup.set(std::nullopt);
  lastInsertedPageID.set(std::nullopt);
}

void WorkspaceDraft::undoEdit() {
  // Tested before anything closes, so an Undo refused during an Apply leaves open name fields and
  // carries untouched.
  if (model_.apply().isApplying.get() || model_.apply().confirmingWrite.get()) return;
  closeTransientEdits();
  if (!editor_.get()) return;
  // The undo runs on a copy, so observers get one finished replacement through setEditorAs and the
  // draft-change step still sees the previous editor.
  editor::LayoutEditor copy = *editor_.get();
  copy.undo();
  setEditorAs({DraftAnalyticsMutation::Kind::undo}, std::move(copy));
  editingGeneration.set(crypto::Uuid::random());
  editMessage.set(std::nullopt);
}

void WorkspaceDraft::resetDraft() {
  if (model_.apply().isApplying.get() || model_.apply().confirmingWrite.get()) return;
  closeTransientEdits();
  if (!editor_.get()) return;
  editor::LayoutEditor copy = *editor_.get();
  // Compared before resetToOriginal changes the copy. A draft already equal to its original starts
  // again with empty provenance.
  if (copy.current() == copy.original()) draftAnalyticsProvenance_ = {};
  copy.resetToOriginal();
  setEditorAs({DraftAnalyticsMutation::Kind::reset}, std::move(copy));
  editingGeneration.set(crypto::Uuid::random());
  editMessage.set(std::nullopt);
}

bool WorkspaceDraft::canUndo() const {
  if (model_.apply().isApplying.get() || model_.apply().confirmingWrite.get() || !editor_.get()) return false;
  return editor_.get()->canUndo();
}

bool WorkspaceDraft::hasUnsavedWork() const {
  // During an Apply the first two terms are false, so only a folder creation or a pending rename
  // still counts.
  return draftDiffersFromRead() || canUndo() || folderCreation_.get().has_value() || hasPendingRename();
}

}  // namespace tessaloom::workspace
