/*
 * Holds a pipe that is filled with an identifier before its reader starts. The constructor makes
 * the pipe and writes every byte without waiting, childEnd() is then passed to the child being
 * started, and finish() has to come last because it closes both ends held here.
 */
#include "TessaloomLayout/reading/DeviceIdentifierInput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "TessaloomLayout/reading/LiveCustomizationReadError.h"

namespace tessaloom::reading {

namespace {

LiveCustomizationReadError launchFailed() {
  return LiveCustomizationReadError::withoutPayload(LiveCustomizationReadError::Case::processLaunchFailed);
}

process::Pipe identifierPipe() {
  try {
    return process::makePipe();
  } catch (const std::system_error&) {
    throw launchFailed();
  }
}

}  // namespace

DeviceIdentifierInput::DeviceIdentifierInput(std::string_view identifier) : pipe_(identifierPipe()) {
  // Never blocking: bytes the pipe cannot take at once fail the write instead of waiting
  // for a reader that has not started.
  const int flags = ::fcntl(pipe_.write.get(), F_GETFL);
  if (flags < 0 || ::fcntl(pipe_.write.get(), F_SETFL, flags | O_NONBLOCK) < 0) throw launchFailed();
  size_t written = 0;
  // One write may take only part of the bytes, so each turn goes on from the first unsent one: 10
  // of 40 taken leaves 30, from offset 10.
  while (written < identifier.size()) {
    const ssize_t n = ::write(pipe_.write.get(), identifier.data() + written, identifier.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw launchFailed();
    written += static_cast<size_t>(n);
  }
}

void DeviceIdentifierInput::finish() noexcept {
  if (finished_) return;
  finished_ = true;
  pipe_.write.reset();
  pipe_.read.reset();
}

}  // namespace tessaloom::reading
