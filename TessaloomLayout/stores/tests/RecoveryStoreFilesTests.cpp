/*
 * Tests the file store against real directories, permissions, links and processes. The first tests
 * check what the store demands of its path, the next ones drive its private-file functions
 * directly, and the last ones leave or provoke interrupted writes and look at what remains. For
 * the interruptions a writer runs in a forked child, which is killed either at a random moment or,
 * through a seccomp filter and ptrace, just before a chosen system call. The parent then lists the
 * store, repeats the write and checks that leftovers are swept. Helpers that change the identity
 * or install the filter work in a child, because neither can be undone.
 */
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <variant>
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

// Any user other than root serves here. The tests give files to this ID, or run as it, when they
// have the privileges of root.
constexpr uid_t kOtherUser = 65534;

// Root passes permission checks that stop other users, and only a privileged process may give
// files away, so several tests take another course or are skipped depending on this.
bool runningAsRoot() { return ::geteuid() == 0; }

// A failed open is recorded without ending the test, and the invalid descriptor is still returned,
// so a caller may show further failures that follow from this one.
files::UniqueFd openDirectory(const fs::path& path) {
  files::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) ADD_FAILURE() << "cannot open " << path;
  return fd;
}

// Directory iteration has no defined order. Sorting lets the tests compare the result with a
// literal list, and a caller that builds its own list has to sort it as well.
std::vector<std::string> namesIn(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Goes by the prefix alone, so it would also count a name such as .tmp-notes, which the sweep
// leaves in place.
bool hasTemporary(const fs::path& directory) {
  for (const std::string& name : namesIn(directory)) {
    if (name.starts_with(".tmp-")) return true;
  }
  return false;
}

// Uses lstat, so for a symbolic link it would report the link itself. The mask 07777 drops the
// file type and keeps the permission bits along with setuid, setgid and sticky, so an unwanted
// special bit would show up in a comparison with 0600.
mode_t modeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Returns a view and copies nothing. When it is passed a literal, the temporary string lives until
// the end of the full expression, which covers the store call but would not cover a span kept in a
// variable.
std::span<const uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Prefix and UUID together make a name the sweep recognises; the tests use it to plant leftovers
// as an interrupted write would.
std::string temporaryName() { return ".tmp-" + crypto::Uuid::random().text(); }

// Runs `call` without the privileges of root: in a child that takes the identity of
// another user when the tests run as root, in this process otherwise.
std::optional<Code> storeErrorWithoutPrivileges(const std::function<void()>& call) {
  // Without root there is nothing to give up, and the call can run here, with its effects on this
  // process's memory intact.
  if (!runningAsRoot()) return thrownErrorCase<RecoverySnapshotStoreError>(call);
  // The child works on a copy of the memory, so test failures recorded in it would be lost. The
  // exit status is its one channel back: 0 for no error, 1 plus the code for a store error, 100
  // when the privileges could not be dropped and 101 for any other exception.
  pid_t child = ::fork();
  if (child == 0) {
    int status = 100;
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. If one step fails, the rest are skipped and the status stays 100, so the call does
    // not run with too many rights.
    if (::setgroups(0, nullptr) == 0 && ::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0) {
      try {
        call();
        status = 0;
      } catch (const RecoverySnapshotStoreError& error) {
        // The added 1 keeps a code whose value is 0 apart from success. A code with value 4 leaves
        // as status 5 and is turned back into 4 by the parent.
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
  // Empty is also what a call without an error returns; for 100 and above the expectation just
  // before has already marked the test as failed.
  if (code == 0 || code >= 100) return std::nullopt;
  return static_cast<Code>(code - 1);
}

// Installs a system-call filter in this process that hands every call that can change
// what is on disk (creating, writing, flushing, renaming, linking or removing a file or
// directory) to the tracer before it is made; a crash anywhere between two of them
// leaves the disk as a crash just before the next one does. Without `exclusiveRename`,
// renameat2 fails with EINVAL instead, as on a file system that cannot rename without
// replacing. False when the filter cannot be installed.
bool traceCallsThatChangeTheDisk(bool exclusiveRename) {
  // The calls at which a kill makes sense. renameat2 and openat are missing because they need
  // rules of their own below. If the store starts to change the disk through some other call, it
  // has to be added here, or the kills will pass over that step unnoticed.
  const uint32_t traced[] = {SYS_mkdirat, SYS_fchmod, SYS_write, SYS_fsync, SYS_linkat, SYS_renameat, SYS_unlinkat};
  constexpr size_t kTraced = std::size(traced);
  // Where the program goes: after the comparisons of the call number, the flags of an
  // openat (its third argument, low half), then the three outcomes.
  constexpr size_t kOpenCheck = 3 + kTraced;
  // With seven traced calls the program has 15 instructions: the load at 0, renameat2 at 1, the
  // traced calls at 2 to 8, openat at 9, the flag check at 10 and 11, then allow at 12, trace at
  // 13 and rename at 14.
  constexpr size_t kAllow = kOpenCheck + 2;
  constexpr size_t kTrace = kAllow + 1;
  constexpr size_t kRename = kTrace + 1;
  // A filter loads 32 bits at a time, while the arguments are 64-bit values. The arguments start
  // at byte 16, so the third one starts at 32; its low half is there on a little-endian machine
  // and at 36 on a big-endian one.
  constexpr uint32_t kOpenFlags = offsetof(seccomp_data, args) + 2 * sizeof(uint64_t) +
                                  (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : sizeof(uint32_t));
  std::vector<sock_filter> program;
  // A jump from the instruction being added counts the instructions it skips.
  const auto jumpTo = [&](size_t target) { return static_cast<uint8_t>(target - program.size() - 1); };
  // Loads the number of the system call into the accumulator, where the comparisons that follow
  // expect it.
  program.push_back({BPF_LD | BPF_W | BPF_ABS, 0, 0, offsetof(seccomp_data, nr)});
  program.push_back({BPF_JMP | BPF_JEQ | BPF_K, jumpTo(kRename), 0, SYS_renameat2});
  // A match jumps to the trace outcome; the 0 for a mismatch falls through to the next comparison.
  for (const uint32_t call : traced) program.push_back({BPF_JMP | BPF_JEQ | BPF_K, jumpTo(kTrace), 0, call});
  // openat has to be compared last, since the next instruction overwrites the call number with the
  // flags. Any call that is not openat skips 12 - 9 - 1 = 2 instructions and is allowed.
  program.push_back({BPF_JMP | BPF_JEQ | BPF_K, 0, jumpTo(kAllow), SYS_openat});
  program.push_back({BPF_LD | BPF_W | BPF_ABS, 0, 0, kOpenFlags});
  // Opening a file that exists changes nothing on disk, so an openat counts as a step only when
  // O_CREAT is among its flags.
  program.push_back({BPF_JMP | BPF_JSET | BPF_K, jumpTo(kTrace), jumpTo(kAllow), O_CREAT});
  program.push_back({BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW});
  program.push_back({BPF_RET | BPF_K, 0, 0, SECCOMP_RET_TRACE});
  // The low 16 bits of the filter's result carry the error number. In this mode the kernel does
  // not run renameat2 and returns EINVAL, which drives the store into its way of writing for file
  // systems without an exclusive rename.
  program.push_back({BPF_RET | BPF_K, 0, 0, exclusiveRename ? SECCOMP_RET_TRACE : SECCOMP_RET_ERRNO | EINVAL});
  // Ties the constants to the program as built. An instruction added without adjusting them would
  // send the jumps to the wrong outcome.
  EXPECT_EQ(program.size(), kRename + 1);
  sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  // An unprivileged process may install a filter only after it has set no_new_privs, so that call
  // comes first. Neither can be taken back, which is why this runs in a child about to be
  // discarded.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Finished and killed are the two results a test can work with. With cannotTrace the child was
// refused PTRACE_TRACEME, and the test is skipped; failed stands for the other ways the run can go
// wrong, including an exception from the write.
enum class Ending { finished, killed, failed, cannotTrace };

// Runs `write` in a child process that this one traces, and kills the child with SIGKILL
// as it is about to make its call number `stopAt` (from 0) that can change the disk: the
// disk is left as a crash at that step leaves it. `finished` when `write` returned before
// making that call.
Ending writeKilledAtStep(const std::function<void()>& write, int stopAt, bool exclusiveRename) {
  const pid_t child = ::fork();
  if (child == 0) {
    // The exit statuses tell the parent how far the child came: 3 when tracing is refused, 2 when
    // the filter cannot be installed, 1 when the write throws and 0 when it returns.
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(3);
    if (!traceCallsThatChangeTheDisk(exclusiveRename)) ::_exit(2);
    ::raise(SIGSTOP);
    try {
      write();
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  // The child stops itself with SIGSTOP after installing the filter and before writing. This first
  // wait returns at that stop, or at the exit if the setup failed.
  if (::waitpid(child, &status, 0) != child) return Ending::failed;
  if (WIFEXITED(status)) return WEXITSTATUS(status) == 3 ? Ending::cannotTrace : Ending::failed;
  // The options must be set while the child is still held at its SIGSTOP. Without
  // PTRACE_O_TRACESECCOMP the traced calls would fail with ENOSYS instead of stopping.
  // PTRACE_O_EXITKILL ends the child if this process dies first.
  if (!WIFSTOPPED(status) ||
      ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESECCOMP | PTRACE_O_EXITKILL) != 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return Ending::failed;
  }
  int steps = 0;
  // Starting from 0 drops the SIGSTOP the child raised for the setup; delivering it would only
  // stop the child again.
  int pendingSignal = 0;
  while (true) {
    if (::ptrace(PTRACE_CONT, child, nullptr, pendingSignal) != 0) break;
    pendingSignal = 0;
    if (::waitpid(child, &status, 0) != child) break;
    if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? Ending::finished : Ending::failed;
    if (WIFSIGNALED(status)) return Ending::failed;
    // A stop caused by the filter puts SIGTRAP in the low byte of status >> 8 and the event number
    // in the byte above it. Other stops are ordinary signals on their way to the child.
    if (status >> 8 != (SIGTRAP | (PTRACE_EVENT_SECCOMP << 8))) {
      pendingSignal = WSTOPSIG(status);  // a signal of the child's own, passed on
      continue;
    }
    // The count starts at 0 and goes up after the comparison. With stopAt 2, the calls numbered 0
    // and 1 are carried out and the child dies at the third, which is not made. The wait after the
    // kill makes sure the child is gone before the caller looks at the disk.
    if (steps++ == stopAt) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return Ending::killed;
    }
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  // Reached through the breaks above, when ptrace or waitpid itself fails; the child is killed and
  // collected so that it does not outlive the test.
  return Ending::failed;
}

// What the listings of a store hold, or the error that stopped one of them.
struct Listings {
  std::vector<LayoutRecoverySnapshot> snapshots;
  std::vector<stores::LayoutWriteOperationReceipt> unresolved;
  // Compares both lists element by element and in order, which is how the kill test decides
  // whether a write took effect.
  bool operator==(const Listings&) const = default;
};

// An error from the first listing keeps the second from running, so the code returned belongs to
// the first one that failed. Exceptions of other types pass through to the test.
std::variant<Listings, Code> listingsOf(FileRecoverySnapshotStore& store) {
  try {
    return Listings{store.snapshots(recoveryIdentity()), store.unresolvedWriteReceipts()};
  } catch (const RecoverySnapshotStoreError& error) {
    return error.errorCase();
  }
}

}  // namespace

TEST(RecoveryStoreFilesTests, RootMustBeAnAbsolutePathOtherThanTheFileSystemRoot) {
  // The list mixes spellings of the file system root, among them /tmp/.., which names it only once
  // the dots are resolved, with an empty path and relative ones. Reading and saving must both
  // refuse them.
  for (const char* root : {"/", "//", "/tmp/..", "", "relative/Recovery", "./Recovery"}) {
    FileRecoverySnapshotStore store{fs::path(root)};
    EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.snapshots(recoveryIdentity()); }),
              Code::invalidRoot)
        << root;
    EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.save(recoverySnapshot()); }), Code::invalidRoot)
        << root;
  }
  // The length 8 keeps the zero byte and the b behind it in the string. Taken as a C string the
  // path would end at /tmp/a and name a different place.
  FileRecoverySnapshotStore withNul{fs::path(std::string("/tmp/a\0b", 8))};
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { withNul.unresolvedWriteReceipts(); }), Code::invalidRoot);
}

TEST(RecoveryStoreFilesTests, RootBelowAMissingFolderReadsAsEmptyAndIsNeverCreatedBySave) {
  RecoveryStoreRoot temp;
  // Two levels are missing, the root and the folder that should hold it. The store may create the
  // first but not the second.
  FileRecoverySnapshotStore store{temp.folder() / "missing" / "Recovery"};
  EXPECT_TRUE(store.snapshots(recoveryIdentity()).empty());
  EXPECT_TRUE(store.unresolvedWriteReceipts().empty());
  EXPECT_FALSE(store.initialReadSnapshot(recoveryIdentity(), "capture").has_value());
  EXPECT_EQ(
      thrownErrorCase<RecoverySnapshotStoreError>([&] { store.load(recoveryIdentity(), crypto::Uuid::random()); }),
      Code::snapshotNotFound);
  // Reads treat the missing path as an empty store, but a save has nowhere to put its record and
  // must say so. The check after it shows that the failed save left no folder behind.
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.save(recoverySnapshot()); }), Code::ioFailure);
  EXPECT_FALSE(fs::exists(temp.folder() / "missing"));
}

TEST(RecoveryStoreFilesTests, FirstSaveCreatesPrivateDirectoriesAndFilesWhateverTheUmask) {
  RecoveryStoreRoot temp;
  // A umask of 0 removes no permission bits, so the modes 0700 and 0600 found below must come from
  // the store itself.
  const mode_t previous = ::umask(0);
  const LayoutRecoverySnapshot snapshot = recoverySnapshot();
  // The error is kept and asserted only after the umask is back. An ASSERT here would leave the
  // function and let the changed umask reach later tests.
  auto error = thrownErrorCase<RecoverySnapshotStoreError>([&] { temp.store().save(snapshot); });
  ::umask(previous);
  ASSERT_EQ(error, std::nullopt);
  EXPECT_EQ(modeOf(temp.path()), 0700u);
  EXPECT_EQ(modeOf(temp.deviceDirectory()), 0700u);
  EXPECT_EQ(modeOf(temp.deviceDirectory() / (snapshot.id.text() + ".json")), 0600u);
  // The exact list also proves that a completed save leaves no temporary next to the record.
  EXPECT_EQ(namesIn(temp.deviceDirectory()), std::vector<std::string>{snapshot.id.text() + ".json"});
}

TEST(RecoveryStoreFilesTests, SymbolicLinksOnThePathAreRefused) {
  RecoveryStoreRoot temp;
  // The store object is made before its parent folder exists; the path is first examined when a
  // call needs it.
  FileRecoverySnapshotStore real{temp.folder() / "real" / "Recovery"};
  fs::create_directory(temp.folder() / "real");
  ASSERT_NO_THROW(real.save(recoverySnapshot()));

  fs::create_directory_symlink(temp.folder() / "real" / "Recovery", temp.folder() / "linked-root");
  fs::create_directory_symlink(temp.folder() / "real", temp.folder() / "linked-parent");
  // One path ends in a link and the other has a link in the middle. Checking the last component
  // alone would miss the second.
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
  // The link needs a valid private directory as its target, so that the link itself is the only
  // reason to refuse it.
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
  // Group and others may only read the root at 0755, yet that is enough to refuse it, for reading
  // as well as for saving.
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.snapshots(recoveryIdentity()); }),
            Code::privateDirectoryRequired);
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.save(recoverySnapshot()); }),
            Code::privateDirectoryRequired);
  ::chmod(temp.path().c_str(), 0700);

  ::chmod(temp.deviceDirectory().c_str(), 0750);
  // The root is private again at this point, so the refusal has to come from the device directory
  // below it.
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.snapshots(recoveryIdentity()); }),
            Code::privateDirectoryRequired);
  ::chmod(temp.deviceDirectory().c_str(), 0700);
  // With the modes repaired the same store object works again, so the outcome of the check is not
  // remembered between calls. The count of 1 shows that the refused save added nothing.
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
  // The mode stays as the store made it; the owner alone is wrong.
  ASSERT_EQ(::chown(temp.path().c_str(), kOtherUser, kOtherUser), 0);
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.snapshots(recoveryIdentity()); }),
            Code::privateDirectoryRequired);
  // The root goes back to its owner first, so the next refusal can only concern the device
  // directory.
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
  // Root would pass through a folder of mode 0, so the listing runs without privileges. A denied
  // lookup is reported as a missing private directory and not as an I/O failure.
  EXPECT_EQ(storeErrorWithoutPrivileges([&] { store.snapshots(recoveryIdentity()); }), Code::privateDirectoryRequired);
  ::chmod(locked.c_str(), 0700);
}

// A folder above the store that may be passed through but not listed (a home folder of
// mode 0711, a common hardening) is no obstacle: the store saves and reads beneath it.
TEST(RecoveryStoreFilesTests, AFolderAboveThatCanOnlyBePassedThroughIsNoObstacle) {
  RecoveryStoreRoot temp;
  const fs::path home = temp.folder() / "home";
  const fs::path user = home / "user";
  fs::create_directories(user);
  ASSERT_EQ(::chmod(user.c_str(), 0700), 0);
  if (runningAsRoot()) {
    // The store's user is another: a user's folder in root's /home.
    ASSERT_EQ(::chown(user.c_str(), kOtherUser, kOtherUser), 0);
    // The other user has to get through this folder and the next one to reach its own. Mode 0711
    // grants the right to pass but not to list, which is the situation under test.
    ASSERT_EQ(::chmod(temp.folder().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(home.c_str(), 0711), 0);
  } else {
    // Not even its owner may list it.
    ASSERT_EQ(::chmod(home.c_str(), 0311), 0);
  }
  FileRecoverySnapshotStore store{user / "Recovery"};
  // Save and listing share one call, so when the tests run as root both happen in the same child
  // and under the same identity.
  EXPECT_EQ(storeErrorWithoutPrivileges([&] {
              store.save(recoverySnapshot());
              // The child can report nothing but a store error, so a wrong count is turned into
              // one. The code ioFailure then differs from the empty result expected here.
              if (store.snapshots(recoveryIdentity()).size() != 1) throw RecoverySnapshotStoreError(Code::ioFailure);
            }),
            std::nullopt);
  ::chmod(home.c_str(), 0700);
  ::chmod(temp.folder().c_str(), 0700);
}

TEST(RecoveryStoreFilesTests, NetworkFileSystemsAreRefusedThroughTheSeam) {
  RecoveryStoreRoot temp;
  ASSERT_NO_THROW(temp.store().save(recoverySnapshot()));

  const struct {
    const char* name;
    // What the replaced query answers; empty stands for a query that failed, which must be an
    // error and not count as local storage.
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
    // The store takes the query as its second argument, so a type can be simulated without
    // mounting such a file system. The lambda refers to variables of this iteration, which the
    // store does not outlive.
    FileRecoverySnapshotStore store(temp.path(), [&](int) {
      ++queries;
      return c.type;
    });
    EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.snapshots(recoveryIdentity()); }), c.error)
        << c.name;
    EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.save(recoverySnapshot()); }), c.error) << c.name;
    // One listing and one save make two queries, also where the first was refused: the type is
    // asked for once per operation and not remembered.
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
    // Creates the entry at the given path. For the FIFO row the order of the store's steps
    // matters: an ordinary blocking open for reading would wait for a writer, and the test would
    // hang instead of failing.
    std::function<void(const fs::path&)> make;
    std::optional<Code> error;
    // Rows that leave this out get false. Only the row that gives its file to another user sets
    // it, since that needs root.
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
         // The link lies beside the file and raises its link count to 2. The mode and the owner
         // are still right, so the count is what gets the file refused.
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
    // Each case gets its own directory, so the name file can be used again and leftovers such as
    // the extra link stay apart.
    const fs::path caseDir = dir / std::to_string(index++);
    fs::create_directory(caseDir);
    c.make(caseDir / "file");
    files::UniqueFd fd = openDirectory(caseDir);
    std::vector<uint8_t> content;
    // The limit is 16 bytes and is itself allowed: the 16 characters of the first row are read, 17
    // are refused, and an empty file is refused with the same code.
    EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>(
                  [&] { content = FileRecoverySnapshotStore::readPrivateFile("file", fd.get(), 16); }),
              c.error)
        << c.name;
    // The one row without an error writes exactly this text, so it must come back whole at the
    // full limit.
    if (!c.error) {
      EXPECT_EQ(std::string(content.begin(), content.end()), "0123456789abcdef");
    }
  }
}

TEST(RecoveryStoreFilesTests, CreatingNeverReplacesAndLeavesNoTemporary) {
  tessaloom::testing::TempDir temp;
  const fs::path dir = fs::canonical(temp.path());
  files::UniqueFd fd = openDirectory(dir);

  // This umask takes away the owner's write bit too: a file created with 0600 would end up as 0600
  // & ~0277 = 0400. Finding 0600 below means the mode is set apart from the creation.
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

  // The link points to nothing. A create that followed it would make the file nowhere, which is
  // why its absence is checked as well as the error.
  fs::create_symlink(dir / "nowhere", dir / "link");
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>(
                [&] { FileRecoverySnapshotStore::createPrivateFile(bytesOf("x"), "link", fd.get()); }),
            Code::symlinkDetected);
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  // The two refused attempts must have cleaned up too, since a temporary of theirs would appear in
  // this list.
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"link", "record"}));
}

TEST(RecoveryStoreFilesTests, ReplacingNeedsAnExistingPrivateFile) {
  tessaloom::testing::TempDir temp;
  const fs::path dir = fs::canonical(temp.path());
  files::UniqueFd fd = openDirectory(dir);

  // Replacing does not fall back to creating, and the directory must still be empty afterwards.
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>(
                [&] { FileRecoverySnapshotStore::replacePrivateFile(bytesOf("x"), "record", fd.get()); }),
            Code::snapshotNotFound);
  EXPECT_TRUE(namesIn(dir).empty());

  writeFile(dir / "record", "old");
  ASSERT_NO_THROW(FileRecoverySnapshotStore::replacePrivateFile(bytesOf("new"), "record", fd.get()));
  EXPECT_EQ(readFile(dir / "record"), "new");
  EXPECT_EQ(modeOf(dir / "record"), 0600u);

  // A file others can read is refused as the target, and its old content has to survive the
  // refusal.
  writeFile(dir / "shared", "old");
  ::chmod((dir / "shared").c_str(), 0644);
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>(
                [&] { FileRecoverySnapshotStore::replacePrivateFile(bytesOf("new"), "shared", fd.get()); }),
            Code::privateFileRequired);
  EXPECT_EQ(readFile(dir / "shared"), "old");

  // The link leads to a file that may itself be replaced, so following it would succeed and change
  // record; the content check below would show that.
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
  // The target does not exist. A check that followed the link would take the name for free,
  // whereas the expected answer is symlinkDetected.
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
  // An hour makes the leftover stale. Without this it would look like a write still going on and
  // would be kept, as the file inProgress is.
  ageFile(device / beforeLink, 3600);
  const std::string afterLink = temporaryName();
  // Both names now lead to the same file, so the record has two links, as after a write that
  // stopped before removing its temporary.
  fs::create_hard_link(device / (first.id.text() + ".json"), device / afterLink);
  ageFile(device / afterLink, 3600);
  const std::string inProgress = temporaryName();
  writeFile(device / inProgress, "being written");
  // Stale and rightly named, but with mode 0644, which the store does not give its files. The
  // sweep has to leave it alone.
  const std::string foreign = temporaryName();
  writeFile(device / foreign, "not ours");
  ::chmod((device / foreign).c_str(), 0644);
  ageFile(device / foreign, 3600);
  // Private in name only: it has the prefix but no UUID after it, so the sweep must not take it
  // however old it is.
  writeFile(device / ".tmp-notes", "x");
  ageFile(device / ".tmp-notes", 3600);

  const std::string rootLeftover = temporaryName();
  writeFile(temp.path() / rootLeftover, "half a receipt");
  ageFile(temp.path() / rootLeftover, 3600);
  // Receipts are kept in the root, so this listing meets the half-written leftover there and must
  // pass over it.
  EXPECT_TRUE(store.unresolvedWriteReceipts().empty());

  // The record still has the temporary's link.
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.load(first.original.identity, first.id); }),
            Code::privateFileRequired);

  // One second later than the first, which fixes the order of the two in the listing below.
  const LayoutRecoverySnapshot second = recoverySnapshot(recoveryState(), {}, first.createdAt + 1);
  ASSERT_NO_THROW(store.save(second));
  EXPECT_EQ(store.snapshots(recoveryIdentity()), (std::vector<LayoutRecoverySnapshot>{first, second}));
  // What has to survive the sweep: the file with a foreign name, the one with a foreign mode, the
  // recent temporary and both records. The two stale temporaries must be gone.
  std::vector<std::string> kept{".tmp-notes", foreign, inProgress, first.id.text() + ".json",
                                second.id.text() + ".json"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(namesIn(device), kept);
  // Recording a receipt writes into the root, and that write is what must clear the stale leftover
  // there.
  ASSERT_NO_THROW(store.recordWriteReceipt(second));
  EXPECT_FALSE(fs::exists(temp.path() / rootLeftover));
}

// A write that linked its record and was interrupted before it unlinked the temporary
// (where the file system cannot rename without replacing, or by an earlier version) left
// the record with a second link, which every read refuses. The next save removes such a
// temporary at once, in the root as well, since an Apply saves its snapshot before it
// reads the receipts; a temporary with a single link may still be being written and stays.
TEST(RecoveryStoreFilesTests, SecondLinkOfAnInterruptedWriteGoesWithTheNextSave) {
  RecoveryStoreRoot temp;
  auto store = temp.store();
  const LayoutRecoverySnapshot first = recoverySnapshot();
  ASSERT_NO_THROW(store.save(first));
  ASSERT_NO_THROW(store.recordWriteReceipt(first));
  const fs::path device = temp.deviceDirectory();
  const std::string receiptLink = temporaryName();
  // A receipt is named after its snapshot with the ending .operation and lies in the root, not in
  // the device directory.
  fs::create_hard_link(temp.path() / (first.id.text() + ".operation"), temp.path() / receiptLink);
  const std::string snapshotLink = temporaryName();
  fs::create_hard_link(device / (first.id.text() + ".json"), device / snapshotLink);
  const std::string inProgress = temporaryName();
  writeFile(temp.path() / inProgress, "being written");

  // Both listings are refused before the save, which proves that the planted links really stand in
  // the way and that the save below is what clears them.
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.unresolvedWriteReceipts(); }),
            Code::privateFileRequired);
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.snapshots(recoveryIdentity()); }),
            Code::privateFileRequired);

  const LayoutRecoverySnapshot second = recoverySnapshot(recoveryState(), {}, first.createdAt + 1);
  // Nothing was aged here, so the two links must go because of their link count. The single-link
  // file in the root is just as recent and has to stay.
  ASSERT_NO_THROW(store.save(second));
  const stores::LayoutWriteOperationReceipt receipt{first.id, model::deviceNamespace(recoveryIdentity())};
  EXPECT_EQ(store.unresolvedWriteReceipts(), std::vector<stores::LayoutWriteOperationReceipt>{receipt});
  EXPECT_EQ(store.snapshots(recoveryIdentity()), (std::vector<LayoutRecoverySnapshot>{first, second}));
  EXPECT_FALSE(fs::exists(temp.path() / receiptLink));
  EXPECT_FALSE(fs::exists(device / snapshotLink));
  EXPECT_TRUE(fs::exists(temp.path() / inProgress));
}

TEST(RecoveryStoreFilesTests, KilledWriterLeavesOnlyRecordsAndSweepableTemporaries) {
  RecoveryStoreRoot temp;
  auto store = temp.store();
  ASSERT_NO_THROW(store.save(recoverySnapshot()));
  model::DeviceLayoutState large = recoveryState();
  // A large icon state makes each write last longer, so that the kill is more likely to land in
  // the middle of one.
  large.iconState = tessaloom::testing::propertyListOfSize(2 * 1024 * 1024);

  // The pipe lets the child report that its first save is done. Killing it earlier could leave
  // nothing to examine.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    // The loop ends only through the kill or through a failed save, so the child never returns
    // into the test framework. Each round moves the creation time on by a second.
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
  // Blocks until the child has saved once. This process has closed its own writing end, so if the
  // child dies first, the read returns 0 and the assertion fails instead of waiting forever.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::usleep(20'000);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child whose save failed would have exited with 1; dying by the signal proves it was still
  // saving.
  ASSERT_TRUE(WIFSIGNALED(status));

  // Whatever the moment of the kill: every record reads back, or the only thing in the
  // way is a temporary that the next write removes once it is stale.
  for (const std::string& name : namesIn(temp.deviceDirectory())) {
    // Ageing the leftovers stands in for the time that would have to pass before the next save may
    // remove them.
    if (name.starts_with(".tmp-")) ageFile(temp.deviceDirectory() / name, 3600);
  }
  ASSERT_NO_THROW(store.save(recoverySnapshot()));
  EXPECT_FALSE(hasTemporary(temp.deviceDirectory()));
  std::vector<LayoutRecoverySnapshot> all;
  ASSERT_NO_THROW(all = store.snapshots(recoveryIdentity()));
  // As many snapshots as files: nothing in the directory is left unread, and no partial record is
  // hidden by the listing.
  EXPECT_EQ(all.size(), namesIn(temp.deviceDirectory()).size());
}

// A writer killed at each step of its write, each time in a new child: right after the
// kill every listing succeeds and holds the old records or the new one, and writing the
// same record again either succeeds (it was not there) or finds it there. Where the file
// system cannot rename without replacing, records are linked and the temporary unlinked:
// a kill between the two leaves a record with a second link, which the listings refuse
// until the next write into its directory removes that link.
TEST(RecoveryStoreFilesTests, WriterKilledAtEachStepLeavesEveryListingReadable) {
  using Prepare = std::function<LayoutRecoverySnapshot(FileRecoverySnapshotStore&, double)>;
  using Write = std::function<void(FileRecoverySnapshotStore&, const LayoutRecoverySnapshot&)>;
  // The three preparations build on one another: a snapshot not yet saved, one that is saved, and
  // one that also has a write receipt. Each brings the store to the point where the write under
  // test is the next step.
  const Prepare unsaved = [](FileRecoverySnapshotStore&, double createdAt) {
    return recoverySnapshot(recoveryState(), {}, createdAt);
  };
  const Prepare saved = [&](FileRecoverySnapshotStore& store, double createdAt) {
    LayoutRecoverySnapshot snapshot = unsaved(store, createdAt);
    store.save(snapshot);
    return snapshot;
  };
  const Prepare recorded = [&](FileRecoverySnapshotStore& store, double createdAt) {
    LayoutRecoverySnapshot snapshot = saved(store, createdAt);
    store.recordWriteReceipt(snapshot);
    return snapshot;
  };
  const Write save = [](FileRecoverySnapshotStore& store, const LayoutRecoverySnapshot& s) { store.save(s); };
  const Write record = [](FileRecoverySnapshotStore& store, const LayoutRecoverySnapshot& s) {
    store.recordWriteReceipt(s);
  };
  const Write resolve = [](FileRecoverySnapshotStore& store, const LayoutRecoverySnapshot& s) {
    store.resolveWriteReceipt(s);
  };
  const struct {
    const char* name;
    // Passed on to the filter. With false, renameat2 fails and the store has to link its record
    // into place, which adds the step where a record has two links.
    bool exclusiveRename;
    Prepare prepare;  // run in this process: the snapshot of the write, with what it needs
    Write write;
  } runs[] = {
      {"save", true, unsaved, save},
      {"record a write receipt", true, saved, record},
      {"resolve a write receipt", true, recorded, resolve},
      {"save without an exclusive rename", false, unsaved, save},
  };

  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    RecoveryStoreRoot temp;
    auto store = temp.store();
    ASSERT_NO_THROW(store.save(recoverySnapshot()));
    // Counts the kills after which a listing was refused. With linking there must be exactly one
    // such step, and with an exclusive rename none.
    int refusedListings = 0;
    bool finished = false;
    // Each round lets the writer get one call further, until it returns before reaching the chosen
    // one. A write with five such calls would be killed with stopAt 0 to 4 and finish with 5, so
    // no step is left out.
    for (int stopAt = 0; !finished; ++stopAt) {
      ASSERT_LT(stopAt, 100) << "the write never finished";
      // A new snapshot for each round, since the one from the round before has been written by now
      // and would be refused.
      const LayoutRecoverySnapshot snapshot = run.prepare(store, 730000000.0 + stopAt);
      // The state to compare with. It has to be taken after the preparation, which itself adds
      // records, and before the child starts.
      const std::variant<Listings, Code> before = listingsOf(store);
      ASSERT_TRUE(std::holds_alternative<Listings>(before)) << "at step " << stopAt;

      const Ending ending = writeKilledAtStep([&] { run.write(store, snapshot); }, stopAt, run.exclusiveRename);
      if (ending == Ending::cannotTrace) GTEST_SKIP() << "this system does not let a process trace its child";
      ASSERT_TRUE(ending == Ending::killed || ending == Ending::finished) << "at step " << stopAt;
      finished = ending == Ending::finished;

      const std::variant<Listings, Code> afterKill = listingsOf(store);
      // The repeat runs in this process, without filter or kill, as the next run of the program
      // would after a crash.
      const std::optional<Code> again =
          thrownErrorCase<RecoverySnapshotStoreError>([&] { run.write(store, snapshot); });
      const std::variant<Listings, Code> done = listingsOf(store);

      // The kill fell between linking the record and unlinking its temporary. The record is
      // already in place, so the repeat has to report that it exists, yet the same attempt must
      // clear the second link, as the final listing shows.
      if (std::holds_alternative<Code>(afterKill)) {
        EXPECT_FALSE(run.exclusiveRename) << "a listing fails after a kill at step " << stopAt;
        EXPECT_EQ(std::get<Code>(afterKill), Code::privateFileRequired) << "at step " << stopAt;
        EXPECT_EQ(again, Code::snapshotAlreadyExists) << "at step " << stopAt;
        ++refusedListings;
      } else if (afterKill == before) {
        // The listings are as before, so the write had not taken effect. That is allowed only
        // after a kill; the repeat must then succeed and change the listings.
        EXPECT_FALSE(finished);
        EXPECT_EQ(again, std::nullopt) << "at step " << stopAt;
        EXPECT_NE(done, before) << "at step " << stopAt;
      } else {
        // The write had taken effect before the kill, or had finished. The repeat must be refused
        // and leave the listings as they are; this holds for resolving a receipt too.
        EXPECT_EQ(afterKill, done) << "at step " << stopAt;
        EXPECT_EQ(again, Code::snapshotAlreadyExists) << "at step " << stopAt;
      }
      ASSERT_TRUE(std::holds_alternative<Listings>(done))
          << "a listing still fails after writing again, step " << stopAt;
    }
    // The kills reach the moment between linking a record and unlinking its temporary,
    // where there is one.
    EXPECT_EQ(refusedListings, run.exclusiveRename ? 0 : 1);

    // Kills after the temporary was created left it behind; the next write removes it
    // once it is stale.
    int leftovers = 0;
    // Both directories are searched, because snapshots are written to the device directory and
    // receipts to the root.
    for (const fs::path& directory : {temp.path(), temp.deviceDirectory()}) {
      for (const std::string& name : namesIn(directory)) {
        if (!name.starts_with(".tmp-")) continue;
        ++leftovers;
        ageFile(directory / name, 3600);
      }
    }
    // Without any leftover the sweep below would have nothing to prove. A count above 0 shows that
    // some kills came after a temporary was created.
    EXPECT_GT(leftovers, 0);
    // Later than the times used in the rounds, which start at 730000000 and go up by at most 99.
    const LayoutRecoverySnapshot last = recoverySnapshot(recoveryState(), {}, 740000000.0);
    ASSERT_NO_THROW(store.save(last));
    // The save takes care of the device directory, and the receipt is the write into the root, so
    // after both neither directory may hold a temporary.
    ASSERT_NO_THROW(store.recordWriteReceipt(last));
    EXPECT_FALSE(hasTemporary(temp.path()));
    EXPECT_FALSE(hasTemporary(temp.deviceDirectory()));
  }
}
