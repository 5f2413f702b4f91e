#include "agent-protocol/JSONValue.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <nlohmann/json.hpp>

namespace tessaloom::agent {

namespace {

constexpr double kTwoPow53 = 9007199254740992.0;
constexpr double kTwoPow63 = 9223372036854775808.0;

// Asks for transparent huge pages over the whole 2 MiB pages inside a large buffer, so that
// filling it faults once per 2 MiB rather than once per 4 KiB. Only advice: where the
// system ignores it nothing changes.
void adviseHugePages(void* data, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  if (bytes < 4 * kHugePage) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

// Builds a JSONValue from nlohmann's SAX events with an explicit stack, so decoding does
// not recurse and no nlohmann tree is ever built. The elements of every open array wait on
// one shared stack, innermost array last; a closed array takes its elements off the top
// into a vector of exactly their number. The members of an open object go straight into
// its map, in text order, so a repeated key keeps its first spelling and its last value.
class ValueBuilder {
 public:
  using json = nlohmann::json;

  // The stack never holds more than n / 2 elements of a text of n bytes: each element takes
  // a byte, and a second one for the comma after it or, for the latest element of an open
  // array, for that array's opening bracket.
  explicit ValueBuilder(size_t textBytes) : maxElements_(textBytes / 2 + 1) {}

  bool null() { return add(JSONValue()); }
  bool boolean(bool value) { return add(JSONValue(value)); }
  bool number_integer(json::number_integer_t value) { return add(JSONValue(static_cast<double>(value))); }
  bool number_unsigned(json::number_unsigned_t value) { return add(JSONValue(static_cast<double>(value))); }
  bool number_float(json::number_float_t value, const json::string_t&) {
    if (!std::isfinite(value)) return fail("number out of range");
    return add(JSONValue(value));
  }
  bool string(json::string_t& value) { return add(JSONValue(std::move(value))); }
  bool binary(json::binary_t&) { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) {
    frames_.push_back(Frame{true, 0, {}, {}});
    return true;
  }
  bool key(json::string_t& key) {
    frames_.back().key = std::move(key);
    return true;
  }
  bool end_object() {
    JSONObject members = std::move(frames_.back().object);
    frames_.pop_back();
    return add(JSONValue(std::move(members)));
  }
  bool start_array(std::size_t) {
    frames_.push_back(Frame{false, elements_.size(), {}, {}});
    return true;
  }
  bool end_array() {
    const size_t first = frames_.back().firstElement;
    frames_.pop_back();
    JSONArray array;
    if (first == 0 && elements_.size() >= kAdoptedElements && elements_.size() >= elements_.capacity() / 2) {
      // A long array with nothing beneath it that fills most of the stack takes the stack
      // itself rather than a copy.
      array.swap(elements_);
    } else {
      const auto begin = elements_.begin() + static_cast<std::ptrdiff_t>(first);
      moveInto(array, begin, elements_.end());
      elements_.erase(begin, elements_.end());
    }
    return add(JSONValue(std::move(array)));
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    return fail(error.what());
  }

  JSONValue takeResult() { return std::move(result_); }
  const std::string& error() const { return error_; }

 private:
  // Elements from which a top array adopts the element stack (256 KiB of values).
  static constexpr size_t kAdoptedElements = 32768;
  // Capacity from which the element stack grows here (4 MiB of values), by moveInto so that
  // its new room can be advised for huge pages; below, push_back grows it.
  static constexpr size_t kLargeStackElements = 524288;

  struct Frame {
    bool isObject;
    size_t firstElement;  // an array's first element on the element stack
    JSONObject object;
    std::string key;
  };

  bool add(JSONValue value) {
    if (frames_.empty()) {
      result_ = std::move(value);
    } else if (Frame& top = frames_.back(); top.isObject) {
      top.object.insert_or_assign(std::move(top.key), std::move(value));
    } else {
      if (elements_.size() == elements_.capacity() && elements_.capacity() >= kLargeStackElements) {
        // A large stack grows fourfold, up to the most elements the text can hold, so that
        // less is copied and touched on the way.
        size_t room = std::min(4 * elements_.capacity(), maxElements_);
        if (room <= elements_.capacity()) room = 2 * elements_.capacity();  // not reached: see maxElements_
        JSONArray grown;
        moveInto(grown, elements_.begin(), elements_.end(), room);
        elements_.swap(grown);
      }
      elements_.push_back(std::move(value));
    }
    return true;
  }

  // Moves [begin, end) into the empty `array`, with room for `room` elements (at least the
  // moved ones). Large room is advised for huge pages before anything is written to it.
  static void moveInto(JSONArray& array, JSONArray::iterator begin, JSONArray::iterator end, size_t room = 0) {
    array.reserve(std::max(room, static_cast<size_t>(end - begin)));
    adviseHugePages(array.data(), array.capacity() * sizeof(JSONValue));
    array.insert(array.end(), std::make_move_iterator(begin), std::make_move_iterator(end));
  }

  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  const size_t maxElements_;
  std::vector<Frame> frames_;
  JSONArray elements_;
  JSONValue result_;
  std::string error_;
};

JSONValue decode(std::string_view bytes) {
  // The reader takes a zero byte for the end of its input, which would let trailing bytes
  // through; a zero byte is never valid JSON (inside a string it would be a raw control
  // character), so refuse it here.
  if (!bytes.empty() && std::memchr(bytes.data(), 0, bytes.size()) != nullptr) {
    throw JSONDecodeError(JSONDecodeError::Case::invalidJSON, "zero byte in JSON text");
  }
  ValueBuilder builder(bytes.size());
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(bytes.data(), bytes.data() + bytes.size(), &builder,
                                   nlohmann::json::input_format_t::json, true, false);
  } catch (const nlohmann::json::exception& error) {
    throw JSONDecodeError(JSONDecodeError::Case::invalidJSON, error.what());
  }
  if (!ok) {
    throw JSONDecodeError(JSONDecodeError::Case::invalidJSON,
                          builder.error().empty() ? "invalid JSON" : builder.error());
  }
  return builder.takeResult();
}

// Which bytes a string cannot hold as they are: 1 for the quotation mark, the reverse
// solidus and the control characters, 2 for the solidus (escaped only when asked).
constexpr std::array<uint8_t, 256> makeEscapeClasses() {
  std::array<uint8_t, 256> classes{};
  for (size_t c = 0; c < 0x20; ++c) classes[c] = 1;
  classes['"'] = 1;
  classes['\\'] = 1;
  classes['/'] = 2;
  return classes;
}
constexpr std::array<uint8_t, 256> kEscapeClasses = makeEscapeClasses();

// Control characters with a two-byte escape.
constexpr bool isShortEscape(unsigned char c) { return c == '\n' || c == '\r' || c == '\t' || c == '\b' || c == '\f'; }

// Appends to a string through a raw pointer: the string is grown ahead of the writing (its
// size is the room), and cut to what was written at the end. On a throw the string is left
// as it was.
class JSONWriter {
 public:
  JSONWriter(std::string& out, JSONWriteOptions options)
      : out_(out), originalSize_(out.size()), length_(out.size()), options_(options) {}
  ~JSONWriter() { out_.resize(finished_ ? length_ : originalSize_); }
  JSONWriter(const JSONWriter&) = delete;
  JSONWriter& operator=(const JSONWriter&) = delete;

  void write(const JSONValue& value) {
    // Measured first, so that the text is written into one buffer of its exact size: a large
    // text grown by doubling would be copied, and fresh memory touched, several times over.
    reserve(measure(value));
    writeValue(value, 0);
    finished_ = true;
  }

 private:
  // Room for `bytes` more bytes at data() + length_.
  void reserve(size_t bytes) {
    if (out_.size() - length_ >= bytes) return;
    out_.resize(std::max(length_ + bytes, std::max<size_t>(2 * out_.size(), 256)));
  }
  void put(char c) {
    reserve(1);
    out_[length_++] = c;
  }
  void put(std::string_view text) {
    reserve(text.size());
    std::memcpy(out_.data() + length_, text.data(), text.size());
    length_ += text.size();
  }

  // The written length of a string, quotation marks included: an escaped byte takes two
  // bytes, or six as \u00XX.
  size_t measureString(std::string_view text) const {
    const uint8_t escaped = options_.escapeSolidus ? 2 : 1;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t length = text.size() + 2;
    for (size_t i = 0; i < text.size(); ++i) {
      const uint8_t escapeClass = kEscapeClasses[bytes[i]];
      if (escapeClass != 0 && escapeClass <= escaped) length += bytes[i] < 0x20 && !isShortEscape(bytes[i]) ? 5 : 1;
    }
    return length;
  }

  // The written length of a value. Throws JSONEncodeError for a non-finite number, so that
  // nothing is written.
  size_t measure(const JSONValue& value) const {
    switch (value.kind()) {
      case JSONValue::Kind::boolean: return *value.boolValue() ? 4 : 5;
      case JSONValue::Kind::string: return measureString(*value.stringValue());
      case JSONValue::Kind::number: {
        char buffer[64];
        return formatNumber(*value.numberValue(), buffer);
      }
      case JSONValue::Kind::array: {
        const JSONArray& elements = *value.arrayValue();
        size_t length = 2 + (elements.empty() ? 0 : elements.size() - 1);
        for (const JSONValue& element : elements) length += measure(element);
        return length;
      }
      case JSONValue::Kind::object: {
        const JSONObject& members = *value.objectValue();
        size_t length = 2 + (members.empty() ? 0 : members.size() - 1) + members.size();  // commas and colons
        for (const auto& [key, member] : members) length += measureString(key) + measure(member);
        return length;
      }
      case JSONValue::Kind::null: return 4;
    }
    return 0;
  }

  // Writes the number to `buffer` (64 bytes); its length.
  static size_t formatNumber(double value, char* buffer) {
    if (!std::isfinite(value)) throw JSONEncodeError("A non-finite number cannot be written as JSON.");
    std::to_chars_result result;
    if (std::fabs(value) < kTwoPow53 && value == std::trunc(value)) {
      result = std::to_chars(buffer, buffer + 64, static_cast<int64_t>(value));
    } else {
      result = std::to_chars(buffer, buffer + 64, value);  // shortest round trip
    }
    return static_cast<size_t>(result.ptr - buffer);
  }

  void writeString(std::string_view text) {
    const uint8_t escaped = options_.escapeSolidus ? 2 : 1;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    reserve(measureString(text));
    char* out = out_.data() + length_;
    *out++ = '"';
    size_t runStart = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const uint8_t escapeClass = kEscapeClasses[bytes[i]];
      if (escapeClass == 0 || escapeClass > escaped) continue;
      std::memcpy(out, text.data() + runStart, i - runStart);
      out += i - runStart;
      runStart = i + 1;
      *out++ = '\\';
      switch (const unsigned char c = bytes[i]) {
        case '"': *out++ = '"'; break;
        case '\\': *out++ = '\\'; break;
        case '/': *out++ = '/'; break;
        case '\n': *out++ = 'n'; break;
        case '\r': *out++ = 'r'; break;
        case '\t': *out++ = 't'; break;
        case '\b': *out++ = 'b'; break;
        case '\f': *out++ = 'f'; break;
        default: {
          static constexpr char kHex[] = "0123456789abcdef";
          std::memcpy(out, "u00", 3);
          out[3] = kHex[c >> 4];
          out[4] = kHex[c & 0xF];
          out += 5;
        }
      }
    }
    std::memcpy(out, text.data() + runStart, text.size() - runStart);
    out += text.size() - runStart;
    *out++ = '"';
    length_ = static_cast<size_t>(out - out_.data());
  }

  void writeNumber(double value) {
    char buffer[64];
    put(std::string_view(buffer, formatNumber(value, buffer)));
  }

  void writeMember(const JSONObject::value_type& member, size_t depth, bool first) {
    if (!first) put(',');
    writeString(member.first);
    put(':');
    writeValue(member.second, depth + 1);
  }

  void writeValue(const JSONValue& value, size_t depth) {
    switch (value.kind()) {
      case JSONValue::Kind::boolean: put(*value.boolValue() ? std::string_view("true") : "false"); return;
      case JSONValue::Kind::string: writeString(*value.stringValue()); return;
      case JSONValue::Kind::number: writeNumber(*value.numberValue()); return;
      case JSONValue::Kind::array: {
        put('[');
        bool first = true;
        for (const JSONValue& element : *value.arrayValue()) {
          if (!first) put(',');
          first = false;
          writeValue(element, depth + 1);
        }
        put(']');
        return;
      }
      case JSONValue::Kind::object: {
        const JSONObject& members = *value.objectValue();
        put('{');
        if (!options_.sortKeys) {
          bool first = true;
          for (const auto& member : members) {
            writeMember(member, depth, first);
            first = false;
          }
        } else {
          // One list of members for each depth, kept for the next object at that depth.
          if (sortedMembers_.size() <= depth) sortedMembers_.resize(depth + 1);
          std::vector<const JSONObject::value_type*>& entries = sortedMembers_[depth];
          entries.clear();
          for (const auto& member : members) entries.push_back(&member);
          std::sort(entries.begin(), entries.end(),
                    [](const auto* a, const auto* b) { return text::codePointLess(a->first, b->first); });
          // Writing a member may grow sortedMembers_ (moving this depth's list), so the list
          // is looked up again for each member.
          for (size_t i = 0; i < sortedMembers_[depth].size(); ++i)
            writeMember(*sortedMembers_[depth][i], depth, i == 0);
        }
        put('}');
        return;
      }
      case JSONValue::Kind::null: put("null"); return;
    }
  }

  std::string& out_;
  const size_t originalSize_;
  size_t length_;  // bytes of out_ written
  const JSONWriteOptions options_;
  bool finished_ = false;
  std::vector<std::vector<const JSONObject::value_type*>> sortedMembers_;
};

}  // namespace

struct JSONValue::StringNode : Node {
  explicit StringNode(std::string text) : value(std::move(text)) {}
  const std::string value;
};

struct JSONValue::ArrayNode : Node {
  explicit ArrayNode(JSONArray elements) : value(std::move(elements)) {}
  const JSONArray value;
};

struct JSONValue::ObjectNode : Node {
  explicit ObjectNode(JSONObject members) : value(std::move(members)) {}
  const JSONObject value;
};

static_assert(sizeof(JSONValue) == 8, "a JSON value is one 64-bit word");

uint64_t JSONValue::makeNodeBits(Kind kind, Node* node) {
  const auto address = reinterpret_cast<uintptr_t>(node);
  if ((address & ~kPayloadMask) != 0 || address == 0) {
    // Not reached where user-space addresses have 48 bits (x86-64, arm64).
    std::fputs("JSONValue: a node address does not fit in 48 bits\n", stderr);
    std::abort();
  }
  return boxedBits(kind, address);
}

JSONValue::JSONValue(std::string value) : bits_(makeNodeBits(Kind::string, new StringNode(std::move(value)))) {}

JSONValue::JSONValue(std::string_view value) : JSONValue(std::string(value)) {}

JSONValue::JSONValue(const char* value) : JSONValue(std::string(value)) {}

JSONValue::JSONValue(JSONArray value) : bits_(makeNodeBits(Kind::array, new ArrayNode(std::move(value)))) {}

JSONValue::JSONValue(JSONObject value) : bits_(makeNodeBits(Kind::object, new ObjectNode(std::move(value)))) {}

void JSONValue::release() noexcept {
  Node* const shared = node();
  // The last reference is dropped without a read-modify-write: no other value can gain a
  // reference to a node that only this one refers to.
  if (shared->references.load(std::memory_order_acquire) != 1 &&
      shared->references.fetch_sub(1, std::memory_order_acq_rel) != 1) {
    return;
  }
  switch (kind()) {
    case Kind::string: delete static_cast<StringNode*>(shared); break;
    case Kind::array: delete static_cast<ArrayNode*>(shared); break;
    case Kind::object: delete static_cast<ObjectNode*>(shared); break;
    default: break;
  }
}

bool jsonNestingWithinBound(std::string_view bytes, int64_t maxDepth) {
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  int64_t depth = 0;
  const char* p = begin;
  while (p < end) {
    char c = *p;
    if (c == '"') {
      // Inside a string only an unescaped quotation mark matters: it is escaped exactly when
      // an odd run of reverse solidi stands right before it (the run cannot reach past the
      // opening quotation mark).
      const char* scan = p + 1;
      for (;;) {
        const void* found = std::memchr(scan, '"', static_cast<size_t>(end - scan));
        if (found == nullptr) return true;  // the text ends inside a string
        const char* quote = static_cast<const char*>(found);
        size_t backslashes = 0;
        for (const char* q = quote - 1; *q == '\\'; --q) ++backslashes;
        scan = quote + 1;
        if (backslashes % 2 == 0) break;
      }
      p = scan;
      continue;
    }
    if (c == '[' || c == '{') {
      if (++depth > maxDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
    ++p;
  }
  return true;
}

JSONValue JSONValue::parse(std::string_view bytes, int64_t maxDepth) {
  if (!jsonNestingWithinBound(bytes, maxDepth)) {
    throw JSONDecodeError(JSONDecodeError::Case::nestingTooDeep, std::string(kJSONNestingErrorDescription));
  }
  return decode(bytes);
}

std::string JSONValue::encode(JSONWriteOptions options) const {
  std::string out;
  encode(out, options);
  return out;
}

void JSONValue::encode(std::string& out, JSONWriteOptions options) const { JSONWriter(out, options).write(*this); }

const JSONValue& JSONValue::member(std::string_view key) const {
  static const JSONValue kNull;
  const JSONObject* members = objectValue();
  if (members == nullptr) return kNull;
  auto found = members->find(key);
  return found == members->end() ? kNull : found->second;
}

std::optional<bool> JSONValue::boolValue() const {
  if (bits_ == kFalseBits) return false;
  if (bits_ == kTrueBits) return true;
  return std::nullopt;
}

std::optional<double> JSONValue::numberValue() const {
  if (isBoxed()) return std::nullopt;
  return std::bit_cast<double>(bits_);
}

std::optional<int64_t> JSONValue::intValue() const {
  if (isBoxed()) return std::nullopt;
  const double d = std::bit_cast<double>(bits_);
  if (!(d >= -kTwoPow63 && d < kTwoPow63)) return std::nullopt;  // NaN fails both
  if (d != std::round(d)) return std::nullopt;
  return static_cast<int64_t>(d);
}

const std::string* JSONValue::stringValue() const {
  return kind() == Kind::string ? &static_cast<const StringNode*>(node())->value : nullptr;
}

const JSONArray* JSONValue::arrayValue() const {
  return kind() == Kind::array ? &static_cast<const ArrayNode*>(node())->value : nullptr;
}

const JSONObject* JSONValue::objectValue() const {
  return kind() == Kind::object ? &static_cast<const ObjectNode*>(node())->value : nullptr;
}

bool operator==(const JSONValue& a, const JSONValue& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case JSONValue::Kind::boolean: return *a.boolValue() == *b.boolValue();
    case JSONValue::Kind::string: return text::canonicallyEqual(*a.stringValue(), *b.stringValue());
    case JSONValue::Kind::number: return *a.numberValue() == *b.numberValue();
    case JSONValue::Kind::array: {
      const JSONArray& left = *a.arrayValue();
      const JSONArray& right = *b.arrayValue();
      return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin());
    }
    case JSONValue::Kind::object: {
      const JSONObject& left = *a.objectValue();
      const JSONObject& right = *b.objectValue();
      if (left.size() != right.size()) return false;
      for (const auto& [key, value] : left) {
        auto found = right.find(key);
        if (found == right.end() || !(found->second == value)) return false;
      }
      return true;
    }
    case JSONValue::Kind::null: return true;
  }
  return false;
}

}  // namespace tessaloom::agent
