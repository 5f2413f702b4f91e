/*
 * Checks the pressed overlay of a button style by its opacity value and by the pixels it leaves,
 * then checks that a chevron button darkens by the same amount when grabbed released and pressed.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <vector>

#include "TessaloomApp/ui/chrome/qt/ReferenceButtonStyle.h"
#include "TessaloomApp/ui/window/qt/ChevronButton.h"

namespace tessaloom::ui::window {
namespace {

TEST(ReferenceButtonStyle, DarkensOnlyWhilePressedAndEnabled) {
  struct Case {
    const char* name;
    bool enabled;
    bool pressed;
    double opacity;
  };
  const std::vector<Case> cases = {
      {"pressed", true, true, 0.22},
      {"pressed but disabled", false, true, 0},
      {"released", true, false, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const chrome::ReferenceButtonStyle style{test.enabled, 21};
    EXPECT_DOUBLE_EQ(style.overlayOpacity(test.pressed), test.opacity);
    QImage image(100, 42, QImage::Format_ARGB32_Premultiplied);
    // On white the result is easy to work out: 255 * (1 - 0.22) = 198.9, and the tolerance of 1.5
    // leaves room for rounding to 8 bits.
    image.fill(Qt::white);
    {
      // The inner scope destroys the painter before the image's pixels are read.
      QPainter painter(&image);
      style.paintOverlay(painter, QRectF(0, 0, 100, 42), test.pressed);
    }
    // The centre is darkened to 78 % of white; the corner stays outside the rounded shape.
    EXPECT_NEAR(QColor(image.pixel(50, 21)).red(), 255 * (1 - test.opacity), 1.5);
    EXPECT_EQ(QColor(image.pixel(0, 0)).red(), 255);
  }
}

TEST(ReferenceButtonStyle, ThePageChevronsDarkenInItWhilePressed) {
  struct Case {
    const char* name;
    bool enabled;
    double opacity;
  };
  const std::vector<Case> cases = {{"enabled", true, 0.22}, {"disabled", false, 0}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ChevronButton chevron("chevron.right");
    chevron.setEnabled(test.enabled);
    const QImage released = chevron.grab().toImage();
    // setDown() sets the pressed look without a mouse event, so the disabled button reaches the
    // same painting path as the enabled one.
    chevron.setDown(true);
    const QImage pressed = chevron.grab().toImage();
    // Beside the symbol, on the label's gradient, and on the symbol itself.
    for (const QPoint at : {QPoint(21, 5), QPoint(8, 30), QPoint(21, 21)}) {
      const QColor before = released.pixelColor(at);
      const QColor after = pressed.pixelColor(at);
      // A black overlay of opacity a turns a channel v into v * (1 - a), so the check holds
      // whatever colour lies beneath; for the disabled case the two grabs must match.
      EXPECT_NEAR(after.red(), before.red() * (1 - test.opacity), 1.5) << at.x() << "," << at.y();
      EXPECT_NEAR(after.blue(), before.blue() * (1 - test.opacity), 1.5) << at.x() << "," << at.y();
    }
  }
}

}  // namespace
}  // namespace tessaloom::ui::window
