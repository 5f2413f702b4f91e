/*
 * Runs dialogs as blocking calls. Each chooser or message passes a factory to run(), or a caller
 * passes one to runSheet(); the factory receives the new panel, so the content's callbacks can end
 * it through finish(). Both paths meet in runLoop(), which spins a nested event loop, reduces the
 * result to confirmed or cancelled and deletes the panel. Callbacks capture the caller's locals by
 * reference, which holds because the call does not return before the panel and its content are
 * gone.
 */
#include "TessaloomApp/ui/chrome/qt/WorkspaceModalPanel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

#include "TessaloomApp/agent/AgentSetupLocation.h"
#include "TessaloomApp/ui/chrome/WorkspaceDialogContent.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceAboutDialog.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceConfirmationDialog.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceMessageDialog.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceReadDeviceDialog.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceRestoreReadDialog.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceSurfaces.h"
#include "TessaloomApp/ui/qtbridge/QtText.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"

namespace tessaloom::ui::chrome {

namespace {

using qtbridge::qt;

// Rounds to the nearest pixel, halves away from zero: 329.5 gives 330.
QSize sizeOf(double width, double height) {
  return {static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height))};
}

}  // namespace

void setUpWorkspacePanel(QDialog& panel, QWidget* content, QSize size, bool closeButton) {
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (closeButton) flags |= Qt::WindowCloseButtonHint;
  // Call this before the panel is shown, because changing the flags of a visible window hides it.
  // CustomizeWindowHint drops the default title bar controls, leaving just those named here.
  panel.setWindowFlags(flags);
  panel.setWindowTitle(QString());
  panel.setAutoFillBackground(true);
  QPalette palette = panel.palette();
  palette.setColor(QPalette::Window, workspaceWindowColor());
  panel.setPalette(palette);
  auto* layout = new QVBoxLayout(&panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  content->setParent(&panel);
  layout->addWidget(content);
  panel.setFixedSize(size);
}

QWidget* workspacePanelParent(QWidget* fallback) {
  if (QWidget* active = QApplication::activeWindow()) return active;
  if (fallback) return fallback->window();
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // Dialogs, popups and tool tips have window types of their own, so this test passes over them.
    if (widget->isVisible() && widget->windowType() == Qt::Window) return widget;
  }
  return nullptr;
}

QPoint workspacePanelOrigin(QWidget* parent, QSize size) {
  // A 400 × 330 panel over a frame centred at (599, 499) starts at (399, 334). With neither parent
  // nor screen the origin is (0, 0).
  const QPoint half(size.width() / 2, size.height() / 2);
  if (parent) return parent->frameGeometry().center() - half;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) return screen->availableGeometry().center() - half;
  return {};
}

WorkspaceModalPanel::WorkspaceModalPanel(QWidget* parent, bool attach) : WorkspaceAttachedSheet(parent, attach) {}

int WorkspaceModalPanel::run(double width, double height,
                             const std::function<QWidget*(WorkspaceModalPanel& panel)>& makeContent, QWidget* window) {
  QWidget* parent = workspacePanelParent(window);
  // Held by its parent window too: if that window goes while the panel runs, so does the panel.
  QPointer<WorkspaceModalPanel> panel = new WorkspaceModalPanel(parent, false);
  const QSize size = sizeOf(width, height);
  // The content is built before the loop starts, while finish() still ignores calls, so a factory
  // must not try to answer at once.
  QWidget* content = makeContent(*panel);
  setUpWorkspacePanel(*panel, content, size, false);
  // Blocks input to the application's other windows. Qt applies a modality change only when the
  // window is next shown, so it is set before the loop shows the panel.
  panel->setWindowModality(Qt::ApplicationModal);
  panel->move(workspacePanelOrigin(parent, size));
  // Key presses go to the focused widget, and the dialog itself handles Escape and Return.
  content->setFocus();
  return runLoop(panel);
}

int WorkspaceModalPanel::runSheet(double width, double height,
                                  const std::function<QWidget*(WorkspaceModalPanel& panel)>& makeContent,
                                  QWidget* window) {
  QWidget* host = window != nullptr ? sheetHost(window) : nullptr;
  // A window not on screen could not show the sheet, and nobody could answer it.
  if (host == nullptr || !host->isVisible()) return run(width, height, makeContent, window);
  // A child of the window: if the window goes while the sheet runs, so does the sheet.
  QPointer<WorkspaceModalPanel> panel = new WorkspaceModalPanel(host, true);
  QWidget* content = makeContent(*panel);
  // Here the size is fixed on the content, whereas run() fixes it on the panel.
  content->setFixedSize(sizeOf(width, height));
  panel->holdCentred(content);
  panel->show();
  panel->raise();
  content->setFocus();
  return runLoop(panel);
}

int WorkspaceModalPanel::runLoop(QPointer<WorkspaceModalPanel> panel) {
  // Must come before exec(), or finish() would ignore every answer and the loop would go on
  // waiting.
  panel->isPresenting_ = true;
  const int code = panel->QDialog::exec();
  // The panel may have been destroyed along with its parent during the loop, so nothing of it may
  // be touched before this check.
  if (!panel) return cancelled;
  panel->isPresenting_ = false;
  panel->detachFromWindow();
  panel->hide();
  // Deleted at once rather than later, so that no callback holding references to the caller's
  // locals survives the return.
  delete panel.data();
  // Any other code counts as cancelled, such as the 0 of QDialog::Rejected.
  return code == confirmed ? confirmed : cancelled;
}

void WorkspaceModalPanel::finish(int code) {
  if (!isPresenting_) return;
  // Cleared before done(), so that a close event or second answer arriving while the dialog closes
  // returns at the check above and cannot replace the first code.
  isPresenting_ = false;
  done(code);
}

// Closing counts as cancelling unless an answer was already given, in which case finish() does
// nothing. The event is accepted either way.
void WorkspaceModalPanel::closeEvent(QCloseEvent* event) {
  finish(cancelled);
  event->accept();
}

int WorkspaceModalPanel::runReadDeviceDialog(const std::vector<std::string>& names, std::optional<int>& chosen,
                                             QWidget* window) {
  // Emptied first, so that an old value cannot pass for a choice if the panel goes away
  // unanswered.
  chosen.reset();
  return run(
      kWorkspaceDialogWidth, WorkspaceReadDeviceDialogContent::height,
      [&](WorkspaceModalPanel& panel) {
        return new WorkspaceReadDeviceDialog(names, 0, [&chosen, &panel](std::optional<int> index) {
          chosen = index;
          // Tests whether there is an index, not its value: index 0, the first name, still gives
          // confirmed.
          panel.finish(index ? confirmed : cancelled);
        });
      },
      window);
}

int WorkspaceModalPanel::runDiscardConfirmation(const workspace::WorkspaceSnapshotPromptCopy& copy, QWidget* window) {
  // Used for both the panel and the dialog inside it, which have to agree.
  constexpr double height = 330;
  return run(
      kWorkspaceDialogWidth, height,
      [&](WorkspaceModalPanel& panel) {
        return new WorkspaceConfirmationDialog(
            qt(copy.title), qt(copy.message), qt(copy.actionTitle), QStringLiteral("Cancel"), height,
            [&panel](bool confirm) { panel.finish(confirm ? confirmed : cancelled); });
      },
      window);
}

int WorkspaceModalPanel::runConfirmation(const workspace::WorkspaceInventoryPrompt& prompt, QWidget* window) {
  // The prompt is made before the panel because its height sizes the panel. Its callback therefore
  // captures this pointer by reference and finds the panel once the factory below has set it.
  WorkspaceModalPanel* running = nullptr;
  const workspace::WorkspaceApply::WorkspaceConfirmationDialog dialog =
      workspace::WorkspaceApply::installedAppReadPrompt(prompt.deviceName, [&running](bool confirm) {
        if (running) running->finish(confirm ? confirmed : cancelled);
      });
  // The panel is as high as the dialog it holds, so nothing of it is cut off.
  return run(
      kWorkspaceDialogWidth, dialog.height,
      [&](WorkspaceModalPanel& panel) {
        running = &panel;
        return new WorkspaceConfirmationDialog(qt(dialog.title), qt(dialog.message), qt(dialog.actionTitle),
                                               qt(dialog.cancelTitle), dialog.height, dialog.respond);
      },
      window);
}

void WorkspaceModalPanel::runRestoreReadDialog(std::vector<workspace::WorkspaceRestoreReadDialog::Row> rows,
                                               std::optional<std::string>& chosen, QWidget* window) {
  chosen.reset();
  run(
      kWorkspaceDialogWidth, WorkspaceRestoreReadDialogContent::height,
      [&](WorkspaceModalPanel& panel) {
        // Moving the rows out relies on run() calling the factory exactly once.
        return new WorkspaceRestoreReadDialog(std::move(rows), [&chosen, &panel](std::optional<std::string> id) {
          chosen = std::move(id);
          // Reads `chosen` because `id` has been moved from. Only presence counts, so even an
          // empty id would be a choice.
          panel.finish(chosen ? confirmed : cancelled);
        });
      },
      window);
}

void WorkspaceModalPanel::presentUpdateMessage(const QString& message, QWidget* window) {
  run(
      kWorkspaceDialogWidth, WorkspaceUpdateMessageContent::height,
      [&](WorkspaceModalPanel& panel) {
        // There is nothing to decide, so closing reports cancelled and the result of run() is
        // dropped.
        return new WorkspaceMessageDialog(qt(WorkspaceUpdateMessageContent::title), message,
                                          WorkspaceUpdateMessageContent::height, [&panel] { panel.finish(cancelled); });
      },
      window);
}

void WorkspaceModalPanel::runAboutDialog(QWidget* window) {
  // A local copy that the factory captures by reference; it lives until run() returns.
  const plist::Dictionary info = agent::ApplicationBundle::running().info;
  run(
      kWorkspaceDialogWidth, WorkspaceAboutDialogContent::height,
      [&](WorkspaceModalPanel& panel) { return new WorkspaceAboutDialog(info, [&panel] { panel.finish(cancelled); }); },
      window);
}

}  // namespace tessaloom::ui::chrome
