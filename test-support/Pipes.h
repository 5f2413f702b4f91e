// Pipes for tests that talk to a child process: the platform's pipes (both ends close on
// exec and with their owner), and reading one to its end.
#pragma once

#include <string>

#include "platform/process/Pipes.h"

namespace tessaloom::testing {

using process::makePipe;
using process::Pipe;

// Everything `fd` yields until its end (or a read error).
std::string readAll(int fd);

}  // namespace tessaloom::testing
