// The strip across the top of the workspace window, 42 points high: the title and the Read
// button on the left, the edit and Apply buttons and the workspace menu on the right (in a
// practice session, Simulate Apply and Exit Walkthrough). It shows a WorkspaceTopBarState,
// made again on every change of the model it follows and whenever the window calls
// refresh() (for a change of the walkthrough).
#pragma once

#include <QLabel>
#include <QMenu>
#include <QWidget>
#include <memory>
#include <vector>

#include "TessaloomApp/ui/canvas/WalkthroughAnchorSink.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceMenuButton.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceToolbarButton.h"
#include "TessaloomApp/ui/qtbridge/PublishedSignal.h"
#include "TessaloomApp/ui/window/WorkspaceTopBarState.h"

class QHBoxLayout;

namespace tessaloom::ui::window {

class WorkspaceTopBar final : public QWidget {
  Q_OBJECT
 public:
  // `walkthrough` (null in the owner's window) must outlive the bar.
  WorkspaceTopBar(std::shared_ptr<workspace::WorkspaceModel> model, exec::MainExecutor& main,
                  walkthrough::WorkspaceWalkthroughCoordinator* walkthrough, WorkspaceTopBarWindow window,
                  QWidget* parent = nullptr);
  ~WorkspaceTopBar() override;

  // Shows the model's and the walkthrough's state now.
  void refresh();
  // Where the bar reports its walkthrough anchors, in window coordinates. The sink must
  // outlive the bar or be replaced first: the bar withdraws its anchors when it goes.
  void setAnchorSink(canvas::WalkthroughAnchorSink* sink);

  const WorkspaceTopBarState& state() const { return state_; }
  QLabel* titleLabel() const { return title_; }
  QLabel* sampleIndicator() const { return sampleIndicator_; }
  chrome::WorkspaceToolbarButton* readButton() const { return readButton_; }
  // The right group's buttons in order, without the menu button.
  const std::vector<chrome::WorkspaceToolbarButton*>& buttons() const { return buttons_; }
  chrome::WorkspaceMenuButton* menuButton() const { return menuButton_; }
  // The Read button's context menu as it opens now; null when it has none.
  std::unique_ptr<QMenu> makeReadContextMenu() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  // The buttons' moves within the bar move their anchors too.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void display(WorkspaceTopBarState state);
  void rebuildButtons();
  void reportAnchors();

  std::shared_ptr<workspace::WorkspaceModel> model_;
  exec::MainExecutor& main_;
  walkthrough::WorkspaceWalkthroughCoordinator* walkthrough_;
  WorkspaceTopBarWindow window_;
  WorkspaceTopBarState state_;
  qtbridge::PublishedSignal changes_;
  canvas::WalkthroughAnchorSink* anchorSink_ = nullptr;

  QWidget* titleBlock_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* sampleIndicator_ = nullptr;
  chrome::WorkspaceToolbarButton* readButton_ = nullptr;
  QHBoxLayout* rightGroup_ = nullptr;
  std::vector<chrome::WorkspaceToolbarButton*> buttons_;
  chrome::WorkspaceMenuButton* menuButton_ = nullptr;
};

}  // namespace tessaloom::ui::window
