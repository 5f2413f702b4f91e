// The installed-app inventory as the apply worker reads it: what a valid bundle
// identifier is, the inventory indexed by identifier, and when two inventories hold the
// same records.
#pragma once

#include <string_view>

#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* INVENTORY_BOUNDS_MESSAGE = "The installed-app inventory is outside its bounds.";
inline constexpr const char* INVENTORY_MALFORMED_RECORD_MESSAGE =
    "The installed-app inventory contains a malformed record.";
inline constexpr const char* INVENTORY_INVALID_IDENTIFIER_MESSAGE =
    "The installed-app inventory contains an invalid identifier.";
inline constexpr const char* INVENTORY_DUPLICATE_IDENTIFIER_MESSAGE =
    "The installed-app inventory contains a duplicate identifier.";

// The inventory's records by bundle identifier, in inventory order.
using InventoryMap = plist::Dictionary;

// True when `value` is exactly a string of valid UTF-8, at most 255 bytes long, made of
// two or more dot-separated components, each one or more ASCII letters, digits or
// hyphens. Case is kept as given. Never throws.
bool valid_inventory_bundle_identifier(const plist::Value& value) noexcept;

// The inventory's records keyed by their "CFBundleIdentifier". ApplyBridgeError when
// `inventory` is not an array or holds more than the transport module's record limit
// (before any record is looked at), or at the first record that is not a dictionary,
// has no valid identifier or repeats one.
InventoryMap inventory_by_identifier(const plist::Value& inventory);

// True when `installed` holds, under `identity`, a dictionary whose "CFBundleIdentifier"
// is exactly the string `identity` and whose "CFBundleVersion" is exactly the string
// `version`.
bool installed_at_version(const InventoryMap& installed, std::string_view identity, std::string_view version);

// True when both inventories hold the same identifiers with strictly equal records,
// whatever their order. A malformed inventory raises as inventory_by_identifier does,
// the left one's fault first.
bool inventory_equal(const plist::Value& left, const plist::Value& right);

}  // namespace tessaloom::gridcommit::detail
