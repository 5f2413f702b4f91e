// Capture envelopes ("customization.plist") built from their parts, as the read worker
// leaves them at the end of a Read, for the capture import's tests and fuzzing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/plist/PlistValue.h"

namespace tessaloom::testing {

// Metadata of a complete capture: "captureID" "capture-1", "capturedAtUTC"
// "2024-05-01T12:00:00Z", the device's "UniqueDeviceID", "ProductType",
// "ProductVersion", "BuildVersion" and "DeviceName", "installedInventorySource"
// "installation-proxy-browse" and "installedInventoryRepeatEqual" true.
plist::Dictionary makeCaptureEnvelopeMetadata();

// The icon state of a small Home Screen: the Dock holds com.example.dock, the one page
// com.example.mail and com.example.notes (each app's bundle identifier is its display
// identifier). A binary property list.
std::vector<uint8_t> makeSmallIconState();

struct CaptureEnvelopeParts {
  std::vector<uint8_t> iconState = makeSmallIconState();
  // A 4 x 6 grid with a Dock of 4, as a binary property list.
  std::vector<uint8_t> metrics = defaultMetrics();
  plist::Dictionary metadata = makeCaptureEnvelopeMetadata();
  // PNG (or any) bytes keyed by bundle identifier, in this order.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> icons = {};
  std::vector<std::string> unavailableBundleIdentifiers = {};
  // The installed-app inventory property list; no "installedApps" key when absent.
  std::optional<std::vector<uint8_t>> installedApps = std::nullopt;

  static std::vector<uint8_t> defaultMetrics();
};

// The envelope's root: "schemaVersion" 1, "iconState", "metrics", "metadata", "icons",
// "unavailableBundleIdentifiers" and, when given, "installedApps". Tests change or
// remove keys of it before encoding.
plist::Dictionary makeCaptureEnvelope(const CaptureEnvelopeParts& parts = {});

enum class EnvelopeFormat { binary, xml };

std::vector<uint8_t> encodeCaptureEnvelope(const plist::Dictionary& root,
                                           EnvelopeFormat format = EnvelopeFormat::binary);

inline std::vector<uint8_t> makeCaptureEnvelopeBytes(const CaptureEnvelopeParts& parts = {},
                                                     EnvelopeFormat format = EnvelopeFormat::binary) {
  return encodeCaptureEnvelope(makeCaptureEnvelope(parts), format);
}

// A copy of `dictionary` without `key`.
plist::Dictionary without(const plist::Dictionary& dictionary, const std::string& key);

}  // namespace tessaloom::testing
