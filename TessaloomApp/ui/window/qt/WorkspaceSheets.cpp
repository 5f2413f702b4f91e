/*
 * Keeps the window's sheets in step with the model, the window's flags and the walkthrough, and
 * supplies the model's modal questions. A change of a followed model value reaches
 * noteModelChange, which may set a showing flag on the window; refresh then compares what the
 * rules present with the panels that exist, and creates, updates or dismisses panels. A close
 * request goes through requestClose, which changes the value behind the sheet and leaves it to
 * refresh whether the panel goes. Separately, the dialogs built by WorkspaceWindowDialogs run as
 * coroutines over a window pointer that their closures share.
 */
#include "TessaloomApp/ui/window/qt/WorkspaceSheets.h"

#include <QCloseEvent>
#include <QVBoxLayout>
#include <utility>

#include "TessaloomApp/ui/chrome/qt/WorkspaceModalPanel.h"
#include "TessaloomApp/ui/qtbridge/QtText.h"
#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCoordinator.h"
#include "TessaloomApp/ui/window/qt/WorkspaceWritePromptDialog.h"
#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceApplyPresentation.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "platform/exec/Task.h"

namespace tessaloom::ui::window {

namespace {

using qtbridge::qt;

// Uses the enumerator's value as the index into panels_, so the values must stay below
// kWorkspaceSheets.size(), the length of that array.
size_t indexOf(WorkspaceSheet sheet) { return static_cast<size_t>(sheet); }

// Gives the content of a panel as its concrete dialog, or null while the sheet has no panel. The
// cast is unchecked, so Dialog must be the type makeContent creates for that sheet.
template <typename Dialog>
Dialog* contentOf(WorkspaceSheetPanel* panel) {
  return panel ? static_cast<Dialog*>(&panel->content()) : nullptr;
}

using chrome::WorkspaceModalPanel;
using WindowPointer = std::shared_ptr<QPointer<QWidget>>;

// The window pointer and the names are taken by value, so the coroutine's frame owns them however
// long it lives. The window itself is read just when the panel opens, and is null if it was not
// set or has been destroyed.
exec::Task<std::optional<size_t>> chooseReadDeviceOver(WindowPointer window, std::vector<std::string> names) {
  std::optional<int> chosen;
  const int code = WorkspaceModalPanel::runReadDeviceDialog(names, chosen, window->data());
  // An index counts only with a confirmed panel: confirmed with 2 gives 2, while confirmed with
  // -1, confirmed without a choice, or a cancelled panel gives nothing. Testing for a negative
  // value first keeps the cast to size_t from turning -1 into a huge index.
  if (code != WorkspaceModalPanel::confirmed || !chosen || *chosen < 0) co_return std::nullopt;
  co_return static_cast<size_t>(*chosen);
}

exec::Task<bool> confirmWriteOver(WindowPointer window, workspace::WorkspaceWritePrompt prompt) {
  co_return runWritePrompt(prompt, window->data());
}

exec::Task<bool> confirmDiscardOver(WindowPointer window, workspace::SnapshotDiscardAction action) {
  const workspace::WorkspaceSnapshotPromptCopy copy = workspace::WorkspaceModel::defaultDiscardPromptCopy(action);
  co_return WorkspaceModalPanel::runDiscardConfirmation(copy, window->data()) == WorkspaceModalPanel::confirmed;
}

exec::Task<bool> confirmInventoryOver(WindowPointer window, workspace::WorkspaceInventoryPrompt prompt) {
  co_return WorkspaceModalPanel::runConfirmation(prompt, window->data()) == WorkspaceModalPanel::confirmed;
}

exec::Task<std::optional<std::string>> chooseRecentReadOver(
    WindowPointer window, std::vector<workspace::WorkspaceRestoreReadDialog::Row> rows) {
  // The answer is read from chosen and not from the panel's result code. If the panel leaves it
  // unset, the caller gets nothing.
  std::optional<std::string> chosen;
  WorkspaceModalPanel::runRestoreReadDialog(std::move(rows), chosen, window->data());
  co_return chosen;
}

}  // namespace

// ---- WorkspaceSheetPanel ----

WorkspaceSheetPanel::WorkspaceSheetPanel(QWidget* window, QWidget* content, std::function<void()> onCloseRequest)
    : WorkspaceAttachedSheet(window), content_(content), onCloseRequest_(std::move(onCloseRequest)) {
  // An attached sheet only has to centre its content. The rest of the constructor is for a sheet
  // without a window, which becomes a dialog window of its own.
  if (attached()) {
    holdCentred(content_);
    return;
  }
  auto* layout = new QVBoxLayout(this);
  content_->setParent(this);
  // The customised hints give a title bar without asking for a close button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  layout->setContentsMargins(0, 0, 0, 0);
  // The window takes its size from the content and follows it when the content's size hint
  // changes; the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(content_);
}

void WorkspaceSheetPanel::dismiss() {
  // Set before the panel is detached and hidden, so that a reject or close event arriving from
  // here on no longer calls onCloseRequest_.
  dismissing_ = true;
  detachFromWindow();
  hide();
  // Deletion is deferred because dismiss can run inside a click on a button in this very panel:
  // the click calls requestClose, which calls refresh, which ends here.
  deleteLater();
}

// QDialog sends Escape here. The base method is left uncalled, because it would hide the sheet
// before the closing rule has been applied.
void WorkspaceSheetPanel::reject() {
  if (dismissing_) return;
  if (onCloseRequest_) onCloseRequest_();
}

void WorkspaceSheetPanel::closeEvent(QCloseEvent* event) {
  if (dismissing_) {
    event->accept();
    return;
  }
  // The event is refused first, and the owner then calls dismiss() if the sheet really is to go.
  event->ignore();
  if (onCloseRequest_) onCloseRequest_();
}

// ---- WorkspaceSheets ----

WorkspaceSheets::WorkspaceSheets(WorkspaceSheetsSetup setup, QObject* parent)
    : QObject(parent), setup_(std::move(setup)) {
  // Records the failure and token that already exist, so noteModelChange reacts to later ones and
  // does not open a dialog for an old Read. Nothing is presented here; that waits for the first
  // refresh or model change.
  lastFailure_ = setup_.model->readSession().readFailure();
  lastToken_ = setup_.model->readSession().readAcceptanceToken.get();
  followModel();
}

WorkspaceSheets::~WorkspaceSheets() {
  // The panels' callbacks capture this object, so the panels go before it does. A panel already
  // destroyed elsewhere has left its QPointer null, and deleting null does nothing.
  for (QPointer<WorkspaceSheetPanel>& panel : panels_) delete panel.data();
}

// Joins the model values that can open, close or alter a sheet into one signal. A value that
// starts to influence the sheet rules or their contents must be added here, or the sheets will lag
// until something else causes a refresh.
void WorkspaceSheets::followModel() {
  const workspace::WorkspaceModel& model = *setup_.model;
  changes_.follow(model.apply().applyFeedback);
  changes_.follow(model.apply().writePresentation);
  changes_.follow(model.apply().isApplying);
  changes_.follow(model.apply().confirmingWrite);
  changes_.follow(model.readSession().readAcceptanceToken);
  changes_.follow(model.setupFailed);
  changes_.follow(model.readSession().provisioningFailure);
  changes_.follow(model.readSession().provisioningRead);
  changes_.follow(model.readSession().liveReadChanges);
  changes_.follow(model.readSession().preparingArtwork);
  changes_.follow(model.inventoryAugmentationInProgress);
  changes_.follow(model.readSession().readFailureCanChooseIPhone);
  connect(&changes_, &qtbridge::PublishedSignal::changed, this, [this] { noteModelChange(); });
}

// Null when the model has no agent integration; the two rules that receive the result are called
// with that null.
workspace::AgentPromptCenter* WorkspaceSheets::prompts() const {
  workspace::AgentIntegration* integration = setup_.model->agentBridge().agentIntegration();
  return integration ? &integration->promptCenter() : nullptr;
}

void WorkspaceSheets::noteModelChange() {
  const workspace::WorkspaceModel& model = *setup_.model;
  const crypto::Uuid token = model.readSession().readAcceptanceToken.get();
  if (token != lastToken_) {
    // Remembered before the window's setter is called, so a nested call that sees the same token
    // does not handle the Read twice.
    lastToken_ = token;
    const bool hide = setup_.hideReadExplanation && setup_.hideReadExplanation();
    const bool shows = workspaceShowsReadReconstruction(token, prompts(), hide, setup_.walkthrough != nullptr);
    // Passes on false as well as true, so a new Read for which the notice should not show also
    // clears a flag left from the Read before. The failure flag below is different: it is only
    // ever raised here.
    if (setup_.setShowingReadReconstruction) setup_.setShowingReadReconstruction(shows);
  }
  std::optional<reading::LiveCustomizationReadError> failure = model.readSession().readFailure();
  // Compares the whole optional, so a failure that is cleared is recorded too. If the same error
  // then returns, it counts as new and can open the dialog again.
  if (!(failure == lastFailure_)) {
    lastFailure_ = std::move(failure);
    if (workspaceOpensReadFailure(lastFailure_, prompts()) && setup_.setShowingReadFailure) {
      setup_.setShowingReadFailure(true);
    }
  }
  // Runs even when neither the token nor the failure changed, because other followed values affect
  // which sheets are presented and what they say.
  refresh();
}

void WorkspaceSheets::requestClose(WorkspaceSheet sheet) {
  WorkspaceSheetFlags flags = setup_.flags ? setup_.flags() : WorkspaceSheetFlags{};
  // The closing rule edits a local copy of the flags, and comparing it with this one shows which
  // setter to call. If showingReadFailure goes from true to false, the window is told false; if it
  // stays as it was, the window hears nothing.
  const WorkspaceSheetFlags before = flags;
  closeWorkspaceSheet(sheet, *setup_.model, flags, setup_.walkthrough);
  if (flags.showingReadFailure != before.showingReadFailure && setup_.setShowingReadFailure) {
    setup_.setShowingReadFailure(flags.showingReadFailure);
  }
  if (flags.showingReadReconstruction != before.showingReadReconstruction && setup_.setShowingReadReconstruction) {
    setup_.setShowingReadReconstruction(flags.showingReadReconstruction);
  }
  // The sheet is not closed directly. If the rule left its presenting value in place, refresh
  // finds it still presented and the panel stays.
  refresh();
}

void WorkspaceSheets::finishSimulatedApply() {
  if (setup_.walkthrough) setup_.walkthrough->finishSimulatedApply();
  refresh();
}

void WorkspaceSheets::refresh() {
  const WorkspaceSheetFlags flags = setup_.flags ? setup_.flags() : WorkspaceSheetFlags{};
  // Attached panels are raised as the loop reaches them, so when several are presented the last
  // one in kWorkspaceSheets ends on top.
  for (WorkspaceSheet sheet : kWorkspaceSheets) {
    QPointer<WorkspaceSheetPanel>& panel = panels_[indexOf(sheet)];
    const bool presented = workspaceSheetPresented(sheet, *setup_.model, flags, setup_.walkthrough);
    if (presented && panel) {
      updateContent(sheet, panel->content());
      // Whatever the window laid out since stays beneath it.
      if (panel->attached()) panel->raise();
    } else if (presented) {
      QWidget* content = makeContent(sheet);
      // With nothing to show, no panel is made and the slot stays empty, so the next refresh tries
      // again.
      if (!content) continue;
      panel = new WorkspaceSheetPanel(setup_.window, content, [this, sheet] { requestClose(sheet); });
      panel->show();
      // A child sheet goes above the window's contents; a separate one is raised by showing it.
      if (panel->attached()) panel->raise();
      content->setFocus();
    } else if (panel) {
      panel->dismiss();
      // Cleared by hand because the panel lives on until its deferred deletion, and the QPointer
      // would still point to it. If the sheet were presented again before then, refresh would
      // update the closing panel and not make a new one.
      panel = nullptr;
    }
  }
}

// Creates the widget for a sheet without a parent, for WorkspaceSheetPanel to take over. The type
// chosen here is the one updateContent and the typed accessors cast to, so all three must change
// together.
QWidget* WorkspaceSheets::makeContent(WorkspaceSheet sheet) {
  const workspace::WorkspaceModel& model = *setup_.model;
  switch (sheet) {
    case WorkspaceSheet::applyFeedback: {
      const WorkspaceMessageSheetContent content = workspaceApplyFeedbackContent(model);
      return new chrome::WorkspaceMessageDialog(qt(content.title), qt(content.message), content.height,
                                                [this] { requestClose(WorkspaceSheet::applyFeedback); });
    }
    case WorkspaceSheet::writeStatus:
      return new WorkspaceWriteStatus(
          model.apply().writePresentation.get().value_or(workspace::WorkspaceWritePresentation{}),
          [this] { requestClose(WorkspaceSheet::writeStatus); });
    case WorkspaceSheet::readFailure:
      return new WorkspaceReadFailureDialog(setup_.model, *setup_.executor,
                                            [this] { requestClose(WorkspaceSheet::readFailure); });
    case WorkspaceSheet::readReconstruction:
      return new WorkspaceReadReconstructionDialog(
          setup_.hideReadExplanation && setup_.hideReadExplanation(),
          [this](bool hide) {
            // Storing the choice may lead to a refresh, which sets the box again through
            // setDontShowAgain. That call blocks the box's signal, so the round ends there.
            if (setup_.setHideReadExplanation) setup_.setHideReadExplanation(hide);
          },
          [this] { requestClose(WorkspaceSheet::readReconstruction); });
    case WorkspaceSheet::simulatedApply: {
      // Without a prepared summary the sheet has nothing to show.
      std::optional<workspace::WorkspaceApplyChangeSummary> summary =
          setup_.walkthrough ? setup_.walkthrough->simulatedApplySummary().get() : std::nullopt;
      if (!summary) return nullptr;
      return new WorkspaceWalkthroughSimulatedApplyDialog(
          *summary, [this] { requestClose(WorkspaceSheet::simulatedApply); }, [this] { finishSimulatedApply(); });
    }
    case WorkspaceSheet::walkthroughMessage: {
      const WorkspaceMessageSheetContent content = workspaceWalkthroughMessageContent(setup_.walkthrough);
      return new chrome::WorkspaceMessageDialog(qt(content.title), qt(content.message), content.height,
                                                [this] { requestClose(WorkspaceSheet::walkthroughMessage); });
    }
  }
  return nullptr;
}

// Brings an open sheet up to date in place, which keeps its panel and keyboard focus. For the two
// message sheets only the message text is replaced; the title and height stay as they were at
// creation.
void WorkspaceSheets::updateContent(WorkspaceSheet sheet, QWidget& content) {
  const workspace::WorkspaceModel& model = *setup_.model;
  switch (sheet) {
    case WorkspaceSheet::applyFeedback:
      static_cast<chrome::WorkspaceMessageDialog&>(content).setMessage(
          qt(workspaceApplyFeedbackContent(model).message));
      return;
    case WorkspaceSheet::writeStatus:
      // When the presentation is gone, the widget keeps showing the last one it had.
      if (const auto& presentation = model.apply().writePresentation.get()) {
        static_cast<WorkspaceWriteStatus&>(content).setPresentation(*presentation);
      }
      return;
    case WorkspaceSheet::readFailure: static_cast<WorkspaceReadFailureDialog&>(content).refresh(); return;
    case WorkspaceSheet::readReconstruction:
      static_cast<WorkspaceReadReconstructionDialog&>(content).setDontShowAgain(setup_.hideReadExplanation &&
                                                                                setup_.hideReadExplanation());
      return;
    // The summary was handed over when the dialog was made, so there is nothing to renew.
    case WorkspaceSheet::simulatedApply: return;
    case WorkspaceSheet::walkthroughMessage:
      static_cast<chrome::WorkspaceMessageDialog&>(content).setMessage(
          qt(workspaceWalkthroughMessageContent(setup_.walkthrough).message));
      return;
  }
}

WorkspaceSheetPanel* WorkspaceSheets::panel(WorkspaceSheet sheet) const { return panels_[indexOf(sheet)].data(); }

chrome::WorkspaceMessageDialog* WorkspaceSheets::applyFeedbackDialog() const {
  return contentOf<chrome::WorkspaceMessageDialog>(panel(WorkspaceSheet::applyFeedback));
}
WorkspaceWriteStatus* WorkspaceSheets::writeStatus() const {
  return contentOf<WorkspaceWriteStatus>(panel(WorkspaceSheet::writeStatus));
}
WorkspaceReadFailureDialog* WorkspaceSheets::readFailureDialog() const {
  return contentOf<WorkspaceReadFailureDialog>(panel(WorkspaceSheet::readFailure));
}
WorkspaceReadReconstructionDialog* WorkspaceSheets::readReconstructionDialog() const {
  return contentOf<WorkspaceReadReconstructionDialog>(panel(WorkspaceSheet::readReconstruction));
}
WorkspaceWalkthroughSimulatedApplyDialog* WorkspaceSheets::simulatedApplyDialog() const {
  return contentOf<WorkspaceWalkthroughSimulatedApplyDialog>(panel(WorkspaceSheet::simulatedApply));
}
chrome::WorkspaceMessageDialog* WorkspaceSheets::walkthroughMessageDialog() const {
  return contentOf<chrome::WorkspaceMessageDialog>(panel(WorkspaceSheet::walkthroughMessage));
}

// ---- WorkspaceWindowDialogs ----

WorkspaceWindowDialogs::WorkspaceWindowDialogs() : window_(std::make_shared<QPointer<QWidget>>()) {}

// Writes into the shared pointer, so closures handed out by dialogs() before the window existed
// see it from now on.
void WorkspaceWindowDialogs::setWindow(QWidget* window) { *window_ = window; }

// The closures hold a share of the window pointer and not of this object, so they remain usable
// after it is destroyed.
workspace::WorkspaceDialogs WorkspaceWindowDialogs::dialogs() const {
  workspace::WorkspaceDialogs dialogs;
  dialogs.chooseReadDevice = [window = window_](std::vector<std::string> names) {
    return chooseReadDeviceOver(window, std::move(names));
  };
  dialogs.confirmWrite = [window = window_](const workspace::WorkspaceWritePrompt& prompt) {
    // The prompt arrives by reference but is copied into the coroutine's parameter, so the
    // caller's prompt need not outlive the call.
    return confirmWriteOver(window, prompt);
  };
  dialogs.confirmDiscard = [window = window_](workspace::SnapshotDiscardAction action) {
    return confirmDiscardOver(window, std::move(action));
  };
  dialogs.confirmInventoryAugmentation = [window = window_](workspace::WorkspaceInventoryPrompt prompt) {
    return confirmInventoryOver(window, std::move(prompt));
  };
  dialogs.chooseRecentRead = [window = window_](std::vector<workspace::WorkspaceRestoreReadDialog::Row> rows) {
    return chooseRecentReadOver(window, std::move(rows));
  };
  return dialogs;
}

}  // namespace tessaloom::ui::window
