#include "TessaloomApp/ui/window/qt/ChevronButton.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <utility>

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
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
}

QColor ChevronButton::symbolColor() const { return isEnabled() ? QColor(214, 216, 224) : QColor(114, 120, 135); }

void ChevronButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds(rect());
  QLinearGradient gradient(bounds.topLeft(), bounds.bottomLeft());
  gradient.setColorAt(0, QColor(31, 40, 56));
  gradient.setColorAt(1, QColor(43, 53, 72));
  QPainterPath shape;
  shape.addRoundedRect(bounds, kChevronCornerRadius, kChevronCornerRadius);
  painter.fillPath(shape, gradient);
  if (isDown()) painter.fillPath(shape, QColor(255, 255, 255, 18));
  const QRectF symbolFrame(bounds.center() - QPointF(kSymbolSide / 2, kSymbolSide / 2),
                           QSizeF(kSymbolSide, kSymbolSide));
  qtbridge::paintSymbol(painter, symbol_, symbolFrame, symbolColor());
}

}  // namespace tessaloom::ui::window
