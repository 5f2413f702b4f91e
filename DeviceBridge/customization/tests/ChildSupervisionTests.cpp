// A device child that ends with its parent, and the parent telling a crashed child from
// one that finished or still runs.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "DeviceBridge/customization/child_supervision.h"

namespace tessaloom::customization {
namespace {

using namespace std::chrono_literals;

process::ChildProcess shell(const std::string& script) {
  return process::ChildProcess::spawn(
      {.executable = "/bin/sh", .arguments = {"sh", "-c", script}, .environment = {"PATH=/usr/bin:/bin"}});
}

TEST(WorkerCrash, DescribesAnAbnormalEndOnly) {
  struct Case {
    const char* script;
    std::chrono::milliseconds wait;
    std::optional<int64_t> exitCode;  // none: no crash found
  };
  const Case cases[] = {
      {"exit 3", 5s, 3},
      {"kill -KILL $$", 5s, -9},
      {"kill -SEGV $$", 5s, -11},
      {"exit 0", 5s, std::nullopt},
      {"exec sleep 30", 50ms, std::nullopt},  // still running when the wait ends
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    process::ChildProcess child = shell(c.script);
    std::optional<ReadFailure> crash = worker_crash(child, c.wait);
    ASSERT_EQ(crash.has_value(), c.exitCode.has_value());
    if (!crash) continue;
    EXPECT_STREQ(crash->what(), "The read worker stopped unexpectedly.");
    EXPECT_EQ(crash->category(), "worker_crashed");
    EXPECT_EQ(crash->stage(), std::nullopt);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(crash->native_code()));
    EXPECT_EQ(crash->exit_code(), c.exitCode);
    EXPECT_EQ(failure_receipt(*crash), "TESSALOOM_READ_FAILURE {\"category\": \"worker_crashed\", \"exitCode\": " +
                                           std::to_string(*c.exitCode) + ", \"schemaVersion\": 1}");
  }
}

// The status of a forked child that runs `body` and then exits 0.
template <class F>
int statusOfForked(F&& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(ExitWhenOrphaned, GoesOnUnderItsExpectedParentAndEndsUnderAnother) {
  const pid_t self = ::getpid();
  int status = statusOfForked([&] { exit_when_orphaned(self); });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  status = statusOfForked([] { exit_when_orphaned(); });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // A parent other than the expected one: the one expected is gone.
  status = statusOfForked([&] { exit_when_orphaned(self + 1); });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

TEST(ExitWhenOrphaned, TheChildIsKilledWhenItsParentEnds) {
  // This process -> middle -> child. The child holds the write end of `held` until it
  // ends; the middle exits once the child is set up.
  int held[2];
  int ready[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(ready), 0);
  pid_t middle = ::fork();
  if (middle == 0) {
    ::close(held[0]);
    if (::fork() == 0) {
      exit_when_orphaned();
      char byte = 'r';
      if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
      ::close(ready[1]);
      for (;;) ::pause();
    }
    ::close(held[1]);
    char byte = 0;
    ::close(ready[1]);
    ::_exit(::read(ready[0], &byte, 1) == 1 ? 0 : 2);
  }
  ::close(held[1]);
  ::close(ready[1]);
  int status = 0;
  ::waitpid(middle, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The grandchild's end of `held` closes when it is killed.
  pollfd watch{held[0], POLLIN, 0};
  ASSERT_EQ(::poll(&watch, 1, 5000), 1);
  char byte = 0;
  EXPECT_EQ(::read(held[0], &byte, 1), 0);
  ::close(held[0]);
  ::close(ready[0]);
}

}  // namespace
}  // namespace tessaloom::customization
