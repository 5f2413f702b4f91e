/*
 * Paints the workspace's backdrop and its dark surfaces. For a dark surface, the containing
 * viewport's top and bottom are mapped into the widget's coordinates and the gradient is laid
 * between them, so the widget shows just its own slice. Its pixels therefore depend on where it
 * sits, which Qt does not know; a tracker filters events of the widget and its ancestors and asks
 * for a repaint when that position changes. The backdrop depends only on the frame it fills.
 */
#include "TessaloomApp/ui/chrome/qt/WorkspaceSurfaces.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <QWidget>
#include <algorithm>

#include "TessaloomApp/ui/canvas/qt/MagnifyingSurface.h"
#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"
#include "TessaloomApp/ui/chrome/qt/GuidedButtonMaterialPainter.h"

namespace tessaloom::ui::chrome {

// The stops are allocated once and never freed, so the reference stays valid even while other
// statics are destroyed at exit. The colours are read on the first call only.
const QGradientStops& workspaceBackgroundStops() {
  static const QGradientStops* const stops = new QGradientStops{
      {0, canvas::toQColor(canvas::ColorRole::window)},
      {0.5, canvas::toQColor(canvas::ColorRole::windowMiddle)},
      {1, canvas::toQColor(canvas::ColorRole::windowBottom)},
  };
  return *stops;
}

const QGradientStops& workspaceForegroundStops() {
  static const QGradientStops* const stops =
      new QGradientStops{{0, canvas::toQColor(canvas::ColorRole::foregroundTop)},
                         {0.5, canvas::toQColor(canvas::ColorRole::foregroundMiddle)},
                         {1, canvas::toQColor(canvas::ColorRole::foregroundBottom)}};
  return *stops;
}

// Climbs with the child one step behind its ancestor, to tell whether the path runs through a
// scroll area's viewport. For a card in a plain scroll area inside a magnifying canvas, the plain
// viewport is kept as the fallback, the climb goes on, and the canvas's viewport is returned.
QWidget* workspaceForegroundViewport(const QWidget& widget) {
  QWidget* fallback = nullptr;
  const QWidget* child = &widget;
  for (QWidget* ancestor = widget.parentWidget(); ancestor != nullptr;
       child = ancestor, ancestor = ancestor->parentWidget()) {
    auto* scrollArea = qobject_cast<QAbstractScrollArea*>(ancestor);
    // Only what lies in the scroll area's viewport scrolls with it; its bars do not.
    if (scrollArea == nullptr || child != scrollArea->viewport()) continue;
    if (dynamic_cast<canvas::MagnifyingSurface*>(scrollArea) != nullptr) return scrollArea->viewport();
    if (fallback == nullptr) fallback = scrollArea->viewport();
  }
  if (fallback != nullptr) return fallback;
  // For a widget that has a parent but is itself a top-level window, this is the widget itself.
  return widget.parentWidget() != nullptr ? widget.window() : nullptr;
}

void paintWorkspaceForeground(QPainter& painter, const QWidget& widget, const QPainterPath& shape) {
  const QWidget* viewport = workspaceForegroundViewport(widget);
  if (viewport == nullptr) return;
  const QRectF bounds(viewport->rect());
  // With a viewport 600 high and a widget 200 below its top, the gradient runs from y -200 to 400
  // in the widget. A card 100 high then shows the part from one third to one half.
  QLinearGradient gradient(widget.mapFrom(viewport, QPointF(bounds.center().x(), bounds.top())),
                           widget.mapFrom(viewport, QPointF(bounds.center().x(), bounds.bottom())));
  gradient.setStops(workspaceForegroundStops());
  gradient.setSpread(QGradient::PadSpread);
  painter.fillPath(shape, gradient);
}

void paintWorkspaceForegroundPanel(QPainter& painter, const QWidget& widget, const QRectF& frame) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(frame, 18, 18);
  paintWorkspaceForeground(painter, widget, shape);
  painter.setPen(QPen(canvas::toQColor(canvas::ColorRole::surfaceBorder), 1));
  painter.setBrush(Qt::NoBrush);
  // A pen one point wide straddles its path, so the half-point inset keeps the border inside the
  // frame, and the radius shrinks by the same half point to follow the fill's corner.
  painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 17.5, 17.5);
  painter.restore();
}

// The painted widget owns the tracker and must not be null. Its own filter is installed here once;
// release() leaves it in place because the widget is not in the watched list.
WorkspaceForegroundTracker::WorkspaceForegroundTracker(QWidget* painted) : QObject(painted), painted_(painted) {
  painted_->installEventFilter(this);
  chooseViewport();
}

// An ancestor may be destroyed before the tracker; its guarded pointer is then null and there is
// no filter to remove.
void WorkspaceForegroundTracker::release() {
  for (const QPointer<QWidget>& widget : watched_) {
    if (widget) widget->removeEventFilter(this);
  }
  watched_.clear();
  viewport_ = nullptr;
}

// Old filters go first, since a former ancestor would otherwise keep reporting moves that no
// longer concern the widget.
void WorkspaceForegroundTracker::chooseViewport() {
  release();
  viewport_ = workspaceForegroundViewport(*painted_);
  // Every ancestor tells of a new parent; those up to the viewport also of their moves, and
  // the viewport of its own moves and new sizes.
  for (QWidget* ancestor = painted_->parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
    ancestor->installEventFilter(this);
    watched_.emplace_back(ancestor);
  }
  painted_->update();
}

// Returns false on every path, so the watched widgets still receive their events. Filters are
// installed on widgets only, which the cast below relies on.
bool WorkspaceForegroundTracker::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::ParentChange) {
    chooseViewport();
    return false;
  }
  if (type != QEvent::Move && type != QEvent::Resize) return false;
  // A move of the widget or of an ancestor inside the viewport slides the widget along the
  // gradient; a move or a new size of the viewport moves the gradient. Moves further out
  // change nothing.
  const auto* widget = static_cast<QWidget*>(watched);
  // isAncestorOf() does not count the viewport itself, hence its separate test in the next step. A
  // resize inside the viewport leaves the gradient's position alone and asks for nothing here.
  const bool insideViewport = widget == painted_ || (viewport_ && viewport_->isAncestorOf(widget));
  if (widget == viewport_.data() || (insideViewport && type == QEvent::Move)) painted_->update();
  return false;
}

WorkspaceForeground::WorkspaceForeground(QWidget* parent)
    : PassiveWorkspaceView(parent), tracker_(new WorkspaceForegroundTracker(this)) {}

void WorkspaceForeground::setCorners(double radius, canvas::CornerStyle style) {
  if (radius == radius_ && style == style_) return;
  radius_ = radius;
  style_ = style;
  update();
}

void WorkspaceForeground::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  if (radius_ > 0) {
    canvas::Shape rounded;
    rounded.kind = canvas::Shape::Kind::roundedRectangle;
    rounded.frame = {0, 0, static_cast<double>(width()), static_cast<double>(height())};
    rounded.cornerRadius = radius_;
    rounded.corners = style_;
    shape = canvas::shapePath(rounded);
  } else {
    shape.addRect(QRectF(rect()));
  }
  paintWorkspaceForeground(painter, *this, shape);
}

void paintWorkspaceBackground(QPainter& painter, const QRectF& frame) {
  QLinearGradient gradient(frame.topLeft(), frame.bottomLeft());
  gradient.setStops(workspaceBackgroundStops());
  painter.fillRect(frame, gradient);
}

// The first argument replaces both %1 marks, so an end margin of 12 yields "12px 2px 12px 0"; the
// colour then fills %2. Zero-height line controls remove the arrow buttons.
QString workspaceScrollBarStyle(int endMargin) {
  return QStringLiteral(
             "QScrollBar:vertical { background: transparent; width: 8px; margin: %1px 2px %1px 0; }"
             "QScrollBar::handle:vertical { background: %2; border-radius: 3px; min-height: "
             "24px; }"
             "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
             "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
      .arg(endMargin)
      .arg(canvas::styleSheetColor(canvas::ColorRole::surfaceScrollHandle));
}

void WorkspaceBackground::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintWorkspaceBackground(painter, QRectF(rect()));
}

}  // namespace tessaloom::ui::chrome
