/*
 * Turns a Layout into a device state through one private check, stateOrRefusal, which answers
 * either the state or the refusal case. The throwing function raises that case and the optional
 * one drops it, so both accept exactly the same Layouts. The check runs from provenance to
 * metadata, identity text, agreement between the two, and finally the property lists; the first
 * failure decides the case, so reordering the steps can change which error a caller sees.
 */
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::model {

namespace {

// Trimming must change nothing: "17.0 " becomes "17.0" and fails. Emptiness needs its own test,
// since an empty string also equals its trimmed form.
bool isCleanText(const std::string& text) { return !text.empty() && text::trimWhitespaceAndNewlines(text) == text; }

// The metadata entry `key` is text exactly equal to `expected`.
bool metadataAgrees(const plist::Dictionary& metadata, std::string_view key, const std::string& expected) {
  // A missing key and a value that is not text both count as disagreement.
  const plist::Value* value = metadata.find(key);
  return value && value->asString() && *value->asString() == expected;
}

// The state, or the case that refuses it.
std::variant<DeviceLayoutState, ApplyRecoveryError::Case> stateOrRefusal(const Layout& capturedLayout) {
  using Case = ApplyRecoveryError::Case;
  const auto& provenance = capturedLayout.acquisition;
  if (!provenance || provenance->source != kSpringBoardSource ||
      provenance->formatVersion != kSpringBoardFormatVersion) {
    return Case::wrongDevice;
  }
  // These four optionals are dereferenced further down without another test, so this check has to
  // stay ahead of them.
  if (!provenance->capturedAt || !provenance->deviceModel || !provenance->osVersion || !provenance->osBuild) {
    return Case::wrongDevice;
  }

  const std::optional<plist::Value> metadataValue = tryReadCheckedPropertyList(provenance->captureMetadata);
  // Metadata that cannot be read is an invalid state, while readable metadata whose root is not a
  // dictionary counts as the wrong device.
  if (!metadataValue) return Case::invalidState;
  const plist::Dictionary* metadata = metadataValue->asDictionary();
  if (!metadata) return Case::wrongDevice;
  const plist::Value* identifier = metadata->find("UniqueDeviceID");
  if (!identifier || !identifier->asString()) return Case::wrongDevice;

  // Only the identifier comes from the metadata. The other three strings come from the provenance
  // and are compared with the metadata below.
  DeviceLayoutIdentity identity{*identifier->asString(), *provenance->deviceModel, *provenance->osVersion,
                                *provenance->osBuild};
  for (const std::string* field : {&identity.identifier, &identity.model, &identity.osVersion, &identity.osBuild}) {
    if (!isCleanText(*field)) return Case::wrongDevice;
  }
  if (!metadataAgrees(*metadata, "ProductType", identity.model) ||
      !metadataAgrees(*metadata, "ProductVersion", identity.osVersion) ||
      !metadataAgrees(*metadata, "BuildVersion", identity.osBuild)) {
    return Case::wrongDevice;
  }

  // The canonical forms are discarded, as only the success of the conversion matters here; the
  // state receives the captured bytes.
  if (!tryCanonicalizePropertyListData(capturedLayout.opaqueState)) return Case::invalidState;
  if (!tryCanonicalizePropertyListData(provenance->reportedMetrics)) return Case::invalidState;

  return DeviceLayoutState{std::move(identity), capturedLayout.opaqueState, provenance->reportedMetrics,
                           *provenance->capturedAt};
}

}  // namespace

DeviceLayoutState capturedDeviceLayoutState(const Layout& capturedLayout) {
  auto checked = stateOrRefusal(capturedLayout);
  if (const auto* refusal = std::get_if<ApplyRecoveryError::Case>(&checked)) throw ApplyRecoveryError(*refusal);
  return std::get<DeviceLayoutState>(std::move(checked));
}

std::optional<DeviceLayoutState> tryCapturedDeviceLayoutState(const Layout& capturedLayout) {
  auto checked = stateOrRefusal(capturedLayout);
  if (auto* state = std::get_if<DeviceLayoutState>(&checked)) return std::move(*state);
  return std::nullopt;
}

}  // namespace tessaloom::model
