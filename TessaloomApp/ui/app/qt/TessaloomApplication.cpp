/*
 * Builds the running application and carries it from command line to exit status. The arguments
 * choose between the owner's model, with stored settings where they can be opened, and a sample
 * model with settings in memory. The constructor makes the model, the update controller and the
 * window in that order, since the window is handed the other two. Launching runs the delegate's
 * steps before the window is shown, and showing it wires the parts into the delegate. Requests to
 * quit meet in requestQuit(), where the delegate decides; terminate() latches terminating_ and
 * passes exitCode_ to the event loop.
 */
#include "TessaloomApp/ui/app/qt/TessaloomApplication.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QShowEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "TessaloomApp/agent/AgentIntegrationComposition.h"
#include "TessaloomApp/agent/KeychainAIAccessTokenStore.h"
#include "TessaloomApp/ui/app/qt/ApplicationIcon.h"
#include "TessaloomApp/ui/app/qt/WorkspacePracticeSession.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceMenuButton.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceModalPanel.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceUpdateAvailableDialog.h"
#include "TessaloomApp/ui/qtbridge/QtIconImage.h"
#include "TessaloomApp/ui/shell/AppUpdateConfiguration.h"
#include "TessaloomApp/ui/shell/FeedUpdateDriver.h"
#include "TessaloomApp/ui/shell/HttpUpdateFeedFetcher.h"
#include "TessaloomApp/ui/shell/LegacyPreferenceMigration.h"
#include "TessaloomApp/ui/window/qt/WorkspaceAgentPromptPanel.h"
#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/reading/LiveCustomizationCoordinator.h"
#include "agent-protocol/AgentEndpoint.h"
#include "platform/defaults/DefaultsSuite.h"

namespace tessaloom::ui::shell {

namespace {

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

// The application icon of the running application folder (ApplicationIcon.h).
void setApplicationIcon() {
  installApplicationIcon(agent::ApplicationBundle::running().path / "Contents" / "Resources");
}

void showMinimumSystemAlert(const MinimumSystemAlert& alert) {
  QMessageBox box;
  box.setWindowTitle(QStringLiteral("Tessaloom"));
  box.setIcon(QMessageBox::Warning);
  box.setText(QString::fromStdString(alert.messageText));
  box.setInformativeText(QString::fromStdString(alert.informativeText));
  box.setStandardButtons(QMessageBox::Ok);
  // exec() runs an event loop of its own, so the alert can be answered during launch, before the
  // application's loop has started.
  box.exec();
}

}  // namespace

// Anything unknown rejects the whole command line, and so does "--screenshot" as the last
// argument, because no file name follows it. The word after "--screenshot" is taken as it stands:
// "--screenshot --sample" writes to a file named "--sample" and leaves the sample off.
std::optional<TessaloomApplicationOptions> parseApplicationArguments(const QStringList& arguments) {
  TessaloomApplicationOptions options;
  for (qsizetype index = 1; index < arguments.size(); ++index) {
    if (arguments[index] == QStringLiteral("--sample")) {
      options.sample = true;
    } else if (arguments[index] == QStringLiteral("--screenshot") && index + 1 < arguments.size()) {
      options.screenshot = arguments[++index];
    } else {
      return std::nullopt;
    }
  }
  return options;
}

StandardPreferences openStandardPreferences(bool sample) {
  StandardPreferences preferences;
  if (!sample) {
    preferences.store = defaults::DefaultsSuite::standard();
    if (preferences.store) {
      preferences.folder = defaults::DefaultsSuite::standardFolder();
      migrateLegacyPageOrderPreference(*preferences.store);
    }
  }
  // Reached by a sample run and by a normal run whose store did not open. In both cases the folder
  // stays empty, which also tells the constructor to make no notice about failed saves.
  if (!preferences.store) preferences.store = std::make_shared<defaults::InMemoryUserDefaultsStore>();
  return preferences;
}

// ---- TessaloomMainWindow ----

TessaloomMainWindow::TessaloomMainWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Tessaloom"));
}

void TessaloomMainWindow::closeEvent(QCloseEvent* event) {
  // Without a callback the window closes freely. A refused close must be ignored explicitly, since
  // an accepted close event hides the window.
  if (onCloseRequest && !onCloseRequest()) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

void TessaloomMainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored. They are left out, so shown() follows the program's own calls to show the window.
  if (!event->spontaneous()) Q_EMIT shown();
}

// ---- TessaloomApplication ----

TessaloomApplication::TessaloomApplication(TessaloomApplicationOptions options)
    : options_(std::move(options)),
      pool_(std::max(2u, std::thread::hardware_concurrency())),
      preferences_(openStandardPreferences(options_.sample)),
      delegate_(executor_, [this] { terminate(); }) {
  // A folder means that the settings live in a file, so saving can fail. The window is looked up
  // through a callback because mainWindow_ is still null here.
  if (preferences_.folder) {
    settingsSaveFailures_ = std::make_unique<SettingsSaveFailureNotice>(
        *preferences_.store, preferences_.folder, [this] { return static_cast<QWidget*>(mainWindow_.get()); });
  }
  reduceMotion_.install();
  // The order matters: makeWindow() copies model_ and integration_ and takes a weak pointer to
  // updates_. If it ran earlier, it would capture empty pointers that are not filled in later.
  makeModel();
  makeUpdates();
  makeWindow();
  connect(&terminationSignal_, &TerminationSignalNotifier::terminationRequested, this,
          &TessaloomApplication::requestQuit);
}

TessaloomApplication::~TessaloomApplication() {
  // No client reaches the model once the window is gone.
  if (integration_) integration_->setServerRunning(false);
  // The menu bar works on the window's own QMenuBar, so it goes first. The window then deletes its
  // central widget, and host_ must not be used after that.
  menuBar_.reset();
  mainWindow_.reset();
}

void TessaloomApplication::makeModel() {
  // This path leaves integration_ null, which is why the destructor and windowShown() test it
  // before use.
  if (options_.sample) {
    model_ = makeSampleModel(executor_, pool_, windowDialogs_.dialogs());
    return;
  }
  workspace::WorkspaceDefaultLocations locations;
  // The analytics switch and installation identifier live in the standard settings.
  locations.preferences = preferences_.store;
  locations.applicationFolder = options_.applicationFolder;
  model_ = workspace::WorkspaceModel::makeDefault(
      executor_, pool_, std::move(locations), windowDialogs_.dialogs(),
      [this](workspace::WorkspaceModelDependencies& dependencies) {
        // This callback has to run before makeDefault() returns, because integration_ is set here
        // and dereferenced straight after the call.
        agent::AgentIntegrationSetup setup;
        setup.endpointDirectory = agent::AgentEndpoint::directory();
        setup.store = preferences_.store;
        setup.tokenStore =
            std::make_shared<agent::KeychainAIAccessTokenStore>(agent::AgentIntegrationModel::keychainService());
        setup.bundle = agent::ApplicationBundle::running();
        setup.updateConfigurationFromBundle = appUpdateConfigurationFromBundle;
        integration_ = agent::installAgentIntegration(dependencies, std::move(setup));
      });
  // Each AI-client prompt shows as a sheet on the window in front.
  integration_->nativePromptCenter().setPresenter(std::make_shared<window::WorkspaceAgentPromptPresenter>());
}

void TessaloomApplication::makeUpdates() {
  // mainWindow_ does not exist yet when this runs. Looking it up at each call, instead of storing
  // the pointer now, lets later messages and panels find their parent window.
  const auto window = [this] { return static_cast<QWidget*>(mainWindow_.get()); };
  const auto present = [window](const std::string& message) {
    chrome::WorkspaceModalPanel::presentUpdateMessage(QString::fromStdString(message), window());
  };
  FeedUpdateServices services;
  services.executor = &executor_;
  services.fetcher = std::make_shared<HttpUpdateFeedFetcher>();
  services.interface.showMessage = present;
  services.interface.offerUpdate = [window](const std::string& message) {
    return chrome::runUpdateAvailablePanel(QString::fromStdString(message), window());
  };
  services.interface.openPage = [](const std::string& url) {
    return chrome::openUpdateDownloadPage(QString::fromStdString(url));
  };
  services.store = preferences_.store;
  updates_ = std::make_shared<AppUpdateController>(
      currentAppUpdateConfiguration(), present,
      feedUpdateDriverFactory(agent::ApplicationBundle::running().info, std::move(services)));
}

void TessaloomApplication::makeWindow() {
  walkthrough::WorkspacePracticeServices practice;
  practice.executor = &executor_;
  practice.pool = &pool_;
  practice.imageDecoder = std::make_shared<ui::qtbridge::QtIconImageDecoding>();
  practice.dialogs = practiceDialogs_.dialogs();
  // The state keeps a factory and not a session, so a practice session is made when the factory is
  // called. The services are copied into it, but their executor and pool pointers still refer to
  // this object's members.
  hostState_ = walkthrough::WorkspaceWalkthroughHostState::make(
      *preferences_.store, integration_, [practice] { return walkthrough::WorkspacePracticeSession::make(practice); });

  mainWindow_ = std::make_unique<TessaloomMainWindow>();
  // requestQuit() may end the application before it returns. Then terminating_ is true and the
  // window closes; if the delegate cancels or postpones, it is still false and the window stays
  // open.
  mainWindow_->onCloseRequest = [this] {
    requestQuit();
    return terminating_;
  };
  walkthrough::WorkspaceWalkthroughHostSetup setup;
  setup.liveModel = model_;
  setup.state = hostState_;
  setup.executor = &executor_;
  setup.pool = &pool_;
  setup.preferences = preferences_.store.get();
  // The weak pointer keeps the host from extending the controller's life. Once the controller is
  // gone, the host gets no update item.
  setup.appUpdates = [weak = std::weak_ptr<AppUpdateController>(updates_)] {
    const std::shared_ptr<AppUpdateController> updates = weak.lock();
    return updates ? std::optional(workspaceUpdateMenuItem(updates)) : std::nullopt;
  };
  // setCentralWidget() passes ownership to the window, so host_ is a plain pointer that is not
  // deleted here.
  host_ = new walkthrough::WorkspaceWalkthroughHost(std::move(setup));
  mainWindow_->setCentralWidget(host_);
  window::WorkspaceWindow* live = &host_->liveWindow();
  // The model received its dialogs before there was a window, so they are given their window now.
  // Practice dialogs belong to the whole host instead of the live window.
  windowDialogs_.setWindow(live);
  practiceDialogs_.setWindow(host_);
  mainWindow_->setMinimumSize(window::WorkspaceWindow::kMinimumWidth, window::WorkspaceWindow::kMinimumHeight);
  mainWindow_->resize(1389, 820);

  WorkspaceMenuBar::Sources sources;
  sources.focusedWindow = [this] { return frontWindow(*host_); };
  sources.application = [this] { return menuApplication(); };
  menuBar_ = std::make_unique<WorkspaceMenuBar>(*mainWindow_->menuBar(), std::move(sources), zoomCommands_);
  menuBar_->follow(live);
  zoomCommands_.follow(&live->canvas());
  connect(host_, &walkthrough::WorkspaceWalkthroughHost::practiceWindowChanged, this,
          [this](window::WorkspaceWindow* practiceWindow) {
            // A null window leaves nothing new to follow, so the zoom commands and the menu bar
            // are just refreshed.
            if (practiceWindow) {
              zoomCommands_.follow(&practiceWindow->canvas());
              menuBar_->follow(practiceWindow);
            }
            zoomCommands_.refresh();
            menuBar_->refresh();
          });
  connect(mainWindow_.get(), &TessaloomMainWindow::shown, this, &TessaloomApplication::windowShown);
}

WorkspaceMenuBarApplication TessaloomApplication::menuApplication() {
  WorkspaceMenuBarApplication application;
  application.updates = workspaceUpdateMenuItem(updates_);
  application.panels = chrome::WorkspaceMenuButton::applicationPanels(mainWindow_.get());
  application.quit = [this] { requestQuit(); };
  return application;
}

TessaloomLaunchSteps TessaloomApplication::launchSteps() {
  TessaloomLaunchSteps steps;
  steps.verifyMinimumSystemVersion = [this] {
    return verifyMinimumSystemVersion(agent::ApplicationBundle::running().info, runningSystemVersion(),
                                      showMinimumSystemAlert, [this] {
                                        // The status must be set first, because terminate() hands
                                        // exitCode_ on at once and ignores later calls.
                                        exitCode_ = 1;
                                        terminate();
                                      });
  };
  steps.offerMoveToApplications = offerMoveToApplications;
  steps.removeStalePracticeSuites = [] { walkthrough::WorkspacePracticeSession::removeStalePracticeSuites(); };
  steps.removeLegacyPracticePreferences = [folder = preferences_.folder] {
    walkthrough::WorkspacePracticeSession::removeLegacyPracticePreferences(folder);
  };
  steps.setApplicationIcon = setApplicationIcon;
  return steps;
}

bool TessaloomApplication::launch() {
  // When a step stops the launch, the window has not been shown, and no read or screenshot has
  // begun.
  if (!delegate_.finishLaunching(launchSteps())) return false;
  mainWindow_->show();
  if (options_.sample) model_->readSession().readIPhone();
  if (!options_.screenshot.isEmpty()) startScreenshot();
  return true;
}

void TessaloomApplication::windowShown() {
  // This runs for each shown() signal, so the parts may be wired again. The question about
  // approvals and the printed line have flags that hold them to once per run, set before their
  // timers fire so that a second show queues no duplicate.
  TessaloomWorkspaceParts parts;
  parts.model = model_;
  parts.updates = updates_;
  parts.integration = integration_;
  delegate_.wireWorkspace(parts);
  if (integration_ && !askedAboutApprovals_) {
    askedAboutApprovals_ = true;
    // A stored "on" counts only once the owner keeps it here, after the window is up.
    QTimer::singleShot(0, this, [this] { askToKeepLocalAIClientApprovals(*integration_, mainWindow_.get()); });
  }
  // The variable's presence is what counts; an empty value turns the report on too.
  if (reportedShown_ || std::getenv("TESSALOOM_REPORT_WINDOW_SHOWN") == nullptr) return;
  reportedShown_ = true;
  // Once the loop has had its turn, the window is laid out and drawn.
  QTimer::singleShot(0, this, [] {
    std::fputs("Tessaloom window shown\n", stdout);
    std::fflush(stdout);
  });
}

void TessaloomApplication::startScreenshot() {
  // A steady clock keeps the 20 seconds unaffected by changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  connect(&screenshotPoll_, &QTimer::timeout, this, [this, deadline] {
    // Without the sample there is no read to wait for, so the first poll, about 50 ms after the
    // start, already counts as ready. A sample run waits until a capture exists and reading has
    // stopped.
    const bool ready =
        !options_.sample || (model_->readSession().capture.get().has_value() && !model_->isReadRunning());
    if (!ready && std::chrono::steady_clock::now() < deadline) return;
    // Stopping here keeps the next poll from queuing a second screenshot during the 50 ms wait
    // below.
    screenshotPoll_.stop();
    // One more turn, so the window has drawn what the model published last.
    QTimer::singleShot(50, this, [this, ready] {
      host_->liveWindow().refresh();
      const bool saved = mainWindow_->grab().save(options_.screenshot);
      if (!saved) std::fprintf(stderr, "could not write the screenshot to %s\n", qPrintable(options_.screenshot));
      // Success needs both a written file and a finished read. If the 20 seconds run out, the
      // picture is still saved, but the status is 1.
      exitCode_ = saved && ready ? 0 : 1;
      requestQuit();
    });
  });
  screenshotPoll_.start(50);
}

void TessaloomApplication::requestQuit() {
  if (terminating_) return;
  // Only "now" ends the application here. After "later" the quit is still pending, and the
  // delegate holds the callback to terminate() that it was given at construction.
  switch (delegate_.handleTerminationRequest()) {
    case TessaloomApplicationDelegate::TerminationReply::now: terminate(); return;
    case TessaloomApplicationDelegate::TerminationReply::cancel:
    case TessaloomApplicationDelegate::TerminationReply::later: return;
  }
}

void TessaloomApplication::terminate() {
  if (terminating_) return;
  // Set before the loop is told to end, so a request arriving meanwhile returns early and
  // onCloseRequest lets the window close.
  terminating_ = true;
  screenshotPoll_.stop();
  if (endEventLoop) endEventLoop(exitCode_);
}

void setUpTessaloomProcess() {
  QCoreApplication::setApplicationName(QStringLiteral("Tessaloom"));
  QCoreApplication::setOrganizationName(QStringLiteral("Tessaloom"));
  // Every way of quitting goes through the quit protocol, closing the window included.
  QGuiApplication::setQuitOnLastWindowClosed(false);
}

int runTessaloomApplication(int argc, char** argv) {
  // Declared before the application object and so destroyed after it, since widgets must not
  // outlive the QApplication.
  QApplication application(argc, argv);
  const std::optional<TessaloomApplicationOptions> options = parseApplicationArguments(QCoreApplication::arguments());
  if (!options) {
    std::fprintf(stderr, "usage: Tessaloom [--sample] [--screenshot <file.png>]\n");
    return 2;
  }
  setUpTessaloomProcess();
  TessaloomApplication tessaloom(*options);
  // Asking Qt to exit before exec() has no effect, so a stopped launch must return its status
  // directly instead of entering the loop.
  if (!tessaloom.launch()) return tessaloom.exitCode();
  return QApplication::exec();
}

}  // namespace tessaloom::ui::shell
