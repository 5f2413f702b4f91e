// The four stored settings of the owner that the workspace window keeps in step with its
// model, and the delayed suggestion to Read a phone when the window first shows.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "TessaloomApp/ui/window/WorkspacePreferencesStore.h"
#include "TessaloomApp/workspace/WorkspaceTaskHandle.h"
#include "platform/crypto/Uuid.h"
#include "platform/exec/MainExecutor.h"

namespace tessaloom::workspace {
class WorkspaceModel;
}

namespace tessaloom::ui::window {

class WorkspaceWindowSettings {
 public:
  static constexpr const char* showOptimizationPanelKey = "com.tessaloom.showOptimizationPanel";
  static constexpr const char* keepDockAppsUnchangedKey = "com.tessaloom.keepDockAppsUnchanged";
  static constexpr const char* pageOrderMinimizesSwipesKey = "com.tessaloom.pageOrderMinimizesSwipes";
  static constexpr const char* hideReadExplanationKey = "com.tessaloom.hideReadExplanation";
  // How long the window waits before it suggests the first Read.
  static constexpr auto initialReadPromptDelay = std::chrono::seconds(3);

  // `model` and `store` must outlive this object. `hasCoordinator` says a walkthrough runs
  // in this window.
  WorkspaceWindowSettings(workspace::WorkspaceModel& model, WorkspacePreferencesStore& store, bool hasCoordinator);
  WorkspaceWindowSettings(const WorkspaceWindowSettings&) = delete;
  WorkspaceWindowSettings& operator=(const WorkspaceWindowSettings&) = delete;
  // Cancels a waiting Read suggestion.
  ~WorkspaceWindowSettings();

  bool showOptimizationPanel() const;
  bool keepDockAppsUnchanged() const;
  bool pageOrderMinimizesSwipes() const;
  bool hideReadExplanation() const;
  // The analysis panel shows (see workspacePanelShown).
  bool panelShown() const;

  // When the window shows: tells the model whether the panel shows, then hands it the two
  // optimisation settings through its setters, which react to a changed value.
  void appear();

  // Each stores the value and brings the model in step as on appear.
  void setShowOptimizationPanel(bool shown);
  void setKeepDockAppsUnchanged(bool keep);
  void setPageOrderMinimizesSwipes(bool minimizes);
  void setHideReadExplanation(bool hide);
  // The store was changed by someone else (the Settings page): brings the model in step.
  void storeChanged();

  // In a practice session suggests Read at once and drops the initial-Read prompt token.
  // Otherwise, when the model holds such a token, suggests Read after the delay on
  // `executor`'s clock unless cancelled first (revealInitialRead). `executor` must be the
  // model's and outlive the wait.
  void startInitialReadPrompt(exec::MainExecutor& executor);
  void cancelInitialReadPrompt();

 private:
  workspace::WorkspaceModel& model_;
  WorkspacePreferencesStore& store_;
  bool hasCoordinator_;
  std::optional<workspace::TaskHandle> promptTask_;
};

// The model's guidance after chrome::revealInitialRead with `token`; true when it suggested
// Read.
bool revealInitialRead(workspace::WorkspaceModel& model, const crypto::Uuid& token);

}  // namespace tessaloom::ui::window
