/*
 * Checks how key presses become canvas zoom commands. A pure function maps a press, with its
 * modifiers and window state, to an action; the actions object then runs the matching closure and
 * reports whether the press was used. A separate check covers when the zoom commands are enabled.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/CanvasZoomActions.h"

namespace tessaloom::ui::canvas {
namespace {

using Action = CanvasZoomKeyAction;

// Sets the characters and modifiers and leaves the window and key-down fields at their defaults.
// The tables rely on those defaults describing a press that the canvas accepts.
CanvasZoomKey press(std::string characters, bool ctrl, bool meta = false, bool alt = false, bool shift = false) {
  CanvasZoomKey key;
  key.characters = std::move(characters);
  key.ctrl = ctrl;
  key.meta = meta;
  key.alt = alt;
  key.shift = shift;
  return key;
}

TEST(CanvasZoomKeys, ModifiersAndCharactersTable) {
  struct Case {
    const char* name;
    CanvasZoomKey key;
    Action expected;
  };
  // Exactly one of Ctrl and Meta must be held, and Alt rules a press out. Shift is accepted for
  // increasing, with either = or +, but turns - and 0 into no action.
  for (const Case& c : std::vector<Case>{
           {"Ctrl =", press("=", true), Action::increase},
           {"Ctrl Shift =", press("=", true, false, false, true), Action::increase},
           {"Ctrl +", press("+", true), Action::increase},
           {"Ctrl Shift +", press("+", true, false, false, true), Action::increase},
           {"Meta =", press("=", false, true), Action::increase},
           {"Ctrl -", press("-", true), Action::decrease},
           {"Meta -", press("-", false, true), Action::decrease},
           {"Ctrl Shift -", press("-", true, false, false, true), Action::none},
           {"Ctrl 0", press("0", true), Action::reset},
           {"Meta 0", press("0", false, true), Action::reset},
           {"Ctrl Shift 0", press("0", true, false, false, true), Action::none},
           {"Ctrl Alt 0", press("0", true, false, true), Action::none},
           {"Meta Alt =", press("=", false, true, true), Action::none},
           {"Ctrl Meta =", press("=", true, true), Action::none},
           {"plain =", press("=", false), Action::none},
           {"Alt -", press("-", false, false, true), Action::none},
           {"Ctrl 1", press("1", true), Action::none},
           {"Ctrl _", press("_", true), Action::none},
           {"Ctrl empty", press("", true), Action::none},
       }) {
    EXPECT_EQ(canvasZoomKeyAction(c.key), c.expected) << c.name;
  }
}

TEST(CanvasZoomKeys, PressesTheCanvasMustLeaveAlone) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(CanvasZoomKey&);
  };
  for (const Case& c : std::vector<Case>{
           {"key release", [](CanvasZoomKey& k) { k.keyDown = false; }},
           {"another window", [](CanvasZoomKey& k) { k.inCanvasWindow = false; }},
           {"inactive window", [](CanvasZoomKey& k) { k.windowIsActive = false; }},
           {"sheet", [](CanvasZoomKey& k) { k.sheetInvolved = true; }},
           {"editing text", [](CanvasZoomKey& k) { k.editingText = true; }},
       }) {
    // Unchanged, this press would decrease the zoom, so a result of none can come only from the
    // single field that the row changes.
    CanvasZoomKey key = press("-", true);
    c.change(key);
    EXPECT_EQ(canvasZoomKeyAction(key), Action::none) << c.name;
  }
}

TEST(CanvasZoomKeys, HandleKeyDownRunsTheCommandAndReportsUse) {
  std::vector<std::string> calls;
  // The closures are positional: increase, decrease, reset. They capture the vector by reference,
  // so it has to outlive the actions object.
  const CanvasZoomActions actions{[&] { calls.push_back("increase"); }, [&] { calls.push_back("decrease"); },
                                  [&] { calls.push_back("reset"); }};
  EXPECT_TRUE(actions.handleKeyDown(press("=", true)));
  EXPECT_TRUE(actions.handleKeyDown(press("-", false, true)));
  EXPECT_TRUE(actions.handleKeyDown(press("0", true)));
  // Shift makes this no zoom command, so the press is reported as unused and adds nothing to the
  // recorded calls.
  EXPECT_FALSE(actions.handleKeyDown(press("0", true, false, false, true)));
  EXPECT_EQ(calls, (std::vector<std::string>{"increase", "decrease", "reset"}));
  // An empty closure still takes the press: the key belongs to the canvas.
  EXPECT_TRUE(CanvasZoomActions{}.handleKeyDown(press("0", true)));
}

TEST(CanvasZoomCommandEnabling, NeedsActionsAndAFreeWindow) {
  CanvasZoomWindowState sheet;
  sheet.sheetInvolved = true;
  CanvasZoomWindowState editing;
  editing.editingText = true;
  // The empty braces stand for a default window state, with no sheet and no text editing; either
  // of those alone disables the commands.
  EXPECT_TRUE(canvasZoomCommandsEnabled(true, {}));
  EXPECT_FALSE(canvasZoomCommandsEnabled(false, {}));
  EXPECT_FALSE(canvasZoomCommandsEnabled(true, sheet));
  EXPECT_FALSE(canvasZoomCommandsEnabled(true, editing));
}

}  // namespace
}  // namespace tessaloom::ui::canvas
