/*
 * Budgets are plain 64-bit nanosecond readings: a deadline is computed once from the clock and
 * later compared with fresh readings, and sums that would overflow settle at the largest value.
 */
#include "platform/time/MonotonicClock.h"

#include <limits>

namespace tessaloom::monotonic {

uint64_t nowNanoseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t deadlineAfter(uint64_t budgetNanoseconds) {
  const uint64_t now = nowNanoseconds();
  const uint64_t latest = std::numeric_limits<uint64_t>::max();
  // Compared by subtraction, as a wrapped sum would give a deadline that has already passed.
  return budgetNanoseconds > latest - now ? latest : now + budgetNanoseconds;
}

bool hasPassed(uint64_t deadlineNanoseconds) { return nowNanoseconds() > deadlineNanoseconds; }

int64_t elapsedMilliseconds(const timespec& start, const timespec& now) {
  int64_t seconds = int64_t(now.tv_sec) - int64_t(start.tv_sec);
  int64_t nanoseconds = int64_t(now.tv_nsec) - int64_t(start.tv_nsec);
  // Borrows a second: from 1.9 s to 3.1 s is 2 s and -800,000,000 ns, which becomes 1 s and
  // 200,000,000 ns, or 1200 ms.
  if (nanoseconds < 0) {
    seconds -= 1;
    nanoseconds += 1'000'000'000;
  }
  int64_t milliseconds = 0;
  if (__builtin_mul_overflow(seconds, int64_t(1000), &milliseconds) ||
      __builtin_add_overflow(milliseconds, nanoseconds / 1'000'000, &milliseconds)) {
    milliseconds = seconds < 0 ? 0 : std::numeric_limits<int64_t>::max();
  }
  return milliseconds < 0 ? 0 : milliseconds;
}

}  // namespace tessaloom::monotonic
