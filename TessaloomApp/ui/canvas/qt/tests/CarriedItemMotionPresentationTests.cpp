/*
 * Checks that the layer drawing carried items repaints when the pointer motion has a new point and
 * stays quiet otherwise, and saves two pictures of a carried pile. The harness shows the layer in
 * a small frameless window with an event filter counting its paints. Tests move the pointer
 * through the shared motion object, let the event loop settle, and then read the count or grab the
 * window.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <memory>
#include <vector>

#include "TessaloomApp/ui/canvas/CarriedItemPresentation.h"
#include "TessaloomApp/ui/canvas/qt/CarriedItemMotionPresentation.h"
#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"
#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"

namespace tessaloom::ui::canvas {
namespace {

// Counts the paint events that reach the object it watches.
class PaintCounter final : public QObject {
 public:
  int paints = 0;

 protected:
  // Returning false lets the event travel on, so the layer still paints while it is being counted.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Handling one posted event can post another, as an update request leads to a paint, so a single
// turn might stop halfway.
void settle() {
  for (int turn = 0; turn < 3; ++turn) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// The sample layout's first five apps carried together, as a pile.
Element samplePileOfFive() {
  const model::Layout layout = workspace::makeWalkthroughSampleLayout();
  std::vector<model::Item> items;
  for (size_t k = 0; k < layout.apps.size() && items.size() < 5; ++k)
    items.push_back(model::Item::app(layout.apps[k].id));
  // An EXPECT because ASSERT cannot be used in a function that returns a value; a layout with
  // fewer than five apps is reported here and the shorter pile is still built.
  EXPECT_EQ(items.size(), 5U);
  PhonePreview preview = PhonePreview::forPage(layout, layout.pages->front());
  return GroupCarryPile{}.body(preview, items, canvasTextWidth());
}

struct CarriedLayerHarness {
  // Declared before the window so that it outlives the layer, which the window deletes as its
  // child.
  workspace::CarriedPointerMotion motion;
  std::unique_ptr<QWidget> window;
  CarriedItemMotionPresentation* layer = nullptr;
  PaintCounter counter;

  CarriedLayerHarness() {
    window = std::make_unique<QWidget>();
    window->setWindowFlag(Qt::FramelessWindowHint);
    window->setStyleSheet(QStringLiteral("background: rgb(18, 22, 32);"));
    window->setGeometry(100, 100, 160, 120);
    layer = new CarriedItemMotionPresentation(motion, window.get());
    layer->setGeometry(0, 0, 160, 120);
    layer->setContent(samplePileOfFive());
    layer->setGrabOffset({20, 20});
    motion.setPoint({60, 50});
    layer->installEventFilter(&counter);
    window->show();
    settle();
    // Showing the window paints the layer, so the count starts again from zero.
    counter.paints = 0;
  }
};

TEST(CarriedItemMotionPresentation, RepaintsWhenThePointerMotionPublishesAndOtherwiseNot) {
  CarriedLayerHarness harness;
  settle();
  EXPECT_EQ(harness.counter.paints, 0);

  // The same point is not published again.
  harness.motion.setPoint({60, 50});
  settle();
  EXPECT_EQ(harness.counter.paints, 0);

  // Moves within one turn of the event loop are drawn once, at the last point.
  harness.motion.setPoint({61.3, 50});
  harness.motion.setPoint({70.5, 64.75});
  settle();
  EXPECT_EQ(harness.counter.paints, 1);
  // The point less the grab offset, fractions kept: 70.5 - 20 = 50.5 and 64.75 - 20 = 44.75.
  EXPECT_EQ(harness.layer->origin(), (Point{50.5, 44.75}));
  EXPECT_TRUE(harness.layer->testAttribute(Qt::WA_TransparentForMouseEvents));

  harness.counter.paints = 0;
  settle();
  EXPECT_EQ(harness.counter.paints, 0);
}

TEST(CarriedItemMotionPresentation, CarriedGroupOfFivePicture) {
  CarriedLayerHarness harness;
  harness.motion.setPoint({40, 30});
  settle();
  QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
  EXPECT_TRUE(harness.window->grab().save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/carried-group-of-five.png")));

  // The pile alone at four times the size, to look at closely.
  const Element pile = samplePileOfFive();
  const Rect bounds = std::get<Group>(pile.content).bounds;
  constexpr double scale = 4;
  // The 16 added to each dimension goes with the {8, 8} offset below: for bounds starting at the
  // origin that leaves 8 points, or 32 pixels at this scale, on each side.
  QImage image(static_cast<int>((bounds.width + 16) * scale), static_cast<int>((bounds.height + 16) * scale),
               QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so it is filled before anything is drawn on it.
  image.fill(QColor(18, 22, 32));
  QPainter painter(&image);
  painter.scale(scale, scale);
  paintScene(painter, CanvasScene{{bounds.width + 16, bounds.height + 16}, {offsetElement(pile, {8, 8})}, {}});
  painter.end();
  EXPECT_TRUE(image.save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/carried-group-of-five-4x.png")));
}

}  // namespace
}  // namespace tessaloom::ui::canvas
