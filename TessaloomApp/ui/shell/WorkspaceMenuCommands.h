// The menu bar's File, Edit and Help menus as values (the View menu is the canvas's zoom
// commands). Each menu has a fixed list of items, so a widget menu can keep one action per
// item and only update it; whether an item shows and is enabled comes from the focused
// window's values, which are absent while a practice or a suspended window has the focus.
//
//   File   Restore…, Cancel iPhone Change (only while writing), Quit (Ctrl+Q)
//   Edit   Undo (Ctrl+Z), Redo (Ctrl+Shift+Z), Settings… (Ctrl+,)
//   Help   How to use Tessaloom, Interactive Walkthrough…, Help & Support…, Privacy…,
//          AI Integration…, Check for Updates…, About Tessaloom
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/chrome/WorkspaceMenuContent.h"
#include "TessaloomApp/ui/shell/AppUpdateController.h"
#include "TessaloomApp/ui/shell/WorkspaceUndoCommands.h"
#include "TessaloomApp/ui/window/WorkspaceWindowMenuValues.h"

namespace tessaloom::ui::shell {

struct WorkspaceMenuBarItem {
  std::string title;
  // Portable key text ("Ctrl+Q"); empty for none.
  std::string shortcut;
  bool shown = true;
  bool enabled = true;
  // A line of help on the item; empty for none.
  std::string help;
  std::function<void()> action;
  // A divider; it has no title and no action.
  bool separator = false;
};

struct WorkspaceMenuBarMenu {
  std::string title;
  std::vector<WorkspaceMenuBarItem> items;
};

// What the focused workspace window publishes, and where the keyboard is.
struct WorkspaceFocusedValues {
  std::optional<window::WorkspaceRecoveryActions> recovery;
  std::optional<window::WorkspaceNavigationActions> navigation;
  WorkspaceUndoFocus undo;
};

// What the application itself lends the menus.
struct WorkspaceMenuBarApplication {
  // The update controller's item now; none when the application has no controller.
  std::optional<chrome::WorkspaceUpdateMenuItem> updates;
  chrome::WorkspaceMenuPanels panels;
  // Asks the application to quit (through its quit protocol).
  std::function<void()> quit;
};

// The update item of `updates` now (CheckForUpdatesMenuItem); its action asks the
// controller for a check while the controller lives.
chrome::WorkspaceUpdateMenuItem workspaceUpdateMenuItem(const std::shared_ptr<AppUpdateController>& updates);

inline constexpr const char* kQuitTitle = "Quit";
inline constexpr const char* kQuitShortcut = "Ctrl+Q";

WorkspaceMenuBarMenu workspaceFileMenu(const WorkspaceFocusedValues& focused,
                                       const WorkspaceMenuBarApplication& application);
WorkspaceMenuBarMenu workspaceEditMenu(const WorkspaceFocusedValues& focused);
WorkspaceMenuBarMenu workspaceHelpMenu(const WorkspaceFocusedValues& focused,
                                       const WorkspaceMenuBarApplication& application);

}  // namespace tessaloom::ui::shell
