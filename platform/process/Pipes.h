// Pipes between this process and its children, and reading one to its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>

#include "platform/files/UniqueFd.h"

namespace tessaloom::process {

struct Pipe {
  files::UniqueFd read;
  files::UniqueFd write;
};

// A new pipe whose two ends close on exec; a child gets an end only by a mapping.
// Throws std::system_error when none can be made.
Pipe makePipe();

// The most one read of `drainPipe` takes from its pipe.
inline constexpr size_t kPipeReadChunkBytes = 8192;

using PipeChunkSink = std::function<void(std::span<const uint8_t> chunk)>;

// Reads `fd` until its end of file, handing each chunk read (at most kPipeReadChunkBytes,
// never empty) to `take`, in order. A read error ends it silently, and so does a stop
// request: a drain that a stray writer keeps from its end can still be ended. Blocks.
void drainPipe(int fd, const PipeChunkSink& take, std::stop_token stop = {});

}  // namespace tessaloom::process
