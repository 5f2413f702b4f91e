/*
 * Drives a help button and its bubble through hovering, clicks, keys, window changes and the
 * owner's own requests, and checks when the bubble opens, where it sits and who is told that it
 * closed. The harness shows a window at a fixed screen position, so expected frames can be worked
 * out by hand, and a manual executor stands in for the clock, so delays pass only when a test
 * advances it. Closings the owner did not ask for are counted through onDismiss. A hover opens the
 * bubble unpinned, while a click or the owner opens it pinned, and the closing rules depend on
 * that difference.
 */
#include <gtest/gtest.h>

#include <QCursor>
#include <QDir>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPalette>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <memory>
#include <string>

#include "TessaloomApp/ui/canvas/qt/InfoHelpButton.h"
#include "platform/exec/ManualExecutor.h"

namespace tessaloom::ui::canvas {
namespace {

using std::chrono::milliseconds;

const QString kHelp = QStringLiteral("Swipes are estimated from the last 30 days of app use.");

// Counts the keys that reach it.
class KeyRecorder final : public QWidget {
 public:
  using QWidget::QWidget;
  int keys = 0;

 protected:
  // Accepting the key ends its journey here. The count shows whether a key got past the open
  // bubble to the window.
  void keyPressEvent(QKeyEvent* event) override {
    ++keys;
    event->accept();
  }
};

// A frameless window at a known place on the offscreen screen with one help button in it.
class HelpButtonHarness {
 public:
  explicit HelpButtonHarness(QRect windowFrame = {100, 100, 400, 300}, QPoint buttonAt = {50, 20},
                             QString help = kHelp) {
    window = std::make_unique<KeyRecorder>(nullptr);
    window->setWindowFlag(Qt::FramelessWindowHint);
    window->setGeometry(windowFrame);
    button = new HelpButton(executor, window.get());
    button->setGeometry(QRect(buttonAt, QSize(16, 16)));
    window->show();
    QCoreApplication::processEvents();
    value.title = QStringLiteral("Swipe estimate");
    value.help = std::move(help);
    value.onDismiss = [this] { ++dismissals; };
    button->updateView(value);
  }

  // There may be no panel at all, so the pointer is tested before the visibility.
  bool isOpen() const { return button->helpPanel() != nullptr && button->helpPanel()->isVisible(); }
  // The event goes straight to the button, at the centre of its 16 x 16 square, and is handled
  // before sendEvent returns. The real cursor does not move, so a test that depends on its
  // position has to set it.
  void hoverIn() {
    QEnterEvent enter(QPointF(8, 8), QPointF(8, 8), button->mapToGlobal(QPointF(8, 8)));
    QCoreApplication::sendEvent(button, &enter);
  }
  void hoverOut() {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button, &leave);
  }
  // Only isPresented changes; title, help and the dismissal counter stay as the constructor set
  // them.
  void present(bool presented) {
    value.isPresented = presented;
    button->updateView(value);
  }

  exec::ManualExecutor executor;
  std::unique_ptr<KeyRecorder> window;
  HelpButton* button = nullptr;
  InfoHelpButton value;
  int dismissals = 0;
};

TEST(InfoHelpButton, OpensOnlyWithTextAndRoom) {
  struct Case {
    std::string name;
    QRect window;
    QPoint button;
    QString help;
    bool opens;
  };
  // The numbers sit close to the limits. A button at y 238 leaves 300 - 8 - (238 + 16 + 4 + 9) =
  // 25 points below it. For the width, 8 points go on either side: a window of 56 leaves 40 and
  // stays closed, one of 57 leaves 41 and opens.
  const Case cases[] = {
      {"room below", {100, 100, 400, 300}, {50, 20}, kHelp, true},
      {"empty help text", {100, 100, 400, 300}, {50, 20}, QString(), false},
      // 300 - 8 inset - (250 + 16 + 4 + 9) = 13 points of room below, 250 - 13 - 8 above.
      {"too little room below, room above", {100, 100, 400, 300}, {50, 250}, kHelp, true},
      // 60 - 8 - (24 + 16 + 4 + 9) = -1 below, 24 - 4 - 9 - 8 = 3 above.
      {"too little room below and above", {100, 100, 400, 60}, {50, 24}, kHelp, false},
      // 74 - 8 - (45 + 16 + 4 + 9) = -8 below, 45 - 4 - 9 - 8 = 24 above: not enough either.
      {"exactly 24 points of room", {100, 100, 400, 74}, {50, 45}, kHelp, false},
      {"25 points of room", {100, 100, 400, 300}, {50, 238}, kHelp, true},
      {"available width of 40", {100, 100, 56, 300}, {20, 20}, kHelp, false},
      {"available width of 41", {100, 100, 57, 300}, {20, 20}, kHelp, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HelpButtonHarness harness(c.window, c.button, c.help);
    harness.hoverIn();
    EXPECT_EQ(harness.isOpen(), c.opens);
  }
}

TEST(InfoHelpButton, PlacesTheBubbleBelowTheButtonInsideTheWindow) {
  struct Case {
    std::string name;
    QPoint button;
    // In screen coordinates. The height of 0 is a filler and is not compared, since the real
    // height follows the text.
    QRect panel;
    double arrowX;
  };
  const Case cases[] = {
      // Centre 158: x = 158 - 150, kept 8 points inside the window's left edge at 100.
      {"near the left edge", {50, 20}, {108, 140, 300, 0}, 50},
      {"centred", {192, 20}, {150, 140, 300, 0}, 150},
      // Centre 484: the bubble ends 8 points inside the right edge at 500; the arrow still
      // points at the button.
      {"near the right edge", {376, 20}, {192, 140, 300, 0}, 292},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HelpButtonHarness harness({100, 100, 400, 300}, c.button);
    harness.hoverIn();
    ASSERT_TRUE(harness.isOpen());
    const HelpBubble& bubble = harness.button->helpPanel()->bubble();
    const QRect frame = harness.button->helpPanel()->frameGeometry();
    // The top is the same in each row: window 100 + button 20 + button height 16 + gap 4 = 140.
    EXPECT_EQ(frame.topLeft(), c.panel.topLeft());
    EXPECT_EQ(frame.width(), c.panel.width());
    // The panel is 9 points taller than its body, the same 9 that the room calculations above take
    // off.
    EXPECT_EQ(frame.height(), static_cast<int>(bubble.bodyHeight) + 9);
    EXPECT_FALSE(bubble.scrolls);
    // Measured from the panel's left edge: a button centre at 484 with the panel at 192 gives 292.
    EXPECT_DOUBLE_EQ(bubble.arrowX, c.arrowX);
  }
}

TEST(InfoHelpButton, ALongTextScrollsInABodyOfExactlyTheRoom) {
  QString longText;
  for (int i = 0; i < 40; ++i) longText += kHelp + QLatin1Char(' ');
  HelpButtonHarness harness({100, 100, 400, 300}, {50, 100}, longText);
  harness.hoverIn();
  ASSERT_TRUE(harness.isOpen());
  const HelpBubble& bubble = harness.button->helpPanel()->bubble();
  // 400 - 8 - (200 + 16 + 4 + 9)
  EXPECT_TRUE(bubble.scrolls);
  EXPECT_DOUBLE_EQ(bubble.bodyHeight, 163);
  // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge: 220 + 163
  // + 9 = 392, which is 8 points above the window's bottom at 400.
  EXPECT_EQ(harness.button->helpPanel()->frameGeometry().bottom() + 1, 392);
}

TEST(InfoHelpButton, HoverOutClosesAfterAQuarterSecondUnlessThePointerComesBack) {
  HelpButtonHarness harness;
  harness.hoverIn();
  ASSERT_TRUE(harness.isOpen());
  EXPECT_FALSE(harness.button->pinned());

  harness.hoverOut();
  // Still inside the quarter second, so coming back has to cancel the pending close; the full
  // second that follows would otherwise run it.
  harness.executor.advance(milliseconds(200));
  harness.hoverIn();
  harness.executor.advance(milliseconds(1000));
  EXPECT_TRUE(harness.isOpen());
  EXPECT_EQ(harness.dismissals, 0);

  harness.hoverOut();
  // One millisecond short of the delay, then exactly on it, to pin the limit at 250.
  harness.executor.advance(milliseconds(249));
  EXPECT_TRUE(harness.isOpen());
  harness.executor.advance(milliseconds(1));
  EXPECT_FALSE(harness.isOpen());
  EXPECT_EQ(harness.dismissals, 1);
}

TEST(InfoHelpButton, HoverOutLeavesTheBubbleOpenWhileThePointerIsOnIt) {
  HelpButtonHarness harness;
  harness.hoverIn();
  ASSERT_TRUE(harness.isOpen());
  // Moved before the hover-out, so the cursor is already over the panel whenever its position is
  // read.
  QCursor::setPos(harness.button->helpPanel()->frameGeometry().center());
  harness.hoverOut();
  harness.executor.advance(milliseconds(1000));
  EXPECT_TRUE(harness.isOpen());
  EXPECT_EQ(harness.dismissals, 0);
  // The cursor is shared by the whole process; left here, it could lie over the bubble of a later
  // test.
  QCursor::setPos(0, 0);
}

TEST(InfoHelpButton, APinnedBubbleIgnoresHoverOutAndEscapeClosesIt) {
  HelpButtonHarness harness;
  QTest::mouseClick(harness.button, Qt::LeftButton);
  ASSERT_TRUE(harness.isOpen());
  EXPECT_TRUE(harness.button->pinned());

  harness.hoverOut();
  harness.executor.advance(milliseconds(1000));
  EXPECT_TRUE(harness.isOpen());

  // A second click on the button itself keeps it open.
  QTest::mouseClick(harness.button, Qt::LeftButton);
  EXPECT_TRUE(harness.isOpen());
  EXPECT_EQ(harness.dismissals, 0);

  // Sent to the window and not to the bubble: an ordinary key must still reach the recorder while
  // the bubble is open, and Escape below must not.
  QTest::keyClick(harness.window.get(), Qt::Key_A);
  EXPECT_TRUE(harness.isOpen());
  EXPECT_EQ(harness.window->keys, 1);

  QTest::keyClick(harness.window.get(), Qt::Key_Escape);
  EXPECT_FALSE(harness.isOpen());
  EXPECT_FALSE(harness.button->pinned());
  EXPECT_EQ(harness.dismissals, 1);
  EXPECT_EQ(harness.window->keys, 1) << "Escape is swallowed";
}

TEST(InfoHelpButton, ClosesWithNoticeOnOutsideClicksAndWindowChanges) {
  struct Case {
    std::string name;
    std::function<void(HelpButtonHarness&)> act;
    bool closes;
  };
  const Case cases[] = {
      {"click elsewhere in the window",
       [](HelpButtonHarness& h) { QTest::mouseClick(h.window.get(), Qt::LeftButton, {}, QPoint(300, 250)); }, true},
      {"right click elsewhere",
       [](HelpButtonHarness& h) { QTest::mouseClick(h.window.get(), Qt::RightButton, {}, QPoint(300, 250)); }, true},
      {"click inside the bubble",
       [](HelpButtonHarness& h) { QTest::mouseClick(h.button->helpPanel(), Qt::LeftButton, {}, QPoint(150, 20)); },
       false},
      {"window moved", [](HelpButtonHarness& h) { h.window->move(120, 100); }, true},
      {"window resized", [](HelpButtonHarness& h) { h.window->resize(420, 300); }, true},
      {"window closed", [](HelpButtonHarness& h) { h.window->close(); }, true},
      {"window hidden", [](HelpButtonHarness& h) { h.window->hide(); }, true},
      // Qt tells of another application taking over only through this signal.
      {"application no longer active",
       [](HelpButtonHarness&) {
         // Only the signal is sent, so Qt's own application state does not change; the second
         // signal puts receivers back to active for the rows that follow.
         Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
         Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
       },
       true},
      {"button taken out of its window", [](HelpButtonHarness& h) { h.button->setParent(nullptr); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HelpButtonHarness harness;
    // A click pins the bubble, so no hover rule can close it and the outcome is down to the row's
    // action.
    QTest::mouseClick(harness.button, Qt::LeftButton);
    ASSERT_TRUE(harness.isOpen());
    c.act(harness);
    // Some window changes may reach the widgets as posted events, so these are delivered before
    // the result is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(harness.isOpen(), !c.closes);
    EXPECT_EQ(harness.dismissals, c.closes ? 1 : 0);
    // In the row that removes the button from its window nothing owns it any more, so it is
    // deleted here; in the other rows the window does that.
    if (!harness.button->parentWidget()) delete harness.button;
  }
}

TEST(InfoHelpButton, TheOwnerOpensPinnedAndClosesWithoutNotice) {
  HelpButtonHarness harness;
  harness.present(true);
  ASSERT_TRUE(harness.isOpen());
  EXPECT_TRUE(harness.button->pinned());
  harness.hoverOut();
  harness.executor.advance(milliseconds(1000));
  EXPECT_TRUE(harness.isOpen());

  // The owner asked for this closing itself, so onDismiss must stay silent; a notice would only
  // tell it what it already knows.
  harness.present(false);
  EXPECT_FALSE(harness.isOpen());
  EXPECT_EQ(harness.dismissals, 0);
  // The title and the help text also serve assistive technology, and they stay on the button after
  // the bubble has closed.
  EXPECT_EQ(harness.button->accessibleName(), QStringLiteral("Swipe estimate"));
  EXPECT_EQ(harness.button->accessibleDescription(), kHelp);
}

TEST(InfoHelpButton, Screenshot) {
  QString longText;
  for (int i = 0; i < 12; ++i) longText += kHelp + QLatin1Char(' ');
  struct Case {
    QString file;
    QPoint button;
    QString help;
  };
  const Case cases[] = {{QStringLiteral("info-help-bubble.png"), {60, 20}, kHelp},
                        {QStringLiteral("info-help-bubble-scrolling.png"), {340, 150}, longText}};
  for (const Case& c : cases) {
    HelpButtonHarness harness({100, 100, 400, 300}, c.button, c.help);
    QPalette backdrop = harness.window->palette();
    backdrop.setColor(QPalette::Window, QColor(0xE4, 0xE7, 0xEE));
    harness.window->setPalette(backdrop);
    harness.present(true);
    ASSERT_TRUE(harness.isOpen());
    HelpPanel* panel = harness.button->helpPanel();
    QImage image(harness.window->size(), QImage::Format_ARGB32_Premultiplied);
    harness.window->render(&image);
    QPainter painter(&image);
    // The panel is a window of its own and is missing from the window's rendering, so it is drawn
    // on top at the distance between the two frames: for the button at {60, 20} that is (108 -
    // 100, 140 - 100) = (8, 40). DrawChildren without DrawWindowBackground keeps the panel's
    // background from covering the picture around the bubble.
    panel->render(&painter, panel->frameGeometry().topLeft() - harness.window->frameGeometry().topLeft(), QRegion(),
                  QWidget::DrawChildren);
    painter.end();
    QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
    EXPECT_TRUE(image.save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/") + c.file));
  }
}

}  // namespace
}  // namespace tessaloom::ui::canvas
