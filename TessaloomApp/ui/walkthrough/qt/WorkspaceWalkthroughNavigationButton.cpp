/*
 * Paints a fixed-size symbol button and runs its action when clicked. The looks are derived from
 * QAbstractButton's own state at each paint: the enabled flag picks the symbol, fill and border
 * colours, and the held-down state lowers the opacity. No separate state has to be kept in step
 * with the button.
 */
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughNavigationButton.h"

#include <QPainter>
#include <QPainterPath>
#include <utility>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"
#include "TessaloomApp/ui/qtbridge/SymbolIcons.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughCalloutText.h"

namespace tessaloom::ui::walkthrough {
namespace {

constexpr double kNavigationCornerRadius = 8;
// The chevron drawn as a 16-point symbol: its glyph box.
constexpr double kNavigationSymbolSide = 15;
// A plain button shows its label dimmed while it is held down.
constexpr double kNavigationPressedOpacity = 0.7;

}  // namespace

WorkspaceWalkthroughNavigationButton::WorkspaceWalkthroughNavigationButton(std::string symbol, const QString& label,
                                                                           QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)) {
  setFixedSize(kSide, kSide);
  // Tab can reach the button, but a click leaves the keyboard focus where it was.
  setFocusPolicy(Qt::TabFocus);
  setAccessibleName(label);
  setObjectName(QString::fromLatin1(label == QLatin1String(WorkspaceWalkthroughCalloutText::backLabel)
                                        ? WorkspaceWalkthroughCalloutText::backIdentifier
                                        : WorkspaceWalkthroughCalloutText::nextIdentifier));
  connect(this, &QAbstractButton::clicked, this, [this] {
    // Calling an empty std::function throws, so a button without an action ignores the click.
    if (action_) action_();
  });
}

QColor WorkspaceWalkthroughNavigationButton::symbolColor() const {
  return canvas::toQColor(isEnabled() ? canvas::ColorRole::navigationSymbol
                                      : canvas::ColorRole::navigationSymbolDisabled);
}

QColor WorkspaceWalkthroughNavigationButton::fillColor() const {
  return canvas::toQColor(isEnabled() ? canvas::ColorRole::navigationFill : canvas::ColorRole::navigationFillDisabled);
}

QColor WorkspaceWalkthroughNavigationButton::borderColor() const {
  return canvas::toQColor(isEnabled() ? canvas::ColorRole::navigationBorder
                                      : canvas::ColorRole::navigationBorderDisabled);
}

void WorkspaceWalkthroughNavigationButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Set before anything is drawn, so that it dims the fill and the border as well as the symbol.
  if (isDown()) painter.setOpacity(kNavigationPressedOpacity);
  // (44 - 36) / 2 = 4, so the square spans 4 to 40 and the outer 4 points are clickable but left
  // unpainted.
  const double inset = (kSide - kImageSide) / 2.0;
  const QRectF image(inset, inset, kImageSide, kImageSide);
  painter.fillPath(canvas::roundedRectPath(image, kNavigationCornerRadius), fillColor());
  // The border lies inside the square's edge.
  painter.strokePath(canvas::roundedRectPath(image.adjusted(0.5, 0.5, -0.5, -0.5), kNavigationCornerRadius - 0.5),
                     QPen(borderColor(), 1));
  // The image's centre is (22, 22), so the symbol's box runs from 14.5 to 29.5 on both axes.
  const QRectF symbolFrame(image.center() - QPointF(kNavigationSymbolSide / 2, kNavigationSymbolSide / 2),
                           QSizeF(kNavigationSymbolSide, kNavigationSymbolSide));
  qtbridge::paintSymbol(painter, symbol_, symbolFrame, symbolColor());
}

}  // namespace tessaloom::ui::walkthrough
