// provisioning end to end: the module under the real interpreter, started exactly as the
// application starts it (the launch prefix, only PATH and LANG, the identifier on
// standard input with no line feed), against the device emulator; the device call runs
// in the worker's own child process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "WorkerRunSupport.h"
#include "platform/process/ChildProcess.h"

namespace tessaloom::e2e {
namespace {

// The worker's options after the launch prefix, for `action`.
std::vector<std::string> provisioningCommand(const std::string& action) {
  // The order is fixed: the launch prefix first, then the read-only authorization and the action,
  // then the identifier flag if any, and the three library paths last.
  std::vector<std::string> command = launchPrefix("provisioning");
  // The literals are wrapped in std::string because a braced list in a range-for needs one element
  // type, and `action` is already a std::string.
  for (const std::string& part : {std::string("--authorize-read-only"), std::string("--action"), action})
    command.push_back(part);
  // Only "inspect" is told to read an identifier; "discover" gets no such flag, and its callers
  // pass no input, so its standard input is the null device.
  if (action == "inspect") command.push_back("--device-identifier-stdin");
  for (const std::string& part :
       {std::string("--imobiledevice-library"), LIBRARY_FILES[0], std::string("--usbmuxd-library"), LIBRARY_FILES[1],
        std::string("--plist-library"), LIBRARY_FILES[2]})
    command.push_back(part);
  return command;
}

// Inside a namespace run: runs `argv` with exactly PATH and LANG, its standard input the
// null device or, given `input`, a pipe that carries those bytes and then ends; its exit
// status, or 128 + the signal that ended it.
int runWithInput(const std::vector<std::string>& argv, const std::optional<std::string>& input) {
  // Owns the read end or the null device until the function returns, so the descriptor stays open
  // while the child is spawned and every return path closes it.
  files::UniqueFd stdinFd;
  if (input) {
    int fds[2];
    // Close-on-exec matters for the write end: a worker that inherited it would hold its own input
    // open and never see the end of it.
    if (::pipe2(fds, O_CLOEXEC) != 0) return 127;
    files::UniqueFd writeEnd(fds[1]);
    stdinFd.reset(fds[0]);
    // The bytes go in before any reader exists, so `input` must fit in the pipe's buffer or this
    // write would block for good; an identifier is far below that. The write end closes with this
    // block, which gives the worker its end of input right after the last byte. An empty string
    // writes 0 bytes and yields an immediate end.
    if (::write(writeEnd.get(), input->data(), input->size()) != static_cast<ssize_t>(input->size())) return 127;
  } else {
    stdinFd.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  }
  try {
    // argv[0] serves as both the program to run and its own first argument, so `argv` must not be
    // empty.
    process::ChildProcess child = process::ChildProcess::spawn({.executable = argv[0],
                                                                .arguments = argv,
                                                                .environment = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"},
                                                                .descriptors = {{stdinFd.get(), 0}}});
    // A run that outlasts the minute is reported as 126, apart from the 127 used for a failed
    // setup or spawn.
    std::optional<process::ExitStatus> status = child.wait_for(std::chrono::seconds(60));
    if (!status) return 126;
    // A signal is folded into the single integer the namespace run hands back: signal 9 becomes
    // 137.
    return status->exited ? status->code : 128 + status->signal;
  } catch (const std::exception&) {
    // The callback can only answer with a number, so an exception ends here as 127.
    return 127;
  }
}

// `status` repeats run.exitStatus once the run is over; until then it is -1, which no exit code
// equals.
struct Outcome {
  NamespaceRun run;
  int status = -1;
  std::string standardOutput;
  std::string standardError;
};

// Without `input` the worker reads the null device; with it, even an empty string, it reads a
// pipe.
Outcome runAgainst(const ScenarioBuilder& phone, const std::string& action,
                   const std::optional<std::string>& input = std::nullopt) {
  // Declared before the capture, so the folder that holds the captured output outlives it.
  TempDir dir;
  Outcome result;
  {
    CapturedOutput captured(dir.path());
    result.run = testing::device_emulator::runWithEmulatorAtDefaultSocket(
        phone.build(), dir.path(), [&] { return runWithInput(provisioningCommand(action), input); });
    // The capture ends before its texts are read, and the test's own messages go to their usual
    // place again.
    captured.restore();
    result.standardOutput = captured.standardOutput();
    result.standardError = captured.standardError();
  }
  result.status = result.run.exitStatus;
  return result;
}

// A macro, not a function, because GTEST_SKIP returns from the function it stands in; inside a
// helper it would leave only the helper and the test would carry on.
#define REQUIRE_PROVISIONING() \
  if (std::string missing = missingWorkerPrerequisite("provisioning"); !missing.empty()) GTEST_SKIP() << missing

TEST(ProvisioningRun, DiscoverListsTheConnectedPhone) {
  REQUIRE_PROVISIONING();
  ScenarioBuilder phone;
  Outcome run = runAgainst(phone, "discover");
  SKIP_WITHOUT_NAMESPACE(run);
  EXPECT_EQ(run.status, 0) << run.standardError;
  // Compared as a whole string, which also pins the key order, the spacing and the single closing
  // line feed.
  EXPECT_EQ(run.standardOutput, "{\"result\": [\"" + phone.udid() + "\"], \"schemaVersion\": 1}\n");
  EXPECT_EQ(run.standardError, "");
}

// Finding no phone is a success with an empty result: exit status 0 and no failure receipt.
TEST(ProvisioningRun, DiscoverWithNoPhoneAnswersAnEmptyList) {
  REQUIRE_PROVISIONING();
  ScenarioBuilder phone;
  phone.deviceMissing();
  Outcome run = runAgainst(phone, "discover");
  SKIP_WITHOUT_NAMESPACE(run);
  EXPECT_EQ(run.status, 0) << run.standardError;
  EXPECT_EQ(run.standardOutput, "{\"result\": [], \"schemaVersion\": 1}\n");
  EXPECT_EQ(run.standardError, "");
}

TEST(ProvisioningRun, InspectAnswersThePhonesFourFields) {
  REQUIRE_PROVISIONING();
  ScenarioBuilder phone;
  Outcome run = runAgainst(phone, "inspect", phone.udid());
  SKIP_WITHOUT_NAMESPACE(run);
  EXPECT_EQ(run.status, 0) << run.standardError;
  EXPECT_EQ(run.standardOutput, "{\"result\": {\"identifier\": \"" + phone.udid() +
                                    "\", \"model\": \"iPhone18,1\", \"osBuild\": \"25A101\", \"osVersion\": "
                                    "\"27.0.1\"}, \"schemaVersion\": 1}\n");
  EXPECT_EQ(run.standardError, "");
}

TEST(ProvisioningRun, InspectWritesTextOutsideAsciiAsEscapes) {
  REQUIRE_PROVISIONING();
  ScenarioBuilder phone;
  // The bytes C3 A9 are U+00E9, written as one escape. F0 9F 93 B1 is U+1F4F1, above the 16-bit
  // range, so it becomes the surrogate pair d83d dcf1.
  phone.identityValue("ProductType", plist::Value("Phon\xC3\xA9\xF0\x9F\x93\xB1"));
  Outcome run = runAgainst(phone, "inspect", phone.udid());
  SKIP_WITHOUT_NAMESPACE(run);
  EXPECT_EQ(run.status, 0) << run.standardError;
  EXPECT_EQ(run.standardOutput, "{\"result\": {\"identifier\": \"" + phone.udid() +
                                    "\", \"model\": \"Phon\\u00e9\\ud83d\\udcf1\", \"osBuild\": \"25A101\", "
                                    "\"osVersion\": \"27.0.1\"}, \"schemaVersion\": 1}\n");
}

TEST(ProvisioningRun, ALockedPhoneGivesTheTransportReceiptAndNothingOnStandardOutput) {
  REQUIRE_PROVISIONING();
  ScenarioBuilder phone;
  // The code set here must come back unchanged as the receipt's nativeCode.
  phone.lockdownError("StartSession", -17);
  Outcome run = runAgainst(phone, "inspect", phone.udid());
  SKIP_WITHOUT_NAMESPACE(run);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standardOutput, "");
  EXPECT_EQ(run.standardError,
            "TESSALOOM_READ_FAILURE {\"category\": \"transport\", \"nativeCode\": -17, \"schemaVersion\": 1, "
            "\"stage\": \"lockdown connection\"}\n");
}

// What an inspection answers for the phones the device-selection tests of the application
// build on: the receipts of a phone waiting for Trust and of one this computer holds no
// pair record for, and the identifier exactly as lockdown spells it.
TEST(ProvisioningRun, InspectAnswersEachKnobOfTheSelectionTests) {
  REQUIRE_PROVISIONING();
  // The expected texts are built before any case's phone exists, which works because each default
  // builder gives the same identifier.
  const std::string udid = ScenarioBuilder().udid();
  const struct {
    const char* name;
    std::function<void(ScenarioBuilder&)> configure;
    int status;
    std::string standardOutput;
    std::string standardError;
  } cases[] = {
      {"Trust not yet answered", [](ScenarioBuilder& p) { p.lockdownError("StartSession", -19); }, 1, "",
       "TESSALOOM_READ_FAILURE {\"category\": \"transport\", \"nativeCode\": -19, \"schemaVersion\": 1, "
       "\"stage\": \"lockdown connection\"}\n"},
      {"never trusted: no pair record", [](ScenarioBuilder& p) { p.noPairRecord(); }, 1, "",
       "TESSALOOM_READ_FAILURE {\"category\": \"transport\", \"nativeCode\": -2, \"schemaVersion\": 1, "
       "\"stage\": \"existing pairing lookup\"}\n"},
      {"lockdown spelling the identifier in lower case",
       [](ScenarioBuilder& p) { p.lockdownUniqueDeviceID(lowerCase(p.udid())); }, 0,
       "{\"result\": {\"identifier\": \"" + lowerCase(udid) +
           "\", \"model\": \"iPhone18,1\", \"osBuild\": \"25A101\", \"osVersion\": \"27.0.1\"}, "
           "\"schemaVersion\": 1}\n",
       ""},
      {"updated before this inspection", [](ScenarioBuilder& p) { p.softwareUpdate(0, "27.1", "25B55"); }, 0,
       "{\"result\": {\"identifier\": \"" + udid +
           "\", \"model\": \"iPhone18,1\", \"osBuild\": \"25B55\", \"osVersion\": \"27.1\"}, "
           "\"schemaVersion\": 1}\n",
       ""},
  };
  // A new builder for each row keeps one case's changes out of the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScenarioBuilder phone;
    c.configure(phone);
    // The identifier sent is always the builder's own spelling, so the lower-case row shows that
    // the answer carries lockdown's spelling and does not echo the input.
    Outcome run = runAgainst(phone, "inspect", phone.udid());
    SKIP_WITHOUT_NAMESPACE(run);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.standardOutput, c.standardOutput);
    EXPECT_EQ(run.standardError, c.standardError);
  }
}

}  // namespace
}  // namespace tessaloom::e2e
