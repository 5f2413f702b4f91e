/*
 * Builds the section's widgets once, in the constructor, and afterwards changes only their texts,
 * looks and visibility in refresh(). State arrives there as a PhoneDataView, is turned into
 * descriptions by syncPhoneDataButton(), phoneDataStatusRow() and showsCancelRow(), and is copied
 * into the widgets, so no wording or phase logic is decided here. Clicks travel the other way,
 * straight to the model's analysis operations, and change nothing in the section themselves. The
 * constructor does not call refresh(), so the owner has to do that before the rows show real
 * state.
 */
#include "TessaloomApp/ui/analysis/qt/PhoneDataSectionView.h"

#include <QHBoxLayout>
#include <utility>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"

namespace tessaloom::ui::analysis {

namespace {

const QColor kButtonLabel(247, 247, 251);
const QColor kDetailColor(255, 255, 255, 184);  // white at 72 %
const QColor kTitleColor(240, 241, 245);
const QColor kCancelColor(174, 189, 235);

}  // namespace

// The header gives the widget pointers no initial value and the accessors dereference them
// unchecked, so each one must be assigned here. The widgets have Qt parents, which delete them;
// the pointers own nothing.
PhoneDataSectionView::PhoneDataSectionView(std::shared_ptr<workspace::WorkspaceModel> model, exec::MainExecutor& main,
                                           QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  syncButton_ = new GuidedActionButton(this);
  syncButton_->setObjectName(QString::fromLatin1(PhoneDataText::syncButtonIdentifier));
  // Taken from model_ because the parameter has been moved from and is empty by now. Holding it
  // weakly keeps the two click handlers from becoming further owners of the model.
  std::weak_ptr<workspace::WorkspaceModel> weakModel = model_;
  connect(syncButton_, &QAbstractButton::clicked, this, [weakModel] {
    if (auto model = weakModel.lock()) model->analysis().syncPhoneData();
  });
  column->addWidget(syncButton_);

  statusRow_ = new QWidget(this);
  auto* row = new QHBoxLayout(statusRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(7);
  // The stretch under the symbol holds it at the top beside the title when detail lines make the
  // row taller.
  auto* symbolSlot = new QVBoxLayout;
  symbolSlot->setContentsMargins(0, 2, 0, 0);
  statusSymbol_ = new SymbolView(15, statusRow_);
  symbolSlot->addWidget(statusSymbol_);
  symbolSlot->addStretch(1);
  row->addLayout(symbolSlot);
  // Kept as a member because refresh() appends detail labels to it later.
  detailColumn_ = new QVBoxLayout;
  detailColumn_->setSpacing(3);
  statusTitle_ = new chrome::ElidedTextLabel(statusRow_);
  statusTitle_->setFont(chrome::WorkspaceFont::medium13());
  QPalette titlePalette = statusTitle_->palette();
  titlePalette.setColor(QPalette::WindowText, kTitleColor);
  statusTitle_->setPalette(titlePalette);
  detailColumn_->addWidget(statusTitle_);
  row->addLayout(detailColumn_, 1);
  // The 16-point button sits 2 points in on each side of a 20-point slot (2 + 16 + 2). Hiding the
  // slot hides the button with it.
  helpSlot_ = new QWidget(statusRow_);
  helpSlot_->setFixedSize(20, 20);
  helpButton_ = new canvas::HelpButton(main, helpSlot_);
  helpButton_->setGeometry(2, 2, 16, 16);
  helpButton_->updateView(
      {QString::fromLatin1(PhoneDataText::helpTitle), QString::fromUtf8(PhoneDataText::helpText), false, nullptr});
  row->addWidget(helpSlot_, 0, Qt::AlignTop);
  column->addWidget(statusRow_);

  cancelRow_ = new QWidget(this);
  auto* cancelLayout = new QHBoxLayout(cancelRow_);
  cancelLayout->setContentsMargins(0, 0, 0, 0);
  cancelLayout->addStretch(1);
  cancelButton_ = new TextButton(QString::fromLatin1(PhoneDataText::cancel), chrome::WorkspaceFont::regular12(),
                                 kCancelColor, cancelRow_);
  cancelButton_->setAccessibleName(QString::fromLatin1(PhoneDataText::cancel));
  cancelButton_->setAccessibleDescription(QString::fromLatin1(PhoneDataText::cancelHint));
  connect(cancelButton_, &QAbstractButton::clicked, this, [weakModel] {
    if (auto model = weakModel.lock()) model->analysis().cancelPhoneSync();
  });
  cancelLayout->addWidget(cancelButton_);
  column->addWidget(cancelRow_);

  fullDiskAccessCard_ = new QWidget(this);
  auto* card = new QVBoxLayout(fullDiskAccessCard_);
  card->setContentsMargins(0, 0, 0, 0);
  card->setSpacing(7);
  QLabel* explanation = panelLabel(chrome::WorkspaceFont::regular12(),
                                   canvas::toQColor(canvas::ColorRole::secondaryText), true, fullDiskAccessCard_);
  explanation->setText(QString::fromUtf8(PhoneDataText::fullDiskAccessExplanation));
  card->addWidget(explanation);
  QLabel* nextStep =
      panelLabel(chrome::WorkspaceFont::regular12(), canvas::toQColor(PhoneDataText::fullDiskAccessNextStepColor), true,
                 fullDiskAccessCard_);
  nextStep->setText(QString::fromUtf8(PhoneDataText::fullDiskAccessNextStep));
  card->addWidget(nextStep);
  column->addWidget(fullDiskAccessCard_);
}

// Asks isHidden() rather than isVisible(), so a line counts as shown even while the window around
// it is not on screen.
std::vector<QLabel*> PhoneDataSectionView::detailLines() const {
  std::vector<QLabel*> shown;
  for (QLabel* label : details_) {
    if (!label->isHidden()) shown.push_back(label);
  }
  return shown;
}

void PhoneDataSectionView::refresh(const PhoneDataView& view, const ActivityDateFormat& dates) {
  const SyncPhoneDataButton button = syncPhoneDataButton(view);
  // Starts from a default look each time, so a trailing symbol set by an earlier refresh does not
  // linger when this one has none.
  GuidedActionButton::Look look;
  look.title = QString::fromStdString(button.title);
  look.font = chrome::WorkspaceFont::medium13();
  look.labelColor = kButtonLabel;
  look.showsSpinner = button.showsSpinner;
  look.spinnerColor = kButtonLabel;
  if (button.showsTrailingSymbol) look.trailingSymbol = PhoneDataText::syncSymbol;
  look.trailingSymbolSide = 12;
  look.spacing = 9;
  look.material = button.material;
  look.opacity = button.opacity;
  syncButton_->setLook(look);
  syncButton_->setEnabled(button.enabled);
  syncButton_->setAccessibleName(look.title);
  syncButton_->setAccessibleDescription(QString::fromStdString(button.accessibilityHint));

  const std::optional<PhoneDataStatusRow> status = phoneDataStatusRow(view, dates);
  statusRow_->setVisible(status.has_value());
  if (status) {
    statusSymbol_->setVisible(status->symbol.has_value());
    statusSymbol_->setSymbol(status->symbol, canvas::toQColor(status->symbolColor));
    statusTitle_->setFullText(QString::fromStdString(status->title));
    statusTitle_->setAccessibleDescription(QString::fromStdString(status->accessibilityHint));
    // Labels are added when needed and never removed. After three lines and then one, labels 1 and
    // 2 stay hidden; a later status with two lines reuses label 1 and creates nothing.
    while (details_.size() < status->detailLines.size()) {
      QLabel* label = panelLabel(chrome::WorkspaceFont::regular12(), kDetailColor, true, statusRow_);
      detailColumn_->addWidget(label);
      details_.push_back(label);
    }
    // Runs over the labels, not the lines, so that surplus labels get hidden. The text is set only
    // for shown ones, as a surplus index would read past the end of detailLines.
    for (size_t index = 0; index < details_.size(); ++index) {
      const bool shown = index < status->detailLines.size();
      details_[index]->setVisible(shown);
      if (shown) details_[index]->setText(QString::fromStdString(status->detailLines[index]));
    }
    helpSlot_->setVisible(status->showsHelp);
  }
  // The Cancel row and the permission card do not depend on the status, so either can show while
  // the status row is hidden.
  cancelRow_->setVisible(showsCancelRow(view.phase));
  fullDiskAccessCard_->setVisible(view.activityReadNeedsAccess);
}

}  // namespace tessaloom::ui::analysis
