/*
 * Checks how held items and groups look while they are carried: frame size, outline, shadow,
 * overlay and grab point. The tests put a pickup into the draft, either through the column's
 * pickupItem or by setting a group session, and then query the column for the same layout. Over
 * the pages, expected sizes are PhoneContentGeometry measures times the layout scale. Over the
 * bank they are bank cell sizes, unless an item from the Dock keeps its Dock look. The draft's
 * carriedItemInBank flag decides which of the two places shows the overlay.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "TessaloomApp/ui/window/tests/SampleColumnFixture.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomLayout/editor/ItemGroupMoveSession.h"
#include "TessaloomLayout/model/PhoneContentGeometry.h"

namespace tessaloom::ui::window {
namespace {

using canvas::Element;
using canvas::Group;
using model::Item;

// Different from 1 on purpose of the checks: a size that missed the scale, or had it applied
// twice, could not equal the expected one.
constexpr double kScale = 1.5;

const Item kPhone = Item::app("sample-phone");
const Item kCarriedNotes = Item::app("sample-notes");
const Item kCarriedTools = Item::folder("sample-tools");
const Item kCarriedCalendarWidget{Item::Kind::widget, "sample-calendar-widget"};

// The slot frame is relative to the Dock, so the Dock's origin is added to the slot's centre. The
// index must name an existing slot, because the optional frame is dereferenced unchecked.
Point dockSlotCentre(const SampleColumnFixture& f, int64_t index) {
  const model::PhoneContentGeometry geometry(f.layout(), false);
  const Rect dock = geometry.dockFrame();
  const Rect slot = *geometry.dockSlotFrame(index, static_cast<int64_t>(f.layout().dock->size()));
  return onRow(f, 0, {dock.x + slot.midX(), dock.y + slot.midY()});
}

// The side is unscaled; expectations for what is shown over the pages multiply it by kScale.
double iconSide(const SampleColumnFixture& f) { return model::PhoneContentGeometry(f.layout(), false).iconSide(); }

// Works for any element content. The branch is picked at compile time for each kind: those with
// bounds use them, and the rest must have a frame or the code does not build.
Size sizeOf(const Element& element) {
  return std::visit(
      [](const auto& content) -> Size {
        if constexpr (requires { content.bounds; }) {
          return {content.bounds.width, content.bounds.height};
        } else {
          return {content.frame.width, content.frame.height};
        }
      },
      element.content);
}

const Group& carriedGroupOf(const Element& element) { return std::get<Group>(element.content); }

// A carried picture has a shadow when one of its layers is a blurred black silhouette.
bool hasShadow(const Element& element) {
  for (const Element& layer : carriedGroupOf(element).children) {
    const Group* group = std::get_if<Group>(&layer.content);
    // Skips sharp layers and empty groups; the emptiness test also makes the front() call below
    // valid.
    if (!group || group->blurRadius <= 0 || group->children.empty()) continue;
    const auto* shape = std::get_if<canvas::Shape>(&group->children.front().content);
    if (shape && shape->fill == canvas::Fill{canvas::Color{0, 0, 0, 0.3}}) return true;
  }
  return false;
}

// The texts of the picture that count items ("<n> items").
std::vector<std::string> countTextsIn(const Element& element) {
  std::vector<std::string> texts;
  if (const auto* text = std::get_if<canvas::TextRun>(&element.content)) {
    // The suffix is plural, so a text reading "1 item" would not be collected.
    if (text->text.ends_with(" items")) texts.push_back(text->text);
  }
  if (const auto* group = std::get_if<Group>(&element.content)) {
    // Descends through nested groups depth first and keeps duplicates, so a text drawn twice is
    // reported twice.
    for (const Element& child : group->children) {
      for (std::string& text : countTextsIn(child)) texts.push_back(std::move(text));
    }
  }
  return texts;
}

// Scaled sizes are products of doubles, so they are compared within a tolerance rather than
// exactly.
void expectSize(Size actual, Size expected) {
  EXPECT_NEAR(actual.width, expected.width, 1e-9);
  EXPECT_NEAR(actual.height, expected.height, 1e-9);
}

// The sample layout with the Tools folder in the Dock's last slot and the calculator in the
// App Bank, loaded as the draft.
model::Layout loadFolderInDock(SampleColumnFixture& f) {
  model::Layout layout = f.layout();
  auto& placements = layout.pages.edit()[0].placements.edit();
  // The folder leaves its page before it enters the Dock; otherwise the layout would hold it in
  // two places.
  std::erase_if(placements, [](const model::Placement& placement) { return placement.item == kCarriedTools; });
  // Overwrites the slot rather than inserting, so the Dock keeps its length. It needs at least
  // four entries.
  layout.dock.edit()[3] = kCarriedTools;
  layout.bank.edit().push_back(Item::app("sample-calculator"));
  // The draft gets the same layout that is returned, so a session made from the result matches
  // what the column sees.
  f.model->draft().setEditor(editor::LayoutEditor(layout));
  return layout;
}

// The recorded size is what carries the Dock look into the bank. Without it the app falls back to
// an ordinary cell and takes the 34 by 38 bank size.
TEST(LeftWorkspaceColumnCarriedVisuals, ADockAppOverTheBankKeepsItsDockLookOnlyWithARecordedSize) {
  struct Case {
    const char* name;
    bool inBank;
    bool keepsRecordedSize;
    bool dockLook;
  };
  const std::vector<Case> cases{
      {"over the pages", false, true, true},
      {"over the bank with the recorded size", true, true, true},
      {"over the bank without a recorded size", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleColumnFixture f({.layoutScale = kScale});
    f.column->pickupItem(kPhone, dockSlotCentre(f, 0), false);
    ASSERT_TRUE(f.model->draft().itemPickup.get());
    // The pickup itself records the size, as the scaled icon square. It is copied here because one
    // case clears it from the draft next.
    const std::optional<Size> recorded = f.model->draft().carriedAppFrameSize.get();
    ASSERT_TRUE(recorded);
    expectSize(*recorded, {iconSide(f) * kScale, iconSide(f) * kScale});
    // Cleared after the pickup, since picking up would record it again.
    if (!c.keepsRecordedSize) f.model->draft().carriedAppFrameSize.set(std::nullopt);
    f.model->draft().carriedItemInBank.set(c.inBank);

    const Element cell = f.column->itemPreviewCell(kPhone, f.layout(), false);
    const Rect oneCell = model::PhoneContentGeometry(f.layout(), false).cellFrame(0, 0, 1, 1);
    if (c.dockLook) {
      expectSize(sizeOf(cell), {iconSide(f), iconSide(f)});
      ASSERT_TRUE(cell.accessibility);
      EXPECT_TRUE(cell.accessibility->leaf);
      EXPECT_FALSE(cell.accessibility->label.empty());
    } else {
      expectSize(sizeOf(cell), {oneCell.width, oneCell.height});
    }
    // The case's inBank is passed here as well as set on the draft, so both describe the same
    // place.
    const Size frame = f.column->carriedItemFrameSize(kPhone, f.layout(), c.inBank);
    expectSize(frame, c.keepsRecordedSize ? *recorded : Size{34, 38});
    const std::optional<canvas::CarriedItemOutlineGeometry> outline =
        f.column->carriedItemOutline(kPhone, f.layout(), c.inBank);
    ASSERT_TRUE(outline);
    // The outline fits the picture: the whole square in the Dock look, the icon of a cell.
    const double k = f.column->carriedItemContentScale(kPhone, f.layout(), c.inBank);
    EXPECT_NEAR(outline->frame.width,
                (c.dockLook ? iconSide(f) : std::min({oneCell.width, oneCell.height, iconSide(f)})) * k, 1e-9);
    // The radius is 5/24 of the icon side, then scaled: a side of 48 gives 10, and with k at 1.5
    // it becomes 15.
    EXPECT_NEAR(outline->cornerRadius, iconSide(f) * 5 / 24 * k, 1e-9);
  }
}

// Over the bank a widget shrinks to its 2 by 2 bank span of 76 by 80 and drops the shadow it has
// over the pages.
TEST(LeftWorkspaceColumnCarriedVisuals, AWidgetOverTheBankKeepsItsSpanAndLosesItsShadow) {
  SampleColumnFixture f({.layoutScale = kScale});
  f.column->pickupItem(kCarriedCalendarWidget, cellCentre(f, 0, 2, 2), false);
  ASSERT_TRUE(f.model->draft().itemPickup.get());
  const Rect span = model::PhoneContentGeometry(f.layout(), false).cellFrame(2, 2, 2, 2);

  expectSize(f.column->carriedItemFrameSize(kCarriedCalendarWidget, f.layout(), false),
             {span.width * kScale, span.height * kScale});
  expectSize(f.column->carriedItemFrameSize(kCarriedCalendarWidget, f.layout(), true), {76, 80});
  // The smaller ratio wins, so the picture fits both ways. A span of 152 by 200 would give
  // min(0.5, 0.4) = 0.4.
  EXPECT_NEAR(f.column->carriedItemContentScale(kCarriedCalendarWidget, f.layout(), true),
              std::min(76 / span.width, 80 / span.height), 1e-9);

  const Element overPages = f.column->carriedItemView(kCarriedCalendarWidget, f.layout(), false);
  const Element overBank = f.column->carriedItemView(kCarriedCalendarWidget, f.layout(), true);
  EXPECT_TRUE(hasShadow(overPages));
  EXPECT_FALSE(hasShadow(overBank));
  expectSize(sizeOf(overBank), {76, 80});
  // The widget's cell spans its source cells over the bank too.
  expectSize(sizeOf(f.column->itemPreviewCell(kCarriedCalendarWidget, f.layout(), true)), {span.width, span.height});

  const auto outline = f.column->carriedItemOutline(kCarriedCalendarWidget, f.layout(), false);
  ASSERT_TRUE(outline);
  // A widget fills its cells, so its outline starts at 0, 0 and covers the whole scaled span,
  // unlike an app's, which is centred on the icon.
  EXPECT_EQ(outline->frame, (Rect{0, 0, span.width * kScale, span.height * kScale}));
  EXPECT_NEAR(outline->cornerRadius, 8 * kScale, 1e-9);

  // A widget standing in the bank list takes the size of its bank cell, whatever its span.
  model::Layout banked = f.layout();
  // Only this local copy changes, not the draft, so the result below shows that the size follows
  // the layout passed in.
  banked.bank.edit().push_back(kCarriedCalendarWidget);
  expectSize(f.column->carriedItemFrameSize(kCarriedCalendarWidget, banked, true), {34, 38});
}

TEST(LeftWorkspaceColumnCarriedVisuals, OnlyTheHeldItemIsOutlinedAndNeverAnUnknownItem) {
  SampleColumnFixture f({.layoutScale = kScale});
  const Item unknown{Item::Kind::unknown, "sample-unplaced"};
  // Nothing is held yet, so even a known item gets no outline.
  EXPECT_EQ(f.column->carriedItemOutline(kCarriedNotes, f.layout(), false), std::nullopt);
  EXPECT_EQ(f.column->carriedItemOutline(unknown, f.layout(), false), std::nullopt);

  f.column->pickupItem(kCarriedNotes, cellCentre(f, 0, 0, 0), false);
  ASSERT_TRUE(f.model->draft().itemPickup.get());
  const auto outline = f.column->carriedItemOutline(kCarriedNotes, f.layout(), false);
  ASSERT_TRUE(outline);
  const Rect cell = model::PhoneContentGeometry(f.layout(), false).cellFrame(0, 0, 1, 1);
  // The icon is a square limited by the cell and centred in it. A cell 60 wide with a 48 icon
  // leaves (60 - 48) / 2 = 6 on the left, or 9 after scaling.
  const double a = std::min({cell.width, cell.height, iconSide(f)});
  EXPECT_NEAR(outline->frame.x, (cell.width - a) / 2 * kScale, 1e-9);
  EXPECT_NEAR(outline->frame.width, a * kScale, 1e-9);
  // Music is a known item but not the one held, so it stays without an outline until it is part of
  // a carried group below.
  EXPECT_EQ(f.column->carriedItemOutline(Item::app("sample-music"), f.layout(), false), std::nullopt);
  EXPECT_EQ(f.column->carriedItemOutline(unknown, f.layout(), false), std::nullopt);

  // Every item of a carried group is outlined; an unknown item still is not.
  SampleColumnFixture g({.layoutScale = kScale});
  // Uses a second fixture, so no single-item pickup from the first half is left in the draft.
  const auto group = editor::ItemGroupMoveSession::make({kCarriedNotes, Item::app("sample-music")},
                                                        editor::ItemGroupSource::page("sample-home-one"), g.layout());
  ASSERT_TRUE(group);
  g.model->draft().groupPickup.set(group);
  EXPECT_TRUE(g.column->carriedItemOutline(Item::app("sample-music"), g.layout(), false));
  EXPECT_EQ(g.column->carriedItemOutline(unknown, g.layout(), false), std::nullopt);
}

// The overlay needs a held item that is not over the bank; either condition failing makes it
// empty.
TEST(LeftWorkspaceColumnCarriedVisuals, TheOverlayFollowsTheHeldItemOverThePagesOnly) {
  SampleColumnFixture f({.layoutScale = kScale});
  EXPECT_FALSE(f.column->carriedItemOverlay());
  f.column->pickupItem(kCarriedNotes, cellCentre(f, 0, 0, 0), false);
  ASSERT_TRUE(f.model->draft().itemPickup.get());
  const auto overlay = f.column->carriedItemOverlay();
  ASSERT_TRUE(overlay);
  const Rect cell = model::PhoneContentGeometry(f.layout(), false).cellFrame(0, 0, 1, 1);
  expectSize(overlay->size, {cell.width * kScale, cell.height * kScale});
  // Pressed in the middle of the cell: held by the middle.
  EXPECT_NEAR(overlay->grabOffset.x, overlay->size.width / 2, 1e-9);
  EXPECT_NEAR(overlay->grabOffset.y, overlay->size.height / 2, 1e-9);
  EXPECT_TRUE(overlay->content.accessibilityHidden);
  EXPECT_TRUE(overlay->content.hitTransparent);
  // Only the flag changes and the item is still held, so the missing overlay is due to the place
  // alone.
  f.model->draft().carriedItemInBank.set(true);
  EXPECT_FALSE(f.column->carriedItemOverlay());
}

// No size is recorded in the draft here; the Dock look comes from the group's source. A folder
// loses it over the bank and shrinks to the bank cell, while an app keeps it.
TEST(LeftWorkspaceColumnCarriedVisuals, ASingleItemGroupFromTheDockKeepsTheDockLookUnlessAFolderIsOverTheBank) {
  struct Case {
    const char* name;
    Item item;
    bool inBank;
    bool dockLook;
  };
  const std::vector<Case> cases{
      {"an app over the pages", kPhone, false, true},
      {"an app over the bank", kPhone, true, true},
      {"a folder over the pages", kCarriedTools, false, true},
      {"a folder over the bank", kCarriedTools, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleColumnFixture f({.layoutScale = kScale});
    const model::Layout layout = loadFolderInDock(f);
    // The session is built from the layout just loaded, because only there does the folder stand
    // in the Dock.
    const auto group =
        editor::ItemGroupMoveSession::make({c.item}, editor::ItemGroupSource::dock("sample-home-one"), layout);
    ASSERT_TRUE(group);
    f.model->draft().groupPickup.set(group);
    f.model->draft().carriedItemInBank.set(c.inBank);
    f.model->draft().itemGripFraction = {0.25, 0.5};

    // Asking for the other place must give nothing, so a group is never drawn over the pages and
    // in the bank at once.
    EXPECT_FALSE(f.column->carriedGroupOverlay(!c.inBank));
    const auto overlay = f.column->carriedGroupOverlay(c.inBank);
    ASSERT_TRUE(overlay);
    const Size expected = c.dockLook ? Size{iconSide(f) * kScale, iconSide(f) * kScale} : Size{34, 38};
    expectSize(overlay->size, expected);
    // The grip fraction applies to whichever size is shown. For the folder over the bank that is
    // 34 * 0.25 = 8.5 across and 38 * 0.5 = 19 down.
    EXPECT_NEAR(overlay->grabOffset.x, expected.width * 0.25, 1e-9);
    EXPECT_NEAR(overlay->grabOffset.y, expected.height * 0.5, 1e-9);
    EXPECT_EQ(hasShadow(overlay->content), !c.inBank);
    EXPECT_TRUE(overlay->content.accessibilityHidden);
  }
}

// A group of one has no count text, and larger groups show at most three tiles however many items
// they hold.
TEST(LeftWorkspaceColumnCarriedVisuals, AGroupOfFiveShowsThreeTilesAndItsCount) {
  SampleColumnFixture f({.layoutScale = kScale});
  const std::vector<Item> apps{kCarriedNotes, Item::app("sample-messages"), Item::app("sample-calendar"),
                               Item::app("sample-photos"), Item::app("sample-music")};
  struct Case {
    size_t count;
    std::vector<std::string> texts;
  };
  for (const Case& c : std::vector<Case>{{5, {"5 items", "5 items"}}, {2, {"2 items", "2 items"}}, {1, {}}}) {
    SCOPED_TRACE(c.count);
    const std::vector<Item> items(apps.begin(), apps.begin() + static_cast<std::ptrdiff_t>(c.count));
    const auto group =
        editor::ItemGroupMoveSession::make(items, editor::ItemGroupSource::page("sample-home-one"), f.layout());
    ASSERT_TRUE(group);
    // Each round replaces the group of the round before, so one fixture serves all the counts.
    f.model->draft().groupPickup.set(group);
    const auto overlay = f.column->carriedGroupOverlay(false);
    ASSERT_TRUE(overlay);
    // The label and its shadow both carry the count.
    EXPECT_EQ(countTextsIn(overlay->content), c.texts);
    if (c.count < 2) continue;
    // The last two arguments are lengths for an icon side of 38, resized to the scaled side. At a
    // scaled side of 76 they would be 19 and 4.
    const canvas::GroupCarryPreviewLayout pile(static_cast<int>(c.count), {iconSide(f) * kScale, iconSide(f) * kScale},
                                               9.5 * iconSide(f) * kScale / 38, 2 * iconSide(f) * kScale / 38);
    expectSize(overlay->size, pile.outerSize);
    size_t tiles = 0;
    for (const Element& layer : carriedGroupOf(overlay->content).children) {
      const Group* tile = std::get_if<Group>(&layer.content);
      // Blurred groups are shadows, so only the sharp ones count as tiles.
      if (tile && tile->blurRadius == 0) ++tiles;
    }
    EXPECT_EQ(tiles, std::min<size_t>(c.count, 3));
  }
}

}  // namespace
}  // namespace tessaloom::ui::window
