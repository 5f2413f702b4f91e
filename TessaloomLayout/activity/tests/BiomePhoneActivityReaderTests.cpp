/*
 * Tests the reading of phone activity from a Biome store laid out in a temporary home: error
 * texts, path and name checks, peer discovery, the choice and decoding of the newest segment, and
 * the limits on size, count and time. BiomeReaderTest swaps the database probe for fakeProbe,
 * which replays what the test stored in a FakeProbe reached through the global activeFake.
 * BiomeStoreTest keeps the default probe and builds real SQLite files. Tables of cases run in a
 * loop over one home, so such loops reset or overwrite what they change before each case.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "TessaloomLayout/activity/BiomePhoneActivityReader.h"
#include "platform/time/MonotonicClock.h"
#include "test-support/ActivityStoreFixtures.h"
#include "test-support/SyncDatabaseFixtures.h"
#include "test-support/TempDir.h"
#include "test-support/ThrownError.h"

namespace tessaloom::activity {

// GoogleTest finds PrintTo by argument-dependent lookup, which would not see it inside the unnamed
// namespace below. With it, a failed comparison prints the case name.
void PrintTo(PhoneActivityReadError::Case errorCase, std::ostream* out) { *out << caseName(errorCase); }

namespace {

namespace fs = std::filesystem;
namespace tt = tessaloom::testing;
namespace store = BiomeActivityStore;
using ReadCase = PhoneActivityReadError::Case;
using Completeness = PhoneActivitySnapshot::Completeness;
using EventKind = PhoneActivitySnapshot::EventKind;

// ---------------------------------------------------------------------------------------
// A probe that reports what a test tells it to.

struct FakeProbe {
  int status = BIOME_PROBE_STATUS_OK;
  std::string errorName = "ok";
  std::vector<std::string> peers;
  // Lets a test report a count that disagrees with the tokens, such as 33 or -1.
  std::optional<int32_t> peerCount;  // written instead of the number of peers
  struct Blob {
    Blob(std::string peer, std::vector<uint8_t> bytes, std::optional<int32_t> length = std::nullopt,
         bool nullPointer = false)
        : peer(std::move(peer)), bytes(std::move(bytes)), length(length), nullPointer(nullPointer) {}
    std::string peer;
    std::vector<uint8_t> bytes;
    std::optional<int32_t> length;  // passed instead of the size
    // Passes a null pointer whatever `bytes` holds, while the length still follows `length` or the
    // size of `bytes`.
    bool nullPointer = false;
  };
  std::vector<Blob> blobs;
  std::chrono::milliseconds sleep{0};
  int calls = 0;
};

// fakeProbe is a plain function and its context argument belongs to the reader's callback, so the
// fake has to be reached through a global. The fixture sets it for one test at a time.
FakeProbe* activeFake = nullptr;

// Plays the probe's part in order: it hands over the metadata blobs, sleeps, then fills in the
// result. Sleeping after the callbacks lets the blobs arrive in time while the probe itself ends
// late.
int fakeProbe(int databaseFd, int directoryFd, biome_probe_result* result, biome_metadata_callback_fn callback,
              void* context) {
  FakeProbe& fake = *activeFake;
  ++fake.calls;
  EXPECT_GE(databaseFd, 0);
  EXPECT_GE(directoryFd, 0);
  for (const FakeProbe::Blob& blob : fake.blobs) {
    callback(blob.peer.c_str(), blob.nullPointer ? nullptr : blob.bytes.data(),
             blob.length.value_or(static_cast<int32_t>(blob.bytes.size())), context);
  }
  std::this_thread::sleep_for(fake.sleep);
  result->status = fake.status;
  std::strncpy(result->error_name, fake.errorName.c_str(), sizeof result->error_name - 1);
  result->peer_count = fake.peerCount.value_or(static_cast<int32_t>(fake.peers.size()));
  // The bound keeps a longer list from writing past the slots of the result. The reported count is
  // set separately and may exceed the number of slots filled.
  for (size_t i = 0; i < fake.peers.size() && i < BIOME_PROBE_MAX_PEERS; ++i) {
    // A token of 129 bytes fills its slot without a terminating NUL.
    std::memcpy(result->peer_ids[i], fake.peers[i].data(),
                std::min<size_t>(fake.peers[i].size(), BIOME_PROBE_PEER_ID_SIZE));
  }
  return fake.status;
}

// The exact text expected on a source that was only discovered. The tests compare it whole, so a
// change of wording in the reader must be made here too.
constexpr const char* kDiscoveryProvenance =
    "Verified platform-2 Biome peer metadata; peer platform and physical-device attribution remain unqualified. "
    "No activity payload was read during discovery.";
// Expected on the source that was asked for when its stream holds no numeric segment; the other
// sources keep the discovery text.
constexpr const char* kNoSegmentProvenance =
    "No eligible numeric App.InFocus segment was observed for this selected peer. This does not establish zero "
    "activity.";

// Gives each test a fresh home with a minimal sync.db and a fake probe that reports two peers. The
// reader under test still does its own file checks, because only the probe is replaced.
class BiomeReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    activeFake = &fake;
    fake.peers = {"AB12", "CD34"};
    // The fake probe needs only a file that passes the header checks.
    tt::writeFile(tt::makeSyncFolder(home.path()) / "sync.db", std::string("SQLite format 3\0fake", 20));
  }
  // Clears the pointer before the fake it refers to is destroyed with the fixture.
  void TearDown() override { activeFake = nullptr; }

  // Replaces only the probe, so a test can still pass its own time budgets in `seams`.
  BiomePhoneActivityReader reader(store::Seams seams = {}) const {
    seams.probe = &fakeProbe;
    return BiomePhoneActivityReader(home.path().string(), seams);
  }

  fs::path peerFolder(const std::string& token = "AB12") const { return tt::makePeerStreamFolder(home.path(), token); }

  void writeSegment(const std::string& name, const std::vector<uint8_t>& bytes, const std::string& token = "AB12") {
    tt::writeSegment(home.path(), token, name, bytes);
  }

  // Reads the whole snapshot and picks the source by id rather than by position. If the id is
  // absent the test is marked as failed and an empty source is returned, so the caller's checks
  // still run.
  PhoneActivitySnapshot::Source readSource(const std::string& sourceID = "biome-peer:AB12") {
    const PhoneActivitySnapshot snapshot = reader().readSnapshot(sourceID);
    for (const auto& source : snapshot.sources) {
      if (source.id == sourceID) return source;
    }
    ADD_FAILURE() << "no source " << sourceID;
    return {};
  }

  tt::TempDir home;
  FakeProbe fake;
};

// Builds the bytes of a segment in the newer of the two SEGB layouts that the fixtures offer.
std::vector<uint8_t> segmentOf(std::vector<tt::SegbRecord> records) { return tt::newerSegb(records).bytes(); }

// Passing nullopt leaves the foreground flag out of the payload, which the reader counts
// separately from a flag of 0 although it treats both as lost focus.
tt::SegbRecord focus(const std::string& bundle, double time, std::optional<uint64_t> foreground = 1) {
  tt::FocusPayload p;
  p.bundle = bundle;
  p.time = time;
  p.foreground = foreground;
  return tt::focusRecord(p);
}

// ---------------------------------------------------------------------------------------
// Errors

TEST(PhoneActivityReadError, DescriptionsAreExact) {
  const std::pair<ReadCase, const char*> cases[] = {
      {ReadCase::permissionRequired, "Tessaloom does not have permission to read the local activity source."},
      {ReadCase::sourceUnavailable, "The local activity source is unavailable."},
      {ReadCase::invalidSource, "The selected activity source is no longer available."},
      {ReadCase::sourceChanged, "The activity source changed while it was being read."},
      {ReadCase::unsupportedSource, "The local activity source has an unsupported format or path."},
      {ReadCase::resourceLimit, "The activity source exceeded a safe read limit."},
      {ReadCase::readFailed, "The local activity source could not be read."},
  };
  // Putting the errors in a set exercises their hash and equality together: seven cases must
  // remain seven entries.
  std::unordered_set<PhoneActivityReadError> distinct;
  for (const auto& [errorCase, text] : cases) {
    const PhoneActivityReadError error(errorCase);
    EXPECT_STREQ(error.description(), text);
    EXPECT_STREQ(error.what(), text);
    distinct.insert(error);
  }
  EXPECT_EQ(distinct.size(), 7u);
  EXPECT_EQ(PhoneActivityReadError(ReadCase::readFailed), PhoneActivityReadError(ReadCase::readFailed));
}

// Codes outside the listed groups fall back to readFailed, as EIO, EISDIR and even 0 show. A path
// that runs through a file or a link loop counts as unsupported, not as unavailable.
TEST(PhoneActivityReadError, FromErrno) {
  const std::pair<int, ReadCase> cases[] = {
      {EPERM, ReadCase::permissionRequired},
      {EACCES, ReadCase::permissionRequired},
      {ENOENT, ReadCase::sourceUnavailable},
      {ENOMEM, ReadCase::resourceLimit},
      {ENFILE, ReadCase::resourceLimit},
      {EMFILE, ReadCase::resourceLimit},
      {EFBIG, ReadCase::resourceLimit},
      {ENOSPC, ReadCase::resourceLimit},
      {ENOTDIR, ReadCase::unsupportedSource},
      {ELOOP, ReadCase::unsupportedSource},
      {EIO, ReadCase::readFailed},
      {EISDIR, ReadCase::readFailed},
      {0, ReadCase::readFailed},
  };
  for (const auto& [error, expected] : cases) {
    EXPECT_EQ(PhoneActivityReadError::fromErrno(error).errorCase(), expected) << error;
  }
}

// ---------------------------------------------------------------------------------------
// Names and paths

TEST(BiomeActivityStore, SegmentNameOrder) {
  // Names compare by numeric value first, so "9" comes before "10" and before "0010". Equal values
  // are ordered as text: "0010" before "10", "007" before "7", and "0" before "00". A name is not
  // less than itself, as a strict ordering needs.
  struct Case {
    const char* a;
    const char* b;
    bool less;
  };
  const Case cases[] = {
      {"9", "10", true},     {"10", "9", false},   {"9", "0010", true}, {"0010", "10", true},
      {"10", "0010", false}, {"007", "7", true},   {"7", "007", false}, {"0", "00", true},
      {"99", "100", true},   {"123", "124", true}, {"10", "10", false}, {"000", "1", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store::segmentNameIsLess(c.a, c.b), c.less) << c.a << " < " << c.b;
  }
}

TEST_F(BiomeReaderTest, MalformedSourceIDsAreRefusedWithoutTouchingTheDisk) {
  // Covers a missing or wrongly cased prefix, an empty token, one of 129 bytes, and characters
  // outside the token alphabet. The literal with the NUL is split because "\012" would be read as
  // a single octal escape; its length of 15 keeps the NUL and the "1" after it.
  const std::string ids[] = {
      "AB12",
      "Biome-peer:AB12",
      "biome-peer:",
      "biome-peer:" + std::string(129, 'a'),
      "biome-peer:AB.12",
      "biome-peer:AB/12",
      "biome-peer:AB 12",
      "biome-peer:AB12\n",
      std::string("biome-peer:AB\0"
                  "12",
                  15),
      "biome-peer:caf\u00E9",
  };
  // This home does not exist, so a reader that looked at the disk first would report
  // sourceUnavailable instead of invalidSource.
  const BiomePhoneActivityReader nowhere("/nonexistent-home", {.probe = &fakeProbe});
  for (const std::string& id : ids) {
    EXPECT_EQ(tt::thrownErrorCase<PhoneActivityReadError>([&] { nowhere.readSnapshot(id); }), ReadCase::invalidSource)
        << id;
  }
  EXPECT_EQ(fake.calls, 0);
  // latestSegment takes the bare token without the prefix and has to check it as well, since the
  // token becomes part of a path.
  EXPECT_EQ(tt::thrownErrorCase<PhoneActivityReadError>([&] { reader().latestSegment("AB.12"); }),
            ReadCase::invalidSource);
  // 128 bytes of the token alphabet is a token.
  EXPECT_TRUE(store::isValidPeerToken(std::string(126, 'a') + "-_"));
}

TEST_F(BiomeReaderTest, FoldersAreOpenedFromTheRootWithoutFollowingLinks) {
  // The link leads back to the home itself, so following it would succeed. A refusal therefore
  // comes from the link and not from a missing target.
  fs::create_symlink(home.path(), home / "link");
  tt::writeFile(home / "file", "x");
  fs::create_directories(home / "a" / "b");
  const std::string root = home.path().string();
  struct Case {
    std::string home;
    std::vector<std::string> components;
    std::optional<ReadCase> error;
  };
  // Doubled and trailing slashes are accepted. Relative paths, "." and ".." are refused even where
  // they would lead to an existing folder. The path with a NUL would be cut to the valid ".../a"
  // by a C call, so it must be caught before one is made. Links are refused both in the home path
  // and among the components.
  const std::vector<Case> cases = {
      {root, {"a", "b"}, std::nullopt},
      {root + "//a/", {"b"}, std::nullopt},
      {"relative/home", {"a"}, ReadCase::unsupportedSource},
      {"", {"a"}, ReadCase::unsupportedSource},
      {root + "/../" + home.path().filename().string(), {"a"}, ReadCase::unsupportedSource},
      {root + "/./a", {"b"}, ReadCase::unsupportedSource},
      {root + std::string("/a\0", 3), {"b"}, ReadCase::unsupportedSource},
      {root, {"a", ""}, ReadCase::unsupportedSource},
      {root, {"a/b"}, ReadCase::unsupportedSource},
      {root, {".."}, ReadCase::unsupportedSource},
      {"/", {}, ReadCase::unsupportedSource},
      {root + "/link", {"a"}, ReadCase::unsupportedSource},
      {root, {"link", "a"}, ReadCase::unsupportedSource},
      {root, {"file"}, ReadCase::unsupportedSource},
      {root, {"missing"}, ReadCase::sourceUnavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home);
    int fd = -1;
    // fd stays -1 if the call throws, so the block below examines and closes only a descriptor
    // that was really opened.
    EXPECT_EQ(tt::thrownErrorCase<PhoneActivityReadError>([&] { fd = store::openDirectory(c.home, c.components); }),
              c.error);
    if (fd >= 0) {
      struct stat st {};
      EXPECT_EQ(::fstat(fd, &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      ::close(fd);
    }
  }
}

// ---------------------------------------------------------------------------------------
// The sync database and the probe

TEST_F(BiomeReaderTest, WithoutAStoreDiscoveryReportsTheSourceUnavailable) {
  // Three ways to have no store: a home without the Biome folders, a sync folder without its
  // database, and a home path that is not absolute. The last is refused as unsupported because the
  // path itself is wrong, whatever is on the disk.
  tt::TempDir empty;
  EXPECT_EQ(tt::thrownErrorCase<PhoneActivityReadError>(
                [&] { BiomePhoneActivityReader(empty.path().string()).discoverSources(); }),
            ReadCase::sourceUnavailable);
  fs::remove(home / "Library" / "Biome" / "sync" / "sync.db");
  EXPECT_EQ(tt::thrownErrorCase<PhoneActivityReadError>([&] { reader().discoverSources(); }),
            ReadCase::sourceUnavailable);
  EXPECT_EQ(
      tt::thrownErrorCase<PhoneActivityReadError>([&] { BiomePhoneActivityReader("relative").discoverSources(); }),
      ReadCase::unsupportedSource);
}

// The lookup goes by user id and not by the HOME variable. The reader without an override is
// compared with the same password entry, fetched here independently.
TEST(BiomePhoneActivityReader, WithoutAnOverrideTheHomeComesFromThePasswordDatabase) {
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  // Copied at once, because a later getpwuid call may overwrite the entry it returned.
  const std::string expected = entry->pw_dir;
  const BiomePhoneActivityReader reader;
  EXPECT_FALSE(reader.homeDirectoryOverride());
  EXPECT_EQ(reader.homeDirectory(), expected);
  EXPECT_EQ(BiomePhoneActivityReader("/elsewhere").homeDirectory(), "/elsewhere");
  // On a machine with a real store the result of discovery cannot be predicted, so only the last
  // check is skipped; those above have already run.
  if (fs::exists(fs::path(expected) / "Library" / "Biome" / "sync")) GTEST_SKIP() << "this home has a store";
  EXPECT_EQ(tt::thrownErrorCase<PhoneActivityReadError>([&] { reader.discoverSources(); }),
            ReadCase::sourceUnavailable);
}

// Sets the effective user id for its lifetime, the real one staying as it was.
class EffectiveUser {
 public:
  // A failed seteuid leaves changed_ false, and the destructor then has nothing to restore. The
  // test has to ask changed() before relying on the switch.
  explicit EffectiveUser(uid_t user) : saved_(::geteuid()) { changed_ = ::seteuid(user) == 0; }
  ~EffectiveUser() {
    if (changed_) {
      EXPECT_EQ(::seteuid(saved_), 0);
    }
  }
  // A copy would restore the user id a second time, possibly in the middle of another switch.
  EffectiveUser(const EffectiveUser&) = delete;
  EffectiveUser& operator=(const EffectiveUser&) = delete;
  bool changed() const { return changed_; }

 private:
  uid_t saved_;
  bool changed_ = false;
};

// Separates the real user from the effective one and checks that the home belongs to the real one.
// This can be shown only when the process may switch users and the two homes differ, hence the
// skips.
TEST(BiomePhoneActivityReader, TheHomeIsTheRealUsers) {
  if (::getuid() != 0 || ::geteuid() != 0) GTEST_SKIP() << "taking another effective user id needs root";
  constexpr uid_t kNobody = 65534;
  const passwd* real = ::getpwuid(0);
  ASSERT_NE(real, nullptr);
  // Must be copied before the next getpwuid call, which may reuse the same static entry.
  const std::string realHome = real->pw_dir;
  const passwd* effective = ::getpwuid(kNobody);
  if (effective == nullptr) GTEST_SKIP() << "no password database entry for user 65534";
  const std::string effectiveHome = effective->pw_dir;
  if (effectiveHome == realHome) GTEST_SKIP() << "user 65534 shares root's home";

  const BiomePhoneActivityReader reader;
  // Destroyed before `reader` and also when an assertion below returns early, so root's effective
  // id is back before the next test.
  const EffectiveUser nobody(kNobody);
  ASSERT_TRUE(nobody.changed()) << strerror(errno);
  ASSERT_EQ(::getuid(), 0u);
  ASSERT_EQ(::geteuid(), kNobody);
  // The home is asked for while the two ids differ; a lookup by effective id would give the other
  // home.
  EXPECT_EQ(reader.homeDirectory(), realHome);
}

TEST_F(BiomeReaderTest, TheSyncDatabaseIsCheckedBeforeTheProbeRuns) {
  const fs::path database = home / "Library" / "Biome" / "sync" / "sync.db";
  tt::TempDir elsewhere;
  // A valid header outside the store, so the symbolic link case can fail only for being a link.
  tt::writeFile(elsewhere / "real.db", std::string("SQLite format 3\0fake", 20));
  struct Case {
    const char* name;
    std::function<void()> make;
    ReadCase expected;
  };
  // The header check needs all 16 bytes, including the closing NUL: 15 bytes are too few, and
  // "SQLite format 3 and more" has a space where the NUL belongs. A missing file is the one case
  // reported as unavailable rather than unsupported.
  const std::vector<Case> cases = {
      {"a symbolic link", [&] { fs::create_symlink(elsewhere / "real.db", database); }, ReadCase::unsupportedSource},
      {"a folder", [&] { fs::create_directory(database); }, ReadCase::unsupportedSource},
      {"15 bytes", [&] { tt::writeFile(database, std::string("SQLite format 3", 15)); }, ReadCase::unsupportedSource},
      {"16 bytes of another header", [&] { tt::writeFile(database, std::string(16, 'S')); },
       ReadCase::unsupportedSource},
      {"no NUL after the header", [&] { tt::writeFile(database, "SQLite format 3 and more"); },
       ReadCase::unsupportedSource},
      {"missing", [] {}, ReadCase::sourceUnavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all, since the case before may have left a folder in place of a file.
    fs::remove_all(database);
    c.make();
    EXPECT_EQ(tt::thrownErrorCase<PhoneActivityReadError>([&] { reader().discoverSources(); }), c.expected);
  }
  // The checks come before the probe, so no case in the table may have reached it.
  EXPECT_EQ(fake.calls, 0);
  // Puts a link in place of the sync folder itself; rename moves the link and not its target. The
  // target has no sync.db, so a reader that followed the link would report sourceUnavailable
  // instead.
  fs::create_symlink(elsewhere.path(), home / "Library" / "Biome" / "sync2");
  fs::remove_all(home / "Library" / "Biome" / "sync");
  fs::rename(home / "Library" / "Biome" / "sync2", home / "Library" / "Biome" / "sync");
  EXPECT_EQ(tt::thrownErrorCase<PhoneActivityReadError>([&] { reader().discoverSources(); }),
            ReadCase::unsupportedSource);
  EXPECT_EQ(fake.calls, 0);
}

TEST_F(BiomeReaderTest, ProbeFailuresMapToReadErrors) {
  struct Case {
    int status;
    const char* errorName;
    ReadCase expected;
  };
  // The error name can decide over the status: "source_identity_changed" gives sourceChanged with
  // status 1 as well as 5, while "invalid_descriptor" with status 1 and "sqlite_io_failed" with
  // status 5 map differently. Statuses 7 and -1 end as readFailed.
  const Case cases[] = {
      {1, "source_identity_mismatch", ReadCase::sourceChanged},
      {1, "source_identity_changed", ReadCase::sourceChanged},
      {5, "source_identity_changed", ReadCase::sourceChanged},
      {1, "invalid_descriptor", ReadCase::unsupportedSource},
      {2, "devicepeer_is_view", ReadCase::unsupportedSource},
      {2, "sqlite_journal_present", ReadCase::unsupportedSource},
      {4, "source_not_read_only", ReadCase::permissionRequired},
      {6, "time_budget", ReadCase::resourceLimit},
      {3, "database_busy", ReadCase::readFailed},
      {5, "sqlite_io_failed", ReadCase::readFailed},
      {7, "unknown", ReadCase::readFailed},
      {-1, "", ReadCase::readFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errorName);
    fake.status = c.status;
    fake.errorName = c.errorName;
    EXPECT_EQ(tt::thrownErrorCase<PhoneActivityReadError>([&] { reader().discoverSources(); }), c.expected);
  }
}

// What the probe reports is checked again by the reader. One bad token refuses the whole
// discovery; it is not dropped from the list.
TEST_F(BiomeReaderTest, PeersTheProbeReportsMustBeDistinctValidTokens) {
  std::vector<std::string> thirtyTwo;
  for (int i = 0; i < 32; ++i) thirtyTwo.push_back("PEER-" + std::to_string(i));
  struct Case {
    const char* name;
    std::vector<std::string> peers;
    std::optional<int32_t> count;
    std::optional<ReadCase> error;
  };
  // The limit of 32 peers is inclusive, and having none is valid. In the case of 33 only the count
  // is raised, as the tokens still number 32. In the last case the count of 2 takes in a slot that
  // was never filled, which reads as an empty token.
  const std::vector<Case> cases = {
      {"32 peers", thirtyTwo, std::nullopt, std::nullopt},
      {"none", {}, std::nullopt, std::nullopt},
      {"33 peers", thirtyTwo, 33, ReadCase::unsupportedSource},
      {"a negative count", thirtyTwo, -1, ReadCase::unsupportedSource},
      {"a duplicate", {"AB12", "CD34", "AB12"}, std::nullopt, ReadCase::unsupportedSource},
      {"an empty token", {"AB12", ""}, std::nullopt, ReadCase::unsupportedSource},
      {"a period", {"AB.12"}, std::nullopt, ReadCase::unsupportedSource},
      {"129 bytes", {std::string(129, 'a')}, std::nullopt, ReadCase::unsupportedSource},
      {"an empty slot counted", {"AB12"}, 2, ReadCase::unsupportedSource},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.peers = c.peers;
    fake.peerCount = c.count;
    // Fresh for each case, so a refused discovery cannot pass on the snapshot of the case before.
    std::optional<PhoneActivitySnapshot> snapshot;
    EXPECT_EQ(tt::thrownErrorCase<PhoneActivityReadError>([&] { snapshot = reader().discoverSources(); }), c.error);
    if (snapshot) {
      EXPECT_EQ(snapshot->sources.size(), c.peers.size());
    }
  }
}

TEST_F(BiomeReaderTest, AProbeThatEndsAfterItsDeadlineIsAResourceLimit) {
  // 5 ms is well past the budget of 1,000,000 ns, which is 1 ms, so the result does not depend on
  // a fast machine.
  fake.sleep = std::chrono::milliseconds(5);
  EXPECT_EQ(tt::thrownErrorCase<PhoneActivityReadError>(
                [&] { reader({.probeBudgetNanoseconds = 1'000'000}).discoverSources(); }),
            ReadCase::resourceLimit);
  fake.status = 2;  // whatever the probe said
  // Status 2 maps to unsupportedSource in other tests, so resourceLimit here shows that the
  // deadline is looked at before the status.
  EXPECT_EQ(tt::thrownErrorCase<PhoneActivityReadError>(
                [&] { reader({.probeBudgetNanoseconds = 1'000'000}).discoverSources(); }),
            ReadCase::resourceLimit);
}

// The callback cannot throw through the C probe, so a refusal has to be remembered and reported
// once the probe returns. The probe itself says OK in each of these cases, yet discovery fails
// with resourceLimit whatever the reason for the refusal.
TEST_F(BiomeReaderTest, ARefusedMetadataCallbackFailsDiscovery) {
  const std::vector<uint8_t> label = tt::deviceLabelArchive("Anna");
  using Blob = FakeProbe::Blob;
  // Repeated blobs for one peer are allowed, up to 64 in all.
  std::vector<Blob> sixtyFour(64, Blob{"AB12", {1}});
  std::vector<Blob> sixtyFive = sixtyFour;
  // The extra blob is for another peer, which shows that the limit of 64 counts across peers and
  // not for each.
  sixtyFive.push_back(Blob{"CD34", {1}});
  // 64 blobs of 16,384 bytes make exactly 1,048,576 bytes, the largest total accepted, and each
  // blob is also at its own limit.
  std::vector<Blob> oneMebibyte(64, Blob{"AB12", std::vector<uint8_t>(16384, 1)});
  std::vector<Blob> overOneMebibyte = oneMebibyte;
  overOneMebibyte.back().bytes.push_back(1);
  struct Case {
    const char* name;
    std::vector<Blob> blobs;
    std::optional<ReadCase> error;
  };
  // A null pointer is accepted only with a length of 0; with a positive length it is refused.
  // Labels that cannot be read, such as the single byte 1, do not fail discovery.
  const std::vector<Case> cases = {
      {"64 blobs", sixtyFour, std::nullopt},
      {"an empty blob without bytes", {Blob{"AB12", {}, 0, true}}, std::nullopt},
      {"1 MiB in all", oneMebibyte, std::nullopt},
      {"65 blobs", sixtyFive, ReadCase::resourceLimit},
      {"1 MiB and a byte", overOneMebibyte, ReadCase::resourceLimit},
      {"16385 bytes", {Blob{"AB12", std::vector<uint8_t>(16385, 1)}}, ReadCase::resourceLimit},
      {"a negative length", {Blob{"AB12", label, -1}}, ReadCase::resourceLimit},
      {"bytes without a pointer", {Blob{"AB12", label, std::nullopt, true}}, ReadCase::resourceLimit},
      {"a bad peer token", {Blob{"AB 12", label}}, ReadCase::resourceLimit},
      {"an empty peer token", {Blob{"", label}}, ReadCase::resourceLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.blobs = c.blobs;
    EXPECT_EQ(tt::thrownErrorCase<PhoneActivityReadError>([&] { reader().discoverSources(); }), c.error);
  }
}

// Drives the callback directly and looks at the box it fills, which discovery keeps to itself.
TEST(BiomeActivityStore, MetadataCallback) {
  store::MetadataCaptureBox box;
  // The largest possible time, so no call counts as late until the deadline is changed below.
  box.value.deadline = UINT64_MAX;
  const uint8_t bytes[] = {1, 2, 3};
  biome_metadata_callback(nullptr, bytes, 3, &box);  // ignored
  biome_metadata_callback("AB12", bytes, 3, nullptr);
  EXPECT_FALSE(box.value.invalidCallback);
  EXPECT_TRUE(box.value.blobsByPeer.empty());

  biome_metadata_callback("AB12", bytes, 3, &box);
  biome_metadata_callback("AB12", nullptr, 0, &box);
  biome_metadata_callback("CD34", bytes, 2, &box);
  EXPECT_FALSE(box.value.invalidCallback);
  // 3 + 0 + 2 bytes: the empty blob adds nothing to the total but is still kept in its peer's
  // list, in order of arrival.
  EXPECT_EQ(box.value.totalBytes, 5u);
  EXPECT_EQ(box.value.blobsByPeer["AB12"], (std::vector<std::vector<uint8_t>>{{1, 2, 3}, {}}));
  EXPECT_EQ(box.value.blobsByPeer["CD34"], (std::vector<std::vector<uint8_t>>{{1, 2}}));

  // A deadline already in the past makes the next call late. It marks the box as invalid and
  // stores nothing, so the total stays at 5.
  box.value.deadline = monotonic::nowNanoseconds() - 1;
  biome_metadata_callback("AB12", bytes, 3, &box);
  EXPECT_TRUE(box.value.invalidCallback);
  EXPECT_EQ(box.value.totalBytes, 5u);
}

TEST_F(BiomeReaderTest, DiscoveryListsThePeersInTheProbesOrderWithTheirLabels) {
  // Not in alphabetical order, so a reader that sorted the peers would fail.
  fake.peers = {"ZZ99", "AB12", "CD34"};
  // The first blob for AB12 holds no label, so the second must be tried; its label loses the
  // surrounding spaces and newline. A blob that is no archive leaves CD34 without a name but still
  // listed.
  fake.blobs = {
      {"AB12", tt::keyedArchive("$null", {"$null"})},
      {"AB12", tt::deviceLabelArchive("  Anna's phone\n", tt::ArchiveForm::xml)},
      {"CD34", {'x'}},
  };
  const PhoneActivitySnapshot snapshot = reader().discoverSources();
  EXPECT_EQ(snapshot.schemaVersion, 1);
  // importedAt counts seconds from the start of 2001, so the Unix time is shifted by the seconds
  // between the two epochs. The tolerance of an hour only has to catch a wrong epoch or unit.
  const auto now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - 978'307'200.0;
  EXPECT_NEAR(snapshot.importedAt, now, 3600);
  std::vector<PhoneActivitySnapshot::Source> expected;
  for (const auto& [id, name] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"biome-peer:ZZ99", std::nullopt}, {"biome-peer:AB12", "Anna's phone"}, {"biome-peer:CD34", std::nullopt}}) {
    PhoneActivitySnapshot::Source source;
    source.id = id;
    source.displayName = name;
    source.completeness = Completeness::missing;
    source.provenance = kDiscoveryProvenance;
    expected.push_back(source);
  }
  // Compares whole sources, so fields left at their defaults in `expected`, such as the records,
  // are checked as well.
  EXPECT_EQ(snapshot.sources, expected);
  EXPECT_EQ(fake.calls, 1);
}

// ---------------------------------------------------------------------------------------
// Reading a source

TEST_F(BiomeReaderTest, ASourceTheProbeDoesNotReportIsInvalid) {
  // "EF56" is a well-formed token, so the refusal can come only from the probe's list of peers.
  EXPECT_EQ(tt::thrownErrorCase<PhoneActivityReadError>([&] { reader().readSnapshot("biome-peer:EF56"); }),
            ReadCase::invalidSource);
  // The fake still lists AB12, but a failed probe decides the outcome before the list of peers is
  // used.
  fake.status = 2;
  fake.errorName = "devicepeer_table_missing";
  EXPECT_EQ(tt::thrownErrorCase<PhoneActivityReadError>([&] { reader().readSnapshot("biome-peer:AB12"); }),
            ReadCase::unsupportedSource);
}

// Having no segment is not an error: the read succeeds, and the source is marked missing with a
// text saying that this does not prove zero activity.
TEST_F(BiomeReaderTest, WithoutASegmentTheSourceIsMissing) {
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  // Names that are not wholly digits, such as "12a", are passed over, and so is anything below
  // "tombstone", even with a numeric name.
  const std::vector<Case> cases = {
      {"no stream folder", [] {}},
      {"an empty folder", [&] { peerFolder(); }},
      {"a tombstone and other files",
       [&] {
         fs::create_directories(peerFolder() / "tombstone" / "12");
         tt::writeFile(peerFolder() / "notes.txt", "x");
         tt::writeFile(peerFolder() / "12a", "x");
         tt::writeFile(peerFolder() / "tombstone" / "13", "x");
       }},
      {"no remote folder at all", [&] { fs::remove_all(home / "Library" / "Biome" / "streams"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home / "Library" / "Biome" / "streams");
    c.make();
    const PhoneActivitySnapshot snapshot = reader().readSnapshot("biome-peer:AB12");
    // The snapshot lists each peer the probe reported. Only the selected one says that it has no
    // segment; the other keeps the discovery text.
    ASSERT_EQ(snapshot.sources.size(), 2u);
    const auto& source = snapshot.sources[0];
    EXPECT_EQ(source.id, "biome-peer:AB12");
    EXPECT_TRUE(source.records.empty());
    EXPECT_EQ(source.completeness, Completeness::missing);
    EXPECT_EQ(source.provenance, kNoSegmentProvenance);
    EXPECT_EQ(snapshot.sources[1].provenance, kDiscoveryProvenance);
  }
}

TEST_F(BiomeReaderTest, RecordsOfTheNewestSegment) {
  // Payloads at offsets 40, 96 and 136: the first padded to 48 bytes by its reason.
  tt::FocusPayload first;
  first.reason = std::string(17, 'r');
  first.time = tt::kFocusTime + 10;
  first.bundle = "com.example.mail";
  const tt::NewerSegb segment = tt::newerSegb({
      tt::focusRecord(first),
      focus("com.example.maps", tt::kFocusTime, 0),
      focus("com.example.news", tt::kFocusTime, std::nullopt),
  });
  // The offsets are part of the event ids expected below, so they are pinned first. A change in
  // the fixture then fails here and not in the ids.
  ASSERT_EQ(segment.payloadOffsets, (std::vector<int64_t>{40, 96, 136}));
  // "412" and "0412" have the same value, and the tie by text makes "412" the greater, so it is
  // the one read. The segment under CD34 must not show up when AB12 is selected.
  writeSegment("412", segment.bytes());
  writeSegment("0412", segmentOf({focus("com.example.older", 1)}));
  writeSegment("411", segmentOf({focus("com.example.older", 1)}));
  writeSegment("9", segmentOf({focus("com.example.older", 1)}), "CD34");
  fake.blobs = {{"AB12", tt::deviceLabelArchive("Anna's phone")}};

  const PhoneActivitySnapshot snapshot = reader().readSnapshot("biome-peer:AB12");
  ASSERT_EQ(snapshot.sources.size(), 2u);
  const auto& source = snapshot.sources[0];
  EXPECT_EQ(source.id, "biome-peer:AB12");
  EXPECT_EQ(source.displayName, "Anna's phone");
  EXPECT_FALSE(source.lastSyncedAt);
  EXPECT_EQ(source.completeness, Completeness::available);
  // Equal times are ordered by event id as text: ":136" before ":96".
  const std::vector<PhoneActivitySnapshot::Record> expected = {
      {"biome-peer:AB12:412:136", "com.example.news", tt::kFocusTime, EventKind::lostFocus},
      {"biome-peer:AB12:412:96", "com.example.maps", tt::kFocusTime, EventKind::lostFocus},
      {"biome-peer:AB12:412:40", "com.example.mail", tt::kFocusTime + 10, EventKind::gainedFocus},
  };
  EXPECT_EQ(source.records, expected);
  // The count of 1 for absent flags comes from the "news" record, which has no foreground field.
  // The "maps" record has an explicit 0 and is not counted, though both appear as lostFocus.
  EXPECT_EQ(source.provenance,
            "One latest numeric App.InFocus segment (412); partial coverage. SEGB/protobuf and AppLaunch mappings "
            "are provisional; foreground 1 is treated as gain, and foreground 0 or absent is treated as loss. Absent "
            "foreground flags: 1; deleted entries: 0; malformed: 0; invalid CRC: 0; incomplete: 0; truncated: false. "
            "Peer token and ModifiedByDevice label do not verify paired-phone identity or event origin.");
  // The other source stays as discovery lists it.
  EXPECT_EQ(snapshot.sources[1].id, "biome-peer:CD34");
  EXPECT_TRUE(snapshot.sources[1].records.empty());
  EXPECT_EQ(snapshot.sources[1].provenance, kDiscoveryProvenance);
}

TEST_F(BiomeReaderTest, TheGreatestSegmentNameIsRead) {
  // Sorted as plain text, "9" would come last and be read by mistake. By value "0010" and "10"
  // tie, and "10" wins the tie.
  writeSegment("9", segmentOf({focus("com.example.nine", 1)}));
  writeSegment("0010", segmentOf({focus("com.example.zero-ten", 1)}));
  writeSegment("10", segmentOf({focus("com.example.ten", 1)}));
  const auto source = readSource();
  ASSERT_EQ(source.records.size(), 1u);
  EXPECT_EQ(source.records[0].bundleIdentifier, "com.example.ten");
  // The id joins source, segment name and payload offset; the first payload of this layout starts
  // at byte 40.
  EXPECT_EQ(source.records[0].eventID, "biome-peer:AB12:10:40");
}

TEST_F(BiomeReaderTest, CompletenessFollowsTheDecodeResult) {
  // The damaged records are copies of a good one with a single field changed, so each case raises
  // one counter.
  tt::SegbRecord deleted = focus("com.example.gone", 1);
  deleted.state = 3;
  tt::SegbRecord incomplete = focus("com.example.half", 1);
  incomplete.state = 4;
  tt::SegbRecord badCrc = focus("com.example.bad", 1);
  badCrc.crc = 1;
  tt::SegbRecord malformed;
  malformed.payload = {0x18, 0x02};  // foreground 2 and nothing else
  // Built from the older layout, where the end of the used data can be moved by changing the
  // header. The two whole records stay readable in front of the claimed third.
  const std::vector<uint8_t> truncated = [] {
    auto bytes = tt::olderSegb({focus("com.example.a", 1), focus("com.example.b", 2)}).bytes;
    bytes[0] += 8;  // the used-data end now runs past the last record's padding
    bytes.resize(bytes.size() + 8, 0);
    bytes[bytes.size() - 8] = 0x40;  // a record of 64 bytes that the file does not hold
    return bytes;
  }();
  struct Case {
    const char* name;
    std::vector<uint8_t> segment;
    Completeness completeness;
    const char* counts;
  };
  // A deleted entry is normal and leaves the source available; damage of any listed kind makes it
  // incomplete, but the read still succeeds. An unknown format is also incomplete even though its
  // counters are all 0, so the counters alone do not explain the result.
  const std::vector<Case> cases = {
      {"a deleted record", segmentOf({focus("com.example.a", 1), deleted}), Completeness::available,
       "deleted entries: 1; malformed: 0; invalid CRC: 0; incomplete: 0; truncated: false"},
      {"a malformed record", segmentOf({focus("com.example.a", 1), malformed}), Completeness::incomplete,
       "deleted entries: 0; malformed: 1; invalid CRC: 0; incomplete: 0; truncated: false"},
      {"a bad checksum", segmentOf({focus("com.example.a", 1), badCrc}), Completeness::incomplete,
       "deleted entries: 0; malformed: 0; invalid CRC: 1; incomplete: 0; truncated: false"},
      {"an incomplete entry", segmentOf({focus("com.example.a", 1), incomplete}), Completeness::incomplete,
       "deleted entries: 0; malformed: 0; invalid CRC: 0; incomplete: 1; truncated: false"},
      {"a truncated segment", truncated, Completeness::incomplete,
       "deleted entries: 0; malformed: 0; invalid CRC: 0; incomplete: 1; truncated: true"},
      {"an unknown format",
       {'n', 'o', 'p', 'e'},
       Completeness::incomplete,
       "deleted entries: 0; malformed: 0; invalid CRC: 0; incomplete: 0; truncated: false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Writes over the segment of the case before, as the name is the same.
    writeSegment("1", c.segment);
    const auto source = readSource();
    EXPECT_EQ(source.completeness, c.completeness);
    // Only the end of the text with the counters is compared; its full wording is checked in other
    // tests.
    EXPECT_NE(source.provenance.find(c.counts), std::string::npos) << source.provenance;
  }
}

TEST_F(BiomeReaderTest, FolderContentsThatAreRefused) {
  tt::TempDir elsewhere;
  tt::writeFile(elsewhere / "1", "x");
  struct Case {
    const char* name;
    std::function<void()> make;
    ReadCase expected;
  };
  // One entry of a wrong type refuses the folder even beside a good segment. "tombstone" is passed
  // over only as a real folder, not as a link. An empty or oversized newest segment is an error
  // too, and the reader does not fall back to segment "1".
  const std::vector<Case> cases = {
      {"a symbolic link", [&] { fs::create_symlink(elsewhere / "1", peerFolder() / "2"); },
       ReadCase::unsupportedSource},
      {"a link to a folder named tombstone", [&] { fs::create_symlink(elsewhere.path(), peerFolder() / "tombstone"); },
       ReadCase::unsupportedSource},
      {"another folder", [&] { fs::create_directory(peerFolder() / "12"); }, ReadCase::unsupportedSource},
      {"a named pipe", [&] { ::mkfifo((peerFolder() / "12").c_str(), 0600); }, ReadCase::unsupportedSource},
      {"an empty newest segment", [&] { tt::writeFile(peerFolder() / "3", ""); }, ReadCase::unsupportedSource},
      {"16 MiB and a byte",
       [&] {
         tt::writeFile(peerFolder() / "3", "");
         // Sets the size without writing 16 MiB of data, one byte over the limit.
         fs::resize_file(peerFolder() / "3", 16 * 1024 * 1024 + 1);
       },
       ReadCase::resourceLimit},
      {"the peer folder is a link",
       [&] {
         // The link must take the place of the folder under the same name. Its target holds a file
         // named "1", so following the link would find something to read.
         const fs::path folder = peerFolder();
         fs::remove_all(folder);
         fs::create_directory_symlink(elsewhere.path(), folder);
       },
       ReadCase::unsupportedSource},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home / "Library" / "Biome" / "streams");
    // A good segment is in place before each change, so the read would succeed if the change were
    // overlooked.
    writeSegment("1", segmentOf({focus("com.example.a", 1)}));
    c.make();
    EXPECT_EQ(tt::thrownErrorCase<PhoneActivityReadError>([&] { reader().readSnapshot("biome-peer:AB12"); }),
              c.expected);
  }
}

TEST_F(BiomeReaderTest, AtMost4096FolderEntries) {
  // These 4,095 files and one segment make 4,096 entries, the most allowed. The files are no
  // segments but count all the same, and one more makes the next read fail.
  for (int i = 0; i < 4095; ++i) tt::writeFile(peerFolder() / ("note-" + std::to_string(i)), "");
  writeSegment("1", segmentOf({focus("com.example.a", 1)}));
  EXPECT_EQ(readSource().records.size(), 1u);
  tt::writeFile(peerFolder() / "note-4095", "");
  EXPECT_EQ(tt::thrownErrorCase<PhoneActivityReadError>([&] { reader().readSnapshot("biome-peer:AB12"); }),
            ReadCase::resourceLimit);
}

TEST_F(BiomeReaderTest, MoreThan200000RecordsIsAResourceLimit) {
  // One record over the limit of 200,000.
  std::vector<tt::SegbRecord> records(200'001, focus("com.example.a", 1));
  writeSegment("1", segmentOf(records));
  // The record limit, not the clock, must refuse it: a loaded machine may take longer
  // than the decode's own budget for 200,001 records.
  EXPECT_EQ(tt::thrownErrorCase<PhoneActivityReadError>(
                [&] { reader({.segmentDecodeBudgetNanoseconds = 600'000'000'000}).readSnapshot("biome-peer:AB12"); }),
            ReadCase::resourceLimit);
}

// Takes listing and reading apart to change the file in between, as a running system might. The
// read must match the listed file and must not return whatever now has that name.
TEST_F(BiomeReaderTest, ASegmentThatChangesAfterListingIsRefused) {
  const auto bytes = segmentOf({focus("com.example.a", 1)});
  struct Row {
    const char* name;
    std::function<void()> change;
    std::optional<ReadCase> error;
  };
  const std::vector<Row> rows = {
      {"unchanged", [] {}, std::nullopt},
      {"replaced",
       [&] {
         // The new file has the same bytes and the same name, so only the file's identity can
         // reveal the exchange.
         tt::writeFile(peerFolder() / "new", std::string(bytes.begin(), bytes.end()));
         fs::rename(peerFolder() / "new", peerFolder() / "7");
       },
       ReadCase::sourceChanged},
      {"grown",
       [&] {
         // Appends to the same file, so here the identity stays and only the size and times
         // differ.
         const int fd = ::open((peerFolder() / "7").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
         ASSERT_GE(fd, 0);
         EXPECT_EQ(::write(fd, "x", 1), 1);
         ::close(fd);
       },
       ReadCase::sourceChanged},
      {"removed", [&] { fs::remove(peerFolder() / "7"); }, ReadCase::sourceChanged},
      {"replaced by a link",
       [&] {
         // A file that was listed and is now gone or a link counts as changed, not as unavailable
         // or unsupported, because the listing had already accepted it.
         fs::remove(peerFolder() / "7");
         fs::create_symlink(home / "elsewhere", peerFolder() / "7");
       },
       ReadCase::sourceChanged},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(peerFolder());
    writeSegment("7", bytes);
    // The folder stays open across the change, and the read is made relative to this descriptor.
    const int folder = store::openDirectory(peerFolder().string(), {});
    // A deadline of UINT64_MAX never passes, so time plays no part in the result.
    const auto listed = store::listSegmentFiles(folder, UINT64_MAX);
    ASSERT_EQ(listed.size(), 1u);
    row.change();
    std::vector<uint8_t> read;
    EXPECT_EQ(tt::thrownErrorCase<PhoneActivityReadError>(
                  [&] { read = store::readSegmentFile(folder, listed[0], UINT64_MAX); }),
              row.error);
    if (!row.error) {
      EXPECT_EQ(read, bytes);
    }
    ::close(folder);
  }
}

// Listing and reading each check the deadline themselves. The second listing runs without a limit,
// so that the late read has a valid entry to refuse.
TEST_F(BiomeReaderTest, ASearchPastItsDeadlineIsAResourceLimit) {
  writeSegment("7", segmentOf({focus("com.example.a", 1)}));
  const int folder = store::openDirectory(peerFolder().string(), {});
  const uint64_t past = monotonic::nowNanoseconds() - 1;
  EXPECT_EQ(tt::thrownErrorCase<PhoneActivityReadError>([&] { store::listSegmentFiles(folder, past); }),
            ReadCase::resourceLimit);
  const auto listed = store::listSegmentFiles(folder, UINT64_MAX);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(tt::thrownErrorCase<PhoneActivityReadError>([&] { store::readSegmentFile(folder, listed[0], past); }),
            ReadCase::resourceLimit);
  ::close(folder);
}

// ---------------------------------------------------------------------------------------
// Stores with a real sync database

tt::SyncDatabaseContents peersOnly(int count, bool recordTables = true) {
  // A database with peers but no labels. With recordTables false the tables for the metadata are
  // left out altogether, which is not the same as leaving them empty.
  tt::SyncDatabaseContents contents;
  contents.peers = tt::platform2Peers(count);
  contents.recordTables = recordTables;
  return contents;
}

// Sets no seams, so the reader runs its default probe against real SQLite files.
class BiomeStoreTest : public ::testing::Test {
 protected:
  fs::path database() const { return tt::makeSyncFolder(home.path()) / "sync.db"; }
  BiomePhoneActivityReader reader() const { return BiomePhoneActivityReader(home.path().string()); }

  tt::TempDir home;
};

TEST_F(BiomeStoreTest, DiscoveryAndReadingOfABuiltStore) {
  tt::SyncDatabaseContents contents;
  // PHONE-X has another platform number and must not be listed, even though it has a label below.
  contents.peers = {{"PEER-A", 2}, {"PHONE-X", 1}, {"PEER-B", 2}, {"PEER-C", 2}};
  contents.metadata = {
      {"PEER-A", 20, tt::keyedArchive("$null", {"$null"})},  // the newest day is tried first
      {"PEER-A", 10, tt::deviceLabelArchive(" Anna's phone ", tt::ArchiveForm::xml)},
      {"PEER-A", 5, tt::deviceLabelArchive("An older name")},
      {"PEER-B", 3, tt::deviceLabelArchive("Ben's phone")},
      {"PHONE-X", 3, tt::deviceLabelArchive("Not a phone")},
  };
  tt::writeSyncDatabase(database(), contents);

  const PhoneActivitySnapshot discovered = reader().discoverSources();
  // Three of the four peers remain, in the order in which they were written.
  ASSERT_EQ(discovered.sources.size(), 3u);
  // The entry of day 20 for PEER-A has no label, so day 10 supplies the name, trimmed of its
  // spaces; day 5 is older and not used. PEER-C has no metadata and so no name.
  const std::vector<std::pair<std::string, std::optional<std::string>>> expected = {
      {"biome-peer:PEER-A", "Anna's phone"}, {"biome-peer:PEER-B", "Ben's phone"}, {"biome-peer:PEER-C", std::nullopt}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(discovered.sources[i].id, expected[i].first);
    EXPECT_EQ(discovered.sources[i].displayName, expected[i].second);
    EXPECT_EQ(discovered.sources[i].completeness, Completeness::missing);
    EXPECT_EQ(discovered.sources[i].provenance, kDiscoveryProvenance);
  }

  tt::SegbRecord deleted = focus("com.example.gone", tt::kFocusTime);
  deleted.state = 3;
  tt::writeSegment(home.path(), "PEER-A", "3",
                   tt::olderSegb({focus("com.example.mail", tt::kFocusTime + 60),
                                  focus("com.example.maps", tt::kFocusTime, 0), deleted})
                       .bytes);
  // An older segment in the newer layout: segment "3" is chosen by its name, whatever the layout.
  tt::writeSegment(home.path(), "PEER-A", "2", segmentOf({focus("com.example.old", 1)}));
  const PhoneActivitySnapshot read = reader().readSnapshot("biome-peer:PEER-A");
  ASSERT_EQ(read.sources.size(), 3u);
  const auto& source = read.sources[0];
  EXPECT_EQ(source.displayName, "Anna's phone");
  EXPECT_EQ(source.completeness, Completeness::available);
  // Ordered by time, so the record at the higher offset comes first. The deleted entry appears
  // only in the counters of the provenance text.
  const std::vector<PhoneActivitySnapshot::Record> records = {
      {"biome-peer:PEER-A:3:152", "com.example.maps", tt::kFocusTime, EventKind::lostFocus},
      {"biome-peer:PEER-A:3:88", "com.example.mail", tt::kFocusTime + 60, EventKind::gainedFocus},
  };
  EXPECT_EQ(source.records, records);
  EXPECT_EQ(source.provenance,
            "One latest numeric App.InFocus segment (3); partial coverage. SEGB/protobuf and AppLaunch mappings "
            "are provisional; foreground 1 is treated as gain, and foreground 0 or absent is treated as loss. Absent "
            "foreground flags: 0; deleted entries: 1; malformed: 0; invalid CRC: 0; incomplete: 0; truncated: false. "
            "Peer token and ModifiedByDevice label do not verify paired-phone identity or event origin.");
  // Reading one source leaves the others just as discovery reported them.
  EXPECT_EQ(read.sources[1], discovered.sources[1]);

  const PhoneActivitySnapshot withoutSegment = reader().readSnapshot("biome-peer:PEER-B");
  // PEER-B keeps its place at index 1; a selected source is not moved to the front.
  EXPECT_EQ(withoutSegment.sources[1].completeness, Completeness::missing);
  EXPECT_EQ(withoutSegment.sources[1].provenance, kNoSegmentProvenance);
  EXPECT_EQ(withoutSegment.sources[1].displayName, "Ben's phone");

  // The peer is in the database, but only those that discovery lists can be read.
  EXPECT_EQ(tt::thrownErrorCase<PhoneActivityReadError>([&] { reader().readSnapshot("biome-peer:PHONE-X"); }),
            ReadCase::invalidSource);
}

TEST_F(BiomeStoreTest, AStoreWithoutPeersOrMetadata) {
  // Without metadata tables, discovery still succeeds: no peers give an empty list, and two peers
  // come back without names.
  tt::writeSyncDatabase(database(), peersOnly(0, false));
  EXPECT_TRUE(reader().discoverSources().sources.empty());
  tt::writeSyncDatabase(database(), peersOnly(2, false));
  const auto sources = reader().discoverSources().sources;
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_FALSE(sources[0].displayName);
}

TEST_F(BiomeStoreTest, DatabasesTheProbeRefuses) {
  struct Row {
    const char* name;
    std::function<void()> make;
    ReadCase error;
  };
  // These files pass or bypass the reader's header check and are refused further on. The mere
  // presence of a journal is enough, even an empty one. DevicePeer must be a real table, although
  // the view would return the same columns. The last file has a correct 16-byte header followed by
  // 4,080 bytes that are no database.
  const std::vector<Row> rows = {
      {"a journal beside the database",
       [&] {
         tt::writeSyncDatabase(database(), peersOnly(1));
         tt::writeFile(database().string() + "-journal", "");
       },
       ReadCase::unsupportedSource},
      {"DevicePeer a view",
       [&] {
         tt::executeSyncDatabaseSql(database(),
                                    "CREATE TABLE peers (device_identifier TEXT, platform INTEGER);"
                                    "CREATE VIEW DevicePeer AS SELECT * FROM peers;");
       },
       ReadCase::unsupportedSource},
      {"33 peers", [&] { tt::writeSyncDatabase(database(), peersOnly(33)); }, ReadCase::unsupportedSource},
      {"not a database",
       [&] { tt::writeFile(database(), std::string("SQLite format 3\0", 16) + std::string(4080, '\x7F')); },
       ReadCase::unsupportedSource},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears the whole Library folder and not just the database, or the journal of the first case
    // would remain and refuse the later ones.
    fs::remove_all(home / "Library");
    row.make();
    EXPECT_EQ(tt::thrownErrorCase<PhoneActivityReadError>([&] { reader().discoverSources(); }), row.error);
  }
}

}  // namespace
}  // namespace tessaloom::activity
