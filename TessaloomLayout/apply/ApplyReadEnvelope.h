// What the apply worker answers to a read request, checked before anything compares it:
// exactly the eight envelope keys, the phone's identity, the inventory evidence of two
// equal browses, no icon sample, and the Home state, metrics and inventory as data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/model/Shared.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::apply {

struct AcceptedReadEnvelope {
  model::Bytes iconState;
  model::Bytes metrics;
  model::Bytes installedApps;
  plist::Dictionary metadata;
  std::vector<std::string> unavailableBundleIdentifiers;
  double observedAt = 0;  // seconds since 2001-01-01T00:00:00Z
};

// Checks the envelope against the identity that was read. Throws
// reading::DedicatedLayoutBridgeError (invalidResponse) for a malformed envelope, an
// identity field that differs, inventory evidence or sampling not as required, icons
// present or a time that does not parse; a canonical-encoding error of the metadata
// passes unchanged.
AcceptedReadEnvelope acceptReadEnvelope(const plist::Dictionary& envelope, const model::DeviceLayoutIdentity& identity);

}  // namespace tessaloom::apply
