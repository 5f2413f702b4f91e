/*
 * Checks how a candidate layout is built from a base layout and an assignment of items to pages,
 * and how finished layouts are tidied of empty pages, ordered by weight and written as a text
 * signature. onPage makes the request, build fills in default arguments and calls
 * buildCandidateLayout, and cellOf and placementOf look up where an item landed. The grids are
 * small enough to work out the expected cells by hand. A grid size and a position name the column
 * first and the row second, while a signature writes the row first.
 */
#include "TessaloomLayout/optimizer/CandidateLayoutBuilding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "test-support/LayoutBuilder.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;

namespace {

namespace tt = tessaloom::testing;
using tt::at;

// The first two values are the preferred point across and down: with 0, 0 the top row of a
// one-column grid is nearest, with 0.5, 1 the bottom row is.
constexpr PreferredReachConfiguration kTopLeft{0, 0, 9.0 / 19.0};
constexpr PreferredReachConfiguration kBottomCentre{0.5, 1, 9.0 / 19.0};

// names("a", 3) gives a100, a101, a102. Starting at 100 keeps the numbers at three digits for up
// to 900 names; with plain counting a10 would sort before a9, and the list would no longer be in
// item sort key order.
std::vector<std::string> names(const std::string& stem, int count) {
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) ids.push_back(stem + std::to_string(100 + i));  // sorts in number order
  return ids;
}

// The items in ascending item sort key, every one assigned to `page`.
struct Request {
  std::vector<Item> items;
  PageAssignment assignment;
};

Request onPage(const std::vector<std::string>& appIDs, int64_t page) {
  Request r;
  for (const auto& id : appIDs) {
    r.items.push_back(Item::app(id));
    r.assignment[Item::app(id)] = page;
  }
  std::sort(r.items.begin(), r.items.end(), itemSortKeyLess);
  return r;
}

// Supplies the usual choices: no weights, packed cells, a scan limit of 4096 cells, the top left
// as preferred point and no page moves. targets lists the page indices to rebuild. An empty
// optional means that the request could not be realised, so tests assert has_value before they
// read the layout.
std::optional<Layout> build(const Layout& base, const Request& r, std::vector<int64_t> targets,
                            const ItemWeights& weights = {}, bool packed = true, int64_t maximumCells = 4096,
                            const PreferredReachConfiguration& reach = kTopLeft,
                            const std::optional<PageMoves>& moves = std::nullopt) {
  return buildCandidateLayout(base, r.assignment, moves, targets, r.items, weights, packed, maximumCells, reach);
}

// Searches the pages only, so an app left in the bank or inside a folder gives nullptr. The
// pointer leads into the layout's own storage and is valid only while that layout lives unchanged.
const Placement* placementOf(const Layout& layout, const Item& item) {
  for (const Page& page : *layout.pages)
    for (const Placement& placement : *page.placements)
      if (placement.item == item) return &placement;
  return nullptr;
}

// Turns a missing app into a rectangle at -1, -1 with no extent, which equals none of the expected
// cells. A comparison then fails with a readable message instead of dereferencing a null pointer.
CellRect cellOf(const Layout& layout, const std::string& appID) {
  const Placement* placement = placementOf(layout, Item::app(appID));
  return placement ? placement->cells : CellRect{-1, -1, 0, 0};
}

// --- Item sort key ---------------------------------------------------------------------

TEST(ItemSortKey, PrefixesTheKindAndOrdersAsThatText) {
  EXPECT_EQ(itemSortKey(Item::app("a")), "app:a");
  EXPECT_EQ(itemSortKey(Item::folder("f")), "folder:f");
  EXPECT_EQ(itemSortKey(Item::widget("w")), "widget:w");
  EXPECT_EQ(itemSortKey(Item::unknown("u")), "unknown:u");

  // The items cover the places where a comparison of kind and identifier could differ from
  // comparing the finished text: one identifier under three kinds, an upper and a lower case b, an
  // empty identifier, and an identifier that itself contains the separator.
  const std::vector<Item> items{Item::widget("a"), Item::unknown("a"), Item::folder("a"), Item::app("z"),
                                Item::app("B"),    Item::app("b"),     Item::app(""),     Item::app("a:")};
  for (const Item& a : items)
    for (const Item& b : items)
      EXPECT_EQ(itemSortKeyLess(a, b), itemSortKey(a) < itemSortKey(b)) << itemSortKey(a) << " vs " << itemSortKey(b);
}

// --- Building: when there is no candidate --------------------------------------------------

TEST(BuildCandidateLayout, FailsWhenTheAssignmentCannotBeRealised) {
  const Layout base = tt::LayoutBuilder()
                          .apps({"a", "b"})
                          .page("p0", {at(Item::app("a"), 0, 0)})
                          .page("p1", {at(Item::app("b"), 0, 0)})
                          .build();
  Request sizeMismatch = onPage({"a", "b"}, 0);
  sizeMismatch.assignment[Item::app("extra")] = 0;
  Request missingItem = onPage({"a"}, 0);
  // The list now names a and b, while the assignment ends up with a single entry, for other.
  // Neither listed item has a page to go to.
  missingItem.items.push_back(Item::app("b"));
  missingItem.assignment.erase(Item::app("a"));
  missingItem.assignment[Item::app("other")] = 0;
  Request emptyAssignment;
  emptyAssignment.items = {Item::app("a")};
  Request notATarget = onPage({"a", "b"}, 1);  // page 1 has room but is not rebuilt

  struct Case {
    const char* name;
    Request request;
  } cases[] = {
      {"assignment larger than the item list", sizeMismatch},
      {"an item without a page", missingItem},
      {"empty assignment", emptyAssignment},
      {"assigned page not a target", notATarget},
  };
  for (const auto& c : cases) EXPECT_FALSE(build(base, c.request, {0}).has_value()) << c.name;
}

// The grid has 4 x 6 = 24 cells and the widget covers 2 x 2 = 4 of them, which leaves 20. The apps
// start in the bank; 21 of them cannot fit, and 20 fill the page exactly.
TEST(BuildCandidateLayout, UsesOnlyTheCellsOutsideFixedPlacements) {
  const auto apps = names("a", 21);
  std::vector<Item> bank;
  for (const auto& id : apps) bank.push_back(Item::app(id));
  const Layout base = tt::LayoutBuilder({4, 6})
                          .apps(apps)
                          .widget("w", "small")
                          .page("p0", {at(Item::widget("w"), 0, 0, 2, 2)})
                          .bank(bank);

  EXPECT_FALSE(build(base, onPage(apps, 0), {0}).has_value()) << "21 apps, 20 free cells";

  const std::vector<std::string> twenty(apps.begin(), apps.end() - 1);
  const auto candidate = build(base, onPage(twenty, 0), {0});
  ASSERT_TRUE(candidate.has_value());
  const auto& result = *(*candidate->pages)[0].placements;
  ASSERT_EQ(result.size(), 21u);
  EXPECT_EQ(result[0], at(Item::widget("w"), 0, 0, 2, 2)) << "fixed placements stay first";
  std::set<std::pair<int64_t, int64_t>> used;
  // Starts at 1 to pass over the widget. The set drops repeated positions, so two apps on the same
  // cell would leave fewer than 20 entries.
  for (size_t k = 1; k < result.size(); ++k) {
    EXPECT_FALSE(result[k].cells.overlaps(CellRect{0, 0, 2, 2})) << k;
    used.insert({result[k].cells.row, result[k].cells.column});
  }
  EXPECT_EQ(used.size(), 20u) << "every free cell used once";
}

// With a limit of 3 the scan reaches columns 0, 1 and 2 of the first row. The widget covers column
// 0 and still uses up one of the three, so two cells remain: three apps fail in both modes and two
// fit.
TEST(BuildCandidateLayout, CoveredCellsCountAgainstTheScanLimit) {
  const Layout base =
      tt::LayoutBuilder({4, 6}).apps({"a", "b", "c"}).widget("w").page("p0", {at(Item::widget("w"), 0, 0)}).build();
  EXPECT_FALSE(build(base, onPage({"a", "b", "c"}, 0), {0}, {}, true, 3).has_value());
  EXPECT_FALSE(build(base, onPage({"a", "b", "c"}, 0), {0}, {}, false, 3).has_value());
  const auto two = build(base, onPage({"a", "b"}, 0), {0}, {}, false, 3);
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(cellOf(*two, "a"), (CellRect{1, 0, 1, 1}));
  EXPECT_EQ(cellOf(*two, "b"), (CellRect{2, 0, 1, 1}));
}

TEST(BuildCandidateLayout, GridWithoutColumnsHasNoCells) {
  const Layout base = tt::LayoutBuilder({0, 6})
                          .apps({"a", "b"})
                          .widget("w")
                          .page("p0", {at(Item::app("a"), 0, 0), at(Item::widget("w"), 0, 0)})
                          .page("p1", {at(Item::app("b"), 0, 0)})
                          .build();
  EXPECT_FALSE(build(base, onPage({"a"}, 0), {0}).has_value());

  // A target without items is only emptied of its apps and folders.
  const auto cleared = build(base, Request{}, {0});
  // The item list and the assignment are both empty here and so agree, which is why this build
  // succeeds although the grid has no cells.
  ASSERT_TRUE(cleared.has_value());
  EXPECT_EQ(*(*cleared->pages)[0].placements, (std::vector<Placement>{at(Item::widget("w"), 0, 0)}));
  EXPECT_EQ((*cleared->pages)[1], (*base.pages)[1]);
}

// --- Building: which item gets which cell ----------------------------------------------------

TEST(BuildCandidateLayout, PackedGivesTheLightestItemTheFirstCell) {
  const Layout base = tt::LayoutBuilder({4, 6})
                          .apps({"a", "b", "c"})
                          .page("p0", {})
                          .bank({Item::app("a"), Item::app("b"), Item::app("c")});
  const ItemWeights weights{{Item::app("a"), {5}}, {Item::app("b"), {1}}, {Item::app("c"), {3}}};
  const auto candidate = build(base, onPage({"a", "b", "c"}, 0), {0}, weights, true);
  ASSERT_TRUE(candidate.has_value());
  EXPECT_EQ(cellOf(*candidate, "b"), (CellRect{0, 0, 1, 1}));
  EXPECT_EQ(cellOf(*candidate, "c"), (CellRect{1, 0, 1, 1}));
  EXPECT_EQ(cellOf(*candidate, "a"), (CellRect{2, 0, 1, 1}));
  // Placements follow the item list, not the cells.
  const auto& placements = *(*candidate->pages)[0].placements;
  // The vector must read a, b, c although the cells read b, c, a from the left. Tests that compare
  // whole placement vectors depend on this order.
  ASSERT_EQ(placements.size(), 3u);
  EXPECT_EQ(placements[0].item, Item::app("a"));
  EXPECT_EQ(placements[2].item, Item::app("c"));
}

// Without packing, the heaviest item goes to the cell nearest the preferred point, the reverse of
// packed mode, where the lightest takes the first cell. Here d with 9 comes first, then b and c
// with 2 each, then a with 1.
TEST(BuildCandidateLayout, ByReachGivesTheHeaviestItemTheNearestCell) {
  // One column, so distance from a point at the top grows with the row, and from a point
  // at the bottom shrinks with it.
  const Layout base = tt::LayoutBuilder({1, 4})
                          .apps({"a", "b", "c", "d"})
                          .page("p0", {})
                          .bank({Item::app("a"), Item::app("b"), Item::app("c"), Item::app("d")});
  const ItemWeights weights{{Item::app("a"), {1}}, {Item::app("b"), {2}}, {Item::app("c"), {2}}, {Item::app("d"), {9}}};
  const Request request = onPage({"a", "b", "c", "d"}, 0);

  const auto fromTop = build(base, request, {0}, weights, false, 4096, kTopLeft);
  ASSERT_TRUE(fromTop.has_value());
  EXPECT_EQ(cellOf(*fromTop, "d").row, 0);
  EXPECT_EQ(cellOf(*fromTop, "b").row, 1) << "equal weights: the smaller key is nearer";
  EXPECT_EQ(cellOf(*fromTop, "c").row, 2);
  EXPECT_EQ(cellOf(*fromTop, "a").row, 3);

  const auto fromBottom = build(base, request, {0}, weights, false, 4096, kBottomCentre);
  ASSERT_TRUE(fromBottom.has_value());
  // The rows run the other way, yet b still gets the nearer cell of the tied pair, row 2 against
  // row 1 for c. The key decides who is nearer to the point, not who is higher on the page.
  EXPECT_EQ(cellOf(*fromBottom, "d").row, 3);
  EXPECT_EQ(cellOf(*fromBottom, "b").row, 2);
  EXPECT_EQ(cellOf(*fromBottom, "c").row, 1);
  EXPECT_EQ(cellOf(*fromBottom, "a").row, 0);
}

TEST(BuildCandidateLayout, ByReachEveryPageIsLaidOutOverItsOwnFreeCells) {
  // p1's widget takes the nearest cell, so p1 is laid out over other cells than p0 and
  // p2, which have the same free cells. Building all three pages at once must give each
  // page what building it alone gives.
  const Layout base =
      tt::LayoutBuilder({2, 2})
          .apps({"a", "b", "c", "d", "e", "f"})
          .widget("w", "small")
          .page("p0", {})
          .page("p1", {at(Item::widget("w"), 0, 0)})
          .page("p2", {})
          .bank({Item::app("a"), Item::app("b"), Item::app("c"), Item::app("d"), Item::app("e"), Item::app("f")});
  const ItemWeights weights{{Item::app("a"), {1}}, {Item::app("b"), {5}}, {Item::app("c"), {2}},
                            {Item::app("d"), {7}}, {Item::app("e"), {3}}, {Item::app("f"), {4}}};
  const std::vector<std::vector<std::string>> pageApps = {{"a", "b"}, {"c", "d"}, {"e", "f"}};
  Request all;
  for (size_t page = 0; page < pageApps.size(); ++page) {
    const Request one = onPage(pageApps[page], static_cast<int64_t>(page));
    all.items.insert(all.items.end(), one.items.begin(), one.items.end());
    all.assignment.insert(one.assignment.begin(), one.assignment.end());
  }
  std::sort(all.items.begin(), all.items.end(), itemSortKeyLess);

  const auto together = build(base, all, {0, 1, 2}, weights, false);
  ASSERT_TRUE(together.has_value());
  for (size_t page = 0; page < pageApps.size(); ++page) {
    // Builds from the same base with a single target, so the apps of the other two pages are
    // absent from the request.
    const auto alone =
        build(base, onPage(pageApps[page], static_cast<int64_t>(page)), {static_cast<int64_t>(page)}, weights, false);
    ASSERT_TRUE(alone.has_value());
    EXPECT_EQ(*(*together->pages)[page].placements, *(*alone->pages)[page].placements) << page;
  }
  // d is the heaviest app on p1 and would take column 0, row 0 if the free cells worked out for p0
  // were reused for p1.
  EXPECT_NE(cellOf(*together, "d"), (CellRect{0, 0, 1, 1})) << "the widget's cell is not free";
}

// NaN and -1 are not usable as weights and rank behind even 1e300 in packed order, where light
// items come first. The two then count as equal, so a comes before c by key: b at column 0, a at
// 1, c at 2.
TEST(BuildCandidateLayout, UnusableWeightsOrderAsTheGreatestWeight) {
  const Layout base = tt::LayoutBuilder({4, 6})
                          .apps({"a", "b", "c"})
                          .page("p0", {})
                          .bank({Item::app("a"), Item::app("b"), Item::app("c")});
  const ItemWeights weights{
      {Item::app("a"), {std::numeric_limits<double>::quiet_NaN()}}, {Item::app("b"), {1e300}}, {Item::app("c"), {-1}}};
  const auto candidate = build(base, onPage({"a", "b", "c"}, 0), {0}, weights, true);
  ASSERT_TRUE(candidate.has_value());
  EXPECT_EQ(cellOf(*candidate, "b"), (CellRect{0, 0, 1, 1}));
  EXPECT_EQ(cellOf(*candidate, "a"), (CellRect{1, 0, 1, 1}));
  EXPECT_EQ(cellOf(*candidate, "c"), (CellRect{2, 0, 1, 1}));
}

TEST(BuildCandidateLayout, ItemsOutOfKeyOrderTakeTheCellsInKeyOrder) {
  const Layout base = tt::LayoutBuilder({4, 6}).apps({"a", "b"}).page("p0", {}).bank({Item::app("a"), Item::app("b")});
  Request request = onPage({"a", "b"}, 0);
  // The list now reads b, a, and the expected placements stand in that order too: b at column 0,
  // then a at column 1.
  std::reverse(request.items.begin(), request.items.end());
  const ItemWeights weights{{Item::app("a"), {1}}, {Item::app("b"), {2}}};
  const auto candidate = build(base, request, {0}, weights, true);
  ASSERT_TRUE(candidate.has_value());
  EXPECT_EQ(*(*candidate->pages)[0].placements,
            (std::vector<Placement>{at(Item::app("b"), 0, 0), at(Item::app("a"), 1, 0)}));
}

// u and w are neither apps nor folders, so they keep their cells and their relative order at the
// front of the rebuilt page. With equal weights app:a precedes folder:f, so the next free cells,
// columns 2 and 3 of the first row, go to a and f in that order.
TEST(BuildCandidateLayout, LeavesOtherPagesAndFixedItemsAsTheyWere) {
  const Layout base = tt::LayoutBuilder({4, 6})
                          .apps({"a", "b", "c"})
                          .widget("w")
                          .unknown("u")
                          .folder("f", "F", {{"c"}})
                          .page("p0", {at(Item::app("a"), 3, 3), at(Item::unknown("u"), 0, 0),
                                       at(Item::folder("f"), 2, 2), at(Item::widget("w"), 1, 0)})
                          .page("p1", {at(Item::app("b"), 0, 0)})
                          .build();
  // c needs no entry because it sits inside folder f and moves with it.
  Request request;
  request.items = {Item::app("a"), Item::folder("f")};
  request.assignment = {{Item::app("a"), 0}, {Item::folder("f"), 0}};
  const auto candidate = build(base, request, {0});
  ASSERT_TRUE(candidate.has_value());
  EXPECT_EQ(*(*candidate->pages)[0].placements,
            (std::vector<Placement>{at(Item::unknown("u"), 0, 0), at(Item::widget("w"), 1, 0), at(Item::app("a"), 2, 0),
                                    at(Item::folder("f"), 3, 0)}));
  // Shared storage shows that the page was not copied at all, which says more than equal content
  // would.
  EXPECT_TRUE((*candidate->pages)[1].placements.sharesStorageWith((*base.pages)[1].placements));
  // Builds the expected base afresh from the same calls. A copy of base taken earlier could hide a
  // write through shared storage, since the copy would change along with it.
  EXPECT_EQ(base, tt::LayoutBuilder({4, 6})
                      .apps({"a", "b", "c"})
                      .widget("w")
                      .unknown("u")
                      .folder("f", "F", {{"c"}})
                      .page("p0", {at(Item::app("a"), 3, 3), at(Item::unknown("u"), 0, 0), at(Item::folder("f"), 2, 2),
                                   at(Item::widget("w"), 1, 0)})
                      .page("p1", {at(Item::app("b"), 0, 0)})
                      .build())
      << "the base is unchanged";
}

// --- Building: origins --------------------------------------------------------------------

constexpr auto kOrderDraft = PlacementOrigin::orderBasedDraft;

// b stands at column 2 with a gap before it, so packing p0 moves b to column 1 while a stays at
// column 0. With captured set, the layout carries an acquisition, and the origins given to new
// placements depend on that.
Layout originBase(bool captured) {
  auto builder =
      tt::LayoutBuilder({4, 6})
          .apps({"a", "b", "c", "d", "e"})
          .page("p0", {at(Item::app("a"), 0, 0, 1, 1, kOrderDraft), at(Item::app("b"), 2, 0, 1, 1, kOrderDraft)})
          .page("p1", {at(Item::app("c"), 0, 0, 1, 1, kOrderDraft)})
          .page("p2", {at(Item::app("d"), 0, 0, 1, 1, kOrderDraft)})
          .bank({Item::app("e")});
  if (captured) builder.captured();
  return builder.build();
}

TEST(BuildCandidateLayout, NewPlacementsKeepTheirOriginOnlyWhereNothingMoved) {
  // Packed with no weights: p0 gets a at (0,0) (unchanged) and b at (1,0) (moved by one).
  Request request = onPage({"a", "b", "e"}, 0);

  // Without an acquisition the new placements are marked supplied, even a, which has not moved and
  // was an order draft before.
  const auto uncaptured = build(originBase(false), request, {0});
  ASSERT_TRUE(uncaptured.has_value());
  for (const Placement& p : *(*uncaptured->pages)[0].placements)
    EXPECT_EQ(p.origin, PlacementOrigin::supplied) << p.item.id;

  const auto captured = build(originBase(true), request, {0});
  ASSERT_TRUE(captured.has_value());
  EXPECT_EQ(placementOf(*captured, Item::app("a"))->origin, kOrderDraft);
  EXPECT_EQ(placementOf(*captured, Item::app("b"))->origin, PlacementOrigin::manualDraft);
  EXPECT_EQ(placementOf(*captured, Item::app("e"))->origin, PlacementOrigin::manualDraft) << "was in the bank";

  // The same cell on another page is a move too.
  const auto toOtherPage = build(originBase(true), onPage({"a"}, 1), {0, 1});
  // Page 1 is a target and the request leaves out c, so the cell at column 0, row 0 is free for a.
  ASSERT_TRUE(toOtherPage.has_value());
  EXPECT_EQ(placementOf(*toOtherPage, Item::app("a"))->cells, (CellRect{0, 0, 1, 1}));
  EXPECT_EQ(placementOf(*toOtherPage, Item::app("a"))->origin, PlacementOrigin::manualDraft);
}

TEST(BuildCandidateLayout, SwappedPagesMarkEveryRebuiltAppAsMoved) {
  const Layout base = originBase(true);
  Request request;
  request.items = {Item::app("a"), Item::app("b"), Item::app("c"), Item::app("d")};
  // The indices refer to the new page order: a and b get index 1, where p0 ends up, and c gets
  // index 0, where p1 does. Assignment and page moves have to agree in this way.
  request.assignment = {{Item::app("a"), 1}, {Item::app("b"), 1}, {Item::app("c"), 0}, {Item::app("d"), 2}};
  const PageMoves swap{{0, 1}, {1, 0}, {2, 2}};
  // a and c keep their cells within their pages, but their pages changed index.
  const auto candidate = build(base, request, {0, 1, 2}, {}, true, 4096, kTopLeft, swap);
  ASSERT_TRUE(candidate.has_value());
  EXPECT_EQ((*candidate->pages)[0].id, "p1");
  EXPECT_EQ((*candidate->pages)[1].id, "p0");
  EXPECT_EQ(placementOf(*candidate, Item::app("a"))->cells, (CellRect{0, 0, 1, 1}));
  EXPECT_EQ(placementOf(*candidate, Item::app("c"))->cells, (CellRect{0, 0, 1, 1}));
  for (const char* moved : {"a", "b", "c"})
    EXPECT_EQ(placementOf(*candidate, Item::app(moved))->origin, PlacementOrigin::manualDraft) << moved;
  EXPECT_EQ(placementOf(*candidate, Item::app("d"))->origin, kOrderDraft) << "p2 stayed at its index";
}

// --- Tidying empty pages ------------------------------------------------------------------

std::vector<std::string> pageIDs(const Layout& layout) {
  std::vector<std::string> ids;
  for (const Page& page : *layout.pages) ids.push_back(page.id);
  return ids;
}

// Page e is empty in all cases, which differ in what protects it. A plain visible page goes even
// when it is not listed as removable. Unknown visibility or opaque state keeps the page unless its
// identifier is listed, while a custom name or being hidden keeps it even then.
TEST(NormalizeEmptyPages, DropsOnlyUnnamedRemovableEmptyPages) {
  const auto visible = PageVisibility::visible;
  const auto hidden = PageVisibility::hidden;
  const auto unknown = PageVisibility::unknown;
  struct Case {
    const char* name;
    PageVisibility visibility;
    // An empty string is a name too: only the absence of a value makes the page unnamed, as the
    // case called named empty shows.
    std::optional<std::string> customName;
    std::string opaqueState;
    std::set<std::string> removable;
    bool dropped;
  } cases[] = {
      {"visible, plain", visible, std::nullopt, "", {}, true},
      {"named", visible, "Work", "", {"e"}, false},
      {"named empty", visible, "", "", {}, false},
      {"hidden", hidden, std::nullopt, "", {"e"}, false},
      {"unknown visibility", unknown, std::nullopt, "", {}, false},
      {"unknown visibility, removable", unknown, std::nullopt, "", {"e"}, true},
      {"with opaque state", visible, std::nullopt, "state", {"other"}, false},
      {"with opaque state, removable", visible, std::nullopt, "state", {"e"}, true},
  };
  for (const auto& c : cases) {
    Layout layout = tt::LayoutBuilder()
                        .apps({"a"})
                        .page("p", {at(Item::app("a"), 0, 0)})
                        .page("e", {}, {}, c.visibility, c.opaqueState)
                        .build();
    layout.pages.edit()[1].customName = c.customName;
    const Layout result = normalizeEmptyPages(layout, false, {}, c.removable);
    const std::vector<std::string> expected =
        c.dropped ? std::vector<std::string>{"p"} : std::vector<std::string>{"p", "e"};
    EXPECT_EQ(pageIDs(result), expected) << c.name;
    // With the second argument true nothing is dropped, so the whole layout must come back equal.
    EXPECT_EQ(normalizeEmptyPages(layout, true, {}, c.removable), layout) << c.name << ": preserved organisation";
  }
}

// The pages e0, e1 and e2 are plain and empty, and dropping them all would leave only the hidden
// page. e1 and e2 go, and e0, the first of them, stays although it is empty.
TEST(NormalizeEmptyPages, KeepsTheLastPageThatIsNotHidden) {
  const Layout layout = tt::LayoutBuilder()
                            .apps({"a"})
                            .page("e0", {})
                            .page("h", {at(Item::app("a"), 0, 0)}, {}, PageVisibility::hidden)
                            .page("e1", {})
                            .page("e2", {})
                            .build();
  EXPECT_EQ(pageIDs(normalizeEmptyPages(layout, false, {}, {})), (std::vector<std::string>{"e0", "h"}));

  // Page u has no placements but holds an unresolved item, so it does not count as empty. It is
  // then the page that remains, and e0 can go.
  const Layout withUnresolved = tt::LayoutBuilder().apps({"a"}).page("e0", {}).page("u", {}, {Item::app("a")}).build();
  EXPECT_EQ(pageIDs(normalizeEmptyPages(withUnresolved, false, {}, {})), (std::vector<std::string>{"u"}));
}

// The named page may not be dropped, so it is given an app from another page. Here single has only
// one app and hiddenDonor is hidden, which leaves donor. From it comes b: the folder f is lighter
// but is passed over for an app, and b and c tie at 5, so the smaller key wins although c is
// placed first.
TEST(NormalizeEmptyPages, NamedEmptyPageReceivesTheLightestLooseApp) {
  auto builder =
      tt::LayoutBuilder()
          .apps({"a", "b", "c", "d", "e", "x"})
          .widget("w", "small")
          .folder("f", "F", {{"x"}})
          .page("single", {at(Item::app("a"), 0, 0)})
          .page("named", {})
          .page("donor", {at(Item::folder("f"), 0, 0), at(Item::app("c"), 1, 0, 1, 1, kOrderDraft),
                          at(Item::app("b"), 2, 0, 1, 1, kOrderDraft), at(Item::widget("w"), 0, 1, 2, 2)})
          .page("hiddenDonor", {at(Item::app("d"), 0, 0), at(Item::app("e"), 1, 0)}, {}, PageVisibility::hidden);
  Layout layout = builder.build();
  layout.pages.edit()[1].customName = "Named";
  const ItemWeights weights{{Item::app("a"), {0}},    {Item::app("b"), {5}}, {Item::app("c"), {5}},
                            {Item::folder("f"), {0}}, {Item::app("d"), {0}}, {Item::app("e"), {0}}};

  const Layout result = normalizeEmptyPages(layout, false, weights, {});
  ASSERT_EQ(pageIDs(result), (std::vector<std::string>{"single", "named", "donor", "hiddenDonor"}));
  EXPECT_EQ(*(*result.pages)[1].placements, (std::vector<Placement>{at(Item::app("b"), 0, 0, 1, 1, kOrderDraft)}))
      << "an app before the lighter folder; equal weights by key; origin kept without acquisition";
  EXPECT_EQ((*result.pages)[2].placements.size(), 3u);
  EXPECT_EQ((*result.pages)[0], (*layout.pages)[0]) << "a page with one app never donates";

  Layout captured = layout;
  // Takes over the acquisition and leaves the rest of the layout alone, so the different origin
  // can come only from the layout being captured.
  captured.acquisition = tt::LayoutBuilder().captured().build().acquisition;
  EXPECT_EQ((*(*normalizeEmptyPages(captured, false, weights, {}).pages)[1].placements)[0].origin,
            PlacementOrigin::manualDraft);
}

// Neither of the other pages has a second app to spare: p holds only a, and wide holds b, two
// columns across, beside a widget. The named page is then neither filled nor dropped, and the
// layout comes back equal.
TEST(NormalizeEmptyPages, NamedPageStaysEmptyWithoutADonor) {
  Layout layout = tt::LayoutBuilder()
                      .apps({"a", "b"})
                      .widget("w", "small")
                      .page("p", {at(Item::app("a"), 0, 0)})
                      .page("named", {})
                      .page("wide", {at(Item::widget("w"), 0, 0, 2, 2), at(Item::app("b"), 0, 2, 2, 1)})
                      .build();
  layout.pages.edit()[1].customName = "Named";
  EXPECT_EQ(normalizeEmptyPages(layout, false, {}, {}), layout);
}

// --- Ordering pages by launch weight -----------------------------------------------------

TEST(OrderPagesByLaunchWeight, HeaviestPagesTakeTheFirstSlotsAroundHiddenPages) {
  // By their apps the pages weigh 10 for ten, 30 for thirtyA and 20 + 10 = 30 for thirtyB. The
  // tied pages keep their order. The hidden page holds 100 but stays at index 1, and the others
  // are dealt out around it to indices 0, 2 and 3.
  const Layout layout = tt::LayoutBuilder()
                            .apps({"a", "b", "c", "d", "e"})
                            .widget("w")
                            .page("ten", {at(Item::app("a"), 0, 0)})
                            .page("hidden", {at(Item::app("b"), 0, 0)}, {}, PageVisibility::hidden)
                            .page("thirtyA", {at(Item::app("c"), 0, 0), at(Item::widget("w"), 1, 0)})
                            .page("thirtyB", {at(Item::app("d"), 0, 0), at(Item::app("e"), 1, 0)})
                            .build();
  const ItemWeights weights{{Item::app("a"), {10}}, {Item::app("b"), {100}}, {Item::app("c"), {30}},
                            {Item::app("d"), {20}}, {Item::app("e"), {10}},  {Item::widget("w"), {1000}}};
  const Layout result = orderPagesByLaunchWeight(layout, weights);
  EXPECT_EQ(pageIDs(result), (std::vector<std::string>{"thirtyA", "hidden", "thirtyB", "ten"}));
  EXPECT_EQ((*result.pages)[3], (*layout.pages)[0]) << "pages keep their content";

  const Layout single = tt::LayoutBuilder().apps({"a"}).page("h", {}, {}, PageVisibility::hidden).page("p", {}).build();
  EXPECT_EQ(orderPagesByLaunchWeight(single, weights), single);
}

// --- Signature ------------------------------------------------------------------------------

TEST(StableSignature, WritesPagesAndSortedItemTokens) {
  // The app is placed after the widget but written before it, since tokens are sorted. at with 3,
  // 2 means column 3, row 2 and becomes @2,3. A widget token also carries its extent, here 2,2.
  const Layout one = tt::LayoutBuilder()
                         .apps({"a"})
                         .widget("w", "small")
                         .page("p1", {at(Item::widget("w"), 0, 0, 2, 2), at(Item::app("a"), 3, 2)})
                         .build();
  EXPECT_EQ(stableSignature(one, true), "p1:app:a@2,3,widget:w@0,0,2,2");
  EXPECT_EQ(stableSignature(one, false), "p1:app:a@2,3");

  // An empty page still writes its identifier and colon, and a hidden page is written like the
  // others. The unknown item u gives no token, nor does a2, which is inside the folder. b at
  // column 11, row 19 reads 19,11.
  const Layout many = tt::LayoutBuilder({12, 20})
                          .apps({"b", "a2", "a10"})
                          .folder("f", "F", {{"a2"}})
                          .unknown("u")
                          .widget("w")
                          .page("p1", {})
                          .page("p2", {at(Item::folder("f"), 0, 0), at(Item::unknown("u"), 1, 0),
                                       at(Item::app("b"), 11, 19), at(Item::app("a10"), 10, 0)})
                          .page("h", {at(Item::widget("w"), 0, 0)}, {}, PageVisibility::hidden)
                          .build();
  EXPECT_EQ(stableSignature(many, true), "p1:|p2:app:a10@0,10,app:b@19,11,folder:f@0,0|h:widget:w@0,0,1,1");
}

// Three variants of one layout change the list order, the widget's column or the column of b.
// Reordering must not change the signature, moving the app must, and moving the widget must only
// when widgets are included.
TEST(StableSignature, IgnoresPlacementOrderAndWidgetsOnlyWhenAsked) {
  auto layoutWith = [](std::vector<Placement> placements) {
    return tt::LayoutBuilder().apps({"a", "b"}).widget("w", "small").page("p", std::move(placements)).build();
  };
  const Layout original =
      layoutWith({at(Item::app("a"), 0, 0), at(Item::app("b"), 1, 0), at(Item::widget("w"), 0, 1, 2, 2)});
  const Layout reordered =
      layoutWith({at(Item::widget("w"), 0, 1, 2, 2), at(Item::app("b"), 1, 0), at(Item::app("a"), 0, 0)});
  const Layout widgetMoved =
      layoutWith({at(Item::app("a"), 0, 0), at(Item::app("b"), 1, 0), at(Item::widget("w"), 2, 1, 2, 2)});
  const Layout appMoved =
      layoutWith({at(Item::app("a"), 0, 0), at(Item::app("b"), 2, 0), at(Item::widget("w"), 0, 1, 2, 2)});

  for (bool widgets : {true, false}) {
    EXPECT_EQ(stableSignature(original, widgets), stableSignature(reordered, widgets)) << widgets;
    EXPECT_NE(stableSignature(original, widgets), stableSignature(appMoved, widgets)) << widgets;
  }
  EXPECT_NE(stableSignature(original, true), stableSignature(widgetMoved, true));
  EXPECT_EQ(stableSignature(original, false), stableSignature(widgetMoved, false));
}

}  // namespace
}  // namespace tessaloom::optimizer::OrganizationOptimizer
