/*
 * Checks how the store keeps one initial read for each phone and capture, and how that read is
 * found, extended and pruned. Saving one leaves two files in the phone's directory: the snapshot,
 * under an ID derived from phone and capture, and a reference that names it and lists the write
 * operations still unresolved at that moment. Tests remove or replace these files by hand to see
 * which mismatches count as corrupt. Write receipts tie in through the reference: a write in its
 * list no longer blocks, while one recorded later blocks until it is resolved.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/stores/FileRecoverySnapshotStore.h"
#include "platform/crypto/Base64.h"
#include "platform/crypto/Sha256.h"
#include "test-support/RecoveryStoreFixtures.h"
#include "test-support/TempDir.h"
#include "test-support/ThrownError.h"

using namespace tessaloom;
using model::DeviceLayoutState;
using stores::FileRecoverySnapshotStore;
using stores::LayoutRecoverySnapshot;
using stores::LayoutRecoverySnapshotPurpose;
using stores::LayoutWriteOperationReceipt;
using stores::RecoverySnapshotStoreError;
using Code = RecoverySnapshotStoreError::Case;
using tessaloom::testing::propertyListBytes;
using tessaloom::testing::readFile;
using tessaloom::testing::recoveryIdentity;
using tessaloom::testing::recoverySnapshot;
using tessaloom::testing::recoveryState;
using tessaloom::testing::RecoveryStoreRoot;
using tessaloom::testing::thrownErrorCase;
using tessaloom::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// Sorted because a directory iterator gives its entries in no fixed order, and callers compare
// whole lists.
std::vector<std::string> namesIn(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The file name depends on the capture ID alone. Two phones with the same capture ID get the same
// name and are told apart only by their directories.
fs::path referenceFile(const RecoveryStoreRoot& root, const std::string& captureID,
                       const model::DeviceLayoutIdentity& identity = recoveryIdentity()) {
  return root.deviceDirectory(identity) / FileRecoverySnapshotStore::initialReadReferenceName(captureID);
}

fs::path snapshotFile(const RecoveryStoreRoot& root, const LayoutRecoverySnapshot& snapshot) {
  return root.deviceDirectory(snapshot.original.identity) / (snapshot.id.text() + ".json");
}

std::string checksumOf(const std::string& payload) {
  return base64::encode(std::span<const uint8_t>(crypto::sha256(payload)));
}

// Replaces a reference file with this payload, checksummed unless `checksum` is given.
void writeReference(const fs::path& file, const nlohmann::json& payload, std::optional<std::string> checksum = {}) {
  // The same text is digested and encoded, so the envelope agrees with itself unless a caller
  // passes its own checksum. Unlike a snapshot's envelope, this one has no schemaVersion; the
  // version sits inside the payload.
  const std::string text = payload.dump();
  nlohmann::json envelope{{"checksum", checksum.value_or(checksumOf(text))}, {"payload", base64::encode(text)}};
  fs::remove(file);
  writeFile(file, envelope.dump());
}

// Gives the payload of a version 2 reference whose list of writes is empty. The capture ID appears
// only as a digest, formed like the checksums: SHA-256 of its text, in base64. Tests change single
// fields of this value to make one mismatch at a time.
nlohmann::json referencePayload(const std::string& captureID, const crypto::Uuid& snapshotID) {
  return {{"schemaVersion", 2},
          {"captureIDDigest", checksumOf(captureID)},
          {"snapshotID", snapshotID.text()},
          {"supersededOperationIDs", nlohmann::json::array()}};
}

FileRecoverySnapshotStore::InitialReadReferencePayload readReference(const RecoveryStoreRoot& root,
                                                                     const std::string& captureID) {
  // The reference is read through a directory descriptor, which has to stay open until the call
  // below returns. The directory is that of the fixture's default phone.
  files::UniqueFd directory(::open(root.deviceDirectory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return FileRecoverySnapshotStore::readInitialReadReference(captureID, directory.get());
}

// A write started from a fresh beforeApply snapshot of `identity`.
LayoutRecoverySnapshot recordedWrite(FileRecoverySnapshotStore& store, const model::DeviceLayoutIdentity& identity) {
  LayoutRecoverySnapshot snapshot = recoverySnapshot(recoveryState(identity));
  // The snapshot is saved before its receipt is recorded. The receipt points back to it by
  // snapshotID, so the ID of the returned snapshot is what tests look for in receipts and in
  // reference lists.
  store.save(snapshot);
  store.recordWriteReceipt(snapshot);
  return snapshot;
}

std::vector<crypto::Uuid> idsOf(const std::vector<LayoutWriteOperationReceipt>& receipts) {
  std::vector<crypto::Uuid> ids;
  for (const auto& receipt : receipts) ids.push_back(receipt.snapshotID);
  return ids;
}

}  // namespace

TEST(InitialReadRetentionTests, DerivedIdIsANameBasedUuidOfPhoneAndCapture) {
  const auto identity = recoveryIdentity();
  const crypto::Uuid id = FileRecoverySnapshotStore::initialReadSnapshotID(identity, "capture-1");
  // Stored references are accepted only under this ID: it must never change.
  EXPECT_EQ(id.text(), "641F5948-BDC7-5893-8016-9430738090F9");
  // Character 14 opens the third group and holds the UUID version, where 5 stands for a name-based
  // ID made with SHA-1. Character 19 opens the fourth group, where 8, 9, A or B marks the standard
  // variant. In the ID above these are the 5 of 5893 and the 8 of 8016.
  EXPECT_EQ(id.text()[14], '5');
  EXPECT_NE(std::string("89AB").find(id.text()[19]), std::string::npos);

  // The OS version must not enter the ID, or a capture's initial read could no longer be found
  // under it after an update. The phone and the capture ID must both enter it.
  auto updated = identity;
  updated.osVersion = "18.0";
  EXPECT_EQ(FileRecoverySnapshotStore::initialReadSnapshotID(updated, "capture-1"), id);
  EXPECT_NE(FileRecoverySnapshotStore::initialReadSnapshotID(identity, "capture-2"), id);
  EXPECT_NE(FileRecoverySnapshotStore::initialReadSnapshotID(recoveryIdentity("another phone"), "capture-1"), id);
}

TEST(InitialReadRetentionTests, SavingTheSameReadAgainReturnsTheFirstAndWritesNothing) {
  RecoveryStoreRoot root;
  auto store = root.store();
  const DeviceLayoutState state = recoveryState();
  const LayoutRecoverySnapshot first = store.saveInitialRead(state, "capture-1", propertyListBytes("inventory"));
  EXPECT_EQ(first.id, FileRecoverySnapshotStore::initialReadSnapshotID(state.identity, "capture-1"));
  EXPECT_EQ(first.purpose, LayoutRecoverySnapshotPurpose::initialRead);
  EXPECT_EQ(store.initialReadSnapshot(state.identity, "capture-1"), first);

  // Names and reference bytes are taken before the second save, so a new file or a changed
  // reference would show up in the comparisons after it.
  const auto names = namesIn(root.deviceDirectory());
  const std::string reference = readFile(referenceFile(root, "capture-1"));
  const LayoutRecoverySnapshot again = store.saveInitialRead(state, "capture-1", propertyListBytes("inventory"));
  EXPECT_EQ(again, first);
  EXPECT_EQ(namesIn(root.deviceDirectory()), names);
  EXPECT_EQ(readFile(referenceFile(root, "capture-1")), reference);
}

// The first retry differs only in the number given to the state, the second only in the inventory.
// Both must be refused and not replace the retained read, although the capture ID and the phone
// are the same. An inventory that arrives later has to go through augmentInitialRead instead.
TEST(InitialReadRetentionTests, ACaptureKeepsExactlyOneInitialRead) {
  RecoveryStoreRoot root;
  auto store = root.store();
  store.saveInitialRead(recoveryState(), "capture-1", std::nullopt);

  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>(
                [&] { store.saveInitialRead(recoveryState(recoveryIdentity(), 730000001.0), "capture-1", {}); }),
            Code::invalidSnapshot);
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>(
                [&] { store.saveInitialRead(recoveryState(), "capture-1", propertyListBytes("inventory")); }),
            Code::invalidSnapshot);
}

// Each call has one bad argument: an empty capture ID, an identity without an OS build, an icon
// state that is no property list, and an inventory that is none. The last check expects that none
// of these calls created even the root directory.
TEST(InitialReadRetentionTests, SaveChecksItsArguments) {
  RecoveryStoreRoot root;
  auto store = root.store();
  DeviceLayoutState notAPropertyList = recoveryState();
  notAPropertyList.iconState = model::Bytes::fromString("icon state");
  auto invalidIdentity = recoveryIdentity();
  invalidIdentity.osBuild.clear();

  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.saveInitialRead(recoveryState(), "", {}); }),
            Code::invalidCaptureID);
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>(
                [&] { store.saveInitialRead(recoveryState(invalidIdentity), "capture", {}); }),
            Code::invalidIdentity);
  EXPECT_EQ(
      thrownErrorCase<RecoverySnapshotStoreError>([&] { store.saveInitialRead(notAPropertyList, "capture", {}); }),
      Code::invalidSnapshot);
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>(
                [&] { store.saveInitialRead(recoveryState(), "capture", model::Bytes::fromString("x")); }),
            Code::invalidSnapshot);
  EXPECT_FALSE(fs::exists(root.path()));
}

TEST(InitialReadRetentionTests, ReferenceListsThePhonesUnresolvedWritesInOrder) {
  RecoveryStoreRoot root;
  auto store = root.store();
  const auto phone = recoveryIdentity();
  const LayoutRecoverySnapshot resolved = recordedWrite(store, phone);
  // Of the four writes in this test only two belong in the reference. This one is resolved before
  // the initial read is saved, and the last one is of another phone.
  store.resolveWriteReceipt(resolved);
  std::vector<crypto::Uuid> pending{recordedWrite(store, phone).id, recordedWrite(store, phone).id};
  recordedWrite(store, recoveryIdentity("another phone"));

  store.saveInitialRead(recoveryState(phone), "capture-1", std::nullopt);
  // The stored list is ordered by ID text and not by time of recording, so the expected IDs are
  // sorted in the same way before the comparison.
  std::sort(pending.begin(), pending.end(), [](const auto& a, const auto& b) { return a.text() < b.text(); });
  const auto reference = readReference(root, "capture-1");
  EXPECT_EQ(reference.schemaVersion, 2);
  EXPECT_EQ(reference.supersededOperationIDs, pending);
}

TEST(InitialReadRetentionTests, AReferenceMustNeverDangle) {
  RecoveryStoreRoot root;
  auto store = root.store();
  const LayoutRecoverySnapshot retained = store.saveInitialRead(recoveryState(), "capture-1", std::nullopt);
  // The reference stays while its snapshot is gone. That has to be an error: an empty result would
  // look the same as a capture that never had an initial read.
  fs::remove(snapshotFile(root, retained));
  EXPECT_EQ(
      thrownErrorCase<RecoverySnapshotStoreError>([&] { store.initialReadSnapshot(recoveryIdentity(), "capture-1"); }),
      Code::corruptSnapshot);
}

TEST(InitialReadRetentionTests, SnapshotWithoutItsReferenceBlocksTheCapture) {
  RecoveryStoreRoot root;
  auto store = root.store();
  // Plain save writes the snapshot without a reference, here under the very ID that
  // saveInitialRead would derive. A lookup goes by the reference and finds nothing, yet a new save
  // must not adopt or replace the snapshot it meets. Pruning leaves the file too, although no
  // capture is kept, as no reference leads to it.
  LayoutRecoverySnapshot orphan = recoverySnapshot(recoveryState(), LayoutRecoverySnapshotPurpose::initialRead);
  orphan.id = FileRecoverySnapshotStore::initialReadSnapshotID(recoveryIdentity(), "capture-1");
  orphan.captureID = "capture-1";
  store.save(orphan);

  EXPECT_FALSE(store.initialReadSnapshot(recoveryIdentity(), "capture-1").has_value());
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>(
                [&] { store.saveInitialRead(recoveryState(), "capture-1", std::nullopt); }),
            Code::corruptSnapshot);
  store.pruneInitialReads(recoveryIdentity(), {});
  EXPECT_TRUE(fs::exists(snapshotFile(root, orphan)));
}

TEST(InitialReadRetentionTests, ReferenceVersionsAndListsAreChecked) {
  // The two IDs differ in their first digit, 0 against F, so their order as text is plain in the
  // list cases below.
  const crypto::Uuid low = *crypto::Uuid::parse("00000000-0000-4000-8000-000000000001");
  const crypto::Uuid high = *crypto::Uuid::parse("F0000000-0000-4000-8000-000000000001");
  const struct {
    const char* name;
    std::function<void(nlohmann::json&)> change;
    // No error means that the altered reference must still lead to the retained snapshot.
    std::optional<Code> error;
    // When unset, writeReference computes a checksum that fits, so the case tests the payload's
    // fields and not the digest.
    std::optional<std::string> checksum = {};
  } cases[] = {
      {"as written", [](nlohmann::json&) {}, std::nullopt},
      {"version 1 without a list",
       [](nlohmann::json& p) {
         // Version and list go together: version 1 is accepted only without the list and version 2
         // only with it, even if the list is empty.
         p["schemaVersion"] = 1;
         p.erase("supersededOperationIDs");
       },
       std::nullopt},
      {"version 1 with a list", [](nlohmann::json& p) { p["schemaVersion"] = 1; }, Code::corruptSnapshot},
      {"version 2 without a list", [](nlohmann::json& p) { p.erase("supersededOperationIDs"); }, Code::corruptSnapshot},
      {"sorted list",
       [&](nlohmann::json& p) {
         // The list has to be strictly ascending by ID text. 0 before F passes, while F before 0
         // and the same ID twice are both corrupt in the next cases.
         p["supersededOperationIDs"] = {low.text(), high.text()};
       },
       std::nullopt},
      {"unsorted list",
       [&](nlohmann::json& p) {
         p["supersededOperationIDs"] = {high.text(), low.text()};
       },
       Code::corruptSnapshot},
      {"duplicates",
       [&](nlohmann::json& p) {
         p["supersededOperationIDs"] = {low.text(), low.text()};
       },
       Code::corruptSnapshot},
      {"digest of another capture", [](nlohmann::json& p) { p["captureIDDigest"] = checksumOf("capture-2"); },
       Code::corruptSnapshot},
      {"another snapshot ID", [](nlohmann::json& p) { p["snapshotID"] = crypto::Uuid::random().text(); },
       Code::corruptSnapshot},
      {"wrong checksum", [](nlohmann::json&) {}, Code::corruptSnapshot, checksumOf("something else")},
  };
  // Each case saves a real initial read first and then replaces only its reference. The snapshot
  // file stays whole, so the result depends on the reference alone. It has to match the capture by
  // digest and name the ID derived for it, so a random ID is refused even with a fitting checksum.
  for (const auto& c : cases) {
    RecoveryStoreRoot root;
    auto store = root.store();
    const LayoutRecoverySnapshot retained = store.saveInitialRead(recoveryState(), "capture-1", std::nullopt);
    nlohmann::json payload = referencePayload("capture-1", retained.id);
    c.change(payload);
    writeReference(referenceFile(root, "capture-1"), payload, c.checksum);
    std::optional<LayoutRecoverySnapshot> found;
    EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>(
                  [&] { found = store.initialReadSnapshot(recoveryIdentity(), "capture-1"); }),
              c.error)
        << c.name;
    if (!c.error) {
      EXPECT_EQ(found, retained) << c.name;
    }
  }
}

TEST(InitialReadRetentionTests, AugmentingAddsTheInventoryOnce) {
  RecoveryStoreRoot root;
  auto store = root.store();
  const DeviceLayoutState state = recoveryState();
  const model::Bytes inventory = propertyListBytes("inventory");
  EXPECT_EQ(
      thrownErrorCase<RecoverySnapshotStoreError>([&] { store.augmentInitialRead(state, "capture-1", inventory); }),
      Code::initialReadUnavailableForAugmentation);

  const LayoutRecoverySnapshot retained = store.saveInitialRead(state, "capture-1", std::nullopt);
  // The phone and the capture are right, but the state is not the retained one. This counts as
  // having no initial read to augment, whereas a bad inventory for the right state is an invalid
  // snapshot.
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>(
                [&] { store.augmentInitialRead(recoveryState(state.identity, 1.0), "capture-1", inventory); }),
            Code::initialReadUnavailableForAugmentation);
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>(
                [&] { store.augmentInitialRead(state, "capture-1", model::Bytes::fromString("list")); }),
            Code::invalidSnapshot);
  // Empty bytes are not a way to say that there is no inventory; they are refused like any other
  // bytes that are no property list.
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>(
                [&] { store.augmentInitialRead(state, "capture-1", model::Bytes()); }),
            Code::invalidSnapshot);

  const LayoutRecoverySnapshot augmented = store.augmentInitialRead(state, "capture-1", inventory);
  LayoutRecoverySnapshot expected = retained;
  expected.installedAppInventory = inventory;
  EXPECT_EQ(augmented, expected);
  // The ID does not change, so the augmented snapshot takes the place of the first one and the
  // reference still leads to it. The directory therefore holds two files as before, the snapshot
  // and the reference.
  EXPECT_EQ(store.load(state.identity, retained.id), expected);
  EXPECT_EQ(store.initialReadSnapshot(state.identity, "capture-1"), expected);
  EXPECT_EQ(namesIn(root.deviceDirectory()).size(), 2u);

  // Repeating the call with the same inventory succeeds and gives the same snapshot, so a caller
  // may retry. Another inventory is refused, and the final lookup shows that the first one is
  // still there.
  EXPECT_EQ(store.augmentInitialRead(state, "capture-1", inventory), expected);
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>(
                [&] { store.augmentInitialRead(state, "capture-1", propertyListBytes("other")); }),
            Code::invalidSnapshot);
  EXPECT_EQ(store.initialReadSnapshot(state.identity, "capture-1"), expected);
}

TEST(InitialReadRetentionTests, PruningFollowsReferencesOfCapturesNotKept) {
  RecoveryStoreRoot root;
  auto store = root.store();
  // Pruning below a root that does not exist must simply return; an exception here would fail the
  // test.
  FileRecoverySnapshotStore(root.path() / "missing").pruneInitialReads(recoveryIdentity(), {});

  const auto phone = recoveryIdentity();
  const auto other = recoveryIdentity("another phone");
  const LayoutRecoverySnapshot dropped = store.saveInitialRead(recoveryState(phone), "capture-1", std::nullopt);
  const LayoutRecoverySnapshot kept = store.saveInitialRead(recoveryState(phone), "capture-2", std::nullopt);
  const LayoutRecoverySnapshot damaged = store.saveInitialRead(recoveryState(phone), "capture-3", std::nullopt);
  const LayoutRecoverySnapshot otherPhone = store.saveInitialRead(recoveryState(other), "capture-1", std::nullopt);
  const LayoutRecoverySnapshot beforeApply = recoverySnapshot(recoveryState(phone));
  store.save(beforeApply);
  // The payload names the right snapshot, but the checksum is that of another text. Pruning must
  // not act on such a reference, so both the reference and the snapshot it names have to stay.
  writeReference(referenceFile(root, "capture-3"), referencePayload("capture-3", damaged.id), checksumOf("x"));

  // Captures 1 and 3 are both missing from the set to keep. Capture 1 loses its snapshot and can
  // no longer be looked up, while capture 3 stays because of its damaged reference. The other
  // phone also has a capture-1, which must not be touched.
  store.pruneInitialReads(phone, {"capture-2"});
  EXPECT_FALSE(store.initialReadSnapshot(phone, "capture-1").has_value());
  EXPECT_FALSE(fs::exists(snapshotFile(root, dropped)));
  EXPECT_EQ(store.initialReadSnapshot(phone, "capture-2"), kept);
  EXPECT_TRUE(fs::exists(referenceFile(root, "capture-3")));
  EXPECT_TRUE(fs::exists(snapshotFile(root, damaged)));
  EXPECT_EQ(store.initialReadSnapshot(other, "capture-1"), otherPhone);

  store.pruneInitialReads(phone, {});
  EXPECT_FALSE(store.initialReadSnapshot(phone, "capture-2").has_value());
  // Listing reads the snapshot files themselves, so the one behind the damaged reference still
  // appears. The order expected here rests on the listing being oldest first, with the fixture's
  // creation time before that of the saved initial read.
  EXPECT_EQ(store.snapshots(phone), (std::vector<LayoutRecoverySnapshot>{beforeApply, damaged}));
  std::vector<std::string> remaining{FileRecoverySnapshotStore::initialReadReferenceName("capture-3"),
                                     beforeApply.id.text() + ".json", damaged.id.text() + ".json"};
  std::sort(remaining.begin(), remaining.end());
  EXPECT_EQ(namesIn(root.deviceDirectory(phone)), remaining);
}

TEST(InitialReadRetentionTests, OnlyWritesStartedAfterTheInitialReadBlock) {
  RecoveryStoreRoot root;
  auto store = root.store();
  const auto phone = recoveryIdentity();
  // This write is still unresolved when the initial read is saved, so its ID goes into the
  // reference's list and it does not block afterwards.
  recordedWrite(store, phone);
  const LayoutRecoverySnapshot retained = store.saveInitialRead(recoveryState(phone), "capture-1", std::nullopt);
  EXPECT_TRUE(store.unsupersededWriteReceipts(retained).empty());

  recordedWrite(store, recoveryIdentity("another phone"));
  // Recorded after the initial read and so not in its list: this is the one receipt that must be
  // returned. The other phone's write, though just as recent, must not appear, and resolving this
  // one empties the result again.
  const LayoutRecoverySnapshot later = recordedWrite(store, phone);
  EXPECT_EQ(idsOf(store.unsupersededWriteReceipts(retained)), std::vector<crypto::Uuid>{later.id});
  store.resolveWriteReceipt(later);
  EXPECT_TRUE(store.unsupersededWriteReceipts(retained).empty());
}

TEST(InitialReadRetentionTests, UnsupersededReceiptsNeedTheRetainedInitialRead) {
  RecoveryStoreRoot root;
  auto store = root.store();
  const LayoutRecoverySnapshot retained = store.saveInitialRead(recoveryState(), "capture-1", std::nullopt);

  // Each copy keeps the retained ID and changes a single field, so finding a snapshot under that
  // ID is not enough. The one passed in has to match what the store retains for the capture.
  LayoutRecoverySnapshot older = retained;
  older.createdAt -= 10;
  LayoutRecoverySnapshot beforeApply = retained;
  beforeApply.purpose = LayoutRecoverySnapshotPurpose::beforeApply;
  LayoutRecoverySnapshot otherCapture = retained;
  otherCapture.captureID = "capture-2";
  for (const auto& snapshot : {older, beforeApply, otherCapture}) {
    EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.unsupersededWriteReceipts(snapshot); }),
              Code::snapshotNotFound);
  }
  // Once pruned, even the unchanged snapshot is refused, since being retained is a matter of what
  // is on disk and not of the value the caller holds.
  store.pruneInitialReads(recoveryIdentity(), {});
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.unsupersededWriteReceipts(retained); }),
            Code::snapshotNotFound);
}
