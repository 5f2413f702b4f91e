// A structural target keeps every direct app and every supported small widget of a Home
// page in an explicit cell: the modern setter dictionary must pin, page by page, exactly
// those items and nothing else.
#pragma once

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* STRUCTURAL_PIN_COVERAGE_MESSAGE =
    "Every structural target app and small widget must have one explicit pin.";

// Returns when, for every Home page of `expected` (the Dock is never looked at), the keys
// of that page's "fixedLocations" in `modern` (none when "listMetadata" has no entry for
// the page's identifier in "listUniqueIdentifiers") are exactly the page's direct apps and
// the supported small widgets that stand on it. ApplyBridgeError
// STRUCTURAL_PIN_COVERAGE_MESSAGE at the first page that differs; the refusals of
// `custom_widget_records` and `direct_app_identifier` pass unchanged. The modern payload
// check has already accepted `modern`: a missing key, a short identifier list or a metadata
// entry without "fixedLocations" throws std::out_of_range, and a value of another kind
// than that check allows throws std::invalid_argument.
void validate_structural_modern_pin_coverage(const plist::Value& expected, const plist::Value& modern);

}  // namespace tessaloom::gridcommit::detail
