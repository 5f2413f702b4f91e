/*
 * Keeps ready work in a queue and delayed work in a map sorted by due time. runOne moves timers
 * that fell due into the queue and runs one piece, or sleeps until the next timer or its deadline.
 * One mutex guards both and the stop flag; work runs with it released, so it may itself post or
 * stop.
 */
#include "test-support/headless-app/RealTimeMainExecutor.h"

namespace tessaloom::headless {

void RealTimeMainExecutor::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(work));
  }
  changed_.notify_all();
}

void RealTimeMainExecutor::postAfter(exec::Clock::duration delay, std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    // The sequence number keeps keys unique, so two pieces due at the same instant both stay in
    // the map.
    timers_.emplace(std::make_pair(clock_.now() + delay, nextSequence_++), std::move(work));
  }
  changed_.notify_all();
}

void RealTimeMainExecutor::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

bool RealTimeMainExecutor::runOne(exec::Clock::time_point deadline) {
  std::function<void()> work;
  {
    std::unique_lock lock(mutex_);
    while (!stopped_) {
      const exec::Clock::time_point now = clock_.now();
      // Delayed work that fell due queues behind what was posted before.
      while (!timers_.empty() && timers_.begin()->first.first <= now) {
        ready_.push_back(std::move(timers_.begin()->second));
        timers_.erase(timers_.begin());
      }
      if (!ready_.empty()) {
        work = std::move(ready_.front());
        ready_.pop_front();
        break;
      }
      if (now >= deadline) return false;
      exec::Clock::time_point wake = deadline;
      if (!timers_.empty() && timers_.begin()->first.first < wake) wake = timers_.begin()->first.first;
      // With no deadline and no timer the wait is untimed, as converting the maximum time point
      // inside wait_until can overflow.
      if (wake == exec::Clock::time_point::max()) {
        changed_.wait(lock);
      } else {
        changed_.wait_until(lock, wake);
      }
    }
  }
  if (!work) return false;
  work();
  return true;
}

void RealTimeMainExecutor::run() {
  while (runOne(exec::Clock::time_point::max())) {
  }
}

bool RealTimeMainExecutor::runUntil(const std::function<bool()>& done, exec::Clock::duration limit) {
  const exec::Clock::time_point deadline = clock_.now() + limit;
  {
    std::lock_guard lock(mutex_);
    // Clears an earlier stop(), which would otherwise make runOne return false at once.
    stopped_ = false;
  }
  while (!done()) {
    if (!runOne(deadline)) return done();
  }
  return true;
}

}  // namespace tessaloom::headless
