// What the end-to-end runs of the worker modules share: the launch prefix that starts a
// worker module exactly as the application does, private files, capturing the workers'
// output, running a command inside the device emulator's namespace, and the phones the
// read runs read.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/plist/PlistCodec.h"
#include "test-support/PngFixtures.h"
#include "test-support/TempDir.h"
#include "test-support/device-emulator/emulator_log.h"
#include "test-support/device-emulator/private_namespace.h"
#include "test-support/device-emulator/scenario_builder.h"

namespace tessaloom::plist {

// Failure messages show property-list values as XML.
inline void PrintTo(const Value& value, std::ostream* out) {
  std::vector<uint8_t> xml = writeXml(value);
  *out << std::string(xml.begin(), xml.end());
}

}  // namespace tessaloom::plist

namespace tessaloom::e2e {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::device_emulator::NamespaceRun;
using testing::device_emulator::ScenarioBuilder;

inline const std::string LIBRARY_DIR = "/usr/lib/x86_64-linux-gnu/";
inline const std::vector<std::string> LIBRARY_FILES = {
    LIBRARY_DIR + "libimobiledevice-1.0.so.6", LIBRARY_DIR + "libusbmuxd-2.0.so.6", LIBRARY_DIR + "libplist-2.0.so.3"};

// The bootstrap of the launch prefix: puts the worker directory (the argument after it)
// first on the module path, imports `module` and exits with its main's status.
inline std::string bootstrap(const std::string& module) {
  return "import sys; sys.path[0] = sys.argv.pop(1); import " + module + "; raise SystemExit(" + module + ".main())";
}

// The launch prefix of the worker module `module`: the interpreter, its flags, the
// bootstrap and the worker directory; the worker's options follow.
inline std::vector<std::string> launchPrefix(const std::string& module) {
  return {TESSALOOM_WORKER_PYTHON, "-E", "-S", "-B", "-c", bootstrap(module), TESSALOOM_WORKER_DIR};
}

inline std::vector<uint8_t> bytesOfFile(const fs::path& path) {
  std::string text = testing::readFile(path);
  return {text.begin(), text.end()};
}

inline int modeOf(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("cannot stat " + path.string());
  return static_cast<int>(status.st_mode & 07777);
}

// A new file of exactly mode 0600 holding `bytes`.
inline void writePrivateFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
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

// Waits for the child `pid`: its exit status, or 128 + the signal that ended it; 127 when it
// cannot be waited for.
inline int waitForExitStatus(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Inside a namespace run: runs `argv` with exactly PATH and LANG and waits for it, with
// the file `input` as its standard input and `directory` as its working directory where
// they are given; its exit status, or 128 + the signal that ended it.
inline int runWorkerCommand(const std::vector<std::string>& argv, const fs::path& input = {},
                            const fs::path& directory = {}) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::string path = "PATH=/usr/bin:/bin";
  std::string lang = "LANG=C.UTF-8";
  char* environment[] = {path.data(), lang.data(), nullptr};
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  if (!input.empty()) ::posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  if (!directory.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  pid_t pid = 0;
  int error = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environment);
  ::posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return 127;
  return waitForExitStatus(pid);
}

// Why the runs of `module` cannot take place here; empty when they can.
inline std::string missingWorkerPrerequisite(const std::string& module) {
  for (const std::string& path : LIBRARY_FILES)
    if (!fs::exists(path)) return path + " is not installed";
  if (!fs::exists(TESSALOOM_WORKER_PYTHON)) return std::string(TESSALOOM_WORKER_PYTHON) + " is not installed";
  if (!fs::exists(fs::path(TESSALOOM_WORKER_DIR) / (module + ".so"))) return module + ".so is not built";
  return {};
}

// For the end-to-end programs built beside the tests, whose workers come from the optimised
// build named by TESSALOOM_WORKER_APPLICATION: skips the test unless that folder is named
// and holds every worker module listed.
#define REQUIRE_WORKER_APPLICATION(...)                                                                           \
  if (std::string(TESSALOOM_WORKER_APPLICATION).empty())                                                          \
    GTEST_SKIP() << "no worker application: configure this build with "                                           \
                    "-DTESSALOOM_WORKER_APPLICATION=<an optimised build>/Tessaloom.app, build worker_modules in " \
                    "that build, then run ctest -L release_workers";                                              \
  for (const char* module : {__VA_ARGS__})                                                                        \
    if (std::string missing = missingWorkerPrerequisite(module); !missing.empty()) GTEST_SKIP() << missing

inline std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// An app record of a scenario's Home state.
inline plist::Value homeApp(const std::string& id, const std::string& name) {
  return plist::Value(ScenarioBuilder::appRecord(id, name));
}

// The installed-app record a phone reports of a user app. `detailed` adds the bundle
// version, package type, executable and App Clip fields as a current phone reports them.
inline plist::Dictionary inventoryRecord(const char* id, const char* name, bool detailed = false) {
  plist::Dictionary record{
      {"CFBundleIdentifier", id}, {"CFBundleDisplayName", name}, {"CFBundleShortVersionString", "1.0"}};
  if (detailed) {
    record.set("CFBundleVersion", "1.0");
    record.set("CFBundlePackageType", "APPL");
    record.set("CFBundleExecutable", name);
    record.set("IsAppClip", false);
  }
  record.set("ApplicationType", "User");
  return record;
}

// A phone showing `state`, whose inventory is the default one and a record of each of
// `moreApps` (bundle identifier, display name), browsed two records at a time.
inline ScenarioBuilder phoneShowing(const plist::Value& state,
                                    std::initializer_list<std::pair<const char*, const char*>> moreApps) {
  plist::Array inventory = ScenarioBuilder::defaultInventory();
  for (auto [id, name] : moreApps) inventory.push_back(inventoryRecord(id, name));
  ScenarioBuilder phone;
  phone.iconState(state).inventory(inventory).browseChunk(2);
  return phone;
}

// The pages of a folder's "iconLists", one array of items each. Built a page at a time:
// clang takes a braced list holding a single array for a copy of that array, so
// `Array{Array{item}}` would lose the page level there.
inline plist::Value folderPages(std::initializer_list<plist::Array> pages) {
  plist::Array result;
  for (const plist::Array& page : pages) result.push_back(plist::Value(page));
  return plist::Value(std::move(result));
}

// A phone with a folder, icons for two of its apps and one installed app not on the Home
// Screen.
inline ScenarioBuilder phoneToRead() {
  plist::Value folder(
      plist::Dictionary{{"listType", "folder"},
                        {"displayName", "Tools"},
                        {"iconLists", folderPages({plist::Array{homeApp("com.example.clock", "Clock")}})}});
  plist::Value state(
      plist::Array{plist::Array{homeApp("com.example.phone", "Phone")},
                   plist::Array{homeApp("com.example.notes", "Notes"), folder, homeApp("com.example.maps", "Maps")}});
  ScenarioBuilder phone = phoneShowing(state, {{"com.example.clock", "Clock"}, {"com.example.books", "Books"}});
  std::vector<uint8_t> png = testing::makePng({});
  phone.icon("com.example.notes", plist::Data(png.begin(), png.end()));
  phone.icon("com.example.clock", plist::Data(png.begin(), png.end()));
  return phone;
}

#define SKIP_WITHOUT_NAMESPACE(result) \
  if ((result).run.unavailable) GTEST_SKIP() << *(result).run.unavailable

// A dictionary as XML text with its keys sorted (the response is written with its keys
// sorted), so that a difference shows readably.
inline std::string sortedXml(const plist::Dictionary& dictionary) {
  std::map<std::string, plist::Value> entries;
  for (const auto& [key, value] : dictionary) entries.emplace(key, value);
  plist::Dictionary sorted;
  for (const auto& [key, value] : entries) sorted.set(key, value);
  std::vector<uint8_t> xml = plist::writeXml(plist::Value(std::move(sorted)));
  return {xml.begin(), xml.end()};
}

// `value` with the keys of every dictionary sorted: the order in which the phone keeps
// keys is not the arrangement.
inline plist::Value keysSorted(const plist::Value& value) {
  if (const plist::Array* array = value.asArray()) {
    plist::Array sorted;
    for (const plist::Value& element : *array) sorted.push_back(keysSorted(element));
    return plist::Value(std::move(sorted));
  }
  if (const plist::Dictionary* dictionary = value.asDictionary()) {
    std::map<std::string, plist::Value> entries;
    for (const auto& [key, member] : *dictionary) entries.emplace(key, keysSorted(member));
    plist::Dictionary sorted;
    for (auto& [key, member] : entries) sorted.set(key, std::move(member));
    return plist::Value(std::move(sorted));
  }
  return value;
}

}  // namespace tessaloom::e2e
