// The apply worker's run: one request in, one private response out, exit status 0 or 1.
//
// main parses the command line, opens the private work directory, reserves the response
// file (a run that cannot create it ends there, before it reaches the phone), reads the
// device identifier and the request, runs the read or the apply action, writes the
// response and, on failure, the fallback response and one fixed line on standard error.
// Nothing of an error's message leaves the process.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "DeviceBridge/common/invocation.h"
#include "DeviceBridge/common/worker_run.h"
#include "DeviceBridge/gridcommit/entry/command_line.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit {

// The line a failed run writes to standard error.
inline constexpr const char* STOPPED_SAFELY_LINE = "Tessaloom modern Apply bridge stopped safely.\n";

// The two actions a request can ask for. Each returns the response dictionary or throws.
struct RunActions {
  std::function<plist::Dictionary(const std::string& udid, const std::string& model, const std::string& os_version,
                                  const LibraryPaths& libraries)>
      read_action;
  std::function<plist::Dictionary(const plist::Dictionary& request, const std::string& udid, const std::string& model,
                                  const std::string& os_version, const LibraryPaths& libraries,
                                  common::Invocation& invocation, bool authored_target_apply_profile)>
      apply_action;
};

// What the run reads and writes besides its files.
using RunEnvironment = common::WorkerEnvironment<RunActions>;

// The actions a run uses when the caller names none: `read_action` and `apply_action`
// with their default device read, guarded session, identity check and immediate reader,
// the apply action given the run's invocation record and the authored-target flag.
RunActions default_run_actions();

// Runs one request. `argv` holds the arguments after the program name, as bytes.
// Returns 0 or 1; nothing escapes it.
int main(const std::vector<std::string>& argv, const RunEnvironment& environment);

}  // namespace tessaloom::gridcommit
