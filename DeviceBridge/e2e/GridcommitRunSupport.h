// What the end-to-end runs of gridcommit share: the worker's launch prefix and command
// line, a private work directory with its request and device identifier, capturing the
// worker's output, and the run of one command against the device emulator at the default
// usbmuxd socket.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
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
inline const char* const BOOTSTRAP =
    "import sys; sys.path[0] = sys.argv.pop(1); import gridcommit; raise SystemExit(gridcommit.main())";
inline const char* const STOPPED_SAFELY = "Tessaloom modern Apply bridge stopped safely.\n";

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

// The bytes of a read request file.
inline std::vector<uint8_t> readRequestFile() {
  return plist::writeBinary(
      plist::Value(plist::Dictionary{{"schemaVersion", plist::Value::integer(1)}, {"action", "read"}}));
}

// A private work directory (0700) with a request (a read request unless given) and the
// phone's identifier (0600 each), and the response path beside them.
class WorkDirectory {
 public:
  explicit WorkDirectory(const std::string& udid, const std::vector<uint8_t>& request = readRequestFile())
      : dir_(root_.path() / "Tessaloom-modern-apply-test") {
    fs::create_directory(dir_);
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace);
    writePrivateFile(requestPath(), request);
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
inline WorkerRun runRead(const ScenarioBuilder& phone, const WorkDirectory& work) {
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

// Inside a namespace run: runs `argv` with exactly PATH and LANG and waits for it; its
// exit status, or 128 + the signal that ended it.
inline int runWorkerCommand(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::string path = "PATH=/usr/bin:/bin";
  std::string lang = "LANG=C.UTF-8";
  char* environment[] = {path.data(), lang.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environment) != 0) return 127;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline std::string missingPrerequisite() {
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
inline std::string sortedXml(const plist::Dictionary& dictionary) {
  std::map<std::string, plist::Value> entries;
  for (const auto& [key, value] : dictionary) entries.emplace(key, value);
  plist::Dictionary sorted;
  for (const auto& [key, value] : entries) sorted.set(key, value);
  std::vector<uint8_t> xml = plist::writeXml(plist::Value(std::move(sorted)));
  return {xml.begin(), xml.end()};
}

// The apply response a run must write, before its optional members.
inline plist::Dictionary applyResponse(const char* status, bool writeInvoked) {
  return plist::Dictionary{{"schemaVersion", plist::Value::integer(1)},
                           {"action", "apply"},
                           {"status", status},
                           {"writeInvoked", writeInvoked}};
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
