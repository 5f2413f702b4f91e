// Saves the draft in the background. Every change of the draft hands a snapshot to
// `schedule`; the snapshots are written by one worker thread of the coordinator's own (the
// "com.tessaloom.draft-persistence" queue), which takes only the newest of a burst. A
// removal of the saved draft is a barrier: a save asked for before it never outlives it, a
// save asked for after it is written once it has run. `flush` waits, at most for a given
// time, until the queue has run everything queued before the call. The outcome of every
// save and removal reaches the model through `report`, on the main executor.
//
// The lock guards the five scheduling fields only: it is never held while the store is
// called or while work is queued. Work on the queue holds the coordinator's state weakly
// and does nothing once the coordinator is gone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "TessaloomLayout/editor/LayoutEditor.h"
#include "TessaloomLayout/model/CaptureImport.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/stores/DraftSnapshotStore.h"
#include "platform/exec/Clock.h"
#include "platform/exec/MainExecutor.h"
#include "platform/exec/Task.h"
#include "platform/exec/ThreadPool.h"

namespace tessaloom::workspace {

class DraftSnapshotPersistenceCoordinator final {
 public:
  // Told on the main executor whether a save or a removal succeeded.
  using Report = std::function<void(bool)>;

  // The saved draft, rebuilt into a Read and an editor whose Undo returns to the Read.
  struct Restored {
    stores::LocalDraftSnapshot snapshot;
    model::ImportedCustomization capture;
    editor::LayoutEditor editor;
  };
  // A saved draft whose phone identity does not match its own Read.
  struct IdentityMismatch {
    bool operator==(const IdentityMismatch&) const = default;
  };
  using RestoredDraft = std::variant<Restored, IdentityMismatch>;

  // The folder the draft store keeps its file in, below the data root.
  static constexpr const char* kDraftsFolder = "Drafts";

  DraftSnapshotPersistenceCoordinator(std::shared_ptr<const stores::DraftSnapshotStore> store,
                                      exec::MainExecutor& executor, Report report);
  DraftSnapshotPersistenceCoordinator(const DraftSnapshotPersistenceCoordinator&) = delete;
  DraftSnapshotPersistenceCoordinator& operator=(const DraftSnapshotPersistenceCoordinator&) = delete;
  // Queued saves and removals are dropped and nothing more is reported; a store call
  // already running ends first.
  ~DraftSnapshotPersistenceCoordinator();

  // The application's store: "latest.draft" in <data root>/"Drafts"; none without a data root.
  static std::shared_ptr<stores::FileDraftSnapshotStore> defaultStore(
      const std::optional<std::filesystem::path>& dataRoot);

  // The snapshot of a draft of `read`, saved at `savedAt`; none when the Read carries no
  // capture provenance or is no Read of a phone.
  static std::optional<stores::LocalDraftSnapshot> makeSnapshot(const model::ImportedCustomization& read,
                                                                const model::Layout& draft, double savedAt);

  // Main executor. Returns at once; the newest scheduled snapshot is written on the queue.
  void schedule(stores::LocalDraftSnapshot snapshot);
  // Main executor. Returns at once; drops every save not yet started and removes the saved
  // draft on the queue.
  void removeSavedDraft();
  // Ends once the queue has run everything queued before the call, or once `timeout` has
  // passed on the main executor's clock, whichever comes first; resumes its caller once.
  exec::Task<void> flush(exec::Clock::duration timeout);
  // Whether a save is queued or running, a removal is outstanding, or a save waits for it.
  bool hasPendingWork() const;

  // The saved draft rebuilt, on the caller's thread; none when nothing is saved. Throws
  // the store's errors and the editor's validation errors.
  std::optional<RestoredDraft> restore() const;

 private:
  class State;

  std::shared_ptr<State> state_;
  // The draft queue: one thread of its own. Destroyed first, after `state_` was released.
  exec::ThreadPool queue_{1};
};

}  // namespace tessaloom::workspace
