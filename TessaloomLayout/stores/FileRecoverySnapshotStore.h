// The recovery snapshot store on local disk.
//
// Below the root:
//   <snapshot ID>.operation      write receipt (JSON, at most 1024 bytes)
//   <snapshot ID>.resolved       resolution marker, a copy of the receipt
//   <device namespace>/          one directory per phone (mode 0700)
//     <snapshot ID>.json         checksummed snapshot envelope (at most 64 MiB)
//     <capture digest>.initial   initial-Read reference (at most 4 MiB)
//   .tmp-<UUID>                  a write in progress, in the directory of its target
//
// Every path is opened from "/" one component at a time without following a symbolic
// link. The root and the device directories must be owned by the effective user with
// mode 0700, every file it reads or replaces a regular file owned by the effective user
// with mode 0600 and one link, and the root must not be on a network file system. New
// files are written to a temporary, flushed, renamed to their name without replacing
// anything (renameat2 with RENAME_NOREPLACE; where the file system lacks it, linked to
// the name and then unlinked) and the directory is flushed. The store holds no lock and
// no state: concurrent writers are kept apart by exclusive creation, renames that never
// replace and atomic renames.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/stores/RecoverySnapshotRecords.h"
#include "platform/crypto/Uuid.h"
#include "platform/files/UniqueFd.h"

namespace tessaloom::stores {

class FileRecoverySnapshotStore final : public RecoverySnapshotStore {
 public:
  // The type of the file system an open descriptor lives on (`f_type` of fstatfs, low
  // 32 bits), or none when the query fails.
  using FileSystemTypeQuery = std::function<std::optional<uint32_t>(int fd)>;

  static constexpr size_t kMaxSnapshotBytes = 64 * 1024 * 1024;  // payload, envelope and file
  static constexpr size_t kMaxReferenceBytes = 4 * 1024 * 1024;  // initial-Read reference
  static constexpr size_t kMaxReceiptBytes = 1024;               // receipt and marker
  static constexpr size_t kMaxCaptureIDBytes = 1024;
  static constexpr size_t kMaxInventoryBytes = 16 * 1024 * 1024;
  // A temporary untouched for this long belongs to a write that was interrupted; the
  // next write into its directory (or a save, for the root) removes it.
  static constexpr std::chrono::seconds kStaleTemporaryAge{10 * 60};

  // Only stores the path; nothing touches the disk until an operation runs.
  explicit FileRecoverySnapshotStore(std::filesystem::path root,
                                     FileSystemTypeQuery fileSystemType = queryFileSystemType);

  const std::filesystem::path& root() const { return root_; }

  void save(const LayoutRecoverySnapshot& snapshot) override;
  LayoutRecoverySnapshot load(const model::DeviceLayoutIdentity& identity, const crypto::Uuid& snapshotID) override;
  std::vector<LayoutRecoverySnapshot> snapshots(const model::DeviceLayoutIdentity& identity) override;

  LayoutRecoverySnapshot saveInitialRead(const model::DeviceLayoutState& state, const std::string& captureID,
                                         const std::optional<model::Bytes>& installedAppInventory) override;
  std::optional<LayoutRecoverySnapshot> initialReadSnapshot(const model::DeviceLayoutIdentity& identity,
                                                            const std::string& captureID) override;
  LayoutRecoverySnapshot augmentInitialRead(const model::DeviceLayoutState& state, const std::string& captureID,
                                            const model::Bytes& installedAppInventory) override;
  void pruneInitialReads(const model::DeviceLayoutIdentity& identity,
                         const std::set<std::string>& keptCaptureIDs) override;

  void recordWriteReceipt(const LayoutRecoverySnapshot& snapshot) override;
  void resolveWriteReceipt(const LayoutRecoverySnapshot& snapshot) override;
  std::vector<LayoutWriteOperationReceipt> unresolvedWriteReceipts() override;
  std::vector<LayoutWriteOperationReceipt> unsupersededWriteReceipts(
      const LayoutRecoverySnapshot& initialRead) override;

  // --- Checks and derived names ---

  // fstatfs of the descriptor.
  static std::optional<uint32_t> queryFileSystemType(int fd);
  // NFS, SMB/CIFS, SMB2, AFS, Coda, NCP, 9P and Ceph.
  static bool isNetworkFileSystem(uint32_t fileSystemType);

  // invalidIdentity unless each string is non-empty and at most 1024 UTF-8 bytes.
  static void validateIdentity(const model::DeviceLayoutIdentity& identity);
  // invalidCaptureID unless non-empty and at most 1024 UTF-8 bytes.
  static void validateCaptureID(const std::string& captureID);
  // The checks every snapshot passes before it is written and after it is read.
  static void validateSnapshot(const LayoutRecoverySnapshot& snapshot);
  // Whether the bytes parse as a binary or XML property list (bounded parse).
  static bool isPropertyList(const model::Bytes& bytes);
  static std::string deviceNamespace(const model::DeviceLayoutIdentity& identity);
  // A name-based (version 5) UUID of the phone and the capture: the same in every run.
  static crypto::Uuid initialReadSnapshotID(const model::DeviceLayoutIdentity& identity, const std::string& captureID);
  // SHA-256 of the capture ID as 64 lower-case hexadecimal digits, followed by ".initial".
  static std::string initialReadReferenceName(const std::string& captureID);

  // --- The file layer; every descriptor is closed on every path ---

  // The root directory, or none when it (or a directory above it) does not exist and
  // `create` is false. Only the root itself is ever created.
  std::optional<files::UniqueFd> openRoot(bool create) const;
  // The device's directory inside the root, or none when missing and `create` is false.
  static std::optional<files::UniqueFd> openDeviceDirectory(int rootFd, const model::DeviceLayoutIdentity& identity,
                                                            bool create);
  // The whole content of a private file, of 1 to maxBytes bytes.
  static std::vector<uint8_t> readPrivateFile(const std::string& name, int directory, size_t maxBytes);
  // Writes a new file, put in place whole; snapshotAlreadyExists when the name is taken.
  static void createPrivateFile(std::span<const uint8_t> data, const std::string& name, int directory);
  // Replaces an existing private file in one step; snapshotNotFound when it is missing.
  static void replacePrivateFile(std::span<const uint8_t> data, const std::string& name, int directory);
  // Succeeds only when nothing of that name exists.
  static void requireNameAbsent(const std::string& name, int directory);
  // The names in the directory, sorted ascending; ioFailure when it cannot be listed.
  static std::vector<std::string> listDirectory(int directory);
  // Removes the private ".tmp-<UUID>" files of the directory left by writes that were
  // interrupted: those untouched for at least kStaleTemporaryAge, and at once those with
  // a second link (the other one is a complete record). Reports nothing.
  static void removeStaleTemporaryFiles(int directory);

  // --- Snapshot files ---

  // The envelope of a validated snapshot, as `save` stores it: JSON with sorted keys.
  static std::string encodeSnapshotEnvelope(const LayoutRecoverySnapshot& snapshot);
  // Reads, verifies, decodes and validates "<id>.json" of a device directory.
  static LayoutRecoverySnapshot readSnapshotFile(const crypto::Uuid& id, int directory);

  // --- Initial-Read references ---

  struct InitialReadReferencePayload {
    uint8_t schemaVersion = 2;  // 1 without a superseded list, 2 with one
    std::vector<uint8_t> captureIDDigest;
    crypto::Uuid snapshotID;
    std::optional<std::vector<crypto::Uuid>> supersededOperationIDs;

    bool operator==(const InitialReadReferencePayload&) const = default;
  };

  static InitialReadReferencePayload readInitialReadReference(const std::string& captureID, int directory);
  void writeInitialReadReference(const crypto::Uuid& snapshotID, const model::DeviceLayoutIdentity& identity,
                                 const std::string& captureID,
                                 const std::vector<crypto::Uuid>& supersededOperationIDs) const;

  // --- Write receipts ---

  static LayoutWriteOperationReceipt readWriteReceipt(const crypto::Uuid& snapshotID, int root);

 private:
  // The root, or throws `missing` when it does not exist.
  files::UniqueFd requireRoot(RecoverySnapshotStoreError::Case missing) const;

  std::filesystem::path root_;
  FileSystemTypeQuery fileSystemType_;
};

}  // namespace tessaloom::stores
