// Stores for the tests of the model's persistence: a draft store held in memory whose calls
// can be made to wait at a gate the test opens, so a test can hold a save or a removal in
// progress on the draft queue while it schedules more work.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomLayout/stores/DraftSnapshotStore.h"
#include "platform/exec/Task.h"
#include "test-support/CapturedLayoutFixtures.h"
#include "test-support/WorkspaceFixtures.h"

namespace tessaloom::testing {

class GatedDraftStore final : public stores::DraftSnapshotStore {
 public:
  ~GatedDraftStore() override;

  // While the gate is closed every save, removeIfStored and removeAll waits at it after
  // logging itself. Opened on destruction.
  void closeGate();
  void openGate();
  // Waits in real time (at most 10 s) until `count` calls have been logged.
  bool waitForCalls(size_t count) const;

  // Saves throw ioFailure from now on (after waiting at the gate).
  void failSaves(bool fail);
  // Puts a snapshot in place without logging a call.
  void put(std::optional<stores::LocalDraftSnapshot> snapshot);

  // One entry per call in order: "save <savedAt>", "removeIfStored <savedAt>", "removeAll",
  // "load"; savedAt as an integer.
  std::vector<std::string> calls() const;
  std::optional<stores::LocalDraftSnapshot> stored() const;

  void save(const stores::LocalDraftSnapshot& snapshot) const override;
  std::optional<stores::LocalDraftSnapshot> load() const override;
  std::optional<stores::LocalDraftSnapshot> loadMatching(const model::DeviceLayoutIdentity& identity,
                                                         const std::string& captureID) const override;
  void removeIfStored(const stores::LocalDraftSnapshot& snapshot) const override;
  void removeAll() const override;

 private:
  void enter(std::string entry, std::unique_lock<std::mutex>& guard) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::vector<std::string> calls_;
  mutable std::optional<stores::LocalDraftSnapshot> stored_;
  bool gateClosed_ = false;
  bool failSaves_ = false;
};

// The small Read of sampleRead under the capture identifier "0123456789abcdef0123456789abcd"
// followed by `suffix` (two hexadecimal digits), of the phone `facts` describe.
model::Layout numberedRead(const std::string& suffix, const CapturedDeviceFacts& facts = {});

// Puts `read` into the model as the loaded Read, with an editor opened on it.
void loadRead(workspace::WorkspaceModel& model, const model::Layout& read);

// Moves app "a" of the model's draft to another cell, as an owner's edit.
void editDraft(workspace::WorkspaceModel& model);

// Runs `task` on the harness's executor, waiting in real time for pool and queue work,
// until it ends; its value (or its error, rethrown).
template <class T>
T finish(WorkspaceHarness& harness, exec::Task<T> task) {
  std::optional<exec::Result<T>> result;
  exec::spawn(harness.executor, std::move(task), {}, [&](exec::Result<T> end) { result.emplace(std::move(end)); });
  if (!harness.runUntil([&] { return result.has_value(); })) throw std::logic_error("the task did not end");
  if constexpr (std::is_void_v<T>) {
    result->value();
  } else {
    return std::move(*result).value();
  }
}

// A dialog answer given only once `delay` has passed on the executor's clock, so that a
// test can act while the dialog is open.
exec::Task<bool> answerAfter(exec::Clock::duration delay, bool answer);

}  // namespace tessaloom::testing
