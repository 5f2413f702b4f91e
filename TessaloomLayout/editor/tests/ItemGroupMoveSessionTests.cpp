#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/ItemGroupMoveSession.h"
#include "test-support/LayoutBuilder.h"

namespace {

namespace ts = tessaloom::testing;
using namespace tessaloom::editor;
using namespace tessaloom::model;
using ts::at;

Item app(const std::string& id) { return Item::app(id); }

// Page p1: apps a (row 1, column 0), b (row 0, column 3), c (row 0, column 1) and folder
// F [[f1, f2]]. Page p2 has an unresolved item and holds app u and folder S [[s1]].
// Folder N [[n1]] stands nowhere. Dock [d1, d2, d3]. App Bank: app k, widget w (with a
// banked placement) and widget v (without one).
Layout workspace() {
  return ts::LayoutBuilder()
      .apps({"a", "b", "c", "d1", "d2", "d3", "k", "f1", "f2", "u", "s1", "n1"})
      .folder("F", "Games", {{"f1", "f2"}})
      .folder("S", "Stranded", {{"s1"}})
      .folder("N", "Nowhere", {{"n1"}})
      .widget("w")
      .widget("v")
      .unknown("U")
      .page("p1", {at(app("a"), 0, 1), at(app("b"), 3, 0), at(app("c"), 1, 0), at(Item::folder("F"), 0, 2)})
      .page("p2", {at(app("u"), 0, 0), at(Item::folder("S"), 1, 0)}, {Item::unknown("U")})
      .dock({app("d1"), app("d2"), app("d3")})
      .bank({app("k"), Item::widget("w"), Item::widget("v")})
      .bankedWidget("w", at(Item::widget("w"), 0, 0, 2, 2))
      .build();
}

TEST(ItemGroupMoveSessionTest, BrokenItemListsAreRefusedForEverySource) {
  const Layout layout = workspace();
  const std::vector<ItemGroupSource> sources = {ItemGroupSource::page("p1"), ItemGroupSource::dock("p1"),
                                                ItemGroupSource::bank(), ItemGroupSource::workspace()};
  // Items that each source accepts on their own.
  const std::vector<std::vector<Item>> valid = {{app("a")}, {app("d1")}, {app("k")}, {app("a")}};
  for (size_t i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(ItemGroupMoveSession::make(valid[i], sources[i], layout));
    EXPECT_FALSE(ItemGroupMoveSession::make({}, sources[i], layout));
    EXPECT_FALSE(ItemGroupMoveSession::make({valid[i][0], valid[i][0]}, sources[i], layout));
    EXPECT_FALSE(ItemGroupMoveSession::make({valid[i][0], Item::unknown("U")}, sources[i], layout));
  }
}

TEST(ItemGroupMoveSessionTest, PageSourceOrdersByReadingOrderAndRecordsPlacements) {
  const Layout layout = workspace();
  auto session = ItemGroupMoveSession::make({app("a"), app("b"), app("c")}, ItemGroupSource::page("p1"), layout);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->items(), (std::vector<Item>{app("c"), app("b"), app("a")}));
  EXPECT_EQ(session->sourcePlacements().size(), 3u);
  EXPECT_EQ(session->sourcePlacements().at(app("a")), at(app("a"), 0, 1));
  EXPECT_TRUE(session->folderOrigins().empty());
  EXPECT_EQ(session->original(), layout);
  EXPECT_EQ(session->source(), ItemGroupSource::page("p1"));
}

TEST(ItemGroupMoveSessionTest, PageSourceRefusals) {
  const Layout layout = workspace();
  // A page with an unresolved item, an item from another page, an unknown page, and an
  // app inside a folder on the page.
  EXPECT_FALSE(ItemGroupMoveSession::make({app("u")}, ItemGroupSource::page("p2"), layout));
  EXPECT_FALSE(ItemGroupMoveSession::make({app("a"), app("k")}, ItemGroupSource::page("p1"), layout));
  EXPECT_FALSE(ItemGroupMoveSession::make({app("a")}, ItemGroupSource::page("nope"), layout));
  EXPECT_FALSE(ItemGroupMoveSession::make({app("f1")}, ItemGroupSource::page("p1"), layout));
}

TEST(ItemGroupMoveSessionTest, DockSource) {
  const Layout layout = workspace();
  auto session = ItemGroupMoveSession::make({app("d3"), app("d1")}, ItemGroupSource::dock("p1"), layout);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->items(), (std::vector<Item>{app("d1"), app("d3")}));
  EXPECT_TRUE(session->sourcePlacements().empty());
  EXPECT_TRUE(session->folderOrigins().empty());

  const Layout withWidgetInDock =
      ts::LayoutBuilder().apps({"d1"}).widget("w").page("p1", {}).dock({app("d1"), Item::widget("w")}).build();
  EXPECT_FALSE(
      ItemGroupMoveSession::make({app("d1"), Item::widget("w")}, ItemGroupSource::dock("p1"), withWidgetInDock));
  EXPECT_FALSE(ItemGroupMoveSession::make({app("d1")}, ItemGroupSource::dock("nope"), layout));
  EXPECT_FALSE(ItemGroupMoveSession::make({app("d1"), app("k")}, ItemGroupSource::dock("p1"), layout));
}

TEST(ItemGroupMoveSessionTest, BankSource) {
  const Layout layout = workspace();
  auto session = ItemGroupMoveSession::make({Item::widget("w"), app("k")}, ItemGroupSource::bank(), layout);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->items(), (std::vector<Item>{app("k"), Item::widget("w")}));
  EXPECT_EQ(session->sourcePlacements().at(Item::widget("w")), at(Item::widget("w"), 0, 0, 2, 2));
  EXPECT_EQ(session->sourcePlacements().size(), 1u);

  // A banked widget without an entry, or whose entry places another widget.
  EXPECT_FALSE(ItemGroupMoveSession::make({Item::widget("v")}, ItemGroupSource::bank(), layout));
  Layout foreignEntry = layout;
  foreignEntry.bankedWidgetPlacements.edit()["w"] = at(Item::widget("v"), 0, 0, 2, 2);
  EXPECT_FALSE(ItemGroupMoveSession::make({Item::widget("w")}, ItemGroupSource::bank(), foreignEntry));
  EXPECT_FALSE(ItemGroupMoveSession::make({app("k"), app("a")}, ItemGroupSource::bank(), layout));
}

TEST(ItemGroupMoveSessionTest, WorkspaceSourceFindsEachItemOnce) {
  const Layout layout = workspace();
  auto session = ItemGroupMoveSession::make({app("f2"), app("d2"), app("b"), Item::widget("w"), app("a")},
                                            ItemGroupSource::workspace(), layout);
  ASSERT_TRUE(session);
  // The given order, even where items share a page.
  EXPECT_EQ(session->items(), (std::vector<Item>{app("f2"), app("d2"), app("b"), Item::widget("w"), app("a")}));
  EXPECT_EQ(session->folderOrigin(app("f2")), (ItemGroupMoveSession::FolderSourceLocation{"F", 0, 1}));
  EXPECT_FALSE(session->folderOrigin(app("d2")));
  EXPECT_EQ(session->folderOrigins().size(), 1u);
  EXPECT_EQ(session->sourcePlacements().at(app("b")), at(app("b"), 3, 0));
  EXPECT_EQ(session->sourcePlacements().at(Item::widget("w")), at(Item::widget("w"), 0, 0, 2, 2));
  EXPECT_EQ(session->sourcePlacements().size(), 3u);
}

TEST(ItemGroupMoveSessionTest, WorkspaceSourceRefusesItemsFoundTwiceOrNowhere) {
  // a is on p1 and in folder F on p1: twice.
  Layout twice = ts::LayoutBuilder()
                     .apps({"a"})
                     .folder("F", "Games", {{"a"}})
                     .page("p1", {at(app("a"), 0, 0), at(Item::folder("F"), 1, 0)})
                     .build();
  EXPECT_FALSE(ItemGroupMoveSession::make({app("a")}, ItemGroupSource::workspace(), twice));

  const Layout layout = workspace();
  // n1 only in a folder that stands nowhere; u only on a page with unresolved items; v a
  // banked widget without an entry.
  EXPECT_FALSE(ItemGroupMoveSession::make({app("n1")}, ItemGroupSource::workspace(), layout));
  EXPECT_FALSE(ItemGroupMoveSession::make({app("u")}, ItemGroupSource::workspace(), layout));
  EXPECT_FALSE(ItemGroupMoveSession::make({Item::widget("v")}, ItemGroupSource::workspace(), layout));
  // A folder placed on a page with unresolved items still counts as standing there.
  auto stranded = ItemGroupMoveSession::make({app("s1")}, ItemGroupSource::workspace(), layout);
  ASSERT_TRUE(stranded);
  EXPECT_EQ(stranded->folderOrigin(app("s1")), (ItemGroupMoveSession::FolderSourceLocation{"S", 0, 0}));
}

TEST(ItemGroupMoveSessionTest, Equality) {
  const Layout layout = workspace();
  auto one = ItemGroupMoveSession::make({app("a"), app("f1")}, ItemGroupSource::workspace(), layout);
  auto same = ItemGroupMoveSession::make({app("a"), app("f1")}, ItemGroupSource::workspace(), layout);
  auto reordered = ItemGroupMoveSession::make({app("f1"), app("a")}, ItemGroupSource::workspace(), layout);
  auto fromPage = ItemGroupMoveSession::make({app("a")}, ItemGroupSource::page("p1"), layout);
  auto fromWorkspace = ItemGroupMoveSession::make({app("a")}, ItemGroupSource::workspace(), layout);
  ASSERT_TRUE(one && same && reordered && fromPage && fromWorkspace);
  EXPECT_EQ(*one, *same);
  EXPECT_FALSE(*one == *reordered);
  EXPECT_FALSE(*fromPage == *fromWorkspace);

  Layout changed = layout;
  changed.dock.edit().pop_back();
  auto onChanged = ItemGroupMoveSession::make({app("a"), app("f1")}, ItemGroupSource::workspace(), changed);
  ASSERT_TRUE(onChanged);
  EXPECT_FALSE(*one == *onChanged);
}

}  // namespace
