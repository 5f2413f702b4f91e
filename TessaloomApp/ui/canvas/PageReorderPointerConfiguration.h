// Everything the workspace window hands the canvas pointer router: the workspace's state
// as flags and optional values, hit tests that say what lies under a point, and actions
// that change the workspace. The router reads nothing else of the workspace; a copy of a
// configuration copies its closures, which keep their own captured state.
//
// Coordinates: a window point is an event's point in its window; a document point lies in
// the canvas document view; a bank point lies in App Bank coordinates (from `bankPoint`);
// the visible rect is the document view's visible part. A direction is -1 (previous page)
// or +1 (next page); 0 means none where an int is answered.
//
// Every closure answers "nothing" until the window sets it (no-op actions, false, none,
// 0), so a member left unset never fails; `closeFolder` alone is absent until set.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomApp/ui/canvas/ContextMenuDescription.h"
#include "TessaloomApp/ui/canvas/PointerEvent.h"
#include "TessaloomLayout/editor/ItemGroupMoveSession.h"
#include "TessaloomLayout/editor/ItemGroupSelection.h"
#include "TessaloomLayout/model/CanvasGeometry.h"
#include "TessaloomLayout/model/LayoutElements.h"
#include "TessaloomLayout/model/MoveDestination.h"
#include "platform/crypto/Uuid.h"

namespace tessaloom::ui::canvas {

class CanvasHost;

struct PageReorderPointerConfiguration {
  using Point = model::Point;
  using Rect = model::Rect;
  using Item = model::Item;
  using Uuid = crypto::Uuid;
  using Source = editor::ItemGroupSource;
  using GroupDestination = editor::ItemGroupDestination;

  struct MarqueeStart {
    Source source;
    Point point;
  };
  struct FolderHit {
    std::string folderID;
    std::string pageID;
  };
  struct FolderContextHit {
    std::string folderID;
    std::optional<std::string> pageID;
  };
  struct FolderSlot {
    int64_t page = 0;
    int64_t slot = 0;
  };
  struct PageContextHit {
    std::string pageID;
    bool isLabel = false;
  };
  struct ReleasePoint {
    Point point;
    bool inBank = false;
  };

  // The workspace's current generation; a change means the workspace changed between a
  // click or menu and a later action.
  Uuid generation;
  // A page, an item or a group is held.
  bool isCarrying = false;
  // The pointer handles events only while true.
  bool isWorkspaceActive = false;
  // Id of the page under a document point.
  std::function<std::optional<std::string>(Point)> hitTest = [](Point) { return std::nullopt; };
  // Starts carrying the page for reordering.
  std::function<void(const std::string& pageID, Point)> pickup = [](const std::string&, Point) {};
  // Moves the carried page to a document point.
  std::function<void(Point, Rect visibleRect)> move = [](Point, Rect) {};
  // Drops the carried page.
  std::function<void()> drop = [] {};
  // Cancels the page carry.
  std::function<void()> cancel = [] {};
  // The page strip can move one page that way.
  std::function<bool(int direction)> canAdvanceViewport = [](int) { return false; };
  // Moves the page strip one page; answers whether it moved.
  std::function<bool(int direction)> advanceViewport = [](int) { return false; };
  // The strip's edge direction at a document point (0 for none).
  std::function<int(Point, Rect visibleRect)> pageEdgeDirection = [](Point, Rect) { return 0; };
  // Shows the page-insertion hover at a document point; none clears it.
  std::function<void(std::optional<Point>, Rect visibleRect)> hoverInsertion = [](std::optional<Point>, Rect) {};
  // Index of the page-insertion slot under a document point.
  std::function<std::optional<int64_t>(Point, Rect visibleRect)> insertionHitTest = [](Point, Rect) {
    return std::optional<int64_t>();
  };
  // Inserts a blank page at the index.
  std::function<void(int64_t index)> insert = [](int64_t) {};
  // Id of a page just inserted, and its frame.
  std::optional<std::string> insertedPageID;
  std::optional<Rect> insertedPageFrame;
  // An item or a group is held.
  bool isItemCarrying = false;
  // A group is held.
  bool isGroupCarrying = false;
  // A marquee selection is in progress.
  bool isMarqueeSelecting = false;
  // The held item may go into a folder.
  bool canCarryIntoFolder = false;
  // Identity of the current item carry.
  std::optional<Uuid> itemCarryID;
  // Request identity from the practice script, compared between configurations.
  std::optional<Uuid> practiceCarrySeatRequest;
  // The item under a document point.
  std::function<std::optional<Item>(Point)> itemHitTest = [](Point) { return std::optional<Item>(); };
  // Starts carrying the item from the point.
  std::function<void(const Item&, Point, bool inBank)> pickupItem = [](const Item&, Point, bool) {};
  // Moves the held item to the point.
  std::function<void(Point, bool inBank)> moveItem = [](Point, bool) {};
  // Drops the held item there.
  std::function<void(const model::MoveDestination&)> dropItem = [](const model::MoveDestination&) {};
  // Where the held item would land now.
  std::function<std::optional<model::MoveDestination>()> itemDropDestination = [] {
    return std::optional<model::MoveDestination>();
  };
  // Dropping the held item now is allowed.
  std::function<bool()> itemDropValid = [] { return false; };
  // The held group may go into a folder.
  bool canGroupCarryIntoFolder = false;
  // Where the held group would land at the point.
  std::function<std::optional<GroupDestination>(Point, bool inBank)> groupDestinationAtPoint = [](Point, bool) {
    return std::optional<GroupDestination>();
  };
  // Moves the held group to the point with that destination.
  std::function<void(Point, const std::optional<GroupDestination>&, bool inBank)> moveGroup =
      [](Point, const std::optional<GroupDestination>&, bool) {};
  // Where the held group would land now.
  std::function<std::optional<GroupDestination>()> groupDropDestination = [] {
    return std::optional<GroupDestination>();
  };
  // Dropping the held group now is allowed.
  std::function<bool()> groupDropValid = [] { return false; };
  // Drops the held group; none gives no destination.
  std::function<void(const std::optional<GroupDestination>&)> dropGroup = [](const std::optional<GroupDestination>&) {};
  // Adds the app at that slot of the open folder to the held group.
  std::function<void(int64_t folderPage, int64_t slot)> collectGroupFolderApp = [](int64_t, int64_t) {};
  // Marquee source and start point for a press on the canvas.
  std::function<std::optional<MarqueeStart>(Point)> marqueeSourceAtDocumentPoint = [](Point) {
    return std::optional<MarqueeStart>();
  };
  // The same in the App Bank.
  std::function<std::optional<MarqueeStart>(Point)> marqueeSourceAtBankPoint = [](Point) {
    return std::optional<MarqueeStart>();
  };
  // A document point in that page's marquee coordinates.
  std::function<std::optional<Point>(const std::string& pageID, Point)> marqueePagePoint =
      [](const std::string&, Point) { return std::optional<Point>(); };
  // A bank point in the Bank's marquee coordinates.
  std::function<std::optional<Point>(Point)> marqueeBankPoint = [](Point) { return std::optional<Point>(); };
  // Items a marquee over the source can select, with their frames.
  std::function<std::vector<editor::ItemGroupSelectionCandidate>(const Source&)> marqueeCandidates = [](const Source&) {
    return std::vector<editor::ItemGroupSelectionCandidate>();
  };
  // A marquee starts.
  std::function<void(const Source&, Point start)> beginMarquee = [](const Source&, Point) {};
  // The marquee rect, the selected items and their frames.
  std::function<void(const Source&, Rect, const std::vector<Item>&, const std::vector<Rect>&)> updateMarquee =
      [](const Source&, Rect, const std::vector<Item>&, const std::vector<Rect>&) {};
  // The marquee ends at the point.
  std::function<void(const Source&, Point, bool inBank)> finishMarquee = [](const Source&, Point, bool) {};
  // The marquee or marquee press is abandoned.
  std::function<void()> cancelMarquee = [] {};
  // Start point of a workspace marquee for a window point; none outside the workspace.
  std::function<std::optional<Point>(Point)> workspaceMarqueePoint = [](Point) { return std::optional<Point>(); };
  // A workspace marquee may start at the window point.
  std::function<bool(Point)> workspaceMarqueeStartAllowed = [](Point) { return false; };
  // The window point is on the walkthrough's navigation.
  std::function<bool(Point)> isWalkthroughNavigationHit = [](Point) { return false; };
  // Offers the event to the walkthrough; true consumes it.
  std::function<bool(const PointerEvent&)> routeWalkthroughNavigationEvent = [](const PointerEvent&) { return false; };
  // The end point of a workspace marquee kept within bounds.
  std::function<Point(Point start, Point end)> clampWorkspaceMarqueeEndpoint = [](Point, Point end) { return end; };
  // Where a workspace marquee is released, for a window point.
  std::function<std::optional<ReleasePoint>(Point)> workspaceMarqueeReleasePoint = [](Point) {
    return std::optional<ReleasePoint>();
  };
  // A window point in App Bank coordinates; none when not over the Bank.
  std::function<std::optional<Point>(Point)> bankPoint = [](Point) { return std::optional<Point>(); };
  // The Bank item under a bank point.
  std::function<std::optional<Item>(Point)> bankItemHitTest = [](Point) { return std::optional<Item>(); };
  // Opens that Bank folder.
  std::function<void(const std::string& folderID)> openBankFolder = [](const std::string&) {};
  // The open folder belongs to the App Bank.
  bool isFolderAnchoredInBank = false;
  // Id of the open folder.
  std::optional<std::string> openFolderID;
  // The point lies on the dimmed surround of an open Bank folder.
  std::function<bool(std::optional<Point> documentPoint, std::optional<Point> bankPoint)> bankFolderBlurContains =
      [](std::optional<Point>, std::optional<Point>) { return false; };
  // The folder under a document point and its page.
  std::function<std::optional<FolderHit>(Point)> folderHitTest = [](Point) { return std::optional<FolderHit>(); };
  // Opens that folder.
  std::function<void(const std::string& folderID, const std::string& pageID)> openFolder = [](const std::string&,
                                                                                              const std::string&) {};
  // A folder is open on the canvas.
  bool isFolderOpen = false;
  // The point lies on the open folder's panel.
  std::function<bool(Point)> folderPanelContains = [](Point) { return false; };
  // The document point lies on the dimmed surround of the open folder.
  std::function<bool(Point)> folderBlurContains = [](Point) { return false; };
  // Closes the open folder.
  std::function<void()> dismissFolder = [] {};
  // Closing action used instead of `dismissFolder` when set.
  std::function<void()> closeFolder;
  // Closes the open folder and keeps what is held.
  std::function<void()> dismissFolderPreservingCarry = [] {};
  // Turns the open folder's page.
  std::function<void(int direction)> moveFolderPage = [](int) {};
  // Shows that page of the open folder.
  std::function<void(int64_t index)> selectFolderPage = [](int64_t) {};
  // Index of the folder page dot under the point.
  std::function<std::optional<int64_t>(Point)> folderPageDotHitTest = [](Point) { return std::optional<int64_t>(); };
  // Edge direction for a pointer near the open folder's edge.
  std::function<std::optional<int>(Point)> folderEdgeDirection = [](Point) { return std::optional<int>(); };
  // The open folder can turn that way.
  std::function<bool(int direction)> canMoveFolderPage = [](int) { return false; };
  // Edge paging of the open folder is possible now.
  std::function<bool()> folderPagingIsActive = [] { return false; };
  // The open folder is a draft being created.
  bool isDraftFolderOpen = false;
  // The document point lies outside the folder's foreground area.
  std::function<bool(Point)> folderOutsideForeground = [](Point) { return false; };
  // The point lies on the open folder's title.
  std::function<bool(Point)> folderTitleContains = [](Point) { return false; };
  // Starts editing the open folder's title.
  std::function<void()> editFolderTitle = [] {};
  // The slot of the open folder under the point.
  std::function<std::optional<FolderSlot>(Point)> folderAppSlot = [](Point) { return std::optional<FolderSlot>(); };
  // Starts carrying the app in that slot.
  std::function<void(int64_t page, int64_t slot, Point)> pickupFolderApp = [](int64_t, int64_t, Point) {};
  // An app taken from the open folder is held.
  bool isFolderChildCarrying = false;
  // A group taken from the open folder is held.
  bool isFolderChildGroupCarrying = false;
  // Puts the held app into that slot.
  std::function<void(int64_t page, int64_t slot)> collectFolderApp = [](int64_t, int64_t) {};
  // Closes the open draft folder.
  std::function<void(std::optional<Point> documentPoint)> collapseFolder = [](std::optional<Point>) {};
  // The held apps can form a folder with that item.
  std::function<bool(const Item&)> canCreateFolderWithApp = [](const Item&) { return false; };
  // Creates a folder from the held apps and that app; answers whether it did.
  std::function<bool(const Item&, const std::string& pageID, Point)> createFolderFromCarriedApps =
      [](const Item&, const std::string&, Point) { return false; };
  // Commits the folder title being edited.
  std::function<void()> submitFolderTitle = [] {};
  // Leaves the open folder's editing layer.
  std::function<void()> cancelFolderLayer = [] {};
  // The page under a document point, and whether the point is on its title.
  std::function<std::optional<PageContextHit>(Point)> pageContextHitTest = [](Point) {
    return std::optional<PageContextHit>();
  };
  // Deletes that page.
  std::function<void(const std::string& pageID)> deletePage = [](const std::string&) {};
  // Starts renaming that page.
  std::function<void(const std::string& pageID)> renamePage = [](const std::string&) {};
  // Shows the menu for the event over the canvas; by default the host shows it.
  std::function<void(const ContextMenuDescription&, const PointerEvent&, CanvasHost&)> presentContextMenu =
      defaultPresentContextMenu;
  // The folder under the point for a context menu.
  std::function<std::optional<FolderContextHit>(Point, bool inBank)> folderContextHitTest = [](Point, bool) {
    return std::optional<FolderContextHit>();
  };
  // Why the held items cannot form a folder; none when they can.
  std::function<std::optional<std::string>()> folderCreationDisabledReasonForCarriedItems = [] {
    return std::optional<std::string>();
  };
  // Creates a folder on that page at the document point.
  std::function<void(const std::string& pageID, Point)> createFolder = [](const std::string&, Point) {};
  // Starts renaming that folder.
  std::function<void(const std::string& folderID, const std::optional<std::string>& pageID)> renameFolder =
      [](const std::string&, const std::optional<std::string>&) {};
  // Deletes that folder.
  std::function<void(const std::string& folderID)> deleteFolder = [](const std::string&) {};
  // The folder may be deleted.
  std::function<bool(const std::string& folderID)> folderCanDelete = [](const std::string&) { return false; };
  // The open folder's title is being edited.
  bool isFolderNaming = false;
  // A page name is being edited.
  bool isRenaming = false;
  // The document point lies in the page name field.
  std::function<bool(Point)> renameFieldContains = [](Point) { return false; };
  // Ends page name editing without change.
  std::function<void()> cancelRename = [] {};
  // A discard confirmation is showing.
  std::function<bool()> isDiscardConfirmationActive = [] { return false; };
  // Told of every event the pointer routes past the walkthrough tests.
  std::function<void(const PointerEvent&, WindowId)> observeWorkspaceClick = [](const PointerEvent&, WindowId) {};
  // A popup is showing over the workspace.
  std::function<bool()> isPopupPresented = [] { return false; };

  // Hands the menu to the host.
  static void defaultPresentContextMenu(const ContextMenuDescription& menu, const PointerEvent& event,
                                        CanvasHost& host);
};

}  // namespace tessaloom::ui::canvas
