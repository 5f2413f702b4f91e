// The packaged runtime as a worker sees it: the application folder this build assembled
// loads, and a probe module started exactly as the application starts a worker (the
// packaged interpreter, the launch prefix, only PATH and LANG) reports what it runs under.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "TessaloomLayout/reading/BridgeHelper.h"
#include "TessaloomLayout/reading/CustomerReaderRuntime.h"
#include "platform/process/ChildProcess.h"
#include "test-support/Pipes.h"
#include "test-support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using tessaloom::process::ChildProcess;
using tessaloom::process::ExitStatus;
using tessaloom::process::SpawnOptions;
using tessaloom::reading::CustomerReaderRuntime;
using tessaloom::reading::WorkerModule;
using tessaloom::testing::makePipe;
using tessaloom::testing::Pipe;
using tessaloom::testing::readAll;
using tessaloom::testing::TempDir;
namespace BridgeHelper = tessaloom::reading::BridgeHelper;

// Imported under a worker module's name (the launch prefix takes only those): reports the
// interpreter's prefix, search path, flags and environment as one JSON line. With
// "--maps" followed by the worker directory and the three library paths, it first has the
// transport module open the libraries (a listing that finds no usbmuxd is fine) and then
// reports every mapping of the three libraries in /proc/self/maps.
constexpr const char* kProbeModule = R"(import json
import os
import sys


def mapped_device_libraries():
    names = ("libplist-2.0.so", "libusbmuxd-2.0.so", "libimobiledevice-1.0.so")
    found = set()
    with open("/proc/self/maps") as maps:
        for line in maps:
            fields = line.split(None, 5)
            if len(fields) == 6 and os.path.basename(fields[5].strip()).startswith(names):
                found.add(fields[5].strip())
    return sorted(found)


def main():
    report = {
        "prefix": sys.prefix,
        "base_prefix": sys.base_prefix,
        "path": sys.path,
        "flags": {
            "ignore_environment": sys.flags.ignore_environment,
            "no_site": sys.flags.no_site,
            "dont_write_bytecode": sys.flags.dont_write_bytecode,
        },
        "environment": dict(os.environ),
        "arguments": sys.argv[1:],
        "site_loaded": "site" in sys.modules,
    }
    if sys.argv[1:2] == ["--maps"]:
        workers, imobiledevice, usbmuxd, plist = sys.argv[2:6]
        sys.path.append(workers)
        import transport
        try:
            transport.list_usb_devices({"imobiledevice": imobiledevice, "usbmuxd": usbmuxd, "plist": plist})
        except transport.TransportError:
            pass
        report["mapped"] = mapped_device_libraries()
    print(json.dumps(report))
    return 0
)";

struct ProbeRun {
  ExitStatus status;
  json report;
  std::string standardError;
};

// A worker folder holding only the probe, as the read worker's module.
class ProbeFolder {
 public:
  ProbeFolder() {
    fs::create_directory(dir_ / "with spaces");
    tessaloom::testing::writeFile(folder() / "customization.py", kProbeModule);
  }
  fs::path folder() const { return dir_ / "with spaces"; }

 private:
  TempDir dir_;
};

struct CapturedRun {
  std::string standardOutput;
  std::string standardError;
  ExitStatus status;
};

// Runs `spawn` to its end with its standard output and error captured.
CapturedRun runCapturing(SpawnOptions spawn) {
  Pipe out = makePipe();
  Pipe err = makePipe();
  spawn.descriptors = {{out.write.get(), 1}, {err.write.get(), 2}};
  ChildProcess child = ChildProcess::spawn(spawn);
  out.write.reset();
  err.write.reset();
  CapturedRun run;
  run.standardOutput = readAll(out.read.get());
  run.standardError = readAll(err.read.get());
  std::optional<ExitStatus> status = child.wait_for(30s);
  if (!status) throw std::runtime_error("the run did not end");
  run.status = *status;
  return run;
}

// Starts the probe as the application starts a worker: the runtime's interpreter, the
// launch prefix, `options` after it, and `environment` (the workers' own by default).
ProbeRun runProbe(const CustomerReaderRuntime& runtime, const fs::path& folder,
                  const std::vector<std::string>& options = {},
                  std::vector<std::string> environment = BridgeHelper::environment()) {
  SpawnOptions spawn;
  spawn.executable = runtime.python().string();
  spawn.arguments = {runtime.python().string()};
  for (const std::string& argument : BridgeHelper::arguments(WorkerModule::customization, folder))
    spawn.arguments.push_back(argument);
  spawn.arguments.insert(spawn.arguments.end(), options.begin(), options.end());
  spawn.environment = std::move(environment);
  spawn.working_directory = runtime.resources().string();
  const CapturedRun captured = runCapturing(std::move(spawn));
  ProbeRun run;
  run.standardError = captured.standardError;
  run.status = captured.status;
  run.report = json::parse(captured.standardOutput, nullptr, false);
  return run;
}

bool inside(const std::string& path, const fs::path& folder) { return path.rfind(folder.string() + "/", 0) == 0; }

// Sets a variable for the test's lifetime, as a user's shell might.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  ~ScopedVariable() { ::unsetenv(name_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
};

class PackagedRuntimeRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(fs::path(TESSALOOM_APP_RESOURCES) / "DeviceBridge/transport.so"))
      GTEST_SKIP() << "the worker modules are not built";
  }
};

TEST_F(PackagedRuntimeRunTest, TheAssembledFolderLoads) {
  const CustomerReaderRuntime runtime = CustomerReaderRuntime::load(TESSALOOM_APP_RESOURCES);
  const fs::path resources = fs::canonical(TESSALOOM_APP_RESOURCES);
  EXPECT_EQ(runtime.python(), resources / "Python/bin/python3.11");
  EXPECT_EQ(runtime.helpers(), resources / "DeviceBridge");
  EXPECT_EQ(runtime.applyHelperURL(), resources / "DeviceBridge/gridcommit.so");
  EXPECT_EQ(runtime.helperSHA256().size(), 6u);
}

// The worker's environment is exactly PATH and LANG, and the flags keep the interpreter to
// its own tree even where PYTHON* variables do reach it.
TEST_F(PackagedRuntimeRunTest, AProbeRunsInsideThePackagedInterpreterWithOnlyPathAndLang) {
  const CustomerReaderRuntime runtime = CustomerReaderRuntime::load(TESSALOOM_APP_RESOURCES);
  const fs::path pythonTree = runtime.resources() / "Python";
  ProbeFolder probe;
  TempDir elsewhere;
  tessaloom::testing::writeFile(elsewhere / "json.py", "raise SystemExit('the user json module was imported')\n");
  tessaloom::testing::writeFile(elsewhere / "startup.py", "raise SystemExit('the startup file ran')\n");
  const ScopedVariable path("PYTHONPATH", elsewhere.path().string());
  const ScopedVariable home("PYTHONHOME", elsewhere.path().string());
  const ScopedVariable startup("PYTHONSTARTUP", (elsewhere / "startup.py").string());

  std::vector<std::string> leaking = BridgeHelper::environment();
  for (const char* name : {"PYTHONPATH", "PYTHONHOME", "PYTHONSTARTUP"})
    leaking.push_back(std::string(name) + "=" + ::getenv(name));
  const struct {
    const char* label;
    std::vector<std::string> environment;
  } rows[] = {
      {"the workers' environment", BridgeHelper::environment()},
      {"PYTHON* variables passed on as well", leaking},
  };
  for (const auto& row : rows) {
    const ProbeRun run = runProbe(runtime, probe.folder(), {"--option", "a value"}, row.environment);
    ASSERT_EQ(run.status, (ExitStatus{.exited = true, .code = 0, .signal = 0})) << row.label << run.standardError;
    ASSERT_TRUE(run.report.is_object()) << row.label;
    const json& report = run.report;
    EXPECT_EQ(report["prefix"], pythonTree.string()) << row.label;
    EXPECT_EQ(report["base_prefix"], pythonTree.string()) << row.label;
    for (const json& entry : report["path"]) {
      const std::string dir = entry.get<std::string>();
      EXPECT_TRUE(dir == probe.folder().string() || inside(dir, pythonTree)) << row.label << ": " << dir;
    }
    EXPECT_EQ(report["path"][0], probe.folder().string()) << row.label;
    EXPECT_EQ(report["flags"], (json{{"ignore_environment", 1}, {"no_site", 1}, {"dont_write_bytecode", 1}}))
        << row.label;
    EXPECT_FALSE(report["site_loaded"].get<bool>()) << row.label;
    EXPECT_EQ(report["arguments"], (json{"--option", "a value"})) << row.label;
    std::map<std::string, std::string> expected;
    for (const std::string& entry : row.environment)
      expected[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
    EXPECT_EQ(report["environment"], json(expected)) << row.label;
  }
  EXPECT_EQ(rows[0].environment, (std::vector<std::string>{"PATH=/usr/bin:/bin:/usr/sbin:/sbin", "LANG=C.UTF-8"}));

  // Nothing was compiled next to the probe or into the runtime, so the runtime still loads.
  EXPECT_FALSE(fs::exists(probe.folder() / "__pycache__"));
  EXPECT_NO_THROW(CustomerReaderRuntime::load(TESSALOOM_APP_RESOURCES));
}

// The transport opens libplist, then libusbmuxd, then libimobiledevice by path, so the
// dependencies of each resolve to the checked copy already mapped: the worker maps the
// three copies and no other build of them.
TEST_F(PackagedRuntimeRunTest, TheWorkerMapsOnlyTheCheckedDeviceLibraries) {
  const CustomerReaderRuntime runtime = CustomerReaderRuntime::load(TESSALOOM_APP_RESOURCES);
  ProbeFolder probe;
  const auto& libraries = runtime.libraries();
  const ProbeRun run = runProbe(runtime, probe.folder(),
                                {"--maps", runtime.helpers().string(), libraries.at("imobiledevice").string(),
                                 libraries.at("usbmuxd").string(), libraries.at("plist").string()});
  ASSERT_EQ(run.status, (ExitStatus{.exited = true, .code = 0, .signal = 0})) << run.standardError;
  ASSERT_TRUE(run.report.is_object());
  // In path order.
  EXPECT_EQ(run.report["mapped"], (json{libraries.at("imobiledevice").string(), libraries.at("plist").string(),
                                        libraries.at("usbmuxd").string()}));
}

// Loading the worker modules brings in nothing but themselves: every further module would
// be compiled from its source at every worker start ("-B" keeps no byte code).
TEST_F(PackagedRuntimeRunTest, LoadingTheWorkerModulesImportsNothingElse) {
  const CustomerReaderRuntime runtime = CustomerReaderRuntime::load(TESSALOOM_APP_RESOURCES);
  constexpr const char* kImports = R"(import sys
sys.path[0] = sys.argv.pop(1)
before = set(sys.modules)
import customization, evidence, gridcommit, gridscribe, provisioning, transport
for name in sorted(set(sys.modules) - before):
    loader = type(getattr(getattr(sys.modules[name], "__spec__", None), "loader", None)).__name__
    if loader != "ExtensionFileLoader":
        print(name, loader)
)";
  SpawnOptions spawn;
  spawn.executable = runtime.python().string();
  spawn.arguments = {spawn.executable, "-E", "-S", "-B", "-c", kImports, runtime.helpers().string()};
  spawn.environment = BridgeHelper::environment();
  const CapturedRun run = runCapturing(std::move(spawn));
  ASSERT_EQ(run.status, (ExitStatus{.exited = true, .code = 0, .signal = 0})) << run.standardError;
  EXPECT_EQ(run.standardOutput, "");
}

}  // namespace
