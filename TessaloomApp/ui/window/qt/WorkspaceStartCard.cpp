#include "TessaloomApp/ui/window/qt/WorkspaceStartCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "TessaloomApp/ui/chrome/qt/WorkspaceSurfaces.h"

namespace tessaloom::ui::window {

namespace {

QLabel* plainLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

// A numbered step: a 22 × 22 ringed badge and the step's text.
class StepBadge final : public QWidget {
 public:
  StepBadge(int number, QWidget* parent) : QWidget(parent), number_(number) { setFixedSize(22, 22); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, static_cast<int>(0.14 * 255)), 1));
    painter.drawEllipse(QRectF(0.5, 0.5, 21, 21));
    QFont font = painter.font();
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.setPen(QColor(178, 182, 192));
    painter.drawText(rect(), Qt::AlignCenter, QString::number(number_));
  }

 private:
  int number_;
};

}  // namespace

WorkspaceStartCard::WorkspaceStartCard(QWidget* parent) : QWidget(parent) {
  new chrome::WorkspaceForegroundTracker(this);
  setFixedWidth(kWidth);
  setAccessibleName(QStringLiteral("Start by reading your iPhone"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(28, 26, 28, 26);
  column->setSpacing(0);

  QLabel* title = plainLabel(QStringLiteral("Start by reading your iPhone"), 16, QFont::Medium, Qt::white, this);
  column->addWidget(title);
  column->addSpacing(6);
  QLabel* explanation = plainLabel(
      QStringLiteral("Tessaloom reads your Home Screen layout. Nothing on your iPhone changes until you Apply."), 12,
      QFont::Normal, QColor(178, 182, 192), this);
  explanation->setWordWrap(true);
  column->addWidget(explanation);
  column->addSpacing(22);

  const QString steps[] = {QStringLiteral("Connect your iPhone with a cable."), QStringLiteral("Unlock it."),
                           QStringLiteral("Tap Trust if your iPhone asks.")};
  for (int index = 0; index < 3; ++index) {
    auto* row = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(12);
    rowLayout->addWidget(new StepBadge(index + 1, row));
    QLabel* text = plainLabel(steps[index], 13, QFont::Normal, QColor(240, 241, 245), row);
    rowLayout->addWidget(text, 1);
    row->setAccessibleName(QStringLiteral("Step %1: %2").arg(index + 1).arg(steps[index]));
    if (index > 0) column->addSpacing(14);
    column->addWidget(row);
  }
  column->addSpacing(26);

  readButton_ = new chrome::WorkspaceToolbarButton(this);
  readButton_->setText(QStringLiteral("Read iPhone Layout"));
  readButton_->setAccessibleName(QStringLiteral("Read iPhone Layout"));
  readButton_->setAccessibleDescription(
      QStringLiteral("Reads your iPhone Home Screen layout over the cable. Nothing on your iPhone is changed."));
  readButton_->setMaterial(chrome::GuidedButtonMaterial{true, chrome::GuidedButtonMaterial::Neutral::toolbar, 21,
                                                        canvas::CornerStyle::continuous});
  readButton_->setLabelColor(QColor(240, 241, 245));
  readButton_->setFixedHeight(42);
  column->addWidget(readButton_);
  connect(readButton_, &QAbstractButton::clicked, this, [this] { action_.perform(); });
}

void WorkspaceStartCard::setAction(WorkspaceReadAction action) {
  action_ = std::move(action);
  readButton_->setEnabled(!(action_.isLoading && action_.isLoading()));
}

void WorkspaceStartCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  chrome::paintWorkspaceForegroundPanel(painter, *this, QRectF(rect()));
}

}  // namespace tessaloom::ui::window
