/*
 * Runs real child processes to check how a worker is fed, watched, stopped and its output
 * collected. The parts come first, namely the bounded capture, the identifier input and the
 * cancellation, and then the complete run that returns output or throws a launch, timeout or
 * cancellation error. A helper program plays the worker, with its first argument choosing the
 * behaviour. Tests that signal it wait for a file it writes, so that the signal does not arrive
 * before the child is ready. Time limits are real, and several checks measure how long a run took.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "TessaloomLayout/reading/BoundedPipeCapture.h"
#include "TessaloomLayout/reading/DeviceIdentifierInput.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "TessaloomLayout/reading/ReadProcessCancellation.h"
#include "TessaloomLayout/reading/SupervisedWorkerRun.h"
#include "platform/process/Pipes.h"
#include "test-support/TempDir.h"
#include "test-support/ThrownError.h"

namespace {

using tessaloom::process::ChildProcess;
using tessaloom::process::ExitStatus;
using tessaloom::process::SpawnOptions;
using tessaloom::reading::BoundedPipeCapture;
using tessaloom::reading::DeviceIdentifierInput;
using tessaloom::reading::kLiveReadOutputCaptureBytes;
using tessaloom::reading::LiveCustomizationReadError;
using tessaloom::reading::ReadCancelled;
using tessaloom::reading::ReadProcessCancellation;
using tessaloom::reading::runSupervisedWorker;
using tessaloom::reading::terminateWorkerProcess;
using tessaloom::reading::WorkerRunOutput;
using tessaloom::reading::WorkerSupervisionWaits;
using tessaloom::testing::TempDir;
using tessaloom::testing::thrownError;
using Case = LiveCustomizationReadError::Case;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The macro has to be defined by the build as the path of the helper program.
const char* const kChild = TESSALOOM_SUPERVISED_CHILD;

SpawnOptions child(std::vector<std::string> arguments) {
  // The program's own name goes first, as argv[0], so the behaviour word arrives as argument 1.
  // The vector is a copy, and the caller's stays as it was.
  arguments.insert(arguments.begin(), kChild);
  return {.executable = kChild, .arguments = arguments, .environment = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}};
}

std::shared_ptr<ChildProcess> started(const std::vector<std::string>& arguments) {
  SpawnOptions options = child(arguments);
  // Connects standard input, output and error to the null device, as these children run without
  // the pipes of a supervised run.
  options.null_device_streams = {0, 1, 2};
  return std::make_shared<ChildProcess>(ChildProcess::spawn(options));
}

// The text of `path` once the child has written it; it fails the test after 20 s.
std::string awaitFile(const std::filesystem::path& path, bool withContent) {
  const auto deadline = Clock::now() + 20s;
  while (Clock::now() < deadline) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file can be open and still empty between its creation and the child's write. Callers that
    // need the text or a fully ready child ask for content; others settle for its existence.
    if (in.is_open() && (!withContent || !text.empty())) return text;
    std::this_thread::sleep_for(2ms);
  }
  ADD_FAILURE() << path << " never appeared";
  // The empty text makes gone() return false, so a check of the process id fails as well instead
  // of parsing nothing.
  return {};
}

// Whether the process `pid` is gone: ended and reaped.
bool gone(const std::string& pid) { return !pid.empty() && ::kill(std::stoi(pid), 0) == -1 && errno == ESRCH; }

// The directory being listed holds a descriptor of its own, which is counted on each call, so two
// counts remain comparable.
size_t openDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The period 251 does not divide the usual power-of-two buffer sizes, so lost or repeated blocks
// show up: 4,096 modulo 251 is 80, and a missing block of that size would shift the following
// values by 80.
std::vector<uint8_t> patterned(size_t size) {
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i % 251);
  return out;
}

// The field that does not apply is 0 here and in killedBy, matching the statuses that the tests
// compare with.
ExitStatus exitedWith(int code) { return {.exited = true, .code = code, .signal = 0}; }
ExitStatus killedBy(int signal) { return {.exited = false, .code = 0, .signal = signal}; }

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// ---- BoundedPipeCapture ----

TEST(BoundedPipeCapture, KeepsTheBytesUpToTheCapAndReadsOnToTheEnd) {
  // With cap 10 and writes of 7, 7 and 3 bytes, the first 7 fit, 3 of the next 7 are kept and the
  // rest is read and dropped. A cap of 0 keeps nothing but still has to read to the end.
  const struct {
    const char* name;
    size_t cap;
    std::vector<std::string> writes;
    std::string kept;
  } cases[] = {
      {"under the cap", 10, {"abc", "de"}, "abcde"},
      {"a chunk across the cap", 10, {"aaaaaaa", "bbbbbbb", "ccc"}, "aaaaaaabbb"},
      {"exactly the cap, then more", 10, {"0123456789", "x"}, "0123456789"},
      {"no cap", 0, {"abc"}, ""},
      {"several chunks", 65'536, {std::string(20'000, 'z')}, std::string(20'000, 'z')},
  };
  for (const auto& c : cases) {
    tessaloom::process::Pipe pipe = tessaloom::process::makePipe();
    // Writes from a second thread, so that writing and draining can overlap.
    std::thread writer([&] {
      for (const std::string& chunk : c.writes)
        EXPECT_EQ(::write(pipe.write.get(), chunk.data(), chunk.size()), ssize_t(chunk.size()));
      // Closing the write end is what lets the reader see the end of the stream; without it the
      // drain would wait on.
      pipe.write.reset();
    });
    BoundedPipeCapture capture(c.cap);
    capture.drain(pipe.read.get());
    writer.join();
    EXPECT_EQ(capture.captured(), bytes(c.kept)) << c.name;
  }
}

// ---- DeviceIdentifierInput ----

TEST(DeviceIdentifierInput, FinishClosesItsEndsOnce) {
  DeviceIdentifierInput input("00008030-001A2B3C4D5E6F70");
  input.finish();
  EXPECT_TRUE(input.finished());
  // New descriptors take the freed numbers; a second finish must leave them alone.
  std::vector<tessaloom::files::UniqueFd> reused;
  for (int i = 0; i < 8; ++i) reused.emplace_back(::dup(0));
  input.finish();
  // F_GETFD fails on a closed descriptor, so a second close of an old number would show up here as
  // -1.
  for (const auto& fd : reused) EXPECT_GE(::fcntl(fd.get(), F_GETFD), 0) << fd.get();
}

TEST(DeviceIdentifierInput, AnIdentifierThePipeCannotHoldFailsTheLaunchInsteadOfBlocking) {
  // 4 << 20 is 4,194,304 bytes, far above the 65,536 that a Linux pipe holds by default. Nothing
  // reads the pipe during construction, so a blocking write would hang the test.
  const std::string huge(4 << 20, 'A');
  EXPECT_EQ(tessaloom::testing::thrownErrorCase<LiveCustomizationReadError>([&] { DeviceIdentifierInput input(huge); }),
            Case::processLaunchFailed);
}

// ---- ReadProcessCancellation and terminateWorkerProcess ----

TEST(ReadProcessCancellation, WhicheverOfAttachAndCancelComesSecondTerminates) {
  TempDir dir;
  // Cancelled first: the attach terminates.
  {
    ReadProcessCancellation cancellation;
    cancellation.cancel();
    auto worker = started({"wait", (dir / "first").string()});
    // Lets the child reach its waiting state first, so that the signal ends it there and not
    // during start-up.
    awaitFile(dir / "first", true);
    cancellation.attach(worker);
    EXPECT_EQ(worker->wait_for(10s), killedBy(SIGTERM));
    EXPECT_TRUE(cancellation.isCancelled());
  }
  // Attached first: the worker runs on until the cancel.
  {
    ReadProcessCancellation cancellation;
    auto worker = started({"wait", (dir / "second").string()});
    awaitFile(dir / "second", true);
    cancellation.attach(worker);
    // An empty result after 100 ms means that the worker still runs: attaching by itself sends
    // nothing.
    EXPECT_EQ(worker->wait_for(100ms), std::nullopt);
    EXPECT_FALSE(cancellation.isCancelled());
    cancellation.cancel();
    EXPECT_EQ(worker->wait_for(10s), killedBy(SIGTERM));
  }
  // After the worker has ended: nothing is sent, and the flag is set all the same.
  {
    ReadProcessCancellation cancellation;
    auto worker = started({"exit", "0"});
    cancellation.attach(worker);
    // This wait collects the exit status before the cancel, after which the process id could
    // belong to another process.
    ASSERT_EQ(worker->wait_for(10s), exitedWith(0));
    cancellation.cancel();
    EXPECT_TRUE(cancellation.isCancelled());
    // The stored status is unchanged, and a wait of zero returns it at once.
    EXPECT_EQ(worker->wait_for(0ms), exitedWith(0));
  }
  // A null worker is accepted; returning at all is the check.
  terminateWorkerProcess(nullptr);
}

TEST(ReadProcessCancellation, AWorkerIgnoringTerminationIsKilledTwoSecondsLater) {
  TempDir dir;
  ReadProcessCancellation cancellation;
  auto worker = started({"ignore-term", (dir / "ready").string()});
  // If the signal came before the child had set itself to ignore it, SIGTERM would end the child
  // and the kill would go untested.
  awaitFile(dir / "ready", true);
  cancellation.attach(worker);
  const auto start = Clock::now();
  cancellation.cancel();
  // 1.5 s lies within the two seconds of grace, so the worker must still be alive.
  EXPECT_EQ(worker->wait_for(1500ms), std::nullopt);
  EXPECT_EQ(worker->wait_for(10s), killedBy(SIGKILL));
  // The start was taken before the cancel, so the measured time includes the full grace and cannot
  // fall below it.
  EXPECT_GE(secondsSince(start), 2.0);
}

// ---- The supervised run ----

WorkerSupervisionWaits shortWaits() {
  // The 20 s timeout leaves ordinary runs ample time, while the short waits after it keep the
  // tests of stubborn workers quick.
  return {.timeout = 20s, .terminationGrace = 2s, .killWait = 2s, .drainsAfterTimeout = 1s, .drainsAfterExit = 2s};
}

// Supplies a cancellation that is not triggered and a default identifier; passing nullopt runs the
// worker without one.
WorkerRunOutput run(const SpawnOptions& worker, std::optional<std::string_view> identifier = "id") {
  ReadProcessCancellation cancellation;
  return runSupervisedWorker(worker, identifier, cancellation, shortWaits());
}

TEST(SupervisedWorkerRun, KeepsTheFirst64KiBOfAFloodWithoutBlockingTheWorker) {
  // The child writes 1,048,576 bytes and 65,536 of them are kept. It can exit with 0 because
  // reading goes on past the cap; otherwise it would block on a full pipe.
  const WorkerRunOutput output = run(child({"flood", "1048576"}));
  EXPECT_EQ(output.status, exitedWith(0));
  // Expects the same repeating pattern from the child, so the kept bytes must be the first ones,
  // in order and without gaps.
  EXPECT_EQ(output.standardOutput, patterned(kLiveReadOutputCaptureBytes));
  EXPECT_TRUE(output.standardError.empty());
}

TEST(SupervisedWorkerRun, TheWorkerReadsExactlyTheIdentifierThenTheEnd) {
  // Covers an ordinary identifier, an empty one and one with a non-ASCII character, which must
  // arrive as the same bytes with nothing added.
  for (const std::string identifier : {"00008030-001A2B3C4D5E6F70", "", "é"}) {
    EXPECT_EQ(run(child({"echo"}), identifier).standardOutput, bytes(identifier)) << identifier;
  }
  // A run without an identifier gives the worker the null device: its end, at once.
  EXPECT_EQ(run(child({"echo"}), std::nullopt).standardOutput, bytes(""));
}

TEST(SupervisedWorkerRun, ReportsHowTheWorkerEndedWithBothStreams) {
  // A worker that ends by SIGTERM on its own is reported as an ordinary result with that signal,
  // not as a cancelled run. An exit code other than 0 is returned as well, and leaves judging it
  // to the caller.
  const struct {
    std::vector<std::string> arguments;
    ExitStatus status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"exit", "0"}, exitedWith(0), "out", "err"},
      {{"exit", "3"}, exitedWith(3), "out", "err"},
      {{"signal", std::to_string(SIGUSR1)}, killedBy(SIGUSR1), "", ""},
      {{"signal", std::to_string(SIGTERM)}, killedBy(SIGTERM), "", ""},
  };
  for (const auto& c : cases) {
    const WorkerRunOutput output = run(child(c.arguments));
    EXPECT_EQ(output.status, c.status) << c.arguments[0];
    EXPECT_EQ(output.standardOutput, bytes(c.out)) << c.arguments[0];
    EXPECT_EQ(output.standardError, bytes(c.err)) << c.arguments[0];
  }
}

TEST(SupervisedWorkerRun, AFailedLaunchLeavesNoDescriptorOpen) {
  const size_t before = openDescriptors();
  SpawnOptions missing = child({"exit", "0"});
  // Replaces the executable alone, so the launch fails because the path does not exist.
  missing.executable = "/nonexistent/python3.11";
  ReadProcessCancellation cancellation;
  EXPECT_EQ(tessaloom::testing::thrownErrorCase<LiveCustomizationReadError>(
                [&] { runSupervisedWorker(missing, "id", cancellation, shortWaits()); }),
            Case::processLaunchFailed);
  // The pipes opened for the identifier and the output must be closed on the way out, although no
  // child ever took them over.
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_FALSE(cancellation.isCancelled());
}

TEST(SupervisedWorkerRun, AWorkerOutlivingItsTimeIsTerminatedThenKilled) {
  TempDir dir;
  const auto start = Clock::now();
  ReadProcessCancellation cancellation;
  WorkerSupervisionWaits waits = shortWaits();
  // Shorter than the default, as this test has to sit out the whole timeout: 1 s plus 2 s of grace
  // gives the lower bound of 3 s.
  waits.timeout = 1s;
  const std::optional<LiveCustomizationReadError> error = thrownError<LiveCustomizationReadError>([&] {
    runSupervisedWorker(child({"ignore-term", (dir / "ready").string()}), "id", cancellation, waits);
  });
  // Stops here if nothing was thrown, since the next line dereferences the optional.
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, LiveCustomizationReadError::readTimedOut(std::nullopt, std::nullopt));
  // The time limit, then the 2 s of grace before SIGKILL, which ends it.
  EXPECT_GE(secondsSince(start), 3.0);
  // The child's file holds its process id. A killed process that nobody has waited for would still
  // answer the probe, so this also proves that it was reaped.
  EXPECT_TRUE(gone(awaitFile(dir / "ready", true)));
}

TEST(SupervisedWorkerRun, CancellationEndsTheRunWhenEverItComes) {
  TempDir dir;
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    bool cancelFirst;
  } cases[] = {
      {"before the launch", {"wait", (dir / "a").string()}, true},
      {"while it runs", {"wait", (dir / "b").string()}, false},
      // The grandchild marks the worker's end, and keeps the run in its drain wait meanwhile.
      {"after it has ended", {"grandchild", "5", (dir / "c").string()}, false},
  };
  for (const auto& c : cases) {
    ReadProcessCancellation cancellation;
    // Cancelled before the run begins; the run must still end in ReadCancelled rather than return
    // output.
    if (c.cancelFirst) cancellation.cancel();
    std::thread canceller;
    if (!c.cancelFirst) {
      canceller = std::thread([&] {
        // The path is the last argument in each row. Its existence is enough as the cue, so the
        // content is not awaited.
        awaitFile(c.arguments.back(), false);
        cancellation.cancel();
      });
    }
    const auto error =
        thrownError<ReadCancelled>([&] { runSupervisedWorker(child(c.arguments), "id", cancellation, shortWaits()); });
    // The thread uses the cancellation by reference, so it has to finish before that object goes;
    // destroying a joinable thread would also end the program.
    if (canceller.joinable()) canceller.join();
    EXPECT_TRUE(error.has_value()) << c.name;
  }
}

TEST(SupervisedWorkerRun, ACancelledWorkerIgnoringTerminationIsKilled) {
  TempDir dir;
  // A grace of 200 ms replaces the two seconds that apply when none is given, so the kill comes
  // sooner.
  ReadProcessCancellation cancellation(200ms);
  std::thread canceller([&] {
    // Waits for content, because a signal sent before the child ignores SIGTERM would end it
    // without a kill.
    awaitFile(dir / "ready", true);
    cancellation.cancel();
  });
  const auto error = thrownError<ReadCancelled>([&] {
    runSupervisedWorker(child({"ignore-term", (dir / "ready").string()}), "id", cancellation, shortWaits());
  });
  canceller.join();
  EXPECT_TRUE(error.has_value());
  EXPECT_TRUE(gone(awaitFile(dir / "ready", true)));
}

TEST(SupervisedWorkerRun, AGrandchildHoldingTheStreamsCostsAtMostTheDrainWait) {
  const auto start = Clock::now();
  // The worker exits at once, but its child keeps the output streams open for 5 s, so the end of
  // the streams does not arrive in time.
  const WorkerRunOutput output = run(child({"grandchild", "5"}));
  const double elapsed = secondsSince(start);
  EXPECT_EQ(output.status, exitedWith(0));
  // What was read before the drain wait ran out is kept, though the stream had not ended.
  EXPECT_EQ(output.standardOutput, bytes("parent"));
  // At least the 2 s of drainsAfterExit must pass, and 4.5 s is still below the grandchild's 5 s,
  // which shows that the run did not wait for it to finish.
  EXPECT_GE(elapsed, 2.0);
  EXPECT_LT(elapsed, 4.5);
}

}  // namespace
