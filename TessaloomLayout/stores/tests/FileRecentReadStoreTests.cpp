/*
 * Tests the store of recent phone Reads on real files in a temporary directory. Each Read has its
 * own directory, named by a hash of its capture and phone, with a draft file inside. A save
 * returns the updated list, newest save first, and prunes what falls beyond five. The tests pass
 * explicit save times, so the order never depends on the clock. Several plant foreign or damaged
 * entries beside good ones and check two separate questions: what is listed, and what a later save
 * may delete.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "TessaloomLayout/stores/DraftSnapshotStore.h"
#include "TessaloomLayout/stores/FileRecentReadStore.h"
#include "platform/crypto/Sha256.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/DraftStoreFixtures.h"
#include "test-support/TempDir.h"
#include "test-support/ThrownError.h"

namespace tessaloom::stores {

using namespace model;

namespace {

namespace fs = std::filesystem;
using Case = DraftSnapshotStoreError::Case;
using tessaloom::testing::asRead;
using tessaloom::testing::CapturedDeviceFacts;
using tessaloom::testing::identityOf;
using tessaloom::testing::makeCaptureMetadata;
using tessaloom::testing::sampleRead;
using tessaloom::testing::TempDir;
using tessaloom::testing::thrownErrorCase;
using tessaloom::testing::writeFile;

// A quarter is exact in binary, so the value can be compared with ==.
constexpr double kCapturedAt = 730000000.25;  // the capture time of sampleRead()

std::string captureNumber(int n) { return "capture-" + std::to_string(n); }

std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

std::vector<std::string> idsOf(const std::vector<RecentRead>& reads) {
  std::vector<std::string> ids;
  for (const RecentRead& read : reads) ids.push_back(read.id);
  return ids;
}

// Uses the default sample phone. A test with another phone has to call directoryName itself, as
// the same capture ID then gives a different name.
std::string nameFor(const std::string& captureID) {
  return FileRecentReadStore::directoryName(captureID, identityOf());
}

class RecentReadStoreTest : public ::testing::Test {
 protected:
  TempDir temp;
  fs::path root = temp / "Tessaloom" / "Reads";
  FileRecentReadStore store{root};

  // Returns the list that save gives back, which the tests compare with a separate recentReads()
  // call.
  std::vector<RecentRead> saveCapture(const std::string& captureID, double savedAt) {
    return store.save(sampleRead({}, captureID), savedAt);
  }
};

TEST(RecentReadStoreNamesTest, DirectoryNameHashesCaptureAndIdentity) {
  const DeviceLayoutIdentity identity = identityOf();
  std::string joined = "capture";
  for (const std::string& part : {identity.identifier, identity.model, identity.osVersion, identity.osBuild}) {
    joined += '\0';
    joined += part;
  }
  // The fields are joined by NUL characters before hashing, so the boundaries between them count.
  // The result is 5 characters of prefix and 64 hexadecimal digits, 69 in all.
  const std::string name = FileRecentReadStore::directoryName("capture", identity);
  EXPECT_EQ(name, "read-" + crypto::sha256Hex(joined));
  EXPECT_TRUE(FileRecentReadStore::isValidDirectoryName(name));

  std::string upper = name;
  for (size_t i = 5; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  // Each name breaks one rule: upper-case digits, 68 characters, 70 characters, another prefix of
  // the same length, and the right length ending in a letter that is no hexadecimal digit.
  for (const std::string& bad :
       {upper, name.substr(0, 68), name + "0", "save-" + name.substr(5), name.substr(0, 68) + "g"}) {
    EXPECT_FALSE(FileRecentReadStore::isValidDirectoryName(bad)) << bad;
  }
}

TEST(RecentReadStoreNamesTest, DeviceNameIsTheNonEmptyTextOfTheMetadata) {
  // Copies the sample metadata without its DeviceName and adds the given value, if any, so that
  // the name is the only thing that varies.
  const auto metadataWith = [](std::optional<plist::Value> name) {
    plist::Value metadata = makeCaptureMetadata();
    plist::Dictionary dictionary;
    for (const auto& [key, value] : *metadata.asDictionary()) {
      if (key != "DeviceName") dictionary.set(key, value);
    }
    if (name) dictionary.set("DeviceName", *name);
    return plist::writeBinary(plist::Value(std::move(dictionary)));
  };
  // Surrounding spaces are kept as they are. A missing name, an empty one, a value that is not
  // text and bytes that are no property list all give none, without an exception.
  EXPECT_EQ(FileRecentReadStore::deviceName(metadataWith(plist::Value(" My Phone "))), " My Phone ");
  EXPECT_EQ(FileRecentReadStore::deviceName(metadataWith(std::nullopt)), std::nullopt);
  EXPECT_EQ(FileRecentReadStore::deviceName(metadataWith(plist::Value(""))), std::nullopt);
  EXPECT_EQ(FileRecentReadStore::deviceName(metadataWith(plist::Value::integer(7))), std::nullopt);
  const std::string notAPropertyList = "not a property list";
  EXPECT_EQ(FileRecentReadStore::deviceName(plist::bytesOf(notAPropertyList)), std::nullopt);
  EXPECT_EQ(FileRecentReadStore::deviceName({}), std::nullopt);
}

// Listing a missing root gives an empty list and creates nothing; only a save makes the
// directories, and it makes both levels private.
TEST_F(RecentReadStoreTest, MissingRootListsNothingAndTheFirstSaveCreatesIt) {
  EXPECT_TRUE(store.recentReads().empty());
  EXPECT_FALSE(fs::exists(temp / "Tessaloom"));

  const auto reads = saveCapture("first", 740000000);
  struct stat st;
  ASSERT_EQ(::lstat(root.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::lstat((temp / "Tessaloom").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // The time shown is that of the capture, not the 740000000 passed as save time.
  const RecentRead expected{nameFor("first"), "first", identityOf(), kCapturedAt, "Test Phone"};
  EXPECT_EQ(reads, std::vector<RecentRead>{expected});
  EXPECT_EQ(store.recentReads(), reads);
  // No icon sidecar is written beside the draft.
  EXPECT_EQ(namesIn(root / expected.id), std::set<std::string>{"latest.draft"});
}

TEST_F(RecentReadStoreTest, SavedReadLoadsBackAsCaptured) {
  const model::Layout read = sampleRead({}, "first");
  const auto reads = store.save(read, 740000000);
  EXPECT_EQ(store.loadDraft(reads.front().id), read);
}

// An upper-case spelling of a stored Read, a well-formed name that was never saved and a relative
// path all give the same error. An ID becomes part of a path, so "../Reads" must be refused
// although it leads back to an existing directory.
TEST_F(RecentReadStoreTest, LoadDraftOfAMalformedOrUnknownIdIsNotFound) {
  saveCapture("first", 1);
  std::string upper = nameFor("first");
  for (size_t i = 5; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  for (const std::string& id : {upper, nameFor("never saved"), std::string("../Reads")}) {
    EXPECT_EQ(thrownErrorCase<DraftSnapshotStoreError>([&] { store.loadDraft(id); }), Case::snapshotNotFound) << id;
  }
}

// Only a layout with provenance from a phone can be stored. Both refusals come before the root is
// created.
TEST_F(RecentReadStoreTest, LayoutThatIsNoPhoneReadIsRefused) {
  model::Layout noProvenance = sampleRead();
  noProvenance.acquisition.reset();
  model::Layout otherSource = sampleRead();
  otherSource.acquisition->source = "imported";
  for (const model::Layout& layout : {noProvenance, otherSource}) {
    EXPECT_EQ(thrownErrorCase<DraftSnapshotStoreError>([&] { store.save(layout, 1); }), Case::invalidSnapshot);
  }
  EXPECT_FALSE(fs::exists(root));
}

TEST_F(RecentReadStoreTest, RootMustBeAPrivateDirectoryOfTheUser) {
  saveCapture("first", 1);
  // The two calls treat a bad root differently: a save throws, while listing just returns nothing.
  const auto refused = [&] {
    EXPECT_EQ(thrownErrorCase<DraftSnapshotStoreError>([&] { saveCapture("second", 2); }),
              Case::privateDirectoryRequired);
    EXPECT_TRUE(store.recentReads().empty());
  };

  ::chmod(root.c_str(), 0750);
  refused();
  ::chmod(root.c_str(), 0700);

  // The real directory has the right mode again and still holds a valid Read, so the link alone
  // causes the refusal.
  const fs::path real = temp / "real-reads";
  fs::rename(root, real);
  fs::create_directory_symlink(real, root);
  refused();
  fs::remove(root);
  fs::rename(real, root);
  // With the directory back in place the first Read is listed alone: the refused saves neither
  // removed it nor added "second".
  EXPECT_EQ(idsOf(store.recentReads()), std::vector<std::string>{nameFor("first")});

  // Without root the whole test is reported as skipped, although the checks above have already
  // run.
  if (::geteuid() != 0) GTEST_SKIP() << "changing the owner needs root";
  ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);
  refused();
}

// A capture keeps its directory name, so saving it again replaces the entry instead of adding one.
// The newer save time, 30 against 20, moves it to the front.
TEST_F(RecentReadStoreTest, SavingACaptureAgainReplacesItAndMovesItToTheFront) {
  saveCapture("first", 10);
  saveCapture("second", 20);
  EXPECT_EQ(idsOf(store.recentReads()), (std::vector<std::string>{nameFor("second"), nameFor("first")}));

  const auto reads = saveCapture("first", 30);
  EXPECT_EQ(idsOf(reads), (std::vector<std::string>{nameFor("first"), nameFor("second")}));
  EXPECT_EQ(namesIn(root), (std::set<std::string>{nameFor("first"), nameFor("second")}));
  // Only the order follows the save time; the displayed capture time is unchanged.
  EXPECT_EQ(reads.front().readAt, kCapturedAt);
}

TEST_F(RecentReadStoreTest, SixthReadPrunesTheOldestSave) {
  // Saved out of capture order: the save time decides, not the capture.
  const std::vector<std::pair<int, double>> saves = {{3, 30}, {1, 10}, {5, 50}, {2, 20}, {4, 40}};
  for (const auto& [capture, savedAt] : saves) saveCapture(captureNumber(capture), savedAt);
  EXPECT_EQ(store.recentReads().size(), 5u);

  // The sixth save, at 60, leaves the times 60, 50, 40, 30 and 20. Capture 1, saved at 10, drops
  // out and its directory is deleted.
  const auto reads = saveCapture(captureNumber(6), 60);
  std::vector<std::string> expected;
  for (int capture : {6, 5, 4, 3, 2}) expected.push_back(nameFor(captureNumber(capture)));
  EXPECT_EQ(idsOf(reads), expected);
  EXPECT_EQ(store.recentReads(), reads);
  EXPECT_EQ(namesIn(root), std::set<std::string>(expected.begin(), expected.end()));
}

// Ties need a fixed rule, or the list and the choice of what to prune could vary with directory
// order. The names are hashes, so the test sorts them to learn which comes first.
TEST_F(RecentReadStoreTest, EqualSaveTimesAreOrderedByDirectoryName) {
  saveCapture("first", 10);
  saveCapture("second", 10);
  std::vector<std::string> expected = {nameFor("first"), nameFor("second")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(idsOf(store.recentReads()), expected);
}

// Each saveCapture in the setup prunes as well, so an entry planted early may be gone before the
// last save. The checks therefore look only at the final state.
TEST_F(RecentReadStoreTest, ForeignEntriesAreNotListedAndOnlyOurOwnArePruned) {
  saveCapture("first", 10);

  // A Read directory whose file is corrupt.
  saveCapture("corrupt", 11);
  writeFile(root / nameFor("corrupt") / "latest.draft", "damaged");
  // A regular file named like a Read directory.
  const std::string fileName = nameFor("a file");
  writeFile(root / fileName, "plain file");
  // A link named like a Read directory, to a valid Read directory elsewhere.
  saveCapture("linked", 12);
  const fs::path outside = temp / "outside-read";
  fs::rename(root / nameFor("linked"), outside);
  fs::create_directory_symlink(outside, root / nameFor("linked"));
  // A Read directory filed under another capture's name.
  saveCapture("moved", 13);
  // The name no longer matches the capture and phone stored inside, which is enough to keep the
  // Read out of the list.
  fs::rename(root / nameFor("moved"), root / nameFor("elsewhere"));
  // A directory named like a Read that others may enter.
  const std::string openName = nameFor("open");
  fs::create_directory(root / openName);
  ::chmod((root / openName).c_str(), 0755);
  // Something else altogether.
  writeFile(root / "notes.txt", "kept");

  EXPECT_EQ(idsOf(store.recentReads()), std::vector<std::string>{nameFor("first")});

  const auto reads = saveCapture("second", 20);
  EXPECT_EQ(idsOf(reads), (std::vector<std::string>{nameFor("second"), nameFor("first")}));
  // The corrupt Read, the link and the misfiled Read are gone even though fewer than five Reads
  // are listed. The regular file, the open directory and the note stay.
  EXPECT_EQ(namesIn(root),
            (std::set<std::string>{nameFor("first"), nameFor("second"), fileName, openName, "notes.txt"}));
  // Pruning removed the link itself and did not follow it into the directory outside.
  EXPECT_TRUE(fs::exists(outside / "latest.draft"));
}

TEST_F(RecentReadStoreTest, ReadDirectoryOfAnotherOwnerIsLeftInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing the owner needs root";
  saveCapture("foreign", 10);
  const fs::path foreign = root / nameFor("foreign");
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  // The draft store does not compare owners, so the Read is still listed...
  EXPECT_EQ(idsOf(store.recentReads()), std::vector<std::string>{nameFor("foreign")});
  // These are saved at 11 to 15, all later than the foreign Read's 10, which makes it the sixth
  // and due for pruning.
  for (int capture = 1; capture <= 5; ++capture) saveCapture(captureNumber(capture), 10 + capture);
  // ...and once it falls out of the newest five, it is not ours to remove.
  EXPECT_EQ(store.recentReads().size(), 5u);
  EXPECT_TRUE(fs::exists(foreign / "latest.draft"));
}

// An unlisted corrupt Read would be deleted by a successful save. Its survival shows that pruning
// starts only after the new Read is stored.
TEST_F(RecentReadStoreTest, FailedSavePrunesNothing) {
  saveCapture("first", 10);
  saveCapture("corrupt", 11);
  writeFile(root / nameFor("corrupt") / "latest.draft", "damaged");
  // Occupies the directory that the next save needs with one that is not private, so that save
  // fails.
  fs::create_directory(root / nameFor("open"));
  ::chmod((root / nameFor("open")).c_str(), 0755);

  EXPECT_EQ(thrownErrorCase<DraftSnapshotStoreError>([&] { saveCapture("open", 20); }), Case::privateDirectoryRequired);
  EXPECT_TRUE(fs::exists(root / nameFor("corrupt")));
}

// Both phones use the capture ID "same". The identity is part of the hashed name, so the second
// save adds an entry and does not replace the first.
TEST_F(RecentReadStoreTest, ReadsOfAnotherPhoneAreKeptApart) {
  CapturedDeviceFacts other;
  other.uniqueDeviceID = "00008110-FFFFFFFFFFFFFFFF";
  store.save(sampleRead({}, "same"), 10);
  const auto reads = store.save(sampleRead(other, "same"), 20);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads.front().identity, identityOf(other));
  EXPECT_EQ(reads.front().id, FileRecentReadStore::directoryName("same", identityOf(other)));
}

}  // namespace
}  // namespace tessaloom::stores
