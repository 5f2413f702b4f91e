/*
 * Runs the deletion of the local data folder against real directories under a temporary path, then
 * checks both the returned outcome and what is left on disk. The fixture only names the root
 * folder and does not create it, so a test builds whatever tree it needs before calling deleteAll.
 * Failures that depend on permission bits run in a forked child without root rights, because root
 * is not held back by those bits, and the child's exit status carries the result to the parent.
 * The closing tests cover how the root path is derived from XDG_DATA_HOME and HOME.
 */
#include "TessaloomLayout/stores/LocalDataDeletion.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "test-support/ScopedEnv.h"
#include "test-support/TempDir.h"
#include "test-support/ThrownError.h"

namespace {

namespace fs = std::filesystem;
namespace LocalData = tessaloom::stores::TessaloomLocalData;
using LocalData::DeletionError;
using LocalData::Outcome;
using tessaloom::testing::ScopedEnv;
using tessaloom::testing::TempDir;
using tessaloom::testing::thrownErrorCase;
using tessaloom::testing::writeFile;

// Serves as user id and group id alike, and only when the tests run as root, so it has to differ
// from 0.
constexpr uid_t kOtherUser = 65534;

// The case of the DeletionError that deleteAll threw; none when it returned.
std::optional<DeletionError::Case> deletionErrorOf(const fs::path& root) {
  return thrownErrorCase<DeletionError>([&] { LocalData::deleteAll(root); });
}

// Reads the entry itself, not a link's target. The mask keeps the setuid, setgid and sticky bits
// along with the nine permission bits, so a comparison with 0700 also fails when one of those is
// set.
mode_t permissionsOf(const fs::path& path) {
  struct stat status {};
  // A failed lstat does not stop the function: the zeroed struct then gives 0, and the failure is
  // still recorded.
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Creates missing parents too, so asking for root / "Reads" is enough to bring the root into
// being.
void makeDirectory(const fs::path& path) { fs::create_directories(path); }

// Every entry under `path`, `path` included, handed to another owner (links themselves).
void chownTree(const fs::path& path, uid_t uid) {
  // The iterator below does not yield its starting directory, so that one is handled here. A
  // failing ASSERT leaves only this function, and the calling test carries on.
  ASSERT_EQ(::lchown(path.c_str(), uid, uid), 0);
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), uid, uid), 0) << entry.path();
  }
}

class LocalDataDeletionTest : public ::testing::Test {
 protected:
  TempDir temp;
  // Built from temp, so it has to stay declared after it: members are initialised in declaration
  // order.
  fs::path root = temp / "Tessaloom";
};

TEST_F(LocalDataDeletionTest, MissingRootIsAnEmptyOutcomeAndCreatesNothing) {
  EXPECT_EQ(LocalData::deleteAll(root), Outcome{});
  EXPECT_FALSE(fs::exists(root));
  // A missing parent as well.
  EXPECT_EQ(LocalData::deleteAll(temp / "absent" / "Tessaloom"), Outcome{});
  EXPECT_FALSE(fs::exists(temp / "absent"));
}

TEST_F(LocalDataDeletionTest, RemovesManagedEntriesAndReportsTheRest) {
  makeDirectory(root / "Drafts" / "nested");
  writeFile(root / "Drafts" / "nested" / "draft.json", "{}");
  makeDirectory(root / "Reads");
  writeFile(root / "notes.txt", "keep me");

  // LocalEvidence and Recovery are absent beforehand, which is what the last two checks of this
  // test rely on.
  Outcome outcome = LocalData::deleteAll(root);
  EXPECT_EQ(outcome.removed, (std::vector<std::string>{"Drafts", "Reads"}));
  EXPECT_EQ(outcome.unexpected, (std::vector<std::string>{"notes.txt"}));
  EXPECT_FALSE(fs::exists(root / "Drafts"));
  EXPECT_FALSE(fs::exists(root / "Reads"));
  EXPECT_EQ(tessaloom::testing::readFile(root / "notes.txt"), "keep me");
  EXPECT_FALSE(fs::exists(root / "LocalEvidence")) << "only a removed directory is recreated";
  EXPECT_FALSE(fs::exists(root / "Recovery"));
}

TEST_F(LocalDataDeletionTest, RemovesInManagedOrderAndRecreatesTheTwoDirectoriesPrivately) {
  // Created in another order than the managed list.
  makeDirectory(root / "Recovery" / "0123" / "snapshots");
  writeFile(root / "Recovery" / "0123" / "snapshots" / "a.json", "{}");
  writeFile(root / "SelectedDevice.json", "{}");
  makeDirectory(root / "Reads");
  makeDirectory(root / "LocalEvidence");
  writeFile(root / "LocalEvidence" / "capture.plist", "x");
  makeDirectory(root / "Drafts");
  ::chmod((root / "LocalEvidence").c_str(), 0755);

  // The recreated directories get exactly 0700 whatever the umask.
  mode_t previous = ::umask(0277);
  // Under umask 0277 a directory requested with mode 0700 comes out as 0500, so 0700 is reached
  // only if the mode is set apart from creation. The old mask is put back before the checks
  // because it applies to the whole process.
  Outcome outcome = LocalData::deleteAll(root);
  ::umask(previous);

  // This order is neither alphabetical (LocalEvidence precedes Drafts) nor the order of creation
  // above, so it can only come from the managed list.
  EXPECT_EQ(outcome.removed,
            (std::vector<std::string>{"LocalEvidence", "Drafts", "Reads", "Recovery", "SelectedDevice.json"}));
  EXPECT_TRUE(outcome.unexpected.empty());
  for (const char* name : {"LocalEvidence", "Recovery"}) {
    fs::path path = root / name;
    // The check on the link status rejects a link to a directory. It is an ASSERT because is_empty
    // throws when the path is missing.
    ASSERT_TRUE(fs::is_directory(fs::symlink_status(path))) << name;
    EXPECT_TRUE(fs::is_empty(path)) << name;
    EXPECT_EQ(permissionsOf(path), 0700u) << name;
  }
  EXPECT_FALSE(fs::exists(root / "Drafts"));
  EXPECT_FALSE(fs::exists(root / "Reads"));
  EXPECT_FALSE(fs::exists(root / "SelectedDevice.json"));
}

TEST_F(LocalDataDeletionTest, PlainFileNamedLikeARecreatedDirectoryIsNotRecreated) {
  makeDirectory(root);
  writeFile(root / "LocalEvidence", "not a directory");
  Outcome outcome = LocalData::deleteAll(root);
  EXPECT_EQ(outcome.removed, (std::vector<std::string>{"LocalEvidence"}));
  // Asking for the link status makes even a dangling link count as existing, so this proves that
  // nothing at all has that name.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "LocalEvidence")));
}

TEST_F(LocalDataDeletionTest, UnexpectedEntriesInAscendingOrderAndUntouched) {
  makeDirectory(root / "b");
  writeFile(root / "b" / "inside", "x");
  writeFile(root / "a", "x");
  writeFile(root / "drafts", "x");  // managed names match exactly
  writeFile(root / "Z", "x");
  writeFile(root / "\xC3\xA9", "x");
  Outcome outcome = LocalData::deleteAll(root);
  EXPECT_TRUE(outcome.removed.empty());
  // The order is by unsigned byte value: Z (0x5A) comes before a (0x61), and the name starting
  // with 0xC3 comes after the ASCII ones.
  EXPECT_EQ(outcome.unexpected, (std::vector<std::string>{"Z", "a", "b", "drafts", "\xC3\xA9"}));
  EXPECT_TRUE(fs::exists(root / "b" / "inside"));
  EXPECT_TRUE(fs::exists(root / "drafts"));
}

TEST_F(LocalDataDeletionTest, SymbolicLinksAreRemovedAsLinksNeverFollowed) {
  fs::path outside = temp / "outside";
  makeDirectory(outside / "deep");
  writeFile(outside / "deep" / "precious", "x");
  makeDirectory(root / "Reads");
  // The four links cover different positions: a managed directory name, an entry inside a real
  // managed directory, a managed file name, and a name that is recreated when it was a directory.
  fs::create_directory_symlink(outside, root / "Drafts");
  fs::create_directory_symlink(outside, root / "Reads" / "link");
  fs::create_symlink(outside / "deep" / "precious", root / "SelectedDevice.json");
  fs::create_directory_symlink(outside, root / "Recovery");

  Outcome outcome = LocalData::deleteAll(root);
  EXPECT_EQ(outcome.removed, (std::vector<std::string>{"Drafts", "Reads", "Recovery", "SelectedDevice.json"}));
  EXPECT_EQ(tessaloom::testing::readFile(outside / "deep" / "precious"), "x");
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "Drafts")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "SelectedDevice.json")));
  // A link named Recovery was not a directory, so nothing takes its place.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "Recovery")));
}

TEST_F(LocalDataDeletionTest, RootThatIsNotAPlainDirectoryOfTheUserIsNeverTouched) {
  fs::path target = temp / "target";
  makeDirectory(target / "Drafts");
  fs::create_directory_symlink(target, root);
  EXPECT_EQ(deletionErrorOf(root), DeletionError::Case::unsafeRoot);
  // With a trailing slash the system resolves the link and reports the directory behind it, so
  // examining the path exactly as given would miss that root is a link.
  EXPECT_EQ(deletionErrorOf(root.string() + "/"), DeletionError::Case::unsafeRoot) << "trailing slash";
  EXPECT_TRUE(fs::exists(target / "Drafts"));

  fs::path file = temp / "file";
  writeFile(file, "x");
  EXPECT_EQ(deletionErrorOf(file), DeletionError::Case::unsafeRoot);

  // A parent component that is a file.
  EXPECT_EQ(deletionErrorOf(file / "Tessaloom"), DeletionError::Case::unsafeRoot);
}

TEST_F(LocalDataDeletionTest, RootOwnedByAnotherUserIsUnsafe) {
  // Handing files to another owner takes root rights, so without them this case cannot be set up.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the folder to another user";
  makeDirectory(root / "Drafts");
  writeFile(root / "SelectedDevice.json", "{}");
  chownTree(root, kOtherUser);
  EXPECT_EQ(deletionErrorOf(root), DeletionError::Case::unsafeRoot);
  EXPECT_TRUE(fs::exists(root / "Drafts"));
  EXPECT_TRUE(fs::exists(root / "SelectedDevice.json"));
}

// Runs deleteAll in a child process that, when this process is root, first becomes an
// unprivileged user, so permission bits apply to it. Exit status: 0 outcome returned,
// 1 unsafeRoot, 2 removalFailed, 3 another exception, 4 could not drop privileges.
int deleteAllUnprivileged(const fs::path& root) {
  // The child leaves through _exit on every path. Returning or calling exit would run the test
  // framework's remaining work and flush copied output buffers a second time.
  pid_t pid = ::fork();
  if (pid == 0) {
    // The order matters: once setuid has succeeded the process may no longer change its groups, so
    // setgroups and setgid come first.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)) {
      ::_exit(4);
    }
    try {
      LocalData::deleteAll(root);
      ::_exit(0);
    } catch (const DeletionError& error) {
      ::_exit(error.errorCase() == DeletionError::Case::unsafeRoot ? 1 : 2);
    } catch (...) {
      ::_exit(3);
    }
  }
  int status = 0;
  // The value -1 stands for a failed fork, a failed wait or a child ended by a signal, and matches
  // none of the documented statuses. The test for pid < 0 comes first because waitpid(-1) would
  // wait for any child.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class LocalDataDeletionPermissionTest : public LocalDataDeletionTest {
 protected:
  // Hands `tree` to the unprivileged user when running as root, and lets that user
  // reach it. Call after the tree is built and before taking permissions away.
  void prepareForChild(const fs::path& tree) {
    // Without root the tree already belongs to the user the child runs as.
    if (::geteuid() != 0) return;
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    chownTree(tree, kOtherUser);
  }
};

TEST_F(LocalDataDeletionPermissionTest, EntryThatCannotBeRemovedFailsAfterTheOthersAreDone) {
  makeDirectory(root / "Reads" / "locked");
  writeFile(root / "Reads" / "locked" / "read.json", "{}");
  makeDirectory(root / "Drafts");
  makeDirectory(root / "Recovery" / "x");
  writeFile(root / "SelectedDevice.json", "{}");
  prepareForChild(root);
  // Mode 0500 lets the owner list and enter the directory but not unlink read.json, so neither it
  // nor the enclosing Reads can go.
  ASSERT_EQ(::chmod((root / "Reads" / "locked").c_str(), 0500), 0);

  EXPECT_EQ(deleteAllUnprivileged(root), 2);
  EXPECT_TRUE(fs::exists(root / "Reads" / "locked" / "read.json"));
  // Drafts comes before Reads in the managed order, while Recovery and SelectedDevice.json come
  // after it, so entries on both sides of the failure are shown to be handled. Recovery is even
  // recreated.
  EXPECT_FALSE(fs::exists(root / "Drafts"));
  EXPECT_FALSE(fs::exists(root / "SelectedDevice.json"));
  ASSERT_TRUE(fs::is_directory(root / "Recovery"));
  EXPECT_TRUE(fs::is_empty(root / "Recovery"));
}

TEST_F(LocalDataDeletionPermissionTest, EntryThatCannotBeExaminedIsAFailureNotSuccess) {
  // Without search permission on the root, its entries cannot be examined: they are
  // still there, so the deletion must not report success.
  makeDirectory(root / "Drafts");
  writeFile(root / "SelectedDevice.json", "{}");
  prepareForChild(root);
  ASSERT_EQ(::chmod(root.c_str(), 0600), 0);

  EXPECT_EQ(deleteAllUnprivileged(root), 2);
  // Search permission is given back first, since a parent that is not root could not look inside
  // either.
  ASSERT_EQ(::chmod(root.c_str(), 0700), 0);
  EXPECT_TRUE(fs::exists(root / "Drafts"));
  EXPECT_TRUE(fs::exists(root / "SelectedDevice.json"));
}

TEST_F(LocalDataDeletionPermissionTest, RootThatCannotBeReachedIsUnsafe) {
  fs::path parent = temp / "closed";
  makeDirectory(parent / "Tessaloom" / "Drafts");
  prepareForChild(parent);
  ASSERT_EQ(::chmod(parent.c_str(), 0), 0);

  // Mode 0 on the parent hides whether the root exists. That must give unsafeRoot (status 1),
  // unlike a root known to be missing, which is an empty outcome.
  EXPECT_EQ(deleteAllUnprivileged(parent / "Tessaloom"), 1);
  ASSERT_EQ(::chmod(parent.c_str(), 0700), 0);
  EXPECT_TRUE(fs::exists(parent / "Tessaloom" / "Drafts"));
}

TEST_F(LocalDataDeletionPermissionTest, UnlistableRootStillRemovesManagedEntries) {
  // Search but no read permission: entries can be examined and removed by name, the
  // root cannot be listed, which counts as no unexpected entries.
  makeDirectory(root / "Drafts");
  writeFile(root / "other", "x");
  prepareForChild(root);
  ASSERT_EQ(::chmod(root.c_str(), 0300), 0);

  // Only the status crosses the process boundary, not the Outcome, so the effect is checked on
  // disk below.
  EXPECT_EQ(deleteAllUnprivileged(root), 0);
  ASSERT_EQ(::chmod(root.c_str(), 0700), 0);
  EXPECT_FALSE(fs::exists(root / "Drafts"));
  EXPECT_TRUE(fs::exists(root / "other"));
}

TEST(LocalDataRootDirectoryTest, FromXdgDataHomeElseHome) {
  struct Case {
    const char* dataHome;
    const char* home;
    std::optional<fs::path> expected;
  };
  // An empty or relative XDG_DATA_HOME counts as unset and falls back to HOME. An empty, relative
  // or unset HOME then leaves no root at all.
  const Case cases[] = {
      {"/data/x", "/home/u", fs::path("/data/x/Tessaloom")},
      {"/data/x/", "/home/u", fs::path("/data/x/Tessaloom")},
      {nullptr, "/home/u", fs::path("/home/u/.local/share/Tessaloom")},
      {"", "/home/u", fs::path("/home/u/.local/share/Tessaloom")},
      {"relative/data", "/home/u", fs::path("/home/u/.local/share/Tessaloom")},
      {nullptr, nullptr, std::nullopt},
      {nullptr, "", std::nullopt},
      {nullptr, "home/u", std::nullopt},
  };
  for (const Case& c : cases) {
    ScopedEnv dataHome("XDG_DATA_HOME", c.dataHome);
    ScopedEnv home("HOME", c.home);
    std::optional<fs::path> root = LocalData::rootDirectory();
    ASSERT_EQ(root.has_value(), c.expected.has_value()) << (c.dataHome ? c.dataHome : "<unset>");
    if (root) {
      // Normalising works on the text alone, which suits paths that need not exist.
      EXPECT_EQ(root->lexically_normal(), c.expected->lexically_normal()) << (c.dataHome ? c.dataHome : "<unset>");
    }
  }
}

TEST(LocalDataRootDirectoryTest, NothingIsCreated) {
  TempDir temp;
  ScopedEnv dataHome("XDG_DATA_HOME", (temp / "data").c_str());
  EXPECT_EQ(LocalData::rootDirectory(), temp / "data" / "Tessaloom");
  EXPECT_FALSE(fs::exists(temp / "data"));
}

}  // namespace
