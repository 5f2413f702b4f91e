// The workspace's painted surfaces.
//  - The background: the window colour behind everything, the workspace's own colour and the
//    backdrop gradient of full-window pages (WorkspaceBackground).
//  - The foreground: the dark surface under cards and panels. Its one vertical gradient is
//    laid over the viewport that contains the surface, not over the card, so separate cards
//    show slices of one continuous gradient wherever they sit, and the slices stay aligned
//    while the viewport scrolls, zooms or resizes. The viewport is the one of the nearest
//    enclosing magnifiable canvas, else of the nearest scroll area, else the window.
#pragma once

#include <QColor>
#include <QGradientStops>
#include <QPainterPath>
#include <QPointer>
#include <QString>
#include <vector>

#include "TessaloomApp/ui/canvas/CanvasScene.h"
#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/chrome/qt/PassiveWorkspaceView.h"

class QPainter;
class QWidget;

namespace tessaloom::ui::chrome {

// The window colour behind the workspace, and the workspace's own background.
inline QColor workspaceWindowColor() { return canvas::toQColor(canvas::ColorRole::window); }
inline QColor workspaceBackgroundColor() { return canvas::toQColor(canvas::ColorRole::windowBottom); }

// The backdrop gradient of full-window pages, from the top to the bottom.
const QGradientStops& workspaceBackgroundStops();
// The foreground gradient, from the viewport's top to its bottom; built once and shared.
const QGradientStops& workspaceForegroundStops();

// The view whose bounds the foreground at `widget` spans: walking up from its parent, the
// viewport of the first magnifiable canvas; without one, the viewport of the nearest scroll
// area; without any, the window. Null while the widget has no parent.
QWidget* workspaceForegroundViewport(const QWidget& widget);

// Fills `shape` (in `widget`'s coordinates) with the foreground gradient of `widget`'s
// viewport, extending its end colours beyond the viewport; draws nothing without one.
void paintWorkspaceForeground(QPainter& painter, const QWidget& widget, const QPainterPath& shape);

// A rounded panel of the foreground (radius 18) rimmed by a 1-point white border at 8 %, as
// the App Bank area and the analysis panel sit on.
void paintWorkspaceForegroundPanel(QPainter& painter, const QWidget& widget, const QRectF& frame);

// Keeps a widget that paints the foreground in step with its viewport: it chooses the
// viewport whenever the widget or one of its ancestors changes parent, and repaints the
// widget whenever the viewport resizes or moves, or the widget moves within it (a scroll).
class WorkspaceForegroundTracker final : public QObject {
  Q_OBJECT
 public:
  explicit WorkspaceForegroundTracker(QWidget* painted);

  // The viewport chosen last; null when there is none or it has gone.
  QWidget* viewport() const { return viewport_.data(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void chooseViewport();
  void release();

  QWidget* painted_;
  QPointer<QWidget> viewport_;
  // The painted widget's ancestors, nearest first, that the tracker listens to.
  std::vector<QPointer<QWidget>> watched_;
};

// The foreground as a widget of its own, placed behind a card's content and clipped to the
// card's rounded rectangle (none fills the whole widget).
class WorkspaceForeground final : public PassiveWorkspaceView {
  Q_OBJECT
 public:
  explicit WorkspaceForeground(QWidget* parent = nullptr);

  void setCorners(double radius, canvas::CornerStyle style);
  QWidget* viewport() const { return tracker_->viewport(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  WorkspaceForegroundTracker* tracker_;
  double radius_ = 0;
  canvas::CornerStyle style_ = canvas::CornerStyle::circular;
};

// The backdrop of full-window pages: the three-stop gradient of the dialogs' backdrop over
// the widget's frame.
class WorkspaceBackground final : public PassiveWorkspaceView {
  Q_OBJECT
 public:
  explicit WorkspaceBackground(QWidget* parent = nullptr) : PassiveWorkspaceView(parent) {}

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Fills `frame` with the backdrop gradient from its top to its bottom.
void paintWorkspaceBackground(QPainter& painter, const QRectF& frame);

// The thin, dark vertical scroll bar of the workspace's own scrolling bodies (dialogs, the
// analysis panel), `endMargin` points clear of the body's top and bottom edges.
QString workspaceScrollBarStyle(int endMargin);

}  // namespace tessaloom::ui::chrome
