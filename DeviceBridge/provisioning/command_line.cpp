/*
 * Builds the worker's argument parser and turns a parse into a CommandLine. Both steps walk
 * transport::LIBRARY_VERSIONS, so the options that are registered and the values that are looked
 * up come from the same names in the same order. A library added to that table gets its option and
 * its entry in the libraries map without a change here.
 */
#include "DeviceBridge/provisioning/command_line.h"

#include <utility>

#include "DeviceBridge/provisioning/isolated_worker.h"
#include "DeviceBridge/transport/usb_devices.h"

namespace tessaloom::provisioning::detail {

namespace {

std::string library_option(std::string_view name) { return "--" + std::string(name) + "-library"; }

// Where the parser stores a library option: the option's destination ("-" becoming "_").
std::string library_dest(std::string_view name) {
  // The name "usb-x" first gives "usb-x_library", then "usb_x_library", the key for the value of
  // --usb-x-library.
  std::string dest = std::string(name) + "_library";
  for (char& c : dest) {
    if (c == '-') c = '_';
  }
  return dest;
}

}  // namespace

common::argparse::ArgumentParser parser(std::string prog, std::optional<int> columns) {
  common::argparse::ArgumentParser p(std::move(prog), "", columns);
  p.add_option({.name = "--authorize-read-only", .flag = true, .required = true});
  p.add_option({.name = "--action", .required = true, .choices = {DISCOVER_ACTION, INSPECT_ACTION}});
  p.add_option({.name = "--device-identifier-stdin", .flag = true, .help = DEVICE_IDENTIFIER_STDIN_HELP});
  for (const auto& [name, version] : transport::LIBRARY_VERSIONS) {
    p.add_option({.name = library_option(name), .required = true});
  }
  return p;
}

CommandLine parse_command_line(const common::argparse::ArgumentParser& parser, const std::vector<std::string>& args) {
  const common::argparse::Namespace parsed = parser.parse_args(args);
  CommandLine line;
  line.action = parsed.get("action");
  line.device_identifier_stdin = parsed.get("device_identifier_stdin") == common::argparse::Value(true);
  for (const auto& [name, version] : transport::LIBRARY_VERSIONS) {
    const common::argparse::Value& value = parsed.get(library_dest(name));
    const std::string* path = common::argparse::as_text(value);
    // The empty array is carried on as it is; library_paths refuses it later, in the child.
    line.libraries.set(std::string(name), path ? plist::Value(*path) : plist::Value(plist::Array{}));
  }
  return line;
}

}  // namespace tessaloom::provisioning::detail
