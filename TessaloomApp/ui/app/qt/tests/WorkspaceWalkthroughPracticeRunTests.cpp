// The walkthrough as a learner meets it: the application's host window, offscreen, started
// from the welcome offer with real mouse clicks, taken through the first lessons by clicking
// the controls and sample apps the callout points at, with the callout's own presses kept
// away from the practice canvas, and the callout of every lesson looked at.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TessaloomApp/ui/app/qt/WorkspaceWalkthroughHost.h"
#include "TessaloomApp/ui/app/qt/WorkspaceWalkthroughHostState.h"
#include "TessaloomApp/ui/app/qt/tests/PracticeTestSupport.h"
#include "TessaloomApp/ui/canvas/qt/WorkspaceWalkthroughAnchorGeometry.h"
#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCue.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughCalloutCard.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughNavigationButton.h"
#include "TessaloomApp/ui/window/WorkspacePreferencesStore.h"
#include "TessaloomApp/ui/window/qt/WorkspaceWalkthroughSimulatedApplyDialog.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "test-support/QtExecutorSettling.h"
#include "test-support/WorkspacePracticeFixtures.h"

namespace tessaloom::ui::walkthrough {
namespace {

using Cue = WorkspaceWalkthroughCue;
using Anchor = WorkspaceWalkthroughAnchor;

QRectF practiceRunRect(const model::Rect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

// The application's root window over an owner's model on the sample phone, settings in
// memory and practice sessions in a private runtime folder; shown, active, offering the
// walkthrough.
class PracticeRun {
 public:
  explicit PracticeRun(QSize size = QSize(1389, 820)) {
    state = WorkspaceWalkthroughHostState::make(
        standard, nullptr, [this] { return WorkspacePracticeSession::make(practiceServices(harness)); });
    host = showWalkthroughHost(harness, liveModel, state, standard, size);
    host->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(host.get()));
    pump();
  }
  ~PracticeRun() {
    settle([this] { return !host->practiceWindow() || !host->practiceWindow()->comparisonRunning(); });
    host.reset();
    pump();
  }

  // Runs the executor, the pool's returns and Qt's events until `done` holds, moving the
  // executor's clock on for the model's polls; false when it never holds within a minute.
  bool settle(const std::function<bool()>& done) {
    return tessaloom::testing::settleExecutorAndEvents(harness.executor, done);
  }
  void pump() {
    settle([] { return true; });
  }

  // Clicks "Walkthrough" on the offer and waits for the practice window's first callout.
  bool startFromOffer() {
    if (!host->welcomeView()) return false;
    click(hostPoint(host->welcomeView()->startButton()));
    return settle([this] { return host->practiceWindow() && state->practiceSession().get() && shows(Cue::read); });
  }

  window::WorkspaceWindow& practice() const { return *host->practiceWindow(); }
  WorkspaceWalkthroughCoordinator& lessons() const { return *state->practiceSession().get()->coordinator(); }
  workspace::WorkspaceModel& model() const { return *state->practiceSession().get()->model(); }
  WorkspaceWalkthroughCalloutOverlay& callout() const { return *practice().callout(); }
  WorkspaceWalkthroughCalloutCard& card() const { return callout().card(); }
  int index() const { return lessons().instructionIndex().get(); }

  // The card for `cue` shows.
  bool shows(Cue cue) const {
    const window::WorkspaceWindow* window = host->practiceWindow();
    return window && window->callout() && window->callout()->card().isVisible() &&
           window->callout()->card().objectName().toStdString() == "walkthrough.cue." + std::string(rawValue(cue));
  }

  // Next on the callout's coordinator until the instruction at `target`.
  bool walkTo(int target) {
    while (index() < target) {
      const int before = index();
      lessons().goNext(model());
      if (!settle([&] { return index() == before + 1; })) return false;
    }
    return settle([&] { return shows(lessons().displayedCue()) && rowAtRest(); });
  }
  // The page row has finished gliding to where the instruction's start put its pages.
  bool rowAtRest() const {
    const window::WorkspaceCanvasRowMotion* motion = practice().column().rowMotion();
    return !motion || !motion->isMoving();
  }

  // A widget's bounds in the callout's coordinates.
  QRectF inCallout(const QWidget& widget) const {
    return QRectF(QPointF(widget.mapTo(host.get(), QPoint(0, 0)) - callout().mapTo(host.get(), QPoint(0, 0))),
                  QSizeF(widget.size()));
  }
  // Where the workspace reported `anchor`, in the callout's coordinates.
  std::optional<QRectF> anchorInCallout(Anchor anchor) const {
    const canvas::WorkspaceWalkthroughAnchorGeometry* geometry = practice().walkthroughGeometry();
    if (!geometry) return std::nullopt;
    const std::optional<QRectF> rect = geometry->resolvedDocumentTarget(anchor);
    if (!rect) return std::nullopt;
    return canvas::convertWalkthroughRect(*rect, geometry->anchorCoordinateView(), &callout());
  }
  QPoint hostPoint(const QWidget& widget) const { return widget.mapTo(host.get(), widget.rect().center()); }
  QPoint hostPoint(QPointF inCallout) const { return callout().mapTo(host.get(), inCallout.toPoint()); }

  void click(QPoint at) {
    QTest::mouseMove(host->windowHandle(), at);
    pump();
    QTest::mouseClick(host->windowHandle(), Qt::LeftButton, {}, at);
    pump();
  }
  // A click in the middle of `widget`, sent to the window it lies in.
  void clickOn(const QWidget& widget) {
    QWidget* window = widget.window();
    const QPoint at = widget.mapTo(window, widget.rect().center());
    QTest::mouseMove(window->windowHandle(), at);
    pump();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
    pump();
  }
  // The practice window's top bar button titled `title`; null when it shows none.
  QWidget* toolbarButton(const std::string& title) const {
    for (chrome::WorkspaceToolbarButton* button : practice().topBar().buttons()) {
      if (button->text().toStdString() == title) return button;
    }
    return nullptr;
  }

  // A press, a short drag and the release, all at `at` or a few points from it.
  void pressAndDrag(QPoint at) {
    QTest::mouseMove(host->windowHandle(), at);
    pump();
    QTest::mousePress(host->windowHandle(), Qt::LeftButton, {}, at);
    pump();
    QTest::mouseMove(host->windowHandle(), at + QPoint(3, 2));
    pump();
    QTest::mouseRelease(host->windowHandle(), Qt::LeftButton, {}, at + QPoint(3, 2));
    pump();
  }

  void screenshot(const QString& name) const {
    QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
    EXPECT_TRUE(host->grab().save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/") + name));
  }

  PrivateRuntimeFolder runtime;
  testing::WorkspaceHarness harness;
  window::InMemoryWorkspacePreferencesStore standard;
  std::shared_ptr<workspace::WorkspaceModel> liveModel = testing::makeSamplePhoneModel(harness, false);
  std::shared_ptr<WorkspaceWalkthroughHostState> state;
  std::unique_ptr<WorkspaceWalkthroughHost> host;
};

// The callout is readable where it stands: the card lies inside the window, its pointer
// reaches the target (the placement leaves 2 points between them) and the card leaves the
// target uncovered.
void expectCalloutPointsAt(const PracticeRun& run, const QRectF& target) {
  const QRectF card = run.inCallout(run.card().cardView());
  const QRectF window = run.inCallout(*run.host);
  EXPECT_TRUE(window.contains(card)) << "card " << card.x() << "," << card.y() << " " << card.width() << "x"
                                     << card.height();
  EXPECT_FALSE(card.intersects(target)) << "target " << target.x() << "," << target.y() << " " << target.width() << "x"
                                        << target.height();
  const std::optional<model::Rect>& pointer = run.lessons().navigationHitRegion().pointerFrame;
  ASSERT_TRUE(pointer);
  const QRectF triangle = practiceRunRect(*pointer);
  EXPECT_TRUE(triangle.intersects(target.adjusted(-2.5, -2.5, 2.5, 2.5)))
      << "pointer " << triangle.x() << "," << triangle.y() << " " << triangle.width() << "x" << triangle.height()
      << " target " << target.x() << "," << target.y() << " " << target.width() << "x" << target.height();
}

// Where `item` lies on the first page of the working draft.
std::optional<model::CellRect> practiceRunCellOf(const workspace::WorkspaceModel& model, const model::Item& item) {
  const std::optional<model::Layout> layout = model.draft().workingLayout();
  if (!layout) return std::nullopt;
  for (const model::Page& page : layout->pages) {
    if (page.id != "sample-home-one") continue;
    for (const model::Placement& placement : *page.placements) {
      if (placement.item == item) return placement.cells;
    }
  }
  return std::nullopt;
}

TEST(WorkspaceWalkthroughPracticeRun, TheLearnersClicksTakeTheFirstLessonsOneInstructionAtATime) {
  PracticeRun run;
  ASSERT_NE(run.host->welcomeView(), nullptr);
  EXPECT_EQ(run.host->welcomeView()->startButton().objectName().toStdString(), "walkthrough.choice.start");
  ASSERT_TRUE(run.startFromOffer());
  EXPECT_EQ(run.host->welcomeView(), nullptr);
  const QWidget* read = run.practice().topBar().readButton();
  ASSERT_NE(read, nullptr);
  expectCalloutPointsAt(run, run.inCallout(*read));
  run.screenshot(QStringLiteral("walkthrough-run-read.png"));
  // The practice workspace fits the default window: no scroll bar over its edge.
  EXPECT_FALSE(run.practice().scrollBar().isVisible());

  const model::Item notes = model::Item::app("sample-notes");
  const struct Step {
    const char* what;
    std::function<std::optional<QPoint>()> where;
    Cue after;
  } steps[] = {
      {"Read iPhone Layout",
       [&]() -> std::optional<QPoint> {
         EXPECT_EQ(run.practice().topBar().readButton()->text().toStdString(), "Read iPhone Layout");
         return run.hostPoint(*run.practice().topBar().readButton());
       },
       Cue::syncSampleActivity},
      {"Sync Phone Data",
       [&]() -> std::optional<QPoint> {
         const QWidget& sync = run.practice().panel().phoneData().syncButton();
         return run.hostPoint(sync);
       },
       Cue::explainSwipeBars},
      {"the card's Next", [&]() -> std::optional<QPoint> { return run.hostPoint(run.card().nextButton()); },
       Cue::pickUpApp},
      {"the Notes app",
       [&]() -> std::optional<QPoint> {
         const std::optional<QRectF> app = run.anchorInCallout(Anchor::sampleApp);
         if (!app) return std::nullopt;
         return run.hostPoint(app->center());
       },
       Cue::placeApp},
      {"the free cell of the first page",
       [&]() -> std::optional<QPoint> {
         const std::optional<QRectF> cell = run.anchorInCallout(Anchor::sampleDestination);
         if (!cell) return std::nullopt;
         return run.hostPoint(cell->center());
       },
       Cue::pickUpSwapApp},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const int before = run.index();
    const std::optional<QPoint> at = step.where();
    ASSERT_TRUE(at);
    run.click(*at);
    ASSERT_TRUE(run.settle([&] { return run.index() == before + 1 && run.shows(step.after); }))
        << "at instruction " << run.index();
    run.pump();
    EXPECT_EQ(run.index(), before + 1);
  }
  EXPECT_EQ(practiceRunCellOf(run.model(), notes), (model::CellRect{2, 1, 1, 1}));
  EXPECT_FALSE(run.model().draft().itemPickup.get());
}

TEST(WorkspaceWalkthroughPracticeRun, PressesOnTheCalloutNeverReachTheCanvasBelowIt) {
  PracticeRun run;
  ASSERT_TRUE(run.startFromOffer());
  const int pickUpApp = walkthroughSequenceIndex(Cue::pickUpApp);
  const struct Case {
    const char* what;
    std::function<std::optional<QPointF>()> where;
    int moves;
    Cue after;
    // What the model carries afterwards: only what the instruction's own start puts in hand.
    std::optional<model::Item> carried;
  } cases[] = {
      // The card lies over the sample app next to the one it points at.
      {"the card over a sample app",
       [&]() -> std::optional<QPointF> {
         const std::optional<QRectF> app = run.anchorInCallout(Anchor::sampleSwapApp);
         const QRectF covered = app ? app->intersected(run.inCallout(run.card().cardView())) : QRectF();
         if (covered.isEmpty()) return std::nullopt;
         return covered.center();
       },
       0, Cue::pickUpApp, std::nullopt},
      {"Back", [&]() -> std::optional<QPointF> { return run.inCallout(run.card().backButton()).center(); }, -1,
       Cue::explainSwipeBars, std::nullopt},
      {"Next", [&]() -> std::optional<QPointF> { return run.inCallout(run.card().nextButton()).center(); }, 1,
       Cue::placeApp, expectedCarriedItem(Cue::pickUpApp)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(run.walkTo(pickUpApp));
    const std::optional<QPointF> at = c.where();
    ASSERT_TRUE(at);
    run.pressAndDrag(run.hostPoint(*at));
    ASSERT_TRUE(run.settle([&] { return run.index() == pickUpApp + c.moves && run.shows(c.after); }))
        << "at instruction " << run.index();
    run.pump();
    EXPECT_EQ(run.index(), pickUpApp + c.moves);
    const workspace::WorkspaceModel& model = run.model();
    const std::optional<editor::ItemMoveSession>& pickup = model.draft().itemPickup.get();
    EXPECT_EQ(pickup ? std::optional<model::Item>(pickup->item()) : std::nullopt, c.carried);
    EXPECT_FALSE(model.draft().groupPickup.get());
    EXPECT_FALSE(model.draft().pagePickup.get());
    EXPECT_FALSE(model.draft().marqueeSelection.get());
    EXPECT_FALSE(model.draft().openFolder.get());
  }
}

TEST(WorkspaceWalkthroughPracticeRun, EveryLessonOpensWithACalloutBesideItsTarget) {
  PracticeRun run;
  ASSERT_TRUE(run.startFromOffer());
  const auto& sequence = walkthroughSequence();
  for (int lessonNumber = 1; lessonNumber <= kWorkspaceWalkthroughLessonCount; ++lessonNumber) {
    const auto first =
        std::find_if(sequence.begin(), sequence.end(), [&](Cue cue) { return lesson(cue) == lessonNumber; });
    ASSERT_NE(first, sequence.end());
    const Cue cue = *first;
    SCOPED_TRACE(std::string(rawValue(cue)));
    ASSERT_TRUE(run.walkTo(static_cast<int>(first - sequence.begin())));
    ASSERT_TRUE(run.shows(cue));
    run.screenshot(QStringLiteral("walkthrough-lesson-%1-%2.png")
                       .arg(lessonNumber, 2, 10, QLatin1Char('0'))
                       .arg(QString::fromUtf8(rawValue(cue).data(), static_cast<qsizetype>(rawValue(cue).size()))));
    EXPECT_EQ(run.card().progressLabel().text().toStdString(),
              std::to_string(lessonNumber) + " of " + std::to_string(kWorkspaceWalkthroughLessonCount));
    const std::optional<QRectF> target = run.anchorInCallout(targetAnchor(cue));
    ASSERT_TRUE(target);
    expectCalloutPointsAt(run, *target);
  }
}

TEST(WorkspaceWalkthroughPracticeRun, InAWindowShorterThanTheWorkspaceTheCalloutStaysInView) {
  PracticeRun run(QSize(window::WorkspaceWindow::kMinimumWidth, window::WorkspaceWindow::kMinimumHeight));
  ASSERT_TRUE(run.startFromOffer());
  auto* scroll = run.practice().findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_NE(scroll, nullptr);
  QScrollBar& bar = *scroll->verticalScrollBar();
  EXPECT_TRUE(run.practice().scrollBar().isVisible()) << "the short window scrolls under the thin bar";
  // Targets low in the panel, seen from the top of the workspace and scrolled to its end.
  for (const Cue cue : {Cue::explainSwipeBars, Cue::choosePreserveMode}) {
    SCOPED_TRACE(std::string(rawValue(cue)));
    const QString name = QString::fromUtf8(rawValue(cue).data(), static_cast<qsizetype>(rawValue(cue).size()));
    bar.setValue(0);
    ASSERT_TRUE(run.walkTo(walkthroughSequenceIndex(cue)));
    ASSERT_GT(bar.maximum(), 0);
    const std::optional<QRectF> top = run.anchorInCallout(targetAnchor(cue));
    ASSERT_TRUE(top);
    run.screenshot(QStringLiteral("walkthrough-short-window-%1.png").arg(name));
    expectCalloutPointsAt(run, *top);

    // The callout stays over the visible part; the target moves up by the scrolled distance.
    bar.setValue(bar.maximum());
    const QRectF scrolled = top->translated(0, -bar.maximum());
    ASSERT_TRUE(run.settle([&] {
      const std::optional<PinnedCalloutLayout>& shown = run.callout().shownLayout();
      return shown && shown->target && std::abs(shown->target->y + shown->target->height - scrolled.bottom()) < 1;
    }));
    run.pump();
    const std::optional<QRectF> target = run.anchorInCallout(targetAnchor(cue));
    ASSERT_TRUE(target);
    EXPECT_NEAR(target->y(), scrolled.y(), 1);
    run.screenshot(QStringLiteral("walkthrough-short-window-%1-scrolled.png").arg(name));
    expectCalloutPointsAt(run, scrolled);
  }
}

// Simulate Apply, then "Finish walkthrough" on its sheet, as a learner clicks them on the
// window, several times over: the sheet lies over the practice window, the last lesson
// shows with its card at Exit Walkthrough, and Exit brings the owner's workspace back. Each
// round tears the practice window, its sheet and its session down beneath clicks that are
// handled on that window.
TEST(WorkspaceWalkthroughPracticeRun, FinishingTheSimulatedApplyShowsTheLastLessonThenExitReturnsToTheWorkspace) {
  PracticeRun run;
  const int simulated = walkthroughSequenceIndex(Cue::simulatedApply);
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    if (round > 1) {
      const std::optional<window::WorkspaceNavigationActions> actions = run.host->liveWindow().navigationActions();
      ASSERT_TRUE(actions);
      actions->replayWalkthrough();
      run.pump();
    }
    ASSERT_TRUE(run.startFromOffer());
    ASSERT_TRUE(run.walkTo(simulated));
    QWidget* simulate = run.toolbarButton("Simulate Apply");
    ASSERT_NE(simulate, nullptr);
    run.clickOn(*simulate);
    ASSERT_TRUE(run.settle([&] { return run.practice().sheets().simulatedApplyDialog() != nullptr; }));
    window::WorkspaceWalkthroughSimulatedApplyDialog& preview = *run.practice().sheets().simulatedApplyDialog();
    // A sheet drawn over the practice window: no window of its own, covering the window.
    const window::WorkspaceSheetPanel* sheet = run.practice().sheets().panel(window::WorkspaceSheet::simulatedApply);
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->isWindow());
    EXPECT_EQ(preview.window(), run.host.get());
    EXPECT_TRUE(preview.isVisible());
    if (round == 1) run.screenshot(QStringLiteral("walkthrough-run-simulated-apply.png"));

    run.clickOn(preview.finishButton());
    ASSERT_TRUE(run.settle([&] { return run.shows(Cue::complete) && run.rowAtRest(); }));
    run.pump();
    EXPECT_EQ(run.practice().sheets().simulatedApplyDialog(), nullptr);
    EXPECT_EQ(run.card().messageLabel().text().toStdString(), std::string(instruction(Cue::complete)));
    QWidget* exit = run.toolbarButton("Exit Walkthrough");
    ASSERT_NE(exit, nullptr);
    expectCalloutPointsAt(run, run.inCallout(*exit));
    if (round == 1) run.screenshot(QStringLiteral("walkthrough-run-complete.png"));

    run.clickOn(*exit);
    ASSERT_TRUE(run.settle([&] { return !run.host->practiceWindow() && !run.state->practiceSession().get(); }));
    run.pump();
    EXPECT_TRUE(run.state->hasCompletedWalkthrough().get());
    EXPECT_TRUE(run.host->liveWindow().isVisible());
  }
}

}  // namespace
}  // namespace tessaloom::ui::walkthrough
