// A recovery coordinator over the scripted transport and the scripted store, with the
// manual executor its tasks run on and a record of the progress it reported, for the
// coordinator's tests.
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "TessaloomLayout/apply/ApplyRecoveryCoordinator.h"
#include "platform/exec/ManualExecutor.h"
#include "platform/exec/Task.h"
#include "test-support/ScriptedRecoveryStore.h"
#include "test-support/ScriptedWriteTransport.h"
#include "test-support/TaskRunning.h"

namespace tessaloom::testing {

class ScriptedCoordinator {
 public:
  ScriptedCoordinator()
      : ScriptedCoordinator(std::make_unique<ScriptedWriteTransport>(), std::make_unique<ScriptedRecoveryStore>()) {}

  // Starts `task`; it runs until it waits on the virtual clock. `result` is set once it ends.
  template <class T>
  void start(exec::Task<T> task, std::optional<exec::Result<T>>& result, std::stop_token stop = {}) {
    startTask(executor, std::move(task), result, std::move(stop));
  }
  // Runs `task` to its end, moving the virtual clock past every wait.
  template <class T>
  exec::Result<T> run(exec::Task<T> task, std::stop_token stop = {}) {
    return runAdvancing(executor, std::move(task), std::move(stop));
  }

  ScriptedWriteTransport& transport;
  ScriptedRecoveryStore& store;
  std::vector<apply::LayoutWritePhase> phases;  // every phase reported, in order
  apply::ApplyRecoveryCoordinator coordinator;
  // Declared last so that it goes first: suspended tasks it drops still reach the coordinator.
  exec::ManualExecutor executor;

 private:
  ScriptedCoordinator(std::unique_ptr<ScriptedWriteTransport> scriptedTransport,
                      std::unique_ptr<ScriptedRecoveryStore> scriptedStore)
      : transport(*scriptedTransport),
        store(*scriptedStore),
        coordinator(std::move(scriptedTransport), std::move(scriptedStore),
                    [this](apply::LayoutWritePhase phase) { phases.push_back(phase); }) {}
};

}  // namespace tessaloom::testing
