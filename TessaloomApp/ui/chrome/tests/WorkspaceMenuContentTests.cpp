#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TessaloomApp/ui/chrome/WorkspaceMenuContent.h"

namespace tessaloom::ui::chrome {
namespace {

struct Shown {
  std::string title;
  bool enabled;
  bool operator==(const Shown&) const = default;
};

std::vector<Shown> shown(const WorkspaceMenuActions& actions) {
  std::vector<Shown> result;
  for (const WorkspaceMenuItem& item : workspaceMenuItems(actions)) result.push_back({item.title, item.enabled});
  return result;
}

const std::vector<Shown> kNavigation = {{"Settings\u2026", true},
                                        {"How to use Tessaloom", true},
                                        {"Help & Support\u2026", true},
                                        {"Privacy\u2026", true},
                                        {"AI Integration\u2026", true}};

std::vector<Shown> navigationThen(std::vector<Shown> rest) {
  std::vector<Shown> result = kNavigation;
  result.insert(result.end(), rest.begin(), rest.end());
  return result;
}

TEST(WorkspaceMenuContent, ItemsShownAndEnabledPerActions) {
  struct Case {
    const char* name;
    WorkspaceMenuActions actions;
    std::vector<Shown> expected;
  };
  WorkspaceMenuActions idle;
  idle.recoveryActions = WorkspaceRecoveryActions{};
  WorkspaceMenuActions failedAndClearable = idle;
  failedAndClearable.readActions.hasReadFailure = true;
  failedAndClearable.readActions.canClearSnapshot = true;
  failedAndClearable.recoveryActions->canRestore = true;
  WorkspaceMenuActions writing = idle;
  writing.recoveryActions->isWriting = true;
  WorkspaceMenuActions noRecovery;
  const std::vector<Case> cases = {
      {"idle", idle, navigationThen({{"Clear iPhone snapshot", false}, {"Restore\u2026", false}})},
      {"failed Read, clearable, restorable", failedAndClearable,
       navigationThen(
           {{"Read failure details\u2026", true}, {"Clear iPhone snapshot", true}, {"Restore\u2026", true}})},
      {"writing", writing,
       navigationThen({{"Clear iPhone snapshot", false}, {"Restore\u2026", false}, {"Cancel iPhone Change", true}})},
      {"no recovery actions", noRecovery, navigationThen({{"Clear iPhone snapshot", false}, {"Restore\u2026", false}})},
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
  const std::vector<WorkspaceMenuItem> items = workspaceMenuItems(actions);
  ASSERT_GE(items.size(), 3u);
  EXPECT_EQ(items[2].title, "Interactive Walkthrough\u2026");
  EXPECT_EQ(items[2].identifier, "walkthrough.menuReplay");
  items[2].action();
  EXPECT_EQ(replays, 1);
}

}  // namespace
}  // namespace tessaloom::ui::chrome
