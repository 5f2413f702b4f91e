// What a worker's device child needs to end with its parent, and how the parent tells a
// crashed child from one that finished.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <utility>

#include "DeviceBridge/customization/read_failure.h"
#include "DeviceBridge/transport/native_output.h"
#include "platform/process/ChildProcess.h"

namespace tessaloom::customization {

inline constexpr const char* WORKER_CRASHED_MESSAGE = "The read worker stopped unexpectedly.";

// Asks the kernel to kill this process when its parent ends (PR_SET_PDEATHSIG, SIGKILL),
// then checks the parent is still there: when the parent has already gone (the process
// was handed to another), or differs from `expected_parent` when one is given, the
// process ends at once with _exit(1). A failing prctl also ends it that way.
void exit_when_orphaned(std::optional<pid_t> expected_parent = std::nullopt);

// Waits up to `wait` for `child` to end. A non-zero exit gives ReadFailure
// WORKER_CRASHED_MESSAGE in category "worker_crashed" with the exit code; death by a
// signal the same with minus the signal number, as the interpreter reports it. An exit
// of 0, or a child still running after `wait`, gives none.
std::optional<ReadFailure> worker_crash(process::ChildProcess& child,
                                        std::chrono::milliseconds wait = std::chrono::seconds(1));

// Runs `block` with the device libraries' output kept off standard output and error (the
// transport module's mute), and returns its result.
template <class Block>
auto silence_native_output(Block&& block) {
  return transport::detail::mute_native_output(std::forward<Block>(block));
}

// The same as a scope: muted from construction until `restore` or destruction.
using NativeOutputSilence = transport::detail::NativeOutputMute;

}  // namespace tessaloom::customization
