/*
 * Checks deadlines on a nanosecond clock and the count of milliseconds between two times, above
 * all at the ends of their ranges, where plain arithmetic would wrap.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/time/MonotonicClock.h"

using namespace tessaloom::monotonic;

TEST(MonotonicClock, DeadlinesPassOnlyOnceTheClockIsBeyondThem) {
  constexpr uint64_t kLatest = std::numeric_limits<uint64_t>::max();
  const uint64_t before = nowNanoseconds();
  EXPECT_GT(before, 0u);
  // The clock never runs back, so a moment before the first reading is already behind it.
  EXPECT_TRUE(hasPassed(before - 1));
  EXPECT_FALSE(hasPassed(kLatest));

  const uint64_t hourFromNow = deadlineAfter(3'600'000'000'000);
  EXPECT_GE(hourFromNow, before + 3'600'000'000'000);
  EXPECT_FALSE(hasPassed(hourFromNow));
  EXPECT_GE(nowNanoseconds(), before);

  // A budget past the clock's range never ends, rather than wrapping into the past.
  EXPECT_EQ(deadlineAfter(kLatest), kLatest);
  // The clock is now at or past the first reading, so this sum reaches or passes the maximum and
  // is held there.
  EXPECT_EQ(deadlineAfter(kLatest - before), kLatest);
  EXPECT_FALSE(hasPassed(deadlineAfter(kLatest)));
}

TEST(MonotonicClock, ElapsedMillisecondsAreWholeAndNeverNegative) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* what;
    timespec start;
    timespec now;
    int64_t expected;
  };
  // From 1.9 to 2.1 seconds is one second less 800,000,000 nanoseconds, or 200 ms; 1.500999999
  // seconds is cut to 1500. Counts too large stop at kMax, negative ones at 0.
  const Case cases[] = {
      {"no time", {5, 0}, {5, 0}, 0},
      {"under a millisecond", {5, 0}, {5, 999'999}, 0},
      {"seconds and a fraction", {5, 250'000'000}, {6, 750'999'999}, 1500},
      {"nanoseconds borrow a second", {1, 900'000'000}, {2, 100'000'000}, 200},
      {"now before start", {9, 0}, {8, 500'000'000}, 0},
      {"too many to count", {0, 0}, {kMax / 1000 + 1, 0}, kMax},
      {"far before start", {kMax / 1000 + 1, 0}, {0, 0}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(elapsedMilliseconds(c.start, c.now), c.expected) << c.what;
}
