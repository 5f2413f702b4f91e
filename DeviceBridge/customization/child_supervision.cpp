#include "DeviceBridge/customization/child_supervision.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

namespace tessaloom::customization {

void exit_when_orphaned(std::optional<pid_t> expected_parent) {
  // The parent as seen now; once it has gone the process is handed to another (init or a
  // subreaper) and getppid() changes. A parent that went before this call is only seen
  // through `expected_parent`.
  const pid_t parent = ::getppid();
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) ::_exit(1);
  // The parent may have ended before the request was in place: then no signal comes.
  if (::getppid() != parent || (expected_parent && parent != *expected_parent)) ::_exit(1);
}

std::optional<ReadFailure> worker_crash(process::ChildProcess& child, std::chrono::milliseconds wait) {
  std::optional<process::ExitStatus> status = child.wait_for(wait);
  if (!status) return std::nullopt;
  if (status->exited) {
    if (status->code == 0) return std::nullopt;
    return ReadFailure(WORKER_CRASHED_MESSAGE, CATEGORY_WORKER_CRASHED, std::nullopt, {}, status->code);
  }
  return ReadFailure(WORKER_CRASHED_MESSAGE, CATEGORY_WORKER_CRASHED, std::nullopt, {}, -int64_t{status->signal});
}

}  // namespace tessaloom::customization
