// The record the page row hands the canvas router: a snapshot of the model's state and the
// closures through which the router asks and acts.
//
// The plain values are read once, when the record is built; the window builds a new record
// whenever the model or the column's view state changes. The closures hold the column weakly
// and reach the model through it at the time of the call, so a gesture that outlives one
// record keeps working on the live state, and a closure whose column is gone answers nothing.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomApp/ui/window/LeftWorkspaceColumn.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"

namespace tessaloom::ui::window {

namespace {

using Configuration = canvas::PageReorderPointerConfiguration;
using WeakColumn = std::weak_ptr<LeftWorkspaceColumn>;

// Fills `slot` with a closure that runs `body` with the column while it lives; once the
// column is gone it answers the result type's empty value (none, false, nothing).
template <typename Result, typename... Args, typename Body>
void bindWeakly(std::function<Result(Args...)>& slot, const WeakColumn& weak, Body body) {
  // The closure owns copies of the weak pointer and the body, so it does not depend on the record
  // builder's locals. The body is called through a const closure and therefore has to be a
  // non-mutable callable.
  slot = [weak, body = std::move(body)](Args... args) -> Result {
    // The shared pointer lives until the body returns, so the column cannot be destroyed in the
    // middle of a call, even if the body makes its owner let go of it.
    if (const std::shared_ptr<LeftWorkspaceColumn> column = weak.lock()) {
      return body(*column, std::forward<Args>(args)...);
    }
    // Value-initialises the result, which gives false for a bool, 0 for a number and none for an
    // optional. For a void slot the expression is a valid no-op, so one template serves both
    // questions and actions. Result types have to be default-constructible.
    return Result();
  };
}

// Slots for carrying a page, paging the viewport during the carry, and inserting a page at a gap.
// They go to the column, not straight to the model, because the answers depend on the row's
// geometry and viewport.
void fillPageSlots(Configuration& config, const WeakColumn& weak) {
  bindWeakly(config.hitTest, weak, [](LeftWorkspaceColumn& column, Point point) { return column.pageHitTest(point); });
  bindWeakly(config.pickup, weak, [](LeftWorkspaceColumn& column, const std::string& pageID, Point point) {
    column.pickUpPage(pageID, point);
  });
  bindWeakly(config.move, weak,
             [](LeftWorkspaceColumn& column, Point point, Rect visibleRect) { column.movePage(point, visibleRect); });
  // Drop and cancel leave the carry by different column calls: only the drop goes through
  // finishPageCarry.
  bindWeakly(config.drop, weak, [](LeftWorkspaceColumn& column) { column.finishPageCarry(true); });
  bindWeakly(config.cancel, weak, [](LeftWorkspaceColumn& column) { column.cancelCarry(); });
  // Asked against the viewport at the time of the call: the router pages step by step with
  // one record while a page is held at an edge.
  bindWeakly(config.canAdvanceViewport, weak,
             [](LeftWorkspaceColumn& column, int direction) { return column.canAdvanceViewport(direction); });
  bindWeakly(config.advanceViewport, weak,
             [](LeftWorkspaceColumn& column, int direction) { return column.advanceViewport(direction); });
  bindWeakly(config.pageEdgeDirection, weak, [](LeftWorkspaceColumn& column, Point point, Rect visibleRect) {
    return column.pageEdgeDirection(point, visibleRect);
  });
  // The point is optional, and an empty one is handed on to the column unchanged, as a hover
  // without a position. The insertion hit test below requires a point.
  bindWeakly(config.hoverInsertion, weak,
             [](LeftWorkspaceColumn& column, std::optional<Point> point, Rect visibleRect) {
               column.hoverInsertion(point, visibleRect);
             });
  bindWeakly(config.insertionHitTest, weak, [](LeftWorkspaceColumn& column, Point point, Rect visibleRect) {
    return column.insertionHitTest(point, visibleRect);
  });
  bindWeakly(config.insert, weak, [](LeftWorkspaceColumn& column, int64_t index) { column.insertPage(index); });
}

// Slots for carrying a single item. They go through the column; the group carry below reaches the
// model directly in several places.
void fillItemSlots(Configuration& config, const WeakColumn& weak) {
  bindWeakly(config.itemHitTest, weak,
             [](LeftWorkspaceColumn& column, Point point) { return column.itemHitTest(point); });
  // The item arrives by reference and is passed straight on, so the closure keeps nothing of it
  // after the call.
  bindWeakly(config.pickupItem, weak,
             [](LeftWorkspaceColumn& column, const model::Item& item, Point point, bool fromBank) {
               column.pickupItem(item, point, fromBank);
             });
  bindWeakly(config.moveItem, weak,
             [](LeftWorkspaceColumn& column, Point point, bool inBank) { column.moveItem(point, inBank); });
  bindWeakly(config.dropItem, weak, [](LeftWorkspaceColumn& column, const model::MoveDestination& destination) {
    column.dropItem(destination);
  });
  // Destination and validity are two separate questions, each answered from the column's state at
  // the moment it is asked, not from when the record was built.
  bindWeakly(config.itemDropDestination, weak,
             [](LeftWorkspaceColumn& column) { return column.itemDropDestination(); });
  bindWeakly(config.itemDropValid, weak, [](LeftWorkspaceColumn& column) { return column.itemDropValid(); });
}

// The group carry: where the group would land is the column's; the rest goes to the model.
void fillGroupSlots(Configuration& config, const WeakColumn& weak) {
  // Only computes a destination and returns it. Nothing is stored until moveGroup hands a target
  // to the model.
  bindWeakly(config.groupDestinationAtPoint, weak, [](LeftWorkspaceColumn& column, Point point, bool inBank) {
    return column.groupDestination(point, inBank);
  });
  // Stores the target the router passes in, which groupDropDestination reads back later. The
  // argument order changes on the way: the slot takes point, target, bank flag, while the model
  // takes target, bank flag, point.
  bindWeakly(config.moveGroup, weak,
             [](LeftWorkspaceColumn& column, Point point, const std::optional<Configuration::GroupDestination>& target,
                bool inBank) { column.model().draft().updateGroupCarryTarget(target, inBank, point); });
  // Returns the target held by the model without recomputing it, so the answer is only as recent
  // as the last change to that target.
  bindWeakly(config.groupDropDestination, weak,
             [](LeftWorkspaceColumn& column) { return column.model().draft().groupTarget.get(); });
  bindWeakly(config.groupDropValid, weak, [](LeftWorkspaceColumn& column) { return column.groupDropValid(); });
  // Drops on the target given by the caller, not on the stored one, and goes through the column,
  // as the validity check does.
  bindWeakly(config.dropGroup, weak,
             [](LeftWorkspaceColumn& column, const std::optional<Configuration::GroupDestination>& target) {
               column.dropGroup(target);
             });
  // Filling an open folder bypasses dropGroup: the page and slot inside the folder are enough, so
  // no destination is involved.
  bindWeakly(config.collectGroupFolderApp, weak, [](LeftWorkspaceColumn& column, int64_t page, int64_t slot) {
    column.model().draft().dropGroupInOpenFolder(page, slot);
  });
}

// The marquee: every marquee of the page row is a workspace marquee, so the four source and
// point slots keep the record's defaults.
void fillMarqueeSlots(Configuration& config, const WeakColumn& weak) {
  // The column supplies the candidates and the point conversions, while the model holds the
  // selection through begin, update and finish or cancel.
  bindWeakly(config.marqueeCandidates, weak, [](LeftWorkspaceColumn& column, const Configuration::Source& source) {
    return column.marqueeCandidates(source);
  });
  bindWeakly(config.beginMarquee, weak,
             [](LeftWorkspaceColumn& column, const Configuration::Source& source, Point start) {
               column.model().draft().beginMarqueeSelection(source, start);
             });
  // The caller supplies both the items and their frames, so this step does not ask the column for
  // any geometry.
  bindWeakly(config.updateMarquee, weak,
             [](LeftWorkspaceColumn& column, const Configuration::Source& source, Rect rect,
                const std::vector<model::Item>& items, const std::vector<Rect>& frames) {
               column.model().draft().updateMarqueeSelection(source, rect, items, frames);
             });
  // The last two arguments swap places here: the slot passes point then bank flag, the model takes
  // bank flag then point.
  bindWeakly(config.finishMarquee, weak,
             [](LeftWorkspaceColumn& column, const Configuration::Source& source, Point point, bool inBank) {
               column.model().draft().endMarqueeSelection(source, inBank, point);
             });
  // Clears the selection directly and does not call endMarqueeSelection, so whatever finishing a
  // marquee does is skipped on cancel.
  bindWeakly(config.cancelMarquee, weak,
             [](LeftWorkspaceColumn& column) { column.model().draft().marqueeSelection.set(std::nullopt); });
  bindWeakly(config.workspaceMarqueePoint, weak,
             [](LeftWorkspaceColumn& column, Point point) { return column.workspaceMarqueePoint(point); });
  bindWeakly(config.workspaceMarqueeStartAllowed, weak,
             [](LeftWorkspaceColumn& column, Point point) { return column.workspaceMarqueeStartAllowed(point); });
  bindWeakly(config.isWalkthroughNavigationHit, weak,
             [](LeftWorkspaceColumn& column, Point point) { return column.isWalkthroughNavigationHit(point); });
  bindWeakly(config.routeWalkthroughNavigationEvent, weak,
             [](LeftWorkspaceColumn& column, const canvas::PointerEvent& event) {
               return column.routeWalkthroughNavigationEvent(event);
             });
  // Without a column the end point collapses to its anchor.
  config.clampWorkspaceMarqueeEndpoint = [weak](Point anchor, Point end) {
    // Written by hand because bindWeakly would answer a default Point here, unrelated to the
    // gesture. With anchor (40, 60) and end (90, 10), a missing column gives (40, 60), a rectangle
    // without area.
    const std::shared_ptr<LeftWorkspaceColumn> column = weak.lock();
    return column ? column->clampWorkspaceMarqueeEndpoint(anchor, end) : anchor;
  };
  bindWeakly(config.workspaceMarqueeReleasePoint, weak,
             [](LeftWorkspaceColumn& column, Point point) { return column.workspaceMarqueeReleasePoint(point); });
}

// Open folders: the hit tests over a drawn folder are the column's; opening, closing, paging
// and filling a folder go to the model.
void fillOpenFolderSlots(Configuration& config, const WeakColumn& weak, const std::optional<crypto::Uuid>& carryID) {
  // carryID is the item carry at the time the record is built. It comes in by reference but is
  // captured by value below, so the closure keeps its own copy.
  bindWeakly(config.bankPoint, weak, [](LeftWorkspaceColumn& column, Point point) { return column.bankPoint(point); });
  bindWeakly(config.bankItemHitTest, weak,
             [](LeftWorkspaceColumn& column, Point point) { return column.bankItemHitTest(point); });
  bindWeakly(config.openBankFolder, weak, [](LeftWorkspaceColumn& column, const std::string& folderID) {
    column.model().draft().openBankFolder(folderID);
  });
  bindWeakly(config.bankFolderBlurContains, weak,
             [](LeftWorkspaceColumn& column, std::optional<Point> point, std::optional<Point> bankPoint) {
               return column.bankFolderBlurContains(point, bankPoint);
             });
  bindWeakly(config.folderHitTest, weak,
             [](LeftWorkspaceColumn& column, Point point) { return column.folderHitTest(point); });
  // Takes the page id as well, because a folder on a page is opened in the context of that page;
  // the bank variant above needs only the folder id.
  bindWeakly(config.openFolder, weak,
             [](LeftWorkspaceColumn& column, const std::string& folderID, const std::string& pageID) {
               column.model().draft().openFolderOnPage(folderID, pageID);
             });
  bindWeakly(config.folderPanelContains, weak,
             [](LeftWorkspaceColumn& column, Point point) { return column.folderPanelContains(point); });
  bindWeakly(config.folderBlurContains, weak,
             [](LeftWorkspaceColumn& column, Point point) { return column.folderBlurContains(point); });
  // The next three slots close a folder through three different model calls: cancelling the edit,
  // closing the open folder, and closing it during a carry. They are not interchangeable, and the
  // last is the one for a carry that has to continue.
  bindWeakly(config.dismissFolder, weak, [](LeftWorkspaceColumn& column) { column.model().draft().cancelEditing(); });
  bindWeakly(config.closeFolder, weak, [](LeftWorkspaceColumn& column) { column.model().draft().closeOpenFolder(); });
  bindWeakly(config.dismissFolderPreservingCarry, weak,
             [](LeftWorkspaceColumn& column) { column.model().draft().closeFolderDuringCarry(); });
  // Turns by a relative step, while selectFolderPage jumps to an absolute index. canMoveFolderPage
  // answers for the relative step only.
  bindWeakly(config.moveFolderPage, weak,
             [](LeftWorkspaceColumn& column, int direction) { column.model().draft().turnOpenFolderPage(direction); });
  bindWeakly(config.selectFolderPage, weak,
             [](LeftWorkspaceColumn& column, int64_t index) { column.model().draft().showOpenFolderPage(index); });
  bindWeakly(config.folderPageDotHitTest, weak,
             [](LeftWorkspaceColumn& column, Point point) { return column.folderPageDotHitTest(point); });
  bindWeakly(config.folderEdgeDirection, weak,
             [](LeftWorkspaceColumn& column, Point point) { return column.folderEdgeDirection(point); });
  bindWeakly(config.canMoveFolderPage, weak, [](LeftWorkspaceColumn& column, int direction) {
    return column.model().draft().canTurnOpenFolderPage(direction);
  });
  // Holds the carry of the time the record was built: a later carry, or none, stops paging.
  bindWeakly(config.folderPagingIsActive, weak,
             [carryID](LeftWorkspaceColumn& column) { return column.folderPagingIsActive(carryID); });
  bindWeakly(config.folderOutsideForeground, weak,
             [](LeftWorkspaceColumn& column, Point point) { return column.folderOutsideForeground(point); });
  bindWeakly(config.folderTitleContains, weak,
             [](LeftWorkspaceColumn& column, Point point) { return column.folderTitleContains(point); });
  bindWeakly(config.editFolderTitle, weak,
             [](LeftWorkspaceColumn& column) { column.model().draft().beginRenamingOpenFolder(); });
  bindWeakly(config.folderAppSlot, weak,
             [](LeftWorkspaceColumn& column, Point point) { return column.folderAppSlot(point); });
  // Picking up goes through the column and needs the pointer's point as well as page and slot;
  // placing the carried item below needs only page and slot and goes straight to the model.
  bindWeakly(config.pickupFolderApp, weak, [](LeftWorkspaceColumn& column, int64_t page, int64_t slot, Point point) {
    column.pickupFolderApp(page, slot, point);
  });
  bindWeakly(config.collectFolderApp, weak, [](LeftWorkspaceColumn& column, int64_t page, int64_t slot) {
    column.model().draft().placeCarriedItemInFolderSlot(page, slot);
  });
  bindWeakly(config.collapseFolder, weak,
             [](LeftWorkspaceColumn& column, std::optional<Point> point) { column.collapseFolder(point); });
}

// Folder creation, context menus and renaming.
void fillFolderCreationSlots(Configuration& config, const WeakColumn& weak) {
  bindWeakly(config.canCreateFolderWithApp, weak,
             [](LeftWorkspaceColumn& column, const model::Item& item) { return column.canCreateFolderWithApp(item); });
  // The model's answer is returned to the router, unlike most actions in this record, which report
  // nothing.
  bindWeakly(config.createFolderFromCarriedApps, weak,
             [](LeftWorkspaceColumn& column, const model::Item& target, const std::string& pageID, Point point) {
               return column.model().draft().createFolderFromHeldItems(target, pageID, point);
             });
  // Uses the same column method as the page preview's title closure, so submitting by either route
  // also picks up a newly created folder once naming has ended.
  bindWeakly(config.submitFolderTitle, weak, [](LeftWorkspaceColumn& column) { column.submitFolderTitle(); });
  // Cancels at the level of the whole folder interaction in the model. cancelRename further down
  // is a separate route through the column.
  bindWeakly(config.cancelFolderLayer, weak,
             [](LeftWorkspaceColumn& column) { column.model().draft().cancelFolderInteraction(); });
  bindWeakly(config.pageContextHitTest, weak,
             [](LeftWorkspaceColumn& column, Point point) { return column.pageContextHitTest(point); });
  bindWeakly(config.deletePage, weak,
             [](LeftWorkspaceColumn& column, const std::string& pageID) { column.model().draft().deletePage(pageID); });
  // Starts the rename only. The model then holds the id of the page being renamed, which the next
  // record reports as isRenaming.
  bindWeakly(config.renamePage, weak, [](LeftWorkspaceColumn& column, const std::string& pageID) {
    column.model().draft().beginPageRename(pageID);
  });
  bindWeakly(config.folderContextHitTest, weak, [](LeftWorkspaceColumn& column, Point point, bool inBank) {
    return column.folderContextHitTest(point, inBank);
  });
  bindWeakly(config.folderCreationDisabledReasonForCarriedItems, weak,
             [](LeftWorkspaceColumn& column) { return column.folderCreationDisabledReasonForCarriedItems(); });
  bindWeakly(config.createFolder, weak, [](LeftWorkspaceColumn& column, const std::string& pageID, Point point) {
    column.createFolder(pageID, point);
  });
  // The page id is optional here, so a folder can be named without a page; openFolder, by
  // contrast, requires one.
  bindWeakly(config.renameFolder, weak,
             [](LeftWorkspaceColumn& column, const std::string& folderID, const std::optional<std::string>& pageID) {
               column.renameFolder(folderID, pageID);
             });
  // The closure does not consult folderCanDelete itself; that is a separate question for the
  // router to ask.
  bindWeakly(config.deleteFolder, weak, [](LeftWorkspaceColumn& column, const std::string& folderID) {
    column.model().draft().deleteFolder(folderID);
  });
  bindWeakly(config.folderCanDelete, weak,
             [](LeftWorkspaceColumn& column, const std::string& folderID) { return column.folderCanDelete(folderID); });
  bindWeakly(config.renameFieldContains, weak,
             [](LeftWorkspaceColumn& column, Point point) { return column.renameFieldContains(point); });
  bindWeakly(config.cancelRename, weak, [](LeftWorkspaceColumn& column) { column.cancelRename(); });
  bindWeakly(config.observeWorkspaceClick, weak,
             [](LeftWorkspaceColumn& column, const canvas::PointerEvent& event, canvas::WindowId window) {
               column.observeWorkspaceClick(event, window);
             });
}

}  // namespace

// Not const, because the closures need a weak pointer to a mutable column to act through.
canvas::PageReorderPointerConfiguration LeftWorkspaceColumn::pointerConfiguration() {
  const workspace::WorkspaceModel& model = *model_;
  // The column has to be owned by a shared_ptr. Otherwise this pointer is empty and the closures
  // bound to it give their empty answers.
  const WeakColumn weak = weak_from_this();
  Configuration config;

  // The carry states are read once and reused, so the flags derived from them below cannot
  // contradict each other within one record.
  const bool hasCarriedItem = model.draft().carriedItem().has_value();
  const bool hasGroup = model.draft().groupPickup.get().has_value();
  const std::optional<editor::FolderViewingSession>& openFolder = model.draft().openFolder.get();

  config.generation = model.draft().editingGeneration.get();
  // True for a page, an item or a group. A held page alone sets only this flag, while a group
  // alone also sets isItemCarrying and isGroupCarrying.
  config.isCarrying = model.draft().pagePickup.get().has_value() || hasCarriedItem || hasGroup;
  // A snapshot of the inputs, in contrast to popupPresented, which is read through a closure at
  // the end.
  config.isWorkspaceActive = inputs_.workspaceActive;
  fillPageSlots(config, weak);
  config.insertedPageID = model.draft().lastInsertedPageID.get();
  config.insertedPageFrame = insertedPageFrame();

  // The draft folder counts as the carried item while no folder is open, and a carried
  // group counts as carrying items.
  config.isItemCarrying = hasCarriedItem || hasGroup;
  config.isGroupCarrying = hasGroup;
  config.isMarqueeSelecting = model.draft().marqueeSelection.get().has_value();
  config.canCarryIntoFolder = model.draft().isCarryFolderIntakeAllowed();
  config.itemCarryID = model.draft().itemCarryID.get();
  // Comes from the model's practice state, not from the draft like the values around it.
  config.practiceCarrySeatRequest = model.practice().practiceCarrySeatRequest.get();
  fillItemSlots(config, weak);

  // The same model answer as canCarryIntoFolder above: one rule decides intake for a single item
  // and for a group.
  config.canGroupCarryIntoFolder = model.draft().isCarryFolderIntakeAllowed();
  fillGroupSlots(config, weak);
  fillMarqueeSlots(config, weak);

  // The test for an open folder comes first and guards the access to its anchor. Without an open
  // folder the flag is false, just as it is for a folder opened on a page.
  config.isFolderAnchoredInBank =
      openFolder && openFolder->anchor().kind() == editor::FolderViewingAnchor::Kind::appBank;
  // The id and isFolderOpen come from the same session, so the id is present exactly when the flag
  // is true. The draft folder below has its own state and does not affect either.
  config.openFolderID = openFolder ? std::optional<std::string>(openFolder->folderID()) : std::nullopt;
  config.isFolderOpen = openFolder.has_value();
  config.isDraftFolderOpen = model.draft().isFolderCreationOpen();
  config.isFolderChildCarrying = model.draft().isCarryingFromFolder();
  config.isFolderChildGroupCarrying = model.draft().isGroupCarryInFolderContext();
  // Passes the same id that the record publishes as itemCarryID, so the paging check and the
  // record refer to one carry.
  fillOpenFolderSlots(config, weak, model.draft().itemCarryID.get());

  fillFolderCreationSlots(config, weak);
  // Folder naming and page renaming are tracked apart: isRenaming looks only at the page rename
  // id, so naming a folder does not set it.
  config.isFolderNaming = model.draft().folderNaming().get();
  config.isRenaming = model.draft().pageRenameID().get().has_value();

  // Both read at the time of the call: the question or a popup may open during a gesture.
  bindWeakly(config.isDiscardConfirmationActive, weak,
             [](LeftWorkspaceColumn& column) { return column.model().confirmingDiscard(); });
  // Reads the column's current inputs on each call, so a popup opened after this record was built
  // is still noticed.
  bindWeakly(config.isPopupPresented, weak, [](LeftWorkspaceColumn& column) { return column.inputs().popupPresented; });
  return config;
}

}  // namespace tessaloom::ui::window
