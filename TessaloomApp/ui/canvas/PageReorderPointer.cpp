/*
 * Routes each event through a fixed chain of tests in which the first rule that settles it returns
 * pass or swallow, so reordering the tests changes behaviour. Workspace, window and Escape checks
 * come first, then blocked windows, a running marquee press, the walkthrough, zoom and wheel,
 * context clicks, renaming, and finally the open folder or the bare canvas. The rules share
 * consumedClick_, which a swallowed mouse-down sets so that its mouse-up is swallowed too. Pointer
 * rules remember the window point before they deliver or schedule anything, because a delayed
 * refresh compares against it.
 */
#include "TessaloomApp/ui/canvas/PageReorderPointer.h"

#include <chrono>
#include <utility>

namespace tessaloom::ui::canvas {

using T = PointerEventType;

namespace {

// Pointer motion and keys fall to the default, so the walkthrough test in route treats mouse moves
// separately and lets them through during a carry.
bool isMouseButtonOrGesture(PointerEventType type) {
  switch (type) {
    case T::leftMouseDown:
    case T::leftMouseUp:
    case T::leftMouseDragged:
    case T::rightMouseDown:
    case T::rightMouseUp:
    case T::otherMouseDown:
    case T::otherMouseUp:
    case T::scrollWheel:
    case T::magnify: return true;
    default: return false;
  }
}

}  // namespace

PageReorderPointer::PageReorderPointer(CanvasHost& scrollView, exec::MainExecutor& executor)
    : scrollView_(&scrollView), executor_(executor), self_(std::make_shared<PageReorderPointer*>(this)) {}

// Emptying the shared handle lets work that still holds it find null instead of a dangling
// pointer.
PageReorderPointer::~PageReorderPointer() { *self_ = nullptr; }

Routing PageReorderPointer::route(const PointerEvent& event, WindowId window, bool replaying) {
  // This copy keeps one configuration alive for the whole event, even when a callback below
  // installs another.
  const auto config = configuration_;
  if (invalidated_ || !config || !config->isWorkspaceActive || !scrollView_->hasScrollView()) return Routing::pass;
  if (scrollView_->scrollViewWindow() != window) return Routing::pass;
  const bool inWindow = event.window == window;
  // Escape is tested before the event's own window and before the blocked-window test, so neither
  // can keep it from handleEscape.
  if (handleEscape(event)) return Routing::swallow;

  const Point point = event.windowPoint;
  if (!replaying && !inWindow) {
    if (event.type == T::mouseMoved) {
      clearHover();
      stopFolderEdgePaging();
    }
    return Routing::pass;
  }

  // A blocked window drops the marquee press without replaying its click. Clearing consumedClick_
  // with it stops a later mouse-up from being swallowed for a press that no longer exists.
  if (isWindowBlocked(window)) {
    if (marqueePress_) {
      marqueePress_.reset();
      config->cancelMarquee();
      consumedClick_ = false;
    }
    clearHover();
    stopBothEdgeTimers();
    return Routing::pass;
  }

  // From here until release, drags and the mouse-up belong to the press, even over the
  // walkthrough's navigation. Other event types continue down the chain.
  if (marqueePress_) {
    if (event.type == T::leftMouseDragged) {
      rememberPointer(point);
      dragMarquee(point);
      return Routing::swallow;
    }
    if (event.type == T::leftMouseUp) {
      releaseMarquee(window, replaying, point);
      return Routing::swallow;
    }
  }

  if (config->routeWalkthroughNavigationEvent(event)) {
    consumedClick_ = false;
    clearHover();
    stopBothEdgeTimers();
    return Routing::swallow;
  }

  if (config->isWalkthroughNavigationHit(point)) {
    if (isMouseButtonOrGesture(event.type)) {
      // This mouse-up returns before mouseUpRule, so the flag is cleared here; left set, it would
      // swallow the next click's mouse-up.
      if (event.type == T::leftMouseUp) consumedClick_ = false;
      clearHover();
      stopBothEdgeTimers();
      return Routing::pass;
    }
    // While something is carried, the move continues down the chain so the carry can still follow
    // the pointer across the navigation.
    if (event.type == T::mouseMoved && !config->isCarrying) {
      clearHover();
      return Routing::pass;
    }
  }

  // A replayed press was already observed when it first came through, before the marquee rule took
  // it, so it is not reported twice.
  if (!replayingDeferredMarqueeClick_) config->observeWorkspaceClick(event, window);

  switch (event.type) {
    case T::mouseEntered:
    case T::mouseExited: return Routing::pass;
    case T::magnify: {
      CanvasHost* magnifier = magnifyingScrollView();
      if (magnifier && magnifier->allowsMagnification() && magnifier->magnifierContains(point)) {
        rememberPointer(point);
        magnifier->magnify(event);
        schedulePointerRefresh(event, window, false);
        return Routing::swallow;
      }
      break;
    }
    case T::scrollWheel:
      if (handleScrollWheel(event)) return Routing::swallow;
      break;
    case T::rightMouseUp:
      if (consumedSecondaryClick_) {
        consumedSecondaryClick_ = false;
        return Routing::swallow;
      }
      break;
    default: break;
  }

  // A control-click counts as a context click. Standing before the renaming rule, this also works
  // while a name is being edited.
  if (event.type == T::rightMouseDown || (event.type == T::leftMouseDown && event.modifiers.control)) {
    return contextClick(event);
  }

  if (config->isRenaming) return renamingRule(event);

  // This precedes the folder branch, so a press may start a workspace marquee with a folder open,
  // provided the configuration allows that point.
  if (workspaceMarqueePressRule(event) == Routing::swallow) return Routing::swallow;

  if (config->isFolderOpen) {
    switch (event.type) {
      case T::leftMouseDown: return openFolderClick(event, window);
      case T::leftMouseUp:
        if (!consumedClick_) return Routing::pass;
        consumedClick_ = false;
        return Routing::swallow;
      case T::mouseMoved:
      case T::leftMouseDragged: return openFolderMotion(event);
      case T::keyDown: return folderKeyDown(event, window);
      default: return Routing::pass;
    }
  }

  switch (event.type) {
    case T::leftMouseDown: return canvasClick(event, window);
    case T::leftMouseUp: return mouseUpRule();
    case T::mouseMoved:
    case T::leftMouseDragged: return canvasMotion(event, window);
    case T::scrollWheel:
    case T::magnify:
      // The canvas may scroll or zoom under a still pointer, so the position is delivered again
      // after the widgets have had the event.
      rememberPointer(point);
      schedulePointerRefresh(event, window, false);
      return Routing::pass;
    default: return Routing::pass;
  }
}

Routing PageReorderPointer::renamingRule(const PointerEvent& event) {
  const auto config = configuration_;
  const Point point = event.windowPoint;
  switch (event.type) {
    case T::mouseMoved:
    case T::leftMouseDragged:
      clearHover();
      stopPageEdgePaging();
      return Routing::pass;
    case T::leftMouseUp:
      if (!consumedClick_) return Routing::pass;
      consumedClick_ = false;
      return Routing::swallow;
    case T::leftMouseDown: {
      // A press outside the visible document gives no point and so counts as outside the name
      // field, which ends the rename. A control there still receives the press; elsewhere both
      // press and release are swallowed.
      const auto document = documentPoint(point);
      if (document && config->renameFieldContains(*document)) return Routing::pass;
      config->cancelRename();
      if (isOverControl(point)) return Routing::pass;
      consumedClick_ = true;
      return Routing::swallow;
    }
    default: return Routing::pass;
  }
}

Routing PageReorderPointer::workspaceMarqueePressRule(const PointerEvent& event) {
  const auto config = configuration_;
  const Point point = event.windowPoint;
  if (event.type != T::leftMouseDown || replayingDeferredMarqueeClick_ || event.buttonNumber != 0 ||
      config->isCarrying || event.clickCount != 1 || isOverControl(point) || event.modifiers.any()) {
    return Routing::pass;
  }
  const auto start = config->workspaceMarqueePoint(point);
  if (!start || !config->workspaceMarqueeStartAllowed(point)) return Routing::pass;
  // The event is kept because a press that never becomes a marquee has to be replayed as an
  // ordinary click. Double clicks, modified clicks and presses during a carry were turned away
  // above and reach the later rules directly.
  marqueePress_ = MarqueePress{editor::ItemGroupSource::workspace(), *start, false, std::nullopt, event, false};
  consumedClick_ = true;
  rememberPointer(point);
  return Routing::swallow;
}

Routing PageReorderPointer::folderKeyDown(const PointerEvent& event, WindowId window) {
  const auto config = configuration_;
  const bool closesDraft = event.keyCode == KeyCode::returnKey || event.keyCode == KeyCode::keypadEnter;
  if (windowIsKey(window) && closesDraft && !config->isFolderNaming && config->isDraftFolderOpen) {
    config->collapseFolder(std::nullopt);
    return Routing::swallow;
  }
  return Routing::pass;
}

Routing PageReorderPointer::canvasMotion(const PointerEvent& event, WindowId window) {
  const Point point = event.windowPoint;
  rememberPointer(point);
  if (event.type == T::leftMouseDragged && marqueePress_) {
    dragMarquee(point);
    return Routing::swallow;
  }
  deliverPointer(false, point);
  // Ownership is asked after delivery and reads the current configuration, so a carry that ended
  // during delivery no longer swallows the motion.
  return pointerOwnsCanvas(point) ? Routing::swallow : Routing::pass;
}

// A primary mouse-up reaches the widgets exactly when no primary mouse-down before it was
// consumed; the mouse-up of a click that prepared a folder drop starts its wait.
Routing PageReorderPointer::mouseUpRule() {
  if (!consumedClick_) return Routing::pass;
  if (folderDropAwaitingMouseUp_ && pendingFolderDrop_) {
    // Clearing the flag keeps a second mouse-up from posting the same drop again. The closure
    // shares ownership of the work and reads cancelled only when the delay ends: with an interval
    // of 0.5 s, a release at 10.0 s runs the drop no earlier than 10.5 s, and a cancellation
    // before then stops it.
    folderDropAwaitingMouseUp_ = false;
    auto work = pendingFolderDrop_;
    const auto delay = std::chrono::duration_cast<exec::Clock::duration>(
        std::chrono::duration<double>(scrollView_->doubleClickInterval()));
    executor_.postAfter(delay, [work] {
      if (!work->cancelled) work->body();
    });
  }
  consumedClick_ = false;
  return Routing::swallow;
}

Routing PageReorderPointer::openFolderMotion(const PointerEvent& event) {
  const auto config = configuration_;
  const Point point = event.windowPoint;
  rememberPointer(point);
  const auto document = documentPoint(point);
  const auto bank = config->bankPoint(point);
  // The Bank wins when both conversions give a point, and inBank tells the callbacks which
  // coordinates they receive.
  const auto target = bank ? bank : document;
  const bool inBank = bank.has_value();
  if (target && (config->isItemCarrying || config->isGroupCarrying)) {
    if (config->isGroupCarrying) {
      const auto destination = config->groupDestinationAtPoint(*target, inBank);
      config->moveGroup(*target, destination, inBank);
    } else {
      config->moveItem(*target, inBank);
    }
    // The edge is measured where the folder is anchored, not where the pointer was resolved. With
    // the folder in the document and the pointer only over the Bank, there is no edge point and
    // hence no paging direction.
    const auto edgePoint = config->isFolderAnchoredInBank ? bank : document;
    const auto direction = edgePoint ? config->folderEdgeDirection(*edgePoint) : std::nullopt;
    updateFolderEdgePaging(direction, mediaTime());
    clearHover();
    stopPageEdgePaging();
    return pointerOwnsCanvas(point) ? Routing::swallow : Routing::pass;
  }
  updateFolderEdgePaging(std::nullopt, mediaTime());
  clearHover();
  stopPageEdgePaging();
  return Routing::pass;
}

std::optional<model::Point> PageReorderPointer::documentPoint(Point windowPoint) const {
  if (!scrollView_->hasScrollView() || !scrollView_->hasDocumentView() || !scrollView_->scrollViewWindow()) {
    return std::nullopt;
  }
  if (!scrollView_->isDocumentViewShown() || !windowPoint.isFinite()) return std::nullopt;
  const auto document = scrollView_->windowToDocument(windowPoint);
  if (!document || !document->isFinite()) return std::nullopt;
  if (!scrollView_->documentVisibleRect().contains(*document)) return std::nullopt;
  return document;
}

void PageReorderPointer::rememberPointer(Point windowPoint) {
  lastWindowPoint_ = windowPoint;
  const auto window = scrollView_->hasScrollView() ? scrollView_->scrollViewWindow() : std::nullopt;
  // Without a window the screen point is cleared, so it never describes an older position than the
  // window point.
  lastScreenPoint_ = window ? scrollView_->windowToScreen(*window, windowPoint) : std::nullopt;
}

bool PageReorderPointer::isOverControl(Point windowPoint) const {
  if (configuration_ && configuration_->isWalkthroughNavigationHit(windowPoint)) return true;
  if (!scrollView_->hasScrollView()) return false;
  const auto window = scrollView_->scrollViewWindow();
  return window && scrollView_->isControlAt(*window, windowPoint);
}

bool PageReorderPointer::acceptsPointer(Point windowPoint) const {
  if (!configuration_ || !configuration_->isWorkspaceActive || !scrollView_->hasScrollView()) return false;
  const auto window = scrollView_->scrollViewWindow();
  return window && scrollView_->contentViewContains(*window, windowPoint) && scrollView_->isKeyWindow(*window) &&
         !isWindowBlocked(*window);
}

bool PageReorderPointer::pointerOwnsCanvas(Point windowPoint) const {
  return configuration_ && configuration_->isCarrying && scrollView_->hasScrollView() &&
         scrollView_->hasDocumentView() && acceptsPointer(windowPoint);
}

CanvasHost* PageReorderPointer::magnifyingScrollView() const {
  return scrollView_->hasScrollView() ? scrollView_ : nullptr;
}

// Call rememberPointer with the same point first, or the refresh is dropped. A refresh captured at
// (10, 20) does nothing if (12, 20) has been remembered by the time it runs. The window is checked
// again because it may have closed or lost the scroll view meanwhile.
void PageReorderPointer::schedulePointerRefresh(const PointerEvent& event, WindowId window, bool refresh) {
  const Point captured = event.windowPoint;
  postWeakly([captured, window, refresh](PageReorderPointer& pointer) {
    CanvasHost& host = *pointer.scrollView_;
    if (!host.windowExists(window) || !host.hasScrollView() || host.scrollViewWindow() != window) return;
    if (pointer.lastWindowPoint_ != captured) return;
    pointer.deliverPointer(refresh, captured);
  });
}

void PageReorderPointer::stopBothEdgeTimers() {
  stopPageEdgePaging();
  stopFolderEdgePaging();
}

bool PageReorderPointer::windowIsKey(WindowId window) const { return scrollView_->isKeyWindow(window); }

// Unlike acceptsPointer, this asks only about position, so it also holds in an inactive or blocked
// window.
bool PageReorderPointer::contentContains(Point windowPoint) const {
  if (!scrollView_->hasScrollView()) return false;
  const auto window = scrollView_->scrollViewWindow();
  return window && scrollView_->contentViewContains(*window, windowPoint);
}

}  // namespace tessaloom::ui::canvas
