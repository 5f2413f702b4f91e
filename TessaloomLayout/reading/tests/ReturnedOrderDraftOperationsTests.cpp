/*
 * Checks how two layouts are compared to find out which kinds of change lie between them, together
 * with the lookups and set operations around that comparison. Most tests begin with one small
 * baseline layout, copy it and edit the copy through the helpers, then compare the result with an
 * exact expected set. Items are moved by hand in two steps, removed from one place and added to
 * another, so a row controls precisely what differs. The last test covers a narrower question:
 * whether a draft differs from its baseline by page order alone.
 */
#include "TessaloomLayout/reading/ReturnedOrderDraftOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "test-support/CapturedLayoutFixtures.h"
#include "test-support/LayoutBuilder.h"

namespace {

using namespace tessaloom::model;
using tessaloom::reading::allReturnedOrderDraftOperations;
using tessaloom::reading::isSuperset;
using tessaloom::reading::rawValue;
using tessaloom::reading::ReturnedOrderDraftOperation;
using tessaloom::reading::returnedOrderDraftOperationFromRaw;
using tessaloom::reading::ReturnedOrderDraftOperationSet;
using tessaloom::testing::at;
using tessaloom::testing::LayoutBuilder;
namespace Operations = tessaloom::reading::ReturnedOrderDraftOperations;
using Op = ReturnedOrderDraftOperation;
using Location = Operations::TopLevelLocation;

// Page p1: a b c and folder F (children g h) in the first row, widget w below; page p2: d;
// Dock: e f; App Bank empty.
Layout baseline() {
  // Positions are column first, then row; the widget starts at column 0, row 1 and spans 2 by 2
  // cells. Many expected values below rest on these positions, so changing one here changes
  // several rows.
  return LayoutBuilder()
      .apps({"a", "b", "c", "d", "e", "f", "g", "h"})
      .folder("F", "Tools", {{"g", "h"}})
      .widget("w", "medium")
      .page("p1", {at(Item::app("a"), 0, 0), at(Item::app("b"), 1, 0), at(Item::app("c"), 2, 0),
                   at(Item::folder("F"), 3, 0), at(Item::widget("w"), 0, 1, 2, 2)})
      .page("p2", {at(Item::app("d"), 0, 0)})
      .dock({Item::app("e"), Item::app("f")});
}

// Returns a reference into the layout, so edits through it change the caller's copy. The id must
// exist, because the search result is dereferenced unchecked.
Page& pageOf(Layout& layout, const std::string& id) {
  auto& pages = layout.pages.edit();
  return *std::find_if(pages.begin(), pages.end(), [&](const Page& page) { return page.id == id; });
}

// Drops each placement of the item on that page and does nothing if there is none. The item is
// then nowhere on the page, so a move needs a second step that places it again.
void removeFromPage(Layout& layout, const std::string& pageID, const Item& item) {
  auto& placements = pageOf(layout, pageID).placements.edit();
  std::erase_if(placements, [&](const Placement& placement) { return placement.item == item; });
}

// Appends without looking for an occupied cell; the caller picks a free one.
void placeOnPage(Layout& layout, const std::string& pageID, Placement placement) {
  pageOf(layout, pageID).placements.edit().push_back(std::move(placement));
}

// Changes the cells but leaves the placement's position in the list alone, so any change of
// reading order that a test sees comes from the cells. The size is set to 1 by 1, which fits apps
// and folders but would shrink the widget.
void moveOnPage(Layout& layout, const std::string& pageID, const Item& item, int64_t column, int64_t row) {
  for (Placement& placement : pageOf(layout, pageID).placements.edit()) {
    if (placement.item == item) placement.cells = CellRect{column, row, 1, 1};
  }
}

// The baseline has F as its sole folder, and rows that create another append it, so index 0
// remains F.
Folder& folderOf(Layout& layout) { return layout.folders.edit()[0]; }

// Adds app i, present in the Bank alone and listed in the acquisition record as an inventory app.
// Used to prepare a baseline, so that placing i afterwards is the change under test.
void withInventoryApp(Layout& layout) {
  // Has to come before the inventory list is set, which writes through this record.
  layout.acquisition = tessaloom::testing::makeCapturedLayout().acquisition;
  layout.apps.edit().push_back(App{"i", "com.example.i", "i", {}});
  layout.acquisition->inventoryAppIDs = std::vector<std::string>{"i"};
  layout.bank = std::vector<Item>{Item::app("i")};
}

TEST(ReturnedOrderDraftOperationTest, RawStringsAreTheCaseNames) {
  // Matched by index with allReturnedOrderDraftOperations, so a new or moved operation has to take
  // the same place in both lists.
  const char* names[] = {"appPlacement",         "withinPageAppOrder",      "crossPageAppMove", "dockOrder",
                         "dockMembership",       "existingFolderPlacement", "folderName",       "folderChildOrder",
                         "folderMembership",     "folderCreationOrRemoval", "pageTopology",     "widgetPlacement",
                         "appLibraryMembership", "inventoryAppAddition"};
  // Stops the test on unequal lengths, because the loop uses one index for both lists.
  ASSERT_EQ(std::size(names), allReturnedOrderDraftOperations.size());
  for (size_t i = 0; i < std::size(names); ++i) {
    EXPECT_STREQ(rawValue(allReturnedOrderDraftOperations[i]), names[i]);
    EXPECT_EQ(returnedOrderDraftOperationFromRaw(names[i]), allReturnedOrderDraftOperations[i]);
  }
  // The lookup is exact: other letter case, a trailing blank and the empty string find nothing.
  for (const char* other : {"DockOrder", "dockorder", "dockOrder ", ""}) {
    EXPECT_EQ(returnedOrderDraftOperationFromRaw(other), std::nullopt) << other;
  }
}

TEST(ReturnedOrderDraftOperationTest, SupersetHoldsEveryKindOfTheOther) {
  const ReturnedOrderDraftOperationSet structural{Op::dockOrder, Op::dockMembership, Op::pageTopology};
  // The empty set is contained in every set, and a set contains itself.
  EXPECT_TRUE(isSuperset(structural, {}));
  EXPECT_TRUE(isSuperset(structural, structural));
  EXPECT_TRUE(isSuperset(structural, {Op::pageTopology, Op::dockOrder}));
  // One missing kind is enough to fail, even though pageTopology is in both sets.
  EXPECT_FALSE(isSuperset(structural, {Op::pageTopology, Op::folderName}));
  EXPECT_FALSE(isSuperset({Op::pageTopology}, structural));
}

// The rows pin which kinds a change reports and, since the sets are compared exactly, which ones
// it must not report as a side effect.
TEST(ReturnedOrderDraftOperationsTest, ClassifiesEachKindOfChange) {
  const struct {
    const char* name;
    std::function<void(Layout&)> change;
    ReturnedOrderDraftOperationSet expected;
    // Changes the baseline before it is copied, so both layouts share the preparation and it does
    // not count as a change. Rows that need none leave it null.
    std::function<void(Layout&)> prepareBaseline = nullptr;
  } cases[] = {
      {"unchanged", [](Layout&) {}, {}},
      {"cells change, same reading order", [](Layout& l) { moveOnPage(l, "p1", Item::app("c"), 0, 3); }, {}},
      {"app to another page",
       [](Layout& l) {
         // With a gone, b and c still follow each other in the same order, so the page reports no
         // change of app order.
         removeFromPage(l, "p1", Item::app("a"));
         placeOnPage(l, "p2", at(Item::app("a"), 1, 0));
       },
       {Op::crossPageAppMove}},
      {"app to another page while the page's other apps swap",
       [](Layout& l) {
         removeFromPage(l, "p1", Item::app("a"));
         placeOnPage(l, "p2", at(Item::app("a"), 1, 0));
         // Among the apps that stay on p1 the order turns from b c to c b, which adds the second
         // kind to the move of a.
         moveOnPage(l, "p1", Item::app("b"), 2, 0);
         moveOnPage(l, "p1", Item::app("c"), 1, 0);
       },
       {Op::crossPageAppMove, Op::withinPageAppOrder}},
      {"two apps swap cells",
       [](Layout& l) {
         // The list still holds a before b; just the cells are swapped, which shows that order is
         // read from the cells.
         moveOnPage(l, "p1", Item::app("a"), 1, 0);
         moveOnPage(l, "p1", Item::app("b"), 0, 0);
       },
       {Op::withinPageAppOrder}},
      {"app from a page into the Dock",
       [](Layout& l) {
         // A move into the Dock counts as Dock membership and not as a move between pages. e and f
         // keep their order, so dockOrder is not reported either.
         removeFromPage(l, "p1", Item::app("a"));
         l.dock = std::vector<Item>{Item::app("e"), Item::app("f"), Item::app("a")};
       },
       {Op::dockMembership}},
      {"Dock entries swap",
       [](Layout& l) {
         l.dock = std::vector<Item>{Item::app("f"), Item::app("e")};
       },
       {Op::dockOrder}},
      {"one Dock entry replaced",
       [](Layout& l) {
         // d takes the slot of f, and f ends up neither on a page nor in the Bank. A changed set
         // of Dock members alone is expected, without dockOrder or a library change.
         removeFromPage(l, "p2", Item::app("d"));
         l.dock = std::vector<Item>{Item::app("e"), Item::app("d")};
       },
       {Op::dockMembership}},
      {"folder gets a name",
       [](Layout& l) { folderOf(l).displayName = "Tools"; },
       {Op::folderName},
       [](Layout& l) { folderOf(l).displayName.reset(); }},
      {"folder renamed", [](Layout& l) { folderOf(l).displayName = "Work"; }, {Op::folderName}},
      {"folder children reordered",
       [](Layout& l) {
         // Same children, g h turned into h g, hence order without membership.
         folderOf(l).pages = {{"h", "g"}};
       },
       {Op::folderChildOrder}},
      {"folder child moved to a second folder page",
       [](Layout& l) {
         // Read through, the children are still g h, but h now sits on another folder page, and
         // that counts as a change of child order.
         folderOf(l).pages = {{"g"}, {"h"}};
       },
       {Op::folderChildOrder}},
      {"first folder child removed, the next moves up",
       [](Layout& l) { folderOf(l).pages = {{"h"}}; },
       {Op::folderMembership, Op::folderChildOrder}},
      {"last folder child removed", [](Layout& l) { folderOf(l).pages = {{"g"}}; }, {Op::folderMembership}},
      {"first folder child leaves an empty slot",
       [](Layout& l) {
         // The empty slot keeps h at index 1, so just the membership changes. In the earlier row
         // with pages {{"h"}}, h slides from index 1 to 0, and the child order is reported as
         // well.
         folderOf(l).pages = {{std::nullopt, "h"}};
       },
       {Op::folderMembership}},
      {"folder moved on its page",
       [](Layout& l) { moveOnPage(l, "p1", Item::folder("F"), 3, 4); },
       {Op::existingFolderPlacement}},
      {"empty folder created",
       [](Layout& l) {
         // The new folder has one page and no children, so nothing entered a folder and
         // folderMembership is not expected. The folder has to be both defined and placed.
         l.folders.edit().push_back(Folder{"N", "New", {{}}, {}});
         placeOnPage(l, "p2", at(Item::folder("N"), 1, 0));
       },
       {Op::folderCreationOrRemoval}},
      {"folder created around an app",
       [](Layout& l) {
         // d leaves its page for the new folder, which adds folderMembership to the creation. The
         // folder takes over the cell of d, column 0 and row 0.
         l.folders.edit().push_back(Folder{"N", "New", {{"d"}}, {}});
         removeFromPage(l, "p2", Item::app("d"));
         placeOnPage(l, "p2", at(Item::folder("N"), 0, 0));
       },
       {Op::folderCreationOrRemoval, Op::folderMembership}},
      {"folder with children removed",
       [](Layout& l) {
         // g and h lose their folder along with F, so the removal reports membership too; both the
         // definition and the placement have to go.
         l.folders = std::vector<Folder>{};
         removeFromPage(l, "p1", Item::folder("F"));
       },
       {Op::folderCreationOrRemoval, Op::folderMembership}},
      {"widget from a page into the Bank",
       [](Layout& l) {
         // A widget that goes to the Bank reports two kinds, its own placement and the library
         // change, whereas an app making the same move reports the library change alone.
         removeFromPage(l, "p1", Item::widget("w"));
         l.bank = std::vector<Item>{Item::widget("w")};
       },
       {Op::widgetPlacement, Op::appLibraryMembership}},
      {"app into the Bank without an acquisition record",
       [](Layout& l) {
         removeFromPage(l, "p1", Item::app("c"));
         l.bank = std::vector<Item>{Item::app("c")};
       },
       {Op::appLibraryMembership}},
      {"inventory app placed on a page",
       [](Layout& l) {
         // Because the record lists i as an inventory app, leaving the Bank for a page counts as
         // an addition and not as a library change.
         l.bank = std::vector<Item>{};
         placeOnPage(l, "p2", at(Item::app("i"), 1, 0));
       },
       {Op::inventoryAppAddition},
       withInventoryApp},
      {"inventory app placed in the Dock",
       [](Layout& l) {
         // The Dock gains a member, so this reports dockMembership on top of the addition; a page
         // placement has no such second kind.
         l.bank = std::vector<Item>{};
         l.dock = std::vector<Item>{Item::app("e"), Item::app("f"), Item::app("i")};
       },
       {Op::inventoryAppAddition, Op::dockMembership},
       withInventoryApp},
      {"inventory app not recorded as added",
       [](Layout& l) {
         // The same edit as for the inventory app placed on a page, but the record does not list
         // i, so it falls back to an ordinary library change.
         l.bank = std::vector<Item>{};
         placeOnPage(l, "p2", at(Item::app("i"), 1, 0));
       },
       {Op::appLibraryMembership},
       [](Layout& l) {
         withInventoryApp(l);
         // Must follow withInventoryApp, which creates the record and fills the list that is
         // emptied here.
         l.acquisition->inventoryAppIDs = std::vector<std::string>{};
       }},
      {"empty page added",
       [](Layout& l) { l.pages.edit().push_back(Page("p3", PageVisibility::visible, {}, {})); },
       {Op::pageTopology}},
      {"pages reordered", [](Layout& l) { std::swap(l.pages.edit()[0], l.pages.edit()[1]); }, {Op::pageTopology}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Layout before = baseline();
    // An unset function converts to false; calling it would throw.
    if (c.prepareBaseline) c.prepareBaseline(before);
    // Copied after the preparation and before the change, so the two layouts differ by the change
    // alone.
    Layout after = before;
    c.change(after);
    EXPECT_EQ(Operations::classify(before, after), c.expected);
  }
}

TEST(ReturnedOrderDraftOperationsTest, EmptyPageRemovedIsOnlyATopologyChange) {
  Layout before = baseline();
  // The extra page goes into the earlier layout, so the comparison runs in the direction of a
  // removal. The page holds no items, and therefore no membership or placement kind is due.
  before.pages.edit().push_back(Page("p3", PageVisibility::visible, {}, {}));
  EXPECT_EQ(Operations::classify(before, baseline()), ReturnedOrderDraftOperationSet{Op::pageTopology});
}

TEST(ReturnedOrderDraftOperationsTest, TopLevelLocationPrefersTheDockAndSkipsFolders) {
  Layout layout = baseline();
  // Puts e on a page while it is also in the Dock, so the next check shows which of the two places
  // wins.
  placeOnPage(layout, "p2", at(Item::app("e"), 2, 2));
  EXPECT_EQ(Operations::topLevelLocation("e", Item::Kind::app, layout), Location::dock(0));
  EXPECT_EQ(Operations::topLevelLocation("F", Item::Kind::folder, layout), Location::page("p1", {3, 0, 1, 1}));
  EXPECT_EQ(Operations::topLevelLocation("w", Item::Kind::widget, layout), Location::page("p1", {0, 1, 2, 2}));
  // g lives inside folder F, and a folder's children have no top-level location.
  EXPECT_EQ(Operations::topLevelLocation("g", Item::Kind::app, layout), std::nullopt);
  // Id and kind must both match: a exists, but as an app.
  EXPECT_EQ(Operations::topLevelLocation("a", Item::Kind::folder, layout), std::nullopt);
  // Locations differ by their last size number alone, and in the next check by the page alone.
  EXPECT_NE(Location::page("p1", {3, 0, 1, 1}), Location::page("p1", {3, 0, 1, 2}));
  EXPECT_NE(Location::page("p1", {3, 0, 1, 1}), Location::page("p2", {3, 0, 1, 1}));
}

TEST(ReturnedOrderDraftOperationsTest, PageOrderOnlyChangeNeedsAPureReorderOfDistinctPages) {
  Layout read = baseline();
  Layout reordered = read;
  // The pages keep their ids and contents and change places, which is the one kind of difference
  // accepted here.
  std::swap(reordered.pages.edit()[0], reordered.pages.edit()[1]);
  EXPECT_TRUE(Operations::isPageOrderOnlyChange(read, read, reordered));
  // A draft equal to the baseline is refused too: something has to have been reordered.
  EXPECT_FALSE(Operations::isPageOrderOnlyChange(read, read, read)) << "no reorder";

  // Each row starts from the accepted trio of read, baseline and reordered draft and breaks one
  // condition, so a refusal can be traced to that condition.
  const struct {
    const char* name;
    std::function<void(Layout& read, Layout& baseline, Layout& draft)> change;
  } refusals[] = {
      {"one page",
       [](Layout& r, Layout& b, Layout& d) {
         // All three layouts end up with p1 alone, so there is nothing left to reorder.
         r.pages.edit().pop_back();
         b = r;
         d = r;
       }},
      {"page ids repeat in the read",
       [](Layout& r, Layout&, Layout&) { r.pages.edit().push_back(Page("p1", PageVisibility::visible, {}, {})); }},
      {"reorder also renames a page", [](Layout&, Layout&, Layout& d) { pageOf(d, "p2").customName = "Games"; }},
      {"reorder also moves an app", [](Layout&, Layout&, Layout& d) { moveOnPage(d, "p1", Item::app("a"), 0, 5); }},
      {"reorder also changes the Dock",
       [](Layout&, Layout&, Layout& d) {
         d.dock = std::vector<Item>{Item::app("f"), Item::app("e")};
       }},
      {"a page holds an unknown item",
       [](Layout& r, Layout& b, Layout& d) {
         // The item goes into all three layouts, so they still differ by page order alone and the
         // refusal comes from the item's presence. Pages are found by id, which makes the draft's
         // swapped order harmless.
         for (Layout* layout : {&r, &b, &d}) {
           layout->unknownItems = std::vector<PreservedItem>{PreservedItem{"u", std::nullopt, {}}};
           placeOnPage(*layout, "p2", at(Item::unknown("u"), 3, 3));
         }
       }},
      {"a page holds an unreadable item",
       [](Layout& r, Layout& b, Layout& d) {
         // Recorded in all three layouts for the same reason; here the item is listed on the page
         // without being placed on cells.
         for (Layout* layout : {&r, &b, &d}) pageOf(*layout, "p2").unresolvedItems = {Item::unknown("x")};
       }},
      {"the baseline's acquisition record differs from the read's",
       [](Layout&, Layout& b, Layout& d) {
         // Baseline and draft get the same record and agree with each other, so the mismatch with
         // the read is what gets refused.
         b.acquisition = tessaloom::testing::makeCapturedLayout().acquisition;
         d.acquisition = b.acquisition;
       }},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    // Fresh copies for each row keep one row's edits out of the next.
    Layout r = read;
    Layout b = read;
    Layout d = reordered;
    c.change(r, b, d);
    EXPECT_FALSE(Operations::isPageOrderOnlyChange(r, b, d));
  }
}

}  // namespace
