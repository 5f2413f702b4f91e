// The Privacy page: what Tessaloom keeps on this computer (naming its real data folder), what
// goes over the internet, and the way to delete all of its local data.
//
// The page only presents and confirms. Pressing "Delete Tessaloom Data…" asks the window
// whether deleting may run now: a refusal becomes the status line and nothing opens;
// otherwise the status is cleared and the confirmation comes up as a sheet on the window,
// its message led by the warning about an unconfirmed earlier iPhone change when there is
// one. Confirming starts the deletion on the window's executor; the button stays disabled
// until it ends, and its sentence becomes the status line. Leaving the page does not stop
// a running deletion; its sentence then goes nowhere.
#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/chrome/qt/WorkspaceConfirmationDialog.h"
#include "TessaloomApp/ui/pages/qt/WorkspacePageFrame.h"
#include "TessaloomApp/ui/window/WorkspaceDestinations.h"

namespace tessaloom::ui::shell {

class WorkspacePrivacyView final : public QWidget {
  Q_OBJECT
 public:
  explicit WorkspacePrivacyView(window::WorkspacePrivacyPageInputs inputs, QWidget* parent = nullptr);
  ~WorkspacePrivacyView() override;

  WorkspacePageFrame& frame() const { return *frame_; }
  QAbstractButton& deleteButton() const { return *deleteButton_; }
  // The status line under the button; hidden while there is no status.
  QLabel& statusLabel() const { return *status_; }
  const std::optional<std::string>& status() const { return statusText_; }
  bool isDeleting() const { return deleting_; }
  // The confirmation while it shows; null otherwise.
  chrome::WorkspaceConfirmationDialog* confirmation() const { return confirmation_; }
  // The card's texts, top to bottom, as the page shows them.
  std::vector<QLabel*> texts() const;

  // The delete button's action.
  void requestDelete();
  // The confirmation's answer.
  void respondToConfirmation(bool confirmed);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setStatus(std::optional<std::string> status);
  void setDeleting(bool deleting);
  void closeConfirmation();

  window::WorkspacePrivacyPageInputs inputs_;
  WorkspacePageFrame* frame_;
  QAbstractButton* deleteButton_;
  QLabel* status_;
  std::optional<std::string> statusText_;
  std::optional<std::string> warning_;
  bool deleting_ = false;
  QPointer<QDialog> sheet_;
  QPointer<chrome::WorkspaceConfirmationDialog> confirmation_;
};

}  // namespace tessaloom::ui::shell
