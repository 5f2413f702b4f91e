// The notice after a Read: the phone reports the order of items but not their exact places,
// so the draft fills each page from the top left. A "Don’t show this again" box, stored at
// once when ticked, and "Got it" (Return) to close.
#pragma once

#include <QCheckBox>
#include <functional>

#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogButtonStyle.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogShell.h"

namespace tessaloom::ui::window {

class WorkspaceReadReconstructionDialog final : public chrome::WorkspaceDialogShell {
  Q_OBJECT
 public:
  // `setDontShowAgain` stores the box's value whenever the owner changes it.
  WorkspaceReadReconstructionDialog(bool dontShowAgain, std::function<void(bool)> setDontShowAgain,
                                    std::function<void()> dismiss, QWidget* parent = nullptr);

  // The stored value changed elsewhere.
  void setDontShowAgain(bool dontShowAgain);
  QCheckBox& dontShowAgainBox() const { return *box_; }
  chrome::WorkspaceDialogButton& gotItButton() const { return *gotIt_; }

 private:
  QCheckBox* box_;
  chrome::WorkspaceDialogButton* gotIt_;
};

}  // namespace tessaloom::ui::window
