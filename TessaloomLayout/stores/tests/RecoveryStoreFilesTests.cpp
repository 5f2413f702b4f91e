#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/stores/FileRecoverySnapshotStore.h"
#include "platform/crypto/Uuid.h"
#include "test-support/RecoveryStoreFixtures.h"
#include "test-support/TempDir.h"
#include "test-support/ThrownError.h"

using namespace tessaloom;
using stores::FileRecoverySnapshotStore;
using stores::LayoutRecoverySnapshot;
using stores::RecoverySnapshotStoreError;
using Code = RecoverySnapshotStoreError::Case;
using tessaloom::testing::ageFile;
using tessaloom::testing::readFile;
using tessaloom::testing::recoveryIdentity;
using tessaloom::testing::recoverySnapshot;
using tessaloom::testing::recoveryState;
using tessaloom::testing::RecoveryStoreRoot;
using tessaloom::testing::thrownErrorCase;
using tessaloom::testing::writeFile;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kOtherUser = 65534;

bool runningAsRoot() { return ::geteuid() == 0; }

files::UniqueFd openDirectory(const fs::path& path) {
  files::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) ADD_FAILURE() << "cannot open " << path;
  return fd;
}

std::vector<std::string> namesIn(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

bool hasTemporary(const fs::path& directory) {
  for (const std::string& name : namesIn(directory)) {
    if (name.starts_with(".tmp-")) return true;
  }
  return false;
}

mode_t modeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

std::span<const uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string temporaryName() { return ".tmp-" + crypto::Uuid::random().text(); }

// Runs `call` without the privileges of root: in a child that takes the identity of
// another user when the tests run as root, in this process otherwise.
std::optional<Code> storeErrorWithoutPrivileges(const std::function<void()>& call) {
  if (!runningAsRoot()) return thrownErrorCase<RecoverySnapshotStoreError>(call);
  pid_t child = ::fork();
  if (child == 0) {
    int status = 100;
    if (::setgroups(0, nullptr) == 0 && ::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0) {
      try {
        call();
        status = 0;
      } catch (const RecoverySnapshotStoreError& error) {
        status = 1 + static_cast<int>(error.errorCase());
      } catch (...) {
        status = 101;
      }
    }
    ::_exit(status);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  const int code = WEXITSTATUS(status);
  EXPECT_LT(code, 100) << "the child could not run the call";
  if (code == 0 || code >= 100) return std::nullopt;
  return static_cast<Code>(code - 1);
}

}  // namespace

TEST(RecoveryStoreFilesTests, RootMustBeAnAbsolutePathOtherThanTheFileSystemRoot) {
  for (const char* root : {"/", "//", "/tmp/..", "", "relative/Recovery", "./Recovery"}) {
    FileRecoverySnapshotStore store{fs::path(root)};
    EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.snapshots(recoveryIdentity()); }),
              Code::invalidRoot)
        << root;
    EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.save(recoverySnapshot()); }), Code::invalidRoot)
        << root;
  }
  FileRecoverySnapshotStore withNul{fs::path(std::string("/tmp/a\0b", 8))};
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { withNul.unresolvedWriteReceipts(); }), Code::invalidRoot);
}

TEST(RecoveryStoreFilesTests, RootBelowAMissingFolderReadsAsEmptyAndIsNeverCreatedBySave) {
  RecoveryStoreRoot temp;
  FileRecoverySnapshotStore store{temp.folder() / "missing" / "Recovery"};
  EXPECT_TRUE(store.snapshots(recoveryIdentity()).empty());
  EXPECT_TRUE(store.unresolvedWriteReceipts().empty());
  EXPECT_FALSE(store.initialReadSnapshot(recoveryIdentity(), "capture").has_value());
  EXPECT_EQ(
      thrownErrorCase<RecoverySnapshotStoreError>([&] { store.load(recoveryIdentity(), crypto::Uuid::random()); }),
      Code::snapshotNotFound);
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.save(recoverySnapshot()); }), Code::ioFailure);
  EXPECT_FALSE(fs::exists(temp.folder() / "missing"));
}

TEST(RecoveryStoreFilesTests, FirstSaveCreatesPrivateDirectoriesAndFilesWhateverTheUmask) {
  RecoveryStoreRoot temp;
  const mode_t previous = ::umask(0);
  const LayoutRecoverySnapshot snapshot = recoverySnapshot();
  auto error = thrownErrorCase<RecoverySnapshotStoreError>([&] { temp.store().save(snapshot); });
  ::umask(previous);
  ASSERT_EQ(error, std::nullopt);
  EXPECT_EQ(modeOf(temp.path()), 0700u);
  EXPECT_EQ(modeOf(temp.deviceDirectory()), 0700u);
  EXPECT_EQ(modeOf(temp.deviceDirectory() / (snapshot.id.text() + ".json")), 0600u);
  EXPECT_EQ(namesIn(temp.deviceDirectory()), std::vector<std::string>{snapshot.id.text() + ".json"});
}

TEST(RecoveryStoreFilesTests, SymbolicLinksOnThePathAreRefused) {
  RecoveryStoreRoot temp;
  FileRecoverySnapshotStore real{temp.folder() / "real" / "Recovery"};
  fs::create_directory(temp.folder() / "real");
  ASSERT_NO_THROW(real.save(recoverySnapshot()));

  fs::create_directory_symlink(temp.folder() / "real" / "Recovery", temp.folder() / "linked-root");
  fs::create_directory_symlink(temp.folder() / "real", temp.folder() / "linked-parent");
  for (const fs::path& root : {temp.folder() / "linked-root", temp.folder() / "linked-parent" / "Recovery"}) {
    FileRecoverySnapshotStore store{root};
    EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.snapshots(recoveryIdentity()); }),
              Code::symlinkDetected)
        << root;
    EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.save(recoverySnapshot()); }),
              Code::symlinkDetected)
        << root;
  }

  // A device directory replaced by a link to another phone's directory.
  const auto other = recoveryIdentity("another phone");
  ASSERT_NO_THROW(real.save(recoverySnapshot(recoveryState(other))));
  const fs::path device = temp.folder() / "real" / "Recovery" / model::deviceNamespace(recoveryIdentity());
  fs::remove_all(device);
  fs::create_directory_symlink(temp.folder() / "real" / "Recovery" / model::deviceNamespace(other), device);
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { real.snapshots(recoveryIdentity()); }),
            Code::symlinkDetected);
}

TEST(RecoveryStoreFilesTests, DirectoriesMustBePrivateToThisUser) {
  RecoveryStoreRoot temp;
  auto store = temp.store();
  ASSERT_NO_THROW(store.save(recoverySnapshot()));

  ::chmod(temp.path().c_str(), 0755);
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.snapshots(recoveryIdentity()); }),
            Code::privateDirectoryRequired);
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.save(recoverySnapshot()); }),
            Code::privateDirectoryRequired);
  ::chmod(temp.path().c_str(), 0700);

  ::chmod(temp.deviceDirectory().c_str(), 0750);
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.snapshots(recoveryIdentity()); }),
            Code::privateDirectoryRequired);
  ::chmod(temp.deviceDirectory().c_str(), 0700);
  EXPECT_EQ(store.snapshots(recoveryIdentity()).size(), 1u);

  // A regular file in place of the root.
  writeFile(temp.folder() / "file-root", "x");
  FileRecoverySnapshotStore fileRoot{temp.folder() / "file-root"};
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { fileRoot.snapshots(recoveryIdentity()); }),
            Code::ioFailure);
}

TEST(RecoveryStoreFilesTests, RootOwnedByAnotherUserIsRefused) {
  if (!runningAsRoot()) GTEST_SKIP() << "changing the owner needs root";
  RecoveryStoreRoot temp;
  auto store = temp.store();
  ASSERT_NO_THROW(store.save(recoverySnapshot()));
  ASSERT_EQ(::chown(temp.path().c_str(), kOtherUser, kOtherUser), 0);
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.snapshots(recoveryIdentity()); }),
            Code::privateDirectoryRequired);
  ASSERT_EQ(::chown(temp.path().c_str(), 0, 0), 0);
  ASSERT_EQ(::chown(temp.deviceDirectory().c_str(), kOtherUser, kOtherUser), 0);
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.snapshots(recoveryIdentity()); }),
            Code::privateDirectoryRequired);
}

TEST(RecoveryStoreFilesTests, PermissionDeniedOnThePathNeedsAPrivateDirectory) {
  RecoveryStoreRoot temp;
  const fs::path locked = temp.folder() / "locked";
  fs::create_directory(locked);
  FileRecoverySnapshotStore store{locked / "Recovery"};
  ASSERT_NO_THROW(store.save(recoverySnapshot()));
  ::chmod(locked.c_str(), 0);
  EXPECT_EQ(storeErrorWithoutPrivileges([&] { store.snapshots(recoveryIdentity()); }), Code::privateDirectoryRequired);
  ::chmod(locked.c_str(), 0700);
}

TEST(RecoveryStoreFilesTests, NetworkFileSystemsAreRefusedThroughTheSeam) {
  RecoveryStoreRoot temp;
  ASSERT_NO_THROW(temp.store().save(recoverySnapshot()));

  const struct {
    const char* name;
    std::optional<uint32_t> type;
    std::optional<Code> error;
  } cases[] = {
      {"ext4", 0xEF53, std::nullopt},
      {"tmpfs", 0x01021994, std::nullopt},
      {"NFS", 0x6969, Code::nonLocalStorage},
      {"CIFS", 0xFF534D42, Code::nonLocalStorage},
      {"SMB2", 0xFE534D42, Code::nonLocalStorage},
      {"9P", 0x01021997, Code::nonLocalStorage},
      {"query fails", std::nullopt, Code::ioFailure},
  };
  for (const auto& c : cases) {
    int queries = 0;
    FileRecoverySnapshotStore store(temp.path(), [&](int) {
      ++queries;
      return c.type;
    });
    EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.snapshots(recoveryIdentity()); }), c.error)
        << c.name;
    EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.save(recoverySnapshot()); }), c.error) << c.name;
    EXPECT_EQ(queries, 2) << c.name;
  }
  // The real query of a local temporary folder.
  files::UniqueFd folder = openDirectory(temp.path());
  auto type = FileRecoverySnapshotStore::queryFileSystemType(folder.get());
  ASSERT_TRUE(type.has_value());
  EXPECT_FALSE(FileRecoverySnapshotStore::isNetworkFileSystem(*type));
}

TEST(RecoveryStoreFilesTests, ReadingRequiresAPrivateRegularFileWithinTheLimit) {
  tessaloom::testing::TempDir temp;
  const fs::path dir = fs::canonical(temp.path());
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::optional<Code> error;
    bool needsRoot = false;
  } cases[] = {
      {"private file", [](const fs::path& f) { writeFile(f, "0123456789abcdef"); }, std::nullopt},
      {"mode 0644",
       [](const fs::path& f) {
         writeFile(f, "abc");
         ::chmod(f.c_str(), 0644);
       },
       Code::privateFileRequired},
      {"second hard link",
       [](const fs::path& f) {
         writeFile(f, "abc");
         fs::create_hard_link(f, f.string() + ".link");
       },
       Code::privateFileRequired},
      {"empty", [](const fs::path& f) { writeFile(f, ""); }, Code::snapshotTooLarge},
      {"one byte over the limit", [](const fs::path& f) { writeFile(f, "0123456789abcdefX"); }, Code::snapshotTooLarge},
      {"symbolic link to a private file",
       [&](const fs::path& f) {
         writeFile(dir / "target", "abc");
         fs::create_symlink(dir / "target", f);
       },
       Code::symlinkDetected},
      {"missing", [](const fs::path&) {}, Code::snapshotNotFound},
      {"directory", [](const fs::path& f) { fs::create_directory(f); }, Code::privateFileRequired},
      {"FIFO", [](const fs::path& f) { ::mkfifo(f.c_str(), 0600); }, Code::privateFileRequired},
      {"owned by another user",
       [](const fs::path& f) {
         writeFile(f, "abc");
         (void)::chown(f.c_str(), kOtherUser, kOtherUser);
       },
       Code::privateFileRequired, true},
  };
  int index = 0;
  for (const auto& c : cases) {
    if (c.needsRoot && !runningAsRoot()) continue;
    const fs::path caseDir = dir / std::to_string(index++);
    fs::create_directory(caseDir);
    c.make(caseDir / "file");
    files::UniqueFd fd = openDirectory(caseDir);
    std::vector<uint8_t> content;
    EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>(
                  [&] { content = FileRecoverySnapshotStore::readPrivateFile("file", fd.get(), 16); }),
              c.error)
        << c.name;
    if (!c.error) {
      EXPECT_EQ(std::string(content.begin(), content.end()), "0123456789abcdef");
    }
  }
}

TEST(RecoveryStoreFilesTests, CreatingNeverReplacesAndLeavesNoTemporary) {
  tessaloom::testing::TempDir temp;
  const fs::path dir = fs::canonical(temp.path());
  files::UniqueFd fd = openDirectory(dir);

  const mode_t previous = ::umask(0277);
  auto created = thrownErrorCase<RecoverySnapshotStoreError>(
      [&] { FileRecoverySnapshotStore::createPrivateFile(bytesOf("first"), "record", fd.get()); });
  ::umask(previous);
  ASSERT_EQ(created, std::nullopt);
  EXPECT_EQ(readFile(dir / "record"), "first");
  EXPECT_EQ(modeOf(dir / "record"), 0600u);

  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>(
                [&] { FileRecoverySnapshotStore::createPrivateFile(bytesOf("second"), "record", fd.get()); }),
            Code::snapshotAlreadyExists);
  EXPECT_EQ(readFile(dir / "record"), "first");

  fs::create_symlink(dir / "nowhere", dir / "link");
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>(
                [&] { FileRecoverySnapshotStore::createPrivateFile(bytesOf("x"), "link", fd.get()); }),
            Code::symlinkDetected);
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"link", "record"}));
}

TEST(RecoveryStoreFilesTests, ReplacingNeedsAnExistingPrivateFile) {
  tessaloom::testing::TempDir temp;
  const fs::path dir = fs::canonical(temp.path());
  files::UniqueFd fd = openDirectory(dir);

  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>(
                [&] { FileRecoverySnapshotStore::replacePrivateFile(bytesOf("x"), "record", fd.get()); }),
            Code::snapshotNotFound);
  EXPECT_TRUE(namesIn(dir).empty());

  writeFile(dir / "record", "old");
  ASSERT_NO_THROW(FileRecoverySnapshotStore::replacePrivateFile(bytesOf("new"), "record", fd.get()));
  EXPECT_EQ(readFile(dir / "record"), "new");
  EXPECT_EQ(modeOf(dir / "record"), 0600u);

  writeFile(dir / "shared", "old");
  ::chmod((dir / "shared").c_str(), 0644);
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>(
                [&] { FileRecoverySnapshotStore::replacePrivateFile(bytesOf("new"), "shared", fd.get()); }),
            Code::privateFileRequired);
  EXPECT_EQ(readFile(dir / "shared"), "old");

  fs::create_symlink(dir / "record", dir / "link");
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>(
                [&] { FileRecoverySnapshotStore::replacePrivateFile(bytesOf("new"), "link", fd.get()); }),
            Code::symlinkDetected);
  EXPECT_EQ(readFile(dir / "record"), "new");
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"link", "record", "shared"}));
}

TEST(RecoveryStoreFilesTests, NameAbsenceTellsLinksFromOtherEntries) {
  tessaloom::testing::TempDir temp;
  const fs::path dir = fs::canonical(temp.path());
  writeFile(dir / "file", "x");
  fs::create_directory(dir / "directory");
  fs::create_symlink(dir / "nowhere", dir / "link");
  files::UniqueFd fd = openDirectory(dir);
  const struct {
    const char* name;
    std::optional<Code> error;
  } cases[] = {
      {"absent", std::nullopt},
      {"file", Code::snapshotAlreadyExists},
      {"directory", Code::snapshotAlreadyExists},
      {"link", Code::symlinkDetected},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>(
                  [&] { FileRecoverySnapshotStore::requireNameAbsent(c.name, fd.get()); }),
              c.error)
        << c.name;
  }
}

// A write interrupted after its temporary was written leaves a ".tmp-" file that no
// listing reads; one interrupted after the link leaves the record with a second link.
// The next write into the directory removes both once they are stale.
TEST(RecoveryStoreFilesTests, InterruptedWritesLeaveOnlyTemporariesTheSweepRemoves) {
  RecoveryStoreRoot temp;
  auto store = temp.store();
  const LayoutRecoverySnapshot first = recoverySnapshot();
  ASSERT_NO_THROW(store.save(first));
  const fs::path device = temp.deviceDirectory();

  const std::string beforeLink = temporaryName();
  writeFile(device / beforeLink, "half a snapshot");
  ageFile(device / beforeLink, 3600);
  const std::string afterLink = temporaryName();
  fs::create_hard_link(device / (first.id.text() + ".json"), device / afterLink);
  ageFile(device / afterLink, 3600);
  const std::string inProgress = temporaryName();
  writeFile(device / inProgress, "being written");
  const std::string foreign = temporaryName();
  writeFile(device / foreign, "not ours");
  ::chmod((device / foreign).c_str(), 0644);
  ageFile(device / foreign, 3600);
  writeFile(device / ".tmp-notes", "x");
  ageFile(device / ".tmp-notes", 3600);

  const std::string rootLeftover = temporaryName();
  writeFile(temp.path() / rootLeftover, "half a receipt");
  ageFile(temp.path() / rootLeftover, 3600);
  EXPECT_TRUE(store.unresolvedWriteReceipts().empty());

  // The record still has the temporary's link.
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.load(first.original.identity, first.id); }),
            Code::privateFileRequired);

  const LayoutRecoverySnapshot second = recoverySnapshot(recoveryState(), {}, first.createdAt + 1);
  ASSERT_NO_THROW(store.save(second));
  EXPECT_EQ(store.snapshots(recoveryIdentity()), (std::vector<LayoutRecoverySnapshot>{first, second}));
  std::vector<std::string> kept{".tmp-notes", foreign, inProgress, first.id.text() + ".json",
                                second.id.text() + ".json"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(namesIn(device), kept);
  ASSERT_NO_THROW(store.recordWriteReceipt(second));
  EXPECT_FALSE(fs::exists(temp.path() / rootLeftover));
}

TEST(RecoveryStoreFilesTests, KilledWriterLeavesOnlyRecordsAndSweepableTemporaries) {
  RecoveryStoreRoot temp;
  auto store = temp.store();
  ASSERT_NO_THROW(store.save(recoverySnapshot()));
  model::DeviceLayoutState large = recoveryState();
  large.iconState = tessaloom::testing::propertyListOfSize(2 * 1024 * 1024);

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    for (int i = 0;; ++i) {
      try {
        store.save(recoverySnapshot(large, {}, 730000000.0 + i));
      } catch (...) {
        ::_exit(1);
      }
      if (i == 0) (void)!::write(ready[1], "x", 1);
    }
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::usleep(20'000);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  // Whatever the moment of the kill: every record reads back, or the only thing in the
  // way is a temporary that the next write removes once it is stale.
  for (const std::string& name : namesIn(temp.deviceDirectory())) {
    if (name.starts_with(".tmp-")) ageFile(temp.deviceDirectory() / name, 3600);
  }
  ASSERT_NO_THROW(store.save(recoverySnapshot()));
  EXPECT_FALSE(hasTemporary(temp.deviceDirectory()));
  std::vector<LayoutRecoverySnapshot> all;
  ASSERT_NO_THROW(all = store.snapshots(recoveryIdentity()));
  EXPECT_EQ(all.size(), namesIn(temp.deviceDirectory()).size());
}
