/*
 * Decides whether something that just happened in the practice workspace completes the
 * walkthrough's current lesson. Separate functions take the different kinds of event: an accepted
 * read, a pickup, a finished action, a folder opening or closing, a mode choice and optimization
 * results. Each matches the current cue against the state passed in and answers false for a cue it
 * does not handle. They keep no state and change nothing, so the caller must pass the state as it
 * stands after the event.
 */
#include "TessaloomApp/ui/walkthrough/WorkspaceLessonCompletion.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>

namespace tessaloom::ui::walkthrough {

namespace lesson_completion_detail {

using C = WorkspaceWalkthroughCue;
using Action = workspace::WorkspacePracticeAction;

// These ids must match the ones in the practice layout exactly. If one differs, its lesson can no
// longer be completed.
constexpr std::string_view kToolsFolder = "sample-tools";
constexpr std::string_view kMessagesApp = "sample-messages";
constexpr std::string_view kMusicApp = "sample-music";
constexpr std::string_view kContactsApp = "sample-contacts";
constexpr std::string_view kMailApp = "sample-mail";

using ItemSet = std::unordered_set<model::Item, model::ItemHash>;

bool sameItemSet(const std::vector<model::Item>& a, const std::vector<model::Item>& b) {
  // Order and repeats do not matter: {a, b, a} equals {b, a}. A missing or an extra item makes the
  // sets differ.
  return ItemSet(a.begin(), a.end()) == ItemSet(b.begin(), b.end());
}

bool isSimple(const Action& action, Action::Simple simple) {
  // `get_if` gives null when the action holds another alternative, so an action of a different
  // shape is simply no match.
  const Action::Simple* value = std::get_if<Action::Simple>(&action.value);
  return value && *value == simple;
}

// The item placed by the action when it was put down outside the App Bank.
const model::Item* placedOutsideBank(const Action& action) {
  const Action::PlacedItem* placed = std::get_if<Action::PlacedItem>(&action.value);
  // The pointer leads into the action, so it is valid only while that action lives unchanged. Null
  // stands both for another kind of action and for a drop in the App Bank.
  return placed && !placed->inBank ? &placed->item : nullptr;
}

bool placesOutsideBank(const Action& action, const model::Item& item) {
  const model::Item* placed = placedOutsideBank(action);
  return placed && *placed == item;
}

// The cells of the first placement of `item`, pages and placements in order.
std::optional<model::CellRect> firstPlacementCells(const model::Layout& layout, const model::Item& item) {
  for (const model::Page& page : *layout.pages) {
    for (const model::Placement& placement : *page.placements) {
      if (placement.item == item) return placement.cells;
    }
  }
  return std::nullopt;
}

// The music app now stands where the messages app stood when the lesson began.
bool swapped(const workspace::WorkspacePracticePreset* preset, const std::optional<model::Layout>& layout) {
  if (!preset || !preset->layout || !layout) return false;
  // Looked up in the preset, the layout from the lesson's start, because by now the messages app
  // has moved away from these cells.
  const std::optional<model::CellRect> messages =
      firstPlacementCells(*preset->layout, model::Item::app(std::string(kMessagesApp)));
  if (!messages) return false;
  const std::optional<model::CellRect> music = firstPlacementCells(*layout, model::Item::app(std::string(kMusicApp)));
  // If messages began at cells R, the music app's first placement must now be R. Music that is
  // missing from the layout gives false.
  return music && *music == *messages;
}

// A page of the folder after its first one holds the contacts app.
bool contactsOnLaterFolderPage(const std::optional<model::Layout>& layout, const std::string& folderID) {
  if (!layout) return false;
  for (const model::Folder& folder : layout->folders) {
    if (!model::sameText(folder.id, folderID)) continue;
    // Starts at index 1, so a contacts app on the folder's first page does not count. A folder
    // with one page or none skips the loop.
    for (size_t page = 1; page < folder.pages.size(); ++page) {
      for (const std::optional<std::string>& slot : folder.pages[page]) {
        // Slots may be empty, so the value is checked before it is compared.
        if (slot && model::sameText(*slot, kContactsApp)) return true;
      }
    }
    // The folder has been found and searched, so looking at the others would be pointless.
    return false;
  }
  return false;
}

// Every app of the group stands on the page added in the page lesson, and the App Bank is
// empty.
bool groupOnAddedPage(const std::vector<model::Item>& items, const workspace::WorkspacePracticePreset* preset,
                      const std::optional<model::Layout>& layout) {
  // An app left in the bank means that the group has not been fully placed, so this fails before
  // any page is searched.
  if (!layout || !layout->bank->empty()) return false;
  if (!preset || !preset->addedPageID) return false;
  // The page is found by its id and not by its position, since a lesson also moves it to the
  // front.
  const auto page = std::ranges::find_if(*layout->pages, [&](const model::Page& candidate) {
    return model::sameText(candidate.id, *preset->addedPageID);
  });
  if (page == layout->pages->end()) return false;
  // Checks presence on the page, not where on it the items stand. Other items there do no harm.
  return std::ranges::all_of(items, [&](const model::Item& item) {
    return std::ranges::any_of(*page->placements,
                               [&](const model::Placement& placement) { return placement.item == item; });
  });
}

bool addedToFolder(const Action& action, std::string_view app, const std::string& folderID) {
  const Action::AddedAppToFolder* added = std::get_if<Action::AddedAppToFolder>(&action.value);
  // Both the app and the folder must match, so the right app dropped in another folder does not
  // complete the lesson.
  return added && added->item == model::Item::app(std::string(app)) && model::sameText(added->folderID, folderID);
}

}  // namespace lesson_completion_detail

bool readAcceptanceCompletes(WorkspaceWalkthroughCue cue, bool isPracticeSession, bool hasCapture) {
  return cue == WorkspaceWalkthroughCue::read && isPracticeSession && hasCapture;
}

bool itemPickupCompletes(WorkspaceWalkthroughCue cue, const std::optional<model::Item>& carried) {
  // Some cues may expect no item. Both values must be present, so carrying nothing while nothing
  // is expected does not count as a match.
  const std::optional<model::Item> expected = expectedCarriedItem(cue);
  return expected && carried && *carried == *expected;
}

bool groupPickupCompletes(WorkspaceWalkthroughCue cue, const std::optional<std::vector<model::Item>>& carried) {
  if (cue != WorkspaceWalkthroughCue::selectPageGroup && cue != WorkspaceWalkthroughCue::selectBankGroup) return false;
  // The two group lessons share the same sample items, and the order in which they were selected
  // is ignored.
  return carried && lesson_completion_detail::sameItemSet(*carried, walkthroughSampleBankItems());
}

bool actionCompletes(WorkspaceWalkthroughCue cue, const workspace::WorkspacePracticeAction& action,
                     const workspace::WorkspacePracticePreset* preset, const std::optional<model::Layout>& layout,
                     const std::optional<editor::FolderCreationSession>& folderCreation) {
  namespace d = lesson_completion_detail;
  using C = d::C;
  using Simple = d::Action::Simple;
  // The action must fit the cue, and some cues also check the resulting layout. `preset` may be
  // null and `layout` empty: the helpers that use them then answer false.
  switch (cue) {
    case C::syncSampleActivity: return d::isSimple(action, Simple::loadedSampleActivity);
    case C::placeApp: return d::placesOutsideBank(action, model::Item::app("sample-notes"));
    case C::swapApp:
      // The drop shows that the user moved the messages app, and the layout shows that the music
      // app took its old cells. Either alone would accept a different move.
      return d::placesOutsideBank(action, model::Item::app(std::string(d::kMessagesApp))) && d::swapped(preset, layout);
    case C::placeWidget: return d::placesOutsideBank(action, model::Item::widget("sample-calendar-widget"));
    case C::placeFolderApp:
      // The drop may have landed on the folder's first page, so the layout is checked as well.
      return d::addedToFolder(action, d::kContactsApp, std::string(d::kToolsFolder)) &&
             d::contactsOnLaterFolderPage(layout, std::string(d::kToolsFolder));
    case C::closeFolder: return d::isSimple(action, Simple::closedFolder);
    case C::addAppToNewFolder:
      // The new folder has no fixed id, so it comes from the creation session. Without a session
      // the lesson cannot complete.
      return folderCreation && d::addedToFolder(action, d::kMailApp, folderCreation->folder().id);
    case C::placeMenuFolder:
    case C::placeNewFolder: return d::isSimple(action, Simple::placedNewFolder);
    case C::placeGroupInBank: {
      const auto* placed = std::get_if<d::Action::PlacedGroup>(&action.value);
      // Selected items a, b and c complete this when dropped in the bank in any order, but a and b
      // alone do not.
      return placed && placed->inBank && d::sameItemSet(placed->items, walkthroughSampleBankItems());
    }
    case C::addPage: return d::isSimple(action, Simple::addedPage);
    case C::renameAddedPage: return d::isSimple(action, Simple::renamedAddedPage);
    case C::reorderAddedPage: {
      const auto* reordered = std::get_if<d::Action::ReorderedAddedPage>(&action.value);
      // Index 0 is the front. Moving the page to any other position leaves the lesson open.
      return reordered && reordered->toIndex == 0;
    }
    case C::placeBankGroupOnNewPage: {
      const auto* placed = std::get_if<d::Action::PlacedGroup>(&action.value);
      // Takes the items from the action itself and requires them all on the added page, with the
      // bank emptied.
      return placed && !placed->inBank && d::groupOnAddedPage(placed->items, preset, layout);
    }
    default: return false;
  }
}

bool openFolderCompletes(WorkspaceWalkthroughCue cue, const std::optional<editor::FolderViewingSession>& openFolder,
                         const std::optional<editor::FolderCreationSession>& folderCreation,
                         const std::optional<model::Item>& carried) {
  namespace d = lesson_completion_detail;
  using C = d::C;
  // The lambda checks that a folder is open before reading it, which lets the cases below use
  // `openFolder` after it.
  const auto toolsOpen = [&] { return openFolder && model::sameText(openFolder->folderID(), d::kToolsFolder); };
  switch (cue) {
    case C::openFolder: return toolsOpen();
    case C::holdAtFolderEdge:
      // Page indexes start at 0, so the user must have turned past the first page while still
      // carrying the contacts app.
      return toolsOpen() && openFolder->pageIndex() > 0 && carried &&
             *carried == model::Item::app(std::string(d::kContactsApp));
    // Nothing may have been collected yet, which tells a folder made from the menu from one that
    // was started with apps.
    case C::createFolderFromMenu: return openFolder && folderCreation && folderCreation->collected().empty();
    case C::closeNewFolder:
    // Closing the folder must leave the creation session alive. If the session is gone too, the
    // folder was not merely closed and the lesson stays open.
    case C::closeDoubleClickFolder: return !openFolder && folderCreation.has_value();
    case C::doubleClickToCreateFolder: {
      if (!openFolder) return false;
      // A named empty list for the reference below to bind to when there is no creation session.
      // An absent session then compares like one that has collected nothing.
      const std::vector<std::string> none;
      const std::vector<std::string>& collected = folderCreation ? folderCreation->collected() : none;
      std::vector<model::Item> apps;
      for (const std::string& id : collected) apps.push_back(model::Item::app(id));
      // The collected ids were turned into app items to compare with the expected ones as a set,
      // so the order of collecting is ignored.
      return d::sameItemSet(apps, walkthroughDoubleClickFolderItems());
    }
    default: return false;
  }
}

bool organizationModeCompletes(WorkspaceWalkthroughCue cue, editor::OrganizationMode mode) {
  switch (cue) {
    case WorkspaceWalkthroughCue::choosePreserveMode: return mode == editor::OrganizationMode::preserveMyOrganization;
    case WorkspaceWalkthroughCue::chooseTotalEfficiency: return mode == editor::OrganizationMode::totalEfficiency;
    default: return false;
  }
}

std::optional<editor::OrganizationMode> optimizeModeOfCue(WorkspaceWalkthroughCue cue) {
  switch (cue) {
    case WorkspaceWalkthroughCue::optimizePreserveMode: return editor::OrganizationMode::preserveMyOrganization;
    case WorkspaceWalkthroughCue::optimizeTotalEfficiency: return editor::OrganizationMode::totalEfficiency;
    default: return std::nullopt;
  }
}

bool practiceModeResultsComplete(
    WorkspaceWalkthroughCue cue,
    const std::map<editor::OrganizationMode, workspace::WorkspacePracticeModeResult>& results,
    editor::OrganizationMode currentMode) {
  const std::optional<editor::OrganizationMode> mode = optimizeModeOfCue(cue);
  // A result counts only while its own mode is the current one, so switching modes after
  // optimizing withholds completion.
  if (!mode || currentMode != *mode || results.empty()) return false;
  const auto found = results.find(*mode);
  // With the preserve cue and a result for total efficiency alone, the lookup finds nothing and
  // the lesson stays open. A result prepared for a skipped lesson does not count either, as the
  // user did not produce it.
  return found != results.end() && !found->second.wasPreparedForSkippedLesson;
}

}  // namespace tessaloom::ui::walkthrough
