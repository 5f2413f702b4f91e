/*
 * Exercises the picking up and dropping of a page at three levels: a session that lifts one id out
 * of a list and tracks where it goes back, the commit of that session through a LayoutEditor, and
 * the horizontal geometry that turns x positions into page, gap and insertion indices. The session
 * tests work on plain id lists and the geometry tests on literal sizes, so neither needs an
 * editor. The commit tests start from a fixture with pages A, B and C, and a session must be made
 * from the editor's current order before it can be committed. The tables hold worked numbers that
 * follow from page width, spacing and viewport width.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/EditError.h"
#include "TessaloomLayout/editor/LayoutEditor.h"
#include "TessaloomLayout/editor/PageReorder.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/ThrownError.h"

namespace tessaloom::editor {

using namespace model;

namespace {

namespace ts = tessaloom::testing;
using IDs = std::vector<std::string>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// "é" precomposed and as "e" + U+0301.
const std::string kPrecomposed = "p\xC3\xA9";
// The two constants show the same text in different bytes, so a plain string comparison tells them
// apart while canonical equivalence does not.
const std::string kDecomposed = "pe\xCC\x81";

IDs pageIDs(const Layout& layout) {
  IDs ids;
  for (const auto& page : layout.pages) ids.push_back(page.id);
  return ids;
}

// --- Session -----------------------------------------------------------------------

TEST(PageReorderSessionTest, CreationTable) {
  struct Case {
    std::string name;
    IDs ids;
    std::string pageID;
    std::optional<int64_t> insertionIndex;
  };
  // An absent insertionIndex means that no session may be made. A repeated id refuses the whole
  // list even when the picked page, B, is unique in it, because an order with repeats can't name
  // its pages. The last row looks up the decomposed spelling and must find the precomposed one at
  // index 1.
  const std::vector<Case> cases = {
      {"carried page keeps its place", {"A", "B", "C", "D"}, "C", 2},
      {"first page", {"A", "B"}, "A", 0},
      {"repeated id", {"A", "A", "B"}, "B", std::nullopt},
      {"canonically equal ids repeat", {kPrecomposed, kDecomposed}, "A", std::nullopt},
      {"page not among the ids", {"A", "B"}, "C", std::nullopt},
      {"no pages", {}, "A", std::nullopt},
      {"found by canonical equivalence", {"A", kPrecomposed}, kDecomposed, 1},
  };
  for (const auto& c : cases) {
    const auto session = PageReorderSession::make(c.ids, c.pageID);
    // Presence is asserted first, so the dereference of c.insertionIndex below is reached only
    // when it holds a value.
    ASSERT_EQ(session.has_value(), c.insertionIndex.has_value()) << c.name;
    if (session) {
      EXPECT_EQ(session->insertionIndex(), *c.insertionIndex) << c.name;
    }
  }
}

TEST(PageReorderSessionTest, MoveInsertionTable) {
  struct Case {
    int64_t move;
    int64_t insertionIndex;
    IDs reordered;
  };
  // The argument is a target position, not an offset: C starts at 2, and a move to 0 gives 0.
  // Positions count within the remaining ids A, B, D, so they run from 0 to 3; 9 is limited to 3
  // and puts C after D, -4 is limited to 0, and 2 restores the original order.
  const std::vector<Case> cases = {
      {0, 0, {"C", "A", "B", "D"}}, {9, 3, {"A", "B", "D", "C"}}, {-4, 0, {"C", "A", "B", "D"}},
      {2, 2, {"A", "B", "C", "D"}}, {1, 1, {"A", "C", "B", "D"}},
  };
  for (const auto& c : cases) {
    // A new session for each row, so that one move can't influence the next.
    auto session = PageReorderSession::make({"A", "B", "C", "D"}, "C");
    ASSERT_TRUE(session);
    session->moveInsertion(c.move);
    EXPECT_EQ(session->insertionIndex(), c.insertionIndex) << c.move;
    EXPECT_EQ(session->reorderedIDs(), c.reordered) << c.move;
    // Moving changes the insertion index and the reordered list alone; the remaining and the
    // original ids stay as they were at pickup.
    EXPECT_EQ(session->remainingIDs(), (IDs{"A", "B", "D"})) << c.move;
    EXPECT_EQ(session->originalIDs(), (IDs{"A", "B", "C", "D"})) << c.move;
  }
}

class PageReorderCommitTest : public ::testing::Test {
 protected:
  // The test framework builds the fixture anew for each test, so edits and undo history don't leak
  // from one test to another.
  LayoutEditor editor{ts::LayoutBuilder()
                          .apps({"a1", "a2"})
                          .page("A", {ts::at(Item::app("a1"), 0, 0)})
                          .page("B", {ts::at(Item::app("a2"), 0, 0)})
                          .page("C", {})
                          .build()};
};

TEST_F(PageReorderCommitTest, CommitReordersTheEditorsPages) {
  auto session = PageReorderSession::make(pageIDs(editor.current()), "A");
  ASSERT_TRUE(session);
  // Without A the remaining ids are B, C, so index 2 is the end of the list and the result is B,
  // C, A.
  session->moveInsertion(2);
  session->commit(editor);
  EXPECT_EQ(pageIDs(editor.current()), (IDs{"B", "C", "A"}));
  EXPECT_TRUE(editor.canUndo());
}

TEST_F(PageReorderCommitTest, PagesChangedSincePickupAreRefused) {
  auto session = PageReorderSession::make(pageIDs(editor.current()), "A");
  ASSERT_TRUE(session);
  session->moveInsertion(2);
  // The session still holds A, B, C as its original order while the editor now has a fourth page,
  // so the commit must refuse rather than drop or misplace D.
  editor.insertPage(3, std::string("D"));
  // Layout and history size are recorded after the insertion, so the comparisons below show that
  // the refused commit left no trace, not even an undo step.
  const Layout before = editor.current();
  const size_t historyBefore = editor.history().size();
  EXPECT_EQ(tessaloom::testing::thrownErrorCase<EditError>([&] { session->commit(editor); }),
            EditError::Case::invalidPageOrder);
  EXPECT_EQ(editor.current(), before);
  EXPECT_EQ(editor.history().size(), historyBefore);

  // The same pages in another order are refused too.
  auto reordered = PageReorderSession::make({"B", "A", "C", "D"}, "A");
  // This session names exactly the editor's four pages, but with B before A. Comparing them as a
  // set would accept it; the original order has to match as well.
  ASSERT_TRUE(reordered);
  EXPECT_THROW(reordered->commit(editor), EditError);
  EXPECT_EQ(editor.current(), before);
}

// --- Geometry ----------------------------------------------------------------------

TEST(PageReorderGeometryTest, CreationClampsTable) {
  struct Case {
    std::string name;
    PageReorderGeometry geometry;
    int64_t pageCount;
    int64_t visibleCount;
    int64_t startIndex;
    double viewportWidth;
    double pageWidth;
    double spacing;
  };
  // The start is limited to page count minus visible count, here 5 - 3 = 2, after the visible
  // count itself has been brought into 1 to 5. Nine visible pages therefore become 5 and leave 0
  // as the only start. With no pages both counts and the start are 0. A NaN, negative or infinite
  // width becomes 0 without affecting the counts.
  const std::vector<Case> cases = {
      {"start keeps the window inside the pages", {5, 3, 4, 600, 144, 22}, 5, 3, 2, 600, 144, 22},
      {"no pages: nothing visible", {0, 3, 2, 600, 144, 22}, 0, 0, 0, 600, 144, 22},
      {"negative page count", {-3, 3, 2, 600, 144, 22}, 0, 0, 0, 600, 144, 22},
      {"at least one visible", {5, 0, -1, 600, 144, 22}, 5, 1, 0, 600, 144, 22},
      {"at most all visible", {5, 9, 3, 600, 144, 22}, 5, 5, 0, 600, 144, 22},
      {"bad widths become 0", {5, 3, 0, kNaN, -144, kInf}, 5, 3, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.geometry.pageCount(), c.pageCount) << c.name;
    EXPECT_EQ(c.geometry.visibleCount(), c.visibleCount) << c.name;
    EXPECT_EQ(c.geometry.startIndex(), c.startIndex) << c.name;
    EXPECT_EQ(c.geometry.viewportWidth(), c.viewportWidth) << c.name;
    EXPECT_EQ(c.geometry.pageWidth(), c.pageWidth) << c.name;
    EXPECT_EQ(c.geometry.spacing(), c.spacing) << c.name;
  }
}

// 5 pages, 3 visible from page 2, in a 600-point viewport: the row of 476 points is
// centred at 62, so page 0 lies at -270. Pictures: page 2 at 62 ..< 206, page 3 at
// 228 ..< 372, page 4 at 394 ..< 538.
class PageReorderRowTest : public ::testing::Test {
 protected:
  // The start of 4 is limited to 2, the last one that still shows three pages, which is why the
  // visible row begins with page 2.
  const PageReorderGeometry row{5, 3, 4, 600, 144, 22};
};

TEST_F(PageReorderRowTest, PitchLeadingAndFrames) {
  // The pitch is 144 + 22 = 166. The visible row takes 3 * 144 + 2 * 22 = 476 points, leaving (600
  // - 476) / 2 = 62 on each side, and page 0 lies two pitches further left: 62 - 332 = -270.
  EXPECT_EQ(row.pitch(), 166);
  EXPECT_EQ(row.leading(), -270);
  EXPECT_EQ(row.pageFrame(2, 304), (Rect{62, 0, 144, 304}));
  EXPECT_EQ(row.pageFrame(0, 304), (Rect{-270, 0, 144, 304}));
  // An unusable height becomes 0 while position and width stay valid. An index outside the pages
  // gives the default rectangle instead.
  EXPECT_EQ(row.pageFrame(4, kNaN), (Rect{394, 0, 144, 0}));
  EXPECT_EQ(row.pageFrame(4, -10), (Rect{394, 0, 144, 0}));
  EXPECT_EQ(row.pageFrame(5, 304), Rect{});
  EXPECT_EQ(row.pageFrame(-1, 304), Rect{});
}

TEST_F(PageReorderRowTest, PageIndexTable) {
  struct Case {
    double x;
    int64_t expected;
  };
  // A page owns its picture and the gap after it: (227.9 + 270) / 166 is just under 3 and gives
  // page 2, while 228 gives exactly 3. Positions outside the row are limited to the first or last
  // page, and NaN gives 0.
  const std::vector<Case> cases = {
      {-1e9, 0}, {1e9, 4}, {62, 2}, {227.9, 2}, {228, 3}, {537, 4}, {kNaN, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(row.pageIndex(c.x), c.expected) << c.x;
  // With a pitch of 0 there is nothing to divide by, and with no pages there is nothing to find.
  // Both give 0, so a result of 0 doesn't prove that page 0 exists.
  EXPECT_EQ(PageReorderGeometry(5, 3, 0, 600, 0, 0).pageIndex(100), 0);
  EXPECT_EQ(PageReorderGeometry(0, 3, 0, 600, 144, 22).pageIndex(100), 0);
}

TEST_F(PageReorderRowTest, VisibleRangeAndEdgePages) {
  EXPECT_EQ(row.visibleRange(), (IndexRange{2, 5}));
  // The clip covers 100 to 300, which overlaps pages 2 and 3 but not page 4 at 394. The end of the
  // range is exclusive, hence 2 to 4.
  EXPECT_EQ(row.visibleRange(Rect{100, 0, 200, 10}), (IndexRange{2, 4}));
  EXPECT_EQ(row.visibleRange(Rect{206, 0, 22, 10}), std::nullopt);  // only the gap between pictures
  EXPECT_EQ(row.visibleRange(Rect{100, 0, 0, 10}), std::nullopt);
  EXPECT_EQ(row.visibleRange(Rect{kNaN, 0, 100, 10}), std::nullopt);
  EXPECT_EQ(PageReorderGeometry(0, 3, 0, 600, 144, 22).visibleRange(), std::nullopt);
  EXPECT_EQ(PageReorderGeometry(5, 3, 0, 600, 0, 22).visibleRange(), std::nullopt);

  // The sign picks the end of the visible range: negative the first page, positive the last, 0
  // none. The size doesn't matter, so 7 acts as 1, and the clip moves the last page from 4 to 3.
  EXPECT_EQ(row.edgePage(0), std::nullopt);
  EXPECT_EQ(row.edgePage(-1), 2);
  EXPECT_EQ(row.edgePage(1), 4);
  EXPECT_EQ(row.edgePage(7, Rect{100, 0, 200, 10}), 3);
  EXPECT_EQ(row.edgePage(-1, Rect{1000, 0, 200, 10}), std::nullopt);
}

TEST_F(PageReorderRowTest, InsertionIndexTable) {
  struct Case {
    std::string name;
    double x;
    std::optional<Rect> clip;
    std::optional<int64_t> expected;
  };
  const Rect clip{100, 0, 200, 10};  // 100 ..< 300
  // An x counts from one page width before the visible area up to its right edge, both ends
  // included. For the row this is 62 - 144 = -82 to 62 + 476 = 538, for the clip 100 - 144 = -44
  // to 300. Inside those bounds the index is limited to the pages visible there; outside them
  // there is no index.
  const std::vector<Case> cases = {
      {"left edge of page 2", 62, std::nullopt, 2},
      {"right part of page 3 rounds up", 300, std::nullopt, 3},
      {"right edge of the row is limited to the last visible page", 538, std::nullopt, 4},
      {"beyond the row", 538.5, std::nullopt, std::nullopt},
      {"one page width before the row is limited to the first visible page", -82, std::nullopt, 2},
      {"further before the row", -83, std::nullopt, std::nullopt},
      {"non-finite x", kNaN, std::nullopt, std::nullopt},
      {"clip's right edge", 300, clip, 3},
      {"right of the clip", 301, clip, std::nullopt},
      {"one page width before the clip", -44, clip, 2},
      {"clip without pictures", 100, Rect{1000, 0, 10, 10}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(row.insertionIndex(c.x, c.clip), c.expected) << c.name;
}

TEST_F(PageReorderRowTest, GapIndexTable) {
  struct Case {
    std::string name;
    double x;
    std::optional<int64_t> expected;
  };
  // Gap k lies before page k, so the gap after the last page has index 5, the page count. The band
  // for page 3 runs from 206 to 228 with both ends included, and the centre before page 0 is -270
  // - 11 = -281.
  const std::vector<Case> cases = {
      {"centre of the gap before page 0", -281, 0},
      {"centre of the gap before page 3", 217, 3},
      {"left end of the gap band", 206, 3},
      {"right end of the gap band", 228, 3},
      {"just inside page 2", 205.9, std::nullopt},
      {"middle of a picture", 134, std::nullopt},
      {"gap after the last page", 549, 5},
      {"beyond the gap after the last page", 1000, std::nullopt},
      {"before the gap before page 0", -1000, std::nullopt},
      {"non-finite x", kInf, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(row.gapIndex(c.x), c.expected) << c.name;
  // Without spacing there is no gap to hit, and without pages there is none to insert beside.
  EXPECT_EQ(PageReorderGeometry(5, 3, 2, 600, 144, 0).gapIndex(62), std::nullopt);
  EXPECT_EQ(PageReorderGeometry(0, 3, 0, 600, 144, 22).gapIndex(289), std::nullopt);
}

TEST(PageReorderGeometryTest, RevealingTable) {
  struct Case {
    std::string name;
    int64_t start;
    int64_t reveal;
    int64_t expectedStart;
  };
  // With three pages visible, revealing page 4 from start 0 needs start 4 - 3 + 1 = 2, and page 3
  // needs 1. The index is limited to 0 to 4 first, so 99 acts as 4.
  const std::vector<Case> cases = {
      {"earlier page moves the start back", 2, 0, 0},
      {"later page moves the start forward by the least amount", 0, 4, 2},
      {"later page by one", 0, 3, 1},
      {"visible page changes nothing", 1, 2, 1},
      {"index below 0 reveals page 0", 2, -5, 0},
      {"index beyond the pages reveals the last", 0, 99, 2},
  };
  for (const auto& c : cases) {
    const PageReorderGeometry geometry(5, 3, c.start, 600, 144, 22);
    const PageReorderGeometry revealed = geometry.revealing(c.reveal);
    // Comparing whole geometries also shows that counts and widths are carried over unchanged.
    EXPECT_EQ(revealed, PageReorderGeometry(5, 3, c.expectedStart, 600, 144, 22)) << c.name;
  }
  const PageReorderGeometry empty(0, 3, 0, 600, 144, 22);
  EXPECT_EQ(empty.revealing(2), empty);
}

}  // namespace
}  // namespace tessaloom::editor
