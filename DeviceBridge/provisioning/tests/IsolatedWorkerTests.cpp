/*
 * Tests the child-process device call from both sides. The Isolated tests start real children,
 * either a stub program or a shell script, and check the result or error, how long the call took,
 * and that neither a process nor a descriptor is left behind. The DeviceWorker tests run the
 * child's half inside this process against fake device calls and read back the message it sends.
 * Scripts and hand-made frames produce the endings that a well-behaved child would not, such as
 * half a message, a signal or a malformed pair.
 */
#include "DeviceBridge/provisioning/isolated_worker.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "DeviceBridge/customization/child_supervision.h"
#include "DeviceBridge/customization/read_failure.h"
#include "DeviceBridge/customization/source_provenance.h"
#include "DeviceBridge/provisioning/worker_messages.h"
#include "DeviceBridge/transport/transport_error.h"
#include "platform/files/UniqueFd.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/Pipes.h"
#include "test-support/TempDir.h"
#include "test-support/ThrownError.h"

namespace tessaloom::provisioning {
namespace {

using customization::ReadFailure;
using files::UniqueFd;
using testing::makePipe;
using testing::Pipe;
using testing::readAll;
using testing::TempDir;
using testing::thrownError;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The path of the stub program, from a macro that the build must define as a string.
const char* const STUB = TESSALOOM_PROVISIONING_CHILD_STUB;
const char* const UDID = "00008030-001A2B3C4D5E6F70";

// The count includes the descriptor that the directory iterator itself has open. That one is there
// in each call, so two counts can be compared even though neither is the exact number.
size_t openDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

plist::Dictionary libraries() {
  return plist::Dictionary{{"imobiledevice", "/lib/a.so"}, {"usbmuxd", "/lib/b.so"}, {"plist", "/lib/c.so"}};
}

// Appends to the descriptors and keeps those already set. The ends land on the same two numbers
// that interpreter_child uses.
process::SpawnOptions withEnds(process::SpawnOptions options, const ChildEnds& ends) {
  options.descriptors.insert(options.descriptors.end(),
                             {{ends.request, CHILD_REQUEST_FD}, {ends.message, CHILD_MESSAGE_FD}});
  return options;
}

// The arguments are captured by value because `isolated` calls the function later, when the
// caller's temporary vector may be gone.
ChildSpawnOptions stub(const std::vector<std::string>& arguments) {
  return [arguments](const ChildEnds& ends) {
    process::SpawnOptions options{.executable = STUB, .arguments = {STUB}};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    return withEnds(options, ends);
  };
}

// "sh" is the script's argument zero. The script sees the request on descriptor 3 and can answer
// with a redirection to descriptor 4.
ChildSpawnOptions shell(const std::string& script) {
  return [script](const ChildEnds& ends) {
    return withEnds({.executable = "/bin/sh", .arguments = {"sh", "-c", script}}, ends);
  };
}

// A shell command that sends `body` as one frame on the message descriptor.
std::string sendFrame(const std::vector<uint8_t>& body) {
  std::string script = "printf '";
  char escaped[8];
  for (uint8_t byte : detail::framed(body)) {
    // Every byte is written as three octal digits, so quotes, percent signs and zero bytes pass
    // through the shell and printf, and a digit that follows cannot join the escape. The letter n,
    // 110, becomes \156; the largest, 255, becomes \377. With the terminating zero that is 5 of
    // the 8 bytes.
    std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
    script += escaped;
  }
  return script + "' >&" + std::to_string(CHILD_MESSAGE_FD);
}

// The waits are upper limits; a child that answers and exits promptly does not use them up.
IsolationOptions quick(ChildSpawnOptions child) {
  return IsolationOptions{.message_wait = 10s, .exit_wait = 2s, .kill_wait = 1s, .child = std::move(child)};
}

// Gives 0 when the file is missing or holds no number. `gone` rejects 0, which matters because
// kill with pid 0 addresses the caller's own process group.
pid_t pidFrom(const std::filesystem::path& file) {
  pid_t pid = 0;
  std::ifstream(file) >> pid;
  return pid;
}

// Whether the process is gone and reaped (no zombie left either).
bool gone(pid_t pid) { return pid > 0 && ::kill(pid, 0) == -1 && errno == ESRCH; }

void expectReadFailure(const std::optional<ReadFailure>& failure, const std::string& message,
                       const std::string& category, std::optional<std::string> stage = std::nullopt,
                       common::NativeCode code = {}, std::optional<int64_t> exitCode = std::nullopt) {
  // On failure this leaves just the helper, before the empty optional is read; the calling test
  // carries on.
  ASSERT_TRUE(failure);
  // The expected value is a std::string, so this compares the text and not two pointers.
  EXPECT_EQ(failure->what(), message);
  EXPECT_EQ(failure->category(), category);
  EXPECT_EQ(failure->stage(), stage);
  EXPECT_EQ(failure->native_code(), code);
  EXPECT_EQ(failure->exit_code(), exitCode);
}

// The stub's "devices" answer shows the library paths joined with "|" as the model, so the
// expected values also prove that the paths reached the child in order.
TEST(Isolated, ReturnsTheChildsResultUnchangedAndLeavesNoDescriptorOpen) {
  const struct {
    const char* action;
    std::optional<std::string> identifier;
    plist::Value expected;
  } cases[] = {
      {"discover", std::nullopt, plist::Value(plist::Array{"first", "second"})},
      // An identifier does not make a discovery an inspection.
      {"discover", UDID, plist::Value(plist::Array{"first", "second"})},
      {"inspect", UDID,
       plist::Value(plist::Dictionary{{"identifier", UDID},
                                      {"model", "/lib/a.so|/lib/b.so|/lib/c.so"},
                                      {"osVersion", "17.0"},
                                      {"osBuild", "21A"}})},
      // Any action other than "discover" inspects.
      {"Discover", "other",
       plist::Value(plist::Dictionary{{"identifier", "other"},
                                      {"model", "/lib/a.so|/lib/b.so|/lib/c.so"},
                                      {"osVersion", "17.0"},
                                      {"osBuild", "21A"}})},
  };
  // Taken before the first child, so a descriptor left open shows up at the case that leaked it.
  const size_t before = openDescriptors();
  for (const auto& c : cases) {
    EXPECT_EQ(isolated(c.action, c.identifier, libraries(), quick(stub({"devices"}))), c.expected) << c.action;
    EXPECT_EQ(openDescriptors(), before) << c.action;
  }
}

TEST(Isolated, AChildThatLingersAfterItsMessageIsKilledAndItsResultReturned) {
  TempDir dir;
  IsolationOptions options = quick(stub({"linger", (dir / "pid").string()}));
  // Short, because the lingering child is expected to use up the whole wait before it is killed.
  options.exit_wait = 150ms;
  const auto start = Clock::now();
  EXPECT_EQ(isolated("discover", std::nullopt, libraries(), options), plist::Value(plist::Array{"first", "second"}));
  // The lower bound shows that the child was given its exit wait before the kill. The next check
  // shows that it was also reaped, since a zombie would still answer signal 0.
  EXPECT_GE(Clock::now() - start, 150ms);
  EXPECT_TRUE(gone(pidFrom(dir / "pid")));
}

TEST(Isolated, NoWholeMessageInTimeIsATimeoutAndTheChildIsKilled) {
  TempDir dir;
  const std::string pidFile = (dir / "pid").string();
  // `exec` replaces the shell with sleep under the same process id, so the id written to the file
  // is that of the process to be killed. In the second script the four header bytes announce 8
  // body bytes (octal 010), of which just the 3 bytes "abc" arrive.
  const std::string hangs[] = {
      "echo $$ > " + pidFile + "; exec sleep 30",
      // Half a frame, then nothing.
      "echo $$ > " + pidFile + "; printf '\\000\\000\\000\\010abc' >&4; exec sleep 30",
  };
  for (const std::string& script : hangs) {
    IsolationOptions options = quick(shell(script));
    options.message_wait = 200ms;
    options.exit_wait = 150ms;
    const auto start = Clock::now();
    expectReadFailure(thrownError<ReadFailure>([&] { isolated("discover", std::nullopt, libraries(), options); }),
                      READ_TIMED_OUT_MESSAGE, "timeout");
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 200ms) << script;
    // The limit is 200 ms for the message, 150 ms for the exit, 1 s for the kill and 2 s of slack,
    // together 3350 ms. That is far below the 30 s the child would sleep.
    EXPECT_LT(took, 200ms + options.exit_wait + options.kill_wait + 2s) << script;
    EXPECT_TRUE(gone(pidFrom(pidFile))) << script;
  }
}

TEST(Isolated, AChildThatEndsWithoutAMessageIsReportedByHowItEnded) {
  // A child ended by a signal is expected as the negative signal number, one that exited as its
  // status. Status 0 is no crash, so there the end of the pipe remains as the error. In the last
  // script the shell stays between the worker and the stub, so the stub's parent is not the
  // process named in the request.
  const struct {
    std::string script;
    std::optional<int64_t> exitCode;  // none: the end of the pipe is the error
    // Generous, so that a slow machine does not turn a crash into a plain end of the pipe. The
    // case whose child goes on sleeping shortens it, since there the wait runs out.
    std::chrono::milliseconds exitWait = 10s;
  } cases[] = {
      {"kill -SEGV $$", -SIGSEGV},
      {"kill -KILL $$", -SIGKILL},
      {"exit 3", 3},
      {"exit 0", std::nullopt},
      // The pipe closed, the child still running after the exit wait.
      {"exec 4>&-; exec sleep 30", std::nullopt, 300ms},
      // The child entry without its request, and under a parent that is not the worker.
      {std::string("exec ") + STUB + " devices 3</dev/null", 1},
      {std::string(STUB) + " devices; exit $?", 1},
  };
  for (const auto& c : cases) {
    IsolationOptions options = quick(shell(c.script));
    options.exit_wait = c.exitWait;
    auto call = [&] { isolated("inspect", UDID, libraries(), options); };
    if (c.exitCode) {
      // A crash carries an exit code but neither a stage nor a native code.
      expectReadFailure(thrownError<ReadFailure>(call), customization::WORKER_CRASHED_MESSAGE, "worker_crashed",
                        std::nullopt, {}, c.exitCode);
    } else {
      EXPECT_TRUE(thrownError<EndOfMessages>(call)) << c.script;
    }
  }
}

// Each action is tried with a transport failure, whose stage and code must survive the trip
// through the pipe, and with another failure, which arrives with neither.
TEST(Isolated, AFailureInTheChildIsATransportFailure) {
  for (const char* action : {"discover", "inspect"}) {
    expectReadFailure(
        thrownError<ReadFailure>([&] { isolated(action, UDID, libraries(), quick(stub({"transport-failure"}))); }),
        USB_INSPECTION_FAILED_MESSAGE, "transport", "lockdown connection", int64_t{-17});
    expectReadFailure(
        thrownError<ReadFailure>([&] { isolated(action, UDID, libraries(), quick(stub({"other-failure"}))); }),
        USB_INSPECTION_FAILED_MESSAGE, "transport");
  }
}

TEST(Isolated, ReadsAFailureMessageForWhatItHoldsAndRefusesOneThatIsNoPair) {
  // Encodes the property list directly instead of going through encode_message, so that bodies
  // other than a proper DeviceMessage can be sent too.
  auto message = [](plist::Value value) { return plist::writeBinary(value); };
  auto failure = [&](plist::Dictionary payload) {
    return message(plist::Value(plist::Array{false, plist::Value(std::move(payload))}));
  };
  // The entries are read one by one. A stage of 3 is dropped while the code beside it is kept,
  // true stays a truth value instead of becoming 1, and 2.5 stays a real.
  const struct {
    std::vector<uint8_t> body;
    std::optional<std::string> stage;
    common::NativeCode code;
  } failures[] = {
      {failure({}), std::nullopt, {}},
      {failure({{"stage", "icon-state read"}, {"nativeCode", plist::Value::integer(-256)}}), "icon-state read",
       int64_t{-256}},
      {failure({{"stage", plist::Value::integer(3)}, {"nativeCode", true}}), std::nullopt, true},
      {failure({{"nativeCode", plist::Value::real(2.5)}}), std::nullopt, 2.5},
  };
  for (const auto& f : failures) {
    expectReadFailure(thrownError<ReadFailure>(
                          [&] { isolated("discover", std::nullopt, libraries(), quick(shell(sendFrame(f.body)))); }),
                      USB_INSPECTION_FAILED_MESSAGE, "transport", f.stage, f.code);
  }

  // In turn: bytes that are no property list, an array of one element, and a failure whose payload
  // is text. The last has the right outer shape and is refused by answer_of.
  const std::vector<uint8_t> malformed[] = {
      {'n', 'o', 'p', 'e'},
      message(plist::Value(plist::Array{true})),
      message(plist::Value(plist::Array{false, "not a dictionary"})),
  };
  for (const auto& body : malformed) {
    EXPECT_TRUE(thrownError<MalformedMessage>(
        [&] { isolated("discover", std::nullopt, libraries(), quick(shell(sendFrame(body)))); }));
  }
}

TEST(Isolated, AChildThatCannotStartIsNeitherAwaitedNorKilledAndItsPipesAreClosed) {
  const size_t before = openDescriptors();
  // The waits are 10 s each, so the limit of 2 s below can be met just when none of them is
  // entered.
  IsolationOptions options{.message_wait = 10s, .exit_wait = 10s, .kill_wait = 10s, .child = [](const ChildEnds& ends) {
                             return withEnds({.executable = "/nonexistent/python", .arguments = {"python"}}, ends);
                           }};
  const auto start = Clock::now();
  std::optional<std::system_error> error =
      thrownError<std::system_error>([&] { isolated("discover", std::nullopt, libraries(), options); });
  ASSERT_TRUE(error);
  // The error number of the failed start reaches the caller as it was, not wrapped in a
  // ReadFailure.
  EXPECT_EQ(error->code().value(), ENOENT);
  EXPECT_LT(Clock::now() - start, 2s);
  // The request had already been written to its pipe when the spawn failed, so this covers the
  // cleanup of a session that never had a child.
  EXPECT_EQ(openDescriptors(), before);
}

TEST(Isolated, NativeOutputNeverReachesTheStreamsTheChildShares) {
  Pipe out = makePipe();
  Pipe err = makePipe();
  // Maps the child's standard output and error onto two extra pipes. The capture is by reference,
  // as both pipes must stay open until the child has been spawned.
  ChildSpawnOptions chatty = [&](const ChildEnds& ends) {
    process::SpawnOptions options = stub({"chatty"})(ends);
    options.descriptors.insert(options.descriptors.end(), {{out.write.get(), 1}, {err.write.get(), 2}});
    return options;
  };
  EXPECT_EQ(isolated("discover", std::nullopt, libraries(), quick(chatty)), plist::Value(plist::Array{"quiet"}));
  // This process has to drop its own writing ends first, or reading up to the end of the pipe
  // would wait for them.
  out.write.reset();
  err.write.reset();
  EXPECT_EQ(readAll(out.read.get()), "");
  EXPECT_EQ(readAll(err.read.get()), "");
}

// PYTHONPATH is set just to show that it is not handed on to the child.
TEST(Isolated, TheInterpreterChildGetsItsTwoDescriptorsAndOnlyPathAndLang) {
  ::setenv("PATH", "/usr/bin:/bin", 1);
  ::setenv("LANG", "C.UTF-8", 1);
  ::setenv("PYTHONPATH", "/elsewhere", 1);
  // This builds options and starts nothing, so 17 and 18 need not be open descriptors.
  const process::SpawnOptions options = interpreter_child({.request = 17, .message = 18}, "/app/DeviceBridge");
  ::unsetenv("PYTHONPATH");
  const std::string interpreter = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(options.executable, interpreter);
  // The bootstrap is written out here instead of using CHILD_BOOTSTRAP, so an accidental change to
  // that constant fails the test.
  EXPECT_EQ(options.arguments, (std::vector<std::string>{interpreter, "-E", "-S", "-B", "-c",
                                                         "import sys; sys.path[0] = sys.argv.pop(1); import "
                                                         "provisioning; raise SystemExit(provisioning.child_main())",
                                                         "/app/DeviceBridge"}));
  EXPECT_EQ(options.environment, (std::vector<std::string>{"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}));
  EXPECT_EQ(options.descriptors, (std::vector<std::pair<int, int>>{{17, 3}, {18, 4}}));
  EXPECT_EQ(options.working_directory, std::nullopt);
}

// device_worker in this process, reading what it sends.
struct Sent {
  DeviceMessage message;
  // True when a second read met the end of the pipe, which means the worker had closed its end.
  bool closed = false;
};

Sent runDeviceWorker(const std::string& action, const std::optional<std::string>& identifier,
                     const plist::Dictionary& libraries, const DeviceCalls& calls) {
  Pipe pipe = makePipe();
  // The release hands ownership to device_worker, which closes the descriptor. The call returns
  // before anything is read, so the message must fit into the pipe's buffer.
  device_worker(pipe.write.release(), action, identifier, libraries, calls);
  Sent sent;
  sent.message = detail::decode_message(*detail::read_frame(pipe.read.get(), std::nullopt));
  // After the one message the pipe has to end. This read has no deadline, so a writing end left
  // open would make the test hang here.
  sent.closed = thrownError<EndOfMessages>([&] { detail::read_frame(pipe.read.get(), std::nullopt); }).has_value();
  return sent;
}

TEST(DeviceWorker, SendsTheResultOrTheFailuresStageAndCodeThenClosesItsEnd) {
  // Records the latest fake call and the paths it got; the fakes below share it by reference.
  struct Seen {
    std::string call;
    common::LibraryPaths libraries;
  } seen;
  // Makes a pair of fakes that throw `fault` if there is one and otherwise answer. `fault` and
  // `listed` are copied into the lambdas, because they are used after this function has returned.
  auto calls = [&seen](std::function<void()> fault, plist::Value listed = plist::Value(plist::Array{"a"})) {
    return DeviceCalls{
        .list_usb_devices =
            [&seen, fault, listed](const common::LibraryPaths& paths) {
              // Recorded before the fault is thrown, so a call that fails still counts as made.
              seen = {"list", paths};
              if (fault) fault();
              std::vector<std::string> out;
              for (const plist::Value& v : *listed.asArray()) out.push_back(*v.asString());
              return out;
            },
        .inspect_usb_device =
            [&seen, fault](const std::string& udid, const common::LibraryPaths& paths) {
              seen = {"inspect " + udid, paths};
              if (fault) fault();
              return plist::Dictionary{{"identifier", udid}};
            },
    };
  };
  // The parameter keeps the error's own type, so what is thrown is still a TransportError and the
  // dynamic_cast in failure_payload can find it.
  auto throwing = [](auto error) { return std::function<void()>([error] { throw error; }); };
  const common::LibraryPaths paths = {{"imobiledevice", "/lib/a.so"}, {"usbmuxd", "/lib/b.so"}, {"plist", "/lib/c.so"}};
  plist::Dictionary emptyList = libraries();
  // The value that parse_command_line stores for a library option given as "--".
  emptyList.set("usbmuxd", plist::Value(plist::Array{}));
  // The payload of a failure that was not the transport's: an empty dictionary, with no
  // placeholders for stage or code.
  const plist::Value noFailure = plist::Value(plist::Dictionary{});

  // Two cases fail before a device call is made, which the empty `call` states. In the last case
  // the call succeeds, but its text "\xff" is not valid UTF-8; the first send fails in encoding
  // and the second reports the failure.
  const struct {
    const char* name;
    std::string action;
    std::optional<std::string> identifier;
    plist::Dictionary libraries;
    DeviceCalls calls;
    std::string call;  // the call made, "" for none
    bool success;
    plist::Value payload;
  } cases[] = {
      {"discover", "discover", std::nullopt, libraries(), calls({}), "list", true, plist::Value(plist::Array{"a"})},
      {"inspect", "inspect", UDID, libraries(), calls({}), std::string("inspect ") + UDID, true,
       plist::Value(plist::Dictionary{{"identifier", UDID}})},
      {"another action inspects", "list", "x", libraries(), calls({}), "inspect x", true,
       plist::Value(plist::Dictionary{{"identifier", "x"}})},
      {"no identifier to inspect", "inspect", std::nullopt, libraries(), calls({}), "", false, noFailure},
      {"a library given as the empty list", "discover", std::nullopt, emptyList, calls({}), "", false, noFailure},
      {"transport failure", "discover", std::nullopt, libraries(),
       calls(throwing(transport::TransportError("x", "USB device selection", int64_t{-3}))), "list", false,
       plist::Value(plist::Dictionary{{"stage", "USB device selection"}, {"nativeCode", plist::Value::integer(-3)}})},
      {"transport failure without a code", "inspect", UDID, libraries(),
       calls(throwing(transport::TransportError("x", "device identity"))), std::string("inspect ") + UDID, false,
       plist::Value(plist::Dictionary{{"stage", "device identity"}})},
      {"transport failure with a truth value", "discover", std::nullopt, libraries(),
       calls(throwing(transport::TransportError("x", "lockdown connection", true))), "list", false,
       plist::Value(plist::Dictionary{{"stage", "lockdown connection"}, {"nativeCode", true}})},
      {"another failure", "discover", std::nullopt, libraries(), calls(throwing(std::runtime_error("x"))), "list",
       false, noFailure},
      {"a result that cannot be sent", "discover", std::nullopt, libraries(),
       calls({}, plist::Value(plist::Array{"\xff"})), "list", false, noFailure},
  };
  for (const auto& c : cases) {
    // Cleared for each case, or a call recorded earlier would hide that this one made none.
    seen = {};
    const Sent sent = runDeviceWorker(c.action, c.identifier, c.libraries, c.calls);
    EXPECT_EQ(seen.call, c.call) << c.name;
    // Without a call there are no recorded paths to compare.
    if (!c.call.empty()) {
      EXPECT_EQ(seen.libraries, paths) << c.name;
    }
    EXPECT_EQ(sent.message.success, c.success) << c.name;
    EXPECT_EQ(sent.message.payload, c.payload) << c.name;
    EXPECT_TRUE(sent.closed) << c.name;
  }
}

TEST(DeviceWorker, KeepsNativeOutputOffStandardOutputAndError) {
  TempDir dir;
  // Empties the stdio buffers first; text still waiting in them would otherwise end up in the
  // captured file.
  std::fflush(nullptr);
  // Copies of the real streams, needed to put descriptors 1 and 2 back after the call.
  const int savedOut = ::dup(1);
  const int savedErr = ::dup(2);
  const UniqueFd captured(::open((dir / "captured").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ::dup2(captured.get(), 1);
  ::dup2(captured.get(), 2);
  const DeviceCalls chatty{.list_usb_devices = [](const common::LibraryPaths&) {
    for (int fd : {1, 2}) {
      // Writes to the descriptors directly, as native code may do, so silencing a C++ or stdio
      // stream alone would not pass. A short write throws and shows up as a failure message.
      if (::write(fd, "native chatter\n", 15) != 15) throw std::runtime_error("write");
    }
    return std::vector<std::string>{"quiet"};
  }};
  // No check is made while the streams are redirected, since a failure report would go into the
  // file and spoil the comparison below.
  const Sent sent = runDeviceWorker("discover", std::nullopt, libraries(), chatty);
  ::dup2(savedOut, 1);
  ::dup2(savedErr, 2);
  ::close(savedOut);
  ::close(savedErr);
  EXPECT_TRUE(sent.message.success);
  // The fake wrote to both descriptors and neither text arrived, although the streams pointed at
  // this file during the call.
  EXPECT_EQ(testing::readFile(dir / "captured"), "");
}

TEST(DeviceWorker, OnlyAFailedSecondSendEscapes) {
  // A descriptor that cannot be written: both sends fail, and the second one's error
  // goes on; the descriptor is closed all the same.
  Pipe pipe = makePipe();
  // Released, so that device_worker is the one owner of the descriptor. It is open for reading
  // only, and a write to it fails at once.
  const int readEnd = pipe.read.release();
  // The listing itself succeeds with an empty result, so the failure comes from the sends alone.
  const DeviceCalls calls{.list_usb_devices = [](const common::LibraryPaths&) { return std::vector<std::string>{}; }};
  EXPECT_TRUE(
      thrownError<std::system_error>([&] { device_worker(readEnd, "discover", std::nullopt, libraries(), calls); }));
  // F_GETFD gives -1 for a descriptor that is not open, which shows that it was closed although
  // the call threw.
  EXPECT_EQ(::fcntl(readEnd, F_GETFD), -1);
}

}  // namespace
}  // namespace tessaloom::provisioning
