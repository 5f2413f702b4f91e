#include "DeviceBridge/gridscribe/command_line.h"

#include <utility>

#include "DeviceBridge/gridscribe/request_directory.h"

namespace tessaloom::gridscribe::detail {

ArgumentParser::ArgumentParser(std::string prog, std::string description, std::optional<int> columns)
    : common::argparse::ArgumentParser(std::move(prog), std::move(description), columns) {
  set_error_report([](const std::string&) { throw BridgeError(ARGUMENTS_INVALID_MESSAGE); });
}

CommandLine ArgumentParser::parse_command_line(const std::vector<std::string>& args) const {
  const common::argparse::Namespace ns = parse_args(args);
  CommandLine line;
  line.profile = ns.get("profile");
  line.request = ns.get("request");
  line.response = ns.get("response");
  line.udid = ns.get("udid");
  line.imobiledevice_library = ns.get("imobiledevice_library");
  line.usbmuxd_library = ns.get("usbmuxd_library");
  line.plist_library = ns.get("plist_library");
  return line;
}

ArgumentParser parser(std::string prog, std::optional<int> columns) {
  ArgumentParser p(std::move(prog), std::string(PARSER_DESCRIPTION), columns);
  for (const char* name : {"--profile", "--request", "--response", "--udid", "--imobiledevice-library",
                           "--usbmuxd-library", "--plist-library"}) {
    p.add_option({.name = name, .required = true});
  }
  return p;
}

LibraryPaths library_paths(const CommandLine& args) {
  const std::pair<const char*, const common::argparse::Value*> entries[] = {
      {"imobiledevice", &args.imobiledevice_library},
      {"usbmuxd", &args.usbmuxd_library},
      {"plist", &args.plist_library},
  };
  LibraryPaths paths;
  for (const auto& [key, value] : entries) {
    // The empty list of "--option=--" is no path, and the path check refuses it as such.
    const std::string* text = common::argparse::as_text(*value);
    if (text == nullptr) throw BridgeError(ABSOLUTE_PATH_INVALID_MESSAGE);
    std::string path = absolute_path(*text, "library");
    if (!common::is_shared_object_name(final_component(path))) throw BridgeError(LIBRARY_PATHS_INVALID_MESSAGE);
    paths.emplace_back(key, std::move(path));
  }
  return paths;
}

}  // namespace tessaloom::gridscribe::detail
