#include "TessaloomLayout/reading/ReadProcessCancellation.h"

#include <system_error>
#include <thread>
#include <utility>

namespace tessaloom::reading {

void terminateWorkerProcess(const std::shared_ptr<process::ChildProcess>& process,
                            std::chrono::milliseconds killDelay) noexcept {
  if (!process) return;
  try {
    if (!process->alive()) return;
  } catch (const std::system_error&) {
    // Not known to have ended: it is terminated as a running one.
  }
  if (!process->terminate()) return;
  // The thread holds the worker, and with it the pidfd, until the kill has been decided;
  // a worker that ends sooner ends the wait, and a reaped one is never signalled.
  auto killLater = [process, killDelay] {
    try {
      if (process->wait_for(killDelay)) return;
    } catch (const std::system_error&) {
    }
    process->kill();
  };
  try {
    std::thread(std::move(killLater)).detach();
  } catch (const std::system_error&) {
    process->kill();
  }
}

void ReadProcessCancellation::attach(std::shared_ptr<process::ChildProcess> process) {
  bool cancelled = false;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    process_ = process;
    cancelled = cancelled_;
  }
  if (cancelled) terminateWorkerProcess(process, killDelay_);
}

void ReadProcessCancellation::cancel() {
  std::shared_ptr<process::ChildProcess> process;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    cancelled_ = true;
    process = process_;
  }
  if (process) terminateWorkerProcess(process, killDelay_);
}

bool ReadProcessCancellation::isCancelled() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return cancelled_;
}

}  // namespace tessaloom::reading
