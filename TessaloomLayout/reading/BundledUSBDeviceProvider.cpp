/*
 * Turns each question about connected phones into one supervised worker run and decodes the JSON
 * it prints. discover() and inspect() both go through runProvisioning(), which assembles the
 * command line, supplies the input and returns standard output only after an exit with status 0.
 * The decoders then share replyResult() for the outer object and check the shape of the result
 * themselves. A failed run and a reply that does not decode therefore reach the caller as two
 * different error types.
 */
#include "TessaloomLayout/reading/BundledUSBDeviceProvider.h"

#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "TessaloomLayout/reading/BoundedPipeCapture.h"
#include "TessaloomLayout/reading/BridgeHelper.h"
#include "TessaloomLayout/reading/CustomerProvisioningError.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "TessaloomLayout/reading/ReadProcessCancellation.h"
#include "TessaloomLayout/reading/ReadWorkerAnswer.h"

namespace tessaloom::reading {

namespace {

using nlohmann::json;

// The reply's "result" when the reply is an object at version 1; none otherwise.
std::optional<json> replyResult(std::span<const uint8_t> reply) {
  // With exceptions off, malformed or empty input gives a discarded value, which is not an object,
  // so the next test rejects it.
  json object = json::parse(reply.begin(), reply.end(), nullptr, /*allow_exceptions=*/false);
  if (!object.is_object()) return std::nullopt;
  const auto version = object.find("schemaVersion");
  // The type is tested before the value is read: get<int64_t>() would turn 1.0 into 1 and throw on
  // a string.
  if (version == object.end() || !version->is_number_integer() || version->get<int64_t>() != 1) return std::nullopt;
  const auto result = object.find("result");
  if (result == object.end()) return std::nullopt;
  // A null result still gets through here; the callers' own array and object tests turn it down.
  return std::move(*result);
}

const char* actionName(ProvisioningAction action) {
  return action == ProvisioningAction::discover ? "discover" : "inspect";
}

CustomerProvisioningError invalidResponse() {
  return CustomerProvisioningError(CustomerProvisioningError::Case::invalidResponse);
}

}  // namespace

std::optional<std::vector<CustomerUSBDevice>> decodeDiscoverReply(std::span<const uint8_t> reply) {
  const std::optional<json> result = replyResult(reply);
  if (!result || !result->is_array()) return std::nullopt;
  std::vector<CustomerUSBDevice> devices;
  devices.reserve(result->size());
  for (const json& identifier : *result) {
    // One entry that is not a string voids the whole list. An empty array is a valid reply and
    // gives an empty list, not none.
    if (!identifier.is_string()) return std::nullopt;
    devices.push_back(CustomerUSBDevice{.identifier = identifier.get<std::string>()});
  }
  return devices;
}

std::optional<model::DeviceLayoutIdentity> decodeInspectReply(std::span<const uint8_t> reply) {
  const std::optional<json> result = replyResult(reply);
  if (!result || !result->is_object()) return std::nullopt;
  try {
    // Only the model's decode error becomes none; other exceptions pass through to the caller.
    return model::deviceLayoutIdentityFromJson(*result);
  } catch (const model::DeviceLayoutStateDecodeError&) {
    return std::nullopt;
  }
}

BundledUSBDeviceProvider::BundledUSBDeviceProvider(CustomerReaderRuntime runtime, const WorkerSupervisionWaits& waits)
    : runtime_(std::move(runtime)), waits_(waits) {}

std::vector<CustomerUSBDevice> BundledUSBDeviceProvider::discover() {
  std::optional<std::vector<CustomerUSBDevice>> devices =
      decodeDiscoverReply(runProvisioning(ProvisioningAction::discover, std::nullopt));
  if (!devices) throw invalidResponse();
  return std::move(*devices);
}

model::DeviceLayoutIdentity BundledUSBDeviceProvider::inspect(const std::string& identifier) {
  std::optional<model::DeviceLayoutIdentity> identity =
      decodeInspectReply(runProvisioning(ProvisioningAction::inspect, identifier));
  if (!identity) throw invalidResponse();
  return std::move(*identity);
}

std::vector<uint8_t> BundledUSBDeviceProvider::runProvisioning(ProvisioningAction action,
                                                               const std::optional<std::string>& identifier) const {
  // A file changed since the runtime was first loaded is caught before the worker starts.
  CustomerReaderRuntime::load(runtime_.resources());

  process::SpawnOptions worker;
  worker.executable = runtime_.python().string();
  // The executable's path is the first entry of its own argument list, so the launch prefix starts
  // at index 1.
  worker.arguments = {worker.executable};
  for (std::string& argument : BridgeHelper::arguments(WorkerModule::provisioning, runtime_.helpers())) {
    worker.arguments.push_back(std::move(argument));
  }
  worker.arguments.insert(worker.arguments.end(), {"--authorize-read-only", "--action", actionName(action)});
  // Only this flag goes on the command line; the identifier itself is handed over as input below.
  if (action == ProvisioningAction::inspect) worker.arguments.emplace_back("--device-identifier-stdin");
  for (std::string& argument : BridgeHelper::libraryArguments(runtime_.libraries())) {
    worker.arguments.push_back(std::move(argument));
  }
  worker.environment = BridgeHelper::environment();
  worker.working_directory = runtime_.resources().string();

  // A provisioning run is never cancelled: it ends by itself or at its time limit.
  ReadProcessCancellation neverCancelled;
  std::optional<std::string_view> input;
  // The view borrows the caller's string, which outlives the blocking run. For discover the
  // optional stays empty, which is not the same as an empty string.
  if (identifier) input = *identifier;
  WorkerRunOutput output = runSupervisedWorker(worker, input, neverCancelled, waits_, kProvisioningOutputCaptureBytes);
  // A code of 0 counts only together with `exited`; an ending of another kind falls through to the
  // receipt.
  if (output.status.exited && output.status.code == 0) return std::move(output.standardOutput);
  // A receipt that parses decides which error is thrown, so the worker's own account of the
  // failure takes precedence over the general readFailed.
  if (std::optional<LiveCustomizationReadError> receipt = parseReadFailureReceipt(output.standardError)) {
    throw std::move(*receipt);
  }
  throw LiveCustomizationReadError::withoutPayload(LiveCustomizationReadError::Case::readFailed);
}

}  // namespace tessaloom::reading
