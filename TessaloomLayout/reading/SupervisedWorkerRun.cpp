#include "TessaloomLayout/reading/SupervisedWorkerRun.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "TessaloomLayout/reading/DeviceIdentifierInput.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "platform/process/Pipes.h"

namespace tessaloom::reading {

namespace {

LiveCustomizationReadError workerLaunchFailed() {
  return LiveCustomizationReadError::withoutPayload(LiveCustomizationReadError::Case::processLaunchFailed);
}

// The drains of one run, each on a thread of its own. The run waits a bounded time for
// both to reach the end of their streams; whatever is still draining then (a grandchild
// of the worker may hold a stream open) is stopped and joined when the group goes.
class DrainGroup {
 public:
  void start(BoundedPipeCapture& capture, int handle) {
    {
      const std::lock_guard<std::mutex> guard(mutex_);
      ++running_;
    }
    threads_.emplace_back([this, &capture, handle](std::stop_token stop) {
      capture.drain(handle, stop);
      const std::lock_guard<std::mutex> guard(mutex_);
      --running_;
      ended_.notify_all();
    });
  }

  // Whether both drains reached their ends within `wait`.
  bool waitFor(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> guard(mutex_);
    return ended_.wait_for(guard, wait, [this] { return running_ == 0; });
  }

  ~DrainGroup() {
    for (std::jthread& thread : threads_) thread.request_stop();
    threads_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  int running_ = 0;
  // Last, so the threads are stopped and joined before the state they use goes.
  std::vector<std::jthread> threads_;
};

}  // namespace

WorkerRunOutput runSupervisedWorker(const process::SpawnOptions& worker,
                                    std::optional<std::string_view> deviceIdentifier,
                                    ReadProcessCancellation& cancellation, const WorkerSupervisionWaits& waits,
                                    size_t captureBytes) {
  std::optional<DeviceIdentifierInput> input;
  if (deviceIdentifier) input.emplace(*deviceIdentifier);
  const auto finishInput = [&input] {
    if (input) input->finish();
  };
  std::optional<process::Pipe> standardOutput;
  std::optional<process::Pipe> standardError;
  try {
    standardOutput = process::makePipe();
    standardError = process::makePipe();
  } catch (const std::system_error&) {
    finishInput();
    throw workerLaunchFailed();
  }
  BoundedPipeCapture outputCapture(captureBytes);
  BoundedPipeCapture errorCapture(captureBytes);

  process::SpawnOptions options = worker;
  options.descriptors.clear();
  options.null_device_streams.clear();
  if (input) {
    options.descriptors.emplace_back(input->childEnd(), 0);
  } else {
    options.null_device_streams.push_back(0);
  }
  options.descriptors.emplace_back(standardOutput->write.get(), 1);
  options.descriptors.emplace_back(standardError->write.get(), 2);
  std::shared_ptr<process::ChildProcess> child;
  try {
    child = std::make_shared<process::ChildProcess>(process::ChildProcess::spawn(options));
  } catch (const std::system_error&) {
    standardOutput->read.reset();
    standardError->read.reset();
    finishInput();
    throw workerLaunchFailed();
  }
  // The worker holds the writing ends now; with this side's copies gone, a drain ends
  // when the worker (and anything it left holding them) is done with its streams.
  standardOutput->write.reset();
  standardError->write.reset();
  finishInput();
  cancellation.attach(child);

  DrainGroup drains;
  drains.start(outputCapture, standardOutput->read.get());
  drains.start(errorCapture, standardError->read.get());

  std::optional<process::ExitStatus> status = child->wait_for(waits.timeout);
  if (!status) {
    child->terminate();
    if (!child->wait_for(waits.terminationGrace)) {
      child->kill();
      child->wait_for(waits.killWait);
    }
    drains.waitFor(waits.drainsAfterTimeout);
    throw LiveCustomizationReadError::readTimedOut(std::nullopt, std::nullopt);
  }
  drains.waitFor(waits.drainsAfterExit);
  if (cancellation.isCancelled()) throw ReadCancelled();
  return WorkerRunOutput{
      .status = *status, .standardOutput = outputCapture.captured(), .standardError = errorCapture.captured()};
}

}  // namespace tessaloom::reading
