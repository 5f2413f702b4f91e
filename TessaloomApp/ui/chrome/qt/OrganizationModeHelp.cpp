/*
 * Draws a small help button and builds the sheet of help text that goes with it. A mouse click,
 * click() and an accessibility press all end in the clicked signal, which runs the action last
 * given to the button. The sheet fills the dialog shell from fixed content in reading order and
 * records its text widgets as it goes. Its close button only calls the given callback; the sheet
 * doesn't hide or delete itself here.
 */
#include "TessaloomApp/ui/chrome/qt/OrganizationModeHelp.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QVBoxLayout>
#include <utility>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/chrome/OrganizationModeHelpContent.h"
#include "TessaloomApp/ui/chrome/qt/GuidedButtonMaterialPainter.h"
#include "TessaloomApp/ui/chrome/qt/PlainLabel.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/ui/qtbridge/QtText.h"
#include "TessaloomApp/ui/qtbridge/SymbolIcons.h"

namespace tessaloom::ui::chrome {

namespace {

using Content = OrganizationModeHelpContent;

using qtbridge::qt;

constexpr int kButtonSide = 18;
// Centred in the 18-point button, the symbol keeps a margin of (18 - 15) / 2 = 1.5 points on each
// side.
constexpr double kHelpSymbolSide = 15;

// Accessibility's press goes through the button's own rule.
class HelpButtonAccessible final : public QAccessibleWidget {
 public:
  explicit HelpButtonAccessible(OrganizationModeHelpButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

  // Press is the one action offered: the base class's list is replaced, not extended.
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& action) override {
    if (action == pressAction()) static_cast<OrganizationModeHelpButton*>(widget())->accessibilityPerformPress();
  }
};

// Qt takes ownership of the interface returned. Null leaves other kinds of object to the remaining
// factories.
QAccessibleInterface* helpButtonAccessible(const QString&, QObject* object) {
  if (auto* button = qobject_cast<OrganizationModeHelpButton*>(object)) return new HelpButtonAccessible(button);
  return nullptr;
}

// The static's initialiser runs on the first call only, so later buttons don't install the factory
// again.
void installAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(helpButtonAccessible);
    return true;
  }();
  (void)installed;
}

// A section: its heading over its body, 6 points apart.
QWidget* section(const Content::Section& entry, std::vector<QWidget*>& entries, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  QLabel* heading =
      plainLabel(qt(entry.heading), WorkspaceFont::semibold15(), canvas::toQColor(canvas::ColorRole::text), box);
  heading->setWordWrap(true);
  auto* body = new WorkspaceDialogParagraph(qt(entry.body), WorkspaceFont::regular14(),
                                            canvas::toQColor(canvas::ColorRole::text), 3, box);
  column->addWidget(heading);
  column->addWidget(body);
  // The order entries() promises: after the introduction come pairs of heading and body, so two
  // modes and three rules would give 1 + 2 × 5 = 11 widgets.
  entries.push_back(heading);
  entries.push_back(body);
  return box;
}

}  // namespace

OrganizationModeHelpButton::OrganizationModeHelpButton(QWidget* parent) : QAbstractButton(parent) {
  // Comes before the accessible name is set, so the factory is in place by the time Qt can ask for
  // this button's interface.
  installAccessibility();
  setObjectName(QStringLiteral("OrganizationModeHelpButton"));
  setToolTip(qt(Content::buttonLabel));
  setAccessibleName(qt(Content::buttonLabel));
  setAccessibleDescription(qt(Content::buttonHelp));
  setCursor(Qt::ArrowCursor);
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, &OrganizationModeHelpButton::activateHelp);
}

void OrganizationModeHelpButton::activateHelp() {
  if (open_) {
    // The action may replace itself; run a copy.
    const std::function<void()> open = open_;
    open();
  }
}

bool OrganizationModeHelpButton::accessibilityPerformPress() {
  // click() does nothing on a disabled button, and activateHelp() skips an empty action, so both
  // are tested first to let the answer tell whether the action ran.
  if (!isEnabled() || !open_) return false;
  click();
  return true;
}

QSize OrganizationModeHelpButton::sizeHint() const { return {kButtonSide, kButtonSide}; }

void OrganizationModeHelpButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Calibrated white 0.68, dimmed while pressed or disabled.
  QColor tint = canvas::toQColor(canvas::ColorRole::helpButtonTint);
  // A factor of 130 divides the colour's brightness by 1.3, so a value of 130 becomes 100.
  if (isDown()) tint = tint.darker(130);
  if (!isEnabled()) tint.setAlphaF(0.45f);
  const QRectF symbol(QPointF(width() / 2.0 - kHelpSymbolSide / 2, height() / 2.0 - kHelpSymbolSide / 2),
                      QSizeF(kHelpSymbolSide, kHelpSymbolSide));
  qtbridge::paintSymbol(painter, Content::buttonSymbol, symbol, tint);
}

OrganizationModeHelpSheet::OrganizationModeHelpSheet(std::function<void()> close, QWidget* parent)
    : WorkspaceDialogShell(qt(Content::title), std::nullopt, Content::width, Content::height, false, parent) {
  // The shell's body starts with no spacing; this gap keeps sections further apart than a heading
  // and its own body.
  content().setSpacing(18);
  const QColor primary = canvas::toQColor(canvas::ColorRole::text);
  auto* introduction =
      new WorkspaceDialogParagraph(qt(Content::introduction), WorkspaceFont::regular14(), primary, 3, this);
  content().addWidget(introduction);
  entries_.push_back(introduction);
  for (const Content::Section& entry : Content::modes) content().addWidget(section(entry, entries_, this));
  content().addWidget(new WorkspaceDialogHairline(this));
  for (const Content::Section& entry : Content::rules) content().addWidget(section(entry, entries_, this));

  close_ = new WorkspaceDialogButton(qt(Content::closeTitle), {true, false}, this);
  close_->setAccessibleName(qt(Content::closeAccessibilityLabel));
  actions().addWidget(close_);
  // Escape clicks this button. No default button is set, so the shell swallows Return.
  setCancelButton(close_);
  // Inside the lambda `close` is the captured callback, which hides QWidget::close(); when it is
  // empty a click does nothing.
  connect(close_, &QAbstractButton::clicked, this, [close = std::move(close)] {
    if (close) close();
  });
}

}  // namespace tessaloom::ui::chrome
