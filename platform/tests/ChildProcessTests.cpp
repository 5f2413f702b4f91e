/*
 * Runs ChildProcess against real programs, mostly short shell scripts, and checks what the child
 * receives and how its end is reported. The tests build their options with shell or by hand, then
 * either pass them to runCapturing, which returns output and status together, or spawn directly
 * when they must signal, time or move a live child. Expected statuses are whole ExitStatus values
 * compared for equality. Several scripts read /proc, so the descriptor checks need Linux. Tests
 * that change the process's environment or signal state undo it before they end, because later
 * tests may share the process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/process/ChildProcess.h"
#include "test-support/Pipes.h"
#include "test-support/TempDir.h"

using tessaloom::files::UniqueFd;
using tessaloom::process::ChildProcess;
using tessaloom::process::ExitStatus;
using tessaloom::process::SpawnOptions;
using tessaloom::testing::makePipe;
using tessaloom::testing::Pipe;
using tessaloom::testing::readAll;
using namespace std::chrono_literals;

namespace {

// The script travels as one argument after -c, so quoting and expansion are done by the child's
// shell alone. The first "sh" is argv[0], not an operand.
SpawnOptions shell(const std::string& script) { return {.executable = "/bin/sh", .arguments = {"sh", "-c", script}}; }

struct Finished {
  ExitStatus status;
  std::string output;
};

// Runs the child with its standard output on a pipe; what it wrote and how it ended.
Finished runCapturing(SpawnOptions options) {
  Pipe out = makePipe();
  options.descriptors.emplace_back(out.write.get(), 1);
  ChildProcess child = ChildProcess::spawn(options);
  // The parent's write end must go before the read: while any copy is open, the pipe never reports
  // end of file.
  out.write.reset();
  // Output is drained before the wait. A child that writes more than the pipe can hold would
  // otherwise block while the parent waits for it to end.
  std::string output = readAll(out.read.get());
  std::optional<ExitStatus> status = child.wait_for(10s);
  if (!status) throw std::runtime_error("the child did not end");
  return {*status, output};
}

// The field that does not apply stays zero in both helpers, so a status that carried both a code
// and a signal would not compare equal.
ExitStatus exitedWith(int code) { return {.exited = true, .code = code, .signal = 0}; }
ExitStatus killedBy(int signal) { return {.exited = false, .code = 0, .signal = signal}; }

// Builds the text that readlink gives for a pipe under /proc/<pid>/fd: inode 4711 becomes
// "pipe:[4711]". Both ends of a pipe share the inode, so this identifies the pipe but not which
// end it is.
std::string pipeName(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) throw std::system_error(errno, std::generic_category(), "fstat");
  return "pipe:[" + std::to_string(status.st_ino) + "]";
}

TEST(ChildProcess, ReportsHowTheChildEnded) {
  const struct {
    const char* script;
    ExitStatus expected;
  } cases[] = {
      {"exit 0", exitedWith(0)},
      {"exit 7", exitedWith(7)},
      {"exit 255", exitedWith(255)},
      {"kill -TERM $$", killedBy(SIGTERM)},
      {"kill -SEGV $$", killedBy(SIGSEGV)},
  };
  for (const auto& c : cases) {
    ChildProcess child = ChildProcess::spawn(shell(c.script));
    EXPECT_GT(child.pid(), 0);
    // In the signal cases $$ is the shell's own process id, so the spawned process itself dies by
    // the signal instead of turning it into an exit code.
    EXPECT_EQ(child.wait_for(10s), c.expected) << c.script;
    // Once reaped, the same status comes back at once.
    EXPECT_EQ(child.wait_for(0ms), c.expected) << c.script;
    EXPECT_FALSE(child.alive()) << c.script;
  }
}

TEST(ChildProcess, PassesExactlyTheArgumentsAndEnvironmentGiven) {
  ::setenv("TESSALOOM_PARENT_ONLY", "leaks", 1);
  Finished env =
      runCapturing({.executable = "/usr/bin/env", .arguments = {"env"}, .environment = {"A=1", "B=two words"}});
  ::unsetenv("TESSALOOM_PARENT_ONLY");
  EXPECT_EQ(env.status, exitedWith(0));
  EXPECT_EQ(env.output, "A=1\nB=two words\n");

  // With no environment given the child gets an empty one; it does not fall back to the parent's.
  Finished empty = runCapturing({.executable = "/usr/bin/env", .arguments = {"env"}});
  EXPECT_EQ(empty.output, "");

  // After -c and the script, the next argument becomes $0 and the rest "$@". printf repeats its
  // format for each argument, so the empty last one still shows, as the second of the two closing
  // bars.
  Finished args = runCapturing(
      {.executable = "/bin/sh", .arguments = {"sh", "-c", "printf '%s|' \"$0\" \"$@\"", "zero", "one two", ""}});
  EXPECT_EQ(args.output, "zero|one two||");
}

TEST(ChildProcess, MapsTheGivenDescriptorsAndClosesEveryOther) {
  // A descriptor the parent holds without close-on-exec must still not reach the child.
  Pipe leaked = makePipe();
  // F_DUPFD picks the lowest free number from 20 up and leaves close-on-exec off on the copy, so
  // only the spawn itself can keep it from the child.
  UniqueFd inheritable(::fcntl(leaked.write.get(), F_DUPFD, 20));
  ASSERT_TRUE(inheritable.valid());

  // Two descriptors swapped: each source number is the other's target.
  Pipe first = makePipe();
  Pipe second = makePipe();
  const int a = first.write.get();
  const int b = second.write.get();
  // No pipeline: the shell would hold the pipe's ends while the listing runs.
  const std::string script =
      "ls -v /proc/$$/fd; readlink /proc/$$/fd/" + std::to_string(a) + " /proc/$$/fd/" + std::to_string(b) + "; true";
  SpawnOptions options = shell(script);
  // Plain dup2 calls in this order would overwrite b before it had been copied to a, leaving both
  // numbers on the same pipe. runCapturing adds a third mapping, onto 1.
  options.descriptors = {{a, b}, {b, a}};
  Finished listed = runCapturing(options);

  // ls -v sorts by numeric value, so 9 comes before 12, and the expected listing needs the smaller
  // number first whichever pipe holds it.
  const int low = std::min(a, b);
  const int high = std::max(a, b);
  EXPECT_EQ(listed.status, exitedWith(0));
  // The names are crossed on purpose: a in the child is what b is in the parent. The parent still
  // holds both pipes here, so pipeName can look them up.
  EXPECT_EQ(listed.output, "0\n1\n2\n" + std::to_string(low) + "\n" + std::to_string(high) + "\n" + pipeName(b) + "\n" +
                               pipeName(a) + "\n");
}

TEST(ChildProcess, PutsTheNamedStandardStreamsOnTheNullDevice) {
  const struct {
    std::vector<int> streams;
    std::string expected;
  } cases[] = {
      {{0}, "/dev/null\n"},
      {{0, 1, 2}, "/dev/null\n/dev/null\n/dev/null\n"},
      {{2, 1}, "/dev/null\n/dev/null\n"},
  };
  for (const auto& c : cases) {
    // The listing goes to descriptor 3, so standard output can be one of the streams; each
    // readlink runs in the background, since the shell redirects its own descriptors for a
    // command it waits for.
    std::string script = "for fd in";
    for (int stream : c.streams) script += " " + std::to_string(stream);
    // The wait inside the loop keeps the output lines in the order of the streams.
    script += "; do readlink /proc/$$/fd/$fd >&3 & wait; done";
    SpawnOptions options = shell(script);
    options.null_device_streams = c.streams;
    Pipe out = makePipe();
    options.descriptors.emplace_back(out.write.get(), 3);
    ChildProcess child = ChildProcess::spawn(options);
    out.write.reset();
    EXPECT_EQ(readAll(out.read.get()), c.expected);
    EXPECT_TRUE(child.wait_for(10s).has_value());
  }
  // Standard input at the null device reads as an immediate end of file.
  SpawnOptions reading = shell("cat; echo end");
  reading.null_device_streams = {0};
  EXPECT_EQ(runCapturing(reading).output, "end\n");
}

TEST(ChildProcess, RefusesAStreamItCannotPutOnTheNullDevice) {
  const struct {
    const char* name;
    std::vector<int> streams;
    // Each pair is source, then target: {1, 0} maps the parent's 1 onto the child's 0, which the
    // same case also asks to have on the null device.
    std::vector<std::pair<int, int>> descriptors;
  } cases[] = {
      {"not a standard stream", {3}, {}},
      {"negative", {-1}, {}},
      {"named twice", {1, 1}, {}},
      {"also mapped", {0}, {{1, 0}}},
  };
  for (const auto& c : cases) {
    SpawnOptions options = shell("exit 0");
    options.null_device_streams = c.streams;
    options.descriptors = c.descriptors;
    try {
      ChildProcess::spawn(options);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), EINVAL) << c.name;
    }
  }
}

TEST(ChildProcess, SignalsOnlyAChildNotYetReaped) {
  const struct {
    // A pointer to member lets both signalling methods go through the same checks.
    bool (ChildProcess::*send)();
    ExitStatus expected;
  } cases[] = {
      {&ChildProcess::terminate, killedBy(SIGTERM)},
      {&ChildProcess::kill, killedBy(SIGKILL)},
  };
  for (const auto& c : cases) {
    // exec makes sleep take over the shell's process, so the signal reaches it directly and no
    // sleep is left running behind a dead shell.
    ChildProcess child = ChildProcess::spawn(shell("exec sleep 30"));
    EXPECT_TRUE((child.*c.send)());
    EXPECT_EQ(child.wait_for(10s), c.expected);
    // Reaped: neither signal is sent any more, and the status stays.
    EXPECT_FALSE(child.terminate());
    EXPECT_FALSE(child.kill());
    EXPECT_EQ(child.wait_for(0ms), c.expected);
  }
}

TEST(ChildProcess, WaitersOnSeveralThreadsShareTheOneReap) {
  ChildProcess child = ChildProcess::spawn(shell("exec sleep 30"));
  // Each thread writes its own element, and the elements are read only after the joins, so the
  // results need no lock.
  std::optional<ExitStatus> seen[3];
  std::vector<std::thread> waiters;
  for (auto& status : seen) waiters.emplace_back([&child, &status] { status = child.wait_for(10s); });
  // The pause gives the waiters time to enter wait_for. The expected results are the same if one
  // arrives late.
  std::this_thread::sleep_for(50ms);
  // Must succeed while other threads are waiting: a wait that locked out signalling would hold
  // this call up until the waits ended.
  EXPECT_TRUE(child.terminate());
  for (std::thread& waiter : waiters) waiter.join();
  // The kernel hands out an exit status once, so the waiters that did not reap must get the stored
  // one.
  for (const auto& status : seen) EXPECT_EQ(status, killedBy(SIGTERM));
  EXPECT_FALSE(child.kill());
}

TEST(ChildProcess, AnUnlimitedWaitLastsUntilTheChildEnds) {
  ChildProcess child = ChildProcess::spawn(shell("sleep 0.2; exit 4"));
  // Added to the current time in the clock's finer units, this maximum would overflow into a
  // deadline already past, and the wait would end early with no status.
  EXPECT_EQ(child.wait_for(std::chrono::milliseconds::max()), exitedWith(4));
}

TEST(ChildProcess, StartsWithACleanSignalState) {
  // A signal the parent blocks or ignores is neither blocked nor ignored in the child.
  for (bool ignore : {false, true}) {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigset_t savedMask;
    struct sigaction savedAction {};
    struct sigaction ignoring {};
    ignoring.sa_handler = SIG_IGN;
    if (ignore) {
      ASSERT_EQ(::sigaction(SIGTERM, &ignoring, &savedAction), 0);
    } else {
      // The mask belongs to the calling thread, which is also the one that spawns. Both a blocked
      // mask and an ignored signal survive exec unless they are reset.
      ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, &savedMask), 0);
    }
    // If SIGTERM were still blocked or ignored, the script would run on and end with code 3.
    ChildProcess child = ChildProcess::spawn(shell("kill -TERM $$; exit 3"));
    std::optional<ExitStatus> status = child.wait_for(10s);
    if (ignore) {
      ::sigaction(SIGTERM, &savedAction, nullptr);
    } else {
      ::pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    }
    EXPECT_EQ(status, killedBy(SIGTERM)) << (ignore ? "ignored" : "blocked");
  }
}

TEST(ChildProcess, RunsInTheGivenWorkingDirectory) {
  tessaloom::testing::TempDir dir;
  SpawnOptions options = shell("pwd");
  options.working_directory = dir.path().string();
  // The child's environment is empty, so the shell has no PWD to repeat and must find its
  // directory itself.
  EXPECT_EQ(runCapturing(options).output, dir.path().string() + "\n");
}

TEST(ChildProcess, WaitEndsAtItsTimeoutAndKillEndsTheChild) {
  ChildProcess child = ChildProcess::spawn(shell("exec sleep 30"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(child.wait_for(50ms), std::nullopt);
  // Only the lower bound is checked, so a slow machine cannot fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  EXPECT_TRUE(child.alive());

  child.kill();
  EXPECT_EQ(child.wait_for(10s), killedBy(SIGKILL));
  // A reaped child is never signalled again, and its status stays.
  child.kill();
  EXPECT_FALSE(child.alive());
  EXPECT_EQ(child.wait_for(0ms), killedBy(SIGKILL));
}

TEST(ChildProcess, DroppingARunningChildKillsAndReapsIt) {
  pid_t pid = 0;
  {
    ChildProcess child = ChildProcess::spawn(shell("exec sleep 30"));
    pid = child.pid();
    // Both objects end with this scope, but only the new one owns the process; the emptied one
    // must leave it alone.
    ChildProcess moved = std::move(child);
    EXPECT_EQ(moved.pid(), pid);
    EXPECT_TRUE(moved.alive());
  }
  // Reaped, not left a zombie: the process id names nothing any more.
  EXPECT_EQ(::kill(pid, 0), -1);
  // Signal 0 delivers nothing and only tests for existence. An unreaped zombie would still pass
  // that test, so ESRCH shows that the reap took place.
  EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcess, AStartFailureThrowsAndLeavesNoChild) {
  Pipe spare = makePipe();
  // This number was open a moment ago and nothing has been opened since, so using it as a source
  // gives EBADF.
  const int closedFd = spare.write.get();
  spare.write.reset();
  const struct {
    const char* name;
    SpawnOptions options;
    int error;
  } cases[] = {
      {"missing executable", {.executable = "/nonexistent/program", .arguments = {"program"}}, ENOENT},
      {"directory", {.executable = "/", .arguments = {"root"}}, EACCES},
      {"no argv[0]", {.executable = "/bin/sh"}, EINVAL},
      {"closed source", {.executable = "/bin/sh", .arguments = {"sh"}, .descriptors = {{closedFd, 3}}}, EBADF},
      {"target twice", {.executable = "/bin/sh", .arguments = {"sh"}, .descriptors = {{0, 3}, {1, 3}}}, EINVAL},
      {"missing directory",
       {.executable = "/bin/sh", .arguments = {"sh"}, .working_directory = "/nonexistent/dir"},
       ENOENT},
  };
  for (const auto& c : cases) {
    try {
      // The error has to come out of spawn itself, even for a program or directory that cannot be
      // used, and not as the exit code of a started child.
      ChildProcess::spawn(c.options);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), c.error) << c.name << ": " << error.what();
    }
  }
  // Nothing was left to reap.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  // ECHILD means the process has no children at all: a running one would make waitpid return 0, a
  // zombie its process id. A child left over from another test would fail this too.
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
