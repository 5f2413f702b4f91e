/*
 * Draws widgets, items of unknown kind and the strip of items whose position or size is
 * unresolved, and words their spoken texts. The surfaces share one rounded-rectangle helper and
 * borrow their border from tileOutline, so they match the other tiles. previewSection draws a
 * single item of any kind as a glyph in a given square, reusing the folder icon and the widget
 * glyph. unresolvedStrip lays out its chips from left to right, taking each chip's width from the
 * group that unresolvedChip returns.
 */
#include <algorithm>
#include <string_view>
#include <utility>
#include <variant>

#include "TessaloomApp/ui/canvas/AppIconTile.h"
#include "TessaloomApp/ui/canvas/Palette.h"
#include "TessaloomApp/ui/canvas/PhonePreview.h"

namespace tessaloom::ui::canvas {

namespace {

const Color widgetLabelColor = color(ColorRole::widgetLabel);
constexpr double chipHeight = 17;
constexpr double chipSpacing = 4;
constexpr double chipPadding = 5;
constexpr double chipFontSize = 6.5;

LinearGradient widgetSurface() {
  return {.stops = {{color(ColorRole::widgetSurfaceTop), 0}, {color(ColorRole::widgetSurfaceBottom), 1}},
          .start = {0, 0},
          .end = {1, 1}};
}

// Sets the outline alone; callers give the shape its fill.
Shape widgetRoundedRectangle(const Rect& frame, double cornerRadius) {
  return {.kind = Shape::Kind::roundedRectangle, .frame = frame, .cornerRadius = cornerRadius};
}

// The chip's border: the tile outline's shape in the chip's own colour.
Element chipBorder(const Rect& frame) {
  Element border = PhonePreview::tileOutline(frame, 5, 0.26, 0.7);
  // Depends on tileOutline returning a shape that has a stroke. Replacing the paint also replaces
  // the opacity passed above, so the border's strength comes from the palette colour.
  std::get<Shape>(border.content).stroke->paint = color(ColorRole::widgetBorder);
  return border;
}

Element group(std::vector<Element> children, const Rect& bounds) {
  Group result;
  result.children = std::move(children);
  result.bounds = bounds;
  return groupElement(std::move(result));
}

// A rough width of one line in the canvas font, for callers that cannot measure.
double estimatedTextWidth(const std::string& text, double fontSize, FontWeight) {
  // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are skipped,
  // so "é" counts once although it takes two bytes. "Folder" at size 6.5 gives 6 * 6.5 * 0.66 =
  // 25.74.
  size_t scalars = 0;
  for (const char byte : text) {
    if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++scalars;
  }
  return static_cast<double>(scalars) * fontSize * 0.66;
}

}  // namespace

// The outline is added after the surface, with the same radius of 8, so the border follows the
// edge of the fill.
Element PhonePreview::widgetBackground(const Rect& frame) {
  Shape surface = widgetRoundedRectangle(frame, 8);
  surface.fill = widgetSurface();
  return group({shapeElement(std::move(surface)), tileOutline(frame, 8, 0.22, 0.8)}, frame);
}

// Shows the name of the associated app, or "Widget" without a label. The text keeps 4 units free
// on each side, and its width stops at zero in a very narrow frame.
Element PhonePreview::widgetTile(const std::string& widgetID, const Rect& frame) const {
  const auto label = widgetLabels.find(widgetID);
  Element text = textElement(TextRun{
      .text = label != widgetLabels.end() ? label->second.appName : "Widget",
      .frame = {frame.x + 4, frame.y, std::max(0.0, frame.width - 8), frame.height},
      .fontSize = 8,
      .weight = FontWeight::medium,
      .color = widgetLabelColor,
      .lineLimit = 2,
      .minimumScaleFactor = 0.85,
      .alignment = TextAlignment::center,
  });
  return group({widgetBackground(frame), std::move(text)}, frame);
}

// Builds the sentence piece by piece, for example "Widget, associated app Calendar, reported size
// small." Without a label or a size it becomes "Widget, size unknown."
std::string PhonePreview::widgetAccessibilityText(const std::string& widgetID) const {
  std::string result = "Widget";
  const auto label = widgetLabels.find(widgetID);
  if (label != widgetLabels.end()) result += ", associated app " + label->second.appName;
  const auto& widgets = layout.widgets.get();
  const auto widget = std::find_if(widgets.begin(), widgets.end(), [&](const model::PreservedItem& item) {
    return model::sameText(item.id, widgetID);
  });
  // A reported size that is blank after trimming counts as unknown, the same as no reported size
  // or no matching widget.
  const std::optional<std::string> size =
      widget != widgets.end() && widget->reportedSize ? trimmedName(*widget->reportedSize) : std::nullopt;
  result += size ? ", reported size " + *size : std::string(", size unknown");
  result += ".";
  // The name comes from a stored choice, so the listener is told that the card now on display may
  // be another one.
  if (label != widgetLabels.end() && label->second.usesStoredSelection) {
    result += " Name follows the stored group selection; the currently displayed card is unknown.";
  }
  return result;
}

// Everything is derived from the square's width: a side of 48 gives a corner radius of 10 and a
// centred symbol of 20.16.
Element PhonePreview::widgetGlyph(const Rect& square) {
  const double side = square.width;
  const double cornerRadius = side * 5 / 24;
  Shape surface = widgetRoundedRectangle(square, cornerRadius);
  surface.fill = widgetSurface();
  const double symbolSide = side * 0.42;
  Element symbol;
  symbol.content =
      Symbol{.name = "square.grid.2x2.fill",
             .frame = {square.midX() - symbolSide / 2, square.midY() - symbolSide / 2, symbolSide, symbolSide},
             .color = widgetLabelColor.withOpacity(0.78)};
  return group({shapeElement(std::move(surface)), std::move(symbol), tileOutline(square, cornerRadius, 0.22, 0.8)},
               square);
}

Element PhonePreview::previewSection(const model::Item& item, const Rect& square) const {
  const double side = square.width;
  switch (item.kind) {
    case model::Item::Kind::app: {
      const auto icon = icons.find(item.id);
      // No title is passed and the title display is not asked for, so a glyph without artwork does
      // not show the app's name through this call.
      return AppIconTile{.image = icon != icons.end() ? icon->second : nullptr, .side = side, .sampleAppID = item.id}
          .body(square);
    }
    case model::Item::Kind::folder: {
      // Laid out at the canvas icon side, then scaled, so the miniatures keep their
      // proportions at any glyph size.
      const double iconSide = geometry.iconSide();
      Element icon = folderIcon(item.id, {square.x, square.y, iconSide, iconSide});
      // The scaling is anchored at the square's top left corner, so the icon does not drift. An
      // icon side of 60 in a square of 30 is scaled by 0.5. The lower limit of 1 on the divisor
      // prevents a division by zero.
      return group({scaledElement(std::move(icon), side / (iconSide > 1 ? iconSide : 1), {square.x, square.y})},
                   square);
    }
    case model::Item::Kind::widget: return widgetGlyph(square);
    case model::Item::Kind::unknown: break;
  }
  // An unknown kind leaves the switch and gets a bare tile with neither image nor identifier.
  return AppIconTile{.side = side}.body(square);
}

// The text is inset by 2 on all sides and may shrink to 0.6 of its size over two lines, so that it
// can fit a single small cell.
Element PhonePreview::unknownItemTile(const Rect& frame) {
  Shape surface = widgetRoundedRectangle(frame, 5);
  surface.fill = color(ColorRole::widgetSurface);
  Element text = textElement(TextRun{
      .text = "Unknown item",
      .frame = {frame.x + 2, frame.y + 2, std::max(0.0, frame.width - 4), std::max(0.0, frame.height - 4)},
      .fontSize = 6,
      .weight = FontWeight::medium,
      .color = color(ColorRole::tileLabel),
      .lineLimit = 2,
      .minimumScaleFactor = 0.6,
      .alignment = TextAlignment::center,
  });
  return group({shapeElement(std::move(surface)), tileOutline(frame, 5, 0.24, 0.7), std::move(text)}, frame);
}

// Gives a short text to show and a fuller one to speak. A folder shows just "Folder" on the chip,
// while its name and contents are in the spoken text.
PhonePreview::ChipTexts PhonePreview::unresolvedChipTexts(const model::Item& item) const {
  switch (item.kind) {
    case model::Item::Kind::app: {
      const std::string name = appDisplayName(item.id);
      return {name, "App, " + name + ". Position unresolved."};
    }
    case model::Item::Kind::folder: return {"Folder", folderAccessibilityText(item.id)};
    case model::Item::Kind::widget: {
      const auto label = widgetLabels.find(item.id);
      const std::string name = label != widgetLabels.end() ? label->second.appName : "Widget";
      return {name + " \u00B7 dimensions unresolved", widgetAccessibilityText(item.id) + " Dimensions unresolved."};
    }
    case model::Item::Kind::unknown: break;
  }
  return {"Unknown item", "Unknown item. Identifier " + item.id + "."};
}

Element PhonePreview::unresolvedChip(const model::Item& item, Point origin, const TextWidth& textWidth) const {
  ChipTexts texts = unresolvedChipTexts(item);
  // The caller's measure is used if there is one, else the estimate; padding is added on both
  // sides. "Folder" by the estimate gives 25.74 + 10 = 35.74. This has to come before the visible
  // text is moved into the text run below.
  const double width =
      (textWidth ? textWidth : estimatedTextWidth)(texts.visible, chipFontSize, FontWeight::medium) + 2 * chipPadding;
  const Rect frame{origin.x, origin.y, width, chipHeight};
  Shape surface = widgetRoundedRectangle(frame, 5);
  surface.fill = color(ColorRole::widgetSurfaceDark);
  Element text = textElement(TextRun{
      .text = std::move(texts.visible),
      .frame = {frame.x + chipPadding, frame.y, width - 2 * chipPadding, chipHeight},
      .fontSize = chipFontSize,
      .weight = FontWeight::medium,
      .color = color(ColorRole::widgetSubtitle),
      .lineLimit = 1,
      .alignment = TextAlignment::center,
  });
  Element chip = group({shapeElement(std::move(surface)), chipBorder(frame), std::move(text)}, frame);
  // The hint explains why the item appears in the strip and not on the grid, and that it still
  // belongs to the page.
  chip.accessibility = AccessibilityNode{
      .label = std::move(texts.label),
      .hint = "Retained on this page; its position or dimensions are unresolved.",
  };
  return chip;
}

Element PhonePreview::unresolvedStrip(Point origin, const TextWidth& textWidth) const {
  std::vector<Element> chips;
  double x = origin.x;
  // Centres the chips vertically in the strip's height.
  const double chipY = origin.y + (unresolvedHeight - chipHeight) / 2;
  for (const model::Item& item : page.unresolvedItems) {
    // The gap goes in before each chip but the first, so the strip does not end in a gap. Two
    // chips of 35.74 make a strip 75.48 wide, and no items make one of width zero.
    if (!chips.empty()) x += chipSpacing;
    Element chip = unresolvedChip(item, {x, chipY}, textWidth);
    // Reads the width back from the chip, which must therefore be a group whose bounds are the
    // chip's frame. The measured width is then used for both drawing and spacing.
    x += std::get<Group>(chip.content).bounds.width;
    chips.push_back(std::move(chip));
  }
  return group(std::move(chips), {origin.x, origin.y, x - origin.x, unresolvedHeight});
}

}  // namespace tessaloom::ui::canvas
