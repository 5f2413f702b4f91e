// Starting a child program with exactly the argv, environment and descriptors given, and
// watching, killing and reaping it through a pidfd.
#pragma once

#include <sys/types.h>

#include <chrono>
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
  // in the child; 0, 1 and 2 stay as the parent's unless mapped.
  std::vector<std::pair<int, int>> descriptors;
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

  // SIGKILL through the pidfd; does nothing once the child is reaped.
  void kill();

 private:
  ChildProcess(pid_t pid, files::UniqueFd pidfd) noexcept;
  void reap_and_kill() noexcept;

  pid_t pid_ = -1;
  files::UniqueFd pidfd_;
  std::optional<ExitStatus> status_;
};

}  // namespace tessaloom::process
