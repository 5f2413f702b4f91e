// The first layer of the structural checks: the strict identity of one Home state entry,
// the split of a Dock or page array into its direct apps, false padding and other
// records, and the check of a labelled list of page identities.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/state/identity_map.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* DIRECT_APP_CONTAINER_TYPE_MESSAGE = "A direct app record has a container type.";
inline constexpr const char* DIRECT_APP_INVALID_MESSAGE = "A direct app record is invalid.";
inline constexpr const char* DIRECT_APP_INVALID_IDENTIFIER_MESSAGE = "A direct app record has an invalid identifier.";
// Composed as "The " + side + DUPLICATE_DIRECT_APP_SUFFIX.
inline constexpr const char* DUPLICATE_DIRECT_APP_SUFFIX = " has a duplicate direct app.";
// Composed as "The " + label + PAGE_IDENTITIES_INVALID_SUFFIX.
inline constexpr const char* PAGE_IDENTITIES_INVALID_SUFFIX = " page identities are invalid.";

// The identity of a direct app record (as `direct_app_identifier` gives it); none for
// every other entry. ApplyBridgeError DIRECT_APP_CONTAINER_TYPE_MESSAGE for an "iconType"
// "app" together with a "listType" key; the refusals of `direct_app_identifier` pass
// unchanged; DIRECT_APP_INVALID_IDENTIFIER_MESSAGE for a record that claims to be an app
// ("iconType" "app", or no "iconType" and no "listType" but a "displayIdentifier" key of
// any value) without a valid identity.
std::optional<std::string> structural_app_identifier(const plist::Value& node);

// The identities of the direct apps of one Dock or page array (folder children are not
// looked at); the refusals of `structural_app_identifier` pass unchanged.
NameSet structural_app_identifiers(const plist::Array& container);

// The same over every Home page of an icon state (its elements after the Dock).
NameSet structural_home_app_identifiers(const plist::Value& state);

// One Dock or page array split in three. The record pointers point into the container
// given, which must outlive the split.
struct SplitContainer {
  // Direct apps by identity, in order of first appearance.
  IdentityMap<const plist::Value*> apps;
  // How many entries are the boolean false itself.
  size_t false_padding = 0;
  // Every other entry, in array order.
  std::vector<const plist::Value*> others;
};

// Splits `container`; `side` names it in messages ("baseline Dock", "requested page", ...).
// The refusals of `structural_app_identifier` pass unchanged; ApplyBridgeError
// "The {side} has a duplicate direct app." for an identity met twice.
SplitContainer split_structural_container(const plist::Array& container, std::string_view side);

// `value` itself when it is an array of exactly `page_count` distinct bounded identity
// strings (non-empty, valid UTF-8, at most 255 bytes) and 1 <= page_count <= 64.
// ApplyBridgeError "The {label} page identities are invalid." otherwise.
const plist::Value& structural_page_ids(const plist::Value& value, int64_t page_count, std::string_view label);

}  // namespace tessaloom::gridcommit::detail
