/*
 * Pins down the command line, environment and library options that BridgeHelper builds for the
 * Python worker modules, and which module file helperModuleURL picks. Most tests compare exact
 * strings, so any change to the bootstrap text or to the option order shows up here. One test
 * starts the interpreter at kDefaultPythonExecutable with the built prefix and reads back a JSON
 * report from a small module, so it needs a working Python there. The file tests work in temporary
 * folders.
 */
#include "TessaloomLayout/reading/BridgeHelper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/process/ChildProcess.h"
#include "test-support/Pipes.h"
#include "test-support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using tessaloom::process::ChildProcess;
using tessaloom::process::ExitStatus;
using tessaloom::process::SpawnOptions;
using tessaloom::reading::allWorkerModules;
using tessaloom::reading::DeviceLibraryPaths;
using tessaloom::reading::helperModuleURL;
using tessaloom::reading::kDefaultPythonExecutable;
using tessaloom::reading::WorkerModule;
using tessaloom::testing::TempDir;
using tessaloom::testing::writeFile;
namespace BridgeHelper = tessaloom::reading::BridgeHelper;
using namespace std::chrono_literals;

TEST(BridgeHelper, ProvisioningPrefixIsExact) {
  // With -c, Python sets sys.argv[0] to "-c", so the folder that follows the bootstrap is
  // sys.argv[1]. The bootstrap pops it into sys.path[0] before the import, which leaves only the
  // runner's options in sys.argv.
  EXPECT_EQ(BridgeHelper::arguments(WorkerModule::provisioning, "/opt/Tessaloom.app/Contents/Resources/DeviceBridge"),
            (std::vector<std::string>{
                "-E", "-S", "-B", "-c",
                "import sys; sys.path[0] = sys.argv.pop(1); import provisioning; raise SystemExit(provisioning.main())",
                "/opt/Tessaloom.app/Contents/Resources/DeviceBridge"}));
}

TEST(BridgeHelper, EveryModuleNamesItselfInTheBootstrap) {
  const char* names[] = {"customization", "provisioning", "evidence", "transport", "gridcommit", "gridscribe"};
  // The names must stand in the order of allWorkerModules, since both are read by the same index.
  // The fatal assertion stops the test before a length mismatch could index past the end.
  ASSERT_EQ(allWorkerModules.size(), std::size(names));
  for (size_t i = 0; i < std::size(names); ++i) {
    const std::string name = names[i];
    EXPECT_EQ(moduleName(allWorkerModules[i]), name);
    // Index 4 is the bootstrap text, after -E, -S, -B and -c.
    EXPECT_EQ(BridgeHelper::arguments(allWorkerModules[i], "/w")[4],
              "import sys; sys.path[0] = sys.argv.pop(1); import " + name + "; raise SystemExit(" + name + ".main())");
  }
}

TEST(BridgeHelper, EnvironmentAndLibraryOptions) {
  EXPECT_EQ(BridgeHelper::environment(),
            (std::vector<std::string>{"PATH=/usr/bin:/bin:/usr/sbin:/sbin", "LANG=C.UTF-8"}));
  // The expected options run imobiledevice, usbmuxd, plist, unlike the order given here, so the
  // output order is shown not to follow the input.
  DeviceLibraryPaths libraries = {
      {"plist", "/l/libplist-2.0.so.3"},
      {"imobiledevice", "/l/libimobiledevice-1.0.so.6"},
      {"usbmuxd", "/l/libusbmuxd-2.0.so.6"},
  };
  EXPECT_EQ(BridgeHelper::libraryArguments(libraries),
            (std::vector<std::string>{"--imobiledevice-library", "/l/libimobiledevice-1.0.so.6", "--usbmuxd-library",
                                      "/l/libusbmuxd-2.0.so.6", "--plist-library", "/l/libplist-2.0.so.3"}));
  // All three libraries are required: a missing one throws and is not silently left off the
  // command line.
  libraries.erase("usbmuxd");
  EXPECT_THROW(BridgeHelper::libraryArguments(libraries), std::out_of_range);
}

// The prefix run for real: a source module in a folder whose path has spaces is imported,
// its main's return is the exit status, its parser would see only the runner's options,
// and nothing of the parent's environment reaches it.
TEST(BridgeHelper, PrefixStartsTheModuleFromAFolderWithSpaces) {
  TempDir temp;
  const fs::path folder = temp / "worker folder with spaces";
  fs::create_directory(folder);
  // The module imports itself by name to report the file it was loaded from. It returns 7 so that
  // the status cannot be confused with a plain success or with Python's usual failure status of 1.
  writeFile(folder / "provisioning.py",
            "import json, os, sys\n"
            "def main():\n"
            "    import provisioning\n"
            "    print(json.dumps({'argv': sys.argv, 'path0': sys.path[0], 'environ': dict(os.environ),\n"
            "        'flags': [sys.flags.ignore_environment, sys.flags.no_site, sys.flags.dont_write_bytecode],\n"
            "        'file': provisioning.__file__}))\n"
            "    return 7\n");
  ::setenv("PYTHONPATH", temp.path().c_str(), 1);
  ::setenv("PYTHONSTARTUP", (temp / "startup.py").c_str(), 1);

  std::vector<std::string> argv = {kDefaultPythonExecutable};
  for (std::string& argument : BridgeHelper::arguments(WorkerModule::provisioning, folder)) argv.push_back(argument);
  argv.insert(argv.end(), {"--action", "discover"});
  tessaloom::testing::Pipe out = tessaloom::testing::makePipe();
  SpawnOptions options;
  options.executable = kDefaultPythonExecutable;
  options.arguments = argv;
  // The PYTHON variables set above exist only in the parent, and the report must show that they
  // did not reach the child.
  options.environment = BridgeHelper::environment();
  options.descriptors = {{out.write.get(), 1}};
  ChildProcess child = ChildProcess::spawn(options);
  // The parent's writing end has to go before the read: while any copy is open, the pipe never
  // reaches its end.
  out.write.reset();
  // Read before waiting for the exit, because a child blocked on a full pipe would not end.
  const std::string output = tessaloom::testing::readAll(out.read.get());
  ::unsetenv("PYTHONPATH");
  ::unsetenv("PYTHONSTARTUP");
  EXPECT_EQ(child.wait_for(20s), (ExitStatus{.exited = true, .code = 7, .signal = 0}));

  const nlohmann::json report = nlohmann::json::parse(output);
  // The folder is gone from argv because the bootstrap popped it.
  EXPECT_EQ(report["argv"], nlohmann::json({"-c", "--action", "discover"}));
  EXPECT_EQ(report["path0"], folder.string());
  EXPECT_EQ(report["file"], (folder / "provisioning.py").string());
  EXPECT_EQ(report["environ"], nlohmann::json({{"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"}, {"LANG", "C.UTF-8"}}));
  // One flag for each of -E, -S and -B, in that order.
  EXPECT_EQ(report["flags"], nlohmann::json({1, 1, 1}));
  // -B keeps Python from writing bytecode, so importing the module leaves no cache beside it.
  EXPECT_FALSE(fs::exists(folder / "__pycache__"));
}

TEST(HelperModuleURL, CompiledModuleWhenPresentElseSource) {
  const struct {
    const char* name;
    bool compiled;
    bool source;
    const char* expected;
  } cases[] = {
      {"both", true, true, "gridcommit.so"},
      {"compiled only", true, false, "gridcommit.so"},
      {"source only", false, true, "gridcommit.py"},
      {"neither", false, false, "gridcommit.py"},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, so files from an earlier case cannot affect the choice.
    TempDir temp;
    if (c.compiled) writeFile(temp / "gridcommit.so", "so");
    if (c.source) writeFile(temp / "gridcommit.py", "py");
    EXPECT_EQ(helperModuleURL(WorkerModule::gridcommit, temp.path()), temp / c.expected) << c.name;
  }
  TempDir temp;
  // The link exists but its target does not, and that must count as no compiled module.
  fs::create_symlink(temp / "missing.so", temp / "customization.so");
  EXPECT_EQ(helperModuleURL(WorkerModule::customization, temp.path()), temp / "customization.py") << "dangling link";
}

}  // namespace
