/*
 * Lets a run go without its streams: without both, the parser's streams stay as they were, and
 * without an error stream the line is dropped.
 */
#include "DeviceBridge/common/worker_run.h"

#include <ostream>

namespace tessaloom::common {

void use_run_streams(argparse::ArgumentParser& parser, std::ostream* standard_output, std::ostream* standard_error) {
  if (standard_output && standard_error) parser.set_streams(*standard_output, *standard_error);
}

void write_stopped_line(std::ostream* standard_error, const char* line) noexcept {
  if (standard_error == nullptr) return;
  try {
    *standard_error << line << std::flush;
  } catch (...) {
  }
}

}  // namespace tessaloom::common
