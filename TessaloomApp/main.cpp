// Tessaloom's window: one owner's workspace model shown by the walkthrough host (the owner's
// workspace window, with the welcome offer or a practice window over it when they show) and a
// View menu of the canvas's zoom commands.
//
//   Tessaloom                      the owner's model; nothing reaches a phone before Read
//   Tessaloom --sample             a model whose reader is the built-in sample phone, read at
//                                  once, so the window shows the sample without a phone; its
//                                  settings live in memory, so it starts as a first launch
//                                  (with the welcome offer)
//   Tessaloom --screenshot <file>  writes the first frame once the layout is read (or at once
//                                  when there is nothing to read) and quits
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "TessaloomApp/ui/canvas/qt/CanvasZoomCommands.h"
#include "TessaloomApp/ui/qtbridge/QtIconImage.h"
#include "TessaloomApp/ui/qtbridge/QtMainExecutor.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspacePracticeSession.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughHost.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughHostState.h"
#include "TessaloomApp/ui/window/WorkspacePreferencesStore.h"
#include "TessaloomApp/ui/window/qt/WorkspaceSheets.h"
#include "TessaloomApp/ui/window/qt/WorkspaceWindow.h"
#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomLayout/reading/LiveCustomizationCoordinator.h"
#include "platform/defaults/DefaultsSuite.h"
#include "platform/exec/ThreadPool.h"

namespace {

using namespace tessaloom;

// The sample world as the practice session makes its model, with practice mode off: the
// sample phone is the reader, and nothing is stored, applied or sent.
std::shared_ptr<workspace::WorkspaceModel> makeSampleModel(exec::MainExecutor& executor, exec::ThreadPool& pool,
                                                           workspace::WorkspaceDialogs dialogs) {
  workspace::WorkspaceModelDependencies dependencies;
  dependencies.dialogs = std::move(dialogs);
  dependencies.executor = &executor;
  dependencies.pool = &pool;
  dependencies.wallClock = workspace::WorkspaceModel::currentDate;
  dependencies.coordinator = std::make_shared<reading::LiveCustomizationCoordinator>(
      executor, pool, std::make_shared<workspace::WorkspaceWalkthroughSampleReader>());
  dependencies.productAnalytics = std::make_shared<workspace::UnconfiguredProductAnalytics>();
  dependencies.imageDecoder = std::make_shared<ui::qtbridge::QtIconImageDecoding>();
  dependencies.isPracticeSession = false;
  return workspace::WorkspaceModel::make(std::move(dependencies));
}

int usage() {
  std::fprintf(stderr, "usage: Tessaloom [--sample] [--screenshot <file.png>]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Tessaloom"));
  QCoreApplication::setOrganizationName(QStringLiteral("Tessaloom"));

  bool sample = false;
  QString screenshot;
  const QStringList arguments = QCoreApplication::arguments();
  for (qsizetype index = 1; index < arguments.size(); ++index) {
    if (arguments[index] == QStringLiteral("--sample")) {
      sample = true;
    } else if (arguments[index] == QStringLiteral("--screenshot") && index + 1 < arguments.size()) {
      screenshot = arguments[++index];
    } else {
      return usage();
    }
  }

  ui::qtbridge::QtMainExecutor executor;
  exec::ThreadPool pool(std::max(2u, std::thread::hardware_concurrency()));
  // The owner's dialogs show over the window, which is made after the model.
  ui::window::WorkspaceWindowDialogs windowDialogs;
  std::shared_ptr<workspace::WorkspaceModel> model =
      sample ? makeSampleModel(executor, pool, windowDialogs.dialogs())
             : workspace::WorkspaceModel::makeDefault(executor, pool, {}, windowDialogs.dialogs());

  // The sample keeps the owner's stored settings untouched.
  std::unique_ptr<ui::window::WorkspacePreferencesStore> preferences;
  std::optional<std::filesystem::path> preferencesFolder;
  if (!sample) {
    preferences = defaults::DefaultsSuite::standard();
    if (preferences) preferencesFolder = defaults::DefaultsSuite::standardFolder();
  }
  // Without a usable configuration folder the settings last as long as the run.
  if (!preferences) preferences = std::make_unique<ui::window::InMemoryWorkspacePreferencesStore>();

  // What earlier practice sessions left behind: their suites in the practice folder, and
  // practice suite files beside the standard settings.
  ui::walkthrough::WorkspacePracticeSession::removeStalePracticeSuites();
  ui::walkthrough::WorkspacePracticeSession::removeLegacyPracticePreferences(preferencesFolder);

  // The practice window's dialogs centre on the host, which is made after the state.
  ui::window::WorkspaceWindowDialogs practiceDialogs;
  ui::walkthrough::WorkspacePracticeServices practice;
  practice.executor = &executor;
  practice.pool = &pool;
  practice.imageDecoder = std::make_shared<ui::qtbridge::QtIconImageDecoding>();
  practice.dialogs = practiceDialogs.dialogs();
  std::shared_ptr<ui::walkthrough::WorkspaceWalkthroughHostState> hostState =
      ui::walkthrough::WorkspaceWalkthroughHostState::make(
          *preferences, nullptr, [practice] { return ui::walkthrough::WorkspacePracticeSession::make(practice); });

  QMainWindow mainWindow;
  mainWindow.setWindowTitle(QStringLiteral("Tessaloom"));
  ui::walkthrough::WorkspaceWalkthroughHostSetup setup;
  setup.liveModel = model;
  setup.state = hostState;
  setup.executor = &executor;
  setup.pool = &pool;
  setup.preferences = preferences.get();
  auto* host = new ui::walkthrough::WorkspaceWalkthroughHost(std::move(setup));
  mainWindow.setCentralWidget(host);
  ui::window::WorkspaceWindow* window = &host->liveWindow();
  windowDialogs.setWindow(window);
  practiceDialogs.setWindow(host);
  mainWindow.setMinimumSize(ui::window::WorkspaceWindow::kMinimumWidth, ui::window::WorkspaceWindow::kMinimumHeight);

  ui::canvas::CanvasZoomCommands zoomCommands;
  zoomCommands.follow(&window->canvas());
  QObject::connect(host, &ui::walkthrough::WorkspaceWalkthroughHost::practiceWindowChanged, &zoomCommands,
                   [&zoomCommands](ui::window::WorkspaceWindow* practiceWindow) {
                     if (practiceWindow) zoomCommands.follow(&practiceWindow->canvas());
                     zoomCommands.refresh();
                   });
  zoomCommands.addTo(mainWindow.menuBar()->addMenu(QStringLiteral("View")));

  mainWindow.resize(1389, 820);
  mainWindow.show();
  if (sample) model->readIPhone();

  QTimer screenshotPoll;
  int exitCode = 0;
  if (!screenshot.isEmpty()) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    QObject::connect(&screenshotPoll, &QTimer::timeout, &mainWindow, [&, deadline] {
      const bool ready = !sample || (model->capture.get().has_value() && !model->isReadRunning());
      if (!ready && std::chrono::steady_clock::now() < deadline) return;
      screenshotPoll.stop();
      // One more turn, so the window has drawn what the model published last.
      QTimer::singleShot(50, &mainWindow, [&, ready] {
        window->refresh();
        const bool saved = mainWindow.grab().save(screenshot);
        if (!saved) std::fprintf(stderr, "could not write the screenshot to %s\n", qPrintable(screenshot));
        exitCode = saved && ready ? 0 : 1;
        QCoreApplication::exit(exitCode);
      });
    });
    screenshotPoll.start(50);
  }

  const int result = application.exec();
  delete mainWindow.takeCentralWidget();
  return screenshot.isEmpty() ? result : exitCode;
}
