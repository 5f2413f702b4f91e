// How the agent tools show phones: identity objects, the phones found by discovery, the
// phone a dedicated development reader is bound to, the loaded capture's phone, and the
// entries of the recent-reads list.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/model/CaptureImport.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/reading/CustomerUSBDeviceProviding.h"
#include "TessaloomLayout/stores/FileRecentReadStore.h"
#include "agent-protocol/JSONValue.h"

namespace tessaloom::workspace {
class WorkspaceModel;
}

namespace tessaloom::agent {

// {"identifier", "model", "osVersion", "osBuild"}.
JSONValue deviceIdentityJSON(const model::DeviceLayoutIdentity& identity);

// [{"identifier", "displayName": "Connected device • " + last four characters}...] in order.
JSONValue discoveredDevicesJSON(const std::vector<reading::CustomerUSBDevice>& devices);

// The phone a dedicated development reader is bound to: {"identifierSuffix",
// "model", "osVersion", "captureIdentityMatchesBoundReader", "identityScope"}; null
// without a dedicated reader configuration or for the customer runtime's.
JSONValue boundDeviceJSON(const workspace::WorkspaceModel& model);

// The identifier of the phone the capture was read from; none without a capture or when no
// identity can be derived from its layout.
std::optional<std::string> captureDeviceIdentifier(const std::optional<model::ImportedCustomization>& capture);

// {"readID", "readAt" (UTC, e.g. 2026-03-01T09:15:00Z), "deviceName" (or null),
// "isLatestRead", "restorable"}; `captureIdentifier` is captureDeviceIdentifier of `capture`.
JSONValue recentReadJSON(const stores::RecentRead& read, const std::optional<model::ImportedCustomization>& capture,
                         const std::optional<std::string>& captureIdentifier);

}  // namespace tessaloom::agent
