// The chooser of a saved Read to restore: one row per saved Read (its time, and its device
// and how it relates to the phone loaded now), selectable only when it is a Read of that
// phone. "Cancel" (Escape) answers none; "Restore" answers the selected row's id, is
// disabled until a row is selected and has no key. A selection can move but not be undone.
#pragma once

#include <QAbstractButton>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogButtonStyle.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogShell.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"

namespace tessaloom::ui::chrome {

// One saved Read: its title over its detail, with a checkmark while selected.
class WorkspaceRestoreReadRow final : public QAbstractButton {
  Q_OBJECT
 public:
  WorkspaceRestoreReadRow(workspace::WorkspaceRestoreReadDialog::Row row, QWidget* parent = nullptr);

  const workspace::WorkspaceRestoreReadDialog::Row& row() const { return row_; }
  bool isSelected() const { return isChecked(); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The selection only moves through the dialog.
  void nextCheckState() override {}

 private:
  workspace::WorkspaceRestoreReadDialog::Row row_;
};

class WorkspaceRestoreReadDialog final : public WorkspaceDialogShell {
  Q_OBJECT
 public:
  using Row = workspace::WorkspaceRestoreReadDialog::Row;

  WorkspaceRestoreReadDialog(std::vector<Row> rows, std::function<void(std::optional<std::string>)> respond,
                             QWidget* parent = nullptr);

  const std::optional<std::string>& selectedID() const { return selectedID_; }
  const std::vector<WorkspaceRestoreReadRow*>& rowButtons() const { return rows_; }
  const WorkspaceDialogParagraph& explanation() const { return *explanation_; }
  // None while there are rows.
  const QLabel* emptyText() const { return empty_; }
  WorkspaceDialogButton& cancelButton() const { return *cancel_; }
  WorkspaceDialogButton& restoreButton() const { return *restore_; }

 private:
  void select(const std::string& id);

  std::optional<std::string> selectedID_;
  WorkspaceDialogParagraph* explanation_;
  QLabel* empty_ = nullptr;
  std::vector<WorkspaceRestoreReadRow*> rows_;
  WorkspaceDialogButton* cancel_;
  WorkspaceDialogButton* restore_;
};

}  // namespace tessaloom::ui::chrome
