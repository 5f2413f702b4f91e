// The practice window with a running walkthrough, offscreen: the callout lies over the
// workspace pointing at the control or sample item of the lesson, its Back and Next take
// clicks through the canvas's walkthrough routing exactly once, and the callout follows a
// target on the magnified canvas.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>

#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCoordinator.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughCalloutCard.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughNavigationButton.h"
#include "TessaloomApp/ui/window/WorkspacePreferencesStore.h"
#include "TessaloomApp/ui/window/qt/WorkspaceWindow.h"
#include "test-support/QtExecutorSettling.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePracticeFixtures.h"

namespace tessaloom::ui::window {
namespace {

using Cue = walkthrough::WorkspaceWalkthroughCue;

// A practice window over the sample phone with its walkthrough, shown and active.
class PracticeWindowHarness {
 public:
  // Expectations here are the non-fatal kind, because a fatal gtest assertion returns from its
  // function and cannot be used in a constructor. Exposure is awaited before activation, so the
  // tests start with a window that is on screen and active, and a failed wait is reported without
  // stopping the test.
  PracticeWindowHarness() {
    WorkspaceWindowSetup setup;
    setup.model = model;
    setup.executor = &harness.executor;
    setup.preferences = &preferences;
    setup.pool = &harness.pool;
    setup.walkthrough = coordinator.get();
    window = std::make_unique<WorkspaceWindow>(std::move(setup));
    window->resize(1389, 820);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    settle([] { return true; });
  }
  // Waits for a running comparison to end, then destroys the window while the executor, pool,
  // preferences and model it was given raw or shared access to still exist.
  ~PracticeWindowHarness() {
    settle([this] { return !window->comparisonRunning(); });
    window.reset();
  }

  // Runs the executor, the pool's returns and Qt's events until `done` holds, moving the
  // executor's clock on for the model's polls; false when it never holds within a minute.
  bool settle(const std::function<bool()>& done) {
    return tessaloom::testing::settleExecutorAndEvents(harness.executor, done);
  }
  int index() const { return coordinator->instructionIndex().get(); }
  // Steps the walkthrough through the coordinator, not through clicks, one lesson at a time. Each
  // step must land on exactly the next index before another is asked for; a step that never
  // arrives gives false. A target at or below the current index moves nothing.
  bool nextUntil(int target) {
    while (index() < target) {
      const int before = index();
      coordinator->goNext(*model);
      if (!settle([&] { return index() == before + 1; })) return false;
    }
    return settle([] { return true; });
  }

  // Dereferences without a check, so it needs a window that made a callout; the first test asserts
  // that before using it.
  walkthrough::WorkspaceWalkthroughCalloutOverlay& callout() const { return *window->callout(); }
  // A widget's bounds in the callout's coordinates.
  QRectF inCallout(const QWidget& widget) const {
    // Both origins are taken in the window's coordinates and subtracted, since the widget and the
    // callout need not be parent and child. A widget at (300, 90) under a callout at (0, 50) comes
    // out at (300, 40).
    return QRectF(QPointF(widget.mapTo(window.get(), QPoint(0, 0)) - callout().mapTo(window.get(), QPoint(0, 0))),
                  QSizeF(widget.size()));
  }
  QRectF shownTarget() const {
    const std::optional<walkthrough::PinnedCalloutLayout>& shown = callout().shownLayout();
    // With no layout or no target the result is an empty rectangle, so a comparison with a real
    // control fails instead of reading an empty optional.
    if (!shown || !shown->target) return {};
    return {shown->target->x, shown->target->y, shown->target->width, shown->target->height};
  }
  QPoint windowCentre(const QWidget& widget) const { return widget.mapTo(window.get(), widget.rect().center()); }
  void click(QPoint at) {
    // The press goes to the native window handle and not to a widget, so Qt finds the receiver
    // from the position, as for a real click. That is what brings the canvas's routing into the
    // test; `at` is in window coordinates.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
    settle([] { return true; });
  }
  void screenshot(const char* name) const {
    // Saving an image does not create missing directories, so the path is made first.
    QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
    EXPECT_TRUE(window->grab().save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/") + QString::fromUtf8(name)));
  }

  // Members are initialised in this order: the model is built from the harness, and the
  // coordinator from the model and the harness's executor. Moving one above what it uses would
  // read an unconstructed member.
  testing::WorkspaceHarness harness;
  InMemoryWorkspacePreferencesStore preferences;
  std::shared_ptr<workspace::WorkspaceModel> model = testing::makeSamplePhoneModel(harness);
  std::shared_ptr<walkthrough::WorkspaceWalkthroughCoordinator> coordinator =
      walkthrough::WorkspaceWalkthroughCoordinator::make(model, harness.executor);
  std::unique_ptr<WorkspaceWindow> window;
};

TEST(WorkspaceWindowWalkthrough, TheCalloutPointsAtTheLessonsControl) {
  PracticeWindowHarness h;
  ASSERT_NE(h.window->callout(), nullptr);
  const walkthrough::WorkspaceWalkthroughCalloutCard& card = h.callout().card();
  ASSERT_TRUE(card.isVisible());
  EXPECT_EQ(card.objectName().toStdString(), "walkthrough.cue.read");
  // The label counts from one while the index counts from zero. The total is fixed here, so a
  // change in the number of lessons has to change this text too.
  EXPECT_EQ(card.progressLabel().text().toStdString(), "1 of 11");
  EXPECT_FALSE(card.backButton().isEnabled());
  EXPECT_EQ(card.backButton().hint().toStdString(), "This is the first walkthrough lesson.");
  EXPECT_TRUE(card.nextButton().isEnabled());
  // The Read button of the top bar.
  const QWidget* read = h.window->topBar().readButton();
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(h.shownTarget(), h.inCallout(*read));

  // The canvas hands the callout's presses to the walkthrough, and no others.
  const LeftWorkspaceColumn& column = h.window->column();
  const QPoint onCard = card.cardView().mapTo(h.window.get(), QPoint(24, 24));
  EXPECT_TRUE(column.isWalkthroughNavigationHit({static_cast<double>(onCard.x()), static_cast<double>(onCard.y())}));
  EXPECT_FALSE(column.isWalkthroughNavigationHit({5, 5}));
  h.screenshot("practice-window-walkthrough-read.png");
}

TEST(WorkspaceWindowWalkthrough, NextAndBackOnTheCalloutMoveTheWalkthroughOnce) {
  PracticeWindowHarness h;
  h.click(h.windowCentre(h.callout().card().nextButton()));
  ASSERT_TRUE(h.settle([&] { return h.index() == 1; }));
  // The index and the card are awaited separately, as the card may still show the previous lesson
  // when the index has moved.
  ASSERT_TRUE(h.settle(
      [&] { return h.callout().card().objectName() == QStringLiteral("walkthrough.cue.syncSampleActivity"); }));
  // Checked again after the card has caught up: the wait above accepts the index as soon as it is
  // 1, and a click handled twice could carry it on to 2.
  EXPECT_EQ(h.index(), 1);
  EXPECT_EQ(h.shownTarget(), h.inCallout(h.window->panel().phoneData().syncButton()));
  EXPECT_TRUE(h.callout().card().backButton().isEnabled());

  h.click(h.windowCentre(h.callout().card().backButton()));
  ASSERT_TRUE(h.settle([&] { return h.index() == 0; }));
  ASSERT_TRUE(h.settle([&] { return h.callout().card().objectName() == QStringLiteral("walkthrough.cue.read"); }));
  EXPECT_EQ(h.index(), 0);
}

TEST(WorkspaceWindowWalkthrough, TheCalloutFollowsASampleAppOnTheMagnifiedCanvas) {
  PracticeWindowHarness h;
  // The position is looked up from the cue, so lessons added before it do not break the test.
  const int pickUpApp = walkthrough::walkthroughSequenceIndex(Cue::pickUpApp);
  ASSERT_TRUE(h.nextUntil(pickUpApp));
  ASSERT_TRUE(h.settle([&] { return h.callout().card().objectName() == QStringLiteral("walkthrough.cue.pickUpApp"); }));
  const QRectF before = h.shownTarget();
  ASSERT_FALSE(before.isEmpty());
  EXPECT_TRUE(h.inCallout(h.window->pageHost()).contains(before));
  h.screenshot("practice-window-walkthrough-pickUpApp.png");

  // Takes the target's centre from callout to window to canvas viewport coordinates, the space in
  // which the magnification below receives its point.
  const QPointF centre = h.window->canvas().viewport()->mapFrom(
      h.window.get(), h.callout().mapTo(h.window.get(), before.center().toPoint()));
  h.window->canvas().setMagnification(2, centre);
  // Waits for the new layout instead of reading it at once. A target 60 wide must come to between
  // 119 and 121; the height is then held to the same one-pixel tolerance.
  ASSERT_TRUE(h.settle([&] { return std::abs(h.shownTarget().width() - 2 * before.width()) < 1; }));
  EXPECT_NEAR(h.shownTarget().height(), 2 * before.height(), 1);
  h.screenshot("practice-window-walkthrough-pickUpApp-magnified.png");
}

}  // namespace
}  // namespace tessaloom::ui::window
