/*
 * Gathers what drainPipe delivers from a descriptor, chunk by chunk, into one string.
 */
#include "test-support/Pipes.h"

#include <span>

namespace tessaloom::testing {

std::string readAll(int fd) {
  std::string out;
  process::drainPipe(fd, [&](std::span<const uint8_t> chunk) { out.append(chunk.begin(), chunk.end()); });
  return out;
}

}  // namespace tessaloom::testing
