/*
 * Draws a checkbox as a label on the left and a sliding switch at the right edge. QCheckBox
 * supplies the text and checked state, while the size hints and painting here replace its own
 * look. Both use the same font and track size, so the hint reserves the room that painting needs.
 */
#include "TessaloomApp/ui/shell/qt/WorkspacePageSwitch.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "TessaloomApp/ui/chrome/ChromeColor.h"
#include "TessaloomApp/ui/chrome/qt/GuidedButtonMaterialPainter.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/ui/shell/qt/WorkspacePageFrame.h"

namespace tessaloom::ui::shell {

namespace {

// Between the label and the switch, at the least.
constexpr double kLabelGap = 16;
constexpr double kKnobInset = 2;

}  // namespace

WorkspacePageSwitch::WorkspacePageSwitch(const QString& label, QWidget* parent) : QCheckBox(label, parent) {
  setFont(chrome::WorkspaceFont::medium14());
  setFocusPolicy(Qt::StrongFocus);
  // Extra width widens the space between label and track, while the height stays at the hint.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize WorkspacePageSwitch::sizeHint() const {
  const QFontMetricsF metrics(font());
  const double width = metrics.horizontalAdvance(text()) + kLabelGap + kTrackWidth + 2;
  const double height = std::max<double>(kTrackHeight + 4, metrics.height());
  // Rounding up keeps a fractional text width from cutting into the label's room.
  return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

// Keeps a layout from squeezing the label into the switch.
QSize WorkspacePageSwitch::minimumSizeHint() const { return sizeHint(); }

void WorkspacePageSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // The opacity applies to everything painted after it, so label, track and knob fade together.
  if (!isEnabled()) painter.setOpacity(0.45);

  const QRectF track(width() - kTrackWidth - 1, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
  painter.setFont(font());
  painter.setPen(WorkspacePageFrame::textColor());
  painter.drawText(QRectF(0, 0, track.left() - kLabelGap, height()), Qt::AlignLeft | Qt::AlignVCenter, text());

  const QColor tint = chrome::toQColor(chrome::WorkspaceDialogStyle::paleIndigoColor);
  const double radius = kTrackHeight / 2.0;
  if (hasFocus()) {
    painter.setPen(QPen(tint, 2));
    painter.setBrush(Qt::NoBrush);
    // The radius grows by the same 2.5 as the rectangle, keeping the ring's ends parallel to the
    // track's.
    painter.drawRoundedRect(track.adjusted(-2.5, -2.5, 2.5, 2.5), radius + 2.5, radius + 2.5);
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(isChecked() ? tint : QColor(255, 255, 255, static_cast<int>(std::lround(0.16 * 255))));
  painter.drawRoundedRect(track, radius, radius);
  const double knob = kTrackHeight - 2 * kKnobInset;
  // The knob's diameter is the track height less an inset above and below. Checked, it sits one
  // inset from the right end; unchecked, one inset from the left.
  const double knobX = isChecked() ? track.right() - kKnobInset - knob : track.left() + kKnobInset;
  painter.setBrush(isChecked() ? QColor(27, 34, 50) : QColor(240, 241, 245));
  painter.drawEllipse(QRectF(knobX, track.top() + kKnobInset, knob, knob));
}

}  // namespace tessaloom::ui::shell
