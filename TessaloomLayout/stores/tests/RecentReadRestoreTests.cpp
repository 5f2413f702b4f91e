/*
 * Checks how an older Read is restored onto the current one: the older layout supplies the
 * arrangement, the current one supplies the apps, folder records and widgets that really exist.
 * Tests build both with LayoutBuilder, pass them through read() to attach records and device
 * facts, and compare the restored layout and its report with what is expected. Items that exist
 * now but get no place end up in the bank, while pairs that cannot be combined are refused with an
 * error case. Many tests start from the layout of currentBuilder, so a change there shifts their
 * expected values.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/stores/RecentReadRestore.h"
#include "platform/crypto/Uuid.h"
#include "test-support/DraftStoreFixtures.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/ThrownError.h"

namespace tessaloom::stores {
namespace {

using namespace model;
using Case = RecentReadRestoreError::Case;
using tessaloom::testing::asRead;
using tessaloom::testing::at;
using tessaloom::testing::CapturedDeviceFacts;
using tessaloom::testing::folderRecord;
using tessaloom::testing::LayoutBuilder;
using tessaloom::testing::thrownErrorCase;
using tessaloom::testing::widgetRecord;

using Records = std::map<std::string, std::string>;

// A Read whose folders and widgets carry records with these unique and display
// identifiers.
Layout read(const LayoutBuilder& builder, const Records& folderUIDs = {{"f", "5D0B1C2A-UID-F"}},
            const Records& widgetIDs = {{"w", "com.example.clock"}}, const CapturedDeviceFacts& facts = {}) {
  // Records are attached before asRead receives the finished layout. An id missing from a map
  // leaves that folder or widget as the builder made it, and a map entry without a matching item
  // is ignored. The defaults give folder f and widget w the same identifiers in every layout, so
  // an older and a current one match unless a test overrides them.
  Layout layout = builder;
  for (Folder& folder : layout.folders.edit()) {
    if (auto found = folderUIDs.find(folder.id); found != folderUIDs.end())
      folder.opaqueState = folderRecord(found->second);
  }
  for (PreservedItem& widget : layout.widgets.edit()) {
    if (auto found = widgetIDs.find(widget.id); found != widgetIDs.end())
      widget.opaqueState = widgetRecord(found->second);
  }
  return asRead(std::move(layout), facts);
}

// Apps a to e, folder f holding c and d, a 2 x 2 widget w; p1: a, f, w; p2: e; Dock: b.
LayoutBuilder currentBuilder(int64_t dockCapacity = 4) {
  // The grid has 4 columns and 6 rows, and cells count from 0 as column, then row. The widget at
  // 0, 2 with size 2 x 2 therefore covers columns 0 and 1 of rows 2 and 3, clear of a and f in row
  // 0.
  LayoutBuilder builder({4, 6}, dockCapacity);
  builder.apps({"a", "b", "c", "d", "e"})
      .folder("f", "Work", {{"c", "d"}})
      .widget("w")
      .page("p1", {at(Item::app("a"), 0, 0), at(Item::folder("f"), 1, 0), at(Item::widget("w"), 0, 2, 2, 2)})
      .page("p2", {at(Item::app("e"), 0, 0)})
      .dock({Item::app("b")});
  return builder;
}

// The reference points into `layout`, which has to outlive it. A missing page throws, so the test
// fails instead of reading something that is not there.
const Page& pageOf(const Layout& layout, const std::string& id) {
  for (const Page& page : layout.pages) {
    if (page.id == id) return page;
  }
  throw std::logic_error("no page " + id);
}

std::vector<std::string> pageIDs(const Layout& layout) {
  std::vector<std::string> ids;
  for (const Page& page : layout.pages) ids.push_back(page.id);
  return ids;
}

// None means the restore went through; its result is dropped.
std::optional<Case> restoreError(const Layout& older, const Layout& current) {
  return thrownErrorCase<RecentReadRestoreError>([&] { RecentReadRestore::restore(older, current); });
}

TEST(RecentReadRestoreTest, RestoringAReadOntoItselfChangesNothing) {
  const Layout current = read(currentBuilder());
  const auto result = RecentReadRestore::restore(current, current);
  // Full equality also shows that items staying in their cells keep their origin, and that no page
  // or folder receives a new id.
  EXPECT_EQ(result.layout, current);
  EXPECT_EQ(result.report, RecentReadRestoreReport{});
}

TEST(RecentReadRestoreTest, AppsGoneAndNewAreReported) {
  // Against the older layout, the current one has gained e and g and lost z and y. Page p3, which
  // holds g, has no counterpart among the two older pages.
  const Layout current = read(currentBuilder().apps({"g"}).page("p3", {at(Item::app("g"), 0, 0)}));
  const Layout older = read(LayoutBuilder({4, 6}, 4)
                                .apps({"z", "a", "b", "c", "d", "y"})
                                .folder("f", "Work", {{"c", "z", "d"}})
                                .page("p1", {at(Item::app("a"), 0, 0), at(Item::folder("f"), 1, 0)})
                                .page("p2", {at(Item::app("y"), 0, 0)})
                                .dock({Item::app("b"), Item::app("z")}));
  const auto result = RecentReadRestore::restore(older, current);

  EXPECT_EQ(result.report.addedApps, (std::vector<std::string>{"e", "g"}));
  // The order follows the older app list, not the alphabet, and z is reported once although it
  // sits in both the folder and the Dock.
  EXPECT_EQ(result.report.removedApps, (std::vector<std::string>{"z", "y"}));
  EXPECT_EQ(result.layout.dock.get(), std::vector<Item>{Item::app("b")});
  ASSERT_EQ(result.layout.folders.size(), 1u);
  // The slot of z closes up: c, z, d becomes c, d without a gap.
  EXPECT_EQ(result.layout.folders[0].pages, (std::vector<std::vector<std::optional<std::string>>>{{"c", "d"}}));
  // The page outlives its only app y. App e, which is on p2 in the current Read, does not return
  // there because the older layout has no place for it.
  EXPECT_TRUE(pageOf(result.layout, "p2").placements.empty());
  // The widget had no place in the older layout; apps new since then follow it.
  EXPECT_EQ(result.layout.bank.get(), (std::vector<Item>{Item::widget("w"), Item::app("e"), Item::app("g")}));
  EXPECT_EQ(result.report.unplacedWidgets, 1);
  EXPECT_EQ(pageIDs(result.layout), (std::vector<std::string>{"p1", "p2"}));
}

TEST(RecentReadRestoreTest, AppAtOtherCellsIsPlacedThereByHand) {
  const Layout current = read(currentBuilder());
  Layout moved = current;
  // Column 3, row 5 is the last cell of the grid. Only this placement differs from the current
  // Read.
  moved.pages.edit()[0].placements.edit()[0] = at(Item::app("a"), 3, 5);
  const auto result = RecentReadRestore::restore(moved, current);
  const auto& placements = pageOf(result.layout, "p1").placements.get();
  // The moved app is marked manualDraft, while the folder, still in its current cells, keeps the
  // default origin. The size 1, 1 is spelled out only to reach the origin argument.
  EXPECT_EQ(placements[0], at(Item::app("a"), 3, 5, 1, 1, PlacementOrigin::manualDraft));
  EXPECT_EQ(placements[1], at(Item::folder("f"), 1, 0));
}

TEST(RecentReadRestoreTest, WidgetsComeBackOnlyAtTheirCurrentSize) {
  const Layout current = read(currentBuilder());
  struct Row {
    const char* name;
    Placement olderWidget;  // on older p2
    std::vector<Placement> expectedP2;
    int64_t unplaced;
  };
  // The current widget is 2 x 2 on p1. The first row asks for the same size on p2 and gets it; the
  // second asks for 2 x 1, so the widget goes to the bank and p2 keeps only e.
  const std::vector<Row> rows = {
      {"same size elsewhere",
       at(Item::widget("w"), 2, 0, 2, 2),
       {at(Item::app("e"), 0, 0), at(Item::widget("w"), 2, 0, 2, 2)},
       0},
      {"size changed", at(Item::widget("w"), 2, 0, 2, 1), {at(Item::app("e"), 0, 0)}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Layout older = read(LayoutBuilder({4, 6}, 4)
                                  .apps({"a", "b", "c", "d", "e"})
                                  .folder("f", "Work", {{"c", "d"}})
                                  .widget("w")
                                  .page("p1", {at(Item::app("a"), 0, 0), at(Item::folder("f"), 1, 0)})
                                  .page("p2", {at(Item::app("e"), 0, 0), row.olderWidget})
                                  .dock({Item::app("b")}));
    const auto result = RecentReadRestore::restore(older, current);
    EXPECT_EQ(pageOf(result.layout, "p2").placements.get(), row.expectedP2);
    EXPECT_EQ(result.report.unplacedWidgets, row.unplaced);
    // The count doubles as a flag: only the row with an unplaced widget has something in the bank.
    if (row.unplaced) {
      EXPECT_EQ(result.layout.bank.get(), std::vector<Item>{Item::widget("w")});
      // The placement remembered for a banked widget is the current one, 2 x 2 at 0, 2, not the 2
      // x 1 of the older layout.
      EXPECT_EQ(result.layout.bankedWidgetPlacements->at("w"), at(Item::widget("w"), 0, 2, 2, 2));
    }
  }
}

// Two widgets with one display identifier cannot be told apart, so both go to the bank even when a
// Read is restored onto itself. That their ids w and w2 agree on both sides does not help, so the
// ids are no fallback.
TEST(RecentReadRestoreTest, WidgetsSharingADisplayIdentifierAreNeverMatched) {
  const Records widgets = {{"w", "com.example.clock"}, {"w2", "com.example.clock"}};
  const Layout current =
      read(currentBuilder().widget("w2").page("p3", {at(Item::widget("w2"), 0, 0, 2, 2)}), {{"f", "UID"}}, widgets);
  const auto result = RecentReadRestore::restore(current, current);
  EXPECT_EQ(result.layout.bank.get(), (std::vector<Item>{Item::widget("w"), Item::widget("w2")}));
  EXPECT_EQ(result.report.unplacedWidgets, 2);
}

// Adds one hidden page per app, named after it and holding just that app, so two such pages never
// have an app in common. The builder is taken by value, which leaves the caller's copy as it was.
LayoutBuilder withHiddenPages(LayoutBuilder builder, const std::vector<std::string>& hiddenApps) {
  builder.apps(hiddenApps);
  for (const std::string& app : hiddenApps)
    builder.page("hidden-" + app, {at(Item::app(app), 0, 0)}, {}, PageVisibility::hidden, "page record " + app);
  return builder;
}

TEST(RecentReadRestoreTest, HiddenPagesAreMatchedByTheirAppsOrKept) {
  {
    SCOPED_TRACE("older has more hidden pages");
    const Layout current = read(withHiddenPages(currentBuilder(), {"x"}));
    const Layout older = read(withHiddenPages(currentBuilder(), {"x", "y"}));
    // The older layout has two hidden pages and the current one a single page to offer, so one is
    // left without a partner. The whole restore is refused rather than that page being dropped or
    // made anew.
    EXPECT_EQ(restoreError(older, current), Case::hiddenPage);
  }
  {
    SCOPED_TRACE("current hidden pages kept at the end");
    const Layout current = read(withHiddenPages(currentBuilder(), {"x", "y"}));
    const Layout older = read(currentBuilder());
    const auto result = RecentReadRestore::restore(older, current);
    // Hidden pages unknown to the older layout are carried over whole, after its own pages. Their
    // apps x and y therefore have a place, which is why the bank is empty below.
    EXPECT_EQ(pageIDs(result.layout), (std::vector<std::string>{"p1", "p2", "hidden-x", "hidden-y"}));
    EXPECT_EQ(pageOf(result.layout, "hidden-x"), pageOf(current, "hidden-x"));
    EXPECT_EQ(result.report.keptHiddenPages, 2);
    EXPECT_TRUE(result.layout.bank.empty());
  }
  {
    SCOPED_TRACE("older hidden page takes the current one with most apps in common");
    const Layout current = read(withHiddenPages(currentBuilder(), {"x", "y"}));
    const Layout older = read(withHiddenPages(currentBuilder(), {"y"}));
    const auto result = RecentReadRestore::restore(older, current);
    // Matching by position would have paired the older page with hidden-x. By shared apps it takes
    // hidden-y, and hidden-x, left over, moves to the end and is the only one counted as kept.
    EXPECT_EQ(pageIDs(result.layout), (std::vector<std::string>{"p1", "p2", "hidden-y", "hidden-x"}));
    EXPECT_EQ(result.report.keptHiddenPages, 1);
  }
}

TEST(RecentReadRestoreTest, PagesFollowTheOlderLayout) {
  const Layout current = read(currentBuilder());
  {
    SCOPED_TRACE("more older pages than current ones");
    // Three older pages meet two current ones. The third has nothing to take its identity from, so
    // it gets a new UUID instead of the older id p3.
    const Layout older =
        read(LayoutBuilder({4, 6}, 4)
                 .apps({"a", "b", "c", "d", "e"})
                 .folder("f", "Work", {{"c", "d"}})
                 .widget("w")
                 .page("p1", {at(Item::app("a"), 0, 0), at(Item::folder("f"), 1, 0), at(Item::widget("w"), 0, 2, 2, 2)})
                 .page("p2", {})
                 .page("p3", {at(Item::app("e"), 2, 2)})
                 .dock({Item::app("b")}));
    const auto result = RecentReadRestore::restore(older, current);
    ASSERT_EQ(result.layout.pages.size(), 3u);
    const Page& added = result.layout.pages[2];
    EXPECT_TRUE(crypto::Uuid::parse(added.id));
    EXPECT_EQ(added.visibility, PageVisibility::visible);
    // App e moved from p2 to the added page, hence the manual origin.
    EXPECT_EQ(added.placements.get(),
              (std::vector<Placement>{at(Item::app("e"), 2, 2, 1, 1, PlacementOrigin::manualDraft)}));
    // An older page without items stays as an empty page.
    EXPECT_TRUE(pageOf(result.layout, "p2").placements.empty());
  }
  {
    SCOPED_TRACE("fewer older pages");
    const Layout older =
        read(LayoutBuilder({4, 6}, 4)
                 .apps({"a", "b", "c", "d"})
                 .folder("f", "Work", {{"c", "d"}})
                 .widget("w")
                 .page("p1", {at(Item::app("a"), 0, 0), at(Item::folder("f"), 1, 0), at(Item::widget("w"), 0, 2, 2, 2)})
                 .dock({Item::app("b")}));
    const auto result = RecentReadRestore::restore(older, current);
    // Page p2 goes because the older layout has just one page. Its app e is new since then, so it
    // is banked and reported as added.
    EXPECT_EQ(pageIDs(result.layout), std::vector<std::string>{"p1"});
    EXPECT_EQ(result.layout.bank.get(), std::vector<Item>{Item::app("e")});
    EXPECT_EQ(result.report.addedApps, std::vector<std::string>{"e"});
  }
}

TEST(RecentReadRestoreTest, FoldersAreMatchedByUniqueIdentifierThenByApps) {
  {
    SCOPED_TRACE("unique identifier differing in case");
    // The older folder holds c and d while f1 and f2 hold one of them each, so the shared apps
    // alone would be a tie. The identifier BBBB-2222, written in lower case in the older record,
    // decides for f2.
    const Layout current = read(LayoutBuilder({4, 6}, 4)
                                    .apps({"c", "d"})
                                    .folder("f1", "One", {{"c"}})
                                    .folder("f2", "Two", {{"d"}})
                                    .page("p1", {at(Item::folder("f1"), 0, 0), at(Item::folder("f2"), 1, 0)}),
                                {{"f1", "AAAA-1111"}, {"f2", "BBBB-2222"}});
    const Layout older = read(LayoutBuilder({4, 6}, 4)
                                  .apps({"c", "d"})
                                  .folder("old", "Old name", {{"c", std::nullopt}, {"d"}})
                                  .page("p1", {at(Item::folder("old"), 2, 0)}),
                              {{"old", "bbbb-2222"}});
    const auto result = RecentReadRestore::restore(older, current);
    // Folder f1 has no counterpart in the older layout and disappears; its app c now lives in the
    // matched folder.
    ASSERT_EQ(result.layout.folders.size(), 1u);
    const Folder& folder = result.layout.folders[0];
    EXPECT_EQ(folder.id, "f2");
    // Identity and record come from the current Read, name and page contents from the older one.
    // The empty slot after c is not carried over.
    EXPECT_EQ(folder.opaqueState, current.folders[1].opaqueState);
    EXPECT_EQ(folder.displayName, "Old name");
    EXPECT_EQ(folder.pages, (std::vector<std::vector<std::optional<std::string>>>{{"c"}, {"d"}}));
    // f2 sits at 1, 0 in the current Read and moves to 2, 0, which makes the placement a manual
    // one.
    EXPECT_EQ(pageOf(result.layout, "p1").placements.get(),
              std::vector<Placement>{at(Item::folder("f2"), 2, 0, 1, 1, PlacementOrigin::manualDraft)});
  }
  {
    SCOPED_TRACE("folder of departed apps is dropped, unmatched folder gets a fresh identity");
    const Layout current = read(currentBuilder());
    // App z is absent from the current Read, which leaves the folder gone with nothing to hold.
    // Folder new holds e, and its identifier belongs to no current folder.
    const Layout older =
        read(LayoutBuilder({4, 6}, 4)
                 .apps({"a", "b", "c", "d", "e", "z"})
                 .folder("f", "Work", {{"c", "d"}})
                 .folder("gone", "Gone", {{"z"}})
                 .folder("new", "New", {{"e"}})
                 .widget("w")
                 .page("p1", {at(Item::app("a"), 0, 0), at(Item::folder("f"), 1, 0), at(Item::widget("w"), 0, 2, 2, 2)})
                 .page("p2", {at(Item::folder("gone"), 0, 0), at(Item::folder("new"), 1, 0)})
                 .dock({Item::app("b")}),
             {{"f", "5D0B1C2A-UID-F"}, {"new", "NOT-ON-THE-PHONE"}});
    const auto result = RecentReadRestore::restore(older, current);
    ASSERT_EQ(result.layout.folders.size(), 2u);
    EXPECT_EQ(result.layout.folders[0], current.folders[0]);
    const Folder& fresh = result.layout.folders[1];
    // No current folder stands behind this one, so it receives a new UUID and an empty record, and
    // only name and contents survive from the older layout.
    EXPECT_TRUE(crypto::Uuid::parse(fresh.id));
    EXPECT_TRUE(fresh.opaqueState.empty());
    EXPECT_EQ(fresh.displayName, "New");
    // The dropped folder leaves cell 0, 0 free; the remaining one keeps its cell and does not move
    // up.
    EXPECT_EQ(pageOf(result.layout, "p2").placements.get(),
              std::vector<Placement>{at(Item::folder(fresh.id), 1, 0, 1, 1, PlacementOrigin::manualDraft)});
    EXPECT_TRUE(result.layout.bank.empty());
  }
}

TEST(RecentReadRestoreTest, DockSurplusGoesToTheAppBank) {
  // The current Dock takes 2 items and the older one 4, so the current capacity is what counts.
  // The first two of b, a, e stay in older order and e goes to the bank.
  const Layout current = read(currentBuilder(2));
  const Layout older = read(LayoutBuilder({4, 6}, 4)
                                .apps({"a", "b", "c", "d", "e"})
                                .folder("f", "Work", {{"c", "d"}})
                                .widget("w")
                                .page("p1", {at(Item::folder("f"), 1, 0), at(Item::widget("w"), 0, 2, 2, 2)})
                                .dock({Item::app("b"), Item::app("a"), Item::app("e")}));
  const auto result = RecentReadRestore::restore(older, current);
  EXPECT_EQ(result.layout.dock.get(), (std::vector<Item>{Item::app("b"), Item::app("a")}));
  EXPECT_EQ(result.layout.bank.get(), std::vector<Item>{Item::app("e")});
}

TEST(RecentReadRestoreTest, LayoutsThatDoNotBelongTogetherAreRefused) {
  // These facts change only the device identifier, while otherModel keeps the default identifier
  // and changes model and system version. The first must be refused and the second accepted, so
  // the identifier alone ties a Read to its phone.
  CapturedDeviceFacts otherPhone;
  otherPhone.uniqueDeviceID = "00008110-FFFFFFFFFFFFFFFF";
  CapturedDeviceFacts otherModel;
  otherModel.productType = "iPhone15,2";
  otherModel.productVersion = "18.0";
  const Layout current = read(currentBuilder());

  struct Row {
    const char* name;
    Layout older;
    Layout current;
    std::optional<Case> expected;
  };
  // Without acquisition data a layout cannot be tied to any phone, so either side lacking it gives
  // differentIPhone.
  Layout noProvenance = current;
  noProvenance.acquisition.reset();
  Layout otherGrid = current;
  otherGrid.grid = {5, 6};
  // Differs in phone and grid at once, to pin down which error wins: the phone is checked before
  // the grid.
  Layout otherGridAndPhone = read(currentBuilder(), {{"f", "UID"}}, {}, otherPhone);
  otherGridAndPhone.grid = {4, 7};
  // The first variant has the unknown item listed on a page, the second only defines it without
  // placing it. Either blocks the restore when it is in the current Read, while the older layout
  // may contain one.
  Layout unresolved = read(currentBuilder().page("p3", {}, {Item::unknown("u")}));
  Layout unknownDefinition = read(currentBuilder().unknown("u"));

  const std::vector<Row> rows = {
      {"another phone", read(currentBuilder(), {{"f", "UID"}}, {}, otherPhone), current, Case::differentIPhone},
      {"older is no Read", noProvenance, current, Case::differentIPhone},
      {"current is no Read", current, noProvenance, Case::differentIPhone},
      {"another grid", otherGrid, current, Case::differentGrid},
      {"another phone and grid", otherGridAndPhone, current, Case::differentIPhone},
      {"unresolved item in the current Read", current, unresolved, Case::unknownItems},
      {"unknown item defined in the current Read", current, unknownDefinition, Case::unknownItems},
      {"unresolved item only in the older layout", unresolved, current, std::nullopt},
      {"another model and system of the same phone", read(currentBuilder(), {}, {}, otherModel), current, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(restoreError(row.older, row.current), row.expected);
  }
}

TEST(RecentReadRestoreTest, ResultTheValidatorRejectsIsRefused) {
  const Layout current = read(currentBuilder());
  Layout older = current;
  // Two apps in one cell: the restore places both and the result overlaps.
  older.pages.edit()[0].placements.edit()[0] = at(Item::app("a"), 1, 0);
  // Folder f already occupies 1, 0. The restore does not look for a free cell but refuses the
  // overlapping result as a whole.
  EXPECT_EQ(restoreError(older, current), Case::invalid);
}

TEST(RecentReadRestoreErrorTest, DescriptionsAreTheOwnerFacingSentences) {
  const std::vector<std::pair<Case, std::string>> rows = {
      {Case::differentIPhone, "That Read is from a different iPhone. Read this iPhone's own saved layouts instead."},
      {Case::differentGrid, "That Read used a different Home Screen grid, so it can't be restored."},
      {Case::unknownItems,
       "Your current Read has Home Screen items Tessaloom can't place, so an older layout can't be restored onto it."},
      {Case::hiddenPage,
       "That Read had a hidden Home Screen page that your iPhone no longer has, so it can't be restored."},
      {Case::invalid, "That Read could not be turned into a valid draft."},
  };
  // Both accessors must give the same text, since code that catches a plain std::exception sees
  // only what().
  for (const auto& [errorCase, text] : rows) {
    const RecentReadRestoreError error(errorCase);
    EXPECT_EQ(error.description(), text);
    EXPECT_STREQ(error.what(), text.c_str());
  }
}

}  // namespace
}  // namespace tessaloom::stores
