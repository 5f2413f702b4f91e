/*
 * Drives the draft of a WorkspaceModel through picking up, reporting, dropping and clearing a held
 * group or item, and checks the state it publishes. The tests load a layout, put a pickup session
 * and a carry identity into the draft by hand, then call one draft operation and compare the
 * published fields. Most are tables of cases, with a new model for each case so that no draft
 * state passes from one to the next. Order matters: a pickup session is made on the working layout
 * of that moment, so an edit made afterwards leaves it out of date, which several cases rely on.
 * Session revision and announcement counts tell a real change from a repeated or refused one.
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
#include "platform/plist/PlistCodec.h"
#include "test-support/DraftStoreFixtures.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePersistenceFixtures.h"

namespace tessaloom::workspace {
namespace {

namespace tt = tessaloom::testing;
using editor::FolderViewingAnchor;
using editor::FolderViewingSession;
using editor::ItemGroupDestination;
using editor::ItemGroupMovePlan;
using editor::ItemGroupSource;
using model::Item;

// The tests expect this exact text in editMessage when a drop is refused without widget feedback,
// and when an App Bank folder opens under a group that cannot go into it.
constexpr const char* kDoesNotFit = "This group does not fit here.";

// Counts the assignments a published field announces after it was subscribed.
template <class T>
class Announcements {
 public:
  // The callback captures `this`, so the object must stay at its address for as long as the
  // subscription lives; declare it as a local and don't copy or move it.
  explicit Announcements(const exec::Published<T>& field)
      : subscription_(field.subscribe([this](const T&) { ++count_; })) {
    // Drops whatever was counted while subscribing, so a call made with the current value during
    // subscribe() is not taken for an assignment.
    count_ = 0;
  }
  int count() const { return count_; }

 private:
  // Must be declared before the subscription: members are initialised in declaration order, so the
  // counter exists before the callback can first run, and it is destroyed after the subscription
  // has gone.
  int count_ = 0;
  typename exec::Published<T>::Subscription subscription_;
};

// A 4 x 6 Read: p1 holds app a, folder f (c, d, e) and the 2 x 2 widget w at row 2; p2
// holds apps i to r from its first cell on; p3 is empty; b in the Dock; app g and the
// folder bf (h) in the App Bank. `folderPageLimit` is the phone's folder page maximum.
model::Layout captureRead(std::optional<int64_t> folderPageLimit = std::nullopt) {
  const std::vector<std::string> secondPage = {"i", "j", "k", "l", "m", "n", "o", "p", "q", "r"};
  std::vector<model::Placement> second;
  for (size_t n = 0; n < secondPage.size(); ++n) {
    // Fills the four columns row by row. The tenth app, r, has n = 9 and lands in column 1, row 2,
    // so cell 0, 0 is taken and the last row in use is only half full.
    second.push_back(tt::at(Item::app(secondPage[n]), static_cast<int64_t>(n % 4), static_cast<int64_t>(n / 4)));
  }
  // Every app placed below has to be listed here, including those in folders, the Dock and the App
  // Bank. The letter f is left out because it is the folder's id.
  std::vector<std::string> apps = {"a", "b", "c", "d", "e", "g", "h"};
  apps.insert(apps.end(), secondPage.begin(), secondPage.end());
  model::Layout layout = tt::LayoutBuilder({4, 6}, 4)
                             .apps(apps)
                             .folder("f", "Folder", {{"c", "d", "e"}})
                             .folder("bf", "Bank", {{"h"}})
                             .widget("w", "small")
                             .page("p1", {tt::at(Item::app("a"), 0, 0), tt::at(Item::folder("f"), 1, 0),
                                          tt::at(Item::widget("w"), 0, 2, 2, 2)})
                             .page("p2", second)
                             .page("p3", {})
                             .dock({Item::app("b")})
                             .bank({Item::app("g"), Item::folder("bf")});
  // Has to come before the metrics are set, because the next step writes through `acquisition`
  // without checking it.
  layout = tt::asRead(std::move(layout));
  // Without a limit the metrics stay as asRead left them. With one, they are replaced by a binary
  // plist that carries the limit as an integer.
  if (folderPageLimit) {
    layout.acquisition->reportedMetrics =
        model::Bytes(plist::writeBinary(tt::metricsWithFolderPageLimit(plist::Value::integer(*folderPageLimit))));
  }
  return layout;
}

// Keeps the order of the ids. Tests depend on it: the last app of a list decides which folder page
// is shown after a drop.
std::vector<Item> apps(const std::vector<std::string>& ids) {
  std::vector<Item> items;
  for (const auto& id : ids) items.push_back(Item::app(id));
  return items;
}

// On the sample layout: two apps of the fourth page, and where they fit or not.
const std::vector<Item> kFourthPageApps = apps({"sample-youtube", "sample-spotify"});
// The source has to match where kFourthPageApps really sit, since the pickup session is made from
// both together.
const ItemGroupSource kFourthPage = ItemGroupSource::page("sample-home-four");
// Column comes before row, both counted from zero. Two apps fit from here on, which the first plan
// confirms with two placements.
const ItemGroupDestination kFreeCells = ItemGroupDestination::page("sample-home-three", 0, 0);
// On the same page as the free cells, so a refusal here comes from the cell and not from the page.
const ItemGroupDestination kTakenCell = ItemGroupDestination::page("sample-home-three", 2, 0);

// Gives the tests a harness and the steps to reach a carry without a gesture. The pickup helpers
// write the draft's fields directly, so they also work in states such as a running folder
// creation.
class GroupCarryTest : public ::testing::Test {
 protected:
  // Loads `read` into a new model and returns it. The practice flag has to be set before make(),
  // which takes the dependencies over.
  std::shared_ptr<WorkspaceModel> open(const model::Layout& read, bool practice = false) {
    WorkspaceModelDependencies dependencies = harness.dependencies();
    dependencies.isPracticeSession = practice;
    std::shared_ptr<WorkspaceModel> model = harness.make(std::move(dependencies));
    tt::loadRead(*model, read);
    return model;
  }
  std::shared_ptr<WorkspaceModel> openSample(bool practice = false) {
    return open(makeWalkthroughSampleLayout(), practice);
  }

  // Holds `items` as a group picked up on the working layout, with a new carry identity.
  static void carryGroup(WorkspaceModel& model, const std::vector<Item>& items, const ItemGroupSource& source) {
    // The session is bound to the working layout as it is now. Call this after any setup that
    // changes the layout, or the group counts as picked up before an edit. A failed ASSERT in here
    // leaves only this helper, so the calling test still runs on.
    auto session = editor::ItemGroupMoveSession::make(items, source, *model.draft().workingLayout());
    ASSERT_TRUE(session.has_value());
    model.draft().groupPickup.set(std::move(session));
    // The identity is part of the plan cache's key. A new one for each pickup keeps a plan of an
    // earlier carry from answering for this one.
    model.draft().itemCarryID.set(crypto::Uuid::random());
  }
  static void carryItem(WorkspaceModel& model, const Item& item) {
    // A single item is held in itemPickup and a group in groupPickup. Both share itemCarryID.
    auto session = editor::ItemMoveSession::make(item, *model.draft().workingLayout());
    ASSERT_TRUE(session.has_value());
    model.draft().itemPickup.set(std::move(session));
    model.draft().itemCarryID.set(crypto::Uuid::random());
  }
  static void openFolderOn(WorkspaceModel& model, const std::string& folderID, FolderViewingAnchor anchor) {
    // Works on a copy, so the folders stay alive and unchanged while the loop sets openFolder.
    const model::Layout layout = *model.draft().workingLayout();
    for (const model::Folder& folder : layout.folders) {
      if (folder.id == folderID) model.draft().openFolder.set(FolderViewingSession::open(folder, anchor));
    }
    // An id that matches no folder leaves openFolder unset, and the test is told here instead of
    // failing later for an unclear reason.
    ASSERT_TRUE(model.draft().openFolder.get().has_value());
  }
  // Moves app a of the draft, as an edit made while something is held.
  static void editUnderTheCarry(WorkspaceModel& model) { tt::editDraft(model); }

  // One harness serves all models of a test. GoogleTest builds a new fixture for each test, so
  // nothing in it carries over to the next.
  tt::WorkspaceHarness harness;
};

// ---- The plan cache --------------------------------------------------------------------------

TEST_F(GroupCarryTest, ThePlanIsMadeOncePerCarryAndTarget) {
  // After a first plan, the cache entry is replaced by a marked copy (no placements): an
  // answer without placements came from the cache, one with placements was planned anew.
  struct Case {
    std::string name;
    // Gets the model and the marked entry before that entry is stored, so a case can change either
    // the key the draft will ask with or the contents of the cache.
    std::function<void(WorkspaceModel&, CachedGroupMoveTarget&)> change;
    bool fromCache;
  };
  // Three things make an entry unusable here: a key that differs in carry or target, a missing
  // plan, and a plan whose original layout is not the one being worked on. The new target at
  // column 0, row 3 has to fit as well, because each case asserts that a second plan exists.
  const std::vector<Case> cases = {
      {"the same carry and target", [](WorkspaceModel&, CachedGroupMoveTarget&) {}, true},
      {"another carry",
       [](WorkspaceModel& m, CachedGroupMoveTarget&) { m.draft().itemCarryID.set(crypto::Uuid::random()); }, false},
      {"another target",
       [](WorkspaceModel& m, CachedGroupMoveTarget&) {
         m.draft().groupTarget.set(ItemGroupDestination::page("sample-home-three", 0, 3));
       },
       false},
      {"an entry without a plan", [](WorkspaceModel&, CachedGroupMoveTarget& entry) { entry.plan.reset(); }, false},
      {"a plan made on another layout",
       [](WorkspaceModel&, CachedGroupMoveTarget& entry) { entry.plan->original = captureRead(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = openSample();
    carryGroup(*model, kFourthPageApps, kFourthPage);
    model->draft().groupTarget.set(kFreeCells);
    const std::optional<ItemGroupMovePlan> first = model->draft().groupMovePlan();
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->placements.size(), 2U);
    ASSERT_TRUE(model->draft().cachedGroupMoveTarget.has_value());
    // Asking for the plan is what fills the cache; setting the pickup and the target does not need
    // to.
    EXPECT_EQ(model->draft().cachedGroupMoveTarget->plan, first);

    CachedGroupMoveTarget marked = *model->draft().cachedGroupMoveTarget;
    marked.plan.value().placements.clear();
    // Has to run after the mark and before the entry is stored. Two cases alter this copy, and a
    // change made to it later would not reach the draft.
    c.change(*model, marked);
    model->draft().cachedGroupMoveTarget = marked;

    const std::optional<ItemGroupMovePlan> second = model->draft().groupMovePlan();
    ASSERT_TRUE(second.has_value());
    // With the key unchanged the marked copy comes back with 0 placements. In the other cases the
    // planner runs again and the answer has placements.
    EXPECT_EQ(second->placements.empty(), c.fromCache);
    if (!c.fromCache) {
      // The new plan replaced the entry, keyed by the carry and target of now.
      EXPECT_EQ(model->draft().cachedGroupMoveTarget,
                (CachedGroupMoveTarget{*model->draft().itemCarryID.get(), *model->draft().groupTarget.get(), second}));
    }
  }
}

// Covers the two halves of the cache key when one is absent. A missing target stops planning,
// while a missing identity stops only the storing.
TEST_F(GroupCarryTest, WithoutACarryIdentityNothingIsCachedAndWithoutATargetNothingIsPlanned) {
  auto model = openSample();
  carryGroup(*model, kFourthPageApps, kFourthPage);
  EXPECT_EQ(model->draft().groupMovePlan(), std::nullopt);  // no target
  EXPECT_EQ(model->draft().cachedGroupMoveTarget, std::nullopt);

  // The group stays held and only its identity is taken away, so the plan below is still made but
  // has no key to be stored under.
  model->draft().itemCarryID.set(std::nullopt);
  model->draft().groupTarget.set(kFreeCells);
  EXPECT_TRUE(model->draft().groupMovePlan().has_value());
  EXPECT_EQ(model->draft().cachedGroupMoveTarget, std::nullopt);

  // A refused target is stored, but without a plan, so it is planned again next time.
  model->draft().itemCarryID.set(crypto::Uuid::random());
  model->draft().groupTarget.set(kTakenCell);
  EXPECT_EQ(model->draft().groupMovePlan(), std::nullopt);
  ASSERT_TRUE(model->draft().cachedGroupMoveTarget.has_value());
  EXPECT_EQ(model->draft().cachedGroupMoveTarget->destination, kTakenCell);
  EXPECT_EQ(model->draft().cachedGroupMoveTarget->plan, std::nullopt);

  // Clearing drops the stored entry together with the pickup and the target, so a refused target's
  // entry does not outlive its carry.
  model->draft().clearCarryState();
  EXPECT_EQ(model->draft().cachedGroupMoveTarget, std::nullopt);
  EXPECT_EQ(model->draft().groupPickup.get(), std::nullopt);
  EXPECT_EQ(model->draft().groupTarget.get(), std::nullopt);
}

// A release from a folder being created changes that creation before the group is dropped. If the
// carry is then cleared, the copy from before the release has to return, or the released apps
// would be lost from the new folder.
TEST_F(GroupCarryTest, ClearingTheCarryPutsBackAFolderCreationSetAside) {
  for (const bool setAside : {true, false}) {
    SCOPED_TRACE(setAside ? "set aside" : "nothing set aside");
    const model::Layout read = captureRead();
    auto model = open(read);
    editor::FolderCreationSession before(read, "nf");
    // App g goes to page 0, slot 0 of the new folder, so `before` holds g and `released` does not.
    // The two sessions differ, and the comparison below can tell which one is current.
    before.collect(Item::app("g"), 0, 0);
    editor::FolderCreationSession released = before;
    released.release({Item::app("g")});
    model->draft().setFolderCreation(released);
    if (setAside) model->draft().draftBeforeGroupRelease = before;
    carryGroup(*model, {Item::app("g")}, ItemGroupSource::workspace());

    const uint64_t revision = model->sessionRevision();
    model->draft().clearCarryState();
    EXPECT_EQ(model->draft().folderCreation().get(), setAside ? before : released);
    // Putting the creation back counts as a change of the session, so the revision goes up by one.
    // Clearing a carry with nothing set aside leaves it alone.
    EXPECT_EQ(model->sessionRevision(), revision + (setAside ? 1 : 0));
    // Empty in both cases, so a later clear can't put the same creation back a second time.
    EXPECT_EQ(model->draft().draftBeforeGroupRelease, std::nullopt);
    EXPECT_EQ(model->draft().groupPickup.get(), std::nullopt);
  }
}

// ---- Pointer reports -------------------------------------------------------------------------

TEST_F(GroupCarryTest, EachReportPublishesTheTargetOrTheWidgetRefusal) {
  struct Case {
    std::string name;
    // The captured layout is used for cases that need widget w or the empty page p3.
    bool onCapture;  // else the sample layout
    std::vector<Item> items;
    ItemGroupSource source;
    std::optional<ItemGroupDestination> destination;
    bool accepted;
    // The feedback keeps the group's destination but gives the widget's own cells. With app i and
    // widget w reported at column 0, row 1, i takes that cell and w starts at column 1, row 1,
    // which the message counts from one as row 2, column 2.
    std::optional<WidgetTargetFeedback> feedback;
  };
  // The calendar pair shows the anchor rule. Row index 3 is row 4 in the message and is refused,
  // while index 4 is row 5 and is accepted. Refusals with no anchor at fault, such as a taken
  // cell, a full Dock or a widget over the Dock, bring no feedback.
  const std::vector<Case> cases = {
      {"no destination", false, kFourthPageApps, kFourthPage, std::nullopt, false, std::nullopt},
      {"free cells", false, kFourthPageApps, kFourthPage, kFreeCells, true, std::nullopt},
      {"a taken cell", false, kFourthPageApps, kFourthPage, kTakenCell, false, std::nullopt},
      {"the full Dock", false, kFourthPageApps, kFourthPage, ItemGroupDestination::dock(1), false, std::nullopt},
      {"a folder slot", false, kFourthPageApps, kFourthPage, ItemGroupDestination::folder("sample-tools", 0, 2), true,
       std::nullopt},
      {"an unknown folder", false, kFourthPageApps, kFourthPage, ItemGroupDestination::folder("gone", 0, 0), false,
       std::nullopt},
      {"the App Bank", false, kFourthPageApps, kFourthPage, ItemGroupDestination::bank(), true, std::nullopt},
      {"the calendar widget off its anchors",
       false,
       {Item::widget("sample-calendar-widget")},
       ItemGroupSource::page("sample-home-one"),
       ItemGroupDestination::page("sample-home-three", 0, 3),
       false,
       WidgetTargetFeedback{
           model::MoveDestination::page("sample-home-three", 0, 3), model::CellRect{0, 3, 2, 2},
           "Calendar on Home page 3, row 4, column 1 starts at a position where Tessaloom can\u2019t place a widget. "
           "This 2 \u00D7 2 widget must start in row 1, 3, 5, column 1 or 3. Move it to a free supported position "
           "or use Undo."}},
      {"the calendar widget on an anchor",
       false,
       {Item::widget("sample-calendar-widget")},
       ItemGroupSource::page("sample-home-one"),
       ItemGroupDestination::page("sample-home-three", 0, 4),
       true,
       std::nullopt},
      {"a captured widget off its anchors",
       true,
       {Item::app("i"), Item::widget("w")},
       ItemGroupSource::workspace(),
       ItemGroupDestination::page("p3", 0, 1),
       false,
       WidgetTargetFeedback{model::MoveDestination::page("p3", 0, 1), model::CellRect{1, 1, 2, 2},
                            "Widget on Home page 3, row 2, column 2 starts at a position where Tessaloom can\u2019t "
                            "place a widget. This 2 \u00D7 2 widget must start in row 1, 3, 5, column 1 or 3. Move "
                            "it to a free supported position or use Undo."}},
      {"a widget over the Dock",
       true,
       {Item::widget("w")},
       ItemGroupSource::page("p1"),
       ItemGroupDestination::dock(0),
       false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = c.onCapture ? open(captureRead()) : openSample();
    carryGroup(*model, c.items, c.source);
    // Leaves an earlier refusal standing. A case that expects no feedback then proves that the
    // report withdrew it along with its message, not just that none was added.
    model->draft().setBlockedWidgetTarget(
        WidgetTargetFeedback{model::MoveDestination::bank(), std::nullopt, "Earlier."});
    const bool inBank = c.destination && c.destination->kind == ItemGroupDestination::Kind::bank;

    model->draft().updateGroupCarryTarget(c.destination, inBank, {12, 34});
    // A refused or absent destination publishes an empty target; the destination that was refused
    // is not kept there.
    EXPECT_EQ(model->draft().groupTarget.get(), c.accepted ? c.destination : std::nullopt);
    EXPECT_EQ(model->draft().blockedWidgetTarget.get(), c.feedback);
    EXPECT_EQ(model->draft().editMessage.get(), c.feedback ? std::optional(c.feedback->message) : std::nullopt);
    // The bank flag and the pointer position follow the report itself, whether or not the
    // destination was accepted.
    EXPECT_EQ(model->draft().carriedItemInBank.get(), inBank);
    EXPECT_EQ(model->draft().carriedPointerMotion.point().get().x, 12);
    EXPECT_EQ(model->draft().carriedPointerMotion.point().get().y, 34);
    // A report only looks for a place. Even a refusal leaves the group in hand.
    EXPECT_TRUE(model->draft().groupPickup.get().has_value());
  }
}

// Reports can repeat over one cell, so equal values must not be announced again. The counts are
// added up across five fields, and any single repeat would show.
TEST_F(GroupCarryTest, ReportsOverOneDestinationPlanOnceAndPublishNothingNew) {
  auto model = openSample();
  carryGroup(*model, kFourthPageApps, kFourthPage);
  // Sent before the counters subscribe, so the first publication of this target is not counted.
  model->draft().updateGroupCarryTarget(kFreeCells, false, {1, 1});
  ASSERT_EQ(model->draft().groupTarget.get(), kFreeCells);

  Announcements target(model->draft().groupTarget);
  Announcements bank(model->draft().carriedItemInBank);
  Announcements feedback(model->draft().blockedWidgetTarget);
  Announcements message(model->draft().editMessage);
  Announcements point(model->draft().carriedPointerMotion.point());
  // The point is the same {1, 1} too; a different one would rightly change the position.
  for (int n = 0; n < 3; ++n) model->draft().updateGroupCarryTarget(kFreeCells, false, {1, 1});
  EXPECT_EQ(target.count() + bank.count() + feedback.count() + message.count() + point.count(), 0);

  // Refused reports publish nothing new either, once the target is withdrawn.
  model->draft().updateGroupCarryTarget(kTakenCell, false, {1, 1});
  // This one announcement is the target going from the free cells to empty. The sum below stays at
  // 1, so neither the refusal nor its repeats touched another field.
  EXPECT_EQ(target.count(), 1);
  for (int n = 0; n < 3; ++n) model->draft().updateGroupCarryTarget(kTakenCell, false, {1, 1});
  EXPECT_EQ(target.count() + bank.count() + feedback.count() + message.count() + point.count(), 1);

  // A plan the carry holds answers without planning: here the free cells' plan, stored
  // under the taken cell, which the planner itself refuses.
  model->draft().groupTarget.set(kFreeCells);
  // The target is set by hand to get a real plan to plant. The call also stores it under the free
  // cells, and that entry is then overwritten.
  const std::optional<ItemGroupMovePlan> freeCells = model->draft().groupMovePlan();
  ASSERT_TRUE(freeCells.has_value());
  model->draft().cachedGroupMoveTarget =
      CachedGroupMoveTarget{*model->draft().itemCarryID.get(), kTakenCell, freeCells};
  model->draft().updateGroupCarryTarget(kTakenCell, false, {1, 1});
  // The target is accepted although the cell is taken, which can only come from the planted entry:
  // its carry and destination match, and its plan was made on the current layout.
  EXPECT_EQ(model->draft().groupTarget.get(), kTakenCell);
}

// The held session no longer matches the layout after an edit. The report then clears the whole
// carry, marquee included, and shows no message.
TEST_F(GroupCarryTest, AReportAfterTheDraftChangedEndsTheCarrySilently) {
  auto model = open(captureRead());
  carryGroup(*model, apps({"i", "j"}), ItemGroupSource::page("p2"));
  model->draft().marqueeSelection.set(ItemGroupMarqueePresentation{ItemGroupSource::page("p2"), {}, {}, {}});
  model->draft().groupTarget.set(ItemGroupDestination::page("p3", 0, 0));
  editUnderTheCarry(*model);
  // Read after the edit, so the edit's own step is not counted. Ending the carry must not add one.
  const uint64_t revision = model->sessionRevision();

  // Reports `true` for the bank flag on purpose: the flag is still false afterwards, so the stale
  // session was noticed before anything was published.
  model->draft().updateGroupCarryTarget(ItemGroupDestination::page("p3", 0, 0), true, {5, 5});
  EXPECT_EQ(model->draft().groupPickup.get(), std::nullopt);
  EXPECT_EQ(model->draft().itemCarryID.get(), std::nullopt);
  EXPECT_EQ(model->draft().groupTarget.get(), std::nullopt);
  EXPECT_EQ(model->draft().marqueeSelection.get(), std::nullopt);
  EXPECT_EQ(model->draft().editMessage.get(), std::nullopt);
  EXPECT_FALSE(model->draft().carriedItemInBank.get());  // nothing of the report was published
  EXPECT_EQ(model->sessionRevision(), revision);

  // Nothing held: a report does nothing at all.
  model->draft().updateGroupCarryTarget(ItemGroupDestination::page("p3", 0, 0), true, {5, 5});
  EXPECT_FALSE(model->draft().carriedItemInBank.get());
}

// ---- What the canvas asks while something is held -----------------------------------------

TEST_F(GroupCarryTest, WhatMayGoIntoAFolder) {
  struct Case {
    std::string name;
    std::function<void(WorkspaceModel&)> hold;
    // Intake needs a held app or a group of nothing but apps, picked up on the layout that is
    // still current. A single widget or folder in hand rules it out, as does a widget in the
    // group.
    bool intake;
    // Tells where a single held app came from. It does not ask whether the pickup is current: app
    // c from folder f still counts after an edit, although its intake is then refused.
    bool fromFolder;
  };
  const std::vector<Case> cases = {
      {"nothing", [](WorkspaceModel&) {}, false, false},
      {"a group of apps",
       [](WorkspaceModel& m) {
         carryGroup(m, apps({"i", "j"}), ItemGroupSource::page("p2"));
       },
       true, false},
      {"a group with a widget",
       [](WorkspaceModel& m) {
         carryGroup(m, {Item::app("a"), Item::widget("w")}, ItemGroupSource::page("p1"));
       },
       false, false},
      {"a group picked up before an edit",
       [](WorkspaceModel& m) {
         carryGroup(m, apps({"i"}), ItemGroupSource::page("p2"));
         editUnderTheCarry(m);
       },
       false, false},
      {"an app from a folder", [](WorkspaceModel& m) { carryItem(m, Item::app("c")); }, true, true},
      {"a Dock app", [](WorkspaceModel& m) { carryItem(m, Item::app("b")); }, true, false},
      {"an App Bank app", [](WorkspaceModel& m) { carryItem(m, Item::app("g")); }, true, false},
      {"a widget", [](WorkspaceModel& m) { carryItem(m, Item::widget("w")); }, false, false},
      {"a folder", [](WorkspaceModel& m) { carryItem(m, Item::folder("bf")); }, false, false},
      {"an app picked up before an edit",
       [](WorkspaceModel& m) {
         carryItem(m, Item::app("c"));
         editUnderTheCarry(m);
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = open(captureRead());
    c.hold(*model);
    EXPECT_EQ(model->draft().isCarryFolderIntakeAllowed(), c.intake);
    EXPECT_EQ(model->draft().isCarryingFromFolder(), c.fromFolder);
  }
}

// Decides whether a held group is tied to the folder on screen. It takes an open folder plus
// either a member that came from it or a creation set aside by a release.
TEST_F(GroupCarryTest, AGroupBelongsToTheOpenFolderByItsOriginsOrAReleaseFromANewFolder) {
  struct Case {
    std::string name;
    // One member from the folder is enough: in the second case c comes from f and i from page p2.
    std::vector<Item> items;
    bool openFolder;
    bool setAside;
    bool inContext;
  };
  const std::vector<Case> cases = {
      {"no folder open", apps({"c"}), false, false, false},
      {"apps taken from the open folder", apps({"c", "i"}), true, false, true},
      {"apps from a page", apps({"i"}), true, false, false},
      {"apps released from a new folder", apps({"i"}), true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const model::Layout read = captureRead();
    auto model = open(read);
    if (c.openFolder) openFolderOn(*model, "f", FolderViewingAnchor::homePage("p1"));
    // Setting the field by itself stands for a release. App i sits on p2, so only this field can
    // bring it into the folder's context.
    if (c.setAside) model->draft().draftBeforeGroupRelease = editor::FolderCreationSession(read, "nf");
    carryGroup(*model, c.items, ItemGroupSource::workspace());
    EXPECT_EQ(model->draft().isGroupCarryInFolderContext(), c.inContext);
  }
}

// The slot shown for a held app is moved back so that it leaves no gap after the last app, and it
// is empty when no intake can happen there.
TEST_F(GroupCarryTest, TheIntakeSlotOfTheOpenFolder) {
  // Folder f holds c, d and e on its one page.
  struct Case {
    std::string name;
    std::function<void(WorkspaceModel&)> hold;
    std::optional<int> hovered;
    std::optional<int> slot;
  };
  // App c leaves d and e behind in slots 0 and 1, so hovering slot 7 gives 2. App h joins all
  // three apps and gets 3, as does page app i over slot 5. An app from a folder may take a slot
  // within the apps, as c does at 1, while a page app over an occupied slot gets none.
  const std::vector<Case> cases = {
      {"an app of this page past the last app", [](WorkspaceModel& m) { carryItem(m, Item::app("c")); }, 7, 2},
      {"an app of this page within the apps", [](WorkspaceModel& m) { carryItem(m, Item::app("c")); }, 1, 1},
      {"an app of another folder past the last app", [](WorkspaceModel& m) { carryItem(m, Item::app("h")); }, 7, 3},
      {"an app whose trial placement fails",
       [](WorkspaceModel& m) {
         carryItem(m, Item::app("c"));
         editUnderTheCarry(m);
       },
       7, std::nullopt},
      {"a page app over an occupied slot", [](WorkspaceModel& m) { carryItem(m, Item::app("i")); }, 0, std::nullopt},
      {"a page app over a free slot", [](WorkspaceModel& m) { carryItem(m, Item::app("i")); }, 5, 3},
      {"a page app over no slot", [](WorkspaceModel& m) { carryItem(m, Item::app("i")); }, std::nullopt, std::nullopt},
      {"a group", [](WorkspaceModel& m) { carryGroup(m, apps({"i"}), ItemGroupSource::page("p2")); }, 5, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = open(captureRead());
    openFolderOn(*model, "f", FolderViewingAnchor::homePage("p1"));
    c.hold(*model);
    // Starts from a slot no case expects, so an empty result proves the old value was cleared and
    // a number proves a new one was worked out.
    model->draft().folderIntakeSlot.set(8);
    model->draft().updateFolderIntakeSlot(c.hovered);
    EXPECT_EQ(model->draft().folderIntakeSlot.get(), c.slot);
  }
}

// ---- Drops -----------------------------------------------------------------------------------

TEST_F(GroupCarryTest, DroppingAGroup) {
  struct Case {
    std::string name;
    bool practice;
    // When both are present the destination given to the drop wins: one case publishes the taken
    // cell, drops on the free cells and still moves.
    std::optional<ItemGroupDestination> target;       // published before the drop
    std::optional<ItemGroupDestination> destination;  // given to the drop
    bool moved;
    std::optional<std::string> message;
    // Credit needs a practice session and a successful move. The flag in PlacedGroup is true for
    // the App Bank and false for a page.
    std::optional<WorkspacePracticeAction> credited;
  };
  const std::vector<Case> cases = {
      {"at the given destination", false, std::nullopt, kFreeCells, true, std::nullopt, std::nullopt},
      {"at the published target", false, kFreeCells, std::nullopt, true, std::nullopt, std::nullopt},
      {"on a page while practising", true, kTakenCell, kFreeCells, true, std::nullopt,
       WorkspacePracticeAction{WorkspacePracticeAction::PlacedGroup{kFourthPageApps, false}}},
      {"in the App Bank while practising", true, std::nullopt, ItemGroupDestination::bank(), true, std::nullopt,
       WorkspacePracticeAction{WorkspacePracticeAction::PlacedGroup{kFourthPageApps, true}}},
      {"where it does not fit", true, std::nullopt, kTakenCell, false, kDoesNotFit, std::nullopt},
      {"nowhere", false, std::nullopt, std::nullopt, false, kDoesNotFit, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = openSample(c.practice);
    carryGroup(*model, kFourthPageApps, kFourthPage);
    model->draft().groupTarget.set(c.target);
    const model::Layout before = model->draft().editor().get()->current();
    const uint64_t revision = model->sessionRevision();
    // Subscribed after the pickup and the target are in place, so only what the drop publishes is
    // counted.
    Announcements editor(model->draft().editor());

    model->draft().dropGroup(c.destination);
    EXPECT_EQ(model->draft().editor().get()->current() != before, c.moved);
    // One edit, one publication, one revision step.
    EXPECT_EQ(editor.count(), c.moved ? 1 : 0);
    EXPECT_EQ(model->sessionRevision(), revision + (c.moved ? 1 : 0));
    // A refused drop keeps the group in hand so that it can be dropped elsewhere. A successful one
    // ends the carry.
    EXPECT_EQ(model->draft().groupPickup.get().has_value(), !c.moved);
    // No entry remains after either outcome. A refusal through dropGroup leaves none behind,
    // unlike a refused target asked for through groupMovePlan().
    EXPECT_EQ(model->draft().cachedGroupMoveTarget.has_value(), false);
    EXPECT_EQ(model->draft().editMessage.get(), c.message);
    const auto& credited = model->practice().successfulPracticeAction.get();
    EXPECT_EQ(credited ? std::optional(credited->action) : std::nullopt, c.credited);
  }
}

// Two refusals with different messages: a widget off its anchors gets the detailed feedback, and a
// pickup that is out of date gets the general sentence.
TEST_F(GroupCarryTest, ARefusedWidgetDropShowsTheWidgetFeedbackAndKeepsTheGroup) {
  auto model = open(captureRead());
  carryGroup(*model, {Item::widget("w")}, ItemGroupSource::page("p1"));
  // Page p3 is empty, so the cells are free and only the starting position, column 1 and row 1, is
  // at fault.
  const ItemGroupDestination offAnchor = ItemGroupDestination::page("p3", 1, 1);
  model->draft().dropGroup(offAnchor);
  ASSERT_TRUE(model->draft().blockedWidgetTarget.get().has_value());
  EXPECT_EQ(model->draft().blockedWidgetTarget.get()->destination, model::MoveDestination::page("p3", 1, 1));
  EXPECT_EQ(model->draft().editMessage.get(), model->draft().blockedWidgetTarget.get()->message);
  EXPECT_TRUE(model->draft().groupPickup.get().has_value());

  // A drop after the draft changed under the carry is refused with the sentence.
  editUnderTheCarry(*model);
  // Column 0, row 0 is a supported start on an empty page. The widget would fit, so the refusal
  // comes from the edit made since the pickup.
  model->draft().dropGroup(ItemGroupDestination::page("p3", 0, 0));
  EXPECT_EQ(model->draft().editMessage.get(), kDoesNotFit);
  EXPECT_TRUE(model->draft().groupPickup.get().has_value());
}

// After the drop the folder view follows the group to the page where its last app ended up,
// instead of staying on the page that was dropped on.
TEST_F(GroupCarryTest, DroppingIntoTheOpenFolderShowsThePageOfTheLastApp) {
  // Tools holds two apps; the eight apps of the third page fill its first page from slot 2
  // and put the last one on a second page.
  auto model = openSample();
  openFolderOn(*model, "sample-tools", FolderViewingAnchor::homePage("sample-home-one"));
  const std::vector<Item> thirdPage =
      apps({"sample-facetime", "sample-shortcuts", "sample-app-store", "sample-translate", "sample-stocks",
            "sample-tips", "sample-measure", "sample-find-my"});
  carryGroup(*model, thirdPage, ItemGroupSource::page("sample-home-three"));
  const uint64_t revision = model->sessionRevision();

  // Page 0, slot 2 is the first free slot. A page holds nine apps, so the first seven take slots 2
  // to 8 and the eighth goes to page 1, slot 0.
  model->draft().dropGroupInOpenFolder(0, 2);
  // Ten apps on two pages are still one edit, so the revision moves by a single step.
  EXPECT_EQ(model->sessionRevision(), revision + 1);
  EXPECT_EQ(model->draft().groupPickup.get(), std::nullopt);
  ASSERT_TRUE(model->draft().openFolder.get().has_value());
  EXPECT_EQ(model->draft().openFolder.get()->pageIndex(), 1);
  const model::Layout& current = model->draft().editor().get()->current();
  // Relies on Tools being the first folder of the sample layout; another folder placed before it
  // would make these checks look at the wrong one.
  const model::Folder& tools = current.folders.front();
  ASSERT_EQ(tools.pages.size(), 2U);
  EXPECT_EQ(tools.pages[0][2], "sample-facetime");
  EXPECT_EQ(tools.pages[1][0], "sample-find-my");
}

// The open folder view is a copy of state that the drop changes, so it has to be closed or
// refreshed after the edit.
TEST_F(GroupCarryTest, AGroupTakenOutOfTheOpenFolderBringsTheFolderInLine) {
  // Taking every app out of f removes the folder: it closes. Taking one leaves it open.
  struct Case {
    std::string name;
    std::vector<Item> items;
    bool staysOpen;
  };
  const std::vector<Case> cases = {
      {"all its apps", apps({"c", "d", "e"}), false},
      {"one of its apps", apps({"c"}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = open(captureRead());
    openFolderOn(*model, "f", FolderViewingAnchor::homePage("p1"));
    carryGroup(*model, c.items, ItemGroupSource::workspace());
    // A slot left from hovering must not survive the drop, whether the folder closes or stays
    // open.
    model->draft().folderIntakeSlot.set(4);
    model->draft().dropGroup(ItemGroupDestination::page("p3", 0, 0));
    EXPECT_EQ(model->draft().groupPickup.get(), std::nullopt);
    EXPECT_EQ(model->draft().openFolder.get().has_value(), c.staysOpen);
    EXPECT_EQ(model->draft().folderIntakeSlot.get(), std::nullopt);
  }
}

// While a folder is being created there are two states to keep in step, the creation session and
// the editor's layout. A drop changes one or both, and a refusal changes neither.
TEST_F(GroupCarryTest, DroppingWhileAFolderIsCreated) {
  struct Case {
    std::string name;
    std::optional<int64_t> folderPageLimit;
    std::vector<Item> items;
    ItemGroupSource source;
    ItemGroupDestination destination;
    // True only for the drop on a page. A drop into the new folder changes just the creation, so
    // the editor publishes nothing although the revision still goes up.
    bool editorMoves;
    std::optional<std::vector<std::string>> firstFolderPage;  // its apps; none: the drop is refused
  };
  // The third case holds a and ten more apps, eleven in all, against the nine slots of the one
  // page the limit allows. The whole group is refused; it is not split to fit.
  const std::vector<Case> cases = {
      {"into the new folder", std::nullopt, apps({"g"}), ItemGroupSource::bank(),
       ItemGroupDestination::folder("nf", 0, 1), false, std::vector<std::string>{"a", "g"}},
      {"onto a page", std::nullopt, apps({"g"}), ItemGroupSource::bank(), ItemGroupDestination::page("p3", 0, 0), true,
       std::vector<std::string>{"a"}},
      {"into the new folder beyond its one page", 1, apps({"i", "j", "k", "l", "m", "n", "o", "p", "q", "r"}),
       ItemGroupSource::page("p2"), ItemGroupDestination::folder("nf", 0, 1), false, std::nullopt},
      {"onto a taken cell", std::nullopt, apps({"g"}), ItemGroupSource::bank(), ItemGroupDestination::page("p2", 0, 0),
       false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const model::Layout read = captureRead(c.folderPageLimit);
    // A practice session, so that the check on credited actions below can see one at all.
    auto model = open(read, true);
    editor::FolderCreationSession creation(read, "nf");
    // App a is already in slot 0 of the new folder when the group arrives. That is why g is
    // dropped at slot 1, and why a alone remains when g goes to a page.
    creation.collect(Item::app("a"), 0, 0);
    model->draft().setFolderCreation(creation);
    // The folder being created is not in the layout yet, so it is opened from the creation itself
    // and not through openFolderOn.
    model->draft().openFolder.set(FolderViewingSession::open(creation.folder(), FolderViewingAnchor::homePage("p1")));
    carryGroup(*model, c.items, c.source);
    const uint64_t revision = model->sessionRevision();
    Announcements editor(model->draft().editor());

    model->draft().dropGroup(c.destination);
    const bool dropped = c.firstFolderPage.has_value();
    EXPECT_EQ(model->draft().groupPickup.get().has_value(), !dropped);
    EXPECT_EQ(model->draft().editMessage.get(), dropped ? std::nullopt : std::optional<std::string>(kDoesNotFit));
    EXPECT_EQ(editor.count(), c.editorMoves ? 1 : 0);
    // Every accepted drop is one step, even where the editor's layout stayed as it was.
    EXPECT_EQ(model->sessionRevision(), revision + (dropped ? 1 : 0));
    ASSERT_TRUE(model->draft().folderCreation().get().has_value());
    if (dropped) {
      std::vector<std::string> firstPage;
      // Slots can be empty. Skipping them compares which apps are there and in what order, not the
      // gaps between them.
      for (const auto& slot : model->draft().folderCreation().get()->folder().pages.front()) {
        if (slot) firstPage.push_back(*slot);
      }
      EXPECT_EQ(firstPage, *c.firstFolderPage);
      // After a drop on a page the creation has to be based on the new layout. Left on the old
      // one, finishing the folder would start from a layout without the move.
      EXPECT_EQ(model->draft().folderCreation().get()->original(), model->draft().editor().get()->current());
      // Putting the app into the new folder earns no practice credit; moving it on the editor's
      // layout does.
      EXPECT_EQ(model->practice().successfulPracticeAction.get().has_value(), c.editorMoves);
    } else {
      // The creation is compared as a whole, so a refused drop may not leave even part of the
      // group in it.
      EXPECT_EQ(model->draft().folderCreation().get(), creation);
    }
  }
}

// ---- Folders while carrying ------------------------------------------------------------------

TEST_F(GroupCarryTest, OpeningAnAppBankFolder) {
  struct Case {
    std::string name;
    std::string folderID;
    std::function<void(WorkspaceModel&)> before;
    bool opens;
    // The cases that don't open hold nothing to begin with, so false there does not mean that the
    // attempt ended a carry.
    bool stillCarrying;
    std::optional<std::string> message;
  };
  // A folder opens only from the App Bank, and not during an Apply, artwork preparation or a
  // folder creation. What is held decides the rest: apps stay in hand, a group with a widget stays
  // in hand with the refusal sentence, and a single widget is put down without a message.
  const std::vector<Case> cases = {
      {"nothing carried, a marquee drawn", "bf",
       [](WorkspaceModel& m) {
         m.draft().marqueeSelection.set(ItemGroupMarqueePresentation{ItemGroupSource::bank(), {}, {}, {}});
         m.draft().pagePickup.set(editor::PageReorderSession::make({"p1", "p2", "p3"}, "p2"));
       },
       true, false, std::nullopt},
      {"while an Apply runs", "bf", [](WorkspaceModel& m) { m.apply().isApplying.set(true); }, false, false,
       std::nullopt},
      {"while artwork is prepared", "bf", [](WorkspaceModel& m) { m.readSession().preparingArtwork.set(true); }, false,
       false, std::nullopt},
      {"a folder on a page", "f", [](WorkspaceModel&) {}, false, false, std::nullopt},
      {"an unknown folder", "gone", [](WorkspaceModel&) {}, false, false, std::nullopt},
      {"while a folder is created", "bf",
       [](WorkspaceModel& m) {
         m.draft().setFolderCreation(editor::FolderCreationSession(*m.draft().workingLayout(), "nf"));
       },
       false, false, std::nullopt},
      {"carrying a group of apps", "bf",
       [](WorkspaceModel& m) {
         carryGroup(m, apps({"i", "j"}), ItemGroupSource::page("p2"));
       },
       true, true, std::nullopt},
      {"carrying a group with a widget", "bf",
       [](WorkspaceModel& m) {
         carryGroup(m, {Item::app("a"), Item::widget("w")}, ItemGroupSource::page("p1"));
       },
       true, true, kDoesNotFit},
      {"carrying an app", "bf", [](WorkspaceModel& m) { carryItem(m, Item::app("i")); }, true, true, std::nullopt},
      {"carrying a widget", "bf", [](WorkspaceModel& m) { carryItem(m, Item::widget("w")); }, true, false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = open(captureRead());
    c.before(*model);
    // Both fields are seeded so that opening can be seen to clear them, and a refusal can be seen
    // to leave the target as it was.
    model->draft().itemTarget.set(model::MoveDestination::bank());
    model->draft().folderIntakeSlot.set(1);

    model->draft().openBankFolder(c.folderID);
    EXPECT_EQ(model->draft().openFolder.get().has_value(), c.opens);
    EXPECT_EQ(model->draft().isCarrying(), c.stillCarrying);
    EXPECT_EQ(model->draft().editMessage.get(), c.message);
    if (c.opens) {
      EXPECT_EQ(model->draft().openFolder.get()->anchor(), FolderViewingAnchor::appBank());
      EXPECT_EQ(model->draft().openFolder.get()->folderID(), "bf");
      // Targets, page pickup and marquee belong to the canvas behind the folder. They are cleared
      // so that none of them stays active once the folder covers it.
      EXPECT_EQ(model->draft().itemTarget.get(), std::nullopt);
      EXPECT_EQ(model->draft().folderIntakeSlot.get(), std::nullopt);
      EXPECT_EQ(model->draft().pagePickup.get(), std::nullopt);
      EXPECT_EQ(model->draft().marqueeSelection.get(), std::nullopt);
    } else {
      // A refused opening returns before it touches the carry's state.
      EXPECT_EQ(model->draft().itemTarget.get(), model::MoveDestination::bank());
    }
  }
}

// Leaving the folder with something in hand closes the view but not the carry, so the item can
// still be dropped on the canvas.
TEST_F(GroupCarryTest, ClosingTheFolderWhenTheCarryLeavesIt) {
  struct Case {
    std::string name;
    std::function<void(WorkspaceModel&)> before;
    bool closes;
  };
  const std::vector<Case> cases = {
      {"carrying an app", [](WorkspaceModel& m) { carryItem(m, Item::app("i")); }, true},
      {"carrying a group", [](WorkspaceModel& m) { carryGroup(m, apps({"i"}), ItemGroupSource::page("p2")); }, true},
      {"nothing carried", [](WorkspaceModel&) {}, false},
      {"the name field open",
       [](WorkspaceModel& m) {
         carryItem(m, Item::app("i"));
         // The name field takes precedence: an app is held here just as in the first case, yet the
         // folder stays open so that the name being typed is not cut off.
         m.draft().setFolderNaming(true);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = open(captureRead());
    openFolderOn(*model, "bf", FolderViewingAnchor::appBank());
    c.before(*model);
    model->draft().folderIntakeSlot.set(1);
    // Read before the call and compared after it, which covers the case that holds nothing as well
    // as those that do.
    const bool carrying = model->draft().isCarrying();

    model->draft().closeFolderDuringCarry();
    EXPECT_EQ(model->draft().openFolder.get().has_value(), !c.closes);
    // The intake slot goes only together with the folder; when the folder stays, so does the slot.
    EXPECT_EQ(model->draft().folderIntakeSlot.get().has_value(), !c.closes);
    EXPECT_EQ(model->draft().isCarrying(), carrying);
  }
}

// Turning forward past the last page makes sense only with something to put on a new page, and
// only if the phone's limit leaves room for one.
TEST_F(GroupCarryTest, TurningTheOpenFolderPage) {
  struct Case {
    std::string name;
    std::optional<int64_t> folderPageLimit;
    bool carrying;
    int direction;
    bool turns;
  };
  // Folder f has one page, so it is both first and last. Going forward would need a second page:
  // allowed with no limit set, refused when the limit is 1. Direction -1 has no page before it,
  // and 0 never turns.
  const std::vector<Case> cases = {
      {"forward from a last page with apps while carrying", std::nullopt, true, 1, true},
      {"forward with nothing carried", std::nullopt, false, 1, false},
      {"forward at the phone's page limit", 1, true, 1, false},
      {"back from the first page", std::nullopt, true, -1, false},
      {"no direction", std::nullopt, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = open(captureRead(c.folderPageLimit));
    // Asked before the folder is opened, so every direction and limit is also checked with no
    // folder at all.
    EXPECT_FALSE(model->draft().canTurnOpenFolderPage(c.direction));  // no folder open
    openFolderOn(*model, "f", FolderViewingAnchor::homePage("p1"));
    if (c.carrying) carryItem(*model, Item::app("i"));
    EXPECT_EQ(model->draft().canTurnOpenFolderPage(c.direction), c.turns);
  }
}

}  // namespace
}  // namespace tessaloom::workspace
