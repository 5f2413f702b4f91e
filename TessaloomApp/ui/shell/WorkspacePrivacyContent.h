// The Privacy page's texts: what Tessaloom keeps on this computer, what goes over the
// internet, and the question before all of its local data is deleted.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessaloom::ui::shell {

struct WorkspacePrivacyContent {
  static constexpr std::string_view title = "Privacy";
  static constexpr std::string_view intro =
      "Your Home Screen layout and app activity stay on your computer. Tessaloom has no account system and no "
      "Tessaloom server, so none of it is uploaded to us.";
  static constexpr std::string_view keptTitle = "What Tessaloom keeps on this computer";
  static constexpr std::string_view kept[] = {
      "Reads: the Home Screen layouts from your 5 latest Reads, for Restore, and the app icons from your latest Read.",
      "Your saved draft, so your edits are still there when you reopen Tessaloom.",
      "Backups of your iPhone\u2019s layout saved before each Apply, used to check and recover it.",
      "Which iPhone you chose to read.",
  };
  static constexpr std::string_view keptNote =
      "Phone activity from Sync Phone Data is kept only while Tessaloom is open and is not saved to disk. Your "
      "settings are stored with your computer\u2019s app preferences.";
  static constexpr std::string_view internetTitle = "What goes over the internet";
  static constexpr std::string_view internet[] = {
      "Our update service, to check for app updates.",
      "Product usage analytics, only while Share product usage analytics is on in Settings. They use a random "
      "installation ID and the app version to measure return use and which steps finish or fail and why. They "
      "exclude phone activity, app lists and layouts. Turning it off resets the ID. Our analytics provider (PostHog) "
      "receives your IP address with each request and is set not to store it.",
  };
  static constexpr std::string_view internetNote =
      "Your Home Screen layout, icons and phone activity are never sent to any of these.";
  static constexpr std::string_view deleteTitle = "Delete your data";
  static constexpr std::string_view deleteExplanation =
      "Delete Tessaloom Data removes the Reads and icons, the saved draft, any synced phone activity and the saved "
      "backups, and resets the random analytics ID. Nothing on your iPhone changes.";
  static constexpr std::string_view deleteButtonTitle = "Delete Tessaloom Data\u2026";
  static constexpr std::string_view deleteButtonIdentifier = "privacy.deleteData";
  static constexpr std::string_view statusIdentifier = "privacy.deleteStatus";

  // The question before deleting.
  static constexpr std::string_view confirmationTitle = "Delete Tessaloom Data?";
  static constexpr std::string_view confirmationMessage =
      "This deletes your Reads and icons, the saved draft, synced phone activity and the saved backups. Restore will "
      "no longer be able to return your iPhone to an earlier layout.\n\nNothing on your iPhone changes.";
  static constexpr std::string_view cancelTitle = "Cancel";
};

// The data folder as the page names it: "~" in place of `home` when the folder lies in it
// (also when `home` is reached through a link and the folder is given resolved); otherwise
// the folder as it is.
std::string displayedDataFolder(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& home);

// The user's home folder ($HOME when it is an absolute path); none otherwise.
std::optional<std::filesystem::path> userHomeFolder();

// "Tessaloom keeps these in its private folder, <folder>:", or without the folder when
// there is none.
std::string privacyDataFolderSentence(const std::optional<std::filesystem::path>& folder,
                                      const std::optional<std::filesystem::path>& home);

// "Questions about your data? Email <support address>."
std::string privacyQuestionsSentence();

// The confirmation's message, action and height: an unconfirmed earlier change to an
// iPhone comes first, with "Delete Anyway" in a taller dialog.
struct WorkspacePrivacyConfirmation {
  std::string message;
  std::string actionTitle;
  double height = 380;

  static WorkspacePrivacyConfirmation make(const std::optional<std::string>& warning);
};

}  // namespace tessaloom::ui::shell
