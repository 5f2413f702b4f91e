/*
 * Measures title rectangles with real fonts through truncatedToWidth() and
 * canvasTitleTypesetter(); since exact glyph sizes depend on the font, the checks are bounds,
 * containment in the slot and ratios between sizes.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QRectF>
#include <string>

#include "TessaloomApp/ui/analysis/qt/TitleTypesetting.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"

namespace tessaloom::ui::analysis {
namespace {

TEST(TitleTypesetting, GlyphRectanglesOfRealText) {
  const QFont font = chrome::WorkspaceFont::medium13();
  // The slot spans x 10 to 154 and y 100 to 116, with its centre at (82, 108).
  const QRectF slot(10, 100, 144, 16);

  const QRectF shortTitle = truncatedToWidth(QStringLiteral("Tools"), font, slot);
  EXPECT_FALSE(shortTitle.isEmpty());
  EXPECT_TRUE(slot.contains(shortTitle));
  // The rectangle covers the drawn letters, not the slot; the 1 leaves room for ink that slightly
  // passes the advance width.
  EXPECT_LT(shortTitle.width(), QFontMetricsF(font).horizontalAdvance(QStringLiteral("Tools")) + 1);
  EXPECT_NEAR(shortTitle.center().x(), slot.center().x(), 1.5) << "centred in the slot";
  // The letters stand on one baseline: capitals and the "l" reach higher than the slot's
  // middle, nothing of "Tools" hangs far below it.
  EXPECT_LT(shortTitle.top(), slot.center().y() - 3);
  EXPECT_LT(shortTitle.bottom(), slot.bottom());
  // A click beside the letters, still in the slot, misses them.
  EXPECT_FALSE(shortTitle.contains(QPointF(slot.left() + 3, slot.center().y())));

  const QString wide(60, QLatin1Char('W'));
  const QRectF wideTitle = truncatedToWidth(wide, font, slot);
  EXPECT_FALSE(wideTitle.isEmpty());
  EXPECT_TRUE(slot.contains(wideTitle));
  // Sixty capitals are far wider than 144. The cut line must fill more than 124 of it; the rest
  // allows for a last character that did not fit.
  EXPECT_GT(wideTitle.width(), slot.width() - 20) << "cut with an ellipsis to the slot's width";

  EXPECT_TRUE(truncatedToWidth(QString(), font, slot).isEmpty());
  EXPECT_TRUE(truncatedToWidth(QStringLiteral("Tools"), font, QRectF(10, 100, 0, 16)).isEmpty());
  EXPECT_TRUE(truncatedToWidth(QStringLiteral("Tools"), font, QRectF(10, 100, 144, 0)).isEmpty());
  EXPECT_TRUE(truncatedToWidth(QStringLiteral("   "), font, slot).isEmpty()) << "spaces draw no letters";
}

TEST(TitleTypesetting, CanvasTitlesScaleWithTheirSize) {
  const TitleLine small = canvasTitleTypesetter(13, canvas::FontWeight::regular).line("Page 1");
  const TitleLine large = canvasTitleTypesetter(26, canvas::FontWeight::regular).line("Page 1");
  // A tolerance this small leaves no room for metrics rounded to whole pixels at each size.
  EXPECT_NEAR(large.width, 2 * small.width, 1e-9);
  EXPECT_NEAR(large.glyphBounds.height, 2 * small.glyphBounds.height, 1e-9);
  EXPECT_GT(small.width, 30);
  EXPECT_LT(small.width, 60);
}

}  // namespace
}  // namespace tessaloom::ui::analysis
