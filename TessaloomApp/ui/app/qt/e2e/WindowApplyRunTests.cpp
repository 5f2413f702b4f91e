// The application end to end on a phone: the application as the program makes it
// (RunningApplication: the same process set-up, settings, model, agent integration,
// walkthrough host, menu bar and sheets), over a private user's folders and an optimised
// build's application folder, reads the device emulator's phone through the real
// provisioning and read workers, takes an app carried with two clicks, and applies it
// through the real apply worker, with every step done by mouse clicks and keys on the real
// widgets. A phone this computer was never trusted by shows the read-failure sheet.
//
// Everything of Qt runs in the child that the emulator's namespace run forks: the
// QApplication and the application. The workers and the Apply's waits run in real time, and
// each wait turns the event loop with a time limit. Each step writes transcript lines, which
// the test compares; the phone's state after the write is worked out from the emulator's log.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "DeviceBridge/e2e/ApplySessionRun.h"
#include "DeviceBridge/e2e/CarriedAppPhone.h"
#include "DeviceBridge/e2e/WorkerRunSupport.h"
#include "TessaloomApp/ui/app/qt/WorkspaceWalkthroughWelcomeView.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceModalPanel.h"
#include "TessaloomApp/ui/window/qt/WorkspaceReadFailureDialog.h"
#include "TessaloomApp/ui/window/qt/WorkspaceSheets.h"
#include "TessaloomApp/ui/window/qt/WorkspaceWindow.h"
#include "TessaloomApp/ui/window/qt/WorkspaceWritePromptDialog.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/model/PhoneContentGeometry.h"
#include "test-support/RunningApplication.h"
#include "test-support/device-emulator/emulator_log.h"
#include "test-support/device-emulator/home_state_conversion.h"

namespace tessaloom::e2e {
namespace {

using namespace std::chrono_literals;
using model::Point;
using ui::chrome::WorkspaceToolbarButton;
using ui::window::WorkspaceSheet;
using ui::window::WorkspaceWindow;
using workspace::WorkspaceModel;

constexpr auto kStepLimit = 120s;

std::string text(const QString& value) { return value.toStdString(); }

// `text` without the offscreen platform's notice that it cannot pass size hints on, which
// it prints for each dialog it shows.
std::string withoutPlatformNotices(std::string text) {
  const std::string notice = "This plugin does not support propagateSizeHints()\n";
  for (size_t at = text.find(notice); at != std::string::npos; at = text.find(notice)) text.erase(at, notice.size());
  return text;
}

std::string describeError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// The application's side of the run: a QApplication, then the application as the program
// makes it for a user whose home, settings and data lie in `home`, running the workers of
// the optimised build's application folder. The window opens on the first launch's welcome
// offer, which the owner skips. Its steps press the window's controls as a hand would.
class WindowSession {
 public:
  WindowSession(const fs::path& home, const fs::path& transcript) : transcript_(transcript) {
    for (const char* folder : {"home", "config", "data"}) fs::create_directories(home / folder);
    ::setenv("HOME", (home / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ui::shell::TessaloomApplicationOptions options;
    options.applicationFolder = fs::path(TESSALOOM_WORKER_APPLICATION);
    running_ = std::make_unique<testing::RunningApplication>(std::move(options));
    model_ = running_->application().model();
    window_ = &running_->application().host().liveWindow();

    ui::walkthrough::WorkspaceWalkthroughWelcomeView* welcome = running_->application().host().welcomeView();
    if (!welcome) throw std::runtime_error("the first launch offered no walkthrough");
    clickCentreOf(welcome->goStraightButton());
    waitFor("the workspace", [&] { return !running_->application().host().welcomeView() && !window_->isSuspended(); });
    note("welcome: skipped");
    activateWindow();
  }

  ~WindowSession() {
    try {
      release();
    } catch (...) {
    }
  }

  // Read iPhone Layout in the top bar, to the Read's acceptance; then the notice that
  // follows an accepted Read, closed with its button.
  void read() {
    const crypto::Uuid before = model_->readSession().readAcceptanceToken.get();
    clickCentreOf(*window_->topBar().readButton());
    waitFor("the Read's end", [&] {
      return model_->readSession().readAcceptanceToken.get() != before ||
             model_->readSession().readFailure().has_value();
    });
    if (const std::optional<reading::LiveCustomizationReadError> failure = model_->readSession().readFailure())
      throw std::runtime_error(std::string("the Read failed: ") + reading::caseName(failure->errorCase()) + ", " +
                               failure->diagnosticSummary());
    note("read: accepted");

    ui::window::WorkspaceSheets& sheets = window_->sheets();
    waitFor("the notice after the Read", [&] { return sheets.readReconstructionDialog() != nullptr; });
    note("notice: " + text(sheets.readReconstructionDialog()->title()));
    clickCentreOf(sheets.readReconstructionDialog()->gotItButton());
    waitFor("the notice to close", [&] { return sheets.readReconstructionDialog() == nullptr; });
    activateWindow();
  }

  // Read iPhone Layout, to its failure: the read-failure sheet, drawn inside the window,
  // closed by Escape; then again, closed by its Close button.
  void readToFailure() {
    ui::window::WorkspaceSheets& sheets = window_->sheets();
    for (const char* how : {"Escape", "Close"}) {
      clickCentreOf(*window_->topBar().readButton());
      waitFor("the read-failure sheet", [&] { return sheets.readFailureDialog() != nullptr; });
      ui::window::WorkspaceSheetPanel& panel = *sheets.panel(WorkspaceSheet::readFailure);
      note(std::string("failure: ") + text(sheets.readFailureDialog()->title()) +
           (panel.isWindow() ? " (a window)" : "") +
           (panel.window() == &running_->application().mainWindow() ? "" : " (outside the window)"));
      screenshot("window-e2e-read-failure.png");
      if (std::string(how) == "Escape") {
        running_->key(Qt::Key_Escape);
      } else {
        clickCentreOf(sheets.readFailureDialog()->closeButton());
      }
      waitFor("the read-failure sheet to close", [&] { return sheets.readFailureDialog() == nullptr; });
      note(std::string("failure: closed by ") + how);
      activateWindow();
    }
  }

  // Carries the app in the first cell of the first page to the first free cell of the
  // second page (after its two apps): a click picks it up, the pointer glides, a click
  // drops it.
  void carry() {
    waitFor("the pages to show", [&] {
      return !model_->readSession().preparingArtwork.get() && window_->pageRow().composition() &&
             window_->column().effectiveViewport().visibleCount() >= 2;
    });
    const Point from = cellCentre(0, 0, 0);
    const Point to = cellCentre(1, 2, 0);
    const std::optional<model::Item> item = window_->column().itemHitTest(from);
    if (!item) throw std::runtime_error("the first cell shows no item");

    move({from.x, from.y + 100});
    click(from);
    if (!model_->draft().itemPickup.get()) throw std::runtime_error("the click picked nothing up");
    note("picked up: " + item->id);
    glide(from, to);
    click(to);
    if (model_->draft().itemPickup.get()) throw std::runtime_error("the second click dropped nothing");

    const model::Layout& layout = model_->draft().editor().get()->current();
    for (size_t index = 0; index < layout.pages->size(); ++index) {
      for (const model::Placement& placement : *(*layout.pages)[index].placements) {
        if (!(placement.item == *item)) continue;
        note("dropped: " + item->id + " on page " + std::to_string(index + 1) + " at (" +
             std::to_string(placement.cells.column) + ", " + std::to_string(placement.cells.row) + ")");
      }
    }
    screenshot("window-e2e-carried.png");
  }

  // Apply to iPhone in the top bar; the write prompt is answered with its "Apply Layout"
  // button from inside its modal loop. Waits for the write status's end, notes its title
  // and closes it with Done.
  void apply() {
    waitFor("the workspace to be idle", [&] { return model_->isIdle(); });
    WorkspaceToolbarButton* button = toolbarButton("Apply to iPhone");
    if (!button || !button->isEnabled()) throw std::runtime_error("Apply to iPhone is not offered");
    QTimer prompt;
    prompt.setInterval(20);
    QObject::connect(&prompt, &QTimer::timeout, [&] {
      if (answerWritePrompt()) prompt.stop();
    });
    prompt.start();
    clickCentreOf(*button);

    ui::window::WorkspaceSheets& sheets = window_->sheets();
    waitFor("the Apply's end", [&] {
      const ui::window::WorkspaceWriteStatus* status = sheets.writeStatus();
      return (status && !status->shown().inProgress) || sheets.applyFeedbackDialog() != nullptr;
    });
    prompt.stop();
    if (const ui::chrome::WorkspaceMessageDialog* feedback = sheets.applyFeedbackDialog())
      throw std::runtime_error("the Apply stopped: " + text(feedback->message()));

    note("status: " + text(sheets.writeStatus()->title()));
    screenshot("window-e2e-write-status.png");
    clickCentreOf(sheets.writeStatus()->doneButton());
    waitFor("the write status to close", [&] { return sheets.writeStatus() == nullptr; });
    note("status: closed");
  }

  // Ends the application and lets the model go once the tasks that still hold it have
  // ended.
  void release() {
    if (!running_) return;
    // The panel's swipe comparison ends on the executor, which must still be there.
    if (!QTest::qWaitFor([&] { return !window_->comparisonRunning(); }, milliseconds(kStepLimit)))
      throw std::runtime_error("the swipe comparison never ended");
    const std::weak_ptr<WorkspaceModel> released = model_;
    model_.reset();
    window_ = nullptr;
    running_.reset();
    if (!QTest::qWaitFor([&] { return released.expired(); }, milliseconds(kStepLimit)))
      throw std::runtime_error("the model was never released");
  }

 private:
  static int milliseconds(std::chrono::seconds limit) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count());
  }

  void note(const std::string& line) { transcript_ << line << std::endl; }

  // Turns the event loop until `done` holds; throws naming `what` when kStepLimit passes first.
  static void waitFor(const std::string& what, const std::function<bool()>& done) {
    if (!QTest::qWaitFor(done, milliseconds(kStepLimit))) throw std::runtime_error(what + " did not come in time");
  }

  // Makes the window the active one, as the window system does when it shows and again
  // when a sheet over it closes (the offscreen platform leaves no window active then); the
  // canvas follows the pointer only in the active window.
  void activateWindow() { running_->activate(); }

  // Lets the model's changes, the window's posted refreshes and Qt's events run out.
  static void settle() { testing::RunningApplication::settle(); }

  // A left click at the centre of `widget`, delivered to its window as a hand's click is,
  // so what is modal over that window keeps it away.
  static void clickCentreOf(QWidget& widget) { testing::RunningApplication::click(widget); }

  QWidget& mainWindow() const { return running_->application().mainWindow(); }

  // The modal write prompt, once it shows: noted, then answered with its approve button
  // when that is "Apply Layout", else with Cancel. True once answered.
  bool answerWritePrompt() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* panel = qobject_cast<ui::chrome::WorkspaceModalPanel*>(widget);
      if (!panel || !panel->isVisible()) continue;
      auto* prompt = panel->findChild<ui::window::WorkspaceWritePromptDialog*>();
      if (!prompt) continue;
      note("asked: " + text(prompt->title()) + " [" + text(prompt->cancelButton().text()) + "] [" +
           text(prompt->approveButton().text()) + "]");
      screenshotOf(*panel, "window-e2e-write-prompt.png");
      const bool apply = prompt->approveButton().text() == QStringLiteral("Apply Layout");
      clickCentreOf(apply ? prompt->approveButton() : prompt->cancelButton());
      return true;
    }
    return false;
  }

  WorkspaceToolbarButton* toolbarButton(const char* title) const {
    for (WorkspaceToolbarButton* button : window_->topBar().buttons())
      if (button->text() == QString::fromUtf8(title)) return button;
    return nullptr;
  }

  // The main window's point of a row point of the page row.
  QPoint atRow(Point row) const {
    const double m = window_->pageRow().magnification();
    return window_->pageRow().mapTo(&mainWindow(), QPointF(row.x * m, row.y * m).toPoint());
  }
  // The row point at the centre of cell (`column`, `row`) of the page at row position `page`.
  Point cellCentre(int64_t page, int64_t column, int64_t row) const {
    const model::Rect cell =
        model::PhoneContentGeometry(model_->draft().editor().get()->current(), false).cellFrame(column, row, 1, 1);
    const double s = window_->column().inputs().layoutScale;
    const model::Rect frame = window_->column().rowGeometry().pageFrame(page, window_->column().pageHeight());
    return {frame.x + s * cell.midX(), frame.y + s * cell.midY()};
  }
  void click(Point row) {
    QTest::mouseClick(mainWindow().windowHandle(), Qt::LeftButton, {}, atRow(row));
    settle();
  }
  void move(Point row) {
    QTest::mouseMove(mainWindow().windowHandle(), atRow(row));
    settle();
  }
  // Moves in steps from `from` to `to`, as a hand would.
  void glide(Point from, Point to, int steps = 6) {
    for (int step = 1; step <= steps; ++step) {
      const double t = static_cast<double>(step) / steps;
      move({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
  }

  static void screenshotOf(QWidget& widget, const char* name) {
    settle();
    QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
    widget.grab().save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/") + QString::fromUtf8(name));
  }
  // The application's window, sheets and all.
  void screenshot(const char* name) const { screenshotOf(mainWindow(), name); }

  std::ofstream transcript_;
  int argc_ = 1;
  char name_[20] = "window_e2e_tests";
  char* argv_[2] = {name_, nullptr};
  QApplication application_{argc_, argv_};
  std::unique_ptr<testing::RunningApplication> running_;
  std::shared_ptr<WorkspaceModel> model_;
  WorkspaceWindow* window_ = nullptr;
};

// The application in the emulator's namespace with `phone`, its session's `steps` done, then
// ended; the child's exit status and standard error are checked here.
ApplySessionOutcome runWindowSession(const TempDir& dir, const ScenarioBuilder& phone,
                                     const std::function<void(WindowSession&)>& steps) {
  ApplySessionOutcome outcome = runApplySession(
      dir, phone,
      [&](const fs::path& transcript) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        WindowSession session(dir.path() / "user", transcript);
        steps(session);
        session.release();
      },
      describeError);
  if (!outcome.run.unavailable) {
    EXPECT_EQ(outcome.run.exitStatus, 0);
    EXPECT_EQ(withoutPlatformNotices(outcome.standardError), "");
  }
  return outcome;
}

TEST(WindowApplyRun, TheWindowReadsCarriesAnAppAndAppliesItToThePhone) {
  REQUIRE_WORKER_APPLICATION("provisioning", "customization", "gridcommit");
  TempDir dir;
  ApplySessionOutcome outcome = runWindowSession(dir, carriedPhone(), [](WindowSession& session) {
    session.read();
    session.carry();
    session.apply();
  });
  SKIP_WITHOUT_NAMESPACE(outcome);
  EXPECT_EQ(outcome.transcript, (std::vector<std::string>{
                                    "welcome: skipped",
                                    "read: accepted",
                                    "notice: Your layout is ready",
                                    "picked up: com.example.notes",
                                    "dropped: com.example.notes on page 2 at (2, 0)",
                                    "asked: Apply to iPhone? [Cancel] [Apply Layout]",
                                    "status: Applied successfully",
                                    "status: closed",
                                }));

  // The one write leaves the phone showing Notes after the second page's apps.
  const std::vector<testing::device_emulator::LogEntry> writes = testing::device_emulator::writesOf(outcome.log);
  ASSERT_EQ(writes.size(), 1u);
  const std::optional<plist::Value> message = writes.front().payload();
  const plist::Value* written =
      message && message->asDictionary() ? message->asDictionary()->find("iconState") : nullptr;
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(
      homeScreenLines(testing::device_emulator::stateAfterWrite(carriedPhoneHomeState(), *written)),
      (std::vector<std::string>{"Dock: com.example.phone", "page 1: com.example.maps, com.example.clock, folder Tools",
                                "page 2: com.example.news, com.example.camera, com.example.notes"}));
}

TEST(WindowApplyRun, AReadThePhoneRefusesShowsTheFailureAsASheetThatEscapeAndCloseClose) {
  REQUIRE_WORKER_APPLICATION("provisioning", "customization");
  TempDir dir;
  ScenarioBuilder phone = carriedPhone();
  phone.noPairRecord();
  ApplySessionOutcome outcome = runWindowSession(dir, phone, [](WindowSession& session) { session.readToFailure(); });
  SKIP_WITHOUT_NAMESPACE(outcome);
  EXPECT_EQ(outcome.transcript, (std::vector<std::string>{
                                    "welcome: skipped",
                                    "failure: Couldn't read your iPhone layout",
                                    "failure: closed by Escape",
                                    "failure: Couldn't read your iPhone layout",
                                    "failure: closed by Close",
                                }));
  EXPECT_TRUE(testing::device_emulator::writesOf(outcome.log).empty());
}

}  // namespace
}  // namespace tessaloom::e2e
