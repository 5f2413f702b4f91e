/*
 * Checks how PhonePreview draws and describes widgets, and the items whose kind or position is not
 * known. Each test builds a layout, adds widget labels or unresolved items through makePreview
 * where it needs them, asks for one element or text, and compares its parts by position. Children
 * are checked in drawing order, so a layer added in between shifts the indexes used here.
 * expectOutline and widgetSurface hold the look that several tiles share.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/PhonePreview.h"
#include "TessaloomApp/ui/canvas/tests/SceneQueries.h"
#include "test-support/LayoutBuilder.h"

namespace tessaloom::ui::canvas {
namespace {

using model::Item;
using tessaloom::testing::LayoutBuilder;

using testing::groupOf;
using testing::shapeOf;
using testing::textOf;

// Unresolved items belong to the page and have to be there before forPage is called, while widget
// labels are set on the finished preview. The labels are keyed by widget identifier and need not
// match a widget in the layout.
PhonePreview makePreview(const model::Layout& layout, std::map<std::string, model::WidgetAppLabel> labels = {},
                         std::vector<Item> unresolved = {}) {
  model::Page page;
  page.id = "page-1";
  page.unresolvedItems = std::move(unresolved);
  PhonePreview preview = PhonePreview::forPage(layout, page);
  preview.widgetLabels = std::move(labels);
  return preview;
}

// The outline drawn over item tiles: its border lies inside the tile's frame.
void expectOutline(const Shape& outline, const Rect& frame, double lineWidth, Color color) {
  // A stroke is centred on its path, so moving the path in by half the line width keeps the whole
  // border inside. A 62 by 28 tile with a 0.8 line gets a path at 0.4, 0.4 measuring 61.2 by 27.2.
  const double inset = lineWidth / 2;
  EXPECT_EQ(outline.frame, (Rect{frame.x + inset, frame.y + inset, frame.width - lineWidth, frame.height - lineWidth}));
  // A fill would cover the tile beneath, as the outline is drawn over it.
  EXPECT_FALSE(outline.fill.has_value());
  // Stops this helper before an empty stroke is read. It returns only from here, so the calling
  // test carries on.
  ASSERT_TRUE(outline.stroke.has_value());
  EXPECT_EQ(outline.stroke->paint, Fill{color});
  EXPECT_DOUBLE_EQ(outline.stroke->width, lineWidth);
  EXPECT_TRUE(outline.stroke->dash.empty());
}

// Runs diagonally from the top left corner to the bottom right. Channels go up to 255, opacity up
// to 1. The cell background and the square glyph are both compared with it.
const LinearGradient widgetSurface{
    .stops = {{{48, 57, 74, 1}, 0}, {{39, 47, 62, 1}, 1}}, .start = {0, 0}, .end = {1, 1}};

TEST(PhonePreviewWidgets, AccessibilityTextNamesTheAppTheSizeAndAStoredSelection) {
  const model::Layout layout = LayoutBuilder()
                                   .widget("w-sized", "systemMedium")
                                   .widget("w-padded", " \n systemLarge\t ")
                                   .widget("w-blank", "  \n ")
                                   .widget("w-none")
                                   .build();
  // The flag beside a name says that it follows the stored group selection, which adds a sentence
  // to the text. "w-missing" has a label but no widget in the layout.
  const PhonePreview preview = makePreview(layout, {{"w-sized", {"Weather", false}},
                                                    {"w-padded", {" Stocks ", false}},
                                                    {"w-none", {"Photos", true}},
                                                    {"w-missing", {"Notes", false}}});
  struct Case {
    std::string widgetID;
    std::string expected;
  };
  // The size is trimmed but the app name is not, hence the two spaces before " Stocks ". Label and
  // size are looked up independently: "w-missing" keeps its app name with the size unknown, and
  // "w-nowhere", which has neither, still gets a sentence.
  for (const Case& c : std::vector<Case>{
           {"w-sized", "Widget, associated app Weather, reported size systemMedium."},
           {"w-padded", "Widget, associated app  Stocks , reported size systemLarge."},
           {"w-blank", "Widget, size unknown."},
           {"w-none",
            "Widget, associated app Photos, size unknown. Name follows the stored group selection; the "
            "currently displayed card is unknown."},
           {"w-missing", "Widget, associated app Notes, size unknown."},
           {"w-nowhere", "Widget, size unknown."},
       }) {
    EXPECT_EQ(preview.widgetAccessibilityText(c.widgetID), c.expected) << c.widgetID;
  }
}

TEST(PhonePreviewWidgets, TileShowsTheUntrimmedAppNameOrWidgetOverABackgroundFillingTheCell) {
  const PhonePreview preview =
      makePreview(LayoutBuilder().widget("w-1").widget("w-2"), {{"w-1", {" Weather ", false}}});
  struct Case {
    std::string widgetID;
    std::string text;
  };
  const Rect cell{6, 30, 62, 28};
  // "Widget" stands in both for a widget without a label and for an identifier the layout does not
  // hold.
  for (const Case& c : std::vector<Case>{{"w-1", " Weather "}, {"w-2", "Widget"}, {"w-absent", "Widget"}}) {
    SCOPED_TRACE(c.widgetID);
    const Element tileElement = preview.widgetTile(c.widgetID, cell);
    const Group& tile = groupOf(tileElement);
    EXPECT_EQ(tile.bounds, cell);
    ASSERT_EQ(tile.children.size(), 2u);
    const Group& background = groupOf(tile.children[0]);
    EXPECT_EQ(shapeOf(background.children[0]).frame, cell);
    const TextRun& label = textOf(tile.children[1]);
    EXPECT_EQ(label.text, c.text);
    // The text is inset by four points at the sides only: 6 + 4 = 10 and 62 - 8 = 54, with the
    // full height kept for two lines.
    EXPECT_EQ(label.frame, (Rect{10, 30, 54, 28}));
    EXPECT_EQ(label.fontSize, 8);
    EXPECT_EQ(label.weight, FontWeight::medium);
    EXPECT_EQ(label.color, (Color{227, 229, 236, 1}));
    // A long name wraps to two lines and shrinks to 85 percent before it is cut.
    EXPECT_EQ(label.lineLimit, 2);
    EXPECT_EQ(label.minimumScaleFactor, 0.85);
    EXPECT_EQ(label.alignment, TextAlignment::center);
  }
}

// The surface and its outline are separate layers over the same frame, the outline last so that it
// stays visible.
TEST(PhonePreviewWidgets, BackgroundIsARoundedGradientWithTheTileOutline) {
  const Rect frame{0, 0, 62, 28};
  const Element backgroundElement = PhonePreview::widgetBackground(frame);
  const Group& background = groupOf(backgroundElement);
  ASSERT_EQ(background.children.size(), 2u);
  const Shape& surface = shapeOf(background.children[0]);
  EXPECT_EQ(surface.kind, Shape::Kind::roundedRectangle);
  EXPECT_EQ(surface.corners, CornerStyle::continuous);
  EXPECT_EQ(surface.cornerRadius, 8);
  EXPECT_EQ(surface.fill, Fill{widgetSurface});
  expectOutline(shapeOf(background.children[1]), frame, 0.8, {170, 179, 215, 0.22});
}

TEST(PhonePreviewWidgets, GlyphScalesItsCornersAndSymbolWithTheSide) {
  struct Case {
    Rect square;
    double cornerRadius;
    Rect symbol;
  };
  // Expected values are fractions of the side. The symbol takes 0.42 of it and is centred, leaving
  // 0.29 before it: for 48 that is 20.16 and 13.92, so x is 10 + 13.92 = 23.92. The corner radius
  // doubles with the side, from 5 to 10.
  for (const Case& c : std::vector<Case>{
           {{0, 0, 24, 24}, 5, {6.96, 6.96, 10.08, 10.08}},
           {{10, 20, 48, 48}, 10, {23.92, 33.92, 20.16, 20.16}},
       }) {
    SCOPED_TRACE(c.square.width);
    const Element glyphElement = PhonePreview::widgetGlyph(c.square);
    const Group& glyph = groupOf(glyphElement);
    ASSERT_EQ(glyph.children.size(), 3u);
    const Shape& surface = shapeOf(glyph.children[0]);
    EXPECT_EQ(surface.frame, c.square);
    EXPECT_DOUBLE_EQ(surface.cornerRadius, c.cornerRadius);
    EXPECT_EQ(surface.fill, Fill{widgetSurface});
    const Symbol& symbol = std::get<Symbol>(glyph.children[1].content);
    EXPECT_EQ(symbol.name, "square.grid.2x2.fill");
    // Compared with a small tolerance, since products such as 0.29 * 24 need not come out as the
    // exact literal.
    EXPECT_DOUBLE_EQ(symbol.frame.x, c.symbol.x);
    EXPECT_DOUBLE_EQ(symbol.frame.y, c.symbol.y);
    EXPECT_DOUBLE_EQ(symbol.frame.width, c.symbol.width);
    EXPECT_EQ(symbol.color, (Color{227, 229, 236, 0.78}));
    // The line stays 0.8 wide at both sizes; unlike the corners it does not scale.
    expectOutline(shapeOf(glyph.children[2]), c.square, 0.8, {170, 179, 215, 0.22});
  }
}

TEST(PhonePreviewWidgets, PreviewSectionDrawsAppsWidgetsAndUnknownItemsInTheSquare) {
  const PhonePreview preview = makePreview(LayoutBuilder().apps({"sample-notes", "mail"}).widget("w-1"));
  const Rect square{4, 4, 48, 48};
  struct Case {
    Item item;
    Color background;
  };
  // "sample-notes" has a colour of its own, while another app and an unknown item share the same
  // plain background.
  for (const Case& c : std::vector<Case>{
           {Item::app("sample-notes"), {0x25, 0x63, 0xEB, 1}},
           {Item::app("mail"), {42, 50, 67, 1}},
           {Item::unknown("u-1"), {42, 50, 67, 1}},
       }) {
    SCOPED_TRACE(c.item.id);
    const Element tileElement = preview.previewSection(c.item, square);
    const Group& tile = groupOf(tileElement);
    EXPECT_EQ(tile.bounds, square);
    ASSERT_EQ(tile.children.size(), 1u) << "no title is written on a glyph";
    EXPECT_EQ(shapeOf(tile.children[0]).fill, Fill{c.background});
    // The corners are cut by the group's clip, not by the surface shape, with the same radius as a
    // widget glyph of this side.
    EXPECT_EQ(tile.clip->cornerRadius, 10);
  }
  // A widget takes the glyph path here and not the cell tile, which is why its second layer is a
  // symbol and not a name.
  const Element widgetElement = preview.previewSection(Item::widget("w-1"), square);
  const Group& widget = groupOf(widgetElement);
  EXPECT_EQ(std::get<Symbol>(widget.children[1].content).name, "square.grid.2x2.fill");
}

TEST(PhonePreviewWidgets, PreviewSectionScalesTheFolderIconFromItsTopLeadingCorner) {
  const PhonePreview preview = makePreview(LayoutBuilder().apps({"mail"}).folder("f-1", "Tools", {{"mail"}}));
  const Rect square{4, 4, 48, 48};
  const Element sectionElement = preview.previewSection(Item::folder("f-1"), square);
  const Group& section = groupOf(sectionElement);
  EXPECT_EQ(section.bounds, square);
  ASSERT_EQ(section.children.size(), 1u);
  const Group& icon = groupOf(section.children[0]);
  EXPECT_EQ(icon.bounds, square);
  // Surface, border and one miniature, as the folder holds a single app.
  ASSERT_EQ(icon.children.size(), 3u);
  // The surface's corners and the miniature keep their proportions of the side.
  EXPECT_DOUBLE_EQ(shapeOf(icon.children[0]).cornerRadius, 10);
  EXPECT_DOUBLE_EQ(shapeOf(icon.children[1]).stroke->width, 1.4);
  const Rect miniature = groupOf(icon.children[2]).bounds;
  // The miniature starts an eighth of the side from the corner, 4 + 48 / 8 = 10. The tolerance
  // absorbs rounding from the scaling.
  EXPECT_NEAR(miniature.x, 10, 1e-9);
  EXPECT_NEAR(miniature.y, 10, 1e-9);
  EXPECT_NEAR(miniature.width, 0.21 * 48, 1e-9);
}

TEST(PhonePreviewWidgets, UnknownItemTileShrinksItsTwoLinesWithinTwoPointsOfPadding) {
  const Rect cell{6, 30, 24, 28};
  const Element tileElement = PhonePreview::unknownItemTile(cell);
  const Group& tile = groupOf(tileElement);
  ASSERT_EQ(tile.children.size(), 3u);
  const Shape& surface = shapeOf(tile.children[0]);
  EXPECT_EQ(surface.frame, cell);
  EXPECT_EQ(surface.cornerRadius, 5);
  EXPECT_EQ(surface.fill, (Fill{Color{48, 57, 74, 0.72}}));
  expectOutline(shapeOf(tile.children[1]), cell, 0.7, {170, 179, 215, 0.24});
  const TextRun& text = textOf(tile.children[2]);
  EXPECT_EQ(text.text, "Unknown item");
  // Two points are taken off on all four sides: 6 + 2 = 8 and 30 + 2 = 32, then 24 - 4 = 20 and 28
  // - 4 = 24.
  EXPECT_EQ(text.frame, (Rect{8, 32, 20, 24}));
  EXPECT_EQ(text.fontSize, 6);
  EXPECT_EQ(text.lineLimit, 2);
  // Allows the six point text to shrink to 3.6 points before it is cut, further than a widget's
  // name may.
  EXPECT_EQ(text.minimumScaleFactor, 0.6);
  EXPECT_EQ(text.color, (Color{225, 227, 234, 1}));
}

TEST(PhonePreviewWidgets, ChipTextsByKind) {
  model::Layout layout = LayoutBuilder()
                             .apps({"mail", "nameless"})
                             .folder("f-1", " Tools ", {{"mail", std::nullopt}})
                             .widget("w-1", "small")
                             .build();
  // The indexes follow the order given to apps(). One name needs trimming, and the other is blank
  // and has to fall back to the identifier.
  auto& apps = layout.apps.edit();
  apps[0].displayName = "  Mail\n";
  apps[1].displayName = " ";
  const PhonePreview preview = makePreview(layout, {{"w-1", {"Weather", false}}});
  struct Case {
    Item item;
    PhonePreview::ChipTexts expected;
  };
  // The visible text is short and the spoken one complete: a folder chip shows just "Folder",
  // while its label adds the name and contents. Apps and widgets get a closing remark on what is
  // unresolved, folders and unknown items do not. C2 B7 is the middle dot in UTF-8.
  for (const Case& c : std::vector<Case>{
           {Item::app("mail"), {"Mail", "App, Mail. Position unresolved."}},
           {Item::app("nameless"), {"nameless", "App, nameless. Position unresolved."}},
           {Item::app("gone"), {"gone", "App, gone. Position unresolved."}},
           {Item::folder("f-1"), {"Folder", "Folder, Tools, Ordered contents: Page 1: Mail, empty slot."}},
           {Item::folder("f-gone"), {"Folder", "Folder, Folder, Folder contents are unavailable. Identifier: f-gone."}},
           {Item::widget("w-1"),
            {"Weather \xC2\xB7 dimensions unresolved",
             "Widget, associated app Weather, reported size small. Dimensions unresolved."}},
           {Item::widget("w-2"),
            {"Widget \xC2\xB7 dimensions unresolved", "Widget, size unknown. Dimensions unresolved."}},
           {Item::unknown("u"), {"Unknown item", "Unknown item. Identifier u."}},
       }) {
    EXPECT_EQ(preview.unresolvedChipTexts(c.item), c.expected) << c.item.id;
  }
}

TEST(PhonePreviewWidgets, StripHoldsOneChipPerUnresolvedItemInOrderFourPointsApart) {
  // The same unknown item appears twice on purpose: chips are neither merged nor sorted.
  const std::vector<Item> unresolved{Item::unknown("u"), Item::widget("w-1"), Item::unknown("u")};
  const PhonePreview preview = makePreview(LayoutBuilder().build(), {}, unresolved);
  // Two points per byte keeps the arithmetic plain.
  const PhonePreview::TextWidth width = [](const std::string& text, double, FontWeight) {
    // size() counts bytes, so the middle dot in the widget's text counts as two characters.
    return 2.0 * static_cast<double>(text.size());
  };
  const Element stripElement = preview.unresolvedStrip({0, 100}, width);
  const Group& strip = groupOf(stripElement);
  struct Case {
    Rect frame;
    std::string visible;
    std::string label;
  };
  // A chip is its text plus ten points: "Unknown item" has 12 bytes, so 24 + 10 = 34, and the
  // widget text has 31, so 62 + 10 = 72. With gaps of four the chips start at 0, 34 + 4 = 38 and
  // 38 + 72 + 4 = 114.
  const std::vector<Case> cases{
      {{0, 104, 34, 17}, "Unknown item", "Unknown item. Identifier u."},
      {{38, 104, 72, 17}, "Widget \xC2\xB7 dimensions unresolved", "Widget, size unknown. Dimensions unresolved."},
      {{114, 104, 34, 17}, "Unknown item", "Unknown item. Identifier u."},
  };
  // Ends the test on a wrong count, since the loop below indexes the children by case.
  ASSERT_EQ(strip.children.size(), cases.size());
  // The width ends with the last chip, 114 + 34 = 148. The height adds four points above and below
  // the chips: 4 + 17 + 4 = 25.
  EXPECT_EQ(strip.bounds, (Rect{0, 100, 148, 25}));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const Element& chip = strip.children[i];
    const Group& group = groupOf(chip);
    EXPECT_EQ(group.bounds, cases[i].frame);
    ASSERT_EQ(group.children.size(), 3u);
    EXPECT_EQ(shapeOf(group.children[0]).fill, (Fill{Color{54, 58, 73, 0.92}}));
    expectOutline(shapeOf(group.children[1]), cases[i].frame, 0.7, {174, 181, 209, 0.26});
    const TextRun& text = textOf(group.children[2]);
    EXPECT_EQ(text.text, cases[i].visible);
    EXPECT_EQ(text.lineLimit, 1);
    EXPECT_EQ(text.fontSize, 6.5);
    EXPECT_EQ(text.color, (Color{226, 228, 235, 1}));
    ASSERT_TRUE(chip.accessibility.has_value());
    // As a leaf the chip is read as one element, so its short visible text is not read in addition
    // to the label.
    EXPECT_TRUE(chip.accessibility->leaf);
    EXPECT_EQ(chip.accessibility->label, cases[i].label);
    EXPECT_EQ(chip.accessibility->hint, "Retained on this page; its position or dimensions are unresolved.");
  }
}

}  // namespace
}  // namespace tessaloom::ui::canvas
