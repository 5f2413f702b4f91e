/*
 * Drives a whole workspace window with the mouse and the wheel, and checks the widgets on screen
 * together with the draft behind them. Each test builds its own harness and works in row points,
 * which the harness turns into window pixels using the page row's magnification. Input goes in as
 * Qt events, and settle() must run before results are read, since model changes and window
 * refreshes are posted. Picking up and dropping take two separate clicks with free movement
 * between them, not a drag. Motion that needs time advances only when a test moves the manual
 * executor's clock.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/qt/CarriedItemMotionPresentation.h"
#include "TessaloomApp/ui/window/WorkspacePreferencesStore.h"
#include "TessaloomApp/ui/window/qt/WorkspaceWindow.h"
#include "TessaloomApp/ui/window/qt/tests/WorkspaceWindowHarness.h"
#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/editor/LayoutEditor.h"
#include "TessaloomLayout/model/PhoneContentGeometry.h"
#include "TessaloomLayout/reading/LiveCustomizationCoordinator.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePracticeFixtures.h"
#include "test-support/WorkspaceReadFixtures.h"

namespace tessaloom::ui::window {
namespace {

using model::Item;
using workspace::WorkspaceModel;

// The app in the first cell of the sample's first page, which the carrying test picks up.
const Item kNotes = Item::app("sample-notes");

TEST(WorkspaceWindow, ShowsTheSampleAtTheDefaultSizeAndAtTheSmallest) {
  struct Case {
    QSize size;
    const char* screenshot;
  };
  const std::vector<Case> cases = {
      {{1389, 820}, "window-sample-1389x820.png"},
      {{900, 512}, "window-sample-900x512.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screenshot);
    // Each case gets a fresh window, so nothing carries over from the larger size to the smaller
    // one.
    WindowHarness h(c.size);
    EXPECT_EQ(h.window->size(), c.size);
    ASSERT_TRUE(h.window->pageRow().composition());
    EXPECT_FALSE(h.window->startCard().isVisible());
    EXPECT_FALSE(h.window->banner().isVisible());
    EXPECT_TRUE(h.window->panel().isVisible());
    // Every visible page of the row has its cell, and the row fills its host.
    const editor::PageViewport viewport = h.column().effectiveViewport();
    // The total counts the sample's five pages at either size; only the visible count depends on
    // the width.
    EXPECT_EQ(viewport.totalCount(), 5);
    // Positions count from the viewport's start. With a start of 0 and two visible pages, for
    // example, positions 0 and 1 are looked up in the page order and each must have a visible
    // cell.
    for (int64_t position = viewport.startIndex(); position < viewport.startIndex() + viewport.visibleCount();
         ++position) {
      const std::string id = h.pageOrder()[static_cast<size_t>(position)];
      PageRowCellWidget* cell = h.window->pageRow().cell(id);
      ASSERT_NE(cell, nullptr) << id;
      EXPECT_TRUE(cell->isVisible()) << id;
    }
    h.screenshot(c.screenshot);
  }
}

TEST(WorkspaceWindow, AtTheSmallestSizeTheColumnIsWhatRemainsBesideThePanel) {
  WindowHarness h({900, 512});
  const WorkspaceWindowMetrics& metrics = h.window->metrics();
  EXPECT_TRUE(metrics.panelShown);
  // Of the window's 900, the column keeps 568, which leaves 332 for the panel and the space around
  // it. The canvas and the status row both have to take exactly the column's width.
  EXPECT_DOUBLE_EQ(metrics.columnWidth, 568);
  EXPECT_EQ(h.window->canvas().width(), 568);
  EXPECT_EQ(h.window->statusRow().width(), 568);
  // The panel stands right of the column, inside the window.
  const QRect panel = h.window->panel().geometry();
  EXPECT_GE(panel.left(), h.window->canvas().geometry().right());
  EXPECT_LE(panel.right(), 900);
}

// One notch of a mouse wheel at window point `at`, delivered as the window system delivers it.
void turnWheel(WindowHarness& h, QPoint at, int angle, Qt::KeyboardModifiers modifiers) {
  // Qt measures the angle in eighths of a degree, so 120 is one 15-degree notch. A negative angle
  // turns the wheel towards the user and scrolls down. There is no pixel delta and no scroll
  // phase, as with a plain mouse wheel.
  QWheelEvent wheel(QPointF(at), h.window->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, angle), Qt::NoButton,
                    modifiers, Qt::NoScrollPhase, false);
  // Delivered as it comes from the window system, so that it travels up from the widget under
  // the pointer until one takes it (sendEvent would make it a synthetic one, which does not).
  QSpontaneKeyEvent::setSpontaneous(&wheel);
  // The event is given to the native window with a window position, and Qt finds the widget under
  // that point itself.
  QCoreApplication::instance()->notify(h.handle(), &wheel);
  h.settle();
}

TEST(WorkspaceWindow, AtTheSmallestSizeTheWorkspaceScrollsToShowTheBankAndThePanelWhole) {
  WindowHarness h({900, 512});
  QScrollBar& bar = h.window->scrollBar();
  ASSERT_TRUE(bar.isVisible());
  // The thin dark bar over the right margin; the workspace keeps the window's whole width.
  EXPECT_FALSE(h.window->scrollArea().verticalScrollBar()->isVisible());
  EXPECT_EQ(h.window->scrollArea().widget()->width(), 900);
  EXPECT_LE(bar.width(), h.window->metrics().sideMargin);
  // QRect::right() is left + width - 1, so 899 means the bar touches the right edge of a window
  // 900 wide.
  EXPECT_EQ(bar.geometry().right(), 899);
  // Drawn dark over the workspace: its handle and its track below the handle.
  const QImage shown = h.window->grab().toImage();
  // With the workspace still at the top, y 20 falls on the handle and y 500, near the bottom of
  // the 512-high window, on the track.
  for (const int y : {20, 500}) {
    EXPECT_LT(shown.pixelColor(bar.geometry().center().x(), y).lightness(), 100) << y;
  }
  EXPECT_GT(bar.maximum(), 0);
  EXPECT_GE(h.window->panel().mapTo(h.window.get(), QPoint(0, 0)).y(), 0);
  h.screenshot("window-smallest-top.png");

  // The wheel over the pages, which cannot scroll themselves, scrolls the window.
  const QPoint at = h.atRow(h.cellCentre(0, 1, 2));
  // The point is a fixed window position, so the content moves under it while the wheel turns.
  // Notches past the end change nothing, because the bar's value stops at its maximum.
  for (int notch = 0; notch < 12; ++notch) turnWheel(h, at, -120, Qt::NoModifier);
  EXPECT_EQ(bar.value(), bar.maximum());
  // The visible bar and the scroll area's hidden one must agree, since the hidden one holds the
  // real scroll position.
  EXPECT_EQ(h.window->scrollArea().verticalScrollBar()->value(), bar.maximum());
  // A wheel turn without Ctrl must leave the magnification alone.
  EXPECT_DOUBLE_EQ(h.window->canvas().magnification(), 1);

  // Scrolled to the end, the App Bank and the panel stand whole in the window.
  const QRect window = h.window->rect();
  // Widgets sit in different parents, so each is mapped to window coordinates before it is
  // compared.
  const auto inWindow = [&](const QWidget& widget) {
    return QRect(widget.mapTo(h.window.get(), QPoint(0, 0)), widget.size());
  };
  EXPECT_TRUE(window.contains(inWindow(h.window->bankArea())));
  // The panel, taller than the window, shows its end.
  EXPECT_LE(inWindow(h.window->panel()).bottom(), window.bottom());
  // Lying within the window is not enough for the bank: the canvas's viewport could still clip it,
  // so it is checked against that as well.
  const QRect canvasView = inWindow(*h.window->canvas().viewport());
  EXPECT_TRUE(canvasView.contains(inWindow(h.window->bankArea())));
  h.screenshot("window-smallest-scrolled.png");

  // Ctrl with the wheel magnifies the canvas here too.
  turnWheel(h, inWindow(h.window->bankArea()).center(), 120, Qt::ControlModifier);
  EXPECT_GT(h.window->canvas().magnification(), 1);
  // An upward notch would move the bar away from its end if it also scrolled, so an unchanged
  // value shows that the zoom alone took it.
  EXPECT_EQ(bar.value(), bar.maximum());
}

TEST(WorkspaceWindow, OwnerTextsAreTheSystemsOwn) {
  WindowHarness h({900, 512});
  WorkspaceTopBar& bar = h.window->topBar();
  EXPECT_EQ(bar.titleLabel()->text(), QStringLiteral("Tessaloom"));
  chrome::WorkspaceToolbarButton& read = *bar.readButton();
  EXPECT_EQ(read.text(), QStringLiteral("Read iPhone Layout"));
  EXPECT_EQ(read.accessibleDescription(),
            QString::fromUtf8("Accepting a successful Read starts a new draft and a new starting layout. Use Menu for "
                              "read details and snapshot actions."));
  EXPECT_EQ(read.toolTip(), QString::fromUtf8("Accepting a new Read starts a new draft and a new starting layout. "
                                              "Empty spaces from your original Home Screen can\u2019t be recovered."));
  std::vector<std::string> titles;
  for (const chrome::WorkspaceToolbarButton* button : bar.buttons()) titles.push_back(button->text().toStdString());
  // The Read button is reached through readButton() and is not in this list, which holds the other
  // buttons in order.
  EXPECT_EQ(titles, (std::vector<std::string>{"Undo", "Reset to Start", "Apply to iPhone"}));

  // Five pages do not fit beside the panel at 900 wide: the chevrons are offered.
  PagesColumnStatusRow& status = h.window->statusRow();
  // The chevrons are only expected when some page is out of view, so this condition is checked
  // before them.
  ASSERT_LT(h.column().effectiveViewport().visibleCount(), 5);
  EXPECT_TRUE(status.previousButton().isVisible());
  EXPECT_TRUE(status.nextButton().isVisible());
  EXPECT_EQ(status.previousButton().accessibleName(), QStringLiteral("Previous pages"));
  EXPECT_EQ(status.nextButton().accessibleName(), QStringLiteral("Next pages"));
  EXPECT_FALSE(status.cancelButton().isVisible());

  // Cells are found by page id, while the spoken name and the title give the page's position
  // counted from 1.
  PageRowCellWidget* third = h.window->pageRow().cell("sample-home-three");
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->canvas().accessibleName(), QStringLiteral("Draft, page 3"));
  EXPECT_EQ(third->title().fullText(), QStringLiteral("Page 3"));
  EXPECT_EQ(h.window->pageRow().gapMarker().accessibleName(), QStringLiteral("Add blank page here"));

  // The rename begins in the draft and not in a widget. The row reacts during settle(), so the
  // field is looked up only afterwards.
  h.model->draft().beginPageRename("sample-home-two");
  h.settle();
  PageRowCellWidget* second = h.window->pageRow().cell("sample-home-two");
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second->renameField(), nullptr);
  EXPECT_TRUE(second->renameField()->isVisible());
  EXPECT_EQ(second->renameField()->accessibleName(), QStringLiteral("Page name"));
}

// One click moves the viewport by one page, from start 0 to 1 and back again. The start index is
// read from the viewport and not from where the cells are drawn, so the clock need not advance for
// the glide to finish.
TEST(WorkspaceWindow, TheChevronsPageThroughThePages) {
  WindowHarness h({900, 512});
  PagesColumnStatusRow& status = h.window->statusRow();
  ASSERT_EQ(h.column().effectiveViewport().startIndex(), 0);
  EXPECT_FALSE(status.previousButton().isEnabled());
  ASSERT_TRUE(status.nextButton().isEnabled());
  QTest::mouseClick(&status.nextButton(), Qt::LeftButton, {}, status.nextButton().rect().center());
  h.settle();
  EXPECT_EQ(h.column().effectiveViewport().startIndex(), 1);
  EXPECT_TRUE(status.previousButton().isEnabled());
  QTest::mouseClick(&status.previousButton(), Qt::LeftButton, {}, status.previousButton().rect().center());
  h.settle();
  EXPECT_EQ(h.column().effectiveViewport().startIndex(), 0);
}

TEST(WorkspaceWindow, ClicksAndMovesCarryAnAppToAnotherPageWithItsPictureUnderThePointer) {
  struct Case {
    double magnification;
    const char* screenshot;
  };
  const std::vector<Case> cases = {{1, "window-carrying-app.png"}, {2, "window-carrying-app-magnified.png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.magnification);
    WindowHarness h;
    ASSERT_GE(h.column().effectiveViewport().visibleCount(), 2);
    h.window->canvas().setMagnification(c.magnification, QPointF(0, 0));
    h.settle();
    // The harness multiplies row points by the page row's magnification, so the row has to follow
    // the canvas before any point is worked out. At 2, row x 100 lies 200 pixels into the row.
    ASSERT_DOUBLE_EQ(h.window->pageRow().magnification(), c.magnification);
    const Point notes = h.cellCentre(0, 0, 0);
    ASSERT_EQ(h.column().itemHitTest(notes), kNotes);
    // The second page's free cell at column 0, row 1.
    const Point target = h.cellCentre(1, 0, 1);

    // The pointer enters the window below the app first, so that the click does not come from an
    // unknown position.
    h.move({notes.x, notes.y + 100});
    h.click(notes);
    // The first click picks the app up and no button stays down, so the glide that follows is
    // plain movement.
    ASSERT_TRUE(h.model->draft().itemPickup.get());
    h.glide(notes, target);
    // The pointer stands on whole window pixels.
    const Point pointer = h.rowAt(h.atRow(target));
    EXPECT_EQ(h.model->draft().carriedPointerMotion.point().get(), pointer);

    // The carried picture lies over the page row, its grab point under the pointer.
    auto* overlay = h.window->pageRow().findChild<canvas::CarriedItemMotionPresentation*>();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    // The overlay covers the row from its origin and is as high as the magnified row, so the
    // picture's place inside it can be given in row points.
    EXPECT_EQ(overlay->mapTo(h.window.get(), QPoint(0, 0)), h.atRow({0, 0}));
    EXPECT_EQ(overlay->height(), std::lround(h.column().rowHeight() * c.magnification));
    const std::optional<CarriedOverlay> carried = h.column().carriedItemOverlay();
    ASSERT_TRUE(carried);
    const Point origin = overlay->origin();
    // The grab offset runs from the picture's origin to the spot that was grabbed, so the two add
    // up to the pointer. The tolerance only absorbs floating-point rounding.
    EXPECT_NEAR(origin.x + carried->grabOffset.x, pointer.x, 1e-9);
    EXPECT_NEAR(origin.y + carried->grabOffset.y, pointer.y, 1e-9);
    if (c.screenshot) h.screenshot(c.screenshot);

    // The second click drops the app. It must then be gone from the first page as well as present
    // on the second, so that the move leaves no copy behind.
    h.click(target);
    EXPECT_FALSE(h.model->draft().itemPickup.get());
    EXPECT_EQ(testing::placementOn(h.layout(), "sample-home-one", kNotes), nullptr);
    const model::Placement* moved = testing::placementOn(h.layout(), "sample-home-two", kNotes);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->cells.column, 0);
    EXPECT_EQ(moved->cells.row, 1);
  }
}

TEST(WorkspaceWindow, ClicksAndMovesCarryAPageToTheFrontAndTheFloatingPageSettles) {
  WindowHarness h;
  const int64_t visible = h.column().effectiveViewport().visibleCount();
  ASSERT_GE(visible, 2);
  // The second page's empty last row.
  const Point background = h.cellCentre(1, 3, 5);
  // The point has to hit the page but no item: an item there would be picked up in place of the
  // page.
  ASSERT_EQ(h.column().pageHitTest(background), "sample-home-two");
  ASSERT_EQ(h.column().itemHitTest(background), std::nullopt);

  h.move({background.x, background.y + 40});
  h.click(background);
  ASSERT_TRUE(h.model->draft().pagePickup.get());
  // The same cell on the first page, so the page is carried straight across to the front position.
  const Point front = h.cellCentre(0, 3, 5);
  h.glide(background, front);
  PageRowCellWidget* floating = h.window->pageRow().floatingPage();
  ASSERT_NE(floating, nullptr);
  EXPECT_EQ(floating->cell().pageID, "sample-home-two");
  EXPECT_EQ(h.window->pageRow().cell("sample-home-two"), nullptr) << "the held page floats instead";
  h.screenshot("window-carrying-page.png");

  h.click(front);
  EXPECT_FALSE(h.model->draft().pagePickup.get());
  // Only the carried page changes place, from index 1 to 0; the others keep their order.
  EXPECT_EQ(h.pageOrder(), (std::vector<std::string>{"sample-home-two", "sample-home-one", "sample-home-three",
                                                     "sample-home-four", "sample-home-five"}));
  // The dropped page glides home and then rejoins the row.
  EXPECT_NE(h.window->pageRow().floatingPage(), nullptr);
  // The glide runs on the executor's clock, which settle() alone does not move on. A whole second
  // is enough for it to end.
  h.harness.executor.advance(std::chrono::seconds(1));
  h.settle();
  EXPECT_EQ(h.window->pageRow().floatingPage(), nullptr);
  // The cell is looked up again by id, since the row had none for this page while it floated. Its
  // position 0 is spoken as page 1.
  PageRowCellWidget* home = h.window->pageRow().cell("sample-home-two");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(home->cell().position, 0);
  EXPECT_EQ(home->canvas().accessibleName(), QStringLiteral("Draft, page 1"));
}

TEST(WorkspaceWindow, AHoveredGapShowsThePlusMarkerAndAClickOnItInsertsAPage) {
  WindowHarness h;
  PageRowView& row = h.window->pageRow();
  EXPECT_FALSE(row.gapMarker().isVisible());
  // Index 1 is the gap between the first and the second page: a page inserted there takes index 1.
  const Rect marker = h.column().insertionMarkerFrame(1);
  const Point centre{marker.midX(), marker.midY()};

  // The pointer starts well below the marker, so the hover comes from moving onto it.
  h.move({centre.x, centre.y + 400});
  h.move(centre);
  EXPECT_EQ(h.column().hoveredInsertionIndex(), 1);
  EXPECT_TRUE(row.gapMarker().isVisible());
  EXPECT_TRUE(row.gapLine().isVisible());
  EXPECT_EQ(row.gapMarker().gap(), 1);
  // The marker is drawn where the column placed it.
  const QRect shown(row.gapMarker().mapTo(h.window.get(), QPoint(0, 0)), row.gapMarker().size());
  EXPECT_TRUE(shown.contains(h.atRow(centre)));
  h.screenshot("window-gap-marker.png");

  h.click(centre);
  // Five pages become six. The new one takes index 1, which pushes the old second page to index 2
  // and leaves the first where it was.
  ASSERT_EQ(h.layout().pages->size(), 6u);
  EXPECT_EQ((*h.layout().pages)[0].id, "sample-home-one");
  EXPECT_EQ((*h.layout().pages)[2].id, "sample-home-two");
  // This refers into the current layout and holds only while the draft is not edited again.
  const std::string& inserted = (*h.layout().pages)[1].id;
  EXPECT_EQ(h.model->draft().lastInsertedPageID.get(), inserted);
  EXPECT_TRUE((*h.layout().pages)[1].placements->empty());
  EXPECT_NE(row.cell(inserted), nullptr);
}

TEST(WorkspaceWindow, AHeldReadOffersCancelInTheStatusRowAndCancelEndsIt) {
  // With held Reads, the scripted reader finishes none by itself, so the Read stays under way
  // until Cancel is pressed.
  WindowHarness h({1389, 820}, true);
  PagesColumnStatusRow& status = h.window->statusRow();
  EXPECT_FALSE(status.cancelButton().isVisible());

  h.model->readSession().readIPhone();
  h.settle();
  // Both the reader and the model must report the Read as running before Cancel is tried;
  // otherwise the checks after it would pass without anything having been cancelled.
  ASSERT_EQ(h.reader->readsRunning(), 1);
  ASSERT_TRUE(h.model->isReadRunning());
  QPushButton& cancel = status.cancelButton();
  EXPECT_TRUE(cancel.isVisible());
  EXPECT_EQ(cancel.text(), QStringLiteral("Cancel"));
  EXPECT_EQ(cancel.accessibleName(), QStringLiteral("Cancel Read"));
  // The full text is compared because the label may show a shortened one when space is tight.
  EXPECT_EQ(status.statusText().fullText().toStdString(), h.model->readSession().readStatusText());
  h.screenshot("window-reading.png");

  QTest::mouseClick(&cancel, Qt::LeftButton, {}, cancel.rect().center());
  h.settle();
  EXPECT_FALSE(h.model->isReadRunning());
  // Cancelling has to reach the reader too, not just clear the model's running state.
  EXPECT_EQ(h.reader->readsRunning(), 0);
  EXPECT_FALSE(status.cancelButton().isVisible());
  // The layout read before stays.
  EXPECT_EQ(h.layout().pages->size(), 5u);
}

}  // namespace
}  // namespace tessaloom::ui::window
