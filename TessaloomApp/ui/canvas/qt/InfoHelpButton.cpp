/*
 * Opens a help bubble in a small frameless window by an info button, and closes it again.
 * Hovering, a click or updateView leads to showBubble, which has the text measured and placed and
 * then creates a HelpPanel to paint it. A click or a presented value pins the bubble; an unpinned
 * one goes shortly after the pointer leaves, unless the pointer is then on the bubble. While it is
 * open, the button filters the whole application's events for Escape, outside clicks and window
 * changes. closeBubble undoes what showBubble set up, and can tell the owner.
 */
#include "TessaloomApp/ui/canvas/qt/InfoHelpButton.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTransform>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

#include "TessaloomApp/ui/canvas/HelpBubbleGeometry.h"
#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/qtbridge/SymbolIcons.h"

namespace tessaloom::ui::canvas {
namespace {

constexpr double kTextPadding = 12;  // around the text on every side
// Gives the pointer time to travel from the button to the bubble before the bubble is closed.
constexpr auto kHoverOutDelay = std::chrono::milliseconds(250);

// The dialog style's colours.
const QColor kPaleGray = toQColor(ColorRole::helpText);
const QColor kDarkPanelTop = toQColor(ColorRole::window);
const QColor kDarkPanelMiddle = toQColor(ColorRole::windowMiddle);
const QColor kDarkPanelBottom = toQColor(ColorRole::windowBottom);
// The button's tint: white 0.68.
const QColor kButtonTint = toQColor(ColorRole::helpButtonTint);

// The label that shows a HelpText, both for measuring and in the bubble.
void configureTextLabel(QLabel& label, const HelpText& text) {
  label.setText(text.text);
  // Plain text keeps characters such as < in a help text from being read as markup.
  label.setTextFormat(Qt::PlainText);
  label.setFont(HelpText::font());
  label.setWordWrap(true);
  label.setMargin(static_cast<int>(kTextPadding));
  label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label.setTextInteractionFlags(Qt::TextSelectableByMouse);
}

bool isLeftOrRightPress(const QEvent* event) {
  // Qt delivers the second press of a double-click as its own event type, so both types count as
  // presses.
  if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick) return false;
  const auto button = static_cast<const QMouseEvent*>(event)->button();
  return button == Qt::LeftButton || button == Qt::RightButton;
}

}  // namespace

QFont HelpText::font() {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSizeF(12);
  return font;
}

// Measures with a label that is never shown but is set up exactly like the one in the bubble, so
// both wrap alike. The width is cut to whole pixels, as HelpPanel does: 260.9 measures at 260.
double HelpText::fittingHeight() const {
  QLabel label;
  configureTextLabel(label, *this);
  return label.heightForWidth(static_cast<int>(width));
}

QPainterPath helpBubbleShape(double arrowX, double width, double height) {
  QPainterPath path;
  for (const OutlineStep& step : helpBubbleOutline(arrowX, width, height)) {
    switch (step.kind) {
      case OutlineStep::Kind::move: path.moveTo(step.to.x, step.to.y); break;
      case OutlineStep::Kind::line: path.lineTo(step.to.x, step.to.y); break;
      case OutlineStep::Kind::quad: path.quadTo(step.control.x, step.control.y, step.to.x, step.to.y); break;
    }
  }
  path.closeSubpath();
  return path;
}

QColor helpBubbleForeground() { return kPaleGray; }

QLinearGradient helpBubbleGradient(double height) {
  QLinearGradient gradient(0, 0, 0, height);
  gradient.setColorAt(0, kDarkPanelTop);
  gradient.setColorAt(0.5, kDarkPanelMiddle);
  gradient.setColorAt(1, kDarkPanelBottom);
  return gradient;
}

HelpPanel::HelpPanel(const HelpBubble& bubble, QWidget* parentWindow)
    : QWidget(parentWindow, Qt::Tool | Qt::FramelessWindowHint), bubble_(bubble) {
  // Opening the bubble must not take activation from the window the user works in.
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Leaves the corners and the space beside the arrow see-through, since the window is a rectangle
  // and only the outline is painted.
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowTitle(bubble.title);
  setAccessibleName(bubble.title + QStringLiteral(", ") + bubble.help);
  const int width = static_cast<int>(bubble.width);
  const int bodyHeight = static_cast<int>(bubble.bodyHeight);
  setFixedSize(width, bodyHeight + static_cast<int>(kHelpBubbleArrowBand));
  // The arrow's band is above the body, or below it when the bubble opens over its button.
  const int bodyTop = bubble.above ? 0 : static_cast<int>(kHelpBubbleArrowBand);

  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, kPaleGray);
  palette.setColor(QPalette::Text, kPaleGray);
  setPalette(palette);

  auto* label = new QLabel;
  configureTextLabel(*label, bubble.text);
  label->setPalette(palette);
  if (bubble.scrolls) {
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A thin pale indicator on the dark body, clear of the rounded corners.
    scroll->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 10px 2px 10px 0; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 20px; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
            .arg(styleSheetColor(ColorRole::helpScrollHandle)));
    // The label takes the viewport's width, so long text wraps and grows downward; sideways
    // scrolling is switched off.
    scroll->setWidgetResizable(true);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(label);
    // This has to follow setWidget, which turns the label's background filling on and would hide
    // the painted gradient.
    label->setAutoFillBackground(false);
    scroll->setGeometry(0, bodyTop, width, bodyHeight);
  } else {
    label->setParent(this);
    label->setGeometry(0, bodyTop, width, bodyHeight);
  }
}

void HelpPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Half a point in, so the 1-point stroke lies wholly inside the window.
  QPainterPath shape = helpBubbleShape(bubble_.arrowX - 0.5, width() - 1.0, height() - 1.0).translated(0.5, 0.5);
  // Over its button the bubble is the same outline turned upside down.
  if (bubble_.above) shape = QTransform(1, 0, 0, -1, 0, height()).map(shape);
  // Only the shape was flipped, not the painter, so the gradient's top colour stays at the top
  // either way.
  painter.fillPath(shape, helpBubbleGradient(height()));
  QPen stroke(toQColor(ColorRole::menuRule), 1);
  stroke.setMiterLimit(10);
  painter.strokePath(shape, stroke);
}

// `main` is held by reference and must outlive the button. The button takes no keyboard focus, so
// clicking it leaves the focus where it was.
HelpButton::HelpButton(exec::MainExecutor& main, QWidget* parent) : QAbstractButton(parent), main_(main) {
  setCursor(Qt::ArrowCursor);
  setFocusPolicy(Qt::NoFocus);
  connect(this, &QAbstractButton::clicked, this, [this] { activateHelp(); });
}

HelpButton::~HelpButton() {
  // The owner is tearing down: nobody is left to tell.
  closeBubble(false);
}

QSize HelpButton::sizeHint() const { return {16, 16}; }

// Brings the button in line with the owner's value. A visible bubble keeps the text it opened
// with; new text appears the next time one opens. Closing from here does not call onDismiss, since
// the owner asked for it.
void HelpButton::updateView(const InfoHelpButton& value) {
  helpTitle_ = value.title;
  helpText_ = value.help;
  setAccessibleName(value.title);
  setAccessibleDescription(value.help);
  onDismiss_ = value.onDismiss;
  if (value.isPresented) {
    cancelScheduledDismissal();
    showBubble();
    // showBubble may have opened nothing, for instance with an empty help text, and then there is
    // nothing to pin.
    if (helpPanel_) pinned_ = true;
  } else {
    closeBubble(false);
  }
}

void HelpButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor tint = kButtonTint;
  if (isDown()) tint = tint.lighter(130);
  painter.setRenderHint(QPainter::Antialiasing);
  qtbridge::paintSymbol(painter, "info.circle", QRectF(rect()), tint);
}

void HelpButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  // Coming back within the delay voids the pending close, and showBubble leaves the visible bubble
  // alone.
  cancelScheduledDismissal();
  showBubble();
}

void HelpButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  scheduleHoverOutDismissal();
}

bool HelpButton::event(QEvent* event) {
  // Taken out of its window: the bubble has nothing left to point at.
  if (event->type() == QEvent::ParentChange && !parentWidget() && (helpPanel_ || monitoring_)) closeBubble(true);
  return QAbstractButton::event(event);
}

void HelpButton::activateHelp() {
  cancelScheduledDismissal();
  showBubble();
  // Pinning comes last because showBubble runs closeBubble on its way to a new panel, and that
  // clears the flag.
  pinned_ = true;
}

QRectF HelpButton::globalButtonRect() const { return QRectF(mapToGlobal(QPointF(0, 0)), QSizeF(size())); }

void HelpButton::showBubble() {
  // Without a parent, window() would return the button itself, so that case counts as having no
  // window.
  QWidget* window = parentWidget() ? this->window() : nullptr;
  if (!window || helpText_.isEmpty()) return;
  if (helpPanel_ && helpPanel_->isVisible()) return;
  const QRectF anchor = globalButtonRect();

  // Clears whatever an earlier bubble left, such as a hidden panel, so the filter and observers
  // below are never set up twice.
  closeBubble(false);

  // Placement gets the window's frame cut to the screen area free of taskbars, in global
  // coordinates like the anchor. A frame from x 500 to 1500 on a screen that ends at 1200 leaves
  // 500 to 1200.
  QRectF visible(window->frameGeometry());
  if (const QScreen* screen = window->screen()) visible &= QRectF(screen->availableGeometry());
  HelpBubble bubble;
  bubble.title = helpTitle_;
  bubble.help = helpText_;
  const std::optional<HelpBubblePlacement> placement =
      placeHelpBubble({visible.x(), visible.y(), visible.width(), visible.height()},
                      {anchor.x(), anchor.y(), anchor.width(), anchor.height()}, [&](double width) {
                        return HelpText{helpText_, width}.fittingHeight();
                      });
  // Nothing is shown or watched in this case, as closeBubble has already reset the state.
  if (!placement) return;
  bubble.text = HelpText{helpText_, placement->panel.width};
  bubble.width = placement->panel.width;
  bubble.scrolls = placement->scrolls;
  bubble.bodyHeight = placement->bodyHeight;
  bubble.arrowX = placement->arrowX;
  bubble.above = placement->above;
  const double x = placement->panel.x;
  const double y = placement->panel.y;

  auto* panel = new HelpPanel(bubble, window);
  // A tool window is positioned in global coordinates although it has a parent. Rounding takes
  // 99.6 to 100, where the cast alone would give 99.
  panel->move(static_cast<int>(std::round(x)), static_cast<int>(std::round(y)));
  helpPanel_ = panel;
  // A tool window stays above the window it belongs to.
  panel->show();

  // The filter sits on the application because clicks that close the bubble can land on widgets
  // unrelated to this button.
  qApp->installEventFilter(this);
  monitoring_ = true;
  observedWindow_ = window;
  windowObservers_.push_back(
      connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) closeBubble(true);
      }));
}

bool HelpButton::eventFilter(QObject* watched, QEvent* event) {
  if (!monitoring_) return false;
  switch (event->type()) {
    case QEvent::KeyPress:
      // Escape is the one event swallowed here, so the key that closes the bubble does not also
      // cancel something beneath it.
      if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        closeBubble(true);
        return true;
      }
      return false;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Close:
    case QEvent::Hide:
      // The filter hears of every widget's moves; only those of the window the bubble was placed
      // against leave it pointing at the wrong spot.
      if (watched == observedWindow_.data()) closeBubble(true);
      return false;
    default: break;
  }
  if (isLeftOrRightPress(event)) {
    const QPointF point = static_cast<QMouseEvent*>(event)->globalPosition();
    const bool inPanel = helpPanel_ && QRectF(helpPanel_->frameGeometry()).contains(point);
    const bool inButton = parentWidget() && globalButtonRect().contains(point);
    // A press on the button is left to its click handler, which pins the bubble. An outside press
    // closes it and still reaches its target, since the event is passed on.
    if (!inPanel && !inButton) closeBubble(true);
  }
  return false;
}

void HelpButton::scheduleHoverOutDismissal() {
  if (pinned_) return;
  cancelScheduledDismissal();
  // The posted work remembers the generation it was made in. If it holds 5 and the pointer
  // returns, the counter becomes 6 and the work does nothing when it runs. The guarded pointer
  // covers a button destroyed in the meantime.
  const int generation = dismissalGeneration_;
  main_.postAfter(kHoverOutDelay, [button = QPointer<HelpButton>(this), generation] {
    if (!button || button->pinned_ || button->dismissalGeneration_ != generation) return;
    // The pointer moved onto the bubble: it stays until another trigger closes it.
    if (button->helpPanel_ && QRectF(button->helpPanel_->frameGeometry()).contains(QPointF(QCursor::pos()))) return;
    button->closeBubble(true);
  });
}

void HelpButton::cancelScheduledDismissal() {
  // Work already posted to the executor cannot be withdrawn; a new generation makes it a no-op.
  ++dismissalGeneration_;
}

// Can be called with no bubble open. `notify` is true when the user or the surroundings end the
// bubble, and false when the owner asked or the button is only clearing up.
void HelpButton::closeBubble(bool notify) {
  cancelScheduledDismissal();
  pinned_ = false;
  if (monitoring_) {
    qApp->removeEventFilter(this);
    monitoring_ = false;
  }
  for (const auto& observer : windowObservers_) disconnect(observer);
  windowObservers_.clear();
  observedWindow_ = nullptr;
  if (helpPanel_) {
    HelpPanel* panel = helpPanel_.data();
    // The member is cleared before hiding, so code that runs during the hide finds no panel.
    helpPanel_ = nullptr;
    panel->hide();
    // Deletion waits for the event loop because this can run while an event for the panel itself
    // is being delivered, such as a key press.
    panel->deleteLater();
  }
  // The owner is told last, when the state is already reset, so it may answer with updateView at
  // once.
  if (notify && onDismiss_) onDismiss_();
}

}  // namespace tessaloom::ui::canvas
