// The usage ledger: usage records kept in one JSON file inside a private directory and
// merged with new records by fixed rules.
//
// Files in the ledger directory: "usage-ledger.json" (the store: {"schemaVersion": 1,
// "snapshot": ...}, compact, keys sorted, at most 64 MiB), ".usage-ledger.lock" (empty,
// created on first use, never removed) and ".usage-ledger.<UUID>.tmp" (exists only while
// a save runs). The directory is 0700 and owned by the effective user, files are 0600
// with one link; every path component and file is opened without following symbolic
// links. Threads are serialised by an in-process mutex, processes by flock on the lock
// file (taken while the mutex is held; readers take it exclusively too). A save writes a
// temporary file, fsyncs it, renames it over the store and fsyncs the directory.
//
// The ledger holds no descriptors and no records between calls: every call opens the
// directory, the lock file and the store afresh.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TessaloomLayout/activity/UsageLedgerRecords.h"
#include "platform/files/UniqueFd.h"

namespace tessaloom::activity {

class UsageLedger {
 public:
  // Whether the directory carries the backup-exclusion mark (the user extended attribute
  // kBackupExclusionAttribute).
  enum class BackupExclusionStatus { verified, unverified };

  // The store file's content.
  struct StoreFile {
    int64_t schemaVersion = 1;
    UsageLedgerSnapshot snapshot;
  };

  static constexpr const char* kStoreFileName = "usage-ledger.json";
  static constexpr const char* kLockFileName = ".usage-ledger.lock";
  static constexpr const char* kBackupExclusionAttribute = "user.tessaloom.backup-excluded";
  static constexpr size_t kMaximumStoreBytes = 64 * 1024 * 1024;

  // Touches nothing on disk. The path is kept standardised: "." components and empty
  // ones are dropped, ".." removes the component before it, no trailing slash.
  explicit UsageLedger(std::string directory);
  UsageLedger(const UsageLedger&) = delete;
  UsageLedger& operator=(const UsageLedger&) = delete;

  const std::string& directory() const { return directory_; }

  // unverified until a call has opened the directory; then the outcome of the latest
  // open's backup exclusion.
  BackupExclusionStatus backupExclusionStatus() const;

  // The stored content; empty when the directory or the store file does not exist.
  // Never creates the directory. Throws UsageLedgerError.
  UsageLedgerSnapshot snapshot();

  // Merges the records into the store (devices, then statuses, then app facts, then
  // events), creating the directory when missing, and saves when anything was inserted
  // or updated. Duplicates alone write nothing. Throws UsageLedgerError; after an error
  // the store is as it was (except when only the final directory fsync failed).
  UsageLedgerIngestionResult ingest(const std::vector<UsageDeviceIdentity>& devices,
                                    const std::vector<UsageSourceStatus>& sourceStatuses,
                                    const std::vector<UsageAppFact>& apps, const std::vector<UsageEvent>& events);

  // ---- Ingestion rules (pure) ----
  //
  // Each merge validates the incoming records one by one, in order, against the list as
  // it grows (so a batch may hold its own duplicates, updates and contradictions), adds
  // to the counters of `counters` and replaces `list` with the merged list only when it
  // succeeds. Text keys compare by canonical equivalence and are never trimmed.

  // Throws invalidDeviceIdentity or conflictingDeviceIdentity.
  static void mergeDevices(const std::vector<UsageDeviceIdentity>& incoming, std::vector<UsageDeviceIdentity>& list,
                           UsageLedgerIngestionResult& counters);
  // `devices`: the merged device list. Throws invalidSourceStatus or conflictingSourceStatus.
  static void mergeSourceStatuses(const std::vector<UsageSourceStatus>& incoming, std::vector<UsageSourceStatus>& list,
                                  const std::vector<UsageDeviceIdentity>& devices,
                                  UsageLedgerIngestionResult& counters);
  // Throws invalidAppFact or conflictingAppFact.
  static void mergeAppFacts(const std::vector<UsageAppFact>& incoming, std::vector<UsageAppFact>& list,
                            const std::vector<UsageDeviceIdentity>& devices, UsageLedgerIngestionResult& counters);
  // Throws invalidEvent or conflictingEvent.
  static void mergeEvents(const std::vector<UsageEvent>& incoming, std::vector<UsageEvent>& list,
                          const std::vector<UsageDeviceIdentity>& devices, UsageLedgerIngestionResult& counters);

  // Merges the stored lists into empty ones; any merge error, or any record dropped as a
  // duplicate or a superseded status, throws corruptStore.
  static void checkStoredContent(const UsageLedgerSnapshot& stored);

  // Devices by id; statuses by source, deviceID; app facts by deviceID, bundleIdentifier,
  // source, observedAt, appInstanceID; events by startedAt, source, deviceID,
  // sourceEventID. Ascending, text by code point, an absent text as "".
  static void sortCanonically(UsageLedgerSnapshot& snapshot);

 private:
  files::UniqueFd openDirectory(bool create);  // invalid descriptor: missing (create off)
  void applyBackupExclusion(int directoryFd);
  UsageLedgerSnapshot loadStoreFile(int directoryFd);
  void saveStoreFile(const UsageLedgerSnapshot& snapshot, int directoryFd);

  std::string directory_;
  mutable std::mutex accessLock_;
  BackupExclusionStatus backupExclusionStatusStorage_ = BackupExclusionStatus::unverified;
};

const char* rawValue(UsageLedger::BackupExclusionStatus status);

// The store file's text: compact, keys sorted. Throws UsageLedgerError(storageUnavailable)
// when the records cannot be encoded (text that is not UTF-8).
std::string encodeUsageLedgerStoreFile(const UsageLedger::StoreFile& store);
// Throws UsageLedgerError: corruptStore when the text is not a store file,
// unsupportedSchemaVersion when it names a version other than 1. The content is not
// checked here.
UsageLedger::StoreFile decodeUsageLedgerStoreFile(std::string_view text);

}  // namespace tessaloom::activity
