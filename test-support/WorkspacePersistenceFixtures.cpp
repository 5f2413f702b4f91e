/*
 * Holds drafts in memory for the persistence tests and provides helpers that load and edit a
 * draft. One mutex guards the call log, the stored snapshot and both switches, and one condition
 * variable serves both the test waiting for calls and the calls waiting at the gate. A test
 * typically closes the gate, triggers a save, waits for it to be logged, schedules more work and
 * opens the gate. Loads skip the gate, so during a held save they return the earlier snapshot.
 */
#include "test-support/WorkspacePersistenceFixtures.h"

#include <chrono>

#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/editor/LayoutEditor.h"
#include "test-support/DraftStoreFixtures.h"
#include "test-support/LayoutBuilder.h"

namespace tessaloom::testing {

namespace {

// A fractional part is cut off: 800000000.25 and 800000000.75 would give the same text.
std::string tag(const stores::LocalDraftSnapshot& snapshot) {
  return std::to_string(static_cast<long long>(snapshot.savedAt));
}

}  // namespace

GatedDraftStore::~GatedDraftStore() { openGate(); }

void GatedDraftStore::closeGate() {
  std::lock_guard guard(mutex_);
  gateClosed_ = true;
}

void GatedDraftStore::openGate() {
  {
    std::lock_guard guard(mutex_);
    gateClosed_ = false;
  }
  changed_.notify_all();
}

bool GatedDraftStore::waitForCalls(size_t count) const {
  std::unique_lock guard(mutex_);
  // Counts from the store's creation, so after two logged calls a test waits for 3 to catch the
  // next one.
  return changed_.wait_for(guard, std::chrono::seconds(10), [&] { return calls_.size() >= count; });
}

void GatedDraftStore::failSaves(bool fail) {
  std::lock_guard guard(mutex_);
  failSaves_ = fail;
}

void GatedDraftStore::put(std::optional<stores::LocalDraftSnapshot> snapshot) {
  std::lock_guard guard(mutex_);
  stored_ = std::move(snapshot);
}

std::vector<std::string> GatedDraftStore::calls() const {
  std::lock_guard guard(mutex_);
  return calls_;
}

std::optional<stores::LocalDraftSnapshot> GatedDraftStore::stored() const {
  std::lock_guard guard(mutex_);
  return stored_;
}

// The caller must hold `guard`. Logging before waiting lets `waitForCalls` see a held call, and
// the wait gives up the mutex so that the test can still inspect the store or open the gate. The
// mutex is held again on return, so the caller can change `stored_` directly.
void GatedDraftStore::enter(std::string entry, std::unique_lock<std::mutex>& guard) const {
  calls_.push_back(std::move(entry));
  changed_.notify_all();
  changed_.wait(guard, [&] { return !gateClosed_; });
}

void GatedDraftStore::save(const stores::LocalDraftSnapshot& snapshot) const {
  std::unique_lock guard(mutex_);
  enter("save " + tag(snapshot), guard);
  // Read after the gate, so a test can decide on failure while the save is held; the earlier
  // snapshot stays in place.
  if (failSaves_) throw stores::DraftSnapshotStoreError(stores::DraftSnapshotStoreErrorCase::ioFailure);
  stored_ = snapshot;
}

std::optional<stores::LocalDraftSnapshot> GatedDraftStore::load() const {
  std::lock_guard guard(mutex_);
  calls_.push_back("load");
  return stored_;
}

std::optional<stores::LocalDraftSnapshot> GatedDraftStore::loadMatching(const model::DeviceLayoutIdentity& identity,
                                                                        const std::string& captureID) const {
  std::lock_guard guard(mutex_);
  calls_.push_back("loadMatching");
  // An empty store returns nothing without an error; a different capture on the same device still
  // throws.
  if (stored_ && (stored_->identity != identity || stored_->captureID != captureID)) {
    throw stores::DraftSnapshotStoreError(stores::DraftSnapshotStoreErrorCase::wrongDevice);
  }
  return stored_;
}

void GatedDraftStore::removeIfStored(const stores::LocalDraftSnapshot& snapshot) const {
  std::unique_lock guard(mutex_);
  enter("removeIfStored " + tag(snapshot), guard);
  // Compared after the gate: if a removal of the snapshot saved at 100 is held while one saved at
  // 200 is put in place, the newer one survives.
  if (stored_ && stored_->source == snapshot.source && stored_->draft == snapshot.draft &&
      stored_->savedAt == snapshot.savedAt) {
    stored_.reset();
  }
}

void GatedDraftStore::removeAll() const {
  std::unique_lock guard(mutex_);
  enter("removeAll", guard);
  stored_.reset();
}

model::Layout numberedRead(const std::string& suffix, const CapturedDeviceFacts& facts) {
  return sampleRead(facts, "0123456789abcdef0123456789abcd" + suffix);
}

void loadRead(workspace::WorkspaceModel& model, const model::Layout& read) {
  model.readSession().capture.set(model::ImportedCustomization{read, {}, std::nullopt});
  model.draft().setEditor(editor::LayoutEditor(read));
}

void editDraft(workspace::WorkspaceModel& model) {
  // Needs an editor already set, as `loadRead` does; the move is made on a copy and handed back
  // through `setEditor`.
  editor::LayoutEditor edited = *model.draft().editor().get();
  edited.moveItem(model::Item::app("a"), model::MoveDestination::page("p1", 2, 3));
  model.draft().setEditor(std::move(edited));
}

exec::Task<bool> answerAfter(exec::Clock::duration delay, bool answer) {
  co_await exec::sleepFor(delay);
  co_return answer;
}

}  // namespace tessaloom::testing
