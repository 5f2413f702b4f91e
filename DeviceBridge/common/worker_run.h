// What both workers' runs share: the environment a run is given, where its parser writes,
// and the one line a failed run leaves on standard error.
#pragma once

#include <iosfwd>
#include <string>

#include "DeviceBridge/common/argparse.h"

namespace tessaloom::common {

// What a run reads and writes besides its files, with the worker's own `Actions`.
template <class Actions>
struct WorkerEnvironment {
  // The program name the command-line parser shows in its help text.
  std::string prog;
  std::ostream* standard_output = nullptr;  // help text
  std::ostream* standard_error = nullptr;   // the stopped-safely line
  Actions actions;
};

// Points the parser's help text and messages at the run's streams when both are given.
void use_run_streams(argparse::ArgumentParser& parser, std::ostream* standard_output, std::ostream* standard_error);

// Writes `line` to `standard_error` and flushes it, when there is a stream; a failure to
// write is passed over, as nothing is left to report it to.
void write_stopped_line(std::ostream* standard_error, const char* line) noexcept;

}  // namespace tessaloom::common
