/*
 * Maps a key press to one of three zoom commands and runs it. canvasZoomKeyAction rejects a press
 * by window state first, then by modifiers, then by character; perform picks the matching closure,
 * and handleKeyDown chains the two. Nothing is remembered between presses.
 */
#include "TessaloomApp/ui/canvas/CanvasZoomActions.h"

namespace tessaloom::ui::canvas {

CanvasZoomKeyAction canvasZoomKeyAction(const CanvasZoomKey& key) {
  if (!key.keyDown || !key.inCanvasWindow || !key.windowIsActive) return CanvasZoomKeyAction::none;
  if (key.sheetInvolved || key.editingText) return CanvasZoomKeyAction::none;
  const bool onlyCtrl = key.ctrl && !key.meta && !key.alt;
  const bool onlyMeta = key.meta && !key.ctrl && !key.alt;
  if (!onlyCtrl && !onlyMeta) return CanvasZoomKeyAction::none;
  // Checked before Shift, because many layouts need Shift to type "+". Ctrl with Shift and "+"
  // therefore increases, while Ctrl with Shift and "-" falls out at the next test.
  if (key.characters == "+" || key.characters == "=") return CanvasZoomKeyAction::increase;
  if (key.shift) return CanvasZoomKeyAction::none;
  if (key.characters == "-") return CanvasZoomKeyAction::decrease;
  if (key.characters == "0") return CanvasZoomKeyAction::reset;
  return CanvasZoomKeyAction::none;
}

bool CanvasZoomActions::perform(CanvasZoomKeyAction action) const {
  const std::function<void()>* command = nullptr;
  switch (action) {
    case CanvasZoomKeyAction::increase: command = &increase; break;
    case CanvasZoomKeyAction::decrease: command = &decrease; break;
    case CanvasZoomKeyAction::reset: command = &reset; break;
    case CanvasZoomKeyAction::none: return false;
  }
  // An empty closure is skipped but the result is still true, so the key press counts as used.
  if (*command) (*command)();
  return true;
}

bool canvasZoomCommandsEnabled(bool actionsFocused, const CanvasZoomWindowState& window) {
  return actionsFocused && !window.sheetInvolved && !window.editingText;
}

}  // namespace tessaloom::ui::canvas
