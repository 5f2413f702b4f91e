// The question before an Apply writes to the phone: "Apply to <device>?", what the Apply
// replaces (or the untested-iOS warning), how to go back, and two buttons. Escape answers
// no; the approve button has no key, so Return applies nothing.
#pragma once

#include <functional>

#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogButtonStyle.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogShell.h"
#include "TessaloomApp/ui/window/WorkspaceWritePromptContent.h"

namespace tessaloom::workspace {
struct WorkspaceWritePrompt;
}

namespace tessaloom::ui::window {

class WorkspaceWritePromptDialog final : public chrome::WorkspaceDialogShell {
  Q_OBJECT
 public:
  // `respond` hears true for the approve button and false for Cancel (or Escape).
  WorkspaceWritePromptDialog(const workspace::WorkspaceWritePrompt& prompt, std::function<void(bool)> respond,
                             QWidget* parent = nullptr);

  const chrome::WorkspaceDialogParagraph& message() const { return *message_; }
  // None without a revert note.
  const chrome::WorkspaceDialogParagraph* revertNote() const { return revertNote_; }
  chrome::WorkspaceDialogButton& cancelButton() const { return *cancel_; }
  chrome::WorkspaceDialogButton& approveButton() const { return *approve_; }

 private:
  chrome::WorkspaceDialogParagraph* message_;
  chrome::WorkspaceDialogParagraph* revertNote_ = nullptr;
  chrome::WorkspaceDialogButton* cancel_;
  chrome::WorkspaceDialogButton* approve_;
};

// Runs the write prompt modally over the application at the prompt's width and height (the
// model's write confirmation); true only when the owner chose to apply.
bool runWritePrompt(const workspace::WorkspaceWritePrompt& prompt, QWidget* window);

}  // namespace tessaloom::ui::window
