// Exact tests of the fields of decoded records that the worker's checks share: a
// dictionary's exact key set, a field that is exactly some text or a list of texts, a
// folder record, and integers read with exact kinds (a boolean never counts).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

// True when the keys of `dictionary` are exactly `keys`.
bool has_exact_keys(const plist::Dictionary& dictionary, const NameSet& keys);

// True when the keys of `dictionary` are exactly `keys`, or `keys` and `optional_key`.
bool has_exact_keys(const plist::Dictionary& dictionary, const NameSet& keys, std::string_view optional_key);

// True when `value` is present and exactly the string `text`.
bool is_text(const plist::Value* value, std::string_view text);

// True when `value` is present and exactly a list of exactly these strings, in this
// order (the way a profile's fixed "operations" list is compared).
bool is_text_list(const plist::Value* value, const std::vector<std::string_view>& texts);

// True for a dictionary whose "listType" is exactly the string "folder".
bool is_folder_record(const plist::Dictionary& record);
bool is_folder_record(const plist::Value& value);

// The one child page of a minimal folder record: a dictionary of exactly "listType" (the
// string "folder"), "displayName" (exactly the string `name`) and "iconLists" (a list of
// exactly one list). Null for every other value.
const plist::Array* minimal_folder_page(const plist::Value& record, std::string_view name);

// The value under `key` when it is exactly a signed 64-bit integer; none when the key is
// absent or holds anything else.
std::optional<int64_t> exact_integer_field(const plist::Dictionary& dictionary, std::string_view key);

// The value as a whole number of any width that is not negative; none when absent, for a
// negative number and for any other kind.
std::optional<uint64_t> non_negative_integer(const plist::Value* value);

// The "bundleVersion" of an app record whose "displayIdentifier" and "bundleIdentifier"
// are both exactly `identity`, when it is non-empty text; null for every other value.
const std::string* complete_app_version(const plist::Value& record, std::string_view identity);

}  // namespace tessaloom::gridcommit::detail
