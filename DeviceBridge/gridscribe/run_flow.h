// gridscribe's run as a worker of its own: one private request in, at most one private
// response out, exit status 0 or 1.
//
// main parses the command line, loads the pinned profile, opens the private request
// directory, reads and checks the request, the device identifier and the library paths,
// reserves the response file, runs the one read or the one apply the request asks for
// and writes its response. A failed apply still leaves a failure record; any other
// failure leaves no response file. Every failure ends with status 1 and one fixed line
// on standard error; no refusal's sentence leaves the process.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "DeviceBridge/common/library_paths.h"
#include "DeviceBridge/common/worker_run.h"
#include "DeviceBridge/gridscribe/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridscribe {

// The line a failed run writes to standard error.
inline constexpr const char* STOPPED_SAFELY_LINE = "Tessaloom native bridge stopped safely.\n";
inline constexpr const char* APPLY_INCOMPLETE_MESSAGE = "The one-shot apply did not complete successfully.";

// What a run does with the profile and the phone. Each returns its result or throws.
struct RunActions {
  // The loaded pinned profile at `path`.
  std::function<plist::Dictionary(const std::string& path)> load_profile;
  // The read response for the phone `udid`.
  std::function<plist::Dictionary(const plist::Dictionary& profile, const std::string& udid,
                                  const common::LibraryPaths& libraries)>
      read_action;
  // The apply response for the apply `request`, recording the setter call in `invocation`.
  std::function<plist::Dictionary(const plist::Dictionary& profile, const plist::Dictionary& request,
                                  const std::string& udid, const common::LibraryPaths& libraries,
                                  Invocation& invocation)>
      apply_action;
};

// What the run reads and writes besides its files.
using RunEnvironment = common::WorkerEnvironment<RunActions>;

// The real profile loader, read action and apply action (the transport module's device
// read, the guarded session on the device libraries named on the command line).
RunActions default_run_actions();

// Runs one request. `argv` holds the arguments after the program name, as bytes.
// Returns 0 or 1; nothing escapes it, interruptions included.
int main(const std::vector<std::string>& argv, const RunEnvironment& environment);

namespace detail {

// The record an apply that did not complete leaves as its response: "schemaVersion" 1,
// "action" "apply", "writeInvoked" and, when the setter returned an integer,
// "sendReturnCode".
plist::Dictionary apply_failure_record(const Invocation& invocation);

}  // namespace detail

}  // namespace tessaloom::gridscribe
