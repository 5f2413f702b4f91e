// The one Apply request a run is given, checked before the phone is read again: its keys,
// schema and explicit consent, its device against the command line, its five embedded
// property lists and their shapes, and the apply profile it falls under. The result is the
// baseline the rest of the run compares against.
#pragma once

#include <string>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* REQUEST_SCHEMA_MESSAGE = "The Apply request has an unsupported schema.";
inline constexpr const char* CONSENT_FIELDS_MESSAGE = "The explicit Apply consent fields are invalid.";
inline constexpr const char* STATE_SHAPE_MESSAGE = "The baseline or expected Home state has an invalid shape.";
inline constexpr const char* METRICS_SHAPE_MESSAGE = "The baseline metrics have an invalid shape.";
inline constexpr const char* LIBRARY_PRESERVATION_MESSAGE =
    "Library preservation requires the complete authored target profile.";
inline constexpr const char* PAGE_LIMIT_EXCEEDED_MESSAGE = "The draft exceeds the reported page limit.";
inline constexpr const char* PAGE_LIMIT_MISSING_MESSAGE = "Adding pages requires a reported page limit.";

// The checked request as a dictionary of, in this order: "device", "baselineIconState",
// "baselineIconStateRaw", "metrics", "installedApps", "modern", "modernRaw",
// "expectedReturnedOrder", "allowLegacyAppIconDates". ApplyBridgeError with the first
// failing check's sentence otherwise, before any device access. With
// `authored_target_apply_profile`, every request first passes the Library gate: installed
// apps left off the baseline Home Screen need the authored-target profile. The default
// request then goes to the one profile it carries: a narrow Dock or folder profile, the
// authored target, or, without a profile key, the default app-only check.
plist::Dictionary baseline_request_values(const plist::Value& request, const std::string& udid,
                                          const std::string& model, const std::string& os_version,
                                          bool authored_target_apply_profile = false);

// Refuses an expected state with more Home pages than the metrics' positive integer
// "homeScreenIconMaxPages"; without a usable limit, one with more pages than the baseline.
void require_reported_page_limit(const plist::Dictionary& metrics, const plist::Value& baseline,
                                 const plist::Value& expected);

}  // namespace tessaloom::gridcommit::detail
