#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/PhonePreview.h"
#include "TessaloomApp/ui/canvas/qt/MagnifiableCanvas.h"
#include "TessaloomApp/ui/canvas/qt/PageCanvasHost.h"
#include "TessaloomApp/ui/canvas/qt/PhonePreviewWidget.h"
#include "TessaloomApp/ui/canvas/qt/tests/PlainMagnifyingSurface.h"
#include "TessaloomApp/ui/canvas/tests/PointerFakes.h"
#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "platform/exec/ManualExecutor.h"

namespace tessaloom::ui::canvas {
namespace {

using testing::PlainMagnifyingSurface;
using testing::PointerScript;
using Lines = std::vector<std::string>;

PhonePreview hostSamplePage() {
  const model::Layout layout = workspace::makeWalkthroughSampleLayout();
  return PhonePreview::forPage(layout, layout.pages->front());
}

// Counts the presses (double-click events included) that reach a widget.
class PressCounter final : public QObject {
 public:
  int presses = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) ++presses;
    return false;
  }
};

// A window that can refuse to close, as one with unsaved changes might.
class RefusableWindow final : public QWidget {
 public:
  bool refuseClose = false;

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (refuseClose) {
      event->ignore();
    } else {
      event->accept();
    }
  }
};

// A menu as it would be shown: each action's text, whether it can be chosen and its tip.
struct ShownMenu {
  struct Entry {
    std::string title;
    bool enabled;
    std::string toolTip;
  };
  std::vector<Entry> entries;
  bool toolTipsVisible = false;
  QPoint at;
};

// A window whose magnifying canvas holds a column, and on it the page canvas host over a
// phone preview at (40, 30): document points are window points less (40, 30).
struct HostHarness {
  HostHarness() {
    window.resize(400, 700);
    surface->setGeometry(0, 0, 400, 700);
    column->resize(380, 1400);
    surface->setWidget(column);
    preview->setPreview(hostSamplePage());
    page = new PageCanvasHost(preview, executor, column);
    page->setContentSize({288, 608});
    page->setGeometry(40, 30, 288, 608);
    preview->installEventFilter(&counter);
    page->applyConfiguration(script.make());
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    activate(window);
    executor.runUntilIdle();
  }

  static void activate(QWidget& widget) {
    widget.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&widget));
  }
  QWindow* handle() { return window.windowHandle(); }
  void apply() {
    page->applyConfiguration(script.make());
    executor.runUntilIdle();
  }
  void click(QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseClick(handle(), button, modifiers, at);
    executor.runUntilIdle();
  }
  // Records every menu the host shows, and runs the action titled `choose`.
  void recordMenus(std::optional<QString> choose = std::nullopt) {
    page->canvasHost().setMenuPresenter([this, choose](QMenu& menu, QPoint at) {
      ShownMenu shown{{}, menu.toolTipsVisible(), at};
      for (QAction* action : menu.actions()) {
        shown.entries.push_back({action->text().toStdString(), action->isEnabled(), action->toolTip().toStdString()});
        if (choose && action->text() == *choose) action->trigger();
      }
      menus.push_back(shown);
    });
  }
  PointerEvent press(model::Point at) {
    PointerEvent event = testing::pointerEvent(PointerEventType::leftMouseDown, at);
    event.window = PointerEventAdapter::windowId(window);
    return event;
  }

  exec::ManualExecutor executor;
  PointerScript script;
  PressCounter counter;
  std::vector<ShownMenu> menus;
  RefusableWindow window;
  PlainMagnifyingSurface* surface = new PlainMagnifyingSurface(&window);
  QWidget* column = new QWidget;
  PhonePreviewWidget* preview = new PhonePreviewWidget(executor);
  PageCanvasHost* page = nullptr;
};

TEST(PageCanvasHost, ClickMoveClickCarriesAPageInDocumentPoints) {
  HostHarness h;
  h.script.pageUnder = "page-1";
  // Attached when shown: the canvas tracks the mouse.
  EXPECT_TRUE(h.preview->hasMouseTracking());

  h.click({140, 130});
  EXPECT_EQ(h.script.log, (Lines{"pickup page-1 100,100"}));
  // The router took the click: the page widget never saw it.
  EXPECT_EQ(h.counter.presses, 0);

  h.script.isCarrying = true;
  h.apply();
  QTest::mouseMove(h.handle(), {180, 230});
  h.executor.runUntilIdle();
  EXPECT_EQ(h.page->pointer().lastWindowPoint(), (model::Point{180, 230}));

  h.click({200, 250});
  // Every move is in document points: the window point less the column's offset (40, 30).
  EXPECT_EQ(h.script.log,
            (Lines{"pickup page-1 100,100", "move 100,100", "move 140,200", "move 160,220", "move 160,220", "drop"}));
  EXPECT_EQ(h.counter.presses, 0);

  QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
  EXPECT_TRUE(h.window.grab().save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/page_canvas_host.png")));
}

// Inside the magnifying canvas at 2x, scrolled: the router gets canvas points, and a carry
// cancelled with Escape returns the canvas to the zoom and scroll it had at the pickup.
TEST(PageCanvasHost, InTheMagnifiedCanvasPointsAreCanvasPointsAndEscapeRestoresTheView) {
  exec::ManualExecutor executor;
  PointerScript script;
  script.pageUnder = "page-1";
  QWidget window;
  window.resize(400, 400);
  auto* canvas = new MagnifiableCanvas(&window);
  canvas->setGeometry(0, 0, 400, 400);
  auto* column = new QWidget;
  canvas->setContent(column);
  canvas->setContentSize({400, 800});
  auto* preview = new PhonePreviewWidget(executor);
  preview->setPreview(hostSamplePage());
  auto* page = new PageCanvasHost(preview, executor, column);
  page->setContentSize({144, 304});
  page->applyConfiguration(script.make());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  canvas->setMagnification(2, QPointF(0, 0));
  // The window lays page rows out at their canvas frame, here (40, 30), times the magnification.
  page->setGeometry(80, 60, 288, 608);
  EXPECT_EQ(preview->size(), QSize(288, 608));
  canvas->scrollToOrigin({20, 10});
  executor.runUntilIdle();

  // Window (140, 140) is canvas (20 + 140 / 2, 10 + 140 / 2) = (90, 80): page point (50, 50).
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, {140, 140});
  executor.runUntilIdle();
  EXPECT_EQ(script.log, (Lines{"pickup page-1 50,50"}));

  script.isCarrying = true;
  page->applyConfiguration(script.make());
  executor.runUntilIdle();
  QTest::mouseMove(window.windowHandle(), {160, 180});
  executor.runUntilIdle();
  ASSERT_FALSE(script.log.empty());
  EXPECT_EQ(script.log.back(), "move 60,70");

  // The owner zooms out and scrolls during the carry, then presses Escape: the carry is
  // cancelled, the model ends it without a drop, and the canvas goes back to 2x at (20, 10).
  canvas->setMagnification(1, QPointF(0, 0));
  canvas->scrollToOrigin({0, 100});
  executor.runUntilIdle();
  script.log.clear();
  QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
  executor.runUntilIdle();
  EXPECT_NE(std::find(script.log.begin(), script.log.end(), "cancel"), script.log.end());
  // The router already put the canvas back as it cancelled.
  EXPECT_EQ(canvas->magnification(), 2);
  script.isCarrying = false;
  page->applyConfiguration(script.make());
  executor.runUntilIdle();
  EXPECT_EQ(canvas->magnification(), 2);
  EXPECT_EQ(canvas->origin(), QPointF(20, 10));
}

TEST(PageCanvasHost, PointsThePagePointerRegionAtItsDocumentView) {
  exec::ManualExecutor executor;
  PagePointerRegion region;
  auto* preview = new PhonePreviewWidget(executor);
  {
    PageCanvasHost page(preview, executor);
    page.setPagePointerRegion(&region);
    EXPECT_EQ(region.view.data(), preview);
    region.view = nullptr;
    // Every update points it again.
    PointerScript script;
    page.applyConfiguration(script.make());
    EXPECT_EQ(region.view.data(), preview);
  }
  // The view goes with the host, and the region lets go of it.
  EXPECT_EQ(region.view.data(), nullptr);
}

TEST(PageCanvasHost, ADoubleClickReachesTheRouterAsOneSecondClick) {
  HostHarness h;
  h.script.folderUnder = PageReorderPointerConfiguration::FolderHit{"folder-1", "page-1"};
  h.apply();
  QTest::mouseDClick(h.handle(), Qt::LeftButton, {}, {140, 130});
  h.executor.runUntilIdle();
  EXPECT_EQ(h.script.log, (Lines{"openFolder folder-1 page-1"}));
  EXPECT_EQ(h.counter.presses, 0);
}

TEST(PageCanvasHost, TracksThePointerOverTheCanvasAndKeepsMouseTrackingOn) {
  HostHarness h;
  // Qt drops a move to where the mouse already is; start off the canvas.
  QTest::mouseMove(h.handle(), {360, 660});
  QTest::mouseMove(h.handle(), {140, 130});
  h.executor.runUntilIdle();
  EXPECT_EQ(h.page->pointer().lastWindowPoint(), (model::Point{140, 130}));
  // Leaving the canvas with nothing held forgets the pointer.
  QTest::mouseMove(h.handle(), {360, 660});
  h.executor.runUntilIdle();
  EXPECT_EQ(h.page->pointer().lastWindowPoint(), std::nullopt);

  // Mouse tracking switched off while attached comes back on the next turn.
  h.preview->setMouseTracking(false);
  h.executor.runUntilIdle();
  EXPECT_TRUE(h.preview->hasMouseTracking());
}

TEST(PageCanvasHost, EscapeCancelsTheCarryAndOnlyTheCarry) {
  HostHarness h;
  QTest::keyClick(h.handle(), Qt::Key_Escape);
  h.executor.runUntilIdle();
  EXPECT_TRUE(h.script.log.empty());

  h.script.isCarrying = true;
  h.apply();
  QTest::keyClick(h.handle(), Qt::Key_Escape, Qt::ShiftModifier);
  h.executor.runUntilIdle();
  EXPECT_TRUE(h.script.log.empty());
  QTest::keyClick(h.handle(), Qt::Key_Escape);
  h.executor.runUntilIdle();
  EXPECT_EQ(h.script.log, (Lines{"cancel"}));
}

TEST(PageCanvasHost, ContextClicksOpenThePageMenu) {
  HostHarness h;
  h.script.pageContextUnder = PageReorderPointerConfiguration::PageContextHit{"page-1", false};
  h.apply();
  h.recordMenus(QStringLiteral("Delete Page"));
  h.click({140, 130}, Qt::RightButton);
  ASSERT_EQ(h.menus.size(), 1u);
  const ShownMenu& page = h.menus[0];
  ASSERT_EQ(page.entries.size(), 2u);
  EXPECT_EQ(page.entries[0].title, "Create Folder");
  EXPECT_EQ(page.entries[1].title, "Delete Page");
  EXPECT_TRUE(page.entries[0].enabled);
  EXPECT_TRUE(page.entries[1].enabled);
  EXPECT_TRUE(page.toolTipsVisible);
  EXPECT_EQ(page.at, h.window.mapToGlobal(QPoint(140, 130)));
  EXPECT_EQ(h.script.log, (Lines{"deletePage page-1"}));
  EXPECT_EQ(h.counter.presses, 0);

  // With apps held, a control click on the page: both items disabled, with their tips.
  h.script.log.clear();
  h.script.isCarrying = true;
  h.script.isItemCarrying = true;
  h.script.itemCarryID = crypto::Uuid::random();
  h.script.folderCreationReason = "Folders hold apps only.";
  h.apply();
  h.recordMenus(QStringLiteral("Delete Page"));
  h.click({140, 130}, Qt::LeftButton, Qt::ControlModifier);
  ASSERT_EQ(h.menus.size(), 2u);
  const ShownMenu& held = h.menus[1];
  ASSERT_EQ(held.entries.size(), 2u);
  EXPECT_FALSE(held.entries[0].enabled);
  EXPECT_EQ(held.entries[0].toolTip, "Folders hold apps only.");
  EXPECT_FALSE(held.entries[1].enabled);
  EXPECT_EQ(held.entries[1].toolTip, "Finish or cancel the held items before deleting a page.");
  // A disabled action does not run when triggered.
  for (const std::string& line : h.script.log) EXPECT_FALSE(line.starts_with("deletePage")) << line;
}

TEST(PageCanvasHost, FirstClickIntoAnInactiveWindowReachesTheRouterAndGoesOn) {
  HostHarness h;
  h.script.itemUnder = model::Item::app("com.example.mail");
  h.apply();
  QWidget other;
  other.resize(100, 100);
  other.show();
  HostHarness::activate(other);
  ASSERT_FALSE(h.window.isActiveWindow());

  h.click({140, 130});
  // The router heard at once that the window lost the keyboard, then took the click.
  EXPECT_EQ(h.script.log, (Lines{"cancelRename", "pickupItem app:com.example.mail 100,100"}));
  EXPECT_EQ(h.counter.presses, 1);
}

TEST(PageCanvasHost, ABlockedWindowLetsEventsPass) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<QWidget>(QWidget& window)> make;
  };
  const std::vector<Case> cases = {
      {"window-modal dialog",
       [](QWidget& window) {
         auto dialog = std::make_unique<QDialog>(&window);
         dialog->setWindowModality(Qt::WindowModal);
         return std::unique_ptr<QWidget>(std::move(dialog));
       }},
      {"tool window", [](QWidget& window) { return std::make_unique<QWidget>(&window, Qt::Tool); }},
  };
  for (const auto& c : cases) {
    HostHarness h;
    h.script.pageUnder = "page-1";
    h.script.isCarrying = true;
    h.apply();
    auto blocker = c.make(h.window);
    blocker->resize(50, 50);
    blocker->show();
    const WindowId window = PointerEventAdapter::windowId(h.window);
    EXPECT_TRUE(h.page->canvasHost().isWindowBlockedByPlatform(window)) << c.name;
    EXPECT_EQ(h.page->pointer().monitorEvent(h.press({140, 130})), Routing::pass) << c.name;
    PointerEvent escape = testing::keyEvent(KeyCode::escape);
    escape.window = window;
    EXPECT_EQ(h.page->pointer().monitorEvent(escape), Routing::pass) << c.name;
    EXPECT_TRUE(h.script.log.empty()) << c.name;

    blocker->hide();
    EXPECT_FALSE(h.page->canvasHost().isWindowBlockedByPlatform(window)) << c.name;
  }
}

TEST(PageCanvasHost, WheelAndPinchOverThePageGoToTheOuterCanvas) {
  HostHarness h;
  // Shorter than its page, so that the page's own scroll area could scroll if it were not passive.
  h.page->resize(288, 300);
  const QPointF at(140, 130);
  const QPointF global = h.window.mapToGlobal(at);
  QWheelEvent wheel(at, global, {}, {0, -240}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  // As from the window system: only such wheel events go on to a widget's parents.
  QSpontaneKeyEvent::setSpontaneous(&wheel);
  qApp->notify(h.handle(), &wheel);
  h.executor.runUntilIdle();
  EXPECT_GT(h.surface->verticalScrollBar()->value(), 0);
  EXPECT_EQ(h.page->scrollArea().verticalScrollBar()->value(), 0);

  // The router hands a pinch over the canvas to the magnifying canvas.
  QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at, at, global, 0.5,
                            {});
  QCoreApplication::sendEvent(h.handle(), &pinch);
  ASSERT_EQ(h.surface->pinches.size(), 1u);
  EXPECT_DOUBLE_EQ(h.surface->pinches[0].first, 0.5);
  EXPECT_EQ(h.surface->pinches[0].second, (model::Point{140, 130}));
}

TEST(PageCanvasHost, ClosingTheWindowCancelsTheCarryAndLetsGoOfIt) {
  HostHarness h;
  h.script.isCarrying = true;
  h.apply();
  ASSERT_TRUE(h.preview->hasMouseTracking());
  // A refused close changes nothing.
  h.window.refuseClose = true;
  h.window.close();
  QCoreApplication::processEvents();
  h.executor.runUntilIdle();
  EXPECT_TRUE(h.script.log.empty());
  EXPECT_TRUE(h.preview->hasMouseTracking());

  h.window.refuseClose = false;
  h.window.close();
  QCoreApplication::processEvents();
  h.executor.runUntilIdle();
  ASSERT_FALSE(h.script.log.empty());
  EXPECT_EQ(h.script.log.back(), "cancel");
  // Detached: the canvas's mouse tracking is what it was before.
  EXPECT_FALSE(h.preview->hasMouseTracking());
}

TEST(PageCanvasHost, LetsGoOfTheWindowWhenInactiveAndWhenDestroyed) {
  HostHarness h;
  h.script.pageUnder = "page-1";
  h.script.isWorkspaceActive = false;
  h.apply();
  // Mouse tracking given back, and clicks go straight to the page.
  EXPECT_FALSE(h.preview->hasMouseTracking());
  h.click({140, 130});
  EXPECT_TRUE(h.script.log.empty());
  EXPECT_EQ(h.counter.presses, 1);

  h.script.isWorkspaceActive = true;
  h.script.isCarrying = true;
  h.apply();
  EXPECT_TRUE(h.preview->hasMouseTracking());
  delete h.page;
  h.executor.runUntilIdle();
  // Tearing down cancels the carry, and the window's events no longer reach a router.
  EXPECT_EQ(h.script.log, (Lines{"cancel"}));
  QTest::mouseClick(h.handle(), Qt::LeftButton, {}, {140, 130});
  QTest::keyClick(h.handle(), Qt::Key_Escape);
  h.executor.runUntilIdle();
  EXPECT_EQ(h.script.log, (Lines{"cancel"}));
}

}  // namespace
}  // namespace tessaloom::ui::canvas
