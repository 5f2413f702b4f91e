// The Settings page's switches: the key each one is stored under, its value while nothing
// (or no Bool) is stored, its label and its caption, in the order the page shows them.
#pragma once

#include <array>
#include <string_view>

namespace tessaloom::ui::shell {

enum class WorkspaceSettingsSwitch {
  showOptimizationPanel,
  keepDockAppsUnchanged,
  pageOrderMinimizesSwipes,
  shareAnonymousUsageAnalytics,
  allowLocalAIClientApprovals,
};

struct WorkspaceSettingsSwitchContent {
  WorkspaceSettingsSwitch which;
  std::string_view key;
  bool defaultValue;
  std::string_view label;
  std::string_view caption;
};

struct WorkspaceSettingsContent {
  static constexpr std::string_view title = "Settings";
  static constexpr std::string_view returnHint = "Return to your Home Screen workspace.";
  // Added to the analytics caption when the build has no analytics configuration.
  static constexpr std::string_view analyticsNotConfigured = " No analytics is sent in this build.";

  // Nothing is shared before the owner turns analytics on, so it starts off; AI clients
  // confirm nothing themselves until the owner allows it.
  static constexpr std::array<WorkspaceSettingsSwitchContent, 5> switches{{
      {WorkspaceSettingsSwitch::showOptimizationPanel, "com.tessaloom.showOptimizationPanel", true,
       "Show Optimization Panel",
       "When off, Home Screens and App Bank use the freed width. Your current draft and activity stay loaded while "
       "you\u2019re here."},
      {WorkspaceSettingsSwitch::keepDockAppsUnchanged, "com.tessaloom.keepDockAppsUnchanged", true,
       "Keep Dock apps unchanged",
       "Applies only to the Total Efficiency organization mode. Manual editing is always available."},
      {WorkspaceSettingsSwitch::pageOrderMinimizesSwipes, "com.tessaloom.pageOrderMinimizesSwipes", true,
       "Let Tessaloom choose page order",
       "Controls how pages are ordered when you use an organization mode. On: Tessaloom picks the page order that "
       "needs the fewest swipes. Off: pages go from most used to least used. Your own edits and Apply to iPhone "
       "aren\u2019t affected."},
      {WorkspaceSettingsSwitch::shareAnonymousUsageAnalytics, "com.tessaloom.shareAnonymousUsageAnalytics", false,
       "Share product usage analytics",
       "Uses a random installation ID to measure return use and completed steps. Excludes phone activity, app lists "
       "and layouts. Turning off resets the ID. PostHog can receive your IP address."},
      {WorkspaceSettingsSwitch::allowLocalAIClientApprovals, "com.tessaloom.allowLocalAIClientApprovals", false,
       "AI clients may confirm their own prompts",
       "When on, an AI client can confirm its own prompts, Apply to iPhone included, without you. When off, it "
       "can\u2019t: a prompt waits for an answer in this window. Other programs running as you can change your "
       "settings, this one included, and can act in your windows as you, so when Tessaloom starts with it on, it "
       "asks you before AI clients may confirm anything."},
  }};

  // The question at launch when "AI clients may confirm their own prompts" was found on.
  struct ApprovalsConfirmation {
    static constexpr std::string_view title = "Let AI Clients Confirm Their Own Prompts?";
    static constexpr std::string_view message =
        "\u201cAI clients may confirm their own prompts\u201d is on. While it is on, an AI client can confirm its "
        "own prompts, Apply to iPhone included, without you. Other programs running as you can change your "
        "settings, so Tessaloom asks you each time it starts. Until you choose, AI clients can\u2019t confirm "
        "their own prompts; a prompt waits for an answer in this window, which programs running as you on this "
        "desktop can give as you can.";
    static constexpr std::string_view keep = "Keep On";
    static constexpr std::string_view turnOff = "Turn Off";
    static constexpr double height = 370;
  };

  // The message when a change to the settings could not be saved; the folder follows.
  struct SaveFailure {
    static constexpr std::string_view title = "Setting Not Saved";
    static constexpr std::string_view message =
        "Tessaloom couldn\u2019t save a change to its settings, so the setting keeps its earlier value. Check that "
        "the disk has free space and that you can write to the settings folder";
    static constexpr double height = 300;
  };

  static constexpr const WorkspaceSettingsSwitchContent& of(WorkspaceSettingsSwitch which) {
    return switches[static_cast<size_t>(which)];
  }
};

}  // namespace tessaloom::ui::shell
