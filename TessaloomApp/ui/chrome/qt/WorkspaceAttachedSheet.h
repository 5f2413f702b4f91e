// A dialog drawn inside a window as a sheet of it: a child of the window's widget that covers
// it over a dimmed backdrop, takes every click meant for the window and keeps Tab and Backtab
// among its own controls. It has no title bar, window buttons or place on the desktop of its
// own, and goes with its window. Escape reaches reject() and Return the default button, as on
// any dialog.
//
// Not attached, or without a window to draw in, it is an ordinary dialog window.
#pragma once

#include <QDialog>

namespace tessaloom::ui::chrome {

class WorkspaceAttachedSheet : public QDialog {
  Q_OBJECT
 public:
  // A sheet of `window` (the widget it covers); a dialog window over `window` when not
  // `attach`, or when `window` is null.
  explicit WorkspaceAttachedSheet(QWidget* window, bool attach = true);
  ~WorkspaceAttachedSheet() override;

  bool attached() const { return attached_; }
  // Stops covering the window, before the sheet hides for good.
  void detachFromWindow();

  // The widget a sheet of `widget` covers: a main window's central widget, else `widget`.
  static QWidget* sheetHost(QWidget* widget);

 protected:
  // Lays `content` out as the attached sheet shows it: centred over the dimmed window.
  void holdCentred(QWidget* content);

  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  // An attached sheet covers its window and lies above everything in it.
  void coverWindow();

  const bool attached_;
  bool following_ = false;
};

}  // namespace tessaloom::ui::chrome
