// Sync databases of an activity store for tests and benchmarks: the DevicePeer table with
// its peers and platforms, and the CKRecord and CRDTLocation tables that hold each peer's
// AppLaunch record metadata, written with SQLite in the rollback-journal mode.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tessaloom::testing {

struct SyncPeerRow {
  std::string deviceIdentifier;
  int64_t platform = 2;
};

// One CKRecord row, in a CRDTLocation row of its own (site, day).
struct SyncMetadataRow {
  std::string site;  // the peer's device identifier
  int64_t day = 0;
  std::vector<uint8_t> recordMetadata;
  std::string streamIdentifier = "AppLaunch";
};

struct SyncDatabaseContents {
  std::vector<SyncPeerRow> peers;
  std::vector<SyncMetadataRow> metadata;
  bool recordTables = true;  // write CKRecord and CRDTLocation
};

// The tables as this system reads them:
//   DevicePeer(id INTEGER PRIMARY KEY, device_identifier TEXT, platform INTEGER, name TEXT)
//   CRDTLocation(id INTEGER PRIMARY KEY, site TEXT, day INTEGER)
//   CKRecord(id INTEGER PRIMARY KEY, record_name TEXT, stream_identifier TEXT, location_id INTEGER,
//            record_metadata BLOB)
extern const char* const kSyncDevicePeerTable;
extern const char* const kSyncRecordTables;

// Platform-2 peers "PEER-0000", "PEER-0001", ...
std::vector<SyncPeerRow> platform2Peers(int count);

// Writes the database at `databaseFile` (replacing one that exists), creating its folder.
void writeSyncDatabase(const std::filesystem::path& databaseFile, const SyncDatabaseContents& contents);

// Runs SQL on the database, creating it when missing: for schemas the contents cannot say.
void executeSyncDatabaseSql(const std::filesystem::path& databaseFile, const std::string& sql);

// A store for benchmarks: `peerCount` platform-2 peers, one CRDTLocation row per peer and day
// over `days` days, and `recordCount` CKRecord rows spread over them, one in four of the
// AppLaunch stream, each with `blobBytes` bytes of metadata. The metadata query scans every
// CKRecord row once per peer.
struct LargeSyncDatabase {
  int peerCount = 4;
  int days = 365;
  int64_t recordCount = 10'000;
  int blobBytes = 256;
};
void writeLargeSyncDatabase(const std::filesystem::path& databaseFile, const LargeSyncDatabase& shape);

}  // namespace tessaloom::testing
