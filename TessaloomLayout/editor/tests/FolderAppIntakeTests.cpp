/*
 * Exercises the rules for putting an app into a folder: finding a free slot, placing the app,
 * opening a further page, deciding which items may enter, taking an item out of its old places,
 * and checking finished folder pages. Most tests run a table of named rows against one
 * `FolderAppIntake` function, with the row name traced into failures. Folders are built by
 * `folderWith`, and layouts by the builder. Refusals are caught and compared by error case, and a
 * few tests also check what must stay untouched.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/FolderAppIntake.h"
#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "test-support/FolderFixtures.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/ThrownError.h"

namespace {

namespace ts = tessaloom::testing;
using namespace tessaloom::editor;
using namespace tessaloom::model;
using tessaloom::plist::Dictionary;
using tessaloom::plist::Value;
using ts::at;
using ts::FolderPages;
using ts::gap;
using Code = EditError::Case;

// Builds nine filled slots, the number at which the intake treats a page as full. The prefix keeps
// the apps of two pages apart: "a" gives a0 to a8, "b" gives b0 to b8, so the duplicate rule does
// not interfere.
std::vector<std::optional<std::string>> fullPage(const std::string& prefix) {
  std::vector<std::optional<std::string>> page;
  for (int i = 0; i < 9; ++i) page.push_back(prefix + std::to_string(i));
  return page;
}

// The id, name and opaque state are fixed so that the placement test can check that they come
// through an intake unchanged.
Folder folderWith(FolderPages pages) { return Folder{"F", "Games", std::move(pages), Bytes::fromString("state")}; }

// The requested slot must be free, yet the answer is the first free slot of the page, which may be
// an earlier one. With A, gap, C, a request for slot 5 gives 1. Slots past the listed ones count
// as free up to slot 8, so three apps and a request for 7 give 3. A page that lists ten slots is
// refused even though they are all empty.
TEST(FolderAppIntakeTests, OpenSlotFindsTheFirstFreePosition) {
  const struct {
    const char* name;
    FolderPages pages;
    int64_t pageIndex;
    int64_t slot;
    // `nullopt` means that the page offers no slot for this request.
    std::optional<int64_t> expected;
  } cases[] = {
      {"free slot past three apps lands after them", {{"A", "B", "C"}}, 0, 7, 3},
      {"taken slot", {{"A", "B", "C"}}, 0, 1, std::nullopt},
      {"gap before the requested slot", {{"A", gap, "C"}}, 0, 5, 1},
      {"the gap itself", {{"A", gap, "C"}}, 0, 1, 1},
      {"page listing no slot", {{}}, 0, 4, 0},
      {"full page", {fullPage("a")}, 0, 8, std::nullopt},
      {"eight apps, one gap at the end", {{"A", "B", "C", "D", "E", "F", "G", "H", gap}}, 0, 8, 8},
      {"page index past the pages", {{"A"}}, 1, 0, std::nullopt},
      {"negative page index", {{"A"}}, -1, 0, std::nullopt},
      {"slot 9", {{"A"}}, 0, 9, std::nullopt},
      {"negative slot", {{"A"}}, 0, -1, std::nullopt},
      {"page listing 10 slots", {std::vector<std::optional<std::string>>(10)}, 0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FolderAppIntake::openSlot(folderWith(c.pages), c.pageIndex, c.slot), c.expected);
  }
}

// Unlike `openSlot`, placement uses exactly the requested slot: slot 7 after three apps leaves
// gaps at 3 to 6, and the edited page is padded to nine slots. An index one past the last page
// opens a new page. That needs a full page before it or, when a limit is given, a page holding at
// least one app.
TEST(FolderAppIntakeTests, IntakePlacementPutsTheAppOrRefuses) {
  // Fifteen pages with one app each, so index 15 asks for a sixteenth page. The last page is not
  // full, and without a limit that alone would be an invalid destination; the expected page-limit
  // error shows that the limit is checked first.
  FolderPages fifteenPages;
  for (int i = 0; i < 15; ++i) fifteenPages.push_back({"p" + std::to_string(i)});
  const struct {
    const char* name;
    FolderPages pages;
    int64_t pageIndex;
    int64_t slot;
    // `nullopt` still caps the folder at 15 pages, and it also forbids a new page after a partly
    // filled one.
    std::optional<int64_t> limit;
    FolderPages expected;       // when accepted
    std::optional<Code> error;  // when refused
    // The page limit the error must report, after clamping to 0 through 15: -3 is reported as 0
    // and 40 as 15. It is compared for every refused row, so an invalid destination has to report
    // 0.
    int64_t maximum = 0;
  } cases[] = {
      {"slot 7 of a page listing 3 apps pads to 9 slots",
       {{"A", "B", "C"}},
       0,
       7,
       std::nullopt,
       {{"A", "B", "C", gap, gap, gap, gap, "X", gap}},
       std::nullopt},
      {"gap between apps",
       {{"A", gap, "C"}},
       0,
       1,
       std::nullopt,
       {{"A", "X", "C", gap, gap, gap, gap, gap, gap}},
       std::nullopt},
      {"taken slot", {{"A", "B", "C"}}, 0, 1, std::nullopt, {}, Code::invalidFolderDestination},
      {"new page after a partly filled page with a limit",
       {{"A", "B", "C", "D", gap, gap, gap, gap, gap}},
       1,
       0,
       15,
       {{"A", "B", "C", "D", gap, gap, gap, gap, gap}, {"X", gap, gap, gap, gap, gap, gap, gap, gap}},
       std::nullopt},
      {"new page after a partly filled page without a limit",
       {{"A", "B", "C", "D", gap, gap, gap, gap, gap}},
       1,
       0,
       std::nullopt,
       {},
       Code::invalidFolderDestination},
      {"new page after a full page without a limit",
       {fullPage("a")},
       1,
       4,
       std::nullopt,
       {fullPage("a"), {gap, gap, gap, gap, "X", gap, gap, gap, gap}},
       std::nullopt},
      {"new page after a page of empty slots with a limit", {{gap, gap}}, 1, 0, 15, {}, Code::invalidFolderDestination},
      {"first page of a folder without pages",
       {},
       0,
       2,
       std::nullopt,
       {{gap, gap, "X", gap, gap, gap, gap, gap, gap}},
       std::nullopt},
      {"device limit 2 reached", {{"A"}, {"B"}}, 2, 0, 2, {}, Code::folderPageLimitExceeded, 2},
      {"limit 0", {{"A"}}, 1, 0, 0, {}, Code::folderPageLimitExceeded, 0},
      {"negative limit", {{"A"}}, 1, 0, -3, {}, Code::folderPageLimitExceeded, 0},
      {"limit 0 on a folder without pages", {}, 0, 0, 0, {}, Code::folderPageLimitExceeded, 0},
      {"limit above 15 counts as 15", fifteenPages, 15, 0, 40, {}, Code::folderPageLimitExceeded, 15},
      {"no limit counts as 15", fifteenPages, 15, 0, std::nullopt, {}, Code::folderPageLimitExceeded, 15},
      {"app already in the folder", {{"A"}, {"X"}}, 0, 1, std::nullopt, {}, Code::invalidFolderDestination},
      {"a page listing 10 slots",
       {{"A"}, std::vector<std::optional<std::string>>(10)},
       0,
       1,
       std::nullopt,
       {},
       Code::invalidFolderDestination},
      {"negative page index", {{"A"}}, -1, 0, std::nullopt, {}, Code::invalidFolderDestination},
      {"page index past the next page", {{"A"}}, 2, 0, 15, {}, Code::invalidFolderDestination},
      {"slot 9", {{"A"}}, 0, 9, std::nullopt, {}, Code::invalidFolderDestination},
      {"negative slot", {{"A"}}, 0, -1, std::nullopt, {}, Code::invalidFolderDestination},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Folder folder = folderWith(c.pages);
    // Stays empty when the call throws, because the assignment inside the lambda is then not
    // reached.
    std::optional<Folder> result;
    const auto error = ts::thrownError<EditError>(
        [&] { result = FolderAppIntake::intakePlacement("X", folder, c.pageIndex, c.slot, c.limit); });
    if (c.error) {
      // A failed ASSERT leaves the whole test, not just this row, so the error is not read when
      // there is none.
      ASSERT_TRUE(error.has_value());
      // Comparing the names instead of the enumerators makes a failure print readable text.
      EXPECT_STREQ(caseName(error->errorCase()), caseName(*c.error));
      EXPECT_EQ(error->maximum, c.maximum);
      continue;
    }
    // The streamed message is evaluated only when the assertion fails, and then `error` does hold
    // a value.
    ASSERT_FALSE(error.has_value()) << caseName(error->errorCase());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->pages, c.expected);
    EXPECT_EQ(result->id, "F");
    EXPECT_EQ(result->displayName, "Games");
    EXPECT_EQ(result->opaqueState, Bytes::fromString("state"));
  }
}

// The folder holds "café" spelled as e plus a combining accent, while the new app uses the single
// accented letter. The bytes differ but the texts are canonically equivalent, so the app counts as
// already present. Slot 1 is free, which leaves the duplicate as the ground for refusal; a byte
// comparison would let the app in twice.
TEST(FolderAppIntakeTests, IntakePlacementFindsTheAppUnderCanonicalEquivalence) {
  const Folder folder = folderWith({{"cafe\xCC\x81"}});
  const auto error =
      ts::thrownError<EditError>([&] { FolderAppIntake::intakePlacement("caf\xC3\xA9", folder, 0, 1, std::nullopt); });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->errorCase(), Code::invalidFolderDestination);
}

// A page is full when it holds nine apps in nine slots; eight apps do not count, whether the page
// lists eight slots or nine. The added page is an empty list, not nine gaps. Where no page may be
// added the folder comes back unchanged instead of an error being thrown, also for a limit of 0 or
// below.
TEST(FolderAppIntakeTests, AppendIntakePageOnlyAfterAFullPageWithinTheLimit) {
  const FolderPages eightInNine = {{"a", "b", "c", "d", "e", "f", "g", "h", gap}};
  const struct {
    const char* name;
    FolderPages pages;
    std::optional<int64_t> limit;
    FolderPages expected;
  } cases[] = {
      {"one full page", {fullPage("a")}, std::nullopt, {fullPage("a"), {}}},
      {"eight apps in nine slots", eightInNine, std::nullopt, eightInNine},
      {"eight apps in eight slots",
       {{"a", "b", "c", "d", "e", "f", "g", "h"}},
       std::nullopt,
       {{"a", "b", "c", "d", "e", "f", "g", "h"}}},
      {"no pages", {}, std::nullopt, {{}}},
      {"no pages, limit 0", {}, 0, {}},
      {"full pages at the limit", {fullPage("a"), fullPage("b")}, 2, {fullPage("a"), fullPage("b")}},
      {"full pages below the limit", {fullPage("a"), fullPage("b")}, 3, {fullPage("a"), fullPage("b"), {}}},
      {"negative limit", {fullPage("a")}, -1, {fullPage("a")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FolderAppIntake::appendIntakePageIfAllowed(folderWith(c.pages), c.limit).pages, c.expected);
  }
}

TEST(FolderAppIntakeTests, CanEnterFolderOnlyForFreeApps) {
  // Each app stands in one kind of place, so a row tests one rule. strandedApp does have a cell,
  // but its page also carries an unresolved item, and that bars it from entering.
  const Layout layout =
      ts::LayoutBuilder()
          .apps({"pageApp", "dockApp", "bankApp", "folderApp", "strandedApp", "nowhereApp"})
          .folder("F", "Games", {{"folderApp"}})
          .widget("W", "small")
          .unknown("U")
          .page("p1", {at(Item::app("pageApp"), 0, 0), at(Item::folder("F"), 1, 0), at(Item::widget("W"), 0, 1, 2, 2)})
          .page("p2", {at(Item::app("strandedApp"), 0, 0)}, {Item::unknown("U")})
          .dock({Item::app("dockApp")})
          .bank({Item::app("bankApp")});
  const struct {
    const char* name;
    Item item;
    // Matters for the Dock rows. The rows refused for other reasons set it to true, so that the
    // Dock rule cannot be what refuses them.
    bool allowsDockApps;
    bool expected;
  } cases[] = {
      {"page app", Item::app("pageApp"), false, true},
      {"App Bank app", Item::app("bankApp"), false, true},
      {"Dock app when allowed", Item::app("dockApp"), true, true},
      {"Dock app when not allowed", Item::app("dockApp"), false, false},
      {"folder", Item::folder("F"), true, false},
      {"widget", Item::widget("W"), true, false},
      {"unknown item", Item::unknown("U"), true, false},
      {"app in a folder slot", Item::app("folderApp"), true, false},
      {"app only on a page with unresolved items", Item::app("strandedApp"), true, false},
      {"app placed nowhere", Item::app("nowhereApp"), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FolderAppIntake::canEnterFolder(c.item, layout, c.allowsDockApps), c.expected);
  }
}

TEST(FolderAppIntakeTests, RemoveItemEverywhereLeavesFolderSlotsAndUntouchedListsAlone) {
  // A stands on two pages, twice in the App Bank and in folder F; C stands on p2 and in the Dock.
  // Removing A must therefore reach several lists and leave others alone.
  const Layout before = ts::LayoutBuilder()
                            .apps({"A", "B", "C"})
                            .folder("F", "Games", {{"A"}})
                            .page("p1", {at(Item::app("A"), 0, 0), at(Item::app("B"), 1, 0)})
                            .page("p2", {at(Item::app("C"), 0, 0)})
                            .page("p3", {at(Item::app("A"), 2, 2)})
                            .dock({Item::app("C")})
                            .bank({Item::app("A"), Item::app("B"), Item::app("A")});
  // The copy shares its lists with `before` until one is edited, which lets the checks below see
  // which lists were written to.
  Layout after = before;
  FolderAppIntake::removeItemEverywhere(Item::app("A"), after);

  // B keeps its cell (1, 0); the remaining icons do not close up the gap.
  EXPECT_EQ(after.pages[0].placements.get(), (std::vector<Placement>{at(Item::app("B"), 1, 0)}));
  EXPECT_TRUE(after.pages[2].placements.empty());
  // Both entries of A are gone, so removal does not stop at the first match.
  EXPECT_EQ(after.bank.get(), (std::vector<Item>{Item::app("B")}));
  // Folder F still lists A: folder slots are outside the reach of this function.
  EXPECT_EQ(after.folders, before.folders);
  // Lists that do not hold the item keep sharing storage with the layout before.
  EXPECT_TRUE(after.pages[1].placements.sharesStorageWith(before.pages[1].placements));
  EXPECT_TRUE(after.dock.sharesStorageWith(before.dock));
  EXPECT_TRUE(after.folders.sharesStorageWith(before.folders));

  // With nothing to remove, even the outer page list must stay shared, so the function has to look
  // for the item before it opens a list for editing.
  Layout untouched = before;
  FolderAppIntake::removeItemEverywhere(Item::app("nowhere"), untouched);
  EXPECT_TRUE(untouched.pages.sharesStorageWith(before.pages));
  EXPECT_TRUE(untouched.bank.sharesStorageWith(before.bank));

  // C stands in the Dock and on p2, and one call must clear both.
  Layout fromDock = before;
  FolderAppIntake::removeItemEverywhere(Item::app("C"), fromDock);
  EXPECT_TRUE(fromDock.dock.empty());
  EXPECT_TRUE(fromDock.pages[1].placements.empty());
}

// A leaf with an identifier and neither `iconType` nor `listType` is accepted as an app.
Value appLeaf(const std::string& identifier) { return Value(Dictionary{{"displayIdentifier", Value(identifier)}}); }

// Accepted folders have at least one page, and every page holds one to nine app leaves. An app may
// appear once in the whole folder, not once per page, and identifiers are compared by canonical
// equivalence.
TEST(FolderAppIntakeTests, ValidateFolderLeafPagesRefusesBadFolders) {
  using tessaloom::editor::RicherLayoutDraftEncoderError;
  std::vector<Value> nine;
  for (int i = 0; i < 9; ++i) nine.push_back(appLeaf("com.example." + std::to_string(i)));
  // One leaf more than the largest accepted page, with a new identifier so that the count is the
  // sole ground for refusal.
  std::vector<Value> ten = nine;
  ten.push_back(appLeaf("com.example.ten"));
  // The widget and the folder below carry a `displayIdentifier` just as an app does, so having one
  // is not enough to pass as an app.
  const Value widget(Dictionary{{"iconType", "custom"}, {"displayIdentifier", "com.example.weather"}});
  const Value folder(Dictionary{{"listType", "folder"}, {"displayIdentifier", "com.example.f"}});

  const struct {
    const char* name;
    std::vector<std::vector<Value>> pages;
    bool accepted;
  } cases[] = {
      {"two pages of apps", {{appLeaf("a"), appLeaf("b")}, {appLeaf("c")}}, true},
      {"a page of nine apps", {nine}, true},
      {"no pages", {}, false},
      {"an empty page", {{appLeaf("a")}, {}}, false},
      {"a page of ten", {ten}, false},
      {"a widget leaf", {{appLeaf("a"), widget}}, false},
      {"a folder leaf", {{folder}}, false},
      {"an app on two pages", {{appLeaf("a")}, {appLeaf("b"), appLeaf("a")}}, false},
      {"canonically equal apps", {{appLeaf("caf\xC3\xA9"), appLeaf("cafe\xCC\x81")}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto error =
        ts::thrownErrorCase<RicherLayoutDraftEncoderError>([&] { FolderAppIntake::validateFolderLeafPages(c.pages); });
    if (c.accepted) {
      // An empty optional means that the call threw no such error.
      EXPECT_EQ(error, std::nullopt);
    } else {
      // Every kind of bad folder is reported with this same case, so a caller cannot tell the
      // grounds apart by it.
      EXPECT_EQ(error, RicherLayoutDraftEncoderError::Case::invalidFolderIdentityBinding);
    }
  }
}

}  // namespace
