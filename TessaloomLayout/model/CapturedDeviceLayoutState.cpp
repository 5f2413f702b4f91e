#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"

#include <string>
#include <string_view>
#include <utility>

#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::model {

namespace {

bool isCleanText(const std::string& text) {
  return !text.empty() && text::trimWhitespaceAndNewlines(text) == text;
}

// The metadata entry `key` is text exactly equal to `expected`.
bool metadataAgrees(const plist::Dictionary& metadata, std::string_view key, const std::string& expected) {
  const plist::Value* value = metadata.find(key);
  return value && value->asString() && *value->asString() == expected;
}

}  // namespace

DeviceLayoutState capturedDeviceLayoutState(const Layout& capturedLayout) {
  const auto& provenance = capturedLayout.acquisition;
  if (!provenance || provenance->source != kSpringBoardSource ||
      provenance->formatVersion != kSpringBoardFormatVersion) {
    throw ApplyRecoveryError::wrongDevice();
  }
  if (!provenance->capturedAt || !provenance->deviceModel || !provenance->osVersion || !provenance->osBuild) {
    throw ApplyRecoveryError::wrongDevice();
  }

  const plist::Value metadataValue = readCheckedPropertyList(provenance->captureMetadata);
  const plist::Dictionary* metadata = metadataValue.asDictionary();
  if (!metadata) throw ApplyRecoveryError::wrongDevice();
  const plist::Value* identifier = metadata->find("UniqueDeviceID");
  if (!identifier || !identifier->asString()) throw ApplyRecoveryError::wrongDevice();

  DeviceLayoutIdentity identity{*identifier->asString(), *provenance->deviceModel, *provenance->osVersion,
                                *provenance->osBuild};
  for (const std::string* field : {&identity.identifier, &identity.model, &identity.osVersion, &identity.osBuild}) {
    if (!isCleanText(*field)) throw ApplyRecoveryError::wrongDevice();
  }
  if (!metadataAgrees(*metadata, "ProductType", identity.model) ||
      !metadataAgrees(*metadata, "ProductVersion", identity.osVersion) ||
      !metadataAgrees(*metadata, "BuildVersion", identity.osBuild)) {
    throw ApplyRecoveryError::wrongDevice();
  }

  canonicalizePropertyListData(capturedLayout.opaqueState);
  canonicalizePropertyListData(provenance->reportedMetrics);

  return DeviceLayoutState{std::move(identity), capturedLayout.opaqueState, provenance->reportedMetrics,
                           *provenance->capturedAt};
}

}  // namespace tessaloom::model
