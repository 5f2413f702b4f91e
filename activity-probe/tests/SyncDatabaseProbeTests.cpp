// Whole probe runs over sync databases built for each case.
#include <errno.h>
#include <sqlite3.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "activity-probe/tests/ProbeTestSupport.h"

namespace tessaloom::probe::testing {
namespace {

using tessaloom::testing::platform2Peers;
using tessaloom::testing::SyncDatabaseContents;
using tessaloom::testing::SyncMetadataRow;
using tessaloom::testing::SyncPeerRow;

// Runs the whole probe against databases, descriptors, side files and clocks prepared for each
// case, and compares the status, error name, native code and diagnostics that come back. Most
// tests fill a SyncFolder, call probe() and check the outcome; the tables of cases keep a build
// function beside the expected values and start each case from a fresh folder. The contents built
// here are the usual good database: two platform-2 peers, a watch on platform 3 that must be left
// out, and two metadata rows to be skipped, one for a site that is no peer and one of another
// stream. Later tests change the files during the run, leave rows in the write-ahead log, cut the
// budgets or script the clock.
SyncDatabaseContents twoPeersWithLabels() {
  SyncDatabaseContents contents;
  contents.peers = {{"PHONE-A"}, {"watch", 3}, {"phone_b"}};
  contents.metadata = {{"PHONE-A", 100, bytesOf("a-100")},
                       {"phone_b", 50, bytesOf("b-50")},
                       {"other", 300, bytesOf("other")},
                       {"PHONE-A", 90, bytesOf("a-90-notification"), "Notification"}};
  return contents;
}

TEST(SyncDatabaseProbe, ReportsPlatform2PeersAndTheirMetadata) {
  SyncFolder store;
  store.write(twoPeersWithLabels());
  ProbeOutcome outcome = store.probe();
  const biome_probe_result& result = *outcome.result;

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.native_code, 0);
  EXPECT_EQ(outcome.errorName(), "ok");
  EXPECT_EQ(outcome.peers(), (std::vector<std::string>{"PHONE-A", "phone_b"}));
  // PHONE-A has a second row for day 90, but it belongs to the Notification stream, so one blob
  // arrives for each peer, in the order of the peers.
  EXPECT_EQ(outcome.blobs, (std::vector<Blob>{{"PHONE-A", bytesOf("a-100")}, {"phone_b", bytesOf("b-50")}}));
  EXPECT_EQ(result.label_blob_count, 2);
  EXPECT_EQ(result.label_metadata_complete, 1);
  EXPECT_EQ(result.label_metadata_incomplete, 0);
  EXPECT_EQ(result.database_size, int64_t(std::filesystem::file_size(store.database())));
  EXPECT_GT(result.bytes_read, 0u);
  // The count moves in whole thousands, so a short run may report 0, which passes this check too.
  EXPECT_EQ(result.vm_steps % 1000, 0u);
  EXPECT_GE(result.elapsed_ms, 0);
  EXPECT_STREQ(biome_probe_result_peer_id(&result, 1), "phone_b");

  const nlohmann::json& d = outcome.diagnostics;
  EXPECT_EQ(d["error"], false);
  EXPECT_EQ(d["stage"], "complete");
  EXPECT_EQ(d["errorOrigin"], "none");
  // On success the error members are present with the value null and not left out; the text
  // comparison further down depends on that.
  EXPECT_TRUE(d["sqliteMessage"].is_null());
  EXPECT_TRUE(d["sqliteExtendedCode"].is_null());
  EXPECT_TRUE(d["guardDetail"].is_null());
  EXPECT_EQ(d["runtimeVersion"], sqlite3_libversion());
  EXPECT_EQ(d["userVersion"], 0);
  EXPECT_TRUE(d["schemaVersion"].is_number());
  EXPECT_EQ(d["schemaObserved"], true);
  EXPECT_EQ(d["schemaEntries"][0]["name"], "DevicePeer");
  EXPECT_EQ(d["schemaEntries"].size(), 3u);
  EXPECT_EQ(d["schemaTruncated"], false);
  EXPECT_EQ(d["ordinaryTable"], true);
  EXPECT_EQ(d["ordinaryTableKind"], "table");
  EXPECT_EQ(d["columnsObserved"], true);
  ASSERT_EQ(d["devicePeerColumns"].size(), 4u);
  EXPECT_EQ(d["devicePeerColumns"][0], (nlohmann::json{{"name", "id"},
                                                       {"declaredType", "INTEGER"},
                                                       {"notNull", false},
                                                       {"primaryKey", 1},
                                                       {"defaultPresent", false},
                                                       {"nameTruncated", false},
                                                       {"declaredTypeTruncated", false}}));
  EXPECT_EQ(d["selectedPlatformValue"], 2);
  // The limit is one above the 32 peers a run accepts: a 33rd row proves that there are too many
  // without reading the rest. The typeof test keeps out a value that equals 2 but is not stored as
  // an integer, and COLLATE BINARY keeps identifiers apart that differ only in case.
  EXPECT_EQ(
      d["selectedQuery"],
      "SELECT DISTINCT device_identifier COLLATE BINARY AS device_id, platform FROM DevicePeer WHERE platform = ? "
      "AND typeof(platform) = 'integer' LIMIT 33");
  // The members in their order, without white space.
  EXPECT_NE(std::string(result.diagnostics)
                .find("{\"error\":false,\"stage\":\"complete\",\"errorOrigin\":\"none\","
                      "\"sqliteMessage\":null,\"sqliteExtendedCode\":null,"
                      "\"guardDetail\":null,\"runtimeVersion\":"),
            std::string::npos);
  // The closing brace in the pattern pins this member to the end of its object.
  EXPECT_NE(std::string(result.diagnostics).find(",\"selectedPlatformValue\":2}"), std::string::npos);
}

// Of the rows for days 10, 30 and 20 the two latest come back, newest first, whatever order they
// were inserted in. The row whose site is written "peer" is handed out under the identifier stored
// in DevicePeer, "PEER".
TEST(SyncDatabaseProbe, HandsOutAtMostTheTwoLatestBlobsOfAPeer) {
  SyncFolder store;
  SyncDatabaseContents contents;
  contents.peers = {{"PEER"}};
  contents.metadata = {
      {"PEER", 10, bytesOf("day-10")}, {"peer", 30, bytesOf("day-30")}, {"PEER", 20, bytesOf("day-20")}};
  store.write(contents);
  ProbeOutcome outcome = store.probe();
  ASSERT_EQ(outcome.result->status, 0) << outcome.result->diagnostics;
  // The site matches without regard to ASCII case.
  EXPECT_EQ(outcome.blobs, (std::vector<Blob>{{"PEER", bytesOf("day-30")}, {"PEER", bytesOf("day-20")}}));
  // Leaving out day 10 because of the limit of two does not make the metadata incomplete.
  EXPECT_EQ(outcome.result->label_metadata_complete, 1);
}

// Trouble with the metadata does not fail the run: the status stays 0, the peers are kept, and the
// incomplete flag tells the caller that blobs may be lacking. Each case breaks the metadata in a
// different way while DevicePeer stays good.
TEST(SyncDatabaseProbe, MetadataThatCannotBeReadLeavesThePeersWithoutBlobs) {
  struct Case {
    const char* name;
    std::function<void(SyncFolder&)> build;
    // What must still reach the callback, before the broken row or from the other peers.
    std::vector<Blob> blobs;
  };
  std::vector<Case> cases = {
      {"no record tables",
       [](SyncFolder& s) {
         SyncDatabaseContents contents;
         contents.peers = platform2Peers(2);
         contents.recordTables = false;
         s.write(contents);
       },
       {}},
      {"a blob over the length limit stops that peer only",
       [](SyncFolder& s) {
         SyncDatabaseContents contents;
         contents.peers = platform2Peers(2);
         // Newer rows are read first, so the 20,000-byte blob of day 5 ends PEER-0000 before its
         // small blob of day 4 has a turn. PEER-0001 is then read as usual.
         contents.metadata = {{"PEER-0000", 5, std::vector<uint8_t>(20000, 'x')},
                              {"PEER-0000", 4, bytesOf("small")},
                              {"PEER-0001", 5, bytesOf("peer-1")}};
         s.write(contents);
       },
       {{"PEER-0001", bytesOf("peer-1")}}},
      {"a text value ends that peer's rows",
       [](SyncFolder& s) {
         SyncDatabaseContents contents;
         contents.peers = platform2Peers(1);
         contents.metadata = {{"PEER-0000", 5, bytesOf("first")}, {"PEER-0000", 4, bytesOf("second")}};
         s.write(contents);
         // Turns the day-4 value into text. The day-5 blob has already been handed out when the
         // run meets it, and it stays handed out.
         s.sql("UPDATE CKRecord SET record_metadata = 'text' WHERE record_metadata = x'7365636f6e64'");
       },
       {{"PEER-0000", bytesOf("first")}}},
      {"CKRecord without its metadata column",
       [](SyncFolder& s) {
         SyncDatabaseContents contents;
         contents.peers = platform2Peers(1);
         contents.recordTables = false;
         s.write(contents);
         // Both tables exist, but record_metadata does not, so SQLite cannot compile a query that
         // names it.
         s.sql(
             "CREATE TABLE CRDTLocation (id INTEGER PRIMARY KEY, site TEXT, day INTEGER);"
             "CREATE TABLE CKRecord (id INTEGER PRIMARY KEY, stream_identifier TEXT, location_id INTEGER);");
       },
       {}},
      {"CKRecord as a view over a table the authorizer refuses",
       [](SyncFolder& s) {
         SyncDatabaseContents contents;
         contents.peers = platform2Peers(1);
         contents.recordTables = false;
         s.write(contents);
         // The view offers the expected columns and a row that matches PEER-0000, so the empty
         // list of blobs shows that reading Secret was refused, not that nothing matched.
         s.sql(
             "CREATE TABLE CRDTLocation (id INTEGER PRIMARY KEY, site TEXT, day INTEGER);"
             "CREATE TABLE Secret (id INTEGER PRIMARY KEY, location_id INTEGER, stream_identifier TEXT, "
             "record_metadata BLOB);"
             "INSERT INTO CRDTLocation VALUES (1, 'PEER-0000', 1);"
             "INSERT INTO Secret VALUES (1, 1, 'AppLaunch', x'00');"
             "CREATE VIEW CKRecord AS SELECT location_id, stream_identifier, record_metadata FROM Secret;");
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyncFolder store;
    c.build(store);
    ProbeOutcome outcome = store.probe();
    ASSERT_EQ(outcome.result->status, 0) << outcome.result->diagnostics;
    EXPECT_EQ(outcome.errorName(), "ok");
    // The peers come from a query of their own, so they survive whatever happened to the metadata.
    EXPECT_FALSE(outcome.peers().empty());
    EXPECT_EQ(outcome.blobs, c.blobs);
    EXPECT_EQ(outcome.result->label_metadata_complete, 0);
    EXPECT_EQ(outcome.result->label_metadata_incomplete, 1);
    EXPECT_EQ(outcome.diagnostics["stage"], "complete");
    EXPECT_EQ(outcome.diagnostics["errorOrigin"], "none");
  }
}

TEST(SyncDatabaseProbe, WithoutACallbackTheMetadataIsNotQueried) {
  SyncFolder store;
  store.write(twoPeersWithLabels());
  ProbeOutcome outcome = store.probe(nullptr, false);
  ASSERT_EQ(outcome.result->status, 0);
  EXPECT_EQ(outcome.peers().size(), 2u);
  EXPECT_EQ(outcome.result->label_blob_count, 0);
  // Both flags at 0 mean that the metadata was never asked for, which a caller can tell from the 0
  // and 1 of a query that broke off.
  EXPECT_EQ(outcome.result->label_metadata_complete, 0);
  EXPECT_EQ(outcome.result->label_metadata_incomplete, 0);
}

// There are 33 rows but 32 distinct identifiers, PEER-0000 to PEER-0031. DISTINCT drops the repeat
// before LIMIT 33 counts the rows, so the run is at the limit and not over it; 33 distinct peers
// are among the refused databases below.
TEST(SyncDatabaseProbe, ThirtyTwoPeersAreTheLimit) {
  SyncFolder store;
  SyncDatabaseContents contents;
  contents.peers = platform2Peers(32);
  contents.peers.push_back({"PEER-0000"});  // a repeated identifier counts once
  store.write(contents);
  ProbeOutcome outcome = store.probe();
  ASSERT_EQ(outcome.result->status, 0) << outcome.result->diagnostics;
  EXPECT_EQ(outcome.result->peer_count, 32);
  EXPECT_EQ(biome_probe_result_peer_id(outcome.result.get(), 31), std::string("PEER-0031"));
}

// One database the probe must refuse, with everything it should report. The native code is nonzero
// also where the probe's own guard refuses, since checkedDiagnostics() demands that of every
// failure.
struct RefusedDatabase {
  const char* name;
  std::function<void(SyncFolder&)> build;
  int status;
  const char* errorName;
  int nativeCode;
  const char* stage;
};

// Leaves the metadata rows empty, so the peers are the only contents under test.
SyncDatabaseContents peersOnly(std::vector<SyncPeerRow> peers) {
  SyncDatabaseContents contents;
  contents.peers = std::move(peers);
  return contents;
}

// Creates the database from plain SQL, for forms of DevicePeer that write() does not make. The
// record tables are appended directly, so the definition must end with a semicolon.
void devicePeerTable(SyncFolder& s, const std::string& definition) {
  s.sql(definition + tessaloom::testing::kSyncRecordTables);
}

// The expected stage matters as much as the error name: it tells which check refused the database,
// be it the kind of table, its columns, the storage of the platform-2 rows or the identifiers.
TEST(SyncDatabaseProbe, RefusesDatabasesItCannotTrust) {
  std::vector<RefusedDatabase> cases = {
      {"DevicePeer is a view",
       [](SyncFolder& s) {
         // The view yields both required columns, so looking at column names alone would let it
         // through.
         devicePeerTable(s,
                         "CREATE TABLE Peers (device_identifier TEXT, platform INTEGER);"
                         "CREATE VIEW DevicePeer AS SELECT device_identifier, platform FROM Peers;");
       },
       2, "devicepeer_is_view", 17, "devicepeer_table_validation"},
      {"DevicePeer is missing", [](SyncFolder& s) { s.sql(tessaloom::testing::kSyncRecordTables); }, 2,
       "devicepeer_table_missing", 17, "devicepeer_table_validation"},
      {"DevicePeer is a virtual table",
       [](SyncFolder& s) {
         // This case needs an SQLite built with FTS5; without it the table cannot be created.
         devicePeerTable(s, "CREATE VIRTUAL TABLE DevicePeer USING fts5(device_identifier, platform);");
       },
       2, "devicepeer_is_virtual", 17, "devicepeer_table_validation"},
      {"no platform column",
       [](SyncFolder& s) {
         devicePeerTable(s, "CREATE TABLE DevicePeer (id INTEGER PRIMARY KEY, device_identifier TEXT);");
       },
       2, "required_column_platform_not_reported_by_table_info", 17, "devicepeer_column_introspection"},
      {"no device_identifier column",
       [](SyncFolder& s) { devicePeerTable(s, "CREATE TABLE DevicePeer (id INTEGER PRIMARY KEY, platform INTEGER);"); },
       2, "required_column_device_identifier_not_reported_by_table_info", 17, "devicepeer_column_introspection"},
      {"neither column",
       [](SyncFolder& s) { devicePeerTable(s, "CREATE TABLE DevicePeer (id INTEGER PRIMARY KEY, name TEXT);"); }, 2,
       "required_columns_not_reported_by_table_info", 17, "devicepeer_column_introspection"},
      {"64 columns without platform",
       [](SyncFolder& s) {
         // device_identifier and c1 to c63 make 64 columns, the number at which the listing stops.
         // A platform column could lie beyond that, so the error calls its presence unknown
         // instead of saying that it was not reported.
         std::string columns = "device_identifier TEXT";
         for (int i = 1; i < 64; ++i) columns += ", c" + std::to_string(i);
         devicePeerTable(s, "CREATE TABLE DevicePeer (" + columns + ");");
       },
       2, "required_column_presence_unknown_at_column_limit", 17, "devicepeer_column_introspection"},
      {"a platform-2 row stored as text",
       [](SyncFolder& s) {
         // Without integer affinity the text stays text.
         devicePeerTable(s,
                         "CREATE TABLE DevicePeer (device_identifier TEXT, platform);"
                         "INSERT INTO DevicePeer VALUES ('PEER-A', 2), ('PEER-B', '2');");
       },
       2, "platform2_row_not_stored_as_integer", 20, "platform2_malformed_row_check"},
      {"33 platform-2 peers", [](SyncFolder& s) { s.write(peersOnly(platform2Peers(33))); }, 2, "peer_limit_exceeded",
       18, "platform2_candidate_query"},
      {"an identifier with a space", [](SyncFolder& s) { s.write(peersOnly({{"PEER A"}})); }, 2,
       "malformed_device_identifier_token", 20, "platform2_candidate_query"},
      {"an empty identifier", [](SyncFolder& s) { s.write(peersOnly({{""}})); }, 2, "malformed_device_identifier_token",
       20, "platform2_candidate_query"},
      {"an identifier of 129 bytes", [](SyncFolder& s) { s.write(peersOnly({{std::string(129, 'a')}})); }, 2,
       "malformed_device_identifier_token", 20, "platform2_candidate_query"},
      {"an identifier stored as a blob",
       [](SyncFolder& s) {
         // Starts from the usual table without rows and adds the identifier by SQL. A blob keeps
         // its storage class even in a TEXT column, so it arrives at the probe as a blob.
         s.write(peersOnly({}));
         s.sql("INSERT INTO DevicePeer (device_identifier, platform) VALUES (x'414243', 2)");
       },
       2, "device_identifier_not_stored_as_text", 20, "platform2_candidate_query"},
      {"a file that is not a database",
       [](SyncFolder& s) { tessaloom::testing::writeFile(s.database(), std::string(4096, 'x')); }, 2,
       "corrupt_or_not_database", SQLITE_NOTADB, "connection_setup"},
      {"an empty file", [](SyncFolder& s) { tessaloom::testing::writeFile(s.database(), ""); }, 2,
       "devicepeer_table_missing", 17, "devicepeer_table_validation"},
  };
  for (const RefusedDatabase& c : cases) {
    SCOPED_TRACE(c.name);
    SyncFolder store;
    c.build(store);
    ProbeOutcome outcome = store.probe();
    EXPECT_EQ(outcome.result->status, c.status) << outcome.result->diagnostics;
    EXPECT_EQ(outcome.errorName(), c.errorName);
    EXPECT_EQ(outcome.result->native_code, c.nativeCode);
    EXPECT_EQ(outcome.diagnostics["stage"], c.stage);
    EXPECT_EQ(outcome.diagnostics["error"], true);
    EXPECT_EQ(outcome.result->peer_count, 0);
    // The first slot must be blank as well, so that a caller who reads it without looking at
    // peer_count finds no identifier from a refused run.
    EXPECT_EQ(outcome.result->peer_ids[0][0], '\0');
    EXPECT_EQ(biome_probe_result_peer_id(outcome.result.get(), 0), nullptr);
    EXPECT_TRUE(outcome.blobs.empty());
    // The file that is not a database is refused by SQLite and not by the guard, so it has no
    // guard detail; CorruptDatabaseReportsWhatSqliteSaid checks what it has instead.
    if (std::string(c.stage) != "connection_setup") {
      EXPECT_EQ(outcome.diagnostics["errorOrigin"], "guard");
      EXPECT_EQ(outcome.diagnostics["guardDetail"], c.errorName);
    }
  }
}

// A refusal keeps the evidence gathered up to that point and nothing beyond it: the schema entries
// and the kind of table are filled in, while the columns were not looked at and no query was
// chosen.
TEST(SyncDatabaseProbe, SchemaEvidenceOfARefusedTable) {
  SyncFolder store;
  devicePeerTable(store,
                  "CREATE TABLE Peers (device_identifier TEXT, platform INTEGER);"
                  "CREATE VIEW DevicePeer AS SELECT device_identifier, platform FROM Peers;");
  ProbeOutcome outcome = store.probe();
  const nlohmann::json& d = outcome.diagnostics;
  EXPECT_EQ(d["ordinaryTableObserved"], true);
  EXPECT_EQ(d["ordinaryTable"], false);
  EXPECT_EQ(d["ordinaryTableKind"], "view");
  EXPECT_EQ(d["schemaEntries"][0]["type"], "view");
  // DevicePeer comes first although Peers was created before it, so the entries do not follow the
  // order of creation.
  EXPECT_EQ(d["schemaEntries"][0]["name"], "DevicePeer");
  EXPECT_EQ(d["columnsObserved"], false);
  EXPECT_TRUE(d["devicePeerColumns"].empty());
  EXPECT_TRUE(d["selectedQuery"].is_null());
  EXPECT_TRUE(d["selectedPlatformValue"].is_null());
}

// The counterpart of a guard refusal: SQLite's code and message are filled in and the guard detail
// is null. With a guard refusal the detail repeats the error name.
TEST(SyncDatabaseProbe, CorruptDatabaseReportsWhatSqliteSaid) {
  SyncFolder store;
  tessaloom::testing::writeFile(store.database(), std::string(4096, 'x'));
  ProbeOutcome outcome = store.probe();
  const nlohmann::json& d = outcome.diagnostics;
  EXPECT_EQ(d["errorOrigin"], "sqlite");
  EXPECT_EQ(d["sqliteExtendedCode"], SQLITE_NOTADB);
  EXPECT_TRUE(d["sqliteMessage"].is_string());
  EXPECT_TRUE(d["guardDetail"].is_null());
}

// Each thread has a folder and an identifier of its own, so any state shared between runs would
// show up as another thread's peer or blob.
TEST(SyncDatabaseProbe, ProbesOnSeveralThreadsEachSeeTheirOwnDatabase) {
  constexpr int kThreads = 4;
  std::vector<std::unique_ptr<SyncFolder>> stores;
  for (int i = 0; i < kThreads; ++i) {
    stores.push_back(std::make_unique<SyncFolder>());
    SyncDatabaseContents contents;
    contents.peers = {{"THREAD-" + std::to_string(i)}};
    contents.metadata = {{"THREAD-" + std::to_string(i), 1, bytesOf("blob-" + std::to_string(i))}};
    stores.back()->write(contents);
  }
  // One slot for each thread. The folders and the slots are complete before the first thread
  // starts and neither vector changes size afterwards, so the threads need no lock.
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // i is captured by value because the loop goes on changing it while the threads run. The rest
    // is captured by reference and stays valid until the joins below.
    threads.emplace_back([&, i] {
      for (int run = 0; run < 5; ++run) {
        ProbeOutcome outcome = stores[size_t(i)]->probe();
        std::vector<Blob> expected = {{"THREAD-" + std::to_string(i), bytesOf("blob-" + std::to_string(i))}};
        // The diagnostics hold a JSON document even when only the blobs are wrong, so a slot is
        // still empty at the end only if all five runs of its thread matched.
        if (outcome.result->status != 0 || outcome.blobs != expected) failures[size_t(i)] = outcome.result->diagnostics;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}

// --- Descriptors, identity and side files ------------------------------------------------

struct Descriptors {
  // A case that leaves a member at -1 passes it to the probe as a descriptor it does not have.
  int database = -1;
  int folder = -1;
  ~Descriptors() {
    if (database >= 0) ::close(database);
    if (folder >= 0) ::close(folder);
  }
};

// Opens folders as well as files. Unlike the opens in SyncFolder::probe(), it follows a symbolic
// link in the last part of the path.
int openReadOnly(const std::filesystem::path& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

// Like RefusedDatabase, but for what surrounds a good database. It has no stage because these
// cases all end in descriptor_validation.
struct RefusedSource {
  const char* name;
  // Prepares the folder and opens the descriptors to pass.
  std::function<void(SyncFolder&, Descriptors&)> build;
  int status;
  const char* errorName;
  int nativeCode;
};

// The database is good in each case; the descriptors, the folder or the side files are what is
// wrong. The zero bytes read and the empty schema evidence checked at the end show that the
// refusal comes before any of the contents are read.
TEST(SyncDatabaseProbe, ChecksTheSourceBeforeSqliteSeesIt) {
  std::vector<RefusedSource> cases = {
      {"a negative descriptor", [](SyncFolder& s, Descriptors& d) { d.folder = openReadOnly(s.folder()); }, 1,
       "invalid_descriptor", 21},
      {"a descriptor that is not open",
       [](SyncFolder& s, Descriptors& d) {
         d.folder = openReadOnly(s.folder());
         d.database = openReadOnly(s.database());
         ::close(d.database);  // its number is not reused before the probe: nothing else opens files here
       },
       5, "descriptor_stat_failed", 1802},
      {"the folder passed as the database",
       [](SyncFolder& s, Descriptors& d) {
         d.folder = openReadOnly(s.folder());
         d.database = openReadOnly(s.folder());
       },
       1, "unexpected_file_type", 21},
      {"a writable database descriptor",
       [](SyncFolder& s, Descriptors& d) {
         d.folder = openReadOnly(s.folder());
         // It is the right file in the right folder, so the access mode of the descriptor is all
         // there is to refuse.
         d.database = ::open(s.database().c_str(), O_RDWR | O_CLOEXEC);
       },
       4, "source_not_read_only", 8},
      {"no sync.db in the folder",
       [](SyncFolder& s, Descriptors& d) {
         // This is the parent of the sync folder, a readable folder that has no sync.db directly
         // in it.
         d.folder = openReadOnly(s.dir().path());
         d.database = openReadOnly(s.database());
       },
       1, "source_entry_unavailable", 14},
      {"sync.db is a symbolic link to the database",
       [](SyncFolder& s, Descriptors& d) {
         std::filesystem::create_directories(s.dir() / "other");
         // The link leads to the very file that is open as the database. Following it would make
         // the two identities match, so the entry in the folder has to be judged as a link.
         std::filesystem::create_symlink(s.database(), s.dir() / "other" / "sync.db");
         d.folder = openReadOnly(s.dir() / "other");
         d.database = openReadOnly(s.database());
       },
       1, "source_identity_mismatch", 14},
      {"the folder's sync.db is another file",
       [](SyncFolder& s, Descriptors& d) {
         std::filesystem::create_directories(s.dir() / "other");
         // The copy has the same bytes but is another file, so equal contents do not count as the
         // same source.
         std::filesystem::copy_file(s.database(), s.dir() / "other" / "sync.db");
         d.folder = openReadOnly(s.dir() / "other");
         d.database = openReadOnly(s.database());
       },
       1, "source_identity_mismatch", 14},
      {"the database descriptor was opened under another name",
       [](SyncFolder& s, Descriptors& d) {
         // A hard link shares its device and inode with sync.db, so comparing those cannot tell
         // the two apart. What remains to refuse is the name under which the descriptor was
         // opened.
         std::filesystem::create_hard_link(s.database(), s.folder() / "alias.db");
         d.folder = openReadOnly(s.folder());
         d.database = openReadOnly(s.folder() / "alias.db");
       },
       1, "source_path_unavailable", 14},
      {"a rollback journal beside the database",
       [](SyncFolder& s, Descriptors& d) {
         // The journal is empty, so its mere presence is enough for the refusal.
         tessaloom::testing::writeFile(s.folder() / "sync.db-journal", "");
         d.folder = openReadOnly(s.folder());
         d.database = openReadOnly(s.database());
       },
       2, "sqlite_journal_present", 264},
      {"a write-ahead log that is a symbolic link",
       [](SyncFolder& s, Descriptors& d) {
         tessaloom::testing::writeFile(s.dir() / "elsewhere", "");
         // The link has an existing regular file behind it, so it is refused for being a link and
         // not for leading nowhere.
         std::filesystem::create_symlink(s.dir() / "elsewhere", s.folder() / "sync.db-wal");
         d.folder = openReadOnly(s.folder());
         d.database = openReadOnly(s.database());
       },
       2, "sqlite_sidecar_unavailable", 14},
      {"a shared-memory file that is a folder",
       [](SyncFolder& s, Descriptors& d) {
         std::filesystem::create_directories(s.folder() / "sync.db-shm");
         d.folder = openReadOnly(s.folder());
         d.database = openReadOnly(s.database());
       },
       2, "sqlite_sidecar_unavailable", 14},
  };
  for (const RefusedSource& c : cases) {
    SCOPED_TRACE(c.name);
    SyncFolder store;
    store.write(twoPeersWithLabels());
    // Declared after the store, so the descriptors are closed before the temporary directory goes
    // away.
    Descriptors descriptors;
    c.build(store, descriptors);
    ProbeOutcome outcome = SyncFolder::probeDescriptors(descriptors.database, descriptors.folder);
    EXPECT_EQ(outcome.result->status, c.status) << outcome.result->diagnostics;
    EXPECT_EQ(outcome.errorName(), c.errorName);
    EXPECT_EQ(outcome.result->native_code, c.nativeCode);
    EXPECT_EQ(outcome.result->bytes_read, 0u);
    const nlohmann::json& d = outcome.diagnostics;
    EXPECT_EQ(d["stage"], "descriptor_validation");
    EXPECT_EQ(d["errorOrigin"], "guard");
    EXPECT_EQ(d["guardDetail"], c.errorName);
    EXPECT_EQ(d["schemaObserved"], false);
    EXPECT_TRUE(d["schemaEntries"].empty());
    EXPECT_TRUE(d["devicePeerColumns"].empty());
    EXPECT_EQ(d["schemaTruncated"], false);
    EXPECT_EQ(d["columnsTruncated"], false);
    // Null and not false: the table was never looked at, whereas false stands for a DevicePeer
    // that was found to be something else.
    EXPECT_TRUE(d["ordinaryTable"].is_null());
    EXPECT_TRUE(d["userVersion"].is_null());
  }
}

TEST(SyncDatabaseProbe, ANegativeDescriptorKeepsTheDatabaseSizeUnknown) {
  ProbeOutcome outcome = SyncFolder::probeDescriptors(-1, -1);
  // The unknown size is -1 because 0 is the true size of an empty file.
  EXPECT_EQ(outcome.result->database_size, -1);
  EXPECT_EQ(outcome.diagnostics["stage"], "descriptor_validation");
}

// With no result to fill in, the return value is the one place for the refusal. The function is
// called directly here since probeDescriptors() passes a result on every run.
TEST(SyncDatabaseProbe, ANullResultIsRefusedWithoutWriting) {
  EXPECT_EQ(biome_sync_db_probe(-1, -1, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(biome_probe_result_peer_id(nullptr, 0), nullptr);
}

TEST(SyncDatabaseProbe, PeerIdentifiersOnlyWithinTheResult) {
  SyncFolder store;
  store.write(twoPeersWithLabels());
  ProbeOutcome outcome = store.probe();
  ASSERT_EQ(outcome.result->status, 0);
  // With two peers the valid indexes are 0 and 1. 2 is the first past the count, 32 the first past
  // the limit of peers, and -1 and 1000 lie outside on either side.
  for (int index : {-1, 2, 32, 1000})
    EXPECT_EQ(biome_probe_result_peer_id(outcome.result.get(), index), nullptr) << index;
  EXPECT_STREQ(biome_probe_result_peer_id(outcome.result.get(), 0), "PHONE-A");
}

// The changes are made from the blob callback, where the test gets control in the middle of a run:
// the checks at the start have passed by then, and the recheck at the end is still to come. The
// same journal that is refused at the start must also be refused when it turns up late.
TEST(SyncDatabaseProbe, NoticesChangesMadeWhileItRuns) {
  struct Case {
    const char* name;
    std::function<void(SyncFolder&)> change;
    int status;
    const char* errorName;
    int nativeCode;
  };
  std::vector<Case> cases = {
      {"a journal appears", [](SyncFolder& s) { tessaloom::testing::writeFile(s.folder() / "sync.db-journal", ""); }, 2,
       "sqlite_journal_present", 264},
      {"sync.db is replaced",
       [](SyncFolder& s) {
         std::filesystem::copy_file(s.database(), s.folder() / "replacement");
         // The rename puts another file with the same bytes under the name in a single step, so
         // there is a sync.db throughout and only its identity differs.
         std::filesystem::rename(s.folder() / "replacement", s.database());
       },
       1, "source_identity_changed", 14},
      {"sync.db is removed", [](SyncFolder& s) { std::filesystem::remove(s.database()); }, 1, "source_identity_changed",
       14},
      {"the write-ahead log becomes a folder",
       [](SyncFolder& s) { std::filesystem::create_directories(s.folder() / "sync.db-wal"); }, 1,
       "source_identity_changed", 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyncFolder store;
    store.write(twoPeersWithLabels());
    // The callback runs once for each of the two blobs; the flag limits the change to the first.
    bool changed = false;
    ProbeOutcome outcome = store.probe(nullptr, true, [&](const Blob&) {
      if (!changed) c.change(store);
      changed = true;
    });
    EXPECT_EQ(outcome.result->status, c.status) << outcome.result->diagnostics;
    EXPECT_EQ(outcome.errorName(), c.errorName);
    EXPECT_EQ(outcome.result->native_code, c.nativeCode);
    EXPECT_EQ(outcome.diagnostics["stage"], "source_identity_recheck");
    // The peers had already been read when the recheck failed, and they must be gone from the
    // result all the same.
    EXPECT_EQ(outcome.result->peer_count, 0);
  }
}

// --- Write-ahead log ------------------------------------------------------------------------

// A database in WAL mode whose newest rows are still in the log, as a running writer leaves it.
void writeWalDatabase(SyncFolder& store) {
  store.write(twoPeersWithLabels());
  sqlite3* db = nullptr;
  // A failed ASSERT leaves this helper but not the test that called it, so the callers check for
  // themselves that the side files are there.
  ASSERT_EQ(sqlite3_open(store.database().c_str(), &db), SQLITE_OK);
  int off = 0;
  // Closing the last connection normally moves the log into the database and deletes it. This
  // setting keeps both side files in place after the close below.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &off);
  // The insert runs after the switch to WAL and with automatic checkpoints off, so the new peer is
  // in sync.db-wal only and the main file still holds the rows written before.
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                         "INSERT INTO DevicePeer (device_identifier, platform) VALUES ('IN-THE-LOG', 2);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
}

TEST(SyncDatabaseProbe, ReadsRowsStillInTheWriteAheadLog) {
  SyncFolder store;
  writeWalDatabase(store);
  ASSERT_TRUE(std::filesystem::exists(store.folder() / "sync.db-wal"));
  // Both sizes are taken before the run, so that a checkpoint by the probe would show as a change
  // in one of them.
  auto walSize = std::filesystem::file_size(store.folder() / "sync.db-wal");
  auto databaseSize = std::filesystem::file_size(store.database());
  ProbeOutcome outcome = store.probe();
  ASSERT_EQ(outcome.result->status, 0) << outcome.result->diagnostics;
  // The last name is the proof that the log was read: EmptySideFilesKeepTheirMode gets the same
  // list without it once the log has been emptied.
  EXPECT_EQ(outcome.peers(), (std::vector<std::string>{"PHONE-A", "phone_b", "IN-THE-LOG"}));
  // Nothing beside the database was written, created or checkpointed.
  EXPECT_EQ(std::filesystem::file_size(store.folder() / "sync.db-wal"), walSize);
  EXPECT_EQ(std::filesystem::file_size(store.database()), databaseSize);
  EXPECT_FALSE(std::filesystem::exists(store.folder() / "sync.db-journal"));
}

TEST(SyncDatabaseProbe, AWalDatabaseWithoutItsLogCannotBeOpenedReadOnly) {
  SyncFolder store;
  writeWalDatabase(store);
  {
    sqlite3* db = nullptr;  // checkpoint and remove the log
    ASSERT_EQ(sqlite3_open(store.database().c_str(), &db), SQLITE_OK);
    // SQLite opens the log when it first reads the database. Without this query the connection
    // would never have used the log, and closing it would leave the log where it is.
    ASSERT_EQ(sqlite3_exec(db, "SELECT count(*) FROM DevicePeer", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  ASSERT_FALSE(std::filesystem::exists(store.folder() / "sync.db-wal"));
  ProbeOutcome outcome = store.probe();
  EXPECT_EQ(outcome.result->status, 2) << outcome.result->diagnostics;
  // The header still marks the database as WAL, and opening such a database without its side files
  // would mean creating them. The run is refused instead, and the checks below make sure that no
  // such file has appeared.
  EXPECT_EQ(outcome.errorName(), "sqlite_readonly_state_unsupported");
  EXPECT_FALSE(std::filesystem::exists(store.folder() / "sync.db-wal"));
  EXPECT_FALSE(std::filesystem::exists(store.folder() / "sync.db-shm"));
}

// What a run must leave as it was of a file: owner, group, mode, contents and the times of
// the last change of the contents and of the status.
struct FileState {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  std::string bytes;
  // The access time is not kept here because reading a file may change it by itself.
  struct timespec modified {};
  struct timespec changed {};
};

FileState fileState(const std::filesystem::path& path) {
  struct stat info {};
  // lstat describes the entry itself, so a file that was replaced by a link would show up as a
  // changed mode.
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  FileState state;
  state.owner = info.st_uid;
  state.group = info.st_gid;
  state.mode = info.st_mode;
  state.modified = info.st_mtim;
  state.changed = info.st_ctim;
  // The folder has no bytes to read; its owner, mode and times are compared all the same.
  if (S_ISREG(info.st_mode)) state.bytes = tessaloom::testing::readFile(path);
  return state;
}

void expectUnchanged(const FileState& before, const std::filesystem::path& path) {
  SCOPED_TRACE(path.filename().string());
  const FileState after = fileState(path);
  EXPECT_EQ(after.owner, before.owner);
  EXPECT_EQ(after.group, before.group);
  EXPECT_EQ(after.mode, before.mode);
  // The sizes are compared on their own and the bytes only as true or false, so that a failure
  // prints two numbers and not the binary contents.
  EXPECT_EQ(after.bytes.size(), before.bytes.size());
  EXPECT_TRUE(after.bytes == before.bytes);
  EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec);
  EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
  EXPECT_EQ(after.changed.tv_sec, before.changed.tv_sec);
  EXPECT_EQ(after.changed.tv_nsec, before.changed.tv_nsec);
}

// Probes a WAL database after `prepare` has set up its side files, and checks that the
// database, the write-ahead log, the shared-memory file and the folder are as they were.
// Returns the probe's outcome.
ProbeOutcome probeLeavingFilesAsTheyWere(const std::function<void(SyncFolder&)>& prepare) {
  SyncFolder store;
  writeWalDatabase(store);
  // The folder is in the list because creating or deleting an entry changes its times, even if the
  // entry is gone again at the end of the run.
  const std::vector<std::filesystem::path> paths = {store.database(), store.folder() / "sync.db-wal",
                                                    store.folder() / "sync.db-shm", store.folder()};
  for (const auto& path : paths) EXPECT_TRUE(std::filesystem::exists(path)) << path;
  // Runs before the states are taken, so that its own changes are not put down to the probe.
  prepare(store);
  // Status-change times are kept at the kernel's clock tick: let one pass before the run.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::vector<FileState> before;
  for (const auto& path : paths) before.push_back(fileState(path));
  ProbeOutcome outcome = store.probe();
  for (size_t i = 0; i < paths.size(); ++i) expectUnchanged(before[i], paths[i]);
  return outcome;
}

void setOwnerAndMode(const std::filesystem::path& path, uid_t owner, gid_t group, mode_t mode) {
  ASSERT_EQ(::lchown(path.c_str(), owner, group), 0) << path << ": " << strerror(errno);
  // The mode is set after the owner because a change of owner may clear mode bits.
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path << ": " << strerror(errno);
}

// Run as root, SQLite's unix VFS hands the write-ahead log and the shared-memory file to the
// database's owner, and gives an empty one the database's mode; the probe lets it do neither.
TEST(SyncDatabaseProbe, AsRootSideFilesOfAnotherOwnerAreLeftAsTheyWere) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  constexpr uid_t kNobody = 65534;
  for (bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty side files" : "side files as a writer leaves them");
    ProbeOutcome outcome = probeLeavingFilesAsTheyWere([&](SyncFolder& store) {
      // The database gets 0644 and the side files 0600 and another owner, so taking over either
      // the owner or the mode would show in expectUnchanged().
      ASSERT_EQ(::chmod(store.database().c_str(), 0644), 0);
      for (const char* name : {"sync.db-wal", "sync.db-shm"}) {
        const std::filesystem::path path = store.folder() / name;
        // Emptying the log also throws away the row that existed only there.
        if (empty) std::filesystem::resize_file(path, 0);
        setOwnerAndMode(path, kNobody, kNobody, 0600);
      }
    });
    // For the empty side files only the unchanged state is checked here; the next test looks at
    // the status and the peers of such a run.
    if (!empty) {
      EXPECT_EQ(outcome.result->status, 0) << outcome.result->diagnostics;
      EXPECT_EQ(outcome.peers(), (std::vector<std::string>{"PHONE-A", "phone_b", "IN-THE-LOG"}));
    }
  }
}

// Empty side files whose mode differs from the database's keep it (whoever runs the probe:
// the owner may change a mode too).
TEST(SyncDatabaseProbe, EmptySideFilesKeepTheirMode) {
  ProbeOutcome outcome = probeLeavingFilesAsTheyWere([](SyncFolder& store) {
    ASSERT_EQ(::chmod(store.database().c_str(), 0644), 0);
    for (const char* name : {"sync.db-wal", "sync.db-shm"}) {
      std::filesystem::resize_file(store.folder() / name, 0);
      ASSERT_EQ(::chmod((store.folder() / name).c_str(), 0600), 0);
    }
  });
  EXPECT_EQ(outcome.result->status, 0) << outcome.result->diagnostics;
  // The row in the log went with its contents, so only the peers of the main file are left. An
  // empty log is still enough to read the database, unlike a missing one.
  EXPECT_EQ(outcome.peers(), (std::vector<std::string>{"PHONE-A", "phone_b"}));
}

// --- Budgets and the clock ----------------------------------------------------------------

biome_probe_test_options budgets(uint64_t read, uint64_t opcodes, int64_t timeMs) {
  // Starting from the defaults keeps the real clock, so only the three limits differ from an
  // ordinary run.
  biome_probe_test_options options = biome_probe_default_test_options();
  options.read_budget = read;
  options.opcode_budget = opcodes;
  options.time_budget_ms = timeMs;
  return options;
}

// Deals the records out to PEER-0000 to PEER-0003 by i % 4, with i as the day and 200 bytes each.
// 2000 records make 400,000 bytes of blobs, or 500 rows for each peer.
void writeManyRecords(SyncFolder& store, int records) {
  SyncDatabaseContents contents;
  contents.peers = platform2Peers(4);
  for (int i = 0; i < records; ++i) {
    contents.metadata.push_back({"PEER-000" + std::to_string(i % 4), i, std::vector<uint8_t>(200, uint8_t(i))});
  }
  store.write(contents);
}

TEST(SyncDatabaseProbe, DefaultBudgetsMatchTheProductionProbe) {
  biome_probe_test_options options = biome_probe_default_test_options();
  // 67,108,864 bytes are 64 MiB. The limits are written out here, so changing a default means
  // changing this test too.
  EXPECT_EQ(options.read_budget, 67108864u);
  EXPECT_EQ(options.opcode_budget, 10000000u);
  EXPECT_EQ(options.time_budget_ms, 5000);
  EXPECT_EQ(options.clock, nullptr);
}

TEST(SyncDatabaseProbe, StopsWhenABudgetRunsOut) {
  struct Case {
    const char* name;
    biome_probe_test_options options;
    const char* errorName;
  };
  // Each case cuts one budget and leaves the other two at their defaults, so only one error name
  // can be right. The first allows 65,536 bytes, far less than the records take up. A time budget
  // of 0 is spent at once because reaching the limit already counts as running out.
  std::vector<Case> cases = {
      {"reads", budgets(16 * 4096, 10000000, 5000), "read_budget"},
      {"instructions", budgets(67108864, 20000, 5000), "opcode_budget"},
      {"time already spent at the start", budgets(67108864, 10000000, 0), "time_budget"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyncFolder store;
    writeManyRecords(store, 2000);
    ProbeOutcome outcome = store.probe(&c.options);
    EXPECT_EQ(outcome.result->status, 6) << outcome.result->diagnostics;
    EXPECT_EQ(outcome.errorName(), c.errorName);
    EXPECT_EQ(outcome.result->native_code, 9);
    EXPECT_EQ(outcome.diagnostics["errorOrigin"], "guard");
    EXPECT_EQ(outcome.diagnostics["guardDetail"], c.errorName);
    // The read budget is a ceiling and not a mark noticed after it has been passed: the bytes
    // reported never exceed it.
    EXPECT_LE(outcome.result->bytes_read, c.options.read_budget);
  }
}

TEST(SyncDatabaseProbe, ReadBudgetCountsEveryPageRequested) {
  SyncFolder store;
  writeManyRecords(store, 2000);
  ProbeOutcome full = store.probe();
  ASSERT_EQ(full.result->status, 0) << full.result->diagnostics;
  // The metadata query scans CKRecord, so (almost) every page goes through the read method.
  EXPECT_GT(full.result->bytes_read, std::filesystem::file_size(store.database()) * 9 / 10);

  // A run may use up its read budget to the last byte, but one byte less makes it fail. Both
  // limits are taken from a measured run because the figure depends on how SQLite lays out the
  // pages; this relies on later runs over the same file reading the same amount.
  biome_probe_test_options exact = budgets(full.result->bytes_read, 10000000, 5000);
  EXPECT_EQ(store.probe(&exact).result->status, 0);
  biome_probe_test_options oneShort = budgets(full.result->bytes_read - 1, 10000000, 5000);
  ProbeOutcome cut = store.probe(&oneShort);
  EXPECT_EQ(cut.errorName(), "read_budget");
  // The metadata query is where the last bytes are read. Unlike the damaged metadata tested above,
  // a spent budget there fails the whole run instead of setting the incomplete flag.
  EXPECT_EQ(cut.diagnostics["stage"], "label_metadata_query");
}

TEST(SyncDatabaseProbe, TimeSpentInTheCallbackCountsAgainstTheBudget) {
  SyncFolder store;
  store.write(twoPeersWithLabels());
  // The callback sleeps for 30 ms against a budget of 20 ms, so the first blob alone spends all of
  // it.
  biome_probe_test_options options = budgets(67108864, 10000000, 20);
  ProbeOutcome outcome =
      store.probe(&options, true, [](const Blob&) { std::this_thread::sleep_for(std::chrono::milliseconds(30)); });
  EXPECT_EQ(outcome.result->status, 6);
  EXPECT_EQ(outcome.errorName(), "time_budget");
  EXPECT_EQ(outcome.result->native_code, 9);
  EXPECT_GE(outcome.result->elapsed_ms, 20);
}

// A monotonic clock that stands still, jumps ahead from a given read on, or fails.
struct ScriptedClock {
  // Counts failed reads too, so that one run can tell a test how many points there are to try. The
  // tests fill these fields by position, so their order must stay as it is.
  int reads = 0;
  int jumpFrom = -1;  // 1-based read from which the clock is `jumpMs` ahead
  int64_t jumpMs = 0;
  int failFrom = -1;  // 1-based read from which the clock fails

  // Static so that it fits the callback pointer of the options; the clock itself comes in through
  // the context.
  static int read(struct timespec* now, void* context) {
    auto* clock = static_cast<ScriptedClock*>(context);
    ++clock->reads;
    // Checked before the time is written, so a failing read leaves the caller's timespec
    // untouched.
    if (clock->failFrom > 0 && clock->reads >= clock->failFrom) return -1;
    // Only differences between reads matter, so the start of 1,000,000 ms is arbitrary. With a
    // jump of 4999 ms a read gives 1,004,999 ms, that is 1004 seconds and 999,000,000 nanoseconds.
    int64_t ms = 1'000'000 + (clock->jumpFrom > 0 && clock->reads >= clock->jumpFrom ? clock->jumpMs : 0);
    now->tv_sec = ms / 1000;
    now->tv_nsec = long(ms % 1000) * 1'000'000;
    return 0;
  }

  biome_probe_test_options options() {
    biome_probe_test_options options = biome_probe_default_test_options();
    options.clock = &ScriptedClock::read;
    // The options point to this object, so it must stay alive and in its place until the run is
    // over.
    options.clock_context = this;
    return options;
  }
};

// The clock stands still, so no time budget can cut the run short and the count includes the last
// read. Callers use that count as the number of the final read, which holds as long as another run
// over the same folder takes the same path.
int clockReadsOfASuccessfulRun(SyncFolder& store) {
  ScriptedClock counting;
  biome_probe_test_options options = counting.options();
  EXPECT_EQ(store.probe(&options).result->status, 0);
  return counting.reads;
}

TEST(SyncDatabaseProbe, ARunThatEndsAtTheTimeBudgetFailsAlthoughEveryStatementSucceeded) {
  SyncFolder store;
  store.write(twoPeersWithLabels());
  int reads = clockReadsOfASuccessfulRun(store);
  ScriptedClock clock{0, reads, 5000};  // only the final measurement sees the time pass
  biome_probe_test_options options = clock.options();
  ProbeOutcome outcome = store.probe(&options);
  EXPECT_EQ(outcome.result->status, 6);
  EXPECT_EQ(outcome.errorName(), "time_budget");
  EXPECT_EQ(outcome.result->native_code, 9);
  EXPECT_EQ(outcome.result->elapsed_ms, 5000);
  EXPECT_EQ(outcome.result->peer_count, 0);
  // Both blobs had been handed out before the last measurement, so a callback can have received
  // data from a run that ends as a failure.
  EXPECT_EQ(outcome.blobs.size(), 2u);
  EXPECT_EQ(outcome.diagnostics["stage"], "elapsed_budget");
  EXPECT_EQ(outcome.diagnostics["guardDetail"], "time_budget");

  // The default budget is 5000 ms: a run that takes exactly that long fails, while 4999 ms still
  // passes. The read budget differs here, as it may be used up completely.
  ScriptedClock justUnder{0, reads, 4999};
  options = justUnder.options();
  EXPECT_EQ(store.probe(&options).result->status, 0);
}

TEST(SyncDatabaseProbe, TimeRunningOutAnywhereEndsInTheTimeBudget) {
  SyncFolder store;
  store.write(twoPeersWithLabels());
  int reads = clockReadsOfASuccessfulRun(store);
  ASSERT_GT(reads, 4);
  // Begins at 2 because the first read sets the start of the run. A jump there would move the
  // start along with all later reads, and no time would seem to pass.
  for (int jumpFrom = 2; jumpFrom <= reads; ++jumpFrom) {
    SCOPED_TRACE(jumpFrom);
    // 6000 ms is beyond the default budget of 5000 ms, so whichever step reads the clock next has
    // to notice. This includes the steps of the metadata query, where running out of time must not
    // pass for incomplete metadata.
    ScriptedClock clock{0, jumpFrom, 6000};
    biome_probe_test_options options = clock.options();
    ProbeOutcome outcome = store.probe(&options);
    EXPECT_EQ(outcome.result->status, 6);
    EXPECT_EQ(outcome.errorName(), "time_budget");
    EXPECT_EQ(outcome.result->native_code, 9);
    EXPECT_EQ(outcome.diagnostics["guardDetail"], "time_budget");
  }
}

TEST(SyncDatabaseProbe, AClockFailureAnywhereIsReported) {
  SyncFolder store;
  store.write(twoPeersWithLabels());
  int reads = clockReadsOfASuccessfulRun(store);
  // Begins at 1, unlike the jump, because the read that sets the start can fail as well.
  for (int failFrom = 1; failFrom <= reads; ++failFrom) {
    SCOPED_TRACE(failFrom);
    // The -1 switches the jump off, so the failure is the only thing that happens to this clock.
    ScriptedClock clock{0, -1, 0, failFrom};
    biome_probe_test_options options = clock.options();
    ProbeOutcome outcome = store.probe(&options);
    EXPECT_EQ(outcome.result->status, 5);
    EXPECT_EQ(outcome.errorName(), "monotonic_clock_failed");
    EXPECT_EQ(outcome.result->native_code, 1);
    // Without a valid last reading there is no duration to report, so it is 0 even if earlier
    // reads worked.
    EXPECT_EQ(outcome.result->elapsed_ms, 0);
    // A failure inside a read reaches the diagnostics as the I/O error SQLite saw.
    EXPECT_NE(outcome.diagnostics["errorOrigin"], "none");
    // Only the first and the last read belong to a fixed stage. For those in between it depends on
    // the step the run has reached, so the stage is not checked.
    if (failFrom == 1) {
      EXPECT_EQ(outcome.diagnostics["stage"], "monotonic_clock_start");
    }
    if (failFrom == reads) {
      EXPECT_EQ(outcome.diagnostics["stage"], "monotonic_clock");
    }
  }
}

}  // namespace
}  // namespace tessaloom::probe::testing
