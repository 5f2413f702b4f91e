/*
 * Turns phone identities, discovery results, the reader configuration and recent reads into the
 * JSON objects that agent replies carry. The functions only read what they are given and keep no
 * state between calls. A value that cannot be determined becomes JSON null or an empty optional,
 * so a client can tell "unknown" from "no". A caller listing recent reads first obtains the loaded
 * capture's phone identifier from captureDeviceIdentifier and then passes it to recentReadJSON
 * with each entry.
 */
#include "TessaloomApp/agent/AgentDeviceProjections.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "TessaloomLayout/reading/CustomerReaderProvisioning.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::agent {

namespace {

// Seconds from 1970-01-01 to 2001-01-01, both UTC.
constexpr double kSecondsFrom1970To2001 = 978307200;

// "YYYY-MM-DDTHH:MM:SSZ" in UTC, the fraction of a second dropped; null when the time is
// not finite or outside the years 0000 to 9999.
JSONValue wholeSecondDateJSON(double secondsSince2001) {
  // Rounding goes down, not towards zero, which matters before 1970: half a second before the
  // epoch becomes -1 and prints as 1969-12-31T23:59:59Z. An input of 0.9 gives 978307200 and
  // prints as 2001-01-01T00:00:00Z. NaN and infinity pass through floor unchanged, so the check
  // below still catches them.
  const double unixSeconds = std::floor(secondsSince2001 + kSecondsFrom1970To2001);
  // Bounds of the years 0000 through 9999.
  if (!std::isfinite(unixSeconds) || unixSeconds < -62167219200.0 || unixSeconds > 253402300799.0) return JSONValue();
  using namespace std::chrono;
  // The range check has to come before this cast, since converting NaN or a value outside the
  // 64-bit range to an integer is undefined.
  const sys_seconds instant{seconds(static_cast<int64_t>(unixSeconds))};
  // The day is also rounded down, so the time of day is never negative. One second before 1970
  // falls on the previous day at 23:59:59.
  const sys_days day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss time{instant - day};
  // The text takes 20 characters and the terminator. The year check above is what keeps the year
  // to four digits.
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return JSONValue(text);
}

// The last `count` Unicode scalars of the UTF-8 `text` (all of it when shorter).
std::string suffix(const std::string& text, size_t count) {
  // Works backwards from the end, so only the tail is examined. The cut never falls inside a
  // character of valid UTF-8.
  size_t start = text.size();
  for (size_t taken = 0; start > 0 && taken < count; ++taken) {
    // Steps back over continuation bytes (10xxxxxx) until a leading byte is reached. For "a€b" and
    // a count of 2, the first round stops at b, index 4, and the second passes two continuation
    // bytes to index 1, giving "€b". The test for zero keeps the unsigned index from wrapping when
    // the text begins with a continuation byte.
    do {
      --start;
    } while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80);
  }
  return text.substr(start);
}

}  // namespace

JSONValue deviceIdentityJSON(const model::DeviceLayoutIdentity& identity) {
  return JSONValue(JSONObject{
      {"identifier", JSONValue(identity.identifier)},
      {"model", JSONValue(identity.model)},
      {"osVersion", JSONValue(identity.osVersion)},
      {"osBuild", JSONValue(identity.osBuild)},
  });
}

JSONValue discoveredDevicesJSON(const std::vector<reading::CustomerUSBDevice>& devices) {
  JSONArray entries;
  entries.reserve(devices.size());
  for (const reading::CustomerUSBDevice& device : devices) {
    entries.push_back(JSONValue(JSONObject{
        {"identifier", JSONValue(device.identifier)},
        {"displayName", JSONValue(reading::connectedDeviceLabel(device.identifier))},
    }));
  }
  return JSONValue(std::move(entries));
}

JSONValue boundDeviceJSON(const workspace::WorkspaceModel& model) {
  const auto& configuration = model.dedicatedReaderConfiguration();
  if (!configuration || configuration->isCustomerRuntime()) return JSONValue();
  // Starts as JSON null and stays so when no capture is loaded or no identity can be derived from
  // it. False is therefore kept for a capture that really differs from the bound reader.
  JSONValue matches;
  if (const std::optional<model::ImportedCustomization>& capture = model.readSession().capture.get()) {
    if (const std::optional<model::DeviceLayoutState> state = model::tryCapturedDeviceLayoutState(capture->layout)) {
      // The identifiers may differ in letter case, but model and system version must be equal
      // character for character. The build number is not compared.
      matches = JSONValue(text::caseInsensitiveEqual(state->identity.identifier, configuration->deviceIdentifier()) &&
                          state->identity.model == configuration->expectedDeviceModel() &&
                          state->identity.osVersion == configuration->expectedOSVersion());
    }
  }
  // Only the last six characters of the identifier are given out, unlike deviceIdentityJSON, which
  // carries it whole.
  return JSONValue(JSONObject{
      {"identifierSuffix", JSONValue(suffix(configuration->deviceIdentifier(), 6))},
      {"model", JSONValue(configuration->expectedDeviceModel())},
      {"osVersion", JSONValue(configuration->expectedOSVersion())},
      {"captureIdentityMatchesBoundReader", std::move(matches)},
      {"identityScope", JSONValue("configuredDedicatedDevelopmentReader")},
  });
}

std::optional<std::string> captureDeviceIdentifier(const std::optional<model::ImportedCustomization>& capture) {
  if (!capture) return std::nullopt;
  const std::optional<model::DeviceLayoutState> state = model::tryCapturedDeviceLayoutState(capture->layout);
  if (!state) return std::nullopt;
  return state->identity.identifier;
}

JSONValue recentReadJSON(const stores::RecentRead& read, const std::optional<model::ImportedCustomization>& capture,
                         const std::optional<std::string>& captureIdentifier) {
  // A read is the latest when its capture ID is that of the loaded capture. Without a capture, or
  // with one that has no acquisition record, no entry is marked.
  const bool isLatest =
      capture && capture->layout.acquisition && capture->layout.acquisition->captureID == read.captureID;
  // Restorable depends on the phone alone, not on isLatestRead: an older read of the same phone
  // qualifies. Without a capture identifier it is false.
  return JSONValue(JSONObject{
      {"readID", JSONValue(read.id)},
      {"readAt", wholeSecondDateJSON(read.readAt)},
      {"deviceName", read.deviceName ? JSONValue(*read.deviceName) : JSONValue()},
      {"isLatestRead", JSONValue(isLatest)},
      {"restorable", JSONValue(captureIdentifier.has_value() && *captureIdentifier == read.identity.identifier)},
  });
}

}  // namespace tessaloom::agent
