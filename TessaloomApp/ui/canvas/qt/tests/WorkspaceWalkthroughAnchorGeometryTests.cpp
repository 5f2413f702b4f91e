/*
 * Checks how walkthrough target frames move between the coordinates of widgets in one window, and
 * which signals follow each change. GeometryViews supplies widgets at fixed offsets, and
 * GeometryRecorder writes down the signals in the order they arrive. Tests that care about one
 * change do their setup before creating the recorder, then empty it with take() after each step,
 * so an expectation covers that step alone. The widgets are never shown: their positions come from
 * the set geometry.
 */
#include <gtest/gtest.h>

#include <QWidget>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/qt/WorkspaceWalkthroughAnchorGeometry.h"

namespace tessaloom::ui::canvas {
namespace {

using walkthrough::WorkspaceWalkthroughAnchor;
using A = WorkspaceWalkthroughAnchor;

constexpr double kGeometryInfinity = std::numeric_limits<double>::infinity();
// NaN makes every ordered comparison false, so a check such as "width <= 0" would let it through;
// it needs a case of its own beside infinity.
const double kGeometryNaN = std::nan("");

// What the geometry announced, in order.
struct GeometryRecorder {
  // The connections capture this recorder's address, so it must not be copied or moved, and the
  // geometry must not signal after the recorder is gone. Declaring it after the geometry, as the
  // tests do, keeps the address valid while they run.
  explicit GeometryRecorder(WorkspaceWalkthroughAnchorGeometry& geometry) {
    QObject::connect(&geometry, &WorkspaceWalkthroughAnchorGeometry::changed, [this] { heard.push_back("changed"); });
    QObject::connect(&geometry, &WorkspaceWalkthroughAnchorGeometry::documentTargetDidChange,
                     [this] { heard.push_back("documentTarget"); });
    QObject::connect(&geometry, &WorkspaceWalkthroughAnchorGeometry::anchorCoordinateViewDidChange,
                     [this] { heard.push_back("anchorView"); });
    QObject::connect(&geometry, &WorkspaceWalkthroughAnchorGeometry::overlayCoordinateViewDidChange,
                     [this] { heard.push_back("overlayView"); });
  }
  // Hands over the signals heard so far and leaves the list empty, so the next expectation starts
  // afresh.
  std::vector<std::string> take() { return std::exchange(heard, {}); }
  std::vector<std::string> heard;
};

// A 400 x 300 window: the anchor view at (10, 20), the page view at (0, 200), the overlay at
// (30, 30) inside a panel at (70, 20); and a second window.
struct GeometryViews {
  GeometryViews() {
    window.resize(400, 300);
    anchor = new QWidget(&window);
    anchor->setGeometry(10, 20, 300, 200);
    page = new QWidget(&window);
    page->setGeometry(0, 200, 400, 100);
    // The extra level makes the overlay's place in the window a sum, (70 + 30, 20 + 30) = (100,
    // 50). A conversion that looked only at the overlay's own position would be off by the
    // panel's.
    auto* panel = new QWidget(&window);
    panel->setGeometry(70, 20, 300, 250);
    overlay = new QWidget(panel);
    overlay->setGeometry(30, 30, 200, 200);
    elsewhere = new QWidget(&otherWindow);
    elsewhere->setGeometry(10, 20, 100, 100);
  }
  // The two windows own the other widgets as Qt children and delete them, so the raw pointers
  // below need no clean-up.
  QWidget window;
  QWidget otherWindow;
  QWidget* anchor = nullptr;
  QWidget* page = nullptr;
  QWidget* overlay = nullptr;
  QWidget* elsewhere = nullptr;
};

// A negative size is first turned round: {5, 5, -10, -20} becomes (-5, -15, 10, 20), which is (5,
// 5) in the window and (-95, -45) in the overlay. Rectangles with no area, an infinite side or a
// NaN give no result, and neither does a missing view or one in another window.
TEST(WorkspaceWalkthroughAnchorGeometry, RectanglesMoveOnlyThroughTheirOneWindow) {
  GeometryViews views;
  struct Case {
    std::string name;
    QRectF rect;
    const QWidget* from;
    const QWidget* to;
    std::optional<QRectF> expected;
  };
  const std::vector<Case> cases = {
      // Anchor (10, 20) to window, then into the overlay at (100, 50).
      {"through the window", {5, 5, 10, 10}, views.anchor, views.overlay, QRectF(-85, -25, 10, 10)},
      {"back", {-85, -25, 10, 10}, views.overlay, views.anchor, QRectF(5, 5, 10, 10)},
      {"standardised", {5, 5, -10, -20}, views.anchor, views.overlay, QRectF(-95, -45, 10, 20)},
      {"to the window itself", {5, 5, 10, 10}, views.page, &views.window, QRectF(5, 205, 10, 10)},
      {"another window", {5, 5, 10, 10}, views.anchor, views.elsewhere, std::nullopt},
      {"no view", {5, 5, 10, 10}, views.anchor, nullptr, std::nullopt},
      {"zero width", {5, 5, 0, 10}, views.anchor, views.overlay, std::nullopt},
      {"zero height", {5, 5, 10, 0}, views.anchor, views.overlay, std::nullopt},
      {"infinite", {5, 5, kGeometryInfinity, 10}, views.anchor, views.overlay, std::nullopt},
      {"not a number", {kGeometryNaN, 5, 10, 10}, views.anchor, views.overlay, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<QRectF> converted = convertWalkthroughRect(c.rect, c.from, c.to);
    // Two empty results count as the same, so the refused conversions go through the same check as
    // the converted ones.
    EXPECT_TRUE(sameWalkthroughRect(converted, c.expected)) << c.name;
  }
}

TEST(WorkspaceWalkthroughAnchorGeometry, ReportedFramesKeepOnlyUsableRectanglesAndAnnounceOnlyChanges) {
  GeometryViews views;
  WorkspaceWalkthroughAnchorGeometry geometry;
  // Done before the recorder exists, so the signals for registering the view and choosing the
  // target are not in its list.
  geometry.registerAnchorCoordinateView(views.anchor);
  geometry.setTargetAnchor(A::sampleApp);
  GeometryRecorder recorder(geometry);

  geometry.updateDocumentTargets({{A::sampleApp, {50, 60, -20, -30}},
                                  {A::sampleFolder, {0, 0, 0, 10}},
                                  {A::sampleWidget, {0, 0, 10, 0}},
                                  {A::sampleBank, {0, 0, kGeometryInfinity, 10}},
                                  {A::sampleExit, {kGeometryNaN, 0, 10, 10}},
                                  {A::readButton, {1, 2, 3, 4}}});
  // Of the six frames, two have a zero side, one is infinite and one has a NaN; those four are
  // dropped. The frame with negative sides is kept, turned round from (50, 60) to start at (30,
  // 30).
  EXPECT_EQ(geometry.documentTargets().size(), 2u);
  EXPECT_TRUE(sameWalkthroughRect(geometry.documentTargets().at(A::sampleApp), QRectF(30, 30, 20, 30)));
  EXPECT_TRUE(sameWalkthroughRect(geometry.documentTarget(), QRectF(30, 30, 20, 30)));
  // The narrower signal comes first, and the general one closes the update.
  EXPECT_EQ(recorder.take(), (std::vector<std::string>{"documentTarget", "changed"}));

  // The same frames again, dropped entries included: nothing happens.
  geometry.updateDocumentTargets(
      {{A::sampleApp, {30, 30, 20, 30}}, {A::sampleFolder, {0, 0, 0, 10}}, {A::readButton, {1, 2, 3, 4}}});
  EXPECT_EQ(recorder.take(), std::vector<std::string>{});
  // Another anchor moved: published, but the target stays.
  geometry.updateDocumentTargets({{A::sampleApp, {30, 30, 20, 30}}, {A::readButton, {1, 2, 3, 5}}});
  EXPECT_EQ(recorder.take(), std::vector<std::string>{"changed"});
  // Moved by a hair: a change all the same.
  geometry.updateDocumentTargets({{A::sampleApp, {30, 30, 20, 30.000001}}, {A::readButton, {1, 2, 3, 5}}});
  EXPECT_EQ(recorder.take(), (std::vector<std::string>{"documentTarget", "changed"}));
}

TEST(WorkspaceWalkthroughAnchorGeometry, PointingAtAnAnchorNobodyReportsClearsTheTargetOnce) {
  GeometryViews views;
  WorkspaceWalkthroughAnchorGeometry geometry;
  geometry.registerAnchorCoordinateView(views.anchor);
  geometry.registerOverlayCoordinateView(*views.overlay);
  geometry.updateDocumentTargets({{A::sampleApp, {1, 2, 3, 4}}});
  geometry.setTargetAnchor(A::sampleApp);
  // Gives the geometry a viewport target, so that its clearing further down can be seen.
  geometry.updateViewport(QRectF(5, 5, 3, 4), QSizeF(200, 200));
  GeometryRecorder recorder(geometry);

  // Choosing the anchor that is already the target is silent.
  geometry.setTargetAnchor(A::sampleApp);
  EXPECT_EQ(recorder.take(), std::vector<std::string>{});

  // No frame was reported for this anchor. The viewport target belonged to the previous one, so it
  // is cleared together with the document target, and both losses are announced by a single pair
  // of signals.
  geometry.setTargetAnchor(A::sampleFolder);
  EXPECT_EQ(geometry.targetAnchor(), A::sampleFolder);
  EXPECT_EQ(geometry.documentTarget(), std::nullopt);
  EXPECT_EQ(geometry.viewportTarget(), std::nullopt);
  EXPECT_EQ(recorder.take(), (std::vector<std::string>{"documentTarget", "changed"}));

  // Nothing resolves either way: only the published anchor changes.
  geometry.setTargetAnchor(std::nullopt);
  EXPECT_EQ(recorder.take(), std::vector<std::string>{"changed"});
}

// Whether the page row is used depends on both views being there, not on the conversion working.
// With a page view in another window the result is therefore empty, even though the workspace has
// a frame for the same anchor. The workspace frame serves when a view is missing or when the page
// reports no such row, and it comes back unconverted.
TEST(WorkspaceWalkthroughAnchorGeometry, PageRowFramesWinWhileBothProbeViewsExist) {
  GeometryViews views;
  WorkspaceWalkthroughAnchorGeometry geometry;
  geometry.registerAnchorCoordinateView(views.anchor);
  geometry.updateDocumentTargets({{A::samplePageName, {1, 1, 8, 8}}, {A::sampleApp, {2, 2, 8, 8}}});
  // Page rows are kept as reported, unusable ones included.
  geometry.updatePageTargets({{A::samplePageName, {5, 5, 50, 20}}, {A::sampleAddPage, {5, 5, 0, 20}}});
  EXPECT_EQ(geometry.pageTargets().size(), 2u);

  struct Case {
    std::string name;
    // Null stands for having no page view.
    QWidget* pageView;
    A anchor;
    std::optional<QRectF> expected;
  };
  const std::vector<Case> cases = {
      // Page view (0, 200) to window, then into the anchor view at (10, 20).
      {"from the page row", views.page, A::samplePageName, QRectF(-5, 185, 50, 20)},
      {"no page view", nullptr, A::samplePageName, QRectF(1, 1, 8, 8)},
      {"page view in another window", views.elsewhere, A::samplePageName, std::nullopt},
      {"unusable page frame", views.page, A::sampleAddPage, std::nullopt},
      {"only in the workspace", views.page, A::sampleApp, QRectF(2, 2, 8, 8)},
      {"nowhere", views.page, A::sampleBank, std::nullopt},
  };
  for (const Case& c : cases) {
    // The geometry keeps the page view between cases, so each case sets its own, null included.
    geometry.setPageCoordinateView(c.pageView);
    EXPECT_TRUE(sameWalkthroughRect(geometry.resolvedDocumentTarget(c.anchor), c.expected)) << c.name;
  }

  // Without an anchor view the page row cannot be converted either.
  geometry.setPageCoordinateView(views.page);
  geometry.registerAnchorCoordinateView(nullptr);
  EXPECT_TRUE(sameWalkthroughRect(geometry.resolvedDocumentTarget(A::samplePageName), QRectF(1, 1, 8, 8)));
  // A deleted view is forgotten.
  geometry.registerAnchorCoordinateView(views.anchor);
  // Deleting a child widget also takes it out of its window, which will not delete it again. The
  // geometry's pointer becomes null by itself, and resolving falls back to the workspace frame.
  // views.page must not be used after this.
  delete views.page;
  EXPECT_EQ(geometry.pageCoordinateView(), nullptr);
  EXPECT_TRUE(sameWalkthroughRect(geometry.resolvedDocumentTarget(A::samplePageName), QRectF(1, 1, 8, 8)));
}

// The revision counts changes of view, including a change to none, not movements. A moved notice
// for the view already registered sends only that view's signal; for a different view it acts like
// registering it, raising the revision and adding the general signal. No target is set here, so no
// target signal is heard.
TEST(WorkspaceWalkthroughAnchorGeometry, ReplacingAProbeViewBumpsTheRevisionOnce) {
  GeometryViews views;
  WorkspaceWalkthroughAnchorGeometry geometry;
  GeometryRecorder recorder(geometry);
  // Lives on the stack but has the window as parent, so it must be declared after the views. It is
  // then destroyed first and leaves the window's children; the other way round, the window would
  // try to delete a stack object.
  QWidget otherOverlay(&views.window);
  struct Step {
    std::string name;
    std::function<void()> act;
    int64_t revision;
    std::vector<std::string> heard;
  };
  // The steps build on each other: each revision is the running total, and each "same" step relies
  // on the view registered before it.
  const std::vector<Step> steps = {
      {"anchor view", [&] { geometry.registerAnchorCoordinateView(views.anchor); }, 1, {"anchorView", "changed"}},
      {"the same anchor view", [&] { geometry.registerAnchorCoordinateView(views.anchor); }, 1, {}},
      {"anchor view moved", [&] { geometry.anchorCoordinateViewChanged(*views.anchor); }, 1, {"anchorView"}},
      {"another anchor view", [&] { geometry.anchorCoordinateViewChanged(*views.page); }, 2, {"anchorView", "changed"}},
      {"no anchor view", [&] { geometry.registerAnchorCoordinateView(nullptr); }, 3, {"anchorView", "changed"}},
      {"overlay", [&] { geometry.registerOverlayCoordinateView(*views.overlay); }, 4, {"overlayView", "changed"}},
      {"the same overlay", [&] { geometry.registerOverlayCoordinateView(*views.overlay); }, 4, {}},
      {"overlay moved", [&] { geometry.overlayCoordinateViewChanged(*views.overlay); }, 4, {"overlayView"}},
      {"another overlay", [&] { geometry.overlayCoordinateViewChanged(otherOverlay); }, 5, {"overlayView", "changed"}},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(geometry.coordinateViewRevision(), step.revision) << step.name;
    EXPECT_EQ(recorder.take(), step.heard) << step.name;
  }
  EXPECT_EQ(geometry.anchorCoordinateView(), nullptr);
  EXPECT_EQ(geometry.overlayCoordinateView(), &otherOverlay);
}

// The page row at (5, 5) is (5, 205) in the window. Seen from the anchor view at (10, 20) that is
// (-5, 185), and once the view has moved to (0, 0) it is (5, 205).
TEST(WorkspaceWalkthroughAnchorGeometry, AMovedAnchorViewMeasuresThePageRowAgainAndDropsTheViewportTarget) {
  GeometryViews views;
  WorkspaceWalkthroughAnchorGeometry geometry;
  geometry.registerAnchorCoordinateView(views.anchor);
  geometry.setPageCoordinateView(views.page);
  geometry.updatePageTargets({{A::samplePageName, {5, 5, 50, 20}}});
  geometry.setTargetAnchor(A::samplePageName);
  // The values are arbitrary; the test only needs a viewport target that the notice can drop.
  geometry.updateViewport(QRectF(1, 1, 1, 1), QSizeF(10, 10));
  EXPECT_TRUE(sameWalkthroughRect(geometry.documentTarget(), QRectF(-5, 185, 50, 20)));

  // Conversions read the moved view at once; the notice refreshes what is derived from it.
  views.anchor->move(0, 0);
  EXPECT_TRUE(sameWalkthroughRect(geometry.resolvedDocumentTarget(A::samplePageName), QRectF(5, 205, 50, 20)));
  GeometryRecorder recorder(geometry);
  geometry.anchorCoordinateViewChanged(*views.anchor);
  EXPECT_TRUE(sameWalkthroughRect(geometry.documentTarget(), QRectF(5, 205, 50, 20)));
  EXPECT_EQ(geometry.viewportTarget(), std::nullopt);
  // The target is refreshed before the view's own signal goes out, so a listener to that signal
  // already reads the new frame. The general signal follows here because derived values changed; a
  // moved view with nothing derived from it sends only its own.
  EXPECT_EQ(recorder.take(), (std::vector<std::string>{"documentTarget", "anchorView", "changed"}));
}

// Width and height are judged separately: -5 x 10 is stored as 0 x 10, and asking for 0 x 10 next
// is no change and stays silent. The target is stored even while the size is 0 x 0. Each step is
// compared with what the one before it left, so their order matters.
TEST(WorkspaceWalkthroughAnchorGeometry, ViewportStoresOnlyPositiveFiniteSizesAndOnlyChanges) {
  WorkspaceWalkthroughAnchorGeometry geometry;
  GeometryRecorder recorder(geometry);
  struct Step {
    std::optional<QRectF> target;
    QSizeF size;
    QSizeF stored;
    bool announced;
  };
  const std::vector<Step> steps = {
      {std::nullopt, {-5, 10}, {0, 10}, true},
      {std::nullopt, {0, 10}, {0, 10}, false},
      {std::nullopt, {kGeometryInfinity, kGeometryNaN}, {0, 0}, true},
      {QRectF(1, 2, 3, 4), {0, 0}, {0, 0}, true},
      {QRectF(1, 2, 3, 4), {200, 100}, {200, 100}, true},
      {QRectF(1, 2, 3, 4), {200, 100}, {200, 100}, false},
      {std::nullopt, {200, 100}, {200, 100}, true},
  };
  // The steps have no names, so the index identifies a failing one.
  for (size_t index = 0; index < steps.size(); ++index) {
    const Step& step = steps[index];
    geometry.updateViewport(step.target, step.size);
    EXPECT_EQ(geometry.viewportSize(), step.stored) << index;
    EXPECT_TRUE(sameWalkthroughRect(geometry.viewportTarget(), step.target)) << index;
    EXPECT_EQ(recorder.take(), step.announced ? std::vector<std::string>{"changed"} : std::vector<std::string>{})
        << index;
  }
}

}  // namespace
}  // namespace tessaloom::ui::canvas
