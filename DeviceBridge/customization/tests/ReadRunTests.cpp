// The read worker's run on the simulated phone: the stored capture and its line, and the
// receipt of each refusal, with nothing stored and, before the read, the phone untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "DeviceBridge/customization/read_run.h"
#include "DeviceBridge/transport/bounded_decode.h"
#include "DeviceBridge/transport/customization_read.h"
#include "platform/crypto/Sha256.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/SimulatedPhone.h"
#include "test-support/TempDir.h"

namespace tessaloom::customization {
namespace {

namespace fs = std::filesystem;
using testing::SimulatedPhone;
using testing::TempDir;
using Strings = std::vector<std::string>;

// Option names and paths alternate, so the paths sit at indexes 1, 3 and 5. The direct read in the
// first test picks them by those indexes and depends on this order.
const Strings LIBRARY_OPTIONS = {"--imobiledevice-library", "/opt/device/libimobiledevice-1.0.so.6",
                                 "--usbmuxd-library",       "/opt/device/libusbmuxd-2.0.so.6",
                                 "--plist-library",         "/opt/device/libplist-2.0.so.3"};

// The line break inside the raw string is part of the pattern, so the output must end with a
// newline. Group 1 is the capture folder's name.
const std::string CAPTURE_LINE =
    R"(Customization capture (customization-[0-9a-f]{32}) complete; order-only, not restorable\.
)";

std::string receipt(const std::string& body) { return "TESSALOOM_READ_FAILURE " + body + "\n"; }

// Uses lstat, so a link reports its own mode and not its target's. The mask keeps the set-id and
// sticky bits, so a stray one fails a comparison with 0700. A missing path gives -1, which equals
// no mode.
int modeOf(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return -1;
  return static_cast<int>(status.st_mode & 07777);
}

// The status starts at -1, which is none of the 0, 1 and 2 that a run returns.
struct RunResult {
  int status = -1;
  std::string standardOutput;
  std::string standardError;
};

// A private reader root, a toolchain record, and the simulated phone behind the read.
class ReadRun : public ::testing::Test {
 public:
  // The mode is set explicitly because the umask decides what create_directory leaves, and a root
  // open to the group is refused.
  ReadRun() {
    fs::create_directory(root());
    fs::permissions(root(), fs::perms::owner_all, fs::perm_options::replace);
    // A well-formed record in the mode that the read accepts; one configuration case overwrites it
    // with another mode.
    testing::writeFile(toolchainPath(), R"({"schemaVersion": 1, "mode": "readPreviewOnly", "runtimeReceiptSHA256": ")" +
                                            std::string(64, '0') + "\"}");
  }

  fs::path root() const { return dir_ / "reader"; }
  fs::path evidence() const { return root() / "LocalEvidence"; }
  fs::path toolchainPath() const { return dir_ / "toolchain.json"; }

  // The application's arguments, with `extra` at the end and `omitted` left out.
  Strings arguments(const Strings& extra = {}, const std::string& omitted = "") const {
    Strings args = {"--authorize-read-only", "--include-installed-apps", "--reader-root", root().string(),
                    "--device-identifier-stdin"};
    args.insert(args.end(), LIBRARY_OPTIONS.begin(), LIBRARY_OPTIONS.end());
    for (const std::string& part : Strings{"--toolchain-record", toolchainPath().string(), "--expected-model",
                                           "iPhone15,2", "--expected-os-version", "27.0.1"})
      args.push_back(part);
    // Extra options go last so that a repeated one overrides the default above: with
    // "--expected-model iPhone15,3" added, the earlier iPhone15,2 no longer counts.
    args.insert(args.end(), extra.begin(), extra.end());
    // Removes one string, so it suits flags without a value; the value of any other option would
    // be left behind. The string must be present, since erasing the end iterator is undefined.
    if (!omitted.empty()) args.erase(std::find(args.begin(), args.end(), omitted));
    return args;
  }

  // Runs main in this process with string streams for its output and a pipe in place of standard
  // input. The phone, the worker directory and the recorded limits are the fixture's, so a test
  // sets them up before the call and looks at them after it.
  RunResult run(const Strings& args, const std::string& identifier = "00008110-000A1B2C3D4E5F60") {
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("pipe");
    // The whole identifier is written before anything reads it, which works because it is short
    // enough for the pipe's buffer. The write end is closed next so that the reader meets the end
    // of input instead of waiting.
    EXPECT_EQ(::write(ends[1], identifier.data(), identifier.size()), static_cast<ssize_t>(identifier.size()));
    ::close(ends[1]);
    std::ostringstream out;
    std::ostringstream err;
    ReadEnvironment environment;
    environment.prog = "customization";
    environment.standard_output = &out;
    environment.standard_error = &err;
    // Stands in for the default read but still goes through transport's own code; just the device
    // libraries are replaced, by the phone's factory. The limit is noted first, so it is recorded
    // even when the read throws.
    environment.actions.read = [this](const std::string& udid, const common::LibraryPaths& libraries,
                                      int64_t icon_limit, bool include_installed_apps) {
      readLimits.push_back(icon_limit);
      return transport::read_customization(udid, libraries, icon_limit, include_installed_apps, phone.factory());
    };
    environment.actions.worker_directory = [this] { return workerDirectory.string(); };
    environment.actions.identifier_fd = ends[0];
    RunResult result;
    result.status = main(args, environment);
    ::close(ends[0]);
    result.standardOutput = out.str();
    result.standardError = err.str();
    return result;
  }

  // The one capture folder's name and its envelope, after checking the line and modes.
  plist::Dictionary storedCapture(const RunResult& result, std::string* captureId = nullptr) {
    std::smatch match;
    // The match must cover the whole output, so an extra line before or after the capture line
    // fails too.
    EXPECT_TRUE(std::regex_match(result.standardOutput, match, std::regex(CAPTURE_LINE))) << result.standardOutput;
    // Without a match there is no folder name to look up, so the file checks are skipped.
    if (match.empty()) return {};
    const fs::path folder = evidence() / match[1].str();
    EXPECT_EQ(modeOf(evidence()), 0700);
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(folder / "customization.plist"), 0600);
    // Listing the folder shows that no temporary or second file stays beside the capture.
    Strings names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, Strings{"customization.plist"});
    // Cuts the 14 characters of the prefix and leaves the 32 hexadecimal digits.
    if (captureId) *captureId = match[1].str().substr(std::string("customization-").size());
    std::string bytes = testing::readFile(folder / "customization.plist");
    // The eight-byte signature of a binary property list; an XML one would decode as well but fail
    // here.
    EXPECT_EQ(bytes.substr(0, 8), "bplist00");
    // Returned by value: the decoded property list is a temporary that ends with this statement.
    return *plist::read(plist::bytesOf(bytes)).asDictionary();
  }

  // Accepts an empty evidence folder as well as a missing one, so a run may create the folder
  // before it fails but may not leave a capture in it.
  bool nothingStored() const { return !fs::exists(evidence()) || fs::is_empty(evidence()); }

  // Beside the program: the toolchain record and the worker directory are read only from
  // folders no other user can write.
  TempDir dir_ = TempDir::besideProgram();
  SimulatedPhone phone;
  std::vector<int64_t> readLimits;
  // Names the directory without creating it; the tests that need it do that. It must stay declared
  // after dir_, from which it is initialised.
  fs::path workerDirectory = dir_ / "workers";
};

// Compares the stored capture with a second, direct read of the same simulated phone, so the
// expected values need not be written out here.
TEST_F(ReadRun, StoresThePrivateCaptureAndPrintsItsLine) {
  RunResult result = run(arguments({"--expected-os-build", "24A100"}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.standardError, "");
  std::string captureId;
  plist::Dictionary capture = storedCapture(result, &captureId);
  // One entry also proves that the run called the read once.
  EXPECT_EQ(readLimits, std::vector<int64_t>{512});

  // What the read returned, with the capture's identifier and time in its metadata.
  plist::Dictionary read = transport::read_customization(
      phone.udid,
      {{"imobiledevice", LIBRARY_OPTIONS[1]}, {"usbmuxd", LIBRARY_OPTIONS[3]}, {"plist", LIBRARY_OPTIONS[5]}}, 512,
      true, phone.factory());
  Strings keys;
  for (const auto& [key, value] : capture) keys.push_back(key);
  Strings readKeys;
  for (const auto& [key, value] : read) readKeys.push_back(key);
  // The lists are compared in iteration order, so a key added, lost or moved on the way to the
  // file fails.
  EXPECT_EQ(keys, readKeys);
  for (const auto& [key, value] : read) {
    // These two are left out because the run fills them in itself; each has its own check below.
    if (key != "metadata" && key != "unavailableBundleIdentifiers") {
      EXPECT_EQ(*capture.find(key), value) << key;
    }
  }
  // Every Home Screen app is installed.
  EXPECT_EQ(*capture.find("unavailableBundleIdentifiers"), plist::Value(plist::Array{}));
  // A copy, so that the two values the run adds can be set on it.
  plist::Dictionary metadata = *read.find("metadata")->asDictionary();
  const plist::Dictionary& stored = *capture.find("metadata")->asDictionary();
  EXPECT_EQ(*stored.find("captureID"), plist::Value(captureId));
  const std::string* capturedAt = stored.find("capturedAtUTC")->asString();
  ASSERT_NE(capturedAt, nullptr);
  EXPECT_TRUE(std::regex_match(*capturedAt, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"))) << *capturedAt;
  // The identifier and time differ from run to run, so the stored ones are put into the expected
  // metadata once their form is checked. The comparison then shows that the rest of it is
  // unchanged.
  metadata.set("captureID", plist::Value(captureId));
  metadata.set("capturedAtUTC", plist::Value(*capturedAt));
  EXPECT_EQ(stored, metadata);

  // A second read keeps the first and adds its own folder.
  RunResult second = run(arguments());
  EXPECT_EQ(second.status, 0);
  EXPECT_NE(second.standardOutput, result.standardOutput);
  // The distance from the folder's first entry to the end iterator is its number of entries.
  EXPECT_EQ(std::distance(fs::directory_iterator(evidence()), fs::directory_iterator()), 2);
}

// With no inventory to compare against, the list of unavailable apps is present and empty; the
// Home Screen apps are not all counted as missing.
TEST_F(ReadRun, WithoutTheInventoryFlagTheCaptureCarriesNoInventory) {
  Strings args = arguments({}, "--include-installed-apps");
  RunResult result = run(args);
  EXPECT_EQ(result.status, 0) << result.standardError;
  plist::Dictionary capture = storedCapture(result);
  EXPECT_EQ(capture.find("installedApps"), nullptr);
  EXPECT_EQ(*capture.find("unavailableBundleIdentifiers"), plist::Value(plist::Array{}));
}

TEST_F(ReadRun, UnavailableAppsAreTheHomeScreenAppsTheInventoryLacks) {
  plist::Array records = *phone.inventories.back().asArray();
  // Copied before the erase below, which destroys the record it comes from.
  const plist::Value dropped = *records.front().asDictionary()->find("CFBundleIdentifier");
  records.erase(records.begin());
  // Replaces the whole list by one shortened inventory, so that the consistency check between the
  // two Browses still holds.
  phone.inventories = {plist::Value(records)};
  RunResult result = run(arguments());
  ASSERT_EQ(result.status, 0) << result.standardError;
  EXPECT_EQ(*storedCapture(result).find("unavailableBundleIdentifiers"), plist::Value(plist::Array{dropped}));
}

TEST_F(ReadRun, ADifferentModelOrSoftwareIsADeviceIdentityFailure) {
  const std::pair<const char*, Strings> cases[] = {
      {"model", {"--expected-model", "iPhone15,3"}},
      {"version with a trailing .0", {"--expected-os-version", "27.0.1.0"}},
      {"build", {"--expected-os-build", "24A101"}},
      {"empty build", {"--expected-os-build", ""}},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    // A later option of the same name wins, as with the interpreter's parser.
    RunResult result = run(arguments(change));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError,
              receipt(R"({"category": "transport", "schemaVersion": 1, "stage": "device identity"})"));
    EXPECT_TRUE(nothingStored());
  }
}

// Each case spoils one thing in an otherwise private layout and must give the same receipt,
// whether the fault lies in the reader root or in the evidence folder inside it.
TEST_F(ReadRun, StorageThatIsNotPrivateIsRefused) {
  const std::pair<const char*, std::function<void(const ReadRun&)>> cases[] = {
      {"reader root 0750",
       [](const ReadRun& t) { fs::permissions(t.root(), fs::perms(0750), fs::perm_options::replace); }},
      {"reader root through a link",
       [](const ReadRun& t) {
         // The moved folder keeps its 0700 mode, so the link is the one thing left to refuse.
         fs::rename(t.root(), t.dir_ / "elsewhere");
         fs::create_directory_symlink(t.dir_ / "elsewhere", t.root());
       }},
      {"missing reader root", [](const ReadRun& t) { fs::remove(t.root()); }},
      {"LocalEvidence through a link",
       [](const ReadRun& t) {
         fs::create_directory(t.dir_ / "target");
         // The target is private as well, so a check that followed the link would accept it.
         fs::permissions(t.dir_ / "target", fs::perms::owner_all, fs::perm_options::replace);
         fs::create_directory_symlink(t.dir_ / "target", t.evidence());
       }},
      {"LocalEvidence 0755",
       [](const ReadRun& t) {
         fs::create_directory(t.evidence());
         fs::permissions(t.evidence(), fs::perms(0755), fs::perm_options::replace);
       }},
      {"LocalEvidence a file", [](const ReadRun& t) { testing::writeFile(t.evidence(), "x"); }},
  };
  for (const auto& [name, spoil] : cases) {
    SCOPED_TRACE(name);
    ReadRun& fixture = *this;
    // Undoes the case before. Removing a root that is a link takes away the link alone, so the
    // folders behind the links are removed separately.
    fs::remove_all(root());
    fs::remove_all(dir_ / "elsewhere");
    fs::remove_all(dir_ / "target");
    fs::create_directory(root());
    fs::permissions(root(), fs::perms::owner_all, fs::perm_options::replace);
    spoil(fixture);
    RunResult result = run(arguments());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, receipt(R"({"category": "storage_not_private", "schemaVersion": 1})"));
    // The target exists just in the case that links to it; it must stay empty, which shows that
    // nothing was written through the link.
    if (fs::is_directory(dir_ / "target")) {
      EXPECT_TRUE(fs::is_empty(dir_ / "target"));
    }
  }
  // The reader root is refused before the phone is touched.
  phone.calls.clear();
  fs::permissions(root(), fs::perms(0750), fs::perm_options::replace);
  // The result is not looked at, since the loop has already covered this receipt; what counts is
  // that the phone saw no call.
  run(arguments());
  EXPECT_EQ(phone.calls, Strings{});
}

// Each case breaks one precondition and expects the same receipt, no stored capture and no call to
// the phone.
TEST_F(ReadRun, ConfigurationFailuresComeBeforeTheRead) {
  const std::string configuration = receipt(R"({"category": "configuration", "schemaVersion": 1})");
  struct Case {
    const char* name;
    Strings args;
    std::string identifier;
  };
  const Case cases[] = {
      {"empty identifier", arguments(), ""},
      {"identifier with a trailing character", arguments(), "00008110-000A1B2C3D4E5F60x"},
      {"identifier not asked for on stdin", arguments({}, "--device-identifier-stdin"), "00008110-000A1B2C3D4E5F60"},
      {"source record required and missing", arguments({"--require-source-record"}), "00008110-000A1B2C3D4E5F60"},
      // Last: it spoils the record for the cases after it.
      {"toolchain record of another mode", arguments(), "00008110-000A1B2C3D4E5F60"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Done inside the loop because the table is built before any case runs; writing the record
    // there would spoil it for all of them.
    if (std::string(c.name) == "toolchain record of another mode") {
      testing::writeFile(toolchainPath(), R"({"schemaVersion": 1, "mode": "apply", "runtimeReceiptSHA256": ")" +
                                              std::string(64, '0') + "\"}");
    }
    // The directory exists but holds no record, so the required-record case fails on the record
    // and not on the folder. From the second case on the call finds the directory already there,
    // which is not an error.
    fs::create_directory(workerDirectory);
    phone.calls.clear();
    RunResult result = run(c.args, c.identifier);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, configuration);
    EXPECT_EQ(phone.calls, Strings{});
    EXPECT_TRUE(nothingStored());
  }
}

TEST_F(ReadRun, AMatchingSourceRecordLetsTheReadGoOn) {
  fs::create_directory(workerDirectory);
  testing::writeFile(workerDirectory / "customization.so", "module");
  // The digest is taken from the same text that was written to the file. The text need not be a
  // loadable module, as it is just hashed.
  testing::writeFile(
      workerDirectory / "source-record.json",
      R"({"schemaVersion": 1, "sourceSHA256": {"customization.so": ")" + crypto::sha256Hex("module") + "\"}}");
  RunResult result = run(arguments({"--require-source-record"}));
  EXPECT_EQ(result.status, 0) << result.standardError;
}

// One fault comes from a library call and brings its return value, -17, into the receipt; the
// other is found by comparing two inventories and so has no native code.
TEST_F(ReadRun, TransportFailuresReachTheReceipt) {
  const std::pair<std::function<void(SimulatedPhone&)>, std::string> cases[] = {
      {[](SimulatedPhone& p) { p.on("new_lockdown").returns(int64_t{-17}).leavesEmpty(); },
       R"({"category": "transport", "nativeCode": -17, "schemaVersion": 1, "stage": "lockdown connection"})"},
      {[](SimulatedPhone& p) {
         p.inventories.push_back(plist::Value(plist::Array{}));  // the second Browse differs
       },
       R"({"category": "transport", "schemaVersion": 1, "stage": "inventory consistency"})"},
  };
  for (const auto& [fault, body] : cases) {
    SCOPED_TRACE(body);
    // A new phone drops the fault of the case before. The read action reaches the phone through
    // the fixture, so the next run uses this one.
    phone = SimulatedPhone();
    fault(phone);
    RunResult result = run(arguments());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, receipt(body));
    EXPECT_TRUE(nothingStored());
  }
}

// The parser's text goes to standard error in place of a receipt. Its start and end are compared
// and the option list between them is not, so a new option does not break this test unless it is
// required too or comes first in the usage line.
TEST_F(ReadRun, OptionErrorsExitTwoWithTheParsersMessageAndNoReceipt) {
  RunResult result = run(arguments({}, "--authorize-read-only"));
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_TRUE(result.standardError.starts_with("usage: customization [-h] --authorize-read-only"))
      << result.standardError;
  EXPECT_TRUE(result.standardError.ends_with(
      "customization: error: the following arguments are required: --authorize-read-only\n"))
      << result.standardError;
  EXPECT_EQ(phone.calls, Strings{});
}

}  // namespace
}  // namespace tessaloom::customization
