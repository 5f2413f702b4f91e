/*
 * Offers a list of named devices in a combo box and hands the chosen position to a callback. The
 * constructor fills the hand-painted picker, seeds its selection and then keeps a copy of the
 * current index in step through the picker's change signal. Both buttons share the one callback:
 * cancelling passes no value, and reading passes the index held at the moment of the click.
 */
#include "TessaloomApp/ui/chrome/qt/WorkspaceReadDeviceDialog.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <memory>
#include <utility>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/chrome/WorkspaceDialogContent.h"
#include "TessaloomApp/ui/chrome/qt/GuidedButtonMaterialPainter.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/ui/qtbridge/QtText.h"

namespace tessaloom::ui::chrome {

namespace {

using qtbridge::qt;

constexpr double kPickerHeight = 30;
constexpr double kPickerRadius = 7;
constexpr double kPickerPadding = 10;
constexpr double kChevronWidth = 18;

}  // namespace

// The fixed vertical policy holds the picker at the height of its size hint while its width
// follows the layout. Without a focus policy, neither Tab nor a click gives it keyboard focus.
WorkspaceDialogPicker::WorkspaceDialogPicker(QWidget* parent) : QComboBox(parent) {
  setFont(WorkspaceFont::regular13());
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The list shows names exactly as given, in the dialog's colours.
  view()->setStyleSheet(QStringLiteral("QAbstractItemView { background: %1; color: %2; border: 1px solid %3; "
                                       "selection-background-color: %4; selection-color: %2; "
                                       "outline: 0; padding: 4px; }")
                            .arg(canvas::styleSheetColor(canvas::ColorRole::windowMiddle),
                                 canvas::styleSheetColor(canvas::ColorRole::text),
                                 canvas::styleSheetColor(canvas::ColorRole::listBorder),
                                 canvas::styleSheetColor(canvas::ColorRole::listSelection)));
  // Cutting the middle keeps both ends of a long name, so names that differ only in their last
  // characters stay distinguishable.
  view()->setTextElideMode(Qt::ElideMiddle);
}

QSize WorkspaceDialogPicker::sizeHint() const { return {240, static_cast<int>(kPickerHeight)}; }

// At this least width the label still gets 120 - 10 - 28 = 82 points, and longer names are elided.
QSize WorkspaceDialogPicker::minimumSizeHint() const { return {120, static_cast<int>(kPickerHeight)}; }

// Replaces the combo box's painting entirely: the base class is not called, so no native frame or
// arrow appears beneath.
void WorkspaceDialogPicker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QRectF frame(rect());
  paintGuidedButtonMaterial(painter, frame,
                            GuidedButtonMaterial{false, GuidedButtonMaterial::Neutral::toolbar, kPickerRadius,
                                                 canvas::CornerStyle::continuous});
  const QColor color = canvas::toQColor(canvas::ColorRole::text);
  // Leaves room for the chevrons on the right: a picker 240 wide gives a label from 10 to 212.
  const QRectF label = frame.adjusted(kPickerPadding, 0, -(kPickerPadding + kChevronWidth), 0);
  painter.setFont(font());
  painter.setPen(color);
  painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetricsF(font()).elidedText(currentText(), Qt::ElideMiddle, label.width()));
  // Up and down chevrons, as a pop-up picker shows.
  const QPointF centre(frame.right() - kPickerPadding - kChevronWidth / 2 + 2, frame.center().y());
  // In a 240 by 30 frame the centre is (223, 15), so the upper chevron peaks at y 9.5 and the
  // lower one at 20.5.
  QPainterPath chevrons;
  chevrons.moveTo(centre + QPointF(-3.5, -2));
  chevrons.lineTo(centre + QPointF(0, -5.5));
  chevrons.lineTo(centre + QPointF(3.5, -2));
  chevrons.moveTo(centre + QPointF(-3.5, 2));
  chevrons.lineTo(centre + QPointF(0, 5.5));
  chevrons.lineTo(centre + QPointF(3.5, 2));
  painter.setPen(
      QPen(canvas::toQColor(canvas::ColorRole::secondaryText), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // Filling an open path closes it, so a brush would turn the chevrons into triangles.
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(chevrons);
}

// The given index must be a position in the names, as it is stored without a check.
WorkspaceReadDeviceDialog::WorkspaceReadDeviceDialog(const std::vector<std::string>& names, int selectedIndex,
                                                     std::function<void(std::optional<int>)> respond, QWidget* parent)
    : WorkspaceDialogShell(qt(WorkspaceReadDeviceDialogContent::title), WorkspaceReadDeviceDialogContent::symbol,
                           kWorkspaceDialogWidth, WorkspaceReadDeviceDialogContent::height, false, parent) {
  content().setSpacing(18);
  explanation_ =
      new WorkspaceDialogParagraph(qt(WorkspaceReadDeviceDialogContent::explanation), WorkspaceFont::regular14(),
                                   canvas::toQColor(canvas::ColorRole::text), 0, this);
  content().addWidget(explanation_);
  picker_ = new WorkspaceDialogPicker(this);
  picker_->setAccessibleName(qt(WorkspaceReadDeviceDialogContent::pickerLabel));
  for (size_t index = 0; index < names.size(); ++index) {
    picker_->addItem(QString::fromStdString(names[index]), static_cast<int>(index));
  }
  // Seeding follows the loop because adding the first entry to an empty combo box already makes
  // that entry current.
  picker_->setCurrentIndex(selectedIndex);
  selectedIndex_ = selectedIndex;
  // Connected after seeding, so the changes made while filling do not arrive here. A combo box
  // reports -1 when it has no current entry; ignoring that keeps the last real choice.
  connect(picker_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) selectedIndex_ = index;
  });
  content().addWidget(picker_);

  cancel_ = new WorkspaceDialogButton(qt(WorkspaceReadDeviceDialogContent::cancelTitle), {false, false}, this);
  read_ = new WorkspaceDialogButton(qt(WorkspaceReadDeviceDialogContent::readTitle), {true, false}, this);
  actions().addWidget(cancel_);
  actions().addWidget(read_);
  setCancelButton(cancel_);
  // Both handlers need the callback, and moving it into one would leave the other without it. The
  // tests before each call matter because calling an empty std::function throws.
  auto shared = std::make_shared<std::function<void(std::optional<int>)>>(std::move(respond));
  connect(cancel_, &QAbstractButton::clicked, this, [shared] {
    if (*shared) (*shared)(std::nullopt);
  });
  connect(read_, &QAbstractButton::clicked, this, [this, shared] {
    if (*shared) (*shared)(selectedIndex_);
  });
}

}  // namespace tessaloom::ui::chrome
