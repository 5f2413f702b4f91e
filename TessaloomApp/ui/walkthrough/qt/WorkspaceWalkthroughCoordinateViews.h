// The probe widgets the walkthrough measures in: one under the workspace content (or the pages
// column) in which the anchors' rectangles are kept, and one under the callout overlay in which
// the callout is placed. Each covers its parent, is transparent and takes no clicks, and tells
// its owner of every move, resize and change of window on a later turn of the event loop,
// never from inside the change itself; several changes before that turn are told once. The
// callout's probe is also told when its parent moves: the callout follows the visible part of
// a scrolled workspace, while the anchors' rectangles scroll with the content they are kept in.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "TessaloomApp/ui/qtbridge/NextTurnSignal.h"

namespace tessaloom::ui::canvas {
class WorkspaceWalkthroughAnchorGeometry;
}

namespace tessaloom::ui::walkthrough {

class WorkspaceWalkthroughCoordinateView : public QWidget {
 public:
  explicit WorkspaceWalkthroughCoordinateView(QWidget* parent);
  ~WorkspaceWalkthroughCoordinateView() override;

  // A change is waiting for the next turn of the event loop.
  bool hasPendingCoordinateChange() const { return coordinateChange_.pending(); }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Runs on the turn after a change, while the view exists.
  virtual void deliverCoordinateChange() = 0;
  // Whether a move of the parent counts as a change of the view.
  virtual bool followsParentMoves() const { return false; }

 private:
  void scheduleCoordinateChange();
  void followParent();

  QPointer<QWidget> followed_;
  qtbridge::NextTurnSignal coordinateChange_;
};

// Where the anchors' rectangles are kept.
class WorkspaceWalkthroughAnchorCoordinateView final : public WorkspaceWalkthroughCoordinateView {
 public:
  using WorkspaceWalkthroughCoordinateView::WorkspaceWalkthroughCoordinateView;

  // Given the view while it is inside a window, null once it has left it.
  std::function<void(QWidget* view)> onCoordinateChange;

 protected:
  void deliverCoordinateChange() override;
};

// Where the callout is placed.
class WorkspaceWalkthroughOverlayCoordinateView final : public WorkspaceWalkthroughCoordinateView {
 public:
  using WorkspaceWalkthroughCoordinateView::WorkspaceWalkthroughCoordinateView;

  std::function<void(QWidget& view)> onCoordinateChange;

 protected:
  void deliverCoordinateChange() override;
  bool followsParentMoves() const override { return true; }
};

// Puts an overlay coordinate view over `host` and makes it `geometry`'s overlay coordinate
// view; its changes reach `geometry` while `geometry` exists. The view belongs to `host`.
WorkspaceWalkthroughOverlayCoordinateView* installWalkthroughOverlayCoordinateProbe(
    QWidget& host, canvas::WorkspaceWalkthroughAnchorGeometry& geometry);

}  // namespace tessaloom::ui::walkthrough
