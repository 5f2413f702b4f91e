/*
 * Computes where a centred one-line title leaves its glyphs inside a slot. truncatedToWidth asks a
 * typesetter for the full line, falls back to the cut line when that is too wide, places the glyph
 * bounds around the baseline and clips them to the slot. The estimated typesetter supplies both
 * lines from a character count.
 */
#include "TessaloomApp/ui/analysis/InlineTitle.h"

#include <algorithm>
#include <cmath>

#include "platform/text/UnicodeText.h"

namespace tessaloom::ui::analysis {

namespace {

model::Rect intersection(const model::Rect& a, const model::Rect& b) {
  const double minX = std::max(a.minX(), b.minX());
  const double minY = std::max(a.minY(), b.minY());
  const double maxX = std::min(a.maxX(), b.maxX());
  const double maxY = std::min(a.maxY(), b.maxY());
  // Rectangles that merely touch count as not overlapping; the negated tests also turn a NaN edge
  // that reaches them into the zero rectangle.
  if (!(maxX > minX) || !(maxY > minY)) return {};
  return {minX, minY, maxX - minX, maxY - minY};
}

}  // namespace

model::Rect truncatedToWidth(const std::string& title, const TitleTypesetter& font, const model::Rect& slot) {
  if (title.empty() || !(slot.width > 0) || !(slot.height > 0) || !font.line) return {};
  std::optional<TitleLine> line = font.line(title);
  if (line->width > slot.width) {
    line = font.truncatedLine ? font.truncatedLine(title, slot.width) : std::nullopt;
    if (!line) return {};
  }
  const model::Rect& glyphs = line->glyphBounds;
  if (glyphs.isEmpty()) return {};
  // Centres ascent plus descent on the slot and flips y. At estimated size 10, five characters in
  // a 100 by 20 slot at the origin put the baseline at 10 + 3 = 13 and the glyphs at x 35, y 6, 30
  // wide and 7 high.
  const double baseline = slot.midY() + (line->ascent - line->descent) * 0.5;
  const model::Rect drawn{slot.midX() - line->width * 0.5 + glyphs.minX(), baseline - glyphs.maxY(), glyphs.width,
                          glyphs.height};
  return intersection(drawn, slot);
}

TitleTypesetter estimatedTitleTypesetter(double fontSize) {
  const auto measure = [fontSize](size_t characters) {
    const double width = 0.6 * fontSize * static_cast<double>(characters);
    return TitleLine{width, 0.8 * fontSize, 0.2 * fontSize, {0, 0, width, 0.7 * fontSize}};
  };
  TitleTypesetter typesetter;
  typesetter.line = [measure](const std::string& title) { return measure(text::scalarCount(title)); };
  typesetter.truncatedLine = [measure, fontSize](const std::string& title, double width) -> std::optional<TitleLine> {
    const double each = 0.6 * fontSize;
    if (!(each > 0)) return std::nullopt;
    // The cast needs a width that is not negative, which truncatedToWidth ensures. Width 100 at
    // size 10 fits 16 characters.
    const auto fitting = static_cast<size_t>(std::floor(width / each));
    if (fitting == 0) return std::nullopt;
    // The characters that fit with the ellipsis as the last one.
    return measure(std::min(fitting, text::scalarCount(title)));
  };
  return typesetter;
}

}  // namespace tessaloom::ui::analysis
