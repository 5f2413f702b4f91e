// The canvas zoom commands as actions for the View menu: "Increase Canvas Size" (Ctrl++, also
// Ctrl+= and the platform's zoom-in keys), "Decrease Canvas Size" (Ctrl+-, also the platform's
// zoom-out keys) and "Reset Canvas View" (Ctrl+0). They run the zoom actions
// of the visible canvas in the active window, and are enabled only when there is one and that
// window neither involves a modal sheet nor has the keyboard in editable text; the same test
// runs again when an action triggers. The actions must be added to a menu (addTo) for their
// shortcuts to work.
//
// The focus, the active window and a followed canvas's actions bring the actions up to date
// on the next turn of the event loop, not inside their notification: the focus moves while a
// sheet or a window is being destroyed, and the active window's widgets cannot be walked
// until that has finished.
#pragma once

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "TessaloomApp/ui/canvas/CanvasZoomActions.h"
#include "TessaloomApp/ui/qtbridge/NextTurnSignal.h"

namespace tessaloom::ui::canvas {

class MagnifiableCanvas;

// True when the window's focus widget is an editable line edit or text edit.
bool windowIsEditingText(const QWidget* window);

// Whether `window` has a visible modal dialog attached or a sheet drawn inside it, or is
// itself a modal dialog over another window, and whether it edits text.
CanvasZoomWindowState canvasZoomWindowState(const QWidget* window);

// A key event delivered to `receiver`, as the canvas of `canvasWindow` judges it.
CanvasZoomKey canvasZoomKey(const QKeyEvent& event, const QWidget* receiver, const QWidget* canvasWindow);

// The zoom actions of the first visible canvas in the active window that has some.
std::optional<CanvasZoomActions> focusedCanvasZoomActions();

class CanvasZoomCommands final : public QObject {
  Q_OBJECT
 public:
  explicit CanvasZoomCommands(QObject* parent = nullptr);

  QAction* increaseAction() const { return increase_; }
  QAction* decreaseAction() const { return decrease_; }
  QAction* resetAction() const { return reset_; }

  // Adds a separator and the three actions, in that order.
  void addTo(QMenu* menu) const;

  // Enables or disables the actions for the active window as it is now. Runs by itself on the
  // turn after the focus or the active window changed or a followed canvas changed its actions.
  void refresh();
  void follow(MagnifiableCanvas* canvas);

 private:
  QAction* makeAction(const QString& text, const QList<QKeySequence>& shortcuts, CanvasZoomKeyAction action);
  void perform(CanvasZoomKeyAction action);

  QAction* increase_ = nullptr;
  QAction* decrease_ = nullptr;
  QAction* reset_ = nullptr;
  qtbridge::NextTurnSignal refreshSoon_;
};

}  // namespace tessaloom::ui::canvas
