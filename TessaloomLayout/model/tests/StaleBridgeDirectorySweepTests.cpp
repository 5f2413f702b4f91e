/*
 * Exercises the sweep that deletes abandoned work directories, running it against real temporary
 * trees whose modification times are set by hand. Small helpers build and stamp a tree, the sweep
 * gets an explicit date in seconds since 2001, and its returned names are compared with what is
 * left on disk. One table covers the age, name, mode, owner and content rules. Separate tests
 * cover a lock held by a forked process, result order, the listing limit, unusable input and the
 * two lower-level functions. Stamping has to come after every change to a directory's entries,
 * since such a change makes the directory look new.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>

#include "TessaloomLayout/model/StaleBridgeDirectorySweep.h"
#include "platform/files/UniqueFd.h"
#include "platform/time/Iso8601.h"
#include "test-support/TempDir.h"

namespace sweep = tessaloom::model::StaleBridgeDirectorySweep;
namespace fs = std::filesystem;
using tessaloom::files::UniqueFd;
using tessaloom::testing::TempDir;
using tessaloom::testing::writeFile;

namespace {

// The accepted form of the name: prefix, then an upper-case UUID with hyphens. The table's
// rejected names each break one part of it.
const std::string kWork = "Tessaloom-modern-apply-E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

// Stamps a symbolic link itself rather than its target. A failed ASSERT returns from this helper
// alone, so callers run on until something checks for a fatal failure.
void setModificationTime(const fs::path& path, int64_t seconds, long nanoseconds = 0) {
  const struct timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                                    {static_cast<time_t>(seconds), nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A directory holding the named files, all of them and the directory itself last
// modified at `mtime` (seconds since 1970).
void makeDirectory(const fs::path& dir, const std::vector<std::string>& files, int64_t mtime, mode_t mode = 0700) {
  // Files are created before the directory is stamped, because adding an entry resets the
  // directory's modification time to the present.
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0) << dir;
  for (const std::string& file : files) {
    writeFile(dir / file, "x");
    setModificationTime(dir / file, mtime);
  }
  // mkdir's mode is filtered by the umask, so chmod sets the exact bits that the 0755 and 0701
  // cases depend on.
  ASSERT_EQ(::chmod(dir.c_str(), mode), 0);
  setModificationTime(dir, mtime);
}

std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// Moves a time from the 1970 epoch to the 2001 epoch that the sweep expects; an input equal to the
// constant gives 0.
double since2001(int64_t secondsSince1970) {
  return static_cast<double>(secondsSince1970) - tessaloom::iso8601::kSecondsFrom1970To2001;
}

bool requireRoot() { return ::geteuid() == 0; }

// `removed` serves twice: as the exact result expected from the sweep, order included, and as the
// names subtracted from the earlier listing to get the expected remainder.
struct SweepCase {
  const char* name;
  // Builds the temporary directory; `now` is the sweep's time, in seconds since 1970.
  std::function<void(const fs::path& tmp, int64_t now)> setup;
  std::vector<std::string> removed;
  bool needsRoot = false;
};

}  // namespace

TEST(StaleBridgeDirectorySweep, RemovesOnlyProvablyAbandonedWorkDirectories) {
  // Contents for the cases where something other than the file names decides the outcome.
  const std::vector<std::string> kStandard = {"request.plist", "bridge.lock"};
  const SweepCase cases[] = {
      {"two hours old, lock free",
       [&](const fs::path& t, int64_t now) { makeDirectory(t / kWork, kStandard, now - 7200); },
       {kWork}},
      {"empty and two hours old",
       [](const fs::path& t, int64_t now) { makeDirectory(t / kWork, {}, now - 7200); },
       {kWork}},
      {"59 minutes old",
       [&](const fs::path& t, int64_t now) { makeDirectory(t / kWork, kStandard, now - 59 * 60); },
       {}},
      {"modified exactly at the cutoff",
       [&](const fs::path& t, int64_t now) { makeDirectory(t / kWork, kStandard, now - 3600); },
       {}},
      {"one nanosecond before the cutoff",
       [&](const fs::path& t, int64_t now) {
         // Seconds now - 3601 plus 999999999 nanoseconds is one nanosecond before now - 3600, so
         // directory and files are all just old enough. Together with the previous case this shows
         // that the comparison is strict and keeps the nanoseconds.
         makeDirectory(t / kWork, kStandard, now - 3601);
         for (const auto& f : kStandard) setModificationTime(t / kWork / f, now - 3601, 999999999);
         setModificationTime(t / kWork, now - 3601, 999999999);
       },
       {kWork}},
      {"one file a nanosecond past the cutoff",
       [&](const fs::path& t, int64_t now) {
         makeDirectory(t / kWork, kStandard, now - 7200);
         // The directory and the lock file stay two hours old, so this single file, at now - 3600
         // plus one nanosecond, is what keeps everything.
         setModificationTime(t / kWork / "request.plist", now - 3600, 1);
       },
       {}},
      {"old directory, recent file",
       [&](const fs::path& t, int64_t now) {
         makeDirectory(t / kWork, kStandard, now - 7200);
         setModificationTime(t / kWork / "bridge.lock", now - 60);
         setModificationTime(t / kWork, now - 7200);
       },
       {}},
      {"every allowed name, the worker modules included",
       [](const fs::path& t, int64_t now) {
         makeDirectory(t / kWork,
                       {"request.plist", "response.plist", "initial-packed-recovery-evidence.plist",
                        "device-identifier", "gridcommit.py", "gridscribe.py", "transport.py", "gridcommit.so",
                        "gridscribe.so", "transport.so", "bridge.lock"},
                       now - 7200);
       },
       {kWork}},
      {"an extra file",
       [&](const fs::path& t, int64_t now) {
         // One name outside the allowed set keeps the whole directory; the later check of its
         // contents also proves that request.plist was not deleted on its own.
         makeDirectory(t / kWork, {"request.plist", "notes"}, now - 7200);
       },
       {}},
      {"a hidden temporary file beside the request",
       [&](const fs::path& t, int64_t now) {
         makeDirectory(t / kWork, {"request.plist", ".request.plist.tmp-0011223344556677"}, now - 7200);
       },
       {}},
      {"mode 0755", [&](const fs::path& t, int64_t now) { makeDirectory(t / kWork, kStandard, now - 7200, 0755); }, {}},
      {"mode 0701", [&](const fs::path& t, int64_t now) { makeDirectory(t / kWork, kStandard, now - 7200, 0701); }, {}},
      {"lower-case UUID",
       [&](const fs::path& t, int64_t now) {
         makeDirectory(t / "Tessaloom-modern-apply-e621e1f8-c36c-495a-93fc-0c247a3e6e5f", kStandard, now - 7200);
       },
       {}},
      {"names that are not work directories",
       [&](const fs::path& t, int64_t now) {
         // Near misses: no UUID, a UUID in braces, one without hyphens, and another prefix. All
         // are empty and two hours old, so nothing but the name can keep them.
         makeDirectory(t / "Tessaloom-modern-apply-", {}, now - 7200);
         makeDirectory(t / "Tessaloom-modern-apply-{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", {}, now - 7200);
         makeDirectory(t / "Tessaloom-modern-apply-E621E1F8C36C495A93FC0C247A3E6E5F", {}, now - 7200);
         makeDirectory(t / "Other-modern-apply-E621E1F8-C36C-495A-93FC-0C247A3E6E5F", {}, now - 7200);
       },
       {}},
      {"a plain file with a work directory's name",
       [](const fs::path& t, int64_t now) {
         writeFile(t / kWork, "x");
         setModificationTime(t / kWork, now - 7200);
       },
       {}},
      {"a symbolic link in place of the directory",
       [&](const fs::path& t, int64_t now) {
         makeDirectory(t / "target", kStandard, now - 7200);
         fs::create_symlink("target", t / kWork);
         // A new link carries the present time, so it is aged as well; otherwise its youth alone
         // could explain why it is kept.
         setModificationTime(t / kWork, now - 7200);
       },
       {}},
      {"a symbolic link in place of a file",
       [&](const fs::path& t, int64_t now) {
         writeFile(t / "outside", "keep me");
         makeDirectory(t / kWork, {"bridge.lock"}, now - 7200);
         // The target is resolved from the directory holding the link, so it names the file
         // `outside` next to the work directory.
         fs::create_symlink("../outside", t / kWork / "request.plist");
         setModificationTime(t / kWork / "request.plist", now - 7200);
         // Adding the link renewed the directory's time, so it is set back to leave the link as
         // the sole reason for keeping it.
         setModificationTime(t / kWork, now - 7200);
       },
       {}},
      {"a directory with an allowed name inside",
       [&](const fs::path& t, int64_t now) {
         makeDirectory(t / kWork, {"bridge.lock"}, now - 7200);
         makeDirectory(t / kWork / "request.plist", {}, now - 7200);
         // Creating the inner directory renewed its parent's modification time, hence the second
         // stamp.
         setModificationTime(t / kWork, now - 7200);
       },
       {}},
      {"a directory of another user",
       [&](const fs::path& t, int64_t now) {
         makeDirectory(t / kWork, kStandard, now - 7200);
         // A change of owner leaves the modification time alone, so no new stamp is needed.
         ASSERT_EQ(::chown((t / kWork).c_str(), 65534, 65534), 0);
       },
       {},
       true},
      {"a file of another user",
       [&](const fs::path& t, int64_t now) {
         makeDirectory(t / kWork, kStandard, now - 7200);
         ASSERT_EQ(::lchown((t / kWork / "request.plist").c_str(), 65534, 65534), 0);
       },
       {},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !requireRoot()) continue;  // changing an owner needs root
    TempDir tmp;
    // Read once per case, so setup and sweep share the same instant and the cases at the exact
    // cutoff don't depend on how long setup takes.
    const int64_t now = ::time(nullptr);
    c.setup(tmp.path(), now);
    // An ASSERT inside a setup lambda leaves just that lambda; without this check the sweep would
    // run on a half-built tree.
    if (::testing::Test::HasFatalFailure()) return;
    const std::set<std::string> before = namesIn(tmp.path());
    // symlink_status does not follow links, so the link and plain file cases yield an empty set
    // and skip the comparison of contents below.
    const std::set<std::string> insideBefore =
        fs::is_directory(fs::symlink_status(tmp / kWork)) ? namesIn(tmp / kWork) : std::set<std::string>{};

    EXPECT_EQ(sweep::sweep(tmp.path().string(), since2001(now)), c.removed);

    std::set<std::string> expectedAfter = before;
    for (const auto& name : c.removed) expectedAfter.erase(name);
    EXPECT_EQ(namesIn(tmp.path()), expectedAfter);
    // Nothing inside a kept directory is touched either.
    if (!insideBefore.empty() && expectedAfter.contains(kWork)) {
      EXPECT_EQ(namesIn(tmp / kWork), insideBefore);
    }
  }
}

// A flock conflicts between separate opens of a file, so a forked child that opens the lock file
// itself stands in for a run still in progress.
TEST(StaleBridgeDirectorySweep, KeepsADirectoryWhoseLockAnotherProcessHolds) {
  TempDir tmp;
  const int64_t now = ::time(nullptr);
  makeDirectory(tmp / kWork, {"request.plist", "bridge.lock"}, now - 7200);
  const fs::path lockPath = tmp / kWork / "bridge.lock";

  // `ready` carries the child's one-byte result to the parent; `release` carries no data, and
  // closing its write end tells the child to finish.
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    const char status = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 'L' : 'F';
    (void)!::write(ready[1], &status, 1);
    // End of file arrives only once every write end is closed, which is why the child closed its
    // own copy of release[1] first.
    char c;
    (void)!::read(release[0], &c, 1);  // returns when the parent closes its end
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char status = 0;
  // Blocks until the child has reported, so the first sweep cannot run before the lock is taken.
  ASSERT_EQ(::read(ready[0], &status, 1), 1);
  ::close(ready[0]);

  std::vector<std::string> whileHeld;
  if (status == 'L') whileHeld = sweep::sweep(tmp.path().string(), since2001(now));
  ::close(release[1]);
  int waitStatus = 0;
  // The child is reaped before its status is asserted, so a failed lock leaves no process behind.
  // Its exit also drops the lock, which the second sweep relies on.
  ASSERT_EQ(::waitpid(child, &waitStatus, 0), child);
  ASSERT_EQ(status, 'L') << "the child could not take the lock";

  EXPECT_TRUE(whileHeld.empty());
  EXPECT_EQ(namesIn(tmp / kWork), (std::set<std::string>{"bridge.lock", "request.plist"}));
  // Once the run has ended its lock is free and the directory goes.
  EXPECT_EQ(sweep::sweep(tmp.path().string(), since2001(now)), std::vector<std::string>{kWork});
  EXPECT_FALSE(fs::exists(tmp / kWork));
}

TEST(StaleBridgeDirectorySweep, RemovesSeveralInAscendingOrder) {
  TempDir tmp;
  const int64_t now = ::time(nullptr);
  const std::string a = "Tessaloom-modern-apply-00000000-0000-4000-8000-000000000001";
  const std::string b = "Tessaloom-modern-apply-A0000000-0000-4000-8000-000000000000";
  const std::string c = "Tessaloom-modern-apply-F0000000-0000-4000-8000-000000000000";
  // Created out of order on purpose; the expected result sorts by character, with '0' before 'A'
  // before 'F'.
  for (const auto& name : {c, a, b}) makeDirectory(tmp / name, {"request.plist"}, now - 7200);
  makeDirectory(tmp / "unrelated", {}, now - 7200);

  EXPECT_EQ(sweep::sweep(tmp.path().string(), since2001(now)), (std::vector<std::string>{a, b, c}));
  EXPECT_EQ(namesIn(tmp.path()), std::set<std::string>{"unrelated"});
}

TEST(StaleBridgeDirectorySweep, RemovesNothingFromAnOverfullDirectory) {
  TempDir tmp;
  const int64_t now = ::time(nullptr);
  makeDirectory(tmp / kWork, {}, now - 7200);
  // With the work directory, one entry more than the listing limit.
  for (size_t i = 0; i < sweep::kListingLimit; ++i) {
    const UniqueFd fd(::open((tmp / ("f" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd.valid());
  }
  setModificationTime(tmp / kWork, now - 7200);
  EXPECT_TRUE(sweep::sweep(tmp.path().string(), since2001(now)).empty());
  EXPECT_TRUE(fs::is_directory(tmp / kWork));

  // Dropping one file brings the count to exactly kListingLimit, which is still accepted, and the
  // same work directory now goes.
  ASSERT_TRUE(fs::remove(tmp / "f0"));
  EXPECT_EQ(sweep::sweep(tmp.path().string(), since2001(now)), std::vector<std::string>{kWork});
}

TEST(StaleBridgeDirectorySweep, UnusableDirectoryOrDateRemovesNothing) {
  TempDir tmp;
  const int64_t now = ::time(nullptr);
  makeDirectory(tmp / "tmp", {}, now - 7200);
  // Old and empty, so it would be removed with a usable date; the loop below therefore tests the
  // date alone.
  makeDirectory(tmp / "tmp" / kWork, {}, now - 7200);
  writeFile(tmp / "file", "x");

  EXPECT_TRUE(sweep::sweep((tmp / "missing").string(), since2001(now)).empty());
  EXPECT_TRUE(sweep::sweep((tmp / "file").string(), since2001(now)).empty());
  EXPECT_TRUE(sweep::sweep("", since2001(now)).empty());
  // Taken at face value, positive infinity and 1e300 would make every directory look ancient.
  // 1e300 is finite but far beyond a 64-bit count of seconds, so a check for finiteness alone
  // would not catch it.
  for (double date : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300}) {
    EXPECT_TRUE(sweep::sweep((tmp / "tmp").string(), date).empty()) << date;
  }
  EXPECT_TRUE(fs::is_directory(tmp / "tmp" / kWork));
}

TEST(StaleBridgeDirectorySweep, ListDirectoryEntries) {
  TempDir tmp;
  for (const char* name : {"a", "b", "c"}) writeFile(tmp / name, "x");
  const UniqueFd dir(::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(dir.valid());

  // Directory order is unspecified, so names are sorted before comparing; an empty optional passes
  // through unchanged.
  auto sorted = [](std::optional<std::vector<std::string>> names) {
    if (names) std::sort(names->begin(), names->end());
    return names;
  };
  const std::vector<std::string> all = {"a", "b", "c"};
  EXPECT_EQ(sorted(sweep::listDirectoryEntries(dir.get(), 3)), all);
  // A second listing of the same descriptor sees everything again.
  EXPECT_EQ(sorted(sweep::listDirectoryEntries(dir.get(), 3)), all);
  // The limit is inclusive: three entries fit a limit of 3, while a limit of 2 gives no list at
  // all rather than a shortened one.
  EXPECT_EQ(sweep::listDirectoryEntries(dir.get(), 2), std::nullopt);
  EXPECT_EQ(sorted(sweep::listDirectoryEntries(dir.get(), 100)), all);

  const UniqueFd file(::open((tmp / "a").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(sweep::listDirectoryEntries(file.get(), 100), std::nullopt);
  EXPECT_EQ(sweep::listDirectoryEntries(-1, 100), std::nullopt);
}

TEST(StaleBridgeDirectorySweep, RemoveTakesOnlyANameInsideTheParent) {
  TempDir tmp;
  const int64_t now = ::time(nullptr);
  makeDirectory(tmp / "parent", {}, now - 7200);
  // "inner" alone would pass every check; only the path form must be refused.
  makeDirectory(tmp / "parent" / "inner", {}, now - 7200);
  const UniqueFd parent(::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(parent.valid());
  const std::string_view none[] = {"x"};

  // Relative to the parent descriptor, "parent/inner" and "parent/" reach real directories, and
  // "." and ".." mean the parent itself and the one above it. Each must be refused because of the
  // form of the name.
  for (const char* name : {"parent/inner", "", ".", "..", "parent/"}) {
    EXPECT_FALSE(sweep::removeStaleWorkDirectory(name, parent.get(), none, now, 0, std::nullopt)) << name;
  }
  EXPECT_TRUE(fs::is_directory(tmp / "parent" / "inner"));
}
