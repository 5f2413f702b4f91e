/*
 * Runs the file helpers against a real temporary directory and checks both what they report and
 * what they leave on disk. Most tests prepare files, links or directories by path, call a helper
 * through an open directory descriptor, and turn a thrown FileError into its code name for
 * comparison. They then list the directory or read modes back, so a stray temporary or a changed
 * bystander fails the test too. The later tests drive TemporaryFile step by step: create, write,
 * sync, then place by rename or link. Tests that change the umask do so for the whole process and
 * restore it on leaving the scope.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "platform/files/PrivateFiles.h"
#include "test-support/TempDir.h"
#include "test-support/ThrownError.h"

using namespace tessaloom::files;
using tessaloom::testing::TempDir;
using tessaloom::testing::thrownErrorCase;
namespace fs = std::filesystem;

namespace {

// Serves as an owner other than the process itself. The tests that use it run only as root, whose
// id is 0, so the two differ.
constexpr uid_t kForeignUid = 65534;

// The result is a view and owns nothing, so the text must outlive it. Passing a temporary string
// inside a call is fine, because it lives until the full expression ends.
std::span<const uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string textOf(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// lstat reports on a link itself instead of its target. The mask keeps the set-id and sticky bits
// as well as the permissions, so a stray special bit breaks a comparison with 0600.
mode_t modeOf(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("lstat " + path.string());
  return st.st_mode & 07777;
}

// The iterator leaves out only "." and "..", so a forgotten temporary with a leading dot shows up.
// A set makes the comparison independent of directory order.
std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// The code a call fails with, or "ok".
std::string outcome(const std::function<void()>& call) {
  const auto error = thrownErrorCase<FileError>(call);
  return error ? fileErrorCodeName(*error) : "ok";
}
std::string name(FileErrorCode code) { return fileErrorCodeName(code); }

// Setting the umask is the only way to read it, so the constructor keeps the value it displaced
// and the destructor puts it back, even when a failed assertion returns early.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

// The effective id is the one the kernel consults for chown, so it decides whether the ownership
// tests can run.
bool runningAsRoot() { return ::geteuid() == 0; }

// The order of the members matters: temp is built first so that dir has a directory to open, and
// dir is closed before temp is destroyed.
class PrivateFiles : public ::testing::Test {
 protected:
  TempDir temp;
  UniqueFd dir = openDirectory(temp.path());
};

}  // namespace

// Follows one descriptor number through a move construction, a move assignment and a release.
// F_GETFD only asks whether the number is open, so it shows the moment of closing without changing
// anything.
TEST(UniqueFdTest, ClosesOnceAndHandsOverOwnership) {
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    UniqueFd first(raw);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), raw);
    UniqueFd third;
    third = std::move(second);
    EXPECT_EQ(third.get(), raw);
    EXPECT_NE(::fcntl(raw, F_GETFD), -1);
  }
  // This relies on nothing else opening a file in between, since the kernel hands out the lowest
  // free number and could reuse this one.
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1);  // closed by the last owner

  raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  {
    UniqueFd owner(raw);
    EXPECT_EQ(owner.release(), raw);
  }
  EXPECT_NE(::fcntl(raw, F_GETFD), -1);  // released, so still open
  ::close(raw);
}

TEST_F(PrivateFiles, NamesMustBeOneComponent) {
  const auto bytes = bytesOf("x");
  // The explicit length of 3 keeps the NUL byte inside the last name. Built from the literal
  // alone, the string would end at the NUL and be the valid name "a".
  for (const std::string& bad : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                                 std::string("/a"), std::string("a/"), std::string("a\0b", 3)}) {
    SCOPED_TRACE("name \"" + bad + "\"");
    const int d = dir.get();
    const std::string invalid = name(FileErrorCode::InvalidName);
    EXPECT_EQ(outcome([&] { openDirectoryAt(d, bad); }), invalid);
    EXPECT_EQ(outcome([&] { ensurePrivateDirectoryAt(d, bad); }), invalid);
    EXPECT_EQ(outcome([&] { readFileAt(d, bad, 100); }), invalid);
    EXPECT_EQ(outcome([&] { writeFileAtomicallyAt(d, bad, bytes); }), invalid);
    EXPECT_EQ(outcome([&] { createFileExclusivelyAt(d, bad, bytes); }), invalid);
    EXPECT_EQ(outcome([&] { removeFileAt(d, bad); }), invalid);
  }
  EXPECT_TRUE(entries(temp.path()).empty());  // "a\0b" must not have become "a"
}

TEST_F(PrivateFiles, SymbolicLinkAtTheFinalComponentIsRefused) {
  tessaloom::testing::writeFile(temp / "target", "secret");
  fs::create_directory(temp / "realdir");
  ::chmod((temp / "realdir").c_str(), 0755);
  // The target is relative and resolves against the directory holding the link, so the link really
  // leads to the file and following it would succeed.
  fs::create_symlink("target", temp / "link");
  fs::create_symlink("realdir", temp / "dirlink");
  const int d = dir.get();
  const auto bytes = bytesOf("replacement");

  struct Case {
    const char* what;
    std::function<void()> call;
    FileErrorCode expected;
  };
  // Exclusive create reports AlreadyExists where the others report IsSymlink, because for it any
  // taken name is a refusal, whatever holds it. The trailing slash has its own row because a slash
  // makes the kernel resolve the link before opening the directory.
  const Case cases[] = {
      {"read", [&] { readFileAt(d, "link", 100); }, FileErrorCode::IsSymlink},
      {"atomic write", [&] { writeFileAtomicallyAt(d, "link", bytes); }, FileErrorCode::IsSymlink},
      {"exclusive create", [&] { createFileExclusivelyAt(d, "link", bytes); }, FileErrorCode::AlreadyExists},
      {"open directory at", [&] { openDirectoryAt(d, "dirlink"); }, FileErrorCode::IsSymlink},
      {"open directory", [&] { openDirectory(temp / "dirlink"); }, FileErrorCode::IsSymlink},
      {"open directory, trailing slash", [&] { openDirectory((temp / "dirlink").string() + "/"); },
       FileErrorCode::IsSymlink},
      {"ensure private directory", [&] { ensurePrivateDirectory(temp / "dirlink"); }, FileErrorCode::IsSymlink},
      {"ensure private directory at", [&] { ensurePrivateDirectoryAt(d, "dirlink"); }, FileErrorCode::IsSymlink},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.call), name(c.expected)) << c.what;

  // An error code alone would not show that a call stopped in time. The old content, the surviving
  // link and the 0755 mode show that nothing was written or tightened through a link.
  EXPECT_EQ(tessaloom::testing::readFile(temp / "target"), "secret");
  EXPECT_TRUE(fs::is_symlink(temp / "link"));
  EXPECT_EQ(modeOf(temp / "realdir"), 0755u);
  EXPECT_EQ(entries(temp.path()), (std::set<std::string>{"target", "realdir", "link", "dirlink"}));
}

TEST_F(PrivateFiles, ReadRefusesWhatIsNotAPlainFile) {
  // A plain blocking open of a pipe for reading waits for a writer, and none comes here. A helper
  // that opened it that way would stall the test instead of failing it.
  ASSERT_EQ(::mkfifo((temp / "pipe").c_str(), 0600), 0);
  fs::create_directory(temp / "folder");
  tessaloom::testing::writeFile(temp / "file", "data");
  const int d = dir.get();
  EXPECT_EQ(outcome([&] { readFileAt(d, "pipe", 100); }), name(FileErrorCode::NotRegularFile));  // no hang
  EXPECT_EQ(outcome([&] { readFileAt(d, "folder", 100); }), name(FileErrorCode::NotRegularFile));
  EXPECT_EQ(outcome([&] { readFileAt(d, "missing", 100); }), name(FileErrorCode::NotFound));
  EXPECT_EQ(outcome([&] { openDirectoryAt(d, "file"); }), name(FileErrorCode::NotDirectory));
  EXPECT_EQ(outcome([&] { openDirectory(temp / "missing"); }), name(FileErrorCode::NotFound));
}

TEST_F(PrivateFiles, HardLinkedFileIsRefusedUnlessAllowed) {
  tessaloom::testing::writeFile(temp / "a", "shared");
  // Both names now lead to one inode with a link count of 2, so reading through either name meets
  // the same check.
  fs::create_hard_link(temp / "a", temp / "b");
  EXPECT_EQ(outcome([&] { readFileAt(dir.get(), "a", 100); }), name(FileErrorCode::TooManyLinks));
  // Only the named field is relaxed. The other checks keep their defaults, so owner and file type
  // still count here.
  EXPECT_EQ(textOf(readFileAt(dir.get(), "a", 100, {.requireSingleLink = false})), "shared");
}

TEST_F(PrivateFiles, ForeignOwnedFileIsRefusedUnlessAllowed) {
  if (!runningAsRoot()) GTEST_SKIP() << "needs root to chown";
  tessaloom::testing::writeFile(temp / "theirs", "data");
  // Both reads run as root, which can open the file whoever owns it. The refusal therefore comes
  // from the helper's own owner check and not from the kernel's permissions.
  ASSERT_EQ(::chown((temp / "theirs").c_str(), kForeignUid, kForeignUid), 0);
  EXPECT_EQ(outcome([&] { readFileAt(dir.get(), "theirs", 100); }), name(FileErrorCode::WrongOwner));
  EXPECT_EQ(textOf(readFileAt(dir.get(), "theirs", 100, {.requireOwner = false})), "data");
}

TEST_F(PrivateFiles, ExactModeIsCheckedOnRead) {
  tessaloom::testing::writeFile(temp / "f", "data");
  ASSERT_EQ(::chmod((temp / "f").c_str(), 0644), 0);
  // The mode must match exactly. 0644 is refused when 0600 is asked for, although it grants the
  // owner the same access.
  EXPECT_EQ(outcome([&] { readFileAt(dir.get(), "f", 100, {.exactMode = 0600}); }), name(FileErrorCode::WrongMode));
  EXPECT_EQ(textOf(readFileAt(dir.get(), "f", 100, {.exactMode = 0644})), "data");

  // The same checks work on a descriptor that is already open, without any name lookup. The
  // directory descriptor shows that the file type is tested even with default settings.
  UniqueFd fd(::openat(dir.get(), "f", O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(outcome([&] { checkRegularFile(fd.get(), {.exactMode = 0600}); }), name(FileErrorCode::WrongMode));
  EXPECT_EQ(outcome([&] { checkRegularFile(dir.get(), {}); }), name(FileErrorCode::NotRegularFile));
}

TEST_F(PrivateFiles, WrittenFilesGetTheirExactModeWhateverTheUmask) {
  struct Case {
    mode_t umask;
    mode_t mode;
  };
  // The kernel removes umask bits from the mode given at creation: 0644 under 077 would become
  // 0600, and 0600 under 0277 would become 0400. The requested mode must therefore be set
  // explicitly afterwards.
  for (const Case c : {Case{0, 0600}, Case{077, 0600}, Case{077, 0644}, Case{0277, 0600}, Case{0, 0640}}) {
    SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask << " mode " << c.mode);
    ScopedUmask mask(c.umask);
    // This file stays from round to round, so later rounds also replace a file that has another
    // mode.
    writeFileAtomicallyAt(dir.get(), "atomic", bytesOf("a"), c.mode);
    EXPECT_EQ(modeOf(temp / "atomic"), c.mode);
    createFileExclusivelyAt(dir.get(), "exclusive", bytesOf("e"), c.mode);
    EXPECT_EQ(modeOf(temp / "exclusive"), c.mode);
    // Without this removal the next round's exclusive create would be refused with AlreadyExists.
    removeFileAt(dir.get(), "exclusive");
  }
}

TEST_F(PrivateFiles, SizeIsCheckedBeforeReading) {
  const std::string hundred(100, 'x');
  tessaloom::testing::writeFile(temp / "f", hundred);
  EXPECT_EQ(textOf(readFileAt(dir.get(), "f", 100)), hundred);
  // The limit is inclusive: 100 bytes pass at 100 and fail at 99. An empty file passes even with a
  // limit of 0.
  EXPECT_EQ(outcome([&] { readFileAt(dir.get(), "f", 99); }), name(FileErrorCode::TooLarge));

  tessaloom::testing::writeFile(temp / "empty", "");
  EXPECT_TRUE(readFileAt(dir.get(), "empty", 0).empty());

  // A sparse file of 8 GiB: refused from its size alone, never allocated or read.
  tessaloom::testing::writeFile(temp / "huge", "");
  // The off_t operand keeps the shift in 64 bits, since 8 << 30 does not fit in a 32-bit int.
  ASSERT_EQ(::truncate((temp / "huge").c_str(), off_t{8} << 30), 0);
  EXPECT_EQ(outcome([&] { readFileAt(dir.get(), "huge", 1 << 20); }), name(FileErrorCode::TooLarge));
}

TEST_F(PrivateFiles, LargeFileRoundTripsAcrossReadChunks) {
  std::string content(300001, '\0');
  // The first term alone repeats every 256 bytes, which would hide chunks that were swapped or
  // repeated. Adding i / 977 shifts the pattern slowly, so misplaced data differs. The odd length
  // leaves a partial last chunk for any even chunk size.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + i / 977);
  writeFileAtomicallyAt(dir.get(), "big", bytesOf(content));
  EXPECT_EQ(textOf(readFileAt(dir.get(), "big", content.size())), content);
}

TEST(PrivateFilesChangingContent, FileThatChangesWhileReadIsRefused) {
  // Kernel files report a size that does not match what reading returns, just like a file
  // another process rewrites under us.
  const FileCheck loose{.requireOwner = false, .requireSingleLink = false};
  // The process id is spelled out because /proc/self is a symbolic link, and openDirectory refuses
  // a link as the last component.
  const UniqueFd proc = openDirectory("/proc/" + std::to_string(::getpid()));
  // Reports 0 bytes, then reads more: grew.
  EXPECT_EQ(outcome([&] { readFileAt(proc.get(), "status", 10, loose); }), name(FileErrorCode::TooLarge));
  // With ample room the limit is no obstacle, so the refusal comes from reading more than the
  // reported size. With a limit of 10 above, the content passes the limit first and the code is
  // TooLarge.
  EXPECT_EQ(outcome([&] { readFileAt(proc.get(), "status", 1 << 20, loose); }), name(FileErrorCode::Io));

  // Reports a page, then reads a few bytes: shrank.
  if (!fs::exists("/sys/devices/system/cpu/online")) GTEST_SKIP() << "no sysfs";
  const UniqueFd cpu = openDirectory("/sys/devices/system/cpu");
  EXPECT_EQ(outcome([&] { readFileAt(cpu.get(), "online", 1 << 20, loose); }), name(FileErrorCode::Io));
}

TEST_F(PrivateFiles, AtomicWriteReplacesAndLeavesNoTemporary) {
  tessaloom::testing::writeFile(temp / "draft", "old content");
  // The old file gets a different mode so that the 0600 found afterwards must come from the call's
  // default and not from the file it replaced.
  ASSERT_EQ(::chmod((temp / "draft").c_str(), 0644), 0);
  writeFileAtomicallyAt(dir.get(), "draft", bytesOf("new"));
  EXPECT_EQ(tessaloom::testing::readFile(temp / "draft"), "new");
  EXPECT_EQ(modeOf(temp / "draft"), 0600u);
  EXPECT_EQ(entries(temp.path()), std::set<std::string>{"draft"});

  // The longest name a directory entry can have still gets a temporary beside it.
  const std::string longest(255, 'n');
  // A name of 255 bytes leaves no room for a prefix or suffix, so the temporary's name has to be
  // built from a shortened form of it.
  writeFileAtomicallyAt(dir.get(), longest, bytesOf("long"));
  EXPECT_EQ(textOf(readFileAt(dir.get(), longest, 100)), "long");
  EXPECT_EQ(entries(temp.path()), (std::set<std::string>{"draft", longest}));
}

TEST_F(PrivateFiles, FailedAtomicWriteRemovesItsTemporary) {
  fs::create_directory(temp / "taken");  // the rename onto a directory fails
  EXPECT_EQ(outcome([&] { writeFileAtomicallyAt(dir.get(), "taken", bytesOf("x")); }),
            name(FileErrorCode::NotRegularFile));
  // The refusal must leave the directory as it was, with the temporary gone. A leftover would
  // appear here as a second entry.
  EXPECT_EQ(entries(temp.path()), std::set<std::string>{"taken"});
  EXPECT_TRUE(fs::is_directory(temp / "taken"));
}

TEST_F(PrivateFiles, ExclusiveCreateNeverReplaces) {
  createFileExclusivelyAt(dir.get(), "receipt", bytesOf("first"));
  EXPECT_EQ(outcome([&] { createFileExclusivelyAt(dir.get(), "receipt", bytesOf("second")); }),
            name(FileErrorCode::AlreadyExists));
  // This read also checks how the file was placed: it demands mode 0600 and, by default, a single
  // link, so a temporary name still tied to the file would make it fail.
  EXPECT_EQ(textOf(readFileAt(dir.get(), "receipt", 100, {.exactMode = 0600})), "first");
  EXPECT_EQ(entries(temp.path()), std::set<std::string>{"receipt"});
}

// Eight threads race for one name in each of five rounds. One must win, seven must be refused, and
// the file must hold the winner's text whole.
TEST_F(PrivateFiles, ConcurrentExclusiveCreatesHaveOneWinner) {
  for (int round = 0; round < 5; ++round) {
    const std::string target = "ticket" + std::to_string(round);
    std::atomic<int> successes{0}, refusals{0}, winner{-1};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      // The index is captured by value because the loop changes it while the threads run.
      // Everything else is shared by reference.
      threads.emplace_back([&, i] {
        try {
          createFileExclusivelyAt(dir.get(), target, bytesOf("writer " + std::to_string(i)));
          ++successes;
          winner = i;
        } catch (const FileError& e) {
          // Another error code is deliberately not counted, so it shows up below as fewer than
          // seven refusals.
          if (e.errorCase() == FileErrorCode::AlreadyExists) ++refusals;
        }
      });
    }
    // The threads refer to this round's counters and target name, so they must all end before
    // those are read or go out of scope.
    for (auto& t : threads) t.join();
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(refusals, 7);
    EXPECT_EQ(textOf(readFileAt(dir.get(), target, 100)), "writer " + std::to_string(winner));
  }
  EXPECT_EQ(entries(temp.path()).size(), 5u);  // no temporaries left behind
}

TEST_F(PrivateFiles, RemoveFile) {
  tessaloom::testing::writeFile(temp / "f", "x");
  fs::create_directory(temp / "folder");
  removeFileAt(dir.get(), "f");
  EXPECT_FALSE(fs::exists(temp / "f"));
  EXPECT_EQ(outcome([&] { removeFileAt(dir.get(), "f"); }), name(FileErrorCode::NotFound));
  // A directory is refused even when empty, so this helper cannot be used to remove folders.
  EXPECT_EQ(outcome([&] { removeFileAt(dir.get(), "folder"); }), name(FileErrorCode::NotRegularFile));
}

// Under umask 0277 a directory asked for as 0700 would be created as 0500. An ordinary user could
// then create nothing inside it, so each level needs its mode corrected before the next one is
// made.
TEST_F(PrivateFiles, EnsurePrivateDirectoryCreatesMissingComponents0700WhateverTheUmask) {
  for (const mode_t mask : {mode_t{0}, mode_t{077}, mode_t{0277}}) {
    SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
    // The mask is printed in decimal, giving u0, u63 and u191. Each round thus starts from a path
    // that does not exist yet.
    const fs::path root = temp / ("u" + std::to_string(mask));
    ScopedUmask scoped(mask);
    ensurePrivateDirectory((root / "a" / "b").string() + "/");
    for (const fs::path& p : {root, root / "a", root / "a" / "b"}) {
      ASSERT_TRUE(fs::is_directory(p)) << p;
      EXPECT_EQ(modeOf(p), 0700u) << p;
    }
    ensurePrivateDirectory(root / "a" / "b");  // already there: fine
  }
}

TEST_F(PrivateFiles, EnsurePrivateDirectoryTightensOnlyTheFinalDirectory) {
  // Both levels start at 0755, so the modes below show which one was touched. A parent that
  // already exists may be shared with others and keeps its mode.
  fs::create_directories(temp / "shared" / "mine");
  ::chmod((temp / "shared").c_str(), 0755);
  ::chmod((temp / "shared" / "mine").c_str(), 0755);
  ensurePrivateDirectory(temp / "shared" / "mine");
  EXPECT_EQ(modeOf(temp / "shared" / "mine"), 0700u);
  EXPECT_EQ(modeOf(temp / "shared"), 0755u);

  ::chmod((temp / "shared" / "mine").c_str(), 0755);
  ensurePrivateDirectoryAt(dir.get(), "shared");  // the At form works on its one component
  EXPECT_EQ(modeOf(temp / "shared"), 0700u);
}

TEST_F(PrivateFiles, EnsurePrivateDirectoryRefusals) {
  tessaloom::testing::writeFile(temp / "file", "x");
  struct Case {
    std::string path;
    FileErrorCode expected;
  };
  // A file is refused both as the last component and on the way to it. The path ending in ".."
  // gives InvalidName although "x" does not exist, so the name's form decides the code and not the
  // missing directory.
  const Case cases[] = {
      {(temp / "file").string(), FileErrorCode::NotDirectory},
      {(temp / "file" / "below").string(), FileErrorCode::NotDirectory},
      {"", FileErrorCode::InvalidName},
      {"/", FileErrorCode::InvalidName},
      {(temp / "x" / "..").string(), FileErrorCode::InvalidName},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome([&] { ensurePrivateDirectory(c.path); }), name(c.expected)) << c.path;
}

TEST_F(PrivateFiles, EnsurePrivateDirectoryRefusesAForeignDirectoryAndLeavesIt) {
  if (!runningAsRoot()) GTEST_SKIP() << "needs root to chown";
  fs::create_directory(temp / "theirs");
  ::chmod((temp / "theirs").c_str(), 0755);
  ASSERT_EQ(::chown((temp / "theirs").c_str(), kForeignUid, kForeignUid), 0);
  EXPECT_EQ(outcome([&] { ensurePrivateDirectory(temp / "theirs"); }), name(FileErrorCode::WrongOwner));
  EXPECT_EQ(outcome([&] { ensurePrivateDirectoryAt(dir.get(), "theirs"); }), name(FileErrorCode::WrongOwner));
  // Root could have changed the mode, so finding 0755 shows that ownership is checked before
  // anything is tightened.
  EXPECT_EQ(modeOf(temp / "theirs"), 0755u);
}

TEST_F(PrivateFiles, OpenDirectoryAcceptsTrailingSlashesAndRoot) {
  fs::create_directory(temp / "d");
  tessaloom::testing::writeFile(temp / "d" / "f", "inside");
  // Slashes at the end are dropped, and reading a file through the descriptor proves that it is
  // the right directory.
  const UniqueFd d = openDirectory((temp / "d").string() + "//");
  EXPECT_EQ(textOf(readFileAt(d.get(), "f", 100)), "inside");
  // Opening the root is allowed, whereas ensurePrivateDirectory refuses the same path with
  // InvalidName.
  EXPECT_TRUE(openDirectory("/").valid());
  EXPECT_EQ(outcome([&] { openDirectory((temp / "d").string() + "/."); }), name(FileErrorCode::InvalidName));
}

// ---- the write steps stores build their own sequences from ----

TEST_F(PrivateFiles, TemporaryFileIsCreatedExclusivelyWithoutFollowingALink) {
  tessaloom::testing::writeFile(temp / "taken", "theirs");
  tessaloom::testing::writeFile(temp / "target", "untouched");
  fs::create_symlink("target", temp / "link");
  // The dangling link is the telling case: a create that followed it would succeed and make
  // "nowhere" at the far end.
  fs::create_symlink("nowhere", temp / "dangling");
  for (const char* existing : {"taken", "link", "dangling"}) {
    EXPECT_EQ(outcome([&] { TemporaryFile(dir.get(), existing); }), name(FileErrorCode::AlreadyExists)) << existing;
  }
  EXPECT_EQ(outcome([&] { TemporaryFile(dir.get(), "a/b"); }), name(FileErrorCode::InvalidName));
  // A constructor that throws runs no destructor for its object, so a refused temporary must not
  // clean up the name it failed to take. The file of that name belongs to someone else and is
  // still here.
  EXPECT_EQ(tessaloom::testing::readFile(temp / "taken"), "theirs");
  EXPECT_EQ(tessaloom::testing::readFile(temp / "target"), "untouched");
  EXPECT_FALSE(fs::exists(temp / "nowhere"));
  EXPECT_EQ(entries(temp.path()), (std::set<std::string>{"taken", "target", "link", "dangling"}));
}

TEST_F(PrivateFiles, TemporaryFileLeftBeforeItIsPlacedIsRemoved) {
  fs::create_directory(temp / "folder");
  // Each ending leaves the object at a different stage: untouched, half written, closed, failed in
  // its rename, or linked. In all of them the temporary name still exists and the destructor has
  // to remove it.
  const std::function<void(TemporaryFile&)> endings[] = {
      [](TemporaryFile&) {},
      [](TemporaryFile& t) { t.write(bytesOf("partial")); },
      [](TemporaryFile& t) {
        t.write(bytesOf("done"));
        t.sync();
        t.close();
      },
      [](TemporaryFile& t) { t.renameOver("folder"); },  // fails: a directory is there
      [](TemporaryFile& t) { t.linkAs("linked"); },      // the target keeps its own link
  };
  for (size_t i = 0; i < std::size(endings); ++i) {
    SCOPED_TRACE(i);
    // When the rename throws, unwinding destroys the temporary before the handler runs. The check
    // after the block therefore sees the state left by the destructor in either case.
    try {
      TemporaryFile temporary(dir.get(), ".tmp-x");
      EXPECT_TRUE(fs::exists(temp / ".tmp-x"));
      endings[i](temporary);
    } catch (const FileError&) {
    }
    EXPECT_FALSE(fs::exists(temp / ".tmp-x"));
  }
  EXPECT_EQ(entries(temp.path()), (std::set<std::string>{"folder", "linked"}));
  struct stat st;
  ASSERT_EQ(::lstat((temp / "linked").c_str(), &st), 0);
  // One link means the temporary's name is really gone from this inode. With two, a default read
  // of the target would be refused as TooManyLinks.
  EXPECT_EQ(st.st_nlink, 1u);
}

TEST_F(PrivateFiles, TemporaryFileRenamedOverItsTargetKeepsTheExactMode) {
  tessaloom::testing::writeFile(temp / "store", "old");
  ASSERT_EQ(::chmod((temp / "store").c_str(), 0644), 0);
  ScopedUmask mask(0277);  // would leave the new file unwritable, even by its owner
  {
    TemporaryFile temporary(dir.get(), ".store.tmp");
    // Under this umask a file created as 0600 would come out as 0400. Setting the mode on the open
    // file is not subject to the umask.
    temporary.setMode(0600);
    temporary.write(bytesOf("new content"));
    temporary.sync();
    temporary.renameOver("store");
    // The empty name records that nothing is left to remove, so the destructor does not go after a
    // name this object no longer owns.
    EXPECT_EQ(temporary.name(), "");
  }
  EXPECT_EQ(tessaloom::testing::readFile(temp / "store"), "new content");
  EXPECT_EQ(modeOf(temp / "store"), 0600u);
  EXPECT_EQ(entries(temp.path()), std::set<std::string>{"store"});

  // After the rename the descriptor names the target.
  TemporaryFile again(dir.get(), ".store.tmp");
  again.renameOver("store");
  again.setMode(0640);
  EXPECT_EQ(modeOf(temp / "store"), 0640u);
}

TEST_F(PrivateFiles, PlacingWithoutReplacingRefusesATakenName) {
  tessaloom::testing::writeFile(temp / "file", "first");
  fs::create_symlink("file", temp / "link");
  fs::create_symlink("nowhere", temp / "dangling");
  // Both ways must refuse alike. An ordinary rename would silently replace a file or a link, which
  // is why it is not among them.
  const std::function<void(TemporaryFile&, const std::string&)> ways[] = {
      [](TemporaryFile& t, const std::string& target) { t.linkAs(target); },
      [](TemporaryFile& t, const std::string& target) { t.renameWithoutReplacing(target); },
  };
  for (const auto& place : ways) {
    for (const std::string target : {"file", "link", "dangling"}) {
      SCOPED_TRACE(target);
      // The same temporary name serves all six combinations, which works only because each object
      // removes it at the end of its round.
      TemporaryFile temporary(dir.get(), ".tmp-y");
      temporary.write(bytesOf("second"));
      try {
        place(temporary, target);
        // Without this line a call that wrongly succeeded would skip the handler and its checks,
        // and the test would pass.
        ADD_FAILURE() << "placed over " << target;
      } catch (const FileError& e) {
        EXPECT_EQ(e.errorCase(), FileErrorCode::AlreadyExists);
        // The system error number is kept beside the code, and it is EEXIST for both ways of
        // placing.
        EXPECT_EQ(e.errorNumber(), EEXIST);
      }
    }
  }
  EXPECT_EQ(tessaloom::testing::readFile(temp / "file"), "first");
  EXPECT_TRUE(fs::is_symlink(temp / "link"));
  EXPECT_TRUE(fs::is_symlink(temp / "dangling"));
  EXPECT_FALSE(fs::exists(temp / "nowhere"));
  EXPECT_EQ(entries(temp.path()), (std::set<std::string>{"file", "link", "dangling"}));
}

TEST_F(PrivateFiles, LinkedTemporaryKeepsItsNameUntilRemoved) {
  TemporaryFile temporary(dir.get(), ".tmp-z");
  temporary.write(bytesOf("record"));
  temporary.linkAs("record");
  // For now two names share one inode, a state in which a default read of "record" would be
  // refused for having too many links.
  EXPECT_EQ(entries(temp.path()), (std::set<std::string>{".tmp-z", "record"}));
  temporary.removeName();
  EXPECT_EQ(entries(temp.path()), std::set<std::string>{"record"});
  EXPECT_EQ(textOf(readFileAt(dir.get(), "record", 100)), "record");  // one link again
}

TEST(PrivateFilesDirectorySync, RequiredSyncReportsADescriptorThatCannotSync) {
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  // Both ends get an owner at once, so they are closed even if a later assertion leaves the test
  // early.
  const UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
  // fsync on a pipe fails with EINVAL, as on a file system that cannot sync a directory.
  EXPECT_EQ(outcome([&] { fsyncDirectory(readEnd.get()); }), "ok");
  try {
    // The same failure that the default mode passes over must now be thrown, with the system's
    // error number intact.
    fsyncDirectory(readEnd.get(), DirectorySync::required);
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.errorCase(), FileErrorCode::Io);
    EXPECT_EQ(e.errorNumber(), EINVAL);
  }
  TempDir temp;
  const UniqueFd dir = openDirectory(temp.path());
  EXPECT_EQ(outcome([&] { fsyncDirectory(dir.get(), DirectorySync::required); }), "ok");
  // The default mode is tolerant only of a descriptor that cannot sync. One that is not open at
  // all is still an error.
  EXPECT_EQ(outcome([&] { fsyncDirectory(-1); }), name(FileErrorCode::Io));
}

TEST_F(PrivateFiles, ReadToEndStopsOnlyAtTheEndOrTheLimit) {
  std::string content(200001, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 251);
  tessaloom::testing::writeFile(temp / "f", content);
  const UniqueFd fd(::open((temp / "f").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(textOf(readToEnd(fd.get(), content.size(), "f")), content);

  // A second open has its own offset at the start of the file, so this check does not depend on
  // where the first read left its descriptor. A limit one byte short must be an error and not a
  // silently cut result.
  const UniqueFd again(::open((temp / "f").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(outcome([&] { readToEnd(again.get(), content.size() - 1, "f"); }), name(FileErrorCode::TooLarge));

  // A file whose reported size says nothing of its content is read all the same.
  const UniqueFd status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  // readFileAt refuses this same kind of file because its size and content disagree. Here only the
  // end of the data and the limit count.
  EXPECT_NE(textOf(readToEnd(status.get(), 1 << 20, "status")).find("Pid:"), std::string::npos);
  EXPECT_EQ(outcome([&] { readToEnd(dir.get(), 100, "directory"); }), name(FileErrorCode::NotRegularFile));
}

TEST_F(PrivateFiles, ListDirectoryNamesEveryEntryWithoutFollowingLinks) {
  tessaloom::testing::writeFile(temp / "file", "x");
  fs::create_directory(temp / "folder");
  fs::create_symlink("folder", temp / "link");
  std::map<std::string, unsigned char> listed;
  // Three entries in the map also mean that "." and ".." are not listed. The link must keep its
  // own type instead of that of the folder it leads to.
  for (const DirectoryEntry& entry : listDirectoryAt(dir.get())) listed[entry.name] = entry.type;
  ASSERT_EQ(listed.size(), 3u);
  // d_type may be DT_UNKNOWN where the file system does not record it.
  const std::pair<const char*, unsigned char> expected[] = {{"file", DT_REG}, {"folder", DT_DIR}, {"link", DT_LNK}};
  for (const auto& [entryName, type] : expected) {
    ASSERT_TRUE(listed.contains(entryName)) << entryName;
    // Both answers are accepted, so callers that need the type must be ready to look it up
    // themselves.
    EXPECT_TRUE(listed[entryName] == type || listed[entryName] == DT_UNKNOWN) << entryName;
  }
  // Duplicated descriptors share one read position. If the first listing had moved it to the end,
  // this second one would come back empty.
  EXPECT_EQ(listDirectoryAt(dir.get()).size(), 3u);  // the descriptor's own position is untouched

  const UniqueFd file(::open((temp / "file").c_str(), O_RDONLY | O_CLOEXEC));
  // The descriptor is valid and readable, so the refusal is about its type.
  EXPECT_EQ(outcome([&] { listDirectoryAt(file.get()); }), name(FileErrorCode::NotDirectory));
}

namespace {

// A leftover is recognised by its exact form: a dot, the name cut to 200 characters, ".tmp-" and
// 16 lower-case hexadecimal digits. Strictness matters because a looser match would claim another
// file's temporary, such as that of "stores" for "store".
TEST(PrivateFilesLeftovers, TemporaryNamesAreTheWritersOnly) {
  // With 250 characters the uncut form would take 1 + 250 + 5 + 16 = 272, more than the 255 an
  // entry can have. Cut to 200 it takes 222, so only the cut form may match.
  const std::string longName(250, 'n');
  const struct Case {
    const char* label;
    std::string candidate;
    std::string name;
    bool matches;
  } cases[] = {
      {"the writer's form", ".store.tmp-0123456789abcdef", "store", true},
      {"upper-case digits", ".store.tmp-0123456789ABCDEF", "store", false},
      {"15 digits", ".store.tmp-0123456789abcde", "store", false},
      {"17 digits", ".store.tmp-0123456789abcdef0", "store", false},
      {"another file's", ".stores.tmp-0123456789abcdef", "store", false},
      {"no leading dot", "store.tmp-0123456789abcdef", "store", false},
      {"the file itself", "store", "store", false},
      {"a long name cut to 200", "." + std::string(200, 'n') + ".tmp-0123456789abcdef", longName, true},
      {"a long name uncut", "." + longName + ".tmp-0123456789abcdef", longName, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isTemporaryNameFor(c.candidate, c.name), c.matches) << c.label;
  }
}

}  // namespace
