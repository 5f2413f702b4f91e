#include "DeviceBridge/transport/native_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "DeviceBridge/transport/transport_error.h"

namespace tessaloom::transport::detail {

namespace {

constexpr const char* OUTPUT_STAGE = "native output";
// A saved descriptor standing for "this fd was closed before muting".
constexpr int WAS_CLOSED = -2;
constexpr int NOT_SAVED = -1;

void flush_streams() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
}

// A copy of `fd` above the standard three, or WAS_CLOSED when `fd` is not open.
int save(int fd) {
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (copy >= 0) return copy;
  if (errno == EBADF) return WAS_CLOSED;
  return NOT_SAVED;
}

// Puts `saved` back on `fd`; true on success.
bool put_back(int fd, int saved) {
  if (saved == WAS_CLOSED) {
    close(fd);
    return true;
  }
  bool ok = dup2(saved, fd) == fd;
  close(saved);
  return ok;
}

}  // namespace

NativeOutputMute::NativeOutputMute() {
  flush_streams();
  saved_out_ = save(STDOUT_FILENO);
  saved_err_ = save(STDERR_FILENO);
  if (saved_out_ == NOT_SAVED || saved_err_ == NOT_SAVED) {
    if (saved_out_ >= 0) close(saved_out_);
    if (saved_err_ >= 0) close(saved_err_);
    saved_out_ = saved_err_ = NOT_SAVED;
    throw TransportError("Native output could not be muted.", OUTPUT_STAGE);
  }
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  bool muted = null >= 0 && dup2(null, STDOUT_FILENO) == STDOUT_FILENO && dup2(null, STDERR_FILENO) == STDERR_FILENO;
  // The null device may itself have landed on fd 1 or 2 when one was closed.
  if (null > STDERR_FILENO) close(null);
  if (!muted) {
    put_back(STDOUT_FILENO, saved_out_);
    put_back(STDERR_FILENO, saved_err_);
    saved_out_ = saved_err_ = NOT_SAVED;
    throw TransportError("Native output could not be muted.", OUTPUT_STAGE);
  }
}

NativeOutputMute::~NativeOutputMute() {
  try {
    restore();
  } catch (...) {
  }
}

void NativeOutputMute::restore() {
  if (saved_out_ == NOT_SAVED && saved_err_ == NOT_SAVED) return;
  flush_streams();
  bool out = put_back(STDOUT_FILENO, saved_out_);
  bool err = put_back(STDERR_FILENO, saved_err_);
  saved_out_ = saved_err_ = NOT_SAVED;
  if (!out || !err) throw TransportError("Native output could not be restored.", OUTPUT_STAGE);
}

}  // namespace tessaloom::transport::detail
