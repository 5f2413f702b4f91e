// The guided button material as a button draws it: its highlight fades in and out, or
// switches at once under reduced motion or off screen.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <vector>

#include "TessaloomApp/ui/chrome/qt/GuidedButtonMaterialPainter.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceReduceMotion.h"

namespace tessaloom::ui::chrome {
namespace {

using Neutral = GuidedButtonMaterial::Neutral;

// A button face that paints its presenter's material.
class MaterialFace final : public QWidget {
 public:
  MaterialFace() : presenter(this) { resize(120, 42); }
  GuidedButtonMaterialPresenter presenter;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    presenter.paint(painter, QRectF(rect()));
  }
};

// Installs a reduce-motion answer for one test.
class ReduceMotion {
 public:
  explicit ReduceMotion(bool reduce) {
    setWorkspaceReduceMotionProvider([reduce] { return reduce; });
  }
  ~ReduceMotion() { setWorkspaceReduceMotionProvider(nullptr); }
};

const GuidedButtonMaterial kPlain{false, Neutral::toolbar, 21, canvas::CornerStyle::continuous};
const GuidedButtonMaterial kHighlighted{true, Neutral::toolbar, 21, canvas::CornerStyle::continuous};

TEST(GuidedButtonMaterialPainter, HighlightsSwitchAtOnceUnderReducedMotionOrOffScreen) {
  struct Case {
    const char* name;
    bool reduceMotion;
    bool shown;
  };
  const std::vector<Case> cases{{"reduced motion", true, true}, {"not on screen", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReduceMotion reduce(c.reduceMotion);
    MaterialFace face;
    if (c.shown) face.show();
    face.presenter.setMaterial(kHighlighted);
    EXPECT_FALSE(face.presenter.isFading());
    EXPECT_EQ(face.presenter.highlight(), 1);
    face.presenter.setMaterial(kPlain);
    EXPECT_EQ(face.presenter.highlight(), 0);
  }
}

TEST(GuidedButtonMaterialPainter, HighlightsFadeInAndOutFromWhereTheyStand) {
  const ReduceMotion reduce(false);
  MaterialFace face;
  face.show();
  face.presenter.setMaterial(kHighlighted);
  EXPECT_TRUE(face.presenter.isFading());
  EXPECT_LT(face.presenter.highlight(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return face.presenter.highlight() > 0.2; }, 5000));

  // Turned off mid-fade, it fades back from where it stood.
  const double reached = face.presenter.highlight();
  face.presenter.setMaterial(kPlain);
  EXPECT_TRUE(face.presenter.isFading());
  EXPECT_NEAR(face.presenter.highlight(), reached, 0.2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !face.presenter.isFading(); }, 5000));
  EXPECT_EQ(face.presenter.highlight(), 0);

  face.presenter.setMaterial(kHighlighted);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !face.presenter.isFading(); }, 5000));
  EXPECT_EQ(face.presenter.highlight(), 1);
  // A change of shape alone does not fade.
  face.presenter.setMaterial({true, Neutral::toolbar, 9, canvas::CornerStyle::continuous});
  EXPECT_FALSE(face.presenter.isFading());
  EXPECT_EQ(face.presenter.material().cornerRadius, 9);
}

// The four looks side by side; the highlighted faces are lighter at their centres.
TEST(GuidedButtonMaterialPainter, Screenshot) {
  const ReduceMotion reduce(true);
  QWidget strip;
  strip.resize(4 * 130 + 10, 62);
  QPalette palette = strip.palette();
  palette.setColor(QPalette::Window, QColor(27, 34, 50));
  strip.setPalette(palette);
  strip.setAutoFillBackground(true);
  const std::vector<GuidedButtonMaterial> looks{kPlain,
                                                kHighlighted,
                                                {false, Neutral::sync, 10, canvas::CornerStyle::continuous},
                                                {true, Neutral::sync, 10, canvas::CornerStyle::continuous}};
  std::vector<MaterialFace*> faces;
  for (size_t index = 0; index < looks.size(); ++index) {
    auto* face = new MaterialFace;
    face->setParent(&strip);
    face->move(10 + 130 * static_cast<int>(index), 10);
    face->presenter.setMaterial(looks[index]);
    faces.push_back(face);
  }
  strip.show();
  QCoreApplication::processEvents();
  const QImage image = strip.grab().toImage();
  QDir().mkpath(QStringLiteral(TESSALOOM_SCREENSHOT_DIR));
  EXPECT_TRUE(image.save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/guided-button-materials.png")));
  const auto centre = [&](size_t index) { return image.pixelColor(10 + 130 * static_cast<int>(index) + 60, 31); };
  EXPECT_GT(centre(1).lightness(), centre(0).lightness());
  EXPECT_GT(centre(3).lightness(), centre(2).lightness());
  // The toolbar's plain face is its opaque base gradient, half way from (33, 43, 61) to (41, 51, 72).
  EXPECT_NEAR(centre(0).red(), 37, 2);
  EXPECT_NEAR(centre(0).blue(), 66, 2);
}

}  // namespace
}  // namespace tessaloom::ui::chrome
