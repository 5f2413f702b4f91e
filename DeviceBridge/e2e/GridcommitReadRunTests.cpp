// gridcommit's read request end to end: the module under the real interpreter, started
// exactly as the application starts it, with only PATH and LANG, reading the device
// emulator at the default usbmuxd socket through the installed device libraries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/plist/PlistCodec.h"
#include "test-support/TempDir.h"
#include "test-support/device-emulator/emulator_log.h"
#include "test-support/device-emulator/private_namespace.h"
#include "test-support/device-emulator/scenario_builder.h"

namespace tessaloom::plist {

// Failure messages show property-list values as XML.
void PrintTo(const Value& value, std::ostream* out) {
  std::vector<uint8_t> xml = writeXml(value);
  *out << std::string(xml.begin(), xml.end());
}

}  // namespace tessaloom::plist

namespace tessaloom::e2e {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::device_emulator::NamespaceRun;
using testing::device_emulator::ScenarioBuilder;

const std::string LIBRARY_DIR = "/usr/lib/x86_64-linux-gnu/";
const std::vector<std::string> LIBRARY_FILES = {LIBRARY_DIR + "libimobiledevice-1.0.so.6",
                                                LIBRARY_DIR + "libusbmuxd-2.0.so.6", LIBRARY_DIR + "libplist-2.0.so.3"};
const char* const BOOTSTRAP =
    "import sys; sys.path[0] = sys.argv.pop(1); import gridcommit; raise SystemExit(gridcommit.main())";
const char* const STOPPED_SAFELY = "Tessaloom modern Apply bridge stopped safely.\n";

std::vector<uint8_t> bytesOfFile(const fs::path& path) {
  std::string text = testing::readFile(path);
  return {text.begin(), text.end()};
}

int modeOf(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("cannot stat " + path.string());
  return static_cast<int>(status.st_mode & 07777);
}

// A new file of exactly mode 0600 holding `bytes`.
void writePrivateFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path.string());
  bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ok = ::close(fd) == 0 && ok;
  if (!ok) throw std::runtime_error("cannot write " + path.string());
}

// While alive, this process's standard output and error go to files, and with them those
// of every process it starts.
class CapturedOutput {
 public:
  explicit CapturedOutput(const fs::path& dir) : outPath_(dir / "stdout"), errPath_(dir / "stderr") {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    savedOut_ = ::dup(1);
    savedErr_ = ::dup(2);
    redirect(1, outPath_);
    redirect(2, errPath_);
  }
  ~CapturedOutput() { restore(); }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  void restore() {
    if (savedOut_ < 0) return;
    std::fflush(nullptr);
    ::dup2(savedOut_, 1);
    ::dup2(savedErr_, 2);
    ::close(savedOut_);
    ::close(savedErr_);
    savedOut_ = savedErr_ = -1;
  }
  std::string standardOutput() const { return testing::readFile(outPath_); }
  std::string standardError() const { return testing::readFile(errPath_); }

 private:
  static void redirect(int target, const fs::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path.string());
    ::dup2(fd, target);
    ::close(fd);
  }

  fs::path outPath_;
  fs::path errPath_;
  int savedOut_ = -1;
  int savedErr_ = -1;
};

struct WorkerRun {
  NamespaceRun run;
  std::string standardOutput;
  std::string standardError;
};

// A private work directory (0700) with a read request and the phone's identifier (0600
// each), and the response path beside them.
class WorkDirectory {
 public:
  explicit WorkDirectory(const std::string& udid) : dir_(root_.path() / "Tessaloom-modern-apply-test") {
    fs::create_directory(dir_);
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace);
    plist::Value request(plist::Dictionary{{"schemaVersion", plist::Value::integer(1)}, {"action", "read"}});
    writePrivateFile(requestPath(), plist::writeBinary(request));
    writePrivateFile(identifierPath(), std::vector<uint8_t>(udid.begin(), udid.end()));
  }

  fs::path requestPath() const { return dir_ / "request.plist"; }
  fs::path responsePath() const { return dir_ / "response.plist"; }
  fs::path identifierPath() const { return dir_ / "device-identifier"; }
  fs::path emulatorDir() const { return root_.path(); }

  // The worker's command line: the launch prefix, the worker directory, the options.
  std::vector<std::string> command(const std::string& model, const std::string& osVersion) const {
    return {TESSALOOM_WORKER_PYTHON,
            "-E",
            "-S",
            "-B",
            "-c",
            BOOTSTRAP,
            TESSALOOM_WORKER_DIR,
            "--request",
            requestPath().string(),
            "--response",
            responsePath().string(),
            "--device-identifier-file",
            identifierPath().string(),
            "--expected-model",
            model,
            "--expected-os-version",
            osVersion,
            "--imobiledevice-library",
            LIBRARY_FILES[0],
            "--usbmuxd-library",
            LIBRARY_FILES[1],
            "--plist-library",
            LIBRARY_FILES[2]};
  }

  plist::Dictionary response() const { return *plist::read(bytesOfFile(responsePath())).asDictionary(); }

 private:
  TempDir root_;
  fs::path dir_;
};

// Runs the read request against `phone`, the emulator at the default socket of a private
// mount namespace.
WorkerRun runRead(const ScenarioBuilder& phone, const WorkDirectory& work) {
  TempDir outputs;
  CapturedOutput captured(outputs.path());
  WorkerRun result;
  result.run = testing::device_emulator::runCommandWithEmulatorAtDefaultSocket(
      phone.build(), work.emulatorDir(), work.command("iPhone18,1", "27.0.1"),
      std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}});
  captured.restore();
  result.standardOutput = captured.standardOutput();
  result.standardError = captured.standardError();
  return result;
}

std::string missingPrerequisite() {
  for (const std::string& path : LIBRARY_FILES)
    if (!fs::exists(path)) return path + " is not installed";
  if (!fs::exists(TESSALOOM_WORKER_PYTHON)) return std::string(TESSALOOM_WORKER_PYTHON) + " is not installed";
  if (!fs::exists(fs::path(TESSALOOM_WORKER_DIR) / "gridcommit.so")) return "gridcommit.so is not built";
  return {};
}

#define REQUIRE_PREREQUISITES() \
  if (std::string missing = missingPrerequisite(); !missing.empty()) GTEST_SKIP() << missing

#define SKIP_WITHOUT_NAMESPACE(result) \
  if ((result).run.unavailable) GTEST_SKIP() << *(result).run.unavailable

// A dictionary as XML text with its keys sorted (the response is written with its keys
// sorted), so that a difference shows readably.
std::string sortedXml(const plist::Dictionary& dictionary) {
  std::map<std::string, plist::Value> entries;
  for (const auto& [key, value] : dictionary) entries.emplace(key, value);
  plist::Dictionary sorted;
  for (const auto& [key, value] : entries) sorted.set(key, value);
  std::vector<uint8_t> xml = plist::writeXml(plist::Value(std::move(sorted)));
  return {xml.begin(), xml.end()};
}

// The time as the response writes it, to the second: "YYYY-MM-DDTHH:MM:SS".
std::string utcSeconds(std::chrono::system_clock::time_point when) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  return text;
}

// A phone with a folder of two pages on its second Home page.
ScenarioBuilder phoneWithAFolder() {
  auto app = [](const std::string& id, const std::string& name) {
    return plist::Value(ScenarioBuilder::appRecord(id, name));
  };
  plist::Value folder(plist::Dictionary{
      {"listType", "folder"},
      {"displayName", "Tools"},
      {"iconLists", plist::Array{plist::Array{app("com.example.clock", "Clock")},
                                 plist::Array{app("com.example.weather", "Weather")}}},
  });
  plist::Value state(plist::Array{plist::Array{app("com.example.phone", "Phone")},
                                  plist::Array{app("com.example.notes", "Notes"), app("com.example.maps", "Maps")},
                                  plist::Array{folder}});
  plist::Array inventory = ScenarioBuilder::defaultInventory();
  for (auto [id, name] : {std::pair{"com.example.clock", "Clock"}, std::pair{"com.example.weather", "Weather"}})
    inventory.push_back(plist::Dictionary{{"CFBundleIdentifier", id},
                                          {"CFBundleDisplayName", name},
                                          {"CFBundleShortVersionString", "1.0"},
                                          {"ApplicationType", "User"}});
  ScenarioBuilder phone;
  phone.iconState(state).inventory(inventory).browseChunk(2);
  return phone;
}

TEST(GridcommitReadRun, WritesTheObservedReadAndExitsZero) {
  REQUIRE_PREREQUISITES();
  ScenarioBuilder phone = phoneWithAFolder();
  WorkDirectory work(phone.udid());
  auto before = std::chrono::system_clock::now();
  WorkerRun result = runRead(phone, work);
  auto after = std::chrono::system_clock::now();
  SKIP_WITHOUT_NAMESPACE(result);

  EXPECT_EQ(result.run.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(result.standardOutput, "");
  ASSERT_TRUE(fs::exists(work.responsePath()));
  EXPECT_EQ(modeOf(work.responsePath()), 0600);

  plist::Dictionary response = work.response();
  std::set<std::string> keys;
  for (const auto& [key, value] : response) keys.insert(key);
  EXPECT_EQ(keys, (std::set<std::string>{"schemaVersion", "iconState", "metrics", "metadata", "icons",
                                         "unavailableBundleIdentifiers", "installedApps", "observedAtUTC"}));
  EXPECT_EQ(*response.find("schemaVersion"), plist::Value::integer(1));

  plist::Dictionary scenario = *phone.build().asDictionary();
  auto decoded = [&](const char* key) { return plist::read(*response.find(key)->asData()); };
  ASSERT_NE(response.find("iconState")->asData(), nullptr);
  EXPECT_EQ(decoded("iconState"), *scenario.find("iconState"));
  EXPECT_EQ(decoded("metrics"), ScenarioBuilder::defaultMetrics());
  EXPECT_EQ(decoded("installedApps"), *scenario.find("inventory"));
  EXPECT_EQ(*response.find("icons"), plist::Value(plist::Dictionary{}));

  const plist::Dictionary& metadata = *response.find("metadata")->asDictionary();
  EXPECT_EQ(*metadata.find("UniqueDeviceID"), plist::Value(phone.udid()));
  EXPECT_EQ(*metadata.find("ProductType"), plist::Value("iPhone18,1"));
  EXPECT_EQ(*metadata.find("ProductVersion"), plist::Value("27.0.1"));
  EXPECT_EQ(*metadata.find("installedInventoryRepeatEqual"), plist::Value(true));

  // The interpreter's ISO form in UTC, taken while the worker ran.
  const std::string* observed = response.find("observedAtUTC")->asString();
  ASSERT_NE(observed, nullptr);
  EXPECT_TRUE(std::regex_match(*observed, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?\+00:00)")))
      << *observed;
  EXPECT_GE(observed->substr(0, 19), utcSeconds(before));
  EXPECT_LE(observed->substr(0, 19), utcSeconds(after));

  // The worker read and wrote nothing to the phone.
  auto log = testing::device_emulator::readLog(work.emulatorDir() / "emulator-log.jsonl");
  EXPECT_TRUE(testing::device_emulator::writesOf(log).empty());
}

TEST(GridcommitReadRun, ARefusedLockdownSessionStopsSafelyWithTheFallbackResponse) {
  REQUIRE_PREREQUISITES();
  ScenarioBuilder phone;
  phone.lockdownError("StartSession", -17);
  WorkDirectory work(phone.udid());
  WorkerRun result = runRead(phone, work);
  SKIP_WITHOUT_NAMESPACE(result);

  EXPECT_EQ(result.run.exitStatus, 1);
  EXPECT_EQ(result.standardError, STOPPED_SAFELY);
  EXPECT_EQ(result.standardOutput, "");
  ASSERT_TRUE(fs::exists(work.responsePath()));
  EXPECT_EQ(modeOf(work.responsePath()), 0600);
  EXPECT_EQ(sortedXml(work.response()), sortedXml(plist::Dictionary{{"schemaVersion", plist::Value::integer(1)},
                                                                    {"action", "read"},
                                                                    {"status", "preflight-failed"},
                                                                    {"writeInvoked", false}}));

  // The refusal came where the knob put it, and nothing went past lockdown.
  auto log = testing::device_emulator::readLog(work.emulatorDir() / "emulator-log.jsonl");
  bool refused = false;
  for (const auto& entry : log) {
    EXPECT_NE(entry.service, "springboard");
    EXPECT_NE(entry.service, "installation_proxy");
    if (entry.label() == "lockdown.StartSession" && entry.outcome == "error") refused = true;
  }
  EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace tessaloom::e2e
