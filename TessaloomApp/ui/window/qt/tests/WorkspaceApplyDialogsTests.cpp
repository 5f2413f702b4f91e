/*
 * Checks the dialogs around writing a layout to a phone, on three levels: single dialogs built
 * directly, modal panels that block until answered, and window sheets that follow the state of a
 * model. For modal panels a zero timer is queued first and answers the panel from inside its event
 * loop. For sheets a harness joins a model, window flags and a window; a test changes the model,
 * lets the executor and Qt events settle, and looks at which sheet is up. Closing a sheet must in
 * turn clear the state that opened it. Several tests also save screenshots of the widgets.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "TessaloomApp/ui/chrome/qt/WorkspaceModalPanel.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceRestoreReadDialog.h"
#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCoordinator.h"
#include "TessaloomApp/ui/walkthrough/tests/WalkthroughPracticeFixture.h"
#include "TessaloomApp/ui/window/qt/WorkspaceSheets.h"
#include "TessaloomApp/ui/window/qt/WorkspaceWritePromptDialog.h"
#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/reading/LiveCustomizationCoordinator.h"
#include "platform/exec/Task.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePracticeFixtures.h"

namespace tessaloom::ui::window {
namespace {

namespace tt = tessaloom::testing;
using apply::LayoutWritePhase;
using reading::LiveCustomizationReadError;
using workspace::WorkspaceWritePresentation;
using Result = workspace::WorkspaceWritePresentation::Result;

std::string text(const QString& value) { return value.toStdString(); }

// Lets the posted layout passes run first, as the event loop would before the next frame: a
// changed text relays the body, whose new size relays the scroll area, and so on.
void screenshot(QWidget& widget, const char* name) {
  for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
  QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
  EXPECT_TRUE(widget.grab().toImage().save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/") + QString::fromUtf8(name)));
}

// The size given here, 540 by 300, is what the dialog and the modal panel are later expected to
// have.
workspace::WorkspaceWritePrompt prompt(std::string deviceName, std::optional<std::string> warning) {
  workspace::WorkspaceWritePrompt prompt;
  prompt.deviceName = std::move(deviceName);
  prompt.untestedIOSWarning = std::move(warning);
  prompt.dialogWidth = 540;
  prompt.dialogHeight = 300;
  return prompt;
}

// ---- The write prompt ----

TEST(WorkspaceWritePromptDialog, ShowsThePromptsTextsAndButtons) {
  struct Case {
    // Doubles as the screenshot's file name; null means that no picture is saved for the case.
    const char* name;
    workspace::WorkspaceWritePrompt prompt;
    const char* title;
    const char* message;
    bool revertNote;
    const char* approve;
  };
  // The markup in the first device name must appear as typed, not as bold text. A warning changes
  // three things together: it goes ahead of the message, removes the revert note and renames the
  // approve button. An empty device name leaves the title as "Apply to ?".
  const std::vector<Case> cases = {
      {"write-prompt.png", prompt("<b>Ana</b>'s iPhone", std::nullopt), "Apply to <b>Ana</b>'s iPhone?",
       "This will replace your iPhone's app layout.", true, "Apply Layout"},
      {"write-prompt-untested-ios.png", prompt("iPhone", "Tessaloom hasn\xE2\x80\x99t been tested with iOS 27 yet."),
       "Apply to iPhone?",
       "Tessaloom hasn\xE2\x80\x99t been tested with iOS 27 yet. Apply anyway?\n\nThis will replace your iPhone's app "
       "layout.",
       false, "Apply Anyway"},
      {nullptr, prompt("", std::nullopt), "Apply to ?", "This will replace your iPhone's app layout.", true,
       "Apply Layout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // The answer is ignored, as this test looks at the contents alone.
    WorkspaceWritePromptDialog dialog(c.prompt, [](bool) {});
    dialog.show();
    EXPECT_EQ(text(dialog.title()), c.title);
    EXPECT_EQ(dialog.symbol(), "iphone.gen3.radiowaves.left.and.right");
    EXPECT_EQ(text(dialog.message().text()), c.message);
    // A fatal check, because the note is dereferenced below when one is expected.
    ASSERT_EQ(dialog.revertNote() != nullptr, c.revertNote);
    if (c.revertNote) {
      EXPECT_EQ(text(dialog.revertNote()->text()),
                "To revert, choose \xE2\x80\x98Restore\xE2\x80\xA6\xE2\x80\x99 from the menu, pick a Read from before "
                "this change, then Apply. This doesn\xE2\x80\x99t bring back the empty spaces that were between icons "
                "on your iPhone.");
    }
    EXPECT_EQ(text(dialog.cancelButton().text()), "Cancel");
    EXPECT_FALSE(dialog.cancelButton().style().primary);
    EXPECT_EQ(text(dialog.approveButton().text()), c.approve);
    EXPECT_TRUE(dialog.approveButton().style().primary);
    EXPECT_EQ(dialog.size(), QSize(540, 300));
    if (c.name) screenshot(dialog, c.name);
  }
}

TEST(WorkspaceWritePromptDialog, EscapeAnswersNoAndReturnAnswersNothing) {
  std::vector<bool> answers;
  WorkspaceWritePromptDialog dialog(prompt("iPhone", std::nullopt), [&](bool apply) { answers.push_back(apply); });
  dialog.show();
  // Both Return and the keypad's Enter are tried, so that a stray key press cannot approve a
  // write.
  QTest::keyClick(&dialog, Qt::Key_Return);
  QTest::keyClick(&dialog, Qt::Key_Enter);
  EXPECT_TRUE(answers.empty());
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_EQ(answers, std::vector<bool>{false});
  dialog.approveButton().click();
  // The dialog reports each answer it gets and does not stop after the first: Escape gave false,
  // and the click still adds true. The inner parentheses keep the comma in the braces from
  // splitting the macro's arguments.
  EXPECT_EQ(answers, (std::vector<bool>{false, true}));
}

// The modal panel on screen, if one is.
chrome::WorkspaceModalPanel* shownModalPanel() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* panel = qobject_cast<chrome::WorkspaceModalPanel*>(widget);
    // Closed panels can remain among the top-level widgets until they are deleted, so visibility
    // is tested as well as type.
    if (panel && panel->isVisible()) return panel;
  }
  return nullptr;
}

// Once the write prompt's modal panel shows, does `act` to its dialog (or closes the panel
// when the dialog is missing, so the run always ends).
void whenPromptShows(const std::function<void(WorkspaceWritePromptDialog&, QWidget& panel)>& act,
                     QSize* size = nullptr) {
  // A zero timer fires when an event loop next runs, which here is the modal panel's own. `act` is
  // copied into the closure because the timer fires after this function has returned; `size` is a
  // plain pointer, so its target must still exist then.
  QTimer::singleShot(0, [act, size] {
    chrome::WorkspaceModalPanel* panel = shownModalPanel();
    // A fatal assertion leaves just this lambda, not the test that queued it.
    ASSERT_NE(panel, nullptr);
    auto* dialog = panel->findChild<WorkspaceWritePromptDialog*>();
    if (!dialog) {
      ADD_FAILURE() << "no write prompt in the modal panel";
      panel->close();
      return;
    }
    // The size is taken before `act`, which normally closes the panel.
    if (size) *size = panel->size();
    act(*dialog, *panel);
  });
}

bool runPromptAnd(const std::function<void(WorkspaceWritePromptDialog&, QWidget& panel)>& act, QSize* size = nullptr) {
  // Must come before the prompt is run, since the next call does not return until the panel has
  // been answered.
  whenPromptShows(act, size);
  return runWritePrompt(prompt("iPhone", std::nullopt), nullptr);
}

// Covers approve, cancel, Escape and closing the panel itself; of these four, approve alone may
// give true.
TEST(WorkspaceModalPanel, TheWritePromptAnswersTrueOnlyForApply) {
  QSize size;
  EXPECT_TRUE(
      runPromptAnd([](WorkspaceWritePromptDialog& dialog, QWidget&) { dialog.approveButton().click(); }, &size));
  EXPECT_EQ(size, QSize(540, 300));
  EXPECT_FALSE(runPromptAnd([](WorkspaceWritePromptDialog& dialog, QWidget&) { dialog.cancelButton().click(); }));
  EXPECT_FALSE(runPromptAnd([](WorkspaceWritePromptDialog& dialog, QWidget&) {
    // If Return approved the write, the result would already be true and the Escape after it would
    // come too late.
    QTest::keyClick(&dialog, Qt::Key_Return);
    QTest::keyClick(&dialog, Qt::Key_Escape);
  }));
  // Closing the panel bypasses the dialog's buttons, so this checks that the panel supplies a "no"
  // itself.
  EXPECT_FALSE(runPromptAnd([](WorkspaceWritePromptDialog&, QWidget& panel) { panel.close(); }));
}

TEST(WorkspaceWindowDialogs, TheModelsWriteConfirmationRunsTheWritePrompt) {
  tt::WorkspaceHarness harness;
  QWidget window;
  window.resize(900, 600);
  window.show();
  WorkspaceWindowDialogs windowDialogs;
  // The window is set before the closures are taken, so the dialogs have a parent from the start.
  windowDialogs.setWindow(&window);
  const workspace::WorkspaceDialogs dialogs = windowDialogs.dialogs();
  ASSERT_TRUE(dialogs.confirmWrite);
  for (const bool apply : {true, false}) {
    // Starts empty, so a task that never answers is told apart from one that answers false.
    std::optional<bool> answer;
    // Queued before the task is started, because the task blocks in the panel's event loop once it
    // runs.
    whenPromptShows([apply](WorkspaceWritePromptDialog& dialog, QWidget&) {
      if (apply) {
        dialog.approveButton().click();
      } else {
        dialog.cancelButton().click();
      }
    });
    exec::spawn(harness.executor, dialogs.confirmWrite(prompt("iPhone", std::nullopt)), {},
                [&answer](exec::Result<bool> result) {
                  if (result.ok()) answer = result.value();
                });
    // Runs the task through the panel to its answer; the callback has filled `answer` by the time
    // this returns.
    harness.executor.runUntilIdle();
    EXPECT_EQ(answer, std::optional<bool>(apply));
  }
}

// What a task answers.
template <typename T>
struct TaskValue;
// Unwraps the value type of a task, so exec::Task<bool> gives bool. The primary template has no
// body, so using anything but a task fails to compile.
template <typename T>
struct TaskValue<exec::Task<T>> {
  using type = T;
};

// Every closure the window gives the model runs its panel, and answers yes or a choice only
// for the owner's confirming action.
TEST(WorkspaceWindowDialogs, EveryModelDialogRunsItsPanel) {
  tt::WorkspaceHarness harness;
  QWidget window;
  window.resize(900, 600);
  window.show();
  WorkspaceWindowDialogs windowDialogs;
  windowDialogs.setWindow(&window);
  const workspace::WorkspaceDialogs dialogs = windowDialogs.dialogs();

  // Runs `task` while `act` answers the panel it shows; the answer as text.
  const auto answer = [&harness](auto task, const std::function<void(QWidget & dialog, QWidget & panel)>& act) {
    // This text remains if the task does not finish, which makes such a case fail with a readable
    // value.
    std::string answered = "(none)";
    QTimer::singleShot(0, [act] {
      chrome::WorkspaceModalPanel* panel = shownModalPanel();
      if (!panel) {
        ADD_FAILURE() << "no modal panel shows";
        return;
      }
      act(*panel->findChild<chrome::WorkspaceDialogShell*>(), *panel);
    });
    using Value = typename TaskValue<decltype(task)>::type;
    // The callback refers to the local string above, so it has to run within the runUntilIdle()
    // call below, before this lambda returns.
    exec::spawn(harness.executor, std::move(task), {}, [&answered](exec::Result<Value> result) {
      if (!result.ok()) {
        // A failed task gets its own text, so that it cannot pass for a "no" or a "nothing".
        answered = "(failed)";
      } else if constexpr (std::is_same_v<Value, bool>) {
        // The three branches follow the tasks' value types: a yes or no, an optional index such as
        // 0 shown as "0", and otherwise an optional string. They must be `if constexpr`, as the
        // code of one branch would not compile for the other types.
        answered = result.value() ? "yes" : "no";
      } else if constexpr (std::is_same_v<Value, std::optional<size_t>>) {
        answered = result.value() ? std::to_string(*result.value()) : "nothing";
      } else {
        answered = result.value().value_or("nothing");
      }
    });
    harness.executor.runUntilIdle();
    return answered;
  };
  const auto click = [](const char* title) {
    // Captures the pointer and not the characters, so the title has to stay alive until the click
    // has happened.
    return [title](QWidget& dialog, QWidget&) {
      for (auto* button : dialog.findChildren<chrome::WorkspaceDialogButton*>()) {
        // Buttons are found by their exact text, so a changed label has to be changed in the table
        // below as well.
        if (button->text() == QString::fromUtf8(title)) button->click();
      }
    };
  };
  const auto escape = [](QWidget& dialog, QWidget&) { QTest::keyClick(&dialog, Qt::Key_Escape); };
  const auto close = [](QWidget&, QWidget& panel) { panel.close(); };
  // The second row is chosen because picking the first could not be told from a default selection;
  // the expected answer is that row's id, "read-2".
  const auto selectSecondRow = [](QWidget& dialog, QWidget&) {
    auto rows = dialog.findChildren<chrome::WorkspaceRestoreReadRow*>();
    if (rows.size() > 1) rows[1]->click();
    for (auto* button : dialog.findChildren<chrome::WorkspaceDialogButton*>()) {
      if (button->text() == QStringLiteral("Restore")) button->click();
    }
  };
  const std::vector<std::string> devices = {"Ana\xE2\x80\x99s iPhone", "Work iPhone"};
  const std::vector<workspace::WorkspaceRestoreReadDialog::Row> rows = {{"read-1", "Today", "iPhone", true},
                                                                        {"read-2", "Yesterday", "iPhone", true}};
  const workspace::WorkspaceInventoryPrompt inventory{"iPhone", "capture-1"};
  const auto discard = workspace::SnapshotDiscardAction::clear();

  struct Case {
    const char* name;
    // A closure, so that a panel opens when its case is reached in the loop, and not while the
    // table is being built.
    std::function<std::string()> run;
    const char* expected;
  };
  // The device case clicks without selecting anything and expects index 0, the first device.
  // Escape and closing must give "nothing" or "no", depending on the kind of answer.
  const std::vector<Case> cases = {
      {"device: Read iPhone", [&] { return answer(dialogs.chooseReadDevice(devices), click("Read iPhone")); }, "0"},
      {"device: Escape", [&] { return answer(dialogs.chooseReadDevice(devices), escape); }, "nothing"},
      {"device: closed", [&] { return answer(dialogs.chooseReadDevice(devices), close); }, "nothing"},
      {"write: Escape", [&] { return answer(dialogs.confirmWrite(prompt("iPhone", std::nullopt)), escape); }, "no"},
      {"discard: the action",
       [&] {
         // The title comes from the model's own copy, so the test follows its wording. The
         // temporary that holds it lives until the end of this return statement, by which time
         // answer() has finished with the pointer.
         return answer(dialogs.confirmDiscard(discard),
                       click(workspace::WorkspaceModel::defaultDiscardPromptCopy(discard).actionTitle.c_str()));
       },
       "yes"},
      {"discard: Escape", [&] { return answer(dialogs.confirmDiscard(discard), escape); }, "no"},
      {"discard: closed", [&] { return answer(dialogs.confirmDiscard(discard), close); }, "no"},
      {"installed apps: the action",
       [&] { return answer(dialogs.confirmInventoryAugmentation(inventory), click("Read Installed Apps")); }, "yes"},
      {"installed apps: Escape", [&] { return answer(dialogs.confirmInventoryAugmentation(inventory), escape); }, "no"},
      {"restore: a chosen Read", [&] { return answer(dialogs.chooseRecentRead(rows), selectSecondRow); }, "read-2"},
      {"restore: closed", [&] { return answer(dialogs.chooseRecentRead(rows), close); }, "nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run(), c.expected);
  }
}

// ---- The write status ----

// gcc 12 warns that an optional inside this table of cases may be destroyed uninitialized: it
// loses track of which elements of a braced list are built on the path where building a later
// one throws. Each element is either fully built or never destroyed, so the warning is false.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// A single status widget is taken through the states in turn, so what one state leaves behind
// would show up in the next. The last case goes from a finished state back to a running one.
TEST(WorkspaceWriteStatus, ShowsEveryStateInPlace) {
  struct Case {
    const char* screenshot;
    WorkspaceWritePresentation presentation;
    // Empty while the write runs, when a progress indicator takes the symbol's place.
    std::optional<std::string> symbol;
  };
  const std::vector<Case> cases = {
      {nullptr, {LayoutWritePhase::checkingPhone, std::nullopt}, std::nullopt},
      {"write-status-applying.png", {LayoutWritePhase::applying, std::nullopt}, std::nullopt},
      {"write-status-verified.png", {LayoutWritePhase::verifying, Result::verified()}, "checkmark.circle"},
      {"write-status-unverified.png", {LayoutWritePhase::applying, Result::unverified()}, "exclamationmark.triangle"},
      {"write-status-no-write.png",
       {LayoutWritePhase::checkingPhone,
        Result::noWrite("Tessaloom stopped before writing: <i>the iPhone changed</i>.")},
       "exclamationmark.circle"},
      {nullptr, {LayoutWritePhase::verifying, std::nullopt}, std::nullopt},
  };
  // Counts calls of the dismiss callback, which does not close the widget, so the same one can go
  // on to the next state.
  int dismissals = 0;
  WorkspaceWriteStatus status(cases.front().presentation, [&] { ++dismissals; });
  status.show();
  for (const Case& c : cases) {
    status.setPresentation(c.presentation);
    // Texts are compared with the content derived from the same presentation; this checks that the
    // widget shows them, not how they are worded.
    const WorkspaceWriteStatusContent expected = WorkspaceWriteStatusContent::make(c.presentation);
    SCOPED_TRACE(expected.title);
    // Having a result is what ends a run, not the phase: "verifying" appears in the table both
    // with a result and without.
    const bool running = !c.presentation.result.has_value();
    EXPECT_EQ(text(status.title()), expected.title);
    EXPECT_EQ(status.symbol(), c.symbol);
    EXPECT_EQ(!status.progress().isHidden(), running);
    // The accessible name is emptied once the run ends, so the hidden indicator no longer
    // announces progress.
    EXPECT_EQ(text(status.progress().accessibleName()), running ? expected.title : "");
    EXPECT_EQ(text(status.body().text()), expected.body);
    EXPECT_EQ(text(status.footer().text()), expected.footer);
    EXPECT_EQ(!status.doneButton().isHidden(), !running);
    EXPECT_EQ(status.isDismissible(), !running);
    QTest::keyClick(&status, Qt::Key_Return);
    // Return is ignored during a run and dismisses once after it; the counter is then reset for
    // the next case.
    EXPECT_EQ(dismissals, running ? 0 : 1);
    dismissals = 0;
    if (c.screenshot) screenshot(status, c.screenshot);
  }
  EXPECT_EQ(text(status.doneButton().text()), "Done");
  // The size is checked after the whole sequence, so neither longer texts nor hidden parts may
  // have resized the widget.
  EXPECT_EQ(status.size(), QSize(520, 300));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// ---- The sheets ----

// A window with its sheets over a model on the harness's executor; the window's flags live
// here. With `reader`, the model reads the sample phone.
class SheetsHarness {
 public:
  // `walkthrough`, when given, must outlive the harness.
  explicit SheetsHarness(bool reader = false, walkthrough::WorkspaceWalkthroughCoordinator* walkthrough = nullptr) {
    auto dependencies = harness.dependencies();
    if (reader) {
      // The reader and its coordinator share the harness's executor and pool, so a test can drive
      // a read to its end by itself.
      dependencies.coordinator = std::make_shared<reading::LiveCustomizationCoordinator>(
          harness.executor, harness.pool, std::make_shared<workspace::WorkspaceWalkthroughSampleReader>());
    }
    model = harness.make(std::move(dependencies));
    // A model without a reader starts with its setup failure; these tests make their own.
    model->setupFailed.set(false);
    window.resize(900, 600);
    window.show();
    WorkspaceSheetsSetup setup;
    setup.model = model;
    setup.executor = &harness.executor;
    setup.window = &window;
    setup.walkthrough = walkthrough;
    // The flags are handed over by closure and read anew at each call, so a test can change them
    // directly. Such a change notifies nobody; the sheets have to be refreshed afterwards.
    setup.flags = [this] { return flags; };
    setup.setShowingReadFailure = [this](bool shown) { flags.showingReadFailure = shown; };
    setup.setShowingReadReconstruction = [this](bool shown) { flags.showingReadReconstruction = shown; };
    setup.hideReadExplanation = [this] { return hideReadExplanation; };
    setup.setHideReadExplanation = [this](bool hide) { hideReadExplanation = hide; };
    sheets = std::make_unique<WorkspaceSheets>(std::move(setup));
  }

  void settle() {
    // Model work can post Qt events and those can queue more work, so the two are run alternately
    // for three turns.
    for (int turn = 0; turn < 3; ++turn) {
      harness.executor.runUntilIdle();
      QCoreApplication::processEvents();
    }
  }

  // A sheet counts as presented for as long as its panel exists.
  bool presented(WorkspaceSheet sheet) const { return sheets->panel(sheet) != nullptr; }

  tt::WorkspaceHarness harness;
  std::shared_ptr<workspace::WorkspaceModel> model;
  WorkspaceSheetFlags flags;
  bool hideReadExplanation = false;
  QWidget window;
  // Declared last and so destroyed first, while the window, flags and model it refers to are still
  // there.
  std::unique_ptr<WorkspaceSheets> sheets;
};

TEST(WorkspaceSheets, TheApplyFeedbackShowsTheMessageUntilClosed) {
  SheetsHarness h;
  // The markup is part of the test: the dialog must show it as plain characters.
  h.model->apply().applyFeedback.set("Apply needs a fresh Read of <b>this</b> iPhone.");
  h.settle();
  chrome::WorkspaceMessageDialog* dialog = h.sheets->applyFeedbackDialog();
  ASSERT_NE(dialog, nullptr);
  // A sheet drawn inside the window, not a window of its own.
  EXPECT_FALSE(h.sheets->panel(WorkspaceSheet::applyFeedback)->isWindow());
  EXPECT_EQ(h.sheets->panel(WorkspaceSheet::applyFeedback)->parentWidget(), &h.window);
  EXPECT_EQ(text(dialog->title()), "Apply to iPhone");
  EXPECT_EQ(text(dialog->message()), "Apply needs a fresh Read of <b>this</b> iPhone.");
  EXPECT_EQ(dialog->height(), 250);
  QTest::keyClick(dialog, Qt::Key_Return);
  h.settle();
  // Closing the dialog must clear the model's value too, or the next refresh would open the sheet
  // again.
  EXPECT_FALSE(h.model->apply().applyFeedback.get().has_value());
  EXPECT_FALSE(h.presented(WorkspaceSheet::applyFeedback));
}

// Tries Escape, Return and closing the panel during a run, then delivers a result and checks that
// the same Escape now works.
TEST(WorkspaceSheets, TheWriteStatusCannotBeDismissedWhileTheApplyRuns) {
  SheetsHarness h;
  h.model->apply().isApplying.set(true);
  h.model->apply().writePresentation.set(WorkspaceWritePresentation{LayoutWritePhase::applying, std::nullopt});
  h.settle();
  ASSERT_NE(h.sheets->writeStatus(), nullptr);
  WorkspaceSheetPanel* panel = h.sheets->panel(WorkspaceSheet::writeStatus);
  QTest::keyClick(h.sheets->writeStatus(), Qt::Key_Escape);
  QTest::keyClick(h.sheets->writeStatus(), Qt::Key_Return);
  // Closing the panel directly does not go through the key handling, so the refusal must hold here
  // too.
  panel->close();
  h.settle();
  EXPECT_TRUE(h.model->apply().writePresentation.get().has_value());
  // The same panel must still be there; a closed and reopened one would be a different object.
  EXPECT_EQ(h.sheets->panel(WorkspaceSheet::writeStatus), panel);
  EXPECT_FALSE(panel->isHidden());

  // The result and the end of the apply are both set before settling, so the sheets see the
  // finished state as a whole.
  h.model->apply().writePresentation.set(WorkspaceWritePresentation{LayoutWritePhase::verifying, Result::verified()});
  h.model->apply().isApplying.set(false);
  h.settle();
  // The result is shown in the existing panel and does not open a new one.
  EXPECT_EQ(h.sheets->panel(WorkspaceSheet::writeStatus), panel);
  EXPECT_EQ(text(h.sheets->writeStatus()->title()), "Applied successfully");
  QTest::keyClick(h.sheets->writeStatus(), Qt::Key_Escape);
  h.settle();
  // Dismissing the finished status clears the presentation in the model, which is what keeps the
  // sheet from returning.
  EXPECT_FALSE(h.model->apply().writePresentation.get().has_value());
  EXPECT_FALSE(h.presented(WorkspaceSheet::writeStatus));
}

TEST(WorkspaceSheets, AFailedReadOpensTheFailureDialogWithItsDiagnostics) {
  SheetsHarness h;
  // Set to true on purpose: the dialog works the value out again, and the check further down
  // expects it to have become false.
  h.model->readSession().readFailureCanChooseIPhone.set(true);
  h.model->readSession().provisioningFailure.set(LiveCustomizationReadError::workerCrashed(9));
  h.settle();
  // The sheets raise this flag through the setter they were given; the test does not set it.
  EXPECT_TRUE(h.flags.showingReadFailure);
  WorkspaceReadFailureDialog* dialog = h.sheets->readFailureDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(text(dialog->title()), "Couldn't read your iPhone layout");
  EXPECT_EQ(dialog->symbol(), "exclamationmark.circle");
  EXPECT_EQ(dialog->size(), QSize(520, 400));
  EXPECT_EQ(text(dialog->message().text()), h.model->readSession().readFailureMessage());
  EXPECT_EQ(text(dialog->diagnosticsToggle().text()), "Read diagnostics");
  EXPECT_TRUE(dialog->diagnosticsGroup().isHidden());
  // The 9 passed to workerCrashed() above comes back here as the exit code.
  EXPECT_EQ(text(dialog->diagnostics().text()), "category=worker_crashed; exit_code=9");
  // Plain text keeps characters in the diagnostics from being read as markup, and they can be
  // selected for copying.
  EXPECT_EQ(dialog->diagnostics().textFormat(), Qt::PlainText);
  EXPECT_TRUE(dialog->diagnostics().textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_EQ(text(dialog->diagnosticsNote().text()),
            "Local failure details only. No phone identifiers, app names, or pairing data.");
  // Working out the device choice while the dialog shows found no provisioning to ask.
  EXPECT_FALSE(h.model->readSession().readFailureCanChooseIPhone.get());
  EXPECT_TRUE(dialog->chooseButton().isHidden());
  EXPECT_EQ(text(dialog->chooseButton().text()), "Choose iPhone\xE2\x80\xA6");
  EXPECT_EQ(text(dialog->closeButton().text()), "Close");
  EXPECT_EQ(text(dialog->retryButton().text()), "Retry Read");
  EXPECT_TRUE(dialog->retryButton().style().primary);
  // This harness was built without a reader, so there is nothing to retry with.
  EXPECT_FALSE(dialog->retryButton().isEnabled());

  dialog->diagnosticsToggle().click();
  EXPECT_FALSE(dialog->diagnosticsGroup().isHidden());
  screenshot(*dialog, "read-failure.png");

  // Return does not retry while Retry Read is disabled; Escape closes.
  QTest::keyClick(dialog, Qt::Key_Return);
  h.settle();
  EXPECT_TRUE(h.presented(WorkspaceSheet::readFailure));
  QTest::keyClick(dialog, Qt::Key_Escape);
  h.settle();
  EXPECT_FALSE(h.flags.showingReadFailure);
  EXPECT_FALSE(h.presented(WorkspaceSheet::readFailure));
}

TEST(WorkspaceSheets, ReturnRetriesTheReadAfterClosingTheFailureDialog) {
  // A reader is needed here, since Retry Read stays disabled without one.
  SheetsHarness h(true);
  h.model->readSession().provisioningFailure.set(LiveCustomizationReadError::workerCrashed(9));
  h.settle();
  WorkspaceReadFailureDialog* dialog = h.sheets->readFailureDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->retryButton().isEnabled());
  QTest::keyClick(dialog, Qt::Key_Return);
  // Checked before settling: the key press itself must lower the flag and start the read, not some
  // later turn.
  EXPECT_FALSE(h.flags.showingReadFailure);
  EXPECT_TRUE(h.model->readSession().isReading());
  h.settle();
  EXPECT_FALSE(h.presented(WorkspaceSheet::readFailure));
  // Waits for the read to finish, so that it does not still run when the harness is taken down.
  EXPECT_TRUE(h.harness.runUntil([&] { return !h.model->readSession().isReading(); }));
}

TEST(WorkspaceSheets, AnAIClientsRunningReadOpensNoFailureDialog) {
  SheetsHarness h;
  // A published read operation marks the running read as the agent's, so the failure set next must
  // not raise a dialog in the window.
  h.harness.agent->prompts.published.set(workspace::AgentPromptOperation{"op-1", "read_iphone", "session", 1});
  h.model->readSession().provisioningFailure.set(LiveCustomizationReadError::workerCrashed(9));
  h.settle();
  EXPECT_FALSE(h.flags.showingReadFailure);
  EXPECT_FALSE(h.presented(WorkspaceSheet::readFailure));
}

TEST(WorkspaceSheets, ASuspendedWindowHoldsItsSheetsUntilItResumes) {
  SheetsHarness h;
  // Suspension holds back the presenting, not the bookkeeping: the failure flag still goes up
  // while no panel is made.
  h.flags.suspended = true;
  h.model->apply().applyFeedback.set("Sent.");
  h.model->readSession().provisioningFailure.set(LiveCustomizationReadError::workerCrashed(9));
  h.settle();
  EXPECT_TRUE(h.flags.showingReadFailure);
  EXPECT_FALSE(h.presented(WorkspaceSheet::applyFeedback));
  EXPECT_FALSE(h.presented(WorkspaceSheet::readFailure));
  h.flags.suspended = false;
  // Lowering the flag tells nobody, so the refresh is called by hand. It must bring up both
  // waiting sheets at once, without another change in the model.
  h.sheets->refresh();
  EXPECT_TRUE(h.presented(WorkspaceSheet::applyFeedback));
  EXPECT_TRUE(h.presented(WorkspaceSheet::readFailure));
  // Lets the dialog's device-choice work end.
  h.settle();
}

TEST(WorkspaceSheets, AnAcceptedReadShowsTheNoticeUntilTheOwnerHidesIt) {
  SheetsHarness h;
  // A fresh random token stands for a newly accepted read; it is the change of token that triggers
  // the notice.
  h.model->readSession().readAcceptanceToken.set(crypto::Uuid::random());
  h.settle();
  WorkspaceReadReconstructionDialog* notice = h.sheets->readReconstructionDialog();
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(text(notice->title()), "Your layout is ready");
  EXPECT_EQ(text(notice->dontShowAgainBox().text()), "Don\xE2\x80\x99t show this again");
  // The last pixel inside plus 1 is the button's outer edge, which must lie 24 short of the
  // dialog's width.
  EXPECT_EQ(notice->gotItButton().geometry().right() + 1, notice->width() - 24);
  notice->dontShowAgainBox().click();
  // The choice is stored on the click, before the notice is closed.
  EXPECT_TRUE(h.hideReadExplanation);
  screenshot(*notice, "read-reconstruction.png");
  QTest::keyClick(notice, Qt::Key_Return);
  h.settle();
  EXPECT_FALSE(h.flags.showingReadReconstruction);
  EXPECT_FALSE(h.presented(WorkspaceSheet::readReconstruction));

  // Another accepted read, this time with the notice turned off, must open nothing.
  h.model->readSession().readAcceptanceToken.set(crypto::Uuid::random());
  h.settle();
  EXPECT_FALSE(h.presented(WorkspaceSheet::readReconstruction));
}

TEST(WorkspaceSheets, TheWalkthroughsSheetsFollowTheCoordinator) {
  // A practice walkthrough at its simulated Apply, whose learner parked Notes in the App
  // Bank; the step before it failed.
  walkthrough::testing::PracticeWalk w;
  const int simulatedApply =
      walkthrough::walkthroughSequenceIndex(walkthrough::WorkspaceWalkthroughCue::simulatedApply);
  ASSERT_TRUE(w.nextUntil(simulatedApply));
  // Leaves one item in the bank, which the dialog's text reports below as "1 item remains".
  w.pickUp(model::Item::app("sample-notes"));
  w.model->draft().dropItem(model::MoveDestination::bank());
  ASSERT_TRUE(w.model->draft().workingLayout()->bank->size() == 1);
  walkthrough::WorkspaceWalkthroughCoordinator& walkthrough = *w.coordinator;
  ASSERT_TRUE(walkthrough.prepareSimulatedApply(*w.model));
  workspace::WorkspacePracticePreset refused = tt::sampleLessonPreset();
  // The changed grid makes the preset unacceptable. Its refusal sets the navigation error that the
  // message dialog shows.
  refused.layout->grid = model::Grid{2, 2};
  ASSERT_FALSE(walkthrough.installPreset(0, refused));

  // The practice objects are declared earlier and so outlive this harness, as its constructor
  // asks.
  SheetsHarness h(false, &walkthrough);
  h.model->readSession().readAcceptanceToken.set(crypto::Uuid::random());
  h.settle();
  // A read accepted during the walkthrough must not bring up the notice on top of the
  // walkthrough's own sheets.
  EXPECT_FALSE(h.presented(WorkspaceSheet::readReconstruction));

  chrome::WorkspaceMessageDialog* message = h.sheets->walkthroughMessageDialog();
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(text(message->title()), "Sample walkthrough");
  EXPECT_EQ(text(message->message()), "The sample instruction could not be prepared. Try again.");
  message->closeButton().click();
  // Closing the message clears the coordinator's error, which is what had opened it.
  EXPECT_FALSE(walkthrough.navigationError().get().has_value());

  WorkspaceWalkthroughSimulatedApplyDialog* simulated = h.sheets->simulatedApplyDialog();
  ASSERT_NE(simulated, nullptr);
  // The proposed page count is taken from the coordinator's summary, so the check does not depend
  // on how many pages the practice draft ends up with.
  EXPECT_EQ(simulated->shown().pages, "Pages: 5 read \xE2\x86\x92 " +
                                          std::to_string(walkthrough.simulatedApplySummary().get()->proposedPageCount) +
                                          " in this draft. App Bank: 1 item remains.");
  screenshot(*simulated, "walkthrough-simulated-apply.png");
  QTest::keyClick(simulated, Qt::Key_Escape);
  h.settle();
  EXPECT_FALSE(walkthrough.isShowingSimulatedApply().get());
  EXPECT_FALSE(h.presented(WorkspaceSheet::simulatedApply));
  // Escape closes the sheet without moving on, so the learner stays at the same step and can open
  // it again.
  EXPECT_EQ(walkthrough.instructionIndex().get(), simulatedApply);

  // Prepared a second time to try the other way out: Return confirms the simulated Apply and takes
  // the walkthrough to its final cue.
  ASSERT_TRUE(walkthrough.prepareSimulatedApply(*w.model));
  h.sheets->refresh();
  ASSERT_NE(h.sheets->simulatedApplyDialog(), nullptr);
  QTest::keyClick(h.sheets->simulatedApplyDialog(), Qt::Key_Return);
  h.settle();
  EXPECT_EQ(walkthrough.currentCue(), walkthrough::WorkspaceWalkthroughCue::complete);
  EXPECT_FALSE(h.presented(WorkspaceSheet::simulatedApply));
}

}  // namespace
}  // namespace tessaloom::ui::window
