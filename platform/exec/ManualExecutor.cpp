/*
 * Posted work waits in a ready queue and delayed work in an unsorted timer list, both guarded by
 * one mutex. Due timers move to the ready queue, and runOne() takes from its front. The other run
 * methods all go through runOne().
 */
#include "platform/exec/ManualExecutor.h"

#include <algorithm>
#include <utility>

namespace tessaloom::exec {

ManualExecutor::ManualExecutor() = default;

ManualExecutor::~ManualExecutor() = default;

void ManualExecutor::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(work));
  }
  posted_.notify_all();
}

void ManualExecutor::postAfter(Clock::duration delay, std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    timers_.push_back(Timer{clock_.now() + std::max(delay, Clock::duration::zero()), nextSequence_++, std::move(work)});
  }
  posted_.notify_all();
}

void ManualExecutor::promoteDueTimers() {
  const Clock::time_point now = clock_.now();
  std::vector<Timer> due;
  std::erase_if(timers_, [&](Timer& timer) {
    if (timer.due > now) return false;
    due.push_back(std::move(timer));
    return true;
  });
  // The list is in posting order: timers due at 5 and then 3, promoted together at 6, must run as
  // 3, 5.
  std::sort(due.begin(), due.end(),
            [](const Timer& a, const Timer& b) { return a.due != b.due ? a.due < b.due : a.sequence < b.sequence; });
  for (auto& timer : due) ready_.push_back(std::move(timer.work));
}

bool ManualExecutor::runOne() {
  std::function<void()> work;
  {
    std::lock_guard lock(mutex_);
    promoteDueTimers();
    if (ready_.empty()) return false;
    work = std::move(ready_.front());
    ready_.pop_front();
  }
  // Called with the lock released, since work that posts would otherwise deadlock on the mutex.
  work();
  return true;
}

size_t ManualExecutor::runUntilIdle() {
  size_t ran = 0;
  while (runOne()) ++ran;
  return ran;
}

size_t ManualExecutor::advance(Clock::duration delay) {
  const Clock::time_point target = clock_.now() + std::max(delay, Clock::duration::zero());
  size_t ran = runUntilIdle();
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      auto next = std::min_element(timers_.begin(), timers_.end(),
                                   [](const Timer& a, const Timer& b) { return a.due < b.due; });
      if (next == timers_.end() || next->due > target) break;
      // With timers at 3 and 12, advance(10) from 0 stops at 3, runs that work, then ends at 10
      // with 12 still queued. A 4-tick delay posted at 3 falls due at 7 and runs too.
      if (next->due > clock_.now()) clock_.set(next->due);
    }
    ran += runUntilIdle();
  }
  clock_.set(target);
  return ran + runUntilIdle();
}

bool ManualExecutor::runUntil(const std::function<bool()>& done, std::chrono::milliseconds realLimit) {
  const auto deadline = std::chrono::steady_clock::now() + realLimit;
  for (;;) {
    if (done()) return true;
    if (runOne()) continue;
    std::unique_lock lock(mutex_);
    promoteDueTimers();
    if (!ready_.empty()) continue;
    // The predicate promotes timers because a zero-delay postAfter() lands in the timer list, not
    // the ready queue.
    if (!posted_.wait_until(lock, deadline, [this] {
          promoteDueTimers();
          return !ready_.empty();
        })) {
      // done() may call back into the executor, such as hasPendingWork(), which takes this mutex.
      lock.unlock();
      return done();
    }
  }
}

bool ManualExecutor::hasPendingWork() const {
  std::lock_guard lock(mutex_);
  return !ready_.empty() || !timers_.empty();
}

}  // namespace tessaloom::exec
