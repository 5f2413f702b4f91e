// The card over the empty pages column that invites the owner to make the first Read and
// says what that involves, with a Read button that does what the top bar's does.
#pragma once

#include <QWidget>

#include "TessaloomApp/ui/chrome/qt/WorkspaceToolbarButton.h"
#include "TessaloomApp/ui/window/WorkspaceReadAction.h"

namespace tessaloom::ui::window {

class WorkspaceStartCard final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 340;

  explicit WorkspaceStartCard(QWidget* parent = nullptr);

  // The Read action; the button is disabled while it is loading.
  void setAction(WorkspaceReadAction action);
  chrome::WorkspaceToolbarButton& readButton() const { return *readButton_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  WorkspaceReadAction action_;
  chrome::WorkspaceToolbarButton* readButton_;
};

}  // namespace tessaloom::ui::window
