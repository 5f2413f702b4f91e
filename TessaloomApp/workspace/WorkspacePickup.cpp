// The canvas gestures that start a carry: one item pressed on a page, the Dock, the App
// Bank or an open folder, and the marquee that picks several items up as a group. They
// only start the carry; targets and drops belong to the carry operations. Busy and
// conflicting states are refused silently.
#include <utility>

#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomLayout/editor/FolderAppIntake.h"

namespace tessaloom::workspace {

namespace {

constexpr const char* kNotForFolderSlot = "Choose a Home Screen, App Bank or Dock app for an empty folder slot.";

}  // namespace

// ---- One item ------------------------------------------------------------------------------------

void WorkspaceDraft::pickUpItem(const model::Item& item, bool inBank, model::Point pointer, const model::Rect& frame) {
  if (isCanvasBusy()) return;
  if (pageRenameID_.get() || pagePickup.get() || itemPickup.get() || groupPickup.get()) return;
  const bool folderOpen = openFolder.get().has_value();
  if (!folderOpen && folderCreation_.get()) return;

  if (folderOpen) {
    // Only what can go into a folder slot is picked up over an open folder.
    bool allowed = false;
    if (const auto working = workingLayout()) {
      if (const auto& creation = folderCreation_.get()) {
        allowed = creation->canCollect(item);
      } else if (const auto session = editor::ItemMoveSession::make(item, *working)) {
        allowed = session->folderOrigin() || editor::FolderAppIntake::canEnterFolder(item, *working, true);
      }
    }
    if (!allowed) {
      editMessage.set(kNotForFolderSlot);
      return;
    }
    if (folderNaming_.get()) {
      commitFolderName();
      if (folderNaming_.get()) return;
    }
  } else if (folderNaming_.get()) {
    return;
  }

  const auto working = workingLayout();
  if (!working) return;
  auto session = editor::ItemMoveSession::make(item, *working);
  if (!session) return;
  if (!(frame.width > 0) || !(frame.height > 0)) return;

  itemGripFraction = {(pointer.x - frame.minX()) / frame.width, (pointer.y - frame.minY()) / frame.height};
  itemCarryID.set(crypto::Uuid::random());
  cachedItemMoveTarget.reset();
  itemPickup.set(std::move(session));
  carriedAppFrameSize.set(item.kind == model::Item::Kind::app
                              ? std::optional<model::Size>(model::Size{frame.width, frame.height})
                              : std::nullopt);
  carriedPointerMotion.setPoint(pointer);
  carriedItemInBank.set(inBank);
  itemTarget.set(std::nullopt);
  blockedWidgetTarget.set(std::nullopt);
  editMessage.set(std::nullopt);
}

std::optional<model::Item> WorkspaceDraft::carriedItem() const {
  if (const auto& pickup = itemPickup.get()) return pickup->item();
  if (openFolder.get()) return std::nullopt;
  if (const auto folder = folderCreationFolder()) return model::Item::folder(folder->id);
  return std::nullopt;
}

// ---- The marquee ---------------------------------------------------------------------------------

void WorkspaceDraft::beginMarqueeSelection(const editor::ItemGroupSource& source, model::Point point) {
  if (isCanvasBusy() || !editor_.get() || pageRenameID_.get()) return;
  if (folderNaming_.get() && !isFolderCreationOpen()) return;
  const bool inWorkspace = source.kind == editor::ItemGroupSource::Kind::workspace;
  // Over an open folder only a marquee inside it is drawn.
  if (openFolder.get() && !inWorkspace) return;
  if (pagePickup.get() || itemPickup.get() || groupPickup.get()) return;
  if (folderCreationFolder() && !(isFolderCreationOpen() && inWorkspace)) return;
  if (folderNaming_.get()) {
    commitFolderName();
    if (folderNaming_.get()) return;
  }
  marqueeSelection.set(ItemGroupMarqueePresentation{source, model::Rect{point.x, point.y, 0, 0}, {}, {}});
}

void WorkspaceDraft::updateMarqueeSelection(const editor::ItemGroupSource& source, const model::Rect& rect,
                                            std::vector<model::Item> items, std::vector<model::Rect> selectedFrames) {
  const auto& marquee = marqueeSelection.get();
  if (!marquee || !(marquee->source == source)) return;
  ItemGroupMarqueePresentation next{source, rect, std::move(items), std::move(selectedFrames)};
  if (next == *marquee) return;
  marqueeSelection.set(std::move(next));
}

void WorkspaceDraft::endMarqueeSelection(const editor::ItemGroupSource& source, bool inBank, model::Point point) {
  const auto& marquee = marqueeSelection.get();
  if (!marquee || !(marquee->source == source)) return;
  const std::vector<model::Item> items = marquee->items;
  marqueeSelection.set(std::nullopt);
  if (items.empty()) return;

  // Apps taken from the folder being created leave it first, so that the group is picked
  // up where they stand without it.
  const std::optional<editor::FolderCreationSession> before = folderCreation_.get();
  if (before) {
    editor::FolderCreationSession released = *before;
    released.release(items);
    if (!(released == *before)) setFolderCreation(std::move(released));
  }

  std::optional<editor::ItemGroupMoveSession> group;
  if (const auto working = workingLayout()) group = editor::ItemGroupMoveSession::make(items, source, *working);
  if (!group) {
    // Nothing is held: the folder being created is put back exactly as it was.
    if (folderCreation_.get() != before) setFolderCreation(before);
    return;
  }
  if (folderCreation_.get() != before) draftBeforeGroupRelease = before;
  groupPickup.set(std::move(group));
  itemCarryID.set(crypto::Uuid::random());
  cachedGroupMoveTarget.reset();
  itemGripFraction = {0.5, 0.5};
  carriedPointerMotion.setPoint(point);
  carriedItemInBank.set(inBank);
  groupTarget.set(std::nullopt);
  itemTarget.set(std::nullopt);
  blockedWidgetTarget.set(std::nullopt);
  editMessage.set(std::nullopt);
}

}  // namespace tessaloom::workspace
