// A question before something the owner may not want: the title with the
// "exclamationmark.circle" symbol, the message, the cancel button (Escape) and the primary
// action button, which has no key, so Return does nothing.
#pragma once

#include <functional>

#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogButtonStyle.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogShell.h"

namespace tessaloom::ui::chrome {

class WorkspaceConfirmationDialog final : public WorkspaceDialogShell {
  Q_OBJECT
 public:
  // `respond` hears true for the action and false for cancel.
  WorkspaceConfirmationDialog(const QString& title, const QString& message, const QString& actionTitle,
                              const QString& cancelTitle, double height, std::function<void(bool)> respond,
                              QWidget* parent = nullptr);

  const QString& message() const { return message_->text(); }
  WorkspaceDialogButton& cancelButton() const { return *cancel_; }
  WorkspaceDialogButton& actionButton() const { return *action_; }

 private:
  WorkspaceDialogParagraph* message_;
  WorkspaceDialogButton* cancel_;
  WorkspaceDialogButton* action_;
};

}  // namespace tessaloom::ui::chrome
