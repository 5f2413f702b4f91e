/*
 * Checks which differences a LayoutComparison reports between an original and a proposed layout.
 * In the table-driven test, a row's edit is applied to a newly built base layout, and comparing
 * base with result must give the expected flags and page ids. Page order, Dock, bank and page
 * content are separate answers, so a row also fails when its edit shows up in an answer it should
 * leave alone. The remaining tests cover ids that differ only in Unicode spelling, and equality
 * between comparisons themselves.
 */
#include <gtest/gtest.h>

#include <functional>

#include "TessaloomLayout/model/LayoutComparison.h"

using namespace tessaloom::model;

namespace {

// Sets the id alone: both optional texts stay absent and the bytes stay empty, so apps built here
// differ by id only.
App app(std::string id) { return App{std::move(id), std::nullopt, std::nullopt, {}}; }

// Leaves the origin at its default, which must differ from manualDraft for the origin-only case to
// be a change at all.
Placement at(Item item, int64_t column, int64_t row) { return Placement{std::move(item), CellRect{column, row, 1, 1}}; }

// Pages A, B and C with one app each, a two-app Dock and one banked app.
Layout baseLayout() {
  return Layout(Grid{4, 6}, 4, {app("a1"), app("a2"), app("a3"), app("d1"), app("d2"), app("b1")}, {}, {}, {},
                {Page("A", PageVisibility::visible, {at(Item::app("a1"), 0, 0)}, {}),
                 Page("B", PageVisibility::visible, {at(Item::app("a2"), 0, 0)}, {}),
                 Page("C", PageVisibility::visible, {at(Item::app("a3"), 0, 0)}, {})},
                {Item::app("d1"), Item::app("d2")}, {Item::app("b1")}, {}, std::nullopt);
}

// The reference points into the layout's own storage, so it must not outlive the layout.
std::vector<Page>& pagesOf(Layout& layout) { return layout.pages.edit(); }

// The field unchanged does not follow from the others: the layout-level opaqueState case expects
// it to be false while no other field reports anything.
struct Expected {
  bool unchanged;
  bool pageOrder;
  bool dock;
  bool bank;
  std::vector<std::string> changedPages;
};

struct Case {
  const char* name;
  std::function<void(Layout&)> change;
  Expected expected;
};

}  // namespace

TEST(LayoutComparison, AnswersPerChange) {
  const Case cases[] = {
      {"nothing", [](Layout&) {}, {true, false, false, false, {}}},
      {"pages swapped", [](Layout& l) { std::swap(pagesOf(l)[0], pagesOf(l)[1]); }, {false, true, false, false, {}}},
      {"app moved from C to A",
       [](Layout& l) {
         // Index 2 is C and index 0 is A. The app takes column 1 because a1 already sits in column
         // 0, and clearing C keeps a3 on a single page.
         auto& pages = pagesOf(l);
         pages[2].placements.edit().clear();
         pages[0].placements.edit().push_back(at(Item::app("a3"), 1, 0));
       },
       // Listed in the original's page order, not in the order the pages were touched.
       {false, false, false, false, {"A", "C"}}},
      {"page deleted", [](Layout& l) { pagesOf(l).erase(pagesOf(l).begin() + 1); }, {false, true, false, false, {"B"}}},
      {"page added",
       [](Layout& l) { pagesOf(l).push_back(Page("D", PageVisibility::visible, {}, {})); },
       {false, true, false, false, {"D"}}},
      {"page replaced by a new id",
       [](Layout& l) { pagesOf(l)[1].id = "B2"; },
       {false, true, false, false, {"B", "B2"}}},
      {"dock reordered",
       [](Layout& l) { std::swap(l.dock.edit()[0], l.dock.edit()[1]); },
       {false, false, true, false, {}}},
      {"bank emptied", [](Layout& l) { l.bank.edit().clear(); }, {false, false, false, true, {}}},
      {"page hidden", [](Layout& l) { pagesOf(l)[2].setHidden(true); }, {false, false, false, false, {"C"}}},
      {"page renamed", [](Layout& l) { pagesOf(l)[0].customName = "Work"; }, {false, false, false, false, {"A"}}},
      {"page opaque state",
       [](Layout& l) { pagesOf(l)[1].opaqueState = Bytes::fromString("x"); },
       {false, false, false, false, {"B"}}},
      {"unresolved item on a page",
       [](Layout& l) { pagesOf(l)[1].unresolvedItems.push_back(Item::unknown("u1")); },
       {false, false, false, false, {"B"}}},
      {"placement origin only",
       [](Layout& l) { pagesOf(l)[0].placements.edit()[0].origin = PlacementOrigin::manualDraft; },
       {false, false, false, false, {"A"}}},
      {"layout-level change outside pages, Dock and bank",
       [](Layout& l) { l.opaqueState = Bytes::fromString("state"); },
       {false, false, false, false, {}}},
      {"a second page with an existing id",
       [](Layout& l) { pagesOf(l).push_back(pagesOf(l)[0]); },
       // The pages bearing "A" are [A] before and [A, A] after: listed once.
       {false, true, false, false, {"A"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Layout proposed = baseLayout();
    c.change(proposed);
    // Both sides come from separate baseLayout() calls, so the "nothing" row has to be found
    // unchanged by value and not through shared storage.
    const LayoutComparison comparison{baseLayout(), proposed};
    EXPECT_EQ(comparison.isUnchanged(), c.expected.unchanged);
    EXPECT_EQ(comparison.pageOrderDiffers(), c.expected.pageOrder);
    EXPECT_EQ(comparison.dockDiffers(), c.expected.dock);
    EXPECT_EQ(comparison.bankDiffers(), c.expected.bank);
    EXPECT_EQ(comparison.changedPageIDs(), c.expected.changedPages);
  }
}

// The two spellings differ in bytes but are canonically equivalent. A bytewise comparison would
// see one page removed and another added.
TEST(LayoutComparison, PageIDsCompareByCanonicalEquivalence) {
  Layout original = baseLayout();
  pagesOf(original)[0].id = "caf\xC3\xA9";  // precomposed é
  Layout proposed = original;
  pagesOf(proposed)[0].id = "cafe\xCC\x81";  // e + combining acute

  const LayoutComparison same{original, proposed};
  EXPECT_FALSE(same.pageOrderDiffers());
  EXPECT_TRUE(same.changedPageIDs().empty());

  // Now the page content really differs, so its id must be listed.
  pagesOf(proposed)[0].setHidden(true);
  const LayoutComparison changed{original, proposed};
  // One id, listed once, in the spelling of its first appearance.
  EXPECT_EQ(changed.changedPageIDs(), std::vector<std::string>{"caf\xC3\xA9"});
}

TEST(LayoutComparison, EqualityComparesBothLayouts) {
  Layout other = baseLayout();
  other.dock.edit().clear();
  EXPECT_EQ((LayoutComparison{baseLayout(), other}), (LayoutComparison{baseLayout(), other}));
  // Swapping the sides gives a different comparison, because original and proposed have distinct
  // roles.
  EXPECT_NE((LayoutComparison{baseLayout(), other}), (LayoutComparison{other, baseLayout()}));
  EXPECT_NE((LayoutComparison{baseLayout(), other}), (LayoutComparison{baseLayout(), baseLayout()}));
}
