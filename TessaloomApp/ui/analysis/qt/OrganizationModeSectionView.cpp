#include "TessaloomApp/ui/analysis/qt/OrganizationModeSectionView.h"

#include <QFontMetricsF>
#include <QVBoxLayout>
#include <cmath>

#include "TessaloomApp/ui/analysis/OrganizationModeSection.h"
#include "TessaloomApp/ui/analysis/qt/PanelWidgets.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"

namespace tessaloom::ui::analysis {

namespace {

const QColor kHeaderColor(255, 255, 255, 204);       // white at 80 %
const QColor kDescriptionColor(255, 255, 255, 184);  // white at 72 %
constexpr int kDescriptionLines = 3;
constexpr int kDescriptionMinimumHeight = 42;
constexpr int kBlankRowHeight = 18;

}  // namespace

OrganizationModeSectionView::OrganizationModeSectionView(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);

  auto* header = new QHBoxLayout;
  header->setSpacing(6);
  QLabel* title = panelLabel(chrome::WorkspaceFont::medium14(), kHeaderColor, false, this);
  title->setText(QString::fromLatin1(OrganizationModeText::header));
  header->addWidget(title, 0, Qt::AlignVCenter);
  helpSlot_ = new QWidget(this);
  helpSlot_->setFixedSize(20, 20);
  header->addWidget(helpSlot_, 0, Qt::AlignVCenter);
  header->addStretch(1);
  column->addLayout(header);

  picker_ = new OrganizationModePicker(this);
  column->addWidget(picker_);

  description_ = panelLabel(chrome::WorkspaceFont::regular12(), kDescriptionColor, true, this);
  const QFontMetricsF metrics(description_->font());
  description_->setMinimumHeight(kDescriptionMinimumHeight);
  description_->setMaximumHeight(
      std::max(kDescriptionMinimumHeight, static_cast<int>(std::ceil(metrics.lineSpacing() * kDescriptionLines))));
  column->addWidget(description_);

  auto* blank = new QWidget(this);
  blank->setFixedHeight(kBlankRowHeight);
  column->addWidget(blank);
}

void OrganizationModeSectionView::refresh(editor::OrganizationMode mode, const std::string& description) {
  picker_->setMode(mode);
  const QString text = QString::fromStdString(description);
  description_->setText(text);
  picker_->setAccessibleDescription(text);
}

void OrganizationModeSectionView::setHelpButton(QWidget* button) {
  if (button == nullptr) return;
  button->setParent(helpSlot_);
  button->setGeometry(QRect(QPoint(0, 0), helpSlot_->size()));
  button->show();
}

}  // namespace tessaloom::ui::analysis
