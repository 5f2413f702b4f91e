// The canvas's folder gestures: opening a folder on a page (also while something is held),
// turning its pages, putting the held app into a slot, starting a new folder at a point or
// from held apps dropped on an app, and carrying the new folder off to its place.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceDraftPrivate.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomLayout/editor/FolderAppIntake.h"

namespace tessaloom::workspace {

namespace {

// The apps a folder holds, over all its pages.
int64_t appCount(const model::Folder& folder) {
  int64_t count = 0;
  for (const auto& page : folder.pages) {
    // Empty slots are not counted, so the result can be smaller than the number of slots on the
    // pages.
    count += std::count_if(page.begin(), page.end(), [](const auto& slot) { return slot.has_value(); });
  }
  return count;
}

// The first page of the folder whose slots hold the app.
std::optional<int64_t> folderPageHolding(const model::Folder& folder, const std::string& appID) {
  for (size_t index = 0; index < folder.pages.size(); ++index) {
    const auto& page = folder.pages[index];
    if (std::any_of(page.begin(), page.end(),
                    [&appID](const auto& slot) { return slot && model::sameText(*slot, appID); })) {
      return static_cast<int64_t>(index);
    }
  }
  return std::nullopt;
}

}  // namespace

// Works with empty hands and also while something is held, so the folder can receive it. Refusals
// are silent, and the viewer is opened before any pickup is touched, so a folder that cannot open
// costs the owner nothing.
void WorkspaceDraft::openFolderOnPage(const std::string& folderID, const std::string& pageID) {
  if (isCanvasBusy() || folderCreation_.get()) return;
  const std::optional<model::Layout> layout = workingLayout();
  if (!layout) return;
  const model::Item item = model::Item::folder(folderID);
  const model::Page* page = Private::layoutPage(*layout, pageID);
  if (!page) return;
  // A folder in the dock belongs to no page, so it may be opened from whichever page the caller
  // names, and that page becomes the anchor.
  const bool inDock = std::find(layout->dock.begin(), layout->dock.end(), item) != layout->dock.end();
  if (!pagePlaces(*page, item) && !inDock) return;
  const model::Folder* folder = Private::layoutFolder(*layout, folderID);
  if (!folder) return;
  std::optional<editor::FolderViewingSession> viewer =
      editor::FolderViewingSession::open(*folder, editor::FolderViewingAnchor::homePage(page->id));
  if (!viewer) return;

  pagePickup.set(std::nullopt);
  const bool mayEnter = isCarryFolderIntakeAllowed();
  // When the carry may not enter a folder, a single item is put down and the selection cleared. A
  // group stays held and the owner is told it does not fit, but the folder opens in either case.
  if (!groupPickup.get()) {
    if (!mayEnter) clearCarryAndSelection();
  } else if (!mayEnter) {
    editMessage.set("This group does not fit here.");
  }
  itemTarget.set(std::nullopt);
  groupTarget.set(std::nullopt);
  folderIntakeSlot.set(std::nullopt);
  openFolder.set(std::move(viewer));
}

// Turns the page if the viewer allows it. The carrying flag and the limit are read once and given
// to both the check and the turn, so the two judge by the same state.
void WorkspaceDraft::turnOpenFolderPage(int direction) {
  if (!openFolder.get()) return;
  const std::optional<model::Layout> layout = workingLayout();
  if (!layout) return;
  const model::Folder* folder = Private::layoutFolder(*layout, openFolder.get()->folderID());
  if (!folder) return;
  const bool carrying = isCarrying();
  const int64_t limit = folderPageLimit();

  editor::FolderViewingSession viewer = *openFolder.get();
  if (viewer.canTurnPage(direction, *folder, carrying, limit)) {
    viewer.turnPage(direction, *folder, carrying, limit);
    // A turn that changed nothing leaves the intake slot and the message alone.
    if (viewer == *openFolder.get()) return;
    folderIntakeSlot.set(std::nullopt);
    openFolder.set(std::move(viewer));
    editMessage.set(std::nullopt);
    return;
  }
  const auto shown = static_cast<int64_t>(viewer.displayedFolder(*folder, limit).pages.size());
  // Only one refusal is explained: turning forward with something held, from the last page of a
  // folder already at its limit. With a limit of 3 that means three pages shown and index 2. Other
  // refused turns are silent.
  if (direction > 0 && carrying && shown >= limit && viewer.pageIndex() == shown - 1) {
    editMessage.set(Private::folderPageLimitSentence(limit));
  }
}

// Puts the held item into the open folder, whether that folder is still being created or already
// in the layout. On failure the item stays held so another slot can be tried; only success reaches
// clearCarryState at the end.
void WorkspaceDraft::placeCarriedItemInFolderSlot(int64_t page, int64_t slot) {
  const auto& pickup = itemPickup.get();
  if (!pickup || !openFolder.get()) return;
  const std::optional<model::Folder> displayed = openFolderPages();
  if (!displayed) return;
  // The session is copied because pickup refers to the draft's own state, and the setters below
  // change the draft before the last use of it.
  const editor::ItemMoveSession session = *pickup;
  const model::Item item = session.item();
  const bool fromFolder = session.folderOrigin().has_value();

  int64_t intakeSlot = slot;
  // An item picked up from a folder keeps the exact slot asked for. Other items are given the slot
  // that openSlot finds for the request.
  if (!fromFolder) {
    const std::optional<int64_t> open = editor::FolderAppIntake::openSlot(*displayed, page, slot);
    if (!open) {
      const int64_t limit = folderPageLimit();
      // The limit is named only when the request was for a page beyond those shown and no page may
      // be added. With a limit of 3 and three pages, asking for page 3 gives the sentence; with
      // two pages the refusal is silent.
      if (page >= static_cast<int64_t>(displayed->pages.size()) &&
          static_cast<int64_t>(displayed->pages.size()) >= limit) {
        editMessage.set(Private::folderPageLimitSentence(limit));
      }
      return;
    }
    intakeSlot = *open;
  }

  try {
    // While a folder is being created the item joins the creation session, and the editor's layout
    // is not edited.
    if (const auto& creation = folderCreation_.get()) {
      editor::FolderCreationSession collecting = *creation;
      collecting.collect(item, page, intakeSlot);
      const std::string folderID = collecting.folder().id;
      setFolderCreation(std::move(collecting));
      model_.practice().reportPracticeAction(
          WorkspacePracticeAction{WorkspacePracticeAction::AddedAppToFolder{item, folderID}});
    } else {
      if (!editor_.get()) return;
      const std::string folderID = openFolder.get()->folderID();
      editor::LayoutEditor edited = *editor_.get();
      if (fromFolder) {
        edited.placeItemInFolderSlot(session, folderID, page, intakeSlot);
      } else {
        edited.moveItemIntoFolder(session, folderID, page, intakeSlot);
      }
      // Compared before setEditor, because afterwards both sides would be the same layout. A drop
      // that changes nothing reports no practice step.
      const bool changed = !(edited.current() == editor_.get()->current());
      setEditor(std::move(edited));
      if (changed) {
        model_.practice().reportPracticeAction(
            WorkspacePracticeAction{WorkspacePracticeAction::AddedAppToFolder{item, folderID}});
      }
      if (fromFolder && item.kind == model::Item::Kind::app) {
        // The folder is looked up again in the edited layout, and the page that now holds the app
        // is shown, which need not be the page that was asked for.
        const model::Folder* folder = Private::layoutFolder(editor_.get()->current(), folderID);
        if (auto shown = folder ? folderPageHolding(*folder, item.id) : std::nullopt) showOpenFolderPage(*shown);
      }
    }
  } catch (const editor::EditError& error) {
    editMessage.set(error.errorCase() == editor::EditErrorCase::folderPageLimitExceeded
                        ? Private::folderPageLimitSentence(error.maximum)
                        : std::string("Choose an empty folder slot."));
    return;
  } catch (...) {
    editMessage.set("Choose an empty folder slot.");
    return;
  }
  clearCarryState();
  editMessage.set(std::nullopt);
}

// Drops the held item on a closed folder, so the slot is worked out here and not chosen by the
// owner. As in placeCarriedItemInFolderSlot, failure leaves the item held.
void WorkspaceDraft::dropCarriedItemIntoFolder(const std::string& folderID) {
  const auto& pickup = itemPickup.get();
  if (!pickup || openFolder.get() || folderCreation_.get() || !editor_.get()) return;
  const model::Folder* folder = Private::layoutFolder(editor_.get()->current(), folderID);
  if (!folder) return;
  const editor::ItemMoveSession session = *pickup;
  const model::Item item = session.item();
  const std::optional<editor::ItemMoveSession::FolderOrigin> origin = session.folderOrigin();
  // Dropping an app back on the folder it came from does nothing, and the app stays held.
  if (origin && model::sameText(origin->folderID, folderID)) return;

  // After the last page's apps, or on a new page when it is full.
  const auto pageCount = static_cast<int64_t>(folder->pages.size());
  // Starts from a new page and falls back to the last one if it has room. With two pages the app
  // goes to page 1 when a slot is open there, otherwise to page 2, slot 0; a folder without pages
  // gets page 0, slot 0. A page beyond the limit is refused by the editor and caught below.
  int64_t page = pageCount;
  int64_t slot = 0;
  if (pageCount > 0) {
    if (const std::optional<int64_t> open =
            editor::FolderAppIntake::openSlot(*folder, pageCount - 1, editor::FolderAppIntake::slotsPerPage - 1)) {
      page = pageCount - 1;
      slot = *open;
    }
  }

  editor::LayoutEditor edited = *editor_.get();
  try {
    if (origin) {
      edited.placeItemInFolderSlot(session, folderID, page, slot);
    } else {
      edited.moveItemIntoFolder(session, folderID, page, slot);
    }
  } catch (const editor::EditError& error) {
    editMessage.set(error.errorCase() == editor::EditErrorCase::folderPageLimitExceeded
                        ? Private::folderPageLimitSentence(error.maximum)
                        : std::string("This item could not be moved."));
    return;
  } catch (...) {
    editMessage.set("This item could not be moved.");
    return;
  }
  setEditor(std::move(edited));
  model_.practice().reportPracticeAction(
      WorkspacePracticeAction{WorkspacePracticeAction::AddedAppToFolder{item, folderID}});
  clearCarryState();
  editMessage.set(std::nullopt);
}

// Starts an empty folder, with nothing held, and goes straight to naming it. The layout is not
// edited here: the folder exists only in the creation session. The point is kept as the place
// carryNewFolder starts from when it is given none.
void WorkspaceDraft::createFolderAtPoint(const std::string& pageID, model::Point point) {
  if (!canBeginFolderAction() || !editor_.get()) return;
  const model::Layout& layout = editor_.get()->current();
  const model::Page* page = Private::layoutPage(layout, pageID);
  if (!page) return;
  editor::FolderCreationSession session(layout, newFolderIdentifier());
  std::optional<editor::FolderViewingSession> viewer =
      editor::FolderViewingSession::open(session.folder(), editor::FolderViewingAnchor::homePage(page->id));

  setFolderCreation(std::move(session));
  newFolderAnchor = point;
  openFolder.set(std::move(viewer));
  beginRenamingOpenFolder();
}

void WorkspaceDraft::carryNewFolder(std::optional<model::Point> point) {
  if (!folderCreation_.get() || !openFolder.get()) return;
  // A name still being typed is committed first. If it is refused or empty the field stays open,
  // and the folder is not carried off until the name is mended or naming is cancelled.
  if (folderNaming_.get()) {
    commitFolderName();
    if (folderNaming_.get()) return;
  }
  // The old carry is cleared before the new one is set up, so the clearing cannot undo the values
  // below.
  clearCarryState();
  // Only the viewer closes. The creation session stays, and it is what is now being carried.
  openFolder.set(std::nullopt);
  itemCarryID.set(crypto::Uuid::random());
  carriedPointerMotion.setPoint(point.value_or(newFolderAnchor));
  carriedItemInBank.set(false);
  // The folder is gripped at its middle, half way along both axes.
  itemGripFraction = {0.5, 0.5};
  itemTarget.set(std::nullopt);
}

// Makes a folder from the held apps and the app they were dropped on. Each refusal comes before
// openNewFolder, so the apps are still held and the layout is untouched when this returns false.
bool WorkspaceDraft::createFolderFromHeldItems(const model::Item& target, const std::string& pageID,
                                               model::Point point) {
  const std::optional<FolderCreationTarget> gesture = folderCreationTarget(target);
  // The gesture is judged afresh at the drop, and the target must still be on the page the caller
  // saw it on.
  if (!gesture || !model::sameText(gesture->pageID, pageID)) {
    editMessage.set("The held apps or target changed. Try the folder gesture again.");
    return false;
  }
  FolderCreationStart start = beginFolderCreation();
  if (!start.session) {
    editMessage.set(start.message.value_or("These apps could not fit in a new folder."));
    return false;
  }
  editor::FolderCreationSession session = std::move(*start.session);
  // A held group may include the target, and beginFolderCreation has then already collected it.
  if (std::find(gesture->items.begin(), gesture->items.end(), target) == gesture->items.end()) {
    // The count of apps already in the folder is the next free position, since they were filled in
    // without gaps. With three held apps at positions 0 to 2, the target goes to position 3.
    if (auto refusal = Private::collectIntoNewFolder(session, target, appCount(session.folder()))) {
      editMessage.set(std::move(refusal));
      return false;
    }
  }
  std::optional<editor::FolderViewingSession> viewer =
      editor::FolderViewingSession::open(session.folder(), editor::FolderViewingAnchor::homePage(gesture->pageID));
  if (!viewer) {
    editMessage.set("This folder could not be opened.");
    return false;
  }

  openNewFolder(std::move(session), std::move(*viewer), point);
  return true;
}

}  // namespace tessaloom::workspace
