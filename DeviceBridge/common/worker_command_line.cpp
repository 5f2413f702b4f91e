/*
 * Carries three required library paths from the command line to a checked list. The options are
 * declared before parsing, read from the parsed result, and then passed one by one through the
 * caller's check.
 */
#include "DeviceBridge/common/worker_command_line.h"

namespace tessaloom::common {

void add_library_options(argparse::ArgumentParser& parser) {
  for (const char* name : {"--imobiledevice-library", "--usbmuxd-library", "--plist-library"}) {
    parser.add_option({.name = name, .required = true});
  }
}

void read_library_options(const argparse::Namespace& parsed, LibraryOptions& options) {
  // The argparse convention applies: leading dashes go and inner ones become underscores.
  options.imobiledevice_library = parsed.get("imobiledevice_library");
  options.usbmuxd_library = parsed.get("usbmuxd_library");
  options.plist_library = parsed.get("plist_library");
}

LibraryPaths library_paths(const LibraryOptions& options, const LibraryPathCheck& checked_path) {
  const std::pair<const char*, const argparse::Value*> entries[] = {
      {"imobiledevice", &options.imobiledevice_library},
      {"usbmuxd", &options.usbmuxd_library},
      {"plist", &options.plist_library},
  };
  LibraryPaths paths;
  // Checks run in the order of entries; if one throws, the later ones do not run and no list is
  // returned.
  for (const auto& [key, value] : entries) paths.emplace_back(key, checked_path(*value));
  return paths;
}

}  // namespace tessaloom::common
