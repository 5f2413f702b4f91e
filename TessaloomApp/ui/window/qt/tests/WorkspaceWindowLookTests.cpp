// The window's shared look at work: the page row's motion on the frame timer, and where a
// marquee may start and run beside the analysis panel and the window's controls.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <chrono>
#include <optional>
#include <vector>

#include "TessaloomApp/ui/window/qt/tests/WorkspaceWindowHarness.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"

namespace tessaloom::ui::window {
namespace {

using model::Point;
using model::Rect;

std::chrono::nanoseconds asNanoseconds(double value) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(value));
}

TEST(WorkspaceWindowLook, ThePageRowGlidesToTheNextPagesOnTheFrameTimer) {
  WindowHarness h({900, 700});
  ASSERT_TRUE(h.column().canScrollPagesForward());
  const std::string second = h.layout().pages->at(1).id;
  PageRowCellWidget* cell = h.window->pageRow().cell(second);
  ASSERT_NE(cell, nullptr);
  const double before = cell->shownX();
  const double pitch = h.column().rowGeometry().pitch();

  h.column().scrollPages(1);
  h.settle();
  ASSERT_TRUE(h.column().rowMotion()->isMoving());
  EXPECT_DOUBLE_EQ(cell->shownX(), before) << "no jump at the start";
  h.harness.executor.advance(asNanoseconds(0.2));
  QCoreApplication::processEvents();
  EXPECT_NEAR(cell->shownX(), before - pitch / 2, 0.05);
  h.harness.executor.advance(asNanoseconds(0.21));
  h.settle();
  EXPECT_FALSE(h.column().rowMotion()->isMoving());
  EXPECT_DOUBLE_EQ(cell->shownX(), before - pitch);
  EXPECT_EQ(cell->x(), static_cast<int>(std::lround((before - pitch - h.window->pageRow().composition()->mask.x) *
                                                    h.window->pageRow().magnification())));
}

TEST(WorkspaceWindowLook, AMarqueeStartsAndRunsOnlyLeftOfTheAnalysisPanel) {
  WindowHarness h;
  const WorkspacePointerRegions& regions = *h.column().inputs().regions;
  const std::optional<Rect> obstacle = regions.obstacleRect();
  ASSERT_TRUE(obstacle);
  const std::optional<Rect> area = regions.startRect(obstacle);
  ASSERT_TRUE(area);
  // The pages area ends before the panel, which stands beside it.
  EXPECT_LE(area->maxX(), obstacle->minX());
  EXPECT_EQ(regions.startRect(std::nullopt), area);

  // Window points: the overlay covers the workspace's content from the window's corner.
  const QPoint overlayOrigin = h.window->marqueeOverlay().mapTo(h.window.get(), QPoint(0, 0));
  const auto window = [&](double x, double y) { return Point{x + overlayOrigin.x(), y + overlayOrigin.y()}; };
  const QPoint readButton = h.window->topBar().mapTo(h.window.get(), h.window->topBar().rect().center());
  struct Case {
    const char* name;
    Point at;
    bool allows;
  };
  const double y = area->midY();
  const std::vector<Case> cases{
      {"inside the pages area", window(area->minX() + 10, y), true},
      {"just inside its right edge", window(area->maxX() - 0.5, y), true},
      {"on its right edge", window(area->maxX(), y), false},
      {"on the panel's left edge", window(obstacle->minX(), y), false},
      {"on the panel", window(obstacle->midX(), y), false},
      {"above the pages area, in the top bar", Point{double(readButton.x()), double(readButton.y())}, false},
      {"left of the pages area", window(area->minX() - 1, y), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(regions.allowsStart(c.at, obstacle), c.allows) << c.name;
  }

  // The window's visible controls are in the way, the top bar's buttons among them, and a
  // marquee dragged into the panel stops at its edge.
  const std::vector<Rect> controls = regions.controlFrames();
  ASSERT_FALSE(controls.empty());
  const Rect first = controls.front();
  EXPECT_LT(first.maxY(), area->minY());
  const Point start = h.cellCentre(2, 1, 4);
  h.move({start.x, start.y + 30});
  h.move(start);
  h.pressAt(h.atRow(start));
  const QPoint intoPanel(static_cast<int>(obstacle->midX()) + overlayOrigin.x(), h.atRow(start).y() - 120);
  h.glideTo(h.atRow(start), intoPanel, 8);
  const std::optional<workspace::ItemGroupMarqueePresentation> selection = h.model->draft().marqueeSelection.get();
  ASSERT_TRUE(selection);
  EXPECT_LE(selection->rect.maxX(), obstacle->minX());
  EXPECT_GT(selection->rect.width, 40);
  h.screenshot("window-marquee-at-the-panel.png");
  h.releaseAt(intoPanel);
}

TEST(WorkspaceWindowLook, TheCanvasContextMenuIsDrawnInTheWindowsDarkColours) {
  WindowHarness h;
  const Point empty = h.cellCentre(2, 0, 4);
  h.recordMenus();
  h.move({empty.x, empty.y + 40});
  h.clickAt(h.atRow(empty), Qt::RightButton);
  ASSERT_EQ(h.menus.size(), 1u);
  const QImage& picture = h.menus[0].picture;
  ASSERT_FALSE(picture.isNull());
  QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
  EXPECT_TRUE(picture.save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/window-page-context-menu.png")));
  // Inside the border, left of the titles: the menu's own dark surface.
  EXPECT_EQ(picture.pixelColor(6, picture.height() / 2), QColor(33, 40, 58));
  EXPECT_LT(picture.pixelColor(picture.width() / 2, 2).lightness(), 80);
}

}  // namespace
}  // namespace tessaloom::ui::window
