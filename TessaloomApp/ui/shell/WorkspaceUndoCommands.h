// The menu bar's Undo and Redo. Ctrl+Z goes to the text being edited when editable text has
// the keyboard, and otherwise to the workspace's own history through the focused window's
// Undo actions, unless a modal panel runs or a sheet is involved. Redo exists for text
// editing only: the workspace history only goes back.
#pragma once

#include <functional>
#include <optional>

#include "TessaloomApp/ui/window/WorkspaceWindowMenuValues.h"

namespace tessaloom::ui::shell {

// Where the keyboard is when a command is asked about or chosen.
struct WorkspaceUndoFocus {
  // The focused editable text field or text view with its own undo history.
  struct EditableText {
    bool canUndo = false;
    bool canRedo = false;
    std::function<void()> undo;
    std::function<void()> redo;
  };
  std::optional<EditableText> editableText;
  // A modal panel runs over the application.
  bool modalWindowRunning = false;
  // The active window has a sheet over it or is itself one.
  bool sheetInvolved = false;
  // What the focused workspace window publishes; none in practice or suspended windows.
  std::optional<window::WorkspaceUndoActions> actions;
};

namespace WorkspaceUndoCommands {

inline constexpr const char* kUndoTitle = "Undo";
inline constexpr const char* kUndoShortcut = "Ctrl+Z";
inline constexpr const char* kRedoTitle = "Redo";
inline constexpr const char* kRedoShortcut = "Ctrl+Shift+Z";

bool isUndoAvailable(const WorkspaceUndoFocus& focus);
// Editable text undoes its own typing (or nothing); otherwise the workspace undoes its last
// edit when Undo is available.
void performUndo(const WorkspaceUndoFocus& focus);
bool isRedoAvailable(const WorkspaceUndoFocus& focus);
void performRedo(const WorkspaceUndoFocus& focus);

}  // namespace WorkspaceUndoCommands

}  // namespace tessaloom::ui::shell
