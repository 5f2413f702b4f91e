// A main executor for tests: nothing runs until the test says so, and time is a virtual
// clock that moves only when the test advances it, so long waits cost nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/exec/MainExecutor.h"

namespace tessaloom::exec {

class ManualExecutor final : public MainExecutor {
 public:
  ManualExecutor();
  ManualExecutor(const ManualExecutor&) = delete;
  ManualExecutor& operator=(const ManualExecutor&) = delete;
  // Work still queued is dropped without running.
  ~ManualExecutor() override;

  // Both are safe from any thread, so pool threads can post results back.
  void post(std::function<void()> work) override;
  void postAfter(Clock::duration delay, std::function<void()> work) override;
  const Clock& clock() const override { return clock_; }

  // The virtual time; it starts at the clock's epoch.
  Clock::time_point now() const { return clock_.now(); }

  // Runs posted work, and delayed work already due, on the calling thread until none is
  // left (work posted meanwhile included). Delayed work falls due in time order, ties in
  // the order posted, behind work posted before it fell due. Returns how many ran.
  size_t runUntilIdle();

  // Moves the clock forward by `delay`, stopping at each due time on the way to run what
  // falls due there (and all it posts), then runs what is left at the end.
  size_t advance(Clock::duration delay);

  // Runs work as it arrives, waiting in real time for other threads to post, until `done`
  // answers true (asked after each piece of work and at the start) or `realLimit` passes.
  // The virtual clock stands still. Returns done()'s last answer.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds realLimit = std::chrono::milliseconds(60000));

  // Whether any work is queued, delayed work included.
  bool hasPendingWork() const;

 private:
  class VirtualClock final : public Clock {
   public:
    time_point now() const override { return time_point(duration(ticks_.load())); }
    void set(time_point t) { ticks_.store(t.time_since_epoch().count()); }

   private:
    std::atomic<duration::rep> ticks_{0};
  };

  struct Timer {
    Clock::time_point due;
    uint64_t sequence;
    std::function<void()> work;
  };

  // Moves every timer due at now() to the ready queue; the lock is held.
  void promoteDueTimers();
  // Runs one ready piece of work, if any.
  bool runOne();

  VirtualClock clock_;
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> ready_;
  std::vector<Timer> timers_;
  uint64_t nextSequence_ = 0;
};

}  // namespace tessaloom::exec
