/*
 * Builds the top bar's value from the model's current state: the Read button first, then the
 * right-hand buttons for either a practice session or the owner's window, and the workspace menu
 * for the owner's window. Titles, enabled flags and highlights are computed once while the value
 * is built, whereas the button actions reach the model only when they run. Model actions go
 * through two wrappers that lock a weak pointer, one for plain calls and one for coroutines.
 * Window closures are copied in, so the value does not depend on the window struct it was made
 * from.
 */
#include "TessaloomApp/ui/window/WorkspaceTopBarState.h"

#include <utility>

#include "TessaloomApp/ui/canvas/Palette.h"
#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCoordinator.h"
#include "TessaloomApp/ui/window/WorkspaceWindowMenuValues.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "platform/exec/Task.h"

namespace tessaloom::ui::window {
namespace {

using workspace::WorkspaceButtonGuidance;
using workspace::WorkspaceModel;
using Weak = std::weak_ptr<WorkspaceModel>;

constexpr canvas::Color kLabelColor = canvas::color(canvas::ColorRole::text);
constexpr canvas::Color kGuidedLabelColor = canvas::color(canvas::ColorRole::guidedLabel);

// Runs `operation` on the model while it is still there.
std::function<void()> onModel(const Weak& weak, std::function<void(WorkspaceModel&)> operation) {
  // The closure owns its own weak pointer and operation, so storing it in a button neither extends
  // the model's life nor refers back to the caller's locals.
  return [weak, operation = std::move(operation)] {
    // The locked pointer stays in scope for the whole call, so the model cannot be destroyed
    // halfway through the operation.
    if (const std::shared_ptr<WorkspaceModel> model = weak.lock()) operation(*model);
  };
}

// The model's asynchronous operations hold it for as long as they run.
exec::Task<void> clearSnapshot(std::shared_ptr<WorkspaceModel> model) { co_await model->requestClearSnapshot(); }

// Coroutine counterpart of onModel. The operation is a plain function taking the shared pointer by
// value, so the pointer lives in the coroutine frame and keeps the model alive across suspensions.
// The executor is captured by reference and must outlive the returned closure.
std::function<void()> spawnOnModel(const Weak& weak, exec::MainExecutor& main,
                                   exec::Task<void> (*operation)(std::shared_ptr<WorkspaceModel>)) {
  return [weak, &main, operation] {
    if (std::shared_ptr<WorkspaceModel> model = weak.lock()) {
      // The completion callback discards the result, so a failure of the operation is not reported
      // from here.
      exec::spawn(main, operation(std::move(model)), {}, [](exec::Result<void>) {});
    }
  };
}

// The guidance names a single next action, so for one guidance value Read and Apply are never both
// highlighted.
bool suggests(const WorkspaceModel& model, WorkspaceButtonGuidance::Action action) {
  return model.buttonGuidance.get().nextAction == action;
}

// A button of the right group; a guided one lights up while the workspace suggests Apply.
WorkspaceToolbarButtonState toolbarButton(const WorkspaceModel& model, std::string title, double width, bool guided,
                                          std::string hint, std::function<void()> action) {
  // Fields not set here keep their defaults: the button is enabled and has no tooltip, identifier
  // or anchor. Callers fill those in afterwards where they need them.
  WorkspaceToolbarButtonState button;
  button.title = std::move(title);
  button.width = width;
  button.material = {guided && suggests(model, WorkspaceButtonGuidance::Action::apply),
                     chrome::GuidedButtonMaterial::Neutral::toolbar, kToolbarCornerRadius,
                     canvas::CornerStyle::circular};
  // The label colour follows the guided flag alone, not the current suggestion. While the guidance
  // names Read, an Apply button keeps its guided label colour although its material is not lit.
  button.labelColor = guided ? kGuidedLabelColor : kLabelColor;
  button.accessibilityHint = std::move(hint);
  button.action = std::move(action);
  return button;
}

// Both modes share this button and differ in when it is enabled, in its texts and in what the
// device chooser item does. The spinner follows the read session, while the enabled flag starts
// from the separate loading check.
WorkspaceReadButtonState makeReadButton(const std::shared_ptr<WorkspaceModel>& model,
                                        const WorkspaceTopBarWindow& window) {
  const Weak weak = model;
  const bool practice = model->isPracticeSession();
  WorkspaceReadButtonState button;
  button.title = "Read iPhone Layout";
  button.width = 176;
  button.showsSpinner = model->readSession().isReading();
  button.action = WorkspaceReadAction::forModel(model, window.showReadFailure);
  button.enabled = !workspaceReadIsLoading(*model);
  // Practice adds a second condition: the button also needs the practice device control to be at
  // its read stage. With nothing loading but another control current, it stays disabled.
  if (practice) {
    button.enabled = button.enabled &&
                     model->practice().practiceDeviceControl.get() == workspace::WorkspacePracticeDeviceControl::read;
  }
  button.material = {suggests(*model, WorkspaceButtonGuidance::Action::read),
                     chrome::GuidedButtonMaterial::Neutral::toolbar, kToolbarCornerRadius,
                     canvas::CornerStyle::continuous};
  button.labelColor = kLabelColor;
  if (practice) {
    button.accessibilityValue =
        model->readSession().capture.get() ? "Sample layout loaded" : "Sample layout not loaded";
    button.accessibilityHint = "Loads a synthetic sample layout. Nothing is read from or changed on an iPhone.";
    button.tooltip = button.accessibilityHint;
  } else {
    button.accessibilityValue = model->readSession().deviceStatusTitle();
    button.accessibilityHint =
        "Accepting a successful Read starts a new draft and a new starting layout. Use Menu for read details and "
        "snapshot actions.";
    button.tooltip =
        "Accepting a new Read starts a new draft and a new starting layout. Empty spaces from your original Home "
        "Screen can\u2019t be recovered.";
  }
  button.identifier = "walkthrough.readButton";
  button.anchor = "readButton";
  // Without provisioning the optional stays empty, so there is no chooser item at all rather than
  // a disabled one.
  if (model->hasReadProvisioning()) {
    WorkspaceChooseIPhoneItem item;
    item.title = "Choose iPhone\u2026";
    item.enabled = !model->isDeviceBusy();
    // A practice session has no phone to choose.
    if (!practice)
      item.action = onModel(weak, [](WorkspaceModel& m) { m.readSession().startProvisionedRead(true, true); });
    button.chooseIPhone = std::move(item);
  }
  return button;
}

// The vector order is Undo, Reset, Apply. Undo and Reset take their enabled flags from the draft
// as it is now, so an edit needs a new value to update them. Apply keeps the default and stays
// enabled.
std::vector<WorkspaceToolbarButtonState> ownerButtons(const std::shared_ptr<WorkspaceModel>& model) {
  const Weak weak = model;
  std::vector<WorkspaceToolbarButtonState> buttons;
  WorkspaceToolbarButtonState undo = toolbarButton(*model, "Undo", 86, false, "Undo the last layout edit.",
                                                   onModel(weak, [](WorkspaceModel& m) { m.draft().undoEdit(); }));
  undo.enabled = model->draft().canUndo();
  buttons.push_back(std::move(undo));
  WorkspaceToolbarButtonState reset = toolbarButton(*model, "Reset to Start", 130, false, "Restore the starting draft.",
                                                    onModel(weak, [](WorkspaceModel& m) { m.draft().resetDraft(); }));
  // The draft differs from its Read; never while an Apply runs or is confirmed.
  reset.enabled = model->draft().draftDiffersFromRead();
  buttons.push_back(std::move(reset));
  // The Apply request runs on the next turn of the main executor, holding the model weakly.
  buttons.push_back(toolbarButton(*model, "Apply to iPhone", 130, true,
                                  "Review this iPhone change and its recovery limitations before Apply.",
                                  onModel(weak, [](WorkspaceModel& m) { m.apply().requestApplyFromWindow(); })));
  return buttons;
}

std::vector<WorkspaceToolbarButtonState> practiceButtons(const std::shared_ptr<WorkspaceModel>& model,
                                                         walkthrough::WorkspaceWalkthroughCoordinator* walkthrough,
                                                         const WorkspaceTopBarWindow& window) {
  std::vector<WorkspaceToolbarButtonState> buttons;
  // The null check must come first, because the cue is read through the pointer. Without a
  // coordinator, or at any other cue, the group holds only the exit button.
  if (walkthrough && walkthrough->displayedCue() == walkthrough::WorkspaceWalkthroughCue::simulatedApply) {
    WorkspaceToolbarButtonState simulate = toolbarButton(
        *model, "Simulate Apply", 148, true, "Review a sample-only summary. No phone write is available in practice.",
        onModel(model, [walkthrough](WorkspaceModel& m) { walkthrough->prepareSimulatedApply(m); }));
    simulate.identifier = "walkthrough.simulateApply";
    simulate.anchor = "sampleSimulatedApply";
    buttons.push_back(std::move(simulate));
  }
  // Exit acts on the window rather than the model, so it skips the onModel wrapper and still works
  // once the model is gone. The closure is copied out of the window struct, and the test before
  // the call matters because calling an empty std::function throws.
  WorkspaceToolbarButtonState exit = toolbarButton(*model, "Exit Walkthrough", 156, false, "Return to your workspace.",
                                                   [run = window.onExitWalkthrough] {
                                                     if (run) run();
                                                   });
  exit.tooltip = "Exit the walkthrough and return to your workspace.";
  exit.identifier = "walkthrough.exit";
  exit.anchor = "sampleExit";
  buttons.push_back(std::move(exit));
  return buttons;
}

}  // namespace

chrome::WorkspaceMenuActions workspaceMenuActions(const std::shared_ptr<WorkspaceModel>& model,
                                                  exec::MainExecutor& main, const WorkspaceTopBarWindow& window) {
  const Weak weak = model;
  chrome::WorkspaceMenuActions actions;
  // The recovery actions the menu bar gets too, built as for a window in use: the menu
  // button can only be clicked in one.
  actions.recoveryActions = workspaceRecoveryActions(
      *model, main, false, onModel(weak, [](WorkspaceModel& m) { m.apply().cancelWriteTask(); }));

  actions.readActions.hasReadFailure = model->readSession().readFailure().has_value();
  // A running Apply rules clearing out whatever else holds. Otherwise a capture or a busy device
  // is enough: with no capture yet but the device busy, the item is available.
  actions.readActions.canClearSnapshot =
      !model->apply().isApplying.get() && (model->readSession().capture.get().has_value() || model->isDeviceBusy());
  actions.readActions.showReadFailureDetails = window.showReadFailure;
  // The model's guarded clear: nothing while it reads through provisioning, applies, confirms
  // a write or already asks; otherwise it asks and clears on the owner's yes.
  actions.readActions.clearSnapshot = spawnOnModel(weak, main, &clearSnapshot);

  // Makes one closure per page. Each copies the navigate function and its target, so none refers
  // to this function's locals after it returns.
  const auto destination = [navigate = window.navigate](WorkspaceDestination target) {
    return [navigate, target] {
      if (navigate) navigate(target);
    };
  };
  actions.openSettings = destination(WorkspaceDestination::settings);
  actions.openSupport = destination(WorkspaceDestination::support);
  actions.openPrivacy = destination(WorkspaceDestination::privacy);
  actions.openGuide = destination(WorkspaceDestination::guide);
  actions.openAIIntegration = destination(WorkspaceDestination::aiIntegration);
  // Passed on unwrapped, so an empty closure stays empty and can be recognised as such. The page
  // closures above are never empty, even when navigate is.
  actions.openWalkthrough = window.onReplayWalkthrough;
  actions.appUpdates = window.appUpdates;
  return actions;
}

// The practice flag is read once and picks the branch. Practice sets the sample indicator and
// leaves the menu unset; the owner's window does the reverse, and only there are the executor and
// the menu closures used.
WorkspaceTopBarState WorkspaceTopBarState::make(const std::shared_ptr<WorkspaceModel>& model, exec::MainExecutor& main,
                                                walkthrough::WorkspaceWalkthroughCoordinator* walkthrough,
                                                const WorkspaceTopBarWindow& window) {
  WorkspaceTopBarState state;
  state.isPracticeSession = model->isPracticeSession();
  state.title = "Tessaloom";
  state.readButton = makeReadButton(model, window);
  if (state.isPracticeSession) {
    state.sampleIndicator = "SAMPLE \u00b7 NO PHONE";
    state.sampleIndicatorIdentifier = "walkthrough.sampleIndicator";
    state.buttons = practiceButtons(model, walkthrough, window);
  } else {
    state.buttons = ownerButtons(model);
    state.menu = workspaceMenuActions(model, main, window);
  }
  return state;
}

}  // namespace tessaloom::ui::window
