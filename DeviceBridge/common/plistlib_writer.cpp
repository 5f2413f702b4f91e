// Writing property lists byte for byte as the interpreter's property-list module does.
//
// Binary: the module's object table. Objects are numbered depth first (a dictionary's
// keys before its values); equal scalars (strings, data, integers, booleans, reals,
// dates, each compared within its own kind) are written once and referenced from every
// place, while containers and keyed-archive identifiers are written at each place.
// Reals compare as numbers here, so 0.0 and -0.0 share the first one written and a NaN
// is never shared. Integers take 1, 2, 4 or 8 bytes (negative ones always 8, those
// above INT64_MAX 16), reals always 8, strings are ASCII or UTF-16BE, and the offset and
// reference widths are the smallest that fit.
//
// XML: the module's header, one tab per level below the root, text escaped as it
// escapes it (carriage returns become line feeds; &, < and > become entities),
// reals as the interpreter prints them, dates in whole seconds, data in Base64 lines
// whose length depends on the indentation. Text holding control characters other than
// tab, line feed and carriage return is refused, and so are keyed-archive identifiers.
//
// The value model has no null, so the null the module refuses can never reach a writer.
// Nesting deeper than MAX_WRITE_DEPTH is refused, as the interpreter's own recursion
// limit refuses it.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/common/python_datetime.h"
#include "platform/crypto/Base64.h"
#include "platform/text/Utf16.h"

namespace tessaloom::common::plistlib {
namespace {

constexpr size_t MAX_WRITE_DEPTH = 512;

void check_depth(size_t depth) {
  if (depth > MAX_WRITE_DEPTH) throw PlistlibError("nesting too deep to write");
}

int64_t date_microseconds(const plist::Date& date) {
  const auto micros = python_datetime::microseconds_from_seconds(date.secondsSince2001);
  if (!micros) throw PlistlibError("date outside the years 1 to 9999");
  return *micros;
}

void require_utf8(std::string_view s) {
  if (!text::isValidUtf8(s)) throw PlistlibError("text is not valid UTF-8");
}

// The entry order of a dictionary: sorted by key (code point order) or as stored.
std::vector<size_t> entry_order(const plist::Dictionary& dict, bool sortKeys) {
  std::vector<size_t> order(dict.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (sortKeys) {
    const auto& entries = dict.entries();
    // Byte order of UTF-8 is code point order.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return entries[a].first < entries[b].first; });
  }
  return order;
}

// ---- Binary ----------------------------------------------------------------------

size_t count_to_size(uint64_t count) {
  if (count < (uint64_t{1} << 8)) return 1;
  if (count < (uint64_t{1} << 16)) return 2;
  if (count < (uint64_t{1} << 32)) return 4;
  return 8;
}

void put_big_endian(std::vector<uint8_t>& out, uint64_t v, size_t width) {
  for (size_t i = width; i-- > 0;) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

class BinaryWriter {
 public:
  explicit BinaryWriter(bool sortKeys) : sortKeys_(sortKeys) {}

  std::vector<uint8_t> write(const plist::Value& root) {
    flatten(root, 0);
    const size_t count = objects_.size();
    refSize_ = count_to_size(count);
    out_.assign({'b', 'p', 'l', 'i', 's', 't', '0', '0'});
    std::vector<uint64_t> offsets(count);
    for (size_t i = 0; i < count; ++i) {
      offsets[i] = out_.size();
      write_object(objects_[i]);
    }
    const uint64_t tableOffset = out_.size();
    const size_t offsetSize = count_to_size(tableOffset);
    for (uint64_t offset : offsets) put_big_endian(out_, offset, offsetSize);
    out_.insert(out_.end(), 6, 0);
    out_.push_back(static_cast<uint8_t>(offsetSize));
    out_.push_back(static_cast<uint8_t>(refSize_));
    put_big_endian(out_, count, 8);
    put_big_endian(out_, 0, 8);  // the root is always the first object
    put_big_endian(out_, tableOffset, 8);
    return std::move(out_);
  }

 private:
  // An object of the table: a value, or a dictionary key. A container keeps the numbers
  // of what it references (a dictionary: its keys, then its values).
  struct Object {
    const plist::Value* value = nullptr;
    const std::string* key = nullptr;
    std::vector<size_t> refs;
  };

  // The table number of an equal scalar already listed; none for containers, UIDs and
  // NaN, which are listed at each place.
  size_t* shared_slot(const plist::Value& value) {
    switch (value.kind()) {
      case plist::Kind::Boolean: return &booleans_[*value.asBoolean() ? 1 : 0];
      case plist::Kind::Integer: {
        const plist::Integer& i = *value.asInteger();
        return &integers_.try_emplace({i.bits, i.isUnsigned}, kNone).first->second;
      }
      case plist::Kind::Real: {
        const double v = value.asReal()->value;
        if (std::isnan(v)) return nullptr;
        return &reals_.try_emplace(std::bit_cast<uint64_t>(v == 0.0 ? 0.0 : v), kNone).first->second;
      }
      case plist::Kind::Date: return &dates_.try_emplace(date_microseconds(*value.asDate()), kNone).first->second;
      case plist::Kind::String: return &strings_.try_emplace(*value.asString(), kNone).first->second;
      case plist::Kind::Data: {
        const plist::Data& d = *value.asData();
        return &data_.try_emplace(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()), kNone)
                    .first->second;
      }
      default: return nullptr;
    }
  }

  // Lists the object unless an equal scalar already is; returns its number.
  size_t list(Object object, size_t* slot) {
    if (slot != nullptr) {
      if (*slot != kNone) return *slot;
      *slot = objects_.size();
    }
    objects_.push_back(std::move(object));
    return objects_.size() - 1;
  }

  size_t flatten(const plist::Value& value, size_t depth) {
    check_depth(depth);
    size_t* slot = shared_slot(value);
    const size_t number = list(Object{&value, nullptr, {}}, slot);
    if (slot != nullptr) return number;
    std::vector<size_t> refs;
    if (const plist::Array* array = value.asArray()) {
      refs.reserve(array->size());
      for (const plist::Value& element : *array) refs.push_back(flatten(element, depth + 1));
    } else if (const plist::Dictionary* dict = value.asDictionary()) {
      const std::vector<size_t> order = entry_order(*dict, sortKeys_);
      const auto& entries = dict->entries();
      refs.reserve(2 * order.size());
      for (size_t i : order) {
        const std::string& key = entries[i].first;
        refs.push_back(list(Object{nullptr, &key, {}}, &strings_.try_emplace(key, kNone).first->second));
      }
      for (size_t i : order) refs.push_back(flatten(entries[i].second, depth + 1));
    }
    objects_[number].refs = std::move(refs);
    return number;
  }

  void put_ref(size_t number) { put_big_endian(out_, number, refSize_); }

  void put_size(uint8_t marker, uint64_t size) {
    if (size < 15) {
      out_.push_back(static_cast<uint8_t>(marker | size));
    } else {
      out_.push_back(static_cast<uint8_t>(marker | 0x0F));
      const size_t width = count_to_size(size);
      out_.push_back(static_cast<uint8_t>(0x10 | std::countr_zero(width)));
      put_big_endian(out_, size, width);
    }
  }

  void put_string(const std::string& s) {
    require_utf8(s);
    if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; })) {
      put_size(0x50, s.size());
      out_.insert(out_.end(), s.begin(), s.end());
      return;
    }
    const std::u16string units = text::utf8ToUtf16(s);
    put_size(0x60, units.size());
    for (const char16_t unit : units) put_big_endian(out_, unit, 2);
  }

  void write_object(const Object& object) {
    if (object.key != nullptr) return put_string(*object.key);
    const plist::Value& value = *object.value;
    switch (value.kind()) {
      case plist::Kind::Boolean: out_.push_back(*value.asBoolean() ? 0x09 : 0x08); return;
      case plist::Kind::Integer: {
        const plist::Integer& i = *value.asInteger();
        const auto bits = static_cast<uint64_t>(i.bits);
        if (i.isUnsigned) {
          out_.push_back(0x14);
          put_big_endian(out_, 0, 8);
          put_big_endian(out_, bits, 8);
        } else if (i.bits < 0 || bits >= (uint64_t{1} << 32)) {
          out_.push_back(0x13);
          put_big_endian(out_, bits, 8);
        } else {
          const size_t width = count_to_size(bits);
          out_.push_back(static_cast<uint8_t>(0x10 | std::countr_zero(width)));
          put_big_endian(out_, bits, width);
        }
        return;
      }
      case plist::Kind::Real:
        out_.push_back(0x23);
        put_big_endian(out_, std::bit_cast<uint64_t>(value.asReal()->value), 8);
        return;
      case plist::Kind::Date: {
        const double seconds = python_datetime::seconds_from_microseconds(date_microseconds(*value.asDate()));
        out_.push_back(0x33);
        put_big_endian(out_, std::bit_cast<uint64_t>(seconds), 8);
        return;
      }
      case plist::Kind::Data: {
        const plist::Data& d = *value.asData();
        put_size(0x40, d.size());
        out_.insert(out_.end(), d.begin(), d.end());
        return;
      }
      case plist::Kind::String: return put_string(*value.asString());
      case plist::Kind::Uid: {
        const uint64_t v = value.asUid()->value;
        const size_t width = v < (uint64_t{1} << 8) ? 1 : v < (uint64_t{1} << 16) ? 2 : v < (uint64_t{1} << 32) ? 4 : 8;
        out_.push_back(static_cast<uint8_t>(0x80 | (width - 1)));
        put_big_endian(out_, v, width);
        return;
      }
      case plist::Kind::Array: {
        put_size(0xA0, object.refs.size());
        for (const size_t ref : object.refs) put_ref(ref);
        return;
      }
      case plist::Kind::Dictionary: {
        put_size(0xD0, object.refs.size() / 2);
        for (const size_t ref : object.refs) put_ref(ref);
        return;
      }
    }
  }

  static constexpr size_t kNone = static_cast<size_t>(-1);

  struct PairHash {
    size_t operator()(const std::pair<int64_t, bool>& p) const {
      return std::hash<int64_t>()(p.first) ^ static_cast<size_t>(p.second);
    }
  };

  bool sortKeys_;
  size_t refSize_ = 1;
  std::vector<Object> objects_;
  size_t booleans_[2] = {kNone, kNone};
  std::unordered_map<std::pair<int64_t, bool>, size_t, PairHash> integers_;
  std::unordered_map<uint64_t, size_t> reals_;
  std::unordered_map<int64_t, size_t> dates_;
  std::unordered_map<std::string_view, size_t> strings_;
  std::unordered_map<std::string_view, size_t> data_;
  std::vector<uint8_t> out_;
};

// ---- XML -------------------------------------------------------------------------

// The interpreter's shortest round-trip text of a real: positional between 1e-4 and
// 1e16, scientific (at least two exponent digits) outside, ".0" added to whole numbers.
std::string real_text(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific);
  (void)ec;
  const std::string_view text(buffer, static_cast<size_t>(end - buffer));
  const size_t e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  const int exponent = std::stoi(std::string(text.substr(e + 1)));
  std::string sign;
  if (!mantissa.empty() && mantissa.front() == '-') {
    sign = "-";
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  const int point = exponent + 1;  // digits are 0.d1d2... times 10^point
  std::string out = sign;
  if (point > -4 && point <= 16) {
    if (point <= 0) {
      out += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (static_cast<size_t>(point) >= digits.size()) {
      out += digits + std::string(static_cast<size_t>(point) - digits.size(), '0') + ".0";
    } else {
      out += digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  char exponentText[16];
  std::snprintf(exponentText, sizeof exponentText, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return out + exponentText;
}

// Text as the module escapes it; control characters other than tab, line feed and
// carriage return are refused.
std::string escaped(std::string_view text) {
  require_utf8(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      throw PlistlibError("strings can't contain control characters; use bytes instead");
    }
    switch (c) {
      case '\r':
        out += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// The two header lines, as the platform writer writes them.
std::string_view xml_header() {
  static const std::string header = [] {
    const std::vector<uint8_t> sample = plist::writeXml(plist::Value(true));
    const std::string text(sample.begin(), sample.end());
    return text.substr(0, text.find("<plist"));
  }();
  return header;
}

class XmlWriter {
 public:
  explicit XmlWriter(bool sortKeys) : sortKeys_(sortKeys) {}

  std::vector<uint8_t> write(const plist::Value& root) {
    out_ = xml_header();
    line("<plist version=\"1.0\">");
    value(root, 0);
    line("</plist>");
    return std::vector<uint8_t>(out_.begin(), out_.end());
  }

 private:
  void line(std::string_view text) {
    if (!text.empty()) {
      out_.append(level_, '\t');
      out_ += text;
    }
    out_ += '\n';
  }

  void simple(std::string_view element, std::string_view text) {
    line("<" + std::string(element) + ">" + escaped(text) + "</" + std::string(element) + ">");
  }

  void value(const plist::Value& v, size_t depth) {
    check_depth(depth);
    switch (v.kind()) {
      case plist::Kind::String: return simple("string", *v.asString());
      case plist::Kind::Boolean: return line(*v.asBoolean() ? "<true/>" : "<false/>");
      case plist::Kind::Integer: return simple("integer", v.asInteger()->decimal());
      case plist::Kind::Real: return simple("real", real_text(v.asReal()->value));
      case plist::Kind::Date: {
        const python_datetime::Fields f = python_datetime::fields(date_microseconds(*v.asDate()));
        char text[32];
        std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02dZ", static_cast<long long>(f.year), f.month,
                      f.day, f.hour, f.minute, f.second);
        return simple("date", text);
      }
      case plist::Kind::Data: return data(*v.asData());
      case plist::Kind::Uid: throw PlistlibError("unsupported type: UID");
      case plist::Kind::Array: {
        const plist::Array& array = *v.asArray();
        if (array.empty()) return line("<array/>");
        begin("array");
        for (const plist::Value& element : array) value(element, depth + 1);
        end("array");
        return;
      }
      case plist::Kind::Dictionary: {
        const plist::Dictionary& dict = *v.asDictionary();
        if (dict.empty()) return line("<dict/>");
        begin("dict");
        const auto& entries = dict.entries();
        for (size_t i : entry_order(dict, sortKeys_)) {
          simple("key", entries[i].first);
          value(entries[i].second, depth + 1);
        }
        end("dict");
        return;
      }
    }
  }

  void begin(std::string_view element) {
    line("<" + std::string(element) + ">");
    ++level_;
  }

  void end(std::string_view element) {
    --level_;
    line("</" + std::string(element) + ">");
  }

  // Base64 in lines of at most max(16, 76 - 8 * level) characters, at the level of the
  // element itself.
  void data(const plist::Data& bytes) {
    line("<data>");
    const size_t width = std::max<ptrdiff_t>(16, 76 - 8 * static_cast<ptrdiff_t>(level_));
    const size_t chunk = width / 4 * 3;
    for (size_t i = 0; i < bytes.size(); i += chunk) {
      const size_t n = std::min(chunk, bytes.size() - i);
      line(base64::encode(std::span<const uint8_t>(bytes.data() + i, n)));
    }
    line("</data>");
  }

  bool sortKeys_;
  size_t level_ = 0;
  std::string out_;
};

}  // namespace

std::vector<uint8_t> dumps(const plist::Value& value, Fmt fmt, bool sort_keys) {
  try {
    if (fmt == Fmt::binary) return BinaryWriter(sort_keys).write(value);
    return XmlWriter(sort_keys).write(value);
  } catch (const PlistlibError&) {
    throw;
  } catch (const std::exception& error) {
    throw PlistlibError(std::string("cannot write: ") + error.what());
  }
}

}  // namespace tessaloom::common::plistlib
