/*
 * Builds a capture envelope as a property-list dictionary and encodes it as XML or binary. The
 * small icon state and the default metrics are themselves encoded property lists, held as bytes
 * inside the outer one. Values can be changed in the parts before makeCaptureEnvelope or in its
 * result before encodeCaptureEnvelope.
 */
#include "test-support/CaptureFixtures.h"

#include "platform/plist/PlistCodec.h"
#include "test-support/SpringBoardFixtures.h"

namespace tessaloom::testing {

using plist::Array;
using plist::Dictionary;
using plist::Value;

Dictionary makeCaptureEnvelopeMetadata() {
  return Dictionary{
      {"captureID", Value("capture-1")},
      {"capturedAtUTC", Value("2024-05-01T12:00:00Z")},
      {"UniqueDeviceID", Value("00008110-001A2B3C4D5E801E")},
      {"ProductType", Value("iPhone14,5")},
      {"ProductVersion", Value("17.5")},
      {"BuildVersion", Value("21F79")},
      {"DeviceName", Value("Test Phone")},
      {"installedInventorySource", Value("installation-proxy-browse")},
      {"installedInventoryRepeatEqual", Value(true)},
  };
}

std::vector<uint8_t> makeSmallIconState() {
  return springboard::binary(springboard::iconState(
      {Value(springboard::app("com.example.dock", "Dock"))},
      {{Value(springboard::app("com.example.mail", "Mail")), Value(springboard::app("com.example.notes", "Notes"))}}));
}

std::vector<uint8_t> CaptureEnvelopeParts::defaultMetrics() {
  return springboard::binary(Value(springboard::metrics(4, 6, 4)));
}

Dictionary makeCaptureEnvelope(const CaptureEnvelopeParts& parts) {
  // Both collections are written even without entries, so the envelope then holds an empty
  // dictionary and an empty array.
  Dictionary icons;
  for (const auto& [bundleIdentifier, png] : parts.icons) icons.set(bundleIdentifier, Value(png));
  Array unavailable;
  for (const std::string& bundleIdentifier : parts.unavailableBundleIdentifiers)
    unavailable.push_back(Value(bundleIdentifier));

  Dictionary root{
      {"schemaVersion", Value::integer(1)}, {"iconState", Value(parts.iconState)},
      {"metrics", Value(parts.metrics)},    {"metadata", Value(parts.metadata)},
      {"icons", Value(std::move(icons))},   {"unavailableBundleIdentifiers", Value(std::move(unavailable))},
  };
  // An unset inventory leaves the key out, which differs from an inventory that is present but
  // empty.
  if (parts.installedApps) root.set("installedApps", Value(*parts.installedApps));
  return root;
}

std::vector<uint8_t> encodeCaptureEnvelope(const Dictionary& root, EnvelopeFormat format) {
  return format == EnvelopeFormat::xml ? plist::writeXml(Value(root)) : plist::writeBinary(Value(root));
}

// Works on a copy, so the argument is untouched, and a key that is not there gives a copy with all
// entries. Used on makeCaptureEnvelope's result, it yields an envelope lacking one field.
Dictionary without(const Dictionary& dictionary, const std::string& key) {
  Dictionary result;
  for (const auto& [entryKey, value] : dictionary)
    if (entryKey != key) result.set(entryKey, value);
  return result;
}

}  // namespace tessaloom::testing
