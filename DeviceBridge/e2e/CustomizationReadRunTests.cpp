// The read worker end to end: the customization module under the real interpreter,
// started with the application's launch prefix and options, with only PATH and LANG, the
// device identifier on standard input and the reader root as working directory, against
// the device emulator at the default usbmuxd socket. The capture it stores must import
// with the core's capture importer.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "TessaloomLayout/model/CaptureImport.h"
#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "WorkerRunSupport.h"

namespace tessaloom::e2e {
namespace {

// The raw string ends with a real line break, and regex_match has to cover the whole text, so
// standard output must be exactly this one line. Group 1 is the name of the capture's folder.
const std::string CAPTURE_LINE =
    R"(Customization capture (customization-[0-9a-f]{32}) complete; order-only, not restorable\.
)";

// Receipts are compared as text, not as parsed JSON, so the order of the keys and the spaces in
// the body count as well.
std::string receipt(const std::string& body) { return "TESSALOOM_READ_FAILURE " + body + "\n"; }

// A private reader root (0700), the toolchain record and the identifier the application
// writes to the worker's standard input.
class ReaderRoot {
 public:
  // The toolchain record and the identifier are written beside the reader root, not in it, so the
  // worker starts with an empty root and whatever is found there later is its own.
  explicit ReaderRoot(const std::string& udid) : root_(dir_.path() / "reader") {
    fs::create_directory(root_);
    // Setting the mode explicitly gives 0700 whatever the umask left on the new folder.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::replace);
    const std::string record =
        R"({"schemaVersion": 1, "mode": "readPreviewOnly", "runtimeReceiptSHA256": ")" + std::string(64, 'e') + "\"}";
    writePrivateFile(toolchainPath(), std::vector<uint8_t>(record.begin(), record.end()));
    writePrivateFile(identifierPath(), std::vector<uint8_t>(udid.begin(), udid.end()));
  }

  const fs::path& root() const { return root_; }
  fs::path toolchainPath() const { return dir_.path() / "CustomerReadToolchain.json"; }
  fs::path identifierPath() const { return dir_.path() / "identifier"; }
  // The folder around the reader root, so the emulator's files do not mix with what the worker
  // stores.
  fs::path emulatorDir() const { return dir_.path(); }

  // The launch prefix and the application's read options.
  std::vector<std::string> command() const {
    // The identifier is missing from the arguments on purpose of the option
    // --device-identifier-stdin: it reaches the worker through the file at identifierPath().
    std::vector<std::string> command = launchPrefix("customization");
    // Options and values are separate arguments, and the LIBRARY_FILES indexes must follow the
    // option names: 0 for imobiledevice, 1 for usbmuxd, 2 for plist. The expected model, version
    // and build must equal what the scenario's phone reports; a phone at 27.1 (25B55) is refused
    // at the "device identity" stage.
    for (const std::string& part : {std::string("--authorize-read-only"),
                                    std::string("--include-installed-apps"),
                                    std::string("--reader-root"),
                                    root_.string(),
                                    std::string("--device-identifier-stdin"),
                                    std::string("--imobiledevice-library"),
                                    LIBRARY_FILES[0],
                                    std::string("--usbmuxd-library"),
                                    LIBRARY_FILES[1],
                                    std::string("--plist-library"),
                                    LIBRARY_FILES[2],
                                    std::string("--toolchain-record"),
                                    toolchainPath().string(),
                                    std::string("--expected-model"),
                                    std::string("iPhone18,1"),
                                    std::string("--expected-os-version"),
                                    std::string("27.0.1"),
                                    std::string("--expected-os-build"),
                                    std::string("25A101"),
                                    std::string("--require-source-record")})
      command.push_back(part);
    return command;
  }

 private:
  // Beside the program: the toolchain record is read only from a folder no other user
  // can write.
  TempDir dir_ = TempDir::besideProgram();
  // Declared after dir_ because its initializer uses dir_.path(); the other way round it would
  // read a folder object not yet built.
  fs::path root_;
};

// Runs the worker once inside the emulator's namespace and returns its exit status with both
// output streams. The reader must outlive the call, and its folder is where the caller finds the
// capture and the emulator's log afterwards.
WorkerRun runRead(const ScenarioBuilder& phone, const ReaderRoot& reader) {
  TempDir outputs;
  WorkerRun result;
  {
    // Declared after the outputs folder, so it is destroyed first and the folder it writes to
    // still exists at that moment.
    CapturedOutput captured(outputs.path());
    result.run = testing::device_emulator::runWithEmulatorAtDefaultSocket(phone.build(), reader.emulatorDir(), [&] {
      return runWorkerCommand(reader.command(), reader.identifierPath(), reader.root());
    });
    // Redirection ends before the texts are taken, so that messages of the test itself go to the
    // normal output again and not into the worker's.
    captured.restore();
    result.standardOutput = captured.standardOutput();
    result.standardError = captured.standardError();
  }
  return result;
}

// A macro for the same reason as in the apply runs: the skip must return from the test's own body.
#define REQUIRE_CUSTOMIZATION() \
  if (std::string missing = missingWorkerPrerequisite("customization"); !missing.empty()) GTEST_SKIP() << missing

TEST(CustomizationReadRun, StoresACaptureTheCoreImports) {
  REQUIRE_CUSTOMIZATION();
  ScenarioBuilder phone = phoneToRead();
  // The reader is given the identifier of this very phone; the worker refuses one that does not
  // match exactly.
  ReaderRoot reader(phone.udid());
  WorkerRun result = runRead(phone, reader);
  SKIP_WITHOUT_NAMESPACE(result);

  EXPECT_EQ(result.run.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
  std::smatch line;
  // ASSERT, not EXPECT: the lines below build paths from group 1, which is empty without a match.
  // The match refers into result.standardOutput, so that string must stay alive and unchanged
  // while `line` is used.
  ASSERT_TRUE(std::regex_match(result.standardOutput, line, std::regex(CAPTURE_LINE))) << result.standardOutput;
  const fs::path folder = reader.root() / "LocalEvidence" / line[1].str();
  // Both folders and the file must be closed to other users: 0700 for the folders, 0600 for the
  // capture.
  EXPECT_EQ(modeOf(reader.root() / "LocalEvidence"), 0700);
  EXPECT_EQ(modeOf(folder), 0700);
  EXPECT_EQ(modeOf(folder / "customization.plist"), 0600);

  const std::vector<uint8_t> bytes = bytesOfFile(folder / "customization.plist");
  const model::ImportedCustomization imported = model::SpringBoardCaptureImporter::importCapture(bytes);

  // The layout is the scenario's Home Screen, imported with the capture's facts.
  const plist::Dictionary scenario = *phone.build().asDictionary();
  // ASSERT guards the dereference on the next line.
  ASSERT_TRUE(imported.layout.acquisition.has_value());
  const model::AcquisitionProvenance& provenance = *imported.layout.acquisition;
  // The folder name without its 14-character prefix "customization-" leaves the 32 hexadecimal
  // digits, which must be the identifier stored within the capture.
  EXPECT_EQ(provenance.captureID, line[1].str().substr(std::string("customization-").size()));
  EXPECT_EQ(provenance.deviceModel, "iPhone18,1");
  EXPECT_EQ(provenance.osVersion, "27.0.1");
  EXPECT_EQ(provenance.osBuild, "25A101");
  // The capture time cannot be known in advance, so the context takes it, with the other facts,
  // from the imported capture.
  model::SpringBoardImportContext context{provenance.captureID, provenance.capturedAt, provenance.deviceModel,
                                          provenance.osVersion, provenance.osBuild};
  // The same Home Screen goes through the core's importer directly, without worker or capture
  // file. Both routes must end in the same layout.
  model::Layout expected =
      model::SpringBoardImporter::importLayout(plist::writeBinary(*scenario.find("iconState")),
                                               plist::writeBinary(ScenarioBuilder::defaultMetrics()), context, true);
  model::Layout layout = imported.layout;
  // The acquisition facts were checked above, so they are cleared on both sides and the comparison
  // covers the layout alone.
  layout.acquisition.reset();
  expected.acquisition.reset();
  EXPECT_EQ(layout.apps->size(), 4u);
  EXPECT_EQ(layout.folders.size(), 1u);
  EXPECT_TRUE(layout == expected);

  // The inventory is the scenario's, classified against that layout.
  ASSERT_TRUE(imported.inventory.has_value());
  // Compared as decoded values, so a different binary encoding of the same inventory does not
  // count as a difference.
  EXPECT_EQ(plist::read(imported.inventory->rawInventory), *scenario.find("inventory"));
  // Five apps are installed and four of them are on the Home Screen, which matches the four apps
  // of the layout; the fifth falls under another disposition. An empty missing list means that no
  // Home Screen app lacks an inventory record.
  EXPECT_EQ(imported.inventory->records.size(), 5u);
  EXPECT_EQ(imported.inventory->dispositionCounts.at(model::InstalledAppInventoryDisposition::homePresent), 4);
  EXPECT_TRUE(imported.inventory->missingHomeInventoryIDs.empty());

  // The two icons the phone returned are the apps' icons.
  size_t available = 0;
  // The map can also hold entries whose icon is not available, so its size would not be the right
  // number to test.
  for (const auto& [id, icon] : imported.icons) available += icon.isAvailable() ? 1 : 0;
  EXPECT_EQ(available, 2u);

  // The worker read and wrote nothing to the phone.
  auto log = testing::device_emulator::readLog(reader.emulatorDir() / "emulator-log.jsonl");
  EXPECT_TRUE(testing::device_emulator::writesOf(log).empty());
}

// Whatever the fault, the outcome has one shape: status 1, nothing on standard output, one receipt
// on standard error and no stored capture.
TEST(CustomizationReadRun, FailuresLeaveOneReceiptLineAndNoCapture) {
  REQUIRE_CUSTOMIZATION();
  struct Case {
    const char* name;
    std::function<void(ScenarioBuilder&)> fault;
    std::string body;
  };
  // A native code appears in the receipt when lockdown itself refused, and it is what tells the
  // first two cases apart: both are "transport" at "lockdown connection", with -17 or -19. The
  // remaining cases are the worker's own refusals and carry a stage but no code.
  const Case cases[] = {
      {"a locked phone", [](ScenarioBuilder& p) { p.lockdownError("StartSession", -17); },
       R"({"category": "transport", "nativeCode": -17, "schemaVersion": 1, "stage": "lockdown connection"})"},
      {"Trust not yet answered", [](ScenarioBuilder& p) { p.lockdownError("StartSession", -19); },
       R"({"category": "transport", "nativeCode": -19, "schemaVersion": 1, "stage": "lockdown connection"})"},
      // The phone reports a build other than the one expected: the worker refuses before
      // it stores anything.
      {"a software update since the selection", [](ScenarioBuilder& p) { p.softwareUpdate(0, "27.1", "25B55"); },
       R"({"category": "transport", "schemaVersion": 1, "stage": "device identity"})"},
      // The worker holds the phone to the exact identifier it was given.
      {"lockdown spelling the identifier in lower case",
       [](ScenarioBuilder& p) { p.lockdownUniqueDeviceID(lowerCase(p.udid())); },
       R"({"category": "transport", "schemaVersion": 1, "stage": "device identity"})"},
      {"a second Browse that differs",
       [](ScenarioBuilder& p) { p.laterInventory(plist::Array{ScenarioBuilder::defaultInventory()[0]}); },
       R"({"category": "transport", "schemaVersion": 1, "stage": "inventory consistency"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScenarioBuilder phone;
    // The fault is applied before the run builds the scenario. Where it changes the identifier's
    // spelling, it does so for lockdown alone, so phone.udid() still gives the reader the original
    // form.
    c.fault(phone);
    ReaderRoot reader(phone.udid());
    WorkerRun result = runRead(phone, reader);
    SKIP_WITHOUT_NAMESPACE(result);
    EXPECT_EQ(result.run.exitStatus, 1);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, receipt(c.body));
    // The existence test comes first because is_empty throws for a path that is not there. An
    // empty LocalEvidence folder is accepted; a leftover capture is not.
    EXPECT_TRUE(!fs::exists(reader.root() / "LocalEvidence") || fs::is_empty(reader.root() / "LocalEvidence"));
  }
}

// What the provisioning worker takes from the module, through the interpreter.
TEST(CustomizationModule, OffersTheFailureTypesReceiptsAndScopes) {
  REQUIRE_CUSTOMIZATION();
  // With -c, the first entry of sys.path stands for the working directory. The script replaces it
  // with the worker folder passed as its argument, and removes that argument, so the import finds
  // the module. The stub child shows both ends of worker_crash: exit code -9 gives a failure, 0
  // gives None. The "native chatter" written straight to descriptors 1 and 2 must not turn up in
  // either captured stream.
  const std::string script = R"(
import os, sys
sys.path[0] = sys.argv.pop(1)
import customization as c
failure = c.ReadFailure("USB inspection failed", "transport", "lockdown connection", -17)
assert (failure.category, failure.stage, failure.native_code, failure.exit_code) == (
    "transport", "lockdown connection", -17, None)
print(c.failure_receipt(failure))
print(c.failure_receipt(c.ReadFailure("Read timed out", "timeout")))
print(c.failure_receipt(c.ProbeError("explicit device required")))
print(c.failure_receipt(KeyError("x")))
class Child:
    exitcode = -9
    def join(self, timeout):
        assert timeout == 1.0
crash = c.worker_crash(Child())
print(c.failure_receipt(crash), crash.exit_code)
Child.exitcode = 0
print(c.worker_crash(Child()))
with c.silence_native_output():
    os.write(1, b"native chatter\n")
    os.write(2, b"native chatter\n")
print(repr(c.read_device_identifier()))
c._source_provenance("bundled customer read runtime", require_source_record=True)
try:
    c.main([b"--authorize-read-only", b"--reader-root", b"/nonexistent", b"--imobiledevice-library", b"/x/liba.so",
            b"--usbmuxd-library", b"/x/libb.so", b"--plist-library", b"/x/libc.so", b"--toolchain-record", b"/x",
            b"--expected-model", b"m", b"--expected-os-version", b"v"])
except BaseException as error:
    print("escaped", type(error).__name__)
)";
  TempDir dir;
  // The leading space and the line break are there to be trimmed: the script must print the
  // identifier without them.
  const std::string identifier = " 00008150-000A1B2C3D4E5F60\n";
  writePrivateFile(dir.path() / "identifier", std::vector<uint8_t>(identifier.begin(), identifier.end()));
  CapturedOutput captured(dir.path());
  // No phone is involved, so this runs without the emulator and its namespace. -E ignores Python's
  // environment variables, -S leaves out the site module and -B writes no bytecode files beside
  // the worker.
  int status = runWorkerCommand({TESSALOOM_WORKER_PYTHON, "-E", "-S", "-B", "-c", script, TESSALOOM_WORKER_DIR},
                                dir.path() / "identifier", dir.path());
  captured.restore();
  // A failed assert in the script ends the interpreter with a nonzero status, and its traceback is
  // then shown from standard error.
  EXPECT_EQ(status, 0) << captured.standardError();
  // Fields without a value are left out of a receipt: the timeout has neither stage nor code. An
  // ordinary Python error such as KeyError becomes "unknown". No "escaped" line is expected, so
  // main must not let an exception out.
  EXPECT_EQ(captured.standardOutput(),
            "TESSALOOM_READ_FAILURE {\"category\": \"transport\", \"nativeCode\": -17, \"schemaVersion\": 1, "
            "\"stage\": \"lockdown connection\"}\n"
            "TESSALOOM_READ_FAILURE {\"category\": \"timeout\", \"schemaVersion\": 1}\n"
            "TESSALOOM_READ_FAILURE {\"category\": \"configuration\", \"schemaVersion\": 1}\n"
            "TESSALOOM_READ_FAILURE {\"category\": \"unknown\", \"schemaVersion\": 1}\n"
            "TESSALOOM_READ_FAILURE {\"category\": \"worker_crashed\", \"exitCode\": -9, \"schemaVersion\": 1} -9\n"
            "None\n"
            "'00008150-000A1B2C3D4E5F60'\n");
  // The run without an identifier reports on standard error and returns its status.
  EXPECT_EQ(captured.standardError(),
            "TESSALOOM_READ_FAILURE {\"category\": \"configuration\", \"schemaVersion\": 1}\n");
}

}  // namespace
}  // namespace tessaloom::e2e
