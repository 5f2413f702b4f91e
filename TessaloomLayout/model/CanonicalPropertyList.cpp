#include "TessaloomLayout/model/CanonicalPropertyList.h"

#include <algorithm>
#include <bit>
#include <string>
#include <utility>

#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/AcquisitionProvenance.h"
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
void checkCountAndDepth(const Value& root) {
  std::vector<std::pair<const Value*, size_t>> stack{{&root, 0}};
  size_t count = 0;
  while (!stack.empty()) {
    auto [value, depth] = stack.back();
    stack.pop_back();
    if (count >= kCanonicalPropertyListMaxValues || depth > kCanonicalPropertyListMaxDepth) {
      throw ApplyRecoveryError::invalidState();
    }
    if (const auto* dictionary = value->asDictionary()) {
      for (const auto& [key, child] : *dictionary) stack.emplace_back(&child, depth + 1);
    } else if (const auto* array = value->asArray()) {
      for (const auto& child : *array) stack.emplace_back(&child, depth + 1);
    }
    ++count;
  }
}

Value node(std::string typeName, Value payload) {
  return Value(Array{Value(std::move(typeName)), std::move(payload)});
}

std::string bitPattern(double value) { return std::to_string(std::bit_cast<uint64_t>(value)); }

// Recursion is bounded by the depth check that runs first.
Value canonicalNode(const Value& value) {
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
      for (const auto* entry : sorted) pairs.emplace_back(Array{Value(entry->first), canonicalNode(entry->second)});
      return node("dictionary", Value(std::move(pairs)));
    }
    case Kind::Array: {
      Array elements;
      elements.reserve(value.asArray()->size());
      for (const auto& element : *value.asArray()) elements.push_back(canonicalNode(element));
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
  throw ApplyRecoveryError::invalidState();
}

struct Canonicalized {
  Value parsed;
  std::vector<uint8_t> canonical;
};

Canonicalized canonicalize(std::span<const uint8_t> data) {
  try {
    if (data.empty() || data.size() > kCanonicalPropertyListMaxBytes) throw ApplyRecoveryError::invalidState();
    // Binary or XML only: the reader refuses the old text format and anything else.
    Value parsed = plist::read(data, canonicalReadLimits());
    checkCountAndDepth(parsed);
    std::vector<uint8_t> canonical = plist::writeXml(canonicalNode(parsed));
    return {std::move(parsed), std::move(canonical)};
  } catch (const ApplyRecoveryError&) {
    throw;
  } catch (...) {
    throw ApplyRecoveryError::invalidState();
  }
}

}  // namespace

std::vector<uint8_t> canonicalizePropertyListData(std::span<const uint8_t> data) {
  return canonicalize(data).canonical;
}

std::vector<uint8_t> encodeCanonicalPropertyList(const Value& value) {
  std::vector<uint8_t> binary;
  try {
    binary = plist::writeBinary(value);
  } catch (const ApplyRecoveryError&) {
    throw;
  } catch (...) {
    throw ApplyRecoveryError::invalidState();
  }
  return canonicalizePropertyListData(binary);
}

Value readCheckedPropertyList(std::span<const uint8_t> data) { return canonicalize(data).parsed; }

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
