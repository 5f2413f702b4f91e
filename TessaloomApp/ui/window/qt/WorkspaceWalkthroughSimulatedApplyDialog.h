// What the practice window shows in place of a real Apply: a local summary of the practice
// draft, "Back to walkthrough" (Escape) and "Finish walkthrough" (Return). Nothing is
// written to any phone.
#pragma once

#include <functional>

#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogButtonStyle.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogShell.h"
#include "TessaloomApp/ui/window/WorkspaceSheetRules.h"

namespace tessaloom::ui::window {

class WorkspaceWalkthroughSimulatedApplyDialog final : public chrome::WorkspaceDialogShell {
  Q_OBJECT
 public:
  WorkspaceWalkthroughSimulatedApplyDialog(const workspace::WorkspaceApplyChangeSummary& summary,
                                           std::function<void()> cancel, std::function<void()> finish,
                                           QWidget* parent = nullptr);

  const WorkspaceSimulatedApplyContent& shown() const { return shown_; }
  chrome::WorkspaceDialogButton& backButton() const { return *back_; }
  chrome::WorkspaceDialogButton& finishButton() const { return *finish_; }

 private:
  WorkspaceSimulatedApplyContent shown_;
  chrome::WorkspaceDialogButton* back_;
  chrome::WorkspaceDialogButton* finish_;
};

}  // namespace tessaloom::ui::window
