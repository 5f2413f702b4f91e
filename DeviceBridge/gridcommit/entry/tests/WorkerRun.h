// One run of the apply worker's main in a fresh private work directory, with the
// actions a test injects: the request and the device identifier are written as the
// application writes them, and the response is read back as the application reads it.
#pragma once

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/gridcommit/entry/run_flow.h"
#include "test-support/PrivateFileFixtures.h"

namespace tessaloom::gridcommit::testing {

inline const std::string kInstalledLibraries = "/usr/lib/x86_64-linux-gnu/";

class WorkerRun {
 public:
  WorkerRun(const plist::Dictionary& request, const std::string& identifier) {
    const std::vector<uint8_t> bytes = common::plistlib::dumps(plist::Value(request), common::plistlib::Fmt::binary);
    tessaloom::testing::writeFileWithMode(work_ / "request.plist", std::string(bytes.begin(), bytes.end()));
    tessaloom::testing::writeFileWithMode(work_ / "device-identifier", identifier);
  }

  // The full command line the application gives the worker.
  std::vector<std::string> arguments(const std::string& model, const std::string& os_version,
                                     const std::string& libraries = kInstalledLibraries) const {
    return {"--request",
            (work_ / "request.plist").string(),
            "--response",
            (work_ / "response.plist").string(),
            "--device-identifier-file",
            (work_ / "device-identifier").string(),
            "--expected-model",
            model,
            "--expected-os-version",
            os_version,
            "--imobiledevice-library",
            libraries + "libimobiledevice-1.0.so.6",
            "--usbmuxd-library",
            libraries + "libusbmuxd-2.0.so.6",
            "--plist-library",
            libraries + "libplist-2.0.so.3"};
  }

  RunActions& actions() { return actions_; }
  const tessaloom::testing::PrivateWorkDir& work() const { return work_; }

  int operator()(const std::vector<std::string>& argv) {
    RunEnvironment environment{"-c", &out_, &err_, actions_};
    return main(argv, environment);
  }

  std::string out() const { return out_.str(); }
  std::string err() const { return err_.str(); }
  bool stoppedSafely() const { return err_.str() == STOPPED_SAFELY_LINE; }

  // The response file's dictionary; none when there is no file.
  std::optional<plist::Dictionary> response() const {
    std::ifstream in(work_ / "response.plist", std::ios::binary);
    if (!in) return std::nullopt;
    const std::string data((std::istreambuf_iterator<char>(in)), {});
    return *common::plistlib::loads(plist::bytesOf(data), plist::ReadLimits{}).asDictionary();
  }

 private:
  tessaloom::testing::PrivateWorkDir work_;
  RunActions actions_ = default_run_actions();
  std::ostringstream out_, err_;
};

}  // namespace tessaloom::gridcommit::testing
