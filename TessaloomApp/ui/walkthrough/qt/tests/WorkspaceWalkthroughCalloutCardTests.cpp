// The walkthrough's callout card offscreen: where the card, the strip and the triangle go for
// each pointer edge, the triangle's corners, what the Back and Next buttons tell assistive
// technology and do, how the card measures its wrapped instruction, and a screenshot of the
// card for each pointer edge.
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughCalloutCard.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughNavigationButton.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughPointer.h"

namespace tessaloom::ui::walkthrough {
namespace {

using Edge = WorkspaceWalkthroughPointerEdge;
using Content = WorkspaceWalkthroughCalloutCardContent;

// A card 280 wide with a given height of 120, its pointer shown and both buttons enabled; the
// tests change single fields from there. For top and bottom edges the pointer's place comes from
// pointerX, for leading and trailing from pointerY, so the cases pass 0 for the other one.
Content pointingContent(Edge edge, double pointerX, double pointerY) {
  Content content;
  content.message = QStringLiteral("Click this app to pick it up.");
  content.progress = {"4 of 11", false};
  content.cardWidth = 280;
  content.cardHeight = 120;
  content.pointerEdge = edge;
  content.pointerX = pointerX;
  content.pointerY = pointerY;
  content.showsPointer = true;
  content.canGoBack = true;
  content.canGoNext = true;
  return content;
}

// Returns the path's corners in drawing order. A comparison with this list therefore also fails
// when the same triangle starts at another corner or runs the other way round.
std::vector<QPointF> corners(const QPainterPath& path) {
  std::vector<QPointF> points;
  for (const QPolygonF& polygon : path.toSubpathPolygons()) {
    for (const QPointF& point : polygon) points.push_back(point);
  }
  // A closed polygon repeats its first corner.
  if (points.size() > 1 && points.front() == points.back()) points.pop_back();
  return points;
}

TEST(WorkspaceWalkthroughPointer, PointsAwayFromTheCardOnEachEdge) {
  struct Case {
    Edge edge;
    std::vector<QPointF> corners;
  };
  // The middle is at x = 10 + 21 / 2 = 20.5 and y = 20 + 12 / 2 = 26, and the far sides are at 31
  // and 32. Unequal sides and an offset origin make swapped axes or a forgotten origin show up.
  const QRectF rect(10, 20, 21, 12);
  const std::vector<Case> cases{
      {Edge::top, {{20.5, 20}, {31, 32}, {10, 32}}},
      {Edge::bottom, {{10, 20}, {31, 20}, {20.5, 32}}},
      {Edge::leading, {{10, 26}, {31, 20}, {31, 32}}},
      {Edge::trailing, {{31, 26}, {10, 32}, {10, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.edge));
    EXPECT_EQ(corners(WorkspaceWalkthroughPointer{c.edge}.path(rect)), c.corners);
  }
  EXPECT_EQ(walkthroughCalloutColor(), QColor(119, 114, 154));
  EXPECT_EQ(walkthroughCalloutColor().alpha(), 255);
}

// Checks the pure geometry function without creating a card. The strip is 12 deep and lies on the
// pointer's side, the triangle is 21 along that side and 12 across it, and the total size grows by
// 12 in that direction only.
TEST(WorkspaceWalkthroughCalloutCard, PlacesTheStripAndTriangleOnThePointerEdge) {
  struct Case {
    const char* name;
    Content content;
    // Passed beside content.cardHeight, which stays 120: the card takes this measured height,
    // while the strip on a leading or trailing edge keeps the given one.
    double measuredHeight;
    QRectF card;
    std::optional<QRectF> strip;
    std::optional<QRectF> pointer;
    QSizeF size;
  };
  // The pointer position stays set although the pointer is off, so the case shows that
  // showsPointer alone removes both strip and triangle.
  Content plain = pointingContent(Edge::top, 140, 60);
  plain.showsPointer = false;
  // The triangle is centred on the pointer position: for pointerX 100 it starts at 100 - 10.5 =
  // 89.5. For pointerX 6 that would be -4.5, and it is held at 0 to stay on the strip. With a card
  // of 140 against a given 120, the strip starts at (140 - 120) / 2 = 10 and the triangle at 10 +
  // 50 - 10.5 = 49.5. With a card of 100 it is the card that moves down by 10, and the total
  // height stays 120.
  const std::vector<Case> cases{
      {"no pointer", plain, 130, {0, 0, 280, 130}, std::nullopt, std::nullopt, {280, 130}},
      {"top",
       pointingContent(Edge::top, 100, 0),
       130,
       {0, 12, 280, 130},
       QRectF(0, 0, 280, 12),
       QRectF(89.5, 0, 21, 12),
       {280, 142}},
      {"bottom",
       pointingContent(Edge::bottom, 40, 0),
       130,
       {0, 0, 280, 130},
       QRectF(0, 130, 280, 12),
       QRectF(29.5, 130, 21, 12),
       {280, 142}},
      {"top, pointer near the left side",
       pointingContent(Edge::top, 6, 0),
       130,
       {0, 12, 280, 130},
       QRectF(0, 0, 280, 12),
       QRectF(0, 0, 21, 12),
       {280, 142}},
      {"leading, card as tall as given",
       pointingContent(Edge::leading, 0, 50),
       120,
       {12, 0, 280, 120},
       QRectF(0, 0, 12, 120),
       QRectF(0, 39.5, 12, 21),
       {292, 120}},
      {"trailing, card as tall as given",
       pointingContent(Edge::trailing, 0, 92),
       120,
       {0, 0, 280, 120},
       QRectF(280, 0, 12, 120),
       QRectF(280, 81.5, 12, 21),
       {292, 120}},
      // Until the measured height is taken, the shorter of the two is centred on the other.
      {"leading, card taller than given",
       pointingContent(Edge::leading, 0, 50),
       140,
       {12, 0, 280, 140},
       QRectF(0, 10, 12, 120),
       QRectF(0, 49.5, 12, 21),
       {292, 140}},
      {"trailing, card shorter than given",
       pointingContent(Edge::trailing, 0, 50),
       100,
       {0, 10, 280, 100},
       QRectF(280, 0, 12, 120),
       QRectF(280, 39.5, 12, 21),
       {292, 120}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WorkspaceWalkthroughCalloutCardGeometry geometry =
        walkthroughCalloutCardGeometry(c.content, c.measuredHeight);
    EXPECT_EQ(geometry.card, c.card);
    // An empty optional equals only another empty one, so the case without a pointer fails if any
    // rectangle is returned, even an empty one.
    EXPECT_EQ(geometry.strip, c.strip);
    EXPECT_EQ(geometry.pointer, c.pointer);
    EXPECT_EQ(geometry.size, c.size);
  }
}

// The expected words are written out here instead of taken from the text constants, so a changed
// constant fails the test.
TEST(WorkspaceWalkthroughCalloutCard, BackAndNextTellWhyAndWhatTheyDo) {
  struct Case {
    const char* name;
    bool canGoBack;
    bool canGoNext;
    bool isFirstLesson;
    const char* backHint;
  };
  // Back is disabled in the first two cases, and only isFirstLesson decides which reason is given.
  // The last case disables Next alone, which must leave Back's hint unchanged.
  const std::vector<Case> cases{
      {"first lesson", false, true, true, "This is the first walkthrough lesson."},
      {"navigation blocked", false, false, false, "Finish the current sample operation to navigate."},
      {"later lesson", true, true, false, "Show the previous walkthrough instruction."},
      {"closing lesson", true, false, false, "Show the previous walkthrough instruction."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceWalkthroughCalloutCard card;
    Content content = pointingContent(Edge::top, 100, 0);
    content.canGoBack = c.canGoBack;
    content.canGoNext = c.canGoNext;
    content.progress.isFirstLesson = c.isFirstLesson;
    card.setContent(content);
    int backs = 0;
    int nexts = 0;
    card.setOnBack([&] { ++backs; });
    card.setOnNext([&] { ++nexts; });
    card.show();

    WorkspaceWalkthroughNavigationButton& back = card.backButton();
    WorkspaceWalkthroughNavigationButton& next = card.nextButton();
    EXPECT_EQ(back.hint().toStdString(), c.backHint);
    EXPECT_EQ(next.hint().toStdString(), "Skip this instruction and show the next step.");
    EXPECT_EQ(back.accessibleName().toStdString(), "Previous step");
    EXPECT_EQ(next.accessibleName().toStdString(), "Next step");
    EXPECT_EQ(back.objectName().toStdString(), "walkthrough.back");
    EXPECT_EQ(next.objectName().toStdString(), "walkthrough.next");
    EXPECT_EQ(back.symbol(), "chevron.left");
    EXPECT_EQ(next.symbol(), "chevron.right");
    EXPECT_EQ(back.isEnabled(), c.canGoBack);
    EXPECT_EQ(next.isEnabled(), c.canGoNext);
    EXPECT_EQ(back.size(), QSize(44, 44));

    // Asks the accessibility interface as a screen reader would, so the hint and the disabled
    // state are checked where they are read and not only on the widget.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&back);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Description).toStdString(), c.backHint);
    EXPECT_EQ(accessible->state().disabled, !c.canGoBack);

    // Both buttons are clicked in every case. A disabled button ignores the click, so its count
    // has to stay 0.
    QTest::mouseClick(&back, Qt::LeftButton);
    QTest::mouseClick(&next, Qt::LeftButton);
    EXPECT_EQ(backs, c.canGoBack ? 1 : 0);
    EXPECT_EQ(nexts, c.canGoNext ? 1 : 0);
  }
}

TEST(WorkspaceWalkthroughCalloutCard, ButtonsDimWhileDisabled) {
  WorkspaceWalkthroughNavigationButton button("chevron.left", QStringLiteral("Previous step"));
  struct Case {
    bool enabled;
    QColor symbol;
    QColor fill;
    QColor border;
  };
  // Disabling lowers only the alpha: 1 to 0.35 for the symbol, 0.16 to 0.08 for the fill and 0.3
  // to 0.14 for the border. QColor compares RGB channels at 16-bit precision, so an alpha first
  // rounded to 8 bits, such as 41/255 for 0.16, would not match.
  const std::vector<Case> cases{
      {true, QColor::fromRgbF(1, 1, 1, 1), QColor::fromRgbF(0, 0, 0, 0.16f), QColor::fromRgbF(1, 1, 1, 0.3f)},
      {false, QColor::fromRgbF(1, 1, 1, 0.35f), QColor::fromRgbF(0, 0, 0, 0.08f), QColor::fromRgbF(1, 1, 1, 0.14f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.enabled);
    button.setEnabled(c.enabled);
    EXPECT_EQ(button.symbolColor(), c.symbol);
    EXPECT_EQ(button.fillColor(), c.fill);
    EXPECT_EQ(button.borderColor(), c.border);
  }
}

TEST(WorkspaceWalkthroughCalloutCard, MeasuresItsWrappedInstructionAndReportsTheSize) {
  WorkspaceWalkthroughCalloutCard card;
  // Attached before the first setContent(), so that the very first size report is recorded too.
  QSignalSpy sizes(&card, &WorkspaceWalkthroughCalloutCard::cardSizeChanged);
  Content content = pointingContent(Edge::leading, 0, 60);
  card.setContent(content);
  const QSizeF oneLine = card.measuredCardSize();
  EXPECT_EQ(oneLine.width(), 280);
  // Stops the test here if nothing was reported, because last() must not be called on an empty
  // list.
  ASSERT_FALSE(sizes.isEmpty());
  EXPECT_EQ(sizes.last().at(0).toSizeF(), oneLine);

  content.message = QStringLiteral(
      "Drag the four selected apps onto the new page. They keep their order and land where you release them.");
  card.setContent(content);
  const QSizeF wrapped = card.measuredCardSize();
  EXPECT_EQ(wrapped.width(), 280);
  EXPECT_GT(wrapped.height(), oneLine.height());
  EXPECT_EQ(sizes.last().at(0).toSizeF(), wrapped);
  // A label taller than one line of its font shows that the text really wrapped, and that the
  // greater card height did not come from elsewhere.
  EXPECT_GT(card.messageLabel().height(), card.messageLabel().fontMetrics().height());

  // The card sits where the geometry says; the buttons in its lower right corner, 20 points in.
  EXPECT_EQ(QRectF(card.cardView().geometry()), card.calloutGeometry().card);
  // The face's rectangle starts at (0, 0) in its own coordinates, which are also those of the
  // buttons and the progress label placed on it.
  const QRect face = card.cardView().rect();
  EXPECT_EQ(card.nextButton().geometry().right(), face.right() - 20);
  EXPECT_EQ(card.nextButton().geometry().bottom(), face.bottom() - 20);
  // QRect::right() is the last pixel inside, one less than left plus width, hence the + 1 for two
  // buttons that touch without a gap. On the 280-wide face right() is 279, so Next ends at 259 and
  // starts at 216, and Back ends at 215.
  EXPECT_EQ(card.backButton().geometry().right() + 1, card.nextButton().geometry().left());
  EXPECT_TRUE(face.contains(card.progressLabel().geometry()));

  // The same content again measures nothing new.
  const qsizetype reported = sizes.size();
  card.setContent(content);
  // Whether Back is enabled changes colours and hint but not the size, so this must not cause a
  // report either.
  content.canGoBack = false;
  card.setContent(content);
  EXPECT_EQ(sizes.size(), reported);
}

TEST(WorkspaceWalkthroughCalloutCard, OffersTheInstructionAndProgressToAssistiveTechnology) {
  WorkspaceWalkthroughCalloutCard card;
  card.setContent(pointingContent(Edge::bottom, 100, 0));
  // The child count below skips invisible elements, and the children of a card that was never
  // shown would all be invisible.
  card.show();
  EXPECT_EQ(card.messageLabel().objectName().toStdString(), "walkthrough.instruction");
  EXPECT_EQ(card.messageLabel().accessibleName().toStdString(), "Click this app to pick it up.");
  EXPECT_EQ(card.messageLabel().text().toStdString(), "Click this app to pick it up.");
  // The card shows the bare count; only the accessible name puts "Step " before it.
  EXPECT_EQ(card.progressLabel().text().toStdString(), "4 of 11");
  EXPECT_EQ(card.progressLabel().accessibleName().toStdString(), "Step 4 of 11");
  // The labels leave clicks to the card; the instruction is shown as typed.
  EXPECT_TRUE(card.messageLabel().testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(card.progressLabel().testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(card.messageLabel().textFormat(), Qt::PlainText);

  // Only the card and its parts are accessible elements: the pointer strip is not.
  QAccessibleInterface* callout = QAccessible::queryAccessibleInterface(&card);
  ASSERT_NE(callout, nullptr);
  // Hidden widgets are still listed as children, so they are told apart by their state. A count of
  // 1 also means that the labels and buttons do not lie directly under the callout but deeper, on
  // the card.
  int visibleChildren = 0;
  for (int i = 0; i < callout->childCount(); ++i) {
    if (!callout->child(i)->state().invisible) ++visibleChildren;
  }
  EXPECT_EQ(visibleChildren, 1);
}

// Places the callouts in a row from left to right on one backdrop and saves the picture under
// `name` in the screenshot directory.
void writeCalloutScreenshot(const char* name, const std::vector<Content>& callouts) {
  // The practice window's dark backdrop, with a marker where each pointer should touch.
  QWidget backdrop;
  backdrop.setAutoFillBackground(true);
  QPalette palette = backdrop.palette();
  palette.setColor(QPalette::Window, QColor(22, 27, 40));
  backdrop.setPalette(palette);
  int x = 24;
  int height = 0;
  for (const Content& content : callouts) {
    // The backdrop owns the cards and deletes them when the function returns.
    auto* card = new WorkspaceWalkthroughCalloutCard(&backdrop);
    card->setContent(content);
    // Takes the measured height, as the overlay does.
    Content measured = content;
    // The wrapped height is known only after the card has had its content once, so the content is
    // set a second time with that height. Otherwise the strip on a leading or trailing edge would
    // keep the height of 120.
    measured.cardHeight = card->measuredCardSize().height();
    card->setContent(measured);
    card->move(x, 40);
    // No layout manages the backdrop, so each card has to be given its size by hand before its
    // width and height are used below.
    card->resize(card->sizeHint());
    x += card->width() + 40;
    height = std::max(height, card->height());
  }
  // After the last card x includes the gap of 40; taking off 16 leaves 24, the same margin as on
  // the left. One card 280 wide gives 24 + 280 + 40 - 16 = 328. The 80 added to the tallest card's
  // height leaves 40 above and below.
  backdrop.resize(x - 16, height + 80);
  backdrop.show();
  // Lets queued layout and notices finish before the widgets are rendered.
  for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
  // Twice the pixels with a device pixel ratio of 2 keeps the logical size and draws at double
  // resolution. The image's memory starts uninitialised; the backdrop's opaque background covers
  // all of it.
  QImage image(backdrop.size() * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  backdrop.render(&image);
  // Also succeeds when the directory already exists. The macro has to be a string literal, since
  // it is joined with "/" at compile time below.
  QDir().mkpath(QStringLiteral(TESSALOOM_SCREENSHOT_DIR));
  EXPECT_TRUE(image.save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/") + QString::fromUtf8(name)));
}

// Passes when both images can be saved; the pictures are not compared with anything, so a change
// in looks has to be judged by eye.
TEST(WorkspaceWalkthroughCalloutCard, Screenshots) {
  Content first = pointingContent(Edge::top, 0, 0);
  first.message = QStringLiteral("Click Read iPhone Layout to load the sample Home Screen.");
  first.progress = {"1 of 11", true};
  first.canGoBack = false;
  first.pointerX = 60;
  Content bottom = pointingContent(Edge::bottom, 220, 0);
  // Together with the first card's disabled Back, this puts both buttons' dimmed state into the
  // picture beside enabled ones.
  bottom.canGoNext = false;
  Content plain = pointingContent(Edge::top, 0, 0);
  plain.showsPointer = false;
  plain.message = QStringLiteral("You finished the walkthrough. Exit it whenever you are ready.");
  plain.progress = {"11 of 11", false};
  plain.canGoNext = false;
  writeCalloutScreenshot("walkthrough-callout-top-bottom.png", {first, bottom, plain});
  // These edges get a picture of their own, with pointers at different heights of 40 and 80 on the
  // card's side.
  writeCalloutScreenshot("walkthrough-callout-leading-trailing.png",
                         {pointingContent(Edge::leading, 0, 40), pointingContent(Edge::trailing, 0, 80)});
}

}  // namespace
}  // namespace tessaloom::ui::walkthrough
