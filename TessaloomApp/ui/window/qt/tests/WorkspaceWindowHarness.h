// A workspace window over an owner's model on the sample phone, for the window's tests: it
// drives the real model and window with the mouse through Qt's test events.
#pragma once

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QStyleHints>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/window/WorkspacePreferencesStore.h"
#include "TessaloomApp/ui/window/qt/WorkspaceWindow.h"
#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/editor/LayoutEditor.h"
#include "TessaloomLayout/model/PhoneContentGeometry.h"
#include "TessaloomLayout/reading/LiveCustomizationCoordinator.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePracticeFixtures.h"
#include "test-support/WorkspaceReadFixtures.h"

namespace tessaloom::ui::window {

// A context menu as the canvas showed it.
struct ShownMenu {
  struct Entry {
    std::string title;
    bool enabled = false;
    std::string toolTip;
  };
  std::vector<Entry> entries;
  // The menu as it draws itself.
  QImage picture;

  std::vector<std::string> titles() const {
    std::vector<std::string> titles;
    for (const Entry& entry : entries) titles.push_back(entry.title);
    return titles;
  }
  const Entry* entry(const std::string& title) const {
    const auto found =
        std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) { return entry.title == title; });
    return found == entries.end() ? nullptr : &*found;
  }
};

// A workspace window over an owner's model holding the sample phone's layout, on the
// harness's manual executor. The window is shown, active and drawn. With `heldReads`, the
// model's Reads go to a scripted reader that finishes none; otherwise to the sample phone.
class WindowHarness {
 public:
  explicit WindowHarness(QSize size = {1389, 820}, bool heldReads = false) {
    if (heldReads) {
      reader = std::make_shared<testing::ScriptedLiveReader>(harness.executor);
      workspace::WorkspaceModelDependencies dependencies = harness.dependencies();
      dependencies.isPracticeSession = false;
      dependencies.coordinator =
          std::make_shared<reading::LiveCustomizationCoordinator>(harness.executor, harness.pool, reader);
      model = harness.make(std::move(dependencies));
    } else {
      model = testing::makeSamplePhoneModel(harness, false);
    }
    model->readSession().capture.set(workspace::walkthroughSampleCustomization());
    model->draft().setEditor(editor::LayoutEditor(workspace::makeWalkthroughSampleLayout()));

    WorkspaceWindowSetup setup;
    setup.model = model;
    setup.executor = &harness.executor;
    setup.preferences = &preferences;
    setup.pool = &harness.pool;
    window = std::make_unique<WorkspaceWindow>(std::move(setup));
    window->resize(size);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    settle();
  }

  ~WindowHarness() {
    // A held Read ends as cancelled before the model goes.
    if (reader) reader->endAll();
    settle();
    // The panel's swipe comparison runs on the pool and ends on the executor: let it end
    // before either goes.
    EXPECT_TRUE(harness.runUntil([this] { return !window->comparisonRunning(); }));
  }

  // Lets the model's changes, the window's posted refreshes and Qt's events run out.
  void settle() {
    for (int turn = 0; turn < 4; ++turn) {
      harness.executor.runUntilIdle();
      QCoreApplication::processEvents();
    }
  }

  LeftWorkspaceColumn& column() const { return window->column(); }
  const model::Layout& layout() const { return model->draft().editor().get()->current(); }
  QWindow* handle() const { return window->windowHandle(); }

  // The window point of a row point of the page row.
  QPoint atRow(Point row) const {
    const double m = window->pageRow().magnification();
    return window->pageRow().mapTo(window.get(), QPointF(row.x * m, row.y * m).toPoint());
  }
  // The row point of a window point.
  Point rowAt(QPoint window) const {
    const double m = this->window->pageRow().magnification();
    const QPoint local = this->window->pageRow().mapFrom(this->window.get(), window);
    return {local.x() / m, local.y() / m};
  }
  // The row point at the centre of cell (`column`, `row`) of the page at row position `page`.
  Point cellCentre(int64_t page, int64_t column, int64_t row) const {
    const Rect cell = model::PhoneContentGeometry(layout(), false).cellFrame(column, row, 1, 1);
    return onPage(page, {cell.midX(), cell.midY()});
  }
  // The row point of a phone point of the page at row position `page`.
  Point onPage(int64_t page, Point phone) const {
    const double s = this->column().inputs().layoutScale;
    const Rect frame = this->column().rowGeometry().pageFrame(page, this->column().pageHeight());
    return {frame.x + s * phone.x, frame.y + s * phone.y};
  }

  // The window point of an App Bank point.
  QPoint atBank(Point bank) const {
    const double m = window->bankArea().magnification();
    return window->bankArea().mapTo(window.get(), QPointF(bank.x * m, bank.y * m).toPoint());
  }

  void click(Point row) { clickAt(atRow(row)); }
  void clickAt(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(handle(), button, {}, at);
    settle();
  }
  // Two clicks in one place within the double-click interval, the window catching up in
  // between as it would between a hand's two clicks.
  void doubleClickAt(QPoint at) {
    clickAt(at);
    // The test library spaces separate clicks further apart than the interval; the second
    // click follows the first at once instead.
    QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
    clickAt(at);
  }
  void pressAt(QPoint at) {
    QTest::mousePress(handle(), Qt::LeftButton, {}, at);
    settle();
  }
  void releaseAt(QPoint at) {
    QTest::mouseRelease(handle(), Qt::LeftButton, {}, at);
    settle();
  }
  void moveTo(QPoint at) {
    QTest::mouseMove(handle(), at);
    settle();
  }
  // Moves in steps between two window points, with whatever button is held.
  void glideTo(QPoint from, QPoint to, int steps = 6) {
    for (int step = 1; step <= steps; ++step) {
      const double t = static_cast<double>(step) / steps;
      moveTo(from + (to - from) * t);
    }
  }
  // Keeps the pointer still while the executor's clock runs on by `duration`, letting the
  // window's timers fire and its refreshes run as they would.
  void hold(std::chrono::milliseconds duration) {
    for (std::chrono::milliseconds passed{0}; passed < duration; passed += std::chrono::milliseconds(20)) {
      harness.executor.advance(std::chrono::milliseconds(20));
      settle();
    }
  }
  // Waits out the double-click interval that follows a click.
  void waitDoubleClickInterval() {
    hold(std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 40));
  }
  void move(Point row) {
    QTest::mouseMove(handle(), atRow(row));
    settle();
  }
  // Moves in steps from `from` to `to`, as a hand would.
  void glide(Point from, Point to, int steps = 6) {
    for (int step = 1; step <= steps; ++step) {
      const double t = static_cast<double>(step) / steps;
      move({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
  }

  // Records every context menu the canvas shows in `menus`, and chooses the entry titled
  // `choose` when there is one.
  void recordMenus(std::optional<std::string> choose = std::nullopt) {
    window->pageHost().canvasHost().setMenuPresenter([this, choose](QMenu& menu, QPoint) {
      ShownMenu shown;
      QAction* chosen = nullptr;
      for (QAction* action : menu.actions()) {
        shown.entries.push_back({action->text().toStdString(), action->isEnabled(), action->toolTip().toStdString()});
        if (choose && action->text().toStdString() == *choose) chosen = action;
      }
      shown.picture = menu.grab().toImage();
      menus.push_back(std::move(shown));
      if (chosen) chosen->trigger();
    });
  }

  // Replaces the draft with `edit` applied to it, as a new editing session.
  void editLayout(const std::function<void(model::Layout&)>& edit) {
    model::Layout edited = layout();
    edit(edited);
    model->draft().setEditor(editor::LayoutEditor(std::move(edited)));
    settle();
  }

  std::vector<std::string> pageOrder() const {
    std::vector<std::string> ids;
    for (const model::Page& page : *layout().pages) ids.push_back(page.id);
    return ids;
  }

  void screenshot(const char* name) const {
    QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
    EXPECT_TRUE(window->grab().save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/") + QString::fromUtf8(name)));
  }

  testing::WorkspaceHarness harness;
  InMemoryWorkspacePreferencesStore preferences;
  std::shared_ptr<testing::ScriptedLiveReader> reader;
  std::shared_ptr<workspace::WorkspaceModel> model;
  std::unique_ptr<WorkspaceWindow> window;
  std::vector<ShownMenu> menus;
};

}  // namespace tessaloom::ui::window
