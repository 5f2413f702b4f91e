// The calling thread's CPU time, and budgets counted in it. A budget that guards against
// hostile input counts the work done: a busy machine only slows that work down, so it must
// never use the budget up and refuse input that is valid.
#pragma once

#include <cstdint>

namespace tessaloom::threadcpu {

// CLOCK_THREAD_CPUTIME_ID in nanoseconds.
uint64_t nowNanoseconds();

// A budget of the calling thread's CPU time, from when it is made. Reading the clock is a
// system call, far dearer than the small steps a budget guards, so the clock is read only
// at every `period`th look; a budget past the clock's range never ends.
class Budget {
 public:
  explicit Budget(uint64_t nanoseconds, uint32_t period = 256);

  // True once the thread has used more than the budget (at a look that reads the clock).
  bool exhausted() const;

 private:
  uint64_t end_;
  uint32_t period_;
  mutable uint32_t looks_ = 0;
};

}  // namespace tessaloom::threadcpu
