/*
 * Checks the wording of the privacy page: how the data folder's path is shortened, the sentence
 * that names it, and the dialog that asks before data is deleted. The functions under test take
 * the folder and the home folder as arguments, so most cases use made-up paths. One test builds a
 * real link in a temporary folder because resolving it needs the file system.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/shell/WorkspacePrivacyContent.h"
#include "test-support/TempDir.h"

namespace tessaloom::ui::shell {
namespace {

namespace fs = std::filesystem;

TEST(WorkspacePrivacyContent, TheDataFolderIsShownWithATildeForTheHomeFolder) {
  struct Case {
    const char* name;
    fs::path folder;
    std::optional<fs::path> home;
    std::string shown;
  };
  // The match goes by whole path components: "/home/anna" starts with the text "/home/ann" but
  // lies outside it. With "/" as home every absolute path would match, so that case expects the
  // path unshortened.
  const std::vector<Case> cases{
      {"under the home folder", "/home/ann/.local/share/Tessaloom", fs::path("/home/ann"), "~/.local/share/Tessaloom"},
      {"home given with a trailing separator", "/home/ann/.local/share/Tessaloom", fs::path("/home/ann/"),
       "~/.local/share/Tessaloom"},
      {"the home folder itself", "/home/ann", fs::path("/home/ann"), "~"},
      {"a sibling that shares the prefix", "/home/anna/data/Tessaloom", fs::path("/home/ann"),
       "/home/anna/data/Tessaloom"},
      {"elsewhere", "/srv/data/Tessaloom", fs::path("/home/ann"), "/srv/data/Tessaloom"},
      {"no home folder", "/home/ann/.local/share/Tessaloom", std::nullopt, "/home/ann/.local/share/Tessaloom"},
      {"the root as home", "/data/Tessaloom", fs::path("/"), "/data/Tessaloom"},
      {"dots in the folder", "/home/ann/x/../.local/share/Tessaloom", fs::path("/home/ann"),
       "~/.local/share/Tessaloom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(displayedDataFolder(c.folder, c.home), c.shown);
  }
}

TEST(WorkspacePrivacyContent, AHomeReachedThroughALinkStillGivesTheTilde) {
  // The model keeps its data folder resolved; the home folder may be a link to it.
  testing::TempDir temp;
  fs::create_directory(temp / "real-home");
  fs::create_directory_symlink(temp / "real-home", temp / "home");
  // The folder is given in resolved form while home is passed as the link, so comparing the two
  // texts alone would find no common start.
  const fs::path resolved = fs::canonical(temp / "real-home") / ".local" / "share" / "Tessaloom";
  EXPECT_EQ(displayedDataFolder(resolved, temp / "home"), "~/.local/share/Tessaloom");
}

TEST(WorkspacePrivacyContent, TheFolderSentenceNamesTheFolderWhenThereIsOne) {
  EXPECT_EQ(privacyDataFolderSentence(fs::path("/home/ann/.local/share/Tessaloom"), fs::path("/home/ann")),
            "Tessaloom keeps these in its private folder, ~/.local/share/Tessaloom:");
  // Without a folder the comma and the path both drop out and the colon stays.
  EXPECT_EQ(privacyDataFolderSentence(std::nullopt, fs::path("/home/ann")),
            "Tessaloom keeps these in its private folder:");
}

TEST(WorkspacePrivacyContent, AWarningLeadsTheQuestionInATallerDialogWithDeleteAnyway) {
  const std::string base =
      "This deletes your Reads and icons, the saved draft, synced phone activity and the saved backups. Restore will "
      "no longer be able to return your iPhone to an earlier layout.\n\nNothing on your iPhone changes.";
  const WorkspacePrivacyConfirmation plain = WorkspacePrivacyConfirmation::make(std::nullopt);
  EXPECT_EQ(plain.message, base);
  EXPECT_EQ(plain.actionTitle, "Delete Data");
  EXPECT_EQ(plain.height, 380);
  // The warning is put before the unchanged question with a blank line between them. The height
  // grows from 380 to 500 to make room.
  const WorkspacePrivacyConfirmation warned = WorkspacePrivacyConfirmation::make("Careful.");
  EXPECT_EQ(warned.message, "Careful.\n\n" + base);
  EXPECT_EQ(warned.actionTitle, "Delete Anyway");
  EXPECT_EQ(warned.height, 500);
}

}  // namespace
}  // namespace tessaloom::ui::shell
