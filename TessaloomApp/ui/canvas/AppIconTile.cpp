#include "TessaloomApp/ui/canvas/AppIconTile.h"

#include <cstdint>
#include <unordered_map>
#include <utility>

namespace tessaloom::ui::canvas {

namespace {

constexpr std::string_view samplePrefix = "sample-";

// The sample layout's apps and the colour of each one's square.
const std::unordered_map<std::string_view, Color>& sampleColors() {
  // Built once on first use; a function-local static is initialised thread-safely.
  static const std::unordered_map<std::string_view, Color> colors = [] {
    const std::pair<std::string_view, uint32_t> table[] = {
        {"sample-notes", 0x2563EB},       {"sample-reminders", 0xB45309}, {"sample-calendar", 0xB91C1C},
        {"sample-mail", 0x0F4C81},        {"sample-maps", 0x166534},      {"sample-weather", 0x0369A1},
        {"sample-photos", 0x6D28D9},      {"sample-music", 0xBE185D},     {"sample-messages", 0x15803D},
        {"sample-files", 0xA16207},       {"sample-phone", 0x047857},     {"sample-browser", 0x4338CA},
        {"sample-camera", 0xA21CAF},      {"sample-settings", 0x475569},  {"sample-shortcuts", 0x7E22CE},
        {"sample-app-store", 0x1D4ED8},   {"sample-podcasts", 0xC026D3},  {"sample-contacts", 0x0891B2},
        {"sample-clock", 0x334155},       {"sample-health", 0xDC2626},    {"sample-wallet", 0x065F46},
        {"sample-news", 0x0F172A},        {"sample-books", 0x7C2D12},     {"sample-home", 0x0D9488},
        {"sample-voice-memos", 0xC2410C}, {"sample-fitness", 0x65A30D},   {"sample-facetime", 0x059669},
        {"sample-calculator", 0x374151},  {"sample-translate", 0x0284C7}, {"sample-stocks", 0x92400E},
        {"sample-tips", 0x9333EA},        {"sample-measure", 0x4F46E5},   {"sample-find-my", 0x1E40AF},
        {"sample-youtube", 0x991B1B},     {"sample-spotify", 0x16A34A},   {"sample-netflix", 0x7F1D1D},
        {"sample-instagram", 0xDB2777},   {"sample-whatsapp", 0x0F766E},  {"sample-signal", 0x0E7490},
        {"sample-discord", 0x5B21B6},     {"sample-slack", 0xEA580C},     {"sample-zoom", 0x1E3A8A},
        {"sample-gmail", 0x9F1239},       {"sample-drive", 0xCA8A04},     {"sample-docs", 0x7C3AED},
        {"sample-sheets", 0x64748B},      {"sample-chatgpt", 0x155E75},   {"sample-github", 0x111827},
        {"sample-notion", 0x44403C},
    };
    std::unordered_map<std::string_view, Color> result;
    for (const auto& [identifier, rrggbb] : table) result.emplace(identifier, Color::rgb(rrggbb));
    return result;
  }();
  return colors;
}

}  // namespace

std::optional<Color> AppIconTile::sampleColor(std::string_view identifier) {
  if (!identifier.starts_with(samplePrefix)) return std::nullopt;
  const auto& colors = sampleColors();
  const auto found = colors.find(identifier);
  if (found == colors.end()) return std::nullopt;
  return found->second;
}

Element AppIconTile::body(const Rect& frame) const {
  const Rect square{frame.midX() - side / 2, frame.midY() - side / 2, side, side};
  const double cornerRadius = side * 5 / 24;
  const std::optional<Color> sample = sampleAppID ? sampleColor(*sampleAppID) : std::nullopt;

  Group group;
  group.bounds = square;
  group.clip = Shape{.kind = Shape::Kind::roundedRectangle, .frame = square, .cornerRadius = cornerRadius};

  Shape background{.kind = Shape::Kind::roundedRectangle, .frame = square, .cornerRadius = cornerRadius};
  background.fill = (!image && sample) ? *sample : placeholderColor();
  group.children.push_back(shapeElement(std::move(background)));

  if (image) {
    Element artwork;
    artwork.content = Image{image, square};
    // The artwork is decoration; the tile's owner labels the item.
    artwork.accessibilityHidden = true;
    group.children.push_back(std::move(artwork));
  } else if (showsMissingArtworkTitle && !sample) {
    const double padding = side / 12;
    group.children.push_back(textElement(TextRun{
        .text = title,
        .frame = {square.x + padding, square.y, side - 2 * padding, side},
        .fontSize = side * 0.2,
        .weight = FontWeight::medium,
        .color = {225, 227, 234, 1},
        .lineLimit = 2,
        .truncation = Truncation::tail,
        .alignment = TextAlignment::center,
    }));
  }
  return groupElement(std::move(group));
}

}  // namespace tessaloom::ui::canvas
