/*
 * Makes close-on-exec pipes and drains one in a loop that hands each chunk to a callback. When the
 * stop token can fire, the loop polls the pipe together with an eventfd, which a stop callback
 * writes to so that the wait ends. Without such a token it blocks straight in read().
 */
#include "platform/process/Pipes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <system_error>

namespace tessaloom::process {

namespace {

// Wakes a drain waiting in poll() when its stop is requested.
struct StopWaker {
  int fd;
  void operator()() const noexcept {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(fd, &one, sizeof one);
  }
};

// Without a wake-up descriptor, a waiting drain looks at its stop this often.
constexpr int kStopCheckMilliseconds = 100;

}  // namespace

Pipe makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  return {files::UniqueFd(fds[0]), files::UniqueFd(fds[1])};
}

void drainPipe(int fd, const PipeChunkSink& take, std::stop_token stop) {
  files::UniqueFd wake;
  // Declared after `wake` and so destroyed first: unregistering waits for a callback running on
  // another thread, so its write never meets a closed descriptor.
  std::optional<std::stop_callback<StopWaker>> onStop;
  if (stop.stop_possible()) {
    wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (wake.valid()) onStop.emplace(stop, StopWaker{wake.get()});
  }
  std::array<uint8_t, kPipeReadChunkBytes> buffer;
  for (;;) {
    if (stop.stop_requested()) return;
    if (stop.stop_possible()) {
      // A negative descriptor is ignored by poll().
      std::array<pollfd, 2> watched{{{.fd = fd, .events = POLLIN, .revents = 0},
                                     {.fd = wake.valid() ? wake.get() : -1, .events = POLLIN, .revents = 0}}};
      const int ready = ::poll(watched.data(), watched.size(), wake.valid() ? -1 : kStopCheckMilliseconds);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return;
      // Woken or timed out with nothing on the pipe: read() could block here, so the stop is
      // checked again first.
      if (watched[0].revents == 0) continue;
    }
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    take(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
  }
}

}  // namespace tessaloom::process
