// Folder creation, opening, naming, page turning, closing and deletion, with the queries the
// canvas and the other edit operations ask before they act. Everything is synchronous; a
// refusal the owner can act on leaves one sentence in editMessage and nothing else changed.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceDraftPrivate.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomLayout/editor/FolderAppIntake.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::workspace {

namespace {

namespace intake = editor::FolderAppIntake;

constexpr const char* kFinishEditFirst = "Finish the current edit before creating a folder.";
constexpr std::string_view kDisallowedFolderNameCharacters =
    "Folder names can\u2019t contain control characters or text-direction controls.";

bool holdsItem(const std::vector<model::Item>& items, const model::Item& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

}  // namespace

// ---- Helpers ----------------------------------------------------------------------------

std::string WorkspaceDraft::Private::folderPageLimitSentence(int64_t limit) {
  return "iPhone folders can have at most " + std::to_string(limit) + " pages.";
}

// A null result means the app was collected; a sentence is the refusal to show. The running
// position becomes a page and a slot by division, so position slotsPerPage lands on page 1, slot
// 0. Exceptions thrown by collect are all turned into a sentence here, so callers need no try
// block of their own.
std::optional<std::string> WorkspaceDraft::Private::collectIntoNewFolder(editor::FolderCreationSession& session,
                                                                         const model::Item& app, int64_t position) {
  try {
    session.collect(app, position / intake::slotsPerPage, position % intake::slotsPerPage);
    return std::nullopt;
  } catch (const editor::EditError& error) {
    // The limit comes from the error itself, so the sentence names the number the session
    // enforced.
    if (error.errorCase() == editor::EditErrorCase::folderPageLimitExceeded) {
      return Private::folderPageLimitSentence(error.maximum);
    }
    if (error.errorCase() == editor::EditErrorCase::itemNotMovable) {
      return "Only Home Screen or App Bank apps can go in a new folder.";
    }
  } catch (...) {
  }
  // Reached by edit errors other than the two above and by anything else that was thrown.
  return "These apps could not fit in a new folder.";
}

// Returns a pointer into the layout passed in, or null when no folder matches. It holds only while
// that layout lives unchanged, which is why callers keep the layout in a local variable for as
// long as they use the folder.
const model::Folder* WorkspaceDraft::Private::layoutFolder(const model::Layout& layout, const std::string& folderID) {
  for (const model::Folder& folder : layout.folders) {
    if (model::sameText(folder.id, folderID)) return &folder;
  }
  return nullptr;
}

// Like layoutFolder, this returns a pointer into the caller's layout, null when the page is gone.
const model::Page* WorkspaceDraft::Private::layoutPage(const model::Layout& layout, const std::string& pageID) {
  for (const model::Page& page : layout.pages.get()) {
    if (model::sameText(page.id, pageID)) return &page;
  }
  return nullptr;
}

// Looks at the page's placements only. An item in the dock or the bank is not found here, so
// callers that accept those places test them separately.
bool WorkspaceDraft::pagePlaces(const model::Page& page, const model::Item& item) {
  return std::any_of(page.placements.begin(), page.placements.end(),
                     [&item](const model::Placement& placement) { return placement.item == item; });
}

// ---- Queries ------------------------------------------------------------------------------

std::optional<model::Folder> WorkspaceDraft::folderCreationFolder() const {
  if (const auto& creation = folderCreation_.get()) return creation->folder();
  return std::nullopt;
}

// Both parts are needed: carryNewFolder closes the viewer but keeps the creation session, and a
// new folder being carried must not count as open.
bool WorkspaceDraft::isFolderCreationOpen() const {
  return folderCreation_.get().has_value() && openFolder.get().has_value();
}

// The viewer is asked for its folder ID and the contents are looked up in the working layout on
// each call, so edits show without reopening the folder. Null means no folder is open, there is no
// layout, or the folder has left it.
std::optional<model::Folder> WorkspaceDraft::openFolderPages() const {
  const auto& viewer = openFolder.get();
  if (!viewer) return std::nullopt;
  const std::optional<model::Layout> layout = workingLayout();
  if (!layout) return std::nullopt;
  const model::Folder* folder = Private::layoutFolder(*layout, viewer->folderID());
  if (!folder) return std::nullopt;
  return viewer->displayedFolder(*folder, folderPageLimit());
}

int64_t WorkspaceDraft::folderPageLimit() const {
  const std::optional<model::Layout> layout = workingLayout();
  // Without a layout there is no device limit to read, so the general maximum stands in.
  if (!layout) return intake::maximumFolderPages;
  return intake::pageLimit(intake::deviceFolderPageLimit(*layout));
}

// In a practice session the identifier follows from the folder count, so a layout with two folders
// gives sample-new-folder-2 each time it is asked. Otherwise, or with no editor yet, it is a
// random UUID.
std::string WorkspaceDraft::newFolderIdentifier() const {
  if (model_.isPracticeSession_ && editor_.get()) {
    return "sample-new-folder-" + std::to_string(editor_.get()->current().folders.size());
  }
  return crypto::Uuid::random().text();
}

// The shared gate of openFolderAt, deleteFolder and createFolderAtPoint. It demands that nothing
// is held, named or open, and its callers return without a message when it refuses.
bool WorkspaceDraft::canBeginFolderAction() const {
  return !model_.isDeviceBusy() && editor_.get().has_value() && !pageRenameID_.get() && !folderNaming_.get() &&
         !openFolder.get() && !pagePickup.get() && !carriedItem() && !groupPickup.get();
}

// Answers whether dropping the held apps on this target could start a folder, and if so with which
// layout, apps and page. It changes nothing and gives no reason for a refusal, so it can be asked
// during a drag; createFolderFromHeldItems asks again at the drop.
std::optional<WorkspaceDraft::FolderCreationTarget> WorkspaceDraft::folderCreationTarget(
    const model::Item& target) const {
  if (model_.isDeviceBusy() || !editor_.get() || pageRenameID_.get() || folderNaming_.get() || openFolder.get() ||
      folderCreation_.get() || pagePickup.get()) {
    return std::nullopt;
  }
  std::optional<model::Layout> layout = workingLayout();
  if (!layout || target.kind != model::Item::Kind::app) return std::nullopt;

  std::vector<model::Item> held;
  if (const auto& pickup = itemPickup.get()) {
    // A pickup made on a different layout is stale and refused, and an app cannot be dropped on
    // itself.
    if (!(pickup->original() == *layout) || pickup->item() == target) return std::nullopt;
    held.push_back(pickup->item());
  } else if (const auto& group = groupPickup.get()) {
    // Unlike the single pickup, a group may contain the target. createFolderFromHeldItems checks
    // for that so the target is not collected twice.
    if (!(group->original() == *layout)) return std::nullopt;
    held = group->items();
  } else {
    return std::nullopt;
  }

  const auto mayEnter = [&layout](const model::Item& item) {
    return item.kind == model::Item::Kind::app && intake::canEnterFolder(item, *layout, false);
  };
  // Every held app and the target must pass; one that may not enter a folder refuses the whole
  // gesture.
  if (!std::all_of(held.begin(), held.end(), mayEnter) || !mayEnter(target)) return std::nullopt;

  // The target must be placed on a page without unresolved items. A target found only in the dock
  // or the bank runs through the loop and is refused.
  for (const model::Page& page : layout->pages.get()) {
    if (!page.unresolvedItems.empty() || !pagePlaces(page, target)) continue;
    // The page is a reference into the layout, so its ID is copied before the layout is moved into
    // the result.
    std::string pageID = page.id;
    return FolderCreationTarget{std::move(*layout), std::move(held), std::move(pageID)};
  }
  return std::nullopt;
}

// Builds a session from the held apps without touching the draft, so the caller can still refuse
// and leave the pickup as it was. The result has a session on success, a message on a refusal
// worth showing, and neither when nothing is held.
WorkspaceDraft::FolderCreationStart WorkspaceDraft::beginFolderCreation() const {
  if (model_.isDeviceBusy() || !editor_.get() || pageRenameID_.get() || folderNaming_.get() || openFolder.get() ||
      folderCreation_.get() || pagePickup.get()) {
    return {std::nullopt, kFinishEditFirst};
  }
  // The pickup is compared with the editor's current layout, which is also the layout the new
  // session is built on.
  const model::Layout& layout = editor_.get()->current();
  std::vector<model::Item> held;
  bool sameLayout = true;
  if (const auto& pickup = itemPickup.get()) {
    held.push_back(pickup->item());
    sameLayout = pickup->original() == layout;
  } else if (const auto& group = groupPickup.get()) {
    held = group->items();
    sameLayout = group->original() == layout;
  } else {
    return {};
  }
  if (!sameLayout) return {std::nullopt, "The held items changed. Cancel and select them again."};
  const auto isApp = [](const model::Item& item) { return item.kind == model::Item::Kind::app; };
  if (!std::all_of(held.begin(), held.end(), isApp)) return {std::nullopt, "Folders can contain apps only."};

  editor::FolderCreationSession session(layout, newFolderIdentifier());
  // Apps take slots in held order, starting at page 0, slot 0, and run on to the next page once
  // slotsPerPage of them are in. The first refusal drops the whole session, so no folder is made
  // from just some of the apps.
  for (size_t position = 0; position < held.size(); ++position) {
    if (auto refusal = Private::collectIntoNewFolder(session, held[position], static_cast<int64_t>(position))) {
      return {std::nullopt, std::move(refusal)};
    }
  }
  return {std::move(session), std::nullopt};
}

// ---- Creating and opening -----------------------------------------------------------------

bool WorkspaceDraft::createFolderWithCarriedItems(const std::string& pageID, model::Point anchor) {
  // With nothing held this returns quietly, before beginFolderCreation could answer with its
  // message about finishing the current edit.
  if (!itemPickup.get() && !groupPickup.get()) return false;
  FolderCreationStart start = beginFolderCreation();
  if (!start.session) {
    if (start.message) editMessage.set(std::move(start.message));
    return false;
  }
  // A session was returned, so beginFolderCreation has already found the editor present.
  const model::Page* page = Private::layoutPage(editor_.get()->current(), pageID);
  if (!page || !page->unresolvedItems.empty()) {
    editMessage.set("Choose a clear Home Screen page for the new folder.");
    return false;
  }
  // The viewer is opened before any state changes. Up to here each refusal leaves the apps held,
  // and only openNewFolder below ends the pickup.
  std::optional<editor::FolderViewingSession> viewer =
      editor::FolderViewingSession::open(start.session->folder(), editor::FolderViewingAnchor::homePage(page->id));
  if (!viewer) {
    editMessage.set("This folder could not be opened.");
    return false;
  }

  openNewFolder(std::move(*start.session), std::move(*viewer), anchor);
  return true;
}

// The point of no return for both ways of making a folder from held apps. Callers must have a
// filled session and an opened viewer ready, because this installs them and wipes the carry state
// with no way to refuse.
void WorkspaceDraft::openNewFolder(editor::FolderCreationSession session, editor::FolderViewingSession viewer,
                                   model::Point anchor) {
  setFolderCreation(std::move(session));
  newFolderAnchor = anchor;
  openFolder.set(std::move(viewer));
  itemPickup.set(std::nullopt);
  groupPickup.set(std::nullopt);
  itemCarryID.set(std::nullopt);
  carriedItemInBank.set(false);
  carriedAppFrameSize.set(std::nullopt);
  itemTarget.set(std::nullopt);
  groupTarget.set(std::nullopt);
  folderIntakeSlot.set(std::nullopt);
  setBlockedWidgetTarget(std::nullopt);
  editMessage.set(std::nullopt);
  // Must come last: naming does not start while an item or group is picked up, and it needs
  // openFolder to be set.
  beginRenamingOpenFolder();
}

// Opens a folder with nothing held and goes straight to naming it. The viewer needs an anchor: the
// bank if the folder is there, otherwise a page.
void WorkspaceDraft::openFolderAt(const std::string& folderID, const std::optional<std::string>& fallbackPageID) {
  if (!canBeginFolderAction()) return;
  const std::optional<model::Layout> layout = workingLayout();
  if (!layout) return;
  const model::Folder* folder = Private::layoutFolder(*layout, folderID);
  if (!folder) return;
  const model::Item item = model::Item::folder(folder->id);

  if (holdsItem(layout->bank.get(), item)) {
    if (auto viewer = editor::FolderViewingSession::open(*folder, editor::FolderViewingAnchor::appBank())) {
      openFolder.set(std::move(viewer));
    }
  } else {
    const std::vector<model::Page>& pages = layout->pages.get();
    const auto holding =
        std::find_if(pages.begin(), pages.end(), [&item](const model::Page& page) { return pagePlaces(page, item); });
    // The page that places the folder wins, then the caller's fallback, then the first page. A
    // folder in the dock is on no page, so it takes one of the last two.
    std::optional<std::string> anchorPage;
    if (holding != pages.end()) {
      anchorPage = holding->id;
    } else if (fallbackPageID) {
      anchorPage = fallbackPageID;
    } else if (!pages.empty()) {
      anchorPage = pages.front().id;
    }
    // The fallback ID comes from the caller and may name a page that is no longer in this layout.
    if (!anchorPage || !Private::layoutPage(*layout, *anchorPage)) return;
    if (auto viewer = editor::FolderViewingSession::open(*folder, editor::FolderViewingAnchor::homePage(*anchorPage))) {
      openFolder.set(std::move(viewer));
    }
  }
  // Harmless when the viewer could not be opened, since the gate above made sure no other folder
  // was open and naming returns without one.
  beginRenamingOpenFolder();
}

// ---- Naming -------------------------------------------------------------------------------

void WorkspaceDraft::beginRenamingOpenFolder() {
  // Naming does not start over a pickup or over another name field, so a draft name already being
  // typed is not overwritten.
  if (itemPickup.get() || groupPickup.get() || pagePickup.get() || folderNaming_.get() || pageRenameID_.get()) return;
  const auto& viewer = openFolder.get();
  if (!viewer) return;
  const std::optional<model::Layout> layout = workingLayout();
  if (!layout) return;
  const model::Folder* folder = Private::layoutFolder(*layout, viewer->folderID());
  if (!folder) return;
  renamingFolderID = folder->id;
  // A folder without a name of its own starts with the default name in the field.
  setFolderNameDraft(folder->displayName.value_or(editor::FolderCreationSession::kDefaultFolderName));
  setFolderNaming(true);
}

// Ends naming only when the name is accepted. On a refusal folderNaming_ stays set, and
// carryNewFolder relies on that to tell that it may not go on.
void WorkspaceDraft::commitFolderName() {
  if (!folderNaming_.get()) return;
  const std::string name(text::trimWhitespaceAndNewlines(folderNameDraft_.get()));
  // A name of nothing but white space is empty after trimming; the field stays open and nothing is
  // renamed.
  if (name.empty()) return;

  // A name the owner can mend stays in the open field with the reason.
  const auto nameTooLong = [this](const editor::EditError& error) {
    if (error.errorCase() == editor::EditErrorCase::nameHasDisallowedCharacters) {
      editMessage.set(std::string(kDisallowedFolderNameCharacters));
      return true;
    }
    if (error.errorCase() != editor::EditErrorCase::nameTooLong) return false;
    editMessage.set("Folder names can be at most " + std::to_string(error.maximum) + " characters.");
    return true;
  };
  // A new folder lives in its creation session and not yet in the editor, so this case is tried
  // before renaming in the layout.
  if (const auto& creation = folderCreation_.get()) {
    // The rename runs on a copy, so a throw leaves the session in the draft as it was. The editor
    // branch below works the same way.
    editor::FolderCreationSession renamed = *creation;
    try {
      renamed.rename(name);
    } catch (const editor::EditError& error) {
      nameTooLong(error);
      return;
    } catch (...) {
      return;
    }
    setFolderCreation(std::move(renamed));
  } else if (renamingFolderID && editor_.get()) {
    editor::LayoutEditor renamed = *editor_.get();
    try {
      renamed.renameFolder(*renamingFolderID, name);
    } catch (const editor::EditError& error) {
      if (!nameTooLong(error)) editMessage.set("This folder could not be renamed.");
      return;
    } catch (...) {
      editMessage.set("This folder could not be renamed.");
      return;
    }
    setEditor(std::move(renamed));
    editMessage.set(std::nullopt);
  }
  cancelFolderNaming();
}

// ---- Pages, closing and deletion ----------------------------------------------------------

void WorkspaceDraft::showOpenFolderPage(int64_t pageIndex) {
  if (!openFolder.get()) return;
  const std::optional<model::Layout> layout = workingLayout();
  if (!layout) return;
  const model::Folder* folder = Private::layoutFolder(*layout, openFolder.get()->folderID());
  if (!folder) return;
  editor::FolderViewingSession viewer = *openFolder.get();
  // The page is chosen on a copy, and a refused page leaves the viewer and the intake slot
  // untouched.
  if (!viewer.selectPage(pageIndex, *folder, folderPageLimit())) return;
  folderIntakeSlot.set(std::nullopt);
  openFolder.set(std::move(viewer));
}

// Backs out one layer per call: first the name field, then the item or group held over the open
// folder, then the folder itself. With all three active it takes three calls to get back to the
// canvas.
void WorkspaceDraft::cancelFolderInteraction() {
  if (folderNaming_.get()) {
    cancelFolderNaming();
    return;
  }
  if (openFolder.get() && (itemPickup.get() || groupPickup.get())) {
    clearCarryState();
    return;
  }
  clearCarryAndSelection();
  closeOpenFolder();
}

void WorkspaceDraft::closeOpenFolder() {
  const bool wasOpen = openFolder.get().has_value();
  cancelEditing();
  // The practice step is reported only if a folder was open before and cancelEditing really closed
  // it, so a call with nothing open reports nothing.
  if (wasOpen && !openFolder.get()) {
    model_.practice().reportPracticeAction(WorkspacePracticeAction{WorkspacePracticeAction::Simple::closedFolder});
  }
}

void WorkspaceDraft::deleteFolder(const std::string& folderID) {
  if (!canBeginFolderAction() || !editor_.get()) return;
  // The deletion runs on a copy of the editor, which replaces the draft's own only after it
  // succeeded.
  editor::LayoutEditor edited = *editor_.get();
  try {
    edited.deleteFolder(folderID);
  } catch (...) {
    editMessage.set("This folder could not be deleted.");
    return;
  }
  setEditor(std::move(edited));
  editMessage.set(std::nullopt);
}

// Decides after a layout change whether the open folder may stay open. It must still exist and
// still be where the viewer is anchored; otherwise the viewer closes.
void WorkspaceDraft::reconcileOpenFolder(const model::Layout& layout) {
  if (!openFolder.get()) {
    openFolder.set(std::nullopt);
    return;
  }
  editor::FolderViewingSession viewer = *openFolder.get();
  const model::Folder* folder = Private::layoutFolder(layout, viewer.folderID());
  const model::Item item = model::Item::folder(viewer.folderID());
  bool stays = false;
  if (folder) {
    if (const std::optional<std::string> pageID = viewer.homePageID()) {
      const model::Page* page = Private::layoutPage(layout, *pageID);
      // A viewer on a page also stands for a folder in the dock, since such folders are opened
      // with a page as anchor. A folder that moved from that page to another page closes.
      stays = holdsItem(layout.dock.get(), item) || (page && pagePlaces(*page, item));
    } else {
      // No page ID means the viewer was anchored in the bank, so only the bank counts.
      stays = holdsItem(layout.bank.get(), item);
    }
  }
  if (!stays) {
    openFolder.set(std::nullopt);
    return;
  }
  const int64_t limit = folderPageLimit();
  const auto shown = static_cast<int64_t>(viewer.displayedFolder(*folder, limit).pages.size());
  // The page shown may have gone with the change. With index 2 and two pages left, page 1 is
  // selected; with one page or none left, page 0.
  if (viewer.pageIndex() >= shown) viewer.selectPage(shown < 2 ? 0 : shown - 1, *folder, limit);
  folderIntakeSlot.set(std::nullopt);
  openFolder.set(std::move(viewer));
}

}  // namespace tessaloom::workspace
