// What a primary mouse-down does on the canvas and inside an open folder, the drop commits
// every item and group drop goes through, and drops into folders that wait one
// double-click interval after the mouse-up so that a double-click can open the folder (or
// make a folder from the held apps) instead.
#include "TessaloomApp/ui/canvas/PageReorderPointer.h"

namespace tessaloom::ui::canvas {

using model::Item;

namespace {

// An empty optional counts as neither an app nor a folder, so hit-test results can be passed in
// unchecked.
bool isApp(const std::optional<Item>& item) { return item && item->kind == Item::Kind::app; }
bool isFolder(const std::optional<Item>& item) { return item && item->kind == Item::Kind::folder; }

}  // namespace

// Rules run in order: placing a held page, passing on other buttons and modified clicks, starting
// a marquee press, the Bank, then the canvas. consumedClick_ starts out false and is raised by the
// rule that takes the click.
Routing PageReorderPointer::canvasClick(const PointerEvent& event, WindowId window) {
  const auto config = configuration_;
  const Point point = event.windowPoint;
  // Must be copied before the cancel below, which clears it. It is how the second click of a
  // double-click learns which target the first click was waiting on.
  const auto previousPendingItem = pendingFolderDropItem_;
  cancelPendingFolderDrop();
  consumedClick_ = false;

  // A click places the page that follows the pointer, anywhere in the window's content.
  if (config->isCarrying && !config->isItemCarrying && contentContains(point) && scrollView_->hasDocumentView()) {
    consumedClick_ = true;
    rememberPointer(point);
    // A last move to the click point makes the drop use that point and not an earlier pointer
    // position. If the conversion fails, the page is dropped from its last delivered position.
    if (const auto document = scrollView_->windowToDocument(point)) {
      config->move(*document, scrollView_->documentVisibleRect());
    }
    stopPageEdgePaging();
    // Dropping the saved position keeps the current zoom and scroll after a placement; cancelCarry
    // is the path that goes back to it.
    savedNativePosition_.reset();
    lastDeliveredDocumentPoint_.reset();
    // Raised before the call, so code that drop runs synchronously already sees it.
    pendingDrop_ = true;
    config->drop();
    return Routing::swallow;
  }

  if (event.buttonNumber != 0 || event.modifiers.command || event.modifiers.option || event.modifiers.shift) {
    return Routing::pass;
  }

  // With empty hands a plain single click may become a marquee, so it is stored as a press and
  // nothing is picked up yet. When replayingDeferredMarqueeClick_ is set this block is skipped,
  // and the click reaches the pickup rules below.
  if (!replayingDeferredMarqueeClick_ && !config->isCarrying && !config->isFolderOpen && event.clickCount == 1 &&
      !isOverControl(point)) {
    std::optional<MarqueePress> press;
    const auto bank = config->bankPoint(point);
    // A Bank point without a marquee source still falls through to the document test. There,
    // sources other than a page or the dock start no press.
    if (const auto start = bank ? config->marqueeSourceAtBankPoint(*bank) : std::nullopt) {
      press = MarqueePress{start->source, start->point, true, std::nullopt, event, false};
    } else if (const auto document = documentPoint(point)) {
      const auto source = config->marqueeSourceAtDocumentPoint(*document);
      if (source && (source->source.kind == editor::ItemGroupSource::Kind::page ||
                     source->source.kind == editor::ItemGroupSource::Kind::dock)) {
        press = MarqueePress{source->source, source->point, false, document, event, false};
      }
    }
    if (press) {
      marqueePress_ = std::move(press);
      consumedClick_ = true;
      rememberPointer(point);
      return Routing::swallow;
    }
  }

  // The Bank wins where both spaces have a point. bankClick is not given previousPendingItem, as
  // it has no rule that makes a folder from a double-click.
  if (const auto bank = config->bankPoint(point)) return bankClick(event, *bank);
  const auto document = documentPoint(point);
  if (!document) return Routing::pass;
  return canvasClickWithoutBankPoint(event, window, *document, previousPendingItem);
}

// The order decides what wins where targets overlap: opening a folder, the page title, a held item
// or group, picking up an item, a folder, a control, and last insertion or the page itself.
Routing PageReorderPointer::canvasClickWithoutBankPoint(const PointerEvent& event, WindowId window, Point document,
                                                        const std::optional<Item>& previousPendingItem) {
  const auto config = configuration_;
  const Point point = event.windowPoint;
  const Rect visible = scrollView_->documentVisibleRect();

  if (const auto folder = config->folderHitTest(document); folder && event.clickCount == 2) {
    cancelPendingFolderDrop();
    consumedClick_ = true;
    // Comes before openFolder so that a carry that cannot enter the folder has been ended by the
    // time it opens.
    releaseCarryBeforeOpeningFolder();
    stopPageEdgePaging();
    clearHover();
    config->openFolder(folder->folderID, folder->pageID);
    rememberPointer(point);
    return Routing::swallow;
  }

  // Any click count on a page's title renames the page.
  if (const auto page = config->pageContextHitTest(document); page && page->isLabel) {
    consumedClick_ = true;
    clearHover();
    // With something in hand the title takes the click without renaming or dropping, so the carry
    // goes on.
    if (config->isCarrying) return Routing::swallow;
    config->renamePage(page->pageID);
    // The rename has already been requested here. If the window is not key, the click is also
    // passed on so that normal window handling still receives it.
    return windowIsKey(window) ? Routing::swallow : Routing::pass;
  }

  if (config->isItemCarrying) {
    if (!isOverControl(point)) {
      // An insertion point wins over the drop: the page is inserted and no drop is made by this
      // click.
      if (const auto index = config->insertionHitTest(document, visible)) {
        consumedClick_ = true;
        rememberPointer(point);
        config->insert(*index);
        return Routing::swallow;
      }
    }
    // isItemCarrying is also true for a group at this point, so the group test has to choose
    // between the two rules.
    return config->isGroupCarrying ? groupRule(event, document, previousPendingItem)
                                   : itemRule(event, document, previousPendingItem);
  }

  const bool pageCarried = config->isCarrying;
  if (!pageCarried && event.clickCount == 1) {
    if (const auto item = config->itemHitTest(document)) {
      cancelPendingFolderDrop();
      consumedClick_ = true;
      rememberPointer(point);
      // Saved before the pickup, since this is the view that cancelCarry restores.
      savedNativePosition_ = currentNativePosition();
      pendingDrop_ = false;
      config->pickupItem(*item, document, false);
      return Routing::swallow;
    }
  }
  // A single click on a folder does nothing; a double-click opens it (above).
  if (config->folderHitTest(document)) {
    consumedClick_ = true;
    return Routing::swallow;
  }
  if (isOverControl(point)) return Routing::pass;
  const auto index = config->insertionHitTest(document, visible);
  // A held page ignores insertion points. Without a carry, an insertion point wins over the page
  // under it.
  if (pageCarried || !index) {
    const auto pageID = config->hitTest(document);
    if (!pageID) return Routing::pass;
    consumedClick_ = true;
    rememberPointer(point);
    if (pageCarried) {
      // The forced delivery brings the page to the click point before it is dropped; the paging it
      // may have started is stopped straight after.
      deliverPointer(true, point);
      stopPageEdgePaging();
      savedNativePosition_.reset();
      lastDeliveredDocumentPoint_.reset();
      pendingDrop_ = true;
      config->drop();
      return Routing::swallow;
    }
    if (event.clickCount == 1) {
      savedNativePosition_ = currentNativePosition();
      pendingDrop_ = false;
      // Storing the pickup point keeps the next delivery at the same spot from sending a needless
      // move.
      lastDeliveredDocumentPoint_ = document;
      config->pickup(*pageID, document);
      return Routing::swallow;
    }
    // The flag was raised before the click count was looked at, so it is taken back when a
    // repeated click on a page is passed on.
    consumedClick_ = false;
    return Routing::pass;
  }
  consumedClick_ = true;
  rememberPointer(point);
  config->insert(*index);
  return Routing::swallow;
}

// Every path swallows the click. Delivery comes first to bring the group to the pointer, then the
// click ends in a new folder, a waiting drop, a refused drop or an immediate commit.
Routing PageReorderPointer::groupRule(const PointerEvent& event, Point document,
                                      const std::optional<Item>& previousPendingItem) {
  const auto config = configuration_;
  const Point point = event.windowPoint;
  consumedClick_ = true;
  rememberPointer(point);
  deliverPointer(true, point);
  // Delivery gives no destination over a control, so it is asked for again here without that test
  // and the group is moved once more with the answer.
  const auto destination = config->groupDestinationAtPoint(document, false);
  config->moveGroup(document, destination, false);

  // The second click of a double-click on the app the first click aimed at makes a folder.
  if (event.clickCount == 2) {
    const auto app = config->itemHitTest(document);
    const auto pageID = config->hitTest(document);
    // For example, click one on app A stores A as the pending item; click two copies A, cancels
    // the waiting drop and hits A again, so a folder is made. A second click that hits another app
    // does not match.
    if (isApp(app) && app == previousPendingItem && pageID) {
      const bool created = config->createFolderFromCarriedApps(*app, *pageID, document);
      stopBothEdgeTimers();
      // A failed creation leaves the saved position in place, so the group can still be cancelled
      // back to it. The click is swallowed either way.
      if (created) {
        savedNativePosition_.reset();
        lastDeliveredDocumentPoint_.reset();
        pendingDrop_ = true;
      }
      return Routing::swallow;
    }
  }

  if (event.clickCount == 1) {
    const auto app = config->itemHitTest(document);
    if (isApp(app) && config->canCreateFolderWithApp(*app)) {
      cancelPendingFolderDrop();
      stopPageEdgePaging();
      const auto dropDestination = config->groupDropDestination();
      // Validity is recorded now, because the pointer may move on before the waiting drop runs. An
      // invalid drop waits too, which leaves time for the second click to make a folder.
      const bool valid = config->groupDropValid();
      pendingFolderDropItem_ = app;
      deferGroupOntoApp(dropDestination, valid);
      return Routing::swallow;
    }
  }

  // A refused drop bypasses commitGroupDrop, so pendingDrop_ is not raised and the saved position
  // is kept.
  if (!config->groupDropValid()) {
    config->dropGroup(std::nullopt);
    return Routing::swallow;
  }

  if (event.clickCount == 1 && config->canGroupCarryIntoFolder && destination &&
      destination->kind == editor::ItemGroupDestination::Kind::folder) {
    cancelPendingFolderDrop();
    stopPageEdgePaging();
    const auto dropDestination = config->groupDropDestination();
    // Set after the cancel above, which would have cleared it.
    if (const auto folder = config->folderHitTest(document)) pendingFolderDropItem_ = Item::folder(folder->folderID);
    deferGroupIntoFolder(dropDestination);
    return Routing::swallow;
  }

  commitGroupDrop(configuration_.get(), destination);
  return Routing::swallow;
}

// Works like groupRule for one item, except that a second click that makes no folder goes on to
// the ordinary drop rules, and an invalid drop is swallowed without any drop call, so the item
// stays in hand.
Routing PageReorderPointer::itemRule(const PointerEvent& event, Point document,
                                     const std::optional<Item>& previousPendingItem) {
  const auto config = configuration_;
  const Point point = event.windowPoint;
  consumedClick_ = true;
  rememberPointer(point);
  deliverPointer(true, point);

  if (event.clickCount == 2) {
    const auto item = config->itemHitTest(document);
    if (item && item == previousPendingItem && config->canCreateFolderWithApp(*item)) {
      // The new folder needs a page to live on, so a destination of another kind does not qualify.
      const auto destination = config->itemDropDestination();
      if (destination && destination->kind == model::MoveDestination::Kind::page &&
          config->createFolderFromCarriedApps(*item, destination->pageID, document)) {
        stopBothEdgeTimers();
        savedNativePosition_.reset();
        lastDeliveredDocumentPoint_.reset();
        pendingDrop_ = true;
        return Routing::swallow;
      }
    }
  }

  const bool valid = config->itemDropValid();
  const auto folder = config->folderHitTest(document);
  const auto item = config->itemHitTest(document);
  std::optional<Item> deferTarget;
  if (folder) {
    if (!valid) return Routing::swallow;
    deferTarget = Item::folder(folder->folderID);
  } else if (item) {
    if (!valid) return Routing::swallow;
    // Items that cannot form a folder with the held one leave deferTarget empty, and the drop is
    // committed at once.
    if (config->canCreateFolderWithApp(*item)) deferTarget = item;
  } else if (!valid) {
    return Routing::swallow;
  }

  if (deferTarget) {
    cancelPendingFolderDrop();
    stopPageEdgePaging();
    // The destination is fixed at the click, so pointer movement during the wait does not change
    // it. If it is empty, commitItemDrop asks for one when the wait ends.
    const auto destination = config->itemDropDestination();
    pendingFolderDropItem_ = deferTarget;
    deferItemDrop(destination);
    return Routing::swallow;
  }
  commitItemDrop(configuration_.get(), std::nullopt);
  return Routing::swallow;
}

// Points here are Bank points, so moves and pickups carry the true flag. A double-click on a
// folder is handled first, because the rules below would treat it as a drop.
Routing PageReorderPointer::bankClick(const PointerEvent& event, Point bank) {
  const auto config = configuration_;
  const Point point = event.windowPoint;

  if (event.clickCount == 2) {
    if (const auto folder = config->bankItemHitTest(bank); isFolder(folder)) {
      cancelPendingFolderDrop();
      consumedClick_ = true;
      releaseCarryBeforeOpeningFolder();
      stopBothEdgeTimers();
      clearHover();
      config->openBankFolder(folder->id);
      rememberPointer(point);
      return Routing::swallow;
    }
  }

  consumedClick_ = true;
  rememberPointer(point);

  if (config->isGroupCarrying) {
    const auto destination = config->groupDestinationAtPoint(bank, true);
    config->moveGroup(bank, destination, true);
    // The move above must come first, as validity is judged for the destination it has just set.
    if (!config->groupDropValid()) {
      config->dropGroup(std::nullopt);
      return Routing::swallow;
    }
    if (event.clickCount == 1 && config->canGroupCarryIntoFolder && destination &&
        destination->kind == editor::ItemGroupDestination::Kind::folder) {
      cancelPendingFolderDrop();
      stopPageEdgePaging();
      pendingFolderDropItem_ = config->bankItemHitTest(bank);
      deferGroupIntoFolder(config->groupDropDestination());
      return Routing::swallow;
    }
    commitGroupDrop(configuration_.get(), destination);
    return Routing::swallow;
  }

  if (!config->isItemCarrying) {
    // A held page cannot be placed by this rule, and repeated clicks pick nothing up; both are
    // swallowed.
    if (config->isCarrying || event.clickCount != 1) return Routing::swallow;
    const auto item = config->bankItemHitTest(bank);
    if (!item) return Routing::swallow;
    savedNativePosition_ = currentNativePosition();
    pendingDrop_ = false;
    config->pickupItem(*item, bank, true);
    return Routing::swallow;
  }

  config->moveItem(bank, true);
  if (!config->itemDropValid()) return Routing::swallow;
  if (event.clickCount == 1 && config->canCarryIntoFolder) {
    // In the Bank a held item waits just over a folder. Over anything else it is committed at
    // once.
    if (const auto folder = config->bankItemHitTest(bank); isFolder(folder)) {
      cancelPendingFolderDrop();
      stopPageEdgePaging();
      pendingFolderDropItem_ = folder;
      deferItemDrop(config->itemDropDestination());
      return Routing::swallow;
    }
  }
  commitItemDrop(configuration_.get(), std::nullopt);
  return Routing::swallow;
}

Routing PageReorderPointer::openFolderClick(const PointerEvent& event, WindowId window) {
  const auto config = configuration_;
  const Point point = event.windowPoint;
  if (event.modifiers.any()) return Routing::pass;
  const auto document = documentPoint(point);
  const auto bank = config->bankPoint(point);
  const bool anchoredInBank = config->isFolderAnchoredInBank;
  // Title, page dots and panel are tested in the space the folder is anchored in, so a click
  // without a point there counts as outside the folder.
  const auto target = anchoredInBank ? bank : document;

  if (anchoredInBank && event.clickCount == 2) {
    if (!bank) {
      consumedClick_ = true;
      return outsideOpenFolder(event, document, bank);
    }
    const auto folder = config->bankItemHitTest(*bank);
    // The folder that is already open is excluded, so a double-click on it goes on to the rules
    // below and does not reopen it.
    if (isFolder(folder) && (!config->openFolderID || folder->id != *config->openFolderID)) {
      cancelPendingFolderDrop();
      consumedClick_ = true;
      releaseCarryBeforeOpeningFolder();
      config->openBankFolder(folder->id);
      return Routing::swallow;
    }
  }

  if (!target) {
    consumedClick_ = true;
    return outsideOpenFolder(event, document, bank);
  }

  if (config->folderTitleContains(*target)) {
    // While the name is being edited, clicks on the title are passed on untouched and not marked
    // as consumed.
    if (config->isFolderNaming) return Routing::pass;
    consumedClick_ = true;
    if (config->isItemCarrying || config->isGroupCarrying) return Routing::swallow;
    stopFolderEdgePaging();
    config->editFolderTitle();
    return windowIsKey(window) ? Routing::swallow : Routing::pass;
  }

  if (const auto index = config->folderPageDotHitTest(*target)) {
    consumedClick_ = true;
    rememberPointer(point);
    stopFolderEdgePaging();
    config->selectFolderPage(*index);
    // The pointer has not moved but the page under it has changed, so a forced delivery updates
    // the held item or group for the new page.
    deliverPointer(true, point);
    return Routing::swallow;
  }

  consumedClick_ = true;
  if (!config->folderPanelContains(*target)) return outsideOpenFolder(event, document, bank);
  rememberPointer(point);
  stopFolderEdgePaging();
  // A click on an app adds it to what is held, or picks it up if the hands are empty. A click
  // elsewhere in the panel is swallowed and the folder stays open.
  if (const auto slot = config->folderAppSlot(*target)) {
    if (config->isGroupCarrying) {
      config->collectGroupFolderApp(slot->page, slot->slot);
    } else if (!config->isItemCarrying) {
      config->pickupFolderApp(slot->page, slot->slot, *target);
    } else {
      config->collectFolderApp(slot->page, slot->slot);
    }
  }
  return Routing::swallow;
}

// The surround is tested first and closes the folder even during a carry. After that come an app
// taken out of the folder, a held group, an item under the pointer, a control, and finally closing
// the folder.
Routing PageReorderPointer::outsideOpenFolder(const PointerEvent& event, const std::optional<Point>& document,
                                              const std::optional<Point>& bank) {
  const auto config = configuration_;
  const Point point = event.windowPoint;
  stopFolderEdgePaging();

  const bool onSurround = config->isFolderAnchoredInBank ? config->bankFolderBlurContains(document, bank)
                                                         : document && config->folderBlurContains(*document);
  if (onSurround) {
    closeOpenFolder(document, point);
    return Routing::swallow;
  }

  if (config->isFolderChildCarrying) {
    const auto folder = event.clickCount == 2 && document ? config->folderHitTest(*document) : std::nullopt;
    if (folder) {
      config->openFolder(folder->folderID, folder->pageID);
    } else {
      if (bank) {
        config->moveItem(*bank, true);
      } else if (document) {
        config->moveItem(*document, false);
      }
      // Calls dropItem directly because commitItemDrop returns early while a folder is open. The
      // same holds for dropGroup below. Without a destination nothing is dropped and the carry
      // goes on.
      if (const auto destination = config->itemDropDestination()) config->dropItem(*destination);
    }
    return Routing::swallow;
  }

  if (config->isGroupCarrying) {
    if (const auto target = bank ? bank : document) {
      const bool inBank = bank.has_value();
      const auto destination = config->groupDestinationAtPoint(*target, inBank);
      config->moveGroup(*target, destination, inBank);
    }
    config->dropGroup(config->groupDropDestination());
    return Routing::swallow;
  }

  std::optional<Item> item;
  Point itemPoint;
  bool inBank = false;
  if (bank) {
    item = config->bankItemHitTest(*bank);
    itemPoint = *bank;
    inBank = true;
  }
  // The canvas is tried if the Bank has no item at the point. item, itemPoint and inBank have to
  // change together, since pickupItem reads the point in the space that inBank names.
  if (!item && document) {
    item = config->itemHitTest(*document);
    itemPoint = *document;
    inBank = false;
  }
  if (item) {
    if (!config->isItemCarrying) config->pickupItem(*item, itemPoint, inBank);
    return Routing::swallow;
  }
  if (isOverControl(point)) {
    // Callers mark the click as consumed beforehand, so this is undone to let the control have it.
    consumedClick_ = false;
    return Routing::pass;
  }
  if (document && config->folderOutsideForeground(*document)) return Routing::swallow;
  closeOpenFolder(document, point);
  return Routing::swallow;
}

// A draft folder is collapsed with the click's document point, which may be empty. Otherwise
// closeFolder is used if it is set, with dismissFolder as the fallback.
void PageReorderPointer::closeOpenFolder(const std::optional<Point>& document, Point windowPoint) {
  const auto config = configuration_;
  rememberPointer(windowPoint);
  if (config->isDraftFolderOpen) {
    config->collapseFolder(document);
  } else if (config->closeFolder) {
    config->closeFolder();
  } else {
    config->dismissFolder();
  }
}

// A carry that may enter the folder is left alone. The cancel is synchronous, so it is done before
// the caller opens the folder.
void PageReorderPointer::releaseCarryBeforeOpeningFolder() {
  const auto config = configuration_;
  if (config->isGroupCarrying && !config->canGroupCarryIntoFolder) {
    config->dropGroup(std::nullopt);
  } else if (config->isCarrying && !config->canCarryIntoFolder) {
    cancelCarry(false);
  }
}

void PageReorderPointer::cancelPendingFolderDrop() {
  // Work is shared, so releasing the pointer does not stop another holder from running it; the
  // flag on the object tells that holder it was cancelled.
  if (pendingFolderDrop_) pendingFolderDrop_->cancelled = true;
  pendingFolderDrop_.reset();
  pendingFolderDropItem_.reset();
  folderDropAwaitingMouseUp_ = false;
}

// Used by immediate and waiting drops. The drop is abandoned if no group is held, a folder is
// open, or the carry is no longer the one clicked with. The raw pointer must stay valid during the
// call; waiting drops ensure that by holding their own copy.
void PageReorderPointer::commitGroupDrop(const Configuration* expected,
                                         const std::optional<editor::ItemGroupDestination>& destination) {
  cancelPendingFolderDrop();
  const auto current = configuration_;
  if (!current || !current->isGroupCarrying || current->isFolderOpen) return;
  const Configuration& reference = expected ? *expected : *current;
  // A waiting drop clicked at generation 7 does nothing if the configuration is at generation 8
  // when it runs, or if another carry has started since.
  if (reference.generation != current->generation || reference.itemCarryID != current->itemCarryID) return;
  stopBothEdgeTimers();
  savedNativePosition_.reset();
  lastDeliveredDocumentPoint_.reset();
  pendingDrop_ = true;
  reference.dropGroup(destination);
}

void PageReorderPointer::commitItemDrop(const Configuration* expected,
                                        const std::optional<model::MoveDestination>& destination) {
  cancelPendingFolderDrop();
  const auto current = configuration_;
  if (!current || !current->isItemCarrying || current->isFolderOpen) return;
  const Configuration& reference = expected ? *expected : *current;
  if (reference.generation != current->generation || reference.itemCarryID != current->itemCarryID) return;
  // Unlike a group drop, which passes an empty destination through, an item drop looks one up and
  // gives up without ending the carry if there is none.
  const auto target = destination ? destination : reference.itemDropDestination();
  if (!target) return;
  stopBothEdgeTimers();
  savedNativePosition_.reset();
  lastDeliveredDocumentPoint_.reset();
  pendingDrop_ = true;
  reference.dropItem(*target);
}

// Stores the work without starting it. Callers cancel the previous drop first, because replacing
// the pointer would not mark old work as cancelled. Whoever runs the body must hold its own
// reference, since the commit releases pendingFolderDrop_ while the body is still running.
void PageReorderPointer::deferFolderDrop(std::function<void(PageReorderPointer&)> body) {
  auto work = std::make_shared<DeferredWork>();
  std::weak_ptr<PageReorderPointer*> weak = self_;
  work->body = [weak, body = std::move(body)] {
    // The weak handle makes the body do nothing once the pointer object is gone.
    if (const auto self = weak.lock(); self && *self) body(**self);
  };
  pendingFolderDrop_ = std::move(work);
  folderDropAwaitingMouseUp_ = true;
}

void PageReorderPointer::deferGroupOntoApp(const std::optional<editor::ItemGroupDestination>& destination,
                                           bool validAtClick) {
  const auto expected = configuration_;
  deferFolderDrop([expected, destination, validAtClick](PageReorderPointer& pointer) {
    const auto current = pointer.configuration_;
    // These checks repeat those of commitGroupDrop because the invalid branch below calls
    // dropGroup directly and would otherwise act on a later carry.
    if (!current || current->generation != expected->generation || current->itemCarryID != expected->itemCarryID ||
        !current->isGroupCarrying) {
      return;
    }
    if (validAtClick) {
      pointer.commitGroupDrop(expected.get(), destination);
    } else {
      pointer.cancelPendingFolderDrop();
      expected->dropGroup(destination);
    }
  });
}

void PageReorderPointer::deferGroupIntoFolder(const std::optional<editor::ItemGroupDestination>& destination) {
  // The captured copy keeps the configuration of the click alive, so the raw pointer given to the
  // commit is valid and can be compared with the current one.
  const auto expected = configuration_;
  deferFolderDrop(
      [expected, destination](PageReorderPointer& pointer) { pointer.commitGroupDrop(expected.get(), destination); });
}

void PageReorderPointer::deferItemDrop(const std::optional<model::MoveDestination>& destination) {
  const auto expected = configuration_;
  deferFolderDrop(
      [expected, destination](PageReorderPointer& pointer) { pointer.commitItemDrop(expected.get(), destination); });
}

}  // namespace tessaloom::ui::canvas
