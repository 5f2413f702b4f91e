/*
 * Opens the menu button's menu with recorded actions and checks what it shows and what each item
 * runs. Every callback appends a word to one log, so after the enabled items are triggered in menu
 * order the log shows both the wiring and the sequence. The menu is also shown and saved as an
 * image before its items are triggered.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "TessaloomApp/ui/chrome/qt/WorkspaceMenuButton.h"

namespace tessaloom::ui::chrome {
namespace {

// The in-window menu as it opens: each item's text as the owner reads it (dividers "---",
// disabled items in parentheses) with its shortcut after a tab.
std::vector<std::string> seen(QMenu& menu) {
  std::vector<std::string> items;
  for (const QAction* action : menu.actions()) {
    if (action->isSeparator()) {
      items.push_back("---");
      continue;
    }
    // Qt reads a single & in an item's text as a mnemonic marker, so a literal one is stored
    // doubled: "Help && Support" is compared as "Help & Support".
    std::string text = action->text().replace(QStringLiteral("&&"), QStringLiteral("&")).toStdString();
    if (!action->shortcut().isEmpty()) text += "\t" + action->shortcut().toString().toStdString();
    items.push_back(action->isEnabled() ? text : "(" + text + ")");
  }
  return items;
}

TEST(WorkspaceMenuButton, TheMenuOpensWithAboutTheWindowsActionsAndTheUpdateItem) {
  std::vector<std::string> log;
  // Makes a callback that logs the given word. The word is copied into it, but the log is held by
  // reference and must outlive the button and the menu.
  const auto record = [&log](std::string entry) { return [&log, entry] { log.push_back(entry); }; };
  WorkspaceMenuActions actions;
  actions.openSettings = record("settings");
  actions.openGuide = record("guide");
  actions.openWalkthrough = record("walkthrough");
  actions.openSupport = record("support");
  actions.openPrivacy = record("privacy");
  actions.openAIIntegration = record("ai integration");
  actions.readActions.canClearSnapshot = true;
  actions.readActions.clearSnapshot = record("clear");
  // Each flag enables the action that follows it, so Restore is listed but disabled and the cancel
  // item is enabled.
  actions.recoveryActions = WorkspaceRecoveryActions{false, record("restore"), true, record("cancel write")};

  WorkspaceMenuButton button;
  button.setActions(actions);
  // The second panel callback receives the message to show and logs its text, which is why the
  // last log entry is a whole sentence.
  button.setPanels({record("about"), [&log](const std::string& message) { log.push_back(message); }});
  button.resize(42, 42);
  button.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
  std::unique_ptr<QMenu> menu = button.makeMenu();
  EXPECT_EQ(seen(*menu),
            (std::vector<std::string>{"About Tessaloom", "---", "Settings\u2026\tCtrl+,", "How to use Tessaloom",
                                      "Interactive Walkthrough\u2026", "Help & Support\u2026", "Privacy\u2026",
                                      "AI Integration\u2026", "Clear iPhone snapshot", "(Restore\u2026)",
                                      "Cancel iPhone Change", "---", "Check for Updates\u2026"}));
  // Dividers are actions too and count in the index: About is 0, the divider 1, Settings 2, the
  // guide 3 and the walkthrough 4.
  EXPECT_EQ(menu->actions()[4]->objectName(), QStringLiteral("walkthrough.menuReplay"));

  menu->popup(button.mapToGlobal(QPoint(0, button.height())));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
  // Saving an image does not create missing folders, so the path is made first.
  QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
  EXPECT_TRUE(menu->grab().save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/workspace-menu.png")));
  menu->hide();

  for (QAction* action : menu->actions()) {
    // The disabled Restore item is skipped, so "restore" must be absent from the log.
    if (!action->isSeparator() && action->isEnabled()) action->trigger();
  }
  EXPECT_EQ(log, (std::vector<std::string>{"about", "settings", "guide", "walkthrough", "support", "privacy",
                                           "ai integration", "clear", "cancel write",
                                           "In-app updates are not configured for this development build."}));
}

}  // namespace
}  // namespace tessaloom::ui::chrome
