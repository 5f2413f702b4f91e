// Keeping the device libraries' chatter off the worker's standard output and error.
//
// While muted, file descriptors 1 and 2 point at the null device; the originals come back
// when the scope ends. The scope never swallows a failure: a failure of the muted work
// always reaches the caller, and a failure to restore is reported when nothing else is.
#pragma once

#include <type_traits>

namespace tessaloom::transport::detail {

class NativeOutputMute {
 public:
  // Flushes the C streams and points fds 1 and 2 at the null device. Throws
  // TransportError, with nothing left changed, when that cannot be done.
  NativeOutputMute();
  // Restores what `restore` has not restored yet, quietly.
  ~NativeOutputMute();
  NativeOutputMute(const NativeOutputMute&) = delete;
  NativeOutputMute& operator=(const NativeOutputMute&) = delete;

  // Flushes the C streams and puts fds 1 and 2 back; throws TransportError when one of
  // them cannot be put back (both are tried). Later calls do nothing.
  void restore();

 private:
  int saved_out_ = -1;
  int saved_err_ = -1;
};

// Runs `block` with native output muted and returns its result. A failure of `block`
// (an interruption included) goes on unchanged after output is restored; a failure to
// restore is thrown only when `block` succeeded.
template <class Block>
auto mute_native_output(Block&& block) {
  NativeOutputMute mute;
  try {
    if constexpr (std::is_void_v<decltype(block())>) {
      block();
      mute.restore();
      return;
    } else {
      auto result = block();
      mute.restore();
      return result;
    }
  } catch (...) {
    try {
      mute.restore();
    } catch (...) {
    }
    throw;
  }
}

}  // namespace tessaloom::transport::detail
