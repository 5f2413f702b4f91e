// What both workers' command lines share: a parser that refuses every parse fault with the
// worker's own error, the three device library options and the loop that maps them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "DeviceBridge/common/argparse.h"
#include "DeviceBridge/common/library_paths.h"

namespace tessaloom::common {

inline constexpr const char* ARGUMENTS_INVALID_MESSAGE = "Command-line arguments are invalid.";

// The standard parser whose error report neither prints nor exits: every parse fault (a
// missing, unknown or incomplete option, a stray argument) raises `Error`
// ARGUMENTS_INVALID_MESSAGE without the parser's own message. The help option still
// prints its text and raises the interruption.
template <class Error>
class RefusingArgumentParser : public argparse::ArgumentParser {
 public:
  explicit RefusingArgumentParser(std::string prog, std::string description, std::optional<int> columns = std::nullopt)
      : argparse::ArgumentParser(std::move(prog), std::move(description), columns) {
    set_error_report([](const std::string&) { throw Error(ARGUMENTS_INVALID_MESSAGE); });
  }
};

// The three device library options, each kept as given: a string, or the empty list the
// parser stores for "--option=--".
struct LibraryOptions {
  argparse::Value imobiledevice_library;
  argparse::Value usbmuxd_library;
  argparse::Value plist_library;
};

// Adds the three required options --imobiledevice-library, --usbmuxd-library and
// --plist-library, in that order.
void add_library_options(argparse::ArgumentParser& parser);

// The three library options of a parse.
void read_library_options(const argparse::Namespace& parsed, LibraryOptions& options);

// The map "imobiledevice", "usbmuxd", "plist" of the three library options, checked in
// that order: each value goes through `checked_path`, which refuses it by throwing or
// returns the path to keep.
using LibraryPathCheck = std::function<std::string(const argparse::Value& value)>;
LibraryPaths library_paths(const LibraryOptions& options, const LibraryPathCheck& checked_path);

}  // namespace tessaloom::common
