// One run of a read or provisioning worker under supervision: the phone's identifier (when
// the run has one) on its standard input, its two output streams drained into bounded
// captures, a time limit with a polite-then-forced termination, and cancellation at any
// moment.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "TessaloomLayout/reading/BoundedPipeCapture.h"
#include "TessaloomLayout/reading/ReadProcessCancellation.h"
#include "platform/process/ChildProcess.h"

namespace tessaloom::reading {

// The waits of a run; tests shorten them.
struct WorkerSupervisionWaits {
  // The worker's time limit.
  std::chrono::milliseconds timeout{200'000};
  // After the time limit: from SIGTERM to SIGKILL, and then how long the run still waits
  // for the worker to end.
  std::chrono::milliseconds terminationGrace{2'000};
  std::chrono::milliseconds killWait{2'000};
  // How long the run waits for the drains to reach the end of both streams: after the
  // time limit, and after the worker has ended.
  std::chrono::milliseconds drainsAfterTimeout{1'000};
  std::chrono::milliseconds drainsAfterExit{2'000};
};

// How the worker ended, and what was kept of its two streams.
struct WorkerRunOutput {
  process::ExitStatus status;
  std::vector<uint8_t> standardOutput;
  std::vector<uint8_t> standardError;
};

// The provisioning worker's waits: 28 s, then SIGTERM, 2 s, SIGKILL and 2 s more; the
// drains are not waited for after the time limit, and 2 s after a normal end.
inline constexpr WorkerSupervisionWaits kProvisioningWaits{
    .timeout = std::chrono::milliseconds(28'000),
    .terminationGrace = std::chrono::milliseconds(2'000),
    .killWait = std::chrono::milliseconds(2'000),
    .drainsAfterTimeout = std::chrono::milliseconds(0),
    .drainsAfterExit = std::chrono::milliseconds(2'000),
};

// Starts `worker` (its executable, arguments, environment and working directory; its
// standard streams are the run's, and its other descriptor settings are replaced) with
// `deviceIdentifier` on its standard input, or the null device there when it is none, and
// supervises it to its end.
// Each stream keeps at most `captureBytes`. Throws LiveCustomizationReadError
// processLaunchFailed when the identifier cannot be written or the worker cannot be
// started; readTimedOut, with neither stage nor native code, when it outlives the time
// limit; and ReadCancelled when `cancellation` was cancelled by the time the worker
// ended, whatever its exit. The worker has been waited for before the run returns, except
// that the last wait after SIGKILL is bounded; the worker is reaped when the last holder
// of it (the run or `cancellation`) lets it go.
WorkerRunOutput runSupervisedWorker(const process::SpawnOptions& worker,
                                    std::optional<std::string_view> deviceIdentifier,
                                    ReadProcessCancellation& cancellation, const WorkerSupervisionWaits& waits = {},
                                    size_t captureBytes = kLiveReadOutputCaptureBytes);

}  // namespace tessaloom::reading
