// Why the last Read failed: the failure's message, a collapsed "Read diagnostics" group with
// the failure's one-line summary (selectable), and "Choose iPhone…" (when another connected
// phone can be chosen), "Close" (Escape) and "Retry Read" (Return). Each button first closes
// the dialog, then starts its model operation. While it shows, the dialog works out whether
// "Choose iPhone…" is offered; its texts follow the model's current failure on refresh().
#pragma once

#include <QLabel>
#include <functional>
#include <memory>
#include <stop_token>

#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogButtonStyle.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogShell.h"
#include "TessaloomApp/ui/window/WorkspaceSheetRules.h"
#include "platform/exec/MainExecutor.h"

namespace tessaloom::workspace {
class WorkspaceModel;
}

namespace tessaloom::ui::window {

class WorkspaceReadFailureDialog final : public chrome::WorkspaceDialogShell {
  Q_OBJECT
 public:
  // `close` closes the dialog (the window clears its flag). `executor` must be the model's.
  WorkspaceReadFailureDialog(std::shared_ptr<workspace::WorkspaceModel> model, exec::MainExecutor& executor,
                             std::function<void()> close, QWidget* parent = nullptr);
  // Stops working out the device choice.
  ~WorkspaceReadFailureDialog() override;

  // Shows the model's current failure and button states.
  void refresh();
  const WorkspaceReadFailureContent& shown() const { return shown_; }

  const chrome::WorkspaceDialogParagraph& message() const { return *message_; }
  // The disclosure's title button, and the group it opens (absent without a failure).
  QAbstractButton& diagnosticsToggle() const { return *toggle_; }
  QWidget& diagnosticsGroup() const { return *group_; }
  QLabel& diagnostics() const { return *diagnostics_; }
  QLabel& diagnosticsNote() const { return *note_; }
  chrome::WorkspaceDialogButton& chooseButton() const { return *choose_; }
  chrome::WorkspaceDialogButton& closeButton() const { return *close_; }
  chrome::WorkspaceDialogButton& retryButton() const { return *retry_; }

 private:
  std::shared_ptr<workspace::WorkspaceModel> model_;
  std::function<void()> closeDialog_;
  std::stop_source deviceChoice_;
  WorkspaceReadFailureContent shown_;
  chrome::WorkspaceDialogParagraph* message_;
  QWidget* disclosure_;
  QAbstractButton* toggle_;
  QWidget* group_;
  QLabel* diagnostics_;
  QLabel* note_;
  chrome::WorkspaceDialogButton* choose_;
  chrome::WorkspaceDialogButton* close_;
  chrome::WorkspaceDialogButton* retry_;
};

}  // namespace tessaloom::ui::window
