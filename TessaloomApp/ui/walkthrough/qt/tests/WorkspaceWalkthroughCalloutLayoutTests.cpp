/*
 * Checks where a callout is placed for the anchors reported in a practice window, against
 * rectangles worked out by hand. Anchors go in through report() in window coordinates, a test
 * names the target with setTargetAnchor(), and the layout functions read both from the shared
 * geometry and answer in the overlay's coordinates. The target has to be set before the layout is
 * asked for, because a cue alone does not make the card point. The last test also draws its
 * placements to PNG files in TESSALOOM_SCREENSHOT_DIR.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughAnchorReporter.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughCalloutLayout.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughCoordinateViews.h"
#include "TessaloomApp/ui/walkthrough/qt/tests/WalkthroughPracticeAnchors.h"

namespace tessaloom::model {
// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in Rect's own
// namespace; a failed comparison then shows the four numbers.
inline void PrintTo(const Rect& rect, std::ostream* out) {
  *out << "(" << rect.x << ", " << rect.y << ", " << rect.width << ", " << rect.height << ")";
}
}  // namespace tessaloom::model

namespace tessaloom::ui::walkthrough {
namespace {

using A = WorkspaceWalkthroughAnchor;
using C = WorkspaceWalkthroughCue;
using canvas::AnchorRect;
using canvas::WorkspaceWalkthroughAnchorGeometry;
using model::Rect;

// An 800 x 600 practice window: the workspace content fills it, the overlay lies 50 points
// below its top; one view reports the anchors in window coordinates.
struct PracticeWindow {
  // The window deletes content and overlayHost as its children. content starts at the window's
  // origin, so rectangles reported for it need no offset, while a window y of 300 becomes 250 in
  // overlayHost.
  PracticeWindow() {
    window.resize(800, 600);
    content = new QWidget(&window);
    content->setGeometry(0, 0, 800, 600);
    reporter = std::make_unique<WorkspaceWalkthroughAnchorReporter>(*content, geometry, false);
    overlayHost = new QWidget(&window);
    overlayHost->setGeometry(0, 50, 800, 550);
    installWalkthroughOverlayCoordinateProbe(*overlayHost, geometry);
    window.show();
  }
  void report(std::vector<AnchorRect> anchors) { reporter->reportAnchors(this, std::move(anchors)); }
  // The overlay's size, 800 x 550, is written in here, so a test that resizes overlayHost has to
  // call makeCalloutLayout() itself.
  PinnedCalloutLayout layout(C cue) {
    return makeCalloutLayout(geometry, cue, 800, 550, walkthroughCalloutCardWidth(800), kWalkthroughInitialCardHeight);
  }

  QWidget window;
  WorkspaceWalkthroughAnchorGeometry geometry;
  QWidget* content = nullptr;
  QWidget* overlayHost = nullptr;
  // Declared last and so destroyed first, while the content widget and the geometry it was built
  // with still exist.
  std::unique_ptr<WorkspaceWalkthroughAnchorReporter> reporter;
};

TEST(WorkspaceWalkthroughCalloutLayout, TheCardPointsOnlyOnceTheGeometryPointsAtTheCuesTarget) {
  PracticeWindow w;
  w.report({{"sampleApp", {300, 300, 40, 40}}});

  // The first evaluation after a cue change: the geometry still points elsewhere.
  const PinnedCalloutLayout centred = w.layout(C::pickUpApp);
  EXPECT_EQ(centred.target, std::nullopt);
  // Without a target the card sits in the middle of the overlay: (800 - 280) / 2 = 260 and (550 -
  // 120) / 2 = 215.
  EXPECT_EQ(centred.placement.frame, (Rect{260, 215, 280, 120}));

  w.geometry.setTargetAnchor(A::sampleApp);
  const PinnedCalloutLayout pointed = w.layout(C::pickUpApp);
  EXPECT_EQ(pointed.target, (Rect{300, 250, 40, 40}));
  EXPECT_EQ(pointed.placement.pointerEdge, WorkspaceWalkthroughPointerEdge::leading);
  // The target's right edge is 300 + 40 = 340 and the frame starts 2 beyond it. The frame is 12
  // wider than the 280 wide card because it takes in the pointer as well.
  EXPECT_EQ(pointed.placement.frame, (Rect{342, 242, 292, 120}));
}

TEST(WorkspaceWalkthroughCalloutLayout, SurroundingsAreFoundInTheOverlaysCoordinates) {
  PracticeWindow w;
  // For placeApp the destination is the target, the app the source, the page is related and the
  // read button is to be avoided. sampleBank has no width and is expected in none of the results.
  w.report({{"sampleDestination", {300, 300, 40, 40}},
            {"sampleApp", {500, 300, 40, 40}},
            {"samplePageOne", {100, 100, 600, 500}},
            {"readButton", {10, 10, 80, 30}},
            {"sampleBank", {0, 500, 0, 100}}});
  QWidget otherWindow;
  struct Case {
    std::string name;
    std::optional<A> pointedAt;
    // Null leaves the overlay registered as it was.
    QWidget* overlay;
    std::optional<Rect> target;
    std::vector<Rect> related;
    std::optional<Rect> source;
    // These may lie outside the overlay: the read button at window y 10 comes out at 10 - 50 =
    // -40, unclipped.
    std::vector<Rect> avoided;
  };
  const std::vector<Case> cases = {
      {"found",
       A::sampleDestination,
       nullptr,
       Rect{300, 250, 40, 40},
       {{100, 50, 600, 500}},
       Rect{500, 250, 40, 40},
       {{10, -40, 80, 30}}},
      {"pointing elsewhere", A::sampleApp, nullptr, std::nullopt, {}, std::nullopt, {}},
      {"overlay in another window", A::sampleDestination, &otherWindow, std::nullopt, {}, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    // A newly registered overlay stays in force for later cases, so the case that brings one comes
    // last.
    if (c.overlay != nullptr) w.geometry.registerOverlayCoordinateView(*c.overlay);
    w.geometry.setTargetAnchor(c.pointedAt);
    const WorkspaceWalkthroughCalloutInputs in = walkthroughCalloutInputs(w.geometry, C::placeApp, 800, 550, 280, 120);
    EXPECT_EQ(in.target, c.target) << c.name;
    EXPECT_EQ(in.related, c.related) << c.name;
    EXPECT_EQ(in.source, c.source) << c.name;
    EXPECT_EQ(in.avoided, c.avoided) << c.name;
  }
}

// ---- A look at the placements over a practice window's usual arrangement.

QRectF qRect(const Rect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

TEST(WorkspaceWalkthroughCalloutLayout, EachLessonsCalloutTouchesItsTarget) {
  // The overlay covers the whole window here, top bar included.
  PracticeWindow w;
  // With the overlay at the window's origin both coordinate systems coincide, so the reported
  // anchors can be drawn below without conversion.
  w.overlayHost->setGeometry(0, 0, 800, 600);
  w.report(practiceWindowAnchors());
  const std::vector<C> cues = {C::read,           C::explainSwipeBars, C::pickUpApp, C::placeApp, C::holdAtFolderEdge,
                               C::placeFolderApp, C::simulatedApply,   C::addPage};
  const QString directory = QStringLiteral(TESSALOOM_SCREENSHOT_DIR);
  QDir().mkpath(directory);
  for (C cue : cues) {
    w.geometry.setTargetAnchor(targetAnchor(cue));
    const PinnedCalloutLayout layout =
        makeCalloutLayout(w.geometry, cue, 800, 600, walkthroughCalloutCardWidth(800), kWalkthroughInitialCardHeight);
    const std::string name(rawValue(cue));
    // Ends the whole test when there is no target, since the target is dereferenced from here on.
    ASSERT_TRUE(layout.target.has_value()) << name;
    // The target grown by 3 on every side, because the pointer stops just short of it: in the
    // first test the gap is 2, from 340 to 342.
    const Rect reach{layout.target->x - 3, layout.target->y - 3, layout.target->width + 6, layout.target->height + 6};
    const Rect pointer = layout.placement.pointerFrame();
    // The tip is the middle of the pointer frame's side that faces the target, so a leading
    // pointer takes its smallest x and its middle y.
    const model::Point tip = [&]() -> model::Point {
      switch (layout.placement.pointerEdge) {
        case WorkspaceWalkthroughPointerEdge::top: return {pointer.midX(), pointer.minY()};
        case WorkspaceWalkthroughPointerEdge::bottom: return {pointer.midX(), pointer.maxY()};
        case WorkspaceWalkthroughPointerEdge::leading: return {pointer.minX(), pointer.midY()};
        case WorkspaceWalkthroughPointerEdge::trailing: return {pointer.maxX(), pointer.midY()};
      }
      return {};
    }();
    EXPECT_TRUE(reach.contains(tip)) << name;

    // The overlay's coordinates, with the anchors in grey, the target in blue, the callout in
    // orange and its pointer in red.
    QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(24, 28, 40));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(120, 126, 140));
    for (const AnchorRect& anchor : practiceWindowAnchors()) {
      const QRectF rect = qRect(anchor.rect);
      painter.drawRect(rect);
      painter.drawText(rect.adjusted(3, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(anchor.anchor));
    }
    painter.fillRect(qRect(*layout.target), QColor(80, 120, 255, 160));
    painter.setPen(QPen(QColor(255, 160, 60), 2));
    // Set only after the anchors are drawn, so that they stay outlines and the callout alone gets
    // a translucent filling.
    painter.setBrush(QColor(255, 160, 60, 60));
    painter.drawRect(qRect(layout.placement.frame));
    painter.fillRect(qRect(pointer), QColor(230, 60, 60));
    painter.setPen(Qt::white);
    painter.drawText(qRect(layout.placement.frame).adjusted(16, 16, -8, -8), Qt::AlignLeft | Qt::AlignTop,
                     QString::fromStdString(name));
    // Painting has to be finished before the image is written out.
    painter.end();
    EXPECT_TRUE(image.save(directory + QStringLiteral("/walkthrough-callout-") + QString::fromStdString(name) +
                           QStringLiteral(".png")))
        << name;
  }
}

}  // namespace
}  // namespace tessaloom::ui::walkthrough
