/*
 * Checks the workspace menu as plain data, without opening one. workspaceMenuItems turns a set of
 * actions and panel closures into a list of items; the tests compare the list's titles and enabled
 * states, or call an item's closure and count what it reached. Some look items up by position, so
 * the order of the list is part of what they hold fixed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TessaloomApp/ui/chrome/WorkspaceMenuContent.h"

namespace tessaloom::ui::chrome {
namespace {

// Holds the two properties the table compares; identifiers, shortcuts and help texts are left to
// the other tests.
struct Shown {
  std::string title;
  bool enabled;
  bool operator==(const Shown&) const = default;
};

// A divider, as `shown` lists it.
const Shown kDivider{"---", false};

// The panels are left empty because the items are only listed here and none is pressed. Each
// separator becomes kDivider, whatever title or state it carries itself.
std::vector<Shown> shown(const WorkspaceMenuActions& actions) {
  std::vector<Shown> result;
  for (const WorkspaceMenuItem& item : workspaceMenuItems(actions, {})) {
    result.push_back(item.separator ? kDivider : Shown{item.title, item.enabled});
  }
  return result;
}

// Uses kDivider, which therefore has to be defined earlier in this file: constants at this level
// are initialised in the order they appear.
const std::vector<Shown> kHead = {{"About Tessaloom", true},      kDivider,
                                  {"Settings\u2026", true},       {"How to use Tessaloom", true},
                                  {"Help & Support\u2026", true}, {"Privacy\u2026", true},
                                  {"AI Integration\u2026", true}};
const std::vector<Shown> kTail = {kDivider, {"Check for Updates\u2026", true}};

// The cases differ only between the fixed head and tail, so each one states just that middle part.
std::vector<Shown> menuWith(std::vector<Shown> middle) {
  std::vector<Shown> result = kHead;
  result.insert(result.end(), middle.begin(), middle.end());
  result.insert(result.end(), kTail.begin(), kTail.end());
  return result;
}

TEST(WorkspaceMenuContent, ItemsShownAndEnabledPerActions) {
  struct Case {
    const char* name;
    WorkspaceMenuActions actions;
    std::vector<Shown> expected;
  };
  WorkspaceMenuActions idle;
  // An engaged but default value: the copies below set fields through it, which an empty optional
  // would not allow. The noRecovery case leaves it empty and expects the same menu as idle.
  idle.recoveryActions = WorkspaceRecoveryActions{};
  WorkspaceMenuActions failedAndClearable = idle;
  failedAndClearable.readActions.hasReadFailure = true;
  failedAndClearable.readActions.canClearSnapshot = true;
  failedAndClearable.recoveryActions->canRestore = true;
  WorkspaceMenuActions writing = idle;
  writing.recoveryActions->isWriting = true;
  WorkspaceMenuActions noRecovery;
  const std::vector<Case> cases = {
      {"idle", idle, menuWith({{"Clear iPhone snapshot", false}, {"Restore\u2026", false}})},
      {"failed Read, clearable, restorable", failedAndClearable,
       menuWith({{"Read failure details\u2026", true}, {"Clear iPhone snapshot", true}, {"Restore\u2026", true}})},
      {"writing", writing,
       menuWith({{"Clear iPhone snapshot", false}, {"Restore\u2026", false}, {"Cancel iPhone Change", true}})},
      {"no recovery actions", noRecovery, menuWith({{"Clear iPhone snapshot", false}, {"Restore\u2026", false}})},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(shown(test.actions), test.expected);
  }
}

TEST(WorkspaceMenuContent, ReplayItemOnlyWithAClosureAndItCallsIt) {
  WorkspaceMenuActions actions;
  int replays = 0;
  actions.openWalkthrough = [&] { ++replays; };
  const std::vector<WorkspaceMenuItem> items = workspaceMenuItems(actions, {});
  // Stops the test before items[4] could reach past the end. Index 4 follows About, the divider,
  // Settings and How to use; without the closure, Help & Support stands there.
  ASSERT_GE(items.size(), 5u);
  EXPECT_EQ(items[4].title, "Interactive Walkthrough\u2026");
  EXPECT_EQ(items[4].identifier, "walkthrough.menuReplay");
  items[4].action();
  EXPECT_EQ(replays, 1);
}

TEST(WorkspaceMenuContent, SettingsCarriesCtrlCommaAndNothingElseHasAShortcut) {
  // Dividers are in this list as well and must have an empty shortcut too.
  for (const WorkspaceMenuItem& item : workspaceMenuItems(WorkspaceMenuActions{}, {})) {
    SCOPED_TRACE(item.title);
    EXPECT_EQ(item.shortcut, item.title == "Settings\u2026" ? "Ctrl+," : "");
  }
}

// The last item is the application's update controller's item when the window has one, and
// otherwise a plain item that tells the owner updates are not configured; About opens the
// About panel either way.
TEST(WorkspaceMenuContent, UpdateItemFollowsTheControllerOrShowsTheDevelopmentMessage) {
  std::vector<std::string> shownMessages;
  int abouts = 0;
  int checks = 0;
  // Both closures only record, so the test can tell which panel an item asked for.
  const WorkspaceMenuPanels panels{[&] { ++abouts; },
                                   [&](const std::string& message) { shownMessages.push_back(message); }};

  WorkspaceMenuActions withoutController;
  std::vector<WorkspaceMenuItem> items = workspaceMenuItems(withoutController, panels);
  items.front().action();
  EXPECT_EQ(abouts, 1);
  items.back().action();
  EXPECT_EQ(shownMessages, std::vector<std::string>{"In-app updates are not configured for this development build."});

  struct Case {
    bool enabled;
    std::string help;
  };
  for (const Case& c : {Case{true, ""}, Case{false, "Finish the current Apply before updating Tessaloom."}}) {
    WorkspaceMenuActions withController;
    // `c` is captured by copy, while the counter is shared by reference so that both passes add to
    // it.
    withController.appUpdates = [&, c] {
      return std::optional<WorkspaceUpdateMenuItem>(
          WorkspaceUpdateMenuItem{"Check for Updates\u2026", c.enabled, c.help, [&] { ++checks; }});
    };
    items = workspaceMenuItems(withController, panels);
    const WorkspaceMenuItem& update = items.back();
    EXPECT_EQ(update.title, "Check for Updates\u2026");
    EXPECT_EQ(update.enabled, c.enabled);
    EXPECT_EQ(update.help, c.help);
    // The closure is called directly, even in the disabled pass, and still counts. Disabling is a
    // matter of the `enabled` flag for whoever shows the menu, which is why the total is 2.
    update.action();
  }
  EXPECT_EQ(checks, 2);
  // Still the one message from the item without a controller: an item supplied by the controller
  // replaces that message.
  EXPECT_EQ(shownMessages.size(), 1u);
}

}  // namespace
}  // namespace tessaloom::ui::chrome
