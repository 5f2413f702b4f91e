/*
 * Checks how a tile picks its look and lays itself out. The static colour lookup is tested on its
 * own, then whole tiles are built, their body is asked for in a frame, and the returned group is
 * inspected. In that group the first child is the background shape, and an optional second child
 * is either the artwork or the title. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/AppIconTile.h"
#include "TessaloomApp/ui/canvas/tests/SceneQueries.h"

namespace tessaloom::ui::canvas {
namespace {

// At 60 by 60 the image differs from the 24-point tile, so the artwork test can tell that the
// image is drawn at the tile's size and not at its own.
struct FakeIcon : workspace::IconImage {
  int width() const override { return 60; }
  int height() const override { return 60; }
};

using testing::groupOf;
using testing::shapeOf;

TEST(AppIconTile, SampleColorsComeFromTheTableForSampleIdentifiersOnly) {
  struct Case {
    std::string identifier;
    std::optional<Color> expected;
  };
  // The match is exact and case-sensitive: a capital S, a bare prefix or a missing prefix finds
  // nothing. An unknown name yields an empty optional and not a default colour, which lets the
  // tile fall back to its placeholder.
  for (const Case& c : std::vector<Case>{
           {"sample-notes", Color{0x25, 0x63, 0xEB, 1}},
           {"sample-app-store", Color{0x1D, 0x4E, 0xD8, 1}},
           {"sample-voice-memos", Color{0xC2, 0x41, 0x0C, 1}},
           {"sample-find-my", Color{0x1E, 0x40, 0xAF, 1}},
           {"sample-youtube", Color{0x99, 0x1B, 0x1B, 1}},
           {"sample-notion", Color{0x44, 0x40, 0x3C, 1}},
           {"sample-github", Color{0x11, 0x18, 0x27, 1}},
           {"sample-unheard-of", std::nullopt},
           {"sample-", std::nullopt},
           {"notes", std::nullopt},
           {"Sample-notes", std::nullopt},
           {"", std::nullopt},
       }) {
    EXPECT_EQ(AppIconTile::sampleColor(c.identifier), c.expected) << c.identifier;
  }
}

TEST(AppIconTile, LookFollowsArtworkSampleIdentifierAndTitleFlag) {
  enum class Foreground { none, artwork, title };
  struct Case {
    bool artwork;
    std::optional<std::string> sampleAppID;
    bool showsTitle;
    Color background;
    Foreground foreground;
  };
  const Color placeholder{42, 50, 67, 1};
  const Color notes{0x25, 0x63, 0xEB, 1};
  // The rows pin down the precedence. Artwork wins over a known sample colour and keeps the
  // placeholder behind it. Without artwork, a known sample identifier gives its colour and
  // suppresses the title even when the flag is set. An unknown sample identifier counts as no
  // identifier, so the flag alone decides whether the title appears.
  for (const Case& c : std::vector<Case>{
           {true, "sample-notes", true, placeholder, Foreground::artwork},
           {true, std::nullopt, false, placeholder, Foreground::artwork},
           {false, "sample-notes", true, notes, Foreground::none},
           {false, "sample-notes", false, notes, Foreground::none},
           {false, std::nullopt, true, placeholder, Foreground::title},
           {false, "sample-unheard-of", true, placeholder, Foreground::title},
           {false, "com.example.mail", true, placeholder, Foreground::title},
           {false, std::nullopt, false, placeholder, Foreground::none},
       }) {
    SCOPED_TRACE(c.sampleAppID.value_or("no sample id") + (c.artwork ? " with artwork" : "") +
                 (c.showsTitle ? " showing title" : ""));
    const AppIconTile tile{.image = c.artwork ? std::make_shared<FakeIcon>() : nullptr,
                           .title = "Mail",
                           .side = 24,
                           .showsMissingArtworkTitle = c.showsTitle,
                           .sampleAppID = c.sampleAppID};
    const Element tileElement = tile.body({0, 0, 24, 24});
    const Group& group = groupOf(tileElement);
    // Has to stop the test here, because the next line indexes the first child.
    ASSERT_FALSE(group.children.empty());
    EXPECT_EQ(std::get<Color>(*shapeOf(group.children[0]).fill), c.background);
    switch (c.foreground) {
      case Foreground::none: EXPECT_EQ(group.children.size(), 1u); break;
      case Foreground::artwork: {
        ASSERT_EQ(group.children.size(), 2u);
        const Element& artwork = group.children[1];
        EXPECT_EQ(std::get<Image>(artwork.content).frame, (Rect{0, 0, 24, 24}));
        EXPECT_TRUE(artwork.accessibilityHidden);
        break;
      }
      case Foreground::title:
        ASSERT_EQ(group.children.size(), 2u);
        EXPECT_EQ(std::get<TextRun>(group.children[1].content).text, "Mail");
        break;
    }
  }
}

// Expected sizes are fixed fractions of the side. For 24 the corner is 24 * 5/24 = 5, the font 24
// / 5 = 4.8 and the padding 24 / 12 = 2; doubling the side to 48 doubles all three. In the 40 by
// 30 frame the square starts at (40 - 24) / 2 = 8 and (30 - 24) / 2 = 3.
TEST(AppIconTile, SquareIsCentredInItsFrameWithCornersTitleFontAndPaddingScaledToTheSide) {
  struct Case {
    double side;
    Rect frame;
    Rect square;
    double cornerRadius, fontSize, padding;
  };
  for (const Case& c : std::vector<Case>{
           {24, {10, 20, 24, 24}, {10, 20, 24, 24}, 5, 4.8, 2},
           {24, {0, 0, 40, 30}, {8, 3, 24, 24}, 5, 4.8, 2},
           {48, {0, 0, 48, 48}, {0, 0, 48, 48}, 10, 9.6, 4},
       }) {
    SCOPED_TRACE(c.side);
    const AppIconTile tile{.title = "A rather long application name", .side = c.side, .showsMissingArtworkTitle = true};
    const Element tileElement = tile.body(c.frame);
    const Group& group = groupOf(tileElement);
    EXPECT_EQ(group.bounds, c.square);
    ASSERT_TRUE(group.clip.has_value());
    EXPECT_EQ(group.clip->kind, Shape::Kind::roundedRectangle);
    EXPECT_EQ(group.clip->corners, CornerStyle::continuous);
    EXPECT_EQ(group.clip->frame, c.square);
    EXPECT_DOUBLE_EQ(group.clip->cornerRadius, c.cornerRadius);
    ASSERT_EQ(group.children.size(), 2u);
    const TextRun& title = std::get<TextRun>(group.children[1].content);
    EXPECT_DOUBLE_EQ(title.fontSize, c.fontSize);
    EXPECT_DOUBLE_EQ(title.frame.x, c.square.x + c.padding);
    // Padding comes off both sides, so a 24-point tile leaves 24 - 2 * 2 = 20 points for text. The
    // height is not padded.
    EXPECT_DOUBLE_EQ(title.frame.width, c.side - 2 * c.padding);
    EXPECT_EQ(title.frame.height, c.side);
    // Long names wrap to two centred lines and are cut with an ellipsis at the end.
    EXPECT_EQ(title.lineLimit, 2);
    EXPECT_EQ(title.truncation, Truncation::tail);
    EXPECT_EQ(title.alignment, TextAlignment::center);
    // A factor of 1 leaves no room for shrinking, so a long name has to wrap and be cut.
    EXPECT_EQ(title.minimumScaleFactor, 1);
    EXPECT_EQ(title.weight, FontWeight::medium);
    EXPECT_EQ(title.color, (Color{225, 227, 234, 1}));
  }
}

}  // namespace
}  // namespace tessaloom::ui::canvas
