/*
 * Provides the common frame of the dialogs and the small widgets used in it. The shell stacks a
 * header, a scrolling body and a row of actions, divided by hairlines, at a fixed size; owners
 * fill the body and the actions after construction. Paragraphs measure and paint themselves
 * through the same layout code, so the height they ask for matches what they draw. Key presses
 * that reach the shell are turned into clicks on its cancel or default button.
 */
#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogShell.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/chrome/qt/GuidedButtonMaterialPainter.h"
#include "TessaloomApp/ui/chrome/qt/PlainLabel.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceSurfaces.h"
#include "TessaloomApp/ui/qtbridge/SymbolIcons.h"

namespace tessaloom::ui::chrome {

namespace {

constexpr int kHorizontalPadding = 24;
constexpr int kHeaderSymbolSide = 22;

// Lays `text` out in lines of `width`, `lineSpacing` apart beyond the font's own leading;
// answers the height.
double layoutParagraph(QTextLayout& layout, double width, double lineSpacing) {
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  double y = 0;
  bool first = true;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The width decides how much text the line takes, so it is set before the height is read and
    // before the next line is created.
    line.setLineWidth(width);
    if (!first) y += lineSpacing;
    first = false;
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  return y;
}

// The header's symbol, drawn in the tint colour.
class SymbolView final : public QWidget {
 public:
  explicit SymbolView(const std::optional<std::string>& symbol, QWidget* parent) : QWidget(parent), symbol_(symbol) {
    setFixedSize(kHeaderSymbolSide, kHeaderSymbolSide);
  }
  void setSymbol(const std::optional<std::string>& symbol) {
    symbol_ = symbol;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Without a symbol nothing is painted; the shell also hides the view, so the header gives it
    // no room.
    if (!symbol_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    qtbridge::paintSymbol(painter, *symbol_, QRectF(rect()), canvas::toQColor(canvas::ColorRole::accent));
  }

 private:
  std::optional<std::string> symbol_;
};

}  // namespace

namespace {
constexpr double kCheckBoxSide = 14;
constexpr double kCheckBoxGap = 7;
}  // namespace

// Takes no focus, so a click leaves the keyboard with the widget that had it.
WorkspaceDialogCheckBox::WorkspaceDialogCheckBox(const QString& title, QWidget* parent) : QCheckBox(title, parent) {
  setFont(WorkspaceFont::regular13());
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize WorkspaceDialogCheckBox::sizeHint() const {
  const QFontMetricsF metrics(font());
  // A label 60.3 points wide gives 14 + 7 + 60.3 + 1 = 82.3, rounded up to 83. The added point is
  // slack for the text.
  const double width = kCheckBoxSide + kCheckBoxGap + metrics.horizontalAdvance(text()) + 1;
  return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(std::max(kCheckBoxSide, metrics.height())))};
}

void WorkspaceDialogCheckBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  if (!isEnabled()) painter.setOpacity(0.45);
  // The half-point offsets put a one-point outline on whole pixels. In a height of 18 the box
  // starts at 2 + 0.5 and is 13 wide, so with its outline it covers 2 to 16, the full 14 points.
  const QRectF box(0.5, (height() - kCheckBoxSide) / 2.0 + 0.5, kCheckBoxSide - 1, kCheckBoxSide - 1);
  const QColor tint = canvas::toQColor(canvas::ColorRole::accent);
  if (isChecked()) {
    painter.setPen(QPen(tint, 1));
    painter.setBrush(tint);
  } else {
    painter.setPen(QPen(
        canvas::toQColor(isDown() ? canvas::ColorRole::closeButtonStrokeDown : canvas::ColorRole::closeButtonStroke),
        1));
    painter.setBrush(canvas::toQColor(canvas::ColorRole::closeButtonFill));
  }
  painter.drawRoundedRect(box, 3.5, 3.5);
  if (isChecked()) {
    // Inset by 2 on each side, the mark gets 9 of the box's 13 points.
    qtbridge::paintSymbol(painter, "checkmark", box.adjusted(2, 2, -2, -2),
                          canvas::toQColor(canvas::ColorRole::window));
  }
  painter.setFont(font());
  painter.setPen(canvas::toQColor(canvas::ColorRole::text));
  painter.drawText(QRectF(kCheckBoxSide + kCheckBoxGap, 0, width() - kCheckBoxSide - kCheckBoxGap, height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

WorkspaceDialogHairline::WorkspaceDialogHairline(QWidget* parent) : QWidget(parent) {
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void WorkspaceDialogHairline::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), canvas::toQColor(canvas::ColorRole::dialogRule));
}

WorkspaceDialogParagraph::WorkspaceDialogParagraph(const QString& text, const QFont& font, const QColor& color,
                                                   double lineSpacing, QWidget* parent)
    : QWidget(parent), text_(text), color_(color), lineSpacing_(lineSpacing) {
  setFont(font);
  setAccessibleName(text);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Without this flag layouts wouldn't ask heightForWidth(), and wrapped text would not get the
  // height its width calls for.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void WorkspaceDialogParagraph::setText(const QString& text) {
  // An unchanged text skips the new layout and repaint.
  if (text == text_) return;
  text_ = text;
  setAccessibleName(text);
  // The new text may need another height, so the layouts above are told before the repaint.
  updateGeometry();
  update();
}

// Measures when `painter` is null and also draws when it isn't; both go through the same steps.
// With lines of height 17 and a spacing of 3, "a\n\nb" puts "a" at 0, the empty line at 20 and "b"
// at 40, 57 points in all.
double WorkspaceDialogParagraph::layOut(QPainter* painter, double width) const {
  // Explicit line breaks ("\n\n") are kept; an empty line is one line high.
  const QStringList blocks = text_.split(QLatin1Char('\n'));
  double y = 0;
  for (qsizetype index = 0; index < blocks.size(); ++index) {
    if (index > 0) y += lineSpacing_;
    if (blocks[index].isEmpty()) {
      y += QFontMetricsF(font()).height();
      continue;
    }
    QTextLayout layout(blocks[index], font());
    // Keeps the line width positive, as a widget not yet laid out may have none.
    const double height = layoutParagraph(layout, std::max(1.0, width), lineSpacing_);
    if (painter) layout.draw(painter, QPointF(0, y));
    y += height;
  }
  return y;
}

int WorkspaceDialogParagraph::heightForWidth(int width) const {
  // Rounded up, so the last line isn't cut by a fraction of a point.
  return static_cast<int>(std::ceil(layOut(nullptr, width)));
}

QSize WorkspaceDialogParagraph::sizeHint() const {
  // Before it is laid out a widget's width says little; the floor of 200 keeps a narrow one from
  // asking for a very tall hint.
  const int width = std::max(this->width(), 200);
  return {width, heightForWidth(width)};
}

// The height follows the width (heightForWidth); the minimum is one line.
QSize WorkspaceDialogParagraph::minimumSizeHint() const {
  return {0, static_cast<int>(std::ceil(QFontMetricsF(font()).height()))};
}

void WorkspaceDialogParagraph::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(color_);
  layOut(&painter, width());
}

// Subclasses add their widgets to content() and actions() once this has run. The size is fixed
// here, so a body that needs more height scrolls instead of growing the dialog.
WorkspaceDialogShell::WorkspaceDialogShell(const QString& title, std::optional<std::string> symbol, double width,
                                           double height, bool actionsFillWidth, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)) {
  setFixedSize(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
  // The dialog's buttons take no focus, so the shell itself has to be able to hold it for Escape
  // and Return to arrive.
  setFocusPolicy(Qt::StrongFocus);
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, canvas::toQColor(canvas::ColorRole::text));
  palette.setColor(QPalette::Text, canvas::toQColor(canvas::ColorRole::text));
  palette.setColor(QPalette::PlaceholderText, canvas::toQColor(canvas::ColorRole::secondaryText));
  palette.setColor(QPalette::Highlight, canvas::toQColor(canvas::ColorRole::accent));
  setPalette(palette);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(kHorizontalPadding, 20, kHorizontalPadding, 20);
  header->setSpacing(11);
  symbolView_ = new SymbolView(symbol_, this);
  symbolView_->setVisible(symbol_.has_value());
  header->addWidget(symbolView_);
  title_ = plainLabel(title, WorkspaceFont::semibold22(), canvas::toQColor(canvas::ColorRole::text), this);
  // A long title wraps and the header grows; the body gives up the height.
  title_->setWordWrap(true);
  // The title takes the width left beside the symbol, which is the width it wraps to.
  header->addWidget(title_, 1);
  column->addLayout(header);
  column->addWidget(new WorkspaceDialogHairline(this));

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // Makes the body as wide as the viewport, so paragraphs wrap to it and the horizontal bar isn't
  // needed.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->viewport()->setAutoFillBackground(false);
  // A long body scrolls under a thin, dark bar that suits the dialog, not the light default.
  scroll->verticalScrollBar()->setStyleSheet(workspaceScrollBarStyle(2));
  auto* body = new QWidget;
  content_ = new QVBoxLayout(body);
  content_->setContentsMargins(kHorizontalPadding, kHorizontalPadding, kHorizontalPadding, kHorizontalPadding);
  content_->setSpacing(0);
  content_->setAlignment(Qt::AlignTop);
  scroll->setWidget(body);
  // The body shows the shell's gradient through it.
  body->setAutoFillBackground(false);
  QPalette clear = scroll->palette();
  clear.setColor(QPalette::Window, canvas::toQColor(canvas::ColorRole::clear));
  clear.setColor(QPalette::Base, canvas::toQColor(canvas::ColorRole::clear));
  scroll->setPalette(clear);
  body->setPalette(palette);
  // The body alone stretches, so the header and the actions keep their heights and it gets the
  // rest.
  column->addWidget(scroll, 1);
  column->addWidget(new WorkspaceDialogHairline(this));

  actions_ = new QHBoxLayout;
  actions_->setContentsMargins(kHorizontalPadding, 16, kHorizontalPadding, 16);
  actions_->setSpacing(10);
  // A stretch ahead of the buttons pushes them to the trailing edge.
  if (!actionsFillWidth) actions_->addStretch(1);
  actionsFillWidth_ = actionsFillWidth;
  column->addLayout(actions_);
}

// The label's plain-text format stays in force, so markup in a new title is shown as typed.
void WorkspaceDialogShell::setTitle(const QString& title) { title_->setText(title); }

void WorkspaceDialogShell::setSymbol(std::optional<std::string> symbol) {
  symbol_ = std::move(symbol);
  // The cast holds because the constructor makes symbolView_ a SymbolView and nothing here
  // replaces it.
  static_cast<SymbolView*>(symbolView_)->setSymbol(symbol_);
  symbolView_->setVisible(symbol_.has_value());
}

void WorkspaceDialogShell::showEvent(QShowEvent* event) {
  // Filling actions start at the leading edge: whatever width they leave goes after them,
  // unless one of them stretches to take it.
  if (actionsFillWidth_ && !actionsPacked_) {
    actionsPacked_ = true;
    actions_->addStretch(0);
  }
  QWidget::showEvent(event);
}

void WorkspaceDialogShell::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Spans the full height, so in a dialog 400 points high the middle colour is reached at 200.
  QLinearGradient gradient(0, 0, 0, height());
  gradient.setColorAt(0, canvas::toQColor(canvas::ColorRole::window));
  gradient.setColorAt(0.5, canvas::toQColor(canvas::ColorRole::windowMiddle));
  gradient.setColorAt(1, canvas::toQColor(canvas::ColorRole::windowBottom));
  painter.fillRect(rect(), gradient);
}

void WorkspaceDialogShell::keyPressEvent(QKeyEvent* event) {
  // The keypad modifier is ignored so that the keypad's Enter counts; with Shift, Control or
  // another modifier the key isn't plain and is passed on.
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (plain && event->key() == Qt::Key_Escape && cancelButton_) {
    // Escape is accepted even when the cancel button is disabled or hidden, so it can't close an
    // enclosing dialog past that button.
    if (cancelButton_->isEnabled() && !cancelButton_->isHidden()) cancelButton_->click();
    event->accept();
    return;
  }
  if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    // Return is accepted with or without a usable default button, so it never reaches a dialog
    // around the shell.
    if (defaultButton_ && defaultButton_->isEnabled() && !defaultButton_->isHidden()) defaultButton_->click();
    event->accept();
    return;
  }
  // Other keys go on to the base class, as does Escape when no cancel button is set.
  QWidget::keyPressEvent(event);
}

}  // namespace tessaloom::ui::chrome
