/*
 * Builds the practice state that follows a completed instruction. The entry point,
 * afterCompleting, copies the given preset, applies the cue's plain field changes, and, when the
 * copy has a layout, opens a layout editor on it and hands both to the helper for that cue. The
 * learner's draft is read for positions, names, identifiers and page order; it is not itself
 * stored as the new layout. Each edit goes through the editor, whose resulting layout committed
 * puts into the copy. Later cues depend on what earlier ones left in the preset, such as the held
 * group or the added page's identifier.
 */
#include "TessaloomApp/ui/walkthrough/WorkspacePracticePresetBuilder.h"

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "TessaloomLayout/editor/EditError.h"
#include "TessaloomLayout/editor/FolderCreationSession.h"
#include "TessaloomLayout/editor/ItemGroupMoveSession.h"
#include "TessaloomLayout/editor/ItemMoveSession.h"
#include "TessaloomLayout/editor/LayoutEditor.h"

namespace tessaloom::ui::walkthrough {

namespace preset_builder_detail {

using C = WorkspaceWalkthroughCue;
using Preset = workspace::WorkspacePracticePreset;
using Stage = Preset::NewFolderStage;
using model::Item;
using model::MoveDestination;

constexpr const char* kFirstPage = "sample-home-one";
constexpr const char* kGroupPage = "sample-home-three";
constexpr const char* kToolsFolder = "sample-tools";
constexpr const char* kContactsApp = "sample-contacts";
constexpr const char* kMusicApp = "sample-music";
constexpr const char* kMessagesApp = "sample-messages";
// The identifier addPage gives the new page when no learner-made page was captured.
constexpr const char* kDefaultAddedPage = "sample-added-page";
constexpr const char* kDefaultPageName = "Practice";

// The result points into `layout` and is null when no page has the identifier. It must not be used
// after the layout is destroyed or its pages change.
const model::Page* findPage(const model::Layout& layout, const std::string& pageID) {
  const auto page =
      std::ranges::find_if(*layout.pages, [&](const model::Page& p) { return model::sameText(p.id, pageID); });
  return page == layout.pages->end() ? nullptr : &*page;
}

const model::Folder* findFolder(const model::Layout& layout, const std::string& folderID) {
  for (const model::Folder& folder : layout.folders) {
    if (model::sameText(folder.id, folderID)) return &folder;
  }
  return nullptr;
}

// The first placement of the item on any Home page.
const model::Placement* firstPlacement(const model::Layout& layout, const Item& item) {
  // An item found only in the Dock, the App Bank or a folder gives null, which
  // firstFreeDestination takes as a size of 1 x 1.
  for (const model::Page& page : *layout.pages) {
    for (const model::Placement& placement : *page.placements) {
      if (placement.item == item) return &placement;
    }
  }
  return nullptr;
}

// The identifiers in the filled slots of every page of the folder.
std::set<std::string> folderApps(const model::Folder& folder) {
  // As a set the result ignores slot order, page breaks and empty slots, so placeNewFolder can
  // compare folders by content alone.
  std::set<std::string> apps;
  for (const auto& page : folder.pages) {
    for (const std::optional<std::string>& slot : page) {
      if (slot) apps.insert(*slot);
    }
  }
  return apps;
}

// The first page and slot of the folder that hold the app.
std::optional<std::pair<int64_t, int64_t>> folderSlotOf(const model::Folder& folder, const std::string& app) {
  // Both numbers count from zero, page first and slot second, the order in which placeFolderApp
  // unpacks them.
  for (size_t page = 0; page < folder.pages.size(); ++page) {
    for (size_t slot = 0; slot < folder.pages[page].size(); ++slot) {
      const std::optional<std::string>& held = folder.pages[page][slot];
      if (held && model::sameText(*held, app)) {
        return std::pair{static_cast<int64_t>(page), static_cast<int64_t>(slot)};
      }
    }
  }
  return std::nullopt;
}

// The field changes of the first step: what completing the cue holds, opens or chooses.
void applyFieldChanges(Preset& next, C cue) {
  // Runs before any layout edit. Cues that only edit the layout fall to the default and are
  // handled by the second switch, in afterCompleting.
  switch (cue) {
    case C::read: next.layout = workspace::makeWalkthroughSampleLayout(); break;
    case C::syncSampleActivity: next.hasActivity = true; break;
    case C::pickUpApp: next.heldItem = Item::app("sample-notes"); break;
    case C::pickUpSwapApp: next.heldItem = Item::app(kMessagesApp); break;
    case C::pickUpWidget: next.heldItem = Item::widget("sample-calendar-widget"); break;
    case C::openFolder: next.toolsOpen = true; break;
    case C::pickUpFolderApp: next.heldItem = Item::app(kContactsApp); break;
    // Pages count from zero, so this is the folder's second page, the same one where
    // placeFolderApp puts the app by default.
    case C::holdAtFolderEdge: next.folderPage = 1; break;
    case C::closeFolder: next.toolsOpen = false; break;
    case C::createFolderFromMenu: next.newFolderStage = Stage::menuOpen; break;
    case C::nameFolderAndPickUpApp: next.heldItem = Item::app("sample-mail"); break;
    case C::addAppToNewFolder:
      next.newFolderStage = Stage::menuCollected;
      next.heldItem.reset();
      break;
    case C::closeNewFolder: next.newFolderStage = Stage::menuCarried; break;
    // Only the first app of the list is held here; the complete list goes into the folder later,
    // in placeNewFolder. The list must not be empty.
    case C::pickUpNewFolderApp: next.heldItem = walkthroughDoubleClickFolderItems().front(); break;
    case C::doubleClickToCreateFolder: next.newFolderStage = Stage::doubleClickOpen; break;
    case C::closeDoubleClickFolder: next.newFolderStage = Stage::doubleClickCarried; break;
    // Both selection cues hold the same items and differ only in the source recorded, which
    // placeGroup later passes to the group move session.
    case C::selectPageGroup:
      next.heldGroup = Preset::HeldGroup{walkthroughSampleBankItems(), editor::ItemGroupSource::page(kGroupPage)};
      break;
    case C::selectBankGroup:
      next.heldGroup = Preset::HeldGroup{walkthroughSampleBankItems(), editor::ItemGroupSource::bank()};
      break;
    case C::choosePreserveMode: next.mode = editor::OrganizationMode::preserveMyOrganization; break;
    case C::chooseTotalEfficiency: next.mode = editor::OrganizationMode::totalEfficiency; break;
    default: break;
  }
}

// Takes the editor as an argument because the edited one is not always the caller's main one:
// placeItem may pass a trial copy. `next` comes by value, so callers can move it in and return the
// result directly.
Preset committed(Preset next, const editor::LayoutEditor& editor) {
  next.layout = editor.current();
  return next;
}

// `placeApp` and `placeWidget`: where the learner put the item, else its first free cell.
Preset placeItem(Preset next, editor::LayoutEditor& editor, const Item& item,
                 const std::optional<model::Layout>& draft) {
  // This reference points into `next`, so every use of it has to come before `next` is moved into
  // committed.
  const model::Layout& layout = *next.layout;
  next.heldItem.reset();
  if (draft) {
    // A page cell or a Dock position from the draft is accepted. The App Bank is not, and since
    // itemLocation looks there first, an item listed in the bank goes to the canonical cell.
    const std::optional<MoveDestination> placed = itemLocation(item, *draft);
    if (placed && placed->kind != MoveDestination::Kind::bank) {
      try {
        // The trial move runs on a copy, so a move that throws or changes nothing leaves `editor`
        // untouched for the canonical move below.
        editor::LayoutEditor mirrored = editor;
        mirrored.moveItem(item, *placed);
        // An unchanged layout means that the draft has the item where it already stood. That would
        // not show a finished placement, so the canonical cell is used instead.
        if (!(mirrored.current() == layout)) return committed(std::move(next), mirrored);
      } catch (const std::exception&) {
        // The learner's cell cannot be had on the lesson's layout: the canonical one is used.
      }
    }
  }
  // The item's current cell counts as taken, so the destination differs from where it stands. A 1
  // x 1 app at column 0, row 0 of an otherwise empty first page goes to column 1, row 0 on a grid
  // with two or more columns.
  editor.moveItem(item, firstFreeDestination(item, layout, kFirstPage));
  return committed(std::move(next), editor);
}

// Takes no draft, so the result is the same whether the learner made the gesture or pressed Next.
// The messages app is sent to the cell the music app occupies. Only Home pages are searched: a
// music app in the Dock, the bank or a folder ends in an exception.
Preset swapApps(Preset next, editor::LayoutEditor& editor) {
  std::optional<MoveDestination> music;
  for (const model::Page& page : *next.layout->pages) {
    music = locationOfSampleMusic(page);
    if (music) break;
  }
  if (!music) throw editor::EditError(editor::EditErrorCase::itemNotInWorkspace);
  editor.moveItem(Item::app(kMessagesApp), *music);
  next.heldItem.reset();
  return committed(std::move(next), editor);
}

// The pick-up session is made from the editor's current layout before anything is edited. Without
// a draft that holds the app in the tools folder, the target is page 1, slot 0; with one, page and
// slot are taken from it together.
Preset placeFolderApp(Preset next, editor::LayoutEditor& editor, const std::optional<model::Layout>& draft) {
  const std::optional<editor::ItemMoveSession> session =
      editor::ItemMoveSession::make(Item::app(kContactsApp), editor.current());
  if (!session) throw editor::EditError(editor::EditErrorCase::itemNotInWorkspace);
  int64_t page = 1;
  int64_t slot = 0;
  if (draft) {
    if (const model::Folder* tools = findFolder(*draft, kToolsFolder)) {
      if (const auto found = folderSlotOf(*tools, kContactsApp)) std::tie(page, slot) = *found;
    }
  }
  editor.moveItemIntoFolder(*session, kToolsFolder, page, slot);
  next.heldItem.reset();
  // Keeps the shown folder page in step with the app. If the draft had it on page 0, slot 2,
  // folderPage goes back from 1 to 0.
  next.folderPage = static_cast<int>(page);
  return committed(std::move(next), editor);
}

// `placeMenuFolder` and `placeNewFolder`: the folder the learner made, else a new one named
// as the lesson asked, placed where they put it or on the first free cell.
Preset placeNewFolder(Preset next, editor::LayoutEditor& editor, const std::vector<Item>& items,
                      const std::optional<model::Layout>& draft) {
  const model::Layout& layout = *next.layout;
  std::set<std::string> wanted;
  // The learner's folder is recognised by its contents, since its identifier is not known here.
  // The sets must be equal: for the menu folder, one holding only sample-mail matches, while one
  // that also holds sample-notes does not. The first match wins.
  for (const Item& item : items) wanted.insert(item.id);

  const model::Folder* matching = nullptr;
  if (draft) {
    for (const model::Folder& folder : draft->folders) {
      if (folderApps(folder) == wanted) {
        matching = &folder;
        break;
      }
    }
  }
  // A matching folder keeps its identifier. Otherwise the name is made from the folder count
  // before the new one is added: with one folder present it is "sample-new-folder-1".
  const std::string folderID = matching ? matching->id : sampleFolderID(layout);
  editor::FolderCreationSession session(layout, folderID);
  // Apps fill slots 0, 1 and so on of page 0 in list order, even if the learner's folder holds
  // them in another order.
  for (size_t slot = 0; slot < items.size(); ++slot) session.collect(items[slot], 0, static_cast<int64_t>(slot));
  // The learner's own folder name comes first; without one, the name stored in the preset is used,
  // which starts as the default set by blankPracticePreset.
  session.rename(matching && matching->displayName ? *matching->displayName : next.newFolderName);

  // The draft's position is used as it is, whether page, Dock or bank. If there is none, a folder
  // not yet on any page has no placement and is given the first free 1 x 1 cell.
  std::optional<MoveDestination> destination;
  if (matching) destination = itemLocation(Item::folder(matching->id), *draft);
  if (!destination) destination = firstFreeDestination(Item::folder(folderID), layout, kFirstPage);

  // The session was made from next.layout and the editor was opened on the same layout. Any edit
  // made to the editor between the two would make them differ and stop the creation here.
  if (!(session.original() == editor.current())) throw editor::EditError(editor::EditErrorCase::staleItemPickup);
  editor.createFolder(session, *destination);
  next.heldItem.reset();
  // Clearing the stage ends the folder-making steps that applyFieldChanges advanced from open to
  // carried.
  next.newFolderStage.reset();
  return committed(std::move(next), editor);
}

// Needs the held group that selectPageGroup or selectBankGroup left in the preset, and throws
// without it. The App Bank is the destination unless the cue is placeBankGroupOnNewPage.
Preset placeGroup(Preset next, editor::LayoutEditor& editor, C cue, const std::optional<model::Layout>& draft) {
  if (!next.heldGroup) throw editor::EditError(editor::EditErrorCase::itemNotInWorkspace);
  const std::optional<editor::ItemGroupMoveSession> session =
      editor::ItemGroupMoveSession::make(next.heldGroup->items, next.heldGroup->source, *next.layout);
  if (!session) throw editor::EditError(editor::EditErrorCase::itemNotInWorkspace);

  editor::ItemGroupDestination destination = editor::ItemGroupDestination::bank();
  if (cue == C::placeBankGroupOnNewPage) {
    const std::string pageID = next.addedPageID.value_or(std::string());
    int64_t column = 0;
    int64_t row = 0;
    const model::Page* page = draft ? findPage(*draft, pageID) : nullptr;
    // Only the cell of the group's first item is read from the draft, as the start of the whole
    // group. If that item stands at column 1, row 2 of the added page, the destination is 1, 2; if
    // it is not found there, 0, 0.
    if (page && !session->items().empty()) {
      const Item& first = session->items().front();
      const auto placement =
          std::ranges::find_if(*page->placements, [&](const model::Placement& p) { return p.item == first; });
      if (placement != page->placements->end()) {
        column = placement->cells.column;
        row = placement->cells.row;
      }
    }
    destination = editor::ItemGroupDestination::page(pageID, column, row);
  }
  editor.applyGroupMove(*session, destination, std::nullopt);
  next.heldGroup.reset();
  return committed(std::move(next), editor);
}

Preset addPage(Preset next, editor::LayoutEditor& editor, const std::optional<model::Layout>& draft,
               const std::optional<std::string>& addedPageID) {
  const int64_t pageCount = static_cast<int64_t>(next.layout->pages->size());
  // Without a learner's page, the new one goes second, or first when there are none: 3 pages give
  // index 1, 0 pages give 0.
  int64_t index = std::min<int64_t>(pageCount, 1);
  if (addedPageID) {
    if (const std::optional<int> drafted = pageIndex(*addedPageID, draft)) {
      // The draft can have more pages than the lesson's layout, so its index is capped at the
      // count before insertion: index 5 with 3 pages becomes 3, the end.
      index = std::min<int64_t>(*drafted, pageCount);
    }
  }
  // The identifier that insertPage returns is kept, because renaming, reordering and placing the
  // bank group all find the page through it.
  next.addedPageID = editor.insertPage(index, addedPageID.value_or(kDefaultAddedPage));
  return committed(std::move(next), editor);
}

// Returns the preset unchanged when no page was added. The fallback name gives way only to a
// custom name that the draft holds for that same page.
Preset renameAddedPage(Preset next, editor::LayoutEditor& editor, const std::optional<model::Layout>& draft) {
  if (!next.addedPageID) return next;
  std::string name = kDefaultPageName;
  if (const model::Page* page = draft ? findPage(*draft, *next.addedPageID) : nullptr) {
    if (page->customName) name = *page->customName;
  }
  editor.renamePage(*next.addedPageID, name);
  return committed(std::move(next), editor);
}

Preset reorderAddedPage(Preset next, editor::LayoutEditor& editor, const std::optional<model::Layout>& draft) {
  if (!next.addedPageID) return next;
  const std::string& added = *next.addedPageID;
  // The canonical order puts the added page first and leaves the others as they were: A, N, B with
  // N added becomes N, A, B.
  std::vector<std::string> order{added};
  for (const model::Page& page : *next.layout->pages) {
    if (!model::sameText(page.id, added)) order.push_back(page.id);
  }
  if (draft && !draft->pages->empty() && model::sameText(draft->pages->front().id, added)) {
    std::vector<std::string> drafted;
    for (const model::Page& page : *draft->pages) drafted.push_back(page.id);
    // The learner's order replaces the canonical one only if it starts with the added page and
    // lists exactly the same pages. Equal sets alone would let a repeat through: N, A, A, B has
    // the same set as N, A, B but not the same size.
    if (std::set<std::string>(drafted.begin(), drafted.end()) == std::set<std::string>(order.begin(), order.end()) &&
        drafted.size() == order.size()) {
      order = std::move(drafted);
    }
  }
  editor.reorderPages(order);
  return committed(std::move(next), editor);
}

}  // namespace preset_builder_detail

// Sets only the folder name here; all other fields keep the defaults of the preset type.
workspace::WorkspacePracticePreset blankPracticePreset() {
  workspace::WorkspacePracticePreset preset;
  preset.newFolderName = editor::FolderCreationSession::kDefaultFolderName;
  return preset;
}

workspace::WorkspacePracticePreset afterCompleting(const workspace::WorkspacePracticePreset& preset,
                                                   WorkspaceWalkthroughCue cue,
                                                   const std::optional<model::Layout>& draft,
                                                   const std::optional<std::string>& addedPageID) {
  namespace d = preset_builder_detail;
  using C = d::C;
  // All work is done on this copy, so an exception from the editor leaves the caller's preset as
  // it was.
  workspace::WorkspacePracticePreset next = preset;
  d::applyFieldChanges(next, cue);
  // Before a layout exists only the field changes count. The read cue sets the layout in the call
  // above, so it passes this test and its sample layout goes through the editor's validation too.
  if (!next.layout) return next;
  // Validates the layout, whichever lesson follows.
  editor::LayoutEditor editor(*next.layout);
  switch (cue) {
    case C::placeApp: return d::placeItem(std::move(next), editor, model::Item::app("sample-notes"), draft);
    case C::placeWidget:
      return d::placeItem(std::move(next), editor, model::Item::widget("sample-calendar-widget"), draft);
    case C::swapApp: return d::swapApps(std::move(next), editor);
    case C::placeFolderApp: return d::placeFolderApp(std::move(next), editor, draft);
    case C::placeMenuFolder:
      return d::placeNewFolder(std::move(next), editor, {model::Item::app("sample-mail")}, draft);
    case C::placeNewFolder:
      return d::placeNewFolder(std::move(next), editor, walkthroughDoubleClickFolderItems(), draft);
    case C::placeGroupInBank:
    case C::placeBankGroupOnNewPage: return d::placeGroup(std::move(next), editor, cue, draft);
    case C::addPage: return d::addPage(std::move(next), editor, draft, addedPageID);
    case C::renameAddedPage: return d::renameAddedPage(std::move(next), editor, draft);
    case C::reorderAddedPage: return d::reorderAddedPage(std::move(next), editor, draft);
    // Cues that changed only fields return here with their layout as it was.
    default: return next;
  }
}

std::string sampleFolderID(const model::Layout& layout) {
  return "sample-new-folder-" + std::to_string(layout.folders.size());
}

std::optional<model::MoveDestination> itemLocation(const model::Item& item, const model::Layout& layout) {
  if (std::ranges::find(*layout.bank, item) != layout.bank->end()) return model::MoveDestination::bank();
  for (const model::Page& page : *layout.pages) {
    for (const model::Placement& placement : *page.placements) {
      if (placement.item == item) {
        return model::MoveDestination::page(page.id, placement.cells.column, placement.cells.row);
      }
    }
  }
  const auto docked = std::ranges::find(*layout.dock, item);
  // The Dock position is the distance from the first entry, so the third docked item gives 2.
  if (docked != layout.dock->end()) return model::MoveDestination::dock(docked - layout.dock->begin());
  return std::nullopt;
}

model::MoveDestination firstFreeDestination(const model::Item& item, const model::Layout& layout,
                                            const std::string& preferredPageID) {
  namespace d = preset_builder_detail;
  int64_t width = 1;
  int64_t height = 1;
  if (const model::Placement* placement = d::firstPlacement(layout, item)) {
    width = placement->cells.width;
    height = placement->cells.height;
  }
  const model::Grid& grid = layout.grid;
  // Guards the scan below: a size of zero or less would have no meaningful cells, and one larger
  // than the grid could not fit on any page.
  if (width <= 0 || height <= 0 || width > grid.columns || height > grid.rows) {
    throw editor::EditError(editor::EditErrorCase::invalidGroupDestination);
  }

  // Two passes put the preferred page first and keep the layout's order for the rest. If no page
  // has that identifier, the first pass adds nothing and all pages are searched in order.
  std::vector<const model::Page*> pages;
  for (const model::Page& page : *layout.pages) {
    if (model::sameText(page.id, preferredPageID)) pages.push_back(&page);
  }
  for (const model::Page& page : *layout.pages) {
    if (!model::sameText(page.id, preferredPageID)) pages.push_back(&page);
  }

  // For a 2 x 2 widget on this grid the starts left are columns 0 and 2 on rows 0, 2 and 4, six
  // cells in all. A 4 x 2 one has only column 0 on those three rows.
  const bool widgetGrid = item.kind == model::Item::Kind::widget && grid.columns == 4 && grid.rows == 6;
  const auto allowed = [&](int64_t column, int64_t row) {
    if (!widgetGrid) return true;
    if (row % 2 != 0) return false;
    if (width == 2 && height == 2) return column % 2 == 0;
    return column == 0;
  };
  for (const model::Page* page : pages) {
    for (int64_t row = 0; row + height <= grid.rows; ++row) {
      for (int64_t column = 0; column + width <= grid.columns; ++column) {
        if (!allowed(column, row)) continue;
        const model::CellRect candidate{column, row, width, height};
        // A placement that lies outside the grid blocks nothing. The item's own placement is not
        // skipped, which is what makes placeItem move it to a different cell.
        const bool taken = std::ranges::any_of(*page->placements, [&](const model::Placement& placement) {
          return placement.cells.fitsInGrid(grid) && placement.cells.overlaps(candidate);
        });
        if (!taken) return model::MoveDestination::page(page->id, column, row);
      }
    }
  }
  throw editor::EditError(editor::EditErrorCase::invalidGroupDestination);
}

// Looks at one page only; swapApps calls it page by page and stops at the first hit.
std::optional<model::MoveDestination> locationOfSampleMusic(const model::Page& page) {
  for (const model::Placement& placement : *page.placements) {
    if (placement.item == model::Item::app(preset_builder_detail::kMusicApp)) {
      return model::MoveDestination::page(page.id, placement.cells.column, placement.cells.row);
    }
  }
  return std::nullopt;
}

std::optional<int> pageIndex(const std::string& pageID, const std::optional<model::Layout>& layout) {
  if (!layout) return std::nullopt;
  for (size_t index = 0; index < layout->pages->size(); ++index) {
    if (model::sameText((*layout->pages)[index].id, pageID)) return static_cast<int>(index);
  }
  return std::nullopt;
}

}  // namespace tessaloom::ui::walkthrough
