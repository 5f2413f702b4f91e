/*
 * Tests the value side of the recovery store: its error type, the JSON codecs for snapshots and
 * write receipts, and the validation of a snapshot in memory. No test here touches the disk;
 * validateSnapshot is called as a static function. Most tests are tables whose rows change a known
 * good value, made by initialReadSnapshot or the shared fixtures, and name the expected error. In
 * the validation tables an empty optional means that nothing may be thrown, so accepted and
 * refused values run through the same loop.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>

#include "TessaloomLayout/stores/FileRecoverySnapshotStore.h"
#include "TessaloomLayout/stores/RecoverySnapshotRecords.h"
#include "test-support/RecoveryStoreFixtures.h"
#include "test-support/ThrownError.h"

using namespace tessaloom;
using stores::FileRecoverySnapshotStore;
using stores::LayoutRecoverySnapshot;
using stores::LayoutRecoverySnapshotPurpose;
using stores::LayoutWriteOperationReceipt;
using stores::RecoverySnapshotStoreError;
using Code = RecoverySnapshotStoreError::Case;
using tessaloom::testing::propertyListBytes;
using tessaloom::testing::recoverySnapshot;
using tessaloom::testing::recoveryState;
using tessaloom::testing::thrownErrorCase;

namespace {

constexpr size_t kMiB = 1024 * 1024;
// Snapshot times count seconds from the start of 2001, while the limits below are written as Unix
// times. Subtracting this constant turns the second into the first: Unix time 978307200 becomes 0.
constexpr double kSecondsFrom1970To2001 = 978307200;

// Builds a snapshot that passes validation with the three optional fields set. The validation
// table depends on that: a row that expects an error must owe it to its own change and not to a
// flaw in this base.
LayoutRecoverySnapshot initialReadSnapshot() {
  LayoutRecoverySnapshot snapshot = recoverySnapshot(recoveryState(), LayoutRecoverySnapshotPurpose::initialRead);
  snapshot.captureID = "capture-1";
  snapshot.installedAppInventory = propertyListBytes("inventory");
  return snapshot;
}

// The filler is the byte 0x41 repeated, chosen for its length alone. It is no property list, so it
// suits checks that measure the size before, or without, parsing the content.
model::Bytes bytesOfSize(size_t size) { return model::Bytes(std::vector<uint8_t>(size, 0x41)); }

}  // namespace

TEST(RecoverySnapshotStoreErrorTests, EachCaseShowsItsSentence) {
  const struct {
    Code code;
    std::string description;
  } cases[] = {
      {Code::invalidIdentity, "The device identity is invalid."},
      {Code::invalidSnapshot, "The recovery snapshot is invalid."},
      {Code::invalidRoot, "The recovery store location is invalid."},
      {Code::symlinkDetected, "The recovery store path contains a symbolic link."},
      {Code::privateDirectoryRequired, "The recovery store requires a private directory owned by this user."},
      {Code::privateFileRequired, "The recovery snapshot file is not private or is not a regular file."},
      {Code::nonLocalStorage, "Recovery snapshots can only be stored on local storage."},
      {Code::invalidCaptureID, "The initial read capture ID is invalid."},
      {Code::snapshotTooLarge, "The recovery snapshot exceeds the supported size limit."},
      {Code::snapshotAlreadyExists, "A recovery snapshot with this ID already exists."},
      {Code::snapshotNotFound, "The recovery snapshot was not found."},
      {Code::initialReadUnavailableForAugmentation,
       "The retained initial Read is unavailable for inventory augmentation."},
      {Code::corruptSnapshot, "The recovery snapshot is malformed or incomplete."},
      {Code::wrongDevice, "The recovery snapshot belongs to a different device identity."},
      {Code::ioFailure, "The recovery snapshot could not be read or saved safely."},
  };
  // Inserting into a hash set exercises both the hash and the equality of the error. Two codes
  // that compared equal would collapse into one entry, and the size would fall below the 15 rows
  // of the table. The table is kept by hand, so a new code is covered once it has a row.
  std::unordered_set<RecoverySnapshotStoreError> distinct;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(std::string(RecoverySnapshotStoreError(c.code).what()), c.description);
    distinct.insert(RecoverySnapshotStoreError(c.code));
  }
  EXPECT_EQ(distinct.size(), std::size(cases));
  // These are two separately built objects, so equality has to come from the code they carry and
  // not from their identity.
  EXPECT_EQ(RecoverySnapshotStoreError(Code::snapshotNotFound), RecoverySnapshotStoreError(Code::snapshotNotFound));
  EXPECT_NE(RecoverySnapshotStoreError(Code::snapshotNotFound),
            RecoverySnapshotStoreError(Code::snapshotAlreadyExists));
}

TEST(RecoverySnapshotRecordsTests, SnapshotJsonRoundTripsAndLeavesAbsentOptionalsOut) {
  const LayoutRecoverySnapshot full = initialReadSnapshot();
  const nlohmann::json fullJson = stores::toJson(full);
  EXPECT_EQ(fullJson["purpose"], "initialRead");
  EXPECT_EQ(fullJson["id"], full.id.text());
  // Going through dump and parse, rather than decoding the json object directly, also tests that
  // times and binary fields survive as text.
  EXPECT_EQ(stores::layoutRecoverySnapshotFromJson(nlohmann::json::parse(fullJson.dump())), full);

  const LayoutRecoverySnapshot bare = recoverySnapshot(recoveryState(), std::nullopt);
  const nlohmann::json bareJson = stores::toJson(bare);
  // An absent optional has to leave its key out altogether; a key holding null would make contains
  // return true and fail here.
  for (const char* key : {"purpose", "captureID", "installedAppInventory"}) EXPECT_FALSE(bareJson.contains(key)) << key;
  const LayoutRecoverySnapshot decoded = stores::layoutRecoverySnapshotFromJson(nlohmann::json::parse(bareJson.dump()));
  EXPECT_EQ(decoded, bare);
  EXPECT_FALSE(decoded.purpose.has_value());

  // The decoder has to accept an ID in lower case and ignore a key it does not know. Comparing
  // with the original snapshot shows that the ID is compared as a UUID value and not by its
  // spelling.
  nlohmann::json lowerCaseID = bareJson;
  std::string id = bare.id.text();
  // tolower is undefined for negative values other than EOF, hence the cast to unsigned char
  // before the call.
  for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  lowerCaseID["id"] = id;
  lowerCaseID["unknown"] = true;
  EXPECT_EQ(stores::layoutRecoverySnapshotFromJson(lowerCaseID), bare);
}

TEST(RecoverySnapshotRecordsTests, SnapshotDecodingRefusesMissingAndMalformedKeys) {
  const nlohmann::json good = stores::toJson(initialReadSnapshot());
  const struct {
    const char* name;
    std::function<void(nlohmann::json&)> change;
    // The key the decode error must report. A field inside a nested object is given by its dotted
    // path, as in original.metrics.
    const char* key;
  } cases[] = {
      {"no id", [](nlohmann::json& j) { j.erase("id"); }, "id"},
      {"id not a UUID", [](nlohmann::json& j) { j["id"] = "not-a-uuid"; }, "id"},
      {"no createdAt", [](nlohmann::json& j) { j.erase("createdAt"); }, "createdAt"},
      {"createdAt text", [](nlohmann::json& j) { j["createdAt"] = "1"; }, "createdAt"},
      {"no original", [](nlohmann::json& j) { j.erase("original"); }, "original"},
      {"original without metrics", [](nlohmann::json& j) { j["original"].erase("metrics"); }, "original.metrics"},
      {"unknown purpose", [](nlohmann::json& j) { j["purpose"] = "afterApply"; }, "purpose"},
      {"inventory not Base64", [](nlohmann::json& j) { j["installedAppInventory"] = "@@"; }, "installedAppInventory"},
  };
  for (const auto& c : cases) {
    // Each row edits its own copy, so the damage done by one row does not reach the next.
    nlohmann::json json = good;
    c.change(json);
    // The Optional matcher fails when nothing was thrown, so a decoder that accepts the damaged
    // JSON fails the row just as one that blames the wrong key does.
    EXPECT_THAT(tessaloom::testing::thrownError<stores::RecoveryRecordDecodeError>(
                    [&] { stores::layoutRecoverySnapshotFromJson(json); }),
                ::testing::Optional(::testing::Property(&stores::RecoveryRecordDecodeError::key, c.key)))
        << c.name;
  }
}

TEST(RecoverySnapshotRecordsTests, ReceiptJsonRoundTrips) {
  const LayoutWriteOperationReceipt receipt{crypto::Uuid::random(), std::string(64, 'a')};
  const nlohmann::json json = stores::toJson(receipt);
  EXPECT_EQ(json["snapshotID"], receipt.snapshotID.text());
  EXPECT_EQ(stores::layoutWriteOperationReceiptFromJson(nlohmann::json::parse(json.dump())), receipt);

  // The copy still has a valid snapshotID, so the refusal can come only from the erased key.
  nlohmann::json missing = json;
  missing.erase("deviceNamespace");
  EXPECT_THROW(stores::layoutWriteOperationReceiptFromJson(missing), stores::RecoveryRecordDecodeError);
}

TEST(RecoverySnapshotValidationTests, ChecksStateThenCaptureThenInventoryThenPurpose) {
  // Unix time 253402300799 is 23:59:59 UTC on 31 December 9999. Less the 978307200 seconds up to
  // 2001 it gives 252423993599, the largest time the rows below accept. Numbers of this size are
  // exact in a double, so adding 1 really moves one second past the limit.
  const double lastSecondOf9999 = 253402300799.0 - kSecondsFrom1970To2001;
  const struct {
    const char* name;
    std::function<void(LayoutRecoverySnapshot&)> change;
    // The error expected from validateSnapshot, or empty when the changed snapshot must still be
    // accepted.
    std::optional<Code> error;
  } cases[] = {
      {"initial Read with capture and inventory", [](LayoutRecoverySnapshot&) {}, std::nullopt},
      {"no purpose, capture or inventory",
       [](LayoutRecoverySnapshot& s) {
         // Clearing the three optionals together gives a valid snapshot, whereas clearing the
         // capture ID alone, with the purpose still initialRead, is refused further down.
         s.purpose.reset();
         s.captureID.reset();
         s.installedAppInventory.reset();
       },
       std::nullopt},
      {"beforeApply with a capture ID",
       [](LayoutRecoverySnapshot& s) {
         // The inventory is removed so that the capture ID is the one field left that does not
         // belong to this purpose.
         s.purpose = LayoutRecoverySnapshotPurpose::beforeApply;
         s.installedAppInventory.reset();
       },
       Code::invalidSnapshot},
      {"beforeRestore with an inventory",
       [](LayoutRecoverySnapshot& s) {
         // The mirror of the row before: here the capture ID goes and the inventory stays as the
         // only reason to refuse.
         s.purpose = LayoutRecoverySnapshotPurpose::beforeRestore;
         s.captureID.reset();
       },
       Code::invalidSnapshot},
      {"initial Read without capture ID", [](LayoutRecoverySnapshot& s) { s.captureID.reset(); },
       Code::invalidSnapshot},
      {"initial Read whose icon state is no property list",
       [](LayoutRecoverySnapshot& s) { s.original.iconState = model::Bytes::fromString("not a plist"); },
       Code::invalidSnapshot},
      {"initial Read whose metrics are no property list",
       [](LayoutRecoverySnapshot& s) { s.original.metrics = model::Bytes::fromString("garbage"); },
       Code::invalidSnapshot},
      {"beforeApply whose icon state is no property list",
       [](LayoutRecoverySnapshot& s) {
         // The same icon state is refused for an initial Read. Here the purpose is changed and the
         // fields tied to an initial Read are cleared, which shows that the property list check
         // depends on the purpose.
         s.purpose = LayoutRecoverySnapshotPurpose::beforeApply;
         s.captureID.reset();
         s.installedAppInventory.reset();
         s.original.iconState = model::Bytes::fromString("not a plist");
       },
       std::nullopt},
      {"capture ID of 1024 bytes", [](LayoutRecoverySnapshot& s) { s.captureID = std::string(1024, 'c'); },
       std::nullopt},
      {"capture ID of 1025 bytes", [](LayoutRecoverySnapshot& s) { s.captureID = std::string(1025, 'c'); },
       Code::invalidCaptureID},
      {"empty capture ID", [](LayoutRecoverySnapshot& s) { s.captureID = ""; }, Code::invalidCaptureID},
      {"empty inventory", [](LayoutRecoverySnapshot& s) { s.installedAppInventory = model::Bytes(); },
       Code::invalidSnapshot},
      {"inventory no property list",
       [](LayoutRecoverySnapshot& s) { s.installedAppInventory = model::Bytes::fromString("inventory"); },
       Code::invalidSnapshot},
      {"inventory of 16 MiB and one byte",
       [](LayoutRecoverySnapshot& s) { s.installedAppInventory = bytesOfSize(16 * kMiB + 1); }, Code::snapshotTooLarge},
      {"created after 9999, before a bad capture ID",
       [&](LayoutRecoverySnapshot& s) {
         // Two faults at once settle the order of the checks: the time limit belongs to the state
         // and must be reported before the empty capture ID, which alone would give
         // invalidCaptureID.
         s.createdAt = lastSecondOf9999 + 1;
         s.captureID = "";
       },
       Code::snapshotTooLarge},
      {"created at the last second of 9999", [&](LayoutRecoverySnapshot& s) { s.createdAt = lastSecondOf9999; },
       std::nullopt},
      {"observed at the last second of 9999",
       [&](LayoutRecoverySnapshot& s) { s.original.observedAt = lastSecondOf9999; }, std::nullopt},
      {"observed one second later", [&](LayoutRecoverySnapshot& s) { s.original.observedAt = lastSecondOf9999 + 1; },
       Code::snapshotTooLarge},
      {"observed as far before 1970",
       [&](LayoutRecoverySnapshot& s) { s.original.observedAt = -253402300799.0 - kSecondsFrom1970To2001; },
       std::nullopt},
      {"observed one second earlier still",
       [&](LayoutRecoverySnapshot& s) { s.original.observedAt = -253402300800.0 - kSecondsFrom1970To2001; },
       Code::snapshotTooLarge},
      {"observed at infinity",
       [](LayoutRecoverySnapshot& s) { s.original.observedAt = std::numeric_limits<double>::infinity(); },
       Code::snapshotTooLarge},
      {"observed at NaN", [](LayoutRecoverySnapshot& s) { s.original.observedAt = std::nan(""); },
       Code::snapshotTooLarge},
      {"created at NaN", [](LayoutRecoverySnapshot& s) { s.createdAt = std::nan(""); }, Code::snapshotTooLarge},
      {"empty metrics", [](LayoutRecoverySnapshot& s) { s.original.metrics = model::Bytes(); }, Code::invalidSnapshot},
      {"empty icon state", [](LayoutRecoverySnapshot& s) { s.original.iconState = model::Bytes(); },
       Code::invalidSnapshot},
      {"invalid identity before anything else",
       [](LayoutRecoverySnapshot& s) {
         // Three faults at once. The empty metrics and the NaN time have errors of their own in
         // the rows above, so getting invalidIdentity proves that the identity is checked before
         // both.
         s.original.identity.osBuild.clear();
         s.original.metrics = model::Bytes();
         s.createdAt = std::nan("");
       },
       Code::invalidIdentity},
  };
  for (const auto& c : cases) {
    // A fresh base for each row keeps the changes from adding up.
    LayoutRecoverySnapshot snapshot = initialReadSnapshot();
    c.change(snapshot);
    // The comparison is between optionals, so an unexpected error, a missing error and a wrong
    // code all fail the row under its name.
    EXPECT_EQ(
        thrownErrorCase<RecoverySnapshotStoreError>([&] { FileRecoverySnapshotStore::validateSnapshot(snapshot); }),
        c.error)
        << c.name;
  }
}

// The limit of 16 MiB, or 16777216 bytes, applies to the icon state and to the metrics separately.
// The first row holds 32 MiB in total and is accepted; in the other two a single byte too many in
// one field is refused while the other field holds one byte.
TEST(RecoverySnapshotValidationTests, StateSizeLimitsCountEachList) {
  const struct {
    const char* name;
    size_t iconState;
    size_t metrics;
    std::optional<Code> error;
  } cases[] = {
      {"16 MiB each", 16 * kMiB, 16 * kMiB, std::nullopt},
      {"icon state one byte over", 16 * kMiB + 1, 1, Code::snapshotTooLarge},
      {"metrics one byte over", 1, 16 * kMiB + 1, Code::snapshotTooLarge},
  };
  for (const auto& c : cases) {
    // The content is filler that does not parse as a property list, so this base must have a
    // purpose for which validation does not parse the state.
    LayoutRecoverySnapshot snapshot = recoverySnapshot();
    snapshot.original.iconState = bytesOfSize(c.iconState);
    snapshot.original.metrics = bytesOfSize(c.metrics);
    EXPECT_EQ(
        thrownErrorCase<RecoverySnapshotStoreError>([&] { FileRecoverySnapshotStore::validateSnapshot(snapshot); }),
        c.error)
        << c.name;
  }
}
