// The canvas's three zoom commands (increase, decrease, reset) and the decisions around them
// that need no window system: when the menu items may run, and which key presses the canvas
// takes for itself while its window is active.
#pragma once

#include <functional>
#include <string>

namespace tessaloom::ui::canvas {

// A key press as the canvas's key filter sees it. Modifier names are the keyboard's own:
// `ctrl` is the primary shortcut modifier, `meta` the secondary one, `alt` the option key.
struct CanvasZoomKey {
  bool keyDown = true;         // a key-down event, not a release or a repeat of another kind
  bool inCanvasWindow = true;  // the event belongs to the canvas's window
  bool windowIsActive = true;  // that window is the active one
  bool sheetInvolved = false;  // a modal sheet is attached to the window, or the window is one
  bool editingText = false;    // an editable text field or text view has the keyboard
  bool ctrl = false;
  bool meta = false;
  bool alt = false;
  bool shift = false;
  std::string characters;  // the key's character ignoring every modifier but Shift: "+", "=", "-", "0", ...
};

enum class CanvasZoomKeyAction { none, increase, decrease, reset };

// Which command a key press asks for. Exactly one of Ctrl and Meta must be down, with neither
// the other nor Alt; "+" and "=" increase with or without Shift, "-" decreases and "0" resets
// only without Shift. Anything else, or a press the canvas must leave alone (another window,
// an inactive window, a sheet, text being edited), is none.
CanvasZoomKeyAction canvasZoomKeyAction(const CanvasZoomKey& key);

// The window the zoom menu items would act in.
struct CanvasZoomWindowState {
  bool sheetInvolved = false;
  bool editingText = false;
};

// The three closures the focused canvas offers; each may be empty.
struct CanvasZoomActions {
  std::function<void()> increase;
  std::function<void()> decrease;
  std::function<void()> reset;

  // Runs the command `action` names; false for none.
  bool perform(CanvasZoomKeyAction action) const;

  // Runs the command the key press asks for; true when the press was used and must travel no
  // further.
  bool handleKeyDown(const CanvasZoomKey& key) const { return perform(canvasZoomKeyAction(key)); }
};

// The menu items are enabled only with actions focused and a window that neither involves a
// sheet nor edits text.
bool canvasZoomCommandsEnabled(bool actionsFocused, const CanvasZoomWindowState& window);

}  // namespace tessaloom::ui::canvas
