/*
 * Checks how a provisioning worker's replies are decoded and how a run of that worker ends. The
 * decoder tests pass bytes straight to two functions that give no value for a refused reply. The
 * process tests write a short Python module into a runtime folder, load a provider from that
 * folder, and start a real child process through `discover` or `inspect`. The folder has to be
 * complete before the provider is loaded, since a change made between loading and running is
 * itself one of the tested failures.
 */
#include "TessaloomLayout/reading/BundledUSBDeviceProvider.h"

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/reading/BridgeHelper.h"
#include "TessaloomLayout/reading/CustomerProvisioningError.h"
#include "TessaloomLayout/reading/CustomerReaderRuntime.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "test-support/RuntimeFolderFixtures.h"
#include "test-support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tessaloom::model::DeviceLayoutIdentity;
using tessaloom::reading::BundledUSBDeviceProvider;
using tessaloom::reading::CustomerProvisioningError;
using tessaloom::reading::CustomerReaderRuntime;
using tessaloom::reading::CustomerUSBDevice;
using tessaloom::reading::decodeDiscoverReply;
using tessaloom::reading::decodeInspectReply;
using tessaloom::reading::LiveCustomizationReadError;
using tessaloom::reading::LiveCustomizationReadStage;
using tessaloom::reading::WorkerModule;
using tessaloom::reading::WorkerSupervisionWaits;
using tessaloom::testing::RuntimeFolder;
using tessaloom::testing::writeFile;
using namespace std::chrono_literals;

// Eight hexadecimal digits, a dash and sixteen more. It goes to the worker through standard input
// and has to come back byte for byte.
const std::string kPhone = "00008030-001A2B3C4D5E6F70";

// Each char is converted to uint8_t, so the "\xFF" of the invalid UTF-8 row arrives as 255 whether
// or not char is signed.
std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// ---- The reply decoders ----

TEST(ProvisioningReply, DiscoverRepliesDecodeOnlyWithTheirExactShape) {
  // Key order, surrounding whitespace and an extra top-level key do not matter. The version has to
  // be the JSON integer 1: the number 1.0 equals 1, so a comparison by value alone would not
  // explain why that row is refused. One wrong element, such as the 7 after "A", refuses the whole
  // list instead of being dropped.
  const struct {
    const char* reply;
    // No value means the reply is refused; an empty list means a valid reply that names no device.
    // The two must stay apart.
    std::optional<std::vector<std::string>> identifiers;
  } cases[] = {
      {R"({"schemaVersion": 1, "result": ["A", "B"]})", std::vector<std::string>{"A", "B"}},
      {" \n{\"result\": [], \"schemaVersion\": 1, \"worker\": {\"x\": 1}}\n", std::vector<std::string>{}},
      {R"({"schemaVersion": 2, "result": []})", std::nullopt},
      {R"({"schemaVersion": 1.0, "result": []})", std::nullopt},
      {R"({"schemaVersion": true, "result": []})", std::nullopt},
      {R"({"schemaVersion": "1", "result": []})", std::nullopt},
      {R"({"result": []})", std::nullopt},
      {R"({"schemaVersion": 1})", std::nullopt},
      {R"({"schemaVersion": 1, "result": ["A", 7]})", std::nullopt},
      {R"({"schemaVersion": 1, "result": {"identifier": "A"}})", std::nullopt},
      {R"([{"schemaVersion": 1, "result": []}])", std::nullopt},
      {R"({"schemaVersion": 1, "result": []} {})", std::nullopt},
      {R"({"schemaVersion": 1, "result": ["A")", std::nullopt},
      {"{\"schemaVersion\": 1, \"result\": [\"\xFF\"]}", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<std::vector<CustomerUSBDevice>> devices = decodeDiscoverReply(bytes(c.reply));
    // An assertion, not an expectation: once both sides agree on having a value, the later
    // `*c.identifiers` cannot dereference an empty optional.
    ASSERT_EQ(devices.has_value(), c.identifiers.has_value()) << c.reply;
    if (!devices) continue;
    std::vector<std::string> identifiers;
    for (const CustomerUSBDevice& device : *devices) identifiers.push_back(device.identifier);
    EXPECT_EQ(identifiers, *c.identifiers) << c.reply;
  }
}

TEST(ProvisioningReply, InspectRepliesDecodeOnlyWithTheirExactShape) {
  // The one identity that a reply may decode to. The accepted row carries an additional key, which
  // is ignored, while an osVersion given as the number 17 is refused and not turned into text.
  const DeviceLayoutIdentity phone{.identifier = "A", .model = "M", .osVersion = "V", .osBuild = "B"};
  const struct {
    const char* reply;
    std::optional<DeviceLayoutIdentity> identity;
  } cases[] = {
      {R"({"schemaVersion":1,"result":{"identifier":"A","model":"M","osVersion":"V","osBuild":"B","extra":0}})", phone},
      {R"({"schemaVersion":2,"result":{"identifier":"A","model":"M","osVersion":"V","osBuild":"B"}})", std::nullopt},
      {R"({"schemaVersion":1,"result":{"identifier":"A","model":"M","osVersion":"V"}})", std::nullopt},
      {R"({"schemaVersion":1,"result":{"identifier":"A","model":"M","osVersion":17,"osBuild":"B"}})", std::nullopt},
      {R"({"schemaVersion":1,"result":["A","M","V","B"]})", std::nullopt},
      {R"({"schemaVersion":1,"result":null})", std::nullopt},
  };
  // Comparing optionals covers both outcomes at once, because an empty one equals only another
  // empty one.
  for (const auto& c : cases) EXPECT_EQ(decodeInspectReply(bytes(c.reply)), c.identity) << c.reply;
}

// ---- Runs of a stand-in provisioning worker ----

// A test runtime whose interpreter is a copy of the system's, with `source` as its
// provisioning module.
struct StandInRuntime {
  RuntimeFolder folder{RuntimeFolder::ModuleForm::source};

  explicit StandInRuntime(const std::string& source) {
    folder.makeRunnable();
    folder.writeSourceModule(WorkerModule::provisioning, source);
  }

  // Each call loads the folder as it stands at that moment, so a test that wants a file changed
  // behind the provider's back has to change it after this returns.
  BundledUSBDeviceProvider provider(const WorkerSupervisionWaits& waits = tessaloom::reading::kProvisioningWaits) {
    return BundledUSBDeviceProvider(CustomerReaderRuntime::load(folder.resources()), waits);
  }
};

// Tells back what it was given: its arguments, standard input, working directory and
// environment, as a discovery (a list of texts) or an inspection (an identity).
const char* const kEchoingWorker = R"(import json, os, sys

def main():
    given = sys.stdin.buffer.read()
    arguments = json.dumps(sys.argv[1:])
    environment = json.dumps(sorted(os.environ.items()))
    if "discover" in sys.argv:
        result = [arguments, given.hex(), os.getcwd(), environment]
    else:
        result = {"identifier": given.decode("utf-8"), "model": arguments, "osVersion": os.getcwd(),
                  "osBuild": environment}
    print(json.dumps({"result": result, "schemaVersion": 1, "worker": "stand-in"}))
    return 0
)";

// Builds what the worker should see in `sys.argv[1:]`. A discovery gives the three fixed texts
// followed by the library options; an inspection puts `--device-identifier-stdin` between them.
// The identifier itself is not among the arguments, as it travels on standard input.
json expectedArguments(const CustomerReaderRuntime& runtime, bool inspect) {
  // Three plain strings in braces make a JSON array here. A braced list of two-element lists that
  // start with a string would become an object instead, which is why the environment below is
  // parsed from text.
  json arguments = {"--authorize-read-only", "--action", inspect ? "inspect" : "discover"};
  if (inspect) arguments.push_back("--device-identifier-stdin");
  for (const std::string& option : tessaloom::reading::BridgeHelper::libraryArguments(runtime.libraries())) {
    arguments.push_back(option);
  }
  return arguments;
}

// Name and value pairs in the order that the worker's `sorted` gives; Python's tuples become
// two-element JSON arrays. The comparison is for the entire environment, so one inherited variable
// such as HOME would fail it.
const json kWorkerEnvironment = json::parse(R"([["LANG", "C.UTF-8"], ["PATH", "/usr/bin:/bin:/usr/sbin:/sbin"]])");

TEST(BundledUSBDeviceProvider, GivesTheWorkerExactlyItsArgumentsInputFolderAndEnvironment) {
  StandInRuntime runtime(kEchoingWorker);
  BundledUSBDeviceProvider provider = runtime.provider();
  // Taken from the loaded runtime and not from the test folder, so that the worker's `os.getcwd()`
  // is compared with the path the provider itself holds.
  const std::string resources = provider.runtime().resources().string();

  const std::vector<CustomerUSBDevice> discovered = provider.discover();
  // Arguments, input, working directory and environment, in the order the worker lists them. The
  // indexing below needs all four.
  ASSERT_EQ(discovered.size(), 4u);
  EXPECT_EQ(json::parse(discovered[0].identifier), expectedArguments(provider.runtime(), false));
  // The worker sends its input as hexadecimal digits, so empty text means that it read zero bytes.
  EXPECT_EQ(discovered[1].identifier, "") << "the null device as standard input";
  EXPECT_EQ(discovered[2].identifier, resources);
  EXPECT_EQ(json::parse(discovered[3].identifier), kWorkerEnvironment);

  const DeviceLayoutIdentity inspected = provider.inspect(kPhone);
  EXPECT_EQ(inspected.identifier, kPhone) << "exactly the identifier, with no line end";
  EXPECT_EQ(json::parse(inspected.model), expectedArguments(provider.runtime(), true));
  EXPECT_EQ(inspected.osVersion, resources);
  EXPECT_EQ(json::parse(inspected.osBuild), kWorkerEnvironment);
}

TEST(BundledUSBDeviceProvider, EveryOtherEndOfTheRunIsAnError) {
  // Two literals joined into one line: a fixed word, then a JSON payload. Its stage and its code
  // of -17 are what the expected `deviceLocked` errors below are built from.
  const std::string lockedReceipt =
      R"(TESSALOOM_READ_FAILURE {"schemaVersion": 1, "category": "transport", "stage": "lockdown connection", )"
      R"("nativeCode": -17})";
  // Each row fills exactly one of `provisioning` and `read`, which also fixes the expected error
  // type: an error of the other type is compared with an empty optional and fails.
  struct Row {
    const char* name;
    // Placed on a single indented line, so statements are separated by semicolons and a multi-line
    // block would not fit.
    std::string main;  // the body of main()
    // Runs after the runtime is loaded and before the worker starts; null leaves the folder alone.
    std::function<void(StandInRuntime&)> afterLoad;
    std::optional<CustomerProvisioningError::Case> provisioning;
    std::optional<LiveCustomizationReadError> read;
    // Long enough for an interpreter to start on a loaded machine, except where the time
    // limit is what the row is about.
    std::chrono::milliseconds timeout = 30s;
  };
  // The first row prints 33 opening bytes, 19,960 zeros, 3 closing bytes and a newline, 19,997 in
  // all. Cut at 16,384, it keeps 16,351 zeros and loses the closing quote and brackets, so it no
  // longer parses. In the receipt rows, dumping the text as JSON gives a quoted string that Python
  // reads as a literal. The exit status outranks a good reply on standard output, and `flush=True`
  // is needed because signal 9 leaves Python no chance to write out its buffers.
  const Row rows[] = {
      {"20,000 bytes of valid JSON, cut at 16,384",
       R"(print(json.dumps({"schemaVersion": 1, "result": ["0" * 19960]})); return 0)", nullptr,
       CustomerProvisioningError::Case::invalidResponse, std::nullopt},
      {"schema version 2", R"(print(json.dumps({"schemaVersion": 2, "result": []})); return 0)", nullptr,
       CustomerProvisioningError::Case::invalidResponse, std::nullopt},
      {"nothing on standard output", "return 0", nullptr, CustomerProvisioningError::Case::invalidResponse,
       std::nullopt},
      {"a receipt naming a locked phone",
       "print('device child failed', file=sys.stderr); print(" + json(lockedReceipt).dump() +
           ", file=sys.stderr); print(json.dumps({'schemaVersion': 1, 'result': []})); return 1",
       nullptr, std::nullopt,
       LiveCustomizationReadError::deviceLocked(LiveCustomizationReadStage::lockdownConnection, -17)},
      {"ended by a signal after a receipt",
       "print(" + json(lockedReceipt).dump() + ", file=sys.stderr, flush=True); os.kill(os.getpid(), 9)", nullptr,
       std::nullopt, LiveCustomizationReadError::deviceLocked(LiveCustomizationReadStage::lockdownConnection, -17)},
      {"exit 1 without a receipt", "print('TESSALOOM_READ_FAILURE {}', file=sys.stderr); return 1", nullptr,
       std::nullopt, LiveCustomizationReadError::withoutPayload(LiveCustomizationReadError::Case::readFailed)},
      {"past the time limit", "time.sleep(60); return 0", nullptr, std::nullopt,
       LiveCustomizationReadError::readTimedOut(std::nullopt, std::nullopt), 500ms},
      {"a runtime file changed after the first load", "return 0",
       [](StandInRuntime& r) { writeFile(r.folder.workers() / "transport.py", "changed\n"); }, std::nullopt,
       LiveCustomizationReadError::withoutPayload(LiveCustomizationReadError::Case::invalidConfiguration)},
      {"an interpreter that cannot start", "return 0",
       [](StandInRuntime& r) {
         // Still a verified runtime: the records are written again for the new content.
         writeFile(r.folder.interpreter(), "not a program\n");
         // The execute permission is kept, so the start fails because of the file's content and
         // not because of its mode.
         fs::permissions(r.folder.interpreter(), fs::perms::owner_all);
         r.folder.writeRecords();
       },
       std::nullopt, LiveCustomizationReadError::withoutPayload(LiveCustomizationReadError::Case::processLaunchFailed)},
  };
  for (const Row& row : rows) {
    const WorkerSupervisionWaits waits{.timeout = row.timeout,
                                       .terminationGrace = 2s,
                                       .killWait = 2s,
                                       .drainsAfterTimeout = 0ms,
                                       .drainsAfterExit = 2s};
    // The imports cover what the bodies of all rows use, and the four spaces put the body inside
    // `main`.
    StandInRuntime runtime("import json, os, sys, time\n\ndef main():\n    " + row.main + "\n");
    BundledUSBDeviceProvider provider = runtime.provider(waits);
    if (row.afterLoad) row.afterLoad(runtime);
    // An exception of a third type is not caught here and fails the test through GoogleTest.
    try {
      provider.discover();
      ADD_FAILURE() << row.name << ": no error";
    } catch (const CustomerProvisioningError& error) {
      EXPECT_EQ(std::optional(error.errorCase()), row.provisioning) << row.name;
    } catch (const LiveCustomizationReadError& error) {
      EXPECT_EQ(std::optional(error), row.read) << row.name << ": " << error.diagnosticSummary();
    }
  }
}

}  // namespace
