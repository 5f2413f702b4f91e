// Ending a worker when its read is cancelled, whether the cancellation comes before the
// worker starts, while it runs, or after it has ended; and the polite-then-forced
// termination that cancellation uses.
#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>

#include "platform/process/ChildProcess.h"

namespace tessaloom::reading {

// How long a worker sent SIGTERM has before it is sent SIGKILL.
inline constexpr std::chrono::milliseconds kWorkerKillDelay{2'000};

// When the worker still runs: SIGTERM now and, when it runs `killDelay` later, SIGKILL.
// Both go through the worker's pidfd, so a process that has taken over a reused process id
// is never hit. Returns at once: the later kill waits on a thread of its own, which ends as
// soon as the worker does. Does nothing for a worker that has ended, or for none.
void terminateWorkerProcess(const std::shared_ptr<process::ChildProcess>& process,
                            std::chrono::milliseconds killDelay = kWorkerKillDelay) noexcept;

// What a supervised run reports when its read was cancelled.
class ReadCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "read cancelled"; }
};

// Made fresh for each read and shared between the read's thread, which attaches the
// started worker, and whichever thread cancels. Whichever of `attach` and `cancel` comes
// second terminates the worker; neither holds the lock while signalling it.
class ReadProcessCancellation {
 public:
  explicit ReadProcessCancellation(std::chrono::milliseconds killDelay = kWorkerKillDelay) : killDelay_(killDelay) {}
  ReadProcessCancellation(const ReadProcessCancellation&) = delete;
  ReadProcessCancellation& operator=(const ReadProcessCancellation&) = delete;

  // Keeps the started worker; terminates it at once when the read is already cancelled.
  void attach(std::shared_ptr<process::ChildProcess> process);

  // Marks the read cancelled, for good, and terminates the attached worker, if any.
  void cancel();

  bool isCancelled() const;

 private:
  mutable std::mutex lock_;
  std::shared_ptr<process::ChildProcess> process_;
  bool cancelled_ = false;
  const std::chrono::milliseconds killDelay_;
};

}  // namespace tessaloom::reading
