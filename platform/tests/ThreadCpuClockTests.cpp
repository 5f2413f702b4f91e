#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>

#include "platform/time/MonotonicClock.h"
#include "platform/time/ThreadCpuClock.h"

namespace tessaloom::threadcpu {
namespace {

// Keeps the thread busy until it has used `nanoseconds` of CPU time (or a minute has passed).
void spin(uint64_t nanoseconds) {
  const uint64_t until = nowNanoseconds() + nanoseconds;
  const uint64_t giveUp = monotonic::deadlineAfter(60'000'000'000);
  volatile uint64_t sink = 0;
  while (nowNanoseconds() < until && !monotonic::hasPassed(giveUp)) sink = sink + 1;
}

// Waiting, as a thread of a busy machine does while others run, uses no budget.
TEST(ThreadCpuClock, WaitingUsesNoneOfABudget) {
  const Budget budget(20'000'000, 1);
  const uint64_t before = nowNanoseconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_LT(nowNanoseconds() - before, 20'000'000u);
  EXPECT_FALSE(budget.exhausted());
}

TEST(ThreadCpuClock, WorkUsesABudgetUpAtTheLooksThatReadTheClock) {
  const Budget budget(5'000'000, 4);
  spin(10'000'000);
  // Three looks pass without reading the clock; the fourth reads it.
  for (int look = 1; look < 4; ++look) EXPECT_FALSE(budget.exhausted()) << look;
  EXPECT_TRUE(budget.exhausted());

  // A budget past the clock's range never ends.
  const Budget endless(std::numeric_limits<uint64_t>::max(), 1);
  spin(1'000'000);
  EXPECT_FALSE(endless.exhausted());
}

}  // namespace
}  // namespace tessaloom::threadcpu
