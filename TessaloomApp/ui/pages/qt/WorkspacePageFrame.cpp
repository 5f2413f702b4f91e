/*
 * Builds the shell that pages share: a header row, a rule and a scrolling area stacked in one
 * column over a backdrop, plus helpers for cards, dividers and labels. The constructor leaves the
 * scrolling area empty; a page fills it through makeCard, which passes its card to
 * setScrollContent, or through setScrollContent directly. The backdrop and a card's foreground are
 * in no layout, so the resize handlers fit them. Headings are labels marked with a property, which
 * an accessibility factory installed along with the first label reads back. WorkspaceLivePage
 * holds such a frame and calls refresh when it is shown or its window becomes active.
 */
#include "TessaloomApp/ui/pages/qt/WorkspacePageFrame.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <cmath>
#include <utility>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/chrome/qt/PlainLabel.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceSurfaces.h"

namespace tessaloom::ui::shell {

namespace {

constexpr int kCardMaximumWidth = 720;
constexpr double kCardRadius = 16;
// The header buttons' leading symbol, as the toolbar button draws it.
constexpr double kHeaderSymbolSide = 13;
constexpr double kHeaderSymbolGap = 6;

// Marks a widget as a heading; read by the accessibility factory below.
constexpr const char* kHeadingProperty = "tessaloomPageHeading";

// Returning null passes the object on, so a widget without the mark gets the interface it would
// have had anyway. A property that was never set reads as false and takes the same path.
QAccessibleInterface* pageHeadingAccessibility(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr || !widget->property(kHeadingProperty).toBool()) return nullptr;
  return new QAccessibleWidget(widget, QAccessible::Heading);
}

}  // namespace

WorkspacePageCard::WorkspacePageCard(QWidget* parent, double radius, bool rimmed)
    : QWidget(parent), foreground_(new chrome::WorkspaceForeground(this)), radius_(radius), rimmed_(rimmed) {
  foreground_->setCorners(radius_, canvas::CornerStyle::continuous);
  foreground_->lower();
}

// The foreground is a plain child outside the card's layout, so it keeps covering the card only
// because it is resized here.
void WorkspacePageCard::resizeEvent(QResizeEvent*) { foreground_->setGeometry(rect()); }

void WorkspacePageCard::paintEvent(QPaintEvent*) {
  if (!rimmed_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A 1-point pen is centred on its path, half to each side. Moving the path in by 0.5 keeps the
  // outer half within the widget, and the radius shrinks by as much to stay concentric: 16 becomes
  // 15.5.
  painter.setPen(QPen(canvas::toQColor(canvas::ColorRole::surfaceBorder), 1));
  painter.setBrush(Qt::NoBrush);
  // The stroke lies inside the border.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_ - 0.5, radius_ - 0.5);
}

WorkspacePageFrame::WorkspacePageFrame(const QString& title, std::function<void()> onReturn, QWidget* parent)
    : QWidget(parent) {
  setAccessibleName(title);
  // The pages' backdrop, behind everything else.
  auto* backdrop = new chrome::WorkspaceBackground(this);
  backdrop->lower();
  backdrop_ = backdrop;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  header_ = new QHBoxLayout();
  header_->setContentsMargins(24, 18, 24, 18);
  header_->setSpacing(18);
  returnButton_ =
      makeHeaderButton(QStringLiteral("Back to workspace"), chrome::WorkspaceFont::semibold13(), this, "arrow.left");
  // The callback may be empty, in which case the click does nothing. With the frame as context,
  // the connection ends when the frame is destroyed.
  connect(returnButton_, &QAbstractButton::clicked, this, [onReturn = std::move(onReturn)] {
    if (onReturn) onReturn();
  });
  header_->addWidget(returnButton_);
  title_ = makePageHeading(title, chrome::WorkspaceFont::medium22(), textColor(), this);
  header_->addWidget(title_);
  header_->addStretch(1);
  column->addLayout(header_);
  // The rule under the header.
  column->addWidget(makePageDivider(this));

  scrollArea_ = new QScrollArea(this);
  scrollArea_->setFrameShape(QFrame::NoFrame);
  // The content is given the viewport's width, so its texts wrap to fit; that is what lets the
  // page do without a horizontal scroll bar.
  scrollArea_->setWidgetResizable(true);
  scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scrollArea_->verticalScrollBar()->setStyleSheet(chrome::workspaceScrollBarStyle(2));
  // Neither the area nor its viewport may fill itself, or the backdrop behind them would be
  // covered.
  scrollArea_->setAutoFillBackground(false);
  scrollArea_->viewport()->setAutoFillBackground(false);
  column->addWidget(scrollArea_, 1);
}

// The size is fixed from the text and font given here, so changing either on the finished button
// leaves the width as it was. For example, a label 120.3 wide with a symbol needs 13 + 6 + 120.3 =
// 139.3, rounded up to 140, plus 14 at each end: 168 by 38.
chrome::WorkspaceToolbarButton* WorkspacePageFrame::makeHeaderButton(const QString& text, const QFont& font,
                                                                     QWidget* parent, const std::string& symbol) {
  auto* button = new chrome::WorkspaceToolbarButton(parent);
  button->setText(text);
  button->setFont(font);
  button->setLabelColor(textColor());
  button->setMaterial({false, chrome::GuidedButtonMaterial::Neutral::toolbar, 19});
  button->setLeadingSymbol(symbol);
  // The symbol and its gap come before the label.
  const double symbolWidth = symbol.empty() ? 0 : kHeaderSymbolSide + kHeaderSymbolGap;
  const double labelWidth = symbolWidth + QFontMetricsF(font).horizontalAdvance(text);
  button->setFixedSize(static_cast<int>(std::ceil(labelWidth)) + 2 * 14, 38);
  return button;
}

// The hint doubles as the tooltip, so sighted users see it too; an empty string clears both.
void WorkspacePageFrame::setReturnHint(const QString& hint) {
  returnButton_->setToolTip(hint);
  returnButton_->setAccessibleDescription(hint);
}

QVBoxLayout& WorkspacePageFrame::makeCard(const QMargins& outerMargins, int spacing) {
  auto* content = new QWidget();
  content->setAutoFillBackground(false);
  auto* outer = new QVBoxLayout(content);
  outer->setContentsMargins(outerMargins);
  outer->setSpacing(0);
  card_ = new WorkspacePageCard(content, kCardRadius, true);
  card_->setMaximumWidth(kCardMaximumWidth);
  auto* cardColumn = new QVBoxLayout(card_);
  cardColumn->setContentsMargins(20, 20, 20, 20);
  cardColumn->setSpacing(spacing);
  // As wide as the page allows up to its maximum, at the leading edge. In a row of its own, so
  // that its wrapped texts are measured at the width it gets, not the page's.
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The card takes all the width until it reaches its maximum, and the stretch gets only the rest.
  // With outer margins of 24 a page 1000 wide leaves 952: the card gets 720 and the stretch 232.
  // On a page 500 wide the card gets all 452.
  row->addWidget(card_, 1);
  row->addStretch(0);
  outer->addLayout(row);
  outer->addStretch(1);
  setScrollContent(content);
  return *cardColumn;
}

// The scroll area owns its content and deletes what it held before. After a second call, the
// column returned by an earlier makeCard is gone and must not be used.
void WorkspacePageFrame::setScrollContent(QWidget* content) {
  scrollArea_->setWidget(content);
  // The scroll area fills its widget's background when it takes it; the backdrop shows here.
  content->setAutoFillBackground(false);
}

void WorkspacePageFrame::resizeEvent(QResizeEvent*) { backdrop_->setGeometry(rect()); }

WorkspacePageFrame* WorkspaceLivePage::makeFrame(const QString& title, std::function<void()> onReturn) {
  frame_ = new WorkspacePageFrame(title, std::move(onReturn), this);
  return frame_;
}

// The page has no layout of its own, so the frame follows its size here. The check covers a resize
// that comes before makeFrame has run.
void WorkspaceLivePage::resizeEvent(QResizeEvent*) {
  if (frame_) frame_->setGeometry(rect());
}

void WorkspaceLivePage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh();
}

// The event arrives both when the window gains and when it loses activation; only the gain reads
// the page again. Since showing the page refreshes as well, refresh must bear being run repeatedly
// with nothing changed.
void WorkspaceLivePage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) refresh();
}

QWidget* makePageDivider(QWidget* parent) {
  auto* divider = new QWidget(parent);
  divider->setFixedHeight(1);
  divider->setAutoFillBackground(true);
  // The fill is drawn with the palette's Window colour, so that is the role to replace. Starting
  // from the divider's own palette keeps its other roles.
  QPalette palette = divider->palette();
  palette.setColor(QPalette::Window, canvas::toQColor(canvas::ColorRole::pageSectionFill));
  divider->setPalette(palette);
  return divider;
}

namespace {

// A plain-text label whose role is settled before anything can ask for its accessible
// interface (which is kept once made): no markup is interpreted and no link opens.
QLabel* pageLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent, bool heading) {
  // A static initialiser runs once per process, so the factory is installed a single time however
  // many labels are made.
  static const bool installed = [] {
    QAccessible::installFactory(&pageHeadingAccessibility);
    return true;
  }();
  (void)installed;
  auto* label = new QLabel(parent);
  if (heading) {
    label->setProperty(kHeadingProperty, true);
    label->setAccessibleName(text);
  }
  chrome::showPlainText(*label, text, font, color);
  return label;
}

}  // namespace

QLabel* makePageText(const QString& text, const QFont& font, const QColor& color, QWidget* parent, bool heading) {
  QLabel* label = pageLabel(text, font, color, parent, heading);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

QLabel* makePageHeading(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
  return pageLabel(text, font, color, parent, true);
}

}  // namespace tessaloom::ui::shell
