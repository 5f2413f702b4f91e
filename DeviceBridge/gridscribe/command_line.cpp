/*
 * Turns gridscribe's arguments into a CommandLine and validates the three library paths. Parsing
 * only copies the values, so library_paths is a separate step the caller must take before using
 * them. The library options and their map come from the common helpers; this code adds four
 * options of its own and the path rule.
 */
#include "DeviceBridge/gridscribe/command_line.h"

#include <utility>

#include "DeviceBridge/gridscribe/request_directory.h"

namespace tessaloom::gridscribe::detail {

CommandLine ArgumentParser::parse_command_line(const std::vector<std::string>& args) const {
  const common::argparse::Namespace ns = parse_args(args);
  CommandLine line;
  line.profile = ns.get("profile");
  line.request = ns.get("request");
  line.response = ns.get("response");
  line.udid = ns.get("udid");
  common::read_library_options(ns, line);
  return line;
}

ArgumentParser parser(std::string prog, std::optional<int> columns) {
  ArgumentParser p(std::move(prog), std::string(PARSER_DESCRIPTION), columns);
  for (const char* name : {"--profile", "--request", "--response", "--udid"}) {
    p.add_option({.name = name, .required = true});
  }
  common::add_library_options(p);
  return p;
}

LibraryPaths library_paths(const CommandLine& args) {
  return common::library_paths(args, [](const common::argparse::Value& value) {
    // The empty list of "--option=--" is no path, and the path check refuses it as such.
    const std::string* text = common::argparse::as_text(value);
    if (text == nullptr) throw BridgeError(ABSOLUTE_PATH_INVALID_MESSAGE);
    // The path check runs first, so a path that fails both tests is reported with that check's
    // sentence; only an accepted path has its file name tested.
    std::string path = absolute_path(*text, "library");
    if (!common::is_shared_object_name(final_component(path))) throw BridgeError(LIBRARY_PATHS_INVALID_MESSAGE);
    return path;
  });
}

}  // namespace tessaloom::gridscribe::detail
