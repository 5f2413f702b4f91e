/*
 * Drives the canvas pointer router with single clicks, double-clicks, keys and menu choices, and
 * checks two results: whether an event was swallowed or passed on, and which workspace actions
 * were written to the script's log. A fake host supplies the window, canvas and menus, while a
 * manual executor controls posted work and the double-click wait. Most tests change the script,
 * rebuild the configuration with reapply, send events and compare the log, often clearing it in
 * between. Table tests reuse one router across their cases, so a case has to finish its click and
 * replace the script before the next begins.
 */
#include "TessaloomApp/ui/canvas/PageReorderPointer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/tests/PointerFakes.h"
#include "platform/exec/ManualExecutor.h"

namespace tessaloom::ui::canvas {
namespace {

using ::testing::ElementsAre;
using testing::FakeCanvasHost;
using ::testing::IsEmpty;
using testing::keyEvent;
using testing::pointerEvent;
using testing::PointerScript;
using T = PointerEventType;
using model::Item;
using std::chrono::milliseconds;

// Holds one router that lives for the whole test. Order of use: set the script, reapply, clear the
// log if set-up lines would disturb, send events, then advance the executor for anything deferred.
class PageReorderPointerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first configuration attaches the router to the window through posted work, so a test
    // body begins attached and with an empty log.
    apply();
    executor.runUntilIdle();
    script.log.clear();
  }

  // Leaves posted work waiting, which lets a test look at the state between an update and the turn
  // after it.
  void apply() { pointer.applyConfiguration(script.make()); }
  // The workspace rebuilds its configuration after a change, and the posted work runs.
  void reapply() {
    apply();
    executor.runUntilIdle();
  }
  Routing send(const PointerEvent& event) { return pointer.monitorEvent(event); }
  // Returns only the routing of the mouse-up. Since a mouse-up is swallowed exactly when its press
  // was, that one value speaks for the whole click.
  Routing click(model::Point at, int clickCount = 1) {
    send(pointerEvent(T::leftMouseDown, at, clickCount));
    return send(pointerEvent(T::leftMouseUp, at, clickCount));
  }
  void holdApp() {
    script.isCarrying = true;
    script.isItemCarrying = true;
    // A fresh identity makes this a new carry to the router; pending drops and menu items are tied
    // to the identity they were made under.
    script.itemCarryID = crypto::Uuid::random();
    // Has to come after the flags are set, and it also applies whatever else the test has put into
    // the script so far.
    reapply();
    script.log.clear();
  }

  exec::ManualExecutor executor;
  FakeCanvasHost host;
  PointerScript script;
  // Declared last, so it is built after the host and executor it refers to and destroyed before
  // them.
  PageReorderPointer pointer{host, executor};
};

// --- Consumed mouse-downs and their mouse-ups

struct ClickCase {
  const char* name;
  std::function<void(PointerScript&)> setUp;
  PointerEvent down;
  Routing downRouting;
  PointerEvent up;
  Routing upRouting;
};

// The router has to remember a consumed press, or the window would receive a mouse-up without its
// mouse-down. Each case sends such a pair, followed by one extra mouse-up that must pass because
// the memory is used up by the first.
TEST_F(PageReorderPointerTest, AMouseUpIsSwallowedExactlyWhenItsMouseDownWas) {
  const model::Point at{50, 60};
  // The second flag is control, as in the modifier table further down.
  const PointerModifiers control{false, true, false, false};
  const std::vector<ClickCase> cases = {
      {"item picked up", [](PointerScript& s) { s.itemUnder = Item::app("A"); }, pointerEvent(T::leftMouseDown, at),
       Routing::swallow, pointerEvent(T::leftMouseUp, at), Routing::swallow},
      {"nothing under the click", [](PointerScript&) {}, pointerEvent(T::leftMouseDown, at), Routing::pass,
       pointerEvent(T::leftMouseUp, at), Routing::pass},
      {"page picked up", [](PointerScript& s) { s.pageUnder = "P"; }, pointerEvent(T::leftMouseDown, at),
       Routing::swallow, pointerEvent(T::leftMouseUp, at), Routing::swallow},
      {"double-click on a page passes", [](PointerScript& s) { s.pageUnder = "P"; },
       pointerEvent(T::leftMouseDown, at, 2), Routing::pass, pointerEvent(T::leftMouseUp, at, 2), Routing::pass},
      {"control-click", [](PointerScript&) {}, pointerEvent(T::leftMouseDown, at, 1, control), Routing::swallow,
       pointerEvent(T::leftMouseUp, at, 1, control), Routing::swallow},
      {"right click", [](PointerScript&) {}, pointerEvent(T::rightMouseDown, at), Routing::swallow,
       pointerEvent(T::rightMouseUp, at), Routing::swallow},
      {"rename field click", [](PointerScript& s) { s.isRenaming = true, s.renameFieldHit = true; },
       pointerEvent(T::leftMouseDown, at), Routing::pass, pointerEvent(T::leftMouseUp, at), Routing::pass},
      {"click beside the rename field", [](PointerScript& s) { s.isRenaming = true; },
       pointerEvent(T::leftMouseDown, at), Routing::swallow, pointerEvent(T::leftMouseUp, at), Routing::swallow},
      {"page title",
       [](PointerScript& s) {
         // The flag beside the page name tells whether the title was hit: true for the title,
         // false for the rest of the page.
         s.pageContextUnder = {{"P", true}};
       },
       pointerEvent(T::leftMouseDown, at), Routing::swallow, pointerEvent(T::leftMouseUp, at), Routing::swallow},
      {"click in an open folder's panel", [](PointerScript& s) { s.isFolderOpen = true; },
       pointerEvent(T::leftMouseDown, at), Routing::swallow, pointerEvent(T::leftMouseUp, at), Routing::swallow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces all answers of the previous case, while the router itself carries on with what it
    // remembers.
    script = PointerScript();
    c.setUp(script);
    reapply();
    EXPECT_EQ(send(c.down), c.downRouting);
    EXPECT_EQ(send(c.up), c.upRouting);
    // The next plain mouse-up belongs to no consumed click.
    EXPECT_EQ(send(pointerEvent(T::leftMouseUp, at)), Routing::pass);
  }
}

TEST_F(PageReorderPointerTest, ClickOnAnItemPicksItUpAndRemembersTheCanvasPosition) {
  script.itemUnder = Item::app("A");
  reapply();
  // Set after reapply, so the saved position can match only if the router reads the host at the
  // moment of the click.
  host.visible = {40, 0, 1000, 800};
  host.currentMagnification = 2;
  EXPECT_EQ(send(pointerEvent(T::leftMouseDown, {70, 60})), Routing::swallow);
  EXPECT_THAT(script.log, ElementsAre("pickupItem app:A 70,60"));
  ASSERT_TRUE(pointer.savedNativePosition());
  EXPECT_EQ(*pointer.savedNativePosition(), (PageReorderPointer::NativePosition{{40, 0}, 2}));
}

TEST_F(PageReorderPointerTest, ClickWhileAPageIsCarriedPlacesItAnywhereInTheContent) {
  script.isCarrying = true;
  reapply();
  script.log.clear();
  EXPECT_EQ(send(pointerEvent(T::leftMouseDown, {900, 700})), Routing::swallow);
  // The page is brought to the clicked point before the drop; in the other order it would be
  // dropped where it was last moved.
  EXPECT_THAT(script.log, ElementsAre("move 900,700", "drop"));
}

// --- Marquee presses and modifiers

TEST_F(PageReorderPointerTest, ModifiersPreventTheWorkspaceMarqueePressAndControlOpensAContextMenu) {
  struct Case {
    const char* name;
    PointerModifiers modifiers;
    Routing routing;
    // Whether a marquee press is left open after the mouse-down. With a modifier none may be, and
    // all but control pass the click on.
    bool press;
    size_t menus;
  };
  const std::vector<Case> cases = {
      {"plain", {}, Routing::swallow, true, 0},
      {"command", {true, false, false, false}, Routing::pass, false, 0},
      {"option", {false, false, true, false}, Routing::pass, false, 0},
      {"shift", {false, false, false, true}, Routing::pass, false, 0},
      {"control", {false, true, false, false}, Routing::swallow, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script = PointerScript();
    // Deliberately different from the clicked point 50,60, so the start checked below must come
    // from the workspace's answer and not from the event.
    script.workspaceMarqueeStart = model::Point{5, 6};
    // Gives control-click a page to open a menu for; otherwise the menu count could not tell it
    // from the other modifiers.
    script.pageContextUnder = {{"P", false}};
    reapply();
    // The host is shared by all cases, so menus shown earlier must go before they are counted.
    host.menus.clear();
    EXPECT_EQ(send(pointerEvent(T::leftMouseDown, {50, 60}, 1, c.modifiers)), c.routing);
    EXPECT_EQ(pointer.marqueePress().has_value(), c.press);
    EXPECT_EQ(host.menus.size(), c.menus);
    if (pointer.marqueePress()) {
      EXPECT_EQ(pointer.marqueePress()->source, editor::ItemGroupSource::workspace());
      EXPECT_EQ(pointer.marqueePress()->start, (model::Point{5, 6}));
    }
    send(pointerEvent(T::leftMouseUp, {50, 60}, 1, c.modifiers));
    // A release without a drag ends the press as well, so no case leaves one behind.
    EXPECT_FALSE(pointer.marqueePress());
  }
}

// The start point is present in both halves, so what prevents the press is first the workspace's
// refusal and then the click count of 2.
TEST_F(PageReorderPointerTest, NoMarqueePressWhereTheWorkspaceRefusesOneOrOnASecondClick) {
  script.workspaceMarqueeStart = model::Point{5, 6};
  script.workspaceMarqueeAllowed = false;
  reapply();
  EXPECT_EQ(send(pointerEvent(T::leftMouseDown, {50, 60})), Routing::pass);
  EXPECT_FALSE(pointer.marqueePress());

  script.workspaceMarqueeAllowed = true;
  reapply();
  EXPECT_EQ(send(pointerEvent(T::leftMouseDown, {50, 60}, 2)), Routing::pass);
  EXPECT_FALSE(pointer.marqueePress());
}

TEST_F(PageReorderPointerTest, ABlockedWindowCancelsAPressAndPassesEverything) {
  struct Case {
    const char* name;
    std::function<void(FakeCanvasHost&, PointerScript&)> block;
  };
  const std::vector<Case> cases = {
      {"dialog or tool window", [](FakeCanvasHost& h, PointerScript&) { h.blocked = true; }},
      {"discard confirmation", [](FakeCanvasHost&, PointerScript& s) { s.discardConfirmationActive = true; }},
      {"popup", [](FakeCanvasHost&, PointerScript& s) { s.popupPresented = true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only this flag has to be put back by hand; the other two blocks live in the script, which is
    // replaced on the next line.
    host.blocked = false;
    script = PointerScript();
    script.workspaceMarqueeStart = model::Point{5, 6};
    reapply();
    ASSERT_EQ(send(pointerEvent(T::leftMouseDown, {50, 60})), Routing::swallow);
    // The press must exist before the block, or the cancellation below would prove nothing.
    ASSERT_TRUE(pointer.marqueePress());
    // Made without reapply: the router asks for these states when an event arrives.
    c.block(host, script);
    script.log.clear();
    EXPECT_EQ(send(pointerEvent(T::leftMouseDragged, {90, 90})), Routing::pass);
    EXPECT_FALSE(pointer.marqueePress());
    // Blocking cancels the marquee once, although the drag had not begun a band yet.
    EXPECT_THAT(script.log, ElementsAre("cancelMarquee"));
    // The press was swallowed, yet its mouse-up passes, because cancelling also forgets the
    // consumed click.
    EXPECT_EQ(send(pointerEvent(T::leftMouseUp, {90, 90})), Routing::pass);
    EXPECT_EQ(send(pointerEvent(T::rightMouseDown, {90, 90})), Routing::pass);
  }
}

TEST_F(PageReorderPointerTest, EventsOfAnotherWindowOrAnInactiveWorkspacePass) {
  script.itemUnder = Item::app("A");
  reapply();
  PointerEvent foreign = pointerEvent(T::leftMouseDown, {50, 60});
  // The fake host's window is number 1, so this event belongs to another one. Local monitors see
  // the events of all windows of the application.
  foreign.window = WindowId{2};
  EXPECT_EQ(send(foreign), Routing::pass);
  EXPECT_THAT(script.log, IsEmpty());

  script.isWorkspaceActive = false;
  reapply();
  EXPECT_EQ(send(pointerEvent(T::leftMouseDown, {50, 60})), Routing::pass);
  // The same answer must come from route itself, called directly with the host's own window
  // number.
  EXPECT_EQ(pointer.route(pointerEvent(T::leftMouseDown, {50, 60}), WindowId{1}, false), Routing::pass);
  EXPECT_THAT(script.log, IsEmpty());
}

// --- Escape

TEST_F(PageReorderPointerTest, EscapeUndoesTheInnermostStateFirst) {
  // One state of the workspace, a key and what it should undo. The log must hold a single action,
  // since one press of Escape undoes one layer.
  struct Case {
    const char* name;
    std::function<void(FakeCanvasHost&, PointerScript&)> setUp;
    PointerEvent key;
    Routing routing;
    std::vector<std::string> log;
  };
  const PointerEvent escape = keyEvent(KeyCode::escape);
  // Most rows set an outer state along with the inner one to show the precedence. In the marquee
  // row something is carried too, and only the marquee is cancelled; the carry would need a second
  // Escape.
  const std::vector<Case> cases = {
      {"page rename beats an editable field",
       [](FakeCanvasHost& h, PointerScript& s) { h.editableFirstResponder = true, s.isRenaming = true; },
       escape,
       Routing::swallow,
       {"cancelRename"}},
      {"an editable field keeps Escape",
       [](FakeCanvasHost& h, PointerScript& s) { h.editableFirstResponder = true, s.isCarrying = true; },
       escape,
       Routing::pass,
       {}},
      {"marquee",
       [](FakeCanvasHost&, PointerScript& s) { s.isMarqueeSelecting = true, s.isCarrying = true; },
       escape,
       Routing::swallow,
       {"cancelMarquee"}},
      {"group from the open folder",
       [](FakeCanvasHost&, PointerScript& s) {
         // Both a held group and a draft folder apply. The group wins, which gives
         // "cancelFolderLayer" and not the "collapseFolder" of the next row.
         s.isFolderOpen = true, s.isFolderChildGroupCarrying = true, s.isDraftFolderOpen = true;
       },
       escape,
       Routing::swallow,
       {"cancelFolderLayer"}},
      {"draft folder",
       [](FakeCanvasHost&, PointerScript& s) { s.isFolderOpen = true, s.isDraftFolderOpen = true; },
       escape,
       Routing::swallow,
       {"collapseFolder"}},
      {"draft folder being named",
       [](FakeCanvasHost&, PointerScript& s) {
         // While the draft is being named, Escape cancels the folder layer; without the naming
         // flag the same folder collapses.
         s.isFolderOpen = true, s.isDraftFolderOpen = true, s.isFolderNaming = true;
       },
       escape,
       Routing::swallow,
       {"cancelFolderLayer"}},
      {"open folder with an item held",
       [](FakeCanvasHost&, PointerScript& s) { s.isFolderOpen = true, s.isCarrying = true, s.isItemCarrying = true; },
       escape,
       Routing::swallow,
       {"dismissFolderPreservingCarry"}},
      {"open folder",
       [](FakeCanvasHost&, PointerScript& s) { s.isFolderOpen = true; },
       escape,
       Routing::swallow,
       {"cancelFolderLayer"}},
      {"carry", [](FakeCanvasHost&, PointerScript& s) { s.isCarrying = true; }, escape, Routing::swallow, {"cancel"}},
      {"nothing to undo", [](FakeCanvasHost&, PointerScript&) {}, escape, Routing::pass, {}},
      {"with a modifier",
       [](FakeCanvasHost&, PointerScript& s) { s.isCarrying = true; },
       keyEvent(KeyCode::escape, {false, false, false, true}),
       Routing::pass,
       {}},
      {"another key",
       [](FakeCanvasHost&, PointerScript& s) { s.isCarrying = true; },
       keyEvent(KeyCode::returnKey),
       Routing::pass,
       {}},
      {"inactive window",
       [](FakeCanvasHost& h, PointerScript& s) { h.key = false, s.isCarrying = true; },
       escape,
       Routing::pass,
       {}},
      {"blocked window",
       [](FakeCanvasHost& h, PointerScript& s) { h.blocked = true, s.isCarrying = true; },
       escape,
       Routing::pass,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Some cases block the host, take its key status or give it an editable field, so it is
    // renewed as well as the script.
    host = FakeCanvasHost();
    script = PointerScript();
    c.setUp(host, script);
    reapply();
    // Applying a changed state can itself log lines, for example when a carry begins; only what
    // the key does is compared.
    script.log.clear();
    EXPECT_EQ(send(c.key), c.routing);
    EXPECT_EQ(script.log, c.log);
  }
}

TEST_F(PageReorderPointerTest, ReturnClosesADraftFolderOnlyWhenItsNameIsNotBeingEdited) {
  script.isFolderOpen = true;
  script.isDraftFolderOpen = true;
  reapply();
  // The keypad's Enter counts like Return, which the second half uses.
  EXPECT_EQ(send(keyEvent(KeyCode::keypadEnter)), Routing::swallow);
  EXPECT_THAT(script.log, ElementsAre("collapseFolder"));

  script.isFolderNaming = true;
  reapply();
  script.log.clear();
  // While the name is edited Return belongs to the text field, so the router must pass it and
  // leave the folder alone.
  EXPECT_EQ(send(keyEvent(KeyCode::returnKey)), Routing::pass);
  EXPECT_THAT(script.log, IsEmpty());
}

// --- Configuration changes during a carry

TEST_F(PageReorderPointerTest, ACarryThatEndsWithoutADropReturnsTheCanvasToWhereItWas) {
  host.visible = {200, 0, 1000, 800};
  script.isCarrying = true;
  reapply();
  // No click has happened: the position is saved when the configuration first reports a carry.
  ASSERT_TRUE(pointer.savedNativePosition());
  EXPECT_EQ(pointer.savedNativePosition()->origin, (model::Point{200, 0}));

  // Moves and zooms the canvas during the carry, so that both parts of the saved position have
  // something to restore.
  host.visible = {900, 0, 1000, 800};
  host.currentMagnification = 2;
  // Ends the carry without any drop having gone through the router, which it takes for a cancelled
  // one.
  script.isCarrying = false;
  reapply();
  EXPECT_FALSE(pointer.savedNativePosition());
  // Magnification goes back to 1 in a single step, and the canvas then returns to x 200.
  ASSERT_EQ(host.magnifications.size(), 1u);
  EXPECT_EQ(host.magnifications[0].first, 1);
  EXPECT_THAT(host.scrolledTo, ElementsAre(model::Point{200, 0}));
}

TEST_F(PageReorderPointerTest, ACarryThatEndsWithADropKeepsTheCanvasWhereItIs) {
  script.pageUnder = "P";
  reapply();
  // Picks the page up, which saves the position at the click; the carry reported next belongs to
  // it.
  click({50, 60});
  script.isCarrying = true;
  reapply();
  host.visible = {900, 0, 1000, 800};
  // This click places the page. The router notes the drop, so the end of the carry below counts as
  // completed and the canvas stays at 900.
  EXPECT_EQ(send(pointerEvent(T::leftMouseDown, {70, 60})), Routing::swallow);
  script.isCarrying = false;
  reapply();
  EXPECT_THAT(host.scrolledTo, IsEmpty());
  EXPECT_FALSE(pointer.savedNativePosition());
}

TEST_F(PageReorderPointerTest, ACarryAcrossANewGenerationRestoresThenSavesTheCanvasPosition) {
  host.visible = {200, 0, 1000, 800};
  holdApp();
  // Moves the canvas away from the saved 200 before the generation changes.
  host.visible = {600, 0, 1000, 800};
  script.generation = crypto::Uuid::random();
  reapply();
  EXPECT_THAT(host.scrolledTo, ElementsAre(model::Point{200, 0}));
  // The new position is saved after the old one was restored: it reads 200, where saving first
  // would give 600.
  ASSERT_TRUE(pointer.savedNativePosition());
  EXPECT_EQ(pointer.savedNativePosition()->origin, (model::Point{200, 0}));
}

TEST_F(PageReorderPointerTest, ACarryThatOutlivesAGenerationOrIdentityLosesItsPendingFolderDrop) {
  struct Case {
    const char* name;
    std::function<void(PointerScript&)> change;
    // True when the deferred drop must still happen after the change.
    bool dropped;
  };
  const std::vector<Case> cases = {
      {"unchanged", [](PointerScript&) {}, true},
      {"new generation", [](PointerScript& s) { s.generation = crypto::Uuid::random(); }, false},
      {"new carry identity", [](PointerScript& s) { s.itemCarryID = crypto::Uuid::random(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script = PointerScript();
    script.folderUnder = {{"F", "P"}};
    // A folder under the pointer together with a valid destination is what makes the click wait
    // and not drop at once.
    script.itemDropDestination = model::MoveDestination::page("P", 1, 1);
    holdApp();
    click({50, 60});
    // Confirms that a drop is waiting before the change, since otherwise the two negative cases
    // would pass for the wrong reason.
    ASSERT_TRUE(pointer.hasPendingFolderDrop());
    c.change(script);
    reapply();
    script.log.clear();
    // Goes past the 500 ms double-click interval, so a drop that survived must have run by now.
    executor.advance(milliseconds(600));
    // Compares the whole log, so an unchanged carry has to give exactly one drop and nothing else;
    // applying the same state again must not disturb the wait.
    EXPECT_EQ(script.log == std::vector<std::string>{"dropItem 0"}, c.dropped);
  }
}

// --- Deferred folder drops

TEST_F(PageReorderPointerTest, AFolderDropRunsOneDoubleClickIntervalAfterTheMouseUp) {
  script.folderUnder = {{"F", "P"}};
  script.itemDropDestination = model::MoveDestination::page("P", 1, 1);
  holdApp();
  EXPECT_EQ(send(pointerEvent(T::leftMouseDown, {50, 60})), Routing::swallow);
  // The target is fixed by the mouse-down already, before the wait begins.
  EXPECT_EQ(pointer.pendingFolderDropItem(), Item::folder("F"));
  // The click first brings the held app to its point.
  EXPECT_THAT(script.log, ElementsAre("moveItem 50,60"));
  script.log.clear();
  // A button held down for two seconds must not drop anything, because the press may still belong
  // to a double-click.
  executor.advance(milliseconds(2000));
  EXPECT_THAT(script.log, IsEmpty());  // nothing starts the wait before the mouse-up

  EXPECT_EQ(send(pointerEvent(T::leftMouseUp, {50, 60})), Routing::swallow);
  // Stops one millisecond short of the interval, and the next step reaches it exactly: 499 + 1 =
  // 500.
  executor.advance(milliseconds(499));
  EXPECT_THAT(script.log, IsEmpty());
  executor.advance(milliseconds(1));
  EXPECT_THAT(script.log, ElementsAre("dropItem 0"));
  EXPECT_FALSE(pointer.hasPendingFolderDrop());
}

TEST_F(PageReorderPointerTest, ADoubleClickOnAFolderCancelsTheDropAndOpensIt) {
  struct Case {
    const char* name;
    // Decides between keeping the held item while the folder opens and cancelling the carry first.
    bool mayEnterFolders;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"held item may enter folders", true, {"moveItem 50,60", "openFolder F P"}},
      {"held item may not", false, {"moveItem 50,60", "cancel", "openFolder F P"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script = PointerScript();
    script.folderUnder = {{"F", "P"}};
    script.itemDropDestination = model::MoveDestination::page("P", 1, 1);
    // Must be set before holdApp, which applies the script to the router.
    script.canCarryIntoFolder = c.mayEnterFolders;
    holdApp();
    click({50, 60});
    // 200 ms is within the 500 ms interval, so the first click's drop is still waiting when the
    // second arrives.
    executor.advance(milliseconds(200));
    EXPECT_EQ(click({50, 60}, 2), Routing::swallow);
    EXPECT_FALSE(pointer.hasPendingFolderDrop());
    // Runs far beyond the interval to show that the first drop was cancelled and not merely
    // delayed.
    executor.advance(milliseconds(2000));
    // "moveItem" appears once for two clicks: the second one opens the folder without moving the
    // held app there again.
    EXPECT_EQ(script.log, c.log);
  }
}

TEST_F(PageReorderPointerTest, ADoubleClickOnAnAppWithHeldAppsMakesAFolderInsteadOfDropping) {
  script.itemUnder = Item::app("B");
  // With this answer an app under the pointer is a possible folder partner, so the first click
  // waits as it does on a folder.
  script.canCreateFolderWithApp = true;
  script.itemDropDestination = model::MoveDestination::page("P", 2, 3);
  holdApp();
  click({50, 60});
  EXPECT_EQ(pointer.pendingFolderDropItem(), Item::app("B"));
  EXPECT_EQ(click({50, 60}, 2), Routing::swallow);
  executor.advance(milliseconds(2000));
  // Both clicks bring the held apps to the point, and then the folder is made; no "dropItem" may
  // appear, however long the test waits.
  EXPECT_THAT(script.log, ElementsAre("moveItem 50,60", "moveItem 50,60", "createFolderFromCarriedApps app:B P"));
}

TEST_F(PageReorderPointerTest, AnInvalidDropOnAFolderIsIgnored) {
  script.folderUnder = {{"F", "P"}};
  // The destination exists but is refused. The click is still swallowed, no wait starts and the
  // app stays held.
  script.itemDropValid = false;
  script.itemDropDestination = model::MoveDestination::page("P", 1, 1);
  holdApp();
  EXPECT_EQ(click({50, 60}), Routing::swallow);
  executor.advance(milliseconds(2000));
  EXPECT_THAT(script.log, ElementsAre("moveItem 50,60"));
  EXPECT_FALSE(pointer.hasPendingFolderDrop());
}

TEST_F(PageReorderPointerTest, AClickOnAnEmptyCellDropsAtOnce) {
  // A page but neither folder nor app lies under the pointer. No double-click could mean anything
  // else here, so there is no wait and the clock is not advanced.
  script.pageUnder = "P";
  script.itemDropDestination = model::MoveDestination::page("P", 1, 1);
  holdApp();
  EXPECT_EQ(click({50, 60}), Routing::swallow);
  EXPECT_THAT(script.log, ElementsAre("moveItem 50,60", "dropItem 0"));
}

// --- Held groups, the App Bank, insertion slots

TEST_F(PageReorderPointerTest, ClicksWithAGroupHeld) {
  struct Case {
    const char* name;
    std::function<void(PointerScript&)> setUp;
    // Each click first delivers the pointer, which moves the group there, then moves it
    // again with the destination it aims at.
    std::vector<std::string> atClick;
    // The full log after the wait, including the lines of atClick, because the log is not cleared
    // in between.
    std::vector<std::string> afterWait;
  };
  // The rows differ in when the group is released: a target that a double-click could turn into
  // something else waits, while a cell or a refused spot is settled at the click.
  const std::vector<Case> cases = {
      {"onto an app that can form a folder waits",
       [](PointerScript& s) {
         s.itemUnder = Item::app("B"), s.canCreateFolderWithApp = true;
         s.groupDestination = editor::ItemGroupDestination::page("P", 1, 1);
       },
       {"moveGroup 50,60", "moveGroup 50,60"},
       {"moveGroup 50,60", "moveGroup 50,60", "dropGroup"}},
      {"onto such an app with no valid drop still lets go after the wait",
       [](PointerScript& s) {
         // Even a refused drop waits here, since a second click could still make a folder of the
         // app and the group. "dropGroup none" lets go without a destination.
         s.itemUnder = Item::app("B"), s.canCreateFolderWithApp = true, s.groupDropValid = false;
       },
       {"moveGroup 50,60", "moveGroup 50,60"},
       {"moveGroup 50,60", "moveGroup 50,60", "dropGroup none"}},
      {"into a folder waits",
       [](PointerScript& s) {
         // Entering the folder is allowed for the group, so the click waits for a double-click
         // that would open it.
         s.folderUnder = {{"F", "P"}}, s.canGroupCarryIntoFolder = true;
         s.groupDestination = editor::ItemGroupDestination::folder("F");
       },
       {"moveGroup 50,60", "moveGroup 50,60"},
       {"moveGroup 50,60", "moveGroup 50,60", "dropGroup"}},
      {"onto a cell drops at once",
       [](PointerScript& s) { s.groupDestination = editor::ItemGroupDestination::page("P", 1, 1); },
       {"moveGroup 50,60", "moveGroup 50,60", "dropGroup"},
       {"moveGroup 50,60", "moveGroup 50,60", "dropGroup"}},
      {"where it may not land lets go",
       [](PointerScript& s) { s.groupDropValid = false; },
       {"moveGroup 50,60", "moveGroup 50,60", "dropGroup none"},
       {"moveGroup 50,60", "moveGroup 50,60", "dropGroup none"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script = PointerScript();
    c.setUp(script);
    // Set before holdApp, so that item carry and group carry reach the router in the same
    // configuration.
    script.isGroupCarrying = true;
    holdApp();
    EXPECT_EQ(click({50, 60}), Routing::swallow);
    EXPECT_EQ(script.log, c.atClick);
    // Past the 500 ms interval, so rows that dropped at the click also prove that no second drop
    // follows.
    executor.advance(milliseconds(600));
    EXPECT_EQ(script.log, c.afterWait);
  }
}

TEST_F(PageReorderPointerTest, ADoubleClickOnAnAppWithAHeldGroupMakesAFolder) {
  script.itemUnder = Item::app("B");
  script.pageUnder = "P";
  script.canCreateFolderWithApp = true;
  script.isGroupCarrying = true;
  holdApp();
  click({50, 60});
  EXPECT_EQ(click({50, 60}, 2), Routing::swallow);
  executor.advance(milliseconds(600));
  // Two clicks with two moves each give four "moveGroup" lines. The folder follows, and the first
  // click's deferred drop never runs.
  EXPECT_THAT(script.log, ElementsAre("moveGroup 50,60", "moveGroup 50,60", "moveGroup 50,60", "moveGroup 50,60",
                                      "createFolderFromCarriedApps app:B P"));
}

TEST_F(PageReorderPointerTest, ClicksOverTheAppBank) {
  struct Case {
    const char* name;
    std::function<void(PointerScript&)> setUp;
    // Holding an app turns the same click from a pickup into a drop, so each row states it.
    bool appHeld;
    int clickCount;
    std::vector<std::string> atClick;
    std::vector<std::string> afterWait;
  };
  // Names the Bank as the destination of a held item; whether that drop is valid or has to wait is
  // left to the rows.
  const auto intoBank = [](PointerScript& s) { s.itemDropDestination = model::MoveDestination::bank(); };
  // A second click on an app does nothing, while on a folder it opens it. All rows are swallowed,
  // even where nothing happens.
  const std::vector<Case> cases = {
      {"picks up an app",
       [](PointerScript& s) { s.bankItemUnder = Item::app("A"); },
       false,
       1,
       {"pickupItem app:A 50,60 bank"},
       {"pickupItem app:A 50,60 bank"}},
      {"a second click picks nothing up", [](PointerScript& s) { s.bankItemUnder = Item::app("A"); }, false, 2, {}, {}},
      {"double-click opens a folder",
       [](PointerScript& s) { s.bankItemUnder = Item::folder("BF"); },
       false,
       2,
       {"openBankFolder BF"},
       {"openBankFolder BF"}},
      {"a held app waits before entering a folder",
       [intoBank](PointerScript& s) {
         intoBank(s);
         // A folder that the held app may enter is the one Bank target here that waits. In the
         // next row no folder is under the pointer and the drop is immediate.
         s.bankItemUnder = Item::folder("BF"), s.canCarryIntoFolder = true;
       },
       true,
       1,
       {"moveItem 50,60 bank"},
       {"moveItem 50,60 bank", "dropItem 3"}},
      {"a held app drops at once elsewhere",
       intoBank,
       true,
       1,
       {"moveItem 50,60 bank", "dropItem 3"},
       {"moveItem 50,60 bank", "dropItem 3"}},
      {"a held app stays where it may not land",
       [intoBank](PointerScript& s) {
         // The destination is still the Bank, so the refusal alone must stop the drop, leaving the
         // app held.
         intoBank(s);
         s.itemDropValid = false;
       },
       true,
       1,
       {"moveItem 50,60 bank"},
       {"moveItem 50,60 bank"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script = PointerScript();
    script.overBank = true;
    c.setUp(script);
    reapply();
    // Comes after the plain reapply, so the router first sees a workspace with nothing held and
    // then the new carry.
    if (c.appHeld) holdApp();
    script.log.clear();
    EXPECT_EQ(send(pointerEvent(T::leftMouseDown, {50, 60}, c.clickCount)), Routing::swallow);
    EXPECT_EQ(send(pointerEvent(T::leftMouseUp, {50, 60}, c.clickCount)), Routing::swallow);
    EXPECT_EQ(script.log, c.atClick);
    executor.advance(milliseconds(600));
    EXPECT_EQ(script.log, c.afterWait);
  }
}

TEST_F(PageReorderPointerTest, AClickOnAnInsertionSlotInsertsAPage) {
  script.insertionIndexUnder = 2;
  // A page lies under the same point. The slot must win, or the click would pick up the page.
  script.pageUnder = "P";
  reapply();
  EXPECT_EQ(click({50, 60}), Routing::swallow);
  // Also clears the log, so the expectation at the end covers only the click made with an app
  // held; for the first click just the routing is checked.
  holdApp();
  EXPECT_EQ(click({50, 60}), Routing::swallow);
  EXPECT_THAT(script.log, ElementsAre("insert 2"));
}

TEST_F(PageReorderPointerTest, AnyClickOnAPageTitleRenamesThePage) {
  script.pageContextUnder = {{"P", true}};
  // The page itself could be picked up at this point; the title has precedence, and the click
  // count makes no difference to it.
  script.pageUnder = "P";
  reapply();
  EXPECT_EQ(click({50, 60}, 1), Routing::swallow);
  EXPECT_EQ(click({50, 60}, 2), Routing::swallow);
  EXPECT_THAT(script.log, ElementsAre("renamePage P", "renamePage P"));
}

// --- Open folders

TEST_F(PageReorderPointerTest, ClicksWhileAFolderIsOpen) {
  struct Case {
    const char* name;
    std::function<void(FakeCanvasHost&, PointerScript&)> setUp;
    PointerModifiers modifiers;
    // Press and release routings are kept apart so that a row shows both halves agree, also where
    // the click passes through.
    Routing down;
    Routing up;
    std::vector<std::string> log;
  };
  // The surround rows show an order: a draft collapses to the clicked point, otherwise a supplied
  // closing action is used, and the plain dismissal comes last.
  const std::vector<Case> cases = {
      {"surround of a draft folder",
       [](FakeCanvasHost&, PointerScript& s) { s.folderBlurHit = true, s.isDraftFolderOpen = true; },
       {},
       Routing::swallow,
       Routing::swallow,
       {"collapseFolder 50,60"}},
      {"surround with a closing action",
       [](FakeCanvasHost&, PointerScript& s) { s.folderBlurHit = true, s.providesCloseFolder = true; },
       {},
       Routing::swallow,
       Routing::swallow,
       {"closeFolder"}},
      {"surround",
       [](FakeCanvasHost&, PointerScript& s) { s.folderBlurHit = true; },
       {},
       Routing::swallow,
       Routing::swallow,
       {"dismissFolder"}},
      {"title",
       [](FakeCanvasHost&, PointerScript& s) { s.folderTitleHit = true; },
       {},
       Routing::swallow,
       Routing::swallow,
       {"editFolderTitle"}},
      {"title being edited",
       [](FakeCanvasHost&, PointerScript& s) { s.folderTitleHit = true, s.isFolderNaming = true; },
       {},
       Routing::pass,
       Routing::pass,
       {}},
      {"title with an app held",
       [](FakeCanvasHost&, PointerScript& s) { s.folderTitleHit = true, s.isCarrying = true, s.isItemCarrying = true; },
       {},
       Routing::swallow,
       Routing::swallow,
       {}},
      {"page dot",
       [](FakeCanvasHost&, PointerScript& s) { s.folderDotUnder = 2; },
       {},
       Routing::swallow,
       Routing::swallow,
       {"selectFolderPage 2"}},
      {"slot with nothing held",
       [](FakeCanvasHost&, PointerScript& s) {
         // Folder page 1, slot 4, which the log prints in that order. With nothing held the click
         // picks this app up.
         s.folderPanelHit = true, s.folderSlotUnder = {{1, 4}};
       },
       {},
       Routing::swallow,
       Routing::swallow,
       {"pickupFolderApp 1 4"}},
      {"slot with an app held",
       [](FakeCanvasHost&, PointerScript& s) {
         // The same slot now adds its app to what is held and does not start a new carry.
         s.folderPanelHit = true, s.folderSlotUnder = {{1, 4}}, s.isCarrying = true, s.isItemCarrying = true;
       },
       {},
       Routing::swallow,
       Routing::swallow,
       {"collectFolderApp 1 4"}},
      {"slot with a group held",
       [](FakeCanvasHost&, PointerScript& s) {
         s.folderPanelHit = true, s.folderSlotUnder = {{1, 4}}, s.isCarrying = true, s.isItemCarrying = true;
         // The group flag alone turns "collectFolderApp" into "collectGroupFolderApp".
         s.isGroupCarrying = true;
       },
       {},
       Routing::swallow,
       Routing::swallow,
       {"collectGroupFolderApp 1 4"}},
      {"control outside the panel",
       [](FakeCanvasHost& h, PointerScript&) {
         // Covers 40 to 60 across and 50 to 70 down, so the clicked point 50,60 lies on the
         // control and the control receives the click.
         h.controls = {{40, 50, 20, 20}};
       },
       {},
       Routing::pass,
       Routing::pass,
       {}},
      {"outside the panel on the foreground",
       [](FakeCanvasHost&, PointerScript& s) { s.folderOutsideForeground = true; },
       {},
       Routing::swallow,
       Routing::swallow,
       {}},
      {"outside the panel on an app",
       [](FakeCanvasHost&, PointerScript& s) { s.itemUnder = Item::app("A"); },
       {},
       Routing::swallow,
       Routing::swallow,
       {"pickupItem app:A 50,60"}},
      {"outside the panel with its app held",
       [](FakeCanvasHost&, PointerScript& s) {
         // The held app came out of this open folder, and a click outside the panel drops it on
         // the canvas without closing the folder first.
         s.isFolderChildCarrying = true, s.isCarrying = true, s.isItemCarrying = true;
         s.itemDropDestination = model::MoveDestination::page("P", 0, 0);
       },
       {},
       Routing::swallow,
       Routing::swallow,
       {"moveItem 50,60", "dropItem 0"}},
      {"with a modifier",
       [](FakeCanvasHost&, PointerScript& s) { s.folderBlurHit = true; },
       {true, false, false, false},
       Routing::pass,
       Routing::pass,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host = FakeCanvasHost();
    script = PointerScript();
    // Set before the row's own set-up, so every row starts from an open folder and adds just what
    // it is about.
    script.isFolderOpen = true;
    c.setUp(host, script);
    reapply();
    // An open folder can make the new configuration log lines of its own; these do not belong to
    // the click.
    script.log.clear();
    EXPECT_EQ(send(pointerEvent(T::leftMouseDown, {50, 60}, 1, c.modifiers)), c.down);
    EXPECT_EQ(send(pointerEvent(T::leftMouseUp, {50, 60}, 1, c.modifiers)), c.up);
    EXPECT_EQ(script.log, c.log);
  }
}

// --- Walkthrough and renaming

TEST_F(PageReorderPointerTest, TheWalkthroughTakesItsEventsFirst) {
  script.itemUnder = Item::app("A");
  // The walkthrough takes the event itself, so it is swallowed before the event observer is told
  // and before the app can be picked up.
  script.walkthroughTakesEvents = true;
  reapply();
  EXPECT_EQ(send(pointerEvent(T::leftMouseDown, {50, 60})), Routing::swallow);
  EXPECT_EQ(script.observedEvents, 0);

  script.walkthroughTakesEvents = false;
  // Changed without reapply, as the router asks for it with each event. A hit on the walkthrough
  // goes through to its own view, press and release alike.
  script.walkthroughHit = true;
  EXPECT_EQ(send(pointerEvent(T::leftMouseDown, {50, 60})), Routing::pass);
  EXPECT_EQ(send(pointerEvent(T::leftMouseUp, {50, 60})), Routing::pass);
  EXPECT_EQ(script.observedEvents, 0);
  EXPECT_THAT(script.log, IsEmpty());

  script.walkthroughHit = false;
  EXPECT_EQ(send(pointerEvent(T::leftMouseDown, {50, 60})), Routing::swallow);
  // The first ordinary event is also the first one observed, so neither walkthrough path may have
  // counted any.
  EXPECT_EQ(script.observedEvents, 1);
  EXPECT_THAT(script.log, ElementsAre("pickupItem app:A 50,60"));
}

TEST_F(PageReorderPointerTest, AClickAwayFromThePageNameEndsTheRenameAndReachesControls) {
  script.isRenaming = true;
  reapply();
  // The control covers the clicked point. Without a control, a click beside the rename field is
  // swallowed, as the first table shows.
  host.controls = {{40, 50, 20, 20}};
  EXPECT_EQ(send(pointerEvent(T::leftMouseDown, {50, 60})), Routing::pass);
  EXPECT_EQ(send(pointerEvent(T::leftMouseUp, {50, 60})), Routing::pass);
  // The rename ends and the same click still reaches the control, so the user need not click
  // twice.
  EXPECT_THAT(script.log, ElementsAre("cancelRename"));
}

// --- Context menus

struct MenuLine {
  // The parts of a menu item that can be compared. Its action is a function object without
  // equality, so another test checks actions by running them.
  std::string title;
  bool enabled;
  std::optional<std::string> toolTip;
  bool operator==(const MenuLine&) const = default;
};

// Keeps the order of the items, which the choosing tests rely on when they pick an item by its
// index.
std::vector<MenuLine> lines(const ContextMenuDescription& menu) {
  std::vector<MenuLine> out;
  for (const auto& item : menu.items) out.push_back({item.title, item.enabled, item.toolTip});
  return out;
}

TEST_F(PageReorderPointerTest, ContextMenusOfPagesTitlesAndFolders) {
  // The tooltip expected wherever deleting a page is disabled because something is held.
  const std::string blocked = "Finish or cancel the held items before deleting a page.";
  struct Case {
    const char* name;
    std::function<void(PointerScript&)> setUp;
    std::vector<MenuLine> menu;  // empty: no menu
  };
  // A disabled item stays in the menu with its reason as the tooltip, while an action that is not
  // offered at all is absent, as with a folder that may not be deleted.
  const std::vector<Case> cases = {
      {"page",
       [](PointerScript& s) {
         s.pageContextUnder = {{"P", false}};
       },
       {{"Create Folder", true, std::nullopt}, {"Delete Page", true, std::nullopt}}},
      {"page title",
       [](PointerScript& s) {
         s.pageContextUnder = {{"P", true}};
       },
       {{"Rename Page", true, std::nullopt}}},
      {"folder",
       [](PointerScript& s) {
         s.folderContextUnder = {{"F", "P"}};
       },
       {{"Rename", true, std::nullopt}, {"Delete", true, std::nullopt}}},
      {"folder that may not be deleted",
       [](PointerScript& s) {
         s.folderContextUnder = {{"F", "P"}}, s.folderCanDelete = false;
       },
       {{"Rename", true, std::nullopt}}},
      {"Bank folder",
       [](PointerScript& s) {
         // A folder in the Bank belongs to no page, so its page is empty; the menu offers the same
         // two items.
         s.overBank = true, s.folderContextUnder = {{"F", std::nullopt}};
       },
       {{"Rename", true, std::nullopt}, {"Delete", true, std::nullopt}}},
      {"page with apps held",
       [](PointerScript& s) {
         s.pageContextUnder = {{"P", false}}, s.isCarrying = true, s.isItemCarrying = true;
       },
       {{"Create Folder", true, std::nullopt}, {"Delete Page", false, blocked}}},
      {"page with apps that cannot form a folder",
       [](PointerScript& s) {
         s.pageContextUnder = {{"P", false}}, s.isCarrying = true, s.isItemCarrying = true;
         // The reason serves as both switch and text: its presence disables "Create Folder" and
         // becomes the tooltip.
         s.folderCreationReason = "Folders hold apps only.";
       },
       {{"Create Folder", false, "Folders hold apps only."}, {"Delete Page", false, blocked}}},
      {"app under the pointer with apps held",
       [](PointerScript& s) {
         s.pageContextUnder = {{"P", false}}, s.isCarrying = true, s.isItemCarrying = true;
         // With apps held, an app under the pointer suppresses the menu that the page alone would
         // give.
         s.itemUnder = Item::app("A");
       },
       {}},
      {"page title with apps held",
       [](PointerScript& s) {
         s.pageContextUnder = {{"P", true}}, s.isCarrying = true, s.isItemCarrying = true;
       },
       {}},
      {"page carried",
       [](PointerScript& s) {
         // Here the page itself is carried, not apps, and then no menu is shown at all.
         s.pageContextUnder = {{"P", false}}, s.isCarrying = true;
       },
       {}},
      {"folder open",
       [](PointerScript& s) {
         s.pageContextUnder = {{"P", false}}, s.isFolderOpen = true;
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script = PointerScript();
    c.setUp(script);
    reapply();
    host.menus.clear();
    // A right click is swallowed even in the rows where no menu appears.
    EXPECT_EQ(send(pointerEvent(T::rightMouseDown, {50, 60})), Routing::swallow);
    EXPECT_EQ(send(pointerEvent(T::rightMouseUp, {50, 60})), Routing::swallow);
    if (c.menu.empty()) {
      EXPECT_THAT(host.menus, IsEmpty());
    } else {
      // The size is asserted first because the next line reads the first menu.
      ASSERT_EQ(host.menus.size(), 1u);
      EXPECT_EQ(lines(host.menus[0]), c.menu);
    }
  }
}

TEST_F(PageReorderPointerTest, ChosenMenuItemsActOnTheirTargetOnce) {
  struct Case {
    const char* name;
    std::function<void(PointerScript&)> setUp;
    // The index of the chosen item: on a page 0 is "Create Folder" and 1 is "Delete Page".
    size_t item;
    std::string action;
  };
  const std::vector<Case> cases = {
      {"Create Folder",
       [](PointerScript& s) {
         s.pageContextUnder = {{"P", false}};
       },
       0, "createFolder P 50,60"},
      {"Delete Page",
       [](PointerScript& s) {
         s.pageContextUnder = {{"P", false}};
       },
       1, "deletePage P"},
      {"Rename Page",
       [](PointerScript& s) {
         s.pageContextUnder = {{"P", true}};
       },
       0, "renamePage P"},
      {"Rename",
       [](PointerScript& s) {
         s.folderContextUnder = {{"F", "P"}};
       },
       0, "renameFolder F P"},
      {"Delete",
       [](PointerScript& s) {
         s.folderContextUnder = {{"F", "P"}};
       },
       1, "deleteFolder F"},
      {"Create Folder with apps held",
       [](PointerScript& s) {
         s.pageContextUnder = {{"P", false}}, s.isCarrying = true, s.isItemCarrying = true;
       },
       0, "createFolder P 50,60"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script = PointerScript();
    c.setUp(script);
    reapply();
    host.menus.clear();
    script.log.clear();
    send(pointerEvent(T::rightMouseDown, {50, 60}));
    ASSERT_EQ(host.menus.size(), 1u);
    // Takes a copy of the action, so it can be called again independently of the host's menu list.
    const auto action = host.menus[0].items.at(c.item).action;
    action();
    // The second call must have no effect, which keeps a repeated choice from deleting or creating
    // twice.
    action();
    EXPECT_THAT(script.log, ElementsAre(c.action));
  }
}

TEST_F(PageReorderPointerTest, AMenuItemChosenAfterTheWorkspaceChangedDoesNothing) {
  struct Case {
    const char* name;
    std::function<void(PointerScript&)> change;
  };
  // Any of these changes makes the open menu stale. The item was built for one generation and
  // carry, and acting later could hit a page that is no longer the one shown.
  const std::vector<Case> cases = {
      {"new generation", [](PointerScript& s) { s.generation = crypto::Uuid::random(); }},
      {"new carry", [](PointerScript& s) { s.itemCarryID = crypto::Uuid::random(); }},
      {"folder opened", [](PointerScript& s) { s.isFolderOpen = true; }},
      {"page rename started", [](PointerScript& s) { s.isRenaming = true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script = PointerScript();
    script.pageContextUnder = {{"P", false}};
    reapply();
    host.menus.clear();
    send(pointerEvent(T::rightMouseDown, {50, 60}));
    ASSERT_EQ(host.menus.size(), 1u);
    c.change(script);
    // The router learns of the change through a new configuration, which is when the old menu item
    // loses its validity.
    reapply();
    script.log.clear();
    // Item 1 is "Delete Page", the choice that would do the most harm if it ran on a changed
    // workspace.
    host.menus[0].items.at(1).action();
    EXPECT_THAT(script.log, IsEmpty());
  }
}

TEST_F(PageReorderPointerTest, AMenuActionOutlivingItsPointerDoesNothing) {
  script.pageContextUnder = {{"P", false}};
  std::function<void()> action;
  {
    // A second router on the same host and executor, so it can be destroyed while the fixture's
    // own router lives on.
    PageReorderPointer shortLived(host, executor);
    shortLived.applyConfiguration(script.make());
    shortLived.monitorEvent(pointerEvent(T::rightMouseDown, {50, 60}));
    ASSERT_FALSE(host.menus.empty());
    // Copied out of the menu to outlive the router. Called after the block, it must notice that
    // its router is gone and not touch it.
    action = host.menus.back().items.at(1).action;
  }
  script.log.clear();
  action();
  EXPECT_THAT(script.log, IsEmpty());
}

// --- First click into an inactive window

TEST_F(PageReorderPointerTest, TheClickThatActivatesTheWindowReachesWhatItLandedOn) {
  struct Case {
    const char* name;
    std::function<void(PointerScript&)> setUp;
    bool key;
    Routing routing;
  };
  // Anything with an action of its own gets the activating click passed on, whereas an empty spot
  // of a page still starts its pickup.
  const std::vector<Case> cases = {
      {"item in an inactive window", [](PointerScript& s) { s.itemUnder = Item::app("A"); }, false, Routing::pass},
      {"item in the key window", [](PointerScript& s) { s.itemUnder = Item::app("A"); }, true, Routing::swallow},
      {"page title in an inactive window",
       [](PointerScript& s) {
         s.pageContextUnder = {{"P", true}};
       },
       false, Routing::pass},
      {"empty spot of a page in an inactive window", [](PointerScript& s) { s.pageUnder = "P"; }, false,
       Routing::swallow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.key = c.key;
    script = PointerScript();
    c.setUp(script);
    reapply();
    EXPECT_EQ(send(pointerEvent(T::leftMouseDown, {50, 60})), c.routing);
    // Ends the click, so a swallowed press does not make the next case swallow a mouse-up that is
    // not its own.
    send(pointerEvent(T::leftMouseUp, {50, 60}));
  }
}

// --- A newly inserted page

TEST_F(PageReorderPointerTest, ANewlyInsertedPageIsScrolledIntoView) {
  struct Case {
    const char* name;
    double visibleX;
    model::Rect frame;
    double scrolledX;
  };
  // The view is 1000 wide. A page ending at 1800 gives 1800 - 1000 = 800; one that is 1400 wide is
  // centred, 1000 + (1400 - 1000) / 2 = 1200. The last page would give 3200 - 1000 = 2200 and is
  // held at 2000, the furthest origin.
  const std::vector<Case> cases = {
      {"right of the view", 0, {1500, 0, 300, 600}, 800},         {"left of the view", 1000, {500, 0, 300, 600}, 500},
      {"wider than the view", 1000, {1000, 0, 1400, 600}, 1200},  {"already in view", 300, {400, 0, 300, 600}, 300},
      {"beyond the content's end", 0, {2900, 0, 300, 600}, 2000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.visible = {c.visibleX, 0, 1000, 800};
    host.scrolledTo.clear();
    // A new name for each case, because the router scrolls to a given inserted page only once.
    script.insertedPageID = "new page " + std::string(c.name);
    script.insertedPageFrame = c.frame;
    // Applies without running posted work, so the next check can see that the scroll has not
    // happened yet.
    apply();
    EXPECT_THAT(host.scrolledTo, IsEmpty());  // not inside the update that inserted it
    executor.runUntilIdle();
    // The page already in view also produces a request, to the origin the canvas has, so the list
    // is never empty here.
    EXPECT_THAT(host.scrolledTo, ElementsAre(model::Point{c.scrolledX, 0}));
    reapply();  // the same page again
    EXPECT_EQ(host.scrolledTo.size(), 1u);
  }
}

// --- Attachment

TEST_F(PageReorderPointerTest, AttachesOnceAndGivesTheWindowItsMouseMovedSettingBack) {
  // SetUp has applied one configuration and run its work, so these are the counts after a single
  // attachment.
  EXPECT_EQ(host.monitors, 1);
  EXPECT_EQ(host.trackingAreas, 1);
  EXPECT_EQ(host.observers, 2);
  EXPECT_TRUE(host.acceptsMouseMoved);
  // Configurations arrive often. A second one must not add another monitor, or events would be
  // handled twice.
  reapply();
  EXPECT_EQ(host.monitors, 1);
  EXPECT_EQ(host.observers, 2);

  // Takes effect at once: the counts below are read without running the executor.
  pointer.invalidate();
  EXPECT_EQ(host.monitors, 0);
  EXPECT_EQ(host.trackingAreas, 0);
  EXPECT_EQ(host.observers, 0);
  EXPECT_FALSE(host.acceptsMouseMoved);
  script.itemUnder = Item::app("A");
  // An invalidated router stays detached. A later configuration must not bring it back, so the
  // click on an app passes without a pickup.
  apply();
  EXPECT_EQ(send(pointerEvent(T::leftMouseDown, {50, 60})), Routing::pass);
  EXPECT_THAT(script.log, IsEmpty());
}

TEST_F(PageReorderPointerTest, MovingToAnotherWindowCancelsTheCarryAndRebinds) {
  script.isCarrying = true;
  reapply();
  script.log.clear();
  // The host now reports another window, and the router notices this when the next configuration
  // is applied.
  host.window = WindowId{2};
  reapply();
  EXPECT_THAT(script.log, ElementsAre("cancel"));
  // The counts equal those of a single attachment, so what was bound to the first window has been
  // removed.
  EXPECT_EQ(host.monitors, 1);
  EXPECT_EQ(host.trackingAreas, 1);
  EXPECT_EQ(host.observers, 2);
}

TEST_F(PageReorderPointerTest, TheWindowKeepsDeliveringMouseMovementWhileAttached) {
  // Imitates someone else turning the setting off behind the router's back.
  host.acceptsMouseMoved = false;
  pointer.acceptsMouseMovedEventsChanged();
  // The router does not write the setting back while it is being told of the change; that waits
  // for the next turn and avoids changing the value inside its own notification.
  EXPECT_FALSE(host.acceptsMouseMoved);
  executor.runUntilIdle();
  EXPECT_TRUE(host.acceptsMouseMoved);
}

TEST_F(PageReorderPointerTest, InvalidatingDuringACarryCancelsItAfterwards) {
  script.isCarrying = true;
  script.isRenaming = true;
  reapply();
  script.log.clear();
  pointer.invalidate();
  // Nothing may be cancelled inside invalidate itself, so callers are not entered again while they
  // are tearing the router down.
  EXPECT_THAT(script.log, IsEmpty());
  executor.runUntilIdle();
  // The cancellations still arrive after the router has been invalidated, the rename first and the
  // carry second.
  EXPECT_THAT(script.log, ElementsAre("cancelRename", "cancel"));
}

}  // namespace
}  // namespace tessaloom::ui::canvas
