#include "TessaloomLayout/model/CanonicalPropertyList.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "TessaloomLayout/model/AcquisitionProvenance.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "platform/plist/PlistCodec.h"
#include "platform/plist/XmlPlistStream.h"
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

// Counts every value (keys excluded) and checks every depth without recursion; none for a
// value past the bounds or holding a UID, which has no canonical form.
std::optional<size_t> countWithinBounds(const Value& root) {
  std::vector<std::pair<const Value*, size_t>> stack{{&root, 0}};
  size_t count = 0;
  while (!stack.empty()) {
    auto [value, depth] = stack.back();
    stack.pop_back();
    if (count >= kCanonicalPropertyListMaxValues || depth > kCanonicalPropertyListMaxDepth) return std::nullopt;
    if (const auto* dictionary = value->asDictionary()) {
      for (const auto& [key, child] : *dictionary) stack.emplace_back(&child, depth + 1);
    } else if (const auto* array = value->asArray()) {
      for (const auto& child : *array) stack.emplace_back(&child, depth + 1);
    } else if (value->kind() == Kind::Uid) {
      return std::nullopt;
    }
    ++count;
  }
  return count;
}

std::string bitPattern(double value) { return std::to_string(std::bit_cast<uint64_t>(value)); }

// Text is written as text where the XML form can carry it, and otherwise as the data of
// its UTF-8 bytes: a text node or a dictionary key normally holds text, so the data form
// stands for the same text and cannot be mistaken for anything else. Strings that XML can
// carry keep the form they always had.
void writeText(plist::XmlPlistStream& out, size_t level, std::string_view text) {
  if (out.string(level, text)) return;
  out.data(level, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void writeTypeName(plist::XmlPlistStream& out, size_t level, std::string_view name) {
  [[maybe_unused]] const bool written = out.string(level, name);
}

// Writes the node of `value` at `level` straight into the document, exactly as the XML
// writer writes the node's tree: a two-element array of the type name and the payload.
// Recursion is bounded by the depth check that runs first. False for a UID, which has no
// canonical form.
bool writeNode(plist::XmlPlistStream& out, const Value& value, size_t level) {
  out.beginArray(level);
  const size_t inner = level + 1;
  switch (value.kind()) {
    case Kind::Dictionary: {
      writeTypeName(out, inner, "dictionary");
      const auto& entries = value.asDictionary()->entries();
      if (entries.empty()) {
        out.emptyArray(inner);
        break;
      }
      std::vector<const plist::Dictionary::Entry*> sorted;
      sorted.reserve(entries.size());
      for (const auto& entry : entries) sorted.push_back(&entry);
      std::sort(sorted.begin(), sorted.end(),
                [](const auto* a, const auto* b) { return text::codePointLess(a->first, b->first); });
      out.beginArray(inner);
      for (const auto* entry : sorted) {
        out.beginArray(inner + 1);
        writeText(out, inner + 2, entry->first);
        if (!writeNode(out, entry->second, inner + 2)) return false;
        out.endArray(inner + 1);
      }
      out.endArray(inner);
      break;
    }
    case Kind::Array: {
      writeTypeName(out, inner, "array");
      const Array& elements = *value.asArray();
      if (elements.empty()) {
        out.emptyArray(inner);
        break;
      }
      out.beginArray(inner);
      for (const auto& element : elements) {
        if (!writeNode(out, element, inner + 1)) return false;
      }
      out.endArray(inner);
      break;
    }
    case Kind::Boolean:
      writeTypeName(out, inner, "boolean");
      out.boolean(inner, *value.asBoolean());
      break;
    case Kind::Real:
      writeTypeName(out, inner, "real");
      writeText(out, inner, bitPattern(value.asReal()->value));
      break;
    case Kind::Integer:
      writeTypeName(out, inner, "integer");
      writeText(out, inner, value.asInteger()->decimal());
      break;
    case Kind::String:
      writeTypeName(out, inner, "string");
      writeText(out, inner, *value.asString());
      break;
    case Kind::Data:
      writeTypeName(out, inner, "data");
      out.data(inner, *value.asData());
      break;
    case Kind::Date:
      writeTypeName(out, inner, "date");
      writeText(out, inner, bitPattern(value.asDate()->secondsSince2001));
      break;
    case Kind::Uid: return false;
  }
  out.endArray(level);
  return true;
}

// The check of a property list's bytes: binary or XML only (the reader refuses the old
// text format and anything else), within the size, value and depth bounds, no UID.
std::optional<Value> checkedParse(std::span<const uint8_t> data) {
  if (data.empty() || data.size() > kCanonicalPropertyListMaxBytes) return std::nullopt;
  try {
    Value parsed = plist::read(data, canonicalReadLimits());
    if (!countWithinBounds(parsed)) return std::nullopt;
    return parsed;
  } catch (const plist::PlistError&) {
    // The reader's refusals.
    return std::nullopt;
  }
}

// The canonical document of a value that passed the bounds, sized up front from
// `expectedBytes`.
std::vector<uint8_t> canonicalDocument(const Value& value, size_t expectedBytes) {
  plist::XmlPlistStream out(expectedBytes);
  [[maybe_unused]] const bool written = writeNode(out, value, 0);  // no UID: checked before
  return out.finish();
}

// The canonical document is some five times a small binary input, and about twice a
// large one made mostly of text.
size_t expectedDocumentBytes(size_t inputBytes) { return std::min(8 * inputBytes, 2 * inputBytes + 8 * 1024 * 1024); }

// Every refusal of the throwing forms is invalidState.
template <class T>
T orInvalidState(std::optional<T> checked) {
  if (!checked) throw ApplyRecoveryError::invalidState();
  return std::move(*checked);
}

}  // namespace

std::optional<std::vector<uint8_t>> tryCanonicalizePropertyListData(std::span<const uint8_t> data) {
  std::optional<Value> parsed = checkedParse(data);
  if (!parsed) return std::nullopt;
  return canonicalDocument(*parsed, expectedDocumentBytes(data.size()));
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

std::optional<Value> tryReadCheckedPropertyList(std::span<const uint8_t> data) { return checkedParse(data); }

std::vector<uint8_t> canonicalizeCheckedPropertyList(const Value& value) {
  std::optional<size_t> count = countWithinBounds(value);
  if (!count) throw ApplyRecoveryError::invalidState();
  // Some 150 bytes of canonical document per value on an icon state.
  return canonicalDocument(value, std::min(*count * 160, 2 * kCanonicalPropertyListMaxBytes));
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

bool canonicalPropertyListDataEqual(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return canonicalizePropertyListData(a) == canonicalizePropertyListData(b);
}

}  // namespace tessaloom::model
