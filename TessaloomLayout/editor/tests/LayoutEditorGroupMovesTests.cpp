/*
 * Tests moving several items at once. An ItemGroupMoveSession is made from items, their source and
 * a layout; it can plan a move to a destination, and LayoutEditor commits either the session with
 * a destination or a finished plan. The session and the plan belong to the layout they were made
 * on, and the editor refuses them once its current layout differs. Widget positions on pages get
 * an extra check against QualifiedWidgetAnchors, which a captured layout can satisfy.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/LayoutEditor.h"
#include "TessaloomLayout/model/QualifiedWidgetAnchors.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/ThrownError.h"

namespace {

namespace ts = tessaloom::testing;
using namespace tessaloom::editor;
using namespace tessaloom::model;
using ts::at;
using Dest = ItemGroupDestination;
using Code = EditError::Case;

Item app(const std::string& id) { return Item::app(id); }

// A captured 4 x 6 layout. p1: 2 x 2 widget w at (0, 0), apps a (2, 0) and b (3, 0).
// p2 is empty. p3: folder F [[f1]]. Dock [d], App Bank [k].
Layout layout() {
  return ts::LayoutBuilder()
      .apps({"a", "b", "d", "k", "f1"})
      .widget("w", "small")
      .folder("F", "Games", {{"f1"}})
      .page("p1", {at(Item::widget("w"), 0, 0, 2, 2), at(app("a"), 2, 0), at(app("b"), 3, 0)})
      .page("p2", {})
      .page("p3", {at(Item::folder("F"), 0, 0)})
      .dock({app("d")})
      .bank({app("k")})
      .captured();
}

ItemGroupMoveSession pickUp(const std::vector<Item>& items, const ItemGroupSource& source, const Layout& on) {
  auto session = ItemGroupMoveSession::make(items, source, on);
  if (!session) {
    ADD_FAILURE() << "the group cannot be picked up";
    // ADD_FAILURE does not leave the function, so the throw is what keeps the empty result from
    // being dereferenced.
    throw std::runtime_error("no session");
  }
  return *session;
}

// The EditError code `apply` throws; the editor must be left as it was.
Code refusalOf(LayoutEditor& editor, const std::function<void()>& apply) {
  // Copied before the call, since the comparison below needs the state from before the attempt.
  const LayoutEditor before = editor;
  const std::optional<Code> refusal = ts::thrownErrorCase<EditError>(apply);
  if (!refusal) {
    ADD_FAILURE() << "no EditError";
    // Some code has to be returned. No test here expects this one, so the caller's comparison
    // fails too.
    return Code::itemNotMovable;
  }
  EXPECT_EQ(editor, before);
  return *refusal;
}

TEST(GroupMoveApplicationTest, WidgetsOffTheAnchorsAreRefused) {
  const Layout start = layout();
  // Placing order: w, a, b.
  const auto session = pickUp({app("b"), app("a"), Item::widget("w")}, ItemGroupSource::page("p1"), start);

  // w would start at column 1: refused with the anchor rule's own refusal.
  const auto refusal = session.refusalReason(Dest::page("p2", 1, 0), std::nullopt);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->first, (CellRect{1, 0, 2, 2}));
  // Asking the anchor rule directly keeps the test from spelling out the refusal itself, so it
  // checks that the session passes the rule's answer on.
  const auto expected = QualifiedWidgetAnchors::refusalForPlacing("w", "p2", 1, 0, 2, 2, start, nullptr);
  ASSERT_TRUE(expected);
  EXPECT_EQ(refusal->second, *expected);
  EXPECT_FALSE(session.plan(Dest::page("p2", 1, 0), std::nullopt));
  // planMove leaves the anchor rule out: it finds a plan for the same destination where plan gives
  // none.
  EXPECT_TRUE(session.planMove(Dest::page("p2", 1, 0)));

  // The same cells where the captured layout had the widget: accepted.
  Layout captured = start;
  // Only this reference copy has w at column 1 of p2. The session still works on the layout it was
  // made from.
  captured.pages.edit()[1].placements = std::vector<Placement>{at(Item::widget("w"), 1, 0, 2, 2)};
  EXPECT_FALSE(session.refusalReason(Dest::page("p2", 1, 0), captured));
  EXPECT_TRUE(session.plan(Dest::page("p2", 1, 0), captured));

  // On a supported anchor the group plans normally.
  EXPECT_FALSE(session.refusalReason(Dest::page("p2", 0, 2), std::nullopt));
  const auto plan = session.plan(Dest::page("p2", 0, 2), std::nullopt);
  ASSERT_TRUE(plan);
  // The group keeps its shape. Moving w from (0, 0) to (0, 2) shifts everything down by two rows,
  // so a goes from (2, 0) to (2, 2) and b from (3, 0) to (3, 2).
  EXPECT_EQ(plan->placements,
            (std::vector<ItemGroupPlacement>{ItemGroupPlacement::onPage(Item::widget("w"), {0, 2, 2, 2}),
                                             ItemGroupPlacement::onPage(app("a"), {2, 2}),
                                             ItemGroupPlacement::onPage(app("b"), {3, 2})}));

  // Nothing to refuse where there is no plan, nor away from pages.
  EXPECT_FALSE(session.refusalReason(Dest::page("p2", 3, 0), std::nullopt));
  EXPECT_FALSE(session.plan(Dest::page("p2", 3, 0), std::nullopt));
  EXPECT_FALSE(session.refusalReason(Dest::bank(), std::nullopt));
  EXPECT_TRUE(session.plan(Dest::bank(), std::nullopt));
  const auto apps = pickUp({app("a"), app("b")}, ItemGroupSource::page("p1"), start);
  EXPECT_FALSE(apps.refusalReason(Dest::dock(1), std::nullopt));
  EXPECT_FALSE(apps.refusalReason(Dest::folder("F"), std::nullopt));
}

TEST(GroupMoveApplicationTest, ApplyCommitsThePlan) {
  const Layout start = layout();
  LayoutEditor editor(start);
  const auto session = pickUp({Item::widget("w"), app("a"), app("b")}, ItemGroupSource::page("p1"), start);
  const auto plan = session.plan(Dest::page("p2", 0, 2), std::nullopt);
  ASSERT_TRUE(plan);
  editor.applyGroupMove(session, Dest::page("p2", 0, 2), std::nullopt);
  // The editor gets the session and the destination, not the plan, and must arrive at the same
  // layout.
  EXPECT_EQ(editor.current(), plan->layout);
  EXPECT_EQ(editor.history(), std::vector<Layout>{start});
}

TEST(GroupMoveApplicationTest, ApplyIntoAFolderChangesItsDefinition) {
  const Layout start = layout();
  LayoutEditor editor(start);
  editor.applyGroupMove(pickUp({app("k")}, ItemGroupSource::bank(), start), Dest::folder("F"), std::nullopt);
  ASSERT_EQ(editor.history().size(), 1u);
  const Folder& folder = editor.current().folders->front();
  // f1 holds slot 0 of F's only page, so k takes the next one, slot 1.
  EXPECT_EQ(folder.pages.at(0).at(1), "k");
  EXPECT_TRUE(editor.current().bank->empty());
}

TEST(GroupMoveApplicationTest, BankSourcedGroupOntoTheBankAddsNoHistory) {
  const Layout start = layout();
  LayoutEditor editor(start);
  // The group is already where it is sent. This is accepted without an error, but must not leave
  // an undo step that changes nothing.
  editor.applyGroupMove(pickUp({app("k")}, ItemGroupSource::bank(), start), Dest::bank(), std::nullopt);
  EXPECT_EQ(editor.current(), start);
  EXPECT_FALSE(editor.canUndo());
}

TEST(GroupMoveApplicationTest, Refusals) {
  const Layout start = layout();
  // One editor serves all the refusals, which works because refusalOf checks that each attempt
  // leaves it unchanged.
  LayoutEditor editor(start);
  const auto group = pickUp({Item::widget("w"), app("a"), app("b")}, ItemGroupSource::page("p1"), start);

  // Off the anchors, and no room.
  EXPECT_EQ(refusalOf(editor, [&] { editor.applyGroupMove(group, Dest::page("p2", 1, 0), std::nullopt); }),
            Code::invalidGroupDestination);
  // Both destinations give the same code. At column 1 the anchor rule objects, at column 3 the
  // widget would run past the last column.
  EXPECT_EQ(refusalOf(editor, [&] { editor.applyGroupMove(group, Dest::page("p2", 3, 0), std::nullopt); }),
            Code::invalidGroupDestination);

  // Picked up after an edit that the owner then undid.
  editor.applyGroupMove(pickUp({app("k")}, ItemGroupSource::bank(), start), Dest::page("p2", 0, 0), std::nullopt);
  // This session is made on the layout with k on p2. The undo takes that layout away again, and
  // although a never moved, the session no longer matches the current layout.
  const auto afterEdit = pickUp({app("a")}, ItemGroupSource::page("p1"), editor.current());
  ASSERT_TRUE(editor.undo());
  EXPECT_EQ(refusalOf(editor, [&] { editor.applyGroupMove(afterEdit, Dest::bank(), std::nullopt); }),
            Code::staleItemPickup);
  EXPECT_EQ(editor.current(), start);
  // The undo used up the one history entry, and the refused move must not have added another.
  EXPECT_FALSE(editor.canUndo());
}

TEST(GroupMoveApplicationTest, ApplyPlanChecksItsOriginal) {
  const Layout start = layout();
  LayoutEditor editor(start);
  const auto session = pickUp({app("a")}, ItemGroupSource::page("p1"), start);
  // Both plans start from the same layout. Index 1 in the Dock is the place after d.
  const auto toBank = session.planMove(Dest::bank());
  const auto toDock = session.planMove(Dest::dock(1));
  ASSERT_TRUE(toBank && toDock);

  editor.applyGroupMovePlan(*toBank);
  EXPECT_EQ(editor.current(), toBank->layout);
  // Applying the first plan changed the current layout, so the second no longer starts from it and
  // is refused, although it was never used.
  EXPECT_EQ(refusalOf(editor, [&] { editor.applyGroupMovePlan(*toDock); }), Code::staleItemPickup);
}

}  // namespace
