// The monotonic clock that executors measure delays on, behind an interface so tests can
// run a virtual one.
#pragma once

#include <chrono>

namespace tessaloom::exec {

class Clock {
 public:
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  // Never goes backwards.
  virtual time_point now() const = 0;
};

// std::chrono::steady_clock.
class SteadyClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace tessaloom::exec
