/*
 * Copies the owner's stored settings into the model and schedules the first suggestion to Read.
 * The store holds the values: getters read it on each call, and setters write it before they
 * update the model. `appear` and `storeChanged` push the same three values again. The suggestion
 * is a delayed closure tied to a task handle, and at most one is kept waiting at a time.
 */
#include "TessaloomApp/ui/window/WorkspaceWindowSettings.h"

#include "TessaloomApp/ui/chrome/WorkspaceButtonGuidance.h"
#include "TessaloomApp/ui/window/WorkspaceWindowRules.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"

namespace tessaloom::ui::window {

WorkspaceWindowSettings::WorkspaceWindowSettings(workspace::WorkspaceModel& model, WorkspacePreferencesStore& store,
                                                 bool hasCoordinator)
    : model_(model), store_(store), hasCoordinator_(hasCoordinator) {}

WorkspaceWindowSettings::~WorkspaceWindowSettings() { cancelInitialReadPrompt(); }

bool WorkspaceWindowSettings::showOptimizationPanel() const { return store_.boolValue(showOptimizationPanelKey, true); }

bool WorkspaceWindowSettings::keepDockAppsUnchanged() const { return store_.boolValue(keepDockAppsUnchangedKey, true); }

bool WorkspaceWindowSettings::pageOrderMinimizesSwipes() const {
  return store_.boolValue(pageOrderMinimizesSwipesKey, true);
}

bool WorkspaceWindowSettings::hideReadExplanation() const { return store_.boolValue(hideReadExplanationKey, false); }

bool WorkspaceWindowSettings::panelShown() const {
  // The stored choice is only one input: outside a practice session a coordinator hides the panel
  // even when the setting is true.
  return workspacePanelShown(model_.isPracticeSession(), showOptimizationPanel(), hasCoordinator_);
}

void WorkspaceWindowSettings::appear() { storeChanged(); }

void WorkspaceWindowSettings::storeChanged() {
  model_.guidanceOptimizationPanelVisible = panelShown();
  model_.analysis().setKeepDockAppsUnchanged(keepDockAppsUnchanged());
  model_.analysis().setPageOrderMinimizesSwipes(pageOrderMinimizesSwipes());
}

void WorkspaceWindowSettings::setShowOptimizationPanel(bool shown) {
  store_.setBool(showOptimizationPanelKey, shown);
  // Passes on `panelShown()` rather than `shown`, since the session or a coordinator can overrule
  // the setting. The store must be written first because `panelShown()` reads it back.
  model_.guidanceOptimizationPanelVisible = panelShown();
}

void WorkspaceWindowSettings::setKeepDockAppsUnchanged(bool keep) {
  store_.setBool(keepDockAppsUnchangedKey, keep);
  model_.analysis().setKeepDockAppsUnchanged(keep);
}

void WorkspaceWindowSettings::setPageOrderMinimizesSwipes(bool minimizes) {
  store_.setBool(pageOrderMinimizesSwipesKey, minimizes);
  model_.analysis().setPageOrderMinimizesSwipes(minimizes);
}

// Only stored; the model is not told about this one.
void WorkspaceWindowSettings::setHideReadExplanation(bool hide) { store_.setBool(hideReadExplanationKey, hide); }

void WorkspaceWindowSettings::startInitialReadPrompt(exec::MainExecutor& executor) {
  // Calling this again drops the waiting suggestion and starts the delay anew.
  cancelInitialReadPrompt();
  if (model_.isPracticeSession()) {
    // Edits a copy and sets it once, so the new action and the cleared token are published
    // together.
    workspace::WorkspaceButtonGuidance guidance = model_.buttonGuidance.get();
    guidance.nextAction = workspace::WorkspaceButtonGuidance::Action::read;
    guidance.initialReadPromptToken.reset();
    model_.buttonGuidance.set(guidance);
    return;
  }
  const std::optional<crypto::Uuid> token = model_.buttonGuidance.get().initialReadPromptToken;
  if (!token) return;
  promptTask_ = workspace::TaskHandle();
  executor.postAfter(initialReadPromptDelay,
                     [task = *promptTask_, weakModel = model_.weak_from_this(), token = *token] {
                       // Marked before the cancel test, so a cancelled wait is recorded as ended
                       // too.
                       task.markEnded();
                       if (task.isCancelled()) return;
                       if (const auto model = weakModel.lock()) revealInitialRead(*model, token);
                     });
}

void WorkspaceWindowSettings::cancelInitialReadPrompt() {
  // Cancel before letting go: the posted closure has its own copy of the handle, so a reset alone
  // would not stop it.
  if (promptTask_) promptTask_->cancel();
  promptTask_.reset();
}

bool revealInitialRead(workspace::WorkspaceModel& model, const crypto::Uuid& token) {
  workspace::WorkspaceButtonGuidance guidance = model.buttonGuidance.get();
  // Works on the local copy; on false nothing is published and the model's guidance stays as it
  // was.
  if (!chrome::revealInitialRead(guidance, token)) return false;
  model.buttonGuidance.set(guidance);
  return true;
}

}  // namespace tessaloom::ui::window
