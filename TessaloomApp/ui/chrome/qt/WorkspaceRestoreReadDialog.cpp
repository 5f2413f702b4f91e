/*
 * Shows a list of rows, lets one id be selected and hands it to a callback. Rows only paint
 * themselves and report clicks; the dialog changes their checked states, so the marks follow its
 * stored id. Confirming is disabled until the first selection, and no later step clears that
 * selection, so a click on the confirm button finds an id. Cancelling passes no value.
 */
#include "TessaloomApp/ui/chrome/qt/WorkspaceRestoreReadDialog.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <memory>
#include <utility>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"
#include "TessaloomApp/ui/chrome/WorkspaceDialogContent.h"
#include "TessaloomApp/ui/chrome/qt/GuidedButtonMaterialPainter.h"
#include "TessaloomApp/ui/chrome/qt/PlainLabel.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/ui/qtbridge/QtText.h"
#include "TessaloomApp/ui/qtbridge/SymbolIcons.h"

namespace tessaloom::ui::chrome {

namespace {

using qtbridge::qt;

constexpr double kRowHorizontalPadding = 12;
constexpr double kRowVerticalPadding = 8;
constexpr double kRowTextSpacing = 2;
constexpr double kRowRadius = 8;
constexpr double kCheckmarkSide = 14;
constexpr double kCheckmarkGap = 10;

}  // namespace

// The body reads the stored row, since the parameter has been moved from by then.
WorkspaceRestoreReadRow::WorkspaceRestoreReadRow(workspace::WorkspaceRestoreReadDialog::Row row, QWidget* parent)
    : QAbstractButton(parent), row_(std::move(row)) {
  // Setting the checked state does nothing on a button that is not checkable, so select() depends
  // on this.
  setCheckable(true);
  setFocusPolicy(Qt::NoFocus);
  // A disabled button emits no click, which keeps an unavailable row from being selected by the
  // user.
  setEnabled(row_.available);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setText(qt(row_.title));
  setAccessibleName(qt(row_.title));
  setAccessibleDescription(qt(row_.detail));
}

// Adds up the same paddings and line heights that paintEvent lays out, so the two must change
// together. Rounding up keeps a fractional height from being cut: lines of 16.4 and 15.3 give
// 49.7, hence 50.
QSize WorkspaceRestoreReadRow::sizeHint() const {
  const double height = 2 * kRowVerticalPadding + QFontMetricsF(WorkspaceFont::regular14()).height() + kRowTextSpacing +
                        QFontMetricsF(WorkspaceFont::regular13()).height();
  return {200, static_cast<int>(std::ceil(height))};
}

// With no least width the row can shrink with the dialog; its texts are elided instead.
QSize WorkspaceRestoreReadRow::minimumSizeHint() const { return {0, sizeHint().height()}; }

void WorkspaceRestoreReadRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // The opacity applies to everything painted after it, so an unavailable row fades as a whole.
  painter.setOpacity(row_.available ? 1.0 : 0.5);
  const QRectF frame(rect());
  painter.fillPath(
      canvas::roundedRectPath(frame, kRowRadius),
      canvas::toQColor(isChecked() ? canvas::ColorRole::restoreRowFillChecked : canvas::ColorRole::restoreRowFill));

  // The checkmark takes its space from the text. In a row 300 wide the text ends at 288 unchecked,
  // but at 288 - 14 - 10 = 264 checked, so a long title may be cut only once selected.
  double textRight = frame.right() - kRowHorizontalPadding;
  if (isChecked()) {
    const QRectF mark(textRight - kCheckmarkSide, frame.center().y() - kCheckmarkSide / 2, kCheckmarkSide,
                      kCheckmarkSide);
    qtbridge::paintSymbol(painter, WorkspaceRestoreReadDialogContent::selectionSymbol, mark,
                          canvas::toQColor(canvas::ColorRole::accent));
    textRight = mark.left() - kCheckmarkGap;
  }
  const double left = frame.left() + kRowHorizontalPadding;
  // A checked row narrower than 48 would give a negative width; zero is used instead.
  const double width = std::max(0.0, textRight - left);
  const QFont titleFont = WorkspaceFont::regular14();
  const QFont detailFont = WorkspaceFont::regular13();
  const QFontMetricsF titleMetrics(titleFont);
  const QFontMetricsF detailMetrics(detailFont);
  const QRectF title(left, frame.top() + kRowVerticalPadding, width, titleMetrics.height());
  const QRectF detail(left, title.bottom() + kRowTextSpacing, width, detailMetrics.height());
  painter.setFont(titleFont);
  painter.setPen(canvas::toQColor(canvas::ColorRole::text));
  painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   titleMetrics.elidedText(qt(row_.title), Qt::ElideRight, width));
  painter.setFont(detailFont);
  painter.setPen(canvas::toQColor(canvas::ColorRole::secondaryText));
  painter.drawText(detail, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   detailMetrics.elidedText(qt(row_.detail), Qt::ElideRight, width));
}

WorkspaceRestoreReadDialog::WorkspaceRestoreReadDialog(std::vector<Row> rows,
                                                       std::function<void(std::optional<std::string>)> respond,
                                                       QWidget* parent)
    : WorkspaceDialogShell(qt(WorkspaceRestoreReadDialogContent::title), WorkspaceRestoreReadDialogContent::symbol,
                           kWorkspaceDialogWidth, WorkspaceRestoreReadDialogContent::height, false, parent) {
  content().setSpacing(14);
  explanation_ =
      new WorkspaceDialogParagraph(qt(WorkspaceRestoreReadDialogContent::explanation), WorkspaceFont::regular14(),
                                   canvas::toQColor(canvas::ColorRole::text), 0, this);
  content().addWidget(explanation_);
  // Without rows the loop below adds nothing and the confirm button stays disabled, so only
  // cancelling can answer.
  if (rows.empty()) {
    empty_ = plainLabel(qt(WorkspaceRestoreReadDialogContent::emptyText), WorkspaceFont::regular13(),
                        canvas::toQColor(canvas::ColorRole::secondaryText), this);
    empty_->setWordWrap(true);
    content().addWidget(empty_);
  }
  auto* list = new QVBoxLayout;
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(6);
  for (Row& row : rows) {
    auto* button = new WorkspaceRestoreReadRow(std::move(row), this);
    // The row has been moved into its button by now, so the id is read from the button at the
    // click. The button is a child of the dialog, as is the selection it drives.
    connect(button, &QAbstractButton::clicked, this, [this, button] { select(button->row().id); });
    list->addWidget(button);
    rows_.push_back(button);
  }
  content().addLayout(list);

  cancel_ = new WorkspaceDialogButton(qt(WorkspaceRestoreReadDialogContent::cancelTitle), {false, false}, this);
  restore_ = new WorkspaceDialogButton(qt(WorkspaceRestoreReadDialogContent::restoreTitle), {true, false}, this);
  restore_->setEnabled(false);
  actions().addWidget(cancel_);
  actions().addWidget(restore_);
  setCancelButton(cancel_);
  // One shared callback serves both handlers, and each tests it first because an empty one would
  // throw when called.
  auto shared = std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(respond));
  connect(cancel_, &QAbstractButton::clicked, this, [shared] {
    if (*shared) (*shared)(std::nullopt);
  });
  connect(restore_, &QAbstractButton::clicked, this, [this, shared] {
    if (*shared) (*shared)(selectedID_);
  });
}

// Records the id before updating the marks. Every row with an equal id is checked, so ids need to
// be distinct for a single mark. Clicking the selected row again changes nothing, because rows do
// not toggle themselves.
void WorkspaceRestoreReadDialog::select(const std::string& id) {
  selectedID_ = id;
  for (WorkspaceRestoreReadRow* row : rows_) row->setChecked(row->row().id == id);
  restore_->setEnabled(true);
}

}  // namespace tessaloom::ui::chrome
