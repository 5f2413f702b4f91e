#include "TessaloomLayout/model/CanonicalPropertyList.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <string>
#include <utility>

#include "TessaloomLayout/model/AcquisitionProvenance.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "platform/plist/PlistCodec.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::model {

using plist::Array;
using plist::Kind;
using plist::Value;

namespace {

// The reader enforces the same value and depth bounds while it parses, so a hostile
// file is stopped before it is built. Strings, keys and data are bounded only by the
// size of the input.
plist::ReadLimits canonicalReadLimits() {
  return plist::ReadLimits::forInput(kCanonicalPropertyListMaxBytes, kCanonicalPropertyListMaxValues,
                                     kCanonicalPropertyListMaxDepth);
}

// Counts every value (keys excluded) and checks every depth without recursion.
bool withinCountAndDepth(const Value& root) {
  std::vector<std::pair<const Value*, size_t>> stack{{&root, 0}};
  size_t count = 0;
  while (!stack.empty()) {
    auto [value, depth] = stack.back();
    stack.pop_back();
    if (count >= kCanonicalPropertyListMaxValues || depth > kCanonicalPropertyListMaxDepth) return false;
    if (const auto* dictionary = value->asDictionary()) {
      for (const auto& [key, child] : *dictionary) stack.emplace_back(&child, depth + 1);
    } else if (const auto* array = value->asArray()) {
      for (const auto& child : *array) stack.emplace_back(&child, depth + 1);
    }
    ++count;
  }
  return true;
}

Value node(std::string typeName, Value payload) { return Value(Array{Value(std::move(typeName)), std::move(payload)}); }

std::string bitPattern(double value) { return std::to_string(std::bit_cast<uint64_t>(value)); }

// Recursion is bounded by the depth check that runs first. None for a UID, which has no
// canonical form.
std::optional<Value> canonicalNode(const Value& value) {
  switch (value.kind()) {
    case Kind::Dictionary: {
      const auto& entries = value.asDictionary()->entries();
      std::vector<const plist::Dictionary::Entry*> sorted;
      sorted.reserve(entries.size());
      for (const auto& entry : entries) sorted.push_back(&entry);
      std::sort(sorted.begin(), sorted.end(),
                [](const auto* a, const auto* b) { return text::codePointLess(a->first, b->first); });
      Array pairs;
      pairs.reserve(sorted.size());
      for (const auto* entry : sorted) {
        std::optional<Value> child = canonicalNode(entry->second);
        if (!child) return std::nullopt;
        pairs.emplace_back(Array{Value(entry->first), std::move(*child)});
      }
      return node("dictionary", Value(std::move(pairs)));
    }
    case Kind::Array: {
      Array elements;
      elements.reserve(value.asArray()->size());
      for (const auto& element : *value.asArray()) {
        std::optional<Value> child = canonicalNode(element);
        if (!child) return std::nullopt;
        elements.push_back(std::move(*child));
      }
      return node("array", Value(std::move(elements)));
    }
    case Kind::Boolean: return node("boolean", Value(*value.asBoolean()));
    case Kind::Real: return node("real", Value(bitPattern(value.asReal()->value)));
    case Kind::Integer: return node("integer", Value(value.asInteger()->decimal()));
    case Kind::String: return node("string", Value(*value.asString()));
    case Kind::Data: return node("data", Value(*value.asData()));
    case Kind::Date: return node("date", Value(bitPattern(value.asDate()->secondsSince2001)));
    case Kind::Uid: break;
  }
  return std::nullopt;
}

struct Canonicalized {
  Value parsed;
  std::vector<uint8_t> canonical;
};

std::optional<Canonicalized> canonicalize(std::span<const uint8_t> data) {
  if (data.empty() || data.size() > kCanonicalPropertyListMaxBytes) return std::nullopt;
  try {
    // Binary or XML only: the reader refuses the old text format and anything else.
    Value parsed = plist::read(data, canonicalReadLimits());
    if (!withinCountAndDepth(parsed)) return std::nullopt;
    std::optional<Value> tree = canonicalNode(parsed);
    if (!tree) return std::nullopt;
    std::vector<uint8_t> canonical = plist::writeXml(*tree);
    return Canonicalized{std::move(parsed), std::move(canonical)};
  } catch (const plist::PlistError&) {
    // The reader's refusals, and text that the XML form cannot carry.
    return std::nullopt;
  }
}

// Every refusal of the throwing forms is invalidState.
template <class T>
T orInvalidState(std::optional<T> checked) {
  if (!checked) throw ApplyRecoveryError::invalidState();
  return std::move(*checked);
}

}  // namespace

std::optional<std::vector<uint8_t>> tryCanonicalizePropertyListData(std::span<const uint8_t> data) {
  std::optional<Canonicalized> checked = canonicalize(data);
  if (!checked) return std::nullopt;
  return std::move(checked->canonical);
}

std::optional<std::vector<uint8_t>> tryEncodeCanonicalPropertyList(const Value& value) {
  std::vector<uint8_t> binary;
  try {
    binary = plist::writeBinary(value);
  } catch (const plist::PlistError&) {
    return std::nullopt;
  }
  return tryCanonicalizePropertyListData(binary);
}

std::optional<Value> tryReadCheckedPropertyList(std::span<const uint8_t> data) {
  std::optional<Canonicalized> checked = canonicalize(data);
  if (!checked) return std::nullopt;
  return std::move(checked->parsed);
}

std::vector<uint8_t> canonicalizePropertyListData(std::span<const uint8_t> data) {
  return orInvalidState(tryCanonicalizePropertyListData(data));
}

std::vector<uint8_t> encodeCanonicalPropertyList(const Value& value) {
  return orInvalidState(tryEncodeCanonicalPropertyList(value));
}

Value readCheckedPropertyList(std::span<const uint8_t> data) {
  return orInvalidState(tryReadCheckedPropertyList(data));
}

bool AcquisitionProvenance::matchesDeviceIdentifier(std::string_view identifier, bool requiringIdentifier) const {
  if (captureMetadata.empty()) return !requiringIdentifier;
  const Value metadata = readCheckedPropertyList(captureMetadata);
  const auto* dictionary = metadata.asDictionary();
  if (!dictionary) return false;
  const Value* recorded = dictionary->find("UniqueDeviceID");
  if (!recorded) return !requiringIdentifier;
  const std::string* text = recorded->asString();
  if (!text || text->empty()) return false;
  if (text::trimWhitespaceAndNewlines(*text) != *text) return false;
  return text::caseInsensitiveEqual(*text, identifier);
}

}  // namespace tessaloom::model
