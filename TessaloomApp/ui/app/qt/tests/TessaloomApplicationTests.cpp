/*
 * Checks how the desktop application parses its arguments, quits, zooms, reports a setting it
 * could not save and handles SIGTERM. Most tests build the application inside the test process for
 * a throwaway user, drive it with clicks, keys, menu actions or raised signals, and turn the event
 * loop until an exit code or a widget shows up. The last two start the built program as a child
 * process instead and judge it by its exit status, its output and the picture it writes. Both
 * kinds depend on the home and XDG variables pointing at the temporary folders before the
 * application starts.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/app/qt/TerminationSignalNotifier.h"
#include "TessaloomApp/ui/app/qt/TessaloomApplication.h"
#include "TessaloomApp/ui/app/qt/WorkspaceWalkthroughHostState.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceMessageDialog.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceModalPanel.h"
#include "TessaloomApp/ui/pages/qt/WorkspacePageSwitch.h"
#include "TessaloomApp/ui/pages/qt/WorkspaceSettingsView.h"
#include "TessaloomApp/ui/window/qt/WorkspaceDestinationPages.h"
#include "TessaloomApp/ui/window/qt/WorkspaceWindow.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "platform/defaults/DefaultsSuite.h"
#include "test-support/RunningApplication.h"
#include "test-support/ScopedEnv.h"
#include "test-support/TempDir.h"

namespace tessaloom::ui::shell {
namespace {

namespace fs = std::filesystem;

// A user of their own: home, configuration, data and runtime folders in a temporary folder.
class PrivateUser {
 public:
  PrivateUser() {
    // The folders get their mode from the umask, so the runtime folder is narrowed afterwards to
    // 0700, the owner-only access the XDG rules ask of it.
    for (const char* folder : {"home", "config", "data", "runtime"}) fs::create_directories(root_.path() / folder);
    ::chmod((root_.path() / "runtime").c_str(), 0700);
  }
  fs::path folder(const char* name) const { return root_.path() / name; }
  // The environment of a program run as this user, offscreen.
  QProcessEnvironment environment() const {
    // Starts from the test's own environment so that the program keeps whatever else it needs to
    // run; insert replaces a variable that is already there.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(folder("home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(folder("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(folder("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(folder("runtime")));
    return environment;
  }

 private:
  testing::TempDir root_;
};

// The application made in this process for a user of its own, as the program makes it; its
// event loop is the test's, so ending it only marks the end.
class InProcessApplication {
 public:
  // `before` runs as the user, before the application is made.
  explicit InProcessApplication(const std::function<void()>& before = {}) {
    // The environment members below are initialised before this body runs, so settings written by
    // `before` land in the private user's folders, and the application finds them when it is made
    // on the next line.
    if (before) before();
    running_ = std::make_unique<testing::RunningApplication>(TessaloomApplicationOptions{});
    application = &running_->application();
  }

  // Empty while the application runs, and the exit code once it has ended.
  const std::optional<int>& endedWith() const { return running_->endedWith(); }

  // The order of these members matters: the variables are built from `user`, so it must come
  // first.
  PrivateUser user;
  testing::ScopedEnv home{"HOME", user.folder("home").c_str()};
  testing::ScopedEnv config{"XDG_CONFIG_HOME", user.folder("config").c_str()};
  testing::ScopedEnv data{"XDG_DATA_HOME", user.folder("data").c_str()};
  testing::ScopedEnv runtime{"XDG_RUNTIME_DIR", user.folder("runtime").c_str()};

 private:
  // Declared after the variables, so it is destroyed before them: the application goes while the
  // environment still names its user's folders.
  std::unique_ptr<testing::RunningApplication> running_;

 public:
  // Borrowed from `running_`, and still null while `before` runs.
  TessaloomApplication* application = nullptr;
};

TEST(TessaloomApplication, ArgumentsAreTheSampleAndAScreenshotFile) {
  struct Case {
    QStringList arguments;
    std::optional<bool> sample;  // none: the arguments do not parse
    QString screenshot;
  };
  const std::vector<Case> cases = {
      {{"Tessaloom"}, false, {}},
      {{"Tessaloom", "--sample"}, true, {}},
      {{"Tessaloom", "--screenshot", "/tmp/a.png", "--sample"}, true, "/tmp/a.png"},
      {{"Tessaloom", "--screenshot"}, std::nullopt, {}},
      {{"Tessaloom", "--verbose"}, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const std::optional<TessaloomApplicationOptions> options = parseApplicationArguments(c.arguments);
    // Whether the arguments parse is settled first; the two rows with no `sample`, a missing file
    // name and an unknown option, then have no fields to compare.
    ASSERT_EQ(options.has_value(), c.sample.has_value());
    if (!options) continue;
    EXPECT_EQ(options->sample, *c.sample);
    EXPECT_EQ(options->screenshot, c.screenshot);
  }
}

TEST(TessaloomApplication, EveryWayOfQuittingAnIdleApplicationEndsItAtOnce) {
  struct Case {
    const char* name;
    std::function<void(TessaloomApplication&)> quit;
  };
  // Each row needs an application of its own, because quitting ends it. The SIGTERM row relies on
  // the application having its handler in place, as the signal's default action would end the test
  // process.
  const std::vector<Case> cases = {
      {"closing the window", [](TessaloomApplication& app) { app.mainWindow().close(); }},
      {"Ctrl+Q",
       [](TessaloomApplication& app) {
         QTest::keyClick(app.mainWindow().windowHandle(), Qt::Key_Q, Qt::ControlModifier);
       }},
      {"SIGTERM", [](TessaloomApplication&) { ::raise(SIGTERM); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InProcessApplication in;
    ASSERT_TRUE(in.application->delegate().model()) << "the shown window joined the model";
    c.quit(*in.application);
    EXPECT_TRUE(QTest::qWaitFor([&] { return in.endedWith().has_value(); }, 20000));
    // An empty optional does not equal 0, so this also fails if the wait above ran out.
    EXPECT_EQ(in.endedWith(), 0);
  }
}

TEST(TessaloomApplication, AQuitDuringAnApplyKeepsTheApplicationUntilTheApplyEnds) {
  InProcessApplication in;
  const std::shared_ptr<workspace::WorkspaceModel> model = in.application->model();
  // Only the flag is set, with no worker behind it, so the test decides exactly when the Apply
  // ends.
  model->apply().isApplying.set(true);
  in.application->mainWindow().close();
  // Turns the event loop for a while, so that a quit which did not wait for the Apply would have
  // time to show.
  QTest::qWait(200);
  EXPECT_FALSE(in.endedWith().has_value());
  EXPECT_TRUE(in.application->mainWindow().isVisible()) << "the window stays while the Apply runs";
  EXPECT_TRUE(in.application->delegate().isWaitingToQuit());
  // A second request waits for the same end.
  QTest::keyClick(in.application->mainWindow().windowHandle(), Qt::Key_Q, Qt::ControlModifier);
  // No further quit is asked for: clearing the flag must be enough to let the waiting one go
  // through.
  model->apply().isApplying.set(false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return in.endedWith().has_value(); }, 20000));
  EXPECT_EQ(in.endedWith(), 0);
}

TEST(TessaloomApplication, TheViewMenusZoomCommandsAndTheirKeysZoomTheOwnersWindow) {
  // The owner has declined the walkthrough, so the workspace is in front.
  InProcessApplication in([] {
    const std::unique_ptr<defaults::DefaultsSuite> standard = defaults::DefaultsSuite::standard();
    // A failed assertion here returns from the lambda only. The test body carries on, and the
    // check that the window is not suspended guards what follows.
    ASSERT_NE(standard, nullptr);
    standard->setBool(walkthrough::WorkspaceWalkthroughHostState::doNotShowAgainKey, true);
  });
  window::WorkspaceWindow& live = in.application->host().liveWindow();
  ASSERT_FALSE(live.isSuspended());
  QMenu* view = nullptr;
  for (QAction* menu : in.application->mainWindow().menuBar()->actions()) {
    if (menu->text() == QStringLiteral("View")) view = menu->menu();
  }
  ASSERT_NE(view, nullptr);
  const auto item = [&](const char* title) -> QAction* {
    for (QAction* action : view->actions()) {
      if (action->text() == QString::fromUtf8(title)) return action;
    }
    return nullptr;
  };
  QAction* increase = item("Increase Canvas Size");
  QAction* reset = item("Reset Canvas View");
  ASSERT_NE(increase, nullptr);
  ASSERT_NE(reset, nullptr);
  // Runs the pending events before reading, so that a zoom just asked for has reached the layout.
  const auto scale = [&] {
    QCoreApplication::processEvents();
    return live.column().inputs().layoutScale;
  };
  const double start = scale();

  // The menu is never opened here, so the signal that opening it would send is emitted by hand
  // before the item's enabled state is read.
  Q_EMIT view->aboutToShow();
  ASSERT_TRUE(increase->isEnabled());
  increase->trigger();
  EXPECT_GT(scale(), start) << "the menu item";
  reset->trigger();
  EXPECT_DOUBLE_EQ(scale(), start);

  // The keys go to the native window, as real ones do. Ctrl+0 comes between the two zooms so that
  // Ctrl+- is measured from the starting scale and not from the enlarged one.
  QWindow* window = in.application->mainWindow().windowHandle();
  QTest::keyClick(window, Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_GT(scale(), start) << "Ctrl+=";
  QTest::keyClick(window, Qt::Key_0, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(scale(), start) << "Ctrl+0";
  QTest::keyClick(window, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_LT(scale(), start) << "Ctrl+-";
}

// A change the settings folder cannot take (a file stands where the folder was) is told in
// a sheet of the application's window, which Return closes; the switch keeps its value.
TEST(TessaloomApplication, ASettingThatCannotBeSavedIsToldInASheetOfTheWindow) {
  InProcessApplication in([] {
    const std::unique_ptr<defaults::DefaultsSuite> standard = defaults::DefaultsSuite::standard();
    ASSERT_NE(standard, nullptr);
    standard->setBool(walkthrough::WorkspaceWalkthroughHostState::doNotShowAgainKey, true);
  });
  const fs::path folder = in.user.folder("config") / "Tessaloom";
  // Done only after the application has started, so that start-up still has a real folder and just
  // the later save meets the file.
  fs::remove_all(folder);
  { std::ofstream(folder) << "not a folder"; }

  window::WorkspaceWindow& live = in.application->host().liveWindow();
  live.navigation().destination.set(window::WorkspaceDestination::settings);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return live.destinationHost().page() && live.destinationHost().page()->settingsView(); }));
  WorkspaceSettingsView& settings = *live.destinationHost().page()->settingsView();
  WorkspacePageSwitch& panelSwitch = settings.switchOf(WorkspaceSettingsSwitch::showOptimizationPanel);
  const bool before = panelSwitch.isChecked();
  // The page has faded in (the fade's effect ends at full opacity).
  ASSERT_TRUE(QTest::qWaitFor([&] {
    // No effect at all counts as a finished fade, since the cast of a null pointer gives null.
    const auto* fade = qobject_cast<const QGraphicsOpacityEffect*>(live.destinationHost().page()->graphicsEffect());
    return fade == nullptr || fade->opacity() >= 1;
  }));

  // The sheet runs its own loop: it is answered from a timer inside it.
  struct Seen {
    // The two flags start at the values the test rejects, so they pass only when a real sheet has
    // set them.
    std::string title;
    bool window = true;
    bool insideMainWindow = false;
  };
  std::optional<Seen> seen;
  QTimer answer;
  answer.setInterval(20);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    // The search also finds dialogs that are windows of their own but have the main window as
    // parent, which is why isWindow() and window() are recorded as well.
    for (chrome::WorkspaceModalPanel* panel :
         in.application->mainWindow().findChildren<chrome::WorkspaceModalPanel*>()) {
      auto* message = panel->findChild<chrome::WorkspaceMessageDialog*>();
      if (!panel->isVisible() || message == nullptr) continue;
      // Recorded before Return is pressed, because the sheet closes on that key.
      seen = Seen{message->title().toStdString(), panel->isWindow(), panel->window() == &in.application->mainWindow()};
      QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
      in.application->mainWindow().grab().save(
          QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/application-setting-not-saved.png"));
      QTest::keyClick(message, Qt::Key_Return);
      answer.stop();
      return;
    }
  });
  // Must start before the click, which may not return until the sheet's own loop has been
  // answered.
  answer.start();
  panelSwitch.click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return seen.has_value(); }, 20000));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return in.application->mainWindow().findChild<chrome::WorkspaceModalPanel*>() == nullptr; }, 20000));
  EXPECT_EQ(seen->title, "Setting Not Saved");
  EXPECT_FALSE(seen->window) << "a window of its own";
  EXPECT_TRUE(seen->insideMainWindow);
  EXPECT_TRUE(QTest::qWaitFor([&] { return panelSwitch.isChecked() == before; }, 5000)) << "the switch keeps its value";
}

TEST(TerminationSignalNotifier, ReportsSigtermOnTheEventLoopAndPutsTheOldHandlerBack) {
  // Static because a lambda used as a signal handler cannot capture, and of the type that a
  // handler may write to.
  static volatile sig_atomic_t earlier = 0;
  struct sigaction previous {};
  struct sigaction mine {};
  mine.sa_handler = [](int) { earlier = earlier + 1; };
  sigemptyset(&mine.sa_mask);
  ASSERT_EQ(::sigaction(SIGTERM, &mine, &previous), 0);
  {
    TerminationSignalNotifier notifier;
    ASSERT_TRUE(notifier.isListening());
    QSignalSpy requests(&notifier, &TerminationSignalNotifier::terminationRequested);
    ::raise(SIGTERM);
    // The spy's wait counts only emissions made after it begins, so it passes only if the report
    // comes from the event loop and not from inside raise().
    EXPECT_TRUE(requests.wait(20000));
    ::raise(SIGTERM);
    // A second signal shows that the notifier keeps listening after the first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests.count() == 2; }, 20000));
    EXPECT_EQ(earlier, 0);
  }
  ::raise(SIGTERM);
  // raise() returns only after the handler has run, so no wait is needed: the count goes from 0 to
  // 1 once the notifier is gone.
  EXPECT_EQ(earlier, 1);
  ::sigaction(SIGTERM, &previous, nullptr);
}

// ---- The built program ----

// Reads the program's standard output until `line` shows or `limitMs` passes.
bool waitForLine(QProcess& process, const QByteArray& line, int limitMs) {
  // Gathered over all the reads, since the line may arrive in pieces.
  QByteArray output;
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < limitMs) {
    // A program that has ended gives false straight away instead of using up the limit.
    if (process.state() == QProcess::NotRunning) return false;
    process.waitForReadyRead(200);
    output += process.readAllStandardOutput();
    if (output.contains(line)) return true;
  }
  return false;
}

TEST(TessaloomProgram, TheScreenshotOfAFirstLaunchShowsTheWelcomeOffer) {
  PrivateUser user;
  const QString picture = QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/application-first-launch.png");
  QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
  // A picture left by an earlier run must not pass for this one's.
  QFile::remove(picture);
  QProcess program;
  program.setProcessEnvironment(user.environment());
  program.start(QStringLiteral(TESSALOOM_APPLICATION_PATH), {QStringLiteral("--screenshot"), picture});
  ASSERT_TRUE(program.waitForFinished(120000)) << program.readAllStandardError().toStdString();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  // A missing or unreadable file gives a null image of size 0 × 0, so the size check covers that
  // too.
  const QImage image(picture);
  EXPECT_EQ(image.size(), QSize(1389, 820)) << "the window at its default size";
}

TEST(TessaloomProgram, SigtermEndsTheProgramThroughItsQuitProtocol) {
  PrivateUser user;
  QProcessEnvironment environment = user.environment();
  // Makes the program print the line awaited below, so SIGTERM is sent only once the window is up.
  environment.insert(QStringLiteral("TESSALOOM_REPORT_WINDOW_SHOWN"), QStringLiteral("1"));
  QProcess program;
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(TESSALOOM_APPLICATION_PATH), {});
  ASSERT_TRUE(program.waitForStarted(60000));
  ASSERT_TRUE(waitForLine(program, "Tessaloom window shown", 120000)) << program.readAllStandardError().toStdString();
  // On Unix this sends SIGTERM; left unhandled, it would be reported as a crash exit.
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(120000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "the signal was handled, not fatal";
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

}  // namespace
}  // namespace tessaloom::ui::shell
