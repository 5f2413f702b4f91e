#include <gtest/gtest.h>

#include <QtTest/qtestspontaneevent.h>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QNativeGestureEvent>
#include <QPalette>
#include <QTest>
#include <QWheelEvent>
#include <limits>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/CanvasDisplayScaleReceiver.h"
#include "TessaloomApp/ui/canvas/PhonePreview.h"
#include "TessaloomApp/ui/canvas/qt/MagnifiableCanvas.h"
#include "TessaloomApp/ui/canvas/qt/PhonePreviewWidget.h"
#include "TessaloomApp/ui/canvas/qt/WorkspaceWalkthroughAnchorGeometry.h"
#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "TessaloomLayout/editor/FolderViewing.h"
#include "platform/exec/ManualExecutor.h"

namespace tessaloom::ui::canvas {
namespace {

// Content that records every display scale the canvas hands it.
class ScaleRecordingWidget final : public QWidget, public CanvasDisplayScaleReceiver {
 public:
  using QWidget::QWidget;
  double canvasDisplayScale() const override { return scale_; }
  void setCanvasDisplayScale(double scale) override {
    scale_ = scale;
    received.push_back(scale);
  }
  std::vector<double> received;

 private:
  double scale_ = 0;
};

// Input events are sent as the window system delivers them (spontaneous), so that what the
// widget under the pointer ignores travels up to its parents.
void deliver(QWidget* target, QEvent& event) {
  QSpontaneKeyEvent::setSpontaneous(&event);
  QApplication::instance()->notify(target, &event);
}

void pinch(QWidget* target, QPointF at, double amount) {
  QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at,
                            target->mapTo(target->window(), at), target->mapToGlobal(at), amount, QPointF());
  deliver(target, event);
}

void wheel(QWidget* target, QPointF at, QPoint angle, Qt::KeyboardModifiers modifiers) {
  QWheelEvent event(at, target->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
  deliver(target, event);
}

QPointF centre(const QRectF& rect) { return rect.center(); }

PhonePreview samplePageOne() {
  const model::Layout layout = workspace::makeWalkthroughSampleLayout();
  PhonePreview preview = PhonePreview::forPage(layout, layout.pages->front());
  preview.folderSurfaceColor = Color{48, 57, 74, 1.0};
  return preview;
}

// A 400 x 800 canvas in a 200 x 200 window.
struct CanvasHarness {
  CanvasHarness() {
    window.resize(200, 200);
    canvas = new MagnifiableCanvas(&window);
    canvas->setGeometry(0, 0, 200, 200);
    content = new ScaleRecordingWidget;
    nested = new ScaleRecordingWidget(content);
    canvas->setContent(content);
    canvas->setContentSize({400, 800});
    window.show();
  }
  void activate() {
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  QWidget window;
  MagnifiableCanvas* canvas = nullptr;
  ScaleRecordingWidget* content = nullptr;
  ScaleRecordingWidget* nested = nullptr;
};

TEST(MagnifiableCanvas, PinchAndCtrlWheelMagnifyBetweenOneAndFour) {
  CanvasHarness harness;
  MagnifiableCanvas& canvas = *harness.canvas;
  for (int step = 0; step < 5; ++step) pinch(canvas.viewport(), {0, 0}, 0.5);
  EXPECT_EQ(canvas.magnification(), 4);
  // The content is painted at the magnification: its widget grows with it.
  EXPECT_EQ(harness.content->geometry(), QRect(0, 0, 1600, 3200));
  for (int step = 0; step < 5; ++step) pinch(canvas.viewport(), {0, 0}, -0.5);
  EXPECT_EQ(canvas.magnification(), 1);
  // A pinch over the content magnifies the whole canvas.
  pinch(harness.content, {0, 0}, 0.5);
  EXPECT_EQ(canvas.magnification(), 1.5);
  pinch(harness.content, {0, 0}, -0.5);
  EXPECT_EQ(canvas.magnification(), 1);

  // A wheel turned over the content with Ctrl magnifies by 10 % a notch about the pointer.
  wheel(harness.content, {100, 100}, {0, 120}, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(canvas.magnification(), 1.1);
  EXPECT_NEAR(canvas.origin().x(), 100 - 100 / 1.1, 1e-9);
  for (int notch = 0; notch < 20; ++notch) wheel(harness.content, {100, 100}, {0, 120}, Qt::ControlModifier);
  EXPECT_EQ(canvas.magnification(), 4);
  for (int notch = 0; notch < 20; ++notch) wheel(canvas.viewport(), {100, 100}, {0, -120}, Qt::ControlModifier);
  EXPECT_EQ(canvas.magnification(), 1);

  // Without Ctrl the wheel scrolls the whole canvas, within the content.
  wheel(harness.content, {50, 50}, {0, -120}, Qt::NoModifier);
  EXPECT_EQ(canvas.origin(), QPointF(0, QApplication::wheelScrollLines() * 20));
  EXPECT_EQ(harness.content->pos(), QPoint(0, -QApplication::wheelScrollLines() * 20));
  for (int notch = 0; notch < 100; ++notch) wheel(canvas.viewport(), {50, 50}, {0, -120}, Qt::NoModifier);
  EXPECT_EQ(canvas.origin(), QPointF(0, 600));
}

TEST(MagnifiableCanvas, PinchKeepsThePointUnderTheFingers) {
  CanvasHarness harness;
  MagnifiableCanvas& canvas = *harness.canvas;
  canvas.scrollToOrigin({100, 300});
  pinch(canvas.viewport(), {50, 150}, 1);
  EXPECT_EQ(canvas.magnification(), 2);
  EXPECT_EQ(canvas.visibleRect(), QRectF(125, 375, 100, 100));
  EXPECT_EQ(harness.content->geometry(), QRect(-250, -750, 800, 1600));
}

TEST(MagnifiableCanvas, ResizeKeepsTheCentreWhenMagnifiedAndTheOriginOtherwise) {
  CanvasHarness harness;
  MagnifiableCanvas& canvas = *harness.canvas;
  canvas.setMagnification(2, {0, 0});
  canvas.scrollToOrigin({100, 300});
  ASSERT_EQ(centre(canvas.visibleRect()), QPointF(150, 350));
  canvas.resize(100, 120);
  EXPECT_EQ(centre(canvas.visibleRect()), QPointF(150, 350));
  canvas.resize(300, 200);
  EXPECT_EQ(centre(canvas.visibleRect()), QPointF(150, 350));

  canvas.setMagnification(1, {0, 0});
  canvas.scrollToOrigin({100, 300});
  canvas.resize(150, 150);
  EXPECT_EQ(canvas.origin(), QPointF(100, 300));
  // Grown past the content's right edge, the origin is clamped.
  canvas.resize(380, 150);
  EXPECT_EQ(canvas.origin(), QPointF(20, 300));
}

TEST(MagnifiableCanvas, NewContentSizeKeepsThePartInViewAndOddSizesCountAsOnePoint) {
  CanvasHarness harness;
  MagnifiableCanvas& canvas = *harness.canvas;
  canvas.setMagnification(2, {0, 0});
  canvas.scrollToOrigin({100, 300});
  canvas.setContentSize({800, 1600});
  EXPECT_EQ(centre(canvas.visibleRect()), QPointF(300, 700));
  EXPECT_EQ(harness.content->size(), QSize(1600, 3200));

  canvas.setContentSize({0, std::numeric_limits<double>::infinity()});
  EXPECT_EQ(canvas.contentSize(), QSizeF(1, 1));
  EXPECT_EQ(canvas.origin(), QPointF(0, 0));
  EXPECT_EQ(harness.content->size(), QSize(2, 2));
}

TEST(MagnifiableCanvas, OnlyANewResetTokenReturnsToOneTimesAtTheTopLeft) {
  CanvasHarness harness;
  MagnifiableCanvas& canvas = *harness.canvas;
  canvas.setMagnification(3, {100, 100});
  canvas.scrollToOrigin({150, 400});
  canvas.setResetToken(canvas.resetToken());
  canvas.setContentSize({400, 800});
  EXPECT_EQ(canvas.magnification(), 3);
  EXPECT_EQ(canvas.origin(), QPointF(150, 400));

  canvas.setResetToken(canvas.resetToken() + 1);
  EXPECT_EQ(canvas.magnification(), 1);
  EXPECT_EQ(canvas.origin(), QPointF(0, 0));
  EXPECT_EQ(harness.content->geometry(), QRect(0, 0, 400, 800));
}

TEST(MagnifiableCanvas, DisplayScaleReachesEveryReceiverOnlyWhenItMoves) {
  CanvasHarness harness;
  MagnifiableCanvas& canvas = *harness.canvas;
  const double ratio = canvas.devicePixelRatioF();
  ASSERT_EQ(harness.content->received, std::vector<double>{ratio});
  canvas.setMagnification(2, {0, 0});
  canvas.scrollToOrigin({50, 70});
  canvas.setMagnification(2.00005, {0, 0});
  canvas.resize(150, 150);
  for (const ScaleRecordingWidget* receiver : {harness.content, harness.nested}) {
    EXPECT_EQ(receiver->received, (std::vector<double>{ratio, 2 * ratio}));
  }
  EXPECT_DOUBLE_EQ(canvas.displayScale(), 2.00005 * ratio);
}

TEST(MagnifiableCanvas, WalkthroughLearnsTheVisiblePartOfItsTarget) {
  using walkthrough::WorkspaceWalkthroughAnchor;
  CanvasHarness harness;
  MagnifiableCanvas& canvas = *harness.canvas;
  canvas.move(20, 10);
  canvas.resize(160, 180);
  WorkspaceWalkthroughAnchorGeometry geometry;
  canvas.setWalkthroughGeometry(&geometry);
  EXPECT_FALSE(geometry.viewportTarget().has_value());
  EXPECT_EQ(geometry.viewportSize(), QSizeF(0, 0));

  geometry.registerOverlayCoordinateView(harness.window);
  EXPECT_EQ(geometry.viewportSize(), QSizeF(200, 200));
  EXPECT_FALSE(geometry.viewportTarget().has_value());

  // The target in the content's own coordinates: at 1x, content point (10, 20).
  geometry.registerAnchorCoordinateView(harness.content);
  geometry.updateDocumentTargets({{WorkspaceWalkthroughAnchor::sampleApp, QRectF(10, 20, 30, 40)}});
  geometry.setTargetAnchor(WorkspaceWalkthroughAnchor::sampleApp);
  EXPECT_EQ(geometry.viewportTarget(), QRectF(30, 30, 30, 40));

  // Scrolled partly out of view: only the visible part; then wholly out of view: nothing.
  canvas.scrollToOrigin({25, 0});
  EXPECT_EQ(geometry.viewportTarget(), QRectF(20, 30, 15, 40));
  canvas.scrollToOrigin({100, 0});
  EXPECT_FALSE(geometry.viewportTarget().has_value());
  // Moved partly out of the overlay, the canvas shows only part of the target.
  canvas.scrollToOrigin({0, 0});
  EXPECT_EQ(geometry.viewportTarget(), QRectF(30, 30, 30, 40));
  canvas.move(-25, 10);
  EXPECT_EQ(geometry.viewportTarget(), QRectF(0, 30, 15, 40));
  // The anchor view moved within the window: measured again at once.
  geometry.anchorCoordinateViewChanged(*harness.content);
  EXPECT_EQ(geometry.viewportTarget(), QRectF(0, 30, 15, 40));

  // A geometry no longer bound hears nothing more.
  WorkspaceWalkthroughAnchorGeometry other;
  canvas.setWalkthroughGeometry(&other);
  canvas.move(20, 10);
  geometry.updateDocumentTargets({{WorkspaceWalkthroughAnchor::sampleApp, QRectF(0, 0, 5, 5)}});
  EXPECT_FALSE(geometry.viewportTarget().has_value());
  EXPECT_EQ(other.viewportSize(), QSizeF(0, 0));
}

TEST(MagnifiableCanvas, ZoomKeysWhileTheWindowIsActive) {
  CanvasHarness harness;
  auto* field = new QLineEdit(&harness.window);
  field->setGeometry(0, 180, 100, 20);
  field->show();
  std::vector<std::string> calls;
  harness.canvas->setZoomActions(CanvasZoomActions{
      [&] { calls.push_back("increase"); }, [&] { calls.push_back("decrease"); }, [&] { calls.push_back("reset"); }});
  harness.activate();
  harness.content->setFocusPolicy(Qt::StrongFocus);
  harness.content->setFocus();
  QTest::keyClick(harness.content, Qt::Key_Equal, Qt::ControlModifier);
  QTest::keyClick(harness.content, Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClick(harness.content, Qt::Key_Minus, Qt::MetaModifier);
  QTest::keyClick(harness.content, Qt::Key_0, Qt::ControlModifier);
  QTest::keyClick(harness.content, Qt::Key_0, Qt::ControlModifier | Qt::AltModifier);
  QTest::keyClick(harness.content, Qt::Key_ParenRight, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(calls, (std::vector<std::string>{"increase", "increase", "decrease", "reset"}));

  // Typing in a text field is never taken over.
  calls.clear();
  field->setFocus();
  QTest::keyClick(field, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_TRUE(calls.empty());

  // A key of another window is left alone.
  QWidget other;
  QTest::keyClick(&other, Qt::Key_0, Qt::ControlModifier);
  EXPECT_TRUE(calls.empty());

  // Without actions the canvas takes no keys.
  harness.canvas->setZoomActions(std::nullopt);
  harness.content->setFocus();
  QTest::keyClick(harness.content, Qt::Key_0, Qt::ControlModifier);
  EXPECT_TRUE(calls.empty());
}

// Page hosts inside the canvas find it as their magnifying surface, in canvas points.
TEST(MagnifiableCanvas, IsTheMagnifyingSurfaceOfWhatItHolds) {
  CanvasHarness harness;
  MagnifiableCanvas& canvas = *harness.canvas;
  harness.nested->setGeometry(20, 40, 100, 100);
  MagnifyingSurface* surface = enclosingMagnifyingSurface(harness.nested);
  ASSERT_EQ(surface, static_cast<MagnifyingSurface*>(&canvas));

  // Twice the size about the canvas point (50, 50), which stays where it was in the viewport.
  surface->setSurfaceMagnification(2, {50, 50});
  EXPECT_EQ(canvas.magnification(), 2);
  EXPECT_EQ(surface->surfaceVisibleRect(), (model::Rect{25, 25, 100, 100}));
  EXPECT_EQ(surface->documentBounds(), (model::Rect{0, 0, 400, 800}));
  // What lies inside is laid out at twice its size: 2 pixels are one canvas point.
  EXPECT_EQ(surface->mapFromCanvasDocument(*harness.nested, {0, 0, 20, 10}), (model::Rect{10, 20, 10, 5}));

  surface->scrollSurfaceTo({100, 300});
  EXPECT_EQ(surface->surfaceVisibleRect(), (model::Rect{100, 300, 100, 100}));
  surface->magnifyByPinch(0.5, {0, 0});
  EXPECT_EQ(canvas.magnification(), 3);
  EXPECT_TRUE(surface->containsWindowPoint({199, 199}));
  EXPECT_FALSE(surface->containsWindowPoint({200, 10}));
}

TEST(MagnifiableCanvas, ScreenshotOfAPageAtTwoTimes) {
  exec::ManualExecutor executor;
  QWidget window;
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, QColor(18, 22, 32));
  window.setPalette(palette);
  window.setAutoFillBackground(true);
  window.resize(300, 400);
  auto* canvas = new MagnifiableCanvas(&window);
  canvas->setGeometry(0, 0, 300, 400);
  auto* page = new PhonePreviewWidget(executor);
  page->setPreview(samplePageOne());
  canvas->setContent(page);
  canvas->setContentSize({200, 320});
  window.show();

  canvas->setMagnification(2, {150, 200});
  // Centred on the page: the content's middle (100, 160) in the middle of the viewport.
  canvas->scrollToOrigin({25, 60});
  ASSERT_EQ(centre(canvas->visibleRect()), QPointF(100, 160));
  EXPECT_EQ(page->geometry(), QRect(-50, -120, 400, 640));
  // Shrinking the window keeps the page centred.
  canvas->resize(240, 300);
  EXPECT_EQ(centre(canvas->visibleRect()), QPointF(100, 160));
  canvas->resize(300, 400);

  const QImage image = window.grab().toImage();
  QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
  EXPECT_TRUE(image.save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/magnifiable-canvas-2x.png")));
}

// The canvas magnifies only what is painted: a name field on a page gets its frame and its
// font scaled with the page, and while it is edited the zoom keys are left to it.
TEST(MagnifiableCanvas, NameFieldOnAPageScalesWithTheMagnification) {
  exec::ManualExecutor executor;
  QWidget window;
  window.resize(300, 400);
  auto* canvas = new MagnifiableCanvas(&window);
  canvas->setGeometry(0, 0, 300, 400);
  auto* page = new PhonePreviewWidget(executor);
  PhonePreview preview = samplePageOne();
  preview.openFolder = editor::FolderViewingSession::open(preview.layout.folders.front(),
                                                          editor::FolderViewingAnchor::homePage(preview.page.id));
  ASSERT_TRUE(preview.openFolder);
  preview.folderNameBinding = PhonePreview::NameBinding{"Tools", [](const std::string&) {}};
  page->setPreview(preview);
  canvas->setContent(page);
  canvas->setContentSize({144, 304});
  int zoomKeys = 0;
  canvas->setZoomActions(CanvasZoomActions{[&] { ++zoomKeys; }, [&] { ++zoomKeys; }, [&] { ++zoomKeys; }});
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  InlineNameField* field = page->nameField();
  ASSERT_NE(field, nullptr);
  // The folder title's frame (9, 61, 126, 19) at 1x, then at 2x.
  EXPECT_EQ(field->geometry(), QRect(9, 61, 126, 19));
  const int pixelSize = field->font().pixelSize();
  canvas->setMagnification(2, {0, 0});
  EXPECT_EQ(page->nameField(), field);
  EXPECT_EQ(field->geometry(), QRect(18, 122, 252, 38));
  EXPECT_NEAR(field->font().pixelSize(), 2 * pixelSize, 1);

  field->setFocus();
  QTest::keyClick(field, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_EQ(zoomKeys, 0);
}

}  // namespace
}  // namespace tessaloom::ui::canvas
