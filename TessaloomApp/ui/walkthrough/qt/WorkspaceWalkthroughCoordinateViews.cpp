/*
 * Stretches a transparent widget over its parent and turns changes of the widget's geometry,
 * visibility or parent into one deferred notice. The view's own events arrive in event() and the
 * parent's in eventFilter(); both ask coordinateChange_ for a turn, and its due signal runs the
 * subclass's deliverCoordinateChange(), which calls the owner's callback. followed_ is the parent
 * whose events are filtered, and it must be switched together with the parent.
 */
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughCoordinateViews.h"

#include <QEvent>
#include <QMetaObject>

#include "TessaloomApp/ui/canvas/qt/WorkspaceWalkthroughAnchorGeometry.h"

namespace tessaloom::ui::walkthrough {

WorkspaceWalkthroughCoordinateView::WorkspaceWalkthroughCoordinateView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  // On the view's own turn: a view destroyed before the turn comes is told nothing.
  connect(&coordinateChange_, &qtbridge::NextTurnSignal::due, this, [this] { deliverCoordinateChange(); });
  // The geometry set here can already request a notice. It is delivered on a later turn, when the
  // subclass that overrides deliverCoordinateChange() is fully constructed.
  followParent();
  show();
}

WorkspaceWalkthroughCoordinateView::~WorkspaceWalkthroughCoordinateView() {
  if (followed_ != nullptr) followed_->removeEventFilter(this);
}

bool WorkspaceWalkthroughCoordinateView::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ParentAboutToChange:
      // followParent() overwrites followed_ without taking the old filter off, so it has to come
      // off here.
      if (followed_ != nullptr) followed_->removeEventFilter(this);
      followed_ = nullptr;
      break;
    case QEvent::ParentChange:
      followParent();
      scheduleCoordinateChange();
      break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide: scheduleCoordinateChange(); break;
    default: break;
  }
  return QWidget::event(event);
}

bool WorkspaceWalkthroughCoordinateView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == followed_) {
    // A new geometry sends the view its own Resize, which schedules the notice. A move of the
    // parent leaves the view's geometry as it is, so that one is requested explicitly.
    if (event->type() == QEvent::Resize) setGeometry(followed_->rect());
    if (event->type() == QEvent::Move && followsParentMoves()) scheduleCoordinateChange();
  }
  return QWidget::eventFilter(watched, event);
}

void WorkspaceWalkthroughCoordinateView::followParent() {
  followed_ = parentWidget();
  if (followed_ == nullptr) return;
  followed_->installEventFilter(this);
  setGeometry(followed_->rect());
}

void WorkspaceWalkthroughCoordinateView::scheduleCoordinateChange() { coordinateChange_.request(); }

void WorkspaceWalkthroughAnchorCoordinateView::deliverCoordinateChange() {
  if (!onCoordinateChange) return;
  // A view taken out of its window has become a window of its own.
  const std::function<void(QWidget*)> callback = onCoordinateChange;
  callback(window() != this ? this : nullptr);
}

void WorkspaceWalkthroughOverlayCoordinateView::deliverCoordinateChange() {
  if (!onCoordinateChange) return;
  // The copy keeps the function alive if the callback replaces onCoordinateChange while it runs.
  const std::function<void(QWidget&)> callback = onCoordinateChange;
  callback(*this);
}

WorkspaceWalkthroughOverlayCoordinateView* installWalkthroughOverlayCoordinateProbe(
    QWidget& host, canvas::WorkspaceWalkthroughAnchorGeometry& geometry) {
  auto* view = new WorkspaceWalkthroughOverlayCoordinateView(&host);
  view->onCoordinateChange = [weak = QPointer<canvas::WorkspaceWalkthroughAnchorGeometry>(&geometry)](QWidget& moved) {
    if (weak != nullptr) weak->overlayCoordinateViewChanged(moved);
  };
  geometry.registerOverlayCoordinateView(*view);
  return view;
}

}  // namespace tessaloom::ui::walkthrough
