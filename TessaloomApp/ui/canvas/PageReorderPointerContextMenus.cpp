// The context click on the canvas: a small menu for the page, page title or folder under
// the pointer. The menu remembers its target and the workspace's generation and carry
// identity; a chosen item acts only when nothing has changed since the menu opened.
#include "TessaloomApp/ui/canvas/PageReorderPointer.h"

namespace tessaloom::ui::canvas {

namespace {

const char* const deletePageBlockedToolTip = "Finish or cancel the held items before deleting a page.";

}  // namespace

// Swallows the event on every path, whether or not a menu results. A configuration must be set
// beforehand, since it is read here without a test.
Routing PageReorderPointer::contextClick(const PointerEvent& event) {
  const auto config = configuration_;
  const Point point = event.windowPoint;
  cancelPendingFolderDrop();
  // A context click may come from either button, so each kind of press is marked in its own flag.
  if (event.type == PointerEventType::leftMouseDown) consumedClick_ = true;
  if (event.type == PointerEventType::rightMouseDown) consumedSecondaryClick_ = true;

  const bool itemsHeld = config->isItemCarrying || config->isGroupCarrying;
  // Carrying without an item or group means that a page is held, and that state gets no menu.
  if (config->isCarrying && !itemsHeld) return Routing::swallow;
  if (config->isFolderOpen || config->isRenaming) return Routing::swallow;

  const auto bank = config->bankPoint(point);
  const auto document = documentPoint(point);
  std::optional<ContextMenuDescription> menu;
  if (itemsHeld) {
    // While items are held, only a page's free area offers a menu: not the Bank, a page title or a
    // spot occupied by an item.
    if (!bank && document) {
      const auto page = config->pageContextHitTest(*document);
      if (page && !page->isLabel && !config->itemHitTest(*document)) menu = pageMenu(page->pageID, false, *document);
    }
  } else {
    // A folder takes precedence over the page beneath it, and a bank point over a document point.
    // Over the Bank, a miss gives no menu.
    std::optional<Configuration::FolderContextHit> folder;
    if (bank) {
      folder = config->folderContextHitTest(*bank, true);
    } else if (document) {
      folder = config->folderContextHitTest(*document, false);
    }
    if (folder) {
      menu = folderMenu(folder->folderID, folder->pageID);
    } else if (!bank && document) {
      if (const auto page = config->pageContextHitTest(*document)) {
        menu = pageMenu(page->pageID, page->isLabel, *document);
      }
    }
  }

  if (menu) {
    // Stopping the paging drops its timer and identity, so ticks already posted do nothing and
    // cannot turn the strip while the menu shows.
    clearHover();
    stopPageEdgePaging();
    if (scrollView_->hasScrollView() && scrollView_->hasDocumentView()) {
      // Read again so that the menu goes through the configuration in force after the steps above.
      const auto current = configuration_;
      if (current) current->presentContextMenu(*menu, event, *scrollView_);
    }
  }
  return Routing::swallow;
}

// Building a menu also stores what takeContextTarget checks later. There is one set of these
// fields, so a newer menu replaces the target of an older one.
ContextMenuDescription PageReorderPointer::pageMenu(const std::string& pageID, bool titleOnly, Point documentPoint) {
  const auto config = configuration_;
  contextTarget_ = ContextTarget::page(pageID, documentPoint);
  // Left empty without a configuration; an empty value never equals a real generation, so the
  // choice is then refused.
  contextGeneration_ = config ? std::optional<Uuid>(config->generation) : std::nullopt;
  contextCarryID_ = config ? config->itemCarryID : std::nullopt;

  ContextMenuDescription menu;
  if (titleOnly) {
    menu.items.push_back({"Rename Page", true, std::nullopt, menuAction(&PageReorderPointer::renameContextPage)});
    return menu;
  }
  ContextMenuItem create{"Create Folder", true, std::nullopt, menuAction(&PageReorderPointer::createContextFolder)};
  if (config && (config->isItemCarrying || config->isGroupCarrying)) {
    // The reason decides the state as well as the text: none leaves the item enabled.
    if (auto reason = config->folderCreationDisabledReasonForCarriedItems()) {
      create.enabled = false;
      create.toolTip = std::move(reason);
    }
  }
  ContextMenuItem remove{"Delete Page", true, std::nullopt, menuAction(&PageReorderPointer::deleteContextPage)};
  if (config && config->isCarrying) {
    remove.enabled = false;
    remove.toolTip = deletePageBlockedToolTip;
  }
  menu.items.push_back(std::move(create));
  menu.items.push_back(std::move(remove));
  return menu;
}

ContextMenuDescription PageReorderPointer::folderMenu(const std::string& folderID,
                                                      const std::optional<std::string>& pageID) {
  const auto config = configuration_;
  contextTarget_ = ContextTarget::folder(folderID, pageID);
  contextGeneration_ = config ? std::optional<Uuid>(config->generation) : std::nullopt;
  contextCarryID_ = config ? config->itemCarryID : std::nullopt;

  ContextMenuDescription menu;
  menu.items.push_back({"Rename", true, std::nullopt, menuAction(&PageReorderPointer::renameContextFolder)});
  // Delete is left out, not greyed, when the folder may not be deleted.
  if (config && config->folderCanDelete(folderID)) {
    menu.items.push_back({"Delete", true, std::nullopt, menuAction(&PageReorderPointer::deleteContextFolder)});
  }
  return menu;
}

// The closure holds a weak reference to a cell with this object's address, so a menu that outlives
// the pointer does nothing when chosen.
std::function<void()> PageReorderPointer::menuAction(void (PageReorderPointer::*action)()) {
  std::weak_ptr<PageReorderPointer*> weak = self_;
  return [weak, action] {
    if (const auto self = weak.lock(); self && *self) ((**self).*action)();
  };
}

// Works once per menu: the stored fields are cleared before any test, so even a refused choice
// uses up the target.
std::optional<PageReorderPointer::ContextTarget> PageReorderPointer::takeContextTarget(bool allowHeldItems) {
  auto target = std::move(contextTarget_);
  const auto generation = contextGeneration_;
  const auto carryID = contextCarryID_;
  contextTarget_.reset();
  contextGeneration_.reset();
  contextCarryID_.reset();

  const auto config = configuration_;
  if (!config) return std::nullopt;
  const bool itemsHeld = config->isItemCarrying || config->isGroupCarrying;
  // Held items pass only if the caller allows them; a carried page never does.
  if (config->isCarrying && !(allowHeldItems && itemsHeld)) return std::nullopt;
  if (config->isFolderOpen || config->isRenaming) return std::nullopt;
  // For example, a menu opened during carry A and chosen during carry B is refused, even if the
  // generation is the same.
  if (generation != config->generation || carryID != config->itemCarryID) return std::nullopt;
  return target;
}

void PageReorderPointer::renameContextPage() {
  const auto target = takeContextTarget(false);
  if (!target || target->kind != ContextTarget::Kind::page || !target->pageID) return;
  if (const auto config = configuration_) config->renamePage(*target->pageID);
}

void PageReorderPointer::deleteContextPage() {
  const auto target = takeContextTarget(false);
  if (!target || target->kind != ContextTarget::Kind::page || !target->pageID) return;
  if (const auto config = configuration_) config->deletePage(*target->pageID);
}

// The one action that accepts held items, because the page menu can also open during an item or
// group carry.
void PageReorderPointer::createContextFolder() {
  const auto target = takeContextTarget(true);
  if (!target || target->kind != ContextTarget::Kind::page || !target->pageID) return;
  if (const auto config = configuration_) config->createFolder(*target->pageID, target->documentPoint);
}

// The page may be absent here, so only the target's kind is tested and an empty page ID is passed
// on.
void PageReorderPointer::renameContextFolder() {
  const auto target = takeContextTarget(false);
  if (!target || target->kind != ContextTarget::Kind::folder) return;
  if (const auto config = configuration_) config->renameFolder(target->folderID, target->pageID);
}

void PageReorderPointer::deleteContextFolder() {
  const auto target = takeContextTarget(false);
  if (!target || target->kind != ContextTarget::Kind::folder) return;
  if (const auto config = configuration_) config->deleteFolder(target->folderID);
}

}  // namespace tessaloom::ui::canvas
