// What the apply worker answers to a read request: any bytes are an accepted envelope with
// its inventory signature, or one of the transport's own refusals (a bridge error, a
// property-list error, a canonical-form refusal). An accepted signature holds at most 4,096
// records under valid bundle identifiers, and only valid unavailable identifiers.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "TessaloomLayout/apply/ApplyReadEnvelope.h"
#include "TessaloomLayout/apply/InventorySignature.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "platform/plist/PlistCodec.h"

using namespace tessaloom;

namespace {

// The identity the envelope names, so that inputs can reach past the identity checks.
model::DeviceLayoutIdentity claimedIdentity(const plist::Dictionary& envelope) {
  model::DeviceLayoutIdentity identity;
  const plist::Value* metadata = envelope.find("metadata");
  if (!metadata || !metadata->asDictionary()) return identity;
  auto text = [&](const char* key) {
    const plist::Value* value = metadata->asDictionary()->find(key);
    return value && value->asString() ? *value->asString() : std::string();
  };
  identity.identifier = text("UniqueDeviceID");
  identity.model = text("ProductType");
  identity.osVersion = text("ProductVersion");
  identity.osBuild = text("BuildVersion");
  return identity;
}

void check(const plist::Dictionary& envelope, bool iconStateAsLibrary) {
  apply::AcceptedReadEnvelope read = apply::acceptReadEnvelope(envelope, claimedIdentity(envelope));
  std::optional<std::vector<uint8_t>> library;
  if (iconStateAsLibrary) library = read.iconState.vector();
  apply::InventorySignature signature =
      apply::makeInventorySignature(read.installedApps, read.metadata, read.unavailableBundleIdentifiers, library);
  if (signature.recordsByIdentifier.size() > apply::kMaxInventorySignatureRecords) std::abort();
  for (const auto& [identifier, record] : signature.recordsByIdentifier) {
    if (!apply::isValidBundleIdentifier(identifier) || record.empty()) std::abort();
  }
  if (!library) {
    for (const auto& identifier : signature.homeScreen.unavailableIdentifiers) {
      if (!apply::isValidBundleIdentifier(identifier)) std::abort();
    }
  }
  if (signature.metadata.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool iconStateAsLibrary = (data[0] & 1) != 0;
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  try {
    plist::Value root = plist::read(bytes, plist::ReadLimits::forInput(32 * 1024 * 1024, 1'000'000, 32));
    if (const plist::Dictionary* envelope = root.asDictionary()) check(*envelope, iconStateAsLibrary);
  } catch (const plist::PlistError&) {
  } catch (const reading::DedicatedLayoutBridgeError&) {
  } catch (const model::ApplyRecoveryError& error) {
    if (error.errorCase() != model::ApplyRecoveryError::Case::invalidState) std::abort();
  }
  return 0;
}
