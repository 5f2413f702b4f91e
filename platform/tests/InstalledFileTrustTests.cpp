/*
 * Checks who may own and write an installed file or folder for it to be trusted: the owner must be
 * the user or root, and neither group nor others may write, except in a sticky folder further up
 * the path. The first test feeds made-up stat records to the rule for one entry. The others build
 * real folders, change them with chmod or chown, and hand an open descriptor to the check that
 * climbs to the root folder. Cases that give a folder to another user need root and are left out
 * or replaced otherwise.
 */
#include "platform/files/InstalledFileTrust.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/UniqueFd.h"
#include "test-support/TempDir.h"

namespace tessaloom::files {
namespace {

namespace fs = std::filesystem;
using tessaloom::testing::TempDir;

// Fills in just the owner and mode and leaves the rest zero, so any owner can be tried without
// real files or root rights.
struct stat statusOwnedBy(uid_t owner, mode_t mode) {
  struct stat status {};
  status.st_uid = owner;
  status.st_mode = mode;
  return status;
}

TEST(InstalledFileTrust, TrustsWhatOnlyTheUserOrRootCanChange) {
  constexpr uid_t user = 1000;
  struct Case {
    const char* name;
    uid_t owner;
    mode_t mode;
    bool trusted;
  };
  // The write bits decide: 0664 has the group's (0020) and 0646 the others' (0002). Mode 01777 is
  // refused as well, because the sticky bit excuses a folder above the checked one, not the entry
  // itself.
  const Case cases[] = {
      {"the user's file", user, S_IFREG | 0644, true},
      {"the user's private file", user, S_IFREG | 0600, true},
      {"root's file", 0, S_IFREG | 0644, true},
      {"root's program", 0, S_IFREG | 0755, true},
      {"root's folder", 0, S_IFDIR | 0755, true},
      {"another user's file", 1001, S_IFREG | 0644, false},
      {"another user's folder", 1001, S_IFDIR | 0755, false},
      {"the user's file, writable by its group", user, S_IFREG | 0664, false},
      {"root's file, writable by others", 0, S_IFREG | 0646, false},
      {"root's folder, writable by its group", 0, S_IFDIR | 0775, false},
      {"a sticky folder everyone may write", 0, S_IFDIR | 01777, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isTrustedInstalledEntry(statusOwnedBy(c.owner, c.mode), user), c.trusted) << c.name;
    // The yes-or-no answer and the explanation must agree: there is a problem exactly when the
    // entry is not trusted.
    EXPECT_EQ(installedEntryProblem(statusOwnedBy(c.owner, c.mode), user).has_value(), !c.trusted) << c.name;
  }
  // This entry breaks three rules at once, and the owner is the one named.
  EXPECT_EQ(installedEntryProblem(statusOwnedBy(1001, S_IFREG | 0666), user), "belongs to another user");
  EXPECT_EQ(installedEntryProblem(statusOwnedBy(user, S_IFREG | 0664), user), "is writable by its group");
  // In 0757 the group has 5, read and search, so just the last digit breaks the rule.
  EXPECT_EQ(installedEntryProblem(statusOwnedBy(0, S_IFDIR | 0757), user), "is writable by others");
}

// O_DIRECTORY makes the open fail for anything but a folder. Symbolic links are followed, which
// the last test relies on to reach a folder by another path.
UniqueFd openFolder(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) throw std::runtime_error("cannot open " + path.string());
  return fd;
}

// The descriptor is a temporary that lives until the whole expression is done, so it stays open
// during the check. Passing another user id judges the same folders as that user would see them.
bool chainTrusted(const fs::path& folder, uid_t user = ::geteuid()) {
  return isTrustedInstalledFolderChain(openFolder(folder).get(), user);
}

// An installed application's folders, app/Contents/Resources, beside the test program.
class InstalledFolders {
 public:
  InstalledFolders() {
    fs::create_directories(resources());
    // Sets the modes outright because the umask shapes those of new folders: under a umask of 0002
    // they would be 0775 and the untouched tree would be refused.
    for (const fs::path& folder : {app(), contents(), resources()}) ::chmod(folder.c_str(), 0755);
  }
  fs::path app() const { return base_ / "app"; }
  fs::path contents() const { return app() / "Contents"; }
  fs::path resources() const { return contents() / "Resources"; }
  const fs::path& base() const { return base_.path(); }

 private:
  // The folders above this one count in the chain too, so the place of the tree affects the
  // results.
  TempDir base_ = TempDir::besideProgram();
};

TEST(InstalledFileTrust, ChecksEveryFolderUpToTheRoot) {
  {
    // The untouched tree has to pass first. If a folder above it were writable, the refusals below
    // would succeed for the wrong reason.
    InstalledFolders folders;
    ASSERT_TRUE(chainTrusted(folders.resources()))
        << "the test program's folder, or one above it, is writable by others: build elsewhere";
    // The root folder has no parent, so the climb must also cope with starting at its end.
    ASSERT_TRUE(chainTrusted("/"));
  }
  struct Case {
    const char* name;
    std::function<void(const InstalledFolders&)> change;
  };
  const Case cases[] = {
      {"the folder itself writable by its group",
       [](const InstalledFolders& f) { ::chmod(f.resources().c_str(), 0775); }},
      {"the folder itself sticky and writable by everyone",
       [](const InstalledFolders& f) { ::chmod(f.resources().c_str(), 01777); }},
      {"a folder above writable by its group", [](const InstalledFolders& f) { ::chmod(f.app().c_str(), 0775); }},
      {"a folder above writable by others", [](const InstalledFolders& f) { ::chmod(f.contents().c_str(), 0757); }},
  };
  for (const Case& c : cases) {
    // A new tree for each case, so that one case's change can't cause the refusal in the next.
    InstalledFolders folders;
    c.change(folders);
    EXPECT_FALSE(chainTrusted(folders.resources())) << c.name;
  }
}

// A refusal names the first folder that breaks the rule, and the part it breaks, so an owner
// or an administrator can put it right.
TEST(InstalledFileTrust, TheRefusalNamesTheFolderAndTheRuleItBreaks) {
  struct Case {
    const char* name;
    std::function<void(const InstalledFolders&)> change;
    // A function and not a fixed text, because the expected message holds a path that exists only
    // once the tree is made.
    std::function<std::optional<std::string>(const InstalledFolders&)> problem;
  };
  // The check starts from a descriptor and reports where the folder really lies, so the expected
  // path has its symbolic links resolved.
  const auto at = [](const fs::path& folder, const char* why) { return fs::canonical(folder).string() + " " + why; };
  std::vector<Case> cases = {
      {"nothing changed", [](const InstalledFolders&) {}, [](const InstalledFolders&) { return std::nullopt; }},
      {"the folder writable by its group", [](const InstalledFolders& f) { ::chmod(f.resources().c_str(), 0775); },
       [&](const InstalledFolders& f) { return at(f.resources(), "is writable by its group"); }},
      {"a folder above writable by others and not sticky",
       [](const InstalledFolders& f) { ::chmod(f.contents().c_str(), 0757); },
       [&](const InstalledFolders& f) { return at(f.contents(), "is writable by others"); }},
      {"two folders above writable: the nearer is named",
       [](const InstalledFolders& f) {
         ::chmod(f.app().c_str(), 0775);
         ::chmod(f.contents().c_str(), 0775);
       },
       [&](const InstalledFolders& f) { return at(f.contents(), "is writable by its group"); }},
  };
  // Changing a folder's owner needs root. The id 65534 differs from both root and the user 1000
  // that is checked for below; a group of -1 leaves the group as it is.
  if (::geteuid() == 0) {
    cases.push_back({"a sticky folder of another user above",
                     [](const InstalledFolders& f) {
                       ::chmod(f.app().c_str(), 01777);
                       ASSERT_EQ(::chown(f.app().c_str(), 65534, static_cast<gid_t>(-1)), 0);
                     },
                     [&](const InstalledFolders& f) { return at(f.app(), "is a sticky folder of another user"); }});
    cases.push_back(
        {"the folder another user's",
         [](const InstalledFolders& f) { ASSERT_EQ(::chown(f.resources().c_str(), 65534, static_cast<gid_t>(-1)), 0); },
         [&](const InstalledFolders& f) { return at(f.resources(), "belongs to another user"); }});
  }
  for (const Case& c : cases) {
    InstalledFolders folders;
    c.change(folders);
    // Run as root, the tree belongs to root, which is trusted for any user, so an ordinary id is
    // checked and a folder given to 65534 counts as another user's.
    const uid_t user = ::geteuid() == 0 ? 1000 : ::geteuid();
    // An empty optional on both sides means that no problem was expected and none found.
    EXPECT_EQ(installedFolderChainProblem(openFolder(folders.resources()).get(), user), c.problem(folders)) << c.name;
    EXPECT_EQ(isTrustedInstalledFolderChain(openFolder(folders.resources()).get(), user), !c.problem(folders))
        << c.name;
  }
}

// An application unpacked under /tmp: a sticky folder above lets no one else remove or
// rename the user's folder in it.
TEST(InstalledFileTrust, AcceptsAStickyFolderAboveOfTheUserOrRoot) {
  // All three modes have the sticky bit with write access for the group, the others or both.
  for (const mode_t mode : {01777, 01775, 01733}) {
    InstalledFolders folders;
    ::chmod(folders.app().c_str(), mode);
    EXPECT_TRUE(chainTrusted(folders.resources())) << std::oct << mode;
  }
  if (::geteuid() == 0) {
    // The owner of a sticky folder may still remove anything in it.
    InstalledFolders folders;
    ::chmod(folders.app().c_str(), 01777);
    ASSERT_EQ(::chown(folders.app().c_str(), 65534, static_cast<gid_t>(-1)), 0);
    EXPECT_FALSE(chainTrusted(folders.resources(), 1000));
  }
}

TEST(InstalledFileTrust, RefusesAFolderOfAnotherUserOnThePath) {
  InstalledFolders folders;
  if (::geteuid() == 0) {
    // Root may give the folder away; root itself is always trusted.
    ASSERT_EQ(::chown(folders.app().c_str(), 65534, static_cast<gid_t>(-1)), 0);
    // The same folders give two answers: app belongs to 65534, a stranger to user 1000 but the
    // user itself in the next check. The other folders are root's and pass in both.
    EXPECT_FALSE(chainTrusted(folders.resources(), 1000));
    EXPECT_TRUE(chainTrusted(folders.resources(), 65534));
  } else {
    // The same folders, for a user who owns none of them.
    EXPECT_FALSE(chainTrusted(folders.resources(), ::geteuid() + 1));
  }
}

// The folders checked are those the folder really lies in, not those of the path that
// named it.
TEST(InstalledFileTrust, FollowsTheFoldersTheDescriptorLiesIn) {
  InstalledFolders folders;
  // A folder anyone may write, and not sticky.
  const fs::path open = folders.base() / "open";
  fs::create_directory(open);
  ::chmod(open.c_str(), 0777);

  // The link sits in the open folder, but the descriptor refers to Resources, whose parents are
  // Contents and app, so the chain passes.
  fs::create_directory_symlink(folders.resources(), open / "link-to-resources");
  EXPECT_TRUE(chainTrusted(open / "link-to-resources"));

  fs::create_directory(open / "installed");
  ::chmod((open / "installed").c_str(), 0755);
  // The reverse: the path runs through trusted folders, yet the folder it reaches lies in one that
  // anyone may write.
  fs::create_directory_symlink(open / "installed", folders.contents() / "link-to-open");
  EXPECT_FALSE(chainTrusted(folders.contents() / "link-to-open"));
}

}  // namespace
}  // namespace tessaloom::files
