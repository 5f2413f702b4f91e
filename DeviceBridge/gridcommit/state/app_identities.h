// Which records of a Home state are apps and under which identity, the unavailable-app
// list of a device read, and the check of the default apply profile: only direct apps on
// Home pages may change place.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* UNAVAILABLE_LIST_MALFORMED_MESSAGE = "The unavailable-app list is malformed.";
inline constexpr const char* INVALID_DIRECT_APP_BUNDLE_IDENTIFIER_MESSAGE =
    "A direct app record has an invalid bundle identifier.";
inline constexpr const char* APP_ONLY_TOPOLOGY_MESSAGE = "The returned-order projection changed page topology.";
inline constexpr const char* APP_ONLY_DOCK_MESSAGE = "A direct-page app placement request changed the Dock.";
inline constexpr const char* APP_ONLY_OPAQUE_MESSAGE =
    "A page's opaque record sequence or false-padding count changed.";
inline constexpr const char* APP_ONLY_MEMBERSHIP_MESSAGE = "The direct Home-page app membership changed.";
inline constexpr const char* APP_ONLY_RETAINED_RECORD_MESSAGE = "A retained direct app record changed.";

// A set of bundle identifiers.
using UnavailableSet = std::set<std::string, std::less<>>;

// The identifiers of an unavailable-app list (`list` null when the read carried none).
// ApplyBridgeError UNAVAILABLE_LIST_MALFORMED_MESSAGE unless it is an array of distinct
// valid inventory bundle identifiers.
UnavailableSet unique_unavailable_ids(const plist::Value* list);

// The identity of a direct app record: a dictionary without "listType", with no
// "iconType" or the "iconType" "app", whose "displayIdentifier" is a non-empty string of
// valid UTF-8 of at most 255 bytes. None for any other element. ApplyBridgeError
// INVALID_DIRECT_APP_BUNDLE_IDENTIFIER_MESSAGE when such a record has a
// "bundleIdentifier" that is not a string of that kind.
std::optional<std::string> direct_app_identifier(const plist::Value& element);

// Accepts `requested` when it differs from `baseline` only in where direct apps stand on
// the Home pages: same shape and page count, same Dock, per page the same opaque records
// in order and the same number of false paddings, the same direct apps with unchanged
// records. ApplyBridgeError with the first failing check's sentence otherwise.
void validate_app_only_projection(const plist::Value& baseline, const plist::Value& requested);

}  // namespace tessaloom::gridcommit::detail
