// What the workspace's in-window menu offers: the actions the window hands the menu button
// and the items they make, in order. The menu keeps no state of its own; the window builds
// these values again on every change of its model.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaloom::ui::chrome {

// Restoring a saved Read and stopping a running Apply.
struct WorkspaceRecoveryActions {
  bool canRestore = false;
  std::function<void()> restore;
  bool isWriting = false;
  std::function<void()> cancelWrite;
};

// The read-failure details and the guarded clear of the loaded snapshot.
struct WorkspaceReadMenuActions {
  bool hasReadFailure = false;
  bool canClearSnapshot = false;
  std::function<void()> showReadFailureDetails;
  std::function<void()> clearSnapshot;
};

struct WorkspaceMenuActions {
  std::optional<WorkspaceRecoveryActions> recoveryActions;
  WorkspaceReadMenuActions readActions;
  std::function<void()> openSettings;
  std::function<void()> openSupport;
  std::function<void()> openPrivacy;
  std::function<void()> openGuide;
  // Empty when the window cannot replay the walkthrough.
  std::function<void()> openWalkthrough;
  std::function<void()> openAIIntegration;
};

struct WorkspaceMenuItem {
  std::string title;
  bool enabled = true;
  // The accessibility identifier; empty for none.
  std::string identifier;
  std::function<void()> action;
};

// The menu's items in order; items that do not apply now are left out, items that apply but
// cannot run now are disabled.
std::vector<WorkspaceMenuItem> workspaceMenuItems(const WorkspaceMenuActions& actions);

}  // namespace tessaloom::ui::chrome
