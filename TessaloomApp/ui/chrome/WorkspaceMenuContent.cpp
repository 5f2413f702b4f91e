/*
 * Turns the window's action values into an ordered list of menu items, copying each closure into
 * its item so that the list does not lean on the structs it was built from. The full menu is put
 * together from top to bottom and takes its recovery group and its update item from two builders
 * that can also be called alone. Nothing is cached here: each call goes by the flags and closures
 * it is given.
 */
#include "TessaloomApp/ui/chrome/WorkspaceMenuContent.h"

#include <utility>

namespace tessaloom::ui::chrome {

namespace {

WorkspaceMenuItem separator() {
  WorkspaceMenuItem item;
  item.separator = true;
  return item;
}

WorkspaceMenuItem item(std::string title, bool enabled, std::function<void()> action, std::string identifier = {}) {
  WorkspaceMenuItem made;
  made.title = std::move(title);
  made.enabled = enabled;
  made.identifier = std::move(identifier);
  made.action = std::move(action);
  return made;
}

}  // namespace

WorkspaceMenuItem checkForUpdatesMenuItem(const std::optional<WorkspaceUpdateMenuItem>& controller,
                                          const std::function<void(const std::string&)>& presentUpdateMessage) {
  if (controller) {
    WorkspaceMenuItem made = item(controller->title, controller->enabled, controller->action);
    made.help = controller->help;
    return made;
  }
  // The closure keeps its own copy of the callback, since the item may outlive the reference
  // passed in. With an empty callback the item stays enabled but choosing it does nothing.
  return item(kCheckForUpdatesTitle, true, [presentUpdateMessage] {
    if (presentUpdateMessage) presentUpdateMessage(kUpdatesNotConfiguredMessage);
  });
}

std::vector<WorkspaceMenuItem> workspaceRecoveryMenuItems(const std::optional<WorkspaceRecoveryActions>& actions) {
  std::vector<WorkspaceMenuItem> items;
  // Without recovery actions the item is still made, disabled and with an empty action, so this
  // list never comes back empty.
  items.push_back(
      item(kRestoreTitle, actions && actions->canRestore, actions ? actions->restore : std::function<void()>{}));
  if (actions && actions->isWriting) items.push_back(item(kCancelWriteTitle, true, actions->cancelWrite));
  return items;
}

std::vector<WorkspaceMenuItem> workspaceMenuItems(const WorkspaceMenuActions& actions,
                                                  const WorkspaceMenuPanels& panels) {
  std::vector<WorkspaceMenuItem> items;
  items.push_back(item(kAboutTitle, true, panels.runAbout));
  items.push_back(separator());
  WorkspaceMenuItem settings = item(kSettingsTitle, true, actions.openSettings);
  settings.shortcut = kSettingsShortcut;
  items.push_back(std::move(settings));
  items.push_back(item(kGuideTitle, true, actions.openGuide));
  if (actions.openWalkthrough) {
    items.push_back(item(kWalkthroughTitle, true, actions.openWalkthrough, "walkthrough.menuReplay"));
  }
  items.push_back(item(kSupportTitle, true, actions.openSupport));
  items.push_back(item(kPrivacyTitle, true, actions.openPrivacy));
  items.push_back(item(kAIIntegrationTitle, true, actions.openAIIntegration));

  const WorkspaceReadMenuActions& read = actions.readActions;
  if (read.hasReadFailure) items.push_back(item("Read failure details\u2026", true, read.showReadFailureDetails));
  items.push_back(item("Clear iPhone snapshot", read.canClearSnapshot, read.clearSnapshot));

  // The items can be moved out because the returned vector is a temporary that lives until the
  // loop ends.
  for (WorkspaceMenuItem& recovery : workspaceRecoveryMenuItems(actions.recoveryActions)) {
    items.push_back(std::move(recovery));
  }
  items.push_back(separator());
  // The source is asked once per build, so title, state and help belong to the same answer. A
  // missing source and one that returns nothing both lead to the fallback item.
  const std::optional<WorkspaceUpdateMenuItem> updates =
      actions.appUpdates ? actions.appUpdates() : std::optional<WorkspaceUpdateMenuItem>();
  items.push_back(checkForUpdatesMenuItem(updates, panels.presentUpdateMessage));
  return items;
}

}  // namespace tessaloom::ui::chrome
