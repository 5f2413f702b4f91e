// What the device workers write on their output streams: any bytes give a failure receipt
// or none, a capture identifier or none, a provisioning reply of either action or none,
// and a selection file's binding or none, without throwing; an identifier found is always "customization-" and 32
// lower-case hexadecimal digits.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "TessaloomLayout/model/CaptureRetention.h"
#include "TessaloomLayout/reading/BundledUSBDeviceProvider.h"
#include "TessaloomLayout/reading/CustomerReaderProvisioning.h"
#include "TessaloomLayout/reading/ReadWorkerAnswer.h"

using namespace tessaloom;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  if (auto error = reading::parseReadFailureReceipt(bytes)) {
    if (error->diagnosticSummary().empty() || error->userMessage().empty()) std::abort();
  }
  if (auto identifier = reading::parseCaptureIdentifier(bytes)) {
    constexpr std::string_view prefix = model::CustomizationCaptureRetention::kCaptureDirectoryPrefix;
    if (!identifier->starts_with(prefix) ||
        !model::CustomizationCaptureRetention::isCaptureID(std::string_view(*identifier).substr(prefix.size()))) {
      std::abort();
    }
  }
  if (auto devices = reading::decodeDiscoverReply(bytes)) {
    for (const reading::CustomerUSBDevice& device : *devices) reading::connectedDeviceLabel(device.identifier);
  }
  if (auto identity = reading::decodeInspectReply(bytes)) reading::satisfiesIdentityFieldRules(*identity);
  // The selection file's binding, as the selection service reads it back.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto binding = reading::decodeSelectionBinding(text)) reading::encodeSelectionBinding(*binding);
  return 0;
}
