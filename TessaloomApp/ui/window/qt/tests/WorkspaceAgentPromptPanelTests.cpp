/*
 * Checks how agent prompts are shown as sheets on a window or as free panels, and that a prompt
 * gives one answer however it ends. Builders make the three kinds of content, a helper shows an
 * active window, and another collects the choices that a presentation reports. The tests drive the
 * presentation directly, through the presenter's dismiss function, and through the prompt centre
 * with its tasks on a manual executor. Panels are deleted through Qt's deferred deletion, so the
 * tests deliver those events by hand before they expect a panel to be gone.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/agent/AgentPromptCenter.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceConfirmationDialog.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceMessageDialog.h"
#include "TessaloomApp/ui/window/qt/WorkspaceAgentPromptPanel.h"
#include "TessaloomApp/ui/window/qt/WorkspaceWritePromptDialog.h"
#include "platform/exec/ManualExecutor.h"
#include "test-support/TaskRunning.h"

namespace tessaloom::ui::window {
namespace {

using Choice = AgentNativePromptChoice;
using Content = workspace::WorkspaceAgentPromptContent;

std::string promptText(const QString& value) { return value.toStdString(); }

void promptScreenshot(QWidget& widget, const char* name) {
  // Handling one layout event can post another, so several turns are run before the widget is
  // grabbed.
  for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
  QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
  EXPECT_TRUE(widget.grab().toImage().save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/") + QString::fromUtf8(name)));
}

// The last value is the panel's height: SizesAndPlacement expects 520 by 330 from it.
Content confirmation() {
  return Content{Content::Confirmation{"Clear the session?", "Claude wants to clear the loaded Read.", "Clear Session",
                                       "Cancel", Choice::clearSnapshot, 330}};
}
// Information offers no choices of its own, so its button answers Choice::close; the 350 is the
// expected panel height.
Content information() {
  return Content{Content::Information{"Your layout is ready", "Reading did not change your iPhone.", 350}};
}
// Unlike the other two kinds, a write prompt sets both its width and its height.
Content write(double width = 540, double height = 300) {
  workspace::WorkspaceWritePrompt prompt;
  prompt.deviceName = "Ana\xE2\x80\x99s iPhone";
  prompt.dialogWidth = width;
  prompt.dialogHeight = height;
  return Content{Content::Write{prompt}};
}

// A shown window to attach sheets to, active while the test runs.
class PromptWindow {
 public:
  PromptWindow() {
    window.setGeometry(120, 90, 900, 640);
    window.show();
    window.activateWindow();
    // A fatal assertion returns from the enclosing function and so cannot be used in a
    // constructor, which is why this is an EXPECT.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  QWidget window;
};

// The choices a presentation answered.
struct Answers {
  std::vector<Choice> choices;
  WorkspaceAgentPromptPresentation::Respond respond() {
    // The closure points at this object, so an Answers must outlive the presentation it is handed
    // to.
    return [this](Choice choice) { choices.push_back(choice); };
  }
};

// Runs five ways of closing against three kinds of content, fifteen presentations in all, each of
// which must report exactly one choice.
TEST(WorkspaceAgentPromptPresentation, EveryWayOfClosingAnswersOnce) {
  struct Way {
    const char* name;
    std::function<void(WorkspaceAgentPromptPresentation&)> close;
    // By content: confirmation, information, write.
    std::vector<Choice> answers;
  };
  // The panel's content dialog is the first item of its layout. Its concrete type depends on the
  // content, so the ways below try casts and act on the one that matches.
  const auto root = [](WorkspaceAgentPromptPresentation& shown) -> QWidget& {
    return *shown.panel()->layout()->itemAt(0)->widget();
  };
  const std::vector<Way> ways = {
      {"the positive button",
       [root](WorkspaceAgentPromptPresentation& shown) {
         QWidget& dialog = root(shown);
         if (auto* c = qobject_cast<chrome::WorkspaceConfirmationDialog*>(&dialog)) c->actionButton().click();
         if (auto* m = qobject_cast<chrome::WorkspaceMessageDialog*>(&dialog)) m->closeButton().click();
         if (auto* w = qobject_cast<WorkspaceWritePromptDialog*>(&dialog)) w->approveButton().click();
       },
       {Choice::clearSnapshot, Choice::close, Choice::apply}},
      {"the cancel button",
       [root](WorkspaceAgentPromptPresentation& shown) {
         QWidget& dialog = root(shown);
         if (auto* c = qobject_cast<chrome::WorkspaceConfirmationDialog*>(&dialog)) c->cancelButton().click();
         // The message dialog has a single button, so this way and the positive one both press it
         // and expect Choice::close.
         if (auto* m = qobject_cast<chrome::WorkspaceMessageDialog*>(&dialog)) m->closeButton().click();
         if (auto* w = qobject_cast<WorkspaceWritePromptDialog*>(&dialog)) w->cancelButton().click();
       },
       {Choice::cancel, Choice::close, Choice::cancel}},
      {"Escape",
       [root](WorkspaceAgentPromptPresentation& shown) {
         QWidget& dialog = root(shown);
         QTest::keyClick(&dialog, Qt::Key_Escape);
         // The second key press reaches a dialog that has already answered and must add nothing.
         // The dialog still exists, since its deletion waits for a deferred event.
         QTest::keyClick(&dialog, Qt::Key_Escape);
       },
       {Choice::cancel, Choice::cancel, Choice::cancel}},
      {"the close button",
       [](WorkspaceAgentPromptPresentation& shown) {
         WorkspaceAgentPromptPanel* panel = shown.panel();
         panel->close();
         // Closing a panel that is already closed must not answer again.
         panel->close();
       },
       {Choice::cancel, Choice::cancel, Choice::cancel}},
      {"a double click of the button",
       [root](WorkspaceAgentPromptPresentation& shown) {
         QWidget& dialog = root(shown);
         if (auto* c = qobject_cast<chrome::WorkspaceConfirmationDialog*>(&dialog)) {
           c->actionButton().click();
           // The repeated click stands for a hasty double click; an answer sent per click would
           // put two entries in the list.
           c->actionButton().click();
         }
         if (auto* m = qobject_cast<chrome::WorkspaceMessageDialog*>(&dialog)) {
           m->closeButton().click();
           m->closeButton().click();
         }
         if (auto* w = qobject_cast<WorkspaceWritePromptDialog*>(&dialog)) {
           w->approveButton().click();
           w->approveButton().click();
         }
       },
       {Choice::clearSnapshot, Choice::close, Choice::apply}},
  };
  // The order must match the `answers` lists above, which are read with the same index.
  const std::vector<Content> contents = {confirmation(), information(), write()};
  PromptWindow window;
  for (const Way& way : ways) {
    for (size_t index = 0; index < contents.size(); ++index) {
      SCOPED_TRACE(std::string(way.name) + ", content " + std::to_string(index));
      Answers answers;
      std::shared_ptr<WorkspaceAgentPromptPresentation> shown =
          WorkspaceAgentPromptPresentation::present("prompt-1", contents[index], answers.respond());
      // A QPointer turns null when its object is deleted, which lets the end of the loop check the
      // deletion without touching freed memory.
      QPointer<WorkspaceAgentPromptPanel> panel = shown->panel();
      ASSERT_TRUE(panel);
      EXPECT_TRUE(panel->isVisible());
      way.close(*shown);
      EXPECT_EQ(answers.choices, std::vector<Choice>{way.answers[index]});
      EXPECT_TRUE(shown->isFinished());
      // A late finish with another choice must be ignored. Where the first answer was cancel or
      // close, a wrongly recorded apply would also show as a different value.
      shown->finish(Choice::apply);
      // Gives a queued second answer the chance to arrive before the count is checked.
      // processEvents() does not deliver deferred deletions, hence the separate call that follows.
      QCoreApplication::processEvents();
      EXPECT_EQ(answers.choices.size(), 1u);
      // The panel is gone once the answer is in.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_FALSE(panel);
    }
  }
}

TEST(WorkspaceAgentPromptPresentation, TheDismissHandleEndsTheSheetAndAnswersOnce) {
  struct Case {
    const char* name;
    Choice choice;
    // The dialog result groups the choices: the two that go ahead give 1001, the two that stop
    // give 1000.
    int code;
  };
  const std::vector<Case> cases = {
      {"apply", Choice::apply, 1001},
      {"select a device", Choice::selectDevice, 1001},
      {"cancel", Choice::cancel, 1000},
      {"close", Choice::close, 1000},
  };
  PromptWindow window;
  WorkspaceAgentPromptPresenter presenter;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answers answers;
    // The presenter hands back just a function to dismiss the prompt, so the panel has to be
    // searched for among the window's children.
    agent::AgentPromptPresenter::Dismiss dismiss = presenter.present("prompt-2", write(), answers.respond());
    QPointer<WorkspaceAgentPromptPanel> panel;
    for (QObject* child : window.window.children()) {
      // The visibility test picks the panel now on screen and passes over one that is hidden and
      // awaiting deletion.
      if (auto* candidate = qobject_cast<WorkspaceAgentPromptPanel*>(child); candidate && candidate->isVisible()) {
        panel = candidate;
      }
    }
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowCloseButtonHint);
    // This flag is a mask of the minimise and maximise bits, so the check fails if either one is
    // set.
    EXPECT_FALSE(panel->windowFlags() & Qt::WindowMinMaxButtonsHint);
    dismiss(c.choice);
    // The panel may still be read after the dismissal, because its deferred deletion is not
    // delivered until the end of this turn.
    EXPECT_EQ(panel->result(), c.code);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(answers.choices, std::vector<Choice>{c.choice});
    // Dismissing again with another choice must leave the first answer standing.
    dismiss(Choice::apply);
    EXPECT_EQ(answers.choices, std::vector<Choice>{c.choice});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST(WorkspaceAgentPromptPresentation, SizesAndPlacement) {
  struct Case {
    const char* name;
    Content content;
    QSize size;
    const char* screenshot;
  };
  const std::vector<Case> cases = {
      {"confirmation", confirmation(), QSize(520, 330), "agent-prompt-confirmation.png"},
      {"information", information(), QSize(520, 350), "agent-prompt-information.png"},
      {"write", write(600, 360), QSize(600, 360), "agent-prompt-write.png"},
  };
  for (const bool withWindow : {true, false}) {
    // The optional window gives both settings one body: filled, the prompt attaches to it as a
    // sheet; empty, there is no window to attach to and the prompt floats.
    std::optional<PromptWindow> window;
    if (withWindow) window.emplace();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (withWindow ? " as a sheet" : " as a free panel"));
      Answers answers;
      std::shared_ptr<WorkspaceAgentPromptPresentation> shown =
          WorkspaceAgentPromptPresentation::present("prompt-3", c.content, answers.respond());
      WorkspaceAgentPromptPanel* panel = shown->panel();
      EXPECT_EQ(panel->size(), c.size);
      // present() takes no window argument, so the presentation finds its parent itself, and
      // reports null when there is none.
      EXPECT_EQ(shown->parentWindow(), withWindow ? &window->window : nullptr);
      // A sheet is centred on its window's frame, a free panel on the part of the primary screen
      // that is available to applications.
      const QRect around =
          withWindow ? window->window.frameGeometry() : QGuiApplication::primaryScreen()->availableGeometry();
      // QRectF keeps half pixels that QRect::center() would round away; one pixel of difference is
      // allowed in each direction.
      const QPointF offset = QRectF(panel->frameGeometry()).center() - QRectF(around).center();
      EXPECT_LE(std::abs(offset.x()), 1);
      EXPECT_LE(std::abs(offset.y()), 1);
      if (withWindow) {
        // The screenshots are taken in the first pass only, so the free panels do not overwrite
        // them.
        promptScreenshot(*panel, c.screenshot);
      } else {
        EXPECT_EQ(panel->windowModality(), Qt::NonModal);
      }
      shown->finish(Choice::cancel);
      EXPECT_FALSE(panel->isVisible());
      EXPECT_EQ(answers.choices, std::vector<Choice>{Choice::cancel});
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
}

TEST(WorkspaceAgentPromptPresentation, APromptWhoseWindowGoesAnswersCancel) {
  Answers answers;
  std::shared_ptr<WorkspaceAgentPromptPresentation> shown;
  {
    // The window is destroyed at the end of this scope while the prompt is still open, and the
    // sheet goes with it.
    PromptWindow window;
    shown = WorkspaceAgentPromptPresentation::present("prompt-4", confirmation(), answers.respond());
    EXPECT_EQ(shown->parentWindow(), &window.window);
  }
  EXPECT_EQ(answers.choices, std::vector<Choice>{Choice::cancel});
  // The presentation outlives its panel here, so it must report null instead of a stale pointer,
  // and a later finish must do nothing.
  EXPECT_EQ(shown->panel(), nullptr);
  shown->finish(Choice::apply);
  EXPECT_EQ(answers.choices, std::vector<Choice>{Choice::cancel});
}

// The prompt centre with this presenter: the owner's click is the operation's answer, and
// the centre's own dismissal closes the panel.
TEST(WorkspaceAgentPromptPresenter, CarriesThePromptCentresPrompts) {
  exec::ManualExecutor executor;
  auto center = agent::AgentPromptCenter::make(std::make_shared<WorkspaceAgentPromptPresenter>());
  PromptWindow window;
  // Searches the window afresh on each call, so it yields null once the dialog has been deleted.
  const auto shownConfirmation = [&]() -> chrome::WorkspaceConfirmationDialog* {
    return window.window.findChild<chrome::WorkspaceConfirmationDialog*>();
  };

  std::optional<agent::AgentPromptCenter::Operation> operation = center->beginOperation("clear_session", "S", 3);
  ASSERT_TRUE(operation);
  std::optional<exec::Result<Choice>> answer;
  tessaloom::testing::startTask(
      executor,
      center->requestConfirmation(operation->id, workspace::AgentNativePromptKind::clearSnapshot, "Clear?", "Body",
                                  std::nullopt, "Clear Session", Choice::clearSnapshot, 330),
      answer);
  // The dialog has to be up as soon as the task is started, before the test drives the executor
  // itself.
  ASSERT_NE(shownConfirmation(), nullptr);
  EXPECT_EQ(promptText(shownConfirmation()->title()), "Clear?");
  shownConfirmation()->actionButton().click();
  // The click settles the prompt, but the waiting task gets to store its result when the executor
  // runs.
  executor.runUntilIdle();
  ASSERT_TRUE(answer && answer->ok());
  EXPECT_EQ(answer->value(), Choice::clearSnapshot);
  // The first operation is completed before the second one is begun further down.
  center->completeOperation(operation->id, agent::JSONValue(agent::JSONObject{}));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(shownConfirmation(), nullptr);

  operation = center->beginOperation("clear_session", "S", 4);
  ASSERT_TRUE(operation);
  // Clears the first result, so the checks below cannot pass on an old answer.
  answer.reset();
  tessaloom::testing::startTask(
      executor,
      center->requestConfirmation(operation->id, workspace::AgentNativePromptKind::clearSnapshot, "Clear?", "Body",
                                  std::nullopt, "Clear Session", Choice::clearSnapshot, 330),
      answer);
  ASSERT_NE(shownConfirmation(), nullptr);
  // No button is pressed this time: the cancellation must close the dialog and let the task end
  // normally with Choice::cancel, not with an error.
  center->requestCancellation(workspace::AgentCancellationReport::Source::mcpClient, "stopped");
  executor.runUntilIdle();
  ASSERT_TRUE(answer && answer->ok());
  EXPECT_EQ(answer->value(), Choice::cancel);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(shownConfirmation(), nullptr);
  // Releases the centre while the executor still exists, then drains whatever work that leaves
  // queued.
  center.reset();
  executor.runUntilIdle();
}

}  // namespace
}  // namespace tessaloom::ui::window
