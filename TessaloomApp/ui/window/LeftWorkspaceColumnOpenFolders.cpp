// Open folders on the page row and in the App Bank: what lies under a point of the App Bank,
// folder icons, the open panel with its blur, title, page dots, edges and slots, taking an
// app out of a slot and collapsing a new folder into a carried icon.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomApp/ui/canvas/PhonePreview.h"
#include "TessaloomApp/ui/window/AppBankFolderEditorGeometry.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumn.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumnOpenFolders.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumnRows.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomLayout/editor/ItemMoveSession.h"
#include "TessaloomLayout/model/PhoneContentGeometry.h"

namespace tessaloom::ui::window {

using Configuration = canvas::PageReorderPointerConfiguration;

namespace {

using model::Item;

// The open folder's title is drawn in the system font at 13 points, medium weight.
constexpr double kFolderTitleFontSize = 13;

// The answer picks the coordinate space in the openFolderGeometry calls below, and the frame scale
// in pickupFolderApp.
bool anchoredInBank(const editor::FolderViewingSession& folder) {
  return folder.anchor().kind() == editor::FolderViewingAnchor::Kind::appBank;
}

// The canvas starts at the origin, so the point must already be in the page's own unscaled
// coordinates, not those of the row.
bool containsPoint(const Size& canvas, Point point) { return Rect{0, 0, canvas.width, canvas.height}.contains(point); }

// The page dot whose hit frame holds a point of the folder panel: of overlapping frames the
// dot whose centre is nearest across, the lower index on a tie; none for a single page.
std::optional<int64_t> pageDotAt(const editor::FolderPreviewGeometry& geometry, int64_t count, Point point) {
  std::optional<int64_t> chosen;
  double chosenDistance = 0;
  for (int64_t index = 0; index < count; ++index) {
    const std::optional<Rect> hit = geometry.pageDotHitFrame(index, count);
    if (!hit || !hit->contains(point)) continue;
    // The dot frame is dereferenced without a check, so pageDotFrame must have a value wherever
    // pageDotHitFrame has one for the same index and count.
    const double distance = std::abs(geometry.pageDotFrame(index, count)->midX() - point.x);
    // The strict comparison settles ties: with centres at 100 and 112 and a point at 106, both
    // distances are 6 and the earlier dot stays chosen.
    if (!chosen || distance < chosenDistance) {
      chosen = index;
      chosenDistance = distance;
    }
  }
  return chosen;
}

}  // namespace

// model_ and inputs_ are bound as references to the column's own members, so later changes there
// are seen here, and this object must not outlive the column.
LeftWorkspaceColumnOpenFolders::LeftWorkspaceColumnOpenFolders(LeftWorkspaceColumn& column)
    : column_(column), model_(column.model_), inputs_(column.inputs_) {}

// Walks the bank's placements in order and lets the first frame that holds the point decide. The
// point is in the bank's coordinates, and a point between cells gives no item.
std::optional<model::Item> LeftWorkspaceColumnOpenFolders::bankItemHitTest(Point bankPoint) const {
  const WorkingLayout working(*model_);
  if (!working.get()) return std::nullopt;
  // While a folder is being made the bank is hit as it stood before: apps already gathered
  // into the new folder are still found at their old cells.
  const std::optional<editor::FolderCreationSession>& creation = model_->draft().folderCreation().get();
  // Declared outside the branch because hitLayout may refer to it until the function returns. The
  // layout is copied only while a folder is being made.
  std::optional<model::Layout> beforeGathering;
  if (creation) {
    beforeGathering = *working.get();
    beforeGathering->bank = creation->original().bank;
  }
  const model::Layout& hitLayout = beforeGathering ? *beforeGathering : *working.get();
  const std::vector<Item>& bank = hitLayout.bank.get();

  for (const AppBankFolderEditorGeometry::BankCellPlacement& placement :
       AppBankFolderEditorGeometry::bankPlacements(hitLayout, inputs_.width)) {
    if (!AppBankFolderEditorGeometry::itemFrame(placement.index, hitLayout, inputs_.width).contains(bankPoint)) {
      continue;
    }
    // A placement index outside the bank's items ends the search with no hit, which keeps the
    // lookup below within the vector.
    if (placement.index < 0 || placement.index >= static_cast<int64_t>(bank.size())) return std::nullopt;
    const Item& item = bank[static_cast<size_t>(placement.index)];
    // Outside folder creation an item counts as hit only if a move session can be made for it. The
    // check reads the working layout, where gathered apps may already have left their old cells,
    // so it is skipped during creation.
    if (!creation && !editor::ItemMoveSession::make(item, *working.get())) return std::nullopt;
    return item;
  }
  return std::nullopt;
}

// Takes the pointer in two spaces. When bankPoint is given it decides alone, and point, in the
// row's coordinates, is read only without it. A folder that is not anchored in the bank has no
// surround here.
bool LeftWorkspaceColumnOpenFolders::bankFolderBlurContains(std::optional<Point> point,
                                                            std::optional<Point> bankPoint) const {
  const std::optional<editor::FolderViewingSession>& folder = model_->draft().openFolder.get();
  if (!folder || !anchoredInBank(*folder)) return false;
  if (bankPoint) {
    // Another bank item under the pointer is its own target, not the surround.
    if (const std::optional<Item> item = bankItemHitTest(*bankPoint);
        item && *item != Item::folder(folder->folderID())) {
      return false;
    }
    return Rect{0, 0, inputs_.width, inputs_.bankHeight}.contains(*bankPoint);
  }
  if (!point) return false;
  const std::optional<Item> item = column_.itemHitTest(*point);
  // Over the page row an app is the one kind of item that blocks the surround; empty space and
  // folder icons still count as part of it.
  return !item || item->kind != Item::Kind::app;
}

std::optional<Configuration::FolderHit> LeftWorkspaceColumnOpenFolders::folderHitTest(Point point) const {
  // An open folder hides the icons behind it, except during a carry out of that folder or a group
  // pickup, when another folder may be wanted as a target.
  if (model_->draft().openFolder.get() && !model_->draft().isCarryingFromFolder() && !model_->draft().groupPickup.get())
    return std::nullopt;
  if (model_->draft().folderCreationFolder()) return std::nullopt;
  const WorkingLayout working(*model_);
  if (!working.get()) return std::nullopt;
  const detail::VisibleRow row(column_, *working.get());

  // The held page is searched first, where it floats; the others keep their row order.
  const std::optional<editor::PageReorderSession>& held = model_->draft().pagePickup.get();
  std::vector<int64_t> order;
  for (int64_t i = 0; i < row.idCount(); ++i) order.push_back(i);
  // The partition must be stable to keep the other pages in row order: with pages A, B, C and C
  // held, the search runs C, A, B.
  if (held) {
    std::stable_partition(order.begin(), order.end(),
                          [&](int64_t i) { return model::sameText(row.id(i), held->pageID()); });
  }

  for (const int64_t i : order) {
    const model::Page* page = row.page(i);
    if (!page) continue;
    const bool floating = held && model::sameText(row.id(i), held->pageID());
    // A held page is drawn at the carried position, so its slot in the row would give the wrong
    // left edge.
    const double left = floating ? model_->draft().carriedPageX.get() : row.minX(i);
    // Undoes the row's offset and scale. With left at 150 and scale 0.5, a point at x 250 becomes
    // (250 - 150) / 0.5 = 200 on the page's canvas.
    const Point local{(point.x - left) / row.scale, point.y / row.scale};
    const model::PhoneContentGeometry& geometry = row.phoneGeometry(*page);
    if (!containsPoint(geometry.canvasSize(), local)) continue;

    // This page lies under the point and decides.
    for (const model::Placement& placement : *page->placements) {
      if (!geometry.cellFrame(placement.cells).contains(local)) continue;
      // The first placement under the point settles the matter: anything but a folder ends the
      // search, so a page lying beneath a held one is not tried.
      if (placement.item.kind != Item::Kind::folder) return std::nullopt;
      return Configuration::FolderHit{placement.item.id, page->id};
    }
    const Rect dockFrame = geometry.dockFrame();
    if (!dockFrame.contains(local)) return std::nullopt;
    // Dock slot frames are measured from the dock's own corner, so its origin is taken off before
    // they are compared.
    const Point inDock{local.x - dockFrame.x, local.y - dockFrame.y};
    const std::vector<Item>& dock = row.layout.dock.get();
    const auto count = static_cast<int64_t>(dock.size());
    // j and count run over the whole dock, apps included, because a slot's frame depends on the
    // item's position among all of them. Counting folders alone would shift the frames.
    for (int64_t j = 0; j < count; ++j) {
      const Item& item = dock[static_cast<size_t>(j)];
      if (item.kind != Item::Kind::folder) continue;
      const std::optional<Rect> slot = geometry.dockSlotFrame(j, count);
      if (slot && slot->contains(inDock)) return Configuration::FolderHit{item.id, page->id};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// openFolderGeometry returns a pair: the point converted to the panel's coordinates, then the
// geometry to test it against. The methods below use the same pair, and no geometry means no hit.
bool LeftWorkspaceColumnOpenFolders::folderPanelContains(Point point) const {
  const std::optional<editor::FolderViewingSession>& folder = model_->draft().openFolder.get();
  if (!folder) return false;
  const auto geometry = column_.openFolderGeometry(anchoredInBank(*folder), point);
  return geometry && geometry->second.panelFrame().contains(geometry->first);
}

// Works from the folder's home page in the row; a folder without one, or whose page is not found
// in the row, has no surround here. bankFolderBlurContains answers for the bank.
bool LeftWorkspaceColumnOpenFolders::folderBlurContains(Point point) const {
  const std::optional<editor::FolderViewingSession>& folder = model_->draft().openFolder.get();
  if (!folder) return false;
  const std::optional<std::string> anchor = folder->homePageID();
  if (!anchor) return false;
  const WorkingLayout working(*model_);
  if (!working.get()) return false;
  const detail::VisibleRow row(column_, *working.get());
  const std::optional<int64_t> index = row.indexOf(*anchor);
  if (!index) return false;
  const model::Page* page = row.page(*index);
  if (!page) return false;
  // The whole page under the open folder is its surround; the panel itself is asked first.
  return containsPoint(row.phoneGeometry(*page).canvasSize(), row.local(point, *index));
}

std::optional<int64_t> LeftWorkspaceColumnOpenFolders::folderPageDotHitTest(Point point) const {
  const std::optional<editor::FolderViewingSession>& folder = model_->draft().openFolder.get();
  if (!folder) return std::nullopt;
  const auto geometry = column_.openFolderGeometry(anchoredInBank(*folder), point);
  const std::optional<model::Folder> displayed = model_->draft().openFolderPages();
  if (!geometry || !displayed) return std::nullopt;
  const auto count = static_cast<int64_t>(displayed->pages.size());
  // A dot's hit frame may reach past the panel, so the panel is tested as well and the part
  // outside does not count.
  if (count < 2 || !geometry->second.panelFrame().contains(geometry->first)) return std::nullopt;
  return pageDotAt(geometry->second, count, geometry->first);
}

std::optional<int> LeftWorkspaceColumnOpenFolders::folderEdgeDirection(Point point) const {
  const std::optional<editor::FolderViewingSession>& folder = model_->draft().openFolder.get();
  if (!folder) return std::nullopt;
  const auto geometry = column_.openFolderGeometry(anchoredInBank(*folder), point);
  const std::optional<model::Folder> displayed = model_->draft().openFolderPages();
  if (!geometry || !displayed) return std::nullopt;
  // The page dots sit inside the edge zones and take the point first.
  if (pageDotAt(geometry->second, static_cast<int64_t>(displayed->pages.size()), geometry->first)) {
    return std::nullopt;
  }
  return geometry->second.edgeDirection(geometry->first);
}

// Paging needs an open folder and a carried item or group, and stops while a folder is being
// named.
bool LeftWorkspaceColumnOpenFolders::folderPagingIsActive(const std::optional<crypto::Uuid>& buildCarryID) const {
  if (!model_->draft().openFolder.get()) return false;
  if (!model_->draft().itemPickup.get() && !model_->draft().groupPickup.get()) return false;
  // The caller's id must be that of the current carry. A missing id, or one kept from an earlier
  // carry, turns paging off, so a stale caller cannot turn pages for a new carry.
  if (!buildCarryID || model_->draft().itemCarryID.get() != buildCarryID) return false;
  return !model_->draft().folderNaming().get();
}

bool LeftWorkspaceColumnOpenFolders::folderOutsideForeground(Point point) const {
  const WorkingLayout working(*model_);
  if (!working.get()) return false;
  const detail::VisibleRow row(column_, *working.get());
  // One geometry serves all pages in this test, whereas folderHitTest asks for each page's own.
  const model::PhoneContentGeometry& geometry = row.phoneGeometry(false);
  const std::optional<editor::FolderCreationSession>& creation = model_->draft().folderCreation().get();
  const auto onPlacement = [&geometry](const model::Page& page, Point local) {
    return std::any_of(page.placements->begin(), page.placements->end(), [&](const model::Placement& placement) {
      return geometry.cellFrame(placement.cells).contains(local);
    });
  };

  // Covers the row's range from start up to but not including start + count: with start 2 and
  // count 3, pages 2, 3 and 4 are tested.
  for (int64_t i = row.start; i < row.start + row.count; ++i) {
    const model::Page* page = row.page(i);
    if (!page) continue;
    const Point local = row.local(point, i);
    // The whole dock counts as foreground, gaps between its icons included, while on the page
    // itself only occupied cells do.
    if (geometry.dockFrame().contains(local) || onPlacement(*page, local)) return true;
    // A page with unresolved items counts over its full canvas, since its placements alone do not
    // account for those items.
    if (!page->unresolvedItems.empty() && containsPoint(geometry.canvasSize(), local)) return true;
    if (creation) {
      // Apps already gathered into the new folder still count at their old cells.
      const std::vector<model::Page>& before = *creation->original().pages;
      // Pages are matched by id rather than by index; a page that was not there when creation
      // began has no old cells to test.
      const auto same = std::find_if(before.begin(), before.end(), [&](const model::Page& candidate) {
        return model::sameText(candidate.id, page->id);
      });
      if (same != before.end() && onPlacement(*same, local)) return true;
    }
  }
  return false;
}

bool LeftWorkspaceColumnOpenFolders::folderTitleContains(Point point) const {
  const std::optional<editor::FolderViewingSession>& folder = model_->draft().openFolder.get();
  if (!folder) return false;
  const auto geometry = column_.openFolderGeometry(anchoredInBank(*folder), point);
  if (!geometry) return false;
  const Rect titleFrame = geometry->second.titleFrame();
  // The name field fills the whole title frame.
  if (model_->draft().folderNaming().get()) return titleFrame.contains(geometry->first);

  const std::optional<model::Folder> displayed = model_->draft().openFolderPages();
  // Stays empty when the folder has no display name, and the fallback "Folder" is then measured
  // instead. Outside naming, the drawn text's frame is the target rather than the full title
  // frame.
  std::optional<std::string> title;
  if (displayed && displayed->displayName) title = canvas::PhonePreview::trimmedName(*displayed->displayName);
  return detail::drawnTitleFrame(inputs_, title.value_or("Folder"), kFolderTitleFontSize, canvas::FontWeight::medium,
                                 titleFrame)
      .contains(geometry->first);
}

std::optional<Configuration::FolderSlot> LeftWorkspaceColumnOpenFolders::folderAppSlot(Point point) const {
  const std::optional<editor::FolderViewingSession>& folder = model_->draft().openFolder.get();
  if (!folder) return std::nullopt;
  const auto geometry = column_.openFolderGeometry(anchoredInBank(*folder), point);
  if (!geometry) return std::nullopt;
  // A panel page has nine slots, 0 to 8. The slot is reported even when it holds no app;
  // pickupFolderApp makes that check.
  for (int64_t slot = 0; slot < 9; ++slot) {
    const std::optional<Rect> cell = geometry->second.slotCellFrame(slot);
    if (cell && cell->contains(geometry->first)) return Configuration::FolderSlot{folder->pageIndex(), slot};
  }
  return std::nullopt;
}

void LeftWorkspaceColumnOpenFolders::pickupFolderApp(int64_t page, int64_t slot, Point point) {
  const std::optional<editor::FolderViewingSession>& folder = model_->draft().openFolder.get();
  if (!folder) return;
  const bool inBank = anchoredInBank(*folder);
  const auto geometry = column_.openFolderGeometry(inBank, point);
  if (!geometry) return;
  const std::optional<Rect> cell = geometry->second.slotCellFrame(slot);
  if (!cell) return;
  // The bank's folder editor is drawn at its natural size, a page's panel at the row's.
  const double scale = inBank ? 1 : inputs_.layoutScale;
  // A pickup would clash with a folder being made or named, or with an item already held, so it is
  // dropped without any change to the draft.
  if (model_->draft().folderCreation().get() || model_->draft().folderNaming().get() ||
      model_->draft().itemPickup.get())
    return;

  const std::optional<model::Folder> displayed = model_->draft().openFolderPages();
  // page and slot come from the caller and may no longer match the folder's contents, so both are
  // checked against the displayed pages before indexing. An empty slot also ends the pickup.
  if (!displayed || page < 0 || page >= static_cast<int64_t>(displayed->pages.size())) return;
  const std::vector<std::optional<std::string>>& entries = displayed->pages[static_cast<size_t>(page)];
  if (slot < 0 || slot >= static_cast<int64_t>(entries.size())) return;
  const std::optional<std::string>& appID = entries[static_cast<size_t>(slot)];
  if (!appID) return;

  const Point folderPoint = geometry->first;
  // Maps the cell back to the pointer's space by its offset from the pointer. With scale 0.5, the
  // pointer at x 300, its panel point at 50 and a cell at 40 of width 60, the frame starts at 300
  // + 0.5 * (40 - 50) = 295 and is 30 wide.
  const Rect frame{point.x + scale * (cell->x - folderPoint.x), point.y + scale * (cell->y - folderPoint.y),
                   scale * cell->width, scale * cell->height};
  model_->draft().pickUpItem(Item::app(*appID), false, point, frame);
}

void LeftWorkspaceColumnOpenFolders::collapseFolder(std::optional<Point> point) {
  // Must come before the target update below, which applies to the carry this call starts. It runs
  // even without a point; the new folder then gets no landing place here.
  model_->draft().carryNewFolder(point);
  if (!point) return;
  // The new folder is now what is carried: it aims at its landing place under the pointer.
  if (auto destination = column_.itemDestination(*point))
    model_->draft().updateCarryTarget(destination->first, false, *point);
}

}  // namespace tessaloom::ui::window
