// What the end-to-end runs of gridcommit share: the worker's command line, a private work
// directory with its request and device identifier, and the run of one read against the
// device emulator at the default usbmuxd socket.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "WorkerRunSupport.h"

namespace tessaloom::e2e {

inline const char* const STOPPED_SAFELY = "Tessaloom modern Apply bridge stopped safely.\n";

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
    std::vector<std::string> command = launchPrefix("gridcommit");
    for (const std::string& part :
         {std::string("--request"), requestPath().string(), std::string("--response"), responsePath().string(),
          std::string("--device-identifier-file"), identifierPath().string(), std::string("--expected-model"), model,
          std::string("--expected-os-version"), osVersion, std::string("--imobiledevice-library"), LIBRARY_FILES[0],
          std::string("--usbmuxd-library"), LIBRARY_FILES[1], std::string("--plist-library"), LIBRARY_FILES[2]})
      command.push_back(part);
    return command;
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

inline std::string missingPrerequisite() { return missingWorkerPrerequisite("gridcommit"); }

#define REQUIRE_PREREQUISITES() \
  if (std::string missing = missingPrerequisite(); !missing.empty()) GTEST_SKIP() << missing

// The apply response a run must write, before its optional members.
inline plist::Dictionary applyResponse(const char* status, bool writeInvoked) {
  return plist::Dictionary{{"schemaVersion", plist::Value::integer(1)},
                           {"action", "apply"},
                           {"status", status},
                           {"writeInvoked", writeInvoked}};
}

}  // namespace tessaloom::e2e
