/*
 * Fills in a captured layout from one set of device facts. The facts enter the provenance twice,
 * as plain device fields and inside the encoded metadata dictionary, so a change to them reaches
 * both and the two stay in agreement.
 */
#include "test-support/CapturedLayoutFixtures.h"

#include "platform/plist/PlistCodec.h"
#include "test-support/IconStateFixtures.h"

namespace tessaloom::testing {

using plist::Dictionary;
using plist::Value;

Value makeCaptureMetadata(const CapturedDeviceFacts& facts) {
  return Value(Dictionary{{"UniqueDeviceID", Value(facts.uniqueDeviceID)},
                          {"ProductType", Value(facts.productType)},
                          {"ProductVersion", Value(facts.productVersion)},
                          {"BuildVersion", Value(facts.buildVersion)},
                          {"DeviceName", Value("Test Phone")}});
}

model::Layout makeCapturedLayout(const CapturedDeviceFacts& facts) {
  model::AcquisitionProvenance provenance;
  provenance.captureID = "0123456789abcdef0123456789abcdef";
  provenance.source = model::kSpringBoardSource;
  provenance.formatVersion = model::kSpringBoardFormatVersion;
  provenance.capturedAt = 730000000.25;
  provenance.deviceModel = facts.productType;
  provenance.osVersion = facts.productVersion;
  provenance.osBuild = facts.buildVersion;
  provenance.captureMetadata = model::Bytes(plist::writeBinary(makeCaptureMetadata(facts)));
  provenance.reportedMetrics = model::Bytes(plist::writeBinary(Value(Dictionary{
      {"homeScreenIconColumns", Value::integer(4)},
      {"homeScreenIconRows", Value::integer(6)},
      {"dockIconCount", Value::integer(4)},
  })));

  model::Layout captured;
  // Grid and Dock capacity repeat the 4 columns, 6 rows and 4 Dock icons encoded in
  // reportedMetrics above, so a change to one set has to be made in the other too.
  captured.grid = model::Grid{4, 6};
  captured.dockCapacity = 4;
  captured.opaqueState = model::Bytes(plist::writeBinary(makeIconState()));
  captured.acquisition = std::move(provenance);
  return captured;
}

}  // namespace tessaloom::testing
