// The application end to end on the sample phone, as `Tessaloom --sample` runs it: the
// application as the program makes it (RunningApplication: the same process set-up, model,
// walkthrough host, menu bar, zoom commands and sheets), driven by clicks, keys and the menu
// bar's items as the owner would. Each case makes its own QApplication; a crash, or anything
// the sanitizers report in the sanitized build, ends the case's process and fails it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QMenuBar>
#include <memory>
#include <string>
#include <vector>

#include "TessaloomApp/ui/analysis/qt/AnalysisPanel.h"
#include "TessaloomApp/ui/app/qt/WorkspacePracticeSession.h"
#include "TessaloomApp/ui/app/qt/WorkspaceWalkthroughHost.h"
#include "TessaloomApp/ui/app/qt/WorkspaceWalkthroughHostState.h"
#include "TessaloomApp/ui/app/qt/WorkspaceWalkthroughWelcomeView.h"
#include "TessaloomApp/ui/chrome/WorkspaceMenuContent.h"
#include "TessaloomApp/ui/chrome/qt/OrganizationModeHelp.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceMenuButton.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceToolbarButton.h"
#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCoordinator.h"
#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCue.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughCalloutCard.h"
#include "TessaloomApp/ui/window/qt/WorkspaceDestinationPages.h"
#include "TessaloomApp/ui/window/qt/WorkspaceSheets.h"
#include "TessaloomApp/ui/window/qt/WorkspaceWindow.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "test-support/RunningApplication.h"

namespace tessaloom::e2e {
namespace {

using testing::RunningApplication;
using ui::walkthrough::WorkspaceWalkthroughCue;
using ui::window::WorkspaceWindow;
using Cue = WorkspaceWalkthroughCue;

const QString kScreenshots = QStringLiteral(TESSALOOM_SCREENSHOT_DIR);

// Offscreen unless a display platform is named, before the QApplication is made.
int sampleRunPlatform() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return 0;
}

// The QApplication of one case, then `Tessaloom --sample`: its settings in memory, so it
// starts as a first launch, on the welcome offer, with the sample phone read at once.
class SampleRun {
 public:
  SampleRun() {
    ui::shell::TessaloomApplicationOptions options;
    options.sample = true;
    running_ = std::make_unique<RunningApplication>(std::move(options));
  }
  ~SampleRun() {
    // The swipe comparisons end on the executor, which goes with the application.
    for (WorkspaceWindow* window : {host().practiceWindow(), &live()}) {
      if (window) waitFor([&] { return !window->comparisonRunning(); });
    }
    running_.reset();
  }

  ui::shell::TessaloomApplication& app() const { return running_->application(); }
  ui::walkthrough::WorkspaceWalkthroughHost& host() const { return app().host(); }
  WorkspaceWindow& live() const { return host().liveWindow(); }
  QWidget& mainWindow() const { return app().mainWindow(); }

  static bool waitFor(const std::function<bool()>& done) { return RunningApplication::waitFor(done); }
  static void click(QWidget& widget) { RunningApplication::click(widget); }
  void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const { running_->key(key, modifiers); }
  void activate() const { running_->activate(); }
  void screenshot(const char* name) const { running_->screenshot(kScreenshots, QString::fromUtf8(name)); }

  // The sample phone is read and the workspace in front.
  bool sampleShown() const {
    return !host().welcomeView() && !host().practiceWindow() && !live().isSuspended() &&
           app().model()->readSession().capture.get().has_value() && !app().model()->isReadRunning();
  }
  // "Go straight to app" on the welcome offer, to the sample workspace, and "Got it" on the
  // notice that follows the Read: a sheet inside the application's window.
  bool goStraightToApp() {
    if (!host().welcomeView()) return false;
    click(host().welcomeView()->goStraightButton());
    ui::window::WorkspaceSheets& sheets = live().sheets();
    if (!waitFor([&] { return sampleShown() && sheets.readReconstructionDialog(); })) return false;
    const ui::window::WorkspaceSheetPanel* notice = sheets.panel(ui::window::WorkspaceSheet::readReconstruction);
    EXPECT_FALSE(notice->isWindow());
    EXPECT_EQ(notice->window(), &mainWindow());
    EXPECT_EQ(sheets.readReconstructionDialog()->title().toStdString(), "Your layout is ready");
    screenshot("sample-run-read-notice.png");
    click(sheets.readReconstructionDialog()->gotItButton());
    if (!waitFor([&] { return !sheets.readReconstructionDialog(); })) return false;
    activate();
    return true;
  }

  // The menu bar's menu titled `title`, brought up to date as opening it does.
  QMenu* menu(const char* title) const {
    for (QAction* entry : app().mainWindow().findChild<QMenuBar*>()->actions()) {
      if (entry->text() == QString::fromUtf8(title) && entry->menu()) {
        Q_EMIT entry->menu()->aboutToShow();
        return entry->menu();
      }
    }
    return nullptr;
  }
  // The item titled `title` of menu `menuTitle`; null when the menu shows none.
  QAction* menuItem(const char* menuTitle, const std::string& title) const {
    QMenu* shown = menu(menuTitle);
    if (!shown) return nullptr;
    const QString text = ui::chrome::WorkspaceMenuButton::actionText(title);
    for (QAction* action : shown->actions()) {
      if (action->text() == text && action->isVisible()) return action;
    }
    return nullptr;
  }
  // Chooses an enabled menu item; false when there is none.
  bool choose(const char* menuTitle, const std::string& title) {
    QAction* action = menuItem(menuTitle, title);
    if (!action || !action->isEnabled()) return false;
    action->trigger();
    RunningApplication::settle();
    return true;
  }

  // The practice window's session and lessons.
  ui::walkthrough::WorkspaceWalkthroughCoordinator& lessons() const {
    return *host().state().practiceSession().get()->coordinator();
  }
  bool shows(Cue cue) const {
    const WorkspaceWindow* window = host().practiceWindow();
    return window && window->callout() && window->callout()->card().isVisible() &&
           window->callout()->card().objectName().toStdString() == "walkthrough.cue." + std::string(rawValue(cue));
  }
  // Next on the lessons' card until the instruction at `target`.
  bool walkTo(int target) {
    while (lessons().instructionIndex().get() < target) {
      const int before = lessons().instructionIndex().get();
      lessons().goNext(*host().state().practiceSession().get()->model());
      if (!waitFor([&] { return lessons().instructionIndex().get() == before + 1; })) return false;
    }
    return waitFor([&] { return shows(lessons().displayedCue()) && rowAtRest(); });
  }
  // The practice page row has finished gliding to where the lesson put its pages.
  bool rowAtRest() const {
    const ui::window::WorkspaceCanvasRowMotion* motion = host().practiceWindow()->column().rowMotion();
    return !motion || !motion->isMoving();
  }
  // The practice window's top bar button titled `title`; null when it shows none.
  QWidget* practiceButton(const char* title) const {
    if (!host().practiceWindow()) return nullptr;
    for (ui::chrome::WorkspaceToolbarButton* button : host().practiceWindow()->topBar().buttons()) {
      if (button->text() == QString::fromUtf8(title)) return button;
    }
    return nullptr;
  }
  ui::window::WorkspaceSheets& practiceSheets() const { return host().practiceWindow()->sheets(); }

 private:
  int platform_ = sampleRunPlatform();
  int argc_ = 1;
  char name_[20] = "window_e2e_tests";
  char* argv_[2] = {name_, nullptr};
  QApplication application_{argc_, argv_};
  std::unique_ptr<RunningApplication> running_;
};

// Simulate Apply at the walkthrough's last lesson but one, then its sheet closed each way the
// owner can: Finish (to the last lesson), Back and Escape (back to the same lesson). Each
// walkthrough ends with Exit Walkthrough, and the next is offered again from the Help menu in
// the same process. Closing the sheet tears it down while the focus is in it.
TEST(SampleApplicationRun, TheSimulatedApplyClosesByFinishBackAndEscapeAndTheWalkthroughRunsAgain) {
  SampleRun run;
  const int simulated = ui::walkthrough::walkthroughSequenceIndex(Cue::simulatedApply);
  int round = 0;
  for (const char* way : {"Finish", "Back", "Escape", "Finish"}) {
    SCOPED_TRACE(std::string(way) + " in round " + std::to_string(++round));
    if (round > 1) {
      ASSERT_TRUE(run.choose("Help", ui::chrome::kWalkthroughTitle));
      ASSERT_TRUE(run.waitFor([&] { return run.host().welcomeView() != nullptr; }));
    }
    ASSERT_NE(run.host().welcomeView(), nullptr);
    run.click(run.host().welcomeView()->startButton());
    ASSERT_TRUE(run.waitFor([&] { return run.host().practiceWindow() && run.shows(Cue::read); }));
    ASSERT_TRUE(run.walkTo(simulated));

    QWidget* simulate = run.practiceButton("Simulate Apply");
    ASSERT_NE(simulate, nullptr);
    run.click(*simulate);
    ASSERT_TRUE(run.waitFor([&] { return run.practiceSheets().simulatedApplyDialog() != nullptr; }));
    ui::window::WorkspaceWalkthroughSimulatedApplyDialog& preview = *run.practiceSheets().simulatedApplyDialog();
    // A sheet inside the application's window, holding the keyboard.
    const ui::window::WorkspaceSheetPanel* sheet =
        run.practiceSheets().panel(ui::window::WorkspaceSheet::simulatedApply);
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->isWindow());
    EXPECT_EQ(preview.window(), &run.mainWindow());
    if (round == 1) run.screenshot("sample-run-simulated-apply.png");

    const std::string how(way);
    if (how == "Finish") {
      run.click(preview.finishButton());
    } else if (how == "Back") {
      run.click(preview.backButton());
    } else {
      preview.finishButton().setFocus();
      run.key(Qt::Key_Escape);
    }
    ASSERT_TRUE(run.waitFor([&] { return run.practiceSheets().simulatedApplyDialog() == nullptr; }));
    const Cue after = how == "Finish" ? Cue::complete : Cue::simulatedApply;
    ASSERT_TRUE(run.waitFor([&] { return run.shows(after) && run.rowAtRest(); }));
    EXPECT_TRUE(run.mainWindow().isVisible());
    if (how == "Finish" && round == 1) run.screenshot("sample-run-last-lesson.png");

    run.activate();
    QWidget* exit = run.practiceButton("Exit Walkthrough");
    ASSERT_NE(exit, nullptr);
    run.click(*exit);
    ASSERT_TRUE(
        run.waitFor([&] { return !run.host().practiceWindow() && !run.host().state().practiceSession().get(); }));
    EXPECT_TRUE(run.live().isVisible());
    EXPECT_EQ(run.host().state().hasCompletedWalkthrough().get(), true) << "the first round reached the last lesson";
  }
}

// The View menu's three items and their keys zoom the sample workspace and reset it; while a
// sheet is over the window, neither the items nor the keys act.
TEST(SampleApplicationRun, EveryZoomCommandZoomsTheWorkspaceAndNoneActsUnderASheet) {
  SampleRun run;
  ASSERT_TRUE(run.goStraightToApp());
  run.activate();
  const auto scale = [&] {
    RunningApplication::settle();
    return run.live().column().inputs().layoutScale;
  };
  const double start = scale();

  struct Step {
    const char* what;
    std::function<void()> act;
    int direction;  // +1 larger, -1 smaller, 0 back to the start
  };
  const auto item = [&](const char* title) {
    return [&run, title] { ASSERT_TRUE(run.choose("View", title)) << title; };
  };
  const auto keys = [&](int key) { return [&run, key] { run.key(key, Qt::ControlModifier); }; };
  const Step steps[] = {
      {"Increase Canvas Size", item("Increase Canvas Size"), 1},
      {"Reset Canvas View", item("Reset Canvas View"), 0},
      {"Decrease Canvas Size", item("Decrease Canvas Size"), -1},
      {"Ctrl+0", keys(Qt::Key_0), 0},
      {"Ctrl+=", keys(Qt::Key_Equal), 1},
      {"Ctrl+0 again", keys(Qt::Key_0), 0},
      {"Ctrl++", keys(Qt::Key_Plus), 1},
      {"Ctrl+0 after it", keys(Qt::Key_0), 0},
      {"Ctrl+-", keys(Qt::Key_Minus), -1},
      {"Ctrl+0 at the end", keys(Qt::Key_0), 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    const double now = scale();
    if (step.direction > 0) {
      EXPECT_GT(now, start);
    } else if (step.direction < 0) {
      EXPECT_LT(now, start);
    } else {
      EXPECT_DOUBLE_EQ(now, start);
    }
  }

  // "How modes work", a sheet inside the window: the items are off and the keys pass by.
  run.live().panel().openOrganizationHelp();
  auto* help = run.mainWindow().findChild<ui::chrome::OrganizationModeHelpSheet*>();
  ASSERT_TRUE(run.waitFor([&] {
    help = run.mainWindow().findChild<ui::chrome::OrganizationModeHelpSheet*>();
    return help && help->isVisible();
  }));
  EXPECT_EQ(help->window(), &run.mainWindow()) << "a window of its own";
  run.screenshot("sample-run-modes-help.png");
  QAction* increase = run.menuItem("View", "Increase Canvas Size");
  ASSERT_NE(increase, nullptr);
  EXPECT_FALSE(increase->isEnabled());
  run.key(Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(scale(), start);
  run.key(Qt::Key_Escape);
  ASSERT_TRUE(
      run.waitFor([&] { return run.mainWindow().findChild<ui::chrome::OrganizationModeHelpSheet*>() == nullptr; }));
  run.activate();
  EXPECT_TRUE(run.choose("View", "Increase Canvas Size"));
  EXPECT_GT(scale(), start);
}

// Settings, the Guide, Help & Support, Privacy and AI Integration, each opened from its menu
// item and closed with the page's return button, back to the workspace.
TEST(SampleApplicationRun, EveryPageOpensFromItsMenuItemAndClosesAgain) {
  SampleRun run;
  ASSERT_TRUE(run.goStraightToApp());
  using Destination = ui::window::WorkspaceDestination;
  const struct Case {
    const char* menu;
    const char* item;
    Destination destination;
    const char* screenshot;
  } cases[] = {
      {"Edit", ui::chrome::kSettingsTitle, Destination::settings, "sample-run-settings.png"},
      {"Help", ui::chrome::kGuideTitle, Destination::guide, "sample-run-guide.png"},
      {"Help", ui::chrome::kSupportTitle, Destination::support, "sample-run-support.png"},
      {"Help", ui::chrome::kPrivacyTitle, Destination::privacy, "sample-run-privacy.png"},
      {"Help", ui::chrome::kAIIntegrationTitle, Destination::aiIntegration, "sample-run-ai-integration.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    run.activate();
    ASSERT_TRUE(run.choose(c.menu, c.item));
    ui::window::WorkspaceDestinationHost& pages = run.live().destinationHost();
    // Shown once it has faded in (its fade's effect ends at full opacity).
    ASSERT_TRUE(run.waitFor([&] {
      const auto* fade =
          pages.page() ? qobject_cast<const QGraphicsOpacityEffect*>(pages.page()->graphicsEffect()) : nullptr;
      return pages.page() && pages.page()->isVisible() && (!fade || fade->opacity() >= 1);
    }));
    EXPECT_EQ(pages.page()->destination(), c.destination);
    run.screenshot(c.screenshot);
    run.click(pages.page()->returnButton());
    // Gone once it has faded away.
    ASSERT_TRUE(run.waitFor([&] { return !pages.page() && !pages.isVisible(); }));
    EXPECT_TRUE(run.sampleShown());
  }
}

}  // namespace
}  // namespace tessaloom::e2e
