/*
 * Works out the storage folder from the environment alone: the first usable variable gives the
 * user's data folder, and the application's folder name is appended to it.
 */
#include "platform/files/DataRoot.h"

#include <cstdlib>

namespace tessaloom::files {

namespace {

// An environment variable that names an absolute path; none otherwise.
std::optional<std::filesystem::path> absolutePathVariable(const char* variable) {
  const char* value = std::getenv(variable);
  // An empty value fails on its terminating NUL, so it counts as unset.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace

std::optional<std::filesystem::path> userDataDirectory() {
  if (auto dataHome = absolutePathVariable("XDG_DATA_HOME")) return *dataHome;
  if (auto home = absolutePathVariable("HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<std::filesystem::path> dataRootDirectory() {
  std::optional<std::filesystem::path> parent = userDataDirectory();
  if (!parent) return std::nullopt;
  return *parent / kDataRootFolderName;
}

}  // namespace tessaloom::files
