// A dialog that tells the owner one thing: the title with the "info.circle" symbol, the
// message, and a primary "Close" button bound to Return that calls `dismiss`.
#pragma once

#include <functional>

#include "TessaloomApp/ui/chrome/WorkspaceDialogContent.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogButtonStyle.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogShell.h"

namespace tessaloom::ui::chrome {

class WorkspaceMessageDialog final : public WorkspaceDialogShell {
  Q_OBJECT
 public:
  static constexpr double width = kWorkspaceDialogWidth;

  WorkspaceMessageDialog(const QString& title, const QString& message, double height, std::function<void()> dismiss,
                         QWidget* parent = nullptr);

  void setMessage(const QString& message) { message_->setText(message); }
  const QString& message() const { return message_->text(); }
  WorkspaceDialogButton& closeButton() const { return *close_; }

 private:
  WorkspaceDialogParagraph* message_;
  WorkspaceDialogButton* close_;
};

}  // namespace tessaloom::ui::chrome
