/*
 * Starts a real Python interpreter on small fake worker modules and checks how the runner
 * prepares, watches and cleans up after them. A fake is written into a pins folder and hashed when
 * its runner is made; the run is then pumped on a manual executor until it ends in bytes or an
 * error. What the fake saw, the work directories left in a private base folder and the launch
 * count are compared with the expected outcome. The same dictionary helpers feed worker responses
 * to full runs and responses to the parser directly. The last tests check interpreter paths and
 * source pins without starting a process.
 */
#include "TessaloomLayout/reading/DedicatedModernApplyBridgeRunner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/crypto/Sha256.h"
#include "platform/exec/ManualExecutor.h"
#include "platform/files/UniqueFd.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/PrivateFileFixtures.h"
#include "test-support/ReaderConfigurationFixtures.h"
#include "test-support/RuntimeFolderFixtures.h"
#include "test-support/TempDir.h"
#include "test-support/ThrownError.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tessaloom::exec::ManualExecutor;
using tessaloom::exec::Result;
using tessaloom::files::UniqueFd;
using tessaloom::plist::Dictionary;
using tessaloom::plist::Value;
using tessaloom::reading::CustomerReaderRuntime;
using tessaloom::reading::DedicatedApplyPreflightCategory;
using tessaloom::reading::DedicatedApplyPreflightDiagnostic;
using tessaloom::reading::DedicatedApplyPreflightFailure;
using tessaloom::reading::DedicatedLayoutBridgeError;
using tessaloom::reading::DedicatedModernApplyBridgeRunner;
using tessaloom::reading::LiveCustomizationReaderConfiguration;
using tessaloom::reading::LiveCustomizationReadStage;
using tessaloom::reading::WorkerModule;
using tessaloom::testing::RuntimeFolder;
using tessaloom::testing::TempDir;
using tessaloom::testing::thrownErrorCase;
using tessaloom::testing::writeFileWithMode;
using Case = DedicatedLayoutBridgeError::Case;
using Category = DedicatedApplyPreflightCategory;
using Stage = LiveCustomizationReadStage;
using Runner = DedicatedModernApplyBridgeRunner;

// Goes into the reader configuration and is also what the worker must find, byte for byte and with
// no trailing newline, in its identifier file.
constexpr const char* kIdentifier = "00008101-001A2B3C4D5E6F70";
constexpr const char* kPython = "/usr/bin/python3.11";
// A work directory is this prefix plus 36 more characters; the stale directories made by hand
// below copy that shape so that the sweep takes them for its own.
constexpr const char* kWorkPrefix = "Tessaloom-modern-apply-";

// Kept apart from the validated configuration so that a test can change single fields before
// validation.
LiveCustomizationReaderConfiguration::Fields configurationFields() {
  return tessaloom::testing::developmentReaderFields(kIdentifier);
}

LiveCustomizationReaderConfiguration configuration() {
  return LiveCustomizationReaderConfiguration::validating(configurationFields());
}

// Copies by the string's length, so a NUL inside the text is kept as long as the string was built
// with an explicit length.
std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

std::string hexOf(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : bytes) {
    // High half first and two digits for each byte, so 0x05 becomes "05" and 0xAF becomes "af".
    // Python's bytes.fromhex needs the leading zero, as it reads digits in pairs.
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

// What every fake worker module starts with: it finds its options and writes its response
// the way the real worker does (created exclusively, then given its mode).
const char* kFakePrelude = R"(import fcntl, os, plistlib, signal, stat, sys, time

def option(name):
    return sys.argv[sys.argv.index(name) + 1]

def write_response(data, mode=0o600):
    fd = os.open(option('--response'), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    os.write(fd, data)
    os.fchmod(fd, mode)
    os.close(fd)

def main():
)";

// Reports everything it can see of its own start as a binary property list response.
const char* kEchoBody = R"(    work = os.path.dirname(option('--response'))
    files = {}
    for name in os.listdir(work):
        st = os.lstat(os.path.join(work, name))
        files[name] = stat.S_IMODE(st.st_mode) if stat.S_ISREG(st.st_mode) else -1
    lock = os.open(os.path.join(work, 'bridge.lock'), os.O_RDONLY)
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        held = False
    except BlockingIOError:
        held = True
    null = os.stat('/dev/null').st_rdev
    def on_null(fd):
        st = os.fstat(fd)
        return stat.S_ISCHR(st.st_mode) and st.st_rdev == null
    with open('/proc/self/environ', 'rb') as f:
        environ = [e.decode() for e in f.read().split(b'\0') if e]
    record = {
        'argv': sys.argv, 'work': work, 'environ': environ, 'cwd': os.getcwd(),
        'nullStreams': [on_null(0), on_null(1), on_null(2)], 'files': files,
        'workMode': stat.S_IMODE(os.lstat(work).st_mode), 'lockHeld': held,
        'request': open(option('--request'), 'rb').read(),
        'identifier': open(option('--device-identifier-file'), 'rb').read(),
    }
    write_response(plistlib.dumps(record, fmt=plistlib.FMT_BINARY))
    return 0
)";

// Pins written by the test: the fake gridcommit module, and a second file that stands for
// the other modules the transport pins.
class FakeWorker {
 public:
  // The pins folder has to exist before write() puts the module in it. Pins and work directories
  // live in two separate temporary folders, so the base folder starts empty and a test can tell
  // whether a run created something there.
  explicit FakeWorker(const std::string& body) {
    fs::create_directory(pins_ / "pins");
    write(body);
    writeFileWithMode(pins_ / "pins" / "transport.py", "# transport\n", 0644);
  }

  // The prelude ends with "def main():", so the body must be indented by four spaces to become
  // that function's code. Calling this again after runner() changes the file on disk but not the
  // digest already pinned, which is how one test provokes a refusal.
  void write(const std::string& body) const { writeFileWithMode(module(), std::string(kFakePrelude) + body, 0644); }
  fs::path module() const { return pins_ / "pins" / "gridcommit.py"; }
  fs::path base() const { return base_.path(); }

  // The runner's launch callback keeps a pointer to this object, so the FakeWorker must outlive
  // the Runner it returns.
  Runner runner(bool authored = false) const {
    std::vector<Runner::SourcePin> pins;
    for (const char* name : {"gridcommit.py", "transport.py"}) {
      const std::string text = tessaloom::testing::readFile(pins_ / "pins" / name);
      // The digest is of the file as it is at this moment. Changes to the module must therefore
      // come before this call to be accepted, or after it to be refused.
      pins.push_back({name, pins_ / "pins" / name, tessaloom::crypto::sha256(text)});
    }
    Runner runner(module(), configuration(), authored, pins, kPython, 20s, [this] { ++launches; });
    // Gives the run a base folder of its own, so neither its work directory nor its sweep of stale
    // ones meets those of another test.
    runner.temporaryBase = base();
    return runner;
  }

  // The work directories in the base folder.
  std::set<std::string> workDirectories() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(base())) {
      const std::string name = entry.path().filename();
      // rfind with position 0 can only match at the start, so this is a "begins with" test that
      // doesn't search the rest of the name.
      if (name.rfind(kWorkPrefix, 0) == 0) names.insert(name);
    }
    return names;
  }

  // Mutable because runner() is const while its callback counts up; atomic so that the count stays
  // sound if the callback runs on another thread than the test.
  mutable std::atomic<int> launches{0};

 private:
  TempDir pins_;
  TempDir base_;
};

// Runs to completion before returning: the callback stores the result in a local, and the executor
// is pumped until that local is filled. The runner is taken by reference and must stay alive
// meanwhile, which it does because nothing is left running on the local executor's behalf for the
// caller to wait for.
Result<std::vector<uint8_t>> runToTheEnd(Runner& runner, std::vector<uint8_t> request) {
  ManualExecutor executor;
  std::optional<Result<std::vector<uint8_t>>> end;
  tessaloom::exec::spawn(executor, runner.run(std::move(request)), {},
                         [&](Result<std::vector<uint8_t>> result) { end.emplace(std::move(result)); });
  EXPECT_TRUE(executor.runUntil([&] { return end.has_value(); }));
  return std::move(*end);
}

// The error case a run ended with; none for bytes or another error.
std::optional<Case> bridgeCaseOf(const Result<std::vector<uint8_t>>& result) {
  return thrownErrorCase<DedicatedLayoutBridgeError>([&] { result.value(); });
}

std::optional<DedicatedApplyPreflightDiagnostic> preflightOf(const Result<std::vector<uint8_t>>& result) {
  // value() throws the error the run ended with. Preflight failures have a type of their own, so a
  // run that ended with a bridge error gives no diagnostic here, and bridgeCaseOf gives no case
  // for a preflight failure.
  auto failure = tessaloom::testing::thrownError<DedicatedApplyPreflightFailure>([&] { result.value(); });
  if (!failure) return std::nullopt;
  return failure->diagnostic();
}

std::vector<std::string> stringsOf(const Value& value) {
  std::vector<std::string> strings;
  for (const Value& element : *value.asArray()) strings.push_back(*element.asString());
  return strings;
}

TEST(DedicatedModernApplyBridgeRunnerTest, ArgumentsAreTheLaunchPrefixThenTheOptions) {
  for (bool authored : {false, true}) {
    SCOPED_TRACE(authored);
    FakeWorker worker(kEchoBody);
    // The directory name holds a space on purpose: each path must stay one argument, with no
    // quoting added and no splitting.
    const std::vector<std::string> arguments = worker.runner(authored).workerArguments("/run/work dir");
    // The first six entries are the launch prefix. -E ignores PYTHON* variables, -S skips the site
    // module and -B writes no .pyc files. The -c program pops the directory off sys.argv and puts
    // it at sys.path[0], so "import gridcommit" finds the copy in the work directory, and main()'s
    // return value becomes the exit status.
    std::vector<std::string> expected = {
        "-E",
        "-S",
        "-B",
        "-c",
        "import sys; sys.path[0] = sys.argv.pop(1); import gridcommit; raise SystemExit(gridcommit.main())",
        "/run/work dir",
        "--request",
        "/run/work dir/request.plist",
        "--response",
        "/run/work dir/response.plist",
        "--device-identifier-file",
        "/run/work dir/device-identifier",
        "--expected-model",
        "iPhone14,5",
        "--expected-os-version",
        "17.5",
        "--imobiledevice-library",
        "/opt/lib/libimobiledevice-1.0.so.6",
        "--usbmuxd-library",
        "/opt/lib/libusbmuxd-2.0.so.6",
        "--plist-library",
        "/opt/lib/libplist-2.0.so.3",
    };
    if (authored) expected.push_back("--authored-target-apply-profile");
    // Six prefix entries, then eight options with a value each, which makes 16; the authored
    // profile adds one flag without a value, which makes 17.
    EXPECT_EQ(arguments.size(), authored ? 6u + 17u : 6u + 16u);
    EXPECT_EQ(arguments, expected);
  }
}

// The worker sees exactly its options, PATH and LANG, "/", the null device on all three
// streams, and a locked 0700 directory holding the request, the identifier and the pins at
// 0600; its response comes back unexamined, and the directory is gone afterwards.
TEST(DedicatedModernApplyBridgeRunnerTest, StartsTheWorkerPrivatelyAndReturnsItsResponse) {
  for (bool authored : {false, true}) {
    SCOPED_TRACE(authored);
    FakeWorker worker(kEchoBody);
    Runner runner = worker.runner(authored);
    // The explicit length of 24 keeps the NUL at index 17 and the text after it; without it the
    // string would end there. The request also isn't a real property list, so the run must carry
    // it as plain bytes.
    const std::vector<uint8_t> request = bytesOf(std::string("bplist00 request \0 bytes", 24));
    Result<std::vector<uint8_t>> result = runToTheEnd(runner, request);
    ASSERT_TRUE(result.ok()) << (bridgeCaseOf(result) ? caseName(*bridgeCaseOf(result)) : "another error");
    EXPECT_EQ(worker.launches, 1);
    EXPECT_TRUE(worker.workDirectories().empty());

    const Value record = tessaloom::plist::read(result.value());
    const Dictionary& answer = *record.asDictionary();
    const std::string work = *answer.find("work")->asString();
    EXPECT_EQ(fs::path(work).parent_path(), worker.base());
    const std::string name = fs::path(work).filename();
    // 36 is the length of a UUID in text form: 32 hexadecimal digits and 4 hyphens.
    ASSERT_EQ(name.size(), std::string(kWorkPrefix).size() + 36);
    EXPECT_EQ(name.substr(0, std::string(kWorkPrefix).size()), kWorkPrefix);
    // The search starts after the prefix because the prefix itself contains lower-case letters
    // from this set.
    EXPECT_EQ(name.find_first_of("abcdef", std::string(kWorkPrefix).size()), std::string::npos);  // upper case

    std::vector<std::string> expectedArgv = {"-c"};
    const std::vector<std::string> arguments = runner.workerArguments(work);
    // Python consumes its own switches and the program text and leaves "-c" as sys.argv[0], and
    // the program then pops the directory. So the first six arguments are gone and the worker sees
    // "-c" followed by the options.
    expectedArgv.insert(expectedArgv.end(), arguments.begin() + 6, arguments.end());
    EXPECT_EQ(stringsOf(*answer.find("argv")), expectedArgv);
    // The worker reads /proc/self/environ, which shows the environment it was started with, so an
    // inherited variable would turn up here. The comparison covers order as well as content.
    EXPECT_EQ(stringsOf(*answer.find("environ")),
              (std::vector<std::string>{"PATH=/usr/bin:/bin:/usr/sbin:/sbin", "LANG=C.UTF-8"}));
    EXPECT_EQ(*answer.find("cwd")->asString(), "/");
    EXPECT_EQ(*answer.find("nullStreams"), Value(tessaloom::plist::Array{Value(true), Value(true), Value(true)}));
    EXPECT_EQ(*answer.find("workMode"), Value::integer(0700));
    // A flock lock belongs to an open file description. The worker opens the lock file afresh and
    // asks without waiting, so being refused shows that another description, the run's, holds the
    // lock while the worker is alive.
    EXPECT_EQ(*answer.find("lockHeld"), Value(true));
    EXPECT_EQ(*answer.find("request"), Value(request));
    EXPECT_EQ(*answer.find("identifier"), Value(bytesOf(kIdentifier)));
    // Copied into a sorted map so that the order in which the directory was listed doesn't matter.
    // The fake lists the directory before it writes its response, so response.plist is missing
    // from the expected names; an entry that isn't a regular file would show up as -1.
    std::map<std::string, Value> files;
    for (const auto& [name, mode] : *answer.find("files")->asDictionary()) files.emplace(name, mode);
    const std::map<std::string, Value> expectedFiles = {
        {"bridge.lock", Value::integer(0600)},       {"request.plist", Value::integer(0600)},
        {"device-identifier", Value::integer(0600)}, {"gridcommit.py", Value::integer(0600)},
        {"transport.py", Value::integer(0600)},
    };
    EXPECT_EQ(files, expectedFiles);
  }
}

// Nothing is created and no worker starts when the request or a pin is refused.
TEST(DedicatedModernApplyBridgeRunnerTest, RefusesBeforeAnythingIsCreated) {
  // A pinned file that no longer passes its check is Tessaloom's own files changed.
  const struct {
    const char* label;
    // 32 MiB is 32 × 1024 × 1024 = 33554432 bytes, so 33554433 is the smallest size over it.
    size_t requestBytes;
    // Left empty in the rows that spoil only the request; the loop tests for that before calling
    // it.
    std::function<void(const FakeWorker&)> change;
    Case refusal;
  } rows[] = {
      {"an empty request", 0, {}, Case::invalidSetup},
      {"a request of 32 MiB + 1", 33554433, {}, Case::invalidSetup},
      {"a pinned file changed after construction", 1, [](const FakeWorker& w) { w.write("    return 0\n"); },
       Case::pinnedSourceChanged},
      {"a pinned file gone", 1, [](const FakeWorker& w) { fs::remove(w.module()); }, Case::pinnedSourceChanged},
      {"a pinned file writable by others", 1, [](const FakeWorker& w) { fs::permissions(w.module(), fs::perms(0666)); },
       Case::pinnedSourceChanged},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    FakeWorker worker(kEchoBody);
    Runner runner = worker.runner();
    // Must come after worker.runner(), which pins the digests. Done earlier, the changed content
    // would itself be pinned and the row would no longer show a mismatch.
    if (row.change) row.change(worker);
    EXPECT_EQ(bridgeCaseOf(runToTheEnd(runner, std::vector<uint8_t>(row.requestBytes, 'r'))), row.refusal);
    EXPECT_EQ(worker.launches, 0);
    // Stricter than looking for work directories: a file or folder under another name would fail
    // the test too.
    EXPECT_TRUE(fs::is_empty(worker.base()));
  }
}

TEST(DedicatedModernApplyBridgeRunnerTest, AnInterpreterThatCannotStartIsProcessFailed) {
  FakeWorker worker(kEchoBody);
  Runner runner = worker.runner();
  // The path lies in the still empty base folder, so it can't exist. Request and pins are valid,
  // which leaves the start of the process as the step that fails.
  runner.executable = worker.base() / "no-such-python";
  EXPECT_EQ(bridgeCaseOf(runToTheEnd(runner, bytesOf("request"))), Case::processFailed);
  // The callback counts workers that really started, so a failed start leaves it at zero.
  EXPECT_EQ(worker.launches, 0);
  EXPECT_TRUE(worker.workDirectories().empty());
}

// Hex keeps arbitrary response bytes, quotes and NULs included, from needing escapes in the Python
// source.
std::string pythonBytes(const std::vector<uint8_t>& bytes) { return "bytes.fromhex('" + hexOf(bytes) + "')"; }

// A fake that writes `response` (when given) with `mode`, then exits with `exitCode`.
std::string respondingBody(const std::optional<std::vector<uint8_t>>& response, int mode, int exitCode) {
  std::string body;
  // std::to_string writes the mode in decimal, so 0600 arrives as 384, the same number to Python.
  // Octal text such as 0600 would be a syntax error there.
  if (response) body += "    write_response(" + pythonBytes(*response) + ", " + std::to_string(mode) + ")\n";
  // main()'s return value reaches SystemExit in the launch program and so becomes the exit status.
  body += "    return " + std::to_string(exitCode) + "\n";
  return body;
}

// The four envelope keys in their accepted types. Rows in the tables below spoil one of them at a
// time, so a refusal can be traced to that key.
Dictionary applyResponse(const char* status, bool writeInvoked) {
  return Dictionary{{"schemaVersion", Value::integer(1)},
                    {"action", Value("apply")},
                    {"status", Value(status)},
                    {"writeInvoked", Value(writeInvoked)}};
}

// The status and the false writeInvoked belong together: with writeInvoked true, the parser
// refuses the account even if the failure dictionary is good.
Dictionary preflight(Dictionary failure) {
  Dictionary response = applyResponse("preflight-failed", false);
  response.set("preflightFailure", Value(std::move(failure)));
  return response;
}

// -17 satisfies the rule for device_locked at this stage, while -3 breaks it, so the code alone
// decides whether the account is recognised.
Dictionary lockedFailure(int64_t code) {
  return Dictionary{{"category", Value("device_locked")},
                    {"stage", Value("lockdown connection")},
                    {"nativeCode", Value::integer(code)}};
}

// Takes the dictionary by value, so the caller's copy keeps its entries and rows can derive from
// one another. A key already present gets the new value.
Dictionary with(Dictionary dictionary, const char* key, Value value) {
  dictionary.set(key, std::move(value));
  return dictionary;
}

std::vector<uint8_t> binary(const Dictionary& dictionary) { return tessaloom::plist::writeBinary(Value(dictionary)); }

// How a run must end: these bytes, one bridge error, or one preflight diagnostic.
using Outcome = std::variant<std::vector<uint8_t>, Case, DedicatedApplyPreflightDiagnostic>;

TEST(DedicatedModernApplyBridgeRunnerTest, HowTheWorkersEndBecomesTheRunsResult) {
  // What an Apply ends with when its envelope says preflight-failed but the account is missing or
  // breaks a rule. For device_locked with -3, the parser gives none, and the run reports an
  // internal failure without the worker's stage or code.
  const DedicatedApplyPreflightDiagnostic internal{Category::internalFailure, {}, {}};
  const DedicatedApplyPreflightDiagnostic locked{Category::deviceLocked, Stage::lockdownConnection, -17};
  // Has none of the envelope keys, which shows that after status 0 the content isn't judged, only
  // the response file's kind, mode and size.
  const std::vector<uint8_t> anyAnswer = binary(Dictionary{{"anything", Value::integer(3)}});
  // After an unsuccessful end, the envelope picks the error. Types are strict: a schemaVersion of
  // true or a writeInvoked of 1 gives processFailed, yet the real number 1.0 counts as schema 1.
  // Only setter-result-uncertain with writeInvoked true gets the case saying that the write may
  // have happened; with false it is a plain processFailed.
  const struct {
    const char* label;
    std::string body;
    Outcome outcome;
  } rows[] = {
      // Status 0: the response's bytes, whatever they say, under the response file rules.
      {"exit 0 with a response", respondingBody(anyAnswer, 0600, 0), anyAnswer},
      {"exit 0 with a preflight response", respondingBody(binary(preflight(lockedFailure(-17))), 0600, 0),
       binary(preflight(lockedFailure(-17)))},
      {"exit 0 without a response", respondingBody(std::nullopt, 0600, 0), Case::invalidResponse},
      {"exit 0 with a 0644 response", respondingBody(anyAnswer, 0644, 0), Case::invalidResponse},
      {"exit 0 with an empty response", respondingBody(std::vector<uint8_t>{}, 0600, 0), Case::invalidResponse},
      {"exit 0 with a response link", "    os.symlink(option('--request'), option('--response'))\n    return 0\n",
       Case::invalidResponse},
      // Unsuccessful ends.
      {"device_locked, -17", respondingBody(binary(preflight(lockedFailure(-17))), 0600, 1), locked},
      {"device_locked, -3", respondingBody(binary(preflight(lockedFailure(-3))), 0600, 1), internal},
      {"device_locked, XML and schema 1.0",
       respondingBody(
           tessaloom::plist::writeXml(Value(with(preflight(lockedFailure(-17)), "schemaVersion", Value::real(1.0)))),
           0600, 3),
       locked},
      {"schemaVersion true",
       respondingBody(binary(with(preflight(lockedFailure(-17)), "schemaVersion", Value(true))), 0600, 1),
       Case::processFailed},
      {"preflight with writeInvoked true",
       respondingBody(binary(with(preflight(lockedFailure(-17)), "writeInvoked", Value(true))), 0600, 1),
       Case::processFailed},
      {"preflight without a failure dictionary",
       respondingBody(binary(applyResponse("preflight-failed", false)), 0600, 1), internal},
      {"setter-result-uncertain, writeInvoked true",
       respondingBody(binary(applyResponse("setter-result-uncertain", true)), 0600, 1),
       Case::setterResultUncertainAfterInvocation},
      {"setter-result-uncertain, writeInvoked false",
       respondingBody(binary(applyResponse("setter-result-uncertain", false)), 0600, 1), Case::processFailed},
      {"setter-result-uncertain, schema 2",
       respondingBody(binary(with(applyResponse("setter-result-uncertain", true), "schemaVersion", Value::integer(2))),
                      0600, 1),
       Case::processFailed},
      {"setter-result-uncertain, writeInvoked 1",
       respondingBody(binary(with(applyResponse("setter-result-uncertain", true), "writeInvoked", Value::integer(1))),
                      0600, 1),
       Case::processFailed},
      {"a read action", respondingBody(binary(with(preflight(lockedFailure(-17)), "action", Value("read"))), 0600, 1),
       Case::processFailed},
      {"setter-dispatched", respondingBody(binary(applyResponse("setter-dispatched", true)), 0600, 1),
       Case::processFailed},
      {"a 0644 preflight response", respondingBody(binary(preflight(lockedFailure(-17))), 0644, 1),
       Case::processFailed},
      {"not a property list", respondingBody(bytesOf("not a plist"), 0600, 1), Case::processFailed},
      {"an array", respondingBody(tessaloom::plist::writeBinary(Value(tessaloom::plist::Array{})), 0600, 1),
       Case::processFailed},
      {"exit 1 without a response", respondingBody(std::nullopt, 0600, 1), Case::processFailed},
      {"killed by a signal", "    os.kill(os.getpid(), signal.SIGKILL)\n", Case::processFailed},
      {"an exception in the worker", "    raise RuntimeError('boom')\n", Case::processFailed},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    FakeWorker worker(row.body);
    Runner runner = worker.runner();
    const Result<std::vector<uint8_t>> result = runToTheEnd(runner, bytesOf("request"));
    // The alternative held by the row picks the check. Bytes need a successful run first, since
    // value() would throw otherwise.
    if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&row.outcome)) {
      ASSERT_TRUE(result.ok());
      EXPECT_EQ(result.value(), *bytes);
    } else if (const auto* errorCase = std::get_if<Case>(&row.outcome)) {
      // A preflight failure yields no case here, so it can't pass for a bridge error.
      EXPECT_EQ(bridgeCaseOf(result), *errorCase);
    } else {
      EXPECT_EQ(preflightOf(result), std::get<DedicatedApplyPreflightDiagnostic>(row.outcome));
    }
    // Whatever the outcome, the worker is started once: a failed run is not tried again, which
    // matters most when the write may already have happened.
    EXPECT_EQ(worker.launches, 1);
    EXPECT_TRUE(worker.workDirectories().empty());
  }
}

// A read of the phone that stopped says why as an Apply does: processFailed, carrying the
// worker's account when it gave a recognised one.
TEST(DedicatedModernApplyBridgeRunnerTest, AReadThatStoppedCarriesTheWorkersAccount) {
  // Changes only the action, so these rows can be compared directly with the Apply rows of the
  // previous table.
  const auto asRead = [](const Dictionary& response) { return with(response, "action", Value("read")); };
  const struct {
    const char* label;
    Dictionary response;
    // An Apply turns the broken -3 account into an internal failure diagnostic; a read stays
    // processFailed and carries no diagnostic at all.
    std::optional<DedicatedApplyPreflightDiagnostic> account;
  } rows[] = {
      {"a locked phone", asRead(preflight(lockedFailure(-17))),
       DedicatedApplyPreflightDiagnostic{Category::deviceLocked, Stage::lockdownConnection, -17}},
      {"an account that breaks its category's rule", asRead(preflight(lockedFailure(-3))), std::nullopt},
      {"no account", asRead(applyResponse("preflight-failed", false)), std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    FakeWorker worker(respondingBody(binary(row.response), 0600, 1));
    Runner runner = worker.runner();
    const Result<std::vector<uint8_t>> result = runToTheEnd(runner, bytesOf("request"));
    const auto error = tessaloom::testing::thrownError<DedicatedLayoutBridgeError>([&] { result.value(); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->errorCase(), Case::processFailed);
    // Compared as optionals, so the rows without an account also fail if a made-up diagnostic
    // appears.
    EXPECT_EQ(error->diagnostic(), row.account);
  }
}

// A worker that ignores SIGTERM is killed once the grace has passed; the run then ends with
// timedOut and the worker is gone. One that obeys SIGTERM ends the same way at once.
TEST(DedicatedModernApplyBridgeRunnerTest, TimeOutStopsTheWorkerPolitelyThenByForce) {
  // Outside the work directory, which is removed when the run ends and would take the pid file
  // with it.
  TempDir pidFolder;
  const fs::path pidFile = pidFolder / "pid";
  const struct {
    const char* label;
    bool ignoresTerm;
  } rows[] = {{"ignores SIGTERM", true}, {"obeys SIGTERM", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // Clears the pid of the previous row, so that the file's existence later proves that this
    // row's worker got as far as writing it.
    fs::remove(pidFile);
    std::string body;
    // Comes before the pid is written, so a worker whose pid file exists is already ignoring
    // SIGTERM.
    if (row.ignoresTerm) body += "    signal.signal(signal.SIGTERM, signal.SIG_IGN)\n";
    body += "    with open('" + pidFile.string() + "', 'w') as f:\n        f.write(str(os.getpid()))\n";
    // Far longer than the time-out, so the worker can't end by itself during the run.
    body += "    time.sleep(60)\n";
    FakeWorker worker(body);
    Runner runner = worker.runner();
    // Short enough for a quick test, but Python must still start and write its pid within it, or
    // the pid file check below fails.
    runner.timeout = 1500ms;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(bridgeCaseOf(runToTheEnd(runner, bytesOf("request"))), Case::timedOut);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (row.ignoresTerm) {
      // The forced kill may not come before the time-out and the full grace have both passed. The
      // obedient row has no such lower bound, as it ends once SIGTERM arrives.
      EXPECT_GE(elapsed, runner.timeout + runner.terminationGrace);
    }
    EXPECT_TRUE(worker.workDirectories().empty());
    ASSERT_TRUE(fs::exists(pidFile));
    const pid_t pid = std::stoi(tessaloom::testing::readFile(pidFile));
    // Signal 0 sends nothing and only asks whether the pid exists. A dead child that nobody has
    // waited for still has its pid and would make this return 0.
    EXPECT_EQ(::kill(pid, 0), -1);  // ended and reaped
    // Reads the errno of the kill above, so no other system call may be put between the two.
    EXPECT_EQ(errno, ESRCH);
  }
}

void setModificationTime(const fs::path& path, time_t seconds) {
  // The first entry is the access time and the second the modification time; both get the same
  // whole second.
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A work directory left two hours ago, holding a request and a lock file.
void makeStaleWorkDirectory(const fs::path& dir) {
  const time_t old = ::time(nullptr) - 7200;
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  for (const char* name : {"request.plist", "bridge.lock"}) {
    writeFileWithMode(dir / name, "x", 0600);
    // Writing the file stamps it with the current time, so its age has to be set afterwards.
    setModificationTime(dir / name, old);
  }
  // Has to be last: creating a file in a directory renews the directory's own modification time,
  // which would make it look fresh again.
  setModificationTime(dir, old);
}

TEST(DedicatedModernApplyBridgeRunnerTest, EachRunSweepsStaleDirectoriesButNotALockedOne) {
  FakeWorker worker(kEchoBody);
  const std::string abandoned = std::string(kWorkPrefix) + "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
  const std::string inUse = std::string(kWorkPrefix) + "0B3F1D2A-8C4E-4F6A-9D7B-1E2F3A4B5C6D";
  // Both directories get the same age and contents, so the lock taken below is the only thing that
  // can save one of them.
  makeStaleWorkDirectory(worker.base() / abandoned);
  makeStaleWorkDirectory(worker.base() / inUse);
  // Another run still holds this one's lock.
  UniqueFd lock(::open((worker.base() / inUse / "bridge.lock").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(lock.valid());
  // flock treats separately opened descriptors as rivals even within one process, so this lock
  // stands in the runner's way just as another process's would. The descriptor must stay open
  // until the checks are done, since closing it releases the lock.
  ASSERT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);

  Runner runner = worker.runner();
  ASSERT_TRUE(runToTheEnd(runner, bytesOf("request")).ok());
  // Exact equality covers three things: the abandoned directory was swept, this run's own
  // directory was removed, and the locked one stayed.
  EXPECT_EQ(worker.workDirectories(), std::set<std::string>{inUse});
  // The locked directory must keep its contents too, as the run that owns it may still need its
  // request.
  EXPECT_TRUE(fs::exists(worker.base() / inUse / "request.plist"));
}

// What the worker creates in its directory goes with it, links included, and nothing a
// link points at is touched.
TEST(DedicatedModernApplyBridgeRunnerTest, RemovesWhatTheWorkerLeftWithoutFollowingLinks) {
  TempDir outside;
  fs::create_directory(outside / "kept");
  writeFileWithMode(outside / "kept" / "file", "keep", 0600);
  // The link points at a directory, where a recursive removal that followed links would delete the
  // file inside. The nested folders show that removal goes deeper than one level.
  FakeWorker worker(
      "    work = os.path.dirname(option('--response'))\n"
      "    os.symlink('" +
      (outside / "kept").string() +
      "', os.path.join(work, 'link'))\n"
      "    os.makedirs(os.path.join(work, 'sub', 'deeper'))\n"
      "    open(os.path.join(work, 'sub', 'deeper', 'f'), 'w').write('x')\n"
      "    return 5\n");
  Runner runner = worker.runner();
  // Status 5 without a response file is an ordinary failed run, so cleaning up is checked on the
  // failure path.
  EXPECT_EQ(bridgeCaseOf(runToTheEnd(runner, bytesOf("request"))), Case::processFailed);
  EXPECT_TRUE(worker.workDirectories().empty());
  // Reading the content proves that the target file survived behind the removed link.
  EXPECT_EQ(tessaloom::testing::readFile(outside / "kept" / "file"), "keep");
}

// Keeps the other entries as they were, so the absent action is the only possible reason for a
// refusal.
Dictionary withoutAction(const Dictionary& response) {
  Dictionary kept;
  for (const auto& [key, value] : response) {
    if (key != "action") kept.set(key, value);
  }
  return kept;
}

TEST(DedicatedModernApplyBridgeRunnerTest, ParsePreflightFailure) {
  const std::optional<DedicatedApplyPreflightDiagnostic> none;
  // Wraps the entries in an otherwise valid Apply envelope, so these rows test the failure
  // dictionary alone.
  auto failure = [](std::initializer_list<Dictionary::Entry> entries) { return preflight(Dictionary(entries)); };
  // Takes the spelling used in the response, such as "internal"; the C++ case name
  // "internalFailure" is refused.
  auto category = [](const char* wire) { return Dictionary::Entry{"category", Value(wire)}; };
  // Takes the response's phrase, such as "lockdown connection"; the enumerator's name
  // "lockdownConnection" is refused.
  auto stage = [](const char* phrase) { return Dictionary::Entry{"stage", Value(phrase)}; };
  // Codes must be whole numbers that fit in 32 signed bits: 2147483647 is kept and 2147483648
  // gives none. A real number counts if it is whole, so -7.0 becomes -7 while -7.5 and NaN give
  // none.
  auto code = [](int64_t value) { return Dictionary::Entry{"nativeCode", Value::integer(value)}; };
  const struct {
    const char* label;
    Dictionary response;
    // None means that the whole account is refused; it isn't trimmed to its valid parts.
    // Categories tie stage and code together: a timeout with -7 passes without a stage, but -5
    // passes at "icon-state read" and is refused at "lockdown connection". Transport needs neither
    // stage nor code.
    std::optional<DedicatedApplyPreflightDiagnostic> diagnostic;
  } rows[] = {
      // The envelope.
      {"locked", failure({category("device_locked"), stage("lockdown connection"), code(-17)}),
       DedicatedApplyPreflightDiagnostic{Category::deviceLocked, Stage::lockdownConnection, -17}},
      {"action read", with(failure({category("internal")}), "action", Value("read")),
       DedicatedApplyPreflightDiagnostic{Category::internalFailure, {}, {}}},
      {"action erase", with(failure({category("internal")}), "action", Value("erase")), none},
      {"no action", withoutAction(failure({category("internal")})), none},
      {"status uncertain", with(failure({category("internal")}), "status", Value("setter-result-uncertain")), none},
      {"schema true", with(failure({category("internal")}), "schemaVersion", Value(true)), none},
      {"schema 1.0", with(failure({category("internal")}), "schemaVersion", Value::real(1.0)),
       DedicatedApplyPreflightDiagnostic{Category::internalFailure, {}, {}}},
      {"schema 2", with(failure({category("internal")}), "schemaVersion", Value::integer(2)), none},
      {"writeInvoked 0", with(failure({category("internal")}), "writeInvoked", Value::integer(0)), none},
      {"writeInvoked true", with(failure({category("internal")}), "writeInvoked", Value(true)), none},
      {"failure not a dictionary", with(applyResponse("preflight-failed", false), "preflightFailure", Value("x")),
       none},
      // The failure dictionary.
      {"an unknown key", failure({category("internal"), {"detail", Value("x")}}), none},
      {"no category", failure({stage("lockdown connection"), code(-17)}), none},
      {"category case name", failure({category("internalFailure")}), none},
      {"category not text", failure({{"category", Value::integer(1)}}), none},
      {"stage unknown", failure({category("transport"), stage("lockdownConnection")}), none},
      {"stage not text", failure({category("transport"), {"stage", Value::integer(3)}}), none},
      {"code boolean", failure({category("transport"), {"nativeCode", Value(false)}}), none},
      {"code -7.0", failure({category("timeout"), {"nativeCode", Value::real(-7.0)}}),
       DedicatedApplyPreflightDiagnostic{Category::timeout, {}, -7}},
      {"code -7.5", failure({category("timeout"), {"nativeCode", Value::real(-7.5)}}), none},
      {"code NaN", failure({category("transport"), {"nativeCode", Value::real(std::nan(""))}}), none},
      {"code 2^31 - 1", failure({category("transport"), code(2147483647)}),
       DedicatedApplyPreflightDiagnostic{Category::transport, {}, 2147483647}},
      {"code -2^31", failure({category("transport"), code(-2147483648LL)}),
       DedicatedApplyPreflightDiagnostic{Category::transport, {}, -2147483648LL}},
      {"code 2^31", failure({category("transport"), code(2147483648LL)}), none},
      {"code -2^31 - 1", failure({category("transport"), code(-2147483649LL)}), none},
      // Each category's rule.
      {"unavailable", failure({category("device_unavailable"), stage("USB device selection"), code(-3)}),
       DedicatedApplyPreflightDiagnostic{Category::deviceUnavailable, Stage::deviceSelection, -3}},
      {"unavailable, other code", failure({category("device_unavailable"), stage("USB device selection"), code(-7)}),
       none},
      {"unavailable, no stage", failure({category("device_unavailable"), code(-3)}), none},
      {"locked, -35, installation proxy",
       failure({category("device_locked"), stage("installation proxy service start"), code(-35)}),
       DedicatedApplyPreflightDiagnostic{Category::deviceLocked, Stage::installationProxyServiceStart, -35}},
      {"locked, other stage", failure({category("device_locked"), stage("USB device selection"), code(-17)}), none},
      {"locked, no code", failure({category("device_locked"), stage("lockdown connection")}), none},
      {"trust, -18, SpringBoard", failure({category("trust_required"), stage("SpringBoard service start"), code(-18)}),
       DedicatedApplyPreflightDiagnostic{Category::trustRequired, Stage::springBoardServiceStart, -18}},
      {"trust, -17", failure({category("trust_required"), stage("lockdown connection"), code(-17)}), none},
      {"pairing, no code", failure({category("pairing_record"), stage("existing pairing lookup")}),
       DedicatedApplyPreflightDiagnostic{Category::pairingRecord, Stage::existingPairingLookup, {}}},
      {"pairing, other stage", failure({category("pairing_record"), stage("lockdown connection")}), none},
      {"timeout, any stage", failure({category("timeout"), stage("icon-state read"), code(-7)}),
       DedicatedApplyPreflightDiagnostic{Category::timeout, Stage::iconStateRead, -7}},
      {"timeout, no code", failure({category("timeout")}), none},
      {"timeout, a SpringBoard reply", failure({category("timeout"), stage("icon-state read"), code(-5)}),
       DedicatedApplyPreflightDiagnostic{Category::timeout, Stage::iconStateRead, -5}},
      {"timeout, Browse", failure({category("timeout"), stage("inventory Browse"), code(-6)}),
       DedicatedApplyPreflightDiagnostic{Category::timeout, Stage::inventoryBrowse, -6}},
      {"timeout, a service's code at another stage",
       failure({category("timeout"), stage("lockdown connection"), code(-5)}), none},
      {"transport, bare", failure({category("transport")}),
       DedicatedApplyPreflightDiagnostic{Category::transport, {}, {}}},
      {"state changed", failure({category("state_changed"), stage("inventory consistency")}),
       DedicatedApplyPreflightDiagnostic{Category::stateChanged, Stage::inventoryConsistency, {}}},
      {"state changed, other stage", failure({category("state_changed"), stage("device identity")}), none},
      {"identity", failure({category("device_identity"), stage("device identity"), code(5)}),
       DedicatedApplyPreflightDiagnostic{Category::deviceIdentity, Stage::deviceIdentity, 5}},
      {"identity, no stage", failure({category("device_identity")}), none},
      {"internal, with stage and code", failure({category("internal"), stage("USB device selection"), code(-3)}),
       DedicatedApplyPreflightDiagnostic{Category::internalFailure, Stage::deviceSelection, -3}},
  };
  for (const auto& row : rows) {
    // Called directly on the dictionary, so none stays visible here, where a full Apply run would
    // turn it into an internal failure.
    EXPECT_EQ(Runner::parsePreflightFailure(row.response), row.diagnostic) << row.label;
  }
}

TEST(DedicatedModernApplyBridgeRunnerTest, ValidatePythonExecutable) {
  // A development configuration may name no interpreter or exactly the versioned one in /usr/bin;
  // the unversioned name and the /usr/local copy are refused. A customer runtime is accepted with
  // an interpreter at a path of its own.
  const struct {
    std::optional<fs::path> python;
    bool customer;
    bool passes;
  } rows[] = {
      {std::nullopt, false, true},
      {fs::path("/usr/bin/python3.11"), false, true},
      {fs::path("/usr/bin/python3"), false, false},
      {fs::path("/usr/local/bin/python3.11"), false, false},
      {fs::path("/opt/app/Python/bin/python3.11"), true, true},
  };
  for (const auto& row : rows) {
    auto fields = configurationFields();
    fields.python = row.python;
    fields.isCustomerRuntime = row.customer;
    // Outside the lambda, so an error from building the configuration would fail the test and not
    // be mistaken for a refusal of the interpreter.
    const auto configuration = LiveCustomizationReaderConfiguration::validating(fields);
    // A row that passes expects no error at all, and one that doesn't expects exactly
    // invalidSetup.
    EXPECT_EQ(thrownErrorCase<DedicatedLayoutBridgeError>([&] { Runner::validatePythonExecutable(configuration); }),
              row.passes ? std::nullopt : std::optional<Case>(Case::invalidSetup))
        << (row.python ? row.python->string() : "none");
  }
}

TEST(DedicatedModernApplyBridgeRunnerTest, SourcePinsComeFromTheRuntimesVerifiedDigests) {
  // The file name of a pin follows the form in which the runtime ships its modules, so both forms
  // are tried.
  for (auto form : {RuntimeFolder::ModuleForm::compiled, RuntimeFolder::ModuleForm::source}) {
    RuntimeFolder folder(form);
    const CustomerReaderRuntime runtime = CustomerReaderRuntime::load(folder.resources());
    const std::pair<std::string, std::string> reference = Runner::sourcePinReference(WorkerModule::gridcommit, runtime);
    const std::string& name = reference.first;
    const std::string& digest = reference.second;
    EXPECT_EQ(name, form == RuntimeFolder::ModuleForm::compiled ? "gridcommit.so" : "gridcommit.py");
    // The reference must repeat the digest that the loaded runtime holds for this file name; at()
    // throws if the name isn't listed.
    EXPECT_EQ(digest, runtime.helperSHA256().at(name));

    const Runner::SourcePin pin = Runner::makeSourcePin(name, digest, runtime.helpers());
    EXPECT_EQ(pin.name, name);
    EXPECT_EQ(pin.url, runtime.helpers() / name);
    EXPECT_EQ(tessaloom::crypto::hexDigest(pin.digest), digest);

    std::string other = digest;
    // Changes one digit and keeps the digest well formed: a leading 0 becomes 1 and another digit
    // becomes 0, so "a3…" turns into "03…". The refusal is then due to the mismatch and not to bad
    // text.
    other[0] = other[0] == '0' ? '1' : '0';
    EXPECT_EQ(
        thrownErrorCase<DedicatedLayoutBridgeError>([&] { Runner::makeSourcePin(name, other, runtime.helpers()); }),
        Case::pinnedSourceChanged);
    // A file that is missing when the pin is made is a setup error. One that disappears after
    // pinning ends the run with pinnedSourceChanged, as the refusal table above shows.
    EXPECT_EQ(thrownErrorCase<DedicatedLayoutBridgeError>(
                  [&] { Runner::makeSourcePin("missing.py", digest, runtime.helpers()); }),
              Case::invalidSetup);
  }
}

}  // namespace
