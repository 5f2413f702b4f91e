// The child program of the process supervision tests and benchmarks. One mode per run:
//   flood <bytes>         writes <bytes> to standard output (byte i is i % 251), exits 0
//   echo                  copies standard input to standard output until its end, exits 0
//   exit <code>           writes "out" and "err" to its two streams, exits with <code>
//   signal <number>       ends itself with that signal at its default action
//   wait <marker>         writes its process id to the new file <marker>, then waits for
//                         a signal
//   ignore-term <marker>  ignores SIGTERM, then does as "wait"
//   grandchild <seconds> [<marker>]
//                         leaves a child holding both output streams, writes "parent" to
//                         standard output and exits 0; the grandchild creates <marker>
//                         once its parent has ended, and stays <seconds>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool writeAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int flood(unsigned long long total) {
  char block[4096];
  unsigned long long offset = 0;
  while (offset < total) {
    const size_t size = static_cast<size_t>(std::min<unsigned long long>(sizeof block, total - offset));
    for (size_t i = 0; i < size; ++i) block[i] = static_cast<char>((offset + i) % 251);
    if (!writeAll(1, block, size)) return 1;
    offset += size;
  }
  return 0;
}

int echo() {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 1;
    if (n == 0) return 0;
    if (!writeAll(1, buffer, static_cast<size_t>(n))) return 1;
  }
}

int waitForSignals(const char* marker, bool ignoreTerm) {
  if (ignoreTerm) ::signal(SIGTERM, SIG_IGN);
  const int fd = ::open(marker, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return 1;
  const std::string pid = std::to_string(::getpid());
  const bool written = writeAll(fd, pid.data(), pid.size());
  ::close(fd);
  if (!written) return 1;
  for (;;) ::pause();
}

int grandchild(unsigned seconds, const char* marker) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    if (*marker != '\0') {
      while (::getppid() == parent) ::usleep(1000);
      const int fd = ::open(marker, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) ::close(fd);
    }
    ::sleep(seconds);
    ::_exit(0);
  }
  return writeAll(1, "parent", 6) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const char* argument = argc > 2 ? argv[2] : "";
  if (mode == "flood") return flood(std::strtoull(argument, nullptr, 10));
  if (mode == "echo") return echo();
  if (mode == "exit") {
    writeAll(1, "out", 3);
    writeAll(2, "err", 3);
    return std::atoi(argument);
  }
  if (mode == "signal") {
    const int number = std::atoi(argument);
    ::signal(number, SIG_DFL);
    ::raise(number);
    return 1;
  }
  if (mode == "wait") return waitForSignals(argument, false);
  if (mode == "ignore-term") return waitForSignals(argument, true);
  if (mode == "grandchild") return grandchild(static_cast<unsigned>(std::atoi(argument)), argc > 3 ? argv[3] : "");
  std::fprintf(stderr, "unknown mode\n");
  return 2;
}
