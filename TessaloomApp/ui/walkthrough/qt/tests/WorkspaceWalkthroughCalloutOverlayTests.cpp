// The callout overlay over a practice window offscreen: nothing but its probe without a cue;
// the card at the placement's frame with the hit region's frames kept current; clicks on the
// card stay there while clicks beside it reach the widgets below; the card stays put while
// something is carried; hiding or destroying the overlay empties the hit region. Screenshots
// show the callout over a sketch of the practice window for several lessons.
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughCalloutOverlay.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/qt/PointerEventAdapter.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughAnchorReporter.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughCalloutCard.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughCoordinateViews.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughNavigationButton.h"
#include "TessaloomApp/ui/walkthrough/qt/tests/WalkthroughPracticeAnchors.h"

namespace tessaloom::ui::walkthrough {
namespace {

using A = WorkspaceWalkthroughAnchor;
using C = WorkspaceWalkthroughCue;
using Target = WorkspaceWalkthroughNavigationTarget;
using canvas::AnchorRect;
using model::Rect;

// Gives overlay rectangles Qt's type, both for painting and for comparing them with widget
// geometry.
QRectF overlayTestRect(const Rect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

// A widget that only counts the presses that reach it.
class PressCounter final : public QWidget {
 public:
  using QWidget::QWidget;
  int presses = 0;

 protected:
  // Accepting the press ends its way here; an ignored one would be passed on to the parent widget.
  void mousePressEvent(QMouseEvent* event) override {
    ++presses;
    event->accept();
  }
};

// A sketch of the practice window: its controls as labelled boxes, for the screenshots.
class PracticeSketch final : public QWidget {
 public:
  explicit PracticeSketch(QWidget* parent) : QWidget(parent) {}
  // Window coordinates serve unchanged, because the sketch fills the window from its origin.
  // Whoever replaces the boxes has to call update() to have them repainted.
  std::vector<AnchorRect> boxes;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(24, 28, 40));
    painter.setPen(QColor(96, 102, 118));
    for (const AnchorRect& box : boxes) {
      painter.drawRect(overlayTestRect(box.rect));
      painter.drawText(overlayTestRect(box.rect).adjusted(4, 3, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                       QString::fromStdString(box.anchor));
    }
  }
};

// An 800 × 600 practice window: a press counter fills the content, one view reports the
// anchors in window coordinates, and the overlay lies over everything.
struct OverlayWindow {
  // The window owns the widgets made here through their parents. Making the overlay after the
  // counter matters: Qt stacks a later sibling on top, so the overlay gets the first chance at a
  // click and the counter sees what it lets through.
  OverlayWindow() {
    window.resize(800, 600);
    below = new PressCounter(&window);
    below->setGeometry(0, 0, 800, 600);
    sketch = new PracticeSketch(below);
    sketch->setGeometry(0, 0, 800, 600);
    // The sketch covers the counter completely, so presses have to pass through it to land on the
    // counter directly.
    sketch->setAttribute(Qt::WA_TransparentForMouseEvents);
    reporter = std::make_unique<WorkspaceWalkthroughAnchorReporter>(*below, geometry, false);
    overlay = new WorkspaceWalkthroughCalloutOverlay(geometry, region, &window);
    overlay->setGeometry(0, 0, 800, 600);
    // Both callbacks hold this fixture's address and do nothing but count, so a test can tell a
    // press on a button from one that the card merely swallowed.
    overlay->setOnBack([this] { ++backs; });
    overlay->setOnNext([this] { ++nexts; });
  }
  // Runs before any member is destroyed, so the reporter goes while the counter and the geometry
  // it was given are still there.
  ~OverlayWindow() { reporter.reset(); }

  // Has to come before click() and before checks on visibility: a child widget counts as visible
  // only once its window is shown.
  void show() {
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
  }
  // The sketch takes its copy first, since the anchors are moved away in the last step. A further
  // report stands for the window's new arrangement, as when a target moves.
  void report(std::vector<AnchorRect> anchors) {
    sketch->boxes = anchors;
    sketch->update();
    reporter->reportAnchors(this, std::move(anchors));
  }
  // Builds the whole set of inputs afresh, so leaving out carrying ends a carry begun by an
  // earlier call. The card's message is not passed in; the overlay has to find it from the cue.
  void showCue(std::optional<C> cue, bool carrying = false) {
    WorkspaceWalkthroughCalloutOverlayInputs inputs;
    inputs.cue = cue;
    inputs.isCarrying = carrying;
    inputs.progress = {"4 of 11", false};
    inputs.canGoBack = true;
    inputs.canGoNext = true;
    overlay->setInputs(inputs);
  }
  // A click delivered through the window, so that the widget under the point takes it.
  void click(QPointF point) {
    // The window has no handle until it has been created natively, which show() takes care of. The
    // point is rounded to whole pixels.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, point.toPoint());
    QCoreApplication::processEvents();
  }
  // The card's face alone, in the overlay's coordinates. The card widget itself is larger, as it
  // also holds the pointer triangle.
  QRectF cardFace() const {
    const QWidget& face = overlay->card().cardView();
    return QRectF(QPointF(face.mapTo(overlay, QPoint(0, 0))), QSizeF(face.size()));
  }

  // The hit region outlives the window and its overlay.
  WorkspaceWalkthroughNavigationHitRegion region;
  // Declared before the window for the same reason as the region: members are destroyed in reverse
  // order, and the window takes the overlay with it.
  canvas::WorkspaceWalkthroughAnchorGeometry geometry;
  QWidget window;
  PressCounter* below = nullptr;
  PracticeSketch* sketch = nullptr;
  std::unique_ptr<WorkspaceWalkthroughAnchorReporter> reporter;
  // Owned by the window. A test may still delete it early, because a QObject removes itself from
  // its parent, but the pointer must not be used afterwards.
  WorkspaceWalkthroughCalloutOverlay* overlay = nullptr;
  int backs = 0;
  int nexts = 0;
};

TEST(WorkspaceWalkthroughCalloutOverlay, WithoutACueOnlyTheProbeIsThere) {
  OverlayWindow w;
  w.report({{"sampleApp", {300, 300, 40, 40}}});
  w.show();
  w.showCue(std::nullopt);

  std::vector<QWidget*> shown;
  for (QWidget* child : w.overlay->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isVisible()) shown.push_back(child);
  }
  // The probe has to stay even without a cue, as the overlay's coordinates are read through it.
  EXPECT_EQ(shown, std::vector<QWidget*>{&w.overlay->coordinateProbe()});
  EXPECT_EQ(w.overlay->shownLayout(), std::nullopt);
  EXPECT_EQ(w.geometry.targetAnchor(), std::nullopt);
  EXPECT_TRUE(w.region.targetFrames.empty());
  EXPECT_EQ(w.region.calloutFrame, std::nullopt);
  EXPECT_EQ(w.region.pointerFrame, std::nullopt);
  // The view is published as long as the overlay is visible, whether or not there is a callout to
  // hit.
  EXPECT_NE(w.region.overlayView.lock(), nullptr);

  // Every click reaches the window's content.
  w.click({400, 300});
  w.click({20, 20});
  EXPECT_EQ(w.below->presses, 2);
}

TEST(WorkspaceWalkthroughCalloutOverlay, PointsAtTheTargetAndKeepsTheHitRegionCurrent) {
  OverlayWindow w;
  w.report({{"sampleApp", {300, 300, 40, 40}}, {"samplePageOne", {200, 100, 300, 480}}});
  w.show();
  w.showCue(C::pickUpApp);

  EXPECT_EQ(w.geometry.targetAnchor(), A::sampleApp);
  ASSERT_TRUE(w.overlay->shownLayout().has_value());
  // A copy, because the overlay's own layout changes when the target moves further down.
  const PinnedCalloutLayout shown = *w.overlay->shownLayout();
  EXPECT_EQ(shown.cue, C::pickUpApp);
  EXPECT_EQ(shown.target, (Rect{300, 300, 40, 40}));
  EXPECT_EQ(shown.cardWidth, 280);

  const WorkspaceWalkthroughCalloutCard& card = w.overlay->card();
  ASSERT_TRUE(card.isVisible());
  EXPECT_EQ(card.objectName().toStdString(), "walkthrough.cue.pickUpApp");
  EXPECT_EQ(card.messageLabel().text().toStdString(), "Click this app to pick it up.");
  EXPECT_EQ(card.progressLabel().accessibleName().toStdString(), "Step 4 of 11");
  EXPECT_TRUE(card.content().showsPointer);
  EXPECT_EQ(card.content().pointerEdge, shown.placement.pointerEdge);

  // The remembered height is the card's measured one, and the placement was made with it.
  EXPECT_EQ(w.overlay->cardHeight(), card.measuredCardSize().height());
  EXPECT_EQ(shown.cardHeight, card.measuredCardSize().height());
  EXPECT_EQ(w.overlay->pinnedLayout(), shown);
  // The placement's frame covers card and triangle together, so it is compared with the whole
  // widget and not with cardFace().
  EXPECT_EQ(QRectF(card.geometry()), overlayTestRect(shown.placement.frame));

  // The hit region holds the card, the triangle and the two buttons, in the overlay's
  // coordinates, which are the window's here.
  ASSERT_TRUE(w.region.calloutFrame.has_value());
  EXPECT_EQ(overlayTestRect(*w.region.calloutFrame), w.cardFace());
  EXPECT_EQ(w.region.pointerFrame, shown.placement.pointerFrame());
  ASSERT_EQ(w.region.targetFrames.size(), 2U);
  for (const auto& [target, frame] : w.region.targetFrames) {
    // The region's frames are checked against the real buttons, so a button that moves within the
    // card without the region being told shows up here.
    const WorkspaceWalkthroughNavigationButton& button = target == Target::back ? card.backButton() : card.nextButton();
    EXPECT_EQ(overlayTestRect(frame), QRectF(QPointF(button.mapTo(w.overlay, QPoint(0, 0))), QSizeF(44, 44)));
    EXPECT_TRUE(w.cardFace().contains(overlayTestRect(frame)));
  }
  const Rect pointer = *w.region.pointerFrame;
  // The triangle lies outside the callout frame but still counts as part of the callout, so the
  // region has to test both frames.
  EXPECT_TRUE(w.region.containsNavigationHit({pointer.midX(), pointer.midY()}));
  EXPECT_FALSE(w.region.calloutFrame->contains({pointer.midX(), pointer.midY()}));
  const std::shared_ptr<const WorkspaceWalkthroughOverlayView> view = w.region.overlayView.lock();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->window(), canvas::PointerEventAdapter::windowId(w.window));
  EXPECT_EQ(view->fromWindow({10, 20}), (model::Point{10, 20}));

  // The target moves: the card follows it and the region with it.
  w.report({{"sampleApp", {300, 200, 40, 40}}, {"samplePageOne", {200, 100, 300, 480}}});
  // No events are processed between the report and these checks, so the overlay has to be up to
  // date by the time report() returns.
  ASSERT_TRUE(w.overlay->shownLayout().has_value());
  EXPECT_EQ(w.overlay->shownLayout()->target, (Rect{300, 200, 40, 40}));
  EXPECT_EQ(w.region.pointerFrame, w.overlay->shownLayout()->placement.pointerFrame());
  EXPECT_EQ(overlayTestRect(*w.region.calloutFrame), w.cardFace());
}

TEST(WorkspaceWalkthroughCalloutOverlay, OnlyUsableButtonFramesAreStored) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    // The negative width stands for a rectangle drawn from right to left: x 54 and width -44
    // become x 54 - 44 = 10 and width 44.
    QRectF back;
    std::optional<Rect> stored;
  };
  const std::vector<Case> cases{
      {"zero width", {10, 10, 0, 44}, std::nullopt},
      {"zero height", {10, 10, 44, 0}, std::nullopt},
      {"not a number", {nan, 10, 44, 44}, std::nullopt},
      {"infinite", {10, 10, infinity, 44}, std::nullopt},
      {"negative width, standardised", {54, 10, -44, 44}, Rect{10, 10, 44, 44}},
      {"usable", {10, 10, 44, 44}, Rect{10, 10, 44, 44}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceWalkthroughNavigationHitRegion region;
    storeWalkthroughNavigationTargetFrames(region, {{Target::back, c.back}, {Target::next, {100, 10, 44, 44}}});
    // Next is usable in every case, so a rejected Back frame must not take its neighbour with it.
    EXPECT_EQ(region.targetFrames.count(Target::next), 1U);
    const auto stored = region.targetFrames.find(Target::back);
    EXPECT_EQ(stored == region.targetFrames.end() ? std::nullopt : std::optional(stored->second), c.stored);
    // The point is the top left corner of the usable Back frame, which therefore belongs to the
    // frame. Next starts at x 100 and cannot account for a hit here.
    EXPECT_EQ(region.containsNavigationHit({10, 10}), c.stored.has_value());
  }
}

TEST(WorkspaceWalkthroughCalloutOverlay, ClicksOnTheCardStayThereAndBesideItReachTheWidgetBelow) {
  OverlayWindow w;
  w.report({{"sampleApp", {300, 300, 40, 40}}});
  w.show();
  w.showCue(C::pickUpApp);
  const QRectF face = w.cardFace();
  ASSERT_FALSE(face.isEmpty());

  // presses and nexts are running totals over the cases, not counts for one click, so the order of
  // the cases matters: after Next has been clicked once, the later cases keep expecting 1.
  struct Case {
    const char* name;
    QPointF point;
    int presses;
    int nexts;
  };
  // The button's 44 x 44 area in the overlay's coordinates, whose centre lies 22 from each side.
  const QRectF next(QPointF(w.overlay->card().nextButton().mapTo(w.overlay, QPoint(0, 0))), QSizeF(44, 44));
  const std::vector<Case> cases{
      {"on the card's text", face.topLeft() + QPointF(30, 30), 0, 0},
      {"on the card's corner", face.topLeft() + QPointF(1, 1), 0, 0},
      {"on Next", next.center(), 0, 1},
      {"beside the card", face.topRight() + QPointF(20, 10), 1, 1},
      {"below the card", face.bottomLeft() + QPointF(10, 30), 2, 1},
      {"on the target", QPointF(320, 320), 3, 1},
  };
  // The clicks on text and corner leave both totals at 0: the card keeps them without acting on
  // them. The target's centre, 300 + 20 = 320, lies outside the card and so reaches the counter.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.click(c.point);
    EXPECT_EQ(w.below->presses, c.presses);
    EXPECT_EQ(w.nexts, c.nexts);
  }
  EXPECT_EQ(w.backs, 0);
}

TEST(WorkspaceWalkthroughCalloutOverlay, TheCardStaysPutWhileSomethingIsCarried) {
  OverlayWindow w;
  w.report({{"sampleDestination", {300, 300, 60, 60}}, {"sampleApp", {300, 100, 60, 60}}});
  w.show();
  // Carrying is already on when the cue first appears, and a layout is still made for it. What the
  // carry holds back is later changes to that layout.
  w.showCue(C::placeApp, true);
  ASSERT_TRUE(w.overlay->shownLayout().has_value());
  const PinnedCalloutLayout atPickup = *w.overlay->shownLayout();
  ASSERT_EQ(atPickup.target, (Rect{300, 300, 60, 60}));

  // The destination moves under the carried app: the card stays.
  w.report({{"sampleDestination", {100, 420, 60, 60}}, {"sampleApp", {300, 100, 60, 60}}});
  // The whole layout is compared, so the old target rectangle has to survive along with the
  // placement.
  EXPECT_EQ(w.overlay->shownLayout(), atPickup);
  EXPECT_EQ(w.region.pointerFrame, atPickup.placement.pointerFrame());

  // The carry ends; the next change of the layout moves the card.
  w.showCue(C::placeApp, false);
  // Ending the carry does not by itself catch up with the move that was held back.
  EXPECT_EQ(w.overlay->shownLayout(), atPickup);
  // The destination goes to x 120 rather than 100 again, so that this report really changes the
  // layout; repeating the one made during the carry would bring no change to react to.
  w.report({{"sampleDestination", {120, 420, 60, 60}}, {"sampleApp", {300, 100, 60, 60}}});
  ASSERT_TRUE(w.overlay->shownLayout().has_value());
  EXPECT_EQ(w.overlay->shownLayout()->target, (Rect{120, 420, 60, 60}));
  EXPECT_EQ(w.region.pointerFrame, w.overlay->shownLayout()->placement.pointerFrame());
}

TEST(WorkspaceWalkthroughCalloutOverlay, ANewCuePointsAnewAndHidingOrGoingEmptiesTheRegion) {
  OverlayWindow w;
  w.report({{"sampleApp", {300, 300, 40, 40}}, {"readButton", {560, 12, 110, 34}}});
  w.show();
  w.showCue(C::pickUpApp);
  // Follows the first cue directly, without events in between, so the target, the layout and the
  // card's name all have to switch within this call.
  w.showCue(C::read);
  EXPECT_EQ(w.geometry.targetAnchor(), A::readButton);
  ASSERT_TRUE(w.overlay->shownLayout().has_value());
  EXPECT_EQ(w.overlay->shownLayout()->cue, C::read);
  EXPECT_EQ(w.overlay->shownLayout()->target, (Rect{560, 12, 110, 34}));
  EXPECT_EQ(w.overlay->card().objectName().toStdString(), "walkthrough.cue.read");

  // A cue whose target nobody reports: the card shows centred, without a pointer.
  w.showCue(C::complete);
  ASSERT_TRUE(w.overlay->shownLayout().has_value());
  EXPECT_EQ(w.overlay->shownLayout()->target, std::nullopt);
  EXPECT_FALSE(w.overlay->card().content().showsPointer);
  EXPECT_EQ(w.region.pointerFrame, std::nullopt);
  // A centred card can still be clicked, so its frame stays in the region although the pointer's
  // is gone.
  EXPECT_TRUE(w.region.calloutFrame.has_value());

  // Set by hand so that hiding has a press to clear; otherwise the check on arrowPress below would
  // hold whatever hide() did.
  w.region.arrowPress = WorkspaceWalkthroughNavigationHitRegion::ArrowPress{Target::next, 36};
  w.overlay->hide();
  EXPECT_TRUE(w.region.targetFrames.empty());
  EXPECT_EQ(w.region.calloutFrame, std::nullopt);
  EXPECT_EQ(w.region.pointerFrame, std::nullopt);
  EXPECT_EQ(w.region.arrowPress, std::nullopt);
  // The region holds the view weakly, so it expires once the overlay lets go of it.
  EXPECT_EQ(w.region.overlayView.lock(), nullptr);

  // No inputs are given again: the overlay keeps the last ones and fills the region from them when
  // it reappears.
  w.overlay->show();
  EXPECT_TRUE(w.region.calloutFrame.has_value());
  EXPECT_NE(w.region.overlayView.lock(), nullptr);
  // Deleted while visible, so the clearing has to come from its destruction and not from an
  // earlier hide(). The region can still be read, as it belongs to the fixture.
  delete w.overlay;
  EXPECT_TRUE(w.region.targetFrames.empty());
  EXPECT_EQ(w.region.calloutFrame, std::nullopt);
  EXPECT_EQ(w.region.overlayView.lock(), nullptr);
}

TEST(WorkspaceWalkthroughCalloutOverlay, Screenshots) {
  OverlayWindow w;
  w.report(practiceWindowAnchors());
  w.show();
  QDir().mkpath(QStringLiteral(TESSALOOM_SCREENSHOT_DIR));
  // The cues share one window, so each picture after the first also shows the state that a change
  // of cue leaves behind.
  for (C cue :
       {C::read, C::pickUpApp, C::placeApp, C::holdAtFolderEdge, C::placeFolderApp, C::explainSwipeBars, C::complete}) {
    const std::string name(rawValue(cue));
    w.showCue(cue);
    // Lets queued events run before the picture is taken, including those that handling the first
    // ones may queue.
    for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
    ASSERT_TRUE(w.overlay->shownLayout().has_value()) << name;
    // Twice the window's size in pixels with a device pixel ratio of 2, so 800 x 600 is drawn
    // sharply into 1600 x 1200 without changing the layout.
    QImage image(w.window.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    w.window.render(&image);
    // The directory is joined to the file name by the compiler, so TESSALOOM_SCREENSHOT_DIR has to
    // be a string literal.
    EXPECT_TRUE(image.save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/walkthrough-overlay-") +
                           QString::fromStdString(name) + QStringLiteral(".png")))
        << name;
  }
}

}  // namespace
}  // namespace tessaloom::ui::walkthrough
