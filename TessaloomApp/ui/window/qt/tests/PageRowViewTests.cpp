/*
 * Checks how the view lays out, names, masks, animates and edits a row of page cells. Most tests
 * build a composition from the sample layout, hand it to a harness that hosts the view in a plain
 * window, then change the composition or the row frame and read the resulting widgets back. What
 * the view asks of its owner arrives through callbacks, which the harness writes to a text log the
 * tests compare. Two kinds of time are involved: the row motion advances only with the manual
 * executor, while fades, glides and presses are awaited in real time through the Qt event loop.
 * Widgets need a QApplication, so one must exist before these tests run.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPalette>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/PhonePreview.h"
#include "TessaloomApp/ui/window/qt/PageRowView.h"
#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "platform/exec/ManualExecutor.h"

namespace tessaloom::ui::window {
namespace {

using canvas::PhonePreview;

// Keeps frame sizes within bounds while the requested scale may lie outside: 0.5 gives 0.65, 2
// stays 2, and 3 gives 2.5.
double limitedScale(double scale) { return std::clamp(scale, 0.65, 2.5); }

// One page of the sample layout as the pages column hands it to the row.
PageRowCell sampleCell(const model::Layout& layout, int64_t index, int64_t position, double x) {
  // Page indexes count from 0 and labels from 1. `at` throws for an index past the last page, and
  // a negative index fails the same way because the cast makes it huge.
  const model::Page& page = layout.pages->at(static_cast<size_t>(index));
  const std::string number = std::to_string(index + 1);
  // `layoutIndex` and `position` are separate because a carried page keeps its place in the layout
  // while it stands elsewhere in the row. A custom name replaces only the title; the placeholder
  // and the accessibility label keep the number.
  PageRowCell cell{.pageID = page.id,
                   .layoutIndex = index,
                   .position = position,
                   .x = x,
                   .preview = PhonePreview::forPage(layout, page),
                   .accessibilityLabel = "Draft, page " + number,
                   .title = page.customName.value_or("Page " + number),
                   .renamePlaceholder = "Page " + number};
  // A fixed colour makes previews comparable between tests, and lets a test that sets another
  // colour tell a newer preview from this one.
  cell.preview.folderSurfaceColor = canvas::Color{48, 57, 74, 1.0};
  return cell;
}

// The first `count` sample pages in layout order with three of them visible from the first,
// centred in a row 520 s' wide.
PageRowComposition sampleRow(const model::Layout& layout, int64_t count = 3, double scale = 1) {
  // `r` sizes all the frames, while the unclamped scale is passed on beside it, so the two differ
  // outside the range 0.65 to 2.5.
  const double r = limitedScale(scale);
  PageRowComposition row;
  row.size = {520 * r, 336 * r};
  row.scale = scale;
  row.rowScale = r;
  row.titleHeight = 16 * r;
  // The mask is three steps of 166 wide, a step being a 144 page and a 22 gap, and is centred. At
  // scale 1 it runs from (520 - 498) / 2 = 11 to 509.
  row.mask = {(520 * r - 166 * r * 3) / 2, 0, 166 * r * 3, 336 * r};
  // Three pages with two gaps between them take 476 at scale 1, so the first page starts at (520 -
  // 476) / 2 = 22. The following ones start at 188, 354, 520 and 686, which puts the fourth past
  // the mask's right edge at 509.
  const double originX = (520 * r - (144 * r * 3 + 22 * r * 2)) / 2;
  for (int64_t index = 0; index < count; ++index) {
    PageRowCell cell = sampleCell(layout, index, index, originX + 166 * r * static_cast<double>(index));
    // The slot measured from the row's origin rather than from the view, so x minus `fallbackX` is
    // the same origin for every cell built here.
    cell.fallbackX = 166 * r * static_cast<double>(index);
    cell.accessibilityHidden = index >= 3;
    row.cells.push_back(std::move(cell));
  }
  return row;
}

// Owns the window, the executor and the recorded callbacks for one view. The callbacks capture
// `this`, so a harness must stay where it was built.
struct RowHarness {
  explicit RowHarness(PageRowComposition row) {
    window = std::make_unique<QWidget>();
    QPalette background = window->palette();
    // A known, opaque background lets the screenshot test tell an empty slot from a drawn page by
    // colour alone.
    background.setColor(QPalette::Window, QColor(18, 22, 32));
    window->setPalette(background);
    window->setAutoFillBackground(true);
    view = new PageRowView(executor, window.get());
    // The actions go in before the first composition, so a row that starts out renaming can
    // already ask for its draft.
    view->setActions(actions());
    // The size is read before the row is moved into the view below. View and window both take the
    // row's own size, so one composed unit is one widget pixel unless a test resizes them.
    view->resize(QSizeF(row.size.width, row.size.height).toSize());
    window->resize(view->size());
    view->setComposition(std::move(row));
  }
  PageRowActions actions() {
    PageRowActions actions;
    actions.renameDraft = [this] { return draft; };
    // Stores the text as well as logging it, so a later commit logs what was typed last.
    actions.writeRenameDraft = [this](const std::string& text) {
      draft = text;
      log.push_back("write " + text);
    };
    actions.commitRename = [this] { log.push_back("commit " + draft); };
    actions.cancelRename = [this] { log.emplace_back("cancel"); };
    actions.insertPage = [this](int64_t gap) { log.push_back("insert " + std::to_string(gap)); };
    actions.beginRenamingPage = [this](const std::string& pageID) { log.push_back("rename " + pageID); };
    return actions;
  }
  // Qt events run first, so work they put on the executor is carried out in the same call. It does
  // not advance the executor's clock, so motions in progress need `advance`.
  void settle() {
    QCoreApplication::processEvents();
    executor.runUntilIdle();
  }

  model::Layout layout = workspace::makeWalkthroughSampleLayout();
  // Declared before the window because members are destroyed in reverse order: the window deletes
  // the view, its child, while the executor the view was built with still exists.
  exec::ManualExecutor executor;
  std::unique_ptr<QWidget> window;
  PageRowView* view = nullptr;
  std::string draft;
  std::vector<std::string> log;
};

// The row's frame at rest for a composition: its origin, and each cell's slot from it.
WorkspaceCanvasRowFrame restFrame(const PageRowComposition& row) {
  WorkspaceCanvasRowFrame frame;
  // Taking the first cell's fallback slot from its x gives the row's origin, 22 at scale 1, and
  // slots of 0, 166 and 332. The row must have at least one cell, since `front` on an empty vector
  // is undefined.
  frame.originX = row.cells.front().x - row.cells.front().fallbackX;
  for (const PageRowCell& cell : row.cells) frame.slots[cell.pageID] = cell.x - frame.originX;
  return frame;
}

// A row motion on the harness's executor that hands every frame to the view.
struct DrivenRow {
  // The handler keeps `this` and the view pointer, so the object must not be moved and must be
  // declared after its harness, to be destroyed first.
  DrivenRow(RowHarness& harness, const WorkspaceCanvasRowFrame& rest)
      : motion(harness.executor, std::make_shared<WorkspaceCanvasRowPresentation>(), {rest, false}) {
    PageRowView* view = harness.view;
    motion.setFrameHandler([this, view] { view->setRowFrame(motion.presentedFrame()); });
    // Gives the view the resting frame straight away, so it has one before the motion has moved
    // anything.
    view->setRowFrame(motion.presentedFrame());
  }
  WorkspaceCanvasRowMotion motion;
};

// The cast is explicit because turning fractional seconds into whole clock ticks can lose
// precision; anything finer than a tick is cut off.
exec::Clock::duration seconds(double value) {
  return std::chrono::duration_cast<exec::Clock::duration>(std::chrono::duration<double>(value));
}

// Built once and shared, so the IDs that `pageID` returns are the ones in rows made from this
// layout.
const model::Layout& sampleLayout() {
  static const model::Layout layout = workspace::makeWalkthroughSampleLayout();
  return layout;
}

std::string pageID(int64_t index) { return sampleLayout().pages->at(static_cast<size_t>(index)).id; }

TEST(PageRowView, CellsStandAtTheirXWithTheirCanvasAndTitleAtEveryScale) {
  struct Case {
    double scale;
    QSize cell;     // 144 s' × 336 s'
    QRect preview;  // the 144 × 304 page drawn at s
    QRect title;    // 144 s' × 16 s', 16 s' below the 304 s' canvas
    int titlePixels;
  };
  // At 0.5 the frame scale is 0.65: 144 * 0.65 = 93.6 becomes 94, 336 * 0.65 = 218.4 becomes 219,
  // and the title starts at 320 * 0.65 = 208. The page itself is 144 * 0.5 = 72 wide, and the 13
  // pixel font becomes 6.5, shown as 7.
  const Case cases[] = {
      {1, {144, 336}, {0, 0, 144, 304}, {0, 320, 144, 16}, 13},
      {2, {288, 672}, {0, 0, 288, 608}, {0, 640, 288, 32}, 26},
      // Below the row's smallest scale the frames stay at s' = 0.65 while the page and the
      // title font use s itself.
      {0.5, {94, 219}, {0, 0, 72, 152}, {0, 208, 94, 11}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    RowHarness harness(sampleRow(sampleLayout(), 3, c.scale));
    const PageRowComposition& row = *harness.view->composition();
    // The mask need not fall on whole pixels, so the strip is expected to cover each one it
    // touches. At 0.65 the mask starts at 7.15 and the strip at 7.
    EXPECT_EQ(harness.view->strip().geometry(),
              QRectF(row.mask.x, row.mask.y, row.mask.width, row.mask.height).toAlignedRect());
    ASSERT_EQ(harness.view->cells().size(), 3U);
    for (int64_t index = 0; index < 3; ++index) {
      const PageRowCellWidget* cell = harness.view->cell(pageID(index));
      ASSERT_NE(cell, nullptr);
      const double x = row.cells[static_cast<size_t>(index)].x;
      // Cells are children of the strip, so their x counts from the mask's left edge: at scale 1
      // the first stands at 22 - 11 = 11.
      EXPECT_EQ(cell->x(), static_cast<int>(std::lround(x - row.mask.x)));
      EXPECT_EQ(cell->y(), 0);
      EXPECT_EQ(cell->size(), c.cell);
      EXPECT_EQ(cell->preview().geometry(), c.preview);
      EXPECT_EQ(cell->title().geometry(), c.title);
      EXPECT_EQ(cell->title().font().pixelSize(), c.titlePixels);
    }
  }
}

TEST(PageRowView, TitlesAndCanvasNamesAreThePagesOwn) {
  RowHarness harness(sampleRow(sampleLayout()));
  for (int64_t index = 0; index < 3; ++index) {
    const PageRowCellWidget* cell = harness.view->cell(pageID(index));
    ASSERT_NE(cell, nullptr);
    const std::string number = std::to_string(index + 1);
    EXPECT_EQ(cell->title().text().toStdString(), "Page " + number);
    EXPECT_EQ(cell->title().accessibleName().toStdString(), "Page " + number);
    EXPECT_EQ(cell->canvas().accessibleName().toStdString(), "Draft, page " + number);
    EXPECT_EQ(cell->title().palette().color(QPalette::WindowText), QColor(178, 182, 192));
    EXPECT_EQ(cell->title().textFormat(), Qt::PlainText);
    // A cell has no rename field at all until its page is being renamed, rather than a hidden one.
    EXPECT_EQ(cell->renameField(), nullptr);
  }
}

TEST(PageRowView, ATitleThatDoesNotFitIsCutAtItsTail) {
  struct Case {
    std::string name;
    bool fits;
  };
  const Case cases[] = {
      {"Games", true},
      {"<b>Work</b>", true},  // plain text, never markup
      {"Everything I open on the way to work and back again", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageRowComposition row = sampleRow(sampleLayout());
    row.cells[1].title = c.name;
    RowHarness harness(std::move(row));
    const chrome::ElidedTextLabel& title = harness.view->cell(pageID(1))->title();
    // Shortening affects only the drawn text; the full name stays available to the label's users
    // and to assistive technology.
    EXPECT_EQ(title.fullText().toStdString(), c.name);
    EXPECT_EQ(title.accessibleName().toStdString(), c.name);
    if (c.fits) {
      EXPECT_EQ(title.text().toStdString(), c.name);
    } else {
      const QString shown = title.text();
      EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
      // With the ellipsis removed, what remains must be the beginning of the name, which rules out
      // a cut at the front or in the middle.
      EXPECT_TRUE(QString::fromStdString(c.name).startsWith(shown.chopped(1))) << shown.toStdString();
      EXPECT_LE(QFontMetricsF(title.font()).horizontalAdvance(shown), title.width());
    }
  }
}

TEST(PageRowView, PagesOutsideTheVisibleRangeAreMaskedAndHiddenFromAssistiveTechnology) {
  RowHarness harness(sampleRow(sampleLayout(), 5));
  // A widget in a window that was never shown reports itself invisible, so without this the
  // visible pages would fail the state check too.
  harness.window->show();
  harness.settle();
  const QRect strip = harness.view->strip().rect();
  for (int64_t index = 0; index < 5; ++index) {
    SCOPED_TRACE(index);
    PageRowCellWidget* cell = harness.view->cell(pageID(index));
    ASSERT_NE(cell, nullptr);
    const bool visible = index < 3;
    // The strip's bounds cut off what lies beyond the mask.
    EXPECT_EQ(strip.contains(cell->geometry()), visible);
    EXPECT_EQ(strip.intersects(cell->geometry()), visible);
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(cell);
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(interface->state().invisible, !visible);
    EXPECT_EQ(interface->childCount() > 0, visible);
  }
}

TEST(PageRowView, AMaskedPageComposesItsLatestPreviewOnceItComesIntoSight) {
  const canvas::Color marked{200, 40, 40, 1.0};
  RowHarness harness(sampleRow(sampleLayout(), 5));
  harness.window->show();
  harness.settle();
  PageRowCellWidget* fourth = harness.view->cell(pageID(3));
  ASSERT_NE(fourth, nullptr);
  // A visible page has its preview at once, while a masked one has none, which spares the work of
  // composing pages nobody sees.
  EXPECT_TRUE(harness.view->cell(pageID(0))->preview().preview());
  EXPECT_FALSE(fourth->preview().preview());

  // Still masked: the new preview waits.
  PageRowComposition row = sampleRow(sampleLayout(), 5);
  row.cells[3].preview.folderSurfaceColor = marked;
  harness.view->setComposition(row);
  EXPECT_FALSE(fourth->preview().preview());

  struct Case {
    const char* name;
    bool inVisibleRange;
  };
  // Two separate triggers are checked: being declared visible is enough on its own, and so is
  // sliding under the mask while still marked hidden.
  for (const Case& c : {Case{"brought into the visible range", true}, Case{"gliding through the mask", false}}) {
    SCOPED_TRACE(c.name);
    RowHarness moved(sampleRow(sampleLayout(), 5));
    moved.window->show();
    moved.settle();
    PageRowCellWidget* cell = moved.view->cell(pageID(3));
    ASSERT_FALSE(cell->preview().preview());
    DrivenRow driven(moved, restFrame(*moved.view->composition()));
    // The fourth page slides with the row's motion to where the first stands.
    PageRowComposition next = sampleRow(sampleLayout(), 5);
    // The fourth page's slot goes from 520 - 22 = 498 to 0, while the row's origin stays at 22.
    next.cells[3].x = next.cells[0].x;
    next.cells[3].accessibilityHidden = !c.inVisibleRange;
    next.cells[3].preview.folderSurfaceColor = marked;
    // The composition goes in before the motion gets its target, so the view already holds the new
    // preview when frames start to arrive.
    moved.view->setComposition(next);
    driven.motion.setTarget({restFrame(next), false});
    ASSERT_TRUE(driven.motion.isMoving());
    if (c.inVisibleRange) {
      ASSERT_TRUE(cell->preview().preview());
    } else {
      // The composed x is already 22, but the frame still presents the page at 520. The preview
      // follows where the page is shown, not where it is headed.
      EXPECT_FALSE(cell->preview().preview());
      // Half a second is longer than the 0.4 s slide, so this one step brings the motion to its
      // end.
      moved.executor.advance(seconds(0.5));
      ASSERT_FALSE(driven.motion.isMoving());
      EXPECT_DOUBLE_EQ(cell->shownX(), next.cells[0].x);
      ASSERT_TRUE(cell->preview().preview());
    }
    // The colour shows that the preview composed is the one handed over while the page was masked,
    // not the one the row began with.
    EXPECT_EQ(cell->preview().preview()->folderSurfaceColor, marked);
    EXPECT_FALSE(cell->preview().scene().elements.empty());
  }
}

TEST(PageRowView, TheRenameFieldReplacesTheTitleAndReturnOrEscapeEndsIt) {
  struct Case {
    Qt::Key key;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {Qt::Key_Return, {"write Page 2X", "write Page 2Xy", "commit Page 2Xy"}},
      {Qt::Key_Escape, {"write Page 2X", "write Page 2Xy", "cancel"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    PageRowComposition row = sampleRow(sampleLayout());
    row.cells[1].renaming = true;
    RowHarness harness(std::move(row));
    harness.draft = "Page 2";
    // The harness composed the row while the draft was still empty. Composing it again lets the
    // field pick up "Page 2".
    harness.view->setComposition(*harness.view->composition());
    harness.window->show();
    PageRowCellWidget* cell = harness.view->cell(pageID(1));
    ASSERT_NE(cell, nullptr);
    canvas::InlineNameField* field = cell->renameField();
    ASSERT_NE(field, nullptr);
    // Visibility is asked relative to the cell, which tests whether the title itself is hidden,
    // whatever the state of the window.
    EXPECT_FALSE(cell->title().isVisibleTo(cell));
    EXPECT_EQ(field->geometry(), cell->title().geometry());
    EXPECT_EQ(field->placeholderText().toStdString(), "Page 2");
    EXPECT_EQ(field->accessibleName().toStdString(), "Page name");
    EXPECT_EQ(field->text().toStdString(), "Page 2");
    // The same colour as the title's text, and the geometry matches as well, so starting a rename
    // does not make the name jump or change tone.
    EXPECT_EQ(field->palette().color(QPalette::Text), QColor(178, 182, 192));
    EXPECT_EQ(harness.view->cell(pageID(0))->renameField(), nullptr);

    // With the cursor at the end the keys append to the name. Each key writes the whole draft,
    // hence two entries before the commit or cancel.
    field->setCursorPosition(static_cast<int>(field->text().size()));
    QTest::keyClicks(field, QStringLiteral("Xy"));
    QTest::keyClick(field, c.key);
    harness.settle();
    EXPECT_EQ(harness.log, c.log);
  }
}

TEST(PageRowView, TheRenameFieldGoesWhenTheRenameEnds) {
  PageRowComposition row = sampleRow(sampleLayout());
  row.cells[0].renaming = true;
  RowHarness harness(row);
  ASSERT_NE(harness.view->cell(pageID(0))->renameField(), nullptr);
  // The same row is composed again with only the flag cleared, so the change in the cell comes
  // from the rename ending and nothing else.
  row.cells[0].renaming = false;
  harness.view->setComposition(row);
  harness.settle();
  EXPECT_EQ(harness.view->cell(pageID(0))->renameField(), nullptr);
  EXPECT_TRUE(harness.view->cell(pageID(0))->title().isVisibleTo(harness.view->cell(pageID(0))));
}

TEST(PageRowView, ATitleOffersRenamingToAssistiveTechnologyButLeavesDoubleClicksAlone) {
  RowHarness harness(sampleRow(sampleLayout()));
  harness.window->show();
  // A click on a title reaches the canvas router, which starts the rename; the title itself
  // answers no double click.
  QTest::mouseDClick(&harness.view->cell(pageID(2))->title(), Qt::LeftButton);
  EXPECT_TRUE(harness.log.empty());

  QAccessibleInterface* title = QAccessible::queryAccessibleInterface(&harness.view->cell(pageID(0))->title());
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(QAccessible::Name).toStdString(), "Page 1");
  ASSERT_NE(title->actionInterface(), nullptr);
  EXPECT_EQ(title->actionInterface()->actionNames(), QStringList{QStringLiteral("Rename page")});
  // Runs the action by name, as a screen reader would. The log is read right after, so the request
  // has to arrive before the call returns.
  title->actionInterface()->doAction(QStringLiteral("Rename page"));
  EXPECT_EQ(harness.log, (std::vector<std::string>{"rename " + pageID(0)}));
}

TEST(PageRowView, TheGapMarkerOffersToInsertABlankPageAtItsGap) {
  struct Case {
    const char* name;
    int64_t pages;
    std::optional<Rect> line;
    Rect marker;
    int64_t gap;
  };
  // The first page ends at 166 and the second starts at 188, so both line and marker are centred
  // on 177: 175.5 + 1.5 and 167 + 10. The marker's middle, 152, is half the canvas height of 304.
  // With no pages there is nothing to draw a line between, and the marker sits at 260, the middle
  // of the row.
  const Case cases[] = {
      {"between the first two pages", 3, Rect{175.5, 0, 3, 304}, Rect{167, 142, 20, 20}, 1},
      {"an empty layout", 0, std::nullopt, Rect{250, 142, 20, 20}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageRowComposition row = sampleRow(sampleLayout(), c.pages);
    row.insertionGap = InsertionGapPresentation{.gap = c.gap, .line = c.line, .marker = c.marker};
    RowHarness harness(std::move(row));
    const QWidget& line = harness.view->gapLine();
    InsertionMarker& marker = harness.view->gapMarker();
    // This window is never shown, so plain `isVisible` would be false throughout; `isVisibleTo`
    // asks only about the widgets below the view.
    EXPECT_EQ(line.isVisibleTo(harness.view), c.line.has_value());
    if (c.line) {
      // The line's 175.5 to 178.5 widens to the whole pixels 175 to 179.
      EXPECT_EQ(line.geometry(), QRectF(c.line->x, c.line->y, c.line->width, c.line->height).toAlignedRect());
      EXPECT_TRUE(line.testAttribute(Qt::WA_TransparentForMouseEvents));
    }
    ASSERT_TRUE(marker.isVisibleTo(harness.view));
    EXPECT_EQ(marker.geometry(), QRect(static_cast<int>(c.marker.x), static_cast<int>(c.marker.y), 20, 20));
    // Clicks reach the pointer router under the marker.
    EXPECT_TRUE(marker.testAttribute(Qt::WA_TransparentForMouseEvents));

    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(&marker);
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(interface->text(QAccessible::Name).toStdString(), "Add blank page here");
    ASSERT_NE(interface->actionInterface(), nullptr);
    ASSERT_EQ(interface->actionInterface()->actionNames().value(0), QAccessibleActionInterface::pressAction());
    // The press is animated like a click, and lands shortly after.
    interface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Waits in the real event loop, since the press does not depend on the manual executor, and
    // gives up after two seconds. The exact log afterwards also rules out a second insertion.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !harness.log.empty(); }, 2000));
    EXPECT_EQ(harness.log, (std::vector<std::string>{"insert " + std::to_string(c.gap)}));
  }
}

TEST(PageRowView, NoGapShowsWithoutOne) {
  PageRowComposition row = sampleRow(sampleLayout());
  row.insertionGap = InsertionGapPresentation{.gap = 1, .line = Rect{175.5, 0, 3, 304}, .marker = {167, 142, 20, 20}};
  RowHarness harness(row);
  row.insertionGap.reset();
  harness.view->setComposition(row);
  // Off screen the marker goes at once, with no fade to wait for.
  EXPECT_FALSE(harness.view->gapLine().isVisibleTo(harness.view));
  EXPECT_FALSE(harness.view->gapMarker().isVisibleTo(harness.view));
}

TEST(PageRowView, OnScreenTheMarkerFadesInAndOutWhereItStands) {
  PageRowComposition row = sampleRow(sampleLayout());
  RowHarness harness(row);
  harness.window->show();
  // The fade belongs to a window that is on screen, so the test waits for exposure before it
  // brings the gap in.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(harness.window.get()));
  InsertionMarker& marker = harness.view->gapMarker();

  row.insertionGap = InsertionGapPresentation{.gap = 1, .line = Rect{175.5, 0, 3, 304}, .marker = {167, 142, 20, 20}};
  harness.view->setComposition(row);
  EXPECT_TRUE(marker.isVisible());
  EXPECT_TRUE(marker.isPresented());
  // No events are processed between composing and these checks, so they see the very start of the
  // fade.
  EXPECT_TRUE(marker.isFading());
  EXPECT_LT(marker.opacity(), 1);
  EXPECT_TRUE(harness.view->gapLine().isVisible()) << "the line shows at once";
  EXPECT_TRUE(QTest::qWaitFor([&] { return !marker.isFading(); }));
  EXPECT_DOUBLE_EQ(marker.opacity(), 1);

  // Fading out, the marker stays where it was until it is gone.
  const QRect where = marker.geometry();
  row.insertionGap.reset();
  harness.view->setComposition(row);
  // Being presented is the wanted state and being visible the current one. They differ during a
  // fade-out, when the marker is still drawn but no longer wanted.
  EXPECT_FALSE(marker.isPresented());
  EXPECT_TRUE(marker.isVisible());
  EXPECT_EQ(marker.geometry(), where);
  EXPECT_FALSE(harness.view->gapLine().isVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return marker.isHidden(); }));
  EXPECT_DOUBLE_EQ(marker.opacity(), 0);

  // Back before a fade-out ends: it fades in again from where it was.
  row.insertionGap = InsertionGapPresentation{.gap = 1, .line = Rect{175.5, 0, 3, 304}, .marker = {167, 142, 20, 20}};
  harness.view->setComposition(row);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !marker.isFading(); }));
  row.insertionGap.reset();
  harness.view->setComposition(row);
  // The gap has to return while the fade-out is running, so nothing may process events between
  // here and the next composition.
  ASSERT_TRUE(marker.isFading());
  row.insertionGap = InsertionGapPresentation{.gap = 1, .line = Rect{175.5, 0, 3, 304}, .marker = {167, 142, 20, 20}};
  harness.view->setComposition(row);
  EXPECT_TRUE(marker.isPresented());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !marker.isFading(); }));
  EXPECT_TRUE(marker.isVisible());
  EXPECT_DOUBLE_EQ(marker.opacity(), 1);
}

// Page 2 held over the gap after page 3: the strip shows pages 1 and 3 with the held page's
// slot empty, and the held page floats at the pointer.
PageRowComposition midCarryRow(double floatingX) {
  PageRowComposition row = sampleRow(sampleLayout());
  row.cells.erase(row.cells.begin() + 1);
  // After the erase this is page 3. It moves from 354 to 188, closing up behind the held page and
  // leaving the third slot at 354 empty.
  row.cells[1].x = 188;
  row.cells[1].position = 1;
  row.floatingPage =
      FloatingPage{.cell = sampleCell(sampleLayout(), 1, 2, floatingX), .held = true, .animatesX = false};
  return row;
}

TEST(PageRowView, TheHeldPageIsDrawnOnceAsTheFloatingPage) {
  RowHarness harness(midCarryRow(300));
  PageRowCellWidget* floating = harness.view->floatingPage();
  ASSERT_NE(floating, nullptr);
  EXPECT_EQ(floating->cell().pageID, pageID(1));
  EXPECT_EQ(harness.view->cell(pageID(1)), nullptr);
  int drawn = 0;
  for (PageRowCellWidget* cell : harness.view->cells()) drawn += cell->cell().pageID == pageID(1) ? 1 : 0;
  EXPECT_EQ(drawn, 0);
  // Above the strip, outside its mask, at the pointer's x; it takes no pointer input.
  EXPECT_EQ(floating->parentWidget(), harness.view);
  // Its parent is the view and not the strip, so its x is 300 itself, without the mask's 11 taken
  // off.
  EXPECT_EQ(floating->geometry(), QRect(300, 0, 144, 336));
  EXPECT_TRUE(floating->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_NE(floating->graphicsEffect(), nullptr);
  EXPECT_EQ(floating->title().text().toStdString(), "Page 2");

  PageRowComposition settled = sampleRow(sampleLayout());
  // Dropping the page is just a composition without a floating page: the floating widget goes and
  // the strip has a cell for page 2 again.
  harness.view->setComposition(settled);
  EXPECT_EQ(harness.view->floatingPage(), nullptr);
  EXPECT_NE(harness.view->cell(pageID(1)), nullptr);
}

TEST(PageRowView, StripPagesStandWhereTheRowMotionPresentsThem) {
  RowHarness harness(sampleRow(sampleLayout()));
  const PageRowComposition row = *harness.view->composition();
  DrivenRow driven(harness, restFrame(row));
  // One page on: every page slides 166 points to the left over 0.4 s.
  WorkspaceCanvasRowFrame scrolled = restFrame(row);
  // Only the origin moves, from 22 to -144, and the slots stay as they are, so all pages shift
  // together.
  scrolled.originX -= 166;
  driven.motion.setTarget({scrolled, false});
  struct Sample {
    double after;     // seconds since the start
    double progress;  // of the slide
  };
  double elapsed = 0;
  // Halfway through the 0.4 s the slide has covered half its distance, so the first page stands at
  // 22 - 83 = -61. The last sample lies past the end, where the pages must stay put.
  for (const Sample& sample : {Sample{0, 0}, Sample{0.2, 0.5}, Sample{0.5, 1}}) {
    SCOPED_TRACE(sample.after);
    // `advance` takes a step, not a point in time, so the time already spent is subtracted: 0,
    // then 0.2, then 0.3 seconds.
    harness.executor.advance(seconds(sample.after - elapsed));
    elapsed = sample.after;
    for (const PageRowCell& cell : row.cells) {
      EXPECT_NEAR(harness.view->cell(cell.pageID)->shownX(), cell.x - 166 * sample.progress, 0.05) << cell.pageID;
    }
  }
  EXPECT_FALSE(driven.motion.isMoving());
  // A finished motion must leave nothing scheduled, or it would keep waking up for a row at rest.
  EXPECT_FALSE(harness.executor.hasPendingWork());

  // A page the frame has no slot for stands at its own slot from the frame's origin; without a
  // frame the pages stand at their composed x.
  harness.view->setRowFrame(WorkspaceCanvasRowFrame{10, {{pageID(0), 0}}});
  EXPECT_DOUBLE_EQ(harness.view->cell(pageID(0))->shownX(), 10);
  EXPECT_DOUBLE_EQ(harness.view->cell(pageID(1))->shownX(), 10 + 166);
  harness.view->setRowFrame(std::nullopt);
  EXPECT_DOUBLE_EQ(harness.view->cell(pageID(1))->shownX(), row.cells[1].x);
}

TEST(PageRowView, OnlyASettlingPageGlidesOnItsOwnOverFourTenthsOfASecond) {
  struct Case {
    const char* name;
    // Called twice per case, with 22 and then 354, to give the same row before and after the move.
    std::function<PageRowComposition(double)> row;  // the row with the moving page at x
    std::function<PageRowCellWidget*(PageRowView&)> moving;
    bool glides;
  };
  const Case cases[] = {
      // The row's motion moves the strip's pages; on its own a strip page jumps.
      {"a strip page",
       [](double x) {
         PageRowComposition row = sampleRow(sampleLayout());
         row.cells[0].x = x;
         return row;
       },
       [](PageRowView& view) { return view.cell(pageID(0)); }, false},
      {"the held page", [](double x) { return midCarryRow(x); }, [](PageRowView& view) { return view.floatingPage(); },
       false},
      {"the settling page",
       [](double x) {
         PageRowComposition row = midCarryRow(x);
         row.floatingPage->held = false;
         row.floatingPage->animatesX = true;
         return row;
       },
       [](PageRowView& view) { return view.floatingPage(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RowHarness harness(c.row(22));
    PageRowCellWidget* moving = c.moving(*harness.view);
    ASSERT_NE(moving, nullptr);
    EXPECT_DOUBLE_EQ(moving->shownX(), 22);
    harness.view->setComposition(c.row(354));
    // The widget has to be reused between compositions, since a new one would have no earlier
    // place to glide from.
    ASSERT_EQ(c.moving(*harness.view), moving);
    if (!c.glides) {
      EXPECT_FALSE(moving->gliding());
      EXPECT_DOUBLE_EQ(moving->shownX(), 354);
      continue;
    }
    EXPECT_TRUE(moving->gliding());
    // Somewhere on its way the page stands between the two places; frames may come late on a
    // loaded machine, so the glide is watched to its end rather than sampled at set times.
    bool seenBetween = false;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          // The margin of 10 at both ends keeps a page that is merely close to its start or its
          // goal from counting as seen on the way.
          seenBetween = seenBetween || (moving->shownX() > 22 + 10 && moving->shownX() < 354 - 10);
          return !moving->gliding();
        },
        5000));
    EXPECT_TRUE(seenBetween);
    EXPECT_DOUBLE_EQ(moving->shownX(), 354);
  }
}

TEST(PageRowView, ANewFloatingPageAppearsWhereItIsWithoutGliding) {
  RowHarness harness(sampleRow(sampleLayout()));
  PageRowComposition row = midCarryRow(250);
  row.floatingPage->held = false;
  row.floatingPage->animatesX = true;
  // The row had no floating page before, so although `animatesX` is set there is no earlier x to
  // glide from, and 250 applies at once.
  harness.view->setComposition(row);
  ASSERT_NE(harness.view->floatingPage(), nullptr);
  EXPECT_FALSE(harness.view->floatingPage()->gliding());
  EXPECT_DOUBLE_EQ(harness.view->floatingPage()->shownX(), 250);
}

TEST(PageRowView, NoCompositionEmptiesTheRow) {
  RowHarness harness(midCarryRow(300));
  // No composition at all differs from one without pages: an empty layout still offers its gap
  // marker, and here that is gone too.
  harness.view->setComposition(std::nullopt);
  EXPECT_TRUE(harness.view->cells().empty());
  EXPECT_EQ(harness.view->floatingPage(), nullptr);
  EXPECT_FALSE(harness.view->gapMarker().isVisibleTo(harness.view));
}

TEST(PageRowView, FollowsTheMagnificationOfTheCanvasAroundIt) {
  RowHarness harness(sampleRow(sampleLayout()));
  harness.window->resize(1040, 672);
  // Twice the composed size of 520 by 336. The composition keeps scale 1, so the doubling comes
  // from the view's size alone.
  harness.view->resize(1040, 672);
  harness.window->show();
  harness.settle();
  EXPECT_DOUBLE_EQ(harness.view->magnification(), 2);
  // The size hint stays at the composed size; if it grew with the view, the view could not tell
  // how far it is magnified.
  EXPECT_EQ(harness.view->sizeHint(), QSize(520, 336));
  const PageRowCellWidget* cell = harness.view->cell(pageID(1));
  // The second cell's place in the strip, 188 - 11 = 177, doubles to 354, and its font goes from
  // 13 to 26 pixels.
  EXPECT_EQ(cell->geometry(), QRect((188 - 11) * 2, 0, 288, 672));
  EXPECT_EQ(cell->title().font().pixelSize(), 26);
}

TEST(PageRowView, ScreenshotOfThreePagesWithOneCarried) {
  RowHarness harness(midCarryRow(300));
  harness.window->show();
  harness.settle();
  const QImage image = harness.window->grab().toImage();
  // Saving an image does not create folders, so the directory has to exist first. The macro must
  // be a string literal, because the file name below is joined to it at compile time.
  QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
  EXPECT_TRUE(image.save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/page-row-carrying.png")));
  // The empty slot of the held page shows the window behind, the floating page its canvas.
  EXPECT_EQ(image.pixelColor(354 + 130, 150), QColor(18, 22, 32));
  EXPECT_NE(image.pixelColor(300 + 72, 150), QColor(18, 22, 32));
}

}  // namespace
}  // namespace tessaloom::ui::window
