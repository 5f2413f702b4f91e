// How every worker process is started: the interpreter with one fixed prefix of arguments
// that shuts out the user's own Python set-up and imports exactly one worker module from one
// worker directory, and the environment and device-library options that every runner
// (provisioning, the read, the apply) shares.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tessaloom::reading {

// The worker modules a worker directory holds, in the order the packaged runtime lists
// them. The launch prefix takes its module name only from here, never from outside input.
enum class WorkerModule {
  customization,
  provisioning,
  evidence,
  transport,
  gridcommit,
  gridscribe,
};

inline constexpr size_t kWorkerModuleCount = 6;
// Every module, in declaration order.
extern const std::array<WorkerModule, kWorkerModuleCount> allWorkerModules;

// The module's import name, e.g. "gridcommit".
const char* moduleName(WorkerModule module);

// The interpreter of a read configuration that names none.
inline constexpr const char* kDefaultPythonExecutable = "/usr/bin/python3.11";
// The two variables that make up a worker's whole environment.
inline constexpr const char* kWorkerPath = "/usr/bin:/bin:/usr/sbin:/sbin";
inline constexpr const char* kWorkerLanguage = "C.UTF-8";

// Device library files handed to a worker, keyed exactly by kDeviceLibraryKeys.
using DeviceLibraryPaths = std::map<std::string, std::filesystem::path>;
// The keys, in the order their options are passed.
inline constexpr std::array<const char*, 3> kDeviceLibraryKeys = {"imobiledevice", "usbmuxd", "plist"};

namespace BridgeHelper {

// The six arguments after the executable: "-E", "-S", "-B", "-c", the bootstrap that
// imports `module` and exits with its main's status, and the worker directory's path
// (one argument, whatever it holds; no shell is involved). The bootstrap pops the
// directory off the worker's argument list, so its own parser sees only what follows.
std::vector<std::string> arguments(WorkerModule module, const std::filesystem::path& workerDirectory);

// The worker's whole environment, as "NAME=value" entries: exactly PATH and LANG.
std::vector<std::string> environment();

// "--imobiledevice-library" path, "--usbmuxd-library" path, "--plist-library" path.
// Throws std::out_of_range when a key is missing.
std::vector<std::string> libraryArguments(const DeviceLibraryPaths& libraries);

}  // namespace BridgeHelper

// The file through which `module` is present in `folder`: folder/<module>.so when anything
// exists at that path (links followed), otherwise folder/<module>.py, whether or not that
// exists.
std::filesystem::path helperModuleURL(WorkerModule module, const std::filesystem::path& folder);

}  // namespace tessaloom::reading
