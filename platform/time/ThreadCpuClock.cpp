/*
 * A budget stores the CPU-clock reading at which it ends and counts calls, comparing the two only
 * on every `period_`th one.
 */
#include "platform/time/ThreadCpuClock.h"

#include <time.h>

#include <algorithm>
#include <limits>

namespace tessaloom::threadcpu {

uint64_t nowNanoseconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

// A period of 0 becomes 1, so that every look reads the clock.
Budget::Budget(uint64_t nanoseconds, uint32_t period) : period_(std::max<uint32_t>(period, 1)) {
  const uint64_t now = nowNanoseconds();
  const uint64_t latest = std::numeric_limits<uint64_t>::max();
  end_ = nanoseconds > latest - now ? latest : now + nanoseconds;
}

bool Budget::exhausted() const {
  // With a period of 256, the first 255 looks answer false whatever was used.
  if (++looks_ < period_) return false;
  looks_ = 0;
  return nowNanoseconds() > end_;
}

}  // namespace tessaloom::threadcpu
