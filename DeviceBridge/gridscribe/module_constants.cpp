#include "DeviceBridge/gridscribe/module_constants.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tessaloom::gridscribe {

namespace fs = std::filesystem;

namespace detail {

namespace {

// `path` made absolute and its symbolic links resolved as far as they exist; the rest
// is kept in lexical normal form. Never throws: what cannot be resolved stays as written.
fs::path resolved(std::string_view path) {
  std::error_code error;
  fs::path absolute = fs::absolute(fs::path(path), error);
  if (error) absolute = fs::path(path);
  fs::path canonical = fs::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : canonical;
}

}  // namespace

std::string profile_root_for(std::string_view module_path) {
  // The folder of the file, then two levels up; the parent of "/" is "/" itself.
  fs::path root = resolved(module_path).parent_path();
  for (int level = 0; level < 2; ++level) root = root.parent_path();
  if (root.empty()) root = "/";
  return root.string();
}

std::string default_profile_for(std::string_view module_path) {
  return (fs::path(profile_root_for(module_path)) / PROFILE_PATH_UNDER_ROOT).string();
}

void raise_bridge_error(const std::string& message) { throw BridgeError(message); }

std::string module_file_path() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&module_file_path), &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

}  // namespace detail

const NameSet DEVICE_KEYS = {"identifier", "model", "osBuild", "osVersion"};

const std::string ROOT = detail::profile_root_for(detail::module_file_path());
const std::string DEFAULT_PROFILE = (fs::path(ROOT) / PROFILE_PATH_UNDER_ROOT).string();

}  // namespace tessaloom::gridscribe
