/*
 * Drives the how-to page in a shown window and checks its header, its rows, their clips and the
 * optimisation still. Each test fills a GuideResources folder and then builds a Page on it; the
 * tests of single rows find a row by its title and send it pointer, key or focus events. A row
 * gets its player from the factory that GuideResources hands out, and the FakePlayer made there
 * writes its calls to a shared log, which is compared with the expected order. Highlights and
 * scrolling may take time, so the tests wait for them, up to 5 seconds.
 */
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TessaloomApp/ui/chrome/qt/WorkspaceReduceMotion.h"
#include "TessaloomApp/ui/pages/qt/WorkspaceGuideView.h"
#include "test-support/TempDir.h"

namespace tessaloom::ui::shell {
namespace {

using Log = std::vector<std::string>;

// Writes each call to the log instead of playing anything. The log is shared with the test, so a
// "pause" can still be read once the row has closed its clip and clip() is null.
class FakePlayer final : public GuideClipPlayer {
 public:
  explicit FakePlayer(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  // Only the file name is logged, so the expected logs don't depend on the path of the temporary
  // folder.
  void loadLooping(const QUrl& url) override { log_->push_back("load " + url.fileName().toStdString()); }
  void mute() override { log_->push_back("mute"); }
  void play() override { log_->push_back("play"); }
  void pause() override { log_->push_back("pause"); }

 private:
  std::shared_ptr<Log> log_;
};

// Fixes the reduce-motion answer for one scope. The provider belongs to no single page, so the
// destructor clears it; otherwise the answer of one case would carry over into the next. Create it
// before the Page that is meant to see it.
class ReduceMotion {
 public:
  explicit ReduceMotion(bool reduce) {
    chrome::setWorkspaceReduceMotionProvider([reduce] { return reduce; });
  }
  ~ReduceMotion() { chrome::setWorkspaceReduceMotionProvider(nullptr); }
};

// What GuideResources puts in the place of the optimisation still: a real image, a file that can't
// be decoded, or no file.
enum class Still { valid, undecodable, missing };

// A HowTo folder holding the "move-app" clip (a stand-in file; the fake player never reads
// it) and, as asked, the optimisation still.
class GuideResources {
 public:
  explicit GuideResources(Still still = Still::valid) {
    testing::writeFile(folder() / "move-app.mp4", "a stand-in for a clip");
    if (still == Still::valid) {
      // Two bars of a comparison on a dark panel.
      QImage image(608, 380, QImage::Format_RGB32);
      image.fill(QColor(32, 40, 60));
      QPainter painter(&image);
      painter.fillRect(QRect(150, 80, 110, 260), QColor(120, 128, 150));
      painter.fillRect(QRect(350, 180, 110, 160), QColor(150, 162, 230));
      // Painting ends before the image is saved, so the file holds the finished picture.
      painter.end();
      saved_ = image.save(QString::fromStdString((folder() / "optimization-panel.png").string()));
    } else if (still == Still::undecodable) {
      // The file begins with the PNG signature but has no image data after it, so it exists and
      // looks like a PNG, yet decoding it fails.
      testing::writeFile(folder() / "optimization-panel.png", "\x89PNG\r\n\x1a\n not really");
    }
  }

  std::filesystem::path folder() const { return dir_.path(); }
  bool saved() const { return saved_; }
  WorkspaceGuideResources resources() const {
    // The factory holds its own share of the log, so the players of every page built from these
    // resources write to the same one.
    return {folder(), [log = log_] { return std::make_unique<FakePlayer>(log); }};
  }
  Log& log() const { return *log_; }

 private:
  testing::TempDir dir_;
  std::shared_ptr<Log> log_ = std::make_shared<Log>();
  // Stays true when no image is asked for, so a test can assert saved() for each Still; only a
  // failed save turns it false.
  bool saved_ = true;
};

// A guide in a frame window, shown and exposed by the time the constructor returns, so that layout
// and events work on real sizes. The frame's return callback counts in returns; an empty replay
// builds the guide without its replay button.
struct Page {
  explicit Page(WorkspaceGuideResources resources, std::function<void()> replay = {}, QSize size = {1100, 760})
      : frame(QStringLiteral("How to use Tessaloom"), [this] { ++returns; }) {
    guide = new WorkspaceGuideView(frame, std::move(replay), std::move(resources));
    frame.resize(size);
    frame.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
  }

  WorkspaceGuideRow& row(const char* title) const {
    WorkspaceGuideRow* found = guide->row(title);
    EXPECT_NE(found, nullptr) << title;
    return *found;
  }
  void save(const char* name) {
    // Layout requests travel up one widget per pass.
    for (int pass = 0; pass < 12; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    frame.grab().save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/") + QString::fromLatin1(name));
  }

  int returns = 0;
  WorkspacePageFrame frame;
  WorkspaceGuideView* guide;
};

// Sends the event straight to the row, so the real pointer need not be there and the row has
// handled it when the call returns. The point is mapped to the screen because the event carries a
// global position too.
void enter(QWidget& row) {
  QEnterEvent event(QPointF(20, 10), QPointF(20, 10), row.mapToGlobal(QPointF(20, 10)));
  QCoreApplication::sendEvent(&row, &event);
}

void leave(QWidget& row) {
  QEvent event(QEvent::Leave);
  QCoreApplication::sendEvent(&row, &event);
}

// Clicks at the point that enter() reports, so both agree on where the pointer is.
void click(QWidget& row) { QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(20, 10)); }

TEST(WorkspaceGuideView, TheHeaderOffersReplayOnlyWhenGivenAndTheColumnHoldsEveryTopic) {
  GuideResources files;
  int replays = 0;
  Page page(files.resources(), [&replays] { ++replays; });

  EXPECT_EQ(page.frame.returnButton().accessibleDescription(), QStringLiteral("Return to your Home Screen draft."));
  QTest::mouseClick(&page.frame.returnButton(), Qt::LeftButton);
  EXPECT_EQ(page.returns, 1);
  ASSERT_NE(page.guide->replayButton(), nullptr);
  EXPECT_EQ(page.guide->replayButton()->text(), QStringLiteral("Replay the walkthrough"));
  EXPECT_EQ(page.guide->replayButton()->height(), 38);
  QTest::mouseClick(page.guide->replayButton(), Qt::LeftButton);
  EXPECT_EQ(replays, 1);
  EXPECT_EQ(page.guide->scrollArea().objectName(), QStringLiteral("workspaceGuide.scroll"));
  EXPECT_TRUE(page.guide->introduction().text().startsWith(QStringLiteral("Edit the layout draft on your computer.")));
  // The column takes 760 points and is centred in the page.
  const QWidget* column = page.guide->introduction().parentWidget();
  EXPECT_EQ(column->width(), 760);
  const int left = column->mapTo(page.guide, QPoint(0, 0)).x();
  // Compares the space left and right of the column. In a guide 1100 wide both would be 170; at
  // 1101 they would be 170 and 171, which is why a difference of 1 passes.
  EXPECT_NEAR(left, page.guide->width() - left - 760, 1);
  size_t items = 0;
  for (const WorkspaceGuideTopic& topic : workspaceGuideTopics()) items += topic.items.size();
  EXPECT_EQ(page.guide->rows().size(), items);
  page.save("guide-page-top.png");

  // No replay function is passed here. Besides the null replayButton(), every button below the
  // frame is searched, so the text can't turn up on another button either.
  Page withoutReplay(files.resources());
  EXPECT_EQ(withoutReplay.guide->replayButton(), nullptr);
  for (const QAbstractButton* button : withoutReplay.frame.findChildren<QAbstractButton*>()) {
    EXPECT_NE(button->text(), QStringLiteral("Replay the walkthrough"));
  }
}

TEST(WorkspaceGuideView, HoverShowsTheClipAClickKeepsItOnlyUnderThePointerAndItStopsWhenItCloses) {
  GuideResources files;
  Page page(files.resources());
  WorkspaceGuideRow& row = page.row("Move an app");
  EXPECT_FALSE(row.showsClip());
  EXPECT_EQ(row.clip(), nullptr);

  enter(row);
  ASSERT_TRUE(row.showsClip());
  ASSERT_NE(row.clip(), nullptr);
  EXPECT_EQ(
      row.clip()->accessibleName(),
      QStringLiteral("Facebook is picked up with a click, moved over empty spaces and placed with a second click."));
  // The order matters: the player is muted before it is given a file, so the clip can't start with
  // sound.
  EXPECT_EQ(files.log(), (Log{"mute", "load move-app.mp4", "play"}));
  EXPECT_TRUE(QTest::qWaitFor([&row] { return row.highlight() == 1; }, 5000));
  page.save("guide-clip-open.png");

  // Three clicks take opened to true, false and true again. The pointer is still over the row, so
  // the second click doesn't hide the clip, and the third leaves an opened row for the leave below
  // to close.
  click(row);
  EXPECT_TRUE(row.state().opened);
  EXPECT_EQ(row.accessibleDescription(), QStringLiteral("Hides the clip."));
  click(row);
  EXPECT_FALSE(row.state().opened);
  EXPECT_TRUE(row.showsClip());
  click(row);

  // Leaving closes even the clip the click opened, and the closed clip is paused.
  leave(row);
  EXPECT_FALSE(row.showsClip());
  EXPECT_FALSE(row.state().opened);
  EXPECT_EQ(row.clip(), nullptr);
  EXPECT_EQ(files.log().back(), "pause");
  EXPECT_TRUE(QTest::qWaitFor([&row] { return row.highlight() == 0; }, 5000));

  // The next opening builds the clip afresh.
  files.log().clear();
  enter(row);
  EXPECT_EQ(files.log(), (Log{"mute", "load move-app.mp4", "play"}));
}

TEST(WorkspaceGuideView, AFocusedRowKeepsItsClipAndTheKeyboardTogglesIt) {
  GuideResources files;
  Page page(files.resources());
  // A widget has keyboard focus only in the active window, so without this step hasFocus() below
  // would fail.
  page.frame.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&page.frame));
  WorkspaceGuideRow& row = page.row("Move an app");
  EXPECT_EQ(page.row("Move a widget").focusPolicy(), Qt::NoFocus);

  row.setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(row.hasFocus());
  EXPECT_TRUE(row.showsClip());
  EXPECT_NE(row.clip(), nullptr);
  QTest::keyClick(&row, Qt::Key_Space);
  EXPECT_TRUE(row.state().opened);
  EXPECT_EQ(row.accessibleDescription(), QStringLiteral("Hides the clip."));
  // The pointer passing over closes what was opened; the focus keeps the clip.
  enter(row);
  leave(row);
  EXPECT_FALSE(row.state().opened);
  EXPECT_TRUE(row.showsClip());
  EXPECT_EQ(row.accessibleDescription(), QStringLiteral("Shows a short clip."));
  QTest::keyClick(&row, Qt::Key_Return);
  EXPECT_TRUE(row.state().opened);
  EXPECT_TRUE(QTest::qWaitFor([&row] { return row.highlight() == 1; }, 5000));
  page.save("guide-row-focused.png");

  // Opened from the keyboard, the clip stays when the focus moves on.
  page.frame.returnButton().setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(row.showsClip());
  // The key goes straight to the row, though the focus is elsewhere. By now neither pointer nor
  // focus holds the clip, so once Space clears opened nothing keeps it shown.
  QTest::keyClick(&row, Qt::Key_Space);
  EXPECT_FALSE(row.showsClip());
}

TEST(WorkspaceGuideView, RowsWithoutAClipOrItsFileOrAPlayerShowNoClip) {
  GuideResources files;
  Page page(files.resources());

  // No clip at all: no highlight, no toggling.
  WorkspaceGuideRow& plain = page.row("Move a widget");
  enter(plain);
  click(plain);
  EXPECT_FALSE(plain.showsClip());
  EXPECT_FALSE(plain.state().opened);
  EXPECT_EQ(plain.highlight(), 0);
  EXPECT_EQ(plain.accessibleDescription(), QString::fromStdString(plain.item().text));

  // A clip whose file is missing: the row still highlights, with nothing inside.
  WorkspaceGuideRow& missing = page.row("Swap two apps");
  enter(missing);
  EXPECT_TRUE(missing.showsClip());
  EXPECT_EQ(missing.clip(), nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&missing] { return missing.highlight() == 1; }, 5000));
  // GuideResources writes only move-app.mp4, so this row's clip has no file and the player gets no
  // calls.
  EXPECT_TRUE(files.log().empty());

  // Without a player no clip is shown either.
  Page silent(WorkspaceGuideResources{files.folder(), {}});
  WorkspaceGuideRow& row = silent.row("Move an app");
  enter(row);
  EXPECT_TRUE(row.showsClip());
  // The file is in the folder this time, but the player factory is empty, so the row opens without
  // a clip.
  EXPECT_EQ(row.clip(), nullptr);
}

TEST(WorkspaceGuideView, AClipPlaysByItselfUnlessMotionIsReducedWhenItWaitsForItsControl) {
  struct Case {
    bool reduceMotion;
    Log opened;
  };
  // The two logs differ only in the last call: with reduced motion the clip is muted and loaded
  // but not played.
  const Case cases[] = {{false, {"mute", "load move-app.mp4", "play"}}, {true, {"mute", "load move-app.mp4"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reduceMotion ? "reduced motion" : "full motion");
    ReduceMotion reduce(c.reduceMotion);
    GuideResources files;
    Page page(files.resources());
    WorkspaceGuideRow& row = page.row("Move an app");
    enter(row);
    ASSERT_NE(row.clip(), nullptr);
    EXPECT_EQ(files.log(), c.opened);
    if (!c.reduceMotion) {
      EXPECT_TRUE(row.clip()->playing());
      EXPECT_EQ(row.clip()->control(), nullptr);
      continue;
    }
    // Without animation the highlight is there at once.
    EXPECT_EQ(row.highlight(), 1);
    QAbstractButton* control = row.clip()->control();
    ASSERT_NE(control, nullptr);
    EXPECT_FALSE(row.clip()->playing());
    EXPECT_EQ(control->accessibleName(), QStringLiteral("Play"));
    page.save("guide-clip-reduced-motion.png");
    QTest::mouseClick(control, Qt::LeftButton);
    EXPECT_TRUE(row.clip()->playing());
    EXPECT_EQ(control->accessibleName(), QStringLiteral("Pause"));
    // The click on the control stays with the control; if it reached the row as well, it would
    // toggle opened.
    EXPECT_FALSE(row.state().opened);
    QTest::mouseClick(control, Qt::LeftButton);
    // The log still holds the calls from the opening, so the two clicks add "play" and "pause"
    // after them.
    EXPECT_EQ(files.log(), (Log{"mute", "load move-app.mp4", "play", "pause"}));
  }
}

TEST(WorkspaceGuideView, AnOpeningClipScrollsItsRowIntoView) {
  for (const bool reduceMotion : {false, true}) {
    SCOPED_TRACE(reduceMotion ? "reduced motion" : "full motion");
    ReduceMotion reduce(reduceMotion);
    GuideResources files;
    // The folder holds only the "move-app" clip by default, and this test needs a row further down
    // the page.
    testing::writeFile(files.folder() / "reorder-pages.mp4", "a stand-in for a clip");
    // The window is 600 high instead of the usual 760, which leaves less of the column in view at
    // the start.
    Page page(files.resources(), {}, QSize(1100, 600));
    QScrollBar& bar = *page.guide->scrollArea().verticalScrollBar();
    // The page has to start at the top, or the later check for a value above 0 would not show that
    // the opening scrolled it.
    ASSERT_EQ(bar.value(), 0);
    WorkspaceGuideRow& row = page.row("Reorder pages");
    enter(row);
    const QWidget& viewport = *page.guide->scrollArea().viewport();
    // Measures the row afresh on each poll, since its position changes with scrolling and its
    // height with the opening clip. The whole row must lie in the viewport, not just its title.
    const auto rowInView = [&] {
      const QRect frame(row.mapTo(&viewport, QPoint(0, 0)), row.size());
      return viewport.rect().contains(frame);
    };
    EXPECT_TRUE(QTest::qWaitFor(rowInView, 5000))
        << bar.value() << " of " << bar.maximum() << "; row at " << row.mapTo(&viewport, QPoint(0, 0)).y() << ", "
        << row.height() << " high in " << viewport.height();
    EXPECT_GT(bar.value(), 0);
    if (!reduceMotion) page.save("guide-clip-revealed.png");
  }
}

TEST(WorkspaceGuideView, TheStillShowsOnlyWhenItsFileLoads) {
  struct Case {
    Still still;
    bool shown;
  };
  for (const Case& c : {Case{Still::valid, true}, Case{Still::undecodable, false}, Case{Still::missing, false}}) {
    SCOPED_TRACE(static_cast<int>(c.still));
    GuideResources files(c.still);
    ASSERT_TRUE(files.saved());
    Page page(files.resources());
    WorkspaceGuideRow& row = page.row("Read the swipe estimate");
    // One comparison serves both outcomes: a still must be there for the decodable file and must
    // be absent for the other two.
    EXPECT_EQ(row.still() != nullptr, c.shown);
    if (!row.still()) continue;
    EXPECT_EQ(row.still()->width(), 304);
    // The image of 608 by 380 is shown at half size, 304 by 190, and the widget is 6 higher than
    // the picture.
    EXPECT_EQ(row.still()->height(), 6 + 190);
    enter(row);
    EXPECT_FALSE(row.showsClip());
    // Scrolls the row into view with 40 to spare above and below, so that the screenshot shows it.
    page.guide->scrollArea().ensureWidgetVisible(&row, 0, 40);
    page.save("guide-still.png");
  }
}

}  // namespace
}  // namespace tessaloom::ui::shell
