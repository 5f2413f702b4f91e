/*
 * Exercises the write receipts of a file-backed snapshot store against real files under a root
 * folder. The usual path saves a snapshot, records a receipt for it and then resolves it; a step
 * taken too early or twice must throw. A receipt is a JSON file named after the snapshot's id, and
 * a marker file beside it takes it off the unresolved list. Several tests alter these files
 * directly and expect one particular error case from the store.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/stores/FileRecoverySnapshotStore.h"
#include "test-support/RecoveryStoreFixtures.h"
#include "test-support/TempDir.h"
#include "test-support/ThrownError.h"

using namespace tessaloom;
using stores::FileRecoverySnapshotStore;
using stores::LayoutRecoverySnapshot;
using stores::LayoutWriteOperationReceipt;
using stores::RecoverySnapshotStoreError;
using Code = RecoverySnapshotStoreError::Case;
using tessaloom::testing::readFile;
using tessaloom::testing::recoveryIdentity;
using tessaloom::testing::recoverySnapshot;
using tessaloom::testing::recoveryState;
using tessaloom::testing::RecoveryStoreRoot;
using tessaloom::testing::thrownErrorCase;
using tessaloom::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// Returns the very snapshot that was stored, because recordWriteReceipt refuses one whose content
// differs from the saved copy.
LayoutRecoverySnapshot savedSnapshot(FileRecoverySnapshotStore& store,
                                     const model::DeviceLayoutIdentity& identity = recoveryIdentity()) {
  LayoutRecoverySnapshot snapshot = recoverySnapshot(recoveryState(identity));
  store.save(snapshot);
  return snapshot;
}

fs::path receiptFile(const RecoveryStoreRoot& root, const crypto::Uuid& id) {
  return root.path() / (id.text() + ".operation");
}

fs::path markerFile(const RecoveryStoreRoot& root, const crypto::Uuid& id) {
  return root.path() / (id.text() + ".resolved");
}

// Removing first puts the content into a newly created file, so neither the mode nor the length of
// the recorded one carries over.
void replaceFile(const fs::path& file, const std::string& content) {
  fs::remove(file);
  writeFile(file, content);
}

// Looks only at regular files directly in the root, so anything inside subfolders stays out. The
// names are sorted because directory_iterator promises no order, and it throws when the root does
// not exist, so call this only after a save.
std::vector<std::string> receiptAndMarkerNames(const RecoveryStoreRoot& root) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root.path())) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(WriteReceiptsTests, RecordingNeedsTheStoredSnapshotAndHappensOnce) {
  RecoveryStoreRoot root;
  auto store = root.store();
  const LayoutRecoverySnapshot neverSaved = recoverySnapshot();
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.recordWriteReceipt(neverSaved); }),
            Code::snapshotNotFound);
  // The refused call must not create the root folder as a side effect; the first successful save
  // does that.
  EXPECT_FALSE(fs::exists(root.path()));

  const LayoutRecoverySnapshot snapshot = savedSnapshot(store);
  LayoutRecoverySnapshot changed = snapshot;
  // The id still leads to the stored snapshot, but the content no longer equals it, so the
  // mismatch is reported as corruption and not as a missing snapshot.
  changed.createdAt += 1;
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.recordWriteReceipt(changed); }),
            Code::corruptSnapshot);
  EXPECT_TRUE(receiptAndMarkerNames(root).empty());

  ASSERT_NO_THROW(store.recordWriteReceipt(snapshot));
  const LayoutWriteOperationReceipt expected{snapshot.id, model::deviceNamespace(snapshot.original.identity)};
  EXPECT_EQ(
      stores::layoutWriteOperationReceiptFromJson(nlohmann::json::parse(readFile(receiptFile(root, snapshot.id)))),
      expected);
  EXPECT_EQ(store.unresolvedWriteReceipts(), std::vector<LayoutWriteOperationReceipt>{expected});
  // The receipt recorded above is still unresolved, and a second one for the same id is refused
  // instead of overwriting it.
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.recordWriteReceipt(snapshot); }),
            Code::snapshotAlreadyExists);
}

TEST(WriteReceiptsTests, ResolvingNeedsAReceiptOfThisPhoneAndHappensOnce) {
  RecoveryStoreRoot root;
  auto store = root.store();
  const LayoutRecoverySnapshot snapshot = savedSnapshot(store);
  // The snapshot is stored at this point but has no receipt, so the "not found" here concerns the
  // receipt.
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.resolveWriteReceipt(snapshot); }),
            Code::snapshotNotFound);

  store.recordWriteReceipt(snapshot);
  // Keeping the id means the receipt is found, which leaves the phone's identity as the only
  // reason to refuse. No marker may remain, or the write would count as resolved.
  LayoutRecoverySnapshot otherPhone = snapshot;
  otherPhone.original.identity = recoveryIdentity("another phone");
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.resolveWriteReceipt(otherPhone); }),
            Code::wrongDevice);
  EXPECT_FALSE(fs::exists(markerFile(root, snapshot.id)));

  ASSERT_NO_THROW(store.resolveWriteReceipt(snapshot));
  // The marker repeats the receipt byte for byte, and the receipt file itself stays in place after
  // resolving.
  EXPECT_EQ(readFile(markerFile(root, snapshot.id)), readFile(receiptFile(root, snapshot.id)));
  EXPECT_TRUE(store.unresolvedWriteReceipts().empty());
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.resolveWriteReceipt(snapshot); }),
            Code::snapshotAlreadyExists);
}

TEST(WriteReceiptsTests, WithoutARootNothingIsUnresolvedAndNothingResolves) {
  RecoveryStoreRoot root;
  auto store = root.store();
  // Nothing has been saved, so the root folder is absent. Listing treats that as an empty result,
  // while resolving reports it as an error.
  EXPECT_TRUE(store.unresolvedWriteReceipts().empty());
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.resolveWriteReceipt(recoverySnapshot()); }),
            Code::invalidRoot);
}

TEST(WriteReceiptsTests, UnresolvedReceiptsAreListedInFileNameOrder) {
  RecoveryStoreRoot root;
  auto store = root.store();
  std::vector<LayoutRecoverySnapshot> writes{savedSnapshot(store), savedSnapshot(store),
                                             savedSnapshot(store, recoveryIdentity("another phone"))};
  // Both file names and this comparison use the id's text, and the suffix is the same for each
  // receipt, so this order equals the expected listing order. Resolving the middle one then leaves
  // positions 0 and 2.
  std::sort(writes.begin(), writes.end(), [](const auto& a, const auto& b) { return a.id.text() < b.id.text(); });
  for (const auto& snapshot : writes) store.recordWriteReceipt(snapshot);
  store.resolveWriteReceipt(writes[1]);

  std::vector<crypto::Uuid> ids;
  for (const auto& receipt : store.unresolvedWriteReceipts()) ids.push_back(receipt.snapshotID);
  EXPECT_EQ(ids, (std::vector<crypto::Uuid>{writes[0].id, writes[2].id}));
}

TEST(WriteReceiptsTests, MalformedReceiptsAndMarkersFailTheListing) {
  // Each case breaks one thing. The first namespace has the full 64 characters (63 plus "F") and
  // fails only on letter case, while the second is one character short. The marker made of 64 "b"
  // is well formed but does not match the recorded receipt.
  const struct {
    const char* name;
    std::string receipt;  // empty: leave as recorded
    std::string marker;   // empty: no marker
  } cases[] = {
      {"namespace with an upper-case digit",
       "{\"deviceNamespace\":\"" + std::string(63, 'a') + "F\",\"snapshotID\":\"ID\"}", ""},
      {"namespace of 63 characters", "{\"deviceNamespace\":\"" + std::string(63, 'a') + "\",\"snapshotID\":\"ID\"}",
       ""},
      {"another snapshot ID",
       "{\"deviceNamespace\":\"" + std::string(64, 'a') + "\",\"snapshotID\":\"" + crypto::Uuid::random().text() +
           "\"}",
       ""},
      {"not JSON", "{", ""},
      {"marker of another receipt", "", "{\"deviceNamespace\":\"" + std::string(64, 'b') + "\",\"snapshotID\":\"ID\"}"},
      {"marker not JSON", "", "resolved"},
  };
  for (const auto& c : cases) {
    // A fresh root for each case keeps one case's broken files from failing the next.
    RecoveryStoreRoot root;
    auto store = root.store();
    const LayoutRecoverySnapshot snapshot = savedSnapshot(store);
    store.recordWriteReceipt(snapshot);
    // Puts the saved snapshot's id where the text holds "ID" in quotes, 4 characters with them.
    // The key "snapshotID" does not match, as no quote stands before its "ID", and text without a
    // match comes back unchanged.
    auto withID = [&](std::string text) {
      const size_t at = text.find("\"ID\"");
      if (at != std::string::npos) text.replace(at, 4, "\"" + snapshot.id.text() + "\"");
      return text;
    };
    if (!c.receipt.empty()) replaceFile(receiptFile(root, snapshot.id), withID(c.receipt));
    if (!c.marker.empty()) writeFile(markerFile(root, snapshot.id), withID(c.marker));
    EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.unresolvedWriteReceipts(); }),
              Code::corruptSnapshot)
        << c.name;
  }
}

TEST(WriteReceiptsTests, ReceiptNamesMustBeCanonical) {
  RecoveryStoreRoot root;
  auto store = root.store();
  const LayoutRecoverySnapshot snapshot = savedSnapshot(store);
  store.recordWriteReceipt(snapshot);
  // The name contains ".operation" but does not end in it, so the listing must ignore the file and
  // still count one receipt.
  writeFile(root.path() / "notes.operation.txt", "x");
  EXPECT_EQ(store.unresolvedWriteReceipts().size(), 1u);

  std::string lower = snapshot.id.text();
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return std::tolower(c); });
  // Only the letter case of the name changes, while the content still holds the right id. Such a
  // file must raise an error, because skipping it would hide an unresolved write.
  fs::rename(receiptFile(root, snapshot.id), root.path() / (lower + ".operation"));
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.unresolvedWriteReceipts(); }),
            Code::corruptSnapshot);
}

TEST(WriteReceiptsTests, OversizedOrSharedReceiptFilesAreRefused) {
  RecoveryStoreRoot root;
  auto store = root.store();
  const LayoutRecoverySnapshot snapshot = savedSnapshot(store);
  store.recordWriteReceipt(snapshot);
  const std::string recorded = readFile(receiptFile(root, snapshot.id));

  // Pads the receipt with spaces to 1025 bytes; a 150-byte receipt would get 875. Trailing spaces
  // keep the JSON valid, so size alone is at fault. The subtraction needs a receipt of at most
  // 1025 bytes.
  replaceFile(receiptFile(root, snapshot.id), recorded + std::string(1025 - recorded.size(), ' '));
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.unresolvedWriteReceipts(); }),
            Code::snapshotTooLarge);
  replaceFile(receiptFile(root, snapshot.id), recorded);
  // With the recorded content back in place, the group's read permission is the only thing left to
  // object to, for listing and resolving alike.
  fs::permissions(receiptFile(root, snapshot.id), fs::perms(0640));
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.unresolvedWriteReceipts(); }),
            Code::privateFileRequired);
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.resolveWriteReceipt(snapshot); }),
            Code::privateFileRequired);
}
