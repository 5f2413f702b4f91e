/*
 * Shows a window-modal sheet with one button per phone and passes the outcome to the owner through
 * optional callbacks: a chosen id, a cancel or a dismissal. The sheet does not close itself on any
 * of them; it stays up until the owner calls dismiss(). setChooser fills it and may be called
 * again while it is open, rebuilding the content when the rows differ. The dismissing_ flag tells
 * the owner's own closing apart from the user's, so that dismiss() is not reported back.
 */
#include "TessaloomApp/ui/analysis/qt/PhoneChooserSheet.h"

#include <QCloseEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

#include "TessaloomApp/ui/analysis/qt/PanelWidgets.h"
#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"
#include "TessaloomApp/ui/chrome/qt/PlainLabel.h"
#include "TessaloomApp/ui/chrome/qt/ReferenceButtonStyle.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogButtonStyle.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/ui/qtbridge/SymbolIcons.h"

namespace tessaloom::ui::analysis {

namespace {

constexpr double kRowPadding = 10;
constexpr double kChooserRowSpacing = 9;
constexpr double kChooserRowHeight = 36;
constexpr double kRowRadius = 8;
constexpr double kCheckSide = 11;
const QColor kRowText(240, 241, 245);

}  // namespace

// ---- PhoneChooserRowButton ----

PhoneChooserRowButton::PhoneChooserRowButton(const PhoneChooserRow& row, QWidget* parent)
    : QAbstractButton(parent), row_(row) {
  setFocusPolicy(Qt::NoFocus);
  setFont(chrome::WorkspaceFont::regular13());
  setText(QString::fromStdString(row.name));
  setAccessibleName(QString::fromStdString(row.name));
  setAccessibleDescription(QString::fromUtf8(PhoneDataText::chooserRowHint));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize PhoneChooserRowButton::sizeHint() const { return {200, static_cast<int>(kChooserRowHeight)}; }

QSize PhoneChooserRowButton::minimumSizeHint() const { return {0, static_cast<int>(kChooserRowHeight)}; }

void PhoneChooserRowButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QRectF frame(rect());
  painter.fillPath(canvas::roundedRectPath(frame, kRowRadius), canvas::toQColor(canvas::ColorRole::chooserRowFill));
  // The right limit of the name moves left when the checkmark is drawn. In a row 200 wide it is
  // 190, leaving 180 for the name; with the mark it is 190 - 11 - 9 = 170, leaving 160.
  double right = frame.width() - kRowPadding;
  if (row_.selected) {
    qtbridge::paintSymbol(painter, "checkmark",
                          QRectF(right - kCheckSide, frame.center().y() - kCheckSide / 2, kCheckSide, kCheckSide),
                          kRowText);
    right -= kCheckSide + kChooserRowSpacing;
  }
  const QFontMetricsF metrics(font());
  // The name is cut by hand because drawText would not add an ellipsis; the max keeps a very
  // narrow row from giving a negative width.
  const QString name = metrics.elidedText(text(), Qt::ElideRight, std::max(0.0, right - kRowPadding));
  painter.setFont(font());
  painter.setPen(kRowText);
  painter.drawText(QRectF(kRowPadding, 0, std::max(0.0, right - kRowPadding), frame.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, name);
  // Comes last so that the pressed or disabled look covers the name and checkmark too.
  chrome::ReferenceButtonStyle{isEnabled(), kRowRadius}.paintOverlay(painter, frame, isDown());
}

// ---- PhoneChooserSheet ----

PhoneChooserSheet::PhoneChooserSheet(QWidget* window, Actions actions)
    : QDialog(window ? window->window() : nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      actions_(std::move(actions)) {
  // A sheet blocks its own window only.
  setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Ties the dialog to its content's size hint: it follows a rebuilt shell of another height, and
  // the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void PhoneChooserSheet::setChooser(const PhoneChooser& chooser) {
  // Equal rows leave the current buttons alone, so a repeated update does not replace one in
  // mid-press. Just the rows are compared: a change of height alone rebuilds nothing. The null
  // test lets the first call build the shell even for an empty list.
  if (shell_ != nullptr && chooser.rows == shown_.rows) return;
  shown_ = chooser;
  if (shell_ != nullptr) {
    layout()->removeWidget(shell_);
    // Deletion is deferred because this can run inside a choose callback, while the clicked row in
    // the old shell is still emitting its signal. Taking the shell out of the layout first keeps
    // it from sharing space with the new one.
    shell_->deleteLater();
  }
  // These pointers refer to buttons the old shell owns, so they must go before the new rows are
  // added.
  rows_.clear();
  shell_ = new chrome::WorkspaceDialogShell(QString::fromUtf8(PhoneDataText::chooserTitle),
                                            std::string(PhoneDataText::chooserSymbol), PhoneDataText::chooserWidth,
                                            chooser.height, false, this);
  QVBoxLayout& content = shell_->content();
  content.setSpacing(14);
  QLabel* explanation =
      chrome::plainLabel(QString::fromUtf8(PhoneDataText::chooserExplanation), chrome::WorkspaceFont::regular13(),
                         canvas::toQColor(canvas::ColorRole::secondaryText), shell_);
  explanation->setWordWrap(true);
  content.addWidget(explanation);
  auto* list = new QWidget(shell_);
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(6);
  for (const PhoneChooserRow& row : chooser.rows) {
    auto* button = new PhoneChooserRowButton(row, list);
    // The id is copied into the handler because row refers to the caller's chooser, which need not
    // outlive this call.
    connect(button, &QAbstractButton::clicked, this, [this, id = row.sourceID] {
      if (actions_.choose) actions_.choose(id);
    });
    rows->addWidget(button);
    rows_.push_back(button);
  }
  content.addWidget(list);

  auto* cancel = new chrome::WorkspaceDialogButton(QString::fromLatin1(PhoneDataText::cancel),
                                                   chrome::WorkspaceDialogButtonStyle{false, false}, shell_);
  connect(cancel, &QAbstractButton::clicked, this, [this] {
    if (actions_.cancel) actions_.cancel();
  });
  shell_->actions().addWidget(cancel);
  // Makes this button the one the shell treats as Cancel, so Escape ends in the same callback as a
  // click on it.
  shell_->setCancelButton(cancel);
  layout()->addWidget(shell_);
  // The rows refuse focus, so the shell takes it to receive key presses; a rebuilt shell needs it
  // anew.
  shell_->setFocus();
}

void PhoneChooserSheet::dismiss() {
  // Set before hide() so that a close or reject arriving from now on is not reported to the owner
  // as the user's act.
  dismissing_ = true;
  hide();
  // Deferred deletion lets the owner call dismiss() from inside one of the sheet's callbacks. The
  // owner must drop its pointer afterwards.
  deleteLater();
}

void PhoneChooserSheet::reject() {
  // Escape reaches the shell's Cancel first; anything else that rejects is a dismissal.
  if (dismissing_) return;
  // The base reject is not called, so the sheet stays visible and the owner decides whether to
  // dismiss it.
  if (actions_.dismissed) actions_.dismissed();
}

void PhoneChooserSheet::closeEvent(QCloseEvent* event) {
  if (dismissing_) {
    event->accept();
    return;
  }
  // Refusing the event keeps the window open; the owner is told instead and closes the sheet
  // through dismiss().
  event->ignore();
  if (actions_.dismissed) actions_.dismissed();
}

}  // namespace tessaloom::ui::analysis
