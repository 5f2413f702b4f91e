// What the workspace's menus offer: the actions the window hands the in-window menu button
// (and, as focused values, the menu bar) and the items they make, in order. The menus keep
// no state of their own; the window builds these values again on every change of its
// model.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaloom::ui::chrome {

// Restoring a saved Read and stopping a running Apply.
struct WorkspaceRecoveryActions {
  bool canRestore = false;
  // Opens the saved-Read chooser.
  std::function<void()> restore;
  bool isWriting = false;
  // Cancels the running write; does nothing when none runs.
  std::function<void()> cancelWrite;
};

// The read-failure details and the guarded clear of the loaded snapshot.
struct WorkspaceReadMenuActions {
  bool hasReadFailure = false;
  bool canClearSnapshot = false;
  std::function<void()> showReadFailureDetails;
  std::function<void()> clearSnapshot;
};

inline constexpr const char* kCheckForUpdatesTitle = "Check for Updates\u2026";
// What the update item shows when the application has no update controller.
inline constexpr const char* kUpdatesNotConfiguredMessage =
    "In-app updates are not configured for this development build.";

// The update item as the application's update controller offers it now.
struct WorkspaceUpdateMenuItem {
  std::string title = kCheckForUpdatesTitle;
  bool enabled = false;
  // Why the item is disabled, or what it does; empty for none.
  std::string help;
  std::function<void()> action;
};

// The update item of the application, read each time a menu opens; empty when the
// application has no update controller.
using WorkspaceUpdateMenuSource = std::function<std::optional<WorkspaceUpdateMenuItem>()>;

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
  WorkspaceUpdateMenuSource appUpdates;
};

// The application's panels the menus open.
struct WorkspaceMenuPanels {
  // The About dialog.
  std::function<void()> runAbout;
  // A message of the application's updates.
  std::function<void(const std::string&)> presentUpdateMessage;
};

struct WorkspaceMenuItem {
  std::string title;
  bool enabled = true;
  // The accessibility identifier; empty for none.
  std::string identifier;
  std::function<void()> action;
  // A divider between groups of items; it has no title and no action.
  bool separator = false;
  // The keyboard shortcut in portable text ("Ctrl+,"); empty for none.
  std::string shortcut;
  // A line of help on the item; empty for none.
  std::string help;
};

inline constexpr const char* kAboutTitle = "About Tessaloom";
inline constexpr const char* kSettingsTitle = "Settings\u2026";
inline constexpr const char* kSettingsShortcut = "Ctrl+,";
inline constexpr const char* kGuideTitle = "How to use Tessaloom";
inline constexpr const char* kWalkthroughTitle = "Interactive Walkthrough\u2026";
inline constexpr const char* kSupportTitle = "Help & Support\u2026";
inline constexpr const char* kPrivacyTitle = "Privacy\u2026";
inline constexpr const char* kAIIntegrationTitle = "AI Integration\u2026";
inline constexpr const char* kRestoreTitle = "Restore\u2026";
inline constexpr const char* kCancelWriteTitle = "Cancel iPhone Change";

// The update item: the controller's when `item` is present, else a plain item that shows
// the development build's message through `presentUpdateMessage`.
WorkspaceMenuItem checkForUpdatesMenuItem(const std::optional<WorkspaceUpdateMenuItem>& item,
                                          const std::function<void(const std::string&)>& presentUpdateMessage);

// "Restore…", always shown and enabled only when a saved Read may be restored, then
// "Cancel iPhone Change" only while a write runs.
std::vector<WorkspaceMenuItem> workspaceRecoveryMenuItems(const std::optional<WorkspaceRecoveryActions>& actions);

// The in-window menu's items in order; items that do not apply now are left out, items that
// apply but cannot run now are disabled.
std::vector<WorkspaceMenuItem> workspaceMenuItems(const WorkspaceMenuActions& actions,
                                                  const WorkspaceMenuPanels& panels);

}  // namespace tessaloom::ui::chrome
