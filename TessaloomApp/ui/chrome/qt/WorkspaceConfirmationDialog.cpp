/*
 * Asks a yes-or-no question in the dialog shell and reports the answer through one callback: true
 * from the action button, false from the cancel button. Escape takes the cancel path because the
 * shell clicks that button for it. The dialog stays as it is after an answer, so hiding it is up
 * to the receiver.
 */
#include "TessaloomApp/ui/chrome/qt/WorkspaceConfirmationDialog.h"

#include <memory>
#include <utility>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/chrome/WorkspaceDialogContent.h"
#include "TessaloomApp/ui/chrome/qt/GuidedButtonMaterialPainter.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"

namespace tessaloom::ui::chrome {

WorkspaceConfirmationDialog::WorkspaceConfirmationDialog(const QString& title, const QString& message,
                                                         const QString& actionTitle, const QString& cancelTitle,
                                                         double height, std::function<void(bool)> respond,
                                                         QWidget* parent)
    : WorkspaceDialogShell(title, WorkspaceConfirmationDialogContent::symbol, kWorkspaceDialogWidth, height, false,
                           parent) {
  message_ = new WorkspaceDialogParagraph(message, WorkspaceFont::regular14(),
                                          canvas::toQColor(canvas::ColorRole::text), 3, this);
  content().addWidget(message_);
  cancel_ = new WorkspaceDialogButton(cancelTitle, {false, false}, this);
  action_ = new WorkspaceDialogButton(actionTitle, {true, false}, this);
  actions().addWidget(cancel_);
  actions().addWidget(action_);
  // No default button is set, although the action is drawn as primary; the shell then swallows
  // Return.
  setCancelButton(cancel_);
  // Both connections hold the same function object, so any state inside it is common to the two
  // answers, and it lives as long as either connection.
  auto shared = std::make_shared<std::function<void(bool)>>(std::move(respond));
  connect(cancel_, &QAbstractButton::clicked, this, [shared] {
    if (*shared) (*shared)(false);
  });
  connect(action_, &QAbstractButton::clicked, this, [shared] {
    if (*shared) (*shared)(true);
  });
}

}  // namespace tessaloom::ui::chrome
