#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/app/qt/TerminationSignalNotifier.h"
#include "TessaloomApp/ui/app/qt/TessaloomApplication.h"
#include "TessaloomApp/ui/app/qt/WorkspaceWalkthroughHostState.h"
#include "TessaloomApp/ui/window/qt/WorkspaceWindow.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "platform/defaults/DefaultsSuite.h"
#include "test-support/ScopedEnv.h"
#include "test-support/TempDir.h"

namespace tessaloom::ui::shell {
namespace {

namespace fs = std::filesystem;

// A user of their own: home, configuration, data and runtime folders in a temporary folder.
class PrivateUser {
 public:
  PrivateUser() {
    for (const char* folder : {"home", "config", "data", "runtime"}) fs::create_directories(root_.path() / folder);
    ::chmod((root_.path() / "runtime").c_str(), 0700);
  }
  fs::path folder(const char* name) const { return root_.path() / name; }
  // The environment of a program run as this user, offscreen.
  QProcessEnvironment environment() const {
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

// The application made in this process for a user of its own; its event loop is the
// test's, so ending it only marks the end.
class InProcessApplication {
 public:
  // `before` runs as the user, before the application is made.
  explicit InProcessApplication(const std::function<void()>& before = {}) {
    if (before) before();
    // As the program runs it: only the quit protocol ends the application.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    application = std::make_unique<TessaloomApplication>(TessaloomApplicationOptions{});
    application->endEventLoop = [this](int status) { endedWith = status; };
    EXPECT_TRUE(application->launch());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&application->mainWindow()));
    application->mainWindow().activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&application->mainWindow()));
  }
  ~InProcessApplication() {
    application.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QGuiApplication::setQuitOnLastWindowClosed(true);
  }

  PrivateUser user;
  testing::ScopedEnv home{"HOME", user.folder("home").c_str()};
  testing::ScopedEnv config{"XDG_CONFIG_HOME", user.folder("config").c_str()};
  testing::ScopedEnv data{"XDG_DATA_HOME", user.folder("data").c_str()};
  testing::ScopedEnv runtime{"XDG_RUNTIME_DIR", user.folder("runtime").c_str()};
  std::optional<int> endedWith;
  std::unique_ptr<TessaloomApplication> application;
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return in.endedWith.has_value(); }, 20000));
    EXPECT_EQ(in.endedWith, 0);
  }
}

TEST(TessaloomApplication, AQuitDuringAnApplyKeepsTheApplicationUntilTheApplyEnds) {
  InProcessApplication in;
  const std::shared_ptr<workspace::WorkspaceModel> model = in.application->model();
  model->apply().isApplying.set(true);
  in.application->mainWindow().close();
  QTest::qWait(200);
  EXPECT_FALSE(in.endedWith.has_value());
  EXPECT_TRUE(in.application->mainWindow().isVisible()) << "the window stays while the Apply runs";
  EXPECT_TRUE(in.application->delegate().isWaitingToQuit());
  // A second request waits for the same end.
  QTest::keyClick(in.application->mainWindow().windowHandle(), Qt::Key_Q, Qt::ControlModifier);
  model->apply().isApplying.set(false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return in.endedWith.has_value(); }, 20000));
  EXPECT_EQ(in.endedWith, 0);
}

TEST(TessaloomApplication, TheViewMenusZoomCommandsAndTheirKeysZoomTheOwnersWindow) {
  // The owner has declined the walkthrough, so the workspace is in front.
  InProcessApplication in([] {
    const std::unique_ptr<defaults::DefaultsSuite> standard = defaults::DefaultsSuite::standard();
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
  const auto scale = [&] {
    QCoreApplication::processEvents();
    return live.column().inputs().layoutScale;
  };
  const double start = scale();

  Q_EMIT view->aboutToShow();
  ASSERT_TRUE(increase->isEnabled());
  increase->trigger();
  EXPECT_GT(scale(), start) << "the menu item";
  reset->trigger();
  EXPECT_DOUBLE_EQ(scale(), start);

  QWindow* window = in.application->mainWindow().windowHandle();
  QTest::keyClick(window, Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_GT(scale(), start) << "Ctrl+=";
  QTest::keyClick(window, Qt::Key_0, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(scale(), start) << "Ctrl+0";
  QTest::keyClick(window, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_LT(scale(), start) << "Ctrl+-";
}

TEST(TerminationSignalNotifier, ReportsSigtermOnTheEventLoopAndPutsTheOldHandlerBack) {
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
    EXPECT_TRUE(requests.wait(20000));
    ::raise(SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests.count() == 2; }, 20000));
    EXPECT_EQ(earlier, 0);
  }
  ::raise(SIGTERM);
  EXPECT_EQ(earlier, 1);
  ::sigaction(SIGTERM, &previous, nullptr);
}

// ---- The built program ----

// Reads the program's standard output until `line` shows or `limitMs` passes.
bool waitForLine(QProcess& process, const QByteArray& line, int limitMs) {
  QByteArray output;
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < limitMs) {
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
  QFile::remove(picture);
  QProcess program;
  program.setProcessEnvironment(user.environment());
  program.start(QStringLiteral(TESSALOOM_APPLICATION_PATH), {QStringLiteral("--screenshot"), picture});
  ASSERT_TRUE(program.waitForFinished(120000)) << program.readAllStandardError().toStdString();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  const QImage image(picture);
  EXPECT_EQ(image.size(), QSize(1389, 820)) << "the window at its default size";
}

TEST(TessaloomProgram, SigtermEndsTheProgramThroughItsQuitProtocol) {
  PrivateUser user;
  QProcessEnvironment environment = user.environment();
  environment.insert(QStringLiteral("TESSALOOM_REPORT_WINDOW_SHOWN"), QStringLiteral("1"));
  QProcess program;
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(TESSALOOM_APPLICATION_PATH), {});
  ASSERT_TRUE(program.waitForStarted(60000));
  ASSERT_TRUE(waitForLine(program, "Tessaloom window shown", 120000)) << program.readAllStandardError().toStdString();
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(120000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "the signal was handled, not fatal";
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

}  // namespace
}  // namespace tessaloom::ui::shell
