/*
 * Paints a fixed-size button in three layers, each over the last: the gradient square, the centred
 * symbol and the style's overlay. The enabled and pressed states are read from the button at paint
 * time, so no copy of them is kept.
 */
#include "TessaloomApp/ui/window/qt/ChevronButton.h"

#include <QLinearGradient>
#include <QPainter>
#include <utility>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"
#include "TessaloomApp/ui/chrome/qt/ReferenceButtonStyle.h"
#include "TessaloomApp/ui/qtbridge/SymbolIcons.h"

namespace tessaloom::ui::window {
namespace {

constexpr double kChevronCornerRadius = 12;
// The chevron drawn as a 14-point symbol: its glyph box.
constexpr double kSymbolSide = 13;

}  // namespace

ChevronButton::ChevronButton(std::string symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)) {
  setFixedSize(kSide, kSide);
  // Tab reaches the button, but a click does not take the focus from where it was.
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
}

QColor ChevronButton::symbolColor() const {
  return canvas::toQColor(isEnabled() ? canvas::ColorRole::chevronSymbol : canvas::ColorRole::chevronSymbolDisabled);
}

void ChevronButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds(rect());
  QLinearGradient gradient(bounds.topLeft(), bounds.bottomLeft());
  gradient.setColorAt(0, canvas::toQColor(canvas::ColorRole::chevronTop));
  gradient.setColorAt(1, canvas::toQColor(canvas::ColorRole::chevronBottom));
  painter.fillPath(canvas::roundedRectPath(bounds, kChevronCornerRadius), gradient);
  // Centred in the 42-point square, the 13-point box runs from 21 - 6.5 = 14.5 to 27.5 both ways.
  const QRectF symbolFrame(bounds.center() - QPointF(kSymbolSide / 2, kSymbolSide / 2),
                           QSizeF(kSymbolSide, kSymbolSide));
  qtbridge::paintSymbol(painter, symbol_, symbolFrame, symbolColor());
  // The window's button style darkens the whole label while it is pressed.
  chrome::ReferenceButtonStyle{isEnabled(), kChevronCornerRadius}.paintOverlay(painter, bounds, isDown());
}

}  // namespace tessaloom::ui::window
