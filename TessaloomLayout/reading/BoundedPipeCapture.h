// What a runner keeps of one output stream of a worker: the stream is read to its end, so
// the worker never blocks on a full pipe, and no more than a fixed number of bytes is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <vector>

namespace tessaloom::reading {

// The bytes a live read keeps of each of the read worker's two output streams.
inline constexpr size_t kLiveReadOutputCaptureBytes = 65'536;
// The bytes the provisioning runner keeps of each of its worker's two output streams.
inline constexpr size_t kProvisioningOutputCaptureBytes = 16'384;

// Shared between the thread that drains and the runner that reads the result.
class BoundedPipeCapture {
 public:
  explicit BoundedPipeCapture(size_t maximumBytes) : maximumBytes_(maximumBytes) {}
  BoundedPipeCapture(const BoundedPipeCapture&) = delete;
  BoundedPipeCapture& operator=(const BoundedPipeCapture&) = delete;

  size_t maximumBytes() const noexcept { return maximumBytes_; }

  // Reads the pipe's read end `handle` until its end of file, in chunks of at most 8,192
  // bytes, keeping the bytes up to the cap and dropping every byte after it. A read error
  // ends the drain silently; so does a stop request, for a runner that stops waiting.
  void drain(int handle, std::stop_token stop = {});

  // A copy of the bytes kept so far, in arrival order.
  std::vector<uint8_t> captured() const;

 private:
  mutable std::mutex lock_;
  const size_t maximumBytes_;
  std::vector<uint8_t> captured_;
};

}  // namespace tessaloom::reading
