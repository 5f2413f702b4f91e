/*
 * Runs LayoutEditor::compactFolderPages on small layouts and compares the result. The call edits
 * the Layout it is given, so each case works on its own copy. Listed folder pages lose their gaps,
 * a listed page left with no apps goes, and a folder left with no pages goes as well. The last
 * test looks at shared storage, to show which lists an edit really touched.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/LayoutEditor.h"
#include "test-support/FolderFixtures.h"
#include "test-support/LayoutBuilder.h"

namespace {

namespace ts = tessaloom::testing;
using namespace tessaloom::editor;
using namespace tessaloom::model;
using ts::at;
using ts::FolderPages;
using ts::gap;

// G and its app D are bystanders: they stand next to F, so a compaction that reached beyond the
// named folder would show up in them.
Layout folderOnPage(FolderPages pages) {
  return ts::LayoutBuilder()
      .apps({"A", "B", "C", "D"})
      .folder("F", "Games", std::move(pages))
      .folder("G", "Work", {{"D"}})
      .page("p1", {at(Item::folder("F"), 0, 0), at(Item::folder("G"), 1, 0)})
      .page("p2", {});
}

TEST(FolderPageCompactionTests, ListedPagesCloseTheirGapsAndEmptyPagesGo) {
  // A page that is not listed keeps its gaps, and even a page of nothing but gaps stays. In the
  // middle page case only index 1 is listed, so {gap, gap} goes while {"B", gap} keeps its
  // trailing gap.
  const struct {
    const char* name;
    FolderPages pages;
    std::set<int64_t> indices;
    FolderPages expected;
  } cases[] = {
      {"first page only", {{"A", gap, "B"}, {"C"}}, {0}, {{"A", "B"}, {"C"}}},
      {"second page only keeps the gap", {{"A", gap, "B"}, {"C"}}, {1}, {{"A", gap, "B"}, {"C"}}},
      {"trailing empty slots go", {{"A", "B", gap, gap}}, {0}, {{"A", "B"}}},
      {"an emptied middle page is dropped", {{"A"}, {gap, gap}, {"B", gap}}, {1}, {{"A"}, {"B", gap}}},
      {"indices outside the pages are ignored", {{"A", gap}}, {-1, 5}, {{"A", gap}}},
      {"no index", {{gap}, {"A"}}, {}, {{gap}, {"A"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Layout layout = folderOnPage(c.pages);
    LayoutEditor::compactFolderPages("F", c.indices, layout);
    EXPECT_EQ(ts::folderPages(layout, "F"), c.expected);
    EXPECT_EQ(ts::folderPages(layout, "G"), (FolderPages{{"D"}}));
    // Both folder placements must still be on p1, because F kept at least one page in each of
    // these cases.
    EXPECT_EQ(layout.pages[0].placements.size(), 2u);
  }
}

// F's one page holds two gaps, so compacting page 0 empties the folder. Its definition and the
// item that stands for it must go together, wherever that item is.
TEST(FolderPageCompactionTests, FolderWithoutPagesLeavesTheLayout) {
  const struct {
    const char* name;
    Layout layout;
  } cases[] = {
      {"placed on a page", ts::LayoutBuilder()
                               .apps({"A"})
                               .folder("F", "Games", {{gap, gap}})
                               .page("p1", {at(Item::app("A"), 0, 0), at(Item::folder("F"), 1, 0)})},
      {"in the Dock", ts::LayoutBuilder()
                          .apps({"A"})
                          .folder("F", "Games", {{gap, gap}})
                          .page("p1", {at(Item::app("A"), 0, 0)})
                          .dock({Item::folder("F")})},
      {"in the App Bank", ts::LayoutBuilder()
                              .apps({"A"})
                              .folder("F", "Games", {{gap, gap}})
                              .page("p1", {at(Item::app("A"), 0, 0)})
                              .bank({Item::folder("F")})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Layout layout = c.layout;
    LayoutEditor::compactFolderPages("F", {0}, layout);
    EXPECT_FALSE(ts::hasFolder(layout, "F"));
    EXPECT_EQ(layout.pages[0].placements.get(), (std::vector<Placement>{at(Item::app("A"), 0, 0)}));
    EXPECT_TRUE(layout.dock.empty());
    EXPECT_TRUE(layout.bank.empty());
  }
}

TEST(FolderPageCompactionTests, NothingToCompactKeepsEveryListShared) {
  // F's page 0 does have a gap, but neither case asks for that page of F: one names another
  // folder, the other lists page 1, which is {"C"}.
  const Layout before = folderOnPage({{"A", gap, "B"}, {"C"}});
  const struct {
    const char* name;
    std::string folderID;
    std::set<int64_t> indices;
  } cases[] = {
      {"unknown folder", "nowhere", {0}},
      {"page already packed", "F", {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Layout layout = before;
    LayoutEditor::compactFolderPages(c.folderID, c.indices, layout);
    EXPECT_EQ(layout, before);
    // Equal contents are not enough here: a call with nothing to do must not detach a list from
    // the storage it shares with the copy.
    EXPECT_TRUE(layout.folders.sharesStorageWith(before.folders));
    EXPECT_TRUE(layout.pages.sharesStorageWith(before.pages));
  }

  // A compaction that changes a folder leaves the pages alone.
  Layout compacted = before;
  LayoutEditor::compactFolderPages("F", {0}, compacted);
  EXPECT_TRUE(compacted.pages.sharesStorageWith(before.pages));
  EXPECT_FALSE(compacted.folders.sharesStorageWith(before.folders));
}

}  // namespace
