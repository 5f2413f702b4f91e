/*
 * Sizes, hit-tests and paints a dialog button from a small value type that turns two flags,
 * primary and compact, into font, padding, radius and opacity. The button keeps its own copy of
 * that style and derives its look from it at each paint.
 */
#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogButtonStyle.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"
#include "TessaloomApp/ui/chrome/qt/GuidedButtonMaterialPainter.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"

namespace tessaloom::ui::chrome {

QFont WorkspaceDialogButtonStyle::font() const {
  return compact ? WorkspaceFont::regular12() : WorkspaceFont::semibold13();
}

GuidedButtonMaterial WorkspaceDialogButtonStyle::material() const {
  return GuidedButtonMaterial{primary, GuidedButtonMaterial::Neutral::toolbar, cornerRadius(),
                              canvas::CornerStyle::continuous};
}

double WorkspaceDialogButtonStyle::opacity(bool pressed, bool enabled) const {
  // Tested first, so a disabled button looks the same whether or not it is down.
  if (!enabled) return 0.45;
  return pressed ? 0.78 : 1.0;
}

WorkspaceDialogButton::WorkspaceDialogButton(const QString& title, WorkspaceDialogButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), style_(style) {
  setText(title);
  setFont(style_.font());
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize WorkspaceDialogButton::sizeHint() const {
  const double label = QFontMetricsF(font()).horizontalAdvance(text());
  // A regular label 40 points wide needs 40 + 2 × 18 = 76 and gets the minimum of 84; one of 60.2
  // needs 96.2, rounded up to 97.
  const double width = std::max(style_.minimumWidth(), label + 2 * style_.horizontalPadding());
  return {static_cast<int>(std::ceil(width)), static_cast<int>(style_.minimumHeight())};
}

bool WorkspaceDialogButton::hitButton(const QPoint& pos) const {
  // Tests the centre of the pixel: pixel (0, 0) is tried at (0.5, 0.5), which lies outside a
  // corner of radius 9, so a press there isn't taken.
  return canvas::roundedRectPath(QRectF(rect()), style_.cornerRadius()).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void WorkspaceDialogButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setOpacity(style_.opacity(isDown(), isEnabled()));
  const QRectF frame(rect());
  paintGuidedButtonMaterial(painter, frame, style_.material());
  painter.setFont(font());
  painter.setPen(canvas::toQColor(canvas::ColorRole::text));
  const QRectF label = frame.adjusted(style_.horizontalPadding(), 0, -style_.horizontalPadding(), 0);
  // The extra point allows for rounding, so a label that just fits isn't shortened.
  painter.drawText(label, Qt::AlignCenter | Qt::TextSingleLine,
                   QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, label.width() + 1));
}

}  // namespace tessaloom::ui::chrome
