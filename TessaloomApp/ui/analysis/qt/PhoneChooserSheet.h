// The phone chooser: a sheet over the workspace window (a window-modal dialog) titled
// "Choose a phone" that lists the phones whose activity this computer holds, one row per
// source with a check mark at the selected one, and a Cancel button that Escape presses.
// A row asks the model to load that phone; the panel closes the sheet once the model moves
// on, and counts any other way the sheet goes as a dismissal.
#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/analysis/PhoneDataSection.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogShell.h"

namespace tessaloom::ui::analysis {

// One phone of the chooser: its name on one line and, when selected, a check mark.
class PhoneChooserRowButton final : public QAbstractButton {
  Q_OBJECT
 public:
  PhoneChooserRowButton(const PhoneChooserRow& row, QWidget* parent = nullptr);
  const PhoneChooserRow& row() const { return row_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PhoneChooserRow row_;
};

class PhoneChooserSheet final : public QDialog {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void(const std::string& sourceID)> choose;
    std::function<void()> cancel;
    // The sheet went by any other means (the window's close control).
    std::function<void()> dismissed;
  };

  PhoneChooserSheet(QWidget* window, Actions actions);

  // Shows these rows; the sheet takes the chooser's height.
  void setChooser(const PhoneChooser& chooser);
  // Closes the sheet without telling anyone; it is deleted on the next turn.
  void dismiss();

  chrome::WorkspaceDialogShell* shell() const { return shell_; }
  const std::vector<PhoneChooserRowButton*>& rows() const { return rows_; }
  QAbstractButton* cancelButton() const { return shell_ ? shell_->cancelButton() : nullptr; }

  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  Actions actions_;
  PhoneChooser shown_;
  chrome::WorkspaceDialogShell* shell_ = nullptr;
  std::vector<PhoneChooserRowButton*> rows_;
  bool dismissing_ = false;
};

}  // namespace tessaloom::ui::analysis
