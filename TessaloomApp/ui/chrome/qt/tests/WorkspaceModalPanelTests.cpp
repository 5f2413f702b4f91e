/*
 * Runs the dialogs inside the modal panel and checks the code it returns, the value it hands back
 * and its window. Starting a panel does not return until the panel has ended, so each test first
 * registers a step with whenPanelShows, and that step inspects the dialog and then ends it. Values
 * seen inside the step are copied out to locals and checked once the call has returned. Leaving
 * without the confirming button must count as cancelled, whether by key, by button or by closing
 * the panel.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/chrome/qt/WorkspaceAboutDialog.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceConfirmationDialog.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceMessageDialog.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceModalPanel.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceReadDeviceDialog.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceRestoreReadDialog.h"
#include "TessaloomApp/ui/chrome/qt/tests/DialogTestSupport.h"

namespace tessaloom::ui::chrome {
namespace {

using testing::screenshot;
using testing::text;
using testing::whenPanelShows;
using Panel = WorkspaceModalPanel;
using Row = WorkspaceRestoreReadDialog::Row;

// Plain int copies of the panel's codes, so that they compare directly with the int its run
// functions return.
constexpr int kConfirmed = Panel::confirmed;
constexpr int kCancelled = Panel::cancelled;

TEST(WorkspaceModalPanel, TheReadDeviceChooserAnswersOnlyAChoice) {
  struct Case {
    const char* name;
    std::function<void(WorkspaceReadDeviceDialog&, Panel&)> act;
    int code;
    // What the caller must be left with; empty after any cancel.
    std::optional<int> chosen;
  };
  const std::vector<Case> cases = {
      {"Read with the first entry preselected",
       [](WorkspaceReadDeviceDialog& dialog, Panel&) { dialog.readButton().click(); }, kConfirmed, 0},
      {"another entry",
       [](WorkspaceReadDeviceDialog& dialog, Panel&) {
         dialog.picker().setCurrentIndex(1);
         dialog.readButton().click();
       },
       kConfirmed, 1},
      {"Escape, though an entry is selected",
       [](WorkspaceReadDeviceDialog& dialog, Panel&) { QTest::keyClick(&dialog, Qt::Key_Escape); }, kCancelled,
       std::nullopt},
      {"Cancel", [](WorkspaceReadDeviceDialog& dialog, Panel&) { dialog.cancelButton().click(); }, kCancelled,
       std::nullopt},
      {"closing the panel", [](WorkspaceReadDeviceDialog&, Panel& panel) { panel.close(); }, kCancelled, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QSize size;
    // The step is copied into the callback, while size is captured by reference and filled in
    // during the run below.
    whenPanelShows<WorkspaceReadDeviceDialog>([&size, act = c.act](WorkspaceReadDeviceDialog& dialog, Panel& panel) {
      size = panel.size();
      // The first entry is preselected before any input, so a cancel has to clear a selection that
      // already exists.
      EXPECT_EQ(dialog.selectedIndex(), 0);
      act(dialog, panel);
    });
    // Starts at 7, which is no valid index here, so a run that left the variable untouched would
    // fail in the cancelled cases too.
    std::optional<int> chosen = 7;
    EXPECT_EQ(Panel::runReadDeviceDialog({"Ana\xE2\x80\x99s iPhone", "Work iPhone"}, chosen), c.code);
    EXPECT_EQ(chosen, c.chosen);
    // Stays an invalid QSize if the step never ran, so this also shows that the chooser appeared.
    EXPECT_EQ(size, QSize(520, 310));
  }
}

TEST(WorkspaceModalPanel, ConfirmationsAnswerConfirmedOnlyForTheirAction) {
  workspace::WorkspaceSnapshotPromptCopy copy;
  copy.title = "Replace your draft?";
  copy.message = "Reading replaces the draft.";
  copy.actionTitle = "Read iPhone";
  // The device name is expected inside the message below; the second value does not appear in the
  // expected texts.
  const workspace::WorkspaceInventoryPrompt inventory{"Ana\xE2\x80\x99s iPhone", "capture-1"};

  struct Run {
    const char* name;
    // Starts the panel and returns its code. The lambdas refer to the two prompts above, which
    // live until the test ends.
    std::function<int()> run;
    const char* title;
    const char* message;
    const char* action;
    QSize size;
  };
  const std::vector<Run> runs = {
      {"discard", [&] { return Panel::runDiscardConfirmation(copy); }, "Replace your draft?",
       "Reading replaces the draft.", "Read iPhone", QSize(520, 330)},
      {"installed apps", [&] { return Panel::runConfirmation(inventory); }, "Read installed apps for Apply?",
       "Tessaloom needs a separate, read-only installed-app check for this draft on Ana\xE2\x80\x99s iPhone. It will "
       "verify the current Home Screen against this accepted Read, preserve your draft, and make no iPhone change.",
       "Read Installed Apps", QSize(520, 330)},
  };
  // A way to end the panel and the code it must give. These are kept apart from the runs because
  // both confirmations have to behave alike.
  struct Answer {
    const char* name;
    std::function<void(WorkspaceConfirmationDialog&, Panel&)> act;
    int code;
  };
  const std::vector<Answer> answers = {
      {"action", [](WorkspaceConfirmationDialog& dialog, Panel&) { dialog.actionButton().click(); }, kConfirmed},
      {"cancel", [](WorkspaceConfirmationDialog& dialog, Panel&) { dialog.cancelButton().click(); }, kCancelled},
      {"Return, then Escape",
       [](WorkspaceConfirmationDialog& dialog, Panel& panel) {
         QTest::keyClick(&dialog, Qt::Key_Return);
         // Return must leave the question open, so the cancel that follows is due to Escape alone.
         EXPECT_TRUE(panel.isPresenting());
         QTest::keyClick(&dialog, Qt::Key_Escape);
       },
       kCancelled},
      {"closing the panel", [](WorkspaceConfirmationDialog&, Panel& panel) { panel.close(); }, kCancelled},
      {"a second ending after the first",
       [](WorkspaceConfirmationDialog& dialog, Panel& panel) {
         // The first ending counts: the click confirms, and neither finish nor reject may turn
         // that into a cancel afterwards.
         dialog.actionButton().click();
         panel.finish(kCancelled);
         panel.reject();
       },
       kConfirmed},
  };
  // Every confirmation is tried with every answer, 2 x 5 = 10 panels, and the trace names both
  // parts.
  for (const Run& run : runs) {
    for (const Answer& answer : answers) {
      SCOPED_TRACE(std::string(run.name) + ": " + answer.name);
      whenPanelShows<WorkspaceConfirmationDialog>(
          [&run, act = answer.act](WorkspaceConfirmationDialog& dialog, Panel& panel) {
            EXPECT_EQ(text(dialog.title()), run.title);
            EXPECT_EQ(text(dialog.message()), run.message);
            EXPECT_EQ(text(dialog.actionButton().text()), run.action);
            EXPECT_EQ(text(dialog.cancelButton().text()), "Cancel");
            EXPECT_EQ(panel.size(), run.size);
            // The dialog is as large as the panel, so the panel adds no margin around it.
            EXPECT_EQ(dialog.size(), run.size);
            // Comes last because it ends the panel; the texts and sizes are read while it is still
            // open.
            act(dialog, panel);
          });
      EXPECT_EQ(run.run(), answer.code);
    }
  }
}

TEST(WorkspaceModalPanel, TheRestoreChooserHandsBackOnlyAChosenRead) {
  const std::vector<Row> rows = {{"read-1", "Today", "iPhone \xC2\xB7 Latest Read", true},
                                 {"read-2", "Yesterday", "iPhone", true}};
  struct Case {
    const char* name;
    std::function<void(WorkspaceRestoreReadDialog&, Panel&)> act;
    std::optional<std::string> chosen;
  };
  const std::vector<Case> cases = {
      {"a chosen Read",
       [](WorkspaceRestoreReadDialog& dialog, Panel&) {
         // Index 1 is the second row, so its id "read-2" must come back once Restore is clicked.
         dialog.rowButtons()[1]->click();
         dialog.restoreButton().click();
       },
       "read-2"},
      {"closed after selecting, without Restore",
       [](WorkspaceRestoreReadDialog& dialog, Panel& panel) {
         // A selection alone is not an answer: closing the panel afterwards must hand back
         // nothing.
         dialog.rowButtons()[0]->click();
         panel.close();
       },
       std::nullopt},
      {"Escape", [](WorkspaceRestoreReadDialog& dialog, Panel&) { QTest::keyClick(&dialog, Qt::Key_Escape); },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QSize size;
    whenPanelShows<WorkspaceRestoreReadDialog>([&size, act = c.act](WorkspaceRestoreReadDialog& dialog, Panel& panel) {
      size = panel.size();
      act(dialog, panel);
    });
    // A leftover value that no row has, so the cases that expect an empty result show that the run
    // clears it.
    std::optional<std::string> chosen = "stale";
    Panel::runRestoreReadDialog(rows, chosen);
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_EQ(size, QSize(520, 430));
  }
}

TEST(WorkspaceModalPanel, MessagesAndAboutOnlyDismiss) {
  // The checks inside the step would be skipped without a failure if no panel appeared, so the
  // flag proves that it ran.
  bool shown = false;
  whenPanelShows<WorkspaceMessageDialog>([&shown](WorkspaceMessageDialog& dialog, Panel& panel) {
    shown = true;
    EXPECT_EQ(text(dialog.title()), "Tessaloom Updates");
    EXPECT_EQ(text(dialog.message()), "In-app updates are not configured for this development build.");
    EXPECT_EQ(panel.size(), QSize(520, 250));
    screenshot(panel, "panel-update-message.png");
    QTest::keyClick(&dialog, Qt::Key_Return);
  });
  Panel::presentUpdateMessage("In-app updates are not configured for this development build.");
  EXPECT_TRUE(shown);

  // Reset so that the first panel cannot vouch for the second.
  shown = false;
  whenPanelShows<WorkspaceAboutDialog>([&shown](WorkspaceAboutDialog& dialog, Panel& panel) {
    shown = true;
    EXPECT_EQ(text(dialog.title()), "About Tessaloom");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The rest is left open, since no version is passed in here.
    EXPECT_EQ(text(dialog.versionLabel().text()).rfind("Version ", 0), 0u);
    EXPECT_EQ(panel.size(), QSize(520, 290));
    QTest::keyClick(&dialog, Qt::Key_Escape);
  });
  Panel::runAboutDialog();
  EXPECT_TRUE(shown);
}

TEST(WorkspaceModalPanel, ADarkPanelWithoutWindowButtonsCentredOnItsWindow) {
  struct Case {
    const char* name;
    bool window;
  };
  for (const Case& c : std::vector<Case>{{"over a window", true}, {"without a window", false}}) {
    SCOPED_TRACE(c.name);
    // An optional, so that the second case has no widget at all and the first case's window is
    // destroyed when its iteration ends.
    std::optional<QWidget> window;
    if (c.window) {
      window.emplace();
      window->setGeometry(100, 80, 900, 700);
      window->show();
      window->activateWindow();
      // The panel is not told which window to use but is expected to have this one as its parent,
      // so the window must be active before the panel starts.
      ASSERT_TRUE(QTest::qWaitForWindowActive(&*window));
    }
    whenPanelShows<WorkspaceMessageDialog>([&](WorkspaceMessageDialog& dialog, Panel& panel) {
      const QRect expectedFrame =
          c.window ? window->frameGeometry() : QGuiApplication::primaryScreen()->availableGeometry();
      // QRect::center() rounds to whole pixels, so both centres are taken from QRectF. One pixel
      // of difference is still allowed, because frames of odd and even size cannot be centred
      // exactly.
      const QPointF offset = QRectF(panel.frameGeometry()).center() - QRectF(expectedFrame).center();
      EXPECT_LE(std::abs(offset.x()), 1);
      EXPECT_LE(std::abs(offset.y()), 1);
      EXPECT_EQ(panel.parentWidget(), c.window ? &*window : nullptr);
      EXPECT_TRUE(panel.windowTitle().isEmpty());
      // With this flag Qt leaves out its default title bar hints, so the close, minimise and
      // maximise buttons appear only if asked for, which the next check rules out.
      EXPECT_TRUE(panel.windowFlags() & Qt::CustomizeWindowHint);
      EXPECT_FALSE(panel.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint));
      EXPECT_EQ(panel.palette().color(QPalette::Window), QColor(27, 34, 50));
      EXPECT_TRUE(panel.isModal());
      // Ends the panel so that the call below can return.
      dialog.closeButton().click();
    });
    Panel::presentUpdateMessage("Checking\xE2\x80\xA6");
  }
}

}  // namespace
}  // namespace tessaloom::ui::chrome
