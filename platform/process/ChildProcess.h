// Starting a child program with exactly the argv, environment and descriptors given, and
// waiting for, signalling and reaping it through a pidfd.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/UniqueFd.h"

namespace tessaloom::process {

struct SpawnOptions {
  // The program to run: a path, never looked up on PATH.
  std::string executable;
  // The child's argv, argv[0] included.
  std::vector<std::string> arguments;
  // The child's whole environment, each "NAME=value"; nothing is inherited.
  std::vector<std::string> environment;
  // Parent descriptor -> the child's number for it. Every other descriptor above 2 is closed
  // in the child; 0, 1 and 2 stay as the parent's unless mapped or on the null device.
  std::vector<std::pair<int, int>> descriptors;
  // Standard streams (0, 1 or 2) put on the null device in the child: 0 for reading, 1 and
  // 2 for writing. A stream also mapped in `descriptors` is refused.
  std::vector<int> null_device_streams;
  // The child's working directory; the parent's when none.
  std::optional<std::string> working_directory;
};

// How a child ended: an exit with `code`, or death by `signal`.
struct ExitStatus {
  bool exited = false;
  int code = 0;
  int signal = 0;

  bool operator==(const ExitStatus& other) const {
    return exited == other.exited && code == other.code && signal == other.signal;
  }
  bool operator!=(const ExitStatus& other) const { return !(*this == other); }
};

// One started child. It is reaped exactly once, and never signalled after that, so a reused
// process id is never hit. One thread may wait while others signal or wait too; moving or
// dropping it is for its one owner alone.
class ChildProcess {
 public:
  // Starts the child with a clean signal mask and default dispositions. Throws
  // std::system_error when it cannot be started (a missing executable included); no child
  // is left behind then.
  static ChildProcess spawn(const SpawnOptions& options);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills and reaps a child still running.
  ~ChildProcess();

  pid_t pid() const noexcept { return pid_; }

  // Waits up to `timeout` for the child to end and reaps it; none while it still runs.
  // Once reaped, returns the same status at once.
  std::optional<ExitStatus> wait_for(std::chrono::milliseconds timeout);

  // Whether the child has not yet ended (reaps it when it has).
  bool alive();

  // SIGTERM or SIGKILL through the pidfd. Each sends nothing once the child is reaped and
  // then answers false; true when the signal was sent.
  bool terminate();
  bool kill();

 private:
  ChildProcess(pid_t pid, files::UniqueFd pidfd) noexcept;
  bool send_signal(int signal);
  void reap_and_kill() noexcept;

  pid_t pid_ = -1;
  files::UniqueFd pidfd_;
  // Guards the reaping and `status_`: a signal is sent only under it and before the reap.
  std::mutex mutex_;
  std::optional<ExitStatus> status_;
};

}  // namespace tessaloom::process
