// The panel that follows an Apply: while it runs, the current step with a spinner and no
// button; once it ended, the outcome with its symbol and a Done button bound to Return. It
// reads only the presentation it is given and changes in place when that changes.
#pragma once

#include <functional>

#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogButtonStyle.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogShell.h"
#include "TessaloomApp/ui/window/WorkspaceWriteStatusContent.h"
#include "TessaloomApp/workspace/WorkspaceApplyPresentation.h"

namespace tessaloom::ui::window {

class WorkspaceWriteStatus final : public chrome::WorkspaceDialogShell {
  Q_OBJECT
 public:
  // `dismiss` is what Done calls; the window makes it do nothing while the Apply runs.
  WorkspaceWriteStatus(const workspace::WorkspaceWritePresentation& presentation, std::function<void()> dismiss,
                       QWidget* parent = nullptr);

  void setPresentation(const workspace::WorkspaceWritePresentation& presentation);
  const WorkspaceWriteStatusContent& shown() const { return content_; }
  // Escape and the panel's close control may close it only once the Apply ended.
  bool isDismissible() const { return content_.dismissible; }

  QWidget& progress() const { return *progress_; }
  const chrome::WorkspaceDialogParagraph& body() const { return *body_; }
  const chrome::WorkspaceDialogParagraph& footer() const { return *footer_; }
  chrome::WorkspaceDialogButton& doneButton() const { return *done_; }

 private:
  WorkspaceWriteStatusContent content_;
  QWidget* progress_;
  chrome::WorkspaceDialogParagraph* body_;
  chrome::WorkspaceDialogParagraph* footer_;
  chrome::WorkspaceDialogButton* done_;
};

}  // namespace tessaloom::ui::window
