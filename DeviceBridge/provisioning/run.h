// The provisioning worker's run: list the phones connected over USB ("discover") or tell
// what one of them is ("inspect"), the device work done in a child process of its own,
// answered with one JSON line on standard output and status 0, or one failure receipt
// line on standard error and status 1.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DeviceBridge/common/worker_run.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::provisioning {

// What a run does besides parsing and answering. Each returns its result or throws.
struct ProvisioningActions {
  // The device identifier on standard input (customization::read_device_identifier).
  std::function<std::string()> read_device_identifier;
  // The worker directory's source record against its modules, required.
  std::function<void()> source_provenance;
  // The device call in its child (`isolated`).
  std::function<plist::Value(const std::string& action, const std::optional<std::string>& identifier,
                             const plist::Dictionary& libraries)>
      isolated;
};

using ProvisioningEnvironment = common::WorkerEnvironment<ProvisioningActions>;

// Standard input, the loaded module's directory and a child of the running interpreter.
ProvisioningActions default_provisioning_actions();

// One run with `args`, the arguments after the program name, as bytes:
// 1. parses them; a parse fault writes the parser's usage and error and a help request
//    its help, then the common::Interruption (status 2 or 0) goes on to the caller;
// 2. for "inspect", reads the identifier when --device-identifier-stdin was given and
//    refuses one that is empty, missing or no whole device identifier with
//    customization::ProbeError "explicit device required" ("discover" never reads it);
// 3. checks the source record, then runs the device call;
// 4. writes {"result": R, "schemaVersion": 1} as the interpreter's JSON encoder does
//    with sorted keys, and a line feed, on standard output and returns 0.
// Any failure of steps 2 to 4 writes its receipt line and a line feed on standard error
// and returns 1.
int main(const std::vector<std::string>& args, const ProvisioningEnvironment& environment);

}  // namespace tessaloom::provisioning
