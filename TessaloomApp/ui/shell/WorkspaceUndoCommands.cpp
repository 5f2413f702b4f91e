/*
 * Routes Undo and Redo by focus. Editable text takes precedence even when it has nothing to undo,
 * so a keystroke meant for typing never changes the workspace.
 */
#include "TessaloomApp/ui/shell/WorkspaceUndoCommands.h"

namespace tessaloom::ui::shell::WorkspaceUndoCommands {

bool isUndoAvailable(const WorkspaceUndoFocus& focus) {
  if (focus.editableText) return focus.editableText->canUndo;
  if (focus.modalWindowRunning || focus.sheetInvolved) return false;
  return focus.actions && focus.actions->canUndo;
}

void performUndo(const WorkspaceUndoFocus& focus) {
  if (focus.editableText) {
    if (focus.editableText->canUndo && focus.editableText->undo) focus.editableText->undo();
    return;
  }
  // With no editable text, availability implies that actions is present, which makes the
  // dereference valid.
  if (isUndoAvailable(focus) && focus.actions->undo) focus.actions->undo();
}

bool isRedoAvailable(const WorkspaceUndoFocus& focus) { return focus.editableText && focus.editableText->canRedo; }

void performRedo(const WorkspaceUndoFocus& focus) {
  if (isRedoAvailable(focus) && focus.editableText->redo) focus.editableText->redo();
}

}  // namespace tessaloom::ui::shell::WorkspaceUndoCommands
