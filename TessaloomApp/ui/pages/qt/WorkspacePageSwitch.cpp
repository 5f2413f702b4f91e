/*
 * Draws a check box as a label with a sliding switch, leaving state, clicks and keys to QCheckBox.
 * The size hint and the painting work from the same track size and label gap, so a change to one
 * must be matched in the other. Nothing is animated: each paint places the knob from isChecked.
 */
#include "TessaloomApp/ui/pages/qt/WorkspacePageSwitch.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/chrome/qt/GuidedButtonMaterialPainter.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/ui/pages/qt/WorkspacePageFrame.h"

namespace tessaloom::ui::shell {

namespace {

// Between the label and the switch, at the least.
constexpr double kLabelGap = 16;
constexpr double kKnobInset = 2;

}  // namespace

WorkspacePageSwitch::WorkspacePageSwitch(const QString& label, QWidget* parent) : QCheckBox(label, parent) {
  setFont(chrome::WorkspaceFont::medium14());
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// A label 100.2 wide gives 100.2 + 16 + 36 + 2 = 154.2, rounded up to 155. The height is at least
// 24, more when the font is taller.
QSize WorkspacePageSwitch::sizeHint() const {
  const QFontMetricsF metrics(font());
  const double width = metrics.horizontalAdvance(text()) + kLabelGap + kTrackWidth + 2;
  const double height = std::max<double>(kTrackHeight + 4, metrics.height());
  return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

// Keeps a layout from squeezing the row until the label no longer fits beside the switch.
QSize WorkspacePageSwitch::minimumSizeHint() const { return sizeHint(); }

void WorkspacePageSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // The opacity applies to everything painted after it, so label and switch fade together.
  if (!isEnabled()) painter.setOpacity(0.45);

  const QRectF track(width() - kTrackWidth - 1, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
  painter.setFont(font());
  painter.setPen(WorkspacePageFrame::textColor());
  painter.drawText(QRectF(0, 0, track.left() - kLabelGap, height()), Qt::AlignLeft | Qt::AlignVCenter, text());

  const QColor tint = canvas::toQColor(canvas::ColorRole::accent);
  const double radius = kTrackHeight / 2.0;
  if (hasFocus()) {
    painter.setPen(QPen(tint, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(track.adjusted(-2.5, -2.5, 2.5, 2.5), radius + 2.5, radius + 2.5);
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(isChecked() ? tint : canvas::toQColor(canvas::ColorRole::switchTrackOff));
  painter.drawRoundedRect(track, radius, radius);
  // The knob is 20 - 2 * 2 = 16 across. In a row 300 wide the track runs from 263 to 299, so the
  // knob starts at 265 when off and at 281 when on.
  const double knob = kTrackHeight - 2 * kKnobInset;
  const double knobX = isChecked() ? track.right() - kKnobInset - knob : track.left() + kKnobInset;
  painter.setBrush(canvas::toQColor(isChecked() ? canvas::ColorRole::window : canvas::ColorRole::text));
  painter.drawEllipse(QRectF(knobX, track.top() + kKnobInset, knob, knob));
}

}  // namespace tessaloom::ui::shell
