// The application's menu bar: File, Edit, View (the canvas's zoom commands) and Help, each
// action made once and brought up to date from the menu values whenever a menu opens, the
// keyboard focus moves (on the next turn of the event loop: the focus moves inside the
// destruction of sheets and windows, when their widgets cannot be looked at) or a followed
// window publishes new values. Choosing an item (by the
// mouse or its shortcut) brings the menus up to date first and runs the item only when it
// is still shown and enabled.
//
// The focused values are those of the window the walkthrough host shows in front: the
// practice window while a practice session runs, else the owner's window; both publish none
// while they are practice or suspended windows.
#pragma once

#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

#include "TessaloomApp/ui/app/qt/WorkspaceWalkthroughHost.h"
#include "TessaloomApp/ui/canvas/qt/CanvasZoomCommands.h"
#include "TessaloomApp/ui/qtbridge/NextTurnSignal.h"
#include "TessaloomApp/ui/shell/WorkspaceMenuCommands.h"
#include "TessaloomApp/ui/window/qt/WorkspaceWindow.h"

namespace tessaloom::ui::shell {

// Where the keyboard is now, with `actions` as the focused window's Undo actions: the
// focus widget when it is an editable line edit or text edit, a running modal panel, and a
// sheet over the active window or the active window being one.
WorkspaceUndoFocus currentUndoFocus(std::optional<window::WorkspaceUndoActions> actions);

// The values of `window` (none: no window) with the keyboard's place.
WorkspaceFocusedValues focusedValues(window::WorkspaceWindow* window);

// The window in front in `host`: its practice window, else its owner's window.
window::WorkspaceWindow* frontWindow(walkthrough::WorkspaceWalkthroughHost& host);

class WorkspaceMenuBar final : public QObject {
  Q_OBJECT
 public:
  struct Sources {
    // The window whose values the menus show; null for none.
    std::function<window::WorkspaceWindow*()> focusedWindow;
    // What the application lends the menus now.
    std::function<WorkspaceMenuBarApplication()> application;
  };

  // Fills `bar` with the four menus; `zoom` fills the View menu. Both must outlive this.
  WorkspaceMenuBar(QMenuBar& bar, Sources sources, canvas::CanvasZoomCommands& zoom, QObject* parent = nullptr);

  // Brings every action up to date now.
  void refresh();
  // Refreshes whenever `window` publishes new menu values.
  void follow(window::WorkspaceWindow* window);

  QMenu& fileMenu() const { return *menus_[0].menu; }
  QMenu& editMenu() const { return *menus_[1].menu; }
  QMenu& viewMenu() const { return *view_; }
  QMenu& helpMenu() const { return *menus_[2].menu; }

 private:
  struct Shown {
    QMenu* menu = nullptr;
    std::vector<QAction*> actions;
    WorkspaceMenuBarMenu model;
  };

  std::vector<WorkspaceMenuBarMenu> build() const;
  void choose(size_t menu, size_t item);

  Sources sources_;
  std::vector<Shown> menus_;
  QMenu* view_ = nullptr;
  qtbridge::NextTurnSignal refreshSoon_;
};

}  // namespace tessaloom::ui::shell
