// The chooser of the USB-connected iPhone a Read reads: one picker entry per connected
// device, in the caller's order, with the presenter's entry selected. "Cancel" (Escape)
// answers none; "Read iPhone" answers the selected index and has no key.
#pragma once

#include <QComboBox>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogButtonStyle.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogShell.h"

namespace tessaloom::ui::chrome {

// The dialog's picker: the chosen name over the plain button material, with a chevron.
class WorkspaceDialogPicker final : public QComboBox {
  Q_OBJECT
 public:
  explicit WorkspaceDialogPicker(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class WorkspaceReadDeviceDialog final : public WorkspaceDialogShell {
  Q_OBJECT
 public:
  WorkspaceReadDeviceDialog(const std::vector<std::string>& names, int selectedIndex,
                            std::function<void(std::optional<int>)> respond, QWidget* parent = nullptr);

  // The seeded index until the owner picks an entry.
  int selectedIndex() const { return selectedIndex_; }
  WorkspaceDialogPicker& picker() const { return *picker_; }
  const WorkspaceDialogParagraph& explanation() const { return *explanation_; }
  WorkspaceDialogButton& cancelButton() const { return *cancel_; }
  WorkspaceDialogButton& readButton() const { return *read_; }

 private:
  int selectedIndex_ = 0;
  WorkspaceDialogParagraph* explanation_;
  WorkspaceDialogPicker* picker_;
  WorkspaceDialogButton* cancel_;
  WorkspaceDialogButton* read_;
};

}  // namespace tessaloom::ui::chrome
