/*
 * Wraps another recovery store and forwards each call to it, so the wrapped store does the storing
 * and this one keeps a change number beside it. Calls that may alter stored data run inside
 * changing(), which replaces the number once the call has ended; reads go directly to the wrapped
 * store and leave it alone. The numbers come from one atomic sequence shared by all instances.
 */
#include "TessaloomApp/workspace/WatchedRecoveryStore.h"

#include <stdexcept>
#include <utility>

namespace tessaloom::workspace {

namespace {

// One sequence for every watched store, so that no two stores or states share a value.
uint64_t nextRecoveryGeneration() {
  // fetch_add returns the old value, hence the + 1: the first store built gets 1, a second gets 2,
  // and a save on the first then moves it to 3.
  static std::atomic<uint64_t> sequence{0};
  return sequence.fetch_add(1, std::memory_order_acq_rel) + 1;
}

}  // namespace

WatchedRecoveryStore::WatchedRecoveryStore(std::unique_ptr<stores::RecoverySnapshotStore> store)
    : store_(std::move(store)), generation_(nextRecoveryGeneration()) {
  if (!store_) throw std::invalid_argument("A watched recovery store needs a store.");
}

template <class Change>
decltype(auto) WatchedRecoveryStore::changing(Change&& change) {
  // The destructor runs after the call has returned or thrown, so a change that failed halfway
  // still gets a new number. Advancing before the call would let a concurrent reader file the old
  // contents under the new number.
  struct Advance {
    std::atomic<uint64_t>& generation;
    ~Advance() { generation.store(nextRecoveryGeneration(), std::memory_order_release); }
  } advance{generation_};
  return change();
}

void WatchedRecoveryStore::save(const stores::LayoutRecoverySnapshot& snapshot) {
  changing([&] { store_->save(snapshot); });
}

stores::LayoutRecoverySnapshot WatchedRecoveryStore::load(const model::DeviceLayoutIdentity& identity,
                                                          const crypto::Uuid& snapshotID) {
  return store_->load(identity, snapshotID);
}

std::vector<stores::LayoutRecoverySnapshot> WatchedRecoveryStore::snapshots(
    const model::DeviceLayoutIdentity& identity) {
  return store_->snapshots(identity);
}

stores::LayoutRecoverySnapshot WatchedRecoveryStore::saveInitialRead(
    const model::DeviceLayoutState& state, const std::string& captureID,
    const std::optional<model::Bytes>& installedAppInventory) {
  return changing([&] { return store_->saveInitialRead(state, captureID, installedAppInventory); });
}

std::optional<stores::LayoutRecoverySnapshot> WatchedRecoveryStore::initialReadSnapshot(
    const model::DeviceLayoutIdentity& identity, const std::string& captureID) {
  return store_->initialReadSnapshot(identity, captureID);
}

stores::LayoutRecoverySnapshot WatchedRecoveryStore::augmentInitialRead(const model::DeviceLayoutState& state,
                                                                        const std::string& captureID,
                                                                        const model::Bytes& installedAppInventory) {
  return changing([&] { return store_->augmentInitialRead(state, captureID, installedAppInventory); });
}

void WatchedRecoveryStore::pruneInitialReads(const model::DeviceLayoutIdentity& identity,
                                             const std::set<std::string>& keptCaptureIDs) {
  // The number moves even when nothing was pruned; the cost is one needless re-read by whoever
  // compares it.
  changing([&] { store_->pruneInitialReads(identity, keptCaptureIDs); });
}

void WatchedRecoveryStore::recordWriteReceipt(const stores::LayoutRecoverySnapshot& snapshot) {
  changing([&] { store_->recordWriteReceipt(snapshot); });
}

void WatchedRecoveryStore::resolveWriteReceipt(const stores::LayoutRecoverySnapshot& snapshot) {
  changing([&] { store_->resolveWriteReceipt(snapshot); });
}

std::vector<stores::LayoutWriteOperationReceipt> WatchedRecoveryStore::unresolvedWriteReceipts() {
  return store_->unresolvedWriteReceipts();
}

std::vector<stores::LayoutWriteOperationReceipt> WatchedRecoveryStore::unsupersededWriteReceipts(
    const stores::LayoutRecoverySnapshot& initialRead) {
  return store_->unsupersededWriteReceipts(initialRead);
}

}  // namespace tessaloom::workspace
