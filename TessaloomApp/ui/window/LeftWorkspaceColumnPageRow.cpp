// What the page row draws: the page cells with their titles, the floating page, the
// insertion gap and the add-page anchor; and the page previews' folder-title closures.
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "TessaloomApp/ui/window/LeftWorkspaceColumn.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumnPageRow.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumnRows.h"

#include "TessaloomApp/ui/canvas/Palette.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"

namespace tessaloom::ui::window {

namespace {

// The open folder's surface inside a page preview.
constexpr canvas::Color kFolderSurfaceColor = canvas::color(canvas::ColorRole::folderSurface);
// The height of the strip of unresolved items under a page's grid.
constexpr double kUnresolvedStripHeight = 20;

// Layout indexes start at 0, so index 0 reads "Page 1". The result serves both as the title of a
// page without a custom name and as the rename placeholder.
std::string defaultPageTitle(int64_t layoutIndex) { return "Page " + std::to_string(layoutIndex + 1); }

// The page's index in the layout's page list; none when the layout has no such page.
std::optional<int64_t> layoutIndexOf(const model::Layout& layout, const std::string& pageID) {
  const std::vector<model::Page>& pages = *layout.pages;
  const auto found =
      std::find_if(pages.begin(), pages.end(), [&](const model::Page& page) { return page.id == pageID; });
  // Callers must test the result before indexing the page list with it, because an ordered or
  // floating id need not have a page in this layout.
  if (found == pages.end()) return std::nullopt;
  return static_cast<int64_t>(found - pages.begin());
}

}  // namespace

// Builds the whole row from one copy of the working layout and one geometry, so the cells, the
// floating page and the gap agree with each other. Without a working layout there is no row at
// all, which differs from a layout with no pages: that still yields a row.
std::optional<PageRowComposition> LeftWorkspaceColumnPageRow::pageRow() const {
  const workspace::WorkspaceModel& model = *model_;
  const std::optional<model::Layout> layout = model.draft().workingLayout();
  if (!layout) return std::nullopt;

  const double rowScale = column_.rowScale();
  const editor::PageReorderGeometry geometry = rowGeometry();
  const WorkspaceCanvasRowTarget target = rowTarget();
  const double pitch = geometry.pitch();
  const std::optional<editor::PageReorderSession>& held = model.draft().pagePickup.get();
  const std::optional<std::string>& renameID = model.draft().pageRenameID().get();
  const std::optional<std::string>& lastInserted = model.draft().lastInsertedPageID.get();

  PageRowComposition row;
  row.size = Size{inputs_.width, column_.rowHeight()};
  // NaN or an infinite scale is replaced by 1; a finite value passes through unchanged, zero
  // included.
  row.scale = std::isfinite(inputs_.layoutScale) ? inputs_.layoutScale : 1;
  row.rowScale = rowScale;
  row.titleHeight = 16 * rowScale;
  // The mask is a whole number of pitches wide and centred in the row. With a width of 1000, a
  // pitch of 300 and three visible pages it is 900 wide and starts at 50.
  const double maskWidth = pitch * static_cast<double>(geometry.visibleCount());
  row.mask = Rect{(inputs_.width - maskWidth) / 2, 0, maskWidth, column_.rowHeight()};

  // The two indexes differ while a page is carried: layoutIndex is the page's place in the layout
  // and drives its name and label, position is its place in the order being drawn. A page at
  // layout index 2 carried to position 0 is still "Page 3".
  const auto makeCell = [&](const model::Page& page, int64_t layoutIndex, int64_t position, double x) {
    // An empty optional never equals a page id, so both comparisons below are false when nothing
    // is being renamed or was inserted.
    return PageRowCell{
        .pageID = page.id,
        .layoutIndex = layoutIndex,
        .position = position,
        .x = x,
        .accessibilityHidden = false,
        .preview = pagePhonePreview(page),
        .accessibilityLabel = "Draft, page " + std::to_string(layoutIndex + 1),
        .title = page.customName ? *page.customName : defaultPageTitle(layoutIndex),
        .renaming = renameID == page.id,
        .renamePlaceholder = defaultPageTitle(layoutIndex),
        .publishesPageNameAnchor = model.isPracticeSession() && lastInserted == page.id,
    };
  };

  // The strip: every ordered page but the one held or settling, which floats instead.
  const std::vector<std::string> ids = held ? held->reorderedIDs() : workingPageIDs();
  // The visible window is half-open. With start 2 and three visible pages, positions 2, 3 and 4
  // are exposed to accessibility, while 1 and 5 get cells that are hidden from it.
  const int64_t start = geometry.startIndex();
  const int64_t end = start + geometry.visibleCount();
  // Skipping a page does not renumber the ones after it. With the order A, B, C and B floating, C
  // keeps position 2, and B's slot stays empty in the strip.
  for (size_t index = 0; index < ids.size(); ++index) {
    const std::string& id = ids[index];
    if (held && held->pageID() == id) continue;
    if (column_.settlingPage() && column_.settlingPage()->pageID == id) continue;
    const std::optional<int64_t> layoutIndex = layoutIndexOf(*layout, id);
    if (!layoutIndex) continue;
    const auto position = static_cast<int64_t>(index);
    PageRowCell cell = makeCell((*layout->pages)[static_cast<size_t>(*layoutIndex)], *layoutIndex, position,
                                target.frame.originX + pitch * static_cast<double>(position));
    // The same slot offset as x but without originX, so it does not depend on how far the row is
    // scrolled.
    cell.fallbackX = pitch * static_cast<double>(position);
    cell.accessibilityHidden = position < start || position >= end;
    row.cells.push_back(std::move(cell));
  }

  // The floating page: the held page follows the pointer; the settling page glides home.
  const std::optional<std::string> floatingID =
      held ? std::optional(held->pageID())
           : (column_.settlingPage() ? std::optional(column_.settlingPage()->pageID) : std::nullopt);
  // A held page takes precedence over a settling one. When the layout has no page with this id,
  // the row simply has no floating page.
  if (floatingID) {
    if (const std::optional<int64_t> layoutIndex = layoutIndexOf(*layout, *floatingID)) {
      double x = 0;
      // The position comes from the first source that applies: the carried x while held, then the
      // settling x, and last the resting frame at the page's layout index.
      if (held) {
        x = model.draft().carriedPageX.get();
      } else if (column_.settlingPageX()) {
        x = *column_.settlingPageX();
      } else {
        x = geometry.pageFrame(*layoutIndex, column_.pageHeight()).minX();
      }
      const auto orderPosition = std::find(ids.begin(), ids.end(), *floatingID);
      // While the page is held its x already is the carried position, so x is not animated;
      // animation is on only for a settling page. An id missing from the order would get position
      // ids.size(), one past the last.
      row.floatingPage = FloatingPage{
          .cell = makeCell((*layout->pages)[static_cast<size_t>(*layoutIndex)], *layoutIndex,
                           static_cast<int64_t>(orderPosition - ids.begin()), x),
          .held = held.has_value(),
          .animatesX = !held,
      };
    }
  }

  // The insertion gap: hidden while a page is held, a new folder is being made or a page
  // is renamed; otherwise the hovered gap, or gap 0 of an editable layout without pages.
  std::optional<int64_t> gap;
  if (!held && !model.draft().folderCreationFolder() && !renameID) {
    if (column_.hoveredInsertionIndex()) {
      gap = column_.hoveredInsertionIndex();
    } else if (layout->pages->empty() && model.draft().editor().get()) {
      gap = 0;
    }
  }
  if (gap) {
    InsertionGapPresentation presentation;
    presentation.gap = *gap;
    presentation.marker = column_.insertionMarkerFrame(*gap);
    // The line is 3 wide and centred on the marker: a midX of 200 gives 198.5 to 201.5. An empty
    // layout has no pages to separate, so it shows the marker alone.
    if (!layout->pages->empty()) {
      presentation.line = Rect{presentation.marker.midX() - 1.5, 0, 3, column_.pageHeight()};
    }
    row.insertionGap = presentation;
  }

  // The add-page lesson points at the gap after the first visible page.
  if (inputs_.walkthrough && inputs_.walkthrough->displayedCue() == walkthrough::WorkspaceWalkthroughCue::addPage) {
    // Clamped to the last gap. Start 2 with five pages gives gap 3; an empty layout gives gap 0.
    const int64_t addGap = std::min<int64_t>(start + 1, static_cast<int64_t>(layout->pages->size()));
    const double spacing = geometry.spacing();
    row.addPageAnchor =
        Rect{column_.insertionMarkerFrame(addGap).midX() - spacing / 2, 0, spacing, column_.pageHeight()};
  }
  return row;
}

// Plain fields are copied from the model during this call and do not change afterwards. The
// closures set further down act on the live model or column when they are invoked.
canvas::PhonePreview LeftWorkspaceColumnPageRow::pagePhonePreview(const model::Page& page) const {
  workspace::WorkspaceModel& model = *model_;
  const std::optional<model::Layout> layout = model.draft().workingLayout();
  // Callers pass pages of the working layout; without one the page is shown alone.
  const model::Layout shown = layout ? *layout : model::Layout();
  canvas::PhonePreview preview = canvas::PhonePreview::forPage(shown, page);

  const std::optional<editor::FolderViewingSession>& openFolder = model.draft().openFolder.get();
  const std::optional<editor::ItemMoveSession>& itemPickup = model.draft().itemPickup.get();
  const bool practice = model.isPracticeSession();

  preview.icons = model.readSession().artwork.get();
  preview.widgetLabels = model.readSession().widgetLabels.get();
  // Only the page the folder was opened from receives the session; previews of other pages are
  // built without it.
  if (openFolder && openFolder->homePageID() == page.id) preview.openFolder = openFolder;
  preview.folderOnly = false;
  // With a folder open, the pickup is passed on only when the carried item came out of a folder.
  if (!openFolder || model.draft().isCarryingFromFolder()) preview.itemPickup = itemPickup;
  preview.itemTarget = model.draft().itemTarget.get();
  preview.groupPickup = model.draft().groupPickup.get();
  preview.groupTarget = model.draft().groupTarget.get();
  preview.groupPlan = model.draft().groupMovePlan();
  preview.marqueeSelection = model.draft().marqueeSelection.get();
  // The draft folder is shown as carried only when neither an open folder nor an item pickup is
  // present.
  if (const std::optional<editor::FolderCreationSession>& creation = model.draft().folderCreation().get();
      creation && !openFolder && !itemPickup) {
    preview.carriedDraftFolderID = creation->folder().id;
  }
  preview.blockedWidgetTarget = model.draft().blockedWidgetTarget.get();
  if (practice) {
    preview.walkthroughAddedPageID = model.draft().lastInsertedPageID.get();
    preview.walkthroughHighlight = inputs_.walkthroughHighlight;
  }

  // The actions hold the model weakly: a preview outliving it does nothing.
  const std::weak_ptr<workspace::WorkspaceModel> weakModel = model_;
  // Copied because page is a reference that may be gone by the time expandFolder runs.
  const std::string pageID = page.id;
  preview.expandFolder = [weakModel, pageID](const std::string& folderID) {
    if (const auto live = weakModel.lock()) live->draft().openFolderOnPage(folderID, pageID);
  };
  preview.moveFolderPage = [weakModel](int delta) {
    if (const auto live = weakModel.lock()) live->draft().turnOpenFolderPage(delta);
  };
  preview.selectFolderPage = [weakModel](int index) {
    if (const auto live = weakModel.lock()) live->draft().showOpenFolderPage(index);
  };
  preview.dismissFolder = [weakModel] {
    if (const auto live = weakModel.lock()) live->draft().cancelEditing();
  };
  preview.folderSurfaceColor = kFolderSurfaceColor;
  preview.unresolvedHeight = kUnresolvedStripHeight;
  preview.geometry = phoneGeometry(shown, page);
  if (const std::optional<int>& slot = model.draft().folderIntakeSlot.get()) preview.folderIntakeSlot = *slot;
  preview.intakeFolder = model.draft().openFolderPages();
  // The origin is set for a pickup that started in a folder, even with no folder open now; the
  // item itself is passed only while one is open.
  preview.pendingFolderChild = itemPickup ? itemPickup->folderOrigin() : std::nullopt;
  if (openFolder && itemPickup) preview.pendingFolderApp = itemPickup->item();
  // The binding exists only during naming. Its text is a snapshot, while writes go to the model,
  // so typed text shows up in a preview built afterwards.
  if (model.draft().folderNaming().get()) {
    preview.folderNameBinding = canvas::PhonePreview::NameBinding{
        .text = model.draft().folderNameDraft().get(),
        .write =
            [weakModel](const std::string& text) {
              if (const auto live = weakModel.lock()) live->draft().setFolderNameDraft(text);
            },
    };
  }
  preview.editFolderTitle = [weakModel] {
    if (const auto live = weakModel.lock()) live->draft().beginRenamingOpenFolder();
  };
  // These closures capture the column instead of this row, because the column can be held weakly
  // and the row cannot. The casts only remove the const that this pointer type adds; column_
  // itself is a non-const reference.
  const std::weak_ptr<const LeftWorkspaceColumn> weakColumn = column_.weak_from_this();
  preview.submitFolderTitle = [weakColumn] {
    if (const auto column = weakColumn.lock())
      std::const_pointer_cast<LeftWorkspaceColumn>(column)->submitFolderTitle();
  };
  preview.cancelFolderTitle = [weakColumn] {
    if (const auto column = weakColumn.lock())
      std::const_pointer_cast<LeftWorkspaceColumn>(column)->cancelFolderTitle();
  };
  return preview;
}

WorkspaceCanvasRowTarget LeftWorkspaceColumnPageRow::rowTarget() const {
  const editor::PageReorderGeometry geometry = rowGeometry();
  const double pitch = geometry.pitch();
  const auto visible = static_cast<double>(geometry.visibleCount());
  // Example: a viewport of 1000 with three visible pages of 280 and spacing 20 leaves a margin of
  // 60. With start index 1 and a pitch of 300 the origin is -240, so slot 1 lands at 60. The max
  // keeps the spacing term from going negative when no page is visible.
  WorkspaceCanvasRowTarget target;
  // Centres the visible pages in the row; earlier pages lie to the left of it.
  target.frame.originX =
      (geometry.viewportWidth() - (geometry.pageWidth() * visible + geometry.spacing() * std::max(visible - 1, 0.0))) /
          2 -
      pitch * static_cast<double>(geometry.startIndex());
  const std::optional<editor::PageReorderSession>& held = model_->draft().pagePickup.get();
  // While a page is held, the slots follow the order it would leave behind, so the other pages
  // make room. The held page keeps a slot of its own. Offsets are relative to originX.
  const std::vector<std::string> ids = held ? held->reorderedIDs() : workingPageIDs();
  for (size_t position = 0; position < ids.size(); ++position) {
    target.frame.slots[ids[position]] = pitch * static_cast<double>(position);
  }
  target.isCarrying = held.has_value();
  return target;
}

void LeftWorkspaceColumnPageRow::beginRenamingPage(const std::string& pageID) {
  model_->draft().beginPageRename(pageID);
}

// The commit must come first: the check after it reads the naming state the commit leaves behind.
// If naming is still active, the folder is not picked up.
void LeftWorkspaceColumnPageRow::submitFolderTitle() {
  model_->draft().commitFolderName();
  // A new folder whose name was accepted is picked up and carried to its place.
  if (model_->draft().isFolderCreationOpen() && !model_->draft().folderNaming().get()) model_->draft().carryNewFolder();
}

// Ends naming without committing. The flag, the typed text and the id of the folder being renamed
// are cleared together, so none of them carries over into the next naming.
void LeftWorkspaceColumnPageRow::cancelFolderTitle() {
  model_->draft().setFolderNaming(false);
  model_->draft().setFolderNameDraft("");
  model_->draft().renamingFolderID.reset();
}

}  // namespace tessaloom::ui::window
