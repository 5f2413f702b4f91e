// The application's way to find and inspect phones: each question is one run of the
// packaged `provisioning` worker under the packaged interpreter, and its JSON reply.
//
// The exchange, after the launch prefix (module provisioning, the runtime's worker folder):
//   discover  "--authorize-read-only" "--action" "discover" and the three library pairs;
//             standard input the null device; reply {"schemaVersion": 1, "result": [ids]}
//   inspect   "--authorize-read-only" "--action" "inspect" "--device-identifier-stdin" and
//             the three library pairs; the identifier on standard input, no line end;
//             reply {"schemaVersion": 1, "result": {"identifier", "model", "osVersion",
//             "osBuild"}}
// The environment is exactly PATH and LANG, the working directory the runtime's resources
// folder. A failed run leaves a failure receipt line on standard error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/reading/CustomerReaderRuntime.h"
#include "TessaloomLayout/reading/CustomerUSBDeviceProviding.h"
#include "TessaloomLayout/reading/SupervisedWorkerRun.h"

namespace tessaloom::reading {

// The provisioning worker's actions.
enum class ProvisioningAction { discover, inspect };

// The reply decoders: the whole reply must be one JSON object (UTF-8, nothing after it but
// white space) whose "schemaVersion" is the JSON integer 1 (never a boolean, a real or a
// string) and whose "result" has the action's shape; other keys are ignored. None for
// anything else, a reply cut short at the capture's limit included. The identifiers and
// identity fields are not judged here: that is the selection service's check.
std::optional<std::vector<CustomerUSBDevice>> decodeDiscoverReply(std::span<const uint8_t> reply);
std::optional<model::DeviceLayoutIdentity> decodeInspectReply(std::span<const uint8_t> reply);

class BundledUSBDeviceProvider final : public CustomerUSBDeviceProviding {
 public:
  // `waits` are the provisioning waits (28 s, then SIGTERM, 2 s, SIGKILL, 2 s; 2 s for the
  // drains after a normal end); tests shorten them.
  explicit BundledUSBDeviceProvider(CustomerReaderRuntime runtime,
                                    const WorkerSupervisionWaits& waits = kProvisioningWaits);

  // Each runs the worker once (runProvisioning) and decodes its reply; a reply that does
  // not decode is CustomerProvisioningError invalidResponse. Errors of the run are thrown
  // as they are.
  std::vector<CustomerUSBDevice> discover() override;
  model::DeviceLayoutIdentity inspect(const std::string& identifier) override;

  // One run of the worker; blocks for up to about 32 s. The packaged runtime is loaded and
  // verified again first, from the same resources folder (its failure, invalidConfiguration,
  // is thrown; the paths still come from `runtime`). The worker's two streams are captured
  // up to 16,384 bytes each. Returns its standard output after a normal exit with status
  // 0. Otherwise throws LiveCustomizationReadError: processLaunchFailed when it cannot be
  // started; readTimedOut, with neither stage nor native code, when it outlives the limit;
  // the error of the failure receipt on its standard error when it ended otherwise, or
  // readFailed when there is none. `identifier` is given for inspect only.
  std::vector<uint8_t> runProvisioning(ProvisioningAction action, const std::optional<std::string>& identifier) const;

  const CustomerReaderRuntime& runtime() const noexcept { return runtime_; }

 private:
  CustomerReaderRuntime runtime_;
  WorkerSupervisionWaits waits_;
};

}  // namespace tessaloom::reading
