/*
 * Sends the store operations through one wrapper, call(), to a file-backed store, so logging,
 * counting and injected failures follow the same rules whatever the operation. Each override gives
 * call() its Operation key, a log entry and a lambda that runs the real store. Failures and call
 * counts are kept per Operation, while the log is one list across all operations. Work done
 * through inner() goes around the wrapper, so it neither appears in the log nor moves a count.
 */
#include "test-support/ScriptedRecoveryStore.h"

#include <algorithm>
#include <iterator>
#include <type_traits>
#include <utility>

namespace tessaloom::testing {

using stores::LayoutRecoverySnapshot;
using stores::LayoutWriteOperationReceipt;

// ownRoot_ is declared before inner_, so the folder's path is ready when inner_ needs it, and
// inner_ is destroyed first.
ScriptedRecoveryStore::ScriptedRecoveryStore()
    : ownRoot_(std::make_unique<RecoveryStoreRoot>()), inner_(ownRoot_->path()) {}

// ownRoot_ stays null here, so destroying this store leaves the caller's folder in place.
ScriptedRecoveryStore::ScriptedRecoveryStore(std::filesystem::path root) : inner_(std::move(root)) {}

void ScriptedRecoveryStore::failOn(Operation operation, std::exception_ptr error, std::optional<int> nthCall,
                                   bool afterOperation) {
  // Failures add up rather than replace each other; when several fit the same call, the one added
  // first is thrown.
  failures_[operation].push_back({std::move(error), nthCall, afterOperation});
}

void ScriptedRecoveryStore::failOn(Operation operation, stores::RecoverySnapshotStoreError::Case errorCase,
                                   std::optional<int> nthCall, bool afterOperation) {
  failOn(operation, std::make_exception_ptr(stores::RecoverySnapshotStoreError(errorCase)), nthCall, afterOperation);
}

// The call count is kept, so an nthCall given afterwards still counts the calls made before.
void ScriptedRecoveryStore::clearFailures(Operation operation) { failures_.erase(operation); }

std::vector<std::string> ScriptedRecoveryStore::callsTo(const std::string& prefix) const {
  std::vector<std::string> matching;
  // This is a plain text prefix: "save" also picks up the "saveInitialRead" entries, while "save "
  // with its space gives the save calls alone.
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(matching),
               [&](const std::string& entry) { return entry.starts_with(prefix); });
  return matching;
}

// The return type is deduced, so this definition must stand above the overrides that use it.
template <class F>
auto ScriptedRecoveryStore::call(Operation operation, std::string entry, F&& body) {
  // Logging and counting come before the failure lookup, so a call that throws still has its entry
  // and uses up its number.
  calls.push_back(std::move(entry));
  const int count = ++callCounts_[operation];
  const auto failureAt = [&](bool after) -> std::exception_ptr {
    for (const Failure& failure : failures_[operation]) {
      // With nthCall 2 on save, the first save passes at count 1, the second throws at count 2 and
      // the third passes again.
      if (failure.afterOperation == after && (!failure.nthCall || *failure.nthCall == count)) return failure.error;
    }
    return nullptr;
  };
  if (auto error = failureAt(false)) std::rethrow_exception(error);
  if constexpr (std::is_void_v<decltype(body())>) {
    body();
    if (auto error = failureAt(true)) std::rethrow_exception(error);
  } else {
    auto result = body();
    // The real store has already done its work, so its effect on disk stays although the caller
    // sees only the exception. If body() itself throws, this check is not reached and the store's
    // own error goes out.
    if (auto error = failureAt(true)) std::rethrow_exception(error);
    return result;
  }
}

void ScriptedRecoveryStore::save(const LayoutRecoverySnapshot& snapshot) {
  call(Operation::save, "save " + snapshot.id.text(), [&] { inner_.save(snapshot); });
}

LayoutRecoverySnapshot ScriptedRecoveryStore::load(const model::DeviceLayoutIdentity& identity,
                                                   const crypto::Uuid& snapshotID) {
  return call(Operation::load, "load " + snapshotID.text(), [&] {
    LayoutRecoverySnapshot loaded = inner_.load(identity, snapshotID);
    // Only the answer is altered, not the stored snapshot. This happens inside the body, so a
    // failure set for after the operation is thrown once alterLoad has run.
    return alterLoad ? alterLoad(std::move(loaded)) : loaded;
  });
}

std::vector<LayoutRecoverySnapshot> ScriptedRecoveryStore::snapshots(const model::DeviceLayoutIdentity& identity) {
  return call(Operation::snapshots, "snapshots", [&] { return inner_.snapshots(identity); });
}

LayoutRecoverySnapshot ScriptedRecoveryStore::saveInitialRead(const model::DeviceLayoutState& state,
                                                              const std::string& captureID,
                                                              const std::optional<model::Bytes>& inventory) {
  return call(Operation::saveInitialRead, "saveInitialRead " + captureID,
              [&] { return inner_.saveInitialRead(state, captureID, inventory); });
}

std::optional<LayoutRecoverySnapshot> ScriptedRecoveryStore::initialReadSnapshot(
    const model::DeviceLayoutIdentity& identity, const std::string& captureID) {
  return call(Operation::initialReadSnapshot, "initialReadSnapshot " + captureID,
              [&] { return inner_.initialReadSnapshot(identity, captureID); });
}

LayoutRecoverySnapshot ScriptedRecoveryStore::augmentInitialRead(const model::DeviceLayoutState& state,
                                                                 const std::string& captureID,
                                                                 const model::Bytes& inventory) {
  return call(Operation::augmentInitialRead, "augmentInitialRead " + captureID,
              [&] { return inner_.augmentInitialRead(state, captureID, inventory); });
}

void ScriptedRecoveryStore::pruneInitialReads(const model::DeviceLayoutIdentity& identity,
                                              const std::set<std::string>& keptCaptureIDs) {
  call(Operation::pruneInitialReads, "pruneInitialReads", [&] { inner_.pruneInitialReads(identity, keptCaptureIDs); });
}

void ScriptedRecoveryStore::recordWriteReceipt(const LayoutRecoverySnapshot& snapshot) {
  call(Operation::recordWriteReceipt, "recordWriteReceipt " + snapshot.id.text(),
       [&] { inner_.recordWriteReceipt(snapshot); });
}

void ScriptedRecoveryStore::resolveWriteReceipt(const LayoutRecoverySnapshot& snapshot) {
  call(Operation::resolveWriteReceipt, "resolveWriteReceipt " + snapshot.id.text(),
       [&] { inner_.resolveWriteReceipt(snapshot); });
}

std::vector<LayoutWriteOperationReceipt> ScriptedRecoveryStore::unresolvedWriteReceipts() {
  return call(Operation::unresolvedWriteReceipts, "unresolvedWriteReceipts",
              [&] { return inner_.unresolvedWriteReceipts(); });
}

std::vector<LayoutWriteOperationReceipt> ScriptedRecoveryStore::unsupersededWriteReceipts(
    const LayoutRecoverySnapshot& initialRead) {
  return call(Operation::unsupersededWriteReceipts, "unsupersededWriteReceipts " + initialRead.id.text(),
              [&] { return inner_.unsupersededWriteReceipts(initialRead); });
}

}  // namespace tessaloom::testing
