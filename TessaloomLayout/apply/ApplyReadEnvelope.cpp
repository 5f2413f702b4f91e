/*
 * Turns a raw read envelope into an AcceptedReadEnvelope, provided it has the exact expected shape
 * and describes the expected device. Checks run from the outside in: schema version and key set,
 * then metadata against the identity, then the payloads, the unavailable identifiers and the
 * observation time. A failed check throws invalidResponse, and a partly filled result is never
 * returned. The payloads are checked only for being data; their contents are not parsed here.
 */
#include "TessaloomLayout/apply/ApplyReadEnvelope.h"

#include <array>
#include <string_view>
#include <utility>

#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "TessaloomLayout/reading/PlistStrictTyping.h"
#include "platform/time/Iso8601.h"

namespace tessaloom::apply {

namespace {

using reading::DedicatedLayoutBridgeError;
using reading::DedicatedLayoutBridgeErrorCase;

constexpr std::array<std::string_view, 8> kEnvelopeKeys = {
    "schemaVersion", "iconState",     "metrics", "metadata", "icons", "unavailableBundleIdentifiers",
    "installedApps", "observedAtUTC",
};

// Being noreturn, it lets callers dereference a pointer right after testing it for null.
[[noreturn]] void invalidResponse() {
  throw DedicatedLayoutBridgeError(DedicatedLayoutBridgeErrorCase::invalidResponse);
}

// The returned reference points into `dictionary`, which must stay alive while it is used.
const plist::Value& required(const plist::Dictionary& dictionary, std::string_view key) {
  const plist::Value* value = dictionary.find(key);
  if (!value) invalidResponse();
  return *value;
}

model::Bytes requiredData(const plist::Dictionary& dictionary, std::string_view key) {
  plist::SharedData data = required(dictionary, key).dataStorage();
  if (!data) invalidResponse();
  return model::Bytes(*data);
}

void requireString(const plist::Dictionary& dictionary, std::string_view key, std::string_view expected) {
  const std::string* text = required(dictionary, key).asString();
  if (!text || *text != expected) invalidResponse();
}

}  // namespace

AcceptedReadEnvelope acceptReadEnvelope(const plist::Dictionary& envelope,
                                        const model::DeviceLayoutIdentity& identity) {
  const plist::Dictionary* root = &envelope;
  if (!reading::isPlistInteger(required(*root, "schemaVersion"), 1)) invalidResponse();
  // Dictionary keys are unique, so eight keys that are all known are exactly the eight.
  if (root->size() != kEnvelopeKeys.size()) invalidResponse();
  // Called only for the throw on a missing key. Seven known keys plus one unknown pass the size
  // test above but fail here.
  for (std::string_view key : kEnvelopeKeys) required(*root, key);

  const plist::Dictionary* metadata = required(*root, "metadata").asDictionary();
  if (!metadata) invalidResponse();
  // Only the keys named here are checked; metadata may carry others, and they are kept in the
  // accepted copy.
  requireString(*metadata, "UniqueDeviceID", identity.identifier);
  requireString(*metadata, "ProductType", identity.model);
  requireString(*metadata, "ProductVersion", identity.osVersion);
  requireString(*metadata, "BuildVersion", identity.osBuild);
  requireString(*metadata, "installedInventorySource", "installation-proxy-browse");
  if (!reading::isPlistBoolean(required(*metadata, "installedInventoryRepeatEqual"), true)) invalidResponse();
  if (!reading::isPlistInteger(required(*metadata, "iconSampleLimit"), 0)) invalidResponse();

  AcceptedReadEnvelope accepted;
  accepted.iconState = requiredData(*root, "iconState");
  accepted.metrics = requiredData(*root, "metrics");
  accepted.installedApps = requiredData(*root, "installedApps");

  const plist::Dictionary* icons = required(*root, "icons").asDictionary();
  // The dictionary must be present but empty, in step with the icon sample limit of 0 required
  // above.
  if (!icons || !icons->empty()) invalidResponse();

  const plist::Array* unavailable = required(*root, "unavailableBundleIdentifiers").asArray();
  if (!unavailable) invalidResponse();
  accepted.unavailableBundleIdentifiers.reserve(unavailable->size());
  for (const plist::Value& identifier : *unavailable) {
    const std::string* text = identifier.asString();
    // One entry that is not a string refuses the whole envelope. An empty array is accepted, and
    // order and duplicates are kept.
    if (!text) invalidResponse();
    accepted.unavailableBundleIdentifiers.push_back(*text);
  }

  const std::string* observed = required(*root, "observedAtUTC").asString();
  if (!observed) invalidResponse();
  // The form with fractional seconds is tried first and the plain form second, so seconds written
  // as 07.25 or as 07 can both be read. Text that neither parser takes is refused.
  std::optional<double> observedAt = iso8601::parseInternetDateTimeWithFraction(*observed);
  if (!observedAt) observedAt = iso8601::parseInternetDateTime(*observed);
  if (!observedAt) invalidResponse();
  accepted.observedAt = *observedAt;

  accepted.metadata = *metadata;
  // Metadata that has no canonical encoding is refused here, before anything compares it.
  static_cast<void>(model::encodeCanonicalPropertyList(plist::Value(accepted.metadata)));
  return accepted;
}

}  // namespace tessaloom::apply
