// Installed-app inventories shaped like the installation proxy's reply, for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/plist/PlistValue.h"

namespace tessaloom::testing {

// The record of an ordinary, visible, launchable user app: every key the
// classification reads, holding the values that make the app a plain candidate.
plist::Dictionary makeInventoryRecord(const std::string& bundleIdentifier, const std::string& displayName = "Example");

// The same record with one key set to `value`, or removed when `value` is absent.
plist::Dictionary withKey(plist::Dictionary record, const std::string& key, const plist::Value& value);
plist::Dictionary withoutKey(const plist::Dictionary& record, const std::string& key);

enum class InventoryFormat { xml, binary };

// The records as a top-level array.
std::vector<uint8_t> makeInventory(const std::vector<plist::Value>& records,
                                   InventoryFormat format = InventoryFormat::xml);

// The records under "CurrentList" of a top-level dictionary.
std::vector<uint8_t> makeInventoryEnvelope(const std::vector<plist::Value>& records,
                                           InventoryFormat format = InventoryFormat::xml);

// An XML envelope of exactly `size` bytes holding the records, padded with a string
// under a key beside "CurrentList". `size` must leave room for the records.
std::vector<uint8_t> makeInventoryOfSize(const std::vector<plist::Value>& records, size_t size);

// A value nested `levels` arrays below the value that holds it: levels 0 is the string
// "leaf", levels 1 an array holding it, and so on.
plist::Value makeNestedArrays(size_t levels);

}  // namespace tessaloom::testing
