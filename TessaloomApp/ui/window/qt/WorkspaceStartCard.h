// The card over the empty pages column that invites the owner to make the first Read and
// says what that involves, with a Read button that does what the top bar's does.
#pragma once

#include <QLabel>
#include <QWidget>
#include <vector>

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
  QLabel& titleLabel() const { return *title_; }
  QLabel& explanationLabel() const { return *explanation_; }
  // The numbered steps, each one element for assistive technology.
  const std::vector<QWidget*>& steps() const { return steps_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  WorkspaceReadAction action_;
  QLabel* title_;
  QLabel* explanation_;
  std::vector<QWidget*> steps_;
  chrome::WorkspaceToolbarButton* readButton_;
};

}  // namespace tessaloom::ui::window
