#include <gtest/gtest.h>

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <optional>

#include "TessaloomApp/ui/canvas/qt/BankPointerRegion.h"

namespace tessaloom::ui::canvas {
namespace {

// An App Bank 200 x 400 in a 200 x 150 scroll area at (10, 20), with the region laid over it.
struct BankHarness {
  BankHarness() {
    window.resize(240, 200);
    scroll = new QScrollArea(&window);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setGeometry(10, 20, 200, 150);
    bank = new QWidget;
    bank->resize(200, 400);
    region = new BankPointerRegion(bank);
    region->setGeometry(0, 0, 200, 400);
    scroll->setWidget(bank);
  }
  QWidget window;
  QScrollArea* scroll = nullptr;
  QWidget* bank = nullptr;
  QPointer<BankPointerRegion> region;
};

TEST(BankPointerRegion, AnswersOnlyOverTheVisiblePartInDownwardCoordinates) {
  BankHarness harness;
  EXPECT_FALSE(harness.region->localPoint({50, 60}).has_value());
  harness.window.show();
  EXPECT_EQ(harness.region->localPoint({50, 60}), QPointF(40, 40));
  EXPECT_EQ(harness.region->localPoint({10, 20}), QPointF(0, 0));
  harness.scroll->verticalScrollBar()->setValue(100);
  EXPECT_EQ(harness.region->localPoint({50, 60}), QPointF(40, 140));
  // Inside the region but scrolled out of sight above and below the scroll area.
  EXPECT_FALSE(harness.region->localPoint({50, 15}).has_value());
  EXPECT_FALSE(harness.region->localPoint({50, 175}).has_value());
  // Outside the region altogether.
  EXPECT_FALSE(harness.region->localPoint({215, 60}).has_value());
  EXPECT_FALSE(harness.region->localPoint({5, 60}).has_value());
}

TEST(BankPointerRegion, MouseEventsPassThroughToTheBank) {
  BankHarness harness;
  harness.window.show();
  EXPECT_NE(harness.window.childAt(50, 60), harness.region.data());
  EXPECT_EQ(harness.window.childAt(50, 60), harness.bank);
  QTest::mouseClick(&harness.window, Qt::LeftButton, Qt::NoModifier, QPoint(50, 60));
  EXPECT_FALSE(harness.region->hasFocus());
  EXPECT_EQ(harness.region->focusPolicy(), Qt::NoFocus);

  // Once the App Bank is gone, the router's pointer to the region is null.
  delete harness.bank;
  EXPECT_TRUE(harness.region.isNull());
}

}  // namespace
}  // namespace tessaloom::ui::canvas
