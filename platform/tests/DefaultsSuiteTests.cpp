/*
 * Drives DefaultsSuite against real folders: values go in through setBool, setString and remove,
 * then are checked through the suite's getters and by decoding the property list on disk. Each
 * test works inside a TempDir, and several drop a suite and open the same name again to see what
 * was really saved. Failures come from the system itself: links, folder permissions, file-size
 * limits and a child process that dies while saving. The later tests cover temporaries, where an
 * opening has to tell an abandoned one from another instance's save in progress.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/defaults/DefaultsSuite.h"
#include "platform/files/PrivateFiles.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/ScopedEnv.h"
#include "test-support/TempDir.h"

namespace tessaloom::defaults {
namespace {

namespace fs = std::filesystem;

// Encodes through the same codec that storedValues reads with. The bytes are copied as a range, so
// zero bytes inside the binary format do not cut the string short.
std::string binaryPlist(plist::Dictionary dictionary) {
  const std::vector<uint8_t> bytes = plist::writeBinary(plist::Value(std::move(dictionary)));
  return std::string(bytes.begin(), bytes.end());
}

// The Bool values of the suite's file as it lies on disk.
plist::Dictionary storedValues(const fs::path& suiteName) {
  // Goes to the file and not to a suite, so a value held only in memory does not show up here. A
  // format other than binary is recorded as a failure without stopping, and a root that is no
  // dictionary gives an empty one, which then differs from the entries a caller expects.
  const std::string bytes = testing::readFile(DefaultsSuite::fileOf(suiteName));
  const plist::Value root = plist::read(plist::bytesOf(bytes));
  EXPECT_EQ(plist::detectFormat(plist::bytesOf(bytes)), plist::Format::Binary);
  return root.asDictionary() ? *root.asDictionary() : plist::Dictionary();
}

// Sets `file`'s modification time back past the age at which a temporary is a leftover.
void ageBeyondLeftoverAge(const fs::path& file) {
  // The shift starts from the file's own time, so a file written just now ends up one minute older
  // than the limit. The extra minute keeps the result clear of the boundary. The file must exist,
  // or last_write_time throws.
  fs::last_write_time(file, fs::last_write_time(file) - DefaultsSuite::kLeftoverTemporaryAge - std::chrono::minutes(1));
}

TEST(DefaultsSuite, KeepsItsBoolsInThePropertyListBesideItsNameAcrossOpenings) {
  testing::TempDir folder;
  const fs::path name = folder / "com.example.walkthrough-practice.A";
  {
    std::unique_ptr<DefaultsSuite> suite = DefaultsSuite::open(name);
    ASSERT_TRUE(suite);
    // Opening alone writes nothing; the file appears only with a change.
    EXPECT_FALSE(fs::exists(folder / "com.example.walkthrough-practice.A.plist"));
    // Nothing is stored yet, so the true that comes back is the fallback given in the call.
    EXPECT_TRUE(suite->boolValue("com.tessaloom.showOptimizationPanel", true));
    suite->setBool("com.tessaloom.showOptimizationPanel", false);
    suite->setBool("com.tessaloom.hideReadExplanation", true);
  }
  EXPECT_EQ(storedValues(name), (plist::Dictionary{{"com.tessaloom.showOptimizationPanel", plist::Value(false)},
                                                   {"com.tessaloom.hideReadExplanation", plist::Value(true)}}));
  struct stat status {};
  ASSERT_EQ(::stat(DefaultsSuite::fileOf(name).c_str(), &status), 0);
  // The mask drops the file-type bits and keeps the permission and special bits, so the comparison
  // demands exactly read and write for the owner.
  EXPECT_EQ(status.st_mode & 07777, 0600u);

  std::unique_ptr<DefaultsSuite> reopened = DefaultsSuite::open(name);
  ASSERT_TRUE(reopened);
  // The fallbacks here are the opposite of the stored values, so a value lost between the openings
  // would come back inverted. The last key was never set and shows the fallback itself.
  EXPECT_FALSE(reopened->boolValue("com.tessaloom.showOptimizationPanel", true));
  EXPECT_TRUE(reopened->boolValue("com.tessaloom.hideReadExplanation", false));
  EXPECT_TRUE(reopened->boolValue("com.tessaloom.keepDockAppsUnchanged", true));
}

TEST(DefaultsSuite, KeepsStringsApartFromBoolsAndForgetsRemovedKeysOnDisk) {
  testing::TempDir folder;
  const fs::path name = folder / "suite";
  {
    std::unique_ptr<DefaultsSuite> suite = DefaultsSuite::open(name);
    ASSERT_TRUE(suite);
    suite->setString("com.tessaloom.productAnalyticsInstallationID", "5f0c");
    suite->setBool("com.tessaloom.putMostUsedScreenFirst", true);
    suite->setBool("com.tessaloom.shareAnonymousUsageAnalytics", true);
    suite->remove("com.tessaloom.putMostUsedScreenFirst");
    // Removing a key that was never set has to leave the other entries as they are.
    suite->remove("com.tessaloom.missing");
  }
  std::unique_ptr<DefaultsSuite> reopened = DefaultsSuite::open(name);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->stringValue("com.tessaloom.productAnalyticsInstallationID"), "5f0c");
  // A value of the other kind reads as absent: the string is no Bool and, in the next check, the
  // Bool is no string. contains looks at the key alone, so it still answers true for the Bool.
  EXPECT_EQ(reopened->boolValue("com.tessaloom.productAnalyticsInstallationID"), std::nullopt);
  EXPECT_EQ(reopened->stringValue("com.tessaloom.shareAnonymousUsageAnalytics"), std::nullopt);
  EXPECT_TRUE(reopened->contains("com.tessaloom.shareAnonymousUsageAnalytics"));
  EXPECT_FALSE(reopened->contains("com.tessaloom.putMostUsedScreenFirst"));
  EXPECT_EQ(storedValues(name),
            (plist::Dictionary{{"com.tessaloom.productAnalyticsInstallationID", plist::Value("5f0c")},
                               {"com.tessaloom.shareAnonymousUsageAnalytics", plist::Value(true)}}));
}

TEST(DefaultsSuite, TheStandardStoreLiesPrivateInTheConfigurationFolder) {
  testing::TempDir home;
  struct Case {
    const char* name;
    std::optional<std::string> configHome;
    fs::path expected;
  };
  const std::vector<Case> cases = {
      {"configuration home", (home / "config").string(), home / "config" / "Tessaloom"},
      {"relative configuration home is skipped", std::string("relative"), home / ".config" / "Tessaloom"},
      {"no configuration home", std::nullopt, home / ".config" / "Tessaloom"},
  };
  const std::string homePath = home.path().string();
  // Declared outside the loop, so HOME points into the temporary folder for every row, while the
  // configuration variable is set anew for each.
  testing::ScopedEnv homeVariable("HOME", homePath.c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A row without a configuration home passes a null pointer, which stands for an unset
    // variable.
    testing::ScopedEnv config("XDG_CONFIG_HOME", c.configHome ? c.configHome->c_str() : nullptr);
    EXPECT_EQ(DefaultsSuite::standardFolder(), c.expected);
    std::unique_ptr<DefaultsSuite> standard = DefaultsSuite::standard();
    ASSERT_TRUE(standard);
    EXPECT_EQ(standard->suiteName(), c.expected / "com.tessaloom.Tessaloom");
    struct stat status {};
    // The test never makes this folder itself, so its existence and its 0700 mode come from the
    // calls above. The second and third rows expect the same path, so the third one meets a folder
    // that is already there.
    ASSERT_EQ(::stat(c.expected.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
  }
}

// Unusable content must not stop a suite from opening. Each row puts a file in place first, then
// opens the suite over it.
TEST(DefaultsSuite, ReadsWhatIsNoBoolDictionaryAsEmpty) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"not a property list", "com.tessaloom.showOptimizationPanel=false"},
      {"an array", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><false/></array></plist>"},
      {"values of other kinds", binaryPlist({{"com.tessaloom.showOptimizationPanel", plist::Value("false")},
                                             {"com.tessaloom.hideReadExplanation", plist::Value::integer(0)}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir folder;
    const fs::path name = folder / "suite";
    testing::writeFile(DefaultsSuite::fileOf(name), c.bytes);
    std::unique_ptr<DefaultsSuite> suite = DefaultsSuite::open(name);
    ASSERT_TRUE(suite);
    // The fallback is true while the contents hint at false, so a true here shows that nothing was
    // taken from the file.
    EXPECT_TRUE(suite->boolValue("com.tessaloom.showOptimizationPanel", true));
    EXPECT_TRUE(suite->boolValue("com.tessaloom.hideReadExplanation", true));
  }
}

TEST(DefaultsSuite, OpensOnlyInAFolderOfThisUserThatIsNoLink) {
  testing::TempDir base;
  fs::create_directory(base / "real");
  // The link leads to the very folder that the first row opens successfully, so the refusal in the
  // last row is due to the link and not to what lies behind it.
  fs::create_symlink(base / "real", base / "linked");
  const struct Case {
    const char* name;
    fs::path suite;
    bool opens;
  } cases[] = {
      {"an absolute name in a folder", base / "real" / "suite", true},
      {"a relative name", "real/suite", false},
      {"a folder that is missing", base / "missing" / "suite", false},
      {"a folder that is a link", base / "linked" / "suite", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DefaultsSuite::open(c.suite) != nullptr, c.opens);
  }
  // Someone else's folder (only the superuser can give one away).
  if (::geteuid() != 0) return;
  fs::create_directory(base / "theirs");
  // Numeric ids need no matching account, so the folder can be handed to an id that differs from
  // the superuser's.
  ASSERT_EQ(::chown((base / "theirs").c_str(), 4242, 4242), 0);
  EXPECT_EQ(DefaultsSuite::open(base / "theirs" / "suite"), nullptr);
}

TEST(DefaultsSuite, RemovingTheDomainDeletesTheFileAndLeavesNothingBehindLater) {
  testing::TempDir folder;
  const fs::path name = folder / "suite";
  std::unique_ptr<DefaultsSuite> suite = DefaultsSuite::open(name);
  ASSERT_TRUE(suite);
  suite->setBool("com.tessaloom.showOptimizationPanel", false);
  // The suite is still open here, so the save happened during setBool and not on destruction.
  ASSERT_TRUE(fs::exists(DefaultsSuite::fileOf(name)));

  // Removal through the instance does three things the next checks separate: the file goes, the
  // values in memory go, and later changes are no longer written to disk.
  suite->removePersistentDomain();
  EXPECT_FALSE(fs::exists(DefaultsSuite::fileOf(name)));
  EXPECT_TRUE(suite->boolValue("com.tessaloom.showOptimizationPanel", true));
  // A window still closing may write once more: it stays in memory.
  suite->setBool("com.tessaloom.hideReadExplanation", true);
  EXPECT_TRUE(suite->boolValue("com.tessaloom.hideReadExplanation", false));
  EXPECT_FALSE(fs::exists(DefaultsSuite::fileOf(name)));
  // A second removal, with the file already gone, has to pass quietly.
  suite->removePersistentDomain();
}

TEST(DefaultsSuite, RemovingADomainByNameUnlinksALinkNotWhatItNames) {
  testing::TempDir folder;
  testing::writeFile(folder / "kept", "kept");
  fs::create_symlink(folder / "kept", DefaultsSuite::fileOf(folder / "linked"));
  DefaultsSuite::removePersistentDomain(folder / "linked");
  // symlink_status examines the entry itself and does not follow it, so a link would count as
  // present even if its target were missing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(DefaultsSuite::fileOf(folder / "linked"))));
  EXPECT_EQ(testing::readFile(folder / "kept"), "kept");
  // Nothing there: nothing happens.
  DefaultsSuite::removePersistentDomain(folder / "missing");
}

// Writes of at most `bytes` per file, as on a disk that is nearly full, for as long as it
// lives; a longer write fails with EFBIG instead of the signal.
class FileSizeLimit {
 public:
  // The limit applies to the whole process and so covers every file it writes while this object
  // lives.
  explicit FileSizeLimit(rlim_t bytes) {
    // Ignored before the limit drops, since a write over the limit would otherwise end the test
    // process. The destructor goes the other way round, lifting the limit first, so there is no
    // moment with a low limit and the default action.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    // Only the soft limit changes. The hard limit keeps its value, because a process without
    // privileges could not raise it again in the destructor.
    struct rlimit limit = previous_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  // A copy would restore the limit and the handler a second time, possibly in the middle of
  // another object's lifetime.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit previous_ {};
  void (*previousHandler_)(int) = SIG_DFL;
};

TEST(DefaultsSuite, AChangeThatCannotBeSavedIsReportedAndNotKept) {
  struct Case {
    const char* name;
    // Makes the suite's file unwritable; what it returns undoes that when dropped.
    std::function<std::shared_ptr<void>(const fs::path& folder, const fs::path& suite)> fault;
  };
  const std::vector<Case> cases = {
      {"a link in the file's place",
       [](const fs::path& folder, const fs::path& suite) {
         // The text in the target shows nothing by itself; the point is that the suite's file name
         // now leads elsewhere. The empty pointer returned below undoes nothing, so the link stays
         // until the test removes it after its checks.
         testing::writeFile(folder / "elsewhere", "kept");
         fs::remove(DefaultsSuite::fileOf(suite));
         fs::create_symlink(folder / "elsewhere", DefaultsSuite::fileOf(suite));
         return std::shared_ptr<void>();
       }},
      {"a full disk",
       [](const fs::path&, const fs::path&) { return std::shared_ptr<void>(std::make_shared<FileSizeLimit>(8)); }},
      {"a folder that cannot be written",
       [](const fs::path& folder, const fs::path&) {
         // Read and search rights remain, so the existing file can still be found and read, but no
         // entry can be created, renamed or deleted in the folder.
         fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
         // A shared_ptr built from null with a deleter still calls that deleter, which gives the
         // write permission back. The folder is captured by value because the lambda outlives the
         // call that made it.
         return std::shared_ptr<void>(nullptr, [folder](void*) { fs::permissions(folder, fs::perms::owner_all); });
       }},
  };
  const std::string kept = "com.tessaloom.showOptimizationPanel";
  const std::string added = "com.tessaloom.productAnalyticsInstallationID";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The superuser writes into any folder.
    if (std::string(c.name) == "a folder that cannot be written" && ::geteuid() == 0) continue;
    testing::TempDir base;
    const fs::path folder = base / "settings";
    // A folder of its own below the temporary one, so the permission change does not touch the
    // base folder.
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all);
    const fs::path name = folder / "suite";
    std::unique_ptr<DefaultsSuite> suite = DefaultsSuite::open(name);
    ASSERT_TRUE(suite);
    // Saved before the fault begins, so there is a known value to return to. The handler is
    // attached only afterwards and collects the keys of failed changes.
    suite->setBool(kept, true);
    std::vector<std::string> failures;
    suite->setSaveFailureHandler([&failures](const std::string& key) { failures.push_back(key); });
    {
      // Held to the end of this block, so all three changes meet the fault while the checks below
      // run with the size limit and permissions restored.
      const std::shared_ptr<void> undo = c.fault(folder, name);
      suite->setBool(kept, false);
      suite->setString(added, "5f0c");
      suite->remove(kept);
    }
    // One report for each change, in the order of the calls: the setBool, the setString and the
    // remove. The second report for kept comes from the removal.
    EXPECT_EQ(failures, (std::vector<std::string>{kept, added, kept}));
    // Each failed change is taken back in memory: kept returns from false to true and survives its
    // removal, and added never stays. The suite therefore keeps agreeing with the last successful
    // save.
    EXPECT_EQ(suite->boolValue(kept), true);
    EXPECT_FALSE(suite->contains(added));
    // Nothing was left beside the file.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    // In the link row the folder holds the target and the link, two names; in the others just the
    // suite's file. A forgotten temporary would raise the count.
    EXPECT_EQ(names.size(), fs::exists(folder / "elsewhere") ? 2u : 1u);

    // Once the file can be written again, changes are kept and saved as before.
    fs::remove(folder / "elsewhere");
    // Removes the link in the first row and the ordinary file in the others. The earlier removal
    // of the target does nothing where none exists, since fs::remove returns false for a missing
    // path. The next save then has to create the file from the values in memory.
    fs::remove(DefaultsSuite::fileOf(name));
    suite->setBool(kept, false);
    // Still the three failures from before, so the new save reported none.
    EXPECT_EQ(failures.size(), 3u);
    EXPECT_EQ(suite->boolValue(kept), false);
    EXPECT_EQ(storedValues(name), (plist::Dictionary{{kept, plist::Value(false)}}));
  }
}

TEST(DefaultsSuite, AWriteKilledMidwayLeavesATemporaryThatTheNextOpeningRemoves) {
  testing::TempDir folder;
  const fs::path name = folder / "com.tessaloom.Tessaloom";
  const std::string kept = "com.tessaloom.hideReadExplanation";
  ASSERT_TRUE(DefaultsSuite::open(name));
  // The suite is a temporary that is destroyed at the end of the statement, so no instance is open
  // in this process when it forks.
  DefaultsSuite::open(name)->setBool(kept, true);

  // The writer is killed as its temporary is written: the kernel's file-size signal, left
  // at its default action, ends it there.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The default action of SIGXFSZ also dumps core; a zero core limit keeps such a file from
    // being written.
    struct rlimit noCore {};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // A child inherits ignored signals from its parent, so the default action is set explicitly.
    // Ignored, the signal would turn into a failed write and the child would live on.
    std::signal(SIGXFSZ, SIG_DFL);
    std::unique_ptr<DefaultsSuite> suite = DefaultsSuite::open(name);
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // The kernel lets a write fill the file up to the eighth byte and raises the signal on the
    // next attempt, which leaves a partial temporary. The suite is opened beforehand so that only
    // the save meets the limit.
    limit.rlim_cur = 8;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // If the suite did not open, or the save got through, the child reaches _exit and the parent
    // sees a normal exit, which its check rejects. _exit also skips destructors, so the child does
    // not delete the folder the parent still uses.
    if (suite) suite->setBool(kept, false);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;

  std::vector<std::string> leftovers;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder.path())) {
    const std::string file = entry.path().filename().string();
    if (file != "com.tessaloom.Tessaloom.plist") leftovers.push_back(file);
  }
  // Must hold before the calls to front() below, which are undefined on an empty vector.
  ASSERT_EQ(leftovers.size(), 1u);
  EXPECT_TRUE(files::isTemporaryNameFor(leftovers.front(), "com.tessaloom.Tessaloom.plist")) << leftovers.front();

  // Just written, it could be another instance's save under way: an opening leaves it.
  ASSERT_TRUE(DefaultsSuite::open(name));
  EXPECT_TRUE(fs::exists(fs::symlink_status(folder / leftovers.front())));

  // Untouched for as long as no save takes, it is a leftover.
  ageBeyondLeftoverAge(folder / leftovers.front());
  std::unique_ptr<DefaultsSuite> reopened = DefaultsSuite::open(name);
  ASSERT_TRUE(reopened);
  // The child tried to store false. The true that was saved first is still there, so the
  // interrupted save never touched the suite's file.
  EXPECT_TRUE(reopened->boolValue(kept, false));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / leftovers.front())));
}

// Two instances share the settings: one saves over and over while the other opens the
// suite over and over; no save fails and the last value is the one stored.
TEST(DefaultsSuite, AnotherInstanceOpeningTheSuiteNeverBreaksASave) {
  testing::TempDir folder;
  const fs::path name = folder / "com.tessaloom.Tessaloom";
  const std::string key = "com.tessaloom.showOptimizationPanel";
  std::unique_ptr<DefaultsSuite> writer = DefaultsSuite::open(name);
  ASSERT_TRUE(writer);
  std::atomic<int> failures = 0;
  writer->setSaveFailureHandler([&failures](const std::string&) { ++failures; });
  std::atomic<bool> saving = true;
  // Every opening looks for leftovers and may meet the writer's temporary halfway through a save;
  // its recent modification time is what has to protect it. A failed ASSERT inside this lambda
  // ends only the thread, but the test is still marked as failed.
  std::thread opener([&] {
    while (saving) ASSERT_TRUE(DefaultsSuite::open(name));
  });
  constexpr int kSaves = 400;
  // The value alternates, starting with true, so each save changes something.
  for (int save = 0; save < kSaves; ++save) writer->setBool(key, save % 2 == 0);
  // Cleared before the join, because the other thread loops until it sees false. The flag is
  // atomic as both threads use it.
  saving = false;
  opener.join();
  EXPECT_EQ(failures, 0);
  // The last index is 399, which is odd, so the stored value must be false.
  EXPECT_EQ(storedValues(name), (plist::Dictionary{{key, plist::Value((kSaves - 1) % 2 == 0)}}));
}

TEST(DefaultsSuite, OpeningRemovesOnlyItsOwnLeftoverTemporaries) {
  testing::TempDir folder;
  const fs::path name = folder / "com.tessaloom.Tessaloom";
  const std::string leftover = ".com.tessaloom.Tessaloom.plist.tmp-0123456789abcdef";
  // Each left long enough ago that only its name and kind decide.
  const auto privateFile = [&](const std::string& file, fs::perms mode) {
    testing::writeFile(folder / file, "partial");
    // The order matters: writing sets the modification time, so ageing comes last, while changing
    // the mode leaves that time alone.
    fs::permissions(folder / file, mode);
    ageBeyondLeftoverAge(folder / file);
  };
  const fs::perms privateMode = fs::perms::owner_read | fs::perms::owner_write;
  privateFile(leftover, privateMode);
  privateFile(".com.tessaloom.Tessaloom.plist.tmp-fedcba9876543210", privateMode);
  // Kept: what the suite's writes never make, or what is no private file of this user.
  const std::vector<std::string> keptNames = {
      ".com.tessaloom.Tessaloom.plist.tmp-0123456789ABCDEF",  // not the writer's digits
      ".com.tessaloom.Tessaloom.plist.tmp-0123",              // too short
      ".other.plist.tmp-0123456789abcdef",                    // another suite's
      ".com.tessaloom.Tessaloom.plist.tmp-1111111111111111",  // readable by others
      ".com.tessaloom.Tessaloom.plist.tmp-2222222222222222",  // a link
      ".com.tessaloom.Tessaloom.plist.tmp-3333333333333333",  // a second link to a file
      ".com.tessaloom.Tessaloom.plist.tmp-4444444444444444",  // a folder
      ".com.tessaloom.Tessaloom.plist.tmp-5555555555555555",  // written just now
  };
  privateFile(keptNames[0], privateMode);
  privateFile(keptNames[1], privateMode);
  privateFile(keptNames[2], privateMode);
  privateFile(keptNames[3], privateMode | fs::perms::others_read);
  // Private and aged like the real leftovers, so the symbolic link to it must be spared for being
  // a link, and the hard link for raising the file's link count to two.
  privateFile("target", privateMode);
  fs::create_symlink(folder / "target", folder / keptNames[4]);
  fs::create_hard_link(folder / "target", folder / keptNames[5]);
  fs::create_directory(folder / keptNames[6]);
  // Written without ageing. Its name and mode match a real leftover, which leaves the recent time
  // as the one thing that saves it.
  testing::writeFile(folder / keptNames[7], "partial");
  fs::permissions(folder / keptNames[7], privateMode);
  testing::writeFile(DefaultsSuite::fileOf(name), binaryPlist({{"com.tessaloom.hideReadExplanation", true}}));
  fs::permissions(DefaultsSuite::fileOf(name), privateMode);

  std::unique_ptr<DefaultsSuite> suite = DefaultsSuite::open(name);
  ASSERT_TRUE(suite);
  EXPECT_TRUE(suite->boolValue("com.tessaloom.hideReadExplanation", false));
  // symlink_status is used for both outcomes, so a link is judged by its own presence and not by
  // its target's.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / leftover)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / ".com.tessaloom.Tessaloom.plist.tmp-fedcba9876543210")));
  for (const std::string& kept : keptNames) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(folder / kept))) << kept;
  }
  // The target keeps its content although two of the matching names lead to it.
  EXPECT_EQ(testing::readFile(folder / "target"), "partial");
}

}  // namespace
}  // namespace tessaloom::defaults
