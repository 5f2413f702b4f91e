// The router of all pointer and keyboard input on the workspace canvas: the page strip
// with its pages, the Dock, open folders and the App Bank. The canvas host creates one
// for its scroll view and hands it each configuration the workspace window builds; the
// router decides, event by event and in a fixed order of tests, which configuration
// members to call and whether the event is swallowed or goes on to the canvas widgets.
// It knows nothing of the layout itself.
//
// Everything runs on the main thread. Work for later (pointer refreshes, deferred folder
// drops, edge-paging timers, menu actions) is posted on the main executor and holds the
// router weakly, so it does nothing once the router is gone; timers and deferred drops
// carry an identity and do nothing once replaced or cancelled.
//
// The router sees the window system only through CanvasHost and takes events as
// PointerEvent values. Its sources, one topic each:
//   PageReorderPointer.cpp               the order of tests
//   PageReorderPointerClicks.cpp         clicks, drop commits, deferred drops into folders
//   PageReorderPointerContextMenus.cpp   the context menus
//   PageReorderPointerScroll.cpp         wheel paging and who owns a scroll gesture
//   PageReorderPointerCarry.cpp          delivering the pointer to a carry
//   PageReorderPointerMarquee.cpp        marquee selection
//   PageReorderPointerEdgePaging.cpp     edge paging while carrying
//   PageReorderPointerLifecycle.cpp      binding to a window, new configurations, teardown
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/CanvasHost.h"
#include "TessaloomApp/ui/canvas/ContextMenuDescription.h"
#include "TessaloomApp/ui/canvas/PageReorderPointerConfiguration.h"
#include "TessaloomApp/ui/canvas/PointerEvent.h"
#include "TessaloomLayout/editor/FolderViewing.h"
#include "TessaloomLayout/editor/ItemGroupMoveSession.h"
#include "TessaloomLayout/editor/PageStripEdges.h"
#include "TessaloomLayout/model/CanvasGeometry.h"
#include "TessaloomLayout/model/LayoutElements.h"
#include "TessaloomLayout/model/MoveDestination.h"
#include "platform/crypto/Uuid.h"
#include "platform/exec/MainExecutor.h"

namespace tessaloom::ui::canvas {

// What becomes of a routed event.
enum class Routing {
  pass,     // it goes on to the canvas and its widgets
  swallow,  // it stops here
};

class PageReorderPointer {
 public:
  using Configuration = PageReorderPointerConfiguration;
  using Point = model::Point;
  using Rect = model::Rect;
  using Uuid = crypto::Uuid;

  // Who owns the current scroll gesture: the canvas scrolls, the page strip pages, or the
  // open folder pages.
  enum class ScrollOwner { workspace, strip, folder };

  // A primary press that may become a marquee.
  struct MarqueePress {
    editor::ItemGroupSource source;
    // The marquee's origin in the coordinates the source uses.
    Point start;
    bool startedInBank = false;
    // The document point of the press; none for workspace and Bank presses.
    std::optional<Point> initialDocumentPoint;
    // The consumed mouse-down, replayed when no marquee starts.
    std::optional<PointerEvent> deferredClick;
    // The marquee has begun.
    bool didStart = false;
  };

  // What the open context menu acts on.
  struct ContextTarget {
    enum class Kind { page, folder };
    Kind kind = Kind::page;
    // page: the page; folder: the page that holds the folder, if any.
    std::optional<std::string> pageID;
    std::string folderID;
    // page: the document point of the context click.
    Point documentPoint;

    static ContextTarget page(std::string pageID, Point documentPoint) {
      return {Kind::page, std::move(pageID), {}, documentPoint};
    }
    static ContextTarget folder(std::string folderID, std::optional<std::string> pageID) {
      return {Kind::folder, std::move(pageID), std::move(folderID), {}};
    }
  };

  // The canvas geometry that, when it changes, moves the canvas under a still pointer.
  struct GeometrySnapshot {
    Rect scrollFrame;
    Rect windowFrame;
    Rect documentBounds;
    Rect visibleRect;
    Rect viewportFrame;
    double magnification = 1;
    bool operator==(const GeometrySnapshot&) const = default;
  };

  // A zoom and scroll position of the canvas.
  struct NativePosition {
    Point origin;
    double magnification = 1;
    bool operator==(const NativePosition&) const = default;
  };

  // A piece of work posted for later that can be called off before it runs.
  struct DeferredWork {
    bool cancelled = false;
    std::function<void()> body;
  };

  PageReorderPointer(CanvasHost& scrollView, exec::MainExecutor& executor);
  ~PageReorderPointer();
  PageReorderPointer(const PageReorderPointer&) = delete;
  PageReorderPointer& operator=(const PageReorderPointer&) = delete;

  // --- router

  // The central decision: whether an event of `window` is passed on or swallowed.
  // `replaying` is set only when a deferred marquee mouse-down is replayed; such an event
  // is handled even when it belongs to no window.
  Routing route(const PointerEvent& event, WindowId window, bool replaying);
  // The window point in document coordinates; none without a scroll view, document view
  // or window, while the document view is hidden, for a non-finite point, or outside the
  // document view's visible part.
  std::optional<Point> documentPoint(Point windowPoint) const;
  // Remembers the pointer's position in window and screen coordinates.
  void rememberPointer(Point windowPoint);
  // The walkthrough's navigation or a control lies under the window point.
  bool isOverControl(Point windowPoint) const;
  // An active workspace in the key, unblocked window whose content holds the point.
  bool acceptsPointer(Point windowPoint) const;
  // Something is carried and the pointer is acceptable over the canvas.
  bool pointerOwnsCanvas(Point windowPoint) const;
  // The scroll view that magnifies the canvas; none once the scroll view is gone.
  CanvasHost* magnifyingScrollView() const;
  // Delivers the pointer again on the next main turn when it has not moved meanwhile.
  void schedulePointerRefresh(const PointerEvent& event, WindowId window, bool refresh);

  // --- context menus

  void renameContextPage();
  void deleteContextPage();
  void createContextFolder();
  void renameContextFolder();
  void deleteContextFolder();

  // --- attachment and lifecycle

  void attachToWindow();
  void detachFromWindow();
  void removeEventMonitor();
  void ensureMouseMovedEvents();
  void applyConfiguration(const Configuration& configuration);
  void invalidate();
  // True when the Escape key was handled here.
  bool handleEscape(const PointerEvent& event);
  // A dialog, modal window, tool window, discard confirmation or popup is up.
  bool isWindowBlocked(WindowId window) const;
  // A plain click into the inactive window lands on something clickable.
  bool acceptsFirstClick(const PointerEvent& event) const;
  std::optional<GeometrySnapshot> geometrySnapshot() const;
  std::optional<NativePosition> currentNativePosition() const;
  void restoreNativePosition();
  void refreshAfterConfiguration();
  void redeliverAtMouseLocation();
  void geometryDidChange();
  void revealInsertedPage(const std::string& pageID);

  // Entry points of the host: the event monitor's handler, the tracking callbacks and the
  // window notifications.
  Routing monitorEvent(const PointerEvent& event);
  void mouseEntered(const PointerEvent& event);
  void mouseMoved(const PointerEvent& event);
  void mouseExited(const PointerEvent& event);
  void windowDidBecomeKey();
  void windowDidResignKey();
  void windowWillClose();
  void geometryNotification();
  void acceptsMouseMovedEventsChanged();

  // --- state, read by the host and by tests

  // The current configuration; none before the first and after teardown.
  const Configuration* configuration() const { return configuration_.get(); }
  bool isInvalidated() const { return invalidated_; }
  bool hasPendingFolderDrop() const { return pendingFolderDrop_ != nullptr; }
  const std::optional<model::Item>& pendingFolderDropItem() const { return pendingFolderDropItem_; }
  const std::optional<MarqueePress>& marqueePress() const { return marqueePress_; }
  const std::optional<NativePosition>& savedNativePosition() const { return savedNativePosition_; }
  const std::optional<Point>& lastWindowPoint() const { return lastWindowPoint_; }

 private:
  // --- router

  // Clears the hover insertion at once.
  void clearHover() { clearHoverInsertion(false); }
  void stopBothEdgeTimers();
  bool windowIsKey(WindowId window) const;
  bool contentContains(Point windowPoint) const;
  // The left mouse up after a click on the canvas.
  Routing mouseUpRule();
  // Mouse moved or dragged while a folder is open.
  Routing openFolderMotion(const PointerEvent& event);
  Routing renamingRule(const PointerEvent& event);
  Routing workspaceMarqueePressRule(const PointerEvent& event);
  Routing folderKeyDown(const PointerEvent& event, WindowId window);
  Routing canvasMotion(const PointerEvent& event, WindowId window);

  // --- context menus

  Routing contextClick(const PointerEvent& event);
  ContextMenuDescription pageMenu(const std::string& pageID, bool titleOnly, Point documentPoint);
  ContextMenuDescription folderMenu(const std::string& folderID, const std::optional<std::string>& pageID);
  std::optional<ContextTarget> takeContextTarget(bool allowHeldItems);
  // A menu action that reaches this pointer only while it exists.
  std::function<void()> menuAction(void (PageReorderPointer::*action)());

  // --- clicks and folder drops

  Routing canvasClick(const PointerEvent& event, WindowId window);
  Routing canvasClickWithoutBankPoint(const PointerEvent& event, WindowId window, Point documentPoint,
                                      const std::optional<model::Item>& previousPendingItem);
  Routing bankClick(const PointerEvent& event, Point bankPoint);
  Routing groupRule(const PointerEvent& event, Point documentPoint,
                    const std::optional<model::Item>& previousPendingItem);
  Routing itemRule(const PointerEvent& event, Point documentPoint,
                   const std::optional<model::Item>& previousPendingItem);
  Routing openFolderClick(const PointerEvent& event, WindowId window);
  Routing outsideOpenFolder(const PointerEvent& event, const std::optional<Point>& documentPoint,
                            const std::optional<Point>& bankPoint);
  void closeOpenFolder(const std::optional<Point>& documentPoint, Point windowPoint);
  // Before opening a folder by double-click: a held thing that may not enter it is let go.
  void releaseCarryBeforeOpeningFolder();
  void cancelPendingFolderDrop();
  void commitGroupDrop(const Configuration* expected, const std::optional<editor::ItemGroupDestination>& destination);
  void commitItemDrop(const Configuration* expected, const std::optional<model::MoveDestination>& destination);
  // Stores a deferred drop as pending until the next primary mouse-up starts it.
  void deferFolderDrop(std::function<void(PageReorderPointer&)> body);
  void deferGroupOntoApp(const std::optional<editor::ItemGroupDestination>& destination, bool validAtClick);
  void deferGroupIntoFolder(const std::optional<editor::ItemGroupDestination>& destination);
  void deferItemDrop(const std::optional<model::MoveDestination>& destination);

  // --- scroll-wheel navigation

  // True when the scroll event turned pages or is held back from the canvas.
  bool handleScrollWheel(const PointerEvent& event);
  // Forgets the current scroll gesture: its owner, region and accumulated deltas.
  void resetScrollGesture();

  // --- carry tracking

  void deliverPointer(bool refresh, Point windowPoint);
  void clearHoverInsertion(bool async);
  void cancelCarry(bool async);
  std::optional<Point> unclippedDocumentPoint(Point windowPoint) const;
  void deliverToGroup(Point windowPoint);
  // Starts or stops the strip's speed-paced paging for a viewport point.
  void speedPaging(Point viewport);
  // The signed paging speed, in pages per second, for a viewport point.
  double edgeSpeed(Point viewport) const;

  // --- marquee

  void dragMarquee(Point windowPoint);
  void releaseMarquee(WindowId window, bool replaying, Point windowPoint);
  void completeMarquee(const MarqueePress& press, Point windowPoint);
  // Where the press's source puts the pointer while dragging, and on release.
  std::optional<Point> marqueeDragPoint(const MarqueePress& press, Point windowPoint) const;
  std::optional<Configuration::ReleasePoint> marqueeReleasePoint(const MarqueePress& press, Point windowPoint) const;

  // --- edge paging

  void updatePageEdgePaging(int direction);
  void stopPageEdgePaging();
  void updateFolderEdgePaging(std::optional<int> direction, double time);
  void stopFolderEdgePaging();
  std::optional<Point> viewportPoint(Point windowPoint) const;
  int pageEdgeDirectionAt(Point windowPoint) const;
  bool scrollCanvasNatively(double delta);
  void pageEdgeTick();
  void folderEdgeTick(double time);
  // Schedules the fire of an edge timer due at `due` seconds; each fire schedules the next.
  void scheduleEdgeTimerFire(bool folder, uint64_t timer, Uuid identity, double due);
  void redeliverAfterAdvance();

  // --- attachment and lifecycle

  void handleWindowBecameKey();
  void handleWindowResignedKey();
  void handleWindowWillClose();
  // Seconds on the executor's clock: the media time of edge paging and scroll gestures.
  double mediaTime() const;
  // Posts `work` for the next main turn; it runs only while this pointer exists.
  void postWeakly(std::function<void(PageReorderPointer&)> work);
  void postWeaklyAfter(double seconds, std::function<void(PageReorderPointer&)> work);

  // Fields, with their starting values.
  CanvasHost* scrollView_;
  // Shared so that a closure being called keeps its configuration alive even when it
  // hands the pointer the next one; configurations are never changed in place.
  std::shared_ptr<const Configuration> configuration_;
  std::optional<CanvasHost::Token> eventMonitor_;
  std::vector<CanvasHost::Token> windowObservers_;
  std::optional<WindowId> observedWindow_;
  std::optional<bool> originalAcceptsMouseMovedEvents_;
  std::optional<CanvasHost::Token> mouseMoveObservation_;
  // Serial of the running page-strip timer; its fires stop once this changes.
  std::optional<uint64_t> edgeTimer_;
  std::optional<Uuid> edgeTimerIdentity_;
  std::optional<double> lastEdgeTick_;
  double edgePageRemainder_ = 0;
  editor::PageReorderEdgeCadence pageEdgeCadence_;
  // Serial of the running open-folder timer.
  std::optional<uint64_t> folderEdgeTimer_;
  std::optional<Uuid> folderEdgeTimerIdentity_;
  editor::FolderPageEdgeCadence folderPageEdgeCadence_;
  std::optional<NativePosition> savedNativePosition_;
  std::optional<Point> lastWindowPoint_;
  std::optional<Point> lastScreenPoint_;
  bool configurationRefreshPending_ = false;
  bool refreshWorldAnchor_ = false;
  std::optional<Point> lastDeliveredDocumentPoint_;
  std::optional<GeometrySnapshot> lastGeometry_;
  std::optional<ContextTarget> contextTarget_;
  std::optional<Uuid> contextGeneration_;
  std::optional<Uuid> contextCarryID_;
  bool consumedSecondaryClick_ = false;
  bool pendingDrop_ = false;
  bool consumedClick_ = false;
  bool replayingDeferredMarqueeClick_ = false;
  bool invalidated_ = false;
  int edgeDirection_ = 0;
  std::optional<CanvasHost::Token> trackingArea_;
  std::shared_ptr<DeferredWork> pendingFolderDrop_;
  std::optional<model::Item> pendingFolderDropItem_;
  bool folderDropAwaitingMouseUp_ = false;
  std::optional<ScrollOwner> scrollOwner_;
  std::optional<ScrollOwner> scrollRegion_;
  double scrollAxisX_ = 0;
  double scrollAxisY_ = 0;
  double navigationScrollDelta_ = 0;
  bool navigationScrollCommitted_ = false;
  double lastNavigationScrollTime_ = 0;
  std::optional<MarqueePress> marqueePress_;

  // Plumbing: where later work is posted, the source of timer serials, and the handle
  // that posted work holds weakly.
  exec::MainExecutor& executor_;
  uint64_t nextTimerSerial_ = 0;
  std::shared_ptr<PageReorderPointer*> self_;
};

}  // namespace tessaloom::ui::canvas
