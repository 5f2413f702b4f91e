// The JSON value model of the agent protocol and the bounds the socket protocol, the parser
// and the tool schemas share.
//
// A JSONValue is one of six cases: bool, string, number (always a double; there is no
// integer case), array, object and null. Objects are unordered maps whose keys compare by
// canonical equivalence ("é" and "e" + U+0301 are the same key). Values are immutable once
// built; strings, arrays and objects are shared between copies, so copying is cheap.
//
// A value is one 64-bit word, so that an array of numbers costs 8 bytes an element: a
// number is its double's bits (every NaN is kept as the one quiet NaN 0x7FF8000000000000);
// the other cases take the bit patterns that no such double has, negative quiet NaNs,
// 0xFFF8000000000000 | case << 48 | payload, where the payload is the Boolean, or the
// address of a reference-counted node holding the string, array or object (user-space
// addresses fit in 48 bits on the 64-bit platforms the application runs on; makeNodeBits
// stops the process should one ever not).
#pragma once

#include <atomic>
#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/errors/DomainError.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::agent {

namespace AgentProtocolLimits {
// One request line on the agent socket, in bytes without its line feed (34 MiB).
inline constexpr int64_t maxRequestBytes = 35651584;
// One reply line on the agent socket, in bytes without its line feed (8 MiB).
inline constexpr int64_t maxReplyBytes = 8388608;
// Nesting of arrays and objects in every parsed request and reply.
inline constexpr int64_t maxNestingDepth = 64;
// maxLength of free-text string arguments in the tool input schemas.
inline constexpr int64_t maxTextLength = 4096;
// maxLength of identifier and token string arguments in the tool input schemas.
inline constexpr int64_t maxIdentifierLength = 512;
}  // namespace AgentProtocolLimits

class JSONValue;
using JSONArray = std::vector<JSONValue>;
// Keys are compared by canonical equivalence and hashed by their NFC form.
using JSONObject = std::unordered_map<std::string, JSONValue, text::CanonicalHash, text::CanonicalEqual>;

enum class JSONDecodeErrorCase {
  nestingTooDeep,  // refused by the nesting scan before any decoding
  invalidJSON,     // the decoder's own error; its text is not part of the protocol
};

// A text that is not one JSON value, or one nested deeper than the bound.
class JSONDecodeError : public DomainError<JSONDecodeErrorCase> {
 public:
  JSONDecodeError(Case errorCase, const std::string& description) : DomainError(errorCase), description_(description) {}
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::string description_;
};

// The exact description of the nesting refusal.
inline constexpr std::string_view kJSONNestingErrorDescription = "JSON nesting exceeds the protocol bound.";

// A value that cannot be written (it holds a NaN or an infinite number).
class JSONEncodeError : public DomainError<> {
 public:
  explicit JSONEncodeError(std::string description) : description_(std::move(description)) {}
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::string description_;
};

// How a writer lays out objects and the solidus.
struct JSONWriteOptions {
  bool sortKeys = false;       // members sorted by key (code-point order), else map order
  bool escapeSolidus = false;  // "/" written as "\/"

  // The agent socket's line writer: map order, solidus escaped.
  static constexpr JSONWriteOptions agentSocket() { return {false, true}; }
  // The MCP connection's replies: sorted keys, solidus as is.
  static constexpr JSONWriteOptions mcp() { return {true, false}; }
};

class JSONValue {
 public:
  // The six cases, in this order.
  enum class Kind { boolean, string, number, array, object, null };

  JSONValue() noexcept : bits_(kNullBits) {}
  JSONValue(std::nullptr_t) noexcept : bits_(kNullBits) {}
  JSONValue(bool value) noexcept : bits_(value ? kTrueBits : kFalseBits) {}
  JSONValue(double value) noexcept : bits_(numberBits(value)) {}
  // Any integer type becomes a number (the nearest double).
  template <std::integral T>
  requires(!std::same_as<T, bool>) JSONValue(T value)
  noexcept : bits_(numberBits(static_cast<double>(value))) {}
  JSONValue(std::string value);
  JSONValue(std::string_view value);
  JSONValue(const char* value);
  JSONValue(JSONArray value);
  JSONValue(JSONObject value);

  JSONValue(const JSONValue& other) noexcept : bits_(other.bits_) {
    if (holdsNode()) node()->references.fetch_add(1, std::memory_order_relaxed);
  }
  JSONValue(JSONValue&& other) noexcept : bits_(std::exchange(other.bits_, kNullBits)) {}
  JSONValue& operator=(const JSONValue& other) noexcept {
    JSONValue copy(other);
    std::swap(bits_, copy.bits_);
    return *this;
  }
  JSONValue& operator=(JSONValue&& other) noexcept {
    JSONValue moved(std::move(other));
    std::swap(bits_, moved.bits_);
    return *this;
  }
  ~JSONValue() {
    if (holdsNode()) release();
  }

  // A number holding n converted to the nearest double.
  static JSONValue integer(int64_t n) { return JSONValue(static_cast<double>(n)); }

  // Parses one JSON text: the nesting scan over the raw bytes first (more than maxDepth
  // nested arrays and objects throws JSONDecodeError nestingTooDeep with
  // kJSONNestingErrorDescription, before any decoding), then the decode. Any other text
  // that is not exactly one JSON value with optional surrounding white space throws
  // JSONDecodeError invalidJSON. Numbers beyond the double range are refused.
  static JSONValue parse(std::string_view bytes, int64_t maxDepth = AgentProtocolLimits::maxNestingDepth);

  // Writes the value compactly (no white space, no line feed). Throws JSONEncodeError,
  // writing nothing, when the value holds a non-finite number.
  std::string encode(JSONWriteOptions options) const;
  void encode(std::string& out, JSONWriteOptions options) const;  // appends; unchanged on failure

  Kind kind() const { return isBoxed() ? static_cast<Kind>((bits_ >> kKindShift) & kKindMask) : Kind::number; }
  bool isNull() const { return bits_ == kNullBits; }

  // The member's value when this is an object holding the key; null otherwise (an absent
  // member and a null one are not told apart). The reference lives as long as this value.
  const JSONValue& member(std::string_view key) const;

  std::optional<bool> boolValue() const;
  std::optional<double> numberValue() const;
  // The number as a signed 64-bit integer when it is integral (to the nearest integer,
  // halves away from zero) and -2^63 <= d < 2^63; none otherwise.
  std::optional<int64_t> intValue() const;
  // The payload of a string, array or object; nullptr for every other case. The pointer
  // lives as long as this value.
  const std::string* stringValue() const;
  const JSONArray* arrayValue() const;
  const JSONObject* objectValue() const;

  // Different cases are never equal; strings compare by canonical equivalence; numbers by
  // IEEE-754 equality (0 == -0, NaN equals nothing); arrays in order; objects by members.
  friend bool operator==(const JSONValue& a, const JSONValue& b);

 private:
  // The shared part of the nodes that hold a string, an array or an object (their full
  // types live in JSONValue.cpp). A node starts with one reference and is deleted when
  // the last value that refers to it goes.
  struct Node {
    std::atomic<uint64_t> references{1};
  };
  struct StringNode;
  struct ArrayNode;
  struct ObjectNode;

  static constexpr uint64_t kBoxedPrefix = 0xFFF8000000000000;  // sign, exponent and quiet bit set
  static constexpr int kKindShift = 48;
  static constexpr uint64_t kKindMask = 0x7;
  static constexpr uint64_t kPayloadMask = (uint64_t{1} << kKindShift) - 1;
  static constexpr uint64_t kCanonicalNaNBits = 0x7FF8000000000000;

  static constexpr uint64_t boxedBits(Kind kind, uint64_t payload) {
    return kBoxedPrefix | static_cast<uint64_t>(kind) << kKindShift | payload;
  }
  static constexpr uint64_t kNullBits = kBoxedPrefix | static_cast<uint64_t>(Kind::null) << kKindShift;
  static constexpr uint64_t kFalseBits = kBoxedPrefix | static_cast<uint64_t>(Kind::boolean) << kKindShift;
  static constexpr uint64_t kTrueBits = kFalseBits | 1;

  static uint64_t numberBits(double value) noexcept {
    return std::isnan(value) ? kCanonicalNaNBits : std::bit_cast<uint64_t>(value);
  }
  // The word for a freshly made node of a string, array or object.
  static uint64_t makeNodeBits(Kind kind, Node* node);

  bool isBoxed() const { return (bits_ & kBoxedPrefix) == kBoxedPrefix; }
  // Strings, arrays and objects hold a node.
  static constexpr uint64_t kNodeKinds = uint64_t{1} << static_cast<int>(Kind::string) |
                                         uint64_t{1} << static_cast<int>(Kind::array) |
                                         uint64_t{1} << static_cast<int>(Kind::object);
  bool holdsNode() const { return isBoxed() && (kNodeKinds >> ((bits_ >> kKindShift) & kKindMask) & 1) != 0; }
  Node* node() const { return reinterpret_cast<Node*>(static_cast<uintptr_t>(bits_ & kPayloadMask)); }
  void release() noexcept;  // drops this value's reference to its node

  uint64_t bits_;
};

// Scans raw bytes for nesting of arrays and objects outside strings. Returns false as soon
// as the depth exceeds maxDepth. Brackets are not matched; malformed text passes.
bool jsonNestingWithinBound(std::string_view bytes, int64_t maxDepth);

}  // namespace tessaloom::agent
