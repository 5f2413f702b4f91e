// Where a title's letters are drawn: a title drawn on one line, centred in its slot and cut
// at the end with "…" when it is too wide, covers only part of the slot, and the page row
// counts a click as a click on the title only there.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "TessaloomLayout/model/CanvasGeometry.h"

namespace tessaloom::ui::analysis {

// One typeset line: its typographic width, ascent and descent, and the bounds of its glyph
// outlines, with x from the line's start and y upwards from the baseline.
struct TitleLine {
  double width = 0;
  double ascent = 0;
  double descent = 0;
  model::Rect glyphBounds;
};

// How titles are set in one font.
struct TitleTypesetter {
  // The whole title on one line.
  std::function<TitleLine(const std::string& title)> line;
  // The title cut at its end with "…" so that it fits `width`; none when no line can be made.
  std::function<std::optional<TitleLine>(const std::string& title, double width)> truncatedLine;
};

// The rectangle (y downwards) the glyphs of `title` cover when it is drawn on one line
// centred in `slot`, cut to the slot's width; the zero rectangle when nothing is drawn.
model::Rect truncatedToWidth(const std::string& title, const TitleTypesetter& font, const model::Rect& slot);

// A typesetter that guesses from the number of characters, for views without real fonts:
// every character 0.6 of the size wide, ascent 0.8 and descent 0.2 of the size, glyphs
// from the baseline up to 0.7 of the size.
TitleTypesetter estimatedTitleTypesetter(double fontSize);

}  // namespace tessaloom::ui::analysis
