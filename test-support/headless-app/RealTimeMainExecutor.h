// The main executor of a program without a window: the thread that calls run() runs the
// posted work, and delayed work when it falls due on the steady clock, until stop().
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "platform/exec/MainExecutor.h"

namespace tessaloom::headless {

class RealTimeMainExecutor final : public exec::MainExecutor {
 public:
  RealTimeMainExecutor() = default;
  RealTimeMainExecutor(const RealTimeMainExecutor&) = delete;
  RealTimeMainExecutor& operator=(const RealTimeMainExecutor&) = delete;
  // Work still queued is dropped without running.
  ~RealTimeMainExecutor() override = default;

  // Both are safe from any thread.
  void post(std::function<void()> work) override;
  void postAfter(exec::Clock::duration delay, std::function<void()> work) override;
  const exec::Clock& clock() const override { return clock_; }

  // Runs work on the calling thread as it arrives or falls due (delayed work in time order,
  // ties in the order posted) until stop() is called; the work running then finishes first.
  void run();
  // Runs work as run() does until `done` answers true (asked after each piece of work and at
  // the start) or `limit` passes. Returns done()'s last answer.
  bool runUntil(const std::function<bool()>& done, exec::Clock::duration limit);
  // Makes run() return. Callable from any thread, the running work included.
  void stop();

 private:
  // Runs one piece of work once it is ready, waiting until `deadline` at most. False when
  // none ran (stopped, or the deadline passed).
  bool runOne(exec::Clock::time_point deadline);

  exec::SteadyClock clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> ready_;
  // Keyed by due time, then the order posted.
  std::map<std::pair<exec::Clock::time_point, uint64_t>, std::function<void()>> timers_;
  uint64_t nextSequence_ = 0;
  bool stopped_ = false;
};

}  // namespace tessaloom::headless
