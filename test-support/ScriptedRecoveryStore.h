// A recovery snapshot store for the recovery coordinator's tests: every operation goes to
// a real FileRecoverySnapshotStore (by default rooted in a private temporary folder, so
// nothing is kept in memory), is logged, and can be made to fail or, for `load`, to answer
// an altered snapshot.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/stores/FileRecoverySnapshotStore.h"
#include "TessaloomLayout/stores/RecoverySnapshotRecords.h"
#include "test-support/RecoveryStoreFixtures.h"

namespace tessaloom::testing {

class ScriptedRecoveryStore final : public stores::RecoverySnapshotStore {
 public:
  enum class Operation {
    save,
    load,
    snapshots,
    saveInitialRead,
    initialReadSnapshot,
    augmentInitialRead,
    pruneInitialReads,
    recordWriteReceipt,
    resolveWriteReceipt,
    unresolvedWriteReceipts,
    unsupersededWriteReceipts,
  };

  // A store over a new root inside a private temporary folder, removed with the store.
  ScriptedRecoveryStore();
  // A store over `root` (another store may share it).
  explicit ScriptedRecoveryStore(std::filesystem::path root);

  const std::filesystem::path& root() const { return inner_.root(); }
  // The real store underneath, to set up or inspect the disk without logging.
  stores::FileRecoverySnapshotStore& inner() { return inner_; }

  // --- Injected failures ---

  // Makes the `nthCall`-th call (counted from 1 over the store's life) of `operation`
  // throw `error`, or every call from now on when `nthCall` is none. The call is logged;
  // it throws before the real store runs, or after it ran when `afterOperation` is true.
  void failOn(Operation operation, std::exception_ptr error, std::optional<int> nthCall = std::nullopt,
              bool afterOperation = false);
  void failOn(Operation operation, stores::RecoverySnapshotStoreError::Case errorCase,
              std::optional<int> nthCall = std::nullopt, bool afterOperation = false);
  // Removes every injected failure of `operation`.
  void clearFailures(Operation operation);

  // Applied to every snapshot `load` answers (e.g. to give it another createdAt).
  std::function<stores::LayoutRecoverySnapshot(stores::LayoutRecoverySnapshot)> alterLoad;

  // --- The log ---

  // One entry per call, in order: "save <id>", "load <id>", "snapshots",
  // "saveInitialRead <captureID>", "initialReadSnapshot <captureID>",
  // "augmentInitialRead <captureID>", "pruneInitialReads", "recordWriteReceipt <id>",
  // "resolveWriteReceipt <id>", "unresolvedWriteReceipts", "unsupersededWriteReceipts <id>";
  // ids as canonical UUID text.
  std::vector<std::string> calls;
  // The entries of `calls` that begin with `prefix` (e.g. "resolveWriteReceipt").
  std::vector<std::string> callsTo(const std::string& prefix) const;

  // --- RecoverySnapshotStore ---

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
  struct Failure {
    std::exception_ptr error;
    std::optional<int> nthCall;
    bool afterOperation = false;
  };

  // Logs the call and runs `body` between the injected failures.
  template <class F>
  auto call(Operation operation, std::string entry, F&& body);

  std::unique_ptr<RecoveryStoreRoot> ownRoot_;
  stores::FileRecoverySnapshotStore inner_;
  std::map<Operation, std::vector<Failure>> failures_;
  std::map<Operation, int> callCounts_;
};

}  // namespace tessaloom::testing
