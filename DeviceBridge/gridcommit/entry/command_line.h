// The apply worker's command line: the parser with its options, the parsed options, the
// map of the three device libraries and the check of the device identity given on it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DeviceBridge/common/argparse.h"
#include "DeviceBridge/common/library_paths.h"
#include "DeviceBridge/common/worker_command_line.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"

namespace tessaloom::gridcommit {

// The parsed options. Every value is kept as given; a value is a string unless it was
// written "--option=--", which the parser stores as an empty list. The three library
// options come from common::LibraryOptions.
struct CommandLine : common::LibraryOptions {
  common::argparse::Value request;
  common::argparse::Value response;
  common::argparse::Value device_identifier_file;
  common::argparse::Value expected_model;
  common::argparse::Value expected_os_version;
  bool authored_target_apply_profile = false;
};

using LibraryPaths = common::LibraryPaths;

namespace detail {

inline constexpr std::string_view PARSER_DESCRIPTION = "Tessaloom guarded modern Apply bridge";

// The standard parser whose error report neither prints nor exits: every parse fault
// raises ApplyBridgeError "Command-line arguments are invalid.", without the parser's
// own message. The help option still prints its text and raises the interruption.
class ArgumentParser : public common::RefusingArgumentParser<ApplyBridgeError> {
 public:
  using common::RefusingArgumentParser<ApplyBridgeError>::RefusingArgumentParser;

  CommandLine parse_command_line(const std::vector<std::string>& args) const;
};

// A new parser with the worker's options. `prog` is the program name the help text
// shows (the base name of the process's first argument).
ArgumentParser parser(std::string prog, std::optional<int> columns = std::nullopt);

// The three library paths in lexical normal form. Each must be absolute and name a
// shared object: "lib", at least one character, ".so", then any number of ".N" version
// groups. Otherwise ApplyBridgeError "Explicit preinstalled library paths are required.".
LibraryPaths library_paths(const CommandLine& args);

// The device identifier must match the identifier pattern as a whole, the model and the
// operating-system version must be non-empty strings. Otherwise ApplyBridgeError "The
// command-line device identity is invalid.". Nothing is trimmed.
void validate_cli_identity(const common::argparse::Value& udid, const common::argparse::Value& model,
                           const common::argparse::Value& os_version);

}  // namespace detail

}  // namespace tessaloom::gridcommit
