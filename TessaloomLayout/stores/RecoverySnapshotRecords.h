// The records of the recovery snapshot store, its one error type, and the store's
// interface as the Apply recovery coordinator and the workspace hold it.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/model/Shared.h"
#include "platform/crypto/Uuid.h"
#include "platform/errors/DomainError.h"

namespace tessaloom::stores {

// Why a snapshot was taken; coded as its raw string ("beforeApply", ...).
enum class LayoutRecoverySnapshotPurpose {
  beforeApply,    // the phone's state read right before a write
  beforeRestore,  // the phone's state read right before an earlier layout is restored
  initialRead,    // the first accepted Read of a capture, kept as the target of recovery
};

std::string_view rawValue(LayoutRecoverySnapshotPurpose purpose) noexcept;
std::optional<LayoutRecoverySnapshotPurpose> layoutRecoverySnapshotPurpose(std::string_view rawValue) noexcept;

struct LayoutRecoverySnapshot {
  crypto::Uuid id;       // names the snapshot's file
  double createdAt = 0;  // seconds since 2001-01-01T00:00:00Z
  model::DeviceLayoutState original;
  std::optional<LayoutRecoverySnapshotPurpose> purpose;  // absent in snapshots written without one
  std::optional<std::string> captureID;                  // present exactly for initial Reads
  std::optional<model::Bytes> installedAppInventory;     // a property list; initial Reads only

  // Field-wise; an absent optional equals only an absent one.
  bool operator==(const LayoutRecoverySnapshot&) const = default;
};

// A durable mark that a write started from the stored snapshot `snapshotID`.
struct LayoutWriteOperationReceipt {
  crypto::Uuid snapshotID;
  std::string deviceNamespace;  // 64 lower-case hexadecimal digits

  bool operator==(const LayoutWriteOperationReceipt&) const = default;
};

// Decoding a record stops at the first key that is missing or of the wrong form;
// `key()` names it ("purpose", "original.identity.osBuild").
class RecoveryRecordDecodeError : public DomainError<> {
 public:
  explicit RecoveryRecordDecodeError(std::string key);
  const std::string& key() const { return key_; }
  // Names the key in a sentence: The recovery record could not be read at "<key>".
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::string description_;
  std::string key_;
};

// JSON objects keyed by the field names. The UUIDs are canonical upper-case strings,
// `createdAt` a number, the inventory standard Base64; absent optionals are left out.
// Decoding requires the non-optional keys, takes a missing or null optional as
// absent, ignores unknown keys, and refuses a purpose other than the three raw values.
nlohmann::json toJson(const LayoutRecoverySnapshot& snapshot);
nlohmann::json toJson(const LayoutWriteOperationReceipt& receipt);
LayoutRecoverySnapshot layoutRecoverySnapshotFromJson(const nlohmann::json& json);
LayoutWriteOperationReceipt layoutWriteOperationReceiptFromJson(const nlohmann::json& json);

enum class RecoverySnapshotStoreErrorCase {
  invalidIdentity,
  invalidSnapshot,
  invalidRoot,
  symlinkDetected,
  privateDirectoryRequired,
  privateFileRequired,
  nonLocalStorage,
  invalidCaptureID,
  snapshotTooLarge,
  snapshotAlreadyExists,
  snapshotNotFound,
  initialReadUnavailableForAugmentation,
  corruptSnapshot,
  wrongDevice,
  ioFailure,
};

// The only error the store throws. `what()` is the sentence shown to the owner.
struct RecoverySnapshotStoreError : DomainError<RecoverySnapshotStoreErrorCase> {
  explicit RecoverySnapshotStoreError(Case errorCase) : DomainError(errorCase) {}

  static const char* description(Case errorCase) noexcept;
  const char* what() const noexcept override { return description(errorCase()); }

  bool operator==(const RecoverySnapshotStoreError& other) const noexcept { return errorCase() == other.errorCase(); }
};

// The recovery snapshot store. Every operation reads the disk afresh and keeps nothing
// in memory between calls; every failure is a RecoverySnapshotStoreError.
class RecoverySnapshotStore {
 public:
  virtual ~RecoverySnapshotStore() = default;

  // Stores a new snapshot under the identity of its `original` state; never replaces one.
  virtual void save(const LayoutRecoverySnapshot& snapshot) = 0;
  virtual LayoutRecoverySnapshot load(const model::DeviceLayoutIdentity& identity, const crypto::Uuid& snapshotID) = 0;
  // The identity's snapshots, oldest first.
  virtual std::vector<LayoutRecoverySnapshot> snapshots(const model::DeviceLayoutIdentity& identity) = 0;

  // The retained initial Read of the capture, created when there is none yet.
  virtual LayoutRecoverySnapshot saveInitialRead(const model::DeviceLayoutState& state, const std::string& captureID,
                                                 const std::optional<model::Bytes>& installedAppInventory) = 0;
  virtual std::optional<LayoutRecoverySnapshot> initialReadSnapshot(const model::DeviceLayoutIdentity& identity,
                                                                    const std::string& captureID) = 0;
  // The retained initial Read with the inventory added.
  virtual LayoutRecoverySnapshot augmentInitialRead(const model::DeviceLayoutState& state, const std::string& captureID,
                                                    const model::Bytes& installedAppInventory) = 0;
  // Removes the initial Reads of every capture of the phone not in `keptCaptureIDs`.
  virtual void pruneInitialReads(const model::DeviceLayoutIdentity& identity,
                                 const std::set<std::string>& keptCaptureIDs) = 0;

  // Marks a write starting from this stored snapshot as begun, then as settled.
  virtual void recordWriteReceipt(const LayoutRecoverySnapshot& snapshot) = 0;
  virtual void resolveWriteReceipt(const LayoutRecoverySnapshot& snapshot) = 0;
  // The receipts of all phones without a resolution, in file-name order.
  virtual std::vector<LayoutWriteOperationReceipt> unresolvedWriteReceipts() = 0;
  // The unresolved receipts of the initial Read's phone that its reference does not
  // list as superseded.
  virtual std::vector<LayoutWriteOperationReceipt> unsupersededWriteReceipts(
      const LayoutRecoverySnapshot& initialRead) = 0;
};

}  // namespace tessaloom::stores

template <>
struct std::hash<tessaloom::stores::RecoverySnapshotStoreError> {
  size_t operator()(const tessaloom::stores::RecoverySnapshotStoreError& error) const noexcept {
    return std::hash<tessaloom::stores::RecoverySnapshotStoreError::Case>{}(error.errorCase());
  }
};
