/*
 * Builds the File, Edit and Help menus and the update item as plain data, from the focused
 * window's values and the application's actions. Nothing is kept between calls: titles and enabled
 * flags are those of the moment of the call, so a menu has to be built again when its sources
 * change. Small helpers bring each source into the form of a WorkspaceMenuBarItem; for navigation
 * items, an empty action is what disables the entry.
 */
#include "TessaloomApp/ui/shell/WorkspaceMenuCommands.h"

#include <utility>

namespace tessaloom::ui::shell {

namespace {

WorkspaceMenuBarItem separator() {
  WorkspaceMenuBarItem item;
  item.separator = true;
  return item;
}

WorkspaceMenuBarItem item(std::string title, std::string shortcut, bool enabled, std::function<void()> action) {
  WorkspaceMenuBarItem made;
  made.title = std::move(title);
  made.shortcut = std::move(shortcut);
  made.enabled = enabled;
  made.action = std::move(action);
  return made;
}

WorkspaceMenuBarItem fromMenuItem(const chrome::WorkspaceMenuItem& menuItem) {
  WorkspaceMenuBarItem made = item(menuItem.title, menuItem.shortcut, menuItem.enabled, menuItem.action);
  made.help = menuItem.help;
  return made;
}

// An item that runs `action`, enabled only when there is one.
WorkspaceMenuBarItem navigationItem(std::string title, std::function<void()> action, std::string shortcut = {}) {
  // Read before the call below, because the order in which arguments are evaluated is not fixed
  // and `action` could already have been moved from.
  const bool enabled = static_cast<bool>(action);
  return item(std::move(title), std::move(shortcut), enabled, std::move(action));
}

// The navigation action `member` of the focused window, empty without navigation actions.
std::function<void()> navigation(const WorkspaceFocusedValues& focused,
                                 std::function<void()> window::WorkspaceNavigationActions::*member) {
  // Taking the field as a member pointer lets one test for missing navigation serve every
  // navigation item. The result is a copy, so the item does not depend on `focused` staying alive.
  return focused.navigation ? (*focused.navigation).*member : std::function<void()>{};
}

}  // namespace

chrome::WorkspaceUpdateMenuItem workspaceUpdateMenuItem(const std::shared_ptr<AppUpdateController>& updates) {
  // `updates` must hold a controller, since it is dereferenced here. The enabled flag and the help
  // text are a snapshot of its present state.
  const CheckForUpdatesMenuItem item = CheckForUpdatesMenuItem::of(*updates);
  chrome::WorkspaceUpdateMenuItem menuItem;
  menuItem.title = CheckForUpdatesMenuItem::title;
  menuItem.enabled = item.enabled;
  menuItem.help = item.help;
  // The weak pointer keeps a menu item from prolonging the controller's life; choosing the item
  // after the controller is gone does nothing.
  menuItem.action = [weak = std::weak_ptr<AppUpdateController>(updates)] {
    if (const std::shared_ptr<AppUpdateController> controller = weak.lock()) controller->checkForUpdates();
  };
  return menuItem;
}

WorkspaceMenuBarMenu workspaceFileMenu(const WorkspaceFocusedValues& focused,
                                       const WorkspaceMenuBarApplication& application) {
  WorkspaceMenuBarMenu menu{"File", {}};
  const std::vector<chrome::WorkspaceMenuItem> recovery = chrome::workspaceRecoveryMenuItems(focused.recovery);
  // The recovery list must have at least one item; only the second one is optional.
  menu.items.push_back(fromMenuItem(recovery[0]));
  // Holds the place of the cancel item when there is none to offer, hidden and without an action,
  // so that File has four entries either way and Quit stays last. A second recovery item replaces
  // the whole placeholder, its hidden state included.
  WorkspaceMenuBarItem cancel = item(chrome::kCancelWriteTitle, {}, true, {});
  cancel.shown = false;
  if (recovery.size() > 1) cancel = fromMenuItem(recovery[1]);
  menu.items.push_back(std::move(cancel));
  menu.items.push_back(separator());
  menu.items.push_back(item(kQuitTitle, kQuitShortcut, true, application.quit));
  return menu;
}

WorkspaceMenuBarMenu workspaceEditMenu(const WorkspaceFocusedValues& focused) {
  WorkspaceMenuBarMenu menu{"Edit", {}};
  const WorkspaceUndoFocus& undo = focused.undo;
  // The lambda holds its own copy of `undo`, because `focused` belongs to the caller and may be
  // gone when the item is chosen. Redo below does the same.
  menu.items.push_back(item(WorkspaceUndoCommands::kUndoTitle, WorkspaceUndoCommands::kUndoShortcut,
                            WorkspaceUndoCommands::isUndoAvailable(undo),
                            [undo] { WorkspaceUndoCommands::performUndo(undo); }));
  menu.items.push_back(item(WorkspaceUndoCommands::kRedoTitle, WorkspaceUndoCommands::kRedoShortcut,
                            WorkspaceUndoCommands::isRedoAvailable(undo),
                            [undo] { WorkspaceUndoCommands::performRedo(undo); }));
  menu.items.push_back(separator());
  menu.items.push_back(navigationItem(chrome::kSettingsTitle,
                                      navigation(focused, &window::WorkspaceNavigationActions::openSettings),
                                      chrome::kSettingsShortcut));
  return menu;
}

WorkspaceMenuBarMenu workspaceHelpMenu(const WorkspaceFocusedValues& focused,
                                       const WorkspaceMenuBarApplication& application) {
  using Actions = window::WorkspaceNavigationActions;
  WorkspaceMenuBarMenu menu{"Help", {}};
  menu.items.push_back(navigationItem(chrome::kGuideTitle, navigation(focused, &Actions::openGuide)));
  menu.items.push_back(navigationItem(chrome::kWalkthroughTitle, navigation(focused, &Actions::replayWalkthrough)));
  menu.items.push_back(navigationItem(chrome::kSupportTitle, navigation(focused, &Actions::openSupport)));
  menu.items.push_back(navigationItem(chrome::kPrivacyTitle, navigation(focused, &Actions::openPrivacy)));
  menu.items.push_back(navigationItem(chrome::kAIIntegrationTitle, navigation(focused, &Actions::openAIIntegration)));
  menu.items.push_back(separator());
  // From here on the items draw on the application and not on the focused window, so a missing
  // navigation does not disable them as it does the five above.
  menu.items.push_back(
      fromMenuItem(chrome::checkForUpdatesMenuItem(application.updates, application.panels.presentUpdateMessage)));
  menu.items.push_back(item(chrome::kAboutTitle, {}, true, application.panels.runAbout));
  return menu;
}

}  // namespace tessaloom::ui::shell
