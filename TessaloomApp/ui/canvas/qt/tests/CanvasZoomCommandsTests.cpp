/*
 * Checks the zoom menu items and their keys against a real window: the titles and shortcuts they
 * carry, when they are enabled, and what is read from a key press. A harness puts a canvas and a
 * text field into one window and connects the commands to the canvas and to a menu, while the zoom
 * actions write their names into a list that the tests read back. The tests change the focus, the
 * actions or an open sheet, call refresh() where a change has to be picked up by hand, and then
 * compare the three enabled flags.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/qt/CanvasZoomCommands.h"
#include "TessaloomApp/ui/canvas/qt/MagnifiableCanvas.h"

namespace tessaloom::ui::canvas {
namespace {

struct CommandsHarness {
  CommandsHarness() {
    window.resize(300, 200);
    canvas = new MagnifiableCanvas(&window);
    canvas->setGeometry(0, 0, 300, 160);
    field = new QLineEdit(&window);
    field->setGeometry(0, 170, 100, 24);
    commands.follow(canvas);
    commands.addTo(&menu);
  }
  // Kept out of the constructor so that a test can look at the commands while the canvas has no
  // actions yet. The lambdas capture `this`, so the harness has to stay where it was built.
  void giveActions() {
    canvas->setZoomActions(CanvasZoomActions{[this] { calls.push_back("increase"); },
                                             [this] { calls.push_back("decrease"); },
                                             [this] { calls.push_back("reset"); }});
  }
  void showAndActivate() {
    window.show();
    window.activateWindow();
    // A failed ASSERT returns from this helper alone; the calling test goes on with its next line.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    canvas->setFocus();
  }
  // As they are once the event loop has had its turn (the focus and the canvas's actions
  // bring them up to date on the next turn).
  std::vector<bool> enabled() const {
    QCoreApplication::processEvents();
    return {commands.increaseAction()->isEnabled(), commands.decreaseAction()->isEnabled(),
            commands.resetAction()->isEnabled()};
  }
  QWidget window;
  MagnifiableCanvas* canvas = nullptr;
  QLineEdit* field = nullptr;
  CanvasZoomCommands commands;
  QMenu menu;
  std::vector<std::string> calls;
};

// In the order enabled() returns them: increase, decrease, reset.
const std::vector<bool> kEnabled{true, true, true};
const std::vector<bool> kDisabled{false, false, false};

TEST(CanvasZoomCommands, MenuTitlesAndShortcuts) {
  CommandsHarness harness;
  const QList<QAction*> items = harness.menu.actions();
  ASSERT_EQ(items.size(), 4);
  EXPECT_TRUE(items[0]->isSeparator());
  EXPECT_EQ(items[1], harness.commands.increaseAction());
  EXPECT_EQ(items[2], harness.commands.decreaseAction());
  EXPECT_EQ(items[3], harness.commands.resetAction());
  EXPECT_EQ(items[1]->text().toStdString(), "Increase Canvas Size");
  EXPECT_EQ(items[2]->text().toStdString(), "Decrease Canvas Size");
  EXPECT_EQ(items[3]->text().toStdString(), "Reset Canvas View");
  EXPECT_EQ(items[1]->shortcut().toString().toStdString(), "Ctrl++");
  EXPECT_EQ(items[2]->shortcut().toString().toStdString(), "Ctrl+-");
  EXPECT_EQ(items[3]->shortcut().toString().toStdString(), "Ctrl+0");
  // Ctrl+= zooms in where "+" needs Shift, and the platform's own zoom keys work too.
  EXPECT_TRUE(items[1]->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Equal)));
  // The platform decides what is in these lists, so each binding is looked up by itself and no
  // total is expected.
  for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::ZoomIn)) {
    EXPECT_TRUE(items[1]->shortcuts().contains(key)) << key.toString().toStdString();
  }
  for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::ZoomOut)) {
    EXPECT_TRUE(items[2]->shortcuts().contains(key)) << key.toString().toStdString();
  }
  EXPECT_EQ(items[3]->shortcuts().size(), 1);
}

TEST(CanvasZoomCommands, EnabledOnlyForACanvasWithActionsInAFreeActiveWindow) {
  CommandsHarness harness;
  harness.showAndActivate();
  // The window is active and the canvas has the focus, so the missing actions are what disables
  // the items here.
  EXPECT_EQ(harness.enabled(), kDisabled);

  harness.giveActions();
  EXPECT_EQ(harness.enabled(), kEnabled);
  harness.commands.increaseAction()->trigger();
  harness.commands.resetAction()->trigger();
  EXPECT_EQ(harness.calls, (std::vector<std::string>{"increase", "reset"}));

  // The caret in an editable field: the items are disabled and the keys pass through.
  harness.field->setFocus();
  EXPECT_EQ(harness.enabled(), kDisabled);
  // Turning the field read-only moves no focus and leaves the canvas's actions alone, so refresh()
  // is called by hand to have the field looked at again.
  harness.field->setReadOnly(true);
  harness.commands.refresh();
  EXPECT_EQ(harness.enabled(), kEnabled);
  harness.canvas->setFocus();

  harness.canvas->setZoomActions(std::nullopt);
  EXPECT_EQ(harness.enabled(), kDisabled);
}

TEST(CanvasZoomCommands, ASheetDisablesTheItemsAndTheKeys) {
  CommandsHarness harness;
  harness.giveActions();
  harness.showAndActivate();
  // Without this check the disabled state further down could just as well come from a window that
  // never became active.
  ASSERT_EQ(harness.enabled(), kEnabled);

  // Declared after the harness, so it is destroyed first and has left its parent by the time the
  // window deletes its children; a stack object still among them would be deleted a second time.
  QDialog sheet(&harness.window);
  sheet.setWindowModality(Qt::WindowModal);
  sheet.show();
  EXPECT_TRUE(canvasZoomWindowState(&harness.window).sheetInvolved);
  EXPECT_TRUE(canvasZoomWindowState(&sheet).sheetInvolved);
  harness.commands.refresh();
  EXPECT_EQ(harness.enabled(), kDisabled);
  // Even a canvas that still counts as active takes no key while the sheet is open.
  const CanvasZoomKey key =
      canvasZoomKey(QKeyEvent(QEvent::KeyPress, Qt::Key_0, Qt::ControlModifier), harness.canvas, &harness.window);
  EXPECT_TRUE(key.sheetInvolved);
  // A disabled QAction ignores trigger(), which keeps the list of calls empty.
  harness.commands.resetAction()->trigger();
  EXPECT_TRUE(harness.calls.empty());

  sheet.hide();
  EXPECT_FALSE(canvasZoomWindowState(&harness.window).sheetInvolved);

  // A sheet drawn inside the window, as the walkthrough's simulated Apply is.
  QDialog inside(&harness.window);
  // Qt::Widget takes away the dialog's window type, so it is shown as a child within the window
  // and not as a window of its own. The sheet state has to count this form too.
  inside.setWindowFlags(Qt::Widget);
  inside.show();
  EXPECT_TRUE(canvasZoomWindowState(&harness.window).sheetInvolved);
  harness.commands.refresh();
  EXPECT_EQ(harness.enabled(), kDisabled);
  inside.hide();
  EXPECT_FALSE(canvasZoomWindowState(&harness.window).sheetInvolved);
}

TEST(CanvasZoomCommands, KeyCharactersIgnoreEveryModifierButShift) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* characters;
  };
  QWidget window;
  for (const Case& c : std::vector<Case>{
           {Qt::Key_Equal, Qt::ControlModifier, "="},
           {Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, "+"},
           {Qt::Key_Minus, Qt::MetaModifier, "-"},
           {Qt::Key_Underscore, Qt::ControlModifier | Qt::ShiftModifier, "_"},
           {Qt::Key_0, Qt::ControlModifier | Qt::KeypadModifier, "0"},
           {Qt::Key_A, Qt::ControlModifier, "a"},
           {Qt::Key_F1, Qt::ControlModifier, ""},
       }) {
    // These events carry no text, so the characters have to come from the key code and the
    // modifiers: Ctrl+A gives a lower-case "a" because Shift is not held, and F1 gives an empty
    // string.
    const CanvasZoomKey key = canvasZoomKey(QKeyEvent(QEvent::KeyPress, c.key, c.modifiers), &window, &window);
    EXPECT_EQ(key.characters, c.characters);
    EXPECT_EQ(key.ctrl, c.modifiers.testFlag(Qt::ControlModifier));
    EXPECT_EQ(key.meta, c.modifiers.testFlag(Qt::MetaModifier));
    EXPECT_EQ(key.shift, c.modifiers.testFlag(Qt::ShiftModifier));
  }
}

}  // namespace
}  // namespace tessaloom::ui::canvas
