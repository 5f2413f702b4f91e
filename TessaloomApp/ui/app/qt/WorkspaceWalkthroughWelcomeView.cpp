/*
 * Builds the welcome dialog as a child widget, paints the dimmed backdrop and the dialog's shadow
 * behind it, and keeps it centred. The owner's choices leave through the three callbacks given to
 * the constructor, any of which may be empty. Changes from outside come in through the two
 * setters, which update the controls without calling those callbacks.
 */
#include "TessaloomApp/ui/app/qt/WorkspaceWalkthroughWelcomeView.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <QSignalBlocker>
#include <utility>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/chrome/qt/GuidedButtonMaterialPainter.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceSurfaces.h"
#include "TessaloomApp/ui/qtbridge/QtText.h"

namespace tessaloom::ui::walkthrough {

namespace {

using Content = WorkspaceWalkthroughWelcomeContent;
using qtbridge::qt;

// How far the dialog's shadow spreads, in points.
constexpr int kShadowRings = 18;

}  // namespace

WorkspaceWalkthroughWelcomeView::WorkspaceWalkthroughWelcomeView(bool doNotShowAgain,
                                                                 std::function<void(bool)> setDoNotShowAgain,
                                                                 bool canStart, std::function<void()> start,
                                                                 std::function<void()> skip, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("walkthrough.welcome"));
  dialog_ = new chrome::WorkspaceDialogShell(qt(Content::title), std::string(Content::symbol), Content::width,
                                             Content::height, false, this);

  const QColor primary = canvas::toQColor(canvas::ColorRole::text);
  QVBoxLayout& column = dialog_->content();
  column.setSpacing(14);
  column.addWidget(new chrome::WorkspaceDialogParagraph(
      qt(Content::question), chrome::WorkspaceFont::system(18, QFont::Medium), primary, 0, dialog_));
  column.addWidget(new chrome::WorkspaceDialogParagraph(
      qt(Content::explanation), chrome::WorkspaceFont::system(14, QFont::Normal), primary, 0, dialog_));
  box_ = new chrome::WorkspaceDialogCheckBox(qt(Content::doNotShowAgainTitle), dialog_);
  box_->setObjectName(QStringLiteral("walkthrough.choice.doNotShowAgain"));
  box_->setAccessibleDescription(qt(Content::doNotShowAgainHint));
  // Set before the signal is connected, so that showing the stored choice does not store it again.
  box_->setChecked(doNotShowAgain);
  connect(box_, &QCheckBox::toggled, this, [store = std::move(setDoNotShowAgain)](bool checked) {
    if (store) store(checked);
  });
  column.addWidget(box_, 0, Qt::AlignLeft);

  goStraight_ = new chrome::WorkspaceDialogButton(qt(Content::goStraightTitle), {false, false}, dialog_);
  goStraight_->setObjectName(QStringLiteral("walkthrough.choice.goStraight"));
  start_ = new chrome::WorkspaceDialogButton(qt(Content::startTitle), {true, false}, dialog_);
  start_->setObjectName(QStringLiteral("walkthrough.choice.start"));
  dialog_->actions().addWidget(goStraight_);
  dialog_->actions().addWidget(start_);
  dialog_->setCancelButton(goStraight_);
  dialog_->setDefaultButton(start_);
  connect(goStraight_, &QAbstractButton::clicked, this, [skip = std::move(skip)] {
    if (skip) skip();
  });
  connect(start_, &QAbstractButton::clicked, this, [start = std::move(start)] {
    if (start) start();
  });
  // Comes last because it needs the start button to exist; the first state and later changes thus
  // take the same path.
  setCanStart(canStart);
}

void WorkspaceWalkthroughWelcomeView::setDoNotShowAgain(bool doNotShowAgain) {
  // setChecked emits toggled when the value changes, which would send the state's own value back
  // to the store callback; the blocker silences the box until this method returns.
  const QSignalBlocker blocker(box_);
  box_->setChecked(doNotShowAgain);
}

void WorkspaceWalkthroughWelcomeView::setCanStart(bool canStart) {
  start_->setEnabled(canStart);
  // An empty string removes the tooltip, so the reason for the block shows only while the button
  // is disabled.
  start_->setToolTip(canStart ? QString() : qt(Content::startBlockedHelp));
}

void WorkspaceWalkthroughWelcomeView::paintEvent(QPaintEvent*) {
  // The backdrop of full-window pages, dimmed, over the whole window.
  QPainter painter(this);
  QLinearGradient gradient(0, 0, 0, height());
  gradient.setStops(chrome::workspaceBackgroundStops());
  painter.fillRect(rect(), gradient);
  painter.fillRect(rect(), canvas::toQColor(canvas::ColorRole::welcomeDim));
  // The dialog stands off it as a panel would: a soft shadow below and a hairline rim.
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // The dialog is a direct child, so its geometry is already in this widget's coordinates, and it
  // is drawn over whatever is painted here beneath it.
  const QRectF panel = QRectF(dialog_->geometry());
  // Each ring is a filled rectangle one point larger on every side and shifted 6 down, so points
  // near the panel are covered by more rings than those further out. The last, 18, reaches 18 to
  // the sides, 12 above and 24 below.
  for (int ring = 1; ring <= kShadowRings; ++ring) {
    painter.setBrush(canvas::toQColor(canvas::ColorRole::welcomeShadow));
    painter.drawRoundedRect(panel.adjusted(-ring, -ring + 6, ring, ring + 6), ring, ring);
  }
  painter.setPen(QPen(canvas::toQColor(canvas::ColorRole::dialogRule), 1));
  painter.setBrush(Qt::NoBrush);
  // A one-point pen is centred on its path, so moving the path out by half a point puts the whole
  // line just outside the panel, where the dialog does not cover it.
  painter.drawRect(panel.adjusted(-0.5, -0.5, 0.5, 0.5));
}

void WorkspaceWalkthroughWelcomeView::resizeEvent(QResizeEvent* event) {
  // A 560 by 340 dialog in a 1000 by 700 window goes to 220, 180. In a window narrower than the
  // dialog the offset turns negative, and both sides are cut alike.
  dialog_->move((width() - dialog_->width()) / 2, (height() - dialog_->height()) / 2);
  QWidget::resizeEvent(event);
}

void WorkspaceWalkthroughWelcomeView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Escape and Return reach the dialog's buttons.
  dialog_->setFocus(Qt::OtherFocusReason);
}

}  // namespace tessaloom::ui::walkthrough
