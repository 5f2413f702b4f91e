/*
 * Builds one icon tile as a clipped group, with the background square first and then the artwork
 * or a title if either applies. body() asks sampleColor() for the identifier's colour, which
 * decides both the background and whether a title may be written. Artwork takes precedence over
 * both.
 */
#include "TessaloomApp/ui/canvas/AppIconTile.h"

#include <cstdint>
#include <unordered_map>
#include <utility>

#include "TessaloomApp/ui/canvas/Palette.h"

namespace tessaloom::ui::canvas {

namespace {

constexpr std::string_view samplePrefix = "sample-";

// The sample layout's apps and the colour of each one's square, by identifier.
const std::unordered_map<std::string_view, Color>& sampleColors() {
  // Built once on first use; a function-local static is initialised thread-safely.
  static const std::unordered_map<std::string_view, Color> colors = [] {
    std::unordered_map<std::string_view, Color> result;
    // Keys are views that own no text, so the table's strings must outlive the map; emplace keeps
    // the first colour of a repeated identifier.
    for (const auto& [identifier, rrggbb] : kSampleAppColors) result.emplace(identifier, Color::rgb(rrggbb));
    return result;
  }();
  return colors;
}

}  // namespace

std::optional<Color> AppIconTile::sampleColor(std::string_view identifier) {
  // Other identifiers leave here before the map is built or searched.
  if (!identifier.starts_with(samplePrefix)) return std::nullopt;
  const auto& colors = sampleColors();
  const auto found = colors.find(identifier);
  if (found == colors.end()) return std::nullopt;
  return found->second;
}

Element AppIconTile::body(const Rect& frame) const {
  const Rect square{frame.midX() - side / 2, frame.midY() - side / 2, side, side};
  // Grows with the tile: a side of 48 gives a radius of 10.
  const double cornerRadius = side * 5 / 24;
  const std::optional<Color> sample = sampleAppID ? sampleColor(*sampleAppID) : std::nullopt;

  Group group;
  group.bounds = square;
  group.clip = Shape{.kind = Shape::Kind::roundedRectangle, .frame = square, .cornerRadius = cornerRadius};

  Shape background{.kind = Shape::Kind::roundedRectangle, .frame = square, .cornerRadius = cornerRadius};
  // Artwork gets the dark square even for a sample app; an image fitted by aspect ratio can leave
  // part of it visible.
  background.fill = (!image && sample) ? *sample : placeholderColor();
  group.children.push_back(shapeElement(std::move(background)));

  if (image) {
    Element artwork;
    artwork.content = Image{image, square};
    // The artwork is decoration; the tile's owner labels the item.
    artwork.accessibilityHidden = true;
    group.children.push_back(std::move(artwork));
  } else if (showsMissingArtworkTitle && !sample) {
    // A side of 60 gives padding 5, a text frame 50 wide and font size 12.
    const double padding = side / 12;
    group.children.push_back(textElement(TextRun{
        .text = title,
        .frame = {square.x + padding, square.y, side - 2 * padding, side},
        .fontSize = side * 0.2,
        .weight = FontWeight::medium,
        .color = color(ColorRole::tileLabel),
        .lineLimit = 2,
        .truncation = Truncation::tail,
        .alignment = TextAlignment::center,
    }));
  }
  return groupElement(std::move(group));
}

}  // namespace tessaloom::ui::canvas
