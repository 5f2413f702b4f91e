/*
 * Appends the chunks a pipe drain delivers to one buffer under a mutex, so another thread can copy
 * the bytes so far while the drain still runs.
 */
#include "TessaloomLayout/reading/BoundedPipeCapture.h"

#include <algorithm>
#include <span>

#include "platform/process/Pipes.h"

namespace tessaloom::reading {

void BoundedPipeCapture::drain(int handle, std::stop_token stop) {
  process::drainPipe(
      handle,
      [this](std::span<const uint8_t> chunk) {
        const std::lock_guard<std::mutex> guard(lock_);
        // Returning ends this callback, not the drain, and keeps the subtraction below from
        // wrapping. With a cap of 16,384 and 16,000 held, a chunk of 8,192 adds 384.
        if (captured_.size() >= maximumBytes_) return;
        const size_t kept = std::min(chunk.size(), maximumBytes_ - captured_.size());
        captured_.insert(captured_.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(kept));
      },
      stop);
}

std::vector<uint8_t> BoundedPipeCapture::captured() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return captured_;
}

}  // namespace tessaloom::reading
