// What the apply transport makes of a worker's apply response: any bytes that read as a
// dictionary are judged without a crash; a write counts as done only for a dispatched
// setter and then is confirmed; a refusal is always processFailed and confirms the write
// only for an uncertain setter; a preflight failure the runner would report is never a
// done write, and its receipt line names its category first.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "TessaloomLayout/apply/DedicatedModernApplyTransport.h"
#include "TessaloomLayout/reading/DedicatedApplyPreflightFailure.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "TessaloomLayout/reading/DedicatedModernApplyBridgeRunner.h"
#include "platform/plist/PlistCodec.h"

using namespace tessaloom;

namespace {

// The transport is never asked to run here.
class NoRunner final : public reading::DedicatedLayoutBridgeRunning {
 public:
  exec::Task<std::vector<uint8_t>> run(std::vector<uint8_t>) override { std::abort(); }
};

apply::DedicatedModernApplyTransport& transport() {
  static apply::DedicatedModernApplyTransport instance(
      std::make_unique<NoRunner>(),
      reading::LiveCustomizationReaderConfiguration::validating(
          {.readerRoot = "/nonexistent/reader",
           .deviceIdentifier = "00008110-001A2B3C4D5E801E",
           .toolchainRecord = "/nonexistent/toolchain.txt",
           .toolchainRecordSHA256 = std::nullopt,
           .libraries = {{"imobiledevice", "/lib/a.so.6"}, {"usbmuxd", "/lib/b.so.6"}, {"plist", "/lib/c.so.3"}},
           .python = std::nullopt,
           .helperDirectory = "/nonexistent/helpers",
           .expectedDeviceModel = "iPhone14,5",
           .expectedOSVersion = "17.5",
           .expectedOSBuild = std::nullopt,
           .isCustomerRuntime = false}),
      true);
  return instance;
}

bool statusIs(const plist::Dictionary& response, const char* status) {
  const plist::Value* value = response.find("status");
  return value != nullptr && value->isString() && *value->asString() == status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plist::Value root;
  try {
    root = plist::read(std::span<const uint8_t>(data, size),
                       plist::ReadLimits::forInput(apply::kBridgeFileMaxBytes, 1'000'000, 64));
  } catch (const plist::PlistError&) {
    return 0;
  }
  const plist::Dictionary* response = root.asDictionary();
  if (response == nullptr) return 0;

  apply::DedicatedModernApplyTransport& t = transport();
  t.stateForTesting() = {};
  const plist::Dictionary request{{"schemaVersion", plist::Value::integer(1)}, {"action", plist::Value("apply")}};
  bool done = false;
  try {
    t.checkWriteResponse(*response, request, {});
    done = true;
  } catch (const reading::DedicatedLayoutBridgeError& error) {
    if (error.errorCase() != reading::DedicatedLayoutBridgeErrorCase::processFailed) std::abort();
    if (t.confirmedWriteInvocation() && !statusIs(*response, "setter-result-uncertain")) std::abort();
  }
  if (done && (t.confirmedWriteInvocation() != true || !statusIs(*response, "setter-dispatched"))) std::abort();

  if (auto diagnostic = reading::DedicatedModernApplyBridgeRunner::parsePreflightFailure(*response)) {
    if (done || t.confirmedWriteInvocation().has_value()) std::abort();
    if (!statusIs(*response, "preflight-failed")) std::abort();
    const std::string line = reading::readFailureReceiptLine(*diagnostic);
    if (!line.starts_with(std::string("category=") + diagnostic->category.wireValue())) std::abort();
    if (std::string(reading::DedicatedApplyPreflightFailure(*diagnostic).what()).empty()) std::abort();
  }
  return 0;
}
