// How the router binds to the window that shows its scroll view and lets go of it again,
// takes over each configuration the window builds (resetting what a changed workspace
// makes stale), keeps the canvas's zoom and scroll position across a cancelled carry,
// handles Escape, and tears down.
#include "TessaloomApp/ui/canvas/PageReorderPointer.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "TessaloomLayout/model/WorkspaceCanvasGeometry.h"

namespace tessaloom::ui::canvas {

// Ties the pointer router to the window that currently shows its scroll view and carries its state
// from one configuration to the next. Attaching records the window and its mouse-moved setting,
// and detaching puts that setting back, so a change of window detaches first. Each configuration
// is kept as a shared snapshot and compared with the one before; the differences decide which
// timers, points and gestures are dropped and whether one queued refresh delivers the pointer
// again. Most window notices are posted through the executor and reach the router through a weak
// handle, while losing key status acts at once. Invalidating is final: once the flag is set,
// attaching through a configuration or a key notice is refused.
void PageReorderPointer::attachToWindow() {
  const auto window = scrollView_->hasScrollView() ? scrollView_->scrollViewWindow() : std::nullopt;
  if (!window) {
    removeEventMonitor();
    detachFromWindow();
    return;
  }
  // An empty observedWindow_ also differs, so the first attach takes this branch. A repeated
  // attach to the same window skips it, which keeps the saved mouse-moved setting from being
  // overwritten by the true written here.
  if (observedWindow_ != window) {
    // When applyConfiguration calls in, configuration_ is still the previous one, so this asks
    // whether a carry was running in the window being left. It is cancelled before that window is
    // detached.
    if (configuration_ && configuration_->isCarrying) cancelCarry(true);
    removeEventMonitor();
    detachFromWindow();
    observedWindow_ = window;
    // Must be read before the next line turns the setting on, or detaching would restore true to a
    // window that had it off.
    originalAcceptsMouseMovedEvents_ = scrollView_->acceptsMouseMovedEvents(*window);
    scrollView_->setAcceptsMouseMovedEvents(*window, true);
    mouseMoveObservation_ = scrollView_->observeAcceptsMouseMovedEvents(*window);
    windowObservers_ = scrollView_->observeWindow(*window);
  }
  ensureMouseMovedEvents();
  // Outside the branch above, so a later attach to the same window recreates whichever of the two
  // has been removed.
  if (!trackingArea_) trackingArea_ = scrollView_->addTrackingArea();
  if (!eventMonitor_) eventMonitor_ = scrollView_->addEventMonitor();
}

// Undoes what attachToWindow set up, except for the event monitor, which callers remove
// separately. Each part is skipped when absent, so detaching twice does no harm. The mouse-moved
// observation goes before the setting is restored, so the router's own write is not reported back
// to it.
void PageReorderPointer::detachFromWindow() {
  stopBothEdgeTimers();
  if (trackingArea_) {
    scrollView_->removeTrackingArea(*trackingArea_);
    trackingArea_.reset();
  }
  for (const auto token : windowObservers_) scrollView_->removeWindowObserver(token);
  windowObservers_.clear();
  if (mouseMoveObservation_) {
    scrollView_->removeAcceptsMouseMovedObservation(*mouseMoveObservation_);
    mouseMoveObservation_.reset();
  }
  // The window may already be gone, in which case there is nothing to restore. The saved setting
  // and the window are forgotten either way.
  if (observedWindow_ && scrollView_->windowExists(*observedWindow_) && originalAcceptsMouseMovedEvents_) {
    scrollView_->setAcceptsMouseMovedEvents(*observedWindow_, *originalAcceptsMouseMovedEvents_);
  }
  originalAcceptsMouseMovedEvents_.reset();
  observedWindow_.reset();
}

void PageReorderPointer::removeEventMonitor() {
  if (!eventMonitor_) return;
  scrollView_->removeEventMonitor(*eventMonitor_);
  eventMonitor_.reset();
}

// Turns mouse-moved events back on after something else has turned them off. It writes only when
// the setting is off, so the change notice caused by its own write finds it on and the cycle ends.
void PageReorderPointer::ensureMouseMovedEvents() {
  if (invalidated_ || !observedWindow_ || !scrollView_->windowExists(*observedWindow_)) return;
  if (!scrollView_->hasScrollView() || scrollView_->scrollViewWindow() != observedWindow_) return;
  if (!scrollView_->acceptsMouseMovedEvents(*observedWindow_)) {
    scrollView_->setAcceptsMouseMovedEvents(*observedWindow_, true);
  }
}

void PageReorderPointer::applyConfiguration(const Configuration& configuration) {
  if (invalidated_) return;
  const auto next = std::make_shared<const Configuration>(configuration);
  // Keeps the previous configuration alive beyond the assignment to configuration_, because the
  // comparisons further down still read it.
  const auto old = configuration_;

  // Runs for every active configuration, not just on activation, since the scroll view may have
  // moved to another window in the meantime.
  if (next->isWorkspaceActive) {
    attachToWindow();
  } else {
    // The remembered points and consumed clicks are dropped only on the step from active to
    // inactive; removing the monitor and detaching are repeated for each inactive configuration.
    if (old && old->isWorkspaceActive) {
      clearHoverInsertion(true);
      consumedClick_ = false;
      consumedSecondaryClick_ = false;
      lastWindowPoint_.reset();
      lastScreenPoint_.reset();
      lastDeliveredDocumentPoint_.reset();
    }
    removeEventMonitor();
    detachFromWindow();
  }

  const bool wasCarrying = old && old->isCarrying;
  const bool generationChanged = !old || old->generation != next->generation;
  const std::optional<Uuid> oldCarryID = old ? old->itemCarryID : std::nullopt;

  // A moved canvas under a carried page only stops the edge engines; under anything else
  // it also re-anchors the carried item at the next refresh.
  bool geometryChanged = false;
  bool pageCarriedAcrossGeometryChange = false;
  const auto snapshot = geometrySnapshot();
  // The first snapshot is adopted without counting as a change, and so is one that follows a time
  // without a window, when lastGeometry_ was empty. Going from a snapshot to none does count.
  if (!lastGeometry_ || lastGeometry_ == snapshot) {
    lastGeometry_ = snapshot;
  } else {
    lastGeometry_ = snapshot;
    if (next->isCarrying && !next->isItemCarrying) {
      stopBothEdgeTimers();
      pageCarriedAcrossGeometryChange = true;
    } else {
      geometryChanged = true;
    }
  }

  // Skipped for a page carried across a geometry change, because both edge timers were already
  // stopped above.
  if (!pageCarriedAcrossGeometryChange) {
    const bool carryKindChanged = !old || old->isItemCarrying != next->isItemCarrying;
    if (carryKindChanged) stopPageEdgePaging();
    if (geometryChanged || carryKindChanged || oldCarryID != next->itemCarryID) stopFolderEdgePaging();
  }

  // A waiting folder drop belongs to one item carry. Pickup, the end of a carry and a switch to
  // another item all change this ID and so cancel it.
  if (oldCarryID != next->itemCarryID) cancelPendingFolderDrop();

  // With the window point forgotten, the queued refresh has nothing to deliver, unless the
  // geometry changed as well and it works from the screen position instead.
  if (next->practiceCarrySeatRequest && (!old || old->practiceCarrySeatRequest != next->practiceCarrySeatRequest)) {
    lastWindowPoint_.reset();
    lastDeliveredDocumentPoint_.reset();
  }

  if (generationChanged) {
    resetScrollGesture();
    cancelPendingFolderDrop();
    stopBothEdgeTimers();
    edgePageRemainder_ = 0;
    lastDeliveredDocumentPoint_.reset();
    // The carry goes on under a new generation, so the canvas first returns to the position saved
    // under the old one. The pickup branch below then saves a fresh position, which a later cancel
    // will use.
    if (wasCarrying && next->isCarrying) {
      restoreNativePosition();
      savedNativePosition_.reset();
    }
  }

  // Calls above this line find the previous configuration in configuration_, calls below find the
  // new one. Moving the assignment changes what they act on.
  configuration_ = next;

  if (!old || old->isFolderOpen != next->isFolderOpen) {
    // handleScrollWheel turns a page only while this is false. Setting it stops a swipe already
    // under way from turning a page in the layer that has just appeared; the next gesture clears
    // it.
    navigationScrollCommitted_ = true;
    clearHoverInsertion(true);
    stopBothEdgeTimers();
  }

  // Only a new ID triggers the reveal, so later configurations that repeat the same inserted page
  // do not pull the canvas back to it.
  if (next->insertedPageID && next->insertedPageFrame && (!old || old->insertedPageID != next->insertedPageID)) {
    postWeakly([pageID = *next->insertedPageID](PageReorderPointer& pointer) { pointer.revealInsertedPage(pageID); });
  }

  // Several configurations arriving before the refresh runs share one refresh. The anchor flag is
  // set before the pending check, so a geometry change in a later one is not lost.
  const auto scheduleRefresh = [&] {
    if (geometryChanged) refreshWorldAnchor_ = true;
    if (configurationRefreshPending_) return;
    configurationRefreshPending_ = true;
    postWeakly([](PageReorderPointer& pointer) { pointer.refreshAfterConfiguration(); });
  };

  // Pickup, or a carry continuing under a new generation: the present position becomes the one to
  // return to if the carry ends without a drop.
  if (next->isCarrying && (!wasCarrying || generationChanged)) {
    savedNativePosition_ = currentNativePosition();
    edgePageRemainder_ = 0;
    lastDeliveredDocumentPoint_.reset();
    if (next->isWorkspaceActive) scheduleRefresh();
    return;
  }
  if (wasCarrying && !next->isCarrying) {
    cancelPendingFolderDrop();
    stopBothEdgeTimers();
    // A carry that ended without a drop returns the canvas to where it was at pickup.
    if (!pendingDrop_) restoreNativePosition();
    savedNativePosition_.reset();
    lastDeliveredDocumentPoint_.reset();
    pendingDrop_ = false;
  } else if (wasCarrying && next->isCarrying) {
    if (next->isWorkspaceActive) scheduleRefresh();
    return;
  }
  // Reached when nothing is being carried. Without a known pointer position there is nothing to
  // deliver again.
  if (next->isWorkspaceActive && lastWindowPoint_) scheduleRefresh();
}

// The pending flag is cleared first, so a configuration applied during the delivery can queue
// another refresh. An anchor request whose carry has ended meanwhile falls back to the last window
// point.
void PageReorderPointer::refreshAfterConfiguration() {
  configurationRefreshPending_ = false;
  const bool anchor = std::exchange(refreshWorldAnchor_, false);
  const auto config = configuration_;
  if (!config) return;
  if (anchor && config->isCarrying) {
    redeliverAtMouseLocation();
  } else if (lastWindowPoint_) {
    deliverPointer(false, *lastWindowPoint_);
  }
}

// Starts from the screen position, because a window point goes stale when the window moves under a
// still pointer. With the pointer at screen x 500, a window whose left edge moves from 100 to 140
// changes the window x from 400 to 360.
void PageReorderPointer::redeliverAtMouseLocation() {
  const auto config = configuration_;
  if (!config || !config->isCarrying || !scrollView_->hasScrollView()) return;
  const auto window = scrollView_->scrollViewWindow();
  if (!window) return;
  const Point screen = lastScreenPoint_ ? *lastScreenPoint_ : scrollView_->mouseLocationOnScreen();
  const auto windowPoint = scrollView_->screenToWindow(*window, screen);
  if (!windowPoint) return;
  lastWindowPoint_ = windowPoint;
  deliverPointer(true, *windowPoint);
}

// Shares lastGeometry_ with applyConfiguration, so a change already taken in there, or reported
// several times over, is handled once.
void PageReorderPointer::geometryDidChange() {
  const auto config = configuration_;
  if (invalidated_ || !config || !config->isWorkspaceActive) return;
  const auto snapshot = geometrySnapshot();
  if (snapshot == lastGeometry_) return;
  lastGeometry_ = snapshot;
  stopBothEdgeTimers();
  if (config->isCarrying) {
    redeliverAtMouseLocation();
  } else if (lastWindowPoint_) {
    deliverPointer(false, *lastWindowPoint_);
  }
}

// Runs after being posted, so it first checks that the same page is still the inserted one. Only
// the horizontal position moves, and only as far as needed; the vertical one is kept.
void PageReorderPointer::revealInsertedPage(const std::string& pageID) {
  const auto config = configuration_;
  if (!config || config->insertedPageID != pageID || !config->insertedPageFrame) return;
  CanvasHost* magnifier = magnifyingScrollView();
  if (!magnifier || !magnifier->magnifierHasDocumentView()) return;
  const Rect frame = magnifier->documentRectInMagnifier(*config->insertedPageFrame);
  const Rect visible = magnifier->magnifierDocumentVisibleRect();
  double x = visible.minX();
  // Tested first because a page wider than the view cannot fit and is centred. With 100 to 500
  // visible, a page from 450 to 1050 gives x 550, while one from 450 to 650 fits and gives 650 -
  // 400 = 250.
  if (frame.width > visible.width) {
    x = frame.midX() - visible.width / 2;
  } else if (frame.minX() < visible.minX()) {
    x = frame.minX();
  } else if (frame.maxX() > visible.maxX()) {
    x = frame.maxX() - visible.width;
  }
  const Rect bounds = magnifier->magnifierDocumentBounds();
  const Rect clip = magnifier->magnifierClipFrame();
  const Point origin = model::WorkspaceCanvasScrollGeometry::clampedOrigin(
      {x, visible.minY()}, {bounds.width, bounds.height}, {clip.width, clip.height}, magnifier->magnification());
  magnifier->scrollClipTo(origin);
}

// The carry is cancelled while configuration_ is still set and invalidated_ still false, since
// both serve as guards elsewhere. A second call returns at once.
void PageReorderPointer::invalidate() {
  if (invalidated_) return;
  const auto config = configuration_;
  // The posted work holds its own reference to the configuration, so the rename is still cancelled
  // after configuration_ has been reset below.
  if (config && config->isRenaming) executor_.post([config] { config->cancelRename(); });
  clearHoverInsertion(true);
  if (config && config->isCarrying) cancelCarry(true);
  invalidated_ = true;
  cancelPendingFolderDrop();
  stopBothEdgeTimers();
  removeEventMonitor();
  detachFromWindow();
  configuration_.reset();
  savedNativePosition_.reset();
  lastWindowPoint_.reset();
  lastScreenPoint_.reset();
  lastDeliveredDocumentPoint_.reset();
}

// Returns true when Escape was used up. The innermost activity is tried first: rename, marquee,
// open folder, then carry, and one key press ends only one of them.
bool PageReorderPointer::handleEscape(const PointerEvent& event) {
  if (invalidated_ || event.type != PointerEventType::keyDown || event.keyCode != KeyCode::escape ||
      event.modifiers.any()) {
    return false;
  }
  const auto window = scrollView_->hasScrollView() ? scrollView_->scrollViewWindow() : std::nullopt;
  if (!window || !scrollView_->isKeyWindow(*window)) return false;
  // A key event may come without a window; the key window then stands in for it.
  const auto eventWindow = event.window ? event.window : scrollView_->keyWindow();
  if (eventWindow != window || isWindowBlocked(*window)) return false;
  const auto config = configuration_;
  if (!config || !config->isWorkspaceActive) return false;

  const bool editingText = scrollView_->firstResponderIsEditableText(*window);
  // Escape typed in a text field that is neither a rename nor a folder name is left to that field.
  if (editingText && !config->isRenaming && !config->isFolderNaming) return false;
  if (config->isRenaming) {
    config->cancelRename();
    return true;
  }
  if (marqueePress_ || config->isMarqueeSelecting) {
    marqueePress_.reset();
    config->cancelMarquee();
    return true;
  }
  // An open folder takes Escape in every case. An item or group carry normally survives it: the
  // folder is dismissed first, and once a configuration arrives with it closed, another Escape can
  // reach cancelCarry below.
  if (config->isFolderOpen) {
    stopFolderEdgePaging();
    if (config->isFolderChildGroupCarrying && !config->isFolderNaming) {
      config->cancelFolderLayer();
    } else if (config->isDraftFolderOpen) {
      if (config->isFolderNaming) {
        config->cancelFolderLayer();
      } else {
        config->collapseFolder(std::nullopt);
      }
    } else if (config->isFolderNaming) {
      config->cancelFolderLayer();
    } else if (config->isItemCarrying || config->isGroupCarrying) {
      config->dismissFolderPreservingCarry();
    } else {
      config->cancelFolderLayer();
    }
    return true;
  }
  // Still true here only when a folder is being named while none is open; other text editing has
  // already returned.
  if (editingText) return false;
  if (!config->isCarrying) return false;
  cancelCarry(false);
  return true;
}

bool PageReorderPointer::isWindowBlocked(WindowId window) const {
  if (scrollView_->isWindowBlockedByPlatform(window)) return true;
  const auto config = configuration_;
  if (!config) return false;
  return config->isDiscardConfirmationActive() || config->isPopupPresented();
}

// Tells whether a plain left click on a window that is not yet key lands on something that should
// respond to it. Clicks on empty canvas, during a carry or in a blocked window do not qualify.
bool PageReorderPointer::acceptsFirstClick(const PointerEvent& event) const {
  if (event.type != PointerEventType::leftMouseDown || event.buttonNumber != 0 || event.modifiers.any()) return false;
  const auto window = scrollView_->hasScrollView() ? scrollView_->scrollViewWindow() : std::nullopt;
  if (!window || event.window != window) return false;
  if (scrollView_->isKeyWindow(*window) || isWindowBlocked(*window)) return false;
  const auto config = configuration_;
  if (!config || config->isCarrying) return false;
  const auto document = documentPoint(event.windowPoint);
  if (!document) return false;
  // While a folder is open, only its title counts, and the pages and items are not tested.
  if (config->isFolderOpen) return config->folderTitleContains(*document);
  return config->pageContextHitTest(*document).has_value() || config->itemHitTest(*document).has_value();
}

// Includes the window's frame as well as the scroll view's, so moving the window counts as a
// change even when the canvas inside it stays put.
std::optional<PageReorderPointer::GeometrySnapshot> PageReorderPointer::geometrySnapshot() const {
  if (!scrollView_->hasScrollView() || !scrollView_->hasDocumentView()) return std::nullopt;
  const auto window = scrollView_->scrollViewWindow();
  if (!window) return std::nullopt;
  return GeometrySnapshot{scrollView_->scrollViewFrame(),    scrollView_->windowFrame(*window),
                          scrollView_->documentBounds(),     scrollView_->documentVisibleRect(),
                          scrollView_->magnifierClipFrame(), scrollView_->magnification()};
}

std::optional<PageReorderPointer::NativePosition> PageReorderPointer::currentNativePosition() const {
  const CanvasHost* magnifier = magnifyingScrollView();
  if (!magnifier) return std::nullopt;
  const Rect visible = magnifier->magnifierDocumentVisibleRect();
  return NativePosition{{visible.minX(), visible.minY()}, magnifier->magnification()};
}

void PageReorderPointer::restoreNativePosition() {
  if (!savedNativePosition_) return;
  CanvasHost* magnifier = magnifyingScrollView();
  if (!magnifier || !magnifier->magnifierHasDocumentView()) return;
  const NativePosition saved = *savedNativePosition_;
  // Magnification comes first, because the size of the visible area, and with it the scroll limits
  // below, depends on it.
  magnifier->setMagnification(saved.magnification, saved.origin);
  const Rect clip = magnifier->magnifierClipFrame();
  const auto visible = model::WorkspaceCanvasGeometry::unscaledSize(clip.width, clip.height, saved.magnification);
  const Rect bounds = magnifier->magnifierDocumentBounds();
  // The document may have shrunk since the position was saved. With a width of 1200 and 500
  // visible, the limit is 700, so a saved x of 900 becomes 700. The floor of 0 keeps the range
  // valid for std::clamp when the whole document fits.
  const double largestX = std::max(bounds.width - visible.width, 0.0);
  const double largestY = std::max(bounds.height - visible.height, 0.0);
  magnifier->scrollClipTo({std::clamp(saved.origin.x, 0.0, largestX), std::clamp(saved.origin.y, 0.0, largestY)});
}

Routing PageReorderPointer::monitorEvent(const PointerEvent& event) {
  // Asked before routing, so the answer describes the state the click met rather than what routing
  // made of it.
  const bool firstClick = acceptsFirstClick(event);
  const auto window = scrollView_->hasScrollView() ? scrollView_->scrollViewWindow() : std::nullopt;
  if (invalidated_ || !configuration_ || !configuration_->isWorkspaceActive || !window) return Routing::pass;
  const Routing routing = route(event, *window, false);
  // The click that activates an inactive window still reaches what it landed on.
  if (routing == Routing::swallow && firstClick) return Routing::pass;
  return routing;
}

void PageReorderPointer::mouseEntered(const PointerEvent& event) {
  if (!configuration_ || !configuration_->isWorkspaceActive || invalidated_) return;
  const auto window = scrollView_->hasScrollView() ? scrollView_->scrollViewWindow() : std::nullopt;
  if (event.window != window) return;
  ensureMouseMovedEvents();
  rememberPointer(event.windowPoint);
  deliverPointer(false, event.windowPoint);
}

void PageReorderPointer::mouseMoved(const PointerEvent& event) {
  if (!configuration_ || !configuration_->isWorkspaceActive || invalidated_) return;
  const auto window = scrollView_->hasScrollView() ? scrollView_->scrollViewWindow() : std::nullopt;
  if (event.window != window) return;
  rememberPointer(event.windowPoint);
  deliverPointer(false, event.windowPoint);
}

void PageReorderPointer::mouseExited(const PointerEvent& event) {
  const auto config = configuration_;
  if (!config || !config->isWorkspaceActive) return;
  const Point point = event.windowPoint;
  const auto window = scrollView_->hasScrollView() ? scrollView_->scrollViewWindow() : std::nullopt;
  // An exit can be reported while the pointer is still over the content; it is then treated as a
  // move. A carry needs only the content area, plain hovering the viewport too.
  if (window && event.window == window && contentContains(point) && (config->isCarrying || viewportPoint(point))) {
    rememberPointer(point);
    deliverPointer(config->isCarrying, point);
    return;
  }
  // The points are forgotten along with the hover, or the next refresh would deliver a pointer
  // that has left.
  clearHover();
  stopBothEdgeTimers();
  lastWindowPoint_.reset();
  lastScreenPoint_.reset();
}

void PageReorderPointer::windowDidBecomeKey() {
  postWeakly([](PageReorderPointer& pointer) { pointer.handleWindowBecameKey(); });
}

// At once, so that a carry is cancelled before another window takes input.
void PageReorderPointer::windowDidResignKey() { handleWindowResignedKey(); }

void PageReorderPointer::windowWillClose() {
  postWeakly([](PageReorderPointer& pointer) { pointer.handleWindowWillClose(); });
}

void PageReorderPointer::geometryNotification() {
  postWeakly([](PageReorderPointer& pointer) { pointer.geometryDidChange(); });
}

void PageReorderPointer::acceptsMouseMovedEventsChanged() {
  postWeakly([](PageReorderPointer& pointer) { pointer.ensureMouseMovedEvents(); });
}

void PageReorderPointer::handleWindowBecameKey() {
  if (invalidated_) return;
  attachToWindow();
  if (lastWindowPoint_) deliverPointer(false, *lastWindowPoint_);
}

void PageReorderPointer::handleWindowResignedKey() {
  // The confirmation takes key status itself, so a rename, marquee or carry beneath it is left as
  // it is.
  if (configuration_ && configuration_->isDiscardConfirmationActive()) return;
  if (const auto config = configuration_) config->cancelRename();
  if (marqueePress_) {
    marqueePress_.reset();
    // The configuration is read afresh at each step, since a callback such as cancelRename may
    // lead to a new one being applied. The local reference keeps the one in use alive during its
    // call.
    if (const auto config = configuration_) config->cancelMarquee();
  }
  stopFolderEdgePaging();
  clearHoverInsertion(false);
  if (configuration_ && configuration_->isCarrying) cancelCarry(false);
}

// Unlike losing key status, closing makes no exception for a confirmation and also dismisses an
// open folder. It does not set invalidated_, so the router can attach to another window later.
void PageReorderPointer::handleWindowWillClose() {
  if (const auto config = configuration_) config->cancelRename();
  if (marqueePress_) {
    marqueePress_.reset();
    if (const auto config = configuration_) config->cancelMarquee();
  }
  stopFolderEdgePaging();
  if (const auto config = configuration_; config && config->isFolderOpen) config->dismissFolder();
  clearHoverInsertion(false);
  if (configuration_ && configuration_->isCarrying) cancelCarry(false);
  removeEventMonitor();
  detachFromWindow();
}

// Seconds on the executor's clock, so these times follow the same clock the executor provides.
double PageReorderPointer::mediaTime() const {
  return std::chrono::duration<double>(executor_.clock().now().time_since_epoch()).count();
}

// Posted work does not keep the router alive. It is dropped when the shared handle has gone or the
// pointer inside it is null by the time it runs.
void PageReorderPointer::postWeakly(std::function<void(PageReorderPointer&)> work) {
  std::weak_ptr<PageReorderPointer*> weak = self_;
  executor_.post([weak, work = std::move(work)] {
    if (const auto self = weak.lock(); self && *self) work(**self);
  });
}

void PageReorderPointer::postWeaklyAfter(double seconds, std::function<void(PageReorderPointer&)> work) {
  std::weak_ptr<PageReorderPointer*> weak = self_;
  // A negative delay is raised to 0, so -0.2 seconds posts with no delay. The conversion truncates
  // to whole clock ticks.
  const auto delay =
      std::chrono::duration_cast<exec::Clock::duration>(std::chrono::duration<double>(std::max(seconds, 0.0)));
  executor_.postAfter(delay, [weak, work = std::move(work)] {
    if (const auto self = weak.lock(); self && *self) work(**self);
  });
}

}  // namespace tessaloom::ui::canvas
