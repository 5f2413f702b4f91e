/*
 * Paints a toolbar button by hand: the material, a centred row of spinner or symbol and title,
 * then a state overlay. The setters for colour, symbol and spinner store a changed value and
 * request a repaint, and a timer advances the spinner while it shows. Clicks are accepted only
 * within the rounded shape. An accessibility interface, registered when the first button is built,
 * reports the button's value and pressed state and lets assistive tools press it.
 */
#include "TessaloomApp/ui/chrome/qt/WorkspaceToolbarButton.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <utility>

#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"
#include "TessaloomApp/ui/chrome/qt/BusySpinner.h"
#include "TessaloomApp/ui/chrome/qt/GuidedButtonMaterialPainter.h"
#include "TessaloomApp/ui/chrome/qt/ReferenceButtonStyle.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/ui/qtbridge/SymbolIcons.h"

namespace tessaloom::ui::chrome {
namespace {

constexpr double kSpinnerWidth = 12;
constexpr double kSpinnerSpacing = 6;
constexpr double kSymbolSide = 13;
constexpr double kMinimumTextScale = 0.8;

// Reports the button's value (the Read button's device status) beside its name and hint.
class ToolbarButtonAccessible final : public QAccessibleWidget {
 public:
  // Objects connected to this signal count as controlled by the button in the accessibility
  // relations.
  explicit ToolbarButtonAccessible(WorkspaceToolbarButton* button) : QAccessibleWidget(button, QAccessible::Button) {
    addControllingSignal(QStringLiteral("clicked(bool)"));
  }
  // The casts to the button type here and below hold because the factory creates this interface
  // for no other type. An unset accessible name falls back to the visible title.
  QString text(QAccessible::Text kind) const override {
    auto* button = static_cast<WorkspaceToolbarButton*>(widget());
    switch (kind) {
      case QAccessible::Name: return button->accessibleName().isEmpty() ? button->text() : button->accessibleName();
      case QAccessible::Value: return button->accessibilityValue();
      default: return QAccessibleWidget::text(kind);
    }
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.pressed = static_cast<WorkspaceToolbarButton*>(widget())->isDown();
    return state;
  }
  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    if (widget()->isEnabled()) names.prepend(pressAction());
    return names;
  }
  // Checks the enabled state again, as it may have changed since the action names were read.
  // Pressing goes through click(), so the usual clicked signal follows.
  void doAction(const QString& name) override {
    if (name == pressAction() && widget()->isEnabled()) {
      static_cast<WorkspaceToolbarButton*>(widget())->click();
      return;
    }
    QAccessibleWidget::doAction(name);
  }
};

// Returning null for other objects lets Qt go on to its other factories.
QAccessibleInterface* toolbarButtonAccessibilityFactory(const QString&, QObject* object) {
  if (auto* button = qobject_cast<WorkspaceToolbarButton*>(object)) return new ToolbarButtonAccessible(button);
  return nullptr;
}

}  // namespace

WorkspaceToolbarButton::WorkspaceToolbarButton(QWidget* parent) : QAbstractButton(parent), material_(this) {
  // A static initialiser runs once however many buttons are built, and before any button could be
  // asked for its interface.
  static const bool installed = [] {
    QAccessible::installFactory(&toolbarButtonAccessibilityFactory);
    return true;
  }();
  (void)installed;
  setFocusPolicy(Qt::NoFocus);
  setFont(chrome::WorkspaceFont::medium13Alternate());
  spinnerTimer_.setInterval(chrome::kBusySpinnerStepMilliseconds);
  connect(&spinnerTimer_, &QTimer::timeout, this, [this] {
    // The phase wraps to 0 after the last spoke. The timer is started by setShowsSpinner(), not
    // here.
    spinnerPhase_ = (spinnerPhase_ + 1) % chrome::kBusySpinnerSpokes;
    update();
  });
}

void WorkspaceToolbarButton::setMaterial(const GuidedButtonMaterial& material) { material_.setMaterial(material); }

void WorkspaceToolbarButton::setLabelColor(const QColor& color) {
  if (color == labelColor_) return;
  labelColor_ = color;
  update();
}

void WorkspaceToolbarButton::setLeadingSymbol(std::string name) {
  if (name == leadingSymbol_) return;
  leadingSymbol_ = std::move(name);
  update();
}

// Repeating the current value must not reach start(), which would restart the interval and could
// hold the spinner still under frequent calls. The phase survives hiding, so the spinner resumes
// where it stopped.
void WorkspaceToolbarButton::setShowsSpinner(bool shows) {
  if (shows == showsSpinner_) return;
  showsSpinner_ = shows;
  if (shows) {
    spinnerTimer_.start();
  } else {
    spinnerTimer_.stop();
  }
  update();
}

// Hints the current width, so the width has to be set from outside; only the height is the
// button's own.
QSize WorkspaceToolbarButton::sizeHint() const { return {width(), 42}; }

// A position names a pixel's top-left corner, so half a point is added to test its centre. With
// circular corners of radius 8, the pixel at (0, 0) lies outside and takes no press.
bool WorkspaceToolbarButton::hitButton(const QPoint& pos) const {
  return canvas::roundedRectPath(QRectF(rect()), material_.material().cornerRadius, material_.material().cornerStyle)
      .contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void WorkspaceToolbarButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QRectF frame(rect());
  material_.paint(painter, frame);

  // The row of spinner (or symbol) and title, centred; the title shrinks to 0.8 of its size
  // before it is cut.
  const bool symbol = !showsSpinner_ && !leadingSymbol_.empty();
  // Reserves 18 points for a spinner, 19 for a symbol and none for a bare title; a spinner
  // displaces the symbol.
  const double spinner = showsSpinner_ ? kSpinnerWidth + kSpinnerSpacing : (symbol ? kSymbolSide + kSpinnerSpacing : 0);
  const double available = std::max(0.0, frame.width() - spinner);
  const QFontMetricsF metrics(font());
  const double natural = metrics.horizontalAdvance(text());
  // With 100 points available, a title 110 wide is scaled to about 0.91 and fits whole. One 150
  // wide would need 0.67, so it stops at 0.8 and is elided to 125 unscaled points, which cover 100
  // once scaled.
  const double scale = natural > available && natural > 0 ? std::max(kMinimumTextScale, available / natural) : 1.0;
  const QString title = metrics.elidedText(text(), Qt::ElideRight, available / scale);
  const double titleWidth = metrics.horizontalAdvance(title) * scale;
  const double rowX = frame.center().x() - (spinner + titleWidth) / 2;
  // A disabled button keeps the label's hue but takes a fixed alpha of 110, whatever alpha the
  // label colour had.
  const QColor color =
      isEnabled() ? labelColor_ : QColor(labelColor_.red(), labelColor_.green(), labelColor_.blue(), 110);
  if (showsSpinner_)
    chrome::paintBusySpinner(painter, QPointF(rowX + kSpinnerWidth / 2, frame.center().y()), spinnerPhase_, color,
                             {3, 5.5, 1.5});
  if (symbol)
    qtbridge::paintSymbol(painter, leadingSymbol_,
                          QRectF(rowX, frame.center().y() - kSymbolSide / 2, kSymbolSide, kSymbolSide), color);
  painter.save();
  // Placing the origin on the vertical centre makes the title shrink about that line.
  painter.translate(rowX + spinner, frame.center().y());
  painter.scale(scale, scale);
  painter.setFont(font());
  painter.setPen(color);
  // Sizes are divided by the scale to undo it: a height of 42 at 0.8 becomes 52.5 and covers 42
  // again. The extra point of width keeps rounding from clipping the last letter.
  const double textHeight = frame.height() / scale;
  painter.drawText(QRectF(0, -textHeight / 2, titleWidth / scale + 1, textHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   title);
  painter.restore();

  // Comes after restore(), since the overlay uses the unscaled frame, and last, so it lies over
  // the title too.
  chrome::ReferenceButtonStyle{isEnabled(), material_.material().cornerRadius}.paintOverlay(painter, frame, isDown());
}

}  // namespace tessaloom::ui::chrome
