// The marquee over the workspace: where it may start, how far its end may go, which items lie
// under it and where it is released; and the walkthrough's arrows, which take clicks first.
//
// Every marquee the page row serves is a workspace marquee, anchored and measured in the
// coordinates of the overlay over the whole workspace; the live views are reached through
// the window's `WorkspacePointerRegions`, and without them nothing starts.
#include <algorithm>
#include <cmath>
#include <utility>

#include "TessaloomApp/ui/window/AppBankFolderEditorGeometry.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumn.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumnCarry.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumnRows.h"
#include "TessaloomApp/ui/window/WorkspacePointerRegions.h"
#include "TessaloomApp/ui/window/WorkspaceWindowRules.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomLayout/model/PhoneContentGeometry.h"
#include "TessaloomLayout/model/WorkspaceSurfaceGeometry.h"

namespace tessaloom::ui::window {

namespace {

using Candidate = editor::ItemGroupSelectionCandidate;
using model::Item;

// Inside the App Bank a marquee starts only this far from its edges.
constexpr double kBankSideInset = 24;
constexpr double kBankTopInset = 51;
constexpr double kBankBottomInset = 13;

// The top-centred icon square of a cell of side `iconSide`; the zero-size rectangle at the
// cell's origin when no positive side is left.
Rect iconSquare(const Rect& cell, double iconSide) {
  // The side is the smallest of the cell's width, its height and the icon's side. A cell 80 wide
  // and 100 high with an icon side of 60 gives a 60-point square, 10 points in from the left and
  // flush with the top.
  const double side = std::min({std::max(cell.width, 0.0), std::max(cell.height, 0.0), iconSide});
  // If all three lengths were infinite, the centring below would subtract infinity from infinity
  // and give a NaN position.
  if (!std::isfinite(side) || side <= 0) return Rect{cell.x, cell.y, 0, 0};
  return Rect{cell.minX() + (cell.width - side) / 2, cell.minY(), side, side};
}

// Apps and folders are selected by their icon, widgets by their whole cell.
Rect selectionFrame(const Item& item, const Rect& cell, const model::PhoneContentGeometry& geometry) {
  return item.kind == Item::Kind::widget ? cell : iconSquare(cell, geometry.iconSide());
}

// Moves a rectangle measured inside some frame out to the space that frame's origin is given in.
// The size stays as it is, so no scaling happens here.
Rect offset(const Rect& rect, Point origin) {
  return Rect{origin.x + rect.x, origin.y + rect.y, rect.width, rect.height};
}

// The result points into the layout and must not outlive it. It is null when no page has the ID.
const model::Page* marqueePageWithID(const model::Layout& layout, const std::string& pageID) {
  for (const model::Page& page : *layout.pages) {
    if (model::sameText(page.id, pageID)) return &page;
  }
  return nullptr;
}

// The row's page IDs: the order at pickup while a page is carried, else the layout's.
std::vector<std::string> rowPageIDs(const workspace::WorkspaceModel& model, const model::Layout& layout) {
  // A page's position in this list is the index that `marqueeCandidates` passes to the row
  // geometry, so the order here decides where its items are thought to lie.
  if (const std::optional<editor::PageReorderSession>& held = model.draft().pagePickup.get())
    return held->originalIDs();
  std::vector<std::string> ids;
  for (const model::Page& page : *layout.pages) ids.push_back(page.id);
  return ids;
}

bool marqueeContains(const std::vector<Item>& items, const Item& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// The Dock's items in phone points of a page drawn with `geometry`.
void appendDock(std::vector<Candidate>& out, const model::Layout& layout, const model::PhoneContentGeometry& geometry) {
  const std::vector<Item>& dock = layout.dock.get();
  const auto count = static_cast<int64_t>(dock.size());
  const Rect dockFrame = geometry.dockFrame();
  for (int64_t j = 0; j < count; ++j) {
    const Item& item = dock[static_cast<size_t>(j)];
    // An unknown item is left out but still counts towards the number of slots, so its neighbours
    // keep their places. With four items and the second unknown, slots 0, 2 and 3 of four are
    // reported.
    if (item.kind == Item::Kind::unknown) continue;
    const std::optional<Rect> slot = geometry.dockSlotFrame(j, count);
    if (!slot) continue;
    // Slot frames are relative to the Dock's frame, hence the shift by its origin.
    out.push_back({item, offset(*slot, Point{dockFrame.x, dockFrame.y})});
  }
}

}  // namespace

// A bank, Dock or page source is answered inside the switch, in that surface's own points. A
// workspace source leaves the switch and gathers from the pages in view, the App Bank and an open
// folder, with each frame converted to overlay points.
std::vector<editor::ItemGroupSelectionCandidate> LeftWorkspaceColumnCarry::marqueeCandidates(
    const editor::ItemGroupSource& source) const {
  const WorkingLayout working(*model_);
  const model::Layout* layout = working.get();
  if (!layout) return {};
  std::vector<Candidate> out;
  switch (source.kind) {
    case editor::ItemGroupSource::Kind::bank:
      for (const auto& placement : AppBankFolderEditorGeometry::bankPlacements(*layout, inputs_.width)) {
        if (placement.item.kind == Item::Kind::unknown) continue;
        // The frame is looked up by the placement's own index, so skipping unknown items does not
        // shift the ones after them.
        const std::optional<Rect> frame =
            AppBankFolderEditorGeometry::contentFrame(placement.index, *layout, inputs_.width);
        if (frame) out.push_back({placement.item, *frame});
      }
      return out;
    case editor::ItemGroupSource::Kind::dock: {
      const model::Page* page = marqueePageWithID(*layout, source.pageID);
      if (page) appendDock(out, *layout, phoneGeometry(*layout, *page));
      return out;
    }
    case editor::ItemGroupSource::Kind::page: {
      const model::Page* page = marqueePageWithID(*layout, source.pageID);
      // A missing page, or one with unresolved items, gives an empty list.
      if (!page || !page->unresolvedItems.empty()) return out;
      const model::PhoneContentGeometry geometry(*layout, false);
      for (const model::Placement& placement : *page->placements) {
        if (placement.item.kind == Item::Kind::unknown) continue;
        out.push_back({placement.item, selectionFrame(placement.item, geometry.cellFrame(placement.cells), geometry)});
      }
      return out;
    }
    case editor::ItemGroupSource::Kind::workspace: break;
  }

  // The workspace marquee: every item it may take, in overlay points.
  const WorkspacePointerRegions* regions = inputs_.regions;
  // Both the page view and the bank view are needed to convert frames to the overlay. Without them
  // there are no candidates at all, not a partial list.
  if (!regions || !regions->hasPageAndBankViews()) return {};
  const std::optional<editor::FolderViewingSession>& folder = model_->draft().openFolder.get();
  const std::optional<editor::FolderCreationSession>& creation = model_->draft().folderCreation().get();
  // While a folder is being made, only what it can still take, and the apps already in it.
  const auto kept = [&creation](const Item& item) {
    if (item.kind == Item::Kind::unknown) return false;
    if (!creation) return true;
    // The test against the collected apps is reached only when `canCollect` says no. It keeps an
    // app that is already in the folder among the candidates.
    if (creation->canCollect(item)) return true;
    const std::vector<std::string>& collected = creation->collected();
    return item.kind == Item::Kind::app &&
           std::any_of(collected.begin(), collected.end(),
                       [&item](const std::string& id) { return model::sameText(id, item.id); });
  };
  // Every workspace candidate passes through here. `inBank` tells which view the frame is measured
  // in, and an item whose frame cannot be converted or comes out empty is dropped.
  const auto add = [&](const Item& item, const Rect& frame, bool inBank) {
    if (!kept(item)) return;
    const std::optional<Rect> converted =
        inBank ? regions->bankRectInOverlay(frame) : regions->pageRectInOverlay(frame);
    if (converted && converted->width > 0 && converted->height > 0) out.push_back({item, *converted});
  };

  const model::PhoneContentGeometry geometry(*layout, false);
  const std::vector<std::string> ids = rowPageIDs(*model_, *layout);
  const editor::PageViewport viewport = column_.effectiveViewport();
  const editor::PageReorderGeometry row = column_.rowGeometry();
  const double scale = inputs_.layoutScale;
  const auto onRow = [&row, scale](const Rect& rect, int64_t index) {
    // Phone points are scaled first and then moved to the page's left edge; y gets no offset. With
    // a page at x 300 and a scale of 0.5, the rectangle at (40, 60) of size 80 by 80 lands at
    // (320, 30) with size 40 by 40.
    return Rect{row.pageFrame(index, 1).x + scale * rect.x, scale * rect.y, scale * rect.width, scale * rect.height};
  };
  // One past the last index in view. The open folder's page is checked against the same bound
  // further down.
  const int64_t end = viewport.startIndex() + viewport.visibleCount();
  for (int64_t i = viewport.startIndex(); i < end && i < static_cast<int64_t>(ids.size()); ++i) {
    if (i < 0) continue;
    const model::Page* page = marqueePageWithID(*layout, ids[static_cast<size_t>(i)]);
    // A page skipped here, or by the folder check below, contributes neither its placements nor
    // the Dock drawn under it.
    if (!page || page->isHidden() || !page->unresolvedItems.empty()) continue;
    // The page under an open folder is reached through the folder's slots only.
    if (folder && folder->homePageID() && model::sameText(*folder->homePageID(), page->id)) continue;
    for (const model::Placement& placement : *page->placements) {
      if (placement.item.kind == Item::Kind::unknown) continue;
      const Rect cell = geometry.cellFrame(placement.cells);
      if (cell.isEmpty()) continue;
      add(placement.item, onRow(selectionFrame(placement.item, cell, geometry), i), false);
    }
    // The Dock is added again for each page that gets this far, so one Dock item may appear
    // several times in the result, each time with another frame.
    std::vector<Candidate> dock;
    appendDock(dock, *layout, geometry);
    for (const Candidate& candidate : dock) add(candidate.item, onRow(candidate.frame, i), false);
  }

  for (const auto& placement : AppBankFolderEditorGeometry::bankPlacements(*layout, inputs_.width)) {
    // The folder that is open is not a candidate itself. Its apps are added from the panel's slots
    // below.
    if (folder && placement.item == Item::folder(folder->folderID())) continue;
    const std::optional<Rect> frame =
        AppBankFolderEditorGeometry::contentFrame(placement.index, *layout, inputs_.width);
    if (frame) add(placement.item, *frame, true);
  }

  if (!folder) return out;
  const std::optional<model::Folder> displayed = model_->draft().openFolderPages();
  const int64_t pageIndex = folder->pageIndex();
  // When the folder's current page cannot be shown, the candidates gathered so far are still
  // returned. The same holds for the early returns below.
  if (!displayed || pageIndex < 0 || pageIndex >= static_cast<int64_t>(displayed->pages.size())) return out;
  const editor::FolderPreviewGeometry panel(geometry);
  // The panel's phone points go onto its page when that page is in view, or into the App
  // Bank's folder editor.
  std::optional<int64_t> anchorRow;
  std::optional<Point> editorOrigin;
  if (const std::optional<std::string> anchor = folder->homePageID()) {
    const auto found =
        std::find_if(ids.begin(), ids.end(), [&anchor](const std::string& id) { return model::sameText(id, *anchor); });
    const int64_t j = found - ids.begin();
    // The folder's page must be in view, since its panel is placed by that page's frame on the
    // row.
    if (found == ids.end() || j < viewport.startIndex() || j >= end) return out;
    anchorRow = j;
  } else {
    // A folder without a home page must still be in the bank list, or its editor offers nothing.
    // `openFolderGeometry` applies the same condition.
    if (!marqueeContains(layout->bank.get(), Item::folder(folder->folderID()))) return out;
    const std::optional<Rect> editor =
        AppBankFolderEditorGeometry::editorFrame(*layout, inputs_.width, inputs_.bankHeight);
    if (!editor) return out;
    editorOrigin = Point{editor->x, editor->y};
  }
  const std::vector<std::optional<std::string>>& slots = displayed->pages[static_cast<size_t>(pageIndex)];
  for (size_t k = 0; k < slots.size(); ++k) {
    const std::optional<Rect> frame = panel.slotFrame(static_cast<int64_t>(k));
    // An empty slot is passed over without renumbering, so `k` stays the slot's real position in
    // the panel.
    if (!slots[k] || !frame) continue;
    if (anchorRow) {
      add(Item::app(*slots[k]), onRow(*frame, *anchorRow), false);
    } else {
      // With no anchor row, the branch above has set the editor's origin, so it can be read here.
      // The panel's points are only shifted in the bank, without the row's layout scale.
      add(Item::app(*slots[k]), offset(*frame, *editorOrigin), true);
    }
  }
  return out;
}

std::optional<Point> LeftWorkspaceColumnCarry::workspaceMarqueePoint(Point windowPoint) const {
  return inputs_.regions ? inputs_.regions->overlayPoint(windowPoint) : std::nullopt;
}

// The checks run from the general to the local: the state of the model, then the window regions,
// then the App Bank, and last the page row. The first refusal ends the question, and a point over
// the bank never reaches the row's checks.
bool LeftWorkspaceColumnCarry::workspaceMarqueeStartAllowed(Point windowPoint) const {
  const WorkspacePointerRegions* regions = inputs_.regions;
  if (!regions) return false;
  const std::optional<Rect> obstacle = regions->obstacleRect();

  const workspace::WorkspaceModel& model = *model_;
  if (model.isDeviceBusy() || model.apply().isApplying.get() || !model.draft().editor().get() ||
      model.draft().pageRenameID().get()) {
    return false;
  }
  // A folder being named blocks the start unless its creation is open. The same exception applies
  // to the draft folder two lines below.
  if (model.draft().folderNaming().get() && !model.draft().isFolderCreationOpen()) return false;
  // A marquee cannot start while a page, an item or a group is already carried.
  if (model.draft().pagePickup.get() || model.draft().itemPickup.get() || model.draft().groupPickup.get()) return false;
  if (model.draft().folderCreationFolder() && !model.draft().isFolderCreationOpen()) return false;
  if (settlingPage_) return false;

  if (!regions->allowsStart(windowPoint, obstacle)) return false;
  const std::optional<Point> overlay = regions->localPoint(windowPoint);
  // The obstacle is compared in the point's local form, not in window points. A point that cannot
  // be converted is refused.
  if (!overlay || (obstacle && obstacle->contains(*overlay))) return false;

  const std::optional<editor::FolderViewingSession>& folder = model.draft().openFolder.get();
  // An open folder without a home page is one opened in the App Bank.
  const bool folderInBank = folder && !folder->homePageID();
  if (const std::optional<Point> bank = regions->bankPoint(windowPoint)) {
    // Over the App Bank the App Bank alone decides: a marquee starts inside its margins and,
    // with a folder open there, on the folder's panel but not on its page dots or its blur.
    if (model.readSession().isReading() || model.apply().isApplying.get() || model.apply().confirmingWrite.get() ||
        !model.draft().editor().get() || model.draft().pageRenameID().get() || model.draft().folderNaming().get()) {
      return false;
    }
    // The margins themselves are allowed. In a bank 500 wide and 400 high, a marquee may start at
    // x from 24 to 476 and y from 51 to 387.
    if (bank->x < kBankSideInset || bank->x > inputs_.width - kBankSideInset || bank->y < kBankTopInset ||
        bank->y > inputs_.bankHeight - kBankBottomInset) {
      return false;
    }
    if (!folderInBank) return true;
    const auto panel = openFolderGeometry(true, *bank);
    const bool onPanel = panel && panel->second.panelFrame().contains(panel->first);
    // The blur refuses only off the panel, because a point on the panel may also fall within the
    // blur's area. The page dots refuse in both cases.
    if (!onPanel && column_.bankFolderBlurContains(std::nullopt, *bank)) return false;
    return !column_.folderPageDotHitTest(*bank);
  }

  const std::optional<Point> row = regions->pagePoint(windowPoint);
  const std::optional<Rect> bounds = regions->pageBounds();
  // A point beyond the pages has already passed the region checks, so nothing on the row can
  // object to it.
  if (!row || !bounds || !bounds->contains(*row)) return true;
  // This applies only to a folder opened over a page. The order matches the bank's: the panel is
  // exempt from the blur but not from the dots.
  if (folder && !folderInBank) {
    if (!column_.folderPanelContains(*row) && column_.folderBlurContains(*row)) return false;
    if (column_.folderPageDotHitTest(*row)) return false;
  }
  const std::optional<int64_t> gap = insertionGapIndex(*row);
  // Being near a gap is not enough to refuse. The point must lie within the frame of that gap's
  // marker.
  return !(gap && insertionMarkerFrame(*gap).contains(*row));
}

// Without regions or a start area the end falls back to the anchor, which leaves a marquee of no
// size. Otherwise the end is constrained by that area, by the control frames and by the obstacle
// if there is one.
Point LeftWorkspaceColumnCarry::clampWorkspaceMarqueeEndpoint(Point anchor, Point end) const {
  const WorkspacePointerRegions* regions = inputs_.regions;
  if (!regions) return anchor;
  const std::optional<Rect> obstacle = regions->obstacleRect();
  const std::optional<Rect> area = regions->startRect(obstacle);
  if (!area) return anchor;
  std::vector<Rect> obstacles = regions->controlFrames();
  if (obstacle) obstacles.push_back(*obstacle);
  return model::WorkspaceMarqueeGeometry::constrainedEndPoint(anchor, end, *area, obstacles, 0);
}

std::optional<canvas::PageReorderPointerConfiguration::ReleasePoint>
LeftWorkspaceColumnCarry::workspaceMarqueeReleasePoint(Point windowPoint) const {
  const WorkspacePointerRegions* regions = inputs_.regions;
  if (!regions) return std::nullopt;
  // The bank is asked first, so a point that both views accept counts as a bank point. The flag in
  // the result tells which view's coordinates the point is in, and a release over neither gives
  // nothing.
  if (const std::optional<Point> bank = regions->bankPoint(windowPoint)) {
    return canvas::PageReorderPointerConfiguration::ReleasePoint{*bank, true};
  }
  if (const std::optional<Point> row = regions->pagePoint(windowPoint)) {
    return canvas::PageReorderPointerConfiguration::ReleasePoint{*row, false};
  }
  return std::nullopt;
}

bool LeftWorkspaceColumnCarry::isWalkthroughNavigationHit(Point windowPoint) const {
  if (!inputs_.walkthrough) return false;
  const walkthrough::WorkspaceWalkthroughNavigationHitRegion& region = inputs_.walkthrough->navigationHitRegion();
  // The region holds its view weakly, so the view may be gone. Locking it keeps it alive for the
  // test, and it must still be in a window for the point to be converted.
  const std::shared_ptr<const walkthrough::WorkspaceWalkthroughOverlayView> view = region.overlayView.lock();
  if (!view || !view->window()) return false;
  return region.containsNavigationHit(view->fromWindow(windowPoint));
}

bool LeftWorkspaceColumnCarry::routeWalkthroughNavigationEvent(const canvas::PointerEvent& event) {
  walkthrough::WorkspaceWalkthroughCoordinator* coordinator = inputs_.walkthrough;
  if (!coordinator) return false;
  const workspace::WorkspaceModel& model = *model_;
  // Outside a practice session the arrows still take their clicks, but never navigate.
  const WorkspaceCalloutNavigation allowed = workspaceCalloutNavigation(model, *coordinator);
  // The result tells the caller whether the event was taken. The callback holds the model by
  // reference, so it must not be kept beyond the model's life.
  return coordinator->navigationHitRegion().routeNavigationEvent(
      event, coordinator->instructionIndex().get(), allowed.canGoBack, allowed.canGoNext,
      [coordinator, &model](walkthrough::WorkspaceWalkthroughNavigationTarget target) {
        if (target == walkthrough::WorkspaceWalkthroughNavigationTarget::back) {
          coordinator->goBack(model);
        } else {
          coordinator->goNext(model);
        }
      });
}

void LeftWorkspaceColumnCarry::observeWorkspaceClick(const canvas::PointerEvent& event, canvas::WindowId window) {
  // Most clicks end here, before any hit testing, when no highlight is showing.
  if (!model_->buttonGuidance.get().highlightsOptimize || !inputs_.regions) return;
  if (!inputs_.regions->clearsOptimizeHighlight(event, window)) return;
  // Read again: the click test may have run anything.
  workspace::WorkspaceButtonGuidance guidance = model_->buttonGuidance.get();
  if (!guidance.highlightsOptimize) return;
  // Only this flag changes. The rest of the freshly read guidance is written back as it was, so a
  // change made during the click test is kept.
  guidance.highlightsOptimize = false;
  model_->buttonGuidance.set(std::move(guidance));
}

std::optional<Point> LeftWorkspaceColumnCarry::bankPoint(Point windowPoint) const {
  return inputs_.regions ? inputs_.regions->bankPoint(windowPoint) : std::nullopt;
}

}  // namespace tessaloom::ui::window
