/*
 * Writes SQLite files holding the sync tables, either from rows a test lists or in bulk from a few
 * counts. Both writers clear the old file, open a connection, create the tables and insert through
 * prepared statements inside one transaction. Tables must exist before a statement on them is
 * prepared, and each location row goes in before the records that refer to it. Failures surface as
 * std::runtime_error.
 */
#include "test-support/SyncDatabaseFixtures.h"

#include <sqlite3.h>
#include <stdio.h>

#include <stdexcept>

namespace tessaloom::testing {

const char* const kSyncDevicePeerTable =
    "CREATE TABLE DevicePeer (id INTEGER PRIMARY KEY, device_identifier TEXT, platform INTEGER, name TEXT);";
const char* const kSyncRecordTables =
    "CREATE TABLE CRDTLocation (id INTEGER PRIMARY KEY, site TEXT NOT NULL, day INTEGER NOT NULL);"
    "CREATE TABLE CKRecord (id INTEGER PRIMARY KEY, record_name TEXT, stream_identifier TEXT NOT NULL,"
    " location_id INTEGER NOT NULL, record_metadata BLOB);";

namespace {

class Database {
 public:
  explicit Database(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
      // SQLite can hand back a connection even when opening fails, and the destructor doesn't run
      // for a constructor that throws, so it is closed here. The message is copied first because
      // it belongs to the connection.
      sqlite3_close(db_);
      throw std::runtime_error("open " + file.string() + ": " + message);
    }
  }
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error != nullptr ? error : "unknown error";
      // SQLite allocated this text, so it is released with SQLite's own function, after the copy.
      sqlite3_free(error);
      throw std::runtime_error("sql: " + message);
    }
  }

  // Compiles one statement, which the caller must finalize; the fixtures wrap it in Statement for
  // that.
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr));
    return statement;
  }

  void check(int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
      throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
    }
  }

  // Steps a statement that returns no rows, then resets it for its next bindings.
  void run(sqlite3_stmt* statement) {
    int rc = sqlite3_step(statement);
    // The step's result is already in rc, so the statement can be made ready again before it is
    // judged. Clearing sets every parameter to NULL, so a value can't carry over from one row to
    // the next.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
  }

  // Both `id` columns filled this way are INTEGER PRIMARY KEY, which SQLite makes the rowid
  // itself, so this is the id of the row just inserted.
  int64_t lastRowid() const { return sqlite3_last_insert_rowid(db_); }

 private:
  sqlite3* db_ = nullptr;
};

// Finalizes its statement at the end of the scope. Declare it after the Database, so that it is
// destroyed first: sqlite3_close refuses to close a connection that still has open statements.
struct Statement {
  sqlite3_stmt* statement;
  ~Statement() { sqlite3_finalize(statement); }
};

void freshDatabaseFile(const std::filesystem::path& databaseFile) {
  std::filesystem::create_directories(databaseFile.parent_path());
  std::error_code ec;
  // The side files go too, since SQLite could otherwise apply an old journal or log to the new
  // database.
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    std::filesystem::remove(databaseFile.string() + suffix, ec);
  }
}

void bindText(sqlite3_stmt* statement, int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so callers may pass a temporary. Parameter
  // indexes start at 1.
  sqlite3_bind_text(statement, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

}  // namespace

std::vector<SyncPeerRow> platform2Peers(int count) {
  std::vector<SyncPeerRow> peers;
  for (int i = 0; i < count; ++i) {
    char token[32];
    // Pads to at least four digits: 7 gives PEER-0007, while 10000 gives PEER-10000, so text order
    // follows number order only below 10000.
    snprintf(token, sizeof(token), "PEER-%04d", i);
    peers.push_back({token});
  }
  return peers;
}

void writeSyncDatabase(const std::filesystem::path& databaseFile, const SyncDatabaseContents& contents) {
  freshDatabaseFile(databaseFile);
  Database db(databaseFile);
  // One transaction covers tables and rows. If an insert throws, closing the connection rolls all
  // of it back.
  db.exec("BEGIN");
  db.exec(kSyncDevicePeerTable);
  if (contents.recordTables) db.exec(kSyncRecordTables);

  Statement peer{db.prepare("INSERT INTO DevicePeer (device_identifier, platform, name) VALUES (?, ?, 'peer')")};
  for (const SyncPeerRow& row : contents.peers) {
    bindText(peer.statement, 1, row.deviceIdentifier);
    sqlite3_bind_int64(peer.statement, 2, row.platform);
    db.run(peer.statement);
  }

  // Without the record tables, any metadata rows in the contents are ignored.
  if (contents.recordTables) {
    Statement location{db.prepare("INSERT INTO CRDTLocation (site, day) VALUES (?, ?)")};
    Statement record{db.prepare(
        "INSERT INTO CKRecord (record_name, stream_identifier, location_id, record_metadata) VALUES (?, ?, ?, ?)")};
    int number = 0;
    for (const SyncMetadataRow& row : contents.metadata) {
      bindText(location.statement, 1, row.site);
      sqlite3_bind_int64(location.statement, 2, row.day);
      db.run(location.statement);
      bindText(record.statement, 1, "record-" + std::to_string(number++));
      bindText(record.statement, 2, row.streamIdentifier);
      // Read after the location insert and before the record insert, which would replace it with
      // the record's own id.
      sqlite3_bind_int64(record.statement, 3, db.lastRowid());
      sqlite3_bind_blob(record.statement, 4, row.recordMetadata.data(), int(row.recordMetadata.size()),
                        SQLITE_TRANSIENT);
      db.run(record.statement);
    }
  }
  db.exec("COMMIT");
}

void executeSyncDatabaseSql(const std::filesystem::path& databaseFile, const std::string& sql) {
  std::filesystem::create_directories(databaseFile.parent_path());
  Database db(databaseFile);
  // No transaction is opened here, so unless the SQL begins one, statements before a failing one
  // keep their effect.
  db.exec(sql);
}

void writeLargeSyncDatabase(const std::filesystem::path& databaseFile, const LargeSyncDatabase& shape) {
  freshDatabaseFile(databaseFile);
  Database db(databaseFile);
  // Trades rollback for speed, so a failure can leave a partly written file. Both settings come
  // before BEGIN because SQLite doesn't change them inside a transaction, and neither is stored in
  // the file.
  db.exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN");
  db.exec(kSyncDevicePeerTable);
  db.exec(kSyncRecordTables);

  std::vector<SyncPeerRow> peers = platform2Peers(shape.peerCount);
  Statement peer{db.prepare("INSERT INTO DevicePeer (device_identifier, platform, name) VALUES (?, 2, 'peer')")};
  for (const SyncPeerRow& row : peers) {
    bindText(peer.statement, 1, row.deviceIdentifier);
    db.run(peer.statement);
  }
  Statement location{db.prepare("INSERT INTO CRDTLocation (site, day) VALUES (?, ?)")};
  for (const SyncPeerRow& row : peers) {
    // Ids run by peer, then day, from 1: with 365 days, the second peer's first day gets id 366.
    for (int day = 0; day < shape.days; ++day) {
      bindText(location.statement, 1, row.deviceIdentifier);
      sqlite3_bind_int64(location.statement, 2, 19'000 + day);
      db.run(location.statement);
    }
  }

  static const char* const kStreams[] = {"AppLaunch", "App.InFocus", "Notification", "Safari.History"};
  // Must be above zero when there are records to write, because it is the divisor that picks their
  // location.
  const int64_t locations = int64_t(shape.peerCount) * shape.days;
  std::vector<uint8_t> blob(size_t(shape.blobBytes));
  uint64_t random = 0x9E3779B97F4A7C15ull;
  Statement record{db.prepare(
      "INSERT INTO CKRecord (record_name, stream_identifier, location_id, record_metadata) VALUES (?, ?, ?, ?)")};
  for (int64_t i = 0; i < shape.recordCount; ++i) {
    // A xorshift step from a fixed, nonzero seed: the same shape gives the same rows on each run.
    random ^= random << 13, random ^= random >> 7, random ^= random << 17;
    // Byte b mixes byte b % 8 of the random number with b itself, so the eight bytes don't simply
    // repeat: b = 9 takes bits 8 to 15 and flips them with 9.
    for (size_t b = 0; b < blob.size(); ++b) blob[b] = uint8_t(random >> ((b % 8) * 8)) ^ uint8_t(b);
    bindText(record.statement, 1, "record-" + std::to_string(i));
    // The names are literals that outlive the statement, so no copy is needed, unlike the blob
    // that each round overwrites.
    sqlite3_bind_text(record.statement, 2, kStreams[i % 4], -1, SQLITE_STATIC);
    // Gives an id from 1 to `locations`, which is 1 to 1460 for 4 peers and 365 days.
    sqlite3_bind_int64(record.statement, 3, 1 + int64_t(random % uint64_t(locations)));
    sqlite3_bind_blob(record.statement, 4, blob.data(), int(blob.size()), SQLITE_TRANSIENT);
    db.run(record.statement);
  }
  db.exec("COMMIT");
}

}  // namespace tessaloom::testing
