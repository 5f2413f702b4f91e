// Dialogs run modally over the application: the caller waits in a nested event loop until
// the owner answers. The panel is dark, shows an empty title bar without window buttons,
// takes the size its caller gives and is centred on the active window, else on the
// application's main window, else on the screen.
//
// Answers: `confirmed` (1001) when the owner confirmed or chose something, `cancelled`
// (1000) for everything else: Cancel, Escape, closing the panel, or the panel going away.
// Choosers hand their choice back through the caller's result box; a chooser closed
// without a choice leaves the box empty.
//
// Nothing queues or refuses a second panel: callers keep one question open at a time.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/chrome/qt/WorkspaceAttachedSheet.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"

namespace tessaloom::ui::chrome {

// What every workspace panel shares: a dialog window with an empty title, no minimise or
// maximise control (no close control either, unless `closeButton`), the dark window colour
// behind its content, and exactly `size`. The content fills the panel.
void setUpWorkspacePanel(QDialog& panel, QWidget* content, QSize size, bool closeButton);

// The window a panel belongs to: the active window, else `fallback`'s window, else a shown
// main window of the application, else none.
QWidget* workspacePanelParent(QWidget* fallback = nullptr);

// `rect`'s size centred on `parent`'s frame, or on the primary screen without a parent.
QPoint workspacePanelOrigin(QWidget* parent, QSize size);

class WorkspaceModalPanel final : public WorkspaceAttachedSheet {
  Q_OBJECT
 public:
  static constexpr int confirmed = 1001;
  static constexpr int cancelled = 1000;

  // Shows what `makeContent` builds in a panel of `width` × `height` and waits for the
  // answer; the content ends the run through the panel's finish. `window` is the window to
  // centre on when no window is active.
  static int run(double width, double height, const std::function<QWidget*(WorkspaceModalPanel& panel)>& makeContent,
                 QWidget* window = nullptr);
  // The same, drawn as a sheet inside `window` (a main window's central widget) over its
  // dimmed contents; a panel as run() shows it when there is no window on screen.
  static int runSheet(double width, double height,
                      const std::function<QWidget*(WorkspaceModalPanel& panel)>& makeContent, QWidget* window);

  // The chooser of the iPhone to read, first name selected; `chosen` holds the chosen
  // index when the answer is `confirmed`.
  static int runReadDeviceDialog(const std::vector<std::string>& names, std::optional<int>& chosen,
                                 QWidget* window = nullptr);
  // The question before the loaded snapshot is discarded.
  static int runDiscardConfirmation(const workspace::WorkspaceSnapshotPromptCopy& copy, QWidget* window = nullptr);
  // The question before installed apps are read for an Apply.
  static int runConfirmation(const workspace::WorkspaceInventoryPrompt& prompt, QWidget* window = nullptr);
  // The chooser of a saved Read; `chosen` holds the chosen row's id, or none.
  static void runRestoreReadDialog(std::vector<workspace::WorkspaceRestoreReadDialog::Row> rows,
                                   std::optional<std::string>& chosen, QWidget* window = nullptr);
  // A message of the application's updates, titled "Tessaloom Updates".
  static void presentUpdateMessage(const QString& message, QWidget* window = nullptr);
  // The About dialog, with the version of the running application's folder.
  static void runAboutDialog(QWidget* window = nullptr);

  // True from the start of the run until its first ending.
  bool isPresenting() const { return isPresenting_; }
  // Ends the run with `code`; only the first ending counts.
  void finish(int code);

  // Escape.
  void reject() override { finish(cancelled); }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  WorkspaceModalPanel(QWidget* parent, bool attach);
  // Runs the panel's loop until the first ending; deletes the panel.
  static int runLoop(QPointer<WorkspaceModalPanel> panel);

  bool isPresenting_ = false;
};

}  // namespace tessaloom::ui::chrome
