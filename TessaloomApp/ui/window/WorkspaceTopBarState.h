// Everything the workspace window's top bar shows and does, derived from the model, the
// walkthrough and the window's closures: the title, the Read button, the buttons on the
// right for the current mode and the actions of the workspace menu. The bar keeps no state
// of its own; the window makes a new value whenever the model or the walkthrough changes.
// Every closure holds the model weakly and does nothing once it is gone.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/Palette.h"
#include "TessaloomApp/ui/chrome/GuidedButtonMaterial.h"
#include "TessaloomApp/ui/chrome/WorkspaceMenuContent.h"
#include "TessaloomApp/ui/window/WorkspaceDestination.h"
#include "TessaloomApp/ui/window/WorkspaceReadAction.h"
#include "platform/exec/MainExecutor.h"

namespace tessaloom::workspace {
class WorkspaceModel;
}

namespace tessaloom::ui::walkthrough {
class WorkspaceWalkthroughCoordinator;
}

namespace tessaloom::ui::window {

// What the window lends the top bar.
struct WorkspaceTopBarWindow {
  // Presents the read failure details.
  std::function<void()> showReadFailure;
  // Switches the window to one of its pages.
  std::function<void(WorkspaceDestination)> navigate;
  // Only in the practice window; empty otherwise.
  std::function<void()> onExitWalkthrough;
  // Only in the owner's window when the walkthrough can be replayed; empty otherwise.
  std::function<void()> onReplayWalkthrough;
  // The application's update item; empty when the application has no update controller.
  chrome::WorkspaceUpdateMenuSource appUpdates;
};

inline constexpr double kTopBarHeight = 42;
inline constexpr double kToolbarCornerRadius = 21;

// The "Choose iPhone…" item of the Read button's context menu.
struct WorkspaceChooseIPhoneItem {
  std::string title;
  bool enabled = false;
  std::function<void()> action;
};

struct WorkspaceReadButtonState {
  std::string title;
  double width = 0;
  bool showsSpinner = false;
  bool enabled = false;
  chrome::GuidedButtonMaterial material;
  canvas::Color labelColor;
  std::string accessibilityValue;
  std::string accessibilityHint;
  std::string tooltip;
  std::string identifier;
  std::string anchor;
  // Only when the model reads through reader provisioning.
  std::optional<WorkspaceChooseIPhoneItem> chooseIPhone;
  WorkspaceReadAction action;
};

// One button of the right group.
struct WorkspaceToolbarButtonState {
  std::string title;
  double width = 0;
  bool enabled = true;
  chrome::GuidedButtonMaterial material;
  canvas::Color labelColor;
  std::string accessibilityHint;
  std::string tooltip;     // empty: none
  std::string identifier;  // accessibility identifier; empty: none
  std::string anchor;      // walkthrough anchor; empty: none
  std::function<void()> action;
};

struct WorkspaceTopBarState {
  bool isPracticeSession = false;
  std::string title;
  // "SAMPLE · NO PHONE" in a practice session.
  std::optional<std::string> sampleIndicator;
  std::string sampleIndicatorIdentifier;
  WorkspaceReadButtonState readButton;
  std::vector<WorkspaceToolbarButtonState> buttons;
  // Outside a practice session, the actions handed to the workspace menu.
  std::optional<chrome::WorkspaceMenuActions> menu;

  // `walkthrough` is the practice window's coordinator (null in the owner's window); it
  // must outlive the value. Deferred work is posted on `main`.
  static WorkspaceTopBarState make(const std::shared_ptr<workspace::WorkspaceModel>& model, exec::MainExecutor& main,
                                   walkthrough::WorkspaceWalkthroughCoordinator* walkthrough,
                                   const WorkspaceTopBarWindow& window);
};

// The actions of the workspace menu over `model`, per the window's closures.
chrome::WorkspaceMenuActions workspaceMenuActions(const std::shared_ptr<workspace::WorkspaceModel>& model,
                                                  exec::MainExecutor& main, const WorkspaceTopBarWindow& window);

}  // namespace tessaloom::ui::window
