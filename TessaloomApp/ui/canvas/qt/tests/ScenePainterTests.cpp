/*
 * Scenes are built by hand, painted into white images at a chosen scale and judged by the colour
 * of single pixels. The scene tests go through render(), which maps canvas points to pixels, so a
 * probe at pixel p reads the point p / scale. Two of them also save what they painted to the
 * screenshot folder. Text fitting, the display scale and the symbol icons are checked by calling
 * their functions directly, without a scene.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"
#include "TessaloomApp/ui/canvas/qt/TextFitting.h"
#include "TessaloomApp/ui/qtbridge/QtIconImage.h"
#include "TessaloomApp/ui/qtbridge/SymbolIcons.h"

namespace tessaloom::ui::canvas {
namespace {

// Sizes the image in pixels as scene size times scale, cut to whole pixels, and scales the painter
// to match: a 20 x 10 scene at scale 4 fills 80 x 40 pixels, and the scene itself keeps its point
// coordinates.
QImage render(const CanvasScene& scene, double scale) {
  QImage image(static_cast<int>(scene.size.width * scale), static_cast<int>(scene.size.height * scale),
               QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels. The opaque white is also what the tests expect wherever
  // nothing is drawn and what half-opaque colours blend with.
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.scale(scale, scale);
  paintScene(painter, scene);
  return image;
}

TEST(ScenePainter, DrawsShapesInCanvasPointsUnderTheTransform) {
  CanvasScene scene;
  scene.size = {20, 10};
  Shape square;
  square.frame = {10, 0, 10, 10};
  square.fill = Color::rgb(0x2563EB);
  scene.elements.push_back(shapeElement(square));
  const QImage image = render(scene, 4);
  // Pixel (60, 20) is point (15, 5), the middle of the square; pixel (20, 20) is point (5, 5), to
  // its left. If the transform were ignored, the square would end at pixel 20 and the first probe
  // would be white.
  EXPECT_EQ(image.pixelColor(60, 20), QColor(0x25, 0x63, 0xEB));
  EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::white));
  // QImage::save does not create folders, so the path has to exist first.
  QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
  EXPECT_TRUE(image.save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/scene-painter-square.png")));
}

Element filled(Shape::Kind kind, Rect frame, Fill fill, double radius = 0) {
  Shape shape;
  shape.kind = kind;
  shape.frame = frame;
  shape.cornerRadius = radius;
  shape.fill = std::move(fill);
  return shapeElement(shape);
}

// Wraps content that has no helper of its own here, the image and the symbols, and leaves the
// element's other fields at their defaults.
template <typename Content>
Element element(Content content) {
  Element e;
  e.content = std::move(content);
  return e;
}

// One of each primitive the canvas draws.
CanvasScene primitivesScene() {
  CanvasScene scene;
  scene.size = {144, 120};
  auto& out = scene.elements;
  out.push_back(filled(Shape::Kind::roundedRectangle, {8, 8, 48, 48},
                       LinearGradient{{{Color::rgb(0x2563EB), 0}, {Color::rgb(0x9333EA), 1}}, {0, 0}, {1, 1}}, 10));
  Shape dashed;
  dashed.frame = {64, 12, 40, 24};
  // Along the top edge from x = 64 the first dash runs to 66 and the gap to 68, which is why the
  // test probes 65 and 67. Caps sticking out by half the line width would lengthen each dash by a
  // point at both ends and close the gap.
  dashed.stroke = Stroke{Color::rgb(0x000000), 2, {2, 2}, 0};
  out.push_back(shapeElement(dashed));
  out.push_back(filled(Shape::Kind::capsule, {112, 12, 28, 14}, Color::rgb(0x16A34A)));
  Shape ring;
  ring.kind = Shape::Kind::circle;
  ring.frame = {112, 32, 24, 24};
  ring.stroke = Stroke{Color::rgb(0xEA580C), 2, {}, 0};
  out.push_back(shapeElement(ring));
  Shape circular;
  circular.kind = Shape::Kind::roundedRectangle;
  circular.frame = {64, 40, 40, 16};
  circular.cornerRadius = 6;
  circular.corners = CornerStyle::circular;
  circular.stroke = Stroke{Color::rgb(0x2563EB), 1, {}, 0};
  out.push_back(shapeElement(circular));

  TextRun caption;
  caption.text = "Weather Forecast Daily Planner";
  caption.frame = {8, 62, 60, 28};
  caption.fontSize = 10;
  caption.lineLimit = 2;
  caption.color = Color::rgb(0x111827);
  out.push_back(textElement(caption));
  // One red and one blue column. Fitted into the 24-point frame at x = 72, red fills 72 to 84 and
  // blue 84 to 96; the probes at 73 and 95 stay near the outer edges, away from any smoothing at
  // the seam.
  QImage halves(2, 2, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < 2; ++y) {
    halves.setPixelColor(0, y, QColor(0xDC, 0x26, 0x26));
    halves.setPixelColor(1, y, QColor(0x25, 0x63, 0xEB));
  }
  out.push_back(element(Image{std::make_shared<qtbridge::QtIconImage>(halves), {72, 62, 24, 24}}));
  out.push_back(element(Symbol{"square.grid.2x2.fill", {100, 62, 18, 18}, Color::rgb(0x374151)}));
  out.push_back(element(Symbol{"info.circle", {122, 62, 18, 18}, Color::rgb(0x374151)}));

  // Children give their frames in scene points, not relative to the group's bounds, so the tests
  // can probe them at the coordinates written here.
  Group blurred;
  blurred.bounds = {12, 96, 16, 16};
  blurred.blurRadius = 3;
  blurred.children.push_back(filled(Shape::Kind::rectangle, {12, 96, 16, 16}, Color::rgb(0xDC2626)));
  out.push_back(groupElement(std::move(blurred)));
  Group translucent;
  translucent.bounds = {48, 96, 24, 20};
  translucent.opacity = 0.5;
  translucent.children.push_back(filled(Shape::Kind::rectangle, {48, 96, 16, 16}, Color::rgb(0x2563EB)));
  // Overlaps the first child from (56, 100) to (64, 112). The probe at (60, 106) lies in that
  // overlap, the one at (50, 98) in the first child alone.
  translucent.children.push_back(filled(Shape::Kind::rectangle, {56, 100, 16, 16}, Color::rgb(0x2563EB)));
  out.push_back(groupElement(std::move(translucent)));
  Group turned;
  turned.bounds = {88, 94, 24, 24};
  turned.rotationDegrees = 15;
  Shape clip;
  clip.kind = Shape::Kind::circle;
  clip.frame = turned.bounds;
  turned.clip = clip;
  // Reaches past the bounds on all four sides, so a white corner can only come from the clip and
  // not from the rectangle ending early.
  turned.children.push_back(filled(Shape::Kind::rectangle, {80, 90, 40, 32}, Color::rgb(0x9333EA)));
  TextRun label;
  label.text = "Clip";
  label.frame = {88, 94, 24, 24};
  label.fontSize = 8;
  label.weight = FontWeight::bold;
  label.color = Color::rgb(0xFFFFFF);
  turned.children.push_back(textElement(label));
  out.push_back(groupElement(std::move(turned)));
  return scene;
}

// Compares the three colour channels one by one, the tolerance included, and ignores alpha, which
// stays full on render()'s opaque white.
bool near(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST(ScenePainter, DrawsEachPrimitiveAtEveryScale) {
  const QColor white(Qt::white);
  const QColor halfBlue(0x92, 0xB1, 0xF5);  // 0x2563EB at half opacity over white
  for (double scale : {1.0, 4.0}) {
    SCOPED_TRACE(::testing::Message() << "scale " << scale);
    const QImage image = render(primitivesScene(), scale);
    // Takes a scene point and reads the pixel it falls in, cutting fractions off: (88.5, 94.5) is
    // pixel (88, 94) at scale 1 and (354, 378) at scale 4. The same probes thus serve both scales.
    auto at = [&](double x, double y) {
      return image.pixelColor(static_cast<int>(x * scale), static_cast<int>(y * scale));
    };
    // Dashes end flat: the gap between two 2-point dashes of a 2-point line stays clear.
    EXPECT_EQ(at(65, 12), QColor(Qt::black));
    EXPECT_EQ(at(67, 12), white);
    // A translucent group is composed as one layer: where its children overlap it is no darker.
    EXPECT_TRUE(near(at(50, 98), halfBlue, 2)) << at(50, 98).name().toStdString();
    // Red is (37 + 255) / 2 = 146, or 0x92, in both probes. Children blended one after the other
    // would cover the overlap to 75 percent and bring red down to about 92.
    EXPECT_TRUE(near(at(60, 106), halfBlue, 2)) << at(60, 106).name().toStdString();
    // A blurred group spreads past its edge and fades out.
    EXPECT_LT(at(20, 104).green(), 120);
    // Two points left of the blurred square, whose edge is at x = 12. Green below 235 shows that
    // some ink arrived, and red well above green that it is the square's own colour. The probe at
    // x = 40 is 12 points past the right edge and must be untouched.
    EXPECT_LT(at(10, 104).green(), 235);
    EXPECT_GT(at(10, 104).red(), at(10, 104).green() + 15);
    EXPECT_EQ(at(40, 104), white);
    // The image is fitted into its frame, its two halves side by side.
    EXPECT_TRUE(near(at(73, 74), QColor(0xDC, 0x26, 0x26), 8)) << at(73, 74).name().toStdString();
    EXPECT_TRUE(near(at(95, 74), QColor(0x25, 0x63, 0xEB), 8)) << at(95, 74).name().toStdString();
    // The clip circle cuts the rotated group's corners.
    EXPECT_EQ(at(88.5, 94.5), white);
    // The corner probe above is about 16 points from the circle's centre (100, 106), outside its
    // radius of 12; this one is 6 points away and shows the fill.
    EXPECT_TRUE(near(at(100, 100), QColor(0x93, 0x33, 0xEA), 2));
    QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
    // The scale goes into the file name, so the second pass does not overwrite the first one's
    // image.
    EXPECT_TRUE(image.save(
        QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/scene-painter-primitives-%1x.png").arg(static_cast<int>(scale))));
  }
}

TEST(ScenePainter, DashPatternsRepeatOddListsAndFallBackToSolid) {
  struct Case {
    std::vector<double> dash;
    bool gapAtThree;  // whether the point 3 along the line is left clear
  };
  // {2, 1, 2} doubles to 2, 1, 2, 2, 1, 2: dash to 2, gap to 3, dash to 5, so there is ink just
  // past 3. A pattern of zeros or one with a negative length is drawn as a solid line.
  for (const Case& c : std::vector<Case>{
           {{2, 2}, true},
           {{2}, true},  // an odd list repeats: dash 2, gap 2
           {{2, 1, 2}, false},
           {{0, 0}, false},
           {{-1, 2}, false},
       }) {
    CanvasScene scene;
    scene.size = {20, 4};
    Shape line;
    line.frame = {0, 1, 20, 2};
    line.stroke = Stroke{Color::rgb(0x000000), 2, c.dash, 0};
    scene.elements.push_back(shapeElement(line));
    const QImage image = render(scene, 4);
    // Pixel 13 begins at point 3.25, just off the boundary at 3 where the gap of {2, 1, 2} ends.
    // Row 4 is point 1, the top edge of the frame.
    EXPECT_EQ(image.pixelColor(3 * 4 + 1, 4), c.gapAtThree ? QColor(Qt::white) : QColor(Qt::black))
        << ::testing::PrintToString(c.dash);
  }
}

// "Calendar" in 38.2 points needs a scale of 0.85, which its minimum of 0.5 allows, so it shrinks
// to 8.5 and stays whole. In 20 points it would need 0.44; the size stops at the minimum, 6, and
// the text is cut. A minimum of 1 rules out shrinking, so text that does not fit is cut at full
// size.
TEST(TextFitting, WrapsThenShrinksThenCutsWithAnEllipsis) {
  struct Case {
    std::string text;
    double width;
    double height;
    int lineLimit;
    double minimumScaleFactor;
    Truncation truncation;
    double fontSize;  // expected, to a fiftieth of a point
    std::vector<std::string> lines;
    bool truncated;
  };
  // "Calendar" is 44.96 points wide at 10 points.
  for (const Case& c : std::vector<Case>{
           {"Calendar", 1000, 20, 1, 1, Truncation::tail, 10, {"Calendar"}, false},
           {"Calendar", 44.96 * 0.85, 20, 1, 0.5, Truncation::tail, 8.5, {"Calendar"}, false},
           {"Calendar", 20, 20, 1, 0.6, Truncation::tail, 6, {"Cale\u2026"}, true},
           {"Weather Forecast Daily Planner", 60, 40, 2, 1, Truncation::tail, 10, {"Weather", "Forecast\u2026"}, true},
           {"Weather Forecast Daily Planner",
            60,
            40,
            2,
            0.85,
            Truncation::tail,
            8.5,
            {"Weather", "Forecast Da\u2026"},
            true},
           // No line limit: as many lines as the frame's height holds.
           {"Weather Forecast Daily Planner",
            60,
            60,
            0,
            1,
            Truncation::tail,
            10,
            {"Weather", "Forecast", "Daily", "Planner"},
            false},
           {"Weather Forecast Daily Planner",
            60,
            40,
            0,
            1,
            Truncation::tail,
            10,
            {"Weather", "Forecast", "Daily Plan\u2026"},
            true},
           {"Photographs", 20, 20, 1, 0.6, Truncation::head, 6, {"\u2026phs"}, true},
           {"Photographs", 20, 20, 1, 0.6, Truncation::middle, 6, {"P\u2026s"}, true},
       }) {
    SCOPED_TRACE(::testing::Message() << c.text << " in " << c.width << " x" << c.minimumScaleFactor);
    TextRun run;
    run.text = c.text;
    run.frame = {0, 0, c.width, c.height};
    run.fontSize = 10;
    run.lineLimit = c.lineLimit;
    run.minimumScaleFactor = c.minimumScaleFactor;
    run.truncation = c.truncation;
    const FittedText fitted = fitText(run);
    EXPECT_NEAR(fitted.fontSize, c.fontSize, 0.02);
    std::vector<std::string> lines;
    for (const FittedLine& line : fitted.lines) {
      lines.push_back(line.text.toStdString());
      // The ellipsis counts towards the width, so a cut line has to fit the frame too; the
      // hundredth allows for rounding.
      EXPECT_LE(line.width, c.width + 0.01) << lines.back();
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(fitted.truncated, c.truncated);
  }
}

TEST(ScenePainter, DisplayScaleIsThePainterTransformTimesThePixelRatio) {
  // A caption under a 3 x magnified canvas on a 2 x screen is drawn at scale 6.
  QImage image(12, 12, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  QPainter painter(&image);
  // Before the painter has a scale of its own the pixel ratio counts alone, which checks the two
  // factors separately.
  EXPECT_DOUBLE_EQ(painterDisplayScale(painter), 2);
  painter.scale(3, 3);
  EXPECT_DOUBLE_EQ(painterDisplayScale(painter), 6);
}

TEST(ScenePainter, SymbolsAreOurOwnVectorIcons) {
  for (const char* name : {"square.grid.2x2.fill", "info.circle"}) {
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    EXPECT_TRUE(qtbridge::paintSymbol(painter, name, QRectF(0, 0, 48, 48), QColor(0x25, 0x63, 0xEB))) << name;
    // Ends painting before the pixels are read and before the image goes out of use.
    painter.end();
    // A column a quarter in crosses ink in both icons.
    int inked = 0;
    // The image started transparent, so alpha here comes from the icon alone. Counting pixels more
    // than half opaque leaves out faint edge smoothing.
    for (int y = 0; y < 48; ++y) inked += image.pixelColor(12, y).alpha() > 128 ? 1 : 0;
    EXPECT_GT(inked, 4) << name;
  }
  // An unknown name is reported by the return value. This image is left unfilled because none of
  // its pixels are read.
  QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  EXPECT_FALSE(qtbridge::paintSymbol(painter, "no.such.symbol", QRectF(0, 0, 8, 8), Qt::black));
}

}  // namespace
}  // namespace tessaloom::ui::canvas
