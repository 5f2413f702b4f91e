/*
 * Lays out the card as a fixed-width column of heading, explanation, three painted step rows and a
 * Read button. The rows are custom widgets that draw their badge and text themselves. The button
 * runs whatever action setAction stored last, and its enabled state is worked out in that same
 * call.
 */
#include "TessaloomApp/ui/window/qt/WorkspaceStartCard.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/chrome/qt/PlainLabel.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceSurfaces.h"
#include "TessaloomApp/ui/pages/qt/WorkspacePageFrame.h"

namespace tessaloom::ui::window {

namespace {

constexpr int kBadgeSide = 22;
constexpr int kBadgeGap = 12;

QColor primaryText() { return canvas::toQColor(canvas::ColorRole::text); }
QColor secondaryText() { return canvas::toQColor(canvas::ColorRole::secondaryText); }

// A numbered step: a 22 × 22 ringed badge with the number, then the step's text. Drawn as
// one piece, so that assistive technology reads the row as one element, "Step 1: …".
class StartStepRow final : public QWidget {
 public:
  // The text is substituted last, so a percent sign in it is not taken for a placeholder. Step 2
  // is announced as "Step 2: Unlock it."
  StartStepRow(int number, QString text, QWidget* parent) : QWidget(parent), number_(number), text_(std::move(text)) {
    setAccessibleName(QStringLiteral("Step %1: %2").arg(number).arg(text_));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The row is as tall as the larger of the badge and one line of text, so neither is cut off if
    // the font's height passes 22.
    setFixedHeight(std::max(kBadgeSide, QFontMetrics(chrome::WorkspaceFont::regular13()).height()));
  }

  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Centres the badge vertically: a row 22 high puts it at 0, and one 26 high puts it at 2.
    const QRectF badge(0, (height() - kBadgeSide) / 2.0, kBadgeSide, kBadgeSide);
    painter.setPen(QPen(canvas::toQColor(canvas::ColorRole::startCardBorder), 1));
    painter.setBrush(Qt::NoBrush);
    // A pen 1 wide is drawn half on each side of its path. Moving the path in by 0.5 makes the
    // ellipse 21 across and keeps the outer edge of the ring inside the 22 square.
    painter.drawEllipse(badge.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setFont(chrome::WorkspaceFont::system(11, QFont::Medium));
    painter.setPen(secondaryText());
    painter.drawText(badge, Qt::AlignCenter, QString::number(number_));
    painter.setFont(chrome::WorkspaceFont::regular13());
    painter.setPen(primaryText());
    // The text starts at 22 + 12 = 34. In the card a row is 340 - 2 × 28 = 284 wide, which leaves
    // 250 for the text.
    const QRectF textFrame(kBadgeSide + kBadgeGap, 0, width() - kBadgeSide - kBadgeGap, height());
    // The row has a height for one line, so text that is too long ends in an ellipsis and does not
    // wrap.
    painter.drawText(
        textFrame, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(painter.font()).elidedText(text_, Qt::ElideRight, static_cast<int>(textFrame.width())));
  }

 private:
  int number_;
  QString text_;
};

}  // namespace

WorkspaceStartCard::WorkspaceStartCard(QWidget* parent) : QWidget(parent) {
  new chrome::WorkspaceForegroundTracker(this);
  setFixedWidth(kWidth);
  setAccessibleName(QStringLiteral("Start by reading your iPhone"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(28, 26, 28, 26);
  column->setSpacing(0);

  title_ = shell::makePageHeading(QStringLiteral("Start by reading your iPhone"), chrome::WorkspaceFont::medium16(),
                                  canvas::toQColor(canvas::ColorRole::white), this);
  column->addWidget(title_);
  column->addSpacing(6);
  explanation_ = chrome::plainLabel(
      QStringLiteral("Tessaloom reads your Home Screen layout. Nothing on your iPhone changes until you Apply."),
      chrome::WorkspaceFont::regular12(), secondaryText(), this);
  explanation_->setWordWrap(true);
  column->addWidget(explanation_);
  column->addSpacing(22);

  const QString steps[] = {QStringLiteral("Connect your iPhone with a cable."), QStringLiteral("Unlock it."),
                           QStringLiteral("Tap Trust if your iPhone asks.")};
  // The count must match the length of steps. The array index starts at 0, the shown number at 1.
  for (int index = 0; index < 3; ++index) {
    auto* row = new StartStepRow(index + 1, steps[index], this);
    // Spacing goes before the second and third rows, so it falls between rows and not above the
    // first.
    if (index > 0) column->addSpacing(14);
    column->addWidget(row);
    steps_.push_back(row);
  }
  column->addSpacing(26);

  readButton_ = new chrome::WorkspaceToolbarButton(this);
  readButton_->setText(QStringLiteral("Read iPhone Layout"));
  readButton_->setAccessibleName(QStringLiteral("Read iPhone Layout"));
  readButton_->setAccessibleDescription(
      QStringLiteral("Reads your iPhone Home Screen layout over the cable. Nothing on your iPhone is changed."));
  readButton_->setMaterial(chrome::GuidedButtonMaterial{true, chrome::GuidedButtonMaterial::Neutral::toolbar, 21,
                                                        canvas::CornerStyle::continuous});
  readButton_->setFont(chrome::WorkspaceFont::medium13());
  readButton_->setLabelColor(primaryText());
  readButton_->setFixedHeight(42);
  column->addWidget(readButton_);
  // Looks up action_ at the moment of the click, so setAction can replace it without a new
  // connection.
  connect(readButton_, &QAbstractButton::clicked, this, [this] { action_.perform(); });
}

void WorkspaceStartCard::setAction(WorkspaceReadAction action) {
  action_ = std::move(action);
  // Loading is asked for once, here. The caller has to call setAction again when loading starts or
  // ends for the button to follow. An action without an isLoading function leaves the button
  // enabled.
  readButton_->setEnabled(!(action_.isLoading && action_.isLoading()));
}

// Paints the panel over the card's whole area; Qt paints the child widgets afterwards, on top of
// it.
void WorkspaceStartCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  chrome::paintWorkspaceForegroundPanel(painter, *this, QRectF(rect()));
}

}  // namespace tessaloom::ui::window
