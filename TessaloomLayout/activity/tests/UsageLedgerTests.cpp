/*
 * Exercises the usage ledger against a real file system, from creating its directory to concurrent
 * ingests. Most tests point a UsageLedger at a folder under a temporary directory, sometimes plant
 * a store or lock file first, then call ingest and snapshot and inspect the results, error names,
 * modes and bytes on disk. The ledger keeps a JSON store beside a lock file, so the tests look at
 * both. Refusals are checked for reading and writing alike, and the last tests run several writers
 * against one directory to show that no batch is lost.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "TessaloomLayout/activity/UsageLedger.h"
#include "test-support/TempDir.h"
#include "test-support/UsageLedgerFixtures.h"

namespace tessaloom::activity {
namespace {

namespace fs = std::filesystem;
using Availability = UsageSourceStatus::Availability;
using tessaloom::testing::readFile;
using tessaloom::testing::usageAppFact;
using tessaloom::testing::usageDevice;
using tessaloom::testing::usageEvent;
using tessaloom::testing::usageLedgerErrorOf;
using tessaloom::testing::usageStatus;
using tessaloom::testing::writeFile;

// An owner other than root for the tests that give files away; those tests run only as root.
constexpr uid_t kOtherUser = 65534;
// 64 * 1024 * 1024 bytes, the largest store the ledger still reads.
constexpr size_t kLimit = 67'108'864;

struct stat lstatOf(const fs::path& path) {
  // lstat describes a symbolic link itself, not its target. If the call fails, the expectation is
  // recorded and the zeroed struct is returned, so the caller still continues.
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// The mask drops the file type but keeps the set-ID and sticky bits, so comparing with 0700 also
// proves that those are clear.
mode_t modeOf(const fs::path& path) { return lstatOf(path).st_mode & 07777; }

// Directory iteration has no defined order, so the names are sorted to compare with a fixed list.
// Hidden files are included, which lets the tests notice a temporary file left behind.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Whether the file system under `dir` keeps user extended attributes.
bool supportsUserAttributes(const fs::path& dir) {
  // The attribute is tried on a throwaway folder that is removed before returning, so the
  // directory under test gains neither a mark nor an entry.
  const fs::path probe = dir / "xattr-probe";
  fs::create_directory(probe);
  const bool ok = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
  fs::remove(probe);
  return ok;
}

// One record of each kind and two events, listed with the later one first (200 before 100). A
// result with "e1" in front therefore shows that the ledger sorted them.
UsageLedgerSnapshot oneDeviceBatch() {
  UsageLedgerSnapshot batch;
  batch.devices = {usageDevice()};
  batch.sourceStatuses = {usageStatus(5)};
  batch.apps = {usageAppFact()};
  batch.events = {usageEvent("e2", "com.example.notes", 200), usageEvent("e1")};
  return batch;
}

// Spreads a snapshot over the four list arguments of ingest, so tests can describe a batch with
// the same type they compare results with.
UsageLedgerIngestionResult ingest(UsageLedger& ledger, const UsageLedgerSnapshot& batch) {
  return ledger.ingest(batch.devices, batch.sourceStatuses, batch.apps, batch.events);
}

// The store text for `snapshot` as the ledger writes it.
std::string storeText(const UsageLedgerSnapshot& snapshot, int64_t version = 1) {
  // Using the ledger's own encoder keeps planted stores in step with its format, and the version
  // argument lets a test plant a schema the ledger does not support.
  return encodeUsageLedgerStoreFile(UsageLedger::StoreFile{version, snapshot});
}

class UsageLedgerStore : public ::testing::Test {
 protected:
  // Only the path is given here. The folder does not exist until a test or the ledger makes it,
  // which matters to tests that check its creation.
  fs::path ledgerDir() const { return temp.path() / "ledger"; }
  fs::path storePath() const { return ledgerDir() / "usage-ledger.json"; }

  // A ledger directory (0700) holding `text` as its store.
  void plantStore(const std::string& text) {
    fs::create_directory(ledgerDir());
    // The mode is set in a separate step because the umask affects what create_directory produces,
    // and the ledger refuses a folder that is open to others.
    fs::permissions(ledgerDir(), fs::perms::owner_all);
    writeFile(storePath(), text);
  }

  // Both operations fail with `error` and leave the store as it was.
  void expectBothFail(UsageLedger& ledger, const std::string& error) {
    // symlink_status does not follow links, so a dangling link still counts as present. Content is
    // read only from a regular file: opening a FIFO to read it would block until a writer came.
    const bool hadStore = fs::exists(fs::symlink_status(storePath()));
    const std::string before =
        hadStore && fs::is_regular_file(fs::symlink_status(storePath())) ? readFile(storePath()) : "";
    EXPECT_EQ(usageLedgerErrorOf([&] { ledger.snapshot(); }), error);
    EXPECT_EQ(usageLedgerErrorOf([&] { ingest(ledger, oneDeviceBatch()); }), error);
    // The bytes are compared only when there was something to compare. An empty store, a link or a
    // folder skips this, so callers that need those cases covered check them on their own.
    if (!before.empty()) {
      EXPECT_EQ(readFile(storePath()), before);
    }
  }

  tessaloom::testing::TempDir temp;
};

// Reading must have no side effects: not even the topmost missing parent is created, and the
// backup mark stays unverified because there is no folder to carry it.
TEST_F(UsageLedgerStore, SnapshotOfAMissingDirectoryIsEmptyAndCreatesNothing) {
  UsageLedger ledger((temp.path() / "a" / "b" / "ledger").string());
  EXPECT_EQ(ledger.snapshot(), UsageLedgerSnapshot{});
  EXPECT_FALSE(fs::exists(temp.path() / "a"));
  EXPECT_EQ(ledger.backupExclusionStatus(), UsageLedger::BackupExclusionStatus::unverified);
}

TEST_F(UsageLedgerStore, IngestCreatesPrivateFoldersAndWritesTheSortedCompactStore) {
  const fs::path dir = temp.path() / "a" / "b" / "ledger";
  UsageLedger ledger(dir.string());
  // Modes are set explicitly, whatever the umask says.
  const mode_t oldMask = ::umask(0277);
  // Under mask 0277 a folder requested as 0700 comes out as 0500 and a file requested as 0600 as
  // 0400. The modes checked below are therefore reached only if the ledger sets them itself.
  const auto result = ingest(ledger, oneDeviceBatch());
  ::umask(oldMask);

  EXPECT_EQ(result.insertedDeviceCount, 1);
  EXPECT_EQ(result.insertedSourceStatusCount, 1);
  EXPECT_EQ(result.insertedAppFactCount, 1);
  EXPECT_EQ(result.insertedEventCount, 2);
  ASSERT_EQ(result.snapshot.events.size(), 2u);
  EXPECT_EQ(result.snapshot.events[0].sourceEventID, "e1");

  for (const fs::path& folder : {temp.path() / "a", temp.path() / "a" / "b", dir})
    EXPECT_EQ(modeOf(folder), 0700u) << folder;
  // The exact list also proves that no temporary file stays behind after a successful write.
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{".usage-ledger.lock", "usage-ledger.json"}));
  EXPECT_EQ(modeOf(dir / ".usage-ledger.lock"), 0600u);
  EXPECT_EQ(lstatOf(dir / ".usage-ledger.lock").st_size, 0);
  EXPECT_EQ(modeOf(dir / "usage-ledger.json"), 0600u);
  // The whole file is pinned byte for byte: no white space, keys in alphabetical order, whole
  // numbers written with ".0", unset optionals left out and events ordered by start time. A change
  // in any of these alters the stored format.
  EXPECT_EQ(readFile(dir / "usage-ledger.json"),
            R"({"schemaVersion":1,"snapshot":{"apps":[{"bundleIdentifier":"com.example.mail","deviceID":"phone-1",)"
            R"("observedAt":50.0,"source":"installation-proxy-browse"}],"devices":[{"id":"phone-1","kind":"iPhone",)"
            R"("provenance":"Read from the paired phone."}],"events":[{"bundleIdentifier":"com.example.mail",)"
            R"("deviceID":"phone-1","endedAt":130.0,"source":"activity-store","sourceEventID":"e1","startedAt":100.0},)"
            R"({"bundleIdentifier":"com.example.notes","deviceID":"phone-1","endedAt":230.0,"source":"activity-store",)"
            R"("sourceEventID":"e2","startedAt":200.0}],"sourceStatuses":[{"availability":"available",)"
            R"("checkedAt":5.0,"deviceID":"phone-1","source":"activity-store"}]}})");
  EXPECT_EQ(ledger.snapshot(), result.snapshot);
}

// With nothing to store, ingest still prepares the directory and takes its lock file, but does not
// write an empty store.
TEST_F(UsageLedgerStore, EmptyIngestMakesTheDirectoryAndLockButNoStore) {
  UsageLedger ledger(ledgerDir().string());
  EXPECT_EQ(ledger.ingest({}, {}, {}, {}), UsageLedgerIngestionResult{});
  EXPECT_EQ(modeOf(ledgerDir()), 0700u);
  EXPECT_EQ(namesIn(ledgerDir()), (std::vector<std::string>{".usage-ledger.lock"}));
}

TEST_F(UsageLedgerStore, BackupExclusionIsMarkedOnTheDirectory) {
  UsageLedger ledger(ledgerDir().string());
  EXPECT_EQ(ledger.backupExclusionStatus(), UsageLedger::BackupExclusionStatus::unverified);
  ledger.ingest({}, {}, {}, {});
  // Not every file system keeps user attributes. Without them the ingest still succeeds and the
  // status stays unverified, so the test ends here instead of failing.
  if (!supportsUserAttributes(temp.path())) {
    EXPECT_EQ(ledger.backupExclusionStatus(), UsageLedger::BackupExclusionStatus::unverified);
    return;
  }
  EXPECT_EQ(ledger.backupExclusionStatus(), UsageLedger::BackupExclusionStatus::verified);
  char value[8] = {};
  // getxattr returns the length of the value, so 1 means a single character with no terminator
  // after it.
  EXPECT_EQ(::getxattr(ledgerDir().c_str(), UsageLedger::kBackupExclusionAttribute, value, sizeof value), 1);
  EXPECT_EQ(value[0], '1');

  // A fresh ledger object finds the mark already there.
  UsageLedger again(ledgerDir().string());
  // A read is enough for the new object to report the mark; it does not need an ingest of its own.
  again.snapshot();
  EXPECT_EQ(again.backupExclusionStatus(), UsageLedger::BackupExclusionStatus::verified);
}

TEST_F(UsageLedgerStore, DuplicatesAloneLeaveTheFileUntouched) {
  UsageLedger ledger(ledgerDir().string());
  ingest(ledger, oneDeviceBatch());
  // An old modification time, so that a rewrite could not keep it by chance.
  const struct timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, storePath().c_str(), old, 0), 0);
  const std::string bytes = readFile(storePath());
  const struct stat before = lstatOf(storePath());

  UsageLedgerSnapshot again = oneDeviceBatch();
  // The batch now holds two statuses for one source and device: the stored one at time 5 and this
  // one at time 1. The older is not an update, so both count as duplicates.
  again.sourceStatuses.push_back(usageStatus(1, Availability::unavailable));  // older than the stored one
  const auto result = ingest(ledger, again);
  EXPECT_EQ(result.duplicateDeviceCount, 1);
  EXPECT_EQ(result.duplicateSourceStatusCount, 2);
  EXPECT_EQ(result.duplicateAppFactCount, 1);
  EXPECT_EQ(result.duplicateEventCount, 2);
  EXPECT_EQ(result.insertedDeviceCount + result.insertedSourceStatusCount + result.updatedSourceStatusCount +
                result.insertedAppFactCount + result.insertedEventCount,
            0);

  const struct stat after = lstatOf(storePath());
  EXPECT_EQ(readFile(storePath()), bytes);
  // The inode and the modification time catch different kinds of write: replacing the file by
  // rename would change the inode, and writing in place would change the time. Equal bytes alone
  // would show neither.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(UsageLedgerStore, LaterIngestsMergeWithWhatIsStored) {
  {
    // The first ledger object is gone before the second one starts, so what the second merges with
    // can come only from the file.
    UsageLedger first(ledgerDir().string());
    ingest(first, oneDeviceBatch());
  }

  UsageLedger other(ledgerDir().string());
  UsageLedgerSnapshot batch;
  batch.devices = {usageDevice("phone-2")};
  batch.sourceStatuses = {usageStatus(9, Availability::unavailable)};
  // The event ID "e1" is already stored for phone-1. On phone-2 it is a separate event, so three
  // events result, and its start time of 50 puts it ahead of those at 100 and 200.
  batch.events = {usageEvent("e1", "com.example.mail", 50, "phone-2")};
  const auto result = ingest(other, batch);
  EXPECT_EQ(result.updatedSourceStatusCount, 1);
  EXPECT_EQ(result.snapshot.devices.size(), 2u);
  ASSERT_EQ(result.snapshot.events.size(), 3u);
  EXPECT_EQ(result.snapshot.events[0].deviceID, "phone-2");
  // A newer status (9 after 5) replaces the stored one for the same source and device, so one
  // entry remains, not a history.
  EXPECT_EQ(result.snapshot.sourceStatuses,
            (std::vector<UsageSourceStatus>{usageStatus(9, Availability::unavailable)}));
  EXPECT_EQ(other.snapshot(), result.snapshot);
}

TEST_F(UsageLedgerStore, RefusedBatchWritesNothing) {
  UsageLedger ledger(ledgerDir().string());
  ingest(ledger, oneDeviceBatch());
  const std::string bytes = readFile(storePath());
  UsageLedgerSnapshot batch;
  // "e3" would be acceptable alone, but "e1" is already stored with another bundle identifier. The
  // conflict refuses the batch as a whole, so "e3" must not reach the file either.
  batch.events = {usageEvent("e3"), usageEvent("e1", "com.example.other")};
  EXPECT_EQ(usageLedgerErrorOf([&] { ingest(ledger, batch); }), "conflictingEvent");
  EXPECT_EQ(readFile(storePath()), bytes);
  EXPECT_EQ(namesIn(ledgerDir()), (std::vector<std::string>{".usage-ledger.lock", "usage-ledger.json"}));
}

TEST_F(UsageLedgerStore, LeftoverTemporaryFilesAreNeitherReadNorRemoved) {
  fs::create_directory(ledgerDir());
  fs::permissions(ledgerDir(), fs::perms::owner_all);
  // Named like a temporary file of an interrupted write. Its text is not JSON, so reading it as a
  // store would fail, and its survival shows that the ledger does not clean up such files.
  const fs::path leftover = ledgerDir() / ".usage-ledger.6F9619FF-8B86-4D11-B42D-00C04FC964FF.tmp";
  writeFile(leftover, "{not json");
  UsageLedger ledger(ledgerDir().string());
  ingest(ledger, oneDeviceBatch());
  EXPECT_EQ(ledger.snapshot().events.size(), 2u);
  EXPECT_EQ(readFile(leftover), "{not json");
}

TEST_F(UsageLedgerStore, DirectoryPathIsStandardisedAndUsedAsGiven) {
  // The path is resolved as text: "." and "y/.." vanish and the trailing slash is dropped. That is
  // why "y" must not exist afterwards.
  UsageLedger ledger(temp.path().string() + "/x/./y/../ledger/");
  EXPECT_EQ(ledger.directory(), temp.path().string() + "/x/ledger");
  ingest(ledger, oneDeviceBatch());
  EXPECT_TRUE(fs::is_regular_file(temp.path() / "x" / "ledger" / "usage-ledger.json"));
  EXPECT_FALSE(fs::exists(temp.path() / "x" / "y"));

  // A folder under /tmp is opened at that path, with no other prefix.
  std::string base = "/tmp/usage-ledger-test-XXXXXX";
  // mkdtemp replaces the X characters inside the string itself, so base holds the real path from
  // here on.
  ASSERT_NE(::mkdtemp(base.data()), nullptr);
  UsageLedger underTmp(base + "/ledger");
  EXPECT_EQ(underTmp.directory(), base + "/ledger");
  EXPECT_EQ(usageLedgerErrorOf([&] { ingest(underTmp, oneDeviceBatch()); }), std::nullopt);
  EXPECT_TRUE(fs::is_regular_file(base + "/ledger/usage-ledger.json"));
  // This folder lies outside the fixture's temporary directory, so the test removes it itself.
  fs::remove_all(base);
}

TEST_F(UsageLedgerStore, UnsafeDirectories) {
  const fs::path real = temp.path() / "real";
  fs::create_directory(real);
  // The link's target has the mode the ledger accepts, so the link cases are refused because of
  // the link and not because of the permissions.
  fs::permissions(real, fs::perms::owner_all);
  fs::create_directory_symlink(real, temp.path() / "link");
  writeFile(temp.path() / "file", "x");

  // The paths are computed when the table is built, while setUp runs later, just before its case.
  // The sticky case grants nothing to others and is still refused, so the mode must be exactly
  // 0700, not merely private.
  const struct {
    const char* name;
    std::function<void()> setUp;
    std::string path;
  } cases[] = {
      {"mode 0755",
       [&] {
         fs::create_directory(ledgerDir());
         ::chmod(ledgerDir().c_str(), 0755);
       },
       ledgerDir()},
      {"mode 0710",
       [&] {
         fs::create_directory(ledgerDir());
         ::chmod(ledgerDir().c_str(), 0710);
       },
       ledgerDir()},
      {"sticky 01700",
       [&] {
         fs::create_directory(ledgerDir());
         ::chmod(ledgerDir().c_str(), 01700);
       },
       ledgerDir()},
      {"final folder a symbolic link", [] {}, (temp.path() / "link").string()},
      {"symbolic link inside the path", [] {}, (temp.path() / "link" / "ledger").string()},
      {"a file inside the path", [] {}, (temp.path() / "file" / "ledger").string()},
      {"final component a file", [] {}, (temp.path() / "file").string()},
      {"relative path", [] {}, "relative/ledger"},
      {"the root", [] {}, "/"},
      {"empty path", [] {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the folder made by the previous case, whose mode would otherwise carry over. Removing
    // a missing folder is not an error.
    fs::remove_all(ledgerDir());
    c.setUp();
    // The constructor accepts even an unusable path; the refusal comes from the first operation.
    // Constructing it outside the error helper relies on that.
    UsageLedger ledger(c.path);
    EXPECT_EQ(usageLedgerErrorOf([&] { ledger.snapshot(); }), "unsafeDirectory");
    EXPECT_EQ(usageLedgerErrorOf([&] { ingest(ledger, oneDeviceBatch()); }), "unsafeDirectory");
  }
  // Nothing was made through the link.
  EXPECT_TRUE(fs::is_empty(real));
}

TEST_F(UsageLedgerStore, DirectoryOwnedByAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  fs::create_directory(ledgerDir());
  fs::permissions(ledgerDir(), fs::perms::owner_all);
  // The mode stays 0700, so ownership is the one thing wrong. Root could write here regardless,
  // which makes the empty folder below proof of a deliberate check, not of a denied permission.
  ASSERT_EQ(::chown(ledgerDir().c_str(), kOtherUser, kOtherUser), 0);
  UsageLedger ledger(ledgerDir().string());
  expectBothFail(ledger, "unsafeDirectory");
  EXPECT_TRUE(fs::is_empty(ledgerDir()));
}

TEST_F(UsageLedgerStore, UnsafeStoreAndLockFiles) {
  // A readable, valid store, so a refusal in the cases using it comes from the kind of file and
  // not from its text.
  const std::string valid = storeText(UsageLedgerSnapshot{});
  const fs::path elsewhere = temp.path() / "elsewhere.json";
  // Covers links, extra hard links and files of the wrong type. The FIFO case also shows that
  // opening the store does not wait for a writer. The lock file cases must fail for snapshot too,
  // so reading checks the lock file just as ingest does.
  const struct {
    const char* name;
    std::function<void()> plant;
  } cases[] = {
      {"store a symbolic link",
       [&] {
         writeFile(elsewhere, valid);
         fs::create_symlink(elsewhere, storePath());
       }},
      {"store a dangling symbolic link", [&] { fs::create_symlink(temp.path() / "nowhere", storePath()); }},
      {"store hard-linked",
       [&] {
         writeFile(storePath(), valid);
         fs::create_hard_link(storePath(), elsewhere);
       }},
      {"store a folder", [&] { fs::create_directory(storePath()); }},
      {"store a FIFO", [&] { ASSERT_EQ(::mkfifo(storePath().c_str(), 0600), 0); }},
      {"lock file a symbolic link",
       [&] {
         writeFile(elsewhere, "");
         fs::create_symlink(elsewhere, ledgerDir() / ".usage-ledger.lock");
       }},
      {"lock file hard-linked",
       [&] {
         writeFile(ledgerDir() / ".usage-ledger.lock", "");
         fs::create_hard_link(ledgerDir() / ".usage-ledger.lock", elsewhere);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(ledgerDir());
    // This file lies outside the ledger folder, so removing that folder does not clear it, and
    // creating the hard link again would fail if it were still there.
    fs::remove(elsewhere);
    fs::create_directory(ledgerDir());
    fs::permissions(ledgerDir(), fs::perms::owner_all);
    c.plant();
    const std::string elsewhereBefore = fs::exists(elsewhere) ? readFile(elsewhere) : "";
    UsageLedger ledger(ledgerDir().string());
    expectBothFail(ledger, "unsafeStoreFile");
    // The target of a link must be unchanged as well; expectBothFail does not look at it.
    if (fs::exists(elsewhere)) {
      EXPECT_EQ(readFile(elsewhere), elsewhereBefore);
    }
  }
}

TEST_F(UsageLedgerStore, StoreOwnedByAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  plantStore(storeText(UsageLedgerSnapshot{}));
  // The folder still belongs to the current user, so the directory check passes and the error
  // comes from the store file.
  ASSERT_EQ(::chown(storePath().c_str(), kOtherUser, kOtherUser), 0);
  UsageLedger ledger(ledgerDir().string());
  expectBothFail(ledger, "unsafeStoreFile");
}

TEST_F(UsageLedgerStore, ReadingTightensTheStoreModeTo0600) {
  UsageLedgerSnapshot stored;
  stored.devices = {usageDevice()};
  plantStore(storeText(stored));
  ::chmod(storePath().c_str(), 0644);
  UsageLedger ledger(ledgerDir().string());
  // A store readable by others is repaired, not refused, and a plain read does it: no ingest
  // happens in this test.
  EXPECT_EQ(ledger.snapshot(), stored);
  EXPECT_EQ(modeOf(storePath()), 0600u);
}

TEST_F(UsageLedgerStore, StoreSizeLimitIs64MiB) {
  UsageLedgerSnapshot stored;
  stored.devices = {usageDevice()};
  std::string text = storeText(stored);
  // Padding brings the file to exactly the limit, which must still be read in full.
  text.resize(kLimit, ' ');  // white space after the object is still JSON
  plantStore(text);
  UsageLedger ledger(ledgerDir().string());
  EXPECT_EQ(ledger.snapshot(), stored);

  // One byte over the limit, 67,108,865 in all. The content is still valid JSON, so the refusal is
  // about size, and the same ledger object notices the growth.
  text.push_back(' ');
  writeFile(storePath(), text);
  expectBothFail(ledger, "unsafeStoreFile");
}

TEST_F(UsageLedgerStore, UndecodableStores) {
  UsageLedgerSnapshot duplicateEvent;
  duplicateEvent.devices = {usageDevice()};
  // Repeats inside an ingested batch are merely counted, but a store never holds the same event
  // twice, so finding one there means the file is corrupt.
  duplicateEvent.events = {usageEvent("e1"), usageEvent("e1")};
  // The last row has a snapshot this version could not decode, yet expects the version error. The
  // version must therefore be judged before the snapshot's shape, otherwise the row would report
  // corruptStore.
  const struct {
    const char* name;
    std::string text;
    const char* error;
  } cases[] = {
      {"not JSON", "schemaVersion = 1", "corruptStore"},
      {"empty file", "", "corruptStore"},
      {"an array", "[]", "corruptStore"},
      {"version as text",
       R"({"schemaVersion":"1","snapshot":{"devices":[],"sourceStatuses":[],"apps":[],"events":[]}})", "corruptStore"},
      {"no snapshot", R"({"schemaVersion":1})", "corruptStore"},
      {"no version", R"({"snapshot":{"devices":[],"sourceStatuses":[],"apps":[],"events":[]}})", "corruptStore"},
      {"snapshot without events", R"({"schemaVersion":1,"snapshot":{"devices":[],"sourceStatuses":[],"apps":[]}})",
       "corruptStore"},
      {"the same event twice", storeText(duplicateEvent), "corruptStore"},
      {"version 2", storeText(UsageLedgerSnapshot{}, 2), "unsupportedSchemaVersion(2)"},
      {"version 2 of another form", R"({"schemaVersion":2,"snapshot":{"records":[]}})", "unsupportedSchemaVersion(2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(ledgerDir());
    plantStore(c.text);
    UsageLedger ledger(ledgerDir().string());
    expectBothFail(ledger, c.error);
    // Covers the empty file too, for which expectBothFail makes no comparison.
    EXPECT_EQ(readFile(storePath()), c.text);
  }
}

// Ingests `rounds` batches of the device "phone-<worker>" and its own events, each
// batch also repeating the shared device "phone-1".
bool ingestRounds(UsageLedger& ledger, int worker, int rounds) {
  // Exceptions become a false result because one escaping from a thread would end the whole test
  // program.
  try {
    for (int round = 0; round < rounds; ++round) {
      // Adding 2 keeps the workers clear of the shared "phone-1": worker 0 uses "phone-2" and
      // worker 1 "phone-3".
      const std::string device = "phone-" + std::to_string(worker + 2);
      std::vector<UsageEvent> events;
      for (int i = 0; i < 3; ++i) {
        // Both workers produce the same IDs, such as "3-2" for round 3, event 2. Only the device
        // tells their events apart.
        const std::string id = std::to_string(round) + "-" + std::to_string(i);
        events.push_back(usageEvent(id, "com.example.app" + std::to_string(i), round * 10 + i, device));
      }
      const auto result = ledger.ingest({usageDevice(), usageDevice(device)}, {}, {}, events);
      // The count covers this call's own events, so it must be 3 whatever the other worker stored
      // in between.
      if (result.insertedEventCount != 3) return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

constexpr int kRounds = 8;

void expectEveryRoundStored(const UsageLedgerSnapshot& snapshot, int workers) {
  // The shared device is stored once, beside one device per worker. Two workers give 3 devices and
  // 2 * 8 * 3 = 48 events; a lost update would leave fewer.
  EXPECT_EQ(snapshot.devices.size(), static_cast<size_t>(workers + 1));
  EXPECT_EQ(snapshot.events.size(), static_cast<size_t>(workers * kRounds * 3));
}

TEST_F(UsageLedgerStore, TwoProcessesIngestingAtOnceLoseNothing) {
  std::vector<pid_t> children;
  for (int worker = 0; worker < 2; ++worker) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each child opens its own ledger on a folder that does not exist yet, so the processes also
      // compete to create it. The child leaves through _exit, which skips destructors and so
      // leaves the temporary directory to the parent.
      UsageLedger ledger(ledgerDir().string());
      ::_exit(ingestRounds(ledger, worker, kRounds) ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    // Both children must have ended before the store is read, and the exit status is the only way
    // their result reaches the parent.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << pid << " status " << status;
  }
  expectEveryRoundStored(UsageLedger(ledgerDir().string()).snapshot(), 2);
}

TEST_F(UsageLedgerStore, ThreadsSharingOneLedgerLoseNothing) {
  UsageLedger ledger(ledgerDir().string());
  // Each thread writes its own element, and the values are read only after both joins, so the
  // flags need no lock.
  bool ok[2] = {};
  std::thread a([&] { ok[0] = ingestRounds(ledger, 0, kRounds); });
  std::thread b([&] { ok[1] = ingestRounds(ledger, 1, kRounds); });
  a.join();
  b.join();
  EXPECT_TRUE(ok[0] && ok[1]);
  expectEveryRoundStored(ledger.snapshot(), 2);
}

}  // namespace
}  // namespace tessaloom::activity
