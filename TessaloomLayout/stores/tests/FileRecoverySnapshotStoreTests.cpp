/*
 * Exercises saving, loading and listing of recovery snapshots in a store on disk, with a new store
 * root for each test or table case. Most tests save through the store, then read or alter the JSON
 * envelope file directly and check what the store returns or which error case it throws. The
 * envelope holds a base64 payload, the base64 SHA-256 digest of the payload's bytes and a schema
 * version. A change to the payload therefore has to come with a new checksum if it is to reach the
 * checks behind the digest.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
using stores::FileRecoverySnapshotStore;
using stores::LayoutRecoverySnapshot;
using stores::LayoutRecoverySnapshotPurpose;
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

// The directory comes from the snapshot's own identity, so a snapshot of another phone resolves to
// that phone's directory. Tests that put a file where it does not belong have to join the target
// path by hand.
fs::path fileOf(const RecoveryStoreRoot& root, const LayoutRecoverySnapshot& snapshot) {
  return root.deviceDirectory(snapshot.original.identity) / (snapshot.id.text() + ".json");
}

std::string bytesText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The digest is taken over the decoded payload text, not over its base64 form, and is then itself
// written as base64.
std::string checksumOf(const std::string& payload) {
  return base64::encode(std::span<const uint8_t>(crypto::sha256(payload)));
}

// Rewrites a stored envelope through `change`, keeping the file private.
void rewriteEnvelope(const fs::path& file, const std::function<void(nlohmann::json&)>& change) {
  // The callback sees the payload still in base64, so it has to decode, edit and encode it again.
  // The checksum stays as stored unless the callback replaces it as well.
  nlohmann::json envelope = nlohmann::json::parse(readFile(file));
  change(envelope);
  fs::remove(file);
  writeFile(file, envelope.dump());
}

}  // namespace

TEST(RecoverySnapshotStoreTests, SnapshotsRoundTripEqual) {
  RecoveryStoreRoot root;
  auto store = root.store();
  LayoutRecoverySnapshot beforeApply = recoverySnapshot();
  beforeApply.original.iconState = tessaloom::testing::propertyListOfSize(100 * 1024);
  // One third has no finite binary or decimal form, so equality after the load needs the creation
  // time written with enough digits to give back the same double.
  LayoutRecoverySnapshot bare = recoverySnapshot(recoveryState(), std::nullopt, 1.0 / 3.0);
  LayoutRecoverySnapshot initialRead = recoverySnapshot(recoveryState(), LayoutRecoverySnapshotPurpose::initialRead);
  // The escaped bytes are the UTF-8 form of the euro sign, which takes text beyond ASCII through
  // the round trip.
  initialRead.captureID = "capture \xE2\x82\xAC";
  initialRead.installedAppInventory = propertyListBytes("inventory");

  for (const LayoutRecoverySnapshot& snapshot : {beforeApply, bare, initialRead}) {
    // A failed save ends the test here, as the load on the next line would have no file to read.
    ASSERT_NO_THROW(store.save(snapshot));
    EXPECT_EQ(store.load(snapshot.original.identity, snapshot.id), snapshot);
  }
}

TEST(RecoverySnapshotStoreTests, EnvelopeIsSortedJsonWithTheDigestOfThePayloadBytes) {
  RecoveryStoreRoot root;
  const LayoutRecoverySnapshot snapshot = recoverySnapshot();
  root.store().save(snapshot);

  const std::string file = readFile(fileOf(root, snapshot));
  const nlohmann::json envelope = nlohmann::json::parse(file);
  // nlohmann::json keeps object keys sorted, so checksum comes before payload and schemaVersion.
  // The 12 characters are the brace, the key with its two quotes (10) and the colon; the payload
  // check further down counts 13 because its key is one letter longer.
  EXPECT_EQ(file.substr(0, 12), "{\"checksum\":");
  EXPECT_EQ(envelope["schemaVersion"], 1);
  const std::string payload = bytesText(*base64::decodeStrict(envelope["payload"].get<std::string>()));
  EXPECT_EQ(envelope["checksum"], checksumOf(payload));
  // Compared as text and not as parsed JSON, so the order of keys and the form of numbers have to
  // match too.
  EXPECT_EQ(payload, stores::toJson(snapshot).dump());
  EXPECT_EQ(payload.substr(0, 13), "{\"createdAt\":");
}

// The stored file byte for byte: the envelope of the whole payload's dump, whatever the
// sizes of the property lists (each remainder modulo 3), with and without the inventory, and
// with a phone whose name holds the text the store dumps in place of the icon state.
TEST(RecoverySnapshotStoreTests, StoredFileIsTheEnvelopeOfTheWholeDump) {
  // Base64 turns three bytes into four characters, so the length modulo 3 decides the padding. Of
  // the sizes asked for here, 102401 leaves 2 and takes one padding sign, while 65538 leaves 0 and
  // takes none.
  LayoutRecoverySnapshot large = recoverySnapshot();
  large.original.iconState = tessaloom::testing::propertyListOfSize(100 * 1024 + 1);
  large.original.metrics = tessaloom::testing::propertyListOfSize(64 * 1024 + 2);
  LayoutRecoverySnapshot initialRead = recoverySnapshot(recoveryState(), LayoutRecoverySnapshotPurpose::initialRead);
  initialRead.captureID = "capture \xE2\x82\xAC";
  initialRead.installedAppInventory = tessaloom::testing::propertyListOfSize(3 * 1024);
  model::DeviceLayoutIdentity named = recoveryIdentity();
  const std::string standIn = base64::encode(std::string_view("\xFF\xFEtessaloom-recovery-stand-in-0\xFD"));
  named.model = standIn;
  // In the dump the inner quote becomes a backslash and a quote, so this copy stands right behind
  // a quote character just as the model's copy does, yet it is only the tail of a longer string. A
  // search for the quoted text alone could take one for the other.
  named.osBuild = "21F79 \"" + standIn;
  const LayoutRecoverySnapshot standInInName = recoverySnapshot(recoveryState(named));

  const struct {
    const char* name;
    LayoutRecoverySnapshot snapshot;
  } cases[] = {
      {"bare", recoverySnapshot()},
      {"large", large},
      {"initialRead", initialRead},
      {"standInInName", standInInName},
  };
  for (const auto& [name, snapshot] : cases) {
    RecoveryStoreRoot root;
    root.store().save(snapshot);
    const std::string payload = stores::toJson(snapshot).dump();
    // The expected envelope is joined by hand, which fixes the order of its keys and the lack of
    // white space. No escaping is needed, since base64 has no character that JSON must escape.
    EXPECT_EQ(readFile(fileOf(root, snapshot)), "{\"checksum\":\"" + checksumOf(payload) + "\",\"payload\":\"" +
                                                    base64::encode(payload) + "\",\"schemaVersion\":1}")
        << name;
    EXPECT_EQ(root.store().load(snapshot.original.identity, snapshot.id), snapshot) << name;
  }
}

// The load reads the envelope save writes without a JSON parse and sets the payload's long
// texts aside before parsing it; any other valid form of the file loads the same, and so
// does a payload whose names hold the stand-in's character.
TEST(RecoverySnapshotStoreTests, EveryFormOfTheFileLoadsTheSameSnapshot) {
  LayoutRecoverySnapshot large = recoverySnapshot();
  large.original.iconState = tessaloom::testing::propertyListOfSize(256 * 1024);
  large.original.metrics = tessaloom::testing::propertyListOfSize(8 * 1024 + 1);
  model::DeviceLayoutIdentity control = recoveryIdentity();
  // Two strings are joined because a hex escape takes in every hex digit that follows: written as
  // one literal, the 0 would become part of the escape instead of a character of its own.
  control.model = std::string("\x01") + "0";
  LayoutRecoverySnapshot standInCharacter = recoverySnapshot(recoveryState(control));
  standInCharacter.original.iconState = large.original.iconState;

  const struct {
    const char* name;
    LayoutRecoverySnapshot snapshot;
    bool reformatted;  // the envelope rewritten with white space and its keys in another order
  } cases[] = {
      {"as saved", large, false},
      {"reformatted envelope", large, true},
      {"a name with the stand-in's character", standInCharacter, false},
      {"the same, reformatted", standInCharacter, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecoveryStoreRoot root;
    auto store = root.store();
    store.save(c.snapshot);
    if (c.reformatted) {
      const fs::path file = fileOf(root, c.snapshot);
      const nlohmann::json envelope = nlohmann::json::parse(readFile(file));
      // The text is put together by hand because dump would sort the keys and drop the white space
      // again. Payload and checksum are copied as stored, so the digest still fits and only the
      // outer form differs.
      const std::string text = "{\n  \"schemaVersion\": 1,\n  \"payload\": \"" +
                               envelope["payload"].get<std::string>() + "\",\n  \"checksum\": \"" +
                               envelope["checksum"].get<std::string>() + "\"\n}\n";
      fs::remove(file);
      writeFile(file, text);
    }
    EXPECT_EQ(store.load(c.snapshot.original.identity, c.snapshot.id), c.snapshot);
  }
}

TEST(RecoverySnapshotStoreTests, SavingAnIdTwiceKeepsTheFirstFile) {
  RecoveryStoreRoot root;
  auto store = root.store();
  const LayoutRecoverySnapshot snapshot = recoverySnapshot();
  store.save(snapshot);
  const std::string first = readFile(fileOf(root, snapshot));

  LayoutRecoverySnapshot changed = snapshot;
  // The ID stays while the content changes, so an overwrite would show in the byte comparison
  // below. Saving the same content twice could hide one.
  changed.createdAt += 5;
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.save(changed); }), Code::snapshotAlreadyExists);
  EXPECT_EQ(readFile(fileOf(root, snapshot)), first);
  EXPECT_EQ(store.load(snapshot.original.identity, snapshot.id), snapshot);
}

TEST(RecoverySnapshotStoreTests, SaveRefusesAnInvalidSnapshotBeforeTouchingTheDisk) {
  RecoveryStoreRoot root;
  LayoutRecoverySnapshot snapshot = recoverySnapshot();
  // A capture ID belongs to an initial read; on the fixture's default snapshot it is expected to
  // make the snapshot invalid.
  snapshot.captureID = "capture";
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { root.store().save(snapshot); }), Code::invalidSnapshot);
  // Even the root directory must be absent, so the snapshot has to be checked before any directory
  // is made.
  EXPECT_FALSE(fs::exists(root.path()));
}

// Each case saves a good snapshot and then damages its file. Both the load by ID and the listing
// must report it as corrupt, so a single bad file fails the whole listing instead of being left
// out.
TEST(RecoverySnapshotStoreTests, DamagedFilesLoadAsCorrupt) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> damage;
  } cases[] = {
      {"payload altered by one byte",
       [](const fs::path& f) {
         rewriteEnvelope(f, [](nlohmann::json& e) {
           auto payload = *base64::decodeStrict(e["payload"].get<std::string>());
           // Flipping one bit keeps the length, and the result is encoded as proper base64 again.
           // The checksum is left as it was, so the digest no longer fits even if the altered text
           // still parses as JSON.
           payload[payload.size() / 2] ^= 0x01;
           e["payload"] = base64::encode(payload);
         });
       }},
      {"schema version 2",
       [](const fs::path& f) { rewriteEnvelope(f, [](nlohmann::json& e) { e["schemaVersion"] = 2; }); }},
      {"checksum missing",
       [](const fs::path& f) { rewriteEnvelope(f, [](nlohmann::json& e) { e.erase("checksum"); }); }},
      {"not JSON",
       [](const fs::path& f) {
         fs::remove(f);
         writeFile(f, "{\"payload\":");
       }},
      {"payload not a snapshot",
       [](const fs::path& f) {
         rewriteEnvelope(f, [](nlohmann::json& e) {
           // The checksum is made to fit, so the digest check cannot be what refuses the file. The
           // payload is valid JSON, but its ID is a number and the other fields are absent.
           e["payload"] = base64::encode(std::string("{\"id\":1}"));
           e["checksum"] = checksumOf("{\"id\":1}");
         });
       }},
      {"payload of an invalid snapshot, checksum intact",
       [](const fs::path& f) {
         rewriteEnvelope(f, [](nlohmann::json& e) {
           auto payload = nlohmann::json::parse(bytesText(*base64::decodeStrict(e["payload"].get<std::string>())));
           // Only the value of one field changes and the text stays well-formed JSON. Both dump
           // calls below give the same text, so the checksum fits and the refusal has to come from
           // the checks on the snapshot itself.
           payload["original"]["metrics"] = "";
           e["payload"] = base64::encode(payload.dump());
           e["checksum"] = checksumOf(payload.dump());
         });
       }},
  };
  for (const auto& c : cases) {
    RecoveryStoreRoot root;
    auto store = root.store();
    const LayoutRecoverySnapshot snapshot = recoverySnapshot();
    store.save(snapshot);
    c.damage(fileOf(root, snapshot));
    EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.load(snapshot.original.identity, snapshot.id); }),
              Code::corruptSnapshot)
        << c.name;
    EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.snapshots(snapshot.original.identity); }),
              Code::corruptSnapshot)
        << c.name;
  }
}

TEST(RecoverySnapshotStoreTests, AFileRenamedToAnotherIdIsCorrupt) {
  RecoveryStoreRoot root;
  auto store = root.store();
  const LayoutRecoverySnapshot snapshot = recoverySnapshot();
  store.save(snapshot);
  const crypto::Uuid other = crypto::Uuid::random();
  // Only the file name changes; the envelope stays whole and its digest fits. The load has to
  // compare the ID in the name with the one in the payload, while the old ID has no file left and
  // must count as not found, not as corrupt.
  fs::rename(fileOf(root, snapshot), root.deviceDirectory() / (other.text() + ".json"));
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.load(recoveryIdentity(), other); }),
            Code::corruptSnapshot);
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.load(recoveryIdentity(), snapshot.id); }),
            Code::snapshotNotFound);
}

TEST(RecoverySnapshotStoreTests, ListingNeedsCanonicalNamesAndIgnoresOtherFiles) {
  RecoveryStoreRoot root;
  auto store = root.store();
  const LayoutRecoverySnapshot snapshot = recoverySnapshot();
  store.save(snapshot);
  // Neither of these names ends in .json, though the second starts with a real snapshot ID. Their
  // content is not JSON, so a listing that opened them would fail rather than return the one
  // snapshot.
  writeFile(root.deviceDirectory() / "notes.txt", "x");
  writeFile(root.deviceDirectory() / (snapshot.id.text() + ".json.bak"), "x");
  EXPECT_EQ(store.snapshots(recoveryIdentity()), std::vector<LayoutRecoverySnapshot>{snapshot});

  std::string lower = snapshot.id.text();
  // The lower-case name spells the same ID but is not the form text() gives. As it does end in
  // .json, the listing must report it and may not skip it like the two files above.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return std::tolower(c); });
  fs::rename(fileOf(root, snapshot), root.deviceDirectory() / (lower + ".json"));
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.snapshots(recoveryIdentity()); }),
            Code::corruptSnapshot);
}

TEST(RecoverySnapshotStoreTests, IdentityDecidesWhatLoadsAndWhatIsListed) {
  RecoveryStoreRoot root;
  auto store = root.store();
  const LayoutRecoverySnapshot snapshot = recoverySnapshot();
  store.save(snapshot);

  // Same phone, other OS build: a load by ID must say wrongDevice and not snapshotNotFound, while
  // a listing leaves the snapshot out without an error.
  auto updated = recoveryIdentity();
  updated.osBuild = "22A3354";
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.load(updated, snapshot.id); }), Code::wrongDevice);
  EXPECT_TRUE(store.snapshots(updated).empty());

  auto invalid = recoveryIdentity();
  invalid.model.clear();
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.load(invalid, snapshot.id); }),
            Code::invalidIdentity);
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.snapshots(invalid); }), Code::invalidIdentity);

  // A file of another phone copied into this phone's directory.
  const LayoutRecoverySnapshot foreign = recoverySnapshot(recoveryState(recoveryIdentity("another phone")));
  store.save(foreign);
  // The copy keeps its name, ID and checksum, so only the identity in its payload is out of place.
  // Unlike a snapshot from another build of this phone, which a listing leaves out, this one must
  // make the listing fail.
  fs::copy_file(fileOf(root, foreign), root.deviceDirectory() / (foreign.id.text() + ".json"));
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.snapshots(recoveryIdentity()); }),
            Code::wrongDevice);
  EXPECT_EQ(thrownErrorCase<RecoverySnapshotStoreError>([&] { store.load(recoveryIdentity(), foreign.id); }),
            Code::wrongDevice);
}

// The first half runs before anything was saved, the second with only another phone's snapshot in
// the store. In both, listing gives an empty result while a load by ID is an error.
TEST(RecoverySnapshotStoreTests, EmptyStoresListNothing) {
  RecoveryStoreRoot root;
  auto store = root.store();
  EXPECT_TRUE(store.snapshots(recoveryIdentity()).empty());
  EXPECT_EQ(
      thrownErrorCase<RecoverySnapshotStoreError>([&] { store.load(recoveryIdentity(), crypto::Uuid::random()); }),
      Code::snapshotNotFound);
  store.save(recoverySnapshot(recoveryState(recoveryIdentity("another phone"))));
  EXPECT_TRUE(store.snapshots(recoveryIdentity()).empty());
  EXPECT_EQ(
      thrownErrorCase<RecoverySnapshotStoreError>([&] { store.load(recoveryIdentity(), crypto::Uuid::random()); }),
      Code::snapshotNotFound);
}

TEST(RecoverySnapshotStoreTests, ListingIsOldestFirstThenByIdString) {
  RecoveryStoreRoot root;
  auto store = root.store();
  std::vector<LayoutRecoverySnapshot> saved;
  // Three snapshots share the time 200 so that the ID has to settle the tie. The expected result
  // is 100, then the three at 200 by ID text, then 300, which differs from the order of saving.
  for (double createdAt : {300.0, 100.0, 200.0, 200.0, 200.0})
    saved.push_back(recoverySnapshot(recoveryState(), {}, createdAt));
  for (const auto& snapshot : saved) store.save(snapshot);

  std::vector<LayoutRecoverySnapshot> expected = saved;
  std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
    return a.createdAt != b.createdAt ? a.createdAt < b.createdAt : a.id.text() < b.id.text();
  });
  EXPECT_EQ(store.snapshots(recoveryIdentity()), expected);
}

// Several processes save one snapshot ID at once, the root not yet created: exactly one
// wins, every other one is told the snapshot exists.
TEST(RecoverySnapshotStoreTests, ConcurrentSavesOfOneIdGiveOneWinner) {
  constexpr int kProcesses = 8;
  RecoveryStoreRoot root;
  // Large enough that every process is still writing when the first one links its file.
  LayoutRecoverySnapshot snapshot = recoverySnapshot();
  snapshot.original.iconState = tessaloom::testing::propertyListOfSize(1024 * 1024);

  int gate[2];
  // The pipe serves as a starting gate. Nothing is ever written to it: a read returns at end of
  // file, which comes only once every copy of the write end is closed. That is why each child
  // closes its inherited copy before it reads, and the parent closes its own after the last fork.
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    pid_t child = ::fork();
    if (child == 0) {
      ::close(gate[1]);
      char byte;
      (void)!::read(gate[0], &byte, 1);  // returns when the parent closes the gate
      // Exit codes carry the result to the parent: 0 for saved, 1 for snapshot already exists, 2
      // for another store error and 3 for any other exception. Leaving through _exit skips
      // destructors and exit handlers, so a child neither tears down its copy of the root nor runs
      // on into the parent's part of the test.
      int status = 3;
      try {
        root.store().save(snapshot);
        status = 0;
      } catch (const RecoverySnapshotStoreError& error) {
        status = error.errorCase() == Code::snapshotAlreadyExists ? 1 : 2;
      } catch (...) {
      }
      ::_exit(status);
    }
    children.push_back(child);
  }
  ::close(gate[0]);
  ::close(gate[1]);

  int winners = 0;
  int alreadyExists = 0;
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Codes 2 and 3 are not counted, so a child that ended with one of them shows up as a total
    // below one winner and seven refusals.
    if (WEXITSTATUS(status) == 0) ++winners;
    if (WEXITSTATUS(status) == 1) ++alreadyExists;
  }
  EXPECT_EQ(winners, 1);
  EXPECT_EQ(alreadyExists, kProcesses - 1);
  EXPECT_EQ(root.store().load(recoveryIdentity(), snapshot.id), snapshot);
  // The winner's file must be the only entry, so whatever the losing processes had written on the
  // way has to be gone as well.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root.deviceDirectory())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{snapshot.id.text() + ".json"});
}
