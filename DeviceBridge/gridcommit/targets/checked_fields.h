// Reading the records that earlier checks of the same Apply have already shaped (folder
// location bindings, native folder anchors, the modern page metadata), without checking
// them again: a field that is missing, or of a kind the interpreter could not use where it
// stands, ends the call with std::invalid_argument, never with the worker's own error.
// Numbers used as keys compare the way the interpreter's dictionaries compare them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

// The value under `key` of `record`. std::invalid_argument when `record` is not a
// dictionary or has no such key.
const plist::Value& checked_field(const plist::Value& record, std::string_view key);

// std::invalid_argument for a list or a dictionary, which cannot be a set member or a
// dictionary key.
void require_hashable(const plist::Value& value);

// The whole number `value` equals under plain `==` (an integer, a boolean as 0 or 1, a
// real of a whole value); none for any other value, which equals no whole number.
// std::invalid_argument for a list or a dictionary.
std::optional<int64_t> whole_number(const plist::Value& value);

// The text of `value`; std::invalid_argument when it is not text.
const std::string& checked_text(const plist::Value& value);

}  // namespace tessaloom::gridcommit::detail
