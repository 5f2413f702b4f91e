// The read-only VFS, the authorizer, the progress handler, the statement wrappers, the error
// recording and the failure classification, each on its own.
#include <limits.h>
#include <stdlib.h>

#include "activity-probe/ProbeInternal.h"
#include "activity-probe/tests/ProbeTestSupport.h"

namespace tessaloom::probe::testing {
namespace {

// Gives each case a context of its own. Guards and refusal flags stay set once raised, so a
// context shared between cases would carry one case's outcome into the next.
biome_probe_context freshContext() {
  biome_probe_context context;
  biome_probe_context_init(&context, -1, -1, biome_probe_default_test_options());
  return context;
}

// Resolves symbolic links, so that the path stored in the context and the path handed to SQLite
// are spelled the same way even when the temporary folder is reached through a link. realpath
// needs a file that exists, so the database is written before this is called.
std::string realPath(const std::filesystem::path& path) {
  char resolved[PATH_MAX];
  EXPECT_NE(realpath(path.c_str(), resolved), nullptr);
  return resolved;
}

// A database reached through the probe's VFS with a context attached for the test's length.
class VfsConnection {
 public:
  // The path is stored before the context is attached, because the VFS decides by it which file
  // may be opened. The VFS is given the address of context_, so this object must stay where it is
  // while it is attached.
  explicit VfsConnection(const std::filesystem::path& database) : context_(freshContext()) {
    EXPECT_EQ(biome_vfs_register(), SQLITE_OK);
    snprintf(context_.database_path, sizeof(context_.database_path), "%s", realPath(database).c_str());
    biome_vfs_attach(&context_);
  }
  // Closing runs the VFS's file methods, so the connection goes first and the context is detached
  // after it. SQLite usually hands out a handle even when opening fails, and that handle has to be
  // closed too, hence the test on db_ and not on the result of open.
  ~VfsConnection() {
    if (db_ != nullptr) sqlite3_close(db_);
    biome_vfs_attach(nullptr);
  }

  // The path goes into the URI unescaped, which suits paths without ?, # or %. Meant to be called
  // once per object: a second call would overwrite db_ and lose the first handle.
  int open(const std::string& path) {
    std::string uri = "file:" + path + "?mode=ro";
    return sqlite3_open_v2(uri.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, kVfsName);
  }
  // The file object belongs to SQLite and is valid only while the connection is open. With it a
  // test can call the file methods directly, including ones SQLite would not reach on a read-only
  // connection.
  sqlite3_file* mainFile() {
    sqlite3_file* file = nullptr;
    EXPECT_EQ(sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file), SQLITE_OK);
    return file;
  }
  sqlite3* db() { return db_; }
  biome_probe_context& context() { return context_; }

 private:
  biome_probe_context context_;
  sqlite3* db_ = nullptr;
};

// Registers first, so the lookup does not depend on which test ran before; registering again is
// harmless, as the next test shows.
sqlite3_vfs* probeVfs() {
  EXPECT_EQ(biome_vfs_register(), SQLITE_OK);
  return sqlite3_vfs_find(kVfsName);
}

void writePeers(const SyncFolder& store) {
  tessaloom::testing::SyncDatabaseContents contents;
  contents.peers = tessaloom::testing::platform2Peers(3);
  store.write(contents);
}

TEST(ProbeReadOnlyVfs, IsRegisteredOnceWithoutBecomingTheDefault) {
  EXPECT_EQ(biome_vfs_register(), SQLITE_OK);
  EXPECT_EQ(biome_vfs_register(), SQLITE_OK);
  sqlite3_vfs* vfs = sqlite3_vfs_find(kVfsName);
  ASSERT_NE(vfs, nullptr);
  // Looking up a null name returns the default VFS. As long as that is a different one,
  // connections that name no VFS are not affected by the probe.
  EXPECT_NE(sqlite3_vfs_find(nullptr), vfs);
  // At version 1 SQLite does not look at the later members of the structure, such as those that
  // replace system calls.
  EXPECT_EQ(vfs->iVersion, 1);
  // The file object is larger than the default one, which leaves room for the default file
  // together with the probe's own part. A buffer for xOpen must therefore be sized by this VFS and
  // not by the default.
  EXPECT_GT(vfs->szOsFile, sqlite3_vfs_find(nullptr)->szOsFile);
  EXPECT_EQ(vfs->xDlOpen, nullptr);
  EXPECT_EQ(vfs->pAppData, nullptr);
}

TEST(ProbeReadOnlyVfs, OpensTheProbedDatabaseReadOnlyAndCountsItsReads) {
  SyncFolder store;
  writePeers(store);
  VfsConnection connection(store.database());
  ASSERT_EQ(connection.open(realPath(store.database())), SQLITE_OK);
  EXPECT_EQ(sqlite3_db_readonly(connection.db(), "main"), 1);
  EXPECT_EQ(sqlite3_exec(connection.db(), "SELECT count(*) FROM DevicePeer", nullptr, nullptr, nullptr), SQLITE_OK);
  // Counting the rows needs at least one page from the file, and 4096 bytes is SQLite's usual page
  // size. A lower count would mean that pages had come in without passing the counting read
  // method.
  EXPECT_GE(connection.context().bytes_read, 4096u);
  // The mask keeps the low byte, which is the primary result code, so extended forms of the
  // read-only error match as well.
  EXPECT_EQ(sqlite3_exec(connection.db(), "INSERT INTO DevicePeer (device_identifier) VALUES ('x')", nullptr, nullptr,
                         nullptr) &
                0xFF,
            SQLITE_READONLY);
}

TEST(ProbeReadOnlyVfs, RefusesEveryOtherFile) {
  SyncFolder store;
  writePeers(store);
  // An empty file is a valid empty database to SQLite, so the refusal below comes from the path
  // and not from the content.
  tessaloom::testing::writeFile(store.folder() / "other.db", "");
  {
    SCOPED_TRACE("another database");
    VfsConnection connection(store.database());
    EXPECT_EQ(connection.open(realPath(store.folder() / "other.db")), SQLITE_CANTOPEN);
    EXPECT_EQ(connection.context().auxiliary_file_refused, 1);
  }
  {
    SCOPED_TRACE("no probe running");
    VfsConnection connection(store.database());
    // The path is the right one here; with no context attached there is nothing to compare it
    // with, and the open is refused all the same.
    biome_vfs_attach(nullptr);
    EXPECT_EQ(connection.open(realPath(store.database())), SQLITE_CANTOPEN);
  }
  sqlite3_vfs* vfs = probeVfs();
  // The suffix is added after resolving because the journal does not exist and realpath would fail
  // on it.
  std::string journal = realPath(store.database()) + "-journal";
  // These are the kinds of side file SQLite asks a VFS for on its own account. xOpen is called
  // directly, since a read-only query would not bring all of them about.
  for (int kind : {SQLITE_OPEN_MAIN_JOURNAL, SQLITE_OPEN_TEMP_JOURNAL, SQLITE_OPEN_SUBJOURNAL, SQLITE_OPEN_TEMP_DB,
                   SQLITE_OPEN_TRANSIENT_DB, SQLITE_OPEN_SUPER_JOURNAL}) {
    SCOPED_TRACE(kind);
    // A new context for each kind, so that a flag set by an earlier kind cannot make this one
    // pass.
    biome_probe_context context = freshContext();
    snprintf(context.database_path, sizeof(context.database_path), "%s", realPath(store.database()).c_str());
    biome_vfs_attach(&context);
    // SQLite itself allocates szOsFile bytes for xOpen to build the file object in, and the test
    // has to do the same.
    std::vector<char> file(size_t(vfs->szOsFile), 0);
    int out = 0;
    // With these flags the default VFS would create the file, so the check below that no journal
    // exists shows that the request was not passed on.
    int flags = kind | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    EXPECT_EQ(vfs->xOpen(vfs, journal.c_str(), reinterpret_cast<sqlite3_file*>(file.data()), flags, &out),
              SQLITE_CANTOPEN);
    // A null name is how SQLite asks for a temporary file whose name the VFS picks, so a check by
    // path alone would have nothing to compare.
    EXPECT_EQ(vfs->xOpen(vfs, nullptr, reinterpret_cast<sqlite3_file*>(file.data()), flags, &out), SQLITE_CANTOPEN);
    EXPECT_EQ(context.auxiliary_file_refused, 1);
    EXPECT_FALSE(std::filesystem::exists(journal));
    biome_vfs_attach(nullptr);
    int32_t status = 0;
    const char* name = nullptr;
    // The refusal flag has to outrank the recorded origin. Without it the same code,
    // SQLITE_CANTOPEN from SQLite, would be named sqlite_readonly_state_unsupported, as the
    // classification table further down shows.
    context.error_origin = kOriginSqlite;
    biome_probe_classify_failure(SQLITE_CANTOPEN, &context, &status, &name);
    EXPECT_EQ(status, 2);
    EXPECT_STREQ(name, "sqlite_auxiliary_file_refused");
  }
}

TEST(ProbeReadOnlyVfs, RefusesWritesAndDeletes) {
  SyncFolder store;
  writePeers(store);
  std::string before = tessaloom::testing::readFile(store.database());
  VfsConnection connection(store.database());
  ASSERT_EQ(connection.open(realPath(store.database())), SQLITE_OK);
  sqlite3_file* file = connection.mainFile();
  ASSERT_NE(file, nullptr);
  const char bytes[4] = {1, 2, 3, 4};
  // Called on the file itself because SQLite's pager would turn a write away earlier on a
  // read-only connection, and the method would go untested.
  EXPECT_EQ(file->pMethods->xWrite(file, bytes, 4, 0), SQLITE_READONLY);
  EXPECT_EQ(file->pMethods->xTruncate(file, 0), SQLITE_READONLY);
  EXPECT_EQ(file->pMethods->xSync(file, SQLITE_SYNC_NORMAL), SQLITE_READONLY);
  // This is a flag and not a counter: three refusals leave it at 1.
  EXPECT_EQ(connection.context().write_path_refused, 1);

  sqlite3_vfs* vfs = sqlite3_vfs_find(kVfsName);
  // The target is the probed database itself, so even the one path that may be opened may not be
  // deleted.
  EXPECT_EQ(vfs->xDelete(vfs, realPath(store.database()).c_str(), 0), SQLITE_READONLY);
  EXPECT_EQ(connection.context().delete_path_refused, 1);
  EXPECT_EQ(tessaloom::testing::readFile(store.database()), before);

  // Pages are never mapped: every one goes through the read method.
  void* page = reinterpret_cast<void*>(1);
  // Success with a null page tells SQLite that no mapping is available, and it falls back to
  // xRead, where bytes are counted against the budget. page starts non-null to show that the
  // method clears it.
  EXPECT_EQ(file->pMethods->xFetch(file, 0, 4096, &page), SQLITE_OK);
  EXPECT_EQ(page, nullptr);
  EXPECT_EQ(file->pMethods->xFetch(file, 0, 4096, nullptr), SQLITE_MISUSE);
}

TEST(ProbeReadOnlyVfs, SystemCallsOfTheDefaultVfsThatWouldWriteAreRefused) {
  SyncFolder store;
  writePeers(store);
  const std::string before = tessaloom::testing::readFile(store.database());
  VfsConnection connection(store.database());
  ASSERT_EQ(connection.open(realPath(store.database())), SQLITE_OK);
  sqlite3_file* file = connection.mainFile();
  ASSERT_NE(file, nullptr);
  // Passed on to the default file, a size hint with a chunk size makes the unix VFS grow the
  // file itself (fallocate or write), below the probe's write method.
  int chunk = 65536;
  // Setting the chunk size writes nothing by itself and is accepted; it is needed so that the hint
  // that follows would have an effect.
  EXPECT_EQ(file->pMethods->xFileControl(file, SQLITE_FCNTL_CHUNK_SIZE, &chunk), SQLITE_OK);
  // 1 << 20 is 1048576 bytes, a size this small database does not reach, so a hint that got
  // through would change the file compared below.
  sqlite3_int64 hint = 1 << 20;
  EXPECT_NE(file->pMethods->xFileControl(file, SQLITE_FCNTL_SIZE_HINT, &hint), SQLITE_OK);
  EXPECT_EQ(connection.context().write_path_refused, 1);
  EXPECT_EQ(tessaloom::testing::readFile(store.database()), before);
}

TEST(ProbeReadOnlyVfs, OtherConnectionsKeepTheirSystemCalls) {
  SyncFolder store;
  writePeers(store);
  VfsConnection connection(store.database());
  ASSERT_EQ(connection.open(realPath(store.database())), SQLITE_OK);
  // On the probe's own thread, with the probe attached, a connection through the default VFS
  // creates, writes, truncates and removes files as ever.
  const std::filesystem::path other = store.folder() / "other.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
  // One script covers many kinds of file access: the log and its shared memory, a 100000-byte blob
  // spread over many pages, a checkpoint that truncates the log and a VACUUM that builds a
  // temporary copy.
  EXPECT_EQ(sqlite3_exec(db,
                         "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES (zeroblob(100000));"
                         "PRAGMA wal_checkpoint(TRUNCATE); DELETE FROM t; VACUUM;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  // Closing the last connection to a WAL database checkpoints it and deletes the log, so the check
  // for other.db-wal also covers deletion through the default VFS.
  EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_FALSE(std::filesystem::exists(store.folder() / "other.db-wal"));
  // Both flags stay clear, so the refusals are tied to files opened through the probe's VFS and
  // not to the thread or the attached context.
  EXPECT_EQ(connection.context().write_path_refused, 0);
  EXPECT_EQ(connection.context().delete_path_refused, 0);
}

TEST(ProbeReadOnlyVfs, ReadsStopAtTheReadBudget) {
  SyncFolder store;
  writePeers(store);
  VfsConnection connection(store.database());
  ASSERT_EQ(connection.open(realPath(store.database())), SQLITE_OK);
  sqlite3_file* file = connection.mainFile();
  biome_probe_context& context = connection.context();
  // Opening may already have read from the file, so the count is set back to make the sums below
  // exact.
  context.bytes_read = 0;
  // With 150 allowed, the first 100 bytes pass. Another 51 would make 151, so that read is refused
  // before it is counted and the total stays at 100. The last read would come to only 101, yet it
  // fails because guard_kind is already set. The negative length is turned away without setting
  // the guard, or the read of 100 would fail too.
  context.read_budget = 150;
  char buffer[100];
  EXPECT_EQ(file->pMethods->xRead(file, buffer, -1, 0), SQLITE_IOERR_READ);
  EXPECT_EQ(file->pMethods->xRead(file, buffer, 100, 0), SQLITE_OK);
  EXPECT_EQ(context.bytes_read, 100u);
  EXPECT_EQ(file->pMethods->xRead(file, buffer, 51, 0), SQLITE_IOERR_READ);
  EXPECT_EQ(context.guard_kind, kGuardRead);
  EXPECT_EQ(context.bytes_read, 100u);
  EXPECT_EQ(file->pMethods->xRead(file, buffer, 1, 0), SQLITE_IOERR_READ);  // tripped for good
}

TEST(ProbeReadOnlyVfs, ReadsStopWhenTheTimeIsSpentOrTheClockFails) {
  SyncFolder store;
  writePeers(store);
  VfsConnection connection(store.database());
  ASSERT_EQ(connection.open(realPath(store.database())), SQLITE_OK);
  sqlite3_file* file = connection.mainFile();
  biome_probe_context& context = connection.context();
  char buffer[16];
  // The test starts the clock by hand, since it calls the file methods without running a whole
  // probe.
  ASSERT_EQ(clock_gettime(CLOCK_MONOTONIC, &context.start_time), 0);
  context.clock_started = 1;
  EXPECT_EQ(file->pMethods->xRead(file, buffer, 16, 0), SQLITE_OK);
  context.time_budget = 0;
  EXPECT_EQ(file->pMethods->xRead(file, buffer, 16, 0), SQLITE_IOERR_READ);
  EXPECT_EQ(context.guard_kind, kGuardTime);

  // The guard stays set once tripped, so it is cleared here; otherwise the next read would be
  // refused for the old reason and would say nothing about the clock.
  context.guard_kind = kGuardNone;
  context.time_budget = 5000;
  // A clock that cannot be read stops the read as well, since the time limit could no longer be
  // kept. A lambda without captures converts to the plain function pointer stored here.
  context.clock = [](struct timespec*, void*) { return -1; };
  EXPECT_EQ(file->pMethods->xRead(file, buffer, 16, 0), SQLITE_IOERR_READ);
  EXPECT_EQ(context.clock_failed, 1);
}

// --- Authorizer -----------------------------------------------------------------------------

TEST(ProbeAuthorizer, AllowsOnlyTheProbesStatements) {
  SyncFolder store;
  writePeers(store);
  // The table really exists, so a query on it that fails does so by the authorizer and not because
  // the name is unknown.
  store.sql("CREATE TABLE Other (secret TEXT)");
  sqlite3* db = nullptr;
  // Opened through the default VFS and writable, so that neither the read-only VFS nor a read-only
  // connection can be what stops the INSERT, UPDATE and DROP cases.
  ASSERT_EQ(sqlite3_open(store.database().c_str(), &db), SQLITE_OK);
  sqlite3_set_authorizer(db, biome_probe_authorize, nullptr);
  struct Case {
    const char* sql;
    bool allowed;
  };
  const Case cases[] = {
      {"SELECT substr(type,1,2049), substr(name,1,2049), substr(tbl_name,1,2049), substr(sql,1,2049) FROM "
       "sqlite_schema",
       true},
      {"SELECT name FROM sqlite_master", true},
      {"PRAGMA user_version", true},
      {"PRAGMA schema_version", true},
      {"PRAGMA table_list('DevicePeer')", true},
      {"PRAGMA table_info('devicepeer')", true},
      {"PRAGMA temp_store=MEMORY", true},
      {"SELECT 1 FROM DevicePeer WHERE typeof(platform) <> 'integer' AND CAST(platform AS NUMERIC) = 2", true},
      {"SELECT DISTINCT device_identifier COLLATE BINARY AS device_id, platform FROM DevicePeer WHERE platform = ? AND "
       "typeof(platform) = 'integer' LIMIT 33",
       true},
      {"SELECT record_metadata FROM CKRecord JOIN CRDTLocation ON CKRecord.location_id=CRDTLocation.id WHERE "
       "stream_identifier='AppLaunch' AND site=? COLLATE NOCASE ORDER BY day DESC LIMIT 2",
       true},
      {"BEGIN", true},
      {"COMMIT", true},
      {"ROLLBACK", true},
      {"PRAGMA journal_mode", false},
      {"PRAGMA journal_mode=DELETE", false},
      {"PRAGMA user_version=7", false},
      {"PRAGMA table_info('Other')", false},
      {"PRAGMA table_list", false},
      {"PRAGMA temp_store=FILE", false},
      {"PRAGMA writable_schema=ON", false},
      {"ATTACH 'other.db' AS other", false},
      {"SELECT secret FROM Other", false},
      {"SELECT name FROM DevicePeer", false},
      {"SELECT * FROM DevicePeer", false},
      {"SELECT count(*) FROM DevicePeer", false},
      {"SELECT length(device_identifier) FROM DevicePeer", false},
      {"SELECT load_extension('libx')", false},
      {"INSERT INTO DevicePeer (device_identifier, platform) VALUES ('x', 2)", false},
      {"UPDATE DevicePeer SET platform = 3", false},
      {"DELETE FROM DevicePeer", false},
      {"CREATE TABLE t (a)", false},
      {"DROP TABLE Other", false},
      {"SAVEPOINT s", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    sqlite3_stmt* statement = nullptr;
    // SQLite asks the authorizer while it compiles a statement, so preparing is enough and no
    // statement is ever stepped.
    int rc = sqlite3_prepare_v2(db, c.sql, -1, &statement, nullptr);
    sqlite3_finalize(statement);
    if (c.allowed) {
      EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(db);
    } else {
      // Denied actions fail with SQLITE_AUTH, denied functions with SQLITE_ERROR.
      std::string message = sqlite3_errmsg(db);
      EXPECT_TRUE(rc == SQLITE_AUTH || (rc == SQLITE_ERROR && message.find("not authorized") != std::string::npos))
          << rc << " " << message;
    }
  }
  sqlite3_close(db);
}

TEST(ProbeAuthorizer, ComparesNamesIgnoringAsciiCaseAndDeniesMissingNames) {
  struct Case {
    int action;
    const char* first;
    const char* second;
    int expected;
  };
  // The place of a name depends on the action: for SQLITE_FUNCTION SQLite passes the function name
  // second and null first, for SQLITE_READ the table comes first and the column second. An empty
  // column name is what SQLite passes when a query uses a table without reading a column, and it
  // is denied.
  const Case cases[] = {
      {SQLITE_PRAGMA, "TABLE_INFO", "devicepeer", SQLITE_OK},
      {SQLITE_PRAGMA, "table_info", nullptr, SQLITE_DENY},
      {SQLITE_PRAGMA, "User_Version", nullptr, SQLITE_OK},
      {SQLITE_PRAGMA, nullptr, nullptr, SQLITE_DENY},
      {SQLITE_READ, "DEVICEPEER", "PLATFORM", SQLITE_OK},
      {SQLITE_READ, "DevicePeer", nullptr, SQLITE_DENY},
      {SQLITE_READ, nullptr, "platform", SQLITE_DENY},
      {SQLITE_READ, "DevicePeer", "", SQLITE_DENY},
      {SQLITE_READ, "CRDTLocation", "site", SQLITE_OK},
      {SQLITE_READ, "CRDTLocation", "record_metadata", SQLITE_DENY},
      {SQLITE_FUNCTION, nullptr, "SUBSTR", SQLITE_OK},
      {SQLITE_FUNCTION, nullptr, nullptr, SQLITE_DENY},
      {SQLITE_TRANSACTION, "begin", nullptr, SQLITE_OK},
      {SQLITE_TRANSACTION, "RELEASE", nullptr, SQLITE_DENY},
      {SQLITE_ATTACH, "x.db", nullptr, SQLITE_DENY},
      {SQLITE_INSERT, "DevicePeer", nullptr, SQLITE_DENY},
  };
  for (const Case& c : cases) {
    // Null is replaced by a word because adding a null pointer to a std::string is undefined.
    SCOPED_TRACE(std::to_string(c.action) + " " + (c.first ? c.first : "null") + " " + (c.second ? c.second : "null"));
    EXPECT_EQ(biome_probe_authorize(nullptr, c.action, c.first, c.second, "main", nullptr), c.expected);
  }
}

// --- Progress handler ------------------------------------------------------------------------

TEST(ProbeProgress, CountsInstructionsAndStopsAtTheBudgets) {
  // A non-zero return makes SQLite interrupt the running statement. Without a context there are no
  // budgets to check, so the handler stops.
  EXPECT_NE(biome_probe_progress(nullptr), 0);

  biome_probe_context context = freshContext();
  // Each call stands for 1000 instructions. Two calls reach 2000, which is still allowed; the
  // third makes 3000 and trips the guard. The fourth is still counted, so the total ends at 4000.
  context.opcode_budget = 2000;
  EXPECT_EQ(biome_probe_progress(&context), 0);
  EXPECT_EQ(biome_probe_progress(&context), 0);
  EXPECT_EQ(context.vm_steps, 2000u);
  EXPECT_NE(biome_probe_progress(&context), 0);
  EXPECT_EQ(context.guard_kind, kGuardOpcode);
  EXPECT_NE(biome_probe_progress(&context), 0);  // stays tripped
  EXPECT_EQ(context.vm_steps, 4000u);

  biome_probe_context saturated = freshContext();
  // Adding 1000 here would wrap around to 989 and make a spent budget look almost unused, so the
  // count stops at the maximum. The budget is that same maximum, and reaching it is not exceeding
  // it.
  saturated.vm_steps = UINT64_MAX - 10;
  saturated.opcode_budget = UINT64_MAX;
  EXPECT_EQ(biome_probe_progress(&saturated), 0);
  EXPECT_EQ(saturated.vm_steps, UINT64_MAX);

  biome_probe_context late = freshContext();
  ASSERT_EQ(clock_gettime(CLOCK_MONOTONIC, &late.start_time), 0);
  late.clock_started = 1;
  late.time_budget = 0;
  EXPECT_NE(biome_probe_progress(&late), 0);
  EXPECT_EQ(late.guard_kind, kGuardTime);

  biome_probe_context broken = freshContext();
  broken.clock_started = 1;
  broken.clock = [](struct timespec*, void*) { return -1; };
  EXPECT_NE(biome_probe_progress(&broken), 0);
  EXPECT_EQ(broken.clock_failed, 1);
  // A failed clock is kept apart from a spent budget: the statement stops, but no guard is named.
  EXPECT_EQ(broken.guard_kind, kGuardNone);
}

// --- Statement wrappers and error recording ---------------------------------------------------

TEST(ProbeStatements, RefuseSqlThatIsNotShortAndFixed) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  struct Case {
    std::string sql;
    bool isNull;
    int expected;
  };
  // The longest statement accepted has 2047 characters. Trailing spaces change the length and
  // leave the SQL valid, so the two long cases differ in nothing but that one character.
  const Case cases[] = {
      {"SELECT 1" + std::string(2047 - 8, ' '), false, SQLITE_OK},
      {"SELECT 1" + std::string(2048 - 8, ' '), false, 21},
      {"", true, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql.size());
    biome_probe_context context = freshContext();
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(biome_probe_prepare(&context, db, c.isNull ? nullptr : c.sql.c_str(), &statement), c.expected);
    if (c.expected != SQLITE_OK) {
      EXPECT_EQ(statement, nullptr);
      EXPECT_EQ(context.error_origin, kOriginGuard);
      EXPECT_STREQ(context.guard_detail, "fixed_sql_limit");
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
}

TEST(ProbeStatements, GuardsAreCheckedBeforePreparingAndStepping) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  biome_probe_context context = freshContext();
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(biome_probe_prepare(&context, db, "SELECT 1", &statement), SQLITE_OK);
  // Tripped by hand between preparing and stepping, since a statement may be compiled while the
  // budgets still hold and be run after one is spent.
  context.guard_kind = kGuardRead;
  EXPECT_EQ(biome_probe_step(&context, db, statement), 9);
  EXPECT_STREQ(context.guard_detail, "read_budget");
  sqlite3_finalize(statement);
  EXPECT_EQ(biome_probe_prepare(&context, db, "SELECT 1", &statement), 9);
  // statement still held the address of the finalized statement, so this shows that a refused
  // prepare clears its output; a caller may then finalize it without harm.
  EXPECT_EQ(statement, nullptr);
  sqlite3_close(db);
}

TEST(ProbeErrors, TheFirstErrorWinsAndFreezesTheStage) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  biome_probe_context context = freshContext();
  biome_probe_set_stage(&context, "first_stage");
  // These three codes report success or progress and must not take the place that the first real
  // error is to fill.
  for (int ignored : {SQLITE_OK, SQLITE_ROW, SQLITE_DONE}) biome_probe_record_sqlite_error(&context, db, ignored);
  EXPECT_EQ(context.error_origin, kOriginNone);

  sqlite3_stmt* statement = nullptr;
  // Prepared without the wrapper, so that the connection holds a real message of its own and the
  // recording is done by the explicit call that follows.
  int rc = sqlite3_prepare_v2(db, "SELECT * FROM missing", -1, &statement, nullptr);
  biome_probe_record_sqlite_error(&context, db, rc);
  EXPECT_EQ(context.error_origin, kOriginSqlite);
  EXPECT_EQ(context.sqlite_code, SQLITE_ERROR);
  EXPECT_STREQ(context.sqlite_message, "no such table: missing");

  // What follows a failure, such as cleanup, may set stages and report errors of its own. None of
  // the three calls here may replace the first cause, and guard_detail must stay empty because the
  // origin is already SQLite.
  biome_probe_set_stage(&context, "later_stage");
  biome_probe_set_guard_detail(&context, "other_stage", "other_detail");
  biome_probe_record_sqlite_error(&context, nullptr, SQLITE_NOMEM);
  EXPECT_STREQ(context.stage, "first_stage");
  EXPECT_EQ(context.error_origin, kOriginSqlite);
  EXPECT_EQ(context.sqlite_code, SQLITE_ERROR);
  EXPECT_STREQ(context.guard_detail, "");
  sqlite3_close(db);

  biome_probe_context noConnection = freshContext();
  biome_probe_record_sqlite_error(&noConnection, nullptr, SQLITE_NOMEM);
  EXPECT_EQ(noConnection.sqlite_code, SQLITE_NOMEM);
  // With no connection to ask for a message, the text comes from the code alone.
  EXPECT_STREQ(noConnection.sqlite_message, sqlite3_errstr(SQLITE_NOMEM));

  biome_probe_context tripped = freshContext();
  // When a guard stops a statement, SQLite reports its own error, here SQLITE_INTERRUPT. That is a
  // consequence, so the guard is recorded as the origin and named in its place.
  tripped.guard_kind = kGuardOpcode;
  biome_probe_record_sqlite_error(&tripped, nullptr, SQLITE_INTERRUPT);
  EXPECT_EQ(tripped.error_origin, kOriginGuard);
  EXPECT_STREQ(tripped.guard_detail, "opcode_budget");

  biome_probe_context unnamed = freshContext();
  biome_probe_set_guard_detail(&unnamed, "some_stage", nullptr);
  EXPECT_STREQ(unnamed.guard_detail, "unknown_guard");
  EXPECT_STREQ(unnamed.stage, "some_stage");
}

TEST(ProbeErrors, FailuresAreClassifiedByFlagsThenOriginThenCode) {
  struct Case {
    const char* name;
    std::function<void(biome_probe_context&)> set;
    int code;
    int32_t status;
    const char* errorName;
  };
  auto sqliteOrigin = [](biome_probe_context& c) { c.error_origin = kOriginSqlite; };
  // Captures the pointer and not the text, which works because the callers below pass string
  // literals.
  auto guardOrigin = [](const char* detail) {
    return [detail](biome_probe_context& c) {
      c.error_origin = kOriginGuard;
      snprintf(c.guard_detail, sizeof(c.guard_detail), "%s", detail);
    };
  };
  // The first rows set two or more flags at once to fix their rank: journal, auxiliary file, write
  // path, delete path. For a guard the detail becomes the name and the code picks the status, by
  // its low byte: SQLITE_IOERR_READ is 266, or 10 in the low byte, and gives 5 like the plain I/O
  // error. For SQLite errors the code picks both.
  std::vector<Case> cases = {
      {"journal before the others",
       [](biome_probe_context& c) { c.journal_present = c.auxiliary_file_refused = c.write_path_refused = 1; }, 14, 2,
       "sqlite_journal_present"},
      {"auxiliary file", [](biome_probe_context& c) { c.auxiliary_file_refused = c.delete_path_refused = 1; }, 14, 2,
       "sqlite_auxiliary_file_refused"},
      {"write path", [](biome_probe_context& c) { c.write_path_refused = c.delete_path_refused = 1; }, 8, 2,
       "sqlite_write_path_refused"},
      {"delete path", [](biome_probe_context& c) { c.delete_path_refused = 1; }, 8, 2, "sqlite_delete_path_refused"},
      {"guard busy", guardOrigin("detail_a"), 5, 3, "detail_a"},
      {"guard locked", guardOrigin("detail_b"), 6, 3, "detail_b"},
      {"guard nomem", guardOrigin("detail_c"), 7, 5, "detail_c"},
      {"guard readonly", guardOrigin("d"), 8, 2, "d"},
      {"guard interrupt", guardOrigin("d"), 9, 2, "d"},
      {"guard ioerr", guardOrigin("d"), 10, 5, "d"},
      {"guard corrupt", guardOrigin("d"), 11, 2, "d"},
      {"guard notfound", guardOrigin("d"), 12, 2, "d"},
      {"guard full", guardOrigin("d"), 13, 5, "d"},
      {"guard schema code", guardOrigin("d"), 17, 2, "d"},
      {"guard extended ioerr", guardOrigin("d"), SQLITE_IOERR_READ, 5, "d"},
      {"guard without detail", guardOrigin(""), 1, 2, "guard_rejected"},
      {"busy", sqliteOrigin, SQLITE_BUSY, 3, "database_busy"},
      {"locked", sqliteOrigin, SQLITE_LOCKED_SHAREDCACHE, 3, "database_busy"},
      {"corrupt", sqliteOrigin, SQLITE_CORRUPT, 2, "corrupt_or_not_database"},
      {"not a database", sqliteOrigin, SQLITE_NOTADB, 2, "corrupt_or_not_database"},
      {"error", sqliteOrigin, SQLITE_ERROR, 2, "unsupported_schema_or_metadata"},
      {"interrupt", sqliteOrigin, SQLITE_INTERRUPT, 2, "unsupported_schema_or_metadata"},
      {"schema", sqliteOrigin, SQLITE_SCHEMA, 2, "unsupported_schema_or_metadata"},
      {"too big", sqliteOrigin, SQLITE_TOOBIG, 2, "unsupported_schema_or_metadata"},
      {"constraint", sqliteOrigin, SQLITE_CONSTRAINT, 2, "unsupported_schema_or_metadata"},
      {"mismatch", sqliteOrigin, SQLITE_MISMATCH, 2, "unsupported_schema_or_metadata"},
      {"nomem", sqliteOrigin, SQLITE_NOMEM, 5, "sqlite_io_failed"},
      {"ioerr read", sqliteOrigin, SQLITE_IOERR_READ, 5, "sqlite_io_failed"},
      {"full", sqliteOrigin, SQLITE_FULL, 5, "sqlite_io_failed"},
      {"readonly", sqliteOrigin, SQLITE_READONLY_CANTINIT, 2, "sqlite_readonly_state_unsupported"},
      {"cantopen", sqliteOrigin, SQLITE_CANTOPEN, 2, "sqlite_readonly_state_unsupported"},
      {"auth", sqliteOrigin, SQLITE_AUTH, 2, "sqlite_authorizer_denied"},
      {"misuse", sqliteOrigin, SQLITE_MISUSE, 5, "sqlite_operation_failed"},
      {"range", sqliteOrigin, SQLITE_RANGE, 5, "sqlite_operation_failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    biome_probe_context context = freshContext();
    c.set(context);
    // Both start at values that no row expects, so an outcome left unset fails the checks.
    int32_t status = 0;
    const char* name = nullptr;
    biome_probe_classify_failure(c.code, &context, &status, &name);
    EXPECT_EQ(status, c.status);
    EXPECT_STREQ(name, c.errorName);
  }
}

// --- Database URI -------------------------------------------------------------------------------

TEST(ProbeUri, PercentEncodesEverythingButPlainPathBytes) {
  struct Case {
    std::string path;
    std::string uri;
  };
  // Left bare, the ? in the third path would end the file name and let mode=rw be read as a
  // parameter, and # would start a fragment. Bytes are encoded one at a time, so the two bytes of
  // the accented letter give %C3%A9.
  const Case cases[] = {
      {"/Users/a/Library/Biome/sync/sync.db", "file:/Users/a/Library/Biome/sync/sync.db?mode=ro&readonly_shm=1"},
      {"/a b/x~y_z-1.db", "file:/a%20b/x~y_z-1.db?mode=ro&readonly_shm=1"},
      {"/q?mode=rw#f%/sync.db", "file:/q%3Fmode%3Drw%23f%25/sync.db?mode=ro&readonly_shm=1"},
      {"/caf\xC3\xA9/\x01", "file:/caf%C3%A9/%01?mode=ro&readonly_shm=1"},
  };
  for (const Case& c : cases) {
    char* uri = biome_probe_make_uri(c.path.c_str());
    ASSERT_NE(uri, nullptr);
    EXPECT_EQ(std::string(uri), c.uri);
    // A path byte takes at most three characters. The fixed parts, file: and the parameters, need
    // 29 bytes with the terminator, well within the 69 allowed for them.
    EXPECT_LE(strlen(uri) + 1, c.path.size() * 3 + 69);
    // The string comes from SQLite's allocator and has to go back to it, not to free.
    sqlite3_free(uri);
  }
}

TEST(ProbeUri, APathNeedingEscapesIsProbedThroughIt) {
  tessaloom::testing::TempDir dir;
  // Each special character would break a plain URI in its own way: ? and # would cut the path
  // short, mode=rw would ask for write access, and % would start an incomplete escape.
  std::filesystem::path folder = dir / "with space?&mode=rw#%";
  std::filesystem::create_directories(folder);
  tessaloom::testing::SyncDatabaseContents contents;
  contents.peers = tessaloom::testing::platform2Peers(1);
  tessaloom::testing::writeSyncDatabase(folder / "sync.db", contents);
  int database = ::open((folder / "sync.db").c_str(), O_RDONLY | O_CLOEXEC);
  int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Only the two descriptors are handed over, no path. Finding the one peer shows that the probe
  // arrived at the file inside this folder.
  ProbeOutcome outcome = SyncFolder::probeDescriptors(database, directory);
  ::close(database);
  ::close(directory);
  EXPECT_EQ(outcome.result->status, 0) << outcome.result->diagnostics;
  EXPECT_EQ(outcome.peers(), (std::vector<std::string>{"PEER-0000"}));
}

}  // namespace
}  // namespace tessaloom::probe::testing
