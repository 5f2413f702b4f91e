// The workspace's painted surfaces: which viewport the foreground spans, the slices of one
// gradient that separate cards show, scrolling under a fixed gradient, and the backdrop.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWindow>
#include <functional>
#include <memory>
#include <vector>

#include "TessaloomApp/ui/canvas/qt/MagnifiableCanvas.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceSurfaces.h"

namespace tessaloom::ui::chrome {
namespace {

// Hands the widget back as a plain QWidget*, so a caller that needs the subclass again, such as
// for setCorners, casts it back with static_cast.
QWidget* placedAt(QWidget* widget, QRect geometry) {
  widget->setGeometry(geometry);
  return widget;
}

// A scroll area at `geometry` in `parent` whose content is `contentSize`.
QScrollArea* scrollArea(QWidget* parent, QRect geometry, QSize contentSize) {
  // widgetResizable stays at its default of false, so the content keeps `contentSize` and can
  // outgrow the area, which is what gives it a scroll range. setWidget makes the content a child
  // of the area's viewport, so a foreground in the content has that viewport among its ancestors.
  auto* area = new QScrollArea(parent);
  area->setGeometry(geometry);
  auto* content = new QWidget;
  content->resize(contentSize);
  area->setWidget(content);
  return area;
}

// The counterpart of scrollArea for a canvas: the size goes to the canvas through setContentSize
// instead of to the content widget, and the tests reach the parts through content() and
// viewport().
canvas::MagnifiableCanvas* magnifiable(QWidget* parent, QRect geometry, QSize contentSize) {
  auto* canvas = new canvas::MagnifiableCanvas(parent);
  canvas->setGeometry(geometry);
  auto* content = new QWidget;
  canvas->setContent(content);
  canvas->setContentSize(QSizeF(contentSize));
  return canvas;
}

// Colours at most `tolerance` apart in every channel.
bool near(const QColor& actual, const QColor& expected, int tolerance = 2) {
  // Alpha is not compared. With the default tolerance a red of 23 still passes for 21, while 24
  // fails.
  return std::abs(actual.red() - expected.red()) <= tolerance &&
         std::abs(actual.green() - expected.green()) <= tolerance &&
         std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// The gradient at the top, middle and bottom of the viewport it spans; in a window 600 tall these
// are read at rows 0, 300 and 599.
const QColor kForegroundTop(21, 26, 41);
const QColor kForegroundMiddle(34, 38, 58);
const QColor kForegroundBottom(43, 46, 71);

// Each case builds a nesting of views, puts a foreground in the innermost content and names the
// viewport expected for it. The free function and the method must agree on the answer.
TEST(WorkspaceSurfaces, TheForegroundSpansTheNearestMagnifiableViewportElseScrollAreaElseWindow) {
  struct Case {
    const char* name;
    // Builds the views in `window`; answers where the foreground goes and its viewport.
    std::function<std::pair<QWidget*, QWidget*>(QWidget& window)> build;
  };
  const std::vector<Case> cases{
      {"in the window", [](QWidget& window) { return std::pair<QWidget*, QWidget*>(&window, &window); }},
      {"in a scroll area",
       [](QWidget& window) {
         QScrollArea* area = scrollArea(&window, QRect(0, 0, 200, 200), QSize(400, 400));
         return std::pair<QWidget*, QWidget*>(area->widget(), area->viewport());
       }},
      {"in a scroll area inside another",
       [](QWidget& window) {
         QScrollArea* outer = scrollArea(&window, QRect(0, 0, 300, 300), QSize(600, 600));
         QScrollArea* inner = scrollArea(outer->widget(), QRect(10, 10, 200, 200), QSize(400, 400));
         return std::pair<QWidget*, QWidget*>(inner->widget(), inner->viewport());
       }},
      {"in a scroll area inside a magnifiable canvas",
       [](QWidget& window) {
         // The scroll area is the closer ancestor here, yet the canvas further out wins: any
         // magnifiable canvas above the foreground goes before a scroll area, and nearness decides
         // only between views of one kind.
         canvas::MagnifiableCanvas* canvas = magnifiable(&window, QRect(0, 0, 300, 300), QSize(600, 600));
         QScrollArea* inner = scrollArea(canvas->content(), QRect(10, 10, 200, 200), QSize(400, 400));
         return std::pair<QWidget*, QWidget*>(inner->widget(), canvas->viewport());
       }},
      {"in a magnifiable canvas inside a scroll area",
       [](QWidget& window) {
         // The same two views nested the other way round; the canvas wins again, this time as the
         // closer one too.
         QScrollArea* outer = scrollArea(&window, QRect(0, 0, 300, 300), QSize(600, 600));
         canvas::MagnifiableCanvas* canvas = magnifiable(outer->widget(), QRect(10, 10, 200, 200), QSize(400, 400));
         return std::pair<QWidget*, QWidget*>(canvas->content(), canvas->viewport());
       }},
      {"beside a scroll area's viewport, not in it",
       [](QWidget& window) {
         // The foreground is a child of the area itself and so a sibling of its viewport.
         // Scrolling would not move it, and the area is passed over in favour of the window.
         QScrollArea* area = scrollArea(&window, QRect(0, 0, 200, 200), QSize(400, 400));
         return std::pair<QWidget*, QWidget*>(area, &window);
       }},
  };
  // The window lives on the stack of each pass, so it takes the views and the foreground with it
  // and no case sees widgets of another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    window.resize(400, 400);
    const auto [parent, viewport] = c.build(window);
    auto* foreground = new WorkspaceForeground(parent);
    EXPECT_EQ(workspaceForegroundViewport(*foreground), viewport);
    EXPECT_EQ(foreground->viewport(), viewport);
  }
  // Without a parent there is nothing to span: the answer is null, not the foreground itself.
  WorkspaceForeground alone;
  EXPECT_EQ(workspaceForegroundViewport(alone), nullptr);
  EXPECT_EQ(alone.viewport(), nullptr);
}

// The viewport is asked for before each move, so an answer remembered from that first call would
// show up as a stale one after it. The window is never shown, so the choice cannot depend on
// painting or on show events.
TEST(WorkspaceSurfaces, TheForegroundChoosesItsViewportAnewWhenItOrAnAncestorMoves) {
  QWidget window;
  window.resize(400, 400);
  QScrollArea* area = scrollArea(&window, QRect(0, 0, 200, 200), QSize(400, 400));
  auto* card = placedAt(new QWidget(&window), QRect(250, 0, 100, 100));
  auto* foreground = new WorkspaceForeground(card);
  EXPECT_EQ(foreground->viewport(), &window);
  // The card, with the foreground inside, moves into the scroll area.
  card->setParent(area->widget());
  EXPECT_EQ(foreground->viewport(), area->viewport());
  // The foreground itself moves back to the window.
  foreground->setParent(&window);
  EXPECT_EQ(foreground->viewport(), &window);
}

TEST(WorkspaceSurfaces, CardsShowSlicesOfOneGradientOverTheWindow) {
  QWidget window;
  window.resize(400, 600);
  // The frames start at 0, 250 and 500 in a window 600 tall. Rows 0 and 250 are both the top row
  // of a card: a gradient for each card would colour them alike, while one gradient over the
  // window must not.
  const std::vector<QRect> cards{{20, 0, 100, 100}, {200, 0, 100, 100}, {20, 250, 100, 100}, {200, 500, 100, 100}};
  for (const QRect& frame : cards) placedAt(new WorkspaceForeground(&window), frame);
  // This card shares its rows with the third one, so their colours can be compared at row 300. Its
  // corner pixel at (320, 250) lies outside a curve of radius 16.
  auto* rounded = placedAt(new WorkspaceForeground(&window), QRect(320, 250, 60, 100));
  static_cast<WorkspaceForeground*>(rounded)->setCorners(16, canvas::CornerStyle::continuous);
  window.show();
  QCoreApplication::processEvents();
  // The image is addressed in pixels, so the widget coordinates used below match it at a device
  // pixel ratio of 1.
  const QImage image = window.grab().toImage();

  EXPECT_TRUE(near(image.pixelColor(50, 0), kForegroundTop));
  EXPECT_TRUE(near(image.pixelColor(50, 300), kForegroundMiddle));
  EXPECT_TRUE(near(image.pixelColor(250, 599), kForegroundBottom));
  // Cards side by side show the same colour at the same height, whatever their own frames.
  for (const int y : {0, 50, 99}) EXPECT_EQ(image.pixelColor(50, y), image.pixelColor(250, y)) << y;
  EXPECT_EQ(image.pixelColor(350, 300), image.pixelColor(50, 300));
  // Two cards at different heights show different slices.
  EXPECT_NE(image.pixelColor(50, 0), image.pixelColor(50, 250));
  // The rounded card leaves its corners to what lies beneath.
  EXPECT_NE(image.pixelColor(320, 250), image.pixelColor(50, 250));
}

// The content is 800 tall in a viewport of 200. Qt can scroll by shifting pixels already drawn,
// which would carry the gradient along with the card, so the foreground has to be painted again
// for its new position.
TEST(WorkspaceSurfaces, ScrollingMovesCardsAcrossAGradientFixedToTheViewport) {
  QWidget window;
  window.resize(300, 200);
  QScrollArea* area = scrollArea(&window, QRect(0, 0, 300, 200), QSize(280, 800));
  // Without a frame the viewport begins at the window's top edge, so row 0 of the window is also
  // row 0 of the gradient.
  area->setFrameShape(QFrame::NoFrame);
  placedAt(new WorkspaceForeground(area->widget()), QRect(0, 0, 280, 800));
  window.show();
  QCoreApplication::processEvents();
  // What the screen shows, repainted or not.
  const auto shown = [&] {
    // Pending paints run first, then the window's pixels are read from the screen. QWidget::grab
    // would render the widgets anew and so hide pixels left stale by the scroll.
    QCoreApplication::processEvents();
    return window.screen()->grabWindow(window.winId()).toImage();
  };
  const QImage before = shown();
  // Row 50 of the card now sits at the top of the viewport. A gradient tied to the card would show
  // a colour further down its run there; the fixed one still shows its top colour.
  area->verticalScrollBar()->setValue(50);
  const QImage after = shown();
  for (const int y : {0, 100, 199}) {
    SCOPED_TRACE(y);
    EXPECT_TRUE(near(after.pixelColor(100, y), before.pixelColor(100, y), 1));
  }
  EXPECT_TRUE(near(after.pixelColor(100, 0), kForegroundTop));
  EXPECT_TRUE(near(after.pixelColor(100, 100), kForegroundMiddle));
}

TEST(WorkspaceSurfaces, SurfacesTakeNoClicksAndStayOutOfTheAccessibilityTree) {
  QWidget window;
  window.resize(300, 200);
  auto* button =
      static_cast<QPushButton*>(placedAt(new QPushButton(QStringLiteral("Read"), &window), QRect(10, 10, 100, 30)));
  auto* foreground = placedAt(new WorkspaceForeground(&window), QRect(0, 0, 300, 100));
  auto* background = placedAt(new WorkspaceBackground(&window), QRect(0, 0, 300, 200));
  // The foreground goes on top of its siblings, so the button at (10, 10) is covered by it at the
  // point (50, 25) that the test clicks.
  foreground->raise();
  window.show();
  QCoreApplication::processEvents();
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
  // childAt passes over widgets that are transparent for mouse events, so it finds the button
  // through the surfaces.
  EXPECT_EQ(window.childAt(QPoint(50, 25)), button);
  // The click goes to the native window, which leaves Qt to find the widget under the point; sent
  // to the button directly, it would prove nothing about what covers it. The window handle exists
  // only once the window has been shown.
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(50, 25));
  EXPECT_EQ(clicks, 1);
  for (QWidget* surface : {foreground, background}) {
    EXPECT_EQ(surface->focusPolicy(), Qt::NoFocus);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(surface);
    ASSERT_NE(accessible, nullptr);
    EXPECT_TRUE(accessible->state().invisible);
    EXPECT_EQ(accessible->childCount(), 0);
  }
}

// A full-window page's look: the backdrop with two cards on one foreground, in a scroll area.
TEST(WorkspaceSurfaces, BackdropAndCardsScreenshot) {
  QWidget window;
  window.resize(480, 360);
  // Made first, the backdrop lies beneath the scroll area that follows.
  auto* backdrop = placedAt(new WorkspaceBackground(&window), window.rect());
  QScrollArea* area = scrollArea(&window, QRect(0, 40, 480, 320), QSize(480, 640));
  area->setFrameShape(QFrame::NoFrame);
  // Both fills would hide the backdrop. QScrollArea::setWidget turns the content's fill on, so it
  // can be turned off only after scrollArea has returned.
  area->viewport()->setAutoFillBackground(false);
  area->widget()->setAutoFillBackground(false);
  // The second card ends at 368 in a viewport 320 tall, so the picture shows it cut off at the
  // bottom.
  for (const QRect& frame : {QRect(24, 24, 200, 120), QRect(24, 168, 432, 200)}) {
    auto* card = static_cast<WorkspaceForeground*>(placedAt(new WorkspaceForeground(area->widget()), frame));
    card->setCorners(16, canvas::CornerStyle::continuous);
  }
  window.show();
  QCoreApplication::processEvents();
  const QImage image = window.grab().toImage();
  // The macro must be a string literal, since the file name is joined to it at compile time.
  // Saving does not create folders, so the path is made first.
  QDir().mkpath(QStringLiteral(TESSALOOM_SCREENSHOT_DIR));
  EXPECT_TRUE(image.save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/workspace-surfaces.png")));
  // The backdrop runs from the dialogs' top colour to their bottom colour.
  const QImage plain = backdrop->grab().toImage();
  // Grabbing the backdrop renders it without its siblings, so the cards do not reach these rows:
  // the top, the middle and the last of 360.
  EXPECT_TRUE(near(plain.pixelColor(240, 0), QColor(27, 34, 50)));
  EXPECT_TRUE(near(plain.pixelColor(240, 180), QColor(43, 49, 74)));
  EXPECT_TRUE(near(plain.pixelColor(240, 359), QColor(58, 62, 92)));
}

}  // namespace
}  // namespace tessaloom::ui::chrome
