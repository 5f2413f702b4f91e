/*
 * Fills the shared dialog frame with one paragraph and one button, and leaves closing to the
 * caller's closure, since the dialog does not hide or delete itself. No cancel button is
 * registered, so Escape passes through to the host, which has to handle it.
 */
#include "TessaloomApp/ui/chrome/qt/WorkspaceMessageDialog.h"

#include <utility>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/chrome/WorkspaceDialogContent.h"
#include "TessaloomApp/ui/chrome/qt/GuidedButtonMaterialPainter.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"

namespace tessaloom::ui::chrome {

WorkspaceMessageDialog::WorkspaceMessageDialog(const QString& title, const QString& message, double height,
                                               std::function<void()> dismiss, QWidget* parent)
    : WorkspaceDialogShell(title, WorkspaceMessageDialogContent::symbol, width, height, false, parent) {
  message_ = new WorkspaceDialogParagraph(message, WorkspaceFont::regular14(),
                                          canvas::toQColor(canvas::ColorRole::text), 3, this);
  content().addWidget(message_);
  close_ = new WorkspaceDialogButton(QString::fromUtf8(WorkspaceMessageDialogContent::closeTitle), {true, false}, this);
  actions().addWidget(close_);
  setDefaultButton(close_);
  // The closure is moved into the connection and lives as long as the button and dialog do. It
  // runs on each click, so the receiver must tolerate repeats.
  connect(close_, &QAbstractButton::clicked, this, [dismiss = std::move(dismiss)] {
    if (dismiss) dismiss();
  });
}

}  // namespace tessaloom::ui::chrome
