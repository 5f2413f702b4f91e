// The phone's identifier handed to a worker on its standard input, never on its command
// line: its UTF-8 bytes and then the end of the input, once the writing end is closed.
#pragma once

#include <string_view>

#include "platform/process/Pipes.h"

namespace tessaloom::reading {

class DeviceIdentifierInput {
 public:
  // Makes the pipe and writes the identifier's bytes into it, with no line end or
  // terminator. Throws LiveCustomizationReadError processLaunchFailed when the pipe cannot
  // be made or the bytes do not all go in at once (an identifier never fills the pipe).
  explicit DeviceIdentifierInput(std::string_view identifier);
  DeviceIdentifierInput(const DeviceIdentifierInput&) = delete;
  DeviceIdentifierInput& operator=(const DeviceIdentifierInput&) = delete;

  // The end the child gets as its standard input.
  int childEnd() const noexcept { return pipe_.read.get(); }

  // Closes the writing end once, so the child sees the end of its input, and this side's
  // copy of the child's end, which the started child holds by itself. Later calls do
  // nothing; an error from closing is ignored.
  void finish() noexcept;
  bool finished() const noexcept { return finished_; }

 private:
  process::Pipe pipe_;
  bool finished_ = false;
};

}  // namespace tessaloom::reading
