/*
 * Supplies the panel's shared widgets, most of which paint themselves. The setters store new
 * values and ask for a repaint, and the fit of a title is worked out from the current width when
 * it is painted, not kept. FittedTitle and GuidedActionButton share the same two steps: fitLine
 * picks the text and scale, then drawLine draws them. The action button also runs a timer that
 * turns its spinner for as long as its look asks for one.
 */
#include "TessaloomApp/ui/analysis/qt/PanelWidgets.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <utility>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"
#include "TessaloomApp/ui/chrome/qt/BusySpinner.h"
#include "TessaloomApp/ui/chrome/qt/GuidedButtonMaterialPainter.h"
#include "TessaloomApp/ui/chrome/qt/PlainLabel.h"
#include "TessaloomApp/ui/chrome/qt/ReferenceButtonStyle.h"
#include "TessaloomApp/ui/qtbridge/SymbolIcons.h"

namespace tessaloom::ui::analysis {

namespace {

constexpr double kButtonPadding = 12;
constexpr double kPanelButtonHeight = 42;
constexpr double kSpinnerSide = 16;
// A title that does not fit shrinks to this share of its size before it is cut.
constexpr double kButtonTitleMinimumScale = 0.85;

// The scale is applied to the painter, not to the font, so the text is always measured in the
// font's own size.
struct FittedLine {
  QString text;
  double scale = 1;
};

// `text` in `font` within `width`: whole at its size, else shrunk down to `minimumScale`,
// and only then cut at the tail.
FittedLine fitLine(const QString& text, const QFont& font, double width, double minimumScale) {
  const QFontMetricsF metrics(font);
  const double natural = metrics.horizontalAdvance(text);
  // The second test covers text without any width, which would otherwise be a division by zero
  // below.
  if (natural <= width || natural <= 0) return {text, 1};
  // For a natural width of 200 and a minimum of 0.85, a width of 180 gives 0.9 and the title stays
  // whole. A width of 150 gives 0.75, raised to 0.85; the title would still take 170, so it is
  // cut.
  const double scale = std::max(minimumScale, width / natural);
  // The small tolerance absorbs rounding in width / natural * natural, which could otherwise cut a
  // title that fits exactly.
  if (natural * scale <= width + 0.01) return {text, scale};
  // The cut is measured before scaling, so the limit is widened to match: 150 / 0.85 is about 176,
  // which draws as 150.
  return {metrics.elidedText(text, Qt::ElideRight, width / scale), scale};
}

void drawLine(QPainter& painter, const FittedLine& line, const QFont& font, const QColor& color, double x,
              double centreY) {
  painter.save();
  // Translating before scaling keeps x and centreY in widget units; the other order would scale
  // the position too.
  painter.translate(x, centreY);
  painter.scale(line.scale, line.scale);
  painter.setFont(font);
  painter.setPen(color);
  const QFontMetricsF metrics(font);
  // Puts the baseline where ascent and descent balance around the centre: with 12 and 4 it lies 4
  // below, and the text spans from 8 above to 8 below.
  painter.drawText(QPointF(0, (metrics.ascent() - metrics.descent()) / 2), line.text);
  painter.restore();
}

}  // namespace

QLabel* panelLabel(const QFont& font, const QColor& color, bool wraps, QWidget* parent) {
  // Names and messages come from outside: never read them as markup.
  QLabel* label = chrome::plainLabel(QString(), font, color, parent);
  label->setWordWrap(wraps);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The Minimum policy makes the hinted height a floor, so a layout does not squeeze wrapped lines
  // away.
  if (wraps) label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  return label;
}

// ---- FittedTitle ----

FittedTitle::FittedTitle(const QFont& font, const QColor& color, double minimumScale, QWidget* parent)
    : QWidget(parent), font_(font), color_(color), minimumScale_(minimumScale) {
  // Ignored makes the layout disregard the hinted width, so a long title shrinks or is cut instead
  // of widening the panel.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void FittedTitle::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  setAccessibleName(text);
  // The size hint depends on the text, so the layout must be told; a colour change needs just the
  // repaint.
  updateGeometry();
  update();
}

void FittedTitle::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

// Repeats the fit with the same inputs as paintEvent, so the answer matches what is drawn at the
// current width.
QString FittedTitle::shownText() const { return fitLine(text_, font_, width(), minimumScale_).text; }

double FittedTitle::shownScale() const { return fitLine(text_, font_, width(), minimumScale_).scale; }

QSize FittedTitle::sizeHint() const {
  const QFontMetricsF metrics(font_);
  // Rounding up and adding one leaves a title given its hinted width unshrunk: 99.2 becomes 101.
  return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))) + 1,
          static_cast<int>(std::ceil(metrics.height()))};
}

QSize FittedTitle::minimumSizeHint() const { return {0, sizeHint().height()}; }

void FittedTitle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  drawLine(painter, fitLine(text_, font_, width(), minimumScale_), font_, color_, 0, height() / 2.0);
}

// ---- SymbolView ----

SymbolView::SymbolView(double side, QWidget* parent) : QWidget(parent) {
  const int pixels = static_cast<int>(std::ceil(side));
  setFixedSize(pixels, pixels);
  // Clicks pass through to whatever widget lies beneath the symbol.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setSymbol(std::optional<std::string> symbol, const QColor& color) {
  if (symbol == symbol_ && color == color_) return;
  symbol_ = std::move(symbol);
  color_ = color;
  update();
}

void SymbolView::paintEvent(QPaintEvent*) {
  // Without a symbol nothing is painted, but the fixed size still holds its place in the layout.
  if (!symbol_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  qtbridge::paintSymbol(painter, *symbol_, QRectF(rect()), color_);
}

QWidget* panelDivider(QWidget* parent) {
  auto* divider = new QWidget(parent);
  divider->setFixedHeight(1);
  // A plain QWidget child does not paint its palette's Window colour unless this is set.
  divider->setAutoFillBackground(true);
  QPalette palette = divider->palette();
  palette.setColor(QPalette::Window, canvas::toQColor(canvas::ColorRole::panelSectionFill));
  divider->setPalette(palette);
  return divider;
}

// ---- GuidedActionButton ----

GuidedActionButton::GuidedActionButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  spinnerTimer_.setInterval(chrome::kBusySpinnerStepMilliseconds);
  connect(&spinnerTimer_, &QTimer::timeout, this, [this] {
    // The phase cycles through the spokes and keeps its value when the timer stops, so a later
    // spin carries on from there.
    spinnerPhase_ = (spinnerPhase_ + 1) % chrome::kBusySpinnerSpokes;
    update();
  });
}

void GuidedActionButton::setLook(Look look) {
  look_ = std::move(look);
  setText(look_.title);
  // Starting a running timer resets its interval, so frequent setLook calls would keep the spinner
  // from advancing; hence the isActive check.
  if (look_.showsSpinner && !spinnerTimer_.isActive()) spinnerTimer_.start();
  if (!look_.showsSpinner) spinnerTimer_.stop();
  update();
}

QSize GuidedActionButton::sizeHint() const { return {200, static_cast<int>(kPanelButtonHeight)}; }

QSize GuidedActionButton::minimumSizeHint() const { return {0, static_cast<int>(kPanelButtonHeight)}; }

bool GuidedActionButton::hitButton(const QPoint& pos) const {
  // Tests the centre of the pixel against the same corner shape the material describes, so clicks
  // in the cut-off corners do not count.
  return canvas::roundedRectPath(QRectF(rect()), look_.material.cornerRadius, look_.material.cornerStyle)
      .contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void GuidedActionButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // Opacity is painter state and affects what is drawn after it, so it must come before the first
  // drawing call.
  painter.setOpacity(look_.opacity);
  const QRectF frame(rect());
  chrome::paintGuidedButtonMaterial(painter, frame, look_.material);

  // x moves right past the spinner and right moves left past the symbol; the title gets what lies
  // between. At width 200 with both shown, a spacing of 10 and a symbol of 11, x is 12 + 16 + 10 =
  // 38 and right is 188 - 11 - 10 = 167, leaving 129.
  double x = kButtonPadding;
  const double centreY = frame.center().y();
  if (look_.showsSpinner) {
    chrome::paintBusySpinner(painter, QPointF(x + kSpinnerSide / 2, centreY), spinnerPhase_, look_.spinnerColor,
                             {3.5, 7, 1.6});
    x += kSpinnerSide + look_.spacing;
  }
  double right = frame.width() - kButtonPadding;
  if (look_.trailingSymbol) {
    const double side = look_.trailingSymbolSide;
    qtbridge::paintSymbol(painter, *look_.trailingSymbol, QRectF(right - side, centreY - side / 2, side, side),
                          look_.labelColor);
    // The flexible gap keeps at least this much room before the symbol.
    right -= side + look_.spacing;
  }
  const FittedLine line = fitLine(look_.title, look_.font, std::max(0.0, right - x), kButtonTitleMinimumScale);
  drawLine(painter, line, look_.font, look_.labelColor, x, centreY);

  // Painted last so that the pressed look covers the label and symbols as well as the material.
  chrome::ReferenceButtonStyle{isEnabled(), look_.material.cornerRadius}.paintOverlay(painter, frame, isDown());
}

// ---- TextButton ----

TextButton::TextButton(const QString& title, const QFont& font, const QColor& color, QWidget* parent)
    : QAbstractButton(parent), color_(color) {
  setText(title);
  setFont(font);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
}

QSize TextButton::sizeHint() const {
  const QFontMetricsF metrics(font());
  // The extra 8 and 4 leave a little room around the centred title, which also enlarges the area
  // that takes clicks.
  return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 8,
          static_cast<int>(std::ceil(metrics.height())) + 4};
}

void TextButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QColor color = color_;
  if (isDown()) color = color.lighter(130);
  painter.setPen(color);
  painter.setFont(font());
  painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace tessaloom::ui::analysis
