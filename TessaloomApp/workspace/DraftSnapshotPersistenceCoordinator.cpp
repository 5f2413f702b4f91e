/*
 * Saves the newest draft snapshot on a background queue, removes saved drafts, and rebuilds an
 * editor from a saved one. Scheduling fills a single waiting slot that a drain pass on the queue
 * empties; a removal raises a barrier, and snapshots arriving behind it are set aside for the
 * removal pass to write once it has emptied the store. Queued passes hold the shared state weakly,
 * so they do nothing once it is closed or gone. Results go back through the main executor, and
 * flush lets a task wait for the queue up to a timeout.
 */
#include "TessaloomApp/workspace/DraftSnapshotPersistenceCoordinator.h"

#include <coroutine>
#include <mutex>
#include <utility>

#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "TessaloomLayout/model/InstalledAppInventory.h"

namespace tessaloom::workspace {

namespace {

struct Pending {
  stores::LocalDraftSnapshot snapshot;
  uint64_t generation = 0;  // the coordinator's generation when it was scheduled
};

// One wait of `flush`: whichever of its two resumers comes first resumes the waiting task
// on the main executor; the other finds nothing.
struct FlushResumption {
  std::mutex lock;
  std::coroutine_handle<> continuation;
  exec::MainExecutor* executor = nullptr;

  // Runs on the queue or on the main executor. Taking the handle out under the lock lets only one
  // caller have it, which matters because resuming a coroutine twice is undefined behaviour. If
  // the queue is done after 50 ms of a two second timeout, the timer later finds an empty handle.
  void resume() {
    std::coroutine_handle<> handle;
    {
      std::lock_guard guard(lock);
      handle = std::exchange(continuation, {});
    }
    if (handle) executor->post([handle] { handle.resume(); });
  }
};

// Holds only pointers, so that copying or destroying it twice does no harm.
class FlushAwaiter {
 public:
  FlushAwaiter(exec::ThreadPool* queue, exec::MainExecutor* executor, exec::Clock::duration timeout,
               const std::shared_ptr<FlushResumption>* resumption)
      : queue_(queue), executor_(executor), timeout_(timeout), resumption_(resumption) {}

  // Suspends even when nothing is pending, so the waiting task continues from the main executor
  // and never inline.
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiting) const {
    // Both callbacks share ownership through this copy. The later one may run after the coroutine
    // frame that holds the original pointer has been destroyed.
    std::shared_ptr<FlushResumption> resumption = *resumption_;
    // Filled in before the submit, because the queue may run its callback at once on another
    // thread.
    resumption->executor = executor_;
    resumption->continuation = waiting;
    queue_->submit([resumption] { resumption->resume(); });
    executor_->postAfter(timeout_, [resumption] { resumption->resume(); });
  }
  void await_resume() const noexcept {}

 private:
  exec::ThreadPool* queue_;
  exec::MainExecutor* executor_;
  exec::Clock::duration timeout_;
  const std::shared_ptr<FlushResumption>* resumption_;
};

}  // namespace

// The lock is dropped before passes are queued, before store calls and before report, which locks
// it again itself; a std::mutex must not be locked twice by one thread. Slow file work therefore
// does not block a caller that schedules.
class DraftSnapshotPersistenceCoordinator::State : public std::enable_shared_from_this<State> {
 public:
  State(std::shared_ptr<const stores::DraftSnapshotStore> store, exec::MainExecutor& executor, Report report,
        exec::ThreadPool& queue)
      : store_(std::move(store)), executor_(executor), report_(std::move(report)), queue_(queue) {}

  const stores::DraftSnapshotStore& store() const { return *store_; }
  exec::MainExecutor& executor() const { return executor_; }

  // Newer snapshots replace the waiting one: if B and then C arrive while A is being saved, B is
  // dropped and C is written next.
  void schedule(stores::LocalDraftSnapshot snapshot) {
    std::unique_lock guard(lock_);
    Pending next{std::move(snapshot), generation_};
    if (removalBarrier_) {
      deferredUntilRemoval_ = std::move(next);
      return;
    }
    pending_ = std::move(next);
    // A pass is already queued or running and will find the slot filled, so a second one is not
    // needed.
    if (scheduled_) return;
    scheduled_ = true;
    guard.unlock();
    queueDrainPass();
  }

  // Raising the generation marks a save that is running now as outdated, and clearing both slots
  // drops whatever has not started. This happens under one lock, so no pass can see only part of
  // it.
  void removeSavedDraft() {
    std::unique_lock guard(lock_);
    ++generation_;
    pending_.reset();
    deferredUntilRemoval_.reset();
    removalBarrier_ = true;
    const bool startDrain = !scheduled_;
    // Stays set while the removal waits, so that hasPendingWork answers true until the removal
    // pass has finished.
    scheduled_ = true;
    guard.unlock();
    if (startDrain) queueDrainPass();
    queue_.submit([weak = weak_from_this()] {
      if (auto state = weak.lock()) state->removalPass();
    });
  }

  bool hasPendingWork() const {
    std::lock_guard guard(lock_);
    return scheduled_ || removalBarrier_ || deferredUntilRemoval_.has_value();
  }

  // The coordinator is going away: nothing queued runs from now on, and nothing more is
  // reported. A store call already running ends first.
  void close() {
    // Declared outside the locked block, so the callback and whatever it captured are destroyed
    // after the lock is released.
    Report released;
    {
      std::lock_guard guard(lock_);
      closed_ = true;
      pending_.reset();
      deferredUntilRemoval_.reset();
      released = std::move(report_);
      // A moved-from std::function has an unspecified value, so it is cleared explicitly; report
      // tests it for emptiness.
      report_ = nullptr;
    }
  }

 private:
  void queueDrainPass() {
    queue_.submit([weak = weak_from_this()] {
      if (auto state = weak.lock()) state->drainPass();
    });
  }

  // On the queue: writes the newest pending snapshot until none is left.
  void drainPass() {
    for (;;) {
      std::unique_lock guard(lock_);
      if (closed_) return;
      if (!pending_) {
        // With a removal waiting, the flag is left for the removal pass to clear.
        if (!removalBarrier_) scheduled_ = false;
        return;
      }
      Pending next = std::move(*pending_);
      // Moving the value out leaves the optional engaged, so without the reset the loop would take
      // the same slot again.
      pending_.reset();
      // Read under the same lock that took the snapshot. If it is 4 here and a removal makes it 5
      // during the save, the save is taken back and its result is not reported.
      const uint64_t generation = generation_;
      guard.unlock();

      bool saved = true;
      try {
        store_->save(next.snapshot);
      } catch (...) {
        saved = false;
      }

      guard.lock();
      const bool current = generation_ == generation;
      guard.unlock();
      if (current) {
        report(saved);
      } else {
        // A removal was asked for while this save ran: take the save back.
        try {
          // A failure here is ignored, since the removal that raised the generation queues a pass
          // of its own that empties the store.
          store_->removeIfStored(next.snapshot);
        } catch (...) {
        }
      }
    }
  }

  // On the queue: removes the saved draft, then writes a snapshot scheduled meanwhile.
  void removalPass() {
    {
      std::lock_guard guard(lock_);
      if (closed_) return;
    }
    bool removed = true;
    try {
      store_->removeAll();
    } catch (...) {
      removed = false;
    }
    std::unique_lock guard(lock_);
    // Lowered in the same locked section that looks at the deferred slot, so no snapshot can be
    // set aside after the slot was checked. A failed removal lowers it too and does not hold back
    // later saves.
    removalBarrier_ = false;
    if (!deferredUntilRemoval_) {
      scheduled_ = false;
      guard.unlock();
      report(removed);
      return;
    }
    pending_ = std::move(deferredUntilRemoval_);
    deferredUntilRemoval_.reset();
    guard.unlock();
    report(removed);
    // Runs directly in this pass. The scheduled flag is still set, so a snapshot arriving now
    // fills the slot without queueing another pass. Reporting first puts the removal's result
    // ahead of the save's.
    drainPass();
  }

  // Copies the callback under the lock, as close may clear the member from another thread, and
  // calls it on the main executor only.
  void report(bool succeeded) {
    Report report;
    {
      std::lock_guard guard(lock_);
      report = report_;
    }
    if (!report) return;
    executor_.post([report = std::move(report), succeeded] { report(succeeded); });
  }

  std::shared_ptr<const stores::DraftSnapshotStore> store_;
  exec::MainExecutor& executor_;
  Report report_;
  exec::ThreadPool& queue_;

  mutable std::mutex lock_;  // also guards `report_`, which closing releases
  uint64_t generation_ = 0;
  std::optional<Pending> pending_;
  std::optional<Pending> deferredUntilRemoval_;
  bool removalBarrier_ = false;
  bool scheduled_ = false;
  bool closed_ = false;
};

// The state keeps references to the executor and the queue, so both must stay alive while a pass
// can still run.
DraftSnapshotPersistenceCoordinator::DraftSnapshotPersistenceCoordinator(
    std::shared_ptr<const stores::DraftSnapshotStore> store, exec::MainExecutor& executor, Report report)
    : state_(std::make_shared<State>(std::move(store), executor, std::move(report), queue_)) {}

DraftSnapshotPersistenceCoordinator::~DraftSnapshotPersistenceCoordinator() {
  // Work still queued finds the state closed or gone and does nothing; then the queue
  // drains and joins.
  state_->close();
  state_.reset();
}

// Null when there is no data root. The caller has to check for it, because the coordinator's state
// uses its store without a null test.
std::shared_ptr<stores::FileDraftSnapshotStore> DraftSnapshotPersistenceCoordinator::defaultStore(
    const std::optional<std::filesystem::path>& dataRoot) {
  if (!dataRoot) return nullptr;
  return std::make_shared<stores::FileDraftSnapshotStore>(stores::standardized(*dataRoot / kDraftsFolder));
}

// Gives nothing when the read has no acquisition record, which supplies the capture ID, or when no
// device state can be derived from its layout. The identity is stored so that restore can derive
// it again from the saved source and compare the two.
std::optional<stores::LocalDraftSnapshot> DraftSnapshotPersistenceCoordinator::makeSnapshot(
    const model::ImportedCustomization& read, const model::Layout& draft, double savedAt) {
  if (!read.layout.acquisition) return std::nullopt;
  const std::optional<model::DeviceLayoutState> state = model::tryCapturedDeviceLayoutState(read.layout);
  if (!state) return std::nullopt;
  stores::LocalDraftSnapshot snapshot;
  snapshot.schemaVersion = 1;
  snapshot.savedAt = savedAt;
  snapshot.captureID = read.layout.acquisition->captureID;
  snapshot.identity = state->identity;
  snapshot.source = read.layout;
  snapshot.draft = draft;
  snapshot.icons = read.icons;
  return snapshot;
}

void DraftSnapshotPersistenceCoordinator::schedule(stores::LocalDraftSnapshot snapshot) {
  state_->schedule(std::move(snapshot));
}

void DraftSnapshotPersistenceCoordinator::removeSavedDraft() { state_->removeSavedDraft(); }

// Ends when the queue reaches a marker job or when the timeout passes, without telling the caller
// which. A timeout does not stop a save that is still running; hasPendingWork shows whether
// anything remains.
exec::Task<void> DraftSnapshotPersistenceCoordinator::flush(exec::Clock::duration timeout) {
  // Everything the wait needs is taken before it suspends; nothing touches `this` after.
  const std::shared_ptr<FlushResumption> resumption = std::make_shared<FlushResumption>();
  exec::ThreadPool* queue = &queue_;
  exec::MainExecutor* executor = &state_->executor();
  co_await FlushAwaiter(queue, executor, timeout, &resumption);
}

bool DraftSnapshotPersistenceCoordinator::hasPendingWork() const { return state_->hasPendingWork(); }

// Reads the store on the calling thread, not on the queue. Nothing saved gives nullopt; a source
// whose identity cannot be derived or differs from the stored one gives IdentityMismatch;
// otherwise the snapshot comes back with its capture and an editor.
std::optional<DraftSnapshotPersistenceCoordinator::RestoredDraft> DraftSnapshotPersistenceCoordinator::restore() const {
  std::optional<stores::LocalDraftSnapshot> snapshot = state_->store().load();
  if (!snapshot) return std::nullopt;

  const std::optional<model::DeviceLayoutState> state = model::tryCapturedDeviceLayoutState(snapshot->source);
  if (!state || state->identity != snapshot->identity) return RestoredDraft(IdentityMismatch{});

  std::optional<model::InstalledAppInventoryReport> inventory;
  const auto& acquisition = snapshot->source.acquisition;
  if (acquisition && acquisition->installedAppInventory) {
    try {
      inventory = model::InstalledAppInventory::makeReport(*acquisition->installedAppInventory, snapshot->source);
    } catch (...) {
      // A report that cannot be made costs only the inventory; the draft is still restored.
      inventory.reset();
    }
  }

  // The editor starts from the layout that was read and then takes the draft as its current state,
  // so the two remain distinct.
  editor::LayoutEditor editor(snapshot->source);
  editor.replaceCurrentAllowingFolderChanges(snapshot->draft);

  // Copies the source and the icons, because the whole snapshot is moved into the result on the
  // next line.
  model::ImportedCustomization capture{snapshot->source, snapshot->icons, std::move(inventory)};
  return RestoredDraft(Restored{std::move(*snapshot), std::move(capture), std::move(editor)});
}

}  // namespace tessaloom::workspace
