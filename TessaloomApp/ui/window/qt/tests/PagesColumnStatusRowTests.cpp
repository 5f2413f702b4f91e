/*
 * Checks a status row widget inside a Qt window: its texts and accessibility data, which buttons
 * show and respond, its pixel layout, the cutting of long text and the life of its help bubble. A
 * harness builds the window and row, turns four flags into a status value whose callbacks append
 * to a log, and shows it; the tests then read the row back, or click it and compare the log. The
 * status has to be set and the Qt events processed before geometry or visibility is read. Two
 * further tests draw into images, one for the symbol painter and one that saves a screenshot.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "TessaloomApp/ui/qtbridge/SymbolIcons.h"
#include "TessaloomApp/ui/window/qt/PagesColumnStatusRow.h"
#include "platform/exec/ManualExecutor.h"

namespace tessaloom::ui::window {
namespace {

// The width of 520 set here is the base of the layout expectations below, such as 520 - 42 for the
// left edge of the last chevron.
struct StatusHarness {
  StatusHarness() {
    window = std::make_unique<QWidget>();
    QPalette background = window->palette();
    background.setColor(QPalette::Window, QColor(18, 22, 32));
    window->setPalette(background);
    window->setAutoFillBackground(true);
    // The window becomes the row's Qt parent and deletes it, so `row` stays a plain pointer that
    // must not be deleted here.
    row = new PagesColumnStatusRow(executor, window.get());
    row->setGeometry(0, 0, 520, PagesColumnStatusRow::kHeight);
    window->resize(520, PagesColumnStatusRow::kHeight);
  }
  // The flags map straight to the shown and enabled fields, while the texts stay fixed, so two
  // statuses from one harness differ only in those flags unless a test edits the result.
  PagesColumnStatus status(bool cancel, bool navigation, bool previous, bool next) {
    PagesColumnStatus status;
    status.helpTitle = "Reading your layout";
    status.helpText = "Reading your iPhone layout. Please wait.";
    status.readStatusText = "Reading…";
    status.cancelShown = cancel;
    status.navigationShown = navigation;
    status.previousEnabled = previous;
    status.nextEnabled = next;
    // The callbacks capture the harness itself, so a status made here must not be used after its
    // harness is gone.
    status.cancel = [this] { log.emplace_back("cancel"); };
    status.previous = [this] { log.emplace_back("previous"); };
    status.next = [this] { log.emplace_back("next"); };
    return status;
  }
  void show(const PagesColumnStatus& value) {
    row->setStatus(value);
    window->show();
    // Showing a widget posts layout and paint events; without this turn the tests could read
    // positions from before the layout ran.
    QCoreApplication::processEvents();
  }

  // Members are destroyed in reverse order, so the window and its row go before the executor the
  // row was given.
  exec::ManualExecutor executor;
  std::unique_ptr<QWidget> window;
  PagesColumnStatusRow* row = nullptr;
  std::vector<std::string> log;
};

TEST(PagesColumnStatusRow, ControlsCarryTheirOwnTexts) {
  StatusHarness harness;
  harness.show(harness.status(true, true, true, true));
  const PagesColumnStatusRow& row = *harness.row;
  EXPECT_EQ(row.cancelButton().text().toStdString(), "Cancel");
  EXPECT_EQ(row.cancelButton().accessibleName().toStdString(), "Cancel Read");
  EXPECT_EQ(row.cancelButton().toolTip().toStdString(),
            "Stop this Read. Your draft and earlier Read are kept, and the iPhone is not changed.");
  EXPECT_EQ(row.previousButton().accessibleName().toStdString(), "Previous pages");
  EXPECT_EQ(row.previousButton().accessibleDescription().toStdString(), "Show the previous Home Screen page.");
  EXPECT_EQ(row.nextButton().accessibleName().toStdString(), "Next pages");
  EXPECT_EQ(row.nextButton().accessibleDescription().toStdString(), "Show the next Home Screen page.");
  EXPECT_EQ(row.helpButton().accessibleName().toStdString(), "Reading your layout");
  EXPECT_EQ(row.helpButton().accessibleDescription().toStdString(), "Reading your iPhone layout. Please wait.");
  EXPECT_EQ(row.statusText().text().toStdString(), "Reading…");
  EXPECT_EQ(row.statusText().palette().color(QPalette::WindowText), QColor(178, 182, 192));
  EXPECT_EQ(row.statusText().font().pixelSize(), 12);
  // The label is queried as assistive technology would see it, which checks more than the widget's
  // own properties.
  QAccessibleInterface* text = QAccessible::queryAccessibleInterface(&row.statusText());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(QAccessible::Name).toStdString(), "Reading…");
  // Plain status text must not be offered as something to press: either it has no action
  // interface, or that interface lists no actions.
  EXPECT_TRUE(text->actionInterface() == nullptr || text->actionInterface()->actionNames().isEmpty());
  // Each button names itself to assistive technology; the chevron symbol adds nothing.
  for (QWidget* button : {static_cast<QWidget*>(&row.previousButton()), static_cast<QWidget*>(&row.nextButton())}) {
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(interface->role(), QAccessible::Button);
    EXPECT_EQ(interface->childCount(), 0);
  }
}

TEST(PagesColumnStatusRow, ShowsCancelAndTheChevronsOnDemandAndClicksReachTheirActions) {
  struct Case {
    const char* name;
    bool cancel, navigation, previous, next;
    std::vector<std::string> log;  // after clicking Cancel, previous and next where shown
  };
  const Case cases[] = {
      {"idle, every page fits", false, false, false, false, {}},
      {"a Read runs", true, false, false, false, {"cancel"}},
      {"first pages shown", false, true, false, true, {"next"}},
      {"middle pages shown", false, true, true, true, {"previous", "next"}},
      {"last pages shown during a Read", true, true, true, false, {"cancel", "previous"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatusHarness harness;
    harness.show(harness.status(c.cancel, c.navigation, c.previous, c.next));
    PagesColumnStatusRow& row = *harness.row;
    // isVisible() is true only when the parent window is shown too, which the harness has already
    // done.
    EXPECT_EQ(row.cancelButton().isVisible(), c.cancel);
    EXPECT_EQ(row.previousButton().isVisible(), c.navigation);
    EXPECT_EQ(row.nextButton().isVisible(), c.navigation);
    EXPECT_EQ(row.previousButton().isEnabled(), c.previous);
    EXPECT_EQ(row.nextButton().isEnabled(), c.next);
    // The symbol colour follows the enabled state, not visibility, so it is checked even in the
    // idle case where both chevrons are hidden.
    EXPECT_EQ(row.previousButton().symbolColor(), c.previous ? QColor(214, 216, 224) : QColor(114, 120, 135));
    EXPECT_EQ(row.nextButton().symbolColor(), c.next ? QColor(214, 216, 224) : QColor(114, 120, 135));
    for (QWidget* button : {static_cast<QWidget*>(&row.cancelButton()), static_cast<QWidget*>(&row.previousButton()),
                            static_cast<QWidget*>(&row.nextButton())}) {
      // A shown but disabled button is clicked too and must log nothing: with the first pages
      // shown, both chevrons get a click, yet the log holds just "next".
      if (button->isVisible()) QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_EQ(harness.log, c.log);
  }
}

TEST(PagesColumnStatusRow, LaysItsItemsOutInOneCentredRowWithTheChevronsAtTheEnd) {
  StatusHarness harness;
  harness.show(harness.status(true, true, true, true));
  const PagesColumnStatusRow& row = *harness.row;
  // A button 20 high in a row 42 high leaves 22, so 11 above and 11 below.
  EXPECT_EQ(row.helpButton().geometry(), QRect(0, 11, 20, 20));
  // The help button ends at 20 and a gap of 8 follows, which gives 28.
  EXPECT_EQ(row.statusText().x(), 28);
  // QRect counts its bottom edge as the last pixel inside, so a span from 0 to 41 has its integer
  // centre at 41 / 2 = 20.
  EXPECT_EQ(row.statusText().geometry().center().y(), 20);
  // QRect::right() is the last pixel inside the label, so 1 is added to reach its outer edge
  // before the gap of 8.
  EXPECT_EQ(row.cancelButton().x(), row.statusText().geometry().right() + 1 + 8);
  EXPECT_EQ(row.nextButton().geometry(), QRect(520 - 42, 0, 42, 42));
  // Counted from the right: 520 less one chevron, the gap and the other chevron puts it at x =
  // 428.
  EXPECT_EQ(row.previousButton().geometry(), QRect(520 - 42 - 8 - 42, 0, 42, 42));
}

TEST(PagesColumnStatusRow, ALongStatusIsCutToOneLine) {
  StatusHarness harness;
  PagesColumnStatus status = harness.status(true, true, true, true);
  status.readStatusText =
      "Read 14 May at 09:41 from the iPhone on the desk, with every page, folder and widget of its Home Screen "
      "and a great many apps";
  harness.show(status);
  const chrome::ElidedTextLabel& text = harness.row->statusText();
  EXPECT_TRUE(text.elided());
  // U+2026 is the single ellipsis character, not three full stops.
  EXPECT_TRUE(text.text().endsWith(QChar(0x2026)));
  // The accessible name keeps the whole status, so a screen reader loses nothing when the visible
  // text is cut.
  EXPECT_EQ(text.accessibleName().toStdString(), status.readStatusText);
  // The chevrons keep their place and size.
  EXPECT_EQ(harness.row->nextButton().geometry(), QRect(520 - 42, 0, 42, 42));
  EXPECT_LE(text.geometry().right(), harness.row->cancelButton().x());
}

TEST(PagesColumnStatusRow, NewStatusKeepsAnOpenHelpBubbleWhileItsTextsStayTheSame) {
  StatusHarness harness;
  // Window flags are changed before the window is shown, because changing them on a visible widget
  // hides it.
  harness.window->setWindowFlag(Qt::FramelessWindowHint);
  harness.window->setGeometry(100, 100, 520, 300);
  harness.show(harness.status(false, false, false, false));
  harness.window->activateWindow();
  QTest::mouseClick(&harness.row->helpButton(), Qt::LeftButton);
  QCoreApplication::processEvents();
  // Work queued on the manual executor runs only when driven, so it is drained before the bubble
  // is looked for.
  harness.executor.runUntilIdle();
  ASSERT_NE(harness.row->helpButton().helpPanel(), nullptr);
  // Cancel and the read status change here while the help title and text stay equal, so the open
  // bubble has to survive.
  PagesColumnStatus status = harness.status(true, false, false, false);
  status.readStatusText = "Reading page 2…";
  harness.row->setStatus(status);
  EXPECT_NE(harness.row->helpButton().helpPanel(), nullptr);
  // A changed help text must close the bubble, which would otherwise go on showing the old words.
  status.helpText = "Something else.";
  harness.row->setStatus(status);
  EXPECT_EQ(harness.row->helpButton().helpPanel(), nullptr);
  EXPECT_EQ(harness.row->helpButton().accessibleDescription().toStdString(), "Something else.");
}

TEST(PagesColumnStatusRow, ChevronAndPlusSymbolsAreOurOwnVectorIcons) {
  for (const char* name : {"chevron.left", "chevron.right", "plus"}) {
    SCOPED_TRACE(name);
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    // Starting fully transparent lets the alpha channel alone tell where the symbol was drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    ASSERT_TRUE(qtbridge::paintSymbol(painter, name, QRectF(0, 0, 48, 48), Qt::white));
    // The painter is ended before the pixels are read, so that drawing is finished.
    painter.end();
    // Every one of them crosses the middle row.
    int inked = 0;
    // Row 24 is the middle of the 48 rows; a pixel counts as inked from alpha 129 up, and at least
    // 3 are needed.
    for (int x = 0; x < 48; ++x) inked += image.pixelColor(x, 24).alpha() > 128 ? 1 : 0;
    EXPECT_GT(inked, 2);
  }
}

TEST(PagesColumnStatusRow, ScreenshotDuringARead) {
  StatusHarness harness;
  harness.show(harness.status(true, true, false, true));
  const QImage image = harness.window->grab().toImage();
  // mkpath() also succeeds when the directory already exists, so repeated runs work. The macro
  // must be a string literal, as it is joined to one below.
  QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
  EXPECT_TRUE(image.save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/pages-status-reading.png")));
}

}  // namespace
}  // namespace tessaloom::ui::window
