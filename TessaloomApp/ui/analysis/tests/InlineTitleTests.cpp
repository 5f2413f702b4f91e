/*
 * Checks the geometry of truncatedToWidth() with made-up typesetters whose metrics can be worked
 * out by hand. The function asks the typesetter for a whole line, asks for a truncated one if that
 * is too wide, centres the result and clips its glyphs to the slot. A last test covers the
 * estimated typesetter.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/analysis/InlineTitle.h"

namespace tessaloom::ui::analysis {
namespace {

// Every character 6 wide; ascent 8, descent 2; glyphs from 1 to 5 above the baseline
// and inset 0.5 at each end of the line. "…" is one character.
TitleTypesetter fixedTypesetter(std::vector<std::string>* truncations = nullptr) {
  const auto line = [](size_t characters) {
    const double width = 6.0 * static_cast<double>(characters);
    return TitleLine{width, 8, 2, {0.5, 1, width - 1, 4}};
  };
  TitleTypesetter typesetter;
  // size() counts bytes, so titles in these tests must be ASCII.
  typesetter.line = [line](const std::string& title) { return line(title.size()); };
  // Records each call in the caller's vector, which has to outlive the typesetter.
  typesetter.truncatedLine = [line, truncations](const std::string& title, double width) -> std::optional<TitleLine> {
    if (truncations) truncations->push_back(title);
    // The cast rounds down: a width of 100 fits 16 characters, and a width of 5 fits none, not
    // even the ellipsis.
    const auto fits = static_cast<size_t>(width / 6);
    if (fits == 0) return std::nullopt;
    return line(fits);
  };
  return typesetter;
}

TEST(InlineTitle, GlyphRectangleInTheSlot) {
  struct Case {
    const char* name;
    std::string title;
    model::Rect slot;
    model::Rect expected;
  };
  // The slot's mid y is 110; the baseline lies 3 below it at 113; glyphs from 108 to 112.
  const std::vector<Case> cases = {
      {"a short title, centred", "Tools", {0, 100, 100, 20}, {35.5, 108, 29, 4}},
      {"an empty title", "", {0, 100, 100, 20}, {}},
      {"a slot without width", "Tools", {0, 100, 0, 20}, {}},
      {"a slot without height", "Tools", {0, 100, 100, 0}, {}},
      {"a title wider than the slot, cut to it", std::string(40, 'W'), {10, 100, 100, 20}, {12.5, 108, 95, 4}},
      {"a slot too narrow for the ellipsis", "Tools", {0, 100, 5, 20}, {}},
      {"a slot lower than the glyphs clips them", "Tools", {0, 109, 100, 2}, {35.5, 109, 29, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(truncatedToWidth(c.title, fixedTypesetter(), c.slot), c.expected);
  }
}

TEST(InlineTitle, TruncatesOnlyTitlesWiderThanTheSlot) {
  std::vector<std::string> truncations;
  const TitleTypesetter typesetter = fixedTypesetter(&truncations);
  truncatedToWidth("Tools", typesetter, {0, 0, 30, 20});  // exactly as wide
  EXPECT_TRUE(truncations.empty());
  truncatedToWidth("Toolss", typesetter, {0, 0, 30, 20});
  EXPECT_EQ(truncations, std::vector<std::string>{"Toolss"});
}

TEST(InlineTitle, NothingIsDrawnWithoutGlyphs) {
  TitleTypesetter blank;
  // truncatedLine is left unset: 12 fits into 100, so it must not be called, and an empty
  // std::function would throw.
  blank.line = [](const std::string&) { return TitleLine{12, 8, 2, {}}; };
  EXPECT_EQ(truncatedToWidth("  ", blank, {0, 0, 100, 20}), model::Rect{});
}

TEST(InlineTitle, EstimatedTypesetter) {
  // 5 characters of 13-point text: 39 wide, ascent 10.4, descent 2.6, glyphs 9.1 high.
  const model::Rect rect = truncatedToWidth("Tools", estimatedTitleTypesetter(13), {0, 0, 100, 16});
  // (100 - 39) / 2 = 30.5; this typesetter adds no inset at the ends.
  EXPECT_DOUBLE_EQ(rect.x, 30.5);
  EXPECT_DOUBLE_EQ(rect.width, 39);
  // Middle of the slot plus (10.4 - 2.6) / 2 gives the baseline at 11.9; the glyph top is 9.1
  // above it.
  EXPECT_NEAR(rect.y, 8 + 3.9 - 9.1, 1e-9);
  EXPECT_NEAR(rect.height, 9.1, 1e-9);
}

}  // namespace
}  // namespace tessaloom::ui::analysis
