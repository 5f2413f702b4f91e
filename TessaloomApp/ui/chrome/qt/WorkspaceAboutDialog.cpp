/*
 * Fills the dialog shell with a row of two parts, the application's icon and a column of name,
 * version and summary, and adds one button that reports dismissal. The texts are worked out once,
 * in the constructor, while the icon is looked up at each paint. The dialog doesn't hide itself:
 * that is left to the callback.
 */
#include "TessaloomApp/ui/chrome/qt/WorkspaceAboutDialog.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QVBoxLayout>
#include <utility>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/chrome/WorkspaceDialogContent.h"
#include "TessaloomApp/ui/chrome/qt/GuidedButtonMaterialPainter.h"
#include "TessaloomApp/ui/chrome/qt/PlainLabel.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/ui/qtbridge/QtText.h"

namespace tessaloom::ui::chrome {

namespace {

using qtbridge::qt;

constexpr int kIconSide = 72;

// The application's icon, scaled smoothly into 72 × 72 points; hidden from accessibility.
class ApplicationIconView final : public QWidget {
 public:
  explicit ApplicationIconView(QWidget* parent) : QWidget(parent) {
    setFixedSize(kIconSide, kIconSide);
    setAccessibleName(QString());
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QIcon icon = QGuiApplication::windowIcon();
    // Without an application icon the square stays empty but keeps its place, so the text column
    // doesn't shift.
    if (icon.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    icon.paint(&painter, rect());
  }
};

}  // namespace

WorkspaceAboutDialog::WorkspaceAboutDialog(const plist::Dictionary& info, std::function<void()> dismiss,
                                           QWidget* parent)
    : WorkspaceDialogShell(qt(WorkspaceAboutDialogContent::title), std::nullopt, kWorkspaceDialogWidth,
                           WorkspaceAboutDialogContent::height, false, parent) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(18);
  row->setAlignment(Qt::AlignTop);
  row->addWidget(new ApplicationIconView(this), 0, Qt::AlignTop);

  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(9);
  name_ = plainLabel(qt(WorkspaceAboutDialogContent::name), WorkspaceFont::medium18(),
                     canvas::toQColor(canvas::ColorRole::text), this);
  version_ = plainLabel(QString::fromStdString(WorkspaceAboutDialogContent::versionLine(info)),
                        WorkspaceFont::regular13(), canvas::toQColor(canvas::ColorRole::secondaryText), this);
  // A version line wider than the column wraps instead of being cut off.
  version_->setWordWrap(true);
  summary_ = new WorkspaceDialogParagraph(qt(WorkspaceAboutDialogContent::summary), WorkspaceFont::regular14(),
                                          canvas::toQColor(canvas::ColorRole::text), 0, this);
  column->addWidget(name_);
  column->addWidget(version_);
  column->addWidget(summary_);
  // The stretch gives the column all the width the icon leaves, which is the width the version and
  // summary wrap to.
  row->addLayout(column, 1);
  // Adding the row moves its widgets from the dialog, their first parent, to the shell's scrolled
  // body.
  content().addLayout(row);

  close_ = new WorkspaceDialogButton(qt(WorkspaceAboutDialogContent::closeTitle), {true, false}, this);
  actions().addWidget(close_);
  // Return clicks Close. No cancel button is set, so the shell doesn't handle Escape itself and
  // passes it on.
  setDefaultButton(close_);
  connect(close_, &QAbstractButton::clicked, this, [dismiss = std::move(dismiss)] {
    if (dismiss) dismiss();
  });
}

}  // namespace tessaloom::ui::chrome
