#include "TessaloomLayout/model/CanonicalPropertyList.h"

#include <algorithm>
#include <bit>
#include <charconv>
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

// The lines of the canonical document, as the XML stream writes them at level n: n tabs,
// then the element.
constexpr size_t kBeginArrayLine = 8;  // <array>
constexpr size_t kEndArrayLine = 9;    // </array>
constexpr size_t kEmptyArrayLine = 9;  // <array/>
constexpr size_t kStringTags = 18;     // <string></string>
constexpr size_t kDataTags = 14;       // <data></data>
constexpr size_t kTrueLine = 8;        // <true/>
constexpr size_t kFalseLine = 9;       // <false/>

// The decimal text of a number, without a heap allocation.
class Decimal {
 public:
  explicit Decimal(uint64_t value) { end_ = std::to_chars(digits_, digits_ + sizeof digits_, value).ptr; }
  explicit Decimal(const plist::Integer& value) {
    end_ = value.isUnsigned ? std::to_chars(digits_, digits_ + sizeof digits_, static_cast<uint64_t>(value.bits)).ptr
                            : std::to_chars(digits_, digits_ + sizeof digits_, value.bits).ptr;
  }
  std::string_view text() const { return std::string_view(digits_, static_cast<size_t>(end_ - digits_)); }

 private:
  char digits_[24];
  char* end_;
};

// Reals and dates are written as the bits of their double.
Decimal bitPattern(double value) { return Decimal(std::bit_cast<uint64_t>(value)); }

// The length of Decimal's text, without writing it.
size_t decimalSize(uint64_t value) {
  size_t digits = 1;
  for (uint64_t power = 10; digits < 20 && value >= power; power *= 10) ++digits;
  return digits;
}
size_t decimalSize(const plist::Integer& value) {
  if (!value.isNegative()) return decimalSize(static_cast<uint64_t>(value.bits));
  return 1 + decimalSize(0 - static_cast<uint64_t>(value.bits));
}
size_t bitPatternSize(double value) { return decimalSize(std::bit_cast<uint64_t>(value)); }

size_t base64Size(size_t bytes) { return (bytes + 2) / 3 * 4; }

// The length of the line writeText (below) writes for `text` that XML carries as it is,
// which is nearly all text of an icon state. Text with characters to escape, or written as
// data, makes a longer line; the document then grows once. Looking at every byte here
// would cost more than that.
size_t textLineSize(size_t level, std::string_view text) { return level + kStringTags + text.size(); }

size_t typeNameLineSize(size_t level, std::string_view name) { return level + kStringTags + name.size(); }

// The length of a node's lines at `level` without its children's nodes, and the level at
// which those nodes stand.
struct NodeShape {
  size_t bytes = 0;
  size_t childLevel = 0;
};

NodeShape nodeShape(const Value& value, size_t level) {
  const size_t inner = level + 1;
  NodeShape shape{level + kBeginArrayLine + level + kEndArrayLine, 0};
  const auto emptyOrOpen = [&](bool empty) {
    return empty ? inner + kEmptyArrayLine : inner + kBeginArrayLine + inner + kEndArrayLine;
  };
  switch (value.kind()) {
    case Kind::Dictionary: {
      const auto& dictionary = *value.asDictionary();
      shape.bytes += typeNameLineSize(inner, "dictionary") + emptyOrOpen(dictionary.empty());
      const size_t pairLevel = inner + 1;
      for (const auto& [key, child] : dictionary) {
        shape.bytes += pairLevel + kBeginArrayLine + pairLevel + kEndArrayLine + textLineSize(pairLevel + 1, key);
      }
      shape.childLevel = pairLevel + 1;
      break;
    }
    case Kind::Array:
      shape.bytes += typeNameLineSize(inner, "array") + emptyOrOpen(value.asArray()->empty());
      shape.childLevel = inner + 1;
      break;
    case Kind::Boolean:
      shape.bytes += typeNameLineSize(inner, "boolean") + inner + (*value.asBoolean() ? kTrueLine : kFalseLine);
      break;
    case Kind::Real:
      shape.bytes += typeNameLineSize(inner, "real") + inner + kStringTags + bitPatternSize(value.asReal()->value);
      break;
    case Kind::Integer:
      shape.bytes += typeNameLineSize(inner, "integer") + inner + kStringTags + decimalSize(*value.asInteger());
      break;
    case Kind::String: shape.bytes += typeNameLineSize(inner, "string") + textLineSize(inner, *value.asString()); break;
    case Kind::Data:
      shape.bytes += typeNameLineSize(inner, "data") + inner + kDataTags + base64Size(value.asData()->size());
      break;
    case Kind::Date:
      shape.bytes +=
          typeNameLineSize(inner, "date") + inner + kStringTags + bitPatternSize(value.asDate()->secondsSince2001);
      break;
    case Kind::Uid: break;
  }
  return shape;
}

// What the walk below learns of a value within the bounds.
struct Walked {
  size_t values = 0;
  // The size of the canonical document without the XML frame, when asked for: exact
  // unless some text is escaped or written as data.
  size_t nodeBytes = 0;
};

// Counts every value (keys excluded) and checks every depth without recursion, and, when
// `measure` is set, adds up the size of the canonical document so that it is written into
// one buffer made for it; none for a value past the bounds or holding a UID, which
// has no canonical form.
std::optional<Walked> walkWithinBounds(const Value& root, bool measure) {
  struct Pending {
    const Value* value;
    size_t depth;
    size_t level;
  };
  std::vector<Pending> stack{{&root, 0, 0}};
  Walked walked;
  while (!stack.empty()) {
    const Pending pending = stack.back();
    stack.pop_back();
    if (walked.values >= kCanonicalPropertyListMaxValues || pending.depth > kCanonicalPropertyListMaxDepth) {
      return std::nullopt;
    }
    const Value& value = *pending.value;
    if (value.kind() == Kind::Uid) return std::nullopt;
    const NodeShape shape = measure ? nodeShape(value, pending.level) : NodeShape{};
    walked.nodeBytes += shape.bytes;
    if (const auto* dictionary = value.asDictionary()) {
      for (const auto& [key, child] : *dictionary) stack.push_back({&child, pending.depth + 1, shape.childLevel});
    } else if (const auto* array = value.asArray()) {
      for (const auto& child : *array) stack.push_back({&child, pending.depth + 1, shape.childLevel});
    }
    ++walked.values;
  }
  return walked;
}

// The bytes of the XML frame around the root node: the declaration, the document type
// and the plist element.
size_t documentFrameBytes() {
  static const size_t bytes = plist::XmlPlistStream().finish().size();
  return bytes;
}

// Writes the canonical document, node by node, straight from the value.
class CanonicalWriter {
 public:
  explicit CanonicalWriter(size_t documentBytes) : out_(documentBytes) {}

  // Writes the node of `value` at `level` exactly as the XML writer writes the node's tree:
  // a two-element array of the type name and the payload. Recursion is bounded by the
  // depth check that runs first. False for a UID, which has no canonical form.
  bool node(const Value& value, size_t level) {
    out_.beginArray(level);
    const size_t inner = level + 1;
    switch (value.kind()) {
      case Kind::Dictionary: {
        typeName(inner, "dictionary");
        const auto& entries = value.asDictionary()->entries();
        if (entries.empty()) {
          out_.emptyArray(inner);
          break;
        }
        // The entries in key order, at the end of the one list that every dictionary
        // being written shares; nested dictionaries add theirs after these.
        const size_t first = order_.size();
        for (const auto& entry : entries) order_.push_back(&entry);
        const auto begin = order_.begin() + static_cast<std::ptrdiff_t>(first);
        const auto keyLess = [](const Entry* a, const Entry* b) { return text::codePointLess(a->first, b->first); };
        if (!std::is_sorted(begin, order_.end(), keyLess)) std::sort(begin, order_.end(), keyLess);
        out_.beginArray(inner);
        for (size_t i = first; i < first + entries.size(); ++i) {
          const Entry& entry = *order_[i];
          out_.beginArray(inner + 1);
          writeText(inner + 2, entry.first);
          if (!node(entry.second, inner + 2)) return false;
          out_.endArray(inner + 1);
        }
        order_.resize(first);
        out_.endArray(inner);
        break;
      }
      case Kind::Array: {
        typeName(inner, "array");
        const Array& elements = *value.asArray();
        if (elements.empty()) {
          out_.emptyArray(inner);
          break;
        }
        out_.beginArray(inner);
        for (const auto& element : elements) {
          if (!node(element, inner + 1)) return false;
        }
        out_.endArray(inner);
        break;
      }
      case Kind::Boolean:
        typeName(inner, "boolean");
        out_.boolean(inner, *value.asBoolean());
        break;
      case Kind::Real:
        typeName(inner, "real");
        writeText(inner, bitPattern(value.asReal()->value).text());
        break;
      case Kind::Integer:
        typeName(inner, "integer");
        writeText(inner, Decimal(*value.asInteger()).text());
        break;
      case Kind::String:
        typeName(inner, "string");
        writeText(inner, *value.asString());
        break;
      case Kind::Data:
        typeName(inner, "data");
        out_.data(inner, *value.asData());
        break;
      case Kind::Date:
        typeName(inner, "date");
        writeText(inner, bitPattern(value.asDate()->secondsSince2001).text());
        break;
      case Kind::Uid: return false;
    }
    out_.endArray(level);
    return true;
  }

  std::vector<uint8_t> finish() { return out_.finish(); }

 private:
  using Entry = plist::Dictionary::Entry;

  // Text is written as text where the XML form can carry it, and otherwise as the data of
  // its UTF-8 bytes: a text node or a dictionary key normally holds text, so the data form
  // stands for the same text and cannot be mistaken for anything else. Strings that XML
  // can carry keep the form they always had.
  void writeText(size_t level, std::string_view text) {
    if (out_.string(level, text)) return;
    out_.data(level, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }

  void typeName(size_t level, std::string_view name) { [[maybe_unused]] const bool written = out_.string(level, name); }

  plist::XmlPlistStream out_;
  std::vector<const Entry*> order_;
};

// The check of a property list's bytes: binary or XML only (the reader refuses the old
// text format and anything else), within the size, value and depth bounds, no UID.
std::optional<Value> checkedParse(std::span<const uint8_t> data) {
  if (data.empty() || data.size() > kCanonicalPropertyListMaxBytes) return std::nullopt;
  try {
    Value parsed = plist::read(data, canonicalReadLimits());
    if (!walkWithinBounds(parsed, false)) return std::nullopt;
    return parsed;
  } catch (const plist::PlistError&) {
    // The reader's refusals.
    return std::nullopt;
  }
}

// The canonical document of a value, or none past the bounds. The whole value is walked
// and checked before any of the document is written, which then goes into one buffer of
// its size.
std::optional<std::vector<uint8_t>> canonicalDocument(const Value& value) {
  const std::optional<Walked> walked = walkWithinBounds(value, true);
  if (!walked) return std::nullopt;
  const size_t documentBytes = documentFrameBytes() + walked->nodeBytes;
  CanonicalWriter writer(documentBytes);
  [[maybe_unused]] const bool written = writer.node(value, 0);  // no UID: checked before
  return writer.finish();
}

// Every refusal of the throwing forms is invalidState.
template <class T>
T orInvalidState(std::optional<T> checked) {
  if (!checked) throw ApplyRecoveryError::invalidState();
  return std::move(*checked);
}

}  // namespace

std::optional<std::vector<uint8_t>> tryCanonicalizePropertyListData(std::span<const uint8_t> data) {
  if (data.empty() || data.size() > kCanonicalPropertyListMaxBytes) return std::nullopt;
  try {
    return canonicalDocument(plist::read(data, canonicalReadLimits()));
  } catch (const plist::PlistError&) {
    // The reader's refusals.
    return std::nullopt;
  }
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
  return orInvalidState(canonicalDocument(value));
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
