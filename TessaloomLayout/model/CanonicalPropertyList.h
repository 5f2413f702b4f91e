// The one canonical form in which property lists from the phone are checked and
// compared.
//
// Property lists with the same content can differ in their bytes (binary or XML, key
// order, number width). The canonical form is an XML property list built only of
// arrays, text, booleans and data: every value becomes a two-element array of a type
// name and a payload, dictionaries become key-sorted pair lists, and numbers and dates
// become decimal text of their exact value or bit pattern. Text that an XML property list
// cannot carry (control characters other than tab, newline and carriage return, U+FFFE,
// U+FFFF), as a string or as a key, is written as the data of its UTF-8 bytes where the
// text would stand, so every property list the reader takes has a canonical form. Two
// canonical forms are byte-equal exactly when the property lists hold the same content;
// true, 1 and 1.0 all differ, and so do 0.0 and -0.0. Canonical forms are only compared,
// never shown to the owner or handed to another reader.
//
// The same call guards every captured property list before anything looks inside it:
// at most 8 MiB, at most 100,000 values (root, array elements and dictionary values;
// keys do not count) and nesting at most 32 deep below the root. The old text format is
// refused. Every failure is ApplyRecoveryError::invalidState.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/plist/PlistValue.h"

namespace tessaloom::model {

inline constexpr size_t kCanonicalPropertyListMaxBytes = 8 * 1024 * 1024;
inline constexpr size_t kCanonicalPropertyListMaxValues = 100'000;
inline constexpr size_t kCanonicalPropertyListMaxDepth = 32;

// The canonical XML form of a binary or XML property list.
// Throws ApplyRecoveryError (invalidState) for every refusal.
std::vector<uint8_t> canonicalizePropertyListData(std::span<const uint8_t> data);

// Whether two property lists have byte-equal canonical forms. A list that cannot be
// canonicalised is an error, never an inequality: throws as canonicalizePropertyListData.
bool canonicalPropertyListDataEqual(std::span<const uint8_t> a, std::span<const uint8_t> b);

// Writes `value` as a binary property list and canonicalises those bytes.
// Throws ApplyRecoveryError (invalidState) for every refusal.
std::vector<uint8_t> encodeCanonicalPropertyList(const plist::Value& value);

// Runs the canonical check on `data` and answers the parsed property list, for callers
// that look inside the value after checking it. Throws as canonicalizePropertyListData.
plist::Value readCheckedPropertyList(std::span<const uint8_t> data);

// The canonical form of a value already read through the check above (or made from one by
// taking entries out), without writing and reading it again: the value and depth bounds
// and the UID refusal run on the value itself; a value has no byte size to bound. Same
// document as canonicalizePropertyListData of the value's bytes. Throws ApplyRecoveryError
// (invalidState) for a value past the bounds.
std::vector<uint8_t> canonicalizeCheckedPropertyList(const plist::Value& value);

// The same three, for callers that only ask whether the data passes: none where the
// forms above throw.
std::optional<std::vector<uint8_t>> tryCanonicalizePropertyListData(std::span<const uint8_t> data);
std::optional<std::vector<uint8_t>> tryEncodeCanonicalPropertyList(const plist::Value& value);
std::optional<plist::Value> tryReadCheckedPropertyList(std::span<const uint8_t> data);

}  // namespace tessaloom::model
