// Carry tracking: the canvas uses click-to-carry, so between the click that picks
// something up and the click that places it, every pointer movement (and every change of
// the canvas under a still pointer) is delivered here once. Delivery moves the held page,
// item or group, keeps the page-insertion hover in step, and starts or stops the two
// edge-paging engines.
#include <optional>

#include "TessaloomApp/ui/canvas/PageReorderPointer.h"
#include "TessaloomLayout/editor/PageStripEdges.h"

namespace tessaloom::ui::canvas {

namespace {

// The edge zone of speed-paced paging, in screen points.
constexpr double kEdgeZone = 64;

}  // namespace

// Cases are tried in a fixed order and the first that fits ends the delivery, so moving one
// changes which rule wins. With refresh set, a move is sent even if the document point equals the
// last one delivered, which matters when the canvas changed under a still pointer.
void PageReorderPointer::deliverPointer(bool refresh, Point windowPoint) {
  const auto config = configuration_;
  if (!config) {
    stopBothEdgeTimers();
    return;
  }
  if (!acceptsPointer(windowPoint)) {
    clearHover();
    stopBothEdgeTimers();
    return;
  }
  if (config->isGroupCarrying) {
    deliverToGroup(windowPoint);
    return;
  }

  const bool itemCarried = config->isItemCarrying;
  // isCarrying is also set while an item is held, so a page carry has to be told apart by
  // excluding items.
  const bool pageCarried = config->isCarrying && !config->isItemCarrying;

  if (config->isFolderOpen || config->isRenaming) {
    std::optional<int> folderDirection;
    if (config->isFolderOpen && itemCarried) {
      const auto bank = config->bankPoint(windowPoint);
      const auto document = documentPoint(windowPoint);
      if (bank) {
        config->moveItem(*bank, true);
      } else if (document) {
        config->moveItem(*document, false);
      }
      // The edge direction is measured in the space the folder is anchored in. Without a point in
      // that space folderDirection stays empty, and the empty value is still passed on below.
      const auto folderPoint = config->isFolderAnchoredInBank ? bank : document;
      if (folderPoint) folderDirection = config->folderEdgeDirection(*folderPoint);
    }
    updateFolderEdgePaging(folderDirection, mediaTime());
    clearHover();
    stopPageEdgePaging();
    return;
  }

  // A carried page follows the pointer anywhere over the window's content.
  if (pageCarried && scrollView_->hasScrollView() && scrollView_->hasDocumentView()) {
    const auto window = scrollView_->scrollViewWindow();
    const auto document = window && scrollView_->contentViewContains(*window, windowPoint)
                              ? scrollView_->windowToDocument(windowPoint)
                              : std::nullopt;
    if (document) {
      clearHover();
      // An unchanged point is skipped: a page held still at (120, 80) is sent once, then again on
      // a refresh or after the stored point was reset.
      if (refresh || lastDeliveredDocumentPoint_ != document) {
        lastDeliveredDocumentPoint_ = document;
        config->move(*document, scrollView_->documentVisibleRect());
      }
      const int direction = pageEdgeDirectionAt(windowPoint);
      // Reads the member instead of config, because move may have led to a new configuration and
      // the direction must be tested against the current one.
      if (direction != 0 && configuration_ && configuration_->canAdvanceViewport(direction)) {
        updatePageEdgePaging(direction);
      } else {
        stopPageEdgePaging();
      }
      return;
    }
  }

  const auto bank = config->bankPoint(windowPoint);
  // A held page is not stopped by the Bank and goes on to the canvas tests below. With nothing
  // held, the Bank just ends the insertion hover.
  if (bank && (itemCarried || !config->isCarrying)) {
    if (itemCarried) config->moveItem(*bank, true);
    clearHover();
    stopPageEdgePaging();
    return;
  }

  const auto document = documentPoint(windowPoint);
  const auto viewport = viewportPoint(windowPoint);
  if (!document || !viewport || isOverControl(windowPoint)) {
    clearHover();
    stopPageEdgePaging();
    // Forgetting the point makes the first position after the pointer returns count as new, even
    // if it equals the one before it left.
    lastDeliveredDocumentPoint_.reset();
    // A carried item keeps following a pointer that left the visible canvas or rests on a
    // control.
    if (itemCarried && scrollView_->hasDocumentView()) {
      if (const auto unclipped = scrollView_->windowToDocument(windowPoint)) config->moveItem(*unclipped, false);
    }
    return;
  }

  const Rect visible = scrollView_->documentVisibleRect();
  if (!config->isCarrying) {
    // Shows where a blank page can be inserted.
    config->hoverInsertion(document, visible);
    stopPageEdgePaging();
    return;
  }
  // Insertion stays on offer during an item carry because canvasClickWithoutBankPoint serves a
  // click on an insertion point before its drop rules. A held page gets no such offer.
  if (itemCarried) {
    config->hoverInsertion(document, visible);
  } else {
    clearHover();
  }
  if (refresh || lastDeliveredDocumentPoint_ != document) {
    lastDeliveredDocumentPoint_ = document;
    if (itemCarried) {
      config->moveItem(*document, false);
    } else {
      config->move(*document, visible);
    }
  }
  speedPaging(*viewport);
}

// The caller must have checked that configuration_ is set. Group moves are not compared with
// lastDeliveredDocumentPoint_, so each delivery that finds a point sends one.
void PageReorderPointer::deliverToGroup(Point windowPoint) {
  const auto config = configuration_;
  const auto bank = config->bankPoint(windowPoint);
  const bool overControl = isOverControl(windowPoint);

  if (bank) {
    // Over a control the group still follows the pointer but is given no destination.
    const auto destination = overControl ? std::nullopt : config->groupDestinationAtPoint(*bank, true);
    config->moveGroup(*bank, destination, true);
    clearHover();
    stopPageEdgePaging();
    std::optional<int> folderDirection;
    if (config->isFolderOpen && config->isFolderAnchoredInBank) folderDirection = config->folderEdgeDirection(*bank);
    updateFolderEdgePaging(folderDirection, mediaTime());
    return;
  }

  const auto document = documentPoint(windowPoint);
  // Outside the visible canvas the unclipped point keeps the group moving. Because document is
  // then empty, no destination is asked for and no insertion hover is shown.
  const auto target = document ? document : unclippedDocumentPoint(windowPoint);
  if (!target) {
    clearHover();
    stopBothEdgeTimers();
    return;
  }
  const bool askDestination = document && !overControl;
  const auto destination = askDestination ? config->groupDestinationAtPoint(*target, false) : std::nullopt;
  config->moveGroup(*target, destination, false);
  if (askDestination && !config->isFolderOpen) {
    config->hoverInsertion(document, scrollView_->documentVisibleRect());
  } else {
    clearHover();
  }

  if (config->isFolderOpen) {
    // Not over the Bank here, so a folder anchored in the Bank has no edge point.
    const auto folderPoint = config->isFolderAnchoredInBank ? std::nullopt : document;
    updateFolderEdgePaging(folderPoint ? config->folderEdgeDirection(*folderPoint) : std::nullopt, mediaTime());
    stopPageEdgePaging();
    return;
  }
  updateFolderEdgePaging(std::nullopt, mediaTime());
  if (!document || overControl) {
    stopPageEdgePaging();
    return;
  }
  const auto viewport = viewportPoint(windowPoint);
  if (!viewport) return;
  speedPaging(*viewport);
}

// Reads configuration_ afresh, since the move calls made just before may have ended the carry or
// replaced the configuration.
void PageReorderPointer::speedPaging(Point viewport) {
  if (!configuration_ || !configuration_->isCarrying) {
    stopPageEdgePaging();
    return;
  }
  const double speed = edgeSpeed(viewport);
  if (speed == 0) {
    stopPageEdgePaging();
    return;
  }
  // Just the sign of the speed is passed on: -3.5 becomes -1 and 0.2 becomes 1.
  updatePageEdgePaging(speed < 0 ? -1 : 1);
}

double PageReorderPointer::edgeSpeed(Point viewport) const {
  const CanvasHost* magnifier = magnifyingScrollView();
  // The visible width is in document units while viewport.x and the edge zone are not, so the
  // width is scaled by the zoom. A visible width of 500 at magnification 2 gives 1000. Without a
  // magnifying scroll view the factor is 1.
  const double magnification = magnifier ? magnifier->magnification() : 1;
  return editor::PageEdgeScroll::velocity(viewport.x, scrollView_->documentVisibleRect().width * magnification,
                                          kEdgeZone);
}

void PageReorderPointer::clearHoverInsertion(bool async) {
  const auto copy = configuration_;
  if (!copy) return;
  if (!async) {
    copy->hoverInsertion(std::nullopt, Rect{});
    return;
  }
  // The captured copy means the hover is cleared on the configuration that was current at the
  // request, even if configuration_ is replaced before the task runs.
  executor_.post([copy] { copy->hoverInsertion(std::nullopt, Rect{}); });
}

void PageReorderPointer::cancelCarry(bool async) {
  cancelPendingFolderDrop();
  if (marqueePress_) {
    marqueePress_.reset();
    if (configuration_) configuration_->cancelMarquee();
  }
  // Read after cancelMarquee, which may have changed the configuration.
  const auto config = configuration_;
  if (config && config->isCarrying) {
    stopBothEdgeTimers();
    // The canvas returns to the zoom and scroll position of the moment of pickup.
    restoreNativePosition();
    // The saved position may go only after the restore. All local carry state is cleared before
    // cancel is called or posted, so the asynchronous form leaves none of it behind in the
    // meantime.
    savedNativePosition_.reset();
    lastDeliveredDocumentPoint_.reset();
    pendingDrop_ = false;
    if (!async) {
      config->cancel();
    } else {
      executor_.post([config] { config->cancel(); });
    }
    return;
  }
  stopBothEdgeTimers();
  savedNativePosition_.reset();
}

std::optional<model::Point> PageReorderPointer::unclippedDocumentPoint(Point windowPoint) const {
  if (!scrollView_->hasScrollView() || !scrollView_->hasDocumentView() || !scrollView_->scrollViewWindow() ||
      !windowPoint.isFinite()) {
    return std::nullopt;
  }
  // The conversion can fail or give a non-finite result even for a finite input, so the result is
  // checked as well.
  const auto point = scrollView_->windowToDocument(windowPoint);
  if (!point || !point->isFinite()) return std::nullopt;
  return point;
}

}  // namespace tessaloom::ui::canvas
