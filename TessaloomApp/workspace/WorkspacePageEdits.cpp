// Inserting, deleting and renaming Home Screen pages from the pages column. Each operation
// changes a copy of the editor and publishes it only when the editor accepted the change;
// an editor refusal is one sentence in editMessage, a refusal because something else owns
// the canvas says nothing.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"

namespace tessaloom::workspace {

namespace {

constexpr const char* kPageNotAdded = "This page could not be added.";
constexpr const char* kPageNotDeleted = "This page could not be deleted.";
constexpr const char* kPageNotRenamed = "This page could not be renamed.";
constexpr std::string_view kDisallowedPageNameCharacters =
    "Page names can\u2019t contain control characters or text-direction controls.";

// The page's position in `layout`'s page list, from 0; none when it is not there.
std::optional<size_t> pagePosition(const model::Layout& layout, const std::string& pageID) {
  const std::vector<model::Page>& pages = layout.pages.get();
  const auto found = std::find_if(pages.begin(), pages.end(),
                                  [&](const model::Page& page) { return model::sameText(page.id, pageID); });
  if (found == pages.end()) return std::nullopt;
  return static_cast<size_t>(found - pages.begin());
}

// The name a page without a custom name shows: "Page " and its position from 1.
std::string defaultPageName(size_t position) { return "Page " + std::to_string(position + 1); }

}  // namespace

bool WorkspaceDraft::pageGateRefuses(bool carryRefuses) const {
  if (pageRenameID_.get() || folderNaming_.get() || folderCreation_.get() || openFolder.get() || pagePickup.get()) {
    return true;
  }
  if (carryRefuses && (itemPickup.get() || groupPickup.get())) return true;
  return model_.isDeviceBusy() || !editor_.get();
}

void WorkspacePractice::reportPracticeAction(WorkspacePracticeAction action) {
  if (!model_.isPracticeSession_) return;
  successfulPracticeAction.set(WorkspacePracticeActionEvent{crypto::Uuid::random(), std::move(action)});
}

std::optional<std::string> WorkspaceDraft::insertPage(int64_t index) {
  if (pageGateRefuses(false)) return std::nullopt;
  editor::LayoutEditor changed = *editor_.get();
  // A carry made on another layout is stale: inserting would strand it.
  const std::optional<editor::ItemMoveSession> carriedItem = itemPickup.get();
  const std::optional<editor::ItemGroupMoveSession> carriedGroup = groupPickup.get();
  if (carriedItem && !(carriedItem->original() == changed.current())) return std::nullopt;
  if (carriedGroup && !(carriedGroup->original() == changed.current())) return std::nullopt;

  std::string pageID;
  try {
    pageID = changed.insertPage(index);
  } catch (const std::exception&) {
    editMessage.set(kPageNotAdded);
    return std::nullopt;
  }

  // The carry goes on over the new layout; its target must be found again.
  if (carriedItem) {
    itemPickup.set(editor::ItemMoveSession::make(carriedItem->item(), changed.current()));
    itemTarget.set(std::nullopt);
    setBlockedWidgetTarget(std::nullopt);
  }
  if (carriedGroup) {
    groupPickup.set(
        editor::ItemGroupMoveSession::make(carriedGroup->items(), carriedGroup->source(), changed.current()));
    groupTarget.set(std::nullopt);
    cachedGroupMoveTarget.reset();
  }

  setEditor(std::move(changed));
  lastInsertedPageID.set(pageID);
  model_.practice().reportPracticeAction({WorkspacePracticeAction::Simple::addedPage});
  editMessage.set(std::nullopt);
  return pageID;
}

void WorkspaceDraft::deletePage(const std::string& id) {
  if (pageGateRefuses(true)) return;
  editor::LayoutEditor changed = *editor_.get();
  try {
    changed.deletePage(id);
  } catch (const std::exception&) {
    editMessage.set(kPageNotDeleted);
    return;
  }
  setEditor(std::move(changed));
  lastInsertedPageID.set(std::nullopt);
  editMessage.set(std::nullopt);
}

void WorkspaceDraft::beginPageRename(const std::string& id) {
  if (pageGateRefuses(true)) return;
  const std::optional<model::Layout> working = workingLayout();
  if (!working) return;
  const std::optional<size_t> position = pagePosition(*working, id);
  if (!position) return;
  const model::Page& page = working->pages.get()[*position];
  setPageRenameDraft(page.customName ? *page.customName : defaultPageName(*position));
  setPageRenameID(id);
  editMessage.set(std::nullopt);
}

void WorkspaceDraft::commitPageRename() {
  const std::optional<std::string> pageID = pageRenameID_.get();
  if (!pageID || !editor_.get()) {
    cancelPageRename();
    return;
  }
  editor::LayoutEditor changed = *editor_.get();
  const std::optional<size_t> position = pagePosition(changed.current(), *pageID);
  const std::optional<std::string> nameBefore =
      position ? changed.current().pages.get()[*position].customName : std::nullopt;
  // An unchanged default name never becomes a custom name.
  if (position && !nameBefore && pageRenameDraft_.get() == defaultPageName(*position)) {
    cancelPageRename();
    return;
  }

  try {
    changed.renamePage(*pageID, pageRenameDraft_.get());
  } catch (const editor::EditError& error) {
    if (error.errorCase() == editor::EditError::Case::nameTooLong) {
      // The field stays open so that the owner can shorten the name.
      editMessage.set("Page names can be at most " + std::to_string(error.maximum) + " characters.");
      return;
    }
    if (error.errorCase() == editor::EditError::Case::nameHasDisallowedCharacters) {
      // The same: the owner can take the characters out.
      editMessage.set(std::string(kDisallowedPageNameCharacters));
      return;
    }
    editMessage.set(kPageNotRenamed);
    cancelPageRename();
    return;
  } catch (const std::exception&) {
    editMessage.set(kPageNotRenamed);
    cancelPageRename();
    return;
  }

  std::optional<std::string> nameAfter;
  if (const std::optional<size_t> renamed = pagePosition(changed.current(), *pageID)) {
    nameAfter = changed.current().pages.get()[*renamed].customName;
  }
  setEditor(std::move(changed));
  const std::optional<std::string>& inserted = lastInsertedPageID.get();
  if (inserted && model::sameText(*inserted, *pageID) && !model::sameOptionalText(nameAfter, nameBefore)) {
    model_.practice().reportPracticeAction({WorkspacePracticeAction::Simple::renamedAddedPage});
  }
  editMessage.set(std::nullopt);
  cancelPageRename();
}

}  // namespace tessaloom::workspace
