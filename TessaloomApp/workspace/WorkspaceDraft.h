// The draft part of the workspace model: the editor and the draft it holds with its ruled
// setters, the draft's bookkeeping (analytics provenance, the revision step, the background
// save, the resumed draft), closing edits, Undo and Reset, and every canvas edit: pages and
// the page reorder drag, folders, the carry of one item or a group, pickups and the
// marquee. Each edit publishes one edited copy of the editor through setEditor, which runs
// the draft-change step. Owned by the WorkspaceModel it refers back to; its private state
// is in WorkspaceDraftPrivate.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/workspace/CarriedPointerMotion.h"
#include "TessaloomApp/workspace/WorkspaceModelTypes.h"
#include "TessaloomLayout/editor/FolderCreationSession.h"
#include "TessaloomLayout/editor/FolderViewing.h"
#include "TessaloomLayout/editor/ItemGroupMoveSession.h"
#include "TessaloomLayout/editor/ItemMoveSession.h"
#include "TessaloomLayout/editor/LayoutEditor.h"
#include "TessaloomLayout/editor/PageReorder.h"
#include "TessaloomLayout/model/CanvasGeometry.h"
#include "platform/crypto/Uuid.h"
#include "platform/exec/Published.h"

namespace tessaloom::workspace {

class WorkspaceModel;

class WorkspaceDraft {
 public:
  explicit WorkspaceDraft(WorkspaceModel& model);
  WorkspaceDraft(const WorkspaceDraft&) = delete;
  WorkspaceDraft& operator=(const WorkspaceDraft&) = delete;
  ~WorkspaceDraft();

  // ---- The draft's saves -----------------------------------------------------------------
  // Why the draft could not be saved for relaunch; cleared by the next save that succeeds.
  exec::Published<std::optional<std::string>> draftPersistenceMessage;
  // The draft was resumed at launch from a save of an earlier run.
  bool draftFromEarlierRun = false;

  // ---- Editing state ---------------------------------------------------------------------
  // The page reorder drag and the carried page's x on the page strip.
  exec::Published<std::optional<editor::PageReorderSession>> pagePickup;
  exec::Published<double> carriedPageX{0};
  // Renewed whenever the draft is replaced as a whole, so views drop what they derived.
  exec::Published<crypto::Uuid> editingGeneration;
  // The last edit's sentence (a refusal or a summary) under the canvas.
  exec::Published<std::optional<std::string>> editMessage;
  exec::Published<std::optional<std::string>> lastInsertedPageID;
  exec::Published<std::optional<editor::FolderViewingSession>> openFolder;
  // The carry: one item or a group, its identity, and where it would land now.
  exec::Published<std::optional<editor::ItemMoveSession>> itemPickup;
  exec::Published<std::optional<editor::ItemGroupMoveSession>> groupPickup;
  exec::Published<std::optional<crypto::Uuid>> itemCarryID;
  exec::Published<std::optional<model::MoveDestination>> itemTarget;
  exec::Published<std::optional<editor::ItemGroupDestination>> groupTarget;
  exec::Published<std::optional<ItemGroupMarqueePresentation>> marqueeSelection;
  // The pointer of a carry, whether it is over the App Bank, and the carried app's frame.
  CarriedPointerMotion carriedPointerMotion;
  exec::Published<bool> carriedItemInBank{false};
  exec::Published<std::optional<model::Size>> carriedAppFrameSize;
  // The widget refusal the canvas draws itself while a widget is held over a refused place.
  exec::Published<std::optional<WidgetTargetFeedback>> blockedWidgetTarget;
  // The slot of the open folder that would receive the held app.
  exec::Published<std::optional<int>> folderIntakeSlot;
  // The existing folder whose name field is open.
  std::optional<std::string> renamingFolderID;
  // Where the new folder was started on its Home page.
  model::Point newFolderAnchor;
  // Where the carried item (its frame) and the carried page (its width) were gripped.
  model::Point itemGripFraction;
  double pickupGripFraction = 0;
  // A folder creation set aside while a group is released out of it.
  std::optional<editor::FolderCreationSession> draftBeforeGroupRelease;

  // ---- Fields whose writes carry a rule --------------------------------------------------
  // The editor runs the draft-change step on every replacement; the name fields and the
  // folder creation advance the session revision when they change (a folder creation on
  // every write).
  const exec::Published<std::optional<editor::LayoutEditor>>& editor() const { return editor_; }
  // Publishes the new editor and runs the draft-change step once with the previous one.
  void setEditor(std::optional<editor::LayoutEditor> editor);
  const exec::Published<std::optional<std::string>>& pageRenameID() const { return pageRenameID_; }
  void setPageRenameID(std::optional<std::string> pageID);
  const exec::Published<std::string>& pageRenameDraft() const { return pageRenameDraft_; }
  void setPageRenameDraft(std::string draft);
  const exec::Published<std::optional<editor::FolderCreationSession>>& folderCreation() const {
    return folderCreation_;
  }
  void setFolderCreation(std::optional<editor::FolderCreationSession> session);
  const exec::Published<bool>& folderNaming() const { return folderNaming_; }
  void setFolderNaming(bool naming);
  const exec::Published<std::string>& folderNameDraft() const { return folderNameDraft_; }
  void setFolderNameDraft(std::string draft);

  // ==== Draft bookkeeping, edit closing, Undo and Reset ====

  // Whether a page or folder name field is open and its text (the given draft in place of
  // the stored one) differs from the current name.
  bool hasPendingRename(const std::optional<std::string>& pageDraft = std::nullopt,
                        const std::optional<std::string>& folderDraft = std::nullopt) const;

  // -- Draft bookkeeping --
  // The step every replacement of the editor goes through (setEditor runs it): analytics
  // provenance, revision + 1, stale write messages, draft save.
  void noteDraftEdited(const std::optional<editor::LayoutEditor>& previousEditor);
  // Replaces the editor as a change of a special kind for the draft analytics (an installed
  // preview, Undo, Reset, a restored Read); the kind rests at manual again afterwards.
  void setEditorAs(DraftAnalyticsMutation mutation, std::optional<editor::LayoutEditor> editor);
  // Schedules the background save of the current draft, when there is one to save.
  void captureDidChange();
  // Clears everything bound to the current draft and closes the editor.
  void resetDraftState(bool preservingActivity);
  // Once, at the end of construction: resumes the draft saved by an earlier run.
  void resumeSavedDraft();
  const DraftAnalyticsProvenance& draftAnalyticsProvenance() const { return draftAnalyticsProvenance_; }

  // -- Edit closing, Undo and Reset --
  void cancelPageRename();
  void cancelFolderNaming();
  void cancelPagePickup();
  // Ends every carry, target and selection; publishes only what changes.
  void clearCarryAndSelection();
  // Closes folder naming, the carry, the open folder and a folder creation.
  void cancelEditing();
  // Drops the item and group carry, putting back a folder creation set aside for a group
  // release; leaves the marquee and the widget feedback.
  void clearCarryState();
  // Shows or withdraws the widget refusal feedback, keeping editMessage in step.
  void setBlockedWidgetTarget(std::optional<WidgetTargetFeedback> feedback);
  void undoEdit();
  void resetDraft();
  bool canUndo() const;
  // The draft differs from its Read, Undo is possible, a folder is being created, or a
  // rename is pending.
  bool hasUnsavedWork() const;
  // The last evaluated target of the carried item and of the carried group.
  std::optional<CachedItemMoveTarget> cachedItemMoveTarget;
  std::optional<CachedGroupMoveTarget> cachedGroupMoveTarget;
  // Installs an agent edit as the draft.
  void replaceEditor(editor::LayoutEditor editor);

  // -- The draft against its Read --
  // Whether the draft differs from its Read; false while an Apply runs or is confirmed.
  bool draftDiffersFromRead() const;
  // The layout the canvas shows: the folder creation's, else the draft, else the Read's;
  // none without a Read.
  std::optional<model::Layout> workingLayout() const;

  // ==== end ====

  // ==== Pages ====

  // The page operations below refuse silently while another interaction owns the canvas
  // (a name field, a folder being created or open, a page drag, a Read or an Apply) or
  // there is no draft; an editor refusal is one sentence in editMessage.

  // Inserts a blank Home page at gap `index` of the page list (0: before the first page;
  // the page count: after the last). A carried item or group survives: it is picked up
  // again on the new layout. The new page's identifier, or none.
  std::optional<std::string> insertPage(int64_t index);
  // Deletes the Home page `id`; its items go to the App Bank. Refused while carrying.
  void deletePage(const std::string& id);
  // Opens the name field of page `id` with its custom name, else "Page <position>".
  void beginPageRename(const std::string& id);
  // Applies the name field's text to its page and closes the field; a name that is too
  // long keeps the field open.
  void commitPageRename();

  // The page reorder drag along the page strip; x coordinates are the strip's.
  // Starts dragging page `id`, pressed at `pointerX` on its frame from `pageMinX`, `pageWidth` wide.
  void pickUpPage(const std::string& id, double pointerX, double pageMinX, double pageWidth);
  // Follows the pointer: moves the carried page and its insertion point. Ends the drag
  // silently when the pages changed under it.
  void movePageReorderInsertion(const editor::PageReorderGeometry& geometry,
                                const std::optional<model::Rect>& visibleRect, double pointerX, double pageWidth);
  // The strip paged by itself in `direction` (< 0 toward the first page, > 0 toward the
  // last, 0 none) under a still pointer: recomputes the insertion point.
  void updatePageReorderInsertion(int direction, const editor::PageReorderGeometry& geometry,
                                  const std::optional<model::Rect>& visibleRect);
  // Ends the drag and applies the new page order.
  void commitPageReorder();

  // ==== end ====

  // ==== Folders ====

  // Where dropping the held apps on a target app would start a new folder: the layout the
  // gesture works on, the held apps in the order held, and the Home page of the target.
  struct FolderCreationTarget {
    model::Layout layout;
    std::vector<model::Item> items;
    std::string pageID;
  };
  // A new folder made from the held apps, not stored anywhere yet, or the sentence that
  // refuses it; both none when nothing is held.
  struct FolderCreationStart {
    std::optional<editor::FolderCreationSession> session;
    std::optional<std::string> message;
  };

  // -- Queries (no side effects) --
  // The folder being created, or none.
  std::optional<model::Folder> folderCreationFolder() const;
  // A folder is being created and a folder is open.
  bool isFolderCreationOpen() const;
  // The open folder as the viewer shows it (an empty intake page may be appended); none
  // when no folder is open or the working layout does not hold it.
  std::optional<model::Folder> openFolderPages() const;
  // The phone's folder page maximum clamped to 0...15; 15 when it reported none (a
  // reported 0 counts as none) or there is no working layout.
  int64_t folderPageLimit() const;
  // The identifier for a new folder: in practice, the sample folder identifier of the
  // draft; otherwise a new UUID.
  std::string newFolderIdentifier() const;
  // Nothing busy, an editor, no name field open, no folder open, nothing carried.
  bool canBeginFolderAction() const;
  // Whether dropping the held apps on `target` would start a new folder.
  std::optional<FolderCreationTarget> folderCreationTarget(const model::Item& target) const;
  // Builds, without storing it, a folder creation session holding the held apps (app i on
  // folder page i / 9, slot i % 9), or the sentence that refuses it.
  FolderCreationStart beginFolderCreation() const;

  // -- Creating, opening, naming and deleting folders --
  // Starts a new folder from the held apps on the Home page `pageID` and opens it with its
  // name field; false, with the sentence in editMessage where there is one, when refused.
  bool createFolderWithCarriedItems(const std::string& pageID, model::Point anchor);
  // Opens an existing folder where it stands (its Home page, the App Bank, else the
  // fallback page, else the first page) with its name field open.
  void openFolderAt(const std::string& folderID, const std::optional<std::string>& fallbackPageID = std::nullopt);
  // Opens the name field of the open folder.
  void beginRenamingOpenFolder();
  // Gives the name field's trimmed text to the folder being created or to the existing
  // folder, then closes the field; a blank or refused name keeps the field open.
  void commitFolderName();
  // Shows page `pageIndex` of the open folder when the viewer displays it.
  void showOpenFolderPage(int64_t pageIndex);
  // The cancel gesture inside a folder: ends the naming, else drops the carry, else
  // closes the folder.
  void cancelFolderInteraction();
  // Closes the open folder through cancelEditing.
  void closeOpenFolder();
  // Deletes the folder from the draft.
  void deleteFolder(const std::string& folderID);
  // After a drop changed the layout to `layout`: keeps the open folder where it still
  // stands (moving it back onto its last page when its page went), else closes it.
  void reconcileOpenFolder(const model::Layout& layout);

  // -- Canvas folder gestures --
  // Opens the folder standing on the Home page `pageID` (or in the Dock), also while
  // something is carried: what may enter the folder stays held.
  void openFolderOnPage(const std::string& folderID, const std::string& pageID);
  // One page forward (direction > 0) or back (< 0) in the open folder.
  void turnOpenFolderPage(int direction);
  // Puts the held item into the open folder at that folder page and slot.
  void placeCarriedItemInFolderSlot(int64_t page, int64_t slot);
  // Puts the held app into the closed folder `folderID` after the apps of its last page, or
  // on a new page when that one is full: a click onto a folder's icon. The carry stays, with
  // a message, when the app cannot go in.
  void dropCarriedItemIntoFolder(const std::string& folderID);
  // Starts a new empty folder on the Home page `pageID` and opens it with its name field.
  void createFolderAtPoint(const std::string& pageID, model::Point point);
  // Closes the open new folder and starts carrying it from `point` (none: from where it
  // was started).
  void carryNewFolder(std::optional<model::Point> point = std::nullopt);
  // The folder gesture: the held apps and the app `target` on the Home page `pageID`
  // become a new folder, opened with its name field. True when the folder was made.
  bool createFolderFromHeldItems(const model::Item& target, const std::string& pageID, model::Point point);

  // ==== end ====

  // ==== Item carry and pickup ====

  // -- Carrying one item --
  // A pointer movement while one item (or the new folder) is carried: `destination` is what
  // lies under the pointer (none over nothing), `inBank` whether the pointer is over the App
  // Bank panel, `point` the pointer in canvas coordinates. Publishes the accepted target,
  // the widget refusal feedback, the bank flag and the pointer, each only when it changes.
  // A carry whose layout is no longer the working layout ends silently.
  void updateCarryTarget(const std::optional<model::MoveDestination>& destination, bool inBank, model::Point point);
  // The release of a single-item carry at `destination` (none: at itemTarget).
  void dropItem(const std::optional<model::MoveDestination>& destination = std::nullopt);
  // Whether the folder being created could be placed at `destination` now, while nothing
  // is carried and no folder is open. Publishes nothing.
  bool canPlaceNewFolder(const model::MoveDestination& destination) const;

  // -- Pickups and the marquee --
  // Starts carrying `item`, pressed at `pointer` inside its on-screen `frame` (canvas
  // coordinates); `inBank` when it was pressed in the App Bank. Busy and conflicting states
  // are ignored silently.
  void pickUpItem(const model::Item& item, bool inBank, model::Point pointer, const model::Rect& frame);
  void beginMarqueeSelection(const editor::ItemGroupSource& source, model::Point point);
  // Replaces the marquee's rectangle and contents while it is drawn from `source`.
  void updateMarqueeSelection(const editor::ItemGroupSource& source, const model::Rect& rect,
                              std::vector<model::Item> items, std::vector<model::Rect> selectedFrames);
  // Ends the marquee drawn from `source` and picks its items up as a group.
  void endMarqueeSelection(const editor::ItemGroupSource& source, bool inBank, model::Point point);
  // What the pointer holds as a single item: the picked-up item, else the folder being
  // created while no folder is open; none for a group.
  std::optional<model::Item> carriedItem() const;

  // ==== end ====

  // ==== Group carry ====

  // -- Questions asked while something is carried --
  // A single item is held and it was picked up from a folder.
  bool isCarryingFromFolder() const;
  // Whether what is held may go into a folder now: a group of apps, or an item from a
  // folder or one the folder rules accept (Dock apps included), picked up on the working
  // layout.
  bool isCarryFolderIntakeAllowed() const;
  // A group is held while a folder is open, and the group belongs to that folder's editing.
  bool isGroupCarryInFolderContext() const;
  // An item or a group is held.
  bool isCarrying() const;
  // The canvas busy gate: a Read, artwork being prepared, installed apps being read, an
  // Apply running or being confirmed. Gestures are refused silently while it holds.
  bool isCanvasBusy() const;
  // Whether `layout` equals the working layout (none counts as different), without copying
  // the draft; shared parts compare first.
  bool isWorkingLayout(const model::Layout& layout) const;

  // -- Group plan and target --
  // Where the held group would land at groupTarget; planned once per carry and destination
  // (a refused destination is planned again on every call).
  std::optional<editor::ItemGroupMovePlan> groupMovePlan();
  // One pointer report of a group carry: plans the move to `destination`, publishes it as
  // groupTarget when it fits, the widget refusal feedback when a widget of the group would
  // sit off its anchors, the pointer and whether it is over the App Bank, each only when it
  // changes. A group picked up on another layout than the working one is dropped silently.
  void updateGroupCarryTarget(std::optional<editor::ItemGroupDestination> destination, bool inBank, model::Point point);

  // -- Folder intake while carrying --
  // Recomputes folderIntakeSlot for the slot of the open folder under the pointer (none:
  // no slot).
  void updateFolderIntakeSlot(std::optional<int> hoveredSlot);
  // The slot of the open folder's shown page that would receive the held app when it
  // hovers `slot`; `displayed` is the folder as the viewer shows it.
  std::optional<int> intakeSlotForHoveredSlot(int slot, const editor::FolderViewingSession& viewer,
                                              const model::Folder& displayed) const;

  // -- Group drops --
  // Drops the held group into the open folder from that folder page and slot on.
  void dropGroupInOpenFolder(int64_t pageIndex, int64_t slot);
  // Drops the held group at `destination`, or at groupTarget when none is given. A refused
  // drop keeps the group held, with a sentence or the widget feedback.
  void dropGroup(std::optional<editor::ItemGroupDestination> destination = std::nullopt);

  // -- Folders while carrying --
  // Opens the App Bank folder `folderID`, also while something is carried: what may enter
  // the folder stays held.
  void openBankFolder(const std::string& folderID);
  // Closes the open folder when a carry leaves it; the carry stays.
  void closeFolderDuringCarry();
  // Whether the open folder can show another page in `direction` (> 0 forward, < 0 back);
  // while carrying, one empty page past a last page that holds an app.
  bool canTurnOpenFolderPage(int direction) const;

  // ==== end ====

  // Whether a placement of the page holds `item`.
  static bool pagePlaces(const model::Page& page, const model::Item& item);

 private:
  friend class WorkspaceModel;
  friend class WorkspaceAnalysis;
  // The draft analytics history and the carried widget's resolved name, the static helpers
  // of the folder edits and the resumed draft's artwork task.
  struct Private;

  // Ends name editing, every carry and selection, the open folder, a folder creation and a
  // carried page: what must close before the draft is replaced as a whole.
  void closeTransientEdits();
  // The editor-change bookkeeping of the draft analytics fields.
  void editorDidChange(const std::optional<editor::LayoutEditor>& previousEditor);
  // The reaction to the draft persistence's report of a save or removal.
  void draftPersistenceDidReport(bool succeeded);
  // Whether insertPage, deletePage and beginPageRename must refuse now; a carried item or
  // group refuses only when `carryRefuses`.
  bool pageGateRefuses(bool carryRefuses) const;
  // Installs a new folder made from held apps, open on `viewer` with its name field: the
  // carry ends, its targets and feedback go.
  void openNewFolder(editor::FolderCreationSession session, editor::FolderViewingSession viewer, model::Point anchor);
  // The widget rules for `session`'s widget at `destination`; none when they do not object
  // (and for anything but a widget).
  std::optional<WidgetTargetFeedback> widgetPlacementFeedback(const editor::ItemMoveSession& session,
                                                              const model::MoveDestination& destination) const;
  // The general refusal of a widget destination the editor rejects.
  WidgetTargetFeedback gridRuleFeedback(const editor::ItemMoveSession& session,
                                        const model::MoveDestination& destination) const;
  // Whether a widget's destination is refused, by its rules or by the editor: the feedback.
  std::optional<WidgetTargetFeedback> widgetRefusal(const editor::ItemMoveSession& session,
                                                    const model::MoveDestination& destination) const;
  // The carried widget's name in sentences.
  std::string carriedWidgetName(const editor::ItemMoveSession& session) const;
  // Whether the folder being created can be placed at `destination` on a copy of the editor.
  bool newFolderFits(const model::MoveDestination& destination) const;
  // The cached plan of the current carry for `destination`; null on a miss. An entry without
  // a plan never answers.
  const editor::ItemGroupMovePlan* cachedGroupPlan(const editor::ItemGroupDestination& destination) const;
  // The plan of the held group to `destination`: the cached one, else a new plan (with the
  // folder being created and the Read's layout), which is then cached for the carry. Points
  // into the cache, or into `scratch` when the carry has no identity; null when refused.
  const editor::ItemGroupMovePlan* planGroupMove(const editor::ItemGroupDestination& destination,
                                                 std::optional<editor::ItemGroupMovePlan>& scratch);
  // The widget refusal feedback for a group refused at a page destination; none otherwise.
  std::optional<WidgetTargetFeedback> groupWidgetFeedback(
      const editor::ItemGroupMoveSession& session,
      const std::optional<editor::ItemGroupDestination>& destination) const;
  // The Read's layout, that group plans are checked against; none without a Read.
  std::optional<model::Layout> readLayout() const;

  WorkspaceModel& model_;
  std::unique_ptr<Private> d_;

  // Ruled fields.
  exec::Published<std::optional<editor::LayoutEditor>> editor_;
  exec::Published<std::optional<std::string>> pageRenameID_;
  exec::Published<std::string> pageRenameDraft_;
  exec::Published<std::optional<editor::FolderCreationSession>> folderCreation_;
  exec::Published<bool> folderNaming_{false};
  exec::Published<std::string> folderNameDraft_;

  // The kind of the editor change in progress and where the draft's edits came from.
  DraftAnalyticsMutation draftAnalyticsMutation_;
  DraftAnalyticsProvenance draftAnalyticsProvenance_;
};

}  // namespace tessaloom::workspace
