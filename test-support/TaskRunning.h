// Running one task of the concurrency layer to its end on a manual executor, for tests and
// benchmarks.
#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <utility>

#include "platform/exec/ManualExecutor.h"
#include "platform/exec/Task.h"

namespace tessaloom::testing {

// Runs `task` on `executor` until no work is left and answers its result; for tasks whose
// every step runs on the executor (fake workers, virtual time).
template <typename T>
exec::Result<T> runToEnd(exec::ManualExecutor& executor, exec::Task<T> task, std::stop_token stop = {}) {
  std::optional<exec::Result<T>> result;
  exec::spawn(executor, std::move(task), std::move(stop), [&](exec::Result<T> r) { result.emplace(std::move(r)); });
  executor.runUntilIdle();
  if (!result) throw std::logic_error("the task did not end");
  return std::move(*result);
}

// Starts `task` on `executor` and runs what is due now: a task waiting on the virtual clock
// stays suspended; `result` is set once it ends.
template <typename T>
void startTask(exec::ManualExecutor& executor, exec::Task<T> task, std::optional<exec::Result<T>>& result,
               std::stop_token stop = {}) {
  exec::spawn(executor, std::move(task), std::move(stop),
              [&result](exec::Result<T> end) { result.emplace(std::move(end)); });
  executor.runUntilIdle();
}

// Runs `task` on `executor` to its end, moving the virtual clock a second at a time past
// every wait; a task that never ends fails with std::logic_error.
template <typename T>
exec::Result<T> runAdvancing(exec::ManualExecutor& executor, exec::Task<T> task, std::stop_token stop = {}) {
  std::optional<exec::Result<T>> result;
  startTask(executor, std::move(task), result, std::move(stop));
  while (!result && executor.hasPendingWork()) executor.advance(std::chrono::seconds(1));
  if (!result) return exec::Result<T>::failure(std::make_exception_ptr(std::logic_error("the task did not end")));
  return std::move(*result);
}

// Runs `task` on `executor`, waiting in real time for work that other threads post (a
// worker process, a pool thread), until it ends or `realLimit` passes; its result.
template <typename T>
exec::Result<T> runToEndWithin(exec::ManualExecutor& executor, exec::Task<T> task,
                               std::chrono::milliseconds realLimit) {
  std::optional<exec::Result<T>> result;
  exec::spawn(executor, std::move(task), {}, [&](exec::Result<T> end) { result.emplace(std::move(end)); });
  if (!executor.runUntil([&] { return result.has_value(); }, realLimit)) {
    throw std::runtime_error("a step did not end");
  }
  return std::move(*result);
}

}  // namespace tessaloom::testing
