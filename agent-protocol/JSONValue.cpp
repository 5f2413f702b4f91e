#include "agent-protocol/JSONValue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

namespace tessaloom::agent {

namespace {

constexpr double kTwoPow53 = 9007199254740992.0;
constexpr double kTwoPow63 = 9223372036854775808.0;

// Builds a JSONValue from nlohmann's SAX events with an explicit stack, so decoding does
// not recurse.
class ValueBuilder {
 public:
  using json = nlohmann::json;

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
    stack_.push_back(Frame{true, {}, {}, {}});
    return true;
  }
  bool key(json::string_t& key) {
    stack_.back().key = std::move(key);
    return true;
  }
  bool end_object() {
    JSONObject members = std::move(stack_.back().object);
    stack_.pop_back();
    return add(JSONValue(std::move(members)));
  }
  bool start_array(std::size_t) {
    stack_.push_back(Frame{false, {}, {}, {}});
    return true;
  }
  bool end_array() {
    JSONArray elements = std::move(stack_.back().array);
    stack_.pop_back();
    return add(JSONValue(std::move(elements)));
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    return fail(error.what());
  }

  JSONValue takeResult() { return std::move(result_); }
  const std::string& error() const { return error_; }

 private:
  struct Frame {
    bool isObject;
    JSONArray array;
    JSONObject object;
    std::string key;
  };

  bool add(JSONValue value) {
    if (stack_.empty()) {
      result_ = std::move(value);
    } else if (Frame& top = stack_.back(); top.isObject) {
      top.object.insert_or_assign(std::move(top.key), std::move(value));
    } else {
      top.array.push_back(std::move(value));
    }
    return true;
  }

  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  std::vector<Frame> stack_;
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
  ValueBuilder builder;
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

void writeString(std::string& out, std::string_view text, bool escapeSolidus) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t runStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    const char* escape = nullptr;
    char unicodeEscape[7];
    switch (c) {
      case '"': escape = "\\\""; break;
      case '\\': escape = "\\\\"; break;
      case '\n': escape = "\\n"; break;
      case '\r': escape = "\\r"; break;
      case '\t': escape = "\\t"; break;
      case '\b': escape = "\\b"; break;
      case '\f': escape = "\\f"; break;
      case '/':
        if (escapeSolidus) escape = "\\/";
        break;
      default:
        if (c < 0x20) {
          unicodeEscape[0] = '\\';
          unicodeEscape[1] = 'u';
          unicodeEscape[2] = '0';
          unicodeEscape[3] = '0';
          unicodeEscape[4] = kHex[c >> 4];
          unicodeEscape[5] = kHex[c & 0xF];
          unicodeEscape[6] = '\0';
          escape = unicodeEscape;
        }
    }
    if (escape == nullptr) continue;
    out.append(text.data() + runStart, i - runStart);
    out.append(escape);
    runStart = i + 1;
  }
  out.append(text.data() + runStart, text.size() - runStart);
  out.push_back('"');
}

void writeNumber(std::string& out, double value) {
  if (!std::isfinite(value)) throw JSONEncodeError("A non-finite number cannot be written as JSON.");
  char buffer[64];
  std::to_chars_result result;
  if (std::fabs(value) < kTwoPow53 && value == std::trunc(value)) {
    result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<int64_t>(value));
  } else {
    result = std::to_chars(buffer, buffer + sizeof buffer, value);  // shortest round trip
  }
  out.append(buffer, result.ptr);
}

void writeValue(std::string& out, const JSONValue& value, const JSONWriteOptions& options) {
  switch (value.kind()) {
    case JSONValue::Kind::boolean: out.append(*value.boolValue() ? "true" : "false"); return;
    case JSONValue::Kind::string: writeString(out, *value.stringValue(), options.escapeSolidus); return;
    case JSONValue::Kind::number: writeNumber(out, *value.numberValue()); return;
    case JSONValue::Kind::array: {
      out.push_back('[');
      bool first = true;
      for (const JSONValue& element : *value.arrayValue()) {
        if (!first) out.push_back(',');
        first = false;
        writeValue(out, element, options);
      }
      out.push_back(']');
      return;
    }
    case JSONValue::Kind::object: {
      const JSONObject& members = *value.objectValue();
      std::vector<const JSONObject::value_type*> entries;
      entries.reserve(members.size());
      for (const auto& entry : members) entries.push_back(&entry);
      if (options.sortKeys) {
        std::sort(entries.begin(), entries.end(),
                  [](const auto* a, const auto* b) { return text::codePointLess(a->first, b->first); });
      }
      out.push_back('{');
      bool first = true;
      for (const auto* entry : entries) {
        if (!first) out.push_back(',');
        first = false;
        writeString(out, entry->first, options.escapeSolidus);
        out.push_back(':');
        writeValue(out, entry->second, options);
      }
      out.push_back('}');
      return;
    }
    case JSONValue::Kind::null: out.append("null"); return;
  }
}

}  // namespace

JSONValue::JSONValue(JSONArray value) : storage_(std::make_shared<const JSONArray>(std::move(value))) {}

JSONValue::JSONValue(JSONObject value) : storage_(std::make_shared<const JSONObject>(std::move(value))) {}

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
  writeValue(out, *this, options);
  return out;
}

void JSONValue::encode(std::string& out, JSONWriteOptions options) const {
  const size_t originalSize = out.size();
  try {
    writeValue(out, *this, options);
  } catch (...) {
    out.resize(originalSize);
    throw;
  }
}

const JSONValue& JSONValue::member(std::string_view key) const {
  static const JSONValue kNull;
  const JSONObject* members = objectValue();
  if (members == nullptr) return kNull;
  auto found = members->find(key);
  return found == members->end() ? kNull : found->second;
}

std::optional<bool> JSONValue::boolValue() const {
  if (const bool* value = std::get_if<bool>(&storage_)) return *value;
  return std::nullopt;
}

std::optional<double> JSONValue::numberValue() const {
  if (const double* value = std::get_if<double>(&storage_)) return *value;
  return std::nullopt;
}

std::optional<int64_t> JSONValue::intValue() const {
  const double* value = std::get_if<double>(&storage_);
  if (value == nullptr) return std::nullopt;
  const double d = *value;
  if (!(d >= -kTwoPow63 && d < kTwoPow63)) return std::nullopt;  // NaN fails both
  if (d != std::round(d)) return std::nullopt;
  return static_cast<int64_t>(d);
}

const std::string* JSONValue::stringValue() const { return std::get_if<std::string>(&storage_); }

const JSONArray* JSONValue::arrayValue() const {
  const auto* array = std::get_if<std::shared_ptr<const JSONArray>>(&storage_);
  return array == nullptr ? nullptr : array->get();
}

const JSONObject* JSONValue::objectValue() const {
  const auto* object = std::get_if<std::shared_ptr<const JSONObject>>(&storage_);
  return object == nullptr ? nullptr : object->get();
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
