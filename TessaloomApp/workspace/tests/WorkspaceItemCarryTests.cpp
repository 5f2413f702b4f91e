/*
 * Checks how an item, a group or a new folder is carried across the draft: a pickup starts the
 * carry, reports from the pointer publish either an accepted target or a widget refusal, and a
 * drop turns the target into one edit. A carry belongs to the draft it was picked up on, so an
 * edit made underneath makes it stale. While something is held a further pickup is ignored, which
 * is why the loops clear the carry between cases. The fixture loads the walkthrough sample layout,
 * and tests that alter it load it again. The last part covers marquee selections, which become a
 * group carry when they end.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/model/QualifiedWidgetAnchors.h"
#include "test-support/EditorFixtures.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePersistenceFixtures.h"

namespace tessaloom::workspace {
namespace {

namespace tt = tessaloom::testing;
using model::Item;
using model::MoveDestination;

// These IDs have to match the ones used by makeWalkthroughSampleLayout, which the fixture loads.
const Item kCalendar = Item::widget("sample-calendar-widget");
const Item kNotes = Item::app("sample-notes");
const std::string kPageOne = "sample-home-one";
const std::string kPageThree = "sample-home-three";
constexpr model::Rect kFrame{100, 200, 60, 80};

// A 4 x 6 capture with a widget nobody can name and a page whose cells are not all known.
model::Layout captureBoard() {
  // The last argument of the second page lists an item without cells. It makes that page refuse a
  // widget even at a cell where nothing is placed, such as column 2, row 0.
  return tt::LayoutBuilder({4, 6}, 4)
      .apps({"a"})
      .widget("w")
      .unknown("u")
      .page("p1", {tt::at(Item::app("a"), 0, 0), tt::at(Item::widget("w"), 0, 2, 2, 2)})
      .page("p2", {}, {Item::unknown("u")})
      .captured();
}

class ItemCarryTest : public ::testing::Test {
 protected:
  // The practice flag belongs to the dependencies, so it has to be chosen before the model is
  // made. That is why it is a constructor argument and not a later setter.
  explicit ItemCarryTest(bool practice = false) {
    auto dependencies = harness.dependencies();
    dependencies.isPracticeSession = practice;
    model = harness.make(std::move(dependencies));
    load(makeWalkthroughSampleLayout());
  }

  void load(const model::Layout& read) { tt::loadRead(*model, read); }
  void pickUp(const Item& item, bool inBank = false) { model->draft().pickUpItem(item, inBank, {115, 220}, kFrame); }
  void report(const std::optional<MoveDestination>& destination, bool inBank = false, model::Point point = {1, 2}) {
    model->draft().updateCarryTarget(destination, inBank, point);
  }
  // Moves `item` in the draft, as another edit would while something is carried.
  void editDraft(const Item& item, const MoveDestination& destination) {
    // Works on a copy and sets it back as a whole. The carry does not follow the change, so a
    // carry started before this call is stale after it; tests that need a valid one call this
    // before picking up.
    editor::LayoutEditor edited = *model->draft().editor().get();
    edited.moveItem(item, destination);
    model->draft().setEditor(std::move(edited));
  }
  // Starts a new folder holding `app`, on the draft.
  void startNewFolder(const Item& app) {
    // The session is built on the current draft but is kept beside the editor. The folder enters
    // the layout only when it is dropped somewhere.
    editor::FolderCreationSession session(model->draft().editor().get()->current(), "new-folder");
    session.collect(app, 0, 0);
    model->draft().setFolderCreation(std::move(session));
  }

  // Declared before the model, so the model is destroyed first, while what the harness supplied to
  // it still exists.
  tt::WorkspaceHarness harness;
  std::shared_ptr<WorkspaceModel> model;
};

// ---- The target under the pointer --------------------------------------------------------

TEST_F(ItemCarryTest, AcceptsWhatTheEditorAcceptsAndPublishesThePointerAndTheBankFlag) {
  struct Case {
    Item item;
    MoveDestination destination;
    bool accepted;
  };
  // Page destinations give column, then row, both counted from zero. On the 4 x 6 grid column 4 is
  // one past the last column, 3, and is refused. Inserting into the full Dock is refused too,
  // while naming its existing slot 1 is accepted.
  const std::vector<Case> cases = {
      {kNotes, MoveDestination::page(kPageThree, 0, 0), true},
      {kNotes, MoveDestination::page(kPageThree, 4, 0), false},
      {kNotes, MoveDestination::page("gone", 0, 0), false},
      {kNotes, MoveDestination::bank(), true},
      {kNotes, MoveDestination::dockInsertion(2), false},  // the Dock is full
      {kNotes, MoveDestination::dock(1), true},
      {Item::folder("sample-tools"), MoveDestination::page(kPageThree, 1, 5), true},
  };
  for (const Case& c : cases) {
    pickUp(c.item);
    report(c.destination, true, {7, 8});
    EXPECT_EQ(model->draft().itemTarget.get(), c.accepted ? std::optional(c.destination) : std::nullopt);
    // A refused app or folder just has no target. The blocked feedback is for widgets, so it stays
    // empty in these cases.
    EXPECT_EQ(model->draft().blockedWidgetTarget.get(), std::nullopt);
    // The flag is the one passed with the report, true throughout, even where the destination is a
    // page or is refused.
    EXPECT_TRUE(model->draft().carriedItemInBank.get());
    EXPECT_EQ(model->draft().carriedPointerMotion.point().get(), (model::Point{7, 8}));
    // Without this the next pickUp would be ignored, because the first carry would still be held.
    model->draft().clearCarryAndSelection();
  }
}

TEST_F(ItemCarryTest, NoDestinationWithdrawsTargetAndFeedbackButFollowsThePointer) {
  pickUp(kCalendar);
  report(MoveDestination::dock(0));
  ASSERT_TRUE(model->draft().blockedWidgetTarget.get());
  report(MoveDestination::bank());
  ASSERT_TRUE(model->draft().itemTarget.get());
  // Goes back over the Dock so that a refusal and its message are showing when the next report
  // brings no destination.
  report(MoveDestination::dock(0));
  report(std::nullopt, true, {30, 40});
  EXPECT_EQ(model->draft().itemTarget.get(), std::nullopt);
  EXPECT_EQ(model->draft().blockedWidgetTarget.get(), std::nullopt);
  EXPECT_EQ(model->draft().editMessage.get(), std::nullopt);
  EXPECT_TRUE(model->draft().carriedItemInBank.get());
  EXPECT_EQ(model->draft().carriedPointerMotion.point().get(), (model::Point{30, 40}));
}

TEST_F(ItemCarryTest, PlansOncePerTargetAndPublishesNothingNewOverTheSameTarget) {
  pickUp(kNotes);
  const crypto::Uuid carry = *model->draft().itemCarryID.get();
  const MoveDestination free = MoveDestination::page(kPageThree, 0, 0);
  report(free);
  // The entry is keyed by the carry's identity and the destination, and it holds the verdict
  // together with the widget feedback, if there is some.
  ASSERT_EQ(model->draft().cachedItemMoveTarget, (CachedItemMoveTarget{carry, free, true, std::nullopt}));

  // The entry now says "refused": a report over the same target that planned again would
  // find it free; the one that reads the entry shows what it says.
  const WidgetTargetFeedback marker{free, std::nullopt, "from the entry"};
  model->draft().cachedItemMoveTarget = CachedItemMoveTarget{carry, free, false, marker};
  report(free);
  EXPECT_EQ(model->draft().itemTarget.get(), std::nullopt);
  EXPECT_EQ(model->draft().blockedWidgetTarget.get(), marker);

  int published = 0;
  auto count = [&](const auto&) { ++published; };
  auto targets = model->draft().itemTarget.subscribe(count);
  auto feedback = model->draft().blockedWidgetTarget.subscribe(count);
  auto bank = model->draft().carriedItemInBank.subscribe(count);
  auto point = model->draft().carriedPointerMotion.point().subscribe(count);
  auto message = model->draft().editMessage.subscribe(count);
  // Subscribing may itself call the counter, so counting starts afresh here and covers just the
  // repeated report.
  published = 0;
  report(free);
  EXPECT_EQ(published, 0);

  // Another target is planned, and replaces the entry.
  const MoveDestination taken = MoveDestination::page(kPageThree, 2, 0);
  report(taken);
  EXPECT_EQ(model->draft().cachedItemMoveTarget, (CachedItemMoveTarget{carry, taken, true, std::nullopt}));

  // A new pickup has a new identity: the same target is planned again.
  model->draft().clearCarryAndSelection();
  pickUp(kNotes);
  EXPECT_NE(*model->draft().itemCarryID.get(), carry);
  // The pickup has already dropped the old entry, so an answer found for one carry cannot be read
  // by the next.
  EXPECT_EQ(model->draft().cachedItemMoveTarget, std::nullopt);
  report(free);
  EXPECT_EQ(model->draft().itemTarget.get(), free);
}

TEST_F(ItemCarryTest, ACarryWithoutIdentityIsPlannedEveryTimeAndNeverCached) {
  pickUp(kNotes);
  // Removes the identity but leaves the item held. The entry is keyed by that identity, so the
  // report is planned and published but nothing is stored.
  model->draft().itemCarryID.set(std::nullopt);
  report(MoveDestination::page(kPageThree, 0, 0));
  EXPECT_EQ(model->draft().itemTarget.get(), MoveDestination::page(kPageThree, 0, 0));
  EXPECT_EQ(model->draft().cachedItemMoveTarget, std::nullopt);
}

TEST_F(ItemCarryTest, AStaleCarryEndsSilently) {
  for (const bool folderOpen : {false, true}) {
    SCOPED_TRACE(folderOpen);
    load(makeWalkthroughSampleLayout());
    pickUp(kNotes);
    report(MoveDestination::page(kPageThree, 0, 0));
    // Set after the pickup, so that the fate of the selection can be told apart from the end of
    // the carry.
    model->draft().marqueeSelection.set(ItemGroupMarqueePresentation{editor::ItemGroupSource::bank(), {}, {}, {}});
    const auto tools = editor::FolderViewingSession::open(model->draft().editor().get()->current().folders[0],
                                                          editor::FolderViewingAnchor::homePage(kPageOne));
    if (folderOpen) model->draft().openFolder.set(tools);
    // Moves another app, not the carried one. A change anywhere in the draft is enough to make the
    // carry stale.
    editDraft(Item::app("sample-camera"), MoveDestination::page(kPageThree, 0, 5));
    // Taken after the edit, so the later comparison shows that ending the stale carry does not
    // itself advance the revision.
    const uint64_t revision = model->sessionRevision();

    // The report finds the draft changed and ends the carry without planning the new target and
    // without a message.
    report(MoveDestination::page(kPageThree, 1, 1));
    EXPECT_EQ(model->draft().itemPickup.get(), std::nullopt);
    EXPECT_EQ(model->draft().itemCarryID.get(), std::nullopt);
    EXPECT_EQ(model->draft().itemTarget.get(), std::nullopt);
    EXPECT_EQ(model->draft().cachedItemMoveTarget, std::nullopt);
    EXPECT_EQ(model->draft().editMessage.get(), std::nullopt);
    EXPECT_EQ(model->sessionRevision(), revision);
    // With a folder open only the carry ends; otherwise the selection goes too.
    EXPECT_EQ(model->draft().marqueeSelection.get().has_value(), folderOpen);
    EXPECT_EQ(model->draft().openFolder.get(), folderOpen ? tools : std::nullopt);
    model->draft().openFolder.set(std::nullopt);
  }
}

// ---- Widget refusals ----------------------------------------------------------------------

TEST_F(ItemCarryTest, WidgetRefusalsNameTheWidgetWithOneBasedCells) {
  using Cells = std::optional<model::CellRect>;
  struct Case {
    MoveDestination destination;
    // Empty for the Dock, which has no grid cells to mark. For pages it is the full area the
    // widget would cover.
    Cells cells;
    std::string message;
  };
  // Worked on the 4 x 6 grid with the 2 x 2 widget: at column 3 it needs columns 3 and 4, but the
  // last is 3, and the text says row 1, column 4. At row 5 it needs rows 5 and 6, but the last is
  // 5, and the text says row 6, column 1. At column 2, row 0 it fits the grid, so the overlap is
  // what is reported.
  const std::vector<Case> cases = {
      {MoveDestination::dock(0), std::nullopt,
       "Calendar can't be placed in the Dock. Move it to a supported Home Screen position or App Bank."},
      {MoveDestination::dockInsertion(4), std::nullopt,
       "Calendar can't be placed in the Dock. Move it to a supported Home Screen position or App Bank."},
      {MoveDestination::page("gone", 0, 0), Cells({0, 0, 2, 2}),
       "Calendar can't be placed because this Home page is no longer available. Choose another page or App Bank."},
      {MoveDestination::page(kPageThree, 3, 0), Cells({3, 0, 2, 2}),
       "The 2 \u00d7 2 Calendar would extend beyond the 4 \u00d7 6 grid on Home page 3, row 1, column 4. Choose a "
       "position where the full widget fits or move it to App Bank."},
      {MoveDestination::page(kPageThree, 0, 5), Cells({0, 5, 2, 2}),
       "The 2 \u00d7 2 Calendar would extend beyond the 4 \u00d7 6 grid on Home page 3, row 6, column 1. Choose a "
       "position where the full widget fits or move it to App Bank."},
      {MoveDestination::page(kPageThree, 2, 0), Cells({2, 0, 2, 2}),
       "The 2 \u00d7 2 Calendar target on Home page 3, row 1, column 3 overlaps an existing item. Choose free "
       "supported space or move it to App Bank."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    pickUp(kCalendar);
    report(c.destination);
    EXPECT_EQ(model->draft().itemTarget.get(), std::nullopt);
    // The feedback keeps its cells counted from zero, while the message counts from one. Both have
    // to describe the same position.
    EXPECT_EQ(model->draft().blockedWidgetTarget.get(), (WidgetTargetFeedback{c.destination, c.cells, c.message}));
    EXPECT_EQ(model->draft().editMessage.get(), c.message);
    model->draft().clearCarryAndSelection();
  }
}

TEST_F(ItemCarryTest, AWidgetOffItsAnchorsGetsTheAnchorRefusal) {
  pickUp(kCalendar);
  // The widget would cover columns 0 and 1 in rows 1 and 2, which lies within the grid, so the
  // refusal is about the anchor and not the edge.
  const MoveDestination destination = MoveDestination::page(kPageThree, 0, 1);
  // The expected text is asked from the rule itself, given the same draft and captured layout, so
  // this test does not depend on the rule's wording. It checks that the carry passes the refusal
  // on.
  const auto refusal = model::QualifiedWidgetAnchors::refusalForPlacing(kCalendar.id, kPageThree, 0, 1, 2, 2,
                                                                        model->draft().editor().get()->current(),
                                                                        &model->readSession().capture.get()->layout);
  ASSERT_TRUE(refusal);
  report(destination);
  EXPECT_EQ(model->draft().itemTarget.get(), std::nullopt);
  EXPECT_EQ(model->draft().blockedWidgetTarget.get(),
            (WidgetTargetFeedback{destination, model::CellRect{0, 1, 2, 2}, refusal->message}));
}

TEST_F(ItemCarryTest, WidgetTargetsTheRulesAccept) {
  // Row 0 of the same page is accepted where row 1 was refused by the anchor rule in the test
  // above. The App Bank has no cells and takes the widget as well.
  for (const MoveDestination& destination : {MoveDestination::page(kPageThree, 0, 0), MoveDestination::bank()}) {
    pickUp(kCalendar);
    report(destination);
    EXPECT_EQ(model->draft().itemTarget.get(), destination);
    EXPECT_EQ(model->draft().blockedWidgetTarget.get(), std::nullopt);
    model->draft().clearCarryAndSelection();
  }
}

TEST_F(ItemCarryTest, WidgetNamesComeFromTheSessionLabelsFirstAndFallBackToWidget) {
  // Labels are looked up by widget ID. The one set here takes the place of the name Calendar that
  // the other refusals show.
  model->readSession().widgetLabels.set({{kCalendar.id, model::WidgetAppLabel{"Family Calendar", false}}});
  pickUp(kCalendar);
  report(MoveDestination::dock(0));
  EXPECT_EQ(model->draft().editMessage.get(),
            "Family Calendar can't be placed in the Dock. Move it to a supported Home Screen position or App Bank.");
  model->draft().clearCarryAndSelection();
  // Emptied so that the session labels cannot supply a name for the widget in the next layout.
  model->readSession().widgetLabels.set({});

  load(captureBoard());
  pickUp(Item::widget("w"));
  report(MoveDestination::dock(0));
  EXPECT_EQ(model->draft().editMessage.get(),
            "Widget can't be placed in the Dock. Move it to a supported Home Screen position or App Bank.");
  // Nothing is placed at this cell, but an item of unknown size might reach it, so the page is
  // refused as a whole.
  report(MoveDestination::page("p2", 2, 0));
  EXPECT_EQ(model->draft().editMessage.get(),
            "Widget can't be placed on Home page 2 because it contains items with unresolved cell sizes. Choose a "
            "resolved page or move it to App Bank.");
}

TEST_F(ItemCarryTest, AWidgetMovedOverItsOwnCellsDoesNotOverlapItself) {
  // The widget covers columns 0 to 1 and rows 0 to 1. Moved to column 1, row 1 it would cover
  // columns 1 to 2 and rows 1 to 2, and the one shared cell, (1, 1), is its own. The app at (4, 5)
  // is well out of the way.
  load(tt::LayoutBuilder({5, 6}, 4).apps({"a"}).widget("w").page(
      "p1", {tt::at(Item::widget("w"), 0, 0, 2, 2), tt::at(Item::app("a"), 4, 5)}));
  pickUp(Item::widget("w"));
  report(MoveDestination::page("p1", 1, 1));
  EXPECT_EQ(model->draft().itemTarget.get(), MoveDestination::page("p1", 1, 1));
  EXPECT_EQ(model->draft().blockedWidgetTarget.get(), std::nullopt);
}

// ---- The drop ---------------------------------------------------------------------------------

TEST_F(ItemCarryTest, ADropMovesTheItemAdvancesTheRevisionOnceAndEndsTheCarry) {
  pickUp(kNotes);
  const MoveDestination target = MoveDestination::page(kPageThree, 0, 0);
  report(target);
  model->draft().editMessage.set("earlier");
  const uint64_t revision = model->sessionRevision();
  // Called without a destination, the drop uses the target published by the last report.
  model->draft().dropItem();
  // The move and the end of the carry count as a single step of the session.
  EXPECT_EQ(model->sessionRevision(), revision + 1);
  const auto placed = tt::placementOf(model->draft().editor().get()->current(), kNotes);
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->pageID, kPageThree);
  EXPECT_EQ(placed->placement.cells, (model::CellRect{0, 0, 1, 1}));
  EXPECT_TRUE(model->draft().editor().get()->canUndo());
  EXPECT_EQ(model->draft().itemPickup.get(), std::nullopt);
  EXPECT_EQ(model->draft().itemCarryID.get(), std::nullopt);
  EXPECT_EQ(model->draft().itemTarget.get(), std::nullopt);
  // The cached verdict was made for the layout before the drop, so it has to go together with the
  // carry.
  EXPECT_EQ(model->draft().cachedItemMoveTarget, std::nullopt);
  // The fixture's session is not a practice session, so the drop reports no learner's step.
  EXPECT_EQ(model->practice().successfulPracticeAction.get(), std::nullopt);
}

TEST_F(ItemCarryTest, RefusedDropsKeepTheCarry) {
  // Without a destination and a target nothing happens.
  pickUp(kNotes);
  // A copy of the whole editor, Undo history included, so a refused drop that left an empty edit
  // behind would be noticed.
  const auto before = *model->draft().editor().get();
  model->draft().dropItem();
  EXPECT_EQ(*model->draft().editor().get(), before);
  EXPECT_TRUE(model->draft().itemPickup.get());
  EXPECT_EQ(model->draft().editMessage.get(), std::nullopt);

  // A widget over a refused target shows its feedback again, and nothing else.
  model->draft().clearCarryAndSelection();
  pickUp(kCalendar);
  // No report came before this drop, so the destination handed in has to be judged by the drop
  // itself.
  model->draft().dropItem(MoveDestination::dock(1));
  EXPECT_EQ(*model->draft().editor().get(), before);
  EXPECT_TRUE(model->draft().itemPickup.get());
  EXPECT_EQ(model->draft().editMessage.get(),
            "Calendar can't be placed in the Dock. Move it to a supported Home Screen position or App Bank.");

  // The draft changed under the carry.
  model->draft().clearCarryAndSelection();
  pickUp(kNotes);
  report(MoveDestination::page(kPageThree, 0, 0));
  editDraft(Item::app("sample-camera"), MoveDestination::page(kPageThree, 0, 5));
  // Copied after the intruding edit, so the comparison below asks whether the drop added anything
  // on top of it.
  const auto edited = *model->draft().editor().get();
  const uint64_t revision = model->sessionRevision();
  // A stale drop is handled differently from a stale report: the report ends the carry silently,
  // while the drop shows a message and leaves the item held with its target.
  model->draft().dropItem();
  EXPECT_EQ(model->draft().editMessage.get(), "This item could not be moved.");
  EXPECT_EQ(*model->draft().editor().get(), edited);
  EXPECT_EQ(model->sessionRevision(), revision);
  EXPECT_TRUE(model->draft().itemPickup.get());
  EXPECT_EQ(model->draft().itemTarget.get(), MoveDestination::page(kPageThree, 0, 0));
}

TEST_F(ItemCarryTest, WithAFolderOpenOnlyAnItemFromAFolderIsDropped) {
  pickUp(kNotes);
  model->draft().openFolder.set(editor::FolderViewingSession::open(model->draft().editor().get()->current().folders[0],
                                                                   editor::FolderViewingAnchor::homePage(kPageOne)));
  const auto before = *model->draft().editor().get();
  // The notes app was picked up from outside the folder, so the drop does nothing while the folder
  // is open, even though the same destination is accepted when it is closed.
  model->draft().dropItem(MoveDestination::page(kPageThree, 0, 0));
  EXPECT_EQ(*model->draft().editor().get(), before);
  EXPECT_TRUE(model->draft().itemPickup.get());

  // The refused drop left the notes app held, and it has to be released before the maps app can be
  // picked up.
  model->draft().clearCarryAndSelection();
  pickUp(Item::app("sample-maps"));
  ASSERT_TRUE(model->draft().itemPickup.get());
  model->draft().dropItem(MoveDestination::page(kPageThree, 0, 0));
  // The maps app comes out of the folder, so the same destination now ends the carry and places
  // the app on the page.
  EXPECT_EQ(model->draft().itemPickup.get(), std::nullopt);
  EXPECT_EQ(tt::placementOf(model->draft().editor().get()->current(), Item::app("sample-maps"))->pageID, kPageThree);
}

TEST_F(ItemCarryTest, AnAppTakenOutOfTheOpenFolderLeavesItOpenWhileTheFolderStays) {
  const Item maps = Item::app("sample-maps");
  model->draft().openFolderAt("sample-tools");
  // Opening the folder also starts naming it, and a press would first commit that name. Cancelling
  // keeps a rename out of this test.
  model->draft().cancelFolderNaming();
  pickUp(maps);
  model->draft().dropItem(MoveDestination::page(kPageThree, 0, 0));
  ASSERT_EQ(tt::placementOf(model->draft().editor().get()->current(), maps)->pageID, kPageThree);
  ASSERT_TRUE(model->draft().openFolder.get());
  EXPECT_EQ(model->draft().openFolder.get()->folderID(), "sample-tools");

  // The folder's last app leaves: the folder goes, and the viewer closes.
  pickUp(Item::app("sample-weather"));
  // Goes to column 1, because the maps app dropped before now holds column 0 of that row.
  model->draft().dropItem(MoveDestination::page(kPageThree, 1, 0));
  EXPECT_EQ(model->draft().openFolder.get(), std::nullopt);
  EXPECT_EQ(model->draft().itemPickup.get(), std::nullopt);
}

TEST_F(ItemCarryTest, TheCarriedNewFolderIsPlacedInOneEdit) {
  startNewFolder(kNotes);
  // A new folder that is not open counts as carried from the moment it exists, without a pickup of
  // its own.
  ASSERT_EQ(model->draft().carriedItem(), Item::folder("new-folder"));
  const MoveDestination free = MoveDestination::page(kPageThree, 0, 0);
  report(free);
  EXPECT_EQ(model->draft().itemTarget.get(), free);
  // Targets for the new folder are worked out on each report and leave no cache entry, unlike
  // those of a carry with an identity.
  EXPECT_EQ(model->draft().cachedItemMoveTarget, std::nullopt);
  report(MoveDestination::page(kPageThree, 2, 0));
  EXPECT_EQ(model->draft().itemTarget.get(), std::nullopt);

  const uint64_t revision = model->sessionRevision();
  // The last report withdrew the target, so the destination has to be passed in here.
  model->draft().dropItem(free);
  // Adding the folder, moving the app into it and ending the creation must reach the session as
  // one change, so that one Undo step is enough to take it back.
  EXPECT_EQ(model->sessionRevision(), revision + 1);
  EXPECT_EQ(model->draft().folderCreation().get(), std::nullopt);
  const auto placed = tt::placementOf(model->draft().editor().get()->current(), Item::folder("new-folder"));
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->pageID, kPageThree);
  EXPECT_EQ(model->draft().carriedItem(), std::nullopt);
}

TEST_F(ItemCarryTest, TheNewFolderMayBePlacedOnlyWhileNothingIsCarriedAndNoFolderIsOpen) {
  const MoveDestination free = MoveDestination::page(kPageThree, 0, 0);
  // The spot itself is free; the answer is no because there is no new folder to place yet.
  EXPECT_FALSE(model->draft().canPlaceNewFolder(free));
  startNewFolder(kNotes);
  EXPECT_TRUE(model->draft().canPlaceNewFolder(free));
  EXPECT_TRUE(model->draft().canPlaceNewFolder(MoveDestination::bank()));
  EXPECT_FALSE(model->draft().canPlaceNewFolder(MoveDestination::page(kPageThree, 2, 0)));
  EXPECT_FALSE(model->draft().canPlaceNewFolder(MoveDestination::dock(0)));

  // Set directly, because pickUpItem starts nothing while a new folder is waiting closed. Each
  // obstacle is removed before the next is set, so each is seen to block the placement by itself.
  model->draft().itemPickup.set(
      editor::ItemMoveSession::make(Item::app("sample-mail"), *model->draft().workingLayout()));
  EXPECT_FALSE(model->draft().canPlaceNewFolder(free));
  model->draft().itemPickup.set(std::nullopt);
  model->draft().groupPickup.set(editor::ItemGroupMoveSession::make(
      {Item::app("sample-mail")}, editor::ItemGroupSource::page("sample-home-two"), *model->draft().workingLayout()));
  EXPECT_FALSE(model->draft().canPlaceNewFolder(free));
  model->draft().groupPickup.set(std::nullopt);
  // An open new folder is being filled, not carried, so it cannot be placed until it is closed.
  model->draft().openFolder.set(editor::FolderViewingSession::open(*model->draft().folderCreationFolder(),
                                                                   editor::FolderViewingAnchor::homePage(kPageOne)));
  EXPECT_FALSE(model->draft().canPlaceNewFolder(free));
}

// The same fixture in a practice session, where successful drops are also reported as steps of the
// walkthrough.
class PracticeCarryTest : public ItemCarryTest {
 protected:
  PracticeCarryTest() : ItemCarryTest(true) {}
};

TEST_F(PracticeCarryTest, DropsReportTheLearnersStep) {
  using Placed = WorkspacePracticeAction::PlacedItem;
  struct Case {
    std::string name;
    Item item;
    bool inBank;
    MoveDestination destination;
    // Empty where the drop succeeds but is not a step that the practice session reports.
    std::optional<WorkspacePracticeAction> step;
  };
  const Item mail = Item::app("sample-mail");
  // In Placed, the second value is true for a drop into the App Bank and the third for an item
  // picked up there. The Dock drop and the one that changes nothing end the carry as well, but
  // report no step.
  const std::vector<Case> cases = {
      {"page", mail, false, MoveDestination::page(kPageThree, 0, 0),
       WorkspacePracticeAction{Placed{mail, false, false}}},
      {"bank", mail, false, MoveDestination::bank(), WorkspacePracticeAction{Placed{mail, true, false}}},
      {"from the bank", mail, true, MoveDestination::page(kPageThree, 0, 0),
       WorkspacePracticeAction{Placed{mail, false, true}}},
      {"dock", mail, false, MoveDestination::dock(0), std::nullopt},
      {"unchanged", mail, false, MoveDestination::page("sample-home-two", 0, 0), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(makeWalkthroughSampleLayout());
    // A step reported by the case before would otherwise still be here and could pass for the
    // result of this one.
    model->practice().successfulPracticeAction.set(std::nullopt);
    if (c.inBank) {
      // The flag given to pickUp only says where the press took place. The app is really moved to
      // the App Bank first, and before the pickup, since an edit made after it would leave the
      // carry stale.
      editDraft(c.item, MoveDestination::bank());
    }
    pickUp(c.item, c.inBank);
    model->draft().dropItem(c.destination);
    ASSERT_EQ(model->draft().itemPickup.get(), std::nullopt);
    const auto& event = model->practice().successfulPracticeAction.get();
    // The event wraps the action, and only the action is compared, so other details of the event
    // do not matter here.
    EXPECT_EQ(event ? std::optional(event->action) : std::nullopt, c.step);
  }

  load(makeWalkthroughSampleLayout());
  startNewFolder(kNotes);
  model->draft().dropItem(MoveDestination::page(kPageThree, 0, 0));
  ASSERT_TRUE(model->practice().successfulPracticeAction.get());
  EXPECT_EQ(model->practice().successfulPracticeAction.get()->action,
            WorkspacePracticeAction{WorkspacePracticeAction::Simple::placedNewFolder});
}

// ---- Pickups ------------------------------------------------------------------------------------

TEST_F(ItemCarryTest, APickupStartsACarryWithItsGripAndFrame) {
  struct Case {
    Item item;
    // Set for apps only. A folder or a widget starts its carry without a stored frame size.
    std::optional<model::Size> frameSize;
  };
  for (const Case& c : std::vector<Case>{
           {kNotes, model::Size{60, 80}}, {Item::folder("sample-tools"), std::nullopt}, {kCalendar, std::nullopt}}) {
    // This line and the two after it leave traces of an earlier carry, and the pickup is expected
    // to clear each of them.
    model->draft().editMessage.set("earlier");
    model->draft().blockedWidgetTarget.set(WidgetTargetFeedback{MoveDestination::bank(), std::nullopt, "x"});
    model->draft().cachedItemMoveTarget = CachedItemMoveTarget{};
    pickUp(c.item, true);
    ASSERT_TRUE(model->draft().itemPickup.get());
    EXPECT_EQ(model->draft().itemPickup.get()->item(), c.item);
    EXPECT_TRUE(model->draft().itemCarryID.get());
    EXPECT_EQ(model->draft().carriedAppFrameSize.get(), c.frameSize);
    // The grip is the press point as a fraction of the frame: (115 - 100) / 60 = 0.25 across and
    // (220 - 200) / 80 = 0.25 down.
    EXPECT_EQ(model->draft().itemGripFraction, (model::Point{0.25, 0.25}));
    EXPECT_EQ(model->draft().carriedPointerMotion.point().get(), (model::Point{115, 220}));
    EXPECT_TRUE(model->draft().carriedItemInBank.get());
    EXPECT_EQ(model->draft().cachedItemMoveTarget, std::nullopt);
    EXPECT_EQ(model->draft().blockedWidgetTarget.get(), std::nullopt);
    EXPECT_EQ(model->draft().editMessage.get(), std::nullopt);
    EXPECT_EQ(model->draft().carriedItem(), c.item);
    model->draft().clearCarryAndSelection();
  }
}

TEST_F(ItemCarryTest, PressesThatStartNothing) {
  struct Case {
    std::string name;
    std::function<void(WorkspaceModel&)> setUp;
    Item item;
    model::Rect frame;
  };
  // The first two frames have no width or no height, so a grip fraction cannot be worked out from
  // them. The others have a usable frame, but the item is not in the draft, the model is busy, or
  // another gesture or edit is in progress.
  const std::vector<Case> cases = {
      {"zero width", [](WorkspaceModel&) {}, kNotes, model::Rect{0, 0, 0, 60}},
      {"zero height", [](WorkspaceModel&) {}, kNotes, model::Rect{0, 0, 60, 0}},
      {"unknown item", [](WorkspaceModel&) {}, Item::app("nowhere"), kFrame},
      {"applying", [](WorkspaceModel& m) { m.apply().isApplying.set(true); }, kNotes, kFrame},
      {"confirming", [](WorkspaceModel& m) { m.apply().confirmingWrite.set(true); }, kNotes, kFrame},
      {"artwork", [](WorkspaceModel& m) { m.readSession().preparingArtwork.set(true); }, kNotes, kFrame},
      {"page rename", [](WorkspaceModel& m) { m.draft().setPageRenameID(kPageOne); }, kNotes, kFrame},
      {"page drag",
       [](WorkspaceModel& m) {
         // A page is being dragged here, and one drag has to end before another can begin.
         m.draft().pagePickup.set(editor::PageReorderSession::make({kPageOne, kPageThree}, kPageOne));
       },
       kNotes, kFrame},
      {"folder naming", [](WorkspaceModel& m) { m.draft().setFolderNaming(true); }, kNotes, kFrame},
      {"closed new folder",
       [](WorkspaceModel& m) {
         // The folder exists but is not open, so it counts as the carried thing itself and no
         // second item may be picked up.
         m.draft().setFolderCreation(editor::FolderCreationSession(m.draft().editor().get()->current(), "new-folder"));
       },
       kNotes, kFrame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(makeWalkthroughSampleLayout());
    c.setUp(*model);
    model->draft().pickUpItem(c.item, false, {1, 1}, c.frame);
    EXPECT_EQ(model->draft().itemPickup.get(), std::nullopt);
    EXPECT_EQ(model->draft().itemCarryID.get(), std::nullopt);
    // These presses are ignored without an explanation, unlike an unsuitable item pressed over an
    // open folder.
    EXPECT_EQ(model->draft().editMessage.get(), std::nullopt);
    // Each state is reset after each case, whichever case had set it, so the next one begins from
    // an idle model.
    model->apply().isApplying.set(false);
    model->apply().confirmingWrite.set(false);
    model->readSession().preparingArtwork.set(false);
    model->draft().cancelPageRename();
    model->draft().pagePickup.set(std::nullopt);
    model->draft().cancelFolderNaming();
    model->draft().clearCarryAndSelection();
  }
}

TEST_F(ItemCarryTest, PressingTheHeldItemAgainKeepsTheFirstCarry) {
  pickUp(kNotes);
  const auto carry = model->draft().itemCarryID.get();
  pickUp(kNotes);
  // A different item is ignored just like the held one, so a second press can neither replace the
  // carry nor give it a new identity.
  pickUp(Item::app("sample-mail"));
  EXPECT_EQ(model->draft().itemCarryID.get(), carry);
  EXPECT_EQ(model->draft().itemPickup.get()->item(), kNotes);
}

TEST_F(ItemCarryTest, OverAnOpenFolderOnlyAppsForAFolderSlotArePickedUp) {
  const std::string refusal = "Choose a Home Screen, App Bank or Dock app for an empty folder slot.";
  const auto tools = editor::FolderViewingSession::open(model->draft().editor().get()->current().folders[0],
                                                        editor::FolderViewingAnchor::homePage(kPageOne));
  struct Case {
    Item item;
    bool picked;
  };
  // The first three are apps and may fill a slot in an existing folder, the Dock app included. A
  // widget and a folder cannot go into a folder and get the refusal text.
  for (const Case& c : std::vector<Case>{{Item::app("sample-phone"), true},
                                         {Item::app("sample-maps"), true},
                                         {kNotes, true},
                                         {kCalendar, false},
                                         {Item::folder("sample-tools"), false}}) {
    SCOPED_TRACE(c.item.id);
    model->draft().openFolder.set(tools);
    pickUp(c.item);
    EXPECT_EQ(model->draft().itemPickup.get().has_value(), c.picked);
    EXPECT_EQ(model->draft().editMessage.get(), c.picked ? std::nullopt : std::optional(refusal));
    // A refused press leaves the folder open, and so does an accepted one.
    EXPECT_EQ(model->draft().openFolder.get(), tools);
    model->draft().clearCarryAndSelection();
    // Reset by hand, so that the refusal of one case cannot be taken for the result of the next.
    model->draft().editMessage.set(std::nullopt);
  }

  // Apps for a new folder come from Home Screen pages or the App Bank only.
  startNewFolder(kNotes);
  // The open folder is now the one being created. The same Dock app that was accepted over the
  // existing folder is therefore refused.
  model->draft().openFolder.set(editor::FolderViewingSession::open(*model->draft().folderCreationFolder(),
                                                                   editor::FolderViewingAnchor::homePage(kPageOne)));
  pickUp(Item::app("sample-phone"));
  EXPECT_EQ(model->draft().itemPickup.get(), std::nullopt);
  EXPECT_EQ(model->draft().editMessage.get(), refusal);
  // The refused press left nothing held, so this pickup can follow without clearing anything
  // first.
  pickUp(Item::app("sample-mail"));
  EXPECT_TRUE(model->draft().itemPickup.get());
  EXPECT_EQ(model->draft().carriedItem(), Item::app("sample-mail"));
}

TEST_F(ItemCarryTest, APressOverTheOpenFolderCommitsItsNameFirst) {
  model->draft().openFolderAt("sample-tools");
  ASSERT_TRUE(model->draft().folderNaming().get());
  // A name of blanks cannot be committed, so naming goes on and the press that would have ended it
  // starts no carry.
  model->draft().setFolderNameDraft("   ");
  pickUp(kNotes);
  EXPECT_TRUE(model->draft().folderNaming().get());
  EXPECT_EQ(model->draft().itemPickup.get(), std::nullopt);

  model->draft().setFolderNameDraft("Utilities");
  pickUp(kNotes);
  EXPECT_FALSE(model->draft().folderNaming().get());
  // The rename is an edit of the draft and has to be finished before the carry is made, because an
  // edit after the pickup would make the carry stale.
  EXPECT_EQ(model->draft().editor().get()->current().folders[0].displayName, "Utilities");
  ASSERT_TRUE(model->draft().itemPickup.get());
  // The carry is made on the renamed draft, so it is not stale.
  report(MoveDestination::page(kPageThree, 0, 0));
  EXPECT_EQ(model->draft().itemTarget.get(), MoveDestination::page(kPageThree, 0, 0));
}

TEST_F(ItemCarryTest, CarriedItemIsTheNewFolderOnlyWhileNoFolderIsOpen) {
  EXPECT_EQ(model->draft().carriedItem(), std::nullopt);
  startNewFolder(kNotes);
  EXPECT_EQ(model->draft().carriedItem(), Item::folder("new-folder"));
  model->draft().openFolder.set(editor::FolderViewingSession::open(*model->draft().folderCreationFolder(),
                                                                   editor::FolderViewingAnchor::homePage(kPageOne)));
  // Once open, the new folder is being filled and is no longer the thing under the pointer.
  EXPECT_EQ(model->draft().carriedItem(), std::nullopt);
  // The folder is still open here. Holding a group does not make carriedItem name anything either,
  // since it speaks of a single item.
  model->draft().groupPickup.set(editor::ItemGroupMoveSession::make(
      {Item::app("sample-mail")}, editor::ItemGroupSource::page("sample-home-two"), *model->draft().workingLayout()));
  EXPECT_EQ(model->draft().carriedItem(), std::nullopt);
}

// ---- The marquee ----------------------------------------------------------------------------------

TEST_F(ItemCarryTest, AMarqueePicksItsItemsUpAsAGroup) {
  const auto source = editor::ItemGroupSource::page(kPageOne);
  // The selection starts as a rectangle without size at the press point, with no items and no
  // frames.
  model->draft().beginMarqueeSelection(source, {5, 6});
  ASSERT_EQ(model->draft().marqueeSelection.get(), (ItemGroupMarqueePresentation{source, {5, 6, 0, 0}, {}, {}}));

  const ItemGroupMarqueePresentation drawn{
      source, {5, 6, 100, 50}, {kNotes, Item::app("sample-messages")}, {{0, 0, 10, 10}, {20, 0, 10, 10}}};
  int published = 0;
  auto watch = model->draft().marqueeSelection.subscribe([&](const auto&) { ++published; });
  // Leaves out whatever the subscription itself delivered, so the count covers the four updates
  // that follow.
  published = 0;
  // Of the four updates just the first is published. The second repeats the same values, and the
  // last two name a source other than the one the marquee began on.
  model->draft().updateMarqueeSelection(source, drawn.rect, drawn.items, drawn.selectedFrames);
  model->draft().updateMarqueeSelection(source, drawn.rect, drawn.items, drawn.selectedFrames);
  model->draft().updateMarqueeSelection(editor::ItemGroupSource::page(kPageThree), {}, {}, {});
  model->draft().updateMarqueeSelection(editor::ItemGroupSource::bank(), {}, {}, {});
  EXPECT_EQ(published, 1);
  EXPECT_EQ(model->draft().marqueeSelection.get(), drawn);

  // An end reported for another source is ignored as well, and the selection stays as it was
  // drawn.
  model->draft().endMarqueeSelection(editor::ItemGroupSource::dock("dock"), true, {40, 50});
  EXPECT_EQ(model->draft().marqueeSelection.get(), drawn);
  model->draft().editMessage.set("earlier");
  model->draft().endMarqueeSelection(source, true, {40, 50});
  EXPECT_EQ(model->draft().marqueeSelection.get(), std::nullopt);
  ASSERT_TRUE(model->draft().groupPickup.get());
  // The group keeps the items in the order in which the marquee listed them.
  EXPECT_EQ(model->draft().groupPickup.get()->items(), drawn.items);
  EXPECT_TRUE(model->draft().itemCarryID.get());
  // A group has no single frame to measure a grip in, so it is held at its middle.
  EXPECT_EQ(model->draft().itemGripFraction, (model::Point{0.5, 0.5}));
  EXPECT_EQ(model->draft().carriedPointerMotion.point().get(), (model::Point{40, 50}));
  EXPECT_TRUE(model->draft().carriedItemInBank.get());
  EXPECT_EQ(model->draft().editMessage.get(), std::nullopt);
  // Filled only when the group is taken out of a folder that is being created. These apps come
  // from a page, so there is nothing to put back.
  EXPECT_EQ(model->draft().draftBeforeGroupRelease, std::nullopt);
}

TEST_F(ItemCarryTest, AnEmptyMarqueeHoldsNothing) {
  const auto source = editor::ItemGroupSource::bank();
  model->draft().beginMarqueeSelection(source, {5, 6});
  // No update came in between, so there are no items. The selection is removed and no carry
  // begins, not even one with an identity but nothing in it.
  model->draft().endMarqueeSelection(source, true, {5, 6});
  EXPECT_EQ(model->draft().marqueeSelection.get(), std::nullopt);
  EXPECT_EQ(model->draft().groupPickup.get(), std::nullopt);
  EXPECT_EQ(model->draft().itemCarryID.get(), std::nullopt);
}

TEST_F(ItemCarryTest, MarqueesThatDoNotStart) {
  const auto tools = editor::FolderViewingSession::open(model->draft().editor().get()->current().folders[0],
                                                        editor::FolderViewingAnchor::homePage(kPageOne));
  struct Case {
    std::string name;
    std::function<void(WorkspaceModel&)> setUp;
    editor::ItemGroupSource source;
  };
  // An open folder covers pages and App Bank alike, so a marquee on either does not start. The
  // workspace source is tried with a new folder that is still closed.
  const std::vector<Case> cases = {
      {"busy", [](WorkspaceModel& m) { m.apply().isApplying.set(true); }, editor::ItemGroupSource::page(kPageOne)},
      {"page on an open folder", [&](WorkspaceModel& m) { m.draft().openFolder.set(tools); },
       editor::ItemGroupSource::page(kPageOne)},
      {"bank on an open folder", [&](WorkspaceModel& m) { m.draft().openFolder.set(tools); },
       editor::ItemGroupSource::bank()},
      {"item held", [&](WorkspaceModel&) { pickUp(kNotes); }, editor::ItemGroupSource::page(kPageOne)},
      {"closed new folder", [&](WorkspaceModel&) { startNewFolder(kNotes); }, editor::ItemGroupSource::workspace()},
      {"page rename", [](WorkspaceModel& m) { m.draft().setPageRenameID(kPageOne); },
       editor::ItemGroupSource::page(kPageOne)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(makeWalkthroughSampleLayout());
    c.setUp(*model);
    model->draft().beginMarqueeSelection(c.source, {1, 1});
    EXPECT_EQ(model->draft().marqueeSelection.get(), std::nullopt);
    // Undoes what the cases may have set, so that one case cannot be the reason the next marquee
    // does not start.
    model->apply().isApplying.set(false);
    model->draft().openFolder.set(std::nullopt);
    model->draft().cancelPageRename();
    model->draft().clearCarryAndSelection();
  }
}

TEST_F(ItemCarryTest, AMarqueeInTheOpenNewFolderTakesAppsOutAndAFailedGroupPutsThemBack) {
  startNewFolder(kNotes);
  // With the new folder open, a marquee over the workspace can select the apps already collected
  // in it.
  model->draft().openFolder.set(editor::FolderViewingSession::open(*model->draft().folderCreationFolder(),
                                                                   editor::FolderViewingAnchor::homePage(kPageOne)));
  const auto source = editor::ItemGroupSource::workspace();
  const auto before = model->draft().folderCreation().get();

  // Duplicated items make no group: the folder being created is left exactly as it was.
  model->draft().beginMarqueeSelection(source, {1, 1});
  // The same app twice, each with its own frame, gives a list that looks complete but from which
  // no group can be made.
  model->draft().updateMarqueeSelection(source, {1, 1, 9, 9}, {kNotes, kNotes}, {{}, {}});
  uint64_t revision = model->sessionRevision();
  model->draft().endMarqueeSelection(source, false, {9, 9});
  EXPECT_EQ(model->draft().groupPickup.get(), std::nullopt);
  EXPECT_EQ(model->draft().folderCreation().get(), before);
  // The app is first taken out of the new folder and then, as the group fails, put back. That
  // makes two steps, where the successful release below makes one.
  EXPECT_EQ(model->sessionRevision(), revision + 2);

  model->draft().beginMarqueeSelection(source, {1, 1});
  model->draft().updateMarqueeSelection(source, {1, 1, 9, 9}, {kNotes}, {{}});
  // Read again, because the failed attempt has moved the revision even though the folder looks the
  // same.
  revision = model->sessionRevision();
  model->draft().endMarqueeSelection(source, false, {9, 9});
  ASSERT_TRUE(model->draft().groupPickup.get());
  EXPECT_EQ(model->sessionRevision(), revision + 1);
  // The app has left the new folder for the group, but the creation itself goes on with an empty
  // folder.
  EXPECT_TRUE(model->draft().folderCreation().get()->collected().empty());
  // The creation as it was before the app left is kept, so the folder can be restored to that
  // state.
  EXPECT_EQ(model->draft().draftBeforeGroupRelease, before);
}

}  // namespace
}  // namespace tessaloom::workspace
