// The workspace window's six sheets, each drawn inside the window it belongs to: the Apply
// feedback, the write status, the read-failure dialog, the reconstruction notice and, in a
// practice walkthrough, the simulated Apply and the walkthrough's message.
//
// The window owns one WorkspaceSheets. It follows the model (opening the read-failure dialog
// when a Read fails and the notice when a Read is accepted), and on refresh() presents every
// sheet the rules say is presented and closes the others. A sheet asked to close (its button,
// Escape, its close control) applies the sheet's closing rule; the sheet goes only when the
// value that presents it is gone, so the write status stays while an Apply runs.
//
// Escape on a sheet without a cancel button counts as a request to close it.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "TessaloomApp/ui/chrome/qt/WorkspaceAttachedSheet.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceMessageDialog.h"
#include "TessaloomApp/ui/qtbridge/PublishedSignal.h"
#include "TessaloomApp/ui/window/WorkspaceSheetRules.h"
#include "TessaloomApp/ui/window/qt/WorkspaceReadFailureDialog.h"
#include "TessaloomApp/ui/window/qt/WorkspaceReadReconstructionDialog.h"
#include "TessaloomApp/ui/window/qt/WorkspaceWalkthroughSimulatedApplyDialog.h"
#include "TessaloomApp/ui/window/qt/WorkspaceWriteStatus.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "platform/crypto/Uuid.h"
#include "platform/exec/MainExecutor.h"

namespace tessaloom::ui::window {

// A sheet: drawn inside the workspace's window over its dimmed contents, asking before it
// closes. Escape and the close control call `onCloseRequest` instead of closing; only
// dismiss() closes it. Without a window it is a dialog window of its own.
class WorkspaceSheetPanel final : public chrome::WorkspaceAttachedSheet {
  Q_OBJECT
 public:
  WorkspaceSheetPanel(QWidget* window, QWidget* content, std::function<void()> onCloseRequest);

  QWidget& content() const { return *content_; }
  // Closes the sheet for good; it is deleted on the next turn.
  void dismiss();

  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* content_;
  std::function<void()> onCloseRequest_;
  bool dismissing_ = false;
};

// What the sheets are made with. Every closure is the window's and is called on the main
// thread; the model, the executor, the window and the walkthrough must outlive the sheets.
struct WorkspaceSheetsSetup {
  std::shared_ptr<workspace::WorkspaceModel> model;
  exec::MainExecutor* executor = nullptr;
  // The sheets are drawn inside this widget, covering it.
  QWidget* window = nullptr;
  walkthrough::WorkspaceWalkthroughCoordinator* walkthrough = nullptr;
  // The window's flags, and how the sheets change its two showing flags.
  std::function<WorkspaceSheetFlags()> flags;
  std::function<void(bool)> setShowingReadFailure;
  std::function<void(bool)> setShowingReadReconstruction;
  // The owner's stored choice to hide the reconstruction notice.
  std::function<bool()> hideReadExplanation;
  std::function<void(bool)> setHideReadExplanation;
};

class WorkspaceSheets final : public QObject {
  Q_OBJECT
 public:
  explicit WorkspaceSheets(WorkspaceSheetsSetup setup, QObject* parent = nullptr);
  ~WorkspaceSheets() override;

  // Presents, updates and closes the sheets for the model, the window's flags and the
  // walkthrough as they are now. The window calls it after it changed its flags or its
  // suspension, and after the walkthrough changed.
  void refresh();

  // The sheet's panel while it is presented, else none.
  WorkspaceSheetPanel* panel(WorkspaceSheet sheet) const;
  chrome::WorkspaceMessageDialog* applyFeedbackDialog() const;
  WorkspaceWriteStatus* writeStatus() const;
  WorkspaceReadFailureDialog* readFailureDialog() const;
  WorkspaceReadReconstructionDialog* readReconstructionDialog() const;
  WorkspaceWalkthroughSimulatedApplyDialog* simulatedApplyDialog() const;
  chrome::WorkspaceMessageDialog* walkthroughMessageDialog() const;

 private:
  void followModel();
  // A failed or accepted Read may open its dialog.
  void noteModelChange();
  // Applies the closing rule of `sheet`, then refreshes.
  void requestClose(WorkspaceSheet sheet);
  void finishSimulatedApply();
  QWidget* makeContent(WorkspaceSheet sheet);
  void updateContent(WorkspaceSheet sheet, QWidget& content);
  workspace::AgentPromptCenter* prompts() const;

  WorkspaceSheetsSetup setup_;
  std::array<QPointer<WorkspaceSheetPanel>, kWorkspaceSheets.size()> panels_;
  std::optional<reading::LiveCustomizationReadError> lastFailure_;
  crypto::Uuid lastToken_;
  qtbridge::PublishedSignal changes_;
  bool refreshing_ = false;
};

// The owner's dialogs as the model uses them, run as modal panels over the application: the
// device chooser of a Read, the Apply write prompt, the discard question, the installed-app
// question and the saved-Read chooser. The model is made before the window, so these are
// handed to its factory first and pointed at the window once it exists. Each answers yes
// or a choice only for the owner's confirming action; anything else (Cancel, Escape,
// closing the panel) answers no or nothing.
class WorkspaceWindowDialogs {
 public:
  WorkspaceWindowDialogs();

  // The window the panels centre on when no window is active.
  void setWindow(QWidget* window);
  workspace::WorkspaceDialogs dialogs() const;

 private:
  std::shared_ptr<QPointer<QWidget>> window_;
};

}  // namespace tessaloom::ui::window
