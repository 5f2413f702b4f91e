// The provisioning worker's command line: the parser with its options, and the libraries
// map built from a parse.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "DeviceBridge/common/argparse.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::provisioning {

inline constexpr const char* INSPECT_ACTION = "inspect";
inline constexpr const char* DEVICE_IDENTIFIER_STDIN_HELP =
    "inspect: read the device identifier from stdin, never argv";

// What a run was asked to do.
struct CommandLine {
  // The action as parsed: "discover" or "inspect", or the empty list the parser stores
  // for "--action=--".
  common::argparse::Value action;
  bool device_identifier_stdin = false;
  // Each library name of transport's LIBRARY_VERSIONS, in that order, with its option's
  // value: the path as text, or an empty array for the parser's empty list.
  plist::Dictionary libraries;
};

namespace detail {

// The standard parser without a description: the required flag --authorize-read-only,
// the required --action with the choices "discover" and "inspect", the flag
// --device-identifier-stdin, then one required --<name>-library per library name.
common::argparse::ArgumentParser parser(std::string prog, std::optional<int> columns = std::nullopt);

// Parses `args` (after the program name) with `parser`; a parse fault or a help request
// ends in the parser's own way (common::Interruption after its text).
CommandLine parse_command_line(const common::argparse::ArgumentParser& parser, const std::vector<std::string>& args);

}  // namespace detail

}  // namespace tessaloom::provisioning
