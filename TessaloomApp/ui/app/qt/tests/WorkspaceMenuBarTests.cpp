#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/app/qt/WorkspaceMenuBar.h"
#include "TessaloomApp/ui/app/qt/WorkspaceWalkthroughHost.h"
#include "TessaloomApp/ui/app/qt/WorkspaceWalkthroughHostState.h"
#include "TessaloomApp/ui/app/qt/tests/PracticeTestSupport.h"
#include "TessaloomApp/ui/canvas/qt/InlineNameField.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceMenuButton.h"
#include "TessaloomApp/ui/window/WorkspacePreferencesStore.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "test-support/DraftStoreFixtures.h"
#include "test-support/QtExecutorSettling.h"
#include "test-support/WorkspacePersistenceFixtures.h"
#include "test-support/WorkspacePracticeFixtures.h"

namespace tessaloom::ui::shell {
namespace {

using walkthrough::WorkspaceWalkthroughHost;
using walkthrough::WorkspaceWalkthroughHostState;

// The application's window as the shell builds it, on the harness's manual executor: a
// main window whose content is the walkthrough host over an owner's model with a Read
// loaded, and the menu bar over the window in front. The application's panels and Quit
// only log what they were asked.
class MenuBarHarness {
 public:
  MenuBarHarness() {
    liveModel = testing::makeSamplePhoneModel(harness, false);
    testing::loadRead(*liveModel, testing::sampleRead());
    state = WorkspaceWalkthroughHostState::make(standard, nullptr, [this] {
      return walkthrough::WorkspacePracticeSession::make(walkthrough::practiceServices(harness));
    });
    main = std::make_unique<QMainWindow>();
    walkthrough::WorkspaceWalkthroughHostSetup setup;
    setup.liveModel = liveModel;
    setup.state = state;
    setup.executor = &harness.executor;
    setup.pool = &harness.pool;
    setup.preferences = &standard;
    host = new WorkspaceWalkthroughHost(std::move(setup));
    main->setCentralWidget(host);

    WorkspaceMenuBar::Sources sources;
    sources.focusedWindow = [this] { return frontWindow(*host); };
    sources.application = [this] {
      WorkspaceMenuBarApplication application;
      application.panels.runAbout = [this] { log.push_back("about"); };
      application.panels.presentUpdateMessage = [this](const std::string& message) { log.push_back(message); };
      application.quit = [this] { log.push_back("quit"); };
      return application;
    };
    menus = std::make_unique<WorkspaceMenuBar>(*main->menuBar(), std::move(sources), zoom);
    menus->follow(&host->liveWindow());
    QObject::connect(host, &WorkspaceWalkthroughHost::practiceWindowChanged, menus.get(),
                     [this](window::WorkspaceWindow* practice) {
                       menus->follow(practice);
                       menus->refresh();
                     });
    main->resize(1389, 820);
    main->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    main->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(main.get()));
    settle();
  }

  ~MenuBarHarness() {
    menus.reset();
    main.reset();
    settle();
  }

  void settle() { tessaloom::testing::settleTurns(harness.executor); }

  void click(QAbstractButton& button) {
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    settle();
  }

  // Presses `key` with `modifiers` in the main window, as the keyboard would.
  void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(main->windowHandle(), key, modifiers);
    settle();
  }

  // The items of `menu` as the owner sees them now: "(title)" when disabled, hidden ones
  // and dividers left out.
  std::vector<std::string> seen(QMenu& menu) {
    menus->refresh();
    std::vector<std::string> items;
    for (const QAction* action : menu.actions()) {
      if (action->isSeparator() || !action->isVisible()) continue;
      const std::string title = action->text().replace(QStringLiteral("&&"), QStringLiteral("&")).toStdString();
      items.push_back(action->isEnabled() ? title : "(" + title + ")");
    }
    return items;
  }

  QAction* action(QMenu& menu, const std::string& title) {
    for (QAction* candidate : menu.actions()) {
      if (candidate->text() == chrome::WorkspaceMenuButton::actionText(title)) return candidate;
    }
    return nullptr;
  }

  // Opens `menu` under the menu bar, saves its picture and closes it again.
  void screenshot(QMenu& menu, const char* name) {
    menu.popup(main->mapToGlobal(QPoint(12, main->menuBar()->height())));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&menu));
    settle();
    QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
    EXPECT_TRUE(menu.grab().save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/") + QString::fromUtf8(name)));
    menu.hide();
    settle();
  }

  std::vector<std::string> pageNames() const {
    std::vector<std::string> names;
    for (const model::Page& page : *liveModel->draft().editor().get()->current().pages) {
      names.push_back(page.customName.value_or(""));
    }
    return names;
  }

  walkthrough::PrivateRuntimeFolder runtime;
  testing::WorkspaceHarness harness;
  window::InMemoryWorkspacePreferencesStore standard;
  std::shared_ptr<workspace::WorkspaceModel> liveModel;
  std::shared_ptr<WorkspaceWalkthroughHostState> state;
  canvas::CanvasZoomCommands zoom;
  std::unique_ptr<QMainWindow> main;
  WorkspaceWalkthroughHost* host = nullptr;
  std::unique_ptr<WorkspaceMenuBar> menus;
  std::vector<std::string> log;
};

const std::vector<std::string> kDisabledHelp = {
    "(How to use Tessaloom)", "(Interactive Walkthrough\u2026)", "(Help & Support\u2026)", "(Privacy\u2026)",
    "(AI Integration\u2026)", "Check for Updates\u2026",         "About Tessaloom"};

TEST(WorkspaceMenuBar, TheMenusFollowTheWindowInFront) {
  MenuBarHarness h;
  const std::vector<std::string> menuTitles = {"File", "Edit", "View", "Help"};
  std::vector<std::string> titles;
  for (const QAction* menu : h.main->menuBar()->actions()) titles.push_back(menu->text().toStdString());
  EXPECT_EQ(titles, menuTitles);

  // The welcome offer suspends the owner's window: it publishes nothing.
  ASSERT_NE(h.host->welcomeView(), nullptr);
  EXPECT_EQ(h.seen(h.menus->fileMenu()), (std::vector<std::string>{"(Restore\u2026)", "Quit"}));
  EXPECT_EQ(h.seen(h.menus->editMenu()), (std::vector<std::string>{"(Undo)", "(Redo)", "(Settings\u2026)"}));
  EXPECT_EQ(h.seen(h.menus->helpMenu()), kDisabledHelp);
  h.screenshot(h.menus->helpMenu(), "menu-help-suspended.png");

  // The owner's window in front, with an edit to undo.
  h.click(h.host->welcomeView()->goStraightButton());
  testing::editDraft(*h.liveModel);
  h.settle();
  EXPECT_EQ(h.seen(h.menus->fileMenu()), (std::vector<std::string>{"(Restore\u2026)", "Quit"}));
  EXPECT_EQ(h.seen(h.menus->editMenu()), (std::vector<std::string>{"Undo", "(Redo)", "Settings\u2026"}));
  EXPECT_EQ(h.seen(h.menus->helpMenu()),
            (std::vector<std::string>{"How to use Tessaloom", "Interactive Walkthrough\u2026", "Help & Support\u2026",
                                      "Privacy\u2026", "AI Integration\u2026", "Check for Updates\u2026",
                                      "About Tessaloom"}));
  EXPECT_EQ(h.action(h.menus->fileMenu(), "Quit")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
  EXPECT_EQ(h.action(h.menus->editMenu(), "Undo")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
  EXPECT_EQ(h.action(h.menus->editMenu(), "Redo")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
  EXPECT_EQ(h.action(h.menus->editMenu(), "Settings\u2026")->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
  h.screenshot(h.menus->fileMenu(), "menu-file.png");
  h.screenshot(h.menus->editMenu(), "menu-edit.png");
  h.screenshot(h.menus->viewMenu(), "menu-view.png");
  h.screenshot(h.menus->helpMenu(), "menu-help.png");

  // During an Apply the write can be cancelled from the File menu.
  h.liveModel->apply().isApplying.set(true);
  h.settle();
  EXPECT_EQ(h.seen(h.menus->fileMenu()), (std::vector<std::string>{"(Restore\u2026)", "Cancel iPhone Change", "Quit"}));
  h.screenshot(h.menus->fileMenu(), "menu-file-applying.png");
  h.liveModel->apply().isApplying.set(false);
  h.settle();
  EXPECT_EQ(h.seen(h.menus->fileMenu()), (std::vector<std::string>{"(Restore\u2026)", "Quit"}));

  // Ctrl+, opens Settings; About, the update item and Quit go to the application.
  h.press(Qt::Key_Comma, Qt::ControlModifier);
  EXPECT_EQ(h.host->liveWindow().navigation().destination.get(), window::WorkspaceDestination::settings);
  h.host->liveWindow().navigation().destination.set(window::WorkspaceDestination::workspace);
  h.action(h.menus->helpMenu(), "About Tessaloom")->trigger();
  h.action(h.menus->helpMenu(), "Check for Updates\u2026")->trigger();
  h.press(Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(h.log, (std::vector<std::string>{"about", "In-app updates are not configured for this development build.",
                                             "quit"}));

  // The walkthrough from the Help menu: the offer, then a practice window that publishes
  // nothing, so the owner's Undo stays out of reach.
  h.action(h.menus->helpMenu(), "Interactive Walkthrough\u2026")->trigger();
  h.settle();
  ASSERT_NE(h.host->welcomeView(), nullptr);
  h.click(h.host->welcomeView()->startButton());
  ASSERT_NE(h.host->practiceWindow(), nullptr);
  EXPECT_EQ(h.seen(h.menus->fileMenu()), (std::vector<std::string>{"(Restore\u2026)", "Quit"}));
  EXPECT_EQ(h.seen(h.menus->editMenu()), (std::vector<std::string>{"(Undo)", "(Redo)", "(Settings\u2026)"}));
  EXPECT_EQ(h.seen(h.menus->helpMenu()), kDisabledHelp);
  ASSERT_TRUE(h.liveModel->draft().canUndo());
  h.press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(h.liveModel->draft().canUndo());

  // Back in the owner's window, Ctrl+Z undoes the owner's edit.
  h.state->endPracticeSession();
  h.settle();
  ASSERT_EQ(h.host->practiceWindow(), nullptr);
  h.press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_FALSE(h.liveModel->draft().canUndo());
  EXPECT_EQ(h.seen(h.menus->editMenu()), (std::vector<std::string>{"(Undo)", "(Redo)", "Settings\u2026"}));
}

// Ctrl+Z while a page name is being typed undoes the typing and never reaches the
// workspace's history, even when the field has nothing left to undo.
TEST(WorkspaceMenuBar, CtrlZInARenameFieldStaysInTheField) {
  MenuBarHarness h;
  h.click(h.host->welcomeView()->goStraightButton());
  const std::vector<std::string> readNames = h.pageNames();
  const std::string first = h.liveModel->draft().editor().get()->current().pages->at(0).id;

  // A rename the workspace can undo.
  h.liveModel->draft().beginPageRename(first);
  h.liveModel->draft().setPageRenameDraft("Games");
  h.liveModel->draft().commitPageRename();
  h.settle();
  ASSERT_TRUE(h.liveModel->draft().canUndo());
  const std::vector<std::string> renamed = h.pageNames();
  ASSERT_EQ(renamed[0], "Games");

  h.liveModel->draft().beginPageRename(first);
  h.settle();
  auto* field = qobject_cast<canvas::InlineNameField*>(QApplication::focusWidget());
  ASSERT_NE(field, nullptr) << "the rename field has the keyboard";
  const QString before = field->text();
  // The field starts with the whole name selected: typing replaces it.
  QTest::keyClicks(field, QStringLiteral("X"));
  h.settle();
  EXPECT_EQ(field->text(), QStringLiteral("X"));
  EXPECT_EQ(h.seen(h.menus->editMenu()), (std::vector<std::string>{"Undo", "(Redo)", "Settings\u2026"}));

  h.press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(field->text(), before);
  EXPECT_EQ(h.seen(h.menus->editMenu()), (std::vector<std::string>{"(Undo)", "Redo", "Settings\u2026"}));
  h.press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(field->text(), QStringLiteral("X"));
  h.press(Qt::Key_Z, Qt::ControlModifier);
  // Nothing left to undo in the field: neither the key nor the menu reaches the workspace.
  h.press(Qt::Key_Z, Qt::ControlModifier);
  h.action(h.menus->editMenu(), "Undo")->trigger();
  h.settle();
  EXPECT_EQ(field->text(), before);
  EXPECT_TRUE(h.liveModel->draft().canUndo());
  EXPECT_EQ(h.pageNames(), renamed);

  // Once the field is gone, Ctrl+Z undoes the earlier rename.
  h.press(Qt::Key_Escape);
  ASSERT_FALSE(h.liveModel->draft().pageRenameID().get().has_value());
  h.press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(h.pageNames(), readNames);
}

}  // namespace
}  // namespace tessaloom::ui::shell
