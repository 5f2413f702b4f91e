// The marquee's regions over real widgets, and the overlay it is drawn on.
//
// The stand-in window is 1000 × 700; the overlay lies at (20, 30), 900 × 600, so an overlay
// point is the window point less (20, 30).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QPalette>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "TessaloomApp/ui/canvas/qt/PointerEventAdapter.h"
#include "TessaloomApp/ui/window/qt/WorkspaceMarqueeOverlay.h"
#include "TessaloomApp/ui/window/qt/WorkspaceMarqueeRegions.h"

namespace tessaloom::ui::window {
namespace {

using canvas::PointerEvent;
using canvas::PointerEventType;
using model::Point;
using model::Rect;

// The parent owns the result. A child made before its parent is shown appears along with it; one
// added later needs its own show().
QWidget* child(QWidget* parent, QRect geometry) {
  auto* widget = new QWidget(parent);
  widget->setGeometry(geometry);
  return widget;
}

// All geometry here is in window coordinates. The panel overlaps the right part of the start area,
// from x 500 to 650, which is what the start rectangle tests rely on.
struct RegionsHarness {
  RegionsHarness() {
    window = std::make_unique<QWidget>();
    window->resize(1000, 700);
    overlay = new WorkspaceMarqueeOverlay(window.get());
    overlay->setGeometry(20, 30, 900, 600);
    start = child(window.get(), QRect(50, 100, 600, 400));
    panel = child(window.get(), QRect(500, 80, 300, 500));
    pageView = child(window.get(), QRect(50, 100, 600, 300));
    // The regions object is given the address of this struct, so a test can swap the view later
    // without registering it again.
    page.view = pageView;
    bankArea = child(window.get(), QRect(50, 420, 600, 200));
    // Fills its area from (0, 0), so a bank point is the window point less (50, 420).
    bank = new canvas::BankPointerRegion(bankArea);
    bank->setGeometry(0, 0, 600, 200);
    // The overlay was created first and would otherwise lie beneath the siblings added after it.
    overlay->raise();
    regions.setOverlay(overlay);
    regions.setStartArea(start);
    regions.setObstacle(panel);
    regions.setPageRegion(&page);
    regions.setBankRegion(bank);
  }
  void show() {
    window->show();
    QCoreApplication::processEvents();
  }

  // Declared first and so destroyed last: the widgets outlive the regions object that refers to
  // them.
  std::unique_ptr<QWidget> window;
  WorkspaceMarqueeOverlay* overlay;
  QWidget* start;
  QWidget* panel;
  QWidget* pageView;
  QWidget* bankArea;
  canvas::BankPointerRegion* bank;
  canvas::PagePointerRegion page;
  QtWorkspacePointerRegions regions;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(WorkspaceMarqueeRegions, LocalPointIsInsideTheOverlayAndFinite) {
  RegionsHarness h;
  EXPECT_EQ(h.regions.localPoint({100, 100}), std::nullopt) << "not in a window yet";
  h.show();
  struct Case {
    Point window;
    std::optional<Point> local;
  };
  // The right and bottom edges are exclusive. 919.5 becomes 899.5, inside the width of 900, while
  // 920 becomes exactly 900 and is refused; 630 does the same for the height of 600. At the left,
  // 19.5 becomes -0.5 and is out as well.
  const std::vector<Case> cases{
      {{20, 30}, Point{0, 0}},          {{919.5, 629.5}, Point{899.5, 599.5}}, {{920, 100}, std::nullopt},
      {{100, 630}, std::nullopt},       {{19.5, 100}, std::nullopt},           {{kNaN, 100}, std::nullopt},
      {{100, kInfinity}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(h.regions.localPoint(c.window), c.local) << c.window.x << ", " << c.window.y;
  }
  // The plain conversion has no bounds.
  EXPECT_EQ(h.regions.overlayPoint({0, 0}), (Point{-20, -30}));
  // Unbounded does not mean unchecked: a coordinate that is not finite still gives no point.
  EXPECT_EQ(h.regions.overlayPoint({kNaN, 0}), std::nullopt);
  // Deleting the child also removes it from the window, so it is not deleted twice. The regions
  // must then answer with nothing instead of reaching for the old overlay.
  delete h.overlay;
  EXPECT_EQ(h.regions.localPoint({100, 100}), std::nullopt);
  EXPECT_EQ(h.regions.startRect(std::nullopt), std::nullopt);
}

TEST(WorkspaceMarqueeRegions, StartRectEndsAtTheAnalysisPanelsLeftEdge) {
  RegionsHarness h;
  h.show();
  const std::optional<Rect> obstacle = h.regions.obstacleRect();
  // The panel at (500, 80) less the overlay's origin (20, 30).
  ASSERT_EQ(obstacle, (Rect{480, 50, 300, 500}));
  EXPECT_EQ(h.regions.startRect(std::nullopt), (Rect{30, 70, 600, 400}));
  // The area begins at 30 and the obstacle at 480, which leaves a width of 450; the height stays
  // 400. Further down, an obstacle starting at 0 lies left of the area's 30, so no width remains
  // even though the two rectangles do not touch.
  const std::optional<Rect> area = h.regions.startRect(obstacle);
  ASSERT_EQ(area, (Rect{30, 70, 450, 400}));
  // A point exactly at the panel's edge lies outside.
  EXPECT_FALSE(area->contains({480, 100}));
  EXPECT_TRUE(area->contains({479.5, 100}));
  // A panel over the whole area leaves nothing.
  EXPECT_EQ(h.regions.startRect(Rect{0, 0, 10, 10}), std::nullopt);
  // Only the part of the area its parent shows counts, and only within the overlay.
  QWidget* clip = child(h.window.get(), QRect(0, 0, 300, 300));
  // Sits at (100, 200) in the window, but its parent ends at (300, 300), so only 200 × 100 of its
  // 400 × 400 can be seen.
  QWidget* clipped = child(clip, QRect(100, 200, 400, 400));
  // The window is already shown, so these late children must be shown one by one.
  clip->show();
  clipped->show();
  h.regions.setStartArea(clipped);
  EXPECT_EQ(h.regions.startRect(std::nullopt), (Rect{80, 170, 200, 100}));
  // A hidden panel blocks nothing.
  h.panel->hide();
  EXPECT_EQ(h.regions.obstacleRect(), std::nullopt);
}

TEST(WorkspaceMarqueeRegions, ControlFramesAreTheVisibleControlsNestedOnesToo) {
  RegionsHarness h;
  auto* plain = new QPushButton(QStringLiteral("Read"), h.window.get());
  plain->setGeometry(120, 40, 80, 30);
  auto* outer = new QPushButton(h.window.get());
  outer->setGeometry(300, 40, 100, 40);
  auto* inner = new QPushButton(outer);
  // Relative to the outer button: 300 + 10 - 20 gives 290 and 40 + 5 - 30 gives 15 in the overlay.
  inner->setGeometry(10, 5, 20, 20);
  QWidget* hiddenBox = child(h.window.get(), QRect(600, 600, 100, 50));
  (new QPushButton(hiddenBox))->setGeometry(0, 0, 40, 20);
  // The button inside is never hidden itself; it must drop out because its parent is.
  hiddenBox->hide();
  QWidget* clearBox = child(h.window.get(), QRect(700, 600, 100, 50));
  (new QPushButton(clearBox))->setGeometry(0, 0, 40, 20);
  // At zero opacity the box and its button still count as visible to Qt, so visibility alone would
  // not exclude the button. The box takes ownership of the effect when it is set.
  auto* fade = new QGraphicsOpacityEffect(clearBox);
  fade->setOpacity(0);
  clearBox->setGraphicsEffect(fade);
  auto* hiddenButton = new QPushButton(h.window.get());
  hiddenButton->setGeometry(800, 600, 40, 20);
  auto* empty = new QPushButton(h.window.get());
  // Visible but without width, so there is no frame to report.
  empty->setGeometry(850, 600, 0, 20);
  // A marker the pointer passes through, as the page row's "+" is.
  auto* passThrough = new QPushButton(h.window.get());
  passThrough->setGeometry(900, 600, 20, 20);
  passThrough->setAttribute(Qt::WA_TransparentForMouseEvents);
  h.show();
  hiddenButton->hide();

  // Comparing vectors fixes the order too: the outer button comes before the one nested in it.
  EXPECT_EQ(h.regions.controlFrames(), (std::vector<Rect>{{100, 10, 80, 30}, {280, 10, 100, 40}, {290, 15, 20, 20}}));
}

TEST(WorkspaceMarqueeRegions, PageRowAndAppBankPoints) {
  RegionsHarness h;
  // Before the window is shown there is no conversion, just as for the overlay's points.
  EXPECT_EQ(h.regions.pagePoint({100, 150}), std::nullopt);
  h.show();
  EXPECT_TRUE(h.regions.hasPageAndBankViews());
  EXPECT_EQ(h.regions.pagePoint({100, 150}), (Point{50, 50}));
  // The page row has no bounds check: the release beyond it is still a row point.
  EXPECT_EQ(h.regions.pagePoint({900, 50}), (Point{850, -50}));
  // In the page view's own coordinates, so the origin is (0, 0) wherever the view lies.
  EXPECT_EQ(h.regions.pageBounds(), (Rect{0, 0, 600, 300}));
  EXPECT_EQ(h.regions.bankPoint({60, 430}), (Point{10, 10}));
  // Unlike the page row, the bank has bounds: 410 less 420 is -10, above its top edge.
  EXPECT_EQ(h.regions.bankPoint({60, 410}), std::nullopt);
  // From the view to the window and on to the overlay: 10 + 50 - 20 gives 40, and 10 + 100 - 30
  // gives 80. For the bank, 10 + 420 - 30 gives 400.
  EXPECT_EQ(h.regions.pageRectInOverlay({10, 10, 40, 40}), (Rect{40, 80, 40, 40}));
  EXPECT_EQ(h.regions.bankRectInOverlay({10, 10, 40, 40}), (Rect{40, 400, 40, 40}));

  // A view in another window is converted into nothing.
  QWidget other;
  other.resize(100, 100);
  other.show();
  QCoreApplication::processEvents();
  QWidget* elsewhere = child(&other, QRect(0, 0, 50, 50));
  elsewhere->show();
  h.page.view = elsewhere;
  EXPECT_EQ(h.regions.pageRectInOverlay({10, 10, 40, 40}), std::nullopt);
  // Without a view the page region counts as absent, although its struct is still registered.
  h.page.view = nullptr;
  EXPECT_FALSE(h.regions.hasPageAndBankViews());
  EXPECT_EQ(h.regions.pagePoint({100, 150}), std::nullopt);
}

TEST(WorkspaceMarqueeRegions, OverlayNeverTakesClicks) {
  RegionsHarness h;
  auto* button = new QPushButton(QStringLiteral("Optimize"), h.window.get());
  button->setGeometry(700, 600, 120, 30);
  // The button was added after the harness raised the overlay, so it would lie on top and the
  // click would prove nothing. Raising again puts the overlay above it.
  h.overlay->raise();
  h.overlay->setSelection(
      workspace::ItemGroupMarqueePresentation{editor::ItemGroupSource::workspace(), Rect{600, 500, 300, 120}, {}, {}});
  h.show();
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
  EXPECT_EQ(h.window->childAt(QPoint(760, 615)), button);
  // Sent to the native window rather than to the button, so Qt has to find the target itself with
  // the overlay in the way. In the window the marquee spans x 620 to 920 and y 530 to 650, so the
  // click falls inside it.
  QTest::mouseClick(h.window->windowHandle(), Qt::LeftButton, {}, QPoint(760, 615));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(h.overlay->focusPolicy(), Qt::NoFocus);
}

TEST(WorkspaceMarqueeRegions, PressesEndTheOptimizeHighlightOfTheirOwnWindowOnly) {
  // The rule itself, with the organization-mode controls, is the chrome's.
  QWidget workspace;
  workspace.resize(600, 400);
  // A top-level window of its own with the workspace as its parent; that parent link is what sets
  // it apart from the unrelated window below.
  QDialog sheet(&workspace);
  sheet.resize(200, 100);
  QWidget elsewhere;
  elsewhere.resize(100, 100);
  for (QWidget* window : {&workspace, static_cast<QWidget*>(&sheet), &elsewhere}) window->show();
  QCoreApplication::processEvents();

  // The point is the same in every event, so just the type and the window can change the outcome.
  const auto press = [](PointerEventType type, const QWidget& in) {
    PointerEvent event;
    event.type = type;
    event.window = canvas::PointerEventAdapter::windowId(in);
    event.windowPoint = {20, 20};
    return event;
  };
  struct Case {
    const char* name;
    PointerEvent event;
    bool clears;
  };
  const std::vector<Case> cases{
      {"left press in the window", press(PointerEventType::leftMouseDown, workspace), true},
      {"right press in a dialog on it", press(PointerEventType::rightMouseDown, sheet), true},
      {"left press in another window", press(PointerEventType::leftMouseDown, elsewhere), false},
      {"release in the window", press(PointerEventType::leftMouseUp, workspace), false},
  };
  // No overlay, area or region is set: the answer needs only the event and the window's id.
  QtWorkspacePointerRegions regions;
  for (const Case& c : cases) {
    EXPECT_EQ(regions.clearsOptimizeHighlight(c.event, canvas::PointerEventAdapter::windowId(workspace)), c.clears)
        << c.name;
  }
}

// The overlay alone over a plain surface: the marquee across three icons, two of them taken.
TEST(WorkspaceMarqueeRegions, OverlayScreenshot) {
  QWidget surface;
  surface.resize(360, 220);
  QPalette background = surface.palette();
  background.setColor(QPalette::Window, QColor(27, 34, 50));
  surface.setPalette(background);
  surface.setAutoFillBackground(true);
  // The icons start at x 40, 140 and 240 and are 56 wide.
  for (int i = 0; i < 3; ++i) {
    QWidget* icon = child(&surface, QRect(40 + 100 * i, 60, 56, 56));
    QPalette tile = icon->palette();
    tile.setColor(QPalette::Window, QColor(70 + 40 * i, 110, 160));
    icon->setPalette(tile);
    icon->setAutoFillBackground(true);
  }
  auto* overlay = new WorkspaceMarqueeOverlay(&surface);
  // Overlay and surface share an origin, so the rectangles below are surface coordinates as they
  // stand. The marquee runs from x 20 to 240 and ends just where the third icon begins.
  overlay->setGeometry(surface.rect());
  overlay->setSelection(workspace::ItemGroupMarqueePresentation{editor::ItemGroupSource::workspace(),
                                                                Rect{20, 30, 220, 140},
                                                                {model::Item::app("a"), model::Item::app("b")},
                                                                {Rect{40, 60, 56, 56}, Rect{140, 60, 56, 56}}});
  surface.show();
  QCoreApplication::processEvents();
  const QImage image = surface.grab().toImage();
  QDir().mkpath(QStringLiteral(TESSALOOM_SCREENSHOT_DIR));
  EXPECT_TRUE(image.save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/workspace-marquee-overlay.png")));
  // The marquee's inside is tinted, its edge brighter, and the surface beyond it untouched.
  EXPECT_NE(image.pixelColor(30, 150), QColor(27, 34, 50));
  // Both samples avoid the icons, which end at y 116. (30, 150) is within the marquee, which
  // reaches down to y 170, while (300, 200) is beyond its right and bottom edges and must keep the
  // exact background colour.
  EXPECT_EQ(image.pixelColor(300, 200), QColor(27, 34, 50));
}

}  // namespace
}  // namespace tessaloom::ui::window
