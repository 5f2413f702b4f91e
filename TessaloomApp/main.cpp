// Tessaloom's window: one owner's workspace model and one workspace window with a View menu
// of the canvas's zoom commands.
//
//   Tessaloom                      the owner's model; nothing reaches a phone before Read
//   Tessaloom --sample             a model whose reader is the built-in sample phone, read at
//                                  once, so the window shows the sample without a phone
//   Tessaloom --screenshot <file>  writes the first frame that shows the layout (or the empty
//                                  workspace when there is nothing to read) and quits
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "TessaloomApp/ui/canvas/qt/CanvasZoomCommands.h"
#include "TessaloomApp/ui/qtbridge/QtIconImage.h"
#include "TessaloomApp/ui/qtbridge/QtMainExecutor.h"
#include "TessaloomApp/ui/window/WorkspacePreferencesStore.h"
#include "TessaloomApp/ui/window/qt/QtWorkspacePreferencesStore.h"
#include "TessaloomApp/ui/window/qt/WorkspaceSheets.h"
#include "TessaloomApp/ui/window/qt/WorkspaceWindow.h"
#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomLayout/reading/LiveCustomizationCoordinator.h"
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

  // The sample keeps the owner's stored window settings untouched.
  std::unique_ptr<ui::window::WorkspacePreferencesStore> preferences;
  if (sample) {
    preferences = std::make_unique<ui::window::InMemoryWorkspacePreferencesStore>();
  } else {
    preferences = std::make_unique<ui::window::QtWorkspacePreferencesStore>();
  }

  QMainWindow mainWindow;
  mainWindow.setWindowTitle(QStringLiteral("Tessaloom"));
  ui::window::WorkspaceWindowSetup setup;
  setup.model = model;
  setup.executor = &executor;
  setup.preferences = preferences.get();
  setup.pool = &pool;
  auto* window = new ui::window::WorkspaceWindow(std::move(setup));
  mainWindow.setCentralWidget(window);
  windowDialogs.setWindow(window);
  mainWindow.setMinimumSize(ui::window::WorkspaceWindow::kMinimumWidth, ui::window::WorkspaceWindow::kMinimumHeight);

  ui::canvas::CanvasZoomCommands zoomCommands;
  zoomCommands.follow(&window->canvas());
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
