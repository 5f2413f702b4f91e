#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughAnchorReporter.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughCoordinateViews.h"

namespace tessaloom::ui::walkthrough {
namespace {

using A = WorkspaceWalkthroughAnchor;
using canvas::AnchorRect;
using canvas::WalkthroughAnchorRects;
using canvas::WorkspaceWalkthroughAnchorGeometry;

// Generous: the deferred notices come on the next turn of the event loop.
constexpr int kWaitMs = 5000;

bool sameRects(const WalkthroughAnchorRects& actual, const WalkthroughAnchorRects& expected) {
  if (actual.size() != expected.size()) return false;
  for (const auto& [anchor, rect] : expected) {
    const auto found = actual.find(anchor);
    if (found == actual.end() || !canvas::sameWalkthroughRect(found->second, rect)) return false;
  }
  return true;
}

// Lets every queued notice run.
void settle() {
  for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
}

// A 500 x 400 window: the workspace content at (20, 30), the pages column at (0, 300).
struct ReporterWindow {
  ReporterWindow() {
    window.resize(500, 400);
    content = new QWidget(&window);
    content->setGeometry(20, 30, 400, 250);
    pages = new QWidget(&window);
    pages->setGeometry(0, 300, 500, 100);
    window.show();
  }
  QWidget window;
  QWidget* content = nullptr;
  QWidget* pages = nullptr;
};

TEST(WorkspaceWalkthroughAnchorReporter, MergesTheViewsReportsInItsProbesCoordinates) {
  ReporterWindow w;
  int changes = 0;
  WorkspaceWalkthroughAnchorGeometry geometry;
  WorkspaceWalkthroughAnchorReporter reporter(*w.content, geometry, false);
  EXPECT_EQ(geometry.anchorCoordinateView(), reporter.coordinateView());
  EXPECT_EQ(reporter.coordinateView()->geometry(), QRect(0, 0, 400, 250));
  QObject::connect(&geometry, &WorkspaceWalkthroughAnchorGeometry::changed, [&] { ++changes; });

  const int topBar = 0;
  const int canvas = 0;
  struct Step {
    std::string name;
    const void* source;
    std::vector<AnchorRect> anchors;
    WalkthroughAnchorRects expected;
    bool published;
  };
  const std::vector<Step> steps = {
      {"window to probe",
       &topBar,
       {{"readButton", {30, 40, 80, 30}}, {"notAnAnchor", {0, 0, 5, 5}}},
       {{A::readButton, {10, 10, 80, 30}}},
       true},
      {"a second view",
       &canvas,
       {{"sampleApp", {120, 130, 40, 40}}, {"readButton", {20, 30, 5, 5}}},
       {{A::readButton, {0, 0, 5, 5}}, {A::sampleApp, {100, 100, 40, 40}}},
       true},
      // The view that first reported earlier yields to the later one.
      {"the first view again",
       &topBar,
       {{"readButton", {40, 40, 80, 30}}},
       {{A::readButton, {0, 0, 5, 5}}, {A::sampleApp, {100, 100, 40, 40}}},
       false},
      // Within one report the later entry wins.
      {"duplicate entries",
       &canvas,
       {{"sampleApp", {20, 30, 1, 1}}, {"sampleApp", {120, 130, 40, 40}}},
       {{A::readButton, {20, 10, 80, 30}}, {A::sampleApp, {100, 100, 40, 40}}},
       true},
      {"withdrawn", &canvas, {}, {{A::readButton, {20, 10, 80, 30}}}, true},
      {"the same again", &topBar, {{"readButton", {40, 40, 80, 30}}}, {{A::readButton, {20, 10, 80, 30}}}, false},
  };
  for (const Step& step : steps) {
    changes = 0;
    reporter.reportAnchors(step.source, step.anchors);
    EXPECT_TRUE(sameRects(geometry.documentTargets(), step.expected)) << step.name;
    EXPECT_EQ(changes > 0, step.published) << step.name;
  }
}

// The views lie in the widget the probe covers, so they scroll with it without reporting
// again: a report measured before a scroll keeps its place when another view reports after it.
TEST(WorkspaceWalkthroughAnchorReporter, AReportKeepsItsMeasureWhenTheContentScrollsBeforeAnother) {
  ReporterWindow w;
  WorkspaceWalkthroughAnchorGeometry geometry;
  WorkspaceWalkthroughAnchorReporter reporter(*w.content, geometry, false);
  const int topBar = 0;
  const int canvas = 0;
  reporter.reportAnchors(&topBar, {{"readButton", {30, 40, 80, 30}}});
  w.content->move(20, -70);  // scrolled by 100 points
  settle();
  reporter.reportAnchors(&canvas, {{"sampleApp", {120, 30, 40, 40}}});
  EXPECT_TRUE(
      sameRects(geometry.documentTargets(), {{A::readButton, {10, 10, 80, 30}}, {A::sampleApp, {100, 100, 40, 40}}}));
}

TEST(WorkspaceWalkthroughAnchorReporter, ThePagesColumnsFramesWinForTheSameAnchor) {
  ReporterWindow w;
  WorkspaceWalkthroughAnchorGeometry geometry;
  WorkspaceWalkthroughAnchorReporter workspace(*w.content, geometry, false);
  WorkspaceWalkthroughAnchorReporter pageRow(*w.pages, geometry, true);
  EXPECT_EQ(geometry.pageCoordinateView(), pageRow.coordinateView());
  EXPECT_EQ(geometry.anchorCoordinateView(), workspace.coordinateView());
  EXPECT_EQ(geometry.coordinateViewRevision(), 1);

  const int column = 0;
  const int canvas = 0;
  workspace.reportAnchors(&canvas, {{"samplePageName", {100, 100, 10, 10}}});
  pageRow.reportAnchors(&column, {{"samplePageName", {40, 320, 60, 20}}});
  geometry.setTargetAnchor(A::samplePageName);
  EXPECT_TRUE(sameRects(geometry.pageTargets(), {{A::samplePageName, {40, 20, 60, 20}}}));
  // Measured in the pages column, moved into the workspace content's probe.
  EXPECT_TRUE(canvas::sameWalkthroughRect(geometry.documentTarget(), QRectF(20, 290, 60, 20)));

  // Without the pages column's probe the workspace frame answers.
  pageRow.coordinateView()->setParent(nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return geometry.pageCoordinateView() == nullptr; }, kWaitMs));
  EXPECT_TRUE(canvas::sameWalkthroughRect(geometry.documentTarget(), QRectF(80, 70, 10, 10)));
}

TEST(WorkspaceWalkthroughAnchorReporter, ProbesTellOfTheirChangesOnceOnALaterTurn) {
  ReporterWindow w;
  auto* probe = new WorkspaceWalkthroughAnchorCoordinateView(w.content);
  std::vector<QWidget*> told;
  probe->onCoordinateChange = [&](QWidget* view) { told.push_back(view); };
  settle();
  told.clear();

  // It follows its parent; a move and a resize in one turn are told once, after the turn.
  w.content->resize(300, 200);
  probe->move(5, 5);
  EXPECT_EQ(probe->size(), QSize(300, 200));
  EXPECT_TRUE(probe->hasPendingCoordinateChange());
  EXPECT_TRUE(told.empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !told.empty(); }, kWaitMs));
  settle();
  EXPECT_EQ(told, std::vector<QWidget*>{probe});

  // Out of its window it is told as none.
  told.clear();
  probe->setParent(nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !told.empty(); }, kWaitMs));
  EXPECT_EQ(told, std::vector<QWidget*>{nullptr});

  // Gone before its turn: nothing is told.
  told.clear();
  probe->setParent(w.content);
  EXPECT_TRUE(probe->hasPendingCoordinateChange());
  delete probe;
  settle();
  EXPECT_TRUE(told.empty());
}

TEST(WorkspaceWalkthroughAnchorReporter, TheGeometryFollowsItsProbesOnALaterTurn) {
  ReporterWindow w;
  std::vector<std::string> heard;
  WorkspaceWalkthroughAnchorGeometry geometry;
  auto reporter = std::make_unique<WorkspaceWalkthroughAnchorReporter>(*w.content, geometry, false);
  auto* overlayHost = new QWidget(&w.window);
  overlayHost->setGeometry(0, 50, 500, 350);
  WorkspaceWalkthroughOverlayCoordinateView* overlay = installWalkthroughOverlayCoordinateProbe(*overlayHost, geometry);
  overlayHost->show();
  settle();
  EXPECT_EQ(geometry.overlayCoordinateView(), overlay);
  EXPECT_EQ(geometry.coordinateViewRevision(), 2);

  QObject::connect(&geometry, &WorkspaceWalkthroughAnchorGeometry::anchorCoordinateViewDidChange,
                   [&] { heard.push_back("anchorView"); });
  QObject::connect(&geometry, &WorkspaceWalkthroughAnchorGeometry::overlayCoordinateViewDidChange,
                   [&] { heard.push_back("overlayView"); });

  // The kept measures move with the probe when it moves within its parent.
  const int canvas = 0;
  reporter->reportAnchors(&canvas, {{"sampleApp", {120, 130, 40, 40}}});
  reporter->coordinateView()->move(10, 10);
  EXPECT_TRUE(heard.empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.empty(); }, kWaitMs));
  EXPECT_EQ(heard, std::vector<std::string>{"anchorView"});
  EXPECT_TRUE(sameRects(geometry.documentTargets(), {{A::sampleApp, {90, 90, 40, 40}}}));

  heard.clear();
  overlayHost->resize(400, 300);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.empty(); }, kWaitMs));
  EXPECT_EQ(heard, std::vector<std::string>{"overlayView"});
  EXPECT_EQ(geometry.coordinateViewRevision(), 2);

  // A probe that leaves its window, or whose reporter goes, is forgotten.
  reporter->coordinateView()->setParent(nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return geometry.anchorCoordinateView() == nullptr; }, kWaitMs));
  EXPECT_EQ(geometry.coordinateViewRevision(), 3);
  reporter->coordinateView()->setParent(w.content);
  ASSERT_TRUE(QTest::qWaitFor([&] { return geometry.anchorCoordinateView() != nullptr; }, kWaitMs));
  reporter.reset();
  EXPECT_EQ(geometry.anchorCoordinateView(), nullptr);
  settle();
}

}  // namespace
}  // namespace tessaloom::ui::walkthrough
