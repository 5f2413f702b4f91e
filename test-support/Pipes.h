// Pipes for tests that talk to a child process: both ends close on exec and with their
// owner.
#pragma once

#include <string>

#include "platform/files/UniqueFd.h"

namespace tessaloom::testing {

struct Pipe {
  files::UniqueFd read;
  files::UniqueFd write;
};

// A new pipe; throws std::system_error when none can be made.
Pipe makePipe();

// Everything `fd` yields until its end (or a read error), retrying interrupted reads.
std::string readAll(int fd);

}  // namespace tessaloom::testing
