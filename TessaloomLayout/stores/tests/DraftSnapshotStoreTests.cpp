/*
 * Exercises the draft store against real files in a temporary directory, one fresh directory per
 * test. A save puts the draft in latest.draft and its icons in a sidecar named after the capture
 * and phone; a load joins the two again. Many tests save a good snapshot first, then overwrite,
 * relink or re-mode a file by hand and check which error case the next call reports. Damaged files
 * are mostly rebuilt with a correct digest, so that the check under test is reached instead of the
 * checksum. Faults in the draft file fail a load, while faults in the sidecar only cost the icons.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "TessaloomLayout/stores/DraftSnapshotStore.h"
#include "platform/crypto/Base64.h"
#include "platform/crypto/Sha256.h"
#include "platform/crypto/Uuid.h"
#include "test-support/DraftStoreFixtures.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/TempDir.h"
#include "test-support/ThrownError.h"

namespace tessaloom::stores {

using namespace model;

namespace {

namespace fs = std::filesystem;
using Case = DraftSnapshotStoreError::Case;
using tessaloom::testing::makeDraftSnapshot;
using tessaloom::testing::readFile;
using tessaloom::testing::sampleRead;
using tessaloom::testing::TempDir;
using tessaloom::testing::thrownErrorCase;
using tessaloom::testing::writeFile;

// lstat looks at a link itself, not at its target. The mask drops the file type and keeps the
// permission bits with setuid, setgid and sticky, so a comparison with 0600 also rules those out.
mode_t modeOf(const fs::path& path) {
  struct stat st;
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A file replaced by renaming a new one over it gets another inode, so an unchanged number shows
// that the file was not replaced, even if its bytes would be the same.
ino_t inodeOf(const fs::path& path) {
  struct stat st;
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

// Returns hidden names too, so a leftover ".tmp-" file makes a comparison fail. The set makes the
// result independent of directory order.
std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// Builds a file the way the store does: 8 bytes of magic, the 32 raw digest bytes, then the JSON
// from offset 40. The digest covers the JSON only, not the magic.
std::string frame(std::string_view magic, const std::string& json) {
  const auto digest = crypto::sha256(json);
  return std::string(magic) + std::string(digest.begin(), digest.end()) + json;
}

// The explicit chmod gives the exact mode whatever the umask is. A failed assertion here leaves
// only this helper, and the calling test goes on.
void writePrivate(const fs::path& path, const std::string& bytes, mode_t mode = 0600) {
  writeFile(path, bytes);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

std::optional<Case> saveError(const FileDraftSnapshotStore& store, const LocalDraftSnapshot& snapshot) {
  return thrownErrorCase<DraftSnapshotStoreError>([&] { store.save(snapshot); });
}

std::optional<Case> loadError(const FileDraftSnapshotStore& store) {
  return thrownErrorCase<DraftSnapshotStoreError>([&] { store.load(); });
}

// The members are initialised in declaration order: root needs temp and store needs root, so they
// must not be rearranged. Building the store creates nothing on disk, which the tests that check
// for a missing directory depend on.
class DraftSnapshotStoreTest : public ::testing::Test {
 protected:
  TempDir temp;
  fs::path root = temp / "Tessaloom" / "Drafts";
  FileDraftSnapshotStore store{root};
  LocalDraftSnapshot snapshot = makeDraftSnapshot(sampleRead());

  fs::path draftFile() const { return root / "latest.draft"; }
  fs::path sidecarFile(const LocalDraftSnapshot& s) const { return root / FileDraftSnapshotStore::sidecarName(s); }
};

// ---- saving and loading ----

TEST_F(DraftSnapshotStoreTest, SavedSnapshotLoadsBackEqualWithIconsFromTheSidecar) {
  store.save(snapshot);

  EXPECT_EQ(store.load(), snapshot);
  // loadStored leaves the icons out and loadIcons fetches them from the sidecar; load does both
  // steps.
  const auto stored = store.loadStored();
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->icons.empty());
  EXPECT_EQ(store.loadIcons(*stored), snapshot.icons);

  // Both directory levels are created by the save, and both must be private, not just the
  // innermost one.
  EXPECT_EQ(modeOf(temp / "Tessaloom"), 0700u);
  EXPECT_EQ(modeOf(root), 0700u);
  EXPECT_EQ(modeOf(draftFile()), 0600u);
  EXPECT_EQ(modeOf(sidecarFile(snapshot)), 0600u);
  EXPECT_EQ(namesIn(root), (std::set<std::string>{"latest.draft", FileDraftSnapshotStore::sidecarName(snapshot)}));
}

TEST_F(DraftSnapshotStoreTest, DraftFileIsMagicDigestAndSortedJsonWithoutIcons) {
  store.save(snapshot);
  const std::string bytes = readFile(draftFile());
  // 40 is the header length, 8 bytes of magic plus 32 of digest; the substr calls below need at
  // least that many.
  ASSERT_GE(bytes.size(), 40u);
  EXPECT_EQ(bytes.substr(0, 8), "LMDRAFT2");
  const std::string payload = bytes.substr(40);
  const auto digest = crypto::sha256(payload);
  EXPECT_EQ(bytes.substr(8, 32), std::string(digest.begin(), digest.end()));

  LocalDraftSnapshot withoutIcons = snapshot;
  withoutIcons.icons.clear();
  EXPECT_EQ(payload, toJson(withoutIcons).dump());
  // The JSON keys are written in sorted order, so "captureID" comes first. rfind with position 0
  // can match only at the start, which makes it a prefix test.
  EXPECT_EQ(payload.rfind("{\"captureID\":", 0), 0u);

  const std::string sidecar = readFile(sidecarFile(snapshot));
  EXPECT_EQ(sidecar.substr(0, 8), "LMICONS2");
}

// The separator keeps neighbouring fields apart: without it "ab" and "c" would hash like "a" and
// "bc". Changing the order or the separator would change every name, and existing sidecars would
// no longer be found.
TEST_F(DraftSnapshotStoreTest, SidecarNameHashesCaptureAndIdentityJoinedByNul) {
  std::string joined = snapshot.captureID;
  for (const std::string& part : {snapshot.identity.identifier, snapshot.identity.model, snapshot.identity.osVersion,
                                  snapshot.identity.osBuild}) {
    // Appended as a single character, because an appended "\0" literal would be read as an empty C
    // string and add nothing.
    joined += '\0';
    joined += part;
  }
  EXPECT_EQ(FileDraftSnapshotStore::sidecarName(snapshot), "icons-" + crypto::sha256Hex(joined) + ".icons");

  LocalDraftSnapshot otherBuild = snapshot;
  otherBuild.identity.osBuild = "21F80";
  EXPECT_NE(FileDraftSnapshotStore::sidecarName(otherBuild), FileDraftSnapshotStore::sidecarName(snapshot));
}

// Each row changes one thing in a fresh copy of a valid snapshot. No row may leave even the parent
// directory behind, so the refusal has to come before the store creates its root.
TEST_F(DraftSnapshotStoreTest, RefusedSnapshotIsNeverWritten) {
  struct Row {
    const char* name;
    std::function<void(LocalDraftSnapshot&)> change;
    Case expected;
  };
  const std::vector<Row> rows = {
      {"schema version 2", [](LocalDraftSnapshot& s) { s.schemaVersion = 2; }, Case::invalidSnapshot},
      {"blank capture id", [](LocalDraftSnapshot& s) { s.captureID = " \n\t "; }, Case::invalidSnapshot},
      {"provenance of another capture", [](LocalDraftSnapshot& s) { s.source.acquisition->captureID = "another"; },
       Case::invalidSnapshot},
      {"source without provenance", [](LocalDraftSnapshot& s) { s.source.acquisition.reset(); }, Case::invalidSnapshot},
      {"identity of another build", [](LocalDraftSnapshot& s) { s.identity.osBuild = "21F80"; }, Case::invalidSnapshot},
      {"draft read from another phone",
       [](LocalDraftSnapshot& s) {
         // Only the draft is moved to the other phone; the source and the identity still name the
         // first one, and that disagreement is what is refused.
         testing::CapturedDeviceFacts other;
         other.uniqueDeviceID = "00008110-FFFFFFFFFFFFFFFF";
         s.draft = testing::asRead(s.draft, other);
       },
       Case::invalidSnapshot},
      {"draft places an app twice", [](LocalDraftSnapshot& s) { s.draft.dock.edit().push_back(model::Item::app("a")); },
       Case::invalidSnapshot},
      {"10,001 icons",
       [](LocalDraftSnapshot& s) {
         // These come on top of the sample's own two icons, so the snapshot holds 10,003, over the
         // limit of 10,000 that TenThousandIconsRoundTrip shows to be accepted.
         for (int i = 0; i < 10'001; ++i)
           s.icons.emplace("com.example.x" + std::to_string(i),
                           model::AppIconResult::unavailable(model::IconUnavailableReason::notReturned));
       },
       Case::snapshotTooLarge},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LocalDraftSnapshot refused = snapshot;
    row.change(refused);
    EXPECT_EQ(saveError(store, refused), row.expected);
    EXPECT_FALSE(fs::exists(temp / "Tessaloom"));
  }
}

TEST_F(DraftSnapshotStoreTest, TenThousandIconsRoundTrip) {
  // 9,998 more icons with the sample's two make exactly 10,000, the largest number accepted. The
  // assertion below guards that sum should the sample ever change.
  for (int i = 0; i < 9'998; ++i)
    snapshot.icons.emplace("com.example.x" + std::to_string(i),
                           model::AppIconResult::unavailable(model::IconUnavailableReason::invalidImage));
  ASSERT_EQ(snapshot.icons.size(), 10'000u);
  store.save(snapshot);
  EXPECT_EQ(store.load(), snapshot);
}

// A save that fails while encoding must not have touched the earlier file. The two values are
// refused separately.
TEST_F(DraftSnapshotStoreTest, UnencodableSnapshotLeavesTheStoredDraftAlone) {
  store.save(snapshot);
  LocalDraftSnapshot later = snapshot;
  later.savedAt = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(saveError(store, later), Case::corruptSnapshot);
  // Puts back a number that can be encoded, so the second failure can come only from the folder
  // name. The byte 0xff never occurs in valid UTF-8.
  later.savedAt = 1;
  later.draft.folders.edit().front().displayName = std::string("bad \xff text");
  EXPECT_EQ(saveError(store, later), Case::corruptSnapshot);
  EXPECT_EQ(store.load(), snapshot);
}

// A missing root and an empty private root both mean "no draft" and are not errors, for
// loadMatching as well. Loading must not create the root.
TEST_F(DraftSnapshotStoreTest, EmptyOrMissingStoreLoadsNothing) {
  EXPECT_EQ(store.load(), std::nullopt);
  EXPECT_FALSE(fs::exists(root));
  fs::create_directories(root);
  ::chmod(root.c_str(), 0700);
  EXPECT_EQ(store.load(), std::nullopt);
  EXPECT_EQ(store.loadMatching(snapshot.identity, snapshot.captureID), std::nullopt);
}

// ---- damage ----

TEST_F(DraftSnapshotStoreTest, DamagedDraftFileIsCorrupt) {
  store.save(snapshot);
  const std::string good = readFile(draftFile());
  std::string flipped = good;
  // The middle of the file lies in the JSON as long as the file has at least 80 bytes, half of
  // which is the 40-byte header. The stored digest then no longer matches.
  flipped[good.size() / 2] ^= 0x01;
  // The 39-byte row is one byte short of a full header. The framed nesting row carries a correct
  // digest, so it gets past the checksum and tests the parser's handling of depth; the unframed
  // one has no magic and must fail without it.
  const std::vector<std::pair<const char*, std::string>> rows = {
      {"one JSON byte flipped", flipped},
      {"cut to 39 bytes", good.substr(0, 39)},
      {"neither framed nor an envelope", "hello, draft"},
      {"magic only", "LMDRAFT2"},
      {"empty", ""},
      {"framed, nested far too deep", frame("LMDRAFT2", std::string(100'000, '[') + std::string(100'000, ']'))},
      {"unframed, nested far too deep", std::string(1'000'000, '[')},
  };
  for (const auto& [name, bytes] : rows) {
    SCOPED_TRACE(name);
    writePrivate(draftFile(), bytes);
    EXPECT_EQ(loadError(store), Case::corruptSnapshot);
  }
}

// The digest and the JSON are both in order, so the error is invalidSnapshot, not corruptSnapshot:
// the contents are validated again on loading and not just before saving.
TEST_F(DraftSnapshotStoreTest, FramedDraftThatFailsValidationIsNeverReturned) {
  store.save(snapshot);
  LocalDraftSnapshot invalid = snapshot;
  // Icons are cleared because the draft file never carries them; the schema version is left as the
  // only fault.
  invalid.icons.clear();
  invalid.schemaVersion = 2;
  writePrivate(draftFile(), frame("LMDRAFT2", toJson(invalid).dump()));
  EXPECT_EQ(loadError(store), Case::invalidSnapshot);
}

// An added key is harmless, so a file with extra fields still loads. A removed key is corrupt, and
// that includes "icons", which must be present although it is empty in this file.
TEST_F(DraftSnapshotStoreTest, DraftJsonNeedsEveryKeyAndIgnoresUnknownOnes) {
  store.save(snapshot);
  LocalDraftSnapshot withoutIcons = snapshot;
  withoutIcons.icons.clear();

  nlohmann::json extra = toJson(withoutIcons);
  extra["comment"] = "written by a later version";
  writePrivate(draftFile(), frame("LMDRAFT2", extra.dump()));
  // Equal to the full snapshot, icons included, because the sidecar from the first save is still
  // in place.
  EXPECT_EQ(store.load(), snapshot);

  for (const char* key : {"captureID", "draft", "icons", "identity", "savedAt", "schemaVersion", "source"}) {
    SCOPED_TRACE(key);
    nlohmann::json missing = toJson(withoutIcons);
    missing.erase(key);
    writePrivate(draftFile(), frame("LMDRAFT2", missing.dump()));
    EXPECT_EQ(loadError(store), Case::corruptSnapshot);
  }
}

// Builds the older unframed form: a JSON object holding the payload and its digest, both in
// base64. The checksum covers the payload before encoding. Flipping all bits of its first byte
// guarantees a mismatch when a wrong one is wanted.
std::string legacyEnvelope(const LocalDraftSnapshot& snapshot, int64_t schemaVersion, bool rightChecksum) {
  const std::string payload = toJson(snapshot).dump();
  auto digest = crypto::sha256(payload);
  if (!rightChecksum) digest[0] ^= 0xff;
  nlohmann::json envelope = {{"schemaVersion", schemaVersion},
                             {"payload", base64::encode(payload)},
                             {"checksum", base64::encode(std::span<const uint8_t>(digest))}};
  return envelope.dump();
}

TEST_F(DraftSnapshotStoreTest, LegacyEnvelopeLoadsWithItsInlineIconsAndNoSidecar) {
  store.save(snapshot);  // leaves a sidecar with other icons under the same name
  LocalDraftSnapshot legacy = snapshot;
  // The legacy draft gets one icon of its own that differs from those in the sidecar, so the
  // comparison after loading tells which source was used.
  legacy.icons.clear();
  legacy.icons.emplace("com.example.c", model::AppIconResult::unavailable(model::IconUnavailableReason::notReturned));
  writePrivate(draftFile(), legacyEnvelope(legacy, 1, true));
  EXPECT_EQ(store.load(), legacy);

  // Each pair is wrong in one respect only: an unsupported envelope version with a good checksum,
  // then version 1 with a bad one.
  for (const auto& [schemaVersion, rightChecksum] : {std::pair{2, true}, std::pair{1, false}}) {
    SCOPED_TRACE(schemaVersion);
    writePrivate(draftFile(), legacyEnvelope(legacy, schemaVersion, rightChecksum));
    EXPECT_EQ(loadError(store), Case::corruptSnapshot);
  }
}

// ---- sidecars ----

TEST_F(DraftSnapshotStoreTest, SidecarIsWrittenOncePerCapture) {
  store.save(snapshot);
  const ino_t first = inodeOf(sidecarFile(snapshot));
  LocalDraftSnapshot later = snapshot;
  later.savedAt += 60;
  store.save(later);
  EXPECT_EQ(inodeOf(sidecarFile(snapshot)), first);
  EXPECT_EQ(store.load(), later);

  // A new capture gets a new sidecar name, and the save clears away the one belonging to the
  // previous capture.
  LocalDraftSnapshot otherCapture = makeDraftSnapshot(sampleRead({}, "fedcba9876543210fedcba9876543210"));
  store.save(otherCapture);
  EXPECT_EQ(namesIn(root), (std::set<std::string>{"latest.draft", FileDraftSnapshotStore::sidecarName(otherCapture)}));

  // A snapshot without icons has no sidecar at all, and saving it removes the one left for the
  // same capture.
  LocalDraftSnapshot withoutIcons = otherCapture;
  withoutIcons.icons.clear();
  store.save(withoutIcons);
  EXPECT_EQ(namesIn(root), std::set<std::string>{"latest.draft"});
}

TEST_F(DraftSnapshotStoreTest, MissingOrForeignSidecarGivesNoIcons) {
  store.save(snapshot);
  LocalDraftSnapshot withoutIcons = snapshot;
  withoutIcons.icons.clear();

  // Losing the sidecar must not lose the draft: the load succeeds with an empty icon map.
  fs::remove(sidecarFile(snapshot));
  EXPECT_EQ(store.load(), withoutIcons);

  // The sidecar repeats the capture and identity it belongs to. This one sits under the right name
  // with a valid digest, so only the foreign capture ID can make the store ignore it.
  nlohmann::json foreign = {
      {"captureID", "another capture"}, {"identity", toJson(snapshot.identity)}, {"icons", nlohmann::json::object()}};
  foreign["icons"]["com.example.a"] = model::toJson<nlohmann::json>(snapshot.icons.begin()->second);
  writePrivate(sidecarFile(snapshot), frame("LMICONS2", foreign.dump()));
  EXPECT_EQ(store.load(), withoutIcons);

  // The capture ID is now right and the phone's model is wrong, which shows that the identity is
  // compared as well.
  foreign["captureID"] = snapshot.captureID;
  foreign["identity"]["model"] = "iPhone15,2";
  writePrivate(sidecarFile(snapshot), frame("LMICONS2", foreign.dump()));
  EXPECT_EQ(store.load(), withoutIcons);
}

TEST_F(DraftSnapshotStoreTest, DamagedSidecarNeverFailsALoadAndIsRewrittenByTheNextSave) {
  store.save(snapshot);
  std::string damaged = readFile(sidecarFile(snapshot));
  // Changes the last byte of the JSON, so the digest no longer matches. Unlike a damaged draft
  // file, this costs only the icons.
  damaged.back() ^= 0x01;
  writePrivate(sidecarFile(snapshot), damaged);
  LocalDraftSnapshot withoutIcons = snapshot;
  withoutIcons.icons.clear();
  EXPECT_EQ(store.load(), withoutIcons);

  // An existing sidecar is kept only when it is usable; otherwise the once-per-capture rule would
  // make the damage permanent.
  store.save(snapshot);
  EXPECT_EQ(store.load(), snapshot);
}

// ---- foreign objects ----

TEST_F(DraftSnapshotStoreTest, RootMustBeAPrivateDirectory) {
  const fs::path target = temp / "elsewhere";
  // The link's target is itself a private directory, so it is refused for being a link and nothing
  // else. It must stay empty, which shows that nothing was written through the link.
  fs::create_directory(target);
  ::chmod(target.c_str(), 0700);
  fs::create_directories(root.parent_path());
  fs::create_directory_symlink(target, root);
  EXPECT_EQ(loadError(store), Case::invalidRoot);
  EXPECT_EQ(saveError(store, snapshot), Case::invalidRoot);
  EXPECT_TRUE(fs::is_empty(target));

  fs::remove(root);
  writePrivate(root, "not a directory");
  EXPECT_EQ(saveError(store, snapshot), Case::invalidRoot);

  fs::remove(root);
  fs::create_directory(root);
  ::chmod(root.c_str(), 0755);
  EXPECT_EQ(loadError(store), Case::privateDirectoryRequired);
  EXPECT_EQ(saveError(store, snapshot), Case::privateDirectoryRequired);
  EXPECT_EQ(thrownErrorCase<DraftSnapshotStoreError>([&] { store.removeAll(); }), Case::privateDirectoryRequired);
  EXPECT_TRUE(fs::is_empty(root));
}

// A save checks the existing file too. It refuses to replace an object it would not read, instead
// of renaming a new draft over it.
TEST_F(DraftSnapshotStoreTest, DraftFileMustBeAPrivateRegularFile) {
  store.save(snapshot);
  ::chmod(draftFile().c_str(), 0644);
  EXPECT_EQ(loadError(store), Case::privateFileRequired);
  EXPECT_EQ(saveError(store, snapshot), Case::privateFileRequired);

  const fs::path elsewhere = temp / "elsewhere.draft";
  // The file is private again at its new place, so the link is the only thing wrong. The save must
  // leave the link standing.
  fs::rename(draftFile(), elsewhere);
  ::chmod(elsewhere.c_str(), 0600);
  fs::create_symlink(elsewhere, draftFile());
  EXPECT_EQ(loadError(store), Case::symlinkDetected);
  EXPECT_EQ(saveError(store, snapshot), Case::symlinkDetected);
  EXPECT_TRUE(fs::is_symlink(draftFile()));

  fs::remove(draftFile());
  // A directory in the file's place is reported with the same case as a link, so symlinkDetected
  // does not always mean a symbolic link.
  fs::create_directory(draftFile());
  EXPECT_EQ(loadError(store), Case::symlinkDetected);
}

// ---- removal ----

TEST_F(DraftSnapshotStoreTest, RemoveAllOnAMissingRootCreatesNothing) {
  store.removeAll();
  EXPECT_FALSE(fs::exists(temp / "Tessaloom"));
}

TEST_F(DraftSnapshotStoreTest, RemoveAllSweepsSidecarsAndTemporaries) {
  store.save(snapshot);
  // Without latest.draft nothing names the sidecar any more, so removal has to find files by the
  // form of their names. "icons-old.icons" carries no hash and is still swept, while "notes.txt"
  // is left alone.
  fs::remove(draftFile());
  const std::string temporary = ".tmp-" + crypto::Uuid::random().text();
  writePrivate(root / temporary, "partial");
  writePrivate(root / "icons-old.icons", "old");
  writePrivate(root / "notes.txt", "kept");
  store.removeAll();
  EXPECT_EQ(namesIn(root), std::set<std::string>{"notes.txt"});
}

// One second of difference in the save time is enough to keep the stored draft, so a caller
// holding an outdated snapshot cannot remove a newer one. Icons do not count, and the sidecar is
// removed with the draft.
TEST_F(DraftSnapshotStoreTest, RemoveIfStoredComparesEverythingButIcons) {
  store.save(snapshot);
  LocalDraftSnapshot otherTime = snapshot;
  otherTime.savedAt += 1;
  store.removeIfStored(otherTime);
  EXPECT_EQ(store.load(), snapshot);

  LocalDraftSnapshot otherIcons = snapshot;
  otherIcons.icons.clear();
  store.removeIfStored(otherIcons);
  EXPECT_EQ(store.load(), std::nullopt);
  EXPECT_TRUE(fs::is_empty(root));
}

TEST_F(DraftSnapshotStoreTest, DiscardStoredRemovesWhateverIsStored) {
  store.save(snapshot);
  store.discardStored();
  EXPECT_EQ(store.load(), std::nullopt);
  EXPECT_TRUE(fs::is_empty(root));
  // Discarding again with nothing stored must not throw.
  store.discardStored();
}

TEST_F(DraftSnapshotStoreTest, LoadMatchingRefusesAnotherPhoneOrCapture) {
  store.save(snapshot);
  EXPECT_EQ(store.loadMatching(snapshot.identity, snapshot.captureID), snapshot);

  // Only the system build differs, so the same phone after a system update is already refused. An
  // unknown capture ID reports wrongDevice as well.
  DeviceLayoutIdentity otherBuild = snapshot.identity;
  otherBuild.osBuild = "21F80";
  EXPECT_EQ(thrownErrorCase<DraftSnapshotStoreError>([&] { store.loadMatching(otherBuild, snapshot.captureID); }),
            Case::wrongDevice);
  EXPECT_EQ(thrownErrorCase<DraftSnapshotStoreError>([&] { store.loadMatching(snapshot.identity, "other"); }),
            Case::wrongDevice);
}

// ---- temporaries ----

// A writer killed between creating its temporary and renaming it leaves a ".tmp-" file
// behind, possibly holding a complete draft. It is never read, and the next save or
// removal sweeps it when it is a private regular file.
TEST_F(DraftSnapshotStoreTest, LeftoverTemporariesAreSweptNeverRead) {
  fs::create_directories(root);
  ::chmod(root.c_str(), 0700);
  // The leftover is a complete, valid draft with a correct digest. The empty load below therefore
  // shows that temporaries are not looked at, not merely that a broken one was rejected.
  LocalDraftSnapshot orphan = snapshot;
  orphan.icons.clear();
  const std::string privateTemporary = ".tmp-" + crypto::Uuid::random().text();
  const std::string openTemporary = ".tmp-" + crypto::Uuid::random().text();
  writePrivate(root / privateTemporary, frame("LMDRAFT2", toJson(orphan).dump()));
  writePrivate(root / openTemporary, "partial", 0644);

  EXPECT_EQ(store.load(), std::nullopt);

  LocalDraftSnapshot later = snapshot;
  later.savedAt += 5;
  store.save(later);
  EXPECT_EQ(store.load(), later);
  EXPECT_FALSE(fs::exists(root / privateTemporary));
  // Mode 0644 means the file is not private, so neither the save nor removeAll touches it.
  EXPECT_TRUE(fs::exists(root / openTemporary));

  store.removeAll();
  EXPECT_EQ(namesIn(root), std::set<std::string>{openTemporary});
}

// ---- errors ----

TEST(DraftSnapshotStoreErrorTest, DescriptionsAreTheOwnerFacingSentences) {
  const std::vector<std::pair<Case, std::string>> rows = {
      {Case::invalidSnapshot, "The saved Tessaloom draft is invalid."},
      {Case::invalidRoot, "The Tessaloom draft store is unavailable."},
      {Case::symlinkDetected, "The Tessaloom draft store contains an unexpected symbolic link."},
      {Case::privateDirectoryRequired, "The Tessaloom draft store is not private."},
      {Case::privateFileRequired, "The saved Tessaloom draft is not a private regular file."},
      {Case::snapshotTooLarge, "The saved Tessaloom draft is too large."},
      {Case::corruptSnapshot, "The saved Tessaloom draft is corrupt."},
      {Case::wrongDevice, "The saved Tessaloom draft belongs to a different iPhone."},
      {Case::snapshotNotFound, "No saved Tessaloom draft was found."},
      {Case::ioFailure, "The saved Tessaloom draft could not be read or written safely."},
  };
  for (const auto& [errorCase, text] : rows) {
    const DraftSnapshotStoreError error(errorCase);
    EXPECT_EQ(error.description(), text) << caseName(errorCase);
    EXPECT_STREQ(error.what(), text.c_str());
  }
}

}  // namespace
}  // namespace tessaloom::stores
