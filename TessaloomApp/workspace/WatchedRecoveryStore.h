// A recovery store that counts its changes, so that what the workspace derives from the
// store for a status query can be kept until the store changes instead of being read from
// the disk on every call. Every call that can change what is stored (save, saveInitialRead,
// augmentInitialRead, pruneInitialReads, recordWriteReceipt, resolveWriteReceipt) advances
// `generation`, whether it succeeds or throws; reads pass straight through and still read
// the disk afresh, so the Apply's own checks are unchanged.
//
// The count covers the changes made through this store only: it holds while this process
// is the folder's one writer, as the application is. The workspace model builds its
// Apply coordinator over one of these (WorkspaceReadStart.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "TessaloomLayout/stores/RecoverySnapshotRecords.h"

namespace tessaloom::workspace {

class WatchedRecoveryStore final : public stores::RecoverySnapshotStore {
 public:
  explicit WatchedRecoveryStore(std::unique_ptr<stores::RecoverySnapshotStore> store);

  // Advances with each change; never repeats within the process, even across stores.
  uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

  void save(const stores::LayoutRecoverySnapshot& snapshot) override;
  stores::LayoutRecoverySnapshot load(const model::DeviceLayoutIdentity& identity,
                                      const crypto::Uuid& snapshotID) override;
  std::vector<stores::LayoutRecoverySnapshot> snapshots(const model::DeviceLayoutIdentity& identity) override;
  stores::LayoutRecoverySnapshot saveInitialRead(const model::DeviceLayoutState& state, const std::string& captureID,
                                                 const std::optional<model::Bytes>& installedAppInventory) override;
  std::optional<stores::LayoutRecoverySnapshot> initialReadSnapshot(const model::DeviceLayoutIdentity& identity,
                                                                    const std::string& captureID) override;
  stores::LayoutRecoverySnapshot augmentInitialRead(const model::DeviceLayoutState& state, const std::string& captureID,
                                                    const model::Bytes& installedAppInventory) override;
  void pruneInitialReads(const model::DeviceLayoutIdentity& identity,
                         const std::set<std::string>& keptCaptureIDs) override;
  void recordWriteReceipt(const stores::LayoutRecoverySnapshot& snapshot) override;
  void resolveWriteReceipt(const stores::LayoutRecoverySnapshot& snapshot) override;
  std::vector<stores::LayoutWriteOperationReceipt> unresolvedWriteReceipts() override;
  std::vector<stores::LayoutWriteOperationReceipt> unsupersededWriteReceipts(
      const stores::LayoutRecoverySnapshot& initialRead) override;

 private:
  // Runs a changing call, advancing the generation after it however it ends.
  template <class Change>
  decltype(auto) changing(Change&& change);

  std::unique_ptr<stores::RecoverySnapshotStore> store_;
  std::atomic<uint64_t> generation_;
};

}  // namespace tessaloom::workspace
