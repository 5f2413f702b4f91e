/*
 * Checks on the real clock that the executor orders immediate, cross-thread and delayed work, and
 * that both ways of running it end.
 */
#include "test-support/headless-app/RealTimeMainExecutor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace tessaloom::headless {
namespace {

using namespace std::chrono_literals;

TEST(RealTimeMainExecutor, RunsPostedWorkThenDelayedWorkInDueOrderUntilStopped) {
  RealTimeMainExecutor executor;
  std::string order;
  const auto started = std::chrono::steady_clock::now();
  executor.postAfter(40ms, [&] {
    order += "late ";
    executor.stop();
  });
  executor.postAfter(10ms, [&] { order += "soon "; });
  executor.postAfter(10ms, [&] { order += "soon-too "; });
  executor.post([&] { order += "now "; });
  // Joining before run() fixes the order: "other" is queued after "now" and before anything
  // executes.
  std::thread other([&] { executor.post([&] { order += "other "; }); });
  other.join();
  // Blocks until the 40 ms closure calls stop().
  executor.run();
  // Delayed work never runs before it falls due.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 40ms);
  EXPECT_EQ(order, "now other soon soon-too late ");
}

TEST(RealTimeMainExecutor, RunUntilEndsWhenDoneOrAtItsLimit) {
  RealTimeMainExecutor executor;
  bool done = false;
  executor.postAfter(5ms, [&] { done = true; });
  // The 10 s is only a ceiling; the closure due at 5 ms ends the wait.
  EXPECT_TRUE(executor.runUntil([&] { return done; }, 10s));
  EXPECT_FALSE(executor.runUntil([] { return false; }, 20ms));
}

}  // namespace
}  // namespace tessaloom::headless
