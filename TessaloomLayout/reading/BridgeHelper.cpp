/*
 * Builds the argument and environment lists that start a worker, and finds the file a worker
 * module is loaded from; the module name in both comes from moduleName().
 */
#include "TessaloomLayout/reading/BridgeHelper.h"

#include <sys/stat.h>

namespace tessaloom::reading {

const std::array<WorkerModule, kWorkerModuleCount> allWorkerModules = {
    WorkerModule::customization, WorkerModule::provisioning, WorkerModule::evidence,
    WorkerModule::transport,     WorkerModule::gridcommit,   WorkerModule::gridscribe,
};

const char* moduleName(WorkerModule module) {
  switch (module) {
    case WorkerModule::customization: return "customization";
    case WorkerModule::provisioning: return "provisioning";
    case WorkerModule::evidence: return "evidence";
    case WorkerModule::transport: return "transport";
    case WorkerModule::gridcommit: return "gridcommit";
    case WorkerModule::gridscribe: return "gridscribe";
  }
  // Reached only for a value that is none of the enumerators.
  return "";
}

namespace BridgeHelper {

std::vector<std::string> arguments(WorkerModule module, const std::filesystem::path& workerDirectory) {
  const std::string name = moduleName(module);
  // Under -c, sys.path[0] stands for the current directory. Overwriting it with the worker
  // directory makes that the first place searched, so this must run before the module import.
  std::string bootstrap =
      "import sys; sys.path[0] = sys.argv.pop(1); import " + name + "; raise SystemExit(" + name + ".main())";
  return {"-E", "-S", "-B", "-c", std::move(bootstrap), workerDirectory.string()};
}

std::vector<std::string> environment() {
  return {std::string("PATH=") + kWorkerPath, std::string("LANG=") + kWorkerLanguage};
}

std::vector<std::string> libraryArguments(const DeviceLibraryPaths& libraries) {
  std::vector<std::string> options;
  // Walking the key array fixes the option order; the map's own sorted order would put plist
  // before usbmuxd.
  for (const char* key : kDeviceLibraryKeys) {
    options.push_back(std::string("--") + key + "-library");
    options.push_back(libraries.at(key).string());
  }
  return options;
}

}  // namespace BridgeHelper

std::filesystem::path helperModuleURL(WorkerModule module, const std::filesystem::path& folder) {
  const std::string name = moduleName(module);
  std::filesystem::path compiled = folder / (name + ".so");
  struct stat status {};
  // A dangling link fails here just like a missing file, so both give the .py path.
  if (::stat(compiled.c_str(), &status) == 0) return compiled;
  return folder / (name + ".py");
}

}  // namespace tessaloom::reading
