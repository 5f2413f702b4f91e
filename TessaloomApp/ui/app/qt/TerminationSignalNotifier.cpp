/*
 * Carries SIGTERM from the signal handler to the GUI thread through a pipe. The handler writes a
 * byte to the end kept in writeEnd, and the socket notifier wakes on the other end. Then drain()
 * empties the pipe and emits one signal for all it found.
 */
#include "TessaloomApp/ui/app/qt/TerminationSignalNotifier.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tessaloom::ui::shell {

namespace {

// The pipe's write end, for the handler; -1 while no notifier listens.
volatile sig_atomic_t writeEnd = -1;

void onTerminationSignal(int) {
  // write() may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const int fd = writeEnd;
  if (fd >= 0) {
    const char byte = 1;
    // A full pipe already holds an unread request; the byte may be dropped then.
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

TerminationSignalNotifier::TerminationSignalNotifier(QObject* parent) : QObject(parent) {
  int fds[2];
  // Non-blocking ends keep the handler from stalling on a full pipe and let the loop in drain()
  // stop at an empty one.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  readEnd_ = fds[0];
  writeEnd = fds[1];
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGTERM, &action, &previous_) != 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    readEnd_ = -1;
    writeEnd = -1;
    return;
  }
  notifier_ = new QSocketNotifier(readEnd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
}

TerminationSignalNotifier::~TerminationSignalNotifier() {
  if (notifier_ == nullptr) return;
  ::sigaction(SIGTERM, &previous_, nullptr);
  // Cleared before the close, so that the handler does not pick up a descriptor number that may be
  // reused.
  const int fd = writeEnd;
  writeEnd = -1;
  ::close(fd);
  ::close(readEnd_);
}

void TerminationSignalNotifier::drain() {
  char bytes[16];
  bool requested = false;
  for (;;) {
    const ssize_t count = ::read(readEnd_, bytes, sizeof bytes);
    if (count > 0) {
      requested = true;
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    break;
  }
  if (requested) Q_EMIT terminationRequested();
}

}  // namespace tessaloom::ui::shell
