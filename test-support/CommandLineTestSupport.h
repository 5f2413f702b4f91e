// Set-up the workers' command-line tests share: argument lists, what one parse wrote and
// how it ended, and a command line holding only the three library options.
#pragma once

#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DeviceBridge/common/argparse.h"
#include "DeviceBridge/common/errors.h"
#include "test-support/ThrownError.h"

namespace tessaloom::testing {

// `args` followed by `more`.
inline std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// One parse: the worker error it raised, the status of the interruption it raised, and
// what it wrote to each stream.
template <class Error>
struct CapturedParse {
  std::optional<Error> error;
  std::optional<int> status;
  std::string out;
  std::string err;
};

// Parses `args` with `parser`, its help and messages written to streams of its own.
template <class Error, class Parser>
CapturedParse<Error> captureParse(Parser parser, const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  parser.set_streams(out, err);
  CapturedParse<Error> run;
  run.error = thrownError<Error>([&] {
    try {
      parser.parse_command_line(args);
    } catch (const common::Interruption& stop) {
      run.status = stop.status();
    }
  });
  run.out = out.str();
  run.err = err.str();
  return run;
}

// A command line with only the three library options set.
template <class CommandLine>
CommandLine withLibraries(common::argparse::Value imobiledevice, common::argparse::Value usbmuxd,
                          common::argparse::Value plist) {
  CommandLine line;
  line.imobiledevice_library = std::move(imobiledevice);
  line.usbmuxd_library = std::move(usbmuxd);
  line.plist_library = std::move(plist);
  return line;
}

}  // namespace tessaloom::testing
