// The device call in a child process of its own: the worker never touches the USB stack
// itself. `isolated` starts one fresh child, hands it the request, waits a bounded time
// for its one message and turns every way the child can fail into one error; whatever
// happens, the child has ended or been killed before it returns. The child runs
// `child_main`, which reads the request and runs `device_worker`.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DeviceBridge/common/library_paths.h"
#include "platform/plist/PlistValue.h"
#include "platform/process/ChildProcess.h"

namespace tessaloom::provisioning {

inline constexpr const char* READ_TIMED_OUT_MESSAGE = "Read timed out";
inline constexpr const char* USB_INSPECTION_FAILED_MESSAGE = "USB inspection failed";
inline constexpr const char* DISCOVER_ACTION = "discover";

// Where the child finds its request and sends its message.
inline constexpr int CHILD_REQUEST_FD = 3;
inline constexpr int CHILD_MESSAGE_FD = 4;
// What the child runs: the worker directory (the argument after it) first on the module
// path, then the provisioning module's child entry on the two descriptors above.
inline constexpr const char* CHILD_BOOTSTRAP =
    "import sys; sys.path[0] = sys.argv.pop(1); import provisioning; raise SystemExit(provisioning.child_main())";

inline constexpr const char* REQUEST_TOO_LARGE_MESSAGE = "The device worker's request does not fit its pipe.";
inline constexpr const char* IDENTIFIER_MISSING_MESSAGE = "No device identifier was given.";
inline constexpr const char* LIBRARY_PATH_NOT_TEXT_MESSAGE = "A device library path is not text.";

// The worker's ends of the two pipes the child gets: the request's reading end and the
// message's sending end, as descriptors of the worker's process.
struct ChildEnds {
  int request = -1;
  int message = -1;
};

// How the child is started, given the ends to hand it.
using ChildSpawnOptions = std::function<process::SpawnOptions(const ChildEnds& ends)>;

// The running interpreter (/proc/self/exe) with "-E", "-S", "-B", "-c", CHILD_BOOTSTRAP
// and `worker_directory`; its environment exactly the worker's own PATH and LANG (those
// it has); the request end as CHILD_REQUEST_FD and the message end as CHILD_MESSAGE_FD;
// the standard streams the worker's.
process::SpawnOptions interpreter_child(const ChildEnds& ends, const std::string& worker_directory);

struct IsolationOptions {
  // How long the worker waits for the child's message (or the end of its pipe).
  std::chrono::milliseconds message_wait = std::chrono::seconds(20);
  // How long it then waits for the child to exit, and after a kill for it to end.
  std::chrono::milliseconds exit_wait = std::chrono::seconds(1);
  std::chrono::milliseconds kill_wait = std::chrono::seconds(1);
  // Empty: interpreter_child with the loaded module's directory.
  ChildSpawnOptions child;
};

// Runs the device call `action` ("discover" lists the USB phones; any other action
// inspects `identifier`) in a new child and returns its result unchanged. Failures:
// - the child reports a transport failure: customization::ReadFailure
//   USB_INSPECTION_FAILED_MESSAGE, "transport", with its stage and native code (none
//   for a failure that was not the transport's);
// - no whole message within `message_wait`: ReadFailure READ_TIMED_OUT_MESSAGE,
//   "timeout" (the child is then killed);
// - the child ends without a message: the crash customization::worker_crash finds, else
//   EndOfMessages, or the read's std::system_error;
// - a message that is not the pair: MalformedMessage;
// - the child cannot be started: that error (std::system_error), with no wait or kill.
// On every path both pipes are closed and a started child has exited, or has been
// killed, before it returns.
plist::Value isolated(const std::string& action, const std::optional<std::string>& identifier,
                      const plist::Dictionary& libraries, const IsolationOptions& options = {});

// The two device calls the child can make.
struct DeviceCalls {
  std::function<std::vector<std::string>(const common::LibraryPaths& libraries)> list_usb_devices;
  std::function<plist::Dictionary(const std::string& udid, const common::LibraryPaths& libraries)> inspect_usb_device;
};

// transport's calls on the device libraries at the given paths.
DeviceCalls transport_device_calls();

// In the child: with native output silenced, "discover" lists the USB phones and any
// other action inspects `identifier`; sends [true, result], or on any failure [false,
// {stage, native code}] (both none unless it was a transport::TransportError). Closes
// `send_fd` on every path. Only a failure of the second send escapes.
void device_worker(int send_fd, const std::string& action, const std::optional<std::string>& identifier,
                   const plist::Dictionary& libraries, const DeviceCalls& calls);
void device_worker(int send_fd, const std::string& action, const std::optional<std::string>& identifier,
                   const plist::Dictionary& libraries);

// The child's entry: reads the request from `request_fd` (closing it), ends at once
// when the worker named there is no longer its parent (customization::
// exit_when_orphaned), then runs device_worker on `send_fd`. Returns the exit status: 0,
// or 1 when the request could not be read or a failure escaped (nothing is written to
// the standard streams either way).
int child_main(int request_fd = CHILD_REQUEST_FD, int send_fd = CHILD_MESSAGE_FD);
int child_main(int request_fd, int send_fd, const DeviceCalls& calls);

}  // namespace tessaloom::provisioning
