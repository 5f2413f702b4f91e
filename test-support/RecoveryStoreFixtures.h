// Small recovery-store fixtures: phones, states whose bytes are real property lists,
// snapshots, and a store root in a private temporary folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "TessaloomLayout/stores/FileRecoverySnapshotStore.h"
#include "TessaloomLayout/stores/RecoverySnapshotRecords.h"
#include "test-support/TempDir.h"

namespace tessaloom::testing {

model::DeviceLayoutIdentity recoveryIdentity(const std::string& identifier = "00008110-001A2B3C4D5E801E");

// A small binary property list (a dictionary holding `marker`).
model::Bytes propertyListBytes(const std::string& marker);

// A binary property list of about `bytes` bytes (a dictionary holding one data value).
model::Bytes propertyListOfSize(size_t bytes);

// Icon state and metrics are small binary property lists; observed at `observedAt`.
model::DeviceLayoutState recoveryState(const model::DeviceLayoutIdentity& identity = recoveryIdentity(),
                                       double observedAt = 730000000.25);

// A snapshot of `state` with a fresh random ID, made at `createdAt`.
stores::LayoutRecoverySnapshot recoverySnapshot(
    const model::DeviceLayoutState& state = recoveryState(),
    std::optional<stores::LayoutRecoverySnapshotPurpose> purpose = stores::LayoutRecoverySnapshotPurpose::beforeApply,
    double createdAt = 730000100.5);

// A store root that does not exist yet, inside a private temporary folder reached
// without symbolic links.
class RecoveryStoreRoot {
 public:
  RecoveryStoreRoot();
  const std::filesystem::path& folder() const { return folder_; }  // the root's parent
  const std::filesystem::path& path() const { return path_; }
  stores::FileRecoverySnapshotStore store() const { return stores::FileRecoverySnapshotStore(path_); }
  // The device directory of an identity below the root.
  std::filesystem::path deviceDirectory(const model::DeviceLayoutIdentity& identity = recoveryIdentity()) const;

 private:
  TempDir temp_;
  std::filesystem::path folder_;
  std::filesystem::path path_;
};

// Sets a file's access and modification times `seconds` into the past, without
// following a final symbolic link.
void ageFile(const std::filesystem::path& path, long seconds);

}  // namespace tessaloom::testing
