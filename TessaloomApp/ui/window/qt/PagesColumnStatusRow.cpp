/*
 * Builds the row's widgets once in the constructor; afterwards setStatus is the one way to change
 * them. It stores the whole status and pushes its texts, visibility and enabled flags into the
 * widgets. The button handlers are connected once and look up their closure in status_ at the
 * moment of the click, so a new status needs no reconnecting, and a button whose closure is empty
 * does nothing.
 */
#include "TessaloomApp/ui/window/qt/PagesColumnStatusRow.h"

#include <QFont>
#include <QHBoxLayout>
#include <QPalette>
#include <utility>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"

namespace tessaloom::ui::window {
namespace {

constexpr int kHelpSide = 20;
constexpr int kNavigationSpacing = 8;

// The size is in pixels, not points, so the text does not grow with the screen's dots-per-inch
// setting and keeps its proportion to the fixed-height row.
QFont workspaceFont(int pixelSize) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(pixelSize);
  return font;
}

}  // namespace

PagesColumnStatusRow::PagesColumnStatusRow(exec::MainExecutor& main, QWidget* parent)
    : QWidget(parent),
      helpButton_(new canvas::HelpButton(main, this)),
      statusText_(new chrome::ElidedTextLabel(this)),
      cancelButton_(new QPushButton(QStringLiteral("Cancel"), this)),
      previousButton_(new ChevronButton("chevron.left", this)),
      nextButton_(new ChevronButton("chevron.right", this)) {
  // The height is that of the chevrons even while they are hidden, so the row does not jump when
  // navigation appears.
  setFixedHeight(kHeight);

  helpButton_->setFixedSize(kHelpSide, kHelpSide);

  statusText_->setFont(workspaceFont(12));
  QPalette secondary = statusText_->palette();
  secondary.setColor(QPalette::WindowText, canvas::toQColor(canvas::ColorRole::secondaryText));
  statusText_->setPalette(secondary);
  // Preferred lets the layout give the text less width than it asks for when the column is narrow.
  statusText_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

  // A link-style button: coloured text, no bezel.
  cancelButton_->setFlat(true);
  cancelButton_->setFont(workspaceFont(12));
  cancelButton_->setCursor(Qt::PointingHandCursor);
  cancelButton_->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; border: none; background: transparent; padding: 0; }"
                     "QPushButton:pressed { color: %2; }")
          .arg(canvas::styleSheetColor(canvas::ColorRole::statusLink),
               canvas::styleSheetColor(canvas::ColorRole::statusLinkPressed)));
  cancelButton_->setToolTip(
      QStringLiteral("Stop this Read. Your draft and earlier Read are kept, and the iPhone is not changed."));
  cancelButton_->setAccessibleName(QStringLiteral("Cancel Read"));
  // Hidden explicitly, so that showing the row does not bring the button up before a status asks
  // for it.
  cancelButton_->hide();
  connect(cancelButton_, &QPushButton::clicked, this, [this] {
    if (status_.cancel) status_.cancel();
  });

  previousButton_->setAccessibleName(QStringLiteral("Previous pages"));
  previousButton_->setAccessibleDescription(QStringLiteral("Show the previous Home Screen page."));
  nextButton_->setAccessibleName(QStringLiteral("Next pages"));
  nextButton_->setAccessibleDescription(QStringLiteral("Show the next Home Screen page."));
  previousButton_->hide();
  nextButton_->hide();
  connect(previousButton_, &QAbstractButton::clicked, this, [this] {
    if (status_.previous) status_.previous();
  });
  connect(nextButton_, &QAbstractButton::clicked, this, [this] {
    if (status_.next) status_.next();
  });

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kSpacing);
  row->addWidget(helpButton_, 0, Qt::AlignVCenter);
  row->addWidget(statusText_, 0, Qt::AlignVCenter);
  row->addWidget(cancelButton_, 0, Qt::AlignVCenter);
  // The stretch takes the spare width and so keeps the chevrons at the right edge, however short
  // the status text is.
  row->addStretch(1);
  auto* navigation = new QHBoxLayout;
  navigation->setContentsMargins(0, 0, 0, 0);
  navigation->setSpacing(kNavigationSpacing);
  navigation->addWidget(previousButton_);
  navigation->addWidget(nextButton_);
  row->addLayout(navigation);
}

void PagesColumnStatusRow::setStatus(PagesColumnStatus status) {
  // Handing the help button a value closes a bubble the user opened, so it is handed one
  // only when its texts change.
  const bool helpChanged = !helpShown_ || status.helpTitle != status_.helpTitle || status.helpText != status_.helpText;
  // The comparison above has to come first, since this overwrites the texts it compares with. From
  // here on only status_ may be read, because the argument has been moved from.
  status_ = std::move(status);
  // The first call passes even with empty texts: they equal those of the default status_, but
  // helpShown_ is still false.
  if (helpChanged) {
    helpButton_->updateView({.title = QString::fromStdString(status_.helpTitle),
                             .help = QString::fromStdString(status_.helpText),
                             .isPresented = false,
                             .onDismiss = {}});
    helpShown_ = true;
  }
  statusText_->setFullText(QString::fromStdString(status_.readStatusText));
  cancelButton_->setVisible(status_.cancelShown);
  previousButton_->setVisible(status_.navigationShown);
  nextButton_->setVisible(status_.navigationShown);
  previousButton_->setEnabled(status_.previousEnabled);
  nextButton_->setEnabled(status_.nextEnabled);
}

QSize PagesColumnStatusRow::sizeHint() const { return {QWidget::sizeHint().width(), kHeight}; }

}  // namespace tessaloom::ui::window
