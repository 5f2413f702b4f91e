/*
 * Runs folder edits on a workspace draft: starting a folder from held apps, opening, naming,
 * closing and deleting folders, turning their pages and putting apps into them. Tests load either
 * the walkthrough sample or a compact layout built here, set up a carry or an open folder through
 * the fixture, and then call draft operations. The case tables make a new model per row, so no
 * carry, message or undo step reaches the next one. Refusals show in the edit message, the
 * surviving carry and a session revision that has not moved. A new folder lives in its own
 * creation session outside the draft's layout, so several tests look at both.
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
#include "test-support/LayoutBuilder.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePersistenceFixtures.h"

namespace tessaloom::workspace {
namespace {

namespace tt = tessaloom::testing;
using editor::FolderViewingAnchor;
using editor::ItemGroupSource;
using model::Item;
using Slots = std::vector<std::optional<std::string>>;
using FolderPages = std::vector<Slots>;

// Both are Home Screen page ids of the walkthrough sample and are passed wherever a page is asked
// for.
constexpr const char* kFolderPageOne = "sample-home-one";
constexpr const char* kPageTwo = "sample-home-two";
// These sentences are compared whole with the draft's edit message, so a change of wording there
// has to be repeated here.
constexpr const char* kFinishEdit = "Finish the current edit before creating a folder.";
constexpr const char* kAppsOnly = "Folders can contain apps only.";
constexpr const char* kNotMovable = "Only Home Screen or App Bank apps can go in a new folder.";
constexpr const char* kGestureChanged = "The held apps or target changed. Try the folder gesture again.";
constexpr const char* kGroupDoesNotFit = "This group does not fit here.";
constexpr const char* kEmptySlot = "Choose an empty folder slot.";

Item app(const std::string& id) { return Item::app(id); }

// The ten apps of the sample's second page, in page order.
std::vector<Item> sampleSecondPageApps() {
  return {app("sample-mail"), app("sample-files"), app("sample-clock"), app("sample-health"),  app("sample-wallet"),
          app("sample-news"), app("sample-books"), app("sample-home"),  app("sample-fitness"), app("sample-contacts")};
}

// Leaves the page as long as the list. Page comparison includes empty slots, so slots({"c"}) and
// page9({"c"}) differ although they hold the same app, while for nine ids the two are equal.
Slots slots(std::vector<std::string> ids) { return Slots(ids.begin(), ids.end()); }
// A folder page as an intake leaves it: nine slots, the apps from slot 0 on.
Slots page9(std::vector<std::string> ids) {
  Slots page = slots(std::move(ids));
  // Added slots are empty optionals: two ids give two filled slots followed by seven empty ones.
  page.resize(9);
  return page;
}

// A 4 x 6 capture. Page "p1": apps a0, a1, ... in reading order, then folder "f" (named
// "Box", holding `folderPages`); page "p2": the 2 x 2 widget "w"; page "pu": app "z" beside
// an unresolved item. Dock: app "dock" and folder "fd" ("Docked", holding "dx"). App Bank:
// folder "fb" (no name, holding "bx") and app "bank". `limit` is the phone's reported folder
// page maximum, none for a phone that reports none.
model::Layout capture(std::optional<int64_t> limit, int pageApps, FolderPages folderPages = {slots({"c", "d"})}) {
  std::vector<std::string> ids;
  std::vector<model::Placement> placements;
  // Fills the four columns row by row, so a5 lands at column 1, row 1. The folder takes the next
  // cell: with 2 apps that is column 2, row 0, and with 19 it is column 3, row 4. The 24 cells
  // leave room for at most 23 apps beside it.
  for (int i = 0; i < pageApps; ++i) {
    ids.push_back("a" + std::to_string(i));
    placements.push_back(tt::at(app(ids.back()), i % 4, i / 4));
  }
  placements.push_back(tt::at(Item::folder("f"), pageApps % 4, pageApps / 4));
  // Apps inside the folder must also be in the layout's app list. Their ids are gathered here,
  // before the pages are moved into the builder, and empty slots add none.
  for (const Slots& page : folderPages) {
    for (const auto& slot : page) {
      if (slot) ids.push_back(*slot);
    }
  }
  for (const char* id : {"z", "dock", "dx", "bx", "bank"}) ids.emplace_back(id);

  tt::LayoutBuilder builder({4, 6}, 4);
  builder.apps(ids)
      .folder("f", "Box", std::move(folderPages))
      .folder("fd", "Docked", {slots({"dx"})})
      .folder("fb", "Banked", {slots({"bx"})})
      .widget("w")
      .unknown("u")
      .page("p1", placements)
      .page("p2", {tt::at(Item::widget("w"), 0, 0, 2, 2)})
      .page("pu", {tt::at(app("z"), 0, 0)}, {Item::unknown("u")})
      .dock({app("dock"), Item::folder("fd")})
      .bank({Item::folder("fb"), app("bank")});
  if (limit) {
    builder.captured(tt::metricsWithFolderPageLimit(plist::Value::integer(*limit)));
  } else {
    builder.captured();
  }
  model::Layout layout = builder.build();
  // Index 2 is "fb", the third folder added. The builder gave it a name, which is taken away again
  // so that one folder has none.
  layout.folders.edit()[2].displayName.reset();
  return layout;
}

// Returns a pointer into the given layout, or null when no folder has the id. Use it before that
// layout changes or goes away; the tests here do so within one expression.
const model::Folder* folderIn(const model::Layout& layout, const std::string& id) {
  for (const model::Folder& folder : layout.folders) {
    if (folder.id == id) return &folder;
  }
  return nullptr;
}

// Public: the case tables set the model up through it.
class FolderEditsTest : public ::testing::Test {
 public:
  // The practice flag belongs to the dependencies, so it has to be set before the model is made.
  // Switching between the two modes means making another model.
  std::shared_ptr<WorkspaceModel> makeModel(bool practice = false) {
    auto dependencies = harness.dependencies();
    dependencies.isPracticeSession = practice;
    return harness.make(std::move(dependencies));
  }
  void load(const model::Layout& layout) { tt::loadRead(*model, layout); }
  // The pickup is made from the working layout at this moment, so it matches the draft until the
  // next edit. Making a session can fail, which the assertion reports. A fatal assertion in a
  // helper ends only the helper, and the calling test runs on with the failure recorded.
  void hold(const Item& item) {
    model->draft().itemCarryID.set(crypto::Uuid::random());
    model->draft().itemPickup.set(editor::ItemMoveSession::make(item, *model->draft().workingLayout()));
    ASSERT_TRUE(model->draft().itemPickup.get().has_value());
  }
  // Like hold(), but for several items with the place they were taken from. The carry id is shared
  // with single items, while the pickup goes into its own published value.
  void holdGroup(const std::vector<Item>& items, ItemGroupSource source) {
    model->draft().itemCarryID.set(crypto::Uuid::random());
    model->draft().groupPickup.set(editor::ItemGroupMoveSession::make(items, source, *model->draft().workingLayout()));
    ASSERT_TRUE(model->draft().groupPickup.get().has_value());
  }
  // Opens the folder with its name field closed again.
  void open(const std::string& folderID, const std::optional<std::string>& page = std::nullopt) {
    // Opening also starts naming. A name field left open would be the first thing a later cancel
    // closes, so it is ended here.
    model->draft().openFolderAt(folderID, page);
    ASSERT_TRUE(model->draft().openFolder.get().has_value());
    model->draft().cancelFolderNaming();
  }
  // Tells how far the step moved the session revision. Zero is how the tests show that a refused
  // action was not counted as a change.
  uint64_t revisionAfter(const std::function<void()>& step) {
    const uint64_t before = model->sessionRevision();
    step();
    return model->sessionRevision() - before;
  }
  // Needs a folder creation under way, since the session is dereferenced without a check.
  const model::Folder& createdFolder() const { return model->draft().folderCreation().get()->folder(); }

  // Has to be declared before the model, because the model's initialiser reaches the harness
  // through makeModel().
  tt::WorkspaceHarness harness;
  std::shared_ptr<WorkspaceModel> model = makeModel();
};

// ---- Limits and identifiers -----------------------------------------------------------------

TEST_F(FolderEditsTest, FolderPageLimitFollowsThePhoneUpToFifteen) {
  struct Case {
    const char* name;
    std::optional<model::Layout> layout;
    int64_t limit;
  };
  // The phone's own maximum applies only from 1 to 15: 3 stays 3, 20 is cut to 15, and a missing
  // value or 0 also gives 15.
  const std::vector<Case> cases = {
      {"no working layout", std::nullopt, 15},
      {"the sample reports nothing", makeWalkthroughSampleLayout(), 15},
      {"a capture reporting nothing", capture(std::nullopt, 1), 15},
      {"reported 3", capture(3, 1), 3},
      {"reported 20", capture(20, 1), 15},
      // A phone's 0 is no usable maximum: it counts as none.
      {"reported 0", capture(0, 1), 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model = makeModel();
    // The first case loads nothing, so the limit has to be answered without any layout.
    if (c.layout) load(*c.layout);
    EXPECT_EQ(model->draft().folderPageLimit(), c.limit);
  }
}

TEST_F(FolderEditsTest, NewFolderIdentifiersAreSampleNamesOnlyInPractice) {
  load(makeWalkthroughSampleLayout());
  const std::string identifier = model->draft().newFolderIdentifier();
  EXPECT_TRUE(crypto::Uuid::parse(identifier).has_value()) << identifier;
  // Outside practice each call gives a new identifier, so ask once and keep the result.
  EXPECT_NE(model->draft().newFolderIdentifier(), identifier);

  model = makeModel(true);
  // Even in practice the sample name needs a loaded layout; until then a UUID is given.
  EXPECT_TRUE(crypto::Uuid::parse(model->draft().newFolderIdentifier()).has_value());  // no editor yet
  load(makeWalkthroughSampleLayout());
  EXPECT_EQ(model->draft().newFolderIdentifier(), "sample-new-folder-1");
  load(capture(std::nullopt, 1));
  // The number depends on the loaded layout: 1 for the sample, 3 for this capture, which holds the
  // three folders f, fd and fb.
  EXPECT_EQ(model->draft().newFolderIdentifier(), "sample-new-folder-3");
}

// ---- Starting a folder from held apps ---------------------------------------------------------

TEST_F(FolderEditsTest, TenHeldAppsMakeATwoPageFolder) {
  load(makeWalkthroughSampleLayout());
  holdGroup(sampleSecondPageApps(), ItemGroupSource::page(kPageTwo));
  const uint64_t advanced = revisionAfter([&] {
    EXPECT_TRUE(model->draft().createFolderWithCarriedItems(kPageTwo, {40, 50}));
  });

  // Ten apps at nine to a page: the first nine fill page one, and the tenth stands in slot 0 of a
  // second page with eight empty slots.
  const FolderPages expected = {slots({"sample-mail", "sample-files", "sample-clock", "sample-health", "sample-wallet",
                                       "sample-news", "sample-books", "sample-home", "sample-fitness"}),
                                page9({"sample-contacts"})};
  EXPECT_EQ(createdFolder().pages, expected);
  EXPECT_EQ(createdFolder().displayName, "Folder");
  EXPECT_EQ(model->draft().editor().get()->current(), makeWalkthroughSampleLayout());  // committed only when placed
  ASSERT_TRUE(model->draft().openFolder.get().has_value());
  EXPECT_EQ(model->draft().openFolder.get()->folderID(), createdFolder().id);
  EXPECT_EQ(model->draft().openFolder.get()->anchor(), FolderViewingAnchor::homePage(kPageTwo));
  EXPECT_EQ(model->draft().openFolder.get()->pageIndex(), 0);
  EXPECT_TRUE(model->draft().isFolderCreationOpen());
  // The point of the gesture is kept because carrying the new folder off later starts from it.
  EXPECT_EQ(model->draft().newFolderAnchor, (model::Point{40, 50}));
  // The apps now belong to the creation session, so the carry that brought them has to be over.
  EXPECT_EQ(model->draft().groupPickup.get(), std::nullopt);
  EXPECT_EQ(model->draft().itemCarryID.get(), std::nullopt);
  EXPECT_TRUE(model->draft().folderNaming().get());
  EXPECT_EQ(model->draft().folderNameDraft().get(), "Folder");
  EXPECT_EQ(model->draft().renamingFolderID, createdFolder().id);
  EXPECT_EQ(model->draft().editMessage.get(), std::nullopt);
  EXPECT_EQ(advanced, 2u);  // the creation, then the name field opening
}

TEST_F(FolderEditsTest, BeginFolderCreationSaysWhyItCannotStart) {
  struct Case {
    const char* name;
    model::Layout layout;
    std::function<void(FolderEditsTest&)> setup;
    std::optional<std::string> message;  // none with no session: nothing held
  };
  const model::Layout sample = makeWalkthroughSampleLayout();
  // Nineteen apps need three pages, 9 + 9 + 1, one more than the two this case allows.
  std::vector<std::string> nineteen;
  for (int i = 0; i < 19; ++i) nineteen.push_back("a" + std::to_string(i));
  const std::vector<Case> cases = {
      {"nothing held", sample, [](FolderEditsTest&) {}, std::nullopt},
      {"a folder held", sample, [](FolderEditsTest& t) { t.hold(Item::folder("sample-tools")); }, kAppsOnly},
      {"a group with a widget", sample,
       [](FolderEditsTest& t) {
         t.holdGroup({app("sample-music"), Item::widget("sample-calendar-widget")},
                     ItemGroupSource::page(kFolderPageOne));
       },
       kAppsOnly},
      {"a Dock app", sample, [](FolderEditsTest& t) { t.hold(app("sample-phone")); }, kNotMovable},
      {"an app inside a folder", sample, [](FolderEditsTest& t) { t.hold(app("sample-maps")); }, kNotMovable},
      {"held before the draft changed", capture(std::nullopt, 2),
       [](FolderEditsTest& t) {
         // The order matters: the app is held first and the draft is edited afterwards. Moving a1
         // does not touch the held a0, yet the pickup was made from the earlier layout and no
         // longer matches.
         t.hold(app("a0"));
         editor::LayoutEditor edited = *t.model->draft().editor().get();
         edited.moveItem(app("a1"), model::MoveDestination::page("p1", 3, 3));
         t.model->draft().setEditor(std::move(edited));
       },
       "The held items changed. Cancel and select them again."},
      {"nineteen apps under a two-page limit", capture(2, 19),
       [&nineteen](FolderEditsTest& t) {
         std::vector<Item> held;
         for (const std::string& id : nineteen) held.push_back(app(id));
         t.holdGroup(held, ItemGroupSource::page("p1"));
       },
       "iPhone folders can have at most 2 pages."},
      {"a page name being edited", sample,
       [](FolderEditsTest& t) {
         t.hold(app("sample-music"));
         t.model->draft().setPageRenameID(kFolderPageOne);
       },
       kFinishEdit},
      {"a folder open", sample,
       [](FolderEditsTest& t) {
         // The folder is opened before the app is held, since no folder opens by this call while
         // something is carried.
         t.open("sample-tools");
         t.hold(app("sample-music"));
       },
       kFinishEdit},
      {"an Apply running", sample,
       [](FolderEditsTest& t) {
         t.hold(app("sample-music"));
         t.model->apply().isApplying.set(true);
       },
       kFinishEdit},
      {"a page carried", sample,
       [](FolderEditsTest& t) {
         t.hold(app("sample-music"));
         t.model->draft().pagePickup.set(editor::PageReorderSession::make({kFolderPageOne, kPageTwo}, kPageTwo));
       },
       kFinishEdit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model = makeModel();
    load(c.layout);
    c.setup(*this);
    // Asks first for the bare answer, which carries either a session or a sentence. With nothing
    // held it has neither, so that refusal is silent.
    const WorkspaceDraft::FolderCreationStart start = model->draft().beginFolderCreation();
    EXPECT_EQ(start.session, std::nullopt);
    EXPECT_EQ(start.message, c.message);

    // The gesture that starts the folder shows the same sentence and changes nothing else.
    const auto pickup = model->draft().itemPickup.get();
    const auto group = model->draft().groupPickup.get();
    // The page is the layout's first one, so it exists and the refusal comes from what is held or
    // under way.
    EXPECT_FALSE(model->draft().createFolderWithCarriedItems(c.layout.pages.get().front().id, {1, 1}));
    EXPECT_EQ(model->draft().editMessage.get(), c.message);
    EXPECT_EQ(model->draft().folderCreation().get(), std::nullopt);
    EXPECT_EQ(model->draft().itemPickup.get(), pickup);
    EXPECT_EQ(model->draft().groupPickup.get(), group);
  }
}

TEST_F(FolderEditsTest, ANewFolderNeedsAClearHomePage) {
  // "pu" exists but also has an unresolved item, so it is not clear; "gone" is not in the layout
  // at all. Both get the same sentence.
  for (const char* page : {"pu", "gone"}) {
    SCOPED_TRACE(page);
    model = makeModel();
    load(capture(std::nullopt, 2));
    hold(app("a0"));
    const uint64_t advanced = revisionAfter([&] {
      EXPECT_FALSE(model->draft().createFolderWithCarriedItems(page, {1, 1}));
    });
    EXPECT_EQ(model->draft().editMessage.get(), "Choose a clear Home Screen page for the new folder.");
    EXPECT_EQ(model->draft().folderCreation().get(), std::nullopt);
    EXPECT_TRUE(model->draft().itemPickup.get().has_value());
    // Showing a message does not advance the revision, and the app stays held for another try.
    EXPECT_EQ(advanced, 0u);
  }
}

TEST_F(FolderEditsTest, FolderCreationTargetIsAnAppOnAClearHomePage) {
  struct Case {
    const char* name;
    std::function<void(FolderEditsTest&)> hold;
    Item target;
    // Tells apart the two outcomes: a list is what would go into the folder, while none means that
    // dropping here starts no folder.
    std::optional<std::vector<Item>> held;  // none: no folder would start
  };
  const std::vector<Case> cases = {
      {"one app on another", [](FolderEditsTest& t) { t.hold(app("a0")); }, app("a1"), {{app("a0")}}},
      {"an App Bank app on a page app", [](FolderEditsTest& t) { t.hold(app("bank")); }, app("a1"), {{app("bank")}}},
      {"a group holding the target",
       [](FolderEditsTest& t) {
         // The target may itself be part of the held group. It is then listed once, at its place
         // in the group.
         t.holdGroup({app("a0"), app("a1")}, ItemGroupSource::page("p1"));
       },
       app("a1"),
       {{app("a0"), app("a1")}}},
      {"the held app itself", [](FolderEditsTest& t) { t.hold(app("a0")); }, app("a0"), std::nullopt},
      {"a target in the Dock", [](FolderEditsTest& t) { t.hold(app("a0")); }, app("dock"), std::nullopt},
      {"a target in the App Bank", [](FolderEditsTest& t) { t.hold(app("a0")); }, app("bank"), std::nullopt},
      {"a target in a folder", [](FolderEditsTest& t) { t.hold(app("a0")); }, app("c"), std::nullopt},
      {"a target on an unresolved page", [](FolderEditsTest& t) { t.hold(app("a0")); }, app("z"), std::nullopt},
      {"a folder as target", [](FolderEditsTest& t) { t.hold(app("a0")); }, Item::folder("f"), std::nullopt},
      {"a Dock app held", [](FolderEditsTest& t) { t.hold(app("dock")); }, app("a1"), std::nullopt},
      {"a widget held", [](FolderEditsTest& t) { t.hold(Item::widget("w")); }, app("a1"), std::nullopt},
      {"nothing held", [](FolderEditsTest&) {}, app("a1"), std::nullopt},
      {"a folder open",
       [](FolderEditsTest& t) {
         // Opened before holding, because the opposite order would leave the folder closed and
         // test nothing.
         t.open("f");
         t.hold(app("a0"));
       },
       app("a1"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model = makeModel();
    load(capture(std::nullopt, 2));
    c.hold(*this);
    const auto target = model->draft().folderCreationTarget(c.target);
    ASSERT_EQ(target.has_value(), c.held.has_value());
    if (!target) continue;
    // Only the held items are listed. For a0 held over a1 the answer is a0 alone; the target joins
    // when the folder is really created.
    EXPECT_EQ(target->items, *c.held);
    EXPECT_EQ(target->pageID, "p1");
    // The answer carries the layout it was worked out from, which must be the draft's current one.
    EXPECT_EQ(target->layout, model->draft().editor().get()->current());
  }
}

TEST_F(FolderEditsTest, TheFolderGestureCollectsTheTargetAfterTheHeldApps) {
  struct Case {
    const char* name;
    std::function<void(FolderEditsTest&)> hold;
    Item target;
    const char* page;
    FolderPages pages;                   // of the new folder; empty when refused
    std::optional<std::string> message;  // the refusal
  };
  // Eighteen apps fill the two allowed pages exactly. The target a18 is the nineteenth, so it is
  // the target and not the group that breaks the limit.
  std::vector<Item> eighteen;
  for (int i = 0; i < 18; ++i) eighteen.push_back(app("a" + std::to_string(i)));
  // Held apps come first and the target last: a1 dropped on a0 gives a1, a0. A group that already
  // holds the target keeps its own order and gains nothing. In the refusal for another page, a0
  // stands on p1 while the gesture names p2.
  const std::vector<Case> cases = {
      {"one app on another",
       [](FolderEditsTest& t) { t.hold(app("a1")); },
       app("a0"),
       "p1",
       {page9({"a1", "a0"})},
       std::nullopt},
      {"a group that holds the target",
       [](FolderEditsTest& t) {
         t.holdGroup({app("a0"), app("a1"), app("a2")}, ItemGroupSource::page("p1"));
       },
       app("a1"),
       "p1",
       {page9({"a0", "a1", "a2"})},
       std::nullopt},
      {"another page", [](FolderEditsTest& t) { t.hold(app("a1")); }, app("a0"), "p2", {}, kGestureChanged},
      {"a Dock app held", [](FolderEditsTest& t) { t.hold(app("dock")); }, app("a0"), "p1", {}, kGestureChanged},
      {"the target beyond the page limit",
       [&eighteen](FolderEditsTest& t) { t.holdGroup(eighteen, ItemGroupSource::page("p1")); },
       app("a18"),
       "p1",
       {},
       "iPhone folders can have at most 2 pages."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model = makeModel();
    // Nineteen page apps and a limit of 2 serve the whole table, so the row about the limit needs
    // no layout of its own.
    load(capture(2, 19));
    c.hold(*this);
    const auto pickup = model->draft().itemPickup.get();
    const uint64_t advanced = revisionAfter([&] {
      // The call returns true exactly when no sentence is expected.
      EXPECT_EQ(model->draft().createFolderFromHeldItems(c.target, c.page, {7, 8}), !c.message.has_value());
    });
    EXPECT_EQ(model->draft().editMessage.get(), c.message);
    if (c.message) {
      EXPECT_EQ(model->draft().folderCreation().get(), std::nullopt);
      EXPECT_EQ(model->draft().itemPickup.get(), pickup);
      EXPECT_EQ(advanced, 0u);
      continue;
    }
    EXPECT_EQ(createdFolder().pages, c.pages);
    EXPECT_EQ(model->draft().openFolder.get()->anchor(), FolderViewingAnchor::homePage("p1"));
    EXPECT_EQ(model->draft().newFolderAnchor, (model::Point{7, 8}));
    EXPECT_EQ(model->draft().itemPickup.get(), std::nullopt);
    EXPECT_EQ(model->draft().groupPickup.get(), std::nullopt);
    EXPECT_TRUE(model->draft().folderNaming().get());
    // One step is the creation and the other the name field opening, as when a folder is started
    // from a page point.
    EXPECT_EQ(advanced, 2u);
  }
}

// ---- Opening, naming, closing ------------------------------------------------------------------

TEST_F(FolderEditsTest, OpeningAFolderAnchorsItWhereItStands) {
  struct Case {
    const char* name;
    const char* folder;
    std::optional<std::string> fallback;
    std::optional<FolderViewingAnchor> anchor;  // none: it does not open
    const char* draft;
  };
  // A folder on a page is anchored to that page and the fallback is ignored: "f" gets p1 although
  // p2 is offered. A Dock folder has no page, so it takes the fallback, or the first page p1 when
  // none is given. A fallback that is no longer there stops it from opening, while an App Bank
  // folder is anchored to the bank.
  const std::vector<Case> cases = {
      {"on a page", "f", "p2", FolderViewingAnchor::homePage("p1"), "Box"},
      {"in the Dock, with a fallback", "fd", "p2", FolderViewingAnchor::homePage("p2"), "Docked"},
      {"in the Dock, without one", "fd", std::nullopt, FolderViewingAnchor::homePage("p1"), "Docked"},
      {"in the Dock, with a fallback that is gone", "fd", "gone", std::nullopt, ""},
      {"in the App Bank, without a name", "fb", "p2", FolderViewingAnchor::appBank(), "Folder"},
      {"unknown", "nope", "p1", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model = makeModel();
    load(capture(std::nullopt, 2));
    model->draft().openFolderAt(c.folder, c.fallback);
    if (!c.anchor) {
      EXPECT_EQ(model->draft().openFolder.get(), std::nullopt);
      EXPECT_FALSE(model->draft().folderNaming().get());
      continue;
    }
    ASSERT_TRUE(model->draft().openFolder.get().has_value());
    EXPECT_EQ(model->draft().openFolder.get()->anchor(), *c.anchor);
    EXPECT_EQ(model->draft().openFolder.get()->pageIndex(), 0);
    EXPECT_TRUE(model->draft().folderNaming().get());
    // A folder without a name is offered "Folder" as the text to edit, so "fb" starts with that
    // and not with an empty field.
    EXPECT_EQ(model->draft().folderNameDraft().get(), c.draft);
    EXPECT_EQ(model->draft().renamingFolderID, c.folder);
  }

  // Nothing opens while something is held.
  hold(app("a0"));
  // The model is still the one from the last row, in which nothing was opened. The held app alone
  // is therefore what keeps "f" closed.
  model->draft().openFolderAt("f");
  EXPECT_EQ(model->draft().openFolder.get(), std::nullopt);
}

TEST_F(FolderEditsTest, CommittingAFolderName) {
  struct Case {
    const char* name;
    bool creating;  // a new folder rather than the existing "f"
    std::string draft;
    std::optional<std::string> message;
    std::optional<std::string> folderName;  // after the commit
    bool stillNaming;
    uint64_t advanced;
  };
  // One character more than the 64 allowed.
  const std::string tooLong(65, 'x');
  const char* kTooLong = "Folder names can be at most 64 characters.";
  // The length is given because the text has a zero byte inside, at which a plain C string would
  // end. The nine bytes are A, zero, B, newline, C, three for the direction override in UTF-8, and
  // D.
  const std::string hostile("A\0B\nC\u202eD", 9);
  const char* kHostile = "Folder names can\u2019t contain control characters or text-direction controls.";
  // Surrounding white space is trimmed, so "  Games \n" is stored as "Games". A text of spaces
  // alone is refused without a sentence, whereas a too long or unprintable one gets its own.
  // Committing the unchanged "Box" still counts as two advances, like a real rename.
  const std::vector<Case> cases = {
      {"a trimmed name", false, "  Games \n", std::nullopt, "Games", false, 2},
      {"the same name", false, "Box", std::nullopt, "Box", false, 2},
      {"only spaces", false, "   ", std::nullopt, "Box", true, 0},
      {"too long", false, tooLong, kTooLong, "Box", true, 0},
      {"a new folder", true, "\tGames ", std::nullopt, "Games", false, 2},
      {"a new folder, only spaces", true, " \n", std::nullopt, "Folder", true, 0},
      {"a new folder, too long", true, tooLong, kTooLong, "Folder", true, 0},
      {"control and override characters", false, hostile, kHostile, "Box", true, 0},
      {"a new folder, control and override characters", true, hostile, kHostile, "Folder", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model = makeModel();
    load(capture(std::nullopt, 2));
    // Both ways leave the name field open, which the commit needs. They differ in where the name
    // is kept: in the creation session or in the draft's layout.
    if (c.creating) {
      model->draft().createFolderAtPoint("p1", {1, 1});
    } else {
      model->draft().openFolderAt("f");
    }
    ASSERT_TRUE(model->draft().folderNaming().get());
    model->draft().setFolderNameDraft(c.draft);
    // Kept to show that naming a folder under creation leaves the draft's editor as it was.
    const std::optional<editor::LayoutEditor> before = model->draft().editor().get();

    const uint64_t advanced = revisionAfter([&] { model->draft().commitFolderName(); });
    EXPECT_EQ(model->draft().editMessage.get(), c.message);
    EXPECT_EQ(model->draft().folderNaming().get(), c.stillNaming);
    // A refused name stays in the field exactly as typed, untrimmed, so that it can be corrected.
    // An accepted one empties the field.
    EXPECT_EQ(model->draft().folderNameDraft().get(), c.stillNaming ? c.draft : "");
    EXPECT_EQ(advanced, c.advanced);  // the rename once, the name field closing once
    if (c.creating) {
      EXPECT_EQ(createdFolder().displayName, c.folderName);
      EXPECT_EQ(model->draft().editor().get(), before);
    } else {
      EXPECT_EQ(folderIn(model->draft().editor().get()->current(), "f")->displayName, c.folderName);
      // Giving the name the folder already has adds nothing to undo, although it closes the field.
      EXPECT_EQ(model->draft().canUndo(), c.folderName != "Box");
    }
  }
}

// What counts is whether the field differs from the stored name "Box". "Bo" starts a difference
// and advances once, "B" is still different and does not, and typing "Box" again ends the
// difference and advances once more.
TEST_F(FolderEditsTest, TypingInTheNameFieldAdvancesOnlyWhenPendingChanges) {
  load(capture(std::nullopt, 2));
  model->draft().openFolderAt("f");
  EXPECT_EQ(revisionAfter([&] { model->draft().setFolderNameDraft("Bo"); }), 1u);
  EXPECT_EQ(revisionAfter([&] { model->draft().setFolderNameDraft("B"); }), 0u);
  EXPECT_EQ(revisionAfter([&] { model->draft().setFolderNameDraft("Box"); }), 1u);
}

// Three cancels peel off three layers in a fixed order: the name field, then the held item, then
// the folder itself. One call never takes two of them.
TEST_F(FolderEditsTest, CancellingInsideAFolderUndoesOneThingAtATime) {
  load(capture(std::nullopt, 2));
  model->draft().openFolderAt("f");
  model->draft().cancelFolderInteraction();
  EXPECT_FALSE(model->draft().folderNaming().get());
  EXPECT_EQ(model->draft().renamingFolderID, std::nullopt);
  EXPECT_TRUE(model->draft().openFolder.get().has_value());

  // Something held inside the open folder is put down; the folder stays.
  hold(app("a0"));
  // Planted to show who removes it: putting down a single item leaves the marquee, while closing
  // the folder clears it.
  model->draft().marqueeSelection.set(ItemGroupMarqueePresentation{ItemGroupSource::workspace(), {}, {}, {}});
  model->draft().cancelFolderInteraction();
  EXPECT_EQ(model->draft().itemPickup.get(), std::nullopt);
  EXPECT_TRUE(model->draft().marqueeSelection.get().has_value());
  EXPECT_TRUE(model->draft().openFolder.get().has_value());

  model->draft().cancelFolderInteraction();
  EXPECT_EQ(model->draft().openFolder.get(), std::nullopt);
  EXPECT_EQ(model->draft().marqueeSelection.get(), std::nullopt);
}

TEST_F(FolderEditsTest, ClosingAFolderCreditsPracticeOnce) {
  for (const bool practice : {false, true}) {
    SCOPED_TRACE(practice ? "practice" : "owner");
    model = makeModel(practice);
    load(makeWalkthroughSampleLayout());
    // Closing with no folder open must earn nothing, or practice could be completed without doing
    // the step.
    model->draft().closeOpenFolder();
    EXPECT_EQ(model->practice().successfulPracticeAction.get(), std::nullopt);  // nothing was open

    model->draft().openFolderAt("sample-tools");
    model->draft().closeOpenFolder();
    EXPECT_EQ(model->draft().openFolder.get(), std::nullopt);
    EXPECT_FALSE(model->draft().folderNaming().get());
    // Taken after the first real close, to be compared with the state after another call that has
    // nothing to close.
    const auto credited = model->practice().successfulPracticeAction.get();
    if (!practice) {
      EXPECT_EQ(credited, std::nullopt);
      continue;
    }
    ASSERT_TRUE(credited.has_value());
    EXPECT_EQ(credited->action, WorkspacePracticeAction{WorkspacePracticeAction::Simple::closedFolder});
    model->draft().closeOpenFolder();
    EXPECT_EQ(model->practice().successfulPracticeAction.get(), credited);
  }
}

TEST_F(FolderEditsTest, DeletingAFolder) {
  load(capture(std::nullopt, 2));
  model->draft().editMessage.set("An earlier sentence.");
  // A successful deletion is one advance and one undo step, and it also clears the sentence left
  // from an earlier action.
  EXPECT_EQ(revisionAfter([&] { model->draft().deleteFolder("f"); }), 1u);
  EXPECT_EQ(folderIn(model->draft().editor().get()->current(), "f"), nullptr);
  EXPECT_EQ(model->draft().editMessage.get(), std::nullopt);
  EXPECT_TRUE(model->draft().canUndo());

  const auto editor = model->draft().editor().get();
  // The second call finds no such folder. It sets a sentence, but the revision and the editor stay
  // as they were.
  EXPECT_EQ(revisionAfter([&] { model->draft().deleteFolder("f"); }), 0u);
  EXPECT_EQ(model->draft().editMessage.get(), "This folder could not be deleted.");
  EXPECT_EQ(model->draft().editor().get(), editor);

  // While a folder is open nothing is deleted.
  model->draft().editMessage.set(std::nullopt);
  open("fd");
  // Refused without a sentence, unlike the missing folder above.
  model->draft().deleteFolder("fd");
  EXPECT_NE(folderIn(model->draft().editor().get()->current(), "fd"), nullptr);
  EXPECT_EQ(model->draft().editMessage.get(), std::nullopt);
}

TEST_F(FolderEditsTest, ShowingAFolderPage) {
  load(capture(std::nullopt, 2, {slots({"c"}), slots({"d"})}));
  open("f");
  // An intake slot belongs to the page being shown, so turning to another page must drop it.
  model->draft().folderIntakeSlot.set(4);
  model->draft().showOpenFolderPage(1);
  EXPECT_EQ(model->draft().openFolder.get()->pageIndex(), 1);
  EXPECT_EQ(model->draft().folderIntakeSlot.get(), std::nullopt);

  model->draft().folderIntakeSlot.set(4);
  // With two pages the valid indexes are 0 and 1. Index 1 is already shown, 2 lies past the end
  // and -1 before the start, so none of the three turns the page and the slot survives.
  for (const int64_t index : {1, 2, -1}) model->draft().showOpenFolderPage(index);
  EXPECT_EQ(model->draft().openFolder.get()->pageIndex(), 1);
  EXPECT_EQ(model->draft().folderIntakeSlot.get(), 4);
}

TEST_F(FolderEditsTest, ReconcilingKeepsTheOpenFolderOnlyWhereItStands) {
  struct Case {
    const char* name;
    const char* folder;
    std::function<void(model::Layout&)> change;
    // The page shown afterwards. The test asks for page 1 first, but "fd" and "fb" have a single
    // page and so stay on 0.
    std::optional<int64_t> pageIndex;  // none: closed
  };
  // Folder "f" leaves page p1 for page p2.
  const auto moveToSecondPage = [](model::Layout& layout) {
    auto& pages = layout.pages.edit();
    // Taken off p1 before it is put on p2, so the folder stands in one place only. The cell at
    // column 3, row 3 is clear of the 2 x 2 widget in the corner.
    std::erase_if(pages[0].placements.edit(), [](const model::Placement& p) { return p.item == Item::folder("f"); });
    pages[1].placements.edit().push_back(tt::at(Item::folder("f"), 3, 3));
  };
  // Losing its last page moves the view from index 1 back to 0. A folder that has left the place
  // it was opened from is closed, even if it still exists on another page.
  const std::vector<Case> cases = {
      {"unchanged", "f", [](model::Layout&) {}, 1},
      {"its second page gone", "f", [](model::Layout& l) { l.folders.edit()[0].pages.pop_back(); }, 0},
      {"moved to another page", "f", moveToSecondPage, std::nullopt},
      {"no longer among the folders", "f", [](model::Layout& l) { l.folders.edit()[0].id = "gone"; }, std::nullopt},
      {"in the Dock", "fd", [](model::Layout&) {}, 0},
      {"in the App Bank", "fb", [](model::Layout&) {}, 0},
      {"out of the App Bank", "fb", [](model::Layout& l) { l.bank.edit().erase(l.bank.edit().begin()); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model = makeModel();
    const model::Layout layout = capture(std::nullopt, 2, {slots({"c"}), slots({"d"})});
    load(layout);
    // The page given here matters only for the Dock folder, which has no page of its own.
    open(c.folder, "p1");
    model->draft().showOpenFolderPage(1);
    model->draft().folderIntakeSlot.set(3);
    // The change is made on a copy and handed over directly, so the draft's own layout stays the
    // loaded one.
    model::Layout changed = layout;
    c.change(changed);
    model->draft().reconcileOpenFolder(changed);
    if (!c.pageIndex) {
      EXPECT_EQ(model->draft().openFolder.get(), std::nullopt);
      continue;
    }
    ASSERT_TRUE(model->draft().openFolder.get().has_value());
    EXPECT_EQ(model->draft().openFolder.get()->pageIndex(), *c.pageIndex);
    // The slot is dropped even when nothing changed, since it was chosen against the layout
    // before.
    EXPECT_EQ(model->draft().folderIntakeSlot.get(), std::nullopt);
  }
}

// ---- Canvas folder gestures ---------------------------------------------------------------------

TEST_F(FolderEditsTest, OpeningAFolderOnAPageKeepsWhatMayEnterIt) {
  struct Case {
    const char* name;
    std::function<void(FolderEditsTest&)> setup;
    const char* folder;
    const char* page;
    bool opens;
    bool itemKept;
    bool groupKept;
    std::optional<std::string> message;
  };
  const auto holdApp = [](FolderEditsTest& t) { t.hold(app("a0")); };
  // A single widget cannot go into a folder, so its carry ends as the folder opens. A group that
  // contains a widget is kept, but with a sentence saying it does not fit. A Dock folder opens
  // from whichever page is given, while a page folder opens only from its own.
  const std::vector<Case> cases = {
      {"nothing held", [](FolderEditsTest&) {}, "f", "p1", true, false, false, std::nullopt},
      {"an app held", holdApp, "f", "p1", true, true, false, std::nullopt},
      {"a Dock app held", [](FolderEditsTest& t) { t.hold(app("dock")); }, "f", "p1", true, true, false, std::nullopt},
      {"a widget held", [](FolderEditsTest& t) { t.hold(Item::widget("w")); }, "f", "p1", true, false, false,
       std::nullopt},
      {"an app group held",
       [](FolderEditsTest& t) {
         t.holdGroup({app("a0"), app("a1")}, ItemGroupSource::page("p1"));
       },
       "f", "p1", true, false, true, std::nullopt},
      {"a group with a widget held",
       [](FolderEditsTest& t) {
         t.holdGroup({app("a0"), Item::widget("w")}, ItemGroupSource::workspace());
       },
       "f", "p1", true, false, true, kGroupDoesNotFit},
      {"a Dock folder from any page", holdApp, "fd", "p2", true, true, false, std::nullopt},
      {"a folder on another page", holdApp, "f", "p2", false, true, false, std::nullopt},
      {"an App Bank folder", holdApp, "fb", "p1", false, true, false, std::nullopt},
      {"while an Apply runs", [](FolderEditsTest& t) { t.model->apply().isApplying.set(true); }, "f", "p1", false,
       false, false, std::nullopt},
      {"while a folder is created",
       [](FolderEditsTest& t) {
         t.model->draft().createFolderAtPoint("p2", {1, 1});
       },
       "f", "p1", false, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model = makeModel();
    load(capture(std::nullopt, 2));
    c.setup(*this);
    // Not simply empty: in the row where a folder is being created, that new folder is already
    // open and has to stay so.
    const auto openBefore = model->draft().openFolder.get();
    // A marquee and a canvas target are planted in each row, so that their presence afterwards
    // tells what the call removed.
    model->draft().marqueeSelection.set(ItemGroupMarqueePresentation{ItemGroupSource::page("p2"), {}, {}, {}});
    model->draft().itemTarget.set(model::MoveDestination::page("p1", 3, 3));
    model->draft().openFolderOnPage(c.folder, c.page);
    if (!c.opens) {
      EXPECT_EQ(model->draft().openFolder.get(), openBefore);
      EXPECT_TRUE(model->draft().itemTarget.get().has_value());
    } else {
      ASSERT_TRUE(model->draft().openFolder.get().has_value());
      EXPECT_EQ(model->draft().openFolder.get()->folderID(), c.folder);
      EXPECT_EQ(model->draft().openFolder.get()->anchor(), FolderViewingAnchor::homePage(c.page));
      // The target was a cell on the page. Once the folder is open it goes, even when the carry
      // goes on.
      EXPECT_EQ(model->draft().itemTarget.get(), std::nullopt);
      // Opening from the canvas does not start naming, unlike openFolderAt().
      EXPECT_FALSE(model->draft().folderNaming().get());
    }
    EXPECT_EQ(model->draft().itemPickup.get().has_value(), c.itemKept);
    EXPECT_EQ(model->draft().groupPickup.get().has_value(), c.groupKept);
    // Only a carry that ends takes the marquee with it.
    EXPECT_EQ(model->draft().marqueeSelection.get().has_value(), !c.opens || c.itemKept || c.groupKept);
    EXPECT_EQ(model->draft().editMessage.get(), c.message);
  }
}

TEST_F(FolderEditsTest, TurningTheOpenFolderStopsAtThePageLimit) {
  // Folder "f" of `pages` pages, each holding one app, open on its last page.
  const auto folderOf = [](int pages) {
    // Gives ids f0, f1 and so on, one app to a page, so that the number of pages is also the
    // number of apps.
    FolderPages folder;
    for (int i = 0; i < pages; ++i) folder.push_back(slots({"f" + std::to_string(i)}));
    return folder;
  };
  struct Case {
    const char* name;
    std::optional<int64_t> limit;
    int pages;
    bool holding;
    int direction;
    int64_t pageIndex;  // after the turn, from the last page
    std::optional<std::string> message;
  };
  // Indexes count from 0, so fifteen pages end at 14 and a turn from there is refused. With two
  // pages and a limit of 3, a carry may turn to index 2, a page that does not exist yet and can
  // take the held app. With empty hands the same turn stays on 1.
  const std::vector<Case> cases = {
      {"fifteen pages, carrying", std::nullopt, 15, true, 1, 14, "iPhone folders can have at most 15 pages."},
      {"the phone's two pages, carrying", 2, 2, true, 1, 1, "iPhone folders can have at most 2 pages."},
      {"fifteen pages, nothing held", std::nullopt, 15, false, 1, 14, std::nullopt},
      {"below the limit, carrying: the intake page", 3, 2, true, 1, 2, std::nullopt},
      {"below the limit, nothing held", 3, 2, false, 1, 1, std::nullopt},
      {"back", std::nullopt, 2, true, -1, 0, std::nullopt},
      {"direction 0", std::nullopt, 2, true, 0, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model = makeModel();
    load(capture(c.limit, 2, folderOf(c.pages)));
    open("f");
    model->draft().showOpenFolderPage(c.pages - 1);
    // Held only after the folder is open, as the opening call does nothing during a carry.
    if (c.holding) hold(app("a0"));
    model->draft().folderIntakeSlot.set(2);
    model->draft().editMessage.set("An earlier sentence.");
    model->draft().turnOpenFolderPage(c.direction);
    EXPECT_EQ(model->draft().openFolder.get()->pageIndex(), c.pageIndex);
    // The start is the last page, so any other index means that the turn took place.
    const bool turned = c.pageIndex != c.pages - 1;
    EXPECT_EQ(model->draft().folderIntakeSlot.get(), turned ? std::nullopt : std::optional<int>(2));
    // Three outcomes: a real turn clears the earlier sentence, a turn refused at the limit
    // replaces it, and a turn that simply has nowhere to go leaves it.
    EXPECT_EQ(model->draft().editMessage.get(),
              turned ? std::nullopt : std::optional<std::string>(c.message.value_or("An earlier sentence.")));
  }
}

TEST_F(FolderEditsTest, PuttingTheHeldAppIntoAFolderSlot) {
  struct Case {
    const char* name;
    std::optional<int64_t> limit;
    FolderPages folder;
    const char* held;
    int64_t page;
    int64_t slot;
    // The folder's pages after the drop; without them the pickup, history and practice credit must
    // be untouched.
    std::optional<FolderPages> result;  // none: nothing changes
    std::optional<std::string> message;
    int64_t shownPage;  // of the open folder afterwards
  };
  // Two full pages with different ids, since an app can stand in only one place of the layout.
  std::vector<std::string> firstNine;
  std::vector<std::string> secondNine;
  for (int i = 0; i < 9; ++i) {
    firstNine.push_back("f" + std::to_string(i));
    secondNine.push_back("g" + std::to_string(i));
  }
  // Apps close up, so a0 dropped on slot 5 behind c, d, e lands in slot 3. An occupied slot is
  // refused silently, while page index 2 under a limit of 2 gets the sentence. Moving c within the
  // folder leaves d alone on page one and puts c behind e on page two, and both pages keep their
  // short length.
  const std::vector<Case> cases = {
      {"slots close up",
       std::nullopt,
       {slots({"c", "d", "e"})},
       "a0",
       0,
       5,
       FolderPages{page9({"c", "d", "e", "a0"})},
       std::nullopt,
       0},
      {"an occupied slot", std::nullopt, {slots({"c", "d", "e"})}, "a0", 0, 1, std::nullopt, std::nullopt, 0},
      {"a Dock app", std::nullopt, {slots({"c"})}, "dock", 0, 4, FolderPages{page9({"c", "dock"})}, std::nullopt, 0},
      {"past the last page at the phone's limit",
       2,
       {slots(firstNine), slots(secondNine)},
       "a0",
       2,
       0,
       std::nullopt,
       "iPhone folders can have at most 2 pages.",
       0},
      {"another page of the same folder",
       std::nullopt,
       {slots({"c", "d"}), slots({"e"})},
       "c",
       1,
       1,
       FolderPages{slots({"d"}), slots({"e", "c"})},
       std::nullopt,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Practice mode, because the credit for adding an app is checked as well.
    model = makeModel(true);
    load(capture(c.limit, 2, c.folder));
    open("f");
    hold(app(c.held));
    const auto pickup = model->draft().itemPickup.get();
    const uint64_t advanced = revisionAfter([&] { model->draft().placeCarriedItemInFolderSlot(c.page, c.slot); });
    EXPECT_EQ(model->draft().editMessage.get(), c.message);
    EXPECT_EQ(model->draft().openFolder.get()->pageIndex(), c.shownPage);
    if (!c.result) {
      EXPECT_EQ(model->draft().itemPickup.get(), pickup);
      EXPECT_FALSE(model->draft().canUndo());
      EXPECT_EQ(model->practice().successfulPracticeAction.get(), std::nullopt);
      EXPECT_EQ(advanced, 0u);
      continue;
    }
    EXPECT_EQ(folderIn(model->draft().editor().get()->current(), "f")->pages, *c.result);
    EXPECT_EQ(model->draft().itemPickup.get(), std::nullopt);
    EXPECT_EQ(model->draft().itemCarryID.get(), std::nullopt);
    // Changing the layout and ending the carry count as a single advance.
    EXPECT_EQ(advanced, 1u);
    ASSERT_TRUE(model->practice().successfulPracticeAction.get().has_value());
    const WorkspacePracticeAction added{WorkspacePracticeAction::AddedAppToFolder{app(c.held), "f"}};
    EXPECT_EQ(model->practice().successfulPracticeAction.get()->action, added);
  }
}

TEST_F(FolderEditsTest, DroppingTheHeldAppOntoAClosedFolder) {
  struct Case {
    const char* name;
    std::optional<int64_t> limit;
    FolderPages folder;
    const char* held;
    std::optional<FolderPages> result;  // none: nothing changes and the carry stays
    std::optional<std::string> message;
  };
  std::vector<std::string> nine;
  for (int i = 0; i < 9; ++i) nine.push_back("f" + std::to_string(i));
  // The app goes behind the last one, or onto a new page when the last is full, as long as the
  // limit allows it. Apps from a page or the Dock leave a page of nine slots, while bx, which
  // comes out of another folder, only lengthens the page by one.
  const std::vector<Case> cases = {
      {"after the last page's apps",
       std::nullopt,
       {slots({"c", "d"})},
       "a0",
       FolderPages{page9({"c", "d", "a0"})},
       std::nullopt},
      {"a Dock app", std::nullopt, {slots({"c"})}, "dock", FolderPages{page9({"c", "dock"})}, std::nullopt},
      {"on a new page after a full one",
       std::nullopt,
       {slots(nine)},
       "a0",
       FolderPages{slots(nine), page9({"a0"})},
       std::nullopt},
      {"from another folder", std::nullopt, {slots({"c"})}, "bx", FolderPages{slots({"c", "bx"})}, std::nullopt},
      {"a full folder at the phone's limit",
       1,
       {slots(nine)},
       "a0",
       std::nullopt,
       "iPhone folders can have at most 1 pages."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model = makeModel(true);
    load(capture(c.limit, 2, c.folder));
    hold(app(c.held));
    const auto pickup = model->draft().itemPickup.get();
    const uint64_t advanced = revisionAfter([&] { model->draft().dropCarriedItemIntoFolder("f"); });
    EXPECT_EQ(model->draft().editMessage.get(), c.message);
    // Dropping onto a closed folder must not open it, whether the app was taken or refused.
    EXPECT_FALSE(model->draft().openFolder.get().has_value());
    if (!c.result) {
      EXPECT_EQ(model->draft().itemPickup.get(), pickup);
      // A refusal leaves nothing to undo, and the same pickup is still held.
      EXPECT_FALSE(model->draft().canUndo());
      EXPECT_EQ(advanced, 0u);
      continue;
    }
    EXPECT_EQ(folderIn(model->draft().editor().get()->current(), "f")->pages, *c.result);
    EXPECT_EQ(model->draft().itemPickup.get(), std::nullopt);
    EXPECT_EQ(advanced, 1u);
    const WorkspacePracticeAction added{WorkspacePracticeAction::AddedAppToFolder{app(c.held), "f"}};
    ASSERT_TRUE(model->practice().successfulPracticeAction.get().has_value());
    EXPECT_EQ(model->practice().successfulPracticeAction.get()->action, added);
  }
}

// Slot 3 is free, as the page holds only c, so it is the widget that is refused. The carry
// survives and can be dropped elsewhere.
TEST_F(FolderEditsTest, ARefusedFolderSlotKeepsTheCarry) {
  load(capture(std::nullopt, 2, {slots({"c"})}));
  open("f");
  hold(Item::widget("w"));
  model->draft().placeCarriedItemInFolderSlot(0, 3);
  EXPECT_EQ(model->draft().editMessage.get(), kEmptySlot);
  EXPECT_TRUE(model->draft().itemPickup.get().has_value());
  EXPECT_FALSE(model->draft().canUndo());
}

// Follows one new folder from its creation through filling and naming to being carried. The steps
// build on each other, so their order cannot be changed.
TEST_F(FolderEditsTest, BuildingANewFolderAndCarryingItOff) {
  model = makeModel(true);
  load(makeWalkthroughSampleLayout());
  EXPECT_EQ(revisionAfter([&] { model->draft().createFolderAtPoint(kFolderPageOne, {12, 34}); }), 2u);
  ASSERT_TRUE(model->draft().isFolderCreationOpen());
  EXPECT_EQ(createdFolder().id, "sample-new-folder-1");
  EXPECT_EQ(model->draft().folderNameDraft().get(), "Folder");
  EXPECT_EQ(model->draft().renamingFolderID, "sample-new-folder-1");

  // A held app goes into the new folder, not into the draft.
  model->draft().cancelFolderNaming();
  hold(app("sample-music"));
  // The app is asked into slot 4 but closes up to slot 0 of the empty folder.
  EXPECT_EQ(revisionAfter([&] { model->draft().placeCarriedItemInFolderSlot(0, 4); }), 1u);
  EXPECT_EQ(createdFolder().pages, FolderPages{page9({"sample-music"})});
  const WorkspacePracticeAction added{
      WorkspacePracticeAction::AddedAppToFolder{app("sample-music"), "sample-new-folder-1"}};
  EXPECT_EQ(model->practice().successfulPracticeAction.get()->action, added);
  // The app went into the creation session, so the draft has gained no step to undo.
  EXPECT_FALSE(model->draft().canUndo());

  // An invalid name keeps the folder open and nothing held.
  model->draft().beginRenamingOpenFolder();
  model->draft().setFolderNameDraft(std::string(65, 'x'));
  // Carrying the folder off first commits the name being typed. With 65 characters that fails, so
  // the folder stays open and no carry begins.
  model->draft().carryNewFolder(std::nullopt);
  EXPECT_TRUE(model->draft().openFolder.get().has_value());
  EXPECT_EQ(model->draft().itemCarryID.get(), std::nullopt);
  EXPECT_EQ(model->draft().carriedItem(), std::nullopt);

  model->draft().setFolderNameDraft("Music");
  model->draft().carryNewFolder(std::nullopt);
  EXPECT_EQ(model->draft().openFolder.get(), std::nullopt);
  EXPECT_FALSE(model->draft().folderNaming().get());
  // Nobody committed "Music" separately; the carry did it on the way.
  EXPECT_EQ(createdFolder().displayName, "Music");
  EXPECT_TRUE(model->draft().itemCarryID.get().has_value());
  // With no value passed, the carry starts at the point where the folder was created and grips it
  // in the middle.
  EXPECT_EQ(model->draft().carriedPointerMotion.point().get(), (model::Point{12, 34}));
  EXPECT_EQ(model->draft().itemGripFraction, (model::Point{0.5, 0.5}));
  // The new folder counts as the carried item although it is not yet part of the draft's layout.
  EXPECT_EQ(model->draft().carriedItem(), Item::folder("sample-new-folder-1"));

  // Nothing more is started while the new folder is carried.
  EXPECT_FALSE(model->draft().canBeginFolderAction());
  // Ignored, because the folder being carried still holds the one creation session.
  model->draft().createFolderAtPoint(kPageTwo, {1, 1});
  EXPECT_EQ(createdFolder().id, "sample-new-folder-1");
}

TEST_F(FolderEditsTest, TheNewFolderStartsOnlyFromAQuietCanvas) {
  struct Case {
    const char* name;
    std::function<void(FolderEditsTest&)> setup;
    const char* page;
  };
  // Beyond the first row the page is the valid p1, so the refusal comes from what the setup has
  // put in progress.
  const std::vector<Case> cases = {
      {"an unknown page", [](FolderEditsTest&) {}, "gone"},
      {"something held", [](FolderEditsTest& t) { t.hold(app("a0")); }, "p1"},
      {"a folder open", [](FolderEditsTest& t) { t.open("f"); }, "p1"},
      {"a page being renamed", [](FolderEditsTest& t) { t.model->draft().setPageRenameID("p1"); }, "p1"},
      {"a Read running", [](FolderEditsTest& t) { t.model->readSession().provisioningRead.set(true); }, "p1"},
      {"the Apply prompt open", [](FolderEditsTest& t) { t.model->apply().confirmingWrite.set(true); }, "p1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model = makeModel();
    load(capture(std::nullopt, 2));
    c.setup(*this);
    // Refused without an advance, and no creation session may be left behind.
    EXPECT_EQ(revisionAfter([&] { model->draft().createFolderAtPoint(c.page, {1, 1}); }), 0u);
    EXPECT_EQ(model->draft().folderCreation().get(), std::nullopt);
  }
}

}  // namespace
}  // namespace tessaloom::workspace
