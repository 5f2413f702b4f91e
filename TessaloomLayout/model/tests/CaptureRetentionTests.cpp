/*
 * Runs pruneOlderCaptures and isCaptureID against real directories in a temporary folder. An
 * Evidence object lays out a current capture and one older one, a table case alters that layout,
 * and the test compares the returned names with what is left on disk. Age is judged by
 * modification times, so setup steps that add entries to an older capture set its times back
 * afterwards. A refusal shows as an empty result with the folder unchanged, not as an exception.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>

#include "TessaloomLayout/model/CaptureRetention.h"
#include "test-support/TempDir.h"

namespace retention = tessaloom::model::CustomizationCaptureRetention;
namespace fs = std::filesystem;
using tessaloom::testing::TempDir;
using tessaloom::testing::writeFile;

namespace {

const std::string kCurrentID = "0123456789abcdef0123456789abcdef";
const std::string kOlderID = "00000000000000000000000000000001";
// Unlike the two ids above, this is a whole directory name. Only the cases that need a third
// capture create it, and expected lists name it after kOlder.
const std::string kOther = "customization-00000000000000000000000000000002";
const std::string kCurrent = "customization-" + kCurrentID;
const std::string kOlder = "customization-" + kOlderID;

// Sets the access time along with the modification time. The ASSERT inside returns from this
// helper only, so a caller carries on unless it checks for a fatal failure itself.
void setModificationTime(const fs::path& path, int64_t seconds, long nanoseconds = 0) {
  const struct timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                                    {static_cast<time_t>(seconds), nanoseconds}};
  // Without AT_SYMLINK_NOFOLLOW, a symbolic link would pass the new time to its target and keep
  // its own.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A capture directory holding the named files, each of them and the directory last
// modified at `mtime` (seconds since 1970).
void makeCapture(const fs::path& dir, const std::vector<std::string>& files, int64_t mtime,
                 const std::string& contents = "<plist/>") {
  // mkdir fails if the directory is already there, so a case cannot reuse the name of a capture
  // that Evidence has made.
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0) << dir;
  for (const std::string& file : files) {
    writeFile(dir / file, contents);
    setModificationTime(dir / file, mtime);
  }
  // This has to come last, because creating a file in the directory moves the directory's own
  // modification time to the present.
  setModificationTime(dir, mtime);
}

// Lists one level only. A set is used because directory iteration has no defined order.
std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// An evidence folder (0700) whose current capture was written at `now` and which holds
// one older capture of only "customization.plist".
struct Evidence {
  // Members are initialised in declaration order: folder is built from tmp, and the constructor
  // body uses both folder and now.
  TempDir tmp;
  fs::path folder = tmp / "LocalEvidence";
  int64_t now = ::time(nullptr);

  Evidence() {
    ::mkdir(folder.c_str(), 0700);
    makeCapture(folder / kCurrent, {"customization.plist"}, now);
    makeCapture(folder / kOlder, {"customization.plist"}, now - 100);
  }
};

std::vector<std::string> noneKept() { return {}; }

// Cases are filled in by position, so one that sets needsRoot must also spell out currentID and
// kept, even when they equal the defaults.
struct RetentionCase {
  const char* name;
  std::function<void(Evidence&)> setup;
  // Directory names, prefix included, in the order the call must return them. The kept provider
  // returns bare ids instead.
  std::vector<std::string> removed;
  std::string currentID = kCurrentID;
  retention::KeptCaptureIDsProvider kept = noneKept;
  bool needsRoot = false;
};

}  // namespace

TEST(CustomizationCaptureRetention, CaptureIDs) {
  EXPECT_TRUE(retention::isCaptureID("0123456789abcdef0123456789abcdef"));
  // In order: upper-case letters, 31 digits, 33 digits, a letter beyond f, and nothing at all.
  for (const char* id : {"0123456789ABCDEF0123456789abcdef", "0123456789abcdef0123456789abcde",
                         "0123456789abcdef0123456789abcdef0", "0123456789abcdef0123456789abcdeg", ""}) {
    EXPECT_FALSE(retention::isCaptureID(id)) << id;
  }
}

TEST(CustomizationCaptureRetention, PrunesOnlyOlderPrivateCaptures) {
  const RetentionCase cases[] = {
      {"an older capture", [](Evidence&) {}, {kOlder}},
      {"an older partial capture",
       [](Evidence& e) { makeCapture(e.folder / kOther, {".customization.partial"}, e.now - 100); },
       {kOlder, kOther}},
      {"an older capture that is kept",
       [](Evidence&) {},
       {},
       kCurrentID,
       [] { return std::vector<std::string>{kOlderID}; }},
      {"the provider fails",
       [](Evidence&) {},
       {},
       kCurrentID,
       []() -> std::vector<std::string> { throw std::runtime_error("store unavailable"); }},
      {"an older capture with an extra file",
       [](Evidence& e) {
         // The added file and the directory both go back to 100 seconds before the current
         // capture, so age cannot be what spares it. The unexpected file name is.
         writeFile(e.folder / kOlder / "notes", "x");
         setModificationTime(e.folder / kOlder / "notes", e.now - 100);
         setModificationTime(e.folder / kOlder, e.now - 100);
       },
       {}},
      {"a capture written after the current one",
       [](Evidence& e) { makeCapture(e.folder / kOther, {"customization.plist"}, e.now + 5); },
       {kOlder}},
      {"a capture written in the same instant as the current one",
       [](Evidence& e) { makeCapture(e.folder / kOther, {"customization.plist"}, e.now); },
       {kOlder}},
      {"a capture still being written, older directory",
       [](Evidence& e) {
         makeCapture(e.folder / kOther, {"customization.plist"}, e.now - 100);
         writeFile(e.folder / kOther / ".customization.partial", "x");
         // The directory looks 100 seconds old, but this file is one second newer than the current
         // capture, and that is enough to keep the whole capture.
         setModificationTime(e.folder / kOther / ".customization.partial", e.now + 1);
         setModificationTime(e.folder / kOther, e.now - 100);
       },
       {kOlder}},
      {"older directories whose names are not capture ids",
       [](Evidence& e) {
         // These three are old enough to prune and hold the expected file. They survive through
         // their names alone: an upper-case digit, an id that is too short, and another prefix.
         makeCapture(e.folder / "customization-0000000000000000000000000000000A", {"customization.plist"}, e.now - 100);
         makeCapture(e.folder / "customization-0000000000000000000000000000003", {"customization.plist"}, e.now - 100);
         makeCapture(e.folder / "capture-00000000000000000000000000000004", {"customization.plist"}, e.now - 100);
       },
       {kOlder}},
      {"an older capture shared with the group",
       [](Evidence& e) { ASSERT_EQ(::chmod((e.folder / kOlder).c_str(), 0750), 0); },
       {}},
      {"an older capture of another user",
       [](Evidence& e) { ASSERT_EQ(::chown((e.folder / kOlder).c_str(), 65534, 65534), 0); },
       {},
       kCurrentID,
       noneKept,
       true},
      {"an older capture holding a symbolic link",
       [](Evidence& e) {
         // The link bears a file name that is accepted in a partial capture, so its type is what
         // blocks the removal.
         fs::create_symlink("/etc/hostname", e.folder / kOlder / ".customization.partial");
         setModificationTime(e.folder / kOlder / ".customization.partial", e.now - 100);
         setModificationTime(e.folder / kOlder, e.now - 100);
       },
       {}},
      {"a current id with upper-case letters",
       [](Evidence& e) {
         // A directory matching this id exists, so the refusal comes from the form of the id and
         // not from a missing capture.
         makeCapture(e.folder / "customization-0123456789ABCDEF0123456789ABCDEF", {"customization.plist"}, e.now);
       },
       {},
       "0123456789ABCDEF0123456789ABCDEF"},
      {"a current id that is too short", [](Evidence&) {}, {}, "0123456789abcdef"},
      {"no directory for the current capture", [](Evidence&) {}, {}, "ffffffffffffffffffffffffffffffff"},
      {"the current capture file empty",
       [](Evidence& e) {
         writeFile(e.folder / kCurrent / "customization.plist", "");
         // The time is restored to that of a normal current capture, leaving the empty contents as
         // the only difference.
         setModificationTime(e.folder / kCurrent / "customization.plist", e.now);
       },
       {}},
      {"the current capture file missing",
       [](Evidence& e) { fs::remove(e.folder / kCurrent / "customization.plist"); },
       {}},
      {"the current capture file a symbolic link",
       [](Evidence& e) {
         writeFile(e.folder / "elsewhere.plist", "<plist/>");
         fs::remove(e.folder / kCurrent / "customization.plist");
         // The target is resolved from the link's own directory and is a regular file with
         // contents, so code that followed the link would wrongly accept it.
         fs::create_symlink("../elsewhere.plist", e.folder / kCurrent / "customization.plist");
       },
       {}},
      {"the current capture directory a symbolic link",
       [](Evidence& e) {
         // The capture stays complete under its new name and can be reached through the link, so
         // only the link itself can cause the refusal.
         fs::rename(e.folder / kCurrent, e.folder / "moved");
         fs::create_symlink("moved", e.folder / kCurrent);
       },
       {}},
      {"the current capture file of another user",
       [](Evidence& e) { ASSERT_EQ(::chown((e.folder / kCurrent / "customization.plist").c_str(), 65534, 65534), 0); },
       {},
       kCurrentID,
       noneKept,
       true},
      {"an evidence folder of mode 0755", [](Evidence& e) { ASSERT_EQ(::chmod(e.folder.c_str(), 0755), 0); }, {}},
      {"an evidence folder of another user",
       [](Evidence& e) { ASSERT_EQ(::chown(e.folder.c_str(), 65534, 65534), 0); },
       {},
       kCurrentID,
       noneKept,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Run without root, the ownership cases are passed over silently and the test can still
    // succeed.
    if (c.needsRoot && ::geteuid() != 0) continue;  // changing an owner needs root
    Evidence e;
    c.setup(e);
    // An ASSERT that fails in a setup lambda or helper leaves only that function. Stopping here
    // keeps the pruning from being judged on a half-built folder.
    if (::testing::Test::HasFatalFailure()) return;
    const std::set<std::string> before = namesIn(e.folder);
    const std::set<std::string> olderBefore = namesIn(e.folder / kOlder);

    EXPECT_EQ(retention::pruneOlderCaptures(e.folder.string(), c.currentID, c.kept), c.removed);

    // The disk is checked as well as the return value, so a name reported but not deleted, or
    // deleted but not reported, fails the case.
    std::set<std::string> expectedAfter = before;
    for (const auto& name : c.removed) expectedAfter.erase(name);
    EXPECT_EQ(namesIn(e.folder), expectedAfter);
    // A capture that is spared must also keep its files; this catches one that was emptied before
    // being refused.
    if (expectedAfter.contains(kOlder)) {
      EXPECT_EQ(namesIn(e.folder / kOlder), olderBefore);
    }
  }
}

TEST(CustomizationCaptureRetention, EvidenceFolderReachedThroughALinkIsRefused) {
  Evidence e;
  // The link leads to a folder with a capture that would otherwise be pruned, so an empty result
  // means the path itself was refused.
  fs::create_symlink("LocalEvidence", e.tmp / "Linked");
  EXPECT_TRUE(retention::pruneOlderCaptures((e.tmp / "Linked").string(), kCurrentID, noneKept).empty());
  EXPECT_TRUE(fs::exists(e.folder / kOlder));
  EXPECT_TRUE(retention::pruneOlderCaptures((e.tmp / "missing").string(), kCurrentID, noneKept).empty());
}

TEST(CustomizationCaptureRetention, CutoffIsTheCurrentCaptureToTheNanosecond) {
  Evidence e;
  // Only the file moves to 500 ns; its directory stays at 0 ns. The capture at 499 ns below is
  // still expected to go, so the cutoff is the file's time and not the directory's.
  setModificationTime(e.folder / kCurrent / "customization.plist", e.now, 500);
  // Same second, earlier nanosecond: older. Same instant: not older.
  makeCapture(e.folder / kOther, {"customization.plist"}, e.now);
  setModificationTime(e.folder / kOther / "customization.plist", e.now, 499);
  setModificationTime(e.folder / kOther, e.now, 499);
  const std::string same = "customization-00000000000000000000000000000003";
  makeCapture(e.folder / same, {"customization.plist"}, e.now);
  setModificationTime(e.folder / same / "customization.plist", e.now, 500);
  // The directory is 1 ns older than the cutoff while its file equals it. One time that is not
  // older keeps the capture.
  setModificationTime(e.folder / same, e.now, 499);

  EXPECT_EQ(retention::pruneOlderCaptures(e.folder.string(), kCurrentID, noneKept),
            (std::vector<std::string>{kOlder, kOther}));
  EXPECT_TRUE(fs::exists(e.folder / same));
  EXPECT_TRUE(fs::exists(e.folder / kCurrent / "customization.plist"));
}
