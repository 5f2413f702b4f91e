#include "TessaloomApp/ui/chrome/WorkspaceMenuContent.h"

namespace tessaloom::ui::chrome {

std::vector<WorkspaceMenuItem> workspaceMenuItems(const WorkspaceMenuActions& actions) {
  std::vector<WorkspaceMenuItem> items;
  items.push_back({"Settings\u2026", true, {}, actions.openSettings});
  items.push_back({"How to use Tessaloom", true, {}, actions.openGuide});
  if (actions.openWalkthrough) {
    items.push_back({"Interactive Walkthrough\u2026", true, "walkthrough.menuReplay", actions.openWalkthrough});
  }
  items.push_back({"Help & Support\u2026", true, {}, actions.openSupport});
  items.push_back({"Privacy\u2026", true, {}, actions.openPrivacy});
  items.push_back({"AI Integration\u2026", true, {}, actions.openAIIntegration});

  const WorkspaceReadMenuActions& read = actions.readActions;
  if (read.hasReadFailure) items.push_back({"Read failure details\u2026", true, {}, read.showReadFailureDetails});
  items.push_back({"Clear iPhone snapshot", read.canClearSnapshot, {}, read.clearSnapshot});

  const std::optional<WorkspaceRecoveryActions>& recovery = actions.recoveryActions;
  items.push_back(
      {"Restore\u2026", recovery && recovery->canRestore, {}, recovery ? recovery->restore : std::function<void()>{}});
  if (recovery && recovery->isWriting) items.push_back({"Cancel iPhone Change", true, {}, recovery->cancelWrite});
  return items;
}

}  // namespace tessaloom::ui::chrome
