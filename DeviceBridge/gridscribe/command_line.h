// gridscribe's command line: the parser with its seven options, the parsed options and the
// map of the three device libraries.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DeviceBridge/common/argparse.h"
#include "DeviceBridge/common/library_paths.h"
#include "DeviceBridge/common/worker_command_line.h"
#include "DeviceBridge/gridscribe/module_constants.h"

namespace tessaloom::gridscribe {

using common::ARGUMENTS_INVALID_MESSAGE;
inline constexpr const char* LIBRARY_PATHS_INVALID_MESSAGE = "Native library paths must name explicit dylib files.";

// The parsed options, each kept as given: a string, or the empty list the parser stores
// for "--option=--", which every later check refuses like any other value that is no
// path or identifier. The three library options come from common::LibraryOptions.
struct CommandLine : common::LibraryOptions {
  common::argparse::Value profile;
  common::argparse::Value request;
  common::argparse::Value response;
  common::argparse::Value udid;
};

using LibraryPaths = common::LibraryPaths;

namespace detail {

inline constexpr std::string_view PARSER_DESCRIPTION = "Tessaloom pinned layout bridge";

// The standard parser whose error report neither prints nor exits: every parse fault
// (a missing, unknown or incomplete option, a stray argument) raises BridgeError
// ARGUMENTS_INVALID_MESSAGE without the parser's own message. The help option still
// prints its text and raises the interruption.
class ArgumentParser : public common::RefusingArgumentParser<BridgeError> {
 public:
  using common::RefusingArgumentParser<BridgeError>::RefusingArgumentParser;

  CommandLine parse_command_line(const std::vector<std::string>& args) const;
};

// A new parser with the worker's seven required options, in order: --profile,
// --request, --response, --udid, --imobiledevice-library, --usbmuxd-library,
// --plist-library. `prog` is the program name the help text shows.
ArgumentParser parser(std::string prog, std::optional<int> columns = std::nullopt);

// The map "imobiledevice", "usbmuxd", "plist" of the three library options, each the
// validated absolute path (a refused path keeps the path check's sentence) whose final
// component must name a shared object (common::is_shared_object_name), else BridgeError
// LIBRARY_PATHS_INVALID_MESSAGE. Checked in that order.
LibraryPaths library_paths(const CommandLine& args);

}  // namespace detail

}  // namespace tessaloom::gridscribe
