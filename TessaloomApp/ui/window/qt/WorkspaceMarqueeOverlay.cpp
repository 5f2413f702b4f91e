/*
 * Paints a marquee selection as a faint fill, a border and an outline around each selected frame.
 * setSelection keeps the presentation and asks for a repaint only when it differs from the kept
 * one; paintEvent reads it back when Qt next paints the overlay.
 */
#include "TessaloomApp/ui/window/qt/WorkspaceMarqueeOverlay.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <utility>

#include "TessaloomApp/ui/canvas/ContinuousCorners.h"
#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"

namespace tessaloom::ui::window {

namespace {

QColor withAlpha(int r, int g, int b, double opacity) {
  QColor colour(r, g, b);
  colour.setAlphaF(static_cast<float>(opacity));
  return colour;
}

// A 1-point line drawn just inside the rounded frame's edge.
void strokeInside(QPainter& painter, const model::Rect& frame, double radius, const QColor& colour) {
  if (!(frame.width > 1) || !(frame.height > 1)) return;
  // Moving in by half the pen's width keeps the line inside: a frame from 0 to 10 gives a path
  // from 0.5 to 9.5, and the line covers 0 to 10.
  const model::Rect inset{frame.x + 0.5, frame.y + 0.5, frame.width - 1, frame.height - 1};
  painter.setPen(QPen(colour, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(canvas::toPainterPath(canvas::continuousRoundedRect(inset, radius - 0.5)));
}

}  // namespace

WorkspaceMarqueeOverlay::WorkspaceMarqueeOverlay(QWidget* parent) : chrome::PassiveWorkspaceView(parent) {}

void WorkspaceMarqueeOverlay::setSelection(std::optional<workspace::ItemGroupMarqueePresentation> selection) {
  if (selection == selection_) return;
  selection_ = std::move(selection);
  update();
}

void WorkspaceMarqueeOverlay::paintEvent(QPaintEvent*) {
  if (!selection_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const model::Rect& rect = selection_->rect;
  // The fill needs only some area, the border more than 1 point each way, so a marquee 1 point
  // wide is filled but has no border.
  if (rect.width > 0 && rect.height > 0) {
    painter.fillPath(canvas::toPainterPath(canvas::continuousRoundedRect(rect, 2)), withAlpha(169, 180, 224, 0.09));
  }
  strokeInside(painter, rect, 2, withAlpha(169, 180, 224, 0.7));
  for (const model::Rect& frame : selection_->selectedFrames) {
    strokeInside(painter, frame, 4, withAlpha(210, 216, 240, 0.82));
  }
}

}  // namespace tessaloom::ui::window
