// The Tessaloom application: the process's long-lived objects (the application delegate,
// the owner's workspace model with its AI-client integration, the standard settings), the
// one window "Tessaloom" with the walkthrough host as its content, the menu bar, and the
// quit protocol behind every way of quitting: closing the window, Quit (Ctrl+Q) and SIGTERM.
//
//   Tessaloom                      the owner's model; nothing reaches a phone before Read
//   Tessaloom --sample             a model whose reader is the built-in sample phone, read at
//                                  once, so the window shows the sample without a phone; its
//                                  settings live in memory, so it starts as a first launch
//                                  (with the welcome offer), and no AI client reaches it
//   Tessaloom --screenshot <file>  writes the first frame once the layout is read (or at once
//                                  when there is nothing to read) and quits
//
// With TESSALOOM_REPORT_WINDOW_SHOWN set in the environment, the program prints the line
// "Tessaloom window shown" on its standard output once its window is first on screen (for
// tests and benchmarks that drive the program).
#pragma once

#include <QCoreApplication>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "TessaloomApp/agent/AgentIntegrationModel.h"
#include "TessaloomApp/ui/app/qt/TerminationSignalNotifier.h"
#include "TessaloomApp/ui/app/qt/WorkspaceMenuBar.h"
#include "TessaloomApp/ui/app/qt/WorkspaceWalkthroughHost.h"
#include "TessaloomApp/ui/app/qt/WorkspaceWalkthroughHostState.h"
#include "TessaloomApp/ui/canvas/qt/CanvasZoomCommands.h"
#include "TessaloomApp/ui/chrome/qt/DesktopReduceMotion.h"
#include "TessaloomApp/ui/pages/qt/WorkspaceSettingsNotices.h"
#include "TessaloomApp/ui/qtbridge/QtMainExecutor.h"
#include "TessaloomApp/ui/shell/AppUpdateController.h"
#include "TessaloomApp/ui/shell/TessaloomApplicationDelegate.h"
#include "TessaloomApp/ui/window/WorkspacePreferencesStore.h"
#include "TessaloomApp/ui/window/qt/WorkspaceSheets.h"
#include "platform/defaults/UserDefaultsStore.h"
#include "platform/exec/ThreadPool.h"

namespace tessaloom::ui::shell {

struct TessaloomApplicationOptions {
  bool sample = false;
  // Where --screenshot writes the first frame; empty for a normal run.
  QString screenshot;
  // The application folder whose workers and runtime the owner's model runs; the running
  // program's own by default. Not an argument of the program: a test that runs the
  // application inside its own program names a built application folder.
  std::optional<std::filesystem::path> applicationFolder;
};

// The options of `arguments` (the program's name first); none when they do not parse.
std::optional<TessaloomApplicationOptions> parseApplicationArguments(const QStringList& arguments);

// The owner's standard settings, where the window, the walkthrough, the AI-client
// integration and the updates keep theirs.
struct StandardPreferences {
  std::shared_ptr<defaults::UserDefaultsStore> store;
  // The folder of the settings file; none when they live in memory.
  std::optional<std::filesystem::path> folder;
};

// The standard store of a normal run, its earlier keys carried over; in memory for a
// sample run, and for a run whose configuration folder cannot be used (the settings then
// last as long as the run).
StandardPreferences openStandardPreferences(bool sample);

// The application's one window: its content is the walkthrough host. Closing it is a
// request to quit, which `onCloseRequest` answers (true: the window may close).
class TessaloomMainWindow final : public QMainWindow {
  Q_OBJECT
 public:
  explicit TessaloomMainWindow(QWidget* parent = nullptr);

  std::function<bool()> onCloseRequest;

 Q_SIGNALS:
  // The window came on screen (each time it does).
  void shown();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
};

class TessaloomApplication final : public QObject {
  Q_OBJECT
 public:
  // Needs the QApplication; makes the model and the window, shows nothing yet.
  explicit TessaloomApplication(TessaloomApplicationOptions options);
  ~TessaloomApplication() override;

  // The launch steps, then the window on screen; false when launching stopped (the
  // application then ends with exitCode()).
  bool launch();
  // What the event loop should end with.
  int exitCode() const { return exitCode_; }

  // A request to quit from the window, the menu or the system: through the delegate's quit
  // protocol, which may refuse it, end the application at once or wait first.
  void requestQuit();

  TessaloomApplicationDelegate& delegate() { return delegate_; }
  TessaloomMainWindow& mainWindow() { return *mainWindow_; }
  walkthrough::WorkspaceWalkthroughHost& host() { return *host_; }
  WorkspaceMenuBar& menuBar() { return *menuBar_; }
  const std::shared_ptr<workspace::WorkspaceModel>& model() const { return model_; }
  const std::shared_ptr<agent::AgentIntegrationModel>& integration() const { return integration_; }
  const std::shared_ptr<AppUpdateController>& updates() const { return updates_; }
  // Whether the application was told to end.
  bool isTerminating() const { return terminating_; }

  // Ends the event loop with the given status: QCoreApplication::exit, unless a host that
  // runs no loop of its own replaces it.
  std::function<void(int)> endEventLoop = [](int status) { QCoreApplication::exit(status); };

 private:
  void makeModel();
  void makeUpdates();
  void makeWindow();
  TessaloomLaunchSteps launchSteps();
  void windowShown();
  void startScreenshot();
  WorkspaceMenuBarApplication menuApplication();
  // Ends the event loop with exitCode(); only the first call counts.
  void terminate();

  TessaloomApplicationOptions options_;
  qtbridge::QtMainExecutor executor_;
  exec::ThreadPool pool_;
  StandardPreferences preferences_;
  TessaloomApplicationDelegate delegate_;
  // The desktop's Reduce Motion setting, which the views ask; it outlives the windows.
  chrome::DesktopReduceMotion reduceMotion_;
  window::WorkspaceWindowDialogs windowDialogs_;
  window::WorkspaceWindowDialogs practiceDialogs_;
  std::shared_ptr<agent::AgentIntegrationModel> integration_;
  std::shared_ptr<workspace::WorkspaceModel> model_;
  std::shared_ptr<AppUpdateController> updates_;
  std::shared_ptr<walkthrough::WorkspaceWalkthroughHostState> hostState_;
  std::unique_ptr<TessaloomMainWindow> mainWindow_;
  walkthrough::WorkspaceWalkthroughHost* host_ = nullptr;
  canvas::CanvasZoomCommands zoomCommands_;
  std::unique_ptr<WorkspaceMenuBar> menuBar_;
  TerminationSignalNotifier terminationSignal_;
  QTimer screenshotPoll_;
  bool reportedShown_ = false;
  // Tells the owner when a change to the settings file could not be saved.
  std::unique_ptr<SettingsSaveFailureNotice> settingsSaveFailures_;
  // The owner was asked about a stored "AI clients may confirm their own prompts".
  bool askedAboutApprovals_ = false;
  bool terminating_ = false;
  int exitCode_ = 0;
};

// What the program sets on the process before it makes the application (the QApplication
// must exist): the application's and organisation's names, and that closing the last window
// does not end the event loop, since every way of quitting goes through the quit protocol.
void setUpTessaloomProcess();

// The program: parses the arguments, makes the QApplication and the application, and runs
// until the application ends. Returns the process's exit status.
int runTessaloomApplication(int argc, char** argv);

}  // namespace tessaloom::ui::shell
