// Writer of binary property lists ("bplist00").
//
// Every occurrence of a value becomes its own object (nothing is shared), numbered in
// breadth-first order from the root, so the same value always gives the same bytes.
// Integer, reference, offset and UID widths are the smallest of 1, 2, 4 and 8 bytes
// that hold the number, as other writers of the format choose them.
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "platform/plist/CodecScratch.h"
#include "platform/plist/PlistCodec.h"
#include "platform/text/Utf16.h"

namespace tessaloom::plist {

namespace {

size_t widthFor(uint64_t v) {
  if (v <= 0xFF) return 1;
  if (v <= 0xFFFF) return 2;
  if (v <= 0xFFFFFFFF) return 4;
  return 8;
}

// log2 of widthFor(v), the low nibble of an integer or length marker.
uint8_t widthNibble(uint64_t v) { return static_cast<uint8_t>(std::countr_zero(widthFor(v))); }

// Whether no byte has its high bit set; eight bytes at a time.
bool isAsciiText(const std::string& s) {
  uint64_t highBits = 0;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    highBits |= word;
  }
  for (; i < s.size(); ++i) highBits |= static_cast<uint8_t>(s[i]);
  return (highBits & 0x8080808080808080u) == 0;
}

// The bytes written so far, extended a piece at a time through a pointer.
class BinaryOutput {
 public:
  explicit BinaryOutput(size_t expected) { bytes_.reserve(expected); }

  size_t size() const { return bytes_.size(); }
  std::vector<uint8_t> take() { return std::move(bytes_); }

  void byte(uint8_t b) { bytes_.push_back(b); }
  void bytes(const void* p, size_t n) {
    if (n != 0) std::memcpy(extend(n), p, n);
  }
  void zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }

  void bigEndian(uint64_t v, size_t width) {
    const uint64_t swapped = __builtin_bswap64(v);
    std::memcpy(extend(width), reinterpret_cast<const uint8_t*>(&swapped) + (8 - width), width);
  }

  // `count` consecutive object numbers from `first`, each `width` bytes wide.
  void references(uint64_t first, uint64_t count, size_t width) {
    uint8_t* p = extend(count * width);
    for (uint64_t r = first; r < first + count; ++r, p += width) {
      const uint64_t swapped = __builtin_bswap64(r);
      std::memcpy(p, reinterpret_cast<const uint8_t*>(&swapped) + (8 - width), width);
    }
  }

  // A marker with the count in its low nibble, or 0xF and an integer object after it.
  void marker(uint8_t type, uint64_t count) {
    if (count < 15) return byte(static_cast<uint8_t>(type | count));
    byte(static_cast<uint8_t>(type | 0x0F));
    byte(static_cast<uint8_t>(0x10 | widthNibble(count)));
    bigEndian(count, widthFor(count));
  }

  void integer(const Integer& n) {
    if (n.isUnsigned) {
      byte(0x14);
      bigEndian(0, 8);
      bigEndian(static_cast<uint64_t>(n.bits), 8);
    } else if (n.bits < 0) {
      byte(0x13);
      bigEndian(static_cast<uint64_t>(n.bits), 8);
    } else {
      const auto v = static_cast<uint64_t>(n.bits);
      byte(static_cast<uint8_t>(0x10 | widthNibble(v)));
      bigEndian(v, widthFor(v));
    }
  }

  void string(const std::string& s) {
    if (isAsciiText(s)) {
      marker(0x50, s.size());
      bytes(s.data(), s.size());
      return;
    }
    if (!text::isValidUtf8(s))
      throw PlistError(PlistError::Case::UnsupportedValue, "binary property list: string is not valid UTF-8");
    const std::u16string units = text::utf8ToUtf16(s);
    marker(0x60, units.size());
    uint8_t* p = extend(2 * units.size());
    for (char16_t u : units) {
      *p++ = static_cast<uint8_t>(u >> 8);
      *p++ = static_cast<uint8_t>(u);
    }
  }

 private:
  uint8_t* extend(size_t n) {
    const size_t old = bytes_.size();
    bytes_.resize(old + n);
    return bytes_.data() + old;
  }

  std::vector<uint8_t> bytes_;
};

struct Node {
  const Value* value;       // null for a dictionary key
  const std::string* key;   // set for a dictionary key
  uint64_t firstChild = 0;  // containers: index of the first element, or of the first key
  uint64_t offset = 0;      // where the object starts in the output
};

struct BinaryWriterNodes;

}  // namespace

std::vector<uint8_t> writeBinary(const Value& root) {
  // Number the objects: each container's children (for a dictionary, its keys and then
  // its values) get consecutive numbers. Count the bytes they will take on the way, ASCII
  // text assumed, so that the output is allocated once.
  CodecScratch<Node, BinaryWriterNodes> scratch;
  std::vector<Node>& nodes = *scratch;
  nodes.push_back({&root, nullptr});
  size_t expected = 0;  // without the references
  size_t references = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const Value* v = nodes[i].value;
    if (v == nullptr) {
      expected += 10 + nodes[i].key->size();
      continue;
    }
    switch (v->kind()) {
      case Kind::Array: {
        const Array& a = *v->asArray();
        nodes[i].firstChild = nodes.size();
        expected += 10;
        references += a.size();
        for (const Value& e : a) nodes.push_back({&e, nullptr});
        break;
      }
      case Kind::Dictionary: {
        const Dictionary& d = *v->asDictionary();
        nodes[i].firstChild = nodes.size();
        expected += 10;
        references += 2 * d.size();
        for (const auto& e : d) nodes.push_back({nullptr, &e.first});
        for (const auto& e : d) nodes.push_back({&e.second, nullptr});
        break;
      }
      case Kind::String: expected += 10 + v->asString()->size(); break;
      case Kind::Data: expected += 10 + v->asData()->size(); break;
      case Kind::Boolean: expected += 1; break;
      default: expected += 9; break;
    }
  }

  const size_t refSize = widthFor(nodes.size() - 1);
  expected += 8 + references * refSize;
  BinaryOutput out(expected + widthFor(expected) * nodes.size() + 32);
  out.bytes("bplist00", 8);
  for (Node& node : nodes) {
    node.offset = out.size();
    if (node.key != nullptr) {
      out.string(*node.key);
      continue;
    }
    const Value& v = *node.value;
    switch (v.kind()) {
      case Kind::Boolean: out.byte(*v.asBoolean() ? 0x09 : 0x08); break;
      case Kind::Integer: out.integer(*v.asInteger()); break;
      case Kind::Real:
        out.byte(0x23);
        out.bigEndian(std::bit_cast<uint64_t>(v.asReal()->value), 8);
        break;
      case Kind::Date:
        out.byte(0x33);
        out.bigEndian(std::bit_cast<uint64_t>(v.asDate()->secondsSince2001), 8);
        break;
      case Kind::String: out.string(*v.asString()); break;
      case Kind::Data: {
        const Data& d = *v.asData();
        out.marker(0x40, d.size());
        out.bytes(d.data(), d.size());
        break;
      }
      case Kind::Uid: {
        const uint64_t u = v.asUid()->value;
        out.byte(static_cast<uint8_t>(0x80 | (widthFor(u) - 1)));
        out.bigEndian(u, widthFor(u));
        break;
      }
      case Kind::Array:
        out.marker(0xA0, v.asArray()->size());
        out.references(node.firstChild, v.asArray()->size(), refSize);
        break;
      case Kind::Dictionary:
        out.marker(0xD0, v.asDictionary()->size());
        out.references(node.firstChild, 2 * v.asDictionary()->size(), refSize);
        break;
    }
  }

  const uint64_t tableOffset = out.size();
  const size_t offsetSize = widthFor(nodes.back().offset);
  for (const Node& node : nodes) out.bigEndian(node.offset, offsetSize);

  // Trailer: five unused bytes, the sort version, the two widths, the object count, the
  // root object and the offset table's position.
  out.zeros(6);
  out.byte(static_cast<uint8_t>(offsetSize));
  out.byte(static_cast<uint8_t>(refSize));
  out.bigEndian(nodes.size(), 8);
  out.bigEndian(0, 8);
  out.bigEndian(tableOffset, 8);
  return out.take();
}

}  // namespace tessaloom::plist
