// A fake window system and a scripted configuration for the canvas pointer router's
// tests. The host maps window points to document points one to one; the script answers
// hit tests from its fields and writes every action it is asked to do to `log`, one line
// each, so a test reads what the router did in order.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/CanvasHost.h"
#include "TessaloomApp/ui/canvas/PageReorderPointer.h"
#include "TessaloomApp/ui/canvas/PageReorderPointerConfiguration.h"
#include "TessaloomApp/ui/canvas/PointerEvent.h"
#include "platform/crypto/Uuid.h"

namespace tessaloom::ui::canvas::testing {

// Default stream formatting drops trailing zeros, so {10, 20.5} becomes "10,20.5". Expected log
// lines must be written the same way.
inline std::string describe(model::Point p) {
  std::ostringstream out;
  out << p.x << "," << p.y;
  return out.str();
}

inline std::string describe(const model::Item& item) { return std::string(model::rawValue(item.kind)) + ":" + item.id; }

// Queries answer from public fields that a test sets directly, and commands either change those
// fields or append to the recording vectors. Most queries ignore the window id they are given; the
// ones that compare it use `window`, so emptying that field makes the window vanish for them.
class FakeCanvasHost : public CanvasHost {
 public:
  // The window that shows the canvas, and its state.
  std::optional<WindowId> window = WindowId{1};
  // Independent of `window`: clearing this flag alone still lets `scrollViewWindow` name a window.
  bool scrollViewExists = true;
  // Shared by the document and magnifier queries, and clearing it also makes `windowToDocument`
  // return nothing.
  bool documentViewExists = true;
  bool documentShown = true;
  // Drives both key-window queries: when false, `isKeyWindow` is false for every id and
  // `keyWindow` is empty.
  bool key = true;
  bool blocked = false;
  bool editableFirstResponder = false;
  // The setter writes back here, so a test can preset a value and later read what the router left
  // behind.
  bool acceptsMouseMoved = false;
  double clickInterval = 0.5;
  // The content view, the visible part of the document and the controls, all in window
  // coordinates (document coordinates are the same).
  model::Rect content{0, 0, 1000, 800};
  // Serves both the document and the magnifier queries. Scrolling changes its origin and keeps its
  // size.
  model::Rect visible{0, 0, 1000, 800};
  // Three times as wide as the visible part but equally high, so by default there are 2000 points
  // to scroll sideways and none up or down.
  model::Rect bounds{0, 0, 3000, 800};
  std::vector<model::Rect> controls;
  // The magnifying scroll view.
  double currentMagnification = 1;
  // Stays put when `scrollClipTo` moves `visible`; a test that needs another clip frame sets it
  // itself.
  model::Rect clip{0, 0, 1000, 800};

  // What the router did to the host.
  std::vector<ContextMenuDescription> menus;
  // One origin for each `scrollClipTo` call, in order, including repeats of the same origin.
  std::vector<model::Point> scrolledTo;
  std::vector<std::pair<double, model::Point>> magnifications;
  // This count and the next two are balances, not totals: adding raises them and removing lowers
  // them, so a router that releases all it took brings them back to 0.
  int monitors = 0;
  int trackingAreas = 0;
  int observers = 0;

  bool hasScrollView() const override { return scrollViewExists; }
  std::optional<WindowId> scrollViewWindow() const override { return window; }
  // An empty `window` compares unequal to any id, so no window exists then.
  bool windowExists(WindowId id) const override { return window == id; }
  bool isKeyWindow(WindowId id) const override { return key && window == id; }
  std::optional<WindowId> keyWindow() const override { return key ? window : std::nullopt; }
  bool isWindowBlockedByPlatform(WindowId) const override { return blocked; }
  model::Rect windowFrame(WindowId) const override { return {100, 100, 1000, 800}; }
  // The screen is the window shifted by the (100, 100) origin of `windowFrame`, with no flip of
  // the y axis. The inverse below must subtract the same amounts.
  std::optional<model::Point> windowToScreen(WindowId, model::Point p) const override {
    return model::Point{p.x + 100, p.y + 100};
  }
  std::optional<model::Point> screenToWindow(WindowId, model::Point p) const override {
    return model::Point{p.x - 100, p.y - 100};
  }
  // Maps to (500, 400) in the window, the middle of the default content rectangle. The location is
  // fixed and does not follow the events a test sends.
  model::Point mouseLocationOnScreen() const override { return {600, 500}; }
  bool contentViewContains(WindowId, model::Point p) const override { return content.contains(p); }
  bool isControlAt(WindowId, model::Point p) const override {
    // With no controls listed, the default, the loop finds nothing and every point is free of
    // controls.
    for (const auto& control : controls) {
      if (control.contains(p)) return true;
    }
    return false;
  }
  bool firstResponderIsEditableText(WindowId) const override { return editableFirstResponder; }
  bool acceptsMouseMovedEvents(WindowId) const override { return acceptsMouseMoved; }
  void setAcceptsMouseMovedEvents(WindowId, bool accepts) override { acceptsMouseMoved = accepts; }
  double doubleClickInterval() const override { return clickInterval; }
  model::Rect scrollViewFrame() const override { return content; }

  bool hasDocumentView() const override { return documentViewExists; }
  bool isDocumentViewShown() const override { return documentShown; }
  // Needs both a document view and a window. `documentShown` plays no part, so a hidden document
  // still converts points.
  std::optional<model::Point> windowToDocument(model::Point p) const override {
    if (!documentViewExists || !window) return std::nullopt;
    return p;
  }
  model::Rect documentVisibleRect() const override { return visible; }
  model::Rect documentBounds() const override { return bounds; }

  bool allowsMagnification() const override { return true; }
  bool magnifierContains(model::Point p) const override { return content.contains(p); }
  double magnification() const override { return currentMagnification; }
  bool magnifierHasDocumentView() const override { return documentViewExists; }
  model::Rect magnifierDocumentVisibleRect() const override { return visible; }
  model::Rect magnifierDocumentBounds() const override { return bounds; }
  model::Rect magnifierClipFrame() const override { return clip; }
  // Returns the rectangle unscaled whatever `currentMagnification` is, in keeping with the
  // one-to-one mapping.
  model::Rect documentRectInMagnifier(model::Rect rect) const override { return rect; }
  // Leaves no trace: magnification changes only through `setMagnification` or when a test sets the
  // field.
  void magnify(const PointerEvent&) override {}
  // Records the centre but does not apply it, so `visible` stays the same after a zoom.
  void setMagnification(double value, model::Point center) override {
    currentMagnification = value;
    magnifications.emplace_back(value, center);
  }
  // Applies the origin without holding it inside `bounds`: scrolling to x = 5000 makes `visible.x`
  // 5000 although the document is 3000 wide. Any limit a test sees was therefore applied by the
  // caller.
  void scrollClipTo(model::Point origin) override {
    visible.x = origin.x;
    visible.y = origin.y;
    scrolledTo.push_back(origin);
  }

  // The token is the new balance, so the first is 1, and a number comes round again after a
  // removal. Removal ignores the token and only lowers the count.
  Token addEventMonitor() override { return static_cast<Token>(++monitors); }
  void removeEventMonitor(Token) override { --monitors; }
  std::optional<Token> addTrackingArea() override { return static_cast<Token>(++trackingAreas); }
  void removeTrackingArea(Token) override { --trackingAreas; }
  // Hands out two tokens and counts two, because each is removed by its own `removeWindowObserver`
  // call. The values are the same on every call and can equal a monitor's token, so they identify
  // nothing here.
  std::vector<Token> observeWindow(WindowId) override {
    observers += 2;
    return {1, 2};
  }
  void removeWindowObserver(Token) override { --observers; }
  // This observation is not counted, so a test cannot tell from the host whether it was released.
  Token observeAcceptsMouseMovedEvents(WindowId) override { return 9; }
  void removeAcceptsMouseMovedObservation(Token) override {}

  // Keeps the description so a test can inspect the menu after the router returns; the event that
  // opened it is dropped.
  void presentContextMenu(const ContextMenuDescription& menu, const PointerEvent&) override { menus.push_back(menu); }
};

// The workspace as the configuration presents it: flags, hit-test answers and a log of
// actions. `make()` builds a configuration over it; a test changes the fields and applies
// a fresh configuration when the workspace would have rebuilt it.
struct PointerScript {
  using Config = PageReorderPointerConfiguration;

  // Random for each script and copied by `make()`, so all configurations from one script share a
  // generation unless the test assigns a new one.
  crypto::Uuid generation = crypto::Uuid::random();
  // This and the flags down to `isRenaming` are copied when `make()` runs. Changing one later does
  // not reach a configuration already built.
  bool isCarrying = false;
  bool isWorkspaceActive = true;
  bool isItemCarrying = false;
  bool isGroupCarrying = false;
  bool isMarqueeSelecting = false;
  bool canCarryIntoFolder = false;
  std::optional<crypto::Uuid> itemCarryID;
  bool canGroupCarryIntoFolder = false;
  bool isFolderAnchoredInBank = false;
  std::optional<std::string> openFolderID;
  bool isFolderOpen = false;
  bool isDraftFolderOpen = false;
  bool isFolderChildCarrying = false;
  bool isFolderChildGroupCarrying = false;
  bool isFolderNaming = false;
  bool isRenaming = false;

  // From here on, most fields are read by the callbacks at the moment of the call, so a change
  // shows at once in a configuration already applied. The hit tests ignore the point they get: the
  // answer is the same everywhere until the test changes the field.
  std::optional<std::string> pageUnder;
  std::optional<model::Item> itemUnder;
  std::optional<Config::FolderHit> folderUnder;
  std::optional<Config::PageContextHit> pageContextUnder;
  std::optional<Config::FolderContextHit> folderContextUnder;
  std::optional<int64_t> insertionIndexUnder;
  bool overBank = false;
  std::optional<model::Item> bankItemUnder;
  // True by default while the destination below is empty, so a test that expects a `dropItem`
  // usually has to supply the destination as well.
  bool itemDropValid = true;
  std::optional<model::MoveDestination> itemDropDestination;
  bool canCreateFolderWithApp = false;
  // Only the returned answer changes: the attempt is logged before the result is given, so a
  // failed one appears in the log too.
  bool createFolderSucceeds = true;
  std::optional<std::string> folderCreationReason;
  bool folderCanDelete = true;
  std::optional<model::Point> workspaceMarqueeStart;
  bool workspaceMarqueeAllowed = true;
  bool renameFieldHit = false;
  bool discardConfirmationActive = false;
  bool popupPresented = false;
  bool walkthroughHit = false;
  bool walkthroughTakesEvents = false;
  // Answers both the hit test at a point and the current drop destination of a group, so in a test
  // the two cannot differ.
  std::optional<editor::ItemGroupDestination> groupDestination;
  bool groupDropValid = true;
  bool folderTitleHit = false;
  bool folderPanelHit = false;
  // Shared by the blur tests of the ordinary folder and of the bank folder.
  bool folderBlurHit = false;
  bool folderOutsideForeground = false;
  std::optional<int64_t> folderDotUnder;
  std::optional<Config::FolderSlot> folderSlotUnder;
  // Read only by `make()`, since it decides whether the callback is set at all.
  bool providesCloseFolder = false;
  std::optional<std::string> insertedPageID;
  std::optional<model::Rect> insertedPageFrame;

  // Grows across all configurations made from this script, in call order; nothing here clears it.
  std::vector<std::string> log;
  // Events reported to the workspace's click observer.
  int observedEvents = 0;

  // The callbacks hold a pointer to this script, so it must outlive every configuration it makes
  // and must not move, for example inside a growing vector. State flags go in by value, whereas
  // answers and the log are reached through the pointer.
  Config make() {
    Config c;
    PointerScript* s = this;
    // Each logging callback keeps its own copy of this helper, but all copies push to the one log.
    auto note = [s](std::string line) { s->log.push_back(std::move(line)); };
    c.generation = generation;
    c.isCarrying = isCarrying;
    c.isWorkspaceActive = isWorkspaceActive;
    c.isItemCarrying = isItemCarrying;
    c.isGroupCarrying = isGroupCarrying;
    c.isMarqueeSelecting = isMarqueeSelecting;
    c.canCarryIntoFolder = canCarryIntoFolder;
    c.itemCarryID = itemCarryID;
    c.canGroupCarryIntoFolder = canGroupCarryIntoFolder;
    c.isFolderAnchoredInBank = isFolderAnchoredInBank;
    c.openFolderID = openFolderID;
    c.isFolderOpen = isFolderOpen;
    c.isDraftFolderOpen = isDraftFolderOpen;
    c.isFolderChildCarrying = isFolderChildCarrying;
    c.isFolderChildGroupCarrying = isFolderChildGroupCarrying;
    c.isFolderNaming = isFolderNaming;
    c.isRenaming = isRenaming;
    c.insertedPageID = insertedPageID;
    c.insertedPageFrame = insertedPageFrame;

    c.hitTest = [s](model::Point) { return s->pageUnder; };
    c.pickup = [note](const std::string& page, model::Point p) { note("pickup " + page + " " + describe(p)); };
    // The rectangle is left out of the line, so the log does not show which one the router passed.
    c.move = [note](model::Point p, model::Rect) { note("move " + describe(p)); };
    c.drop = [note] { note("drop"); };
    c.cancel = [note] { note("cancel"); };
    c.insertionHitTest = [s](model::Point, model::Rect) { return s->insertionIndexUnder; };
    c.insert = [note](int64_t index) { note("insert " + std::to_string(index)); };
    c.itemHitTest = [s](model::Point) { return s->itemUnder; };
    // The suffix " bank" appears only when the flag is true, which lets one log line tell the two
    // places apart.
    c.pickupItem = [note](const model::Item& item, model::Point p, bool inBank) {
      note("pickupItem " + describe(item) + " " + describe(p) + (inBank ? " bank" : ""));
    };
    c.moveItem = [note](model::Point p, bool inBank) { note("moveItem " + describe(p) + (inBank ? " bank" : "")); };
    // Writes the kind as its number, so reordering the enumerators of that kind changes the
    // expected text in tests.
    c.dropItem = [note](const model::MoveDestination& d) {
      note("dropItem " + std::to_string(static_cast<int>(d.kind)));
    };
    c.itemDropDestination = [s] { return s->itemDropDestination; };
    c.itemDropValid = [s] { return s->itemDropValid; };
    // Logs only whether there was a destination: "dropGroup" with one, "dropGroup none" without.
    c.dropGroup = [note](const std::optional<editor::ItemGroupDestination>& d) {
      note(d ? "dropGroup" : "dropGroup none");
    };
    c.cancelMarquee = [note] { note("cancelMarquee"); };
    c.workspaceMarqueePoint = [s](model::Point) { return s->workspaceMarqueeStart; };
    c.workspaceMarqueeStartAllowed = [s](model::Point) { return s->workspaceMarqueeAllowed; };
    // Over the bank, the point comes back unchanged, so bank coordinates equal the input
    // coordinates.
    c.bankPoint = [s](model::Point p) { return s->overBank ? std::optional<model::Point>(p) : std::nullopt; };
    c.bankItemHitTest = [s](model::Point) { return s->bankItemUnder; };
    c.openBankFolder = [note](const std::string& id) { note("openBankFolder " + id); };
    c.folderHitTest = [s](model::Point) { return s->folderUnder; };
    c.openFolder = [note](const std::string& folder, const std::string& page) {
      note("openFolder " + folder + " " + page);
    };
    c.dismissFolder = [note] { note("dismissFolder"); };
    c.dismissFolderPreservingCarry = [note] { note("dismissFolderPreservingCarry"); };
    // The point is optional in the line as well: "collapseFolder 10,20" with one and plain
    // "collapseFolder" without.
    c.collapseFolder = [note](std::optional<model::Point> p) {
      note(p ? "collapseFolder " + describe(*p) : "collapseFolder");
    };
    c.canCreateFolderWithApp = [s](const model::Item&) { return s->canCreateFolderWithApp; };
    c.createFolderFromCarriedApps = [s, note](const model::Item& item, const std::string& page, model::Point) {
      note("createFolderFromCarriedApps " + describe(item) + " " + page);
      return s->createFolderSucceeds;
    };
    c.cancelFolderLayer = [note] { note("cancelFolderLayer"); };
    c.pageContextHitTest = [s](model::Point) { return s->pageContextUnder; };
    c.deletePage = [note](const std::string& page) { note("deletePage " + page); };
    c.renamePage = [note](const std::string& page) { note("renamePage " + page); };
    c.folderContextHitTest = [s](model::Point, bool) { return s->folderContextUnder; };
    c.folderCreationDisabledReasonForCarriedItems = [s] { return s->folderCreationReason; };
    c.createFolder = [note](const std::string& page, model::Point p) {
      note("createFolder " + page + " " + describe(p));
    };
    // A missing page is written as "-", so the line always has the same number of parts.
    c.renameFolder = [note](const std::string& folder, const std::optional<std::string>& page) {
      note("renameFolder " + folder + " " + page.value_or("-"));
    };
    c.deleteFolder = [note](const std::string& folder) { note("deleteFolder " + folder); };
    c.folderCanDelete = [s](const std::string&) { return s->folderCanDelete; };
    c.renameFieldContains = [s](model::Point) { return s->renameFieldHit; };
    c.cancelRename = [note] { note("cancelRename"); };
    c.isDiscardConfirmationActive = [s] { return s->discardConfirmationActive; };
    c.isPopupPresented = [s] { return s->popupPresented; };
    c.isWalkthroughNavigationHit = [s](model::Point) { return s->walkthroughHit; };
    // Reports whether the event was taken but logs nothing; a test judges it by the actions that
    // do or don't follow.
    c.routeWalkthroughNavigationEvent = [s](const PointerEvent&) { return s->walkthroughTakesEvents; };
    // Counted apart from `log`, so observing a click does not disturb the expected list of
    // actions.
    c.observeWorkspaceClick = [s](const PointerEvent&, WindowId) { ++s->observedEvents; };
    c.groupDestinationAtPoint = [s](model::Point, bool) { return s->groupDestination; };
    c.moveGroup = [note](model::Point p, const std::optional<editor::ItemGroupDestination>&, bool inBank) {
      note("moveGroup " + describe(p) + (inBank ? " bank" : ""));
    };
    c.groupDropDestination = [s] { return s->groupDestination; };
    c.groupDropValid = [s] { return s->groupDropValid; };
    // Has its own prefix, distinct from `collectFolderApp`, because both log the same page and
    // slot numbers.
    c.collectGroupFolderApp = [note](int64_t page, int64_t slot) {
      note("collectGroupFolderApp " + std::to_string(page) + " " + std::to_string(slot));
    };
    c.folderTitleContains = [s](model::Point) { return s->folderTitleHit; };
    c.editFolderTitle = [note] { note("editFolderTitle"); };
    c.folderPanelContains = [s](model::Point) { return s->folderPanelHit; };
    c.folderBlurContains = [s](model::Point) { return s->folderBlurHit; };
    c.bankFolderBlurContains = [s](std::optional<model::Point>, std::optional<model::Point>) {
      return s->folderBlurHit;
    };
    c.folderOutsideForeground = [s](model::Point) { return s->folderOutsideForeground; };
    c.folderPageDotHitTest = [s](model::Point) { return s->folderDotUnder; };
    c.selectFolderPage = [note](int64_t index) { note("selectFolderPage " + std::to_string(index)); };
    c.folderAppSlot = [s](model::Point) { return s->folderSlotUnder; };
    c.pickupFolderApp = [note](int64_t page, int64_t slot, model::Point) {
      note("pickupFolderApp " + std::to_string(page) + " " + std::to_string(slot));
    };
    c.collectFolderApp = [note](int64_t page, int64_t slot) {
      note("collectFolderApp " + std::to_string(page) + " " + std::to_string(slot));
    };
    // Otherwise the member keeps its default, which lets tests cover a configuration that does not
    // supply this callback.
    if (providesCloseFolder) c.closeFolder = [note] { note("closeFolder"); };
    return c;
  }
};

// Events in the fake host's window.
inline PointerEvent pointerEvent(PointerEventType type, model::Point at, int clickCount = 1,
                                 PointerModifiers modifiers = {}) {
  // Fields not set below keep their defaults.
  PointerEvent event;
  event.type = type;
  event.windowPoint = at;
  // Matches the host's default window. A test that gives the host another id must change the event
  // too.
  event.window = WindowId{1};
  event.clickCount = clickCount;
  event.modifiers = modifiers;
  // Only the two right-button types get button 1; every other type, key presses included, gets 0.
  event.buttonNumber = type == PointerEventType::rightMouseDown || type == PointerEventType::rightMouseUp ? 1 : 0;
  return event;
}

// Builds on `pointerEvent` with a default point and a click count of 0, so the key event still
// belongs to window 1.
inline PointerEvent keyEvent(int keyCode, PointerModifiers modifiers = {}) {
  PointerEvent event = pointerEvent(PointerEventType::keyDown, {}, 0, modifiers);
  event.keyCode = keyCode;
  return event;
}

}  // namespace tessaloom::ui::canvas::testing
