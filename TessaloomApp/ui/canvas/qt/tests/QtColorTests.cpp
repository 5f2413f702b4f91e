#include <gtest/gtest.h>

#include <QColor>
#include <QString>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"

namespace tessaloom::ui::canvas {
namespace {

// The palette's colours reach Qt exactly as the QColor each was once written as, whether that
// had an 8-bit alpha, a float opacity or an opacity rounded to 8 bits.
TEST(QtColor, GivesTheQColorEachFormOfOpacityStoodFor) {
  struct Case {
    const char* name;
    Color color;
    QColor expected;
  };
  const Case cases[] = {
      {"opaque", {27, 34, 50}, QColor(27, 34, 50)},
      {"8-bit alpha", Color::rgba8(255, 255, 255, 26), QColor(255, 255, 255, 26)},
      {"8-bit alpha, dark", Color::rgba8(0, 0, 0, 102), QColor(0, 0, 0, 102)},
      {"float opacity", {255, 255, 255, 0.35f}, QColor::fromRgbF(1, 1, 1, 0.35f)},
      {"clear", color(ColorRole::clear), QColor(Qt::transparent)},
      {"opacity rounded to 8 bits", Color{255, 255, 255, 0.3}.withByteOpacity(), QColor(255, 255, 255, 77)},
      {"opacity past 1", {191, 198, 246, 1.5}, QColor(191, 198, 246)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toQColor(c.color), c.expected) << c.name;
  }
  EXPECT_EQ(toQColor(ColorRole::window), QColor(27, 34, 50));
}

TEST(QtColor, NamesAColourInStyleSheetsWithAnAlphaOnlyWhereItIsNotOpaque) {
  struct Case {
    Color color;
    const char* expected;
  };
  const Case cases[] = {
      {{27, 34, 50}, "rgb(27, 34, 50)"},
      {Color::rgba8(255, 255, 255, 26), "rgba(255, 255, 255, 26)"},
      {Color::rgba8(191, 198, 246, 70), "rgba(191, 198, 246, 70)"},
      {{0, 0, 0, 0}, "rgba(0, 0, 0, 0)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(styleSheetColor(c.color), QString::fromLatin1(c.expected)) << c.expected;
  }
}

}  // namespace
}  // namespace tessaloom::ui::canvas
